// Clause candidates: set-up, accessors, scoring alone and in pairs, the two comparisons.
#include "qelcls.h"

#include <cstring>

#include "qelword.h"
#include "qelyorei.h"

namespace {

inline bool In(int c, int lo, int hi) { return c >= lo && c <= hi; }
// A missing word has class 0, which lies outside every class range tested below, so callers need
// no null check before a class test.
inline int Cls(const QWordInfo *w) { return w ? w->m_nClass : 0; }

// Signed adjustment of the segmentation value by a class or connection score g.
inline int ByScore(int g) {
  // Scores 7 to 9 are neutral. For example 12 gives 3, 13 and above give 4, 6 gives -1 and 0 gives
  // -7, so a bad score costs more than a good one earns.
  if (g >= 13) return 4;
  if (g >= 10) return g - 9;
  if (g <= 6) return g - 7;
  return 0;
}

}  // namespace

void QClsCand::Init() {
  // The link survives the reset, so a candidate already in a chain can be cleared without cutting
  // off those behind it.
  QClsCand *keep = next;
  *this = QClsCand();
  next = keep;
}

void QClsCand::SetData(const QJRIPRM &jri, const QTRMINF &trm, QWordInfo *first, QWordInfo *second,
                       QWordInfo *third) {
  // The kind alone decides which slot each word goes to; words a kind has no slot for are ignored.
  // IsMultiWord lists the kinds that fill more than the main slot and has to agree with this
  // switch.
  switch (jri.m_nKind) {
    case 0:
      leadWord = mainWord = trailWord = nullptr;
      break;
    case 1: case 5: case 9: case 10: case 11: case 12: case 13: case 14:
      leadWord = nullptr;
      mainWord = first;
      trailWord = nullptr;
      break;
    case 2: case 7:
      leadWord = nullptr;
      mainWord = first;
      trailWord = second;
      break;
    case 3: case 4: case 6: case 8:
      leadWord = first;
      mainWord = second;
      trailWord = third;
      break;
    default:
      break;  // unknown kinds keep their words
  }
  jriPrm = jri;
  trmInf = trm;
  // The pair maxima start at the candidate's own length, so SetPriority can only raise them.
  clsLen = maxPairLen = maxJriPairLen = trm.m_nEnd;
  yudoState = yoreiOrigin = yoreiMatch = yoreiBonus = yoreiCount = yoreiParticle = 0;
  learnScore = 0;
  // SetPriority keeps maxima in the segmentation, word and follow scores, so a reused candidate
  // must start from zero here or it would inherit old results.
  tangoScore = followScore = bunyaScore = kugiriScore = 0;
}

// Orders by clause length: 1 when this one is longer or there is no other, 0 when equal, -1 when
// shorter.
int QClsCand::CmpData(const QClsCand *other) const {
  if (!other || other->clsLen < clsLen) return 1;
  return other->clsLen == clsLen ? 0 : -1;
}

// Unlike the overload above this is an equality test: 1 means same length, kind and part of
// speech, 0 means different.
int QClsCand::CmpData(const QJRIPRM &jri) const {
  return jriPrm.m_nLen == jri.m_nLen && jriPrm.m_nKind == jri.m_nKind && jriPrm.m_nHinshi == jri.m_nHinshi;
}

int QClsCand::IsMultiWord() const {
  switch (jriPrm.m_nKind) {
    case 2: case 3: case 4: case 6: case 7: case 8:
      return 1;
    default:
      return 0;
  }
}

// The index selects a variant of the main word only; the leading and trailing words are tested at
// index 0, as in the accessors below.
int QClsCand::IsAutoCorrect(uint16_t index) const {
  if (leadWord && leadWord->IsAutoCorrect(0)) return 1;
  if (mainWord && mainWord->IsAutoCorrect(index)) return 1;
  if (trailWord && trailWord->IsAutoCorrect(0)) return 1;
  return (trmInf.m_nPart & 0x8000) ? 1 : 0;
}

// ---- accessors ----

