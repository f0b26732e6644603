// Records of the generated dictionaries, and the number writers they share.
//
// Every generated dictionary appends entries: the records of one covered length, each
//   SetV16(record length) SetV16(notation length) notation id(24, BE) flags grammar [units] 0xFF
// The notation is UTF-16 big-endian text, or one code byte 0, 1, 2 that stands for the
// covered reading as hiragana, katakana or half width. Grammar is one byte below 0x80 or
// 0xCB / 0xCC followed by a sub-class byte.
#ifndef QELVDREC_H
#define QELVDREC_H

#include <cstdint>

#include "QELStatus.h"

class QRecList;

// Dictionary numbers (the kind byte above the 24-bit id).
enum : uint8_t {
  VDIC_ABC = 17,      // letters
  VDIC_DIGMIX = 18,   // digit mixes; dates and times
  VDIC_NUM = 19,      // numeral words
  VDIC_KANA = 20,     // katakana loanwords; the reading as typed
  VDIC_KIGOU = 21,    // symbols and number forms
  VDIC_UNKNOWN = 30,  // unknown words
  VDIC_PUNCT = 31,    // punctuation
  VDIC_REVERSE = 145  // reverse readings (notation index)
};

// Grammar class bytes written by the family.
enum : uint8_t {
  VGRM_SUUSHI = 0xCB,       // 数詞 + sub-class
  VGRM_SUUSHI_CONT = 0xCC,  // 終了不可数詞 + sub-class
  VGRM_DIGITS = 0x4D,       // 数字列
  VGRM_LETTERS = 0x4E,      // 英字列
  VGRM_SPECIAL = 0x4F,      // 特殊英数字
  VGRM_NOUN = 0x30,         // 名詞
  VGRM_SYMBOL = 0x64,       // 記号類
  VGRM_OPEN = 0x65,         // 開括弧
  VGRM_CLOSE = 0x66,        // 閉括弧
  VGRM_COMMA = 0x67,        // 読点
  VGRM_PERIOD = 0x68,       // 句点
  VGRM_INDEP = 0x6C         // 独立語
};

// Text codes of keys and notations.
enum : uint16_t { VCODE_YMS = 0, VCODE_MBS = 3, VCODE_UCS = 5, VCODE_UTF = 6 };

enum : uint16_t {
  VFLAG_CHECK = 0x08,  // search flag: answer only, write nothing
};

enum {
  VKEY_MAX = 64,        // units of a list key the rule dictionaries read
  VENTRY_MAX = 2048,    // bytes of one entry (eight letter forms of 64 letters)
  VHYOKI_MAX = 128,     // bytes of a numeral notation
  VHYOKI_UNITS = VHYOKI_MAX / 2,
  VHYOKI_BYTES = 256    // bytes of any notation (letters in UTF-8)
};

// The records of one covered length, built in place.
class QVdEntry {
 public:
  QVdEntry() = default;
  void Clear() { m_Len = m_Count = 0; }
  // One record. hyoki: notation bytes (1..VHYOKI_BYTES); grm: 1 or 2 bytes; extra: whole
  // units placed between the grammar and the end mark. False when it does not fit.
  bool Add(const uint8_t *hyoki, int hyokiLen, uint32_t id, const uint8_t *grm, int grmLen,
           const uint8_t *extra = nullptr, int extraLen = 0, uint8_t flags = 0);
  // A UTF-16 notation (host order), written big-endian. An empty text adds nothing.
  bool AddWcs(const uint16_t *text, int len, uint32_t id, const uint8_t *grm, int grmLen,
              const uint8_t *extra = nullptr, int extraLen = 0);
  // A UTF-16 notation written in a notation code (VdEncode) of at most cap bytes.
  bool AddText(const uint16_t *text, int len, uint16_t code, int cap, uint32_t id,
               const uint8_t *grm, int grmLen);
  // The one-byte shorthand notation.
  bool AddCode(uint8_t code, uint32_t id, const uint8_t *grm, int grmLen,
               const uint8_t *extra = nullptr, int extraLen = 0);
  int Count() const { return m_Count; }
  int Length() const { return m_Len; }
  const uint8_t *Data() const { return m_Buf; }
  // Appends the entry to list for the list's own key; status of the list, or 42 for an
  // empty entry (the list would refuse it).
  QELStatus Append(QRecList *list, uint8_t dicNo, uint16_t covered) const;

 private:
  uint8_t m_Buf[VENTRY_MAX];
  int m_Len = 0;
  int m_Count = 0;
};

// UTF-16 text in a notation code: 5 UTF-16 big-endian, 3 Shift_JIS, 6 UTF-8. Answers the
// bytes written (at most cap), 0 when the text has no form in the code or does not fit.
int VdEncode(const uint16_t *text, int len, uint16_t code, uint8_t *out, int cap);

// The list's UTF-16 key, at most VKEY_MAX units, into key[VKEY_MAX + 1], cut at a zero
// unit and terminated. Answers its length (0 without a key).
int VdListKey(const QRecList *list, uint16_t *key);

// Number writers. digits: ASCII digits, possibly with one '.', n of them; out: UTF-16 units
// (capacity cap, no terminator). Each answers the units written, 0 when the form does not
// apply or does not fit.
int VdDigits(const char *digits, int n, bool full, uint16_t *out, int cap);
// Grouped by three before the first decimal point (U+FF0C or ',').
int VdGrouped(const char *digits, int n, bool full, uint16_t *out, int cap);
// Digits with 兆 億 万 after the digit that has 13, 9 or 5 digits left, the zeros after such
// a unit skipped (12000 1万2000, 100000000 1億). Not for a decimal fraction.
int VdDigitsWithUnits(const char *digits, int n, bool full, uint16_t *out, int cap);
// 〇一二三四五六七八九 per digit (formal: 壱 弐 参); 0 with a decimal point.
int VdPositional(const char *digits, int n, bool formal, uint16_t *out, int cap);
// Kanji numeral with units (1234 千二百三十四, 10000 一万; formal 壱 弐 参 拾 萬).
int VdKansuji(const char *digits, int n, bool formal, uint16_t *out, int cap);

// Numeral units of the digit-mix and reverse dictionaries: small 十 百 千, big 万 億 兆.
enum : uint8_t {
  VUNIT_JUU = 0x10,
  VUNIT_HYAKU = 0x11,
  VUNIT_SEN = 0x12,
  VUNIT_MAN = 0x20,
  VUNIT_OKU = 0x21,
  VUNIT_CHOU = 0x22
};
// Longest digit run that may follow a unit (0 after 十; 16 after none).
int VdRunAfter(uint8_t unit);
// Digits the last unit still allows at the end of the reading.
int VdAllowance(uint8_t unit);
// A value as ASCII digits (at most 40) into out: h (億 and above, in units of 億) followed by g
// padded to 8 digits, or g alone when h is 0. Answers the digits written.
int VdWriteValue(uint64_t h, uint64_t g, char *out);

// Character tests shared by the family.
inline bool VdIsAsciiDigit(uint16_t c) { return c >= u'0' && c <= u'9'; }
inline bool VdIsFullDigit(uint16_t c) { return c >= 0xFF10 && c <= 0xFF19; }
inline bool VdIsDigit(uint16_t c) { return VdIsAsciiDigit(c) || VdIsFullDigit(c); }
inline int VdDigitValue(uint16_t c) { return VdIsFullDigit(c) ? c - 0xFF10 : c - u'0'; }
// Hiragana proper (not the marks that katakana share).
bool VdIsHira(uint16_t c);

#endif
