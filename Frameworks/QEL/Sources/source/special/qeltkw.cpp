/*
 * Loads a read-only dictionary that tells apart words sharing a reading, and looks entries up by
 * reading, notation and part-of-speech codes. Opening brings the first-character table and the
 * whole index into memory and checks them; body records are read on demand, and the last one is
 * kept for reuse. A search turns the part-of-speech codes into dictionary-form candidates, finds
 * each reading in the index and collects the body item whose notation matches. Hits gather in
 * m_Out, lose their duplicates and pass to the caller. A miss lets the remaining candidates run,
 * while a hard failure ends the search.
 */
#include "qeltkw.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "qelcode.h"
#include "qelreader.h"
#include "qelstr.h"
#include "qelyomi.h"

namespace {

// Endings that give the dictionary form, by part-of-speech code.
struct InfTable {
  const char16_t *e[128];
};

// Every slot starts as an empty string, never null, so SearchOther can walk the ending of an
// unlisted code and append nothing. Code 4 gives ぐ, code 22 gives する, code 27 leaves the text
// unchanged.
constexpr InfTable MakeInfTable() {
  InfTable t{};
  for (auto &s : t.e) s = u"";
  for (int c = 1; c <= 3; ++c) t.e[c] = u"く";
  t.e[4] = u"ぐ";
  t.e[5] = u"す";
  t.e[6] = u"つ";
  t.e[7] = u"ぬ";
  t.e[8] = u"ぶ";
  t.e[9] = u"む";
  for (int c = 10; c <= 14; ++c) t.e[c] = u"る";
  for (int c = 15; c <= 17; ++c) t.e[c] = u"う";
  t.e[18] = u"ふ";
  for (int c = 19; c <= 21; ++c) t.e[c] = u"る";
  for (int c = 22; c <= 24; ++c) t.e[c] = u"する";
  t.e[25] = t.e[26] = u"ずる";
  t.e[29] = u"る";
  t.e[32] = u"る";
  for (int c = 36; c <= 41; ++c) t.e[c] = u"い";
  t.e[43] = u"です";
  t.e[46] = u"だ";
  t.e[106] = u"す";
  return t;
}

constexpr InfTable m_InfTbl = MakeInfTable();

// The six tables run in parallel: one index stands for the same kana row in all of them, so a
// match in one picks the replacement from another. Index 6 links ませ, まれ, める, み, め and む.
constexpr const char16_t *m_GobiTbl1[9] = {u"かせ", u"がせ", u"させ", u"たせ", u"なせ",
                                           u"ばせ", u"ませ", u"らせ", u"わせ"};
constexpr const char16_t *m_GobiTbl2[9] = {u"かれ", u"がれ", u"され", u"たれ", u"なれ",
                                           u"ばれ", u"まれ", u"られ", u"われ"};
constexpr const char16_t *m_GobiTbl3[9] = {u"ける", u"げる", u"せる", u"てる", u"ねる",
                                           u"べる", u"める", u"れる", u"える"};
constexpr char16_t m_GobiTbl4[9] = {u'き', u'ぎ', u'し', u'ち', u'に', u'び', u'み', u'り', u'い'};
constexpr char16_t m_GobiTbl5[9] = {u'け', u'げ', u'せ', u'て', u'ね', u'べ', u'め', u'れ', u'え'};
constexpr char16_t m_GobiTbl6[9] = {u'く', u'ぐ', u'す', u'つ', u'ぬ', u'ぶ', u'む', u'る', u'う'};

bool IsHira(uint16_t c) { return (GetWcType(c) & (QCT_HIRA | QCT_KATA)) == QCT_HIRA; }

// Stops at the first zero or after n bytes and then terminates, so dst needs n + 1 bytes: 49 for a
// 48-byte field.
void CopyText(const uint8_t *src, size_t n, char *dst) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = static_cast<char>(src[i]);
  dst[i] = 0;
}

