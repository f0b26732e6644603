// Storage of the postal dictionary: trie and district blocks, the block index, the cache,
// the word-record pool and the checks that keep damaged blocks from being read past.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "postal_fixture.h"
#include "qelpostadr.h"
#include "qelpostdic.h"
#include "qelpostmgr.h"
#include "qelposttrie.h"

using namespace postal_test;

namespace t_special_postal_store_test {

std::string Key(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

const uint8_t *B(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
int L(const std::string &s) { return static_cast<int>(s.size()); }

struct TrieBlock {
  explicit TrieBlock(int code, size_t size = 2048) : trie(code), block(size) {
    QelTrieManager::InitBlock(block.data(), block.size());
    EXPECT_EQ(trie.SetBCT(block.data(), block.size()), 0u);
  }
  uint32_t Add(const std::string &key, const std::string &rec) { return trie.Registration(B(key), L(key), B(rec), L(rec)); }
  // Keys and record bytes of the hits of a look-up.
  std::vector<std::pair<std::string, std::string>> Find(const std::string &key, int mode, uint32_t *status = nullptr) {
    QelReferenceTray tray;
    uint32_t st = trie.Reference(B(key), L(key), &tray, mode);
    if (status) *status = st;
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < tray.count; ++i) {
      const auto &h = tray.hits[i];
      out.push_back({std::string(reinterpret_cast<const char *>(h.key), h.keyLen),
                     std::string(reinterpret_cast<const char *>(block.data() + h.offset), h.length)});
    }
    return out;
  }
  QelTrieManager trie;
  std::vector<uint8_t> block;
};

TEST(PostalTrie, StoredKeysAreFoundExactlyAndAsPrefixes) {
  TrieBlock t(12);
  // Postal-code keys: digits minus 46.
  std::string k100 = Key({3, 2, 2}), k1000001 = Key({3, 2, 2, 2, 2, 2, 3}), k1000002 = Key({3, 2, 2, 2, 2, 2, 4});
  ASSERT_EQ(t.Add(k1000001, "\x0d\x01"), 0u);
  ASSERT_EQ(t.Add(k100, "\x0d"), 0u);
  ASSERT_EQ(t.Add(k1000002, "\x0d\x02"), 0u);
  ASSERT_EQ(t.Add(k1000001, "\x0d\x03"), 0u);  // a second record under one key
  using Hits = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(t.Find(k1000001, kRefExact), (Hits{{k1000001, "\x02\x0d\x01\x02\x0d\x03"}}));
  EXPECT_EQ(t.Find(k100, kRefExact), (Hits{{k100, std::string("\x01\x0d", 2)}}));
  EXPECT_EQ(t.Find(k1000001, kRefPrefix), (Hits{{k100, std::string("\x01\x0d", 2)}, {k1000001, "\x02\x0d\x01\x02\x0d\x03"}}));
  uint32_t st;
  EXPECT_TRUE(t.Find(Key({3, 2, 2, 2}), kRefExact, &st).empty());
  EXPECT_EQ(st, uint32_t{PDE_NOTFOUND});

  // Deleting a key leaves the others.
  EXPECT_EQ(t.trie.Deletion(B(k100), L(k100)), 0u);
  EXPECT_EQ(t.Find(k1000001, kRefPrefix).size(), 1u);
  EXPECT_EQ(t.trie.Deletion(B(k100), L(k100)), uint32_t{PDE_NOTFOUND});
}

TEST(PostalTrie, LongReadingsAreLookedUpByTheirFirst32Bytes) {
  TrieBlock t(2);
  std::string k32(32, '\x10'), k40(40, '\x10');
  ASSERT_EQ(t.Add(k32, "\x0d"), 0u);
  EXPECT_EQ(t.Add(k40, "\x0d"), uint32_t{PDE_FAILED});  // longer than the code allows
  auto hits = t.Find(k40, kRefExact);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].first, k32);
}

TEST(PostalTrie, EndMarkInAKeyStopsTheSearch) {
  TrieBlock t(2);
  ASSERT_EQ(t.Add(Key({10}), "\x0d"), 0u);
  ASSERT_EQ(t.Add(Key({10, 11}), "\x0d"), 0u);
  uint32_t st;
  // The search stops at the mark: keys ending before it stay found, the rest are not sought.
  auto hits = t.Find(Key({10, 11, 0, 1, 12}), kRefPrefix, &st);
  EXPECT_EQ(st, uint32_t{PDE_ENDMARK});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].first, Key({10}));
  hits = t.Find(Key({10, 0, 1, 11}), kRefPrefix, &st);  // the mark right after a stored key
  EXPECT_EQ(st, uint32_t{PDE_ENDMARK});
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(t.Add(Key({10, 0, 1}), "\x0d"), uint32_t{PDE_ENDMARK});
}

