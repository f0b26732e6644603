// The dictionaries of one conversion context.
#include "qelcdic.h"

#include <cstring>
#include <new>

#include "qeldatefmt.h"
#include "qelenv.h"
#include "qelgaitbl.h"
#include "qelgrade.h"
#include "qellrn.h"
#include "qelrec.h"
#include "qelrui.h"
#include "qeltkw.h"
#include "qelword.h"
#include "qelwordtray.h"
#include "qelyomi.h"

namespace {

// The searches treat m_nSelDS from 1 to 9 as a choice of one group of expert dictionaries. 0 is
// not a choice: the searches by reading ask selector 0 separately, after the main dictionary.
constexpr uint16_t kSlotMax = 9;

// A key of at most 64 units with its terminator.
struct Key {
  uint16_t units[QDicMgr::kKeyMax + 1];
  // A longer key is cut without notice, so one of 70 units is looked up by its first 64. The array
  // has one unit more than kKeyMax, which leaves the terminator a place even after a cut.
  Key(const uint16_t *key, uint16_t len) {
    if (len > QDicMgr::kKeyMax) len = QDicMgr::kKeyMax;
    std::memcpy(units, key, size_t{len} * 2);
    units[len] = 0;
  }
};

// For the kinds that Adopt may have registered with g_ShareMgr. They go back through
// QReleaseDictionary instead of delete because another context may hold the same object. Setting
// the slot to null makes a second call harmless and lets MountDic fill the slot again.
template <class T>
void Drop(T *&object) {
  if (object) QReleaseDictionary(object);
  object = nullptr;
}

// For the QRuiDic and QTkwDic slots. MountDic never registers these, so this manager is their only
// owner and deletes them directly.
template <class T>
void Delete(T *&object) {
  delete object;
  object = nullptr;
}

}  // namespace

// A failed allocation shows only in m_nStatus. The searches reuse that field for their own result,
// so it has to be read before the first search.
QDicMgr::QDicMgr() {
  m_pGaiTbl = new (std::nothrow) QGaiTbl;
  m_pGknTbl = new (std::nothrow) QGknTbl;
  m_pDateFmtTbl = new (std::nothrow) QDateFmtTbl;
  m_KigouDic.m_Flag = 0x430;
  m_nStatus = (m_pGaiTbl && m_pGknTbl && m_pDateFmtTbl) ? QS_Success : QS_NoMemory;
}

QDicMgr::~QDicMgr() {
  // UnmountAll leaves the three tables alone because they survive a remount, so they are deleted
  // here separately.
  UnmountAll();
  delete m_pGaiTbl;
  delete m_pGknTbl;
  delete m_pDateFmtTbl;
}

// ---- mounting

uint16_t QDicMgr::GetDicType(const char *path) const {
  // Mounted dictionaries are asked first and QGetDicType only when none of them knows the path.
  // With a share manager, its table answers for the six shared kinds, where position 0 means not
  // connected. A null path gives type 0.
  if (!path) return 0;
  if (g_ShareMgr) {
    if (uint16_t pos = g_ShareMgr->IsConnect(path)) return g_ShareMgr->GetType(pos);
  } else {
    if (m_pMainDic && m_pMainDic->IsMatch(path)) return QShareMgr::kMain;
    if (m_pUserDic && m_pUserDic->IsMatch(path)) return QShareMgr::kUser;
    if (m_ExptDicList.IsMatch(path)) return QShareMgr::kExpert;
    if (m_pSjlpDic && m_pSjlpDic->IsMatch(path)) return QShareMgr::kSjlp;
    if (m_pNlpMainDic && m_pNlpMainDic->IsMatch(path)) return QShareMgr::kNlpMain;
    if (m_NlpExptDicList.IsMatch(path)) return QShareMgr::kNlpExpert;
  }
  // These five kinds are never registered with the share manager, so they are checked here whether
  // or not one exists. The numbers are the same ones that MountDic and UnmountDic switch on.
  if (m_pRuiMainDic && m_pRuiMainDic->IsConnect(path)) return 7;
  if (m_pRuiExptDic && m_pRuiExptDic->IsConnect(path)) return 9;
  if (m_pWaeiMainDic && m_pWaeiMainDic->IsConnect(path)) return 10;
  if (m_pWaeiExptDic && m_pWaeiExptDic->IsConnect(path)) return 12;
  if (m_pTkwDic && m_pTkwDic->IsMatch(path)) return 13;
  return QGetDicType(path);
}

