// Clause candidate checks: learning, guidance, typed letters and digits, okurigana, usage
// examples against the preceding clauses, the follower and the following text, and the
// question ending. The checks set the candidate's learning, guidance and usage scores and
// bring the best homonym of a word node to its front, where it becomes the output word.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "qelcls.h"
#include "qelword.h"
#include "qelyorei.h"

namespace {

// Maps a hiragana to its one-byte reading code: ぁ (U+3041) is 3, か (U+304B) is 10 + 3 = 13, ん
// (U+3093) is 85. The endings below are compared in these codes, not in UTF-16.
constexpr uint8_t Y(char16_t kana) { return static_cast<uint8_t>(kana - 0x3041 + 3); }

// A missing node counts as having no homonyms, so the loops below need no null test of their own.
inline uint16_t Views(const QWordInfo *w) { return w ? w->GetWordNum() : 0; }

// Positions outside the reading give code 0, so a node that starts past the end can still be
// looked up without reading beyond the array.
inline uint8_t CodeAt(const QClsYomi *y, int pos) { return pos >= 0 && pos < y->len ? y->codes[pos] : 0; }

// Usage word of a candidate: its trailing word when that is a counter, else its main word.
inline QWordInfo *UsageWord(const QClsCand &x) {
  return (x.trailWord && x.trailWord->m_nClass == 0x5F) ? x.trailWord : x.mainWord;
}

inline QYorei *YoreiOf(const QWordInfo *w, uint16_t i) {
  QWord *word = w ? w->GetWord(i) : nullptr;
  return word ? word->GetYorei() : nullptr;
}

// Origin bits of the kinds found in a match value.
inline uint16_t Kinds(int l, uint16_t word, uint16_t gainen, uint16_t cls) {
  // A match value has one hex digit per kind: bits 8-11 word, 4-7 concept, 0-3 class. With 0x4000,
  // 0x2000 and 0x1000 as origin bits, 0x130 gives 0x6000 (word and concept).
  return static_cast<uint16_t>(((l & 0xF00) ? word : 0) | ((l & 0xF0) ? gainen : 0) | ((l & 0xF) ? cls : 0));
}

// Accepts ASCII and full-width digits and letters. Kana and kanji end a run in CheckMojishu.
bool IsAlnum(uint16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

}  // namespace

// ---- learning ----

int QClsCand::CheckLearn(const QClsYomi *reading, uint16_t pos, QClsLearnSrc *mgr) {
  if (!reading || !mgr) return 1;
  // One pass over a node's homonyms; answers the best value and its homonym (first wins ties).
  auto pass = [&](QWordInfo *w, int at, uint16_t *bestIndex) -> uint32_t {
    // A best value of 0 leaves index 0, so the swap that follows keeps the present front homonym
    // when nothing was learned.
    uint32_t best = 0;
    *bestIndex = 0;
    uint8_t code = CodeAt(reading, at);
    for (uint16_t i = 0; i < Views(w); ++i) {
      uint32_t id = w->GetWordID(i);
      if (id & 0x80000000u) {  // found by notation: from here on, its own record's code
        id &= 0x7FFFFFFFu;
        QWord *word = w->GetWord(i);
        code = word ? word->GetYmc() : 0;
      }
      uint32_t p = mgr->GetPriority(code, id);
      if (p > best) {
        best = p;
        *bestIndex = i;
      }
    }
    return best;
  };
  // Offsets of the later nodes: with pos 4, a leading word of 2 and a main word of 3 units, the
  // main word is looked up at 6 and the trailing word at 9.
  const int lead = leadWord ? leadWord->m_nKeyLen : 0;
  const int main = mainWord ? mainWord->m_nKeyLen : 0;
  uint32_t p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  uint16_t k = 0;
  if (leadWord) {
    p1 = pass(leadWord, pos, &k);
    leadWord->SwapWord(0, k);
  }
  if (mainWord) {
    uint16_t k3 = 0;
    // After a leading word the main word is looked up twice, under the code at its own place (p3)
    // and under the code at the candidate's start (p2). Both passes must run before the swap,
    // because their indices refer to the same homonym order.
    if (leadWord) p3 = pass(mainWord, pos + lead, &k3);
    p2 = pass(mainWord, pos, &k);
    // The homonym found from the candidate's start wins; the one found at the word's own place
    // counts when that pass learned nothing.
    mainWord->SwapWord(0, p2 ? k : k3);
  }
  if (trailWord) {
    p4 = pass(trailWord, pos + lead + main, &k);
    trailWord->SwapWord(0, k);
  }
  // The main word's priority sits in the upper half and outweighs the rest: p2 = 3 with the others
  // adding up to 5 gives 0x30005.
  learnScore = (p2 << 16) + p1 + p3 + p4;
  return 0;
}

// ---- guidance ----

int QClsCand::CheckYudo(const QClsYomi *reading, uint16_t pos, uint16_t selectedExpertDicNo) {
  // State 3 has bit 1 set and bit 3 clear, which is the test (yudoState & 0x0A) == 2 that makes
  // the usage checks against neighbouring clauses skip the candidate.
  if (IsAutoCorrect(0)) {
    yudoState = 3;
    return 0;
  }
  // Dictionary number 0 means none is selected. State 9 has bit 3 set, so unlike state 3 it does
  // not shut the candidate out of the usage checks.
  if (selectedExpertDicNo && mainWord && selectedExpertDicNo == mainWord->dicNo) {
    yudoState = 9;
    return 0;
  }
  if (!reading || pos > reading->len) return 0;
  const uint8_t *codes = reading->codes + pos;
  const uint16_t rest = static_cast<uint16_t>(reading->len - pos);
  QWordInfo *nodes[3] = {leadWord, mainWord, trailWord};
  // Start of the current node within the candidate. It grows by the key length of the nodes
  // already passed, so a word in the main or trailing node is judged at its own place.
  uint16_t offset = 0;
  for (QWordInfo *w : nodes) {
    if (!w) continue;
    for (uint16_t i = 0; i < Views(w); ++i) {
      QWord *word = w->GetWord(i);
      uint16_t y = word ? word->GetYudo(codes, rest, offset, w->m_nKeyLen, clsLen) : 0;
      // The last non-zero answer stays: a later homonym or node overrides an earlier one, and a
      // zero answer leaves the state as it was.
      if (y) yudoState = y;
    }
    offset = static_cast<uint16_t>(offset + w->m_nKeyLen);
  }
  return 0;
}

// ---- typed letters and digits ----

int QClsCand::CheckMojishu(const QClsYomi *reading, uint16_t pos) {
  if (!reading) return 1;
  // The whole clause must lie inside the reading; otherwise neither the homonym order nor the
  // score changes.
  if (!mainWord || !reading->text || pos + clsLen > reading->len) return 0;
  const int lead = leadWord ? leadWord->m_nKeyLen : 0;
  const uint16_t *typed = reading->text + pos + lead;
  const int avail = reading->len - pos - lead;
  const int c = mainWord->m_nClass;
  const int jl = jriPrm.m_nLen;
  int yl = mainWord->m_nKeyLen;
  // Bounds the scan of typed letters to what the reading still holds from the main word on.
  if (yl > avail) yl = avail;

  int best = 0;
  uint16_t bestIndex = 0;
  bool exact = false;
  uint16_t hyo[65];
  for (uint16_t i = 0; i < Views(mainWord); ++i) {
    const int hl = mainWord->GetHyoStr(hyo, i);
    // For these three classes a notation equal to the typed text over the full independent part
    // settles the choice at once, whatever earlier homonyms counted. The test jl <= avail keeps
    // the comparison within the typed text.
    if ((c == 0x4D || c == 0x4E || c == 0x64) && hl == jl && jl <= avail &&
        std::memcmp(hyo, typed, sizeof(uint16_t) * jl) == 0) {
      bestIndex = i;
      exact = true;
      break;
    }
    // Counts the typed letter and digit runs that occur in the notation in the same order. Typed
    // 3かい5 against 3回5: the run 3 matches at 0, the search goes on from 1, and 5 matches at 2, so
    // the count is 2.
    int count = 0, point = 0;
    for (int k = 0; k < yl;) {
      if (!IsAlnum(typed[k])) {
        ++k;
        continue;
      }
      int end = k;
      while (end < yl && IsAlnum(typed[end])) ++end;
      const int n = end - k;
      // Code units are compared as they are, so a full-width 3 does not match an ASCII 3. A run
      // that is not found leaves the starting point for the next run unchanged.
      for (int at = point; at + n <= hl; ++at) {
        if (std::memcmp(hyo + at, typed + k, sizeof(uint16_t) * n) == 0) {
          ++count;
          point = at + n;
          break;
        }
      }
      k = end;
    }
    // A tie keeps the earlier homonym, and a count of 0 leaves the front word in place.
    if (count > best) {
      best = count;
      bestIndex = i;
    }
  }
  mainWord->SwapWord(0, bestIndex);
  // One point in total, however many runs matched.
  if (best || exact) ++tangoScore;
  return 0;
}

// ---- okurigana ----

int QClsCand::CheckOkuri(uint16_t okuriMode) {
  if (!mainWord || !Views(mainWord)) return 0;
  // Starting below 0 lets the first homonym be taken even if its value is 0; a missing word also
  // counts as 0.
  int best = -1;
  uint16_t bestIndex = 0;
  for (uint16_t i = 0; i < Views(mainWord); ++i) {
    QWord *w = mainWord->GetWord(i);
    int v = w ? w->CheckOkurigana(okuriMode) : 0;
    if (v > best) {
      best = v;
      bestIndex = i;
    }
  }
  mainWord->SwapWord(0, bestIndex);
  // 2 earns a point and 0 costs one, while 1 changes nothing. The score is unsigned, so it is
  // lowered only while above 0.
  if (best == 2)
    ++tangoScore;
  else if (best == 0 && tangoScore > 0)
    --tangoScore;
  return 0;
}

// ---- usage examples against the preceding clauses ----

namespace {

// A particle usage example's weight by the distance of the clause it names: the nearer, the
// more (友達と海へ行った: 行 takes へ right before it, 言 takes と one clause further).
uint16_t ParticleNear(int j) { return static_cast<uint16_t>(j < 7 ? 8 - j : 1); }

}  // namespace

// Walks the preceding clauses outward from prev[0], the nearest, for each homonym of the usage
// word, and keeps the strongest match with its distance and kinds.
int QClsCand::CheckYorei(const QYorData *prev, uint16_t count, const QGaiTbl *table, uint16_t mode) {
  const uint16_t wcb = trmInf.m_nHinBits;
  if (!prev || !count || !mode || wcb == 16 || (yudoState & 0x0A) == 2) return 0;
  QWordInfo *U = UsageWord(*this);
  if (!Views(U) || (trmInf.m_nCount == 2 && trmInf.m_nRight == 168)) return 0;
  // Relations still open. Once a nearer clause has filled a relation, its bit is cleared and
  // clauses further away can no longer claim it.
  uint32_t mask = 0xFFFFFFFFu;
  int remembered = -1;
  for (uint16_t i = 0; i < Views(U); ++i) {
    QYorei *y = YoreiOf(U, i);
    if (!y) continue;
    for (int j = 0; j < count; ++j) {
      const QYorData *ctx = &prev[j];
      // An entry of class 0 is stepped over, while classes 0x65 and 0x66 end the walk for this
      // homonym.
      if (ctx->m_nClass == 0) continue;
      if (ctx->m_nClass == 0x65 || ctx->m_nClass == 0x66) break;
      if (ctx->IsYougen()) {
        if (ctx->m_nExtra & 0xF0) continue;
        // Above 4095 the top digit is set, and bits 8-11 tell how many clauses to jump: 0x1200 at
        // j = 1 goes on at j = 3. The tests below then apply to the clause reached.
        if (ctx->m_nExtra > 4095) {
          j += (ctx->m_nExtra >> 8) & 0xF;
          if (j >= count) break;
          ctx = &prev[j];
          if (ctx->m_nExtra & 0x0F) continue;
        }
        if (ctx->IsDoushi()) break;
      }
      uint32_t r;
      if (j == 0) {
        r = ctx->GetConInf(wcb, 0);
        if (ctx->IsSuji() && trailWord && trailWord->m_nClass == 0x5F) break;
      } else {
        r = prev[j - 1].m_nClass == 0 ? 0 : ctx->GetConInf(wcb, static_cast<uint16_t>(j));
        // With a number right before a counter, the clause in front of the number is treated as
        // adjacent: its relation is asked for at distance 0 and bit 0x20000 is opened again. For
        // other main words the walk ends here.
        if (j == 1 && prev[0].IsSuji()) {
          if (!mainWord || mainWord->m_nClass != 0x5F) break;
          r = ctx->GetConInf(wcb, 0);
          mask |= 0x20000;
        }
      }
      // No relation at all moves on to the next clause; a relation that is already taken ends the
      // walk for this homonym.
      if (!r) continue;
      r &= mask;
      if (!r) break;
      int d = y->CmpData(r, *ctx, table, mode);
      if (i == 0 && (mode & QYOREI_CMP_CLASS) && y->CmpParticle(r, ctx->m_nClass))
        yoreiParticle = std::max<uint16_t>(yoreiParticle, ParticleNear(j));
      // Distance weakens the concept digit alone: d = 0x153 at j = 2 becomes 0x133, and at j = 5
      // it becomes 0x103.
      if (j > 0) {
        int cb = (d >> 4) & 0xF;
        cb = cb > j ? cb - j : 0;
        d = (d & ~0xF0) | (cb << 4);
      }
      // A tie keeps the match found first. The origin holds the distance plus one in bits 8 and up
      // beside the kinds: a pure word match at j = 2 gives 0x4300.
      if (d > yoreiMatch) {
        yoreiMatch = static_cast<uint16_t>(d);
        yoreiOrigin = static_cast<uint16_t>(((j + 1) << 8) | Kinds(d, 0x4000, 0x2000, 0x1000));
        if (d & 0xF00) remembered = i;
      }
      if (j == 0 && ctx->m_nGroup == 24) continue;
      if ((r & 1) && wcb == 0) break;
      mask &= ~r;
    }
  }
  // Swapped after the loops, since the indices refer to the order the loops ran over. 0 is already
  // in front and -1 means no word matched.
  if (remembered > 0) U->SwapWord(0, static_cast<uint16_t>(remembered));
  return 0;
}

// ---- usage examples between this candidate and its follower ----

namespace {

// This candidate's side of a match l with its follower or the following text.
void RaiseSelf(QClsCand &a, int l, int m, uint16_t origin) {
  // The low byte of yoreiOrigin tells whether something after the clause has matched. While it is
  // 0, an equal match takes over the origin and a weaker one can still add its lower digits.
  if (!l) return;
  if (l > a.yoreiMatch) {
    a.yoreiMatch = static_cast<uint16_t>(l);
    a.yoreiOrigin = origin;
  } else if (l == a.yoreiMatch && !(a.yoreiOrigin & 0xFF)) {
    a.yoreiOrigin = origin;
  } else if (!(a.yoreiOrigin & 0xFF)) {
    // A weaker word match on the present front homonym fills the lower byte: 0x200 met by 0x100
    // becomes 0x2FF, and the origin is marked as matched from behind.
    if (m == 0 && (l & 0xF00)) {
      a.yoreiMatch |= 0xFF;
      a.yoreiOrigin |= 1;
    }
    if (l & 0xFF) a.yoreiMatch = static_cast<uint16_t>(a.yoreiMatch | (l & 0xFF));
  }
}

// Match of usage data y over relation e against a word node: word (homonym index into
// *hit), concept and class by mode bits 3, 2, 1.
int MatchNode(const QYorei *y, uint32_t e, const QWordInfo *w, const QGaiTbl *table, uint16_t mode, int wordValue,
              int *hit) {
  // The node must exist when mode bit 1 or 2 is set, since its concepts and class are read
  // directly; the callers make sure of that.
  int l = 0;
  *hit = -1;
  if (mode & 8) {
    for (uint16_t m = 0; m < Views(w); ++m) {
      // The top bit of a word id marks a word found by notation and is no part of the id, so it is
      // stripped before comparing.
      if (y->CmpData(e, w->GetWordID(m) & 0x7FFFFFFFu)) {
        *hit = m;
        l |= wordValue;
        break;
      }
    }
  }
  if ((mode & 4) && table && w->m_nGaiNum)
    l |= (y->CmpData(e, w->m_nGainen, w->m_nGaiNum > 8 ? 8 : w->m_nGaiNum, table) & 0xF) << 4;
  if ((mode & 2) && y->CmpData(e, static_cast<uint8_t>(w->m_nClass))) l |= 1;
  return l;
}

}  // namespace

int QClsCand::CheckYorei(QClsCand *B, const QGaiTbl *table, uint16_t mode) {
  if (!B || !mainWord || !B->mainWord) return 0;
  // A pair shorter than maxJriPairLen keeps mode bits 0 and 3, so word matches and the reverse
  // direction remain but concept and class comparisons drop out.
  if (clsLen + B->clsLen < maxJriPairLen) mode &= 0x9;
  if (!mode) return 0;
  const int wc = mainWord->m_nClass;
  const uint16_t kaku = trmInf.m_nKaku, bw = B->trmInf.m_nHinBits;
  // Relations between this clause's ending and the follower. The low 20 bits are for the
  // follower's usage data naming this word, bits 20-23 for this word's data naming the follower.
  // The cases below add or remove relations for particular endings.
  uint32_t a = QGetConInf(kaku, bw);
  if (kaku == 20) {
    if (wc == 0x50 || wc == 0x51) a |= QGetConInf(18, bw);
  } else if (kaku == 0) {
    if (trmInf.m_nRight == 102) a |= QGetConInf(20, bw);
    if (trmInf.m_nPart == 46 && trmInf.m_nCount == 2) a |= QGetConInf(3, bw);
  } else if (kaku == 19 && (wc == 0x31 || wc == 0x32) && trmInf.m_nRight == 168) {
    a &= ~0x440000u;
  }
  if (B->trmInf.m_nCount == 2 && B->trmInf.m_nRight == 168) return 0;
  if (trmInf.m_nCount >= 2) a &= ~0x220000u;
  if (kaku == 0 && trmInf.m_nRight == 102 && B->mainWord->m_nClass == 0x5C) a &= ~0x80000u;
  if (!a) return 0;
  if (!trailWord && wc == 0x4D && B->trailWord && B->trailWord->m_nClass == 0x5F) return 0;
  if ((yudoState & 0x0A) == 2 || (B->yudoState & 0x0A) == 2) return 0;

  QWordInfo *Ua = UsageWord(*this);
  QWordInfo *Ub = UsageWord(*B);
  const uint32_t e = a & 0xFFFFFu;
  int keepB = -1, keepA = -1;
  int bestWord = 0;
  for (uint16_t i = 0; i < Views(Ub); ++i) {
    QYorei *y = YoreiOf(Ub, i);
    if (!y) continue;
    int m;
    // Worth of a word match: 0x400 for usage data of word type 128, 0x200 when one of the relation
    // bits 0x70200 is present, else 0x100.
    const int wv = y->m_nWordType == 128 ? 0x400 : (a & 0x70200) ? 0x200 : 0x100;
    const int l = MatchNode(y, e, Ua, table, mode, wv, &m);
    if (i == 0 && (mode & QYOREI_CMP_CLASS) && y->CmpParticle(e, static_cast<uint8_t>(Ua->m_nClass)))
      B->yoreiParticle = ParticleNear(0);
    if (l > B->yoreiMatch) {
      B->yoreiMatch = static_cast<uint16_t>(l);
      B->yoreiOrigin = static_cast<uint16_t>(0x100 | Kinds(l, 0x4000, 0x2000, 0x1000));
    }
    RaiseSelf(*this, l, m, 1);
    // Both indices are taken from the same best word match, so the two words brought to the front
    // belong to one usage example.
    if ((l & 0xF00) && l > bestWord) {
      bestWord = l;
      keepB = i;
      keepA = m;
    }
  }
  // The reverse direction: usage data of this candidate's homonyms against the follower. It
  // competes with the forward matches for the same bestWord.
  if ((mode & 1) && bw != 16) {
    const uint32_t rev = a & 0xF00000u;
    for (uint16_t m = 0; rev && m < Views(Ua); ++m) {
      QYorei *y = YoreiOf(Ua, m);
      if (!y) continue;
      int i;
      const int wv = y->m_nWordType == 128 ? 0x400 : 0x100;
      const int l = MatchNode(y, rev, Ub, table, mode, wv, &i);
      if (l > B->yoreiMatch) {
        B->yoreiMatch = static_cast<uint16_t>(l);
        B->yoreiOrigin = static_cast<uint16_t>(0x100 | Kinds(l, 0x4000, 0x2000, 0x1000));
      }
      RaiseSelf(*this, l, m, static_cast<uint16_t>(0x01 | Kinds(l, 0x40, 0x20, 0x10)));
      if ((l & 0xF00) && l > bestWord) {
        bestWord = l;
        keepB = i;
        keepA = m;
      }
    }
  }
  // Both swaps wait until the two loops are done, because the loops address homonyms by index.
  if (keepB > 0) Ub->SwapWord(0, static_cast<uint16_t>(keepB));
  if (keepA > 0) Ua->SwapWord(0, static_cast<uint16_t>(keepA));
  return 0;
}

// ---- usage examples of the text after the conversion ----

int QClsCand::CheckYoreiNext(const QYorData2 *next, uint16_t count, const QGaiTbl *table, uint16_t mode) {
  if (!next || !count || !mode) return 0;
  QWordInfo *U = UsageWord(*this);
  if (!Views(U)) return 0;
  const uint32_t rel = QGetConInf(trmInf.m_nKaku, trmInf.m_nHinBits);
  int best = 0, keep = -1;
  for (uint16_t j = 0; j < count; ++j) {
    const QYorei *y = next[j].m_pYorei;
    if (!y) continue;
    uint32_t e = rel & 0xFFFFFu;
    // Clauses after the first following one are matched over this smaller set of relations.
    if (j > 0) e &= 0x121FFu;
    if (!e) continue;
    int m;
    const int l = MatchNode(y, e, U, table, mode, (rel & 0x770200u) ? 0x200 : 0x100, &m);
    RaiseSelf(*this, l, m, 1);
    if ((l & 0xF00) && l > best) {
      best = l;
      keep = m;
    }
  }
  // The opposite direction, where this candidate's own usage data is held against the first
  // following clause. It shares best with the loop above, so the stronger word match picks the
  // homonym.
  for (uint16_t m = 0; m < Views(U); ++m) {
    QYorei *y = YoreiOf(U, m);
    if (!y) continue;
    const int l = y->CmpData(0xF00000u, next[0], table, mode);
    RaiseSelf(*this, l, static_cast<int>(m), static_cast<uint16_t>(0x01 | Kinds(l, 0x40, 0x20, 0x10)));
    if ((l & 0xF00) && l > best) {
      best = l;
      keep = m;
    }
  }
  if (keep > 0) U->SwapWord(0, static_cast<uint16_t>(keep));
  return 0;
}

// ---- question ending ----

namespace {

struct Ending {
  const uint8_t *s;
  int n;
  // A position outside the ending gives -1, which equals no reading code, so At can run past the
  // end and simply fail.
  int operator[](int k) const { return k >= 0 && k < n ? s[k] : -1; }
  bool At(int k, std::initializer_list<char16_t> t) const {
    for (char16_t ch : t)
      if ((*this)[k++] != Y(ch)) return false;
    return true;
  }
  // Optional "だろう", then "か".
  int Tail(int k) const {
    // With three or more codes left, either か stands here and what follows it does not matter, or
    // the whole of だろう must come first. だろうか passes; だろう alone fails because no か is left.
    if (n - k >= 3) {
      if ((*this)[k] != Y(u'だ')) return (*this)[k] == Y(u'か');
      if (!At(k, {u'だ', u'ろ', u'う'})) return 0;
      k += 3;
    }
    return k < n && (*this)[k] == Y(u'か');
  }
  // Decides what follows a dictionary form. For 行くべきか the ending is くべきか: k = 1 skips べき, and Tail
  // finds か at 3.
  int Question(int k) const {
    if (k >= n) return 0;
    if ((*this)[k] == Y(u'の')) {
      ++k;
    } else {
      if (n - k == 1) return (*this)[k] == Y(u'か');
      if (At(k, {u'べ', u'き'})) k += 2;
    }
    return Tail(k);
  }
  // Decides what follows た: ら is enough by itself, otherwise an optional の and then the same tail
  // as above.
  int Past(int k) const {
    if (k >= n) return 0;
    if ((*this)[k] == Y(u'ら')) return 1;
    if ((*this)[k] == Y(u'の')) ++k;
    return Tail(k);
  }
};

bool OneOf(int v, std::initializer_list<int> set) {
  for (int s : set)
    if (v == s) return true;
  return false;
}

// Verb groups by the kana of their u-form and e-form endings.
struct GimonRow {
  std::initializer_list<int> codes;
  uint8_t u, e;
};

}  // namespace

int QClsCand::IsGimon(const uint8_t *readingCodes) const {
  // Without an auxiliary tail there is no ending to look at.
  if (!readingCodes || clsLen <= jriPrm.m_nLen) return 0;
  const Ending s{readingCodes + jriPrm.m_nLen, clsLen - jriPrm.m_nLen};
  const int code = jriPrm.m_nHinshi;

  static const GimonRow kRows[] = {
      {{1, 9, 17}, Y(u'く'), Y(u'け')},
      {{25}, Y(u'ぐ'), Y(u'げ')},
      {{33}, Y(u'す'), Y(u'せ')},
      {{41}, Y(u'つ'), Y(u'て')},
      {{49}, Y(u'ぬ'), Y(u'ね')},
      {{57}, Y(u'ぶ'), Y(u'べ')},
      {{65}, Y(u'む'), Y(u'め')},
      {{73, 81, 87, 97, 130, 136, 140, 170, 173}, Y(u'る'), Y(u'れ')},
      {{105, 113, 121}, Y(u'う'), Y(u'え')},
      {{122}, Y(u'ふ'), Y(u'へ')},  // ha-row yodan: ふ / へ
  };
  // The first row that holds the code decides alone. The u-form must be followed by a question
  // tail, while the e-form needs no more than ば, so with code 1 the ending けば answers 1.
  for (const GimonRow &row : kRows) {
    if (!OneOf(code, row.codes)) continue;
    if (s[0] == row.u) return s.Question(1);
    if (s.n >= 2 && s[0] == row.e) return s[1] == Y(u'ば');
    return 0;
  }

  // Causative (せ) and passive (れ) groups: row kana + せ/れ + る.
  struct Voice {
    std::initializer_list<int> causative, passive;
    char16_t kana;
  };
  static const Voice kVoices[] = {
      {{3, 11, 19}, {4, 12, 20}, u'か'},
      {{27}, {28}, u'が'},
      {{35, 131, 142, 148, 154}, {36, 143, 149, 155}, u'さ'},
      {{43}, {44}, u'た'},
      {{51}, {52}, u'な'},
      {{59}, {60}, u'ば'},
      {{67}, {68}, u'ま'},
      {{75, 83, 89, 99}, {76, 100}, u'ら'},
      {{107, 115}, {108, 116}, u'わ'},
      {{124}, {125}, u'は'},
  };
  for (const Voice &v : kVoices) {
    // Three codes are used up by row kana, せ and る, so the question tail starts at 3: code 3 with
    // かせるか finds か there.
    if (OneOf(code, v.causative)) return s.At(0, {v.kana, u'せ', u'る'}) ? s.Question(3) : 0;
    if (OneOf(code, v.passive)) return s.At(0, {v.kana, u'れ', u'る'}) ? s.Question(3) : 0;
  }

  if (code == 132) {
    // Takes both られる and れる; k shifts the comparison and the start of the tail by the optional ら.
    int k = s[0] == Y(u'ら') ? 1 : 0;
    return s.At(k, {u'れ', u'る'}) ? s.Question(k + 2) : 0;
  }
  if (OneOf(code, {141, 147, 153, 158, 163, 229})) {
    const char16_t z = OneOf(code, {141, 147, 153}) ? u'す' : u'ず';
    if (s.At(0, {z, u'る'})) return s.Question(2);
    if (s.At(0, {z, u'れ', u'ば'})) return 1;
    return 0;
  }
  if (OneOf(code, {159, 164})) return s.At(0, {u'じ', u'さ', u'せ', u'る'}) ? s.Question(4) : 0;
  if (OneOf(code, {160, 165})) return s.At(0, {u'じ', u'ら', u'れ', u'る'}) ? s.Question(4) : 0;
  if (code == 211 || code == 231) {
    if (s.At(0, {u'す', u'る'})) return s.Question(2);
    // These beginnings answer 1 by themselves, whatever follows them and without a か.
    if (s.At(0, {u'し', u'て'}) || s.At(0, {u'す', u'れ', u'ば'}) || s.At(0, {u'す', u'べ', u'き'}) ||
        s.At(0, {u'し', u'よ', u'う'}) || s.At(0, {u'さ', u'せ', u'て'}) || s.At(0, {u'さ', u'れ', u'て'}) ||
        s.At(0, {u'さ', u'れ', u'よ', u'う'}) || s.At(0, {u'さ', u'せ', u'よ', u'う'}))
      return 1;
    if (s.At(0, {u'し', u'た'})) return s.Past(2);
    if (s.At(0, {u'さ', u'せ', u'た'}) || s.At(0, {u'さ', u'れ', u'た'})) return s.Past(3);
    if (s.At(0, {u'さ', u'せ', u'る'}) || s.At(0, {u'さ', u'れ', u'る'})) return s.Question(3);
    return 0;
  }
  // Codes outside the groups above are not taken as questions.
  return 0;
}
