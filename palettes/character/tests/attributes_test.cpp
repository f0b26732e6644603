/*
 * Checks the text and code attributes a character reports, and the JIS X 0213 plane-row-cell
 * conversion beneath one of them. Most cases build a GWCharacter from a string or a glyph
 * identifier, ask CharacterAttributes for one key and compare the text that comes back, with
 * absence folded into a marker string. The emoji name table is state shared by the whole process,
 * so the test that fills it also empties it. The dictionary case needs an installed tankan.dic and
 * skips itself without one.
 */
#include <gtest/gtest.h>

#include "GWCharacterAttributes.h"
#include "GWTankanDictionary.h"
#include "Votra/VoCodeConvertMenKuTen.h"
#include "support/fonts.h"

#include <unistd.h>

namespace {

std::string Attr(const GWCharacter &c, const char *key) {
  auto v = CharacterAttributes::objectForKey(c, key);
  return v ? *v : std::string("<none>");
}

GWCharacter Plain(const std::u16string &s, GWFont font = NotoSans()) {
  return GWCharacter::characterWithString(s, font.get(), false);
}

TEST(CharacterAttributes, CodesOfKanaKanjiAndLetters) {
  // Worked rows: あ is row 4, cell 2, which in Shift JIS form gives lead byte 82 and trail byte 9F
  // + 1 = A0. U+20B9F less 0x10000 is 0x10B9F; its upper ten bits 0x42 give D842 and its lower ten
  // 0x39F give DF9F. The same offset, 68511 in decimal, splits for GB 18030 into 5, 4, 47 and 1,
  // added to 90 30 81 30 to give 95 34 B0 31. UTF-32 values are padded to four digits, hence 0041
  // but 20B9F.
  struct Case {
    std::u16string text;
    const char *key;
    const char *value;
  } cases[] = {
      {u"あ", kGWCharacterUnicodeAttributeName, "U+3042"},
      {u"あ", kGWCharacterUTF8AttributeName, "E3 81 82"},
      {u"あ", kGWCharacterUTF32AttributeName, "3042"},
      {u"あ", kGWCharacterJISX0208AttributeName, "82A0"},
      {u"あ", kGWCharacterJISX0213MenKuTenAttributeName, "1-04-02"},
      {u"あ", kGWCharacterNameAttributeName, "HIRAGANA LETTER A"},
      {u"中", kGWCharacterBIG5EAttributeName, "A4A4"},
      {u"中", kGWCharacterGB2312AttributeName, "D6D0"},
      {u"中", kGWCharacterGB18030AttributeName, "D6D0"},
      {u"中", kGWCharacterHIG5HKSCS1999AttributeName, "A4A4"},
      {u"\U00020B9F", kGWCharacterUnicodeAttributeName, "U+20B9F (U+D842 U+DF9F)"},
      {u"\U00020B9F", kGWCharacterUTF32AttributeName, "20B9F"},
      {u"\U00020B9F", kGWCharacterJISX0208AttributeName, "<none>"},
      {u"\U00020B9F", kGWCharacterJISX0213MenKuTenAttributeName, "1-47-52"},
      // GB 18030 four-byte code: 0x90308130 + (0x20B9F - 0x10000) in its digit bases.
      {u"\U00020B9F", kGWCharacterGB18030AttributeName, "9534 B031"},
      {u"\U00020B9F", kGWCharacterGB2312AttributeName, "<none>"},
      {u"A", kGWCharacterUTF8AttributeName, "41"},
      {u"A", kGWCharacterJISX0208AttributeName, "<none>"},
      {u"A", kGWCharacterUTF32AttributeName, "0041"},
      {u"A", "NoSuchKey", "<none>"},
      // A variation sequence: every unit, the supplementary one with its pair.
      {u"\u845B\U000E0100", kGWCharacterUnicodeAttributeName, "U+845B U+E0100 (U+DB40 U+DD00)"},
      {u"\u845B\U000E0100", kGWCharacterJISX0213MenKuTenAttributeName, "<none>"},
  };
  for (const Case &c : cases) {
    // The trace names the text and key of a failing row, since every row fails at the same source
    // line.
    SCOPED_TRACE(U8(c.text) + " " + c.key);
    EXPECT_EQ(Attr(Plain(c.text), c.key), c.value);
  }
}

TEST(CharacterAttributes, AGlyphWithoutUnicodeBaseHasOnlyItsCodes) {
  // This character is made from a glyph identifier alone, so there is no text from which a name or
  // a Unicode value could be derived.
  GWCharacter cid = GWCharacter::characterWithCharacterIdentifier(8800, 3, NotoSans().get());
  for (const char *key : {kGWCharacterNameAttributeName, kGWCharacterUnicodeAttributeName, kGWCharacterUTF8AttributeName,
                          kGWCharacterEmojiNameAttributeName})
    EXPECT_EQ(Attr(cid, key), "<none>") << key;
  EXPECT_EQ(Attr(cid, kGWCharacterAdobeJapan1AttributeName), "8800");
  // The UTF-32 key still answers here, with the replacement character U+FFFD, unlike the other
  // text keys above.
  EXPECT_EQ(Attr(cid, kGWCharacterUTF32AttributeName), "FFFD");
  // With a variation sequence as base the text attributes come back.
  GWCharacter ivs = GWCharacter::characterWithCharacterIdentifier(8800, 3, u"\u845B\U000E0100", NotoSans().get());
  EXPECT_EQ(Attr(ivs, kGWCharacterUnicodeAttributeName), "U+845B U+E0100 (U+DB40 U+DD00)");
  // Noto CJK is not an Adobe-Japan1 font: plain characters have no CID.
  EXPECT_EQ(Attr(Plain(u"あ"), kGWCharacterAdobeJapan1AttributeName), "<none>");
  EXPECT_EQ(Attr(Plain(u"あ", DejaVu()), kGWCharacterMacJapaneseAttributeName), "<none>");
}

TEST(CharacterAttributes, EmojiNames) {
  // The key is the bare U+2764, yet the lookup below passes the character with U+FE0F after it:
  // the variation selector must not prevent a match. The table also wins over the Unicode name,
  // HEAVY BLACK HEART.
  CharacterAttributes::setEmojiNameTable({{u"\u2764", "red heart"}});
  EXPECT_EQ(Attr(Plain(u"\u2764\uFE0F"), kGWCharacterEmojiNameAttributeName), "red heart");
  // Not in the table, so the Unicode name stands in.
  EXPECT_EQ(Attr(Plain(u"\u263A\uFE0F"), kGWCharacterEmojiNameAttributeName), "WHITE SMILING FACE");
  // Without U+FE0F this character has text presentation by default and comes back as itself, while
  // U+1F600 below is an emoji without a selector and gets its name.
  EXPECT_EQ(Attr(Plain(u"\u263A"), kGWCharacterEmojiNameAttributeName), "\u263A");
  EXPECT_EQ(Attr(Plain(u"\U0001F600"), kGWCharacterEmojiNameAttributeName), "GRINNING FACE");
  // Emptying the table keeps "red heart" out of later tests. The checks above are EXPECTs, so a
  // failed one still reaches this line.
  CharacterAttributes::setEmojiNameTable({});
}

TEST(CharacterAttributes, HexForms) {
  // The fourth byte shows that the length argument is obeyed and that a small value keeps its
  // leading zero, as 01.
  const uint8_t bytes[] = {0xE3, 0x81, 0x82, 0x01};
  EXPECT_EQ(*CharacterAttributes::_hexRepresentationForBytes(bytes, 3, 1), "E3 81 82");
  EXPECT_EQ(*CharacterAttributes::_hexRepresentationForBytes(bytes, 4, 2), "E381 8201");
  // Three bytes in groups of two leave one over, which forms a short last group instead of being
  // padded or dropped.
  EXPECT_EQ(*CharacterAttributes::_hexRepresentationForBytes(bytes, 3, 2), "E381 82");
  // No bytes, a group size of zero and a null pointer each give no value, not an empty string.
  EXPECT_FALSE(CharacterAttributes::_hexRepresentationForBytes(bytes, 0, 1));
  EXPECT_FALSE(CharacterAttributes::_hexRepresentationForBytes(bytes, 3, 0));
  EXPECT_FALSE(CharacterAttributes::_hexRepresentationForBytes(nullptr, 3, 1));
  EXPECT_FALSE(CharacterAttributes::_hexRepresentationForString(u""));
  EXPECT_EQ(*CharacterAttributes::_hexRepresentationForString(u"a\xD800"), "U+0061 U+D800");
}

TEST(CharacterAttributes, TheDictionaryAddsTheKanjiInformation) {
  std::string shipped = std::string(ZV_BINARY_DIR) + "/share/zorivane2";
  if (access((shipped + "/tankan.dic").c_str(), R_OK) != 0) GTEST_SKIP() << "no shipped tankan.dic";
  GWTankanDictionary dic(shipped + "/tankan.dic", shipped);
  ZvPlistValue all = CharacterAttributes::attributes(Plain(u"中"), &dic);
  EXPECT_EQ(*all.get("Big-5E")->stringValue(), "A4A4");
  EXPECT_EQ(*all.get(kGWTankanOnYomiKey)->stringValue(), "チュウ");
  // The combined dictionary has no entry under this key, although asking for the key directly
  // gives D6D0 for the same character.
  EXPECT_FALSE(all.get(kGWCharacterGB18030AttributeName));
  // Entries keep their order, and the name comes first.
  EXPECT_EQ(all.dictionaryValue()->front().first, "Name");
}

TEST(VotraMenKuTen, PlaneRowCellBothWays) {
  struct Case {
    std::u16string text;
    VoMenKuTen mkt;
  } cases[] = {
      {u"あ", {1, 4, 2}},       {u"中", {1, 35, 70}},  {u"\u4FF1", {1, 14, 1}},
      {u"\u304B\u309A", {1, 4, 87}},  // a combining pair is one character
      {u"\U00020089", {2, 1, 1}},     {u"\U00020B9F", {1, 47, 52}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(U8(c.text));
    VoMenKuTen out{};
    uint8_t flag = 0;
    // The result is the number of UTF-16 units consumed: 2 for か with its combining mark and for a
    // surrogate pair, 1 for the others.
    EXPECT_EQ(VoCodeConvertUnicodeToMenkuten(reinterpret_cast<const uint16_t *>(c.text.data()),
                                             static_cast<uint16_t>(c.text.size()), &out, &flag),
              c.text.size());
    EXPECT_EQ(out.men, c.mkt.men);
    EXPECT_EQ(out.ku, c.mkt.ku);
    EXPECT_EQ(out.ten, c.mkt.ten);
    EXPECT_EQ(flag, 0);
    uint16_t back[8];
    // The way back returns the number of units written, so exactly n units are compared with the
    // source text.
    size_t n = VoCodeConvertMenKutenToUnicode(c.mkt.men, c.mkt.ku, c.mkt.ten, back, 8, 0);
    EXPECT_EQ(std::u16string(back, back + n), c.text);
  }
  uint16_t buf[4];
  // Zero means nothing was written: cells end at 94, planes at 2, and the last call offers a
  // buffer with no room.
  EXPECT_EQ(VoCodeConvertMenKutenToUnicode(1, 4, 95, buf, 4, 0), 0u);
  EXPECT_EQ(VoCodeConvertMenKutenToUnicode(3, 4, 2, buf, 4, 0), 0u);
  EXPECT_EQ(VoCodeConvertMenKutenToUnicode(1, 4, 2, buf, 0, 0), 0u);
  const uint16_t a = 'A';
  VoMenKuTen out{};
  // ASCII A has no plane-row-cell here, and the flag pointer may be null.
  EXPECT_EQ(VoCodeConvertUnicodeToMenkuten(&a, 1, &out, nullptr), 0u);
  EXPECT_EQ(stringWithUTF32Character(0x20B9F), (std::u16string{0xD842, 0xDF9F}));
  EXPECT_EQ(stringWithUTF32Character(0x3042), u"あ");
  // One past U+10FFFF, the last code point, gives an empty string.
  EXPECT_TRUE(stringWithUTF32Character(0x110000).empty());
}

}  // namespace
