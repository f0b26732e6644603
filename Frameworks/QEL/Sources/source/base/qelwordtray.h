// Word tray: one key and the encoded records of that key, ready for QDictionary::AddRecord
// (the current record) or AddRecords (the whole buffer, every record behind its SetV16
// length).
//
// A record the tray writes: notation length (SetV16) and notation as big-endian UTF-16 (for
// word type 1024 the reading in reading code), 24-bit word id, the flag word in its record
// form (f1 with bit 7 set, then f2: 0x8001 is type 1), grammar information, the caller's
// payload and the end byte 0xFF.
//
// Word ids of a key group: the first record carries the base id, every further record 16
// more than the one before, so the low 4 bits stay free. The tray remembers the id after the
// last one it handed out, across Clear, so that a bulk load can start its next group above.
//
// The word-type forms of SetData and AddData encode the part of speech through the grammar
// encoder of the conversion layer (defined in qelword.cpp).
#ifndef QELWORDTRAY_H
#define QELWORDTRAY_H

#include <cstdint>
#include <cstring>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelcode.h"
#include "qelstr.h"
#include "qelyomi.h"

class QWordTray {
 public:
  static constexpr int kKeyMax = 64;
  static constexpr int kRecMax = 254;  // records a key may hold

  QWordTray() = default;
  ~QWordTray() { Clear(); }
  QWordTray(const QWordTray &) = delete;
  QWordTray &operator=(const QWordTray &) = delete;

  // Empties the tray and frees the buffer (the next id stays).
  void Clear() {
    QDeletePtr(m_pBuf);
    m_pBuf = nullptr;
    m_pCurRec = nullptr;
    m_nBufLen = m_nCurRecLen = m_nKeyLen = m_nRecCount = 0;
    m_nBaseId = 0;
    m_szKey[0] = 0;
  }

  // Flag word of a word type in record form: 1 0x8001, 2 0x8002, 4 0x8003, 8 0x8004,
  // 16 0xC005, 32 0x8005, 64 0x8006, 128 0x8007, any other 0x8000.
  static uint16_t FlagOf(uint16_t wordType) {
    switch (wordType & 0x7FF) {
      case 1: return 0x8001;
      case 2: return 0x8002;
      case 4: return 0x8003;
      case 8: return 0x8004;
      case 16: return 0xC005;
      case 32: return 0x8005;
      case 64: return 0x8006;
      case 128: return 0x8007;
      default: return 0x8000;
    }
  }
  // Writes the flag word of the type big-endian: 2.
  static int SetFlag(uint8_t *buf, uint16_t wordType) { return Set16(buf, FlagOf(wordType)); }
  // The record form of a decoded flag word (as a found record reports it): bit 15 marks the
  // second byte, so the decoded bit 15 (kept in memory only) cannot be stored.
  static uint16_t EncodeFlag(uint16_t decoded) { return static_cast<uint16_t>(0x8000 | (decoded & 0x7FFF)); }

  // One record under key, as given (record bytes without the length prefix): 42 for a
  // missing key or record or a length outside 1-65532, 224 for a key over 64 units, 11
  // without memory.
  QELStatus SetRecord(const uint16_t *key, int keyLen, const uint8_t *rec, int recLen) {
    if (!key || keyLen <= 0 || !rec || recLen <= 0 || recLen > 0xFFFF - 3) return QS_BadArgument;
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
    SetKey(key, keyLen);
    return QS_Success;
  }

  // The single-record form (registration, learning): key, notation as the text, the word
  // id, the flag word in record form and the payload (which carries the grammar
  // information). 42 missing key or notation; 224 key over 64 units; 226 notation over 64;
  // 11 without memory.
  QELStatus SetData(const uint16_t *key, uint16_t keyLen, const uint16_t *notation, uint16_t notationLen,
                    uint32_t wordId, uint16_t flagWord, const uint8_t *payload, uint16_t payloadLen) {
    if (!key || !notation) return QS_BadArgument;
    Clear();
    if (keyLen == 0) return QS_BadArgument;
    if (keyLen > kKeyMax) return QS_ReadingTooLong;
    if (notationLen > kKeyMax) return QS_NotationTooLong;
    QELStatus st = Append(notation, notationLen, false, wordId, flagWord, nullptr, 0, payload, payloadLen);
    if (st) return st;
    SetKey(key, keyLen);
    m_nBaseId = wordId;
    return QS_Success;
  }