// Adopt calls this after it has set m_pMainDic, because both loads read from that pointer.
void QDicMgr::LoadTables() {
  // A main dictionary without tables leaves them empty; the dictionary stays mounted.
  if (m_pGaiTbl) m_pGaiTbl->LoadData(m_pMainDic);
  if (m_pGknTbl) m_pGknTbl->LoadData(m_pMainDic);
}

// Registration comes before the slot is set. If AddObject fails, no slot points at the object and
// MountDic can still delete it.
QELStatus QDicMgr::Adopt(QCObject *object, uint16_t kind) {
  if (g_ShareMgr) {
    QELStatus st = g_ShareMgr->AddObject(object, kind);
    if (st) return st;
  }
  switch (kind) {
    case QShareMgr::kMain:
      m_pMainDic = static_cast<QMainDic *>(object);
      LoadTables();
      break;
    case QShareMgr::kUser:
      m_pUserDic = static_cast<QUserDic *>(object);
      break;
    case QShareMgr::kNlpMain:
      m_pNlpMainDic = static_cast<QNlpMainDic *>(object);
      break;
    case QShareMgr::kSjlp:
      // The object arrives as a plain QCObject, so its QSjlpDicIf side is looked up at run time.
      m_pSjlpDic = dynamic_cast<QSjlpDicIf *>(object);
      break;
    // The two expert kinds do not come here: MountDic passes them to their lists, which do their
    // own mounting.
    default:
      break;
  }
  return QS_Success;
}

// Replaces the whole set of dictionaries. A null env is refused before UnmountAll, so the present
// set survives that call. A path that fails does not stop the loop: if the second of three fails,
// the first and third stay mounted and the second's status is returned.
QELStatus QDicMgr::MountDic(QEnvMgr *env) {
  if (!env) return QS_BadArgument;
  UnmountAll();
  QELStatus first = QS_Success;
  for (uint16_t i = 0; i < env->GetDicCount(); ++i) {
    QELStatus st = MountDic(env->GetDicPath(i), 0);
    if (st && !first) first = st;
  }
  return first;
}

