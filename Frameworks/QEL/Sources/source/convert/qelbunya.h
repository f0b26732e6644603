// Field ("bunya") dictionaries and the field selector.
//
// A field dictionary maps word ids to the fields (16-bit codes) they belong to, with a
// score and a weight (0-7) per entry. The engine keeps a main one (shipped, read-only) and
// a user one (learned, saved as the user's field file). Each result model owns a selector,
// QBunya, that keeps the fields of the recent text and scores candidates by them.
//
// File, big-endian:
//   0   magic, NUL-padded to 16: "$OXTA_BDIC$" or "$OXTA_BNY_MDIC$" (main),
//       "$OXTA_BNY_UDIC$" (user), "$OXTA_BNY_EDIC$" (expert)
//   16  name (48)   64 copyright (48)   112 version (8)   120 date, eight digits (8)
//   128 u32 index offset (256)   132 u32 index length (3840)   136 u16 index entries in use
//   138 u16 8   144 u32 data offset (4096)   148 u32 data length   152 u16 block size
//   154 u16 8   156 u32 record count   160 zeros to 256
//   index: 8-byte entries ascending by first word id: u32 first word id, u16 block number,
//          u16 bytes used; block n lies at data offset + n * block size
//   record: u32 word key, u16 field code, u8 score, u8 weight
// Main and expert blocks keep their records sorted by key; a user block keeps them in the
// order they were added, oldest first.
//
// Word key: ids of dictionary numbers 1, 3, 4 and 8 are keyed by their 24-bit record id with
// the low nibble cleared; any other id is its own key, must lie in 0x1000000-0x7FFFFFFF and
// can only be learned into a user dictionary.
//
// Learning journal "<file>.learning" (qeljournal.h), so that a learning costs an appended
// record, not the whole file: magic "QELBNYJ2" (that of earlier builds, "QELBNYJ1", still
// read), records of magic "BNYR" whose payload is the
// learned record as in a block (word key, field code, score, weight). Opening the file adds
// the whole saves' records again, in order, in memory only; a journal of another file is not
// read, and the next save starts it anew.
//
// Invariants once a file is open (checked before anything is kept): the index and the data
// area lie inside the file; the block size is a non-zero multiple of 8; every entry's block
// lies inside the data area and no two entries share one; used bytes are a multiple of 8 and
// at most the block size; first word ids never decrease; sorted blocks are sorted; the record
// count is the sum of the records in the blocks.
#ifndef QELBUNYA_H
#define QELBUNYA_H

#include <cstdint>
#include <mutex>

#include "qelcmn.h"
#include "qeljournal.h"

class QMappedFile;
class QSaveFile;

inline constexpr int QBNY_MAXFIELD = 4;        // fields of one word in a table
inline constexpr int QBNY_QUEUE = 100;         // slots of a queue
inline constexpr int QBNY_HEADER = 256;
inline constexpr uint32_t QBNY_INDEXLEN = 3840;  // 480 entries
inline constexpr int QBNY_RECSIZE = 8;
inline constexpr uint16_t QBNY_MAIN_BLOCK = 4096;
inline constexpr uint16_t QBNY_USER_BLOCK = 1024;
inline constexpr int QBNY_USER_ENTRIES = 256;
inline constexpr uint16_t QBNY_MAXSCORE = 7;     // largest score or weight in a record
inline constexpr uint16_t QBNY_CAP = 15;         // largest score in the selector's tables
inline constexpr uint32_t QBNY_BREAK = 0x1F000020;  // word id of a sentence break
inline constexpr uint16_t QBNY_DEFAULT_FIELD = 1168;  // field of expert words without entries
inline constexpr uint32_t QBNY_JOURNAL_MAX = 1024;    // journal records before the file is written whole

// Dictionary kinds (by the magic).
enum : uint16_t { QBNY_NONE = 0, QBNY_MAIN = 1, QBNY_USER = 2, QBNY_EXPERT = 3 };

// Property ids of SetProperty / GetProperty.
enum : uint16_t {
  QBNY_PROP_NAME = 2,
  QBNY_PROP_COPYRIGHT = 3,
  QBNY_PROP_VERSION = 4,
  QBNY_PROP_DATE = 5,
  QBNY_PROP_BLOCKS = 16,
  QBNY_PROP_RECORDS = 18,
  QBNY_PROP_RECORDS2 = 19
};

// One field of a word or of the selector.
struct QBnyField {
  uint16_t code;
  uint8_t score;
  uint8_t weight;
};

// Up to four fields. The selector keeps its tables in descending score order.
struct QBnyTbl {
  uint16_t count;
  QBnyField data[QBNY_MAXFIELD];
  void Clear() { *this = QBnyTbl{}; }
  // Index of the entry with the code, or -1.
  int Find(uint16_t code) const;
};

