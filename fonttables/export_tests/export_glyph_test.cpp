// Strings of glyphs, related and alternate glyphs, vertical metrics and forms, the size
// for a height and the default fonts, through the exported interface.
#include "ExportTestSupport.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

using namespace vtest;

namespace {

// Checks what the exported calls answer for single glyphs and for runs turned to vertical forms.
// The answers are held against fontTools through an oracle, against HarfBuzz, and against small
// tables built byte by byte. Before each test the fixture opens Noto Sans CJK JP at 24 points and
// looks up the glyph of 葛, so the tests share this starting point but carry nothing over to each
// other. Where a test needs tables that Noto lacks, it builds a font from bytes or opens a fixture
// font, and a test that starts from a fixture font skips when that font is not built.
class Glyphs : public testing::Test {
 protected:
  // A fatal failure here keeps googletest from running the test body, so no test goes on with a
  // null font. Glyph 0 is the missing glyph, and refusing it keeps later comparisons with kuzu
  // from passing for a character the font cannot draw.
  void SetUp() override {
    noto = installed("NotoSansCJKjp-Regular", 24);
    ASSERT_TRUE(noto) << "fonts-noto-cjk is needed";
    kuzu = glyphOf(noto.get(), U'葛');
    ASSERT_NE(kuzu, 0);
  }
  // Numbers fontTools reads from Noto Sans CJK JP.
  std::vector<long> notoNumbers(const std::string &what, const std::vector<std::string> &more = {}) {
    CFIndex face = 0;
    // A braced list is evaluated from left to right, so filePath has stored the face index before
    // std::to_string reads it. As arguments of an ordinary function call the two could run in
    // either order and the index could still be 0.
    std::vector<std::string> args = {what, filePath(noto.get(), &face), std::to_string(face)};
    args.insert(args.end(), more.begin(), more.end());
    bool ok = false;
    std::istringstream out(oracle(args, ok));
    // ASSERT_TRUE works only in functions that return void, so a failed oracle is recorded here
    // and the caller still gets the numbers that could be read, perhaps none. A caller must check
    // the size before it indexes the result.
    EXPECT_TRUE(ok) << "fontTools oracle failed";
    std::vector<long> numbers;
    for (long n; out >> n;) numbers.push_back(n);
    return numbers;
  }

  // Declared before the font, so it is constructed first and destroyed last.
  PrivateHome home;
  Font noto;
  CGGlyph kuzu = 0;
};

// The glyph HarfBuzz lays out for the character in vertical text.
CGGlyph harfBuzzVertical(CTFontRef font, char16_t c) {
  CFIndex face = 0;
  std::string path = filePath(font, &face);
  hb_blob_t *blob = hb_blob_create_from_file(path.c_str());
  // The index picks one face out of a collection file, where several fonts share the same path.
  hb_face_t *hbFace = hb_face_create(blob, static_cast<unsigned>(face));
  hb_font_t *hbFont = hb_font_create(hbFace);
  hb_buffer_t *buffer = hb_buffer_create();
  uint16_t unit = c;
  hb_buffer_add_utf16(buffer, &unit, 1, 0, 1);
  // This fills in the script and language from the text. The direction is then set to top to
  // bottom, which makes HarfBuzz apply the vertical substitutions although hb_shape is given no
  // features.
  hb_buffer_guess_segment_properties(buffer);
  hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
  hb_shape(hbFont, buffer, nullptr, 0);
  unsigned n = 0;
  hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &n);
  // After shaping, codepoint holds a glyph number and no longer a character. The info array
  // belongs to the buffer, so the glyph is copied out before the buffer is destroyed.
  CGGlyph g = n ? static_cast<CGGlyph>(info[0].codepoint) : 0;
  hb_buffer_destroy(buffer);
  hb_font_destroy(hbFont);
  hb_face_destroy(hbFace);
  hb_blob_destroy(blob);
  return g;
}

