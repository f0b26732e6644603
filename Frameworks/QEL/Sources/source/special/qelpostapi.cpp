// Exported postal interface: QPostDic_... over PostDic, UTF-16 on the outside, Shift_JIS
// and the storage's status codes inside.
#include <cstring>
#include <new>

#include "QELPostDic.h"
#include "qelcmn.h"
#include "qelcode.h"
#include "qelpostdic.h"
#include "qelstr.h"

// Wraps the Shift_JIS postal engine in exported functions that take and return UTF-16 as well as
// bytes. A typical call checks the handle, then that the engine is usable, runs the engine, and
// translates its PDE_ status into a QS_ one that is both stored in the handle and returned. The
// wide-character entries convert their text and hand over to the byte versions, so the work has
// one path. Search results are lists that belong to the caller, while the handle owns the engine.
// The plain functions at the end forward to an engine pointer and keep PDE_ codes.
struct QPostDic : public QCStatus {
  PostDic *m_pPostDic = nullptr;

  QPostDic() {
    m_pPostDic = new (std::nothrow) PostDic;
    // A failed allocation and an engine that came up unusable both end as QS_NotReady. The handle
    // still exists in that state, so a caller has to look at the status and not just at the
    // pointer.
    SetStatus(m_pPostDic && m_pPostDic->GetStatus() != PDE_UNUSABLE ? QS_Success : QS_NotReady);
  }
  ~QPostDic() override { delete m_pPostDic; }
  QPostDic(const QPostDic &) = delete;
  QPostDic &operator=(const QPostDic &) = delete;

  QELStatus Answer(QELStatus st) {
    SetStatus(static_cast<uint32_t>(st));
    return st;
  }
  // Reads the status the engine kept from its last call, so it must run before anything else calls
  // the engine.
  QELStatus Translated() { return Answer(RetValConvert(m_pPostDic ? m_pPostDic->GetStatus() : PDE_UNUSABLE)); }
  bool Usable() const { return m_pPostDic && m_pPostDic->GetStatus() != PDE_UNUSABLE; }

  static QELStatus RetValConvert(uint32_t st);
  static QELStatus AdrDataConvert(const XQVAdrData &src, QAdrData *dst);
  static QELStatus AdrTrayConvert(const AddressTray &src, QelAddressTray *dst);
};

QELStatus QPostDic::RetValConvert(uint32_t st) { return PostRetValConvert(st); }

QELStatus PostRetValConvert(uint32_t st) {
  switch (st) {
    case PDE_SUCCESS: return QS_Success;
    case PDE_FAILED: return QS_Failed;
    case PDE_UNUSABLE: return QS_NotReady;
    case PDE_NOMEMORY: return QS_NoMemory;
    case PDE_OPEN: return QS_CannotOpen;
    case PDE_CLOSE: return QS_Failed;  // a failed close, as the engine reports it everywhere
    case PDE_READ: return QS_ReadError;
    case PDE_WRITE: return QS_WriteError;
    case PDE_SEEK: return QS_SeekError;
    case PDE_OVERFLOW: return QS_BufferTooSmall;
    case PDE_ENDMARK: return QS_Incomplete;
    case PDE_NOTFOUND: return QS_NoData;
    case PDE_TOOMANY: return QS_LongerKey;
    case PDE_MOUNTED: return QS_NoRoom;
    case PDE_BADDIC: return QS_BadDictionary;
    case PDE_NOTMOUNTED: return QS_NoDictionary;
    case 0x400: return QS_NotFound;
    case 0x401: return QS_Success;
    default: return QS_PostalStorageError;
  }
}

