// Learning area and fixed-area table.
#include "qellrn.h"

#include <cstring>
#include <new>

#include "qeldichdr.h"
#include "qelreader.h"
#include "qelstr.h"
#include "qelwrdinf.h"

// clang-format off
// Block of each learning kind (kinds 0 and 1 cannot be learned).
const uint8_t learntbl[QLRN_HIGH + 1] = {
     0,  0,  1,  1,  1,  2,  2,  3,  3,  4,  // kinds 0-9
     4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  // kinds 10-19
     9, 10, 10, 11, 11, 12, 13, 14, 14, 15,  // kinds 20-29
    15, 16, 16, 17, 17, 18, 18, 19, 19, 19,  // kinds 30-39
    20, 20, 21, 21, 22, 23, 24, 25, 26, 27,  // kinds 40-49
    27, 27, 28, 28, 28, 29, 29, 29, 30, 30,  // kinds 50-59
    30, 31, 31, 31, 32, 33, 34, 35, 36, 37,  // kinds 60-69
    37, 38, 38, 39, 39, 40, 41, 42, 43, 44,  // kinds 70-79
    45, 45, 45, 45, 45, 45, 45, 45, 45, 46,  // kinds 80-89
};
// clang-format on

// ---- QLrnInf

QLrnInf::QLrnInf(uint8_t kind, uint32_t id) { AddLrnInf(kind, id); }

QELStatus QLrnInf::AddLrnInf(uint8_t kind, uint32_t id) {
  if (!kind || !id) return QS_BadArgument;
  if (m_nCount >= QLRN_MAX_PAIRS) return QS_BufferTooSmall;
  m_aKind[m_nCount] = kind;
  m_aWordId[m_nCount] = id;
  ++m_nCount;
  return QS_Success;
}

QELStatus QLrnInf::SetData(const uint8_t *kinds, const QJriInf *jri) {
  Clear();
  if (!kinds || !jri) return QS_BadArgument;
  const QWrdInf &l = jri->m_Pre, &m = jri->m_Main, &t = jri->m_Post;
  QELStatus st = QS_Success;
  if (l.m_nKeyLen && m.m_nKeyLen) st = AddLrnInf(kinds[0], m.m_nWordId);
  if (m.m_nKeyLen) st = AddLrnInf(kinds[l.m_nKeyLen], m.m_nWordId);
  if (l.m_nKeyLen) st = AddLrnInf(kinds[0], l.m_nWordId);
  if (t.m_nKeyLen) st = AddLrnInf(kinds[l.m_nKeyLen + m.m_nKeyLen], t.m_nWordId);
  return st;
}

QELStatus QLrnInf::SetData(const QJriInf *jri) {
  Clear();
  if (!jri) return QS_BadArgument;
  const QWrdInf &l = jri->m_Pre, &m = jri->m_Main, &t = jri->m_Post;
  if (l.m_nKeyLen && l.m_nYomiCode) {
    if (m.m_nWordId) AddLrnInf(l.m_nYomiCode, m.m_nWordId);
    if (l.m_nWordId) AddLrnInf(l.m_nYomiCode, l.m_nWordId);
  }
  QELStatus st = AddLrnInf(m.m_nYomiCode, m.m_nWordId);
  if (t.m_nKeyLen) st = AddLrnInf(t.m_nYomiCode, t.m_nWordId);
  return st;
}

// ---- QLrnMgr

QLrnMgr::QLrnMgr(QFStream &stream, int mode, uint32_t start, int32_t size)
    : QBufferingObject(stream, mode, start, size) {
  if (m_nStatus != QS_Success) return;
  m_nStatus = QS_NotReady;
  m_pDir = static_cast<uint8_t *>(QNewPtr(QLRN_DIR_SIZE));
  if (!m_pDir) {
    m_nStatus = QS_NoMemory;
    return;
  }
  QELStatus st = Seek(0, 0);
  if (st == QS_Success) st = Read(m_pDir, QLRN_DIR_SIZE);
  if (st != QS_Success) {
    m_nStatus = static_cast<uint32_t>(st);
    return;
  }
  QByteReader r(m_pDir, QLRN_DIR_SIZE);
  r.U8(0, &m_nLow);
  r.U8(1, &m_nHigh);
  r.U16(2, &m_nBlockLen);
  r.U16(4, &m_nMasks);
  r.U16(6, &m_nPerGroup);
  // The directory must hold every kind's entry and a block its masks and groups.
  uint32_t need = 4u * m_nMasks + 4u * m_nMasks * m_nPerGroup;
  if (m_nLow == 0 || m_nLow > m_nHigh || 4u * m_nHigh + 4 > QLRN_DIR_SIZE || m_nMasks == 0 ||
      m_nMasks > 32 || m_nPerGroup == 0 || need > m_nBlockLen ||
      m_nBlockLen > static_cast<uint32_t>(size > 0 ? size : 0)) {
    m_nStatus = QS_BadDictionary;
    return;
  }
  m_pBlock = static_cast<uint8_t *>(QNewPtr(m_nBlockLen));
  m_nStatus = m_pBlock ? QS_Success : QS_NoMemory;
}

