// Conversion history: committed (reading, notation) pairs, most recent first, for history
// prediction. One engine-wide history (capacity 500, saved as the "jkrc" file) and an
// optional local history per context (capacity 1500, memory only).
//
// Invariants: the entries in use are packed at the front of the array, most recent first;
// an entry with notation length 0 is empty and ends the list; every entry's lengths are at
// most 101 and its texts are zero-padded. Commits wait in a 100-entry queue until the next
// count, search, write or merge, so the last one can still be cancelled.
//
// "jkrc" file, big-endian: magic "jkrc", u16 version 0x0100, u16 entry count (the writer's
// capacity), then count entries of 410 bytes, empty ones as zeros.
//
// Its journal "jkrc.learning" (qeljournal.h) carries the entries put in front since the file
// was last written whole, so that a learning costs an appended record, not the whole file:
// magic "QELRKJ2\0" (that of earlier builds, "QELRKJ1\0", still read), records of magic
// "RKRC" whose payload is the entry as in the file.
// Reading puts the whole saves' entries in front again, in order; a journal of another file
// is dropped.
#ifndef QELHIST_H
#define QELHIST_H

#include <cstdint>
#include <mutex>

#include "qelcmn.h"
#include "qeljournal.h"

constexpr int QKR_MAXLEN = 101;        // longest reading or notation
constexpr int QKR_RECSIZE = 410;       // bytes of an entry in memory and in the file
constexpr int QKR_QUEUE = 100;         // pending entries
constexpr int QKR_DEFAULT = 500;       // capacity of the engine-wide history (and of capacity 0)
constexpr int QKR_LOCAL = 1500;        // capacity of a context's local history
constexpr int QKR_HEADER = 8;          // bytes of the file header
constexpr int QKR_VERSION = 0x0100;
constexpr int QKR_WORD_CLAUSE = 273;   // word of a plain committed clause

// One history entry (host byte order in memory, big-endian in the file).
struct QKR_REC {
  uint16_t m_nYomiLen;            // 0-101
  uint16_t m_aYomi[QKR_MAXLEN];   // reading, zero-padded
  uint16_t m_nHyokiLen;           // 0-101; 0 marks an empty entry
  uint16_t m_aHyoki[QKR_MAXLEN];  // notation, zero-padded
  uint16_t m_nWord;               // part-of-speech code, 273 for a plain clause, or 0

  // 0 when the entry's reading begins with the first n units of reading (Latin readings
  // compared without case); else the order of the entry against it. 1 for null or n = 0.
  int CmpYomi(const uint16_t *reading, uint16_t n) const;
  // 0 when the entry's notation begins with the first n units of notation; 1 for null or 0.
  int CmpHyoki(const uint16_t *notation, uint16_t n) const;
  // Same notation, and an entry reading that begins with the reading (any when its length
  // is 0).
  bool IsMatch(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
               uint16_t notationLength) const;
  void BigToHost();
  void HostToBig();
};
static_assert(sizeof(QKR_REC) == QKR_RECSIZE, "history entry layout");

// Ring of pending entries.
class QKRQueue {
 public:
  int Put(const QKR_REC &entry);  // 1 when full (nothing is dropped)
  int Get(QKR_REC &entry);        // the oldest; 1 when empty
  void Clear() { m_nCount = m_nRead = m_nWrite = 0; }
  uint16_t Count() const { return m_nCount; }

 private:
  QKR_REC m_aRec[QKR_QUEUE];
  uint16_t m_nCount = 0;
  uint16_t m_nRead = 0;
  uint16_t m_nWrite = 0;
};

class QRireki : public QCStatus {
 public:
  explicit QRireki(uint16_t capacity);  // 0 means 500; status 11 without memory
  ~QRireki() override;
  QRireki(const QRireki &) = delete;
  QRireki &operator=(const QRireki &) = delete;

  uint16_t GetCapacity() const { return m_nCapacity; }

  int Clear();       // every entry and the queue; 1 without an array
  int ClearQueue();  // 1 without a queue
  int CountRecord();  // merges the queue, then the entries in use
  int GetQueue();     // merges the queue oldest first; the last save's status

