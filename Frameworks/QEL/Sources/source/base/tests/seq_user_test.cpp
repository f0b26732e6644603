// User sequence store (SeqUserManager): both indexes over builder output, chunks of large
// entries, deletion and compaction, updates against a map oracle, and failures at every
// write of a run of updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "ZvLog.h"
#include "qelfault.h"
#include "qelrec.h"
#include "qelyomi.h"
#include "seq_testutil.h"
#include "crash_sample.h"

using namespace seqtest;

namespace t_base_seq_user_test {

// Reading keys (reading codes); a third share 7 bytes with others.
Bytes ReadingKey(std::mt19937 &rng) {
  static const uint8_t kPrefix[][7] = {{3, 4, 5, 6, 7, 8, 9}, {5, 5, 5, 5, 5, 5, 5}, {9, 3, 9, 3, 9, 3, 9}};
  Bytes k;
  if (rng() % 3 == 0) {
    const uint8_t *p = kPrefix[rng() % 3];
    k.assign(p, p + 7);
  }
  int n = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) k.push_back(static_cast<uint8_t>(3 + rng() % 12));
  return k;
}

// Notation keys (UTF-16 big-endian): letters (a zero high byte) and kana; a third share
// their first four characters.
Bytes NotationKey(std::mt19937 &rng) {
  static const char16_t kChars[] = {u'A', u'B', u'C', u'あ', u'い', u'う', u'漢'};
  std::u16string s;
  if (rng() % 3 == 0) s = rng() % 2 ? u"ABあい" : u"漢字かな";
  int n = 1 + static_cast<int>(rng() % 5);
  for (int i = 0; i < n; ++i) s.push_back(kChars[rng() % 7]);
  Bytes k;
  for (char16_t c : s) {
    k.push_back(static_cast<uint8_t>(c >> 8));
    k.push_back(static_cast<uint8_t>(c));
  }
  return k;
}

Bytes RandomData(std::mt19937 &rng, uint32_t id) {
  int r = static_cast<int>(rng() % 100);
  int size = r < 3 ? 4100 + static_cast<int>(rng() % 9000)
                   : r < 12 ? 300 + static_cast<int>(rng() % 1200) : 20 + static_cast<int>(rng() % 160);
  return DataOfSize(rng, size, id);
}

using Oracles = Entries[2];

void Verify(SeqUserManager &s, const Oracles &o, QDicHeader *h) {
  ASSERT_EQ(s.CheckIndex(), QS_Success);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(s.CheckStore(i), QS_Success) << "list " << i;
    for (const auto &e : o[i]) {
      Bytes got;
      ASSERT_EQ(UserData(s, i, e.first, &got), QS_Success);
      ASSERT_EQ(got, e.second);
    }
  }
  if (h) {
    EXPECT_EQ(h->m_nKeyCount, s.CalKeyCount());
    EXPECT_EQ(h->m_nRecCount, s.CalWordCount());
    EXPECT_EQ(h->m_nNlpKeyCount, s.NlpCalKeyCount());
    EXPECT_EQ(h->m_nNlpRecCount, s.NlpCalWordCount());
  }
}

// The notation index the builder must make of reading entries.
Entries Reversed(const Entries &readings, int keyMax = 255) {
  Entries out;
  for (const auto &e : readings) {
    const Bytes &d = e.second;
    for (size_t off = 0; off < d.size();) {
      const uint8_t *end;
      uint16_t rl = GetV16(d.data() + off, &end);
      size_t at = size_t(end - d.data());
      Bytes nk(300), nr(70000);
      int nkl = int(nk.size()), nrl = int(nr.size());
      if (rl != 2 && SeqReversData(e.first.data(), int(e.first.size()), d.data() + at, rl, 5, keyMax, nk.data(),
                                   &nkl, nr.data(), &nrl) == QS_Success) {
        Bytes &dst = out[Bytes(nk.begin(), nk.begin() + nkl)];
        Bytes l = V16(uint16_t(nrl));
        dst.insert(dst.end(), l.begin(), l.end());
        dst.insert(dst.end(), nr.begin(), nr.begin() + nrl);
      }
      off = at + rl;
    }
  }
  return out;
}


