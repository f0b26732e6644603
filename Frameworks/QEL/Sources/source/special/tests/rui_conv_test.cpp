// Synonym conversion on fixture dictionaries and the compiled small grammar.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "../../convert/tests/grm_fixture.h"
#include "qelruiconv.h"
#include "rui_fixture.h"

namespace t_special_rui_conv_test {

using dicttest::Dir;
using dicttest::W;
using ruitest::Bytes;
using ruitest::Head;
using ruitest::Yms;

// Part-of-speech codes of the small grammar.
constexpr uint16_t kKa5 = 1, kTa5 = 41, kIchidan = 130, kNoun = 228;

// Longer than the 15 units a gloss may have uncut, so the first test sees it end after 14 units
// with an ellipsis.
const std::u16string kGloss = u"文字や記号を紙などに書きしるすこと";  // 17 units

// A copy of one table entry that holds its own text and reading, so that expected and actual rows
// compare by content and not by pointer.
struct Row {
  std::u16string hyoki;
  Bytes yomi;
  int kind, flag;
  bool operator==(const Row &o) const { return hyoki == o.hyoki && yomi == o.yomi && kind == o.kind && flag == o.flag; }
};

// Used by the test framework to print rows when a comparison fails. The reading is left out, so
// two rows that differ only there print alike.
std::ostream &operator<<(std::ostream &os, const Row &r) {
  Bytes u = dicttest::KeyBytes(r.hyoki, 9);
  return os << std::string(u.begin(), u.end()) << " " << r.kind << "/" << r.flag;
}

// Copies the entries out in table order; the entries themselves only point into the table, which
// the next call fills again.
std::vector<Row> Rows(const QRUITBL &t) {
  std::vector<Row> out;
  for (int i = 0; i < t.m_nCount; ++i) {
    const QRUIINF &e = t.m_Inf[i];
    out.push_back({ruitest::Units(e.m_pHyoki, e.m_nHyokiLen), Bytes(e.m_pYomi, e.m_pYomi + e.m_nYomiLen), e.m_nKind,
                   e.m_nFlag});
  }
  return out;
}

// Codes the stem and the ending separately and joins them, to match the reading of a synonym that
// was given a new ending.
Bytes Y(const std::u16string &a, const std::u16string &b) {
  Bytes y = Yms(a), z = Yms(b);
  y.insert(y.end(), z.begin(), z.end());
  return y;
}

// The two dictionary files are built once for the suite, while the manager, converter and table
// are new for each test. conv is declared after mgr and is therefore destroyed before it, while
// the manager it was built on still exists.
class RuiConv : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new Dir;
    rui = dir->Path("rui.dic");
    waei = dir->Path("waei.dic");
    // The number that opens an entry decides its treatment. Types 1, 2, 3, 7 and 8 offer a word, 6
    // carries a gloss for the entry after it, and 0 names another headword to continue with.
    const Head kaku{u"か",
                    {kKa5},
                    {{1, u"えが", u"描", {kKa5}},
                     {2, u"う", u"打", {kTa5}},
                     {1, u"か", u"書", {kKa5}},  // the clause itself
                     {3, u"えが", u"描", {kKa5}},  // the same candidate again
                     {6, u"", kGloss, {}},
                     {7, u"したため", u"認め", {kIchidan}},
                     {8, u"きえ", u"消え", {kIchidan}},
                     {0, u"えが", u"描", {kKa5}}}};  // cross-reference: ends the record
    // 書 has two records, with しょ first, so a lookup of 書いた must pass over the first record to
    // reach the verb. 描 lists 書 in turn, which leads back to the clause that was asked about. 本
    // and 本屋 share a prefix, and 空 has a headword but no entries.
    ASSERT_EQ(ruitest::BuildRuiDic(rui, QDT_RuiMain,
                                   {{u"書", {{u"しょ", {kNoun}, {{1, u"ほん", u"本", {kNoun}}}}, kaku}},
                                    {u"描", {{u"えが", {kKa5}, {{1, u"えが", u"画", {kKa5}}, {1, u"か", u"書", {kKa5}}}}}},
                                    {u"置", {{u"お", {kKa5}, {{1, u"お", u"置", {kKa5}}, {1, u"し", u"敷", {kKa5}}}}}},
                                    {u"本", {{u"ほん", {kNoun}, {{1, u"しょせき", u"書籍", {kNoun}}}}}},
                                    {u"本屋", {{u"ほんや", {kNoun}, {{1, u"しょてん", u"書店", {kNoun}}}}}},
                                    {u"空", {{u"から", {kNoun}, {}}}}}),
              QS_Success);
    // Here 書 has nothing but a cross-reference, so an answer for it can only come from the record
    // of 描.
    ASSERT_EQ(ruitest::BuildRuiDic(waei, QDT_WaeiMain,
                                   {{u"書", {{u"か", {kKa5}, {{0, u"えが", u"描", {kKa5}}}}}},
                                    {u"描", {{u"えが", {kKa5}, {{1, u"draw", u"draw", {kNoun}}}}}}}),
              QS_Success);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    g.reset(grmtest::Grammar::Small());
    ASSERT_EQ(mgr.Mount(rui), QS_Success);
    ASSERT_EQ(mgr.Mount(waei), QS_Success);
    conv = std::make_unique<QRuiConv>(mgr, QRuiConv::kRui);
    ASSERT_EQ(conv->GetStatus(), 0u);
    // The table is taken as a raw block of QRUITBL_SIZE bytes and no constructor runs, so its
    // contents are undefined until a call fills them.
    table.reset(static_cast<QRUITBL *>(::operator new(QRUITBL_SIZE)));
  }

  // Passes explicit lengths and no extra text; tests of the length limits call GetCand directly.
  QELStatus Cand(QRuiConv &c, const std::u16string &notation, const std::u16string &reading) {
    return c.GetCand(W(notation), static_cast<uint16_t>(notation.size()), W(reading),
                     static_cast<uint16_t>(reading.size()), nullptr, table.get());
  }

  // The block came from ::operator new, so it must go back through ::operator delete; the default
  // deleter would not match.
  struct Free {
    void operator()(QRUITBL *t) const { ::operator delete(t); }
  };
  static Dir *dir;
  static std::string rui, waei;
  std::unique_ptr<grmtest::Grammar> g;
  ruitest::RuiDicMgr mgr;
  std::unique_ptr<QRuiConv> conv;
  std::unique_ptr<QRUITBL, Free> table;
};

