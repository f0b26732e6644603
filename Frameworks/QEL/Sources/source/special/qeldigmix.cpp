/*
 * Reads numbers that begin with a digit and may go on with kana unit words, a decimal point or
 * comma groups, and offers them in several written forms. Find scans a private copy of the key and
 * notes a Pending for each prefix that ends in a digit run or a unit. Only when the reading is not
 * refused does it pass these to SetHyouki, which reduces the prefix to plain digits, through
 * YmUnitToNum if it holds kana, and appends one entry with the enabled forms.
 */
#include "qeldigmix.h"

#include "qelrec.h"
#include "qelstr.h"
#include "qelvdrec.h"

// The third column orders the units by size: 0x10 to 0x12 are 十, 百 and 千, 0x20 to 0x22 are 万, 億
// and 兆. IsBig tests bit 0x20 and Find compares the values, so a new row must keep this order. The
// last column marks readings that end in っ.
const QDigMixDictionary::Unit QDigMixDictionary::m_UnitTable[UNITS] = {
    {u"おく", 2, 0x21, u'億', {0xCB, 28}, false},
    {u"じっ", 2, 0x10, u'十', {0xCC, 25}, true},
    {u"じゅう", 3, 0x10, u'十', {0xCB, 24}, false},
    {u"じゅっ", 3, 0x10, u'十', {0xCC, 25}, true},
    {u"せん", 2, 0x12, u'千', {0xCB, 27}, false},
    {u"ぜん", 2, 0x12, u'千', {0xCB, 27}, false},
    {u"ちょう", 3, 0x22, u'兆', {0xCB, 28}, false},
    {u"ひゃく", 3, 0x11, u'百', {0xCB, 14}, false},
    {u"ひゃっ", 3, 0x11, u'百', {0xCC, 15}, true},
    {u"びゃく", 3, 0x11, u'百', {0xCB, 14}, false},
    {u"びゃっ", 3, 0x11, u'百', {0xCC, 15}, true},
    {u"ぴゃく", 3, 0x11, u'百', {0xCB, 14}, false},
    {u"ぴゃっ", 3, 0x11, u'百', {0xCC, 15}, true},
    {u"まん", 2, 0x20, u'万', {0xCB, 27}, false},
};

namespace {

bool IsBig(uint8_t kind) { return (kind & 0x20) != 0; }
bool IsPeriod(uint16_t c) { return c == u'.' || c == 0xFF0E; }
bool IsComma(uint16_t c) { return c == u',' || c == 0xFF0C; }
bool IsKana(uint16_t c) { return (GetWcType(c) & (QCT_HIRA | QCT_KATA)) != 0; }
uint16_t ToHira(uint16_t c) { return (c >= 0x30A1 && c <= 0x30F4) ? c - 0x60 : c; }

}  // namespace

int QDigMixDictionary::CountNumLen(const uint16_t *text, int pos, int n) {
  int i = pos;
  while (i < n && VdIsDigit(text[i])) ++i;
  return i - pos;
}

int QDigMixDictionary::SearchUnit(const uint16_t *text, int rem) {
  int best = -1;
  for (int r = 0; r < UNITS; ++r) {
    const Unit &w = m_UnitTable[r];
    if (w.len > rem) continue;
    int i = 0;
    while (i < w.len && text[i] == w.yomi[i]) ++i;
    if (i == w.len && (best < 0 || w.len > m_UnitTable[best].len)) best = r;
  }
  return best;
}

// The digit directly before a small unit decides whether the reading fits it.
bool QDigMixDictionary::IsConnectTTS(int row, uint16_t before) {
  // Accepts a unit only after digits that take its sound: 3ぜん and 6ぴゃく pass, 2ぜん and 1ひゃく do not.
  if (!VdIsDigit(before)) return false;
  const int v = VdDigitValue(before);
  const char16_t *y = m_UnitTable[row].yomi;
  switch (y[0]) {
    case u'せ': return v != 0;
    case u'ぜ': return v == 3;
    case u'ひ': return v >= 2;
    case u'び': return v == 3;
    case u'ぴ': return v == 6 || v == 8;
    case u'じ': return v >= 2;  // じゅう, じっ, じゅっ after 2 to 9
    default: return false;
  }
}