  // Puts an entry in front (a matching stored entry moves there instead): 0; 1 no array;
  // 42 a missing text; 224/226 a text over 101 units; 225 an empty notation.
  int SaveRireki(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                 uint16_t notationLength, uint16_t word);
  // Queues an entry (word 273 in the first form): 0; 1 no array or queue, or a full queue;
  // 42, 224, 225, 226 as SaveRireki.
  int PutQueue(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
               uint16_t notationLength);
  int PutQueue(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
               uint16_t notationLength, uint16_t word);

  // Indexes of the entries whose reading begins with reading (after merging the queue), at
  // most max; answers the count.
  int GetRireki(const uint16_t *reading, uint16_t length, uint16_t *indexes, uint16_t max);
  // The same over the reading and its converted forms (full width, katakana to hiragana).
  int GetRirekiExt(const uint16_t *reading, uint16_t length, uint16_t *indexes, uint16_t max);
  // First entry matching the pair over the reading's forms, or null.
  QKR_REC *SearchRirekiExt(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                           uint16_t notationLength);
  // Deletes every entry matching the pair over the reading's forms: 0; 1 without an array.
  int DeleteRirekiExt(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                      uint16_t notationLength);
  QKR_REC *GetRecPtr(uint16_t index);  // null at or beyond the capacity

  // Replaces the entries by the file's, then puts its journal's in front: 0, or the read's
  // status; 1 no array; 23 the file cannot be opened; 202 not a whole history file (another
  // magic or version leaves the history empty; a short file or one with impossible entries
  // gives its whole, valid entries). A file not read whole takes whatever journal lies
  // beside it: it is all that is left.
  int ReadFile(const char *path);
  // Reads file bytes as ReadFile does (202 for bytes that are not a whole history file).
  int ReadData(const uint8_t *data, uint32_t size);
  // Merges the queue and writes the whole history (through a temporary file renamed over
  // path): 0; 23 it cannot be created; 26 a write failed (path is then untouched). The
  // file's journal goes.
  int WriteFile(const char *path);
  // Merges the queue and saves through the journal: the entries put in front since the last
  // save, appended and synced. The whole file is written instead after a change the journal
  // cannot carry (a deletion, a clear, an unread file), once the journal would hold more
  // records than the history has entries, or with whole. 0 once it is all on the disk; else the failing
  // write's status, and the next save writes it again.
  int SaveFile(const char *path, bool whole);

 private:
  int CountInUse() const;
  int FirstEmpty() const;
  void DeleteAt(int index);
  int CheckPair(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                uint16_t notationLength) const;
  static void MakeRec(QKR_REC &rec, const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                      uint16_t notationLength, uint16_t word);

  void Track(const QKR_REC &put);
  int AppendJournal(const char *path);  // the pending puts as one save
  void ReplayJournal(const char *path, bool anyFile);

  uint16_t m_nCapacity;
  QKR_REC *m_pRec = nullptr;
  QKRQueue *m_pQueue = nullptr;
  // The journal's side (the history that is read from or saved to a file): the puts since
  // the file and its journal last held everything, as their calls gave them.
  QKR_REC *m_pPending = nullptr;
  uint32_t m_nPending = 0;
  bool m_bWhole = true;          // the next save writes the whole file
  QJournal m_Journal;
  // Taken by the queue's draining: the first reader after a learning saves what was queued
  // while other conversions may read too (learning itself runs alone).
  std::mutex m_QueueLock;
};

// The context's local history (none until its first save).
int QClearRirekiLocal(QRireki *local);  // 1 without one
// Deletes the pair and, when the reading and the notation share a leading run of lead units
// (0 < lead, below both lengths), the pair without it; 1 without a history or a text.
int QDeleteRirekiLocal(QRireki *local, const uint16_t *reading, const uint16_t *notation, uint16_t lead);
// In use and capacity (0 and 1500 without one, answering 1); nothing written for null outs.
int QCountRirekiLocal(QRireki *local, uint16_t *count, uint16_t *capacity);

#endif
