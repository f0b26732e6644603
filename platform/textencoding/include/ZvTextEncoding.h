/* Mac Japanese <-> UTF-16 conversion: the stand-in for the platform's text encoding
 * converter. Table-driven; the tables are generated at build time from the system's
 * Shift_JIS converter (JIS X 0208) and the Mac-specific rows of data/macjapanese-rows.txt.
 *
 * Mac Japanese, standard variant:
 *   0x00-0x7F  ASCII, except 0x5C = U+00A5 (yen)
 *   0x80 U+005C, 0xA0 U+00A0, 0xFD U+00A9, 0xFE U+2122, 0xFF U+2026 U+F87F
 *   0xA1-0xDF  half-width katakana U+FF61-U+FF9F
 *   0x81-0x9F, 0xE0-0xFC lead a two-byte character: JIS X 0208, Apple's extensions in the
 *   lead bytes 0x85-0x88 (some as sequences with transcoding hints U+F860-U+F87F), and the
 *   user-defined area 0xF040-0xF9FC on the Private Use Area U+E000-U+E757.
 * PostScript-screen variant: the standard variant, plus the IBM extension rows (lead bytes
 *   0xED, 0xEE, 0xFA-0xFC) where the standard variant has nothing, mapped as CP932 maps them.
 */
#ifndef ZV_TEXT_ENCODING_H
#define ZV_TEXT_ENCODING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  ZvMacJapaneseStandardVariant = 0,
  ZvMacJapanesePostScriptScrnVariant = 1,
  /* Makes every int a value of the type, so a caller's unknown variant is refused, not
   * undefined. */
  ZvMacJapaneseVariantRange = 0x7FFFFFFF
} ZvMacJapaneseVariant;

typedef enum {
  ZvTECNoErr = 0,
  ZvTECUnmappableElement = 1, /* a character without a mapping; conversion stops before it */
  ZvTECPartialChar = 2,       /* the source ends inside a two-byte character */
  ZvTECOutputBufferFull = 3,  /* the destination cannot take the next character whole */
  ZvTECBadArgument = 4,       /* a null pointer with a non-zero length, or an unknown variant */
} ZvTECStatus;

/* Converts srcLen bytes. On every return *srcRead and *dstWritten (when given) tell how far
 * the conversion went; the destination holds only whole characters. */
ZvTECStatus ZvConvertMacJapaneseToUnicode(ZvMacJapaneseVariant variant, const uint8_t *src,
                                          size_t srcLen, uint16_t *dst, size_t dstCapacity,
                                          size_t *srcRead, size_t *dstWritten);

/* Converts srcLen UTF-16 units; a sequence with transcoding hints is taken whole (longest
 * match first). */
ZvTECStatus ZvConvertUnicodeToMacJapanese(ZvMacJapaneseVariant variant, const uint16_t *src,
                                          size_t srcLen, uint8_t *dst, size_t dstCapacity,
                                          size_t *srcRead, size_t *dstWritten);

#ifdef __cplusplus
}
#endif
#endif
