/*
 * Keeps opened dictionaries in a reference-counted registry, so that mounting the same path twice
 * shares one object, and owns the engine-wide history, grammar and field dictionaries. A mount
 * goes through TakeObject, which asks the registry for the path, opens a new dictionary only if
 * none is there, and adds a count. An unmount goes through QReleaseDictionary, and the last count
 * deletes the object. The expert lists hold plain pointers that live by those counts and are
 * searched in mount order. Lists must be unmounted before QDMFinish, which deletes registered
 * objects whatever their counts.
 */
#include "qelsharemgr.h"

#include <cstring>
#include <new>

#include "ZvLog.h"
#include "qelbunya.h"
#include "qeldichdr.h"
#include "qelfile.h"
#include "qelgrm.h"
#include "qelhist.h"
#include "qelrec.h"
#include "qelsjlpif.h"
#include "qelstr.h"
#include "qeltkw.h"

// May be null: dictionaries are then opened and deleted by each list itself, without sharing.
QShareMgr *g_ShareMgr = nullptr;
QRireki *g_Rireki = nullptr;
// The main field dictionary is only loaded from a file here; the user one below is created in
// memory and can also be written back.
QBnyDic *g_BnyMdic = nullptr;
QBnyDic *g_BnyUdic = nullptr;
// Set by QDMCreateDicIdList and reset by QDMInit and QDMFinish; the other functions here return
// their status directly.
uint32_t m_status = 0;

namespace {

constexpr const char *kTag = "QShareMgr";

bool KnownKind(uint16_t kind) {
  return kind == QShareMgr::kMain || kind == QShareMgr::kUser || kind == QShareMgr::kExpert ||
         kind == QShareMgr::kNlpMain || kind == QShareMgr::kNlpExpert || kind == QShareMgr::kSjlp;
}

// The dictionary of a registered object, null for an object of another class.
const QDictionary *AsDic(const QCObject *object) { return dynamic_cast<const QDictionary *>(object); }

// Dictionary number of an engine dictionary: byte 1 of its identity.
uint8_t DicNumber(QDictionary *dic) {
  // Answers 0 for a null dictionary or an unreadable identity as well, so 0 does not prove that
  // the dictionary carries that number.
  uint8_t id[4];
  return dic && dic->GetProperty(QDP_DicID, id, sizeof id) == QS_Success ? id[1] : 0;
}

// What QDMInit made, so that QDMFinish destroys only that.
bool s_bOwnGramDic = false;

}  // namespace

void QSetShareMgr(QShareMgr *registry) {
  // Both globals must name the same registry, so they are changed only together. The previous
  // registry is not deleted; that is left to the caller.
  g_ShareMgr = registry;
  g_ShareMgrIf = registry;
}

// ---------------------------------------------------------------- QShareMgr

QShareMgr::~QShareMgr() {
  // Each object is deleted once, however many counts it still has. The next link is read before
  // the node goes away.
  for (Node *n = m_pHead; n;) {
    Node *next = n->m_pNext;
    delete n->m_pObject;
    delete n;
    n = next;
  }
}

QELStatus QShareMgr::AddObject(QCObject *object, uint16_t kind) {
  if (!object || !KnownKind(kind)) return QS_BadArgument;
  // tail is the address of the link being examined. After a full pass it is the empty link at the
  // end, where the new node is hung, so positions follow the order of registration.
  Node **tail = &m_pHead;
  for (; *tail; tail = &(*tail)->m_pNext) {
    if ((*tail)->m_pObject == object) {
      // A count that cannot grow would let a later release delete the object too early.
      if ((*tail)->m_nCount == UINT16_MAX) return QS_BufferTooSmall;
      // Only the count changes: the object keeps the kind it was first registered with.
      ++(*tail)->m_nCount;
      return QS_Success;
    }
  }
  // The registry owns the object only once this has succeeded; on failure it still belongs to the
  // caller.
  Node *n = new (std::nothrow) Node{object, kind, 1, nullptr};
  if (!n) return QS_NoMemory;
  *tail = n;
  return QS_Success;
}

