// The engine-wide objects: the registry of shared dictionary objects (QShareMgr), the
// conversion history, the grammar dictionary and the main and user field dictionaries, made
// by QDMInit and destroyed by QDMFinish; the expert dictionary lists of a context
// (QExptDicList, QNlpExptDicList); the kind of a dictionary file (QGetDicType).
//
// The registry keeps one node per object, in order of registration, with its kind (1 main,
// 2 user, 3 expert, 4 NLP main, 6 NLP expert, 258 SJLP) and a reference count. It owns what
// is registered: the last release, or destroying the registry, deletes the object.
//
// Before QDMInit and after QDMFinish there is no registry: the lists and the dictionary
// manager then own their objects outright.
#ifndef QELSHAREMGR_H
#define QELSHAREMGR_H

#include <cstdint>

#include "QELDicMgr.h"
#include "QELStatus.h"
#include "qelcmn.h"
#include "qeldict.h"
#include "qelshareif.h"

class QBnyDic;
class QGramDic;
class QRecList;
class QRireki;

// An engine dictionary of the NLP kinds (4, 6), searched by notation.
class QNlpMainDic : public QDictionary {
 public:
  explicit QNlpMainDic(const char *path) : QDictionary(path) {}
  explicit QNlpMainDic(const QDictId *identity) : QDictionary(identity) {}
  ~QNlpMainDic() override = default;
};

class QShareMgr final : public QShareMgrIf {
 public:
  enum : uint16_t { kMain = 1, kUser = 2, kExpert = 3, kNlpMain = 4, kNlpExpert = 6, kSjlp = 258 };

  QShareMgr() = default;
  ~QShareMgr();
  QShareMgr(const QShareMgr &) = delete;
  QShareMgr &operator=(const QShareMgr &) = delete;

  // 42 for a null object or another kind; an object already registered gets one more
  // reference (its kind stays); else a node with count 1 is appended. 11 without memory,
  // 46 when the count cannot grow.
  QELStatus AddObject(QCObject *object, uint16_t kind);
  // 42 null, 45 not registered; drops one reference, deleting the object with the last.
  QELStatus DelObject(QCObject *object);
  // 1-based position of the first node whose dictionary was opened from path; 0 when none.
  uint16_t IsConnect(const char *path) const;
  // Object and kind at a 1-based position; null / 0 outside the list.
  QCObject *GetObject(uint16_t position) const;
  uint16_t GetType(uint16_t position) const;
  // The kind under which an object is registered, 0 when it is not.
  uint16_t GetType(const QCObject *object) const;
  // References of a registered object, 0 when it is not.
  uint16_t GetCount(const QCObject *object) const;

  // The first object of kind 1 / 2, null when none.
  QDictionary *GetObjectMainDic() const override;
  QUserDic *GetObjectUserDic() const;
  // The first expert whose dictionary number (byte 1 of property 14) is number.
  QMainDic *GetObjectExptDic(uint8_t number) const;

 private:
  struct Node {
    QCObject *m_pObject;
    uint16_t m_nKind;
    uint16_t m_nCount;
    Node *m_pNext;
  };
  const Node *At(uint16_t position) const;
  Node *m_pHead = nullptr;
};

// The registry from QDMInit to QDMFinish; null outside that span. Set it through
// QSetShareMgr, which publishes it to the special dictionaries too.
extern QShareMgr *g_ShareMgr;
void QSetShareMgr(QShareMgr *registry);

// Drops a dictionary object: released to the registry when it holds it, else deleted.
void QReleaseDictionary(QCObject *object);

// Expert dictionaries of a context: selector 0 a list, 1-9 one slot each, 255 a list.
class QExptDicList : public QCStatus {
 public:
  enum : int { kListMax = 14, kSlots = 10 };

  QExptDicList() { m_nStatus = QS_Success; }
  ~QExptDicList() override { UnmountAll(); }
  QExptDicList(const QExptDicList &) = delete;
  QExptDicList &operator=(const QExptDicList &) = delete;

