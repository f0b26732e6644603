// Character-code conversions: Sbs, Jis, Shift_JIS, EUC-JP, UTF-16, UTF-8, and StrConvert.
#include "qelcode.h"

#include <cstring>
#include <string_view>

#include "ZvTextEncoding.h"
#include "ZvUnicode.h"
#include "qelstr.h"
#include "qelyomi.h"

using namespace qelcode_detail;

namespace {

// Half-width katakana 0xA6-0xDD as full-width katakana.
constexpr std::u16string_view kHanKanaLetters =
    u"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン";
// The tables are indexed by byte value, so one letter missing or added here would shift every
// later entry. The 56 letters fill slots 6 to 61, which leaves 0x3E and 0x3F for the two marks.
static_assert(kHanKanaLetters.size() == 0xDD - 0xA6 + 1);

// Shift_JIS of a katakana U+30A1-U+30F6 (the code 0x837F is skipped) and of its hiragana.
constexpr uint16_t KataMbc(char16_t k) {
  // U+30DF has offset 0x3E and gives 0x837E. U+30E0 has offset 0x3F and must give 0x8380, so from
  // there on the base is one higher.
  int off = k - 0x30A1;
  return static_cast<uint16_t>(off < 0x3F ? 0x8340 + off : 0x8341 + off);
}
// The hiragana codes run without a hole, so one offset serves them all: U+30A2 gives 0x82A0.
constexpr uint16_t HiraMbc(char16_t k) { return static_cast<uint16_t>(0x829F + (k - 0x30A1)); }

// Builds the full-width form of each byte 0xA0-0xDF, indexed by byte minus 0xA0. The six
// punctuation codes and the two marks are the same in both tables; hira changes only the letters.
constexpr std::array<uint16_t, 64> BuildHanKana(bool hira) {
  std::array<uint16_t, 64> t{};
  constexpr uint16_t punct[6] = {0x8140, 0x8142, 0x8175, 0x8176, 0x8141, 0x8145};  // 0xA0-0xA5
  for (int i = 0; i < 6; ++i) t[i] = punct[i];
  for (size_t i = 0; i < kHanKanaLetters.size(); ++i) {
    char16_t k = kHanKanaLetters[i];
    // The long vowel mark lies outside the kana letters, at U+30FC, so the offset formulas would
    // give a wrong code for it. Both tables take 0x815B.
    t[6 + i] = k == u'ー' ? 0x815B : hira ? HiraMbc(k) : KataMbc(k);
  }
  t[0x3E] = 0x814A;  // voiced mark
  t[0x3F] = 0x814B;  // semi-voiced mark
  return t;
}

// Marks the katakana that carry a voiced (1) or semi-voiced (2) mark, indexed by code minus
// 0x8340. The positions come from KataMbc, so they follow its skip over 0x837F. All other entries
// stay 0, and JoinMbcMark relies on that to refuse a mark.
constexpr std::array<uint8_t, 96> BuildKataDakuten() {
  std::array<uint8_t, 96> t{};
  for (char16_t k : std::u16string_view(u"ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ")) t[KataMbc(k) - 0x8340] = 1;
  for (char16_t k : std::u16string_view(u"パピプペポ")) t[KataMbc(k) - 0x8340] = 2;
  return t;
}

// Both bytes must lie in 0x21-0x7E. This is the range check for MbcToJis, which does none itself:
// its 0 for a one-byte character fails here, and so does lead byte 0xF0, which comes out as row
// 0x7F.
bool IsJis(uint16_t j) {
  uint8_t j1 = static_cast<uint8_t>(j >> 8), j2 = static_cast<uint8_t>(j);
  return j1 >= 0x21 && j1 <= 0x7E && j2 >= 0x21 && j2 <= 0x7E;
}

// The 96 codes accepted here are exactly the entries of m_KataDakuten, so this test also guards
// the index into it.
bool IsMbKata(uint16_t c) { return c >= 0x8340 && c <= 0x839F; }

// Mark of a voiced or semi-voiced Shift_JIS kana (hiragana through its katakana): 0, 1 or 2.
int MbcDakuten(uint16_t c) {
  // Folding hiragana onto katakana first lets one table serve both: 0x82AA becomes 0x834B, entry
  // 0x0B, which is 1.
  c = MbcToKata(c);
  return IsMbKata(c) ? m_KataDakuten[c - 0x8340] : 0;
}

// Mark of a UTF-16 kana U+3041-U+3096 / U+30A1-U+30F6: 0, 1 or 2.
int WcDakuten(uint16_t u) {
  // Hiragana and katakana stand in the same order 0x60 apart, so both index the same table from
  // their own first letter.
  if (u >= 0x3041 && u <= 0x3096) return m_KanaDakuten[u - 0x3041];
  if (u >= 0x30A1 && u <= 0x30F6) return m_KanaDakuten[u - 0x30A1];
  return 0;
}

// One Shift_JIS character as Sbs: base byte and mark; 0 bytes when it has no form.
int MbcToSbsChar(uint16_t c, uint8_t out[2]) {
  // MbcToSbc drops the voicing and hands back a code it cannot convert unchanged. A result above
  // 0xFF therefore means no form, and so does a zero table entry for a two-byte code.
  uint16_t s = MbcToSbc(c);
  if (s > 0xFF || (c > 0xFF && s == 0)) return 0;
  out[0] = static_cast<uint8_t>(s);
  // A one-byte character is passed through as it is, control bytes included.
  if (c <= 0xFF) return 1;
  // Puts back as a second byte the voicing that the table lost: 0x834B gives 0xB6 and then 0xDE.
  switch (MbcDakuten(c)) {
    case 1: out[1] = 0xDE; return 2;
    case 2: out[1] = 0xDF; return 2;
    default: return 1;
  }
}

// One Sbs character at s[i] widened to full-width Shift_JIS katakana, a following mark
// byte joined; 0 when the byte has no full-width form.
uint16_t WidenSbc(const uint8_t *s, int len, int i, int *used) {
  uint8_t b = s[i];
  *used = 1;
  // These are the two ranges SbcToMbc has tables for. It returns other bytes unchanged, which
  // would pass for a converted code, so they are refused here.
  if (!((b >= 0x20 && b <= 0x7F) || (b >= 0xA0 && b <= 0xDF))) return 0;
  uint16_t c = SbcToMbc(b);
  // Past the end of the source a zero stands in for the next byte, so a mark outside len is not
  // read. 0xB6 0xDE gives 0x834B with *used 2.
  return JoinMbcMark(c, i + 1 < len ? s[i + 1] : 0, used);
}

// One Shift_JIS character of a Mbs or Sbs source as JIS: one-byte characters are widened
// first. 0 when it has none.
uint16_t NextJis(const uint8_t *s, int len, int i, int *used) {
  // Requires s[i] to exist. *used is set on every path, but it matters to the callers only when
  // the answer is not 0, since they stop at a character without a JIS code.
  uint16_t c;
  if (IsMbLead(s[i])) {
    *used = ReadMbc(s, len, i, &c);
    // A lead byte followed by something that is no trail byte counts as having no JIS code;
    // MbcToJis would compute a meaningless one from it.
    if (*used == 0 || !IsMbTrail(static_cast<uint8_t>(c))) {
      *used = 1;
      return 0;
    }
  } else {
    c = WidenSbc(s, len, i, used);
    if (!c) return 0;
  }
  uint16_t j = MbcToJis(c);
  // The zero answer is free for "none" because no valid JIS code is zero.
  return IsJis(j) ? j : 0;
}

// Length in units up to the first zero unit, but no further than the limit SourceLength derives
// from len.
int CountUnits(const uint16_t *s, int16_t len) {
  int n = SourceLength(len), i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

// The byte form of CountUnits. A zero byte ends the text, so it cannot measure byte-pair text,
// where a zero may be half of a character; PairCount does that.
int CountBytes(const uint8_t *s, int16_t len) {
  int n = SourceLength(len), i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

// Copies for StrConvert: up to the terminator; -1 when the terminator does not fit.
int16_t CopyBytes(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  // A negative capacity is taken as 0, so that the size handed to memcpy cannot wrap to a huge
  // value.
  int n = CountBytes(src, len), c = cap > 0 ? cap : 0;
  // Copies what fits even when the whole does not. After -1 the destination therefore holds a cut
  // piece without a terminator.
  std::memcpy(dst, src, static_cast<size_t>(n < c ? n : c));
  // Equality fails too, because the terminator needs a place: 4 bytes need a capacity of 5.
  if (n >= c) return -1;
  dst[n] = 0;
  return static_cast<int16_t>(n);
}

// As CopyBytes, but len, cap and the answer count 16-bit units; only the memcpy size is in bytes.
int16_t CopyUnits(const uint16_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  int n = CountUnits(src, len), c = cap > 0 ? cap : 0;
  std::memcpy(dst, src, static_cast<size_t>(n < c ? n : c) * sizeof(uint16_t));
  if (n >= c) return -1;
  dst[n] = 0;
  return static_cast<int16_t>(n);
}

// Byte pairs (Ucs: ended by a zero pair, terminator a zero pair; Jis A: ended by a pair
// whose first byte is zero, terminator a zero byte).
int16_t CopyPairs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap, bool jis) {
  // A lone last byte is dropped, so a length of 5 is read as 4. All counts here, the answer
  // included, are in bytes.
  int n = SourceLength(len) / 2 * 2, i = 0, c = cap > 0 ? cap : 0;
  while (i < n && (src[i] || (!jis && src[i + 1]))) i += 2;
  // The terminator's size decides what fits: two pairs need a capacity of 5 for JIS and 6 for UCS.
  int term = jis ? 1 : 2;
  std::memcpy(dst, src, static_cast<size_t>(i < c ? i : c));
  if (i + term > c) return -1;
  for (int k = 0; k < term; ++k) dst[i + k] = 0;
  return static_cast<int16_t>(i);
}

}  // namespace

namespace qelcode_detail {

// Katakana (Shift_JIS) from small a to wo joined with a following half-width mark byte.
// Answers the joined code, or the base when the mark does not combine (*used stays 1).
uint16_t JoinMbcMark(uint16_t base, int next, int *used) {
  // The upper bound keeps base + 2 inside the table, and the lower one keeps the index from going
  // below zero.
  if (base < 0x8340 || base > 0x8392) return base;
  // The letters with a semi-voiced form stand in threes: plain, voiced, semi-voiced. From 0x836E
  // the semi-voiced letter is 0x8370, two further on. For any other base the entry two places on
  // is not 2, and the mark is left alone.
  if (next == 0xDF && m_KataDakuten[base + 2 - 0x8340] == 2) {
    *used = 2;
    return static_cast<uint16_t>(base + 2);
  }
  if (next == 0xDE) {
    // A voiced letter stands right after its plain one: 0x834A with the mark gives 0x834B. A base
    // that is already voiced finds no 1 behind it and stays as it is.
    if (m_KataDakuten[base + 1 - 0x8340] == 1) {
      *used = 2;
      return static_cast<uint16_t>(base + 1);
    }
    // The code after 0x8345 is another letter, so the table test above cannot find this pair.
    if (base == 0x8345) {  // u + voiced mark: vu
      *used = 2;
      return 0x8394;
    }
  }
  // The caller then advances by one and meets the mark again as a character of its own.
  return base;
}

// The same on UTF-16 katakana U+30A1-U+30F2 with a mark given as U+FF9E / U+FF9F.
uint16_t JoinWcMark(uint16_t base, uint16_t next, int *used) {
  // The limits do the same work as in JoinMbcMark. UTF-16 has no hole among these letters, so the
  // same distances hold here: U+30CF with U+FF9F gives U+30D1.
  if (base < 0x30A1 || base > 0x30F2) return base;
  if (next == 0xFF9F && m_KanaDakuten[base + 2 - 0x30A1] == 2) {
    *used = 2;
    return static_cast<uint16_t>(base + 2);
  }
  // Only half-width marks are recognised. Callers must pass the next unit before widening it,
  // since ToWcFull turns U+FF9E into U+309B, which does not join.
  if (next == 0xFF9E) {
    if (m_KanaDakuten[base + 1 - 0x30A1] == 1) {
      *used = 2;
      return static_cast<uint16_t>(base + 1);
    }
    if (base == 0x30A6) {
      *used = 2;
      return 0x30F4;
    }
  }
  return base;
}

}  // namespace qelcode_detail

// ---------------------------------------------------------------------------------------
// Tables

const std::array<uint16_t, 96> m_HanKigoZenKigo = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  //  !"#$%&'
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // ()*+,-./
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // 01234567
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // 89:;<=>?
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // @ABCDEFG
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // HIJKLMNO
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // PQRSTUVW
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // XYZ[¥]^_
    0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // `abcdefg
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // hijklmno
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // pqrstuvw
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8160, 0x8140,  // xyz{|}~ DEL
};