Dir *RuiConv::dir = nullptr;
std::string RuiConv::rui, RuiConv::waei;

TEST_F(RuiConv, EndingsAreReinflectedForEachSynonym) {
  ASSERT_EQ(Cand(*conv, u"書いた", u"かいた"), QS_Success);
  // The ending いた is parsed off 書 and rebuilt for the class of each synonym: 打 becomes 打った and 認め
  // becomes 認めた. The third entry would give 書いた itself and the fourth repeats 描いた, so neither
  // appears. The gloss entry makes no row of its own but is appended to 認めた. The last row comes
  // from the record of 描, whose other entry, 書, is dropped as the clause again.
  const std::vector<Row> want = {
      {u"描いた", Y(u"えが", u"いた"), 1, 0},
      {u"打った", Y(u"う", u"った"), 2, 1},
      {u"認めた(文字や記号を紙などに書きしる\u2026)", Y(u"したため", u"た"), 4, 0},
      {u"消えた(反対語)", Y(u"きえ", u"た"), 5, 0},
      {u"画いた", Y(u"えが", u"いた"), 1, 0},  // from the cross-referenced headword
  };
  EXPECT_EQ(Rows(*table), want);
  // Notation pointers are aligned inside the table's own area.
  for (int i = 0; i < table->m_nCount; ++i) {
    const auto *h = reinterpret_cast<const uint8_t *>(table->m_Inf[i].m_pHyoki);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 2, 0u);
    EXPECT_GE(h, table->m_Area);
    // The length counts 16-bit units, so it is doubled to get the end in bytes.
    EXPECT_LE(h + 2 * table->m_Inf[i].m_nHyokiLen, table->m_Area + QRUI_AREASIZE);
  }
}

TEST_F(RuiConv, LongestStoredPrefixAndTheClauseItself) {
  // 本 is a stored prefix of this clause too, but only the record of the longer headword is used,
  // so 書籍 does not appear.
  ASSERT_EQ(Cand(*conv, u"本屋", u"ほんや"), QS_Success);
  EXPECT_EQ(Rows(*table), (std::vector<Row>{{u"書店", Yms(u"しょてん"), 1, 0}}));
  ASSERT_EQ(Cand(*conv, u"本", u"ほん"), QS_Success);
  EXPECT_EQ(Rows(*table), (std::vector<Row>{{u"書籍", Yms(u"しょせき"), 1, 0}}));
  // The clause's own notation is offered when it comes first.
  ASSERT_EQ(Cand(*conv, u"置いた", u"おいた"), QS_Success);
  // In the test of 書いた the clause's own form came third in its record and was dropped; here it is
  // the first entry and stays.
  EXPECT_EQ(Rows(*table), (std::vector<Row>{{u"置いた", Y(u"お", u"いた"), 1, 0}, {u"敷いた", Y(u"し", u"いた"), 1, 0}}));
}

