// Postal address codes, address lists, address records and their Shift_JIS form.
//
// Address code (8 bytes), levels 0-6, 0 meaning absent:
//   level 0 byte 0 (the prefecture, 1-47), 1 byte 1, 2 byte 2,
//   level 3 byte 3 and the high nibble of byte 4 (12 bits),
//   level 4 the low nibble of byte 4 and byte 5 (12 bits), 5 byte 6, 6 byte 7.
// The levels lie in the bytes in level order, so codes compare level by level as bytes.
// The depth of a code is its deepest non-zero level; a unit's children number 1, 2, 3 ...
// one level down (a city without wards has its towns at level 3, level 2 zero).
//
// Address record (the district record of a code):
//   flags byte; bit 7: the new 7-digit postal code follows in packed decimal (digit 1 in
//   the flags' low nibble, digits 2-7 in the nibbles of the next three bytes); bit 6 with
//   the dictionary's old-code flag: an old code, chosen by bits 5-4 (00 the first 3 digits
//   of the new code, 01 its first 5, 10 three digits in the next two bytes, 11 five in the
//   next three); then the name type, the notation (length byte, Shift_JIS, no suffix) and
//   the reading (length byte, Yms, no suffix).
#ifndef QELPOSTADR_H
#define QELPOSTADR_H

#include <cstddef>
#include <cstdint>

#include "QELPostDic.h"

struct QelWordTray;

enum : int { kAdrCodeLen = 8, kAdrLevels = 7 };

// Field sizes of the Shift_JIS forms.
enum : size_t {
  kAdrHyokiLen = 256,
  kAdrYomiLen = 256,
  kAdrNewCodeLen = 8,
  kAdrOldCodeLen = 6,
  kTrayFieldLen = 33,
  kTrayRestLen = 512,
};

// An address in Shift_JIS, each field zero-terminated.
struct XQVAdrData {
  char hyoki[kAdrHyokiLen];
  char yomi[kAdrYomiLen];  // hiragana
  char newCode[kAdrNewCodeLen];
  char oldCode[kAdrOldCodeLen];
};

// A separated address in Shift_JIS: the units at levels 0-6 and the rest.
struct AddressTray {
  char level[kAdrLevels][kTrayFieldLen];
  char rest[kTrayRestLen];
};

// Level n of code (0 outside 0-6 or for no code).
int GetNthXQVAC(const uint8_t *code, int level);
// A copy of code with level replaced by value.
void RemakeXQVAC(uint8_t *out, const uint8_t *code, int level, int value);
// Deepest non-zero level, -1 for an all-zero code.
int DepthXQVAC(const uint8_t *code);
// A copy of code with every level below level cleared.
void CutXQVAC(uint8_t *out, const uint8_t *code, int level);
// Largest value of a level (255, or 4095 for levels 3 and 4).
int MaxXQVAC(int level);
// Relation of a and b: 6 same, 2 a is an ancestor of b, 4 b of a, 3 siblings, else 0.
int GetRelationXQVAC(const uint8_t *a, const uint8_t *b);

void XQVACToHexStr(char *dst, const uint8_t *code);        // 16 lower-case digits and NUL
void HexStrToXQVAC(uint8_t *dst, const char *text);        // 8 bytes and a zero byte
void XQVPCKeyToHexStr(char *dst, const uint8_t *key);      // postal-code key (NUL-ended) to digits
int HexStrToXQVPCKey(uint8_t *dst, const char *text, int max);

// Score and level bits of a code's depth.
uint32_t MakeScoreXQVAC(const uint8_t *code, int weight);
uint32_t MakeUU7InfoXQVAC(const uint8_t *code);

XQVAdrCode *New_XQVAdrCode(const uint8_t *code, QelWordTray *tray, uint32_t score, uint32_t bits);
void Delete_XQVAdrCode(XQVAdrCode *node);

// Address list: owns its nodes (and their trays).
struct XQVAdrList {
  XQVAdrCode *m_pFirst = nullptr;
  XQVAdrCode *m_pCursor = nullptr;
  XQVAdrCode *m_pLast = nullptr;
  uint32_t m_nCount = 0;
  uint32_t m_nCursor = 0;

  XQVAdrList() = default;
  ~XQVAdrList();
  XQVAdrList(const XQVAdrList &) = delete;
  XQVAdrList &operator=(const XQVAdrList &) = delete;

  // The n-th node (walking on from the last one asked for), null at or past the end.
  XQVAdrCode *operator[](uint32_t n);
  uint32_t Add(XQVAdrCode *node);
  uint32_t AddCode(const uint8_t *code, QelWordTray *tray, uint32_t score, uint32_t bits);
  void Clear();
};

// Appends the whole Shift_JIS characters of src[0..n) to the zero-terminated dst while they
// fit in cap bytes with the terminator; false when something was left out.
bool MbsAppend(char *dst, size_t cap, const char *src, size_t n);
bool MbsAppend(char *dst, size_t cap, const char *src);
// Length of the longest prefix of src[0..n) made of whole characters within max bytes.
size_t MbsFit(const char *src, size_t n, size_t max);

void ClearAdrData(XQVAdrData *data);

// Prefecture n (1-47): notation without suffix, reading in hiragana without suffix, type.
bool GetTodoufukenHyouki(char *dst, size_t cap, int n);
bool GetTodoufukenYomi(char *dst, size_t cap, int n);
int GetTodoufukenType(int n);
// Notation and reading suffix of a name type (appended to dst); false when the reading
// suffix cannot be converted.
void AppendHyoukiSuffix(char *dst, size_t cap, int type);
bool AppendYomiSuffix(char *dst, size_t cap, int type);

// Decodes an address record into data (cleared first); 1 when it cannot be decoded.
uint32_t DecodeAdrRecord(const uint8_t *rec, size_t len, bool oldCodes, XQVAdrData *data);

#endif