TEST(SeqUser, BuilderOutputIsSearchableByReadingAndNotation) {
  Dir dir;
  std::mt19937 rng(17);
  Entries r;
  for (int i = 0; i < 250; ++i) r[ReadingKey(rng)] = RandomData(rng, uint32_t(i * 100));
  r[Key({6, 6})] = DataOfSize(rng, 11000, 7);  // three chunks or more
  // A shorthand notation (the reading as hiragana) and a clause boundary.
  Bytes shortRec = {V16(1)[0], 0x00, 0, 0, 9, 0x01, 0x21};
  r[Key({7, 7, 7})] = Data({shortRec, {2, 0x42}});
  std::string path = dir.Path("user.dic");
  ASSERT_EQ(BuildUser(path, r), QS_Success);
  Opened<SeqUserManager> o(path, QFileRead);
  ASSERT_TRUE(o.Ok());
  Oracles want = {r, Reversed(r)};
  Verify(*o.store, want, &o.header);
  EXPECT_EQ(o.header.m_nIndexCount, o->GetElementCount(0) + o->GetElementCount(1));
  // The hiragana of the reading is the notation key of the shorthand record.
  Bytes hira(16);
  hira.resize(size_t(YmsToUcsExt(Key({7, 7, 7}).data(), 3, hira.data(), 16, 0)));
  ASSERT_EQ(hira.size(), 6u);
  EXPECT_EQ(want[1].count(hira), 1u);
  // Notation results carry the dictionary number with 0x80.
  const Bytes &nk = want[1].begin()->first;
  QRecList list;
  ASSERT_EQ(list.Initialize(0x8001, nk.data(), uint16_t(nk.size()), 5), QS_Success);
  ASSERT_EQ(o->ExactMatch(0x8001, nk.data(), int(nk.size()), &list), QS_Success);
  ASSERT_GT(list.GetCount(), 0u);
  EXPECT_EQ(list.GetRecord(1)->GetWordId() >> 24, 0x82u);
  // An empty dictionary: one empty block and the end mark in each list.
  std::string empty = dir.Path("empty.dic");
  ASSERT_EQ(BuildUser(empty, {}), QS_Success);
  Opened<SeqUserManager> e(empty, QFileRead);
  ASSERT_TRUE(e.Ok());
  EXPECT_EQ(e->GetElementCount(0), 2);
  EXPECT_EQ(e->GetElementCount(1), 2);
  QRecList none;
  EXPECT_EQ(e->FirstMatch(1, nullptr, 0, &none), QS_NotFound);
}

TEST(SeqUser, LargeEntriesKeepEveryChunk) {
  Dir dir;
  std::mt19937 rng(23);
  std::string path = dir.Path("big.dic");
  ASSERT_EQ(BuildUser(path, {}), QS_Success);
  Opened<SeqUserManager> o(path);
  ASSERT_TRUE(o.Ok());
  Oracles m;
  Bytes a = Key({5, 6}), b = Key({5, 7}), c = Key({5, 8});
  for (const Bytes &k : {a, b, c}) {
    m[0][k] = DataOfSize(rng, k == b ? 12000 : 200, 10);
    ASSERT_EQ(o->InsertKey(0, k.data(), 2, m[0][k].data(), int(m[0][k].size())), QS_Success);
  }
  std::vector<size_t> chunks;
  Bytes got;
  ASSERT_EQ(UserData(*o.store, 0, b, &got, &chunks), QS_Success);
  EXPECT_EQ(got, m[0][b]);
  EXPECT_GE(chunks.size(), 3u);
  // The dispatcher's registration: the last chunk is read, deleted and written again
  // with one more record; the chunks before it stay.
  Bytes rec = Data({Record(77, 3)});
  int last = int(chunks.size()) - 1;
  Bytes buf(8192);
  int len = int(buf.size());
  ASSERT_EQ(o->GetRecData(0, last, b.data(), 2, buf.data(), &len), QS_Success);
  ASSERT_EQ(o->DeleteKeyB(0, last, b.data(), 2, 0), QS_Success);
  buf.resize(size_t(len));
  buf.insert(buf.end(), rec.begin(), rec.end());
  ASSERT_EQ(o->InsertKey(0, b.data(), 2, buf.data(), int(buf.size())), QS_Success);
  m[0][b].insert(m[0][b].end(), rec.begin(), rec.end());
  Verify(*o.store, m, &o.header);
  // Next from the key before adds every chunk; previous from the key after as well.
  QRecList next, prev;
  next.Initialize(7, a.data(), 2, 0);
  ASSERT_EQ(o->NextMatch(7, a.data(), 2, &next), QS_Success);
  EXPECT_EQ(next.GetCount(), uint32_t(SeqRecsCnt(m[0][b].data(), int(m[0][b].size()))));
  prev.Initialize(8, c.data(), 2, 0);
  ASSERT_EQ(o->PrevMatch(8, c.data(), 2, &prev), QS_Success);
  EXPECT_EQ(prev.GetCount(), next.GetCount());
  // Deleting the chunks one by one empties the key.
  while (o->DeleteKeyB(0, 0, b.data(), 2, 1) == QS_Success) {
  }
  m[0].erase(b);
  Verify(*o.store, m, &o.header);
  EXPECT_EQ(o->DeleteKeyB(0, 0, b.data(), 2, 1), QS_Failed);
}

