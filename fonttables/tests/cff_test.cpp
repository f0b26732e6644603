// CFF and CID readers: DICT operands, the Top DICT, strings, and the charset in its three
// formats, on hand-made tables, on fontTools-built Adobe-Japan1 fonts and on a real CID font.
#include "FontTestSupport.h"
#include "VoFontCFFTable.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace fonttest;

namespace {

// Builds an INDEX: a count, the offset width, count + 1 offsets and the objects' bytes. An empty
// INDEX is the two count bytes alone, with no width or offsets, and the readers must step over
// exactly those two.
Bytes cffIndex(const std::vector<std::vector<uint8_t>> &objects) {
  Bytes b;
  b.u16(static_cast<uint32_t>(objects.size()));
  if (objects.empty()) return b;
  // Offsets count from 1, so the last one is the data size plus 1. It decides the width: 254 bytes
  // of data end at offset 255 and fit one byte, 255 bytes need two.
  size_t total = 1;
  for (const auto &o : objects) total += o.size();
  uint32_t offSize = total < 256 ? 1 : 2;
  b.u8(offSize);
  auto put = [&](size_t v) { offSize == 1 ? b.u8(static_cast<uint32_t>(v)) : b.u16(static_cast<uint32_t>(v)); };
  size_t at = 1;
  put(at);
  for (const auto &o : objects) put(at += o.size());
  for (const auto &o : objects) b.raw(o);
  return b;
}

std::vector<uint8_t> text(const std::string &s) { return {s.begin(), s.end()}; }

// A DICT integer operand in the 5-byte form, so that its size does not depend on its value.
Bytes int5(int32_t v) { return Bytes().u8(29).u32(static_cast<uint32_t>(v)); }

// Keeps the font together with its reader. `charset` is the charset's byte offset from the start
// of the table, for tests that read its bytes directly.
struct CFFFont {
  ZvCFRef<CTFontRef> font;
  std::unique_ptr<VoFontCFFTable> cff;
  uint32_t charset = 0;
};

// A CID-keyed CFF table (ROS Adobe Japan1 6) whose charset is `charset`, in a font of
// `glyphs` glyphs. Extra Top DICT bytes go before the charset operator.
CFFFont makeCFF(const Bytes &charset, uint16_t glyphs, const Bytes &extra = Bytes()) {
  std::vector<std::vector<uint8_t>> charStrings(glyphs, std::vector<uint8_t>{14});  // endchar
  // Called twice: once with zero offsets to measure the DICT, then with the real ones. This works
  // because int5() takes five bytes for any value, so the DICT does not grow when the offsets are
  // filled in.
  auto topDict = [&](uint32_t charsetOffset, uint32_t charStringsOffset) {
    Bytes d;
    // String ids 391 and 392 are the first two entries of the String INDEX, "Adobe" and "Japan1".
    // A one-byte operand stands for its value less 139, so 6 + 139 is the supplement 6.
    d.raw(int5(391)).raw(int5(392)).u8(6 + 139).u8(12).u8(30);                 // ROS
    d.u8(28).u16(0xFF9C).u8(12).u8(3);                                          // UnderlinePosition -100
    d.u8(29).u32(65536).u8(12).u8(31);                                          // CIDFontVersion 65536
    // A real number is packed in half-bytes: 0xE is the minus sign, 1 the digit, 0xA the point, 5
    // the digit and 0xF the end, hence -1.5.
    d.u8(30).u8(0xE1).u8(0xA5).u8(0xFF).u8(12).u8(2);                           // ItalicAngle -1.5
    d.u8(139).raw(int5(-120)).raw(int5(1000)).raw(int5(880)).u8(5);               // FontBBox
    d.raw(int5(23060)).u8(12).u8(34);                                           // CIDCount
    d.raw(extra);
    d.raw(int5(static_cast<int32_t>(charsetOffset))).u8(15);                    // charset
    d.raw(int5(static_cast<int32_t>(charStringsOffset))).u8(17);                // CharStrings
    return d.v;
  };
  Bytes head;
  head.u8(1).u8(0).u8(4).u8(4);
  Bytes rest;
  rest.raw(cffIndex({text("TestCID")}));
  size_t topAt = head.size() + rest.size();
  // Stands in for the final Top DICT INDEX only to learn its size. The charset's offset depends on
  // that size, and the DICT in turn must hold the offset.
  Bytes probe = cffIndex({topDict(0, 0)});
  size_t afterTop = topAt + probe.size();
  Bytes strings = cffIndex({text("Adobe"), text("Japan1")});
  Bytes subrs = cffIndex({});
  // The order of the parts is fixed by the format: header, Name, Top DICT, String and Global Subr
  // INDEX. The charset and the CharStrings come after them and are found only by the offsets in
  // the Top DICT, so these sums must follow the order in which the parts are appended.
  uint32_t charsetAt = static_cast<uint32_t>(afterTop + strings.size() + subrs.size());
  uint32_t charStringsAt = static_cast<uint32_t>(charsetAt + charset.size());
  rest.raw(cffIndex({topDict(charsetAt, charStringsAt)})).raw(strings).raw(subrs).raw(charset).raw(cffIndex(charStrings));
  head.raw(rest);
  CFFFont f;
  f.font = fontWithTables({{tag("CFF "), head.v}}, glyphs);
  f.cff = VoFontCFFTable::CFFTableForFont(f.font.get());
  f.charset = charsetAt;
  return f;
}

// Each case's bytes are the whole table, so the end of the bytes is also the end of the table. The
// two-byte forms work out as (250 - 247) * 256 + 255 + 108 = 1131 and -(254 - 251) * 256 - 255 -
// 108 = -1131. An operand cut off by the end still gives a number, 0, but with length 0.
TEST(VoFontCFFTable, DictOperandsDecode) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool isReal;
    double value;
    uint32_t length;
  } cases[] = {
      {{28, 0xFF, 0x9C}, false, -100, 3},
      {{29, 0x00, 0x01, 0x00, 0x00}, false, 65536, 5},
      {{30, 0x1A, 0x5F}, true, 1.5, 3},
      {{139}, false, 0, 1},
      {{32}, false, -107, 1},
      {{246}, false, 107, 1},
      {{247, 0}, false, 108, 2},
      {{250, 255}, false, 1131, 2},
      {{251, 0}, false, -108, 2},
      {{254, 255}, false, -1131, 2},
      {{30, 0xE2, 0xA2, 0x5F}, true, -2.25, 4},
      {{30, 0x1B, 0x2F}, true, 1e2, 3},
      {{30, 0x1C, 0x2F}, true, 1e-2, 3},
      {{30, 0xF1, 0x2F}, true, 2, 3},  // a high 0xF skips only the rest of its byte
      {{30, 0xDF}, true, 0, 2},        // an empty number
      {{30, 0x12}, true, 0, 0},        // no end before the table's end
      {{28, 0xFF}, false, 0, 0},       // cut by the table's end
  };
  for (const Case &c : cases) {
    auto font = fontWithTables({{tag("CFF "), c.bytes}});
    // The general table reader is used because these bytes have no CFF header, and the operand
    // starts at offset 0.
    auto table = VoFontTable::fontTable(font.get(), tag("CFF "));
    // A value no case expects, so the length 0 of a cut operand must have been written by the
    // call.
    uint32_t length = 99;
    auto n = table->CFFNumberAtOffset(0, &length);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->isReal, c.isReal);
    EXPECT_DOUBLE_EQ(n->value(), c.value) << int(c.bytes[0]);
    EXPECT_EQ(length, c.length) << int(c.bytes[0]);
  }
  // None of these bytes starts an operand: 0 and 12 are operators, the others are reserved. In
  // contrast to a cut operand, there is no number at all and the length is left alone.
  for (uint8_t b : {0, 12, 27, 31, 255}) {
    auto font = fontWithTables({{tag("CFF "), {b, 0, 0, 0}}});
    auto table = VoFontTable::fontTable(font.get(), tag("CFF "));
    uint32_t length = 7;
    EXPECT_FALSE(table->CFFNumberAtOffset(0, &length).has_value()) << int(b);
    EXPECT_EQ(length, 7u);
  }
}

