// Builders of the block stores (SeqCreater, SeqUserCreater): the index they leave, spread
// keys, runs of keys sharing 7 bytes, argument checks and a full index.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "seq_testutil.h"

using namespace seqtest;

TEST(SeqCreate, EmptyDictionaryHasOneBlockAndTheEndMark) {
  Dir dir;
  for (bool user : {false, true}) {
    SCOPED_TRACE(user ? "user" : "block store");
    Layout layout;
    layout.user = user;
    QDicHeader h = MakeHeader(layout);
    std::string body = dir.Path("empty.body");
    QFStream s(body.c_str(), QFileCreate);
    if (user) {
      SeqUserCreater c(s, &h);
      ASSERT_EQ(c.GetStatus(), uint32_t(QS_Success));
      ASSERT_EQ(c.Eof(), QS_Success);
      EXPECT_EQ(h.m_nBodyStart, uint32_t(QSEQ_USERBODY));
      EXPECT_EQ(h.m_nIndexCount, 4);
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(c.GetElementCount(i), 2);
        EXPECT_EQ(c.GetElements(i)[0].m_aStartKey[0], QSEQ_LOWKEY);
        EXPECT_TRUE(c.GetElements(i)[1].IsEof());
      }
    } else {
      SeqCreater c(s, &h);
      ASSERT_EQ(c.GetStatus(), uint32_t(QS_Success));
      ASSERT_EQ(c.Eof(), QS_Success);
      EXPECT_EQ(h.m_nBodyStart, uint32_t(QSEQ_BODY));
      EXPECT_EQ(h.m_nIndexCount, 2);
      ASSERT_EQ(c.GetElementCount(0), 2);
      EXPECT_EQ(c.GetElements(0)[0].m_aStartKey[0], QSEQ_LOWKEY);
      EXPECT_TRUE(c.GetElements(0)[1].IsEof());
    }
    // The index header on file: offset 16, 20-byte elements, two in use.
    Bytes img = ReadAll(body);
    ASSERT_GE(img.size(), 12u);
    EXPECT_EQ(Get16(img.data()), 16);
    EXPECT_EQ(Get16(img.data() + 2), 20);
    EXPECT_EQ(Get16(img.data() + 4), 2);
    EXPECT_EQ(Get16(img.data() + 8), user ? 2 : 0);
  }
}

// A spread key's chunks are numbered in consecutive elements, and the block that holds
// the last chunk keeps the spread key as its start key when later keys fill it, so no
// chunk is lost to the searches; for several block sizes.
TEST(SeqCreate, SpreadKeysKeepEveryChunk) {
  Dir dir;
  for (uint16_t bs : {uint16_t(1024), uint16_t(4096)}) {
    SCOPED_TRACE(bs);
    std::mt19937 rng(bs);
    Entries e;
    e[Key({5})] = DataOfSize(rng, 100, 1);
    e[Key({5, 4})] = DataOfSize(rng, 3 * bs, 2);  // three chunks or more
    for (int i = 0; i < 6; ++i) e[Key({5, 4, 5 + i})] = DataOfSize(rng, 60, uint32_t(10 + i));
    e[Key({5, 5, 5, 5, 5, 5, 5, 5})] = DataOfSize(rng, 2 * bs, 3);
    e[Key({6})] = DataOfSize(rng, 100, 4);
    Layout layout;
    layout.blockSize = bs;
    for (bool user : {false, true}) {
      std::string path = dir.Path(user ? "u.dic" : "s.dic");
      ASSERT_EQ(user ? BuildUser(path, e, layout) : BuildSeq(path, e, layout), QS_Success);
      if (!user) {
        Opened<SeqManager> o(path, QFileRead);
        ASSERT_TRUE(o.Ok());
        ASSERT_EQ(o->CheckStore(0), QS_Success);
        const QDIndexElement *el = o->GetElements(0);
        int chunks = 0;
        for (int i = 0; i < o->GetElementCount(0) - 1; ++i) {
          if (std::memcmp(el[i].m_aStartKey, "\x05\x04\0\0\0\0\0", 7) == 0) {
            EXPECT_EQ(el[i].m_aStartKey[7], chunks++);
          }
        }
        EXPECT_GE(chunks, 3);
        for (const auto &x : e) {
          Bytes got;
          ASSERT_EQ(SeqData(*o.store, x.first, &got), QS_Success);
          EXPECT_EQ(got, x.second);
        }
      } else {
        Opened<SeqUserManager> o(path, QFileRead);
        ASSERT_TRUE(o.Ok());
        ASSERT_EQ(o->CheckIndex(), QS_Success);
        ASSERT_EQ(o->CheckStore(0), QS_Success);
        ASSERT_EQ(o->CheckStore(1), QS_Success);
        for (const auto &x : e) {
          Bytes got;
          ASSERT_EQ(UserData(*o.store, 0, x.first, &got), QS_Success);
          EXPECT_EQ(got, x.second);
        }
      }
    }
  }
}

