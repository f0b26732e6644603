// User field dictionary: learning, the full block, the queue, and the user field file
// written, reopened and saved safely.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bunya_fixture.h"
#include "qelfault.h"

namespace t_convert_bunya_user_test {

using namespace bunyatest;

// A 256-byte header, an index of 256 entries at 15 bytes each, then 256 blocks of 1024 bytes. The
// size does not depend on how many records are stored.
constexpr size_t kUserFileSize = 256 + 3840 + 256 * 1024;

TEST(BunyaUser, CreatedEmptyWithOneBlockPerRange) {
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  EXPECT_EQ(dic.GetType(), QBNY_USER);
  EXPECT_EQ(dic.GetRecordCount(), 0u);
  ASSERT_EQ(dic.GetEntryCount(), 256);
  for (uint16_t i = 0; i < 256; ++i) {
    // Entry i covers the keys from i * 0x10000 up to the next entry and owns block i, so the block
    // of a word follows from its key alone.
    EXPECT_EQ(dic.GetEntry(i)->first, i * 0x10000u);
    EXPECT_EQ(dic.GetEntry(i)->block, i);
    EXPECT_EQ(dic.GetEntry(i)->used, 0u);
  }
  char name[49] = {};
  EXPECT_EQ(dic.GetProperty(QBNY_PROP_NAME, name, sizeof name), QS_Success);
  EXPECT_STREQ(name, "ZORIVANE BUNYA USER DIC");
  EXPECT_EQ(Search(dic, 0x01000010), std::vector<Field>{});
}

// Records are found oldest first; learning a field again moves it last and keeps the larger
// score and weight of the two.
TEST(BunyaUser, LearningAgainKeepsTheLargerScoreAndWeight) {
  const struct {
    // Score and weight are compared separately: 2/5 followed by 4/1 keeps 4/5, which neither
    // record had by itself.
    Field first, again, kept;
  } cases[] = {
      {{9, 2, 5}, {9, 4, 1}, {9, 4, 5}},
      {{9, 6, 1}, {9, 0, 3}, {9, 6, 3}},
      {{9, 0, 0}, {9, 0, 0}, {9, 0, 0}},
      {{9, 7, 7}, {9, 1, 1}, {9, 7, 7}},
  };
  for (const auto &c : cases) {
    QBnyDic dic;
    ASSERT_EQ(dic.CreateUserDic(), QS_Success);
    const uint32_t w = 0x01020340;
    ASSERT_EQ(dic.AddData(w, c.first.code, c.first.score, c.first.weight), QS_Success);
    // Another field learned in between, to show that the relearned one moves behind it.
    ASSERT_EQ(dic.AddData(w, 20, 1, 1), QS_Success);
    ASSERT_EQ(dic.AddData(w, c.again.code, c.again.score, c.again.weight), QS_Success);
    EXPECT_EQ(Search(dic, w), (std::vector<Field>{{20, 1, 1}, c.kept}));
    EXPECT_EQ(dic.GetRecordCount(), 2u);
    // Two records of 8 bytes, in the block for keys from 0x020000. Learning field 9 again took no
    // extra room.
    EXPECT_EQ(dic.GetEntry(2)->used, 16u);
  }
}

TEST(BunyaUser, FullBlockDropsItsOldestRecord) {
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  // 128 records fill the block of ids 0x050000-0x05FFFF.
  for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(dic.AddData(0x01050000 + 16 * i, 3, 1, 1), QS_Success);
  // 128 records of 8 bytes fill the 1024 bytes exactly.
  EXPECT_EQ(dic.GetEntry(5)->used, 1024u);
  // Record 129 of this block: the first one learned makes room, so the used size and the record
  // count stay as they are.
  ASSERT_EQ(dic.AddData(0x0105FFF0, 4, 2, 2), QS_Success);
  EXPECT_EQ(dic.GetEntry(5)->used, 1024u);
  EXPECT_EQ(dic.GetRecordCount(), 128u);
  EXPECT_EQ(Search(dic, 0x01050000), std::vector<Field>{}) << "the oldest went";
  EXPECT_EQ(Search(dic, 0x01050010), (std::vector<Field>{{3, 1, 1}}));
  EXPECT_EQ(Search(dic, 0x0105FFF0), (std::vector<Field>{{4, 2, 2}}));
  // Learning a stored field again in a full block drops nothing else.
  ASSERT_EQ(dic.AddData(0x01050010, 3, 5, 0), QS_Success);
  // 0x01050010 was the oldest record left. Its old copy is taken out before the new one goes in,
  // so the next oldest is not pushed out.
  EXPECT_EQ(Search(dic, 0x01050020), (std::vector<Field>{{3, 1, 1}}));
  EXPECT_EQ(Search(dic, 0x01050010), (std::vector<Field>{{3, 5, 1}}));
  EXPECT_EQ(dic.GetRecordCount(), 128u);
  EXPECT_EQ(Search(dic, 0x01060000), std::vector<Field>{}) << "other blocks are untouched";
}

TEST(BunyaUser, KeysOfEveryDictionaryNumber) {
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  const struct {
    uint32_t id;
    int add;
    // -1 marks an id that is refused, for which there is nothing to look up.
    int entry;  // index entry that holds it
  } cases[] = {
      {0x01123456, QS_Success, 0x12},     {0x0812345F, QS_Success, 0x12},  // same key
      {0x02000010, QS_Success, 255},      {0x7F000001, QS_Success, 255},
      {0x00123456, QS_BadArgument, -1},   {0x80000010, QS_BadArgument, -1},
      {0, QS_BadArgument, -1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(dic.AddData(c.id, 1, 1, 1), c.add) << std::hex << c.id;
    if (c.entry >= 0) {
      EXPECT_EQ(Search(dic, c.id), (std::vector<Field>{{1, 1, 1}})) << std::hex << c.id;
    }
  }
  // The first two ids differ only in the dictionary number and the lowest four bits, which are not
  // part of the key. They share one 8-byte record.
  EXPECT_EQ(dic.GetEntry(0x12)->used, 8u);
  // Ids used whole are kept in the last block, one record for each of the two.
  EXPECT_EQ(dic.GetEntry(255)->used, 16u);
  EXPECT_EQ(Search(dic, 0x02000011), std::vector<Field>{}) << "other ids are used whole";
}

TEST(BunyaUser, QueuedRecordsAreAddedBeforeSearchesAndSaves) {
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  // Ids go up in steps of 16, since the lowest four bits would not make a new key here.
  for (uint32_t i = 0; i < QBNY_QUEUE; ++i) ASSERT_EQ(dic.PutQueue(0x01000010 + 16 * i, 7, 0, 2), QS_Success);
  EXPECT_EQ(dic.PutQueue(0x01FFFFF0, 7, 0, 2), QS_Failed) << "full";
  EXPECT_EQ(dic.QueueCount(), QBNY_QUEUE);
  // Queued records are not counted until they are added.
  EXPECT_EQ(dic.GetRecordCount(), 0u);
  // A search adds the whole queue first, not just the records of the word looked for.
  EXPECT_EQ(Search(dic, 0x01000010), (std::vector<Field>{{7, 0, 2}}));
  EXPECT_EQ(dic.QueueCount(), 0);
  // All of these ids belong to the first block, so QBNY_QUEUE must not exceed its 128 records or
  // the oldest would be dropped here.
  EXPECT_EQ(dic.GetRecordCount(), QBNY_QUEUE);
  // The record refused by the full queue was not kept anywhere.
  EXPECT_EQ(Search(dic, 0x01FFFFF0), std::vector<Field>{});

  ASSERT_EQ(dic.PutQueue(0x01000800, 7, 1, 1), QS_Success);
  ASSERT_EQ(dic.PutQueue(0, 7, 1, 1), QS_Success);  // refused when it is added
  // The bad id sets the result, but the good record queued before it is still added, as the next
  // search shows.
  EXPECT_EQ(dic.GetQueue(), QS_BadArgument);
  EXPECT_EQ(Search(dic, 0x01000800).size(), 1u);
  ASSERT_EQ(dic.PutQueue(0x01000900, 7, 1, 1), QS_Success);
  EXPECT_EQ(dic.ClearQueue(), QS_Success);
  EXPECT_EQ(Search(dic, 0x01000900), std::vector<Field>{});
}

TEST(BunyaUserFile, WrittenAndReopened) {
  TempDir dir;
  const std::string path = dir.File("bunya");
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  ASSERT_EQ(dic.AddData(0x01000120, 5, 0, 3), QS_Success);
  ASSERT_EQ(dic.AddData(0x01000120, 6, 1, 4), QS_Success);
  // This id shares its key with 0x01FF0010, by which it is found after reopening.
  ASSERT_EQ(dic.AddData(0x03FF0010, 6, 2, 2), QS_Success);
  ASSERT_EQ(dic.AddData(0x02000777, 8, 0, 1), QS_Success);
  // Left in the queue on purpose: saving has to add it first.
  ASSERT_EQ(dic.PutQueue(0x01000230, 9, 0, 7), QS_Success);
  ASSERT_EQ(dic.WriteFile(path.c_str()), QS_Success);
  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), kUserFileSize);
  // The string ends at the first zero byte, so only the signature at the start of the header is
  // compared.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(file.data())), "$OXTA_BNY_UDIC$");
  EXPECT_EQ(Get16(file, 136), 256u);
  EXPECT_EQ(Get16(file, 152), 1024u);
  // Size of all blocks together, full or not: 256 blocks of the 1024 bytes checked above.
  EXPECT_EQ(Get32(file, 148), 256u * 1024u);
  EXPECT_EQ(Get32(file, 156), 5u) << "the queued record is saved";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the permission bits are compared: the owner may read and write, and no one else has
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  QBnyDic back;
  ASSERT_EQ(back.OpenFile(path.c_str()), QS_Success);
  EXPECT_EQ(back.GetType(), QBNY_USER);
  EXPECT_EQ(back.GetRecordCount(), 5u);
  // Found although the lowest bits differ from the stored 0x01000120, and with the two fields
  // still in the order learned.
  EXPECT_EQ(Search(back, 0x01000125), (std::vector<Field>{{5, 0, 3}, {6, 1, 4}}));
  EXPECT_EQ(Search(back, 0x01FF0010), (std::vector<Field>{{6, 2, 2}}));
  EXPECT_EQ(Search(back, 0x02000777), (std::vector<Field>{{8, 0, 1}}));
  EXPECT_EQ(Search(back, 0x01000230), (std::vector<Field>{{9, 0, 7}}));
  // The reopened dictionary learns on and saves the same layout.
  ASSERT_EQ(back.PutQueue(0x01000240, 9, 0, 1), QS_Success) << "an opened user dictionary has its queue";
  ASSERT_EQ(back.AddData(0x01000120, 5, 4, 0), QS_Success);
  ASSERT_EQ(back.WriteFile(path.c_str()), QS_Success);
  QBnyDic third;
  ASSERT_EQ(third.OpenFile(path.c_str()), QS_Success);
  // Field 5 was learned again, so it moves behind field 6 and keeps the larger of each value:
  // score 4 from now, weight 3 from before.
  EXPECT_EQ(Search(third, 0x01000120), (std::vector<Field>{{6, 1, 4}, {5, 4, 3}}));
  EXPECT_EQ(Search(third, 0x01000240), (std::vector<Field>{{9, 0, 1}}));
  // The five from the file and the queued one; relearning field 5 added none.
  EXPECT_EQ(third.GetRecordCount(), 6u);
  // Saving over the existing file leaves no second file behind.
  EXPECT_EQ(dir.Count(), 1u);
}