TEST(VoFontCFFTable, TopDictHoldsNumbersAndArrays) {
  Bytes charset;
  // Format 2, first CID 1 and 9 more: glyphs 1 to 10 have CIDs 1 to 10. Glyph 0 is never listed in
  // a charset, so 11 glyphs need only 10 entries.
  charset.u8(2).u16(1).u16(9);
  CFFFont f = makeCFF(charset, 11);
  ASSERT_TRUE(f.cff);
  const auto &dict = f.cff->topDict();
  auto number = [&](CFStringRef key) {
    auto it = dict.find(key);
    EXPECT_NE(it, dict.end());
    EXPECT_FALSE(it->second.isArray);
    return it->second.numbers.at(0).value();
  };
  EXPECT_EQ(number(kVoFCFFTopDictUnderlinePositionKey), -100);
  EXPECT_EQ(number(kVoFCFFTopDictCIDFontVersionKey), 65536);
  EXPECT_EQ(number(kVoFCFFTopDictItalicAngleKey), -1.5);
  EXPECT_EQ(number(kVoFCFFTopDictCIDCountKey), 23060);
  // An operator with a single operand is stored as a plain number, one with several as an array
  // that keeps their order. The second number of the box is therefore the -120 that makeCFF()
  // wrote.
  const VoFCFFValue &bbox = dict.at(kVoFCFFTopDictFontBBoxKey);
  EXPECT_TRUE(bbox.isArray);
  EXPECT_EQ(bbox.numbers.size(), 4u);
  EXPECT_EQ(bbox.numbers[1].value(), -120);
  EXPECT_TRUE(dict.at(kVoFCFFTopDictROSKey).isArray);
  EXPECT_EQ(dict.at(kVoFCFFTopDictROSKey).numbers.size(), 3u);

  EXPECT_EQ(f.cff->getROS(), "Adobe Japan1-6");
  EXPECT_EQ(f.cff->numberOfCIDs(), 23060);
  EXPECT_EQ(f.cff->names(), std::vector<std::string>{"TestCID"});
  EXPECT_EQ(f.cff->strings(), (std::vector<std::string>{"Adobe", "Japan1"}));
  // Ids below 391 are the format's standard strings, which the reader does not supply. The font's
  // own strings start at 391, so with two of them 393 is the first id past the end.
  EXPECT_FALSE(f.cff->stringForSID(390).has_value());
  EXPECT_EQ(f.cff->stringForSID(391), "Adobe");
  EXPECT_FALSE(f.cff->stringForSID(393).has_value());
  EXPECT_EQ(f.cff->charStringForGID(3), std::string("\x0e"));
  // With 11 glyphs the last valid index is 10, so 11 is the first one without a charstring.
  EXPECT_FALSE(f.cff->charStringForGID(11).has_value());
  EXPECT_EQ(f.cff->header()._hdrSize, 4);
  EXPECT_EQ(CFStringGetLength(kVoFCFFTopDictCharStringsKey), 11);
}

