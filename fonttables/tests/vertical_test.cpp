// Zapf, vhea/vmtx and VORG readers: hand-made tables for the edge cases, and real fonts
// against what fontTools reads from them.
#include "FontTestSupport.h"
#include "VoFontZapfTable.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace fonttest;

namespace {

// Five glyphs: 0 without a group; 1 a plain group; 2 a group of groups whose first
// subgroup has aligned entries; 3 a group of groups without a subgroup; 4 characters cut
// by the end of the table.
std::vector<uint8_t> zapfTable() {
  Bytes t;
  t.u32(0x00020000).u32(0);  // extraInfo patched below
  // Remembers where the five glyph offsets stand; they are filled in at the end, when the
  // positions are known.
  size_t offsets = t.size();
  t.zeros(4 * 5);
  std::vector<uint32_t> info(5);
  std::vector<size_t> groupField(5);
  // Appends the record of one glyph: the group offset, a zero field, the number of UTF-16 units
  // and the units. The group offset starts as 0xFFFFFFFF, which means no group; glyphs 1 to 3 get
  // theirs later through groupField, and glyph 0 keeps it.
  auto glyphInfo = [&](int g, std::vector<uint16_t> units) {
    info[g] = static_cast<uint32_t>(t.size());
    groupField[g] = t.size();
    t.u32(0xFFFFFFFF).u32(0).u16(static_cast<uint32_t>(units.size()));
    for (uint16_t c : units) t.u16(c);
  };
  glyphInfo(0, {});
  glyphInfo(1, {0x845B});
  glyphInfo(2, {0xD842, 0xDF9F});
  glyphInfo(3, {});
  t.pad4();
  uint32_t extra = static_cast<uint32_t>(t.size());
  t.put32(4, extra);
  // Group offsets count from the start of the extra info, not of the table, so extra is subtracted
  // here and added again when patching.
  uint32_t plain = static_cast<uint32_t>(t.size()) - extra;
  // Two entries, each a zero field, a count and the glyphs: 2 and 3, then 4. Glyph 1 therefore has
  // the alternates 2, 3 and 4.
  t.u16(2).u16(0).u16(2).u16s({2, 3}).u16(0).u16(1).u16(4);
  t.pad4();
  uint32_t groups = static_cast<uint32_t>(t.size()) - extra;
  t.u16(0x4000 | 1).u16(0).u32(0);  // subgroup offset patched below
  uint32_t none = static_cast<uint32_t>(t.size()) - extra;
  // A subgroup offset of 0xFFFFFFFF stands for a missing subgroup, so glyph 3 ends up without
  // alternates.
  t.u16(0x4000 | 1).u16(0).u32(0xFFFFFFFF);
  t.pad4();
  uint32_t sub = static_cast<uint32_t>(t.size()) - extra;
  t.put32(extra + groups + 4, sub);
  // extended entries: the first asks for alignment (6 + 2 bytes from sub + 2: 2 bytes pad)
  t.u16(0x8000 | 2).u16(0x4000).u16(0).u16(1).u16(1).u16(0xEEEE).u16(0).u16(0).u16(2).u16s({3, 4});
  t.put32(groupField[1], plain);
  t.put32(groupField[2], groups);
  t.put32(groupField[3], none);
  // This record has to stay the last thing in the table: bytes added behind it would supply the
  // two units that are meant to be missing.
  info[4] = static_cast<uint32_t>(t.size());
  t.u32(0xFFFFFFFF).u32(0).u16(3).u16(0x41);  // three units announced, one present
  for (int g = 0; g < 5; ++g) t.put32(offsets + 4 * g, info[g]);
  return t.v;
}

TEST(VoFontZapfTable, RelatedGlyphsAndCharacters) {
  auto font = fontWithTables({{tag("Zapf"), zapfTable()}}, 5);
  auto zapf = VoFontZapfTable::ZapfTableForFont(font.get());
  ASSERT_TRUE(zapf);
  EXPECT_EQ(zapf->version(), 0x00020000u);
  EXPECT_TRUE(zapf->alternatesForGlyph(0).empty());
  EXPECT_EQ(zapf->alternatesForGlyph(1), (std::vector<uint16_t>{2, 3, 4}));
  // The list joins both entries of the subgroup. A reader that did not skip the padding would take
  // its 0xEEEE as part of the second entry.
  EXPECT_EQ(zapf->alternatesForGlyph(2), (std::vector<uint16_t>{1, 3, 4}));
  EXPECT_TRUE(zapf->alternatesForGlyph(3).empty());
  EXPECT_TRUE(zapf->alternatesForGlyph(5).empty());  // not below the glyph count
  EXPECT_EQ(zapf->charactersForGID(1), u"\u845B");
  // The units 0xD842 and 0xDF9F are a surrogate pair: 0x10000 + (0x42 << 10) + 0x39F = 0x20B9F.
  EXPECT_EQ(zapf->charactersForGID(2), u"\U00020B9F");
  EXPECT_EQ(zapf->charactersForGID(0), u"");
  EXPECT_EQ(zapf->charactersForGID(4), u"");  // runs past the end
  EXPECT_EQ(zapf->charactersForGID(99), u"");

  auto without = fontWithTables({{tag("head"), std::vector<uint8_t>(54)}}, 5);
  EXPECT_EQ(VoFontZapfTable::ZapfTableForFont(without.get()), nullptr);
}

TEST(VoFontVheaTable, LongAndShortMetrics) {
  Bytes vhea;
  vhea.u32(0x00011000).s16(500).s16(-500).s16(0).s16(1002).s16(10).s16(-3).s16(990).s16(1).s16(0).s16(0);
  // The last field is the number of long metrics, 3, which the test overwrites further down.
  vhea.zeros(8).s16(0).u16(3);
  Bytes vmtx;
  // Glyphs 0 to 2 have pairs of advance and bearing; the three single values behind them are the
  // bearings of glyphs 3 to 5.
  vmtx.u16(1000).s16(10).u16(1001).s16(11).u16(1002).s16(12).s16(13).s16(14).s16(15);
  auto font = fontWithTables({{tag("vhea"), vhea.v}, {tag("vmtx"), vmtx.v}}, 6);
  auto table = VoFontVheaTable::initWithFont(font.get());
  ASSERT_TRUE(table);
  EXPECT_EQ(table->ascent(), 500);
  EXPECT_EQ(table->descent(), -500);
  EXPECT_EQ(table->advanceHeightMax(), 1002);
  EXPECT_EQ(table->minBottomSideBearing(), -3);
  EXPECT_EQ(table->yMaxExtent(), 990);
  EXPECT_EQ(table->numberOfVerticalMetrics(), 3);
  struct Case {
    uint32_t glyph;
    uint16_t advance;
    int16_t tsb;
  } cases[] = {{0, 1000, 10}, {2, 1002, 12}, {3, 1002, 13}, {5, 1002, 15}, {6, 1002, 0}};
  for (const Case &c : cases) {
    VoVMetrics m = table->vMetricsForGlyph(c.glyph);
    EXPECT_EQ(m.advanceHeight, c.advance) << c.glyph;
    EXPECT_EQ(m.topSideBearing, c.tsb) << c.glyph;
  }

  vhea.put16(vhea.size() - 2, 0);  // no long metrics: every advance is 0
  auto none = fontWithTables({{tag("vhea"), vhea.v}, {tag("vmtx"), vmtx.v}}, 6);
  EXPECT_EQ(VoFontVheaTable::initWithFont(none.get())->vMetricsForGlyph(1).advanceHeight, 0);
  // Without vmtx there is still a reader, and the bearing is 0; without vhea there is none.
  auto noVmtx = fontWithTables({{tag("vhea"), vhea.v}}, 6);
  EXPECT_EQ(VoFontVheaTable::initWithFont(noVmtx.get())->vMetricsForGlyph(1).topSideBearing, 0);
  auto noVhea = fontWithTables({{tag("vmtx"), vmtx.v}}, 6);
  EXPECT_EQ(VoFontVheaTable::initWithFont(noVhea.get()), nullptr);
}

TEST(VoFontVORGTable, RecordsAndDefault) {
  Bytes vorg;
  // Version 1.0 with the default 880 and two records, 900 for glyph 3 and -20 for glyph 7. A glyph
  // between them, such as 5, must get the default and not a neighbour's value.
  vorg.u16(1).u16(0).s16(880).u16(2).u16(3).s16(900).u16(7).s16(-20);
  auto font = fontWithTables({{tag("VORG"), vorg.v}});
  auto table = VoFontVORGTable::initWithFont(font.get());
  ASSERT_TRUE(table);
  EXPECT_EQ(table->vertOriginYForGlyph(3), 900);
  EXPECT_EQ(table->vertOriginYForGlyph(7), -20);
  EXPECT_EQ(table->vertOriginYForGlyph(5), 880);
  // Offset 6 holds the record count, behind the version and the default.
  vorg.put16(6, 50);  // more records announced than present
  auto cut = fontWithTables({{tag("VORG"), vorg.v}});
  EXPECT_EQ(VoFontVORGTable::initWithFont(cut.get())->vertOriginYForGlyph(0), 880);
}

// ---- real fonts against fontTools

class RealVertical : public ::testing::TestWithParam<const char *> {};

// Compares an installed font with fontTools in three steps: the vhea header, the metrics of the
// glyphs and, if the font has a VORG table, the vertical origins. The dumps are plain numbers read
// in a fixed order, so the order of the fields here must match that of the dump.
TEST_P(RealVertical, MetricsAgreeWithFontTools) {
  auto font = installedFont(GetParam());
  if (!font) GTEST_SKIP() << GetParam() << " is not installed";
  CFIndex face = 0;
  std::string path = filePath(font.get(), &face);
  auto vhea = VoFontVheaTable::initWithFont(font.get());
  ASSERT_TRUE(vhea);

  bool ok = false;
  std::istringstream header(fontToolsDump("vhea", path, face, ok));
  ASSERT_TRUE(ok);
  long version, fields[8];
  header >> version;
  for (long &f : fields) header >> f;
  EXPECT_EQ(static_cast<long>(vhea->vheaHeader().version), version);
  EXPECT_EQ(vhea->ascent(), fields[0]);
  EXPECT_EQ(vhea->descent(), fields[1]);
  EXPECT_EQ(vhea->lineGap(), fields[2]);
  EXPECT_EQ(vhea->advanceHeightMax(), fields[3]);
  EXPECT_EQ(vhea->minTopSideBearing(), fields[4]);
  EXPECT_EQ(vhea->minBottomSideBearing(), fields[5]);
  EXPECT_EQ(vhea->yMaxExtent(), fields[6]);
  EXPECT_EQ(vhea->numberOfVerticalMetrics(), fields[7]);

  std::istringstream metrics(fontToolsDump("vmtx", path, face, ok));
  ASSERT_TRUE(ok);
  long glyph, advance, tsb, count = 0;
  while (metrics >> glyph >> advance >> tsb) {
    VoVMetrics m = vhea->vMetricsForGlyph(static_cast<uint32_t>(glyph));
    ASSERT_EQ(m.advanceHeight, advance) << "glyph " << glyph;
    ASSERT_EQ(m.topSideBearing, tsb) << "glyph " << glyph;
    ++count;
  }
  // A dump that breaks off early would end the loop without an error; the count shows that no
  // glyph was left out.
  EXPECT_EQ(count, CTFontGetGlyphCount(font.get()));

  auto vorg = VoFontVORGTable::initWithFont(font.get());
  // A font without VORG is finished here and passes.
  if (!vorg) return;
  std::istringstream origins(fontToolsDump("vorg", path, face, ok));
  ASSERT_TRUE(ok);
  std::string word;
  long fallback;
  // The first line of the dump is a word followed by the default origin; the records come after
  // it.
  origins >> word >> fallback;
  EXPECT_EQ(vorg->vorgHeader().defaultVerOrigin, fallback);
  // Glyphs without a record keep the default. The vector has one place per glyph, and at() throws
  // if the dump names a glyph beyond them.
  std::vector<long> expected(static_cast<size_t>(count), fallback);
  long y;
  while (origins >> glyph >> y) expected.at(static_cast<size_t>(glyph)) = y;
  for (size_t g = 0; g < expected.size(); ++g)
    ASSERT_EQ(vorg->vertOriginYForGlyph(static_cast<uint32_t>(g)), expected[g]) << "glyph " << g;
}

INSTANTIATE_TEST_SUITE_P(Fonts, RealVertical,
                         ::testing::Values("NotoSansCJKjp-Regular", "IPAmjMincho", "IPAexMincho"),
                         [](const auto &info) {
                           std::string n = info.param;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so NotoSansCJKjp-Regular becomes NotoSansCJKjpRegular.
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

}  // namespace
