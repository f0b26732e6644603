// Alternate-glyph conversion: the candidates of a text with one composed character
// replaced by each related or alternate glyph of a Japanese font; positions between the
// display text (a glyph character takes four units) and the attributed string handed to
// the client (it takes its glyph's string).
#ifndef VO_ALTERNATE_H
#define VO_ALTERNATE_H

#include "VoCandInf.h"
#include "Votra/VoAttributedString.h"

#include <cstddef>
#include <cstdint>

// 0 done; 42 the buffer holds 2 units or fewer, the largest number is 0, or the text does
// not fit (nothing written); 1 no composed character at the index (only the text itself).
int VoAlternateConvert(const uint16_t *text, uint32_t index, uint16_t *buffer, size_t bufferLength,
                       QELRPCCandInf *records, uint16_t maxCount, uint16_t *count);
size_t VoAlternateGetPosition(CTFontRef baseFont, const uint16_t *units, size_t count, size_t n);
size_t VoGetFlattenLocationInAttributedString(const VoAttributedString &string, size_t location);

#endif