TEST(VoFontCFFTable, OperatorWithoutKeyDropsItsOperands) {
  Bytes charset;
  charset.u8(2).u16(1).u16(9);
  Bytes extra;
  extra.u8(139).u8(12).u8(99);  // an operand and an escaped operator with no key
  extra.u8(140).u8(22);         // a reserved one-byte operator
  extra.u8(12).u8(3);           // UnderlinePosition with no operand left: an empty array
  CFFFont f = makeCFF(charset, 11, extra);
  ASSERT_TRUE(f.cff);
  // makeCFF() has already written -100 under this key, so the second operator replaces that value.
  // If the operand 0 or 1 before the unknown operators had been kept, it would turn up here
  // instead of an empty array.
  const VoFCFFValue &v = f.cff->topDict().at(kVoFCFFTopDictUnderlinePositionKey);
  EXPECT_TRUE(v.isArray);
  EXPECT_TRUE(v.numbers.empty());
  EXPECT_EQ(f.cff->topDict().count(kVoFCFFTopDictCharStringsKey), 1u);  // the walk went on
}

TEST(VoFontCFFTable, IndexRecordsAndSizes) {
  Bytes charset;
  charset.u8(2).u16(1).u16(9);
  CFFFont f = makeCFF(charset, 11);
  const VoFCFFIndex *names = f.cff->nameIndex();
  EXPECT_EQ(names->_offset, 4u);
  EXPECT_EQ(names->_count, 1);
  EXPECT_EQ(names->_offSize, 1);
  // Two count bytes, one for the offset width, two one-byte offsets and the 7 letters of "TestCID"
  // make 12. The INDEX starts after the 4-byte header, so the Top DICT INDEX starts at 16.
  EXPECT_EQ(names->_size, 2u + 1 + 2 + 7);
  EXPECT_EQ(IMMCFFIndexGetValueSize(f.cff.get(), names, 0), 7u);
  // An index at or past the count gives size 0.
  EXPECT_EQ(IMMCFFIndexGetValueSize(f.cff.get(), names, 1), 0u);
  EXPECT_EQ(f.cff->topDictIndex()->_offset, names->_offset + names->_size);
  const VoFCFFIndex *subrs = f.cff->globalSubrIndex();
  EXPECT_EQ(subrs->_count, 0);
  // The empty INDEX has no width byte, so the width must be reported as 0 and not taken from the
  // charset that follows.
  EXPECT_EQ(subrs->_offSize, 0);
  EXPECT_EQ(subrs->_size, 2u);
}