int Len16(const char16_t *s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

// UTF-16 big-endian bytes equal to host units.
bool EqualUcs(const uint8_t *bytes, uint16_t byteLen, const uint16_t *units, int n) {
  if (byteLen != 2 * n) return false;
  for (int i = 0; i < n; ++i)
    if ((bytes[2 * i] << 8 | bytes[2 * i + 1]) != units[i]) return false;
  return true;
}

// Asks for one unit more than the text has, so even an empty text gets a block and null means only
// that memory ran out.
uint16_t *CopyUcs(const uint8_t *bytes, uint16_t byteLen) {
  const int n = byteLen / 2;
  auto *p = static_cast<uint16_t *>(QNewPtr(sizeof(uint16_t) * (n + 1)));
  if (!p) return nullptr;
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return p;
}

bool SameUnits(const uint16_t *a, uint16_t na, const uint16_t *b, uint16_t nb) {
  return na == nb && (na == 0 || std::memcmp(a, b, sizeof(uint16_t) * na) == 0);
}

// Both present and different; an absent side matches anything.
bool Differs(const uint16_t *a, uint16_t na, const uint16_t *b, uint16_t nb) {
  return a && b && !SameUnits(a, na, b, nb);
}

// One index record at offset: its fields; false when it runs past the area.
struct IndexRec {
  uint16_t marker;
  uint16_t n;
  const uint8_t *yomi;
  uint32_t bodyOff;
  uint16_t bodySize;
  size_t next;
};

// A record takes 10 + n bytes. With off 100 and n 4, the reading is at 104, the body offset at
// 108, the body size at 112 and the next record at 114. A zero marker returns true with only
// marker filled in, so callers must test it before using another field.
bool ReadIndexRec(const QByteReader &r, size_t off, IndexRec *rec) {
  if (!r.U16(off, &rec->marker)) return false;
  if (rec->marker == 0) return true;
  if (!r.U16(off + 2, &rec->n) || !r.Bytes(off + 4, rec->n, &rec->yomi) || !r.U32(off + 4 + rec->n, &rec->bodyOff) ||
      !r.U16(off + 8 + rec->n, &rec->bodySize))
    return false;
  rec->next = off + 10 + rec->n;
  return true;
}

// Yms comparison: byte order, a prefix first.
int CompareYms(const uint8_t *a, int na, const uint8_t *b, int nb) {
  const int n = na < nb ? na : nb;
  const int c = std::memcmp(a, b, static_cast<size_t>(n));
  if (c != 0) return c;
  return na - nb;
}

}  // namespace

int QTkwDicCheck(const void *header) {
  return header && std::memcmp(header, kTkwDicMagic, sizeof kTkwDicMagic) == 0 ? 1 : 0;
}

QTkwDic::QTkwDic() : QCStatus(QS_Success) {}

QTkwDic::QTkwDic(const char *path) : QCStatus(QS_Success) { Open(path); }

QTkwDic::~QTkwDic() {
  Close();
  FreeResult();
}

void QTkwDic::Init() {
  Close();
  FreeResult();
  m_nSearchStatus = QS_Success;
}

// Also clears a failed status, which is what lets Open run again. A result still held in m_Out is
// not touched; FreeResult releases that separately.
QELStatus QTkwDic::Close() {
  m_Stream.Close();
  m_Map.Unmap();
  m_pBodyAt = nullptr;
  QDeletePtr(m_pIndex);
  QDeletePtr(m_pBody);
  m_pIndex = nullptr;
  m_pBody = nullptr;
  m_nIndexSize = m_nFileSize = 0;
  m_nBodyOff = 0xFFFFFFFF;
  m_nBodySize = 0;
  m_szName[0] = m_szCopyright[0] = m_szVersion[0] = m_szDate[0] = 0;
  m_nKept = 0;
  m_nTableOff = m_nIndexStart = m_nIndexEnd = m_nKept2 = 0;
  m_nBodyMax = 0;
  std::memset(m_aTable, 0, sizeof m_aTable);
  m_nStatus = QS_Success;
  return QS_Success;
}

