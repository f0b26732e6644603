/* Foreign user dictionaries, read only: the SJLP user dictionary and the user dictionaries
 * of every ATOK generation. A file is opened by path (UTF-8), walked key by key in reading
 * order, and each record of the current key read: reading, notation, part-of-speech name,
 * part-of-speech byte, word type and comment.
 *
 * Texts are zero-terminated host-order UTF-16; sizes count UTF-16 units for UTF-16 buffers
 * and bytes otherwise. Record indices run from 1 to QDAGetSearchCount. A word with several
 * parts of speech gives one record per part of speech. A handle is used by one caller at a
 * time. */
#ifndef QEL_QDA_H
#define QEL_QDA_H

#include "QELDefs.h"
#include "QELStatus.h"

#ifdef __cplusplus
class QDALib;
#else
typedef struct QDALib QDALib;
#endif

QEL_EXTERN_C_BEGIN

/* Foreign dictionary codes: 0 unknown, 258 SJLP, 520-542 the ATOK generations 8 to 30
   (520 ATOK 8, 521 ATOK 9, 522/523 ATOK 10S/10U, 524 ATOK 12, 525 ATOK 13, 526-542 ATOK 14
   to 30), 672 the current ATOK. */
typedef uint16_t QDADicType;
enum { kQDATypeSjlp = 258, kQDATypeAtok8 = 520, kQDATypeAtok = 672 };

/* Field ids of the record getters. */
enum {
  kQDAFieldYomi = 1, kQDAFieldYomiSjis = 2, kQDAFieldYomiLen = 3, kQDAFieldYomiSjisLen = 4,
  kQDAFieldHyoki = 5, kQDAFieldHyokiSjis = 6, kQDAFieldHyokiLen = 7, kQDAFieldHyokiSjisLen = 8,
  kQDAFieldHinshi = 9, kQDAFieldHinshiSjis = 10, kQDAFieldHinshiLen = 11, kQDAFieldHinshiSjisLen = 12,
  kQDAFieldHinshiByte = 13, kQDAFieldWordType = 14,
  kQDAFieldComment = 15, kQDAFieldCommentSjis = 16, kQDAFieldCommentLen = 17, kQDAFieldCommentSjisLen = 18
};

/* A handle, or NULL with the reason in QDMGetStatus (31; a NULL path leaves it unchanged). */
QEL_EXPORT QDALib *QDAOpenDictionary(const char *path);
QEL_EXPORT QELStatus QDACloseDictionary(QDALib *handle);
/* The handle's status word (1 for NULL). */
QEL_EXPORT uint32_t QDAGetStatus(QDALib *handle);
QEL_EXPORT QDADicType QDAGetDicType(QDALib *handle);
/* The reader's dictionary property id into buffer (size in bytes, UTF-16 units for texts). */
QEL_EXPORT QELStatus QDAGetDicProperty(QDALib *handle, uint16_t id, void *buffer, uint16_t size);
/* Number of keys / words, -1 when unknown. */
QEL_EXPORT int32_t QDAGetKeyCount(QDALib *handle);
QEL_EXPORT int32_t QDAGetWordCount(QDALib *handle);
/* Positions at the first key at or after the reading (NULL or empty: the first key) and
   loads its records; the next and previous key. 0 when a key was loaded. */
QEL_EXPORT QELStatus QDAFindWord(QDALib *handle, const QELUniChar *reading);
QEL_EXPORT QELStatus QDANextWord(QDALib *handle);
QEL_EXPORT QELStatus QDAPrevWord(QDALib *handle);
QEL_EXPORT uint16_t QDAGetSearchCount(QDALib *handle);
QEL_EXPORT uint16_t QDAGetWordType(QDALib *handle, uint16_t index);
/* Each buffer may be NULL. */
QEL_EXPORT QELStatus QDAGetWordData(QDALib *handle, uint16_t index, QELUniChar *reading, uint16_t readingSize,
                                    QELUniChar *notation, uint16_t notationSize, QELUniChar *hinshi,
                                    uint16_t hinshiSize);
QEL_EXPORT QELStatus QDAGetWordComment(QDALib *handle, uint16_t index, QELUniChar *buffer, uint16_t size);

QEL_EXTERN_C_END

#endif
