// The index trailer a built trie dictionary carries past its body end: a read-only trie
// maps it instead of building its flat index, answers as its blocks do, and leaves it
// alone once it no longer matches (a file without one, a damaged stamp, an update).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dict_fixture.h"
#include "qelfile.h"
#include "qeltrie.h"

namespace t_base_trie_trailer_test {

using namespace dicttest;
using Bytes = dicttest::Bytes;

uint32_t At32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Readings over a few kana, so that many share prefixes, with one to three records each;
// one reading holds so many records that its area is spread over several blocks.
std::vector<Word> Words() {
  const std::u16string kana = u"あいうかきくさしす";
  std::mt19937 rng(74);
  std::map<std::u16string, int> count;
  std::vector<Word> out;
  uint32_t id = 1;
  for (int i = 0; i < 3000; ++i) {
    std::u16string r(1 + rng() % 6, u' ');
    for (auto &c : r) c = kana[rng() % kana.size()];
    if (count[r]++ >= 3) continue;
    out.push_back({r, u"語" + r, id++});
  }
  for (int i = 0; i < 400; ++i) out.push_back({u"かかかか", u"長い長い長い表記の語" + std::u16string(1, char16_t(u'一' + i)), id++});
  std::stable_sort(out.begin(), out.end(), [](const Word &a, const Word &b) {
    return KeyBytes(a.reading, QKC_TRIE_YMS) < KeyBytes(b.reading, QKC_TRIE_YMS);
  });
  return out;
}

// A dictionary file opened read-only the way a reader maps it.
struct Opened {
  explicit Opened(const std::string &path) : stream(path.c_str(), QFileRead) {
    uint8_t head[QDIC_HEADER_SIZE];
    if (stream.GetStatus() || stream.Read(head, sizeof head) || header.SetHeader(head)) return;
    const int start = int(header.m_nIndexStart);
    trie = std::make_unique<QTrieManager>(stream, &header, nullptr, start, INT32_MAX - start);
  }
  QFStream stream;
  QDicHeader header;
  std::unique_ptr<QTrieManager> trie;
};

struct Hit {
  int len;
  Bytes area;
  bool operator==(const Hit &o) const { return len == o.len && area == o.area; }
};

// Every query's common prefixes with their areas, and its exact area.
std::vector<std::vector<Hit>> Answers(QTrieManager &t, const std::vector<Bytes> &queries) {
  std::vector<std::vector<Hit>> out;
  for (const Bytes &q : queries) {
    std::vector<Hit> hits;
    QELStatus st = t.PrefixWalk(q.data(), int(q.size()), [&](int n, const uint8_t *a, int len) -> QELStatus {
      hits.push_back({n, Bytes(a, a + len)});
      return QS_Success;
    });
    hits.push_back({-int(st), {}});
    uint8_t buf[1 << 16];
    int len = sizeof buf;
    st = t.GetRecData(q.data(), int(q.size()), buf, &len);
    hits.push_back({-1000 - int(st), st ? Bytes() : Bytes(buf, buf + len)});
    out.push_back(std::move(hits));
  }
  return out;
}

class TrieTrailer : public ::testing::Test {
 protected:
  void SetUp() override {
    words = Words();
    ASSERT_EQ(QS_Success, BuildDic(path, QDT_Expert, QKC_TRIE_YMS, words));
    for (const Word &w : words) {
      const Bytes k = KeyBytes(w.reading, QKC_TRIE_YMS);
      queries.push_back(k);
      Bytes longer = k;
      longer.insert(longer.end(), {0x20, 0x21, 0x22});
      queries.push_back(longer);
      queries.push_back(Bytes(k.begin(), k.end() - 1));
    }
  }
  // The answers of the blocks alone, the reference every index must give.
  std::vector<std::vector<Hit>> BlockAnswers() {
    Opened o(path);
    EXPECT_TRUE(o.trie);
    o.trie->UseFlatIndex(false);
    return Answers(*o.trie, queries);
  }
  Dir dir;
  std::string path = dir.Path("expert.dic");
  std::vector<Word> words;
  std::vector<Bytes> queries;
};

TEST_F(TrieTrailer, BuiltFileCarriesTheIndexPastItsBodyEnd) {
  const Bytes file = ReadFile(path);
  const uint32_t bodyEnd = At32(file, 188);
  ASSERT_GT(file.size(), bodyEnd + 64);
  EXPECT_EQ(0, std::memcmp(file.data() + bodyEnd, "QELTRIX4", 8));
  EXPECT_EQ(0u, file.size() % 4096);
  const std::vector<std::vector<Hit>> want = BlockAnswers();

  Opened o(path);
  ASSERT_TRUE(o.trie);
  EXPECT_EQ(want, Answers(*o.trie, queries));
  EXPECT_TRUE(o.trie->HasStoredIndex());
  EXPECT_EQ(0u, o.trie->FlatIndexBytes());  // mapped, nothing built

  // The same file cut at its body end, as files made before the trailer are: the index
  // is built in memory and answers alike.
  WriteFile(path, Bytes(file.begin(), file.begin() + bodyEnd));
  Opened old(path);
  ASSERT_TRUE(old.trie);
  EXPECT_EQ(want, Answers(*old.trie, queries));
  EXPECT_TRUE(old.trie->HasFlatIndex());
  EXPECT_FALSE(old.trie->HasStoredIndex());
}

// Blocks larger than the default, as the shipped dictionaries have (10 and 32 KiB): the same
// records under every key, through the blocks and through the index, for reading and UTF-8
// keys; a record area spread over blocks comes in fewer pieces.
TEST_F(TrieTrailer, LargerBlocksGiveTheSameRecords) {
  // Each query's hits with the pieces of one key's area joined; the exact look-up gives a
  // spread area's first piece, whose size is the block size's: it must begin the whole area.
  auto joined = [](std::vector<std::vector<Hit>> answers, const std::vector<Bytes> &keys) {
    for (size_t i = 0; i < answers.size(); ++i) {
      std::vector<Hit> out;
      for (Hit &h : answers[i]) {
        if (h.len <= -1000 && !h.area.empty()) {
          const Bytes *whole = nullptr;
          for (const Hit &o : out)
            if (o.len == int(keys[i].size())) whole = &o.area;
          EXPECT_TRUE(whole && whole->size() >= h.area.size() &&
                      std::equal(h.area.begin(), h.area.end(), whole->begin()));
          h.area.clear();
        }
        if (!out.empty() && out.back().len == h.len && h.len > 0)
          out.back().area.insert(out.back().area.end(), h.area.begin(), h.area.end());
        else
          out.push_back(std::move(h));
      }
      answers[i] = std::move(out);
    }
    return answers;
  };
  const std::pair<QDicType, uint8_t> kinds[] = {{QDT_Expert, QKC_TRIE_YMS}, {QDT_RuiMain, QKC_TRIE_UTF}};
  for (auto [type, code] : kinds) {
    std::vector<Bytes> keys;
    for (const Word &w : words) keys.push_back(KeyBytes(w.reading, code));
    keys.push_back(Bytes(keys.back().begin(), keys.back().end() - 1));
    std::vector<std::vector<Hit>> want;
    for (uint16_t size : {4096, 10240, 16384, 32768}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", block size " << size);
      const std::string file = dir.Path("blocks.dic");
      ASSERT_EQ(QS_Success, BuildDic(file, type, code, words, "", "", size));
      Opened blocks(file), indexed(file);
      ASSERT_TRUE(blocks.trie && indexed.trie);
      EXPECT_EQ(size, blocks.header.m_nBlockSize);
      blocks.trie->UseFlatIndex(false);
      const auto got = joined(Answers(*blocks.trie, keys), keys);
      if (want.empty()) want = got;
      EXPECT_EQ(want, got);
      EXPECT_EQ(want, joined(Answers(*indexed.trie, keys), keys));
      EXPECT_EQ(type == QDT_Expert, indexed.trie->HasStoredIndex());
    }
  }
}

