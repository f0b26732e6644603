/* Conversion interface: the engine's start and end, conversion contexts, their environment,
 * properties and dictionaries, key and romaji conversion, text conversion and reconversion,
 * the conversion history, the grammar and field files, date formats and dictionary flags.
 *
 * A context handle is opaque and never reused within the process: a handle whose context
 * was destroyed answers as a NULL context does (1, unless said otherwise). Texts are
 * NUL-terminated host-order UTF-16; paths are NUL-terminated byte strings (UTF-8). Text
 * conversions write one QELClsInf (two bytes) per clause into the clause buffer.
 *
 * Mode word of a text conversion: low byte 1 normal, 2 incremental (nothing written; the
 * next call reuses what it can), 5 the first byte of the clause buffer asks a length for the
 * first clause (at most 100), 6 the whole text is one clause; 0x100 inserts at the current
 * clause and writes only the inserted clauses; 0x1000 converts a notation back. */
#ifndef QEL_CONVERT_H
#define QEL_CONVERT_H

#include "QELClsInf.h"
#include "QELDefs.h"
#include "QELDicMgr.h"
#include "QELStatus.h"

QEL_EXTERN_C_BEGIN

typedef struct QELContextTag *QELContext;
#ifdef __cplusplus
struct QTkwOut;
#else
typedef struct QTkwOut QTkwOut;
#endif

/* Engine and contexts. QELGetStatus(NULL) is the interface status: 31 before QELInit and
 * after QELFinish, else the status of the last start or context creation. */
QEL_EXPORT QELStatus QELInit(void);
QEL_EXPORT QELStatus QELFinish(void);
QEL_EXPORT QELStatus QELGetStatus(QELContext context);
QEL_EXPORT QELContext QELCreateContext(void);
QEL_EXPORT QELStatus QELDestroyContext(QELContext context);
QEL_EXPORT QELStatus QELSetEnvironment(QELContext context, const char *path);
QEL_EXPORT QELStatus QELSetProperty(QELContext context, uint16_t id, const void *value, uint16_t size);
QEL_EXPORT QELStatus QELGetProperty(QELContext context, uint16_t id, void *buffer, uint16_t size);

/* Dictionaries. Selector 0 the general list, 1-9 a selected-dictionary slot, 255 the second
 * expert list. */
QEL_EXPORT int QELGetDictionaryList(QELContext context, QDictId **ids, int capacity);
QEL_EXPORT QELStatus QELGetDictionaryNameW(QELContext context, QDictId *id, QELUniChar *buffer, uint16_t capacity);
QEL_EXPORT uint16_t QELGetDictionaryType(QDictId *id);
QEL_EXPORT QELStatus QELMountDictionary(QELContext context, const char *path);
QEL_EXPORT QELStatus QELMountDictionarySel(QELContext context, const char *path, uint16_t selector);
QEL_EXPORT QELStatus QELMountDictionaryID(QELContext context, QDictId *id);
QEL_EXPORT QELStatus QELUnmountDictionary(QELContext context, const char *path);
QEL_EXPORT QELStatus QELUnmountDictionarySel(QELContext context, const char *path, uint16_t selector);
QEL_EXPORT QELStatus QELUnmountDictionaryID(QELContext context, QDictId *id);
QEL_EXPORT int QELGetMountDictionaries(QELContext context, QDictId **ids);
QEL_EXPORT QELStatus QELTempCloseDictionaries(QELContext context);
QEL_EXPORT QELStatus QELTempCloseUserDic(QELContext context);

/* Key and romaji conversion. */
QEL_EXPORT QELStatus QELKeyConversionW(QELContext context, uint16_t mode, const QELUniChar *source,
                                       QELUniChar *dest, uint16_t capacity);
QEL_EXPORT QELStatus QELRomanConversionW(QELContext context, uint16_t mode, const QELUniChar *source,
                                         QELUniChar *dest, uint16_t capacity, uint8_t *steps, uint16_t stepsCapacity,
                                         uint16_t *stepCount);

/* Mode word of a text conversion (see above): the low byte (QELModeKind) the kind. */
enum QELConversionMode {
  QELModeNormal = 1,         /* clause by clause, keeping what an incremental call prepared */
  QELModeIncremental = 2,    /* prepares the reading; nothing written */
  QELModeFresh = 4,          /* clause by clause, nothing of an incremental call kept */
  QELModeFirstLength = 5,    /* the first clause's length from the first clause byte */
  QELModeWhole = 6,          /* the whole text one clause, its notation the text */
  QELModeKind = 0x00FF,      /* the kind's bits */
  QELModeInsert = 0x0100,    /* inserted at the current clause, only its clauses written */
  QELModeReconvert = 0x1000  /* the text is a notation to reconvert */
};

