// Clause choice, fixing and candidate records over a built clause lattice.
#include "qelclssel.h"

#include <algorithm>
#include <cstring>

#include "QELConvert.h"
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

// Upper clamp of the context depth setting and the size of the chooser's ctx array, so the two
// must change together.
constexpr uint16_t kMaxCtx = 15;
// Text buffers here are declared with kText + 1 units, the extra one for the terminating NUL that
// Join and Restrict write.
constexpr uint16_t kText = QRES_MAXTEXT;

// Mode bit 0x1000 of the source changes several results below: notations come from the source
// text, learning and grade settings are read as 0, and candidate types get 0x30.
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
  // A null array gives no match, and empty lattices are passed over even when their position fits.
  // The first match wins.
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
  // A row with two characters must match both. から gives number 5 and length 2, while か before
  // anything else ends the search at once, since no other row starts with か. The number is left
  // untouched when the result is 0.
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
  // The first text has precedence for the room: with kText at 100, 98 units joined with 5 keep 2
  // of the second text. The output needs kText + 1 units and must not overlap either input,
  // because memcpy does the copying.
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
  // The notation and its length stay as they were when nothing was replaced, so a caller can go on
  // using them after a false result.
  if (!n || !replaced) return false;
  std::memcpy(notation, out, n * sizeof(uint16_t));
  notation[n] = 0;
  notationLen = n;
  if (replacedOut) *replacedOut = replaced;
  return true;
}

}  // namespace

// Puts the source of the word in the high digit and the chain kind in the low one. Chain kind 3
// from an ordinary dictionary gives 0x10 | low[2] = 0x12. Bit 0x8000 overrides the chain kind and
// gives the low digit 0xD; a kind outside 1 to 14 gives 0.
uint16_t GetCandType(const QClsSelEnv &e, uint16_t chainKind, uint32_t wordId) {
  static constexpr uint8_t low[14] = {1, 4, 2, 2, 1, 3, 5, 6, 7, 7, 12, 11, 10, 11};
  uint16_t high = 0x10;
  if (Recon(e)) {
    high = 0x30;
  } else if (e.dicMgr && e.dicMgr->GetSelDS()) {
    const uint16_t no = e.dicMgr->GetDicID();
    // The top byte of a word id is compared with the number of the selected dictionary. Word id 0
    // therefore never gets 0x20, as a dictionary number of 0 is ruled out first.
    if (no && (wordId >> 24) == no) high = 0x20;
  }
  uint16_t l = 0;
  if (chainKind & 0x8000)
    l = 0xD;
  else if (chainKind >= 1 && chainKind <= 14)
    l = low[chainKind - 1];
  return static_cast<uint16_t>(high | l);
}

// Rewrites the parts of a notation that the restriction does not allow in their reading. The low
// digit of flags is a grade limit and takes precedence; with a limit of 0 the high digit is used
// as a set of rule bits. Returns the length written, or 0 when there is nothing to do or an input
// is absent. covered gets the output length up to the last segment end, so the trailing okurigana
// lies after it.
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
    // The text as a whole is tested first: a limit at or above the grade returned for it means
    // nothing needs replacing, so the segment walk is skipped.
    if (d >= (table->GetGakunen(text, grade) & 0x0F)) return 0;
  } else {
    if (!r || (table->GetRule(text, rule) & r)) return 0;
    table->GetRule(text, rule);
  }
  table->GetGakunen(text, grade);
  // A stretch [a, b) of notation passes when its kanji are within the grade or share a rule.
  auto passes = [&](uint16_t a, uint16_t b) {
    // In rule mode all graded units of a stretch must have one requested bit in common. With r =
    // 0x30, units with rules 0x10 and 0x20 leave shared at 0 and fail together, though each would
    // pass alone. Units without a grade are skipped, so a stretch of kana passes.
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
    // Clips to the room left in the output and returns the units really written, so the replaced
    // count stays right when the output is full.
    const uint16_t k = std::min<uint16_t>(n, static_cast<uint16_t>(outMax - o));
    if (k) std::memcpy(out + o, s, k * sizeof(uint16_t));
    o = static_cast<uint16_t>(o + k);
    return k;
  };
  // A nonzero info entry marks the last unit of a segment and holds the number of reading units it
  // covers. With info {2, 1}, the first unit stands for reading units 0 and 1, the second for unit
  // 2. A segment that fails is written as exactly that stretch of the reading.
  while (i < nl) {
    uint16_t j = i;
    while (j < nl && !(j < infoLen && info && info[j])) ++j;
    if (j >= nl) break;  // no further segment end: the rest is okurigana
    const uint16_t units = info[j];
    ++j;
    // The count from info is limited to the reading that is left, so a segment cannot read past
    // the end of the reading.
    const uint16_t take = std::min<uint16_t>(units, static_cast<uint16_t>(readingLen - std::min(rd, readingLen)));
    if (passes(i, j)) {
      put(text + i, static_cast<uint16_t>(j - i));
    } else {
      rep = static_cast<uint16_t>(rep + put(reading + rd, take));
    }
    // The reading position moves on for segments that were kept too; otherwise a later replacement
    // would take the wrong stretch of the reading.
    rd = static_cast<uint16_t>(rd + take);
    i = j;
    seg = o;
  }
  // Without info the walk stops at once and the whole notation arrives here, to be kept or
  // replaced by the whole reading. GetClsInfo relies on this for the further pieces of a split
  // clause.
  if (i < nl) {
    if (passes(i, nl)) {
      put(text + i, static_cast<uint16_t>(nl - i));
    } else if (rd < readingLen) {
      rep = static_cast<uint16_t>(rep + put(reading + rd, static_cast<uint16_t>(readingLen - rd)));
    }
  }
  // The NUL is written only when there is room for it, so callers must use the returned length;
  // Restrict adds its own terminator.
  if (o < outMax) out[o] = 0;
  if (replaced) *replaced = rep;
  if (covered) *covered = seg;
  return o;
}