QELStatus QShareMgr::DelObject(QCObject *object) {
  if (!object) return QS_BadArgument;
  for (Node **at = &m_pHead; *at; at = &(*at)->m_pNext) {
    Node *n = *at;
    if (n->m_pObject != object) continue;
    // Other holders remain, so the object must survive this release.
    if (n->m_nCount >= 2) {
      --n->m_nCount;
      return QS_Success;
    }
    *at = n->m_pNext;
    // The node is already out of the chain, so a lookup made while the object is being destroyed
    // no longer finds it. Later objects move down one position, which makes stored positions
    // stale.
    delete n->m_pObject;
    delete n;
    return QS_Success;
  }
  // Tells QReleaseDictionary that the object is not registered and must be deleted there.
  return QS_NoData;
}

uint16_t QShareMgr::IsConnect(const char *path) const {
  if (!path) return 0;
  // Every node is counted, also those that cannot match, so the answer can be handed to GetObject.
  // 0 means that the path is not registered.
  uint16_t pos = 1;
  for (const Node *n = m_pHead; n; n = n->m_pNext, ++pos) {
    const QDictionary *dic = AsDic(n->m_pObject);
    if (dic && n->m_nKind != kSjlp && dic->IsMatch(path)) return pos;
    // Objects of this kind are matched through their own interface, not through QDictionary.
    if (n->m_nKind == kSjlp) {
      const auto *sjlp = dynamic_cast<const QSjlpDicIf *>(n->m_pObject);
      if (sjlp && sjlp->IsMatch(path)) return pos;
    }
  }
  return 0;
}

const QShareMgr::Node *QShareMgr::At(uint16_t position) const {
  // Positions start at 1: position 3 takes two steps from the head. 0 and positions past the end
  // give null.
  if (!position) return nullptr;
  const Node *n = m_pHead;
  for (uint16_t i = 1; n && i < position; ++i) n = n->m_pNext;
  return n;
}

QCObject *QShareMgr::GetObject(uint16_t position) const {
  const Node *n = At(position);
  return n ? n->m_pObject : nullptr;
}

uint16_t QShareMgr::GetType(uint16_t position) const {
  const Node *n = At(position);
  return n ? n->m_nKind : 0;
}

uint16_t QShareMgr::GetType(const QCObject *object) const {
  for (const Node *n = m_pHead; n; n = n->m_pNext)
    if (object && n->m_pObject == object) return n->m_nKind;
  return 0;
}

uint16_t QShareMgr::GetCount(const QCObject *object) const {
  for (const Node *n = m_pHead; n; n = n->m_pNext)
    if (object && n->m_pObject == object) return n->m_nCount;
  return 0;
}

QDictionary *QShareMgr::GetObjectMainDic() const {
  for (const Node *n = m_pHead; n; n = n->m_pNext)
    if (n->m_nKind == kMain) return dynamic_cast<QDictionary *>(n->m_pObject);
  return nullptr;
}

QUserDic *QShareMgr::GetObjectUserDic() const {
  for (const Node *n = m_pHead; n; n = n->m_pNext)
    if (n->m_nKind == kUser) return dynamic_cast<QUserDic *>(n->m_pObject);
  return nullptr;
}

QMainDic *QShareMgr::GetObjectExptDic(uint8_t number) const {
  for (const Node *n = m_pHead; n; n = n->m_pNext) {
    if (n->m_nKind != kExpert) continue;
    QMainDic *dic = dynamic_cast<QMainDic *>(n->m_pObject);
    // Number 0 also matches an expert dictionary whose identity cannot be read, because DicNumber
    // answers 0 for it.
    if (dic && DicNumber(dic) == number) return dic;
  }
  return nullptr;
}

void QReleaseDictionary(QCObject *object) {
  if (!object) return;
  // Success means that the registry lowered the count or deleted the object itself. Deleting here
  // as well would destroy an object that other holders still use.
  if (g_ShareMgr && g_ShareMgr->DelObject(object) == QS_Success) return;
  delete object;
}

// ---------------------------------------------------------------- opening shared objects

