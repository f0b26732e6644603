// GSUB reader: the walks over single, alternate, multiple and ligature lookups on a
// fontTools-built font, coverage tables by hand, and a real CJK font against HarfBuzz.
#include "FontTestSupport.h"
#include "VoFontGSUBTable.h"

#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <map>
#include <set>
#include <sstream>

using namespace fonttest;
using Glyphs = VoFontGSUBTable::GlyphArray;

namespace {

// Glyphs of GsubFeatures.otf (see make_font_fixtures.py).
enum : uint16_t {
  // The values count up from 1 and must follow the glyph order of the fixture font; a name put in
  // the middle shifts those behind it. The tests also use the distances: xSc is 11 and v is 9,
  // which is the delta of -2.
  ka = 1, kaVert, kaVrt2, kaVkna, comma, commaVert, period, periodVrt2, v, w, xSc, ySc,
  kan, kanAlt1, kanAlt2, kanAlt3, cycA, cycB, f, i, f_f_i, f_i, f_iDec
};

// Opens the fixture font and its GSUB reader anew for each test. A missing font file skips the
// test, while a font without a readable GSUB fails it. The reader is declared after the font and
// is therefore destroyed before it.
class GsubFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = fixturePath("GsubFeatures.otf");
    if (!fileExists(path)) GTEST_SKIP() << "fixture fonts not built (python3-fonttools missing)";
    font = ZvCFRef<CTFontRef>(ZvCTFontCreateWithFile(path.c_str(), 0, 12));
    gsub = VoFontGSUBTable::GSUBTableForFont(font.get());
    ASSERT_TRUE(gsub);
  }
  ZvCFRef<CTFontRef> font;
  std::unique_ptr<VoFontGSUBTable> gsub;
};

// The features are tried in the order 'vkna', 'vrt2', 'vert', and the first that substitutes the
// glyph wins. ka has a form in all three and takes the first, comma falls through to 'vert', and
// kan, which has none, comes back unchanged.
TEST_F(GsubFixture, VerticalFormsFollowTheFeatureOrder) {
  EXPECT_EQ(gsub->verticalGlyph(ka), kaVkna);  // 'vkna' (an extension lookup) first
  EXPECT_EQ(gsub->verticalGlyph(period), periodVrt2);
  EXPECT_EQ(gsub->verticalGlyph(comma), commaVert);
  EXPECT_EQ(gsub->verticalGlyph(kan), kan);
  EXPECT_EQ(gsub->_substituteGlyph(ka, VoFontTag("vert")), kaVert);
  // With a single named feature, 0 reports that there is no substitute; verticalGlyph returns the
  // glyph itself instead.
  EXPECT_EQ(gsub->_substituteGlyph(ka, VoFontTag("zzzz")), 0u);
}

TEST_F(GsubFixture, SinglesAndAlternates) {
  EXPECT_EQ(gsub->singlesForGlyph(xSc), Glyphs{v});  // format 1, delta -2
  EXPECT_EQ(gsub->singlesForGlyph(ySc), Glyphs{w});
  EXPECT_EQ(gsub->singlesForGlyph(kan), Glyphs{});
  // kan.alt2 comes from two lookups and stands once; the result ascends
  EXPECT_EQ(gsub->alternatesForGlyph(kan), (Glyphs{kanAlt1, kanAlt2, kanAlt3}));
  EXPECT_EQ(gsub->alternatesAndSinglesForGlyph(kan), (Glyphs{kanAlt1, kanAlt2, kanAlt3}));
  // Here the single substitutes of ka from the three vertical features come together, as glyphs 2,
  // 3 and 4.
  EXPECT_EQ(gsub->alternatesAndSinglesForGlyph(ka), (Glyphs{kaVert, kaVrt2, kaVkna}));
  // Being a component of a ligature does not give f an alternate.
  EXPECT_EQ(gsub->alternatesAndSinglesForGlyph(f), Glyphs{});
}

TEST_F(GsubFixture, SingleWithNegativeDeltaIsFormat1) {
  uint32_t list = gsub->lookupList();
  // A LookupList starts with a 16-bit count, so + 2 skips the count and 2 * 3 goes to the fourth
  // offset. In the lookup, type, flag and subtable count take 6 bytes before the first subtable
  // offset.
  uint32_t lookup = list + gsub->getUInt16AtOffset(list + 2 + 2 * 3);  // the 'salt' lookup
  uint32_t sub = lookup + gsub->getUInt16AtOffset(lookup + 6);
  EXPECT_EQ(gsub->getUInt16AtOffset(sub), 1);
  // The delta is added modulo 65536: 11 + 0xFFFE is 65545, which leaves 9, the glyph v.
  EXPECT_EQ(gsub->getUInt16AtOffset(sub + 4), 0xFFFE);
  EXPECT_EQ(gsub->singleForGlyph(xSc, sub), v);
  // 0 says that the subtable does not cover the glyph.
  EXPECT_EQ(gsub->singleForGlyph(kan, sub), 0u);
}

