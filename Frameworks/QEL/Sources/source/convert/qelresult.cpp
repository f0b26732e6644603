// The result model: clause and candidate records, candidate ranking, sorting, usage
// contexts and the field glue.
#include "qelresult.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "qelbunya.h"
#include "qelcode.h"
#include "qeldicmgr.h"
#include "qelgi.h"
#include "qelrec.h"
#include "qelsrcstr.h"
#include "qelstr.h"

// The record sizes are pinned at compile time, so a field added to or taken from one of these
// records stops the build here until the expected size is changed too.
static_assert(sizeof(QFuzInf) == 8, "QFuzInf is 8 bytes");
static_assert(sizeof(QClsInf) == 632, "QClsInf layout");
static_assert(sizeof(QCandInf) == 408, "QCandInf layout");
static_assert(sizeof(QELClsInf) == 2, "QELClsInf is two bytes");

namespace {

// Copies at most QRES_MAXTEXT units (len 0: up to the terminator) and terminates.
uint16_t CopyText(uint16_t *dst, const uint16_t *src, uint16_t len) {
  // A null source gives an empty text. Copying also ends at a zero unit inside len, so the
  // returned count can be smaller than the length asked for, and longer texts are clipped without
  // a status. The target needs room for QRES_MAXTEXT + 1 units.
  uint16_t n = 0;
  if (src) {
    uint16_t limit = (len == 0 || len > QRES_MAXTEXT) ? QRES_MAXTEXT : len;
    while (n < limit && src[n]) {
      dst[n] = src[n];
      ++n;
    }
  }
  dst[n] = 0;
  return n;
}

bool InRange(uint16_t v, uint16_t lo, uint16_t hi) { return v >= lo && v <= hi; }

// The usage context of an independent part with its grammar information.
void FillYorData(QYorData *ctx, const QJriInf &jri, const uint8_t *gi, uint16_t giLen, uint16_t kaku,
                 uint16_t link) {
  // Kinds 7 and 8 describe their m_Post part, other kinds m_Main. The offset counts the key units
  // in front of that part: with an m_Pre key of 1 and an m_Main key of 3, a kind 7 record gets
  // offset 4 and a kind 2 record offset 1.
  ctx->Clear();
  const bool trail = jri.m_nKind == 7 || jri.m_nKind == 8;
  const QWrdInf &w = trail ? jri.m_Post : jri.m_Main;
  uint16_t offset = jri.m_Pre.m_nKeyLen;
  if (trail) offset = static_cast<uint16_t>(offset + jri.m_Main.m_nKeyLen);
  ctx->m_nWordId = w.m_nWordId;
  ctx->m_aFix[0] = static_cast<uint8_t>(offset);
  ctx->m_aFix[1] = w.m_nKeyLen;
  ctx->m_nClass = static_cast<uint8_t>(jri.m_nClass);
  ctx->m_nGroup = kaku;
  ctx->m_nExtra = link;

  // The first grammar entry of the record's class ends the search, even if it holds no gainen
  // numbers; entries of the same class further on are not looked at.
  QGiTbl tbl;
  tbl.SetData(gi, giLen > QRES_MAXGI ? QRES_MAXGI : giLen);
  for (uint16_t i = 0; i < tbl.m_nCount; ++i) {
    if (tbl.m_Inf[i].m_nClass != jri.m_nClass) continue;
    if (tbl.m_Inf[i].m_nGaiNum) ctx->SetGainen(tbl.m_Inf[i].m_nGaiNum, tbl.m_Inf[i].m_nGainen);
    break;
  }
  // Without numbers from the grammar information, kind 2 takes one fixed value by class: 0x43
  // gives index 2 and so the value 2. The range test also keeps the index inside the six entries.
  if (ctx->m_nGainenCnt == 0 && jri.m_nKind == 2 && InRange(jri.m_nClass, 0x41, 0x46)) {
    static const uint16_t kNameGainen[6] = {4, 1, 2, 3, 2, 3};
    ctx->SetGainen(1, &kNameGainen[jri.m_nClass - 0x41]);
  }
}

uint32_t ContextWordId(const QJriInf &jri) {
  // This must pick the same part as FillYorData, because CmpYorData compares the result with the
  // word id stored there.
  return (jri.m_nKind == 7 || jri.m_nKind == 8) ? jri.m_Post.m_nWordId : jri.m_Main.m_nWordId;
}

// Classes a single-kanji run does not take in.
bool IsRunStopClass(uint16_t c) {
  return InRange(c, 0x4D, 0x4F) || InRange(c, 0x54, 0x56) || InRange(c, 0x65, 0x68);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Records

void QClsInf::Clear() {
  // Texts and grammar bytes are wiped in full, not just their lengths. The constructor takes its
  // records from calloc without calling Clear, so a field whose cleared value is not zero would
  // start out wrong.
  m_nPos = m_nSrcLen = 0;
  m_Jri.Clear();
  m_Fuz.Clear();
  m_nYomiLen = m_nHyokiLen = m_nGiLen = 0;
  m_nType = m_nRight = m_nKaku = m_nForm = 0;
  m_nLearn = 0;
  m_nReqLen = m_nLink = 0;
  m_FuzElem = QFUZINF{};
  std::memset(m_szYomi, 0, sizeof m_szYomi);
  std::memset(m_szHyoki, 0, sizeof m_szHyoki);
  std::memset(m_aGI, 0, sizeof m_aGI);
}

// The stored length is the one CopyText really copied, not the length passed in.
void QClsInf::SetYomi(const uint16_t *text, uint16_t len) { m_nYomiLen = CopyText(m_szYomi, text, len); }
void QClsInf::SetHyoki(const uint16_t *text, uint16_t len) { m_nHyokiLen = CopyText(m_szHyoki, text, len); }

QELStatus QClsInf::GetYorData(QYorData *ctx) const {
  if (!ctx) return QS_BadArgument;
  FillYorData(ctx, m_Jri, m_aGI, m_nGiLen, m_nKaku, m_nLink);
  return QS_Success;
}

int QClsInf::CmpYorData(const QYorData *ctx) const {
  if (!ctx) return QS_BadArgument;
  // Only the word id and m_nKaku count. The class is left out, so the class that SetYorData may
  // rewrite to 0x4E does not make a committed clause look different.
  return (ctx->m_nWordId == ContextWordId(m_Jri) && ctx->m_nGroup == m_nKaku) ? 0 : 1;
}

void QCandInf::Clear() {
  m_Jri.Clear();
  m_Fuz.Clear();
  m_nYomiLen = m_nHyokiLen = m_nGiLen = 0;
  m_nKind = m_nRight = m_nKaku = m_nForm = 0;
  m_nLearn = 0;
  std::memset(m_szHyoki, 0, sizeof m_szHyoki);
  std::memset(m_aGI, 0, sizeof m_aGI);
}

void QCandInf::Copy(const QClsInf &cls) {
  // The clause type becomes the candidate kind. m_Fuz stays cleared, and of the reading only the
  // length is taken over. The link is not carried either, which is why a candidate's usage context
  // is filled with link 0.
  Clear();
  m_Jri = cls.m_Jri;
  m_nYomiLen = cls.m_nYomiLen;
  m_nGiLen = cls.m_nGiLen > QRES_MAXGI ? QRES_MAXGI : cls.m_nGiLen;
  m_nKind = cls.m_nType;
  m_nRight = cls.m_nRight;
  m_nKaku = cls.m_nKaku;
  m_nForm = cls.m_nForm;
  m_nLearn = cls.m_nLearn;
  SetHyoki(cls.m_szHyoki, cls.m_nHyokiLen);
  std::memcpy(m_aGI, cls.m_aGI, m_nGiLen);
}

void QCandInf::SetHyoki(const uint16_t *text, uint16_t len) { m_nHyokiLen = CopyText(m_szHyoki, text, len); }

bool QCandInf::IsSameHyoki(const QCandInf &other) const {
  return m_nHyokiLen == other.m_nHyokiLen &&
         std::memcmp(m_szHyoki, other.m_szHyoki, m_nHyokiLen * sizeof(uint16_t)) == 0;
}

bool QCandInf::IsSameJriInf(const QCandInf &other) const {
  // The test is not symmetric: class 0x62 and flag 0x4000 are checked in the other record only.
  // With equal tails, class 0x30 accepts a 0x2B record, but 0x2B does not accept a 0x30 one. Keep
  // the order of the operands when calling it.
  if (m_Jri.m_nKeyLen != other.m_Jri.m_nKeyLen) return false;
  const uint16_t c = m_Jri.m_nClass, oc = other.m_Jri.m_nClass;
  if (oc == 0x62) return false;
  if (other.m_Jri.m_Main.m_nFlags & 0x4000) return false;
  if ((m_Jri.m_Main.m_nFlags ^ other.m_Jri.m_Main.m_nFlags) & 0x0F00) return false;

  // The independent part covers the whole reading here. Classes 0x43, 0x44 and 0x5F insist on
  // their own class, while the remaining ones accept what passed the tests above.
  if (m_Jri.m_nYomiLen >= m_nYomiLen) {  // no tail
    if (c == 0x43 || c == 0x44) return oc == c;
    if (c == 0x5F) return oc == 0x5F;
    return true;
  }
  // With a tail, m_Fuz.m_nHyokiId must agree first; then classes are matched by group, 0x01 to
  // 0x23 forming one and 0x24 to 0x2A with 0x2F another.
  if (m_Fuz.m_nHyokiId != other.m_Fuz.m_nHyokiId) return false;
  if (InRange(c, 0x01, 0x23)) return InRange(oc, 0x01, 0x23);
  auto adj = [](uint16_t v) { return InRange(v, 0x24, 0x2A) || v == 0x2F; };
  if (adj(c)) return adj(oc);
  if (InRange(oc, 0x2B, 0x2E)) return true;
  if (InRange(c, 0x2B, 0x2E)) return false;
  return true;
}

void QCandInf::ToKata() {
  WcsToKata(m_szHyoki, m_nHyokiLen);
  // Small ka and ke still in hiragana after the library call are moved by hand: 0x3095 + 0x60 =
  // 0x30F5. Units already converted do not match the test, so they are not shifted twice.
  for (uint16_t i = 0; i < m_nHyokiLen; ++i) {
    if (m_szHyoki[i] == 0x3095 || m_szHyoki[i] == 0x3096) m_szHyoki[i] = static_cast<uint16_t>(m_szHyoki[i] + 0x60);
  }
}

void QCandInf::ToHira() {
  WcsToHira(m_szHyoki, static_cast<int16_t>(m_nHyokiLen));
  // The reverse step for small ka and ke: 0x30F6 - 0x60 = 0x3096.
  for (uint16_t i = 0; i < m_nHyokiLen; ++i) {
    if (m_szHyoki[i] == 0x30F5 || m_szHyoki[i] == 0x30F6) m_szHyoki[i] = static_cast<uint16_t>(m_szHyoki[i] - 0x60);
  }
}

int QCandInf::ToHalf() {
  // The conversion runs on a copy, so a negative result leaves the notation and its length
  // unchanged.
  uint16_t work[QRES_MAXTEXT + 1];
  std::memcpy(work, m_szHyoki, sizeof work);
  int16_t n = WcsToHalf(work, static_cast<int16_t>(m_nHyokiLen), static_cast<int16_t>(QRES_MAXTEXT));
  if (n >= 0) {  // a text that would grow past 100 units stays as it was
    std::memcpy(m_szHyoki, work, sizeof work);
    m_nHyokiLen = static_cast<uint16_t>(n);
    m_szHyoki[n] = 0;
  }
  // This looks at whichever text was kept, converted or not. 1 means that at least one unit is
  // still of type QCT_HANKANA or QCT_ZEN.
  for (uint16_t i = 0; i < m_nHyokiLen; ++i) {
    if (IsWcType(m_szHyoki[i], QCT_HANKANA | QCT_ZEN)) return 1;
  }
  return 0;
}

QELStatus QCandInf::GetYorData(QYorData *ctx) const {
  if (!ctx) return QS_BadArgument;
  FillYorData(ctx, m_Jri, m_aGI, m_nGiLen, m_nKaku, 0);
  return QS_Success;
}

// ---------------------------------------------------------------------------------------
// Construction

// calloc creates the records (plain ones, whose cleared state is all zero bytes).
static_assert(std::is_trivially_copyable_v<QClsInf> && std::is_trivially_destructible_v<QClsInf> &&
              std::is_trivially_copyable_v<QCandInf> && std::is_trivially_destructible_v<QCandInf>);

QResultStr::QResultStr(QBnyDic *mainBunya, QBnyDic *userBunya) {
  // Allocation failures do not throw. The object is then still constructed, with QS_NoMemory in
  // m_nStatus and, if the records failed, without the clause and candidate pointers being set
  // here, so the status has to be looked at before use.
  std::memset(m_aSelFlag, 0, sizeof m_aSelFlag);
  ResetSort();
  m_pRecords = static_cast<Records *>(std::calloc(1, sizeof(Records)));
  if (m_pRecords) {
    m_aCls = m_pRecords->cls;
    m_aCand = m_pRecords->cand;
    m_aSelInf = m_pRecords->sel;
  }
  m_pBunya = new (std::nothrow) QBunya(mainBunya, userBunya);
  m_nStatus = m_pBunya && m_pRecords ? QS_Success : QS_NoMemory;
}

QResultStr::~QResultStr() {
  delete m_pBunya;
  // The records came from calloc and have trivial destructors, so free is the matching release and
  // no destructor calls are needed.
  std::free(m_pRecords);
}

// ---------------------------------------------------------------------------------------
// Clauses

void QResultStr::ClearClauses(uint16_t from) {
  // from becomes the new count and the new cursor, so it must not be larger than m_nCount.
  for (uint16_t i = from; i < m_nCount; ++i) {
    m_aCls[i].Clear();
    m_aSelInf[i].Clear();
    m_aSelFlag[i] = 0;
    m_aYorData[i].Clear();
  }
  m_nCount = from;
  m_nCur = from;
}

QELStatus QResultStr::AddClsInf(const QClsInf &rec) {
  if (m_nCount >= QRES_MAXCLS) return QS_TooManyClauses;
  // The record goes in at the cursor, not at the end of the list. The four parallel arrays move
  // together, from the top down so that no entry is overwritten before it is copied. Start
  // positions of the later clauses stay as they are; ModClsInf shifts them.
  const uint16_t at = m_nCur;
  for (uint16_t i = m_nCount; i > at; --i) {
    m_aCls[i] = m_aCls[i - 1];
    m_aSelInf[i] = m_aSelInf[i - 1];
    m_aSelFlag[i] = m_aSelFlag[i - 1];
    m_aYorData[i] = m_aYorData[i - 1];
  }
  m_aCls[at] = rec;
  m_aSelInf[at].Clear();
  m_aSelFlag[at] = 0;
  m_aYorData[at].Clear();
  ++m_nCount;
  ++m_nCur;
  // The repair runs after the count was raised, since it walks up to m_nCount and the last shifted
  // clause would be missed otherwise.
  RepairLinksAdd(at);
  return QS_Success;
}

// A clause inserted at idx: later clauses whose backward link spans it, and earlier clauses
// whose forward link spans it, lose the link unless it meets the new clause's own link.
void QResultStr::RepairLinksAdd(uint16_t idx) {
  // A link holds a backward distance in bits 8 to 11 and a forward distance in bits 0 to 3.
  // Directly behind the new clause (d = 1) a backward distance of 1 crosses it and is dropped,
  // unless the new clause's forward distance is also 1. At d = 2 the same distance ends behind the
  // new clause and stays.
  const uint16_t n = m_aCls[idx].m_nLink;
  const uint16_t nBack = (n >> 8) & 0xF, nFwd = n & 0xF;
  for (uint16_t j = idx + 1, d = 1; j < m_nCount; ++j, ++d) {
    uint16_t &link = m_aCls[j].m_nLink;
    uint16_t back = (link >> 8) & 0xF;
    if (back >= d && back != nFwd) link &= 0x00FF;
  }
  for (uint16_t d = 1; d <= idx; ++d) {
    uint16_t &link = m_aCls[idx - d].m_nLink;
    uint16_t fwd = link & 0xF;
    if (fwd >= d && fwd != nBack) link &= 0xFF00;
  }
}

// k clauses were taken out at first: links that reached into them go.
void QResultStr::RepairLinksDel(uint16_t first, uint16_t k) {
  (void)k;
  // The list is already closed up, so distances are counted to the gap and k plays no part. The
  // clause just before the gap loses a forward distance of 1 or more; the one before that keeps a
  // distance of 1 and loses 2.
  for (uint16_t d = 1; d <= first; ++d) {
    uint16_t &link = m_aCls[first - d].m_nLink;
    if ((link & 0xF) >= d) link &= 0xFF00;
  }
  for (uint16_t j = first, d = 1; j < m_nCount; ++j, ++d) {
    uint16_t &link = m_aCls[j].m_nLink;
    if (((link >> 8) & 0xF) >= d) link &= 0x00FF;
  }
}

QELStatus QResultStr::SetClsInf(uint16_t n, const QClsInf &rec) {
  // Clause numbers are 1-based. The selection and usage context held for this clause are left as
  // they are.
  if (n == 0 || n > m_nCount) return QS_Failed;
  m_aCls[n - 1] = rec;
  return QS_Success;
}

QELStatus QResultStr::GetClsInf(uint16_t n, QClsInf &rec) const {
  if (n == 0 || n > m_nCount) return QS_Failed;
  rec = m_aCls[n - 1];
  return QS_Success;
}

QELStatus QResultStr::GetClsPart(uint16_t from, uint16_t *reading, uint16_t readingCap, uint16_t *notation,
                                 uint16_t notationCap, uint8_t *info, uint16_t infoCap, uint16_t *count) const {
  // Output ends at the cursor, not at the last clause. All space checks for a clause come before
  // its first write, so a clause is delivered whole or not at all, and count tells how many are
  // complete even when the status is an error.
  if (from == 0) from = 1;
  if (reading && readingCap) reading[0] = 0;
  if (notation && notationCap) notation[0] = 0;
  uint16_t written = 0, rUsed = 0, nUsed = 0, iUsed = 0;
  QELStatus st = QS_Success;
  for (uint16_t i = from; i <= m_nCur; ++i) {
    const QClsInf &c = m_aCls[i - 1];
    const uint16_t yl = c.m_nYomiLen > QRES_MAXTEXT ? QRES_MAXTEXT : c.m_nYomiLen;
    const uint16_t hl = c.m_nHyokiLen > QRES_MAXTEXT ? QRES_MAXTEXT : c.m_nHyokiLen;
    // The >= keeps one unit for the terminator: 5 units with 5 left do not fit.
    if (reading && yl >= readingCap - rUsed) {
      st = QS_TextBufferTooSmall;
      break;
    }
    if (notation && hl >= notationCap - nUsed) {
      st = QS_TextBufferTooSmall;
      break;
    }
    // info is required, unlike the two text buffers: without it the first clause already ends with
    // QS_BufferTooSmall.
    if (!info || infoCap - iUsed < 2) {
      st = QS_BufferTooSmall;
      break;
    }
    if (reading) {
      std::memcpy(reading + rUsed, c.m_szYomi, yl * sizeof(uint16_t));
      rUsed = static_cast<uint16_t>(rUsed + yl);
      reading[rUsed] = 0;
    }
    if (notation) {
      std::memcpy(notation + nUsed, c.m_szHyoki, hl * sizeof(uint16_t));
      nUsed = static_cast<uint16_t>(nUsed + hl);
      notation[nUsed] = 0;
    }
    // Each clause gets two bytes: its reading length, or its source length when no reading buffer
    // was given, and then its notation length.
    uint16_t first = reading ? yl : c.m_nSrcLen;
    info[iUsed++] = static_cast<uint8_t>(first > 255 ? 255 : first);
    info[iUsed++] = static_cast<uint8_t>(hl);
    ++written;
  }
  if (count) *count = written;
  return st;
}

QELStatus QResultStr::GetClsAll(uint16_t *reading, uint16_t readingCap, uint16_t *notation, uint16_t notationCap,
                                uint8_t *info, uint16_t infoCap, uint16_t *count) {
  // The cursor is moved to the end because GetClsPart stops there. It stays there afterwards, so a
  // following AddClsInf appends.
  m_nCur = m_nCount;
  return GetClsPart(1, reading, readingCap, notation, notationCap, info, infoCap, count);
}

uint16_t QResultStr::GetClsPos(uint16_t n) const {
  if (m_nCount == 0) return 0;
  // 0 asks for the clause at the cursor. A number past the last clause gives the end of the text
  // covered: a last clause at 7 with length 3 answers 10.
  if (n == 0) n = static_cast<uint16_t>(m_nCur + 1);
  if (n > m_nCount) return static_cast<uint16_t>(m_aCls[m_nCount - 1].m_nPos + m_aCls[m_nCount - 1].m_nSrcLen);
  return m_aCls[n - 1].m_nPos;
}

uint16_t QResultStr::GetClsLen(uint16_t n, uint16_t k) const {
  if (n == 0 || n > m_nCount) return 0;
  // The 32-bit index keeps n + k from wrapping for a large k; clauses past the end add nothing.
  uint32_t sum = 0;
  for (uint32_t i = n; i < static_cast<uint32_t>(n) + k && i <= m_nCount; ++i) sum += m_aCls[i - 1].m_nSrcLen;
  return static_cast<uint16_t>(sum);
}

uint16_t QResultStr::GoToCls(uint16_t n) {
  // m_nCur counts the clauses in front of the cursor, so going to clause n stores n - 1. 0 only
  // asks for the present clause number, and numbers past the end put the cursor behind the last
  // clause.
  if (n == 0) return static_cast<uint16_t>(m_nCur + 1);
  if (n > m_nCount) {
    m_nCur = m_nCount;
    return static_cast<uint16_t>(m_nCount + 1);
  }
  m_nCur = static_cast<uint16_t>(n - 1);
  return n;
}

void QResultStr::ModClsInf(uint16_t n, int16_t delta) {
  uint16_t from = n == 0 ? m_nCur : static_cast<uint16_t>(n - 1);
  for (uint16_t i = from; i < m_nCount; ++i) m_aCls[i].m_nPos = static_cast<uint16_t>(m_aCls[i].m_nPos + delta);
}

QELStatus QResultStr::DelClsInf(uint16_t n, uint16_t k) {
  if (n == 0 || n > m_nCount) return QS_Failed;
  const uint16_t first = static_cast<uint16_t>(n - 1);
  // k is cut to the clauses that exist. If the range covers no source text, which includes k = 0,
  // nothing is deleted and the call fails.
  if (k > m_nCount - first) k = static_cast<uint16_t>(m_nCount - first);
  uint32_t removed = 0;
  for (uint16_t i = first; i < first + k; ++i) removed += m_aCls[i].m_nSrcLen;
  if (removed == 0) return QS_Failed;
  // Later clauses move down and their positions drop by the removed source length: after taking
  // out 4 units, a clause at 10 starts at 6.
  for (uint16_t i = first; i + k < m_nCount; ++i) {
    m_aCls[i] = m_aCls[i + k];
    m_aCls[i].m_nPos = static_cast<uint16_t>(m_aCls[i].m_nPos - removed);
    m_aSelInf[i] = m_aSelInf[i + k];
    m_aSelFlag[i] = m_aSelFlag[i + k];
    m_aYorData[i] = m_aYorData[i + k];
  }
  const uint16_t newCount = static_cast<uint16_t>(m_nCount - k);
  for (uint16_t i = newCount; i < m_nCount; ++i) {
    m_aCls[i].Clear();
    m_aSelInf[i].Clear();
    m_aSelFlag[i] = 0;
    m_aYorData[i].Clear();
  }
  m_nCount = newCount;
  // The cursor is left at the gap, so the next AddClsInf fills it. Links are repaired after the
  // count is lowered, as the repair walks the shortened list.
  m_nCur = first;
  RepairLinksDel(first, k);
  return QS_Success;
}

uint16_t QResultStr::ClearClause(uint16_t pos) {
  // Clearing starts one clause before the one that reaches pos. With clauses at 0, 3 and 5 of
  // lengths 3, 2 and 4, pos 6 lies in the third, so the second and third go and 3 is returned. If
  // nothing is found, no clause is cleared and the result is 0, the same as for a start at 0.
  for (uint16_t i = 0; i + 1 < m_nCount; ++i) {
    const QClsInf &next = m_aCls[i + 1];
    if (next.m_nPos + next.m_nSrcLen >= pos) {
      uint16_t at = m_aCls[i].m_nPos;
      ClearClauses(i);
      return at;
    }
  }
  return 0;
}

int QResultStr::CheckClause(uint16_t mode, uint16_t *pos, uint16_t *len) {
  if (m_nCur < 2) return 0;
  // The seed is the first clause before the cursor with class 0x62 and no required length. Mode 2
  // also wants at least four clauses from the seed up to the cursor: seed index 3 with the cursor
  // at 6 leaves 3 and ends the check.
  uint16_t seed = m_nCur;
  for (uint16_t i = 0; i < m_nCur; ++i) {
    if (m_aCls[i].m_nReqLen == 0 && m_aCls[i].m_Jri.m_nClass == 0x62) {
      seed = i;
      break;
    }
  }
  if (seed == m_nCur) return 0;
  if (mode == 2 && m_nCur - seed < 4) return 0;

  auto shortOne = [](const QClsInf &c) { return c.m_nYomiLen <= 3 && c.m_nHyokiLen <= 2 && !IsRunStopClass(c.m_Jri.m_nClass); };
  uint16_t s = seed;
  // Going left, a clause joins if its type is 28, or if it is short and has m_nKaku 18. A required
  // length stops the run.
  while (s > 0) {
    const QClsInf &c = m_aCls[s - 1];
    if (c.m_nReqLen != 0) break;
    if (c.m_nType != 28 && !(shortOne(c) && c.m_nKaku == 18)) break;
    --s;
  }
  uint16_t e = seed;
  // Going right, a short clause with another m_nKaku is still taken in, but it closes the run.
  while (e + 1 < m_nCur) {
    const QClsInf &c = m_aCls[e + 1];
    if (c.m_nType != 28 && !shortOne(c)) break;
    ++e;
    if (c.m_nKaku != 18) break;
  }
  // A seed with no neighbour to join is left alone.
  if (s == seed && e == seed) return 0;

  // Position and length are read first, because DelClsInf overwrites or clears these records. It
  // also leaves the cursor at the start of the removed run, where new clauses are then inserted.
  const uint16_t at = m_aCls[s].m_nPos;
  const uint16_t total = GetClsLen(static_cast<uint16_t>(s + 1), static_cast<uint16_t>(e - s + 1));
  DelClsInf(static_cast<uint16_t>(s + 1), static_cast<uint16_t>(e - s + 1));
  if (pos) *pos = at;
  if (len) *len = total;
  return 1;
}

QELStatus QResultStr::SetSelInf(uint16_t n, const QCandInf &cand) {
  if (n == 0 || n > m_nCount) return QS_Failed;
  // The flag, not the record's content, tells whether a selection exists; MakeYorData and the
  // commit steps go by it.
  m_aSelInf[n - 1] = cand;
  m_aSelFlag[n - 1] = 1;
  return QS_Success;
}

QELStatus QResultStr::GetSelInf(uint16_t n, QCandInf &cand) const {
  if (n == 0 || n > m_nCount) return QS_Failed;
  if (!m_aSelFlag[n - 1]) return QS_NoData;
  cand = m_aSelInf[n - 1];
  return QS_Success;
}

QELStatus QResultStr::DelSelInf(uint16_t n) {
  // 0 drops the selections of all QRES_MAXCLS slots, including those behind the last clause.
  if (n == 0) {
    for (uint16_t i = 0; i < QRES_MAXCLS; ++i) {
      m_aSelFlag[i] = 0;
      m_aSelInf[i].Clear();
    }
    return QS_Success;
  }
  if (n > m_nCount) return QS_Failed;
  m_aSelFlag[n - 1] = 0;
  m_aSelInf[n - 1].Clear();
  return QS_Success;
}

void QResultStr::Clear(uint16_t flags) {
  if (flags & 1) ClearClauses(0);
  if (flags & 2) {
    for (uint16_t i = 0; i < m_nCandCnt; ++i) m_aCand[i].Clear();
    m_nCandCnt = 0;
    ResetSort();
  }
  if (flags & 4) {
    // This has to come before m_nFixCnt is reset below. With committed contexts the idle count
    // starts again, and the field is broken off unless the nearest context has class 0x68. Without
    // any, the idle count rises up to QRES_MAXIDLE, and the field is reset once it reaches
    // m_nResetCnt.
    if (m_pBunya) {
      if (m_nFixCnt > 0) {
        m_nIdleCnt = 0;
        if (m_aFix[0].m_nClass != 0x68) m_pBunya->BreakBunya();
      } else {
        if (m_nIdleCnt < QRES_MAXIDLE) ++m_nIdleCnt;
        if (m_nIdleCnt >= m_nResetCnt) m_pBunya->ResetBunya();
      }
    }
    for (uint16_t i = 0; i < m_nFixCnt; ++i) m_aFix[i].Clear();
    m_nFixCnt = 0;
    for (QYorData2 &n : m_aNext) n.Clear();
    m_nNextCnt = 0;
  }
}

// ---------------------------------------------------------------------------------------
// Candidates

void QResultStr::ResetSort() {
  m_nSortMode = 0;
  // The index starts as the identity, so SortCand can exchange entries without moving the
  // candidate records.
  for (uint16_t i = 0; i < QRES_MAXCAND; ++i) m_aSortIdx[i] = i;
}

QELStatus QResultStr::InsertCand(uint16_t at, const QCandInf &cand) {
  // A full list is refused before anything moves. at must not be larger than m_nCandCnt.
  if (m_nCandCnt >= QRES_MAXCAND) return QS_CandidateTableFull;
  for (uint16_t i = m_nCandCnt; i > at; --i) m_aCand[i] = m_aCand[i - 1];
  m_aCand[at] = cand;
  ++m_nCandCnt;
  return QS_Success;
}

void QResultStr::RemoveCand(uint16_t at) {
  // at must name an existing candidate; with an empty list the unsigned count would wrap.
  for (uint16_t i = at; i + 1 < m_nCandCnt; ++i) m_aCand[i] = m_aCand[i + 1];
  --m_nCandCnt;
  m_aCand[m_nCandCnt].Clear();
}

// With the whole count as limit, the new candidate is ranked and checked for duplicates against
// the complete list.
QELStatus QResultStr::AddCandInf(const QCandInf &cand) { return AddCandIn(cand, m_nCandCnt); }

QELStatus QResultStr::AddCandIn(const QCandInf &cand, uint16_t limit) {
  // A changed list drops any sort order laid over it.
  ResetSort();
  const uint16_t kind = cand.m_nKind;
  // Fixed kinds take no part in the ranking: they go to the very end, whatever the limit, and are
  // only compared with other fixed kinds for duplicates.
  if (QIsFixedKind(kind)) {
    for (uint16_t i = 0; i < m_nCandCnt; ++i) {
      if (QIsFixedKind(m_aCand[i].m_nKind) && m_aCand[i].IsSameHyoki(cand)) return QS_Success;
    }
    return InsertCand(m_nCandCnt, cand);
  }

  const bool newGroup30 = (kind & 0xFFF0) == 0x30;
  // The upper half of m_nLearn ranks first and the lower half breaks ties: 0x00020001 goes ahead
  // of 0x00010009, and 0x00020005 ahead of 0x00020003. When both upper halves are 0, the lower one
  // has no say in the place.
  const uint16_t hNew = static_cast<uint16_t>(cand.m_nLearn >> 16), lNew = static_cast<uint16_t>(cand.m_nLearn);
  const bool newSharesFirst = limit > 0 && cand.IsSameJriInf(m_aCand[0]);
  // Only records below limit are compared, and the new one lands at limit when it outranks none of
  // them. limit must not exceed m_nCandCnt.
  uint16_t ins = limit;
  for (uint16_t i = 0; i < limit; ++i) {
    QCandInf &c = m_aCand[i];
    // The first place found stays, since i < ins fails from then on. A 0x30 group candidate is
    // ranked only against its own kind, and a QCK_KEEP record is not pushed back by another kind.
    if (i < ins && !((newGroup30 && c.m_nKind != kind) || (c.m_nKind == QCK_KEEP && kind != QCK_KEEP))) {
      const uint16_t h = static_cast<uint16_t>(c.m_nLearn >> 16), l = static_cast<uint16_t>(c.m_nLearn);
      if (hNew > h) {
        ins = i;
      } else if (hNew == h && hNew != 0 && lNew > l) {
        ins = i;
      } else if (hNew == 0 && h == 0) {
        // Among unlearned candidates, one that fits the first record goes before the first one
        // that does not, and m_nRight 241 gives way to other values.
        if (i > 0 && newSharesFirst && !c.IsSameJriInf(m_aCand[0])) ins = i;
        if (c.m_nRight == 241 && cand.m_nRight != 241) ins = i;
      }
    }
    if (!cand.IsSameHyoki(c)) continue;

    // A duplicate notation: one record stays.
    if (c.m_nKind == QCK_KEEP && kind != QCK_KEEP) return QS_Success;
    const uint16_t tNew = cand.GetWordType(), tOld = c.GetWordType();
    // Word types 6 and 7 with the same notation exclude each other: 7 stays if the clause at the
    // cursor has a link, otherwise 6. The survivor keeps the old place in the list.
    if ((tNew == 6 && tOld == 7) || (tNew == 7 && tOld == 6)) {
      const bool linked = m_nCur < m_nCount && m_aCls[m_nCur].m_nLink != 0;
      const uint16_t keep = linked ? 7 : 6;
      if (tNew == keep) c = cand;
      return QS_Success;
    }
    if (cand.m_nLearn > c.m_nLearn) {
      // The better learned duplicate wins, but the old record stays, with the new learning value,
      // if its key is longer or if it fits the first record and the new one does not.
      QCandInf kept;
      if (c.m_Jri.m_nKeyLen > cand.m_Jri.m_nKeyLen ||
          (i > 0 && c.IsSameJriInf(m_aCand[0]) && !cand.IsSameJriInf(m_aCand[0]))) {
        kept = c;
        kept.m_nLearn = cand.m_nLearn;
      } else {
        kept = cand;
      }
      // The kept record moves up to its new place and those between shift down by one, so the
      // count does not change. kept has to be a copy, because the shift overwrites the slot c
      // refers to.
      if (ins < i) {
        for (uint16_t j = i; j > ins; --j) m_aCand[j] = m_aCand[j - 1];
        m_aCand[ins] = kept;
      } else {
        c = kept;
      }
      return QS_Success;
    }
    if (i == 0) return QS_Success;
    const QCandInf &first = m_aCand[0];
    // This is taken before c can be replaced below, so the later test still speaks of the old
    // record.
    const bool oldShares = c.IsSameJriInf(first);
    if (cand.m_nLearn == c.m_nLearn) {
      if ((cand.m_nKaku == first.m_nKaku && c.m_nKaku != first.m_nKaku) ||
          (cand.m_nRight == first.m_nRight && c.m_nRight != first.m_nRight) || (c.m_nKaku == 0 && cand.m_nKaku != 0)) {
        c = cand;
      }
    }
    if (cand.IsSameJriInf(first) && !oldShares) {
      // The slot's learning value survives the exchange, because the order of the list depends on
      // it.
      const uint32_t learn = c.m_nLearn;
      c = cand;
      c.m_nLearn = learn;
    }
    return QS_Success;
  }
  return InsertCand(ins, cand);
}

QELStatus QResultStr::SetCandInf(uint16_t n, const QCandInf &cand) {
  if (n == 0 || n > m_nCandCnt) return QS_Failed;
  // n counts in the order shown, so under a sort it goes through the index to reach the stored
  // record.
  m_aCand[m_nSortMode ? m_aSortIdx[n - 1] : n - 1] = cand;
  return QS_Success;
}

QELStatus QResultStr::GetCandInf(uint16_t n, QCandInf &cand) const {
  if (n == 0 || n > m_nCandCnt) return QS_Failed;
  cand = m_aCand[m_nSortMode ? m_aSortIdx[n - 1] : n - 1];
  return QS_Success;
}

QELStatus QResultStr::GetCandAll(uint16_t *texts, uint16_t capacity, uint8_t *info, uint16_t infoCap,
                                 uint16_t *count) const {
  if (count) *count = 0;
  if (m_nCandCnt == 0) return QS_NoData;
  uint16_t used = 0, iUsed = 0, written = 0;
  QELStatus st = QS_Success;
  for (uint16_t n = 0; n < m_nCandCnt; ++n) {
    const QCandInf &c = m_aCand[m_nSortMode ? m_aSortIdx[n] : n];
    const uint16_t len = c.m_nHyokiLen > QRES_MAXTEXT ? QRES_MAXTEXT : c.m_nHyokiLen;
    // The notation, its terminator and the closing terminator must fit.
    if (!texts || static_cast<uint32_t>(used) + len + 1 >= capacity || !info || infoCap - iUsed < 2) {
      st = QS_BufferTooSmall;
      break;
    }
    std::memcpy(texts + used, c.m_szHyoki, len * sizeof(uint16_t));
    used = static_cast<uint16_t>(used + len);
    texts[used++] = 0;
    info[iUsed++] = static_cast<uint8_t>(len);
    info[iUsed++] = static_cast<uint8_t>(c.m_nKind);
    ++written;
  }
  // The list is closed on the error path too, as long as there is room for the terminator.
  if (texts && used < capacity) texts[used] = 0;
  if (count) *count = written;
  return st;
}

QELStatus QResultStr::SortCand(uint16_t type) {
  if (type == 0) {
    ResetSort();
    return QS_Success;
  }
  const uint16_t keep = m_nSortMode;
  ResetSort();
  m_nSortMode = keep;
  // The low byte picks the comparison and bit 0x1000 reverses it: 0x1002 sorts by CmpWcsR in
  // descending order.
  const uint16_t lb = type & 0xFF;
  if (lb >= 3 && lb <= 6) return QS_NotImplemented;
  if (lb != 1 && lb != 2) return QS_BadArgument;
  const bool desc = (type & 0x1000) != 0;
  auto cmp = [&](const QCandInf &a, const QCandInf &b) {
    int r = lb == 1 ? CmpWcs(a.m_szHyoki, b.m_szHyoki)
                    : QSrcStr::CmpWcsR(a.m_szHyoki, a.m_nHyokiLen, b.m_szHyoki, b.m_nHyokiLen);
    return desc ? -r : r;
  };
  // Only the index entries are exchanged. A fixed kind at j is passed over, so it is not pulled
  // ahead of an earlier entry.
  for (uint16_t i = 0; i < m_nCandCnt; ++i) {
    for (uint16_t j = static_cast<uint16_t>(i + 1); j < m_nCandCnt; ++j) {
      if (QIsFixedKind(m_aCand[m_aSortIdx[j]].m_nKind)) continue;
      if (cmp(m_aCand[m_aSortIdx[i]], m_aCand[m_aSortIdx[j]]) > 0) {
        uint16_t t = m_aSortIdx[i];
        m_aSortIdx[i] = m_aSortIdx[j];
        m_aSortIdx[j] = t;
      }
    }
  }
  m_nSortMode = type;
  return QS_Success;
}

QELStatus QResultStr::SetCandType(uint16_t dicNo) {
  if (dicNo == 0) return QS_BadArgument;
  for (uint16_t i = 0; i < m_nCandCnt; ++i) {
    QCandInf &c = m_aCand[i];
    // The top byte of the word id is the dictionary number. A match moves the kind from the 0x10
    // group to the 0x20 group and keeps its low digit: 0x13 becomes 0x23.
    if ((c.m_nKind & 0xFFF0) == 0x10 && (c.m_Jri.m_Main.m_nWordId >> 24) == dicNo) {
      c.m_nKind = static_cast<uint16_t>(0x20 | (c.m_nKind & 0xF));
    }
  }
  return QS_Success;
}

// ---------------------------------------------------------------------------------------
// Usage contexts

void QResultStr::MakeYorData(uint16_t idx) {
  // A selection takes precedence over the clause's own record. idx is 0-based here.
  if (m_aSelFlag[idx])
    m_aSelInf[idx].GetYorData(&m_aYorData[idx]);
  else
    m_aCls[idx].GetYorData(&m_aYorData[idx]);
}

uint16_t QResultStr::GetYorData(QYorData *out, uint16_t max) {
  if (!out || max == 0) return 0;
  // Contexts are collected nearest first: the clauses before the cursor from last to first, then
  // the committed ones in m_aFix.
  uint16_t got = 0;
  uint16_t breaks = 0;
  // Collected demonstratives still waiting for their referent.
  uint16_t pending[QRES_MAXCLS];
  uint16_t nPending = 0;

  // Answers false when the walk ends.
  auto visit = [&](const QYorData &c, bool committed) {
    // Classes 0x65 and 0x66 end the walk only in committed text.
    if (committed && (c.m_nClass == 0x65 || c.m_nClass == 0x66)) return false;
    // A demonstrative that matches is removed by moving the last pending entry into its slot, so p
    // stays put to test that entry as well. This runs before c is added, so a demonstrative is not
    // compared with itself.
    for (uint16_t p = 0; p < nPending;) {
      if (out[pending[p]].EqShijigo(c))
        pending[p] = pending[--nPending];
      else
        ++p;
    }
    // After the first class 0x68 nothing more is collected, but waiting demonstratives may still
    // look further back; the second one ends the walk.
    if (c.m_nClass == 0x68) {
      if (++breaks >= 2) return false;
    }
    if (breaks == 0 && got < max) {
      out[got] = c;
      if (c.IsShijigo() && nPending < QRES_MAXCLS) pending[nPending++] = got;
      ++got;
    }
    // Even with out full, the walk goes on while a demonstrative is waiting.
    return nPending > 0 || (breaks == 0 && got < max);
  };

  bool go = true;
  for (uint16_t i = m_nCur; go && i > 0; --i) {
    MakeYorData(static_cast<uint16_t>(i - 1));
    go = visit(m_aYorData[i - 1], false);
  }
  for (uint16_t i = 0; go && i < m_nFixCnt; ++i) go = visit(m_aFix[i], true);
  return got;
}

void QResultStr::SetYorData() {
  if (m_nCount == 0) return;
  const uint16_t move = m_nCount;
  // When the buffer would overflow, the oldest contexts at its end are dropped to make room for
  // the new clauses.
  const uint16_t keep = m_nFixCnt + move > QRES_MAXCLS ? static_cast<uint16_t>(QRES_MAXCLS - move) : m_nFixCnt;
  // The ranges overlap, so copying runs from the end. The signed index lets the loop end properly
  // when keep is 0.
  for (int i = keep - 1; i >= 0; --i) m_aFix[i + move] = m_aFix[i];
  for (uint16_t k = 0; k < move; ++k) {
    // The last clause lands in m_aFix[0], which keeps the nearest context first, as GetYorData and
    // CompareFix expect.
    const uint16_t idx = static_cast<uint16_t>(m_nCount - 1 - k);
    MakeYorData(idx);
    m_aFix[k] = m_aYorData[idx];
  }
  m_nFixCnt = static_cast<uint16_t>(keep + move);

  // A Latin word at the end of the committed text counts as one for what follows.
  QYorData &nearest = m_aFix[0];
  const uint16_t last = static_cast<uint16_t>(m_nCount - 1);
  const uint16_t *text = m_aSelFlag[last] ? m_aSelInf[last].m_szHyoki : m_aCls[last].m_szHyoki;
  const uint16_t len = m_aSelFlag[last] ? m_aSelInf[last].m_nHyokiLen : m_aCls[last].m_nHyokiLen;
  // Only the committed copy is changed. 0x00D7 and 0x00F7, the multiplication and division signs,
  // lie inside the Latin range and are left out.
  if (nearest.m_nGroup == 18 && nearest.m_nClass != 0x4E && len > 0 && len <= QRES_MAXTEXT) {
    const uint16_t ch = text[len - 1];
    const bool latin = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                       (ch >= 0x00C0 && ch <= 0x024F && ch != 0x00D7 && ch != 0x00F7);
    if (latin) nearest.m_nClass = 0x4E;
  }
}

int QResultStr::CompareFix() const {
  // 0 means that the clauses, taken from the last one backwards, match the nearest committed
  // contexts. Clause records are compared, not selections, and an empty clause list counts as a
  // match.
  for (uint16_t k = 0; k < m_nCount; ++k) {
    if (k >= m_nFixCnt) return 1;
    if (m_aCls[m_nCount - 1 - k].CmpYorData(&m_aFix[k]) != 0) return 1;
  }
  return 0;
}

void QResultStr::SetNextData(QSrcStr *reading) {
  for (QYorData2 &n : m_aNext) n.Clear();
  // Unlike m_aFix, m_aNext runs forward from the first clause, up to the cursor or QRES_MAXNEXT.
  m_nNextCnt = m_nCur < QRES_MAXNEXT ? m_nCur : QRES_MAXNEXT;
  for (uint16_t i = 0; i < m_nNextCnt; ++i) {
    MakeYorData(i);
    m_aNext[i] = m_aYorData[i];
    if (!reading || m_aCls[i].m_nSrcLen == 0) continue;
    QWordList *list = reading->Search(241, m_aCls[i].m_nPos, m_aCls[i].m_nSrcLen);
    if (!list) continue;
    // The top bit of the word ids is ignored in the comparison. The first record with the same
    // word ends the search, whether or not it has yorei data.
    const uint32_t want = m_aNext[i].m_nWordId & 0x7FFFFFFFu;
    for (uint32_t r = 1; r <= list->GetCount(); ++r) {
      QRecord *rec = list->GetRecord(static_cast<int>(r));
      if (!rec || (rec->GetWordId() & 0x7FFFFFFFu) != want) continue;
      uint16_t len = 0;
      const uint8_t *data = rec->GetYoreiPtrLen(&len);
      if (data && len) m_aNext[i].SetYorei(data, len, rec->GetWordType());
      break;
    }
    // The list returned by Search belongs to this method and is released for every clause that got
    // one.
    delete list;
  }
}

uint16_t QResultStr::GetNextData(const QYorData2 **out, uint16_t max) const {
  // The caller gets a pointer into this object's own array, so its contents change with the next
  // SetNextData or Clear with flag 4. The count ends before the first context of class 0x68.
  if (out) *out = m_aNext;
  uint16_t n = 0;
  while (n < m_nNextCnt && n < max && m_aNext[n].m_nClass != 0x68) ++n;
  return n;
}

// ---------------------------------------------------------------------------------------
// Fields

void QResultStr::SetBunyaData() {
  if (!m_pBunya) return;
  const uint16_t active = m_pBunya->GetCurrentBunya();
  // Where a selection replaced a word that scores in the current field, the selected word is
  // queued for that field with the replaced word's score.
  if (active) {
    for (uint16_t i = 0; i < m_nCount; ++i) {
      if (!m_aSelFlag[i]) continue;
      uint16_t weight = m_pBunya->GetBunyaScore(m_aCls[i].m_Jri.m_Main.m_nWordId);
      if (weight)
        m_pBunya->PutQueue(m_aSelInf[i].m_Jri.m_Main.m_nWordId, active, 0, static_cast<uint8_t>(weight));
    }
  }
  for (uint16_t i = 0; i < m_nCount; ++i) {
    m_pBunya->PutQueue(m_aSelFlag[i] ? m_aSelInf[i].m_Jri.m_Main.m_nWordId : m_aCls[i].m_Jri.m_Main.m_nWordId);
  }

  // A name followed by a word of a known field: the name learns that field.
  uint32_t name = 0;
  // The first clause that passes as a name is kept. After it, each 164 or 183 clause with field
  // data overwrites code and score, so the last such word decides.
  uint16_t code = 0, score = 0;
  for (uint16_t i = 0; i < m_nCount; ++i) {
    const QClsInf &c = m_aCls[i];
    if (!name) {
      const uint16_t r = c.m_nRight;
      if ((r == 91 || r == 134 || r == 135 || r == 136) && InRange(c.m_Jri.m_nClass, 0x42, 0x46))
        name = c.m_Jri.m_Main.m_nWordId;
      continue;
    }
    if (c.m_nRight == 164 || c.m_nRight == 183) {
      QBnyTbl tbl{};
      if (m_pBunya->SearchWord(c.m_Jri.m_Main.m_nWordId, &tbl) == QS_Success && tbl.count > 0) {
        code = tbl.data[0].code;
        score = tbl.data[0].score;
      }
    }
  }
  if (name && code && score) m_pBunya->PutQueue(name, code, 0, static_cast<uint8_t>(score));
}

// Without a field object each word scores 0.
uint16_t QResultStr::GetBunyaScore(uint32_t wordId) { return m_pBunya ? m_pBunya->GetBunyaScore(wordId) : 0; }

void QResultStr::ClearBunyaQueue() {
  if (m_pBunya) m_pBunya->ClearQueue();
}
