// The conversion context: construction, environment and properties, dictionaries, text
// conversion with look-ahead, the first-conversion record, key and romaji conversion and the
// local history.
#include "qelconvert.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qelbunya.h"
#include "qelcdic.h"
#include "qelclslist.h"
#include "qelcode.h"
#include "qeldatefmt.h"
#include "qelenv.h"
#include "qelgrmmgr.h"
#include "qelhist.h"
#include "qelresult.h"
#include "qelroman.h"
#include "qelruiconv.h"
#include "qelsharemgr.h"
#include "qelsrcstr.h"

namespace {

constexpr uint16_t kByteText = 200;  // units of a byte-string call's local text
// Capacity given to the local history when LocalRireki first creates it; CountRirekiLocal reports
// the same figure while no history exists yet.
constexpr uint16_t kLocalRireki = 1500;

// Length in units up to the terminating zero. A null pointer counts as empty, and the count stops
// at 0xFFFF so that n cannot wrap.
uint16_t WLen(const uint16_t *s) {
  uint16_t n = 0;
  while (s && s[n] && n < 0xFFFF) ++n;
  return n;
}

}  // namespace

// Folds a member's status into the context's own. A null member means its allocation failed. A
// member in good order leaves the status alone, so an earlier failure survives later successes,
// while a later failure replaces it.
void QConvert::Take(const QCStatus *member) {
  if (!member) {
    m_nStatus = QS_NoMemory;
  } else if (member->GetStatus()) {
    m_nStatus = member->GetStatus();
  }
}

// Creation order matters: the source string and the lists are handed the managers built before
// them. A failed allocation does not stop construction; it shows in the status, and the methods
// below test the pointers they need.
QConvert::QConvert(uint16_t capacity) : QCStatus(QS_Success) {
  m_pEnvMgr = new (std::nothrow) QEnvMgr();
  Take(m_pEnvMgr);
  m_pDicMgr = new (std::nothrow) QDicMgr();
  Take(m_pDicMgr);
  m_pFuzMgr = new (std::nothrow) QFuzMgr();
  Take(m_pFuzMgr);
  m_pSrcStr = new (std::nothrow) QSrcStr(m_pDicMgr, m_pFuzMgr, capacity);
  Take(m_pSrcStr);
  m_pResultStr = new (std::nothrow) QResultStr(g_BnyMdic, g_BnyUdic);
  Take(m_pResultStr);
  // The loop runs one step past kLists: the first kLists lists are the working lattices, and the
  // extra one becomes m_pCandList.
  for (uint16_t i = 0; i <= kLists; ++i) {
    auto *list = new (std::nothrow) QClsCandList(m_pEnvMgr, m_pDicMgr, m_pFuzMgr, kClsNodes, kWordNodes);
    Take(list);
    if (i < kLists)
      m_pList[i] = list;
    else
      m_pCandList = list;
  }
  ClearFirstConversion();
}

// The context owns these objects. Those that were given manager pointers are deleted before the
// managers, the reverse of construction.
QConvert::~QConvert() {
  delete m_pRireki;
  delete m_pWaeiConv;
  delete m_pRuiConv;
  delete m_pCandList;
  for (QClsCandList *l : m_pList) delete l;
  delete m_pResultStr;
  delete m_pSrcStr;
  delete m_pFuzMgr;
  delete m_pDicMgr;
  delete m_pEnvMgr;
}

// Bundles borrowed pointers for clause selection; ownership stays with the context. dicIf and
// dicMgr are the same dictionary manager.
QClsSelEnv QConvert::SelEnv() const {
  QClsSelEnv e;
  e.env = m_pEnvMgr;
  e.dicIf = m_pDicMgr;
  e.dicMgr = m_pDicMgr;
  e.fuzMgr = m_pFuzMgr;
  e.src = m_pSrcStr;
  return e;
}

// A non-zero status from SetEnv ends the call before anything is mounted. The character codes are
// derived again first, because the new environment may carry another code property.
QELStatus QConvert::SetEnvironment(const char *path) {
  if (!m_pEnvMgr || !m_pDicMgr) return QS_Failed;
  if (int st = m_pEnvMgr->SetEnv(path)) return static_cast<QELStatus>(st);
  SetCodeType();
  return m_pDicMgr->MountDic(m_pEnvMgr);
}