TEST_F(GsubFixture, ReverseLookupsOfAFeature) {
  EXPECT_EQ(gsub->lookupTableIndexesForFeature(VoFontTag("aalt")), (VoFontGSUBTable::IndexSet{4, 5}));
  EXPECT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(kanAlt2, VoFontTag("aalt")), Glyphs{kan});
  EXPECT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(kanAlt3, VoFontTag("aalt")), Glyphs{kan});  // extension
  EXPECT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(kanAlt2, VoFontTag("zzzz")), Glyphs{});
  // The two glyphs replace each other, so the reverse must go back exactly one step; following the
  // chain further would bring back the glyph asked for.
  EXPECT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(cycA, VoFontTag("jp78")), Glyphs{cycB});
  EXPECT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(cycB, VoFontTag("jp78")), Glyphs{cycA});
  EXPECT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(v, VoFontTag("salt")), Glyphs{xSc});
}

// A ligature subtable keeps the first component in its coverage table and only the others in the
// ligature record, so the reader has to put the first one back in front. A glyph without a
// decomposition gives no value rather than an empty list.
TEST_F(GsubFixture, LigaturesAndMultipleSubstitutions) {
  EXPECT_EQ(gsub->decomposeLigatureForGlyph(f_f_i), (Glyphs{f, f, i}));
  EXPECT_EQ(gsub->decomposeLigatureForGlyph(f_i), (Glyphs{f, i}));
  EXPECT_FALSE(gsub->decomposeLigatureForGlyph(kan).has_value());
  EXPECT_EQ(gsub->multipleForGlyph(f_iDec), (Glyphs{f, i}));
  // f_i is built by a ligature lookup, which the multiple look-up does not search.
  EXPECT_FALSE(gsub->multipleForGlyph(f_i).has_value());
}

TEST_F(GsubFixture, FeatureAtIndex) {
  uint32_t list = gsub->featureList();
  uint16_t count = gsub->getUInt16AtOffset(list);
  std::set<uint16_t> all;
  for (uint16_t k = 0; k < count; ++k) {
    // Goes by position in the FeatureList rather than by tag. The set merges lookups shared
    // between features, and the union must come to nine.
    auto indexes = gsub->lookupTableIndexesForFeatureAtIndex(k);
    all.insert(indexes.begin(), indexes.end());
  }
  EXPECT_EQ(all.size(), 9u);
  // The count itself is the first index past the end.
  EXPECT_TRUE(gsub->lookupTableIndexesForFeatureAtIndex(count).empty());
}

// Checks both directions of a coverage table: glyph to index, with 0xFFFF for a glyph not covered,
// and index to glyph, with 0 for an index past the end. The tables are placed right behind a GSUB
// header with null list offsets and are addressed by their offset from the start of the table.
TEST(VoFontGSUBTable, CoverageTables) {
  Bytes t;
  t.u32(0x00010000).u16(0).u16(0).u16(0);
  uint32_t cov1 = static_cast<uint32_t>(t.size());
  t.u16(1).u16(3).u16s({5, 9, 30});
  uint32_t cov2 = static_cast<uint32_t>(t.size());
  // Each range is first glyph, last glyph and the index of the first: 10 to 12 have indexes 0 to
  // 2, 20 and 21 have 3 and 4. Glyph 12 is thus 0 + (12 - 10) = 2, and index 1 goes back to glyph
  // 11.
  t.u16(2).u16(2).u16s({10, 12, 0}).u16s({20, 21, 3});
  uint32_t cov3 = static_cast<uint32_t>(t.size());
  // Coverage formats are 1 and 2; with an unknown one nothing is covered.
  t.u16(3).u16(0);
  auto font = fontWithTables({{tag("GSUB"), t.v}});
  auto gsub = VoFontGSUBTable::GSUBTableForFont(font.get());
  ASSERT_TRUE(gsub);
  // The last case, 0x10005, would become the covered glyph 5 if it were cut to 16 bits.
  struct Case {
    uint32_t coverage, glyph;
    uint16_t index;
  } search[] = {{cov1, 5, 0}, {cov1, 9, 1}, {cov1, 30, 2}, {cov1, 6, 0xFFFF}, {cov2, 10, 0}, {cov2, 12, 2},
                {cov2, 20, 3}, {cov2, 21, 4}, {cov2, 15, 0xFFFF}, {cov3, 5, 0xFFFF}, {cov1, 0x10005, 0xFFFF}};
  for (const Case &c : search) EXPECT_EQ(gsub->searchGlyph(c.glyph, c.coverage), c.index) << c.coverage << " " << c.glyph;
  struct Back {
    uint32_t coverage;
    uint16_t index, glyph;
  } back[] = {{cov1, 2, 30}, {cov1, 3, 0}, {cov2, 1, 11}, {cov2, 3, 20}, {cov2, 5, 0}, {cov3, 0, 0}};
  for (const Back &b : back)
    EXPECT_EQ(gsub->glyphAtCoverageIndex(b.index, b.coverage), b.glyph) << b.coverage << " " << b.index;
}

