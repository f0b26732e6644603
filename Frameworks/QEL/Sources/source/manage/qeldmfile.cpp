// Dictionary-manager interface: dictionary files, properties, reorganisation, repair and
// raw records.
#include <cstring>
#include <new>

#include "QELDicMgr.h"
#include "ZvLog.h"
#include "qelcmn.h"
#include "qeldict.h"
#include "qeldm.h"
#include "qelfile.h"
#include "qelrec.h"
#include "qelsharemgr.h"
#include "qelcode.h"
#include "qelstr.h"

namespace {

constexpr const char *kTag = "QDM";

// The copyright line written into new dictionaries (at most 48 bytes).
constexpr char m_szDefCopyright[] = "Copyright (C) Pellavorni. All rights reserved.";
static_assert(sizeof m_szDefCopyright - 1 <= 48);

// The object of a file by its kind (registry present): null for a kind no handle opens.
QDictionary *NewByKind(uint16_t kind, const char *path) {
  // Null has two causes here, a kind without a class and a failed allocation. QDMOpenDictionary
  // rules out the first with KindOpens, so it can report a null as QS_NoMemory.
  switch (kind) {
    case QDT_Main:
    case QDT_Expert: return new (std::nothrow) QMainDic(path);
    case QDT_User: return new (std::nothrow) QUserDic(path);
    case QDT_NlpMain:
    case QDT_NlpExpert: return new (std::nothrow) QNlpMainDic(path);
    default: return nullptr;
  }
}

// This list must name the same kinds as the switch in NewByKind: a kind accepted here but missing
// there would be reported as lack of memory.
bool KindOpens(uint16_t kind) {
  return kind == QDT_Main || kind == QDT_Expert || kind == QDT_User || kind == QDT_NlpMain || kind == QDT_NlpExpert;
}

// The sum of (byte + 1) over the path, modulo 64.
uint8_t PathSum(const char *path) {
  // The bytes are read as unsigned, so those above 127 add a positive amount. For "ab" the sum is
  // 98 + 99 = 197, and 197 % 64 gives 5.
  unsigned sum = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p; ++p) sum += *p + 1u;
  return static_cast<uint8_t>(sum % 64);
}

void SetText(QDictionary *dic, int id, const char *text) {
  dic->SetProperty(id, text, static_cast<int>(std::strlen(text)));
}
void SetByte(QDictionary *dic, int id, uint8_t v) { dic->SetProperty(id, &v, 1); }

// The defaults of a new dictionary of the kind.
void SetDefaults(QDictionary *dic, uint16_t kind, const char *path) {
  SetText(dic, QDP_Name,
          kind == QDT_User ? "ZORIVANE USER DIC"
                           : (kind == QDT_Expert || kind == QDT_NlpExpert) ? "ZORIVANE EXPERT DIC" : "ZORIVANE DIC");
  SetText(dic, QDP_Copyright, m_szDefCopyright);
  SetText(dic, QDP_Version, "19.0.0");
  char date[16] = {};
  const int32_t now = QGetTime();
  // A date must be exactly eight characters; with no clock, a failed conversion or another length
  // the fixed text replaces it, its nine bytes including the terminator.
  if (!now || QGetDateStr(now, date, sizeof date) != QS_Success || std::strlen(date) != 8)
    std::memcpy(date, "20130101", 9);
  SetText(dic, QDP_Date, date);
  struct Codes {
    uint8_t key, word, keyMax, wordMax;
    bool nlp;
  };
  // The last row serves whatever is neither of the two expert kinds, and it alone turns on the
  // second set of code properties below.
  const Codes c = kind == QDT_Expert      ? Codes{7, 5, 64, 128, false}
                  : kind == QDT_NlpExpert ? Codes{9, 0, 192, 64, false}
                                          : Codes{0, 5, 64, 128, true};
  SetByte(dic, QDP_KeyCode, c.key);
  SetByte(dic, QDP_WordCode, c.word);
  SetByte(dic, QDP_KeyMax, c.keyMax);
  SetByte(dic, QDP_WordMax, c.wordMax);
  if (c.nlp) {
    SetByte(dic, QDP_NlpKeyCode, 5);
    SetByte(dic, QDP_NlpWordCode, 0);
    SetByte(dic, QDP_NlpKeyMax, 128);
    SetByte(dic, QDP_NlpWordMax, 64);
  }
  uint8_t id[4] = {0, 0, 0, 0};
  if (kind == QDT_User) {
    id[0] = 3;
    id[1] = 2;
  } else if (kind == QDT_Expert) {
    id[0] = 2;
    // PathSum is 0 to 63, so this byte lies in 64 to 127, while the NLP expert branch below yields
    // 192 to 255. The two ranges cannot meet: a path summing to 5 gives 69 here and 197 there.
    id[1] = static_cast<uint8_t>(64 + PathSum(path));
  } else if (kind == QDT_NlpExpert) {
    id[0] = 2;
    id[1] = static_cast<uint8_t>(192 + PathSum(path));
  }
  dic->SetProperty(QDP_DicID, id, 4);
  const uint16_t block = kind == QDT_NlpExpert ? 8192 : 4096;
  dic->SetProperty(QDP_BlockSize, &block, 2);
}

}  // namespace

