// Postal dictionaries used from several threads at once: each thread with its own
// dictionary object on one shared file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "postal_fixture.h"
#include "qelpostdic.h"

using namespace postal_test;

namespace t_special_postal_threads_test {

constexpr int kThreads = 4;

// One dictionary file is written before the first test and shared by the whole suite. The two
// static strings are not changed again until the suite ends, so threads may read s_path without a
// lock.
class PostalThreads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new std::string(TempDir());
    s_path = new std::string(WriteBytes(*s_dir, "postal.dic", BuildBytes(Rows())));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    delete s_path;
  }
  static std::string *s_dir, *s_path;
};

std::string *PostalThreads::s_dir = nullptr;
std::string *PostalThreads::s_path = nullptr;

// Every whole address of a search's answer, or "-" when nothing was found.
std::string Answer(PostDic &dic, int mode, const std::string &key) {
  // The caller owns the list that Search returns, so unique_ptr frees it on each way out, also
  // when a path lookup fails halfway.
  std::unique_ptr<XQVAdrList> list(dic.Search(mode, key.c_str()));
  if (!list) return "-";
  std::string out;
  for (uint32_t i = 0; i < list->m_nCount; ++i) {
    XQVAdrData d;
    // No expected answer contains "?", so a failed lookup shows up as a mismatch and not as a
    // shorter answer.
    if (dic.GetAdrPath(&d, (*list)[i], 0) != 0) return "?";
    out += U8(d.hyoki) + ";";
  }
  return out;
}

struct Query {
  int mode;
  const char *key, *want;
};

// Order and repeats count: two records with the same text must give that text twice, as for 明智町.
const Query kQueries[] = {
    {16, "東京都千代田区千代田", "東京都千代田区千代田;"},
    {16, "東京都千代田区霞が関霞が関ビル１２階", "東京都千代田区霞が関霞が関ビル（１２階）;"},
    {16, "北海道札幌市中央区北一条西", "北海道札幌市中央区北一条西;"},
    {16, "岐阜県恵那市明智町", "岐阜県恵那市明智町;岐阜県恵那市明智町;"},
    {32, "おおさかしきたくうめだ", "大阪府大阪市北区梅田;"},
    {32, "あけちちょう", "岐阜県恵那市明智町;岐阜県恵那市明智町;"},
    {48, "1000001", "東京都千代田区千代田;"},
    {48, "0485600", "北海道磯谷郡蘭越町;"},
    {48, "9999999", "-"},
};

TEST_F(PostalThreads, SearchesOfOwnDictionariesOnOneFileAnswerAsAlone) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. Failures go into an atomic
    // counter and are checked once, after the threads have ended.
    threads.emplace_back([t, &wrong] {
      PostDic dic;
      if (dic.Mount(s_path->c_str()) != 0) {
        ++wrong;
        return;
      }
      // Each thread starts at another query, so that different searches overlap.
      const int n = static_cast<int>(std::size(kQueries));
      for (int round = 0; round < 40; ++round)
        for (int i = 0; i < n; ++i) {
          // With nine queries, thread 2 at i = 8 runs (8 + 2) % 9 = 1, so each thread still covers
          // the whole table in every round.
          const Query &q = kQueries[(i + t) % n];
          if (Answer(dic, q.mode, Sj(q.key)) != q.want) ++wrong;
        }
    });
  }
  // The lambdas hold references to locals of this test, so every thread must be joined before the
  // count is read and the locals go away.
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PostalThreads, MountsAndUnmountsGetDistinctIds) {
  constexpr int kRounds = 50;
  // The outer vector has its full size before any thread starts, and a thread appends only to
  // ids[t], so no lock is needed.
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ids, &failed] {
      for (int round = 0; round < kRounds; ++round) {
        PostDic dic;
        if (dic.Mount(s_path->c_str()) != 0) {
          ++failed;
          continue;
        }
        ids[t].push_back(dic.Manager()->MountId());
        if (Answer(dic, 48, "1000001") != "東京都千代田区千代田;") ++failed;
        if (dic.Unmount() != 0) ++failed;
        // The id is read again after Unmount and must differ from the one read while mounted,
        // which makes two ids a round.
        ids[t].push_back(dic.Manager()->MountId());
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  std::set<uint32_t> all;
  size_t total = 0;
  for (const auto &v : ids) {
    all.insert(v.begin(), v.end());
    total += v.size();
  }
  // 4 threads * 50 rounds * 2 ids = 400. A round whose Mount fails adds none and lowers the total.
  EXPECT_EQ(total, size_t{kThreads} * kRounds * 2);
  EXPECT_EQ(all.size(), total);  // no id handed out twice
  EXPECT_EQ(all.count(0), 0u);
}

// One dictionary that holds every record of its pool leaves the others their own.
TEST_F(PostalThreads, AnExhaustedDictionaryStarvesNoOther) {
  PostDic big, other;
  ASSERT_EQ(big.Mount(s_path->c_str()), 0u);
  ASSERT_EQ(other.Mount(s_path->c_str()), 0u);
  std::unique_ptr<XQVAdrList> unit(big.Search(48, "1000001"));
  ASSERT_TRUE(unit);
  const uint8_t *code = (*unit)[0]->code;
  // Declared after both dictionaries, so if an assertion leaves early the trays are deleted before
  // the dictionary they came from.
  std::vector<std::unique_ptr<QelWordTray>> held;
  for (;;) {
    QelWordTray *t = big.Manager()->Reference(code, 8, kRefDistrict, kRefRun, kRefExact);
    if (!t) break;
    held.emplace_back(t);
    // Ends the loop at one tray over the pool size, should Reference never return null.
    ASSERT_LE(held.size(), size_t{kWordPoolSize});
  }
  // A null tray alone does not tell why the loop ended; the status shows that it was the pool
  // running out.
  EXPECT_EQ(big.Manager()->GetStatus(), uint32_t{PDE_NOMEMORY});
  EXPECT_EQ(held.size(), size_t{kWordPoolSize});
  EXPECT_EQ(Answer(other, 16, Sj("東京都千代田区千代田")), "東京都千代田区千代田;");
  EXPECT_EQ(Answer(other, 48, "1000001"), "東京都千代田区千代田;");
  // Deleting the trays hands their records back, after which the same dictionary must answer again
  // without a new mount.
  held.clear();
  EXPECT_EQ(Answer(big, 48, "1000001"), "東京都千代田区千代田;");
}

}  // namespace
