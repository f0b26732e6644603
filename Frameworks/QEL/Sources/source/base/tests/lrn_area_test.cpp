// Learning area of a user dictionary, in a temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "dic_fixture.h"
#include "journal_crash.h"
#include "qeldichdr.h"
#include "qelfault.h"
#include "qellrn.h"
#include "qelseqlog.h"
#include "qelwrdinf.h"

namespace t_base_lrn_area_test {

constexpr uint32_t kFixStart = 256;
constexpr uint32_t kArea = kFixStart + 64;  // the learning area's file position
constexpr uint32_t kAreaSize = 94720;  // 512-byte directory, 46 blocks of 2048
constexpr uint32_t kFixSize = 64 + kAreaSize;

// The area as the builder lays it out, written out by hand: lowest kind 2, highest 89,
// 2048-byte blocks, 16 mask words, 31 ids a group, then each kind's block offset.
Bytes EmptyArea() {
  Bytes a(kAreaSize, 0);
  a[0] = 2;
  a[1] = 89;
  a[2] = 0x08, a[3] = 0x00;
  a[4] = 0x00, a[5] = 16;
  a[6] = 0x00, a[7] = 31;
  // Block: first and last kind it holds.
  const struct {
    uint32_t block, first, last;
  } blocks[] = {
      {1, 2, 4},    {2, 5, 6},    {3, 7, 8},    {4, 9, 10},   {5, 11, 12},  {6, 13, 14},  {7, 15, 16},
      {8, 17, 18},  {9, 19, 20},  {10, 21, 22}, {11, 23, 24}, {12, 25, 25}, {13, 26, 26}, {14, 27, 28},
      {15, 29, 30}, {16, 31, 32}, {17, 33, 34}, {18, 35, 36}, {19, 37, 39}, {20, 40, 41}, {21, 42, 43},
      {22, 44, 44}, {23, 45, 45}, {24, 46, 46}, {25, 47, 47}, {26, 48, 48}, {27, 49, 51}, {28, 52, 54},
      {29, 55, 57}, {30, 58, 60}, {31, 61, 63}, {32, 64, 64}, {33, 65, 65}, {34, 66, 66}, {35, 67, 67},
      {36, 68, 68}, {37, 69, 70}, {38, 71, 72}, {39, 73, 74}, {40, 75, 75}, {41, 76, 76}, {42, 77, 77},
      {43, 78, 78}, {44, 79, 79}, {45, 80, 88}, {46, 89, 89},
  };
  for (const auto &b : blocks)
    for (uint32_t k = b.first; k <= b.last; ++k) Set32(a.data() + 4 * k, 512 + (b.block - 1) * 2048);
  return a;
}

// Header room, the fixed-area table with area 2, the area.
Bytes UserFile(const Bytes &area) {
  Bytes f(kFixStart, 0);
  QDFixIndex t;
  t.m_aOffset[QDIC_AREA_LEARN] = 64;
  t.m_aSize[QDIC_AREA_LEARN] = static_cast<uint32_t>(area.size());
  Bytes table(64, 0);
  t.GetFixIndex(table.data());
  Append(f, table);
  Append(f, area);
  return f;
}

void Write(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A user dictionary's learning manager opened as the user dictionary finds it.
struct Area {
  explicit Area(const std::string &path, short mode = QFileUpdate) : stream(path.c_str(), mode) {
    fixed = std::make_unique<QStaticData>(stream, 0, kFixStart, static_cast<int32_t>(kFixSize));
    uint32_t pos = 0, size = 0;
    if (fixed->GetStatus() == QS_Success) fixed->GetDataInfo(QDIC_AREA_LEARN, &pos, &size);
    mgr = std::make_unique<QLrnMgr>(stream, 0, pos, static_cast<int32_t>(size));
  }
  QFStream stream;
  std::unique_ptr<QStaticData> fixed;
  std::unique_ptr<QLrnMgr> mgr;
};

class LrnArea : public ::testing::Test {
 protected:
  void SetUp() override { Write(path, UserFile(EmptyArea())); }
  void CrashWhileWritingTheBlock();
  DicTempDir dir;
  std::string path = dir.Path("user.dic");
};

uint32_t Id(uint32_t n) { return 0x2000000u + n * 16u; }

QELStatus Learn(QLrnMgr &m, uint8_t kind, uint32_t id) {
  QLrnInf r(kind, id);
  return m.Learn(&r);
}

TEST_F(LrnArea, FixedTableFindsTheArea) {
  Area a(path);
  ASSERT_EQ(a.fixed->GetStatus(), QS_Success);
  EXPECT_EQ(a.fixed->GetFilePos(QDIC_AREA_LEARN), kArea);
  EXPECT_EQ(a.fixed->GetDataSize(QDIC_AREA_LEARN), kAreaSize);
  EXPECT_EQ(a.fixed->GetDataSize(QDIC_AREA_GAINEN), 0u);
  ASSERT_EQ(a.mgr->GetStatus(), QS_Success);
  EXPECT_EQ(a.mgr->GetLowKind(), 2);
  EXPECT_EQ(a.mgr->GetHighKind(), 89);
  Bytes small(100);
  EXPECT_EQ(a.fixed->GetData(QDIC_AREA_LEARN, small.data(), 100), QS_BufferTooSmall);
  Bytes all(kAreaSize);
  ASSERT_EQ(a.fixed->GetData(QDIC_AREA_LEARN, all.data(), kAreaSize), QS_Success);
  EXPECT_EQ(all, EmptyArea());
}

TEST_F(LrnArea, LearnsUntilTheBlockIsFullThenDropsTheOldest) {
  Area a(path);
  ASSERT_EQ(a.mgr->GetStatus(), QS_Success);
  const uint32_t slots = 496;  // 16 groups of 31
  for (uint32_t i = 1; i <= slots; ++i) ASSERT_EQ(Learn(*a.mgr, 4, Id(i)), QS_Success) << i;
  EXPECT_EQ(a.mgr->Priority(4, Id(1)), 1u);
  EXPECT_EQ(a.mgr->Priority(4, Id(200)), 200u);
  EXPECT_EQ(a.mgr->Priority(4, Id(slots)), slots);
  ASSERT_EQ(Learn(*a.mgr, 4, Id(slots + 1)), QS_Success);
  EXPECT_EQ(a.mgr->Priority(4, Id(1)), 0u);  // the oldest went
  EXPECT_EQ(a.mgr->Priority(4, Id(2)), 1u);
  EXPECT_EQ(a.mgr->Priority(4, Id(slots + 1)), slots);

  // What reached the file: block 1, its last slot the newest id.
  Bytes f = Read(path);
  const uint8_t *block = f.data() + kArea + 512;
  EXPECT_EQ(Get32(block + 64), Id(2));
  EXPECT_EQ(Get32(block + 64 + 4 * (slots - 1)), Id(slots + 1));
  uint32_t mask0 = 0;
  for (uint32_t i = 2; i <= 32; ++i) mask0 |= 1u << ((Id(i) >> 4) & 31);
  EXPECT_EQ(Get32(block), mask0);

  // A new manager on the same file sees the same priorities.
  Area b(path);
  EXPECT_EQ(b.mgr->Priority(4, Id(300)), 299u);
}

TEST_F(LrnArea, LearningAgainMakesTheWordNewestOnce) {
  Area a(path);
  ASSERT_EQ(Learn(*a.mgr, 13, Id(1)), QS_Success);
  ASSERT_EQ(Learn(*a.mgr, 13, Id(2)), QS_Success);
  ASSERT_EQ(Learn(*a.mgr, 13, Id(3)), QS_Success);
  ASSERT_EQ(Learn(*a.mgr, 13, Id(1)), QS_Success);
  EXPECT_EQ(a.mgr->Priority(13, Id(2)), 1u);
  EXPECT_EQ(a.mgr->Priority(13, Id(3)), 2u);
  EXPECT_EQ(a.mgr->Priority(13, Id(1)), 3u);
  EXPECT_EQ(a.mgr->Priority(13, Id(4)), 0u);
  EXPECT_EQ(a.mgr->Priority(13, 0), 0u);
  EXPECT_EQ(a.mgr->Priority(0, Id(1)), 0u);
}

TEST_F(LrnArea, KindsShareBlocksAsTheTableSays) {
  Area a(path);
  ASSERT_EQ(Learn(*a.mgr, 3, Id(7)), QS_Success);
  ASSERT_EQ(Learn(*a.mgr, 2, Id(8)), QS_Success);  // same block as kinds 3 and 4
  EXPECT_EQ(a.mgr->Priority(4, Id(7)), 1u);
  EXPECT_EQ(a.mgr->Priority(3, Id(8)), 2u);
  EXPECT_EQ(a.mgr->Priority(5, Id(7)), 0u);  // block 2
  ASSERT_EQ(Learn(*a.mgr, 95, Id(9)), QS_Success);  // above the highest: kind 89's block
  EXPECT_EQ(a.mgr->Priority(89, Id(9)), 1u);
  EXPECT_EQ(a.mgr->Priority(88, Id(9)), 0u);
  EXPECT_EQ(Learn(*a.mgr, 1, Id(9)), QS_Failed);  // below the lowest
  EXPECT_EQ(a.mgr->Priority(1, Id(9)), 0u);
  EXPECT_EQ(a.mgr->Load(1), QS_Failed);
}

TEST_F(LrnArea, RenumberedIdsAreStoredMapped) {
  const struct {
    uint32_t id, stored;
  } map[] = {
      {0x14493E0, 0x14493A0}, {0x144940F, 0x14493CF}, {0x1449410, 0x14493D0}, {0x1449416, 0x19D96B0},
      {0x144941F, 0x14493DF}, {0x1449420, 0x1449420}, {0x19D96C0, 0x19D9680}, {0x19D96EF, 0x19D96AF},
      {0x19D96F0, 0x19D96B1}, {0x19D96FF, 0x19D96C0}, {0x19D9700, 0x19D9700}, {0x14493DF, 0x14493DF},
  };
  for (const auto &m : map) EXPECT_EQ(QLrnMgr::GetWordId(m.id), m.stored) << std::hex << m.id;
  Area a(path);
  ASSERT_EQ(Learn(*a.mgr, 20, 0x1449416), QS_Success);
  EXPECT_EQ(a.mgr->Priority(20, 0x19D96B0), 1u);
  ASSERT_EQ(Learn(*a.mgr, 20, Id(1)), QS_Success);
  ASSERT_EQ(Learn(*a.mgr, 20, 0x19D96B0), QS_Success);  // the same entry, now newest
  EXPECT_EQ(a.mgr->Priority(20, 0x1449416), 2u);
  EXPECT_EQ(a.mgr->Priority(20, Id(1)), 1u);
}

TEST_F(LrnArea, ABlockWithoutItsHeadIsRepairedOnLoading) {
  Bytes area = EmptyArea();
  uint8_t *block = area.data() + 512;  // kinds 2-4
  Set32(block + 64 + 4, Id(5));        // slot 1 set, slot 0 empty
  Set32(block, 1u << ((Id(5) >> 4) & 31));
  Write(path, UserFile(area));
  Area a(path);
  EXPECT_EQ(a.mgr->Priority(2, 1), 1u);  // slot 0 became id 1
  EXPECT_EQ(a.mgr->Priority(2, Id(5)), 2u);
  Bytes f = Read(path);
  EXPECT_EQ(Get32(f.data() + kArea + 512 + 64), 1u);  // written back
}

TEST_F(LrnArea, RequestsCombineAndErase) {
  Area a(path);
  for (uint32_t i = 1; i <= 7; ++i) ASSERT_EQ(Learn(*a.mgr, 30, Id(i)), QS_Success);
  QLrnInf two;
  ASSERT_EQ(two.AddLrnInf(30, Id(3)), QS_Success);
  ASSERT_EQ(two.AddLrnInf(30, Id(7)), QS_Success);
  EXPECT_EQ(a.mgr->Priority(&two), 3u * 65536u + 7u);
  QLrnInf none;
  EXPECT_EQ(a.mgr->Priority(&none), 0u);
  ASSERT_EQ(a.mgr->Erase(&two), QS_Success);
  EXPECT_EQ(a.mgr->Priority(30, Id(3)), 0u);
  EXPECT_EQ(a.mgr->Priority(30, Id(4)), 3u);
  EXPECT_EQ(a.mgr->Priority(30, Id(6)), 5u);
  ASSERT_EQ(Learn(*a.mgr, 60, Id(1)), QS_Success);
  ASSERT_EQ(a.mgr->ClearAll(), QS_Success);
  EXPECT_EQ(a.mgr->Priority(30, Id(4)), 0u);
  EXPECT_EQ(a.mgr->Priority(60, Id(1)), 0u);
  Bytes f = Read(path);
  EXPECT_EQ(Bytes(f.begin() + kArea, f.end()), EmptyArea());
}

Bytes AreaOf(const std::string &path) {
  Bytes f = Read(path);
  return f.size() < kArea + kAreaSize ? Bytes() : Bytes(f.begin() + kArea, f.begin() + kArea + kAreaSize);
}

bool Exists(const std::string &path) { return std::ifstream(path).good(); }

// What a crash leaves: from the next call on, every write, sync and truncation fails, so
// nothing more (closing the manager included) reaches the disk.
void FreezeDisk() {
  for (QFaultOp op : {QFaultWrite, QFaultSync, QFaultTruncate}) QFaultArm(op, QFaultCalls(op) + 1, QFaultSticky);
}

// A full disk: the request fails with the write's status, its pairs stay in memory (and
// rank), later learning joins them, and the first flush once there is room writes them all.
TEST_F(LrnArea, LearningThatCannotBeWrittenIsKeptUntilThereIsRoom) {
  {
    Area a(path);
    {
      QFaultScope faults;
      QFaultArm(QFaultWrite, 1, QFaultSticky);
      QLrnInf r;
      ASSERT_EQ(r.AddLrnInf(40, Id(1)), QS_Success);
      ASSERT_EQ(r.AddLrnInf(42, Id(2)), QS_Success);
      EXPECT_EQ(a.mgr->Learn(&r), QS_WriteError);
      EXPECT_TRUE(a.mgr->HasUnsaved());
      EXPECT_EQ(Learn(*a.mgr, 40, Id(3)), QS_WriteError);
      EXPECT_EQ(a.mgr->Priority(40, Id(1)), 1u);
      EXPECT_EQ(a.mgr->Priority(42, Id(2)), 1u);
      EXPECT_EQ(a.mgr->Priority(40, Id(3)), 2u);
      EXPECT_EQ(a.mgr->Flush(), QS_WriteError);
      EXPECT_EQ(AreaOf(path), EmptyArea());
    }
    EXPECT_EQ(a.mgr->Flush(), QS_Success);
    EXPECT_FALSE(a.mgr->HasUnsaved());
  }
  EXPECT_FALSE(Exists(path + ".learning"));  // a clean close leaves no journal
  Area b(path);
  EXPECT_EQ(b.mgr->Priority(40, Id(1)), 1u);
  EXPECT_EQ(b.mgr->Priority(42, Id(2)), 1u);
  EXPECT_EQ(b.mgr->Priority(40, Id(3)), 2u);
  {
    QFaultScope faults;
    QFaultArm(QFaultRead, 1);
    Area c(path);  // the table cannot be read
    EXPECT_EQ(c.fixed->GetStatus(), QS_ReadError);
  }
}

// The ranks of the ids the crash test learns, as a manager sees them.
std::vector<uint32_t> Ranks(QLrnMgr &m) {
  std::vector<uint32_t> ranks;
  for (uint8_t kind : {4, 40})
    for (uint32_t n : {1u, 2u, 3u, 8u, 9u}) ranks.push_back(m.Priority(kind, Id(n)));
  return ranks;
}

// A crash at each write and sync of a learning request (cleanly, and a write torn half
// way), as the session's first learning and after acknowledged ones: at the next open the
// area is the one before the request or the one after it, never a mix and never less; an
// acknowledged request is always there. A read-only open before it sees the same learning
// (the journal replayed in memory) and leaves the file and the journal as they were.
TEST_F(LrnArea, ACrashAtAnyWriteOfALearningKeepsTheAreaWhole) {
  const Bytes base = UserFile(EmptyArea());
  QLrnInf request;
  ASSERT_EQ(request.AddLrnInf(4, Id(9)), QS_Success);
  ASSERT_EQ(request.AddLrnInf(40, Id(8)), QS_Success);
  int tried = 0, old = 0, fresh = 0;
  for (uint32_t earlier : {0u, 3u}) {
    auto start = [&](Area &a) {
      for (uint32_t i = 1; i <= earlier; ++i) ASSERT_EQ(Learn(*a.mgr, 4, Id(i)), QS_Success);
    };
    // The areas before and after the request, and its writes and syncs.
    Bytes before, after;
    uint32_t writes = 0, syncs = 0;
    Write(path, base);
    {
      QFaultScope faults;
      Area a(path);
      start(a);
      before = AreaOf(path);
      QFaultReset();
      ASSERT_EQ(a.mgr->Learn(&request), QS_Success);
      writes = QFaultCalls(QFaultWrite);
      syncs = QFaultCalls(QFaultSync);
    }
    after = AreaOf(path);
    ASSERT_NE(before, after);
    ASSERT_GE(writes, 3u);  // the journal's record and the two blocks in place
    const struct {
      QFaultOp op;
      uint32_t count;
      bool torn;
    } plans[] = {{QFaultWrite, writes, false}, {QFaultWrite, writes, true}, {QFaultSync, syncs, false}};
    for (const auto &plan : plans) {
      for (uint32_t k = 1; k <= plan.count; ++k) {
        SCOPED_TRACE(testing::Message() << earlier << " earlier, op " << plan.op << " at " << k
                                        << (plan.torn ? " torn" : ""));
        Write(path, base);
        std::remove((path + ".learning").c_str());
        QELStatus st;
        {
          QFaultScope faults;  // outlives the manager: its close is part of the crash
          Area a(path);
          start(a);
          QFaultReset();
          QFaultArm(plan.op, k, plan.torn ? QFaultTorn : QFaultOnce);
          st = a.mgr->Learn(&request);
          FreezeDisk();
        }
        const Bytes file = Read(path), journal = Read(path + ".learning");
        std::vector<uint32_t> readOnly;
        {
          Area r(path, QFileRead);
          ASSERT_EQ(r.mgr->GetStatus(), QS_Success);
          readOnly = Ranks(*r.mgr);
        }
        EXPECT_EQ(Read(path), file);
        EXPECT_EQ(Read(path + ".learning"), journal);
        Area b(path);  // the journal is read here
        ASSERT_EQ(b.mgr->GetStatus(), QS_Success);
        EXPECT_EQ(readOnly, Ranks(*b.mgr));
        const Bytes now = AreaOf(path);
        EXPECT_TRUE(now == before || now == after);
        if (st == QS_Success) {
          EXPECT_EQ(now, after);
        }
        ++tried;
        old += now == before;
        fresh += now == after;
      }
    }
  }
  std::printf("learning save crash points: %d tried, %d kept the area before, %d the one after; 0 lost\n", tried,
              old, fresh);
}

// A journal left behind: the first word learned and kept, the second journaled, then the
// process dies while writing the block in place.
void LrnArea::CrashWhileWritingTheBlock() {
  QFaultScope faults;
  Area a(path);
  ASSERT_EQ(Learn(*a.mgr, 4, Id(1)), QS_Success);
  QFaultArm(QFaultWrite, QFaultCalls(QFaultWrite) + 2);  // the block in place
  ASSERT_EQ(Learn(*a.mgr, 4, Id(2)), QS_Success);
  FreezeDisk();
}

// A journal left by a crash does not reach a dictionary put in the file's place since (a
// restored copy): it is removed unread.
TEST_F(LrnArea, AJournalOfAReplacedFileIsDropped) {
  ASSERT_NO_FATAL_FAILURE(CrashWhileWritingTheBlock());
  ASSERT_TRUE(Exists(path + ".learning"));
  Write(path + ".copy", UserFile(EmptyArea()));
  ASSERT_EQ(std::rename((path + ".copy").c_str(), path.c_str()), 0);
  Area b(path);
  EXPECT_EQ(AreaOf(path), EmptyArea());
  EXPECT_EQ(b.mgr->Priority(4, Id(1)), 0u);
  EXPECT_FALSE(Exists(path + ".learning"));
}

// A journal that cannot be read at open (an I/O error) is neither removed nor written over:
// the area answers the read's status, and the next open restores the block from it.
TEST_F(LrnArea, AJournalThatCannotBeReadIsKept) {
  ASSERT_NO_FATAL_FAILURE(CrashWhileWritingTheBlock());
  const Bytes journal = Read(path + ".learning");
  ASSERT_FALSE(journal.empty());
  uint32_t reads = 0;
  {
    QFaultScope faults;
    QFaultReset();
    Area counting(path, QFileRead);
    reads = QFaultCalls(QFaultRead);
  }
  {
    QFaultScope faults;
    QFaultReset();
    QFaultArm(QFaultRead, reads);  // the journal's read
    Area a(path);
    EXPECT_EQ(a.mgr->GetStatus(), QS_ReadError);
  }
  EXPECT_EQ(Read(path + ".learning"), journal);
  Area b(path);
  EXPECT_EQ(b.mgr->Priority(4, Id(2)), 2u);
}

// A run of learnings long enough for the journal to be removed once on the way (after about
// 32 one-block saves) and started again, then a clean close: a crash at each write, sync and
// truncation (a write also torn half way) leaves, at the next open, exactly the area of the
// acknowledged learnings or of those and the one under way: nothing lost, nothing mixed.
TEST_F(LrnArea, ACrashAnywhereInARunOfLearningsItsCompactionAndCloseLosesNothing) {
  constexpr int kLearnings = 36;
  const uint8_t kinds[] = {4, 40, 89};
  const Bytes base = UserFile(EmptyArea());
  auto learn = [&](QLrnMgr &m, int n) { return Learn(m, kinds[n % 3], Id(uint32_t(n) + 1)); };
  std::vector<Bytes> after{EmptyArea()};
  {
    Write(path, base);
    Area a(path);
    for (int n = 0; n < kLearnings; ++n) {
      ASSERT_EQ(learn(*a.mgr, n), QS_Success);
      after.push_back(AreaOf(path));
    }
  }
  after.push_back(after.back());  // the close: the learning it keeps is the same
  auto session = [&](const std::function<void()> &begin) {
    Write(path, base);
    int acknowledged = 0;
    {
      Area a(path);
      begin();
      for (; acknowledged < kLearnings; ++acknowledged) {
        if (learn(*a.mgr, acknowledged) != QS_Success) {
          FreezeDisk();  // the process died here
          return acknowledged;
        }
      }
    }
    return acknowledged + (Exists(path + ".learning") ? 0 : 1);
  };
  auto reread = [&] {
    Area b(path);
    return b.mgr->GetStatus() == QS_Success ? AreaOf(path) : Bytes();
  };
  const ZvJournalCrashCount count = ZvJournalCrashSweep(path, after, session, reread);
  EXPECT_GT(count.tried, 3 * kLearnings);
  std::printf("learning run crash points (compaction and close included): %d tried, %d kept the learning under way; "
              "0 acknowledged lost, 0 mixed\n",
              count.tried, count.fresh);
}

// A journal left by a crash under an earlier build, in its layout (header: "QELLRNJ1", area
// position, block length, inode; records: "LRNR", sequence, offset, length with bit 31 on a
// flush's last record, block, CRC-32 from the sequence): its whole flushes are written in
// place once, a flush cut short is not, and the journal goes.
TEST_F(LrnArea, AJournalOfTheEarlierLayoutIsReadOnce) {
  Bytes block(2048, 0);
  Set32(block.data(), 1u << ((Id(7) >> 4) & 31));
  Set32(block.data() + 64, Id(7));
  auto record = [&](uint32_t seq, uint32_t offset, bool last, const Bytes &b) {
    Bytes r = {'L', 'R', 'N', 'R'};
    r.resize(16);
    Set32(r.data() + 4, seq);
    Set32(r.data() + 8, offset);
    Set32(r.data() + 12, 2048u | (last ? 0x80000000u : 0));
    Append(r, b);
    r.resize(r.size() + 4);
    Set32(r.data() + r.size() - 4, QIdxCrc(0, r.data() + 4, 12 + 2048));
    return r;
  };
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  Bytes journal = {'Q', 'E', 'L', 'L', 'R', 'N', 'J', '1'};
  journal.resize(28);
  Set32(journal.data() + 8, kArea);
  Set32(journal.data() + 12, 2048);
  Set32(journal.data() + 16, uint32_t(uint64_t(st.st_ino) >> 32));
  Set32(journal.data() + 20, uint32_t(st.st_ino));
  Set32(journal.data() + 24, QIdxCrc(0, journal.data(), 24));
  Append(journal, record(1, 512, true, block));            // kinds 2-4: one whole flush
  Append(journal, record(2, 512 + 19 * 2048, false, block));  // kinds 40-41: cut short
  Write(path + ".learning", journal);
  {
    Area r(path, QFileRead);  // read-only: seen in memory, nothing written
    EXPECT_EQ(r.mgr->Priority(4, Id(7)), 1u);
    EXPECT_EQ(r.mgr->Priority(40, Id(7)), 0u);
  }
  EXPECT_EQ(Read(path + ".learning"), journal);
  Bytes expected = EmptyArea();
  std::copy(block.begin(), block.end(), expected.begin() + 512);
  {
    Area a(path);
    ASSERT_EQ(a.mgr->GetStatus(), QS_Success);
    EXPECT_EQ(AreaOf(path), expected);
    EXPECT_FALSE(Exists(path + ".learning"));
    EXPECT_EQ(Learn(*a.mgr, 40, Id(8)), QS_Success);
    const Bytes now = Read(path + ".learning");
    ASSERT_GE(now.size(), 8u);
    EXPECT_EQ(Bytes(now.begin(), now.begin() + 8), (Bytes{'Q', 'E', 'L', 'L', 'R', 'N', 'J', '2'}));
  }
  Area b(path);
  EXPECT_EQ(b.mgr->Priority(4, Id(7)), 1u);
  EXPECT_EQ(b.mgr->Priority(40, Id(8)), 1u);
  EXPECT_EQ(b.mgr->Priority(40, Id(7)), 0u);
}

TEST_F(LrnArea, DamagedAreasGiveAStatus) {
  // A directory that does not describe blocks that fit.
  const struct {
    size_t at;
    int width;
    uint32_t value;
  } damage[] = {
      {0, 1, 0},        // lowest kind 0
      {0, 1, 90},       // lowest above highest
      {1, 1, 200},      // highest kind's entry outside the directory
      {2, 2, 100},      // a block too small for its masks and groups
      {4, 2, 0},        // no masks
      {4, 2, 33},       // more masks than bits
      {6, 2, 0},        // no ids per group
  };
  for (const auto &d : damage) {
    Bytes area = EmptyArea();
    if (d.width == 1)
      area[d.at] = static_cast<uint8_t>(d.value);
    else
      Set16(area.data() + d.at, d.value);
    Write(path, UserFile(area));
    Area a(path);
    EXPECT_EQ(a.mgr->GetStatus(), QS_BadDictionary) << d.at << " " << d.value;
    EXPECT_EQ(Learn(*a.mgr, 4, Id(1)), QS_BadDictionary);
    EXPECT_EQ(a.mgr->Priority(4, Id(1)), 0u);
  }
  // A kind whose block lies outside the area.
  Bytes area = EmptyArea();
  Set32(area.data() + 4 * 10, kAreaSize - 100);
  Set32(area.data() + 4 * 11, 12);  // inside the directory
  Write(path, UserFile(area));
  {
    Area a(path);
    ASSERT_EQ(a.mgr->GetStatus(), QS_Success);
    EXPECT_EQ(Learn(*a.mgr, 10, Id(1)), QS_BadDictionary);
    EXPECT_EQ(Learn(*a.mgr, 11, Id(1)), QS_BadDictionary);
    EXPECT_EQ(a.mgr->Priority(10, Id(1)), 0u);
    EXPECT_EQ(Learn(*a.mgr, 4, Id(1)), QS_Success);
    EXPECT_EQ(a.mgr->ClearAll(), QS_BadDictionary);
  }
  // A file cut inside the area: the read status.
  Bytes cut = UserFile(EmptyArea());
  cut.resize(kArea + 300);
  Write(path, cut);
  Area a(path);
  EXPECT_EQ(a.mgr->GetStatus(), QS_EndOfFile);
  // A table whose area lies outside the fixed area.
  Bytes f = UserFile(EmptyArea());
  Set32(f.data() + kFixStart + 20, kAreaSize + 1);
  Write(path, f);
  Area b(path);
  EXPECT_EQ(b.fixed->GetStatus(), QS_BadDictionary);
  uint32_t pos = 9, size = 9;
  EXPECT_EQ(b.fixed->GetDataInfo(QDIC_AREA_LEARN, &pos, &size), QS_Failed);
  EXPECT_EQ(pos + size, 0u);
}

TEST(LrnInf, PairsFromAClause) {
  QLrnInf r;
  EXPECT_EQ(r.AddLrnInf(0, 5), QS_BadArgument);
  EXPECT_EQ(r.AddLrnInf(5, 0), QS_BadArgument);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.AddLrnInf(5, 10 + i), QS_Success);
  EXPECT_EQ(r.AddLrnInf(5, 99), QS_BufferTooSmall);
  EXPECT_EQ(r.m_nCount, 5);
  EXPECT_EQ(QLrnInf(0, 3).m_nCount, 0);

  QJriInf jri;
  jri.m_Pre.m_nWordId = 0x100;
  jri.m_Pre.m_nKeyLen = 1;
  jri.m_Pre.m_nYomiCode = 20;
  jri.m_Main.m_nWordId = 0x200;
  jri.m_Main.m_nKeyLen = 2;
  jri.m_Main.m_nYomiCode = 30;
  jri.m_Post.m_nWordId = 0x300;
  jri.m_Post.m_nKeyLen = 1;
  jri.m_Post.m_nYomiCode = 40;
  const uint8_t kinds[] = {11, 12, 13, 14, 15};
  ASSERT_EQ(r.SetData(kinds, &jri), QS_Success);
  ASSERT_EQ(r.m_nCount, 4);
  const uint8_t wantKind[] = {11, 12, 11, 14};
  const uint32_t wantId[] = {0x200, 0x200, 0x100, 0x300};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.m_aKind[i], wantKind[i]);
    EXPECT_EQ(r.m_aWordId[i], wantId[i]);
  }
  ASSERT_EQ(r.SetData(&jri), QS_Success);
  ASSERT_EQ(r.m_nCount, 4);
  const uint8_t ownKind[] = {20, 20, 30, 40};
  const uint32_t ownId[] = {0x200, 0x100, 0x200, 0x300};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.m_aKind[i], ownKind[i]);
    EXPECT_EQ(r.m_aWordId[i], ownId[i]);
  }
  // One word: one pair; a main word without a code gives 42.
  QJriInf one;
  one.m_Main = jri.m_Main;
  ASSERT_EQ(r.SetData(kinds, &one), QS_Success);
  EXPECT_EQ(r.m_nCount, 1);
  EXPECT_EQ(r.m_aKind[0], 11);
  one.m_Main.m_nYomiCode = 0;
  EXPECT_EQ(r.SetData(&one), QS_BadArgument);
  EXPECT_EQ(r.m_nCount, 0);
  EXPECT_EQ(r.SetData(nullptr), QS_BadArgument);
  EXPECT_EQ(r.SetData(kinds, nullptr), QS_BadArgument);
  QJriInf empty;
  EXPECT_EQ(r.SetData(kinds, &empty), QS_Success);
  EXPECT_EQ(r.m_nCount, 0);
}

}  // namespace
