// Main field dictionary: building, reopening and searching, block spills, keys, properties,
// damaged files and the shipped source.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bunya_fixture.h"
#include "qelfault.h"

namespace t_convert_bunya_dic_test {

using namespace bunyatest;

time_t Nov14() { return 1700000000; }  // 2023-11-14 22:13:20 UTC
// Returns -1, the value time() gives when it fails, so that the date code meets a clock that
// cannot be read.
time_t NoClock() { return static_cast<time_t>(-1); }

// Pins the time source and the time zone while it lives, so that a date stored by a dictionary is
// the same on each machine. Both are process-wide, and the destructor sets the source to null, not
// to an earlier one, so an inner scope would also end the outer scope's clock.
class ClockScope {
 public:
  explicit ClockScope(QTimeSource source) {
    const char *tz = getenv("TZ");
    // Copied into a string at once, because the setenv below may invalidate the pointer that
    // getenv returned.
    if (tz) oldTz_ = tz, hadTz_ = true;
    setenv("TZ", "UTC", 1);
    // Makes the C library read the new TZ; without it, local time could still be worked out in the
    // old zone.
    tzset();
    QResetZeroTime();
    QSetTimeSource(source);
  }
  ~ClockScope() {
    QSetTimeSource(nullptr);
    // An unset TZ and an empty one mean different things to the C library, so a zone that was
    // unset is removed again and not restored as "".
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    QResetZeroTime();
  }

 private:
  std::string oldTz_;
  bool hadTz_ = false;
};

// Reads a text property of up to 49 bytes. The buffer is larger and zeroed, so the text is
// terminated even if all 49 bytes are filled. A failed read is reported by EXPECT, and the caller
// still goes on with whatever the buffer holds.
std::string Text(QBnyDic &dic, uint16_t id) {
  char buf[64] = {};
  EXPECT_EQ(dic.GetProperty(id, buf, 49), QS_Success);
  return buf;
}

// Follows one dictionary from build to lookup. With 8 bytes a record, a block of 4,096 holds 512,
// so 1,399 records need three blocks.
TEST(BunyaMain, CreatedFilledClosedReopenedAndSearched) {
  TempDir dir;
  const std::string path = dir.File("bunya.dic");
  const std::vector<Rec> recs = ManyWords(700);  // 1,399 records: three blocks
  {
    // The fixed clock covers only the build. The date read further down, after the scope has
    // ended, must therefore come from the file.
    ClockScope clock(Nov14);
    BuildMain(path, recs);
  }
  const Bytes file = ReadBytes(path);
  // The header takes 256 bytes and the index 3,840, which puts the data at 4,096; three whole
  // blocks follow, although the last is only partly filled, for 16,384 bytes in all.
  EXPECT_EQ(file.size(), 4096u + 3 * 4096u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.Count(), 1u) << "no temporary file is left";
  // Header fields written as 8 and the fixed layout.
  EXPECT_EQ(Get32(file, 128), 256u);
  // Room for 480 index entries of 8 bytes, reserved in full although just three are in use.
  EXPECT_EQ(Get32(file, 132), 3840u);
  EXPECT_EQ(Get16(file, 136), 3u);
  EXPECT_EQ(Get16(file, 138), 8u);
  EXPECT_EQ(Get32(file, 144), 4096u);
  EXPECT_EQ(Get32(file, 148), 3u * 4096u);
  EXPECT_EQ(Get16(file, 152), 4096u);
  EXPECT_EQ(Get16(file, 154), 8u);
  EXPECT_EQ(Get32(file, 156), recs.size());

  QBnyDic dic;
  ASSERT_EQ(dic.OpenFile(path.c_str()), QS_Success);
  EXPECT_EQ(dic.GetType(), QBNY_MAIN);
  EXPECT_EQ(Text(dic, QBNY_PROP_NAME), "ZORIVANE BUNYA MAIN DIC");
  EXPECT_EQ(Text(dic, QBNY_PROP_VERSION), "14.0.0");
  EXPECT_EQ(Text(dic, QBNY_PROP_DATE), "20231114");
  EXPECT_FALSE(Text(dic, QBNY_PROP_COPYRIGHT).empty());
  uint32_t records = 0;
  uint16_t blocks = 0;
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_RECORDS, &records, 4), QS_Success);
  EXPECT_EQ(records, recs.size());
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_BLOCKS, &blocks, 2), QS_Success);
  EXPECT_EQ(blocks, 3u);

  // Every word finds its fields in the order they were added.
  std::vector<Field> want;
  // Gathers the expected fields until the id changes, then compares the whole list. This relies on
  // the records of one word standing next to each other in recs.
  for (size_t i = 0; i < recs.size(); ++i) {
    want.push_back({recs[i].code, recs[i].score, recs[i].weight});
    if (i + 1 == recs.size() || recs[i + 1].id != recs[i].id) {
      ASSERT_EQ(Search(dic, recs[i].id), want) << std::hex << recs[i].id;
      want.clear();
    }
  }
  QBnyTbl t;
  // The words run from number 0 to 699, so number 700 is the first key past the end. The table
  // must come back with a count of 0, not with fields left from before.
  EXPECT_EQ(dic.SearchData(0x01000008u + 16u * 700, &t), QS_NoData);
  EXPECT_EQ(t.count, 0);
}