// Derives the StrConvert codes for the byte-string calls from the code property. Values 1 to 5
// index both tables, so 2 gives 0x0225 for input and 0x2502 for output. Other values, or no
// environment, give 0, which makes ToWcs and ToMbs refuse to convert.
void QConvert::SetCodeType() {
  static constexpr uint16_t in[] = {0x0325, 0x0225, 0x0425, 0x0525, 0x0625};
  static constexpr uint16_t out[] = {0x2503, 0x2502, 0x2504, 0x2505, 0x2506};
  const uint16_t code = m_pEnvMgr ? m_pEnvMgr->GetPropertyInt(QELPropCode) : 0;
  if (code >= 1 && code <= 5) {
    m_nInCode = in[code - 1];
    m_nOutCode = out[code - 1];
  } else {
    m_nInCode = m_nOutCode = 0;
  }
}

// Two ids belong to the result string and its bunya object and need a value of exactly two bytes;
// the rest go to the environment. The value is copied with memcpy, so the caller's pointer need
// not be aligned.
QELStatus QConvert::SetProperty(uint16_t id, const void *value, uint16_t size) {
  if (id == QELPropRequisite) {
    if (!value || size != 2 || !m_pResultStr || !m_pResultStr->GetBunya()) return QS_Failed;
    uint16_t v;
    std::memcpy(&v, value, 2);
    return static_cast<QELStatus>(m_pResultStr->GetBunya()->SetRequisiteScore(v));
  }
  if (id == QELPropBunyaReset) {
    if (!value || size != 2 || !m_pResultStr) return QS_Failed;
    uint16_t v;
    std::memcpy(&v, value, 2);
    m_pResultStr->SetBunyaResetCount(v);
    return QS_Success;
  }
  if (!m_pEnvMgr) return QS_Failed;
  const int st = m_pEnvMgr->SetProperty(id, value, size);
  // The cached conversion codes would otherwise stay those of the old property value.
  if (!st && id == QELPropCode) SetCodeType();
  return static_cast<QELStatus>(st);
}

QELStatus QConvert::GetProperty(uint16_t id, void *out, uint16_t size) const {
  if (!out) return QS_Failed;
  if (id == QELPropBunya) {
    // The caller's buffer must hold five 16-bit fields, 10 bytes; a larger one is accepted and
    // only its first 10 bytes are written. The first field is GetCurrentBunya's return value, and
    // the call is given the fields after it to fill.
    if (size < 10 || !m_pResultStr || !m_pResultStr->GetBunya()) return QS_Failed;
    uint16_t fields[5] = {};
    fields[0] = m_pResultStr->GetBunya()->GetCurrentBunya(fields + 1);
    std::memcpy(out, fields, 10);
    return QS_Success;
  }
  if (id == QELPropBunyaReset || id == QELPropRequisite) {
    if (size != 2 || !m_pResultStr) return QS_Failed;
    uint16_t v = m_pResultStr->GetBunyaResetCount();
    if (id == QELPropRequisite) {
      if (!m_pResultStr->GetBunya()) return QS_Failed;
      v = m_pResultStr->GetBunya()->GetRequisiteScore();
    }
    std::memcpy(out, &v, 2);
    return QS_Success;
  }
  return m_pEnvMgr ? static_cast<QELStatus>(m_pEnvMgr->GetProperty(id, out, size)) : QS_Failed;
}

QELStatus QConvert::MountDictionary(const char *path, uint16_t selector) {
  return m_pDicMgr ? m_pDicMgr->MountDic(path, selector) : QS_Failed;
}

QELStatus QConvert::UnmountDictionary(const char *path, uint16_t selector) {
  return m_pDicMgr ? m_pDicMgr->UnmountDic(path, selector) : QS_Failed;
}

QELStatus QConvert::SelDS(uint16_t set) {
  if (!m_pDicMgr || !m_pSrcStr || !m_pResultStr || !m_pList[0]) return QS_NoMemory;
  // Text, clauses and conversion position belong to the dictionary set they were made with, so a
  // change of set drops them. Selecting the current set again keeps them.
  if (set != m_pDicMgr->GetSelDS()) {
    ClearList(0);
    m_pSrcStr->Clear();
    m_nCnvPos = 0;
    m_pResultStr->Clear(3);
    m_nCandCls = 0;
    m_nLastMode = 0;
  }
  if (set > 9) return QS_Failed;
  m_pDicMgr->SetSelDS(set);
  return QS_Success;
}

// Empties a lattice but keeps the object for reuse. Both flags must fall with it, or Build and
// TextConversion would take an empty lattice for a finished one. An index out of range or a null
// slot is ignored.
void QConvert::ClearList(uint16_t i) {
  if (i < kLists && m_pList[i]) {
    m_pList[i]->Clear();
    m_bBuilt[i] = false;
    m_bSpare[i] = false;
  }
}