// Synonym and Japanese-English dictionaries are searched a key a request: they end at
// their body end.
TEST_F(TrieTrailer, OnlyConversionDictionariesCarryIt) {
  for (QDicType type : {QDT_RuiMain, QDT_WaeiMain}) {
    SCOPED_TRACE(type);
    const std::string other = dir.Path("other.dic");
    ASSERT_EQ(QS_Success, BuildDic(other, type, QKC_TRIE_UTF, words));
    const Bytes file = ReadFile(other);
    const uint32_t bodyEnd = At32(file, 188);
    ASSERT_LE(bodyEnd, file.size());
    EXPECT_LT(file.size() - bodyEnd, 4096u);
    EXPECT_TRUE(file.size() - bodyEnd < 8 || std::memcmp(file.data() + bodyEnd, "QELTRIX4", 8) != 0);
  }
}

TEST_F(TrieTrailer, TrailerThatDoesNotMatchIsNotTaken) {
  const Bytes file = ReadFile(path);
  const uint32_t at = At32(file, 188);
  const std::vector<std::vector<Hit>> want = BlockAnswers();
  struct Case {
    const char *what;
    size_t offset;
  } cases[] = {
      {"magic", 0},          {"length", 8},       {"header check", 12}, {"index check value", 16},
      {"elements' check", 20}, {"key count", 24}, {"body end", 36},     {"cell count", 40},
  };
  for (const Case &c : cases) {
    Bytes bad = file;
    bad[at + c.offset + 3] ^= 0x40;
    WriteFile(path, bad);
    Opened o(path);
    ASSERT_TRUE(o.trie) << c.what;
    EXPECT_EQ(want, Answers(*o.trie, queries)) << c.what;
    EXPECT_FALSE(o.trie->HasStoredIndex()) << c.what;
  }
  // An element of the index changed on file, the stamp left as it was.
  Bytes bad = file;
  bad[At32(file, 180) + 16 + 19] ^= 1;  // the first element's record counter
  WriteFile(path, bad);
  Opened o(path);
  ASSERT_TRUE(o.trie);
  Answers(*o.trie, queries);
  EXPECT_FALSE(o.trie->HasStoredIndex());
}