// Indexed by byte minus 0xA0. The builder is a constant expression, so the table is ready before
// any static constructor runs.
const std::array<uint16_t, 64> m_HanKanaZenKata = BuildHanKana(false);
const std::array<uint16_t, 64> m_HanKanaZenHira = BuildHanKana(true);

// Indexed by code minus 0x8340. Voiced letters share the byte of their plain letter, so the
// voicing must be taken from m_KataDakuten. The last letters, which have no half-width twin, get
// the nearest one. The zero at index 0x3F holds the place of 0x837F and keeps the rest aligned.
const std::array<uint16_t, 87> m_ZenKataHanKana = {
    0xA7, 0xB1, 0xA8, 0xB2, 0xA9, 0xB3, 0xAA, 0xB4, 0xAB, 0xB5,  // ァアィイゥウェエォオ
    0xB6, 0xB6, 0xB7, 0xB7, 0xB8, 0xB8, 0xB9, 0xB9, 0xBA, 0xBA,  // カガキギクグケゲコゴ
    0xBB, 0xBB, 0xBC, 0xBC, 0xBD, 0xBD, 0xBE, 0xBE, 0xBF, 0xBF,  // サザシジスズセゼソゾ
    0xC0, 0xC0, 0xC1, 0xC1, 0xAF, 0xC2, 0xC2, 0xC3, 0xC3, 0xC4,  // タダチヂッツヅテデト
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCA, 0xCA, 0xCB,  // ドナニヌネノハバパヒ
    0xCB, 0xCB, 0xCC, 0xCC, 0xCC, 0xCD, 0xCD, 0xCD, 0xCE, 0xCE,  // ビピフブプヘベペホボ
    0xCE, 0xCF, 0xD0, 0x00, 0xD1, 0xD2, 0xD3, 0xAC, 0xD4, 0xAD,  // ポマミ(837F)ムメモャヤュ
    0xD5, 0xAE, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDC,  // ユョヨラリルレロヮワ
    0xB2, 0xB4, 0xA6, 0xDD, 0xB3, 0xB6, 0xB9,                    // ヰヱヲンヴヵヶ
};

