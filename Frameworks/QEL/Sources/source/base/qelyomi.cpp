// Reading codes Yms and Ays and their conversions.
#include "qelyomi.h"

#include <string_view>

#include "qelcode.h"
#include "qelstr.h"

using namespace qelcode_detail;

namespace {

// Marks each katakana by its offset from small a (U+30A1): 1 for a voiced letter, 2 for a
// semi-voiced one, 0 for the rest. U+30AC sits at 11 and gets 1, U+30D1 sits at 48 and gets 2.
constexpr std::array<uint8_t, 96> BuildKanaDakuten() {
  std::array<uint8_t, 96> t{};
  for (char16_t k : std::u16string_view(u"ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ")) t[k - 0x30A1] = 1;
  for (char16_t k : std::u16string_view(u"パピプペポ")) t[k - 0x30A1] = 2;
  return t;
}

bool IsYmsKana(unsigned c) { return c >= YMS_KANA_FIRST && c <= YMS_KANA_LAST; }

// The Yms code of a half-width letter 0xA6-0xDD (but 0xB0): its hiragana's low byte + 100.
uint16_t HanKanaCode(unsigned b) { return static_cast<uint16_t>(((m_HanKanaZenHira[b - 0xA0] & 0xFF) + 100) & 0xFF); }

// Kana offset (from small a) of a UTF-16 hiragana U+3041-U+3096 or katakana U+30A1-U+30F6, or -1.
int WcKanaIndex(uint16_t u) {
  // Hiragana and katakana run in the same order, so one offset serves both: U+304C and U+30AC both
  // give 11.
  if (u >= 0x3041 && u <= 0x3096) return u - 0x3041;
  if (u >= 0x30A1 && u <= 0x30F6) return u - 0x30A1;
  return -1;
}

// Shared loop of the four UTF-16 to Yms conversions: get(i) hides how a unit is stored, and n must
// already stop before a terminating zero. Each unit gives one byte. A full destination ends the
// loop with -1.
template <typename Get>
int16_t EncodeYms(int n, Get get, uint8_t *dst, int16_t cap, bool goOn) {
  ByteSink o(dst, cap);
  for (int i = 0; i < n; ++i) {
    uint16_t c = WcToYc(get(i));
    if (c == YMS_NONE) {
      if (!goOn) return o.NoForm();
      // With goOn a unit without a code still takes its place in the output as a zero byte, which
      // BytesCount would read as the end of the string.
      c = 0;
    }
    if (!o.Fits(1)) return -1;
    o.Put(static_cast<uint8_t>(c));
  }
  return o.Done();
}

// Counts units up to the first zero or the length, whichever comes first. The bound is tested
// before the unit is read, so a source that fills its length needs no terminator.
int WcsCount(const uint16_t *s, int16_t len) {
  int n = SourceLength(len), i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

int BytesCount(const uint8_t *s, int16_t len) {
  int n = SourceLength(len), i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

// Decodes Yms to UTF-16 units handed to put(); false on a code without a unit.
template <typename Sink>
int16_t DecodeYmsWide(const uint8_t *src, int16_t len, Sink &o, int kana) {
  int n = BytesCount(src, len);
  for (int i = 0; i < n; ++i) {
    uint16_t u = YcToWc(src[i]);
    if (u == 0xFFFF) return o.NoForm();
    // YcToWc gives katakana for the kana codes, so hiragana output needs this second step.
    if (!kana) u = ToWcHira(u);
    if (!o.Fits(1)) return -1;
    o.Put(u);
  }
  return o.Done();
}

// Decodes Ays to UTF-16, joining base + mark.
template <typename Sink>
int16_t DecodeAysWide(const uint8_t *src, int16_t len, Sink &o, int kana) {
  int n = BytesCount(src, len);
  for (int i = 0; i < n;) {
    uint16_t u = AycToWc(src[i]);
    int used = 1;
    // Adding 0xFEC0 lifts the next byte to its half-width UTF-16 form, so 0xDE becomes the voiced
    // mark 0xFF9E. When the pair joins, used tells the loop to step over the mark as well. The
    // last byte has no follower and stays single.
    if (i + 1 < n) u = JoinWcMark(u, static_cast<uint16_t>(src[i + 1] + 0xFEC0), &used);
    if (!kana) u = ToWcHira(u);
    if (!o.Fits(1)) return -1;
    o.Put(u);
    i += used;
  }
  return o.Done();
}

}  // namespace

// Indexed by kana offset: MbsToYms and YmsToSbs subtract the first kana code from a Yms code,
// WcsToAys takes the offset from WcKanaIndex.
const std::array<uint8_t, 96> m_KanaDakuten = BuildKanaDakuten();

// ---------------------------------------------------------------------------------------
// One character

uint16_t WcToYc(uint16_t u) {
  if (u <= 1) return u;
  // ASCII and its full-width twin share a code: 'A' is 65 + 64 = 129, and U+FF21 is 32 + 97 = 129
  // further down. The width is therefore lost, and YcToWc answers with the full-width form.
  if (u >= 0x20 && u <= 0x7E) return static_cast<uint16_t>(u + 64);
  // These units must be settled before the ranges below, which would miss them or give them
  // another code.
  switch (u) {
    case 0x00A5: return YMS_YEN;
    case 0x2019: return 103;
    case 0x201D: return 98;
    case 0x2212: return 109;
    case 0x3000: return YMS_SPACE;
    case 0x3001: return 94;
    case 0x3002: return 91;
    case 0x300C: return 92;
    case 0x300D: return 93;
    case 0x301C: return 190;
    case 0x3099: case 0x309B: return YMS_DAKUTEN;
    case 0x309A: case 0x309C: return YMS_HANDAKUTEN;
    case 0x30FB: return 95;
    case 0x30FC: return YMS_CHOON;
    // The full-width range below would turn this unit into 59 + 97 = 156, the code that YcToWc
    // reads as the yen sign.
    case 0xFF3C: return YMS_NONE;
    case 0xFF70: return YMS_CHOON;
    case 0xFF9E: return YMS_DAKUTEN;
    case 0xFF9F: return YMS_HANDAKUTEN;
    case 0xFFE5: return YMS_YEN;
    default: break;
  }
  int k = WcKanaIndex(u);
  if (k >= 0) return static_cast<uint16_t>(YMS_KANA_FIRST + k);
  if (u >= 0xFF01 && u <= 0xFF5E) return static_cast<uint16_t>(u - 0xFF01 + 97);
  if (u >= 0xFF61 && u <= 0xFF65) return static_cast<uint16_t>(91 + (u - 0xFF61));
  // Subtracting 0xFEC0 gives the single-byte letter: 0xFF71 becomes 0xB1, whose hiragana has low
  // byte 0xA0, and 160 + 100 wraps to 4, the same code as U+3042. 0xFF70 lies in this range but
  // was answered in the switch.
  if (u >= 0xFF66 && u <= 0xFF9D) return HanKanaCode(u - 0xFEC0u);
  return YMS_NONE;
}

uint16_t YcToWc(uint16_t c) {
  if (c <= 1) return c;
  if (c == YMS_CHOON) return 0x30FC;
  if (IsYmsKana(c)) return static_cast<uint16_t>(0x30A1 + (c - YMS_KANA_FIRST));
  // Codes 98, 103, 109, 156 and 190 also fall in the range after the switch, so they have to be
  // picked out first. A backslash encoded as 156 comes back as U+FFE5.
  switch (c) {
    case 89: return 0x309B;
    case 90: return 0x309C;
    case 91: return 0x3002;
    case 92: return 0x300C;
    case 93: return 0x300D;
    case 94: return 0x3001;
    case 95: return 0x30FB;
    case 96: return 0x3000;
    case 98: return 0x201D;
    case 103: return 0x2019;
    case 109: return 0x2212;
    case 156: return 0xFFE5;
    case 190: return 0x301C;
    default: break;
  }
  if (c >= 97 && c <= 190) return static_cast<uint16_t>(0xFF01 + (c - 97));
  return 0xFFFF;
}

// Unlike WcToYc, this gives YMS_NONE for 0 and 1. The long-vowel byte 0xB0 is tested ahead of the
// letter range that surrounds it.
uint16_t SbcToYmc(uint16_t b) {
  if (b >= 0x20 && b <= 0x7E) return static_cast<uint16_t>(b + 64);
  if (b == 0xB0) return YMS_CHOON;
  if (b >= 0xA1 && b <= 0xA5) return static_cast<uint16_t>(91 + (b - 0xA1));
  if (b >= 0xA6 && b <= 0xDD) return HanKanaCode(b);
  if (b == 0xDE) return YMS_DAKUTEN;
  if (b == 0xDF) return YMS_HANDAKUTEN;
  return YMS_NONE;
}

uint16_t MbcToYmc(uint16_t c) {
  if (c <= 0xFF) return SbcToYmc(c);
  if (c >= 0x829F && c <= 0x82F2) return static_cast<uint16_t>(YMS_KANA_FIRST + (c - 0x829F));
  // The double-byte katakana row skips 0x837F, hence two ranges: 0x837E gives 65 and 0x8380
  // continues with 66.
  if (c >= 0x8340 && c <= 0x837E) return static_cast<uint16_t>(YMS_KANA_FIRST + (c - 0x8340));
  if (c >= 0x8380 && c <= 0x8396) return static_cast<uint16_t>(66 + (c - 0x8380));
  if (c == 0x815B) return YMS_CHOON;
  // The low byte plus 0x21 meets the ASCII codes: 0x8260 gives 0x81 = 129, as 'A' does. Small
  // letters start one lower in their row and need 0x20.
  if ((c >= 0x824F && c <= 0x8258) || (c >= 0x8260 && c <= 0x8279)) return static_cast<uint16_t>((c & 0xFF) + 0x21);
  if (c >= 0x8281 && c <= 0x829A) return static_cast<uint16_t>((c & 0xFF) + 0x20);
  if (c >= 0x8140 && c <= 0x8197) {
    // Symbols go through their single-byte form; a table entry above 0xFF means there is none, so
    // the symbol has no Yms code.
    uint16_t s = m_ZenKigoHanKigo[c - 0x8140];
    return s <= 0xFF ? SbcToYmc(s) : uint16_t{YMS_NONE};
  }
  return YMS_NONE;
}

// Two answers mean no character: 0 for codes 0 and 1, 0xFFFF for codes past the table. YmsToMbsExt
// refuses both.
uint16_t YmcToMbc(uint16_t c) {
  if (c <= 1) return 0;
  if (c == YMS_CHOON) return 0x815B;
  if (c >= 3 && c <= 65) return static_cast<uint16_t>(0x8340 + (c - 3));
  if (c >= 66 && c <= 88) return static_cast<uint16_t>(0x8380 + (c - 66));
  switch (c) {
    case 89: return 0x814A;
    case 90: return 0x814B;
    case 91: return 0x8142;
    case 92: return 0x8175;
    case 93: return 0x8176;
    case 94: return 0x8141;
    case 95: return 0x8145;
    case 96: return 0x8140;
    default: break;
  }
  // The code less 64 is the ASCII value, and the table starts at the space: 129 becomes 65, entry
  // 33.
  if (c >= 97 && c <= 191) return m_HanKigoZenKigo[c - 64 - 0x20];
  return 0xFFFF;
}

uint16_t YmcToSbc(uint16_t c) {
  if (c <= 1) return 0;
  if (c == YMS_CHOON) return 0xB0;
  // A voiced kana yields one byte here, without its mark; YmsToSbs adds the mark from
  // m_KanaDakuten.
  if (IsYmsKana(c)) return static_cast<uint16_t>(m_ZenHiraHanKana[c - YMS_KANA_FIRST] & 0xFF);
  if (c >= 89 && c <= 95) {
    static constexpr uint8_t kMarks[7] = {0xDE, 0xDF, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    return kMarks[c - 89];
  }
  if (c == YMS_SPACE) return 0x20;
  if (c >= 97 && c <= 191) return static_cast<uint16_t>(c - 64);
  // The answer for no form is 0xFF here, not the 0xFFFF of YmcToMbc.
  return 0xFF;
}

uint16_t WcToAyc(uint16_t u) {
  if (u <= 0x7E) return u;
  switch (u) {
    case 0x2019: return 0x27;
    case 0x201D: return 0x22;
    case 0x2212: return 0x2D;
    case 0x3000: return 0x20;
    case 0x3001: return 0xA4;
    case 0x3002: return 0xA1;
    case 0x300C: return 0xA2;
    case 0x300D: return 0xA3;
    case 0x301C: return 0x7E;
    // These four kana have no half-width letter, so Ays gives them 0xE0-0xE3, past the half-width
    // block. They must be caught before the table look-up by kana offset.
    case 0x3090: case 0x30F0: return 0xE0;
    case 0x3091: case 0x30F1: return 0xE1;
    case 0x3095: case 0x30F5: return 0xE2;
    case 0x3096: case 0x30F6: return 0xE3;
    case 0x3099: case 0x309B: return 0xDE;
    case 0x309A: case 0x309C: return 0xDF;
    case 0x30FB: return 0xA5;
    case 0x30FC: return 0xB0;
    default: break;
  }
  if (u >= 0xFF01 && u <= 0xFF5E) return static_cast<uint16_t>(u - 0xFEE0);
  if (u >= 0xFF61 && u <= 0xFF9F) return static_cast<uint16_t>(u - 0xFEC0);
  int k = WcKanaIndex(u);
  // The mark of a voiced kana is not part of the result; WcsToAys works it out from the original
  // unit.
  if (k >= 0) return static_cast<uint16_t>(m_ZenHiraHanKana[k] & 0xFF);
  return 255;
}

uint16_t AycToWc(uint16_t b) {
  if (b == 0) return 0;
  // Control bytes decode to 0, although WcToAyc passes them through unchanged.
  if (b < 0x20) return 0;
  if (b <= 0x7E) return ToWcFull(b);
  if (b >= 0xA1 && b <= 0xDF) return ToWcFull(static_cast<uint16_t>(b + 0xFEC0));
  switch (b) {
    case 0xE0: return 0x30F0;
    case 0xE1: return 0x30F1;
    case 0xE2: return 0x30F5;
    case 0xE3: return 0x30F6;
    default: return 0xFFFF;
  }
}

uint16_t MbcToAyc(uint16_t c) {
  if (c <= 0xFF) return c;
  // The end of the katakana row needs its own list because wi, we and the small ka and ke use
  // 0xE0-0xE3. Vu gives plain u, 0xB3, and MbsToAys looks up its mark separately.
  if (c >= 0x8390 && c <= 0x8396) {
    static constexpr uint8_t kTail[7] = {0xE0, 0xE1, 0xA6, 0xDD, 0xB3, 0xE2, 0xE3};  // ヰヱヲンヴヵヶ
    return kTail[c - 0x8390];
  }
  if (c == 0x82EE) return 0xE0;
  if (c == 0x82EF) return 0xE1;
  if (c >= 0x829F && c <= 0x82F2) return static_cast<uint16_t>(m_ZenHiraHanKana[c - 0x829F] & 0xFF);
  // A zero entry is no answer: the code falls through the later ranges and is returned as it came.
  if (c >= 0x8340 && c <= 0x838F && m_ZenKataHanKana[c - 0x8340]) return m_ZenKataHanKana[c - 0x8340];
  if (c >= 0x824F && c <= 0x8258) return static_cast<uint16_t>('0' + (c - 0x824F));
  if (c >= 0x8260 && c <= 0x8279) return static_cast<uint16_t>('A' + (c - 0x8260));
  if (c >= 0x8281 && c <= 0x829A) return static_cast<uint16_t>('a' + (c - 0x8281));
  if (c >= 0x8140 && c <= 0x8197) return m_ZenKigoHanKigo[c - 0x8140];
  // A double-byte code without an Ays form comes back unchanged, above 0xFF, which is how MbsToAys
  // recognises it.
  return c;
}

uint16_t AycToMbc(uint16_t b) {
  if (b >= 0x20 && b <= 0x7E) return m_HanKigoZenKigo[b - 0x20];
  if (b >= 0xA0 && b <= 0xDF) return m_HanKanaZenKata[b - 0xA0];
  switch (b) {
    case 0xE0: return 0x8390;
    case 0xE1: return 0x8391;
    case 0xE2: return 0x8395;
    case 0xE3: return 0x8396;
    // An unmapped byte is returned as it is, and AysToMbsExt then treats it as a single-byte
    // character.
    default: return b;
  }
}

// ---------------------------------------------------------------------------------------
// Yms strings

int16_t WcsToYms(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return EncodeYms(WcsCount(src, len), [&](int i) { return src[i]; }, dst, cap, false);
}

int16_t WcsToYmsExt(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  // The last argument is what sets the Ext form apart: a unit without a code becomes a zero byte
  // instead of ending the conversion.
  return EncodeYms(WcsCount(src, len), [&](int i) { return src[i]; }, dst, cap, true);
}

int16_t UcsToYms(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return EncodeYms(PairCount(src, len), [&](int i) { return PairAt(src, i); }, dst, cap, false);
}

int16_t UcsToYmsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return EncodeYms(PairCount(src, len), [&](int i) { return PairAt(src, i); }, dst, cap, true);
}

int16_t MbsToYms(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i];) {
    uint16_t c;
    int k = ReadMbc(src, n, i, &c);
    // ReadMbc answers the number of bytes the character takes; 0 means none could be read, and the
    // conversion ends.
    if (!k) return o.NoForm();
    uint16_t y = MbcToYmc(c);
    if (y == YMS_NONE) return o.NoForm();
    int used = k;
    uint8_t next = i + k < n ? src[i + k] : 0;
    // A half-width letter and its mark become one code. The limit of 84 keeps out n (85), whose
    // next code, 86, is vu and marked as voiced, so n with a voiced mark would turn into vu.
    if (k == 1 && y >= 3 && y <= 84) {
      // Plain, voiced and semi-voiced forms of the ha row are neighbours: ha is 49, ba 50, pa 51.
      // Testing the target's mark means that a letter without such a form leaves the mark for the
      // next round.
      if (next == 0xDF && m_KanaDakuten[y + 2 - 3] == 2) {
        y = static_cast<uint16_t>(y + 2);
        used = 2;
      } else if (next == 0xDE && m_KanaDakuten[y + 1 - 3] == 1) {
        y = static_cast<uint16_t>(y + 1);
        used = 2;
      } else if (next == 0xDE && y == YMS_U) {
        y = YMS_VU;
        used = 2;
      }
    } else if (k == 2 && y == YMS_U && next == 0x81 && i + 3 < n && src[i + 3] == 0x4A) {
      y = YMS_VU;  // u followed by the full-width voiced mark
      used = 4;
    }
    if (!o.Fits(1)) return -1;
    o.Put(static_cast<uint8_t>(y));
    i += used;
  }
  return o.Done();
}