  // 0; 1 null path or another selector; 203 the place is full (a slot taken by another
  // file); 204 the file is held there already; a file that cannot be opened is not kept
  // and answers its status (202 for a registered object of another class).
  QELStatus MountDic(const char *path, uint16_t selector);
  QELStatus MountDic(const QDictId &identity, uint16_t selector) { return MountDic(identity.GetPath(), selector); }
  // 0; 1 null path; 205 when the place holds no dictionary of that file.
  QELStatus UnmountDic(const char *path, uint16_t selector);
  QELStatus UnmountDic(const QDictId &identity, uint16_t selector) {
    return UnmountDic(identity.GetPath(), selector);
  }
  void UnmountAll();
  int IsMatch(const char *path) const;
  int IsMatch(const QDictId &identity) const { return IsMatch(identity.GetPath()); }
  uint16_t GetDicNum(uint16_t selector) const;
  uint8_t GetDicID(uint16_t slot) const;
  uint8_t GetDicID(const char *path) const;
  QELStatus FindCheck(uint16_t searchKind, const uint16_t *key, uint16_t selector);
  QELStatus FindRecords(QRecList &list, uint16_t selector);
  void TempCloseDictionaries();

 private:
  // The list of selector 0 or 255 and its count; null for other selectors.
  QMainDic **List(uint16_t selector, uint16_t **count);

  uint16_t m_nList0 = 0;
  QMainDic *m_pList0[kListMax] = {};
  QMainDic *m_pSlot[kSlots] = {};
  uint16_t m_nList255 = 0;
  QMainDic *m_pList255[kListMax] = {};
};

class QNlpExptDicList : public QCStatus {
 public:
  enum : int { kListMax = 14 };

  QNlpExptDicList() { m_nStatus = QS_Success; }
  ~QNlpExptDicList() override { UnmountAll(); }
  QNlpExptDicList(const QNlpExptDicList &) = delete;
  QNlpExptDicList &operator=(const QNlpExptDicList &) = delete;

  // As QExptDicList for its one list.
  QELStatus MountDic(const char *path);
  QELStatus MountDic(const QDictId &identity) { return MountDic(identity.GetPath()); }
  QELStatus UnmountDic(const char *path);
  QELStatus UnmountDic(const QDictId &identity) { return UnmountDic(identity.GetPath()); }
  void UnmountAll();
  int IsMatch(const char *path) const;
  int IsMatch(const QDictId &identity) const { return IsMatch(identity.GetPath()); }
  uint16_t GetDicNum() const { return m_nCount; }
  QELStatus FindCheck(uint16_t searchKind, const uint16_t *key);
  QELStatus FindRecords(QRecList &list);
  void TempCloseDictionaries();

 private:
  uint16_t m_nCount = 0;
  QNlpMainDic *m_pList[kListMax] = {};
};

// The kind of a file from its 256-byte header: 1-12 engine dictionaries, 13 the usage
// distinction dictionary, 258 an SJLP user dictionary, 0 for anything else (also a missing
// or short file).
uint16_t QGetDicType(const char *path);

// Engine-wide objects (null outside QDMInit .. QDMFinish) and the dictionary manager's
// status word, written by the QDM functions.
extern QRireki *g_Rireki;
extern QBnyDic *g_BnyMdic;
extern QBnyDic *g_BnyUdic;
extern uint32_t m_status;

// History, grammar and field files of the engine-wide objects (1 without the object).
QELStatus QDMReadRirekiFile(const char *path);
QELStatus QDMWriteRirekiFile(const char *path);
QELStatus QDMSaveRirekiFile(const char *path);
QELStatus QDMClearRireki();
QELStatus QDMDeleteRireki(const uint16_t *reading, const uint16_t *notation);
QELStatus QDMCountRireki(int16_t *used, int16_t *capacity);
QELStatus QDMLoadGramDictionary(const char *path);
QELStatus QDMLoadBunyaDictionary(const char *path);
QELStatus QDMReadBunyaFile(const char *path);
QELStatus QDMWriteBunyaFile(const char *path);
QELStatus QDMSaveBunyaFile(const char *path);
// Writes what the registered user dictionaries' learning kept in memory (a write that
// failed): 0 when nothing is left unsaved, else the last failing write's status.
QELStatus QDMSaveLearning();

#endif