TEST(PostalTrie, NeighboursInLabelOrder) {
  TrieBlock t(6);
  for (const char *k : {"\x88\x9f", "\x88\x9f\x88\xa0", "\x88\xa1", "\x89\x40", "\x93\x8c"}) ASSERT_EQ(t.Add(k, "\x01\x0d"), 0u);
  QelReferenceTray next, prev;
  std::string at = "\x88\xa1";
  ASSERT_EQ(t.trie.SeqSearch(B(at), L(at), &next, kRefNext), 0u);
  ASSERT_EQ(next.count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(next.hits[0].key), next.hits[0].keyLen), "\x89\x40");
  ASSERT_EQ(t.trie.SeqSearch(B(at), L(at), &prev, kRefPrev), 0u);
  ASSERT_EQ(prev.count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(prev.hits[0].key), prev.hits[0].keyLen), "\x88\x9f\x88\xa0");
  uint8_t rec[4];
  EXPECT_EQ(t.trie.GetRecord(rec, 4, 2, 4), 0u);
  EXPECT_EQ(t.trie.GetRecord(rec, 2, 2, 4), uint32_t{PDE_OVERFLOW});
}

TEST(PostalTrie, AFullBlockAnswers512) {
  TrieBlock t(12, 256);
  uint32_t st = 0;
  int added = 0;
  for (int i = 0; i < 1000 && st == 0; ++i) {
    std::string k = Key({2 + i / 100 % 10, 2 + i / 10 % 10, 2 + i % 10});
    st = t.Add(k, "\x0d\x01\x02\x03");
    if (st == 0) ++added;
  }
  EXPECT_EQ(st, uint32_t{PDE_OVERFLOW});
  EXPECT_GT(added, 5);
  EXPECT_LE(4 * (t.trie.Cells() + 1) + t.trie.TailUsed(), 256u);
}

TEST(PostalTrie, DamagedBlocksAreRefusedOrTheirBadEntriesSkipped) {
  TrieBlock t(12, 512);
  std::string k = Key({3, 2, 2});
  ASSERT_EQ(t.Add(k, "\x0d"), 0u);
  ASSERT_EQ(t.Add(Key({3, 2, 3}), "\x0e"), 0u);
  std::vector<uint8_t> good = t.block;
  QelTrieManager reader(12);
  // Cells and TAIL larger than the block.
  t.block[0] = 0x7F;
  EXPECT_EQ(reader.SetBCT(t.block.data(), t.block.size()), uint32_t{PDE_OVERFLOW});
  t.block = good;
  t.block[2] = 0x40;
  EXPECT_EQ(reader.SetBCT(t.block.data(), t.block.size()), uint32_t{PDE_OVERFLOW});
  // A TAIL entry whose length runs past the TAIL: that hit is left out.
  t.block = good;
  ASSERT_EQ(reader.SetBCT(t.block.data(), t.block.size()), 0u);
  uint32_t n = reader.Cells(), u = reader.TailUsed();
  uint8_t *tail = t.block.data() + 4 * (n + 1);
  tail[2] = 0x7F;  // first entry's length
  QelReferenceTray tray;
  EXPECT_EQ(reader.Reference(B(k), L(k), &tray, kRefExact), uint32_t{PDE_NOTFOUND});
  EXPECT_EQ(tray.count, 0);
  (void)u;
}

// Key bounds let a prefix look-up pass over a block only when no prefix of its key can be
// stored there; a damaged block (a state that is its own child) still gets bounds.
TEST(PostalTrie, KeyBoundsPassOverOnlyBlocksWithoutAPrefix) {
  TrieBlock t(6);
  for (const char *k : {"\x88\x9f", "\x88\x9f\x88\xa0", "\x88\xa1", "\x89\x40"}) ASSERT_EQ(t.Add(k, "\x01\x0d"), 0u);
  QelKeyBounds b;
  t.trie.KeyBounds(&b);
  const struct {
    const char *key;
    bool may, found;
  } cases[] = {
      {"\x88\x9f", true, true},            // the least key
      {"\x88\x9f\x93\x8c", true, true},    // the least key, then more
      {"\x89\x40\x89\x40", true, true},    // the greatest key, then more
      {"\x88\xa0", true, false},           // between two keys: the bounds cannot tell
      {"\x89\x41", true, false},           // its prefix \x89 would lie between them
      {"\x88", false, false},              // only shorter than the least key
      {"\x88\x9e\x89\x40", false, false},  // before the least key
      {"\x8a\x40", false, false},          // after the greatest key
      {"\x93\x8c\x88\x9f", false, false},  // after, though a key follows inside it
  };
  for (const auto &c : cases) {
    std::string k = c.key;
    EXPECT_EQ(b.MayHoldPrefixOf(B(k), L(k)), c.may) << k;
    EXPECT_EQ(!t.Find(k, kRefPrefix).empty(), c.found) << k;
  }
  TrieBlock bad(6, 64);
  bad.block[7] = 1;  // the root's check names the root: label 1 leads back to it
  ASSERT_EQ(bad.trie.SetBCT(bad.block.data(), bad.block.size()), 0u);
  bad.trie.KeyBounds(&b);
  EXPECT_TRUE(b.hiOpen);
  std::string ones(40, '\x01');
  EXPECT_TRUE(b.MayHoldPrefixOf(B(ones), L(ones)));
  EXPECT_FALSE(b.MayHoldPrefixOf(B(std::string("\x02")), 1));
  EXPECT_TRUE(bad.Find(ones, kRefPrefix).empty());
}