TEST_F(RuiConv, JapaneseEnglishFollowsCrossReferencesWithoutAddingThem) {
  QRuiConv waeiConv(mgr, QRuiConv::kWaei);
  ASSERT_EQ(waeiConv.GetStatus(), 0u);
  ASSERT_EQ(Cand(waeiConv, u"書いた", u"かいた"), QS_Success);
  // 描いた is not offered although the search passes through it. The entry draw is a noun and so gets
  // no ending from the clause.
  EXPECT_EQ(Rows(*table), (std::vector<Row>{{u"draw", Yms(u"draw"), 1, 0}}));
}

TEST_F(RuiConv, AnswersWhenNothingIsMade) {
  // Not found means that no headword matches; no data means that one does but yields no candidate.
  // In both cases the count must be 0, and since the table starts as raw memory, it is the failing
  // call that writes it.
  EXPECT_EQ(Cand(*conv, u"机", u"つくえ"), QS_NotFound);
  EXPECT_EQ(table->m_nCount, 0);
  EXPECT_EQ(Cand(*conv, u"空", u"から"), QS_NoData);  // a headword without entries
  EXPECT_EQ(table->m_nCount, 0);

  // Without extra text a clause may have 72 units, and 73 are refused. With the extra text below
  // the limit is lower: 70 units are taken and 71 refused.
  const std::u16string at72(72, u'書'), at71(71, u'書'), at70(70, u'書');
  const uint16_t extra[2] = {u'。', 0};
  EXPECT_EQ(conv->GetCand(nullptr, 1, nullptr, 0, nullptr, table.get()), QS_BadArgument);
  EXPECT_EQ(conv->GetCand(W(u"書"), 0, nullptr, 0, nullptr, table.get()), QS_BadArgument);
  EXPECT_EQ(conv->GetCand(W(u"書"), 1, nullptr, 0, nullptr, nullptr), QS_BadArgument);
  EXPECT_EQ(conv->GetCand(W(at72 + u"書"), 73, nullptr, 0, nullptr, table.get()), QS_BadArgument);
  EXPECT_EQ(conv->GetCand(W(at71), 71, nullptr, 0, extra, table.get()), QS_BadArgument);
  // Taken, though no ending parses after the prefix 書.
  EXPECT_EQ(conv->GetCand(W(at70), 70, nullptr, 0, extra, table.get()), QS_NoData);
  EXPECT_EQ(conv->GetCand(W(at72), 72, nullptr, 0, nullptr, table.get()), QS_NoData);
  // The reading has its own limit: 64 units are accepted and 65 are a bad argument.
  const std::u16string longReading(65, u'か');
  EXPECT_EQ(conv->GetCand(W(u"書いた"), 3, W(longReading), 65, nullptr, table.get()), QS_BadArgument);
  EXPECT_EQ(conv->GetCand(W(u"書いた"), 3, W(longReading), 64, nullptr, table.get()), QS_Success);

  // A converter made without a manager and a null converter give the same answer, so callers of
  // the C-style function need not tell them apart.
  QRuiConv empty;
  EXPECT_EQ(empty.GetCand(W(u"書"), 1, nullptr, 0, nullptr, table.get()), static_cast<QELStatus>(QS_NotReady));
  EXPECT_EQ(QRuiGetCand(nullptr, W(u"書"), 1, nullptr, 0, nullptr, table.get()), static_cast<QELStatus>(QS_NotReady));
  QRuiConv *made = QWaeiCnvCreate(&mgr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetKind(), QRuiConv::kWaei);
  // 本 is a headword of the synonym dictionary only. Not finding it shows that this converter
  // searches the other one.
  EXPECT_EQ(QRuiGetCand(made, W(u"本"), 1, W(u"ほん"), 2, nullptr, table.get()), QS_NotFound);
  QRuiCnvDelete(made);
  // Deleting null does nothing, and creating without a manager returns null, so the result of a
  // failed create can be passed straight to the delete function.
  QRuiCnvDelete(nullptr);
  EXPECT_EQ(QRuiCnvCreate(nullptr), nullptr);
}

