// User field file saved through its learning journal: what a save appends, what an open
// learns again, when the whole file is written, and crashes at every write of a run of saves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bunya_fixture.h"
#include "journal_crash.h"
#include "qelfault.h"

namespace t_convert_bunya_journal_test {

using namespace bunyatest;

constexpr size_t kHead = 28, kRec = 20;

// CRC-32 (IEEE, reflected), bit by bit.
uint32_t Crc32(const uint8_t *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// What a dictionary answers for the words, and how its blocks are filled.
struct Dump {
  uint32_t records = 0;
  std::vector<uint16_t> used;
  std::vector<std::pair<uint32_t, std::vector<Field>>> words;
  bool operator==(const Dump &) const = default;
};

Dump DumpOf(QBnyDic &dic, const std::set<uint32_t> &ids) {
  Dump d;
  d.records = dic.GetRecordCount();
  for (uint16_t i = 0; i < dic.GetEntryCount(); ++i) d.used.push_back(dic.GetEntry(i)->used);
  for (uint32_t id : ids) d.words.emplace_back(id, Search(dic, id));
  return d;
}

// The dictionary a new reader finds at path (an empty one without a file).
Dump Reread(const std::string &path, const std::set<uint32_t> &ids) {
  QBnyDic dic;
  EXPECT_EQ(dic.CreateUserDic(), QS_Success);
  if (fs::exists(path)) {
    EXPECT_EQ(dic.OpenFile(path.c_str()), QS_Success) << "the file always opens";
  }
  return DumpOf(dic, ids);
}

struct Learner {
  std::set<uint32_t> ids;
  void Learn(QBnyDic &dic, uint32_t id, uint16_t code, uint16_t score, uint16_t weight) {
    ids.insert(id);
    ASSERT_EQ(dic.AddData(id, code, score, weight), QS_Success);
  }
};

TEST(BunyaJournal, LearningIsAppendedAndAnOpenLearnsItAgain) {
  TempDir dir;
  const std::string path = dir.File("bunya.dat"), journal = path + ".learning";
  Learner l;
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  l.Learn(dic, 0x01000010, 5, 1, 1);
  ASSERT_EQ(dic.SaveFile(path.c_str(), false), QS_Success);  // no file yet: written whole
  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), 256u + 3840 + 256 * 1024);
  EXPECT_FALSE(fs::exists(journal));