namespace {

// The object of a list: the registered one of that path when it is of the list's class,
// else a new one that opened. 0 and the object; 202 for a registered object of another
// class; the opening status of a new object that failed (it is not kept).
template <typename Dic>
QELStatus TakeObject(const char *path, uint16_t kind, Dic **out) {
  *out = nullptr;
  Dic *dic = nullptr;
  // Remembers who owns the object should adding a count fail below.
  bool registered = false;
  if (g_ShareMgr) {
    if (uint16_t pos = g_ShareMgr->IsConnect(path)) {
      // The position is used at once, before anything can be removed from the registry and shift
      // it.
      dic = dynamic_cast<Dic *>(g_ShareMgr->GetObject(pos));
      if (!dic) return QS_BadDictionary;
      registered = true;
    }
  }
  if (!dic) {
    dic = new (std::nothrow) Dic(path);
    if (!dic) return QS_NoMemory;
    // The constructor opens the file, so the outcome has to be fetched from the object; one that
    // failed is deleted before it can be registered.
    if (QELStatus st = static_cast<QELStatus>(dic->GetStatus())) {
      delete dic;
      return st;
    }
  }
  if (g_ShareMgr) {
    // Also called for an object found in the registry, to add this list's count. Two lists with
    // the same path give count 2; the first unmount leaves 1, the second deletes.
    if (QELStatus st = g_ShareMgr->AddObject(dic, kind)) {
      // Only an object made here may be deleted; a registered one belongs to its other holders.
      if (!registered) delete dic;
      return st;
    }
  }
  *out = dic;
  return QS_Success;
}

// Merges one dictionary's answer into a search status: 212 keeps the status, 211 stays.
void Merge(QELStatus &status, QELStatus r) {
  // Answers of 212, 0, 211, 0 give 0 after the second and 211 from the third on.
  if (r != QS_NotFound && status != QS_LongerKey) status = r;
}

}  // namespace

// ---------------------------------------------------------------- QExptDicList

QMainDic **QExptDicList::List(uint16_t selector, uint16_t **count) {
  // Null is the answer for slots 1 to 9 and for invalid selectors. The count is then not set, so
  // callers must test the list before using it.
  if (selector == 0) {
    *count = &m_nList0;
    return m_pList0;
  }
  if (selector == 255) {
    *count = &m_nList255;
    return m_pList255;
  }
  return nullptr;
}

// Duplicates are looked for only within the selector, so one path can be mounted under several
// selectors, each holding its own count.
QELStatus QExptDicList::MountDic(const char *path, uint16_t selector) {
  if (!path) return QS_Failed;
  uint16_t *count = nullptr;
  QMainDic **list = List(selector, &count);
  if (selector >= 1 && selector <= 9) {
    // A slot takes a single dictionary: the same path is reported as mounted, and another path has
    // to wait until the slot is unmounted.
    if (m_pSlot[selector]) return m_pSlot[selector]->IsMatch(path) ? QS_AlreadyMounted : QS_NoRoom;
  } else if (list) {
    // Searched before the room is checked, so a full list still reports a path it already holds as
    // mounted.
    for (uint16_t i = 0; i < *count; ++i)
      if (list[i]->IsMatch(path)) return QS_AlreadyMounted;
    if (*count >= kListMax) return QS_NoRoom;
  } else {
    return QS_Failed;
  }
  QMainDic *dic;
  // All refusals come before this call, because from here on a count is held that must end up in a
  // list or slot.
  if (QELStatus st = TakeObject(path, QShareMgr::kExpert, &dic)) {
    ZvLog(ZvLogWarning, kTag, "%s: expert dictionary not mounted (%d)", path, st);
    return st;
  }
  if (list)
    list[(*count)++] = dic;
  else
    m_pSlot[selector] = dic;
  return QS_Success;
}

QELStatus QExptDicList::UnmountDic(const char *path, uint16_t selector) {
  if (!path) return QS_Failed;
  uint16_t *count = nullptr;
  QMainDic **list = List(selector, &count);
  if (list) {
    for (uint16_t i = 0; i < *count; ++i) {
      if (!list[i]->IsMatch(path)) continue;
      QReleaseDictionary(list[i]);
      // Closes the gap and keeps the search order of the rest. With 4 entries and i = 1, two
      // pointers move, the count becomes 3 and the fourth place is cleared.
      std::memmove(list + i, list + i + 1, sizeof *list * (*count - i - 1u));
      list[--*count] = nullptr;
      return QS_Success;
    }
    return QS_NoDictionary;
  }
  if (selector >= 1 && selector <= 9 && m_pSlot[selector] && m_pSlot[selector]->IsMatch(path)) {
    QReleaseDictionary(m_pSlot[selector]);
    m_pSlot[selector] = nullptr;
    return QS_Success;
  }
  return QS_NoDictionary;
}

