/* Dictionary-manager interface: engine dictionary files and their words without a
 * conversion context.
 *
 * QDMInit makes the engine-wide objects (the registry of open dictionaries among them);
 * from then on every open of a path that is open already answers the same handle with one
 * more reference, and QDMCloseDictionary drops one. The status of a call that answers a
 * pointer is read with QDMGetStatus right after it.
 *
 * Paths are zero-terminated UTF-8 byte strings; texts zero-terminated host-order UTF-16
 * (readings and notations at most 64 units; buffers of 65). Word types are the bits of
 * QDMWordTypes; a mask of them may add kQDMWordLearning (the learning area). */
#ifndef QEL_DICMGR_H
#define QEL_DICMGR_H

#include "QELDefs.h"
#include "QELDicType.h"
#include "QELStatus.h"

#ifdef __cplusplus
class QDictionary;
class QRecList;
class QDictList;
class QDictId;
class QWordTray;
#else
typedef struct QDictionary QDictionary;
typedef struct QRecList QRecList;
typedef struct QDictList QDictList;
typedef struct QDictId QDictId;
typedef struct QWordTray QWordTray;
#endif

QEL_EXTERN_C_BEGIN

/* Word types (bits) of the word masks and registration flags. */
enum QDMWordTypes {
  kQDMWordRegistered = 0x0001,
  kQDMWordSuppressed = 0x0002,
  kQDMWordAuto = 0x0004,            /* automatically registered (learning) */
  kQDMWordAutoSuppressed = 0x0008,  /* automatically suppressed */
  kQDMWordMoved = 0x0010,           /* moved words (two kinds) */
  kQDMWordMoved2 = 0x0020,
  kQDMWordLikelihood = 0x0040,      /* likelihood entry */
  kQDMWordUsage = 0x0080,           /* usage-example entry */
  kQDMWordBoundary = 0x0100,        /* clause boundary */
  kQDMWordSystem = 0x0200,          /* system word */
  kQDMWordSystemByNotation = 0x0400, /* system word keyed by its notation */
  kQDMWordAll = 0x07FF,
  kQDMWordLearning = 0x1000         /* registering: learned at once; clearing: the learning area */
};

/* Kinds of QDMGetDicType beyond the engine dictionaries of QELDicType.h. */
enum { kQDMKindTkw = 13, kQDMKindSjlp = 258 };

/* Engine-wide objects: 0 (QDMInit makes what is missing; QDMFinish destroys them and every
 * dictionary still registered). */
QEL_EXPORT QELStatus QDMInit(void);
QEL_EXPORT QELStatus QDMFinish(void);
QEL_EXPORT uint32_t QDMGetStatus(void);

/* The dictionary files of a folder (returned even when its status, in QDMGetStatus, is
 * not 0). Identities are 0-based. */
QEL_EXPORT QDictList *QDMCreateDicIdList(const char *folder);
QEL_EXPORT int QDMGetDicIdNum(QDictList *list);
QEL_EXPORT QDictId *QDMGetDicId(QDictList *list, int index);
QEL_EXPORT QELStatus QDMDestroyDicIdList(QDictList *list);
QEL_EXPORT QELStatus QDMGetDictionaryFileName(QDictId *id, char *buffer, int size);
QEL_EXPORT QELStatus QDMGetDictionaryName(QDictId *id, char *buffer, int size);
QEL_EXPORT uint16_t QDMGetDictionaryType(QDictId *id);

/* Files. */
QEL_EXPORT QELStatus QDMMoveDictionary(const char *from, const char *to);
QEL_EXPORT QELStatus QDMCopyDictionary(const char *from, const char *to);
QEL_EXPORT QELStatus QDMDeleteDictionary(const char *path);
QEL_EXPORT QELStatus QDMChmodDictionary(const char *path, uint32_t mode);
/* A handle, or NULL with the reason in QDMGetStatus (202 a file of no openable kind, else
 * the status of the failed open). */
QEL_EXPORT QDictionary *QDMOpenDictionary(const char *path);
/* A new dictionary of the kind: a user dictionary (2) is completed and opened at once; any
 * other is completed when it is closed. */