QELStatus QTkwDic::Open(const char *path) {
  // A failed Open leaves its status behind and blocks further attempts until Close or Init clears
  // it.
  if (IsOpen() || m_nStatus != QS_Success) return QS_NotReady;
  auto fail = [this](QELStatus st) {
    // Close resets m_nStatus to success, so the error has to be stored after it.
    Close();
    m_nStatus = static_cast<uint32_t>(st);
    return st;
  };
  QELStatus st = m_Stream.Open(path, QFileRead);
  if (st != QS_Success) return fail(st);
  m_nFileSize = m_Stream.GetFileSize();
  uint8_t head[TKW_HEADER_SIZE];
  if (m_nFileSize < TKW_HEADER_SIZE) return fail(QS_BadDictionary);
  if (m_Stream.SetFilePos(0) != QS_Success) return fail(QS_SeekError);
  if (m_Stream.Read(head, sizeof head) != QS_Success) return fail(QS_ReadError);
  if (!QTkwDicCheck(head)) return fail(QS_BadDictionary);
  const QByteReader h(head, sizeof head);
  CopyText(head + TKW_OFF_NAME, 48, m_szName);
  CopyText(head + TKW_OFF_COPYRIGHT, 48, m_szCopyright);
  CopyText(head + TKW_OFF_VERSION, 8, m_szVersion);
  CopyText(head + TKW_OFF_DATE, 8, m_szDate);
  h.U16(TKW_OFF_KEPT, &m_nKept);
  h.U32(TKW_OFF_TABLE, &m_nTableOff);
  h.U32(TKW_OFF_INDEX, &m_nIndexStart);
  h.U32(TKW_OFF_INDEXEND, &m_nIndexEnd);
  h.U32(TKW_OFF_KEPT2, &m_nKept2);
  h.U16(TKW_OFF_BODYMAX, &m_nBodyMax);
  const uint64_t size = m_nFileSize;
  // The 64-bit sum keeps a table offset near the 32-bit limit from wrapping past this test.
  if (m_nTableOff + uint64_t{4} * TKW_TABLE_COUNT > size || m_nIndexStart > m_nIndexEnd || m_nIndexEnd > size)
    return fail(QS_BadDictionary);

  uint8_t table[4 * TKW_TABLE_COUNT];
  if (m_Stream.SetFilePos(m_nTableOff) != QS_Success) return fail(QS_SeekError);
  if (m_Stream.Read(table, sizeof table) != QS_Success) return fail(QS_ReadError);
  const QByteReader t(table, sizeof table);
  for (int i = 0; i < TKW_TABLE_COUNT; ++i) t.U32(4 * i, &m_aTable[i]);

  m_nIndexSize = m_nIndexEnd - m_nIndexStart;
  // IsOpen tests m_pIndex, so an empty index still gets a one-byte block; the dictionary then
  // counts as open and its searches find nothing.
  m_pIndex = static_cast<uint8_t *>(QNewPtr(m_nIndexSize ? m_nIndexSize : 1));
  m_pBody = static_cast<uint8_t *>(QNewPtr(m_nBodyMax ? m_nBodyMax : 1));
  if (!m_pIndex || !m_pBody) return fail(QS_NoMemory);
  if (m_nIndexSize) {
    if (m_Stream.SetFilePos(m_nIndexStart) != QS_Success) return fail(QS_SeekError);
    if (m_Stream.Read(m_pIndex, m_nIndexSize) != QS_Success) return fail(QS_ReadError);
  }

  // Every index record lies in the area, decodes to its stated length and points at a body
  // inside the file; every table position is the start of a record.
  auto *starts = static_cast<uint8_t *>(QNewPtr(m_nIndexSize / 8 + 1));
  if (!starts) return fail(QS_NoMemory);
  const QByteReader r(m_pIndex, m_nIndexSize);
  const uint64_t bodyRoom = size - m_nIndexEnd;
  bool ok = true;
  size_t off = 0;
  while (off < m_nIndexSize) {
    IndexRec rec;
    if (!ReadIndexRec(r, off, &rec)) {
      ok = false;
      break;
    }
    if (rec.marker == 0) break;
    uint16_t units[256];
    const int16_t n = rec.n ? YmsToWcsExt(rec.yomi, static_cast<int16_t>(rec.n), units, 256, 0) : 0;
    // A reading must decode to one unit per byte. The body needs two bytes for its item count and
    // must fit the m_nBodyMax buffer that ReadBody fills. Its offset counts from the index end,
    // hence the test against bodyRoom.
    if (rec.n == 0 || n != rec.n || rec.bodySize < 2 || rec.bodySize > m_nBodyMax ||
        rec.bodyOff + uint64_t{rec.bodySize} > bodyRoom) {
      ok = false;
      break;
    }
    // One bit per byte position in the index marks a record start: offset 21 sets bit 5 of byte 2.
    starts[off / 8] = static_cast<uint8_t>(starts[off / 8] | 1 << (off % 8));
    off = rec.next;
  }
  for (int i = 0; ok && i < TKW_TABLE_COUNT; ++i) {
    const uint32_t p = m_aTable[i];
    // Search starts parsing at these positions, so one that fell inside a record would make it
    // take arbitrary bytes for fields.
    if (p != 0xFFFFFFFF && (p >= m_nIndexSize || !(starts[p / 8] >> (p % 8) & 1))) ok = false;
  }
  QDeletePtr(starts);
  if (!ok) return fail(QS_BadDictionary);
  m_nStatus = QS_Success;
  return QS_Success;
}

