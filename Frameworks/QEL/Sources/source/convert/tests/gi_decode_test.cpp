// Grammar-information bytes: part-of-speech codes both ways, decoding, concepts, reading
// information.
#include <gtest/gtest.h>

#include <vector>

#include "qelgi.h"

namespace t_convert_gi_decode_test {

using Bytes = std::vector<uint8_t>;

std::vector<uint16_t> Codes(const QGrmInf &e) { return std::vector<uint16_t>(e.m_nHinshi, e.m_nHinshi + e.m_nHinNum); }

// Every base code QSetGI knows and its class byte.
struct BaseCase {
  uint16_t code;
  uint8_t cls;
};
const BaseCase kBase[] = {
    {1, 1},     {9, 2},     {17, 3},    {25, 4},    {33, 5},    {41, 6},    {49, 7},    {57, 8},    {65, 9},
    {73, 10},   {81, 11},   {87, 12},   {93, 13},   {97, 14},   {105, 15},  {113, 16},  {121, 17},  {122, 18},
    {130, 19},  {136, 20},  {140, 21},  {141, 22},  {147, 23},  {153, 24},  {158, 25},  {163, 26},  {168, 27},
    {169, 28},  {170, 29},  {171, 30},  {172, 31},  {173, 32},  {174, 33},  {175, 34},  {176, 35},  {289, 36},
    {177, 37},  {178, 38},  {179, 39},  {180, 40},  {181, 41},  {203, 42},  {290, 43},  {182, 44},  {183, 45},
    {184, 46},  {228, 48},  {211, 49},  {229, 50},  {230, 51},  {231, 52},  {232, 53},  {233, 54},  {234, 55},
    {235, 56},  {236, 57},  {237, 58},  {238, 59},  {239, 60},  {240, 61},  {241, 62},  {242, 63},  {243, 64},
    {244, 65},  {245, 66},  {246, 67},  {247, 68},  {248, 69},  {249, 70},  {250, 71},  {251, 72},  {252, 73},
    {253, 74},  {254, 75},  {255, 76},  {256, 77},  {257, 78},  {258, 79},  {212, 80},  {259, 81},  {260, 82},
    {261, 83},  {262, 84},  {263, 85},  {264, 86},  {265, 87},  {219, 88},  {266, 89},  {267, 90},  {268, 91},
    {269, 92},  {270, 93},  {271, 94},  {272, 95},  {273, 96},  {274, 97},  {275, 98},  {276, 99},  {277, 100},
    {278, 101}, {279, 102}, {280, 103}, {281, 104}, {282, 105},
};

TEST(GiCodes, EveryBaseCodeRoundTrips) {
  for (const BaseCase &c : kBase) {
    SCOPED_TRACE(c.code);
    uint8_t out[QGI_MAXBYTES];
    ASSERT_EQ(QSetGI(out, c.code, 0), 1);
    EXPECT_EQ(out[0], c.cls);
    uint16_t gainen = 99;
    EXPECT_EQ(QGiToHcode(out, 1, &gainen), c.code);
    EXPECT_EQ(gainen, 0);
    QGiTbl t(out, 1);
    ASSERT_EQ(t.m_nCount, 1);
    EXPECT_EQ(t.m_Inf[0].m_nClass, c.cls);
    ASSERT_GE(t.m_Inf[0].m_nHinNum, 1);
    EXPECT_EQ(t.m_Inf[0].m_nHinshi[0], c.code);
  }
  // Codes chosen by a value byte.
  struct Valued {
    uint16_t code;
    Bytes gi;
  } valued[] = {{330, {0xAF, 1}}, {331, {0xAF, 2}}, {283, {0xEA, 1}}, {284, {0xEA, 2}}};
  for (const Valued &v : valued) {
    uint8_t out[QGI_MAXBYTES];
    ASSERT_EQ(QSetGI(out, v.code, 0), 2);
    EXPECT_EQ(Bytes(out, out + 2), v.gi);
    EXPECT_EQ(QGiToHcode(out, 2, nullptr), v.code);
  }
  // Sub-codes and unused numbers have no bytes of their own.
  for (uint16_t code : {0, 2, 185, 213, 285, 332}) {
    uint8_t out[QGI_MAXBYTES];
    EXPECT_EQ(QSetGI(out, code, 0), 0) << code;
  }
}

TEST(GiCodes, UserWordsMapTheFirstThreeVerbClassesToOne) {
  for (uint8_t cls : {1, 2, 3}) {
    uint8_t gi[] = {cls};
    EXPECT_EQ(QGiToHcodeUser(gi, 1, nullptr), 1);
  }
  uint8_t four[] = {4}, noun[] = {48};
  EXPECT_EQ(QGiToHcodeUser(four, 1, nullptr), 25);
  EXPECT_EQ(QGiToHcode(four, 1, nullptr), 25);
  EXPECT_EQ(QGiToHcodeUser(noun, 1, nullptr), 228);
  uint8_t two[] = {2};
  EXPECT_EQ(QGiToHcode(two, 1, nullptr), 9);
}

TEST(GiCodes, ConceptsWrittenByQSetGIReadBack) {
  struct Case {
    uint16_t code, gainen;
    uint8_t cls;
  } cases[] = {{228, 777, 48}, {211, 5, 49}, {244, 9, 65}, {247, 3, 68}, {252, 260, 73}, {269, 20, 92}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    uint8_t out[QGI_MAXBYTES];
    ASSERT_EQ(QSetGI(out, c.code, c.gainen), 5);
    EXPECT_EQ(out[0], c.cls | 0x80);
    EXPECT_EQ(QGetGainenNo(out, 5), c.gainen);
    uint16_t g = 0;
    EXPECT_EQ(QGiToHcode(out, 5, &g), c.code);
    EXPECT_EQ(g, c.gainen);
    QGiTbl t(out, 5);
    ASSERT_EQ(t.m_nCount, 1);
    ASSERT_EQ(t.m_Inf[0].m_nGaiNum, 1);
    EXPECT_EQ(t.m_Inf[0].m_nGainen[0], c.gainen);
    EXPECT_EQ(t.m_Inf[0].m_nValue, 0u);
  }
  // 777 is two 7-bit groups.
  uint8_t out[QGI_MAXBYTES];
  QSetGI(out, 228, 777);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0xB0, 0x80, 0x80, 0x86, 0x09}));
  // Verbs and counters take no concept.
  EXPECT_EQ(QSetGI(out, 1, 5), 1);
  EXPECT_EQ(QSetGI(out, 272, 5), 1);
  // QGetGainenNo needs more than four bytes beginning with three continued ones.
  EXPECT_EQ(QGetGainenNo(out, 0), 0);
  const uint8_t four[] = {0xB0, 0x80, 0x80, 0x06};
  EXPECT_EQ(QGetGainenNo(four, 4), 0);
  const uint8_t open[] = {0xB0, 0x05, 0x80, 0x86, 0x09};
  EXPECT_EQ(QGetGainenNo(open, 5), 0);
}