uint16_t QClsCand::GetJriKeyLen() const {
  return static_cast<uint16_t>((leadWord ? leadWord->m_nKeyLen : 0) + (mainWord ? mainWord->m_nKeyLen : 0) +
                               (trailWord ? trailWord->m_nKeyLen : 0));
}

uint16_t QClsCand::GetJriYomLen(uint16_t index) const {
  return static_cast<uint16_t>((leadWord ? leadWord->GetYomLen(0) : 0) + (mainWord ? mainWord->GetYomLen(index) : 0) +
                               (trailWord ? trailWord->GetYomLen(0) : 0));
}

uint16_t QClsCand::GetJriHyoLen(uint16_t index) const {
  return static_cast<uint16_t>((leadWord ? leadWord->GetHyoLen(0) : 0) + (mainWord ? mainWord->GetHyoLen(index) : 0) +
                               (trailWord ? trailWord->GetHyoLen(0) : 0));
}

// dst holds 3 * 64 + 1 units.
uint16_t QClsCand::GetJriYomStr(uint16_t *dst, uint16_t index) const {
  uint16_t n = 0;
  // Leaves an empty string when no word is set.
  dst[0] = 0;
  const QWordInfo *nodes[3] = {leadWord, mainWord, trailWord};
  for (int k = 0; k < 3; ++k)
    if (nodes[k]) n = static_cast<uint16_t>(n + nodes[k]->GetYomStr(dst + n, k == 1 ? index : 0));
  return n;
}

uint16_t QClsCand::GetJriHyoStr(uint16_t *dst, uint16_t index) const {
  uint16_t n = 0;
  dst[0] = 0;
  const QWordInfo *nodes[3] = {leadWord, mainWord, trailWord};
  for (int k = 0; k < 3; ++k)
    if (nodes[k]) n = static_cast<uint16_t>(n + nodes[k]->GetHyoStr(dst + n, k == 1 ? index : 0));
  return n;
}

uint16_t QClsCand::GetYomiInfo(uint8_t *buf, uint16_t index) const {
  uint16_t n = 0;
  const QWordInfo *nodes[3] = {leadWord, mainWord, trailWord};
  for (int k = 0; k < 3; ++k) {
    if (!nodes[k]) continue;
    uint16_t m = nodes[k]->GetYomiInfo(buf + n, k == 1 ? index : 0);
    // One word without reading information voids the whole result. The buffer may by then hold
    // data of earlier words, so only the return value tells whether it is usable.
    if (!m) return 0;
    n = static_cast<uint16_t>(n + m);
  }
  return n;
}

uint16_t QClsCand::GetGI(uint8_t *dst, uint16_t size, uint16_t index) const {
  return mainWord ? mainWord->GetGI(dst, size, index) : 0;
}

void QClsCand::GetInfo(QJriInf *out, uint16_t index) const {
  out->Clear();
  if (leadWord) leadWord->GetInfo(&out->m_Pre, 0);
  if (mainWord) mainWord->GetInfo(&out->m_Main, index);
  if (trailWord) trailWord->GetInfo(&out->m_Post, 0);
  out->m_nKeyLen = GetJriKeyLen();
  out->m_nYomiLen = GetJriYomLen(index);
  out->m_nHyokiLen = GetJriHyoLen(index);
  out->m_nKind = jriPrm.m_nKind;
  out->m_nHinshi = jriPrm.m_nHinshi;
  // Kinds 7 and 8 report the class of their trailing word: a kind 7 numeral of class 0x4B with a
  // counter of class 0x5F is reported as 0x5F.
  const QWordInfo *c = (jriPrm.m_nKind == 7 || jriPrm.m_nKind == 8) ? trailWord : mainWord;
  out->m_nClass = static_cast<uint16_t>(Cls(c));
}

// ---- class score alone ----