// Looks for a spare lattice built at this position and brings it into slot i. Pointers and flags
// are swapped together, so each list keeps exactly one owner slot; what slot i held before ends up
// in slot j and is cleared. Returns false when no spare fits.
bool QConvert::TakeSpare(uint16_t i, uint16_t position) {
  for (uint16_t j = 0; j < kLists; ++j) {
    if (!m_bSpare[j] || m_pList[j]->GetPos() != position) continue;
    if (j != i) {
      std::swap(m_pList[i], m_pList[j]);
      std::swap(m_bBuilt[i], m_bBuilt[j]);
      std::swap(m_bSpare[i], m_bSpare[j]);
      ClearList(j);
    }
    // From here the lattice is in use, so a later Build must not hand it out again.
    m_bSpare[i] = false;
    return true;
  }
  return false;
}

// A lattice with no required length is the same wherever it was built: a spare one at the
// position serves.
QELStatus QConvert::Build(uint16_t i, uint16_t position, uint16_t fixedLength) {
  // A lattice made for a required length holds a restricted set of clauses, so such a request
  // skips the spares and is built anew.
  if (!fixedLength && TakeSpare(i, position)) return QS_Success;
  // The slot may still hold a spare for another position; it is given up before Create reuses the
  // list.
  if (m_bSpare[i]) ClearList(i);
  const QELStatus st = m_pList[i]->Create(m_pSrcStr, position, fixedLength);
  // Counts calls to Create, failed ones included; a reused spare does not count.
  ++m_nBuilds;
  if (st != QS_Success) {
    ClearList(i);
    return st;
  }
  m_bBuilt[i] = true;
  // Second-level lattices may be wanted again after selection has worked on them, so their fresh
  // state is kept for RestoreBuilt in TextConversion.
  if (i >= kSecond) m_pList[i]->KeepBuilt();
  return QS_Success;
}

