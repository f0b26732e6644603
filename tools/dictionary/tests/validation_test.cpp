// Word validation and the part-of-speech table, against the engine's names.
#include <gtest/gtest.h>

#include <set>

#include "LXRecord.h"
#include "QEL.h"
#include "Votra/VoGlyphInfoString.h"
#include "Votra/VoHinshiManager.h"
#include "Votra/VoWordValidation.h"
#include "lx_testutil.h"

namespace {

using lxtest::TempDir;

// A row spoils at most one field, so the expected code points to a single check. 65 characters are
// too many for yomi (5001), hyoki (5006) and comment (5014), while a nine-character hinshi gets
// 5010 instead of the 5009 of the short 動詞. The last row has acceptable fields, but its yomi
// equals its hyoki.
TEST(Validation, StatusesByField) {
  TempDir dir;
  struct Case {
    std::u16string yomi, hyoki, hinshi;
    std::optional<std::u16string> comment;
    int32_t status;
  } cases[] = {
      {u"かき", u"柿", u"名詞", std::nullopt, 0},
      {u"カキ", u"柿", u"名詞", std::nullopt, 0},  // katakana normalised
      {u"", u"柿", u"名詞", std::nullopt, 5000},
      {std::u16string(65, u'あ'), u"柿", u"名詞", std::nullopt, 5001},
      {u"か漢", u"柿", u"名詞", std::nullopt, 5002},
      {u"ーか", u"柿", u"名詞", std::nullopt, 5003},
      {u"か\xDB8D\xDEB0\xDB70\xDC00", u"柿", u"名詞", std::nullopt, 5004},
      {u"かき", u"", u"名詞", std::nullopt, 5005},
      {u"かき", std::u16string(65, u'柿'), u"名詞", std::nullopt, 5006},
      {u"かき", u"柿\t", u"名詞", std::nullopt, 5007},
      {u"かき", u"柿", u"", std::nullopt, 5008},
      {u"かき", u"柿", u"動詞", std::nullopt, 5009},
      {u"かき", u"柿", u"名詞名詞名詞名詞名", std::nullopt, 5010},
      {u"ー", u"柿", u"名詞", std::nullopt, 5003},
      {u"か", u"柿", u"【自動】", std::nullopt, 0},
      {u"か", u"柿", u"抑制語：カ行五段", std::nullopt, 0},
      {u"かき", u"柿", u"名詞", std::u16string(65, u'c'), 5014},
      {u"かき", u"柿", u"名詞", u"a\nb", 5015},
      {u"かき", u"かき", u"名詞", std::nullopt, 6000},
  };
  // A failure prints yomi and hinshi alone, so rows that differ in hyoki or comment look alike;
  // tell them apart by the expected code.
  for (const Case &c : cases) {
    LXRecord r(1, c.yomi, c.hyoki, c.hinshi);
    r.setComment(c.comment);
    EXPECT_EQ(r.validate(), c.status) << LXUTF8(c.yomi) << " " << LXUTF8(c.hinshi);
  }
  EXPECT_TRUE(VoWordValidation::isFatalErrorCode(5000));
  EXPECT_FALSE(VoWordValidation::isFatalErrorCode(6000));
  EXPECT_FALSE(VoWordValidation::isFatalErrorCode(0));
  // The same pair that makes validate() return 6000 gives 0 here, so a caller who needs the
  // warning must use validate().
  EXPECT_EQ(VoWordValidation::validateWord(LXRecord(1, u"かき", u"かき", u"名詞")), 0);  // no warning
}

// Every stored name of the categories is a standard name of the engine, and every standard
// name the engine knows is offered once.
TEST(Validation, CategoriesHoldTheEngineStandardNames) {
  TempDir dir;
  const VoHinshiManager &m = VoHinshiManager::sharedHinshiManager();
  ASSERT_GT(m.numberOfCategories(), 0u);
  // One set spans all categories, so a name listed in two of them fails the insert, and the final
  // size counts distinct names.
  std::set<std::u16string> names;
  for (const VoHinshiCategory &c : m.categories())
    for (const VoHinshi &h : c.entries) {
      EXPECT_NE(QHinStrToCode(reinterpret_cast<const QELUniChar *>(h.name.c_str()), nullptr), 0) << LXUTF8(h.name);
      EXPECT_TRUE(names.insert(h.name).second) << LXUTF8(h.name);
      EXPECT_FALSE(h.example.empty()) << LXUTF8(h.name);
    }
  EXPECT_EQ(names.size(), 54u);
  // Both start at 9 and must be overwritten by the lookup, as the next check reads the entry back
  // through them.
  size_t category = 9, index = 9;
  ASSERT_TRUE(m.hinshiForName(u"カ行五段", &category, &index));
  EXPECT_EQ(m.hinshiAt(category, index)->name, u"カ行五段");
  EXPECT_FALSE(m.hinshiAt(99, 0));
}

TEST(Validation, GlyphInfoStringRoundTrip) {
  const std::u16string text = u"辻\xDB8D\xDEB0\xDB70\xDC00あ";
  EXPECT_EQ(VoGlyphCharacterCIDAt(text, 1), 14000);
  EXPECT_EQ(VoGlyphCharacterCIDAt(text, 0), -1);
  VoAttributedString a = attributedStringWithGlyphInfoString(text, nullptr);
  // The four code units of the glyph sequence become one visible character, U+FF1F, so six units
  // shrink to three and あ moves from index 5 to 2.
  EXPECT_EQ(a.string(), u"辻\uFF1Fあ");
  ASSERT_TRUE(a.glyphInfoAtIndex(1));
  EXPECT_EQ(a.glyphInfoAtIndex(1)->cid, 14000);
  EXPECT_FALSE(a.glyphInfoAtIndex(0));
  EXPECT_EQ(a.flattenGlyphInfoString(), text);
  // The callback supplies the visible character. Flattening still gives the original text, so it
  // has to work from the attached glyph info and not from what is shown.
  VoAttributedString b = attributedStringWithGlyphInfoString(text, nullptr, [](uint16_t, CTFontRef) { return u"辻"; });
  EXPECT_EQ(b.string(), u"辻辻あ");
  EXPECT_EQ(b.flattenGlyphInfoString(), text);
}

}  // namespace