/* Text conversion: notations one after the other in notation (capacity in units), clause
 * bytes in clauses (capacity in bytes), the number of clauses written in count. */
QEL_EXPORT QELStatus QELTextConversionW(QELContext context, uint16_t mode, const QELUniChar *reading,
                                        QELUniChar *notation, uint16_t capacity, uint8_t *clauses,
                                        uint16_t clausesCapacity, uint16_t *count);
QEL_EXPORT QELStatus QELTextConversionInsW(QELContext context, uint16_t mode, const QELUniChar *reading,
                                           QELUniChar *notation, uint16_t capacity, uint8_t *clauses,
                                           uint16_t clausesCapacity, uint16_t *count);
QEL_EXPORT QELStatus QELTextConversionExtW(QELContext context, uint16_t mode, const QELUniChar *reading,
                                           QELUniChar *notation, uint16_t capacity, uint8_t *clauses,
                                           uint16_t clausesCapacity, uint16_t *count);
QEL_EXPORT QELStatus QELTextConversionSelDicW(QELContext context, uint16_t slot, const QELUniChar *reading,
                                              QELUniChar *notation, uint16_t capacity, uint8_t *clauses,
                                              uint16_t clausesCapacity, uint16_t *count);
QEL_EXPORT QELStatus QELTextReconversionW(QELContext context, uint16_t mode, const QELUniChar *text,
                                          QELUniChar *reading, uint16_t readingCapacity, QELUniChar *notation,
                                          uint16_t notationCapacity, uint8_t *clauses, uint16_t clausesCapacity,
                                          uint16_t *count);
QEL_EXPORT QELStatus QELTextReconversionInsW(QELContext context, uint16_t mode, const QELUniChar *text,
                                             QELUniChar *reading, uint16_t readingCapacity, QELUniChar *notation,
                                             uint16_t notationCapacity, uint8_t *clauses, uint16_t clausesCapacity,
                                             uint16_t *count);
QEL_EXPORT QELStatus QELTextReconversionExtW(QELContext context, uint16_t mode, const QELUniChar *text,
                                             QELUniChar *reading, uint16_t readingCapacity, QELUniChar *notation,
                                             uint16_t notationCapacity, uint8_t *clauses, uint16_t clausesCapacity,
                                             uint16_t *count);
/* Fetch: reconverts and ends (flags 0x1080) the first text, or ends with 0x2000 when it is
 * empty, then reconverts and ends (0x100) the second text. Doc: converts the text in the
 * work context (the context itself when NULL), stores its clauses in the context's local
 * history and ends the work conversion. */
QEL_EXPORT QELStatus QELTextReconversionFetchW(QELContext context, const QELUniChar *first,
                                               const QELUniChar *second);
QEL_EXPORT QELStatus QELTextReconversionDocW(QELContext context, QELContext work, const QELUniChar *text);

/* Candidate lists of a clause (1-based): notations NUL-separated with a final NUL, two
 * bytes a candidate (length, kind) in pairs (may be NULL). 106 the list was full, 45 none,
 * 46 a buffer too small. The Ext form mounts one dictionary for the call; its words get kind
 * 0x20 + the low nibble. */
QEL_EXPORT QELStatus QELGetCandListW(QELContext context, uint16_t clause, QELUniChar *cands, uint16_t capacity,
                                     uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count);
QEL_EXPORT QELStatus QELGetCandListSortW(QELContext context, uint16_t clause, uint16_t sortKind, QELUniChar *cands,
                                         uint16_t capacity, uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count);
QEL_EXPORT QELStatus QELGetCandListExtW(QELContext context, uint16_t clause, const char *path, QELUniChar *cands,
                                        uint16_t capacity, uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count);
/* Kind 1 47, 2 every candidate of the reading (notation first when given), 3 synonyms,
 * 4 Japanese-English, 5 and 6 history prediction (5 also inserts a clause), other 44. */
QEL_EXPORT QELStatus QELClauseConversionW(QELContext context, uint16_t kind, const QELUniChar *reading,
                                          const QELUniChar *notation, QELUniChar *cands, uint16_t capacity,
                                          uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count);