TEST(PostalIndex, SearchAnswersTheEqualOrLastSmallerElement) {
  QelIndexElement e[4] = {};
  const char *keys[] = {"b", "d", "f", "h"};
  for (int i = 0; i < 4; ++i) e[i].key[0] = static_cast<uint8_t>(keys[i][0]);
  struct Case {
    const char *key;
    int32_t want;
  } cases[] = {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 1}, {"e", 1}, {"g", 2}, {"h", 3}, {"z", 3}, {"bzzzzzzzzzzzzzzzzz", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(QelDictionary::SearchIndex(reinterpret_cast<const uint8_t *>(c.key), static_cast<int>(strlen(c.key)), e, 4),
              c.want)
        << c.key;
  EXPECT_EQ(QelDictionary::SearchIndex(reinterpret_cast<const uint8_t *>("z"), 1, e, 1), 0);
}

TEST(PostalDistrict, RecordsAreFoundByCodeWithinTheirBlock) {
  std::vector<uint8_t> block(256, 0);
  // Two entries: codes {13,1} and {13,2}; records "ab" and "cde".
  block[3] = 20;
  block[5] = 9;
  const uint8_t entries[20] = {13, 1, 0, 0, 0, 0, 0, 0, 0, 0, 13, 2, 0, 0, 0, 0, 0, 0, 0, 4};
  memcpy(&block[8], entries, sizeof entries);
  const uint8_t recs[9] = {0, 2, 'a', 'b', 0, 3, 'c', 'd', 'e'};
  memcpy(&block[28], recs, sizeof recs);
  QelDistrictManager d;
  ASSERT_EQ(d.SetTOR(block.data(), block.size()), 0u);
  uint8_t c2[8] = {13, 2}, c3[8] = {13, 3};
  QelReferenceTray tray;
  ASSERT_EQ(d.SearchMatch(c2, &tray), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&block[tray.hits[0].offset]), tray.hits[0].length), "cde");
  QelReferenceTray none;
  EXPECT_EQ(d.SearchMatch(c3, &none), uint32_t{PDE_NOTFOUND});
  // A record that would run past the record area, and sizes that exceed the block.
  block[27] = 8;
  QelReferenceTray bad;
  EXPECT_EQ(d.SearchMatch(c2, &bad), uint32_t{PDE_OVERFLOW});
  EXPECT_EQ(bad.count, 0);
  block[5] = 250;
  EXPECT_EQ(d.SetTOR(block.data(), block.size()), uint32_t{PDE_OVERFLOW});
  EXPECT_EQ(d.SetTOR(nullptr, 0), uint32_t{PDE_FAILED});
}

TEST(PostalWordTray, SortPutsLongestKeysFirstAndKeepsOrder) {
  QelWordInfo::Retain();
  QelWordTray tray;
  const uint16_t lens[] = {2, 8, 2, 300, 8, 4};
  for (uint16_t i = 0; i < 6; ++i) tray.Add(QelWordInfo::New(nullptr, lens[i], i, 0, 0, kNoSlot));
  tray.ListSort();
  std::vector<std::pair<int, int>> got;
  for (uint32_t i = 0; i < tray.m_nCount; ++i) got.push_back({tray.GetWordInfo(i)->m_nKeyLen, tray.GetWordInfo(i)->m_nRecLen});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{300, 3}, {8, 1}, {8, 4}, {4, 5}, {2, 0}, {2, 2}}));
  EXPECT_EQ(tray.GetWordInfo(6), nullptr);
  EXPECT_EQ(tray.GetWordInfo(1)->m_nRecLen, 1);  // back before the cursor
  QelWordInfo::Release();
}

// 2,048 towns 東京都試験区 アアア野 … of three kana each, codes 1100000 on: several blocks per
// index in small blocks.
std::vector<zvpostal::SourceRow> ManyTowns() {
  const char *kana[] = {"ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ", "サ", "シ", "ス", "セ", "ソ", "タ"};
  const char *half[] = {"ｱ", "ｲ", "ｳ", "ｴ", "ｵ", "ｶ", "ｷ", "ｸ", "ｹ", "ｺ", "ｻ", "ｼ", "ｽ", "ｾ", "ｿ", "ﾀ"};
  std::vector<zvpostal::SourceRow> rows;
  int n = 0;
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b)
      for (int c = 0; c < 8; ++c, ++n) {
        std::string name = std::string(kana[a]) + kana[b] + kana[c] + "野";
        std::string reading = std::string(half[a]) + half[b] + half[c] + "ﾉ";
        char code[16];
        snprintf(code, sizeof code, "%07d", 1100000 + n);
        rows.push_back(Row(code, "東京都", "試験区", name.c_str(), "ﾄｳｷｮｳﾄ", "ｼｹﾝｸ", reading.c_str()));
      }
  return rows;
}

