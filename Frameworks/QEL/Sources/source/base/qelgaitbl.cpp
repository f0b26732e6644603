// Concept table: loading with its one-time check, the concept relation, and the builder of
// source files.
#include "qelgaitbl.h"

#include <cstring>

#include "ZvLog.h"
#include "qelfile.h"
#include "qelreader.h"
#include "qelsavefile.h"

namespace {

// Loads an image of concept paths, answers how two concepts relate, and builds such images. An
// image holds a big-endian 16-bit count, one 16-bit offset per concept numbered from 1 (0 means no
// paths), then path lists whose header bytes carry a continuation bit and a 7-bit length. Both
// load routes end in Adopt, whose check lets CmpGainen read the bytes without bounds tests. The
// maker collects a list per concept through AddPath, then MakeImage lays them out and WriteFile
// saves the result.
const char kTag[] = "QEL";

constexpr uint8_t kMore = 0x80;   // another path follows
constexpr uint8_t kLength = 0x7F;

}  // namespace

QELStatus QReadFixArea(QFStream &stream, uint32_t position, uint32_t size, uint8_t **out) {
  *out = nullptr;
  if (size == 0) return QS_BadArgument;
  const uint32_t fileSize = stream.GetFileSize();
  // Testing size first keeps the subtraction from wrapping. With a 100-byte file and size 40,
  // position 60 passes and 61 is refused.
  if (size > fileSize || position > fileSize - size) return QS_EndOfFile;
  uint8_t *block = static_cast<uint8_t *>(QNewPtr(size));
  if (!block) return QS_NoMemory;
  QELStatus st = stream.SetFilePos(position);
  if (st == QS_Success) st = stream.Read(block, size);
  if (st != QS_Success) {
    QDeletePtr(block);
    return st;
  }
  *out = block;
  return QS_Success;
}

// ---- QGaiTbl

QGaiTbl::~QGaiTbl() { Clear(); }

void QGaiTbl::Clear() {
  QDeletePtr(m_pImage);
  m_pImage = nullptr;
  m_nSize = 0;
  m_nCount = 0;
}

QELStatus QGaiTbl::LoadData(QFStream &stream, uint32_t position, uint32_t size) {
  // The old table goes first, so a failed load leaves an empty table, not the previous one.
  Clear();
  uint8_t *image;
  const QELStatus st = QReadFixArea(stream, position, size, &image);
  return st != QS_Success ? st : Adopt(image, size);
}

QELStatus QGaiTbl::LoadImage(const uint8_t *image, uint32_t size) {
  Clear();
  if (!image || size == 0) return QS_BadArgument;
  uint8_t *copy = static_cast<uint8_t *>(QNewPtr(size));
  if (!copy) return QS_NoMemory;
  std::memcpy(copy, image, size);
  return Adopt(copy, size);
}

// Takes ownership of image: the table keeps it, or Clear frees it when the check fails.
QELStatus QGaiTbl::Adopt(uint8_t *image, uint32_t size) {
  m_pImage = image;
  m_nSize = size;
  uint16_t n = 0;
  // An image shorter than two bytes leaves n at 0, and Check then refuses it for lacking the count
  // field.
  QByteReader(image, size).U16(0, &n);
  m_nCount = n;
  if (!Check()) {
    ZvLog(ZvLogWarning, kTag, "concept table damaged (%u bytes, %u concepts)", size, n);
    Clear();
    return QS_BadDictionary;
  }
  return QS_Success;
}

// The offset table lies in the image and every path list ends inside it. Path lists may be
// shared or overlap, so each header byte is checked once (the rest of a list from a header
// already checked is known to be good).
bool QGaiTbl::Check() const {
  const QByteReader r(m_pImage, m_nSize);
  if (!r.Has(0, 2 + 2 * static_cast<size_t>(m_nCount))) return false;
  // One mark per image byte; the marks must start at zero, so this relies on QNewPtr returning
  // cleared memory.
  uint8_t *seen = static_cast<uint8_t *>(QNewPtr(m_nSize));
  if (!seen) return false;
  bool ok = true;
  for (uint32_t k = 1; ok && k <= m_nCount; ++k) {
    uint16_t offset = 0;
    r.U16(2 * k, &offset);
    for (size_t pos = offset; offset != 0; ) {
      uint8_t h;
      if (!r.U8(pos, &h) || !r.Has(pos + 1, h & kLength)) {
        ok = false;
        break;
      }
      if (seen[pos]) break;
      seen[pos] = 1;
      if (!(h & kMore)) break;
      pos += 1 + (h & kLength);
    }
  }
  QDeletePtr(seen);
  return ok;
}