int16_t YmsToWcsExt(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap, int kana) {
  UnitSink o(dst, cap);
  return DecodeYmsWide(src, len, o, kana);
}

int16_t YmsToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  return YmsToWcsExt(src, len, dst, cap, 1);
}

// Same decoding as YmsToWcsExt; the sink alone decides that units are stored as byte pairs.
int16_t YmsToUcsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap, int kana) {
  PairSink o(dst, cap);
  return DecodeYmsWide(src, len, o, kana);
}

int16_t YmsToUcs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return YmsToUcsExt(src, len, dst, cap, 1);
}

int16_t YmsToMbsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap, int kana) {
  ByteSink o(dst, cap);
  int n = BytesCount(src, len);
  for (int i = 0; i < n; ++i) {
    uint16_t c = YmcToMbc(src[i]);
    // BytesCount has stopped before a zero byte, so the 0 answer can come only from code 1.
    if (c == 0xFFFF || c == 0) return o.NoForm();
    if (!kana) c = MbcToHira(c);
    if (!o.Fits(2)) return -1;
    o.Put2(c);
  }
  return o.Done();
}

int16_t YmsToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return YmsToMbsExt(src, len, dst, cap, 1);
}

int16_t YmsToSbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = BytesCount(src, len);
  for (int i = 0; i < n; ++i) {
    uint8_t y = src[i];
    uint16_t s = YmcToSbc(y);
    if (s == 0xFF || s == 0) return o.NoForm();
    int mark = IsYmsKana(y) ? m_KanaDakuten[y - YMS_KANA_FIRST] : 0;
    // Letter and mark are checked for room together, so a full buffer never keeps a letter that
    // lost its mark. Code 14, voiced ka, needs two bytes: 0xB6 0xDE.
    if (!o.Fits(mark ? 2 : 1)) return -1;
    o.Put(static_cast<uint8_t>(s));
    if (mark) o.Put(mark == 1 ? 0xDE : 0xDF);
  }
  return o.Done();
}

