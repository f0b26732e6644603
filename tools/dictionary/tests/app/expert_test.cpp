// Expert-dictionary creation: statuses, skipped steps, stop, and the old file kept whole
// when a build over it fails or is stopped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "LXEngine.h"
#include "LXExpertCreator.h"
#include "QELDicMgr.h"
#include "ZvRunLoop.h"
#include "crash_points.h"
#include "lx_testutil.h"

namespace lx_expert_test {

using lxtest::readFile;
using lxtest::TempDir;
using lxtest::writeFile;

// Builds expert dictionaries from small word lists in a temporary folder, then checks the
// statuses, the report and what is left on disk. Words writes a source and Run takes a creator
// through the order it needs: paths and hook first, then createFromSource, waitUntilFinished and
// closeReport. Tests with a source in memory, with hooks or with the setup model go through that
// order by hand. The crash test builds in a child process instead, because the build has to be
// killed part way and then recovered by another start.
class Expert : public ::testing::Test {
 protected:
  void SetUp() override {
    ZvRunLoop::main();
    LXEngineStartup();
  }
  // A word list of n user words (distinct readings).
  std::string Words(const std::string &name, size_t n) {
    // The decimal digits of i choose the kana, lowest digit first: 123 gives えうい and 語123.
    // Readings repeat from i = 1000 on, so keep n at 1000 or less.
    std::string text;
    const char *kana[] = {"あ", "い", "う", "え", "お", "か", "き", "く", "け", "こ"};
    for (size_t i = 0; i < n; ++i)
      text += std::string(kana[i % 10]) + kana[(i / 10) % 10] + kana[(i / 100) % 10] + "\t語" + std::to_string(i) +
              "\t名詞\n";
    writeFile(dir.path(name), text);
    return dir.path(name);
  }
  // An empty path leaves out that dictionary. The check on the start is non-fatal because a
  // function that returns a value cannot use ASSERT, so a refused start still goes on to the wait.
  // The creator comes back finished, ready for its statuses and report to be read.
  std::shared_ptr<LXExpertCreator> Run(const std::string &source, const std::string &expert, const std::string &nlp,
                                      std::function<void(LXExpertCreator &, size_t)> hook = nullptr) {
    auto c = LXExpertCreator::create();
    c->setExpertDicPath(expert);
    c->setNlpExpertDicPath(nlp);
    // The hook is kept by the creator itself, so it captures a plain pointer; a shared one would
    // make the creator own itself and stay alive.
    if (hook) c->setRecordHook([c = c.get(), hook](size_t i) { hook(*c, i); });
    LXExpertSource s;
    s.path = source;
    EXPECT_TRUE(c->createFromSource(s, kLXEncodingUTF8));
    c->waitUntilFinished();
    c->closeReport();
    return c;
  }
  // googletest makes a new fixture object for each test, so files of the same name in two tests do
  // not meet.
  TempDir dir;
};

TEST_F(Expert, BuildsBothKindsAndReportsCounts) {
  const std::string source = Words("w.txt", 20);
  auto c = Run(source, dir.path("e.nedic"), dir.path("n.nnlpe"));
  EXPECT_EQ(c->expertStatus(), 0);
  EXPECT_EQ(c->nlpStatus(), 0);
  EXPECT_EQ(QDMGetDicType(dir.path("e.nedic").c_str()), 3);
  EXPECT_EQ(QDMGetDicType(dir.path("n.nnlpe").c_str()), 6);
  // One record is listed per source word, and the message below takes the registered count first
  // and the failed count second.
  EXPECT_EQ(c->records().size(), 20u);
  EXPECT_EQ(c->report().status, LXAppString("kSTR_FinishedCreateExpertDic"));
  EXPECT_EQ(c->report().message, LXAppFormat("kSTR_StatusCreateExpertDic", {u"20", u"0"}));
  EXPECT_EQ(c->report().buttonTitle, LXAppString("kBTN_Close"));
  EXPECT_TRUE(c->report().saveErrorsHidden);
  // Index 1 turns the report to the NLP step, whose errors stand in their own column. Index 5 has
  // no report behind it and gives a single beep.
  c->changeReport(1);
  EXPECT_EQ(c->report().errorColumn, "nlperror");
  c->changeReport(5);
  EXPECT_EQ(c->report().beeps, 1);
}

TEST_F(Expert, StatusesOfSourcesThatGiveNothing) {
  // Only automatic words; a source the factory cannot make; both: 212 and no file.
  writeFile(dir.path("auto.txt"), "あさひ\t朝日\t【名詞】\nゆうひ\t夕日\t【名詞】\n");
  // This file exists but is empty, while absent.nudic in the list below is not written at all;
  // both must end in the same status.
  writeFile(dir.path("missing.dic"), "");
  // The three sources share one pair of destinations. That works because a build that gives
  // nothing must leave no file for the next pass to find.
  for (const std::string &source : {dir.path("auto.txt"), dir.path("missing.dic"), dir.path("absent.nudic")}) {
    SCOPED_TRACE(source);
    auto c = Run(source, dir.path("x.nedic"), dir.path("x.nnlpe"));
    EXPECT_EQ(c->expertStatus(), 212);
    EXPECT_EQ(c->nlpStatus(), 212);
    EXPECT_FALSE(std::filesystem::exists(dir.path("x.nedic")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("x.nnlpe")));
  }
}

TEST_F(Expert, SuppressionWordsAreReportedAsFailed) {
  writeFile(dir.path("s.txt"), "さくら\t桜\t名詞\nかえで\t楓\t抑制語\nもみじ\t紅葉\t名詞\n");
  auto c = Run(dir.path("s.txt"), dir.path("e.nedic"), "");
  // One refused word does not fail the build: two of the three were registered, so the status is
  // 0. A list with nothing but such a word ends in 212, as a later test shows.
  EXPECT_EQ(c->expertStatus(), 0);
  EXPECT_EQ(c->errorCount(), 1u);
  // Counting as well as comparing the text shows that the refused word is marked once and that no
  // other record carries an error.
  size_t failed = 0;
  for (const LXRecord &r : c->records())
    if (r.status() != 0) {
      ++failed;
      EXPECT_EQ(r.hyoki(), u"楓");
    }
  EXPECT_EQ(failed, 1u);
  EXPECT_FALSE(c->report().saveErrorsHidden);
  EXPECT_EQ(c->report().message, LXAppFormat("kSTR_StatusCreateExpertDic", {u"2", u"1"}));
  // The error report names the message and the file, then the record.
  const std::string rtf = c->errorReportRTF();
  EXPECT_NE(rtf.find("e.nedic"), std::string::npos);
  EXPECT_NE(rtf.find("{\\rtf"), std::string::npos);
  EXPECT_TRUE(c->saveErrorsToPath(dir.path("err.rtf")));
}

TEST_F(Expert, AnNlpPathAloneSkipsTheExpertStep) {
  auto c = Run(Words("w.txt", 5), "", dir.path("n.nnlpe"));
  // A skipped step keeps status 0, so this value alone does not tell a skipped expert build from a
  // good one.
  EXPECT_EQ(c->expertStatus(), 0);
  EXPECT_EQ(c->nlpStatus(), 0);
  EXPECT_EQ(QDMGetDicType(dir.path("n.nnlpe").c_str()), 6);
  // The size is asserted first because the next line indexes the list. The one entry left has tag
  // 1, the NLP report.
  ASSERT_EQ(c->report().popUp.size(), 1u);
  EXPECT_EQ(c->report().popUp[0].first, 1);
}

TEST_F(Expert, StopGivesMinus128AfterSomeRecordsAnd212BeforeTheFirstAndNoNlpStep) {
  const std::string source = Words("w.txt", 50);
  auto c = Run(source, dir.path("e.nedic"), dir.path("n.nnlpe"), [](LXExpertCreator &c, size_t i) {
    if (i == 9) c.stop();
  });
  EXPECT_EQ(c->expertStatus(), -128);
  // The NLP step was not reached, so its status is still the initial 0; the missing file is what
  // proves that it did not run.
  EXPECT_EQ(c->nlpStatus(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path("n.nnlpe")));
  // Stopped between reading and the first registration (the source stops the build as it
  // is closed after reading).
  auto early = LXExpertCreator::create();
  early->setExpertDicPath(dir.path("f.nedic"));
  early->setNlpExpertDicPath(dir.path("f.nnlpe"));
  struct StopOnClose : LXArrayDictionary {
    using LXArrayDictionary::LXArrayDictionary;
    // Set after construction, since the lambda needs the creator; close checks it because an empty
    // std::function throws when called.
    std::function<void()> onClose;
    void close() override {
      if (onClose) onClose();
    }
  };
  auto src = std::make_shared<StopOnClose>(
      std::make_shared<std::vector<LXRecord>>(std::vector<LXRecord>{LXRecord(1, u"さくら", u"桜", u"名詞")}), false);
  // A plain pointer is enough, as early lives to the end of the test, and it keeps the source from
  // owning the creator that is given it.
  src->onClose = [e = early.get()] { e->stop(); };
  LXExpertSource s;
  s.dictionary = src;
  // Encoding 0 will do here: the records are already in memory and there is no text to decode.
  ASSERT_TRUE(early->createFromSource(s, 0));
  early->waitUntilFinished();
  early->closeReport();
  // The source held one good word, yet the result is 212 and not -128, because the stop came
  // before anything was registered.
  EXPECT_EQ(early->expertStatus(), 212);
  EXPECT_EQ(early->nlpStatus(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path("f.nedic")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("f.nnlpe")));
}

TEST_F(Expert, AFailedOrStoppedBuildOverAnExistingFileLeavesItByteIdentical) {
  const std::string expert = dir.path("keep.nedic");
  auto first = Run(Words("w.txt", 30), expert, "");
  ASSERT_EQ(first->expertStatus(), 0);
  const std::string before = readFile(expert);
  // Guards the comparisons below, which would mean nothing between two empty strings.
  ASSERT_FALSE(before.empty());
  // Stopped part way.
  auto stopped = Run(Words("v.txt", 40), expert, "", [](LXExpertCreator &c, size_t i) {
    if (i == 5) c.stop();
  });
  // Status -128 shows that the build had already registered words when it stopped, so the
  // unchanged bytes are not just those of a build that did no work.
  EXPECT_EQ(stopped->expertStatus(), -128);
  EXPECT_EQ(readFile(expert), before);
  // Failed: every word refused.
  writeFile(dir.path("bad.txt"), "かえで\t楓\t抑制語\n");
  auto failed = Run(dir.path("bad.txt"), expert, "");
  EXPECT_EQ(failed->expertStatus(), 212);
  EXPECT_EQ(readFile(expert), before);
  // No file is left aside in the folder.
  size_t files = 0;
  // The name is searched for anywhere, so a side file such as .keep.nedic.old.Ab12Cd would be
  // counted too and make the total 2.
  for (const auto &e : std::filesystem::directory_iterator(dir.path("")))
    if (e.path().filename().string().find("keep.nedic") != std::string::npos) ++files;
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(failed->report().status, LXAppFormat("kSTR_FailedToCreateExpertDic", {u"keep.nedic"}));
}

TEST_F(Expert, SetupEnablesCreateAndClosesOnSuccess) {
  LXExpertSetup setup;
  EXPECT_FALSE(setup.canCreate());
  EXPECT_EQ(setup.encodingItems()[0].tag, 0u);
  EXPECT_EQ(setup.sourceButtonTitle(), LXAppString("kBTN_SetPath"));
  setup.setSourcePath(Words("w.txt", 3));
  EXPECT_EQ(setup.sourceButtonTitle(), LXAppString("kBTN_ClearPath"));
  // A source alone is not enough; one destination, here the NLP path, is what enables the button.
  EXPECT_FALSE(setup.canCreate());
  setup.setNlpPath(dir.path("n.nnlpe"));
  EXPECT_TRUE(setup.canCreate());
  ASSERT_TRUE(setup.create());
  setup.creator().waitUntilFinished();
  // The end of the build does not close the window; closing the report of a successful build does.
  EXPECT_TRUE(setup.isVisible());
  setup.creator().closeReport();
  EXPECT_FALSE(setup.isVisible());
  EXPECT_EQ(QDMGetDicType(dir.path("n.nnlpe").c_str()), 6);
}

TEST_F(Expert, ADocumentOpenOnTheDestinationIsToldWhetherToReload) {
  std::vector<std::pair<std::string, bool>> told;
  LXExpertCreatorHooks hooks;
  // Captures told by reference, so told is declared before the hooks and the creators that call
  // it.
  hooks.createExpertDidFinish = [&](const std::string &path, bool reload) { told.push_back({path, reload}); };
  const std::string expert = dir.path("e.nedic");
  std::vector<LXRecord> records = {LXRecord(1, u"さくら", u"桜", u"名詞")};
  for (bool documentIsSource : {false, true}) {
    auto c = LXExpertCreator::create();
    c->setHooks(hooks);
    c->setExpertDicPath(expert);
    LXExpertSource s;
    // The vector is copied on each pass, so whatever a build writes into its records cannot reach
    // the second pass.
    s.dictionary = std::make_shared<LXArrayDictionary>(std::make_shared<std::vector<LXRecord>>(records), false);
    if (documentIsSource) s.documentPath = expert;
    ASSERT_TRUE(c->createFromSource(s, 0));
    c->waitUntilFinished();
    c->closeReport();
    EXPECT_EQ(c->expertStatus(), 0);
  }
  // The first pass has no document as its source and is told to reload. In the second the open
  // document supplied the words itself, so the flag is false.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], std::make_pair(expert, true));
  EXPECT_EQ(told[1], std::make_pair(expert, false));
}

// A rebuild over an expert dictionary killed at each of its file operations (cleanly, and a
// write half done), then the next start of the program: the old dictionary or the new one
// is at its path, whole, and nothing else is left beside it.
TEST_F(Expert, EveryCrashPointOfARebuildLeavesADictionaryAtItsPath) {
  if (!ZvCrashPointsAvailable()) GTEST_SKIP() << "no crash points on this machine";
  const std::string expert = dir.path("keep.nedic");
  ASSERT_EQ(Run(Words("w.txt", 30), expert, "")->expertStatus(), 0);
  const std::string oldBytes = readFile(expert);
  const std::string source = Words("v.txt", 40);
  ZvCrashPlan plan;
  plan.argv = {LX_CRASH_CHILD, "expert", source, expert};
  // The second entry covers the side files, whose names start with a dot before the dictionary's
  // name. The folder itself is listed under exact, without its trailing slash.
  plan.watched = {expert, dir.path(".keep.nedic")};
  plan.exact = {dir.path("").substr(0, dir.path("").size() - 1)};
  plan.outputPath = dir.path("child.log");
  auto leftBeside = [&] {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path("")))
      if (e.path().filename().string().find("keep.nedic") != std::string::npos) names.insert(e.path().filename());
    return names;
  };
  // Puts back the same starting state before each kill: side files go, matched by their leading
  // dot, and the old bytes are written again.
  auto restore = [&] {
    for (const auto &e : std::filesystem::directory_iterator(dir.path("")))
      if (e.path().filename().string().rfind(".keep.nedic", 0) == 0) std::filesystem::remove_all(e.path());
    writeFile(expert, oldBytes);
  };
  // The first run has no crash point set. It yields the list of operations to kill at and the
  // bytes of a complete rebuild.
  ZvCrashResult whole = ZvRunWithCrashPoint(plan);
  ASSERT_EQ(whole.exitStatus, 0) << readFile(dir.path("child.log"));
  ASSERT_GT(whole.operations, 5u);
  const std::string newBytes = readFile(expert);
  // If both dictionaries were equal, the loop below could not tell which one survived.
  ASSERT_NE(newBytes, oldBytes);
  ASSERT_EQ(QDMGetDicType(expert.c_str()), 3);
  int tried = 0, old = 0, fresh = 0;
  for (bool torn : {false, true}) {
    // Operations are numbered from 1 and seen from 0, so point 1 is seen[0]. A half-done operation
    // makes sense for writes, so the torn pass keeps to those.
    auto writes = [&](uint32_t n) { return !torn || whole.seen[n - 1].rfind("write", 0) == 0; };
    for (uint32_t n : ZvCrashPointsToTry(whole, writes)) {
      restore();
      plan.crashAt = n;
      plan.torn = torn;
      ZvCrashResult r = ZvRunWithCrashPoint(plan);
      ASSERT_TRUE(r.crashed) << n;
      ++tried;
      ZvCrashPlan next = plan;
      // This mode of the child exits with 0 whatever it finds in the folder, so the real proof is
      // in the comparisons that follow.
      next.argv = {LX_CRASH_CHILD, "expert-recover", dir.path("").substr(0, dir.path("").size() - 1)};
      ASSERT_EQ(ZvRunToEnd(next), 0) << readFile(dir.path("child.log"));
      const std::string now = readFile(expert);
      // Two builds of one source differ only in the dictionary's id (header bytes 136-139) and,
      // across midnight, in its creation date (bytes 120-127).
      auto withoutId = [](std::string bytes) {
        // replace throws when its position lies past the end. A file too short for both fields is
        // left as it is and then fails the comparison.
        if (bytes.size() >= 140) {
          bytes.replace(120, 8, 8, '\0');
          bytes.replace(136, 4, 4, '\0');
        }
        return bytes;
      };
      // The old file must match to the byte because nothing rebuilt it. The new one comes from
      // another build than newBytes, so its id and date are blanked first.
      const bool isOld = now == oldBytes, isNew = withoutId(now) == withoutId(newBytes);
      EXPECT_TRUE(isOld || isNew) << "after a crash at " << r.last;
      old += isOld;
      fresh += isNew;
      EXPECT_EQ(leftBeside(), std::set<std::string>{"keep.nedic"}) << "after a crash at " << r.last;
    }
  }
  std::printf("expert rebuild crash points: %d tried, %d left the old dictionary, %d the new one; 0 lost\n", tried,
              old, fresh);
}

// A dictionary an earlier build set aside and never put back comes back to its path.
TEST_F(Expert, AnOrphanedAsideComesBackAtTheNextStart) {
  // Nothing stands at keep.nedic, so this aside is the last copy and must be moved back. The one
  // for other.nedic has a whole file at its path and must be deleted.
  writeFile(dir.path(".keep.nedic.old.Ab12Cd"), "old dictionary");
  writeFile(dir.path("other.nedic"), "whole");
  writeFile(dir.path(".other.nedic.old.Ef34Gh"), "stale");
  LXExpertRecoverFolder(dir.path("").substr(0, dir.path("").size() - 1));
  EXPECT_EQ(readFile(dir.path("keep.nedic")), "old dictionary");
  EXPECT_EQ(readFile(dir.path("other.nedic")), "whole");
  EXPECT_FALSE(std::filesystem::exists(dir.path(".keep.nedic.old.Ab12Cd")));
  EXPECT_FALSE(std::filesystem::exists(dir.path(".other.nedic.old.Ef34Gh")));
}

}  // namespace lx_expert_test
