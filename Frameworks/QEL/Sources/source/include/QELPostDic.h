/* Postal dictionary: postal codes, address notations and readings to address units.
 *
 * An address unit (a prefecture, a city or county, a ward or town, and finer units down to
 * building floors) is named by an 8-byte address code of seven levels: level 0 the
 * prefecture (1-47, JIS X 0401) in byte 0, levels 1 and 2 in bytes 1 and 2, levels 3 and 4
 * in 12 bits each (byte 3 and the high nibble of byte 4; the low nibble of byte 4 and
 * byte 5), levels 5 and 6 in bytes 6 and 7. A zero level is absent.
 *
 * Searches answer a list of nodes (XQVAdrList) owned by the caller: delete it with
 * QAdrList_Delete. A node stays valid until its list is deleted. */
#ifndef QEL_POSTDIC_H
#define QEL_POSTDIC_H

#include "QELDefs.h"
#include "QELStatus.h"

QEL_EXTERN_C_BEGIN

typedef struct QPostDic QPostDic;
typedef struct XQVAdrList XQVAdrList;
struct QelWordTray;

/* Element of an address list; its first 8 bytes are the address code. */
typedef struct XQVAdrCode_tag {
  uint8_t code[8];
  struct QelWordTray *tray; /* the unit's record, once fetched (private) */
  struct XQVAdrCode_tag *next;
  uint32_t score;
  uint32_t bits; /* level bits: 0x40 prefecture ... 0x01 level 6 */
} XQVAdrCode;

/* Prefecture set: bit n - 1 (byte (n - 1) / 8, bit (n - 1) % 8) for prefecture n. */
typedef uint8_t Todoufuken47[6];

/* An address, UTF-16, each field zero-terminated. */
typedef struct QAdrData {
  QELUniChar szHyouki[256];    /* notation */
  QELUniChar szYomi[256];      /* reading in hiragana */
  QELUniChar szPostCode_7[8];  /* 7-digit postal code; empty for a unit without one */
  QELUniChar szPostCode_5[6];  /* old 3- or 5-digit postal code */
} QAdrData;

/* An address separated into its units (levels 0-6, prefecture first) and the rest. */
typedef struct QelAddressTray {
  QELUniChar level[7][33];
  QELUniChar rest[512];
} QelAddressTray;

/* Search modes. */
enum {
  kQPostSearchHyoki = 16,        /* notation */
  kQPostSearchHyokiTop = 17,     /* notation, topmost units only */
  kQPostSearchYomi = 32,         /* reading in kana */
  kQPostSearchYomiTop = 33,      /* reading, topmost units only */
  kQPostSearchPostCode = 48,     /* postal code: 7 digits (3 or 5 when the dictionary allows) */
  kQPostSearchParent = 64,       /* key: an 8-byte address code */
  kQPostSearchChildren = 65,     /* key: an 8-byte address code; all zero: the prefectures */
  kQPostSearchCode = 66          /* key: an 8-byte address code */
};

/* Modes of QPostDic_GetAdrData. */
enum {
  kQPostAdrNoPrefecture = 0x01, /* with 0x80: leave the prefecture out */
  kQPostAdrSpaced = 0x10,       /* with 0x80: a space between the units */
  kQPostAdrPath = 0x80          /* the whole address down to the node */
};

/* Relations answered by QPostDic_GetRelation. */
enum {
  kQPostRelNone = 0,
  kQPostRelAncestor = 2,    /* a is an ancestor of b */
  kQPostRelSibling = 3,
  kQPostRelDescendant = 4,  /* b is an ancestor of a */
  kQPostRelSame = 6
};

QEL_EXPORT XQVAdrList *QAdrList_Create(void);
QEL_EXPORT void QAdrList_Delete(XQVAdrList *list);
QEL_EXPORT XQVAdrCode *QAdrList_GetNthCode(XQVAdrList *list, uint32_t n);
QEL_EXPORT uint32_t QAdrList_GetNum(XQVAdrList *list);

QEL_EXPORT QPostDic *QPostDic_Create(void);
QEL_EXPORT void QPostDic_Delete(QPostDic *dic);
QEL_EXPORT QELStatus QPostDic_MountW(QPostDic *dic, const QELUniChar *path);
QEL_EXPORT QELStatus QPostDic_MountB(QPostDic *dic, const char *path);
QEL_EXPORT QELStatus QPostDic_Unmount(QPostDic *dic);
QEL_EXPORT QELStatus QPostDic_GetStatus(QPostDic *dic);
QEL_EXPORT XQVAdrList *QPostDic_SearchW(QPostDic *dic, uint16_t mode, const QELUniChar *key);
QEL_EXPORT XQVAdrList *QPostDic_SearchB(QPostDic *dic, uint16_t mode, const void *key);
QEL_EXPORT QELStatus QPostDic_GetAdrData(QPostDic *dic, uint16_t mode, XQVAdrCode *node, QAdrData *data);
QEL_EXPORT QELStatus QPostDic_SetPrefectures(QPostDic *dic, const uint8_t *set);
QEL_EXPORT QELStatus QPostDic_GetPrefectures(QPostDic *dic, uint8_t *set);
QEL_EXPORT int32_t QPostDic_GetRelation(QPostDic *dic, const uint8_t *a, const uint8_t *b);
QEL_EXPORT QELStatus QPostDic_SeparateAdrW(QPostDic *dic, QelAddressTray *tray, const QELUniChar *address);
QEL_EXPORT QELStatus QPostDic_SeparateAdrB(QPostDic *dic, QelAddressTray *tray, const char *address);
QEL_EXPORT QELStatus QPostDic_GetCreateDate(QPostDic *dic, char *date);
QEL_EXPORT QELStatus QPostDic_GetSourceDate(QPostDic *dic, char *date);
QEL_EXPORT QELStatus QPostDic_GetModifiedDate(QPostDic *dic, char *date);

QEL_EXTERN_C_END

#endif
