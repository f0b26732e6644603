// Block control: the dispatcher between one opened dictionary and the store that holds its
// body. It reads the fixed-area table, chooses the store by the header's key code
// (7, 8, 9 trie; 0 in a user dictionary the user sequence store; anything else the
// sequence store), encodes UTF-16 keys into the dictionary's key code and turns searches,
// prefix checks, single-record registration and elimination into store calls.
//
// Search kinds: low byte 1 exact, 2 forward, 3 prefixes, 6 first, 7 next, 8 previous;
// bit 0x8000 selects the notation index of a user store (keys in header bytes 132/134).
//
// Updates keep the old data findable until the new data is written:
//   - trie and sequence store: a key's new entry (old records plus the new one, or the old
//     records without the removed one) replaces the old entry in one store update; a key
//     is deleted only when its last record goes;
//   - user store: a record is appended to the key's last chunk in one store transaction;
//     a record is removed by rewriting its chunk in one transaction. The notation pass runs
//     after the reading pass; when it fails the reading pass is undone and the failure is
//     answered. A notation pair that is already there (222) or already gone (212) counts as
//     done, so words left half-indexed by an interrupted update can be added and removed.
#ifndef QELDICCTL_H
#define QELDICCTL_H

#include <cstdint>
#include <optional>

#include "QELDicType.h"
#include "QELStatus.h"
#include "qelcmn.h"
#include "qeldichdr.h"
#include "qelseqblk.h"

class QFStream;
class QRecList;
class QTrieManager;
class SeqManager;
class SeqUserManager;

class QDicControl : public QCStatus {
 public:
  enum : int { kTrie = 0, kSeq = 1, kUser = 2 };

  // Status 0 when the store is ready; 31 when the fixed table cannot be read or checked or
  // the store fails to open. The stream and the header stay with the caller.
  QDicControl(QFStream *stream, QDicHeader *header, QDicType type);
  ~QDicControl() override;
  QDicControl(const QDicControl &) = delete;
  QDicControl &operator=(const QDicControl &) = delete;

  int GetStoreKind() const { return m_nKind; }

  // Prefix check without a list: the store's check status (211: a longer key begins with
  // the key). 1 for an empty or unencodable key or a store that is not ready.
  QELStatus FindCheck(uint16_t kind, const uint16_t *key);
  QELStatus FindCheck(uint16_t kind, const uint8_t *key);

  // Searches (FindCheck, Search with a list) change nothing the control or its store keep,
  // so threads may make them at once while no other call runs; Search with a list leaves
  // the status word alone.
  // A new list with the finds, or null; the reason is in the status word (212 nothing
  // found, 1 bad key or no store, 42 no byte key, 44 an unknown kind, store failures).
  QRecList *Search(uint16_t kind, const uint16_t *key);
  QRecList *Search(uint16_t kind, const uint8_t *key);
  // Searches with the kind and key of the caller's list and fills it.
  QELStatus Search(QRecList *list);

  // One record (dictionary record bytes without a length prefix).
  QELStatus AddRecord(const uint16_t *key, const uint8_t *rec, int length);
  QELStatus AddRecord(const uint8_t *key, const uint8_t *rec, int length);
  QELStatus DelRecord(const uint16_t *key, const uint8_t *rec, int length);
  QELStatus DelRecord(const uint8_t *key, const uint8_t *rec, int length);
  // The key with all its records (trie and sequence store; 1 on the user store).
  QELStatus DelRecords(const uint16_t *key);
  QELStatus DelRecords(const uint8_t *key);

  // Fixed areas 0-7 (main and user dictionaries).
  uint32_t GetDataTblSize(int area) const;
  QELStatus GetDataTbl(int area, void *buffer, uint32_t length);

  // Block walk of the user store.
  QELStatus CheckIndex();
  int GetBlockCnt() const;
  int GetWordCnt(int block) const;
  QRecList *GetWordData(int block, int position);
  QELStatus DeleteGarbageBlks();
  // The user store's reading keys in order after the byte key `after` (from the first key
  // when len is 0), each in list as a next-key search finds it, handed with its bytes to f
  // until f answers false. 0, 201 another store, read statuses.
  using KeyVisitor = bool (*)(void *context, QRecList &list, const uint8_t *key, int len);
  QELStatus WalkUserKeys(const uint8_t *after, int len, QRecList *list, KeyVisitor f, void *context);

