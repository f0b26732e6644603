/*
 * Turns a hiragana numeral into its written forms in two passes over one word table. Find first
 * calls FindMaxKey, a dry run that tells how far the key can be read as a numeral, then resets the
 * scan state and walks again, writing an entry after each word it takes. SearchUnit picks the
 * word, SetsuOK decides from the state whether it may stand there, Take records it, and SetHyouki
 * builds the notations from the recorded words. The scan state lives in members, so Reset must
 * precede each walk and one object cannot serve two calls at once.
 */
#include "qelnumdic.h"

#include "qelrec.h"
#include "qelstr.h"
#include "qelvdrec.h"

namespace {

// Rows of the word table, in reading order.
enum : uint8_t {
  // m_Sushiso and m_Connect use this same order, and the values are bit numbers in the sets below,
  // so a row added or moved here must move in both tables.
  W_IKU, W_ICHI, W_ITT, W_ITSU, W_OKU, W_KYUU, W_KU, W_KOKONO, W_GO, W_SAN, W_SHI, W_SHICHI,
  W_JITT, W_JUU, W_JUTT, W_SUU, W_SEN, W_ZERO, W_ZEN, W_CHOU, W_TO, W_TOO, W_NANA, W_NANO,
  W_NAN, W_NI, W_HACHI, W_HATT, W_HITO, W_HYAKU, W_HYATT, W_BYAKU, W_BYATT, W_PYAKU, W_PYATT,
  W_FUTA, W_FUTSU, W_MAN, W_MI, W_MITT, W_MU, W_MUI, W_MUTT, W_YA, W_YATT, W_YO, W_YOU,
  W_YOTT, W_YON, W_REI, W_ROKU, W_ROTT, W_START
};

// The shift is done in 64 bits because W_START is bit 52.
constexpr uint64_t B(int row) { return uint64_t{1} << row; }

// Sets of the words a word may follow.
constexpr uint64_t kSetUnitsAfter = B(W_OKU) | B(W_JUU) | B(W_SEN) | B(W_ZEN) | B(W_CHOU) |
                                    B(W_HYAKU) | B(W_BYAKU) | B(W_PYAKU) | B(W_MAN);
// A new digit or an approximate word may stand at the start or after a unit.
constexpr uint64_t SA = kSetUnitsAfter | B(W_START);
// For words that can only open a numeral, such as ぜろ or ここの.
constexpr uint64_t SB = B(W_START);
// For まん and おく. W_START is absent, so the table alone would refuse a leading big unit; Find and
// FindMaxKey handle that case themselves.
constexpr uint64_t SC = B(W_IKU) | B(W_ICHI) | B(W_KYUU) | B(W_GO) | B(W_SAN) | B(W_SHICHI) |
                        B(W_JUU) | B(W_SUU) | B(W_SEN) | B(W_ZEN) | B(W_NANA) | B(W_NAN) |
                        B(W_NI) | B(W_HACHI) | B(W_HITO) | B(W_HYAKU) | B(W_BYAKU) |
                        B(W_PYAKU) | B(W_FUTA) | B(W_YON) | B(W_ROKU);
// SD, SF, SG, SI, SO, SP, SS and ST add to SA the digit one lower, which admits pairs of
// neighbouring digits such as はちきゅう, eight or nine.
constexpr uint64_t SD = SA | B(W_HACHI);
constexpr uint64_t SE = B(W_JUU) | B(W_START);
constexpr uint64_t SF = SA | B(W_SHI);
constexpr uint64_t SG = SA | B(W_NI);
constexpr uint64_t SH = B(W_SAN) | B(W_JUU) | B(W_HYAKU) | B(W_BYAKU) | B(W_PYAKU) | B(W_START);
constexpr uint64_t SI = SA | B(W_ROKU);
// For the readings of 十. いち is absent, because ten is said without it.
constexpr uint64_t SJ = B(W_IKU) | B(W_OKU) | B(W_KYUU) | B(W_GO) | B(W_SAN) | B(W_SHICHI) |
                        B(W_SUU) | B(W_SEN) | B(W_ZEN) | B(W_CHOU) | B(W_NANA) | B(W_NAN) |
                        B(W_NI) | B(W_HACHI) | B(W_HITO) | B(W_HYAKU) | B(W_BYAKU) |
                        B(W_PYAKU) | B(W_FUTA) | B(W_MAN) | B(W_YON) | B(W_ROKU) | B(W_START);
constexpr uint64_t SK = SJ | B(W_SHI);
// For せん. さん and なん are absent, because they take ぜん through SM.
constexpr uint64_t SL = B(W_IKU) | B(W_ITT) | B(W_OKU) | B(W_KYUU) | B(W_GO) | B(W_SHICHI) |
                        B(W_SUU) | B(W_CHOU) | B(W_NANA) | B(W_NI) | B(W_HACHI) | B(W_HATT) |
                        B(W_HITO) | B(W_FUTA) | B(W_MAN) | B(W_YON) | B(W_ROKU) | B(W_START);
constexpr uint64_t SM = B(W_SAN) | B(W_NAN);
// For ちょう, which follows the shortened forms いっ, はっ, じゅっ and ろっ. Like SC it holds neither the
// start nor another big unit.
constexpr uint64_t SN = B(W_IKU) | B(W_ITT) | B(W_KYUU) | B(W_GO) | B(W_SAN) | B(W_SHICHI) |
                        B(W_JITT) | B(W_JUTT) | B(W_SUU) | B(W_SEN) | B(W_ZEN) | B(W_NANA) |
                        B(W_NAN) | B(W_NI) | B(W_HACHI) | B(W_HATT) | B(W_HITO) | B(W_HYAKU) |
                        B(W_BYAKU) | B(W_PYAKU) | B(W_FUTA) | B(W_YON) | B(W_ROKU) | B(W_ROTT);
constexpr uint64_t SO = SA | B(W_ICHI);
constexpr uint64_t SP = SA | B(W_SHICHI) | B(W_NANA);
constexpr uint64_t SQ = B(W_IKU) | B(W_OKU) | B(W_KYUU) | B(W_GO) | B(W_SAN) | B(W_SHICHI) |
                        B(W_SUU) | B(W_SEN) | B(W_ZEN) | B(W_CHOU) | B(W_NANA) | B(W_NI) |
                        B(W_HACHI) | B(W_HITO) | B(W_FUTA) | B(W_MAN) | B(W_YON) | B(W_ROKU) |
                        B(W_START);
// For ぴゃく and ぴゃっ, as in はっぴゃく and ろっぴゃく.
constexpr uint64_t SR = B(W_HATT) | B(W_ROTT);
constexpr uint64_t SS = SA | B(W_SAN);
constexpr uint64_t ST = SA | B(W_GO);

// m_Connect: per row, the rows it may follow (bit 52 the start).
constexpr uint64_t m_Connect[NUM_WORDS] = {
    SA, SA, SA, SB, SC, SD, SE, SB, SF, SG, SH, SI, SJ, SK, SJ, SA, SL, SB, SM, SN, SB, SB,
    SI, SB, SA, SO, SP, SP, SA, SQ, SQ, SM, SM, SR, SR, SA, SB, SC, SB, SB, SB, SB, SB, SB,
    SB, SA, SB, SB, SS, SB, ST, ST};

// 4-bit word code of the word id.
uint32_t WordCode(uint8_t kind) {
  // Four bits cannot tell every kind apart: 万 shares its code with 何, 億 with 数 and 兆 with 幾.
  if (kind <= 9) return kind;
  switch (kind) {
    case 0x10: return 10;
    case 0x11: return 11;
    case 0x12: return 12;
    case 0x20: case 0x40: return 13;
    case 0x21: case 0x41: return 14;
    default: return 15;  // 兆, 幾
  }
}

bool IsDigitKind(uint8_t kind) { return kind <= 0x0F; }

}  // namespace