// Lookups compare the key without its low four bits: 0x01000120, 0x01000125 and 0x0100012F are one
// word, while 0x01000131 belongs to the next. Of the top bytes tried, 01, 03, 04 and 08 reach the
// same entry, whereas 00, 02 and 81 find nothing.
TEST(BunyaMain, WordKeyIgnoresLowNibbleAndSharedDictionaryNumbers) {
  TempDir dir;
  const std::string path = dir.File("b.dic");
  BuildMain(path, {{0x01000120, 7, 3, 2}, {0x01000130, 8, 1, 1}});
  QBnyDic dic;
  ASSERT_EQ(dic.OpenFile(path.c_str()), QS_Success);
  const struct {
    uint32_t id;
    std::vector<Field> want;
  } cases[] = {
      {0x01000120, {{7, 3, 2}}}, {0x01000125, {{7, 3, 2}}}, {0x0100012F, {{7, 3, 2}}},
      {0x03000120, {{7, 3, 2}}}, {0x04000121, {{7, 3, 2}}}, {0x08000120, {{7, 3, 2}}},
      {0x01000131, {{8, 1, 1}}}, {0x01000110, {}},          {0x02000120, {}},
      {0x00000120, {}},          {0x81000120, {}},
  };
  for (const auto &c : cases) EXPECT_EQ(Search(dic, c.id), c.want) << std::hex << c.id;
}

// For an id with top byte 03 a miss is still a success and yields the single field 1168 with score
// and weight 1. The same key under top byte 01 answers QS_NoData, so the default depends on the
// dictionary number and not on the key.
TEST(BunyaMain, ExpertWordWithoutEntriesReportsTheDefaultField) {
  TempDir dir;
  const std::string path = dir.File("b.dic");
  BuildMain(path, {{0x03000200, 9, 4, 4}});
  QBnyDic dic;
  ASSERT_EQ(dic.OpenFile(path.c_str()), QS_Success);
  QBnyTbl t;
  EXPECT_EQ(dic.SearchData(0x03000990, &t), QS_Success);
  EXPECT_EQ(Fields(t), (std::vector<Field>{{1168, 1, 1}}));
  EXPECT_EQ(dic.SearchData(0x01000990, &t), QS_NoData);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(Search(dic, 0x03000205), (std::vector<Field>{{9, 4, 4}})) << "entries win over the default";
}

