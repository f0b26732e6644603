// The code charts: Unicode blocks, JIS X 0213, MacJapanese, Adobe-Japan1 and glyphs.
#include <gtest/gtest.h>

#include "GWCodeSource.h"
#include "GWFontManager.h"
#include "ZvPlist.h"
#include "support/fonts.h"

#include <filesystem>

extern "C" {
// Declared by hand in place of the library headers, with void pointers for the opaque types. C
// linkage is needed for the names to match at link time, and the parameters must agree with the
// libraries, since the compiler can't check them here.
int FcConfigAppFontAddFile(void *config, const unsigned char *file);
void *pango_cairo_font_map_get_default(void);
void pango_fc_font_map_config_changed(void *fontmap);
}

namespace code_source_test {

// Adds a test font of the build to this process's fonts.
bool AddFixtureFont(const char *file) {
  std::string path = std::string(ZV_GW_FIXTURE_DIR) + "/" + file;
  if (!std::filesystem::exists(path)) return false;
  // A null configuration means the current one of fontconfig, so the font is added for this
  // process only and nothing is installed.
  if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const unsigned char *>(path.c_str()))) return false;
  // Pango keeps what it learned about fonts, so it has to be told of the change or it might not
  // find the new one.
  pango_fc_font_map_config_changed(pango_cairo_font_map_get_default());
  return true;
}

// An empty cell becomes a visible text, so a failed comparison shows what was there and no test
// has to open an empty optional.
std::u16string Cell(const GWCodeSource &s, int64_t row, int64_t column) {
  auto c = s.characterForRow(row, column);
  return c ? c->string() : u"<none>";
}

int64_t IndexOf(const GWCodeSource &s, const std::u16string &name) {
  // blocks() can be null for a chart without blocks, hence the test in the condition. The index
  // refers to the filtered list, not to allBlocks().
  for (size_t i = 0; s.blocks() && i < s.blocks()->size(); ++i)
    if ((*s.blocks())[i]->name() == name) return static_cast<int64_t>(i);
  return -1;
}

// Only the second and third lines are accepted, one of them with a carriage return before the
// newline. Lines with no dots, a leading #, no space after the semicolon or a start that isn't
// hexadecimal are passed over without stopping the rest.
TEST(BlockList, LinesOfBlocksTxt) {
  std::vector<GWBlock> b = GWUnicodeSource::blocksOfText(
      "# Blocks-15.0.0.txt\n"
      "0080..00FF; Latin-1 Supplement\n"
      "0000..007F; Basic Latin\r\n"
      "0100 017F; No dots\n"
      "#0180..024F; Commented\n"
      "0370..03FF;Greek without the space\n"
      "zzzz..0400; Bad start\n");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0]->name(), u"Basic Latin");  // sorted by start
  EXPECT_EQ(b[0]->range(), (GWRange{0, 0x80}));
  // A range is a start and a length: 0080..00FF gives 0x80 and 0x80.
  EXPECT_EQ(b[1]->range(), (GWRange{0x80, 0x80}));
  // The path is a static setting read when a source is built. It is put back right after the
  // constructor and before the first check, so a failing ASSERT can't leave it set for other
  // tests.
  GWUnicodeSource::setBlocksPath("/nonexistent/Blocks.txt");
  GWUnicodeSource missing;
  GWUnicodeSource::setBlocksPath(std::nullopt);
  ASSERT_EQ(missing.allBlocks()->size(), 3u);  // the planes only
  EXPECT_EQ((*missing.allBlocks())[2]->name(), u"Plane-2");
  // The length 0xFFFF is one less than the plane has, so the last code covered is U+2FFFE.
  EXPECT_EQ((*missing.allBlocks())[2]->range(), (GWRange{0x20000, 0xFFFF}));
}

class UnicodeChart : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the file only the three plane entries remain, and the indexes and names used below
    // would not exist.
    if (source.allBlocks()->size() < 300) GTEST_SKIP() << "Blocks.txt is not in the palette bundle";
  }
  GWUnicodeSource source;
};

