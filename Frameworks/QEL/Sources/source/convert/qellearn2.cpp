// Learning beyond single words: clause boundaries (and single-kanji words joined into one),
// usage examples between related clauses and compound usage with the clause before.
#include <algorithm>
#include <cstring>
#include <memory>

#include "qelcdic.h"
#include "qelconvert.h"
#include "qellearnutil.h"
#include "qelresult.h"
#include "qelsrcstr.h"
#include "qelstr.h"
#include "qelword.h"
#include "qelyorei.h"

using namespace qlearn;

namespace {

// The top bit is masked off before the dictionary number is compared: 0x91000005 gives 0x11, which
// is 17, and counts.
bool Generated(uint32_t id) {
  const uint32_t dic = (id >> 24) & 0x7F;
  return dic == 17 || dic == 18;
}

// A clause's main word found again by a reading search; null when none has its id.
class MainWord {
 public:
  // The search key is the source text at the main word, past the prefix's key length. get() stays
  // null for a word without an id, an empty or too long key, or a stretch running past the source;
  // callers answer QS_Failed then.
  MainWord(QDicMgr *dm, const QSrcStr *src, const QClsInf &rec, const QCandInf &words, uint16_t flags) {
    const QJriInf &j = words.m_Jri;
    const uint32_t want = j.m_Main.m_nWordId & 0x7FFFFFFFu;
    const uint16_t at = static_cast<uint16_t>(rec.m_nPos + j.m_Pre.m_nKeyLen);
    const uint16_t len = j.m_Main.m_nKeyLen;
    if (!dm || !want || !len || at + len > src->GetLength()) return;
    uint16_t key[QDicMgr::kKeyMax + 1] = {};
    if (len > QDicMgr::kKeyMax) return;
    std::memcpy(key, src->GetPtr(at), len * 2);
    list_ = std::make_unique<QWordList>();
    if (dm->SearchByYomi(flags, 3, key, len, len, *list_) != QS_Success) return;
    for (int i = 0; i < static_cast<int>(list_->GetCount()); ++i) {
      std::unique_ptr<QWord> w(list_->GetWord(i));
      // Several words can share the reading, so the id decides, with its top bit ignored on both
      // sides.
      if (w && (w->GetWordId() & 0x7FFFFFFFu) == want) {
        word_ = std::move(w);
        return;
      }
    }
  }
  QWord *get() const { return word_.get(); }

 private:
  // Declared before word_, so that destruction in reverse order releases the word before the list
  // it came from.
  std::unique_ptr<QWordList> list_;
  std::unique_ptr<QWord> word_;
};

// Applies the same two masks as SkipRegistration, but an empty reading and a lone punctuation mark
// answer false here; LearnKugiri tests punctuation itself.
bool Starts(const uint16_t *r, uint16_t n) {
  if (!n) return false;
  if (IsWcType(r[0], 0xE008)) return true;
  for (uint16_t i = 1; i < n; ++i)
    if (IsWcType(r[i], 0xC008)) return true;
  return false;
}

}  // namespace