void QExptDicList::UnmountAll() {
  for (uint16_t i = 0; i < m_nList0; ++i) QReleaseDictionary(m_pList0[i]), m_pList0[i] = nullptr;
  for (uint16_t i = 0; i < m_nList255; ++i) QReleaseDictionary(m_pList255[i]), m_pList255[i] = nullptr;
  // Empty slots need no test, since QReleaseDictionary ignores null.
  for (QMainDic *&dic : m_pSlot) QReleaseDictionary(dic), dic = nullptr;
  m_nList0 = m_nList255 = 0;
}

int QExptDicList::IsMatch(const char *path) const {
  if (!path) return 0;
  for (uint16_t i = 0; i < m_nList0; ++i)
    if (m_pList0[i]->IsMatch(path)) return 1;
  for (uint16_t i = 0; i < m_nList255; ++i)
    if (m_pList255[i]->IsMatch(path)) return 1;
  for (QMainDic *dic : m_pSlot)
    if (dic && dic->IsMatch(path)) return 1;
  return 0;
}

uint16_t QExptDicList::GetDicNum(uint16_t selector) const {
  if (selector == 0) return m_nList0;
  if (selector == 255) return m_nList255;
  if (selector >= 1 && selector <= 9) return m_pSlot[selector] ? 1 : 0;
  return 0;
}

uint8_t QExptDicList::GetDicID(uint16_t slot) const {
  return slot >= 1 && slot <= 9 ? DicNumber(m_pSlot[slot]) : 0;
}

uint8_t QExptDicList::GetDicID(const char *path) const {
  // Only the list of selector 0 is searched. A path mounted solely under 255 or in a slot gives 0,
  // the same as an unknown path.
  uint8_t number = 0;
  if (path)
    for (uint16_t i = 0; i < m_nList0; ++i)
      if (m_pList0[i]->IsMatch(path)) number = DicNumber(m_pList0[i]);
  return number;
}

QELStatus QExptDicList::FindCheck(uint16_t searchKind, const uint16_t *key, uint16_t selector) {
  // Reset first, so that a search without any mounted dictionary leaves 212 both as the answer and
  // in the member.
  m_nStatus = QS_NotFound;
  uint16_t *count = nullptr;
  QMainDic **list = List(selector, &count);
  if (list) {
    for (uint16_t i = 0; i < *count; ++i) {
      QELStatus r = list[i]->FindCheckExt(searchKind, key);
      // A dictionary without the key does not disturb an earlier answer, while a later answer
      // other than 212 replaces it. 211 ends the search, as no further dictionary could change it.
      if (r == QS_NotFound) continue;
      m_nStatus = static_cast<uint32_t>(r);
      if (r == QS_LongerKey) break;
    }
    return static_cast<QELStatus>(m_nStatus);
  }
  if (selector >= 1 && selector <= 9 && m_pSlot[selector]) {
    QELStatus r = m_pSlot[selector]->FindCheckExt(searchKind, key);
    m_nStatus = static_cast<uint32_t>(r);
    return r;
  }
  return QS_NotFound;
}

QELStatus QExptDicList::FindRecords(QRecList &list, uint16_t selector) {
  QELStatus status = QS_NotFound;
  uint16_t *count = nullptr;
  QMainDic **dics = List(selector, &count);
  if (dics) {
    // Goes through all dictionaries even after 211, unlike FindCheck, because each one is given
    // the same list to put its records in.
    for (uint16_t i = 0; i < *count; ++i) Merge(status, dics[i]->FindRecordsExt(&list));
  } else if (selector >= 1 && selector <= 9 && m_pSlot[selector]) {
    Merge(status, m_pSlot[selector]->FindRecordsExt(&list));
  }
  m_nStatus = static_cast<uint32_t>(status);
  return status;
}

// The dictionaries stay mounted and keep their counts. Since the objects are shared, this also
// reaches other lists that hold them.
void QExptDicList::TempCloseDictionaries() {
  for (uint16_t i = 0; i < m_nList0; ++i) m_pList0[i]->TempClose();
  for (uint16_t i = 0; i < m_nList255; ++i) m_pList255[i]->TempClose();
  for (QMainDic *dic : m_pSlot)
    if (dic) dic->TempClose();
}