// The three plane entries overlap the ordinary blocks, so they carry a mark that keeps them out of
// the first pass of a search. A new source has no selected block and therefore no rows. Basic
// Latin has 0x80 codes, sixteen to a row, hence 8 rows.
TEST_F(UnicodeChart, PseudoBlocksComeFirstThenTheFileInOrder) {
  const auto &all = *source.allBlocks();
  EXPECT_EQ(all[0]->name(), u"BMP");
  EXPECT_EQ(all[1]->name(), u"Plane-1");
  EXPECT_TRUE(all[2]->isSkipsSearch());
  EXPECT_EQ(all[3]->name(), u"Basic Latin");
  EXPECT_FALSE(all[3]->isSkipsSearch());
  EXPECT_EQ(source.selectedBlockIndex(), kGWNotFound);
  EXPECT_EQ(source.numberOfRows(), 0u);
  EXPECT_EQ(all[3]->rowRange(), (GWRange{0, 8}));
}

// 0x10000 codes in rows of sixteen make 4096 rows. Row 0x4E0 times 16 is 0x4E00, so the label of a
// row is its first code. U+0000 is an empty cell, and a row past the end gives nothing.
TEST_F(UnicodeChart, BMPHas4096RowsFromAnEmptyCellToFFFF) {
  source.selectBlockAtIndex(0);
  EXPECT_EQ(source.numberOfRows(), 4096u);
  EXPECT_EQ(source.numberOfColumns(), 16u);
  EXPECT_FALSE(source.characterForRow(0, 0));
  EXPECT_EQ(source.characterForRow(4095, 15)->utf32(), 0xFFFFu);
  EXPECT_EQ(source.characterForRow(0x4E0, 0)->string(), u"一");
  EXPECT_FALSE(source.characterForRow(4096, 0));
  EXPECT_EQ(*source.labelForRow(0x4E0), "4E00");
  EXPECT_EQ(*source.labelForColumn(10), "A");
}

// Ordinary blocks are tried first, and the planes serve codes that no block covers. Rows are
// counted from the start of the block found: U+FFFF in Specials, which starts at FFF0, is row 0,
// column 15, and 0x10200 in Plane-1 is row 0x200 / 16 = 0x20.
TEST_F(UnicodeChart, TextSearchFindsOrdinaryBlocksBeforePlanes) {
  struct Case {
    const char16_t *text;
    bool found;
    const char16_t *block;
    int64_t row, column;
  } cases[] = {
      {u"4E00", true, u"CJK Unified Ideographs", 0, 0},
      {u"41", true, u"Basic Latin", 3, 4},  // two digits: the character "4"
      {u"0x41", true, u"Basic Latin", 4, 1},
      {u"A", true, u"Basic Latin", 4, 1},
      {u"𠀋", true, u"CJK Unified Ideographs Extension B", 0, 0xB},
      {u"2FE0", true, u"BMP", 0x2FE, 0},        // unassigned: its plane
      {u"10200", true, u"Plane-1", 0x20, 0},
      {u"FFFF", true, u"Specials", 0, 15},
      {u"1FFFF", false, nullptr, -1, -1},       // the planes end one short
      {u"2FFFF", false, nullptr, -1, -1},
      {u"100000000", true, u"Basic Latin", 3, 1},  // over 32 bits: the character "1"
  };
  for (const Case &c : cases) {
    // Set again for each case, so that the check for -1 proves a failed search leaves the output
    // alone.
    int64_t block = -1, row = -1, column = -1;
    bool found = source.searchString(c.text, &block, &row, &column);
    EXPECT_EQ(found, c.found) << U8(c.text);
    if (!found) {
      EXPECT_EQ(block, -1);
      continue;
    }
    EXPECT_EQ(source.blockAtIndex(block)->name(), c.block) << U8(c.text);
    EXPECT_EQ(row, c.row) << U8(c.text);
    EXPECT_EQ(column, c.column) << U8(c.text);
  }
  // Without the block index: only within the selected block.
  source.selectBlockAtIndex(IndexOf(source, u"Basic Latin"));
  int64_t row = -1, column = -1;
  EXPECT_TRUE(source.searchString(u"A", &row, &column));
  row = column = -1;
  // The code exists in the chart but lies outside the selected block. This overload has no way to
  // report another block, so it must fail and leave row as it was.
  EXPECT_FALSE(source.searchString(u"4E00", &row, &column));
  EXPECT_EQ(row, -1);
  GWCharacter kanji = GWCharacter::characterWithString(u"葛", nullptr, true);
  EXPECT_EQ(source.blockIndexForCharacter(&kanji), IndexOf(source, u"CJK Unified Ideographs"));
  GWCharacter unassigned = GWCharacter::characterWithUTF32(0x2FE0, nullptr, true);
  EXPECT_EQ(source.blockIndexForCharacter(&unassigned), 0);
}

