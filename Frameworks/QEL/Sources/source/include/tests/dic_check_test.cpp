// The dictionary kind check through the shared library.
#include <gtest/gtest.h>

#include <cstring>

#include "QEL.h"

namespace t_include_dic_check_test {

TEST(QELDicCheck, AnswersTheKindOrZero) {
  unsigned char header[256] = {};
  std::memcpy(header, "$OXTA_UDIC$", 11);
  EXPECT_EQ(QELDicCheck(header), QDT_User);
  std::memcpy(header, "$OXTA_XDIC$", 11);
  EXPECT_EQ(QELDicCheck(header), QDT_None);  // a wrong magic
  std::memcpy(header, "$OXTA_ODIC$", 11);
  std::memcpy(header + 112, "19", 2);
  EXPECT_EQ(QELDicCheck(header), QDT_Expert);
  EXPECT_EQ(QELDicCheck(nullptr), QDT_None);
}

}  // namespace
