// Repair of a user dictionary when one record cannot be written: the record is lost, the
// rest of its block and of the file is kept, and the repair still answers 0.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QELDicMgr.h"
#include "dm_testutil.h"
#include "qelfault.h"

namespace t_manage_repair_fault_test {

using namespace dmtest;

std::set<std::pair<U16, U16>> RepairWords(const std::string &path) {
  std::set<std::pair<U16, U16>> out;
  QDictionary *dic = QDMOpenDictionary(path.c_str());
  if (!dic) return out;
  uint16_t key[65] = {};
  QRecList *list = QDMFindWordW(dic, 0x7FF, key);
  while (list && QDMGetWordCount(list)) {
    for (uint16_t i = 1; i <= QDMGetWordCount(list); ++i) {
      uint16_t r[65] = {}, n[67] = {};
      QDMGetWordData(list, i, r, 65, n, 67, nullptr, 0, nullptr, 0);
      out.insert({S(r), S(n)});
    }
    QDMReleaseFoundRecord(list);
    list = QDMNextWordW(dic, 0x7FF, key);
  }
  QDMReleaseFoundRecord(list);
  QDMCloseDictionary(dic);
  return out;
}

TEST(RepairFault, AFailingRecordCostsOnlyItself) {
  std::string base = (std::filesystem::temp_directory_path() / "qelrepair.XXXXXX").string();
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  ASSERT_NE(nullptr, ::mkdtemp(buf.data()));
  const std::string dir = buf.data(), from = dir + "/old.dic", to = dir + "/new.dic";
  ASSERT_EQ(QS_Success, QDMInit());
  QDictionary *dic = QDMCreateDictionary(from.c_str(), QDT_User);
  ASSERT_NE(nullptr, dic);
  std::set<std::pair<U16, U16>> all;
  for (int i = 0; i < 12; ++i) {
    const U16 reading = {u"あかさたなはまやらわ"[i % 10], u"いきしちに"[i / 10]};
    const U16 notation = {char16_t(0x5000 + i)};
    ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 1, W(reading), W(notation), W(u"名詞")));
    all.insert({reading, notation});
  }
  QDMCloseDictionary(dic);

  // Count the writes of a clean repair, then fail one in the middle of the copying.
  uint32_t writes;
  {
    QFaultScope scope;
    ASSERT_EQ(QS_Success, QDMReorganizeDictionary2(from.c_str(), to.c_str()));
    writes = QFaultCalls(QFaultWrite);
  }
  EXPECT_EQ(all, RepairWords(to));
  std::filesystem::remove(to);
  {
    QFaultScope scope;
    QFaultArm(QFaultWrite, writes * 2 / 3);
    EXPECT_EQ(QS_Success, QDMReorganizeDictionary2(from.c_str(), to.c_str()));
    EXPECT_EQ(1u, QFaultFailures(QFaultWrite));
  }
  const auto kept = RepairWords(to);
  EXPECT_GE(kept.size(), all.size() - 1);
  for (const auto &w : kept) EXPECT_TRUE(all.count(w));
  QDMFinish();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