TEST(GiDecode, SubCodesByVariantBits) {
  struct Case {
    Bytes gi;
    std::vector<uint16_t> codes;
  } cases[] = {
      {{0x81, 0x7F}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{0x8A, 0x41}, {73, 74, 80}},
      {{0x8B, 0x3B}, {81, 82, 83, 84, 85, 86}},
      {{0x8C, 0x37}, {87, 88, 89, 90, 91, 92}},
      {{0x8D, 0x19}, {93, 94, 95, 96}},
      {{0x8F, 0x01}, {105, 106}},
      {{0x92, 0x7F}, {122, 123, 124, 125, 126, 127, 128, 129}},
      {{0x93, 0x3F}, {130, 131, 132, 133, 134, 135}},
      {{0x94, 0x38}, {136, 137, 138, 139}},
      {{0x96, 0x3E}, {141, 142, 143, 144, 145, 146}},
      {{0x97, 0x5E}, {147, 148, 149, 150, 151, 152}},
      {{0x98, 0x4E}, {153, 154, 155, 156, 157}},
      {{0x99, 0x1E}, {158, 159, 160, 161, 162}},
      {{0x9A, 0x1E}, {163, 164, 165, 166, 167}},
      // adjective bits 0-4 from byte 1, 8 and 11 from byte 2
      {{0xA5, 0x9F, 0x09}, {177, 205, 206, 207, 208, 209, 204, 210}},
      {{0xB0, 0x07}, {228, 225, 226, 227}},
      {{0xB4, 0x03}, {231, 225, 226, 205, 206}},
      {{0xD0, 0x3E}, {212, 214, 215, 216, 217, 218}},
      {{0xD8, 0x36}, {219, 221, 222, 223, 224}},
      // suffix forming a サ変名詞 ('1'), a counter forming 人間 ('7')
      {{0xDC, 0x81, 0x31}, {269, 211}},
      {{0xDC, 0x01}, {269, 228}},  // no class character: a noun
      {{0xDF, 0x80, 0x80, 0x80, 0x80, 0x84, 0x82, 0x80, 0x80, 0x37}, {272, 234}},
      {{0x6B}, {}},  // reserved class: an entry without codes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.gi[0]);
    QGiTbl t;
    ASSERT_EQ(t.SetData(c.gi.data(), static_cast<uint16_t>(c.gi.size())), QS_Success);
    ASSERT_EQ(t.m_nCount, 1);
    EXPECT_EQ(Codes(t.m_Inf[0]), c.codes);
  }
}