// Places the text, then fixes one clause per pass from position m. A pass uses the lattice at m in
// slot 0, up to five look-ahead lattices where its clauses could end, and up to two more behind
// those. SelClsCand weighs them together and GetClsInfo stores the choice and moves m on. Lattices
// that still fit the new position are carried over instead of being rebuilt.
QELStatus QConvert::TextConversion(uint16_t mode, const uint16_t *text, uint16_t *reading, uint16_t readingSize,
                                   uint16_t *notation, uint16_t notationSize, uint8_t *pairs, uint16_t pairsSize,
                                   uint16_t *count) {
  if (!(mode & QELModeKind) || !text) return QS_BadArgument;
  if (!m_pEnvMgr || !m_pDicMgr || !m_pSrcStr || !m_pResultStr || !m_pList[kLists - 1]) return QS_NoMemory;
  m_pDicMgr->RefreshDataOfMemory();
  m_nStatus = QS_Success;
  // Text beyond the source string's capacity is cut off, not rejected; the insert branch below
  // does reject an overflow.
  const uint16_t n = std::min<uint16_t>(WLen(text), m_pSrcStr->GetCapacity());
  if (!n) return QS_EmptyInput;

  // Placing the text.
  uint16_t start, end, first;
  bool unchanged = false;
  const bool insert = (mode & QELModeInsert) != 0;
  if (insert) {
    if (m_pSrcStr->GetLength() + n > m_pSrcStr->GetCapacity()) return QS_TextBufferTooSmall;
    // Inserted text goes in at the start of clause k. Only the new units, p up to p + n, are
    // converted, and output later begins with clause k.
    const uint16_t k = m_pResultStr->GoToCls(0);
    const uint16_t p = m_pResultStr->GetClsPos(k);
    m_pSrcStr->InsertStr(p, text, n);
    m_pResultStr->ModClsInf(k, static_cast<int16_t>(n));
    // The lattices were built on the text before the insertion, so their positions no longer hold.
    for (uint16_t i = 0; i < kLists; ++i) ClearList(i);
    start = p;
    end = static_cast<uint16_t>(p + n);
    first = k;
  } else {
    bool keep = false;
    if (m_nLastMode) {
      // The previous call was incremental and this one may continue it: fixed clauses are kept
      // where the change in the text allows.
      if (m_nLastMode == QELModeIncremental && (mode & QELModeKind) < QELModeFresh) {
        uint16_t d = 0;
        if (!m_pSrcStr->CompareStr(text, n, &d) && n == m_pSrcStr->GetLength()) {
          keep = unchanged = true;  // identical: nothing to redo
        } else {
          // d becomes the first changed unit, or the old length if the compared units agree, as
          // when text was typed on at the end.
          if (!m_pSrcStr->CompareStr(text, n, &d)) d = m_pSrcStr->GetLength();
          ClearList(0);
          for (uint16_t i = 1; i < kLists; ++i) ClearList(i);
          // m_nReach is the furthest position given a lattice. With m_nReach at 6, a change at
          // unit 4 restarts from 0, while one at unit 8 keeps the fixed clauses and goes on from
          // m_nCnvPos.
          if (d <= m_nReach) {
            m_nCnvPos = 0;
            m_pResultStr->Clear(1);
          }
          keep = true;
        }
      }
      if (!keep) {
        m_nCnvPos = 0;
        m_pResultStr->Clear(3);
        m_nCandCls = 0;
        for (uint16_t i = 0; i < kLists; ++i) ClearList(i);
      }
    } else {
      m_nCnvPos = 0;
      m_pResultStr->Clear(3);
      m_nCandCls = 0;
      for (uint16_t i = 0; i < kLists; ++i) ClearList(i);
    }
    m_pSrcStr->SetStr(text, n);
    // The new text is shorter than the part already converted, so the stored clauses cover units
    // that are gone.
    if (m_nCnvPos > n) {
      m_nCnvPos = 0;
      m_pResultStr->Clear(1);
    }
    start = m_nCnvPos;
    end = n;
    first = 1;
    // Clauses fixed earlier stay, so the current place is set just behind the last of them before
    // new ones are added.
    if (m_pResultStr->GetClsCount() && m_nCnvPos) m_pResultStr->GoToCls(static_cast<uint16_t>(m_pResultStr->GetClsCount() + 1));
  }

  m_nReach = 0;
  m_nReqLen = 0;
  // Must be worked out before m_nLastMode is overwritten on the next statement, since it compares
  // the previous kind with the new one.
  const bool same = m_nLastMode == QELModeIncremental && (mode & QELModeKind) == QELModeIncremental && !insert &&
                    m_nCnvPos == start && m_pSrcStr->GetLength() == n && unchanged;
  m_nLastMode = mode & QELModeKind;
  m_pSrcStr->SetMode(mode);

  // Whole mode makes a single clause whose reading and notation are both the text itself, cut to
  // QRES_MAXTEXT.
  if ((mode & QELModeKind) == QELModeWhole) {
    QClsInf rec;
    rec.Clear();
    rec.m_nPos = start;
    rec.m_nSrcLen = n;
    rec.SetYomi(text, std::min<uint16_t>(n, QRES_MAXTEXT));
    rec.SetHyoki(text, std::min<uint16_t>(n, QRES_MAXTEXT));
    rec.m_nType = 27;
    m_nStatus = m_pResultStr->AddClsInf(rec);
    // Leaves nothing for the conversion loop, which starts at start and stops at end.
    start = end;
  } else if ((mode & QELModeKind) == QELModeFirstLength) {
    // Here pairs is also an input: its first byte is the length required of the first clause,
    // capped at 100. Without a buffer it is 0, meaning no requirement.
    m_nReqLen = pairs && pairsSize ? std::min<uint16_t>(pairs[0], 100) : 0;
  }

  const uint16_t a = m_pEnvMgr->GetPropertyInt(QELPropCorrect);
  const uint16_t t = m_pEnvMgr->GetPropertyInt(QELPropTrigram);
  const QClsSelEnv env = SelEnv();
  uint16_t m = start;
  const bool open = (mode & QELModeKind) == QELModeIncremental;
  // An identical incremental text: what the last call left stands.
  while (!same && m < end && m_nStatus == QS_Success) {
    // Slot 0 is already built when the previous pass moved a look-ahead lattice into it.
    if (!m_bBuilt[0]) {
      m_nReach = std::max(m_nReach, m);
      m_pSrcStr->MakeCurrectYomi(m, a);
      if (QELStatus st = Build(0, m, m_nReqLen)) {
        // The open end of a reading still being typed is where an incremental call stops.
        m_nStatus = (open && st == QS_Incomplete) ? QS_Success : st;
        break;
      }
    }
    if (!m_pList[0]->GetCCount()) {
      m_nStatus = QS_NoClauseCandidate;
      break;
    }
    // Look-ahead lattices.
    uint16_t la = 0;
    QELStatus st = QS_Success;
    // Tries up to five clause lengths in the order the lattice gives them; a length of 0 means
    // there are no more.
    for (uint16_t r = 1; r <= 5 && la < 5; ++r) {
      const uint16_t len = m_pList[0]->GetClsLenOdr(r);
      if (!len) break;
      const uint16_t at = static_cast<uint16_t>(m + len);
      // A clause that reaches the end has no follower to look at, but a later length may still be
      // shorter. With m = 3 and end = 5, length 2 is skipped and length 1 gets a lattice at 4.
      if (at >= end) continue;
      m_nReach = std::max(m_nReach, at);
      m_pSrcStr->MakeCurrectYomi(at, a);
      // Counted before Build, so that the clean-up below covers the failed slot as well.
      ++la;
      if ((st = Build(la, at, 0)) != QS_Success) break;
    }
    if (st != QS_Success) {
      for (uint16_t i = 1; i <= la; ++i) ClearList(i);
      m_nStatus = (open && st == QS_Incomplete) ? QS_Success : st;
      break;
    }
    // Second level.
    uint16_t sl = 0;
    // The second level runs only with the trigram property set. It takes the look-ahead lattices
    // in order and adds at most one lattice behind each, two in total.
    if (t && la) {
      for (uint16_t i = 1; i <= la && sl < 2 && st == QS_Success; ++i) {
        uint16_t order = 1;
        for (;;) {
          const uint16_t len = m_pList[i]->GetClsLenOdr(order);
          if (!len) {
            // Setting i to la also ends the outer loop, so the remaining look-ahead lattices are
            // not tried.
            i = la;  // no further length: the second level stops
            break;
          }
          const uint16_t w = static_cast<uint16_t>(m_pList[i]->GetPos() + len);
          bool taken = false;
          for (uint16_t s = 0; s < sl; ++s)
            if (m_pList[kSecond + s]->GetPos() == w) taken = true;
          // Two paths can end at the same place: look-aheads at 5 and 6 with lengths 3 and 2 both
          // reach 8. One lattice there is enough, so the second path tries its next length.
          if (taken) {
            ++order;
            continue;
          }
          // When the second clause reaches the end of the text nothing follows it, and the search
          // moves on to the next look-ahead lattice.
          if (w < end) {
            m_nReach = std::max(m_nReach, w);
            m_pSrcStr->MakeCurrectYomi(w, a);
            st = Build(static_cast<uint16_t>(kSecond + sl), w, 0);
            ++sl;
          }
          break;
        }
      }
      if (st != QS_Success) {
        for (uint16_t i = 1; i <= la; ++i) ClearList(i);
        for (uint16_t i = 0; i < sl; ++i) ClearList(static_cast<uint16_t>(kSecond + i));
        m_nStatus = st;
        break;
      }
    }
    // Choose and fix.
    m_pSrcStr->MakeCurrectYomi(m, a);
    QClsSel sel;
    const uint16_t best =
        SelClsCand(env, *m_pList[0], m_pResultStr, m_pList + 1, la, sl ? m_pList + kSecond : nullptr, sl, &sel);
    if ((st = GetClsInfo(env, *m_pList[0], sel, best, m_pResultStr, m, m_nReqLen)) != QS_Success) {
      m_nStatus = st;
      break;
    }
    // The required length binds the first clause alone; later clauses are free.
    m_nReqLen = 0;
    ClearList(0);
    for (uint16_t i = 1; i <= la; ++i) {
      // m now stands behind the fixed clause. The look-ahead built there becomes slot 0 for the
      // next pass, and the swap leaves the cleared old list in slot i. The other look-aheads are
      // dropped.
      if (m_bBuilt[i] && m_pList[i]->GetPos() == m && !m_bBuilt[0]) {
        std::swap(m_pList[0], m_pList[i]);
        std::swap(m_bBuilt[0], m_bBuilt[i]);
      }
      ClearList(i);
    }
    for (uint16_t i = kSecond; i < kLists; ++i) {
      // A second-level lattice at or behind the new m can serve the next pass. It is put back to
      // its state as built and marked spare for TakeSpare; one that lies before m or cannot be
      // restored is cleared.
      const bool ahead = m_bBuilt[i] && m_pList[i]->GetPos() >= m && m_pList[i]->RestoreBuilt();
      if (!ahead) ClearList(i);
      m_bSpare[i] = ahead;
    }
  }
  // Spares hold for this text only and must not reach the next call.
  for (uint16_t i = 0; i < kLists; ++i)
    if (m_bSpare[i]) ClearList(i);
  // An insertion converts a stretch in the middle, so it must not move the incremental position.
  if (!insert) m_nCnvPos = m;

  // Output.
  if ((mode & QELModeKind) == QELModeIncremental) {
    // Incremental calls hand out no clauses; the result stays in the context, with a count of 0.
    if (count) *count = 0;
  } else {
    if (m_nStatus == QS_Success) {
      uint16_t written = 0;
      // Output starts at first, which is clause 1 normally and the clause of the insertion point
      // after an insert.
      m_nStatus = m_pResultStr->GetClsPart(first, reading, readingSize, notation, notationSize, pairs, pairsSize,
                                           &written);
      if (count) *count = m_nStatus == QS_Success ? written : 0;
    } else if (count) {
      *count = 0;
    }
    for (uint16_t i = 0; i < kLists; ++i) ClearList(i);
  }
  // Compares the full mode word, so a normal conversion with an added flag such as insert leaves
  // the first-conversion record as it was.
  if (mode == QELModeNormal) SetFirstConversion();
  if (insert) {
    // The conversion range becomes the whole reading again.
    const uint16_t len = m_pSrcStr->GetLength();
    // The text is copied out because SetStr would otherwise be given a pointer into the string it
    // is replacing. If the allocation fails the range stays as it is and the conversion result
    // still stands.
    uint16_t *whole = len ? new (std::nothrow) uint16_t[len + 1] : nullptr;
    if (whole && m_pSrcStr->GetPtr(0)) {
      std::memcpy(whole, m_pSrcStr->GetPtr(0), len * sizeof(uint16_t));
      whole[len] = 0;
      // The mode is saved across SetStr and put back afterwards.
      const uint16_t keep = m_pSrcStr->GetMode();
      m_pSrcStr->SetStr(whole, len);
      m_pSrcStr->SetMode(keep);
    }
    delete[] whole;
  }
  return m_nStatus;
}