// Many towns in small blocks: several blocks per index.
class PostalManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<zvpostal::SourceRow> rows = ManyTowns();
    rows.push_back(Row("1200000", "東京都", "試験区", "ア", "ﾄｳｷｮｳﾄ", "ｼｹﾝｸ", "ｱ"));
    rows.push_back(Row("1200001", "東京都", "試験区", "アンンン", "ﾄｳｷｮｳﾄ", "ｼｹﾝｸ", "ｱﾝﾝﾝ"));
    zvpostal::WriterOptions opt;
    opt.blockSize = 2048;
    s_dir = new std::string(TempDir());
    s_path = new std::string(WriteBytes(*s_dir, "many.dic", BuildBytes(rows, opt)));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    delete s_path;
  }
  void SetUp() override { ASSERT_EQ(mgr.Mount(s_path->c_str()), 0u); }

  // The district tray of the n-th town of 試験区 (in code order).
  QelWordTray *Town(int n) {
    uint8_t code[8] = {13, 1};  // 東京都試験区
    RemakeXQVAC(code, code, 3, n);
    return mgr.Reference(code, 8, kRefDistrict, kRefRun, kRefExact);
  }

  QelDicManager mgr;
  PostDic dic;
  static std::string *s_dir, *s_path;
};

std::string *PostalManager::s_dir = nullptr;
std::string *PostalManager::s_path = nullptr;

TEST_F(PostalManager, APrefixLookUpVisitsEveryBlockFromTheFirstByte) {
  std::string key = Sj("アンンン"), first = Sj("ア");
  uint8_t pad[16] = {};
  memcpy(pad, key.data(), 1);
  QelPostDict probe;
  ASSERT_EQ(probe.Mount(s_path->c_str(), QFS_READ, kPostKindDic), 0u);
  EXPECT_LT(probe.FindBlock(pad, 1, kRefHyouki), probe.FindBlock(B(key), L(key), kRefHyouki));
  std::unique_ptr<QelWordTray> tray(mgr.Reference(B(key), L(key), kRefHyouki, kRefRun, kRefPrefix));
  ASSERT_TRUE(tray);
  std::vector<int> lens;
  for (uint32_t i = 0; i < tray->m_nCount; ++i) lens.push_back(tray->GetWordInfo(i)->m_nKeyLen);
  EXPECT_EQ(lens, (std::vector<int>{8, 2}));
  EXPECT_EQ(mgr.Reference(B(key), L(key), kRefHyouki, 0, kRefPrefix), nullptr);  // flag 0x10 not given
  EXPECT_EQ(mgr.Reference(B(key), L(key), 7, kRefRun, kRefPrefix), nullptr);
  EXPECT_EQ(mgr.GetStatus(), uint32_t{PDE_FAILED});
  EXPECT_EQ(mgr.Reference(B(key), L(key), kRefHyouki, kRefRun, kRefNext), nullptr);
  EXPECT_EQ(mgr.GetStatus(), uint32_t{PDE_NOTFOUND});
}

// A prefix look-up finds exactly the prefixes that exact look-ups of each find, with
// short prefixes stored in blocks between those of the key's first byte and of the key.
TEST(PostalLookUp, PrefixLookUpsFindEveryStoredPrefix) {
  std::vector<zvpostal::SourceRow> rows = ManyTowns();
  rows.push_back(Row("1200000", "東京都", "試験区", "カ", "ﾄｳｷｮｳﾄ", "ｼｹﾝｸ", "ｶ"));
  rows.push_back(Row("1200001", "東京都", "試験区", "カタ", "ﾄｳｷｮｳﾄ", "ｼｹﾝｸ", "ｶﾀ"));
  zvpostal::WriterOptions opt;
  opt.blockSize = 2048;
  std::string dir = TempDir();
  std::string path = WriteBytes(dir, "prefixes.dic", BuildBytes(rows, opt));
  QelDicManager mgr;
  ASSERT_EQ(mgr.Mount(path.c_str()), 0u);
  auto lens = [&](const std::string &key, int kind, int mode) {
    std::set<int> out;
    std::unique_ptr<QelWordTray> tray(mgr.Reference(B(key), L(key), kind, kRefRun, mode));
    for (uint32_t i = 0; tray && i < tray->m_nCount; ++i) out.insert(tray->GetWordInfo(i)->m_nKeyLen);
    return out;
  };
  auto exact = [&](const std::string &key, int kind) {
    std::set<int> out;
    for (int i = 1; i <= L(key); ++i)
      if (!lens(key.substr(0, static_cast<size_t>(i)), kind, kRefExact).empty()) out.insert(i);
    return out;
  };
  ASSERT_EQ(exact(Sj("カタク野"), kRefHyouki), (std::set<int>{2, 4, 8}));
  for (const char *k : {"カタク野", "カタク野一丁目", "カタ", "カアア野", "アイウ野", "タタク野"}) {
    std::string key = Sj(k);
    EXPECT_EQ(lens(key, kRefHyouki, kRefPrefix), exact(key, kRefHyouki)) << k;
  }
  for (const char *k : {"ｶﾀｸﾉ", "ｶﾀｸﾉｴ", "ｶｱｱﾉ", "ｱｲｳﾉ", "ﾀﾀｸﾉ"}) {
    uint8_t yms[kPostKeyMax];
    std::string sj = Sj(k);
    int len = PostDic::MakeYomiKey(B(sj), L(sj), yms);
    ASSERT_GT(len, 0) << k;
    std::string key(reinterpret_cast<const char *>(yms), static_cast<size_t>(len));
    EXPECT_EQ(lens(key, kRefYomi, kRefPrefix), exact(key, kRefYomi)) << k;
  }
  mgr.Unmount(path.c_str());
}