QUserDic *QDMUserDic(QDictionary *dic) {
  // Without a share manager the answer is null even for a user dictionary, and callers then take
  // their plain-dictionary path with raw records. The manager's type is tested first, so an object
  // it does not hold as kUser is refused whatever its class.
  if (!dic || !g_ShareMgr || g_ShareMgr->GetType(dic) != QShareMgr::kUser) return nullptr;
  return dynamic_cast<QUserDic *>(dic);
}

// ---------------------------------------------------------------- files

QEL_EXPORT QELStatus QDMMoveDictionary(const char *from, const char *to) {
  return from && to ? QELRenameFileA(from, to) : QS_Failed;
}

QEL_EXPORT QELStatus QDMCopyDictionary(const char *from, const char *to) {
  return from && to ? QELCopyFileA(from, to) : QS_Failed;
}

QEL_EXPORT QELStatus QDMDeleteDictionary(const char *path) { return path ? QELDeleteFileA(path) : QS_Failed; }

QEL_EXPORT QELStatus QDMChmodDictionary(const char *path, uint32_t mode) {
  return path && (mode & 0xFFFF) ? QS_NotSupported : QS_Failed;
}

QEL_EXPORT QDictionary *QDMOpenDictionary(const char *path) {
  if (!path) return nullptr;
  if (!g_ShareMgr) {
    QDictionary *dic = new (std::nothrow) QDictionary(path);
    m_status = dic ? dic->GetStatus() : static_cast<uint32_t>(QS_NoMemory);
    if (m_status) {
      delete dic;
      return nullptr;
    }
    return dic;
  }
  // A path already connected yields the same object once more. The added AddObject pairs with the
  // DelObject of the matching close, so callers must close as often as they open.
  if (uint16_t pos = g_ShareMgr->IsConnect(path)) {
    QCObject *object = g_ShareMgr->GetObject(pos);
    QDictionary *dic = dynamic_cast<QDictionary *>(object);
    if (!dic) {
      m_status = QS_BadDictionary;
      return nullptr;
    }
    // A failure here leaves the object alone, since earlier openers still use it; the new object
    // further down is deleted in the same case because nobody else has it.
    if (QELStatus st = g_ShareMgr->AddObject(dic, g_ShareMgr->GetType(pos))) {
      m_status = static_cast<uint32_t>(st);
      return nullptr;
    }
    return dic;
  }
  const uint16_t kind = QGetDicType(path);
  if (!KindOpens(kind)) {
    m_status = QS_BadDictionary;
    return nullptr;
  }
  QDictionary *dic = NewByKind(kind, path);
  m_status = dic ? dic->GetStatus() : static_cast<uint32_t>(QS_NoMemory);
  if (m_status) {
    // A file that does not open is not kept: the next open tries it afresh.
    ZvLog(ZvLogWarning, kTag, "%s: cannot be opened (%u)", path, m_status);
    delete dic;
    return nullptr;
  }
  if (QELStatus st = g_ShareMgr->AddObject(dic, kind)) {
    m_status = static_cast<uint32_t>(st);
    delete dic;
    return nullptr;
  }
  return dic;
}