// Tells whether the record's reading and notation are among the deleted words found for its source
// span. No source, an empty span or no list counts as not deleted.
int IsDeleteWord(const QClsSelEnv &e, uint16_t position, const QClsInf &rec) {
  if (!e.src || !rec.m_nSrcLen) return 0;
  QRecList *del = e.src->SearchDel(position, rec.m_nSrcLen);
  if (!del) return 0;
  int hit = 0;
  if (del->GetCount())
    hit = del->IsMatchHyoki(rec.m_szYomi, rec.m_nYomiLen, rec.m_szHyoki, rec.m_nHyokiLen) ? 1 : 0;
  // The list returned by SearchDel belongs to this function and has to be freed on every path
  // after the null test.
  delete del;
  return hit;
}

// The same test for a candidate, with the reading passed in separately. The span searched is the
// candidate's reading length, not a source length.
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

namespace {

// One choice over lattice 0: what SelClsCand reads once, and its steps in order.
class ClauseChooser {
 public:
  ClauseChooser(const QClsSelEnv &env, QClsCandList &lattice, QResultStr *res, QClsCandList **nextLists,
                uint16_t nextN, QClsCandList **secondLists, uint16_t secondN);

  // Call this once for each candidate in list order before Segment. It changes o, epart, S and the
  // second-level cache, which the scoring of later candidates reads.
  void Score(QClsCand *X);
  // Returns the best candidate and sets index to its zero-based place in the list, the number that
  // GetClsInfo later passes to Skip.
  QClsCand *Segment(uint16_t &index) const;
  QClsCand *ChooseWord(QClsCand *best, uint16_t &index, QClsSel &chosen) const;
  void RecheckFollowers(QClsCand *best);

 private:
  // A second-level result at one position.
  struct Second {
    // w is the source position and the cache key, f the largest usage bonus and g the largest
    // usage count seen there; h is handed to Raise as the kind.
    uint16_t w, f, g, h;
  };
  // The best particle-context match among a clause's followers: value and usage kind.
  struct ParticleMatch {
    uint16_t value = 0, kind = 0;
  };

  void ReadGroup();
  void FindParticle();
  uint16_t Group(const QClsCand *c) const { return (D && c->trmInf.m_nForm == 4) ? 2 : u; }
  bool MarkOwnLength(const QClsCand *X);
  void ScoreWholeRest(QClsCand *X, uint16_t mc);
  ParticleMatch ScoreFollowers(QClsCand *X, bool q, uint16_t mc);
  uint16_t FollowerMode(const QClsCand *X, const QClsCand *F, uint16_t mc, uint16_t fc, uint16_t v, uint16_t z) const;
  void MatchParticle(QClsCand *F, ParticleMatch &best) const;
  void ScoreSecondLevel(QClsCand *X);
  Second LookAhead(const QClsCand *X, uint16_t w) const;
  void ScoreSecondPair(const QClsCand *X, QClsCand *C, uint16_t w, uint16_t laLen0, uint16_t zc, Second &r) const;
  void RaiseByNounContext(const QClsCand *best, QClsCand *F) const;
  static void MarkNumeral(const QClsCand *best, QClsCand *F);
  static void Raise(QClsCand *X, uint16_t kind);