  l.Learn(dic, 0x01020340, 9, 2, 5);
  l.Learn(dic, 0x01000010, 5, 3, 0);  // learned again: moves last, keeps weight 1
  ASSERT_EQ(dic.PutQueue(0x0402A0F0, 7, 0, 4), QS_Success);
  l.ids.insert(0x0402A0F0);
  ASSERT_EQ(dic.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_EQ(ReadBytes(path), file) << "the file is not written";
  const Bytes j = ReadBytes(journal);
  ASSERT_EQ(j.size(), kHead + 3 * kRec);
  EXPECT_EQ(Bytes(j.begin(), j.begin() + 8), (Bytes{'Q', 'E', 'L', 'B', 'N', 'Y', 'J', '2'}));
  // The file it follows, by its contents: length (bit 63 set) and CRC-32.
  EXPECT_EQ(Get32(j, 8), 0x80000000u);
  EXPECT_EQ(Get32(j, 12), file.size());
  EXPECT_EQ(Get32(j, 16), 0u);
  EXPECT_EQ(Get32(j, 20), Crc32(file.data(), file.size()));
  EXPECT_EQ(Get32(j, 24), Crc32(j.data(), 24));
  // Records: magic, sequence (bit 31 on the save's last), key, code, score, weight, CRC.
  const Bytes first(j.begin() + kHead, j.begin() + kHead + kRec);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 16),
            (Bytes{'B', 'N', 'Y', 'R', 0, 0, 0, 1, 0x00, 0x02, 0x03, 0x40, 0x00, 0x09, 2, 5}));
  EXPECT_EQ(Get32(first, 16), Crc32(first.data() + 4, 12));
  EXPECT_EQ(Get32(j, kHead + 2 * kRec + 4), 0x80000003u);
  EXPECT_EQ(Get32(j, kHead + 2 * kRec + 8), 0x0002A0F0u);
  EXPECT_EQ(Get32(j, kHead + kRec + 4), 2u);

  // An open learns the journal again and leaves both files as they are.
  const Dump now = DumpOf(dic, l.ids);
  EXPECT_EQ(now.words[0].second, (std::vector<Field>{{5, 3, 1}}));
  EXPECT_EQ(Reread(path, l.ids), now);
  EXPECT_EQ(ReadBytes(path), file);
  EXPECT_EQ(ReadBytes(journal), j);

  // The next reader goes on through the same journal; nothing new, nothing written.
  QBnyDic next;
  ASSERT_EQ(next.OpenFile(path.c_str()), QS_Success);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_EQ(ReadBytes(journal), j);
  l.Learn(next, 0x01020350, 9, 1, 1);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_EQ(fs::file_size(journal), kHead + 4 * kRec);
  EXPECT_EQ(Get32(ReadBytes(journal), kHead + 3 * kRec + 4), 0x80000004u);
  EXPECT_EQ(ReadBytes(path), file);
  EXPECT_EQ(Reread(path, l.ids), DumpOf(next, l.ids));

  // The journal holds up to its bound; past it the whole file is written and the journal
  // starts anew.
  for (uint32_t i = 0; i < QBNY_JOURNAL_MAX - 5; ++i) l.Learn(next, 0x01100000 + 16 * i, uint16_t(i % 50), 1, 2);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), QS_Success);
  l.Learn(next, 0x01200000, 1, 1, 1);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_EQ(fs::file_size(journal), kHead + QBNY_JOURNAL_MAX * kRec);
  EXPECT_EQ(ReadBytes(path), file);
  EXPECT_EQ(Reread(path, l.ids), DumpOf(next, l.ids));
  l.Learn(next, 0x01200010, 1, 1, 1);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_NE(ReadBytes(path), file);
  l.Learn(next, 0x01200020, 1, 1, 1);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_EQ(fs::file_size(journal), kHead + kRec);
  EXPECT_EQ(Reread(path, l.ids), DumpOf(next, l.ids));

  // Written whole (quit): no journal.
  ASSERT_EQ(next.WriteFile(path.c_str()), QS_Success);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(Reread(path, l.ids), DumpOf(next, l.ids));

  // A file written since by another process (a server quitting as this one took over):
  // the next save writes the whole file, not to a journal that follows the old one.
  QBnyDic quitting;
  ASSERT_EQ(quitting.OpenFile(path.c_str()), QS_Success);
  l.Learn(next, 0x01300000, 3, 1, 1);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), QS_Success);
  ASSERT_EQ(quitting.WriteFile(path.c_str()), QS_Success);
  l.Learn(next, 0x01300010, 3, 1, 1);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(Reread(path, l.ids), DumpOf(next, l.ids));

  // A clear writes the whole (empty) file.
  ASSERT_EQ(next.CreateUserDic(), QS_Success);
  l.Learn(next, 0x01300020, 4, 1, 1);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(Reread(path, l.ids), DumpOf(next, l.ids));
  EXPECT_EQ(Reread(path, l.ids).records, 1u);
}

TEST(BunyaJournal, SaveArguments) {
  TempDir dir;
  QBnyDic dic;
  EXPECT_EQ(dic.SaveFile(dir.File("x").c_str(), false), QS_Failed) << "nothing loaded";
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  EXPECT_EQ(dic.SaveFile(nullptr, false), QS_BadArgument);
  EXPECT_EQ(dic.SaveFile("", false), QS_BadArgument);
  EXPECT_EQ(dic.SaveFile(dir.File("no/such/folder/bunya").c_str(), false), QS_CannotOpen);
}

