// Conversion history and its "jkrc" file.
#include "qelhist.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qelcode.h"
#include "qelfile.h"
#include "qelreader.h"
#include "qelsavefile.h"
#include "qelstr.h"

namespace {

constexpr uint8_t kMagic[4] = {'j', 'k', 'r', 'c'};
const QJournalKind kJournalKind = {{'Q', 'E', 'L', 'R', 'K', 'J', '2', 0}, {'R', 'K', 'R', 'C'}, QKR_RECSIZE, false, 0,
                                   {'Q', 'E', 'L', 'R', 'K', 'J', '1', 0}};

// A converted form can be at most twice as short as its source (a half-width kana and its
// mark become one unit), so a reading longer than this has no form that fits an entry.
constexpr int kFormMax = 2 * QKR_MAXLEN;

bool IsSpecialWord(uint16_t word) { return word >= 228 && word <= 253; }

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }

void SwapRec(QKR_REC &r) {
  if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    r.m_nYomiLen = Swap16(r.m_nYomiLen);
    r.m_nHyokiLen = Swap16(r.m_nHyokiLen);
    r.m_nWord = Swap16(r.m_nWord);
    for (int i = 0; i < QKR_MAXLEN; ++i) {
      r.m_aYomi[i] = Swap16(r.m_aYomi[i]);
      r.m_aHyoki[i] = Swap16(r.m_aHyoki[i]);
    }
  }
}

// Unit i of a stored text, 0 past its length.
uint16_t UnitAt(const uint16_t *text, uint16_t len, int i) { return i < len ? text[i] : 0; }

// Next form of a reading in buf (in place): katakana to hiragana, or anything not full width
// to full width. false when the reading has no further form.
bool NextForm(uint16_t *buf, uint16_t *len) {
  if (*len == 0) return false;
  const uint16_t first = buf[0];
  if (!IsWcType(first, QCT_ZEN)) {
    int n = WcsToFull(buf, *len);
    if (n < 0) return false;
    *len = static_cast<uint16_t>(n);
    buf[*len] = 0;
    return true;
  }
  bool hira = IsWcType(first, QCT_HIRA), kata = IsWcType(first, QCT_KATA);
  if (hira && kata) {  // the long-vowel mark and the like: the whole text decides
    hira = IsWcsType(buf, *len, QCT_HIRA);
    kata = !hira && IsWcsType(buf, *len, QCT_KATA);
  }
  if (!kata || hira) return false;
  WcsToHira(buf, *len);
  return true;
}

// Calls fn(form, length) on the reading and its converted forms (at most three passes; a
// form equal to the one before is not run again) until fn answers true.
template <class F>
void ForEachForm(const uint16_t *reading, uint16_t len, F fn) {
  if (fn(reading, len)) return;
  if (len == 0 || len > kFormMax) return;
  uint16_t buf[kFormMax + 1];
  std::memcpy(buf, reading, len * sizeof(uint16_t));
  buf[len] = 0;
  uint16_t cur = len;
  uint16_t prev[kFormMax + 1];
  for (int pass = 1; pass < 3; ++pass) {
    std::memcpy(prev, buf, (cur + 1u) * sizeof(uint16_t));
    const uint16_t prevLen = cur;
    if (!NextForm(buf, &cur)) return;
    if (cur == prevLen && std::memcmp(prev, buf, cur * sizeof(uint16_t)) == 0) return;
    if (fn(buf, cur)) return;
  }
}

}  // namespace

// ---- QKR_REC

int QKR_REC::CmpYomi(const uint16_t *reading, uint16_t n) const {
  if (!reading || n == 0) return 1;
  const uint16_t len = m_nYomiLen <= QKR_MAXLEN ? m_nYomiLen : QKR_MAXLEN;
  const bool latin = IsWcType(UnitAt(m_aYomi, len, 0), QCT_UPPER | QCT_LOWER);
  for (int i = 0; i < n; ++i) {
    uint16_t e = UnitAt(m_aYomi, len, i), g = reading[i];
    if (latin) {
      e = ToWcLower(e);
      g = ToWcLower(g);
    }
    if (e != g) return e < g ? -1 : 1;
  }
  return 0;
}

int QKR_REC::CmpHyoki(const uint16_t *notation, uint16_t n) const {
  if (!notation || n == 0) return 1;
  const uint16_t len = m_nHyokiLen <= QKR_MAXLEN ? m_nHyokiLen : QKR_MAXLEN;
  for (int i = 0; i < n; ++i) {
    const uint16_t e = UnitAt(m_aHyoki, len, i), g = notation[i];
    if (e != g) return e < g ? -1 : 1;
  }
  return 0;
}