TEST_F(PostalManager, DistrictFlagsFollowTheMountedDictionary) {
  uint8_t city[8] = {13, 1};  // 東京都試験区
  const int flags = mgr.DistrictFlags(city);
  ASSERT_GE(flags, 0);
  EXPECT_EQ(mgr.DistrictFlags(city), flags);
  // The same manager on a dictionary without that city, then back.
  std::string other = WriteBytes(*s_dir, "osaka.dic",
                                 BuildBytes({Row("5300001", "大阪府", "北区", "梅田", "ｵｵｻｶﾌ", "ｷﾀｸ", "ｳﾒﾀﾞ")}, {}));
  ASSERT_EQ(mgr.Unmount(s_path->c_str()), 0u);
  EXPECT_EQ(mgr.DistrictFlags(city), -1);
  ASSERT_EQ(mgr.Mount(other.c_str()), 0u);
  EXPECT_EQ(mgr.DistrictFlags(city), -1);
  ASSERT_EQ(mgr.Unmount(other.c_str()), 0u);
  ASSERT_EQ(mgr.Mount(s_path->c_str()), 0u);
  EXPECT_EQ(mgr.DistrictFlags(city), flags);
}

TEST_F(PostalManager, ReadOnlyMountIsMappedAndServesTheBufferedBytes) {
  QelPostDict mapped, buffered;
  ASSERT_EQ(mapped.Mount(s_path->c_str(), QFS_READ, kPostKindDic), 0u);
  ASSERT_EQ(buffered.Mount(s_path->c_str(), QFS_READ | QFS_WRITE, kPostKindDic), 0u);
  EXPECT_TRUE(mapped.IsMapped());
  EXPECT_FALSE(buffered.IsMapped());
  EXPECT_EQ(memcmp(mapped.RawHeader(), buffered.RawHeader(), kPostHeaderSize), 0);
  ASSERT_EQ(mapped.TotalBlocks(), buffered.TotalBlocks());
  ASSERT_GT(mapped.TotalBlocks(), 20u);
  const uint32_t size = mapped.BlockSize();
  std::vector<uint8_t> a(size), b(size);
  for (uint32_t n = 0; n < mapped.TotalBlocks(); ++n) {
    int32_t off = mapped.BlockOffset(static_cast<int32_t>(n));
    ASSERT_EQ(off, buffered.BlockOffset(static_cast<int32_t>(n)));
    ASSERT_EQ(mapped.LoadBlock(a.data(), static_cast<uint32_t>(off)), 0u);
    ASSERT_EQ(buffered.LoadBlock(b.data(), static_cast<uint32_t>(off)), 0u);
    ASSERT_EQ(a, b) << n;
  }
  // Offsets past the body stay refused, mapped or not.
  struct stat st;
  ASSERT_EQ(stat(s_path->c_str(), &st), 0);
  EXPECT_EQ(mapped.LoadBlock(a.data(), static_cast<uint32_t>(st.st_size)), uint32_t{PDE_SEEK});
  EXPECT_EQ(buffered.LoadBlock(b.data(), static_cast<uint32_t>(st.st_size)), uint32_t{PDE_SEEK});
  EXPECT_EQ(mapped.Unmount(), 0u);
  EXPECT_FALSE(mapped.IsMapped());
  // A file cut anywhere is refused by the open-time checks, mapped or not.
  std::vector<uint8_t> whole(static_cast<size_t>(st.st_size));
  FILE *f = fopen(s_path->c_str(), "rb");
  ASSERT_TRUE(f);
  ASSERT_EQ(fread(whole.data(), 1, whole.size(), f), whole.size());
  fclose(f);
  for (size_t cut : {size_t{0}, size_t{100}, size_t{300}, whole.size() / 2, whole.size() - 1}) {
    std::string path = WriteBytes(*s_dir, "cut.dic", std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    QelPostDict ro, rw;
    EXPECT_EQ(ro.Mount(path.c_str(), QFS_READ, kPostKindDic), uint32_t{PDE_BADDIC}) << cut;
    EXPECT_EQ(rw.Mount(path.c_str(), QFS_READ | QFS_WRITE, kPostKindDic), uint32_t{PDE_BADDIC}) << cut;
  }
}

TEST_F(PostalManager, EvictedBlocksAreReadAgainForTheirRecords) {
  ASSERT_EQ(dic.Mount(s_path->c_str()), 0u);
  // One town from each of 20 district blocks, each record held by a live tray.
  std::vector<std::unique_ptr<QelWordTray>> trays;
  std::vector<std::string> want;
  std::set<uint16_t> blocks;
  for (int n = 1; n <= 2050 && blocks.size() < 20; n += 7) {
    std::unique_ptr<QelWordTray> t(Town(n));
    ASSERT_TRUE(t) << n;
    if (!blocks.insert(t->m_pFirst->m_nBlock).second) continue;
    std::vector<uint8_t> rec(t->m_pFirst->m_nRecLen);
    ASSERT_EQ(t->m_pFirst->GetField(rec.data()), 0u);
    want.emplace_back(rec.begin(), rec.end());
    trays.push_back(std::move(t));
    // With 16 slots referenced, the 17th block takes the first slot with the fewest references.
    if (trays.size() == 17) {
      EXPECT_EQ(mgr.Cache()->Slot(0).block, trays.back()->m_pFirst->m_nBlock);
    }
  }
  ASSERT_EQ(blocks.size(), 20u);
  // All 16 slots are referenced; the 17th block and later took the first slot with the
  // fewest references, and every record still reads its own bytes.
  for (size_t i = 0; i < trays.size(); ++i) {
    std::vector<uint8_t> rec(trays[i]->m_pFirst->m_nRecLen);
    ASSERT_EQ(trays[i]->m_pFirst->GetField(rec.data()), 0u);
    EXPECT_EQ(std::string(rec.begin(), rec.end()), want[i]) << i;
  }
}

TEST_F(PostalManager, TheRecordPoolHolds4096LiveRecords) {
  std::vector<std::unique_ptr<QelWordTray>> trays;
  uint32_t before = QelWordInfo::Live();
  for (uint32_t i = before; i < kWordPoolSize; ++i) {
    trays.emplace_back(Town(1));
    ASSERT_TRUE(trays.back()) << i;
  }
  EXPECT_EQ(QelWordInfo::Live(), kWordPoolSize);
  EXPECT_EQ(Town(1), nullptr);
  EXPECT_EQ(mgr.GetStatus(), uint32_t{PDE_NOMEMORY});
  trays.pop_back();
  std::unique_ptr<QelWordTray> again(Town(1));
  EXPECT_TRUE(again);
}

// The records read straight from the blocks are the tray's, in its order, and fail with it
// when the record pool runs out.
TEST_F(PostalManager, DirectRecordsMatchTheTray) {
  auto same = [&](const std::string &key, int kind, int mode) {
    std::vector<QelRefRecord> recs;  // first: the tray then holds pool records
    uint32_t n = mgr.ReferenceRecords(B(key), L(key), kind, mode, recs);
    std::unique_ptr<QelWordTray> tray(mgr.Reference(B(key), L(key), kind, kRefRun, mode));
    if (!tray) return n == 0 && recs.empty();
    if (n != tray->m_nCount || recs.size() != n) return false;
    for (uint32_t i = 0; i < n; ++i) {
      QelWordInfo *w = tray->GetWordInfo(i);
      std::vector<uint8_t> rec(w->m_nRecLen);
      if (w->GetField(rec.data()) != 0 || w->m_nKeyLen != recs[i].keyLen || w->m_nRecLen != recs[i].len) return false;
      if (memcmp(rec.data(), recs[i].head, std::min<size_t>(rec.size(), sizeof recs[i].head)) != 0) return false;
    }
    return true;
  };
  const char *keys[] = {"アンンン", "ア", "アイウ野", "タタタ野", "カキク野試験", "ン", "試験区アイ"};
  for (const char *k : keys)
    for (int mode : {kRefExact, kRefPrefix}) EXPECT_TRUE(same(Sj(k), kRefHyouki, mode)) << k << ' ' << mode;
  for (int n : {1, 100, 2000, 5000}) {  // unit records by code; the last is no town
    uint8_t code[8] = {13, 1};
    RemakeXQVAC(code, code, 3, n);
    EXPECT_TRUE(same(std::string(code, code + 8), kRefDistrict, kRefExact)) << n;
  }
  // Pool nearly full: the two-record look-up fails both ways.
  std::vector<std::unique_ptr<QelWordTray>> trays;
  for (uint32_t i = QelWordInfo::Live(); i + 1 < kWordPoolSize; ++i) trays.emplace_back(Town(1));
  std::vector<QelRefRecord> recs;
  EXPECT_EQ(mgr.ReferenceRecords(B(Sj("アンンン")), L(Sj("アンンン")), kRefHyouki, kRefPrefix, recs), 0u);
  EXPECT_TRUE(same(Sj("アンンン"), kRefHyouki, kRefPrefix));
  EXPECT_TRUE(same(Sj("ア"), kRefHyouki, kRefExact));  // one record still fits
}

TEST_F(PostalManager, RecordsOutliveTheirManagerSafely) {
  auto other = std::make_unique<QelDicManager>();
  ASSERT_EQ(other->Mount(s_path->c_str()), 0u);
  uint8_t code[8] = {13, 1};
  RemakeXQVAC(code, code, 3, 5);
  std::unique_ptr<QelWordTray> tray(other->Reference(code, 8, kRefDistrict, kRefRun, kRefExact));
  ASSERT_TRUE(tray);
  other.reset();  // the pool stays: the manager of this fixture and the tray still use it
  uint8_t buf[512];
  EXPECT_EQ(tray->m_pFirst->GetField(buf), uint32_t{PDE_FAILED});
  tray.reset();
  std::unique_ptr<QelWordTray> fresh(Town(5));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->m_pFirst->GetField(buf), 0u);

  // A record of an earlier mount reads nothing after a remount.
  std::unique_ptr<QelWordTray> old(Town(5));
  ASSERT_EQ(mgr.Unmount(s_path->c_str()), 0u);
  ASSERT_EQ(mgr.Mount(s_path->c_str()), 0u);
  EXPECT_EQ(old->m_pFirst->GetField(buf), uint32_t{PDE_FAILED});
}