// Read by both MbcDakuten and JoinMbcMark, so splitting and joining marks follow the same table.
const std::array<uint8_t, 96> m_KataDakuten = BuildKataDakuten();

// ---------------------------------------------------------------------------------------
// One character

uint16_t MbcToSbc(uint16_t c) {
  // A code without a one-byte form comes back unchanged, and callers recognise that by a result
  // above 0xFF. Voiced kana give the byte of their plain letter only.
  if (c <= 0xFF) return c;
  if (c >= 0x8140 && c <= 0x8197) return m_ZenKigoHanKigo[c - 0x8140];
  if (c >= 0x824F && c <= 0x8258) return static_cast<uint16_t>('0' + (c - 0x824F));
  if (c >= 0x8260 && c <= 0x8279) return static_cast<uint16_t>('A' + (c - 0x8260));
  if (c >= 0x8281 && c <= 0x829A) return static_cast<uint16_t>('a' + (c - 0x8281));
  if (c >= 0x829F && c <= 0x82F2) return m_ZenHiraHanKana[c - 0x829F];
  // The zero entry for 0x837F must not pass for a byte, so that code falls through and is returned
  // unchanged.
  if (c >= 0x8340 && c <= 0x8396 && m_ZenKataHanKana[c - 0x8340]) return m_ZenKataHanKana[c - 0x8340];
  return c;
}

// Control bytes, 0x80 and bytes above 0xDF come back unchanged, so a caller that needs a two-byte
// code must filter them first, as WidenSbc does.
uint16_t SbcToMbc(uint16_t c) {
  if (c >= 0x20 && c <= 0x7F) return m_HanKigoZenKigo[c - 0x20];
  if (c >= 0xA0 && c <= 0xDF) return m_HanKanaZenKata[c - 0xA0];
  return c;
}

uint16_t MbcToJis(uint16_t c) {
  unsigned s1 = c >> 8, s2 = c & 0xFF;
  // One-byte characters and other codes below 0x8100 have no row to compute.
  if (s1 < 0x81) return 0;
  // Closes the gap between lead bytes 0x9F and 0xE0, so that the rows count on without a break.
  if (s1 >= 0xE0) s1 -= 0x40;
  // Each lead byte covers two JIS rows. The trail byte picks the row: from 0x9F on it is the
  // second. For 0x82A0 the row is 0x23 + 1 = 0x24 and the column 0xA0 - 0x7E = 0x22, which gives
  // 0x2422.
  unsigned j1 = (s1 - 0x81) * 2 + 0x21, j2;
  if (s2 >= 0x9F) {
    ++j1;
    j2 = s2 - 0x7E;
  } else {
    // Trail byte 0x7F is not used, so from 0x80 on the column is one less: 0x7E gives 0x5F and
    // 0x80 gives 0x60.
    j2 = s2 - 0x1F - (s2 >= 0x80 ? 1 : 0);
  }
  // Nothing is checked here: a bad trail byte or a high lead byte gives a value outside JIS, so
  // callers test the result with IsJis.
  return static_cast<uint16_t>((j1 << 8 | (j2 & 0xFF)) & 0xFFFF);
}

// Reverses MbcToJis and expects a code that passes IsJis.
uint16_t JisToMbc(uint16_t j) {
  unsigned j1 = j >> 8, j2 = j & 0xFF;
  // Two rows share a lead byte. Row 0x5E still gives 0x9F, and row 0x5F jumps to 0xE0.
  unsigned s1 = j1 < 0x5F ? (j1 + 0xE1) >> 1 : (j1 + 0x161) >> 1;
  // An odd row takes the lower trail bytes and steps over 0x7F from column 0x60 on; an even row
  // starts at 0x9F. For 0x2422 this gives lead 0x82 and trail 0xA0.
  unsigned s2 = (j1 & 1) ? (j2 < 0x60 ? j2 + 0x1F : j2 + 0x20) : j2 + 0x7E;
  return static_cast<uint16_t>((s1 << 8 | (s2 & 0xFF)) & 0xFFFF);
}

uint16_t MbcToKata(uint16_t c) {
  // Split in two because the katakana codes skip 0x837F: 0x82DD goes to 0x837E and 0x82DE to
  // 0x8380.
  if (c >= 0x829F && c <= 0x82DD) return static_cast<uint16_t>(c + 0xA1);
  if (c >= 0x82DE && c <= 0x82F2) return static_cast<uint16_t>(c + 0xA2);
  return c;
}

// Katakana above 0x8393 stay katakana, so 0x8394 is left alone although MbcToKata can produce it
// from 0x82F2.
uint16_t MbcToHira(uint16_t c) {
  if (c >= 0x8340 && c <= 0x837E) return static_cast<uint16_t>(c - 0xA1);
  if (c >= 0x8380 && c <= 0x8393) return static_cast<uint16_t>(c - 0xA2);
  return c;
}

// Voiced kana give the byte of their plain letter; WcsToSbs adds the mark from WcDakuten. 255
// means no form, and each half of a surrogate pair gets that answer too.
uint16_t WcToSbc(uint16_t u) {
  if (u <= 0x7E) return u;
  // These characters lie outside the two ranges that a fixed distance can convert below. Most of
  // the pairs mirror the switch in ToWcFull.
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
    case 0x3099: case 0x309B: return 0xDE;
    case 0x309A: case 0x309C: return 0xDF;
    case 0x30FB: return 0xA5;
    case 0x30FC: return 0xB0;
    default: break;
  }
  if (u >= 0xFF01 && u <= 0xFF5E) return static_cast<uint16_t>(u - 0xFEE0);
  if (u >= 0xFF61 && u <= 0xFF9F) return static_cast<uint16_t>(u - 0xFEC0);
  // Both scripts read one table by position; the mapping ignores which of the two the unit came
  // from.
  if (u >= 0x3041 && u <= 0x3094) return m_ZenHiraHanKana[u - 0x3041];
  if (u >= 0x30A1 && u <= 0x30F6) return m_ZenHiraHanKana[u - 0x30A1];
  return 255;
}

uint16_t SbcToWc(uint16_t b) {
  // Failure has two answers: 0 for control bytes and 0xFFFF for the other bytes without a form.
  // SbsToWcsExt tests for both.
  if (b < 0x20) return 0;
  if (b <= 0x7E) return ToWcFull(b);
  // Adding 0xFEC0 gives the half-width unit, so 0xB1 becomes U+FF71, and ToWcFull then widens it
  // to U+30A2.
  if (b >= 0xA1 && b <= 0xDF) return ToWcFull(static_cast<uint16_t>(b + 0xFEC0));
  return 0xFFFF;
}

// U+30F5 and U+30F6 stay as they are; U+30F4 becomes U+3094, unlike in MbcToHira, which leaves its
// Shift_JIS form alone.
uint16_t ToWcHira(uint16_t u) { return u >= 0x30A1 && u <= 0x30F4 ? static_cast<uint16_t>(u - 0x60) : u; }