namespace {

// A Shift_JIS field to UTF-16 within cap units; an empty field stays empty.
bool FieldToWcs(const char *src, size_t srcCap, QELUniChar *dst, int16_t cap) {
  // The scan stops at srcCap, so a field without a terminator is not read past its end.
  size_t n = strnlen(src, srcCap);
  if (n == 0) {
    dst[0] = 0;
    return true;
  }
  int16_t len = MbsToWcs(reinterpret_cast<const uint8_t *>(src), static_cast<int16_t>(n), dst, cap);
  if (len <= 0) return false;
  // A result that fills all cap units gives up its last one for the terminator: with cap 8, eight
  // converted units become seven and a zero.
  if (len >= cap) dst[cap - 1] = 0;
  return true;
}

// A zero-terminated UTF-16 text to Shift_JIS within cap - 1 bytes; false when it has no
// Shift_JIS form or converts to nothing.
bool TextToMbs(const QELUniChar *src, char *dst, int16_t cap) {
  QELUniChar text[kCvtBufLen];
  int len = 0;
  while (src[len] && len < kCvtBufLen) {
    text[len] = PostMacForm(src[len]);
    ++len;
  }
  // The loop above stops either at the terminator or at a full buffer. A text of kCvtBufLen units
  // or more is refused here, not cut, because a shortened key would search for something else.
  if (len <= 0 || len >= kCvtBufLen) return false;
  // One byte less than cap is offered so that the zero written at dst[n] still fits.
  int16_t n = WcsToMbs(text, static_cast<int16_t>(len), reinterpret_cast<uint8_t *>(dst), static_cast<int16_t>(cap - 1));
  if (n <= 0) return false;
  dst[n] = 0;
  return true;
}

enum : int16_t { kKeyBytes = 256 };

}  // namespace

// The caps are the UTF-16 field sizes and count the terminator, so a 7-digit code needs 8 units.
// Conversion stops at the first field that fails, with the earlier fields already written to dst.
QELStatus QPostDic::AdrDataConvert(const XQVAdrData &src, QAdrData *dst) {
  if (!FieldToWcs(src.hyoki, sizeof src.hyoki, dst->szHyouki, 256)) return QS_EmptyInput;
  if (!FieldToWcs(src.yomi, sizeof src.yomi, dst->szYomi, 256)) return QS_EmptyInput;
  if (!FieldToWcs(src.newCode, sizeof src.newCode, dst->szPostCode_7, 8)) return QS_EmptyInput;
  if (!FieldToWcs(src.oldCode, sizeof src.oldCode, dst->szPostCode_5, 6)) return QS_EmptyInput;
  return QS_Success;
}

QELStatus QPostDic::AdrTrayConvert(const AddressTray &src, QelAddressTray *dst) {
  for (int i = 0; i < kAdrLevels; ++i)
    if (!FieldToWcs(src.level[i], sizeof src.level[i], dst->level[i], 33)) return QS_EmptyInput;
  if (!FieldToWcs(src.rest, sizeof src.rest, dst->rest, 512)) return QS_EmptyInput;
  return QS_Success;
}

// ---- lists -----------------------------------------------------------------------------

QEL_EXPORT XQVAdrList *QAdrList_Create(void) { return new (std::nothrow) XQVAdrList; }

// Deletes the list together with its nodes and their trays, so a node obtained from
// QAdrList_GetNthCode must not be used afterwards. A null list is accepted, as delete ignores it.
QEL_EXPORT void QAdrList_Delete(XQVAdrList *list) { delete list; }

QEL_EXPORT XQVAdrCode *QAdrList_GetNthCode(XQVAdrList *list, uint32_t n) { return list ? (*list)[n] : nullptr; }

QEL_EXPORT uint32_t QAdrList_GetNum(XQVAdrList *list) { return list ? list->m_nCount : 0; }

// ---- dictionary ------------------------------------------------------------------------

QEL_EXPORT QPostDic *QPostDic_Create(void) { return new (std::nothrow) QPostDic; }

QEL_EXPORT void QPostDic_Delete(QPostDic *dic) { delete dic; }

QEL_EXPORT QELStatus QPostDic_MountB(QPostDic *dic, const char *path) {
  if (!dic) return QS_NotReady;
  if (!dic->Usable()) return dic->Answer(QS_NotReady);
  // The result of Mount is not used directly: the engine keeps the same value as its status, and
  // Translated picks it up from there.
  dic->m_pPostDic->Mount(path);
  return dic->Translated();
}

QEL_EXPORT QELStatus QPostDic_MountW(QPostDic *dic, const QELUniChar *path) {
  if (!dic) return QS_NotReady;
  char utf[257];
  int len = path ? LenWcs(path) : 0;
  // At most 256 bytes of UTF-8 are written, which leaves the last of the 257 for the zero below. A
  // null path, an empty one and one that does not convert all give n <= 0 and QS_Failed, without
  // reaching the engine.
  int16_t n = len > 0 ? WcsToUtf(path, static_cast<int16_t>(len), reinterpret_cast<uint8_t *>(utf), 256) : 0;
  if (n <= 0) return dic->Answer(QS_Failed);
  utf[n] = 0;
  return QPostDic_MountB(dic, utf);
}

