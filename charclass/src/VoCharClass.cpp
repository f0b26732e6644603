// Character classes and kana conversions.
//
// Hiragana U+3041-U+3096 and katakana U+30A1-U+30F6 run parallel, 0x60 apart, so
// one set of sound-mark tables (86 entries, in kana order) serves both scripts.
#include "VoCharClass.h"

#include <cstdint>
#include <iterator>

namespace {

constexpr VoUniChar kHiraFirst = 0x3041;
constexpr VoUniChar kHiraLast = 0x3096;
constexpr VoUniChar kKataFirst = 0x30A1;
constexpr VoUniChar kKataLast = 0x30F6;
constexpr VoUniChar kHanKataFirst = 0xFF61;
constexpr VoUniChar kHanKataLast = 0xFF9F;
constexpr VoUniChar kHiraToKata = 0x60;
constexpr VoUniChar kAsciiToWide = 0xFEE0;

constexpr VoUniChar kDakuten = 0x309B;    // ゛
constexpr VoUniChar kHandakuten = 0x309C; // ゜
constexpr VoUniChar D = kDakuten;
constexpr VoUniChar H = kHandakuten;

// Amount that turns a kana into its voiced form; 0 where it has none.
constexpr int8_t _dakuonShift[] = {
    0, 0, 0, 0, 0, 78, 0, 0, 0, 0,            // ぁ あ ぃ い ぅ う ぇ え ぉ お
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0,             // か が き ぎ く ぐ け げ こ ご
    1, 0, 1, 0, 1, 0, 1, 0, 1, 0,             // さ ざ し じ す ず せ ぜ そ ぞ
    1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0,          // た だ ち ぢ っ つ づ て で と ど
    0, 0, 0, 0, 0,                            // な に ぬ ね の
    1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, // は ば ぱ ひ び ぴ ふ ぶ ぷ へ べ ぺ ほ ぼ ぽ
    0, 0, 0, 0, 0,                            // ま み む め も
    0, 0, 0, 0, 0, 0,                         // ゃ や ゅ ゆ ょ よ
    0, 0, 0, 0, 0,                            // ら り る れ ろ
    0, 0, 0, 0, 0, 0,                         // ゎ わ ゐ ゑ を ん
    0, 0, 0,                                  // ゔ ゕ ゖ
};

// Amount that turns a kana into its semi-voiced form (the は row only).
constexpr int8_t _handakuonShift[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0,
    2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0,
    0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,
    0, 0, 0,
};

// Sound mark carried by a kana: ゛ for voiced, ゜ for semi-voiced, else 0.
constexpr VoUniChar _isDakuHandaku[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, D, 0, D, 0, D, 0, D, 0, D,
    0, D, 0, D, 0, D, 0, D, 0, D,
    0, D, 0, D, 0, 0, D, 0, D, 0, D,
    0, 0, 0, 0, 0,
    0, D, H, 0, D, H, 0, D, H, 0, D, H, 0, D, H,
    0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,
    D, 0, 0,
};

// Amount back to the plain kana.
constexpr int8_t _seionShift[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, -1, 0, -1, 0, -1, 0, -1, 0, -1,
    0, -1, 0, -1, 0, -1, 0, -1, 0, -1,
    0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1,
    0, 0, 0, 0, 0,
    0, -1, -2, 0, -1, -2, 0, -1, -2, 0, -1, -2, 0, -1, -2,
    0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0,
    -78, 0, 0,
};

// Half-width form of U+30A1-U+30F7: the plain kana without its mark; 0 for none.
constexpr VoUniChar _zenToHanKata[] = {
    0xFF67, 0xFF71, 0xFF68, 0xFF72, 0xFF69, 0xFF73, 0xFF6A, 0xFF74, 0xFF6B, 0xFF75, // ァ-オ
    0xFF76, 0xFF76, 0xFF77, 0xFF77, 0xFF78, 0xFF78, 0xFF79, 0xFF79, 0xFF7A, 0xFF7A, // カ-ゴ
    0xFF7B, 0xFF7B, 0xFF7C, 0xFF7C, 0xFF7D, 0xFF7D, 0xFF7E, 0xFF7E, 0xFF7F, 0xFF7F, // サ-ゾ
    0xFF80, 0xFF80, 0xFF81, 0xFF81, 0xFF6F, 0xFF82, 0xFF82, 0xFF83, 0xFF83, 0xFF84, 0xFF84, // タ-ド
    0xFF85, 0xFF86, 0xFF87, 0xFF88, 0xFF89,                                         // ナ-ノ
    0xFF8A, 0xFF8A, 0xFF8A, 0xFF8B, 0xFF8B, 0xFF8B, 0xFF8C, 0xFF8C, 0xFF8C,         // ハ-プ
    0xFF8D, 0xFF8D, 0xFF8D, 0xFF8E, 0xFF8E, 0xFF8E,                                 // ヘ-ポ
    0xFF8F, 0xFF90, 0xFF91, 0xFF92, 0xFF93,                                         // マ-モ
    0xFF6C, 0xFF94, 0xFF6D, 0xFF95, 0xFF6E, 0xFF96,                                 // ャ-ヨ
    0xFF97, 0xFF98, 0xFF99, 0xFF9A, 0xFF9B,                                         // ラ-ロ
    0xFF9C, 0xFF9C, 0xFF72, 0xFF74, 0xFF66, 0xFF9D,                                 // ヮ ワ ヰ ヱ ヲ ン
    0xFF73, 0xFF76, 0xFF79, 0,                                                      // ヴ ヵ ヶ ヷ
};

// Full-width form of U+FF61-U+FF9F; the sound marks give the spacing ゛ and ゜.
constexpr VoUniChar _hanToZenKata[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB,                         // ｡ ｢ ｣ ､ ･
    0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,                 // ｦ ｧ ｨ ｩ ｪ ｫ
    0x30E3, 0x30E5, 0x30E7, 0x30C3, 0x30FC,                         // ｬ ｭ ｮ ｯ ｰ
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,                         // ｱ-ｵ
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,                         // ｶ-ｺ
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,                         // ｻ-ｿ
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,                         // ﾀ-ﾄ
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,                         // ﾅ-ﾉ
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,                         // ﾊ-ﾎ
    0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,                         // ﾏ-ﾓ
    0x30E4, 0x30E6, 0x30E8,                                         // ﾔ ﾕ ﾖ
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED,                         // ﾗ-ﾛ
    0x30EF, 0x30F3, kDakuten, kHandakuten,                          // ﾜ ﾝ ﾞ ﾟ
};

constexpr size_t kKanaCount = kHiraLast - kHiraFirst + 1;
static_assert(kKataLast - kKataFirst + 1 == kKanaCount);
static_assert(std::size(_dakuonShift) == kKanaCount);
static_assert(std::size(_handakuonShift) == kKanaCount);
static_assert(std::size(_isDakuHandaku) == kKanaCount);
static_assert(std::size(_seionShift) == kKanaCount);
static_assert(std::size(_zenToHanKata) == kKanaCount + 1);
static_assert(std::size(_hanToZenKata) == kHanKataLast - kHanKataFirst + 1);

constexpr bool InRange(VoUniChar c, VoUniChar first, VoUniChar last) {
  return c >= first && c <= last;
}

// Index of a hiragana or katakana unit into the sound-mark tables, or -1.
constexpr int KanaIndex(VoUniChar c) {
  if (InRange(c, kHiraFirst, kHiraLast)) return c - kHiraFirst;
  if (InRange(c, kKataFirst, kKataLast)) return c - kKataFirst;
  return -1;
}

constexpr VoUniChar Shifted(VoUniChar c, int shift) { return static_cast<VoUniChar>(c + shift); }

// The four ASCII characters whose full-width partners are typographic, plus ¥.
struct Partner {
  VoUniChar han;
  VoUniChar zen;
};
constexpr Partner kTypographic[] = {
    {0x0022, 0x201D}, {0x0027, 0x2019}, {0x002D, 0x2212}, {0x007E, 0x301C}, {0x00A5, 0xFFE5},
};

constexpr bool IsTypographicZen(VoUniChar c) {
  for (const Partner &p : kTypographic)
    if (p.zen == c) return true;
  return false;
}

constexpr VoUniChar TypographicToHan(VoUniChar c) {
  for (const Partner &p : kTypographic)
    if (p.zen == c) return p.han;
  return 0;
}

constexpr VoUniChar TypographicToZen(VoUniChar c) {
  for (const Partner &p : kTypographic)
    if (p.han == c) return p.zen;
  return 0;
}

// ASCII partner of a full-width unit, 0 when it has none.
constexpr VoUniChar ZenToAscii(VoUniChar c) {
  if (VoUniChar t = TypographicToHan(c)) return t;
  if (c == 0x3000) return 0x0020;
  if (InRange(c, 0xFF01, 0xFF5E)) return static_cast<VoUniChar>(c - kAsciiToWide);
  return 0;
}

// Full-width partner of an ASCII unit or ¥, 0 when it has none.
constexpr VoUniChar AsciiToZen(VoUniChar c) {
  if (VoUniChar t = TypographicToZen(c)) return t;
  if (c == 0x0020) return 0x3000;
  if (InRange(c, 0x0021, 0x007E)) return static_cast<VoUniChar>(c + kAsciiToWide);
  return 0;
}

}  // namespace

