// Bindora's document: a built-in file is saved only as a personal copy that becomes the key
// assignment in use, a personal file in place; the bindings' names; the file it opens at
// start; and a save killed at each of its file operations leaves the old file or the new
// one, whole.
#include "BDDocument.h"
#include "BDQtWindow.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"
#include "crash_points.h"
#include "render_test_env.h"

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A home of its own; the data folder holds the build's standard key file and strings.
class BindoraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvbindora-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("ZORIVANE2_HOME", (root + "/home").c_str(), 1);
    setenv("ZORIVANE2_DATA_DIR", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    fs::create_directories(root + "/run");
    fs::permissions(root + "/run", fs::perms::owner_all);
    fs::create_directories(root + "/data");
    for (const char *folder : {"keyassign", "keys", "keylayouts"})
      fs::copy(ZV_BINARY_PATH("/share/zorivane2/") + std::string(folder), root + "/data/" + folder,
               fs::copy_options::recursive);
    standard = root + "/data/keyassign/標準タイプ.nkset";
    VoPreferences::resetForTesting();
  }
  void TearDown() override {
    VoPreferences::resetForTesting();
    std::error_code ec;
    fs::remove_all(root, ec);
    for (const char *v : {"ZORIVANE2_HOME", "ZORIVANE2_DATA_DIR", "XDG_RUNTIME_DIR"}) unsetenv(v);
  }
  static std::string keyAssignInUse() {
    const ZvPlistValue *v = VoPreferences::sharedPreferences()->valueForKey("sousa_keyAssign");
    return v && v->stringValue() ? VoFileDefaults::pathByExpandingParameter(*v->stringValue()) : std::string();
  }

  std::string root, standard;
};

