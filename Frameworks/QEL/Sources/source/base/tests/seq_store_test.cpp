// Sequence store (SeqManager): searches over builder output, updates against a map
// oracle, and failures at every write of a run of updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "qelfault.h"
#include "qelrec.h"
#include "seq_testutil.h"
#include "crash_sample.h"

using namespace seqtest;

namespace t_base_seq_store_test {

// Keys of a small reading-code alphabet; long keys share a few 7-byte prefixes.
Bytes RandomKey(std::mt19937 &rng, int longPercent) {
  static const uint8_t kPrefix[][7] = {
      {3, 4, 5, 6, 7, 8, 9}, {5, 5, 5, 5, 5, 5, 5}, {9, 3, 9, 3, 9, 3, 9}, {12, 11, 10, 9, 8, 7, 6}};
  Bytes k;
  if (int(rng() % 100) < longPercent) {
    const uint8_t *p = kPrefix[rng() % 4];
    k.assign(p, p + 7);
    int n = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) k.push_back(static_cast<uint8_t>(3 + rng() % 12));
  } else {
    int n = 1 + static_cast<int>(rng() % 7);
    for (int i = 0; i < n; ++i) k.push_back(static_cast<uint8_t>(3 + rng() % 12));
  }
  return k;
}

Bytes RandomData(std::mt19937 &rng, uint32_t id) {
  int r = static_cast<int>(rng() % 100);
  int size = r < 3 ? 4100 + static_cast<int>(rng() % 9000)
                   : r < 15 ? 300 + static_cast<int>(rng() % 1200) : 20 + static_cast<int>(rng() % 160);
  return DataOfSize(rng, size, id);
}

// Every key of the oracle with its data, the walk in key order, and the store's own check.
void Verify(SeqManager &s, const Entries &oracle, QDicHeader &h, bool counters = true) {
  ASSERT_EQ(s.CheckStore(0), QS_Success);
  for (const auto &e : oracle) {
    Bytes got;
    ASSERT_EQ(SeqData(s, e.first, &got), QS_Success);
    ASSERT_EQ(got, e.second);
  }
  if (counters) {
    EXPECT_EQ(h.m_nKeyCount, s.CalKeyCount());
    EXPECT_EQ(h.m_nRecCount, s.CalWordCount());
  }
  // First / next over the whole store.
  auto cur = std::make_unique<QRecList>();
  auto it = oracle.begin();
  QELStatus st = s.FirstMatch(nullptr, 0, cur.get());
  if (oracle.empty()) {
    EXPECT_EQ(st, QS_NotFound);
    return;
  }
  ASSERT_EQ(st, QS_Success);
  for (;;) {
    Bytes key(cur->GetByteKey(), cur->GetByteKey() + cur->GetByteKeyLen());
    ASSERT_TRUE(it != oracle.end());
    ASSERT_EQ(key, it->first);
    ASSERT_EQ(cur->GetCount(), uint32_t(SeqRecsCnt(it->second.data(), int(it->second.size()))));
    ++it;
    auto next = std::make_unique<QRecList>();
    next->Initialize(7, key.data(), uint16_t(key.size()), 0);
    st = s.NextMatch(key.data(), int(key.size()), next.get());
    if (st == QS_NotFound) break;
    ASSERT_EQ(st, QS_Success);
    cur = std::move(next);
  }
  EXPECT_TRUE(it == oracle.end());
}


