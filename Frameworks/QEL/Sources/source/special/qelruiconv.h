// Synonym conversion: alternative candidates for a converted clause from the synonym
// (kind 0x1000) or Japanese-English (kind 0x2000) dictionaries.
//
// The clause's notation is looked up by its longest prefix that the dictionaries hold; the
// headword record whose part of speech lets the rest of the notation parse best as an
// ending is chosen; each of its entries becomes a candidate: the entry's notation with the
// clause's ending re-inflected onto the entry's part of speech. Candidates go into a
// QRUITBL that the caller provides; its pointers point into its own string area and stay
// valid while the caller keeps the table.
#ifndef QELRUICONV_H
#define QELRUICONV_H

#include <cstddef>
#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"

class QDicMgrIf;
class QFuzokugo;
class QRuiData;
class QRuiList;
class QRuiRecord;

enum : int {
  QRUI_MAXCAND = 255,     // entries of a candidate table
  QRUI_AREASIZE = 10240,  // bytes of its string area
};

// One candidate: reading in Yms, notation in host-order UTF-16, neither terminated.
struct QRUIINF {
  uint8_t m_nKind;      // entry kind (1 to 5)
  uint8_t m_nFlag;      // entry flag (0 to 3)
  uint16_t m_nYomiLen;  // bytes
  uint16_t m_nHyokiLen; // units
  uint8_t *m_pYomi;
  uint16_t *m_pHyoki;
};

struct QRUITBL {
  uint16_t m_nCount;
  QRUIINF m_Inf[QRUI_MAXCAND];
  alignas(2) uint8_t m_Area[QRUI_AREASIZE];
};

// What a caller allocates for a table: its size on this platform (16,368 bytes with 8-byte
// pointers), never a fixed number.
inline constexpr size_t QRUITBL_SIZE = sizeof(QRUITBL);

class QRuiConv : public QCStatus {
 public:
  enum : uint16_t { kRui = 0x1000, kWaei = 0x2000 };
  enum : int {
    kWorkUnits = 72,   // notation and the two extra units
    kYomiCodes = 64,   // codes of an encoded reading
    kEntryUnits = 100, // units of an entry's notation
    kEntryYomi = 100,  // bytes of an entry's reading
    kEntryHins = 16,   // part-of-speech codes of an entry
    kCandUnits = 199,  // units of a candidate's notation
  };

  // An empty converter: no manager, no analyser (status 31).
  QRuiConv();
  // Status 0 when the analyser is ready, else the analyser's status.
  QRuiConv(QDicMgrIf &manager, uint16_t kind);
  ~QRuiConv() override;
  QRuiConv(const QRuiConv &) = delete;
  QRuiConv &operator=(const QRuiConv &) = delete;

  // Fills table: 0 when it holds candidates; 42 for a null notation, length 0, a null table,
  // a notation that with the extra units passes 72 units, or a reading whose encoding
  // passes 64 codes; 1 when the result list cannot be made; 31 for an empty converter;
  // 46 when the table filled up (what was made stays counted); else the answer of the last
  // prefix tried (212 none is in the dictionaries, 45 nothing was made). extra: null, or
  // two units placed after the notation.
  QELStatus GetCand(const uint16_t *notation, uint16_t notationLen, const uint16_t *reading, uint16_t readingLen,
                    const uint16_t *extra, QRUITBL *table);

  // Chooses a headword record and one of its parts of speech for the notation whose first
  // stemLen units are the stem: 0 with the record (from 1), the part-of-speech index and the
  // score; 45 (record = the list's count) when nothing scored. filter: the reading records
  // must have (null: any).
  QELStatus CheckFoundData(QRuiList &list, const uint8_t *filter, uint16_t filterLen, const uint16_t *notation,
                           uint16_t notationLen, uint16_t stemLen, const uint16_t *extra, uint16_t *record,
                           uint16_t *part, int32_t *score);
  // Candidates of the record's entries: mode 1 starts the request (resets the table and the
  // duplicates) and follows a cross-reference; mode 2 adds to the table. 0 when the table
  // holds candidates, 45 when not or an entry is unusable, 46 when the table is full.
  QELStatus MakeCand(int mode, const uint16_t *notation, uint16_t stemLen, uint16_t sourcePart,
                     uint16_t notationLen, QRuiRecord *record, QRUITBL *table);
  // The entries of the synonym's own headword records of that reading and part of speech.
  QELStatus ReSearch(const uint16_t *notation, uint16_t stemLen, uint16_t sourcePart, uint16_t notationLen,
                     const uint16_t *synNotation, uint16_t synNotationLen, const uint8_t *synReading,
                     uint16_t synReadingLen, uint16_t targetPart, QRUITBL *table);

  // The class group of a right connection class (its low byte); the entry kind and flag of
  // an entry type (0 for types above 8).
  static uint8_t KcodeToKtype(uint16_t right);
  static uint8_t GetRuiType(uint8_t type);
  static uint8_t GetRuiFlag(uint8_t type);

  uint16_t GetKind() const { return m_nKind; }

 private:
  struct Dup {
    const uint16_t *m_pHyoki;
    uint16_t m_nHyokiLen;
    const uint8_t *m_pYomi;
    uint16_t m_nYomiLen;
  };

  // The generated form of an entry's parts of speech: 0 and the code chosen, else 45.
  QELStatus Inflect(const uint16_t *notation, uint16_t stemLen, uint16_t sourcePart, uint16_t notationLen,
                    const QRuiData &entry, uint16_t *gen, uint16_t *genLen, uint16_t *chosen);
  bool IsDuplicate(const uint16_t *hyoki, uint16_t len) const;
  // Appends an entry with its suffix (gloss or antonym mark): 0, or 46 when it does not fit.
  QELStatus AddEntry(QRUITBL *table, uint8_t type, const uint16_t *hyoki, uint16_t hyokiLen,
                     const uint8_t *yomi, uint16_t yomiLen);

  QDicMgrIf *m_pMgr = nullptr;
  uint16_t m_nKind = 0;
  QFuzokugo *m_pFuz = nullptr;
  Dup m_Dup[QRUI_MAXCAND];
  uint16_t m_nDup = 0;
  uint32_t m_nUsed = 0;  // bytes of the string area in use
  uint16_t m_Gloss[18] = {};
  uint16_t m_nGloss = 0;
};

// Plain constructors and the forwarding call; nothing in the engine calls them.
QRuiConv *QRuiCnvCreate(QDicMgrIf *manager);
QRuiConv *QWaeiCnvCreate(QDicMgrIf *manager);
void QRuiCnvDelete(QRuiConv *converter);
// 31 for a null converter.
QELStatus QRuiGetCand(QRuiConv *converter, const uint16_t *notation, uint16_t notationLen, const uint16_t *reading,
                      uint16_t readingLen, const uint16_t *extra, QRUITBL *table);

#endif