/* Clauses: readings (clause 0 the whole reading), notations (candidate 0 all of them),
 * notation replacement (how 0 plain text, 1 text for the reading, 2 keeping the grammar),
 * information by type, selection (candidate 0 drops it), the current clause (0 stays). */
QEL_EXPORT QELStatus QELGetYomiW(QELContext context, uint16_t clause, QELUniChar *buffer, uint16_t capacity);
QEL_EXPORT QELStatus QELGetHyokiW(QELContext context, uint16_t clause, uint16_t cand, QELUniChar *buffer,
                                  uint16_t capacity);
QEL_EXPORT QELStatus QELSetHyokiW(QELContext context, uint16_t how, uint16_t clause, const QELUniChar *notation);
QEL_EXPORT QELStatus QELGetClauseInfo(QELContext context, uint16_t clause, uint16_t type, void *buffer,
                                      uint16_t size);
QEL_EXPORT QELStatus QELGetCandInfo(QELContext context, uint16_t clause, uint16_t cand, uint16_t type, void *buffer,
                                    uint16_t size);
QEL_EXPORT QELStatus QELSelectCand(QELContext context, uint16_t clause, uint16_t cand);
QEL_EXPORT uint16_t QELGoToClause(QELContext context, uint16_t clause);

/* Learning and the end of a conversion: the end flags say what is learned and kept. The
 * learning switch (property 4) masks QELEndLearnWord to QELEndFieldData (QELEndSaveHistory
 * also off in reconversion). EndConversion with a list of chosen candidates (chosen[i - 1]
 * for clause i) learns them first and then ends without QELEndLearnWord. RemoveClause learns
 * and removes count clauses from clause on. */
enum QELEndFlags {
  QELEndLearnWord = 0x0001,       /* chosen dictionary words */
  QELEndRegisterWord = 0x0002,    /* chosen kana and typed notations as automatic words */
  QELEndWords = 0x0003,           /* either of the two */
  QELEndBoundaries = 0x0004,      /* clause boundaries */
  QELEndUsage = 0x0008,           /* usage examples */
  QELEndCompounds = 0x0010,       /* compound usage */
  QELEndSaveHistory = 0x0020,     /* the committed text into the history */
  QELEndFieldData = 0x0040,       /* field (bunya) data of the result */
  QELEndUsageData = 0x0080,       /* usage-example data of the result */
  QELEndNextData = 0x0100,        /* next-clause data of the result */
  QELEndLearnAny = 0x0FFF,        /* nothing is learned without one of these */
  QELEndSwitchDefault = 0x017F,   /* the learning switch's default: all but QELEndUsageData */
  QELEndChangedOnly = 0x1000,     /* field and usage-example data only for a changed result */
  QELEndClearResults = 0x2000     /* all result data cleared at the end */
};
QEL_EXPORT QELStatus QELLearnCand(QELContext context, uint16_t clause, uint16_t cand);
QEL_EXPORT QELStatus QELRemoveClause(QELContext context, uint16_t flags, uint16_t clause, uint16_t count);
QEL_EXPORT QELStatus QELEndConversion(QELContext context, uint16_t flags, const uint16_t *chosen, uint16_t count);
QEL_EXPORT QELStatus QELCancelLastLearning(QELContext context, uint16_t flags);

/* The dictionary (end) form of a clause or of a candidate of the candidate clause (42 for
 * another clause, a missing one or a buffer too small); usage-distinction texts of a
 * candidate (45 when none). */
QEL_EXPORT QELStatus QELGetEndForm(QELContext context, uint16_t clause, uint16_t cand, QELUniChar *reading,
                                   uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity);
QEL_EXPORT QELStatus QELGetTkwDataSize(QELContext context, uint16_t clause, uint16_t cand, uint16_t *notationLength,
                                       uint16_t *meaningLength, uint16_t *exampleLength);
QEL_EXPORT QELStatus QELGetTkwData(QELContext context, uint16_t clause, uint16_t cand, QELUniChar *notation,
                                   uint16_t notationCapacity, QELUniChar *meaning, uint16_t meaningCapacity,
                                   QELUniChar *example, uint16_t exampleCapacity);
QEL_EXPORT QELStatus QELSearchTkwData(QELContext context, uint16_t clause, uint16_t cand, QTkwOut *result);

/* Kanji grade and rules: one value a character; Rulu installs a rule (0x10-0x80). */
QEL_EXPORT uint16_t QELGetKanjiGakunen(QELContext context, const QELUniChar *text, uint16_t *result);
QEL_EXPORT uint16_t QELGetKanjiRule(QELContext context, const QELUniChar *text, uint16_t *result);
QEL_EXPORT QELStatus QELSetKanjiRulu(QELContext context, uint16_t rule, uint16_t grade, const QELUniChar *added,
                                     const QELUniChar *removed);