TEST(SeqStore, BuilderOutputIsSearchable) {
  Dir dir;
  std::mt19937 rng(7);
  Entries e;
  for (int i = 0; i < 300; ++i) e[RandomKey(rng, 40)] = RandomData(rng, uint32_t(i * 100));
  e[Key({3, 4, 5, 6, 7, 8, 9})] = DataOfSize(rng, 50, 1);        // 7 bytes
  e[Key({3, 4, 5, 6, 7, 8, 9, 3})] = DataOfSize(rng, 50, 2);     // 8 bytes, same 7
  e[Key({6, 6})] = DataOfSize(rng, 9000, 3);                     // spread over 3 blocks
  std::string path = dir.Path("main.dic");
  ASSERT_EQ(BuildSeq(path, e), QS_Success);
  Opened<SeqManager> o(path, QFileRead);
  ASSERT_TRUE(o.Ok());
  Verify(*o.store, e, o.header);

  // The spread key's chunks are numbered 0, 1, 2 in consecutive elements.
  const QDIndexElement *el = o->GetElements(0);
  int chunks = 0;
  for (int i = 0; i < o->GetElementCount(0) - 1; ++i)
    if (std::memcmp(el[i].m_aStartKey, "\x06\x06\0\0\0\0\0", 7) == 0) {
      EXPECT_EQ(el[i].m_aStartKey[7], chunks++);
    }
  EXPECT_EQ(chunks, 3);

  // Exact search returns all chunks as one sequence; a prefix search every stored prefix.
  QRecList list;
  Bytes k = Key({6, 6});
  ASSERT_EQ(list.Initialize(1, k.data(), 2, 0), QS_Success);
  ASSERT_EQ(o->ExactMatch(k.data(), 2, &list), QS_Success);
  EXPECT_EQ(list.GetCount(), uint32_t(SeqRecsCnt(e[k].data(), int(e[k].size()))));
  Bytes probe = Key({3, 4, 5, 6, 7, 8, 9, 3, 5});
  QRecList pre;
  ASSERT_EQ(pre.Initialize(3, probe.data(), uint16_t(probe.size()), 0), QS_Success);
  ASSERT_EQ(o->TrieMatch(probe.data(), int(probe.size()), &pre), QS_Success);
  uint32_t want = 0;
  for (size_t n = 1; n <= probe.size(); ++n) {
    auto f = e.find(Bytes(probe.begin(), probe.begin() + n));
    if (f != e.end()) want += uint32_t(SeqRecsCnt(f->second.data(), int(f->second.size())));
  }
  EXPECT_EQ(pre.GetCount(), want);
  // Forward search: every key beginning with the 7-byte prefix.
  QRecList fw;
  Bytes p7 = Key({3, 4, 5, 6, 7, 8, 9});
  ASSERT_EQ(fw.Initialize(2, p7.data(), 7, 0), QS_Success);
  ASSERT_EQ(o->ForwardMatch(p7.data(), 7, &fw), QS_Success);
  want = 0;
  for (auto it = e.lower_bound(p7);
       it != e.end() && it->first.size() >= 7 && std::equal(p7.begin(), p7.end(), it->first.begin()); ++it)
    want += uint32_t(SeqRecsCnt(it->second.data(), int(it->second.size())));
  EXPECT_EQ(fw.GetCount(), want);
}