// Answers the length difference of the first pair of paths where one is a prefix of the other.
// First {1,2} against second {1,2,5} gives 3 - 2 = 1, and swapped gives -1. Equal paths give 0,
// the same answer as unrelated or invalid concepts.
int QGaiTbl::CmpGainen(uint16_t first, uint16_t second) const {
  if (!m_pImage || first == 0 || second == 0 || first > m_nCount || second > m_nCount) return 0;
  const auto offsetOf = [this](uint16_t k) {
    return static_cast<uint32_t>(m_pImage[2 * k] << 8 | m_pImage[2 * k + 1]);
  };
  uint32_t p = offsetOf(first), q = offsetOf(second);
  if (p == 0 || q == 0) return 0;
  // q walks second's paths; once on its last one, p moves on to first's next path while q
  // stays there. An empty path agrees with anything, so it ends the walk at once.
  for (;;) {
    const int lp = m_pImage[p] & kLength, lq = m_pImage[q] & kLength;
    const int n = lp < lq ? lp : lq;
    if (std::memcmp(m_pImage + p + 1, m_pImage + q + 1, static_cast<size_t>(n)) == 0) return lq - lp;
    if (m_pImage[q] & kMore)
      q += 1 + static_cast<uint32_t>(lq);
    else if (m_pImage[p] & kMore)
      p += 1 + static_cast<uint32_t>(lp);
    else
      return 0;
  }
}

// ---- QGaiTblMaker

QGaiTblMaker::QGaiTblMaker(uint16_t count) : QCStatus(QS_NotReady) {
  if (count) {
    m_pList = static_cast<List *>(QNewPtr(sizeof(List) * count));
    if (!m_pList) {
      m_nStatus = QS_NoMemory;
      return;
    }
  }
  // Set only once the list array exists, because the destructor loops up to this count.
  m_nCount = count;
  m_nStatus = QS_Success;
}

QGaiTblMaker::~QGaiTblMaker() {
  for (uint16_t i = 0; i < m_nCount; ++i) QDeletePtr(m_pList[i].m_pData);
  QDeletePtr(m_pList);
}

QELStatus QGaiTblMaker::AddPath(uint16_t number, const uint8_t *path, int length) {
  if (m_nStatus != QS_Success) return QS_NotReady;
  if (number == 0 || number > m_nCount || length < 0 || length > kLength || (length && !path))
    return QS_BadArgument;
  List &list = m_pList[number - 1];
  const uint32_t need = list.m_nLen + 1 + static_cast<uint32_t>(length);
  if (need > list.m_nCap) {
    // Capacity doubles from 32: a first path of 127 bytes needs 128 with its header, so it goes
    // 32, 64, 128.
    uint32_t cap = list.m_nCap ? list.m_nCap * 2 : 32;
    while (cap < need) cap *= 2;
    uint8_t *data = static_cast<uint8_t *>(QNewPtr(cap));
    if (!data) return QS_NoMemory;
    if (list.m_nLen) std::memcpy(data, list.m_pData, list.m_nLen);
    QDeletePtr(list.m_pData);
    list.m_pData = data;
    list.m_nCap = cap;
  }
  // The former last path gains the continuation bit only now, so the final path always has it
  // clear. Adding lengths 2 and then 1 gives headers 0x82 at index 0 and 0x01 at index 3.
  if (list.m_nLen) list.m_pData[list.m_nLast] |= kMore;
  list.m_nLast = list.m_nLen;
  list.m_pData[list.m_nLen++] = static_cast<uint8_t>(length);
  if (length) std::memcpy(list.m_pData + list.m_nLen, path, static_cast<size_t>(length));
  list.m_nLen += static_cast<uint32_t>(length);
  return QS_Success;
}

QELStatus QGaiTblMaker::MakeImage(uint8_t **image, uint32_t *size) const {
  *image = nullptr;
  *size = 0;
  if (m_nStatus != QS_Success) return QS_NotReady;
  uint64_t total = 2 + 2 * static_cast<uint64_t>(m_nCount);
  for (uint16_t i = 0; i < m_nCount; ++i) {
    // Here total is where this list will start, which must fit a 16-bit offset; the last list may
    // run past 0xFFFF.
    if (m_pList[i].m_nLen && total > 0xFFFF) return QS_BufferTooSmall;
    total += m_pList[i].m_nLen;
  }
  if (total > UINT32_MAX) return QS_BufferTooSmall;
  uint8_t *out = static_cast<uint8_t *>(QNewPtr(static_cast<size_t>(total)));
  if (!out) return QS_NoMemory;
  Set16(out, m_nCount);
  uint32_t pos = 2 + 2 * static_cast<uint32_t>(m_nCount);
  for (uint16_t i = 0; i < m_nCount; ++i) {
    const List &list = m_pList[i];
    if (!list.m_nLen) continue;  // offset stays 0: no paths
    Set16(out + 2 * (i + 1), static_cast<uint16_t>(pos));
    std::memcpy(out + pos, list.m_pData, list.m_nLen);
    pos += list.m_nLen;
  }
  *image = out;
  *size = static_cast<uint32_t>(total);
  return QS_Success;
}

QELStatus QGaiTblMaker::WriteFile(const char *path) const {
  if (!path || !*path) return QS_BadArgument;
  uint8_t *image;
  uint32_t size;
  QELStatus st = MakeImage(&image, &size);
  if (st != QS_Success) return st;
  QSaveFile save;
  st = save.Begin(path);
  if (st == QS_Success) st = QELWriteFile(save.GetFile(), image, size);
  // Commit runs only after the whole image was written without error.
  if (st == QS_Success) st = save.Commit();
  QDeletePtr(image);
  return st;
}
