/*
 * Answers lookups by handing a key to one of three member dictionaries, chosen by the character
 * type of the key's first unit. Byte keys are first decoded to UTF-16 under the current input
 * code; the key is then cut to KEY_UNITS, its length goes to m_KeyLen and the outcome to
 * m_nStatus. FindCheck passes no list and only reports a status, FindRecords creates a list for
 * the caller, and FindRecordsAppend extends one that already holds a key. Settings are kept here
 * and pushed to the members whenever one is set.
 */
#include "qelvdic.h"

#include <cstring>
#include <new>

#include "qelcode.h"
#include "qelrec.h"
#include "qelstr.h"
#include "qelvdrec.h"
#include "qelyomi.h"

namespace {

// Readings in the one-byte reading code are kana readings: decode them as hiragana.
int16_t YmsToHira(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  return YmsToWcsExt(src, len, dst, cap, 0);
}

}  // namespace

QVirtualDictionary::QVirtualDictionary() : QCStatus(QS_NotReady) {
  m_pAbc = new (std::nothrow) QAbcDictionary();
  m_pDigMix = new (std::nothrow) QDigMixDictionary();
  m_pNum = new (std::nothrow) QNumDictionary();
  if (!m_pAbc || !m_pDigMix || !m_pNum) {
    m_nStatus = QS_NoMemory;
    return;
  }
  ShareSettings();
  m_nStatus = QS_Success;
}

QVirtualDictionary::~QVirtualDictionary() {
  delete m_pAbc;
  delete m_pDigMix;
  delete m_pNum;
}

// The members work from their own copies of the settings, so this has to run after every change.
// m_pAbc takes m_AbcMask, the other two take m_Mask.
void QVirtualDictionary::ShareSettings() {
  if (m_pNum) {
    m_pNum->m_Code = m_OutCode;
    m_pNum->m_Mask = m_Mask;
  }
  if (m_pDigMix) {
    m_pDigMix->m_Code = m_OutCode;
    m_pDigMix->m_Mask = m_Mask;
  }
  if (m_pAbc) {
    m_pAbc->m_Code = m_OutCode;
    m_pAbc->m_Mask = m_AbcMask;
  }
}

// A size above what the setting needs is accepted, and only the first 2 or 4 bytes are read. They
// are copied out, so value may be unaligned. An unknown id changes nothing.
QELStatus QVirtualDictionary::SetProperty(uint16_t id, const void *value, uint16_t size) {
  if (!value || size == 0) return QS_Failed;
  switch (id) {
    case P_INCODE:
    case P_OUTCODE: {
      if (size < sizeof(uint16_t)) return QS_Failed;
      uint16_t v;
      std::memcpy(&v, value, sizeof v);
      (id == P_INCODE ? m_InCode : m_OutCode) = v;
      break;
    }
    case P_MASK:
    case P_ABCMASK: {
      if (size < sizeof(uint32_t)) return QS_Failed;
      uint32_t v;
      std::memcpy(&v, value, sizeof v);
      (id == P_MASK ? m_Mask : m_AbcMask) = v;
      break;
    }
    default:
      return QS_Failed;
  }
  ShareSettings();
  return QS_Success;
}

QELStatus QVirtualDictionary::GetProperty(uint16_t id, void *value, uint16_t size) {
  if (!value || size == 0) return QS_Failed;
  switch (id) {
    case P_INCODE:
    case P_OUTCODE: {
      if (size < sizeof(uint16_t)) return QS_Failed;
      const uint16_t v = id == P_INCODE ? m_InCode : m_OutCode;
      std::memcpy(value, &v, sizeof v);
      return QS_Success;
    }
    case P_MASK:
    case P_ABCMASK: {
      if (size < sizeof(uint32_t)) return QS_Failed;
      const uint32_t v = id == P_MASK ? m_Mask : m_AbcMask;
      std::memcpy(value, &v, sizeof v);
      return QS_Success;
    }
    default:
      return QS_Failed;
  }
}

// Kana is tested first, then digits, then letters, and the first hit decides: か goes to m_pNum, 3
// to m_pDigMix, A to m_pAbc. The members are tested again here because the constructor may have
// run out of memory and the callers overwrite m_nStatus.
QELStatus QVirtualDictionary::Dispatch(uint16_t flags, const uint16_t *key, QRecList *list) {
  if (!m_pAbc || !m_pDigMix || !m_pNum) return QS_NoMemory;
  const uint16_t c = key[0];
  if (c == 0) return QS_NotFound;
  const uint32_t t = GetWcType(c);
  if (t & (QCT_HIRA | QCT_KATA)) return m_pNum->Find(flags, key, list);
  if (t & QCT_DIGIT) return m_pDigMix->Find(flags, key, list);
  if (t & (QCT_UPPER | QCT_LOWER)) return m_pAbc->Find(flags, key, list);
  return QS_NotFound;
}