int QTkwDic::IsMatch(const char *path) const { return IsOpen() && path && m_Stream.CmpPath(path) ? 1 : 0; }

QELStatus QTkwDic::TempClose() {
  if (!IsOpen()) return QS_NotReady;
  return m_Stream.TempClose();
}

// ---------------------------------------------------------------------------------------
// Results

void QTkwDic::FreeResult() {
  SearchDelete(&m_Out);
  // The capacity must go back to zero with the array, or AddTan would see free room and write
  // through a null pTan.
  m_nOutCap = 0;
}

// Uses no dictionary state, so a result can be released after its dictionary is gone. Pointer and
// count are cleared, so a second call finds no entries left.
void QTkwDic::SearchDelete(QTkwOut *out) {
  if (!out) return;
  for (uint16_t i = 0; out->pTan && i < out->nTan; ++i) {
    QDeletePtr(out->pTan[i].pHyoki);
    QDeletePtr(out->pTan[i].pImi);
    QDeletePtr(out->pTan[i].pRei);
  }
  QDeletePtr(out->pTan);
  out->pTan = nullptr;
  out->nTan = 0;
}

QELStatus QTkwDic::AddTan(const uint8_t *hyoki, uint16_t hyokiBytes, const uint8_t *imi, uint16_t imiBytes,
                          const uint8_t *rei, uint16_t reiBytes) {
  if (m_Out.nTan == m_nOutCap) {
    // Capacity runs 8, 16, 32 and so on up to 0x8000; one more doubling would wrap a uint16_t to
    // 0.
    if (m_nOutCap >= 0x8000) return QS_NoMemory;
    const uint16_t cap = static_cast<uint16_t>(m_nOutCap ? m_nOutCap * 2 : 8);
    auto *grown = static_cast<QTkwTan *>(QNewPtr(sizeof(QTkwTan) * cap));
    if (!grown) return QS_NoMemory;
    // The copied structs take their texts along, so only the old array itself is freed.
    if (m_Out.nTan) std::memcpy(grown, m_Out.pTan, sizeof(QTkwTan) * m_Out.nTan);
    QDeletePtr(m_Out.pTan);
    m_Out.pTan = grown;
    m_nOutCap = cap;
  }
  QTkwTan tan = {};
  tan.pHyoki = CopyUcs(hyoki, hyokiBytes);
  tan.nHyoki = static_cast<uint16_t>(hyokiBytes / 2);
  if (imiBytes) {
    tan.pImi = CopyUcs(imi, imiBytes);
    tan.nImi = static_cast<uint16_t>(imiBytes / 2);
  }
  if (reiBytes) {
    tan.pRei = CopyUcs(rei, reiBytes);
    tan.nRei = static_cast<uint16_t>(reiBytes / 2);
  }
  if (!tan.pHyoki || (imiBytes && !tan.pImi) || (reiBytes && !tan.pRei)) {
    QDeletePtr(tan.pHyoki);
    QDeletePtr(tan.pImi);
    QDeletePtr(tan.pRei);
    return QS_NoMemory;
  }
  m_Out.pTan[m_Out.nTan++] = tan;
  return QS_Success;
}