  // The word-type form that starts a key group: for type 1024 the key is the notation and
  // the text the reading in reading code, for every other type the reading is the key and
  // the notation the text; the flag word of the type, the grammar information of code and
  // sub-code (none for code 0), the payload. 42 missing text; 224 reading over 64 units
  // (or a reading without reading code for type 1024); 226 notation over 64; 11.
  QELStatus SetData(const uint16_t *reading, uint16_t readingLen, const uint16_t *notation, uint16_t notationLen,
                    uint32_t wordId, uint16_t wordType, uint16_t code, uint16_t subCode, const uint8_t *payload,
                    uint16_t payloadLen);
  // Appends a record to the key group (types 512 and 1024 only; the key must be the
  // group's). 1 for an empty tray, another type or another key (the tray unchanged); 224 /
  // 226 as SetData; 221 when the key holds 254 records; 46 when the buffer would pass 64 KB;
  // a wordId of 0 numbers the record 16 above the one before. 11 without memory.
  QELStatus AddData(const uint16_t *reading, uint16_t readingLen, const uint16_t *notation, uint16_t notationLen,
                    uint32_t wordId, uint16_t wordType, uint16_t code, uint16_t subCode, const uint8_t *payload,
                    uint16_t payloadLen);

  const uint16_t *GetKey() const { return m_szKey; }
  uint16_t GetKeyLen() const { return m_nKeyLen; }
  const uint8_t *GetCurRec() const { return m_pCurRec; }
  uint16_t GetCurRecLen() const { return m_nCurRecLen; }
  const uint8_t *GetBuffer() const { return m_pBuf; }
  uint16_t GetBufLen() const { return m_nBufLen; }
  uint16_t GetRecCount() const { return m_nRecCount; }
  uint32_t GetBaseId() const { return m_nBaseId; }
  // The id after the last record this tray numbered (0 before any).
  uint32_t GetNextId() const { return m_nNextId; }

  // Appends one record (text as UTF-16 big-endian, or in reading code when yms) behind its
  // length prefix: 0; 224/226 a text that cannot be written; 46 past 64 KB; 11.
  QELStatus Append(const uint16_t *text, uint16_t textLen, bool yms, uint32_t wordId, uint16_t flagWord,
                   const uint8_t *gi, uint16_t giLen, const uint8_t *payload, uint16_t payloadLen) {
    if (payloadLen && !payload) return QS_BadArgument;
    uint8_t body[kKeyMax * 2 + 1];
    int textBytes = 0;
    if (textLen) {
      if (yms) {
        textBytes = WcsToYms(text, static_cast<int16_t>(textLen), body, sizeof body);
        if (textBytes <= 0) return QS_ReadingTooLong;
      } else {
        textBytes = WcsToUcs(text, static_cast<int16_t>(textLen), body, sizeof body);
        if (textBytes <= 0) return QS_NotationTooLong;
      }
    }
    const uint32_t recLen = 3u + uint32_t(textBytes) + 3 + 2 + giLen + payloadLen + 1;
    const uint32_t total = m_nBufLen + 3u + recLen;
    if (total > 0xFFFF) return QS_BufferTooSmall;
    uint8_t *buf = static_cast<uint8_t *>(QNewPtr(total));
    if (!buf) return QS_NoMemory;
    if (m_nBufLen) std::memcpy(buf, m_pBuf, m_nBufLen);
    uint8_t *rec = buf + m_nBufLen + 3;  // the record is built behind room for its prefix
    uint8_t *p = rec;
    p += SetV16(p, static_cast<uint16_t>(textBytes));
    if (textBytes) std::memcpy(p, body, static_cast<size_t>(textBytes));
    p += textBytes;
    p += Set24(p, wordId & 0xFFFFFF);
    p += Set16(p, flagWord);
    if (giLen) std::memcpy(p, gi, giLen);
    p += giLen;
    if (payloadLen) std::memcpy(p, payload, payloadLen);
    p += payloadLen;
    *p++ = 0xFF;
    const uint16_t len = static_cast<uint16_t>(p - rec);
    uint8_t prefix[3];
    const int n = SetV16(prefix, len);
    uint8_t *at = buf + m_nBufLen;
    std::memcpy(at, prefix, static_cast<size_t>(n));
    std::memmove(at + n, rec, len);
    QDeletePtr(m_pBuf);
    m_pBuf = buf;
    m_pCurRec = at + n;
    m_nCurRecLen = len;
    m_nBufLen = static_cast<uint16_t>(m_nBufLen + n + len);
    ++m_nRecCount;
    if (((wordId & 0xFFFFF0) + 16) > (m_nNextId & 0xFFFFFF)) m_nNextId = (wordId & 0xFFFFF0) + 16;
    return QS_Success;
  }

 private:
  void SetKey(const uint16_t *key, int keyLen) {
    std::memcpy(m_szKey, key, size_t(keyLen) * 2);
    m_szKey[keyLen] = 0;
    m_nKeyLen = static_cast<uint16_t>(keyLen);
  }

  uint16_t m_nKeyLen = 0;
  uint16_t m_szKey[kKeyMax + 1] = {};
  uint32_t m_nBaseId = 0;
  uint16_t m_nRecCount = 0;
  uint16_t m_nCurRecLen = 0;
  uint8_t *m_pCurRec = nullptr;
  uint16_t m_nBufLen = 0;
  uint8_t *m_pBuf = nullptr;
  uint32_t m_nNextId = 0;
};

#endif
