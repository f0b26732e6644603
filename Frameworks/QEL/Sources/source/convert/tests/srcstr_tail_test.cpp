// Tail analyses at a position, with the endings found on the corrected reading added.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "grm_fixture.h"
#include "qelgrmmgr.h"
#include "qelsrcstr.h"

namespace t_convert_srcstr_tail_test {

constexpr uint16_t kGa5 = 25, kKa5 = 1;
const uint16_t *P(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

class SrcTail : public ::testing::Test {
 protected:
  void SetUp() override {
    g.reset(grmtest::Grammar::Small());
    f = std::make_unique<QFuzMgr>();
    s = std::make_unique<QSrcStr>(nullptr, f.get(), 200);
    ASSERT_EQ(s->GetStatus(), 0u);
  }
  std::unique_ptr<grmtest::Grammar> g;
  std::unique_ptr<QFuzMgr> f;
  std::unique_ptr<QSrcStr> s;
};

TEST_F(SrcTail, EndingsOfTheCorrectedReadingAreAddedShiftedBack) {
  // およいた゜: the semi-voiced mark typed for the voiced one; corrected およいだ
  // (B 3, C 5, D 4). Typed, nothing ends after およい; corrected, い + だ ends at 4.
  s->SetStr(P(u"およいた゜"), 0);
  ASSERT_EQ(s->MakeCurrectYomi(0, 0x0100), QS_Success);
  EXPECT_EQ(s->GetCorrectB(), 3);
  EXPECT_EQ(s->GetCorrectC(), 5);
  EXPECT_EQ(s->GetCorrectD(), 4);
  QJRIPRM prm{2, 0, kGa5};
  QTRMTBL t;
  ASSERT_EQ(s->GetTrmTbl(0, &prm, 0xFFFF, &t), QS_Success);
  ASSERT_GE(t.m_nCount, 1);
  for (uint16_t k = 0; k < t.m_nCount; ++k) {
    const QTRMINF &e = t.m_Inf[k];
    EXPECT_EQ(e.m_nEnd, 5);                // covers the typed reading
    EXPECT_EQ(e.m_nPart & 0x8000, 0x8000);  // found on the corrected reading
    EXPECT_EQ(e.m_nCount >> 8, 4);         // its end there
    EXPECT_EQ(e.m_nCount & 0xFF, 2);       // い, だ
  }
  EXPECT_EQ(t.m_Inf[0].m_nPart & 0x7FFF, 195);
  // The decomposition of such an ending runs on the corrected reading.
  QFUZTBL fz;
  ASSERT_EQ(s->GetFuzTbl(0, &prm, &t.m_Inf[0], &fz), QS_Success);
  ASSERT_EQ(fz.m_nCount, 2);
  EXPECT_EQ(fz.m_Inf[0].m_nLen + fz.m_Inf[1].m_nLen, 2);

  // A limit before C, or a stem reaching past B, leaves the corrected reading out.
  EXPECT_NE(s->GetTrmTbl(0, &prm, 4, &t), QS_Success);
  EXPECT_EQ(t.m_nCount, 0);
  QJRIPRM longStem{4, 0, kGa5};
  s->GetTrmTbl(0, &longStem, 0xFFFF, &t);
  for (uint16_t k = 0; k < t.m_nCount; ++k) EXPECT_EQ(t.m_Inf[k].m_nPart & 0x8000, 0);
}

TEST_F(SrcTail, ReadingAnalysisAloneWithoutCorrection) {
  s->SetStr(P(u"かいた"), 0);
  QJRIPRM prm{1, 0, kKa5};
  QTRMTBL t;
  ASSERT_EQ(s->GetTrmTbl(0, &prm, 0xFFFF, &t), QS_Success);
  EXPECT_EQ(t.m_nCount, 2);
  for (uint16_t k = 0; k < t.m_nCount; ++k) EXPECT_EQ(t.m_Inf[k].m_nPart & 0x8000, 0);
  QFUZTBL fz;
  EXPECT_EQ(s->GetFuzTbl(0, &prm, &t.m_Inf[0], &fz), QS_Success);
  EXPECT_EQ(fz.m_nCount, 2);
  // Missing arguments.
  EXPECT_EQ(s->GetTrmTbl(0, nullptr, 0xFFFF, &t), QS_BadArgument);
  QSrcStr none(nullptr, nullptr, 8);
  EXPECT_EQ(none.GetTrmTbl(0, &prm, 0xFFFF, &t), QS_BadArgument);
}

}  // namespace