// Teaches the dictionary manager where a clause with a requested length ends: h is the stretch
// looked at and L the boundary within it. When this clause and the next are single-unit notations,
// they are joined and also registered as an automatic word. A clause without a requested length is
// left alone.
QELStatus QConvert::LearnKugiri(uint16_t clause) {
  if (!m_pResultStr || !m_pSrcStr || !m_pDicMgr) return QS_NoMemory;
  QClsInf A;
  if (QELStatus st = m_pResultStr->GetClsInf(clause, A)) return st;
  if (!A.m_nReqLen) return QS_Success;
  uint16_t L = A.m_nReqLen;
  QCandInf aw;
  Words(m_pResultStr, clause, aw);
  uint16_t r[2 * QRES_MAXTEXT + 2] = {}, t[QRES_MAXTEXT + 4] = {};
  uint16_t rl = A.m_nYomiLen, tl = aw.m_nHyokiLen;
  std::memcpy(r, A.m_szYomi, rl * 2);
  std::memcpy(t, aw.m_szHyoki, tl * 2);
  uint16_t k = aw.m_nKind;
  uint16_t h = A.m_nSrcLen;
  uint16_t r3[QRES_MAXTEXT + 1] = {}, r3l = 0, t3 = 0;

  QClsInf B;
  QCandInf bw;
  if (m_pResultStr->GetClsInf(static_cast<uint16_t>(clause + 1), B) == QS_Success &&
      Words(m_pResultStr, static_cast<uint16_t>(clause + 1), bw) == QS_Success) {
    // The stretch runs on through the next clause's m_Jri key, leaving out what follows it. A
    // clause of 3 source units before a key of 2 gives h = 5.
    h = static_cast<uint16_t>(A.m_nSrcLen + bw.m_Jri.m_nKeyLen);
    const bool aPunct = A.m_nYomiLen == 1 && IsPunct(A.m_szYomi[0]);
    const bool bPunct = bw.m_Jri.m_nYomiLen == 1 && IsPunct(B.m_szYomi[0]);
    // This clause's whole notation must be one unit, while for the next clause just its m_Jri part
    // must be, so trailing units there do not prevent the joining.
    if (!aPunct && !bPunct && aw.m_nHyokiLen == 1 && bw.m_Jri.m_nHyokiLen == 1 && aw.m_Jri.m_nHinshi != 262) {
      const uint16_t bh = bw.m_Jri.m_nHinshi;
      if (!(bh >= 1 && bh <= 176)) {
        const uint16_t bl = std::min<uint16_t>(bw.m_Jri.m_nYomiLen, B.m_nYomiLen);
        std::memcpy(r + rl, B.m_szYomi, bl * 2);
        rl = static_cast<uint16_t>(rl + bl);
        t[tl++] = bw.m_szHyoki[0];
        k = 28;
        QClsInf C;
        QCandInf cw;
        // A third word joins only if the second clause has nothing after its m_Jri reading, as
        // those units would otherwise stand between the two. It is kept apart in r3 and t3 because
        // the two-unit word is registered first.
        if (B.m_nReqLen && bw.m_Jri.m_nYomiLen == B.m_nYomiLen &&
            m_pResultStr->GetClsInf(static_cast<uint16_t>(clause + 2), C) == QS_Success &&
            Words(m_pResultStr, static_cast<uint16_t>(clause + 2), cw) == QS_Success && cw.m_Jri.m_nHyokiLen == 1 &&
            (cw.m_Jri.m_nHinshi == 0 || cw.m_Jri.m_nHinshi > 176)) {
          uint16_t n = std::min<uint16_t>(cw.m_Jri.m_nYomiLen, C.m_nYomiLen);
          if (n == 1 && IsPunct(C.m_szYomi[0])) n = 0;
          if (n) {
            std::memcpy(r3, C.m_szYomi, n * 2);
            r3l = n;
            t3 = cw.m_szHyoki[0];
          }
        }
        // Moves the boundary to the end of the joined stretch. Together with k = 28, h == L is the
        // condition for the registration below.
        L = h;
      }
    }
  }

  QELStatus st = m_pDicMgr->LearnKugiri(m_pSrcStr->GetPtr(A.m_nPos), h, L);
  if (h == L && k == 28) {
    if (!m_pDicMgr->IsConnectUdic()) return QS_NoDictionary;
    if (Starts(r, rl)) return QS_NoReading;
    if (A.m_nYomiLen == 1 && (IsPunct(A.m_szYomi[0]) || aw.m_Jri.m_nHinshi == 262)) return QS_Success;
    r[rl] = 0;
    t[tl] = 0;
    // With three single-unit clauses, the first two are registered as one word and then all three
    // as another. st takes the status of the last registration, replacing that of the boundary
    // learning.
    st = QRegisterAutoWord(m_pDicMgr, kQDMWordAuto | kQDMWordLearning, r, t, 0);
    if (r3l) {
      std::memcpy(r + rl, r3, r3l * 2);
      rl = static_cast<uint16_t>(rl + r3l);
      r[rl] = 0;
      t[tl++] = t3;
      t[tl] = 0;
      if (Starts(r, rl)) return QS_NoReading;
      st = QRegisterAutoWord(m_pDicMgr, kQDMWordAuto | kQDMWordLearning, r, t, 0);
    }
  }
  // Entry 0 of the fixed data stands for what came just before clause 1, so this test is limited
  // to that clause.
  const QYorData *first = m_pResultStr->GetFixYorData(0);
  if (clause == 1 && h == L && A.m_nType == 17 && first && first->IsEiji()) {
    MainWord w(m_pDicMgr, m_pSrcStr, A, aw, 1);
    st = w.get() ? m_pDicMgr->AddYorei(w.get(), QGetConInf(18, 0) & 0xFFFFF, 0, 0, 78) : QS_Failed;
  }
  return st;
}

