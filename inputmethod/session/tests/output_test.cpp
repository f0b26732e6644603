// The session's output record: commands in, output out (the preedit's segments and caret,
// the commit, the panel, the mode), and a front end that alone writes to the client.
#include "FakeCandWindow.h"
#include "SessionTestSupport.h"

namespace sessiontest {
namespace {

struct Segment {
  VoHighlightStyle style;
  uint64_t location, length;
};

struct Row {
  const char *name;
  std::vector<std::string> keys;  // letters typed, or Space, Enter, Escape, BackSpace, Left
  std::u16string commit;
  std::u16string preedit;
  std::vector<Segment> segments;
  IMKRange caret;
};

// The front end of a test: what the session hands over, nothing written anywhere.
class Recorder : public VoSessionFrontEnd {
 public:
  void apply(const VoSessionOutput &output, TextInputClient *) override { pieces.push_back(output); }
  std::vector<VoSessionOutput> pieces;
};

class Output : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    engine().script(u"きょうはいいてんき", {{4, u"今日は"}, {2, u"いい"}, {3, u"天気"}});
  }
  // The keys' output: the commits of every key joined, the last preedit.
  VoSessionOutput run(const std::vector<std::string> &keys) {
    VoSessionOutput all;
    std::vector<std::string> events;
    for (const std::string &k : keys) {
      if (k == "Space" || k == "Enter" || k == "Escape" || k == "BackSpace" || k == "Left") events.push_back(k);
      else for (char c : k) events.push_back(std::string(1, c));
    }
    for (const std::string &k : events) {
      if (k == "Space") space();
      else if (k == "Enter") enter();
      else if (k == "Escape") press(0x35, 0x1B);
      else if (k == "BackSpace") press(0x33, 0x7F);
      else if (k == "Left") press(0x7B);
      else type(k);
      // Each event's record, taken before the next.
      VoSessionOutput o = session->takeOutput();
      for (VoSessionCommit &c : o.commits) all.commits.push_back(std::move(c));
      if (o.preedit) all.preedit = std::move(o.preedit);
      all.mode = o.mode;
      all.candidates = std::move(o.candidates);
    }
    return all;
  }
};

TEST_F(Output, CommandsInOutputOut) {
  const Row rows[] = {
      {"ReadingIsOneRawSegmentCaretAtTheEnd", {"kyou"}, u"", u"きょう",
       {{kVoHighlightSelectedRawText, 0, 3}}, {3, 0}},
      {"CaretMovesInTheReading", {"kyou", "Left"}, u"", u"きょう", {{kVoHighlightSelectedRawText, 0, 3}}, {2, 0}},
      {"BackSpaceTakesACharacter", {"kyou", "BackSpace"}, u"", u"きょ", {{kVoHighlightSelectedRawText, 0, 2}}, {2, 0}},
      {"ConversionFocusesTheFirstClause", {"kyouhaiitenki", "Space"}, u"", u"今日はいい天気",
       {{kVoHighlightSelectedConvertedText, 0, 3}, {kVoHighlightConvertedText, 3, 2}, {kVoHighlightConvertedText, 5, 2}},
       {0, 3}},
      {"EnterCommitsAndEndsThePreedit", {"kyouhaiitenki", "Space", "Enter"}, u"今日はいい天気", u"", {}, {0, 0}},
      {"EnterCommitsTheReading", {"kyou", "Enter"}, u"きょう", u"", {}, {0, 0}},
      {"EscapeLeavesNothing", {"kyou", "Escape"}, u"", u"", {}, {0, 0}},
      {"TypingAfterAConversionCommitsIt", {"kyouhaiitenki", "Space", "ka"}, u"今日はいい天気", u"か",
       {{kVoHighlightSelectedRawText, 0, 1}}, {1, 0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    VoSessionOutput out = run(row.keys);
    EXPECT_EQ(utf8(out.committed()), utf8(row.commit));
    ASSERT_TRUE(out.preedit);
    EXPECT_EQ(utf8(out.preedit->text.string()), utf8(row.preedit));
    ASSERT_EQ(out.preedit->segments.size(), row.segments.size());
    for (size_t i = 0; i < row.segments.size(); ++i) {
      EXPECT_EQ(out.preedit->segments[i].style, row.segments[i].style) << i;
      EXPECT_EQ(out.preedit->segments[i].location, row.segments[i].location) << i;
      EXPECT_EQ(out.preedit->segments[i].length, row.segments[i].length) << i;
    }
    EXPECT_EQ(out.preedit->caret, row.caret);
    EXPECT_EQ(out.mode, VoSessionController::inputMode().systemMode);
    EXPECT_FALSE(out.candidates);
    cmd(kVoCmdCommitAll);
    session->takeOutput();
  }
}

// With a front end of its own the session writes nothing to the client: the front end gets
// the pieces in order (the commit, then the preedit that ends the composition).
TEST_F(Output, FrontEndAloneShowsTheOutput) {
  Recorder recorder;
  session->setFrontEnd(&recorder);
  client.calls.clear();
  run({"kyouhaiitenki", "Space", "Enter"});
  for (const std::string &call : client.calls) {
    EXPECT_NE(call, "setMarkedText");
    EXPECT_NE(call, "insertText");
  }
  ASSERT_GE(recorder.pieces.size(), 2u);
  const VoSessionOutput &commit = recorder.pieces[recorder.pieces.size() - 2];
  const VoSessionOutput &end = recorder.pieces.back();
  ASSERT_EQ(commit.commits.size(), 1u);
  EXPECT_EQ(commit.commits[0].text.string(), u"今日はいい天気");
  ASSERT_TRUE(end.preedit);
  EXPECT_EQ(end.preedit->text.length(), 0u);
  session->setFrontEnd(nullptr);
}

// The panel: the page the window shows and its selection, none once the window closes.
TEST_F(Output, PanelIsTheShownPage) {
  FakeCandWindow window(kVoCandWindowScroll, 2);
  delegate.candWindow = &window;
  session->realSelects = true;
  pref->candTrigger = 1;
  engine().script(u"かな", {{2, u"仮名"}});
  engine().candidates[u"かな"] = {u"仮名", u"家内", u"叶", u"カナ"};
  run({"kana", "Space"});
  ASSERT_EQ(cmd(kVoCmdNextCandidate), kVoCmdResultDone);
  ASSERT_EQ(cmd(kVoCmdNextCandidate), kVoCmdResultDone);
  std::optional<VoCandPanel> panel = session->takeOutput().candidates;
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->listType, kVoCandListEngine);
  EXPECT_EQ(panel->windowType, kVoCandWindowScroll);
  EXPECT_EQ(panel->selection, 3);
  EXPECT_EQ(panel->first, 3);
  EXPECT_EQ(panel->items, (std::vector<std::u16string>{u"叶", u"カナ"}));
  run({"Escape"});
  EXPECT_FALSE(session->takeOutput().candidates);
  session.reset();
}

}  // namespace
}  // namespace sessiontest
