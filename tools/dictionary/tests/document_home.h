// Shared set-up of the document tests: a private home, runtime and data folder, the engine
// started, a window stand-in that records what the document shows, user and expert
// dictionaries made with the engine, and the engine server program run in the home.
#ifndef LX_DOCUMENT_HOME_H
#define LX_DOCUMENT_HOME_H

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LXDocument.h"
#include "LXEngine.h"
#include "LXRecordEditor.h"
#include "LXSupport.h"
#include "QELDicMgr.h"
#include "QELRPC.h"
#include "Votra/VoHinshiManager.h"
#include "Votra/VoPreferences.h"
#include "ZvIpc.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"
#include "../../../tests/support/engine_server_process.h"

namespace lxdoc {

using namespace std::chrono_literals;

// Parts of speech: 名詞, 人名, カ行五段.
inline const std::u16string kMeishi = u"\u540D\u8A5E", kJinmei = u"\u4EBA\u540D",
                            kDoushi = u"\u30AB\u884C\u4E94\u6BB5";

// Windows of these tests are drawn offscreen with the pinned test fonts, whichever test
// makes the application first (set at start-up, before any font is looked up).
struct QtTestEnvironment {
  QtTestEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FONTCONFIG_FILE", ZV_SOURCE_PATH("/resources/fonts/test-fonts.conf"), 1);
  }
};
inline QtTestEnvironment qtTestEnvironment;

inline void WriteText(const std::string &path, const std::string &text = "x") { std::ofstream(path) << text; }

// What the document showed and asked of its window.
class RecordingView : public LXDocumentView {
 public:
  void reloadTable() override { ++reloads; }
  void noteNumberOfRowsChanged() override { ++rowChanges; }
  void setStatusText(const std::u16string &s) override { status = s; }
  void startProgress() override { progress = true; }
  void stopProgress() override { progress = false; }
  std::vector<size_t> selectedRows() const override { return selection; }
  void selectRows(const std::vector<size_t> &rows) override { selection = rows; }
  void deselectAll() override { selection.clear(); }
  void beep() override { ++beeps; }
  void beginAlertSheet(const LXAlert &a, std::function<void(long)> completion) override {
    alerts.push_back(a);
    pending = std::move(completion);
  }
  void beginRecordEditorSheet(LXRecordEditor &) override { ++editorSheets; }
  void beginReorganizePanel(uint16_t clearType, std::function<void(long, uint16_t)> completion) override {
    panelPreset = clearType;
    panel = std::move(completion);
  }
  void removeDateColumn() override { dateColumnRemoved = true; }
  void detach() override { detached = true; }

  int reloads = 0, rowChanges = 0, beeps = 0, editorSheets = 0;
  std::u16string status;
  bool progress = false, dateColumnRemoved = false, detached = false;
  std::vector<size_t> selection;
  std::vector<LXAlert> alerts;
  std::function<void(long)> pending;
  int panelPreset = -1;
  std::function<void(long, uint16_t)> panel;
};

class DocumentHome : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/lxdocument-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_PATH("/share/zorivane2"), 1);
    setenv("ZORIVANE2_SHARED_DIR", (root + "/shared").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    unsetenv("ZORIVANE2_CLOUD_DIR");
    std::filesystem::create_directories(root + "/run");
    std::filesystem::create_directories(root + "/dics");
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    VoPreferences::resetForTesting();
    LXEngineStartup();
    LXDocument::hooks() = LXDocumentHooks();
    // No server in most tests: holds are granted by a stand-in.
    LXDocument::hooks().launchServer = [] { return true; };
    LXDocument::hooks().disableDictionary = [](const std::string &) { return 0; };
    LXDocument::hooks().enableDictionary = [](const std::string &) { return 0; };
    LXDocument::setFileCoordinationAvailable(true);
    LXDocument::setUserDictionaryFactoryForTesting(nullptr);
  }
  void TearDown() override {
    LXDocument::hooks() = LXDocumentHooks();
    LXDocument::setUserDictionaryFactoryForTesting(nullptr);
    VoPreferences::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_SHARED_DIR", "XDG_RUNTIME_DIR"}) unsetenv(v);
  }

  static std::string MakeUserDictionary(const std::string &path) {
    QDictionary *d = QDMCreateDictionary(path.c_str(), 2);
    EXPECT_NE(d, nullptr) << path;
    if (d) QDMCloseDictionary(d);
    return path;
  }

  // A user dictionary holding the words (type, reading, notation, part of speech).
  static std::string MakeUserDictionary(const std::string &path, const std::vector<LXRecord> &words) {
    MakeUserDictionary(path);
    auto d = LXUserDictionary::create(path);
    EXPECT_TRUE(d);
    for (const LXRecord &r : words) EXPECT_EQ(d->registerRecord(&r), 0) << LXUTF8(r.yomi());
    d->close();
    return path;
  }

  // An expert dictionary whose dictionary ID starts with firstByte, with count words.
  static std::string MakeExpertDictionary(const std::string &path, uint8_t firstByte, int count) {
    auto e = LXExpertRegisterer::create(path);
    EXPECT_TRUE(e);
    if (!e) return path;
    for (int i = 0; i < count; ++i) {
      LXRecord r = Word(0x200, Reading(i), u"\u8A9E" + Reading(i), u"\u540D\u8A5E");
      EXPECT_EQ(e->registerRecord(&r), 0);
    }
    uint8_t id[4] = {firstByte, 0x22, 0x33, 0x44};
    e->open();
    EXPECT_EQ(QDMSetDictionaryProperty(e->dicHandle(), 14, id, 4), 0);
    e->close();
    return path;
  }

  // A distinct hiragana reading for a number, in ascending order with the number.
  static std::u16string Reading(int i) {
    std::u16string s;
    for (int k = 0; k < 4; ++k) {
      s.insert(s.begin(), static_cast<char16_t>(u'\u3042' + i % 40));
      i /= 40;
    }
    return s;
  }

  static LXRecord Word(uint16_t type, const std::u16string &yomi, const std::u16string &hyoki,
                       const std::u16string &hinshi) {
    return LXRecord(type, yomi, hyoki, hinshi);
  }

  // Opens a document for the file and attaches the view without starting a read.
  std::shared_ptr<LXDocument> Open(const std::string &path, RecordingView *view) {
    auto doc = LXDocument::create();
    std::optional<LXDocumentError> error;
    EXPECT_TRUE(doc->readFromURL(path, "UserDic", &error)) << path;
    doc->setView(view);
    return doc;
  }

  // Reads the document's file and waits until the read ended.
  static void ReadAll(LXDocument &doc) {
    int before = doc.finishReadCount();
    doc.startRead();
    ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc.finishReadCount() > before && !doc.isBusy(); }, 20000ms));
  }

  static bool Idle(LXDocument &doc) {
    return ZvRunLoop::main().runUntil([&] { return !doc.isBusy(); }, 20000ms);
  }

  std::string root;
};

// The engine server program, run in the test's home.
struct EngineServer : EngineServerProcess {
  bool start(const std::string &logPath) { return EngineServerProcess::start(LX_QEL2SERVER_PATH, logPath); }
};

}  // namespace lxdoc

#endif