TEST(SeqUser, SearchEdges) {
  Dir dir;
  std::mt19937 rng(29);
  Entries r;
  for (Bytes k : {Key({4, 5}), Key({4, 5, 6}), Key({8, 9}), Key({10})}) r[k] = DataOfSize(rng, 60, 1);
  std::string path = dir.Path("edges.dic");
  ASSERT_EQ(BuildUser(path, r), QS_Success);
  Opened<SeqUserManager> o(path);
  ASSERT_TRUE(o.Ok());
  auto first = [&](Bytes k) {
    QRecList l;
    EXPECT_EQ(o->FirstMatch(6, k.data(), int(k.size()), &l), QS_Success);
    return Bytes(l.GetByteKey(), l.GetByteKey() + l.GetByteKeyLen());
  };
  EXPECT_EQ(first(Key({6})), Key({8, 9}));         // between two keys: the greater
  EXPECT_EQ(first(Key({4, 5, 3})), Key({4, 5, 6}));  // a stored proper prefix is passed over
  EXPECT_EQ(o->TrieMatch(3, Key({4}).data(), 1, nullptr), QS_LongerKey);
  EXPECT_EQ(o->TrieMatch(3, Key({10}).data(), 1, nullptr), QS_Success);
  // A prefix search finds every stored prefix of the key, past a length that is none ({4}
  // sorts just before {4, 5}) and up to the first that no key begins with.
  auto prefixes = [&](Bytes k) {
    QRecList l;
    l.Initialize(3, k.data(), static_cast<uint16_t>(k.size()), 0);
    EXPECT_EQ(o->TrieMatch(3, k.data(), int(k.size()), &l), QS_Success);
    return l.GetCount();
  };
  const uint32_t two = prefixes(Key({4, 5}));
  EXPECT_GT(two, 0u);
  EXPECT_GT(prefixes(Key({4, 5, 6})), two);
  EXPECT_EQ(prefixes(Key({4, 5, 6, 7})), prefixes(Key({4, 5, 6})));
  EXPECT_EQ(prefixes(Key({4, 5, 7})), two);
  EXPECT_EQ(prefixes(Key({4, 7})), 0u);
  EXPECT_EQ(prefixes(Key({8, 9, 10})), prefixes(Key({8, 9})));
  Bytes k = Key({9});
  QRecList l;
  l.Initialize(1, k.data(), 1, 0);
  EXPECT_EQ(o->ExactMatch(1, k.data(), 1, &l), QS_NotFound);
  EXPECT_EQ(o->SetMember(2), QS_BadArgument);
  EXPECT_EQ(o->InsertKey(2, k.data(), 1, r.begin()->second.data(), 3), QS_BadArgument);
  // Notation keys below element 0's start key (a letter's zero high byte) get a block in
  // front; an absent one that sorts there answers 0 with nothing in the list.
  Bytes n1 = {0x00, 0x41}, n2 = {0x00, 0x42};
  Bytes d = DataOfSize(rng, 40, 5);
  QRecList none;
  none.Initialize(0x8001, n1.data(), 2, 5);
  EXPECT_EQ(o->ExactMatch(0x8001, n1.data(), 2, &none), QS_Success);
  EXPECT_EQ(none.GetCount(), 0u);
  ASSERT_EQ(o->InsertKey(1, n1.data(), 2, d.data(), int(d.size())), QS_Success);
  QRecList hit;
  hit.Initialize(0x8001, n1.data(), 2, 5);
  ASSERT_EQ(o->ExactMatch(0x8001, n1.data(), 2, &hit), QS_Success);
  EXPECT_EQ(hit.GetCount(), 1u);
  QRecList miss;
  miss.Initialize(0x8001, n2.data(), 2, 5);
  EXPECT_EQ(o->ExactMatch(0x8001, n2.data(), 2, &miss), QS_NotFound);
  EXPECT_EQ(o->CheckStore(1), QS_Success);
}