int QClsCand::GetOnePriority(uint16_t kind, const QYorData *prev) const {
  const QWordInfo *w = mainWord;
  const int c = Cls(w);
  // These two results bypass every adjustment below, including the deduction for kinds 3 and 4.
  if (c == 0x62) return 1;
  if (w && w->dicNo == 31) return 9;
  const uint32_t fl = w ? w->gFlags : 0;
  const QTRMINF &t = trmInf;

  // The base of 8 is neutral, since ByScore(8) is 0. The kind argument is separate from
  // jriPrm.m_nKind, and kind 8 consults the previous word's class only when prev is given.
  int b = 8;
  if (kind == 8 && prev) {
    const int pc = prev->m_nClass;
    if (pc == 0x41) {
      if (c == 0x5D || (c == 0x5C && (fl & 0x4))) b = 11;
    } else if (pc == 0x42 || In(pc, 0x44, 0x46)) {
      if (c == 0x5E || (c == 0x5C && (fl & 0x2))) b = 11;
    } else if (pc == 0x43) {
      if (c == 0x44 || c == 0x5E || (c == 0x5C && (fl & 0x2))) b = 11;
    } else if (In(pc, 0x4B, 0x4D)) {
      if (c == 0x5F) b = 9;
    }
  } else if (kind == 1) {
    if (In(c, 0x01, 0x2F))
      b = t.m_nHinBits == 16 ? 8 : 9;
    else
      b = In(c, 0x31, 0x34) ? 9 : 8;
  }

  int d;
  switch (t.m_nForm) {
    case 4:
      // followScore is raised when a preceding candidate is scored with this one as its follower,
      // so this bonus depends on those pairs having been scored first.
      if (kind != 2 && followScore && !leadWord && t.m_nHinBits != 16 && (In(c, 0x01, 0x2A) || c == 0x2F)) b += 2;
      d = b;
      // The deduction applies only when exactly one unit follows the stem.
      if ((c == 0x64 || In(c, 0x30, 0x4F) || In(c, 0x5C, 0x5F) || c == 0x52 || c == 0x53 || c == 0x66) &&
          t.m_nCount == 2 && t.m_nPart == 69 && clsLen - jriPrm.m_nLen == 1)
        d = b - 2;
      break;
    case 2:
      d = ((In(c, 0x2B, 0x2E) || c == 0x33 || c == 0x34) && t.m_nCount == 1 && t.m_nRight == 63) ? b + 2 : b - 1;
      break;
    case 1:
      d = (c == 0x50 || c == 0x51) ? b + 1 : b - 1;
      break;
    default: {
      int e;
      if (c == 0x54) {
        e = b + 1;
      } else if (c == 0x55) {
        e = followScore == 0 ? b + 1 : b;
      } else if (In(c, 0x59, 0x5B)) {
        e = b - 1;
      } else if (In(c, 0x5C, 0x5F)) {
        e = (kind != 8 && followScore == 0) ? b - 1 : b;
      } else if (kind == 2 && !(c == 0x64 || In(c, 0x30, 0x4F)) && t.m_nHinBits != 16) {
        e = b;
      } else {
        if (kind == 2) b += 1;
        // With kind 0, class 0x42, no 0x80 in dicNo, no m_nGaiNum and a follow score of 0, the
        // base 8 drops to 7; part 38 below brings it back to 8.
        e = (In(c, 0x42, 0x46) && w && !(w->dicNo & 0x80) && w->m_nGaiNum == 0 && followScore < 8) ? b - 1 : b;
      }
      d = (t.m_nPart == 38 || t.m_nPart == 39 || (In(c, 0x01, 0x2F) && t.m_nPart == 41)) ? e + 1 : e;
      break;
    }
  }
  if (jriPrm.m_nKind == 3 || jriPrm.m_nKind == 4) d -= 1;
  // Keeps the result within 1 to 15; SetPriority may still push its own copy outside that range.
  return d < 1 ? 1 : d > 15 ? 15 : d;
}

// ---- scoring ----