TEST(VoFontCFFTable, CharsetFormat2OfElevenGlyphs) {
  Bytes charset;
  charset.u8(2).u16(1).u16(9);  // first CID 1, 9 further glyphs
  CFFFont f = makeCFF(charset, 11);
  EXPECT_EQ(f.cff->getCIDFromGID(5), 5);
  EXPECT_EQ(f.cff->getCIDFromGID(10), 10);
  // Glyph 10 is the last of the range and of the font. Both lookups answer 0 for whatever they
  // can't find, the same value that stands for glyph 0 and CID 0.
  EXPECT_EQ(f.cff->getCIDFromGID(11), 0);  // not below the glyph count
  EXPECT_EQ(f.cff->getCIDFromGID(0), 0);
  EXPECT_EQ(f.cff->getGIDFromCID(10), 10);
  EXPECT_EQ(f.cff->getGIDFromCID(11), 0);
}

TEST(VoFontCFFTable, CharsetFormats0And1RoundTrip) {
  // CIDs of glyphs 1 to 10: 100, 103, ... in format 0; ranges 500-504 and 900-904 in format 1.
  Bytes format0;
  format0.u8(0);
  // Glyph 1 gets 97 + 3 = 100 and glyph 10 gets 127. The steps of 3 leave CIDs in between that no
  // glyph holds.
  for (uint32_t g = 1; g <= 10; ++g) format0.u16(97 + 3 * g);
  Bytes format1;
  // Each range is a first CID and a one-byte count of further glyphs, so 500 and 4 cover glyphs 1
  // to 5. Glyph 6 starts the second range at 900, and the cases test both ends of both ranges.
  format1.u8(1).u16(500).u8(4).u16(900).u8(4);
  struct Case {
    const char *name;
    Bytes charset;
    std::map<uint16_t, uint16_t> cids;
  } cases[] = {
      {"format 0", format0, {{1, 100}, {3, 106}, {10, 127}}},
      {"format 1", format1, {{1, 500}, {5, 504}, {6, 900}, {10, 904}}},
  };
  for (const Case &c : cases) {
    CFFFont f = makeCFF(c.charset, 11);
    for (auto [glyph, cid] : c.cids) {
      EXPECT_EQ(f.cff->getCIDFromGID(glyph), cid) << c.name << " glyph " << glyph;
      EXPECT_EQ(f.cff->getGIDFromCID(cid), glyph) << c.name << " cid " << cid;
    }
    EXPECT_EQ(f.cff->getCIDFromGID(0), 0) << c.name;
    // 101 falls between the first two CIDs of format 0 and below both ranges of format 1, so one
    // check serves both cases.
    EXPECT_EQ(f.cff->getGIDFromCID(101), 0) << c.name;  // held by no glyph
  }
  // Format 0: glyph 3 is the entry at c + 5.
  CFFFont f = makeCFF(format0, 11);
  // One format byte comes first, then two bytes for each glyph from 1 on, which puts glyph 3 at 1
  // + 2 * (3 - 1) = 5.
  EXPECT_EQ(f.cff->getCIDFromGID(3), f.cff->getUInt16AtOffset(f.charset + 5));
}

TEST(VoFontCFFTable, WithoutCharsetGlyphsStandForThemselves) {
  Bytes d;
  // A charset offset of 0 names a predefined charset, not a place in the table. If it were
  // followed, the header's first byte, 1, would pass for charset format 1 and give wrong CIDs.
  d.raw(int5(0)).u8(15);
  auto font = fontWithTables({{tag("CFF "), Bytes().u8(1).u8(0).u8(4).u8(4).raw(cffIndex({text("X")}))
                                                 .raw(cffIndex({d.v})).raw(cffIndex({})).raw(cffIndex({})).v}},
                             11);
  auto cff = VoFontCFFTable::CFFTableForFont(font.get());
  ASSERT_TRUE(cff);
  EXPECT_EQ(cff->getCIDFromGID(7), 7);
  EXPECT_EQ(cff->getGIDFromCID(7), 0);
  EXPECT_FALSE(cff->getROS().has_value());
  EXPECT_EQ(cff->numberOfCIDs(), 0);
}