bool QKR_REC::IsMatch(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                      uint16_t notationLength) const {
  if (m_nYomiLen > QKR_MAXLEN || m_nHyokiLen > QKR_MAXLEN) return false;
  if (m_nYomiLen < readingLength || m_nHyokiLen != notationLength) return false;
  if (readingLength && (!reading || std::memcmp(m_aYomi, reading, readingLength * sizeof(uint16_t)) != 0))
    return false;
  return notationLength == 0 ||
         (notation && std::memcmp(m_aHyoki, notation, notationLength * sizeof(uint16_t)) == 0);
}

void QKR_REC::BigToHost() { SwapRec(*this); }
void QKR_REC::HostToBig() { SwapRec(*this); }

// ---- QKRQueue

int QKRQueue::Put(const QKR_REC &entry) {
  if (m_nCount >= QKR_QUEUE) return QS_Failed;
  m_aRec[m_nWrite] = entry;
  m_nWrite = static_cast<uint16_t>((m_nWrite + 1) % QKR_QUEUE);
  ++m_nCount;
  return QS_Success;
}

int QKRQueue::Get(QKR_REC &entry) {
  if (m_nCount == 0) return QS_Failed;
  entry = m_aRec[m_nRead];
  m_nRead = static_cast<uint16_t>((m_nRead + 1) % QKR_QUEUE);
  if (--m_nCount == 0) m_nRead = m_nWrite = 0;
  return QS_Success;
}

// ---- QRireki

QRireki::QRireki(uint16_t capacity)
    : m_nCapacity(capacity ? capacity : static_cast<uint16_t>(QKR_DEFAULT)), m_Journal(kJournalKind) {
  m_pRec = static_cast<QKR_REC *>(QNewPtr(static_cast<size_t>(m_nCapacity) * sizeof(QKR_REC)));
  m_pQueue = new (std::nothrow) QKRQueue;
  m_nStatus = (m_pRec && m_pQueue) ? QS_Success : QS_NoMemory;
}

QRireki::~QRireki() {
  QDeletePtr(m_pRec);
  QDeletePtr(m_pPending);
  delete m_pQueue;
}

void QRireki::Track(const QKR_REC &put) {
  if (!m_pPending || m_bWhole) return;
  if (m_nPending >= m_nCapacity) {
    m_bWhole = true;
    m_nPending = 0;
    return;
  }
  m_pPending[m_nPending++] = put;
}

int QRireki::CountInUse() const {
  int n = 0;
  while (n < m_nCapacity && m_pRec[n].m_nHyokiLen != 0) ++n;
  return n;
}

int QRireki::Clear() {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  if (m_pQueue) m_pQueue->Clear();
  if (!m_pRec) return QS_Failed;
  std::memset(static_cast<void *>(m_pRec), 0, static_cast<size_t>(m_nCapacity) * sizeof(QKR_REC));
  m_bWhole = true;
  return QS_Success;
}

int QRireki::ClearQueue() {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  if (!m_pQueue) return QS_Failed;
  m_pQueue->Clear();
  return QS_Success;
}

int QRireki::CountRecord() {
  GetQueue();
  return m_pRec ? CountInUse() : 0;
}

int QRireki::GetQueue() {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  if (!m_pQueue) return QS_Failed;
  int st = QS_Success;
  QKR_REC rec;
  while (m_pQueue->Get(rec) == QS_Success)
    st = SaveRireki(rec.m_aYomi, rec.m_nYomiLen, rec.m_aHyoki, rec.m_nHyokiLen, rec.m_nWord);
  return st;
}

int QRireki::CheckPair(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                       uint16_t notationLength) const {
  if (readingLength > QKR_MAXLEN) return QS_ReadingTooLong;
  if (notationLength > QKR_MAXLEN) return QS_NotationTooLong;
  if ((readingLength && !reading) || !notation) return QS_BadArgument;
  // An entry without notation would read as the end of the list and hide every entry.
  if (notationLength == 0) return QS_NoNotation;
  return QS_Success;
}

void QRireki::MakeRec(QKR_REC &rec, const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                      uint16_t notationLength, uint16_t word) {
  std::memset(static_cast<void *>(&rec), 0, sizeof rec);
  rec.m_nYomiLen = readingLength;
  if (readingLength) std::memcpy(rec.m_aYomi, reading, readingLength * sizeof(uint16_t));
  rec.m_nHyokiLen = notationLength;
  std::memcpy(rec.m_aHyoki, notation, notationLength * sizeof(uint16_t));
  rec.m_nWord = word;
}