void QClsCand::SetPriority(uint16_t kind, const QYorData *prev, QClsCand *B, const uint8_t *r, uint16_t endAttr) {
  const QWordInfo *W = mainWord;
  if (!W) return;
  const int wc = W->m_nClass;
  const int yudo = yudoState;
  const int origin = yoreiOrigin & 0xFF;
  const int match = yoreiMatch;
  // e is the total length, f the length up to the end of the last stem, l the segmentation score,
  // g the class score of this word and h the score handed to the follower.
  int e, f, l, g, h;

  if (B) {
    const QWordInfo *F = B->FirstWord();
    if (!F || !B->mainWord) return;
    const int fc = F->m_nClass;
    // Nothing is recorded for a follower of these classes, not even the pair lengths.
    if (fc == 0x62 || fc == 0x6C) return;
    e = clsLen + B->clsLen;
    f = clsLen;
    // Length dominates: clauses of 3 and 4 units start at 14, while a lone clause of 3 starts at 8
    // before its adjustments.
    int t = 2 * e;
    // A strong collocation with an origin also shields the pair from the deductions in the two
    // branches after it. Without an origin it gains 4 further down but can still lose 6 here.
    if ((match & 0x0F00) && origin)
      t += 7;
    else if (F->IsRenbunSuppress())
      t -= 6;
    else if (F->IsTuika())
      t -= 6;
    if (match & 0x0F00) {
      if (!origin) t += 4;
    } else if (match & 0x00F0) {
      t += (origin && trmInf.m_nKaku == 18) ? 3 : 1;
    } else if (match & 0x000F) {
      t += (origin && trmInf.m_nKaku == 18) ? 2 : 1;
    }
    if (F->IsRenbunPriority()) t += 7;
    if (W->IsTuika()) t -= 2;
    int a = t;
    if (IsAutoCorrect(0) || B->IsAutoCorrect(0)) a -= 4;
    if (In(wc, 0x30, 0x4A) && trmInf.m_nForm == 8 && B->clsLen > 2 && F->m_nKeyLen == 1) {
      if ((fc == 0x27 && (W->gFlags & 0x2)) || (fc == 0x0B && (W->gFlags & 0x1))) a += 2;
    }
    h = GetTwoPriority(kind, B->jriPrm.m_nKind, F, B->trmInf, r);
    if (kind == 8) {
      if (prev && In(prev->m_nClass, 0x41, 0x46)) {
        const int pc = prev->m_nClass;
        bool bonus = false;
        if (pc == 0x41 && (wc == 0x5D || (wc == 0x5C && (W->gFlags & 0x4)))) bonus = true;
        if (pc == 0x43 && wc == 0x44) bonus = true;
        if (In(pc, 0x42, 0x46) && (wc == 0x5E || (wc == 0x5C && (W->gFlags & 0x2)))) bonus = true;
        if (bonus) h += 3;
      }
      // The cap applies before the later adjustments, so h can still end above 15.
      if (h > 15) h = 15;
    }
    const int bc = Cls(B->mainWord);
    if ((wc == 0x4B || wc == 0x4C) && (bc == 0x4B || bc == 0x4C) && leadWord && leadWord->m_nClass == 0x5B &&
        (W->gFlags2 & (1u << 24)) && B->leadWord && leadWord->GetWordID(0) == B->leadWord->GetWordID(0)) {
      a += 4;
      h += 2;
    }
    // The maxima come from earlier calls on this candidate, so the order in which followers are
    // tried affects this deduction. They are updated only at the end of the call.
    if (clsLen + B->jriPrm.m_nLen < maxJriPairLen || e < maxPairLen) h -= 1;
    // A mark on this word lowers only its own class score; a mark on the follower's first word
    // also lowers the score passed to the follower.
    if (kind != 8 && W->IsRendaku()) {
      l = a - 2;
      g = h - 3;
    } else if (trmInf.m_nForm != 8 && F->IsRendaku()) {
      l = a - 2;
      h = g = h - 3;
    } else {
      l = a;
      g = h;
    }
    // The class score is left out when bit 1 of the state is set without bit 8. Otherwise g = 12
    // adds 3 and g = 5 takes off 2.
    if ((yudo & 9) != 1) l += ByScore(g);
    const uint16_t bf = B->trmInf.m_nFlags;
    switch ((bf >> 8) & 3) {
      case 1: l -= 2; break;
      case 2: break;
      case 3: l += 2; break;
      default: l -= 4; break;
    }
    if (bf & 3) {
      l -= 2;
      if (B->trmInf.m_nRight == 147) l -= 1;
    }
    // The follower's cost is free up to 2, then each step takes one point: a cost of 5 takes off
    // 3.
    if (B->trmInf.m_nCost >= 3) l -= B->trmInf.m_nCost - 2;
    if (endAttr == 0 || (endAttr & 0xCE))
      l += 2;
    else if (endAttr & 0x30)
      l -= 2;
    // Together these two lines leave an unmarked first word unchanged, add 2 for one marked only
    // as priority and take 2 from one marked only as suppressed.
    if (!F->IsRenbunSuppress()) h += 2;
    if (!F->IsRenbunPriority()) h -= 2;
    f = clsLen + B->jriPrm.m_nLen;
  } else {
    f = e = clsLen;
    g = GetOnePriority(kind, prev);
    if (kind == 8 || !W->IsRendaku()) {
      l = 2 * f + 2;
    } else {
      l = 2 * f;
      g -= 3;
    }
    if (match & 0x0F00)
      l += 4;
    else if (match & 0xFF)
      l += 1;
    if ((yudo & 9) != 1) l += ByScore(g);
    // Without a follower h is never stored.
    h = 0;
  }

  int m;
  // The strong collocation is tested first, so it replaces the deduction of 6 rather than being
  // offset by it.
  if (match & 0x0F00)
    m = g + 4;
  else if (W->IsTuika() || (yudo & 9) == 1 || W->IsRenbunSuppress())
    m = g - 6;
  else
    m = g;
  if ((yudo & 9) == 9) m += 3;
  if (!W->IsRenbunPriority()) m -= 2;
  const int s = (match & 0xFF) ? 1 : 0;
  // The 2 added here cancels the 2 just taken from a word without the priority mark, so a plain
  // word with g = 8 and flag value 2 ends at 8.
  int u = s + m + 2;
  if (origin) h += (match & 0x0F00) ? 4 : s;
  switch ((trmInf.m_nFlags >> 8) & 3) {
    case 1: u = s + m + 1; l -= 3; break;
    case 2: break;
    case 3: u += 1; l += 3; break;
    default: u = s + m; l -= 6; break;
  }
  const int attr = trmInf.m_nFlags & 3;
  // The deduction is waived when the follower carries one of the same attribute bits.
  if (attr && (!B || !(B->trmInf.m_nFlags & attr)) &&
      !(trmInf.m_nRight == 147 && (In(wc, 0x24, 0x2A) || wc == 0x2F))) {
    u -= 1;
    l -= 3;
  }
  const int c = trmInf.m_nCost;
  // Integer division makes the steps uneven: a cost of 3 takes 2 from l, 4 takes 3 and 5 takes 5.
  if (c > 2) l += c / 2 - 2 * c + 3;
  if (c > 1) u -= c - 1;
  if (e > maxPairLen) maxPairLen = static_cast<uint16_t>(e);
  if (f > maxJriPairLen) maxJriPairLen = static_cast<uint16_t>(f);
  // The word score belongs to the best segmentation: a higher l replaces it even with a lower u,
  // and an equal l only raises it. When u is not positive the earlier word score stays. Negative l
  // never passes the test, so the unsigned field cannot wrap.
  if (l > static_cast<int>(kugiriScore)) {
    kugiriScore = static_cast<uint16_t>(l);
    if (u > 0) tangoScore = static_cast<uint16_t>(u);
  } else if (l == static_cast<int>(kugiriScore) && u > static_cast<int>(tangoScore)) {
    tangoScore = static_cast<uint16_t>(u);
  }
  // Only the best score from any predecessor is kept. GetOnePriority reads it when B is scored in
  // its turn.
  if (B && wc != 0x65 && wc != 0x67 && wc != 0x68 && h > static_cast<int>(B->followScore))
    B->followScore = static_cast<uint16_t>(h);
}