// Compacts the array in place; kept never passes i, so a write lands only on a slot already
// examined. The earlier of two matching entries stays. An entry without a meaning matches one that
// has it, provided the notations are equal and the examples do not differ.
void QTkwDic::RemoveDuplicates() {
  uint16_t kept = 0;
  for (uint16_t i = 0; i < m_Out.nTan; ++i) {
    QTkwTan &t = m_Out.pTan[i];
    bool dup = false;
    for (uint16_t j = 0; j < kept && !dup; ++j) {
      const QTkwTan &e = m_Out.pTan[j];
      dup = SameUnits(t.pHyoki, t.nHyoki, e.pHyoki, e.nHyoki) && !Differs(t.pImi, t.nImi, e.pImi, e.nImi) &&
            !Differs(t.pRei, t.nRei, e.pRei, e.nRei);
    }
    if (dup) {
      QDeletePtr(t.pHyoki);
      QDeletePtr(t.pImi);
      QDeletePtr(t.pRei);
    } else {
      m_Out.pTan[kept++] = t;
    }
  }
  // Slots from here on hold freed or moved pointers, so the count must shrink or SearchDelete
  // would free them twice.
  m_Out.nTan = kept;
}

// ---------------------------------------------------------------------------------------
// Lookup

QELStatus QTkwDic::ReadBody(uint32_t offset, uint16_t size) {
  if (offset == m_nBodyOff && size == m_nBodySize) return QS_Success;
  // The cached position is voided before any read, so a failed one leaves no half-filled buffer
  // that a later call could take for valid.
  m_nBodyOff = 0xFFFFFFFF;
  const uint64_t pos = uint64_t{m_nIndexEnd} + offset;
  if (size > m_nBodyMax || pos + size > m_nFileSize) return QS_BadDictionary;
  if (m_Map.IsMapped()) {
    if (QELStatus st = m_Map.Fetch(pos, size, &m_pBodyAt)) return st;
  } else {
    if (m_Stream.SetFilePos(static_cast<uint32_t>(pos)) != QS_Success) return QS_SeekError;
    if (m_Stream.Read(m_pBody, size) != QS_Success) return QS_ReadError;
    m_pBodyAt = m_pBody;
  }
  m_nBodyOff = offset;
  m_nBodySize = size;
  return QS_Success;
}