TEST_F(Glyphs, StringsOfAGlyphAndOfItsVariationSequences) {
  String kuzuString(VoCTFontCopyUnicodeForGlyph(noto.get(), kuzu));
  EXPECT_EQ(units(kuzuString.get()), u"葛");
  // The variant glyph of 葛 U+E0100 has no cmap character of its own.
  String variant = str(u"葛" + utf16(0xE0100));
  CGGlyph variantGlyph = VoCTFontGetGlyphForString(noto.get(), variant.get());
  ASSERT_NE(variantGlyph, 0);
  // If the font ignored the selector, the lookup would give the plain glyph of 葛 and the checks
  // below would test nothing about sequences.
  ASSERT_NE(variantGlyph, kuzu);
  String sequence(VoCTFontCopyStringForGlyphAtIndex(noto.get(), variantGlyph, 0, 0));
  EXPECT_EQ(units(sequence.get()), u"葛" + utf16(0xE0100));
  EXPECT_FALSE(String(VoCTFontCopyUnicodeForGlyphAtIndex(noto.get(), variantGlyph, 0)));
  // 葛 U+E0101 is the default sequence: option 1 appends that selector.
  String withSelector(VoCTFontCopyStringForGlyph(noto.get(), kuzu, kVoCTFontStringAppendDefaultVariation));
  EXPECT_EQ(units(withSelector.get()), u"葛" + utf16(0xE0101));

  UniChar buffer[4] = {1, 1, 1, 1};
  // Without a buffer the call only reports the length needed. 葛 is one UTF-16 unit and U+E0100 is
  // the surrogate pair DB40 DD00, which makes 3.
  EXPECT_EQ(VoCTFontGetCharactersForGlyph(noto.get(), variantGlyph, nullptr, 0), 3u);
  // Two units of room are too few for three, so the answer is 0 and the buffer keeps its 1s: a
  // sequence is not cut short.
  EXPECT_EQ(VoCTFontGetCharactersForGlyph(noto.get(), variantGlyph, buffer, 2), 0u);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(VoCTFontGetCharactersForGlyph(noto.get(), variantGlyph, buffer, 4), 3u);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buffer), 3), u"葛" + utf16(0xE0100));
  // Glyph 0 stands for no character, so it gives 0 even with enough room.
  EXPECT_EQ(VoCTFontGetCharactersForGlyph(noto.get(), 0, buffer, 4), 0u);
}

TEST_F(Glyphs, VerticalMetricsAreTheVheaValuesScaledToTheSize) {
  std::vector<long> v = notoNumbers("vmetrics");
  // The lines below index v[0] to v[7], so a short answer from the oracle has to stop the test
  // here.
  ASSERT_EQ(v.size(), 8u);
  // Font units become points by size over units per em. The 24 has to match the size the fixture
  // opens the font with.
  double scale = 24.0 / static_cast<double>(v[0]);
  CGFloat ascent = -1, descent = -1, gap = -1;
  ASSERT_TRUE(VoCTFontGetVerticalMetrics(noto.get(), &ascent, &descent, &gap));
  EXPECT_DOUBLE_EQ(ascent, static_cast<double>(v[2]) * scale);
  EXPECT_DOUBLE_EQ(descent, static_cast<double>(v[3]) * scale);
  EXPECT_DOUBLE_EQ(gap, static_cast<double>(v[4]) * scale);
  EXPECT_TRUE(VoCTFontGetVerticalMetrics(noto.get(), nullptr, nullptr, nullptr));
  EXPECT_EQ(VoCTFontGetNumberOfVerticalMetrics(noto.get()), v[5]);
  // The largest whole size whose line (hhea ascent plus descent) fits 100 points.
  double line = static_cast<double>(v[6] + std::labs(v[7])) / static_cast<double>(v[0]);
  // For instance, an ascent of 1160 and a descent of -288 on 1000 units give a line of 1.448 per
  // point of size; 100 / 1.448 is 69.06, so the size is 69. The descent is stored as a negative
  // number, hence labs.
  EXPECT_EQ(VoCTFontGetSizeForHeight(noto.get(), 100), std::floor(100 / line));
}

TEST_F(Glyphs, VerticalMetricsNeedAUsableVheaTable) {
  // Sixteen bytes of leading fields and two of flags put unitsPerEm, 1000, at offset 18. The rest
  // of the 54-byte table stays zero.
  auto head = Bytes().u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(1000).v;
  head.resize(54);
  struct Case {
    uint32_t version;
    int16_t ascent, descent;
    bool ok;
  } cases[] = {{0x00011000, 880, -120, true}, {0x00010000, 0, 0, true}, {0x00011000, 880, 120, false},
               {0x00011000, -1, -120, false}, {0x00020000, 880, -120, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    auto vhea = Bytes().u32(c.version).u16(static_cast<uint16_t>(c.ascent)).u16(static_cast<uint16_t>(c.descent)).u16(10).v;
    vhea.resize(36);
    // At size 10 with 1000 units per em one unit is 0.01 points, so 880 gives 8.8, -120 gives -1.2
    // and the gap of 10 gives 0.1.
    Font font = fontOfTables({{tag("head"), head}, {tag("vhea"), vhea}}, 4, 10);
    CGFloat ascent = 99, descent = 99, gap = 99;
    EXPECT_EQ(VoCTFontGetVerticalMetrics(font.get(), &ascent, &descent, &gap), c.ok);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(ascent, c.ascent / 100.0);
      EXPECT_DOUBLE_EQ(descent, c.descent / 100.0);
      EXPECT_DOUBLE_EQ(gap, 0.1);
    } else {
      EXPECT_EQ(ascent, 99);  // nothing written
    }
  }
}