TEST(VoFontCFFTable, ShortOrMissingTableGivesNoReader) {
  // Three bytes are one less than the CFF header takes.
  auto shortFont = fontWithTables({{tag("CFF "), {1, 0, 4}}});
  EXPECT_EQ(VoFontCFFTable::CFFTableForFont(shortFont.get()), nullptr);
  auto none = fontWithTables({{tag("head"), {0, 0, 0, 0}}});
  EXPECT_EQ(VoFontCFFTable::CFFTableForFont(none.get()), nullptr);
  EXPECT_EQ(VoFontCFFTable::CFFTableForFont(nullptr), nullptr);
  VoFCFFHeader header{1, 2, 3, 4};
  auto reader = VoFontTable::fontTable(shortFont.get(), tag("CFF "));
  // The general reader does open the short table, so the header reader's own size check is reached
  // here. The header is filled with other values beforehand to show that a failure clears it.
  EXPECT_FALSE(VoFCFFHeaderCreate(reader.get(), &header));
  EXPECT_EQ(header._hdrSize, 0);
}

TEST(VoFontCIDTable, HeaderAndRearrangedFlag) {
  Bytes cid;
  // The word after the version is the rearranged flag, the next one the CID count, and the 3
  // before the padding the FD count.
  cid.u32(0x00010000).u16(1).u16(8284).u32(1000).u32(200).u32(800).u16(3).zeros(3);  // 25 bytes
  auto font = fontWithTables({{tag("CID "), cid.v}});
  auto table = VoFontCIDTable::CIDTableForFont(font.get());
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->isRearrangedFont());
  EXPECT_EQ(table->numberOfCIDs(), 8284);
  EXPECT_EQ(table->header()._FDCount, 3);
  EXPECT_FALSE(table->getROS().has_value());

  // One byte less than the complete header is already refused.
  cid.v.resize(24);
  auto shortFont = fontWithTables({{tag("CID "), cid.v}});
  EXPECT_EQ(VoFontCIDTable::CIDTableForFont(shortFont.get()), nullptr);
}

// glyph -> CID as fontTools reads the charset; "ROS ..." first.
std::vector<uint16_t> fontToolsCharset(const std::string &path, CFIndex face, std::string &ros) {
  bool ok = false;
  // The dump starts with a word, the registry, the ordering and the supplement, then has a glyph
  // and CID pair for each glyph. Reading by >> relies on none of the names holding a space.
  std::istringstream in(fontToolsDump("charset", path, face, ok));
  EXPECT_TRUE(ok) << path;
  std::string word, registry, ordering;
  int supplement = 0;
  in >> word >> registry >> ordering >> supplement;
  ros = registry + " " + ordering + "-" + std::to_string(supplement);
  std::vector<uint16_t> cids;
  uint32_t glyph, cid;
  while (in >> glyph >> cid) {
    // The pairs must come in glyph order without gaps, because the result is indexed by glyph.
    EXPECT_EQ(glyph, cids.size());
    cids.push_back(static_cast<uint16_t>(cid));
  }
  return cids;
}

// Checks the reader against fontTools in both directions. The loops over glyphs use ASSERT, so the
// first mismatch ends this helper instead of reporting tens of thousands of glyphs, but the
// calling test goes on after it.
void expectCharsetAgrees(CTFontRef font, const std::string &path, CFIndex face) {
  auto cff = VoFontCFFTable::CFFTableForFont(font);
  ASSERT_TRUE(cff);
  std::string ros;
  std::vector<uint16_t> cids = fontToolsCharset(path, face, ros);
  ASSERT_EQ(cids.size(), static_cast<size_t>(CTFontGetGlyphCount(font)));
  EXPECT_EQ(cff->getROS(), ros);
  std::vector<bool> held(65536, false);
  for (size_t g = 0; g < cids.size(); ++g) {
    ASSERT_EQ(cff->getCIDFromGID(static_cast<uint16_t>(g)), cids[g]) << path << " glyph " << g;
    // Glyph 0 is left out of the way back, since 0 is also the answer for a CID that isn't found
    // and would prove nothing.
    if (g) {
      ASSERT_EQ(cff->getGIDFromCID(cids[g]), g) << path << " cid " << cids[g];
    }
    held[cids[g]] = true;
  }
  // CIDs that no glyph holds must give 0. A sample below 2000 is enough to reach gaps, and it
  // starts at 1 because CID 0 belongs to glyph 0.
  for (uint32_t cid = 1; cid < 2000; ++cid) {
    if (!held[cid]) {
      EXPECT_EQ(cff->getGIDFromCID(static_cast<uint16_t>(cid)), 0) << path << " cid " << cid;
    }
  }
}

