// Reverse generated dictionary: readings, by rule, for notations that no dictionary lists, so
// that reconversion can start from written text. Letters (abc), digit strings (1,000, 3.05,
// 3万5000), positional kanji digits (二〇一二) and kanji numerals with units (二十三, 三百,
// 数千).
//
// Records are notation-index records (kind 145 = 0x80 + 17): the list's key is the notation
// and each record's notation field holds a reading, by default in Yms, so that the reading
// field of the record (GetRecInfo 3) yields it. All records of one answer go into one entry
// with the covered length.
//
// Statuses: 211 the whole notation was read and more may follow; 0 a prefix was read;
// 212 nothing was.
#ifndef QELVRDIC_H
#define QELVRDIC_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelvdrec.h"

class QRecList;

class QVRevDictionary : public QCStatus {
 public:
  enum : uint16_t {
    P_INCODE = 1,    // code of byte keys (16-bit): 0 Yms, 3 Shift_JIS, 5 UTF-16, 6 UTF-8
    P_YOMICODE = 2,  // code of the readings written (16-bit): 0 Yms, 3 Shift_JIS, 5 UTF-16
                     // big-endian, 6 UTF-8 (letters only)
    P_MASK = 3,      // reading forms (32-bit, bits below)
    P_ALLYOMI = 4    // 16-bit: non-zero makes the further reading forms
  };
  // Reading forms; the record id is the bit shifted left by four.
  enum : uint32_t {
    M_SUUSHI = 0x1,     // numeral reading (にじゅうさん) and its variants
    M_FULLNUM = 0x2,    // the digits in full width
    M_HALFNUM = 0x4,    // the digits in half width
    M_FULLMIX = 0x8,    // digit-mix reading, full-width digits (３まん５０００)
    M_HALFMIX = 0x10,   // digit-mix reading, half-width digits
    M_FULLALPHA = 0x20, // the letters in full width
    M_HALFALPHA = 0x40, // the letters in half width
    M_DEFAULT = 0x2B
  };
  enum { KEY_UNITS = 128, ENTRY_MAX = 1024, DIGITS_MAX = 16, WORDS_MAX = 64 };

  // One kanji of the numeral table: its kind (0-9 digit, else a unit or approximate kind of
  // the numeral dictionary) and its usual word.
  struct Kanji {
    char16_t c;
    uint8_t kind;
    const char16_t *yomi;
  };
  static const Kanji m_Sushiso[25];

  QVRevDictionary();
  ~QVRevDictionary() override = default;
  QVRevDictionary(const QVRevDictionary &) = delete;
  QVRevDictionary &operator=(const QVRevDictionary &) = delete;

  // 0; 1 for another id, a null value, size 0 or a size below the value's.
  QELStatus SetProperty(uint16_t id, const void *value, uint16_t size);
  QELStatus GetProperty(uint16_t id, void *value, uint16_t size);

  // notation: the list's key (zero-terminated UTF-16); flags bit 0x08 asks for the answer
  // only. 211, 0 or 212.
  QELStatus Find(uint16_t flags, const uint16_t *notation, QRecList *list);
  QELStatus FindCheck(uint16_t kind, const uint16_t *notation);
  QELStatus FindCheck(uint16_t kind, const uint8_t *notation);
  // A new list holding the records (the caller owns it); null on 212.
  QRecList *FindRecords(uint16_t kind, const uint16_t *notation);
  QRecList *FindRecords(uint16_t kind, const uint8_t *notation);
  // Appends to a list the caller has initialised with the notation as its key; the low byte
  // of its search kind is the flags.
  QELStatus FindRecordsAppend(QRecList *list);

  uint16_t GetKeyLen() const { return m_KeyLen; }

 private:
  void InitialyzeNum();
  int ConvertKey(const uint8_t *key, uint16_t *out);

  // Letters.
  QELStatus AlphaReconvert(bool check, QRecList *list, const uint16_t *key);
  bool SetAlpha(const uint16_t *run, int n, QRecList *list);
  bool SetRecordAlpha(const uint16_t *text, int n, uint32_t bit);

  // Digit notations.
  QELStatus AnalyzeNum(bool check, QRecList *list, const uint16_t *key);
  static int CountNumLen(const uint16_t *text, int pos, int n);
  static int YmUnitToNum(const uint16_t *text, int len, char *out);
  static int SearchUnit(uint16_t c);

  // Positional kanji digits.
  static bool IsKansujiretsu(const uint16_t *key, int n);
  QELStatus AnalyzeKansuji(bool check, QRecList *list, const uint16_t *key);

  // Kanji numerals with units.
  QELStatus AnalyzeSuusi(bool check, QRecList *list, const uint16_t *key);
  bool SetsuOK(int row);
  int SuusisoToNum(char *out) const;

  // Readings of a number or a numeral.
  enum NumShape { SHAPE_DIGITS, SHAPE_UNITS, SHAPE_KANJI };
  bool SetFromNum(const char *digits, int n, NumShape shape, bool pairFirst);
  bool SetFromSuusi();
  bool FromNumToSuusi(const char *digits, int n);
  bool FromNumToAimai(int first, int second);
  bool FromNumToMix(const char *digits, int n, bool full);
  bool FromNumToNum(const char *digits, int n, bool full);
  bool FromSuusiToSuusi();
  bool FromSuusiToAimai();
  // The reading of rows (UTF-16) as one record, then the records of its variants.
  bool AddWords(const int *rows, int count, uint32_t id, bool variants);
  bool SetRecordNum(const uint16_t *text, int n, uint32_t id, const uint8_t grm[2], int grmLen);
  QELStatus Finish(QELStatus answer, bool check, QRecList *list);

  // Scan state of a numeral (as in the numeral dictionary).
  uint8_t m_PairCount = 0;
  uint8_t m_AimaiCount = 0;
  uint8_t m_PrevKind = 0x80;
  uint8_t m_CurKind = 0x80;
  uint8_t m_LastBig = 0xFF;
  uint8_t m_LastSmall = 0xFF;
  uint8_t m_LastUnit = 0;
  uint8_t m_Grm[2] = {0, 0};
  uint16_t m_InCode = 5;
  uint16_t m_YomiCode = 0;
  uint16_t m_KeyLen = 0;
  uint16_t m_EntryLen = 0;
  uint32_t m_SepCount = 0;
  uint32_t m_PointCount = 0;
  uint32_t m_DigitCount = 0;
  uint16_t m_CoveredLen = 0;
  uint32_t m_Mask = M_DEFAULT;
  uint16_t m_AllYomi = 0;
  QVdEntry m_Entry;  // the records of one answer, at most ENTRY_MAX bytes
  // Words of the numeral being read (rows of the numeral word table) and its kanji.
  int m_PrevRow = 0;
  int m_Words[WORDS_MAX] = {};
  uint16_t m_WordKanji[WORDS_MAX] = {};
  int m_WordCount = 0;
  bool m_EntryFull = false;
};

// The instance the dictionary manager embeds.
class QNlpVrtlDic : public QVRevDictionary {
 public:
  QNlpVrtlDic() = default;
  ~QNlpVrtlDic() override = default;
};

#endif
