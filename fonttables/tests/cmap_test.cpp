// cmap reader: the subtable formats both ways, the choice of subtables, variation
// sequences, and agreement with HarfBuzz on real fonts.
#include "FontTestSupport.h"
#include "VoFontCMapTable.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <map>
#include <set>

using namespace fonttest;

namespace {

// One encoding record with the bytes of its subtable. The order in the vector is the order in the
// table, so it also fixes the index that subTableAtIndex takes.
struct Sub {
  uint16_t platform, encoding;
  Bytes data;
};

std::vector<uint8_t> cmapTable(const std::vector<Sub> &subs) {
  Bytes b;
  b.u16(0).u16(static_cast<uint32_t>(subs.size()));
  // Offsets count from the start of the cmap table: 4 header bytes and 8 for each record. With two
  // subtables the first body lies at 20, and the second follows it without padding.
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(subs.size());
  for (const Sub &s : subs) {
    b.u16(s.platform).u16(s.encoding).u32(offset);
    offset += static_cast<uint32_t>(s.data.size());
  }
  for (const Sub &s : subs) b.raw(s.data);
  return b.v;
}

ZvCFRef<CTFontRef> cmapFont(const std::vector<Sub> &subs) { return fontWithTables({{tag("cmap"), cmapTable(subs)}}); }

struct Segment {
  // The delta is added modulo 65536, so a lower glyph number than the code is written as a wrapped
  // difference: 10 - 0x41 is stored as 65481, and 0x41 plus that gives 10 again.
  uint16_t start, end, delta;
  std::vector<uint16_t> glyphs;  // empty: idRangeOffset 0
};

// Format 4; the final 0xFFFF segment is the caller's. `damage` alters searchRange.
Bytes format4(const std::vector<Segment> &segs, int damage = 0) {
  uint32_t n = static_cast<uint32_t>(segs.size());
  // Ends as the base-2 logarithm of n rounded down, which is the entrySelector. For n = 3 it is 1,
  // so searchRange is 4 and the rangeShift 2 * 3 - 4 = 2; for n = 4 it is 2, with 8 and 0.
  uint32_t e = 0;
  while ((2u << e) <= n) ++e;
  uint32_t searchRange = 2u << e;
  Bytes b;
  // The second field, the length, is 0 until the body is complete. The last field is computed from
  // the unaltered searchRange, so damage leaves exactly one field inconsistent.
  b.u16(4).u16(0).u16(0).u16(2 * n).u16(searchRange + damage).u16(e).u16(2 * n - searchRange);
  for (const Segment &s : segs) b.u16(s.end);
  b.u16(0);
  for (const Segment &s : segs) b.u16(s.start);
  for (const Segment &s : segs) b.u16(s.delta);
  size_t glyphArray = 2 * n;  // bytes from the first idRangeOffset to the glyph array
  for (uint32_t i = 0; i < n; ++i) {
    const Segment &s = segs[i];
    // An idRangeOffset counts from its own position, so entry i subtracts the 2 * i bytes before
    // it. With four segments where segment 1 has three glyphs, entry 1 holds 8 - 2 = 6 and a list
    // in segment 2 gets 14 - 4 = 10.
    b.u16(s.glyphs.empty() ? 0 : static_cast<uint32_t>(glyphArray - 2 * i));
    glyphArray += 2 * s.glyphs.size();
  }
  for (const Segment &s : segs)
    for (uint16_t g : s.glyphs) b.u16(g);
  // The length sits at byte 2 and covers the glyph arrays, so it is filled in last.
  b.put16(2, static_cast<uint32_t>(b.size()));
  return b;
}

struct Group {
  uint32_t start, end, glyph;
};

// Groups are written in the order given; callers pass them sorted by start code, as a binary
// search over them needs.
Bytes format12(const std::vector<Group> &groups) {
  Bytes b;
  // The length is known beforehand: 16 header bytes and 12 for each group, so two groups make 40.
  b.u16(12).u16(0).u32(16 + 12 * static_cast<uint32_t>(groups.size())).u32(0).u32(static_cast<uint32_t>(groups.size()));
  for (const Group &g : groups) b.u32(g.start).u32(g.end).u32(g.glyph);
  return b;
}

struct Selector {
  uint32_t selector;
  // The count is of characters after the start: {0x845B, 0} covers one character and {0x845B, 1}
  // would cover two.
  std::vector<std::pair<uint32_t, uint8_t>> defaults;     // start, additional count
  std::vector<std::pair<uint32_t, uint16_t>> nonDefaults;  // character, glyph
};

Bytes format14(const std::vector<Selector> &records) {
  Bytes head, tables;
  // Subtable offsets count from the start of format 14, past the 10-byte header and 11 bytes for
  // each record. For three records the tables start at 43; a default table with one range takes 8
  // bytes, so the next one starts at 51.
  uint32_t at = 10 + 11 * static_cast<uint32_t>(records.size());
  head.u16(14).u32(0).u32(static_cast<uint32_t>(records.size()));
  for (const Selector &r : records) {
    head.u24(r.selector);
    // An offset of 0 says that the selector has no such table, which differs from pointing at a
    // table with a count of 0.
    if (r.defaults.empty()) {
      head.u32(0);
    } else {
      head.u32(at + static_cast<uint32_t>(tables.size()));
      tables.u32(static_cast<uint32_t>(r.defaults.size()));
      for (auto [start, more] : r.defaults) tables.u24(start).u8(more);
    }
    if (r.nonDefaults.empty()) {
      head.u32(0);
    } else {
      head.u32(at + static_cast<uint32_t>(tables.size()));
      tables.u32(static_cast<uint32_t>(r.nonDefaults.size()));
      for (auto [c, g] : r.nonDefaults) tables.u24(c).u16(g);
    }
  }
  // The tables were gathered apart from the records, so joining them here makes the offsets true;
  // nothing may be inserted between the two parts.
  head.raw(tables);
  head.put32(2, static_cast<uint32_t>(head.size()));
  return head;
}

// Joins code points into one UTF-16 string, so a base character and its selector can be given as
// one sequence. A code point above U+FFFF takes two units.
std::u16string u(std::initializer_list<uint32_t> cs) {
  std::u16string s;
  for (uint32_t c : cs) s += utf16(c);
  return s;
}

// Passes the whole text as one lookup, selector included. The length is in UTF-16 units, so U+8FBB
// with U+E0100 is passed as 3.
uint32_t glyphFor(VoFontCMapTable &cmap, const std::u16string &text) {
  return cmap.glyphForUnicode(reinterpret_cast<const UniChar *>(text.data()), static_cast<CFIndex>(text.size()));
}

// The closing segment of format 4. 0xFFFF plus the delta of 1 wraps to 0, so the code U+FFFF gives
// glyph 0.
const Segment kEnd{0xFFFF, 0xFFFF, 1, {}};

TEST(VoFontCMapTable, TextEncodingOfRecords) {
  struct Case {
    uint16_t platform, encoding;
    uint32_t base;
  } cases[] = {{0, 0, 0x100}, {0, 1, 0x101}, {0, 2, 0x101}, {0, 3, 0x100}, {0, 5, 0x100}, {1, 0, 0},
               {1, 1, 1},     {3, 0, 0x21},  {3, 1, 0x100}, {3, 2, 0x420}, {3, 3, 0x421}, {3, 4, 0x423},
               {3, 5, 0x422}, {3, 6, 0x510}, {3, 7, 0xFFFF}, {3, 9, 0xFFFF}, {3, 10, 0x100}, {3, 11, 0xFFFF},
               {2, 1, 0xFFFF}, {4, 0, 0xFFFF}};
  // The expected value is built with variant 0 and format 0, so a result with the right base but
  // another variant or format fails too.
  for (const Case &c : cases)
    EXPECT_EQ(VoFontCMapTable::textEncodingForPlatform(c.platform, c.encoding), CreateTextEncoding(c.base, 0, 0))
        << c.platform << "," << c.encoding;
}

TEST(VoFontCMapTable, Format4BothWays) {
  // Covers both ways a segment yields glyphs: by delta for 0x41 to 0x43, and through the glyph
  // array for the next two. The lists contain zeros, to check that a code inside a segment can
  // still be unmapped.
  auto font = cmapFont({{3, 1, format4({{0x41, 0x43, static_cast<uint16_t>(10 - 0x41), {}},
                                        {0x3042, 0x3044, 0, {50, 0, 50}},
                                        {0x4E00, 0x4E00, 0, {0}},
                                        kEnd})}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  struct Case {
    uint32_t c, glyph;
  } cases[] = {{0x41, 10}, {0x43, 12}, {0x44, 0}, {0x3042, 50}, {0x3043, 0}, {0x3044, 50}, {0x4E00, 0}, {0xFFFF, 0}, {0x20, 0}};
  for (const Case &c : cases) EXPECT_EQ(glyphFor(*cmap, u({c.c})), c.glyph) << std::hex << c.c;
  EXPECT_EQ(cmap->stringForGlyph(11), u({0x42}));
  // The second argument picks among the characters of one glyph, in code order. U+3043 lies
  // between the two but has glyph 0, so it takes up no index, and index 2 is past the end.
  EXPECT_EQ(cmap->stringForGlyph(50, 0), u({0x3042}));
  EXPECT_EQ(cmap->stringForGlyph(50, 1), u({0x3044}));
  EXPECT_EQ(cmap->stringForGlyph(50, 2), u"");
  auto sub = cmap->subTableAtIndex(0);
  EXPECT_EQ(sub->countForGlyph(50), 2);
  EXPECT_EQ(sub->countForGlyph(0), 0);  // glyph 0 is no mapping
  EXPECT_EQ(cmap->subTableAtIndex(1), nullptr);
}

TEST(VoFontCMapTable, Format4HeaderMustMatchItsSegments) {
  // Two segments need a searchRange of 4; the damage makes it 6. The delta is 1, so 0x41 would map
  // to glyph 0x42, which is the glyph the reverse lookup asks for.
  auto font = cmapFont({{3, 1, format4({{0x41, 0x41, 1, {}}, kEnd}, 2)}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  EXPECT_EQ(glyphFor(*cmap, u({0x41})), 0u);        // "invalid parameter"
  EXPECT_EQ(cmap->stringForGlyph(0x42), u({0x41}));  // the reverse walk does not check
}

TEST(VoFontCMapTable, ChoiceOfMainSubtable) {
  // Each subtable gives U+0041 a different glyph, so the glyph that comes back tells which
  // subtable was chosen.
  Bytes f4a = format4({{0x41, 0x41, static_cast<uint16_t>(5 - 0x41), {}}, kEnd});
  Bytes f4b = format4({{0x41, 0x41, static_cast<uint16_t>(6 - 0x41), {}}, kEnd});
  Bytes f12a = format12({{0x41, 0x41, 7}});
  Bytes f12b = format12({{0x41, 0x41, 9}});
  struct Case {
    const char *name;
    std::vector<Sub> subs;
    uint32_t glyph;
  } cases[] = {
      {"format 12 over format 4", {{3, 1, f4a}, {3, 10, f12a}}, 7},
      {"the later format 12", {{0, 4, f12a}, {3, 10, f12b}}, 9},
      {"the first format 4", {{0, 3, f4a}, {3, 1, f4b}}, 5},
      {"a later format 4 replaces nothing", {{3, 10, f12a}, {3, 1, f4a}}, 7},
      {"Unicode 1.1 is never main", {{0, 1, f12a}, {3, 1, f4a}}, 5},
      {"no main subtable", {{0, 1, f12a}, {1, 0, f4a}}, 0},
  };
  for (const Case &c : cases) {
    auto font = cmapFont(c.subs);
    auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
    EXPECT_EQ(glyphFor(*cmap, u({0x41})), c.glyph) << c.name;
    // The reverse lookup must use the same subtable as the forward one. Where there is no main
    // subtable the expected glyph is 0, which has no string.
    EXPECT_EQ(cmap->stringForGlyph(static_cast<uint16_t>(c.glyph)), c.glyph ? u({0x41}) : u"") << c.name;
  }
}

TEST(VoFontCMapTable, FontWithoutCmapAnswersNothing) {
  auto font = fontWithTables({{tag("head"), std::vector<uint8_t>(54)}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  // A missing cmap still gives an object that answers with empty results; a null font gives a null
  // pointer, as the last line checks.
  ASSERT_TRUE(cmap);
  EXPECT_EQ(cmap->numTables(), 0);
  EXPECT_EQ(glyphFor(*cmap, u({0x41})), 0u);
  EXPECT_EQ(cmap->stringForGlyph(1), u"");
  EXPECT_EQ(cmap->glyphForUTF32Character(0x845B, 0xFE00), 0);
  // No value here differs from an empty list, which a font with variation sequences returns for a
  // character that has none.
  EXPECT_FALSE(cmap->variationsForUTF32Character(0x845B).has_value());
  EXPECT_EQ(VoFontCMapTable::CMapTableForFont(nullptr), nullptr);
}

// Main format 12 (or 4) with a format-14 subtable:
//   U+845B -> 10, default under FE00, U+845B E0100 -> 11
//   U+8FBB -> 20, U+8FBB FE00 -> 21, U+8FBB E0100 -> 22, default under E0101
//   U+5F50 -> 30, U+5F50 E0100 -> 30, U+5F51 E0101 -> 30
//   U+20B9F -> 40
Bytes kVariations = format14({
    {0xFE00, {{0x845B, 0}}, {{0x8FBB, 21}}},
    {0xE0100, {}, {{0x5F50, 30}, {0x845B, 11}, {0x8FBB, 22}}},
    {0xE0101, {{0x8FBB, 0}}, {{0x5F51, 30}}},
});
// U+5F51 is left out on purpose of the fixture: it gets a glyph under U+E0101 without having one
// by itself. The groups stay in ascending order.
Bytes kMain12 = format12({{0x5F50, 0x5F50, 30}, {0x845B, 0x845B, 10}, {0x8FBB, 0x8FBB, 20}, {0x20B9F, 0x20B9F, 40}});

TEST(VoFontCMapTable, VariationSequences) {
  auto font = cmapFont({{3, 10, kMain12}, {0, 5, kVariations}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  // glyphForUnicode resolves default and non-default sequences alike, while glyphForUTF32Character
  // further down answers non-default ones and leaves 0 for the rest.
  EXPECT_EQ(glyphFor(*cmap, u({0x8FBB, 0xE0100})), 22u);
  EXPECT_EQ(glyphFor(*cmap, u({0x8FBB, 0xFE00})), 21u);
  EXPECT_EQ(glyphFor(*cmap, u({0x845B, 0xFE00})), 10u);  // default: the base glyph from format 12
  EXPECT_EQ(glyphFor(*cmap, u({0x20B9F})), 40u);

  EXPECT_EQ(cmap->glyphForUTF32Character(0x8FBB, 0xFE00), 21);
  EXPECT_EQ(cmap->glyphForUTF32Character(0x845B, 0xFE00), 0);  // default sequences answer 0
  EXPECT_EQ(cmap->glyphForUTF32Character(0x845B, 0), 0);
  EXPECT_EQ(cmap->glyphForUTF32Character(0x4E00, 0xE0100), 0);
  EXPECT_EQ(cmap->defaultVarSelectorForUTF32Character(0x845B), 0xFE00u);
  // U+8FBB also occurs under U+FE00 and U+E0100, but as explicit mappings. Only a default range
  // counts here, and the first one is under U+E0101.
  EXPECT_EQ(cmap->defaultVarSelectorForUTF32Character(0x8FBB), 0xE0101u);
  EXPECT_EQ(cmap->defaultVarSelectorForUTF32Character(0x5F50), 0u);
  EXPECT_EQ(cmap->defaultVariationForUTF32Character(0x845B), u({0x845B, 0xFE00}));
  // Without a default selector the character comes back alone, so a result of one character is not
  // a sign that the sequence exists.
  EXPECT_EQ(cmap->defaultVariationForUTF32Character(0x4E00), u({0x4E00}));
  EXPECT_EQ(cmap->defaultVariationForUTF32Character(0), u"");

  auto variations = cmap->variationsForUTF32Character(0x8FBB);
  ASSERT_TRUE(variations.has_value());
  ASSERT_EQ(variations->size(), 2u);
  // The list follows the order of the selector records and holds the explicit mappings; the
  // default sequence under U+E0101 is left out.
  EXPECT_EQ((*variations)[0].string, u({0x8FBB, 0xFE00}));
  EXPECT_EQ((*variations)[0].glyph, 21);
  EXPECT_EQ((*variations)[1].string, u({0x8FBB, 0xE0100}));
  EXPECT_EQ((*variations)[1].glyph, 22);
  EXPECT_TRUE(cmap->variationsForUTF32Character(0x4E00)->empty());

  auto sub = cmap->subTableAtIndex(1);
  EXPECT_EQ(sub->format(), 14);
  EXPECT_EQ(sub->varSelectorForGlyph(22, 0x8FBB), 0xE0100u);
  EXPECT_EQ(sub->varSelectorForGlyph(99, 0x845B), 0xFE00u);  // default ranges answer whatever the glyph
  // The third argument is the glyph to return for a default sequence, which lets the caller supply
  // the base glyph it found in another subtable.
  EXPECT_EQ(sub->glyphForUTF32Character(0x845B, 0xFE00, 7), 7);
  EXPECT_EQ(cmap->subTableAtIndex(0)->glyphForUTF32Character(0x8FBB, 0xFE00, 7), 0);  // not format 14
}

TEST(VoFontCMapTable, StringsOfAGlyphContinueIntoVariations) {
  auto font = cmapFont({{3, 10, kMain12}, {0, 5, kVariations}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  // Indexes run through the main subtable first and go on into the variation records. Glyph 30 has
  // U+5F50 from format 12 at 0, then one mapping under U+E0100 at 1 and one under U+E0101 at 2.
  EXPECT_EQ(cmap->stringForGlyph(30, 0), u({0x5F50}));
  EXPECT_EQ(cmap->stringForGlyph(30, 1), u({0x5F50, 0xE0100}));
  EXPECT_EQ(cmap->stringForGlyph(30, 2), u({0x5F51, 0xE0101}));
  EXPECT_EQ(cmap->stringForGlyph(30, 3), u"");
  EXPECT_EQ(cmap->stringForGlyph(30, 1, 2), u"");  // option 2: no variation subtable
  EXPECT_EQ(cmap->stringForGlyph(22), u({0x8FBB, 0xE0100}));  // only a variation maps it
  // option 1 appends the default selector; with option 2 as well there is none to ask
  EXPECT_EQ(cmap->stringForGlyph(10, 0, 1), u({0x845B, 0xFE00}));
  EXPECT_EQ(cmap->stringForGlyph(10, 0, 3), u({0x845B}));
  // U+20B9F has no default selector, so option 1 has nothing to append and the plain character is
  // the answer.
  EXPECT_EQ(cmap->stringForGlyph(40, 0, 1), u({0x20B9F}));

  UniChar buf[4] = {0xAAAA, 0xAAAA};
  // The result is the number of units the string needs, whatever the size of the buffer, so a
  // caller can ask with a null buffer first. When the string does not fit, the buffer is left as
  // it was.
  EXPECT_EQ(cmap->unicodeForGlyph(10, buf, 1), 1);
  EXPECT_EQ(buf[0], 0x845B);
  buf[0] = 0xAAAA;
  EXPECT_EQ(cmap->unicodeForGlyph(40, buf, 1), 2);  // a surrogate pair does not fit
  EXPECT_EQ(buf[0], 0xAAAA);
  EXPECT_EQ(cmap->unicodeForGlyph(40, nullptr, 0), 2);
  EXPECT_EQ(cmap->unicodeForGlyph(40, buf, 4), 2);
  // U+20B9F less 0x10000 is 0x10B9F; its low ten bits, 0x39F, added to 0xDC00 give the second
  // surrogate.
  EXPECT_EQ(buf[1], 0xDF9F);
}

// 5000 selector records sharing one table of 20000 mappings: the scans stop at the work
// limit instead of reading 100 million mappings.
TEST(VoFontCMapTable, SharedVariationTablesStopAtTheWorkLimit) {
  const uint32_t records = 5000, mappings = 20000;
  Bytes f14;
  f14.u16(14).u32(0).u32(records);
  uint32_t table = 10 + 11 * records;
  // Both offsets of each record point at the same table, so one small table is walked again for
  // each selector and in both readings.
  for (uint32_t r = 0; r < records; ++r) f14.u24(0xE0100 + r).u32(table).u32(table);
  f14.u32(mappings);
  // A range takes 4 bytes and a mapping 5, so the 80000 bytes written here hold just 16000 entries
  // when read as mappings, fewer than the count of 20000 in front.
  for (uint32_t m = 0; m < mappings; ++m) f14.u24(0x4E00 + m).u8(0);  // default ranges...
  auto font = cmapFont({{3, 10, format12({{0x4E00, 0x4E00, 5}})}, {0, 5, f14}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  EXPECT_EQ(cmap->defaultVarSelectorForUTF32Character(0x4E00), 0xE0100u);
  EXPECT_EQ(cmap->defaultVarSelectorForUTF32Character(0x20000), 0u);  // every range below it
  // The result is not checked; the call has to return in reasonable time.
  cmap->variationsForUTF32Character(0x20000);  // ...read as mappings too
  EXPECT_EQ(cmap->stringForGlyph(0x4E05, 0), u"");
  // Glyph 5 is mapped by format 12, which is asked before the variation records, so it is found
  // despite their size.
  EXPECT_EQ(cmap->stringForGlyph(5, 0), u({0x4E00}));
}

TEST(VoFontCMapTable, DefaultSequenceNeedsFormat12ToGiveTheBaseGlyph) {
  auto font = cmapFont({{3, 1, format4({{0x845B, 0x845B, static_cast<uint16_t>(10 - 0x845B), {}}, kEnd})},
                        {0, 5, kVariations}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  EXPECT_EQ(glyphFor(*cmap, u({0x845B})), 10u);
  EXPECT_EQ(glyphFor(*cmap, u({0x845B, 0xFE00})), 0u);  // format 4 takes one or two bytes only
  // An explicit mapping carries its own glyph and so does not depend on the format of the main
  // subtable.
  EXPECT_EQ(glyphFor(*cmap, u({0x845B, 0xE0100})), 11u);
}

TEST(VoFontCMapTable, FinalSegmentGivesGlyphZero) {
  // With only the closing segment, U+FFFF lies inside a segment and still computes to glyph 0. The
  // reverse lookup must not offer U+FFFF as the string of glyph 0.
  auto font = cmapFont({{3, 1, format4({kEnd})}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  EXPECT_EQ(glyphFor(*cmap, u({0xFFFF})), 0u);
  EXPECT_EQ(cmap->stringForGlyph(0), u"");
}

// The byte formats decode their codes in the subtable's encoding.
TEST(VoFontCMapTable, ByteFormatsBothWays) {
  Bytes f0;
  // 6 header bytes and 256 glyph bytes make the length of 262.
  f0.u16(0).u16(262).u16(0);
  for (uint32_t c = 0; c < 256; ++c) f0.u8(c == 0xA5 ? 7 : (c == 0x41 ? 8 : 0));

  Bytes f6;  // Mac Japanese, codes 0x82A0 and 0x82A1
  // The length 14 is 10 header bytes and two glyphs. Codes count up from 0x82A0, so 0x82A1 has
  // glyph 61.
  f6.u16(6).u16(14).u16(0).u16(0x82A0).u16(2).u16(60).u16(61);

  // Format 2 (DOS Japanese): one-byte codes 0x20-0x7E through subheader 0; 0x81 0x40-0x42
  // through subheader 1.
  Bytes f2;
  f2.u16(2).u16(0).u16(0);
  // Each entry is the subheader index times 8, the size of a subheader: 8 selects subheader 1 and
  // 0 marks a one-byte code.
  for (uint32_t hi = 0; hi < 256; ++hi) f2.u16(hi == 0x81 ? 8 : 0);
  // The 256 keys end at byte 518, where this subheader starts. Its last field, at 524, counts from
  // its own position to the glyph array at 534, hence 10.
  f2.u16(0x20).u16(0x5F).u16(0).u16(10);                       // subheader 0 (its field at 524)
  // The second glyph array follows the 95 glyphs of the first, at 534 + 190 = 724. Less the
  // field's own position of 532 this gives 192. Changing the first array moves this offset.
  f2.u16(0x40).u16(3).u16(0).u16(534 + 2 * 0x5F - 532);        // subheader 1 (its field at 532)
  for (uint32_t c = 0x20; c < 0x7F; ++c) f2.u16(c - 0x1F);     // glyph array of subheader 0
  f2.u16(100).u16(0).u16(102);                                  // glyph array of subheader 1
  f2.put16(2, static_cast<uint32_t>(f2.size()));

  auto font = cmapFont({{1, 0, f0}, {1, 1, f6}, {3, 2, f2}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  auto mac = cmap->subTableAtIndex(0), japanese = cmap->subTableAtIndex(1), dos = cmap->subTableAtIndex(2);
  ASSERT_TRUE(mac && japanese && dos);
  EXPECT_FALSE(mac->isUnicode());
  EXPECT_EQ(mac->length(), 262u);

  const uint8_t bullet[] = {0xA5}, a2[] = {0x41, 0x99}, kana[] = {0x82, 0xA1}, ideo[] = {0x81, 0x40}, lead[] = {0x81},
                kuten[] = {0x81, 0x41};
  EXPECT_EQ(mac->glyphForBytes(bullet, 1), 7u);
  // Format 0 refuses a two-byte code although its first byte, 0x41, has glyph 8; format 2 below
  // accepts the same bytes.
  EXPECT_EQ(mac->glyphForBytes(a2, 2), 0u);
  EXPECT_EQ(japanese->glyphForBytes(kana, 2), 61u);
  EXPECT_EQ(dos->glyphForBytes(ideo, 2), 100u);
  EXPECT_EQ(dos->glyphForBytes(kuten, 2), 0u);  // a glyph array value of 0
  EXPECT_EQ(dos->glyphForBytes(lead, 1), 0u);   // a lead byte alone
  EXPECT_EQ(dos->glyphForBytes(a2, 2), 0x22u);  // a one-byte code ignores a second byte

  EXPECT_EQ(mac->stringForGlyph(7), u({0x2022}));
  // Format 0 stores glyphs as single bytes, so a glyph above 255 cannot be in it.
  EXPECT_EQ(mac->stringForGlyph(300), u"");
  EXPECT_EQ(japanese->stringForGlyph(61), u({0x3043}));
  EXPECT_EQ(dos->stringForGlyph(100), u({0x3000}));
  EXPECT_EQ(dos->stringForGlyph(0x22), u({0x41}));
  EXPECT_EQ(dos->countForGlyph(102), 1);
  EXPECT_EQ(dos->stringForGlyph(102), u({0x3002}));
  EXPECT_TRUE(cmap->hasSubtableForScript(2));
  EXPECT_FALSE(cmap->hasSubtableForScript(7));
  EXPECT_TRUE(cmap->hasSubtableForLanguage(0));
  // The three subtables were written with language 0, so no other language is found.
  EXPECT_FALSE(cmap->hasSubtableForLanguage(5));
}

TEST(VoFontCMapTable, WideFormatsBothWays) {
  Bytes f8;
  f8.u16(8).u16(0).u32(0).u32(0);
  // One bit for each 16-bit value, 65536 in 8192 bytes, with the highest bit of a byte for the
  // lowest value. 0xD840 is a multiple of 8, so its bit is 0x80 in byte 0x1B08.
  std::vector<uint8_t> is32(8192, 0);
  is32[0xD840 / 8] |= 0x80 >> (0xD840 & 7);  // 0xD840 starts a 32-bit code
  // Two groups: 0x41 to 0x42 from glyph 5, and one 32-bit code held as its raw four bytes rather
  // than as a code point.
  f8.raw(is32).u32(2).u32(0x41).u32(0x42).u32(5).u32(0xD840DF9F).u32(0xD840DF9F).u32(40);
  f8.put32(4, static_cast<uint32_t>(f8.size()));

  Bytes f10;
  // The length 26 is 20 header bytes and three glyphs. The codes run from 0x20B9E, which has glyph
  // 0, to 0x20BA0, which has 41.
  f10.u16(10).u16(0).u32(26).u32(0).u32(0x20B9E).u32(3).u16(0).u16(40).u16(41);

  // Glyph 6 is reached twice, from 0x42 within the second group and from 0x61, so the reverse
  // lookup shows that the lower code comes first.
  Bytes f12 = format12({{0, 0, 3}, {0x41, 0x43, 5}, {0x61, 0x61, 6}});

  auto font = cmapFont({{3, 10, f8}, {3, 10, f10}, {3, 10, f12}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  auto s8 = cmap->subTableAtIndex(0), s10 = cmap->subTableAtIndex(1), s12 = cmap->subTableAtIndex(2);
  const uint8_t b16[] = {0x00, 0x42}, b32[] = {0xD8, 0x40, 0xDF, 0x9F}, half[] = {0xD8, 0x40}, bmp4[] = {0x00, 0x43, 0x00, 0x00},
                u20B9F[] = {0xD8, 0x42, 0xDF, 0x9F};
  EXPECT_EQ(s8->glyphForBytes(b16, 2), 6u);
  EXPECT_EQ(s8->glyphForBytes(b32, 4), 40u);
  EXPECT_EQ(s8->glyphForBytes(half, 2), 0u);  // a 32-bit code needs 4 bytes
  EXPECT_EQ(s8->stringForGlyph(6), u({0x42}));
  // Format 10 is keyed by code point, so the surrogate pair D842 DF9F is first combined into
  // 0x20B9F. Format 8 above matches its four bytes as one number.
  EXPECT_EQ(s10->glyphForBytes(u20B9F, 4), 40u);
  EXPECT_EQ(s10->stringForGlyph(41), u({0x20BA0}));
  EXPECT_EQ(s12->glyphForBytes(bmp4, 4), 7u);  // four bytes without a surrogate: the first unit
  EXPECT_EQ(s12->stringForGlyph(6), u({0x42}));
  // The mapping of code point 0 is counted although it yields no string, so a count above 0 does
  // not promise one.
  EXPECT_EQ(s12->countForGlyph(3), 1);
  EXPECT_EQ(s12->stringForGlyph(3), u"");  // code point 0 has no string
  EXPECT_EQ(s12->language(), 0u);
}

// ---- real fonts against HarfBuzz

struct HarfBuzzFont {
  hb_blob_t *blob = nullptr;
  hb_face_t *face = nullptr;
  hb_font_t *font = nullptr;
  // The index selects the face within a font collection; it must be the one filePath reported, or
  // the two readers would compare different fonts.
  HarfBuzzFont(const std::string &path, CFIndex index) {
    blob = hb_blob_create_from_file_or_fail(path.c_str());
    face = hb_face_create(blob, static_cast<unsigned>(index));
    font = hb_font_create(face);
  }
  // Releases the one reference that each create call returned. A copy of the struct would release
  // them a second time, so it is used as a local object only.
  ~HarfBuzzFont() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
};

std::vector<uint32_t> setMembers(hb_set_t *set) {
  std::vector<uint32_t> out;
  // Starting from HB_SET_VALUE_INVALID makes hb_set_next return the smallest member first. The
  // result is ascending, an order the tests below rely on. The caller still owns the set.
  for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(set, &c);) out.push_back(c);
  return out;
}

class RealFont : public ::testing::TestWithParam<const char *> {};

TEST_P(RealFont, ForwardAndReverseAgreeWithHarfBuzz) {
  auto font = installedFont(GetParam());
  if (!font) GTEST_SKIP() << GetParam() << " is not installed";
  CFIndex index = 0;
  std::string path = filePath(font.get(), &index);
  HarfBuzzFont hb(path, index);
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());

  hb_set_t *unicodes = hb_set_create();
  hb_face_collect_unicodes(hb.face, unicodes);
  std::vector<uint32_t> characters = setMembers(unicodes);
  hb_set_destroy(unicodes);
  // Makes sure that there is something to compare; with an empty set the loops below would pass
  // without checking anything.
  ASSERT_GT(characters.size(), 10000u);

  // The characters arrive in ascending order, so each list is in code order, the order in which
  // stringForGlyph numbers its answers.
  std::map<uint16_t, std::vector<uint32_t>> byGlyph;
  for (uint32_t c : characters) {
    hb_codepoint_t expected = 0;
    hb_font_get_nominal_glyph(hb.font, c, &expected);
    std::u16string s = utf16(c);
    ASSERT_EQ(glyphFor(*cmap, s), expected) << std::hex << "U+" << c;
    // Glyph 0 means no mapping and has no reverse strings, so it is kept out.
    if (expected) byGlyph[static_cast<uint16_t>(expected)].push_back(c);
  }

  // Reverse: the mappings of a glyph in code order (a sample of glyphs, each a linear scan).
  size_t n = 0;
  for (const auto &[glyph, codes] : byGlyph) {
    // Checks one glyph in 23, and besides these each glyph with two or more characters, where the
    // order of the answers matters.
    if (n++ % 23 != 0 && codes.size() < 2) continue;
    for (size_t i = 0; i < codes.size(); ++i)
      ASSERT_EQ(cmap->stringForGlyph(glyph, static_cast<CFIndex>(i), 2), utf16(codes[i])) << "glyph " << glyph;
    // Option 2 keeps variation sequences out. Without it the index after the last plain character
    // could go on into a sequence and give a string.
    ASSERT_EQ(cmap->stringForGlyph(glyph, static_cast<CFIndex>(codes.size()), 2), u"") << "glyph " << glyph;
    UniChar buf[2];
    ASSERT_EQ(cmap->unicodeForGlyph(glyph, buf, 2), static_cast<CFIndex>(utf16(codes[0]).size()));
  }
}

TEST_P(RealFont, VariationSequencesAgreeWithHarfBuzz) {
  auto font = installedFont(GetParam());
  if (!font) GTEST_SKIP() << GetParam() << " is not installed";
  CFIndex index = 0;
  std::string path = filePath(font.get(), &index);
  HarfBuzzFont hb(path, index);
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());

  hb_set_t *selectors = hb_set_create();
  hb_face_collect_variation_selectors(hb.face, selectors);
  size_t nonDefault = 0, defaults = 0;
  // Selectors are visited in ascending order, so each list grows in the order expected of
  // variationsForUTF32Character.
  std::map<uint32_t, std::vector<VoFCMapVariation>> expected;
  for (uint32_t vs : setMembers(selectors)) {
    hb_set_t *bases = hb_set_create();
    hb_face_collect_variation_unicodes(hb.face, vs, bases);
    for (uint32_t c : setMembers(bases)) {
      hb_codepoint_t hbGlyph = 0, nominal = 0;
      ASSERT_TRUE(hb_font_get_variation_glyph(hb.font, c, vs, &hbGlyph));
      hb_font_get_nominal_glyph(hb.font, c, &nominal);
      // The answer 0 is what tells a default sequence from an explicit one here, since HarfBuzz
      // returns a glyph for both.
      uint16_t glyph = cmap->glyphForUTF32Character(c, vs);
      std::u16string sequence = utf16(c) + utf16(vs);
      if (glyph) {  // a non-default sequence
        ++nonDefault;
        ASSERT_EQ(glyph, hbGlyph) << std::hex << "U+" << c << " " << vs;
        ASSERT_EQ(glyphFor(*cmap, sequence), hbGlyph);
        expected[c].push_back(VoFCMapVariation{sequence, glyph});
      } else {  // a default sequence: HarfBuzz gives the nominal glyph, the reader 0
        ++defaults;
        ASSERT_EQ(hbGlyph, nominal) << std::hex << "U+" << c << " " << vs;
        uint32_t selector = cmap->defaultVarSelectorForUTF32Character(c);
        ASSERT_NE(selector, 0u) << std::hex << "U+" << c;
        // The reader returns the first default selector of the character, which may be lower than
        // the one being visited but cannot be higher.
        ASSERT_LE(selector, vs);
        ASSERT_EQ(cmap->defaultVariationForUTF32Character(c), utf16(c) + utf16(selector));
      }
    }
    hb_set_destroy(bases);
  }
  hb_set_destroy(selectors);
  // Guards against a run in which no explicit mapping was compared. The number of default
  // sequences is merely recorded.
  EXPECT_GT(nonDefault, 0u);
  for (auto &[c, variations] : expected) {
    auto got = cmap->variationsForUTF32Character(c);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), variations.size()) << std::hex << "U+" << c;
    for (size_t i = 0; i < variations.size(); ++i) {
      EXPECT_EQ((*got)[i].string, variations[i].string);
      EXPECT_EQ((*got)[i].glyph, variations[i].glyph);
    }
  }
  RecordProperty("nonDefault", static_cast<int>(nonDefault));
  RecordProperty("default", static_cast<int>(defaults));
}

INSTANTIATE_TEST_SUITE_P(Fonts, RealFont,
                         ::testing::Values("NotoSansCJKjp-Regular", "IPAmjMincho", "IPAexMincho"),
                         [](const auto &info) {
                           std::string n = info.param;
                           // Test names in GoogleTest may hold only letters, digits and
                           // underscores, so the hyphen of NotoSansCJKjp-Regular has to go.
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

}  // namespace

// The searches at every small table size (1 to 6 groups, selectors, ranges and mappings,
// with gaps between them): the first and last records, the codes between, before and after
// them, and selectors absent, against a plain scan of what was written.
TEST(VoFontCMapTable, SearchesAtEveryTableSize) {
  for (uint32_t n = 1; n <= 6; ++n) {
    std::vector<Group> groups;
    std::vector<Selector> selectors;
    // Groups of 4 codes, 16 apart, leave 12 unmapped codes between them. Their glyph ranges do not
    // overlap: 10 to 13, then 14 to 17.
    for (uint32_t i = 0; i < n; ++i) groups.push_back({0x100 + 16 * i, 0x103 + 16 * i, 10 + 4 * i});
    for (uint32_t k = 0; k < n; ++k) {
      // Selectors go up in steps of two, so each odd value between them is absent and must be
      // answered with 0.
      Selector sel{0xFE00 + 2 * k, {}, {}};
      for (uint32_t i = 0; i < n; ++i) {
        sel.defaults.push_back({0x100 + 16 * i + k, 1});
        // The glyph names its record: 521 is selector 2, mapping 1. With n at most 6, i stays
        // below 10 and no two records share a glyph.
        sel.nonDefaults.push_back({0x108 + 16 * i + k, static_cast<uint16_t>(500 + 10 * k + i)});
      }
      selectors.push_back(sel);
    }
    auto font = cmapFont({{3, 10, format12(groups)}, {0, 5, format14(selectors)}});
    auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
    // Starts 16 codes before the first group and ends well past the last, so misses on both sides
    // are covered.
    for (uint32_t c = 0xF0; c < 0x110 + 16 * n; ++c) {
      uint32_t nominal = 0;
      for (const Group &g : groups)
        if (c >= g.start && c <= g.end) nominal = g.glyph + (c - g.start);
      ASSERT_EQ(glyphFor(*cmap, u({c})), nominal) << n << " " << std::hex << c;
      uint32_t firstDefault = 0;
      // Goes from one below the first selector to two above the last. The order must be ascending,
      // because firstDefault keeps the first match.
      for (uint32_t vs = 0xFDFF; vs <= 0xFE00 + 2 * n; ++vs) {
        uint16_t want = 0;
        for (const Selector &sel : selectors) {
          if (sel.selector != vs) continue;
          for (auto [m, g] : sel.nonDefaults)
            if (m == c) want = g;
          for (auto [start, more] : sel.defaults)
            if (c >= start && c <= start + more && !firstDefault) firstDefault = vs;
        }
        ASSERT_EQ(cmap->glyphForUTF32Character(c, vs), want) << n << " " << std::hex << c << " " << vs;
      }
      ASSERT_EQ(cmap->defaultVarSelectorForUTF32Character(c), firstDefault) << n << " " << std::hex << c;
    }
  }
}

// The variation searches on a format-14 subtable of many selectors, ranges and mappings:
// every sequence answers as the records were written.
TEST(VoFontCMapTable, VariationSearchesFindEveryRecord) {
  // Selector k (U+E0100 + k, k < 40): default ranges of 3 characters from U+4E00 + 16 j + k
  // (j < 30), and mappings of U+5000 + 7 m + k to glyph 1000 k + m (m < 50).
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> mapped;
  // The pairs are character and selector. This set and the map hold what was written and serve as
  // the reference for the lookups.
  std::set<std::pair<uint32_t, uint32_t>> defaults;
  Bytes records, tables;
  const uint32_t selectors = 40, recordsEnd = 10 + 11 * selectors;
  for (uint32_t k = 0; k < selectors; ++k) {
    uint32_t vs = 0xE0100 + k;
    uint32_t defaultAt = recordsEnd + static_cast<uint32_t>(tables.size());
    tables.u32(30);
    for (uint32_t j = 0; j < 30; ++j) {
      // The ranges of different selectors overlap on purpose of the lookup for the first default:
      // U+4E20 is in a range of selector 0 with j = 2 and also of selector 16 with j = 1, and the
      // lower selector must win.
      tables.u24(0x4E00 + 16 * j + k).u8(2);
      for (uint32_t d = 0; d < 3; ++d) defaults.insert({0x4E00 + 16 * j + k + d, vs});
    }
    uint32_t mappingAt = recordsEnd + static_cast<uint32_t>(tables.size());
    tables.u32(50);
    for (uint32_t m = 0; m < 50; ++m) {
      // The largest glyph is 39 * 1000 + 49 = 39049, which fits in 16 bits; more selectors or a
      // larger factor could overflow.
      tables.u24(0x5000 + 7 * m + k).u16(1000 * k + m);
      mapped[{0x5000 + 7 * m + k, vs}] = static_cast<uint16_t>(1000 * k + m);
    }
    records.u24(vs).u32(defaultAt).u32(mappingAt);
  }
  Bytes f14;
  f14.u16(14).u32(recordsEnd + static_cast<uint32_t>(tables.size())).u32(selectors).raw(records).raw(tables);
  // The main subtable gives the tested characters from U+4E00 on glyph 5, so a 5 among the
  // variation answers would show that the base glyph had leaked in.
  auto font = cmapFont({{3, 10, format12({{0x4E00, 0x5200, 5}})}, {0, 5, f14}});
  auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
  for (uint32_t c = 0x4DF0; c < 0x5200; ++c) {
    // Includes one selector before the first record and one after the last, which must both give
    // 0.
    for (uint32_t vs = 0xE00FF; vs <= 0xE0100 + selectors; ++vs) {
      auto it = mapped.find({c, vs});
      uint16_t want = it != mapped.end() ? it->second : 0;
      ASSERT_EQ(cmap->glyphForUTF32Character(c, vs), want) << std::hex << c << " " << vs;
    }
    uint32_t firstDefault = 0;
    for (uint32_t vs = 0xE0100; vs < 0xE0100 + selectors && !firstDefault; ++vs)
      if (defaults.count({c, vs})) firstDefault = vs;
    ASSERT_EQ(cmap->defaultVarSelectorForUTF32Character(c), firstDefault) << std::hex << c;
    auto variations = cmap->variationsForUTF32Character(c);
    ASSERT_TRUE(variations);
    size_t count = 0;
    // The number of selectors with an explicit mapping for this character; default sequences must
    // not add to the list.
    for (uint32_t vs = 0xE0100; vs < 0xE0100 + selectors; ++vs) count += mapped.count({c, vs});
    ASSERT_EQ(variations->size(), count) << std::hex << c;
  }
}
