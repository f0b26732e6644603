// A trie built from real readings (the okuri-nasi readings of the Debian skkdic package,
// read at test time and never stored) answers like brute-force and ordered-map oracles.
#include <gtest/gtest.h>

#include <random>

#include "trie_testutil.h"

namespace t_base_trie_skk_test {

TEST(TrieSkk, BuiltFromRealReadingsAnswersLikeTheOracles) {
  std::vector<Bytes> all = SkkReadings();
  if (all.empty()) GTEST_SKIP() << "/usr/share/skk/SKK-JISYO.L is missing (Debian package skkdic)";
  ASSERT_GE(all.size(), 20000u);
  // Every n-th reading, so that every first reading code has its blocks.
  std::vector<Bytes> keys;
  size_t step = all.size() / 20000;
  for (size_t i = 0; i < all.size(); i += step) keys.push_back(all[i]);
  ASSERT_GE(keys.size(), 20000u);

  std::map<Bytes, uint32_t, KeyOrder> oracle;  // key -> first id
  std::map<uint32_t, Bytes> idKey;
  std::vector<std::pair<Bytes, Bytes>> entries;
  uint32_t id = 1;
  for (size_t i = 0; i < keys.size(); ++i) {
    int n = 1 + int(i % 3);
    entries.emplace_back(keys[i], Area(id, n));
    oracle[keys[i]] = id;
    idKey[id] = keys[i];
    id += uint32_t(n);
  }
  TrieFile f;
  ASSERT_EQ(f.Build(entries), QS_Success);
  ASSERT_EQ(f.Open(), QS_Success);
  QTrieManager &t = f.Trie();
  EXPECT_EQ(f.Header().m_nKeyCount, keys.size());

  for (auto &[k, first] : oracle) {
    Found r = Search(t, 1, k);
    ASSERT_EQ(r.st, QS_Success);
    ASSERT_EQ(r.ids.front(), std::make_pair(int(k.size()), first));
  }

  // Common prefixes of 10,000 readings against a brute-force oracle.
  std::mt19937 rng(7);
  int hits = 0;
  for (int q = 0; q < 10000; ++q) {
    const Bytes &query = all[rng() % all.size()];
    std::vector<std::pair<int, uint32_t>> expect;
    for (size_t n = query.size(); n >= 1; --n) {
      auto it = oracle.find(query.substr(0, n));
      if (it == oracle.end()) continue;
      uint32_t first = it->second;
      uint32_t count = uint32_t(1 + std::distance(keys.begin(), std::lower_bound(keys.begin(), keys.end(), it->first, KeyLess)) % 3);
      for (uint32_t r = 0; r < count; ++r) expect.emplace_back(int(n), first + r);
    }
    Found r = Search(t, 3, query);
    ASSERT_EQ(r.st, expect.empty() ? QS_NotFound : QS_Success) << q;
    ASSERT_EQ(r.ids, expect) << q;
    hits += !expect.empty();
  }
  EXPECT_GT(hits, 3000);

  // Forward searches against the ordered map (the list orders by its own rule: compare sets).
  for (int q = 0; q < 500; ++q) {
    Bytes p = all[rng() % all.size()].substr(0, 1 + rng() % 3);
    std::set<uint32_t> expect;
    for (auto it = oracle.lower_bound(p); it != oracle.end() && it->first.compare(0, p.size(), p) == 0; ++it)
      expect.insert(it->second);
    Found r = Search(t, 2, p);
    std::set<uint32_t> got;
    for (auto &[len, i] : r.ids)
      if (idKey.count(i)) got.insert(i);
    ASSERT_EQ(got, expect) << q;
  }

  // The whole store forwards and backwards.
  std::vector<uint32_t> want, ids;
  for (auto &[k, first] : oracle) want.push_back(first);
  ASSERT_EQ(WalkIds(t, idKey, &ids), QS_Success);
  EXPECT_EQ(ids, want);
  ids.clear();
  ASSERT_EQ(WalkIds(t, idKey, &ids, &keys.back()), QS_Success);
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(ids, want);
}

}  // namespace
