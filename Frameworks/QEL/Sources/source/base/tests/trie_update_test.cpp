// Insertion and deletion on an opened trie against an ordered-map oracle, with splits and
// relocations, and the insertions the store refuses.
#include <gtest/gtest.h>

#include <random>

#include "trie_testutil.h"

namespace t_base_trie_update_test {

using Oracle = std::map<Bytes, Bytes, KeyOrder>;

uint32_t FirstId(const Bytes &area) {
  // Area(): SetV16 length, notation length 2 (or a padded SetV16), notation, 24-bit id.
  const uint8_t *p = U8(area);
  const uint8_t *rec;
  GetV16(p, &rec);
  const uint8_t *note;
  uint16_t n = GetV16(rec, &note);
  return Get24(note + n);
}

// Everything the trie answers agrees with the oracle.
void Verify(QTrieManager &t, QDicHeader &h, const Oracle &oracle, std::mt19937 &rng, const char *when) {
  SCOPED_TRACE(when);
  uint32_t recs = 0;
  std::map<uint32_t, Bytes> idKey;
  std::vector<uint32_t> want;
  for (auto &[k, a] : oracle) {
    recs += uint32_t(QTrieRecCount(U8(a), int(a.size())));
    idKey[FirstId(a)] = k;
    want.push_back(FirstId(a));
  }
  EXPECT_EQ(h.m_nKeyCount, oracle.size());
  EXPECT_EQ(h.m_nRecCount, recs);
  EXPECT_EQ(t.CalKeyCount(), oracle.size());

  std::vector<uint32_t> ids;
  ASSERT_EQ(WalkIds(t, idKey, &ids), QS_Success);
  ASSERT_EQ(ids, want);

  std::vector<Bytes> keys;
  for (auto &[k, a] : oracle) keys.push_back(k);
  for (int i = 0; i < 300; ++i) {
    const Bytes &k = keys[rng() % keys.size()];
    uint8_t buf[4096];
    int len = sizeof buf;
    ASSERT_EQ(t.GetRecData(U8(k), int(k.size()), buf, &len), QS_Success);
    EXPECT_EQ(Bytes(reinterpret_cast<char *>(buf), size_t(len)), oracle.at(k));
    // Prefixes of a longer query.
    Bytes q = k + keys[rng() % keys.size()];
    if (q.size() > 32) q.resize(32);
    std::vector<std::pair<int, uint32_t>> expect;
    for (size_t n = q.size(); n >= 1; --n) {
      auto it = oracle.find(q.substr(0, n));
      if (it == oracle.end()) continue;
      int count = QTrieRecCount(U8(it->second), int(it->second.size()));
      for (int r = 0; r < count; ++r) expect.emplace_back(int(n), FirstId(it->second) + uint32_t(r));
    }
    EXPECT_EQ(Search(t, 3, q).ids, expect);
  }
}

// Keys over a small alphabet share prefixes, so insertions relocate states; now and then a
// long key with a common 7-byte start.
Bytes RandomKey(std::mt19937 &rng) {
  static const char alpha[] = {4, 6, 8, 10, 12, 13, 14, 49, 85, 2};
  Bytes k;
  if (rng() % 40 == 0) {
    k = "\x0d\x0d\x0d\x0d\x0d\x0d\x0d";
    int n = 1 + int(rng() % 4);
    for (int i = 0; i < n; ++i) k += alpha[rng() % 9];
    return k;
  }
  int n = 1 + int(rng() % 9);
  k += alpha[rng() % 9];
  for (int i = 1; i < n; ++i) k += alpha[rng() % 10];
  return k;
}

TEST(TrieUpdate, RandomInsertionsAndDeletionsAgreeWithTheOracle) {
  std::mt19937 rng(20240601);
  uint32_t nextId = 1;
  auto newArea = [&] {
    int n = 1 + int(rng() % 3), pad = int(rng() % 40);
    Bytes a = Area(nextId, n, pad);
    nextId += uint32_t(n);
    return a;
  };
  Oracle oracle;
  oracle["\x02"] = newArea();  // the smallest key: nothing sorts before the first block
  while (oracle.size() < 300) oracle.emplace(RandomKey(rng), Bytes());
  for (auto &[k, a] : oracle)
    if (a.empty()) a = newArea();

  TrieFile f;
  ASSERT_EQ(f.Build({oracle.begin(), oracle.end()}), QS_Success);
  ASSERT_EQ(f.Open(400 * 4096), QS_Success);
  QTrieManager &t = f.Trie();
  const int blocksBefore = t.GetElementCount();
  Verify(t, f.Header(), oracle, rng, "built");

  int inserted = 0, replaced = 0, deleted = 0, absent = 0, refused = 0;
  for (int batch = 0; batch < 20; ++batch) {
    for (int op = 0; op < 250; ++op) {
      if (rng() % 10 < 6 || oracle.size() < 50) {
        Bytes k = RandomKey(rng);
        if (oracle.count(k) && rng() % 2 == 0) k = std::next(oracle.begin(), long(rng() % oracle.size()))->first;
        if (k == "\x02") continue;
        Bytes a = newArea();
        QELStatus st = t.InsertKey(U8(k), int(k.size()), U8(a), int(a.size()));
        if (st == QS_Failed) {
          // Refused: the block has no key of at most 6 bytes past its middle to split at.
          ++refused;
          auto it = oracle.find(k);
          Found now = Search(t, 1, k);
          EXPECT_EQ(now.st, it == oracle.end() ? QS_NotFound : QS_Success);
          if (it != oracle.end()) {
            EXPECT_EQ(now.ids.front().second, FirstId(it->second));
          }
          continue;
        }
        ASSERT_EQ(st, QS_Success) << "batch " << batch << " op " << op;
        (oracle.count(k) ? replaced : inserted) += 1;
        oracle[k] = a;
      } else if (rng() % 5 == 0) {
        Bytes k = RandomKey(rng);
        if (oracle.count(k)) continue;
        EXPECT_EQ(t.DeleteKey(U8(k), int(k.size())), QS_Failed);
        ++absent;
      } else {
        auto it = std::next(oracle.begin(), long(rng() % oracle.size()));
        if (it->first == "\x02") continue;
        ASSERT_EQ(t.DeleteKey(U8(it->first), int(it->first.size())), QS_Success);
        oracle.erase(it);
        ++deleted;
      }
    }
    Verify(t, f.Header(), oracle, rng, ("batch " + std::to_string(batch)).c_str());
  }
  EXPECT_GT(inserted + replaced + deleted + absent, 4500);
  EXPECT_LT(refused, inserted / 5);
  EXPECT_GT(t.GetElementCount(), blocksBefore + 10);  // blocks were split

  // The header follows the body it grew, so the file opens on its own region again.
  f.Close();
  ASSERT_EQ(f.Open(), QS_Success);
  Verify(f.Trie(), f.Header(), oracle, rng, "reopened");
}

// A block filled by the builder: keys of one first byte with records of about 400 bytes.
std::vector<std::pair<Bytes, Bytes>> FullBlock(int keyLen) {
  std::vector<std::pair<Bytes, Bytes>> e;
  for (uint32_t i = 0; i < 8; ++i) {
    Bytes k(size_t(keyLen), '\x0d');
    k[1] = char(20 + i);
    e.emplace_back(k, Area(i * 10 + 1, 4, 40));
  }
  return e;
}

TEST(TrieUpdate, RefusedInsertionsLeaveTheTrieUnchanged) {
  struct Case {
    const char *what;
    int keyLen;      // of the keys in the full block
    int room;        // region beyond the body
    Bytes key;
    int areaPad;
    QELStatus st;
  } cases[] = {
      {"split beyond the region's end", 3, 0, "\x0d\x30\x04", 150, QS_SeekError},
      {"only longer keys past the middle", 8, 8 * 4096, Bytes("\x0d\x30\x0d\x0d\x0d\x0d\x0d\x0d", 8), 150, QS_Failed},
      {"an area no block can take", 3, 8 * 4096, "\x0d\x30\x04", 1000, QS_BufferTooSmall},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    TrieFile f;
    auto entries = FullBlock(c.keyLen);
    ASSERT_EQ(f.Build(entries), QS_Success);
    ASSERT_EQ(f.Open(c.room), QS_Success);
    ASSERT_EQ(f.Trie().GetElementCount(), 2);
    const std::vector<uint8_t> before = f.FileBytes();
    Bytes a = Area(500, 4, c.areaPad);
    EXPECT_EQ(f.Trie().InsertKey(U8(c.key), int(c.key.size()), U8(a), int(a.size())), c.st);
    EXPECT_EQ(f.FileBytes(), before);
    EXPECT_EQ(Search(f.Trie(), 1, c.key).st, QS_NotFound);
    for (auto &[k, area] : entries) EXPECT_EQ(Search(f.Trie(), 1, k).ids.size(), 4u);
  }
  // With room the same insertion splits the block.
  TrieFile f;
  ASSERT_EQ(f.Build(FullBlock(3)), QS_Success);
  ASSERT_EQ(f.Open(4096), QS_Success);
  Bytes a = Area(500, 4, 150), key = "\x0d\x30\x04";
  ASSERT_EQ(f.Trie().InsertKey(U8(key), 3, U8(a), int(a.size())), QS_Success);
  EXPECT_EQ(f.Trie().GetElementCount(), 3);
  f.Close();
  ASSERT_EQ(f.Open(), QS_Success);
  EXPECT_EQ(Search(f.Trie(), 2, "\x0d").ids.size(), 9u * 4);
}

}  // namespace