// Encodes the reading to a byte key whose first code selects the starting point in the index: code
// 3 uses entry 0, code 86 entry 83. The walk skips smaller readings, examines the bodies of equal
// ones and ends at the first greater one, so it depends on the ascending order of the index. The
// first item with the wanted notation decides the outcome.
void QTkwDic::Search(const Text &yomi, const Text &hyoki, bool nested) {
  if (Stopped()) return;
  uint8_t key[TKW_TEXT_MAX + 8];
  const int16_t nKey = yomi.n > 0 ? WcsToYms(yomi.s, static_cast<int16_t>(yomi.n), key, sizeof key) : 0;
  if (nKey <= 0 || key[0] < 3 || key[0] > 86) {
    m_nSearchStatus = QS_BadArgument;
    return;
  }
  uint32_t pos = m_aTable[key[0] - 3];
  if (pos == 0xFFFFFFFF) {
    m_nSearchStatus = QS_NoData;
    return;
  }
  const QByteReader r(m_pIndex, m_nIndexSize);
  size_t off = pos;
  while (off < m_nIndexSize) {
    IndexRec rec;
    if (!ReadIndexRec(r, off, &rec)) {
      m_nSearchStatus = QS_BadDictionary;
      return;
    }
    if (rec.marker == 0) break;
    const int cmp = CompareYms(rec.yomi, rec.n, key, nKey);
    if (cmp > 0) break;
    off = rec.next;
    if (cmp < 0) continue;

    QELStatus st = ReadBody(rec.bodyOff, rec.bodySize);
    if (st != QS_Success) {
      m_nSearchStatus = st;
      return;
    }
    const QByteReader b(m_pBodyAt, m_nBodySize);
    uint16_t count = 0;
    b.U16(0, &count);
    size_t p = 2;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t len[5];
      const uint8_t *field[5];
      // Each item opens with two bytes that are skipped. After a failure the remaining lengths are
      // unset, so ok must be tested before them.
      bool ok = b.Has(p, 2);
      p += 2;
      for (int f = 0; ok && f < 5; ++f) {
        ok = b.U16(p, &len[f]) && b.Bytes(p + 2, len[f], &field[f]);
        p += 2 + static_cast<size_t>(ok ? len[f] : 0);
      }
      // Texts in UTF-16 come in whole units.
      if (!ok || (len[0] | len[1] | len[2] | len[4]) & 1) {
        m_nSearchStatus = QS_BadDictionary;
        return;
      }
      // When no item in this body has the notation, the walk goes on, as the next index record may
      // carry the same reading.
      if (!EqualUcs(field[0], len[0], hyoki.s, hyoki.n)) continue;
      if (len[3] && len[4]) {
        // A reference: one level only, and nothing of its own.
        Text ry, rh;
        const int16_t n = len[3] <= TKW_TEXT_MAX ? YmsToWcsExt(field[3], static_cast<int16_t>(len[3]), ry.s,
                                                                  TKW_TEXT_MAX + 1, 0)
                                                   : -1;
        if (nested || len[1] || len[2] || n != len[3] || len[4] / 2 > TKW_TEXT_MAX) {
          m_nSearchStatus = QS_BadDictionary;
          return;
        }
        ry.n = n;
        rh.n = len[4] / 2;
        for (int k = 0; k < rh.n; ++k) rh.s[k] = static_cast<uint16_t>(field[4][2 * k] << 8 | field[4][2 * k + 1]);
        // The reference was copied out first because ReadBody may replace the bytes that field
        // points to. Passing true makes a reference to another reference end as QS_BadDictionary,
        // so the recursion cannot loop.
        Search(ry, rh, true);
        return;
      }
      st = AddTan(field[0], len[0], field[1], len[1], field[2], len[2]);
      m_nSearchStatus = st;
      return;
    }
  }
  m_nSearchStatus = QS_NoData;
}

namespace {

bool EndsWith(const uint16_t *s, int n, const char16_t *tail) {
  const int t = Len16(tail);
  if (t > n) return false;
  for (int i = 0; i < t; ++i)
    if (s[n - t + i] != tail[i]) return false;
  return true;
}

}  // namespace