// Rows are reached by index and must keep the order of the W_ names. len must equal the length of
// yomi, because SearchUnit compares that many units.
const QNumWord m_Sushiso[NUM_WORDS] = {
    {u"いく", 2, 0x42, u'幾', 0, {0xCC, 29}},
    {u"いち", 2, 1, u'一', u'壱', {0xCB, 3}},
    {u"いっ", 2, 1, u'一', u'壱', {0xCC, 4}},
    {u"いつ", 2, 5, u'五', 0, {0xCC, 13}},
    {u"おく", 2, 0x21, u'億', 0, {0xCB, 28}},
    {u"きゅう", 3, 9, u'九', 0, {0xCB, 22}},
    {u"く", 1, 9, u'九', 0, {0xCB, 23}},
    {u"ここの", 3, 9, u'九', 0, {0xCC, 40}},
    {u"ご", 1, 5, u'五', 0, {0xCB, 12}},
    {u"さん", 2, 3, u'三', u'参', {0xCB, 7}},
    {u"し", 1, 4, u'四', 0, {0xCB, 11}},
    {u"しち", 2, 7, u'七', 0, {0xCB, 18}},
    {u"じっ", 2, 0x10, u'十', u'拾', {0xCC, 25}},
    {u"じゅう", 3, 0x10, u'十', u'拾', {0xCB, 24}},
    {u"じゅっ", 3, 0x10, u'十', u'拾', {0xCC, 25}},
    {u"すう", 2, 0x41, u'数', 0, {0xCC, 30}},
    {u"せん", 2, 0x12, u'千', 0, {0xCB, 27}},
    {u"ぜろ", 2, 0, u'〇', u'零', {0xCB, 2}},
    {u"ぜん", 2, 0x12, u'千', 0, {0xCB, 27}},
    {u"ちょう", 3, 0x22, u'兆', 0, {0xCB, 28}},
    {u"と", 1, 0x10, u'十', 0, {0xCC, 26}},
    {u"とお", 2, 0x10, u'十', u'拾', {0xCC, 41}},
    {u"なな", 2, 7, u'七', 0, {0xCB, 17}},
    {u"なの", 2, 7, u'七', 0, {0xCC, 37}},
    {u"なん", 2, 0x40, u'何', 0, {0xCC, 31}},
    {u"に", 1, 2, u'二', u'弐', {0xCB, 6}},
    {u"はち", 2, 8, u'八', 0, {0xCB, 19}},
    {u"はっ", 2, 8, u'八', 0, {0xCC, 20}},
    {u"ひと", 2, 1, u'一', u'壱', {0xCC, 5}},
    {u"ひゃく", 3, 0x11, u'百', 0, {0xCB, 14}},
    {u"ひゃっ", 3, 0x11, u'百', 0, {0xCC, 15}},
    {u"びゃく", 3, 0x11, u'百', 0, {0xCB, 14}},
    {u"びゃっ", 3, 0x11, u'百', 0, {0xCC, 15}},
    {u"ぴゃく", 3, 0x11, u'百', 0, {0xCB, 14}},
    {u"ぴゃっ", 3, 0x11, u'百', 0, {0xCC, 15}},
    {u"ふた", 2, 2, u'二', u'弐', {0xCC, 5}},
    {u"ふつ", 2, 2, u'二', u'弐', {0xCC, 32}},
    {u"まん", 2, 0x20, u'万', u'萬', {0xCB, 27}},
    {u"み", 1, 3, u'三', u'参', {0xCC, 8}},
    {u"みっ", 2, 3, u'三', u'参', {0xCC, 33}},
    {u"む", 1, 6, u'六', 0, {0xCC, 16}},
    {u"むい", 2, 6, u'六', 0, {0xCC, 35}},
    {u"むっ", 2, 6, u'六', 0, {0xCC, 36}},
    {u"や", 1, 8, u'八', 0, {0xCC, 21}},
    {u"やっ", 2, 8, u'八', 0, {0xCC, 39}},
    {u"よ", 1, 4, u'四', 0, {0xCC, 10}},
    {u"よう", 2, 8, u'八', 0, {0xCC, 38}},
    {u"よっ", 2, 4, u'四', 0, {0xCC, 34}},
    {u"よん", 2, 4, u'四', 0, {0xCB, 9}},
    {u"れい", 2, 0, u'〇', u'零', {0xCB, 1}},
    {u"ろく", 2, 6, u'六', 0, {0xCB, 14}},
    {u"ろっ", 2, 6, u'六', 0, {0xCC, 15}},
};