TEST(SeqStore, SearchEdges) {
  Dir dir;
  std::mt19937 rng(3);
  Entries e;
  e[Key({5, 6})] = DataOfSize(rng, 40, 1);
  e[Key({5, 6, 7, 8})] = DataOfSize(rng, 40, 2);
  e[Key({8})] = DataOfSize(rng, 40, 3);
  e[Key({10, 3})] = DataOfSize(rng, 40, 4);
  std::string path = dir.Path("edge.dic");
  ASSERT_EQ(BuildSeq(path, e), QS_Success);
  Opened<SeqManager> o(path);
  ASSERT_TRUE(o.Ok());
  struct Case {
    const char *what;
    Bytes key;
    int op;  // 0 trie check, 1 next, 2 prev, 3 exact
    QELStatus want;
  } cases[] = {
      {"only the beginning of longer keys", Key({5}), 0, QS_LongerKey},
      {"a stored key with a longer one", Key({5, 6}), 0, QS_LongerKey},
      {"a stored key alone", Key({5, 6, 7, 8}), 0, QS_Success},
      {"no prefix and no longer key", Key({11}), 0, QS_Success},
      {"next of the last key", Key({10, 3}), 1, QS_NotFound},
      {"previous of the first key", Key({5, 6}), 2, QS_NotFound},
      {"next of an absent key", Key({9}), 1, QS_NotFound},
      {"absent key", Key({5, 6, 7}), 3, QS_NotFound},
  };
  for (const Case &c : cases) {
    QRecList list;
    list.Initialize(1, c.key.data(), uint16_t(c.key.size()), 0);
    int n = int(c.key.size());
    QELStatus st = c.op == 0 ? o->TrieMatch(c.key.data(), n, nullptr)
                 : c.op == 1 ? o->NextMatch(c.key.data(), n, &list)
                 : c.op == 2 ? o->PrevMatch(c.key.data(), n, &list)
                             : o->ExactMatch(c.key.data(), n, &list);
    EXPECT_EQ(st, c.want) << c.what;
  }
  // First match from a key between two stored keys takes the greater one.
  QRecList first;
  Bytes mid = Key({6});
  ASSERT_EQ(o->FirstMatch(mid.data(), 1, &first), QS_Success);
  EXPECT_EQ(Bytes(first.GetByteKey(), first.GetByteKey() + first.GetByteKeyLen()), Key({8}));
  // A key before every stored key goes into block 0.
  Bytes low = Key({3});
  Bytes d = DataOfSize(rng, 30, 9);
  ASSERT_EQ(o->InsertKey(low.data(), 1, d.data(), int(d.size())), QS_Success);
  e[low] = d;
  Verify(*o.store, e, o.header);
  // Bad arguments.
  EXPECT_EQ(o->InsertKey(nullptr, 1, d.data(), int(d.size())), QS_BadArgument);
  Bytes zero = Key({5, 0, 6});
  EXPECT_EQ(o->InsertKey(zero.data(), 3, d.data(), int(d.size())), QS_BadArgument);
  EXPECT_EQ(o->InsertKey(low.data(), 1, d.data(), 2), QS_BadArgument);  // no record sequence
  EXPECT_EQ(o->DeleteKey(low.data(), 0), QS_BadArgument);
}

TEST(SeqStore, DeletingAnAbsentKeyWritesNothing) {
  Dir dir;
  std::mt19937 rng(5);
  Entries e;
  for (int i = 0; i < 200; ++i) e[RandomKey(rng, 0)] = DataOfSize(rng, 100, uint32_t(i));
  std::string path = dir.Path("del.dic");
  ASSERT_EQ(BuildSeq(path, e), QS_Success);
  Bytes before = ReadAll(path);
  {
    Opened<SeqManager> o(path);
    ASSERT_TRUE(o.Ok());
    // Absent keys inside the store and past its last key.
    for (Bytes k : {Key({3, 3, 3, 3, 3, 3, 3, 3}), Key({14, 14, 14, 14, 14, 14, 14, 14}), Key({200})})
      EXPECT_EQ(o->DeleteKey(k.data(), int(k.size())), QS_NotFound);
  }
  EXPECT_EQ(ReadAll(path), before);
}