TEST_F(PostalManager, HeaderItemsAreCopiedAsStored) {
  uint8_t magic[16], version[4], counts[2], set[6];
  ASSERT_EQ(mgr.GetHeaderInfo(magic, 0), 0u);
  EXPECT_EQ(memcmp(magic, "$OXTA_POST_DICT", 16), 0);
  ASSERT_EQ(mgr.GetHeaderInfo(version, 3), 0u);
  EXPECT_EQ(memcmp(version, "0200", 4), 0);
  ASSERT_EQ(mgr.GetHeaderInfo(counts, 18), 0u);
  EXPECT_GT(counts[0] << 8 | counts[1], 16);  // district blocks
  ASSERT_EQ(mgr.GetHeaderInfo(set, 22), 0u);
  EXPECT_EQ(set[1], 0x10);
  EXPECT_EQ(mgr.GetHeaderInfo(set, 23), uint32_t{PDE_FAILED});
  EXPECT_EQ(mgr.DicType(s_path->c_str()), uint32_t{kPostKindDic});
  EXPECT_EQ(mgr.DicType("/elsewhere"), 0u);
  EXPECT_EQ(mgr.Mount(s_path->c_str()), uint32_t{PDE_MOUNTED});
  EXPECT_EQ(mgr.Unmount("/elsewhere"), uint32_t{PDE_NOTMOUNTED});
}

