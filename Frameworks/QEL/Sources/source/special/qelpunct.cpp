/*
 * Answers the start of a typed key with candidates: other forms of a comma, stop or dash, an arrow
 * for a dash and angle sign, and number characters for digits or numeral words. Each finder copies
 * the key out of the QRecList, builds QVdEntry objects and appends them to the same list with the
 * number of key characters covered. QKigouDic::FindRecords runs FindPuncts, then FindNumbers, as
 * its flag word asks; the symbol mask narrows what they offer. FindNumbers splits words with
 * SearchUnit, tests their order with ConnectOk and gets characters from MakeKigouNumber.
 */
#include "qelpunct.h"

#include "qelrec.h"
#include "qelstr.h"
#include "qelvdrec.h"

namespace {

// ---------------------------------------------------------------------------------------
// Punctuation: [comma, stop][Japanese, Western][full, half].
const uint16_t kPunct[2][2][2] = {{{u'、', 0xFF64}, {0xFF0C, u','}},
                                  {{u'。', 0xFF61}, {0xFF0E, u'.'}}};

// ---------------------------------------------------------------------------------------
// Dashes, in the order offered for a full-width typed dash.
struct Dash {
  uint16_t c;
  // Belongs to the character, not to its place: 0x30FC is 0xA1 in both tables, so a change in one
  // must be made in the other.
  uint32_t id;
};
const Dash kDashFull[8] = {{0x30FC, 0xA1}, {0x2212, 0xB1}, {0xFF70, 0xA2}, {u'-', 0xB2},
                           {0x301C, 0xD1}, {0x2013, 0xC2}, {0x2014, 0xC1}, {0x2015, 0xE0}};
const Dash kDashHalf[8] = {{0xFF70, 0xA2}, {u'-', 0xB2}, {0x30FC, 0xA1}, {0x2212, 0xB1},
                           {0x301C, 0xD1}, {0x2013, 0xC2}, {0x2014, 0xC1}, {0x2015, 0xE0}};

const uint8_t kArrowGuide[4] = {0xF0, 0x8C, 0x80, 0x6F};
const uint8_t kNumberGuide[4] = {0xF0, 0x03, 0xF0, 0x11};

// Picks the table order for a typed dash and also decides what can be half of an arrow: a plain
// hyphen gets dash variants but no arrow.
bool IsLongDash(uint16_t c) { return c == 0x30FC || c == 0x2212; }

// ---------------------------------------------------------------------------------------
// Numeral words of the number forms, in look-up order. しち stands before し so that the
// longer reading wins; く is taken only as the key's last word.
struct NumWord {
  const char16_t *yomi;
  uint8_t len;
  uint8_t value;  // 10: じゅう
  // The word matches only when it uses up the rest of the key.
  bool lastOnly;
};
const NumWord kNumWords[] = {
    {u"ぜろ", 2, 0, false},   {u"れい", 2, 0, false},   {u"いち", 2, 1, false},
    {u"に", 1, 2, false},     {u"さん", 2, 3, false},   {u"しち", 2, 7, false},
    {u"し", 1, 4, false},     {u"よん", 2, 4, false},   {u"ご", 1, 5, false},
    {u"ろく", 2, 6, false},   {u"なな", 2, 7, false},   {u"はち", 2, 8, false},
    {u"きゅう", 3, 9, false}, {u"じゅう", 3, 10, false}, {u"く", 1, 9, true},
};
// NUM_NONE must stay above the last row index. The fifteen words use 0 to 14; a seventeenth would
// get index 16 and read as no match.
enum { NUM_WORDS = sizeof(kNumWords) / sizeof(kNumWords[0]), NUM_NONE = 16, ROW_ICHI = 2 };

}  // namespace

// ---------------------------------------------------------------------------------------