int QRireki::SaveRireki(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                        uint16_t notationLength, uint16_t word) {
  if (!m_pRec) return QS_Failed;
  int st = CheckPair(reading, readingLength, notation, notationLength);
  if (st != QS_Success) return st;
  QKR_REC rec;
  MakeRec(rec, reading, readingLength, notation, notationLength, word);
  Track(rec);
  const int used = CountInUse();
  int i = 0;
  while (i < used && !m_pRec[i].IsMatch(reading, readingLength, notation, notationLength)) ++i;
  if (i < used) {
    // The stored entry (its longer reading, its word) moves to the front, unless a special
    // word replaces an ordinary one.
    const QKR_REC &stored = m_pRec[i];
    if (!(IsSpecialWord(word) && !IsSpecialWord(stored.m_nWord) && word != stored.m_nWord)) rec = stored;
  } else if (i >= m_nCapacity) {
    i = m_nCapacity - 1;  // full: the oldest drops off
  }
  std::memmove(static_cast<void *>(m_pRec + 1), m_pRec, static_cast<size_t>(i) * sizeof(QKR_REC));
  m_pRec[0] = rec;
  return QS_Success;
}

int QRireki::PutQueue(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                      uint16_t notationLength) {
  return PutQueue(reading, readingLength, notation, notationLength, QKR_WORD_CLAUSE);
}

int QRireki::PutQueue(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                      uint16_t notationLength, uint16_t word) {
  if (!m_pRec || !m_pQueue) return QS_Failed;
  int st = CheckPair(reading, readingLength, notation, notationLength);
  if (st != QS_Success) return st;
  QKR_REC rec;
  MakeRec(rec, reading, readingLength, notation, notationLength, word);
  std::lock_guard<std::mutex> lock(m_QueueLock);
  return m_pQueue->Put(rec);
}

int QRireki::GetRireki(const uint16_t *reading, uint16_t length, uint16_t *indexes, uint16_t max) {
  GetQueue();
  if (!m_pRec || !indexes) return 0;
  const int used = CountInUse();
  int n = 0;
  for (int i = 0; i < used && n < max; ++i)
    if (m_pRec[i].CmpYomi(reading, length) == 0) indexes[n++] = static_cast<uint16_t>(i);
  return n;
}

int QRireki::GetRirekiExt(const uint16_t *reading, uint16_t length, uint16_t *indexes, uint16_t max) {
  GetQueue();
  if (!m_pRec || !indexes || !reading) return 0;
  const int used = CountInUse();
  int n = 0;
  ForEachForm(reading, length, [&](const uint16_t *form, uint16_t len) {
    for (int i = 0; i < used && n < max; ++i)
      if (m_pRec[i].CmpYomi(form, len) == 0) indexes[n++] = static_cast<uint16_t>(i);
    return n >= max;
  });
  return n;
}

QKR_REC *QRireki::SearchRirekiExt(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                                  uint16_t notationLength) {
  if (!m_pRec || (readingLength && !reading) || (notationLength && !notation)) return nullptr;
  const int used = CountInUse();
  QKR_REC *found = nullptr;
  ForEachForm(reading, readingLength, [&](const uint16_t *form, uint16_t len) {
    for (int i = 0; i < used && !found; ++i)
      if (m_pRec[i].IsMatch(form, len, notation, notationLength)) found = &m_pRec[i];
    return found != nullptr;
  });
  return found;
}

void QRireki::DeleteAt(int index) {
  if (index < 0 || index >= m_nCapacity) return;
  std::memmove(static_cast<void *>(m_pRec + index), m_pRec + index + 1,
               static_cast<size_t>(m_nCapacity - index - 1) * sizeof(QKR_REC));
  std::memset(static_cast<void *>(m_pRec + m_nCapacity - 1), 0, sizeof(QKR_REC));
  m_bWhole = true;
}

int QRireki::DeleteRirekiExt(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                             uint16_t notationLength) {
  if (!m_pRec) return QS_Failed;
  if ((readingLength && !reading) || (notationLength && !notation)) return QS_BadArgument;
  ForEachForm(reading, readingLength, [&](const uint16_t *form, uint16_t len) {
    for (int i = 0, used = CountInUse(); i < used;) {
      if (m_pRec[i].IsMatch(form, len, notation, notationLength)) {
        DeleteAt(i);  // later entries move up
        --used;
      } else {
        ++i;
      }
    }
    return false;
  });
  return QS_Success;
}

