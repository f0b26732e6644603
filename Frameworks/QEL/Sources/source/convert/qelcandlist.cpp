// Candidate lists of fixed clauses, clause conversion by kind, history prediction, clause
// and candidate information, selection, notations and readings, and the kanji checks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "qelcdic.h"
#include "qelclslist.h"
#include "qelclssel.h"
#include "qelcode.h"
#include "qelconvert.h"
#include "qeldatefmt.h"
#include "qelenv.h"
#include "qelgi.h"
#include "qelgrade.h"
#include "qelgrmmgr.h"
#include "qeldict.h"
#include "qelhist.h"
#include "qelrec.h"
#include "qelresult.h"
#include "qelruiconv.h"
#include "qelsharemgr.h"
#include "qelsrcstr.h"
#include "qelstr.h"
#include "qeltkw.h"

namespace {

// Readings handed to a temporary model are cut to this many units first, so SetStr on such a model
// is not given more than its capacity.
constexpr uint16_t kTemp = 200;  // capacity of a temporary reading model
// The tag sits in the top bit of the learn value and marks the notation the clause already shows,
// or the one the caller supplied. It is combined with OR in MakeCandList, so the rest of the learn
// value survives.
constexpr uint32_t kOwnNotation = 0x80000000u;

// A null pointer counts as length 0, and counting stops at 0xFFFF so that the 16-bit counter
// cannot wrap round and loop forever.
uint16_t WLen(const uint16_t *s) {
  uint16_t n = 0;
  while (s && s[n] && n < 0xFFFF) ++n;
  return n;
}

bool AllSpace(const uint16_t *s, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i)
    if (!IsWcType(s[i], QCT_SPACE | QCT_BLANK)) return false;
  // An empty text does not count as blank, so callers have to handle length 0 themselves.
  return n > 0;
}

// 16- or 32-bit value by size; 42 for another size.
QELStatus PutValue(void *out, uint16_t size, uint32_t value) {
  // The caller's buffer size selects the width. With size 2 the upper 16 bits are dropped, so
  // 0x12345 is stored as 0x2345. The bytes are copied because out is an untyped pointer with no
  // promised alignment.
  if (size == 2) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(out, &v, 2);
  } else if (size == 4) {
    std::memcpy(out, &value, 4);
  } else {
    return QS_BadArgument;
  }
  return QS_Success;
}

// Word slot values for types 18-20, zero slots left out, then a 0.
QELStatus PutSlots(void *out, uint16_t size, uint16_t a, uint16_t b, uint16_t c) {
  if (size < 8) return QS_BadArgument;
  // Three values go into four zeroed units, so at least one closing 0 remains. Lengths 2, 0, 3 are
  // stored as 2, 3, 0, 0. Once the zero is left out, the reader can't tell which slot was empty.
  uint16_t v[4] = {}, n = 0;
  for (uint16_t x : {a, b, c})
    if (x) v[n++] = x;
  std::memcpy(out, v, 8);
  return QS_Success;
}

// Width class of a candidate: low byte half-width, high byte full-width forms.
uint16_t QGetCharWidth(uint32_t wordId, const uint16_t *notation) {
  // The top byte of the word id picks the rule and the low 24 bits are tested within it. A
  // full-width result is the half-width value shifted left by eight, for example 0x10 and 0x1000
  // for digits. For ids not covered by a special case, the first character of the notation
  // decides.
  const uint16_t dic = static_cast<uint16_t>(wordId >> 24);
  const uint32_t low = wordId & 0xFFFFFF;
  const uint16_t c = notation ? notation[0] : 0;
  const bool full = IsWcType(c, QCT_ZEN) != 0;
  switch (dic) {
    case 17:
      // The 0xAA0 bits are tested first, so a value with bits from both masks counts as
      // half-width. A low part of 0x20 gives 0x02 and one of 0x10 gives 0x200.
      return (low & 0xAA0) ? 0x02 : (low & 0x550) ? 0x200 : 0;
    case 18:
      // These exact values must be tested before the masks. 0x10020 has bit 0x20 set, so the 0x70
      // mask below would otherwise report it as full-width.
      if (low == 0x10020) return 0x01;
      if (low == 0x10010) return 0x100;
      return (low & 0x380) ? 0x01 : (low & 0x70) ? 0x100 : 0;
    case 19: {
      const uint32_t k = low & 0xF;
      if (k == 5 || k == 7 || k == 9) return 0x100;
      if (k == 6 || k == 8 || k == 10) return 0x01;
      return 0;
    }
    case 20:
      if (IsWcType(c, QCT_UPPER | QCT_LOWER)) return full ? 0x200 : 0x02;
      if (IsWcType(c, QCT_DIGIT)) return full ? 0x100 : 0x01;
      if (IsWcType(c, QCT_PUNCT)) return full ? 0x4000 : 0x40;
      return 0;
    default:
      break;
  }
  // Accented Latin letters count as letters here, but the multiplication sign 0xD7 and the
  // division sign 0xF7 lie in the same range and have to be left out.
  const bool latin = c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
  if (latin || IsWcType(c, QCT_UPPER | QCT_LOWER)) return full ? 0x2000 : 0x20;
  if (IsWcType(c, QCT_DIGIT)) return full ? 0x1000 : 0x10;
  if (IsWcType(c, QCT_PUNCT | QCT_SPACE | QCT_BLANK)) return full ? 0x4000 : 0x40;
  return 0;
}

// Both sides are folded to half-width lower case before comparing, so a full-width capital A
// matches a plain a.
bool SameLetter(uint16_t a, uint16_t b) { return ToWcLower(ToWcHalf(a)) == ToWcLower(ToWcHalf(b)); }

// A dictionary notation fitted to what was typed: widths (and, from the lower-case variant,
// capitals) follow the typed characters.
void Adapt(uint16_t *notation, uint16_t nl, const uint16_t *typed, uint16_t tl, bool lowerVariant, bool allFull,
           bool allUpper, bool prefixCoversAll) {
  // This walks both texts together and stops at the first pair that is not the same letter, so
  // characters past the typed part keep the dictionary's form. With typed "Ab" and notation "abc",
  // caseToo turns the notation into "Abc".
  auto positionwise = [&](bool caseToo) {
    for (uint16_t i = 0; i < nl && i < tl && SameLetter(notation[i], typed[i]); ++i) {
      if (IsWcType(typed[i], QCT_ZEN)) notation[i] = ToWcFull(notation[i]);
      if (caseToo && IsWcType(typed[i], QCT_UPPER)) notation[i] = ToWcUpper(notation[i]);
    }
  };
  // When the whole input was full-width, the entire notation becomes full-width, including the
  // part beyond what was typed. Work continues after that only for the lower-case variant of an
  // all-capital input, where the case still has to be raised.
  if (allFull) {
    for (uint16_t i = 0; i < nl; ++i) notation[i] = ToWcFull(notation[i]);
    if (!lowerVariant || !allUpper) return;
  }
  if (!lowerVariant) {
    if (!allFull) positionwise(false);
    return;
  }
  // All-capital input raises the whole notation, so typed "AB" with notation "abc" gives "ABC".
  // Widths are then copied position by position, unless the step above has already made everything
  // full-width.
  if (allUpper) {
    for (uint16_t i = 0; i < nl; ++i) notation[i] = ToWcUpper(notation[i]);
    if (!(allFull && allUpper) && !prefixCoversAll) positionwise(false);
    return;
  }
  positionwise(true);
}

}  // namespace

// Returns how many leading characters are commas, periods or marks from the table, stopping at a
// zero unit or at the first other character. "(ab" gives 1. A run of 13 or more gives 0, so the
// largest answer is 12. GetRirekiList uses it to look up the text behind the punctuation.
uint16_t QChkYomiKutotenKakko(const uint16_t *text, uint16_t length) {
  if (!text || !length) return 0;
  static constexpr uint16_t kPunct[] = {'!', '(', ')', '<', '>', '?', '[', ']', '{', '}', 0xFF01, 0xFF08,
                                        0xFF09, 0xFF1C, 0xFF1E, 0xFF1F, 0xFF3B, 0xFF3D, 0xFF5B, 0xFF5D,
                                        0x300C, 0x300D, 0x30FB, 0xFF62, 0xFF63, 0xFF65};
  uint16_t n = 0;
  while (n < length && text[n]) {
    const uint16_t c = text[n];
    const bool run = IsWcType(c, QCT_COMMA | QCT_PERIOD) ||
                     (IsWcType(c, QCT_PUNCT) && std::find(std::begin(kPunct), std::end(kPunct), c) != std::end(kPunct));
    if (!run) break;
    if (++n >= 13) return 0;
  }
  return n;
}

// The selection settings stay those of the context and only the source text is swapped, so that
// candidates built over a temporary reading are resolved against that reading and not against the
// typed input.
QClsSelEnv QConvert::CandEnv(QSrcStr *reading) const {
  QClsSelEnv e = SelEnv();
  e.src = reading;
  return e;
}

