// Connection score of a clause candidate and its follower: a decision table over the classes
// at the seam, the candidate's form bits and tail classes, a few word-value bits and a few
// fixed readings. The class ranges of the table are data (kRows8, kRowsTt); the rules of a
// row are the cases of the switches below.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "qelcls.h"

namespace {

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

// Rows of the form-bits-8 table, by the end word's class.
enum Row8 : uint8_t {
  R8_NONE, R8_41, R8_42, R8_43, R8_4B, R8_4D, R8_4E, R8_50, R8_54, R8_55, R8_56, R8_59, R8_5A, R8_5B,
  R8_NOTHING, R8_5D, R8_3B, R8_5F, R8_35,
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

// Reading codes with an end: positions past the terminator read as 0.
struct Codes {
  const uint8_t *r;
  int n;
  explicit Codes(const uint8_t *p) : r(p), n(0) {
    if (r)
      while (n < 512 && r[n]) ++n;
  }
  int operator[](int k) const { return k >= 0 && k < n ? r[k] : 0; }
  bool At(int k, std::initializer_list<char16_t> s) const {
    for (char16_t ch : s)
      if ((*this)[k++] != YmsCode(ch)) return false;
    return true;
  }
  // The whole text [0, len) is s.
  bool Is(int len, std::initializer_list<char16_t> s) const {
    return len == static_cast<int>(s.size()) && At(0, s);
  }
};

// "に" + "ほん" at k (r[k-1], r[k], r[k+1]) and what follows: 1 plain (pattern P), 2
// followed by "しゃ", "を" or "とう", 0 no "にほん".
int Nihon(const Codes &r, int k) {
  if (!r.At(k - 1, {u'に', u'ほ', u'ん'})) return 0;
  if (r.At(k + 2, {u'し', u'ゃ'}) || r.At(k + 2, {u'を'}) || r.At(k + 2, {u'と', u'う'})) return 2;
  return 1;
}

int HasCode(const QWordInfo *w, std::initializer_list<uint16_t> codes) {
  for (uint8_t i = 0; i < w->m_nHinNum && i < 8; ++i)
    for (uint16_t c : codes)
      if (w->m_nHinshi[i] == c) return 1;
  return 0;
}

inline int Clamp(int b) { return b < 1 ? 1 : b > 15 ? 15 : b; }

}  // namespace

int QClsCand::GetTwoPriority(uint16_t kind, uint16_t bj, const QWordInfo *F, const QTRMINF &bt,
                             const uint8_t *readingCodes) const {
  const QWordInfo *W = mainWord;
  const QWordInfo *T = trailWord;
  const QWordInfo *E = T ? T : W;
  if (!E || !F) return 8;
  const int e = E->m_nClass;
  if (e == 0x62) return 1;
  const int c = F->m_nClass;
  const Codes r(readingCodes);
  const QTRMINF &at = trmInf;
  const int U = clsLen;
  const int jl = jriPrm.m_nLen;
  const int fLen = F->m_nKeyLen;
  const int bLen = bt.m_nEnd;

  // Base.
  int b0 = 8;
  if (kind == 2)
    b0 = (e == 0x64 || IsN(e) || IsX(e) || at.m_nHinBits == 16) ? 9 : 8;
  else if (kind == 1)
    b0 = IsL2(e) ? (at.m_nHinBits == 16 ? 8 : 9) : 8;
  if (kind != 8 && (e == 0x5C || (InSpan(e, 0x5D, 0x5F) && !T))) b0 -= followScore ? 1 : 3;

  int Yf = at.m_nForm;
  if ((Yf == 0 || Yf == 1) && W && (W->hinCode == 217 || W->hinCode == 218)) Yf = 2;

  int b = b0;
  const bool bNoun = NounLike(c) || c == 0x52 || c == 0x53 || bt.m_nHinBits == 16;
  // Closing step on the follower's tail (shared by the form-8 and generic rules).
  auto closeFollower = [&](int v) {
    if (bt.m_nForm == 4 && bt.m_nCount == 2 && bt.m_nPart == 69 && bNoun && bLen - fLen == 1) v -= 2;
    return v;
  };

  switch (Yf) {
    case 1:
      if (IsL1(c) && bt.m_nHinBits != 16)
        b = b0 + 4 + (e == 0x51 ? 1 : 0);
      else if (e != 0x50 && e != 0x51)
        b = (IsS(c) || InSpan(c, 0x2B, 0x2E) || InSpan(c, 0x31, 0x34) || c == 0x50 || c == 0x51 || c == 0x67) ? b0 + 3 : b0;
      else
        b = InSpan(c, 0x5C, 0x5F) ? b0 - 1 : b0 + 4 + ((c == 0x50 || c == 0x51) ? 1 : 0);
      return Clamp(b);

    case 2:
      if (IsK(c))
        b = b0 + 4;
      else if (NounLike(c))
        b = b0 + 2;
      else if (IsL1(c) || IsS(c)) {
        if (bt.m_nHinBits == 16)
          b = b0 + 4;
        else if ((e == 0x52 || e == 0x53) && bt.m_nForm == 2)
          b = b0 + 2;
        else if (at.m_nRight == 280 && IsS(c))
          b = b0 + 4;
        else
          b = b0 - 3;
      }
      if (e == 0x52 || e == 0x53) b += 1;
      if (IsL1(e) && jl == 1 && at.m_nRight == 278) b -= 3;
      return Clamp(b);

    case 4:
      if (kind != 2 && followScore && !leadWord && at.m_nHinBits != 16 && (IsL1(e) || IsS(e))) b += 2;
      if ((e == 0x64 || IsN(e) || InSpan(e, 0x5C, 0x5F) || e == 0x52 || e == 0x53 || e == 0x66) && at.m_nCount == 2 &&
          at.m_nPart == 69 && U - jl == 1) {
        b -= 3;
        if (c == 0x67 || c == 0x68) b -= 2;
      }
      if (e == 0x0A && r[jl] == YmsCode(u'ん')) b -= 2;
      if (c == 0x61 || c == 0x64 || c == 0x65 || c == 0x66) {
      } else if (c == 0x67 && IsS(e) && at.m_nCount == 2 && at.m_nPart == 72) {
      } else if (c == 0x67 || c == 0x68) {
        if (!(at.m_nPart == 66 && at.m_nCount == 2 &&
              (at.m_nHinBits == 16 || !(IsL2(e) || e == 0x33 || e == 0x34))))
          b += 2;
      } else {
        if (!InSpan(at.m_nPart, 64, 79))
          b -= 2;
        else if (InSpan(at.m_nPart, 66, 74) && followScore == 0)
          b += 2;
      }
      return Clamp(b);

    case 8: {
      const uint32_t fl = F->gFlags;
      const uint32_t f3 = (fl >> 8) & 0xFF;
      const uint32_t fl2 = E->gFlags;
      const bool kata = E->IsKataHyoki(0) && F->IsKataHyoki(0);
      bool onlyB = false;  // close with the follower's tail alone
      // Concept rule.
      auto conceptRule = [&]() {
        if (E->m_nGaiNum && ((fl2 & 0x7F) || E->m_nGainen[0] == 5 || (E->m_nGaiNum >= 2 && E->m_nGainen[1] == 5)))
          b = b0 + 2;
      };
      // The person-name row, also taken by class 0x43 for other followers.
      auto personRow = [&]() {
        if (c == 0x41) {
          onlyB = true;
        } else if (c == 0x5C) {
          if (fl & 0x2) b = b0 + 3;
          onlyB = true;
        } else if (IsK(c) && !InSpan(c, 0x42, 0x46)) {
          b += (f3 & 0x2) ? 2 : (f3 & 0x1);
          if ((f3 & 0x3) && c == 0x37) b += 1;
        }
      };
      if (e < 0x30 || e > 0x5F) {
        b = (bt.m_nHinBits == 16 && c == 0x5C && (fl & 0x40)) ? b0 + 3 : b0;
      } else {
        switch (Lookup(kRows8, e, R8_NONE)) {
          case R8_41:
            if (c == 0x41) {
              conceptRule();
              b += 1;
              onlyB = true;
            } else if (c == 0x5C) {
              if (fl & 0x4)
                b = b0 + 4;
              else if (fl == 0)
                b += 1;
              onlyB = true;
            } else if (IsK(c) && !InSpan(c, 0x42, 0x46)) {
              conceptRule();
              if (f3 & 0x2)
                b += 2;
              else if (f3 & 0x1)
                b += 1;
            }
            break;
          case R8_42:
            personRow();
            break;
          case R8_43:
            if (c == 0x44) {
              b += 2;
              if (F->GetHyoLen(0) != 1) b += 1;
              if (E->GetHyoLen(0) != 1) b += 1;
              onlyB = true;
            } else {
              personRow();
            }
            break;
          case R8_4B: {
            const bool bit24 = W && (W->gFlags2 & (1u << 24));
            if (leadWord && (e == 0x4C || !bit24)) b -= 4;
            if (c == 0x30 || c == 0x39 || c == 0x49) {
              if (e == 0x4B && leadWord && bit24) b += 2;
            } else if (c == 0x4B) {
              if (!leadWord) {
                const int v = b + 3;
                if (fl2 == 24) {
                  if (!r.Is(U, {u'じ', u'ゅ', u'う'})) b = v;
                } else if (fl2 == 14) {
                  const int el = E->m_nKeyLen;
                  if (el >= 3 && (r.At(el - 3, {u'ひ', u'ゃ', u'く'}) || (U > 3 && r.At(el - 3, {u'び', u'ゃ', u'く'}))))
                    b = v;
                } else if (fl2 == 27 || fl2 == 28) {
                  if (!(r.Is(U, {u'せ', u'ん'}) || r.Is(U, {u'ぜ', u'ん'}) || r.Is(U, {u'ま', u'ん'}) ||
                        r.Is(U, {u'お', u'く'}))) {
                    if (!(r.Is(U, {u'ち', u'ょ', u'う'}) || (fLen == 1 && r[U] == YmsCode(u'に')))) b = v;
                  }
                }
              }
              onlyB = true;
            } else if (c == 0x5F) {
              b += 1;
              if (!T) b += 2;
              onlyB = true;
            }
            break;
          }
          case R8_4D:
            if (c == 0x5F) {
              b = ((E->gFlags2 & F->gFlags2) & (7u << 24)) ? b0 + 6 : b0 + 4;
              onlyB = true;
            }
            break;
          case R8_4E:
            if (InSpan(c, 0x5C, 0x5E))
              b = b0 + 3;
            else if (IsK(c))
              b = (f3 & 0x2) ? b0 + 3 : (f3 & 0x1) ? b0 + 2 : b0;
            break;
          case R8_50:
            if (bt.m_nHinBits == 16 && c == 0x5C && (fl & 0x40)) b = b0 + 3;
            break;
          case R8_54:
            b += 3;
            if (U > 1) b += 1;
            if (c == 0x50 || c == 0x51) b += 1;
            break;
          case R8_55:
            if (followScore == 0) {
              b = U < 2 ? b0 + 3 : b0 + 4;
              if (c == 0x50 || c == 0x51) b += 1;
            }
            break;
          case R8_56:
            if (c == 0x67) {
              b = b0 + 4;
              onlyB = true;
            } else if (U > 3) {
              b = b0 + 4;
            } else {
              b += 2;
            }
            break;
          case R8_59:
            if ((InSpan(c, 0x30, 0x3F) || InSpan(c, 0x47, 0x4A)) && (fl2 == 0 || (fl2 & 1)))
              b = (f3 & 0x3) ? b0 + 3 : kata ? b0 + 3 : b0;
            else if (c == 0x40)
              onlyB = true;
            else if (c == 0x41) {
              b = (fl2 & 0x4) ? b0 + 4 : b0 - 2;
              onlyB = true;
            } else if (InSpan(c, 0x42, 0x44))
              b = (fl2 & 0x2) ? b0 + 4 : b0 - 2;
            else if (InSpan(c, 0x4B, 0x4D))
              b = (fl2 & 0x8) ? b0 + 4 : b0 - 2;
            else
              b = b0 - 2;
            break;
          case R8_5A:
            b = InSpan(c, 0x30, 0x34) ? b0 + 3 : b0 - 3;
            break;
          case R8_5B:
            b = InSpan(c, 0x4B, 0x4D) ? b0 + 3 : b0 - 3;
            break;
          case R8_NOTHING:
            break;
          case R8_5D:
            if (T && c == 0x41) {
              uint16_t hyo[65];
              if (T->GetHyoStr(hyo, 0) == 1 && hyo[0] == 0x767A) {
                if (bt.m_nCount == 1 && (r.At(U + bLen, {u'ゆ', u'き'}) || r.At(U + bLen, {u'い', u'き'}))) {
                  b = b0 + 3;
                } else {
                  const int tl = T->m_nKeyLen;
                  const bool ends = (tl == 1 && (r.At(U - 1, {u'く'}) || r.At(U - 1, {u'し'}))) ||
                                    (tl == 2 && r.At(U - 2, {u'そ', u'ん'})) ||
                                    (tl == 3 && r.At(U - 3, {u'ち', u'ょ', u'う'}));
                  if (!(fLen >= 5 && r.At(U, {u'ち', u'ょ', u'う', u'せ', u'ん'}) && ends)) b = b0 + 2;
                }
              }
              b += 1;
            }
            break;
          case R8_3B:
            b += 1;
            break;
          case R8_5F:
            if (!T) {
              if (followScore > 10) b = b0 + 2;
            } else if (c != 0x67 && c != 0x68 && (IsL2(c) || fLen > 1)) {
              if (HasCode(E, {238, 239, 232, 233})) b = b0 + 2;
            }
            if ((c == 0x4B || c == 0x4C) && T) {
              b += 1;
            } else if (c == 0x4D) {
              if (!T) b += 1;
              onlyB = true;
            }
            break;
          case R8_35:
            b = b0 + 3;
            break;
          default: {  // generic row
            if (bj == 3 || bj == 4) break;
            const bool hi = fl2 & 0x2000;
            const int b1 = b0 + ((fl2 & 0x1000) ? 1 : 0);
            if (c == 0x41) {
              b = hi ? b0 + 2 : b1;
              onlyB = true;
            } else if (c == 0x5C) {
              if (fl == 0 || (fl & 1)) {
                if (fl2 & 0x3000)
                  b += 3;
                else if (E->GetHyoLen(0) > 1)
                  b = b0 + 2;
              }
              onlyB = true;
            } else if (InSpan(c, 0x42, 0x46)) {
              if (hi)
                b += 2;
              else
                b = b1;
            } else if (IsL2(c)) {
              if (fLen == 1 && ((c == 0x0B && (fl2 & 1)) || (c == 0x27 && (fl2 & 2)))) {
                b += 4;
                if (bLen > 2) b += 2;
              }
            } else if (c == 0x61 || c == 0x65 || c == 0x66 || c == 0x67 || c == 0x68) {
            } else if (c == 0x64 && F->dicNo == 21 && (F->GetWordID(0) & 0xFFFFFF) == 16) {
              b = b0 + 2;
              onlyB = true;
            } else if (!IsK(c)) {
              b = hi ? b0 + 2 : (fl2 & 0x1000) ? b0 + 1 : b0 - 1;
            } else if (hi) {
              b = (f3 & 0x3) ? b0 + 3 : kata ? b0 + 3 : b0 + 2;
            } else if (!(fl2 & 0x1000)) {
              if (f3 & 0x2)
                b += 2;
              else if (f3 & 0x1)
                b += 1;
              else
                b = b0 - 1;
            } else {
              if (f3 & 0x2)
                b = b0 + 3;
              else if (!(f3 & 0x1))
                b += 1;
              else
                b = b0 + 2 + (kata ? 1 : 0);
            }
            break;
          }
        }
      }
      if (!onlyB) {
        if (c == 0x55) b -= 1;
        if (c == 0x54) b += 3;
      }
      b = closeFollower(b);
      if (bt.m_nCount == 2 && bt.m_nRight == 168) b -= 1;
      return Clamp(b);
    }

    default:
      break;
  }

  // Generic rules.
  if (e == 0x4B || e == 0x4C)
    b = b0 - 1 - (leadWord ? 1 : 0);
  else if (e == 0x4D)
    b = b0 - 3;
  else if (e == 0x50 || e == 0x51)
    b = b0 + 1;
  else if (e == 0x5F) {
    if (T) b -= 1;
  } else if (e == 0x64 && E->dicNo == 21 && InSpan(static_cast<int>(E->GetWordID(0) & 0xFFFFFF), 145, 151)) {
    b = b0 - 3;
  }

  const int tt = at.m_nPart;
  const int s2 = b + 2, s3 = b + 3, s4 = b + 4;
  const bool bNounOr16 = NounLike(c) || bt.m_nHinBits == 16;
  int skipTo = 1;  // closing step to continue with
  // Particle rule.
  auto particle = [&]() {
    const bool strong = c == 0x50 || c == 0x51 || c == 0x54 || c == 0x55 || c == 0x5C;
    const int ru = r[U];
    if (!strong && (ru == YmsCode(u'だ') || ru == YmsCode(u'で') || ru == YmsCode(u'の') || ru == YmsCode(u'を') ||
                    (ru == YmsCode(u'に') && !r.At(U + 1, {u'ほ', u'ん'}))))
      return;
    if (bLen == 1) return;
    b += 3;
    if (c == 0x5C) b += 2;
    skipTo = 3;
  };
  switch (Lookup(kRowsTt, tt, T_NOTHING)) {
    case T_17:
      b = (U - jl == 1 && fLen >= 2) ? s4 : b + 3;
      break;
    case T_20:
      b = (U > 2 && at.m_nCount < 3) ? b + 3 : s2;
      break;
    case T_21:
      if (at.m_nRight == 295) {
        if (!(c == 0x0A && fLen == 1)) {
          b = 1;
          skipTo = 3;
        } else if (r[U] != YmsCode(u'な')) {
          b = 1;
          skipTo = 4;
        } else {
          b += 3;
        }
      } else if (U - jl == 2 && r[U - 1] == YmsCode(u'は')) {
        const int n = r[U], n1 = r[U + 1];
        if (n == YmsCode(u'い') || n == YmsCode(u'し'))
          b = (n1 == YmsCode(u'っ') || n1 == YmsCode(u'り') || n1 == YmsCode(u'る') || n1 == YmsCode(u'れ') || n1 == YmsCode(u'ろ')) ? s2 : s4;
        else if (n == YmsCode(u'え'))
          b = n1 == YmsCode(u'る') ? s2 : s4;
        else if (n == YmsCode(u'こ'))
          b = n1 == YmsCode(u'ん') ? s2 : s4;
        else if (n == YmsCode(u'や'))
          b = n1 == YmsCode(u'く') ? s2 : s4;
        else if (n == YmsCode(u'わ'))
          b = n1 == YmsCode(u'せ') ? s2 : s4;
        else
          b = s4;
      } else {
        b = Nihon(r, U) == 1 ? b + 1 : s3;
      }
      break;
    case T_22:
      if (at.m_nRight != 296) {
        if (IsN(e) || InSpan(e, 0x5C, 0x5F) || e == 0x64 || e == 0x66)
          b = bNounOr16 ? s4 : b + 3;
        else
          b = bNounOr16 ? b + 3 : s2;
      } else if (bNounOr16) {
        b += 3;
      } else {
        b = 1;
        skipTo = 3;
      }
      break;
    case T_PLUS3:
      b += 3;
      break;
    case T_46:
      b = Nihon(r, U) == 1 ? b + 1 : s3;
      break;
    case T_41:
      b += 3;
      if (IsL2(e)) b += 1;
      break;
    case T_38:
      b = (IsL2(c) && bt.m_nHinBits != 16) ? s4 : b + 3;
      break;
    case T_88:
      b += 3;
      if (T && e == 0x5F) b += 1;
      if (r[U - 1] == YmsCode(u'も') && r[U] == YmsCode(u'と')) b -= 2;
      break;
    case T_87:
      b = U - jl == 1 ? s4 : b + 3;
      break;
    case T_PLUS1:
      b += 1;
      break;
    case T_96: {
      const int x = at.m_nCount < 3 ? b + 1 : b;
      b = x + 1;
      const int nh = Nihon(r, U);
      if (nh == 2) return Clamp(x + 1);
      if (nh == 1) b = x;
      if (r[U - 1] == YmsCode(u'も') && r[U] == YmsCode(u'と')) b -= 1;
      const int bp = bt.m_nPart;
      if ((tt == 97 || tt == 102 || tt == 104) && (bp == 97 || bp == 102 || bp == 104 || InSpan(bp, 16, 31)) &&
          IsK(c) && (e == 0x5C || IsK(e)))
        b += 1;
      if (tt == 101) b += bp == 101 ? 1 : -1;
      break;
    }
    case T_134:
      if (IsN(e) || InSpan(e, 0x5C, 0x5F) || e == 0x64 || e == 0x66)
        b = bNounOr16 ? s4 : b + 3;
      else if (e == 0x50 || e == 0x51) {
      } else
        b = s2;
      break;
    case T_177: {
      const bool strong = c == 0x50 || c == 0x51 || c == 0x54 || c == 0x55 || c == 0x5C;
      if (!strong && (r[U] == YmsCode(u'と') || r[U] == YmsCode(u'へ') || r[U] == YmsCode(u'も') || r.At(U, {u'か', u'ら'}) ||
                      r.At(U, {u'ま', u'で'})))
        break;
      [[fallthrough]];
    }
    case T_178: {
      const bool strong = c == 0x50 || c == 0x51 || c == 0x54 || c == 0x55 || c == 0x5C;
      if (strong || (r[U] != YmsCode(u'が') && r[U] != YmsCode(u'は'))) particle();
      break;
    }
    case T_PARTICLE:
      particle();
      break;
    case T_228:
      if ((e == 0x4B && (T || (W && (W->gFlags & 0xFF) != 6))) || e == 0x4D ||
          (e == 0x5F && (T || followScore >= 10))) {
        if (!bNounOr16) {
          if (IsS(c) || InSpan(c, 0x59, 0x5B) || c == 0x65)
            b += 3;
          else if (InSpan(c, 0x2B, 0x2E) && at.m_nForm != 1)
            b = s3;
        } else {
          b += 3;
        }
      }
      break;
    default:
      break;
  }

  // Closing steps.
  if (skipTo <= 1 && b >= 9 && (c == 0x64 || IsN(c))) {
    if ((fLen == 2 && bLen == 2) || (fLen == 1 && bLen == 1)) b -= 1;
  }
  if (skipTo <= 3) {
    const int u8 = b < 8 ? b : 8;
    int cc = c;
    if (cc == 0x67) {
      if (tt == 18 || InSpan(tt, 32, 45) || tt == 47) cc = 0;
      else cc = 0x68;
    }
    if (cc == 0x68) {
      if (kind == 2 && (e == 0x64 || IsN(e) || at.m_nHinBits == 16)) {
        if (tt == 19) {
        } else if (at.m_nRight == 164) {
          b += 2;
        } else if (b > 9) {
          b = 9;
        }
        cc = 0;
      } else {
        cc = 0x66;
      }
    }
    if (cc == 0x50 || cc == 0x51)
      b += 1;
    else if (InSpan(cc, 0x5C, 0x5F))
      b -= 3;
    else if (cc == 0x66)
      b = u8;
  }
  b = closeFollower(b);
  return Clamp(b);
}
