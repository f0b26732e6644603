// Reconverting text with characters the engine cannot keep: a variation selector that opens
// a clause and a glyph character are taken out, the rest reconverted, and the characters
// put back into the clauses that then hold their place.
#include "SessionTestSupport.h"
#include "VoStringConvert.h"

namespace sessiontest {
namespace {

class ReconvertGlyph : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    session->setGlyphStringForCID([this](uint16_t cid) {
      asked.push_back(cid);
      auto it = glyphs.find(cid);
      return it == glyphs.end() ? std::u16string() : it->second;
    });
  }
  void select(const std::u16string &doc) {
    client.document = doc;
    client.selection = IMKRange{0, doc.size()};
  }
  std::u16string display() {
    std::u16string t;
    session->composition().clauses().displayText(1, 256, &t);
    return t;
  }

  std::map<uint16_t, std::u16string> glyphs;
  std::vector<uint16_t> asked;
};

// CID 843 is あ in Adobe-Japan1.
const std::u16string kGlyph = VoGlyphCharacterForCID(843);

TEST_F(ReconvertGlyph, VariationSelectorOpeningAClauseIsPutBack) {
  const std::u16string text = u"葛\U000E0100城";
  engine().script(text, {{1, u"葛"}, {3, u"\U000E0100城"}});
  engine().script(u"葛城", {{2, u"葛城"}});
  select(text);
  ASSERT_EQ(session->reconvert(0, &client), kVoCmdResultDone);
  // The engine reconverted the text without the selector, as one clause.
  auto again = engine().named("TextReconversion2");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, u"葛城");
  EXPECT_EQ(again[0].a, 1u);
  auto removed = engine().named("RemoveClause");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].b, 1u);
  EXPECT_EQ(removed[0].c, 2u);
  // The selector is back in that clause, kept as its notation and told to the engine.
  EXPECT_EQ(clauses(), std::vector<std::u16string>{text});
  EXPECT_EQ(session->composition().clauses().clauseAtIndex(1)->_suppliedText, text);
  auto told = engine().named("SetHyoki");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].b, 1u);
  EXPECT_EQ(told[0].text, text);
  EXPECT_EQ(display(), text);
}

TEST_F(ReconvertGlyph, GlyphCharacterBecomesItsCharacterForTheEngine) {
  glyphs[843] = u"あ";
  const std::u16string text = u"葛" + kGlyph + u"城";
  engine().script(text, {{1, u"葛"}, {4, kGlyph}, {1, u"城"}});
  engine().script(u"葛あ城", {{1, u"葛"}, {2, u"あ城"}});
  select(text);
  ASSERT_EQ(session->reconvert(0, &client), kVoCmdResultDone);
  EXPECT_EQ(asked, std::vector<uint16_t>{843});
  EXPECT_EQ(engine().named("TextReconversion2").at(0).text, u"葛あ城");
  EXPECT_EQ(engine().named("RemoveClause").at(0).c, 3u);
  // あ stood for the glyph in clause 2; the glyph character takes its place there again.
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"葛", kGlyph + u"城"}));
  auto told = engine().named("SetHyoki");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].b, 2u);
  EXPECT_EQ(told[0].text, kGlyph + u"城");
}

TEST_F(ReconvertGlyph, GlyphWithoutFontIsLeftAlone) {
  const std::u16string text = u"葛" + kGlyph;
  engine().script(text, {{1, u"葛"}, {4, kGlyph}});
  select(text);
  ASSERT_EQ(session->reconvert(0, &client), kVoCmdResultDone);
  EXPECT_EQ(asked, std::vector<uint16_t>{843});
  EXPECT_EQ(engine().count("TextReconversion2"), 0u);
  EXPECT_EQ(engine().count("SetHyoki"), 0u);
  EXPECT_EQ(clauses(), (std::vector<std::u16string>{u"葛", kGlyph}));
}

TEST_F(ReconvertGlyph, FailuresEndTheConversion) {
  // The replacement (a surrogate pair) would be put back across two clauses.
  glyphs[843] = u"\U00020BB7";
  const std::u16string text = u"葛" + kGlyph + u"城";
  engine().script(text, {{1, u"葛"}, {4, kGlyph}, {1, u"城"}});
  engine().script(u"葛\U00020BB7城", {{2, u"葛\xD842"}, {2, u"\xDFB7城"}});
  select(text);
  EXPECT_EQ(session->reconvert(0, &client), kVoCmdResultRefused);
  EXPECT_EQ(engine().count("EndConversion"), 1u);
  EXPECT_EQ(session->composition().clauses().count(), 1u);
  EXPECT_TRUE(session->composition().clauses().clauseAtIndex(1)->isEmpty());
  EXPECT_EQ(session->conversionState().stage(), VoSessionConversionState::kNothing);

  // The engine refuses the text without the glyph.
  engine().requests.clear();
  engine().failNext("TextReconversion2", 42);
  EXPECT_EQ(session->reconvert(0, &client), kVoCmdResultRefused);
  EXPECT_EQ(engine().count("EndConversion"), 1u);
  EXPECT_TRUE(session->composition().clauses().clauseAtIndex(1)->isEmpty());
}

}  // namespace
}  // namespace sessiontest