// 20000 lookups that are one lookup of 20000 subtables that are one subtable: the walk
// visits the one subtable once instead of 400 million times.
TEST(VoFontGSUBTable, SharedSubtablesAreWalkedOnce) {
  // Large enough to make an unlimited walk hopeless, yet the offsets 2 + 2n = 40002 and 6 + 2n =
  // 40006 still fit their 16-bit fields.
  const uint32_t n = 20000;
  Bytes t;
  // The header takes 10 bytes; the two zeros behind it are an empty ScriptList at 10 and an empty
  // FeatureList at 12, so the LookupList starts at 14.
  t.u32(0x00010000).u16(10).u16(12).u16(14).u16(0).u16(0);
  uint32_t lookup = 2 + 2 * n;  // from the LookupList
  t.u16(n);
  for (uint32_t i = 0; i < n; ++i) t.u16(lookup);
  uint32_t subtable = 6 + 2 * n;  // from the lookup
  t.u16(1).u16(0).u16(n);
  for (uint32_t i = 0; i < n; ++i) t.u16(subtable);
  t.u16(1).u16(6).u16(1).u16(1).u16(1).u16(1);  // single, format 1: glyph 1 -> 2
  auto font = fontWithTables({{tag("GSUB"), t.v}});
  auto gsub = VoFontGSUBTable::GSUBTableForFont(font.get());
  EXPECT_EQ(gsub->alternatesAndSinglesForGlyph(1), Glyphs{2});
  EXPECT_EQ(gsub->alternatesAndSinglesForGlyph(3), Glyphs{});
  // The calls before must not use up the allowance of this one, nor leave the subtable marked as
  // visited.
  EXPECT_EQ(gsub->singlesForGlyph(1), Glyphs{2});  // each call has its own limit
}

