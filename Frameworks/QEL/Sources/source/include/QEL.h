/* Umbrella header of the conversion engine: includes every exported engine header. */
#ifndef QEL_H
#define QEL_H

#include "QELDefs.h"
#include "QELStatus.h"
#include "QELDicType.h"
#include "QELClsInf.h"
#include "QELPostDic.h"
#include "QELTanDic.h"
#include "QELDicMgr.h"
#include "QELHinshi.h"
#include "QELConvert.h"
#include "QDA.h"

/* Unknown-word collector: reads a UTF-16 text and writes word, clause-boundary and
 * usage-pair proposals as UTF-16 word lists. The engine must be started (QELInit) with its
 * grammar loaded. One thread at a time per collector. */
QEL_EXTERN_C_BEGIN

typedef struct QELUKCollect QELUKCollect;

/* Progress of one QELUKAnalyzeText call (counts added to, from 0 at each call). */
typedef struct UKFinishInf {
  uint32_t nBytes;  /* bytes consumed by the call (the file size when it is refused) */
  uint16_t nKata;   /* katakana words */
  uint16_t nAlpha;  /* alphabet words */
  uint16_t nKanji;  /* two- and three-kanji words */
  uint16_t nKugiri; /* clause boundaries */
  uint16_t nYorei;  /* usage pairs (noun + noun and noun + verb) */
} UKFinishInf;

/* Function bits. */
enum {
  QELUK_KATAKANA = 0x01,
  QELUK_ALPHABET = 0x02,
  QELUK_KANJI2 = 0x04,
  QELUK_KANJI3 = 0x08,
  QELUK_KUGIRI = 0x10,
  QELUK_NOUN_NOUN = 0x20,
  QELUK_NOUN_VERB = 0x40
};

QEL_EXPORT QELUKCollect *QELUKCreate(void);
QEL_EXPORT void QELUKDestroy(QELUKCollect *collect);
QEL_EXPORT QELStatus QELUKMountDictionary(QELUKCollect *collect, const char *mainPath, const char *userPath,
                                          const char *expertPath, const char *furtherPath);
QEL_EXPORT QELStatus QELUKSetFunction(QELUKCollect *collect, uint32_t bits);
QEL_EXPORT QELStatus QELUKOpenFileWordOutput(QELUKCollect *collect, const char *path);
QEL_EXPORT QELStatus QELUKOpenFileKugiriOutput(QELUKCollect *collect, const char *path);
QEL_EXPORT QELStatus QELUKOpenFileAIOutput(QELUKCollect *collect, const char *path);
QEL_EXPORT QELStatus QELUKCloseFileWordOutput(QELUKCollect *collect);
QEL_EXPORT QELStatus QELUKCloseFileKugiriOutput(QELUKCollect *collect);
QEL_EXPORT QELStatus QELUKCloseFileAIOutput(QELUKCollect *collect);
QEL_EXPORT QELStatus QELUKOpenFileInput(QELUKCollect *collect, const char *path);
QEL_EXPORT QELStatus QELUKCloseFileInput(QELUKCollect *collect);
/* 0 more text remains; 1 done or refused; 9 read, 11 seek, 10 write error; 255 a
 * conversion failed. */
QEL_EXPORT QELStatus QELUKAnalyzeText(QELUKCollect *collect, UKFinishInf *progress);

/* Address-book file converter: an older address book's "FA99" file to a Shift_JIS word
 * list (header and part-of-speech name Shift_JIS, NULL or empty for the defaults). 0
 * converted; 1 no memory; 2 input not opened; 3 output not created; 4 input too short or
 * read error; 5 write error; 6 not an address-book file; 7 no records' start; 8 a path
 * missing. */
QEL_EXPORT uint8_t QELCnvAddr(const char *inputPath, const char *outputPath, const char *header,
                              const char *partOfSpeech);

QEL_EXTERN_C_END

#endif