TEST_F(RuiConv, HeadwordScoringFiltersByReadingAndPrefersTheParsedPartOfSpeech) {
  QRuiList list;
  // Three records of one headword: the second and third share a reading, and the second has two
  // parts of speech, so both the record and the part must be chosen.
  Bytes area = ruitest::Area({{u"しょ", {kKa5}, {}}, {u"か", {kNoun, kKa5}, {}}, {u"か", {kNoun}, {}}});
  ASSERT_EQ(list.AddData(area.data(), static_cast<unsigned short>(area.size())), QS_Success);
  uint16_t rec = 0, part = 0;
  int32_t score = 0;
  const Bytes ka = Yms(u"か"), sho = Yms(u"しょ"), ba = Yms(u"ば");
  // 書いた parses only as the ka-row verb: the second record's second part of speech.
  ASSERT_EQ(conv->CheckFoundData(list, ka.data(), 1, W(u"書いた"), 3, 1, nullptr, &rec, &part, &score), QS_Success);
  EXPECT_EQ(rec, 2);
  EXPECT_EQ(part, 1);
  EXPECT_GT(score, 0);
  ASSERT_EQ(conv->CheckFoundData(list, sho.data(), 2, W(u"書いた"), 3, 1, nullptr, &rec, &part, &score), QS_Success);
  EXPECT_EQ(rec, 1);
  EXPECT_EQ(conv->CheckFoundData(list, ba.data(), 1, W(u"書いた"), 3, 1, nullptr, &rec, &part, &score), QS_NoData);
  // When no record fits, the record output holds the number of records, so it may be used as a
  // choice only after success.
  EXPECT_EQ(rec, 3);  // the record count
  // A noun clause: the first record that parses wins among equal scores.
  ASSERT_EQ(conv->CheckFoundData(list, nullptr, 0, W(u"書"), 1, 1, nullptr, &rec, &part, &score), QS_Success);
  EXPECT_EQ(rec, 2);
  EXPECT_EQ(part, 0);
  // Class groups the scoring tests.
  EXPECT_EQ(QRuiConv::KcodeToKtype(16), 7);
  EXPECT_EQ(QRuiConv::KcodeToKtype(0x100 | 32), 11);
  EXPECT_EQ(QRuiConv::KcodeToKtype(185), 12);
  EXPECT_EQ(QRuiConv::KcodeToKtype(200), 16);
  EXPECT_EQ(QRuiConv::KcodeToKtype(255), 255);
  // Types may share a kind and differ in the flag: 6 gives 4 with flag 3, while the first test
  // shows 7 giving 4 with flag 0. Type 9 has no kind and gives 0.
  EXPECT_EQ(QRuiConv::GetRuiType(6), 4);
  EXPECT_EQ(QRuiConv::GetRuiFlag(6), 3);
  EXPECT_EQ(QRuiConv::GetRuiType(9), 0);
}

// Builds one headword record as the converter receives it.
struct Record {
  // Declared before rec, so the bytes are filled before the record is built from them and outlive
  // it.
  Bytes bytes;
  std::unique_ptr<QRuiRecord> rec;
  explicit Record(const Head &h) : bytes(ruitest::HeadBytes(h)) {
    rec = std::make_unique<QRuiRecord>(bytes.data(), static_cast<unsigned short>(bytes.size()));
  }
};