// m_nLink packs four hex digits. From the lowest: distance forward to a related clause, the kind
// that picks which side keeps the example, distance back, and a context flag. On clause 2, 0x0011
// relates it to clause 3 and stores the example on clause 2's own main word; 0x0001 stores it on
// clause 3's.
QELStatus QConvert::LearnYorei(uint16_t clause) {
  if (!m_pResultStr || !m_pSrcStr || !m_pDicMgr) return QS_NoMemory;
  QClsInf A;
  if (QELStatus st = m_pResultStr->GetClsInf(clause, A)) return st;
  if (!A.m_nLink) return QS_Success;
  QCandInf aw, sel;
  const bool aSel = m_pResultStr->GetSelInf(clause, sel) == QS_Success;
  Words(m_pResultStr, clause, aw);
  const auto ctxFlag = [](const QClsInf &c) { return (c.m_nLink >> 12) & 0xF; };
  QELStatus st = QS_Success;
  uint16_t kind = A.m_nLink & 0xF0;

  const uint16_t o = A.m_nLink & 0xF;
  if (o) {
    const uint16_t b = static_cast<uint16_t>(clause + o);
    QClsInf B;
    if ((st = m_pResultStr->GetClsInf(b, B)) != QS_Success) return st;
    QCandInf bw;
    const bool bSel = m_pResultStr->GetSelInf(b, sel) == QS_Success;
    Words(m_pResultStr, b, bw);
    // An example is learned when this clause has a selection, or when the related one has a
    // selection and a link of its own.
    if (aSel || (bSel && B.m_nLink)) {
      const bool aGen = Generated(aw.m_Jri.m_Main.m_nWordId), bGen = Generated(bw.m_Jri.m_Main.m_nWordId);
      // Generated words can change the side. If this clause would keep the example but only the
      // other word is generated, it moves to the other; if both are generated and the other's
      // context flag is 1, it moves here.
      if (kind == 0x10 && !aGen && bGen)
        kind = 0;
      else if (kind == 0 && bGen && ctxFlag(B) == 1 && aGen)
        kind = 0x10;
      if (kind) {
        // Words from dictionaries 17 and 18 are searched with flags 0xF1 instead of 1. The example
        // takes the 0xF00000 part of the connection bits when it sits on the earlier word, and the
        // lower 20 bits on the later one.
        MainWord w(m_pDicMgr, m_pSrcStr, A, aw, aGen ? 0xF1 : 1);
        st = w.get() ? m_pDicMgr->AddYorei(w.get(), QGetConInf(ConCode(aw.m_nKaku), 0) & 0xF00000,
                                           bw.m_Jri.m_Main.m_nWordId, 0, 0)
                     : QS_Failed;
      } else {
        MainWord w(m_pDicMgr, m_pSrcStr, B, bw, bGen ? 0xF1 : 1);
        st = w.get() ? m_pDicMgr->AddYorei(w.get(), QGetConInf(ConCode(aw.m_nKaku), 0) & 0xFFFFF,
                                           aw.m_Jri.m_Main.m_nWordId, 0, 0)
                     : QS_Failed;
      }
    }
  }

  const uint16_t p = (A.m_nLink >> 8) & 0xF;
  if (!p) return st;
  // The distance reaches back beyond clause 1, into the fixed data, where index 0 is the nearest.
  // Clause 2 with a distance of 3 reads entry 1. Without an entry, con and ctx stay 0.
  if (p >= clause) {
    if (!aSel || !ctxFlag(A)) return st;
    MainWord w(m_pDicMgr, m_pSrcStr, A, aw, 1);
    if (!w.get()) return QS_Failed;
    const QYorData *Y = m_pResultStr->GetFixYorData(static_cast<uint16_t>(p - clause));
    uint32_t con = 0, ctx = 0;
    uint8_t extra = 0;
    if (Y) {
      con = Y->GetConInf(0, static_cast<uint16_t>(p - 1));
      ctx = Y->m_nWordId;
      if (Y->IsSuji() && w.get()->GetRecord() && w.get()->GetRecord()->GetGrmInfo() == 95) extra = 77;
    }
    return m_pDicMgr->AddYorei(w.get(), con, ctx, 0, extra);
  }
  const uint16_t q = static_cast<uint16_t>(clause - p);
  QClsInf Q;
  if ((st = m_pResultStr->GetClsInf(q, Q)) != QS_Success) return st;
  // The earlier clause's own forward link already names this one, so the pair is handled when that
  // clause is learned and must not be added a second time.
  if ((Q.m_nLink & 0xF) == p) return QS_Success;
  QCandInf qw;
  const bool qSel = m_pResultStr->GetSelInf(q, sel) == QS_Success;
  Words(m_pResultStr, q, qw);
  if (!aSel && !(qSel && Q.m_nLink)) return QS_Success;
  const uint32_t bits = QGetConInf(ConCode(qw.m_nKaku), 0);
  // The context flag picks the side: set, this clause's word keeps the example with the earlier
  // word as context; clear, the earlier word keeps it.
  if (ctxFlag(A)) {
    MainWord w(m_pDicMgr, m_pSrcStr, A, aw, 1);
    return w.get() ? m_pDicMgr->AddYorei(w.get(), bits & 0xFFFFF, qw.m_Jri.m_Main.m_nWordId, 0, 0) : QS_Failed;
  }
  MainWord w(m_pDicMgr, m_pSrcStr, Q, qw, 1);
  return w.get() ? m_pDicMgr->AddYorei(w.get(), bits & 0xF00000, aw.m_Jri.m_Main.m_nWordId, 0, 0) : QS_Failed;
}

