// A palette window with chosen panels for the panel tests, test fonts added to the process,
// and a stand-in engine server answering the readings request.
#pragma once

#include "GWFontManager.h"
#include "GWSearchPanels.h"
#include "GlyphwellController.h"
#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvIpc.h"
#include "ZvPlist.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

extern "C" {
int FcConfigAppFontAddFile(void *config, const unsigned char *file);
void *pango_cairo_font_map_get_default(void);
void pango_fc_font_map_config_changed(void *fontmap);
}

namespace gwtest {

// Adds a test font of the build to this process's fonts.
inline bool AddFixtureFont(const char *file) {
  std::string path = std::string(ZV_GW_FIXTURE_DIR) + "/" + file;
  if (!std::filesystem::exists(path)) return false;
  if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const unsigned char *>(path.c_str()))) return false;
  // Pango caches what fontconfig told it, so without this call a font map already in use would not
  // see the new file.
  pango_fc_font_map_config_changed(pango_cairo_font_map_get_default());
  return true;
}

// The texts go into the XML as they are, so they must not contain ampersands or angle brackets.
inline std::string PanelEntry(const char *id, const char *label, const char *cls) {
  return "<dict><key>Identifier</key><string>" + std::string(id) + "</string><key>Label</key><string>" + label +
         "</string><key>ControlClass</key><string>" + cls + "</string></dict>";
}

class PaletteHarness {
 public:
  std::string dir;
  std::unique_ptr<GlyphwellController> controller;

  // Both arguments are runs of PanelEntry() texts, which become the first and the second inner
  // array of the panel list. False means that a step failed or the controller has no window.
  bool open(const std::string &search, const std::string &info) {
    GWRegisterSearchPanels();
    // Settings stored by an earlier test are deleted before the controller is created, so that
    // they cannot carry over into this palette.
    std::filesystem::remove(GWUserDefaults::standard().path());
    std::filesystem::remove(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain));
    dir = ::testing::TempDir() + "gwpanels-XXXXXX";
    if (!mkdtemp(dir.data())) return false;
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 40, 1440, 836)}});
    // The stream is a temporary and closes at the end of this statement, so the list is complete
    // on disk before the controller is given its path.
    std::ofstream(dir + "/Panels.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><array>"
                                         << search << "</array><array>" << info << "</array></array></plist>";
    controller = std::make_unique<GlyphwellController>();
    if (!controller->init()) return false;
    controller->setPanelInfosPath(dir + "/Panels.plist");
    return controller->window() != nullptr;
  }
  ~PaletteHarness() {
    controller.reset();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

// The engine server's readings request, answered from a table on a thread of this process.
class FakeEngineServer {
 public:
  explicit FakeEngineServer(std::map<std::string, std::vector<std::string>> readings) : m_readings(std::move(readings)) {}
  // The socket listens before the thread starts, so a client can connect as soon as this returns
  // true.
  bool start() {
    m_listen = ZvIpcListen(kQELRPCPortName);
    if (m_listen < 0) return false;
    m_thread = std::thread([this] { serve(); });
    return true;
  }
  ~FakeEngineServer() {
    // The thread sees the flag at its next round, about 20 ms later at most when idle. The
    // listener is closed only after the join, since serve() polls it.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) ZvIpcCloseListener(m_listen, kQELRPCPortName);
  }
  std::atomic<int> requests{0};

 private:
  void serve() {
    std::vector<int> clients;
    while (!m_stop) {
      // Rebuilt each round with the listener at index 0 and the clients from 1 on; a client
      // accepted in this round is first polled in the next.
      std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = ZvIpcAccept(m_listen);
        if (c >= 0) {
          int flags = fcntl(c, F_GETFL);
          fcntl(c, F_SETFL, flags & ~O_NONBLOCK);
          clients.push_back(c);
        }
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        // A hang-up also counts, so that a closed connection fails in the read below and is
        // dropped.
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        uint32_t id = 0;
        std::vector<uint8_t> body;
        if (!ZvIpcReceiveFrame(fds[i].fd, &id, &body, 1000)) {
          close(fds[i].fd);
          clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
          break;
        }
        // Counted before the reply is sent, so a test that has its answer also sees the request
        // counted.
        ++requests;
        ZvPlistValue request, answer = ZvPlistValue::dictionary();
        if (ZvPlistParse(body.data(), body.size(), &request))
          if (const ZvPlistValue *s = request.get(kQELRPCPlistStringKey); s && s->stringValue()) {
            ZvPlistValue::Array list;
            // A string without an entry gives an empty list; a request without a string gets an
            // answer with no list at all.
            for (const std::string &r : m_readings[*s->stringValue()]) list.push_back(ZvPlistValue::string(r));
            answer.set("YOMI_ARRAY", ZvPlistValue::array(std::move(list)));
          }
        std::vector<uint8_t> reply;
        ZvPlistSerialize(answer, ZvPlistFormat::XML, &reply);
        ZvIpcSendFrame(fds[i].fd, id, reply.data(), reply.size(), 1000);
      }
    }
    for (int c : clients) close(c);
  }
  std::map<std::string, std::vector<std::string>> m_readings;
  int m_listen = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace gwtest