// A full block hands the new word's trailing records (up to 3) to the next block, so that a
// word's fields stay in one block.
TEST(BunyaMain, FullBlockMovesTheNewWordsRecordsOn) {
  // In each row distinct + wOld is 512, so the first block is exactly full when W's next record
  // arrives. Row three: 510 words keep 510 * 8 = 4,080 bytes, and W's two old records join its two
  // new ones in the next block, 4 * 8 = 32 bytes.
  const struct {
    int distinct;  // single-field words before the word W
    int wOld;      // W's records that fill the block
    int wNew;      // W's records added after the block is full
    uint16_t keptUsed, nextUsed;
  } cases[] = {
      {512, 0, 1, 4096, 8},       // the block ends with another word
      {511, 1, 1, 4088, 16},
      {510, 2, 2, 4080, 32},
      {509, 3, 1, 4072, 32},
  };
  for (const auto &c : cases) {
    TempDir dir;
    const std::string path = dir.File("b.dic");
    std::vector<Rec> recs;
    // Steps of 16 give each word a key of its own. The highest id, 0x01001FF0, stays below W, as
    // records must be added in ascending key order.
    for (int i = 0; i < c.distinct; ++i) recs.push_back({0x01000000u + 16u * static_cast<uint32_t>(i), 1, 1, 1});
    const uint32_t w = 0x01100000;
    std::vector<Field> want;
    for (int i = 0; i < c.wOld + c.wNew; ++i) {
      // Code and weight both change with i, so a move that swapped or lost a record would show in
      // the comparison.
      recs.push_back({w, static_cast<uint16_t>(50 + i), 2, static_cast<uint16_t>(i)});
      want.push_back({static_cast<uint16_t>(50 + i), 2, static_cast<uint16_t>(i)});
    }
    BuildMain(path, recs);
    QBnyDic dic;
    ASSERT_EQ(dic.OpenFile(path.c_str()), QS_Success);
    ASSERT_EQ(dic.GetEntryCount(), 2);
    EXPECT_EQ(dic.GetEntry(0)->used, c.keptUsed) << c.distinct;
    // The index stores the key without the dictionary number: 0x01100000 becomes 0x100000. It has
    // to be W's key, since a lookup picks the block by it.
    EXPECT_EQ(dic.GetEntry(1)->first, 0x100000u) << c.distinct;
    EXPECT_EQ(dic.GetEntry(1)->block, 1u);
    EXPECT_EQ(dic.GetEntry(1)->used, c.nextUsed) << c.distinct;
    EXPECT_EQ(Search(dic, w), want) << c.distinct;
    // The last word in front of W must still be found in the first block after the block was
    // shortened.
    EXPECT_EQ(Search(dic, 0x01000000u + 16u * static_cast<uint32_t>(c.distinct - 1)), (std::vector<Field>{{1, 1, 1}}));
  }
}

// Lookups are allowed between AddData calls, when some blocks are already in the file and the
// newest is still being filled.
TEST(BunyaMain, SearchWhileBuildingReadsWrittenBlocksBack) {
  TempDir dir;
  const std::string path = dir.File("b.dic");
  const std::vector<Rec> recs = ManyWords(800);
  QBnyDic dic;
  ASSERT_EQ(dic.CreateFile(path.c_str()), QS_Success);
  for (const Rec &r : recs) ASSERT_EQ(dic.AddData(r.id, r.code, r.score, r.weight), QS_Success);
  ASSERT_GE(dic.GetEntryCount(), 3);
  uint16_t blocks = 0;
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_BLOCKS, &blocks, 2), QS_Success);
  EXPECT_EQ(blocks, dic.GetEntryCount() - 1) << "the current block is not counted yet";
  // The ids jump between blocks and return to word 0 at the end, so a block is needed again after
  // others were looked at. Word 799 has 799 % 3 + 1 = 2 fields.
  for (uint32_t i : {0u, 3u, 300u, 301u, 500u, 799u, 0u})
    EXPECT_EQ(Search(dic, 0x01000000u + 16u * i).size(), i % 3 + 1) << i;
  // A dictionary under construction refuses to open another file, and the refusal does not disturb
  // it: the close below still finishes the build.
  EXPECT_EQ(dic.OpenFile(path.c_str()), QS_AlreadyMounted);
  EXPECT_EQ(dic.CloseFile(), QS_Success);
  EXPECT_EQ(dic.GetType(), QBNY_NONE);
  ASSERT_EQ(dic.OpenFile(path.c_str()), QS_Success);
  EXPECT_EQ(dic.GetRecordCount(), recs.size());
}