uint16_t ToWcFull(uint16_t u) {
  // Handled first because the fixed distance used below would send these to other characters.
  switch (u) {
    case 0x20: return 0x3000;
    case 0x22: return 0x201D;
    case 0x27: return 0x2019;
    case 0x2D: return 0x2212;
    case 0x7E: return 0x301C;
    case 0xA5: return 0xFFE5;
    case 0xFF61: return 0x3002;
    case 0xFF62: return 0x300C;
    case 0xFF63: return 0x300D;
    case 0xFF64: return 0x3001;
    case 0xFF65: return 0x30FB;
    case 0xFF70: return 0x30FC;
    case 0xFF9E: return 0x309B;
    case 0xFF9F: return 0x309C;
    default: break;
  }
  if (u >= 0x21 && u <= 0x7D) return static_cast<uint16_t>(u + 0xFEE0);
  // The hiragana table is used because its codes have no hole, so one subtraction turns them into
  // katakana units: U+FF71 reads 0x82A0, and 0x82A0 - 0x51FE = 0x30A2. U+FF70 must stay out, since
  // its entry 0x815B does not follow that distance.
  if ((u >= 0xFF66 && u <= 0xFF6F) || (u >= 0xFF71 && u <= 0xFF9D))
    return static_cast<uint16_t>(m_HanKanaZenHira[u - 0xFF60] - 0x51FE);
  return u;
}

// ---------------------------------------------------------------------------------------
// Shift_JIS and Sbs

int16_t MbsToSbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i];) {
    uint16_t c;
    int k = ReadMbc(src, n, i, &c);
    uint8_t out[2];
    int m = k ? MbcToSbsChar(c, out) : 0;
    // Zero covers both an unreadable character and one without a half-width form.
    if (!m) return o.NoForm();
    // Room is checked for base and mark together, so a full buffer does not leave a base without
    // its mark.
    if (!o.Fits(m)) return -1;
    for (int j = 0; j < m; ++j) o.Put(out[j]);
    i += k;
  }
  return o.Done();
}

int16_t SbsToMbsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap, int kana) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i];) {
    // WidenSbc has no full-width form for these bytes and would stop the conversion, for example
    // at a line break.
    if (src[i] < 0x20) {  // control bytes stay one byte
      if (!o.Fits(1)) return -1;
      o.Put(src[i++]);
      continue;
    }
    int used;
    uint16_t c = WidenSbc(src, n, i, &used);
    if (!c) return o.NoForm();
    // Must follow the join, because JoinMbcMark accepts only katakana: 0xB6 0xDE becomes 0x834B
    // and then 0x82AA. 0xB3 0xDE becomes 0x8394, which MbcToHira leaves as katakana.
    if (!kana) c = MbcToHira(c);
    if (!o.Fits(2)) return -1;
    o.Put2(c);
    i += used;
  }
  return o.Done();
}

int16_t SbsToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return SbsToMbsExt(src, len, dst, cap, 1);
}

int16_t WcsToSbs(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i]; ++i) {
    uint16_t s = WcToSbc(src[i]);
    if (s == 255) return o.NoForm();
    // The mark is read from the source unit, since the byte in s no longer shows the voicing.
    int mark = WcDakuten(src[i]);
    if (!o.Fits(mark ? 2 : 1)) return -1;
    o.Put(static_cast<uint8_t>(s));
    if (mark) o.Put(mark == 1 ? 0xDE : 0xDF);
  }
  return o.Done();
}

int16_t SbsToWcsExt(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap, int kana) {
  UnitSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i];) {
    uint16_t u = SbcToWc(src[i]);
    // Control bytes end the conversion here, whereas SbsToMbsExt lets them through.
    if (u == 0 || u == 0xFFFF) return o.NoForm();
    int used = 1;
    // The next byte is raised to its half-width unit, which is the form JoinWcMark expects: 0xDE
    // becomes U+FF9E. A zero byte becomes 0xFEC0 and joins with nothing.
    if (i + 1 < n) u = JoinWcMark(u, static_cast<uint16_t>(src[i + 1] + 0xFEC0), &used);
    // Joining comes first because only katakana join: 0xB3 0xDE gives U+30F4 and then U+3094.
    if (!kana) u = ToWcHira(u);
    if (!o.Fits(1)) return -1;
    o.Put(u);
    i += used;
  }
  return o.Done();
}

int16_t SbsToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  return SbsToWcsExt(src, len, dst, cap, 1);
}

// ---------------------------------------------------------------------------------------
// JIS

int16_t MbsToJisW(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  UnitSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i];) {
    int used;
    uint16_t j = NextJis(src, n, i, &used);
    // Control characters have no JIS code, so a line break in the source ends the conversion here.
    if (!j) return o.NoForm();
    if (!o.Fits(1)) return -1;
    o.Put(j);
    i += used;
  }
  return o.Done();
}

int16_t MbsToJisA(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i];) {
    int used;
    uint16_t j = NextJis(src, n, i, &used);
    if (!j) return o.NoForm();
    // Capacity is in bytes here, two for each character, where MbsToJisW counts units.
    if (!o.Fits(2)) return -1;
    o.Put2(j);
    i += used;
  }
  return o.Done();
}

int16_t JisToMbsW(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i]; ++i) {
    // JisToMbc computes a code from any input, so the check has to come before it.
    if (!IsJis(src[i])) return o.NoForm();
    if (!o.Fits(2)) return -1;
    o.Put2(JisToMbc(src[i]));
  }
  return o.Done();
}

int16_t JisToMbsA(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  // Only whole pairs are read, and a pair whose first byte is zero ends the text. An odd last byte
  // is ignored.
  for (int i = 0; i + 1 < n && src[i]; i += 2) {
    uint16_t j = static_cast<uint16_t>(src[i] << 8 | src[i + 1]);
    if (!IsJis(j)) return o.NoForm();
    if (!o.Fits(2)) return -1;
    o.Put2(JisToMbc(j));
  }
  return o.Done();
}

// Writes one JIS character into the caller's sink, by way of Shift_JIS. Answers 1 when written, 0
// when there is no form and -1 when there is no room; with 0 or -1 nothing has been written.
static int16_t JisToSbsOne(uint16_t j, ByteSink &o) {
  uint8_t out[2];
  int m = IsJis(j) ? MbcToSbsChar(JisToMbc(j), out) : 0;
  if (!m) return 0;
  if (!o.Fits(m)) return -1;
  for (int k = 0; k < m; ++k) o.Put(out[k]);
  return 1;
}

int16_t JisToSbsW(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i]; ++i) {
    int16_t r = JisToSbsOne(src[i], o);
    // Only the caller turns 0 into NoForm, while -1 goes out as it is.
    if (r <= 0) return r < 0 ? r : o.NoForm();
  }
  return o.Done();
}

int16_t JisToSbsA(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i + 1 < n && src[i]; i += 2) {
    int16_t r = JisToSbsOne(static_cast<uint16_t>(src[i] << 8 | src[i + 1]), o);
    if (r <= 0) return r < 0 ? r : o.NoForm();
  }
  return o.Done();
}

int16_t JisToJisA(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i]; ++i) {
    if (!o.Fits(2)) return -1;
    // Codes are split into bytes without an IsJis test, so a unit outside JIS goes through.
    o.Put2(src[i]);
  }
  // Two units give 5 when the zero byte fits. When the pairs fill the buffer no zero byte is
  // written and the answer is the plain byte count.
  if (o.n < o.cap) {  // the answer counts the terminator
    o.d[o.n] = 0;
    return static_cast<int16_t>(o.n + 1);
  }
  return static_cast<int16_t>(o.n);
}