// The bits of m_Connect[row] are the permitted previous rows, so はっ before ぴゃく connects and はち
// before ぴゃく does not. The range test also keeps the shift within the 64-bit word.
bool NumConnect(int prev, int row) {
  if (row < 0 || row >= NUM_WORDS || prev < 0 || prev > NUM_START_ROW) return false;
  return (m_Connect[row] >> prev) & 1;
}

// 0xFF stands for no unit yet in m_LastBig and m_LastSmall, while 0 in m_LastUnit lets any first
// unit count as larger. m_Words needs no clearing, since m_WordCount bounds its use.
void QNumDictionary::Reset() {
  m_PairCount = 0;
  m_Aimai = 0;
  m_PrevKind = NUMK_START;
  m_PrevWord = NUM_START_ROW;
  m_LastBig = 0xFF;
  m_LastSmall = 0xFF;
  m_LastUnit = 0;
  m_Grm[0] = m_Grm[1] = 0;
  m_PartLen = 0;
  m_BareBig = 0;
  m_WordCount = 0;
}

// Longest word whose reading begins the text (rem units, rem >= 1); -1 when none. When
// the text ends inside a longer reading, m_PartLen gets the units left.
int QNumDictionary::SearchUnit(const uint16_t *text, int rem) {
  int best = -1;
  m_PartLen = 0;
  for (int r = 0; r < NUM_WORDS; ++r) {
    const QNumWord &w = m_Sushiso[r];
    // Comparing only as far as the text reaches also finds cut-off words: for ひゃ the rows ひゃく and
    // ひゃっ match two units, so the result stays -1 and m_PartLen becomes 2.
    int cmp = w.len <= rem ? w.len : rem;
    int i = 0;
    while (i < cmp && text[i] == w.yomi[i]) ++i;
    if (i < cmp) continue;
    if (w.len <= rem) {
      // The longest reading wins, so しち is not taken as し with ち left over.
      if (best < 0 || w.len > m_Sushiso[best].len) best = r;
    } else {
      m_PartLen = static_cast<uint16_t>(rem);
    }
  }
  return best;
}