// The index has 480 entries and each block takes 512 one-record words, which makes 245,760 records
// the limit here. One more would need entry 481.
TEST(BunyaMain, FullIndexAnswersNoRoom) {
  TempDir dir;
  const std::string path = dir.File("b.dic");
  QBnyDic dic;
  ASSERT_EQ(dic.CreateFile(path.c_str()), QS_Success);
  const uint32_t n = 480 * 512;
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(dic.AddData(0x01000000u + 16u * i, 1, 1, 1), QS_Success) << i;
  EXPECT_EQ(dic.AddData(0x01000000u + 16u * n, 1, 1, 1), QS_NoRoom);
  // The refused record leaves the build usable: it closes normally, and the reopened file holds
  // the n accepted records, the last one included.
  ASSERT_EQ(dic.CloseFile(), QS_Success);
  ASSERT_EQ(dic.OpenFile(path.c_str()), QS_Success);
  EXPECT_EQ(dic.GetEntryCount(), 480);
  EXPECT_EQ(dic.GetRecordCount(), n);
  EXPECT_EQ(Search(dic, 0x01000000u + 16u * (n - 1)), (std::vector<Field>{{1, 1, 1}}));
}

TEST(BunyaMain, ArgumentsAndStates) {
  TempDir dir;
  const std::string path = dir.File("b.dic");
  QBnyDic empty;
  QBnyTbl t;
  EXPECT_EQ(empty.AddData(0x01000010, 1, 1, 1), QS_Failed);
  EXPECT_EQ(empty.SearchData(0x01000010, &t), QS_Failed);
  // The same call with a table gives QS_Failed, so the argument is checked before the state of the
  // dictionary.
  EXPECT_EQ(empty.SearchData(0x01000010, nullptr), QS_BadArgument);
  EXPECT_EQ(empty.SetProperty(QBNY_PROP_NAME, "x", 1), QS_Failed);
  EXPECT_EQ(empty.GetProperty(QBNY_PROP_NAME, &t, 2), QS_Failed);
  EXPECT_EQ(empty.OpenFile(nullptr), QS_BadArgument);
  EXPECT_EQ(empty.OpenFile(""), QS_BadArgument);
  EXPECT_EQ(empty.CreateFile(""), QS_BadArgument);
  EXPECT_EQ(empty.PutQueue(0x01000010, 1, 1, 1), QS_Failed);
  EXPECT_EQ(empty.OpenFile(dir.File("none").c_str()), QS_CannotOpen);
  EXPECT_EQ(empty.CreateFile(dir.File("no/such/folder").c_str()), QS_CannotOpen);

  QBnyDic dic;
  ASSERT_EQ(dic.CreateFile(path.c_str()), QS_Success);
  // The rows run in order on one dictionary and depend on it: 0x010000F0 is refused only because
  // key 0x100 was accepted before. Score and weight go up to 7, and an equal key is not out of
  // order.
  const struct {
    uint32_t id;
    uint16_t score, weight;
    int want;
  } adds[] = {
      {0, 1, 1, QS_BadArgument},          {0x01000100, 8, 1, QS_BadArgument},
      {0x01000100, 1, 8, QS_BadArgument}, {0x00000100, 1, 1, QS_BadArgument},
      {0x02000100, 1, 1, QS_BadArgument},  // user-only id
      {0x81000100, 1, 1, QS_BadArgument}, {0x01000100, 7, 7, QS_Success},
      {0x03000105, 0, 0, QS_Success},      // same key
      {0x010000F0, 1, 1, QS_BadArgument},  // out of order
      {0x01000200, 1, 1, QS_Success},
  };
  for (const auto &a : adds) EXPECT_EQ(dic.AddData(a.id, 1, a.score, a.weight), a.want) << std::hex << a.id;
  EXPECT_EQ(dic.WriteFile(dir.File("u").c_str()), QS_Failed) << "only a user dictionary is written";
  ASSERT_EQ(dic.CloseFile(), QS_Success);
  ASSERT_EQ(dic.OpenFile(path.c_str()), QS_Success);
  // The three accepted rows are 0x01000100, 0x03000105 and 0x01000200; refused records are not
  // counted.
  EXPECT_EQ(dic.GetRecordCount(), 3u);
  EXPECT_EQ(dic.AddData(0x01000300, 1, 1, 1), QS_Failed) << "an opened main dictionary is read-only";
  EXPECT_EQ(dic.PutQueue(0x01000300, 1, 1, 1), QS_Failed);
}