// There are two routes. A path already connected in the share manager reuses its object, and any
// other path is opened as a new one. Either way a context holds one dictionary for each slot and
// refuses a second with QS_AlreadyMounted, while expert dictionaries go to lists.
QELStatus QDicMgr::MountDic(const char *path, uint16_t selector) {
  if (!path || !*path) return QS_BadArgument;

  if (g_ShareMgr) {
    if (const uint16_t pos = g_ShareMgr->IsConnect(path)) {
      QCObject *object = g_ShareMgr->GetObject(pos);
      const uint16_t kind = g_ShareMgr->GetType(pos);
      if (!object) return QS_Failed;
      // slot is what this context already holds for the kind, and typed is the shared object cast
      // to the class the slot needs. The occupied slot is tested first, so it decides the answer
      // even when the cast failed too.
      QCObject *slot = nullptr;
      QCObject *typed = nullptr;
      switch (kind) {
        case QShareMgr::kMain:
          slot = m_pMainDic;
          typed = dynamic_cast<QMainDic *>(object);
          break;
        case QShareMgr::kUser:
          slot = m_pUserDic;
          typed = dynamic_cast<QUserDic *>(object);
          break;
        case QShareMgr::kNlpMain:
          slot = m_pNlpMainDic;
          typed = dynamic_cast<QNlpMainDic *>(object);
          break;
        case QShareMgr::kExpert:
          return m_ExptDicList.MountDic(path, selector);
        case QShareMgr::kNlpExpert:
          return m_NlpExptDicList.MountDic(path);
        case QShareMgr::kSjlp:
          slot = m_pSjlpDic;
          typed = dynamic_cast<QSjlpDicIf *>(object);
          break;
        default:
          return QS_Failed;
      }
      if (slot) return QS_AlreadyMounted;
      if (!typed) return QS_BadDictionary;  // opened by a tool as another class
      // Only objects that opened are registered. Their status now is the answer to their last
      // call (212 for a reading with no record), which says nothing about the file.
      return Adopt(typed, kind);
    }
  }

  // Reached without a share manager, or when it does not know the path. If this context already
  // holds the path itself, GetDicType returns its kind and the slot test below answers
  // QS_AlreadyMounted.
  const uint16_t kind = GetDicType(path);
  QCStatus *opened = nullptr;
  switch (kind) {
    case QShareMgr::kMain:
      if (m_pMainDic) return QS_AlreadyMounted;
      opened = new (std::nothrow) QMainDic(path);
      break;
    case QShareMgr::kUser:
      if (m_pUserDic) return QS_AlreadyMounted;
      opened = new (std::nothrow) QUserDic(path);
      break;
    case QShareMgr::kNlpMain:
      if (m_pNlpMainDic) return QS_AlreadyMounted;
      opened = new (std::nothrow) QNlpMainDic(path);
      break;
    case QShareMgr::kExpert:
      return m_ExptDicList.MountDic(path, selector);
    case QShareMgr::kNlpExpert:
      return m_NlpExptDicList.MountDic(path);
    case 7:
    case 9:
    case 10:
    case 12: {
      // A reference to the chosen slot lets four kinds share one body; kind 10, for example, fills
      // m_pWaeiMainDic. The slot is assigned only after the status proves to be 0, so a file that
      // fails to open leaves it null.
      QRuiDic *&slot = kind == 7 ? m_pRuiMainDic : kind == 9 ? m_pRuiExptDic : kind == 10 ? m_pWaeiMainDic : m_pWaeiExptDic;
      if (slot) return QS_AlreadyMounted;
      QRuiDic *dic = new (std::nothrow) QRuiDic(path);
      if (!dic) return QS_NoMemory;
      if (const uint32_t st = dic->GetStatus()) {
        delete dic;
        return static_cast<QELStatus>(st);
      }
      slot = dic;
      return QS_Success;
    }
    case 13: {
      if (m_pTkwDic) return QS_AlreadyMounted;
      QTkwDic *dic = new (std::nothrow) QTkwDic(path);
      if (!dic) return QS_NoMemory;
      if (const uint32_t st = dic->GetStatus()) {
        delete dic;
        return static_cast<QELStatus>(st);
      }
      m_pTkwDic = dic;
      return QS_Success;
    }
    case QShareMgr::kSjlp:
      if (m_pSjlpDic) return QS_AlreadyMounted;
      if (!g_SjlpDicMaker.load()) return QS_BadDictionary;  // no reader linked in
      opened = QNewSjlpDic(path);
      break;
    default:
      return QS_BadDictionary;
  }
  // Null here means that the allocation or QNewSjlpDic gave no object.
  if (!opened) return QS_NoMemory;
  // The status is checked before Adopt so that an object that failed to open never reaches the
  // share manager, where other contexts would find it.
  if (const uint32_t st = opened->GetStatus()) {
    delete opened;
    return static_cast<QELStatus>(st);
  }
  QCObject *object = opened;
  if (QELStatus st = Adopt(object, kind)) {
    delete opened;
    return st;
  }
  return QS_Success;
}

// The kind found for the path selects what to release. Emptying a slot that is already null still
// counts as success, while the two expert lists return their own status.
QELStatus QDicMgr::UnmountDic(const char *path, uint16_t selector) {
  if (!path || !*path) return QS_BadArgument;
  switch (GetDicType(path)) {
    case QShareMgr::kMain:
      Drop(m_pMainDic);
      return QS_Success;
    case QShareMgr::kUser:
      Drop(m_pUserDic);
      return QS_Success;
    case QShareMgr::kNlpMain:
      Drop(m_pNlpMainDic);
      return QS_Success;
    case QShareMgr::kSjlp:
      Drop(m_pSjlpDic);
      return QS_Success;
    case QShareMgr::kExpert:
      return m_ExptDicList.UnmountDic(path, selector);
    case QShareMgr::kNlpExpert:
      return m_NlpExptDicList.UnmountDic(path);
    case 7:
      Delete(m_pRuiMainDic);
      return QS_Success;
    case 9:
      Delete(m_pRuiExptDic);
      return QS_Success;
    case 10:
      Delete(m_pWaeiMainDic);
      return QS_Success;
    case 12:
      Delete(m_pWaeiExptDic);
      return QS_Success;
    case 13:
      Delete(m_pTkwDic);
      return QS_Success;
    default:
      return QS_BadDictionary;
  }
}