  const QClsSelEnv &e;
  QClsCandList &list;
  QResultStr *result;
  QClsCandList **next;
  uint16_t nextCount;
  QClsCandList **second;
  uint16_t secondCount;
  uint16_t pos;
  // y holds the usage-example switches as bits. The steps below mask it with 8, 9 or 6 to turn off
  // part of the matching for certain pairs.
  uint16_t wlsw = 0, y = 0, okrg = 0, tric = 0;
  const QGaiTbl *gai = nullptr;
  // Neighbouring clauses: K contexts before (ctx[0] the nearest), V after, G the clause number.
  QYorData ctx[kMaxCtx];
  uint16_t K = 0, V = 0, G = 0;
  const QYorData2 *nextCtx = nullptr;
  // Priority group, its context and the flag that turns form-4 tails into group 2.
  uint16_t u = 0, D = 0;
  // Set only for clause 1 with a context before it. For later clauses it stays null and
  // SetPriority is called without a context.
  const QYorData *cp = nullptr;
  const uint8_t *Y = nullptr;
  const uint16_t *R = nullptr;
  // L is the length of the segment from pos, and len0 the length of the longest clause in the
  // lattice. A pair normally has to be longer than len0 to be worth scoring.
  uint16_t L = 0, len0 = 0;
  QClsYomi yomi;
  // Particle context after a Latin word: its length (0: none, cleared by a whole-rest clause).
  uint16_t epart = 0;
  bool particle = false;
  QYorData P;
  // Keyed by the end of the clause, so candidates of one length share an entry. The lattice holds
  // at most five distinct lengths, hence five entries.
  Second cache[5] = {};
  uint16_t cached = 0;
  // o is the clause length that gets narrower usage matching, 0 until an adverb or question marks
  // one. S is the longest pair of clause and follower met so far; a chain of three clauses must
  // exceed it.
  uint16_t o = 0, S = 0;
};

ClauseChooser::ClauseChooser(const QClsSelEnv &env, QClsCandList &lattice, QResultStr *res,
                             QClsCandList **nextLists, uint16_t nextN, QClsCandList **secondLists, uint16_t secondN)
    : e(env), list(lattice), result(res), next(nextLists), nextCount(nextN), second(secondLists),
      secondCount(secondN), pos(lattice.GetPos()) {
  wlsw = e.env->GetPropertyInt(QELPropLearn);
  y = e.env->GetPropertyInt(QELPropYorei);
  okrg = e.env->GetPropertyInt(QELPropOkuri);
  // The clamp keeps the number of contexts within ctx: a setting of 0 reads one context and 20
  // reads fifteen.
  const uint16_t yrds = std::clamp<uint16_t>(e.env->GetPropertyInt(QELPropYoreiDepth), 1, kMaxCtx);
  // Second-level scoring and the particle match stay off when no second-level lattices are passed,
  // whatever the setting says.
  tric = (second || secondCount) ? e.env->GetPropertyInt(QELPropTrigram) : 0;
  gai = e.dicMgr ? e.dicMgr->GetGaiTbl() : nullptr;

  // Without a result there are no neighbours: K, V and G are 0, which also turns off the group,
  // the particle context and the context scoring.
  K = result ? result->GetYorData(ctx, yrds) : 0;
  V = result ? result->GetNextData(&nextCtx, 2) : 0;
  G = result ? result->GoToCls(0) : 0;
  ReadGroup();

  Y = e.src->GetYms(pos);
  R = e.src->GetPtr(pos);
  L = e.src->GetLen(pos);
  yomi = YomiOf(e.src);
  len0 = list.GetClsLenOdr(1);
  // Has to come after the contexts and the segment data are read, as it uses K, ctx[0], R and L.
  FindParticle();
}

// Priority group from the clause before: the nearest context for clause 1, else the
// previous clause record.
void ClauseChooser::ReadGroup() {
  if (K && G == 1) {
    cp = &ctx[0];
    // A nearest context of group 18 gives the clause group 8; any other group gives 0.
    u = ctx[0].m_nGroup == 18 ? 8 : 0;
    return;
  }
  if (G < 2 || !result) return;
  QClsInf prev;
  if (result->GetClsInf(static_cast<uint16_t>(G - 1), prev) != QS_Success) return;
  // Leaves both the group and D at 0, as if there were no clause before.
  if (prev.m_nRight == 223 || prev.m_nRight == 224) return;
  u = prev.m_nForm;
  // Group 2 is already what D would turn a form-4 tail into, so D need not be worked out.
  if (u == 2) return;
  const uint16_t t = prev.m_nKaku;
  D = (t == 10 || t == 13 || t == 14 || t == 15 || prev.m_nRight == 225 || prev.m_nRight == 226 ||
       prev.m_nRight == 268)
          ? 1
          : 0;
}

// Particle context: a particle opening the text after a Latin word, with the particle's
// number as the context's group.
void ClauseChooser::FindParticle() {
  // Applies just at the very start of the source, with a Latin word as nearest context and a mode
  // other than 4.
  if (pos != 0 || !K || (e.src->GetMode() & 0xFF) == 4 || !ctx[0].IsEiji()) return;
  uint16_t number = 0;
  epart = Particle(R, static_cast<uint16_t>(e.src->GetLength() - pos), &number);
  if (!epart) return;
  const uint8_t after = e.src->GetYmc(static_cast<uint16_t>(pos + epart));
  // A particle needs more than one unit of the segment after it. から has length 2, so a segment of
  // 3 drops it (2 + 1 >= 3) and one of 4 keeps it, unless the code after it carries one of the
  // 0x3000 bits.
  if ((GetYcType(after) & 0x3000) || epart + 1 >= L) {
    epart = 0;
    return;
  }
  // A copy is changed, since ctx[0] itself is still used to score the other clauses.
  P = ctx[0];
  P.m_nGroup = number;
  particle = true;
}

// Adverbs and adnominals mark their own length o (not とうに/とうの after group 8); かく
// leaves it, どう asks for a question ending instead (answered true).
bool ClauseChooser::MarkOwnLength(const QClsCand *X) {
  // The classes 0x50 to 0x53 are the ones concerned; the かく and どう exceptions hold only for 0x50
  // and 0x51. Since o stores a length and not a candidate, later candidates of the same length are
  // narrowed too, whatever their class.
  const uint16_t mc = MainClass(X);
  if (mc < 0x50 || mc > 0x53) return false;
  if (mc <= 0x51 && X->clsLen == 2 && R) {
    if (R[0] == u'か' && R[1] == u'く') return false;
    if (R[0] == u'ど' && R[1] == u'う') return true;
  }
  const bool toU = R && X->clsLen == 3 && R[0] == u'と' && R[1] == u'う' && (R[2] == u'に' || R[2] == u'の');
  if (!(u == 8 && toU)) o = X->clsLen;
  return false;
}

// A clause that reaches the end of the segment scores alone and against the text after.
void ClauseChooser::ScoreWholeRest(QClsCand *X, uint16_t mc) {
  X->SetPriority(Group(X), cp, nullptr, nullptr, 0);
  // Drops the particle reading when a clause over the whole rest has a strong usage match (kind
  // 256 or more), or is of class 0x5F after a digit context. The list runs longest first, so this
  // happens before the short particle clause is scored.
  if (epart && (X->yoreiOrigin >= 256 || (K && mc == 0x5F && ctx[0].IsSuji()))) epart = 0;
  if (V) X->CheckYoreiNext(nextCtx, V, gai, X->clsLen == o ? (y & 8) : y);
}

// Adds up everything known of one candidate: learning, contexts before, text after, followers and
// second level. The order counts, because the particle match raises the bonus and count that the
// field score and the second level then test.
void ClauseChooser::Score(QClsCand *X) {
  if (wlsw & QELEndNextData) X->CheckLearn(&yomi, pos, e.dicMgr);
  const bool q = MarkOwnLength(X);
  const uint16_t mc = MainClass(X);
  // The narrowing to bit 8 applies only while the clause stops short of the segment end;
  // ScoreWholeRest narrows separately for the text after.
  if (K) X->CheckYorei(ctx, K, gai, (X->clsLen == o && X->clsLen < L) ? (y & 8) : y);
  if (X->clsLen >= L) ScoreWholeRest(X, mc);
  // Class 0x62 ends here: no followers, field score, character type or okurigana check.
  if (mc == 0x62) return;

  const ParticleMatch pm = ScoreFollowers(X, q, mc);
  // The kind from MatchParticle carries 0x200, so Raise adds 3. That alone lifts a bonus of 0 over
  // the limit of 2 for the second level below.
  if ((pm.value & 0xFFF) && epart && tric && particle) {
    Raise(X, pm.kind);
    ++X->yoreiCount;
  }
  if ((wlsw & QELEndFieldData) && X->yoreiCount && X->mainWord && result)
    X->bunyaScore = result->GetBunyaScore(X->mainWord->GetWordID(0));
  if (tric && X->yoreiCount && X->yoreiBonus > 2) ScoreSecondLevel(X);
  X->CheckMojishu(&yomi, pos);
  X->CheckOkuri(okrg);
}

// Followers in the look-ahead lattice at the clause's end.
ClauseChooser::ParticleMatch ClauseChooser::ScoreFollowers(QClsCand *X, bool q, uint16_t mc) {
  ParticleMatch best;
  QClsCandList *nl = At(next, nextCount, static_cast<uint16_t>(pos + X->clsLen));
  if (!nl) return best;
  uint16_t z = 0;  // length of the last adverb or adnominal follower
  // Followers come longest first, so the loop can stop at the first pair no longer than len0. With
  // len0 = 5 and a clause of 3, a follower of 4 counts (7) and one of 2 ends the loop (5). A
  // particle clause goes through all its followers.
  for (QClsCand *F = nl->GetHead(); F && (X->clsLen == epart || len0 < X->clsLen + F->clsLen); F = F->next) {
    const uint16_t v = static_cast<uint16_t>(X->clsLen + F->clsLen);
    // Taken before the attribute test, so even a pair that is then skipped raises the length a
    // three-clause chain must exceed.
    S = std::max(S, v);
    const uint16_t a = e.src->GetAttr(static_cast<uint16_t>(pos + v));
    if (a & 0x30) continue;
    // The second half of the どう case: its length is marked only once a follower turns out to end
    // in a question.
    if (q && X->clsLen != o && Y && F->IsGimon(Y + X->clsLen)) o = X->clsLen;
    const uint16_t fc = MainClass(F);
    if (fc >= 0x50 && fc <= 0x53) z = F->clsLen;
    // Pairs more than four units shorter than the longest chain pair are not scored: with 9 as the
    // longest, 5 still counts and 4 does not. The len0 test is repeated because the loop lets a
    // particle clause past it.
    if (v + 4 >= X->maxJriPairLen && len0 < v) {
      X->CheckYorei(F, gai, FollowerMode(X, F, mc, fc, v, z));
      X->SetPriority(Group(X), cp, F, Y, a & 0xFF);
    }
    if (tric && particle && mc == 0x54 && X->clsLen == epart) MatchParticle(F, best);
  }
  return best;
}

// Usage-example switches for a pair: all with a digit string on either side, else the
// narrow ones for an own-length clause, an adverb follower within the segment or a numeral
// after a particle.
uint16_t ClauseChooser::FollowerMode(const QClsCand *X, const QClsCand *F, uint16_t mc, uint16_t fc, uint16_t v,
                                     uint16_t z) const {
  if (mc == 0x4D || fc == 0x4D) return y;
  const bool own = X->clsLen == o;
  const bool adverbFollower = v < L && F->clsLen == z;
  const bool numeral = (X->clsLen == epart || (X->clsLen == 1 && R && R[0] == u'に')) && mc == 0x4B;
  return (own || adverbFollower || numeral) ? (y & 9) : y;
}

// A particle clause after a Latin context: the follower against that context; a better
// match stays, marked 0x200.
void ClauseChooser::MatchParticle(QClsCand *F, ParticleMatch &best) const {
  // The follower's own match is put aside and cleared so that the comparison with P starts from
  // zero. It comes back unless the new match is strictly better.
  const uint16_t kind = F->yoreiOrigin, value = F->yoreiMatch;
  F->yoreiOrigin = F->yoreiMatch = 0;
  F->CheckYorei(&P, 1, gai, y & 6);
  if (F->yoreiMatch <= value) {
    F->yoreiOrigin = kind;
    F->yoreiMatch = value;
    return;
  }
  // The bits 0xF00 are replaced and the rest stays: a kind of 0x105 becomes 0x205, which Raise
  // counts as a word collocation.
  F->yoreiOrigin = static_cast<uint16_t>((F->yoreiOrigin & 0xF0FF) | 0x200);
  if (F->yoreiMatch > best.value) best = {F->yoreiMatch, F->yoreiOrigin};
}

// Usage bonus by the kind of a match: 3 for a word collocation, 1 for any other.
void ClauseChooser::Raise(QClsCand *X, uint16_t kind) {
  // The high bits are tested first and exclude the low ones, so 0x205 adds 3 and not 4.
  if (kind & 0xF00)
    X->yoreiBonus = static_cast<uint16_t>(X->yoreiBonus + 3);
  else if (kind & 0xFF)
    X->yoreiBonus = static_cast<uint16_t>(X->yoreiBonus + 1);
}

// Second level: how well the clause after the follower continues the follower (cached by
// position).
void ClauseChooser::ScoreSecondLevel(QClsCand *X) {
  const uint16_t w = static_cast<uint16_t>(pos + X->clsLen);
  const Second *hit = std::find_if(cache, cache + cached, [w](const Second &s) { return s.w == w; });
  Second r;
  if (hit != cache + cached) {
    r = *hit;
  } else {
    // The first candidate of a length does the look-ahead and the others reuse its result. With a
    // full cache the result is still used, just not kept.
    r = LookAhead(X, w);
    if (cached < 5) cache[cached++] = r;
  }
  if (r.f || r.g) Raise(X, r.h);
}

ClauseChooser::Second ClauseChooser::LookAhead(const QClsCand *X, uint16_t w) const {
  Second r{w, 0, 0, 0};
  QClsCandList *la = At(next, nextCount, w);
  // When even the longest follower makes no pair longer than len0, the empty result is returned,
  // and it is cached like any other.
  if (!la || !la->GetHead() || len0 >= X->clsLen + la->GetHead()->clsLen) return r;
  const uint16_t laLen0 = la->GetClsLenOdr(1);
  uint16_t zc = 0;  // last 0x50-0x53 candidate length of the look-ahead lattice
  for (QClsCand *C = la->GetHead(); C; C = C->next) {
    // Raise already gives its largest step for these bits, so looking further brings nothing.
    if (r.h & 0xF00) break;
    if (X->clsLen + C->clsLen <= len0) break;
    const uint16_t cc = MainClass(C);
    if (cc >= 0x50 && cc <= 0x53) zc = C->clsLen;
    ScoreSecondPair(X, C, w, laLen0, zc, r);
  }
  return r;
}

// One look-ahead candidate C against the second-level lattice after it; C's usage words
// are saved and come back afterwards.
void ClauseChooser::ScoreSecondPair(const QClsCand *X, QClsCand *C, uint16_t w, uint16_t laLen0, uint16_t zc,
                                    Second &r) const {
  const uint16_t cc = MainClass(C);
  // C is also a follower of the clause being scored and RecheckFollowers still needs its
  // followScore, so these values must survive the trial scoring done here.
  const uint16_t sKind = C->yoreiOrigin, sValue = C->yoreiMatch, sPair = C->followScore;
  C->yoreiOrigin = C->yoreiMatch = C->followScore = 0;
  QClsCandList *sl = secondCount ? At(second, secondCount, static_cast<uint16_t>(w + C->clsLen)) : nullptr;
  // Goes on only if C with its longest follower reaches beyond the longest clause of the
  // look-ahead lattice; otherwise no follower could pass the loop's test.
  if (sl && sl->GetHead() && C->clsLen + sl->GetHead()->clsLen > laLen0) {
    uint16_t zf = 0;
    for (QClsCand *F = sl->GetHead(); F; F = F->next) {
      // Three clauses must reach further than the longest pair. With S = 7 and clauses of 3 and 2,
      // a follower of 3 counts (8) and one of 2 ends the loop (7).
      if (!(S < X->clsLen + C->clsLen + F->clsLen && laLen0 < C->clsLen + F->clsLen)) break;
      const uint16_t fc = MainClass(F);
      if (fc >= 0x50 && fc <= 0x53) zf = F->clsLen;
      const uint16_t a = e.src->GetAttr(static_cast<uint16_t>(w + C->clsLen + F->clsLen));
      if (a & 0x30) continue;
      if (C->clsLen + F->clsLen + 4 >= C->maxJriPairLen) {
        // These masks are fixed and do not depend on the usage setting y. The narrow one, 9, is
        // for adverb lengths without a digit string on either side.
        const uint16_t m = (cc != 0x4D && fc != 0x4D && (C->clsLen == zc || F->clsLen == zf)) ? 9 : 15;
        C->CheckYorei(F, gai, m);
      }
      C->SetPriority(X->trmInf.m_nForm, nullptr, F, e.src->GetYms(w), a & 0xFF);
    }
  }
  if (C->yoreiOrigin & 0xFF) r.h = std::max<uint16_t>(r.h, sl ? C->yoreiMatch : 0);
  uint16_t cg = C->yoreiCount;
  // Counts 5 and 6 are lifted to 7 when the attribute where C ends has one of the 0xCE bits.
  if ((cg == 5 || cg == 6) && (e.src->GetAttr(static_cast<uint16_t>(w + C->clsLen)) & 0xCE)) cg = 7;
  r.g = std::max(r.g, cg);
  r.f = std::max(r.f, C->yoreiBonus);
  C->yoreiOrigin = sKind;
  C->yoreiMatch = sValue;
  C->followScore = sPair;
  // Unlike the three values above, these are not restored but set to a starting state: C's own
  // length for the pair lengths, 0 for bonus and count.
  C->maxPairLen = C->maxJriPairLen = C->clsLen;
  C->yoreiBonus = C->yoreiCount = 0;
}

// Segmentation: the best clause length, comparing only where the rest of the segment allows.
QClsCand *ClauseChooser::Segment(uint16_t &index) const {
  QClsCand *best = list.GetHead();
  index = 0;
  if (!best || list.GetCCount() <= 1) return best;
  uint16_t i = 1;
  for (QClsCand *X = best->next; X; X = X->next, ++i) {
    // Once the best clause reaches the segment end, a shorter one may challenge it only if it is
    // the particle clause. With L = 4 and a best of 4, a clause of 2 is compared only when epart
    // is 2. A tie keeps the earlier candidate, which is at least as long.
    const bool comparable = best->clsLen < L || X->clsLen >= L || X->clsLen == epart;
    if (comparable && best->CmpKugiriPriority(X, L) < 0) {
      best = X;
      index = i;
    }
  }
  return best;
}

// Word choice among the candidates of the chosen length.
QClsCand *ClauseChooser::ChooseWord(QClsCand *best, uint16_t &index, QClsSel &chosen) const {
  chosen.selLen = best->clsLen;
  // maxLen becomes the longest chain among the candidates of the chosen length. GetClsInfo uses it
  // to refuse a split that would cut into such a chain.
  chosen.maxLen = best->jriPrm.m_nLen;
  if (list.GetCCount() <= 1) return best;
  // Starts from the candidate Segment found, and index is left alone unless a strictly better word
  // turns up. It therefore has to come in as Segment set it.
  QClsCand *b = best;
  uint16_t i = 0;
  for (QClsCand *X = list.GetHead(); X; X = X->next, ++i) {
    if (X->clsLen != chosen.selLen) continue;
    chosen.maxLen = std::max(chosen.maxLen, X->jriPrm.m_nLen);
    if (X != b && b->CmpTangoPriority(X) < 0) {
      b = X;
      index = i;
    }
  }
  return b;
}

// Followers of the chosen candidate keep the lower pair priority.
void ClauseChooser::RecheckFollowers(QClsCand *best) {
  const uint16_t end = static_cast<uint16_t>(pos + best->clsLen);
  for (uint16_t k = 0; next && k < nextCount; ++k) {
    QClsCandList *nl = next[k];
    if (!nl || !nl->GetCCount() || nl->GetPos() != end) continue;
    for (QClsCand *F = nl->GetHead(); F && len0 < best->clsLen + F->clsLen; F = F->next) {
      const uint16_t a = e.src->GetAttr(static_cast<uint16_t>(end + F->clsLen));
      // Followers that got no pair score earlier are left at 0, as are pairs ending where the 0x30
      // attribute bits are set.
      if (!F->followScore || (a & 0x30)) continue;
      const uint16_t saved = F->followScore;
      F->followScore = 0;
      best->SetPriority(Group(best), cp, F, Y, a & 0xFF);
      // The new score can lower the stored one but not lift it: 6 stored and 4 now gives 4, 6
      // stored and 9 now stays 6. The noun bonus must come after this, or the minimum would take
      // it away again.
      F->followScore = std::min(saved, F->followScore);
      RaiseByNounContext(best, F);
      MarkNumeral(best, F);
    }
  }
}

// A noun-like preceding context raises a noun follower of a particle clause: +2 for a
// matching class, +3 for a shared or related concept.
void ClauseChooser::RaiseByNounContext(const QClsCand *best, QClsCand *F) const {
  const uint16_t fc = MainClass(F);
  if (!tric || !K || MainClass(best) != 0x54 || !ctx[0].IsTaigen() || !(fc == 0x64 || (fc >= 0x30 && fc <= 0x4F)))
    return;
  const uint16_t cc = ctx[0].m_nClass;
  // The classes 0x30 to 0x4A count as one family here, while those above must be equal. Together
  // with the concept bonus below, a follower can gain 5.
  if (fc == cc || (fc <= 0x4A && cc >= 0x30 && cc <= 0x4A)) F->followScore = static_cast<uint16_t>(F->followScore + 2);
  bool related = false;
  for (uint16_t i = 0; F->mainWord && i < ctx[0].m_nGainenCnt && i < 8 && !related; ++i)
    for (uint16_t j = 0; j < F->mainWord->m_nGaiNum && j < 8 && !related; ++j) {
      // At most eight concepts on each side are compared, and the first related pair ends both
      // loops, so the bonus is given once.
      const uint16_t x = ctx[0].m_aGainen[i], z = F->mainWord->m_nGainen[j];
      related = x == z || (gai && gai->CmpGainen(x, z));
    }
  if (related) F->followScore = static_cast<uint16_t>(F->followScore + 3);
}

// A numeral prefix without a tail marks a bare numeral follower with its kind.
void ClauseChooser::MarkNumeral(const QClsCand *best, QClsCand *F) {
  if (MainClass(best) != 0x5B || best->clsLen != best->jriPrm.m_nLen || MainClass(F) != 0x4D || F->leadWord ||
      F->trailWord || F->clsLen != F->jriPrm.m_nLen || !best->mainWord || !F->mainWord)
    return;
  const uint32_t g = best->mainWord->gFlags;
  // The kinds 5, 6 and 7 set bits 24, 25 and 26. The bit is set on the word in the look-ahead
  // lattice and outlasts this choice; gFlags2 is among the things KeepBuilt saves.
  if (g >= 5 && g <= 7) F->mainWord->gFlags2 |= 1u << (24 + g - 5);
}

}  // namespace