// A text that is too long is stored up to its limit, 48 bytes for the name and 8 for the version,
// and the call still reports QS_BufferTooSmall. That status therefore means shortened, not
// rejected.
TEST(BunyaMain, PropertiesAreCutAndKept) {
  TempDir dir;
  const std::string path = dir.File("b.dic");
  QBnyDic dic;
  ASSERT_EQ(dic.CreateFile(path.c_str()), QS_Success);
  const std::string longName(60, 'n');
  EXPECT_EQ(dic.SetProperty(QBNY_PROP_NAME, longName.c_str(), 60), QS_BufferTooSmall);
  EXPECT_EQ(dic.SetProperty(QBNY_PROP_COPYRIGHT, "(c) us", 6), QS_Success);
  EXPECT_EQ(dic.SetProperty(QBNY_PROP_VERSION, "1.2.3456789", 11), QS_BufferTooSmall);
  // The length argument decides, not the terminator: 8 of the 11 characters are passed, so nothing
  // is cut and the call succeeds.
  EXPECT_EQ(dic.SetProperty(QBNY_PROP_DATE, "20250101xyz", 8), QS_Success);
  EXPECT_EQ(dic.SetProperty(16, "x", 1), QS_BadArgument);
  EXPECT_EQ(dic.SetProperty(QBNY_PROP_NAME, nullptr, 1), QS_BadArgument);
  ASSERT_EQ(dic.AddData(0x01000010, 1, 1, 1), QS_Success);
  ASSERT_EQ(dic.CloseFile(), QS_Success);
  ASSERT_EQ(dic.OpenFile(path.c_str()), QS_Success);

  char buf[64];
  EXPECT_EQ(Text(dic, QBNY_PROP_NAME), std::string(48, 'n'));
  EXPECT_EQ(Text(dic, QBNY_PROP_COPYRIGHT), "(c) us");
  EXPECT_EQ(Text(dic, QBNY_PROP_VERSION), "1.2.3456");
  EXPECT_EQ(Text(dic, QBNY_PROP_DATE), "20250101");
  // Eight characters fill the 8 bytes with no room for a terminator, which is why the text is
  // compared by length.
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_DATE, buf, 8), QS_Success) << "exactly fits";
  EXPECT_EQ(std::string(buf, 8), "20250101");
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_COPYRIGHT, buf, 3), QS_BufferTooSmall);
  EXPECT_EQ(std::string(buf, 3), "(c)");
  EXPECT_EQ(buf[3], 'x') << "nothing beyond size is written";
  uint32_t n32 = 0;
  // The block count can be read as 2 or 4 bytes, while 3 is refused below. The record count takes
  // 4 bytes, and a request for 2 is an error instead of a truncated number.
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_BLOCKS, &n32, 4), QS_Success);
  EXPECT_EQ(n32, 1u);
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_RECORDS2, &n32, 4), QS_Success);
  EXPECT_EQ(n32, 1u);
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_RECORDS, &n32, 2), QS_BadArgument);
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_BLOCKS, &n32, 3), QS_BadArgument);
  EXPECT_EQ(dic.GetProperty(7, buf, 8), QS_BadArgument);
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_NAME, nullptr, 8), QS_BadArgument);
}

// With no usable clock a new dictionary gets the fixed date 20090501, and creating it still
// succeeds.
TEST(BunyaMain, DateFallsBackWithoutAClock) {
  ClockScope clock(NoClock);
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  EXPECT_EQ(Text(dic, QBNY_PROP_DATE), "20090501");
}