TEST(PostalFileStream, OpensByModeAndCreatesPrivateFiles) {
  std::string dir = TempDir(), path = dir + "/f.bin";
  QelFileStream s;
  EXPECT_EQ(s.open(path.c_str(), QFS_READ | QFS_EXIST), uint32_t{PDE_OPEN});
  ASSERT_EQ(s.open(path.c_str(), QFS_READ | QFS_WRITE), 0u);
  ASSERT_EQ(s.write("abc", 3), 0u);
  ASSERT_EQ(s.seek(0, QelStream::beg), 0u);
  EXPECT_EQ(s.get(), 'a');
  char buf[8];
  ASSERT_EQ(s.read(buf, 8), 0u);
  EXPECT_EQ(s.gcount(), 2u);
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(s.seek(0, 3), uint32_t{PDE_SEEK});
  EXPECT_EQ(s.close(), 0u);
  EXPECT_EQ(s.close(), uint32_t{PDE_CLOSE});
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(s.open(path.c_str(), 0), uint32_t{PDE_OPEN});
}

TEST(PostalRecord, AddressRecordsDecode) {
  struct Case {
    std::vector<uint8_t> rec;
    bool oldCodes;
    const char *hyoki, *yomi, *newCode, *oldCode;
    uint32_t status;
  } cases[] = {
      // Packed new code 1000123, old code 981 in two bytes (bits 5-4 = 10).
      {{0xE1, 0x00, 0x01, 0x23, 0x09, 0x81, 170, 0, 0}, true, "（）", "", "1000123", "981", 0},
      // Without the old-code flag the type is the byte after the new code.
      {{0xE1, 0x00, 0x01, 0x23, 162, 0, 0}, false, "（その他）", "", "1000123", "", 0},
      {{0xC1, 0x00, 0x01, 0x23, 162, 0, 0}, true, "（その他）", "", "1000123", "100", 0},  // 00: first 3 digits
      {{0x00, 200, 0, 0}, true, "（７階）", "", "", "", 0},
      {{0x00, 205, 0, 0}, true, "（１２階）", "", "", "", 0},
      {{0x00, 193, 0, 0}, true, "（地階）", "", "", "", 0},
      {{0x00, 176, 2, 0x88, 0xEA, 0}, true, "（一丁目）", "", "", "", 0},
      {{0x00, 64, 2, 0x90, 0xC3, 2, 27, 27}, true, "静県", "すすけん", "", "", 0},
      {{0x00, 64, 2, 0x90, 0xC3, 0}, true, "静県", "", "", "", PDE_FAILED},  // no reading
      {{0x8A, 0x00, 0x01, 0x23, 0}, true, "", "", "", "", PDE_FAILED},     // digit 10
      {{0x00, 64, 9, 0x90}, true, "", "", "", "", PDE_FAILED},             // cut short
  };
  for (const Case &c : cases) {
    XQVAdrData d;
    EXPECT_EQ(DecodeAdrRecord(c.rec.data(), c.rec.size(), c.oldCodes, &d), c.status) << c.hyoki;
    if (c.status) continue;
    EXPECT_EQ(U8(d.hyoki), c.hyoki);
    EXPECT_EQ(U8(d.yomi), c.yomi);
    EXPECT_STREQ(d.newCode, c.newCode);
    EXPECT_STREQ(d.oldCode, c.oldCode);
  }
}