// Block names are compared without case, width or their spaces, but spaces in the search text
// stay. So "basiclatin" finds Basic Latin while "Basic Latin" finds nothing.
TEST_F(UnicodeChart, NameFilterIgnoresCaseAndWidthButNotSpaces) {
  int64_t latin = IndexOf(source, u"Basic Latin");
  source.selectBlockAtIndex(latin);
  source.setGroupPredicate(GWBlockPredicate::predicateForName(u"LATIN"));
  ASSERT_TRUE(source.blocks());
  EXPECT_GT(source.blocks()->size(), 3u);
  for (const GWBlock &b : *source.blocks()) EXPECT_NE(U8(b->name()).find("Latin"), std::string::npos) << U8(b->name());
  // The selected block keeps its selection at its new index.
  EXPECT_EQ(source.blockAtIndex(source.selectedBlockIndex())->name(), u"Basic Latin");
  // Basic Latin was at index 3 behind the planes and is the first match here. The selection
  // follows the block, not the number.
  EXPECT_EQ(source.selectedBlockIndex(), 0);
  source.setGroupPredicate(GWBlockPredicate::predicateForName(u"ｂａｓｉｃｌａｔｉｎ"));
  EXPECT_EQ(source.blocks()->size(), 1u);
  EXPECT_EQ(source.blockIndexForName(u"basiclatin"), 0);
  source.setGroupPredicate(GWBlockPredicate::predicateForName(u"Basic Latin"));
  EXPECT_TRUE(source.blocks()->empty());
  // Names of the strings table "Code" match too.
  source.setGroupPredicate(GWBlockPredicate::predicateForName(u"基本多言語面"));
  ASSERT_EQ(source.blocks()->size(), 1u);
  EXPECT_EQ((*source.blocks())[0]->name(), u"BMP");
  // No predicate at all means the full list; an empty result, as above, is a different state.
  source.setGroupPredicate(std::nullopt);
  EXPECT_EQ(source.blocks()->size(), source.allBlocks()->size());
}

// A row holds ten cells and a ku ten rows. Plane 1 has 94 ku, which makes 940 rows. Plane 2 lists
// only the ku in use, 26 of them, so the label after 2-01 is 2-03 and the total is 940 + 260 =
// 1200.
TEST(JISChart, RowsLabelsAndCells) {
  GWJISX0213Source jis;
  EXPECT_EQ(jis.numberOfRows(), 1200u);
  EXPECT_EQ(*jis.labelForRow(0), "1-01-00");
  EXPECT_EQ(*jis.labelForRow(9), "1-01-90");
  EXPECT_EQ(*jis.labelForRow(940), "2-01-00");
  EXPECT_EQ(*jis.labelForRow(950), "2-03-00");
  EXPECT_EQ(*jis.labelForRow(1199), "2-94-90");
  EXPECT_EQ(Cell(jis, 0, 0), u"<none>");
  EXPECT_EQ(Cell(jis, 0, 1), u"\u3000");  // 1-01-01
  EXPECT_EQ(Cell(jis, 0, 9), u"？");      // 1-01-09
  EXPECT_EQ(Cell(jis, 9, 4), u"◇");       // 1-01-94, Shift_JIS 819E
  EXPECT_EQ(Cell(jis, 9, 5), u"<none>");  // ten 95
  // (16 - 1) * 10 = 150, column 1.
  EXPECT_EQ(Cell(jis, 150, 1), u"亜");    // 1-16-01
}