// Builds the clause candidates of a temporary reading in the shared m_pCandList and expands them
// into the result's candidate table under the given kind. The list is emptied before and after, so
// no entries built from the caller's short-lived reading stay behind. An empty list is reported as
// QS_NoClauseCandidate, which the callers often treat as harmless.
QELStatus QConvert::AddLattice(QSrcStr &reading, uint16_t length, uint16_t kind) {
  m_pCandList->Clear();
  QELStatus st = m_pCandList->Create(&reading, 0, length);
  if (st == QS_Success && !m_pCandList->GetCCount()) st = QS_NoClauseCandidate;
  if (st == QS_Success) {
    QClsSel sel;
    sel.selLen = length;
    // Only candidates that span the whole reading count towards maxLen. A shorter candidate in the
    // same list must not influence the limit used for the selection.
    for (QClsCand *c = m_pCandList->GetHead(); c; c = c->next)
      if (c->clsLen == length) sel.maxLen = std::max(sel.maxLen, c->jriPrm.m_nLen);
    st = GetCandTbl(CandEnv(&reading), *m_pCandList, sel, m_pResultStr, kind);
  }
  m_pCandList->Clear();
  return st;
}

// Adds the text itself as a candidate in one kana or width form. The stored text is cut to
// QRES_MAXTEXT, while the reading length keeps the full value.
QELStatus QConvert::AddForm(const uint16_t *text, uint16_t length, uint16_t kind) {
  QCandInf c;
  c.Clear();
  c.SetHyoki(text, std::min<uint16_t>(length, QRES_MAXTEXT));
  c.m_nYomiLen = length;
  c.m_nKind = kind;
  if (kind == QCK_KATA) c.ToKata();
  if (kind == QCK_HIRA) c.ToHira();
  if (kind == QCK_HALF && c.ToHalf()) return QS_Success;  // no half-width form
  return m_pResultStr->AddCandInf(c);
}

// Fills the candidate table for one clause, with the source chosen by the clause's type.
// GetCandList, SelectCand and GetHyoki all go through it. It moves the current clause as a side
// effect, and several callers accept QS_CandidateTableFull as a usable, shortened list.
QELStatus QConvert::MakeCandList(uint16_t clause) {
  // A repeated request for the same clause keeps the table as it is, including its order. Code
  // that changes the table for another purpose sets m_nCandCls to 0 to force a rebuild, and clause
  // 0 is never answered from here.
  if (clause && clause == m_nCandCls) return QS_Success;
  QClsInf rec;
  if (QELStatus st = m_pResultStr->GetClsInf(clause, rec)) return st;
  m_pResultStr->GoToCls(clause);
  m_pCandList->Clear();
  m_pResultStr->Clear(2);
  QELStatus st = QS_Success;
  // Bits 4 to 7 of the type select the source and the low four bits refine it. Type 0x2A lands in
  // case 2 and, because of its low digit 0xA, also receives the fuzzy variants. Types 96 to 100,
  // given by GetRirekiList, are 0x60 to 0x64 and land in case 6.
  switch ((rec.m_nType >> 4) & 0xF) {
    case 1:
    case 2: {
      QCandInf own;
      own.Copy(rec);
      own.m_nLearn |= kOwnNotation;
      if ((st = m_pResultStr->AddCandInf(own)) != QS_Success) return st;
      // A full table is tolerated at this step, so the clause's own reading is still processed
      // afterwards. Other errors end the call.
      if ((rec.m_nType & 0xF) == 0xA && (st = GetFuzCandTbl(rec, m_pResultStr)) != QS_Success &&
          st != QS_CandidateTableFull)
        return st;
      // The clause's typed reading, full width and in hiragana, as one clause.
      uint16_t y[kTemp + 1] = {};
      const uint16_t *src = m_pSrcStr->GetPtr(rec.m_nPos);
      uint16_t n = std::min<uint16_t>(rec.m_nSrcLen, kTemp);
      if (!src) return QS_Failed;
      std::memcpy(y, src, n * sizeof(uint16_t));
      // Widening may change the length, so n is taken from the result. A negative result becomes 0
      // and is reported below as empty input.
      n = static_cast<uint16_t>(std::max<int16_t>(WcsToFull(y, static_cast<int16_t>(n)), 0));
      WcsToHira(y, static_cast<int16_t>(n));
      y[n] = 0;
      QSrcStr tmp(m_pDicMgr, m_pFuzMgr, kTemp);
      if (tmp.GetStatus() || !n) return tmp.GetStatus() ? static_cast<QELStatus>(tmp.GetStatus()) : QS_EmptyInput;
      tmp.SetStr(y, n);
      tmp.SetMode(1);
      const bool last = clause >= m_pResultStr->GetClsCount();
      const uint16_t one = 1, zero = 0;
      // For a clause that is not the last one, property 36 is on while the reading is prepared and
      // its lattice is built. The fuzzy manager is shared, so the property goes back to 0 before
      // the result is examined. An early return added in between would leave it on.
      if (!last) m_pFuzMgr->SetProperty(36, &one, 2);
      tmp.MakeCurrectYomi(0, m_pEnvMgr->GetPropertyInt(QELPropCorrect));
      st = AddLattice(tmp, n, 0);
      if (!last) m_pFuzMgr->SetProperty(36, &zero, 2);
      if (st == QS_NoClauseCandidate || st == QS_NotFound) st = QS_Success;  // the reading's own forms still come
      if (st == QS_Success) {
        if (IsWcsType(y, n, 0x57)) st = AddForm(y, n, QCK_HALF);
        if (!AllSpace(y, n)) {
          if (st == QS_Success) st = AddForm(y, n, QCK_KATA);
          if (st == QS_Success) st = AddForm(y, n, QCK_HIRA);
          if (st == QS_Success && m_pEnvMgr->GetPropertyInt(QELPropDate)) {
            // The second date step also runs when the first one has nothing to offer. Having no
            // date candidate from either is normal and is turned into success.
            st = m_pResultStr->AddDateCand(m_pDicMgr->GetDateFmtTbl());
            if (st == QS_Success || st == QS_NoData) st = m_pResultStr->AddDateCand2(y, n);
            if (st == QS_NoData) st = QS_Success;
          }
        }
      }
      break;
    }
    case 3: {
      QCandInf own;
      own.Copy(rec);
      own.m_nLearn |= kOwnNotation;
      own.m_nKind = QCK_CLAUSE;
      if ((st = m_pResultStr->AddCandInf(own)) != QS_Success) return st;
      // The readings the clause's text can have, searched by notation.
      m_pSrcStr->SetMode(0x1001);
      // Both tables go on the heap and allocation failure is checked through null pointers,
      // because new is called in its non-throwing form. The texts are packed one after another,
      // each with a closing zero.
      std::unique_ptr<QNXTTBL> table(new (std::nothrow) QNXTTBL);
      std::unique_ptr<uint16_t[]> texts(new (std::nothrow) uint16_t[QNXT_TEXTMAX]);
      if (!table || !texts) return QS_NoMemory;
      table->m_nCount = 0;
      texts[0] = 0;
      st = m_pCandList->Create(m_pSrcStr, rec.m_nPos, rec.m_nSrcLen);
      if (st == QS_Success) {
        QClsSel sel;
        sel.selLen = rec.m_nSrcLen;
        st = GetCandTbl(SelEnv(), *m_pCandList, sel, table.get(), texts.get(), QNXT_TEXTMAX, nullptr, 0);
      }
      m_pCandList->Clear();
      // A text buffer that was too small is accepted, and the readings that did fit are used.
      if (st != QS_Success && st != QS_BufferTooSmall) return st;
      ModifyCand(rec.m_szYomi, rec.m_nYomiLen, table.get(), texts.get());
      st = QS_Success;
      const uint16_t code = rec.m_nRight, zero = 0;
      // The clause's right-hand code stays set in the shared fuzzy manager for the whole loop.
      // Errors inside the loop leave it by break or through the loop condition instead of
      // returning, so the reset after the loop is reached.
      m_pFuzMgr->SetProperty(35, &code, 2);
      // Candidates from different readings get different kinds, starting at 0x31. The fifteenth
      // reading reaches 0x3F, and later ones share that value because a further step would leave
      // the 0x3 group.
      uint16_t kind = 0x31, at = 0;
      for (uint16_t i = 0; i < table->m_nCount && st == QS_Success && texts[at]; ++i) {
        const uint16_t n = WLen(texts.get() + at);
        const uint16_t *text = texts.get() + at;
        QSrcStr tmp(m_pDicMgr, m_pFuzMgr, kTemp);
        if ((st = static_cast<QELStatus>(tmp.GetStatus())) != QS_Success) break;
        tmp.SetStr(text, std::min<uint16_t>(n, kTemp));
        tmp.SetMode(1);
        st = AddLattice(tmp, std::min<uint16_t>(n, kTemp), kind);
        // One reading without candidates must not end the search. Its kana forms are still added
        // and the next reading is tried.
        if (st == QS_NoClauseCandidate) st = QS_Success;
        if (st == QS_Success && !AllSpace(text, n)) {
          st = AddForm(text, n, QCK_KATA);
          if (st == QS_Success) st = AddForm(text, n, QCK_HIRA);
        }
        if (kind < 0x3F) ++kind;
        // The full length n is used here, not the length cut to kTemp, because the next text
        // starts behind this one's closing zero. With n = 4 at offset 0, the next one starts at 5.
        at = static_cast<uint16_t>(at + n + 1);
      }
      m_pFuzMgr->SetProperty(35, &zero, 2);
      break;
    }
    case 6: {
      if (!g_Rireki) return QS_Failed;
      uint16_t idx[QRES_MAXCAND] = {};
      const int found = g_Rireki->GetRireki(rec.m_szYomi, rec.m_nYomiLen, idx, QRES_MAXCAND);
      for (int i = 0; i < found && st == QS_Success; ++i) {
        const QKR_REC *r = g_Rireki->GetRecPtr(idx[i]);
        if (!r) continue;
        QCandInf c;
        c.Clear();
        c.SetHyoki(r->m_aHyoki, std::min<uint16_t>(r->m_nHyokiLen, QRES_MAXTEXT));
        c.m_nYomiLen = r->m_nYomiLen;
        c.m_nKind = 96;
        st = m_pResultStr->AddCandInf(c);
      }
      break;
    }
    default:
      return QS_Failed;
  }
  m_pCandList->Clear();
  // From here on the table belongs to this clause. GetCandInfo and SearchTkwData compare against
  // this number and refuse any other clause.
  m_nCandCls = clause;
  return st;
}