TEST_F(RuiConv, GlossIsCutToFourteenUnitsAndAnEllipsis) {
  // A gloss of 15 units stays whole, but one of 16 is cut to 14 plus the ellipsis, so the text in
  // brackets is never longer than 15 units.
  struct Case {
    std::u16string gloss, suffix;
  } cases[] = {
      {u"短い説明", u"(短い説明)"},
      {std::u16string(15, u'語'), std::u16string(u"(").append(15, u'語').append(u")")},
      {std::u16string(16, u'語'), std::u16string(u"(").append(14, u'語').append(u"\u2026)")},
  };
  for (const Case &c : cases) {
    Record r({u"ほん", {kNoun}, {{6, u"", c.gloss, {}}, {7, u"しょ", u"書", {kNoun}}}});
    ASSERT_EQ(r.rec->GetStatus(), 0u);
    // A first argument of 1 starts the table afresh, so each case ends with one candidate; a call
    // with 2 adds to what the table already holds.
    ASSERT_EQ(conv->MakeCand(1, W(u"本"), 1, kNoun, 1, r.rec.get(), table.get()), QS_Success);
    ASSERT_EQ(table->m_nCount, 1);
    EXPECT_EQ(Rows(*table)[0].hyoki, u"書" + c.suffix);
  }
  // A type beyond 8, or a notation over 100 units, makes the record unusable.
  Record bad({u"ほん", {kNoun}, {{9, u"しょ", u"書", {kNoun}}}});
  EXPECT_EQ(conv->MakeCand(1, W(u"本"), 1, kNoun, 1, bad.rec.get(), table.get()), QS_NoData);
  Record wide({u"ほん", {kNoun}, {{1, u"しょ", std::u16string(101, u'書'), {kNoun}}}});
  EXPECT_EQ(conv->MakeCand(1, W(u"本"), 1, kNoun, 1, wide.rec.get(), table.get()), QS_NoData);
}

TEST_F(RuiConv, TableStopsAt255EntriesAndAtTheEndOfItsArea) {
  // Each entry gets a different character, first + i, because repeated candidates are dropped and
  // would keep the table from filling.
  auto many = [](int n, char16_t first, int units, const std::u16string &reading) {
    Head h{u"ご", {kNoun}, {}};
    for (int i = 0; i < n; ++i)
      h.entries.push_back({1, reading, std::u16string(static_cast<size_t>(units), static_cast<char16_t>(first + i)),
                           {kNoun}});
    return h;
  };
  // The ranges U+4E00 to U+4EC7 and U+5000 to U+5063 do not overlap, so no entry of the second
  // record repeats one of the first.
  Record first(many(200, u'\u4E00', 1, u"あ")), second(many(100, u'\u5000', 1, u"あ"));
  ASSERT_EQ(conv->MakeCand(1, W(u"語"), 1, kNoun, 1, first.rec.get(), table.get()), QS_Success);
  EXPECT_EQ(table->m_nCount, 200);
  EXPECT_EQ(conv->MakeCand(2, W(u"語"), 1, kNoun, 1, second.rec.get(), table.get()), QS_BufferTooSmall);
  EXPECT_EQ(table->m_nCount, QRUI_MAXCAND);
  // After 200 entries only 255 - 200 = 55 more fit, so the last one kept is number 54 of the
  // second record, counting from 0. A full table is reported as too small but keeps what was
  // stored.
  EXPECT_EQ(Rows(*table).back().hyoki, std::u16string(1, u'\u5000' + 54));

  // 100 units of notation and 100 reading codes each: the area holds 34 of them.
  Record big(many(60, u'\u4E00', 100, std::u16string(100, u'あ')));
  ASSERT_EQ(big.rec->GetStatus(), 0u);
  EXPECT_EQ(conv->MakeCand(1, W(u"語"), 1, kNoun, 1, big.rec.get(), table.get()), QS_BufferTooSmall);
  // An entry takes 100 * 2 bytes of notation and 100 bytes of reading, 300 in all. The 60 offered
  // stay far below the limit of 255, so here the area is what runs out.
  EXPECT_EQ(table->m_nCount, QRUI_AREASIZE / 300);
  const QRUIINF &last = table->m_Inf[table->m_nCount - 1];
  // The last entry must lie wholly inside the area: one that does not fit is left out, not cut
  // short.
  EXPECT_LE(reinterpret_cast<const uint8_t *>(last.m_pHyoki + last.m_nHyokiLen), table->m_Area + QRUI_AREASIZE);
}

TEST(RuiTable, SizeComesFromTheLayout) {
  EXPECT_EQ(QRUITBL_SIZE, sizeof(QRUITBL));
  // Notations are 16-bit units, so the area must start at an even offset for the first of them to
  // be aligned.
  EXPECT_EQ(offsetof(QRUITBL, m_Area) % 2, 0u);
  EXPECT_GE(QRUITBL_SIZE, offsetof(QRUITBL, m_Area) + QRUI_AREASIZE);
  // The entries hold pointers, so the total size depends on the pointer width and the fixed figure
  // applies to 64-bit builds only.
  if (sizeof(void *) == 8) {
    EXPECT_EQ(QRUITBL_SIZE, 16368u);
  }
}

}  // namespace
