// Part-of-speech tables the engine keeps for other formats, word-type labels, usage
// relations and form changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dm_testutil.h"
#include "qelhinshi.h"

namespace t_manage_hinshi_lists_test {

using namespace dmtest;

// Gives the raw bytes of a terminated UTF-16 text for failure messages: two bytes per unit in the
// machine's own order, so 名詞 yields four.
std::string Utf16Bytes(const char16_t *s) { return std::string(reinterpret_cast<const char *>(s), 2 * U16(s).size()); }

// Every name of the three counted lists is registrable: registration looks it up with
// QWordStrToCodeExt (standard set, then extended set).
TEST(HinshiLists, EveryListedNameHasACode) {
  // n is the last index and is included: 33 checks entries 1 to 33. Entry 0 is left out because it
  // is not a name; in the ATOK 8 table it is the empty string.
  auto check = [](const char16_t *const *table, int n) {
    for (int i = 1; i <= n; ++i)
      EXPECT_NE(0, QWordStrToCodeExt(W(u"かく"), W(u"書く"), QHinU(table[i]), nullptr)) << Utf16Bytes(table[i]);
  };
  check(g_HinTblAt8, 33);
  check(g_HinTblJis, 39);
  check(g_HinTblMsime, 42);
}

// The ATOK 8 names by the codes its cursor answers.
TEST(HinshiLists, Atok8NamesByCode) {
  const std::vector<std::pair<int, U16>> rows = {
      {1, u"一般名詞"},  {2, u"固有人名"},  {3, u"固有地名"},  {4, u"固有組織"},  {5, u"固有一般"},
      {6, u"名詞サ変"},  {7, u"名詞ザ変"},  {8, u"名詞形動"},  {9, u"独立語"},    {10, u"単漢字"},
      {11, u"連体詞"},   {12, u"接続詞"},   {13, u"感動詞"},   {14, u"接頭語"},   {15, u"接尾辞"},
      {16, u"数詞"},     {17, u"カ行五段"}, {18, u"ガ行五段"}, {19, u"サ行五段"}, {20, u"タ行五段"},
      {21, u"ナ行五段"}, {22, u"ハ行五段"}, {23, u"バ行五段"}, {24, u"マ行五段"}, {25, u"ラ行五段"},
      {26, u"ワ行五段"}, {27, u"一段動詞"}, {28, u"カ変動詞"}, {29, u"サ変動詞"}, {30, u"ザ変動詞"},
      {31, u"形容詞"},   {32, u"形容動詞"}, {33, u"副詞"},
  };
  // The code is the index into the table, so moving an entry changes the meaning of every code
  // after it.
  for (const auto &[code, name] : rows) EXPECT_EQ(name, U16(g_HinTblAt8[code])) << code;
  EXPECT_EQ(U16(), U16(g_HinTblAt8[0]));
}

TEST(HinshiLists, WordTypeLabels) {
  // Each type here is a single bit. Type 1 is kept out of the rows because it does not round-trip:
  // an ordinary name such as 名詞 gives 1, but 1 gives back an empty label.
  const std::vector<std::pair<uint16_t, U16>> rows = {
      {2, u"抑制語"},     {4, u"【自動】"}, {8, u"【抑制語】"}, {16, u"【基→追】"},
      {32, u"【追→基】"}, {64, u"【尤度】"}, {128, u"【用例】"}, {256, u"【区切り】"},
  };
  for (const auto &[type, label] : rows) {
    EXPECT_EQ(type, QHinStrToWordType(W(label)));
    uint16_t buf[8];
    // The answer is the label's length without the terminator, which S relies on to find the end.
    // The longest label has five units, so it fits the seven offered with room for the terminator.
    EXPECT_EQ(static_cast<int>(label.size()), QWordTypeToHinStr(type, buf, 7));
    EXPECT_EQ(label, S(buf));
  }
  EXPECT_EQ(1, QHinStrToWordType(W(u"名詞")));
  EXPECT_EQ(0, QHinStrToWordType(nullptr));
  EXPECT_EQ(U16(), S(QGetWordTypeStr(1)));
}

// The reading decides between the codes of one name: for カ変動詞, き gives 172, きる 173 and こ 174. The
// name may stand in 【】, and a null reading answers 0 because nothing is left to choose by.
TEST(HinshiLists, KahenCodeByTheReading) {
  EXPECT_EQ(173, QWordStrToCode(W(u"きる"), W(u"来る"), W(u"カ変動詞"), nullptr));
  EXPECT_EQ(172, QWordStrToCode(W(u"き"), W(u"来"), W(u"カ変動詞"), nullptr));
  EXPECT_EQ(174, QWordStrToCode(W(u"こ"), W(u"来"), W(u"【カ変動詞】"), nullptr));
  EXPECT_EQ(0, QWordStrToCode(nullptr, W(u"来"), W(u"カ変動詞"), nullptr));
  EXPECT_EQ(245, QWordStrToCodeExt(W(u"たろう"), W(u"太郎"), W(u"人名"), nullptr));
  EXPECT_EQ(246, QWordStrToCodeSys(W(u"すずき"), W(u"鈴木"), W(u"姓"), nullptr));  // standard first
  EXPECT_EQ(140, QWordStrToCodeSys(W(u"する"), W(u"する"), W(u"ウ段動詞"), nullptr));
}

TEST(HinshiLists, UsageRelations) {
  // が is bit 0x1, を 0x2 and に 0x4, joined by ・. The unknown 未知 is dropped and が kept, while the
  // five-unit unknown piece makes the whole answer 0.
  EXPECT_EQ(0x3u, QYorStrToConInf(W(u"が・を")));
  EXPECT_EQ(0x1u, QYorStrToConInf(W(u"が・未知")));
  EXPECT_EQ(0u, QYorStrToConInf(W(u"が・あいうえお")));
  EXPECT_EQ(0x800000u, QYorStrToConInf(W(u"逆連用")));
  uint16_t buf[64];
  EXPECT_EQ(3, QConInfToYorStr(0x5, buf, 64));
  EXPECT_EQ(u"が・に", S(buf));
  EXPECT_EQ(0, QConInfToYorStr(0, buf, 64));
  // An answer of 0 does not mean an untouched buffer: the part that fitted is left there, without
  // its trailing separator.
  EXPECT_EQ(0, QConInfToYorStr(0x5, buf, 3));  // が・ fits, に does not
  EXPECT_EQ(u"が", S(buf));
  // ATOK 14: the ideographic space separates, 、 switches to the second table.
  EXPECT_EQ(0x1u | 0x2u, QYorStrToConInfAt14(W(u"が　を")));
  // The same の counts differently on each side of 、: 0x200 from the first table and 0x100000 from
  // the second.
  EXPECT_EQ(0x200u | 0x100000u, QYorStrToConInfAt14(W(u"の、の")));
  EXPECT_EQ(0x1u | 0xC00000u, QYorStrToConInfAt14(W(u"が、用言一般")));
}

TEST(HinshiLists, JisCategories) {
  const std::vector<std::pair<U16, U16>> rows = {
      {u"名詞", u"普通名詞"},     {u"接尾語", u"普通名詞"},   {u"国名", u"地名"},         {u"企業名", u"組織名"},
      {u"商品名", u"その他の固有名詞"}, {u"形動サ名", u"形動名詞"}, {u"形容詞シク", u"形容詞"}, {u"形動タリ", u"形容動詞"},
      {u"冠数詞", u"数字列接頭語"}, {u"助数詞", u"数字列接尾語"}, {u"記号類", u"無品詞"},   {u"ハ行四段", u""},
      {u"形容詞イ", u""},         {u"人名", u"人名"},         {u"カ変動詞", u"カ変動詞"},
  };
  // Several names fold into one category, as 接尾語 into 普通名詞. Names without a category, such as
  // ハ行四段, and a null name answer an empty string rather than a null pointer, so S can read the
  // result.
  for (const auto &[name, jis] : rows) EXPECT_EQ(jis, S(QGetHinStrPtrJis(W(name)))) << Utf16Bytes(name.c_str());
  EXPECT_EQ(U16(), S(QGetHinStrPtrJis(nullptr)));
}

// Builds the dictionary form from stem and code. Most codes append an ending: 25 turns およ into
// およぐ. Others replace part of the stem: 168 turns あいさ into あいする, and 172 to 174 turn き, く or こ
// into くる while 来 just gains る. Code 290 adds nothing. An empty name is a valid answer, and the
// call still succeeds.
TEST(HinshiLists, EndForms) {
  struct Case {
    U16 reading, notation;
    uint16_t code;
    U16 outReading, outNotation, name;
  } cases[] = {
      {u"か", u"書", 1, u"かく", u"書く", u"五段動詞"},   {u"およ", u"泳", 25, u"およぐ", u"泳ぐ", u"五段動詞"},
      {u"はな", u"話", 33, u"はなす", u"話す", u"五段動詞"}, {u"の", u"飲", 65, u"のむ", u"飲む", u"五段動詞"},
      {u"か", u"買", 105, u"かう", u"買う", u"五段動詞"},  {u"い", u"言", 122, u"いふ", u"言ふ", u""},
      {u"み", u"見", 130, u"みる", u"見る", u"一段動詞"},  {u"べんきょう", u"勉強", 141, u"べんきょうする", u"勉強する", u"サ変動詞"},
      {u"かん", u"感", 158, u"かんずる", u"感ずる", u"ザ変動詞"}, {u"あいさ", u"愛さ", 168, u"あいする", u"愛する", u""},
      {u"こ", u"来", 174, u"くる", u"来る", u"カ変動詞"},  {u"き", u"来", 172, u"くる", u"来る", u"カ変動詞"},
      {u"く", u"来", 173, u"くる", u"来る", u"カ変動詞"},  {u"たか", u"高", 289, u"たかい", u"高い", u"形容詞"},
      {u"しずか", u"静か", 290, u"しずか", u"静か", u"形容動詞"}, {u"いきま", u"行きま", 283, u"いきます", u"行きます", u""},
      {u"やま", u"山", 228, u"やま", u"山", u""},
  };
  for (const Case &c : cases) {
    uint16_t r[65], n[65], name[9];
    EXPECT_EQ(QS_Success, QChangeEndForm(W(c.reading), W(c.notation), c.code, r, n, name)) << c.code;
    EXPECT_EQ(c.outReading, S(r)) << c.code;
    EXPECT_EQ(c.outNotation, S(n)) << c.code;
    EXPECT_EQ(c.name, S(name)) << c.code;
  }
  uint16_t r[65], n[65], name[9];
  EXPECT_EQ(QS_BadArgument, QChangeEndForm(nullptr, W(u"x"), 1, r, n, name));
  // The opposite direction takes a name instead of a code and strips the ending: たべる becomes たべ. A
  // noun has no ending to strip and succeeds; an unknown name fails.
  EXPECT_EQ(QS_Success, QChangeFormToGokan(W(u"たべる"), W(u"食べる"), W(u"一段動詞"), r, n, name));
  EXPECT_EQ(u"たべ", S(r));
  EXPECT_EQ(u"食べ", S(n));
  EXPECT_EQ(QS_Success, QChangeFormToGokan(W(u"やま"), W(u"山"), W(u"名詞"), r, n, name));
  EXPECT_EQ(u"名詞", S(name));
  EXPECT_EQ(QS_Failed, QChangeFormToGokan(W(u"やま"), W(u"山"), W(u"未知"), r, n, name));
  // The name buffer may be null when the caller does not want the name.
  EXPECT_EQ(QS_Success, QChangeFormToShushi(W(u"べんきょう"), W(u"勉強"), W(u"サ変動詞"), r, n, nullptr));
  EXPECT_EQ(u"勉強する", S(n));
}

}  // namespace
