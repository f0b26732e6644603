// Word and independent-part records.
#include <gtest/gtest.h>

#include <type_traits>

#include "qelwrdinf.h"

namespace {

TEST(WrdInf, ClearZeroesEveryNumber) {
  QWrdInf w;
  w.SetWordId(0x82000123);  // found through the notation index
  EXPECT_EQ(w.m_nWordId, 0x02000123u);
  w.m_nYomiCode = 13;
  w.m_nKeyLen = 3;
  w.m_nYomiLen = 3;
  w.m_nHyokiLen = 2;
  w.m_nFlags = 0x4005;
  QJriInf j;
  j.m_Main = w;
  j.m_nKeyLen = 3;
  j.m_nYomiLen = 4;
  j.m_nHyokiLen = 2;
  j.m_nClass = 'A';
  j.m_nKind = 1;
  j.m_nHinshi = 17;
  // A one-word clause: leading and trailing words stay cleared.
  EXPECT_EQ(j.m_Pre.m_nKeyLen + j.m_Post.m_nKeyLen, 0);
  EXPECT_EQ(j.m_nKeyLen, j.m_Main.m_nKeyLen);

  QJriInf copy = j;  // copied whole
  EXPECT_EQ(copy.m_Main.m_nWordId, 0x02000123u);
  EXPECT_EQ(copy.m_nHinshi, 17);
  j.Clear();
  EXPECT_EQ(j.m_Main.m_nWordId, 0u);
  EXPECT_EQ(j.m_Main.m_nFlags, 0);
  EXPECT_EQ(j.m_nKeyLen + j.m_nYomiLen + j.m_nHyokiLen + j.m_nClass + j.m_nKind + j.m_nHinshi, 0);
  w.Clear();
  EXPECT_EQ(w.m_nWordId + w.m_nYomiCode + w.m_nKeyLen + w.m_nYomiLen + w.m_nHyokiLen + w.m_nFlags, 0u);
  static_assert(std::is_trivially_copyable_v<QJriInf>);
}

}  // namespace
