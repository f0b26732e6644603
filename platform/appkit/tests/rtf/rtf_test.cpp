// RTF writer and reader: our own output read back, and RTF as word processors write it.
#include <gtest/gtest.h>

#include "ZvRTF.h"

namespace {

// Bold, colour and glyph stay at their defaults.
ZvRTFAttributes Font(const std::string &name, double size) {
  ZvRTFAttributes a;
  a.fontName = name;
  a.pointSize = size;
  return a;
}

TEST(RTF, WrittenTextReadsBackWithItsAttributes) {
  ZvRTFText text;
  ZvRTFAttributes plain = Font("HiraKakuProN-W3", 13);
  // RTF stores sizes in half points, so 10.5 can be written exactly.
  ZvRTFAttributes bold = Font("Helvetica", 10.5);
  bold.bold = true;
  bold.color = ZvRTFColor{255, 0, 16};
  ZvRTFAttributes glyph = plain;
  glyph.glyph = ZvRTFGlyph{14000, 3};
  text.append(u"かな\t{x}\\\n", plain);
  text.append(u"太字 😀", bold);
  text.appendRun(u"辻", glyph);
  text.appendRun(u"辻", glyph);  // two glyph runs side by side stay apart
  text.append(u"end", ZvRTFAttributes{});
  std::string rtf = ZvRTFWrite(text);
  // RTF is plain ASCII, so the Japanese text and the emoji must come out as escapes.
  for (unsigned char c : rtf) EXPECT_LT(c, 0x80);
  auto back = ZvRTFRead(rtf);
  ASSERT_TRUE(back);
  // One run per append, as neighbouring attributes differ, except for the two equal glyph runs,
  // which must not be merged.
  ASSERT_EQ(back->runs().size(), 5u);
  EXPECT_EQ(back->runs()[0].text, u"かな\t{x}\\\n");
  EXPECT_EQ(back->runs()[0].attributes, plain);
  EXPECT_EQ(back->runs()[1].text, u"太字 😀");
  EXPECT_EQ(back->runs()[1].attributes, bold);
  EXPECT_EQ(back->runs()[2].text, u"辻");
  EXPECT_EQ(back->runs()[2].attributes, glyph);
  EXPECT_EQ(back->runs()[3].attributes, glyph);
  EXPECT_EQ(back->runs()[4].text, u"end");
  EXPECT_EQ(back->runs()[4].attributes, ZvRTFAttributes{});
}

TEST(RTF, WriterUsesSignedUnicodeWordsAndParagraphs) {
  ZvRTFText text;
  text.append(u"a\n\uFF1F", ZvRTFAttributes{});
  std::string rtf = ZvRTFWrite(text);
  EXPECT_NE(rtf.find("a\\par\n\\u-225\\'3f"), std::string::npos) << rtf;
}

// As word processors write Japanese: code page 932 bytes, a font table with a Japanese
// name in \'xx under \fcharset128, \uc fallbacks, skipped destinations, \plain resets.
TEST(RTF, ReadsWordProcessorOutput) {
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg932\\deff0\\deflang1033\\deflangfe1041"
      "{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
      "{\\f1\\fnil\\fcharset128 \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;}}"
      "{\\colortbl ;\\red0\\green0\\blue255;}"
      "{\\*\\generator Riched20 10.0.19041}{\\info{\\title secret}}"
      "{\\stylesheet{\\s0 Normal;}}"
      "\\viewkind4\\uc1\\pard\\sa200\\f1\\fs22\\'82\\'a9\\'82\\'c8\\tab\\'89\\'bc\\par\r\n"
      "\\cf1\\b A\\b0\\cf0  {\\uc2\\u26085\\'93\\'fa}\\u26412?\\plain x\\par\n}";
  auto text = ZvRTFRead(rtf);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->string(), u"かな\t仮\nA 日本x\n");
  ASSERT_GE(text->runs().size(), 3u);
  EXPECT_EQ(text->runs()[0].attributes.fontName, "ＭＳ 明朝");
  // \fs22 counts half points.
  EXPECT_EQ(text->runs()[0].attributes.pointSize, 11.0);
  EXPECT_EQ(text->runs()[1].text, u"A");
  EXPECT_TRUE(text->runs()[1].attributes.bold);
  // \cf1 is the second table entry, as the empty one before it is number 0.
  EXPECT_EQ(text->runs()[1].attributes.color, (ZvRTFColor{0, 0, 255}));
  // The last run follows \plain, which leaves the font name empty.
  EXPECT_EQ(text->runs().back().attributes.fontName, "");
}

TEST(RTF, RefusesWhatIsNotRTFAndDeepNesting) {
  EXPECT_FALSE(ZvRTFRead(""));
  EXPECT_FALSE(ZvRTFRead("plain text"));
  // One group more than the limit, on top of the outer one, refuses the whole text.
  EXPECT_FALSE(ZvRTFRead(std::string("{\\rtf1 ") + std::string(kZvRTFMaxDepth + 1, '{') + "x"));
  // Twenty levels are accepted, and the missing closing braces don't matter.
  auto shallow = ZvRTFRead(std::string("{\\rtf1 ") + std::string(20, '{') + "x");  // never closed
  ASSERT_TRUE(shallow);
  EXPECT_EQ(shallow->string(), u"x");
  // Truncated escapes and huge numbers stay harmless.
  auto cut = ZvRTFRead("{\\rtf1 a\\u99999999999999\\'8");
  ASSERT_TRUE(cut);
  // The number is too large for a character and becomes U+FFFD, while the cut-off \'8 adds no
  // text.
  EXPECT_EQ(cut->string(), u"a\uFFFD");
}

}  // namespace
