// Grammar dictionary: the "GDIC" file held whole in memory, and the look-ups over its four
// tables that the auxiliary-word analyser reads.
//
// File (big-endian; offsets from the file start unless said otherwise):
//   header   64 bytes: "GDIC"; 14 dictionary number of notation ids; 15 string code (a
//            StrConvert kind, 1-6); 32/36/40/44 offsets of the conjugation table, the
//            auxiliary-word table, the connection matrix and the termination matrix;
//            48 size of the file (the end of the tables; the file may be longer).
//   Kat      +0 group index (u16 offset from the table), +4 entry area, +8 entry count.
//            Group g spans entry-area offsets index[g-1] .. index[g]. An entry: byte 0 =
//            entry length - 1, byte 1 = ending length k in bytes, the ending, the item count,
//            then 4-byte items (attribute flags, right class u16, form code). Entries of a
//            group ascend by ending. An entry is named by its offset from the table.
//   Fuz      +0 key index, +2 string area, +4 record area, +8 key count, +10 kept.
//            Key index: u16 string-area offsets of the keys, ascending. A string item: one
//            byte not read, a byte length, big-endian units; a key item is followed by the
//            u16 offset of its record in the record area. A record: 1 flags, 2 cost,
//            3 particle class, 4-5 left class, 6-7 reading (string offset), 8 notation
//            count n, n x {string offset, id}, continuation count v, v x u16, part count m,
//            m x {reading length, record offset u16, byte not read}. A record is named by
//            its offset from the table.
//   matrices +4 cell data, +8 rows, +10 bytes per row; 2-bit cells, four to a byte, first
//            column in the top bits. Connection: row right class, column left class.
//            Termination: row right class, column character class.
//
// Validation is split as for every reader of ours: SetGrmDicInf checks at load that the
// size field, every table header and every fixed-size part (the key index, the matrices'
// cells) lie inside the image; each look-up then checks every offset, count and length it
// reads from the tables against the image before use. Nothing read from the file can make
// a look-up read outside the image; a damaged table gives no match, 0 or an empty string.
#ifndef QELGRM_H
#define QELGRM_H

#include <cstddef>
#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"

inline constexpr uint32_t QGDIC_HEADER = 64;
inline constexpr uint16_t QWRD_MAX = 32;  // matches a look-up keeps

// Table information of a loaded image. Offsets are from the image start.
struct QGDICINF {
  const uint8_t *m_pImage = nullptr;
  uint32_t m_nSize = 0;  // the header's size field: the end of the tables
  uint32_t m_nHdr0 = 0, m_nHdr4 = 0;
  uint16_t m_nHdr8 = 0, m_nHdr10 = 0, m_nHdr12 = 0;
  uint8_t m_nDicNo = 0;  // byte 14
  uint8_t m_nKind = 0;   // byte 15
  // conjugation table
  uint32_t m_nKat = 0, m_nKatIndex = 0, m_nKatEntry = 0;
  uint16_t m_nKatCount = 0;
  uint32_t m_nKatIndexMax = 0;  // u16 slots of the group index that lie in the image
  // auxiliary-word table
  uint32_t m_nFuz = 0, m_nFuzIndex = 0, m_nFuzStr = 0, m_nFuzRec = 0;
  uint16_t m_nFuzKeys = 0, m_nFuzValue = 0;
  // connection and termination matrices
  uint32_t m_nCon = 0, m_nConCell = 0;
  uint16_t m_nConRows = 0, m_nConRowBytes = 0;
  uint32_t m_nTrm = 0, m_nTrmCell = 0;
  uint16_t m_nTrmRows = 0, m_nTrmRowBytes = 0;
  const uint8_t *m_pEnd = nullptr;
};

// Look-up result: matches in table order.
struct QWRDTBL {
  uint16_t m_nCount = 0;
  uint16_t m_nLen = 0;  // farthest key position compared
  struct {
    uint16_t m_nOff;  // entry (conjugation) or record (auxiliary word) offset from its table
    uint16_t m_nLen;  // matched length
  } m_Wrd[QWRD_MAX];
};

// One 4-byte item of a conjugation entry.
struct QKATITEM {
  uint8_t m_nAttr;
  uint16_t m_nRight;
  uint8_t m_nForm;
};

// The fixed fields of an auxiliary-word record and where its lists lie (image offsets),
// each list checked to lie inside the image.
struct QFUZREC {
  uint8_t m_nFlags, m_nCost, m_nPart;
  uint16_t m_nLeft;
  uint16_t m_nYomi;  // string offset of the reading
  uint8_t m_nHyokiNum, m_nContNum, m_nPartNum;
  size_t m_nHyoki, m_nCont, m_nParts;
};

// Fills info from the image of length bytes: 42 for a null argument; 202 when the image is
// shorter than the header, the size field is below 64 or beyond length, or a table header
// or a fixed-size part of a table does not end inside the size.
QELStatus SetGrmDicInf(const uint8_t *image, uint32_t length, QGDICINF *info);