// Converts caller bytes to zero-terminated units and returns their number, or -1 for no code,
// empty text or a failed conversion. The terminator may land at out[cap], so out needs cap + 1
// units; the callers here pass kByteText with arrays one unit larger.
int QConvert::ToWcs(const char *text, uint16_t *out, uint16_t cap) const {
  if (!m_nInCode || !text) return -1;
  const uint16_t kind = (m_nInCode & QCVT_SRC_MASK) >> 8;
  // UTF-16 byte pairs end at a zero pair, not at the first zero byte.
  size_t bytes = 0;
  if (kind == QCVT_KIND_UCS) {
    while (bytes < 0x7FFE && (text[bytes] || text[bytes + 1])) bytes += 2;
  } else {
    bytes = std::strlen(text);
  }
  if (!bytes) return -1;
  int16_t n;
  if (kind == QCVT_KIND_JIS) {
    // JIS X 0208 byte pairs go through Shift_JIS (same byte count).
    char sjis[2 * kByteText + 2] = {};
    const int16_t b = StrConvert(0x0203, text, static_cast<int16_t>(std::min<size_t>(bytes, 2 * kByteText)), sjis,
                                 static_cast<int16_t>(sizeof sjis - 1));
    if (b <= 0) return -1;
    n = StrConvert(0x0325, sjis, b, out, static_cast<int16_t>(cap));
  } else {
    n = StrConvert(m_nInCode, text, static_cast<int16_t>(std::min<size_t>(bytes, 0x7FFE)), out,
                   static_cast<int16_t>(cap));
  }
  if (n <= 0) return -1;
  // StrConvert's count is limited to cap before it is used as an index.
  const uint16_t units = static_cast<uint16_t>(std::min<int>(n, cap));
  out[units] = 0;
  return units;
}