// Ring of 100 eight-byte slots. A field record packs the word id in bits 0-31, the field
// code in 32-47, the score in 48-55 and the weight in 56-63; the selector's own queue holds
// just word ids.
class QBQueue {
 public:
  int Put(uint64_t slot);    // 1 when full (the slot is not kept)
  int Get(uint64_t *slot);   // the oldest; 1 when empty
  void Clear() { m_nCount = m_nRead = m_nWrite = 0; }
  uint16_t Count() const { return m_nCount; }

  static uint64_t MakeSlot(uint32_t wordId, uint16_t code, uint8_t score, uint8_t weight) {
    return uint64_t{wordId} | uint64_t{code} << 32 | uint64_t{score} << 48 | uint64_t{weight} << 56;
  }

 private:
  uint64_t m_aSlot[QBNY_QUEUE] = {};
  uint16_t m_nCount = 0;
  uint16_t m_nRead = 0;
  uint16_t m_nWrite = 0;
};

// Index entry in memory (host order).
struct QBnyIdx {
  uint32_t first;   // first word key covered
  uint16_t block;   // block number in the data area
  uint16_t used;    // bytes used in the block
};

class QBnyDic : public QCStatus {
 public:
  QBnyDic();  // holds nothing; status 0
  ~QBnyDic() override;
  QBnyDic(const QBnyDic &) = delete;
  QBnyDic &operator=(const QBnyDic &) = delete;

  // Reads a field dictionary file whole into memory: 0; 42 no path; 204 this dictionary is
  // building that file; 23/25/27 the file cannot be opened or read; 202 not a field
  // dictionary or a damaged one; 11 no memory. On failure the dictionary keeps what it held.
  // A user dictionary then learns its journal's whole saves again (writing nothing).
  int OpenFile(const char *path);
  // Starts building a main dictionary at path (through a temporary file that CloseFile
  // renames over path): 0; 42 no path; 23 it cannot be created; 26 a write failed; 11.
  int CreateFile(const char *path);
  // Replaces what the dictionary holds by an empty user dictionary in memory: 0; 11.
  int CreateUserDic();
  // Adds the queued records and saves the user dictionary whole (temporary file renamed over
  // path, so a failed save leaves the old file): 0; 42 no path; 1 not a user dictionary;
  // 23 the file cannot be created; 26 a write failed.
  int WriteFile(const char *path);
  // Adds the queued records and saves the user dictionary through its journal: the records
  // learned since the last save, appended and synced. The whole file is written instead
  // (WriteFile) when there is none yet, after a clear (CreateUserDic), once the journal would
  // hold more than QBNY_JOURNAL_MAX records, when another process has written the file since,
  // or with whole. 0 once it is all on the disk; else the failing write's status, and the
  // next save writes it again.
  int SaveFile(const char *path, bool whole);
  // Completes a dictionary being built (0 or the first write failure; on failure path keeps
  // what it held), then frees everything.
  int CloseFile();

  // Texts: name, copyright (48 bytes), version, date (8). Set cuts a longer text and answers
  // 46; Get copies the text (NUL-terminated when there is room), cuts it at size with 46.
  // Numbers (Get only): 16 block count (size 2 or 4), 18 and 19 record count (size 4).
  // 42 another id, a null buffer or a wrong size; 1 nothing loaded.
  int SetProperty(uint16_t id, const char *text, uint16_t length);
  int GetProperty(uint16_t id, void *out, uint16_t size);

  // User dictionary: learns the field of a word (Algorithms in qelbunya.cpp). Main being
  // built: appends the record. 42 zero id, score or weight above 7, an id that cannot be a
  // key (or is not in order while building); 45 no index entry covers it; 1 not writable;
  // 203 the index of a dictionary being built is full; 26 a write failed.
  int AddData(uint32_t wordId, uint16_t code, uint16_t score, uint16_t weight);
  // The word's fields in file order, at most 4: 0; 42 no table; 45 none (the table is then
  // empty, except for a word of dictionary number 3: field 1168, score 1, weight 1, and 0);
  // 1 nothing loaded.
  int SearchData(uint32_t wordId, QBnyTbl *table);

  int PutQueue(uint32_t wordId, uint16_t code, uint8_t score, uint8_t weight);  // 1 no queue or full
  int GetQueue();    // AddData of every queued record: 0 or the last failure
  int ClearQueue();  // 1 without a queue
  uint16_t QueueCount() const;

  uint16_t GetType() const { return m_nKind; }
  bool IsBuilding() const { return m_pSave != nullptr; }
  uint32_t GetRecordCount() const { return m_nRecords; }
  uint16_t GetEntryCount() const { return m_nEntries; }
  const QBnyIdx *GetEntry(uint16_t i) const { return i < m_nEntries ? &m_pIndex[i] : nullptr; }

  // The key of a word id (file comment above); false when the id cannot be one.
  static bool MakeKey(uint32_t wordId, uint32_t *key);
  // Kind of a 16-byte magic, QBNY_NONE when unknown.
  static uint16_t KindOfMagic(const uint8_t *magic);

 private:
  struct Header {
    uint8_t magic[16];
    char name[48];
    char copyright[48];
    char version[8];
    char date[8];
    uint16_t blockSize;
    uint32_t dataLength;
  };