std::vector<std::string> g_log;
void Sink(int, const char *, const char *line) { g_log.push_back(line); }


TEST(SeqUser, EmptiedBlocksGoAndCompactionShrinksTheFile) {
  Dir dir;
  std::mt19937 rng(31);
  Oracles m;
  for (int i = 0; i < 600; ++i) m[0][ReadingKey(rng)] = DataOfSize(rng, 100, uint32_t(i));
  m[1] = Reversed(m[0]);
  std::string path = dir.Path("gc.dic");
  ASSERT_EQ(BuildUser(path, m[0]), QS_Success);
  {
    Opened<SeqUserManager> o(path);
    ASSERT_TRUE(o.Ok());
    const int before = o->GetElementCount(0);
    // Every key of every third reading key's block goes, chunk 0 at a time, in mode 1.
    int n = 0;
    for (auto it = m[0].begin(); it != m[0].end();) {
      if ((n++ / 20) % 3 == 0) {
        ASSERT_EQ(o->DeleteKeyB(0, 0, it->first.data(), int(it->first.size()), 1), QS_Success);
        it = m[0].erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_LT(o->GetElementCount(0), before);
    Verify(*o.store, m, &o.header);
    uint64_t size = ReadAll(path).size();
    ASSERT_EQ(o->DeleteGarbageBlks(), QS_Success);
    EXPECT_LT(ReadAll(path).size(), size);
    EXPECT_EQ(o.header.m_nBodyEnd, ReadAll(path).size());
    Verify(*o.store, m, &o.header);
  }
  Opened<SeqUserManager> again(path);
  ASSERT_TRUE(again.Ok());
  Verify(*again.store, m, &again.header);
  // Nothing left to move: the file stays as it is.
  Bytes image = ReadAll(path);
  g_log.clear();
  ZvLogSetSink(Sink);
  ASSERT_EQ(again->DeleteGarbageBlks(), QS_Success);
  ZvLogSetSink(nullptr);
  EXPECT_EQ(ReadAll(path), image);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_NE(g_log[0].find("need not move any block."), std::string::npos);
}

// 50,000 updates of both indexes against a map: additions (new keys, records added to a
// key, the dispatcher's read-delete-insert of the last chunk), chunk and key deletions.
TEST(SeqUser, RandomUpdatesOnBothIndexesAgreeWithAMap) {
  Dir dir;
  std::mt19937 rng(4242);
  Oracles m;
  for (int i = 0; i < 150; ++i) m[0][ReadingKey(rng)] = RandomData(rng, uint32_t(i * 60));
  m[1] = Reversed(m[0]);
  std::string path = dir.Path("oracle.dic");
  ASSERT_EQ(BuildUser(path, m[0]), QS_Success);
  auto o = std::make_unique<Opened<SeqUserManager>>(path);
  ASSERT_TRUE(o->Ok());
  uint32_t id = 500000;
  int spread = 0, registrations = 0;
  for (int op = 1; op <= 50000; ++op) {
    SeqUserManager &s = *o->store;
    const int x = static_cast<int>(rng() % 2);
    Entries &om = m[x];
    Bytes k = x == 0 ? ReadingKey(rng) : NotationKey(rng);
    const int r = static_cast<int>(rng() % 100);
    auto found = om.lower_bound(k);
    if (r >= 40 && found != om.end() && found->second.size() > 20000) {
      ASSERT_EQ(s.DeleteKey(x, found->first.data(), int(found->first.size())), QS_Success);
      om.erase(found);
    } else if (r < 40) {  // a new key, or more records for one
      Bytes d = RandomData(rng, id += 40);
      ASSERT_EQ(s.InsertKey(x, k.data(), int(k.size()), d.data(), int(d.size())), QS_Success);
      spread += d.size() > 4033;
      Bytes &v = om[k];
      v.insert(v.end(), d.begin(), d.end());
    } else if (found == om.end()) {
      ASSERT_EQ(s.DeleteKeyB(x, 0, k.data(), int(k.size()), 1), QS_Failed);
    } else if (r < 60) {  // registration: the last chunk read, deleted and written again
      k = found->first;
      Bytes all;
      std::vector<size_t> chunks;
      ASSERT_EQ(UserData(s, x, k, &all, &chunks), QS_Success);
      Bytes lastChunk(all.end() - long(chunks.back()), all.end());
      ASSERT_EQ(s.DeleteKeyB(x, int(chunks.size()) - 1, k.data(), int(k.size()), 0), QS_Success);
      Bytes rec = Data({Record(id += 3, 2 + int(rng() % 5))});
      lastChunk.insert(lastChunk.end(), rec.begin(), rec.end());
      ASSERT_EQ(s.InsertKey(x, k.data(), int(k.size()), lastChunk.data(), int(lastChunk.size())), QS_Success);
      found->second.insert(found->second.end(), rec.begin(), rec.end());
      ++registrations;
    } else if (r < 85) {  // a chunk goes, or the first record of one (elimination)
      k = found->first;
      Bytes all;
      std::vector<size_t> chunks;
      ASSERT_EQ(UserData(s, x, k, &all, &chunks), QS_Success);
      int c = static_cast<int>(rng() % chunks.size());
      size_t from = 0;
      for (int i = 0; i < c; ++i) from += chunks[size_t(i)];
      size_t cut = chunks[size_t(c)];
      const uint8_t *end;
      uint16_t first = GetV16(all.data() + from, &end);
      size_t firstSize = size_t(end - (all.data() + from)) + first;
      if (r < 75 && firstSize < cut) {
        Bytes rest(all.begin() + long(from + firstSize), all.begin() + long(from + cut));
        ASSERT_EQ(s.ReplaceKeyB(x, c, k.data(), int(k.size()), rest.data(), int(rest.size())), QS_Success);
        cut = firstSize;
      } else {
        ASSERT_EQ(s.DeleteKeyB(x, c, k.data(), int(k.size()), int(rng() % 2)), QS_Success);
      }
      all.erase(all.begin() + long(from), all.begin() + long(from + cut));
      if (all.empty()) om.erase(found);
      else found->second = all;
    } else {  // the whole key goes
      ASSERT_EQ(s.DeleteKey(x, found->first.data(), int(found->first.size())), QS_Success);
      om.erase(found);
    }
    if (op % 5000 == 0) {
      Verify(s, m, &o->header);
      if (op % 25000 == 0) {
        ASSERT_EQ(s.DeleteGarbageBlks(), QS_Success);
        Verify(s, m, &o->header);
        o.reset();
        o = std::make_unique<Opened<SeqUserManager>>(path);
        ASSERT_TRUE(o->Ok());
        Verify(*o->store, m, &o->header);
      }
    }
  }
  EXPECT_GT(spread, 300);
  EXPECT_GT(registrations, 3000);
}

// Many keys sharing their first 7 bytes, added in order into a new store, the way a user
// registers a series of words: a block that begins with such a key is split at its middle
// (the run grows by one block per split), not one key at a time until the run is full.
TEST(SeqUser, LongRunsOfKeysSharingSevenBytesKeepGrowing) {
  const char16_t kKana[] = u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん";
  const int kinds = int(std::size(kKana)) - 1;
  struct Case {
    int index;
    Bytes first;  // a key all the others begin with: 7 bytes of it form the run's start key
  };
  const Case cases[] = {
      {0, Key({5, 5, 5, 5, 5, 5, 5})},
      {1, {0x8A, 0x9E, 0x30, 0x42, 0x30, 0x42}},  // 語ああ in UTF-16 big-endian
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    Dir dir;
    std::string path = dir.Path("run.dic");
    ASSERT_EQ(BuildUser(path, {}), QS_Success);
    auto o = std::make_unique<Opened<SeqUserManager>>(path);
    ASSERT_TRUE(o->Ok());
    std::vector<std::pair<Bytes, Bytes>> words;
    for (int i = 0; i < 1500; ++i) {
      Bytes k = c.first;
      if (c.index == 0) {
        if (i > 0) k.insert(k.end(), {uint8_t(3 + i / 40), uint8_t(3 + i % 40)});
      } else {
        for (char16_t ch : {kKana[i / kinds], kKana[i % kinds]}) k.insert(k.end(), {uint8_t(ch >> 8), uint8_t(ch)});
      }
      words.emplace_back(k, Data({Record(uint32_t(i), 4)}));
    }
    auto insert = [&](SeqUserManager &st, size_t i) {
      const auto &[k, d] = words[i];
      return st.InsertKey(c.index, k.data(), int(k.size()), d.data(), int(d.size()));
    };
    // The first splits of the run, with a crash (torn write, nothing written after it)
    // at each of their writes: the file keeps every key added before the failing one.
    const size_t kBase = 100, kEnd = 200;
    for (size_t i = 0; i < kBase; ++i) ASSERT_EQ(insert(*o->store, i), QS_Success);
    o.reset();
    const std::string base = dir.Path("base.dic"), p = dir.Path("crash.dic");
    WriteAll(base, ReadAll(path));
    std::vector<uint32_t> points;  // the writes of the additions that split a block
    WriteAll(p, ReadAll(base));
    {
      Opened<SeqUserManager> dry(p);
      ASSERT_TRUE(dry.Ok());
      QFaultScope scope;
      for (size_t i = kBase; i < kEnd; ++i) {
        const uint32_t from = QFaultCalls(QFaultWrite), end = dry.header.m_nBodyEnd;
        ASSERT_EQ(insert(*dry.store, i), QS_Success);
        if (dry.header.m_nBodyEnd != end)
          for (uint32_t w = from + 1; w <= QFaultCalls(QFaultWrite); ++w) points.push_back(w);
      }
    }
    ASSERT_GE(points.size(), 2u);
    for (uint32_t k : ZvCrashPointSample(points)) {
      SCOPED_TRACE(testing::Message() << "write " << k);
      WriteAll(p, ReadAll(base));
      size_t failed = kEnd;
      {
        Opened<SeqUserManager> run(p);
        ASSERT_TRUE(run.Ok());
        QFaultScope scope;
        QFaultArm(QFaultWrite, k, QFaultSticky | QFaultTorn);
        for (size_t i = kBase; i < kEnd && failed == kEnd; ++i)
          if (insert(*run.store, i)) failed = i;
      }
      ASSERT_LT(failed, kEnd);
      Opened<SeqUserManager> after(p, QFileRead);
      ASSERT_TRUE(after.Ok());
      ASSERT_EQ(after->CheckIndex(), QS_Success);
      ASSERT_EQ(after->CheckStore(c.index), QS_Success);
      for (size_t i = 0; i <= failed; ++i) {
        Bytes got;
        QELStatus st = UserData(*after.store, c.index, words[i].first, &got);
        if (i == failed && st == QS_NotFound) continue;
        ASSERT_EQ(st, QS_Success) << "key " << i;
        ASSERT_EQ(got, words[i].second) << "key " << i;
      }
    }
    o = std::make_unique<Opened<SeqUserManager>>(path);
    ASSERT_TRUE(o->Ok());
    Oracles m;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i >= kBase) {
        ASSERT_EQ(insert(*o->store, i), QS_Success) << "key " << i;
      }
      m[c.index][words[i].first] = words[i].second;
    }
    Verify(*o->store, m, &o->header);
    o = std::make_unique<Opened<SeqUserManager>>(path);
    ASSERT_TRUE(o->Ok());
    Verify(*o->store, m, &o->header);
  }
}