// A GSUB of four lookups: 0 single format 1 (+5 on glyphs 1-3), 1 single format 2 (1, 2,
// 3 to 7, 8, 9), 2 alternate (2 to 20, 21), 3 extension wrapping a single format 1 (+2 on
// 1-3); 'vert' holds lookups 0 and 3, 'aalt' 1 and 2.
static std::vector<uint8_t> reverseFixture() {
  Bytes cov1 = Bytes().u16(1).u16(3).u16s({1, 2, 3});
  Bytes cov2 = Bytes().u16(2).u16(1).u16s({1, 3, 0});
  std::vector<Bytes> subtables;
  // Format, coverage offset and delta take 6 bytes, so the coverage table follows at 6.
  subtables.push_back(Bytes().u16(1).u16(6).u16(5).raw(cov1));
  // Three header fields and three substitutes take 12 bytes, hence the coverage offset. They are
  // matched by coverage index: glyph 2 has index 1 and becomes 8.
  subtables.push_back(Bytes().u16(2).u16(12).u16(3).u16s({7, 8, 9}).raw(cov2));
  // The coverage table starts at 8 and is 6 bytes long, which puts the one alternate set at 14.
  subtables.push_back(Bytes().u16(1).u16(8).u16(1).u16(8 + 6).raw(Bytes().u16(1).u16(1).u16(2)).u16(2).u16s({20, 21}));
  // The extension header names the real lookup type, 1, and a 32-bit offset; the wrapped subtable
  // follows directly at 8.
  subtables.push_back(Bytes().u16(1).u16(1).u32(8).raw(Bytes().u16(1).u16(6).u16(2).raw(cov1)));
  const uint16_t types[] = {1, 1, 3, 7};
  Bytes lookups;
  lookups.u16(4);
  // The first lookup begins behind the count and the four offsets, at 10; the offsets are relative
  // to the LookupList.
  uint32_t at = 2 + 2 * 4;
  std::vector<Bytes> bodies;
  for (int i = 0; i < 4; ++i) {
    // Type, flag, a count of one and one offset make 8 bytes, so the subtable follows at 8.
    Bytes l = Bytes().u16(types[i]).u16(0).u16(1).u16(8).raw(subtables[i]);
    lookups.u16(at);
    at += static_cast<uint32_t>(l.size());
    bodies.push_back(l);
  }
  for (auto &b : bodies) lookups.raw(b);
  Bytes features;
  // Two records of 6 bytes behind the count end at 14, where 'vert' starts. Its parameter offset,
  // count and two indexes take 8 bytes, so 'aalt' starts at 22.
  features.u16(2).u32(tag("vert")).u16(14).u32(tag("aalt")).u16(22);
  features.u16(0).u16(2).u16s({0, 3}).u16(0).u16(2).u16s({1, 2});
  Bytes t;
  // The ScriptList is the 2-byte zero at 10 and the FeatureList starts at 12; the LookupList
  // offset depends on the size of the features and must be worked out after they are complete.
  t.u32(0x00010000).u16(10).u16(12).u16(static_cast<uint32_t>(12 + features.size()));
  t.u16(0).raw(features).raw(lookups);
  return t.v;
}

// The reverse of a feature built once answers as the walk of the feature does, glyph by
// glyph.
TEST(VoFontGSUBTable, ReverseMapAnswersAsTheFeatureWalk) {
  auto font = fontWithTables({{tag("GSUB"), reverseFixture()}});
  auto gsub = VoFontGSUBTable::GSUBTableForFont(font.get());
  ASSERT_TRUE(gsub);
  // The reverse of 'aalt': glyph 2 is the source of 8 through the single lookup and of 20 and 21
  // through the alternate one.
  const std::map<uint32_t, Glyphs> expected = {{7, {1}}, {8, {2}}, {9, {3}}, {20, {2}}, {21, {2}}};
  VoFontGSUBTable::ReverseMap aalt = gsub->reverseMapForFeature(tag("aalt"));
  VoFontGSUBTable::ReverseMap vert = gsub->reverseMapForFeature(tag("vert"));
  for (uint32_t g = 0; g < 40; ++g) {
    auto it = expected.find(g);
    Glyphs want = it == expected.end() ? Glyphs{} : it->second;
    EXPECT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(g, aalt), want) << g;
    EXPECT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(g, tag("aalt")), want) << g;
    // The reverse of 'vert': + 5 takes glyphs 1 to 3 to 6 to 8, and + 2 in the extension takes
    // them to 3 to 5. The target ranges do not overlap, so no glyph has two sources.
    Glyphs fromDelta = g >= 6 && g <= 8   ? Glyphs{static_cast<uint16_t>(g - 5)}
                       : g >= 3 && g <= 5 ? Glyphs{static_cast<uint16_t>(g - 2)}
                                          : Glyphs{};
    EXPECT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(g, vert), fromDelta) << g;
  }
}

TEST(VoFontGSUBTable, MissingTableGivesNoReader) {
  auto font = fontWithTables({{tag("head"), std::vector<uint8_t>(54)}});
  EXPECT_EQ(VoFontGSUBTable::GSUBTableForFont(font.get()), nullptr);
  EXPECT_EQ(VoFontGSUBTable::GSUBTableForFont(nullptr), nullptr);
}

// ---- a real font against HarfBuzz

// HarfBuzz's view of one face. Its glyph-alternates call answers alternate lookups only,
// so the substitute of a single lookup comes from the lookup's closure of the glyph: the
// glyphs the lookup reaches from it, less those reached through another of them.
struct HarfBuzzFace {
  // The order of these three members matters: the face is made from the blob and the font from the
  // face, and members are initialised in the order they are declared.
  hb_blob_t *blob;
  hb_face_t *face;
  hb_font_t *font;
  std::vector<int> types;  // lookup types as fontTools reads them (extensions resolved)