// Tries the noun itself, then a word it may derive from. Codes 0x40 to 0x46 stop after the first
// lookup. The three rewrites test for different final kana, so at most one applies: よみ, 読み becomes
// よむ, 読む; たすけ, 助け becomes たすける, 助ける; ちかく, 近く becomes ちかい, 近い.
void QTkwDic::SearchNoun(uint8_t c, const Text &yomi, const Text &hyoki) {
  Search(yomi, hyoki, false);
  if ((c >= 0x40 && c <= 0x46) || yomi.n < 2 || hyoki.n < 2) return;
  const uint16_t last = yomi.s[yomi.n - 1];
  if (hyoki.s[hyoki.n - 1] != last) return;
  for (int i = 0; i < 9; ++i) {
    if (last != m_GobiTbl4[i]) continue;
    Text y = yomi, h = hyoki;
    y.s[y.n - 1] = h.s[h.n - 1] = m_GobiTbl6[i];
    Search(y, h, false);
    break;
  }
  for (int i = 0; i < 9; ++i) {
    if (last != m_GobiTbl5[i]) continue;
    Text y = yomi, h = hyoki;
    y.s[y.n - 1] = h.s[h.n - 1] = m_GobiTbl3[i][0];
    // The text grows by one unit, which the spare units in Text allow even at TKW_TEXT_MAX.
    y.s[y.n++] = h.s[h.n++] = m_GobiTbl3[i][1];
    Search(y, h, false);
    break;
  }
  if (!IsHira(hyoki.s[0]) && last == u'く') {
    Text y = yomi, h = hyoki;
    y.s[y.n - 1] = h.s[h.n - 1] = u'い';
    Search(y, h, false);
  }
}

// A notation that starts with hiragana gets no lookup. Otherwise the table ending is tried first.
// For codes 19 and 20, causative and passive stems are then cut back to the base verb: よませ, 読ませ
// becomes よむ, 読む. Last, a final え-row kana is replaced whatever the code, so よめ, 読め also gives よむ,
// 読む.
void QTkwDic::SearchVerb(uint8_t c, const Text &yomi, const Text &hyoki) {
  if (IsHira(hyoki.s[0])) return;
  SearchOther(c, yomi, hyoki);
  if ((c == 19 || c == 20) && yomi.n > 2 && hyoki.n > 2) {
    for (const auto *table : {m_GobiTbl1, m_GobiTbl2}) {
      for (int i = 0; i < 9; ++i) {
        if (!EndsWith(yomi.s, yomi.n, table[i]) || !EndsWith(hyoki.s, hyoki.n, table[i])) continue;
        Text y = yomi, h = hyoki;
        y.n -= 1;
        h.n -= 1;
        y.s[y.n - 1] = h.s[h.n - 1] = m_GobiTbl6[i];
        Search(y, h, false);
        break;
      }
    }
  }
  if (yomi.n >= 2 && hyoki.n >= 2) {
    for (int i = 0; i < 9; ++i) {
      if (yomi.s[yomi.n - 1] != m_GobiTbl5[i] || hyoki.s[hyoki.n - 1] != m_GobiTbl5[i]) continue;
      Text y = yomi, h = hyoki;
      y.s[y.n - 1] = h.s[h.n - 1] = m_GobiTbl6[i];
      Search(y, h, false);
      break;
    }
  }
}

// Endings have at most two units, so a text of TKW_TEXT_MAX units still fits in Text.
void QTkwDic::SearchOther(uint8_t c, const Text &yomi, const Text &hyoki) {
  const char16_t *e = m_InfTbl.e[c & 0x7F];
  Text y = yomi, h = hyoki;
  for (int i = 0; e[i]; ++i) {
    y.s[y.n++] = e[i];
    h.s[h.n++] = e[i];
  }
  Search(y, h, false);
}

