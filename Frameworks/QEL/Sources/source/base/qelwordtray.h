// Word tray: one key and the records of that key, ready for QDictionary::AddRecord (the
// current record) or AddRecords (the whole buffer). This form holds what the user
// dictionary reads of a tray: the key (at most 64 UTF-16 units, zero-terminated), the
// current record's bytes (record format without a length prefix) and their length.
#ifndef QELWORDTRAY_H
#define QELWORDTRAY_H

#include <cstdint>
#include <cstring>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelstr.h"

class QWordTray {
 public:
  static constexpr int kKeyMax = 64;

  QWordTray() = default;
  ~QWordTray() { Clear(); }
  QWordTray(const QWordTray &) = delete;
  QWordTray &operator=(const QWordTray &) = delete;

  // Empties the tray and frees the buffer.
  void Clear() {
    QDeletePtr(m_pBuf);
    m_pBuf = nullptr;
    m_pCurRec = nullptr;
    m_nBufLen = m_nCurRecLen = m_nKeyLen = m_nRecCount = 0;
    m_szKey[0] = 0;
  }

  // The tray holds one record under key: 42 for a missing key or record or a length outside
  // 1-65535, 224 for a key over 64 units, 11 without memory.
  QELStatus SetRecord(const uint16_t *key, int keyLen, const uint8_t *rec, int recLen) {
    if (!key || keyLen <= 0 || !rec || recLen <= 0 || recLen > 0xFFFF) return QS_BadArgument;
    if (keyLen > kKeyMax) return QS_ReadingTooLong;
    Clear();
    m_pBuf = static_cast<uint8_t *>(QNewPtr(size_t(recLen) + 3));
    if (!m_pBuf) return QS_NoMemory;
    int n = SetV16(m_pBuf, static_cast<uint16_t>(recLen));
    std::memcpy(m_pBuf + n, rec, static_cast<size_t>(recLen));
    m_pCurRec = m_pBuf + n;
    m_nCurRecLen = static_cast<uint16_t>(recLen);
    m_nBufLen = static_cast<uint16_t>(n + recLen);
    m_nRecCount = 1;
    std::memcpy(m_szKey, key, size_t(keyLen) * 2);
    m_szKey[keyLen] = 0;
    m_nKeyLen = static_cast<uint16_t>(keyLen);
    return QS_Success;
  }

  const uint16_t *GetKey() const { return m_szKey; }
  uint16_t GetKeyLen() const { return m_nKeyLen; }
  const uint8_t *GetCurRec() const { return m_pCurRec; }
  uint16_t GetCurRecLen() const { return m_nCurRecLen; }
  const uint8_t *GetBuffer() const { return m_pBuf; }
  uint16_t GetBufLen() const { return m_nBufLen; }
  uint16_t GetRecCount() const { return m_nRecCount; }

 private:
  uint16_t m_nKeyLen = 0;
  uint16_t m_szKey[kKeyMax + 1] = {};
  uint16_t m_nRecCount = 0;
  uint16_t m_nCurRecLen = 0;
  uint8_t *m_pCurRec = nullptr;
  uint16_t m_nBufLen = 0;
  uint8_t *m_pBuf = nullptr;
};

#endif