  HarfBuzzFace(const std::string &path, CFIndex index)
      : blob(hb_blob_create_from_file_or_fail(path.c_str())),
        face(hb_face_create(blob, static_cast<unsigned>(index))),
        font(hb_font_create(face)) {
    bool ok = false;
    std::istringstream in(fontToolsDump("gsubtypes", path, index, ok));
    // The index read into i is not stored; types is addressed by lookup index, which relies on the
    // dump listing the lookups in order from 0. If nothing is read, types stays empty and the
    // SetUp of RealGsub fails.
    int i, type;
    while (in >> i >> type) types.push_back(type);
  }
  ~HarfBuzzFace() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  std::vector<unsigned> lookupsOf(uint32_t featureTag) const {
    // HB_TAG_NONE ends the list. The null script and language lists in the call below mean that no
    // script or language is left out.
    hb_tag_t features[] = {featureTag, HB_TAG_NONE};
    hb_set_t *set = hb_set_create();
    hb_ot_layout_collect_lookups(face, HB_OT_TAG_GSUB, nullptr, nullptr, features, set);
    std::vector<unsigned> out;
    for (hb_codepoint_t i = HB_SET_VALUE_INVALID; hb_set_next(set, &i);) out.push_back(i);
    hb_set_destroy(set);
    return out;
  }
  // The glyph has to be put into the set as the starting point, so it is left out of the result. A
  // lookup that maps the glyph to itself therefore gives an empty closure.
  std::set<hb_codepoint_t> closure(unsigned lookup, hb_codepoint_t glyph) const {
    hb_set_t *set = hb_set_create();
    hb_set_add(set, glyph);
    hb_ot_layout_lookup_substitute_closure(face, lookup, set);
    std::set<hb_codepoint_t> out;
    for (hb_codepoint_t g = HB_SET_VALUE_INVALID; hb_set_next(set, &g);)
      if (g != glyph) out.insert(g);
    hb_set_destroy(set);
    return out;
  }
  // The glyph's substitutes under one single or alternate lookup.
  std::vector<hb_codepoint_t> substitutes(unsigned lookup, hb_codepoint_t glyph) const {
    std::vector<hb_codepoint_t> out;
    // A lookup without a known type counts as 0 and gives no substitutes.
    int type = lookup < types.size() ? types[lookup] : 0;
    if (type == 3) {
      out.resize(256);
      // On the way in count is the room in out, on the way back the number of glyphs written; the
      // vector is then cut to that.
      unsigned count = static_cast<unsigned>(out.size());
      hb_ot_layout_lookup_get_glyph_alternates(face, lookup, glyph, 0, &count, out.data());
      out.resize(count);
    } else if (type == 1 && hb_ot_layout_lookup_would_substitute(face, lookup, &glyph, 1, true)) {
      // If the lookup maps A to B and B to C, and the closure of A holds both, the closure of B
      // holds C; taking that away leaves B, the direct substitute.
      std::set<hb_codepoint_t> reached = closure(lookup, glyph), further;
      for (hb_codepoint_t g : reached)
        for (hb_codepoint_t h : closure(lookup, g)) further.insert(h);
      for (hb_codepoint_t g : reached)
        if (!further.count(g)) out.push_back(g);
      if (reached.empty()) out.push_back(glyph);  // the lookup maps the glyph to itself
    }
    return out;
  }
};

// Opens the same installed face with the reader and with HarfBuzz and compares their answers.
// Without the font the tests are skipped, but a missing dump of the lookup types is a failure,
// since the comparison would then find no substitutes to check.
class RealGsub : public ::testing::Test {
 protected:
  void SetUp() override {
    font = installedFont("NotoSansCJKjp-Regular");
    if (!font) GTEST_SKIP() << "fonts-noto-cjk is not installed";
    CFIndex index = 0;
    // The file may be a collection, so the face index goes to HarfBuzz together with the path;
    // with another face the glyph IDs would not match.
    std::string path = filePath(font.get(), &index);
    hb = std::make_unique<HarfBuzzFace>(path, index);
    ASSERT_FALSE(hb->types.empty()) << "no fontTools dump of the lookup types";
    gsub = VoFontGSUBTable::GSUBTableForFont(font.get());
    ASSERT_TRUE(gsub);
    glyphCount = static_cast<uint32_t>(CTFontGetGlyphCount(font.get()));
  }
  ZvCFRef<CTFontRef> font;
  std::unique_ptr<HarfBuzzFace> hb;
  std::unique_ptr<VoFontGSUBTable> gsub;
  uint32_t glyphCount = 0;
};

