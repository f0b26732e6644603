// Learning area of a user dictionary (fixed area 2) and the reader of the fixed-area table.
//
// Area layout (big-endian):
//   0    lowest learning kind (2), 1 highest kind (89), 2 u16 block length (2048),
//   4    u16 mask words per block (16), 6 u16 word ids per group (31),
//   4k   u32 offset of kind k's block from the area start, for k from lowest to highest,
//   512  the blocks; several kinds share one.
// Block: the mask words, then the groups of word ids. The ids form one list, packed from
// the first slot, oldest first; the first 0 slot ends it. Mask word g is the OR over the ids
// of group g of 1 << ((id >> 4) & 31); the first zero mask word ends the groups in use.
// A word's priority under a kind is its 1-based position in the kind's block.
//
// Every value read from the directory is checked against the area before a block is read
// or written; a directory or block offset that cannot be right gives QS_BadDictionary.
//
// Saving. A changed block is staged, and Flush writes the staged blocks: first as one save
// of the learning journal beside the dictionary ("<dictionary>.learning", a QJournal whose
// records are a u32 area offset and the block, and whose header names the dictionary by
// inode, area position and block length), then in place. A block torn in place by a crash
// is thus restored from the journal when the dictionary is next opened for writing; a save
// torn in the journal counts not at all (its learning was never acknowledged), so a
// request's pairs are learned together or not at all. Once the journal grows past
// kLrnJournalCompact the dictionary is synced and the journal removed; a clean close syncs
// the dictionary and removes the journal. A journal whose header names another file (a
// dictionary replaced since) is removed unread; one in the layout of earlier builds
// ("QELLRNJ1") is read once.
//
// A block whose journal record cannot be written (a full disk) stays staged in memory: the
// manager reads it from there, Flush answers the write's status, and every later Flush (the
// next learning, QDMSaveLearning) writes it again.
#ifndef QELLRN_H
#define QELLRN_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "QELStatus.h"
#include "qelfile.h"
#include "qeljournal.h"

struct QJriInf;
struct QDFixIndex;

enum : uint32_t {
  QLRN_DIR_SIZE = 512,
  QLRN_MAX_PAIRS = 5,
  // As the builder writes the area.
  QLRN_LOW = 2,
  QLRN_HIGH = 89,
  QLRN_BLOCK_LEN = 2048,
  QLRN_MASKS = 16,
  QLRN_PER_GROUP = 31,
  QLRN_BLOCKS = 46,
  QLRN_AREA_SIZE = QLRN_DIR_SIZE + QLRN_BLOCKS * QLRN_BLOCK_LEN,  // 94,720
};

// Journal bytes past which a flush that leaves nothing staged syncs the dictionary and
// empties the journal.
inline constexpr uint32_t kLrnJournalCompact = 64 * 1024;

// Block number (1-46) of each learning kind 2-89 as the builder lays the area out; the
// offset written for kind k is table[k] * 2048 - 1536. Entries below 2 are 0.
extern const uint8_t learntbl[QLRN_HIGH + 1];

// A learning request: up to five (learning kind, word id) pairs.
struct QLrnInf {
  uint8_t m_nCount = 0;
  uint8_t m_aKind[QLRN_MAX_PAIRS] = {};
  uint32_t m_aWordId[QLRN_MAX_PAIRS] = {};

  QLrnInf() = default;
  QLrnInf(uint8_t kind, uint32_t id);
  void Clear() { *this = QLrnInf(); }
  // 42 when kind or id is 0; 46 when five pairs are held.
  QELStatus AddLrnInf(uint8_t kind, uint32_t id);
  // From a clause's word records: kinds holds one learning kind per reading position.
  QELStatus SetData(const uint8_t *kinds, const QJriInf *jri);
  // Each word's own first reading code as its kind.
  QELStatus SetData(const QJriInf *jri);
};

class QLrnMgr : public QBufferingObject {
 public:
  // Opens the region and reads the directory: the seek or read status, 11 without memory,
  // 202 for a directory that does not fit the region; the status of a journal that cannot be
  // read (it is kept for the next open).
  QLrnMgr(QFStream &stream, int mode, uint32_t start, int32_t size);
  ~QLrnMgr() override;