// Produces one candidate for each alternative notation of the clause's fuzzy element, by
// exchanging that piece inside the notation shown now and leaving the text around it alone. Words
// recorded as deleted are held back, and notations beyond the school grade or kanji rules give way
// to the reading.
QELStatus QConvert::GetFuzCandTbl(const QClsInf &rec, QResultStr *results) {
  if (!results || !m_pFuzMgr || !m_pSrcStr) return QS_Failed;
  std::unique_ptr<QRecList> del(m_pSrcStr->SearchDel(rec.m_nPos, rec.m_nSrcLen));
  const uint16_t g = m_pEnvMgr->GetPropertyInt(QELPropGakunen);
  // The low digit is the grade limit and the next digit holds rule bits. If both are set, only the
  // grade is checked.
  const uint16_t grade = g & 0xF, rules = g & 0xF0;
  const QGknTbl *table = m_pDicMgr ? m_pDicMgr->GetGknTbl() : nullptr;
  // The tail piece as the clause shows it now: the variants replace its last occurrence.
  uint16_t current[QFUZ_TOTALMAX + 1] = {};
  const int cl = m_pFuzMgr->GetHyoki(&rec.m_FuzElem, rec.m_Fuz.m_nHyokiId, current);
  // When the piece can't be located in the notation there is nothing to exchange. That is success
  // with no candidates added, not an error.
  if (cl <= 0 || cl > rec.m_nHyokiLen) return QS_Success;
  int at = -1;
  // The search runs backwards from the last position where the piece could fit. For a notation of
  // 5 units and a piece of 2 it tries offsets 3, 2, 1 and 0, so a repeated piece is found at its
  // rightmost place.
  for (int i = rec.m_nHyokiLen - cl; i >= 0 && at < 0; --i)
    if (!std::memcmp(rec.m_szHyoki + i, current, cl * sizeof(uint16_t))) at = i;
  if (at < 0) return QS_Success;
  QCandInf work;
  work.Copy(rec);
  work.m_nKind = rec.m_nType;
  work.m_Jri.Clear();
  QFIDTBL ids{};
  const uint16_t n = std::min<uint16_t>(m_pFuzMgr->GetHyokiID(&rec.m_FuzElem, &ids), QFUZ_IDMAX);
  const uint8_t code = m_pSrcStr->GetYmc(rec.m_nPos);
  QELStatus st = QS_Success;
  for (uint16_t k = 0; k < n && st == QS_Success; ++k) {
    uint16_t piece[QFUZ_TOTALMAX + 1] = {}, text[QRES_MAXTEXT + 1] = {};
    const int pl = m_pFuzMgr->GetHyoki(&rec.m_FuzElem, ids.m_nId[k], piece);
    if (pl < 0) continue;
    // The new text is the part before the piece, the new piece and the rest. With a notation of 6,
    // a piece of 2 at offset 3 and a replacement of 3, the rest is 1 and the total is 7. A total
    // over QRES_MAXTEXT is skipped instead of being cut.
    const uint16_t rest = static_cast<uint16_t>(rec.m_nHyokiLen - at - cl);
    if (at + pl + rest > QRES_MAXTEXT) continue;
    std::memcpy(text, rec.m_szHyoki, at * sizeof(uint16_t));
    std::memcpy(text + at, piece, pl * sizeof(uint16_t));
    std::memcpy(text + at + pl, rec.m_szHyoki + at + cl, rest * sizeof(uint16_t));
    const uint16_t tl = static_cast<uint16_t>(at + pl + rest);
    QCandInf c = work;
    c.SetHyoki(text, tl);
    c.m_Fuz.m_nHyokiId = ids.m_nId[k];
    c.m_nLearn = m_pDicMgr ? m_pDicMgr->GetPriority(code, ids.m_nId[k]) : 0;
    // Beyond the grade or outside the rules: the clause's reading in kana instead.
    bool restricted = false;
    if (table && table->HasTable() && (grade || rules)) {
      uint16_t per[QRES_MAXTEXT + 1] = {};
      if (grade)
        restricted = (table->GetGakunen(text, per) & 0xF) > grade;
      else
        restricted = !(table->GetRule(text, per) & rules);
    }
    // A deleted word returns success so that the loop continues with the next variant.
    auto add = [&](const QCandInf &cand) -> QELStatus {
      if (del && del->GetCount() &&
          del->IsMatchHyoki(rec.m_szYomi, rec.m_nYomiLen, cand.m_szHyoki, cand.m_nHyokiLen))
        return QS_Success;
      return results->AddCandInf(cand);
    };
    if (restricted) {
      // The kana version is a copy that keeps the variant's notation id and priority. With bit
      // 0x200 of the grade property set, the restricted notation follows it in the list instead of
      // being dropped.
      QCandInf kana = c;
      kana.SetHyoki(rec.m_szYomi, rec.m_nYomiLen);
      st = add(kana);
      if (st == QS_Success && (g & 0x200)) st = add(c);
    } else {
      st = add(c);
    }
  }
  return st;
}

// The output writer is always given a pair buffer, so callers that don't want lengths and kinds
// may pass null and a local scratch buffer takes them.
QELStatus QConvert::WriteCands(uint16_t *out, uint16_t outSize, uint8_t *pairs, uint16_t pairsSize,
                               uint16_t *count) const {
  uint8_t scratch[2 * QRES_MAXCAND] = {};
  if (!pairs) {
    pairs = scratch;
    pairsSize = sizeof scratch;
  }
  return m_pResultStr->GetCandAll(out, outSize, pairs, pairsSize, count);
}

// Builds or reuses the clause's candidates, sorts them and writes them out, optionally with an
// extra dictionary mounted for the duration of the call. A full table still delivers its contents,
// and the status reports that condition unless writing fails with an error of its own.
QELStatus QConvert::GetCandList(uint16_t clause, uint16_t sortKind, uint16_t *out, uint16_t outSize, uint8_t *pairs,
                                uint16_t pairsSize, uint16_t *count, const char *extra) {
  if (count) *count = 0;
  if (!clause || !out || !outSize) return QS_BadArgument;
  if (!m_pDicMgr || !m_pResultStr || !m_pCandList) return QS_NoMemory;
  m_pDicMgr->RefreshDataOfMemory();
  m_nStatus = QS_Success;
  // Only a dictionary this call mounted is unmounted again: a place already taken keeps
  // the context's own dictionary.
  bool mounted = false;
  if (extra) {
    mounted = m_pDicMgr->MountDic(extra, 0) == QS_Success;
    // The cached table was built without the extra dictionary, so it must be thrown away even if
    // the clause has not changed.
    m_nCandCls = 0;
  }
  if (QELStatus st = MakeCandList(clause)) m_nStatus = st;
  if (mounted) {
    // The id has to be fetched while the dictionary is still mounted, after the candidates exist
    // and before they are sorted and written.
    if (const uint16_t no = m_pDicMgr->GetDicID(extra)) m_pResultStr->SetCandType(no);
  }
  if (m_nStatus == QS_Success || m_nStatus == QS_CandidateTableFull) {
    m_pResultStr->SortCand(sortKind);
    if (QELStatus st = WriteCands(out, outSize, pairs, pairsSize, count)) m_nStatus = st;
  }
  if (mounted) {
    m_pDicMgr->UnmountDic(extra, 0);
    m_nCandCls = 0;  // the list held the extra dictionary's words
  }
  return m_nStatus;
}