// cap is in bytes and includes the terminator: with cap 10, UTF-16 text gets 8 bytes and the zero
// pair the last 2. Once the codes and cap pass the first tests, out holds a terminated empty
// string even when the call fails. Empty text also returns false.
bool QConvert::ToMbs(const uint16_t *text, char *out, uint16_t cap) const {
  if (!m_nOutCode || !out || !cap) return false;
  const uint16_t kind = m_nOutCode & QCVT_DST_MASK;
  const uint16_t term = kind == QCVT_KIND_UCS ? 2 : 1;  // a zero pair ends UTF-16 byte pairs
  if (cap < term) return false;
  std::memset(out, 0, term);
  const uint16_t n = WLen(text);
  if (!n || cap <= term) return false;
  const int16_t room = static_cast<int16_t>(std::min<int>(cap - term, 0x7FFF));
  int16_t b;
  if (kind == QCVT_KIND_JIS) {
    char sjis[2 * kByteText + 2] = {};
    const int16_t m = StrConvert(0x2503, text, static_cast<int16_t>(std::min<uint16_t>(n, kByteText)), sjis,
                                 static_cast<int16_t>(sizeof sjis - 1));
    if (m <= 0) return false;
    b = StrConvert(0x0302, sjis, m, out, room);
  } else {
    b = StrConvert(m_nOutCode, text, static_cast<int16_t>(n), out, room);
  }
  if (b <= 0) {
    // A failed conversion may have written part of the buffer, so it is made empty again.
    std::memset(out, 0, term);
    return false;
  }
  std::memset(out + std::min<int>(b, room), 0, term);
  return true;
}