// Conjugation endings of a group that are prefixes of the key (host-order units, ended by
// 0; the unit 1 marks that more input follows): 0 matched, 212 none, 213 the key's unit 1
// was reached, 46 a 33rd match (32 kept), 42 null argument. Count and farthest position
// are always set. The B form reads the key as big-endian byte pairs; lengths in bytes.
QELStatus SrcKatW(const QGDICINF *info, const uint16_t *key, uint16_t group, QWRDTBL *out);
QELStatus SrcKatB(const QGDICINF *info, const uint8_t *key, uint16_t group, QWRDTBL *out);
// Entries of a group having an item of the form code, in group order (at most 32; 46 past
// that, 212 none). Lengths are the endings' lengths in units.
QELStatus SrcKatK(const QGDICINF *info, uint16_t group, uint8_t form, QWRDTBL *out);
// Auxiliary-word keys that are prefixes of the key, as SrcKatW.
QELStatus SrcFuzW(const QGDICINF *info, const uint16_t *key, QWRDTBL *out);
QELStatus SrcFuzB(const QGDICINF *info, const uint8_t *key, QWRDTBL *out);

// The ending of an entry: its length in bytes (0 for a null info or a damaged entry); the
// ending as host units (answers units) or raw bytes (answers bytes), no terminator
// written; out holds at least 128 units / 256 bytes; 42 for a null argument.
uint16_t GetKatStrLen(const QGDICINF *info, uint16_t entry);
int GetKatStrW(const QGDICINF *info, uint16_t entry, uint16_t *out);
int GetKatStrB(const QGDICINF *info, uint16_t entry, uint8_t *out);
// Items of an entry: their count (0 for a damaged entry), and item i.
int GetKatItemNum(const QGDICINF *info, uint16_t entry);
bool GetKatItem(const QGDICINF *info, uint16_t entry, int i, QKATITEM *item);

// The record's fixed fields; false for a record that does not lie in the image.
bool GetFuzRec(const QGDICINF *info, uint16_t record, QFUZREC *rec);
uint16_t GetFuzCont(const QGDICINF *info, const QFUZREC &rec, int i);  // 0 past the list
// Compound part i: its reading length and its record (offset from the table).
bool GetFuzPart(const QGDICINF *info, const QFUZREC &rec, int i, uint8_t *length, uint16_t *record);
// Notation identifiers of a record, each (dictionary number << 24) | id; at most capacity
// are stored; answers the count stored (0 for a null argument).
int GetFuzIdList(const QGDICINF *info, uint16_t record, uint32_t *ids, int capacity = 255);
// Byte length of the record's reading (id 0) or of its notation with that id; 0 when the
// record has no such string. The W form copies host units (answers units), the B form the
// bytes (answers bytes); no terminator; out holds 128 units / 256 bytes; 42 null argument.
uint16_t GetFuzStrLen(const QGDICINF *info, uint16_t record, uint16_t id);
int GetFuzStrW(const QGDICINF *info, uint16_t record, uint16_t id, uint16_t *out);
int GetFuzStrB(const QGDICINF *info, uint16_t record, uint16_t id, uint8_t *out);

// 2-bit cells: 0 for a row or column of 0 or outside the matrix. ChkTerm reads class 0
// as class 2.
uint16_t ChkConn(const QGDICINF *info, uint16_t right, uint16_t left);
uint16_t ChkTerm(const QGDICINF *info, uint16_t right, uint16_t charClass);

// The engine-wide grammar dictionary. Status 31 until an image is loaded; a failed load
// keeps the previous image (and status) and answers the failure.
class QGramDic : public QCStatus {
 public:
  QGramDic();
  ~QGramDic() override;
  QGramDic(const QGramDic &) = delete;
  QGramDic &operator=(const QGramDic &) = delete;

  // 0; 23 cannot open; 202 not a grammar file (short header, wrong magic, size field below
  // 64, a table beyond the size); 27 the size field is beyond the end of the file; 11 no
  // memory; the read status.
  QELStatus LoadDictionary(const char *path);
  // The same from a file image in memory (copied).
  QELStatus LoadImage(const uint8_t *data, uint32_t length);

  bool IsLoaded() const { return m_pImage != nullptr; }
  const QGDICINF *GetInfo() const { return m_pImage ? &m_Info : nullptr; }
  uint8_t GetKind() const { return m_pImage ? m_Info.m_nKind : 0; }
  // Changes with every successful load: analysers drop what they cached of an old image.
  uint32_t GetGeneration() const { return m_nGeneration; }

  QELStatus SrcKat(const uint16_t *key, uint16_t group, QWRDTBL *out) const;
  QELStatus SrcKat(const uint8_t *key, uint16_t group, QWRDTBL *out) const;
  QELStatus SrcKatK(uint16_t group, uint8_t form, QWRDTBL *out) const;
  uint16_t GetKatStrLen(uint16_t entry) const;
  int GetKatStr(uint16_t entry, uint16_t *out) const;
  int GetKatStr(uint16_t entry, uint8_t *out) const;
  QELStatus SrcFuz(const uint16_t *key, QWRDTBL *out) const;
  QELStatus SrcFuz(const uint8_t *key, QWRDTBL *out) const;
  int GetFuzIdList(uint16_t record, uint32_t *ids, int capacity = 255) const;
  uint16_t GetFuzStrLen(uint16_t record, uint16_t id) const;
  int GetFuzStr(uint16_t record, uint16_t id, uint16_t *out) const;
  int GetFuzStr(uint16_t record, uint16_t id, uint8_t *out) const;
  uint16_t ChkConn(uint16_t right, uint16_t left) const;
  uint16_t ChkTerm(uint16_t right, uint16_t charClass) const;

 private:
  QELStatus Adopt(uint8_t *image, uint32_t length);

  uint8_t *m_pImage = nullptr;  // QNewPtr block
  QGDICINF m_Info;
  uint32_t m_nGeneration = 0;
};

// The engine-wide grammar dictionary (set up by the dictionary manager's init); null
// until then.
extern QGramDic *g_GramDic;

#endif