// Converts a reading or notation given by the caller, independent of the clauses in the text. Kind
// 2 runs a lattice over the reading, kinds 3 and 4 look up related words, and kinds 5 and 6 go to
// GetRirekiList before the argument checks here.
QELStatus QConvert::ClauseConversion(uint16_t kind, const uint16_t *reading, const uint16_t *notation, uint16_t *out,
                                     uint16_t outSize, uint8_t *pairs, uint16_t pairsSize, uint16_t *count) {
  if (kind == 5 || kind == 6) return GetRirekiList(kind, reading, out, outSize, pairs, pairsSize, count);
  if (count) *count = 0;
  if (!reading || !out || !outSize) return QS_BadArgument;
  if (!m_pDicMgr || !m_pResultStr || !m_pCandList) return QS_NoMemory;
  m_pDicMgr->RefreshDataOfMemory();
  QELStatus st = QS_Success;
  const uint16_t rl = std::min<uint16_t>(WLen(reading), kTemp);
  switch (kind) {
    case 1:
      return QS_NotImplemented;
    case 2: {
      m_pResultStr->Clear(2);
      // The table no longer describes any clause, so the next MakeCandList has to rebuild it.
      m_nCandCls = 0;
      if (notation && notation[0]) {
        QCandInf c;
        c.Clear();
        c.SetHyoki(notation, std::min<uint16_t>(WLen(notation), QRES_MAXTEXT));
        c.m_nYomiLen = rl;
        c.m_nLearn = kOwnNotation;
        if ((st = m_pResultStr->AddCandInf(c)) != QS_Success) break;
      }
      if (!rl) return QS_EmptyInput;
      QSrcStr tmp(m_pDicMgr, m_pFuzMgr, kTemp);
      if (tmp.GetStatus()) return static_cast<QELStatus>(tmp.GetStatus());
      tmp.SetStr(reading, rl);
      tmp.SetMode(1);
      st = AddLattice(tmp, rl, 0);
      // When the caller's own notation is already in the table, finding nothing else still counts
      // as success. Without it, the missing candidates are reported.
      if (st == QS_NoClauseCandidate && m_pResultStr->GetCandCount()) st = QS_Success;
      break;
    }
    case 3:
    case 4: {
      if (!notation) return QS_BadArgument;
      const uint16_t nl = WLen(notation);
      if (!nl) return QS_EmptyInput;
      m_pResultStr->Clear(2);
      m_nCandCls = 0;
      std::unique_ptr<QRUITBL> table(new (std::nothrow) QRUITBL);
      if (!table) return QS_NoMemory;
      // The synonym and Japanese-English converters are made when first asked for.
      QRuiConv *&conv = kind == 3 ? m_pRuiConv : m_pWaeiConv;
      // conv is a reference to the member pointer, so the new converter is kept for later calls.
      // If it fails to initialise it is deleted and the pointer goes back to null, which lets the
      // next call try again.
      if (!conv && m_pDicMgr) {
        conv = new (std::nothrow) QRuiConv(*m_pDicMgr, kind == 3 ? 4096 : 8192);
        if (conv && conv->GetStatus() != QS_Success) {
          const QELStatus failed = static_cast<QELStatus>(conv->GetStatus());
          delete conv;
          conv = nullptr;
          return failed;
        }
      }
      if (!conv) return QS_NoMemory;
      st = conv->GetCand(notation, nl, reading, rl, nullptr, table.get());
      if (st == QS_Success || st == QS_BufferTooSmall) {
        // The base separates the two converters' kinds, and the caller's notation is listed first
        // with the bare base value.
        const uint16_t base = kind == 3 ? 64 : 80;
        QCandInf c;
        c.Clear();
        c.SetHyoki(notation, std::min<uint16_t>(nl, QRES_MAXTEXT));
        c.m_nYomiLen = rl;
        c.m_nKind = base;
        st = m_pResultStr->AddCandInf(c);
        for (uint16_t i = 0; i < table->m_nCount && i < QRUI_MAXCAND && st == QS_Success; ++i) {
          const QRUIINF &e = table->m_Inf[i];
          // The flag takes precedence over the entry's kind. In conversion 4, an entry with flag 1
          // becomes 80 + 2 = 82 whatever its kind, while one with flag 0 and kind 5 becomes 85.
          // Anything not covered gets base + 1.
          uint16_t sub = 1;
          if (e.m_nFlag == 1 || e.m_nFlag == 2)
            sub = 2;
          else if (e.m_nFlag == 3)
            sub = 3;
          else if (e.m_nKind == 5 || e.m_nKind == 4)
            sub = e.m_nKind;
          c.Clear();
          c.SetHyoki(e.m_pHyoki, std::min<uint16_t>(e.m_nHyokiLen, QRES_MAXTEXT));
          c.m_nYomiLen = rl;
          c.m_nKind = static_cast<uint16_t>(base + sub);
          st = m_pResultStr->AddCandInf(c);
        }
      }
      break;
    }
    default:
      return QS_BadMode;
  }
  if (st != QS_Success && st != QS_CandidateTableFull) return st;
  const QELStatus w = WriteCands(out, outSize, pairs, pairsSize, count);
  // A failure to write the list wins. Otherwise the earlier status is returned, so a shortened
  // table stays visible to the caller.
  return w ? w : st;
}