// With the k-th write (or sync) made to fail, for every k over a run of updates of both
// indexes with splits, spreads, deletions and compactions.
TEST(SeqUser, EveryFailedWriteLeavesTheKeysBeforeIt) {
  Dir dir;
  std::mt19937 rng(77);
  Oracles start;
  for (int i = 0; i < 20; ++i) start[0][ReadingKey(rng)] = DataOfSize(rng, 150, uint32_t(i));
  start[1] = Reversed(start[0]);
  std::string base = dir.Path("base.dic");
  ASSERT_EQ(BuildUser(base, start[0]), QS_Success);
  enum Kind { kInsert, kDeleteChunk, kDeleteKey, kCompact };
  struct Op {
    Kind kind;
    int index;
    Bytes key, data;
  };
  std::vector<Op> ops;
  std::vector<Bytes> keys[2];
  for (int i = 0; i < 40; ++i) {
    int x = i % 2;
    Bytes k = x ? NotationKey(rng) : ReadingKey(rng);
    if (i % 4 == 3 && !keys[x].empty()) k = keys[x][rng() % keys[x].size()];
    keys[x].push_back(k);
    Kind kind = i % 13 == 12 ? kCompact : i % 7 == 5 ? kDeleteChunk : i % 11 == 10 ? kDeleteKey : kInsert;
    int size = i % 5 == 0 ? 5000 + 3500 * (i % 3) : 900;
    ops.push_back({kind, x, k, DataOfSize(rng, size, uint32_t(1000 + i * 100))});
  }
  // The state an operation leads to, from the store's own view of the key.
  auto model = [](SeqUserManager &s, Oracles &m, const Op &op) {
    if (op.kind == kCompact) return;
    Entries &om = m[op.index];
    auto f = om.find(op.key);
    if (op.kind == kInsert) {
      Bytes &v = om[op.key];
      v.insert(v.end(), op.data.begin(), op.data.end());
    } else if (op.kind == kDeleteKey || f == om.end()) {
      om.erase(op.key);
    } else {
      Bytes all;
      std::vector<size_t> chunks;
      UserData(s, op.index, op.key, &all, &chunks);
      all.erase(all.begin(), all.begin() + long(chunks[0]));
      if (all.empty()) om.erase(f);
      else f->second = all;
    }
  };
  auto apply = [](SeqUserManager &s, const Op &op) {
    const uint8_t *k = op.key.data();
    int n = int(op.key.size());
    switch (op.kind) {
      case kInsert: return s.InsertKey(op.index, k, n, op.data.data(), int(op.data.size()));
      case kDeleteChunk: return s.DeleteKeyB(op.index, 0, k, n, 1);
      case kDeleteKey: return s.DeleteKey(op.index, k, n);
      default: return s.DeleteGarbageBlks();
    }
  };
  std::vector<QELStatus> want;
  uint32_t writes = 0, syncs = 0;
  ASSERT_TRUE(RunWithoutFaults<SeqUserManager>(dir.Path("dry.dic"), base, ops, apply, &want, &writes, &syncs));
  ASSERT_GT(writes, 100u);
  for (QFaultOp kind : {QFaultWrite, QFaultSync}) {
    uint32_t total = kind == QFaultWrite ? writes : syncs;
    for (uint32_t k : ZvCrashPointSample(total)) {
      SCOPED_TRACE(testing::Message() << (kind == QFaultWrite ? "write " : "sync ") << k);
      std::string p = dir.Path("run.dic"), snap = dir.Path("snap.dic");
      WriteAll(p, ReadAll(base));
      Opened<SeqUserManager> o(p);
      ASSERT_TRUE(o.Ok());
      Oracles m = {start[0], start[1]};
      QFaultScope scope;
      QFaultArm(kind, k);
      bool failed = false;
      // A few calls after the failure show that the store in memory went back as well.
      size_t stop = ops.size();
      for (size_t i = 0; i < stop; ++i) {
        const Op &op = ops[i];
        Oracles after = {m[0], m[1]};
        model(*o.store, after, op);
        QELStatus st = apply(*o.store, op);
        if (st == want[i]) {
          if (!st) m[0] = after[0], m[1] = after[1];
          continue;
        }
        ASSERT_FALSE(failed);
        failed = true;
        stop = std::min(ops.size(), i + 4);
        QFaultReset();
        WriteAll(snap, ReadAll(p));
        Opened<SeqUserManager> s(snap, QFileRead);
        ASSERT_TRUE(s.Ok());
        ASSERT_EQ(s->CheckIndex(), QS_Success);
        for (int x = 0; x < 2; ++x) {
          ASSERT_EQ(s->CheckStore(x), QS_Success);
          ASSERT_EQ(o->CheckStore(x), QS_Success);
          for (const auto &e : m[x]) {
            if (x == op.index && e.first == op.key) continue;
            Bytes got;
            ASSERT_EQ(UserData(*s.store, x, e.first, &got), QS_Success);
            ASSERT_EQ(got, e.second);
          }
        }
        bool asBefore = true;
        if (op.kind != kCompact) {
          Bytes inFile, inStore;
          QELStatus a = UserData(*s.store, op.index, op.key, &inFile);
          QELStatus b = UserData(*o.store, op.index, op.key, &inStore);
          ASSERT_EQ(a, b);
          ASSERT_EQ(inFile, inStore);
          auto state = [&](const Oracles &w) {
            auto f = w[op.index].find(op.key);
            return f == w[op.index].end() ? a == QS_NotFound : a == QS_Success && inFile == f->second;
          };
          asBefore = state(m);
          ASSERT_TRUE(asBefore || state(after));
        }
        if (asBefore) {
          ASSERT_EQ(apply(*o.store, op), want[i]);
        }
        m[0] = after[0];
        m[1] = after[1];
      }
      EXPECT_TRUE(failed);
      Verify(*o.store, m, &o.header);
      Opened<SeqUserManager> again(p, QFileRead);
      ASSERT_TRUE(again.Ok());
      Verify(*again.store, m, nullptr);
    }
  }
}

