// Dictionary objects: the identity of a dictionary file (QDictId) and the identities of a
// folder (QDictList); an opened engine dictionary or one being created (QDictionary) with
// the user dictionary (QUserDic: word counters, learning, clause boundaries, new word ids)
// and the main dictionary (QMainDic: postal-code readings).
//
// An opened dictionary owns its stream, its header and the block control (qeldicctl.h);
// one being created owns its header and the builder (qeldiccreate.h), and the file exists
// under its name only once Finish() (or the destructor) built it completely.
//
// The status word of a dictionary is 31 after a failed construction, 0 when it is ready;
// some operations store their status there as they say.
#ifndef QELDICT_H
#define QELDICT_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "QELDicType.h"
#include "QELStatus.h"
#include "qelcmn.h"
#include "qeldichdr.h"

class QDicControl;
class QDicCreate;
class QFStream;
class QLrnMgr;
class QRecList;
class QWordTray;
struct QLrnInf;

// Property numbers of QDictionary::GetProperty and SetProperty.
enum QDicProperty : int {
  QDP_Type = 1,
  QDP_Name = 2,
  QDP_Copyright = 3,
  QDP_Version = 4,
  QDP_Date = 5,
  QDP_KeyCode = 6,
  QDP_WordCode = 7,
  QDP_KeyMax = 8,
  QDP_WordMax = 9,
  QDP_NlpKeyCode = 10,
  QDP_NlpWordCode = 11,
  QDP_NlpKeyMax = 12,
  QDP_NlpWordMax = 13,
  QDP_DicID = 14,
  QDP_BlockSize = 15,
  QDP_IndexCount = 16,
  QDP_RegCount = 17,
  QDP_KeyCount = 18,
  QDP_RecCount = 19,
  QDP_NlpKeyCount = 20,
  QDP_NlpRecCount = 21,
  QDP_FixStart = 22,
  QDP_FixSize = 23,
  QDP_IndexSize = 24,
  QDP_BodySize = 25,
  QDP_NameWidth = 26,
  QDP_CopyrightWidth = 27,
  QDP_VersionWidth = 28,
  QDP_DateWidth = 29,
  QDP_WordCnt12 = 30,
  QDP_WordCnt48 = 31,
  QDP_WordCntEx = 32,
  QDP_KugiriCnt = 33,
};

enum : int {
  QDICT_NAMEMAX = 48,
  QDICT_PATHMAX = 1024,
};

class QDictId : public QCStatus {
 public:
  // Status 31 for a name over 48 bytes, type 0, or a missing, empty or over-long path.
  QDictId(const char *name, const char *path, QDicType type);
  ~QDictId() override;  // deletes the rest of the chain
  QDictId(const QDictId &) = delete;
  QDictId &operator=(const QDictId &) = delete;

  QELStatus SetName(const char *name);      // 46 over 48 bytes
  QELStatus SetFileName(const char *path);  // 42 missing, empty or over 1024 bytes
  // Copies the text with its terminator: 42 for a missing buffer, size 0 or too small.
  QELStatus GetName(char *buffer, int size) const;
  QELStatus GetFileName(char *buffer, int size) const;
  QELStatus SetNext(QDictId *next);  // 42 for none; the chain owns it
  QDictId *GetNext() const { return m_pNext; }
  QDictId *TakeNext();               // unlinks and returns the rest of the chain

  QDicType GetType() const { return m_nType; }
  int GetAcMode() const { return m_nAcMode; }
  void SetAcMode(int mode) { m_nAcMode = mode == 2 ? 2 : 1; }
  const char *GetPath() const { return m_szPath; }

 private:
  int m_nNameLen = 0;
  char m_szName[QDICT_NAMEMAX + 1] = {};
  int m_nPathLen = 0;
  char m_szPath[QDICT_PATHMAX + 1] = {};
  QDicType m_nType = QDT_None;
  int m_nAcMode = 1;
  QDictId *m_pNext = nullptr;
};

class QDictList : public QCStatus {
 public:
  // The identities of the dictionary files the file functions enumerate in folder.
  explicit QDictList(const char *folder);
  ~QDictList() override;
  QDictList(const QDictList &) = delete;
  QDictList &operator=(const QDictList &) = delete;

  // A new identity of one file, or null when it is no dictionary (or cannot be read).
  static QDictId *MakeDictID(const char *path);
  int Count() const { return m_nStatus ? -1 : m_nCount; }
  // The n-th identity (from 1): status 42 for 0 or past the count, 1 for an empty list.
  QDictId *GetDictId(int n);

 private:
  QDictId *m_pFirst = nullptr;
  int m_nCount = 0;
};

