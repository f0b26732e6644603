// The main road: typed romaji, a conversion on the engine, marked text with clause styles,
// one commit and the end of the conversion.
#include "SessionTestSupport.h"

namespace sessiontest {
namespace {

// Follows one sentence from typed letters through conversion to the commit, comparing the clauses,
// the client's marked text and the engine's requests at each stage. The script is set before any
// typing, since the engine is already asked while letters arrive. Later tests look at private
// mode, the caret in a raw clause and the limit on the first clause's length.
class Road : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    engine().script(u"きょうはいいてんき", {{4, u"今日は"}, {2, u"いい"}, {3, u"天気"}});
  }
  // A failed ASSERT leaves just this helper, and the calling test runs on.
  void typeAndConvert() {
    type("kyouhaiitenki");
    ASSERT_EQ(client.marked, u"きょうはいいてんき");
    ASSERT_TRUE(space());
  }
};

TEST_F(Road, SpaceConvertsTheReadingInModeOneAndShowsClauseStyles) {
  typeAndConvert();
  auto conv = engine().named("TextConversion");
  // Pre-conversions (mode 2) went ahead while typing.
  std::erase_if(conv, [](const FakeQELRPC::Request &r) { return r.a == 2; });
  ASSERT_EQ(conv.size(), 1u);
  EXPECT_EQ(conv[0].a, 1u);
  EXPECT_EQ(conv[0].text, u"きょうはいいてんき");
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kConverted);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"今日は", u"いい", u"天気"}));
  const IMKFakeClient::Marked *m = client.lastMarked();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, u"今日はいい天気");
  // Each mark is a style, a start and a length: 3 + 2 + 2 covers the seven characters. The first
  // clause has the focus, so it gets the selected style and the selection.
  EXPECT_EQ(m->marks, (std::vector<IMKClauseMark>{{kVoHighlightSelectedConvertedText, 0, 3},
                                                  {kVoHighlightConvertedText, 3, 2},
                                                  {kVoHighlightConvertedText, 5, 2}}));
  EXPECT_EQ(m->selection, (IMKRange{0, 3}));
  EXPECT_EQ(session->focusMode(), kVoFocusConverted);
}

TEST_F(Road, ReturnCommitsEverythingOnceAndEndsTheConversion) {
  typeAndConvert();
  client.inserts.clear();
  ASSERT_TRUE(enter());
  std::vector<std::u16string> texts;
  for (auto &i : client.inserts) texts.push_back(i.text);
  // The text once, then the empty insertion that follows the empty marked text.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"今日はいい天気", u""}));
  EXPECT_EQ(client.marked, u"");
  auto end = engine().named("EndConversion");
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].a, 0xFFu);
  EXPECT_EQ(session->focusMode(), kVoFocusIdle);
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kNothing);
}

TEST_F(Road, PrivateModeEndsWithC0) {
  cmd(kVoCmdPrivateMode);
  EXPECT_TRUE(session->isPrivate());
  EXPECT_EQ(session->conversionState().learnMode(), 0xC0);
  EXPECT_TRUE(host.defaults["PrivateMode"]);
  typeAndConvert();
  enter();
  ASSERT_EQ(engine().count("EndConversion"), 1u);
  EXPECT_EQ(engine().named("EndConversion")[0].a, 0xC0u);
  // The command is a toggle: the second one brings back 0xFF, the value an ordinary conversion
  // ends with.
  cmd(kVoCmdPrivateMode);
  EXPECT_EQ(session->conversionState().learnMode(), 0xFF);
}

TEST_F(Road, CaretShowsAsEmptySelectionInRawClause) {
  type("kyou");
  const IMKFakeClient::Marked *m = client.lastMarked();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text, u"きょう");
  EXPECT_EQ(m->marks, (std::vector<IMKClauseMark>{{kVoHighlightSelectedRawText, 0, 3}}));
  EXPECT_EQ(m->selection, (IMKRange{3, 0}));
  // The selection stays empty and moves from 3 to 2, in front of う.
  cmd(kVoCmdCaretPrevious);
  EXPECT_EQ(client.lastMarked()->selection, (IMKRange{2, 0}));
}

TEST_F(Road, FirstClauseLengthAboveSixtyFourIsRefused) {
  typeAndConvert();
  size_t before = engine().requests.size();
  EXPECT_EQ(session->correctConversion(65, 256, &client), kVoCmdResultRefused);
  EXPECT_EQ(engine().requests.size(), before);
  // 64 is accepted although the reading has nine characters, so the limit is a fixed number and
  // not the length of the reading.
  EXPECT_EQ(session->correctConversion(64, 256, &client), kVoCmdResultDone);
}

}  // namespace
}  // namespace sessiontest