TEST(BunyaUserFile, WriteArgumentsAndFolders) {
  TempDir dir;
  QBnyDic dic;
  EXPECT_EQ(dic.WriteFile(dir.File("x").c_str()), QS_Failed) << "nothing loaded";
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  EXPECT_EQ(dic.WriteFile(nullptr), QS_BadArgument);
  EXPECT_EQ(dic.WriteFile(""), QS_BadArgument);
  EXPECT_EQ(dic.WriteFile(dir.File("no/such/folder/bunya").c_str()), QS_CannotOpen);
  // None of the refused saves has left a file in the folder.
  EXPECT_EQ(dir.Count(), 0u);
}

// A save that fails at any write, sync or close leaves the old file whole, removes its
// temporary file and keeps the dictionary in memory, so that a later save succeeds.
TEST(BunyaUserFile, FailedSaveLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("bunya");
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  ASSERT_EQ(dic.AddData(0x01000120, 5, 0, 3), QS_Success);
  ASSERT_EQ(dic.WriteFile(path.c_str()), QS_Success);
  const Bytes before = ReadBytes(path);

  // The dictionary now differs from the saved file, so a save that got through would show in the
  // comparison with before.
  ASSERT_EQ(dic.AddData(0x01000130, 6, 1, 1), QS_Success);
  uint32_t writes, syncs;
  {
    // A good save to another name counts the writes and syncs, so that the loops below can fail
    // each of them in turn.
    QFaultScope scope;
    const std::string probe = dir.File("probe");
    ASSERT_EQ(dic.WriteFile(probe.c_str()), QS_Success);
    writes = QFaultCalls(QFaultWrite);
    syncs = QFaultCalls(QFaultSync);
    // The folder must hold the user file alone again, since its files are counted after each
    // fault.
    std::remove(probe.c_str());
  }
  // Keeps the loops below from passing with little or nothing to fail.
  ASSERT_GE(writes, 3u);
  ASSERT_GE(syncs, 1u);
  struct Fault {
    QFaultOp op;
    uint32_t k, flags;
  };
  std::vector<Fault> faults;
  // Calls are numbered from 1. Each write is tried with both kinds of fault, QFaultOnce and
  // QFaultTorn.
  for (uint32_t k = 1; k <= writes; ++k) {
    faults.push_back({QFaultWrite, k, QFaultOnce});
    faults.push_back({QFaultWrite, k, QFaultTorn});
  }
  for (uint32_t k = 1; k <= syncs; ++k) faults.push_back({QFaultSync, k, QFaultOnce});
  faults.push_back({QFaultClose, 1, QFaultOnce});
  for (const Fault &f : faults) {
    // A scope for each fault, so that one does not carry over into the next save.
    QFaultScope scope;
    QFaultArm(f.op, f.k, f.flags);
    EXPECT_NE(dic.WriteFile(path.c_str()), QS_Success) << f.op << " at " << f.k;
    EXPECT_EQ(ReadBytes(path), before) << f.op << " at " << f.k;
    // One file means that the temporary file was removed.
    EXPECT_EQ(dir.Count(), 1u) << f.op << " at " << f.k;
  }
  ASSERT_EQ(dic.WriteFile(path.c_str()), QS_Success);
  QBnyDic back;
  ASSERT_EQ(back.OpenFile(path.c_str()), QS_Success);
  // The record learned before all the failures was still in memory and reaches the file now.
  EXPECT_EQ(Search(back, 0x01000130), (std::vector<Field>{{6, 1, 1}}));
}