int16_t JisToJisW(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  UnitSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i + 1 < n && src[i]; i += 2) {
    if (!o.Fits(1)) return -1;
    o.Put(static_cast<uint16_t>(src[i] << 8 | src[i + 1]));
  }
  return o.Done();
}

// ---------------------------------------------------------------------------------------
// EUC-JP

int16_t MbsToEuc(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i];) {
    uint8_t b = src[i];
    // ASCII bytes are the same in both codes.
    if (b < 0x80) {
      if (!o.Fits(1)) return -1;
      o.Put(b);
      ++i;
      continue;
    }
    if (b == 0x80) return o.NoForm();
    if (!IsMbLead(b)) {  // 0xA0-0xDF, 0xFD-0xFF
      // A one-byte katakana grows to two bytes in EUC, the prefix 0x8E and the byte itself, so the
      // output can be longer than the source.
      if (!o.Fits(2)) return -1;
      o.Put(0x8E);
      o.Put(b);
      ++i;
      continue;
    }
    uint16_t c;
    if (!ReadMbc(src, n, i, &c) || !IsMbTrail(static_cast<uint8_t>(c))) return o.NoForm();
    uint16_t j = MbcToJis(c);
    // Two-byte codes from lead 0xF0 up come out above row 0x7E and have no EUC form.
    if (!IsJis(j)) return o.NoForm();
    if (!o.Fits(2)) return -1;
    // EUC is the JIS code with the high bit set in both bytes: 0x82A0 gives 0x2422 and then
    // 0xA4A2.
    o.Put2(static_cast<uint16_t>(j | 0x8080));
    i += 2;
  }
  return o.Done();
}

int16_t EucToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = SourceLength(len);
  for (int i = 0; i < n && src[i];) {
    uint8_t b = src[i];
    if (b < 0x80) {
      if (!o.Fits(1)) return -1;
      o.Put(b);
      ++i;
      continue;
    }
    // Every byte from 0x80 up needs a second one, so a source cut in mid-character fails here.
    if (i + 1 >= n) return o.NoForm();
    uint8_t t = src[i + 1];
    if (b == 0x8E) {  // one-byte character; lead bytes of Shift_JIS cannot stand alone
      if (!((t >= 0xA0 && t <= 0xDF) || t >= 0xFD)) return o.NoForm();
      if (!o.Fits(1)) return -1;
      o.Put(t);
      i += 2;
      continue;
    }
    // The three-byte form that starts with 0x8F is refused here too.
    if (b < 0xA1 || b > 0xFE || t < 0xA1 || t > 0xFE) return o.NoForm();
    if (!o.Fits(2)) return -1;
    // Clearing both high bits gives the JIS code: 0xA4A2 becomes 0x2422 and then 0x82A0.
    o.Put2(JisToMbc(static_cast<uint16_t>((b & 0x7F) << 8 | (t & 0x7F))));
    i += 2;
  }
  return o.Done();
}

namespace {

// A conversion through a second code: first into a local buffer of kCvtBufLen Mid units,
// then second from it into dst. A source without a form in the second code leaves the
// empty result of Sink.
template <typename Sink, typename Mid, typename Src, typename Dst>
int16_t Through(int16_t (*first)(const Src *, int16_t, Mid *, int16_t),
                int16_t (*second)(const Mid *, int16_t, Dst *, int16_t), const Src *src, int16_t len,
                Dst *dst, int16_t cap) {
  // The intermediate text is limited to kCvtBufLen units, however large dst is. A longer one makes
  // the first step fail with -1.
  Mid buf[kCvtBufLen];
  int16_t r = first(src, len, buf, kCvtBufLen);
  // Nothing has been written to dst yet, so the empty result has to be made here. An empty source
  // takes this way as well.
  if (r <= 0) return r < 0 ? r : Sink(dst, cap).NoForm();
  // The count r is passed on as the length, so the second step does not depend on a terminator in
  // buf.
  return second(buf, r, dst, cap);
}

}  // namespace

// The sink named here has to match the destination: UnitSink for 16-bit units, PairSink for byte
// pairs, ByteSink for bytes.
int16_t EucToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  return Through<UnitSink, uint8_t>(EucToMbs, MbsToWcs, src, len, dst, cap);
}

int16_t EucToUcs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return Through<PairSink, uint8_t>(EucToMbs, MbsToUcs, src, len, dst, cap);
}

int16_t WcsToEuc(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return Through<ByteSink, uint8_t>(WcsToMbs, MbsToEuc, src, len, dst, cap);
}

int16_t UcsToEuc(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return Through<ByteSink, uint8_t>(UcsToMbs, MbsToEuc, src, len, dst, cap);
}

// ---------------------------------------------------------------------------------------
// UTF-16 through the Mac Japanese converter

int16_t MbsToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  UnitSink o(dst, cap);
  // The converter takes an explicit length, so the text is measured first and the terminator stays
  // out.
  size_t n = static_cast<size_t>(CountBytes(src, len)), read = 0, written = 0;
  ZvTECStatus st = ZvConvertMacJapaneseToUnicode(ZvMacJapaneseStandardVariant, src, n, o.d,
                                                 static_cast<size_t>(o.cap), &read, &written);
  if (st == ZvTECUnmappableElement)  // again from the start, with the PostScript-screen variant
    st = ZvConvertMacJapaneseToUnicode(ZvMacJapanesePostScriptScrnVariant, src, n, o.d,
                                       static_cast<size_t>(o.cap), &read, &written);
  // The converter wrote straight into the sink's buffer, so the sink has to be told the count
  // before Done can finish the text.
  o.n = static_cast<int>(written);
  if (st == ZvTECNoErr) return o.Done();
  if (st == ZvTECOutputBufferFull) return -1;
  return o.NoForm();
}

int16_t WcsToMbs(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  size_t n = static_cast<size_t>(CountUnits(src, len)), read = 0, written = 0;
  // A unit the standard variant cannot map ends the conversion; there is no second try as in
  // MbsToWcs.
  ZvTECStatus st = ZvConvertUnicodeToMacJapanese(ZvMacJapaneseStandardVariant, src, n, o.d,
                                                 static_cast<size_t>(o.cap), &read, &written);
  o.n = static_cast<int>(written);
  if (st == ZvTECNoErr) return o.Done();
  if (st == ZvTECOutputBufferFull) return -1;
  return o.NoForm();
}

int16_t MbsToUcs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return Through<PairSink, uint16_t>(MbsToWcs, WcsToUcs, src, len, dst, cap);
}

int16_t UcsToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return Through<ByteSink, uint16_t>(UcsToWcs, WcsToMbs, src, len, dst, cap);
}

int16_t MbsToUtf(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return Through<ByteSink, uint16_t>(MbsToWcs, WcsToUtf, src, len, dst, cap);
}

int16_t UtfToMbs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return Through<ByteSink, uint16_t>(UtfToWcs, WcsToMbs, src, len, dst, cap);
}

int16_t MbsToWcsExt(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  int16_t r = MbsToWcs(src, len, dst, cap);
  // References are replaced inside dst. The text can only get shorter, so no capacity is needed.
  return r > 0 ? WcsCharRefToChar(dst, r) : r;
}

