// The base reader: bounded big-endian reads at the cursor and at offsets, lazy loading,
// and the table list of a font.
#include "FontTestSupport.h"
#include "VoFontTable.h"

#include <gtest/gtest.h>

using namespace fonttest;

namespace {

// Checks the base reader on small hand-made tables whose bytes count up, so an expected value
// names the bytes it came from. The tests drive two families of reads: those at the cursor, which
// move it only when the whole value fits, and those at an offset, which leave it alone. Reads that
// do not fit give 0, an empty range or false.
const uint32_t kTest = tag("test");

// The font comes back through the parameter, so the caller owns it for as long as it uses the
// reader.
std::unique_ptr<VoFontTable> readerOf(const std::vector<uint8_t> &table, ZvCFRef<CTFontRef> &font) {
  font = fontWithTables({{kTest, table}});
  return VoFontTable::fontTable(font.get(), kTest);
}

TEST(VoFontTable, MissingTableReadsAsEmpty) {
  auto font = fontWithTables({{kTest, {1, 2, 3, 4}}});
  auto reader = VoFontTable::fontTable(font.get(), tag("none"));
  ASSERT_TRUE(reader);
  // A table the font lacks still gives a reader, one without data; only a null font gives no
  // reader at all.
  EXPECT_EQ(reader->loadedData(), nullptr);
  EXPECT_EQ(reader->readUInt8(), 0);
  EXPECT_EQ(reader->getUInt32AtOffset(0), 0u);
  EXPECT_TRUE(reader->bytesAtOffset(0).empty());
  EXPECT_EQ(reader->current(), 0);
  EXPECT_EQ(VoFontTable::fontTable(nullptr, kTest), nullptr);
}

TEST(VoFontTable, ReadsAreBigEndianAndBoundedAtTheCursor) {
  ZvCFRef<CTFontRef> font;
  auto r = readerOf({1, 2, 3, 4, 5, 6, 7, 8, 9}, font);
  EXPECT_EQ(r->readUInt64(), 0x0102030405060708ull);
  EXPECT_EQ(r->getUInt64AtOffset(0), 0x0102030405060708ull);
  EXPECT_EQ(r->current(), 8);
  EXPECT_EQ(r->readUInt16(), 0);  // one byte left: nothing read, cursor stays
  EXPECT_EQ(r->current(), 8);
  EXPECT_EQ(r->readUInt8(), 9);
  EXPECT_EQ(r->readUInt8(), 0);
  EXPECT_EQ(r->current(), 9);

  r->setCurrent(7);  // length - 2
  EXPECT_EQ(r->readUInt16(), 0x0809);
  EXPECT_EQ(r->current(), 9);
  r->setCurrent(6);
  EXPECT_EQ(r->readUInt24(), 0x070809u);
  // A negative cursor is kept as it was set, and a read there returns 0 without moving it.
  r->setCurrent(-1);
  EXPECT_EQ(r->readUInt32(), 0u);
  EXPECT_EQ(r->current(), -1);

  EXPECT_EQ(r->getUInt24AtOffset(6), 0x070809u);
  EXPECT_EQ(r->getUInt24AtOffset(7), 0u);
  // Adding the size of the value to this offset in 32 bits would wrap round to 1 and look in
  // range.
  EXPECT_EQ(r->getUInt16AtOffset(0xFFFFFFFF), 0);
  // The table has 9 bytes: 5 + 4 ends exactly at the end, 6 + 4 is one byte too far.
  EXPECT_EQ(r->getUInt32AtOffset(5), 0x06070809u);
  EXPECT_EQ(r->getUInt32AtOffset(6), 0u);
}

TEST(VoFontTable, ByteCopiesStopAtTheEnd) {
  ZvCFRef<CTFontRef> font;
  auto r = readerOf({1, 2, 3, 4, 5, 6, 7, 8}, font);
  uint8_t buf[10] = {};
  r->setCurrent(4);
  EXPECT_EQ(r->readBytes(buf, 10), 4u);  // 10 asked, 4 left
  EXPECT_EQ(buf[3], 8);
  EXPECT_EQ(r->current(), 8);
  EXPECT_EQ(r->readBytes(buf, 10), 0u);
  r->setCurrent(0);
  EXPECT_EQ(r->readBytes(buf, 0), 0u);

  uint8_t two[2] = {0xAA, 0xAA};
  EXPECT_TRUE(r->getBytes(two, CFRangeMake(6, 2)));  // ends exactly at the end
  EXPECT_EQ(two[1], 8);
  // The marker goes back in because the copy above overwrote it with 7; finding it again shows
  // that a refused copy writes nothing.
  two[0] = 0xAA;
  EXPECT_FALSE(r->getBytes(two, CFRangeMake(7, 2)));  // one byte further
  EXPECT_EQ(two[0], 0xAA);
  EXPECT_FALSE(r->getBytes(two, CFRangeMake(-1, 1)));
}

TEST(VoFontTable, BytesAtOffsetIsBoundedByTheTable) {
  ZvCFRef<CTFontRef> font;
  auto r = readerOf({1, 2, 3, 4}, font);
  EXPECT_EQ(r->bytesAtOffset(1).size(), 3u);
  EXPECT_EQ(r->bytesAtOffset(1).u16(0), 0x0203);
  EXPECT_TRUE(r->bytesAtOffset(4).empty());
  EXPECT_TRUE(r->bytesAtOffset(100).empty());
}

TEST(VoFontTable, ReleasedDataLoadsAgain) {
  ZvCFRef<CTFontRef> font;
  auto r = readerOf({0xAB, 0xCD}, font);
  EXPECT_EQ(r->getUInt16AtOffset(0), 0xABCD);
  EXPECT_NE(r->loadedData(), nullptr);
  r->setCurrent(1);
  // The next read has to load the table again and still starts at offset 1, so it returns the
  // second byte.
  r->releaseData();
  EXPECT_EQ(r->current(), 1);  // the cursor keeps its value across loads
  EXPECT_EQ(r->readUInt8(), 0xCD);
  EXPECT_EQ(r->tag(), kTest);
  EXPECT_EQ(r->fontSize(), 12.0);
}

TEST(VoFontTable, TablesForFontListsTheDirectory) {
  auto font = fontWithTables({{tag("cmap"), {0, 0, 0, 0}}, {tag("head"), std::vector<uint8_t>(54)}});
  EXPECT_EQ(VoFontTable::tablesForFont(font.get()), (std::vector<std::string>{"cmap", "head"}));
  EXPECT_TRUE(VoFontTable::tablesForFont(nullptr).empty());
}

}  // namespace