TEST_F(BindoraTest, BuiltInFileIsSavedAsAPersonalCopyThatBecomesTheOneInUse) {
  const std::string standardBytes = Read(standard);
  BDDocument d;
  std::string error;
  ASSERT_TRUE(d.readFromFile(standard, &error)) << error;
  EXPECT_TRUE(d.isTemplate());
  EXPECT_EQ(d.copyName(), "標準タイプのコピー");
  ASSERT_GT(d.records().size(), 10u);
  const size_t n = d.records().size();
  const IMKeyCmdRec first = d.records()[0];
  EXPECT_FALSE(d.isDocumentEdited());
  ASSERT_TRUE(d.setKey(0, 0x04, 0x04));  // Control+H
  EXPECT_FALSE(d.setKey(n, 0x04, 0x04));
  EXPECT_TRUE(d.isDocumentEdited());

  // A copy needs a usable name.
  for (const char *bad : {"", ".hidden", "a/b"}) {
    EXPECT_FALSE(d.save(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  ASSERT_TRUE(d.save("mine", &error)) << error;
  const std::string copy = VoFileDefaults::userKeySettings() + "/mine.nkset";
  EXPECT_EQ(d.fileURL(), copy);
  EXPECT_FALSE(d.isTemplate());
  EXPECT_FALSE(d.isDocumentEdited());
  EXPECT_EQ(Read(standard), standardBytes) << "the built-in file is never written";
  EXPECT_EQ(keyAssignInUse(), copy);
  EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The copy as the input method reads it: the first binding has its new key.
  IMKeyCmdTbl read{};
  ASSERT_TRUE(VoKeyAssign::loadKeyCmdTbl(&read, copy));
  EXPECT_EQ(read.header.version, 0x00170001u);
  ASSERT_EQ(read.nRec, n);
  EXPECT_EQ(read.rec[0].key, 0x04);
  EXPECT_EQ(read.rec[0].modifiers, 0x04);
  EXPECT_EQ(read.rec[0].dir, first.dir);
  EXPECT_EQ(read.rec[0].cmd, first.cmd);

  // A personal file saves in place; added and deleted bindings are kept in order.
  const IMKeyCmdRec added{0x2D, 0x06, 0, 0, 0x1F0C};
  ASSERT_TRUE(d.add(added));
  ASSERT_TRUE(d.remove(0));
  EXPECT_FALSE(d.remove(n));
  ASSERT_TRUE(d.save("", &error)) << error;
  ASSERT_TRUE(VoKeyAssign::loadKeyCmdTbl(&read, copy));
  ASSERT_EQ(read.nRec, n);
  EXPECT_EQ(read.rec[n - 1].key, 0x2D);
  EXPECT_EQ(read.rec[n - 1].cmd, 0x1F0Cu);
  EXPECT_EQ(read.rec[0].cmd, d.records()[0].cmd);
}

TEST_F(BindoraTest, AFullTableTakesNoFurtherBinding) {
  BDDocument d;
  std::string error;
  ASSERT_TRUE(d.readFromFile(standard, &error)) << error;
  while (d.records().size() < 512) ASSERT_TRUE(d.add({0x00, 0, 2, 0, 0x1E03}));
  EXPECT_FALSE(d.add({0x00, 0, 2, 0, 0x1E03}));
  ASSERT_TRUE(d.save("full", &error)) << error;
  IMKeyCmdTbl read{};
  ASSERT_TRUE(VoKeyAssign::loadKeyCmdTbl(&read, d.fileURL()));
  EXPECT_EQ(read.nRec, 512u);
}

TEST_F(BindoraTest, OpensTheFileInUseElseTheStandardOne) {
  EXPECT_EQ(BDDocument::fileInUse(), standard);
  const std::string mine = VoFileDefaults::userKeySettings() + "/mine.nkset";
  VoPreferences::sharedPreferences()->setValue("sousa_keyAssign", ZvPlistValue::string(mine));
  EXPECT_EQ(BDDocument::fileInUse(), standard) << "a file that is not there";
  fs::create_directories(VoFileDefaults::userKeySettings());
  fs::copy_file(standard, mine);
  EXPECT_EQ(BDDocument::fileInUse(), mine);
  // A damaged file does not open.
  std::ofstream(mine, std::ios::binary | std::ios::trunc) << "kymc";
  BDDocument d;
  std::string error;
  EXPECT_FALSE(d.readFromFile(mine, &error));
  EXPECT_NE(error.find("mine"), std::string::npos) << error;
}

TEST_F(BindoraTest, BindingsAreNamedForTheList) {
  struct Case {
    uint8_t key, modifiers, dir;
    uint32_t cmd;
    const char *key_, *modifiers_, *dir_, *cmd_;
  } cases[] = {
      {0x04, 0x04, 1, 0x1E03, "H", "Ctrl", "縦書き", "ひらがなに変換"},
      {0x31, 0x01, 2, 0x2401, "Space", "Shift", "両方", "変換"},
      {0x61, 0x07, 0, 0x1807, "F6", "Ctrl+Alt+Shift", "横書き", "次候補"},
      {0x7B, 0x08, 5, 0x1F1C, "←", "Super", "5", "0x1F1C"},  // a code without a name
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key_);
    EXPECT_EQ(BDKeyName(c.key), c.key_);
    EXPECT_EQ(BDModifierNames(c.modifiers), c.modifiers_);
    EXPECT_EQ(BDDirectionName(c.dir), c.dir_);
    EXPECT_EQ(BDCommandName(c.cmd), c.cmd_);
  }
}

QApplication &App() {
  static int argc = 1;
  static char name[] = "bindora_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// The sheet of a binding's key also shows its direction and command: what is chosen there is
// what the binding gets.
TEST_F(BindoraTest, TheKeySheetChangesTheWholeBinding) {
  App();
  BDDocument d;
  std::string error;
  ASSERT_TRUE(d.readFromFile(standard, &error)) << error;
  BDQtWindow window(std::move(d));
  window.table()->selectRow(0);
  bool answered = false;
  QTimer::singleShot(0, [&] {
    auto *sheet = dynamic_cast<BDBindingDialog *>(QApplication::activeModalWidget());
    if (!sheet) return;
    auto *direction = sheet->findChild<QComboBox *>("directionPopUp");
    auto *command = sheet->findChild<QComboBox *>("commandPopUp");
    if (!direction || !command) return sheet->reject();
    direction->setCurrentIndex(direction->findText(QStringLiteral("縦書き")));
    command->setCurrentIndex(command->findText(QStringLiteral("次候補")));
    sheet->keyField()->setKey(0x04, 0x04);  // Control+H
    answered = true;
    sheet->okButton()->click();
  });
  window.changeKey();
  ASSERT_TRUE(answered);
  const IMKeyCmdRec r = window.document().records()[0];
  EXPECT_EQ(r.key, 0x04);
  EXPECT_EQ(r.modifiers, 0x04);
  EXPECT_EQ(r.dir, 1);
  EXPECT_EQ(r.cmd, 0x1807u);
  EXPECT_TRUE(window.isWindowModified());
}

// The program side of the crash-point test: run by it in a process of its own (this test
// program again), a change of the file ZV_BINDORA_FILE saved in place.
TEST(BindoraCrashChild, SavesAChangeInPlace) {
  const char *file = std::getenv("ZV_BINDORA_FILE");
  if (!file) GTEST_SKIP() << "run by the crash-point test";
  BDDocument d;
  std::string error;
  ASSERT_TRUE(d.readFromFile(file, &error)) << error;
  ASSERT_TRUE(d.setKey(0, 0x04, 0x04));
  ASSERT_TRUE(d.save("", &error)) << error;
}

// A save killed at each of its file operations (cleanly, and a write half done): the old
// file or the new one is at its path, whole; the next save removes what the crash left.
TEST_F(BindoraTest, EveryCrashPointOfASaveLeavesTheOldFileOrTheNewOne) {
  if (!ZvCrashPointsAvailable()) GTEST_SKIP() << "no crash points on this machine";
  const std::string folder = VoFileDefaults::userKeySettings();
  const std::string file = folder + "/mine.nkset";
  fs::create_directories(folder);
  fs::copy_file(standard, file);
  const std::string oldBytes = Read(file);
  ZvCrashPlan plan;
  plan.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=BindoraCrashChild.*"};
  plan.env = {"ZV_BINDORA_FILE=" + file};
  plan.watched = {file, folder + "/.mine.nkset"};
  plan.exact = {folder};
  plan.outputPath = root + "/child.log";
  auto restore = [&] {
    for (const auto &e : fs::directory_iterator(folder)) fs::remove(e.path());
    std::ofstream(file, std::ios::binary) << oldBytes;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  };
  auto names = [&] {
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(folder)) out.insert(e.path().filename());
    return out;
  };
  ZvCrashResult whole = ZvRunWithCrashPoint(plan);
  ASSERT_EQ(whole.exitStatus, 0) << Read(root + "/child.log");
  ASSERT_GE(whole.operations, 4u);  // create, write, sync, rename (and the folder's sync)
  const std::string newBytes = Read(file);
  ASSERT_EQ(newBytes.size(), 4108u);
  ASSERT_NE(newBytes, oldBytes);
  int tried = 0;
  for (bool torn : {false, true}) {
    auto writes = [&](uint32_t n) { return !torn || whole.seen[n - 1].rfind("write", 0) == 0; };
    for (uint32_t n : ZvCrashPointsToTry(whole, writes)) {
      restore();
      plan.crashAt = n;
      plan.torn = torn;
      ZvCrashResult r = ZvRunWithCrashPoint(plan);
      ASSERT_TRUE(r.crashed) << n;
      ++tried;
      const std::string now = Read(file);
      EXPECT_TRUE(now == oldBytes || now == newBytes) << "after a crash at " << r.last;
      ZvCrashPlan next = plan;
      next.crashAt = 0;
      ASSERT_EQ(ZvRunWithCrashPoint(next).exitStatus, 0);
      EXPECT_EQ(Read(file), newBytes);
      EXPECT_EQ(names(), std::set<std::string>{"mine.nkset"}) << "after a crash at " << r.last;
    }
  }
  EXPECT_GT(tried, 4);
}

}  // namespace
