// Word records keep word ids without the notation-index mark.
#include <gtest/gtest.h>

#include <cstdint>

#include "qelwrdinf.h"

namespace t_convert_wrdinf_test {

TEST(WrdInf, WordIdDropsOnlyTheNotationIndexMark) {
  const struct {
    uint32_t found, kept;
  } rows[] = {
      {0x82000123u, 0x02000123u},  // found through the notation index
      {0x02000123u, 0x02000123u},  // found by reading
      {0x80000000u, 0u},
      {0xFFFFFFFFu, 0x7FFFFFFFu},
  };
  for (const auto &r : rows) {
    QWrdInf w;
    w.SetWordId(r.found);
    EXPECT_EQ(w.m_nWordId, r.kept) << std::hex << r.found;
  }
}

}  // namespace
