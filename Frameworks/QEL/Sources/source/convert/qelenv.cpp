// Environment switches and the environment file.
#include "qelenv.h"

#include <cstdio>
#include <cstring>

#include "QELConvert.h"
#include "qelfile.h"
#include "qelreader.h"
#include "qelsavefile.h"

namespace {

// Holds the switches, dictionary paths and log path of one context and moves them to and from a
// small text format. A position in the switch table is also the position in m_aSwitch, so both
// must keep the same order and length. LoadFile reads the whole file into memory and hands the
// bytes to LoadData, which stores switches directly and paths through SetDicPath and SetLogPath;
// SaveFile writes lines LoadData can read back. Paths are held as owned copies, released by
// ClearDicPath and ClearLogPath.
struct SwitchDef {
  uint16_t id;
  // Four letters and a terminator: lookups compare just the four bytes, while SaveFile prints the
  // key as a C string.
  char key[5];
  uint16_t value;  // default
};

// In member order; the file lists them in this order too.
constexpr SwitchDef kSwitches[QENV_SWITCHES] = {
    {QELPropCode, "CODE", 4},          {QELPropConnect, "COSW", 1},     {QELPropLink, "LISW", 1},
    {QELPropLearn, "WLSW", QELEndSwitchDefault},     {QELPropYorei, "YRSW", 0x000F},  {QELPropOkuri, "OKRG", 1},
    {QELPropCorrect, "ATCM", 0x0FFF},  {QELPropCorrectType, "ATCT", 0}, {QELPropGakunen, "GKNF", 0},
    {QELPropYoreiDepth, "YRDS", 8},    {QELPropTrigram, "TRIC", 0},     {QELPropRirekiUser, "RUSW", 1},
    {QELPropDate, "DCSW", 1},          {QELPropRirekiMain, "RMSW", 0},  {QELPropRirekiAuto, "RASW", 0},
};

// The result also indexes m_aSwitch. Ids 11-13 and 16 have no table row and give -1, which callers
// must test before indexing.
int SwitchIndex(uint16_t id) {
  for (int i = 0; i < QENV_SWITCHES; ++i)
    if (kSwitches[i].id == id) return i;
  return -1;
}

int SwitchIndexByKey(const uint8_t *key) {
  for (int i = 0; i < QENV_SWITCHES; ++i)
    if (std::memcmp(kSwitches[i].key, key, 4) == 0) return i;
  return -1;
}

// The four keys feed one common list, so the kind of a path is not kept and SaveFile writes it
// back as DICT.
bool IsPathKey(const uint8_t *key) {
  return std::memcmp(key, "DICT", 4) == 0 || std::memcmp(key, "MDIC", 4) == 0 ||
         std::memcmp(key, "UDIC", 4) == 0 || std::memcmp(key, "EDIC", 4) == 0;
}

// Keeps the depth in 1-15: 0 becomes 1 and 20 becomes 15.
uint16_t ClampDepth(uint16_t v) { return v == 0 ? 1 : (v > 15 ? 15 : v); }

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

// Owned copy of the first len bytes, terminated; null when out of memory.
char *CopyBytes(const char *src, size_t len) {
  // The extra byte is for the terminator. No line here writes it, so the copy relies on QNewPtr
  // returning zeroed memory.
  auto *p = static_cast<char *>(QNewPtr(len + 1));
  if (p && len) std::memcpy(p, src, len);
  return p;
}

}  // namespace

QEnvMgr::QEnvMgr() {
  SetDefault();
  m_nStatus = QS_Success;
}

// The delegated constructor sets the defaults first, so switches the file does not name, or a file
// that fails to load, leave valid values.
QEnvMgr::QEnvMgr(const char *path) : QEnvMgr() { LoadFile(path); }

QEnvMgr::~QEnvMgr() {
  ClearDicPath();
  ClearLogPath();
}

void QEnvMgr::SetDefault() {
  for (int i = 0; i < QENV_SWITCHES; ++i) m_aSwitch[i] = kSwitches[i].value;
}

// Clearing comes before loading, so a failed load leaves plain defaults without paths. LoadFile
// alone keeps the earlier switches and log path unless the file names them.
int QEnvMgr::SetEnv(const char *path) {
  ClearDicPath();
  ClearLogPath();
  SetDefault();
  return LoadFile(path);
}