// Scores all candidates, picks the clause length, then the word, and returns the word's index in
// the list. An empty list gives 0 with a default sel, so the caller cannot tell the two apart by
// the index alone. e.env and e.src must be set, as the chooser reads them untested.
uint16_t SelClsCand(const QClsSelEnv &e, QClsCandList &list, QResultStr *result, QClsCandList **next,
                    uint16_t nextCount, QClsCandList **second, uint16_t secondCount, QClsSel *sel) {
  ClauseChooser choice(e, list, result, next, nextCount, second, secondCount);
  // Segment compares candidates with each other, so all of them must be scored before it runs.
  for (QClsCand *X = list.GetHead(); X; X = X->next) choice.Score(X);
  uint16_t index = 0;
  QClsSel chosen;
  if (QClsCand *best = choice.Segment(index)) {
    best = choice.ChooseWord(best, index, chosen);
    choice.RecheckFollowers(best);
  }
  if (sel) *sel = chosen;
  return index;
}

// Appends the chosen clause to the result as one record, or as several when its tail splits into
// pieces, and moves position past each record added. index and sel must come from SelClsCand on
// the same lattice. After a failure, records already added stay and position points behind the
// last of them.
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
  // A clause is kept in one piece when it has exactly the length asked for, or when no length was
  // asked for and its tail carries bit 0x8000.
  const bool whole = (fix && fix == X->clsLen) || (!fix && (X->trmInf.m_nPart & 0x8000));
  if (!whole) {
    pieces = e.fuzMgr->GetFuzKeyLen(&fz, lens);
    if (pieces > 1) {
      // The first piece is the chain plus the first part of the tail. A chain of 3 with parts 1
      // and 2 gives c = 4; if another candidate of this length has a chain of 5, the split is
      // dropped and the clause stays whole.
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
  // A negative length from the tail functions is treated as an empty tail.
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
  // The piece with several notations has to begin inside this first record; one in a later piece
  // is left alone.
  if (!recon && idCount >= 2 && s < c && pieceIndex < fz.m_nCount) {
    rec.m_Fuz.m_nHyokiId = ids.m_nId[0];
    rec.m_Fuz.m_nYomiCode = e.src->GetYmc(static_cast<uint16_t>(lpos + s));
    rec.m_FuzElem = fz.m_Inf[pieceIndex];
    // A deleted default notation forces the search for another one even when learning is off.
    bool suppressed = IsDeleteWord(e, lpos, rec) != 0;
    if ((wlsw & QELEndNextData) || suppressed) {
      uint32_t bestPri = e.dicMgr ? e.dicMgr->GetPriority(rec.m_Fuz.m_nYomiCode, ids.m_nId[0]) : 0;
      for (uint16_t k = 1; k < idCount && k < QFUZ_IDMAX; ++k) {
        const uint32_t pri = e.dicMgr ? e.dicMgr->GetPriority(rec.m_Fuz.m_nYomiCode, ids.m_nId[k]) : 0;
        // Normally only a strictly higher priority replaces the notation: priorities 5, 5, 7 pick
        // the third. When the current one is deleted, the first usable alternative is taken
        // whatever its priority, and from then on the normal rule holds.
        if (!suppressed && pri <= bestPri) continue;
        uint16_t piece[QFUZ_TOTALMAX + 1] = {};
        const int pl = e.fuzMgr->GetHyoki(&fz.m_Inf[pieceIndex], ids.m_nId[k], piece);
        if (pl < 0 || !srcText) continue;
        // The change is made on a copy, so an alternative that proves to be deleted leaves the
        // record as it was.
        QClsInf trial = rec;
        uint16_t buf[kText + 1] = {};
        // The notation is rebuilt as chain, source up to the piece, the new piece, source after
        // it. With a chain of 2, the piece at 3 with length 2 and c = 6, source unit 2 goes before
        // the piece and unit 5 after it. The two buffers alternate because Join must not write
        // over its input.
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
  // Words of class 0x40 to 0x46 are exempt from the restriction unless bit 0x100 is set.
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
  // An automatic correction is passed as bit 0x8000, which hides the chain kind and gives the
  // type's low digit 0xD.
  rec.m_nType = GetCandType(e, static_cast<uint16_t>(X->jriPrm.m_nKind | (X->IsAutoCorrect(0) ? 0x8000 : 0)), mainId);
  rec.m_nRight = e.fuzMgr->GetKcode(&fz, 0);
  rec.m_nForm = X->trmInf.m_nForm;
  rec.m_nKaku = X->trmInf.m_nKaku;
  rec.m_nLearn = X->learnScore;
  rec.m_nLink = X->yoreiOrigin;
  if ((st = result->AddClsInf(rec)) != QS_Success) return st;
  // Moved only after the record was accepted, so a failed first record leaves the caller's
  // position unchanged.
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
      // The offset is counted from the first record, because srcText points to the start of the
      // clause and not of this piece.
      const uint16_t off = static_cast<uint16_t>(position - rec.m_nPos);
      p.SetHyoki(srcText + off, lens[i]);
    } else {
      n = e.fuzMgr->GetFuzHyoStr(&fz, i, buf);
      p.SetHyoki(buf, static_cast<uint16_t>(std::max(n, 0)));
    }
    p.m_nHyokiLen = Len(p.m_szHyoki);
    // Further pieces are restricted only if the first record was. Having no segment info, a piece
    // is kept or turned into its reading as a whole.
    if (restricted) {
      uint16_t nl = p.m_nHyokiLen;
      if (Restrict(e, gknf, p.m_szYomi, p.m_nYomiLen, p.m_szHyoki, nl, nullptr, 0, nullptr)) p.m_nHyokiLen = nl;
    }
    p.m_aGI[0] = 107;
    p.m_nGiLen = 1;
    // Chain kind 13 gives the low digit 10, so a further piece gets type 0x1A, or 0x3A when the
    // source has mode bit 0x1000.
    p.m_nType = GetCandType(e, 13, 0);
    p.m_nRight = e.fuzMgr->GetKcode(&fz, i);
    // All pieces carry the form of the clause's one tail; ReadGroup reads it from the last record
    // when the next clause is chosen.
    p.m_nForm = X->trmInf.m_nForm;
    p.m_nKaku = X->trmInf.m_nKaku;
    if ((st = result->AddClsInf(p)) != QS_Success) return st;
    position = static_cast<uint16_t>(position + lens[i]);
  }
  return QS_Success;
}

// Adds a record for each candidate of the chosen length, for each of its words and for each
// notation of its tail: two words with three tail notations give up to six. Deleted ones are left
// out. A nonzero kind replaces the computed type.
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
    // The lower limit of 1 makes the loops run once for a tail without alternatives, and likewise
    // below for a candidate without a main word.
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
          // The variant number is also the index of its notation id. Variants beyond the ids are
          // ranked by the words alone.
          if (v < idCount && v < QFUZ_IDMAX)
            lrn.AddLrnInf(e.src->GetYmc(static_cast<uint16_t>(lpos + idPos)), ids.m_nId[v]);
          cand.m_nLearn = e.dicMgr->GetPriority(&lrn);
        }
        if (IsDeleteWord(e, lpos, reading, cand)) continue;
        if ((gknf & 0xFF) && X->mainWord && ((gknf & 0x100) || MainClass(X) < 0x40 || MainClass(X) > 0x46)) {
          uint8_t info[kText + 1] = {};
          const uint16_t infoLen = X->GetYomiInfo(info, i);
          // A copy takes the restricted notation so that the full one is still at hand: with bit
          // 0x200 both are added, the restricted one first, and without it only the restricted
          // one.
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

// Lists the distinct readings of the chosen length. The buffer holds them one after another, each
// with its NUL, and one more NUL at the end: readings of 2 and 3 units start at 0 and 3 and use 8
// units in all. Table entry and text have the same order, which ModifyCand depends on.
QELStatus GetCandTbl(const QClsSelEnv &e, QClsCandList &list, const QClsSel &sel, QNXTTBL *table, uint16_t *buffer,
                     uint16_t bufferUnits, uint8_t *kinds, uint16_t kindBytes) {
  // Two units are the least that can hold the empty list, which is written before anything else
  // can fail.
  if (!table || !buffer || bufferUnits < 2) return QS_BufferTooSmall;
  table->m_nCount = 0;
  buffer[0] = buffer[1] = 0;
  uint16_t used = 0, kindUsed = 0;
  QELStatus status = QS_Success;
  const uint16_t lpos = list.GetPos();
  // A reading already in the buffer: same length and same text.
  auto exists = [&](const uint16_t *r, uint16_t n) {
    // Steps from text to text by length plus NUL, without using the table.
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
    // A candidate whose tail cannot be read is skipped here, whereas the other GetCandTbl returns
    // the error.
    if (e.src->GetFuzTbl(lpos, &X->jriPrm, &X->trmInf, &fz) != QS_Success) continue;
    uint16_t tail[QFUZ_TOTALMAX + 1] = {}, tailH[QFUZ_TOTALMAX + 1] = {};
    const uint16_t ty = static_cast<uint16_t>(std::max(e.fuzMgr->GetFuzYomStr(&fz, tail), 0));
    const uint16_t th = static_cast<uint16_t>(std::max(e.fuzMgr->GetFuzHyoStr(&fz, tailH), 0));
    const uint16_t words = X->mainWord ? std::max<uint16_t>(X->mainWord->GetWordNum(), 1) : 1;
    for (uint16_t i = 0; i < words; ++i) {
      uint16_t chain[kText + 1] = {}, reading[kText + 1] = {};
      const uint16_t cy = std::min<uint16_t>(X->GetJriYomStr(chain, i), kText);
      const uint16_t rl = Join(reading, chain, cy, tail, ty);
      // The first candidate with a reading supplies the entry; later words that differ only in
      // notation are dropped.
      if (exists(reading, rl)) continue;
      // Room for the text, its NUL and the final NUL.
      if (table->m_nCount >= QNXT_MAX || used + rl + 2 > bufferUnits || (kinds && kindBytes - kindUsed < 2)) {
        status = QS_BufferTooSmall;
        // Leaves only the word loop. Entries stored so far stay valid and later candidates are
        // still tried, but the status remains QS_BufferTooSmall.
        break;
      }
      std::memcpy(buffer + used, reading, rl * sizeof(uint16_t));
      used = static_cast<uint16_t>(used + rl);
      buffer[used++] = 0;
      // Written after each text, so the buffer is properly ended at any moment; the next text
      // overwrites this NUL.
      buffer[used] = 0;
      QNXTINF &n = table->m_Inf[table->m_nCount];
      X->GetInfo(&n.m_Jri, i);
      n.m_nClsLen = X->clsLen;
      n.m_nJriYomiLen = cy;
      n.m_nYomiLen = rl;
      // Only the length of the notation is reported, since its text is not stored in the buffer.
      n.m_nHyokiLen = static_cast<uint16_t>(std::min<uint16_t>(X->GetJriHyoLen(i), kText) + th);
      n.m_nTrm = X->trmInf.m_nRight;
      n.m_nTrmFlags = X->trmInf.m_nFlags;
      if (kinds) {
        // Each entry takes two bytes, the reading length and the type. The type is computed with
        // word id 0, so it never shows the selected dictionary.
        kinds[kindUsed++] = static_cast<uint8_t>(rl);
        kinds[kindUsed++] = static_cast<uint8_t>(GetCandType(e, X->jriPrm.m_nKind, 0));
      }
      ++table->m_nCount;
    }
  }
  buffer[used] = 0;
  return status;
}

// Moves the entry with the given reading to the front of both the table and the texts, keeping the
// order of the others. reading must not point into texts, because the move overwrites that area
// before reading is copied. Returns QS_Failed and changes nothing when the reading is not listed.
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
      // With texts of 2 and 3 units and the second one wanted, the first and its NUL moved from 0
      // to 4, which leaves units 0 to 3 for the wanted text and its NUL. The total length does not
      // change, so texts further back stay in place.
      std::memcpy(texts, reading, length * sizeof(uint16_t));
      texts[length] = 0;
      // Copied out first, as shifting the i entries before it overwrites its slot.
      const QNXTINF hit = table->m_Inf[i];
      std::memmove(&table->m_Inf[1], &table->m_Inf[0], i * sizeof(QNXTINF));
      table->m_Inf[0] = hit;
      return QS_Success;
    }
    at = static_cast<uint16_t>(at + n + 1);
  }
  return QS_Failed;
}