QLrnMgr::~QLrnMgr() {
  QDeletePtr(m_pDir);
  QDeletePtr(m_pBlock);
}

uint32_t QLrnMgr::Slot(uint32_t i) const { return Get32(m_pBlock + 4u * m_nMasks + 4u * i); }

void QLrnMgr::SetSlot(uint32_t i, uint32_t v) { Set32(m_pBlock + 4u * m_nMasks + 4u * i, v); }

uint32_t QLrnMgr::Mask(uint32_t g) const { return Get32(m_pBlock + 4u * g); }

void QLrnMgr::Shift(uint32_t from) {
  uint32_t n = SlotCount();
  uint8_t *base = m_pBlock + 4u * m_nMasks;
  if (from + 1 < n) std::memmove(base + 4u * from, base + 4u * (from + 1), 4u * (n - from - 1));
  SetSlot(n - 1, 0);
}

QELStatus QLrnMgr::BlockOffset(uint8_t kind, uint32_t *offset) const {
  uint8_t k = kind < m_nHigh ? kind : m_nHigh;
  uint32_t off = Get32(m_pDir + 4u * k);
  uint32_t area = static_cast<uint32_t>(GetSize() > 0 ? GetSize() : 0);
  if (off < QLRN_DIR_SIZE || off > area || m_nBlockLen > area - off) return QS_BadDictionary;
  *offset = off;
  return QS_Success;
}

uint32_t QLrnMgr::GetWordId(uint32_t id) {
  if (id == 0x1449416) return 0x19D96B0;
  if (id >= 0x14493E0 && id <= 0x144941F) return id - 64;
  if (id >= 0x19D96C0 && id <= 0x19D96EF) return id - 64;
  if (id >= 0x19D96F0 && id <= 0x19D96FF) return id - 63;
  return id;
}

QELStatus QLrnMgr::Load(uint8_t kind) {
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  if (kind < m_nLow) return QS_Failed;
  uint32_t off;
  QELStatus st = BlockOffset(kind, &off);
  if (st) return st;
  if (off == m_nBlockOff) return QS_Success;
  m_nBlockOff = 0;
  st = Seek(static_cast<int>(off), 0);
  if (st == QS_Success) st = Read(m_pBlock, m_nBlockLen);
  if (st != QS_Success) return st;
  m_nBlockOff = off;
  if (Slot(0) == 0 && SlotCount() > 1 && Slot(1) != 0) {
    // A list whose head was lost: keep the rest findable.
    SetSlot(0, 1);
    MakeVector();
    Save();
  }
  return QS_Success;
}

int QLrnMgr::DelLearn(uint32_t id) {
  uint32_t bit = 1u << ((id >> 4) & 31);
  for (uint32_t g = 0; g < m_nMasks; ++g) {
    uint32_t m = Mask(g);
    if (m == 0) return g == 0 ? 0 : static_cast<int>(g - 1);
    if (!(m & bit)) continue;
    for (uint32_t s = g * m_nPerGroup; s < (g + 1) * m_nPerGroup; ++s) {
      uint32_t v = Slot(s);
      if (v == 0) return static_cast<int>(g);
      if (v == id) {
        Shift(s);
        return static_cast<int>(g);
      }
    }
  }
  return m_nMasks - 1;
}

void QLrnMgr::MakeVector() {
  for (uint32_t g = 0; g < m_nMasks; ++g) {
    uint32_t m = 0;
    for (uint32_t s = g * m_nPerGroup; s < (g + 1) * m_nPerGroup; ++s) {
      uint32_t v = Slot(s);
      if (v) m |= 1u << ((v >> 4) & 31);
    }
    Set32(m_pBlock + 4u * g, m);
  }
}

QELStatus QLrnMgr::Save() {
  if (!m_nBlockOff) return QS_Failed;
  QELStatus st = Seek(static_cast<int>(m_nBlockOff), 0);
  if (st == QS_Success) st = Write(m_pBlock, m_nBlockLen);
  return st;
}

QELStatus QLrnMgr::Learn(const QLrnInf *request) {
  if (!request) return QS_BadArgument;
  uint32_t n = SlotCount();
  for (uint8_t i = 0; i < request->m_nCount && i < QLRN_MAX_PAIRS; ++i) {
    QELStatus st = Load(request->m_aKind[i]);
    if (st) return st;
    uint32_t id = GetWordId(request->m_aWordId[i]);
    int g = DelLearn(id);
    if (Slot(n - 1) != 0) {
      Shift(0);  // the oldest goes
      SetSlot(n - 1, id);
    } else {
      uint32_t s = (g >= 1 && g < m_nMasks) ? uint32_t(g) * m_nPerGroup : 0;
      while (s < n && Slot(s) != 0) ++s;
      if (s == n) {  // a damaged list: the newest still goes last
        Shift(0);
        s = n - 1;
      }
      SetSlot(s, id);
    }
    MakeVector();
    if ((st = Save()) != QS_Success) return st;
  }
  return QS_Success;
}