int QEnvMgr::LoadFile(const char *path) {
  if (!path) return QS_Failed;
  FILE *file = QELOpenFileA(path, QFileRead);
  if (!file) return QS_Failed;
  const uint32_t size = QELGetFileSize(file);
  // The added byte keeps the request above zero for an empty file.
  auto *data = static_cast<uint8_t *>(QNewPtr(static_cast<size_t>(size) + 1));
  if (!data) {
    QELCloseFile(file);
    return QS_NoMemory;
  }
  uint32_t got = 0;
  // An empty file is not read at all; got stays 0 and LoadData still runs, which empties the
  // dictionary list.
  int st = size ? QELReadFile2(file, data, size, &got) : QS_Success;
  QELCloseFile(file);
  if (st == QS_EndOfFile) st = QS_Success;  // the file shrank to nothing meanwhile
  // Parsing starts only after a successful read, so a failure up to here leaves the current paths
  // and switches as they were.
  if (st == QS_Success) st = LoadData(data, got);
  QDeletePtr(data);
  return st;
}

// Lines take effect as they are read: a repeated switch or log path overrides the earlier one,
// dictionary paths add up, and a stop for lack of memory keeps what was set before it.
int QEnvMgr::LoadData(const uint8_t *data, uint32_t size) {
  ClearDicPath();
  const QByteReader in(data, data ? size : 0);
  uint8_t c = 0;
  size_t pos = 0;
  const uint8_t *key = nullptr;
  // The key is taken even when the line is shorter; a key cut by the end of the file ends it.
  while (in.Bytes(pos, 4, &key)) {
    pos += 4;
    while (in.U8(pos, &c) && (c == '\t' || c == ' ' || c == '=')) ++pos;
    if (!in.Has(pos, 1)) break;  // a value cut by the end of the file is ignored

    int sw = SwitchIndexByKey(key);
    if (sw >= 0) {
      uint32_t v = 0;
      // Stops at the first character that is not a hexadecimal digit, so "17F" gives 0x017F. No
      // digit at all gives 0, or 1 for the depth after clamping; digits past the fourth are
      // skipped with the rest of the line.
      for (int n = 0; n < 4 && in.U8(pos, &c) && HexValue(c) >= 0; ++n, ++pos)
        v = v << 4 | static_cast<uint32_t>(HexValue(c));
      m_aSwitch[sw] = kSwitches[sw].id == QELPropYoreiDepth ? ClampDepth(static_cast<uint16_t>(v))
                                                            : static_cast<uint16_t>(v);
    } else if (IsPathKey(key) || std::memcmp(key, "CLOG", 4) == 0) {
      size_t len = 0;
      while (in.U8(pos + len, &c) && !IsLineEnd(c)) ++len;
      const uint8_t *text = nullptr;
      in.Bytes(pos, len, &text);
      pos += len;
      // Without the cap the cast to 16 bits would wrap, turning 0x10000 bytes into length 0. pos
      // has already moved past the full path.
      if (len > 0xFFFF) len = 0xFFFF;
      int st = IsPathKey(key) ? SetDicPath(reinterpret_cast<const char *>(text), static_cast<uint16_t>(len))
                              : SetLogPath(reinterpret_cast<const char *>(text), static_cast<uint16_t>(len));
      if (st == QS_NoMemory) return st;  // a seventeenth path is refused (1); reading goes on
    }
    while (in.U8(pos, &c) && !IsLineEnd(c)) ++pos;
    while (in.U8(pos, &c) && IsLineEnd(c)) ++pos;
  }
  return QS_Success;
}

int QEnvMgr::SaveFile(const char *path) {
  QSaveFile save;
  if (save.Begin(path) != QS_Success) return QS_Failed;
  FILE *f = save.GetFile();
  int st = QS_Success;
  char line[16];
  for (int i = 0; i < QENV_SWITCHES && st == QS_Success; ++i) {
    // Key, '=', four digits and CR make ten characters, eleven with the terminator, which fits the
    // buffer. The four digits match what LoadData takes back.
    int n = std::snprintf(line, sizeof line, "%s=%04X\r", kSwitches[i].key, m_aSwitch[i]);
    st = QELWriteFile(f, line, static_cast<uint32_t>(n));
  }
  for (uint16_t i = 0; i < m_nDicCount && st == QS_Success; ++i) {
    st = QELWriteFile(f, "DICT=", 5);
    const uint32_t len = static_cast<uint32_t>(std::strlen(m_pDicPath[i]));
    // An empty path skips this write but still gets its "DICT=" line and CR.
    if (st == QS_Success && len) st = QELWriteFile(f, m_pDicPath[i], len);
    if (st == QS_Success) st = QELWriteFile(f, "\r", 1);
  }
  if (m_pLogPath && st == QS_Success) {
    st = QELWriteFile(f, "CLOG=", 5);
    if (st == QS_Success) st = QELWriteFile(f, m_pLogPath, static_cast<uint32_t>(std::strlen(m_pLogPath)));
    if (st == QS_Success) st = QELWriteFile(f, "\r", 1);
  }
  if (st != QS_Success) return QS_WriteError;  // the old file stays
  return save.Commit();
}

