// Part-of-speech names and codes: the three name sets (standard, extended, system), the
// concept names of sub-codes, the JIS category names used on export, the labels of the
// special word types, the usage-relation names of three formats, the SJLP numbers, and the
// change of a word between its dictionary form and its stem. Constant tables only; nothing
// allocates or keeps state. The exported functions are declared in QELHinshi.h.
#ifndef QELHINSHI_H
#define QELHINSHI_H

#include <cstdint>

#include "QELHinshi.h"
#include "QELStatus.h"

// A name table entry: name, code and sub-code.
struct QHinEntry {
  const char16_t *m_pName;
  uint16_t m_nCode;
  uint16_t m_nSub;
};

// The names other formats use, as their readers index them (1-based; entry 0 is empty).
extern const char16_t *const g_HinTblAt8[34];      // ATOK 8 and 9
extern const char16_t *const g_HinTblAt10[75];     // ATOK 10 and later
extern const char16_t *const g_HinTblSjlp[54];     // SJLP
extern const char16_t *const g_HinTblJis[40];      // JIS X 4062 word lists
extern const char16_t *const g_HinTblMsime[43];    // MS-IME
extern const QHinEntry m_HinTblVjed[56];           // VJE
// Word-type labels: empty, then the labels of types 2, 4, 8, 16, 32, 64, 128, 256.
extern const char16_t *const g_HinTblWT[9];

extern const char16_t m_H_NULL[];
extern const char16_t m_H_MEISHI[];   // 名詞
extern const char16_t m_H_5DAN_KA[];  // カ行五段
extern const char16_t m_H_YOKUSEI[];  // 抑制単語, accepted as a suppression text

inline const uint16_t *QHinU(const char16_t *s) { return reinterpret_cast<const uint16_t *>(s); }

// Code by reading and notation: a name beginning with カ変 (also inside 【) takes its code
// from the reading's last unit (き 172, こ 174, else 173; 0 without reading or notation);
// any other name the standard set. Ext then asks the extended set, Sys the extended set and
// then the system set.
uint16_t QWordStrToCode(const uint16_t *reading, const uint16_t *notation, const uint16_t *name, uint16_t *subCode);
uint16_t QWordStrToCodeExt(const uint16_t *reading, const uint16_t *notation, const uint16_t *name,
                           uint16_t *subCode);
uint16_t QWordStrToCodeSys(const uint16_t *reading, const uint16_t *notation, const uint16_t *name,
                           uint16_t *subCode);

const uint16_t *QGetHinStrPtrGai(uint16_t subCode);
// The JIS category name of a standard name (the empty name for others and for null).
const uint16_t *QGetHinStrPtrJis(const uint16_t *name);

// 抑制語 2, 【自動】 4, 【抑制語】 8, 【基→追】 16, 【追→基】 32, 【尤度】 64, 【用例】 128,
// 【区切り】 256, any other text 1, null 0.
uint16_t QHinStrToWordType(const uint16_t *label);
// The label of a type (empty for others) into buffer, as QHinCodeToStr.
int QWordTypeToHinStr(uint16_t wordType, uint16_t *buffer, int n);
// The fixed label of a word type, the empty name for others.
const uint16_t *QGetWordTypeStr(uint16_t wordType);

// Usage relations: OR of the bits of the names (engine table, ATOK 14 table).
uint32_t QYorStrToConInf(const uint16_t *text);
uint32_t QYorStrToConInfAt14(const uint16_t *text);
// The engine-table names of the set bits joined by ・ into n units (terminator included):
// units written, 0 when a name does not fit (those that fitted stay) or no bit is set.
int QConInfToYorStr(uint32_t bits, uint16_t *buffer, int n);

// Form changes. Output texts hold 65 units, the output name 9 (8 units). 0; 42 a missing
// argument; 1 when the form cannot be made (the output name then empty).
QELStatus QChangeFormToGokan(const uint16_t *reading, const uint16_t *notation, const uint16_t *name,
                             uint16_t *outReading, uint16_t *outNotation, uint16_t *outName);
// outJisName may be null.
QELStatus QChangeFormToShushi(const uint16_t *reading, const uint16_t *notation, const uint16_t *name,
                              uint16_t *outReading, uint16_t *outNotation, uint16_t *outJisName);
// outName may be null.
QELStatus QChangeEndForm(const uint16_t *reading, const uint16_t *notation, uint16_t code, uint16_t *outReading,
                         uint16_t *outNotation, uint16_t *outName);

#endif
