// Connection score of a clause candidate and its follower: a decision table over the classes
// at the seam, the candidate's form bits and tail classes, a few word-value bits and a few
// fixed readings. Each table is a list of rules (row set, follower classes, condition ->
// score, closing) read top-down; in a choice table the first rule that holds decides, in an
// adjustment list every rule that holds applies in turn. A row set names the table rows a
// rule belongs to (by end-word class or particle class); a rule shared by rows lists them
// all.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "qelcls.h"

namespace clstwo {

inline bool InSpan(int c, int lo, int hi) { return c >= lo && c <= hi; }

// Yms reading code of a hiragana character.
constexpr uint8_t YmsCode(char16_t kana) { return static_cast<uint8_t>(kana - 0x3041 + 3); }

bool IsN(int c) { return InSpan(c, 0x30, 0x4F); }
bool IsK(int c) { return InSpan(c, 0x30, 0x4A); }
bool IsX(int c) { return c == 0x59 || c == 0x5A || c == 0x5B || c == 0x65; }
bool IsS(int c) { return InSpan(c, 0x24, 0x2A) || c == 0x2F; }
bool IsL1(int c) { return InSpan(c, 0x01, 0x23); }
bool IsL2(int c) { return InSpan(c, 0x01, 0x2F); }
bool NounLike(int c) { return c == 0x64 || IsN(c) || IsX(c); }

// Reading codes with an end: positions past the terminator read as 0. The end is found on
// first use (most pairs never read the reading).
struct Codes {
  const uint8_t *r;
  mutable int n = -1;
  explicit Codes(const uint8_t *p) : r(p) {}
  int Len() const {
    if (n < 0)
      for (n = 0; r && n < 512 && r[n];) ++n;
    return n;
  }
  int operator[](int k) const { return k >= 0 && k < Len() ? r[k] : 0; }
  bool At(int k, std::u16string_view s) const {
    for (char16_t ch : s)
      if ((*this)[k++] != YmsCode(ch)) return false;
    return true;
  }
  // The whole text [0, len) is s.
  bool Is(int len, std::u16string_view s) const { return len == static_cast<int>(s.size()) && At(0, s); }
  // r[k] is one of the kana of s.
  bool OneOf(int k, std::u16string_view s) const {
    for (char16_t ch : s)
      if ((*this)[k] == YmsCode(ch)) return true;
    return false;
  }
};

// "に" + "ほん" at k (r[k-1], r[k], r[k+1]) and what follows: 1 plain (pattern P), 2
// followed by "しゃ", "を" or "とう", 0 no "にほん".
int Nihon(const Codes &r, int k) {
  if (!r.At(k - 1, u"にほん")) return 0;
  if (r.At(k + 2, u"しゃ") || r.At(k + 2, u"を") || r.At(k + 2, u"とう")) return 2;
  return 1;
}

bool HasCode(const QWordInfo *w, std::initializer_list<uint16_t> codes) {
  for (uint8_t i = 0; i < w->m_nHinNum && i < 8; ++i)
    for (uint16_t c : codes)
      if (w->m_nHinshi[i] == c) return true;
  return false;
}

inline int Clamp(int b) { return b < 1 ? 1 : b > 15 ? 15 : b; }

// Everything the rules look at: A is the candidate, B the follower.
struct Seam {
  int kind, bj;
  int e, c;  // class of A's end word, of B's first word
  int b0;    // base score
  const QWordInfo *W, *T, *E, *F;
  bool lead;
  int follow;  // A's followScore
  const QTRMINF &at, &bt;
  Codes r;
  int U, jl, fLen, bLen, tt;
  uint32_t fl, f3, fl2;  // F's first value, its bits 8-15, E's first value
  bool hi;               // fl2 bit 0x2000