TEST(SeqUser, BlockWalkGivesEveryRecord) {
  Dir dir;
  std::mt19937 rng(53);
  Entries r;
  for (int i = 0; i < 120; ++i) r[ReadingKey(rng)] = DataOfSize(rng, 150, uint32_t(i * 10));
  std::string path = dir.Path("walk.dic");
  ASSERT_EQ(BuildUser(path, r), QS_Success);
  Opened<SeqUserManager> o(path, QFileRead);
  ASSERT_TRUE(o.Ok());
  // Every record once, block by block, in key order.
  std::vector<Bytes> want;
  for (const auto &e : r) {
    for (size_t off = 0; off < e.second.size();) {
      const uint8_t *end;
      uint16_t rl = GetV16(e.second.data() + off, &end);
      size_t at = size_t(end - e.second.data());
      want.push_back(Bytes(e.second.begin() + long(at), e.second.begin() + long(at + rl)));
      off = at + rl;
    }
  }
  size_t seen = 0;
  ASSERT_EQ(o->GetBlockCnt(), o->GetElementCount(0));
  for (int b = 1; b < o->GetBlockCnt(); ++b) {
    for (int n = 1; n <= o->GetWordCnt(b); ++n) {
      QRecList list;
      ASSERT_EQ(o->GetWordData(b, n, &list), QS_Success);
      ASSERT_EQ(list.GetCount(), 1u);
      QRecord *rec = list.GetRecord(1);
      ASSERT_LT(seen, want.size());
      EXPECT_EQ(Bytes(rec->GetRecData(), rec->GetRecData() + rec->GetRecLen()), want[seen++]);
    }
    QRecList past;
    EXPECT_EQ(o->GetWordData(b, o->GetWordCnt(b) + 1, &past), QS_NotFound);
  }
  EXPECT_EQ(seen, want.size());
  QRecList bad;
  EXPECT_EQ(o->GetWordData(0, 1, &bad), QS_BadArgument);
  EXPECT_EQ(o->GetWordData(o->GetBlockCnt(), 1, &bad), QS_BadArgument);
  EXPECT_EQ(o->GetWordCnt(0), 0);
}