// A dictionary may be shared by the contexts of several threads. Searches (FindCheck,
// FindRecords with a list) run at once: a trie keeps each search's state, a block store
// gives each thread a scratch of its own and reads blocks at their file position. A search
// of a block store holds the dictionary's reader lock shared, so that whatever changes the
// store waits for the searches under way and keeps new ones out. A user dictionary's
// learning priorities are read at once as well (QUserDic's learning lock shared). Calls that
// change the learning (learning a word, saving or clearing it) take turns on the
// dictionary's lock, hold the learning lock alone and the reader lock shared: they use the
// stream's position and the learning area, which searches do not touch. Every other call
// holds the dictionary's lock and the reader lock alone, and so do searches and learning
// while the stream is temporarily closed (reopening it changes what searches read).
class QDictionary : public QCStatus {
 public:
  explicit QDictionary(const QDictId *identity);
  explicit QDictionary(const char *path);
  // Creation mode: a new dictionary of the type at path.
  QDictionary(const char *path, QDicType type);
  ~QDictionary() override;
  QDictionary(const QDictionary &) = delete;
  QDictionary &operator=(const QDictionary &) = delete;

  // Creation mode: finishes the file and answers the builder's status (the file replaces
  // path only when the build succeeded). Later calls answer the same status; the destructor
  // finishes a dictionary that was not finished. 41 on an opened dictionary.
  QELStatus Finish();

  QELStatus TempClose();
  // Writes without a sync after each change (a temporary copy the caller switches in
  // itself); ending it syncs the file once. 1 without a file or while creating.
  QELStatus SetSyncDeferred(bool deferred);
  int IsMatch(const QDictId *identity) const;
  int IsMatch(const char *path) const;

  // Kinds 0 absolute, 1 before the fixed start, 2/3/4 from the fixed, index, body start.
  // The buffer stays the dictionary's until the next Load.
  const uint8_t *Load(int kind, uint32_t offset, uint32_t size);
  QELStatus Lock(int kind, uint32_t offset, uint32_t length);
  QELStatus Unlock(int kind, uint32_t offset, uint32_t length);

  uint32_t GetFixDataSize(int area);
  QELStatus GetFixData(int area, void *buffer, uint32_t size);
  uint32_t GetIndexDataSize();
  QELStatus GetIndexData(void *buffer, uint32_t size);
  QELStatus AddFixData(int area, const char *path);

  QELStatus GetProperty(int id, void *buffer, int size);
  QELStatus SetProperty(int id, const void *value, int length);

  QELStatus AddRecord(const uint16_t *key, const uint8_t *rec, int length);
  QELStatus AddRecord(const uint8_t *key, const uint8_t *rec, int length);
  QELStatus AddRecords(const uint16_t *key, const uint8_t *data, int length);
  QELStatus AddRecords(const uint8_t *key, const uint8_t *data, int length);
  QELStatus DeleteRecord(const uint16_t *key, const uint8_t *rec, int length);
  QELStatus DeleteRecord(const uint8_t *key, const uint8_t *rec, int length);
  QELStatus DeleteRecords(const uint16_t *key);
  QELStatus DeleteRecords(const uint8_t *key);

  QELStatus FindCheck(uint16_t kind, const uint16_t *key);
  QELStatus FindCheck(uint16_t kind, const uint8_t *key);
  // A new list (the caller deletes it) or null; the status word tells why.
  QRecList *FindRecords(uint16_t kind, const uint16_t *key);
  QRecList *FindRecords(uint16_t kind, const uint8_t *key);
  QELStatus FindRecords(QRecList *list);

  uint32_t CountKey();
  uint32_t CountRecord();
  uint32_t NlpCountKey();
  uint32_t NlpCountRecord();

  QELStatus CheckIndex();
  int GetBlockCnt();
  int GetWordCnt(int block);
  QRecList *GetWordData(int block, int position);
  // A user dictionary's reading keys in order after the byte key `after` (from the first
  // when len is 0), each in list as a next-key search finds it, handed with its bytes to f
  // until f answers false; under the dictionary's lock throughout. 0, 201 another kind.
  QELStatus WalkUserKeys(const uint8_t *after, int len, QRecList *list,
                         bool (*f)(void *context, QRecList &list, const uint8_t *key, int len), void *context);
  QELStatus DeleteGarbageBlks();

  QDicType GetType() const { return m_nType; }
  int GetAcMode() const { return m_nAcMode; }
  const QDicHeader *GetHeader() const { return m_pHeader; }
  bool IsCreating() const { return m_pCreate != nullptr; }

