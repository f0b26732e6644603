// A trie opened read-only is served from a memory map of the file: the same answers as
// through the stream, for sound, damaged and truncated files, and no update gets through.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "qelfault.h"
#include "trie_testutil.h"

namespace t_base_trie_mapped_test {

std::vector<Found> AnswersOpened(TrieFile &f, short mode, const std::vector<Bytes> &queries) {
  if (QELStatus st = f.Open(0, mode)) return {{st, {}}};
  std::vector<Found> out = Answers(f.Trie(), queries);
  f.Close();
  return out;
}

void ExpectSame(const std::vector<Found> &a, const std::vector<Found> &b, const char *what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].st, b[i].st) << what << " answer " << i;
    EXPECT_EQ(a[i].ids, b[i].ids) << what << " answer " << i;
  }
}

TEST(TrieMapped, AnswersAsThroughTheStream) {
  const std::vector<Bytes> keys = ManyKeys(3000);
  TrieFile f;
  ASSERT_EQ(f.Build(Entries(keys)), QS_Success);
  std::vector<Bytes> queries(keys.begin(), keys.begin() + 400);
  for (size_t i = 0; i < 200; ++i) queries.push_back(keys[i * 7] + "\x03\x05");  // absent, with prefixes
  queries.push_back("\x0f\x0f");                                                 // beyond every key

  ASSERT_EQ(f.Open(0, QFileRead), QS_Success);
  QTrieManager &t = f.Trie();
  ASSERT_GT(t.GetElementCount(), 10);
  // The oracle: every stored key is found with its id, and the prefix search lists exactly
  // the stored prefixes of the query (the list keeps them longest first).
  const std::set<Bytes> stored(keys.begin(), keys.end());
  for (const Bytes &q : queries) {
    std::vector<std::pair<int, uint32_t>> want;
    for (size_t n = 1; n <= q.size(); ++n) {
      auto it = stored.find(q.substr(0, n));
      if (it != stored.end()) want.emplace_back(int(n), uint32_t(std::distance(stored.begin(), it) + 1));
    }
    std::reverse(want.begin(), want.end());
    EXPECT_EQ(Search(t, 3, q).ids, want);
    Found exact = Search(t, 1, q);
    EXPECT_EQ(exact.st, stored.count(q) ? QS_Success : QS_NotFound);
  }
  f.Close();
  ExpectSame(AnswersOpened(f, QFileRead, queries), AnswersOpened(f, QFileUpdate, queries), "sound file");
}

TEST(TrieMapped, DamageAndTruncationAnswerAsThroughTheStream) {
  const std::vector<Bytes> keys = ManyKeys(1500);
  TrieFile f;
  ASSERT_EQ(f.Build(Entries(keys)), QS_Success);
  const std::vector<uint8_t> good = f.FileBytes();
  const uint32_t body = f.Header().m_nBodyStart;
  std::vector<Bytes> queries;
  for (size_t i = 0; i < keys.size(); i += 5) queries.push_back(keys[i]);
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
  } cases[] = {
      {"highest cell beyond the cells", [&](auto &b) { Set16(b.data() + body, 0x7000); }},
      {"root with a parent", [&](auto &b) { Set16(b.data() + body + 6, 1); }},
      {"TAIL entries without their end", [&](auto &b) {
         std::memset(b.data() + body + 4 * (Get16(b.data() + body) + 1), 0x05, Get16(b.data() + body + 2));
       }},
      {"leaves beyond the TAIL", [&](auto &b) {
         for (uint32_t c = 2; c <= Get16(b.data() + body); ++c)
           if (int16_t(Get16(b.data() + body + 4 * c)) < 0) Set16(b.data() + body + 4 * c, 0x8001);
       }},
      {"last blocks cut off", [&](auto &b) { b.resize(b.size() - 4096 - 100); }},
  };
  for (auto &c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    WriteAll(f.Path(), bad);
    std::vector<Found> mapped = AnswersOpened(f, QFileRead, queries);
    bool noticed = false;
    for (const Found &a : mapped) noticed |= a.st == QS_BadDictionary || a.st == QS_EndOfFile;
    EXPECT_TRUE(noticed) << c.what;
    ExpectSame(mapped, AnswersOpened(f, QFileUpdate, queries), c.what);
  }
}