TEST(GiDecode, ValuesOfEachLayout) {
  // A verb with a second value and flags from bytes 6-7.
  const uint8_t verb[] = {0x81, 0x81, 0x80, 0x80, 0x81, 0x82, 0x01};
  QGiTbl t(verb, sizeof verb);
  ASSERT_EQ(t.m_nCount, 1);
  EXPECT_EQ(t.m_Inf[0].m_nValue2, 130u);  // groups 0, 0, 1, 2
  EXPECT_EQ(t.m_Inf[0].m_nValue, 0x101u);
  // A place name without values gets concept 4, a person name 1.
  const uint8_t names[] = {0x41, 0x42};
  t.SetData(names, 2);
  ASSERT_EQ(t.m_nCount, 2);
  EXPECT_EQ(t.m_Inf[0].m_nGainen[0], 4);
  EXPECT_EQ(t.m_Inf[1].m_nGainen[0], 1);
  EXPECT_EQ(Codes(t.m_Inf[0]), std::vector<uint16_t>{244});
  // A place with a two-byte first value and two concepts.
  const uint8_t place[] = {0xC1, 0x81, 0x80, 0x80, 0x89, 0x80, 0x0E};
  t.SetData(place, sizeof place);
  EXPECT_EQ(t.m_Inf[0].m_nValue, 0x80u);
  ASSERT_EQ(t.m_Inf[0].m_nGaiNum, 2);
  EXPECT_EQ(t.m_Inf[0].m_nGainen[0], 9);
  EXPECT_EQ(t.m_Inf[0].m_nGainen[1], 14);
  // The counter's values: numeral mask, prefix bits and class character.
  const uint8_t counter[] = {0xDF, 0x80, 0x80, 0x80, 0x80, 0x84, 0x82, 0x80, 0x80, 0x37};
  t.SetData(counter, sizeof counter);
  EXPECT_EQ(t.m_Inf[0].m_nValue, 4u);
  EXPECT_EQ(t.m_Inf[0].m_nValue2, 0x02000037u);
}

TEST(GiDecode, EndsAndLimits) {
  QGiTbl t;
  EXPECT_EQ(t.SetData(nullptr, 0), QS_Success);
  EXPECT_EQ(t.m_nCount, 0);
  const uint8_t one[] = {0x30};
  EXPECT_EQ(t.SetData(one, 0), QS_Success);  // length 0
  EXPECT_EQ(t.m_nCount, 0);
  EXPECT_EQ(QGiToHcode(one, 0, nullptr), 0);
  // The terminator, and an item above class 111, end the word classes.
  const uint8_t term[] = {0x01, 0xFF, 0x02};
  t.SetData(term, sizeof term);
  EXPECT_EQ(t.m_nCount, 1);
  const uint8_t guide[] = {0x01, 0xF0, 0x81, 0x00, 0x02};
  t.SetData(guide, sizeof guide);
  EXPECT_EQ(t.m_nCount, 1);
  // A ninth word class: eight kept, 46.
  const uint8_t nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(t.SetData(nine, sizeof nine), QS_BufferTooSmall);
  EXPECT_EQ(t.m_nCount, 8);
  EXPECT_EQ(t.m_Inf[7].m_nHinshi[0], 57);
  // An item cut off by the end of the data.
  const uint8_t cut[] = {0x81};
  t.SetData(cut, 1);
  ASSERT_EQ(t.m_nCount, 1);
  EXPECT_EQ(t.m_Inf[0].m_nHinshi[0], 1);
  // Unknown classes: no code, still an entry; QGiToHcode answers 0.
  const uint8_t unknown[] = {0x00, 0x6F};
  t.SetData(unknown, 2);
  EXPECT_EQ(t.m_nCount, 2);
  EXPECT_EQ(QGiToHcode(unknown, 2, nullptr), 0);
}

TEST(GiYomiInfo, ValuesPerNotationCharacter) {
  struct Case {
    Bytes gi;
    uint16_t chars, index;
    std::vector<uint8_t> values;
  } cases[] = {
      {{0xF1, 0x25}, 3, 0, {2, 1, 1}},              // one byte, three characters: 2-bit values
      {{0xF1, 0x82, 0x03}, 2, 0, {2, 3}},           // a byte a character: 4-bit values
      {{0xF1, 0x91, 0x02}, 3, 0, {2, 1, 0}},        // two 3-bit values a byte
      {{0xF1, 0xC1, 0x02}, 2, 0, {0, 3}},           // bit 6: everything on the last character
      {{0xF1, 0x09, 0xF1, 0x0A}, 1, 1, {0xA}},      // the second item
      {{0x01, 0xF0, 0x05, 0xF1, 0x15}, 3, 0, {1, 1, 1}},
  };
  for (const Case &c : cases) {
    uint8_t out[16] = {};
    uint16_t n = QGetYomiInfo(c.gi.data(), static_cast<uint16_t>(c.gi.size()), c.chars, c.index, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.values);
  }
  uint8_t out[4];
  const uint8_t none[] = {0x30, 0x71};
  EXPECT_EQ(QGetYomiInfo(none, 2, 2, 1, out), 0);  // no second item
  EXPECT_EQ(QGetYomiInfo(none, 1, 2, 0, out), 0);
}

}  // namespace
