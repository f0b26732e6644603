// Auxiliary-word analysis on the shipped grammar file (built from IPADIC by the data target
// shipped_data). Skipped when the build has not made the file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "grm_fixture.h"
#include "qelgrmmgr.h"

namespace shippedgrm {

using grmtest::W;

#ifdef ZV_SHIPPED_GRAMMAR
const char *const kShipped = ZV_SHIPPED_GRAMMAR;
#else
constexpr const char *kShipped = "";
#endif

constexpr uint16_t kAny = 0xFFFF;
// Part-of-speech codes (= conjugation groups).
constexpr uint16_t kKa5Iku = 9, kKa5 = 1, kRa5 = 73, kIchidan = 130, kSahenNoun = 211, kNoun = 228,
                   kKeidou = 182, kAdjKu = 177, kAdjShiku = 178;

class Shipped : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(kShipped, std::ios::binary);
    if (!*kShipped || !in) GTEST_SKIP() << "no shipped grammar (build the target shipped_data)";
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_EQ(dic.LoadImage(image.data(), static_cast<uint32_t>(image.size())), QS_Success);
    previous = g_GramDic;
    g_GramDic = &dic;
    f = std::make_unique<QFuzMgr>();
    ASSERT_EQ(f->GetStatus(), 0u);
  }
  void TearDown() override {
    if (f) g_GramDic = previous;
  }
  // The best termination of the whole reading, or null when none ends there.
  const QTRMINF *Best(const std::u16string &reading, uint16_t stem, uint16_t hinshi) {
    QELStatus st = f->GetTrmTbl(W(reading).p(), stem, 0, hinshi, kAny, &t);
    if (st != QS_Success) return nullptr;
    for (uint16_t i = 0; i < t.m_nCount; ++i)
      if (t.m_Inf[i].m_nEnd == reading.size()) return &t.m_Inf[i];
    return nullptr;
  }
  std::vector<uint8_t> image;
  QGramDic dic;
  QGramDic *previous = nullptr;
  std::unique_ptr<QFuzMgr> f;
  QTRMTBL t;
};

// Word endings and auxiliary words that a sentence ends with: each reading ends in a
// termination with the given usage relation and form bits (contract of the analyser:
// terminal forms 21/4, adnominal 19/2, bare nouns 18/8, case particles their own codes).
TEST_F(Shipped, CommonTailsEndTheReading) {
  uint16_t on = 1;
  ASSERT_EQ(f->SetProperty(36, &on, 2), QS_Success);  // let particles end the input
  struct Case {
    const char16_t *reading;
    uint16_t stem, hinshi, kaku, form, part;
  } cases[] = {
      {u"いきます", 1, kKa5Iku, 21, 4, 199},      // 行きます
      {u"いった", 1, kKa5Iku, 21, 4, 195},        // 行った
      {u"いって", 1, kKa5Iku, 0, 0, 38},          // 行って: te form (relation 0)
      {u"かかない", 1, kKa5, 21, 4, 200},         // 書かない
      {u"かいた", 1, kKa5, 21, 4, 195},           // 書いた
      {u"たべられる", 2, kIchidan, 21, 4, 194},   // 食べられる
      {u"たべた", 2, kIchidan, 21, 4, 195},       // 食べた
      {u"たべよう", 2, kIchidan, 21, 4, 193},     // 食べよう: the volitional ends as a terminal form
      {u"なる", 1, kRa5, 21, 4, 255},             // 成る: the word's own ending
      {u"てんきですね", 3, kNoun, 21, 4, 66},     // 天気ですね
      {u"てんきです", 3, kNoun, 21, 4, 177},      // 天気です
      {u"がっこうに", 4, kNoun, 3, 0, 21},        // 学校に
      {u"ほんが", 2, kNoun, 1, 0, 17},            // 本が
      {u"ほんを", 2, kNoun, 2, 0, 27},            // 本を
      {u"ほんは", 2, kNoun, 11, 0, 87},           // 本は
      {u"ほんも", 2, kNoun, 12, 0, 88},           // 本も
      {u"べんきょうする", 5, kSahenNoun, 21, 4, 255},  // 勉強する
      {u"しずかな", 3, kKeidou, 19, 2, 255},      // 静かな
      {u"たかかった", 2, kAdjKu, 21, 4, 195},     // 高かった
      {u"うつくしい", 4, kAdjShiku, 21, 4, 255},  // 美しい
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(&c - cases);
    const QTRMINF *best = Best(c.reading, c.stem, c.hinshi);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->m_nKaku, c.kaku);
    EXPECT_EQ(best->m_nForm, c.form);
    EXPECT_EQ(best->m_nPart, c.part);
  }
}

// Readings that are no form of the word: no termination covers them whole.
TEST_F(Shipped, WrongEndingsDoNotEndTheReading) {
  struct Case {
    const char16_t *reading;
    uint16_t stem, hinshi;
  } cases[] = {
      {u"かかます", 1, kKa5},       // 未然 + ます
      {u"いいた", 1, kKa5Iku},      // 行く has no イ音便
      {u"たべるた", 2, kIchidan},   // 終止 + た
      {u"ほんがを", 2, kNoun},      // two case particles
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(Best(c.reading, c.stem, c.hinshi), nullptr);
  }
}

// The ichidan 連用 stem carries a form-8 item (before た and て) as well as the 連用 one, each
// with its class: the 連用 class (40) takes no て.
TEST_F(Shipped, IchidanStemHasBothRenyoItems) {
  QFUZTBL fz;
  ASSERT_EQ(f->GetFuzTbl(W(u"たべて").p(), 2, 0, kIchidan, 3, 102, &fz), QS_Success);
  ASSERT_GE(fz.m_nCount, 2);
  EXPECT_NE(fz.m_Inf[0].m_nRight, 40);
  EXPECT_EQ(fz.m_Inf[fz.m_nCount - 1].m_nRight, 102);  // te form
}

}  // namespace shippedgrm