// A text of the form plane-ku-ten is read as a code, anything else as a character. The parts are
// checked before use: 257 cut to a byte would be 1 and wrongly find 1-16-01.
TEST(JISChart, SearchByCodeAndCharacter) {
  GWJISX0213Source jis;
  struct Case {
    const char16_t *text;
    bool found;
    int64_t row, column;
  } cases[] = {
      {u"1-16-01", true, 150, 1},
      {u"2-94-86", true, 1198, 6},
      {u"1-300-01", false, -1, -1},  // a part above a byte is no code (not ku 44)
      {u"1-16-257", false, -1, -1},
      {u"3-01-01", false, -1, -1},
      {u"亜", true, 150, 1},
      {u"A", false, -1, -1},  // one byte: not searched
  };
  for (const Case &c : cases) {
    int64_t row = -1, column = -1;
    EXPECT_EQ(jis.searchString(c.text, &row, &column), c.found) << U8(c.text);
    EXPECT_EQ(row, c.row) << U8(c.text);
    EXPECT_EQ(column, c.column) << U8(c.text);
  }
}

// Rows 0 to 15 hold the single bytes. After them each lead byte takes 12 rows, for second bytes
// 0x40 to 0xFF. The leads are 0x81 to 0x9F and 0xE0 to 0xFC, so 16 + 60 * 12 = 736, and row 388
// jumps from 0x9FFF to 0xE040.
TEST(MacJapaneseChart, CodesOfRowsAndSearches) {
  GWMacJapaneseSource mac;
  EXPECT_EQ(mac.numberOfRows(), 736u);
  EXPECT_EQ(mac.codeForRow(16, 0), 0x8140);
  EXPECT_EQ(mac.codeForRow(387, 15), 0x9FFF);
  EXPECT_EQ(mac.codeForRow(388, 0), 0xE040);
  EXPECT_EQ(mac.codeForRow(735, 15), 0xFCFF);
  EXPECT_EQ(*mac.labelForRow(16), "8140");
  EXPECT_EQ(Cell(mac, 16, 1), u"、");
  EXPECT_EQ(Cell(mac, 4, 1), u"A");
  EXPECT_EQ(Cell(mac, 0, 0), u"<none>");
  EXPECT_EQ(Cell(mac, 8, 1), u"<none>");  // a lead byte alone
  struct Case {
    const char16_t *text;
    int64_t row, column;
  } cases[] = {{u"8140", 16, 0}, {u"A", 4, 1}, {u"亜", 105, 15}  /* 0x889F */};
  // For 0x889F: 16 + (0x88 - 0x81) * 12 = 100, plus 5 rows from 0x40 to 0x90 gives 105, column 15.
  for (const Case &c : cases) {
    int64_t row = -1, column = -1;
    EXPECT_TRUE(mac.searchString(c.text, &row, &column)) << U8(c.text);
    EXPECT_EQ(row, c.row) << U8(c.text);
    EXPECT_EQ(column, c.column) << U8(c.text);
  }
}

// Makes the Adobe-Japan1 test font the default, which the CID and glyph charts read their cells
// from.
class FixtureDefaultFont : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AddFixtureFont("GlyphwellAJ1.otf")) GTEST_SKIP() << "test fonts are not built (python3-fonttools)";
    GWFontManager::sharedFontManager().setDefaultFontName("GlyphwellAJ1Fixture");
    // An unknown name would leave some other font as the default, so the name actually in use is
    // compared before any test relies on glyph numbers.
    if (GWFontManager::postScriptName(GWFontManager::defaultFont().get()) != "GlyphwellAJ1Fixture")
      GTEST_SKIP() << "the fixture font is not found by name";
  }
  void TearDown() override { GWFontManager::sharedFontManager().setDefaultFontName(std::string()); }
};

