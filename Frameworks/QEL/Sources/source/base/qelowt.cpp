/*
 * Builds or reads a table that finds a dictionary entry directly from a single key byte. A writing
 * table takes AddRecord calls and then one Eof, and the stream holds no usable offsets until Eof
 * has gone back and stored them. A reading table does its loading and checking in the constructor,
 * after which GetRecord and GetEntry just index memory. AddRecord and Eof refuse a reading table,
 * GetRecord and GetEntry a writing one.
 */
#include "qelowt.h"

#include <cstring>

#include "qeldichdr.h"
#include "qelfile.h"
#include "qelmapfile.h"
#include "qelreader.h"
#include "qelstr.h"

OneWordTable::OneWordTable(QFStream &stream) : m_pStream(&stream), m_bWriting(true) {
  if (m_pStream->SetFilePos(kTableSize) == QS_Success) m_nStatus = QS_Success;
}

OneWordTable::OneWordTable(QFStream &stream, const QDicHeader *header, const QDFixIndex *fixed,
                           const QMappedFile *map)
    : m_pStream(&stream), m_bWriting(false) {
  if (!header || !fixed) return;
  uint32_t off, size;
  if (fixed->GetArea(0, &off, &size) != QS_Success || size < kTableSize) return;
  uint64_t start = uint64_t(header->m_nFixStart) + off;
  if (start + size > UINT32_MAX) return;
  m_nDataSize = size - kTableSize;
  uint8_t copy[kTableSize];
  const uint8_t *table = copy;
  if (map && map->IsMapped()) {
    const uint8_t *area = nullptr;
    if (map->Fetch(start, size, &area) != QS_Success) return;
    table = area;
    m_pView = area + kTableSize;
  } else {
    if (m_pStream->SetFilePos(static_cast<uint32_t>(start)) != QS_Success ||
        m_pStream->Read(copy, kTableSize) != QS_Success)
      return;
    if (m_nDataSize) {
      m_pData = static_cast<uint8_t *>(QNewPtr(m_nDataSize));
      if (!m_pData || m_pStream->Read(m_pData, m_nDataSize) != QS_Success) return;
    }
    m_pView = m_pData;
  }
  QByteReader data(m_pView, m_nDataSize);
  for (int i = 0; i < 256; ++i) {
    m_aTable[i] = Get32(table + 4 * i);
    if (i == 255 || m_aTable[i] == 0) continue;
    // Every entry lies in the area: its length and all of its bytes.
    if (m_aTable[i] < kTableSize) return;
    // Slot value 1024 means at = 0. If the length byte there is 5, next is 1 and the entry needs
    // bytes 1 to 5; m_aDataOff keeps 1 and m_aDataLen 5 for GetEntry.
    size_t at = m_aTable[i] - kTableSize, next;
    uint16_t len;
    if (!data.GetV16(at, &len, &next) || !data.Has(next, len) || len == 0) return;
    m_aDataOff[i] = static_cast<uint32_t>(next);
    m_aDataLen[i] = len;
  }
  m_nStatus = QS_Success;
}

OneWordTable::~OneWordTable() { QDeletePtr(m_pData); }

QELStatus OneWordTable::AddRecord(const uint8_t *key, const uint8_t *data, int length) {
  if (!m_bWriting) return QS_CannotOpen;
  if (!key || !data || length <= 0 || length > 0xFFFF || key[0] == 255) return QS_BadArgument;
  uint8_t head[3];
  // A length of 300 becomes the two bytes 0x82 0x2C; 65,535 needs all three of head.
  int n = SetV16(head, static_cast<uint16_t>(length));
  if (uint64_t(m_nPos) + n + length > UINT32_MAX) return QS_WriteError;
  QELStatus st = m_pStream->SetFilePos(m_nPos);
  if (st == QS_Success) st = m_pStream->Write(head, static_cast<uint32_t>(n));
  if (st == QS_Success) st = m_pStream->Write(data, static_cast<uint32_t>(length));
  if (st != QS_Success) return st;
  // Slot and position change after both writes succeeded, so a failed record is overwritten by the
  // next one. A second record with the same first byte takes over the slot, and the earlier entry
  // stays in the stream unreferenced.
  m_aTable[key[0]] = m_nPos;
  m_nPos += static_cast<uint32_t>(n + length);
  return QS_Success;
}

QELStatus OneWordTable::Eof() {
  if (!m_bWriting) return QS_CannotOpen;
  m_aTable[255] = m_nPos;
  uint8_t table[kTableSize];
  for (int i = 0; i < 256; ++i) Set32(table + 4 * i, m_aTable[i]);
  QELStatus st = m_pStream->SetFilePos(0);
  if (st == QS_Success) st = m_pStream->Write(table, kTableSize);
  return st;
}

const uint8_t *OneWordTable::GetRecord(const uint8_t *key) const {
  if (m_bWriting || !key || IsEmpty(key[0])) return nullptr;
  return m_pView + (m_aTable[key[0]] - kTableSize);
}

bool OneWordTable::GetEntry(uint8_t b, const uint8_t **data, int *length) const {
  if (m_bWriting || IsEmpty(b)) return false;
  *data = m_pView + m_aDataOff[b];
  *length = m_aDataLen[b];
  return true;
}