// out must have room for KEY_UNITS + 1 units, as a zero is written at index KEY_UNITS. A null or
// empty key returns 0 and leaves out empty.
int QVirtualDictionary::ConvertKey(const uint8_t *key, int length, uint16_t *out) {
  typedef int16_t (*Decoder)(const uint8_t *, int16_t, uint16_t *, int16_t);
  Decoder iFunc = nullptr;
  switch (m_InCode) {
    case VCODE_YMS: iFunc = YmsToHira; break;
    case VCODE_MBS: iFunc = MbsToWcs; break;
    case VCODE_UCS: iFunc = UcsToWcs; break;
    case VCODE_UTF: iFunc = UtfToWcs; break;
    default: break;
  }
  QASSERT(iFunc != nullptr, __func__, __FILE__);
  out[0] = 0;
  if (!key || length <= 0) return 0;
  int16_t r = iFunc(key, static_cast<int16_t>(length), out, KEY_UNITS);
  (void)r;
  // Whatever the answer (-1 full, 0 a character without a form), the units before the
  // first zero within the buffer are the key.
  out[KEY_UNITS] = 0;
  int n = 0;
  while (n < KEY_UNITS && out[n]) ++n;
  out[n] = 0;
  return n;
}

QELStatus QVirtualDictionary::FindCheck(uint16_t kind, const uint16_t *key) {
  if (!key) return m_nStatus = QS_BadArgument;
  uint16_t copy[KEY_UNITS + 1];
  int n = 0;
  while (n < KEY_UNITS && key[n]) {
    copy[n] = key[n];
    ++n;
  }
  copy[n] = 0;
  m_KeyLen = static_cast<uint16_t>(n);
  return m_nStatus = Dispatch(static_cast<uint16_t>((kind & 0xFF) | VFLAG_CHECK), copy, nullptr);
}

QELStatus QVirtualDictionary::FindCheck(uint16_t kind, const uint8_t *key) {
  uint16_t wide[KEY_UNITS + 1];
  // Two-byte units may contain zero bytes, so UCS keys are measured with LenUcsN instead of
  // LenBcsN. A null key counts as empty and answers QS_NotFound.
  const int bytes = !key ? 0 : m_InCode == VCODE_UCS ? LenUcsN(key, KEY_BYTES) : LenBcsN(key, KEY_BYTES);
  m_KeyLen = static_cast<uint16_t>(ConvertKey(key, bytes, wide));
  if (m_KeyLen == 0) return m_nStatus = QS_NotFound;
  return FindCheck(kind, wide);
}

// The caller owns the returned list. Of the answers from Dispatch only QS_NotFound discards it;
// with any other the list comes back, so m_nStatus has to be read as well.
QRecList *QVirtualDictionary::FindRecords(uint16_t kind, const uint16_t *key) {
  if (!key || !key[0]) {
    m_nStatus = QS_Failed;
    return nullptr;
  }
  QRecList *list = new (std::nothrow) QRecList();
  if (!list) {
    m_nStatus = QS_NoMemory;
    return nullptr;
  }
  int n = 0;
  while (n < KEY_UNITS && key[n]) ++n;
  m_KeyLen = static_cast<uint16_t>(n);
  if (list->Initialize(kind, key, static_cast<uint16_t>(n)) != QS_Success) {
    delete list;
    m_nStatus = QS_Failed;
    return nullptr;
  }
  // The members read the key the list holds, so that no record covers more than it.
  uint16_t copy[KEY_UNITS + 1];
  int m = 0;
  const uint16_t *held = list->GetKeyW();
  for (; held && m < list->GetKeyLen() && m < KEY_UNITS && held[m]; ++m) copy[m] = held[m];
  copy[m] = 0;
  m_nStatus = Dispatch(static_cast<uint16_t>(kind & 0xFF), copy, list);
  if (m_nStatus == QS_NotFound) {
    delete list;
    return nullptr;
  }
  return list;
}

QRecList *QVirtualDictionary::FindRecords(uint16_t kind, const uint8_t *key) {
  uint16_t wide[KEY_UNITS + 1];
  const int bytes = !key ? 0 : m_InCode == VCODE_UCS ? LenUcsN(key, KEY_BYTES) : LenBcsN(key, KEY_BYTES);
  m_KeyLen = static_cast<uint16_t>(ConvertKey(key, bytes, wide));
  if (m_KeyLen == 0) {
    m_nStatus = QS_NotFound;
    return nullptr;
  }
  return FindRecords(kind, wide);
}

// The list stays the caller's and is not deleted here on failure. Under the UCS input code its
// wide key is used; otherwise its byte key is decoded again and cut to the list's own key length,
// so that no record covers more than that key.
QELStatus QVirtualDictionary::FindRecordsAppend(QRecList *list) {
  if (!list || list->GetKind() == 0) return m_nStatus = QS_BadArgument;
  uint16_t key[KEY_UNITS + 1];
  int n = 0;
  if (m_InCode == VCODE_UCS) {
    const uint16_t *w = list->GetKeyW();
    for (; w && n < list->GetKeyLen() && n < KEY_UNITS && w[n]; ++n) key[n] = w[n];
    key[n] = 0;
  } else {
    const int bytes = list->GetByteKeyLen() < KEY_BYTES ? static_cast<int>(list->GetByteKeyLen()) : static_cast<int>(KEY_BYTES);
    n = ConvertKey(list->GetByteKey(), bytes, key);
    if (list->GetKeyLen() > 0 && n > list->GetKeyLen()) key[n = list->GetKeyLen()] = 0;
  }
  m_KeyLen = static_cast<uint16_t>(n);
  if (n == 0) return m_nStatus = QS_NotFound;
  return m_nStatus = Dispatch(static_cast<uint16_t>(list->GetKind() & 0xFF), key, list);
}