extern "C" {

bool VoIsZenHira(VoUniChar c) {
  return InRange(c, kHiraFirst, kHiraLast) || c == kDakuten || c == kHandakuten || c == 0x30FC;
}

bool VoIsZenKata(VoUniChar c) {
  return InRange(c, kKataFirst, kKataLast) || c == kDakuten || c == kHandakuten || c == 0x30FC;
}

bool VoIsHanKata(VoUniChar c) { return InRange(c, kHanKataFirst, kHanKataLast); }

bool VoIsZenAlpha(VoUniChar c) { return InRange(c, 0xFF21, 0xFF3A) || InRange(c, 0xFF41, 0xFF5A); }

bool VoIsHanAlpha(VoUniChar c) { return InRange(c, 'A', 'Z') || InRange(c, 'a', 'z'); }

bool VoIsAlpha(VoUniChar c) { return VoIsZenAlpha(c) || VoIsHanAlpha(c); }

bool VoIsZenNumber(VoUniChar c) { return InRange(c, 0xFF10, 0xFF19); }

bool VoIsHanNumber(VoUniChar c) { return InRange(c, '0', '9'); }

bool VoIsNumber(VoUniChar c) { return VoIsZenNumber(c) || VoIsHanNumber(c); }

bool VoIsZenEnglish(VoUniChar c) {
  return InRange(c, 0xFF01, 0xFF5E) || c == 0x3000 || IsTypographicZen(c);
}

bool VoIsHanEnglish(VoUniChar c) { return InRange(c, 0x0020, 0x007E) || c == 0x00A5 || c == 0x203E; }

bool VoIsZenJapaneseSymbol(VoUniChar c) {
  return InRange(c, 0x3000, 0x300D) || IsTypographicZen(c) || c == kDakuten || c == kHandakuten ||
         c == 0x30FB || c == 0x30FC;
}

bool VoIsHanJapaneseSymbol(VoUniChar c) {
  return InRange(c, 0xFF61, 0xFF65) || c == 0xFF9E || c == 0xFF9F;
}

bool VoIsZenBracket(VoUniChar c) {
  return c == 0xFF08 || c == 0xFF09 || c == 0xFF3B || c == 0xFF3D || c == 0xFF5B || c == 0xFF5D;
}

bool VoIsHanBracket(VoUniChar c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

bool VoIsZenDTPKigou(VoUniChar c) {
  return c == 0xFF01 || InRange(c, 0xFF03, 0xFF06) || c == 0xFF0A || c == 0xFF0B || c == 0xFF0F ||
         InRange(c, 0xFF1A, 0xFF20) || InRange(c, 0xFF3E, 0xFF40) || c == 0xFF5C ||
         IsTypographicZen(c);
}

bool VoIsHanDTPKigou(VoUniChar c) {
  return InRange(c, 0x0021, 0x0027) || c == 0x002A || c == 0x002B || c == 0x002D || c == 0x002F ||
         InRange(c, 0x003A, 0x0040) || InRange(c, 0x005E, 0x0060) || c == 0x007C || c == 0x007E ||
         c == 0x00A5;
}

bool VoIsHanEnglishSymbol(VoUniChar c) {
  return InRange(c, 0x0020, 0x002F) || InRange(c, 0x003A, 0x0040) || InRange(c, 0x005B, 0x0060) ||
         InRange(c, 0x007B, 0x007E) || c == 0x00A5;
}

bool VoConvertDakuon(VoUniChar c, VoUniChar *out) {
  int i = KanaIndex(c);
  if (i < 0 || _dakuonShift[i] == 0) return false;
  if (out) *out = Shifted(c, _dakuonShift[i]);
  return true;
}

bool VoConvertHandakuon(VoUniChar c, VoUniChar *out) {
  int i = KanaIndex(c);
  if (i < 0 || _handakuonShift[i] == 0) return false;
  if (out) *out = Shifted(c, _handakuonShift[i]);
  return true;
}

VoUniChar VoStripDakuonHandakuon(VoUniChar c, VoUniChar *markOut) {
  VoUniChar mark = 0;
  int i = KanaIndex(c);
  if (i >= 0) {
    mark = _isDakuHandaku[i];
    c = Shifted(c, _seionShift[i]);
  }
  if (markOut) *markOut = mark;
  return c;
}

VoUniChar VoConvertZenHiraToZenKata(VoUniChar c) {
  return InRange(c, kHiraFirst, kHiraLast) ? static_cast<VoUniChar>(c + kHiraToKata) : c;
}

VoUniChar VoConvertZenKataToZenHira(VoUniChar c, int type) {
  if (!InRange(c, kKataFirst, kKataLast)) return c;
  if (c == 0x30F5 || c == 0x30F6) {  // ヵ ヶ
    switch (type & 0xFF) {
      case 1: return c == 0x30F5 ? 0x304B : 0x3051;  // か け
      case 2: return static_cast<VoUniChar>(c - kHiraToKata);  // ゕ ゖ
      default: return c;
    }
  }
  return static_cast<VoUniChar>(c - kHiraToKata);
}

VoUniChar VoConvertZenKataToHanKata(VoUniChar c) {
  switch (c) {
    case 0x3001: return 0xFF64;  // 、
    case 0x3002: return 0xFF61;  // 。
    case kDakuten: return 0xFF9E;
    case kHandakuten: return 0xFF9F;
    case 0x30FB: return 0xFF65;  // ・
    case 0x30FC: return 0xFF70;  // ー
    default: break;
  }
  // ヷ has no half-width form of its own: it stays as it is.
  if (InRange(c, kKataFirst, kKataLast + 1)) {
    VoUniChar han = _zenToHanKata[c - kKataFirst];
    return han ? han : c;
  }
  return c;
}

VoUniChar VoConvertZenToHanKata(VoUniChar c) {
  return VoConvertZenKataToHanKata(VoConvertZenHiraToZenKata(c));
}

VoUniChar VoConvertHanKataToZenKata(VoUniChar c) {
  return InRange(c, kHanKataFirst, kHanKataLast) ? _hanToZenKata[c - kHanKataFirst] : c;
}

VoUniChar VoConvertHanKataToZenHira(VoUniChar c) {
  VoUniChar zen = VoConvertHanKataToZenKata(c);
  return InRange(zen, kKataFirst, kKataLast) ? static_cast<VoUniChar>(zen - kHiraToKata) : zen;
}

VoUniChar VoConvertHanToZenEnglish(VoUniChar c) {
  VoUniChar zen = AsciiToZen(c);
  return zen ? zen : c;
}

VoUniChar VoConvertZenToHanEnglish(VoUniChar c) {
  VoUniChar han = ZenToAscii(c);
  return han ? han : c;
}

VoUniChar VoConvertZenToHanJapaneseSymbol(VoUniChar c) {
  switch (c) {
    case 0x3001: return 0xFF64;  // 、
    case 0x3002: return 0xFF61;  // 。
    case 0x300C: return 0xFF62;  // 「
    case 0x300D: return 0xFF63;  // 」
    case kDakuten: return 0xFF9E;
    case kHandakuten: return 0xFF9F;
    case 0x30FB: return 0xFF65;  // ・
    case 0x30FC: return 0xFF70;  // ー
    case 0x3000: return 0x0020;
    default: break;
  }
  VoUniChar han = TypographicToHan(c);
  return han ? han : c;
}

VoUniChar VoConvertHanToZenJapaneseSymbol(VoUniChar c) { return VoConvertHanKataToZenKata(c); }

VoUniChar VoConvertZenToHanBracket(VoUniChar c) {
  return VoIsZenBracket(c) ? static_cast<VoUniChar>(c - kAsciiToWide) : c;
}

VoUniChar VoConvertHanToZenBracket(VoUniChar c) {
  return VoIsHanBracket(c) ? static_cast<VoUniChar>(c + kAsciiToWide) : c;
}

VoUniChar VoConvertZenToHanDTPKigou(VoUniChar c) { return VoIsZenDTPKigou(c) ? ZenToAscii(c) : c; }

VoUniChar VoConvertHanToZenDTPKigou(VoUniChar c) { return VoIsHanDTPKigou(c) ? AsciiToZen(c) : c; }

}  // extern "C"