// The flat index of a read-only trie answers as the block walk does, also for keys spread
// over several blocks and for runs of blocks continuing a 7-byte start key; a damaged block
// keeps the block walk.
TEST(TrieMapped, FlatIndexAnswersAsTheBlocks) {
  QFaultOff();  // no index is made while an earlier test's fault counting is on
  const Bytes A = "\x05", AB = "\x05\x06", ABC = "\x05\x06\x07";
  std::vector<std::pair<Bytes, Bytes>> e = {{A, Area(1)}, {AB, Area(100, 12, 255)}, {ABC, Area(2)}, {"\x09", Area(3)}};
  for (int i = 0; i < 60; ++i)
    e.emplace_back(Bytes("\x0d\x0f\x11\x13\x15\x17\x19") + char(20 + i / 10) + char(20 + i % 10), Area(uint32_t(200 + i), 1, 280));
  for (const Bytes &k : ManyKeys(800)) {
    if (k[0] < 0x0a) continue;
    e.emplace_back(Bytes("\x0e") + k, Area(uint32_t(1000 + e.size())));
  }
  std::sort(e.begin(), e.end(), [](auto &a, auto &b) { return KeyLess(a.first, b.first); });
  TrieFile f;
  ASSERT_EQ(f.Build(e), QS_Success);
  std::vector<Bytes> queries;
  for (auto &[k, a] : e) {
    queries.push_back(k);
    queries.push_back(k + "\x0b\x0c");
    queries.push_back(k.substr(0, k.size() - 1) + "\x01");
  }
  queries.push_back(ABC + "\x08\x09");
  queries.push_back(Bytes("\x05\x00\x06", 3));

  ASSERT_EQ(f.Open(0, QFileRead), QS_Success);
  std::vector<Found> flat = Answers(f.Trie(), queries);
  EXPECT_TRUE(f.Trie().HasFlatIndex());
  EXPECT_GT(f.Trie().FlatIndexBytes(), 0u);
  f.Trie().UseFlatIndex(false);
  std::vector<Found> blocks = Answers(f.Trie(), queries);
  EXPECT_FALSE(f.Trie().HasFlatIndex());
  f.Close();
  ExpectSame(flat, blocks, "flat index");
  ExpectSame(flat, AnswersOpened(f, QFileUpdate, queries), "flat index and stream");

  // A damaged leaf in the last block: the first search finds the damage and keeps the blocks.
  std::vector<uint8_t> bad = f.FileBytes();
  const uint32_t body = f.Header().m_nBodyStart;
  const QDIndexElement *last = nullptr;
  ASSERT_EQ(f.Open(0, QFileRead), QS_Success);
  last = &f.Trie().GetElement(f.Trie().GetElementCount() - 2);
  const uint32_t at = body + last->m_nOffset;
  f.Close();
  for (uint32_t c = 2; c <= Get16(bad.data() + at); ++c)
    if (int16_t(Get16(bad.data() + at + 4 * c)) < 0) Set16(bad.data() + at + 4 * c, 0x8001);
  WriteAll(f.Path(), bad);
  ASSERT_EQ(f.Open(0, QFileRead), QS_Success);
  EXPECT_EQ(Search(f.Trie(), 1, A).st, QS_Success);
  EXPECT_FALSE(f.Trie().HasFlatIndex());
  f.Close();
}

TEST(TrieMapped, ReadOnlyTrieRefusesUpdates) {
  const std::vector<Bytes> keys = ManyKeys(500);
  TrieFile f;
  ASSERT_EQ(f.Build(Entries(keys)), QS_Success);
  const std::vector<uint8_t> before = f.FileBytes();
  ASSERT_EQ(f.Open(0, QFileRead), QS_Success);
  QTrieManager &t = f.Trie();
  const Bytes area = Area(9000), fresh = "\x0e\x0e\x0e";
  EXPECT_NE(t.InsertKey(U8(fresh), 3, U8(area), int(area.size())), QS_Success);
  EXPECT_NE(t.DeleteKey(U8(keys[3]), int(keys[3].size())), QS_Success);
  EXPECT_EQ(Search(t, 1, fresh).st, QS_NotFound);
  Found kept = Search(t, 1, keys[3]);
  EXPECT_EQ(kept.st, QS_Success);
  EXPECT_EQ(kept.ids, (std::vector<std::pair<int, uint32_t>>{{int(keys[3].size()), 4}}));
  f.Close();
  EXPECT_EQ(f.FileBytes(), before);
}

}  // namespace