QEL_EXPORT QDictionary *QDMCreateDictionary(const char *path, uint32_t kindArg) {
  const uint16_t kind = static_cast<uint16_t>(kindArg);
  if (!path || !kind) return nullptr;
  // A file open here must not be replaced under its open object.
  if (g_ShareMgr && g_ShareMgr->IsConnect(path)) {
    m_status = QS_AlreadyMounted;
    return nullptr;
  }
  QDictionary *dic = new (std::nothrow) QDictionary(path, kind);
  m_status = dic ? dic->GetStatus() : static_cast<uint32_t>(QS_NoMemory);
  if (m_status) {
    delete dic;
    return nullptr;
  }
  SetDefaults(dic, kind, path);
  // Other kinds go back unfinished for the caller to fill, and QDMCloseDictionary completes them.
  // A user dictionary is finished at once and reopened below, which with a share manager turns the
  // plain object into a registered QUserDic.
  if (kind != QDT_User) return dic;
  const QELStatus built = dic->Finish();
  delete dic;
  if (built) {
    m_status = static_cast<uint32_t>(built);
    return nullptr;
  }
  return QDMOpenDictionary(path);
}

QEL_EXPORT QELStatus QDMCloseDictionary(QDictionary *dic) {
  if (!dic) return QS_Success;
  // After a successful DelObject the object may be gone, so dic is not touched again. Dictionaries
  // the manager does not hold, such as those still being created, fall through to the code below.
  if (g_ShareMgr && g_ShareMgr->DelObject(dic) == QS_Success) return QS_Success;
  if (dic->IsCreating()) {
    // A failed completion is logged but not returned: the object is deleted and the close still
    // answers QS_Success.
    if (QELStatus st = dic->Finish()) ZvLog(ZvLogWarning, kTag, "new dictionary not completed (%d)", st);
  }
  delete dic;
  return QS_Success;
}

QEL_EXPORT QELStatus QDMSetSyncDeferred(QDictionary *dic, uint32_t deferred) {
  return dic ? dic->SetSyncDeferred(deferred != 0) : QS_BadArgument;
}

QEL_EXPORT uint16_t QDMGetDicType(const char *path) {
  if (!path) return 0;
  if (g_ShareMgr)
    if (uint16_t pos = g_ShareMgr->IsConnect(path)) return g_ShareMgr->GetType(pos);
  return QGetDicType(path);
}

QEL_EXPORT QELStatus QDMSetDictionaryProperty(QDictionary *dic, uint32_t id, const void *value, uint32_t length) {
  if (!dic) return QS_Failed;
  QELStatus st = dic->SetProperty(static_cast<uint16_t>(id), value, static_cast<uint16_t>(length));
  // An opened user dictionary keeps the change in its file at once.
  QUserDic *user = dynamic_cast<QUserDic *>(dic);
  // SaveHeader is left out while the dictionary is being created, and after a refused property. A
  // failed save replaces the success of the setting.
  if (!st && user && !user->IsCreating()) st = user->SaveHeader();
  return st;
}

QEL_EXPORT QELStatus QDMGetDictionaryProperty(QDictionary *dic, uint32_t id, void *buffer, uint32_t length) {
  if (!dic) return QS_Failed;
  return dic->GetProperty(static_cast<uint16_t>(id), buffer, static_cast<uint16_t>(length));
}