// A trailer of the earlier layout (8-byte cells) behind a stamp that matches is never
// taken, and an update still clears it.
TEST_F(TrieTrailer, EarlierTrailerIsNotTakenButRetired) {
  Bytes file = ReadFile(path);
  const uint32_t at = At32(file, 188);
  std::memcpy(file.data() + at, "QELTRIDX", 8);
  WriteFile(path, file);
  const std::vector<std::vector<Hit>> want = BlockAnswers();
  {
    Opened o(path);
    ASSERT_TRUE(o.trie);
    EXPECT_EQ(want, Answers(*o.trie, queries));
    EXPECT_FALSE(o.trie->HasStoredIndex());
    EXPECT_TRUE(o.trie->HasFlatIndex());
  }
  {
    QDictionary dic(path.c_str());
    ASSERT_EQ(0u, dic.GetStatus());
    Bytes rec = WordRecord(u"新語", 0xABCD);
    ASSERT_EQ(QS_Success, dic.AddRecord(W(u"かき"), rec.data(), int(rec.size())));
  }
  EXPECT_NE(0, std::memcmp(ReadFile(path).data() + at, "QELTRIDX", 8));
}

// Cells and areas overwritten behind a valid stamp: wrong answers at most, never a read
// outside the file (the sanitizer build checks).
TEST_F(TrieTrailer, DamagedCellsStayInsideTheFile) {
  const Bytes file = ReadFile(path);
  const uint32_t at = At32(file, 188), len = At32(file, at + 8);
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    Bytes bad = file;
    for (int i = 0; i < 2000; ++i) bad[at + 64 + rng() % (len - 64)] = uint8_t(rng());
    if (round == 3)
      for (uint32_t i = at + 64; i < at + len; ++i) bad[i] = 0xFF;
    WriteFile(path, bad);
    Opened o(path);
    ASSERT_TRUE(o.trie);
    Answers(*o.trie, queries);
    EXPECT_TRUE(o.trie->HasStoredIndex());
  }
}

// An update clears the trailer's magic before it writes, and a later read-only open finds
// the change through the blocks, not through the stale index.
TEST_F(TrieTrailer, UpdateRetiresTheTrailer) {
  const uint32_t oldEnd = At32(ReadFile(path), 188);
  {
    QDictionary dic(path.c_str());
    ASSERT_EQ(0u, dic.GetStatus());
    Bytes rec = WordRecord(u"新語", 0xABCD);
    ASSERT_EQ(QS_Success, dic.AddRecord(W(u"かき"), rec.data(), int(rec.size())));
    ASSERT_EQ(QS_Success, dic.AddRecord(W(u"ぬのぬの"), rec.data(), int(rec.size())));
  }
  const Bytes file = ReadFile(path);
  EXPECT_NE(0, std::memcmp(file.data() + oldEnd, "QELTRIX4", 8));
  const std::vector<std::vector<Hit>> want = BlockAnswers();
  Opened o(path);
  ASSERT_TRUE(o.trie);
  EXPECT_EQ(want, Answers(*o.trie, queries));
  EXPECT_FALSE(o.trie->HasStoredIndex());
  uint8_t buf[1 << 16];
  int len = sizeof buf;
  const Bytes key = KeyBytes(u"ぬのぬの", QKC_TRIE_YMS);
  EXPECT_EQ(QS_Success, o.trie->GetRecData(key.data(), int(key.size()), buf, &len));
}

}  // namespace t_base_trie_trailer_test
