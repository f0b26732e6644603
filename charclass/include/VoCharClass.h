/* Character classes and kana conversions on single UTF-16 code units.
 *
 * Predicates answer 1 when the unit belongs to the class, else 0. Converters answer
 * the converted unit, or their input unchanged where they do not apply. A voiced or
 * semi-voiced kana is one unit: nothing here combines a kana with a following sound
 * mark or splits one off (use VoStripDakuonHandakuon for that).
 *
 * The functions keep no state and are safe on any thread. */
#ifndef VO_CHAR_CLASS_H
#define VO_CHAR_CLASS_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One UTF-16 code unit in host order; surrogates are never special. */
typedef uint16_t VoUniChar;

/* Classes. */
bool VoIsZenHira(VoUniChar c);           /* U+3041-U+3096, ゛ ゜ ー */
bool VoIsZenKata(VoUniChar c);           /* U+30A1-U+30F6, ゛ ゜ ー */
bool VoIsHanKata(VoUniChar c);           /* U+FF61-U+FF9F */
bool VoIsZenAlpha(VoUniChar c);          /* Ａ-Ｚ ａ-ｚ */
bool VoIsHanAlpha(VoUniChar c);          /* A-Z a-z */
bool VoIsAlpha(VoUniChar c);
bool VoIsZenNumber(VoUniChar c);         /* ０-９ */
bool VoIsHanNumber(VoUniChar c);         /* 0-9 */
bool VoIsNumber(VoUniChar c);
bool VoIsZenEnglish(VoUniChar c);        /* full-width partners of the ASCII characters and ¥ */
bool VoIsHanEnglish(VoUniChar c);        /* U+0020-U+007E, U+00A5, U+203E */
bool VoIsZenJapaneseSymbol(VoUniChar c);
bool VoIsHanJapaneseSymbol(VoUniChar c); /* ｡ ｢ ｣ ､ ･ ﾞ ﾟ */
bool VoIsZenBracket(VoUniChar c);        /* （ ） ［ ］ ｛ ｝ */
bool VoIsHanBracket(VoUniChar c);        /* ( ) [ ] { } */
bool VoIsZenDTPKigou(VoUniChar c);       /* full-width typesetting symbols */
bool VoIsHanDTPKigou(VoUniChar c);       /* their ASCII partners */
bool VoIsHanEnglishSymbol(VoUniChar c);  /* ASCII punctuation, space and ¥ */

/* Sound marks. VoConvertDakuon and VoConvertHandakuon store the voiced (semi-voiced)
 * kana in *out when out is not null and answer 1; a kana without one answers 0 and
 * leaves *out alone. VoStripDakuonHandakuon answers the plain kana and stores the mark
 * it carried (U+309B, U+309C or 0) in *markOut when markOut is not null. */
bool VoConvertDakuon(VoUniChar c, VoUniChar *out);
bool VoConvertHandakuon(VoUniChar c, VoUniChar *out);
VoUniChar VoStripDakuonHandakuon(VoUniChar c, VoUniChar *markOut);

/* Kana and width. For VoConvertZenKataToZenHira, ヵ and ヶ become か/け when the low
 * byte of type is 1, ゕ/ゖ when it is 2, and stay katakana otherwise. */
VoUniChar VoConvertZenHiraToZenKata(VoUniChar c);
VoUniChar VoConvertZenKataToZenHira(VoUniChar c, int type);
VoUniChar VoConvertZenKataToHanKata(VoUniChar c);
VoUniChar VoConvertZenToHanKata(VoUniChar c);
VoUniChar VoConvertHanKataToZenKata(VoUniChar c);
VoUniChar VoConvertHanKataToZenHira(VoUniChar c);
VoUniChar VoConvertHanToZenEnglish(VoUniChar c);
VoUniChar VoConvertZenToHanEnglish(VoUniChar c);
VoUniChar VoConvertZenToHanJapaneseSymbol(VoUniChar c);
VoUniChar VoConvertHanToZenJapaneseSymbol(VoUniChar c);
VoUniChar VoConvertZenToHanBracket(VoUniChar c);
VoUniChar VoConvertHanToZenBracket(VoUniChar c);
VoUniChar VoConvertZenToHanDTPKigou(VoUniChar c);
VoUniChar VoConvertHanToZenDTPKigou(VoUniChar c);

#ifdef __cplusplus
}
#endif
#endif