// Keys of 8 bytes and more that share their first 7 fill several blocks: the blocks form
// one run with ascending byte 7, and every key is found.
TEST(SeqCreate, KeysSharingSevenBytesFormARun) {
  Dir dir;
  std::mt19937 rng(41);
  Entries e;
  for (int i = 0; i < 120; ++i) {
    Bytes k = Key({9, 9, 9, 9, 9, 9, 9, 3 + i / 12, 3 + i % 12});
    e[k] = DataOfSize(rng, 150, uint32_t(i));
  }
  e[Key({9, 9})] = DataOfSize(rng, 100, 500);
  for (bool user : {false, true}) {
    SCOPED_TRACE(user ? "user" : "block store");
    std::string path = dir.Path("run.dic");
    ASSERT_EQ(user ? BuildUser(path, e) : BuildSeq(path, e), QS_Success);
    std::unique_ptr<Opened<SeqManager>> s;
    std::unique_ptr<Opened<SeqUserManager>> u;
    SeqBase *b;
    if (user) {
      u = std::make_unique<Opened<SeqUserManager>>(path, QFileRead);
      ASSERT_TRUE(u->Ok());
      b = u->store.get();
    } else {
      s = std::make_unique<Opened<SeqManager>>(path, QFileRead);
      ASSERT_TRUE(s->Ok());
      b = s->store.get();
    }
    ASSERT_EQ(b->CheckStore(0), QS_Success);
    int run = 0;
    const QDIndexElement *el = b->GetElements(0);
    for (int i = 0; i < b->GetElementCount(0) - 1; ++i) {
      if (std::memcmp(el[i].m_aStartKey, "\x09\x09\x09\x09\x09\x09\x09", 7) == 0) {
        EXPECT_EQ(el[i].m_aStartKey[7], run++);
      }
    }
    EXPECT_GE(run, 3);
    for (const auto &x : e) {
      Bytes got;
      ASSERT_EQ(user ? UserData(*u->store, 0, x.first, &got) : SeqData(*s->store, x.first, &got), QS_Success);
      EXPECT_EQ(got, x.second);
    }
  }
}

TEST(SeqCreate, AddRefusesBadArguments) {
  Dir dir;
  QDicHeader h = MakeHeader(Layout());
  std::string body = dir.Path("args.body");
  QFStream s(body.c_str(), QFileCreate);
  SeqCreater c(s, &h);
  ASSERT_EQ(c.GetStatus(), uint32_t(QS_Success));
  Bytes d = Data({Record(1, 3)});
  Bytes k5 = Key({5}), k4 = Key({4}), k8 = Key({8}), zero = Key({6, 0, 6}), longKey(191, 7);
  ASSERT_EQ(c.Add(k5.data(), 1, d.data(), int(d.size())), QS_Success);
  struct Case {
    const char *what;
    const uint8_t *key;
    int len;
    const uint8_t *data;
    int dataLen;
  } cases[] = {
      {"the same key again", k5.data(), 1, d.data(), int(d.size())},
      {"a key below the one before", k4.data(), 1, d.data(), int(d.size())},
      {"no key", nullptr, 1, d.data(), int(d.size())},
      {"an empty key", k5.data(), 0, d.data(), int(d.size())},
      {"a key longer than the header's maximum", longKey.data(), 191, d.data(), int(d.size())},
      {"a zero byte in the key", zero.data(), 3, d.data(), int(d.size())},
      {"no data", k8.data(), 1, nullptr, 3},
      {"data that is no record sequence", k8.data(), 1, d.data(), int(d.size()) - 1},
  };
  for (const Case &x : cases)
    EXPECT_EQ(c.Add(x.key, x.len, x.data, x.dataLen), QS_BadArgument) << x.what;
  EXPECT_EQ(c.Eof(), QS_Success);
  EXPECT_EQ(h.m_nKeyCount, 1u);
}

// An index with few slots fills: the builder answers 221, and what it took before is
// kept by Eof.
TEST(SeqCreate, AFullIndexAnswers221AndKeepsTheKeysBefore) {
  Dir dir;
  std::mt19937 rng(43);
  Layout layout;
  layout.slots = 6;
  QDicHeader h = MakeHeader(layout);
  std::string body = dir.Path("full.body"), path = dir.Path("full.dic");
  Entries kept;
  {
    QFStream s(body.c_str(), QFileCreate);
    SeqCreater c(s, &h);
    ASSERT_EQ(c.GetStatus(), uint32_t(QS_Success));
    QELStatus st = QS_Success;
    for (int i = 0; i < 100 && !st; ++i) {
      Bytes k = Key({3 + i / 10, 3 + i % 10});
      Bytes d = DataOfSize(rng, 900, uint32_t(i));
      st = c.Add(k.data(), 2, d.data(), int(d.size()));
      if (!st) kept[k] = d;
    }
    EXPECT_EQ(st, QS_TooManyRecords);
    ASSERT_EQ(c.Eof(), QS_Success);
    EXPECT_LE(c.GetElementCount(0), 6);
  }
  ASSERT_TRUE(Assemble(path, body, h));
  Opened<SeqManager> o(path, QFileRead);
  ASSERT_TRUE(o.Ok());
  ASSERT_EQ(o->CheckStore(0), QS_Success);
  for (const auto &x : kept) {
    Bytes got;
    ASSERT_EQ(SeqData(*o.store, x.first, &got), QS_Success);
    EXPECT_EQ(got, x.second);
  }
}

// Both lists of a user store take their blocks from one sequence of positions: no block
// serves two elements.
TEST(SeqCreate, UserListsNeverShareABlock) {
  Dir dir;
  std::mt19937 rng(47);
  Entries e;
  for (int i = 0; i < 400; ++i) e[Key({3 + int(rng() % 12), 3 + int(rng() % 12), 3 + i % 12})] = DataOfSize(rng, 200, uint32_t(i * 10));
  std::string path = dir.Path("pos.dic");
  ASSERT_EQ(BuildUser(path, e), QS_Success);
  Opened<SeqUserManager> o(path, QFileRead);
  ASSERT_TRUE(o.Ok());
  std::set<uint32_t> seen;
  for (int i = 0; i < 2; ++i) {
    ASSERT_GT(o->GetElementCount(i), 3);
    for (int j = 0; j < o->GetElementCount(i) - 1; ++j) EXPECT_TRUE(seen.insert(o->GetElements(i)[j].m_nOffset).second);
  }
  // The body ends with the last block either list uses.
  EXPECT_EQ(o->GetBodyEnd() - o->GetBodyStart(), seen.size() * 4096);
}