  // Makes kind's block the loaded one: 1 below the lowest kind; kinds above the highest
  // use the highest kind's block.
  QELStatus Load(uint8_t kind);
  // The stored form of a word id (renumbered main-dictionary ids).
  static uint32_t GetWordId(uint32_t id);
  // Removes a mapped id from the loaded block; answers the group it worked in.
  int DelLearn(uint32_t id);
  void MakeVector();
  // Stages the loaded block and flushes.
  QELStatus Save();
  // Writes the staged blocks (journal, then in place): 0 once they are on the disk, else
  // the failing write's status (they stay staged).
  QELStatus Flush();
  // Whether staged learning is not yet on the disk.
  bool HasUnsaved() const;

  QELStatus Learn(const QLrnInf *request);
  uint32_t Priority(uint8_t kind, uint32_t id);
  // Priority(kind, id) without changing the manager, for callers on several threads while
  // nothing changes the learning: the block is taken as Load would take it, a file block
  // read at its position (each thread keeps the last one it read until the learning
  // changes). False when Priority must answer instead (a failed read, or a block Load
  // mends).
  bool PeekPriority(uint8_t kind, uint32_t id, uint32_t *priority) const;
  uint32_t Priority(const QLrnInf *request);
  QELStatus Erase(const QLrnInf *request);
  QELStatus ClearAll();

  uint8_t GetLowKind() const { return m_nLow; }
  uint8_t GetHighKind() const { return m_nHigh; }
  uint32_t GetLoadedOffset() const { return m_nBlockOff; }

 private:
  uint32_t SlotCount() const { return uint32_t(m_nMasks) * m_nPerGroup; }
  uint32_t Slot(uint32_t i) const;
  void SetSlot(uint32_t i, uint32_t v);
  uint32_t Mask(uint32_t g) const;
  void Shift(uint32_t from);  // slots from+1.. move one forward, the last becomes 0
  QELStatus BlockOffset(uint8_t kind, uint32_t *offset) const;
  bool ValidBlock(uint32_t offset) const;
  // The loaded block becomes (or replaces) the staged image of its offset: 11 without memory.
  QELStatus Stage();
  int FindStaged(uint32_t offset) const;
  int StagedSlot(uint32_t offset);
  QELStatus StageReplayed(uint32_t offset, const uint8_t *image);
  QELStatus AppendJournal();
  void WriteInPlace();
  void Compact();
  void Recover();
  QJournal::Replayed ReplayFirstLayout(const std::function<void(const uint8_t *)> &stage);

  struct Staged {
    uint32_t m_nOffset;
    uint8_t *m_pImage;
    bool m_bJournaled;  // its record is on the disk; only the write in place is missing
  };
  Staged *m_pStaged = nullptr;
  uint32_t m_nStaged = 0;
  uint32_t m_nStagedCap = 0;
  std::string m_Path;                // the dictionary's
  std::optional<QJournal> m_Journal;  // none: the path is unknown
  bool m_bReadOnly = false;           // the journal is only read, into memory

  uint8_t *m_pDir = nullptr;
  uint8_t m_nLow = 0;
  uint8_t m_nHigh = 0;
  uint16_t m_nBlockLen = 0;
  uint16_t m_nMasks = 0;
  uint16_t m_nPerGroup = 0;
  uint8_t *m_pBlock = nullptr;
  uint32_t m_nBlockOff = 0;  // area offset of the loaded block, 0 when none
  // Changes with every staged block and flush (PeekPriority's threads read again then).
  void NewGeneration();
  uint64_t m_nGeneration = 0;
};

// The fixed-area table (fixed start to index start).
class QStaticData : public QBufferingObject {
 public:
  // Reads the 64-byte table: 11 without memory, the seek or read status, 202 when an area
  // lies outside the fixed area.
  QStaticData(QFStream &stream, int mode, uint32_t start, int32_t size);
  ~QStaticData() override;

  // Seeks to the area; its absolute file position and size (0 and 1 without a table).
  QELStatus GetDataInfo(int area, uint32_t *position, uint32_t *size);
  uint32_t GetFilePos(int area) const;
  uint32_t GetDataSize(int area) const;
  // 1 without a table, 46 when length is below the area's size, else seek and read.
  QELStatus GetData(int area, void *buffer, uint32_t length);

 private:
  QDFixIndex *m_pTable = nullptr;
};

#endif