int QEnvMgr::SetProperty(uint16_t id, const void *value, uint16_t size) {
  // Handled before the size test because size is a byte length here, not the width of a switch. A
  // null value becomes length 0 and clears the log path.
  if (id == QELPropLogPath) return SetLogPath(static_cast<const char *>(value), value ? size : 0);
  if (!value || size != 2) return QS_Failed;
  int sw = SwitchIndex(id);
  if (sw < 0) return QS_Failed;
  uint16_t v;
  std::memcpy(&v, value, 2);
  // Clamped as in LoadData, so the depth stays in 1-15 whichever way it is set.
  m_aSwitch[sw] = id == QELPropYoreiDepth ? ClampDepth(v) : v;
  return QS_Success;
}

int QEnvMgr::GetProperty(uint16_t id, void *out, uint16_t size) const {
  if (!out || size == 0) return QS_Failed;
  if (id == QELPropLogPath) {
    auto *dst = static_cast<char *>(out);
    if (!m_pLogPath) {
      dst[0] = 0;
      return QS_Success;
    }
    const size_t len = std::strlen(m_pLogPath);
    // A length equal to size is refused too, since the terminator needs a byte: ten characters
    // need a size of at least 11.
    if (len >= size) return QS_Failed;
    std::memcpy(dst, m_pLogPath, len + 1);
    return QS_Success;
  }
  int sw = SwitchIndex(id);
  if (sw < 0 || size != 2) return QS_Failed;
  // Gives the stored value; the ATCM mask is applied only in GetPropertyInt, so a caller reads
  // back what was set.
  std::memcpy(out, &m_aSwitch[sw], 2);
  return QS_Success;
}

uint16_t QEnvMgr::GetPropertyInt(uint16_t id) const {
  int sw = SwitchIndex(id);
  if (sw < 0) return 0;
  if (id != QELPropCorrect) return m_aSwitch[sw];
  // With the default 0x0FFF, type 1 yields 0x00FF, type 2 yields 0x0F00 and a type above 2 the
  // full value. The stored switch stays unmasked, so changing the type later loses nothing.
  const uint16_t kinds = m_aSwitch[sw];
  switch (m_aSwitch[SwitchIndex(QELPropCorrectType)]) {
    case 0:
      return 0;  // no auto-correction
    case 1:
      return kinds & 0xF0FF;  // romaji input
    case 2:
      return kinds & 0xFF00;  // kana input
    default:
      return kinds;
  }
}

int QEnvMgr::SetDicPath(const char *path) {
  if (!path) return QS_Failed;
  const size_t len = std::strlen(path);
  return SetDicPath(path, static_cast<uint16_t>(len > 0xFFFF ? 0xFFFF : len));
}

int QEnvMgr::SetDicPath(const char *path, uint16_t len) {
  // Tested before copying, so a refused path allocates nothing. The list also stays unchanged when
  // the copy fails.
  if (!path || m_nDicCount >= QENV_MAXDICT) return QS_Failed;
  char *copy = CopyBytes(path, len);
  if (!copy) return QS_NoMemory;
  m_pDicPath[m_nDicCount++] = copy;
  return QS_Success;
}

// The pointer is to the manager's own copy and dies with the next ClearDicPath, which SetEnv and
// LoadData call as well.
const char *QEnvMgr::GetDicPath(uint16_t index) const {
  return index < m_nDicCount ? m_pDicPath[index] : nullptr;
}

void QEnvMgr::ClearDicPath() {
  for (uint16_t i = 0; i < m_nDicCount; ++i) {
    QDeletePtr(m_pDicPath[i]);
    m_pDicPath[i] = nullptr;
  }
  m_nDicCount = 0;
}

int QEnvMgr::SetLogPath(const char *path) {
  if (!path) {
    ClearLogPath();
    return QS_Success;
  }
  const size_t len = std::strlen(path);
  return SetLogPath(path, static_cast<uint16_t>(len > 0xFFFF ? 0xFFFF : len));
}

int QEnvMgr::SetLogPath(const char *path, uint16_t len) {
  if (!path || len == 0 || path[0] == 0) {
    ClearLogPath();
    return QS_Success;
  }
  char *copy = CopyBytes(path, len);
  if (!copy) return QS_NoMemory;
  // The old path goes only once the copy exists, so lack of memory keeps it, and path may even
  // point into the old text.
  ClearLogPath();
  m_pLogPath = copy;
  return QS_Success;
}

void QEnvMgr::ClearLogPath() {
  QDeletePtr(m_pLogPath);
  m_pLogPath = nullptr;
}