// Also the first step of mounting from an environment. It can be repeated, since Drop and Delete
// skip null slots. The tables and the built-in dictionaries, such as m_VrtlDic and m_DateDic, are
// not touched.
void QDicMgr::UnmountAll() {
  Drop(m_pMainDic);
  Drop(m_pUserDic);
  Drop(m_pSjlpDic);
  m_ExptDicList.UnmountAll();
  Drop(m_pNlpMainDic);
  m_NlpExptDicList.UnmountAll();
  Delete(m_pRuiMainDic);
  Delete(m_pRuiExptDic);
  Delete(m_pWaeiMainDic);
  Delete(m_pWaeiExptDic);
  Delete(m_pTkwDic);
}

// ---- searching

void QDicMgr::Merge(QELStatus result) {
  // Folds one dictionary's answer into the result of the whole search. QS_NotFound changes
  // nothing, QS_LongerKey stays once set, and otherwise the last answer wins. Success followed by
  // not found stays success; longer key followed by success stays longer key.
  if (result != QS_NotFound && m_nStatus != QS_LongerKey) m_nStatus = result;
}

// Only tests whether the key exists and collects no records. The result is kept in a local, so
// m_nStatus still holds the answer of the last full search.
QELStatus QDicMgr::FindCheckByYomi(uint16_t flags, uint16_t searchKind, const uint16_t *key, uint16_t keyLen) {
  if (!key || !keyLen) return QS_NotFound;
  // FindCheck takes no length, so it is given a terminated copy.
  const Key k(key, keyLen);
  QELStatus st = QS_NotFound;
  // 212 keeps the answer so far; anything else replaces it; 211 answers at once.
  const auto ask = [&st](QELStatus r) {
    if (r != QS_NotFound) st = r;
    return r == QS_LongerKey;
  };
  // F_DIC takes precedence over F_MAIN. When both are set and the group is blocked, the main
  // dictionary is not asked through the other branch either.
  if (flags & F_DIC) {
    if (!DicGroupBlocked()) {
      if (m_nSelDS >= 1 && m_nSelDS <= kSlotMax && ask(m_ExptDicList.FindCheck(searchKind, k.units, m_nSelDS)))
        return st;
      if (m_pUserDic && ask(m_pUserDic->FindCheck(searchKind, k.units))) return st;
      if (m_pSjlpDic && ask(m_pSjlpDic->FindCheck(searchKind, k.units))) return st;
      if (m_pMainDic && ask(m_pMainDic->FindCheck(searchKind, k.units))) return st;
      if (ask(m_ExptDicList.FindCheck(searchKind, k.units, 0))) return st;
    }
  } else if (flags & F_MAIN) {
    if (m_pMainDic && ask(m_pMainDic->FindCheck(searchKind, k.units))) return st;
  }
  // Reached only if no dictionary above answered with a longer key. A hit here replaces the
  // earlier answer, and a miss keeps it.
  if (flags & F_GEN) {
    const QELStatus r = m_VrtlDic.FindCheck(searchKind, k.units);
    return r == QS_NotFound ? st : r;
  }
  return st;
}