 protected:
  // Opening: the stream in the access mode, the header and the block control.
  void Open(const char *path);
  QELStatus Count(uint32_t value, uint32_t *out);
  // Writes the header image at file offset 0.
  QELStatus WriteHeader();
  bool ReadOnly() const { return m_nAcMode != 2; }
  enum class Access { kAlone, kSearch, kLearning };
  // A hold of the dictionary's locks for a scope (see the class comment).
  class Hold {
   public:
    Hold(QDictionary *dic, Access access);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

   private:
    QDictionary *m_pDic;
    bool m_bShared = false;    // the reader lock alone, shared
    bool m_bLock = false;      // the dictionary's lock (and the reader lock at the outermost)
    bool m_bUpgraded = false;  // alone inside a learning hold of the same thread
  };
  // The locks for a call; a search (search: true) of a trie store takes none.
  Hold Guard(bool search = false);
  Hold GuardLearning() { return Hold(this, Access::kLearning); }

  std::recursive_mutex m_Lock;
  // Searches shared; writers preferred, so that a waiting update is not starved.
  pthread_rwlock_t m_Readers;
  // Guarded by m_Lock: the depth of the holds of its holder and whether that holder holds
  // the reader lock alone.
  int m_nHoldDepth = 0;
  bool m_bWriter = false;
  std::atomic<std::thread::id> m_Holder{};  // the thread holding m_Lock, for nested searches

  int m_nAcMode = 1;
  QDicType m_nType = QDT_None;
  uint8_t *m_pLoad = nullptr;
  QFStream *m_pStream = nullptr;
  QDicHeader *m_pHeader = nullptr;
  QDicControl *m_pControl = nullptr;
  QDicCreate *m_pCreate = nullptr;
  QELStatus m_nFinish = QS_NotReady;  // result of Finish
  bool m_bFinished = false;
};

class QUserDic : public QDictionary {
 public:
  explicit QUserDic(const char *path);
  explicit QUserDic(const QDictId *identity);
  ~QUserDic() override;

  void CheckHeader();
  void LearnInit();

  uint32_t CountWord(uint32_t mask) const;
  QELStatus AddWord(const QWordTray *tray, uint16_t wordType);
  QELStatus AddWord(const uint8_t *key, const uint8_t *rec, int length, uint16_t wordType);
  QELStatus DelWord(const QWordTray *tray, uint16_t wordType);
  QELStatus DelWord(const uint16_t *key, const uint8_t *rec, int length, uint16_t wordType);
  QELStatus SaveHeader() { return WriteHeader(); }

  QELStatus LearnWord(const QLrnInf *request);
  uint32_t GetPriority(uint8_t kind, uint32_t wordId);
  uint32_t GetPriority(const QLrnInf *request);
  QELStatus ClearLearn(int flag);
  // Writes learning an earlier write left in memory: 0 when none is left.
  QELStatus SaveLearning();
  QELStatus LearnKugiri(const uint16_t *text, int length, int boundary);

  // The word id for the next user registration (wraps once the counter reaches 0xFFFFF).
  uint32_t GetCurrentID() const;
  // The same for a registration that needs a new id: 0 and the id, or 203 once the ids are
  // exhausted (the next id would repeat one already handed out).
  QELStatus GetNewWordID(uint32_t *id) const;

  QLrnMgr *GetLrnMgr() const { return m_pLrnMgr; }

 private:
  QELStatus AddWordW(const uint16_t *key, const uint8_t *rec, int length, uint16_t wordType);
  void CountUp(uint16_t wordType, int delta);

  QLrnMgr *m_pLrnMgr = nullptr;
  // Priorities are read at once (shared, beside the searches); whatever changes the
  // learning holds it alone. Writers preferred.
  class LearningHold {
   public:
    LearningHold(QUserDic *dic, bool shared);
    ~LearningHold();
    LearningHold(const LearningHold &) = delete;
    LearningHold &operator=(const LearningHold &) = delete;

   private:
    pthread_rwlock_t *m_pLock;
  };
  pthread_rwlock_t m_Learning;
};

class QMainDic : public QDictionary {
 public:
  explicit QMainDic(const char *path) : QDictionary(path) {}
  explicit QMainDic(const QDictId *identity) : QDictionary(identity) {}

  QELStatus FindCheckExt(uint16_t kind, const uint16_t *key);
  QELStatus FindRecordsExt(QRecList *list);

 private:
  bool IsPostal();
  // The reading without its 4th character when it is a postal reading (3 full-width digits
  // and a minus); false otherwise.
  static bool Rewrite(const uint16_t *key, int len, uint16_t *out, int *outLen);
};

#endif