QEL_EXPORT QELStatus QPostDic_Unmount(QPostDic *dic) {
  if (!dic) return QS_NotReady;
  if (!dic->Usable()) return dic->Answer(QS_NotReady);
  dic->m_pPostDic->Unmount();
  return dic->Translated();
}

QEL_EXPORT QELStatus QPostDic_GetStatus(QPostDic *dic) {
  if (!dic) return QS_NotReady;
  // This is the status of the last call made through the handle, already in QS_ form. It does not
  // ask the engine again.
  return static_cast<QELStatus>(dic->GetStatus());
}

QEL_EXPORT XQVAdrList *QPostDic_SearchB(QPostDic *dic, uint16_t mode, const void *key) {
  if (!dic) return nullptr;
  if (!dic->Usable()) {
    dic->Answer(QS_NotReady);
    return nullptr;
  }
  // The list is handed to the caller, who frees it with QAdrList_Delete. Null can mean no match or
  // a failure, and the status translated on the next line tells which.
  XQVAdrList *list = dic->m_pPostDic->Search(mode, key);
  dic->Translated();
  return list;
}

QEL_EXPORT XQVAdrList *QPostDic_SearchW(QPostDic *dic, uint16_t mode, const QELUniChar *key) {
  if (!dic) return nullptr;
  // In these modes the pointer leads to the 8 bytes of an address code, whose zero bytes are data.
  // Converting it as zero-terminated text would destroy it, so it goes on unchanged.
  if (mode == kQPostSearchParent || mode == kQPostSearchChildren || mode == kQPostSearchCode)
    return QPostDic_SearchB(dic, mode, key);  // the key is an address code
  char mbs[kKeyBytes + 1];
  if (!key || !TextToMbs(key, mbs, kKeyBytes + 1)) {
    dic->Answer(QS_EmptyInput);
    return nullptr;
  }
  return QPostDic_SearchB(dic, mode, mbs);
}

QEL_EXPORT QELStatus QPostDic_GetAdrData(QPostDic *dic, uint16_t mode, XQVAdrCode *node, QAdrData *data) {
  if (!dic) return QS_NotReady;
  if (!dic->Usable()) return dic->Answer(QS_NotReady);
  if (!data) return dic->Answer(QS_Failed);
  // Left unset on purpose: it is converted further down after a successful status, by which time
  // the engine has cleared and filled it. An early return never reads it.
  XQVAdrData form;
  if (mode & kQPostAdrPath)
    dic->m_pPostDic->GetAdrPath(&form, node, mode & 0x7F);
  else
    dic->m_pPostDic->GetAdrNode(&form, node);
  QELStatus st = dic->Translated();
  if (st != QS_Success) return st;
  return dic->Answer(QPostDic::AdrDataConvert(form, data));
}

QEL_EXPORT QELStatus QPostDic_SetPrefectures(QPostDic *dic, const uint8_t *set) {
  if (!dic) return QS_NotReady;
  if (!dic->Usable()) return dic->Answer(QS_NotReady);
  dic->m_pPostDic->SetTodoufukenFlag(set);
  return dic->Translated();
}

QEL_EXPORT QELStatus QPostDic_GetPrefectures(QPostDic *dic, uint8_t *set) {
  if (!dic) return QS_NotReady;
  if (!dic->Usable()) return dic->Answer(QS_NotReady);
  dic->m_pPostDic->GetTodoufukenFlag(set);
  return dic->Translated();
}

// The relation follows from the two codes alone, so the handle is ignored and may be null.
QEL_EXPORT int32_t QPostDic_GetRelation(QPostDic *, const uint8_t *a, const uint8_t *b) {
  return GetRelationXQVAC(a, b);
}