int16_t MbsToUcsExt(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  // Does not use Through, because the references must be replaced between the two steps, while the
  // text is still in 16-bit units.
  uint16_t buf[kCvtBufLen];
  int16_t r = MbsToWcs(src, len, buf, kCvtBufLen);
  if (r <= 0) return r < 0 ? r : PairSink(dst, cap).NoForm();
  return WcsToUcs(buf, WcsCharRefToChar(buf, r), dst, cap);
}

int16_t WcsToUcs(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  PairSink o(dst, cap);
  int n = CountUnits(src, len);
  for (int i = 0; i < n; ++i) {
    if (!o.Fits(1)) return -1;
    o.Put(src[i]);
  }
  return o.Done();
}

int16_t UcsToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  UnitSink o(dst, cap);
  // PairCount finds the end, since a single zero byte may be half of a character.
  int n = PairCount(src, len);
  for (int i = 0; i < n; ++i) {
    if (!o.Fits(1)) return -1;
    o.Put(PairAt(src, i));
  }
  return o.Done();
}

// ---------------------------------------------------------------------------------------
// UTF-8

int SetUTF16(uint8_t *buf, uint16_t u) { return ZvUTF8Put(u, buf); }

// A negative value writes nothing; the cast would turn it into a huge code.
int SetUTF32(uint8_t *buf, int32_t value) { return value < 0 ? 0 : ZvUTF8Put(static_cast<uint32_t>(value), buf); }

// The decoder is the strict one, but for surrogates: a lone surrogate that WcsToUtf wrote
// in its three-byte form comes back.
uint16_t GetUTF16(const uint8_t *p, const uint8_t **next) {
  char32_t cp;
  // A four-byte sequence is a character beyond one 16-bit unit, so it is refused. On failure k is
  // 0 and *next stays at p, so a loop that ignores the answer would not advance. U+FFFF itself
  // also answers 0xFFFF; *next tells the two apart.
  int k = p[0] >= 0xF0 ? 0 : ZvUTF8Get(p, 3, &cp, true);
  if (next) *next = p + k;
  return k ? static_cast<uint16_t>(cp) : 0xFFFF;
}

int32_t GetUTF32(const uint8_t *p, const uint8_t **next) {
  char32_t cp;
  int k = ZvUTF8Get(p, 4, &cp, true);
  if (next) *next = p + k;
  return k ? static_cast<int32_t>(cp) : -1;
}

int16_t WcsToUtf(const uint16_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  ByteSink o(dst, cap);
  int n = CountUnits(src, len);
  for (int i = 0; i < n;) {
    uint8_t buf[6];
    int k;
    size_t units;
    // A surrogate pair is read as one character and units says how far to move, so the pair
    // becomes one four-byte sequence. The bound n keeps the read inside the source.
    k = ZvUTF8Put(ZvUTF16Get(src, static_cast<size_t>(n), static_cast<size_t>(i), &units), buf);
    i += static_cast<int>(units);
    if (!o.Fits(k)) return -1;
    for (int j = 0; j < k; ++j) o.Put(buf[j]);
  }
  return o.Done();
}

int16_t UcsToUtf(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return Through<ByteSink, uint16_t>(UcsToWcs, WcsToUtf, src, len, dst, cap);
}

int16_t UtfToWcs(const uint8_t *src, int16_t len, uint16_t *dst, int16_t cap) {
  UnitSink o(dst, cap);
  int n = CountBytes(src, len);
  for (int i = 0; i < n;) {
    char32_t cp;
    // The remaining length is passed along, so a sequence cut off at the end gives 0 and no byte
    // past the source is read.
    int k = ZvUTF8Get(src + i, static_cast<size_t>(n - i), &cp, true);
    if (!k) return o.NoForm();
    uint16_t units[2];
    int m = ZvUTF16Put(cp, units);
    // A character above U+FFFF needs two units; checking for both keeps the pair whole.
    if (!o.Fits(m)) return -1;
    for (int j = 0; j < m; ++j) o.Put(units[j]);
    i += k;
  }
  return o.Done();
}

int16_t UtfToUcs(const uint8_t *src, int16_t len, uint8_t *dst, int16_t cap) {
  return Through<PairSink, uint16_t>(UtfToWcs, WcsToUcs, src, len, dst, cap);
}

// ---------------------------------------------------------------------------------------
// In place

int16_t MbsToHira(uint8_t *str, int16_t len) {
  int n = SourceLength(len), i = 0;
  while (i < n && str[i]) {
    uint16_t c;
    int k = ReadMbc(str, n, i, &c);
    // Hiragana and katakana both take two bytes, so the text keeps its length. Half-width kana are
    // one byte and stay.
    if (k == 2) {
      uint16_t h = MbcToHira(c);
      str[i] = static_cast<uint8_t>(h >> 8);
      str[i + 1] = static_cast<uint8_t>(h);
    }
    // An unreadable byte is stepped over, so the loop moves on even in malformed text.
    i += k ? k : 1;
  }
  return static_cast<int16_t>(i);
}

int16_t JisToHiraW(uint16_t *str, int16_t len) {
  int n = SourceLength(len), i = 0;
  // Katakana fill row 0x25 and hiragana row 0x24 in the same order, so only the row changes:
  // 0x2522 becomes 0x2422. Codes above 0x2573 stay.
  for (; i < n && str[i]; ++i)
    if (str[i] >= 0x2521 && str[i] <= 0x2573) str[i] = static_cast<uint16_t>(str[i] - 0x100);
  return static_cast<int16_t>(i);
}

int16_t JisToHiraA(uint8_t *str, int16_t len) {
  int n = SourceLength(len), i = 0;
  for (; i + 1 < n && str[i]; i += 2)
    if (str[i] == 0x25 && str[i + 1] >= 0x21 && str[i + 1] <= 0x73) str[i] = 0x24;
  return static_cast<int16_t>(i);
}

int16_t EucsToHira(uint8_t *str, int16_t len) {
  int n = SourceLength(len), i = 0;
  while (i < n && str[i]) {
    uint8_t b = str[i];
    // Characters after 0x8E and 0x8F are skipped whole. Otherwise one of their later bytes could
    // be taken for the lead byte 0xA5 and changed.
    if (b == 0x8E) {
      i += 2;
    } else if (b == 0x8F) {
      i += 3;
    } else if (b >= 0xA1 && i + 1 < n) {
      if (b == 0xA5 && str[i + 1] >= 0xA1 && str[i + 1] <= 0xF3) str[i] = 0xA4;
      i += 2;
    } else {
      ++i;
    }
  }
  // Skipping two or three bytes may run past the end when the last character is cut off, so the
  // answer is held to n.
  return static_cast<int16_t>(i < n ? i : n);
}

int16_t WcsToHira(uint16_t *str, int16_t len) {
  int n = SourceLength(len), i = 0;
  for (; i < n && str[i]; ++i) str[i] = ToWcHira(str[i]);
  return static_cast<int16_t>(i);
}

int16_t UcsToHira(uint8_t *str, int16_t len) {
  int n = PairCount(str, len);
  for (int i = 0; i < n; ++i) {
    uint16_t u = ToWcHira(PairAt(str, i));
    str[2 * i] = static_cast<uint8_t>(u >> 8);
    str[2 * i + 1] = static_cast<uint8_t>(u);
  }
  // The answer is in bytes, two for each unit, like the lengths of the other byte-pair functions.
  return static_cast<int16_t>(2 * n);
}