QKR_REC *QRireki::GetRecPtr(uint16_t index) {
  return (m_pRec && index < m_nCapacity) ? &m_pRec[index] : nullptr;
}

int QRireki::ReadData(const uint8_t *data, uint32_t size) {
  if (!m_pRec) return QS_Failed;
  Clear();
  const QByteReader in(data, size);
  const uint8_t *magic = nullptr;
  uint16_t version = 0, count = 0;
  if (!in.Bytes(0, 4, &magic) || std::memcmp(magic, kMagic, 4) != 0) return QS_BadDictionary;  // not a history
  if (!in.U16(4, &version) || version != QKR_VERSION || !in.U16(6, &count)) return QS_BadDictionary;
  // The writer's capacity in entries exactly: anything else is a file cut short or damaged.
  bool whole = size == QKR_HEADER + static_cast<uint32_t>(count) * QKR_RECSIZE;
  const int n = count < m_nCapacity ? count : m_nCapacity;
  // Whole entries only; an entry with a length over 101 is dropped and the rest stay packed.
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const size_t at = QKR_HEADER + static_cast<size_t>(i) * QKR_RECSIZE;
    QKR_REC rec;
    size_t off = at;
    bool ok = in.Has(at, QKR_RECSIZE);
    ok = ok && in.U16(off, &rec.m_nYomiLen);
    off += 2;
    for (int k = 0; ok && k < QKR_MAXLEN; ++k, off += 2) ok = in.U16(off, &rec.m_aYomi[k]);
    ok = ok && in.U16(off, &rec.m_nHyokiLen);
    off += 2;
    for (int k = 0; ok && k < QKR_MAXLEN; ++k, off += 2) ok = in.U16(off, &rec.m_aHyoki[k]);
    ok = ok && in.U16(off, &rec.m_nWord);
    if (!ok) break;  // the file ends here: the missing entries stay zero
    if (rec.m_nYomiLen > QKR_MAXLEN || rec.m_nHyokiLen > QKR_MAXLEN) whole = false;
    if (rec.m_nHyokiLen == 0 || rec.m_nYomiLen > QKR_MAXLEN || rec.m_nHyokiLen > QKR_MAXLEN) continue;
    for (int k = rec.m_nYomiLen; k < QKR_MAXLEN; ++k) rec.m_aYomi[k] = 0;
    for (int k = rec.m_nHyokiLen; k < QKR_MAXLEN; ++k) rec.m_aHyoki[k] = 0;
    m_pRec[kept++] = rec;
  }
  return whole ? QS_Success : QS_BadDictionary;
}

int QRireki::ReadFile(const char *path) {
  if (!m_pRec) return QS_Failed;
  Clear();
  if (!path) return QS_CannotOpen;
  QSaveCleanLeftoversOnce(path);
  FILE *file = QELOpenFileA(path, QFileRead);
  if (!file) return QS_CannotOpen;
  // The whole file, one byte past the longest history a header can count.
  const uint32_t size = std::min<uint32_t>(QELGetFileSize(file), QKR_HEADER + 0xFFFFu * QKR_RECSIZE + 1);
  auto *buf = static_cast<uint8_t *>(QNewPtr(size ? size : 1));
  if (!buf) {
    QELCloseFile(file);
    return QS_NoMemory;
  }
  uint32_t got = 0;
  int st = size ? QELReadFile2(file, buf, size, &got) : QS_Success;
  QELCloseFile(file);
  if (st == QS_Success) st = ReadData(buf, got);
  QDeletePtr(buf);
  // A file that cannot be read whole leaves its journal as all there is of what it held.
  if (st != QS_NoMemory) ReplayJournal(path, st != QS_Success);
  return st;
}

// The journal's whole saves, in order, put in front again; the history and its files are
// then in step. A journal of another file goes.
void QRireki::ReplayJournal(const char *path, bool anyFile) {
  if (!m_pPending) m_pPending = static_cast<QKR_REC *>(QNewPtr(static_cast<size_t>(m_nCapacity) * sizeof(QKR_REC)));
  if (!m_pPending) return;  // the whole file at each save
  // A save writes the whole file before the journal would hold more entries than the history.
  const QJournal::Replayed read = m_Journal.Replay(path, m_nCapacity, [this](const uint8_t *p) {
    QKR_REC rec;
    std::memcpy(&rec, p, QKR_RECSIZE);
    rec.BigToHost();
    SaveRireki(rec.m_aYomi, rec.m_nYomiLen, rec.m_aHyoki, rec.m_nHyokiLen, rec.m_nWord);
  }, anyFile);
  m_nPending = 0;
  // Unread, it stays for the next reader; this history's next save writes the whole file.
  m_bWhole = read == QJournal::kUnread || !m_Journal.HasFile() || m_Journal.NeedsWhole() || anyFile;
  if (read == QJournal::kForeign) QELDeleteFileA(QJournal::PathOf(path).c_str());
}