TEST(SeqUser, DamageIsFoundNotFollowed) {
  Dir dir;
  std::mt19937 rng(59);
  Entries r;
  for (int i = 0; i < 200; ++i) r[ReadingKey(rng)] = DataOfSize(rng, 150, uint32_t(i));
  std::string path = dir.Path("good.dic");
  ASSERT_EQ(BuildUser(path, r), QS_Success);
  const Bytes good = ReadAll(path);
  Opened<SeqUserManager> g(path, QFileRead);
  ASSERT_TRUE(g.Ok());
  const uint32_t block1 = g.header.m_nBodyStart + g->GetElements(0)[1].m_nOffset;
  struct Patch {
    const char *what;
    size_t at;
    std::vector<uint8_t> bytes;
    bool opens;
  } patches[] = {
      {"the lists do not fit before the body", kIndexStart + 10, {0xFF, 0xFF}, false},
      {"a notation element outside the body", kIndexStart + 16 + 20 * QSEQ_SLOTS + 8, {0x40, 0, 0, 0}, false},
      {"a key count that is wrong", kIndexStart + 16 + 20 + 16, {0x03, 0x00}, true},
      {"an entry marker", block1, {0x07}, true},
  };
  for (const Patch &p : patches) {
    Bytes bad = good;
    std::copy(p.bytes.begin(), p.bytes.end(), bad.begin() + long(p.at));
    std::string bp = dir.Path("bad.dic");
    WriteAll(bp, bad);
    Opened<SeqUserManager> o(bp, QFileRead);
    ASSERT_EQ(o.Ok(), p.opens) << p.what;
    if (p.opens) {
      EXPECT_EQ(o->CheckIndex(), QS_Failed) << p.what;
      EXPECT_EQ(o->CheckStore(0), QS_Failed) << p.what;
    }
  }
}

}  // namespace