int QDigMixDictionary::YmUnitToNum(const uint16_t *text, int len, char *out) {
  // h counts hundred millions, g holds the part below them, and held is the digit run waiting for
  // its unit, 1 when there is none. 3おく2せん5 ends with h = 3 and g = 2005, which is 300002005.
  uint64_t g = 0, h = 0, held = 1;
  bool direct = false, afterChou = false;
  int pos = 0;
  while (pos < len) {
    if (VdIsDigit(text[pos])) {
      int run = CountNumLen(text, pos, len);
      uint64_t v = 0;
      // Stops at 18 digits, which a uint64_t holds without overflow.
      for (int i = 0; i < run && i < 18; ++i) v = v * 10 + VdDigitValue(text[pos + i]);
      // Nine or more digits after ちょう reach into the hundred millions, so they are split:
      // 123456789 adds 1 to h and leaves 23456789.
      if (afterChou && run >= 9) {
        h += v / 100000000;
        v %= 100000000;
      }
      held = v;
      direct = true;
      pos += run;
      continue;
    }
    int row = SearchUnit(text + pos, len - pos);
    if (row < 0) break;
    const Unit &w = m_UnitTable[row];
    afterChou = false;
    if (IsBig(w.kind)) {
      // Digits after a small unit join the group: 2じゅう3まん gives 20 + 3, then 230000. In 2じゅうまん no
      // digits wait, and the test of direct keeps the default 1 from being added.
      uint64_t grp = g == 0 ? held : g + (direct ? held : 0);
      if (w.kind == VUNIT_MAN) {
        g = grp * 10000;
      } else {
        // ちょう is 10000 hundred millions, hence the factor. g starts again from 0 for what follows.
        h += w.kind == VUNIT_OKU ? grp : grp * 10000;
        g = 0;
        afterChou = w.kind == VUNIT_CHOU;
      }
    } else {
      g += held * (w.kind == VUNIT_JUU ? 10 : w.kind == VUNIT_HYAKU ? 100 : 1000);
    }
    held = 1;
    direct = false;
    pos += w.len;
  }
  // Digits behind the last unit have no unit to add them, so they are added here.
  if (direct) g += held;
  return VdWriteValue(h, g, out);
}

