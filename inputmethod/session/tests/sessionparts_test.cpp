// The session's parts on their own: the candidate control's list stack and the window it
// points at, the composition's record of what was committed.
#include "FakeCandWindow.h"
#include "VoSessionCandidates.h"
#include "VoSessionComposition.h"

#include <gtest/gtest.h>

namespace {

class Target : public VoSessionCandTarget {
 public:
  bool candWindowControllerSelectIndex(VoSessionCandWindow *, VoCandList *, uint16_t) override { return false; }
  void candWindowControllerIsDoubleClicked(VoSessionCandWindow *) override {}
  int candWindowPerformCmd(uint32_t) override { return 0; }
  int candWindowConvertRadical(uint16_t, int16_t, const std::u16string &) override { return 0; }
  int candWindowAddCandListFrom(const std::string &) override { return 0; }
  bool candWindowShortCutMenuIsVisible() override { return false; }
};

// A list of one command item titled title.
void fill(VoCandList *list, const std::u16string &title) { ASSERT_TRUE(list->insertCommand(1, title, 1)); }
std::u16string title(const VoCandList *list) { return list->candAtIndex(1) ? list->candAtIndex(1)->text : u""; }

TEST(SessionCandidates, StackKeepsListsInOrderAndTellsItsWindow) {
  Target target;
  VoSessionCandidates c(&target);
  FakeCandWindow window;
  window.setTarget(&target);
  c.takeWindow(&window);

  c.push();  // an empty list is not kept
  EXPECT_EQ(c.stacked(), 0u);
  EXPECT_EQ(c.pop(), nullptr);

  fill(c.list(), u"一");
  c.push();
  c.push(true);  // kept though empty
  fill(c.list(), u"三");
  ASSERT_EQ(c.stacked(), 2u);

  std::unique_ptr<VoCandList> shown = c.pop();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(title(shown.get()), u"三");
  EXPECT_EQ(c.list()->count(), 0);
  EXPECT_EQ(window.list, c.list());

  fill(c.list(), u"二");
  c.push();
  ASSERT_EQ(c.stacked(), 2u);
  EXPECT_EQ(title(c.rewind()), u"一");
  EXPECT_EQ(c.stacked(), 0u);
  EXPECT_EQ(window.list, c.list());
}

TEST(SessionCandidates, WindowsAreClosedOnlyWhenTheyShowThisSession) {
  Target target, other;
  VoSessionCandidates c(&target);
  FakeCandWindow prediction(kVoCandWindowSmartRireki), scrolling(kVoCandWindowScroll);
  prediction.setTarget(&target);
  prediction.visible = true;
  c.takeWindow(&prediction);
  c.setLastPrediction(u"か");
  c.setUnpredicted(u"かなk");
  c.setPredictionLimit(0);
  c.countSelection();

  // Moving off the prediction window closes it and forgets what it predicted.
  c.takeWindow(&scrolling);
  EXPECT_EQ(prediction.closes, 1);
  EXPECT_TRUE(c.lastPrediction().empty());
  EXPECT_TRUE(c.unpredicted().empty());
  EXPECT_EQ(c.predictionLimit(), VoSessionCandidates::kPredictionLimit);
  EXPECT_EQ(c.selectCount(), 1);

  // A window another session took over stays open when this one lets go of it.
  scrolling.setTarget(&other);
  scrolling.visible = true;
  c.releaseWindow();
  EXPECT_EQ(c.window(), nullptr);
  EXPECT_TRUE(scrolling.visible);
  EXPECT_EQ(scrolling.target(), &other);
  EXPECT_EQ(c.selectCount(), 0);

  scrolling.setTarget(&target);
  c.takeWindow(&scrolling);
  c.releaseWindow();
  EXPECT_FALSE(scrolling.visible);
  EXPECT_EQ(scrolling.target(), nullptr);
}

// The record runs from the first commit after a full commit: commits in between add to it.
TEST(SessionComposition, CommittedTextRunsFromTheFirstCommitAfterAFullOne) {
  VoSessionComposition c;
  VoClause clause;
  c.keepCommitted(&clause, u"天気");
  c.keepCommitted(nullptr, u"が");
  EXPECT_EQ(c.committedText(), u"天気が");
  EXPECT_EQ(c.lastFixed().size(), 1u);

  c.startNewRecord();
  EXPECT_EQ(c.committedText(), u"天気が");  // kept until the next commit
  c.keepCommitted(nullptr, u"良い");
  EXPECT_EQ(c.committedText(), u"良い");
  EXPECT_TRUE(c.lastFixed().empty());

  c.forgetCommitted();
  EXPECT_TRUE(c.committedText().empty());
}

}  // namespace