QEL_EXPORT QDictionary *QDMCreateDictionary(const char *path, uint32_t kind);
QEL_EXPORT QELStatus QDMCloseDictionary(QDictionary *dic);
/* Bulk edits of a temporary copy that the caller then switches in whole (sync, rename,
 * folder sync): deferred 1 leaves out the sync after each change, 0 ends that and syncs the
 * file once. 1 for a dictionary being created or without a file. */
QEL_EXPORT QELStatus QDMSetSyncDeferred(QDictionary *dic, uint32_t deferred);
/* 0 unknown, 1-12 engine dictionaries, 13 usage distinction, 258 SJLP. */
QEL_EXPORT uint16_t QDMGetDicType(const char *path);
QEL_EXPORT QELStatus QDMSetDictionaryProperty(QDictionary *dic, uint32_t id, const void *value, uint32_t length);
QEL_EXPORT QELStatus QDMGetDictionaryProperty(QDictionary *dic, uint32_t id, void *buffer, uint32_t length);
/* Unregisters every likelihood and usage-example entry. */
QEL_EXPORT QELStatus QDMReorganizeDictionary(const char *path);
/* Rebuilds a user dictionary record by record into a new file at to. */
QEL_EXPORT QELStatus QDMReorganizeDictionary2(const char *from, const char *to);
QEL_EXPORT QELStatus QDMCheckIndex(QDictionary *dic);
QEL_EXPORT QELStatus QDMDeleteGarbageData(QDictionary *dic);

/* Raw records (keys in the dictionary's key code). */
QEL_EXPORT QELStatus QDMAddRecord(QDictionary *dic, const uint8_t *key, const uint8_t *rec, uint32_t length);
QEL_EXPORT QELStatus QDMDeleteRecord(QDictionary *dic, const uint8_t *key, const uint8_t *rec, uint32_t length);
QEL_EXPORT int32_t QDMCountKey(QDictionary *dic);
QEL_EXPORT int32_t QDMCountRecord(QDictionary *dic);
/* Search kinds: 1 exact, 2 keys beginning with the key, 3 keys the key begins with, 6 first
 * key at or after, 7 next key, 8 previous key; bit 0x8000 the notation index. */
QEL_EXPORT QRecList *QDMFindRecordsW(QDictionary *dic, uint32_t kind, const QELUniChar *key);
QEL_EXPORT uint16_t QDMCountFoundRecord(QRecList *list);
/* Field ids: 3 reading, 5 notation, 7 word id, 10 word type, 11/12 grammar information and
 * its length, 23/24 registration time, 25/26 comment and its byte length. */
QEL_EXPORT QELStatus QDMGetRecordData(QRecList *list, uint32_t number, uint32_t field, void *buffer, uint32_t length);
QEL_EXPORT QELStatus QDMReleaseFoundRecord(QRecList *list);

/* Words. The walks answer the words of one key (reading, in/out, 65 units) holding a word of
 * the mask; Find the first at or after the reading (a list without words and status 212 past
 * the end), Next and Prev the next or previous such key (NULL at the end). */
QEL_EXPORT QRecList *QDMFindWordW(QDictionary *dic, uint32_t mask, QELUniChar *reading);
QEL_EXPORT QRecList *QDMNextWordW(QDictionary *dic, uint32_t mask, QELUniChar *reading);
QEL_EXPORT QRecList *QDMPrevWordW(QDictionary *dic, uint32_t mask, QELUniChar *reading);
/* Every word of a user dictionary in one pass, in the order and with the data of the walk
 * above (QDMFindWordW from an empty reading, then QDMNextWordW, words 1 to
 * QDMGetWordCount of each list; a word whose data cannot be read is left out and counted),
 * handed over in batches of about batchWords words (0: 4096; at most 65536): a key's words
 * are never split, so a batch may pass it by the last key's words. A batch's texts lie in one
 * array and end with a zero; it is the caller's only during the call of proc, which
 * answers non-zero to stop the pass. The dictionary is locked while a batch is filled, not
 * while proc runs: a change between batches is seen as the walk would see it (the pass
 * goes on after the last key handed over). 0 at the end or when proc stopped it, 201 for a
 * dictionary of another kind (walk it with QDMFindWordW), or the failed read's status. */