// Tests whether the word may come next and, if so, moves the scan state on. Every refusal comes
// before the first change, so a refused word leaves the state as it was.
bool QNumDictionary::SetsuOK(int row) {
  const uint8_t k = m_Sushiso[row].kind;
  // After a digit pair or an approximate word only units may follow: にさんびゃく passes, にさんし does not.
  if (m_PairCount > 0 || m_Aimai) {
    if (!(k & (NUMK_SMALL | NUMK_BIG))) return false;
    // The unit directly behind the approximate word is exempt, which admits ひゃくすうじゅう. Units after
    // that must grow, as in すうひゃくまん.
    if (m_Aimai && !(m_PrevKind & NUMK_AIMAI) && k <= m_LastUnit) return false;
    if (m_PairCount > 0 && k <= m_LastUnit) return false;
  }
  if (!NumConnect(m_PrevWord, row)) return false;
  // Big units must fall from left to right, 兆 before 億 before 万, and each one opens a new group in
  // which 千, 百 and 十 may occur again.
  if (k & NUMK_BIG) {
    if (m_LastBig != 0xFF && k >= m_LastBig) return false;
    m_LastBig = k;
    m_LastSmall = 0xFF;
    m_LastUnit = k;
  } else if (k & NUMK_SMALL) {
    // Small units fall within their group: ひゃくにじゅう passes, じゅうにひゃく does not.
    if (m_LastSmall != 0xFF && k >= m_LastSmall) return false;
    m_LastSmall = k;
    m_LastUnit = k;
  }
  if (IsDigitKind(m_PrevKind) && IsDigitKind(k)) ++m_PairCount;
  if (k & NUMK_AIMAI) m_Aimai = 1;
  m_PrevKind = k;
  m_PrevWord = static_cast<uint8_t>(row);
  return true;
}

// The grammar codes are those of the latest word, because an entry ends on it.
void QNumDictionary::Take(int row) {
  if (m_WordCount < WORDS_MAX) m_Words[m_WordCount++] = static_cast<uint8_t>(row);
  m_Grm[0] = m_Sushiso[row].grm[0];
  m_Grm[1] = m_Sushiso[row].grm[1];
}

// Returns the length that can belong to a numeral, counting an unfinished last word: にひゃ gives 1 +
// 2 = 3. A leading big unit ends the scan at once, as it does in Find.
int QNumDictionary::FindMaxKey(const uint16_t *key, int n) {
  Reset();
  int covered = 0;
  bool first = true;
  while (covered < n && VdIsHira(key[covered])) {
    int row = SearchUnit(key + covered, n - covered);
    if (row < 0) {
      covered += m_PartLen;
      break;
    }
    const QNumWord &w = m_Sushiso[row];
    if (first && (w.kind & NUMK_BIG)) return w.len;
    if (!SetsuOK(row)) break;
    first = false;
    covered += w.len;
  }
  return covered;
}