int16_t WcsToFull(uint16_t *str, int16_t len) {
  int n = CountUnits(str, len), r = 0, w = 0;
  while (r < n) {
    uint16_t u = ToWcFull(str[r]);
    int used = 1;
    // The next unit is taken as it stands, because widening it first would hide the mark. U+FF76
    // U+FF9E becomes the single unit U+30AC; w stays at or behind r, so nothing unread is
    // overwritten.
    if (r + 1 < n) u = JoinWcMark(u, str[r + 1], &used);
    str[w++] = u;
    r += used;
  }
  // A zero is written only when the text got shorter. At full length str[w] may lie past the
  // buffer.
  if (w < r) str[w] = 0;
  return static_cast<int16_t>(w);
}

int16_t UcsToFull(uint8_t *str, int16_t len) {
  int n = PairCount(str, len), r = 0, w = 0;
  while (r < n) {
    uint16_t u = ToWcFull(PairAt(str, r));
    int used = 1;
    if (r + 1 < n) u = JoinWcMark(u, PairAt(str, r + 1), &used);
    str[2 * w] = static_cast<uint8_t>(u >> 8);
    str[2 * w + 1] = static_cast<uint8_t>(u);
    ++w;
    r += used;
  }
  // The whole pair is cleared, as one zero byte would not end this text.
  if (w < r) str[2 * w] = str[2 * w + 1] = 0;
  return static_cast<int16_t>(2 * w);
}

namespace {

// The half-width form of a unit and the mark that follows it (0 for none). The mark
// follows only a kana that became a half-width letter.
uint16_t HalfWithMark(uint16_t u, uint16_t *mark) {
  uint16_t h = ToWcHalf(u);
  *mark = 0;
  // Punctuation is left out, so only letters take a mark. The voicing is looked up in u because h
  // has lost it: U+30AC gives U+FF76 and U+FF9E.
  if (h >= 0xFF66 && h <= 0xFF9D) {
    int d = WcDakuten(u);
    if (d) *mark = d == 1 ? 0xFF9E : 0xFF9F;
  }
  return h;
}

// Expands n units read by get() into the same buffer (written by set()) from the end.
template <typename Get, typename Set>
int ExpandHalf(int n, int cap, Get get, Set set) {
  int grown = n;
  uint16_t mark;
  for (int i = 0; i < n; ++i) {
    HalfWithMark(get(i), &mark);
    if (mark) ++grown;
  }
  // Tested before the first write, so after -1 the text is unchanged.
  if (grown > cap) return -1;
  // Runs backwards so that each unit is read before it is overwritten: with U+30AC U+30A2, the
  // second letter goes to place 2, then the mark to place 1 and the first letter to place 0. The
  // mark is stored before its letter because w counts down.
  for (int r = n - 1, w = grown - 1; r >= 0; --r) {
    uint16_t h = HalfWithMark(get(r), &mark);
    if (mark) set(w--, mark);
    set(w--, h);
  }
  return grown;
}

}  // namespace

int16_t WcsToHalf(uint16_t *str, int16_t len, int16_t cap) {
  int c = SourceLength(cap);
  // The length is held to the capacity, so the scan stays inside the buffer even when len says
  // more.
  int n = CountUnits(str, static_cast<int16_t>(SourceLength(len) < c ? SourceLength(len) : c));
  int grown = ExpandHalf(n, c, [&](int i) { return str[i]; }, [&](int i, uint16_t u) { str[i] = u; });
  if (grown < 0) return -1;
  // The text may fill the buffer exactly; it is then left without a terminator.
  if (grown < c) str[grown] = 0;
  return static_cast<int16_t>(grown);
}

int16_t UcsToHalf(uint8_t *str, int16_t len, int16_t cap) {
  // ExpandHalf counts units, so an odd last byte of capacity is not used.
  int c = SourceLength(cap) / 2;  // in units
  int n = PairCount(str, static_cast<int16_t>(SourceLength(len) < 2 * c ? SourceLength(len) : 2 * c));
  int grown = ExpandHalf(
      n, c, [&](int i) { return PairAt(str, i); },
      [&](int i, uint16_t u) {
        str[2 * i] = static_cast<uint8_t>(u >> 8);
        str[2 * i + 1] = static_cast<uint8_t>(u);
      });
  if (grown < 0) return -1;
  PairSink o(str, cap);
  // The sink is laid over text already in place. Its count is in bytes, and Done has only to end
  // the text.
  o.n = 2 * grown;
  return o.Done();
}

// ---------------------------------------------------------------------------------------
// Lengths, copies, Shift_JIS stepping

int16_t LenBcsN(const uint8_t *str, int16_t max) { return static_cast<int16_t>(CountBytes(str, max)); }

int16_t LenWcsN(const uint16_t *str, int16_t max) { return static_cast<int16_t>(CountUnits(str, max)); }

// In bytes, not units, and without the terminating pair.
int16_t LenUcsN(const uint8_t *str, int16_t max) { return static_cast<int16_t>(2 * PairCount(str, max)); }

// dst needs room for n + 1 bytes. The copy may overlap the source, but it does not watch for a
// two-byte character cut by the limit.
uint8_t *CpyBcsN(uint8_t *dst, const uint8_t *src, int16_t n) {
  int k = CountBytes(src, n);
  std::memmove(dst, src, static_cast<size_t>(k));
  dst[k] = 0;
  return dst;
}

uint16_t *CpyWcsN(uint16_t *dst, const uint16_t *src, int16_t n) {
  int k = CountUnits(src, n);
  std::memmove(dst, src, static_cast<size_t>(k) * sizeof(uint16_t));
  dst[k] = 0;
  return dst;
}

uint8_t *CpyUcsN(uint8_t *dst, const uint8_t *src, int16_t n) {
  int k = 2 * PairCount(src, n);
  std::memmove(dst, src, static_cast<size_t>(k));
  // The terminator takes two bytes, so dst needs room for n + 2.
  dst[k] = dst[k + 1] = 0;
  return dst;
}

uint16_t MbsNext(const uint8_t *p) {
  // A lead byte right before the terminator is answered as one byte. MbsInc uses the same test, so
  // the two agree on the step and a loop cannot jump over the terminator.
  if (IsMbLead(p[0]) && p[1]) return static_cast<uint16_t>(p[0] << 8 | p[1]);
  return p[0];
}

const uint8_t *MbsInc(const uint8_t *p) { return IsMbLead(p[0]) && p[1] ? p + 2 : p + 1; }

// ---------------------------------------------------------------------------------------
// Numeric character references

int16_t WcsCharRefToChar(uint16_t *text, int16_t len) {
  int n = CountUnits(text, len), r = 0, w = 0;
  while (r < n) {
    // At least one unit must follow the two opening ones, since text[k] is read next.
    if (text[r] == '&' && r + 2 < n && text[r + 1] == '#') {
      int k = r + 2;
      bool hex = text[k] == 'x' || text[k] == 'X';
      if (hex) ++k;
      // Marks where the digits begin, so that a reference without digits can be told from the
      // value 0.
      int start = k;
      uint32_t value = 0;
      for (; k < n; ++k) {
        uint16_t d = text[k];
        uint32_t digit;
        if (d >= '0' && d <= '9') digit = d - '0';
        else if (hex && d >= 'a' && d <= 'f') digit = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') digit = d - 'A' + 10;
        else break;
        value = value * (hex ? 16 : 10) + digit;
        // Holding the value here also keeps the next multiplication within 32 bits, however many
        // digits follow.
        if (value > 0x10000) value = 0x10000;  // past the range: keeps the reference
      }
      // Zero is refused because it would end the text, and values above 0xFFFE are kept as
      // written. "&#12354;" passes, and its eight units become U+3042.
      if (k > start && k < n && text[k] == ';' && value >= 1 && value <= 0xFFFE) {
        text[w++] = static_cast<uint16_t>(value);
        r = k + 1;
        continue;
      }
    }
    // After a failed reference only its first unit is copied. The rest is scanned again as
    // ordinary text, so a reference starting inside it is still found.
    text[w++] = text[r++];
  }
  if (w < n) text[w] = 0;
  return static_cast<int16_t>(w);
}