// A damaged or foreign file is refused with 202 (27 when the header is cut), and the
// dictionary keeps what it held.
TEST(BunyaMain, DamagedFilesAreRefused) {
  TempDir dir;
  const std::string good = dir.File("good.dic");
  BuildMain(good, ManyWords(700));
  const Bytes base = ReadBytes(good);
  ASSERT_EQ(Get16(base, 136), 3u);
  // Start of the index and of the data. An index entry is 8 bytes: first key at +0, block number
  // at +4, used bytes at +6. So idx + 8 + 4 is the second entry's block number.
  const size_t idx = 256, data = 4096;
  // Each row breaks one rule. An index length of 16 has room for two entries where the header
  // counts three; 4,104 is a multiple of 8 but exceeds the block, while 4,092 fits but is no
  // multiple. Offsets such as 0xFFFFFFF0 would wrap around if the length were added in 32 bits, so
  // they test the range check itself.
  const struct {
    const char *what;
    void (*damage)(Bytes &);
    int want;
  } cases[] = {
      {"magic", [](Bytes &b) { b[5] = 'X'; }, QS_BadDictionary},
      {"magic padding", [](Bytes &b) { b[15] = 'X'; }, QS_BadDictionary},
      {"block size 0", [](Bytes &b) { Put16(b, 152, 0); }, QS_BadDictionary},
      {"block size not records", [](Bytes &b) { Put16(b, 152, 4092); }, QS_BadDictionary},
      {"entries over index length", [](Bytes &b) { Put32(b, 132, 16); }, QS_BadDictionary},
      {"index beyond file", [](Bytes &b) { Put32(b, 128, 0xFFFFFFF0); }, QS_BadDictionary},
      {"data beyond file", [](Bytes &b) { Put32(b, 148, 4 * 4096); }, QS_BadDictionary},
      {"data offset beyond file", [](Bytes &b) { Put32(b, 144, 0xFFFFF000); }, QS_BadDictionary},
      {"block beyond data", [](Bytes &b) { Put16(b, idx + 8 + 4, 3); }, QS_BadDictionary},
      {"block shared", [](Bytes &b) { Put16(b, idx + 8 + 4, 0); }, QS_BadDictionary},
      {"used over block", [](Bytes &b) { Put16(b, idx + 6, 4104); }, QS_BadDictionary},
      {"used not records", [](Bytes &b) { Put16(b, idx + 6, 4092); }, QS_BadDictionary},
      {"index out of order", [](Bytes &b) { Put32(b, idx + 16, 0); }, QS_BadDictionary},
      {"record count", [](Bytes &b) { Put32(b, 156, Get32(b, 156) + 1); }, QS_BadDictionary},
      {"block unsorted", [](Bytes &b) { Put32(b, data + 8, 0xFFFFF0); }, QS_BadDictionary},
      {"header cut", [](Bytes &b) { b.resize(100); }, QS_EndOfFile},
      {"empty file", [](Bytes &b) { b.clear(); }, QS_EndOfFile},
  };
  QBnyDic dic;
  ASSERT_EQ(dic.OpenFile(good.c_str()), QS_Success);
  for (const auto &c : cases) {
    // Starts from the intact bytes each time, so that damage from one row does not carry over to
    // the next.
    Bytes b = base;
    c.damage(b);
    const std::string path = dir.File("bad.dic");
    WriteBytes(path, b);
    EXPECT_EQ(dic.OpenFile(path.c_str()), c.want) << c.what;
    EXPECT_EQ(dic.GetType(), QBNY_MAIN) << c.what;
    // The good dictionary opened before the loop must still answer after each refusal; word 5 has
    // 5 % 3 + 1 = 3 fields.
    EXPECT_EQ(Search(dic, 0x01000000u + 16u * 5).size(), 3u) << c.what;
  }
}

// A build that fails at any write leaves the file at the path as it was.
TEST(BunyaMain, FailedBuildLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("b.dic");
  BuildMain(path, ManyWords(10));
  const Bytes before = ReadBytes(path);
  const std::vector<Rec> recs = ManyWords(800);
  // Stops adding at the first error but closes in either case, and returns the earlier error if
  // there is one. A write can fail while blocks are being added or during the close, and both must
  // reach the caller.
  auto build = [&]() {
    QBnyDic dic;
    int st = dic.CreateFile(path.c_str());
    for (const Rec &r : recs)
      if (st == QS_Success) st = dic.AddData(r.id, r.code, r.score, r.weight);
    const int closed = dic.CloseFile();
    return st != QS_Success ? st : closed;
  };
  uint32_t writes;
  {
    QFaultScope scope;
    ASSERT_EQ(build(), QS_Success);
    // The number of writes in a clean build sets the range of the loop below, so each write gets
    // its turn to fail. It is read before the scope ends.
    writes = QFaultCalls(QFaultWrite);
  }
  const Bytes after = ReadBytes(path);
  // Puts the small old dictionary back, so that each failing build has a file to leave untouched.
  WriteBytes(path, before);
  ASSERT_GE(writes, 6u);
  for (uint32_t k = 1; k <= writes; ++k) {
    for (uint32_t flags : {QFaultOnce, QFaultTorn}) {
      // A new scope for each run, so that call counts and armed faults start afresh and k counts
      // from the first write of this build.
      QFaultScope scope;
      QFaultArm(QFaultWrite, k, flags);
      EXPECT_EQ(build(), QS_WriteError) << k;
      EXPECT_EQ(ReadBytes(path), before) << k;
      // Only the old file may remain in the folder; a leftover temporary file would make the count
      // 2.
      EXPECT_EQ(dir.Count(), 1u) << k;
    }
  }
  // Even when the writes succeed, a failed sync or close must count as a failed build, because the
  // data may not have reached the disk.
  for (QFaultOp op : {QFaultSync, QFaultClose}) {
    QFaultScope scope;
    QFaultArm(op, 1);
    EXPECT_EQ(build(), QS_WriteError) << op;
    EXPECT_EQ(ReadBytes(path), before) << op;
    EXPECT_EQ(dir.Count(), 1u) << op;
  }
  ASSERT_EQ(build(), QS_Success);
  EXPECT_EQ(ReadBytes(path), after);
}