// Reading a missing or damaged user field file leaves the dictionary as it was, so that
// learning goes on and the next save still works.
TEST(BunyaUserFile, UnreadableFileKeepsTheDictionary) {
  TempDir dir;
  const std::string path = dir.File("bunya");
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  ASSERT_EQ(dic.AddData(0x01000120, 5, 0, 3), QS_Success);
  ASSERT_EQ(dic.WriteFile(path.c_str()), QS_Success);
  Bytes bad = ReadBytes(path);
  // Records take 8 bytes, so 12 would be one and a half. The index starts right after the 256-byte
  // header.
  Put16(bad, 256 + 6, 12);  // used bytes of the first block: not whole records
  const std::string damaged = dir.File("damaged");
  WriteBytes(damaged, bad);

  QBnyDic fresh;
  ASSERT_EQ(fresh.CreateUserDic(), QS_Success);
  // Held in memory only, so it would be lost if a failed open cleared the dictionary first.
  ASSERT_EQ(fresh.AddData(0x01000500, 2, 1, 1), QS_Success);
  EXPECT_EQ(fresh.OpenFile(dir.File("missing").c_str()), QS_CannotOpen);
  EXPECT_EQ(fresh.OpenFile(damaged.c_str()), QS_BadDictionary);
  EXPECT_EQ(fresh.GetType(), QBNY_USER);
  EXPECT_EQ(Search(fresh, 0x01000500), (std::vector<Field>{{2, 1, 1}}));
  ASSERT_EQ(fresh.AddData(0x01000510, 2, 1, 1), QS_Success);
  ASSERT_EQ(fresh.WriteFile(path.c_str()), QS_Success);
  ASSERT_EQ(dic.OpenFile(path.c_str()), QS_Success);
  // Opening replaces what dic held: the two records of fresh are there, and its own 0x01000120 is
  // not, or there would be three.
  EXPECT_EQ(dic.GetRecordCount(), 2u);
}

}  // namespace