typedef struct QDMWordEntry {
  uint32_t reading, notation, label, date; /* offsets in texts (units) */
  uint32_t comment;                        /* 0xFFFFFFFF: no comment (QDMGetWordComment failed) */
  uint16_t type;                           /* QDMGetWordType */
  uint16_t reserved;
} QDMWordEntry;
typedef struct QDMWordBatch {
  const QDMWordEntry *words;
  uint32_t count;
  uint32_t skipped; /* unreadable words left out of this batch */
  const QELUniChar *texts;
  uint32_t textLength; /* units, terminators included */
} QDMWordBatch;
typedef int (*QDMWordBatchProc)(const QDMWordBatch *batch, void *context);
QEL_EXPORT QELStatus QDMReadWords(QDictionary *dic, uint32_t mask, uint32_t batchWords, QDMWordBatchProc proc,
                                  void *context);
/* Words of a list, plus 1 for its clause boundary. */
QEL_EXPORT uint16_t QDMGetWordCount(QRecList *list);
QEL_EXPORT uint16_t QDMGetWordType(QRecList *list, uint32_t number);
/* Reading, notation, part-of-speech label and registration date (14 digits) of word
 * number (from 1); every buffer may be NULL; lengths in units. */
QEL_EXPORT QELStatus QDMGetWordData(QRecList *list, uint32_t number, QELUniChar *reading, uint32_t readingLen,
                                    QELUniChar *notation, uint32_t notationLen, QELUniChar *label,
                                    uint32_t labelLen, QELUniChar *date, uint32_t dateLen);
QEL_EXPORT QELStatus QDMGetWordComment(QRecList *list, uint32_t number, QELUniChar *buffer, uint32_t length);
QEL_EXPORT QELStatus QDMRegisterWord(QDictionary *dic, uint32_t flags, const QELUniChar *reading,
                                     const QELUniChar *notation, const QELUniChar *hinshi);
QEL_EXPORT QELStatus QDMRegisterWord2(QDictionary *dic, uint32_t flags, const QELUniChar *reading,
                                      const QELUniChar *notation, const QELUniChar *hinshi,
                                      const QELUniChar *comment);
QEL_EXPORT QELStatus QDMReplaceWordComment(QDictionary *dic, uint32_t flags, const QELUniChar *reading,
                                           const QELUniChar *notation, const QELUniChar *hinshi,
                                           const QELUniChar *comment);
QEL_EXPORT QELStatus QDMUnregisterWord(QDictionary *dic, uint32_t wordType, const QELUniChar *reading,
                                       const QELUniChar *notation, const QELUniChar *hinshi);
QEL_EXPORT QELStatus QDMClearWords(QDictionary *dic, uint32_t mask);

/* Bulk loading of a new dictionary: words sorted by key, more = 1 for all but the last. */
QEL_EXPORT QWordTray *QDMCreateWordTray(void);
QEL_EXPORT QELStatus QDMReleaseWordTray(QWordTray *tray);
QEL_EXPORT QELStatus QDMRegisterWords(QDictionary *dic, QWordTray *tray, uint32_t more, uint32_t wordType,
                                      const QELUniChar *reading, const QELUniChar *notation,
                                      const QELUniChar *hinshi);
QEL_EXPORT QELStatus QDMRegisterWords2(QDictionary *dic, QWordTray *tray, uint32_t more, uint32_t wordType,
                                       const QELUniChar *reading, const QELUniChar *notation,
                                       const QELUniChar *hinshi, const QELUniChar *comment);

/* Dictionary form from stem (toShushi non-zero; outName the JIS category name) or stem from
 * dictionary form (0; outName the stem's part of speech). Outputs of 65 units (name 9). */
QEL_EXPORT QELStatus QDMChangeWordForm(uint32_t toShushi, const QELUniChar *reading, const QELUniChar *notation,
                                       const QELUniChar *hinshi, QELUniChar *outReading, QELUniChar *outNotation,
                                       QELUniChar *outName);
/* Readings compared by reading code (う with U+309B counts as ゔ): -1, 0 or 1. */
QEL_EXPORT int QDMCmpYomi(const QELUniChar *a, const QELUniChar *b);

QEL_EXTERN_C_END

#endif