// The list must already be initialized with its key, which the overload below does. Unlike
// FindCheckByYomi, this does not stop at QS_LongerKey, because the remaining dictionaries may
// still have records to add.
QELStatus QDicMgr::SearchByYomi(uint16_t flags, QRecList &list, uint16_t maxLen) {
  m_nStatus = QS_NotFound;
  if (flags & F_DIC) {
    if (!DicGroupBlocked()) {
      if (m_nSelDS >= 1 && m_nSelDS <= kSlotMax) Merge(m_ExptDicList.FindRecords(list, m_nSelDS));
      if (m_pUserDic) Merge(m_pUserDic->FindRecords(&list));
      if (m_pSjlpDic) Merge(m_pSjlpDic->FindRecords(&list));
      if (m_pMainDic) Merge(m_pMainDic->FindRecords(&list));
      Merge(m_ExptDicList.FindRecords(list, 0));
    }
  } else if ((flags & F_MAIN) && m_pMainDic) {
    Merge(m_pMainDic->FindRecords(&list));
  }
  if (flags & F_GEN) {
    Merge(m_VrtlDic.FindRecordsAppend(&list));
    // The F_DIC test keeps the user dictionary from being asked twice, which could put its records
    // in the list a second time.
    if ((flags & F_GENUSER) && !(flags & F_DIC) && m_pUserDic) Merge(m_pUserDic->FindRecords(&list));
    Merge(m_DateDic.FindRecords(&list));
    // FindRecords takes only the list, so the flag has to be set before each call. SearchTyped
    // sets the same field again for punctuation, so no earlier value can be relied on.
    m_KigouDic.m_Flag = flags & F_GEN;
    Merge(m_KigouDic.FindRecords(&list));
  }
  if (flags & F_KATA) Merge(m_KatakanaDic.FindRecords(&list));
  SearchTyped(flags, list, maxLen);
  return static_cast<QELStatus>(m_nStatus);
}

// The as-typed, unknown-word and punctuation dictionaries, last in both searches.
void QDicMgr::SearchTyped(uint16_t flags, QRecList &list, uint16_t maxLen) {
  if (flags & F_TYPED) Merge(m_MuhenkanDic.FindRecords(&list));
  if (flags & F_UNKNOWN) {
    // A limit of 0xFFFF is passed on as 0, and any other value goes through unchanged, so 5 stays
    // 5.
    m_UnknownDic.m_Len = (maxLen == 0xFFFF) ? 0 : maxLen;
    Merge(m_UnknownDic.FindRecords(&list));
  }
  if (flags & F_PUNCT) {
    Merge(m_PunctDic.FindRecords(&list));
    // With both F_GEN and F_PUNCT set, a search asks m_KigouDic twice, each time under a different
    // flag.
    m_KigouDic.m_Flag = F_PUNCT;
    Merge(m_KigouDic.FindRecords(&list));
  }
}

// The list is cleared before the key is checked, so an empty key leaves no old records behind. In
// that case, or when Initialize fails, m_nStatus keeps its earlier value.
QELStatus QDicMgr::SearchByYomi(uint16_t flags, uint16_t searchKind, const uint16_t *key, uint16_t keyLen,
                                uint16_t maxLen, QRecList &list) {
  list.Clear();
  if (!key || !keyLen) return QS_NotFound;
  if (QELStatus st = list.Initialize(searchKind, key, keyLen)) return st;
  return SearchByYomi(flags, list, maxLen);
}

// Runs like SearchByYomi but on the Nlp dictionaries, with the user dictionary serving both.
// Neither m_nSelDS nor DicGroupBlocked plays a part here.
QELStatus QDicMgr::SearchByHyoki(uint16_t flags, QRecList &list, uint16_t maxLen) {
  m_nStatus = QS_NotFound;
  if (flags & F_DIC) {
    if (m_pUserDic) Merge(m_pUserDic->FindRecords(&list));
    if (m_pNlpMainDic) Merge(m_pNlpMainDic->FindRecords(&list));
    if (m_NlpExptDicList.GetDicNum()) Merge(m_NlpExptDicList.FindRecords(list));
  } else if ((flags & F_MAIN) && m_pNlpMainDic) {
    Merge(m_pNlpMainDic->FindRecords(&list));
  }
  if (flags & F_GEN) Merge(m_NlpVrtlDic.FindRecordsAppend(&list));
  SearchTyped(flags, list, maxLen);
  return static_cast<QELStatus>(m_nStatus);
}

QELStatus QDicMgr::SearchByHyoki(uint16_t flags, uint16_t searchKind, const uint16_t *key, uint16_t keyLen,
                                 uint16_t maxLen, QRecList &list) {
  list.Clear();
  if (!key || !keyLen) return QS_NotFound;
  if (QELStatus st = list.Initialize(searchKind, key, keyLen)) return st;
  return SearchByHyoki(flags, list, maxLen);
}