// Every character whose glyph a vertical lookup covers, and every 10th of the others.
TEST_F(RealGsub, VerticalGlyphAgreesWithHarfBuzz) {
  std::vector<std::vector<unsigned>> features;
  // Must be the order in which verticalGlyph tries the features.
  for (uint32_t t : {VoFontTag("vkna"), VoFontTag("vrt2"), VoFontTag("vert")}) features.push_back(hb->lookupsOf(t));
  hb_set_t *unicodes = hb_set_create();
  hb_face_collect_unicodes(hb->face, unicodes);
  size_t changed = 0, checked = 0, n = 0;
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &c);) {
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(hb->font, c, &glyph)) continue;
    hb_codepoint_t expected = glyph;
    bool covered = false;
    for (const auto &lookups : features) {
      for (unsigned l : lookups) {
        if (hb->types[l] != 1) continue;  // the vertical forms come from single lookups
        if (!hb_ot_layout_lookup_would_substitute(hb->face, l, &glyph, 1, true)) continue;
        covered = true;
        auto a = hb->substitutes(l, glyph);
        if (!a.empty()) {
          // The first lookup of a feature that gives a substitute decides, and later ones are not
          // asked.
          expected = a[0];
          break;
        }
      }
      // The next feature gets its turn only while the glyph is still unchanged.
      if (expected != glyph) break;
    }
    // n is counted up only for glyphs that are not covered, so the sample is a tenth of those and
    // no covered glyph is dropped.
    if (!covered && n++ % 10 != 0) continue;
    ++checked;
    if (expected != glyph) ++changed;
    ASSERT_EQ(gsub->verticalGlyph(glyph), expected) << std::hex << "U+" << c << std::dec << " glyph " << glyph;
  }
  hb_set_destroy(unicodes);
  // These lower bounds keep the test from passing on a font or dump that leaves almost nothing to
  // compare.
  EXPECT_GT(checked, 4000u);
  EXPECT_GT(changed, 100u);
}

TEST_F(RealGsub, AlternatesAgreeWithHarfBuzz) {
  unsigned lookups = hb_ot_layout_table_get_lookup_count(hb->face, HB_OT_TAG_GSUB);
  size_t withAlternates = 0;
  // A step of 11 samples the glyphs, since the inner loop asks HarfBuzz about the glyph in every
  // lookup of the font.
  for (uint32_t glyph = 1; glyph < glyphCount; glyph += 11) {
    // The set sorts and removes duplicates, which is the form the reader returns: ascending, with
    // no glyph twice.
    std::set<uint16_t> expected;
    for (unsigned l = 0; l < lookups; ++l)
      for (hb_codepoint_t a : hb->substitutes(l, glyph)) expected.insert(static_cast<uint16_t>(a));
    Glyphs got = gsub->alternatesAndSinglesForGlyph(glyph);
    ASSERT_EQ(got, Glyphs(expected.begin(), expected.end())) << "glyph " << glyph;
    if (!got.empty()) ++withAlternates;
  }
  EXPECT_GT(withAlternates, 200u);
}

TEST_F(RealGsub, ReverseAaltAgreesWithHarfBuzz) {
  std::map<uint16_t, std::set<uint16_t>> inverse;
  // The inverse needs the full pass over the glyphs; a sampled one would miss sources and make
  // correct answers look wrong.
  for (unsigned l : hb->lookupsOf(VoFontTag("aalt")))
    for (uint32_t glyph = 1; glyph < glyphCount; ++glyph)
      for (hb_codepoint_t a : hb->substitutes(l, glyph)) inverse[static_cast<uint16_t>(a)].insert(static_cast<uint16_t>(glyph));
  ASSERT_GT(inverse.size(), 1000u);
  size_t n = 0;
  for (const auto &[target, sources] : inverse) {
    // Only the reader's calls are sampled, one target in 97.
    if (n++ % 97 != 0) continue;
    ASSERT_EQ(gsub->reverseAlternatesAndSinglesForGlyph(target, VoFontTag("aalt")), Glyphs(sources.begin(), sources.end()))
        << "glyph " << target;
  }
  // Two low glyphs cover the opposite case: a glyph that no 'aalt' lookup produces must have no
  // sources.
  for (uint16_t plain : {uint16_t(1), uint16_t(2)}) {
    if (!inverse.count(plain)) {
      EXPECT_TRUE(gsub->reverseAlternatesAndSinglesForGlyph(plain, VoFontTag("aalt")).empty());
    }
  }
}

}  // namespace