// Predicts whole words from the start of a reading. It asks the shared history, the user
// dictionary, the supplementary dictionaries, the main dictionary and the context's own history,
// in that order. If the reading starts with punctuation, a second round searches the text behind
// it. Kind 5 also turns the first candidate into a clause of the text, while kind 6 leaves the
// clauses alone.
QELStatus QConvert::GetRirekiList(uint16_t kind, const uint16_t *reading, uint16_t *out, uint16_t outSize,
                                  uint8_t *pairs, uint16_t pairsSize, uint16_t *count) {
  if (count) *count = 0;
  if ((kind != 5 && kind != 6) || !reading || !out || !outSize) return QS_BadArgument;
  if (!m_pDicMgr || !m_pResultStr || !m_pSrcStr) return QS_NoMemory;
  m_pDicMgr->RefreshDataOfMemory();
  m_pResultStr->Clear(2);
  m_nCandCls = 0;
  const uint16_t n = std::min<uint16_t>(WLen(reading), QRES_MAXTEXT);
  QELStatus st = QS_Success;
  bool clauseMade = false;
  uint16_t added = 0;
  // A candidate from a history (prefix = the leading punctuation run of the second pass).
  auto add = [&](const uint16_t *prefix, uint16_t pl, const uint16_t *text, uint16_t tl, uint16_t k,
                 QRecord *word = nullptr) -> QELStatus {
    // A candidate that would be too long together with its prefix is left out without an error, so
    // the remaining ones still get their turn.
    if (pl + tl > QRES_MAXTEXT) return QS_Success;
    uint16_t buf[QRES_MAXTEXT + 1] = {};
    if (pl) std::memcpy(buf, prefix, pl * sizeof(uint16_t));
    std::memcpy(buf + pl, text, tl * sizeof(uint16_t));
    QCandInf c;
    c.Clear();
    c.SetHyoki(buf, static_cast<uint16_t>(pl + tl));
    c.m_nYomiLen = n;
    c.m_nKind = k;
    if (word) {
      // A dictionary word: its word-type code and grammar class.
      c.m_Jri.m_Main.m_nFlags = word->GetWordType() & 7;
      c.m_Jri.m_nClass = word->GetGrmInfo();
    }
    QELStatus s = m_pResultStr->AddCandInf(c);
    if (s != QS_Success) return s;
    // The counter is shared by both rounds. The dictionary sources are consulted only while it is
    // below 10, but the check comes before each source, so a single source can take it past 10.
    ++added;
    if (kind == 5 && !clauseMade) {
      // The first candidate becomes a clause at the current clause.
      clauseMade = true;
      const uint16_t k2 = m_pResultStr->GoToCls(0);
      const uint16_t p = m_pResultStr->GetClsPos(k2);
      // The reading is inserted only if the source text has room for it. The clause records are
      // told the inserted length straight away, because everything behind position p has moved by
      // n units.
      if (n && m_pSrcStr->GetLength() + n <= m_pSrcStr->GetCapacity()) {
        m_pSrcStr->InsertStr(p, reading, n);
        m_pResultStr->ModClsInf(k2, static_cast<int16_t>(n));
      }
      QClsInf rec;
      rec.Clear();
      rec.m_nPos = p;
      rec.m_nSrcLen = n;
      rec.SetYomi(reading, n);
      rec.SetHyoki(buf, static_cast<uint16_t>(pl + tl));
      rec.m_nType = k;
      rec.m_Jri = c.m_Jri;
      if ((s = m_pResultStr->AddClsInf(rec)) != QS_Success) return s;
      // The table being filled is the one for the new clause, so details of its candidates can be
      // asked for without rebuilding it.
      m_nCandCls = k2;
    }
    return QS_Success;
  };
  // One search round over the reading from offset l. The first l units are put back in front of
  // what is found, so for "(ab" the second round searches "ab" and offers results beginning with
  // "(".
  auto pass = [&](uint16_t l) {
    const uint16_t *rest = reading + l;
    const uint16_t rn = static_cast<uint16_t>(n - l);
    // Reading variants: as typed, and in lower case when every character is a letter-like
    // one (no kana, no kanji) and lowering changes it.
    uint16_t lower[QRES_MAXTEXT + 1] = {};
    bool hasLower = false, allFull = rn > 0, allUpper = rn > 0;
    bool plain = true;
    for (uint16_t i = 0; i < rn; ++i) {
      const uint16_t t = GetWcType(rest[i]);
      const bool kana = (t & (QCT_HANKANA | QCT_HIRA | QCT_KATA)) != 0;
      // A character counts as kanji when it is full-width and carries no other type bit except the
      // two line-breaking ones. One kana or kanji is enough to switch off the lower-case variant
      // and the width and case fitting.
      const bool kanji = (t & QCT_ZEN) && !(t & ~(QCT_ZEN | QCT_KINSOKU1 | QCT_KINSOKU2));
      if (kana || kanji) {
        plain = false;
        break;
      }
      if (!(t & QCT_ZEN)) allFull = false;
      if (!(t & QCT_UPPER)) allUpper = false;
    }
    if (plain && rn) {
      std::memcpy(lower, rest, rn * sizeof(uint16_t));
      WcsToLower(lower, rn);
      // If lowering changes nothing, the second variant would repeat the first search and offer
      // the same words twice.
      hasLower = std::memcmp(lower, rest, rn * sizeof(uint16_t)) != 0;
    } else {
      allFull = allUpper = false;
    }
    if (g_Rireki && rn) {
      uint16_t idx[500] = {};
      const int found = g_Rireki->GetRirekiExt(rest, rn, idx, 500);
      for (int i = 0; i < found && st == QS_Success; ++i)
        if (const QKR_REC *r = g_Rireki->GetRecPtr(idx[i]))
          st = add(reading, l, r->m_aHyoki, std::min<uint16_t>(r->m_nHyokiLen, QRES_MAXTEXT), 96);
    }
    // Dictionary words whose reading begins with a variant.
    auto fromList = [&](QRecList *list, uint16_t kind, bool lowerVariant, bool (*take)(uint8_t first)) {
      // The helper takes ownership of the list and deletes it after the loop. A null list means
      // nothing was found and is ignored.
      if (!list) return;
      // Record numbers start at 1, so the count itself is a valid index.
      for (uint32_t i = 1; i <= list->GetCount() && st == QS_Success; ++i) {
        QRecord *r = list->GetRecord(static_cast<int>(i));
        if (!r) continue;
        uint8_t gi[QRES_MAXGI] = {};
        if (r->GetRecInfo(QRI_Grm, gi, QRES_MAXGI) != QS_Success || !take(gi[0])) continue;
        uint16_t h[QRES_MAXTEXT + 2] = {};
        if (r->GetRecInfo(QRI_Hyoki, h, QRES_MAXTEXT + 2) != QS_Success) continue;
        // The length is capped one unit above what fits behind the prefix. An overlong word
        // therefore still exceeds the limit in add and is dropped, where a tighter cap would let
        // it through in truncated form.
        const uint16_t hl = std::min<uint16_t>(WLen(h), static_cast<uint16_t>(QRES_MAXTEXT + 1 - l));
        Adapt(h, hl, rest, rn, lowerVariant, allFull, allUpper, l >= n);
        st = add(reading, l, h, hl, kind, r);
      }
      delete list;
    };
    const bool userSource = m_pEnvMgr && m_pEnvMgr->GetPropertyInt(QELPropRirekiUser) == 1;
    for (int v = 0; v < (hasLower ? 2 : 1) && st == QS_Success; ++v) {
      const uint16_t *key = v ? lower : rest;
      if (userSource && rn && added < 10 && m_pDicMgr->GetUserDic()) {
        QRecList *list = m_pDicMgr->GetUserDic()->FindRecords(2, key);
        if (list) list->CheckType(5);
        fromList(list, 98, v == 1, [](uint8_t g) {
          // The range is tested with the top bit removed, but 0x60 is accepted only as it stands.
          // The value 100 is accepted with the top bit clear or set, the latter being 0xE4.
          const uint8_t c = g & 0x7F;
          return (c >= 0x30 && c <= 0x4F) || g == 0x60 || g == 100 || g == 0xE4;
        });
      }
      if (rn && added < 10 && st == QS_Success && m_pDicMgr->GetExptDicList().GetDicNum(255)) {
        // This list is a local object, unlike the one from the user dictionary, so it is filled in
        // place and must not be passed to fromList, which deletes its argument.
        QRecList list;
        if (list.Initialize(2, key, rn) == QS_Success) {
          m_pDicMgr->GetExptDicList().FindRecords(list, 255);
          for (uint32_t i = 1; i <= list.GetCount() && st == QS_Success; ++i) {
            QRecord *r = list.GetRecord(static_cast<int>(i));
            uint8_t gi[QRES_MAXGI] = {};
            if (!r || r->GetRecInfo(QRI_Grm, gi, QRES_MAXGI) != QS_Success) continue;
            const uint8_t c = gi[0] & 0x7F;
            // A code of 0 is kept, as is 48 and above once the top bit is removed. Only 1 to 47
            // are skipped.
            if (c != 0 && c < 48) continue;
            uint16_t h[QRES_MAXTEXT + 2] = {};
            if (r->GetRecInfo(QRI_Hyoki, h, QRES_MAXTEXT + 2) != QS_Success) continue;
            const uint16_t hl = std::min<uint16_t>(WLen(h), static_cast<uint16_t>(QRES_MAXTEXT + 1 - l));
            Adapt(h, hl, rest, rn, v == 1, allFull, allUpper, l >= n);
            st = add(reading, l, h, hl, 99, r);
          }
        }
      }
    }
    // Katakana words of the main dictionary, for the typed reading only.
    if (m_pEnvMgr->GetPropertyInt(QELPropRirekiMain) == 1 && rn && added < 10 && st == QS_Success &&
        m_pDicMgr->GetMainDic()) {
      std::unique_ptr<QRecList> list(m_pDicMgr->GetMainDic()->FindRecords(2, rest));
      for (uint32_t i = 1; list && i <= list->GetCount() && st == QS_Success; ++i) {
        QRecord *r = list->GetRecord(static_cast<int>(i));
        // Only records with a short notation that begins with the katakana marker are used. The
        // notation stored in such a record is a code, so the text itself is fetched through
        // GetRecInfo.
        if (!r || !r->IsShortHyoki() || !r->GetHyoki() || r->GetHyoki()[0] != QREC_HYOKI_KATA) continue;
        uint16_t h[QRES_MAXTEXT + 2] = {};
        if (r->GetRecInfo(QRI_Hyoki, h, QRES_MAXTEXT + 2) != QS_Success) continue;
        st = add(reading, l, h, std::min<uint16_t>(WLen(h), static_cast<uint16_t>(QRES_MAXTEXT + 1 - l)), 97, r);
      }
    }
    // The context's own history comes last and isn't held to the limit of 10. It is consulted as
    // long as fewer than QRES_MAXCAND candidates have been added.
    if (m_pRireki && rn && st == QS_Success && added < QRES_MAXCAND) {
      uint16_t idx[QRES_MAXCAND] = {};
      const int found = m_pRireki->GetRirekiExt(rest, rn, idx, QRES_MAXCAND);
      for (int i = 0; i < found && st == QS_Success; ++i)
        if (const QKR_REC *r = m_pRireki->GetRecPtr(idx[i]))
          st = add(reading, l, r->m_aHyoki, std::min<uint16_t>(r->m_nHyokiLen, QRES_MAXTEXT), 100);
    }
  };
  pass(0);
  const uint16_t r = QChkYomiKutotenKakko(reading, n);
  // The second round needs punctuation at the front and something behind it. A reading made of
  // punctuation alone was covered by the first round.
  if (st == QS_Success && r > 0 && r < n) pass(r);
  if (st != QS_Success && st != QS_CandidateTableFull) return st;
  const QELStatus w = WriteCands(out, outSize, pairs, pairsSize, count);
  return w ? w : st;
}

// ---- Clause and candidate information