TEST_F(Glyphs, VerticalFormsOfProlongedSoundMarkAndParenthesis) {
  const char16_t text[] = u"ー（葛";
  CGGlyph source[3], vertical[3];
  for (int i = 0; i < 3; ++i) source[i] = glyphOf(noto.get(), text[i]);
  ASSERT_EQ(VoCTFontConvertVerticalGlyphs(noto.get(), source, 3, vertical, 3), 3);
  for (int i = 0; i < 2; ++i) {
    // The form must differ from the source as well as agree with HarfBuzz, otherwise two lookups
    // that both did nothing would pass.
    EXPECT_NE(vertical[i], source[i]);
    EXPECT_EQ(vertical[i], harfBuzzVertical(noto.get(), text[i]));
  }
  EXPECT_EQ(vertical[2], source[2]);  // no vertical form
  // A smaller capacity writes that many.
  CGGlyph one[3] = {0, 0, 0};
  EXPECT_EQ(VoCTFontConvertVerticalGlyphs(noto.get(), source, 3, one, 1), 1);
  EXPECT_EQ(one[0], vertical[0]);
  // The second slot still holds its 0, so nothing is written past the capacity.
  EXPECT_EQ(one[1], 0);
  // In place.
  EXPECT_EQ(VoCTFontConvertVerticalGlyphs(noto.get(), source, 3, source, 3), 3);
  // The call above has overwritten source with the vertical forms, so a check that needs the
  // original glyphs has to come before it.
  EXPECT_EQ(std::vector<CGGlyph>(source, source + 3), std::vector<CGGlyph>(vertical, vertical + 3));
}

TEST_F(Glyphs, VerticalFormsThroughMorphTablesOrNone) {
  Font morx = fixture("MorxVertical.ttf");
  if (!morx) GTEST_SKIP() << "fixture fonts are not built";
  // comma period paren a b: the vertical subtable and the any-orientation one run.
  CGGlyph source[] = {1, 2, 3, 4, 5}, out[5];
  EXPECT_EQ(VoCTFontConvertVerticalGlyphs(morx.get(), source, 5, out, 5), 5);
  // Glyphs 1 to 4 become 6 to 9, and 5 has no entry and passes through.
  EXPECT_EQ(std::vector<CGGlyph>(out, out + 5), (std::vector<CGGlyph>{6, 7, 8, 9, 5}));
  Font plain = fontOfTables({}, 8);
  // With no table to convert by, the run is copied unchanged and the count is still 5. The return
  // value therefore tells how many glyphs were written, not how many changed.
  EXPECT_EQ(VoCTFontConvertVerticalGlyphs(plain.get(), source, 5, out, 5), 5);
  EXPECT_EQ(std::vector<CGGlyph>(out, out + 5), std::vector<CGGlyph>(source, source + 5));
}