// ---- comparisons ----

namespace {

// Widening to long keeps differences between unsigned scores from wrapping.
inline int Cmp(long a, long b) { return a > b ? 1 : a < b ? -1 : 0; }

// Kanji length for the clause-length rule: 0 skips the rule.
int KanjiLen(const QClsCand &x) {
  const QWordInfo *w = x.mainWord;
  if (!w) return 0;
  const int c = w->m_nClass;
  if (c == 0x59 || c == 0x5A || c == 0x5B || c == 0x65 || c == 0x54 || c == 0x55) return 0;
  if (w->IsKanjiHyoki(0)) return w->GetHyoLen(0);
  // Any spelling that is not kanji counts as length 1, so it loses to a two-unit kanji word in the
  // rule.
  return 1;
}

// Word-collocation strength (mask 0xFF00 or 0x00FF) under the 296 rule.
int Colloc(const QClsCand &x, const QClsCand &o, int mask) {
  // Only the side ending in 296 without an origin in the low four bits loses its collocation, and
  // only against a different right value.
  if (x.trmInf.m_nRight != o.trmInf.m_nRight && x.trmInf.m_nRight == 296 && (x.yoreiOrigin & 0x0F) == 0) return 0;
  return x.yoreiMatch & mask;
}

// Field score and learned priority are ignored against a longer (or single-word) other
// unless a strong collocation or the selected expert dictionary protects them.
bool Unprotected(const QClsCand &x, const QClsCand &o) {
  if ((x.yoreiMatch & 0x400) || (x.yudoState & 9) == 9) return false;
  return o.jriPrm.m_nLen > x.jriPrm.m_nLen ||
         (o.jriPrm.m_nLen == x.jriPrm.m_nLen && x.IsMultiWord() && !o.IsMultiWord());
}

// A numeral joined with its counter in one clause (二本, 五時).
bool NumeralWithCounter(const QClsCand &x) {
  return x.jriPrm.m_nKind == 7 && Cls(x.mainWord) == 0x4B && Cls(x.trailWord) == 0x5F;
}

// Tie order of a numeral with its counter against a single word of the same stem length: the
// pair first (二本 before 日本, 五時 before 誤字), where the list order would keep the word
// the dictionary gave first.
int NumeralTie(const QClsCand &x, const QClsCand &o) {
  if (x.jriPrm.m_nLen != o.jriPrm.m_nLen) return 0;
  if (NumeralWithCounter(x) && o.jriPrm.m_nKind == 1) return 1;
  if (NumeralWithCounter(o) && x.jriPrm.m_nKind == 1) return -1;
  return 0;
}

// Two readings of one stem and tail (行った, 言った): where a particle usage example decides.
bool SameStem(const QClsCand &x, const QClsCand &o) {
  return x.clsLen == o.clsLen && x.jriPrm.m_nLen == o.jriPrm.m_nLen && x.jriPrm.m_nKind == o.jriPrm.m_nKind &&
         x.trmInf.m_nRight == o.trmInf.m_nRight;
}

uint32_t Learned(const QClsCand &x, const QClsCand &o) {
  // The high half ranks first: 0x00030002 gives 3, and its low half 2 is compared only after a
  // tie.
  uint32_t hi = x.learnScore < 0x10000 ? 0 : x.learnScore >> 16;
  if (hi && Unprotected(x, o)) hi = 0;
  if (x.IsAutoCorrect(0) && !o.IsAutoCorrect(0)) hi = 0;
  return hi;
}

}  // namespace