// The key is passed on without a length or a copy, so the caller must terminate it. A missing user
// dictionary gives QS_Failed here, whereas the learning methods answer QS_NoDictionary.
QELStatus QDicMgr::FindCheckUserDic(uint16_t searchKind, const uint16_t *key) {
  if (!m_pUserDic) return QS_Failed;
  return m_pUserDic->FindCheck(searchKind, key);
}

// Adds to the caller's list as it stands: the list must be initialized beforehand, and m_nStatus
// is not updated.
QELStatus QDicMgr::FindRecordsUserDic(QRecList &list) {
  if (!m_pUserDic) return QS_Failed;
  return m_pUserDic->FindRecords(&list);
}

// Asks only the expert and user dictionaries, always with search kind 1; the main dictionary is
// left out.
QELStatus QDicMgr::SearchComment(const uint16_t *key, uint16_t keyLen, QRecList &list) {
  list.Clear();
  if (!key || !keyLen) return QS_NotFound;
  if (QELStatus st = list.Initialize(1, key, keyLen)) return st;
  m_nStatus = QS_NotFound;
  if (!DicGroupBlocked()) {
    if (m_nSelDS >= 1) Merge(m_ExptDicList.FindRecords(list, m_nSelDS));
    if (m_pUserDic) Merge(m_pUserDic->FindRecords(&list));
    Merge(m_ExptDicList.FindRecords(list, 0));
  }
  // Works on the finished list, so it has to follow all the searches. The returned status still
  // comes from those searches.
  list.CheckComment();
  return static_cast<QELStatus>(m_nStatus);
}

// An empty key is refused before the list is cleared, so the caller's old records remain, unlike
// in the searches by reading. The two flags are independent, and with both set all four
// dictionaries can add to one list.
QELStatus QDicMgr::Search(uint16_t flags, const uint16_t *key, uint16_t keyLen, QRuiList &list) {
  if (!key || !keyLen) return QS_BadArgument;
  list.Clear();
  if (QELStatus st = list.Initialize(key, keyLen)) return st;
  m_nStatus = QS_NotFound;
  if (flags & F_RUI) {
    if (m_pRuiMainDic) Merge(m_pRuiMainDic->FindRecords(list));
    if (m_pRuiExptDic) Merge(m_pRuiExptDic->FindRecords(list));
  }
  if (flags & F_WAEI) {
    if (m_pWaeiMainDic) Merge(m_pWaeiMainDic->FindRecords(list));
    if (m_pWaeiExptDic) Merge(m_pWaeiExptDic->FindRecords(list));
  }
  return static_cast<QELStatus>(m_nStatus);
}

QELStatus QDicMgr::SearchTkwData(QTkwPrmW *prm, QTkwOut *out) {
  return m_pTkwDic ? m_pTkwDic->SearchCreate(prm, out) : QS_NoDictionary;
}

QELStatus QDicMgr::SearchTkwData(QTkwPrmB *prm, QTkwOut *out) {
  return m_pTkwDic ? m_pTkwDic->SearchCreate(prm, out) : QS_NoDictionary;
}

// Hand results back while the dictionary is still mounted: without one, this returns before it
// reaches SearchDelete.
QELStatus QDicMgr::DeleteTkwData(QTkwOut *out) {
  if (!m_pTkwDic) return QS_NoDictionary;
  QTkwDic::SearchDelete(out);
  return QS_Success;
}

// ---- learning and registration

QELStatus QDicMgr::AddYorei(QWord *a, uint32_t relation, QWord *b) {
  if (!a || !b) return QS_BadArgument;
  // The bits of relation decide which word carries the item. With any of the low 20 bits set, as
  // in 0x000100, b is stored with a as its partner. With only bits 20 to 23, as in 0x100000, a is
  // stored with b as its partner. If both ranges are set, the first test wins.
  if (relation & 0xFFFFF) return AddYorei(b, relation, a->GetWordId(), 0, 0);
  if (relation & 0xF00000) return AddYorei(a, relation, b->GetWordId(), 0, 0);
  return QS_BadArgument;
}