QELStatus QPunctDic::FindRecords(QRecList *list) {
  uint16_t key[VKEY_MAX + 1];
  const int n = VdListKey(list, key);
  if (n == 0) return QS_NotFound;
  const uint32_t t = GetWcType(key[0]);
  const bool comma = (t & QCT_COMMA) != 0;
  if (!comma && !(t & QCT_PERIOD)) return QS_NotFound;
  const int kind = comma ? 0 : 1;
  int west = -1, half = -1;
  for (int w = 0; w < 2; ++w)
    for (int h = 0; h < 2; ++h)
      if (kPunct[kind][w][h] == key[0]) {
        west = w;
        half = h;
      }
  // The character type can admit a comma or stop that kPunct lacks; without a place in the table
  // there is no order to offer.
  if (west < 0) return QS_NotFound;
  // The high digit comes from the typed character and is shared by its four entries; the low digit
  // tells the form. A typed 。 gives 0x21 for itself, 0x23 for its half-width form, 0x22 and 0x24
  // for the Western ones.
  const uint32_t high = comma ? (west ? 3 : 1) : (west ? 4 : 2);
  const uint8_t grm = comma ? VGRM_COMMA : VGRM_PERIOD;
  // The typed form comes first, then its other width, then the other style in the typed width, and
  // last the form that differs in both.
  const int order[4][2] = {{west, half}, {west, 1 - half}, {1 - west, half}, {1 - west, 1 - half}};
  QVdEntry entry;
  for (const auto &o : order) {
    const uint16_t c = kPunct[kind][o[0]][o[1]];
    const uint32_t low = static_cast<uint32_t>(1 + o[0] + 2 * o[1]);
    entry.AddWcs(&c, 1, high << 4 | low, &grm, 1);
  }
  QELStatus st = entry.Append(list, VDIC_PUNCT, 1);
  // The three stops must be the same character, and n is tested first so that key[1] and key[2]
  // are read only when present. This entry covers 3 characters, the one before it 1.
  if (!comma && st == QS_Success && n >= 3 && key[1] == key[0] && key[2] == key[0]) {
    QVdEntry dots;
    const uint16_t ellipsis = 0x2026;
    const uint8_t indep = VGRM_INDEP;
    dots.AddWcs(&ellipsis, 1, 0x1000, &indep, 1);
    dots.AddCode(QREC_HYOKI_HIRA, 0x1001, &grm, 1);
    st = dots.Append(list, VDIC_PUNCT, 3);
  }
  return st;
}

// ---------------------------------------------------------------------------------------

QELStatus QKigouDic::FindPuncts(QRecList *list) {
  uint16_t key[VKEY_MAX + 1];
  const int n = VdListKey(list, key);
  if (n == 0) return QS_NotFound;
  bool found = false, failed = false;
  int longest = 0;
  const uint8_t indep = VGRM_INDEP;

  const uint16_t a = key[0];
  if ((m_Mask & S_DASH) && (a == u'-' || a == 0x2212 || a == 0x30FC || a == 0xFF70)) {
    const Dash *order = IsLongDash(a) ? kDashFull : kDashHalf;
    QVdEntry entry;
    for (int i = 0; i < 8; ++i) entry.AddWcs(&order[i].c, 1, order[i].id, &indep, 1);
    found = true;
    failed = entry.Append(list, VDIC_KIGOU, 1) != QS_Success;
    if (!failed) longest = 1;
  }

  if ((m_Mask & S_ARROW) && n >= 2) {
    const uint16_t b = key[1];
    uint16_t arrow = 0;
    // Index in the typed pair of the dash, so that the code below can replace it on either side.
    int dash = -1;
    if (IsLongDash(a) && (b == u'>' || b == 0xFF1E)) {
      arrow = 0x2192;
      dash = 0;
    } else if ((a == u'<' || a == 0xFF1C) && IsLongDash(b)) {
      arrow = 0x2190;
      dash = 1;
    }
    if (arrow) {
      QVdEntry entry;
      const uint8_t sym = VGRM_SYMBOL;
      entry.AddWcs(&arrow, 1, 0x10, &sym, 1, kArrowGuide, sizeof(kArrowGuide));
      entry.AddCode(QREC_HYOKI_HIRA, 0x80, &indep, 1);
      uint16_t two[2] = {a, b};
      // A pair typed with 0x30FC is also offered with the minus sign 0x2212. A pair typed with
      // 0x2212 skips this, as the entry would only repeat it.
      if (two[dash] == 0x30FC) {
        two[dash] = 0x2212;
        entry.AddWcs(two, 2, 0x21, &indep, 1);
      }
      if (GetWcType(a) & QCT_ZEN) {
        // Built from the pair after the replacement above, so ー> is narrowed from 0x2212 and not
        // from 0x30FC.
        const uint16_t halfTwo[2] = {ToWcHalf(two[0]), ToWcHalf(two[1])};
        entry.AddWcs(halfTwo, 2, 0x22, &indep, 1);
      }
      found = true;
      failed = entry.Append(list, VDIC_KIGOU, 2) != QS_Success;
      if (!failed) longest = 2;
    }
  }
  if (!found || failed) return QS_NotFound;
  // For ー alone the dash entry covers 1 of 1 characters and the answer is QS_LongerKey; when a
  // character that makes no arrow follows, it covers 1 of 2 and the answer is QS_Success.
  return longest == n ? QS_LongerKey : QS_Success;
}