// Positive means this candidate is better, negative the other; the first rule that separates them
// decides.
int QClsCand::CmpKugiriPriority(const QClsCand *other, uint16_t restLen) const {
  const QClsCand &o = *other;
  int r;
  if ((r = Cmp(kugiriScore, o.kugiriScore))) return r;
  if ((r = Cmp(yoreiMatch & 0xFF00, o.yoreiMatch & 0xFF00))) return r;
  if (yoreiMatch & 0xFF00) {
    if ((r = Cmp((yoreiOrigin & 0xFF) != 0, (o.yoreiOrigin & 0xFF) != 0))) return r;
  }
  if (trmInf.m_nRight == 296 && !o.trailWord && Cls(o.mainWord) == 0x4D) return -1;
  // A candidate whose best pair reaches restLen beats one that falls short, whatever their word
  // scores: with restLen 6, a pair of 6 wins over a pair of 5.
  if (maxPairLen < restLen && o.maxPairLen >= restLen) return -1;
  if (maxPairLen >= restLen && o.maxPairLen < restLen) return 1;
  if ((r = Cmp(tangoScore, o.tangoScore))) return r;
  if ((r = Cmp(maxPairLen, o.maxPairLen))) return r;
  // Follow scores decide only from a gap of 2: 10 against 8 settles it, 10 against 9 passes on to
  // the next rule.
  if (followScore >= o.followScore + 2) return 1;
  if (o.followScore >= followScore + 2) return -1;
  if ((r = Cmp(yoreiMatch & 0xFF, o.yoreiMatch & 0xFF))) return r;
  if ((r = Cmp(trmInf.m_nRight == 136, o.trmInf.m_nRight == 136))) return r;
  if (clsLen != o.clsLen && trmInf.m_nForm == 8 && o.trmInf.m_nForm == 8 && jriPrm.m_nKind == 1 &&
      o.jriPrm.m_nKind == 1) {
    const int a = KanjiLen(*this), b = KanjiLen(o);
    if (a && b) {
      if (a == 2 && b == 1) return 1;
      if (a == 1 && b == 2) return -1;
    }
  }
  if ((trmInf.m_nRight == 227 && o.trmInf.m_nRight == 227) || (trmInf.m_nRight == 223 && o.trmInf.m_nRight == 223)) {
    if ((r = Cmp(jriPrm.m_nLen, o.jriPrm.m_nLen))) return r;
  }
  // Compares what the best continuation adds beyond the clause itself: with a maximum of 7 on both
  // sides, a clause of 3 (4 left) beats one of 4 (3 left).
  return Cmp(static_cast<long>(maxJriPairLen) - clsLen, static_cast<long>(o.maxJriPairLen) - o.clsLen);
}