// A journal cut or damaged after its last whole save, or in front of it: an open learns the
// saves before the damage and nothing after.
// An open learns each whole save again, but for records whose checksum fails (they alone
// are dropped, the journal then kept aside and the file written whole at the next save); a
// save without its whole last record (torn by a crash) counts not at all.
TEST(BunyaJournal, AnOpenDropsOnlyDamagedRecordsAndTornSaves) {
  TempDir dir;
  const std::string path = dir.File("bunya.dat"), journal = path + ".learning";
  Learner l;
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  ASSERT_EQ(dic.WriteFile(path.c_str()), QS_Success);
  l.Learn(dic, 0x01000010, 1, 1, 1);  // save 1: one record
  ASSERT_EQ(dic.SaveFile(path.c_str(), false), QS_Success);
  l.Learn(dic, 0x01000020, 2, 2, 2);  // save 2: two
  l.Learn(dic, 0x01000010, 3, 3, 3);
  ASSERT_EQ(dic.SaveFile(path.c_str(), false), QS_Success);
  const Bytes whole = ReadBytes(journal);
  ASSERT_EQ(whole.size(), kHead + 3 * kRec);
  // The states an open can find, learned apart: records 1 to 3 of the journal each in or out.
  auto state = [&](bool r1, bool r2, bool r3) {
    QBnyDic o;
    EXPECT_EQ(o.CreateUserDic(), QS_Success);
    if (r1) o.AddData(0x01000010, 1, 1, 1);
    if (r2) o.AddData(0x01000020, 2, 2, 2);
    if (r3) o.AddData(0x01000010, 3, 3, 3);
    return DumpOf(o, l.ids);
  };
  const size_t rec2 = kHead + kRec, rec3 = kHead + 2 * kRec, kAll = SIZE_MAX;
  const struct {
    const char *name;
    size_t cut;   // bytes kept (kAll: all)
    size_t flip;  // byte inverted (0: none)
    Dump found;
    bool aside;   // the journal is moved aside as damaged
  } cases[] = {
      {"whole", kAll, 0, state(true, true, true), false},
      {"last record cut short", whole.size() - 1, 0, state(true, false, false), false},
      {"last record missing: its save has no end", rec3, 0, state(true, false, false), false},
      {"second save's first record damaged", kAll, rec2 + 9, state(true, false, true), true},
      {"second save's last record's CRC damaged", kAll, rec3 + 17, state(true, false, false), false},
      {"second save's sequence number wrong", kAll, rec2 + 7, state(true, false, true), true},
      {"first record's magic damaged", kAll, kHead + 1, state(false, true, true), true},
      {"header's CRC damaged", kAll, 25, state(false, false, false), true},
      {"header only", kHead, 0, state(false, false, false), false},
      {"header cut short", 20, 0, state(false, false, false), false},
      {"empty", 0, 0, state(false, false, false), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes j = whole;
    if (c.cut != kAll) j.resize(c.cut);
    if (c.flip) j[c.flip] ^= 0xFF;
    WriteBytes(journal, j);
    EXPECT_EQ(Reread(path, l.ids), c.found);
    std::vector<std::string> copies;
    for (const auto &e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("bunya.dat.learning.damaged-", 0) == 0) copies.push_back(e.path());
    if (c.aside) {
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(ReadBytes(copies[0]), j) << "the copy holds the journal as it was";
      EXPECT_FALSE(fs::exists(journal));
      fs::remove(copies[0]);
    } else {
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(ReadBytes(journal), j) << "an open writes nothing";
    }
  }
  // After a damaged record the next save writes the file whole, with what the open found.
  {
    Bytes j = whole;
    j[rec2 + 9] ^= 0xFF;
    WriteBytes(journal, j);
    QBnyDic reader;
    ASSERT_EQ(reader.OpenFile(path.c_str()), QS_Success);
    reader.AddData(0x01000040, 5, 5, 5);
    ASSERT_EQ(reader.SaveFile(path.c_str(), false), QS_Success);
    EXPECT_FALSE(fs::exists(journal));
    std::set<uint32_t> ids = l.ids;
    ids.insert(0x01000040);
    EXPECT_EQ(Reread(path, ids), DumpOf(reader, ids));
  }
  // A torn save: the next one goes on from the last whole one.
  ASSERT_EQ(dic.WriteFile(path.c_str()), QS_Success);
  l.Learn(dic, 0x01000010, 1, 1, 1);
  ASSERT_EQ(dic.SaveFile(path.c_str(), false), QS_Success);
  l.Learn(dic, 0x01000020, 2, 2, 2);
  l.Learn(dic, 0x01000010, 3, 3, 3);
  ASSERT_EQ(dic.SaveFile(path.c_str(), false), QS_Success);
  Bytes j = ReadBytes(journal);
  ASSERT_EQ(j.size(), whole.size());
  j[rec3 + 17] ^= 0xFF;
  WriteBytes(journal, j);
  QBnyDic reader;
  ASSERT_EQ(reader.OpenFile(path.c_str()), QS_Success);
  reader.AddData(0x01000030, 4, 4, 4);
  ASSERT_EQ(reader.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_EQ(fs::file_size(journal), kHead + 2 * kRec);
  std::set<uint32_t> ids = l.ids;
  ids.insert(0x01000030);
  EXPECT_EQ(Reread(path, ids), DumpOf(reader, ids));
}

// A journal beside a file put in the dictionary's place since (a restored copy) follows
// another file: it is not read, and the next save starts it anew.
TEST(BunyaJournal, AJournalOfAReplacedFileIsNotRead) {
  TempDir dir;
  const std::string path = dir.File("bunya.dat"), journal = path + ".learning";
  Learner l;
  QBnyDic dic, other;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  ASSERT_EQ(other.CreateUserDic(), QS_Success);
  l.Learn(other, 0x01000040, 8, 1, 1);
  ASSERT_EQ(dic.WriteFile(path.c_str()), QS_Success);
  ASSERT_EQ(other.WriteFile(dir.File("copy").c_str()), QS_Success);
  l.Learn(dic, 0x01000010, 1, 1, 1);
  ASSERT_EQ(dic.SaveFile(path.c_str(), false), QS_Success);
  ASSERT_TRUE(fs::exists(journal));
  fs::rename(dir.File("copy"), path);
  EXPECT_EQ(Reread(path, l.ids), DumpOf(other, l.ids));
  QBnyDic back;
  ASSERT_EQ(back.OpenFile(path.c_str()), QS_Success);
  l.Learn(back, 0x01000050, 8, 2, 2);
  ASSERT_EQ(back.SaveFile(path.c_str(), false), QS_Success);
  EXPECT_EQ(fs::file_size(journal), kHead + kRec);
  EXPECT_EQ(Reread(path, l.ids), DumpOf(back, l.ids));
}

// A journal that cannot be read at open (an I/O error) stays for the next reader.
TEST(BunyaJournal, AJournalThatCannotBeReadIsKept) {
  TempDir dir;
  const std::string path = dir.File("bunya.dat");
  Learner l;
  QBnyDic dic;
  ASSERT_EQ(dic.CreateUserDic(), QS_Success);
  ASSERT_EQ(dic.WriteFile(path.c_str()), QS_Success);
  l.Learn(dic, 0x01000010, 1, 1, 1);
  ASSERT_EQ(dic.SaveFile(path.c_str(), false), QS_Success);
  const Bytes journal = ReadBytes(path + ".learning");
  uint32_t reads = 0;
  {
    QFaultScope faults;
    QBnyDic counting;
    counting.OpenFile(path.c_str());
    reads = QFaultCalls(QFaultRead);
  }
  ASSERT_GE(reads, 2u);
  {
    QFaultScope faults;
    QBnyDic failing;
    QFaultArm(QFaultRead, reads);  // the journal's read
    EXPECT_EQ(failing.OpenFile(path.c_str()), QS_Success);
  }
  EXPECT_EQ(ReadBytes(path + ".learning"), journal);
  EXPECT_EQ(Reread(path, l.ids), DumpOf(dic, l.ids));
}

// Saves killed at each of their writes, syncs and truncations (cleanly, and a write torn half
// way) over a run that writes whole at first, appends, writes whole at the journal's bound,
// after a clear and at quit: the next reader finds the dictionary of the last acknowledged
// save or of the one under way, never less, and the file always opens.
TEST(BunyaJournal, ACrashAtAnySaveOperationLosesNoAcknowledgedLearning) {
  TempDir dir;
  const std::string path = dir.File("bunya.dat");
  constexpr int kSaves = 11;
  std::set<uint32_t> ids;
  // Save n: a few records (one learned again), many in saves 3 and 6 (the second passes the
  // journal's bound), a clear in save 8; the last save is the whole write at quit.
  auto learn = [&](QBnyDic &d, int n) {
    if (n == 8) d.CreateUserDic();
    const uint32_t many = (n == 3 || n == 6) ? 600 : 5;
    for (uint32_t i = 0; i < many; ++i) {
      const uint32_t id = 0x01000000 + (static_cast<uint32_t>(n) * 0x4000 + i * 0x130) % 0x200000;
      ids.insert(id);
      d.AddData(id, static_cast<uint16_t>(n + i % 3), static_cast<uint16_t>(i % 8), static_cast<uint16_t>(n % 8));
    }
    d.AddData(0x01000000, 1, static_cast<uint16_t>(n % 8), 1);
  };
  std::vector<Dump> after;
  {
    QBnyDic o;
    o.CreateUserDic();
    for (int n = 0; n < kSaves; ++n) learn(o, n);  // every id first
    ids.insert(0x01000000);
    o.CreateUserDic();
    after.push_back(DumpOf(o, ids));
    for (int n = 0; n < kSaves; ++n) {
      learn(o, n);
      after.push_back(DumpOf(o, ids));
    }
  }
  auto run = [&](QBnyDic &d) {
    int acknowledged = 0;
    for (int n = 0; n < kSaves; ++n, ++acknowledged) {
      learn(d, n);
      if (d.SaveFile(path.c_str(), n == kSaves - 1) != QS_Success) break;
    }
    return acknowledged;
  };
  auto session = [&](const std::function<void()> &begin) {
    QBnyDic d;
    d.CreateUserDic();
    if (fs::exists(path)) d.OpenFile(path.c_str());
    begin();
    return run(d);
  };
  const ZvJournalCrashCount count = ZvJournalCrashSweep(path, after, session, [&] { return Reread(path, ids); });
  std::printf("field learning save crash points: %d tried, %d also kept the save under way; 0 acknowledged lost\n",
              count.tried, count.fresh);
}

}  // namespace t_convert_bunya_journal_test
