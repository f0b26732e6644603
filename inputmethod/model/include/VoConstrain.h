// Output constraints: the code set, the Adobe-Japan1 supplement, widths of katakana,
// letters, digits, brackets, symbols and punctuation, and the two custom symbol lists;
// the forbidden-character test; the bracket tables. Main thread only.
#ifndef VO_CONSTRAIN_H
#define VO_CONSTRAIN_H

#include <cstddef>
#include <cstdint>
#include <string>

struct _VoPrefRec;
class VoCharacterSet;

// 1 when the constraints changed the text (out holds the result), else 0 (out is a copy).
int VoConvertWithConstrains(const _VoPrefRec *pref, const std::u16string &text, std::u16string *out);
bool VoHasForbiddenCharacter(const _VoPrefRec *pref, const uint16_t *units, size_t count);

int __constrainKatakana(uint8_t setting, const std::u16string &text, std::u16string *out);
int __constrainAlpha(uint8_t setting, const std::u16string &text, std::u16string *out);
int __constrainNumber(uint8_t setting, const std::u16string &text, std::u16string *out);
int __constrainBracket(uint8_t setting, const std::u16string &text, std::u16string *out);
int __constrainKigou(uint8_t setting, const std::u16string &text, std::u16string *out);
int __constrainKutouten(uint8_t setting, const std::u16string &text, std::u16string *out);
int __constrainCharacterSet(const VoCharacterSet *set, uint8_t half, const std::u16string &text, std::u16string *out);

// Text encodings of the code-set constraint.
enum : uint32_t { kVoEncodingShiftJIS = 0x0A01, kVoEncodingShiftJISX0213 = 0x0628, kVoEncodingUnicode = 0x010B };
bool __hasForbiddenEncoding(uint32_t encoding, const std::u16string &text);
bool __hasForbiddenCID(uint16_t limit, const std::u16string &text);

extern const char16_t __sLeftBrackets[19];
extern const char16_t __sRightBrackets[19];
bool VoIsLeftBracket(uint16_t c);
bool VoIsRightBracket(uint16_t c);
uint16_t VoBracketPair(uint16_t c);

#endif