// ---------------------------------------------------------------------------------------
// Dispatcher

int StrCvtInit() { return 0; }

int StrCvtFinish() { return 0; }

namespace {

int16_t Convert(uint16_t flags, const void *src, int16_t len, void *dst, int16_t cap) {
  // The source kind is shifted down so that both kinds use the same numbers.
  const int dk = flags & QCVT_DST_MASK, sk = (flags & QCVT_SRC_MASK) >> 8;
  // These flags choose 16-bit units over byte pairs, and with them the unit in which len, cap and
  // the answer count. They matter only for kinds 2 and 5.
  const bool srcW = flags & QCVT_SRC_HOST, dstW = flags & QCVT_DST_HOST;
  auto sb = static_cast<const uint8_t *>(src);
  auto sw = static_cast<const uint16_t *>(src);
  auto db = static_cast<uint8_t *>(dst);
  auto dw = static_cast<uint16_t *>(dst);
  auto known = [](int k) { return (k >= 1 && k <= 6) || k == 14; };
  // An unknown kind gives -1; a pair of known kinds without a conversion gives 0 further down and
  // leaves dst untouched.
  if (!known(sk) || !known(dk)) return -1;
  switch (sk) {
    case 1:
    case 3:
      switch (dk) {
        case 1: return sk == 1 ? CopyBytes(sb, len, db, cap) : MbsToSbs(sb, len, db, cap);
        case 2: return dstW ? MbsToJisW(sb, len, dw, cap) : MbsToJisA(sb, len, db, cap);
        case 3: return sk == 1 ? SbsToMbsExt(sb, len, db, cap, 1) : CopyBytes(sb, len, db, cap);
        case 4: return MbsToEuc(sb, len, db, cap);
        case 5: return dstW ? MbsToWcs(sb, len, dw, cap) : MbsToUcs(sb, len, db, cap);
        case 6: return MbsToUtf(sb, len, db, cap);
        // Can only be kind 14 here, since the test above has let no other number through.
        default: return MbsToYms(sb, len, db, cap);
      }
    case 2:
      switch (dk) {
        case 1: return srcW ? JisToSbsW(sw, len, db, cap) : JisToSbsA(sb, len, db, cap);
        case 2:
          if (srcW && dstW) return CopyUnits(sw, len, dw, cap);
          if (srcW) return JisToJisA(sw, len, db, cap);
          if (dstW) return JisToJisW(sb, len, dw, cap);
          // The last argument selects the end rule: a zero first byte for JIS here, a whole zero
          // pair for UCS below.
          return CopyPairs(sb, len, db, cap, true);
        case 3: return srcW ? JisToMbsW(sw, len, db, cap) : JisToMbsA(sb, len, db, cap);
        default: return 0;
      }
    case 4:
      switch (dk) {
        case 3: return EucToMbs(sb, len, db, cap);
        case 4: return CopyBytes(sb, len, db, cap);
        case 5: return dstW ? EucToWcs(sb, len, dw, cap) : EucToUcs(sb, len, db, cap);
        default: return 0;
      }
    case 5:
      switch (dk) {
        case 3: return srcW ? WcsToMbs(sw, len, db, cap) : UcsToMbs(sb, len, db, cap);
        case 4: return srcW ? WcsToEuc(sw, len, db, cap) : UcsToEuc(sb, len, db, cap);
        case 5:
          if (srcW && dstW) return CopyUnits(sw, len, dw, cap);
          if (srcW) return WcsToUcs(sw, len, db, cap);
          if (dstW) return UcsToWcs(sb, len, dw, cap);
          return CopyPairs(sb, len, db, cap, false);
        case 6: return srcW ? WcsToUtf(sw, len, db, cap) : UcsToUtf(sb, len, db, cap);
        case 14: return srcW ? WcsToYms(sw, len, db, cap) : UcsToYms(sb, len, db, cap);
        default: return 0;
      }
    case 6:
      switch (dk) {
        case 3: return UtfToMbs(sb, len, db, cap);
        case 5: return dstW ? UtfToWcs(sb, len, dw, cap) : UtfToUcs(sb, len, db, cap);
        case 6: return CopyBytes(sb, len, db, cap);
        default: return 0;
      }
    default:  // 14
      switch (dk) {
        case 1: return YmsToSbs(sb, len, db, cap);
        case 3: return YmsToMbsExt(sb, len, db, cap, 1);
        case 5: return dstW ? YmsToWcsExt(sb, len, dw, cap, 1) : YmsToUcsExt(sb, len, db, cap, 1);
        case 14: return CopyBytes(sb, len, db, cap);
        default: return 0;
      }
  }
}

}  // namespace

int16_t StrConvert(uint16_t flags, const void *src, int16_t srcLen, void *dst, int16_t capacity) {
  if (!src || !dst) return -1;
  int16_t r = Convert(flags, src, srcLen, dst, capacity);
  // An error or an empty result leaves nothing for the later steps to change.
  if (r <= 0) return r;
  const int dk = flags & QCVT_DST_MASK;
  const bool dstW = flags & QCVT_DST_HOST;
  auto db = static_cast<uint8_t *>(dst);
  auto dw = static_cast<uint16_t *>(dst);
  // Only the kinds listed have a hiragana step; for the others the flag has no effect. The text
  // keeps its length, so r stays valid.
  if (flags & QCVT_HIRA) {
    switch (dk) {
      case 2: dstW ? JisToHiraW(dw, r) : JisToHiraA(db, r); break;
      case 3: MbsToHira(db, r); break;
      case 4: EucsToHira(db, r); break;
      case 5: dstW ? WcsToHira(dw, r) : UcsToHira(db, r); break;
      default: break;
    }
  }
  // Runs after the hiragana step, so half-width kana widened here stay katakana even when
  // QCVT_HIRA is set.
  if ((flags & 0x4F) == (QCVT_FULL | QCVT_KIND_UCS)) r = dstW ? WcsToFull(dw, r) : UcsToFull(db, r);
  if ((flags & QCVT_HALF) && dk == QCVT_KIND_UCS) {
    // Splitting off marks can lengthen the text, so the full capacity is passed and the answer may
    // become -1 although the conversion itself fitted.
    r = dstW ? WcsToHalf(dw, r, capacity) : UcsToHalf(db, r, capacity);
  } else if ((flags & QCVT_HALF) && dk == QCVT_KIND_MBS) {
    if (r > kCvtBufLen) return -1;
    // MbsToSbs reads from one buffer and writes to another, so the text is moved aside first. The
    // result is no longer than its source, since a two-byte character gives at most a base and a
    // mark.
    uint8_t copy[kCvtBufLen];
    std::memcpy(copy, db, static_cast<size_t>(r));
    r = MbsToSbs(copy, r, db, capacity);
  }
  return r;
}