// The alternate array of 葛's variant glyph holds the glyphs whose 'aalt' alternates hold
// it, with their substitutes, once each, ascending.
TEST_F(Glyphs, AlternateArrayOfAKanjiHoldsItsAaltBasesSorted) {
  String variant = str(u"葛" + utf16(0xE0100));
  CGGlyph variantGlyph = VoCTFontGetGlyphForString(noto.get(), variant.get());
  Ref<CFMutableArrayRef> array(VoCTFontCreateAlternateGlyphArrayFromGlyph(noto.get(), variantGlyph));
  ASSERT_TRUE(array);
  std::vector<uint16_t> got = glyphs(array.get());
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  // adjacent_find sees only neighbouring duplicates, so this proves uniqueness only together with
  // the order checked above. The binary searches below rely on that order too.
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
  EXPECT_TRUE(std::binary_search(got.begin(), got.end(), variantGlyph));

  CFIndex face = 0;
  bool ok = false;
  // The first line of the answer is the word "bases" and the glyphs whose alternates include the
  // variant. Each later line is a word, one base and its substitutes.
  std::istringstream out(oracle({"aalt", filePath(noto.get(), &face), std::to_string(face), std::to_string(variantGlyph)}, ok));
  ASSERT_TRUE(ok);
  std::string line, word;
  std::getline(out, line);
  std::istringstream bases(line);
  bases >> word;
  ASSERT_EQ(word, "bases");
  std::vector<uint16_t> baseGlyphs;
  for (long b; bases >> b;) baseGlyphs.push_back(static_cast<uint16_t>(b));
  ASSERT_FALSE(baseGlyphs.empty());
  EXPECT_NE(std::find(baseGlyphs.begin(), baseGlyphs.end(), kuzu), baseGlyphs.end());
  for (uint16_t b : baseGlyphs) EXPECT_TRUE(std::binary_search(got.begin(), got.end(), b)) << b;
  // The first base's substitutes are in the array too.
  while (std::getline(out, line)) {
    std::istringstream subst(line);
    long base = -1;
    subst >> word >> base;
    // Only the first base is followed. A line without a number leaves base at or near its start
    // value and matches no glyph.
    if (base != baseGlyphs.front()) continue;
    for (long s; subst >> s;) EXPECT_TRUE(std::binary_search(got.begin(), got.end(), static_cast<uint16_t>(s))) << s;
  }
  // The same array from the string and from the CID of the variant.
  Ref<CFMutableArrayRef> fromString(VoCTFontCreateAlternateGlyphArrayFromString(noto.get(), variant.get()));
  EXPECT_EQ(glyphs(fromString.get()), got);
  std::u16string chars = units(variant.get());
  Ref<CFMutableArrayRef> fromChars(VoCTFontCreateAlternateGlyphArrayFromCharacters(
      noto.get(), reinterpret_cast<const UniChar *>(chars.data()), static_cast<CFIndex>(chars.size())));
  EXPECT_EQ(glyphs(fromChars.get()), got);
  uint16_t cid = VoCTFontGetCIDFromGID(noto.get(), variantGlyph);
  Ref<CFMutableArrayRef> fromCID(VoCTFontCreateAlternateGlyphArrayFromCharacterIdentifier(noto.get(), cid, 0));
  EXPECT_EQ(glyphs(fromCID.get()), got);
  // The same number under collection 3 gives no array, so an identifier counts only together with
  // its collection.
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromCharacterIdentifier(noto.get(), cid, 3)));
}

TEST_F(Glyphs, AlternatesStringsAndBaseStringsOfTheGsubFixture) {
  Font font = fixture("GsubFeatures.otf");
  if (!font) GTEST_SKIP() << "fixture fonts are not built";
  // Glyph order of the fixture.
  enum : CGGlyph { ka = 1, kaVert = 2, kan = 13, kanAlt1 = 14, kanAlt2 = 15, kanAlt3 = 16, f = 19, i = 20, ffi = 21 };
  Ref<CFMutableArrayRef> alternates(VoCTFontCreateAlternateGlyphArrayFromGlyph(font.get(), kanAlt2));
  // Starting from an alternate, the call goes back to the base 13 and then takes in all of its
  // alternates, so 15 gives 13, 14, 15 and 16. The base itself gives the same list below.
  EXPECT_EQ(glyphs(alternates.get()), (std::vector<uint16_t>{kan, kanAlt1, kanAlt2, kanAlt3}));
  Ref<CFMutableArrayRef> ofBase(VoCTFontCreateAlternateGlyphArrayFromGlyph(font.get(), kan));
  EXPECT_EQ(glyphs(ofBase.get()), (std::vector<uint16_t>{kan, kanAlt1, kanAlt2, kanAlt3}));
  Ref<CFMutableArrayRef> notdef(VoCTFontCreateAlternateGlyphArrayFromGlyph(font.get(), 0));
  // A glyph without alternates gives an array holding just itself, while a font without a GSUB
  // table gives no array at all.
  EXPECT_EQ(glyphs(notdef.get()), std::vector<uint16_t>{0});

  struct Case {
    CGGlyph glyph;
    std::u16string base, alternate;  // empty: none
  } cases[] = {
      {kan, u"漢", u"漢"}, {kanAlt3, u"", u"漢"}, {ffi, u"ffi", u""}, {ka, u"か", u"か"}, {kaVert, u"", u""},
  };
  // The base string comes from the glyph's own character or from the parts of a ligature, so ffi
  // has one and kanAlt3 has none. The alternate string goes through the base glyph, so kanAlt3
  // gives 漢, while the ligature and the vertical form give nothing.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.glyph);
    String base(VoCTFontCreateBaseStringForGlyph(font.get(), c.glyph));
    EXPECT_EQ(units(base.get()), c.base);
    String alternate(VoCTFontCopyAlternateStringForGlyph(font.get(), c.glyph));
    EXPECT_EQ(units(alternate.get()), c.alternate);
  }
  (void)f;
  (void)i;
  // No GSUB table: no alternates.
  Font morx = fixture("MorxVertical.ttf");
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromGlyph(morx.get(), 1)));
}