// g collects the part below 億, h the part counted in 億, and d is the digit waiting for its unit, 1
// when none was said. For さんおくにまん h becomes 3 and g 20000, which prints as 300020000.
int QNumDictionary::SuusisoToNum(char *out) const {
  // No word may follow a zero word, so a zero found here is the whole number.
  for (int i = 0; i < m_WordCount; ++i)
    if (m_Sushiso[m_Words[i]].kind == 0) {
      out[0] = '0';
      return 1;
    }
  for (int i = 0; i < m_WordCount; ++i)
    if (m_Sushiso[m_Words[i]].kind & NUMK_AIMAI) return 0;
  uint64_t g = 0, h = 0, d = 1;
  bool held = false;
  for (int i = 0; i < m_WordCount; ++i) {
    const uint8_t k = m_Sushiso[m_Words[i]].kind;
    if (IsDigitKind(k)) {
      d = k;
      held = true;
      // A digit adds ones only as the last word; elsewhere it waits for the unit behind it.
      if (i == m_WordCount - 1) g += d;
    } else if (k & NUMK_SMALL) {
      g += d * (k == 0x10 ? 10 : k == 0x11 ? 100 : 1000);
      d = 1;
      held = false;
    } else if (k & NUMK_BIG) {
      // held keeps the default 1 out of the sum: じゅうまん has the group 10, じゅうにまん has 10 + 2 = 12.
      // An empty group takes d itself.
      uint64_t grp = g == 0 ? d : g + (held ? d : 0);
      if (k == 0x20) {
        g = grp * 10000;
      } else {
        h += k == 0x21 ? grp : grp * 10000;
        g = 0;
      }
      d = 1;
      held = false;
    }
  }
  char tmp[24];
  int n = 0;
  if (h != 0) {
    char hd[12];
    int hn = 0;
    for (uint64_t v = h; v && hn < 9; v /= 10) hd[hn++] = static_cast<char>('0' + v % 10);
    while (hn) tmp[n++] = hd[--hn];
    // The lower part is padded to eight digits, because h counts units of 10 to the 8th. Groups
    // stay below 10000, so both parts fit in eight digits.
    char gd[9];
    uint64_t v = g;
    for (int i = 7; i >= 0; --i, v /= 10) gd[i] = static_cast<char>('0' + v % 10);
    for (int i = 0; i < 8; ++i) tmp[n++] = gd[i];
  } else {
    char gd[12];
    int gn = 0;
    uint64_t v = g;
    do {
      gd[gn++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && gn < 9);
    while (gn) tmp[n++] = gd[--gn];
  }
  for (int i = 0; i < n; ++i) out[i] = tmp[i];
  return n;
}

// Packs the codes of up to four leading words, the word count and the notation kind: にじゅうさん with
// kind 1 gives codes 2, 10, 3 and so 0x2A331.
uint32_t QNumDictionary::MakeWordId(int kind) const {
  uint32_t codes = 0;
  int used = m_WordCount < 4 ? m_WordCount : 4;
  for (int i = 0; i < used; ++i) codes = codes << 4 | WordCode(m_Sushiso[m_Words[i]].kind);
  uint32_t count = m_WordCount > 15 ? 15 : static_cast<uint32_t>(m_WordCount);
  return (codes << 8 | count << 4 | static_cast<uint32_t>(kind)) & 0xFFFFFF;
}

QELStatus QNumDictionary::SetHyouki(QRecList *list, uint16_t covered) {
  QVdEntry entry;
  uint32_t mask = m_Mask;
  // This leaves M_KANJI and M_FORMAL: a pair or an approximate word has no single value to write
  // in digits.
  if (m_PairCount > 0 || m_Aimai || m_BareBig) mask &= ~static_cast<uint32_t>(M_WORDONLY);
  const uint8_t *grm = m_Grm;
  if (m_Code == VCODE_UCS || m_Code == VCODE_MBS) {
    char digits[24];
    int nd = SuusisoToNum(digits);
    uint16_t text[VHYOKI_UNITS];
    static const uint32_t kOrder[10] = {M_KANJI,  M_POS,      M_FORMAL,    M_POSFORMAL, M_FULL,
                                        M_ASCII,  M_FULLUNIT, M_ASCIIUNIT, M_FULLGROUP, M_ASCIIGROUP};
    // kind is the place in kOrder and enters the word id, so reordering kOrder changes the ids as
    // well as the order of the notations.
    for (int kind = 1; kind <= 10; ++kind) {
      const uint32_t bit = kOrder[kind - 1];
      if (!(mask & bit)) continue;
      int len = 0;
      switch (bit) {
        case M_KANJI:
        case M_FORMAL:
          for (int i = 0; i < m_WordCount && len < VHYOKI_UNITS; ++i) {
            const QNumWord &w = m_Sushiso[m_Words[i]];
            // A word without a formal kanji keeps its plain one, so にじゅうろく becomes 弐拾六.
            text[len++] = (bit == M_FORMAL && w.formal) ? w.formal : w.kanji;
          }
          break;
        case M_POS: len = VdPositional(digits, nd, false, text, VHYOKI_UNITS); break;
        case M_POSFORMAL: len = VdPositional(digits, nd, true, text, VHYOKI_UNITS); break;
        case M_FULL: len = VdDigits(digits, nd, true, text, VHYOKI_UNITS); break;
        case M_ASCII: len = VdDigits(digits, nd, false, text, VHYOKI_UNITS); break;
        case M_FULLUNIT: len = VdDigitsWithUnits(digits, nd, true, text, VHYOKI_UNITS); break;
        case M_ASCIIUNIT: len = VdDigitsWithUnits(digits, nd, false, text, VHYOKI_UNITS); break;
        case M_FULLGROUP: len = VdGrouped(digits, nd, true, text, VHYOKI_UNITS); break;
        case M_ASCIIGROUP: len = VdGrouped(digits, nd, false, text, VHYOKI_UNITS); break;
      }
      if (len > 0) entry.AddText(text, len, m_Code, VHYOKI_MAX, MakeWordId(kind), grm, 2);
    }
  }
  if (entry.Count() == 0) return QS_NotFound;
  QELStatus st = entry.Append(list, VDIC_NUM, covered);
  return st == QS_Success ? QS_Success : QS_NotFound;
}

QELStatus QNumDictionary::Find(uint16_t flags, const uint16_t *key, QRecList *list) {
  if (!key) return QS_NotFound;
  const int n = LenWcs(key);
  const int m = FindMaxKey(key, n);
  if (m == 0) return QS_NotFound;
  // An unfinished last word counts here, so にひゃ reports a longer key.
  if (flags & VFLAG_CHECK) return (m == n && m < VKEY_MAX) ? QS_LongerKey : QS_Success;

  // The dry run has used the scan state, and its pair and unit marks would refuse valid words.
  Reset();
  int covered = 0;
  QELStatus result = QS_Success;
  bool first = true;
  while (covered < n && VdIsHira(key[covered])) {
    int row = SearchUnit(key + covered, n - covered);
    if (row < 0) break;
    const QNumWord &w = m_Sushiso[row];
    const bool big = (w.kind & NUMK_BIG) != 0;
    // SetsuOK would refuse a big unit at the start, so its state is set by hand. m_BareBig then
    // ends the walk after this one word.
    if (first && big) {
      m_BareBig = 1;
      m_PrevKind = w.kind;
      m_PrevWord = static_cast<uint8_t>(row);
      m_LastBig = w.kind;
      m_LastUnit = w.kind;
    } else if (!SetsuOK(row)) {
      break;
    }
    first = false;
    Take(row);
    covered += w.len;
    // A failure makes the whole search not found, though entries appended for shorter prefixes
    // stay in the list. With no list the walk still runs for its return code.
    if (list && SetHyouki(list, static_cast<uint16_t>(covered)) != QS_Success) {
      result = QS_NotFound;
      break;
    }
    if ((big && m >= VKEY_MAX) || m_BareBig || covered >= m) break;
  }
  if (result != QS_Success || covered == 0) return QS_NotFound;
  // When the words reach the end of the key, the longer-key status is returned even though entries
  // were written.
  return covered == n ? QS_LongerKey : QS_Success;
}
