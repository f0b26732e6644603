// A dictionary whose header puts an area's end before its start fails to open and answers
// the area sizes as 0, never as wrapped numbers.
#include <gtest/gtest.h>

#include "dict_fixture.h"

using namespace dicttest;

namespace t_base_dict_sizes_test {

void Put32(Bytes &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

TEST(DictSizes, FailedDictionaryAnswersZeroSizes) {
  Dir dir;
  const std::string path = dir.Path("expert.dic");
  ASSERT_EQ(QS_Success, BuildDic(path, QDT_Expert, QKC_TRIE_YMS, {{u"あい", u"愛", 0x10}}));
  const Bytes good = ReadFile(path);
  struct Case {
    const char *what;
    size_t field;     // header offset of the start that moves past the end
    uint32_t value;
    int property;
  } cases[] = {
      {"body start below the index start", 184, 0x100, QDP_IndexSize},
      {"index start below the fixed start", 180, 0x10, QDP_FixSize},
      {"body end below the body start", 188, 0x200, QDP_BodySize},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    Put32(bad, c.field, c.value);
    WriteFile(path, bad);
    QDictionary dic(path.c_str());
    EXPECT_NE(0u, dic.GetStatus());
    uint32_t v = 1;
    dic.GetProperty(c.property, &v, 4);
    EXPECT_EQ(0u, v);
    if (c.property == QDP_IndexSize) {
      EXPECT_EQ(0u, dic.GetIndexDataSize());
    }
  }
}

}  // namespace
