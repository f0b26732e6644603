// Main dictionary: built from a word list with concept and grade sources, opened and
// searched (one-character keys through the one-word table), its fixed areas read by the
// concept and grade tables, and the postal-code readings of the special dictionary.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dict_fixture.h"
#include "qelgaitbl.h"
#include "qelgrade.h"
#include "qelrec.h"

using namespace dicttest;

namespace t_base_dict_main_test {

std::set<uint32_t> Ids(QRecList *list) {
  std::set<uint32_t> out;
  for (QRecord *r = list ? list->GetFirst() : nullptr; r; r = r->GetNext()) out.insert(r->GetWordId() & 0xFFFFFF);
  return out;
}

TEST(DictMain, BuiltWithTableSourcesOpensAndIsSearchable) {
  Dir dir;
  const std::string path = dir.Path("main.dic");
  const std::vector<Word> words = {{u"こんぴゅーたー", u"コンピューター", 0x10, 1},
                                   {u"き", u"木", 0x20},
                                   {u"き", u"気", 0x30},
                                   {u"きかい", u"機械", 0x40},
                                   {u"でんき", u"電気", 0x50}};
  ASSERT_EQ(QS_Success, BuildMainDic(dir, path, words));
  QMainDic dic(path.c_str());
  ASSERT_EQ(0u, dic.GetStatus());
  EXPECT_EQ(QDT_Main, dic.GetType());
  EXPECT_EQ(1, dic.GetAcMode());  // identity 0 1: read-only
  std::unique_ptr<QRecList> list(dic.FindRecords(1, W(u"こんぴゅーたー")));
  ASSERT_TRUE(list);
  ASSERT_EQ(1u, list->GetCount());
  uint16_t buf[16] = {};
  ASSERT_EQ(QS_Success, list->GetFirst()->GetRecInfo(QRI_Hyoki, buf, 16));
  EXPECT_EQ(std::u16string(u"コンピューター"), S(buf, 7));
  EXPECT_EQ(0x1000010u, list->GetFirst()->GetWordId());  // dictionary number 1
  // The one-character key lives in the one-word table.
  list.reset(dic.FindRecords(1, W(u"き")));
  EXPECT_EQ((std::set<uint32_t>{0x20, 0x30}), Ids(list.get()));
  list.reset(dic.FindRecords(3, W(u"きかいが")));
  EXPECT_EQ((std::set<uint32_t>{0x20, 0x30, 0x40}), Ids(list.get()));
  // The one-word table's records are not among the trie's counts.
  EXPECT_EQ(3u, dic.CountRecord());

  // Areas 0, 1 and 3, read by the tables that use them.
  EXPECT_GE(dic.GetFixDataSize(0), 1024u);
  EXPECT_EQ(0u, dic.GetFixDataSize(2));
  QGaiTbl gai;
  ASSERT_EQ(QS_Success, gai.LoadData(&dic));
  EXPECT_EQ(3, gai.GetCount());
  EXPECT_EQ(1, gai.CmpGainen(1, 2));
  QGknTbl gaku;
  ASSERT_EQ(QS_Success, gaku.LoadData(&dic));
  EXPECT_EQ(2, gaku.GetGakunen(0x96FB));
  const uint32_t size = dic.GetFixDataSize(1);
  std::vector<uint8_t> area(size);
  EXPECT_EQ(QS_BufferTooSmall, dic.GetFixData(1, area.data(), size - 1));
  EXPECT_EQ(QS_BadArgument, dic.GetFixData(8, area.data(), size));
  EXPECT_EQ(QS_BadArgument, dic.GetFixData(2, area.data(), size));
  EXPECT_EQ(QS_BadArgument, dic.GetFixData(1, nullptr, size));
}

TEST(DictMain, PostalReadingsOfTheSpecialDictionary) {
  Dir dir;
  const std::string path = dir.Path("post.dic");
  const std::string gai = dir.Path("g"), gaku = dir.Path("k");
  ASSERT_EQ(QS_Success, MakeTableSources(gai, gaku));
  {
    QDictionary dic(path.c_str(), QDT_Main);
    uint8_t code = QKC_TRIE_YMS;
    const uint8_t id[4] = {0, 16, 0, 0};
    ASSERT_EQ(QS_Success, dic.SetProperty(QDP_KeyCode, &code, 1));
    ASSERT_EQ(QS_Success, dic.SetProperty(QDP_DicID, id, 4));
    ASSERT_EQ(QS_Success, dic.AddFixData(1, gai.c_str()));
    ASSERT_EQ(QS_Success, dic.AddFixData(3, gaku.c_str()));
    Bytes a = WordRecord(u"千代田", 0x10), b = WordRecord(u"丸の内", 0x20);
    ASSERT_EQ(QS_Success, dic.AddRecord(W(u"１００"), a.data(), int(a.size())));
    ASSERT_EQ(QS_Success, dic.AddRecord(W(u"１０００００５"), b.data(), int(b.size())));
    ASSERT_EQ(QS_Success, dic.Finish());
  }
  QMainDic dic(path.c_str());
  ASSERT_EQ(0u, dic.GetStatus());
  const std::u16string typed = u"１００−０００５";
  // Prefix search: the rewritten reading's finds count one character more, short keys go.
  QRecList list;
  ASSERT_EQ(QS_Success, list.Initialize(3, W(typed), uint16_t(typed.size())));
  EXPECT_EQ(QS_Success, dic.FindRecordsExt(&list));
  ASSERT_EQ(2u, list.GetCount());
  EXPECT_EQ(8, list.GetFirst()->GetKeyLen());
  EXPECT_EQ(0x10000020u, list.GetFirst()->GetWordId());
  EXPECT_EQ(4, list.GetFirst()->GetNext()->GetKeyLen());
  // Forward search: the keys found begin with the reading as typed.
  QRecList fwd;
  const std::u16string part = u"１００−００";
  ASSERT_EQ(QS_Success, fwd.Initialize(2, W(part), uint16_t(part.size())));
  EXPECT_EQ(QS_Success, dic.FindRecordsExt(&fwd));
  ASSERT_EQ(1u, fwd.GetCount());
  uint16_t key[16] = {};
  ASSERT_EQ(QS_Success, fwd.GetFirst()->KeyToWcs(key, 16));
  EXPECT_EQ(typed, std::u16string(reinterpret_cast<char16_t *>(key)));
  EXPECT_EQ(part, S(fwd.GetKeyW(), fwd.GetKeyLen()));
  // The prefix check of the rewritten reading.
  EXPECT_EQ(QS_LongerKey, dic.FindCheckExt(3, W(u"１００−００")));
  EXPECT_EQ(QS_Success, dic.FindCheckExt(3, W(u"１００−０００５")));
  // Other readings are searched as they are.
  QRecList plain;
  ASSERT_EQ(QS_Success, plain.Initialize(3, W(u"１００"), 3));
  EXPECT_EQ(QS_Success, dic.FindRecordsExt(&plain));
  EXPECT_EQ(1u, plain.GetCount());
}

}  // namespace