// Stores a copy of the word in the user dictionary with the relation appended to its GI bytes,
// then learns that copy. At least one of partner, gainen and classByte must be given.
QELStatus QDicMgr::AddYorei(QWord *word, uint32_t relation, uint32_t partnerId, uint16_t gainen,
                            uint8_t classByte) {
  if (!word || !relation || (!partnerId && !gainen && !classByte)) return QS_BadArgument;
  if (!m_pUserDic) return QS_NoDictionary;
  uint16_t reading[kKeyMax + 2], notation[kKeyMax + 2];
  const uint16_t rlen = word->GetYomiStr(reading, kKeyMax + 1);
  const uint16_t nlen = word->GetHyokiStr(notation, kKeyMax + 1);
  // The 48 spare bytes hold the items added below. These take at most 9 + 8 + 7 + 7 = 31 bytes, so
  // they fit even behind a full 256. A new item has to be counted against this room.
  uint8_t bytes[256 + 48];
  uint16_t glen = 0;
  // If the word's own bytes can't be read or are too long, the entry starts empty and carries only
  // the new items.
  if (word->GetGI(bytes, 256, &glen) != QS_Success || glen > 256) glen = 0;
  uint16_t n = glen;

  uint8_t partnerKind = 0;
  // The top byte of the id tells which kind of dictionary the partner comes from, and only the low
  // 24 bits are stored. For example, 0x81001234 has top byte 129, so it gives kind 1 and the
  // stored id 0x001234. The mask must follow the switch, which needs the top byte.
  switch (partnerId >> 24) {
    case 1: case 129: partnerKind = 1; break;
    case 2: case 130: partnerKind = 2; break;
    default: break;  // an expert's or a generated word: no partner item
  }
  partnerId &= 0xFFFFFF;
  // Checked again because the switch may have ruled out the partner. If that was the only thing
  // given, there is nothing left to record.
  if (!partnerKind && !gainen && !classByte) return QS_BadArgument;
  // Each item is a lead byte, a tag, a payload length and the payload. Here the length 6 covers 3
  // bytes of relation and 3 of partner id. The length must be changed together with the fields
  // written after it.
  if (partnerKind) {
    bytes[n++] = 0xF8;
    bytes[n++] = partnerKind == 1 ? 0x81 : 0x84;
    bytes[n++] = 0x06;
    n = static_cast<uint16_t>(n + Set24(bytes + n, relation));
    n = static_cast<uint16_t>(n + Set24(bytes + n, partnerId));
  }
  // The length is 5: 3 bytes of relation and 2 of gainen.
  if (gainen) {
    bytes[n++] = 0xF8;
    bytes[n++] = 0x82;
    bytes[n++] = 0x05;
    n = static_cast<uint16_t>(n + Set24(bytes + n, relation));
    n = static_cast<uint16_t>(n + Set16(bytes + n, gainen));
  }
  // The length is 4: 3 bytes of relation and the class byte.
  if (classByte) {
    bytes[n++] = 0xF8;
    bytes[n++] = 0x83;
    bytes[n++] = 0x04;
    n = static_cast<uint16_t>(n + Set24(bytes + n, relation));
    bytes[n++] = classByte;
  }
  // The time item has its own lead byte and 4 bytes of payload. It is left out when QGetTime
  // returns 0.
  if (const int32_t now = QGetTime()) {
    bytes[n++] = 0xF9;
    bytes[n++] = 0x81;
    bytes[n++] = 0x04;
    n = static_cast<uint16_t>(n + Set32(bytes + n, static_cast<uint32_t>(now)));
  }

  uint32_t id = 0;
  if (QELStatus st = m_pUserDic->GetNewWordID(&id)) return st;
  QWordTray tray;
  QELStatus st = tray.SetData(reading, rlen, notation, nlen, id, static_cast<uint16_t>(word->GetFlag() | 0x8007),
                              bytes, n);
  if (st) return st;
  st = m_pUserDic->AddWord(&tray, 0);
  // The user dictionary already has this entry, so the new id goes unused and the word's own id is
  // learned instead. A word with id 0 has nothing to learn under, so the duplicate is reported.
  if (st == QS_Duplicate) {
    if (!word->GetWordId()) return QS_Duplicate;
    id = word->GetWordId();
  } else if (st) {
    return st;
  }
  QLrnMgr *lrn = m_pUserDic->GetLrnMgr();
  if (!lrn) return QS_Failed;
  QLrnInf request{};
  // The request is keyed by the code of the reading's first character together with the id. The
  // word has been added by now, so an error from here on does not take it out again.
  if ((st = request.AddLrnInf(static_cast<uint8_t>(WcToYc(reading[0])), id))) return st;
  return lrn->Learn(&request);
}

