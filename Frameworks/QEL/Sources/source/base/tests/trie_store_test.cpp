// The trie store on small dictionaries built by the builder: searches and their answers,
// the one-word table, spread keys, continuation runs, UTF-8 keys, updates of one block,
// refusals and damaged files.
#include <gtest/gtest.h>

#include <functional>

#include "ZvLog.h"
#include "trie_testutil.h"

namespace t_base_trie_store_test {

// Reading codes: a 4, i 6, u 8, e 10, o 12.
const Bytes A = "\x04", AB = "\x04\x06", ABC = "\x04\x06\x08", ABCD = "\x04\x06\x08\x0a", ABD = "\x04\x06\x0a",
            E = "\x0a", EA = "\x0a\x04";

// Ids run upward in the order of the keys, so with the default firstId keys[i] gets id i + 1; the
// expected answers below rest on this numbering.
std::vector<std::pair<Bytes, Bytes>> Entries(const std::vector<Bytes> &keys, uint32_t firstId = 1) {
  std::vector<std::pair<Bytes, Bytes>> out;
  uint32_t id = firstId;
  for (auto &k : keys) out.emplace_back(k, Area(id++));
  return out;
}

using Ids = std::vector<std::pair<int, uint32_t>>;

// A hit is a pair of key length and record id. For the query ABC the stored prefixes are AB
// (length 2, id 2) and A (length 1, id 1); ABCD is longer than the query and stays out of the
// answer.
TEST(TrieStore, PrefixSearchListsStoredPrefixesAndChecksWithoutList) {
  TrieFile f;
  ASSERT_EQ(f.Build(Entries({A, AB, ABCD, E})), QS_Success);  // ids 1 2 3 4
  ASSERT_EQ(f.Open(), QS_Success);
  QTrieManager &t = f.Trie();

  // The list orders longest first.
  Found r = Search(t, 3, ABC);
  EXPECT_EQ(r.st, QS_Success);
  EXPECT_EQ(r.ids, (Ids{{2, 2}, {1, 1}}));
  EXPECT_EQ(Search(t, 3, ABCD + "\x0c").ids, (Ids{{4, 3}, {2, 2}, {1, 1}}));
  EXPECT_EQ(Search(t, 3, "\x08").st, QS_NotFound);

  // With a null list TrieMatch gives only a status. A longer stored key outranks a match, so AB
  // answers QS_LongerKey although it is stored itself, while E, stored with nothing after it,
  // answers QS_Success.
  struct Case {
    Bytes key;
    QELStatus check;
  } cases[] = {
      {ABC, QS_LongerKey},           // the key ends inside the TAIL rest of ABCD
      {AB, QS_LongerKey},            // stored, and ABCD goes on from it
      {ABD, QS_Success},             // the last test met the stored prefix AB
      {"\x04\x06\x08\x0c", QS_NoData},  // the TAIL rest of ABCD diverges
      {ABCD + "\x0c", QS_Success},
      {E, QS_Success},
      {"\x08", QS_NotFound},
  };
  for (auto &c : cases) EXPECT_EQ(t.TrieMatch(U8(c.key), int(c.key.size()), nullptr), c.check) << c.key.size();
  EXPECT_EQ(t.TrieMatch(nullptr, 0, nullptr), QS_BadArgument);
}

// A and EA differ in their first byte and so lie in two blocks. E sorts after A but before EA, the
// start of the second block, so a check that looked only into the block E falls in would miss the
// longer key.
TEST(TrieStore, PrefixCheckSeesLongerKeysInTheNextBlock) {
  TrieFile f;
  ASSERT_EQ(f.Build(Entries({A, EA})), QS_Success);
  ASSERT_EQ(f.Open(), QS_Success);
  EXPECT_EQ(f.Trie().TrieMatch(U8(E), 1, nullptr), QS_LongerKey);
  // EA is no prefix of E and E itself is not stored, so the search has nothing to list even though
  // the check above reports a longer key.
  EXPECT_EQ(Search(f.Trie(), 3, E).st, QS_NotFound);
}

TEST(TrieStore, ExactForwardAndOrderedWalks) {
  TrieFile f;
  std::vector<Bytes> keys = {A, AB, ABC, ABCD, ABD, E, EA};
  ASSERT_EQ(f.Build(Entries(keys)), QS_Success);
  ASSERT_EQ(f.Open(), QS_Success);
  QTrieManager &t = f.Trie();
  // The keys are given in ascending order, so ids 1 to 7 also number the positions that the walks
  // below step through.
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(Search(t, 1, keys[i]).ids, (Ids{{int(keys[i].size()), uint32_t(i + 1)}}));
  EXPECT_EQ(Search(t, 1, "\x04\x06\x08\x0a\x0c").st, QS_NotFound);
  EXPECT_EQ(Search(t, 1, "\x02").st, QS_NotFound);  // before the first block

  Found fw = Search(t, 2, AB);
  EXPECT_EQ(fw.st, QS_Success);
  // Every key that starts with AB, itself included, in key order: AB, ABC, ABCD, ABD. The lengths
  // 2, 3, 4, 3 show that the order is that of the keys and not of their lengths; E no longer
  // shares the prefix and ends the run.
  EXPECT_EQ(fw.ids, (Ids{{2, 2}, {3, 3}, {4, 4}, {3, 5}}));
  EXPECT_EQ(Search(t, 2, "\x0c").st, QS_NotFound);

  // Kind 6 with an empty key answers the first key of the store; with a key it answers that key.
  // Kinds 7 and 8 step to the key after and the key before.
  EXPECT_EQ(Search(t, 6, Bytes()).ids, (Ids{{1, 1}}));
  EXPECT_EQ(Search(t, 6, ABD).ids, (Ids{{3, 5}}));
  EXPECT_EQ(Search(t, 7, ABD).ids, (Ids{{1, 6}}));  // on into the next block
  EXPECT_EQ(Search(t, 8, E).ids, (Ids{{3, 5}}));    // back into the block before
  // A is the first key and EA the last, so a step beyond either end gives QS_NotFound and does not
  // wrap round.
  EXPECT_EQ(Search(t, 8, A).st, QS_NotFound);
  EXPECT_EQ(Search(t, 7, EA).st, QS_NotFound);
  EXPECT_EQ(Search(t, 7, "\x04\x08").st, QS_NotFound);  // not stored
  {
    QRecList list;
    list.Initialize(7, U8(ABD), 3, QKC_TRIE_YMS);
    // Both steps add to the same list: the next key E (length 1, id 6) goes in first, then the
    // previous key ABCD (length 4, id 4).
    ASSERT_EQ(t.NextWord(U8(ABD), 3, &list), QS_Success);
    ASSERT_EQ(t.PrevWord(U8(ABD), 3, &list), QS_Success);
    EXPECT_EQ(ListIds(list), (Ids{{4, 4}, {1, 6}}));  // the list puts longer keys first
  }

  uint8_t buf[64];
  // The length goes in as the capacity of the buffer and comes back as the size of the area, so it
  // has to be set again before each call.
  int len = sizeof buf;
  ASSERT_EQ(t.GetRecData(U8(ABD), 3, buf, &len), QS_Success);
  EXPECT_EQ(Bytes(reinterpret_cast<char *>(buf), size_t(len)), Area(5));
  len = 2;
  EXPECT_EQ(t.GetRecData(U8(ABD), 3, buf, &len), QS_BufferTooSmall);

  // RuiMatch hands over the record area of a match through AddData, so this type needs no more
  // than that one method.
  struct Sink {
    std::vector<Bytes> got;
    QELStatus AddData(uint8_t *area, unsigned short n) {
      got.emplace_back(reinterpret_cast<char *>(area), n);
      return QS_Success;
    }
  } rui;
  EXPECT_EQ(t.RuiMatch(U8(ABC), 3, &rui), QS_Success);
  // Only the area of ABC itself arrives, not those of its prefixes A and AB or of the longer ABCD.
  EXPECT_EQ(rui.got, std::vector<Bytes>{Area(3)});
  // The length argument bounds the key: the first 2 bytes of ABCD are AB, which is stored.
  EXPECT_EQ(t.RuiMatch(U8(ABCD) , 2, &rui), QS_Success);
}

TEST(TrieStore, KeysOfDifferentFirstBytesNeverShareABlock) {
  TrieFile f;
  ASSERT_EQ(f.Build(Entries({A, AB, E, EA, "\x0c"})), QS_Success);
  ASSERT_EQ(f.Open(), QS_Success);
  QTrieManager &t = f.Trie();
  // Three first bytes (4, 10, 12) make three blocks, and the end element is the fourth entry.
  ASSERT_EQ(t.GetElementCount(), 4);
  EXPECT_EQ(t.GetElement(0).m_aStartKey[0], 4);
  EXPECT_EQ(t.GetElement(1).m_aStartKey[0], 10);
  // The start key E has one byte; the rest of the fixed-size field is filled with zeros.
  EXPECT_EQ(t.GetElement(1).m_aStartKey[1], 0);
  EXPECT_EQ(t.GetElement(2).m_aStartKey[0], 12);
  EXPECT_TRUE(t.GetElement(3).IsEof());
  // Offsets count from the start of the body, so the end element points just past the three blocks
  // of 4096 bytes.
  EXPECT_EQ(t.GetElement(3).m_nOffset, 3u * 4096);
  EXPECT_EQ(f.Header().m_nKeyCount, 5u);
  EXPECT_EQ(f.Header().m_nIndexCount, 4);
}

TEST(TrieStore, EmptyBuildHasOneFreshBlock) {
  TrieFile f;
  ASSERT_EQ(f.Build({}), QS_Success);
  std::vector<uint8_t> file = f.FileBytes();
  const uint8_t *block = file.data() + f.Header().m_nBodyStart;
  // The length 9 is given because the literal holds zero bytes. The block starts with the highest
  // cell, 1, and the TAIL size, 1. Cells 0 and 1 take 4 bytes each, so the cells fill 8 bytes and
  // the single TAIL byte is the ninth; the index element below repeats the 8 and the 1.
  EXPECT_EQ(Bytes(reinterpret_cast<const char *>(block), 9), Bytes("\0\1\0\1\0\1\0\0\0", 9));
  ASSERT_EQ(f.Open(), QS_Success);
  EXPECT_EQ(f.Trie().GetElement(0).m_nFirst, 8);
  EXPECT_EQ(f.Trie().GetElement(0).m_nSecond, 1);
  EXPECT_EQ(Search(f.Trie(), 6, Bytes()).st, QS_NotFound);
  EXPECT_EQ(Search(f.Trie(), 3, A).st, QS_NotFound);
}

// Searches have to join two sources here: the table holds A and E, the trie holds AB and EA. The
// forward search on A and the prefix search on EA each take one hit from either source.
TEST(TrieStore, OneByteKeysOfAMainDictionaryLiveInTheOneWordTable) {
  TrieFile f({.type = QDT_Main});
  ASSERT_EQ(f.Build(Entries({A, AB, E, EA})), QS_Success);  // ids 1 2 3 4
  ASSERT_EQ(f.Open(), QS_Success);
  QTrieManager &t = f.Trie();
  EXPECT_EQ(t.CalKeyCount(), 2u);  // only AB and EA are in the trie
  EXPECT_EQ(Search(t, 1, A).ids, (Ids{{1, 1}}));
  EXPECT_EQ(Search(t, 1, E).ids, (Ids{{1, 3}}));
  EXPECT_EQ(Search(t, 2, A).ids, (Ids{{1, 1}, {2, 2}}));
  EXPECT_EQ(Search(t, 3, EA).ids, (Ids{{2, 4}, {1, 3}}));
  // E comes from the table and its extension EA from the trie, so the check must still look into
  // the trie after a table hit.
  EXPECT_EQ(t.TrieMatch(U8(E), 1, nullptr), QS_LongerKey);
  EXPECT_EQ(Search(t, 1, "\x0c").st, QS_NotFound);
  // The table of a finished file is fixed.
  Bytes area = Area(9);
  EXPECT_EQ(t.InsertKey(U8("\x0c"), 1, U8(area), int(area.size())), QS_NotSupported);
  EXPECT_EQ(t.DeleteKey(U8(A), 1), QS_NotSupported);
}

TEST(TrieStore, SpreadKeyFillsBlocksOfItsOwn) {
  TrieFile f;
  // 12 records of about 520 bytes: three chunks of at most 3072 bytes.
  Bytes big = Area(100, 12, 255);
  ASSERT_GT(big.size(), 6000u);
  std::vector<std::pair<Bytes, Bytes>> e = {{A, Area(1)}, {AB, big}, {ABC, Area(2)}, {E, Area(3)}};
  ASSERT_EQ(f.Build(e), QS_Success);
  ASSERT_EQ(f.Open(), QS_Success);
  QTrieManager &t = f.Trie();
  EXPECT_EQ(f.Header().m_nKeyCount, 4u + 2u);  // one more for each extra chunk
  // Splitting adds to the key count but not to the record count: three keys with one record each
  // and AB with twelve.
  EXPECT_EQ(f.Header().m_nRecCount, 3u + 12u);
  EXPECT_EQ(t.GetElementCount(), 5 + 1);  // A | AB | AB | AB ABC | E | end
  // Byte 7 of the start key numbers the blocks that continue a key: the second and third chunks of
  // AB carry 1 and 2.
  EXPECT_EQ(t.GetElement(2).m_aStartKey[7], 1);
  EXPECT_EQ(t.GetElement(3).m_aStartKey[7], 2);

  Found exact = Search(t, 1, AB);
  ASSERT_EQ(exact.st, QS_Success);
  EXPECT_GE(exact.ids.size(), 2u);
  EXPECT_LT(exact.ids.size(), 12u);  // the first chunk only
  // Unlike the exact search, kind 6 collects the records of all chunks, ids 100 to 111 in order.
  Found first = Search(t, 6, AB);
  ASSERT_EQ(first.ids.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(first.ids[i].second, 100 + i);
  // One record of A, the twelve of AB from all its chunks and one of ABC make 14.
  EXPECT_EQ(Search(t, 3, ABC).ids.size(), 14u);
  EXPECT_EQ(Search(t, 1, ABC).ids, (Ids{{3, 2}}));
  EXPECT_EQ(Search(t, 7, A).ids.size(), 12u);
  EXPECT_EQ(Search(t, 8, ABC).ids.size(), 12u);
  // A step from AB must pass over its remaining chunks, which are not keys of their own: next is
  // ABC, previous is A.
  EXPECT_EQ(Search(t, 7, AB).ids, (Ids{{3, 2}}));
  EXPECT_EQ(Search(t, 8, AB).ids, (Ids{{1, 1}}));

  // One record longer than a chunk has no place.
  TrieFile g;
  EXPECT_EQ(g.Build({{AB, Area(1, 1, 1600)}}), QS_BufferTooSmall);
}

TEST(TrieStore, LongKeysSharingSevenBytesFormRuns) {
  TrieFile f({.blockSize = 1024, .slots = 600});
  std::vector<Bytes> keys;
  // Seven shared bytes, then the three digits of i, each plus 20: i = 137 ends in 21, 23, 27. The
  // keys therefore ascend with i, as the builder demands.
  for (int i = 0; i < 400; ++i) keys.push_back(Bytes("\x0d\x0f\x11\x13\x15\x17\x19") + char(20 + i / 100 % 100) + char(20 + i / 10 % 10) + char(20 + i % 10));
  // Its second byte 0x10 is above the 0x0f of the run, so this key sorts last and starts a block
  // outside the run.
  keys.push_back("\x0d\x10");
  // Records big enough that a block takes one key.
  std::vector<std::pair<Bytes, Bytes>> entries;
  for (size_t i = 0; i < keys.size(); ++i) entries.emplace_back(keys[i], Area(uint32_t(i + 1), 1, 280));
  ASSERT_EQ(f.Build(entries), QS_Success);
  ASSERT_EQ(f.Open(), QS_Success);
  QTrieManager &t = f.Trie();
  ASSERT_GT(t.GetElementCount(), 300);  // a block a key or two
  // The start key field has room for seven key bytes and a number. All blocks of the run share
  // those seven bytes, so only byte 7 tells them apart, counting up from 0.
  EXPECT_EQ(t.GetElement(0).m_aStartKey[7], 0);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(t.GetElement(i).m_aStartKey[7], i);
  EXPECT_EQ(t.GetElement(t.GetElementCount() - 2).m_aStartKey[7], 0);  // the short key
  for (size_t i = 0; i < keys.size(); i += 37) {
    EXPECT_EQ(Search(t, 1, keys[i]).ids, (Ids{{int(keys[i].size()), uint32_t(i + 1)}})) << i;
    // The prefix search gives up after 256 blocks, so only keys near the start of the run can be
    // expected from it; the exact search above has to find every sampled key.
    if (i < 250) {
      EXPECT_EQ(Search(t, 3, keys[i] + "\x04").ids, (Ids{{int(keys[i].size()), uint32_t(i + 1)}})) << i;
    }
  }

  // A common-prefix search visits at most 256 blocks and says so in the log, not on stdout.
  static std::vector<std::string> lines;
  // The sink is a lambda without captures and reaches the lines only because they are static;
  // being static they outlive a run of the test, hence the clearing.
  lines.clear();
  ZvLogSetSink([](int, const char *, const char *line) { lines.emplace_back(line); });
  testing::internal::CaptureStdout();
  Found r = Search(t, 3, keys[399]);
  std::string out = testing::internal::GetCapturedStdout();
  // The sink is taken off before the checks, so the later search for keys[10] cannot add to the
  // two lines counted here.
  ZvLogSetSink(nullptr);
  EXPECT_EQ(out, "");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("QTrieManager::TrieMatch(), blkcnt is overflow(1)."), std::string::npos);
  EXPECT_NE(lines[1].find("blkcnt is overflow(2)."), std::string::npos);
  EXPECT_EQ(r.st, QS_NotFound);  // its block lies past the first 256
  EXPECT_EQ(Search(t, 3, keys[10]).ids.size(), 1u);
}

TEST(TrieStore, Utf8KeysEnumerateInByteOrder) {
  TrieFile f({.keyCode = QKC_TRIE_UTF, .type = QDT_RuiMain});
  std::vector<Bytes> words = {"日本", "日本語", "にほん", "にほんご", "abc", "abd", "ab", "Zebra", "~",
                              "é", "ü", "漢字", "かな", "カナ", "ｶﾅ", "𝄞", "中", "中国", "中国語"};
  // The builder refuses keys out of order, and sorting first also makes the ids follow the byte
  // order that the walks are compared with.
  std::sort(words.begin(), words.end(), KeyLess);
  ASSERT_EQ(f.Build(Entries(words)), QS_Success);
  ASSERT_EQ(f.Open(), QS_Success);
  QTrieManager &t = f.Trie();
  std::map<uint32_t, Bytes> idKey;
  for (size_t i = 0; i < words.size(); ++i) idKey[uint32_t(i + 1)] = words[i];
  std::vector<uint32_t> ids;
  ASSERT_EQ(WalkIds(t, idKey, &ids), QS_Success);
  std::vector<uint32_t> want;
  for (size_t i = 0; i < words.size(); ++i) want.push_back(uint32_t(i + 1));
  EXPECT_EQ(ids, want);
  ids.clear();
  // With a start key the walk runs backwards from it, so starting at the last word must give all
  // ids in reverse.
  ASSERT_EQ(WalkIds(t, idKey, &ids, &words.back()), QS_Success);
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  // The stored prefixes are 中, 中国 and 中国語; the two kana at the end of the query match nothing
  // more.
  EXPECT_EQ(Search(t, 3, "中国語です").ids.size(), 3u);
  EXPECT_EQ(Search(t, 2, "にほん").ids.size(), 2u);
  EXPECT_EQ(Search(t, 1, "日本").st, QS_Success);
}

TEST(TrieStore, BuilderRefusesBadInput) {
  Bytes area = Area(1);
  struct Case {
    Bytes key;
    Bytes area;
  } cases[] = {
      {Bytes(), area},                        // empty key
      {Bytes(33, '\x04'), area},              // longer than the key maximum (32)
      {Bytes("\x04\x00", 2), area},           // byte 0
      {Bytes("\x04\x01", 2), area},           // the end label
      {Bytes("\x04\xbf", 2), area},           // no reading code
      {AB, Bytes()},                          // no records
      {AB, Bytes("\x05\x01", 2)},             // a record running past the area
  };
  for (auto &c : cases) {
    TrieFile f;
    // A bad key is moved behind ABC by putting ABCD in place of its first byte: 04 00 becomes 04
    // 06 08 0a 00. The order is then right, and the refusal can come only from the fault being
    // tested. The 33-byte key grows to 36 bytes and stays too long; the empty key is passed as it
    // is.
    EXPECT_EQ(f.Build({{ABC, area}, {c.key.empty() ? c.key : ABCD + c.key.substr(1), c.area}}), QS_BadArgument);
  }
  TrieFile f;
  EXPECT_EQ(f.Build({{AB, area}, {A, area}}), QS_BadArgument);  // out of order
  TrieFile few({.slots = 3});  // two blocks and the end element
  // Three different first bytes need three blocks, and with the end element four slots, one more
  // than there are.
  EXPECT_EQ(few.Build({{A, area}, {E, area}, {"\x0c", area}}), QS_TooManyRecords);
  EXPECT_EQ(f.Build({{AB, area}, {AB, area}}), QS_BadArgument);  // twice
}

TEST(TrieStore, UpdatesOfOneBlock) {
  TrieFile f;
  ASSERT_EQ(f.Build(Entries({A, ABD, E})), QS_Success);  // ids 1 2 3
  ASSERT_EQ(f.Open(), QS_Success);
  QTrieManager &t = f.Trie();

  // Deleting ABC when only ABD is stored: 1, ABD stays.
  EXPECT_EQ(t.DeleteKey(U8(ABC), 3), QS_Failed);
  EXPECT_EQ(Search(t, 1, ABD).ids, (Ids{{3, 2}}));

  Bytes two = Area(10, 2), three = Area(20, 3);
  ASSERT_EQ(t.InsertKey(U8(ABC), 3, U8(two), int(two.size())), QS_Success);
  EXPECT_EQ(f.Header().m_nKeyCount, 4u);
  // Three records from the build and the two new ones. The longer replacement then makes it 3 + 3
  // = 6, and the shorter one brings it back to 5.
  EXPECT_EQ(f.Header().m_nRecCount, 5u);
  // A replacement keeps the key count and replaces the records.
  ASSERT_EQ(t.InsertKey(U8(ABC), 3, U8(three), int(three.size())), QS_Success);
  EXPECT_EQ(f.Header().m_nKeyCount, 4u);
  EXPECT_EQ(f.Header().m_nRecCount, 6u);
  ASSERT_EQ(t.InsertKey(U8(ABC), 3, U8(two), int(two.size())), QS_Success);  // shorter: in place
  EXPECT_EQ(f.Header().m_nRecCount, 5u);
  EXPECT_EQ(Search(t, 1, ABC).ids, (Ids{{3, 10}, {3, 11}}));
  // Prefixes of stored keys and extensions in the TAIL.
  ASSERT_EQ(t.InsertKey(U8(AB), 2, U8(three), int(three.size())), QS_Success);
  ASSERT_EQ(t.InsertKey(U8(ABCD), 4, U8(Area(30)), int(Area(30).size())), QS_Success);
  // One record of A, three of AB, two of ABC and one of ABCD.
  EXPECT_EQ(Search(t, 3, ABCD).ids.size(), 1u + 3u + 2u + 1u);

  // ABCD goes on from ABC, so the deletion may remove only the end of ABC and must leave the path
  // to the longer key.
  ASSERT_EQ(t.DeleteKey(U8(ABC), 3), QS_Success);
  EXPECT_EQ(Search(t, 1, ABC).st, QS_NotFound);
  EXPECT_EQ(Search(t, 1, ABCD).ids, (Ids{{4, 30}}));
  EXPECT_EQ(t.DeleteKey(U8(ABC), 3), QS_Failed);
  // Three built keys plus ABC, AB and ABCD, less the deleted ABC; the failed second deletion does
  // not count again.
  EXPECT_EQ(f.Header().m_nKeyCount, 5u);

  // A key that sorts before the first block has no block.
  EXPECT_EQ(t.InsertKey(U8("\x03"), 1, U8(two), int(two.size())), QS_Failed);

  // The header on file follows.
  f.Close();
  ASSERT_EQ(f.Open(), QS_Success);
  EXPECT_EQ(f.Header().m_nKeyCount, 5u);
  // In the order A, ABD, E, AB, ABCD: seven records. The forward search on A below finds six, all
  // but that of E.
  EXPECT_EQ(f.Header().m_nRecCount, 1u + 1u + 1u + 3u + 1u);
  EXPECT_EQ(Search(f.Trie(), 2, A).ids.size(), 6u);

  // Compaction reclaims the cells and TAIL bytes of deleted keys.
  QTrieManager &u = f.Trie();
  // A copy, since the deletion and the compaction change the element in the index.
  const QDIndexElement before = u.GetElement(0);
  ASSERT_EQ(u.DeleteKey(U8(AB), 2), QS_Success);
  ASSERT_EQ(u.CompactionBlk(0), QS_Success);
  // The sum of cell bytes and TAIL bytes is the space used in the block.
  EXPECT_LT(u.GetElement(0).m_nFirst + u.GetElement(0).m_nSecond, before.m_nFirst + before.m_nSecond);
  EXPECT_EQ(Search(u, 2, A).ids.size(), 3u);
}

// Damaged files: the index at open, blocks at the first search.
TEST(TrieStore, DamagedFilesGiveAStatus) {
  TrieFile f;
  std::vector<Bytes> keys = {A, AB, ABC, ABCD, ABD, E, EA};
  ASSERT_EQ(f.Build(Entries(keys)), QS_Success);
  const std::vector<uint8_t> good = f.FileBytes();
  const uint32_t index = f.Header().m_nIndexStart, body = f.Header().m_nBodyStart;
  // Finds the first leaf cell of the first block: a cell has 4 bytes, and a negative number in its
  // first half marks a leaf that points into the TAIL. The search starts at cell 2, past the root.
  auto leafOf = [&](const std::vector<uint8_t> &file) {
    for (uint32_t c = 2; c < 200; ++c)
      if (int16_t(Get16(file.data() + body + 4 * c)) < 0) return body + 4 * c;
    return 0u;
  };
  // The member opens parts two groups: damage to the index must already fail at Open, while damage
  // inside a block passes Open and shows only when a search reads the block. In the index,
  // elements of 20 bytes follow a 16-byte head, with the start key at 0, the block offset at 8 and
  // the counters from 12.
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
    bool opens;
  } cases[] = {
      {"elements in use above the slots", [&](auto &b) { Set16(b.data() + index + 4, 6000); }, false},
      {"element size", [&](auto &b) { Set16(b.data() + index + 2, 21); }, false},
      {"block outside the body", [&](auto &b) { Set32(b.data() + index + 16 + 8, 0x10000000); }, false},
      {"no end element", [&](auto &b) { b[index + 16 + 2 * 20] = 0; }, false},
      {"block counters above the block size", [&](auto &b) { Set16(b.data() + index + 16 + 12, 5000); }, false},
      {"start keys out of order", [&](auto &b) { b[index + 16] = 0x50; }, false},
      {"highest cell beyond the cells", [&](auto &b) { Set16(b.data() + body, 0x7000); }, true},
      {"TAIL size beyond the TAIL", [&](auto &b) { Set16(b.data() + body + 2, 0x7000); }, true},
      {"root with a parent", [&](auto &b) { Set16(b.data() + body + 6, 1); }, true},
      {"leaf beyond the TAIL", [&](auto &b) { Set16(b.data() + leafOf(b), 0x8001); }, true},
      {"TAIL entry without its end", [&](auto &b) {
         // Fills the whole TAIL, which starts after the highest cell, with a plain key byte, so
         // that no entry finds its end.
         std::memset(b.data() + body + 4 * (Get16(b.data() + body) + 1), 0x05, Get16(b.data() + body + 2));
       }, true},
  };
  for (auto &c : cases) {
    // Each case starts from the good bytes, so damage does not add up.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    WriteAll(f.Path(), bad);
    QELStatus st = f.Open();
    if (!c.opens) {
      EXPECT_NE(st, QS_Success) << c.what;
      continue;
    }
    ASSERT_EQ(st, QS_Success) << c.what;
    QTrieManager &t = f.Trie();
    // Not every search touches the damaged place, so it is enough that one of them, over all keys
    // and kinds, reports it.
    bool damaged = false;
    for (auto &k : keys) {
      for (int kind : {1, 2, 3, 6, 7, 8}) damaged |= Search(t, kind, k).st == QS_BadDictionary;
      damaged |= t.TrieMatch(U8(k), int(k.size()), nullptr) == QS_BadDictionary;
    }
    EXPECT_TRUE(damaged) << c.what;
    Bytes area = Area(50);
    QELStatus ins = t.InsertKey(U8(ABC + "\x0c"), 4, U8(area), int(area.size()));
    // The insertion may or may not meet the damage on its way, so both answers are accepted, but
    // no other status.
    EXPECT_TRUE(ins == QS_BadDictionary || ins == QS_Success) << c.what << " " << ins;
  }
}

}  // namespace