// Stores a compound example on the clause's main word, with the word before it as context. Classes
// decide: 'A' follows 'A', and 'D' follows 'C' or 'A'. Neighbours whose link bits 0x100 or 0x01
// are set are skipped.
QELStatus QConvert::LearnFukugo(uint16_t clause) {
  if (!m_pResultStr || !m_pSrcStr || !m_pDicMgr) return QS_NoMemory;
  QClsInf A;
  if (QELStatus st = m_pResultStr->GetClsInf(clause, A)) return st;
  if (A.m_nLink & 0x100) return QS_Success;
  QCandInf aw, sel;
  const bool aSel = m_pResultStr->GetSelInf(clause, sel) == QS_Success;
  Words(m_pResultStr, clause, aw);
  const uint16_t c = aw.m_Jri.m_nClass;
  uint32_t con = 0, ctx = 0;
  if (clause > 1) {
    const uint16_t pn = static_cast<uint16_t>(clause - 1);
    QClsInf P;
    if (QELStatus st = m_pResultStr->GetClsInf(pn, P)) return st;
    if (P.m_nLink & 0x01) return QS_Success;
    const bool pSel = m_pResultStr->GetSelInf(pn, sel) == QS_Success;
    if (!aSel && !pSel) return QS_Success;
    QCandInf pw;
    Words(m_pResultStr, pn, pw);
    ctx = pw.m_Jri.m_Main.m_nWordId;
    con = QGetConInf(ConCode(pw.m_nKaku), 0);
    if (!(con & 0x20000)) return QS_Success;
    const uint16_t pc = pw.m_Jri.m_nClass;
    if (c == 'A') {
      if (pc != 'A') return QS_Success;
    } else if (c == 'D') {
      if (pc != 'C') {
        // A word of class C over the previous clause's whole typed stretch with its notation.
        bool found = false;
        const uint16_t len = P.m_nSrcLen;
        if (len && len <= QDicMgr::kKeyMax && P.m_nPos + len <= m_pSrcStr->GetLength()) {
          uint16_t key[QDicMgr::kKeyMax + 1] = {};
          std::memcpy(key, m_pSrcStr->GetPtr(P.m_nPos), len * 2);
          QWordList list;
          if (m_pDicMgr->SearchByYomi(1, 3, key, len, len, list) == QS_Success) {
            for (int i = 0; i < static_cast<int>(list.GetCount()) && !found; ++i) {
              std::unique_ptr<QWord> w(list.GetWord(i));
              if (!w || !w->GetRecord() || w->GetRecord()->GetGrmInfo() != 'C') continue;
              uint16_t h[QRES_MAXTEXT + 1] = {};
              const uint16_t hl = w->GetHyokiStr(h, QRES_MAXTEXT);
              // The whole notation of the previous clause must match, not just its main word. The
              // context then becomes the id of the class C word found; if none is found, a
              // previous word of class 'A' still serves with its own id.
              if (hl == pw.m_nHyokiLen && std::equal(h, h + hl, pw.m_szHyoki)) {
                ctx = w->GetWordId() & 0x7FFFFFFFu;
                found = true;
              }
            }
          }
        }
        if (!found && pc != 'A') return QS_Success;
      }
      if (pw.m_Jri.m_nKind == 2) return QS_Success;
    } else {
      return QS_Success;
    }
    con &= 0xFFFFF;
  } else {
    // For clause 1 the fixed data's entry 0 takes the part of the previous clause. Nothing can
    // have been selected there, so this clause itself needs a selection.
    if (!aSel) return QS_Success;
    const QYorData *Y = m_pResultStr->GetFixYorData(0);
    if (!Y) return QS_Success;
    if (!((c == 'D' && Y->m_nClass == 'C') || ((c == 'D' || c == 'A') && Y->m_nClass == 'A'))) return QS_Success;
    const uint32_t v = Y->GetConInf(0, 0);
    if (!(v & 0x20000)) return QS_Success;
    con = v;
    ctx = Y->m_nWordId;
  }
  MainWord w(m_pDicMgr, m_pSrcStr, A, aw, 1);
  return w.get() ? m_pDicMgr->AddYorei(w.get(), con, ctx, 0, 0) : QS_Failed;
}