TEST_F(FixtureDefaultFont, AdobeJapan1ChartByCIDAndByText) {
  GWAdobeJapan1Source aj1;
  // Ten CIDs to a row. The chart is as long as the collection, not the font, so CIDs the font
  // lacks remain as empty cells.
  EXPECT_EQ(aj1.numberOfRows(), 2306u);
  EXPECT_EQ(*aj1.labelForRow(120), "1200");
  // A label is worked out even for a row past the end of the chart.
  EXPECT_EQ(*aj1.labelForRow(6554), "4");  // 65540 in 16 bits
  // CID 1 maps to no text: a CID character.
  auto one = aj1.characterForRow(0, 1);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->isGlyphCharacter());
  EXPECT_EQ(one->characterIdentifier(), 1u);
  EXPECT_EQ(one->collection(), 3u);
  EXPECT_FALSE(aj1.characterForRow(0, 0));    // CID 0
  EXPECT_FALSE(aj1.characterForRow(10, 1));   // CID 101: not in the font
  // CID 1200 maps to the Kangxi radical first; the ideograph is shown.
  EXPECT_EQ(Cell(aj1, 120, 0), u"一");
  int64_t row = -1, column = -1;
  EXPECT_TRUE(aj1.searchString(u"1", &row, &column));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 1);
  // Quotes force a search for the character; without them the same digit was taken as a CID just
  // above. CID 18 is row 1, column 8.
  EXPECT_TRUE(aj1.searchString(u"'1'", &row, &column));  // the digit's glyph: CID 18
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 8);
  EXPECT_TRUE(aj1.searchString(u"あ", &row, &column));
  EXPECT_EQ(row * 10 + column, 843);
  row = column = -1;
  // Inside the chart, but the font has no such glyph. Search and cell must agree, or a search
  // would select an empty cell.
  EXPECT_FALSE(aj1.searchString(u"101", &row, &column));  // an empty cell
  EXPECT_FALSE(aj1.searchString(u"0", &row, &column));
  GWCharacter cid = GWCharacter::characterWithCharacterIdentifier(843, 3, u"あ", GWFontManager::defaultFont().get());
  EXPECT_TRUE(aj1.searchCharacter(&cid, &row, &column));
  EXPECT_EQ(row * 10 + column, 843);
  // The same number in another collection is another glyph, and the base text is not tried
  // instead.
  GWCharacter cns = GWCharacter::characterWithCharacterIdentifier(843, 1, u"あ", GWFontManager::defaultFont().get());
  EXPECT_FALSE(aj1.searchCharacter(&cns, &row, &column));
}

// This chart is as long as the font: 104 glyphs in rows of ten need 11 rows, the last with glyphs
// 100 to 103 only. Glyph 0 stays empty, as CID 0 does.
TEST_F(FixtureDefaultFont, GlyphChartEndsAtTheGlyphCount) {
  GWGlyphSource glyphs;
  GWFont font = GWFontManager::defaultFont();
  CFIndex count = CTFontGetGlyphCount(font.get());
  ASSERT_EQ(count, 104);
  EXPECT_EQ(glyphs.numberOfRows(), 11u);
  EXPECT_FALSE(glyphs.characterForRow(0, 0));   // glyph 0
  EXPECT_TRUE(glyphs.characterForRow(10, 3));   // glyph 103, the last
  EXPECT_FALSE(glyphs.characterForRow(10, 4));  // glyph 104
  EXPECT_EQ(Cell(glyphs, 10, 1), u"あ");         // glyph 101 is CID 843
  auto g1 = glyphs.characterForRow(0, 1);
  ASSERT_TRUE(g1);
  // Glyph 1 maps to no text, so the cell holds a glyph character. Collection 0 says that its
  // number is a glyph number and not a CID.
  EXPECT_TRUE(g1->isGlyphCharacter());
  EXPECT_EQ(g1->collection(), 0u);
  int64_t row = -1, column = -1;
  EXPECT_TRUE(glyphs.searchString(u"'一'", &row, &column));
  EXPECT_EQ(row * 10 + column, 102);
  // The count is one past the last glyph number, so it must not be found.
  EXPECT_FALSE(glyphs.searchString(u"104", &row, &column));
  // The MacJapanese chart takes the font's encoding (a Mac Japanese cmap).
  GWMacJapaneseSource mac;
  mac.setFont(font.get());
  // Only the low 16 bits are compared, so the upper ones may differ from font to font. With the
  // second font the whole value has to match.
  EXPECT_EQ(mac.encoding() & 0xFFFF, 1u);
  mac.setFont(NotoSans().get());
  EXPECT_EQ(mac.encoding(), 1u);
}

// An identity font has no Adobe-Japan1 CIDs to show, so the chart has no rows at all.
TEST(AdobeJapan1Chart, EmptyWithAnIdentityDefaultFont) {
  GWFontManager::sharedFontManager().setDefaultFontName("NotoSansCJKjp-Regular");
  GWAdobeJapan1Source aj1;
  EXPECT_EQ(aj1.numberOfRows(), 0u);
  // Done by hand because this test has no fixture. The check above is an EXPECT, which goes on
  // after a failure, so this line is still reached.
  GWFontManager::sharedFontManager().setDefaultFontName(std::string());
}

}  // namespace code_source_test
