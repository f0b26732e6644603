// Reorganize and repair of a user dictionary: the panel's check boxes, the clearing and
// compaction the runner asks of the engine, the repair's backup names and its failures.
#include "document_home.h"

#include "LXMaintenance.h"
#include "LXSupport.h"

#include <dirent.h>

namespace lxdoc {
namespace {

// Runs reorganize and repair on real dictionary files, either directly through LXReorganizer or
// through the document's commands and the recording view. Hooks replace the engine steps or the
// file replacement where a test needs to see the calls or force a failure; passing null brings the
// real ones back. Outcomes are judged by the returned status, the bytes of the dictionary and the
// names left in its folder.
class Maintenance : public DocumentHome {
 protected:
  void SetUp() override {
    DocumentHome::SetUp();
    LXReorganizer::setMinimumDuration(std::chrono::milliseconds(0));
  }
  void TearDown() override {
    // These settings are shared by the whole process. Left in place, they would reach later tests,
    // and the hooks would call lambdas whose captured locals are gone.
    LXReorganizer::setMinimumDuration(std::chrono::milliseconds(2000));
    LXSetReorganizeEngineForTesting(nullptr, nullptr);
    LXSetRepairEngineForTesting(nullptr);
    LXSetReplaceItemForTesting(nullptr);
    DocumentHome::TearDown();
  }
  std::vector<std::string> TempFiles() {
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator(root + "/dics")) {
      std::string n = e.path().filename().string();
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (n.rfind("repair_", 0) == 0) found.push_back(n);
    }
    return found;
  }
  static std::string Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  RecordingView view;
};

TEST_F(Maintenance, PanelCellsFollowTheirTagsBits) {
  // The last tag, 0xC0, joins the bits of the first two cells. With both set the cell is on, and
  // with only 0x40 set it is mixed.
  LXReorganizePanel panel({0x40, 0x80, 0x100, 0x1000, 0xC0});
  panel.setClearType(kLXClearTypePreset);
  using S = LXReorganizePanel::CellState;
  std::vector<S> states;
  for (size_t i = 0; i < panel.numberOfCells(); ++i) states.push_back(panel.stateAt(i));
  EXPECT_EQ(states, (std::vector<S>{S::On, S::On, S::Off, S::Off, S::On}));
  EXPECT_EQ(panel.clearType(), 0xC0);
  panel.setClearType(0x40);
  EXPECT_EQ(panel.stateAt(4), S::Mixed);
  EXPECT_EQ(panel.clearType(), 0x40);  // a mixed cell counts as off
  panel.setClearType(0);
  EXPECT_EQ(panel.clearType(), 0);
}

TEST_F(Maintenance, ReorganizeClearsTheChosenKindsThenCompacts) {
  std::string path = MakeUserDictionary(root + "/dics/user.nudic", {Word(1, u"\u3042", u"\u4E9C", kMeishi)});
  auto doc = Open(path, &view);
  ReadAll(*doc);
  std::vector<std::string> calls;
  LXSetReorganizeEngineForTesting(
      [&](uint32_t mask) {
        calls.push_back("clear " + std::to_string(mask));
        return 0;
      },
      [&] {
        calls.push_back("compact");
        return 0;
      });

  // The maintenance command offers the panel with its preset; OK runs it and reads again.
  doc->maintenance();
  ASSERT_TRUE(view.panel);
  EXPECT_EQ(view.panelPreset, 192);
  // Taken before OK is pressed, because the new reading finishes later on the run loop and is
  // recognized by the count going up by one.
  int reads = doc->finishReadCount();
  view.panel(1, 192);
  EXPECT_EQ(calls, (std::vector<std::string>{"clear 192", "compact"}));
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == reads + 1; }, 10000ms));

  // The mask is cut down to 0x11C0 before clearing: 0xFFFF leaves 4544 and 0x8040 leaves 64. For
  // 0x0200 nothing remains, so the clearing call is dropped, but compaction still runs.
  struct Case {
    uint16_t mask;
    std::vector<std::string> calls;
  } cases[] = {
      {0xFFFF, {"clear 4544", "compact"}},  // only the bits of 0x11C0
      {0x8040, {"clear 64", "compact"}},
      {0x0200, {"compact"}},
      {0, {"compact"}},
  };
  for (const Case &c : cases) {
    calls.clear();
    LXReorganizer reorganizer(doc);
    EXPECT_EQ(reorganizer.reorganize(c.mask), 0);
    EXPECT_EQ(calls, c.calls) << c.mask;
    // The progress display has to be gone once reorganize returns.
    EXPECT_FALSE(reorganizer.progress().isVisible());
    EXPECT_EQ(reorganizer.progress().status(), LXLocalizedString("kSTR_WaitForCompletion"));
  }
  // A failed clearing is the result, and nothing is compacted.
  calls.clear();
  LXSetReorganizeEngineForTesting([&](uint32_t) { return 31; }, [&] {
    calls.push_back("compact");
    return 0;
  });
  EXPECT_EQ(LXReorganizer(doc).reorganize(0x40), 31);
  EXPECT_TRUE(calls.empty());

  // With the engine itself.
  LXSetReorganizeEngineForTesting(nullptr, nullptr);
  // Clearing the preset kinds and compacting must not lose the user's own word, which is looked up
  // next.
  EXPECT_EQ(LXReorganizer(doc).reorganize(kLXClearTypePreset), 0);
  auto d = LXUserDictionary::create(path);
  EXPECT_TRUE(d->findRecord(Word(1, u"\u3042", u"\u4E9C", kMeishi)));
  d->close();
  // Without a document the result is again a failure status, and no engine call is needed to reach
  // it.
  EXPECT_EQ(LXReorganizer(nullptr).reorganize(0x40), 31);
}