TEST(SeqStore, EmptiedBlockLeavesTheBlocksBeforeReachable) {
  Dir dir;
  std::mt19937 rng(11);
  Entries e;
  for (int i = 0; i < 400; ++i) e[RandomKey(rng, 0)] = DataOfSize(rng, 120, uint32_t(i));
  std::string path = dir.Path("empty.dic");
  ASSERT_EQ(BuildSeq(path, e), QS_Success);
  Opened<SeqManager> o(path);
  ASSERT_TRUE(o.Ok());
  ASSERT_GT(o->GetElementCount(0), 6);
  // Every key of block 3 (found through the walk), then insert into its range again.
  const QDIndexElement el3 = o->GetElements(0)[3], el4 = o->GetElements(0)[4];
  ASSERT_EQ(el3.m_aStartKey[7], 0);
  ASSERT_EQ(el4.m_aStartKey[7], 0);
  std::vector<Bytes> gone;
  for (const auto &x : e)
    if (SeqCmpPre7(x.first.data(), int(x.first.size()), el3.m_aStartKey) >= 0 &&
        SeqCmpPre7(x.first.data(), int(x.first.size()), el4.m_aStartKey) < 0)
      gone.push_back(x.first);
  ASSERT_FALSE(gone.empty());
  for (const Bytes &k : gone) {
    ASSERT_EQ(o->DeleteKey(k.data(), int(k.size())), QS_Success);
    e.erase(k);
  }
  // The block stays with the start key of its last key, not an empty one.
  uint8_t last7[8] = {};
  SeqPre7(gone.back().data(), int(gone.back().size()), last7);
  EXPECT_EQ(o->GetElements(0)[3].m_nThird, 0);
  EXPECT_EQ(std::memcmp(o->GetElements(0)[3].m_aStartKey, last7, 8), 0);
  Verify(*o.store, e, o.header);
  // Keys below it belong to the block before, keys from it on to the emptied block.
  Bytes d = DataOfSize(rng, 80, 999);
  ASSERT_EQ(o->InsertKey(gone[0].data(), int(gone[0].size()), d.data(), int(d.size())), QS_Success);
  ASSERT_EQ(o->InsertKey(gone.back().data(), int(gone.back().size()), d.data(), int(d.size())), QS_Success);
  e[gone[0]] = d;
  e[gone.back()] = d;
  EXPECT_EQ(o->GetElements(0)[3].m_nThird, 1);
  Verify(*o.store, e, o.header);
}

TEST(SeqStore, DamagedIndexIsRefusedAtOpen) {
  Dir dir;
  std::mt19937 rng(13);
  Entries e;
  for (int i = 0; i < 100; ++i) e[RandomKey(rng, 20)] = DataOfSize(rng, 200, uint32_t(i));
  std::string path = dir.Path("good.dic");
  ASSERT_EQ(BuildSeq(path, e), QS_Success);
  const Bytes good = ReadAll(path);
  const size_t idx = kIndexStart;
  struct Patch {
    const char *what;
    size_t at;
    std::vector<uint8_t> bytes;
  } patches[] = {
      {"element size", idx + 2, {0, 21}},
      {"more elements than slots", idx + 4, {0xFF, 0xFF}},
      {"a block offset outside the body", idx + 16 + 20 + 8, {0x7F, 0, 0, 0}},
      {"an unaligned block offset", idx + 16 + 20 + 11, {1}},
      {"a used length above the block size", idx + 16 + 12, {0x20, 0}},
      {"start keys out of order", idx + 16 + 20, {0xF0}},
      {"no end mark", idx + 16 + 20 * (good[idx + 5] - 1), {0, 0, 0, 0, 0, 0, 0, 0}},
      {"two blocks at one offset", idx + 16 + 20 + 8, {0, 0, 0, 0}},
  };
  for (const Patch &p : patches) {
    Bytes bad = good;
    std::copy(p.bytes.begin(), p.bytes.end(), bad.begin() + long(p.at));
    std::string bp = dir.Path("bad.dic");
    WriteAll(bp, bad);
    Opened<SeqManager> o(bp, QFileRead);
    EXPECT_EQ(o->GetStatus(), uint32_t(QS_NotReady)) << p.what;
  }
  // A key code the store does not serve.
  Bytes other = good;
  other[128] = 5;
  std::string op = dir.Path("code.dic");
  WriteAll(op, other);
  Opened<SeqManager> o5(op, QFileRead);
  EXPECT_EQ(o5->GetStatus(), uint32_t(QS_NotReady));
  // A damaged block answers 202, never more.
  Bytes blk = good;
  Opened<SeqManager> g(path, QFileRead);
  uint32_t at = g.header.m_nBodyStart + g->GetElements(0)[1].m_nOffset;
  blk[at] = 0x01;  // the first entry's marker
  std::string dp = dir.Path("blk.dic");
  WriteAll(dp, blk);
  Opened<SeqManager> d(dp, QFileRead);
  ASSERT_TRUE(d.Ok());
  EXPECT_EQ(d->CheckStore(0), QS_Failed);
  int failures = 0;
  for (const auto &x : e) {
    Bytes got;
    QELStatus st = SeqData(*d.store, x.first, &got);
    EXPECT_TRUE(st == QS_Success || st == QS_BadDictionary || st == QS_NotFound);
    failures += st == QS_BadDictionary;
  }
  EXPECT_GT(failures, 0);
}