TEST(PostalRecord, LongNotationsAreCutAtACharacter) {
  // 127 kanji (254 bytes) and a one-byte character: with the suffix 県 the text exceeds the
  // 256-byte field; it is cut before a character that does not fit whole.
  std::vector<uint8_t> rec = {0x00, 64, 255};
  for (int i = 0; i < 127; ++i) rec.insert(rec.end(), {0x88, 0xEA});
  rec.push_back('A');
  rec.insert(rec.end(), {1, 12});
  XQVAdrData d;
  ASSERT_EQ(DecodeAdrRecord(rec.data(), rec.size(), false, &d), 0u);
  size_t n = strlen(d.hyoki);
  EXPECT_EQ(n, 255u);
  EXPECT_EQ(d.hyoki[254], 'A');
  rec[rec.size() - 3] = 0x88;  // now a lead byte whose second byte is past the text
  ASSERT_EQ(DecodeAdrRecord(rec.data(), rec.size(), false, &d), 0u);
  EXPECT_EQ(strlen(d.hyoki), 254u);  // the broken character is dropped; 県 has no room left
}

TEST(PostalCode, LevelsAndRelations) {
  uint8_t c[8] = {};
  const int values[7] = {13, 255, 7, 4095, 0xABC, 200, 9};
  for (int l = 0; l < 7; ++l) RemakeXQVAC(c, c, l, values[l]);
  for (int l = 0; l < 7; ++l) EXPECT_EQ(GetNthXQVAC(c, l), values[l]) << l;
  EXPECT_EQ(GetNthXQVAC(c, 7), 0);
  EXPECT_EQ(GetNthXQVAC(nullptr, 0), 0);
  char hex[17];
  XQVACToHexStr(hex, c);
  EXPECT_STREQ(hex, "0dff07fffabcc809");
  uint8_t back[9];
  HexStrToXQVAC(back, "0DFF07FFFABCC809");
  EXPECT_EQ(memcmp(back, c, 8), 0);
  uint8_t pk[8] = {};
  EXPECT_EQ(HexStrToXQVPCKey(pk, "1000001", 7), 7);
  XQVPCKeyToHexStr(hex, pk);
  EXPECT_STREQ(hex, "1000001");

  struct Rel {
    std::vector<uint8_t> a, b;
    int want;
  } rels[] = {
      {{13, 1, 0}, {13, 1, 5}, 2}, {{13, 1, 5}, {13, 1, 0}, 4}, {{13, 1, 5}, {13, 1, 6}, 3},
      {{13, 1, 5}, {13, 2, 5}, 0}, {{13, 1, 5}, {13, 1, 5}, 6}, {{13}, {13, 1, 0, 0x01, 0x10}, 2},
  };
  for (const Rel &r : rels) {
    uint8_t a[8] = {}, b[8] = {};
    memcpy(a, r.a.data(), r.a.size());
    memcpy(b, r.b.data(), r.b.size());
    EXPECT_EQ(GetRelationXQVAC(a, b), r.want);
  }
  EXPECT_EQ(GetRelationXQVAC(nullptr, c), 0);
  uint8_t town[8] = {13, 1, 0, 0x00, 0x50};
  EXPECT_EQ(MakeScoreXQVAC(town, 2), 2u << 12);
  EXPECT_EQ(MakeUU7InfoXQVAC(town), 0x08u);
}

TEST(PostalCode, ListsWalkFromTheirCursor) {
  XQVAdrList list;
  for (int i = 0; i < 8; ++i) {
    uint8_t c[8] = {13, static_cast<uint8_t>(i + 1)};
    ASSERT_EQ(list.AddCode(c, nullptr, 0, 0), 0u);
  }
  EXPECT_EQ(list.Add(nullptr), 1u);
  EXPECT_EQ(list.AddCode(nullptr, nullptr, 0, 0), 1u);
  for (int n : {5, 2, 3, 7, 0}) EXPECT_EQ(list[static_cast<uint32_t>(n)]->code[1], n + 1);
  EXPECT_EQ(list[8], nullptr);
}

}  // namespace