QELStatus QDigMixDictionary::SetHyouki(QRecList *list, const uint16_t *text, const Pending &p) {
  const int L = p.covered;
  bool mixed = false, separated = false;
  for (int i = 0; i < L; ++i) {
    if (IsKana(text[i])) mixed = true;
    else if (IsComma(text[i]) && !mixed) separated = true;
  }
  uint32_t mask = m_Mask;
  // Two masks drop forms: one for numbers with a decimal point, one for those whose first digit is
  // 0.
  if (p.decimal) mask &= ~static_cast<uint32_t>(M_NOTDECIMAL);
  if (VdDigitValue(text[0]) == 0) mask &= ~static_cast<uint32_t>(M_NOTZERO);

  uint8_t grm[2] = {0x4D, 0};
  int grmLen = 1;
  if (p.unit >= 0) {
    grm[0] = m_UnitTable[p.unit].grm[0];
    grm[1] = m_UnitTable[p.unit].grm[1];
    grmLen = 2;
  }

  char digits[40];
  int nd = 0;
  if (mixed) {
    nd = YmUnitToNum(text, L, digits);
  } else {
    // Commas are dropped and both widths become ASCII, so 1,234 is passed on as 1234.
    for (int i = 0; i < L && nd < 32; ++i) {
      if (VdIsDigit(text[i])) digits[nd++] = static_cast<char>('0' + VdDigitValue(text[i]));
      else if (IsPeriod(text[i])) digits[nd++] = '.';
    }
  }

  static const uint32_t kPlain[10] = {M_FULL, M_ASCII, M_FULLUNIT, M_ASCIIUNIT, M_KANSUJI,
                                      M_POS, M_FORMAL, M_POSFORMAL, M_FULLGROUP, M_ASCIIGROUP};
  static const uint32_t kSeparated[10] = {M_FULLGROUP, M_ASCIIGROUP, M_FULL, M_ASCII, M_FULLUNIT,
                                          M_ASCIIUNIT, M_POS, M_KANSUJI, M_FORMAL, M_POSFORMAL};
  static const uint32_t kMixed[10] = {M_FULLUNIT, M_ASCIIUNIT, M_KANSUJI, M_FORMAL, M_POS,
                                      M_POSFORMAL, M_FULL, M_ASCII, M_FULLGROUP, M_ASCIIGROUP};
  // Sets the order in which forms enter the entry: unit forms lead for a reading with kana,
  // grouped forms for one typed with commas.
  const uint32_t *order = mixed ? kMixed : separated ? kSeparated : kPlain;
  // Kinds that are not the natural writing of what was typed get id + 1.
  const uint32_t other = mixed ? (M_FULL | M_ASCII | M_POS | M_POSFORMAL | M_FULLGROUP | M_ASCIIGROUP)
                               : (M_FULLUNIT | M_ASCIIUNIT | M_KANSUJI | M_FORMAL);

  QVdEntry entry;
  // With another code no form is added, the count stays 0 and Find ends in QS_NotFound.
  if (m_Code == VCODE_UCS || m_Code == VCODE_MBS) {
    uint16_t out[VHYOKI_UNITS];
    for (int k = 0; k < 10; ++k) {
      const uint32_t bit = order[k];
      if (!(mask & bit)) continue;
      int len = 0;
      switch (bit) {
        case M_FULL: len = VdDigits(digits, nd, true, out, VHYOKI_UNITS); break;
        case M_ASCII: len = VdDigits(digits, nd, false, out, VHYOKI_UNITS); break;
        case M_FULLGROUP: len = VdGrouped(digits, nd, true, out, VHYOKI_UNITS); break;
        case M_ASCIIGROUP: len = VdGrouped(digits, nd, false, out, VHYOKI_UNITS); break;
        case M_POS: len = VdPositional(digits, nd, false, out, VHYOKI_UNITS); break;
        case M_POSFORMAL: len = VdPositional(digits, nd, true, out, VHYOKI_UNITS); break;
        case M_KANSUJI: len = VdKansuji(digits, nd, false, out, VHYOKI_UNITS); break;
        case M_FORMAL: len = VdKansuji(digits, nd, true, out, VHYOKI_UNITS); break;
        case M_FULLUNIT:
        case M_ASCIIUNIT: {
          const bool full = bit == M_FULLUNIT;
          if (!mixed) {
            len = VdDigitsWithUnits(digits, nd, full, out, VHYOKI_UNITS);
            break;
          }
          // Typed order: each digit in the form's width, each unit word as its kanji.
          int pos = 0;
          // Copies the reading piece by piece without computing its value: 3ひゃく5 becomes ３百５ in
          // the full-width form.
          while (pos < L && len < VHYOKI_UNITS) {
            if (VdIsDigit(text[pos])) {
              int v = VdDigitValue(text[pos++]);
              out[len++] = full ? static_cast<uint16_t>(0xFF10 + v) : static_cast<uint16_t>(u'0' + v);
              continue;
            }
            int row = SearchUnit(text + pos, L - pos);
            if (row < 0) break;
            out[len++] = m_UnitTable[row].kanji;
            pos += m_UnitTable[row].len;
          }
          break;
        }
      }
      if (len > 0)
        entry.AddText(out, len, m_Code, VHYOKI_MAX, bit << 4 | ((bit & other) ? 1 : 0), grm, grmLen);
    }
  }
  if (entry.Count() == 0) return QS_NotFound;
  return entry.Append(list, VDIC_DIGMIX, static_cast<uint16_t>(L));
}

