// Engine string library: character classes, folding, lengths, copies, comparisons,
// searches and integer codecs.
#include "qelstr.h"

#include "ZvBytes.h"
#include "ZvUnicode.h"

namespace {

// The gap from 0xA0 to 0xDF matters: the half-width katakana 0xA1-0xDF are one-byte characters, so
// taking them for lead bytes would swallow the byte that follows.
bool IsMbsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Bytes taken by the Shift_JIS character at i: 2 for a lead byte followed by a trail
// byte within len, else 1 (a lead byte never steps over the end or a NUL).
int MbsStep(const uint8_t *s, int i, int len) {
  // The bound is tested before s[i + 1] is read. The trail byte is checked just for being
  // non-zero, not for lying in the Shift_JIS trail range.
  return IsMbsLead(s[i]) && i + 1 < len && s[i + 1] != 0 ? 2 : 1;
}

// High byte first whatever the host order, which is also lead-trail order, so the Shift_JIS, JIS
// and EUC code below uses the same pair of helpers. Both bytes at i and i + 1 must exist.
uint16_t UcsAt(const uint8_t *s, int i) { return ZvLoadBE16(s + i); }
void UcsPut(uint8_t *s, int i, uint16_t u) {
  s[i] = static_cast<uint8_t>(u >> 8);
  s[i + 1] = static_cast<uint8_t>(u);
}

int Sign(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

// Turns a class from m_KanaKinsoku into type bits that callers OR onto a kana type; class 0 adds
// nothing.
uint16_t KinsokuBits(int kinsokuClass) {
  return static_cast<uint16_t>(kinsokuClass == 1 ? 0x1000 : kinsokuClass == 2 ? 0x2000 : 0);
}

// Full-width forms U+FF00-U+FF9F (U+FFE3 and U+FFE5 are handled apart).
uint16_t FullWidthType(uint16_t u) {
  // Comma and full stop come before the general punctuation test, whose range 0xFF01-0xFF0F
  // contains them and would return a plain 0x810.
  if (u == 0xFF0C) return 0x4810;
  if (u == 0xFF0E) return 0x8810;
  if (u >= 0xFF10 && u <= 0xFF19) return 0x804;
  if (u >= 0xFF21 && u <= 0xFF26) return 0x881;
  if (u >= 0xFF27 && u <= 0xFF3A) return 0x801;
  if (u >= 0xFF41 && u <= 0xFF46) return 0x882;
  if (u >= 0xFF47 && u <= 0xFF5A) return 0x802;
  if (u == 0xFF5E) return 0x0E10;
  if ((u >= 0xFF01 && u <= 0xFF0F) || (u >= 0xFF1A && u <= 0xFF20) || (u >= 0xFF3B && u <= 0xFF40) ||
      (u >= 0xFF5B && u <= 0xFF5D))
    return 0x810;
  if (u == 0xFF61) return 0x8110;
  if (u == 0xFF64) return 0x4110;
  if (u == 0xFF62 || u == 0xFF63 || u == 0xFF65) return 0x110;
  // Must precede the katakana range on the next line, since 0xFF70 lies inside 0xFF66-0xFF9D.
  if (u == 0xFF70 || u == 0xFF9E || u == 0xFF9F) return 0x2100;
  if (u >= 0xFF66 && u <= 0xFF9D) return 0x100;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Tables

const uint8_t SbcType[128] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x28, 0x28, 0x28, 0x28, 0x28, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x48, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x10, 0x10, 0x10, 0x10, 0x20,
};

// 2: small a i u e o, small ya yu yo; 1: small tsu, small wa, wo, n, small ka, small ke.
const uint8_t m_KanaKinsoku[86] = {
    2, 0, 2, 0, 2, 0, 2, 0, 2, 0,  // ぁあぃいぅうぇえぉお
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // かがきぎくぐけげこご
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // さざしじすずせぜそぞ
    0, 0, 0, 0, 1, 0, 0, 0, 0, 0,  // ただちぢっつづてでと
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // どなにぬねのはばぱひ
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // びぴふぶぷへべぺほぼ
    0, 0, 0, 0, 0, 0, 2, 0, 2, 0,  // ぽまみむめもゃやゅゆ
    2, 0, 0, 0, 0, 0, 0, 1, 0, 0,  // ょよらりるれろゎわゐ
    0, 1, 1, 0, 1, 1,              // ゑをんゔゕゖ
};

// Indexed by the distance from U+3041 or U+30A1; adding 0xFEC0 to an entry gives the half-width
// code point. Voiced and unvoiced kana share an entry, so the sound mark is lost. The two trailing
// zeros lie past the last kana, and ToWcHalf never reaches them.
const uint16_t m_ZenHiraHanKana[88] = {
    0xA7, 0xB1, 0xA8, 0xB2, 0xA9, 0xB3, 0xAA, 0xB4, 0xAB, 0xB5,  // ぁあぃいぅうぇえぉお
    0xB6, 0xB6, 0xB7, 0xB7, 0xB8, 0xB8, 0xB9, 0xB9, 0xBA, 0xBA,  // かがきぎくぐけげこご
    0xBB, 0xBB, 0xBC, 0xBC, 0xBD, 0xBD, 0xBE, 0xBE, 0xBF, 0xBF,  // さざしじすずせぜそぞ
    0xC0, 0xC0, 0xC1, 0xC1, 0xAF, 0xC2, 0xC2, 0xC3, 0xC3, 0xC4,  // ただちぢっつづてでと
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCA, 0xCA, 0xCB,  // どなにぬねのはばぱひ
    0xCB, 0xCB, 0xCC, 0xCC, 0xCC, 0xCD, 0xCD, 0xCD, 0xCE, 0xCE,  // びぴふぶぷへべぺほぼ
    0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xAC, 0xD4, 0xAD, 0xD5,  // ぽまみむめもゃやゅゆ
    0xAE, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDC, 0xB2,  // ょよらりるれろゎわゐ
    0xB4, 0xA6, 0xDD, 0xB3, 0xB6, 0xB9, 0x00, 0x00,              // ゑをんゔゕゖ
};

// JIS X 0208 row 1 against JIS X 0201: ASCII partners (0x5C is the yen sign, so ＼ has
// none and ￥ takes it; ‘ pairs with 0x60 as ｀ does, 〜 with 0x7E), half-width punctuation
// and sound marks; every other entry is the code itself.
const uint16_t m_ZenKigoHanKigo[88] = {
    0x0020, 0x00A4, 0x00A1, 0x002C, 0x002E, 0x00A5, 0x003A, 0x003B,  // 　、。，．・：；
    0x003F, 0x0021, 0x00DE, 0x00DF, 0x814C, 0x0060, 0x814E, 0x005E,  // ？！゛゜´｀¨＾
    0x8150, 0x005F, 0x8152, 0x8153, 0x8154, 0x8155, 0x8156, 0x8157,  // ￣＿ヽヾゝゞ〃仝
    0x8158, 0x8159, 0x815A, 0x00B0, 0x815C, 0x815D, 0x002F, 0x815F,  // 々〆〇ー―‐／＼
    0x007E, 0x8161, 0x007C, 0x8163, 0x8164, 0x0060, 0x0027, 0x8167,  // 〜‖｜…‥‘’“
    0x0022, 0x0028, 0x0029, 0x816B, 0x816C, 0x005B, 0x005D, 0x007B,  // ”（）〔〕［］｛
    0x007D, 0x8171, 0x8172, 0x8173, 0x8174, 0x00A2, 0x00A3, 0x8177,  // ｝〈〉《》「」『
    0x8178, 0x8179, 0x817A, 0x002B, 0x002D, 0x817D, 0x817E, 0x817F,  // 』【】＋−±× (817F unused)
    0x8180, 0x003D, 0x8182, 0x003C, 0x003E, 0x8185, 0x8186, 0x8187,  // ÷＝≠＜＞≦≧∞
    0x8188, 0x8189, 0x818A, 0x818B, 0x818C, 0x818D, 0x818E, 0x005C,  // ∴♂♀°′″℃￥
    0x0024, 0x8191, 0x8192, 0x0025, 0x0023, 0x0026, 0x002A, 0x0040,  // ＄¢£％＃＆＊＠
};

// ---------------------------------------------------------------------------------------
// Classes of UTF-16 units and code points

uint16_t GetWcType(uint16_t u) {
  if (u < 0x80) {
    // The table gives '.' and ',' the same value as other punctuation, so their own bits are added
    // here. IsSbcType reads the table directly and does not report them.
    uint16_t t = SbcType[u];
    if (u == '.') t |= QCT_PERIOD;
    if (u == ',') t |= QCT_COMMA;
    return t;
  }
  if (u == 0xA5) return QCT_PUNCT;
  if (u < 0x2000) return 0;
  // Everything in U+2000-U+303F without a case of its own counts as full-width punctuation, 0x810,
  // whether or not the code is assigned.
  if (u <= 0x303F) {
    switch (u) {
      case 0x3000: return 0x848;
      case 0x3001: return 0x4810;
      case 0x3002: return 0x8810;
      case 0x301C: return 0x0E10;
      default: return 0x810;
    }
  }
  if (u <= 0x30FF) {
    // Example: っ is U+3063, index 34, class 1, so the result is 0x0A00 | 0x1000 = 0x1A00.
    if (u >= 0x3041 && u <= 0x3096) return 0x0A00 | KinsokuBits(m_KanaKinsoku[u - 0x3041]);
    if (u >= 0x3099 && u <= 0x309C) return 0x2E00;
    // Katakana share the hiragana table because the two blocks run in the same order. From U+30F4
    // on the type is 0x0E00, which has the bits of both 0x0A00 and 0x0C00, so these characters
    // pass a test for either script.
    if (u >= 0x30A1 && u <= 0x30F6)
      return (u >= 0x30F4 ? 0x0E00 : 0x0C00) | KinsokuBits(m_KanaKinsoku[u - 0x30A1]);
    if (u == 0x30FB) return 0x810;
    if (u == 0x30FC) return 0x2E00;
    return 0;
  }
  if (u < 0x3400) return 0;
  if (u <= 0x9FFF) return QCT_ZEN;
  if (u < 0xD800) return 0;
  // Either half of a surrogate pair is classed as QCT_ZEN on its own, so a unit-by-unit test
  // accepts characters beyond U+FFFF under that mask. GetWcType32 gives 0 for the same values.
  if (u <= 0xDFFF) return QCT_ZEN;
  if (u < 0xF900) return 0;
  if (u <= 0xFAFF) return QCT_ZEN;
  if (u < 0xFF00) return 0;
  if (u == 0xFFE3 || u == 0xFFE5) return 0x810;
  if (u <= 0xFF9F) return FullWidthType(u);
  return 0;
}

// One shared bit is enough. The result is 1 or 0, whereas the one-byte, Shift_JIS and reading-code
// tests below return the matching bits themselves.
int IsWcType(uint16_t unit, uint32_t mask) { return (GetWcType(unit) & mask) != 0; }

int IsWcsType(const uint16_t *str, int count, uint32_t mask) {
  // Stops at count or at a NUL, whichever comes first; an empty string therefore passes with 1.
  for (int i = 0; i < count && str[i]; ++i)
    if (!IsWcType(str[i], mask)) return 0;
  return 1;
}

// p[1] is read only after a high surrogate: the terminator follows at the latest.
uint32_t WcsNext(const uint16_t *p) { return ZvUTF16Get(p, ZvIsHighSurrogate(p[0]) ? 2 : 1, 0); }

// Offers the decoder a second unit just after a high surrogate, as WcsNext does, so both agree on
// where a character ends.
const uint16_t *WcsInc(const uint16_t *p) {
  size_t units;
  ZvUTF16Get(p, ZvIsHighSurrogate(p[0]) ? 2 : 1, 0, &units);
  return p + units;
}

// The tests form a ladder: each upper bound relies on the lines before it having returned, so a
// new range has to go in at its place in ascending order. Ideograph blocks get a bit of their own
// beside QCT_ZEN, while values below 0x3400 and from 0xFB00 to 0xFFFF are left to GetWcType.
uint32_t GetWcType32(uint32_t c) {
  if (c < 0x3400) return GetWcType(static_cast<uint16_t>(c));
  if (c <= 0x4DFF) return QCT_CJKEXTA | QCT_ZEN;
  if (c <= 0x9FFF) return QCT_CJK | QCT_ZEN;
  if (c <= 0xF8FF) return 0;
  if (c <= 0xFAFF) return QCT_CJKCOMPAT | QCT_ZEN;
  if (c <= 0xFFFF) return GetWcType(static_cast<uint16_t>(c));
  if (c <= 0x1FFFF) return 0;
  if (c <= 0x2F7FF) return QCT_PLANE2 | QCT_ZEN;
  if (c <= 0x2FFFF) return QCT_PLANE2B | QCT_ZEN;
  if (c <= 0xDFFFF) return 0;
  if (c <= 0xEFFFF) return QCT_PLANE14;
  if (c <= 0x10FFFF) return QCT_PLANE15;
  return 0;
}

int IsWcType32(uint32_t code, uint32_t mask) { return (GetWcType32(code) & mask) != 0; }

// Returns the number of code points, not a plain yes: one BMP ideograph followed by a surrogate
// pair gives 2. One mismatch makes the whole result 0, and so does an empty string, where
// IsWcsType answers 1.
int IsWcsType16(const uint16_t *str, int count, uint32_t mask) {
  int points = 0;
  int i = 0;
  while (i < count && str[i]) {
    size_t step;
    uint32_t c = ZvUTF16Get(str, static_cast<size_t>(count), static_cast<size_t>(i), &step);
    if (!IsWcType32(c, mask)) return 0;
    ++points;
    i += static_cast<int>(step);
  }
  return points;
}

// Gives the class number itself, 1 or 2, which GetWcType reports as bits 0x1000 and 0x2000. The
// sound marks and the long vowel mark have no table entry and are class 2 by rule.
int CheckWcKinsoku(uint16_t u) {
  if (u >= 0x3041 && u <= 0x3094) return m_KanaKinsoku[u - 0x3041];
  if (u >= 0x30A1 && u <= 0x30F6) return m_KanaKinsoku[u - 0x30A1];
  if ((u >= 0x3099 && u <= 0x309C) || u == 0x30FC) return 2;
  return 0;
}

// 1 for an opening mark, 2 for a closing one. The ASCII quotes look the same on both sides and are
// counted as closing.
int CheckWcKakko(uint16_t u) {
  switch (u) {
    case '(': case '[': case '{':
    case 0xFF08: case 0xFF3B: case 0xFF5B: case 0xFF62:
    case 0x2018: case 0x201C:
    case 0x3008: case 0x300A: case 0x300C: case 0x300E: case 0x3010: case 0x3014:
      return 1;
    case ')': case ']': case '}': case '"': case '\'':
    case 0xFF09: case 0xFF3D: case 0xFF5D: case 0xFF63:
    case 0x2019: case 0x201D:
    case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015:
      return 2;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------
// Classes of one-byte characters, Shift_JIS codes and reading codes

uint32_t IsSbcType(uint8_t b, uint32_t mask) {
  // Returns the matching bits, not 1. From 0x80 up, the half-width katakana bytes answer to
  // QCT_HANKANA alone and the remaining bytes to no mask.
  if (b < 0x80) return SbcType[b] & mask & 0xFF;
  if (b >= 0xA1 && b <= 0xDF) return mask & QCT_HANKANA;
  return 0;
}

// Works byte by byte: a Shift_JIS lead byte has no type here, so a string holding a two-byte
// character fails under every mask. An empty string passes.
int IsSbsType(const uint8_t *str, int len, uint32_t mask) {
  for (int i = 0; i < len && str[i]; ++i)
    if (!IsSbcType(str[i], mask)) return 0;
  return 1;
}

uint16_t GetMbcType(uint16_t c) {
  if (c == 0x8140) return 0x48;
  if (c == 0x815B) return 0x600;
  // A symbol counts as punctuation when its one-byte partner is ASCII: 0x8143 pairs with 0x2C and
  // gives 0x10, while 0x8141 pairs with 0xA4 and gives 0. The space 0x8140 and the long vowel mark
  // 0x815B lie in or beside this range and are answered above.
  if (c >= 0x8141 && c <= 0x8197) return m_ZenKigoHanKigo[c - 0x8140] < 0x80 ? 0x10 : 0;
  if (c >= 0x824F && c <= 0x8258) return QCT_DIGIT;
  if (c >= 0x8260 && c <= 0x8265) return 0x81;
  if (c >= 0x8266 && c <= 0x8279) return QCT_UPPER;
  if (c >= 0x8281 && c <= 0x8286) return 0x82;
  if (c >= 0x8287 && c <= 0x829A) return QCT_LOWER;
  if (c >= 0x829F && c <= 0x82F2) return QCT_HIRA;
  // Split in two because Shift_JIS has no trail byte 0x7F, so 0x837F is not a character.
  if ((c >= 0x8340 && c <= 0x837E) || (c >= 0x8380 && c <= 0x8396)) return QCT_KATA;
  return 0;
}

uint32_t IsMbcType(uint16_t code, uint32_t mask) { return GetMbcType(code) & mask; }

int IsMbsType(const uint8_t *str, int len, uint32_t mask) {
  int i = 0;
  while (i < len && str[i]) {
    // A one-byte character, or a lead byte cut off by len or a NUL, fails the whole string; an
    // empty string passes.
    if (MbsStep(str, i, len) != 2) return 0;
    if (!IsMbcType(static_cast<uint16_t>(str[i] << 8 | str[i + 1]), mask)) return 0;
    i += 2;
  }
  return 1;
}

// Codes 3-88 follow the order of m_KanaKinsoku, so code 37 is index 34, っ, and gives 0x600 |
// 0x1000 = 0x1600. Kana carry 0x200 and 0x400 together, the bits by which GetWcType tells hiragana
// from katakana, so a reading matches either. Codes without a rule, 0 included, fall through to
// QCT_PUNCT.
uint16_t GetYcType(uint8_t c) {
  if (c == 2) return 0x2600;
  if (c >= 3 && c <= 88) return 0x600 | KinsokuBits(m_KanaKinsoku[c - 3]);
  if (c == 89 || c == 90) return 0x2010;
  if (c == 91 || c == 110) return 0x8010;
  if (c == 94 || c == 108) return 0x4010;
  if (c == 96) return 0x48;
  if (c >= 112 && c <= 121) return QCT_DIGIT;
  if (c >= 129 && c <= 134) return 0x81;
  if (c >= 135 && c <= 154) return QCT_UPPER;
  if (c >= 161 && c <= 166) return 0x82;
  if (c >= 167 && c <= 186) return QCT_LOWER;
  return QCT_PUNCT;
}

uint32_t IsYcType(uint8_t code, uint32_t mask) { return GetYcType(code) & mask; }

// Must stay in step with GetYcType: class 1 here goes with bit 0x1000 there, class 2 with 0x2000,
// also for the codes 2, 89 and 90, which have no table entry.
int CheckYcKinsoku(uint8_t c) {
  if (c == 2 || c == 89 || c == 90) return 2;
  if (c >= 3 && c <= 88) return m_KanaKinsoku[c - 3];
  return 0;
}

// ---------------------------------------------------------------------------------------
// Case and kana folding

uint16_t ToWcUpper(uint16_t u) {
  // Covers ASCII and full-width Latin letters, both of which keep the two cases 0x20 apart: 0xFF41
  // becomes 0xFF21. Accented letters come back unchanged.
  if ((u >= 'a' && u <= 'z') || (u >= 0xFF41 && u <= 0xFF5A)) return static_cast<uint16_t>(u - 0x20);
  return u;
}

uint16_t ToWcLower(uint16_t u) {
  if ((u >= 'A' && u <= 'Z') || (u >= 0xFF21 && u <= 0xFF3A)) return static_cast<uint16_t>(u + 0x20);
  return u;
}

// Folds in place up to count or the NUL and returns the units handled. F maps one unit to one
// unit, so the length never changes and no terminator has to be written.
template <uint16_t (*F)(uint16_t)>
static int MapWcs(uint16_t *str, int count) {
  int i = 0;
  for (; i < count && str[i]; ++i) str[i] = F(str[i]);
  return i;
}

// The counterpart of MapWcs for big-endian bytes; count and result are in bytes. The end test
// looks at the whole unit, because the high byte of ASCII text is zero (0x00 0x41). An odd last
// byte is left alone.
template <uint16_t (*F)(uint16_t)>
static int MapUcs(uint8_t *str, int count) {
  int i = 0;
  for (; i + 1 < count; i += 2) {
    uint16_t u = UcsAt(str, i);
    if (!u) break;
    UcsPut(str, i, F(u));
  }
  return i;
}

int WcsToUpper(uint16_t *str, int count) { return MapWcs<ToWcUpper>(str, count); }
int WcsToLower(uint16_t *str, int count) { return MapWcs<ToWcLower>(str, count); }
int UcsToUpper(uint8_t *str, int count) { return MapUcs<ToWcUpper>(str, count); }
int UcsToLower(uint8_t *str, int count) { return MapUcs<ToWcLower>(str, count); }

int SbcToUpper(int c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }
int SbcToLower(int c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }

// Steps by character so that a trail byte is never folded: in 0x83 0x41 (ア) the second byte equals
// 'A', and lowering it would produce another character.
template <int (*F)(int)>
static int MapSbs(uint8_t *str, int len) {
  int i = 0;
  while (i < len && str[i]) {
    int step = MbsStep(str, i, len);
    if (step == 1) str[i] = static_cast<uint8_t>(F(str[i]));
    i += step;
  }
  return i;
}

int SbsToUpper(uint8_t *str, int len) { return MapSbs<SbcToUpper>(str, len); }
int SbsToLower(uint8_t *str, int len) { return MapSbs<SbcToLower>(str, len); }

// Full-width capitals start at 0x8260 and small letters at 0x8281, 33 apart, unlike the 0x20 of
// the other encodings.
uint16_t MbcToUpper(uint16_t c) { return c >= 0x8281 && c <= 0x829A ? static_cast<uint16_t>(c - 33) : c; }
uint16_t MbcToLower(uint16_t c) { return c >= 0x8260 && c <= 0x8279 ? static_cast<uint16_t>(c + 33) : c; }

// Each character of a Shift_JIS string: one-byte ones through FS, two-byte ones through FM.
template <int (*FS)(int), uint16_t (*FM)(uint16_t)>
static int MapMbs(uint8_t *str, int len) {
  int i = 0;
  while (i < len && str[i]) {
    int step = MbsStep(str, i, len);
    if (step == 2) {
      // The pair is written back lead byte first and stays two bytes long, so step is still right
      // after the mapping.
      UcsPut(str, i, FM(UcsAt(str, i)));
    } else {
      str[i] = static_cast<uint8_t>(FS(str[i]));
    }
    i += step;
  }
  return i;
}

int MbsToUpper(uint8_t *str, int len) { return MapMbs<SbcToUpper, MbcToUpper>(str, len); }
int MbsToLower(uint8_t *str, int len) { return MapMbs<SbcToLower, MbcToLower>(str, len); }

// The katakana block lies 0x60 above hiragana: U+3042 becomes U+30A2. Marks shared by both
// scripts, such as U+30FC, are outside the range and stay.
uint16_t ToWcKata(uint16_t u) { return u >= 0x3041 && u <= 0x3094 ? static_cast<uint16_t>(u + 0x60) : u; }
int WcsToKata(uint16_t *str, int count) { return MapWcs<ToWcKata>(str, count); }
int UcsToKata(uint8_t *str, int count) { return MapUcs<ToWcKata>(str, count); }

// Two offsets, because the katakana row skips trail byte 0x7F: 0x82DD + 0xA1 = 0x837E, but the
// next code, 0x82DE, needs 0xA2 to reach 0x8380.
static uint16_t MbcHiraToKata(uint16_t c) {
  if (c >= 0x829F && c <= 0x82DD) return static_cast<uint16_t>(c + 0xA1);
  if (c >= 0x82DE && c <= 0x82F2) return static_cast<uint16_t>(c + 0xA2);
  return c;
}
// Keeps one-byte characters as they are when MapMbs runs for its two-byte mapping alone.
static int SameByte(int c) { return c; }
int MbsToKata(uint8_t *str, int len) { return MapMbs<SameByte, MbcHiraToKata>(str, len); }

// Hiragana is row 0x24 and katakana row 0x25 with the same second byte, so adding 0x100 changes
// the script. EUC, further down, has the same rows with the high bits set, 0xA4 and 0xA5.
uint16_t JisToKata(uint16_t c) { return c >= 0x2421 && c <= 0x2473 ? static_cast<uint16_t>(c + 0x100) : c; }
uint16_t JisToHira(uint16_t c) { return c >= 0x2521 && c <= 0x2573 ? static_cast<uint16_t>(c - 0x100) : c; }
int JisToKataW(uint16_t *str, int count) { return MapWcs<JisToKata>(str, count); }

int JisToKataA(uint8_t *str, int len) {
  int i = 0;
  // Takes the text as two-byte codes throughout; a zero first byte ends it, and an odd last byte
  // is not touched. Returns the bytes handled.
  for (; i + 1 < len && str[i]; i += 2) UcsPut(str, i, JisToKata(UcsAt(str, i)));
  return i;
}

uint16_t EucToKata(uint16_t c) { return c >= 0xA4A1 && c <= 0xA4F3 ? static_cast<uint16_t>(c + 0x100) : c; }
uint16_t EucToHira(uint16_t c) { return c >= 0xA5A1 && c <= 0xA5F3 ? static_cast<uint16_t>(c - 0x100) : c; }

int EucsToKata(uint8_t *str, int len) {
  int i = 0;
  while (i < len && str[i]) {
    uint8_t b = str[i];
    // EUC lengths by first byte: 0x8F starts a three-byte character, 0x8E a two-byte half-width
    // katakana, and 0xA1 upward an ordinary two-byte character.
    int want = b == 0x8F ? 3 : (b == 0x8E || b >= 0xA1) ? 2 : 1;
    int step = 1;  // a sequence cut by the end or a NUL counts its lead byte alone
    if (want > 1 && i + want <= len) {
      step = want;
      for (int k = 1; k < want; ++k)
        if (!str[i + k]) step = 1;
    }
    // The test on b keeps out the pairs led by 0x8E, which also have step 2 but are not kana rows.
    if (step == 2 && b >= 0xA1) UcsPut(str, i, EucToKata(UcsAt(str, i)));
    i += step;
  }
  return i;
}

uint16_t ToWcHalf(uint16_t u) {
  // These cases come first because the range rules below would miss them or answer differently.
  // U+FF02 and U+FF07 stay as they are; the arithmetic below would turn them into 0x22 and 0x27,
  // the results already given to U+201D and U+2019.
  switch (u) {
    case 0x2019: return 0x27;
    case 0x201D: return 0x22;
    case 0x2212: return 0x2D;
    case 0xFF02: case 0xFF07: return u;
    case 0xFFE5: return 0xA5;
    case 0x3000: return 0x20;
    case 0x3001: return 0xFF64;
    case 0x3002: return 0xFF61;
    case 0x300C: return 0xFF62;
    case 0x300D: return 0xFF63;
    case 0x301C: return 0x7E;
    case 0x3099: case 0x309B: return 0xFF9E;
    case 0x309A: case 0x309C: return 0xFF9F;
    case 0x30FB: return 0xFF65;
    case 0x30FC: return 0xFF70;
    default: break;
  }
  // The full-width forms repeat ASCII in order, so U+FF01 - 0xFEE0 = 0x21.
  if (u >= 0xFF01 && u <= 0xFF5E) return static_cast<uint16_t>(u - 0xFEE0);
  // One unit in, one unit out, so a voiced kana loses its mark: が, U+304C, is index 11, and 0xB6 +
  // 0xFEC0 = U+FF76, half-width カ. Hiragana comes out as katakana, since there is no half-width
  // hiragana.
  if (u >= 0x3041 && u <= 0x3093) return static_cast<uint16_t>(m_ZenHiraHanKana[u - 0x3041] + 0xFEC0);
  if (u >= 0x30A1 && u <= 0x30F6) return static_cast<uint16_t>(m_ZenHiraHanKana[u - 0x30A1] + 0xFEC0);
  return u;
}

// ---------------------------------------------------------------------------------------
// Lengths

int LenBcs(const char *str) {
  // The limit is tested before the character is read, so a string without a terminator ends the
  // count at QSTR_MAXLEN. LenWcs does the same in units.
  int n = 0;
  while (n < QSTR_MAXLEN && str[n]) ++n;
  return n;
}

int LenWcs(const uint16_t *str) {
  int n = 0;
  while (n < QSTR_MAXLEN && str[n]) ++n;
  return n;
}

// Length in bytes, not characters. A single zero byte does not end the string, only a zero pair,
// and the limit is one lower so that str[n + 1] also stays inside QSTR_MAXLEN.
int LenUcs(const uint8_t *str) {
  int n = 0;
  while (n < QSTR_MAXLEN - 1 && (str[n] || str[n + 1])) n += 2;
  return n;
}

// Takes two bytes per character without looking at the lead byte, so the count fits strings made
// of two-byte characters. The four bytes 82 A4 81 4A count as 1.
int MbsLen(const uint8_t *str, int len) {
  int chars = 0;
  int i = 0;
  while (i < len && str[i]) {
    // う followed by ゛ is one character (ヴ).
    if (i + 3 < len && str[i] == 0x82 && str[i + 1] == 0xA4 && str[i + 2] == 0x81 && str[i + 3] == 0x4A)
      i += 4;
    else
      i += 2;
    ++chars;
  }
  return chars;
}

// Counts the UTF-16 units the text would need: a three-byte ideograph adds 1, a four-byte
// character 2. Decoding stops without an error at a NUL or where the decoder returns 0.
int LenUtfN(const uint8_t *str, int len) {
  int units = 0;
  int i = 0;
  while (i < len && str[i] && units < QSTR_MAXLEN) {
    char32_t c;
    const int k = ZvUTF8Get(str + i, static_cast<size_t>(len - i), &c, true);  // as UtfToWcs decodes
    if (!k) break;
    int need = c > 0xFFFF ? 2 : 1;
    // Stops before a pair that would not fit whole, so the count never ends between two
    // surrogates.
    if (units + need > QSTR_MAXLEN) break;
    units += need;
    i += k;
  }
  return units;
}

// The length passed is nominal; the text must end in a NUL.
int LenUtf(const uint8_t *str) { return LenUtfN(str, 0x7FFFFFFF); }

// ---------------------------------------------------------------------------------------
// Copies

char *CpyBcs(char *dest, const char *src) {
  // The assignment copies the terminator before the loop tests it. There is no capacity argument,
  // so dest must have room for the whole string and its NUL.
  int i = 0;
  while ((dest[i] = src[i]) != 0) ++i;
  return dest;
}

uint16_t *CpyWcs(uint16_t *dest, const uint16_t *src) {
  int i = 0;
  while ((dest[i] = src[i]) != 0) ++i;
  return dest;
}

uint8_t *CpyUcs(uint8_t *dest, const uint8_t *src) {
  for (int i = 0;; i += 2) {
    dest[i] = src[i];
    dest[i + 1] = src[i + 1];
    // Tested after both bytes are stored, so the two-byte terminator is copied as well.
    if (!src[i] && !src[i + 1]) break;
  }
  return dest;
}

// n counts source bytes, and the terminator is written in every case, so dest needs n / 2 + 1
// units: n = 5 copies at most two units, ignores the fifth byte and adds the 0.
uint16_t *CpyWcsUcsN(uint16_t *dest, const uint8_t *src, int n) {
  int k = 0;
  for (int i = 0; i + 1 < n; i += 2, ++k) {
    uint16_t u = UcsAt(src, i);
    if (!u) break;
    dest[k] = u;
  }
  dest[k] = 0;
  return dest;
}

uint16_t *CpyWcsUcs(uint16_t *dest, const uint8_t *src) {
  int k = 0;
  for (int i = 0;; i += 2, ++k) {
    uint16_t u = UcsAt(src, i);
    // Stored before the test, so the terminator goes across too.
    dest[k] = u;
    if (!u) break;
  }
  return dest;
}

// ---------------------------------------------------------------------------------------
// Comparisons

int CmpBcs(const char *a, const char *b) { return CmpBcsN(a, b, 0x7FFFFFFF); }

int CmpBcsN(const char *a, const char *b, int n) {
  for (int i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so 0x80 and above sort after ASCII whether or not char is signed
    // on the platform.
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return Sign(x, y);
    if (!x) break;
  }
  return 0;
}

int CmpWcs(const uint16_t *a, const uint16_t *b) { return CmpWcsN(a, b, 0x7FFFFFFF); }

int CmpWcsN(const uint16_t *a, const uint16_t *b, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return Sign(a[i], b[i]);
    if (!a[i]) break;
  }
  return 0;
}

// The limit is even, so the odd-byte tail of CmpUcsN does not come into play and the terminator
// decides.
int CmpUcs(const uint8_t *a, const uint8_t *b) { return CmpUcsN(a, b, 0x7FFFFFFE); }

// n is in bytes. Whole units are compared by value, which for big-endian text is the same order as
// comparing the bytes.
int CmpUcsN(const uint8_t *a, const uint8_t *b, int n) {
  int i = 0;
  for (; i + 1 < n; i += 2) {
    uint16_t x = UcsAt(a, i), y = UcsAt(b, i);
    if (x != y) return Sign(x, y);
    if (!x) return 0;
  }
  if (i < n) return Sign(a[i], b[i]);  // odd limit: the high byte of the next unit
  return 0;
}

int CmpWcsUcs(const uint16_t *a, const uint8_t *b) { return CmpWcsUcsN(a, b, 0x7FFFFFFE); }

int CmpWcsUcsN(const uint16_t *a, const uint8_t *b, int n) {
  int i = 0, k = 0;
  for (; i + 1 < n; i += 2, ++k) {
    uint16_t y = UcsAt(b, i);
    if (a[k] != y) return Sign(a[k], y);
    if (!y) return 0;
  }
  // With an odd limit one byte of b remains; it is the high byte of its unit, so it is set against
  // the high byte of a[k].
  if (i < n) return Sign(a[k] >> 8, b[i]);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Searches

// The byte and 16-bit forms of the searches: first c, last c among the len units before
// the terminator, first pat.
template <typename C>
static const C *UnitChr(const C *str, C c) {
  for (;; ++str) {
    // The match is tested before the end, so a search for 0 returns the terminator rather than
    // null.
    if (*str == c) return str;
    if (!*str) return nullptr;
  }
}

template <typename C>
static const C *UnitChrR(const C *str, int len, C c) {
  // Agrees with UnitChr: looking for 0 gives the position just after the len units counted by the
  // caller.
  if (!c) return str + len;
  for (int i = len - 1; i >= 0; --i)
    if (str[i] == c) return str + i;
  return nullptr;
}

template <typename C>
static const C *UnitStr(const C *str, const C *pat) {
  // An empty pattern matches at the start, even in an empty string. In the scan below, the
  // terminator of str differs from any pattern unit still to be matched, so the comparison does
  // not run past it.
  if (!*pat) return str;
  for (; *str; ++str) {
    int k = 0;
    while (pat[k] && str[k] == pat[k]) ++k;
    if (!pat[k]) return str;
  }
  return nullptr;
}

const char *BcsChr(const char *str, int c) { return UnitChr(str, static_cast<char>(c)); }

const uint16_t *WcsChr(const uint16_t *str, uint16_t c) { return UnitChr(str, c); }

// A value above 0xFF is looked for as lead and trail byte. Moving by whole characters keeps a
// trail byte from matching: 0x41 is not found inside 0x83 0x41.
const uint8_t *MbsChr(const uint8_t *str, uint16_t c) {
  for (int i = 0;;) {
    if (!str[i]) return c == 0 ? str + i : nullptr;
    // The string length is not known here, so the bound is nominal and the NUL test in MbsStep
    // protects the end.
    int step = MbsStep(str, i, 0x7FFFFFFF);
    uint16_t ch = step == 2 ? UcsAt(str, i) : str[i];
    if (ch == c) return str + i;
    i += step;
  }
}

const char *BcsChrR(const char *str, int c) { return UnitChrR(str, LenBcs(str), static_cast<char>(c)); }

const uint16_t *WcsChrR(const uint16_t *str, uint16_t c) { return UnitChrR(str, LenWcs(str), c); }

const char *BcsStr(const char *str, const char *pat) { return UnitStr(str, pat); }

const uint16_t *WcsStr(const uint16_t *str, const uint16_t *pat) { return UnitStr(str, pat); }

const uint8_t *MbsStr(const uint8_t *str, const uint8_t *pat) {
  if (!*pat) return str;
  // Candidates are character starts, so a match cannot begin on a trail byte; from there the
  // comparison is bytewise.
  for (int i = 0; str[i]; i += MbsStep(str, i, 0x7FFFFFFF)) {
    int k = 0;
    while (pat[k] && str[i + k] == pat[k]) ++k;
    if (!pat[k]) return str + i;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Numbers

static int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Larger than any base StrToUL accepts, so a character that is no digit, the NUL included, ends
  // the number there.
  return 99;
}

// Reads neither signs nor leading spaces. When no digit is found the result is 0 and *end equals
// text, which is how a caller tells that from a real zero.
uint32_t StrToUL(const char *text, const char **end, int base) {
  const char *p = text;
  int maxDigits;
  // A prefix counts only with a hex digit behind it. With base 0, "0x1F" is therefore hexadecimal
  // 31, while "0xZ" is read as octal: the value is 0 and *end points at the x.
  bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16;
  if (base == 0) base = hexPrefix ? 16 : p[0] == '0' ? 8 : 10;
  switch (base) {
    case 10: maxDigits = 10; break;
    case 8: maxDigits = 12; break;
    case 16:
      maxDigits = 8;
      if (hexPrefix) p += 2;
      break;
    default:
      if (end) *end = text;
      return 0;
  }
  uint32_t v = 0;
  // Leading zeros count towards maxDigits, but a hex prefix does not. Digits beyond the limit are
  // left unread, with *end pointing at the first of them; eight hex digits fill 32 bits exactly.
  for (int n = 0; n < maxDigits; ++n, ++p) {
    int d = DigitValue(*p);
    if (d >= base) break;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (end) *end = p;
  return v;
}

// The Set functions write the high byte first, drop bits above their width and return the number
// of bytes written, so a caller can advance its position by the result.
int Set16(uint8_t *buf, uint32_t v) {
  buf[0] = static_cast<uint8_t>(v >> 8);
  buf[1] = static_cast<uint8_t>(v);
  return 2;
}

int Set24(uint8_t *buf, uint32_t v) {
  buf[0] = static_cast<uint8_t>(v >> 16);
  buf[1] = static_cast<uint8_t>(v >> 8);
  buf[2] = static_cast<uint8_t>(v);
  return 3;
}

int Set32(uint8_t *buf, uint32_t v) {
  buf[0] = static_cast<uint8_t>(v >> 24);
  buf[1] = static_cast<uint8_t>(v >> 16);
  buf[2] = static_cast<uint8_t>(v >> 8);
  buf[3] = static_cast<uint8_t>(v);
  return 4;
}

uint16_t Get16(const uint8_t *p) { return ZvLoadBE16(p); }
uint32_t Get24(const uint8_t *p) { return ZvLoadBE24(p); }
uint32_t Get32(const uint8_t *p) { return ZvLoadBE32(p); }

int Set64(uint8_t *buf, uint64_t v) {
  Set32(buf, static_cast<uint32_t>(v >> 32));
  Set32(buf + 4, static_cast<uint32_t>(v));
  return 8;
}

// The first word is widened before the shift; shifting a 32-bit value by 32 would be undefined.
uint64_t Get64(const uint8_t *p) { return (uint64_t{Get32(p)} << 32) | Get32(p + 4); }

// Seven bits per byte, highest group first, with 0x80 on each byte that has another after it. 300
// becomes 0x82 0x2C, since 300 >> 7 = 2 and 300 & 0x7F = 0x2C. Buf needs up to three bytes.
int SetV16(uint8_t *buf, uint16_t v) {
  if (v < 0x80) {
    buf[0] = static_cast<uint8_t>(v);
    return 1;
  }
  if (v < 0x4000) {
    buf[0] = static_cast<uint8_t>(0x80 | (v >> 7));
    buf[1] = static_cast<uint8_t>(v & 0x7F);
    return 2;
  }
  // Two bits are left above the lower fourteen: 0xFFFF becomes 0x83 0xFF 0x7F.
  buf[0] = static_cast<uint8_t>(0x80 | ((v >> 14) & 3));
  buf[1] = static_cast<uint8_t>(0x80 | ((v >> 7) & 0x7F));
  buf[2] = static_cast<uint8_t>(v & 0x7F);
  return 3;
}

int SetV32(uint8_t *buf, uint32_t v) {
  // Zero still takes one byte. The bound of 5 is tested first and keeps the shift at 28 or less; a
  // shift by 35 would be undefined for 32 bits. Values SetV16 can hold get the same bytes here.
  int groups = 1;
  while (groups < 5 && (v >> (7 * groups)) != 0) ++groups;
  for (int k = groups - 1, i = 0; k >= 0; --k, ++i)
    buf[i] = static_cast<uint8_t>(((v >> (7 * k)) & 0x7F) | (k ? 0x80 : 0));
  return groups;
}

// Reverses SetV16: 0x82 0x2C gives 2 << 7 | 0x2C = 300. At least one byte is read, even when
// maxBytes is 0. Reading stops after maxBytes although the last byte announces another, and *end
// then points just past the bytes taken. Bits above the sixteenth are shifted out.
uint16_t GetV16N(const uint8_t *p, int maxBytes, const uint8_t **end) {
  uint16_t v = 0;
  int i = 0;
  uint8_t b;
  do {
    b = p[i++];
    v = static_cast<uint16_t>(v << 7 | (b & 0x7F));
  } while ((b & 0x80) && i < maxBytes);
  if (end) *end = p + i;
  return v;
}

uint32_t GetV32N(const uint8_t *p, int maxBytes, const uint8_t **end) {
  uint32_t v = 0;
  int i = 0;
  uint8_t b;
  do {
    b = p[i++];
    v = v << 7 | (b & 0x7Fu);
  } while ((b & 0x80) && i < maxBytes);
  if (end) *end = p + i;
  return v;
}

// Without a real limit, the first byte below 0x80 ends the number, so the data must contain one.
uint16_t GetV16(const uint8_t *p, const uint8_t **end) { return GetV16N(p, 0x7FFFFFFF, end); }
uint32_t GetV32(const uint8_t *p, const uint8_t **end) { return GetV32N(p, 0x7FFFFFFF, end); }