// 50,000 insertions and deletions against a map; an insertion the store refuses (a block
// it cannot cut) must leave the store unchanged.
TEST(SeqStore, RandomUpdatesAgreeWithAMap) {
  Dir dir;
  std::mt19937 rng(20240611);
  Entries oracle;
  for (int i = 0; i < 200; ++i) oracle[RandomKey(rng, 15)] = RandomData(rng, uint32_t(i * 50));
  std::string path = dir.Path("oracle.dic");
  ASSERT_EQ(BuildSeq(path, oracle), QS_Success);
  auto o = std::make_unique<Opened<SeqManager>>(path);
  ASSERT_TRUE(o->Ok());
  int refused = 0, spread = 0;
  uint32_t id = 100000;
  for (int op = 1; op <= 50000; ++op) {
    SeqManager &s = *o->store;
    Bytes k = RandomKey(rng, 15);
    int r = static_cast<int>(rng() % 100);
    if (r < 55) {
      Bytes d = RandomData(rng, id += 40);
      QELStatus st = s.InsertKey(k.data(), int(k.size()), d.data(), int(d.size()));
      if (st == QS_Success) {
        oracle[k] = d;
        spread += d.size() > 4033;
      } else {
        ASSERT_TRUE(st == QS_BufferTooSmall || st == QS_Failed) << st;
        ++refused;
        Bytes got;
        auto f = oracle.find(k);
        ASSERT_EQ(SeqData(s, k, &got), f == oracle.end() ? QS_NotFound : QS_Success);
        if (f != oracle.end()) {
          ASSERT_EQ(got, f->second);
        }
      }
    } else {
      auto f = r < 95 ? oracle.lower_bound(k) : oracle.find(k);
      if (f != oracle.end()) k = f->first;
      QELStatus st = s.DeleteKey(k.data(), int(k.size()));
      ASSERT_EQ(st, f != oracle.end() ? QS_Success : QS_NotFound);
      oracle.erase(k);
    }
    if (op % 5000 == 0) {
      Verify(s, oracle, o->header);
      if (op % 25000 == 0) {  // and through a reopened file
        o.reset();
        o = std::make_unique<Opened<SeqManager>>(path);
        ASSERT_TRUE(o->Ok());
        Verify(*o->store, oracle, o->header);
      }
    }
  }
  EXPECT_GT(spread, 100);
  EXPECT_LT(refused, 15000);
  RecordProperty("refused", refused);
}

