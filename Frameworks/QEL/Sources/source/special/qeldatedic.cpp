/*
 * Supplies words by rule instead of by lookup: dates and times, text kept as typed, and a fallback
 * for unknown readings. The three FindRecords methods share one path: copy the list's key into a
 * local buffer, measure how many units from its start belong together, choose a grammar code, and
 * append the result to the same list with that covered length. The character tests and particle
 * helpers hold no state; the one input besides the key is m_Len, which QUnknownDic reads at the
 * start of its search.
 */
#include "qeldatedic.h"

#include "qelrec.h"
#include "qelstr.h"
#include "qelvdrec.h"
#include "ZvUnicode.h"

namespace {

const uint32_t kWordId = 0x000010;

// ---------------------------------------------------------------------------------------
// Dates and times.

struct DateChars {
  const uint16_t *k;
  int n;
  // Fixes the width for the whole match: digits, colons and separators of the other width count as
  // no match.
  bool full;
  // Digit of the match's width at i, or -1.
  int D(int i) const {
    // Answering -1 past the end lets the matchers probe ahead without checking the length first.
    if (i >= n) return -1;
    if (full) return VdIsFullDigit(k[i]) ? k[i] - 0xFF10 : -1;
    return VdIsAsciiDigit(k[i]) ? k[i] - u'0' : -1;
  }
  bool Colon(int i) const { return i < n && k[i] == (full ? 0xFF1A : u':'); }
  bool Sep(int i) const {
    if (i >= n) return false;
    return full ? (k[i] == 0xFF0F || k[i] == 0x2212) : (k[i] == u'/' || k[i] == u'-');
  }
  // Two digits 00-59 at i.
  bool Sixty(int i) const { return D(i) >= 0 && D(i) <= 5 && D(i + 1) >= 0; }
  // Two digits lo..31 at i (lo 0 or 10).
  bool Day2(int i, int lo) const {
    int a = D(i), b = D(i + 1);
    if (a < 0 || b < 0) return false;
    int v = a * 10 + b;
    return v >= lo && v <= 31;
  }
};

// The one-digit hour is tried first: 9:30 gives 4 and 9:30:15 gives 7. A colon after the minutes
// must lead to valid seconds, so 9:30:7 gives 0 and is not cut back to 9:30.
int MatchTime(const DateChars &c) {
  // H:MM[:SS]
  if (c.D(0) >= 0 && c.Colon(1) && c.Sixty(2)) {
    if (!c.Colon(4)) return 4;
    if (c.Sixty(5)) return 7;
  }
  // HH:MM[:SS]
  if (c.D(0) >= 0 && c.D(0) <= 2 && c.D(1) >= 0 && c.Colon(2) && c.Sixty(3)) {
    if (!c.Colon(5)) return 5;
    if (c.Sixty(6)) return 8;
  }
  return 0;
}

int MatchDate(const DateChars &c) {
  // Only years that begin with 19 or 20 are taken, which keeps other digit runs with a slash or
  // hyphen from being read as dates.
  if (!(c.D(0) == 1 && c.D(1) == 9) && !(c.D(0) == 2 && c.D(1) == 0)) return 0;
  if (c.D(2) < 0 || c.D(3) < 0 || !c.Sep(4)) return 0;
  const uint16_t sep = c.k[4];
  // Both separators must be the same character: 2012/1-5 is no date.
  auto same = [&](int i) { return c.Sep(i) && c.k[i] == sep; };
  // Month 1-9 in one digit.
  if (c.D(5) >= 1 && same(6)) {
    // Two-digit days go first so that 2012/1/25 covers 9 units; 2012/1/5 falls through to 8. After
    // a one-digit month a day written 05 fails both tests.
    if (c.Day2(7, 10)) return 9;
    if (c.D(7) >= 1) return 8;
    return 0;
  }
  // Month 00-09.
  if (c.D(5) == 0 && c.D(6) >= 0 && same(7)) return c.Day2(8, 0) ? 10 : 0;
  // Month 10-12: day 1-9, 01-09 or 10-31.
  if (c.D(5) == 1 && c.D(6) >= 0 && c.D(6) <= 2 && same(7)) {
    if (c.Day2(8, 1)) return 10;
    if (c.D(8) >= 1) return 9;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Classes of the as-typed and unknown-word runs.

enum Kind { K_OTHER, K_LETTER, K_DIGIT, K_SYMBOL };

uint32_t TypedClass(uint32_t cp) {
  // Accented Latin letters count as lower case whatever GetWcType says of them; the two exclusions
  // are the signs × and ÷, which lie inside the range.
  if (cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) return QCT_LOWER;
  return cp < 0x10000 ? GetWcType(static_cast<uint16_t>(cp)) : GetWcType32(cp);
}

Kind KindOf(uint32_t t) {
  if (t & (QCT_UPPER | QCT_LOWER)) return K_LETTER;
  if (t & QCT_DIGIT) return K_DIGIT;
  if (t & QCT_PUNCT) return K_SYMBOL;
  return K_OTHER;
}

bool IsWave(uint16_t c) { return c == 0x301C || c == 0xFF5E; }

bool In(uint16_t c, const char16_t *set) {
  for (; *set; ++set)
    if (c == *set) return true;
  return false;
}

// Small kana, sound marks and long-vowel marks.
bool IsSmallOrMark(uint16_t c, uint32_t t) {
  if (t & QCT_KINSOKU2) return true;
  return In(c, u"っッゎヮゕゖヵヶ");
}

// Positions outside the key read as 0, and In stops at the end of its set before comparing, so 0
// belongs to no set. Callers can look past either edge without a test.
uint16_t At(const uint16_t *k, int n, int i) { return (i >= 0 && i < n) ? k[i] : 0; }

// Particle that begins at i: its length, 0 when none (or when a small kana follows it).
int ChkFuzNext(const uint16_t *k, int n, int i) {
  const uint16_t a = At(k, n, i), b = At(k, n, i + 1);
  int len = 0;
  // Two-character particles are tested first, so でも counts as 2 and not as で with 1.
  if ((a == u'か' && b == u'ら') || (a == u'よ' && b == u'り')) len = 2;
  else if (a == u'で' && (b == u'も' || b == u'は')) len = 2;
  else if (In(a, u"とにのはへもやをがで")) len = 1;
  if (len && In(At(k, n, i + len), u"ぁぃぅぇぉゃゅょっゎ")) return 0;
  return len;
}

// Particle that ends at prev (p2 the character before it, c the one after).
int ChkFuzPrep(uint16_t p2, uint16_t prev, uint16_t c, uint16_t afterC) {
  if ((p2 == u'か' && prev == u'ら') || (p2 == u'で' && (prev == u'は' || prev == u'も')) ||
      (p2 == u'よ' && prev == u'り'))
    return 2;
  if (In(prev, u"とにのはへもやをが")) return 1;
  if (prev == u'で') {
    // で before も or は is held back with 0, so the caller takes one more character and finds the
    // two-character particle on its next step. If a small kana follows that character, で stands as
    // a particle by itself.
    if ((c == u'も' || c == u'は') && !In(afterC, u"ぁぃぅぇぉゃゅょっゎ")) return 0;
    return 1;
  }
  return 0;
}

// Particle at the end of a word of length n.
int TailParticle(const uint16_t *k, int n) {
  if (n >= 2) {
    uint16_t a = k[n - 2], b = k[n - 1];
    if ((a == u'か' && b == u'ら') || (a == u'で' && (b == u'は' || b == u'も')) ||
        (a == u'よ' && b == u'り'))
      return 2;
  }
  if (n >= 1 && In(k[n - 1], u"とにのはへもやをがで")) return 1;
  return 0;
}

bool EndsWith(const uint16_t *k, int end, const char16_t *s, int len) {
  if (end < len) return false;
  for (int i = 0; i < len; ++i)
    if (k[end - len + i] != s[i]) return false;
  return true;
}

// A mark that the hiragana word is a loanword written in hiragana.
bool IsGairai(uint16_t prev, uint16_t c, uint16_t next) {
  // Judges a small kana by the one before it: ぉ after ふ or ぃ after て marks a loanword, while ゃ
  // after き does not. A long mark counts too, except at the start, after a small vowel or before
  // っ.
  switch (c) {
    case u'ぁ':
    case u'ぉ': return In(prev, u"うくぐつとどふゔ");
    case u'ぃ': return In(prev, u"うきぎくぐしじちぢつてでとどにひびぴふみりゔ");
    case u'ぅ': return In(prev, u"くぐとど");
    case u'ぇ': return In(prev, u"いうきぎくぐしじちぢつてでとどにひびぴふみりゔ");
    case u'ゃ':
    case u'ゅ':
    case u'ょ': return In(prev, u"てでふゔ");
    case u'ー': return prev != 0 && !In(prev, u"ぁぃぅぇぉ") && next != u'っ';
    default: return false;
  }
}

bool IsIdeograph(uint32_t t32) {
  return (t32 & (QCT_CJK | QCT_CJKEXTA | QCT_PLANE2 | QCT_PLANE2B | QCT_PLANE15)) != 0;
}

int Units(uint32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// Code point at i (a pair combined only when both halves lie within n).
uint32_t CpAt(const uint16_t *k, int n, int i) {
  // A pair cut off by n comes back as its bare first half, so Units never leads a caller beyond
  // the key.
  uint16_t a = k[i];
  if (ZvIsHighSurrogate(a) && i + 1 < n && ZvIsLowSurrogate(k[i + 1]))
    return ZvSurrogatePair(a, k[i + 1]);
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------------------

int QDateDic::Match(const uint16_t *key, int n, bool *full) {
  // The shortest form, H:MM, takes four units.
  if (n < 4) return 0;
  DateChars c{key, n, false};
  if (VdIsFullDigit(key[0])) c.full = true;
  else if (!VdIsAsciiDigit(key[0])) return 0;
  *full = c.full;
  int len = MatchTime(c);
  if (!len) len = MatchDate(c);
  // Without this test 9:300 would match as 9:30, and 2012/1/32 as 2012/1/3 once 32 has failed as a
  // day.
  if (!len || c.D(len) >= 0) return 0;  // nothing, or the number goes on
  return len;
}

QELStatus QDateDic::FindRecords(QRecList *list) {
  uint16_t key[VKEY_MAX + 1];
  const int n = VdListKey(list, key);
  bool full = false;
  const int len = Match(key, n, &full);
  if (!len) return QS_NotFound;
  const uint8_t grm = VGRM_SPECIAL;
  // The typed width comes first, so its entry is appended ahead of the other one. Each entry holds
  // a code for the notation and not the text itself.
  const uint8_t codes[2] = {static_cast<uint8_t>(full ? QREC_HYOKI_KATA : QREC_HYOKI_HAN),
                            static_cast<uint8_t>(full ? QREC_HYOKI_HAN : QREC_HYOKI_KATA)};
  bool taken = false;
  for (uint8_t code : codes) {
    QVdEntry entry;
    entry.AddCode(code, code == QREC_HYOKI_KATA ? 0x010010 : 0x010020, &grm, 1);
    // One accepted entry is enough for success; a refused one does not stop the other.
    if (entry.Append(list, VDIC_DIGMIX, static_cast<uint16_t>(len)) == QS_Success) taken = true;
  }
  return taken ? QS_Success : QS_NotFound;
}

// ---------------------------------------------------------------------------------------

QELStatus QMuhenkanDic::FindRecords(QRecList *list) {
  uint16_t key[VKEY_MAX + 1];
  const int n = VdListKey(list, key);
  if (n == 0) return QS_NotFound;
  const uint32_t t0 = TypedClass(key[0]);
  // The first character decides which kind of run this is: katakana, or text without the QCT_ZEN
  // bit. Anything else, an unclassified character included, is refused.
  if (t0 == 0 || ((t0 & QCT_ZEN) && !(t0 & QCT_KATA))) return QS_NotFound;
  const bool kata = (t0 & QCT_KATA) != 0;
  Kind prev = KindOf(t0);
  bool allDigit = prev == K_DIGIT, allLetter = prev == K_LETTER, mixed = false;
  int i = 1;
  for (; i < n; ++i) {
    const uint16_t c = key[i];
    const uint32_t t = TypedClass(c);
    if (t == 0) break;
    if (kata ? !(t & QCT_KATA) : (t & QCT_ZEN) != 0) break;
    Kind kind = KindOf(t);
    // Keeps numbers such as 1,234 or 3.5 all digits. The mark needs an ASCII digit after it and
    // nothing but digits before it, so the final comma of 12, keeps its own kind.
    if (allDigit && (c == u'.' || c == u',') && i + 1 < n && VdIsAsciiDigit(key[i + 1]))
      kind = K_DIGIT;
    allDigit = allDigit && kind == K_DIGIT;
    allLetter = allLetter && kind == K_LETTER;
    // mixed is set when a letter or digit is directly followed by another kind, as in abc1. A
    // K_OTHER character clears it, and a later change can set it again.
    if (kind == K_OTHER) mixed = false;
    else if ((prev == K_LETTER || prev == K_DIGIT) && kind != prev) mixed = true;
    prev = kind;
  }
  // The order matters: pure digits or letters win, then a mixture; only after these does the first
  // character's class count.
  const uint8_t grm = allDigit ? VGRM_DIGITS
                      : allLetter ? VGRM_LETTERS
                      : mixed ? VGRM_SPECIAL
                      : (t0 & QCT_PUNCT) ? VGRM_SYMBOL
                      : VGRM_NOUN;
  QVdEntry entry;
  if (!entry.AddWcs(key, i, kWordId, &grm, 1)) return QS_NotFound;
  return entry.Append(list, VDIC_KANA, static_cast<uint16_t>(i));
}

// ---------------------------------------------------------------------------------------

QELStatus QUnknownDic::FindRecords(QRecList *list) {
  uint16_t key[VKEY_MAX + 1];
  const int n = VdListKey(list, key);
  if (n == 0) return QS_NotFound;

  int covered = 0;
  int tail = 0;
  bool particleEnded = false;
  bool plain = false;  // the covered text is written as it is
  // A length set in m_Len replaces the scan and is cut to the key. Such text is written as it is
  // unless it is all hiragana, which goes through the word handling below.
  if (m_Len >= 1 && m_Len <= VKEY_MAX) {
    covered = m_Len < n ? m_Len : n;
    plain = true;
    bool hira = true;
    for (int i = 0; i < covered; ++i)
      if (!(GetWcType(key[i]) & QCT_HIRA)) hira = false;
    if (hira) plain = false;
  } else {
    const uint32_t cp0 = CpAt(key, n, 0);
    const uint32_t t32 = GetWcType32(cp0);
    if (IsIdeograph(t32)) {
      covered = Units(cp0);
      if (covered < n) {
        const uint32_t vs = CpAt(key, n, covered);
        // A variation selector belongs to the ideograph before it. It lies above 0xFFFF and so
        // takes two more units.
        if (vs >= 0xE0100 && vs <= 0xE01EF) covered += 2;
      }
      plain = true;
    } else if (t32 & QCT_PLANE14) {
      covered = Units(cp0);
      plain = true;
    } else {
      const bool kanaStart = (GetWcType(key[0]) & (QCT_HIRA | QCT_KATA)) != 0 && cp0 < 0x10000;
      auto classOf = [&](uint32_t cp) -> uint32_t {
        // The wave dash and the full-width tilde act like a long-vowel mark when the key starts
        // with kana, and like a full-width symbol otherwise.
        if (cp < 0x10000 && IsWave(static_cast<uint16_t>(cp)))
          return kanaStart ? (QCT_ZEN | QCT_HIRA | QCT_KATA | QCT_KINSOKU2) : (QCT_ZEN | QCT_PUNCT);
        return cp < 0x10000 ? GetWcType(static_cast<uint16_t>(cp)) : GetWcType32(cp);
      };
      const uint32_t t0 = classOf(cp0);
      const bool smallStart = (t0 & (QCT_KINSOKU1 | QCT_KINSOKU2)) != 0;
      const uint32_t keep = QCT_HIRA | QCT_KATA | QCT_HANKANA | QCT_PUNCT;
      const uint32_t kinds = QCT_UPPER | QCT_LOWER | QCT_DIGIT | QCT_PUNCT | QCT_BLANK;
      const bool kanaRun = (t0 & (QCT_HIRA | QCT_KATA)) != 0;
      int i = Units(cp0);
      uint16_t prev = key[0], prev2 = 0;
      while (i < n) {
        const uint32_t cp = CpAt(key, n, i);
        const int cu = Units(cp);
        const uint16_t c = key[i];
        const uint32_t t = classOf(cp);
        // A run that starts with a small kana or mark goes on only through characters of those
        // classes; the particle and long-mark rules are skipped.
        if (smallStart) {
          if (!(t & (QCT_KINSOKU1 | QCT_KINSOKU2))) break;
        } else {
          // Looks back before taking c, so the run stops just behind a particle: さくらがさく ends after
          // が with 4 covered and a tail of 1. A particle that closes the key is not seen here,
          // since the loop ends first; TailParticle finds it later.
          const int p = ChkFuzPrep(prev2, prev, c, At(key, n, i + cu));
          if (p) {
            tail = p;
            particleEnded = true;
            break;
          }
          bool ok = cp < 0x10000 && IsSmallOrMark(c, t);
          if (!ok) {
            // Compares with the first character, not the previous one. Kana and punctuation
            // classes of t0 must all be present in t, and the QCT_ZEN bits must agree. A run begun
            // by a letter may therefore take digits or punctuation, but one begun by punctuation
            // takes only punctuation.
            ok = !((t0 & keep) & ~t) && (!(t0 & kinds) || (t & kinds)) && !((t0 ^ t) & QCT_ZEN) &&
                 (t0 != QCT_ZEN || t == QCT_ZEN);
          }
          if (!ok) break;
          // After a long mark the run normally ends. It goes on for a last character, one before
          // punctuation, す, る, に with a small ゃゅょ, or the start of a particle.
          if (prev == u'ー') {
            const uint16_t next = At(key, n, i + cu);
            const bool take = i + cu == n || (next && (GetWcType(next) & QCT_PUNCT)) ||
                              c == u'す' || c == u'る' ||
                              (c == u'に' && In(next, u"ゃゅょ")) || ChkFuzNext(key, n, i) > 0;
            if (!take) break;
          } else if (prev2 == u'ー' && (prev == u'す' || prev == u'る')) {
            if (!ChkFuzNext(key, n, i)) break;
          } else if (kanaRun && IsWave(prev)) {
            break;
          }
        }
        prev2 = prev;
        prev = c;
        i += cu;
      }
      covered = i;
    }
  }

  bool hiraWord = !plain;
  if (!plain) {
    for (int i = 0; i < covered; ++i)
      if (!(GetWcType(key[i]) & QCT_HIRA)) hiraWord = false;
  }
  uint8_t code = 0xFF;  // 0xFF: the covered text
  bool gairai = false;
  if (hiraWord) {
    if (!particleEnded) tail = TailParticle(key, covered);
    const int before = covered - tail;
    // Needs three characters so that さん or など leaves at least one before it. In たなかさんは the tail
    // grows from 1 to 3.
    if (before >= 3) {
      if (EndsWith(key, before, u"さん", 2) || EndsWith(key, before, u"など", 2)) tail += 2;
      else if (EndsWith(key, before, u"ちゃん", 3)) tail += 3;
    }
    for (int i = 0; i < covered && !gairai; ++i)
      gairai = IsGairai(i > 0 ? key[i - 1] : 0, key[i], At(key, n, i + 1));
    // An ordinary hiragana word is stored as a code; a loanword keeps 0xFF because its text has to
    // be rewritten.
    if (!gairai) code = QREC_HYOKI_HIRA;
  } else if (!plain) {
    bool kata = true, han = true;
    for (int i = 0; i < covered; ++i) {
      const uint32_t t = GetWcType(key[i]);
      if (!(t & QCT_KATA)) kata = false;
      if (!(t & QCT_HANKANA)) han = false;
    }
    if (kata) code = QREC_HYOKI_KATA;
    else if (han) code = QREC_HYOKI_HAN;
  }

  // covered is at least 1 on every path, so this index is valid. The last covered character
  // decides on brackets, the first one on symbols.
  const int kakko = CheckWcKakko(key[covered - 1]);
  const uint8_t grm = kakko == 1 ? VGRM_OPEN
                      : kakko == 2 ? VGRM_CLOSE
                      : (GetWcType32(CpAt(key, n, 0)) & QCT_PUNCT) ? VGRM_SYMBOL
                      : VGRM_INDEP;
  QVdEntry entry;
  bool ok;
  if (code != 0xFF) {
    ok = entry.AddCode(code, kWordId, &grm, 1);
  } else {
    uint16_t text[VKEY_MAX];
    for (int i = 0; i < covered; ++i) {
      uint16_t c = key[i];
      // Adding 0x60 turns hiragana into katakana, and the tail is left alone: ふぉんを has a tail of 1
      // and becomes フォンを.
      if (gairai && i < covered - tail && c >= 0x3041 && c <= 0x3094) c = static_cast<uint16_t>(c + 0x60);
      text[i] = c;
    }
    ok = entry.AddWcs(text, covered, kWordId, &grm, 1);
  }
  if (!ok) return QS_NotFound;
  return entry.Append(list, VDIC_UNKNOWN, static_cast<uint16_t>(covered));
}