int QClsCand::CmpTangoPriority(const QClsCand *other) const {
  const QClsCand &o = *other;
  int r;
  // Here the collocation, field score and learning come before the computed scores, and the word
  // score precedes the segmentation score, the reverse of CmpKugiriPriority.
  if ((r = Cmp(Colloc(*this, o, 0xFF00), Colloc(o, *this, 0xFF00)))) return r;
  const int bx = (bunyaScore && Unprotected(*this, o)) ? 0 : bunyaScore;
  const int bo = (o.bunyaScore && Unprotected(o, *this)) ? 0 : o.bunyaScore;
  if ((r = Cmp(bx, bo))) return r;
  if ((r = Cmp(Colloc(*this, o, 0x00FF), Colloc(o, *this, 0x00FF)))) return r;
  const uint32_t lx = Learned(*this, o), lo = Learned(o, *this);
  if ((r = Cmp(lx, lo))) return r;
  // Reached only when the high halves are equal. If both are 0, whether unlearned or cancelled by
  // Learned, the low halves are not consulted.
  if (lx && (r = Cmp(learnScore & 0xFFFF, o.learnScore & 0xFFFF))) return r;
  if (SameStem(*this, o) && (r = Cmp(yoreiParticle, o.yoreiParticle))) return r;
  if ((r = Cmp(tangoScore, o.tangoScore))) return r;
  if ((r = Cmp(kugiriScore, o.kugiriScore))) return r;
  if ((r = Cmp(followScore, o.followScore))) return r;
  if ((r = Cmp(trmInf.m_nKaku != 0, o.trmInf.m_nKaku != 0))) return r;
  // A result of 0 leaves the two candidates tied for the caller.
  return NumeralTie(*this, o);
}