TEST_F(Maintenance, RepairKeepsTheOldFileUnderTheFirstFreeBackupName) {
  std::string path = MakeUserDictionary(root + "/dics/user.nudic", {Word(1, u"\u3042", u"\u4E9C", kMeishi),
                                                                    Word(2, u"\u3044", u"\u4F0A", kMeishi)});
  // Two backup names are already taken, so the search has to go on to backup2.
  WriteText(root + "/dics/user.backup.nudic");
  WriteText(root + "/dics/user.backup1.nudic");
  // The backup must be the old file byte for byte, so its content is kept before the repair.
  std::string before = Bytes(path);
  auto doc = Open(path, &view);
  EXPECT_EQ(LXReorganizer(doc).repair(), 0);
  EXPECT_EQ(Bytes(root + "/dics/user.backup2.nudic"), before);
  // An earlier backup is not overwritten: it still holds what the test wrote into it.
  EXPECT_EQ(Bytes(root + "/dics/user.backup.nudic"), "x");
  EXPECT_TRUE(TempFiles().empty());
  auto d = LXUserDictionary::create(path);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->findRecord(Word(1, u"\u3042", u"\u4E9C", kMeishi)));
  EXPECT_TRUE(d->findRecord(Word(2, u"\u3044", u"\u4F0A", kMeishi)));
  d->close();
}

TEST_F(Maintenance, AFailedRepairLeavesTheFileAndNoTemporaryFile) {
  std::string path = MakeUserDictionary(root + "/dics/user.nudic", {Word(1, u"\u3042", u"\u4E9C", kMeishi)});
  std::string before = Bytes(path);
  auto doc = Open(path, &view);

  // The engine fails after it began the new file.
  LXSetRepairEngineForTesting([](const std::string &, const std::string &to) {
    // Leaves a half-written target behind, which repair has to delete while it returns the
    // engine's own status, 33.
    std::ofstream(to) << "partial";
    return 33;
  });
  EXPECT_EQ(LXReorganizer(doc).repair(), 33);
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_EQ(Bytes(path), before);

  // The file system refuses the replacement: the original stays, the status is not 0.
  LXSetRepairEngineForTesting(nullptr);
  std::vector<std::string> backups;
  // The real engine runs again here, so the repaired file exists and only its move into place
  // fails. The hook also records which backup name it was offered.
  LXSetReplaceItemForTesting([&](const std::string &, const std::string &, const std::string &backup) {
    backups.push_back(backup);
    return EACCES;
  });
  EXPECT_NE(LXReorganizer(doc).repair(), 0);
  EXPECT_EQ(backups, std::vector<std::string>{root + "/dics/user.backup.nudic"});
  EXPECT_EQ(Bytes(path), before);
  EXPECT_TRUE(TempFiles().empty());
  // The name was chosen, but without a replacement no backup may appear under it.
  EXPECT_FALSE(std::filesystem::exists(root + "/dics/user.backup.nudic"));
}

TEST_F(Maintenance, TheRepairAlertRepairsOnlyWhenRepairIsChosenAndThenReads) {
  std::string path = MakeUserDictionary(root + "/dics/user.nudic", {Word(1, u"\u3042", u"\u4E9C", kMeishi)});
  auto doc = Open(path, &view);
  ReadAll(*doc);
  doc->showRepairAlert();
  ASSERT_EQ(view.alerts.size(), 1u);
  const LXAlert &a = view.alerts[0];
  EXPECT_EQ(a.message, LXLocalizedString("kSTR_RepairUserDictionary"));
  EXPECT_EQ(a.informativeText, LXLocalizedString("kSTR_IndexIsBroken"));
  ASSERT_EQ(a.buttons.size(), 2u);
  EXPECT_EQ(a.buttons[0].title, LXLocalizedString("kBTN_Cancel"));
  EXPECT_EQ(a.buttons[1].title, LXLocalizedString("kBTN_Repair"));
  int reads = doc->finishReadCount();
  // Cancel is answered first, so the missing backup and the idle document show that the alert
  // alone starts nothing.
  view.pending(a.buttons[0].returnCode);  // Cancel
  EXPECT_FALSE(std::filesystem::exists(root + "/dics/user.backup.nudic"));
  EXPECT_FALSE(doc->isBusy());
  view.pending(a.buttons[1].returnCode);  // Repair
  // The repair is finished when the answer returns; only the reading that follows needs the run
  // loop.
  EXPECT_TRUE(std::filesystem::exists(root + "/dics/user.backup.nudic"));
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return doc->finishReadCount() == reads + 1; }, 10000ms));
  EXPECT_EQ(doc->numberOfRows(), 1u);
}

TEST_F(Maintenance, BackupNames) {
  std::string dir = root + "/dics/";
  // The word backup goes before the extension, or at the end of a name that has none.
  EXPECT_EQ(LXRepairBackupName(dir + "user.nudic"), dir + "user.backup.nudic");
  EXPECT_EQ(LXRepairBackupName(dir + "plain"), dir + "plain.backup");
  WriteText(dir + "user.backup.nudic");
  // Takes the unnumbered name and 1 to 99, so 100 is the last one left. Once that is taken too,
  // the result is empty.
  for (int i = 1; i <= 99; ++i) WriteText(dir + "user.backup" + std::to_string(i) + ".nudic");
  EXPECT_EQ(LXRepairBackupName(dir + "user.nudic"), dir + "user.backup100.nudic");
  WriteText(dir + "user.backup100.nudic");
  EXPECT_EQ(LXRepairBackupName(dir + "user.nudic"), "");  // all taken: no backup is kept
}

}  // namespace
}  // namespace lxdoc