QELStatus QDigMixDictionary::Find(uint16_t flags, const uint16_t *key, QRecList *list) {
  if (flags == 0 || !key) return QS_BadArgument;
  // A copy is needed because katakana is changed to hiragana in place during the scan, while the
  // caller's key is const.
  uint16_t work[VKEY_MAX + 1];
  int n = 0;
  while (n < VKEY_MAX && key[n]) {
    work[n] = key[n];
    ++n;
  }
  work[n] = 0;
  if (n == 0 || !VdIsDigit(work[0])) return QS_NotFound;

  // Every Pending consumes at least one unit of the key, so np cannot pass VKEY_MAX.
  Pending pend[VKEY_MAX];
  int np = 0;
  // L is the scan position, h the length of the latest digit run, u the kind of the latest unit. E
  // builds up the length the reading may still reach and is compared with L only after the scan.
  int L = 0, h = 0, E = 0, sep = 0, digitCount = 0;
  uint8_t u = 0, lastBig = 0xFF;
  bool dec = false, firstRun = true, singleZero = false, digitsSinceUnit = false;
  const bool zeroLed = VdDigitValue(work[0]) == 0;
  QELStatus early = QS_Success;  // 211 or 212 decided during the scan

  while (L < n) {
    const uint16_t c = work[L];
    bool wrote = false;
    if (VdIsDigit(c)) {
      const int run = CountNumLen(work, L, n);
      // Too many digits after a unit end the scan, but the prefixes noted so far stand. An
      // overlong run in itself, tested next, refuses the whole reading.
      if (u && run > VdRunAfter(u)) break;
      if (run > 16 || (dec && run > 8)) {
        early = QS_NotFound;
        break;
      }
      // 01.5, 012,345: digits led by zero do not take a decimal point or separators.
      if (firstRun && run >= 2 && VdDigitValue(c) == 0 && L + run < n &&
          (IsPeriod(work[L + run]) || IsComma(work[L + run]))) {
        early = QS_NotFound;
        break;
      }
      firstRun = false;
      h = run;
      singleZero = run == 1 && VdDigitValue(c) == 0;
      digitCount += run;
      digitsSinceUnit = true;
      L += run;
      // Shorter prefixes are kept as well: 3ひゃく notes 3 with 1 unit covered, then the whole with
      // 4.
      pend[np++] = {static_cast<uint16_t>(L), dec, -1};
      wrote = true;
    } else if (IsKana(c)) {
      if (sep || dec) break;
      // The unit table is in hiragana, so the kana stretch is converted before the lookup.
      for (int i = L; i < n && IsKana(work[i]); ++i) work[i] = ToHira(work[i]);
      const int row = SearchUnit(work + L, n - L);
      if (row < 0) break;
      const Unit &w = m_UnitTable[row];
      if (IsBig(w.kind)) {
        // 3おくまん: a big unit needs digits or a small unit before it.
        if (h > 4 || (lastBig != 0xFF && w.kind >= lastBig) || singleZero ||
            (IsBig(u) && !digitsSinceUnit))
          break;
        lastBig = w.kind;
        E += h + w.len;
      } else {
        // A small unit needs exactly one digit before it and must be smaller than the unit before
        // that: 3じゅう2ひゃく stops before ひゃく.
        if (h != 1 || (u && w.kind >= u) || !digitsSinceUnit || !IsConnectTTS(row, work[L - 1]))
          break;
        E += w.len + 1;
      }
      L += w.len;
      u = w.kind;
      digitsSinceUnit = false;
      pend[np++] = {static_cast<uint16_t>(L), dec, static_cast<int8_t>(row)};
      wrote = true;
      // A reading ending in っ closes the number; nothing after it is scanned.
      if (w.geminated) break;
    } else if (IsPeriod(c)) {
      // A point without a digit behind it is left outside, so 1. still yields 1. A second point
      // refuses the reading.
      if (u || L + 1 >= n || !VdIsDigit(work[L + 1])) break;
      if (dec) {
        early = QS_NotFound;
        break;
      }
      dec = true;
      L += 1;
      // One for the point and eight for the decimals allowed above.
      E += 9;
    } else if (IsComma(c)) {
      // A comma needs a group of one to three digits before it and exactly three after it. The
      // limit of 13 digits so far keeps the total within 16.
      if (h < 1 || h > 3 || u || dec || (sep == 0 && zeroLed)) break;
      const int m = CountNumLen(work, L + 1, n);
      if (m == 3 && digitCount <= 13) {
        L += 1;
        E += 1;
        ++sep;
      } else {
        // 1,23 may still become a full group, so it asks for a longer key; 1,2345 cannot, and only
        // 1 is offered.
        if (m < 3 && L + 1 + m == n) early = QS_LongerKey;
        break;
      }
    } else {
      break;
    }
    if (wrote && n >= 32 && IsBig(u)) break;
  }

  QELStatus answer;
  if (early != QS_Success) {
    answer = early;
  } else {
    E += VdAllowance(u);
    // A reading used up before E may still grow, at E it is complete, and beyond E it is refused.
    // A scan that stopped inside the key succeeds with its prefixes.
    if (L == n && L < E) answer = QS_LongerKey;
    else if (L < n || L == E) answer = QS_Success;
    else answer = QS_NotFound;
  }
  // A refused reading appends nothing.
  if (answer == QS_NotFound || np == 0) return QS_NotFound;
  // A check returns the same answer but writes no entries.
  if (!(flags & VFLAG_CHECK) && list) {
    for (int i = 0; i < np; ++i)
      if (SetHyouki(list, work, pend[i]) != QS_Success) return QS_NotFound;
  }
  return answer;
}