// ---------------------------------------------------------------- reorganisation and repair

QEL_EXPORT QELStatus QDMReorganizeDictionary(const char *path) {
  if (!path) return QS_BadArgument;
  QDictionary *dic = QDMOpenDictionary(path);
  if (!dic) return static_cast<QELStatus>(m_status);
  m_status = static_cast<uint32_t>(QDMClearWords(dic, kQDMWordLikelihood | kQDMWordUsage));
  QDMCloseDictionary(dic);
  return static_cast<QELStatus>(m_status);
}

namespace {

// Copies one record of the source's walk into the destination: 0, 222 when it is there
// already, else the failure (the record is then lost and logged).
QELStatus CopyRecord(QRecList &list, QUserDic *to, QDictionary *plain) {
  // GetKey is offered 65 of the 66 bytes, which leaves room for the terminator set below even when
  // the key fills them.
  uint8_t key[66] = {};
  uint16_t keyLen = 0;
  QELStatus st = list.GetKey(key, 65, &keyLen, 0);
  if (st) return st;
  key[keyLen] = 0;
  // A clause boundary is not copied from stored bytes but rebuilt as two: its position and the
  // mark. Position 3 gives the bytes 3 and QREC_KUGIRI_MARK.
  if (const uint16_t b = list.GetKugiri().m_nPos) {
    const uint8_t rec[2] = {static_cast<uint8_t>(b), QREC_KUGIRI_MARK};
    return to ? to->AddWord(key, rec, 2, QWT_KUGIRI) : plain->AddRecord(key, rec, 2);
  }
  QRecord *r = list.GetRecord(1);
  if (!r) return QS_Success;
  const uint16_t type = r->GetGrmInfo() ? r->GetWordType() : 0;
  // 0x10F lets through types 1, 2, 4, 8 and 256. Others, and records without grammar information
  // (type 0), are left out and count as success, so they do not appear among the lost ones.
  if (!(type & 0x10F)) return QS_Success;
  return to ? to->AddWord(key, r->GetRecData(), r->GetRecLen(), type)
            : plain->AddRecord(key, r->GetRecData(), r->GetRecLen());
}

}  // namespace

QEL_EXPORT QELStatus QDMReorganizeDictionary2(const char *from, const char *to) {
  if (!from || !to) return QS_BadArgument;
  m_status = 0;
  QDictionary *src = QDMOpenDictionary(from);
  if (!src) return static_cast<QELStatus>(m_status);
  // With a share manager, giving the same path twice fails here with QS_AlreadyMounted, because
  // the source is open by now.
  QDictionary *dst = QDMCreateDictionary(to, QDT_User);
  if (!dst) {
    QDMCloseDictionary(src);
    return static_cast<QELStatus>(m_status);
  }
  QUserDic *user = dynamic_cast<QUserDic *>(dst);
  uint32_t lost = 0;
  const int blocks = src->GetBlockCnt();
  // Blocks and words are numbered from 1. A null list ends the current block, and the walk resumes
  // with the next one.
  for (int b = 1; b <= blocks; ++b) {
    const int words = src->GetWordCnt(b);
    for (int n = 1; n <= words; ++n) {
      QRecList *list = src->GetWordData(b, n);
      if (!list) break;
      QELStatus st = list->GetStatus();
      if (st == QS_Success || st == QS_NotFound) st = CopyRecord(*list, user, dst);
      if (st != QS_Success && st != QS_Duplicate) {
        // A failing record costs only itself: the walk goes on with the next one.
        static const uint16_t kNone[1] = {0};
        const uint16_t *key = list->GetKeyW() ? list->GetKeyW() : kNone;
        // 65 UTF-16 units need at most 195 bytes of UTF-8. The conversion is offered 199, so the
        // zeroed last byte ends the text.
        uint8_t utf[200] = {};
        WcsToUtf(key, LenWcsN(key, 65), utf, sizeof utf - 1);
        ZvLog(ZvLogWarning, kTag, "repair: record %d of block %d under \"%s\" lost (%d)", n, b,
              reinterpret_cast<const char *>(utf), st);
        ++lost;
      }
      delete list;
    }
  }
  if (lost) ZvLog(ZvLogWarning, kTag, "repair of %s lost %u records", from, lost);
  uint32_t next = 0;
  // Done after the copying, so the source's count replaces whatever the additions left. Going
  // through QDMSetDictionaryProperty also saves the header of an opened user dictionary.
  if (src->GetProperty(QDP_RegCount, &next, 4) == QS_Success) QDMSetDictionaryProperty(dst, QDP_RegCount, &next, 4);
  QDMCloseDictionary(src);
  QDMCloseDictionary(dst);
  return static_cast<QELStatus>(m_status);
}

