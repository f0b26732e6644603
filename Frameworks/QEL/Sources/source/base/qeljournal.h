// Learning journal beside a file, so that a learning costs an appended, synced record: the
// history's "jkrc.learning" and the user field dictionary's "bunya.dat.learning" (files
// otherwise written whole), and a user dictionary's "<dictionary>.learning" (its learning
// area's blocks, written in place after their records). Each kind names its magics and its
// record's payload size.
//
// Format, big-endian: header (8-byte magic, two u64 naming the file the journal follows, u32
// CRC-32 of those 24 bytes), then records of the kind's one size: 4-byte magic, u32 sequence
// from 1 (bit 31 on the last record of one save), the payload, u32 CRC-32 of sequence and
// payload. A file written whole is named by its contents (length with bit 63 set, CRC-32 of
// its bytes), so that a copy of the folder (a restore, a move to another disk) keeps its
// journal; a file written in place by its inode and the kind's tag. The kind's earlier
// header ("old" magic: inode and modification time in ns) is still read.
//
// A save's records count only when its last one is whole, so a save torn by a crash counts
// not at all (it was never acknowledged). Records stand alone: one whose checksum fails is
// dropped and the records after it still count. A header that is whole but not a journal's
// of this kind, and a journal with damaged records of a file written whole, are logged and
// moved aside ("<journal>.damaged-YYYYMMDD-HHMMSS"); a header cut short (a first save torn
// by a crash) holds nothing acknowledged.
//
// The journal's owner writes the file whole (then Follow), appends each save's records
// (Append: written past the last whole save, cut there, synced, a new journal's folder
// synced too) and, when it reads the file, learns the whole saves again (Replay); an owner
// that writes in place removes the journal (Drop) once the file is synced. Not shared
// between threads: the owner serialises its calls.
#ifndef QELJOURNAL_H
#define QELJOURNAL_H

#include <cstdint>
#include <functional>
#include <string>

struct QJournalKind {
  char magic[8];   // the header's
  char record[4];  // each record's
  uint32_t payload;
  bool inPlace = false;  // the file is written in place: the header names it by inode and tag
  uint64_t tag = 0;
  // The header of earlier builds (all zeros: none). Whole files: the same records, the file
  // named by inode and time; in place: the owner reads that layout (Replay answers kForeign).
  char oldMagic[8] = {};
};

class QJournal {
 public:
  // kDamaged: not a journal of this kind (moved aside).
  enum Replayed { kNoJournal, kUnread, kForeign, kDamaged, kOurs };

  explicit QJournal(const QJournalKind &kind) : m_Kind(kind) {}

  // The journal's path for the file at path.
  static std::string PathOf(const char *path);
  // The file at path holds everything: the journal (none yet) follows it from now on.
  void Follow(const char *path);
  // Follows no file.
  void Forget() { *this = QJournal(m_Kind); }
  // Whether the file at path is still the one followed (no other process wrote it since).
  bool StillFollows(const char *path) const;
  // The last Replay dropped damaged records (the journal moved aside) or read the earlier
  // layout: the file must be written whole before a journal may follow it again.
  bool NeedsWhole() const { return m_bNeedsWhole; }
  bool HasFile() const { return m_nFileId[0] != 0; }
  uint32_t Records() const { return m_nRecords; }
  // Bytes of the journal's whole saves (0: no journal yet).
  uint32_t Size() const { return m_nEnd; }
  // The journal goes and follows the file at path afresh: its saves are all in the file.
  void Drop(const char *path);

  // One save's count payloads (packed) as records, synced: 0, or the failing step's status
  // (23 the journal cannot be opened; 26 a write; 11 memory). A failed save leaves the
  // journal's whole saves as they were; the next one writes past them again.
  int Append(const char *path, const uint8_t *payloads, uint32_t count);
  // Follows the file at path and hands each payload of the journal's whole saves to apply,
  // in order, reading at most maxRecords records; with anyFile whatever file the journal
  // follows (the file at path is damaged: its journal is all that is left). kUnread: the
  // journal could not be read (it is left for the next reader); kForeign: it follows another
  // file. Writes nothing but a damaged journal's move.
  Replayed Replay(const char *path, uint32_t maxRecords, const std::function<void(const uint8_t *)> &apply,
                  bool anyFile = false);

 private:
  // The header's name of the file: contents (whole files) or inode and tag (in place); zeros
  // when it cannot be read. With stat, the inode and modification time in ns.
  void FileId(const char *path, uint64_t id[2], uint64_t stat[2]) const;
  // Moves the journal aside, logged with why.
  static void KeepDamaged(const std::string &journal, const char *why);

  QJournalKind m_Kind;
  uint64_t m_nFileId[2] = {};  // the header's name of the file followed
  uint64_t m_nStat[2] = {};    // its inode and time when followed (StillFollows)
  bool m_bNeedsWhole = false;
  uint32_t m_nRecords = 0;     // whole records in the journal
  uint32_t m_nEnd = 0;         // bytes of its whole saves (0: no journal yet)
};

#endif
