// Dictionary file frame: header layouts, kinds, identity, key codes, fixed-area table and
// index structures.
#include <gtest/gtest.h>

#include <cstring>

#include "dic_fixture.h"
#include "qeldichdr.h"

namespace t_base_dic_header_test {

// Builds dictionary file structures by hand as byte images, passes them through the parsers and
// writers, and compares fields and bytes in both directions. The small Put helpers and CommonImage
// place values at absolute byte offsets, so the offsets in the tests are the file format itself.
// Header tests start from the shared first 140 bytes and add the numbers of one layout. The later
// tests take the fixed-area table, the index header and the index elements, first as a round trip
// and then at the exact limit where a check turns from success to failure.
void PutText(Bytes &img, size_t off, const char *s) { std::memcpy(img.data() + off, s, std::strlen(s)); }
void Put16At(Bytes &img, size_t off, uint32_t v) { Set16(img.data() + off, v); }
void Put32At(Bytes &img, size_t off, uint32_t v) { Set32(img.data() + off, v); }

// The text fields, code bytes and identity word shared by both layouts.
Bytes CommonImage(const char *magic) {
  // The zero fill is part of the expected result: text shorter than its field must be padded with
  // zeros, because the round-trip tests compare these bytes with what GetHeader writes.
  Bytes img(QDIC_HEADER_SIZE, 0);
  PutText(img, 0, magic);
  PutText(img, 16, "Test dictionary");
  PutText(img, 64, "(c) nobody");
  PutText(img, 112, "20.1");
  PutText(img, 120, "20240305");
  const uint8_t codes[8] = {7, 5, 32, 128, 5, 0, 128, 64};
  std::memcpy(img.data() + 128, codes, 8);
  const uint8_t id[4] = {0x01, 0x02, 0x00, 0x00};
  std::memcpy(img.data() + 136, id, 4);
  return img;
}

TEST(DicHeader, OldLayoutIsReadAndWrittenBackInTheCurrentLayout) {
  Bytes old = CommonImage("$OXTA_UDIC$");
  // The numbers sit elsewhere in the current layout: 140 and 142 move to 144 and 146, 144 to 152
  // move up by 4, 156 goes to 196, and 164 to 176 move up by 12. The expectations on cur below
  // follow this mapping.
  Put16At(old, 140, 4096);
  Put16At(old, 142, 12);
  Put32At(old, 144, 7);       // registration counter
  Put32At(old, 148, 100);     // keys
  Put32At(old, 152, 150);     // records
  Put32At(old, 156, 9);       // word types 4 and 8
  Put32At(old, 160, 0xDEAD);  // read, never written back
  Put32At(old, 164, 256);
  Put32At(old, 168, 4096);
  Put32At(old, 172, 8192);
  // Offset 188 is where the current layout keeps the body end, as the check of 16384 there shows,
  // so an image with the value at 176 and zero at 188 must still yield m_nBodyEnd.
  Put32At(old, 176, 16384);   // body end; 188 stays 0

  QDicHeader h;
  ASSERT_EQ(h.SetHeader(old.data(), old.size()), QS_Success);
  EXPECT_EQ(h.m_nBlockSize, 4096);
  EXPECT_EQ(h.m_nIndexCount, 12);
  EXPECT_EQ(h.m_nRegCount, 7u);
  EXPECT_EQ(h.m_nKeyCount, 100u);
  EXPECT_EQ(h.m_nRecCount, 150u);
  EXPECT_EQ(h.m_nWordCnt48, 9u);
  EXPECT_EQ(h.m_nOld160, 0xDEADu);
  EXPECT_EQ(h.m_nFixStart, 256u);
  EXPECT_EQ(h.m_nIndexStart, 4096u);
  EXPECT_EQ(h.m_nBodyStart, 8192u);
  EXPECT_EQ(h.m_nBodyEnd, 16384u);
  EXPECT_EQ(h.m_nWordCnt12, 0u);
  EXPECT_EQ(h.m_nKugiriCnt, 0u);
  EXPECT_EQ(h.m_nNlpKeyCount, 0u);

  // Filled with 0xAA so that a byte GetHeader fails to write shows up; the loop from 208 on relies
  // on this to prove that the tail is cleared and not just left alone.
  Bytes cur(QDIC_HEADER_SIZE, 0xAA);
  h.GetHeader(cur.data());
  EXPECT_EQ(Bytes(cur.begin(), cur.begin() + 140), Bytes(old.begin(), old.begin() + 140));
  EXPECT_EQ(Get32(cur.data() + 140), 0u);
  EXPECT_EQ(Get16(cur.data() + 144), 4096);
  EXPECT_EQ(Get16(cur.data() + 146), 12);
  EXPECT_EQ(Get32(cur.data() + 148), 7u);
  EXPECT_EQ(Get32(cur.data() + 152), 100u);
  EXPECT_EQ(Get32(cur.data() + 156), 150u);
  EXPECT_EQ(Get32(cur.data() + 160), 0u);  // the old value at 160 is dropped
  EXPECT_EQ(Get32(cur.data() + 176), 256u);
  EXPECT_EQ(Get32(cur.data() + 180), 4096u);
  EXPECT_EQ(Get32(cur.data() + 184), 8192u);
  EXPECT_EQ(Get32(cur.data() + 188), 16384u);
  EXPECT_EQ(Get32(cur.data() + 196), 9u);
  for (size_t i = 208; i < QDIC_HEADER_SIZE; ++i) EXPECT_EQ(cur[i], 0) << i;

  // Read again, the new image has the same fields.
  QDicHeader again;
  ASSERT_EQ(again.SetHeader(cur.data()), QS_Success);
  // The rewritten image has no place for the old word at 160, so the reread header cannot hold
  // 0xDEAD. Without this line the comparison of the whole objects would fail on that one field.
  h.m_nOld160 = 0;
  EXPECT_EQ(std::memcmp(&again, &h, sizeof h), 0);
}

TEST(DicHeader, CurrentLayoutRoundTripsByteIdentically) {
  Bytes img = CommonImage("$OXTA_NLP_EDIC$");
  uint32_t v = 0x01020304;
  Put16At(img, 144, 4096);
  Put16At(img, 146, 5120);
  // Adding 0x11 each time gives the thirteen words different values, from 0x01020315 to
  // 0x010203E1, so two swapped fields or a wrong byte order break the comparison. Bytes 140 to 143
  // and 168 to 175 stay zero and must come back as zero.
  for (size_t off = 148; off <= 164; off += 4) Put32At(img, off, v += 0x11);
  for (size_t off = 176; off <= 204; off += 4) Put32At(img, off, v += 0x11);
  QDicHeader h;
  ASSERT_EQ(h.SetHeader(img.data(), img.size()), QS_Success);
  EXPECT_EQ(h.GetType(), QDT_NlpExpert);
  EXPECT_EQ(h.GetDicNumber(), 2);
  Bytes out(QDIC_HEADER_SIZE, 0);
  h.GetHeader(out.data());
  EXPECT_EQ(out, img);
}

TEST(DicHeader, ShortOrMissingImageIsRefused) {
  QDicHeader h;
  Bytes img = CommonImage("$OXTA_MDIC$");
  EXPECT_EQ(h.SetHeader(nullptr), QS_BadArgument);
  // One byte short of a full header is already refused, and with a different status than a null
  // pointer.
  EXPECT_EQ(h.SetHeader(img.data(), 255), QS_EndOfFile);
  EXPECT_EQ(h.m_nKeyCode, 0);  // nothing taken from a short image
}

// One row of the kind table: the magic goes to offset 0 and the version text to offset 112. The
// version decides only for the ODIC and LDIC rows; the others all carry "1".
struct KindCase {
  const char *magic;
  const char *version;
  QDicType type;
};

TEST(DicHeader, EachKindIsRecognisedByItsMagic) {
  // The ODIC rows accept 7 and 19.0 but not 20, while the LDIC rows accept 19 and 19.5 but neither
  // 18 nor 190. The number before the point must therefore be read whole: matching the first two
  // characters would let 190 pass as 19.
  const KindCase cases[] = {
      {"$OXTA_MDIC$", "1", QDT_Main},
      {"$OXTA_UDIC$", "1", QDT_User},
      {"$OXTA_EDIC$", "1", QDT_Expert},
      {"$OXTA_NLP_MDIC$", "1", QDT_NlpMain},
      {"$OXTA_NLP_UDIC$", "1", QDT_NlpUser},
      {"$OXTA_NLP_EDIC$", "1", QDT_NlpExpert},
      {"$OXTA_RUI_MDIC$", "1", QDT_RuiMain},
      {"$OXTA_RUI_UDIC$", "1", QDT_RuiUser},
      {"$OXTA_RUI_EDIC$", "1", QDT_RuiExpert},
      {"$OXTA_WAEI_MDIC$", "1", QDT_WaeiMain},  // 16 bytes, no NUL needed
      {"$OXTA_WAEI_UDIC$", "1", QDT_WaeiUser},
      {"$OXTA_WAEI_EDIC$", "1", QDT_WaeiExpert},
      // Older magics by the version number.
      {"$OXTA_ODIC$", "19.0", QDT_Expert},
      {"$OXTA_ODIC$", "7", QDT_Expert},
      {"$OXTA_ODIC$", "20", QDT_None},
      {"$OXTA_NLP_ODIC$", "19", QDT_NlpExpert},
      {"$OXTA_NLP_ODIC$", "21", QDT_None},
      {"$OXTA_LDIC$", "19", QDT_Expert},
      {"$OXTA_LDIC$", "18", QDT_None},
      {"$OXTA_LDIC$", "190", QDT_None},
      {"$OXTA_NLP_LDIC$", "19.5", QDT_NlpExpert},
      {"$OXTA_NLP_LDIC$", "20", QDT_None},
      // A current magic followed by more bytes is no kind.
      {"$OXTA_MDIC$X", "1", QDT_None},
      {"$OXTA_UDIC", "1", QDT_None},
      {"$oxta_mdic$", "1", QDT_None},
      {"GDIC", "1", QDT_None},
      {"", "1", QDT_None},
  };
  for (const KindCase &c : cases) {
    Bytes img(QDIC_HEADER_SIZE, 0);
    std::memcpy(img.data(), c.magic, std::strlen(c.magic));
    std::memcpy(img.data() + 112, c.version, std::strlen(c.version));
    EXPECT_EQ(QELDicCheck(img.data()), c.type) << c.magic << " " << c.version;
    QDicHeader h;
    // SetHeader succeeds for an unknown magic and for a header whose numbers are all zero. Reading
    // does not validate, so callers have to ask GetType and CheckFrame themselves.
    ASSERT_EQ(h.SetHeader(img.data()), QS_Success);
    EXPECT_EQ(h.GetType(), c.type) << c.magic;
  }
  EXPECT_EQ(QELDicCheck(nullptr), QDT_None);
}

TEST(DicHeader, KindNeedsTheBytesItCompares) {
  const char magic[] = "$OXTA_MDIC$";  // 11 characters and the NUL
  Bytes img(QDIC_HEADER_SIZE, 0);
  std::memcpy(img.data(), magic, sizeof magic);
  EXPECT_EQ(QDicCheckImage(img.data(), 11), QDT_None);  // the NUL is not there
  EXPECT_EQ(QDicCheckImage(img.data(), 12), QDT_Main);
  Bytes old(QDIC_HEADER_SIZE, 0);
  std::memcpy(old.data(), "$OXTA_ODIC$", 11);
  EXPECT_EQ(QDicCheckImage(old.data(), 64), QDT_None);  // no version text
  // 120 is the first length that contains the whole version field, 112 plus 8 bytes. The older
  // magics cannot be judged on less, though the magic itself is complete.
  EXPECT_EQ(QDicCheckImage(old.data(), 120), QDT_Expert);
}

TEST(DicHeader, TextFieldsKeepTheirWidths) {
  QDicHeader h;
  std::string name48(48, 'n'), name49(49, 'n');
  EXPECT_EQ(h.SetDicName(name48.c_str()), QS_Success);
  // A name of exactly 48 characters fills the field and leaves no room for a terminator, so it is
  // compared by length here. Code that treats m_szDicName as a C string would read on into the
  // next field.
  EXPECT_EQ(std::memcmp(h.m_szDicName, name48.data(), 48), 0);
  EXPECT_EQ(h.SetDicName(name49.c_str()), QS_BadArgument);
  EXPECT_EQ(h.SetDicName(""), QS_BadArgument);
  EXPECT_EQ(h.SetDicName(nullptr), QS_BadArgument);
  // Set after a name of 48 characters on purpose: if the setter did not clear the remainder, the
  // field would read "short" followed by the old letters.
  EXPECT_EQ(h.SetDicName("short"), QS_Success);
  EXPECT_EQ(std::string(h.m_szDicName), "short");  // the rest zeroed
  EXPECT_EQ(h.SetType("$OXTA_WAEI_UDIC$"), QS_Success);
  EXPECT_EQ(h.GetType(), QDT_WaeiUser);
  EXPECT_EQ(h.SetType("$OXTA_WAEI_UDIC$$"), QS_BadArgument);
  EXPECT_EQ(h.SetType(""), QS_BadArgument);
  EXPECT_EQ(h.SetCopyright(""), QS_BadArgument);
  EXPECT_EQ(h.SetVersion("12345678"), QS_Success);
  EXPECT_EQ(h.SetVersion("123456789"), QS_BadArgument);
  EXPECT_EQ(h.SetVersion(""), QS_Success);
  EXPECT_EQ(h.SetDate(""), QS_Success);
  const char zeros[8] = {};
  EXPECT_EQ(std::memcmp(h.m_szVersion, zeros, 8), 0);
  EXPECT_EQ(std::memcmp(h.m_szDate, zeros, 8), 0);
}

TEST(DicHeader, AccessModeAndKeyDefaults) {
  const struct {
    uint8_t id[4];
    int mode;
  } modes[] = {
      {{0x00, 0x02, 0, 0}, 2}, {{0x02, 0x40, 0, 0}, 1}, {{0x01, 0x01, 0, 0}, 2},
      {{0x00, 0x01, 0, 0}, 1}, {{0xFF, 0x03, 0, 0}, 2}, {{0x00, 0x10, 0, 0}, 1},
  };
  // In these rows the mode is 2 when bit 0 of the first byte or bit 1 of the second is set, and 1
  // otherwise: {0x02, 0x40} has neither bit and gives 1, {0x01, 0x01} has the first and gives 2.
  for (const auto &m : modes) EXPECT_EQ(QELDicAcMode(m.id), m.mode);
  // Indexed by key code. Code 10 is the first without a default, and 0 is the answer for such
  // codes, not an error status.
  const int sizes[] = {32, 32, 64, 64, 64, 64, 96, 32, 64, 96, 0};
  for (int code = 0; code <= 10; ++code) EXPECT_EQ(QELKeyDefSize(code), sizes[code]) << code;
  EXPECT_EQ(QELKeyDefSize(255), 0);
}

TEST(DicHeader, FrameIsCheckedAgainstTheFile) {
  QDicHeader h;
  h.m_nBlockSize = 4096;
  h.m_nFixStart = 256;
  h.m_nIndexStart = 4096;
  h.m_nBodyStart = 8192;
  h.m_nBodyEnd = 16384;
  // The frame must be ordered as fixed area, index, body start, body end, and the file must reach
  // the body end. A short file is reported as QS_EndOfFile, a contradiction between the fields as
  // QS_BadDictionary.
  EXPECT_EQ(h.CheckFrame(16384), QS_Success);
  EXPECT_EQ(h.CheckFrame(16383), QS_EndOfFile);  // a cut file
  // Each case alters one field of a fresh copy and passes a file size far beyond 16384, so only
  // that field can cause the refusal.
  QDicHeader bad = h;
  bad.m_nIndexStart = 9000;  // after the body start
  EXPECT_EQ(bad.CheckFrame(1u << 20), QS_BadDictionary);
  bad = h;
  bad.m_nFixStart = 100;  // inside the header
  EXPECT_EQ(bad.CheckFrame(1u << 20), QS_BadDictionary);
  bad = h;
  bad.m_nBlockSize = 0;
  EXPECT_EQ(bad.CheckFrame(1u << 20), QS_BadDictionary);
}

TEST(DicFixIndex, AreasRoundTripAndMustLieInsideTheFixedArea) {
  QDFixIndex t;
  t.m_aOffset[QDIC_AREA_LEARN] = 64;
  t.m_aSize[QDIC_AREA_LEARN] = 94720;
  Bytes img(QDIC_FIXINDEX_SIZE, 0);
  t.GetFixIndex(img.data());
  // The table holds an offset and size pair of 8 bytes per area, so area 2 starts at byte 16.
  // Eight areas make 64 bytes, which is why GetArea refuses 8 and an image of 63 bytes is too
  // short.
  EXPECT_EQ(Get32(img.data() + 16), 64u);
  EXPECT_EQ(Get32(img.data() + 20), 94720u);
  QDFixIndex back;
  ASSERT_EQ(back.SetFixIndex(img.data(), img.size()), QS_Success);
  uint32_t off, size;
  ASSERT_EQ(back.GetArea(2, &off, &size), QS_Success);
  EXPECT_EQ(off, 64u);
  EXPECT_EQ(size, 94720u);
  EXPECT_EQ(back.GetArea(8, &off, &size), QS_BadArgument);
  EXPECT_EQ(back.Check(64 + 94720), QS_Success);
  EXPECT_EQ(back.Check(64 + 94719), QS_BadDictionary);
  // In 32 bits 0xFFFFFFF0 + 0x20 is 0x10, which would look well inside the area. The check must
  // not rely on the wrapped sum.
  back.m_aOffset[5] = 0xFFFFFFF0u;  // offset + size would wrap
  back.m_aSize[5] = 0x20;
  EXPECT_EQ(back.Check(0xFFFFFFFFu), QS_BadDictionary);
  back.m_aOffset[5] = 10;  // inside the table
  EXPECT_EQ(back.Check(100000), QS_BadDictionary);
  EXPECT_EQ(back.SetFixIndex(img.data(), 63), QS_EndOfFile);
}

TEST(DicIndex, HeaderRoundTripsAndIsChecked) {
  QDIndexHeader h;
  h.m_nOffset = 16;
  h.m_nElemSize = 20;
  h.m_nUsed1 = 3;
  h.m_nSlots1 = 10;
  h.m_nUsed2 = 1;
  h.m_nSlots2 = 5;
  uint8_t img[12];
  h.GetIdxHeader(img);
  const uint8_t want[12] = {0, 16, 0, 20, 0, 3, 0, 10, 0, 1, 0, 5};
  EXPECT_EQ(std::memcmp(img, want, 12), 0);
  QDIndexHeader back;
  ASSERT_EQ(back.SetIdxHeader(img, sizeof img), QS_Success);
  EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
  EXPECT_EQ(back.SetIdxHeader(img, 11), QS_EndOfFile);

  // The space is counted by slots, not by used elements: 16 + (10 + 5) * 20 = 316 bytes must fit,
  // although only 3 + 1 elements are in use.
  EXPECT_EQ(h.Check(16 + 15 * 20), QS_Success);
  EXPECT_EQ(h.Check(16 + 15 * 20 - 1), QS_BadDictionary);
  QDIndexHeader bad = h;
  bad.m_nUsed1 = 11;
  EXPECT_EQ(bad.Check(100000), QS_BadDictionary);
  bad = h;
  bad.m_nElemSize = 19;
  EXPECT_EQ(bad.Check(100000), QS_BadDictionary);
  bad = h;
  bad.m_nOffset = 4;  // over the header itself
  EXPECT_EQ(bad.Check(100000), QS_BadDictionary);
  bad = h;
  // The largest 16-bit values need 65535 + 131070 * 20 = 2686935 bytes, so the sum must be done in
  // more than 16 bits. 0x200000 is 2097152 and too small.
  bad.m_nSlots1 = bad.m_nSlots2 = 0xFFFF;
  bad.m_nOffset = 0xFFFF;
  EXPECT_EQ(bad.Check(0xFFFFFFFFu), QS_Success);  // large but fits
  EXPECT_EQ(bad.Check(0x200000), QS_BadDictionary);
}

TEST(DicIndex, ElementsRoundTripAndStayInsideTheirRegion) {
  QDIndexElement e;
  e.InitElement(0x12345678, 0x1111, 0x2222);
  const uint8_t key[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A nonzero third argument takes the eighth byte, leaving room for seven key bytes. Without it,
  // as in the later call with length 10, all eight bytes come from the key.
  e.SetStartKey(key, 10, 3);
  const uint8_t want[8] = {1, 2, 3, 4, 5, 6, 7, 3};
  EXPECT_EQ(std::memcmp(e.m_aStartKey, want, 8), 0);
  e.m_nThird = 0x3333;
  e.m_nFourth = 0x4444;
  uint8_t img[20];
  e.GetIdxElement(img);
  const uint8_t wantImg[20] = {1, 2, 3, 4, 5, 6, 7, 3, 0x12, 0x34, 0x56, 0x78,
                               0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44};
  EXPECT_EQ(std::memcmp(img, wantImg, 20), 0);
  QDIndexElement back;
  ASSERT_EQ(back.SetIdxElement(img, 20), QS_Success);
  EXPECT_EQ(std::memcmp(&back, &e, sizeof e), 0);

  // Start keys.
  e.SetStartKey(key, 2, 0);
  const uint8_t two[8] = {1, 2, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(e.m_aStartKey, two, 8), 0);
  e.SetStartKey(key, 0, 5);  // nothing for length 0
  EXPECT_EQ(std::memcmp(e.m_aStartKey, two, 8), 0);
  e.SetStartKey(key, 10);
  EXPECT_EQ(std::memcmp(e.m_aStartKey, key, 8), 0);
  const uint8_t zero[3] = {0, 9, 9};
  e.SetStartKey(zero, 3);  // a key beginning with 0 changes nothing
  EXPECT_EQ(std::memcmp(e.m_aStartKey, key, 8), 0);

  e.EofElement();
  EXPECT_TRUE(e.IsEof());
  EXPECT_EQ(e.m_nOffset, 0u);
  EXPECT_EQ(e.m_nFirst + e.m_nSecond + e.m_nThird + e.m_nFourth, 0);

  // Blocks must lie inside the body.
  QDIndexElement b;
  b.InitElement(4096, 0, 0);
  EXPECT_EQ(b.CheckBlock(8192, 4096), QS_Success);
  EXPECT_EQ(b.CheckBlock(8191, 4096), QS_BadDictionary);
  // The block would end at 0xFFFFF000 + 0x1000, which is 0 in 32 bits; it must be refused even
  // with the largest limit.
  b.m_nOffset = 0xFFFFF000u;
  EXPECT_EQ(b.CheckBlock(0xFFFFFFFFu, 4096), QS_BadDictionary);

  // Elements are read from a region only where they lie inside it.
  QDIndexHeader h;
  h.m_nOffset = 16;
  h.m_nElemSize = 20;
  h.m_nSlots1 = 2;
  Bytes region(16 + 40, 0);
  // Slot 1 starts at 16 + 1 * 20 = 36 and ends at 56, the full region. Slot 2 is outside the table
  // and a bad argument, while slot 1 in the region cut by one byte is an end of file.
  std::memcpy(region.data() + 36, wantImg, 20);
  QByteReader r(region.data(), region.size());
  QDIndexElement got;
  ASSERT_EQ(QDGetIdxElement(r, h, 1, &got), QS_Success);
  EXPECT_EQ(got.m_nOffset, 0x12345678u);
  EXPECT_EQ(QDGetIdxElement(r, h, 2, &got), QS_BadArgument);
  QByteReader cut(region.data(), region.size() - 1);
  EXPECT_EQ(QDGetIdxElement(cut, h, 1, &got), QS_EndOfFile);
}

}  // namespace