// A 'Zapf' table of three glyphs: glyph 1 records 葛 and relates glyphs 2 and 3.
std::vector<uint8_t> zapfTable() {
  Bytes t;
  // After the version come the offset of the group data, 52, and one offset per glyph. The records
  // take 10, 12 and 10 bytes, so they start at 20, 30 and 42 and end at 52. A changed record
  // length means new offsets here.
  t.u32(0x00020000).u32(52).u32(20).u32(30).u32(42);
  t.u32(0xFFFFFFFF).u32(0).u16(0);
  // Glyph 1 has group offset 0, counted from 52, and one character, 0x845B. The records around it
  // have 0xFFFFFFFF as group offset, meaning no group, and no characters.
  t.u32(0).u32(0).u16(1).u16(0x845B);
  t.u32(0xFFFFFFFF).u32(0).u16(0);
  t.u16(1).u16(0).u16(2).u16(2).u16(3);
  return t.v;
}

TEST_F(Glyphs, RelationsFromTheZapfTable) {
  Font font = fontOfTables({{tag("Zapf"), zapfTable()}}, 3);
  ASSERT_TRUE(font);
  Ref<CFArrayRef> related(VoCTFontCreateRelationGlyphArrayFromGlyph(font.get(), 1));
  EXPECT_EQ(glyphs(related.get()), (std::vector<uint16_t>{2, 3}));
  // Relations run one way: glyph 1 lists glyph 2, but glyph 2 has no group of its own and gives no
  // array.
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromGlyph(font.get(), 2)));
  Ref<CFArrayRef> fromCID(VoCTFontCreateRelationGlyphArrayFromCharacterIdentifier(font.get(), 1, 0));
  EXPECT_EQ(glyphs(fromCID.get()), (std::vector<uint16_t>{2, 3}));
  String chars(VoCTFontCopyRelationUnicodeForGlyph(font.get(), 1));
  EXPECT_EQ(units(chars.get()), u"葛");
  EXPECT_FALSE(String(VoCTFontCopyRelationUnicodeForGlyph(font.get(), 2)));
  // Noto has no 'Zapf' table.
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromGlyph(noto.get(), kuzu)));
  String kuzuString = str(u"葛");
  EXPECT_FALSE(Ref<CFArrayRef>(VoCTFontCreateRelationGlyphArrayFromString(noto.get(), kuzuString.get())));
}

TEST_F(Glyphs, FromStringNeedsTheFontToDrawTheFirstCharacter) {
  String kuzuString = str(u"葛です");
  Ref<CFMutableArrayRef> fromString(VoCTFontCreateAlternateGlyphArrayFromString(noto.get(), kuzuString.get()));
  Ref<CFMutableArrayRef> fromGlyph(VoCTFontCreateAlternateGlyphArrayFromGlyph(noto.get(), kuzu));
  // Both arrays could be null and still compare equal, so the one from the string has to exist
  // first.
  ASSERT_TRUE(fromString);
  // Only 葛 counts; the kana after it do not change the result.
  EXPECT_EQ(glyphs(fromString.get()), glyphs(fromGlyph.get()));
  Font dejavu = installed("DejaVuSans");
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromString(dejavu.get(), kuzuString.get())));
  String empty = str(u"");
  EXPECT_FALSE(Ref<CFMutableArrayRef>(VoCTFontCreateAlternateGlyphArrayFromString(noto.get(), empty.get())));
}

TEST_F(Glyphs, DefaultFontsForAlternatesAndRelations) {
  Font first(VoCTFontCreateFontForAlternates(nullptr, 14));
  EXPECT_EQ(postScriptName(first.get()), "NotoSerifCJKjp-Regular");
  EXPECT_EQ(CTFontGetSize(first.get()), 14);
  String unknown(CFStringCreateWithCString(nullptr, "NoSuchFamily", kCFStringEncodingUTF8));
  Font fallback(VoCTFontCreateFontForAlternates(unknown.get(), 14));
  // An unknown name gives the same default as no name, not a null font.
  EXPECT_EQ(postScriptName(fallback.get()), "NotoSerifCJKjp-Regular");
  String gothic(CFStringCreateWithCString(nullptr, "NotoSansCJKjp-Bold", kCFStringEncodingUTF8));
  Font named(VoCTFontCreateFontForAlternates(gothic.get(), 14));
  // This differs from the default in both family and weight, so the name was really used.
  EXPECT_EQ(postScriptName(named.get()), "NotoSansCJKjp-Bold");
  // No installed font has a 'Zapf' table.
  EXPECT_FALSE(Font(VoCTFontCreateFontForRelations(nullptr, 14)));
}

}  // namespace