QELStatus QConvert::Info(const QCandInf &c, const QClsInf *rec, bool fromCand, uint16_t type, void *out,
                         uint16_t size) {
  // One switch answers for clauses and candidates alike. rec is null when no clause record could
  // be read, and fromCand tells a candidate from a plain clause record. Types that make sense for
  // one of the two only answer 0 or QS_BadArgument for the other.
  const QJriInf &j = c.m_Jri;
  switch (type) {
    case 1:
      return PutValue(out, size, c.m_nKind);
    case 2:
      return PutValue(out, size, fromCand || !rec ? 0 : rec->m_nLink);
    case 3:
      if (!fromCand) return QS_BadArgument;
      return PutValue(out, size, c.m_nKind);
    case 4:
      return size == 4 ? PutValue(out, size, j.m_Main.m_nWordId) : QS_BadArgument;
    case 5:
      return PutValue(out, size, j.m_nHinshi);
    case 6:
      return PutValue(out, size, j.m_nYomiLen);
    case 7:
      return PutValue(out, size, j.m_nHyokiLen);
    case 8:
      return PutValue(out, size, c.m_nRight);
    case 9:
      return PutValue(out, size, c.m_nKaku);
    case 10:
      // With two bytes the caller gets the upper half of the learn value, with four bytes the
      // whole of it. A value of 0x80000005 is returned as 0x8000 in the short form.
      return PutValue(out, size, size == 2 ? c.m_nLearn >> 16 : c.m_nLearn);
    case 11:
      return PutValue(out, size, c.m_nGiLen);
    case 12:
      // The buffer must hold the complete grammar data, since a partial copy would look like a
      // valid shorter one. The actual length is available through type 11.
      if (size < c.m_nGiLen) return QS_BadArgument;
      std::memcpy(out, c.m_aGI, std::min<uint16_t>(c.m_nGiLen, QRES_MAXGI));
      return QS_Success;
    case 13:
      if (size != 2) return QS_BadArgument;
      return PutValue(out, size,
                      (fromCand && QIsFixedKind(c.m_nKind)) ? 0 : QGetCharWidth(j.m_Main.m_nWordId, c.m_szHyoki));
    case 14:
      return KanjiCheck(c.m_szHyoki, c.m_nHyokiLen, static_cast<uint8_t *>(out), size);
    case 15: {
      if (!rec || !m_pSrcStr) return QS_BadArgument;
      const uint16_t *typed = m_pSrcStr->GetPtr(rec->m_nPos);
      if (!typed) return QS_NoData;
      // The comment is looked up with the typed text covering the prefix and main word, and with
      // the matching part of the notation. The suffix is left out on both sides, because the two
      // must describe the same word.
      return GetComment(typed, static_cast<uint16_t>(j.m_Pre.m_nKeyLen + j.m_Main.m_nKeyLen), c.m_szHyoki,
                        static_cast<uint16_t>(j.m_Pre.m_nHyokiLen + j.m_Main.m_nHyokiLen), j.m_Main.m_nWordId, out,
                        size);
    }
    case 16:
      return PutValue(out, size, QGiToHcodeUser(c.m_aGI, c.m_nGiLen, nullptr));
    case 17:
      return PutValue(out, size, j.m_nKeyLen);
    case 18:
      return PutSlots(out, size, j.m_Pre.m_nKeyLen, j.m_Main.m_nKeyLen, j.m_Post.m_nKeyLen);
    case 19:
      return PutSlots(out, size, j.m_Pre.m_nYomiLen, j.m_Main.m_nYomiLen, j.m_Post.m_nYomiLen);
    case 20:
      return PutSlots(out, size, j.m_Pre.m_nHyokiLen, j.m_Main.m_nHyokiLen, j.m_Post.m_nHyokiLen);
    case 21:
      if (fromCand || !rec) return QS_BadArgument;
      return PutValue(out, size, rec->m_nSrcLen);
    case 22:
      return size == 2 ? PutValue(out, size, j.m_Main.m_nFlags & 7) : QS_BadArgument;
    default:
      return QS_BadArgument;
  }
}

// A selected candidate takes precedence over the clause's converted result. Without a selection,
// the record is copied into candidate form, with its type as the kind, so that Info can treat both
// the same way.
QELStatus QConvert::GetClauseInfo(uint16_t clause, uint16_t type, void *out, uint16_t size) {
  if (!out || !size) return QS_BadArgument;
  if (!m_pResultStr) return QS_NoMemory;
  QClsInf rec;
  QCandInf sel;
  if (m_pResultStr->GetSelInf(clause, sel) == QS_Success) {
    const bool haveRec = m_pResultStr->GetClsInf(clause, rec) == QS_Success;
    return Info(sel, haveRec ? &rec : nullptr, true, type, out, size);
  }
  if (QELStatus st = m_pResultStr->GetClsInf(clause, rec)) return st;
  QCandInf c;
  c.Copy(rec);
  c.m_nKind = rec.m_nType;
  return Info(c, &rec, false, type, out, size);
}

QELStatus QConvert::GetCandInfo(uint16_t clause, uint16_t index, uint16_t type, void *out, uint16_t size) {
  if (!out || !size) return QS_BadArgument;
  if (!m_pResultStr) return QS_NoMemory;
  // Candidate numbers mean something only for the table currently loaded. The list must have been
  // made for this clause beforehand, as this method does not build it.
  if (!clause || clause != m_nCandCls) return QS_Failed;
  QCandInf c;
  if (QELStatus st = m_pResultStr->GetCandInf(index, c)) return st;
  QClsInf rec;
  const bool haveRec = m_pResultStr->GetClsInf(clause, rec) == QS_Success;
  return Info(c, haveRec ? &rec : nullptr, true, type, out, size);
}

// Index 0 withdraws the selection, and any other index builds the list if needed and stores a copy
// of that candidate as the selection. The clause record itself is not changed here.
QELStatus QConvert::SelectCand(uint16_t clause, uint16_t index) {
  if (!m_pResultStr) return QS_NoMemory;
  if (!clause) return QS_BadArgument;
  if (!index) return m_pResultStr->DelSelInf(clause);
  QELStatus st = MakeCandList(clause);
  if (st != QS_Success && st != QS_CandidateTableFull) return st;
  QCandInf c;
  if ((st = m_pResultStr->GetCandInf(index, c)) != QS_Success) return st;
  return m_pResultStr->SetSelInf(clause, c);
}

// Replaces a clause's displayed text by storing it as the selection. how decides how much grammar
// data is kept: 0 and 1 start from an empty candidate, while 2 adjusts the word boundaries of what
// is shown now, so the word and its ending stay separated.
QELStatus QConvert::SetHyoki(uint16_t how, uint16_t clause, const uint16_t *text) {
  if (!clause || !text) return QS_BadArgument;
  if (!m_pResultStr) return QS_NoMemory;
  QClsInf rec;
  if (QELStatus st = m_pResultStr->GetClsInf(clause, rec)) return st;
  const uint16_t n = std::min<uint16_t>(WLen(text), QRES_MAXTEXT);
  QCandInf c;
  auto plain = [&]() {
    c.Clear();
    c.m_nKind = QCK_HALF;
    c.m_nYomiLen = rec.m_nYomiLen;
    c.SetHyoki(text, n);
  };
  switch (how) {
    case 0:
      c.Clear();
      c.m_nKind = 27;
      c.m_nYomiLen = rec.m_nYomiLen;
      c.SetHyoki(text, n);
      break;
    case 1: {
      plain();
      // Text that starts in katakana, ends in hiragana and is as long as the reading is split into
      // word and ending. Three katakana followed by two hiragana give word lengths of 3.
      // Characters carrying both type bits belong to neither side, so they can't start or end the
      // text here, and they end the katakana run.
      if (n == rec.m_nYomiLen && n && IsWcType(text[0], QCT_KATA) && !IsWcType(text[0], QCT_HIRA) &&
          IsWcType(text[n - 1], QCT_HIRA) && !IsWcType(text[n - 1], QCT_KATA)) {
        uint16_t k = 0;
        while (k < n && IsWcType(text[k], QCT_KATA) && !IsWcType(text[k], QCT_HIRA)) ++k;
        c.m_Jri.m_nYomiLen = c.m_Jri.m_nHyokiLen = static_cast<uint8_t>(k);
      }
      break;
    }
    case 2: {
      if (m_pResultStr->GetSelInf(clause, c) != QS_Success) {
        c.Copy(rec);
        c.m_nKind = rec.m_nType;
      }
      uint16_t kind = c.m_nKind;
      const uint16_t bl = c.m_nHyokiLen, wl = c.m_Jri.m_nHyokiLen;
      const uint16_t t = bl > wl ? static_cast<uint16_t>(bl - wl) : 0;
      // The tail behind the word has to reappear unchanged at the end of the new text. If it
      // doesn't, the old boundaries no longer apply, and kind 0 stores the text without them.
      if (t && (t > n || std::memcmp(c.m_szHyoki + bl - t, text + n - t, t * sizeof(uint16_t)))) kind = 0;
      // The new word length is the new total minus the unchanged tail. An old text of 5 with a
      // word of 3 has a tail of 2, so a new text of 6 gives a word of 4.
      const uint8_t m = static_cast<uint8_t>(wl + n - bl);
      QJriInf &j = c.m_Jri;
      auto giCode = [&]() { return QGiToHcode(c.m_aGI, c.m_nGiLen, nullptr); };
      switch (kind) {
        case 0:
          plain();
          break;
        case 31:
          j.m_Main.m_nHyokiLen = m;
          j.m_nHyokiLen = m;
          break;
        case 19:
        case 21:
        case 22:
          j.m_Pre.Clear();
          j.m_Post.Clear();
          j.m_Main.m_nHyokiLen = m;
          j.m_nHyokiLen = m;
          j.m_nHinshi = 0;
          break;
        case 20:
          if (j.m_nClass == 'A') {
            j.m_Post.Clear();
            j.m_Main.m_nHyokiLen = m;
            j.m_nHyokiLen = m;
            j.m_nHinshi = 244;
          } else {
            const uint16_t v = j.m_Main.m_nHyokiLen;
            // u is the main word's new length if everything behind it stays the same. With an old
            // text of 6, a main word of 3 and a new text of 5, u is 2. The last three units are
            // then compared, and a mismatch drops the suffix and clears the part-of-speech code.
            const int u = n - (bl - v);
            if (u >= 0 && bl >= v && n - u == bl - v &&
                !std::memcmp(c.m_szHyoki + v, text + u, (bl - v) * sizeof(uint16_t))) {
              j.m_Main.m_nHyokiLen = static_cast<uint8_t>(u);
              j.m_nHyokiLen = static_cast<uint16_t>(u);
              j.m_nYomiLen = j.m_Main.m_nYomiLen;
              j.m_nHinshi = giCode();
            } else {
              j.m_Post.Clear();
              j.m_Main.m_nHyokiLen = static_cast<uint8_t>(n - t);
              j.m_nHyokiLen = static_cast<uint16_t>(n - t);
              j.m_nHinshi = 0;
            }
          }
          break;
        case 18:
          j.m_Pre.Clear();
          [[fallthrough]];
        default:
          j.m_Main.m_nHyokiLen = m;
          j.m_nHyokiLen = m;
          j.m_nHinshi = giCode();
          break;
      }
      // The new text goes in last because the comparisons above still read the old one from c.
      c.SetHyoki(text, n);
      c.m_nKind = QCK_HALF;
      break;
    }
    default:
      return QS_BadArgument;
  }
  return m_pResultStr->SetSelInf(clause, c);
}