// ---------------------------------------------------------------------------------------
// Ays strings

int16_t WcsToAys(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = WcsCount(src, len);
  for (int i = 0; i < n; ++i) {
    uint16_t a = WcToAyc(src[i]);
    if (a == 255) return o.NoForm();
    // The mark comes from the source unit because WcToAyc has dropped it: U+30D1 is at offset 48,
    // mark 2, and is written as 0xCA 0xDF. Hiragana work the same through the shared offset.
    int k = WcKanaIndex(src[i]);
    int mark = k >= 0 ? m_KanaDakuten[k] : 0;
    if (!o.Fits(mark ? 2 : 1)) return -1;
    o.Put(static_cast<uint8_t>(a));
    if (mark) o.Put(mark == 1 ? 0xDE : 0xDF);
  }
  return o.Done();
}

int16_t MbsToAys(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i];) {
    uint16_t c;
    int k = ReadMbc(src, n, i, &c);
    if (!k) return o.NoForm();
    uint16_t a = MbcToAyc(c);
    if (a > 0xFF) return o.NoForm();
    uint16_t kata = MbcToKata(c);
    // Converting to katakana first lets one table serve both kana rows. Single-byte characters are
    // left out, since their marks stand in the source as bytes of their own.
    int mark = c > 0xFF && kata >= 0x8340 && kata <= 0x839F ? m_KataDakuten[kata - 0x8340] : 0;
    if (!o.Fits(mark ? 2 : 1)) return -1;
    o.Put(static_cast<uint8_t>(a));
    if (mark) o.Put(mark == 1 ? 0xDE : 0xDF);
    i += k;
  }
  return o.Done();
}

int16_t AysToWcsExt(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap, int kana) {
  UnitSink o(dst, cap);
  return DecodeAysWide(src, len, o, kana);
}

int16_t AysToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  return AysToWcsExt(src, len, dst, cap, 1);
}

int16_t AysToMbsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap, int kana) {
  ByteSink o(dst, cap);
  int n = BytesCount(src, len);
  for (int i = 0; i < n;) {
    uint16_t c = AycToMbc(src[i]);
    int used = 1;
    // At the last byte 0 is passed as the follower, so nothing past the source is read.
    c = JoinMbcMark(c, i + 1 < n ? src[i + 1] : 0, &used);
    if (!kana) c = MbcToHira(c);
    // The width is taken after joining and the hiragana step, from the code that is really
    // written.
    int bytes = c > 0xFF ? 2 : 1;
    if (!o.Fits(bytes)) return -1;
    if (bytes == 2)
      o.Put2(c);
    else
      o.Put(static_cast<uint8_t>(c));
    i += used;
  }
  return o.Done();
}

int16_t AysToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return AysToMbsExt(src, len, dst, cap, 1);
}
