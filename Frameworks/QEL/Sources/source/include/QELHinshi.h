/* Part-of-speech names and codes.
 *
 * A part-of-speech code is a 16-bit number (0 unknown); its sub-code is a concept number
 * refining person (234), place (244) and organisation (252) names (0 none). Names are
 * zero-terminated UTF-16. Three name sets: standard, extended (the names of other input
 * methods' dictionary formats, also in brackets 【】 or with a trailing * or $) and system
 * (the fine inflection and word classes of system dictionaries). */
#ifndef QEL_HINSHI_H
#define QEL_HINSHI_H

#include "QELDefs.h"

QEL_EXTERN_C_BEGIN

/* The code of a name in the standard, extended or system set (0 unknown or NULL); subCode
 * (NULL allowed) receives 0 or the concept number. */
QEL_EXPORT uint16_t QHinStrToCode(const QELUniChar *name, uint16_t *subCode);
QEL_EXPORT uint16_t QHinStrToCodeExt(const QELUniChar *name, uint16_t *subCode);
QEL_EXPORT uint16_t QHinStrToCodeSys(const QELUniChar *name, uint16_t *subCode);

/* The name of a code: standard; with a sub-code its concept name first (Ext) or the system
 * name (Sys). The empty name for an unknown code, never NULL. */
QEL_EXPORT const QELUniChar *QGetHinStrPtr(uint16_t code);
QEL_EXPORT const QELUniChar *QGetHinStrPtrExt(uint16_t code, uint16_t subCode);
QEL_EXPORT const QELUniChar *QGetHinStrPtrSys(uint16_t code, uint16_t subCode);

/* The same name copied into buffer: at most n units, then a terminator (the buffer holds
 * n + 1 units). Answers the name's length, 0 when n is smaller; with a NULL buffer the
 * length alone. */
QEL_EXPORT int QHinCodeToStr(uint16_t code, QELUniChar *buffer, int n);
QEL_EXPORT int QHinCodeToStrExt(uint16_t code, uint16_t subCode, QELUniChar *buffer, int n);
QEL_EXPORT int QHinCodeToStrSys(uint16_t code, uint16_t subCode, QELUniChar *buffer, int n);

/* The SJLP part-of-speech number(s) of a name into bytes (room for 2): the count, 0 when
 * the name has none. */
QEL_EXPORT int QHinStrToNumSjlp(const QELUniChar *name, uint8_t *bytes);
/* The SJLP relation bits of relation names joined by U+30FB (a name of at most 4 units;
 * a longer one makes the result 0, unknown names add nothing). */
QEL_EXPORT uint16_t QYorStrToConInfSjlp(const QELUniChar *text);

QEL_EXTERN_C_END

#endif