QEL_EXPORT QELStatus QDMCheckIndex(QDictionary *dic) { return dic ? dic->CheckIndex() : QS_BadArgument; }

QEL_EXPORT QELStatus QDMDeleteGarbageData(QDictionary *dic) {
  return dic ? dic->DeleteGarbageBlks() : QS_BadArgument;
}

// ---------------------------------------------------------------- raw records

QEL_EXPORT QELStatus QDMAddRecord(QDictionary *dic, const uint8_t *key, const uint8_t *rec, uint32_t length) {
  return dic ? dic->AddRecord(key, rec, static_cast<uint16_t>(length)) : QS_Failed;
}

QEL_EXPORT QELStatus QDMDeleteRecord(QDictionary *dic, const uint8_t *key, const uint8_t *rec, uint32_t length) {
  return dic ? dic->DeleteRecord(key, rec, static_cast<uint16_t>(length)) : QS_Failed;
}

QEL_EXPORT int32_t QDMCountKey(QDictionary *dic) { return dic ? static_cast<int32_t>(dic->CountKey()) : -1; }

QEL_EXPORT int32_t QDMCountRecord(QDictionary *dic) { return dic ? static_cast<int32_t>(dic->CountRecord()) : -1; }

namespace {

// One body serves both key widths. A list comes back even when its status is a failure, so the
// caller must look at m_status and still release the list.
template <typename Key>
QRecList *Found(QDictionary *dic, uint32_t kind, const Key *key) {
  if (!dic) return nullptr;
  QRecList *list = dic->FindRecords(static_cast<uint16_t>(kind), key);
  if (!list) {
    const uint32_t st = dic->GetStatus();
    m_status = st && st != QS_NotFound ? st : static_cast<uint32_t>(QS_NoMemory);
    return nullptr;
  }
  m_status = static_cast<uint32_t>(list->GetStatus());
  return list;
}

}  // namespace

QEL_EXPORT QRecList *QDMFindRecordsW(QDictionary *dic, uint32_t kind, const QELUniChar *key) {
  return Found(dic, kind, key);
}

QRecList *QDMFindRecordsA(QDictionary *dic, uint32_t kind, const uint8_t *key) { return Found(dic, kind, key); }

QEL_EXPORT uint16_t QDMCountFoundRecord(QRecList *list) {
  return list ? static_cast<uint16_t>(list->GetCount()) : 0;
}

QEL_EXPORT QELStatus QDMGetRecordData(QRecList *list, uint32_t number, uint32_t field, void *buffer,
                                      uint32_t length) {
  if (!list) return QS_Failed;
  return list->GetData(static_cast<uint16_t>(number), static_cast<uint16_t>(field), buffer,
                       static_cast<int>(length));
}

QEL_EXPORT QELStatus QDMReleaseFoundRecord(QRecList *list) {
  // Lists handed out by the find and walk calls belong to the caller, who must release them here;
  // null is accepted.
  delete list;
  return QS_Success;
}