int QRireki::WriteFile(const char *path) {
  GetQueue();
  if (!m_pRec) return QS_Failed;
  const uint32_t size = QKR_HEADER + static_cast<uint32_t>(m_nCapacity) * QKR_RECSIZE;
  auto *buf = static_cast<uint8_t *>(QNewPtr(size));
  if (!buf) return QS_NoMemory;
  std::memcpy(buf, kMagic, 4);
  Set16(buf + 4, QKR_VERSION);
  Set16(buf + 6, m_nCapacity);
  for (int i = 0; i < m_nCapacity; ++i) {
    QKR_REC rec = m_pRec[i];
    rec.HostToBig();
    std::memcpy(buf + QKR_HEADER + static_cast<size_t>(i) * QKR_RECSIZE, &rec, QKR_RECSIZE);
  }
  QSaveFile save;
  int st = save.Begin(path);
  if (st != QS_Success) {
    QDeletePtr(buf);
    return st == QS_NoMemory ? st : QS_CannotOpen;
  }
  st = QELWriteFile(save.GetFile(), buf, size);
  QDeletePtr(buf);
  if (st != QS_Success) return QS_WriteError;  // the old file stays
  st = save.Commit();
  if (st != QS_Success) return st;
  // The journal's entries are in the file now: it goes (one left behind follows another
  // file and is dropped unread).
  QELDeleteFileA(QJournal::PathOf(path).c_str());
  if (!m_pPending) m_pPending = static_cast<QKR_REC *>(QNewPtr(static_cast<size_t>(m_nCapacity) * sizeof(QKR_REC)));
  m_Journal.Follow(path);
  m_nPending = 0;
  m_bWhole = !m_Journal.HasFile();
  return QS_Success;
}

int QRireki::SaveFile(const char *path, bool whole) {
  GetQueue();
  if (!m_pRec) return QS_Failed;
  if (!path) return QS_CannotOpen;
  if (whole || m_bWhole || !m_pPending || m_Journal.Records() + m_nPending > m_nCapacity) return WriteFile(path);
  if (!m_nPending) return QS_Success;
  // A file written since by another process (a server quitting as this one took over)
  // ends the journal this one followed: the whole file.
  if (!m_Journal.StillFollows(path)) return WriteFile(path);
  int st = AppendJournal(path);
  return st == QS_CannotOpen ? WriteFile(path) : st;
}

// The pending puts as one save's records, synced.
int QRireki::AppendJournal(const char *path) {
  auto *buf = static_cast<uint8_t *>(QNewPtr(size_t{m_nPending} * QKR_RECSIZE));
  if (!buf) return QS_NoMemory;
  for (uint32_t i = 0; i < m_nPending; ++i) {
    QKR_REC rec = m_pPending[i];
    rec.HostToBig();
    std::memcpy(buf + size_t{i} * QKR_RECSIZE, &rec, QKR_RECSIZE);
  }
  const int st = m_Journal.Append(path, buf, m_nPending);
  QDeletePtr(buf);
  if (st == QS_Success) m_nPending = 0;
  return st;
}

// ---- Local history of a context

int QClearRirekiLocal(QRireki *local) { return local ? local->Clear() : QS_Failed; }

int QDeleteRirekiLocal(QRireki *local, const uint16_t *reading, const uint16_t *notation, uint16_t lead) {
  if (!local || !reading || !notation) return QS_Failed;
  const int rl = LenWcs(reading), nl = LenWcs(notation);
  if (lead > 0 && lead < rl && lead < nl && std::memcmp(reading, notation, lead * sizeof(uint16_t)) == 0)
    local->DeleteRirekiExt(reading + lead, static_cast<uint16_t>(rl - lead), notation + lead,
                           static_cast<uint16_t>(nl - lead));
  return local->DeleteRirekiExt(reading, static_cast<uint16_t>(rl), notation, static_cast<uint16_t>(nl));
}

int QCountRirekiLocal(QRireki *local, uint16_t *count, uint16_t *capacity) {
  if (!local) {
    if (count) *count = 0;
    if (capacity) *capacity = QKR_LOCAL;
    return QS_Failed;
  }
  if (count) *count = static_cast<uint16_t>(local->CountRecord());
  if (capacity) *capacity = local->GetCapacity();
  return QS_Success;
}