// The three failures differ: QS_BadArgument for no request, QS_NoDictionary for no user
// dictionary, and QS_Failed for a user dictionary without a learning manager.
QELStatus QDicMgr::LearnWord(const QLrnInf *request) {
  if (!request) return QS_BadArgument;
  if (!m_pUserDic) return QS_NoDictionary;
  QLrnMgr *lrn = m_pUserDic->GetLrnMgr();
  return lrn ? lrn->Learn(request) : QS_Failed;
}

QELStatus QDicMgr::LearnKugiri(const uint16_t *text, uint16_t len, uint16_t boundary) {
  if (!m_pUserDic) return QS_NoDictionary;
  return m_pUserDic->LearnKugiri(text, len, boundary);
}

// Through the user dictionary, which reads its learning area under its lock.
uint32_t QDicMgr::GetPriority(uint8_t readingCode, uint32_t wordId) {
  // Without a user dictionary the answer is 0, a plain number and not an error status.
  return m_pUserDic ? m_pUserDic->GetPriority(readingCode, wordId) : 0;
}

uint32_t QDicMgr::GetPriority(const QLrnInf *request) {
  return m_pUserDic ? m_pUserDic->GetPriority(request) : 0;
}

uint32_t QDicMgr::GetCurrentID() const { return m_pUserDic ? m_pUserDic->GetCurrentID() : 0; }

// ---- the rest

uint16_t QDicMgr::GetDicID() {
  // The result is 0 when m_nSelDS is outside 1 to 9, so no expert group is asked for its id.
  return (m_nSelDS >= 1 && m_nSelDS <= kSlotMax) ? m_ExptDicList.GetDicID(m_nSelDS) : 0;
}

uint16_t QDicMgr::GetDicID(const char *path) const { return path ? m_ExptDicList.GetDicID(path) : 0; }

// Counts the Sjlp, user and main dictionaries, plus the experts for selector 0, 1 to 9 or 255. Any
// other selector adds no experts: with only user and main mounted beside them, selector 12 gives
// 2. The Nlp, Rui, Waei and Tkw dictionaries are not counted.
uint16_t QDicMgr::CountDic(uint16_t selector) const {
  uint16_t n = static_cast<uint16_t>((m_pSjlpDic ? 1 : 0) + (m_pUserDic ? 1 : 0) + (m_pMainDic ? 1 : 0));
  if (selector == 0 || selector == 255 || (selector >= 1 && selector <= kSlotMax))
    n = static_cast<uint16_t>(n + m_ExptDicList.GetDicNum(selector));
  return n;
}

// Closes without unmounting: the slots keep their pointers, so later calls reach the same objects
// without another MountDic. A new kind of dictionary needs a line here as well as in UnmountAll.
void QDicMgr::TempCloseDictionaries() {
  if (m_pMainDic) m_pMainDic->TempClose();
  if (m_pUserDic) m_pUserDic->TempClose();
  m_ExptDicList.TempCloseDictionaries();
  if (m_pSjlpDic) m_pSjlpDic->TempClose();
  if (m_pNlpMainDic) m_pNlpMainDic->TempClose();
  m_NlpExptDicList.TempCloseDictionaries();
  for (QRuiDic *d : {m_pRuiMainDic, m_pRuiExptDic, m_pWaeiMainDic, m_pWaeiExptDic})
    if (d) d->TempClose();
  if (m_pTkwDic) m_pTkwDic->TempClose();
}

void QDicMgr::TempCloseUdic() {
  if (m_pUserDic) m_pUserDic->TempClose();
}

QELStatus QDicMgr::GetDicPath(uint16_t index, char *buffer, uint16_t size) const {
  return (index <= 16 && buffer && size < 10) ? QS_NotImplemented : QS_BadArgument;
}

QELStatus QDicMgr::SetDicOrder(uint16_t flag, const uint16_t *order) const {
  return (flag && order) ? QS_NotImplemented : QS_BadArgument;
}