  // Entry-buffer helpers: append a SetV16 length and a record (46 when cap is too small);
  // remove n bytes at pos; 1 when two byte strings are equal.
  static QELStatus ReBuildRecA(uint8_t *entry, int cap, int *length, const uint8_t *rec, int recLen);
  static QELStatus ReBuildRecD(uint8_t *entry, int *length, int pos, int n);
  static int CmpRecord(const uint8_t *a, int alen, const uint8_t *b, int blen);
  // Record equality of the user store: word id and comment items never make two records
  // different, and a record equal to the start of the other counts as equal.
  static int CmpUserRecord(const uint8_t *a, int alen, const uint8_t *b, int blen);

  QELStatus Registration(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen);
  QELStatus Elimination(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen);

 private:
  bool Ready() const;
  bool IsNlp(uint16_t kind) const { return m_nKind == kUser && (kind & 0x8000); }
  // The key code of the index a kind searches.
  uint8_t KeyCode(uint16_t kind) const { return IsNlp(kind) ? m_pHeader->m_nNlpKeyCode : m_pHeader->m_nKeyCode; }
  // Cuts a UTF-16 key to cutUnits and encodes it in code with at most outMax bytes into out
  // (256 bytes): the length; 0 for an empty key or a character without a form; -1 for a
  // code without encoding or a key that does not fit.
  static int EncodeKey(const uint16_t *key, int code, int cutUnits, int outMax, uint8_t *out);
  // A search key of a kind; false when it cannot be encoded.
  bool SearchKey(uint16_t kind, const uint16_t *key, uint8_t *out, int *len) const;
  // A key for registration and elimination; 0 and the length, else 1.
  QELStatus UpdateKey(const uint16_t *key, uint8_t *out, int *len) const;
  int ByteKeyLen(const uint8_t *key, int max) const;
  // A scope that gives a block store's searches on this thread a scratch of their own (see
  // SeqBase::ReadScope); none for a trie, which keeps each search's state itself.
  std::optional<SeqBase::ReadScope> SearchScope() const;
  QELStatus StoreSearch(uint16_t kind, const uint8_t *key, int len, QRecList *list);
  QRecList *NewSearch(uint16_t kind, const uint8_t *key, int len);

  QELStatus EntryRegist(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen);
  QELStatus EntryElim(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen);
  QELStatus UserRegist(int index, const uint8_t *key, int keyLen, const uint8_t *rec, int recLen);
  // Removes the first record equal to rec (copied to removed, kDataMax bytes, when given).
  QELStatus UserElim(int index, const uint8_t *key, int keyLen, const uint8_t *rec, int recLen,
                     uint8_t *removed = nullptr, int *removedLen = nullptr);
  // 1 when the user store holds a record equal to rec under key, 0 when not, -1 unknown.
  int UserHas(int index, const uint8_t *key, int keyLen, const uint8_t *rec, int recLen);
  // A pass that answered a file failure may have been committed before the store's last
  // write failed: 0 when the store shows the record present (or absent) as wanted.
  QELStatus Settle(QELStatus st, bool present, int index, const uint8_t *key, int keyLen, const uint8_t *rec,
                   int recLen);
  // The notation-index pair of a reading key and record: false when the record has none.
  bool NlpPair(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen, uint8_t *nkey, int *nkeyLen,
               uint8_t *nrec, int *nrecLen) const;
  QELStatus WriteHeader();
  uint8_t *Buffer();

  QFStream *m_pStream;
  QDicHeader *m_pHeader;
  int m_nKind = kSeq;
  QTrieManager *m_pTrie = nullptr;
  SeqManager *m_pSeq = nullptr;
  SeqUserManager *m_pUser = nullptr;
  QDFixIndex *m_pFixTbl = nullptr;
  uint8_t *m_pBuf = nullptr;  // entry buffer of updates, made on first use
};

#endif