// With the k-th write (or sync) made to fail, for every k over a run of updates with
// splits and spreads: the store answers as before the failing call, the file as it was
// left opens with every key stored before it, and the call succeeds when made again.
TEST(SeqStore, EveryFailedWriteLeavesTheKeysBeforeIt) {
  Dir dir;
  std::mt19937 rng(99);
  Entries start;
  for (int i = 0; i < 20; ++i) start[RandomKey(rng, 30)] = DataOfSize(rng, 150, uint32_t(i));
  std::string base = dir.Path("base.dic");
  ASSERT_EQ(BuildSeq(base, start), QS_Success);
  struct Op {
    bool del;
    Bytes key, data;
  };
  std::vector<Op> ops;
  for (int i = 0; i < 36; ++i) {
    Bytes k = i % 7 == 6 ? start.begin()->first : RandomKey(rng, 30);
    int size = i % 5 == 0 ? 5000 + 900 * (i % 3) : 700;
    ops.push_back({i % 9 == 8, k, DataOfSize(rng, size, uint32_t(1000 + i * 100))});
  }
  auto apply = [](SeqManager &s, const Op &op) {
    return op.del ? s.DeleteKey(op.key.data(), int(op.key.size()))
                  : s.InsertKey(op.key.data(), int(op.key.size()), op.data.data(), int(op.data.size()));
  };
  auto model = [](Entries &m, const Op &op) {
    if (op.del) m.erase(op.key);
    else m[op.key] = op.data;
  };
  // The run without faults: its writes and syncs, and the statuses every call must give.
  std::vector<QELStatus> want;
  uint32_t writes = 0, syncs = 0;
  ASSERT_TRUE(RunWithoutFaults<SeqManager>(dir.Path("dry.dic"), base, ops, apply, &want, &writes, &syncs));
  ASSERT_GT(writes, 100u);
  for (QFaultOp kind : {QFaultWrite, QFaultSync}) {
    uint32_t total = kind == QFaultWrite ? writes : syncs;
    for (uint32_t k : ZvCrashPointSample(total)) {
      SCOPED_TRACE(testing::Message() << (kind == QFaultWrite ? "write " : "sync ") << k);
      std::string p = dir.Path("run.dic"), snap = dir.Path("snap.dic");
      WriteAll(p, ReadAll(base));
      Opened<SeqManager> o(p);
      ASSERT_TRUE(o.Ok());
      Entries m = start;
      QFaultScope scope;
      QFaultArm(kind, k);
      bool failed = false;
      // A few calls after the failure show that the store in memory went back as well.
      size_t stop = ops.size();
      for (size_t i = 0; i < stop; ++i) {
        QELStatus st = apply(*o.store, ops[i]);
        if (st == want[i]) {
          if (!st) model(m, ops[i]);
          continue;
        }
        ASSERT_FALSE(failed);
        failed = true;
        stop = std::min(ops.size(), i + 4);
        QFaultReset();
        Entries after = m;
        model(after, ops[i]);
        // The file as the failure left it.
        WriteAll(snap, ReadAll(p));
        Opened<SeqManager> s(snap, QFileRead);
        ASSERT_TRUE(s.Ok());
        ASSERT_EQ(s->CheckStore(0), QS_Success);
        for (const auto &x : m) {
          if (x.first == ops[i].key) continue;
          Bytes got;
          ASSERT_EQ(SeqData(*s.store, x.first, &got), QS_Success);
          ASSERT_EQ(got, x.second);
        }
        // The failing key: as before or as after, the same in the store and in the file.
        Bytes inFile, inStore;
        QELStatus a = SeqData(*s.store, ops[i].key, &inFile);
        QELStatus b = SeqData(*o.store, ops[i].key, &inStore);
        ASSERT_EQ(a, b);
        ASSERT_EQ(inFile, inStore);
        auto before = m.find(ops[i].key), now = after.find(ops[i].key);
        bool asBefore = before == m.end() ? a == QS_NotFound : a == QS_Success && inFile == before->second;
        bool asAfter = now == after.end() ? a == QS_NotFound : a == QS_Success && inFile == now->second;
        ASSERT_TRUE(asBefore || asAfter);
        ASSERT_EQ(o->CheckStore(0), QS_Success);
        if (asBefore) {
          ASSERT_EQ(apply(*o.store, ops[i]), want[i]);
        }
        m = after;
      }
      EXPECT_TRUE(failed);
      Verify(*o.store, m, o.header);
      // (A failed last header write leaves the counters on file behind.)
      Opened<SeqManager> again(p, QFileRead);
      ASSERT_TRUE(again.Ok());
      Verify(*again.store, m, again.header, false);
    }
  }
}

}  // namespace
