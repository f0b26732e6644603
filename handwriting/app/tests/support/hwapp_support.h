// Shared pieces of the handwriting application tests: fonts, the test's resources and
// a fresh controller.
#pragma once

#include "VoHandWritingController.h"
#include "Votra/VoPreferences.h"
#include "ZvAnimation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace hwapp {

inline VoHWFont Noto(double size = 36) { return VoHWFontNamed("NotoSansCJKjp-Regular", size); }

inline std::string Utf8(const std::u16string &s) { return VoHWUtf8(s); }

// The standard resources with the application's folder taken from the build.
inline VoHWResources Resources() {
  VoHWResources r = VoHWResources::standard();
  r.appFolder = std::string(ZV_BINARY_DIR) + "/share/zorivane2/HandWriting";
  return r;
}

// Clears the application's defaults (every test starts from the defaults).
inline void ResetDefaults() {
  if (VoPreferences *d = VoPreferences::defaultsForApplication(kVoHandWritingBundleIdentifier))
    for (const char *k : {kHWPrefCandFontNameKey, kHWPrefShowStartMessageKey, kHWPrefNaviPanelLocKey})
      d->removeValueForKey(k);
}

inline std::string TempDir() {
  std::string d = (std::filesystem::temp_directory_path() / "zv-hwapp-XXXXXX").string();
  if (!mkdtemp(d.data())) return std::string();
  return d;
}

}  // namespace hwapp

#include "RHStroke.h"
#include "ZvRunLoop.h"
#include "hwr_build.h"
#include "hwr_source.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include "../../../../tests/support/canvas_reference.h"
#include "../../../../tests/support/kanjivg_sample.h"

extern char **environ;

namespace hwapp {

using kanjivg_sample::BuildDictionary;
using kanjivg_sample::Drawing;
using kanjivg_sample::Drawings;
using kanjivg_sample::Jittered;
using kanjivg_sample::Svg;

inline ZvEvent Mouse(ZvWindow &w, ZvEventType type, ZvPoint windowPoint) {
  ZvEvent e;
  e.type = type;
  e.window = &w;
  e.locationInWindow = windowPoint;
  return e;
}

// One stroke through the points: the press goes to the window, the view's loop takes the rest.
inline void Drag(ZvWindow &w, ZvView &view, const std::vector<ZvPoint> &points) {
  auto &app = ZvApplication::shared();
  for (size_t i = 1; i < points.size(); ++i)
    app.postEvent(Mouse(w, ZvEventType::LeftMouseDragged, view.convertToWindow(points[i])));
  app.postEvent(Mouse(w, ZvEventType::LeftMouseUp, view.convertToWindow(points.back())));
  w.sendEvent(Mouse(w, ZvEventType::LeftMouseDown, view.convertToWindow(points.front())));
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits (real time) until the file holds text; the text.
inline std::string WaitForFile(const std::string &path, int ms = 30000) {
  for (int i = 0; i < ms / 10; ++i) {
    std::string s = ReadFile(path);
    if (!s.empty()) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(path);
}

// A process run from the tests; terminated and reaped when destroyed.
class Process {
 public:
  explicit Process(std::vector<std::string> argv) {
    std::vector<char *> a;
    for (std::string &s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    if (posix_spawn(&m_pid, a[0], nullptr, nullptr, a.data(), environ) != 0) m_pid = -1;
  }
  ~Process() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      int status;
      waitpid(m_pid, &status, 0);
    }
  }
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
};

// The fake remote-input server in a second process, recording into a file.
struct FakeRemoteInput {
  explicit FakeRemoteInput(const std::string &folder)
      : folder(folder),
        output(folder + "/received.txt"),
        process({ZV_FAKE_REMOTE_INPUT, kVoRemoteInputSessionServerPortName, folder + "/received.txt"}) {
    for (int i = 0; i < 6000 && !(ready = std::filesystem::exists(output + ".ready")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~FakeRemoteInput() { std::filesystem::remove_all(folder); }
  std::string received() const { return ReadFile(output); }
  std::string folder, output;
  Process process;
  bool ready = false;  // the server answers (60 s at most)
};

}  // namespace hwapp

namespace hwapp {

inline ::testing::AssertionResult MatchesReference(const ZvCanvas &canvas, const std::string &name) {
  return ZvCanvasMatchesReference(canvas, "handwriting/app/tests/data", name);
}

}  // namespace hwapp