// Clause 0 asks for the whole input. The answer is zero-terminated even when cut, and
// QS_BufferTooSmall tells the caller that it was. If the source has no text at that position, the
// result is an empty string.
QELStatus QConvert::GetYomi(uint16_t clause, uint16_t *out, uint16_t size) {
  if (!out || !size) return QS_BadArgument;
  if (!m_pSrcStr || !m_pResultStr) return QS_NoMemory;
  uint16_t pos = 0, len = m_pSrcStr->GetEffLen();
  if (clause) {
    QClsInf rec;
    if (QELStatus st = m_pResultStr->GetClsInf(clause, rec)) return st;
    pos = rec.m_nPos;
    len = rec.m_nSrcLen;
  }
  const uint16_t *src = m_pSrcStr->GetPtr(pos);
  if (!src) len = 0;
  const uint16_t k = std::min<uint16_t>(len, static_cast<uint16_t>(size - 1));
  if (k) std::memcpy(out, src, k * sizeof(uint16_t));
  out[k] = 0;
  return k < len ? QS_BufferTooSmall : QS_Success;
}

// The two numbers select the scope: clause 0 gives the text of the clauses, index 0 the clause's
// complete candidate list, and anything else a single candidate. The last two may rebuild the
// candidate table and move the current clause.
QELStatus QConvert::GetHyoki(uint16_t clause, uint16_t index, uint16_t *out, uint16_t size) {
  if (!out || !size) return QS_Failed;
  if (!m_pResultStr) return QS_NoMemory;
  if (!clause) {
    uint8_t pairs[2 * QRES_MAXCLS] = {};
    uint16_t count = 0;
    m_pResultStr->GetClsAll(nullptr, 0, out, size, pairs, sizeof pairs, &count);
    return QS_Success;
  }
  QELStatus st = MakeCandList(clause);
  if (st != QS_Success && st != QS_CandidateTableFull) return st;
  if (!index) {
    uint16_t count = 0;
    return WriteCands(out, size, nullptr, 0, &count);
  }
  QCandInf c;
  if ((st = m_pResultStr->GetCandInf(index, c)) != QS_Success) return st;
  const uint16_t k = std::min<uint16_t>(c.m_nHyokiLen, static_cast<uint16_t>(size - 1));
  std::memcpy(out, c.m_szHyoki, k * sizeof(uint16_t));
  out[k] = 0;
  return k < c.m_nHyokiLen ? QS_BufferTooSmall : QS_Success;
}

uint16_t QConvert::GoToClause(uint16_t clause) { return m_pResultStr ? m_pResultStr->GoToCls(clause) : 0; }

// ---- Kanji grade and rules

QELStatus QConvert::KanjiCheck(const uint16_t *text, uint16_t length, uint8_t *out, uint16_t size) {
  // Writes one byte per character, with 0 meaning not permitted by the current grade or rule
  // setting. When no limit is set, every byte is 255.
  if (!text || !out || size < length) return QS_BadArgument;
  const uint16_t g = m_pEnvMgr ? m_pEnvMgr->GetPropertyInt(QELPropGakunen) : 0;
  if (!g) {
    std::memset(out, 255, length);
    return QS_Success;
  }
  uint16_t t[QRES_MAXTEXT + 1] = {}, rule[QRES_MAXTEXT + 1] = {};
  const uint16_t n = std::min<uint16_t>(length, QRES_MAXTEXT);
  // The text is copied so that it is zero-terminated for the table lookup, which receives no
  // length. Characters without a rule entry keep the value 0 and count as permitted.
  std::memcpy(t, text, n * sizeof(uint16_t));
  const QGknTbl *table = m_pDicMgr ? m_pDicMgr->GetGknTbl() : nullptr;
  if (table && table->HasTable()) table->GetRule(t, rule);
  for (uint16_t i = 0; i < length && i < size && text[i]; ++i) {
    const uint16_t r = i < n ? rule[i] : 0;
    // With a grade limit of 3, a character of grade 2 gives 3 and one of grade 5 gives 0. Without
    // a grade, the rule bits must overlap: under 0x20, a rule of 0x30 gives 0x20 and a rule of
    // 0x40 gives 0.
    if (g & 0xF)
      out[i] = (r & 0xF) <= (g & 0xF) ? static_cast<uint8_t>(g & 0xF) : 0;
    else if (!(g & 0xF0))
      out[i] = 255;
    else
      out[i] = (!r || (r & g & 0xF0)) ? static_cast<uint8_t>(g & 0xF0) : 0;
  }
  return QS_Success;
}

// Returns 0 when there is no table or an argument is null, so out is filled only if the table was
// really asked.
uint16_t QConvert::GetKanjiRule(const uint16_t *text, uint16_t *out) {
  const QGknTbl *table = m_pDicMgr ? m_pDicMgr->GetGknTbl() : nullptr;
  return (table && table->HasTable() && text && out) ? table->GetRule(text, out) : 0;
}

uint16_t QConvert::GetKanjiGakunen(const uint16_t *text, uint16_t *out) {
  const QGknTbl *table = m_pDicMgr ? m_pDicMgr->GetGknTbl() : nullptr;
  return (table && table->HasTable() && text && out) ? table->GetGakunen(text, out) : 0;
}

QELStatus QConvert::SetKanjiRulu(uint16_t rule, uint16_t grade, const uint16_t *added, const uint16_t *removed) {
  QGknTbl *table = m_pDicMgr ? m_pDicMgr->GetGknTbl() : nullptr;
  if (!table || !table->HasTable()) return QS_Failed;
  return table->SetRule(rule, grade, added, removed);
}

// ---- Usage distinction and comments

QELStatus QConvert::SearchTkwData(uint16_t clause, uint16_t index, QTkwOut *out) {
  // Like GetCandInfo, this needs the clause's list to be loaded already. It describes the
  // candidate to the dictionary manager, and whatever comes back in out has to be released by the
  // caller through DeleteTkwData.
  if (!clause || !index || clause != m_nCandCls || !out || !m_pResultStr || !m_pDicMgr) return QS_BadArgument;
  QClsInf rec;
  QCandInf c;
  if (m_pResultStr->GetClsInf(clause, rec) != QS_Success || m_pResultStr->GetCandInf(index, c) != QS_Success)
    return QS_BadArgument;
  if (c.m_nGiLen == 1 && c.m_aGI[0] == 'b') return QS_NoData;
  const QJriInf &j = c.m_Jri;
  // For classes B to F only the main word is looked up, for others the complete word. Either
  // length is then capped to the stored text, so the pointers handed over are not read past it.
  const bool stem = j.m_nClass >= 'B' && j.m_nClass <= 'F';
  QTkwPrmW prm{};
  prm.pYomi = rec.m_szYomi;
  prm.nYomi = std::min<uint16_t>(stem ? j.m_Main.m_nYomiLen : j.m_nYomiLen, rec.m_nYomiLen);
  prm.pHyoki = c.m_szHyoki;
  prm.nHyoki = std::min<uint16_t>(stem ? j.m_Main.m_nHyokiLen : j.m_nHyokiLen, c.m_nHyokiLen);
  prm.pHinshi = c.m_aGI;
  prm.nHinshi = std::min<uint16_t>(c.m_nGiLen, QRES_MAXGI);
  return m_pDicMgr->SearchTkwData(&prm, out);
}

QELStatus QConvert::DeleteTkwData(QTkwOut *out) { return m_pDicMgr ? m_pDicMgr->DeleteTkwData(out) : QS_Failed; }