  bool Kata() const { return E->IsKataHyoki(0) && F->IsKataHyoki(0); }
  bool BNoun() const { return NounLike(c) || bt.m_nHinBits == 16; }
  bool Strong() const { return c == 0x50 || c == 0x51 || c == 0x54 || c == 0x55 || c == 0x5C; }
  bool MoTo() const { return r[U - 1] == YmsCode(u'も') && r[U] == YmsCode(u'と'); }
};

// How a rule ends: the closing steps it runs.
enum Close : uint8_t {
  kCloseAll,   // every closing step
  kCloseB,     // form bits 8: only the follower's tail
  kFrom3,      // generic: from closing step 3
  kFrom4,      // generic: closing step 4 only
  kNoClose,    // the score as it stands
};

using When = bool (*)(const Seam &);
using Then = int (*)(const Seam &, int b);

// Follower classes a rule takes (checked before its condition).
struct ClsSpan {
  uint8_t lo, hi;
};
constexpr ClsSpan Cls(uint8_t c) { return {c, c}; }
constexpr ClsSpan Cls(uint8_t lo, uint8_t hi) { return {lo, hi}; }
constexpr ClsSpan AnyC{0x00, 0xFF};

struct Rule {
  uint32_t rows;  // row set the rule belongs to
  ClsSpan c;      // follower classes
  When when;      // null: always
  Then then;
  Close close;
};

template <class... G>
constexpr uint32_t On(G... g) {
  return ((1u << g) | ...);
}
constexpr uint32_t kAny = ~0u;

// A rule's condition and score, over s (the seam) and b (the score so far).
#define WHEN(x) []([[maybe_unused]] const Seam &s) { return static_cast<bool>(x); }
#define THEN(x) []([[maybe_unused]] const Seam &s, [[maybe_unused]] int b) { return static_cast<int>(x); }
#define ALWAYS nullptr

struct Hit {
  int b;
  Close close;
};

inline bool Takes(const Rule &rule, const Seam &s) {
  return s.c >= rule.c.lo && s.c <= rule.c.hi && (!rule.when || rule.when(s));
}

// The rules of each row lie in [first, last) of their table.
struct RowSpan {
  uint8_t first, last;
};
template <size_t N>
constexpr std::array<RowSpan, 32> RowSpans(const Rule (&rules)[N]) {
  std::array<RowSpan, 32> out{};
  for (unsigned row = 0; row < 32; ++row)
    for (size_t i = 0; i < N; ++i)
      if (rules[i].rows & (1u << row)) {
        if (out[row].last == 0) out[row].first = static_cast<uint8_t>(i);
        out[row].last = static_cast<uint8_t>(i + 1);
      }
  return out;
}

template <size_t N>
Hit FirstMatch(const Rule (&rules)[N], const Seam &s, int b) {
  for (const Rule &rule : rules)
    if (Takes(rule, s)) return {rule.then(s, b), rule.close};
  return {b, kCloseAll};
}

template <size_t N>
Hit FirstMatch(const Rule (&rules)[N], const std::array<RowSpan, 32> &spans, unsigned row, const Seam &s, int b) {
  const uint32_t bit = 1u << row;
  for (unsigned i = spans[row].first; i < spans[row].last; ++i)
    if ((rules[i].rows & bit) && Takes(rules[i], s)) return {rules[i].then(s, b), rules[i].close};
  return {b, kCloseAll};
}

template <size_t N>
int ApplyAll(const Rule (&rules)[N], const Seam &s, int b) {
  for (const Rule &rule : rules)
    if (Takes(rule, s)) b = rule.then(s, b);
  return b;
}

// ---- Form bits 1: first match.
constexpr Rule kForm1[] = {
    {kAny, AnyC, WHEN(IsL1(s.c) && s.bt.m_nHinBits != 16), THEN(s.b0 + 4 + (s.e == 0x51)), kNoClose},
    {kAny, AnyC, WHEN(s.e != 0x50 && s.e != 0x51 && (IsS(s.c) || InSpan(s.c, 0x2B, 0x2E) || InSpan(s.c, 0x31, 0x34) ||
                                                s.c == 0x50 || s.c == 0x51 || s.c == 0x67)),
     THEN(s.b0 + 3), kNoClose},
    {kAny, AnyC, WHEN(s.e != 0x50 && s.e != 0x51), THEN(s.b0), kNoClose},
    {kAny, Cls(0x5C, 0x5F), ALWAYS, THEN(s.b0 - 1), kNoClose},
    {kAny, AnyC, ALWAYS, THEN(s.b0 + 4 + (s.c == 0x50 || s.c == 0x51)), kNoClose},
};

// ---- Form bits 2: step 1 first match, step 2 adjustments.
bool L1OrS(const Seam &s) { return IsL1(s.c) || IsS(s.c); }
constexpr Rule kForm2[] = {
    {kAny, Cls(0x30, 0x4A), ALWAYS, THEN(s.b0 + 4), kNoClose},
    {kAny, AnyC, WHEN(NounLike(s.c)), THEN(s.b0 + 2), kNoClose},
    {kAny, AnyC, WHEN(L1OrS(s) && s.bt.m_nHinBits == 16), THEN(s.b0 + 4), kNoClose},
    {kAny, AnyC, WHEN(L1OrS(s) && (s.e == 0x52 || s.e == 0x53) && s.bt.m_nForm == 2), THEN(s.b0 + 2), kNoClose},
    {kAny, AnyC, WHEN(L1OrS(s) && s.at.m_nRight == 280 && IsS(s.c)), THEN(s.b0 + 4), kNoClose},
    {kAny, AnyC, WHEN(L1OrS(s)), THEN(s.b0 - 3), kNoClose},
};
constexpr Rule kForm2Adjust[] = {
    {kAny, AnyC, WHEN(s.e == 0x52 || s.e == 0x53), THEN(b + 1), kNoClose},
    {kAny, AnyC, WHEN(IsL1(s.e) && s.jl == 1 && s.at.m_nRight == 278), THEN(b - 3), kNoClose},
};

// ---- Form bits 4: steps 1-3 adjustments, step 4 by the follower's class.
bool ShortNounTail(const Seam &s) {
  return (s.e == 0x64 || IsN(s.e) || InSpan(s.e, 0x5C, 0x5F) || s.e == 0x52 || s.e == 0x53 || s.e == 0x66) &&
         s.at.m_nCount == 2 && s.at.m_nPart == 69 && s.U - s.jl == 1;
}
constexpr Rule kForm4Adjust[] = {
    {kAny, AnyC, WHEN(s.kind != 2 && s.follow && !s.lead && s.at.m_nHinBits != 16 && (IsL1(s.e) || IsS(s.e))),
     THEN(b + 2), kNoClose},
    {kAny, AnyC, WHEN(ShortNounTail(s)), THEN(b - 3), kNoClose},
    {kAny, Cls(0x67, 0x68), WHEN(ShortNounTail(s)), THEN(b - 2), kNoClose},
    {kAny, AnyC, WHEN(s.e == 0x0A && s.r[s.jl] == YmsCode(u'ん')), THEN(b - 2), kNoClose},
};
constexpr Rule kForm4[] = {
    {kAny, AnyC, WHEN(s.c == 0x61 || s.c == 0x64 || s.c == 0x65 || s.c == 0x66), THEN(b), kNoClose},
    {kAny, Cls(0x67), WHEN(IsS(s.e) && s.at.m_nCount == 2 && s.at.m_nPart == 72), THEN(b), kNoClose},
    {kAny, Cls(0x67, 0x68), WHEN(s.at.m_nPart == 66 && s.at.m_nCount == 2 &&
                (s.at.m_nHinBits == 16 || !(IsL2(s.e) || s.e == 0x33 || s.e == 0x34))),
     THEN(b), kNoClose},
    {kAny, Cls(0x67, 0x68), ALWAYS, THEN(b + 2), kNoClose},
    {kAny, AnyC, WHEN(!InSpan(s.at.m_nPart, 64, 79)), THEN(b - 2), kNoClose},
    {kAny, AnyC, WHEN(InSpan(s.at.m_nPart, 66, 74) && s.follow == 0), THEN(b + 2), kNoClose},
};

// ---- Form bits 8: rows by the end word's class.
enum Row8 : uint8_t {
  R8_OUT, R8_41, R8_42, R8_43, R8_4B, R8_4D, R8_4E, R8_50, R8_54, R8_55, R8_56, R8_59, R8_5A, R8_5B,
  R8_NOTHING, R8_5D, R8_3B, R8_5F, R8_35, R8_GENERIC,
};
struct Range {
  uint8_t lo, hi, row;
};
constexpr Range kRows8[] = {
    {0x41, 0x41, R8_41}, {0x42, 0x42, R8_42}, {0x44, 0x46, R8_42}, {0x43, 0x43, R8_43},
    {0x4B, 0x4C, R8_4B}, {0x4D, 0x4D, R8_4D}, {0x4E, 0x4F, R8_4E}, {0x50, 0x53, R8_50},
    {0x54, 0x54, R8_54}, {0x55, 0x55, R8_55}, {0x56, 0x58, R8_56}, {0x59, 0x59, R8_59},
    {0x5A, 0x5A, R8_5A}, {0x5B, 0x5B, R8_5B}, {0x5C, 0x5C, R8_NOTHING}, {0x5E, 0x5E, R8_NOTHING},
    {0x5D, 0x5D, R8_5D}, {0x3B, 0x3C, R8_3B}, {0x5F, 0x5F, R8_5F}, {0x35, 0x36, R8_35},
};

// Rows of the generic table, by the candidate's particle class.
enum RowTt : uint8_t {
  T_NOTHING, T_17, T_20, T_21, T_22, T_PLUS3, T_46, T_41, T_38, T_88, T_87, T_PLUS1, T_96, T_134, T_177,
  T_178, T_PARTICLE, T_228,
};
struct RangeTt {
  uint16_t lo, hi;
  uint8_t row;
};
constexpr RangeTt kRowsTt[] = {
    {17, 17, T_17},     {20, 20, T_20},       {21, 21, T_21},       {22, 22, T_22},
    {16, 16, T_PLUS3},  {18, 19, T_PLUS3},    {23, 31, T_PLUS3},    {46, 46, T_46},
    {41, 41, T_41},     {38, 38, T_38},       {32, 37, T_PLUS3},    {39, 40, T_PLUS3},
    {42, 45, T_PLUS3},  {47, 47, T_PLUS3},    {88, 88, T_88},       {87, 87, T_87},
    {80, 86, T_PLUS1},  {89, 95, T_PLUS1},    {96, 111, T_96},      {134, 136, T_134},
    {141, 141, T_134},  {177, 177, T_177},    {180, 180, T_177},    {186, 186, T_177},
    {178, 178, T_178},  {182, 182, T_178},    {184, 184, T_PARTICLE}, {187, 187, T_PARTICLE},
    {176, 191, T_NOTHING}, {228, 228, T_228},
};

template <class R, size_t N>
uint8_t Lookup(const R (&rows)[N], int v, uint8_t none) {
  for (const R &r : rows)
    if (v >= r.lo && v <= r.hi) return r.row;
  return none;
}

uint8_t Form8Row(int e) {
  if (e < 0x30 || e > 0x5F) return R8_OUT;
  return Lookup(kRows8, e, R8_GENERIC);
}

// Concept rule: a concept-marked end word lifts to b0 + 2.
int Concept(const Seam &s, int b) {
  const QWordInfo *E = s.E;
  return E->m_nGaiNum && ((s.fl2 & 0x7F) || E->m_nGainen[0] == 5 || (E->m_nGaiNum >= 2 && E->m_nGainen[1] == 5))
             ? s.b0 + 2
             : b;
}
// f3 bit 1: 2, else f3 bit 0: 1.
int F3Step(const Seam &s) { return (s.f3 & 0x2) ? 2 : (s.f3 & 0x1) ? 1 : 0; }
bool OtherK(const Seam &s) { return IsK(s.c) && !InSpan(s.c, 0x42, 0x46); }
bool Bit24(const Seam &s) { return s.W && (s.W->gFlags2 & (1u << 24)); }
// Numeral rows start 4 lower after a leading word (unless a 0x4B word with bit 24).
int Base4B(const Seam &s) { return s.b0 - ((s.lead && (s.e == 0x4C || !Bit24(s))) ? 4 : 0); }

// Numeral rule: V = b + 3 by the end word's first value and A's reading.
int Numeral(const Seam &s, int b) {
  if (s.lead) return b;
  const Codes &r = s.r;
  const int U = s.U;
  switch (s.fl2) {
    case 24:
      return r.Is(U, u"じゅう") ? b : b + 3;
    case 14: {
      const int el = s.E->m_nKeyLen;
      return el >= 3 && (r.At(el - 3, u"ひゃく") || (U > 3 && r.At(el - 3, u"びゃく"))) ? b + 3 : b;
    }
    case 27:
    case 28:
      if (r.Is(U, u"せん") || r.Is(U, u"ぜん") || r.Is(U, u"まん") || r.Is(U, u"おく")) return b;
      return r.Is(U, u"ちょう") || (s.fLen == 1 && r[U] == YmsCode(u'に')) ? b : b + 3;
    default:
      return b;
  }
}

// 0x5D rows: a trailing word written 発 before a place.
bool Hatsu(const Seam &s) {
  uint16_t hyo[65];
  return s.T->GetHyoStr(hyo, 0) == 1 && hyo[0] == 0x767A;
}
bool YukiIki(const Seam &s) {
  return s.bt.m_nCount == 1 && (s.r.At(s.U + s.bLen, u"ゆき") || s.r.At(s.U + s.bLen, u"いき"));
}
// "ちょうせん" after a clause ending in く/し, そん or ちょう by the trailing word's length.
bool Chousen(const Seam &s) {
  const int tl = s.T->m_nKeyLen, U = s.U;
  const bool ends = (tl == 1 && (s.r.At(U - 1, u"く") || s.r.At(U - 1, u"し"))) ||
                    (tl == 2 && s.r.At(U - 2, u"そん")) || (tl == 3 && s.r.At(U - 3, u"ちょう"));
  return s.fLen >= 5 && s.r.At(U, u"ちょうせん") && ends;
}
bool Place5D(const Seam &s) { return s.T && s.c == 0x41; }

// 0x5F rows: the counter's base before the follower's own step.
int Base5F(const Seam &s) {
  if (!s.T) return s.follow > 10 ? s.b0 + 2 : s.b0;
  if (s.c != 0x67 && s.c != 0x68 && (IsL2(s.c) || s.fLen > 1) && HasCode(s.E, {238, 239, 232, 233})) return s.b0 + 2;
  return s.b0;
}

bool FlZeroOrOdd(const Seam &s) { return s.fl == 0 || (s.fl & 1); }
bool OneKanaBonus(const Seam &s) {
  return s.fLen == 1 && ((s.c == 0x0B && (s.fl2 & 1)) || (s.c == 0x27 && (s.fl2 & 2)));
}
// A word of marker dictionary 21 whose first record id lies in [lo, hi].
bool DicWord(const QWordInfo *w, int lo, int hi) {
  return w->dicNo == 21 && InSpan(static_cast<int>(w->GetWordID(0) & 0xFFFFFF), lo, hi);
}
bool Marker16(const Seam &s) { return s.c == 0x64 && DicWord(s.F, 16, 16); }
int B1(const Seam &s) { return s.b0 + ((s.fl2 & 0x1000) ? 1 : 0); }

constexpr Rule kForm8[] = {
    // e below 0x30 or above 0x5F.
    {On(R8_OUT), Cls(0x5C), WHEN(s.bt.m_nHinBits == 16 && (s.fl & 0x40)), THEN(s.b0 + 3), kCloseAll},
    // 0x41: places.
    {On(R8_41), Cls(0x41), ALWAYS, THEN(Concept(s, b) + 1), kCloseB},
    {On(R8_41), Cls(0x5C), WHEN(s.fl & 0x4), THEN(s.b0 + 4), kCloseB},
    {On(R8_41), Cls(0x5C), WHEN(s.fl == 0), THEN(b + 1), kCloseB},
    {On(R8_41), Cls(0x5C), ALWAYS, THEN(b), kCloseB},
    {On(R8_41), AnyC, WHEN(OtherK(s)), THEN(Concept(s, b) + F3Step(s)), kCloseAll},
    // 0x42, 0x44-0x46: persons; 0x43 as these but for a 0x44 follower.
    {On(R8_42, R8_43), Cls(0x41), ALWAYS, THEN(b), kCloseB},
    {On(R8_42, R8_43), Cls(0x5C), ALWAYS, THEN((s.fl & 0x2) ? s.b0 + 3 : b), kCloseB},
    {On(R8_42, R8_43), AnyC, WHEN(OtherK(s)), THEN(b + F3Step(s) + ((s.f3 & 0x3) && s.c == 0x37)), kCloseAll},
    {On(R8_43), Cls(0x44), ALWAYS, THEN(b + 2 + (s.F->GetHyoLen(0) != 1) + (s.E->GetHyoLen(0) != 1)), kCloseB},
    // 0x4B, 0x4C: numerals.
    {On(R8_4B), AnyC, WHEN(s.c == 0x30 || s.c == 0x39 || s.c == 0x49),
     THEN(Base4B(s) + ((s.e == 0x4B && s.lead && Bit24(s)) ? 2 : 0)), kCloseAll},
    {On(R8_4B), Cls(0x4B), ALWAYS, THEN(Numeral(s, Base4B(s))), kCloseB},
    {On(R8_4B), Cls(0x5F), ALWAYS, THEN(Base4B(s) + 1 + (s.T ? 0 : 2)), kCloseB},
    {On(R8_4B), AnyC, ALWAYS, THEN(Base4B(s)), kCloseAll},
    // 0x4D: numeral with a counter.
    {On(R8_4D), Cls(0x5F), ALWAYS, THEN(((s.E->gFlags2 & s.F->gFlags2) & (7u << 24)) ? s.b0 + 6 : s.b0 + 4), kCloseB},
    // 0x4E, 0x4F.
    {On(R8_4E), Cls(0x5C, 0x5E), ALWAYS, THEN(s.b0 + 3), kCloseAll},
    {On(R8_4E), Cls(0x30, 0x4A), ALWAYS, THEN(s.b0 + (s.f3 & 0x2 ? 3 : s.f3 & 0x1 ? 2 : 0)), kCloseAll},
    // 0x50-0x53.
    {On(R8_50), Cls(0x5C), WHEN(s.bt.m_nHinBits == 16 && (s.fl & 0x40)), THEN(s.b0 + 3), kCloseAll},
    // 0x54, 0x55.
    {On(R8_54), AnyC, ALWAYS, THEN(b + 3 + (s.U > 1) + (s.c == 0x50 || s.c == 0x51)), kCloseAll},
    {On(R8_55), AnyC, WHEN(s.follow == 0), THEN((s.U < 2 ? s.b0 + 3 : s.b0 + 4) + (s.c == 0x50 || s.c == 0x51)),
     kCloseAll},
    // 0x56-0x58.
    {On(R8_56), Cls(0x67), ALWAYS, THEN(s.b0 + 4), kCloseB},
    {On(R8_56), AnyC, WHEN(s.U > 3), THEN(s.b0 + 4), kCloseAll},
    {On(R8_56), AnyC, ALWAYS, THEN(b + 2), kCloseAll},
    // 0x59.
    {On(R8_59), AnyC, WHEN((InSpan(s.c, 0x30, 0x3F) || InSpan(s.c, 0x47, 0x4A)) && (s.fl2 == 0 || (s.fl2 & 1))),
     THEN(((s.f3 & 0x3) || s.Kata()) ? s.b0 + 3 : s.b0), kCloseAll},
    {On(R8_59), Cls(0x40), ALWAYS, THEN(b), kCloseB},
    {On(R8_59), Cls(0x41), ALWAYS, THEN((s.fl2 & 0x4) ? s.b0 + 4 : s.b0 - 2), kCloseB},
    {On(R8_59), Cls(0x42, 0x44), ALWAYS, THEN((s.fl2 & 0x2) ? s.b0 + 4 : s.b0 - 2), kCloseAll},
    {On(R8_59), Cls(0x4B, 0x4D), ALWAYS, THEN((s.fl2 & 0x8) ? s.b0 + 4 : s.b0 - 2), kCloseAll},
    {On(R8_59), AnyC, ALWAYS, THEN(s.b0 - 2), kCloseAll},
    // 0x5A, 0x5B.
    {On(R8_5A), AnyC, ALWAYS, THEN(InSpan(s.c, 0x30, 0x34) ? s.b0 + 3 : s.b0 - 3), kCloseAll},
    {On(R8_5B), AnyC, ALWAYS, THEN(InSpan(s.c, 0x4B, 0x4D) ? s.b0 + 3 : s.b0 - 3), kCloseAll},
    // 0x5D: 発 before a place; then +1 as for 0x3B.
    {On(R8_5D), AnyC, WHEN(Place5D(s) && Hatsu(s) && YukiIki(s)), THEN(s.b0 + 3 + 1), kCloseAll},
    {On(R8_5D), AnyC, WHEN(Place5D(s) && Hatsu(s) && !Chousen(s)), THEN(s.b0 + 2 + 1), kCloseAll},
    {On(R8_5D), AnyC, WHEN(Place5D(s)), THEN(b + 1), kCloseAll},
    // 0x3B, 0x3C.
    {On(R8_3B), AnyC, ALWAYS, THEN(b + 1), kCloseAll},
    // 0x5F: counters.
    {On(R8_5F), Cls(0x4B, 0x4C), WHEN(s.T), THEN(Base5F(s) + 1), kCloseAll},
    {On(R8_5F), Cls(0x4D), ALWAYS, THEN(Base5F(s) + (s.T ? 0 : 1)), kCloseB},
    {On(R8_5F), AnyC, ALWAYS, THEN(Base5F(s)), kCloseAll},
    // 0x35, 0x36.
    {On(R8_35), AnyC, ALWAYS, THEN(s.b0 + 3), kCloseAll},
    // Generic row: e in 0x30-0x5F and not listed.
    {On(R8_GENERIC), AnyC, WHEN(s.bj == 3 || s.bj == 4), THEN(b), kCloseAll},
    {On(R8_GENERIC), Cls(0x41), ALWAYS, THEN(s.hi ? s.b0 + 2 : B1(s)), kCloseB},
    {On(R8_GENERIC), Cls(0x5C), WHEN(FlZeroOrOdd(s) && (s.fl2 & 0x3000)), THEN(b + 3), kCloseB},
    {On(R8_GENERIC), Cls(0x5C), WHEN(FlZeroOrOdd(s) && s.E->GetHyoLen(0) > 1), THEN(s.b0 + 2), kCloseB},
    {On(R8_GENERIC), Cls(0x5C), ALWAYS, THEN(b), kCloseB},
    {On(R8_GENERIC), Cls(0x42, 0x46), ALWAYS, THEN(s.hi ? b + 2 : B1(s)), kCloseAll},
    {On(R8_GENERIC), Cls(0x01, 0x2F), WHEN(OneKanaBonus(s)), THEN(b + 4 + (s.bLen > 2 ? 2 : 0)), kCloseAll},
    {On(R8_GENERIC), Cls(0x01, 0x2F), ALWAYS, THEN(b), kCloseAll},
    {On(R8_GENERIC), AnyC, WHEN(s.c == 0x61 || InSpan(s.c, 0x65, 0x68)), THEN(b), kCloseAll},
    {On(R8_GENERIC), AnyC, WHEN(Marker16(s)), THEN(s.b0 + 2), kCloseB},
    {On(R8_GENERIC), AnyC, WHEN(!IsK(s.c)), THEN(s.hi ? s.b0 + 2 : (s.fl2 & 0x1000) ? s.b0 + 1 : s.b0 - 1), kCloseAll},
    {On(R8_GENERIC), AnyC, WHEN(s.hi), THEN(((s.f3 & 0x3) || s.Kata()) ? s.b0 + 3 : s.b0 + 2), kCloseAll},
    {On(R8_GENERIC), AnyC, WHEN(!(s.fl2 & 0x1000)), THEN(F3Step(s) ? b + F3Step(s) : s.b0 - 1), kCloseAll},
    {On(R8_GENERIC), AnyC, WHEN(s.f3 & 0x2), THEN(s.b0 + 3), kCloseAll},
    {On(R8_GENERIC), AnyC, WHEN(!(s.f3 & 0x1)), THEN(b + 1), kCloseAll},
    {On(R8_GENERIC), AnyC, ALWAYS, THEN(s.b0 + 2 + s.Kata()), kCloseAll},
};

// ---- Generic rules (form bits not 1, 2, 4, 8).
// Step 1, by the end word's class: first match.
enum RowEnd : uint8_t { E_OTHER, E_4B, E_4D, E_50, E_5F, E_64 };
constexpr Range kEndRows[] = {
    {0x4B, 0x4C, E_4B}, {0x4D, 0x4D, E_4D}, {0x50, 0x51, E_50}, {0x5F, 0x5F, E_5F}, {0x64, 0x64, E_64},
};
constexpr Rule kGenericEnd[] = {
    {On(E_4B), AnyC, ALWAYS, THEN(s.b0 - 1 - (s.lead ? 1 : 0)), kCloseAll},
    {On(E_4D), AnyC, ALWAYS, THEN(s.b0 - 3), kCloseAll},
    {On(E_50), AnyC, ALWAYS, THEN(s.b0 + 1), kCloseAll},
    {On(E_5F), AnyC, WHEN(s.T), THEN(b - 1), kCloseAll},
    {On(E_64), AnyC, WHEN(DicWord(s.E, 145, 151)), THEN(s.b0 - 3), kCloseAll},
};

bool TailOne(const Seam &s) { return s.U - s.jl == 1; }
bool NounEnd(const Seam &s) { return IsN(s.e) || InSpan(s.e, 0x5C, 0x5F) || s.e == 0x64 || s.e == 0x66; }
bool After295(const Seam &s) { return s.at.m_nRight == 295; }
bool HaStem(const Seam &s) { return s.U - s.jl == 2 && s.r[s.U - 1] == YmsCode(u'は'); }
// After "は" + kana, the kana pairs that take the smaller step.
bool HaPair(const Seam &s) {
  struct Pair {
    char16_t at;
    std::u16string_view next;
  };
  static constexpr Pair kPairs[] = {{u'い', u"っりるれろ"}, {u'し', u"っりるれろ"}, {u'え', u"る"},
                                    {u'こ', u"ん"},         {u'や', u"く"},         {u'わ', u"せ"}};
  for (const Pair &p : kPairs)
    if (s.r[s.U] == YmsCode(p.at)) return s.r.OneOf(s.U + 1, p.next);
  return false;
}
bool PatternP(const Seam &s) { return Nihon(s.r, s.U) == 1; }
int X96(const Seam &s, int b) { return s.at.m_nCount < 3 ? b + 1 : b; }
int Tail96(const Seam &s, int b) {
  const int x = X96(s, b);
  b = PatternP(s) ? x : x + 1;
  if (s.MoTo()) b -= 1;
  const int bp = s.bt.m_nPart;
  if ((s.tt == 97 || s.tt == 102 || s.tt == 104) && (bp == 97 || bp == 102 || bp == 104 || InSpan(bp, 16, 31)) &&
      IsK(s.c) && (s.e == 0x5C || IsK(s.e)))
    b += 1;
  if (s.tt == 101) b += bp == 101 ? 1 : -1;
  return b;
}
bool ToHeMo(const Seam &s) {
  return s.r.OneOf(s.U, u"とへも") || s.r.At(s.U, u"から") || s.r.At(s.U, u"まで");
}
bool GaHa(const Seam &s) { return s.r.OneOf(s.U, u"がは"); }
// Particle rule: nothing after だ, で, の, を or に (not にほん) unless the follower is strong.
bool ParticleNone(const Seam &s) {
  const bool ni = s.r[s.U] == YmsCode(u'に') && !s.r.At(s.U + 1, u"ほん");
  return (!s.Strong() && (s.r.OneOf(s.U, u"だでのを") || ni)) || s.bLen == 1;
}
bool Sel228(const Seam &s) {
  return (s.e == 0x4B && (s.T || (s.W && (s.W->gFlags & 0xFF) != 6))) || s.e == 0x4D ||
         (s.e == 0x5F && (s.T || s.follow >= 10));
}

// Step 2, by A's particle class tt (b is the score after step 1): first match.
constexpr Rule kGenericTail[] = {
    {On(T_17), AnyC, WHEN(TailOne(s) && s.fLen >= 2), THEN(b + 4), kCloseAll},
    {On(T_17), AnyC, ALWAYS, THEN(b + 3), kCloseAll},
    {On(T_20), AnyC, WHEN(s.U > 2 && s.at.m_nCount < 3), THEN(b + 3), kCloseAll},
    {On(T_20), AnyC, ALWAYS, THEN(b + 2), kCloseAll},
    {On(T_21), AnyC, WHEN(After295(s) && !(s.c == 0x0A && s.fLen == 1)), THEN(1), kFrom3},
    {On(T_21), AnyC, WHEN(After295(s) && s.r[s.U] != YmsCode(u'な')), THEN(1), kFrom4},
    {On(T_21), AnyC, WHEN(After295(s)), THEN(b + 3), kCloseAll},
    {On(T_21), AnyC, WHEN(HaStem(s) && HaPair(s)), THEN(b + 2), kCloseAll},
    {On(T_21), AnyC, WHEN(HaStem(s)), THEN(b + 4), kCloseAll},
    {On(T_21), AnyC, ALWAYS, THEN(PatternP(s) ? b + 1 : b + 3), kCloseAll},
    {On(T_22), AnyC, WHEN(s.at.m_nRight != 296 && NounEnd(s)), THEN(s.BNoun() ? b + 4 : b + 3), kCloseAll},
    {On(T_22), AnyC, WHEN(s.at.m_nRight != 296), THEN(s.BNoun() ? b + 3 : b + 2), kCloseAll},
    {On(T_22), AnyC, WHEN(s.BNoun()), THEN(b + 3), kCloseAll},
    {On(T_22), AnyC, ALWAYS, THEN(1), kFrom3},
    {On(T_PLUS3), AnyC, ALWAYS, THEN(b + 3), kCloseAll},
    {On(T_46), AnyC, ALWAYS, THEN(PatternP(s) ? b + 1 : b + 3), kCloseAll},
    {On(T_41), AnyC, ALWAYS, THEN(b + 3 + IsL2(s.e)), kCloseAll},
    {On(T_38), AnyC, WHEN(IsL2(s.c) && s.bt.m_nHinBits != 16), THEN(b + 4), kCloseAll},
    {On(T_38), AnyC, ALWAYS, THEN(b + 3), kCloseAll},
    {On(T_88), AnyC, ALWAYS, THEN(b + 3 + (s.T && s.e == 0x5F) - (s.MoTo() ? 2 : 0)), kCloseAll},
    {On(T_87), AnyC, WHEN(TailOne(s)), THEN(b + 4), kCloseAll},
    {On(T_87), AnyC, ALWAYS, THEN(b + 3), kCloseAll},
    {On(T_PLUS1), AnyC, ALWAYS, THEN(b + 1), kCloseAll},
    {On(T_96), AnyC, WHEN(Nihon(s.r, s.U) == 2), THEN(X96(s, b) + 1), kNoClose},
    {On(T_96), AnyC, ALWAYS, THEN(Tail96(s, b)), kCloseAll},
    {On(T_134), AnyC, WHEN(NounEnd(s)), THEN(s.BNoun() ? b + 4 : b + 3), kCloseAll},
    {On(T_134), AnyC, WHEN(s.e == 0x50 || s.e == 0x51), THEN(b), kCloseAll},
    {On(T_134), AnyC, ALWAYS, THEN(b + 2), kCloseAll},
    {On(T_177), AnyC, WHEN(!s.Strong() && ToHeMo(s)), THEN(b), kCloseAll},
    {On(T_177, T_178), AnyC, WHEN(!s.Strong() && GaHa(s)), THEN(b), kCloseAll},
    {On(T_177, T_178, T_PARTICLE), AnyC, WHEN(ParticleNone(s)), THEN(b), kCloseAll},
    {On(T_177, T_178, T_PARTICLE), AnyC, ALWAYS, THEN(b + 3 + (s.c == 0x5C ? 2 : 0)), kFrom3},
    {On(T_228), AnyC, WHEN(Sel228(s) && s.BNoun()), THEN(b + 3), kCloseAll},
    {On(T_228), AnyC, WHEN(Sel228(s) && (IsS(s.c) || InSpan(s.c, 0x59, 0x5B) || s.c == 0x65)), THEN(b + 3), kCloseAll},
    {On(T_228), Cls(0x2B, 0x2E), WHEN(Sel228(s) && s.at.m_nForm != 1), THEN(b + 3), kCloseAll},
};

// Closing step 3 of the generic rules, by the follower's class: first match.
bool Kind2Noun(const Seam &s) {
  return s.kind == 2 && (s.e == 0x64 || IsN(s.e) || s.at.m_nHinBits == 16);
}
constexpr Rule kGenericClose3[] = {
    {kAny, Cls(0x50, 0x51), ALWAYS, THEN(b + 1), kCloseAll},
    {kAny, Cls(0x5C, 0x5F), ALWAYS, THEN(b - 3), kCloseAll},
    {kAny, Cls(0x67), WHEN(s.tt == 18 || InSpan(s.tt, 32, 45) || s.tt == 47), THEN(b), kCloseAll},
    {kAny, Cls(0x67, 0x68), WHEN(Kind2Noun(s) && s.tt == 19), THEN(b), kCloseAll},
    {kAny, Cls(0x67, 0x68), WHEN(Kind2Noun(s) && s.at.m_nRight == 164), THEN(b + 2), kCloseAll},
    {kAny, Cls(0x67, 0x68), WHEN(Kind2Noun(s)), THEN(std::min(b, 9)), kCloseAll},
    {kAny, Cls(0x66, 0x68), ALWAYS, THEN(std::min(b, 8)), kCloseAll},
};

constexpr auto kForm8Rows = RowSpans(kForm8);
constexpr auto kGenericEndRows = RowSpans(kGenericEnd);
constexpr auto kGenericTailRows = RowSpans(kGenericTail);

#undef WHEN
#undef THEN
#undef ALWAYS

// Closing step on the follower's tail (shared by the form-8 and generic rules).
int CloseFollower(const Seam &s, int b) {
  const bool bNoun = s.BNoun() || s.c == 0x52 || s.c == 0x53;
  const QTRMINF &bt = s.bt;
  if (bt.m_nForm == 4 && bt.m_nCount == 2 && bt.m_nPart == 69 && bNoun && s.bLen - s.fLen == 1) b -= 2;
  return b;
}

int Form8(const Seam &s) {
  const Hit h = FirstMatch(kForm8, kForm8Rows, Form8Row(s.e), s, s.b0);
  int b = h.b;
  if (h.close == kCloseAll) {
    if (s.c == 0x55) b -= 1;
    if (s.c == 0x54) b += 3;
  }
  b = CloseFollower(s, b);
  if (s.bt.m_nCount == 2 && s.bt.m_nRight == 168) b -= 1;
  return b;
}

int Generic(const Seam &s) {
  const int b1 = FirstMatch(kGenericEnd, kGenericEndRows, Lookup(kEndRows, s.e, E_OTHER), s, s.b0).b;
  const Hit h = FirstMatch(kGenericTail, kGenericTailRows, Lookup(kRowsTt, s.tt, T_NOTHING), s, b1);
  int b = h.b;
  if (h.close == kNoClose) return b;
  if (h.close == kCloseAll && b >= 9 && (s.c == 0x64 || IsN(s.c)) &&
      ((s.fLen == 2 && s.bLen == 2) || (s.fLen == 1 && s.bLen == 1)))
    b -= 1;
  if (h.close != kFrom4) b = FirstMatch(kGenericClose3, s, b).b;
  return CloseFollower(s, b);
}

}  // namespace clstwo