// Byte version of the call above, working through local wide buffers of kByteText units. Unlike
// the wide call it requires pairs and count, while reading and notation may be null. The byte
// outputs are written only after a successful conversion.
QELStatus QConvert::TextConversion(uint16_t mode, const char *text, char *reading, uint16_t readingSize,
                                   char *notation, uint16_t notationSize, uint8_t *pairs, uint16_t pairsSize,
                                   uint16_t *count) {
  if (!mode || !text || !pairs || !pairsSize || !count) return QS_BadArgument;
  uint16_t in[kByteText + 1] = {};
  if (ToWcs(text, in, kByteText) <= 0) return QS_Failed;
  uint16_t yomi[kByteText + 1] = {}, hyoki[kByteText + 1] = {};
  const QELStatus st = TextConversion(mode, in, reading ? yomi : nullptr, reading ? kByteText + 1 : 0,
                                      notation ? hyoki : nullptr, notation ? kByteText + 1 : 0, pairs, pairsSize, count);
  if (st != QS_Success) return st;
  // Both outputs are attempted even if the first fails, so a short reading buffer does not cost
  // the caller the notation.
  bool ok = true;
  if (reading && !ToMbs(yomi, reading, readingSize)) ok = false;
  if (notation && !ToMbs(hyoki, notation, notationSize)) ok = false;
  return ok ? QS_Success : QS_Failed;
}

// Records the reading, cut to kFirstYomi, and the clause notations, each followed by a slash.
// Clauses of 2 and 3 units take 3 + 4 = 7 units, the last slash included.
QELStatus QConvert::SetFirstConversion() {
  if (!m_pSrcStr || !m_pResultStr) return QS_Failed;
  const uint16_t len = m_pSrcStr->GetLength();
  if (!len) return QS_Failed;
  ClearFirstConversion();
  const uint16_t n = std::min<uint16_t>(len, kFirstYomi);
  std::memcpy(m_aFirstYomi, m_pSrcStr->GetPtr(0), n * sizeof(uint16_t));
  m_aFirstYomi[n] = 0;
  m_nFirstYomiLen = n;
  uint16_t joined = 0;
  for (uint16_t i = 1; i <= m_pResultStr->GetClsCount(); ++i) {
    QClsInf rec;
    if (QELStatus st = m_pResultStr->GetClsInf(i, rec)) {
      // A clause that cannot be read empties the notation record, while the reading already stored
      // stays.
      m_nFirstHyokiLen = 0;
      m_aFirstHyoki[0] = 0;
      return st;
    }
    // Only whole clauses with their slash are recorded; the first that does not fit ends the list.
    if (joined + rec.m_nHyokiLen + 1 > kFirstHyoki) break;
    std::memcpy(m_aFirstHyoki + joined, rec.m_szHyoki, rec.m_nHyokiLen * sizeof(uint16_t));
    joined = static_cast<uint16_t>(joined + rec.m_nHyokiLen);
    m_aFirstHyoki[joined++] = u'/';
  }
  m_aFirstHyoki[joined] = 0;
  m_nFirstHyokiLen = joined;
  return QS_Success;
}

QELStatus QConvert::SetDateFormat(uint16_t kind, uint16_t index, const uint16_t *entry) {
  QDateFmtTbl *table = m_pDicMgr ? m_pDicMgr->GetDateFmtTbl() : nullptr;
  return table ? static_cast<QELStatus>(table->SetFormat(kind, index, entry)) : QS_Failed;
}

QELStatus QConvert::SetDictionaryFlag(uint16_t id, uint32_t flags) {
  if (id != 21 || !m_pDicMgr) return QS_Failed;
  m_pDicMgr->SetDictionaryFlag(flags);
  return QS_Success;
}

QELStatus QConvert::KeycodeConversion(uint16_t mode, const uint16_t *source, uint16_t *dest, uint16_t capacity) {
  return static_cast<QELStatus>(QKeycodeConversion(mode, source, dest, capacity));
}