// ---------------------------------------------------------------- QNlpExptDicList

QELStatus QNlpExptDicList::MountDic(const char *path) {
  if (!path) return QS_Failed;
  // Asked before the room, so a full list still recognises its own paths.
  if (IsMatch(path)) return QS_AlreadyMounted;
  if (m_nCount >= kListMax) return QS_NoRoom;
  QNlpMainDic *dic;
  if (QELStatus st = TakeObject(path, QShareMgr::kNlpExpert, &dic)) {
    ZvLog(ZvLogWarning, kTag, "%s: NLP expert dictionary not mounted (%d)", path, st);
    return st;
  }
  m_pList[m_nCount++] = dic;
  return QS_Success;
}

QELStatus QNlpExptDicList::UnmountDic(const char *path) {
  if (!path) return QS_Failed;
  for (uint16_t i = 0; i < m_nCount; ++i) {
    if (!m_pList[i]->IsMatch(path)) continue;
    QReleaseDictionary(m_pList[i]);
    // The remaining entries move up in order, because the order of the list is the order of the
    // search.
    std::memmove(m_pList + i, m_pList + i + 1, sizeof *m_pList * (m_nCount - i - 1u));
    m_pList[--m_nCount] = nullptr;
    return QS_Success;
  }
  return QS_NoDictionary;
}

void QNlpExptDicList::UnmountAll() {
  for (uint16_t i = 0; i < m_nCount; ++i) QReleaseDictionary(m_pList[i]), m_pList[i] = nullptr;
  m_nCount = 0;
}

int QNlpExptDicList::IsMatch(const char *path) const {
  if (!path) return 0;
  for (uint16_t i = 0; i < m_nCount; ++i)
    if (m_pList[i]->IsMatch(path)) return 1;
  return 0;
}

QELStatus QNlpExptDicList::FindCheck(uint16_t searchKind, const uint16_t *key) {
  m_nStatus = QS_NotFound;
  // Same rule as in the expert list: 212 is passed over, the latest other answer counts, and 211
  // ends the loop.
  for (uint16_t i = 0; i < m_nCount; ++i) {
    QELStatus r = m_pList[i]->FindCheck(searchKind, key);
    if (r == QS_NotFound) continue;
    m_nStatus = static_cast<uint32_t>(r);
    if (r == QS_LongerKey) break;
  }
  return static_cast<QELStatus>(m_nStatus);
}

QELStatus QNlpExptDicList::FindRecords(QRecList &list) {
  QELStatus status = QS_NotFound;
  // Every dictionary gets the list, whatever the status so far; Merge only settles which status is
  // reported.
  for (uint16_t i = 0; i < m_nCount; ++i) Merge(status, m_pList[i]->FindRecords(&list));
  m_nStatus = static_cast<uint32_t>(status);
  return status;
}

void QNlpExptDicList::TempCloseDictionaries() {
  for (uint16_t i = 0; i < m_nCount; ++i) m_pList[i]->TempClose();
}

// ---------------------------------------------------------------- kind of a file

uint16_t QGetDicType(const char *path) {
  // Answers 0 for an unknown format and equally for a missing, unreadable or too short file, so 0
  // says nothing about the cause.
  if (!path || !*path) return 0;
  FILE *file = QELOpenFileA(path, QFileRead);
  if (!file) return 0;
  uint8_t image[QDIC_HEADER_SIZE] = {};
  uint32_t got = 0;
  QELStatus st = QELReadFile2(file, image, sizeof image, &got);
  QELCloseFile(file);
  // A whole header is required, even for the formats that are recognised by their first bytes
  // alone.
  if (st || got < sizeof image) return 0;
  if (QDicType type = QDicCheckImage(image, sizeof image)) return type;
  if (QTkwDicCheck(image)) return kQDMKindTkw;
  // The text has 15 characters, so the 16 compared bytes include its terminator: a file with a
  // longer word at this place does not match.
  static const char kSjlpMagic[16] = "$OXTA_USER_DICT";
  if (std::memcmp(image, kSjlpMagic, sizeof kSjlpMagic) == 0) return kQDMKindSjlp;
  return 0;
}