#if defined(ZV_MKBUNYA) && defined(ZV_BUNYA_SOURCE)
// Runs the dictionary builder through the shell. The quotes allow spaces in the paths, and its
// messages are dropped. The result is the raw status from system(), which the callers only compare
// with 0.
int RunTool(const std::string &source, const std::string &output) {
  const std::string cmd = std::string(ZV_MKBUNYA) + " --source '" + source + "' --output '" + output + "' 2>/dev/null";
  return std::system(cmd.c_str());
}

TEST(BunyaMain, ShippedSourceBuildsAndReadsBack) {
  TempDir dir;
  const std::string out = dir.File("bunya.dic");
  ASSERT_EQ(RunTool(ZV_BUNYA_SOURCE, out), 0);
  QBnyDic dic;
  ASSERT_EQ(dic.OpenFile(out.c_str()), QS_Success);
  EXPECT_EQ(Text(dic, QBNY_PROP_DATE), "20250101");
  EXPECT_EQ(Search(dic, 0x011AEDF0), (std::vector<Field>{{1002, 5, 6}}));  // 手術: medicine
  // The comparison includes the order of the fields, so the source's order for a word must survive
  // the build.
  EXPECT_EQ(Search(dic, 0x011F2650), (std::vector<Field>{{1004, 2, 3}, {1003, 1, 2}}));  // 政策
  // Second build: the same bytes.
  const std::string again = dir.File("again.dic");
  ASSERT_EQ(RunTool(ZV_BUNYA_SOURCE, again), 0);
  // Byte equality needs a build without any trace of the current time or the output path.
  EXPECT_EQ(ReadBytes(again), ReadBytes(out));
}

// Each source has one mistake, but only a nonzero status is required, so the test does not tell
// which rule refused it. The last but one shows the limit of four fields for a word.
TEST(BunyaMain, BadSourcesAreRefused) {
  TempDir dir;
  const char *sources[] = {
      "field 1 a\nword 0x01000010 a b c 1 1\n",                // unknown field
      "field 1 a\nword 0x02000010 a b a 1 1\n",                // id of a user dictionary
      "field 1 a\nword 0x01000010 a b a 8 1\n",                // score above 7
      "field 1 a\nfield 1 b\n",                                 // code twice
      "field 1 a\nword 0x01000010 a b a 1 1\nword 0x01000010 x y a 1 1\n",  // id names two words
      "field 1 a\nfield 2 b\nfield 3 c\nfield 4 d\nfield 5 e\n"
      "word 0x01000010 a b 1 1 1\nword 0x01000010 a b 2 1 1\nword 0x01000010 a b 3 1 1\n"
      "word 0x01000010 a b 4 1 1\nword 0x01000010 a b 5 1 1\n",  // five fields
      "frobnicate\n",
  };
  for (const char *s : sources) {
    const std::string src = dir.File("src.txt");
    WriteBytes(src, Bytes(s, s + std::strlen(s)));
    EXPECT_NE(RunTool(src, dir.File("out.dic")), 0) << s;
  }
}
#endif

}  // namespace
