/* Single-kanji dictionary ("$QEL_TANKAN_DIC$"): kanji by reading, radical and stroke count;
 * the readings, radicals, stroke count, classification and variants of one kanji; the
 * kanji filed under a radical; the largest stroke count.
 *
 * Kanji are code points (32-bit). A radical code is the radical number times 16 plus a
 * form number (0 the main form, 1 to 4 variant forms): 0x550 is radical 85 (water). */
#ifndef QEL_TANDIC_H
#define QEL_TANDIC_H

#include "QELDefs.h"
#include "QELStatus.h"

QEL_EXTERN_C_BEGIN

typedef struct QTanDic QTanDic;

/* Search parameters. Readings in hiragana or katakana, zero-terminated unless they fill
 * all 16 units. Stroke counts 0 stand for 1 (smallest) and 64 (largest); the search writes
 * them back so. */
typedef struct QTanParam {
  uint16_t nYomi;               /* 0 to 2 */
  QELUniChar szYomi[2][16];
  uint16_t nBush;               /* 0 to 4 */
  uint16_t aBush[4];            /* radical codes */
  uint16_t nMinKaku;
  uint16_t nMaxKaku;
} QTanParam;

/* Search result: every kanji found is counted, the first 256 are stored, ascending. */
typedef struct QTanOut {
  int16_t nTotal;
  uint16_t nNum;
  uint32_t aChar[256];
} QTanOut;

/* Kanji filed under a radical. */
typedef struct QTanList {
  uint16_t nNum;
  uint16_t nPad;
  uint32_t aChar[1024];
} QTanList;

/* Flags word of QTanInfo. */
enum {
  kQTanJisLevelMask = 0x0700,   /* JIS level 1 to 4 in bits 8 to 10 */
  kQTanJisLevelShift = 8,
  kQTanJoyo = 0x1000,           /* on the common-use list */
  kQTanGakunenMask = 0xE000,    /* school grade 1 to 6, 7 for the later grades */
  kQTanGakunenShift = 13
};

/* Reading kinds of QTanInfo. */
enum {
  kQTanYomiOn = 0,
  kQTanYomiKun = 1,
  kQTanYomiBushName = 2         /* the name of a radical */
};

/* One kanji. Readings in katakana, zero-terminated unless they fill all 16 units. */
typedef struct QTanInfo {
  uint16_t nYomi;
  QELUniChar szYomi[48][16];
  uint8_t aYomiKind[48];
  uint16_t nBush1;              /* primary radicals */
  uint16_t aBush1[16];
  uint16_t nBush2;              /* secondary radicals */
  uint16_t aBush2[16];
  uint16_t nKaku;               /* stroke count */
  uint16_t nFlags;
  uint16_t nItai;               /* variants */
  uint32_t aItai[16];
} QTanInfo;

/* A new dictionary object with no file open; NULL when out of memory. */
QEL_EXPORT QTanDic *QTanDic_Create(void);
/* Deletes it, closing the file; NULL is ignored. */
QEL_EXPORT void QTanDic_Delete(QTanDic *dic);
/* 0; 202 not a single-kanji dictionary (or a damaged one); 23 cannot open; 11 no memory;
 * 24, 25 file errors; 31 no handle. A failed open is kept: searches answer 31 until
 * QTanDic_Close. */
QEL_EXPORT QELStatus QTanDic_Open(QTanDic *dic, const char *path);
QEL_EXPORT QELStatus QTanDic_Close(QTanDic *dic);
/* The largest stroke count in the file; 0 on any failure. */
QEL_EXPORT uint16_t QTanDic_GetMaxKaku(QTanDic *dic);
/* 0; 45 nothing found; 42 bad parameters; 205 no file open; 31 failed object or no handle;
 * 24, 25 file errors; 202 a damaged block. */
QEL_EXPORT QELStatus QTanDic_Search(QTanDic *dic, QTanParam *param, QTanOut *out);
/* 0; 45 the kanji is not in the dictionary; 42 kanji 0 or no record; others as above. */
QEL_EXPORT QELStatus QTanDic_GetInfo(QTanDic *dic, uint32_t kanji, QTanInfo *info);
/* A main-form code gathers the kanji of all its forms, a variant-form code that form alone.
 * 0; 45 nothing filed; others as above. */
QEL_EXPORT QELStatus QTanDic_GetList(QTanDic *dic, uint16_t code, QTanList *list);

/* 1 when the first 16 bytes of a file header are the single-kanji magic, else 0. */
QEL_EXPORT int QTanDicCheck(const void *header);

QEL_EXTERN_C_END

#endif
