// Clause choice, fixing and candidate records over a built clause lattice.
#include "qelclssel.h"

#include <algorithm>
#include <cstring>

#include "qelcdic.h"
#include "qelclslist.h"
#include "qelenv.h"
#include "qelgaitbl.h"
#include "qelgrade.h"
#include "qelgrmmgr.h"
#include "qellrn.h"
#include "qelrec.h"
#include "qelresult.h"
#include "qelsrcstr.h"
#include "qelstr.h"
#include "qelwordinfo.h"

namespace {

constexpr uint16_t kMaxCtx = 15;
constexpr uint16_t kText = QRES_MAXTEXT;

bool Recon(const QClsSelEnv &e) { return e.src && (e.src->GetMode() & 0x1000); }

uint16_t MainClass(const QClsCand *c) { return c->mainWord ? c->mainWord->m_nClass : 0; }

QClsYomi YomiOf(const QSrcStr *src) {
  QClsYomi y;
  y.codes = src->GetYms(0);
  y.text = src->GetPtr(0);
  y.len = src->GetLength();
  return y;
}

// The look-ahead lattice that starts at pos and holds candidates, else null.
QClsCandList *At(QClsCandList **lists, uint16_t count, uint16_t pos) {
  for (uint16_t i = 0; lists && i < count; ++i)
    if (lists[i] && lists[i]->GetCCount() && lists[i]->GetPos() == pos) return lists[i];
  return nullptr;
}

// Particle number and length at the start of a reading (0 length: none).
uint16_t Particle(const uint16_t *r, uint16_t len, uint16_t *number) {
  if (!r || !len) return 0;
  struct P {
    char16_t a, b;
    uint16_t n;
  };
  static constexpr P table[] = {{u'が', 0, 1},  {u'を', 0, 2},  {u'に', 0, 3},  {u'で', 0, 4},
                                {u'か', u'ら', 5}, {u'と', 0, 6},  {u'へ', 0, 8},  {u'ま', u'で', 9},
                                {u'の', 0, 10}, {u'は', 0, 11}, {u'も', 0, 12}, {u'や', 0, 17}};
  for (const P &p : table) {
    if (r[0] != p.a) continue;
    if (p.b) {
      if (len < 2 || r[1] != p.b) return 0;
      *number = p.n;
      return 2;
    }
    *number = p.n;
    return 1;
  }
  return 0;
}

// Joins a chain text and a tail text into at most 100 units.
uint16_t Join(uint16_t *out, const uint16_t *a, uint16_t na, const uint16_t *b, uint16_t nb) {
  const uint16_t n1 = std::min<uint16_t>(na, kText);
  std::memcpy(out, a, n1 * sizeof(uint16_t));
  const uint16_t n2 = std::min<uint16_t>(nb, static_cast<uint16_t>(kText - n1));
  if (b && n2) std::memcpy(out + n1, b, n2 * sizeof(uint16_t));
  out[n1 + n2] = 0;
  return static_cast<uint16_t>(n1 + n2);
}

uint16_t Len(const uint16_t *s) {
  uint16_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

// Grade restriction of a record's notation (GKNF); true when it replaced something.
bool Restrict(const QClsSelEnv &e, uint16_t gknf, const uint16_t *reading, uint16_t readingLen, uint16_t *notation,
              uint16_t &notationLen, const uint8_t *info, uint16_t infoLen, uint16_t *replacedOut) {
  const QGknTbl *table = e.dicMgr ? e.dicMgr->GetGknTbl() : nullptr;
  uint16_t out[kText + 1] = {}, replaced = 0, covered = 0;
  const uint16_t n = GetGakunenHyoki(table, gknf, reading, readingLen, notation, notationLen, info, infoLen, out, kText,
                                     &replaced, &covered);
  if (!n || !replaced) return false;
  std::memcpy(notation, out, n * sizeof(uint16_t));
  notation[n] = 0;
  notationLen = n;
  if (replacedOut) *replacedOut = replaced;
  return true;
}

}  // namespace

uint16_t GetCandType(const QClsSelEnv &e, uint16_t chainKind, uint32_t wordId) {
  static constexpr uint8_t low[14] = {1, 4, 2, 2, 1, 3, 5, 6, 7, 7, 12, 11, 10, 11};
  uint16_t high = 0x10;
  if (Recon(e)) {
    high = 0x30;
  } else if (e.dicMgr && e.dicMgr->GetSelDS()) {
    const uint16_t no = e.dicMgr->GetDicID();
    if (no && (wordId >> 24) == no) high = 0x20;
  }
  uint16_t l = 0;
  if (chainKind & 0x8000)
    l = 0xD;
  else if (chainKind >= 1 && chainKind <= 14)
    l = low[chainKind - 1];
  return static_cast<uint16_t>(high | l);
}

uint16_t GetGakunenHyoki(const QGknTbl *table, uint16_t flags, const uint16_t *reading, uint16_t readingLen,
                         const uint16_t *notation, uint16_t notationLen, const uint8_t *info, uint16_t infoLen,
                         uint16_t *out, uint16_t outMax, uint16_t *replaced, uint16_t *covered) {
  if (replaced) *replaced = 0;
  if (covered) *covered = 0;
  if (!out || !outMax || !table || !table->HasTable() || !notation || !notationLen || !reading) return 0;
  const uint16_t d = flags & 0x0F, r = flags & 0xF0;
  uint16_t text[kText + 1] = {};
  const uint16_t nl = std::min<uint16_t>(notationLen, kText);
  std::memcpy(text, notation, nl * sizeof(uint16_t));
  uint16_t grade[kText + 1] = {}, rule[kText + 1] = {};
  if (d) {
    if (d >= (table->GetGakunen(text, grade) & 0x0F)) return 0;
  } else {
    if (!r || (table->GetRule(text, rule) & r)) return 0;
    table->GetRule(text, rule);
  }
  table->GetGakunen(text, grade);
  // A stretch [a, b) of notation passes when its kanji are within the grade or share a rule.
  auto passes = [&](uint16_t a, uint16_t b) {
    uint16_t shared = 0xF0;
    for (uint16_t i = a; i < b; ++i) {
      if (!(grade[i] & 0x0F)) continue;
      if (d && (grade[i] & 0x0F) > d) return false;
      if (!d) shared &= rule[i];
    }
    return d ? true : (shared & r) != 0;
  };
  uint16_t o = 0, rd = 0, rep = 0, i = 0, seg = 0;
  auto put = [&](const uint16_t *s, uint16_t n) {
    const uint16_t k = std::min<uint16_t>(n, static_cast<uint16_t>(outMax - o));
    if (k) std::memcpy(out + o, s, k * sizeof(uint16_t));
    o = static_cast<uint16_t>(o + k);
    return k;
  };
  while (i < nl) {
    uint16_t j = i;
    while (j < nl && !(j < infoLen && info && info[j])) ++j;
    if (j >= nl) break;  // no further segment end: the rest is okurigana
    const uint16_t units = info[j];
    ++j;
    const uint16_t take = std::min<uint16_t>(units, static_cast<uint16_t>(readingLen - std::min(rd, readingLen)));
    if (passes(i, j)) {
      put(text + i, static_cast<uint16_t>(j - i));
    } else {
      rep = static_cast<uint16_t>(rep + put(reading + rd, take));
    }
    rd = static_cast<uint16_t>(rd + take);
    i = j;
    seg = o;
  }
  if (i < nl) {
    if (passes(i, nl)) {
      put(text + i, static_cast<uint16_t>(nl - i));
    } else if (rd < readingLen) {
      rep = static_cast<uint16_t>(rep + put(reading + rd, static_cast<uint16_t>(readingLen - rd)));
    }
  }
  if (o < outMax) out[o] = 0;
  if (replaced) *replaced = rep;
  if (covered) *covered = seg;
  return o;
}

int IsDeleteWord(const QClsSelEnv &e, uint16_t position, const QClsInf &rec) {
  if (!e.src || !rec.m_nSrcLen) return 0;
  QRecList *del = e.src->SearchDel(position, rec.m_nSrcLen);
  if (!del) return 0;
  int hit = 0;
  if (del->GetCount())
    hit = del->IsMatchHyoki(rec.m_szYomi, rec.m_nYomiLen, rec.m_szHyoki, rec.m_nHyokiLen) ? 1 : 0;
  delete del;
  return hit;
}

int IsDeleteWord(const QClsSelEnv &e, uint16_t position, const uint16_t *reading, const QCandInf &cand) {
  if (!e.src || !reading || !cand.m_nYomiLen) return 0;
  QRecList *del = e.src->SearchDel(position, cand.m_nYomiLen);
  if (!del) return 0;
  int hit = 0;
  if (del->GetCount())
    hit = del->IsMatchHyoki(reading, cand.m_nYomiLen, cand.m_szHyoki, cand.m_nHyokiLen) ? 1 : 0;
  delete del;
  return hit;
}

uint16_t SelClsCand(const QClsSelEnv &e, QClsCandList &list, QResultStr *result, QClsCandList **next,
                    uint16_t nextCount, QClsCandList **second, uint16_t secondCount, QClsSel *sel) {
  const uint16_t pos = list.GetPos();
  const uint16_t wlsw = e.env->GetPropertyInt(QELPropLearn);
  const uint16_t y = e.env->GetPropertyInt(QELPropYorei);
  const uint16_t okrg = e.env->GetPropertyInt(QELPropOkuri);
  const uint16_t yrds = std::clamp<uint16_t>(e.env->GetPropertyInt(QELPropYoreiDepth), 1, kMaxCtx);
  const uint16_t tric = (second || secondCount) ? e.env->GetPropertyInt(QELPropTrigram) : 0;
  const QGaiTbl *gai = e.dicMgr ? e.dicMgr->GetGaiTbl() : nullptr;

  // Context of the neighbouring clauses.
  QYorData ctx[kMaxCtx];
  const uint16_t K = result ? result->GetYorData(ctx, yrds) : 0;
  const QYorData2 *nextCtx = nullptr;
  const uint16_t V = result ? result->GetNextData(&nextCtx, 2) : 0;
  const uint16_t G = result ? result->GoToCls(0) : 0;

  uint16_t u = 0, D = 0;
  const QYorData *cp = nullptr;
  if (K && G == 1) {
    cp = &ctx[0];
    u = ctx[0].m_nGroup == 18 ? 8 : 0;
  } else if (G >= 2 && result) {
    QClsInf prev;
    if (result->GetClsInf(static_cast<uint16_t>(G - 1), prev) == QS_Success) {
      if (prev.m_nRight != 223 && prev.m_nRight != 224) {
        u = prev.m_nForm;
        if (u != 2) {
          const uint16_t t = prev.m_nKaku;
          D = (t == 10 || t == 13 || t == 14 || t == 15 || prev.m_nRight == 225 || prev.m_nRight == 226 ||
               prev.m_nRight == 268)
                  ? 1
                  : 0;
        }
      }
    }
  }
  auto group = [&](const QClsCand *c) -> uint16_t { return (D && c->trmInf.m_nForm == 4) ? 2 : u; };

  const uint8_t *Y = e.src->GetYms(pos);
  const uint16_t *R = e.src->GetPtr(pos);
  const uint16_t L = e.src->GetLen(pos);
  const QClsYomi yomi = YomiOf(e.src);
  const uint16_t len0 = list.GetClsLenOdr(1);

  // Particle context: the nearest preceding context with the particle's number as its group.
  uint16_t epart = 0;
  QYorData P;
  if (pos == 0 && K && (e.src->GetMode() & 0xFF) != 4 && ctx[0].IsEiji()) {
    uint16_t number = 0;
    epart = Particle(R, static_cast<uint16_t>(e.src->GetLength() - pos), &number);
    if (epart) {
      const uint8_t after = e.src->GetYmc(static_cast<uint16_t>(pos + epart));
      if ((GetYcType(after) & 0x3000) || epart + 1 >= L) epart = 0;
    }
    if (epart) {
      P = ctx[0];
      P.m_nGroup = number;
    }
  }
  const bool particle = epart != 0;

  // Second-level results by position: (f, g, h).
  struct Second {
    uint16_t w, f, g, h;
  };
  Second cache[5] = {};
  uint16_t cached = 0;

  uint16_t o = 0, S = 0;
  for (QClsCand *X = list.GetHead(); X; X = X->next) {
    if (wlsw & 0x100) X->CheckLearn(&yomi, pos, e.dicMgr);
    bool q = false;
    const uint16_t mc = MainClass(X);
    const bool toU = R && X->clsLen == 3 && R[0] == u'と' && R[1] == u'う' && (R[2] == u'に' || R[2] == u'の');
    if (mc == 0x52 || mc == 0x53) {
      if (!(u == 8 && toU)) o = X->clsLen;
    } else if ((mc == 0x50 || mc == 0x51) && X->clsLen == 2 && R) {
      if (R[0] == u'か' && R[1] == u'く') {
      } else if (R[0] == u'ど' && R[1] == u'う') {
        q = true;
      } else if (!(u == 8 && toU)) {
        o = X->clsLen;
      }
    } else if (mc == 0x50 || mc == 0x51) {
      if (!(u == 8 && toU)) o = X->clsLen;
    }
    if (K) X->CheckYorei(ctx, K, gai, (X->clsLen == o && X->clsLen < L) ? (y & 8) : y);
    if (X->clsLen >= L) {
      X->SetPriority(group(X), cp, nullptr, nullptr, 0);
      if (epart && (X->yoreiOrigin >= 256 || (K && mc == 0x5F && ctx[0].IsSuji()))) epart = 0;
      if (V) X->CheckYoreiNext(nextCtx, V, gai, X->clsLen == o ? (y & 8) : y);
    }
    if (mc == 0x62) continue;

    // Followers in the look-ahead lattice at the clause's end.
    uint16_t z = 0, pv = 0, pk = 0;
    if (QClsCandList *nl = At(next, nextCount, static_cast<uint16_t>(pos + X->clsLen))) {
      for (QClsCand *F = nl->GetHead(); F && (X->clsLen == epart || len0 < X->clsLen + F->clsLen); F = F->next) {
        const uint16_t v = static_cast<uint16_t>(X->clsLen + F->clsLen);
        S = std::max(S, v);
        const uint16_t a = e.src->GetAttr(static_cast<uint16_t>(pos + v));
        if (a & 0x30) continue;
        if (q && X->clsLen != o && Y && F->IsGimon(Y + X->clsLen)) o = X->clsLen;
        const uint16_t fc = MainClass(F);
        if (fc >= 0x50 && fc <= 0x53) z = F->clsLen;
        if (v + 4 >= X->maxJriPairLen && len0 < v) {
          uint16_t m = y;
          if (mc == 0x4D || fc == 0x4D)
            m = y;
          else if (X->clsLen == o || (v < L && F->clsLen == z) ||
                   ((X->clsLen == epart || (X->clsLen == 1 && R && R[0] == u'に')) && mc == 0x4B))
            m = y & 9;
          X->CheckYorei(F, gai, m);
          X->SetPriority(group(X), cp, F, Y, a & 0xFF);
        }
        // A particle clause after a Latin context: the follower against that context.
        if (tric && particle && mc == 0x54 && X->clsLen == epart) {
          const uint16_t kind = F->yoreiOrigin, value = F->yoreiMatch;
          F->yoreiOrigin = F->yoreiMatch = 0;
          F->CheckYorei(&P, 1, gai, y & 6);
          if (F->yoreiMatch > value) {
            F->yoreiOrigin = static_cast<uint16_t>((F->yoreiOrigin & 0xF0FF) | 0x200);
            if (F->yoreiMatch > pv) {
              pv = F->yoreiMatch;
              pk = F->yoreiOrigin;
            }
          } else {
            F->yoreiOrigin = kind;
            F->yoreiMatch = value;
          }
        }
      }
    }
    if ((pv & 0xFFF) && epart && tric && particle) {
      if (pk & 0xF00)
        X->yoreiBonus = static_cast<uint16_t>(X->yoreiBonus + 3);
      else if (pk & 0xFF)
        X->yoreiBonus = static_cast<uint16_t>(X->yoreiBonus + 1);
      ++X->yoreiCount;
    }
    if ((wlsw & 0x40) && X->yoreiCount && X->mainWord && result) {
      const uint32_t id = X->mainWord->GetWordID(0);
      X->bunyaScore = result->GetBunyaScore(id);
    }
    // Second level: how well the clause after the follower continues the follower.
    if (tric && X->yoreiCount && X->yoreiBonus > 2) {
      const uint16_t w = static_cast<uint16_t>(pos + X->clsLen);
      uint16_t f = 0, g = 0, h = 0;
      bool found = false;
      for (uint16_t k = 0; k < cached; ++k)
        if (cache[k].w == w) {
          f = cache[k].f;
          g = cache[k].g;
          h = cache[k].h;
          found = true;
        }
      QClsCandList *la = found ? nullptr : At(next, nextCount, w);
      if (la && la->GetHead() && len0 < X->clsLen + la->GetHead()->clsLen) {
        const uint16_t laLen0 = la->GetClsLenOdr(1);
        uint16_t zc = 0;  // last 0x50-0x53 candidate length of the look-ahead lattice
        for (QClsCand *C = la->GetHead(); C; C = C->next) {
          if (h & 0xF00) break;
          if (X->clsLen + C->clsLen <= len0) break;
          const uint16_t cc = MainClass(C);
          if (cc >= 0x50 && cc <= 0x53) zc = C->clsLen;
          const uint16_t sKind = C->yoreiOrigin, sValue = C->yoreiMatch, sPair = C->followScore;
          C->yoreiOrigin = C->yoreiMatch = C->followScore = 0;
          QClsCandList *sl = secondCount ? At(second, secondCount, static_cast<uint16_t>(w + C->clsLen)) : nullptr;
          if (sl && sl->GetHead() && C->clsLen + sl->GetHead()->clsLen > laLen0) {
            uint16_t zf = 0;
            for (QClsCand *F = sl->GetHead(); F; F = F->next) {
              if (!(S < X->clsLen + C->clsLen + F->clsLen && laLen0 < C->clsLen + F->clsLen)) break;
              const uint16_t fc = MainClass(F);
              if (fc >= 0x50 && fc <= 0x53) zf = F->clsLen;
              const uint16_t a = e.src->GetAttr(static_cast<uint16_t>(w + C->clsLen + F->clsLen));
              if (a & 0x30) continue;
              if (C->clsLen + F->clsLen + 4 >= C->maxJriPairLen) {
                const uint16_t m =
                    (cc != 0x4D && fc != 0x4D && (C->clsLen == zc || F->clsLen == zf)) ? 9 : 15;
                C->CheckYorei(F, gai, m);
              }
              C->SetPriority(X->trmInf.m_nForm, nullptr, F, e.src->GetYms(w), a & 0xFF);
            }
          }
          if (C->yoreiOrigin & 0xFF) h = std::max<uint16_t>(h, sl ? C->yoreiMatch : 0);
          uint16_t cg = C->yoreiCount;
          if ((cg == 5 || cg == 6) && (e.src->GetAttr(static_cast<uint16_t>(w + C->clsLen)) & 0xCE)) cg = 7;
          g = std::max(g, cg);
          f = std::max(f, C->yoreiBonus);
          C->yoreiOrigin = sKind;
          C->yoreiMatch = sValue;
          C->followScore = sPair;
          C->maxPairLen = C->maxJriPairLen = C->clsLen;
          C->yoreiBonus = C->yoreiCount = 0;
          
        }
      }
      if (!found && cached < 5) cache[cached++] = {w, f, g, h};
      if (f || g) {
        if (h & 0xF00)
          X->yoreiBonus = static_cast<uint16_t>(X->yoreiBonus + 3);
        else if (h & 0xFF)
          X->yoreiBonus = static_cast<uint16_t>(X->yoreiBonus + 1);
      }
    }
    X->CheckMojishu(&yomi, pos);
    X->CheckOkuri(okrg);
  }

  // Segmentation.
  QClsCand *best = list.GetHead();
  uint16_t bestIndex = 0;
  if (best && list.GetCCount() > 1) {
    uint16_t i = 1;
    for (QClsCand *X = best->next; X; X = X->next, ++i) {
      if (best->clsLen < L || X->clsLen >= L || X->clsLen == epart) {
        if (best->CmpKugiriPriority(X, L) < 0) {
          best = X;
          bestIndex = i;
        }
      }
    }
  }
  QClsSel chosen;
  if (best) {
    chosen.selLen = best->clsLen;
    chosen.maxLen = best->jriPrm.m_nLen;
    if (list.GetCCount() > 1) {
      QClsCand *b = best;
      uint16_t i = 0;
      for (QClsCand *X = list.GetHead(); X; X = X->next, ++i) {
        if (X->clsLen != chosen.selLen) continue;
        chosen.maxLen = std::max(chosen.maxLen, X->jriPrm.m_nLen);
        if (X != b && b->CmpTangoPriority(X) < 0) {
          b = X;
          bestIndex = i;
        }
      }
      best = b;
    }
    // Followers of the chosen candidate keep the lower pair priority.
    const uint16_t end = static_cast<uint16_t>(pos + best->clsLen);
    for (uint16_t k = 0; next && k < nextCount; ++k) {
      QClsCandList *nl = next[k];
      if (!nl || !nl->GetCCount() || nl->GetPos() != end) continue;
      for (QClsCand *F = nl->GetHead(); F && len0 < best->clsLen + F->clsLen; F = F->next) {
        const uint16_t a = e.src->GetAttr(static_cast<uint16_t>(end + F->clsLen));
        if (!F->followScore || (a & 0x30)) continue;
        const uint16_t saved = F->followScore;
        F->followScore = 0;
        best->SetPriority(group(best), cp, F, Y, a & 0xFF);
        F->followScore = std::min(saved, F->followScore);
        const uint16_t bc = MainClass(best), fc = MainClass(F);
        // A noun-like preceding context raises a noun follower of a particle clause.
        if (tric && K && bc == 0x54 && ctx[0].IsTaigen() && (fc == 0x64 || (fc >= 0x30 && fc <= 0x4F))) {
          const uint16_t cc = ctx[0].m_nClass;
          if (fc == cc || (fc <= 0x4A && cc >= 0x30 && cc <= 0x4A)) F->followScore = static_cast<uint16_t>(F->followScore + 2);
          bool related = false;
          for (uint16_t i = 0; F->mainWord && i < ctx[0].m_nGainenCnt && i < 8 && !related; ++i)
            for (uint16_t j = 0; j < F->mainWord->m_nGaiNum && j < 8 && !related; ++j) {
              const uint16_t x = ctx[0].m_aGainen[i], z = F->mainWord->m_nGainen[j];
              related = x == z || (gai && gai->CmpGainen(x, z));
            }
          if (related) F->followScore = static_cast<uint16_t>(F->followScore + 3);
        }
        // A numeral prefix without a tail marks a bare numeral follower with its kind.
        if (bc == 0x5B && best->clsLen == best->jriPrm.m_nLen && fc == 0x4D && !F->leadWord && !F->trailWord &&
            F->clsLen == F->jriPrm.m_nLen && best->mainWord && F->mainWord) {
          const uint32_t g = best->mainWord->gFlags;
          if (g >= 5 && g <= 7) F->mainWord->gFlags2 |= 1u << (24 + g - 5);
        }
      }
    }
  }
  if (sel) *sel = chosen;
  return bestIndex;
}

QELStatus GetClsInfo(const QClsSelEnv &e, QClsCandList &list, const QClsSel &sel, uint16_t index, QResultStr *result,
                     uint16_t &position, uint16_t requestedLength) {
  QClsCand *X = list.Skip(index);
  if (!X || !result) return QS_BadArgument;
  const bool recon = Recon(e);
  const uint16_t wlsw = recon ? 0 : e.env->GetPropertyInt(QELPropLearn);
  const uint16_t gknf = recon ? 0 : e.env->GetPropertyInt(QELPropGakunen);
  const uint16_t lpos = list.GetPos();

  QClsInf rec;
  rec.Clear();
  X->GetInfo(&rec.m_Jri, 0);
  QFUZTBL fz{};
  QELStatus st = e.src->GetFuzTbl(lpos, &X->jriPrm, &X->trmInf, &fz);
  if (st != QS_Success) return st;

  const uint16_t chain = X->jriPrm.m_nLen;
  uint16_t lens[QFUZ_SEGMAX] = {};
  uint16_t pieces = 1, c = X->clsLen;
  const uint16_t fix = list.GetFixLen();
  const bool whole = (fix && fix == X->clsLen) || (!fix && (X->trmInf.m_nPart & 0x8000));
  if (!whole) {
    pieces = e.fuzMgr->GetFuzKeyLen(&fz, lens);
    if (pieces > 1) {
      c = static_cast<uint16_t>(chain + lens[0]);
      if (c < sel.maxLen) {
        c = X->clsLen;
        pieces = 1;
      }
    } else {
      pieces = 1;
    }
  }

  // The first record.
  uint16_t chainYomi[kText + 1] = {}, chainHyoki[kText + 1] = {}, tail[QFUZ_TOTALMAX + 1] = {};
  const uint16_t cy = std::min<uint16_t>(X->GetJriYomStr(chainYomi, 0), kText);
  const uint16_t ch = std::min<uint16_t>(X->GetJriHyoStr(chainHyoki, 0), kText);
  int tl = pieces > 1 ? e.fuzMgr->GetFuzYomStr(&fz, 0, tail) : e.fuzMgr->GetFuzYomStr(&fz, tail);
  rec.m_nYomiLen = Join(rec.m_szYomi, chainYomi, cy, tail, static_cast<uint16_t>(std::max(tl, 0)));
  const uint16_t *srcText = e.src->GetPtr(lpos);
  if (recon && srcText) {
    rec.m_nHyokiLen = Join(rec.m_szHyoki, srcText, c, nullptr, 0);
  } else {
    tl = pieces > 1 ? e.fuzMgr->GetFuzHyoStr(&fz, 0, tail) : e.fuzMgr->GetFuzHyoStr(&fz, tail);
    rec.m_nHyokiLen = Join(rec.m_szHyoki, chainHyoki, ch, tail, static_cast<uint16_t>(std::max(tl, 0)));
  }
  rec.m_nPos = position;
  rec.m_nSrcLen = c;
  rec.m_nReqLen = requestedLength;

  // Learned notation of a tail piece with several notations.
  QFIDTBL ids{};
  uint16_t s = 0, pieceIndex = 0;
  const uint16_t idCount = e.fuzMgr->GetFuzHyoID(&fz, chain, &ids, &s, &pieceIndex);
  if (!recon && idCount >= 2 && s < c && pieceIndex < fz.m_nCount) {
    rec.m_Fuz.m_nHyokiId = ids.m_nId[0];
    rec.m_Fuz.m_nYomiCode = e.src->GetYmc(static_cast<uint16_t>(lpos + s));
    rec.m_FuzElem = fz.m_Inf[pieceIndex];
    bool suppressed = IsDeleteWord(e, lpos, rec) != 0;
    if ((wlsw & 0x100) || suppressed) {
      uint32_t bestPri = e.dicMgr ? e.dicMgr->GetPriority(rec.m_Fuz.m_nYomiCode, ids.m_nId[0]) : 0;
      for (uint16_t k = 1; k < idCount && k < QFUZ_IDMAX; ++k) {
        const uint32_t pri = e.dicMgr ? e.dicMgr->GetPriority(rec.m_Fuz.m_nYomiCode, ids.m_nId[k]) : 0;
        if (!suppressed && pri <= bestPri) continue;
        uint16_t piece[QFUZ_TOTALMAX + 1] = {};
        const int pl = e.fuzMgr->GetHyoki(&fz.m_Inf[pieceIndex], ids.m_nId[k], piece);
        if (pl < 0 || !srcText) continue;
        QClsInf trial = rec;
        uint16_t buf[kText + 1] = {};
        uint16_t n = Join(buf, chainHyoki, ch, srcText + chain, static_cast<uint16_t>(s > chain ? s - chain : 0));
        uint16_t tmp[kText + 1] = {};
        n = Join(tmp, buf, n, piece, static_cast<uint16_t>(pl));
        const uint16_t after = static_cast<uint16_t>(s + fz.m_Inf[pieceIndex].m_nLen);
        n = Join(buf, tmp, n, srcText + std::min(after, c), static_cast<uint16_t>(c > after ? c - after : 0));
        trial.SetHyoki(buf, n);
        trial.m_Fuz.m_nHyokiId = ids.m_nId[k];
        if (IsDeleteWord(e, lpos, trial)) continue;
        rec = trial;
        bestPri = pri;
        suppressed = false;
      }
    }
  }

  // Grade restriction.
  bool restricted = false;
  if ((gknf & 0xFF) && X->mainWord && ((gknf & 0x100) || MainClass(X) < 0x40 || MainClass(X) > 0x46)) {
    uint8_t info[kText + 1] = {};
    const uint16_t infoLen = X->GetYomiInfo(info, 0);
    uint16_t nl = rec.m_nHyokiLen, replaced = 0;
    if (Restrict(e, gknf, rec.m_szYomi, rec.m_nYomiLen, rec.m_szHyoki, nl, info, infoLen, &replaced)) {
      rec.m_nHyokiLen = nl;
      restricted = true;
    }
  }

  // Record fields.
  if (X->mainWord) rec.m_nGiLen = X->mainWord->GetGI(rec.m_aGI, 128, 0);
  const uint32_t mainId = X->mainWord ? X->mainWord->GetWordID(0) : 0;
  rec.m_nType = GetCandType(e, static_cast<uint16_t>(X->jriPrm.m_nKind | (X->IsAutoCorrect(0) ? 0x8000 : 0)), mainId);
  rec.m_nRight = e.fuzMgr->GetKcode(&fz, 0);
  rec.m_nForm = X->trmInf.m_nForm;
  rec.m_nKaku = X->trmInf.m_nKaku;
  rec.m_nLearn = X->learnScore;
  rec.m_nLink = X->yoreiOrigin;
  if ((st = result->AddClsInf(rec)) != QS_Success) return st;
  position = static_cast<uint16_t>(position + c);

  // One record a further piece.
  for (uint16_t i = 1; i < pieces; ++i) {
    QClsInf p;
    p.Clear();
    p.m_nPos = position;
    p.m_nSrcLen = lens[i];
    uint16_t buf[QFUZ_TOTALMAX + 1] = {};
    int n = e.fuzMgr->GetFuzYomStr(&fz, i, buf);
    p.SetYomi(buf, static_cast<uint16_t>(std::max(n, 0)));
    p.m_nYomiLen = Len(p.m_szYomi);
    if (recon && srcText) {
      const uint16_t off = static_cast<uint16_t>(position - rec.m_nPos);
      p.SetHyoki(srcText + off, lens[i]);
    } else {
      n = e.fuzMgr->GetFuzHyoStr(&fz, i, buf);
      p.SetHyoki(buf, static_cast<uint16_t>(std::max(n, 0)));
    }
    p.m_nHyokiLen = Len(p.m_szHyoki);
    if (restricted) {
      uint16_t nl = p.m_nHyokiLen;
      if (Restrict(e, gknf, p.m_szYomi, p.m_nYomiLen, p.m_szHyoki, nl, nullptr, 0, nullptr)) p.m_nHyokiLen = nl;
    }
    p.m_aGI[0] = 107;
    p.m_nGiLen = 1;
    p.m_nType = GetCandType(e, 13, 0);
    p.m_nRight = e.fuzMgr->GetKcode(&fz, i);
    p.m_nForm = X->trmInf.m_nForm;
    p.m_nKaku = X->trmInf.m_nKaku;
    if ((st = result->AddClsInf(p)) != QS_Success) return st;
    position = static_cast<uint16_t>(position + lens[i]);
  }
  return QS_Success;
}

QELStatus GetCandTbl(const QClsSelEnv &e, QClsCandList &list, const QClsSel &sel, QResultStr *result, uint16_t kind) {
  if (!result) return 1;
  const bool recon = Recon(e);
  const uint16_t gknf = recon ? 0 : e.env->GetPropertyInt(QELPropGakunen);
  const uint16_t lpos = list.GetPos();
  QELStatus last = QS_Success;
  for (QClsCand *X = list.GetHead(); X; X = X->next) {
    if (X->clsLen != sel.selLen) continue;
    QFUZTBL fz{};
    QELStatus st = e.src->GetFuzTbl(lpos, &X->jriPrm, &X->trmInf, &fz);
    if (st != QS_Success) return st;
    uint16_t tailY[QFUZ_TOTALMAX + 1] = {};
    const int ty = std::max(e.fuzMgr->GetFuzYomStr(&fz, tailY), 0);
    const uint16_t variants = std::max<uint16_t>(e.fuzMgr->GetFuzHyoNum(&fz), 1);
    QFIDTBL ids{};
    uint16_t idPos = 0, idPiece = 0;
    const uint16_t idCount = variants > 1 ? e.fuzMgr->GetFuzHyoID(&fz, X->jriPrm.m_nLen, &ids, &idPos, &idPiece) : 0;
    const uint16_t words = X->mainWord ? std::max<uint16_t>(X->mainWord->GetWordNum(), 1) : 1;
    for (uint16_t i = 0; i < words && st == QS_Success; ++i) {
      uint16_t chainY[kText + 1] = {}, chainH[kText + 1] = {}, reading[kText + 1] = {};
      const uint16_t cy = std::min<uint16_t>(X->GetJriYomStr(chainY, i), kText);
      const uint16_t ch = std::min<uint16_t>(X->GetJriHyoStr(chainH, i), kText);
      const uint16_t rl = Join(reading, chainY, cy, tailY, static_cast<uint16_t>(ty));
      for (uint16_t v = 0; v < variants && st == QS_Success; ++v) {
        QCandInf cand;
        cand.Clear();
        X->GetInfo(&cand.m_Jri, i);
        cand.m_nYomiLen = rl;
        if (X->mainWord) cand.m_nGiLen = X->mainWord->GetGI(cand.m_aGI, 128, i);
        cand.m_nForm = X->trmInf.m_nForm;
        cand.m_nKaku = X->trmInf.m_nKaku;
        const uint32_t id = X->mainWord ? X->mainWord->GetWordID(i) : 0;
        cand.m_nKind =
            kind ? kind : GetCandType(e, static_cast<uint16_t>(X->jriPrm.m_nKind | (X->IsAutoCorrect(i) ? 0x8000 : 0)), id);
        uint16_t tailH[QFUZ_TOTALMAX + 1] = {};
        const int th = std::max(variants > 1 ? e.fuzMgr->GetFuzHyoStr(&fz, tailH, v) : e.fuzMgr->GetFuzHyoStr(&fz, tailH), 0);
        uint16_t notation[kText + 1] = {};
        uint16_t nl = Join(notation, chainH, ch, tailH, static_cast<uint16_t>(th));
        cand.SetHyoki(notation, nl);
        if (e.dicMgr && X->mainWord) {
          // The learned priority of the words, with the tail's notation id when it has several.
          QLrnInf lrn;
          lrn.SetData(e.src->GetYms(lpos), &cand.m_Jri);
          if (v < idCount && v < QFUZ_IDMAX)
            lrn.AddLrnInf(e.src->GetYmc(static_cast<uint16_t>(lpos + idPos)), ids.m_nId[v]);
          cand.m_nLearn = e.dicMgr->GetPriority(&lrn);
        }
        if (IsDeleteWord(e, lpos, reading, cand)) continue;
        if ((gknf & 0xFF) && X->mainWord && ((gknf & 0x100) || MainClass(X) < 0x40 || MainClass(X) > 0x46)) {
          uint8_t info[kText + 1] = {};
          const uint16_t infoLen = X->GetYomiInfo(info, i);
          QCandInf restricted = cand;
          uint16_t rn = nl;
          if (Restrict(e, gknf, reading, rl, notation, rn, info, infoLen, nullptr)) {
            restricted.SetHyoki(notation, rn);
            if ((st = result->AddCandInf(restricted)) != QS_Success) break;
            if (!(gknf & 0x200)) continue;
          }
        }
        st = result->AddCandInf(cand);
      }
      last = st;
    }
    if (st != QS_Success) last = st;
  }
  return last;
}

QELStatus GetCandTbl(const QClsSelEnv &e, QClsCandList &list, const QClsSel &sel, QNXTTBL *table, uint16_t *buffer,
                     uint16_t bufferUnits, uint8_t *kinds, uint16_t kindBytes) {
  if (!table || !buffer || bufferUnits < 2) return QS_BufferTooSmall;
  table->m_nCount = 0;
  buffer[0] = buffer[1] = 0;
  uint16_t used = 0, kindUsed = 0;
  QELStatus status = QS_Success;
  const uint16_t lpos = list.GetPos();
  // A reading already in the buffer: same length and same text.
  auto exists = [&](const uint16_t *r, uint16_t n) {
    for (uint16_t at = 0; at < used;) {
      const uint16_t len = Len(buffer + at);
      if (len == n && !std::memcmp(buffer + at, r, n * sizeof(uint16_t))) return true;
      at = static_cast<uint16_t>(at + len + 1);
    }
    return false;
  };
  for (QClsCand *X = list.GetHead(); X; X = X->next) {
    if (X->clsLen != sel.selLen) continue;
    QFUZTBL fz{};
    if (e.src->GetFuzTbl(lpos, &X->jriPrm, &X->trmInf, &fz) != QS_Success) continue;
    uint16_t tail[QFUZ_TOTALMAX + 1] = {}, tailH[QFUZ_TOTALMAX + 1] = {};
    const uint16_t ty = static_cast<uint16_t>(std::max(e.fuzMgr->GetFuzYomStr(&fz, tail), 0));
    const uint16_t th = static_cast<uint16_t>(std::max(e.fuzMgr->GetFuzHyoStr(&fz, tailH), 0));
    const uint16_t words = X->mainWord ? std::max<uint16_t>(X->mainWord->GetWordNum(), 1) : 1;
    for (uint16_t i = 0; i < words; ++i) {
      uint16_t chain[kText + 1] = {}, reading[kText + 1] = {};
      const uint16_t cy = std::min<uint16_t>(X->GetJriYomStr(chain, i), kText);
      const uint16_t rl = Join(reading, chain, cy, tail, ty);
      if (exists(reading, rl)) continue;
      // Room for the text, its NUL and the final NUL.
      if (table->m_nCount >= QNXT_MAX || used + rl + 2 > bufferUnits || (kinds && kindBytes - kindUsed < 2)) {
        status = QS_BufferTooSmall;
        break;
      }
      std::memcpy(buffer + used, reading, rl * sizeof(uint16_t));
      used = static_cast<uint16_t>(used + rl);
      buffer[used++] = 0;
      buffer[used] = 0;
      QNXTINF &n = table->m_Inf[table->m_nCount];
      X->GetInfo(&n.m_Jri, i);
      n.m_nClsLen = X->clsLen;
      n.m_nJriYomiLen = cy;
      n.m_nYomiLen = rl;
      n.m_nHyokiLen = static_cast<uint16_t>(std::min<uint16_t>(X->GetJriHyoLen(i), kText) + th);
      n.m_nTrm = X->trmInf.m_nRight;
      n.m_nTrmFlags = X->trmInf.m_nFlags;
      if (kinds) {
        kinds[kindUsed++] = static_cast<uint8_t>(rl);
        kinds[kindUsed++] = static_cast<uint8_t>(GetCandType(e, X->jriPrm.m_nKind, 0));
      }
      ++table->m_nCount;
    }
  }
  buffer[used] = 0;
  return status;
}

QELStatus ModifyCand(const uint16_t *reading, uint16_t length, QNXTTBL *table, uint16_t *texts) {
  if (!reading || !table || !texts) return QS_Failed;
  uint16_t at = 0;
  for (uint16_t i = 0; i < table->m_nCount && texts[at]; ++i) {
    const uint16_t n = Len(texts + at);
    if (table->m_Inf[i].m_nYomiLen == length && n == length &&
        !std::memcmp(texts + at, reading, length * sizeof(uint16_t))) {
      if (i == 0) return QS_Success;
      // The texts before it move back by the text and its NUL; it goes to the front.
      std::memmove(texts + length + 1, texts, at * sizeof(uint16_t));
      std::memcpy(texts, reading, length * sizeof(uint16_t));
      texts[length] = 0;
      const QNXTINF hit = table->m_Inf[i];
      std::memmove(&table->m_Inf[1], &table->m_Inf[0], i * sizeof(QNXTINF));
      table->m_Inf[0] = hit;
      return QS_Success;
    }
    at = static_cast<uint16_t>(at + n + 1);
  }
  return QS_Failed;
}