uint32_t QLrnMgr::Priority(uint8_t kind, uint32_t id) {
  if (!kind || !id || Load(kind) != QS_Success) return 0;
  uint32_t want = GetWordId(id);
  uint32_t bit = 1u << ((want >> 4) & 31);
  uint32_t pos = 1;
  for (uint32_t g = 0; g < m_nMasks; ++g) {
    uint32_t m = Mask(g);
    if (m == 0) break;
    if (!(m & bit)) {
      pos += m_nPerGroup;
      continue;
    }
    for (uint32_t s = g * m_nPerGroup; s < (g + 1) * m_nPerGroup; ++s, ++pos) {
      uint32_t v = Slot(s);
      if (v == 0) return 0;
      if (v == want) return pos;
    }
  }
  return 0;
}

uint32_t QLrnMgr::Priority(const QLrnInf *request) {
  if (!request || !request->m_nCount) return 0;
  uint32_t p = Priority(request->m_aKind[0], request->m_aWordId[0]) * 65536u;
  for (uint8_t i = 1; i < request->m_nCount && i < QLRN_MAX_PAIRS; ++i)
    p += Priority(request->m_aKind[i], request->m_aWordId[i]);
  return p;
}

QELStatus QLrnMgr::Erase(const QLrnInf *request) {
  if (!request) return QS_BadArgument;
  for (uint8_t i = 0; i < request->m_nCount && i < QLRN_MAX_PAIRS; ++i) {
    QELStatus st = Load(request->m_aKind[i]);
    if (st) return st;
    DelLearn(GetWordId(request->m_aWordId[i]));
    MakeVector();
    if ((st = Save()) != QS_Success) return st;
  }
  return QS_Success;
}

QELStatus QLrnMgr::ClearAll() {
  if (m_nStatus != QS_Success) return static_cast<QELStatus>(m_nStatus);
  uint32_t prev = 0;
  for (uint32_t k = m_nLow; k <= m_nHigh; ++k) {
    uint32_t off;
    QELStatus st = BlockOffset(static_cast<uint8_t>(k), &off);
    if (st) return st;
    if (off == prev) continue;
    prev = off;
    m_nBlockOff = 0;
    st = Seek(static_cast<int>(off), 0);
    if (st == QS_Success) st = Read(m_pBlock, m_nBlockLen);
    if (st != QS_Success) return st;
    std::memset(m_pBlock, 0, m_nBlockLen);
    m_nBlockOff = off;
    if ((st = Save()) != QS_Success) {
      m_nBlockOff = 0;
      return st;
    }
  }
  return QS_Success;
}

// ---- QStaticData

QStaticData::QStaticData(QFStream &stream, int mode, uint32_t start, int32_t size)
    : QBufferingObject(stream, mode, start, size) {
  if (m_nStatus != QS_Success) return;
  uint8_t image[QDIC_FIXINDEX_SIZE];
  QDFixIndex *table = new (std::nothrow) QDFixIndex;
  if (!table) {
    m_nStatus = QS_NoMemory;
    return;
  }
  QELStatus st = Seek(0, 0);
  if (st == QS_Success) st = Read(image, sizeof image);
  if (st == QS_Success) st = table->SetFixIndex(image, sizeof image);
  if (st == QS_Success) st = table->Check(static_cast<uint32_t>(size > 0 ? size : 0));
  if (st != QS_Success) {
    delete table;
    m_nStatus = static_cast<uint32_t>(st);
    return;
  }
  m_pTable = table;
}

QStaticData::~QStaticData() { delete m_pTable; }

QELStatus QStaticData::GetDataInfo(int area, uint32_t *position, uint32_t *size) {
  if (position) *position = 0;
  if (size) *size = 0;
  if (!m_pTable) return QS_Failed;
  uint32_t off, len;
  QELStatus st = m_pTable->GetArea(area, &off, &len);
  if (st) return st;
  if ((st = Seek(static_cast<int>(off), 0)) != QS_Success) return st;
  if (position) *position = GetStart() + off;
  if (size) *size = len;
  return QS_Success;
}

uint32_t QStaticData::GetFilePos(int area) const {
  uint32_t off = 0;
  if (!m_pTable || m_pTable->GetArea(area, &off, nullptr)) return 0;
  return GetStart() + off;
}

uint32_t QStaticData::GetDataSize(int area) const {
  uint32_t len = 0;
  if (!m_pTable || m_pTable->GetArea(area, nullptr, &len)) return 0;
  return len;
}

QELStatus QStaticData::GetData(int area, void *buffer, uint32_t length) {
  if (!m_pTable) return QS_Failed;
  uint32_t off, len;
  QELStatus st = m_pTable->GetArea(area, &off, &len);
  if (st) return st;
  if (length < len) return QS_BufferTooSmall;
  if (!buffer) return QS_BadArgument;
  if ((st = Seek(static_cast<int>(off), 0)) != QS_Success) return st;
  return len ? Read(buffer, static_cast<int>(len)) : QS_Success;
}