// Each form accepts just the values for which its Unicode run has a character, so callers may pass
// any value and skip the zeros.
uint16_t QKigouDic::MakeKigouNumber(int value, int form) const {
  const bool roman = (m_Mask & S_ROMAN) != 0, circled = (m_Mask & S_CIRCLED) != 0;
  const int v = value;
  switch (form) {
    case 145: return (roman && v >= 1 && v <= 12) ? static_cast<uint16_t>(0x2160 + v - 1) : 0;
    case 146: return (roman && v >= 1 && v <= 12) ? static_cast<uint16_t>(0x2170 + v - 1) : 0;
    case 147:
      if (!circled || v < 0 || v > 50) return 0;
      if (v == 0) return 0x24EA;
      if (v <= 20) return static_cast<uint16_t>(0x2460 + v - 1);
      // Circled numbers lie in separate runs: 20 is 0x2473, 21 starts again at 0x3251, 36 at
      // 0x32B1, and 50 ends at 0x32BF.
      if (v <= 35) return static_cast<uint16_t>(0x3251 + v - 21);
      return static_cast<uint16_t>(0x32B1 + v - 36);
    case 148:
      if (!circled || v < 0 || v > 20) return 0;
      if (v == 0) return 0x24FF;
      if (v <= 10) return static_cast<uint16_t>(0x2776 + v - 1);
      return static_cast<uint16_t>(0x24EB + v - 11);
    case 149: return (circled && v >= 1 && v <= 10) ? static_cast<uint16_t>(0x24F5 + v - 1) : 0;
    case 150: return (circled && v >= 1 && v <= 20) ? static_cast<uint16_t>(0x2488 + v - 1) : 0;
    case 151: return (circled && v >= 1 && v <= 20) ? static_cast<uint16_t>(0x2474 + v - 1) : 0;
    default: return 0;
  }
}

int QKigouDic::SearchUnit(const uint16_t *text, int length) {
  for (int r = 0; r < NUM_WORDS; ++r) {
    const NumWord &w = kNumWords[r];
    // The length test comes before the comparison and keeps it inside the text. It also holds back
    // く: in くに two characters remain, so the word is passed over.
    if (w.len > length || (w.lastOnly && w.len != length)) continue;
    int i = 0;
    while (i < w.len && text[i] == w.yomi[i]) ++i;
    if (i == w.len) return r;
  }
  return NUM_NONE;
}