QELStatus QConvert::GetTkwDataSize(uint16_t clause, uint16_t index, uint16_t *notationLength,
                                   uint16_t *meaningLength, uint16_t *exampleLength) {
  QTkwOut out{};
  QELStatus st = SearchTkwData(clause, index, &out);
  // An answer without entries is treated as no data, which protects the access to the first entry
  // below.
  if (st == QS_Success && (!out.nTan || !out.pTan)) st = QS_NoData;
  if (st == QS_Success) {
    if (notationLength) *notationLength = out.pTan[0].nHyoki;
    if (meaningLength) *meaningLength = out.pTan[0].pImi ? out.pTan[0].nImi : 0;
    if (exampleLength) *exampleLength = out.pTan[0].pRei ? out.pTan[0].nRei : 0;
  }
  // The release comes after the lengths are read and runs on failure too, which is why out starts
  // zeroed. The lengths exclude the closing zero, so GetTkwData needs one unit more for each text.
  DeleteTkwData(&out);
  return st;
}

QELStatus QConvert::GetTkwData(uint16_t clause, uint16_t index, uint16_t *notation, uint16_t notationSize,
                               uint16_t *meaning, uint16_t meaningSize, uint16_t *example, uint16_t exampleSize) {
  QTkwOut out{};
  QELStatus st = SearchTkwData(clause, index, &out);
  if (st == QS_Success && (!out.nTan || !out.pTan)) st = QS_NoData;
  if (st == QS_Success) {
    const QTkwTan &t = out.pTan[0];
    // The texts belong to out and vanish with the release below, so they are copied first. A null
    // source gives an empty string, a null or zero-sized destination is skipped, and long texts
    // are cut to leave room for the zero.
    auto copy = [](uint16_t *dst, uint16_t size, const uint16_t *src, uint16_t n) {
      if (!dst || !size) return;
      const uint16_t k = src ? std::min<uint16_t>(n, static_cast<uint16_t>(size - 1)) : 0;
      if (k) std::memcpy(dst, src, k * sizeof(uint16_t));
      dst[k] = 0;
    };
    copy(notation, notationSize, t.pHyoki, t.nHyoki);
    copy(meaning, meaningSize, t.pImi, t.nImi);
    copy(example, exampleSize, t.pRei, t.nRei);
  }
  DeleteTkwData(&out);
  return st;
}

// Several records can share a reading and notation. The one whose word id matches ends the search.
// Otherwise each later match overwrites the text, so the last one is returned.
QELStatus QConvert::GetComment(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                               uint16_t notationLength, uint32_t wordId, void *out, uint16_t size) {
  if (!reading || !notation || !out || !size || !m_pDicMgr) return QS_BadArgument;
  QRecList list;
  const QELStatus st = m_pDicMgr->SearchComment(reading, readingLength, list);
  if (st == QS_NotFound || !list.GetCount()) return QS_NoData;
  QELStatus answer = QS_NoData;
  for (uint32_t i = 1; i <= list.GetCount(); ++i) {
    QRecord *r = list.GetRecord(static_cast<int>(i));
    if (!r) continue;
    uint16_t h[66] = {};
    if (r->GetRecInfo(QRI_Hyoki, h, 66) != QS_Success) continue;
    if (WLen(h) != notationLength || std::memcmp(h, notation, notationLength * sizeof(uint16_t))) continue;
    if (r->GetRecInfo(QRI_CmtText, out, size) != QS_Success) continue;
    answer = QS_Success;
    // The top bit is masked on both sides, so ids that differ in that bit alone count as the same
    // word.
    if ((r->GetWordId() & 0x7FFFFFFFu) == (wordId & 0x7FFFFFFFu)) break;
  }
  return answer;
}

// ---- Byte-string forms

namespace {

constexpr uint16_t kWorkUnits = 25756;  // a whole candidate list in UTF-16
constexpr uint16_t kByteUnits = 100;

}  // namespace

// Candidates of the unit form's output converted one by one; one that does not fit is left
// out, the terminators stay inside the buffer.
static QELStatus CandsToBytes(const QConvert &cv, const uint16_t *units, uint16_t count, const uint8_t *kinds,
                              char *out, uint16_t outSize, uint8_t *pairs, uint16_t pairsSize, uint16_t *written) {
  uint16_t used = 0, n = 0;
  const uint16_t *p = units;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t len = WLen(p);
    char buf[4 * QRES_MAXTEXT + 4] = {};
    if (len && cv.UnitsToBytes(p, buf, sizeof buf)) {
      const uint16_t b = static_cast<uint16_t>(std::strlen(buf));
      // The 2 covers this string's zero and the one that closes the list. With outSize 10, strings
      // of 3 and 4 bytes use 4 + 5 = 9, and the final zero takes the last byte.
      if (used + b + 2 <= outSize && (!pairs || pairsSize >= 2 * (n + 1))) {
        std::memcpy(out + used, buf, b + 1);
        used = static_cast<uint16_t>(used + b + 1);
        if (pairs) {
          // The pair is stored under the number of candidates written, not under the loop index,
          // so it stays in step with out when one is skipped. A length above 255 is stored as 255,
          // and the kind comes from the second byte of the source pair.
          pairs[2 * n] = static_cast<uint8_t>(std::min<uint16_t>(b, 255));
          pairs[2 * n + 1] = kinds[2 * i + 1];
        }
        ++n;
      }
    }
    // The step is taken for skipped candidates too. Otherwise the remaining texts would be paired
    // with the wrong kinds.
    p += len + 1;
  }
  if (used < outSize) out[used] = 0;
  if (written) *written = n;
  return QS_Success;
}

// The list is produced in UTF-16 first and then converted, so sorting and the extra dictionary
// work as in the unit form. Candidates that do not fit are missing from count, and the status
// returned is that of the unit form.
QELStatus QConvert::GetCandList(uint16_t clause, uint16_t sortKind, char *out, uint16_t outSize, uint8_t *pairs,
                                uint16_t pairsSize, uint16_t *count, const char *extra) {
  if (!clause || !out || !outSize) return QS_BadArgument;
  std::unique_ptr<uint16_t[]> work(new (std::nothrow) uint16_t[kWorkUnits]);
  if (!work) return QS_NoMemory;
  uint8_t kinds[2 * QRES_MAXCAND] = {};
  uint16_t n = 0;
  const QELStatus st = GetCandList(clause, sortKind, work.get(), kWorkUnits, kinds, sizeof kinds, &n, extra);
  if (st != QS_Success && st != QS_CandidateTableFull) return st;
  out[0] = 0;
  CandsToBytes(*this, work.get(), n, kinds, out, outSize, pairs, pairsSize, count);
  return st;
}

QELStatus QConvert::ClauseConversion(uint16_t kind, const char *reading, const char *notation, char *out,
                                     uint16_t outSize, uint8_t *pairs, uint16_t pairsSize, uint16_t *count) {
  if (!kind || !reading || !notation || !out || !outSize) return QS_BadArgument;
  uint16_t r[kByteUnits + 1] = {}, h[kByteUnits + 1] = {};
  // Both strings must yield at least one unit, so an empty notation is refused here even for
  // conversions where the unit form treats it as optional.
  if (ToWcs(reading, r, kByteUnits) <= 0 || ToWcs(notation, h, kByteUnits) <= 0) return QS_Failed;
  std::unique_ptr<uint16_t[]> work(new (std::nothrow) uint16_t[kWorkUnits]);
  if (!work) return QS_NoMemory;
  uint8_t kinds[2 * QRES_MAXCAND] = {};
  uint16_t n = 0;
  const QELStatus st = ClauseConversion(kind, r, h, work.get(), kWorkUnits, kinds, sizeof kinds, &n);
  if (st != QS_Success && st != QS_CandidateTableFull) return st;
  out[0] = 0;
  CandsToBytes(*this, work.get(), n, kinds, out, outSize, pairs, pairsSize, count);
  return st;
}

QELStatus QConvert::GetYomi(uint16_t clause, char *out, uint16_t size) {
  if (!out || !size) return QS_BadArgument;
  uint16_t y[kByteUnits + 1] = {};
  const QELStatus st = GetYomi(clause, y, kByteUnits + 1);
  // A reading longer than 100 units is cut but still converted, and QS_BufferTooSmall is passed on
  // to the caller. QS_Failed means the bytes did not fit or could not be converted.
  if (st != QS_Success && st != QS_BufferTooSmall) return st;
  return UnitsToBytes(y, out, size) ? st : QS_Failed;
}

QELStatus QConvert::GetHyoki(uint16_t clause, uint16_t index, char *out, uint16_t size) {
  // The byte form handles one candidate at a time, so the zero values that ask the unit form for
  // whole lists are refused.
  if (!clause || !index) return QS_BadArgument;
  if (!out || !size) return QS_Failed;
  uint16_t h[kByteUnits + 1] = {};
  const QELStatus st = GetHyoki(clause, index, h, kByteUnits + 1);
  if (st != QS_Success && st != QS_BufferTooSmall) return st;
  return UnitsToBytes(h, out, size) ? st : QS_Failed;
}

QELStatus QConvert::SetHyoki(uint16_t how, uint16_t clause, const char *text) {
  if (!clause || !text) return QS_BadArgument;
  uint16_t t[kByteUnits + 1] = {};
  // Text that converts to nothing is refused before the clause's current selection is touched.
  if (ToWcs(text, t, kByteUnits) <= 0) return QS_Failed;
  return SetHyoki(how, clause, t);
}