QEL_EXPORT QELStatus QPostDic_SeparateAdrB(QPostDic *dic, QelAddressTray *tray, const char *address) {
  if (!dic) return QS_NotReady;
  if (!dic->Usable()) return dic->Answer(QS_NotReady);
  if (!tray) return dic->Answer(QS_Failed);
  AddressTray form;
  // SeparateAdr zeroes the tray before its own checks, so form can be converted below whatever
  // status comes back.
  dic->m_pPostDic->SeparateAdr(&form, address);
  QELStatus st = dic->Translated();
  // The rest is handed back even when the address did not resolve.
  QELStatus cv = QPostDic::AdrTrayConvert(form, tray);
  // A failed separation outranks a failed conversion. The handle already holds st from Translated,
  // so Answer is needed just for the other case.
  if (st != QS_Success) return st;
  return dic->Answer(cv);
}

QEL_EXPORT QELStatus QPostDic_SeparateAdrW(QPostDic *dic, QelAddressTray *tray, const QELUniChar *address) {
  if (!dic) return QS_NotReady;
  char mbs[kKeyBytes + 1];
  if (!address || !TextToMbs(address, mbs, kKeyBytes + 1)) return dic->Answer(QS_EmptyInput);
  return QPostDic_SeparateAdrB(dic, tray, mbs);
}

namespace {

QELStatus DateOf(QPostDic *dic, char *date, int item) {
  if (!dic) return QS_NotReady;
  // Here a null buffer and an unusable engine share QS_Failed, unlike the QS_NotReady of the other
  // entries. The buffer needs 9 bytes: eight digits and a zero.
  if (!date || !dic->Usable()) return dic->Answer(QS_Failed);
  return dic->Answer(dic->m_pPostDic->GetDate(date, item) == PDE_SUCCESS ? QS_Success : QS_Failed);
}

}  // namespace

QEL_EXPORT QELStatus QPostDic_GetCreateDate(QPostDic *dic, char *date) { return DateOf(dic, date, 4); }
QEL_EXPORT QELStatus QPostDic_GetSourceDate(QPostDic *dic, char *date) { return DateOf(dic, date, 19); }
QEL_EXPORT QELStatus QPostDic_GetModifiedDate(QPostDic *dic, char *date) { return DateOf(dic, date, 20); }

// ---- internal interface ----------------------------------------------------------------

PostDic *PostDic_Create() { return new (std::nothrow) PostDic; }
void PostDic_Delete(PostDic *dic) { delete dic; }
// These forwarders answer a null engine with PDE_FAILED, or with null where a list is expected,
// and otherwise return the engine's result untranslated.
uint32_t PostDic_Mount(PostDic *dic, const char *path) { return dic ? dic->Mount(path) : PDE_FAILED; }
uint32_t PostDic_Unmount(PostDic *dic) { return dic ? dic->Unmount() : PDE_FAILED; }
XQVAdrList *PostDic_Search(PostDic *dic, int mode, const void *key) {
  return dic ? dic->Search(mode, key) : nullptr;
}
uint32_t PostDic_GetAdrNode(PostDic *dic, XQVAdrData *data, XQVAdrCode *node) {
  return dic ? dic->GetAdrNode(data, node) : PDE_FAILED;
}
uint32_t PostDic_GetAdrPath(PostDic *dic, XQVAdrData *data, XQVAdrCode *node, int mode) {
  return dic ? dic->GetAdrPath(data, node, mode) : PDE_FAILED;
}
uint32_t PostDic_SetTodoufukenFlag(PostDic *dic, const uint8_t *set) {
  return dic ? dic->SetTodoufukenFlag(set) : PDE_FAILED;
}
uint32_t PostDic_GetTodoufukenFlag(PostDic *dic, uint8_t *set) {
  return dic ? dic->GetTodoufukenFlag(set) : PDE_FAILED;
}
uint32_t PostDic_SeparateAdr(PostDic *dic, AddressTray *tray, const char *address) {
  return dic ? dic->SeparateAdr(tray, address) : PDE_FAILED;
}
uint32_t PostDic_GetStatus(PostDic *dic) { return dic ? dic->GetStatus() : PDE_FAILED; }
int PostDic_GetRelation(const uint8_t *a, const uint8_t *b) { return GetRelationXQVAC(a, b); }
XQVAdrList *XQVAdrList_Create() { return new (std::nothrow) XQVAdrList; }
void XQVAdrList_Delete(XQVAdrList *list) { delete list; }
XQVAdrCode *XQVAdrList_GetNthCode(XQVAdrList *list, uint32_t n) { return list ? (*list)[n] : nullptr; }
uint32_t XQVAdrList_GetNum(XQVAdrList *list) { return list ? list->m_nCount : 0; }