/* Words of the context's user dictionary (205 without one). Registering a word lifts its
 * suppression. CountWord -1 without a user dictionary; the walks NULL. */
QEL_EXPORT QELStatus QELRegisterWordW(QELContext context, uint16_t flags, const QELUniChar *reading,
                                      const QELUniChar *notation, const QELUniChar *hinshi);
QEL_EXPORT QELStatus QELRegisterWord2W(QELContext context, uint16_t flags, const QELUniChar *reading,
                                       const QELUniChar *notation, const QELUniChar *hinshi,
                                       const QELUniChar *comment);
QEL_EXPORT QELStatus QELUnregisterWordW(QELContext context, uint16_t flags, const QELUniChar *reading,
                                        const QELUniChar *notation, const QELUniChar *hinshi);
QEL_EXPORT int QELCountWord(QELContext context, uint16_t flags);
QEL_EXPORT QRecList *QELFindWordW(QELContext context, uint16_t flags, QELUniChar *reading);
QEL_EXPORT QRecList *QELNextWordW(QELContext context, uint16_t flags, QELUniChar *reading);
QEL_EXPORT QRecList *QELPrevWordW(QELContext context, uint16_t flags, QELUniChar *reading);
/* A usage example between a main-dictionary word and a context word, by relation name;
 * 212 when either word is not in the main dictionary, 227 an unknown part of speech. */
QEL_EXPORT QELStatus QELRegisterYorei(QELContext context, const QELUniChar *reading, const QELUniChar *notation,
                                      const QELUniChar *hinshi, const QELUniChar *contextReading,
                                      const QELUniChar *contextNotation, const QELUniChar *contextHinshi,
                                      const QELUniChar *relation);
QEL_EXPORT QELStatus QELUnregisterYorei(QELContext context);

/* Conversion history (engine-wide unless the name ends in Local), grammar and field files. */
QEL_EXPORT QELStatus QELReadRirekiFile(const char *path);
QEL_EXPORT QELStatus QELWriteRirekiFile(const char *path);
/* Saves the history at path as learning does: what is new, appended to its journal and
 * synced; the whole file now and then. Reading the file replays the journal. */
QEL_EXPORT QELStatus QELSaveRirekiFile(const char *path);
QEL_EXPORT QELStatus QELClearRireki(void);
QEL_EXPORT QELStatus QELClearRireki2(QELContext context);
QEL_EXPORT QELStatus QELClearRirekiLocal(QELContext context);
QEL_EXPORT QELStatus QELDeleteRireki(const QELUniChar *reading, const QELUniChar *notation, void *unused);
QEL_EXPORT QELStatus QELDeleteRireki2(QELContext context, const QELUniChar *reading, const QELUniChar *notation);
QEL_EXPORT QELStatus QELDeleteRirekiLocal(QELContext context, const QELUniChar *reading, const QELUniChar *notation);
QEL_EXPORT QELStatus QELCountRireki(uint16_t *used, uint16_t *capacity);
QEL_EXPORT QELStatus QELCountRirekiLocal(QELContext context, uint16_t *used, uint16_t *capacity);
QEL_EXPORT QELStatus QELLoadGramDictionary(const char *path);
QEL_EXPORT QELStatus QELLoadBunyaDictionary(const char *path);
QEL_EXPORT QELStatus QELReadBunyaFile(const char *path);
QEL_EXPORT QELStatus QELWriteBunyaFile(const char *path);
/* Saves the user field dictionary at path as learning does: what is new, appended to its
 * journal and synced; the whole file now and then. Reading the file replays the journal. */
QEL_EXPORT QELStatus QELSaveBunyaFile(const char *path);
/* Writes the user dictionaries' learning that an earlier write could not (a full disk): 0
 * when none is left unsaved, else the failing write's status. */
QEL_EXPORT QELStatus QELSaveLearning(void);

/* Date formats (kind 0 date, 1 time) and dictionary flags (id 21: the symbol dictionary). */
QEL_EXPORT QELStatus QELSetDateFormat(QELContext context, uint16_t kind, uint16_t index, const QELUniChar *entry);
QEL_EXPORT QELStatus QELSetDictionaryFlag(QELContext context, uint16_t id, uint32_t value);

QEL_EXTERN_C_END

#endif