int QClsCand::GetTwoPriority(uint16_t kind, uint16_t bj, const QWordInfo *F, const QTRMINF &bt,
                             const uint8_t *readingCodes) const {
  using namespace clstwo;
  const QWordInfo *W = mainWord;
  const QWordInfo *T = trailWord;
  const QWordInfo *E = T ? T : W;
  if (!E || !F) return 8;
  const int e = E->m_nClass;
  if (e == 0x62) return 1;
  const QTRMINF &at = trmInf;

  // Base.
  int b0 = 8;
  if (kind == 2)
    b0 = (e == 0x64 || IsN(e) || IsX(e) || at.m_nHinBits == 16) ? 9 : 8;
  else if (kind == 1)
    b0 = IsL2(e) ? (at.m_nHinBits == 16 ? 8 : 9) : 8;
  if (kind != 8 && (e == 0x5C || (InSpan(e, 0x5D, 0x5F) && !T))) b0 -= followScore ? 1 : 3;

  int Yf = at.m_nForm;
  if ((Yf == 0 || Yf == 1) && W && (W->hinCode == 217 || W->hinCode == 218)) Yf = 2;

  const Seam s{kind, bj, e, F->m_nClass, b0, W, T, E, F, leadWord != nullptr, followScore, at, bt,
               Codes(readingCodes), clsLen, jriPrm.m_nLen, F->m_nKeyLen, bt.m_nEnd, at.m_nPart,
               F->gFlags, (F->gFlags >> 8) & 0xFF, E->gFlags, (E->gFlags & 0x2000) != 0};
  switch (Yf) {
    case 1:
      return Clamp(FirstMatch(kForm1, s, b0).b);
    case 2:
      return Clamp(ApplyAll(kForm2Adjust, s, FirstMatch(kForm2, s, b0).b));
    case 4:
      return Clamp(FirstMatch(kForm4, s, ApplyAll(kForm4Adjust, s, b0)).b);
    case 8:
      return Clamp(Form8(s));
    default:
      return Clamp(Generic(s));
  }
}