// ---------------------------------------------------------------- engine-wide functions

QEL_EXPORT QELStatus QDMInit(void) {
  // Each object is made only where none exists, so a repeated call keeps what is loaded. One that
  // could not be made stays null, and the history, grammar and field functions below answer
  // QS_Failed for it.
  if (!g_ShareMgr) QSetShareMgr(new (std::nothrow) QShareMgr);
  if (!g_Rireki) g_Rireki = new (std::nothrow) QRireki(500);
  if (!g_GramDic) {
    g_GramDic = new (std::nothrow) QGramDic;
    // A grammar dictionary that was already set by someone else is used but not marked, and
    // QDMFinish then leaves it alone.
    s_bOwnGramDic = g_GramDic != nullptr;
  }
  if (!g_BnyMdic) g_BnyMdic = new (std::nothrow) QBnyDic;
  if (!g_BnyUdic) {
    g_BnyUdic = new (std::nothrow) QBnyDic;
    if (g_BnyUdic && g_BnyUdic->CreateUserDic() != QS_Success)
      ZvLog(ZvLogWarning, kTag, "user field dictionary cannot be made");
  }
  m_status = 0;
  return QS_Success;
}

QEL_EXPORT QELStatus QDMFinish(void) {
  // The globals are cleared before the registry is deleted, so nothing that runs during the
  // destruction can reach it through them.
  QShareMgr *registry = g_ShareMgr;
  QSetShareMgr(nullptr);
  delete registry;
  delete g_Rireki;
  g_Rireki = nullptr;
  if (s_bOwnGramDic) {
    delete g_GramDic;
    g_GramDic = nullptr;
    s_bOwnGramDic = false;
  }
  delete g_BnyMdic;
  g_BnyMdic = nullptr;
  delete g_BnyUdic;
  g_BnyUdic = nullptr;
  m_status = 0;
  return QS_Success;
}

QEL_EXPORT uint32_t QDMGetStatus(void) { return m_status; }

QEL_EXPORT QDictList *QDMCreateDicIdList(const char *folder) {
  QDictList *list = new (std::nothrow) QDictList(folder);
  // A list that failed is still returned, with its status kept here, and the caller has to destroy
  // it like any other.
  m_status = list ? list->GetStatus() : static_cast<uint32_t>(QS_NoMemory);
  return list;
}

QEL_EXPORT int QDMGetDicIdNum(QDictList *list) { return list ? list->Count() : 0; }

QEL_EXPORT QDictId *QDMGetDicId(QDictList *list, int index) {
  if (!list) return nullptr;
  if (index < 0 || index == INT32_MAX) return list->GetDictId(0);  // the list's status tells why
  // Callers count from 0 and the list from 1, so index 0 asks for entry 1. The largest int was
  // caught above because adding 1 would overflow.
  return list->GetDictId(index + 1);
}

QEL_EXPORT QELStatus QDMDestroyDicIdList(QDictList *list) {
  delete list;
  return QS_Success;
}

QEL_EXPORT QELStatus QDMGetDictionaryFileName(QDictId *id, char *buffer, int size) {
  return id ? id->GetFileName(buffer, size) : QS_Failed;
}

QEL_EXPORT QELStatus QDMGetDictionaryName(QDictId *id, char *buffer, int size) {
  return id ? id->GetName(buffer, size) : QS_Failed;
}

QEL_EXPORT uint16_t QDMGetDictionaryType(QDictId *id) { return id ? id->GetType() : 0; }

QELStatus QDMReadRirekiFile(const char *path) { return g_Rireki ? g_Rireki->ReadFile(path) : QS_Failed; }
QELStatus QDMWriteRirekiFile(const char *path) { return g_Rireki ? g_Rireki->WriteFile(path) : QS_Failed; }
QELStatus QDMSaveRirekiFile(const char *path) {
  return g_Rireki ? static_cast<QELStatus>(g_Rireki->SaveFile(path, false)) : QS_Failed;
}
QELStatus QDMClearRireki() { return g_Rireki ? g_Rireki->Clear() : QS_Failed; }

