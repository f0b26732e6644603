// Searches of one trie on several threads at once answer as the same searches one by one:
// opened for update (blocks read through the stream), mapped without and with the flat
// index, each time on a freshly opened trie so that the threads read the blocks together.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

#include "trie_testutil.h"

namespace t_base_trie_threads_test {

TEST(TrieThreads, ConcurrentSearchesAnswerAsOneByOne) {
  const std::vector<Bytes> keys = ManyKeys(3000, 11);
  TrieFile f;
  ASSERT_EQ(f.Build(Entries(keys)), QS_Success);
  std::vector<Bytes> queries;
  for (size_t i = 0; i < keys.size(); i += 9) queries.push_back(keys[i]);
  for (size_t i = 0; i < 100; ++i) queries.push_back(keys[i * 13] + "\x03\x05");  // absent, with prefixes

  struct Mode {
    const char *name;
    short mode;
    bool flat;
  };
  for (const Mode &m : {Mode{"update", QFileUpdate, false}, Mode{"mapped", QFileRead, false},
                        Mode{"flat", QFileRead, true}}) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(f.Open(0, m.mode), QS_Success);
    f.Trie().UseFlatIndex(m.flat);
    const std::vector<Found> want = Answers(f.Trie(), queries);
    f.Close();
    ASSERT_EQ(f.Open(0, m.mode), QS_Success);
    f.Trie().UseFlatIndex(m.flat);
    constexpr int kThreads = 4;
    std::vector<std::vector<Found>> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        // Each thread starts elsewhere in the queries, so that they meet on unread blocks.
        std::vector<Bytes> mine(queries.begin() + long(i * queries.size() / kThreads), queries.end());
        mine.insert(mine.end(), queries.begin(), queries.begin() + long(i * queries.size() / kThreads));
        got[size_t(i)] = Answers(f.Trie(), mine);
      });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(f.Trie().HasFlatIndex(), m.flat);
    f.Close();
    for (int i = 0; i < kThreads; ++i) {
      const size_t shift = size_t(i) * queries.size() / kThreads * 7;
      ASSERT_EQ(got[size_t(i)].size(), want.size());
      for (size_t a = 0; a < want.size(); ++a) {
        const Found &g = got[size_t(i)][(a + want.size() - shift) % want.size()];
        EXPECT_EQ(g.st, want[a].st) << "thread " << i << " answer " << a;
        EXPECT_EQ(g.ids, want[a].ids) << "thread " << i << " answer " << a;
      }
    }
  }
}

}  // namespace t_base_trie_threads_test