// Runs the lookups for each code and gathers hits in m_Out. The length limits must hold before the
// copies, which fill fixed arrays. Codes from 0x70 up get no lookup.
QELStatus QTkwDic::SearchDic(const uint16_t *yomi, int nYomi, const uint16_t *hyoki, int nHyoki,
                             const uint8_t *hinshi, int nHinshi) {
  if (!IsOpen() || m_nStatus != QS_Success) return QS_NotReady;
  if (!yomi || nYomi <= 0 || !hyoki || nHyoki <= 0 || !hinshi || nHinshi <= 0) return QS_BadArgument;
  if (nYomi > TKW_TEXT_MAX || nHyoki > TKW_TEXT_MAX) return QS_BadArgument;
  FreeResult();
  Text y, h;
  y.n = nYomi;
  h.n = nHyoki;
  std::memcpy(y.s, yomi, sizeof(uint16_t) * nYomi);
  std::memcpy(h.s, hyoki, sizeof(uint16_t) * nHyoki);
  m_nSearchStatus = QS_Success;
  for (int i = 0; i < nHinshi; ++i) {
    if (hinshi[i] & 0x80) continue;  // continues the part of speech before it
    const uint8_t c = hinshi[i] & 0x7F;
    if (c >= 0x30 && c <= 0x4A) SearchNoun(c, y, h);
    else if (c >= 1 && c <= 35) SearchVerb(c, y, h);
    else if (c < 0x70) SearchOther(c, y, h);
    if (Stopped()) {
      const QELStatus st = m_nSearchStatus;
      FreeResult();
      return st;
    }
  }
  // A later miss overwrites the status of an earlier hit, so success is judged by the entry count.
  // With no entries, the status of the last lookup picks the answer.
  if (m_Out.nTan == 0) return m_nSearchStatus == QS_BadArgument ? QS_BadArgument : QS_NoData;
  RemoveDuplicates();
  return QS_Success;
}

// On success the entries move to out and m_Out is emptied, so the next search cannot free what the
// caller now owns. Whatever out held before is overwritten, not released.
QELStatus QTkwDic::SearchCreate(const QTkwPrmW *prm, QTkwOut *out) {
  if (!IsOpen() || m_nStatus != QS_Success) return QS_NotReady;
  if (!prm || !out) return QS_BadArgument;
  const QELStatus st = SearchDic(prm->pYomi, prm->nYomi, prm->pHyoki, prm->nHyoki, prm->pHinshi, prm->nHinshi);
  if (st == QS_Success) {
    *out = m_Out;
    m_Out = {0, nullptr};
    m_nOutCap = 0;
  } else {
    FreeResult();
  }
  return st;
}

// Decodes the reading into a local buffer that only has to live through the call below. More than
// 33 units are refused, a tighter limit than the 64 of the UTF-16 form.
QELStatus QTkwDic::SearchCreate(const QTkwPrmB *prm, QTkwOut *out) {
  if (!IsOpen() || m_nStatus != QS_Success) return QS_NotReady;
  if (!prm || !out || !prm->pYomi) return QS_BadArgument;
  const int16_t bytes = LenBcsN(prm->pYomi, 256);
  uint16_t yomi[34] = {};
  const int16_t n = bytes > 0 ? YmsToWcsExt(prm->pYomi, bytes, yomi, 34, 0) : 0;
  if (n <= 0 || n > 33) return QS_BadArgument;
  QTkwPrmW w = {yomi, static_cast<uint16_t>(n), prm->pHyoki, prm->nHyoki, prm->pHinshi, prm->nHinshi};
  return SearchCreate(&w, out);
}

// ---------------------------------------------------------------------------------------
// Plain functions

QTkwDic *QTkwDic_Create() { return new (std::nothrow) QTkwDic(); }

void QTkwDic_Delete(QTkwDic *dic) { delete dic; }

QELStatus QTkwDic_Open(QTkwDic *dic, const char *path) { return dic ? dic->Open(path) : QS_NotReady; }

QELStatus QTkwDic_Close(QTkwDic *dic) { return dic ? dic->Close() : QS_NotReady; }

QELStatus QTkwDic_SearchCreateB(QTkwDic *dic, const QTkwPrmB *prm, QTkwOut *out) {
  return dic ? dic->SearchCreate(prm, out) : QS_NotReady;
}

QELStatus QTkwDic_SearchCreateW(QTkwDic *dic, const QTkwPrmW *prm, QTkwOut *out) {
  return dic ? dic->SearchCreate(prm, out) : QS_NotReady;
}

QELStatus QTkwDic_SearchDelete(QTkwDic *dic, QTkwOut *out) {
  if (!dic) return QS_NotReady;
  QTkwDic::SearchDelete(out);
  return QS_Success;
}
