// Conversion history: saving and merging, searching over the reading's forms, deletion,
// the local history helpers and the "jkrc" file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "journal_crash.h"
#include "qelfault.h"
#include "qelhist.h"

namespace t_convert_hist_rireki_test {

namespace fs = std::filesystem;

const uint16_t *W(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }
uint16_t L(const std::u16string &s) { return static_cast<uint16_t>(s.size()); }

std::u16string Yomi(const QKR_REC *r) {
  return std::u16string(reinterpret_cast<const char16_t *>(r->m_aYomi), r->m_nYomiLen);
}
std::u16string Hyoki(const QKR_REC *r) {
  return std::u16string(reinterpret_cast<const char16_t *>(r->m_aHyoki), r->m_nHyokiLen);
}

int Save(QRireki &h, const std::u16string &y, const std::u16string &n, uint16_t word = 273) {
  return h.SaveRireki(W(y), L(y), W(n), L(n), word);
}

// Notations of the history, front first.
std::vector<std::u16string> Notations(QRireki &h) {
  std::vector<std::u16string> out;
  for (int i = 0; i < h.CountRecord(); ++i) out.push_back(Hyoki(h.GetRecPtr(static_cast<uint16_t>(i))));
  return out;
}

std::vector<std::u16string> Found(QRireki &h, const std::u16string &y, bool ext = true) {
  uint16_t idx[64];
  int n = ext ? h.GetRirekiExt(W(y), L(y), idx, 64) : h.GetRireki(W(y), L(y), idx, 64);
  std::vector<std::u16string> out;
  for (int i = 0; i < n; ++i) out.push_back(Hyoki(h.GetRecPtr(idx[i])));
  return out;
}

// Distinct texts for entry i (readings and notations of varied lengths, up to 101 units).
std::u16string ReadingOf(int i) {
  std::u16string s = u"よみ" + std::u16string(static_cast<size_t>(i % 99), u'あ');
  s += static_cast<char16_t>(0x4E00 + i);
  return s;
}
std::u16string NotationOf(int i) { return u"表記" + std::u16string(1, static_cast<char16_t>(0x5000 + i)); }

using TempDir = ZvTestTempDir;

// CRC-32 (IEEE, reflected, as zlib computes it), bit by bit.
uint32_t Crc32(const uint8_t *p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// A full history of capacity 500 with entry i at index i.
void Fill(QRireki &h, int n) {
  for (int i = n - 1; i >= 0; --i) ASSERT_EQ(Save(h, ReadingOf(i), NotationOf(i), static_cast<uint16_t>(i)), 0);
}

TEST(Rireki, CapacityZeroMeansFiveHundred) {
  QRireki h(0);
  EXPECT_EQ(h.GetStatus(), 0u);
  EXPECT_EQ(h.GetCapacity(), 500);
  EXPECT_EQ(h.GetRecPtr(499) != nullptr, true);
  EXPECT_EQ(h.GetRecPtr(500), nullptr);
}

TEST(Rireki, SavePutsTheNewestFirst) {
  QRireki h(500);
  Save(h, u"かんじ", u"漢字");
  Save(h, u"かな", u"仮名");
  EXPECT_EQ(Notations(h), (std::vector<std::u16string>{u"仮名", u"漢字"}));
  // A shorter reading of a stored pair moves the stored entry, with its longer reading.
  Save(h, u"かん", u"漢字");
  ASSERT_EQ(h.CountRecord(), 2);
  EXPECT_EQ(Yomi(h.GetRecPtr(0)), u"かんじ");
  EXPECT_EQ(Hyoki(h.GetRecPtr(0)), u"漢字");
  // A reading that extends a stored one is a new entry.
  Save(h, u"かなた", u"仮名");
  EXPECT_EQ(h.CountRecord(), 3);
  EXPECT_EQ(Yomi(h.GetRecPtr(0)), u"かなた");
}

TEST(Rireki, StoredWordKeptUnlessASpecialWordReplacesIt) {
  struct WordCase {
    uint16_t stored, saved, kept;
  } cases[] = {
      {100, 273, 100},  // ordinary new word: the stored entry wins
      {100, 230, 230},  // special new word over an ordinary one
      {240, 230, 240},  // special over special: stored
      {230, 230, 230},
  };
  for (const WordCase &c : cases) {
    QRireki h(10);
    Save(h, u"あい", u"愛", c.stored);
    Save(h, u"あい", u"愛", c.saved);
    ASSERT_EQ(h.CountRecord(), 1);
    EXPECT_EQ(h.GetRecPtr(0)->m_nWord, c.kept) << c.stored << " then " << c.saved;
  }
}

TEST(Rireki, FullHistoryDropsTheOldest) {
  QRireki h(500);
  Fill(h, 500);
  EXPECT_EQ(h.CountRecord(), 500);
  Save(h, u"あたらしい", u"新しい");
  EXPECT_EQ(h.CountRecord(), 500);
  EXPECT_EQ(Hyoki(h.GetRecPtr(0)), u"新しい");
  EXPECT_EQ(Hyoki(h.GetRecPtr(1)), NotationOf(0));
  EXPECT_EQ(Hyoki(h.GetRecPtr(499)), NotationOf(498));
}

TEST(Rireki, SaveRefusesBadTexts) {
  QRireki h(10);
  std::u16string longText(102, u'あ'), maxText(101, u'あ');
  EXPECT_EQ(Save(h, longText, u"x"), QS_ReadingTooLong);
  EXPECT_EQ(Save(h, u"x", longText), QS_NotationTooLong);
  EXPECT_EQ(h.PutQueue(W(longText), L(longText), W(u"x"), 1), QS_ReadingTooLong);
  // An empty notation would read as the end of the list and hide the history.
  Save(h, u"あ", u"亜");
  EXPECT_EQ(Save(h, u"い", u""), QS_NoNotation);
  EXPECT_EQ(h.PutQueue(W(u"い"), 1, W(u""), 0), QS_NoNotation);
  EXPECT_EQ(h.SaveRireki(nullptr, 1, W(u"x"), 1, 0), QS_BadArgument);
  EXPECT_EQ(h.CountRecord(), 1);
  EXPECT_EQ(Save(h, maxText, maxText), 0);
  EXPECT_EQ(h.CountRecord(), 2);
}

TEST(Rireki, QueueIsMergedBeforeSearchesAndCanBeCancelled) {
  QRireki h(500);
  ASSERT_EQ(h.PutQueue(W(u"あす"), 2, W(u"明日"), 2), 0);
  EXPECT_EQ(Found(h, u"あ", false), (std::vector<std::u16string>{u"明日"}));
  EXPECT_EQ(h.GetRecPtr(0)->m_nWord, 273);

  ASSERT_EQ(h.PutQueue(W(u"いま"), 2, W(u"今"), 1, 5), 0);
  EXPECT_EQ(h.ClearQueue(), 0);
  EXPECT_EQ(h.CountRecord(), 1);

  for (int i = 0; i < 100; ++i) ASSERT_EQ(h.PutQueue(W(ReadingOf(i)), L(ReadingOf(i)), W(NotationOf(i)), L(NotationOf(i))), 0);
  EXPECT_EQ(h.PutQueue(W(u"あふれ"), 3, W(u"溢れ"), 2), QS_Failed);  // full: refused, nothing dropped
  EXPECT_EQ(h.CountRecord(), 101);
  EXPECT_EQ(Hyoki(h.GetRecPtr(0)), NotationOf(99));  // oldest merged first
  EXPECT_EQ(h.PutQueue(W(u"あふれ"), 3, W(u"溢れ"), 2), 0);
}

TEST(Rireki, ReadingPrefixSearchStopsAtMax) {
  QRireki h(500);
  Save(h, u"かき", u"柿");
  Save(h, u"かく", u"書く");
  Save(h, u"さく", u"咲く");
  EXPECT_EQ(Found(h, u"か", false), (std::vector<std::u16string>{u"書く", u"柿"}));
  uint16_t idx[1];
  EXPECT_EQ(h.GetRireki(W(u"か"), 1, idx, 1), 1);
  EXPECT_EQ(h.GetRireki(W(u""), 0, idx, 1), 0);
}

TEST(Rireki, SearchCoversTheFormsOfTheReading) {
  QRireki h(500);
  Save(h, u"ａｂｃ", u"ABC社");
  Save(h, u"Ｘｙｚ", u"XYZ");
  Save(h, u"かたかな", u"片仮名");
  Save(h, u"カタログ", u"型録");
  Save(h, u"ーる", u"長音");
  // ASCII also finds the full-width entry; Latin readings compare without case.
  EXPECT_EQ(Found(h, u"ab"), (std::vector<std::u16string>{u"ABC社"}));
  EXPECT_EQ(Found(h, u"xY"), (std::vector<std::u16string>{u"XYZ"}));
  // Katakana also finds hiragana entries (once per pass that matches).
  EXPECT_EQ(Found(h, u"カタ"), (std::vector<std::u16string>{u"型録", u"片仮名"}));
  // Hiragana does not find katakana entries.
  EXPECT_EQ(Found(h, u"かた"), (std::vector<std::u16string>{u"片仮名"}));
  // Half-width katakana: full width, then hiragana (three passes).
  EXPECT_EQ(Found(h, u"ｶﾀ"), (std::vector<std::u16string>{u"型録", u"片仮名"}));
  // A reading starting with the long-vowel mark takes the class of the whole text.
  EXPECT_EQ(Found(h, u"ーる"), (std::vector<std::u16string>{u"長音"}));

  QKR_REC *r = h.SearchRirekiExt(W(u"ｶﾀﾛｸﾞ"), 5, W(u"型録"), 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Yomi(r), u"カタログ");
  EXPECT_EQ(h.SearchRirekiExt(W(u"かたろぐ"), 4, W(u"型録"), 2), nullptr);
}

TEST(Rireki, DeleteRemovesEveryMatchAndPacks) {
  QRireki h(5);
  Save(h, u"あい", u"愛");
  Save(h, u"あいて", u"愛");
  Save(h, u"アイ", u"愛");
  Save(h, u"いぬ", u"犬");
  EXPECT_EQ(h.DeleteRirekiExt(W(u"アイ"), 2, W(u"愛"), 1), 0);  // katakana and hiragana forms
  EXPECT_EQ(Notations(h), (std::vector<std::u16string>{u"犬"}));
  EXPECT_EQ(h.GetRecPtr(4)->m_nHyokiLen, 0);
  // A pending entry of a deleted pair comes back at the next merge.
  h.PutQueue(W(u"ねこ"), 2, W(u"猫"), 1);
  h.DeleteRirekiExt(W(u"ねこ"), 2, W(u"猫"), 1);
  EXPECT_EQ(h.CountRecord(), 2);
}

TEST(Rireki, LocalHistoryHelpers) {
  uint16_t count = 9, cap = 9;
  EXPECT_EQ(QCountRirekiLocal(nullptr, &count, &cap), QS_Failed);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(cap, 1500);
  EXPECT_EQ(QClearRirekiLocal(nullptr), QS_Failed);
  EXPECT_EQ(QDeleteRirekiLocal(nullptr, W(u"a"), W(u"a"), 0), QS_Failed);

  QRireki local(QKR_LOCAL);
  Save(local, u"「あい", u"「愛");
  Save(local, u"あい", u"愛");
  Save(local, u"うみ", u"海");
  // The pair and the pair without the shared leading bracket.
  EXPECT_EQ(QDeleteRirekiLocal(&local, W(u"「あい"), W(u"「愛"), 1), 0);
  EXPECT_EQ(QCountRirekiLocal(&local, &count, &cap), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(cap, 1500);
  EXPECT_EQ(QClearRirekiLocal(&local), 0);
  EXPECT_EQ(local.CountRecord(), 0);
}

// ---- The "jkrc" file

TEST(RirekiFile, FullHistoryRoundTripsWithTheExactSize) {
  TempDir dir;
  const std::string path = dir.File("jkrc");
  QRireki h(500);
  Fill(h, 500);
  ASSERT_EQ(h.WriteFile(path.c_str()), 0);

  std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 205008u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "jkrc");
  EXPECT_EQ(bytes[4], 0x01);
  EXPECT_EQ(bytes[5], 0x00);
  EXPECT_EQ(bytes[6] << 8 | bytes[7], 500);
  // Entry 0 big-endian: reading length, then the reading's first unit.
  const std::u16string y0 = ReadingOf(0);
  EXPECT_EQ(bytes[8] << 8 | bytes[9], static_cast<int>(y0.size()));
  EXPECT_EQ(bytes[10] << 8 | bytes[11], static_cast<int>(y0[0]));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.Count(), 1u) << "no temporary file is left";

  QRireki back(500);
  ASSERT_EQ(back.ReadFile(path.c_str()), 0);
  EXPECT_EQ(back.CountRecord(), 500);
  for (uint16_t i = 0; i < 500; ++i)
    ASSERT_EQ(std::memcmp(back.GetRecPtr(i), h.GetRecPtr(i), sizeof(QKR_REC)), 0) << "entry " << i;

  QRireki small(100);
  ASSERT_EQ(small.ReadFile(path.c_str()), 0);
  EXPECT_EQ(small.CountRecord(), 100);
  for (uint16_t i = 0; i < 100; ++i)
    ASSERT_EQ(std::memcmp(small.GetRecPtr(i), h.GetRecPtr(i), sizeof(QKR_REC)), 0) << "entry " << i;
}

// A save killed before its rename leaves "jkrc.XXXXXX": the next process removes it when it
// first reads the history, before any save; only its own and older than that process.
TEST(RirekiFile, FirstReadRemovesWhatACrashedSaveLeft) {
  TempDir dir;
  auto touch = [&](const char *name, time_t age) {
    const std::string path = dir.File(name);
    std::ofstream(path) << "x";
    timespec times[2] = {{time(nullptr) + age, 0}, {time(nullptr) + age, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  touch("jkrc.Ab12Z9", -60);  // left by a crash
  touch("jkrc.Cd34Y8", 60);   // a save of a process started later
  touch("jkrc.Ef56", -60);    // not a temporary name
  touch("bunya.dat.Gh78X7", -60);
  QRireki h(10);
  EXPECT_NE(h.ReadFile(dir.File("jkrc").c_str()), 0);  // no history yet
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(dir.File(""))) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bunya.dat.Gh78X7", "jkrc.Cd34Y8", "jkrc.Ef56"}));
}

TEST(RirekiFile, WriteMergesTheQueueAndWritesEmptyEntriesAsZeros) {
  TempDir dir;
  const std::string path = dir.File("jkrc");
  QRireki h(3);
  h.PutQueue(W(u"あ"), 1, W(u"亜"), 1);
  ASSERT_EQ(h.WriteFile(path.c_str()), 0);
  std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 8u + 3 * 410);
  EXPECT_EQ(bytes[8] << 8 | bytes[9], 1);
  for (size_t i = 8 + 410; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(RirekiFile, DamagedFilesLeaveEmptyOrPartialHistories) {
  TempDir dir;
  const std::string path = dir.File("jkrc");
  QRireki src(500);
  Fill(src, 10);
  ASSERT_EQ(src.WriteFile(path.c_str()), 0);
  const std::vector<uint8_t> good = ReadBytes(path);

  struct FileCase {
    const char *name;
    std::vector<uint8_t> bytes;
    int status;
    int entries;  // the first entries of src that are read
  };
  std::vector<uint8_t> magic = good;
  magic[3] = 'x';
  std::vector<uint8_t> version = good;
  version[5] = 1;
  std::vector<uint8_t> shortFile(good.begin(), good.begin() + 8 + 3 * 410 + 200);  // 3.5 entries
  std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 8);
  std::vector<uint8_t> cutHeader(good.begin(), good.begin() + 5);
  std::vector<uint8_t> bigCount = shortFile;
  Put16(bigCount, 6, 0xFFFF);
  std::vector<uint8_t> badLength = good;
  Put16(badLength, 8 + 410, 0xFFFF);  // entry 1's reading length
  std::vector<uint8_t> badNotation = good;
  Put16(badNotation, 8 + 2 * 410 + 204, 102);  // entry 2's notation length
  FileCase cases[] = {
      {"wrong magic", magic, QS_BadDictionary, 0},
      {"other version", version, QS_BadDictionary, 0},
      {"cut inside an entry", shortFile, QS_BadDictionary, 3},
      {"count beyond the file", bigCount, QS_BadDictionary, 3},
      {"header only", headerOnly, QS_BadDictionary, 0},
      {"cut header", cutHeader, QS_BadDictionary, 0},
      {"empty file", {}, QS_BadDictionary, 0},
      {"the whole file", good, 0, 10},
  };
  for (const FileCase &c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes);
    QRireki h(500);
    Save(h, u"まえ", u"前");  // replaced by the file's contents, whatever they are
    EXPECT_EQ(h.ReadFile(path.c_str()), c.status);
    ASSERT_EQ(h.CountRecord(), c.entries);
    for (uint16_t i = 0; i < c.entries; ++i) EXPECT_EQ(std::memcmp(h.GetRecPtr(i), src.GetRecPtr(i), 410), 0);
    for (uint16_t i = static_cast<uint16_t>(c.entries); i < 500; ++i) {
      const uint8_t *p = reinterpret_cast<const uint8_t *>(h.GetRecPtr(i));
      ASSERT_EQ(std::count(p, p + 410, 0), 410) << "entry " << i << " is zero";
    }
  }

  // Entries with impossible lengths are dropped; the valid ones stay packed in order.
  for (const auto &bytes : {badLength, badNotation}) {
    WriteBytes(path, bytes);
    QRireki h(500);
    ASSERT_EQ(h.ReadFile(path.c_str()), QS_BadDictionary);
    EXPECT_EQ(h.CountRecord(), 9);
    EXPECT_EQ(std::memcmp(h.GetRecPtr(0), src.GetRecPtr(0), 410), 0);
  }
}

TEST(RirekiFile, MissingFileEmptiesTheHistory) {
  TempDir dir;
  QRireki h(10);
  Save(h, u"あ", u"亜");
  EXPECT_EQ(h.ReadFile(dir.File("none").c_str()), QS_CannotOpen);
  EXPECT_EQ(h.CountRecord(), 0);
  EXPECT_EQ(h.WriteFile(dir.File("no/such/folder/jkrc").c_str()), QS_CannotOpen);
}

TEST(RirekiFile, FailedWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("jkrc");
  QRireki h(500);
  Fill(h, 5);
  ASSERT_EQ(h.WriteFile(path.c_str()), 0);
  const std::vector<uint8_t> before = ReadBytes(path);

  Save(h, u"あたらしい", u"新しい");
  for (QFaultOp op : {QFaultWrite, QFaultSync, QFaultClose}) {
    QFaultScope scope;
    QFaultArm(op, 1, QFaultTorn);
    EXPECT_NE(h.WriteFile(path.c_str()), 0) << op;
    EXPECT_EQ(ReadBytes(path), before) << op;
    EXPECT_EQ(dir.Count(), 1u) << "the temporary file is removed";
  }
  ASSERT_EQ(h.WriteFile(path.c_str()), 0);
  QRireki back(500);
  back.ReadFile(path.c_str());
  EXPECT_EQ(Hyoki(back.GetRecPtr(0)), u"新しい");
}

// The history as a reader finds it: notation and word of each entry, front first.
std::vector<std::pair<std::u16string, uint16_t>> Entries(QRireki &h) {
  std::vector<std::pair<std::u16string, uint16_t>> out;
  for (int i = 0; i < h.CountRecord(); ++i) {
    const QKR_REC *r = h.GetRecPtr(static_cast<uint16_t>(i));
    out.emplace_back(Hyoki(r), r->m_nWord);
  }
  return out;
}

std::vector<std::pair<std::u16string, uint16_t>> Reread(const std::string &path, uint16_t capacity = 500) {
  QRireki back(capacity);
  back.ReadFile(path.c_str());
  return Entries(back);
}

// Learning appends to the journal and leaves the file alone; a reader replays it (an entry
// put in front again moves there, a special word replaces a stored one). A deletion, or a
// journal that would hold more records than the history has entries, writes the file
// whole and the journal goes.
TEST(RirekiJournal, SavesAppendToTheJournalUntilTheFileIsWrittenWhole) {
  TempDir dir;
  const std::string path = dir.File("jkrc"), journal = path + ".learning";
  QRireki h(500);
  Fill(h, 5);
  ASSERT_EQ(h.SaveFile(path.c_str(), false), 0);  // no file yet: written whole
  const std::vector<uint8_t> file = ReadBytes(path);
  EXPECT_FALSE(fs::exists(journal));

  Save(h, u"あめ", u"飴");
  h.PutQueue(W(u"くも"), 2, W(u"蜘蛛"), 2);
  ASSERT_EQ(h.SaveFile(path.c_str(), false), 0);
  Save(h, ReadingOf(3), NotationOf(3), 3);   // stored: moves to the front
  Save(h, ReadingOf(1), NotationOf(1), 240);  // a special word replaces the stored one
  ASSERT_EQ(h.SaveFile(path.c_str(), false), 0);
  EXPECT_EQ(ReadBytes(path), file);
  EXPECT_EQ(fs::file_size(journal), 28u + 4 * 422);
  EXPECT_EQ(Reread(path), Entries(h));
  EXPECT_EQ(Entries(h).front(), std::make_pair(NotationOf(1), uint16_t{240}));

  // A reader's history goes on through the same journal.
  QRireki next(500);
  ASSERT_EQ(next.ReadFile(path.c_str()), 0);
  Save(next, u"かき", u"柿");
  ASSERT_EQ(next.SaveFile(path.c_str(), false), 0);
  EXPECT_EQ(ReadBytes(path), file);
  EXPECT_EQ(Reread(path), Entries(next));

  next.DeleteRirekiExt(W(u"あめ"), 2, W(u"飴"), 1);
  ASSERT_EQ(next.SaveFile(path.c_str(), false), 0);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(Reread(path), Entries(next));

  for (int i = 0; i < 500 + 2; ++i) {
    Save(next, ReadingOf(100 + i), NotationOf(100 + i));
    ASSERT_EQ(next.SaveFile(path.c_str(), false), 0);
  }
  EXPECT_EQ(fs::file_size(journal), 28u + 422);  // written whole at the bound, then one more
  EXPECT_EQ(Reread(path), Entries(next));
  ASSERT_EQ(next.WriteFile(path.c_str()), 0);
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(Reread(path), Entries(next));

  // The file written since by another process (a server quitting as this one took over):
  // the next save writes the whole file, not to a journal that follows the old one.
  QRireki quitting(500);
  ASSERT_EQ(quitting.ReadFile(path.c_str()), 0);
  Save(next, u"なし", u"梨");
  ASSERT_EQ(next.SaveFile(path.c_str(), false), 0);
  ASSERT_EQ(quitting.WriteFile(path.c_str()), 0);
  Save(next, u"かき", u"牡蠣");
  ASSERT_EQ(next.SaveFile(path.c_str(), false), 0);
  EXPECT_EQ(Reread(path), Entries(next));
}

// A journal left beside a file put in the history's place since (a restored copy) follows
// another file: it is dropped unread.
TEST(RirekiJournal, AJournalOfAReplacedFileIsDropped) {
  TempDir dir;
  const std::string path = dir.File("jkrc");
  QRireki h(500), other(500);
  Fill(h, 3);
  Fill(other, 2);
  ASSERT_EQ(h.WriteFile(path.c_str()), 0);
  ASSERT_EQ(other.WriteFile(dir.File("copy").c_str()), 0);
  Save(h, u"あめ", u"飴");
  ASSERT_EQ(h.SaveFile(path.c_str(), false), 0);
  ASSERT_TRUE(fs::exists(path + ".learning"));
  fs::rename(dir.File("copy"), path);
  EXPECT_EQ(Reread(path), Entries(other));
  EXPECT_FALSE(fs::exists(path + ".learning"));
}

// A journal that cannot be read at open (an I/O error) stays for the next reader, which
// finds the learning it holds.
TEST(RirekiJournal, AJournalThatCannotBeReadIsKept) {
  TempDir dir;
  const std::string path = dir.File("jkrc");
  QRireki h(500);
  Fill(h, 3);
  ASSERT_EQ(h.WriteFile(path.c_str()), 0);
  Save(h, u"あめ", u"飴");
  ASSERT_EQ(h.SaveFile(path.c_str(), false), 0);
  const std::vector<uint8_t> journal = ReadBytes(path + ".learning");
  ASSERT_FALSE(journal.empty());
  uint32_t reads = 0;
  {
    QFaultScope faults;
    QRireki counting(500);
    QFaultReset();
    counting.ReadFile(path.c_str());
    reads = QFaultCalls(QFaultRead);
  }
  ASSERT_GE(reads, 1u);
  {
    QFaultScope faults;
    QRireki failing(500);
    QFaultReset();
    QFaultArm(QFaultRead, reads);  // the journal's read
    failing.ReadFile(path.c_str());
  }
  EXPECT_EQ(ReadBytes(path + ".learning"), journal);
  EXPECT_EQ(Reread(path), Entries(h));
}

// Files of the folder whose name begins with prefix, sorted.
std::vector<std::string> Named(const TempDir &dir, const std::string &prefix) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A history file written whole, then three saves of one entry each through the journal.
struct JournaledHistory {
  TempDir dir;
  std::string path = dir.File("jkrc"), journal = path + ".learning";
  QRireki h{500};
  std::vector<std::pair<std::u16string, uint16_t>> file;  // what the file alone holds
  JournaledHistory() {
    Fill(h, 3);
    EXPECT_EQ(h.WriteFile(path.c_str()), 0);
    file = Entries(h);
    for (const char16_t *n : {u"一", u"二", u"三"}) {
      Save(h, std::u16string(u"かず") + n, n);
      EXPECT_EQ(h.SaveFile(path.c_str(), false), 0);
    }
    EXPECT_EQ(fs::file_size(journal), 28u + 3 * 422);
  }
};

// A folder copied elsewhere (new inodes, as cp -a or a restore makes them) keeps every
// learning of its journal: the journal names its file by what it holds.
TEST(RirekiJournal, ACopiedFolderKeepsTheJournalsLearning) {
  JournaledHistory j;
  TempDir copy;
  for (const char *name : {"jkrc", "jkrc.learning"})
    fs::copy_file(j.dir.File(name), copy.File(name));
  EXPECT_EQ(Reread(copy.File("jkrc")), Entries(j.h));
  // The copy's history goes on through its journal.
  QRireki next(500);
  ASSERT_EQ(next.ReadFile(copy.File("jkrc").c_str()), 0);
  Save(next, u"かき", u"柿");
  ASSERT_EQ(next.SaveFile(copy.File("jkrc").c_str(), false), 0);
  EXPECT_EQ(fs::file_size(copy.File("jkrc.learning")), 28u + 4 * 422);
  EXPECT_EQ(Reread(copy.File("jkrc")), Entries(next));
}

// One damaged record drops itself only: the saves after it still count. The journal is kept
// aside as a copy and the next save writes the whole file.
TEST(RirekiJournal, ADamagedRecordDropsOnlyItself) {
  JournaledHistory j;
  std::vector<uint8_t> bytes = ReadBytes(j.journal);
  bytes[28 + 422 + 8 + 2] ^= 0x10;  // the second save's reading
  WriteBytes(j.journal, bytes);
  QRireki back(500);
  ASSERT_EQ(back.ReadFile(j.path.c_str()), 0);
  auto expected = j.file;
  expected.insert(expected.begin(), {{u"三", 273}, {u"一", 273}});
  EXPECT_EQ(Entries(back), expected);
  const std::vector<std::string> copies = Named(j.dir, "jkrc.learning.damaged-");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadBytes(j.dir.File(copies[0].c_str())), bytes);
  Save(back, u"かき", u"柿");
  ASSERT_EQ(back.SaveFile(j.path.c_str(), false), 0);
  EXPECT_FALSE(fs::exists(j.journal));
  EXPECT_EQ(Reread(j.path), Entries(back));
}

// Every kind of damage of a journal's header: kept aside as a copy (never removed unread),
// the file's history read. A header cut short is a first save a crash tore: it held nothing
// acknowledged. A save torn inside its records counts not at all, the ones before it do.
TEST(RirekiJournal, EveryDamageOfTheJournalKeepsTheFileAndACopy) {
  struct Case {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
    bool copied;
    int saves;  // of the three that are read
  };
  const Case cases[] = {
      {"empty", [](std::vector<uint8_t> &b) { b.clear(); }, false, 0},
      {"header cut", [](std::vector<uint8_t> &b) { b.resize(20); }, false, 0},
      {"zeroed", [](std::vector<uint8_t> &b) { std::fill(b.begin(), b.end(), 0); }, true, 0},
      {"random",
       [](std::vector<uint8_t> &b) {
         uint32_t x = 12345;
         for (uint8_t &v : b) v = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
       },
       true, 0},
      {"text", [](std::vector<uint8_t> &b) { std::string t(b.size(), 'a'); std::copy(t.begin(), t.end(), b.begin()); },
       true, 0},
      {"one bit of the magic", [](std::vector<uint8_t> &b) { b[3] ^= 0x10; }, true, 0},
      {"one bit of the file's name", [](std::vector<uint8_t> &b) { b[13] ^= 0x01; }, true, 0},
      {"another kind's journal", [](std::vector<uint8_t> &b) { std::memcpy(b.data(), "QELBNYJ2", 8); }, true, 0},
      {"torn in the last save", [](std::vector<uint8_t> &b) { b.resize(b.size() - 100); }, false, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    JournaledHistory j;
    std::vector<uint8_t> bytes = ReadBytes(j.journal);
    c.damage(bytes);
    WriteBytes(j.journal, bytes);
    QRireki back(500);
    EXPECT_EQ(back.ReadFile(j.path.c_str()), 0);
    auto expected = j.file;
    const char16_t *notes[] = {u"一", u"二", u"三"};
    for (int s = 0; s < c.saves; ++s) expected.insert(expected.begin(), {notes[s], 273});
    EXPECT_EQ(Entries(back), expected);
    const std::vector<std::string> copies = Named(j.dir, "jkrc.learning.damaged-");
    ASSERT_EQ(copies.size(), c.copied ? 1u : 0u);
    if (c.copied) {
      EXPECT_EQ(ReadBytes(j.dir.File(copies[0].c_str())), bytes);
      EXPECT_FALSE(fs::exists(j.journal));
    }
  }
}

// A history file that cannot be read whole (damaged, cut short) answers 202 and takes its
// journal whatever file that follows: its learning is all that is left of the file's last
// days.
TEST(RirekiJournal, ADamagedFileStillTakesItsJournal) {
  JournaledHistory j;
  std::vector<uint8_t> bytes = ReadBytes(j.path);
  bytes[3] ^= 0x10;  // "jkrs"
  WriteBytes(j.path, bytes);
  QRireki back(500);
  EXPECT_EQ(back.ReadFile(j.path.c_str()), QS_BadDictionary);
  EXPECT_EQ(Entries(back), (std::vector<std::pair<std::u16string, uint16_t>>{{u"三", 273}, {u"二", 273}, {u"一", 273}}));
}

// A journal as earlier builds wrote it (its file named by inode and modification time) is
// still read, so that learning a crash left under such a build is not lost.
TEST(RirekiJournal, AJournalOfEarlierBuildsIsStillRead) {
  TempDir dir;
  const std::string path = dir.File("jkrc");
  QRireki h(500);
  Fill(h, 2);
  ASSERT_EQ(h.WriteFile(path.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  auto put32 = [](std::vector<uint8_t> &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  auto put64 = [&](std::vector<uint8_t> &b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v >> 32));
    put32(b, static_cast<uint32_t>(v));
  };
  std::vector<uint8_t> journal = {'Q', 'E', 'L', 'R', 'K', 'J', '1', 0};
  put64(journal, static_cast<uint64_t>(st.st_ino));
  put64(journal, static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec));
  put32(journal, Crc32(journal.data(), 24));
  // One save of one entry: 柿 read かき, word 273.
  std::vector<uint8_t> rec = {'R', 'K', 'R', 'C'};
  put32(rec, 0x80000001u);
  std::vector<uint8_t> entry(410, 0);
  entry[1] = 2, entry[2] = 0x30, entry[3] = 0x4B, entry[4] = 0x30, entry[5] = 0x4D;  // かき
  entry[205] = 1, entry[206] = 0x67, entry[207] = 0xFF;                              // 柿
  entry[408] = 0x01, entry[409] = 0x11;                                                // 273
  rec.insert(rec.end(), entry.begin(), entry.end());
  put32(rec, Crc32(rec.data() + 4, 4 + 410));
  journal.insert(journal.end(), rec.begin(), rec.end());
  WriteBytes(path + ".learning", journal);
  QRireki back(500);
  ASSERT_EQ(back.ReadFile(path.c_str()), 0);
  auto expected = Entries(h);
  expected.insert(expected.begin(), {u"柿", 273});
  EXPECT_EQ(Entries(back), expected);
  EXPECT_EQ(Hyoki(back.GetRecPtr(0)), u"柿");
  EXPECT_EQ(Yomi(back.GetRecPtr(0)), u"かき");
  // Not appended to: the next save writes the file whole, the one after starts a journal
  // of the current kind.
  Save(back, u"なし", u"梨");
  ASSERT_EQ(back.SaveFile(path.c_str(), false), 0);
  EXPECT_FALSE(fs::exists(path + ".learning"));
  Save(back, u"もも", u"桃");
  ASSERT_EQ(back.SaveFile(path.c_str(), false), 0);
  expected.insert(expected.begin(), {{u"桃", 273}, {u"梨", 273}});
  EXPECT_EQ(Reread(path), expected);
  EXPECT_EQ(ReadBytes(path + ".learning").at(6), '2');
}

// Saves of learning, killed at each of their writes, syncs and truncations (cleanly, and a
// write torn half way) over a run that appends, writes whole after a deletion and at the
// journal's bound: the next reader finds the history of the last acknowledged save or of
// the one under way, never less.
TEST(RirekiJournal, ACrashAtAnySaveOperationLosesNoAcknowledgedLearning) {
  TempDir dir;
  const std::string path = dir.File("jkrc");
  using History = std::vector<std::pair<std::u16string, uint16_t>>;
  // Save n: eight entries (one of them put in front again); save 3 also deletes one.
  auto learn = [](QRireki &h, int n) {
    for (int i = 0; i < 8; ++i) Save(h, ReadingOf(n * 8 + i), NotationOf(n * 8 + i), static_cast<uint16_t>(n));
    Save(h, ReadingOf(n * 4), NotationOf(n * 4), 240);
    if (n == 3) h.DeleteRirekiExt(W(ReadingOf(9)), L(ReadingOf(9)), W(NotationOf(9)), L(NotationOf(9)));
  };
  constexpr int kSaves = 12;
  constexpr uint16_t kCapacity = 40;  // the journal's bound (as many records) falls inside, twice
  // What each save leaves (an oracle in memory), and the run's operations.
  std::vector<History> after;
  {
    QRireki o(kCapacity);
    after.push_back(Entries(o));
    for (int n = 0; n < kSaves; ++n) {
      learn(o, n);
      after.push_back(Entries(o));
    }
  }
  auto run = [&](QRireki &h) {
    int acknowledged = 0;
    for (int n = 0; n < kSaves; ++n, ++acknowledged) {
      learn(h, n);
      if (h.SaveFile(path.c_str(), false) != 0) break;
    }
    return acknowledged;
  };
  auto session = [&](const std::function<void()> &begin) {
    QRireki h(kCapacity);
    h.ReadFile(path.c_str());
    begin();
    return run(h);
  };
  const ZvJournalCrashCount count =
      ZvJournalCrashSweep(path, after, session, [&] { return Reread(path, kCapacity); });
  std::printf("history save crash points: %d tried, %d also kept the save under way; 0 acknowledged lost\n",
              count.tried, count.fresh);
}

}  // namespace