bool QKigouDic::ConnectOk(int previous, int word) {
  if (word < 0 || word >= NUM_WORDS) return false;
  if (previous < 0) return true;  // the first word
  const int v = kNumWords[word].value;
  const int pv = kNumWords[previous].value;
  // Together these rules allow a digit, じゅう, digit and じゅう, and either of the last two with a
  // final digit. にさん stops after に, because a digit may follow only じゅう.
  if (v == 0) return false;              // ぜろ, れい: first only
  if (v == 10) return pv >= 2 && pv <= 9 && previous != ROW_ICHI;
  return pv == 10;                       // a digit after じゅう
}

QELStatus QKigouDic::FindNumbers(QRecList *list) {
  if (!(m_Mask & (S_ROMAN | S_CIRCLED))) return QS_NotFound;
  uint16_t key[VKEY_MAX + 1];
  const int n = VdListKey(list, key);
  if (n == 0) return QS_NotFound;
  const uint8_t sym = VGRM_SYMBOL, indep = VGRM_INDEP;
  bool taken = false, lastOk = false;
  int longest = 0;
  // Appends one entry for each form that has the value and the mask's consent, with the form
  // number as its id. The value 7 has all seven forms, 30 only form 147, and 60 none.
  auto emit = [&](int value, int covered) {
    for (int form = 145; form <= 151; ++form) {
      const uint16_t c = MakeKigouNumber(value, form);
      if (!c) continue;
      QVdEntry entry;
      entry.AddWcs(&c, 1, static_cast<uint32_t>(form), (GetWcType(c) & QCT_PUNCT) ? &sym : &indep,
                   1, kNumberGuide, sizeof(kNumberGuide));
      lastOk = entry.Append(list, VDIC_KIGOU, static_cast<uint16_t>(covered)) == QS_Success;
      if (lastOk) {
        taken = true;
        if (covered > longest) longest = covered;
      }
    }
  };

  if (VdIsDigit(key[0])) {
    int run = 0;
    while (run < n && VdIsDigit(key[run])) ++run;
    // A leading zero is refused in a longer run: 07 gives nothing, while a lone 0 still gets its
    // circled forms.
    if (run > 1 && VdDigitValue(key[0]) == 0) return QS_NotFound;
    // Runs of three or more digits add nothing; they are not cut to their first two.
    if (run <= 2) {
      int value = 0;
      for (int i = 0; i < run; ++i) value = value * 10 + VdDigitValue(key[i]);
      emit(value, run);
    }
  } else {
    int covered = 0, prev = -1, value = 0;
    while (covered < n) {
      const int row = SearchUnit(key + covered, n - covered);
      if (row == NUM_NONE || !ConnectOk(prev, row)) break;
      const int v = kNumWords[row].value;
      if (v == 0) value = 0;
      else if (v == 10) value = value == 0 ? 10 : value * 10;
      else value = value / 10 * 10 + v;
      covered += kNumWords[row].len;
      prev = row;
      // Called after each word, so shorter readings are offered too: にじゅうさん gives 2 covering 1
      // character, 20 covering 4 and 23 covering 6.
      emit(value, covered);
      if (v == 0) break;
    }
  }
  if (!taken || !lastOk) return QS_NotFound;
  return longest == n ? QS_LongerKey : QS_Success;
}

QELStatus QKigouDic::FindRecords(QRecList *list) {
  QELStatus st = QS_NotFound;
  bool longer = false;
  if (m_Flag & F_PUNCT) {
    st = FindPuncts(list);
    longer = longer || st == QS_LongerKey;
  }
  if (m_Flag & F_NUMBER) {
    st = FindNumbers(list);
    longer = longer || st == QS_LongerKey;
  }
  // Keeps a whole-key match found by FindPuncts when FindNumbers, run later, overwrites st with a
  // lesser answer.
  if (longer && (st == QS_Success || st == QS_NotFound)) st = QS_LongerKey;
  return st;
}
