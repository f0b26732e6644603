// Dictionary creation: QDicCreate writes a new engine dictionary file.
//
// The builder writes the header defaults of the type, feeds the records to the store
// builder of the key code (trie, sequence store or user store) on a temporary body file and,
// at Eof, assembles the file:
//
//   0      header (written last)
//   256    fixed area: 64-byte table, then main: one-word table, concept and grade tables
//          (padded to 4096); user: the empty learning area (index at 95040); other
//          types: zeros up to 4096
//          index area (padded to 4096), body
//          trie stores: the index trailer past the body end (qeltrie.h), padded to 4096
//
// Everything is written into temporary files made with mkstemp in the target's folder: the
// body ("@body.XXXXXX"), the one-word table of a main dictionary ("@owt.XXXXXX") and the
// new file itself ("<name>.XXXXXX"), which is synced and renamed over the target only when
// Eof succeeded. A failed or abandoned build leaves an existing target untouched and
// removes every temporary file.
#ifndef QELDICCREATE_H
#define QELDICCREATE_H

#include <cstdint>

#include "QELDicType.h"
#include "QELStatus.h"
#include "qelcmn.h"
#include "qeldichdr.h"
#include "qelfile.h"

class QTrieCreater;
class SeqCreater;
class SeqUserCreater;

class QDicCreate : public QCStatus {
 public:
  enum : int { kTrie = 0, kSeq = 1, kUser = 2 };

  // Status 0 when the temporary files are made and the header defaults written; 31 for a
  // type outside 1-12 or a missing path; 23 when a file cannot be made (a missing folder),
  // or the status of the failed write.
  QDicCreate(const char *path, QDicType type, QDicHeader *header);
  ~QDicCreate() override;  // drops an unfinished build and its temporary files
  QDicCreate(const QDicCreate &) = delete;
  QDicCreate &operator=(const QDicCreate &) = delete;

  // Makes the store builder of the header's key code: 0; 1 when it fails to start.
  QELStatus Initialize();

  // One record under a key (keys in ascending order, each key's records together). A
  // refused record leaves the build going; a file or memory failure fails the build (every
  // later call and Eof answer it).
  QELStatus AddRecord(const uint16_t *key, const uint8_t *rec, int length);
  QELStatus AddRecord(const uint8_t *key, const uint8_t *rec, int length);
  QELStatus Registration(const uint8_t *key, int keyLen, const uint8_t *rec, int recLen);
  // A key with its complete entry data (records with their SetV16 lengths).
  QELStatus AddRecords(const uint16_t *key, const uint8_t *data, int length);
  QELStatus AddRecords(const uint8_t *key, const uint8_t *data, int length);

  // Finishes the file and puts it in place; later calls answer the same status.
  QELStatus Eof();
  QELStatus MakeStatic();
  QELStatus MainFixMake();
  QELStatus UserFixMake();
  QELStatus MoveBody();
  // A trie's index trailer at the body end of the assembled file.
  QELStatus AppendTrieIndex();

  // Source files of the concept table (fixed area 1) and the grade table (area 3):
  // 42 empty path, 21 the file cannot be opened.
  QELStatus SetGaiTbl(const char *path);
  QELStatus SetGakuTbl(const char *path);

  // Header setters (1 without header).
  QELStatus SetName(const char *name);
  QELStatus SetCopyright(const char *text);
  QELStatus SetVirsion(const char *text);
  QELStatus SetDate(const char *text);
  QELStatus SetKeyCode(uint8_t code);
  QELStatus SetWordCode(uint8_t code);
  QELStatus SetKeyCodeMax(uint8_t max);
  QELStatus SetWordCodeMax(uint8_t max);
  QELStatus SetNlpKeyCode(uint8_t code);
  QELStatus SetNlpWordCode(uint8_t code);
  QELStatus SetNlpKeyCodeMax(uint8_t max);
  QELStatus SetNlpWordCodeMax(uint8_t max);
  QELStatus SetDicID(const uint8_t *id);
  QELStatus SetBlkSize(uint16_t size);

  bool IsDone() const { return m_bDone; }

 private:
  // Records given by reading code: 223 for a mark at the start, a comma or a full stop.
  QELStatus CheckReading(const uint8_t *key, int keyLen) const;
  // The key of a UTF-16 text: cut and encoded as the header says; 0 and the length, else 1.
  QELStatus EncodeKey(const uint16_t *key, uint8_t *out, int *len) const;
  int ByteKeyLen(const uint8_t *key) const;
  QELStatus AddToBuilder(const uint8_t *key, int keyLen, const uint8_t *data, int dataLen);
  // Appends the bytes of a stream from its position to the target, in pieces of piece bytes:
  // the bytes copied.
  QELStatus CopyFrom(QFStream &from, uint32_t piece, uint32_t *copied);
  QELStatus PadTarget();
  QELStatus Commit();
  void RemoveTemps();
  static QELStatus MakeTemp(const char *path, const char *name, char **out);

  QDicType m_nType;
  QDicHeader *m_pHeader;
  QDFixIndex m_FixTbl;
  bool m_bStarted = false;
  bool m_bDone = false;       // Eof ran
  QELStatus m_nEof = QS_NotReady;  // its result
  int m_nKind = kSeq;
  QTrieCreater *m_pTrie = nullptr;
  SeqCreater *m_pSeq = nullptr;
  SeqUserCreater *m_pUser = nullptr;
  QFStream *m_pTarget = nullptr;
  QFStream *m_pOwt = nullptr;
  QFStream *m_pBody = nullptr;
  QFStream *m_pGai = nullptr;
  QFStream *m_pGaku = nullptr;
  QFStream m_NoOwt;            // stands in for the one-word-table file of other types
  char *m_pPath = nullptr;     // the target
  char *m_pTargetTmp = nullptr;
  char *m_pBodyTmp = nullptr;
  char *m_pOwtTmp = nullptr;
};

#endif
