// Part-of-speech names and codes through the shared library: one table per name set, name
// to code for every row, code to name for every code, round trips for canonical names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QEL.h"
#include "dm_api_util.h"

namespace t_include_hinshi_api_test {

using namespace dmapi;

// Checks how part-of-speech names and numeric codes convert into each other in the standard,
// system and extended sets, and how the SJLP functions turn names into byte numbers and flag bits.
// Tables of HinRow drive most of the work: a name goes in, the code and in the extended set a
// sub-code must come out, and canonical names are also read back from their codes. The standard
// table serves two tests, since the system set answers most of its names too. No test changes
// shared state, so they can run in any order. Where two sets disagree about a name or code,
// separate expectations pin the difference.
struct HinRow {
  U16 name;
  uint16_t code;
  uint16_t sub = 0;
};

// The standard set, as the Part lists it.
const std::vector<HinRow> kStandardRows = {
    {u"カ行五段", 1},   {u"ガ行五段", 25},  {u"サ行五段", 33},   {u"タ行五段", 41},   {u"ナ行五段", 49},
    {u"バ行五段", 57},  {u"マ行五段", 65},  {u"ラ行五段", 73},   {u"ワ行五段", 105},  {u"ハ行四段", 122},
    {u"一段動詞", 130}, {u"サ変動詞", 141}, {u"ザ変動詞", 158},  {u"カ変動詞", 173},  {u"形容詞ク", 177},
    {u"形容詞シク", 178}, {u"形動ナリ", 182}, {u"形動タリ", 183}, {u"形容詞ウ", 203},  {u"サ変名詞", 211},
    {u"副詞", 212},     {u"名詞", 228},     {u"ザ変名詞", 229},  {u"形動名詞", 230},  {u"形動サ名", 231},
    {u"時詞", 232},     {u"人間", 234},     {u"場所", 236},      {u"数量", 238},      {u"固有名詞", 243},
    {u"地名", 244},     {u"人名", 245},     {u"姓", 246},        {u"名", 247},        {u"植物名", 250},
    {u"動物名", 251},   {u"組織名", 252},   {u"商品名", 253},    {u"数詞", 254},      {u"連体詞", 260},
    {u"接続詞", 262},   {u"感動詞", 264},   {u"接頭語", 266},    {u"冠数詞", 268},    {u"接尾語", 269},
    {u"助数詞", 272},   {u"成句", 273},     {u"独立語", 274},    {u"単漢字", 275},    {u"記号類", 277},
    {u"形容詞", 289},   {u"形容動詞", 290}, {u"形容詞イ", 330},  {u"形容詞エ", 331},
};

// Uses rows whose name is canonical, so one table proves both directions. Codes that share a name
// with another code are kept apart below, because their name converts back to a different code.
TEST(HinshiApi, StandardSet) {
  for (const HinRow &r : kStandardRows) {
    // Starts at a value no row expects, so reading 0 afterwards proves that the call stored a
    // sub-code and did not just leave the variable alone.
    uint16_t sub = 99;
    EXPECT_EQ(r.code, QHinStrToCode(W(r.name), &sub)) << std::string(r.name.begin(), r.name.end());
    EXPECT_EQ(0, sub);
    // Every name is the canonical one of its code: the round trip holds.
    EXPECT_EQ(r.name, S(QGetHinStrPtr(r.code)));
  }
  // Codes sharing a name, from the code table.
  const std::vector<std::pair<std::vector<uint16_t>, U16>> shared = {
      {{9, 17}, u"カ行五段"},        {{81, 87, 93, 97}, u"ラ行五段"}, {{113, 121}, u"ワ行五段"},
      {{136}, u"一段動詞"},          {{147, 153}, u"サ変動詞"},       {{163}, u"ザ変動詞"},
      {{172, 174}, u"カ変動詞"},     {{259}, u"副詞"},                {{240, 241, 242}, u"名詞"},
      {{233}, u"時詞"},              {{235}, u"人間"},                {{237}, u"場所"},
      {{239}, u"数量"},              {{248}, u"姓"},                  {{249}, u"名"},
      {{255}, u"数詞"},              {{261}, u"連体詞"},              {{263}, u"接続詞"},
      {{267}, u"接頭語"},            {{270, 271}, u"接尾語"},         {{276}, u"単漢字"},
      {{278, 279, 280, 281}, u"記号類"},
  };
  // These are checked from code to name only. Codes 9 and 17 both read カ行五段, but that name
  // converts to 1, so a round trip would fail.
  for (const auto &[codes, name] : shared)
    for (uint16_t c : codes) EXPECT_EQ(name, S(QGetHinStrPtr(c))) << c;
  // A code without a name must answer an empty text and not a null pointer, because S() reads
  // through the pointer. 140, 168, 256, 257 and 265 do have names in the system set, and 332 is
  // one past 331, the highest code in the table.
  for (uint16_t c : {0, 2, 140, 168, 256, 257, 265, 282, 332, 999}) EXPECT_EQ(u"", S(QGetHinStrPtr(c))) << c;
  // A null name answers 0, and the sub-code pointer is optional.
  EXPECT_EQ(0, QHinStrToCode(nullptr, nullptr));
  // Names are compared whole: one trailing space is enough to make 名詞 unknown.
  EXPECT_EQ(0, QHinStrToCode(W(u"名詞 "), nullptr));

  // The size argument counts the units of the name without a terminator, so 4 is enough for カ行五段.
  // A name that does not fit answers 0 instead of being cut. The zeroed buffer ends the text for
  // S() in either case.
  QELUniChar buf[8] = {};
  EXPECT_EQ(0, QHinCodeToStr(1, buf, 3));  // カ行五段 has four units
  EXPECT_EQ(4, QHinCodeToStr(1, buf, 4));
  EXPECT_EQ(u"カ行五段", S(buf));
  // A null buffer of size 0 asks for the length needed.
  EXPECT_EQ(4, QHinCodeToStr(1, nullptr, 0));
}

// The system set splits codes that share one name in the standard set. Code 9, for example, is
// カ五いく here and カ行五段 there, so these finer names convert both ways without loss.
TEST(HinshiApi, SystemSet) {
  const std::vector<HinRow> only = {
      {u"カ五いく", 9},       {u"カ五ゆく", 17},       {u"ラ五ある", 81},      {u"ラ五たる", 87},
      {u"ラ五くださる", 93},  {u"ラ五ける", 97},       {u"ワ五とう", 113},     {u"ワ五ウ音便", 121},
      {u"一段くれる", 136},   {u"ウ段動詞", 140},      {u"五段化サ変", 147},   {u"五段化サ変２", 153},
      {u"ザ変動詞２", 163},   {u"サ変さ", 168},        {u"サ変し", 169},       {u"サ変す", 170},
      {u"サ変せ", 171},       {u"カ変き", 172},        {u"カ変く", 173},       {u"カ変こ", 174},
      {u"お付き動詞", 175},   {u"ご付き動詞", 176},    {u"形容詞ない", 179},   {u"形容詞いい", 180},
      {u"形容詞よい", 181},   {u"形動こんな", 184},    {u"擬態語", 219},       {u"不定時詞", 233},
      {u"不定人間", 235},     {u"不定場所", 237},      {u"不定数量", 239},     {u"人称代名詞", 240},
      {u"指示代名詞", 241},   {u"不定代名詞", 242},    {u"姓", 248},           {u"名", 249},
      {u"終了不可数詞", 255}, {u"数字列", 256},        {u"英字列", 257},       {u"特殊英数字", 258},
      {u"指示副詞", 259},     {u"指示連体詞", 261},    {u"文頭接続詞", 263},   {u"挨拶", 265},
      {u"丁寧接頭語", 267},   {u"部首", 276},          {u"開括弧", 278},       {u"閉括弧", 279},
      {u"読点", 280},         {u"句点", 281},          {u"ます語幹", 283},     {u"です語幹", 284},
  };
  for (const HinRow &r : only) {
    EXPECT_EQ(r.code, QHinStrToCodeSys(W(r.name), nullptr)) << std::string(r.name.begin(), r.name.end());
    EXPECT_EQ(r.name, S(QGetHinStrPtrSys(r.code, 0))) << r.code;  // canonical in this set
  }
  // 姓 and 名 are 246 / 247 in the standard set, 248 / 249 in the system set; 246 still
  // reads back as 姓.
  EXPECT_EQ(246, QHinStrToCode(W(u"姓"), nullptr));
  EXPECT_EQ(u"姓", S(QGetHinStrPtrSys(246, 0)));
  // In the standard set 270 and 271 both read 接尾語; here they have separate names.
  EXPECT_EQ(u"地名接尾語", S(QGetHinStrPtrSys(270, 0)));
  EXPECT_EQ(u"人名接尾語", S(QGetHinStrPtrSys(271, 0)));
  // Standard names the system set leaves to the standard set.
  for (const HinRow &r : kStandardRows) {
    // These three rows cannot make the round trip in the system set. 姓 and 名 convert to 248 and
    // 249 instead of 246 and 247, and 173 reads back as カ変く instead of カ変動詞.
    if (r.code == 246 || r.code == 247 || r.code == 173) continue;
    EXPECT_EQ(r.code, QHinStrToCodeSys(W(r.name), nullptr));
    EXPECT_EQ(r.name, S(QGetHinStrPtrSys(r.code, 0)));
  }
  EXPECT_EQ(u"", S(QGetHinStrPtrSys(2, 0)));
  // This buffer is not zeroed, so S() depends on the call writing the terminator. Passing 15 of
  // the 16 units leaves room for it.
  QELUniChar buf[16];
  EXPECT_EQ(2, QHinCodeToStrSys(276, 0, buf, 15));
  EXPECT_EQ(u"部首", S(buf));
}

// A concept is a code refined by a sub-code: 国名 is 244 with 5, while 244 alone is 地名. Both the
// extended and the system set must name the pair by its concept.
TEST(HinshiApi, ConceptSubCodes) {
  const std::vector<HinRow> concepts = {
      {u"国名", 244, 5},    {u"市名", 244, 9},     {u"区名", 244, 10},  {u"町名", 244, 11},
      {u"村名", 244, 14},   {u"州名", 244, 17},    {u"駅名", 244, 18},  {u"企業名", 252, 20},
      {u"学校名", 252, 260}, {u"山名", 244, 357}, {u"川名", 244, 548}, {u"役職名", 234, 777},
  };
  for (const HinRow &r : concepts) {
    // No row expects sub-code 0, so a call that failed to store one would be noticed.
    uint16_t sub = 0;
    EXPECT_EQ(r.code, QHinStrToCodeExt(W(u"【" + r.name + u"】"), &sub));
    EXPECT_EQ(r.sub, sub);
    EXPECT_EQ(r.name, S(QGetHinStrPtrExt(r.code, r.sub)));  // the concept's name wins
    EXPECT_EQ(r.name, S(QGetHinStrPtrSys(r.code, r.sub)));
  }
  // Without a sub-code, or with one that has no name, the answer falls back to the name of the
  // code itself.
  EXPECT_EQ(u"地名", S(QGetHinStrPtrExt(244, 0)));
  EXPECT_EQ(u"地名", S(QGetHinStrPtrExt(244, 4)));  // a sub-code without a name
  QELUniChar buf[8];
  EXPECT_EQ(2, QHinCodeToStrExt(244, 5, buf, 7));
  EXPECT_EQ(u"国名", S(buf));
}

// A name in brackets is looked up in its own range of names, which differs from the plain one. ワ五ウ
// and サ変する are expected to give 0 for both code and sub-code, so the 99 stored beforehand must be
// overwritten for unknown names too.
TEST(HinshiApi, ExtendedSetBracketed) {
  // The SJLP table in its order, then the further bracketed names, then VJE.
  const std::vector<HinRow> rows = {
      {u"名詞", 228},        {u"サ変名詞", 211},    {u"姓", 246},          {u"名", 247},
      {u"地名", 244},        {u"組織名", 252},      {u"接頭語", 266},      {u"接尾語", 269},
      {u"助数詞", 272},      {u"副詞", 212},        {u"連体詞", 260},      {u"感動詞", 264},
      {u"接続詞", 262},      {u"単漢字", 275},      {u"記号類", 277},      {u"形容動詞", 290},
      {u"形動タリ", 183},    {u"形容詞", 289},      {u"形容詞シク", 178},  {u"カ行五段", 1},
      {u"ガ行五段", 25},     {u"サ行五段", 33},     {u"タ行五段", 41},     {u"ナ行五段", 49},
      {u"バ行五段", 57},     {u"マ行五段", 65},     {u"ラ行五段", 73},     {u"ワ行五段", 105},
      {u"ハ行四段", 122},    {u"一段動詞", 130},    {u"サ変動詞", 141},    {u"ザ変動詞", 158},
      {u"動物名", 251},      {u"植物名", 250},      {u"場所名詞", 236},    {u"時間名詞", 232},
      {u"冠数詞", 268},      {u"数詞", 254},        {u"独立語", 274},      {u"形容詞ウ", 203},
      {u"カ変動詞", 173},    {u"ザ変名詞", 229},    {u"形動名詞", 230},    {u"形動サ名", 231},
      {u"時詞", 232},        {u"人間", 234},        {u"場所", 236},        {u"数量", 238},
      {u"固有名詞", 243},    {u"人名", 245},        {u"商品名", 253},      {u"形容詞ク", 177},
      {u"形動ナリ", 182},    {u"成句", 273},        {u"カ五", 1},          {u"名詞組織", 228},
      {u"地名町名", 244, 11}, {u"組織企業", 252, 20}, {u"ワ五ウ", 0},       {u"サ変する", 0},
  };
  for (const HinRow &r : rows) {
    for (const U16 &open : {U16(u"【"), U16(u"［")}) {
      uint16_t sub = 99;
      // The closing bracket has to be of the same kind as the opening one, so both pairs are built
      // here from the bare name.
      const U16 text = open + r.name + (open == u"【" ? u"】" : u"］");
      EXPECT_EQ(r.code, QHinStrToCodeExt(W(text), &sub)) << std::string(text.begin(), text.end());
      EXPECT_EQ(r.sub, sub);
    }
  }
  // With the bracket 人名 is 245; the plain form in ExtendedSetPlain is 247. The bracket therefore
  // decides the code.
  EXPECT_EQ(245, QHinStrToCodeExt(W(u"【人名"), nullptr));  // runs to the end
  // 普通名詞 gives 228 as a plain name but is unknown inside brackets.
  EXPECT_EQ(0, QHinStrToCodeExt(W(u"【普通名詞】"), nullptr));
  // The text between the brackets has nine units.
  EXPECT_EQ(0, QHinStrToCodeExt(W(u"【あいうえおかきくけ】"), nullptr));  // over 8 units
}

// Names ending in * or $ form a third range, with the same answer for both marks. The order of
// at10 matters: first41 and the entry numbers tested in the loop refer to it by position, so an
// inserted name shifts the expectations behind it.
TEST(HinshiApi, ExtendedSetSuffixed) {
  const U16 at10[74] = {
      u"名詞",       u"固有人姓",   u"固有人名",   u"固有人他",   u"固有地名",   u"固有組織",   u"固有商品",
      u"固有一般",   u"名詞サ変",   u"名詞ザ変",   u"名詞形動",   u"名サ形動",   u"数詞",       u"副詞",
      u"連体詞",     u"接続詞",     u"感動詞",     u"独立語",     u"接頭語",     u"冠数詞",     u"接尾語",
      u"助数詞",     u"カ行五段",   u"ガ行五段",   u"サ行五段",   u"タ行五段",   u"ナ行五段",   u"バ行五段",
      u"マ行五段",   u"ラ行五段",   u"ワ行五段",   u"ハ行四段",   u"一段動詞",   u"カ変動詞",   u"サ変動詞",
      u"ザ変動詞",   u"形容詞",     u"形容詞ウ",   u"形容動詞",   u"形動タリ",   u"単漢字",     u"終助詞",
      u"ワ行五段音便", u"ナ変動詞", u"ラ変動詞",   u"カ行上二段", u"ガ行上二段", u"タ行上二段", u"ダ行上二段",
      u"ハ行上二段", u"バ行上二段", u"マ行上二段", u"ヤ行上二段", u"ラ行上二段", u"カ行下二段", u"ガ行下二段",
      u"サ行下二段", u"ザ行下二段", u"タ行下二段", u"ダ行下二段", u"ナ行下二段", u"ハ行下二段", u"バ行下二段",
      u"マ行下二段", u"ヤ行下二段", u"ラ行下二段", u"ワ行下二段", u"形容詞イ",   u"形容詞エ",   u"顔文字",
      u"ワ行五段特殊", u"カ行五段特殊", u"ラ行五段特殊", u"短縮読み",
  };
  // Codes of entries 1 to 41 in the order of at10. Entry 3, 固有人名, gets 247 and entry 4, 固有人他, gets
  // 245.
  const uint16_t first41[41] = {228, 246, 247, 245, 244, 252, 253, 243, 211, 229, 230, 231, 254, 212,
                                260, 262, 264, 274, 266, 268, 269, 272, 1,   25,  33,  41,  49,  57,
                                65,  73,  105, 122, 130, 173, 141, 158, 289, 203, 290, 183, 275};
  for (int i = 1; i <= 74; ++i) {
    // Zero remains for entries 43 to 67, from ワ行五段音便 to ワ行下二段: verb classes that the extended set
    // gives no code.
    uint16_t expect = 0;
    if (i <= 41) expect = first41[i - 1];
    // 終助詞, 顔文字 and 短縮読み have no code of their own and share 274 with 独立語.
    if (i == 42 || i == 70 || i == 74) expect = 274;
    if (i == 68) expect = 330;
    if (i == 69) expect = 331;
    // The three 特殊 entries take the code of their regular row: 105 for ワ行, 1 for カ行 and 73 for ラ行.
    if (i == 71) expect = 105;
    if (i == 72) expect = 1;
    if (i == 73) expect = 73;
    for (const U16 &mark : {U16(u"*"), U16(u"$")})
      EXPECT_EQ(expect, QHinStrToCodeExt(W(at10[i - 1] + mark), nullptr)) << "entry " << i;
  }
  // These names are not among the 74 entries but are still known with a mark. ハ行五段 gives 122, the
  // code of ハ行四段.
  EXPECT_EQ(228, QHinStrToCodeExt(W(u"一般名詞*"), nullptr));
  EXPECT_EQ(269, QHinStrToCodeExt(W(u"接尾辞$"), nullptr));
  EXPECT_EQ(122, QHinStrToCodeExt(W(u"ハ行五段*"), nullptr));
  EXPECT_EQ(0, QHinStrToCodeExt(W(u"未知*"), nullptr));
}

// Without brackets or a mark, many spellings lead to one code, so nothing is read back here.
TEST(HinshiApi, ExtendedSetPlain) {
  // The name in the HinRow stays empty; only its code and sub-code are used. 役職名, for example,
  // must give 234 with sub-code 777.
  const std::vector<std::pair<std::vector<U16>, HinRow>> table = {
      {{u"か行五段", u"カ五", u"カ五いく", u"カ五ゆく", u"カ行五段特殊"}, {u"", 1}},
      {{u"が行五段", u"ガ五"}, {u"", 25}},
      {{u"さ行五段", u"サ五"}, {u"", 33}},
      {{u"た行五段", u"タ五"}, {u"", 41}},
      {{u"な行五段", u"ナ五"}, {u"", 49}},
      {{u"ば行五段", u"バ五"}, {u"", 57}},
      {{u"ま行五段", u"マ五"}, {u"", 65}},
      {{u"ら行五段", u"ラ五", u"ラ五ある", u"ラ五ける", u"ラ五特殊", u"ラ行五段特殊"}, {u"", 73}},
      {{u"あわ行五段", u"ワ五", u"ワ行五段特殊"}, {u"", 105}},
      {{u"ハ四", u"ハ行五段"}, {u"", 122}},
      {{u"一段"}, {u"", 130}},
      {{u"サ変"}, {u"", 141}},
      {{u"ザ変"}, {u"", 158}},
      {{u"カ変"}, {u"", 173}},
      {{u"形動たり"}, {u"", 183}},
      {{u"形容う"}, {u"", 203}},
      {{u"さ変名詞", u"名サ", u"名サ他", u"名詞サ変"}, {u"", 211}},
      {{u"副詞"}, {u"", 212}},
      {{u"一般名詞", u"名詞", u"名詞建物", u"名詞組織", u"普通名詞"}, {u"", 228}},
      {{u"ざ変名詞", u"名詞ザ変"}, {u"", 229}},
      {{u"名形", u"名詞形動"}, {u"", 230}},
      {{u"さ変形動名詞", u"名サ形動"}, {u"", 231}},
      {{u"副詞的名詞", u"時間名詞"}, {u"", 232}},
      {{u"名詞人"}, {u"", 234}},
      {{u"役職名"}, {u"", 234, 777}},
      {{u"名詞場所", u"場所名詞"}, {u"", 236}},
      {{u"名詞数詞", u"数詞特殊"}, {u"", 238}},
      {{u"その他の固有名詞", u"固名", u"固有一般"}, {u"", 243}},
      {{u"単純地名", u"固有地名", u"地名", u"地名その他", u"地名行政区分", u"接尾語付き地名"}, {u"", 244}},
      {{u"国名"}, {u"", 244, 5}},
      {{u"市名"}, {u"", 244, 9}},
      {{u"区名"}, {u"", 244, 10}},
      {{u"町名", u"地名町名"}, {u"", 244, 11}},
      {{u"村名"}, {u"", 244, 14}},
      {{u"州名"}, {u"", 244, 17}},
      {{u"駅名"}, {u"", 244, 18}},
      {{u"山名"}, {u"", 244, 357}},
      {{u"川名"}, {u"", 244, 548}},
      {{u"その他の人名", u"固有人他"}, {u"", 245}},
      {{u"人姓", u"固有人姓"}, {u"", 246}},
      {{u"人名", u"固有人名"}, {u"", 247}},
      {{u"固有組織", u"組織"}, {u"", 252}},
      {{u"企業名", u"組織企業"}, {u"", 252, 20}},
      {{u"学校名"}, {u"", 252, 260}},
      {{u"固名商品", u"固有商品"}, {u"", 253}},
      {{u"数詞"}, {u"", 254}},
      {{u"連体"}, {u"", 260}},
      {{u"接続"}, {u"", 262}},
      {{u"感動"}, {u"", 264}},
      {{u"地名接頭語", u"姓名接頭語", u"接頭"}, {u"", 266}},
      {{u"冠数", u"数字列接頭語"}, {u"", 268}},
      {{u"人名接尾語", u"地名接尾語", u"姓名接尾語", u"接尾", u"接尾辞", u"組織名接尾語"}, {u"", 269}},
      {{u"助数", u"数字列接尾語"}, {u"", 272}},
      {{u"慣用句"}, {u"", 273}},
      {{u"無品詞", u"独立語", u"短縮よみ", u"短縮読み", u"終助詞", u"顔文字"}, {u"", 274}},
      {{u"その他自立語", u"単漢"}, {u"", 275}},
      {{u"形容"}, {u"", 289}},
      {{u"形動", u"形動特殊"}, {u"", 290}},
  };
  for (const auto &[names, row] : table) {
    for (const U16 &n : names) {
      // Most rows expect sub-code 0, and 99 shows that it was really written.
      uint16_t sub = 99;
      EXPECT_EQ(row.code, QHinStrToCodeExt(W(n), &sub)) << std::string(n.begin(), n.end());
      EXPECT_EQ(row.sub, sub) << std::string(n.begin(), n.end());
    }
  }
  // The extended set knows 人名 as 247 where the standard set answers 245.
  EXPECT_EQ(245, QHinStrToCode(W(u"人名"), nullptr));
  // The same name gives 177 in the standard set and inside brackets.
  EXPECT_EQ(0, QHinStrToCodeExt(W(u"形容詞ク"), nullptr));  // not a plain name of another format
  EXPECT_EQ(0, QHinStrToCodeExt(nullptr, nullptr));
}

// The return value says how many bytes of b were filled: one or two numbers for a known name, 0
// for an unknown one. The buffer must therefore hold two bytes.
TEST(HinshiApi, SjlpNumbersAndRelations) {
  uint8_t b[2] = {};
  EXPECT_EQ(1, QHinStrToNumSjlp(W(u"名詞"), b));
  EXPECT_EQ(1, b[0]);
  EXPECT_EQ(1, QHinStrToNumSjlp(W(u"カ変動詞"), b));
  EXPECT_EQ(53, b[0]);
  // 形動サ名 is described by two numbers together, 2 and 16, while 名詞 needs just one.
  EXPECT_EQ(2, QHinStrToNumSjlp(W(u"形動サ名"), b));
  EXPECT_EQ(2, b[0]);
  EXPECT_EQ(16, b[1]);
  EXPECT_EQ(2, QHinStrToNumSjlp(W(u"時詞"), b));
  EXPECT_EQ(48, b[1]);
  EXPECT_EQ(1, QHinStrToNumSjlp(W(u"成句"), b));
  EXPECT_EQ(51, b[0]);
  EXPECT_EQ(0, QHinStrToNumSjlp(W(u"未知"), b));
  // Names separated by ・ each add a bit, so が・を gives 0x3000.
  EXPECT_EQ(0x2000 | 0x1000, QYorStrToConInfSjlp(W(u"が・を")));
  // An unknown name of up to four units is passed over, and the bit of its neighbour remains.
  EXPECT_EQ(0x1, QYorStrToConInfSjlp(W(u"逆連体・未知")));
  // An overlong name voids the whole text: あいうえお has five units, and even the valid が before it no
  // longer counts.
  EXPECT_EQ(0, QYorStrToConInfSjlp(W(u"が・あいうえお")));  // a name over 4 units
}

}  // namespace