namespace {

// Length of the leading run of punctuation and brackets of a text (0 for a run reaching a
// 13th unit).
int LeadRun(const uint16_t *text, int length) {
  int n = 0;
  for (; n < length; ++n) {
    const uint16_t u = text[n];
    // Commas and full stops are recognised by their type, the other marks by the codes listed
    // below.
    bool in = IsWcType(u, QCT_COMMA | QCT_PERIOD);
    switch (u) {
      case '!': case '(': case ')': case '<': case '>': case '?': case '[': case ']': case '{': case '}':
      case 0xFF01: case 0xFF08: case 0xFF09: case 0xFF1C: case 0xFF1E: case 0xFF1F: case 0xFF3B:
      case 0xFF3D: case 0xFF5B: case 0xFF5D: case 0x300C: case 0x300D: case 0x30FB: case 0xFF62:
      case 0xFF63: case 0xFF65:
        in = true;
        break;
      default: break;
    }
    if (!in) break;
    // Twelve marks followed by a letter give 12, while a thirteenth mark makes the answer 0, and
    // QDMDeleteRireki then leaves the run alone.
    if (n + 1 >= 13) return 0;
  }
  return n;
}

}  // namespace

QELStatus QDMDeleteRireki(const uint16_t *reading, const uint16_t *notation) {
  if (!g_Rireki || !reading || !notation) return QS_Failed;
  const int rl = LenWcs(reading), nl = LenWcs(notation);
  // The texts are first deleted exactly as given; this status is the answer unless the second
  // attempt succeeds.
  QELStatus result = g_Rireki->DeleteRirekiExt(reading, static_cast<uint16_t>(rl), notation, static_cast<uint16_t>(nl));
  // SaveRireki may have learned the clause without its leading punctuation, so that form is
  // deleted too. Both texts must begin with the same run and have something after it: lengths 6
  // and 4 with a run of 2 give a second deletion with 4 and 2.
  const int k = LeadRun(reading, rl);
  if (k > 0 && k < rl && k < nl && std::memcmp(reading, notation, size_t(k) * 2) == 0 &&
      g_Rireki->DeleteRirekiExt(reading + k, static_cast<uint16_t>(rl - k), notation + k,
                                static_cast<uint16_t>(nl - k)) == QS_Success)
    result = QS_Success;
  return result;
}

QELStatus QDMCountRireki(int16_t *used, int16_t *capacity) {
  if (!g_Rireki) {
    // Either pointer may be null. Without a history both numbers are set to 0, so the caller never
    // reads stale values.
    if (used) *used = 0;
    if (capacity) *capacity = 0;
    return QS_Failed;
  }
  if (used) *used = static_cast<int16_t>(g_Rireki->CountRecord());
  if (capacity) *capacity = static_cast<int16_t>(g_Rireki->GetCapacity());
  return QS_Success;
}

QELStatus QDMLoadGramDictionary(const char *path) {
  return g_GramDic ? g_GramDic->LoadDictionary(path) : QS_Failed;
}
QELStatus QDMLoadBunyaDictionary(const char *path) { return g_BnyMdic ? g_BnyMdic->OpenFile(path) : QS_Failed; }
QELStatus QDMReadBunyaFile(const char *path) { return g_BnyUdic ? g_BnyUdic->OpenFile(path) : QS_Failed; }
QELStatus QDMWriteBunyaFile(const char *path) { return g_BnyUdic ? g_BnyUdic->WriteFile(path) : QS_Failed; }
QELStatus QDMSaveBunyaFile(const char *path) {
  return g_BnyUdic ? static_cast<QELStatus>(g_BnyUdic->SaveFile(path, false)) : QS_Failed;
}

QELStatus QDMSaveLearning() {
  // Without a registry there are no shared user dictionaries to save, which is not a failure.
  if (!g_ShareMgr) return QS_Success;
  QELStatus result = QS_Success;
  // Runs until the first position without an object, which relies on nothing being removed from
  // the registry during the loop.
  for (uint16_t i = 1; QCObject *object = g_ShareMgr->GetObject(i); ++i) {
    if (g_ShareMgr->GetType(i) != QShareMgr::kUser) continue;
    auto *user = dynamic_cast<QUserDic *>(object);
    if (!user) continue;
    // A failure does not keep the remaining dictionaries from being saved; the last failure is the
    // one reported.
    if (QELStatus st = user->SaveLearning()) result = st;
  }
  return result;
}