QELStatus QConvert::KeycodeConversion(uint16_t mode, const char *source, char *dest, uint16_t capacity) {
  uint16_t in[kByteText + 1] = {}, out[kByteText + 1] = {};
  if (ToWcs(source, in, kByteText) <= 0) return QS_Failed;
  const QELStatus st = KeycodeConversion(mode, in, out, kByteText + 1);
  if (st != QS_Success) return st;
  return ToMbs(out, dest, capacity) ? QS_Success : QS_Failed;
}

QELStatus QConvert::RomanConversion(uint16_t mode, const uint16_t *source, uint16_t *dest, uint16_t capacity,
                                    uint8_t *steps, uint16_t stepsCapacity, uint16_t *stepCount) {
  return static_cast<QELStatus>(KeyToKanaCnv(mode, source, dest, capacity, steps, stepsCapacity, stepCount));
}

QELStatus QConvert::RomanConversion(uint16_t mode, const char *source, char *dest, uint16_t capacity, uint8_t *steps,
                                    uint16_t stepsCapacity, uint16_t *stepCount) {
  uint16_t in[kByteText + 1] = {}, out[kByteText + 1] = {};
  if (ToWcs(source, in, kByteText) <= 0) return QS_Failed;
  const QELStatus st = RomanConversion(mode, in, out, kByteText + 1, steps, stepsCapacity, stepCount);
  // Status 112 also comes with converted text, so it is passed on to the caller after the output
  // is written.
  if (st != QS_Success && st != 112) return st;
  return ToMbs(out, dest, capacity) ? st : QS_Failed;
}

// Creates the history on first need, which here is the first save. One that reports a bad status
// is deleted, so the next call tries again instead of using it.
QRireki *QConvert::LocalRireki() {
  if (!m_pRireki) {
    m_pRireki = new (std::nothrow) QRireki(kLocalRireki);
    if (m_pRireki && m_pRireki->GetStatus()) {
      delete m_pRireki;
      m_pRireki = nullptr;
    }
  }
  return m_pRireki;
}

QELStatus QConvert::ClearRirekiLocal() { return m_pRireki ? static_cast<QELStatus>(m_pRireki->Clear()) : QS_Failed; }

// Returns the result for the full pair; the outcome of the shortened deletion is ignored.
QELStatus QConvert::DeleteRirekiLocal(const uint16_t *reading, const uint16_t *notation) {
  if (!reading || !notation || !m_pRireki) return QS_Failed;
  const uint16_t rl = WLen(reading), nl = WLen(notation);
  // The pair without a shared leading run of punctuation and brackets goes too.
  uint16_t c = 0;
  auto lead = [](uint16_t u) {
    return u == 0x3001 || u == 0x3002 || u == 0xFF0C || u == 0xFF0E || (u >= 0x3008 && u <= 0x3011) ||
           u == 0xFF08 || u == 0xFF09 || u == 0x300C || u == 0x300D;
  };
  while (c < rl && lead(reading[c])) ++c;
  // Both sides must open with the same run and have something left after it. For 「かな with 「仮名 the
  // run is one unit, so かな with 仮名 is deleted first, then the full pair.
  if (c > 0 && c < rl && c < nl && std::equal(reading, reading + c, notation))
    m_pRireki->DeleteRirekiExt(reading + c, static_cast<uint16_t>(rl - c), notation + c, static_cast<uint16_t>(nl - c));
  return static_cast<QELStatus>(m_pRireki->DeleteRirekiExt(reading, rl, notation, nl));
}

// Without a history both outputs are still filled, with 0 records and the default capacity, though
// the status is QS_Failed.
QELStatus QConvert::CountRirekiLocal(uint16_t *count, uint16_t *capacity) {
  if (!m_pRireki) {
    if (count) *count = 0;
    if (capacity) *capacity = kLocalRireki;
    return QS_Failed;
  }
  if (count) *count = static_cast<uint16_t>(m_pRireki->CountRecord());
  if (capacity) *capacity = m_pRireki->GetCapacity();
  return QS_Success;
}

QELStatus QConvert::SaveRirekiLocal(const uint16_t *reading, uint16_t readingLength, const uint16_t *notation,
                                    uint16_t notationLength, uint16_t word) {
  // A one-unit reading, or two units whose notation is identical, is not recorded. The caller gets
  // success, and no history is created for it.
  if (readingLength == 1 || (readingLength == 2 && notationLength == 2 && reading[0] == notation[0] &&
                             reading[1] == notation[1]))
    return QS_Success;
  QRireki *r = LocalRireki();
  if (!r) return QS_NoMemory;
  return static_cast<QELStatus>(r->SaveRireki(reading, readingLength, notation, notationLength, word));
}