  void Free();
  void InitHeader(const char *magic, const char *name, uint16_t blockSize);
  void HeaderImage(uint8_t *image, uint16_t entries, uint32_t indexLength) const;
  int FindEntry(uint32_t key) const;
  int AddUser(uint32_t key, uint16_t code, uint8_t score, uint8_t weight);
  int AddBuild(uint32_t key, uint16_t code, uint8_t score, uint8_t weight);
  int WriteAt(uint32_t offset, const void *data, uint32_t length);
  int WriteBuildState(bool withBlock);
  const uint8_t *LoadBlock(int entry);
  uint16_t IndexCountInFile() const;
  int DrainQueue();  // GetQueue with m_QueueLock held
  int WriteWhole(const char *path);
  void Track(uint32_t key, uint16_t code, uint8_t score, uint8_t weight);
  void ReplayJournal(const char *path);
  void FollowFile(const char *path);

  uint16_t m_nKind = QBNY_NONE;
  Header m_Head{};
  uint32_t m_nRecords = 0;
  QBnyIdx *m_pIndex = nullptr;  // m_nIndexCap entries, m_nEntries in use
  uint16_t m_nEntries = 0;
  uint16_t m_nIndexCap = 0;
  uint8_t *m_pData = nullptr;  // whole data area of a user dictionary, else null
  const uint8_t *m_pView = nullptr;  // the data area read (m_pData or in m_pMap), else null
  QMappedFile *m_pMap = nullptr;     // the opened file of a field dictionary
  QBQueue *m_pQueue = nullptr;  // user dictionaries only

  // Building a main dictionary.
  QSaveFile *m_pSave = nullptr;
  char *m_pPath = nullptr;        // target path
  uint8_t *m_pBlock = nullptr;    // current block (the last index entry)
  uint32_t m_nLastKey = 0;        // key of the last record added
  int m_nBuildError = 0;          // first write failure
  uint8_t *m_pLoad = nullptr;     // a written block read back for searching
  int m_nLoadEntry = -1;
  // The journal's side: the records learned since the file and its journal last held
  // everything, as AddUser was given them.
  uint8_t *m_pPending = nullptr;  // QBNY_JOURNAL_MAX records of 8 bytes
  uint32_t m_nPending = 0;
  bool m_bWhole = true;         // the next save writes the whole file
  bool m_bReplaying = false;    // the journal's records are being added again
  QJournal m_Journal;
  // Taken by the queue's draining: the first reader after a learning saves what was queued
  // while other conversions may read too (learning itself runs alone). Saves take it too:
  // they run beside readers, and the records pending for the journal change under it.
  std::mutex m_QueueLock;
};

// The field selector of one result model.
class QBunya : public QCStatus {
 public:
  // Either dictionary may be null; neither is owned.
  QBunya(QBnyDic *mainDic, QBnyDic *userDic);
  ~QBunya() override = default;

  int SelectWord(uint32_t wordId);
  int SelectBunya(const QBnyTbl *table);  // 42 no table
  int BreakBunya();
  int ResetBunya();

  int SetRequisiteScore(uint16_t score);  // 1-15, else 1
  uint16_t GetRequisiteScore() const { return m_nRequisite; }
  int SetCurrentBunya(uint16_t code);                        // 1 for code 0
  int SetCurrentBunya(const uint16_t *codes, uint16_t count);  // 1 for no codes
  uint16_t GetCurrentBunya();                // the first active field, or 0
  uint16_t GetCurrentBunya(uint16_t *dst);   // every active field (up to 4); their number

  uint16_t GetBunyaScore(uint32_t wordId);
  uint16_t GetBunyaScore(const QBnyTbl *table);

  int SearchWord(uint32_t wordId, QBnyTbl *table);  // 205 without a main dictionary
  int LearnWord(uint32_t wordId, uint16_t code, uint16_t score, uint16_t weight);  // 205 no user
  int PutQueue(uint32_t wordId);  // 1 when full
  int PutQueue(uint32_t wordId, uint16_t code, uint8_t score, uint8_t weight);  // 205 no user
  int GetQueue();
  int ClearQueue();

  // The tables: 0 current, 1 sentence (T0), 2 and 3 history (T1, T2).
  const QBnyTbl &GetTable(int which) const;
  // Merges src into dst, scores capped at cap (Algorithms in qelbunya.cpp).
  static void MergeTable(QBnyTbl &dst, const QBnyTbl &src, uint16_t cap);

 private:
  uint16_t ScoreOf(const QBnyTbl &fields) const;

  QBnyDic *m_pMainDic;
  QBnyDic *m_pUserDic;
  uint16_t m_nRequisite = 5;
  QBnyTbl m_tCurrent{};
  QBnyTbl m_tSentence{};  // T0
  QBnyTbl m_tHistory1{};  // T1
  QBnyTbl m_tHistory2{};  // T2
  QBQueue m_Queue;
};

#endif