TEST(VoFontCFFTable, AdobeJapan1FixturesInEveryCharsetFormat) {
  for (int format : {0, 1, 2}) {
    std::string path = fixturePath(("AdobeJapan1-charset" + std::to_string(format) + ".otf").c_str());
    if (!fileExists(path)) GTEST_SKIP() << "fixture fonts not built (python3-fonttools missing)";
    ZvCFRef<CTFontRef> font(ZvCTFontCreateWithFile(path.c_str(), 0, 12));
    ASSERT_TRUE(font);
    auto cff = VoFontCFFTable::CFFTableForFont(font.get());
    ASSERT_TRUE(cff);
    EXPECT_EQ(cff->getROS(), "Adobe Japan1-6");
    EXPECT_EQ(cff->numberOfCIDs(), 23060);
    auto charset = cff->topDict().at(kVoFCFFTopDictCharsetKey).numbers.at(0).integer;
    // The first byte of a charset is its format. This makes sure that the fixture really uses the
    // format its name promises, so that all three are exercised.
    EXPECT_EQ(cff->getUInt8AtOffset(static_cast<uint32_t>(charset)), format) << path;
    expectCharsetAgrees(font.get(), path, 0);
  }
}

TEST(VoFontCFFTable, RealCIDFontAgreesWithFontTools) {
  auto font = installedFont("NotoSansCJKjp-Regular");
  if (!font) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  CFIndex face = 0;
  // The font file may be a collection, so the face index goes along with the path and fontTools
  // reads the same face.
  std::string path = filePath(font.get(), &face);
  auto cff = VoFontCFFTable::CFFTableForFont(font.get());
  ASSERT_TRUE(cff);
  EXPECT_EQ(cff->numberOfCIDs(), 65535);
  EXPECT_FALSE(cff->names().empty());
  expectCharsetAgrees(font.get(), path, face);
}

}  // namespace

// Name INDEX offsets that go back would hand the same bytes out again and again (a 512 KB
// font gave a gigabyte of names); such an INDEX gives no objects, and its neighbours still
// read.
TEST(VoFontCFFTable, IndexWhoseOffsetsGoBackGivesNoObjects) {
  const uint32_t count = 2001;  // odd: the last offset, 4001, ends the INDEX where its data ends
  Bytes names;
  names.u16(count).u8(2);
  // An object runs from its offset to the next one, so the 1001 objects of even index would each
  // cover all 4000 bytes, about 4 MB out of 4000 bytes of data.
  for (uint32_t i = 0; i <= count; ++i) names.u16(i % 2 ? 4001 : 1);  // 1, 4001, 1, 4001, ...
  names.zeros(4000);
  for (size_t i = names.v.size() - 4000; i < names.v.size(); ++i) names.v[i] = 'N';
  Bytes cff;
  // The Top DICT INDEX holds one empty DICT, which is enough for a reader to be made.
  cff.u8(1).u8(0).u8(4).u8(4).raw(names).raw(cffIndex({{}})).raw(cffIndex({text("Adobe")})).raw(cffIndex({}));
  auto font = fontWithTables({{tag("CFF "), cff.v}}, 4);
  auto reader = VoFontCFFTable::CFFTableForFont(font.get());
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->names().empty());
  // The INDEX still ends where its last offset says, at 2 + 1 + 2 * 2002 + 4000 = 8007 bytes, so
  // the ones after it are found at their right places.
  EXPECT_EQ(reader->strings(), std::vector<std::string>{"Adobe"});
  EXPECT_EQ(reader->stringForSID(391), "Adobe");

  // The same INDEX with offsets that ascend gives its objects, together the data's bytes.
  Bytes ascending;
  // Two objects with one-byte offsets 1, 3 and 6: the first has 3 - 1 = 2 bytes, the second 6 - 3
  // = 3.
  ascending.u16(2).u8(1).u8(1).u8(3).u8(6).raw(text("ABCDE"));
  Bytes cff2;
  cff2.u8(1).u8(0).u8(4).u8(4).raw(ascending).raw(cffIndex({{}})).raw(cffIndex({})).raw(cffIndex({}));
  auto font2 = fontWithTables({{tag("CFF "), cff2.v}}, 4);
  auto reader2 = VoFontCFFTable::CFFTableForFont(font2.get());
  ASSERT_TRUE(reader2);
  EXPECT_EQ(reader2->names(), (std::vector<std::string>{"AB", "CDE"}));
}
