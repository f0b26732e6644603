// Date and time candidates: relative date words (明日, 来月, ３日前 ...) become calendar
// dates, and typed digit strings (1225, 12:30 ...) become dates and times.
//
// Every offset is taken in calendar units of the local time zone (a day is a calendar day,
// not 86,400 seconds), so that "tomorrow" stays tomorrow across a daylight-saving change.
#include <cstring>
#include <initializer_list>

#include "qelcode.h"
#include "qeldatefmt.h"
#include "qelresult.h"

namespace {

// Adds calendar dates and clock times to the candidate list of a conversion result. One path
// compares the independent parts of the candidates with word tables, moves the current time by the
// matching row and inserts the formatted texts right after a matching candidate; the caller's
// format table supplies the formats, or three fixed forms do when it is null. The other path reads
// the typed string itself and collects its possible dates and times in DigitForms before adding
// them. Both paths test for room against a limit of 254 candidates before their first insertion.
uint16_t Len16(const char16_t *s) {
  uint16_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The lengths are compared first, so a longer text that merely begins with the word does not
// match, and a needs no terminator.
bool SameText(const uint16_t *a, uint16_t len, const char16_t *word) {
  return Len16(word) == len && std::memcmp(a, word, len * sizeof(uint16_t)) == 0;
}

// Units of time a word moves by.
enum : uint8_t { UNIT_NONE = 0, UNIT_DAY = 1, UNIT_MONTH = 2, UNIT_YEAR = 3 };

// Format property bits a word needs and refuses; kind 0 date, 1 time.
struct DateWord {
  const char16_t *text;
  uint8_t require;
  uint8_t exclude;
  uint8_t kind;
  // Passed on as the first argument of QGetTimeWithOffset, so the UNIT_ values must stay those
  // which that function expects; AddDateFixed passes a literal 1 for a day.
  uint8_t unit;
  int8_t offset;  // for counters: the step per counted unit
};

// The masks keep a word from getting a format finer than itself: month rows refuse 24 (bits 8 and
// 16), and 8 is the bit that day rows require; year rows refuse 28, which adds the 4 that month
// rows require.
const DateWord kRelative[] = {
    {u"一昨日", 8, 0, 0, UNIT_DAY, -2},   {u"昨日", 8, 0, 0, UNIT_DAY, -1},
    {u"今日", 8, 0, 0, UNIT_NONE, 0},     {u"明日", 8, 0, 0, UNIT_DAY, 1},
    {u"明後日", 8, 0, 0, UNIT_DAY, 2},    {u"明明後日", 8, 0, 0, UNIT_DAY, 3},
    {u"一昨昨日", 8, 0, 0, UNIT_DAY, -3}, {u"今月", 4, 24, 0, UNIT_MONTH, 0},
    {u"先月", 4, 24, 0, UNIT_MONTH, -1},  {u"来月", 4, 24, 0, UNIT_MONTH, 1},
    {u"先々月", 4, 24, 0, UNIT_MONTH, -2}, {u"再来月", 4, 24, 0, UNIT_MONTH, 2},
    {u"今年", 2, 28, 0, UNIT_YEAR, 0},    {u"去年", 2, 28, 0, UNIT_YEAR, -1},
    {u"昨年", 2, 28, 0, UNIT_YEAR, -1},   {u"来年", 2, 28, 0, UNIT_YEAR, 1},
    {u"一昨年", 2, 28, 0, UNIT_YEAR, -2}, {u"再来年", 2, 28, 0, UNIT_YEAR, 2},
    {u"今", 0, 0, 1, UNIT_NONE, 0},       {u"時刻", 0, 0, 1, UNIT_NONE, 0},
};

// Matched against everything after the number, so か月前 and 月前 need separate rows and their order
// does not matter. The offset is multiplied by the number: ３週間後 gives 3 * 7 = 21 days.
const DateWord kCounterWords[] = {
    {u"日前", 8, 0, 0, UNIT_DAY, -1},      {u"日後", 8, 0, 0, UNIT_DAY, 1},
    {u"月前", 4, 24, 0, UNIT_MONTH, -1},   {u"か月前", 4, 24, 0, UNIT_MONTH, -1},
    {u"カ月前", 4, 24, 0, UNIT_MONTH, -1}, {u"ヶ月前", 4, 24, 0, UNIT_MONTH, -1},
    {u"ケ月前", 4, 24, 0, UNIT_MONTH, -1}, {u"ヵ月前", 4, 24, 0, UNIT_MONTH, -1},
    {u"箇月前", 4, 24, 0, UNIT_MONTH, -1}, {u"月後", 4, 24, 0, UNIT_MONTH, 1},
    {u"か月後", 4, 24, 0, UNIT_MONTH, 1},  {u"カ月後", 4, 24, 0, UNIT_MONTH, 1},
    {u"ヶ月後", 4, 24, 0, UNIT_MONTH, 1},  {u"ケ月後", 4, 24, 0, UNIT_MONTH, 1},
    {u"ヵ月後", 4, 24, 0, UNIT_MONTH, 1},  {u"箇月後", 4, 24, 0, UNIT_MONTH, 1},
    {u"年前", 2, 28, 0, UNIT_YEAR, -1},    {u"年後", 2, 28, 0, UNIT_YEAR, 1},
    {u"週間前", 8, 0, 0, UNIT_DAY, -7},    {u"週間後", 8, 0, 0, UNIT_DAY, 7},
};

// Words of the fixed forms: day offsets, or the current time.
struct FixedWord {
  const char16_t *text;
  // When set, the current time is written in the time forms and days plays no part.
  bool time;
  int8_t days;
};
const FixedWord kFixed[] = {
    {u"今", true, 0},       {u"時刻", true, 0},      {u"昨日", false, -1},     {u"今日", false, 0},
    {u"明日", false, 1},    {u"一昨日", false, -2},  {u"明後日", false, 2},    {u"明明後日", false, 3},
    {u"一昨昨日", false, -3},
};

// Only the full-width separators are needed for matching, because AddDateCand2 widens the typed
// text before it looks at it.
constexpr uint16_t kFullColon = 0xFF1A, kFullSlash = 0xFF0F;
constexpr uint16_t kNen = 0x5E74, kGatsu = 0x6708, kNichi = 0x65E5, kJi = 0x6642, kFun = 0x5206, kByou = 0x79D2;

bool IsFullDigit(uint16_t u) { return u >= 0xFF10 && u <= 0xFF19; }
bool IsAnyDigit(uint16_t u) { return IsFullDigit(u) || (u >= '0' && u <= '9'); }
// Holds only for a unit that IsAnyDigit accepts; callers test first.
int DigitOf(uint16_t u) { return IsFullDigit(u) ? u - 0xFF10 : u - '0'; }

// No year is known here, so 29 February passes in every case.
bool ValidMonthDay(int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  if (m == 2) return d <= 29;
  if (m == 4 || m == 6 || m == 9 || m == 11) return d <= 30;
  return d <= 31;
}

bool HasWord(const QWrdInf &w) { return w.m_nWordId || w.m_nKeyLen || w.m_nHyokiLen; }

// The independent part of a candidate as a notation span.
uint16_t JriLen(const QCandInf &c) {
  // Both lengths are capped, first the notation at QRES_MAXTEXT and then the independent part at
  // the notation, so that callers can subtract one from the other without going below zero.
  uint16_t all = c.m_nHyokiLen > QRES_MAXTEXT ? QRES_MAXTEXT : c.m_nHyokiLen;
  return c.m_Jri.m_nHyokiLen < all ? c.m_Jri.m_nHyokiLen : all;
}

// A generated text of at most 31 units.
struct GenText {
  // Not terminated; readers go by len.
  uint16_t text[32];
  uint16_t len = 0;
};

// Builds the texts of a digit string: digits and separators in the width of the input.
class DigitForms {
 public:
  // Keeps the pointer without copying the text, so the buffer must outlive this object. The width
  // flag applies to digits, colons and slashes; the kanji units are the same in both widths.
  DigitForms(const uint16_t *p, bool ascii) : m_p(p), m_bAscii(ascii) {}

  // Starts a new text.
  DigitForms &New() {
    // Once all slots are taken, the last one is emptied and reused instead of writing past the
    // array.
    if (m_nCount < kMax) m_Cur = &m_aText[m_nCount++];
    m_Cur->len = 0;
    return *this;
  }
  // Digits from positions [from, to) of the input.
  DigitForms &D(int from, int to) {
    for (int i = from; i < to; ++i) Put(static_cast<uint16_t>(m_bAscii ? '0' + DigitOf(m_p[i]) : 0xFF10 + DigitOf(m_p[i])));
    return *this;
  }
  DigitForms &Colon() { return Put(m_bAscii ? ':' : kFullColon); }
  DigitForms &Slash() { return Put(m_bAscii ? '/' : kFullSlash); }
  DigitForms &Put(uint16_t u) {
    if (m_Cur->len < 31) m_Cur->text[m_Cur->len++] = u;
    return *this;
  }

  uint16_t Count() const { return m_nCount; }
  const GenText &Get(uint16_t i) const { return m_aText[i]; }

 private:
  // Enough for the richest input, three digits: 111 reads as 1:11, 1/11 and 11/1, each in two
  // writings, which makes six texts.
  static constexpr uint16_t kMax = 8;
  const uint16_t *m_p;
  bool m_bAscii;
  GenText m_aText[kMax];
  uint16_t m_nCount = 0;
  // Points into this object's own array, so a copied DigitForms would go on writing into the one
  // it was copied from.
  GenText *m_Cur = &m_aText[0];
};

}  // namespace

// ---------------------------------------------------------------------------------------

uint16_t QResultStr::CheckDateFormat(const uint16_t *text, uint16_t length) {
  // Takes exactly four full-width digits as month and day: ０２２９ passes, ０２３０ does not. Half-width
  // digits fail, so callers widen the text first.
  if (!text || length != 4) return 0;
  for (int i = 0; i < 4; ++i) {
    if (!IsFullDigit(text[i])) return 0;
  }
  int m = DigitOf(text[0]) * 10 + DigitOf(text[1]);
  int d = DigitOf(text[2]) * 10 + DigitOf(text[3]);
  return ValidMonthDay(m, d) ? 12 : 0;
}

// A generated candidate right after the source: the text, then the source's notation after
// its independent part. 0 when inserted, 46 when the notation would pass 100 units.
QELStatus QResultStr::AddDateText(uint16_t after, const QCandInf &src, const uint16_t *text, uint16_t len) {
  const uint16_t jri = JriLen(src);
  const uint16_t all = src.m_nHyokiLen > QRES_MAXTEXT ? QRES_MAXTEXT : src.m_nHyokiLen;
  const uint16_t rest = static_cast<uint16_t>(all - jri);
  // Tested before anything is built, so a refused text leaves the candidate list as it was.
  if (len + rest > QRES_MAXTEXT) return QS_BufferTooSmall;
  QCandInf c;
  c.m_nKind = src.m_nKind == QCK_DATESRC ? QCK_DATE : 0;
  // The key and reading lengths come from the source, since the new candidate stands for the same
  // stretch of input; only the notation differs.
  c.m_Jri.m_nKeyLen = src.m_Jri.m_nKeyLen;
  c.m_Jri.m_nYomiLen = src.m_Jri.m_nYomiLen;
  c.m_Jri.m_nHyokiLen = len;
  c.m_nYomiLen = src.m_nYomiLen;
  std::memcpy(c.m_szHyoki, text, len * sizeof(uint16_t));
  std::memcpy(c.m_szHyoki + len, src.m_szHyoki + jri, rest * sizeof(uint16_t));
  c.m_nHyokiLen = static_cast<uint16_t>(len + rest);
  c.m_szHyoki[c.m_nHyokiLen] = 0;
  ResetSort();
  return InsertCand(static_cast<uint16_t>(after + 1), c);
}

QELStatus QResultStr::AddDateCand() { return AddDateFixed(); }

QELStatus QResultStr::AddDateFixed() {
  // Leaves room for the three forms a match can add: 251 + 3 = 254.
  if (m_nCandCnt > 251) return QS_CandidateTableFull;
  for (uint16_t i = 0; i < m_nCandCnt; ++i) {
    const uint16_t len = JriLen(m_aCand[i]);
    const FixedWord *word = nullptr;
    for (const FixedWord &w : kFixed) {
      if (SameText(m_aCand[i].m_szHyoki, len, w.text)) {
        word = &w;
        break;
      }
    }
    if (!word) continue;

    // A shift is asked for only when there is one; the literal 1 is UNIT_DAY. A time of 0 is taken
    // as no time available.
    const int32_t t = word->time || word->days == 0 ? QGetTime() : QGetTimeWithOffset(1, word->days);
    if (t == 0) return QS_NoData;
    static const int kTimeForms[3] = {10, 11, 12};
    static const int kDateForms[3] = {1, 2, 3};
    const int *forms = word->time ? kTimeForms : kDateForms;
    // A copy, because the insertions below change the table that m_aCand[i] lives in.
    const QCandInf src = m_aCand[i];
    // Moves on only after a successful insertion, so the forms follow the source in the order of
    // the list and a skipped form leaves no gap.
    uint16_t at = i, added = 0;
    for (int f = 0; f < 3; ++f) {
      uint16_t buf[QRES_MAXTEXT + 1];
      int n = QGetDateStrFmt(t, forms[f], buf, QRES_MAXTEXT + 1);
      if (n <= 0) continue;
      if (AddDateText(at, src, buf, static_cast<uint16_t>(n)) == QS_Success) {
        ++at;
        ++added;
      }
    }
    // Only the first candidate that matches a fixed word is served; later ones are not looked at,
    // even when no form could be added.
    return added ? QS_Success : QS_NoData;
  }
  return QS_NoData;
}

QELStatus QResultStr::AddDateCand(QDateFmtTbl *table) {
  if (!table) return AddDateFixed();

  const DateWord *word = nullptr;
  const DateWord *counter = nullptr;
  uint32_t number = 0;
  int src = -1;
  for (uint16_t i = 0; i < m_nCandCnt && !word; ++i) {
    const QCandInf &c = m_aCand[i];
    const uint16_t len = JriLen(c);
    for (const DateWord &w : kRelative) {
      if (SameText(c.m_szHyoki, len, w.text)) {
        word = &w;
        src = i;
        break;
      }
    }

    // A count: digits as the main word and a counter word as the trailing word.
    if (!HasWord(c.m_Jri.m_Post) || HasWord(c.m_Jri.m_Pre) || c.m_Jri.m_nHinshi != 232) continue;
    const uint16_t mainLen = c.m_Jri.m_Main.m_nHyokiLen;
    // Something must follow the digits within the independent part, or there is no counter word to
    // compare.
    if (mainLen == 0 || mainLen >= len) continue;
    const DateWord *cw = nullptr;
    for (const DateWord &w : kCounterWords) {
      if (SameText(c.m_szHyoki + mainLen, static_cast<uint16_t>(len - mainLen), w.text)) {
        cw = &w;
        break;
      }
    }
    if (!cw) continue;
    // The first count fixes the number and the unit. A later candidate with the same unit only
    // moves the insertion point, so that with ３日前 and 三日前 in the list the dates come after the
    // second one; its own number is not read.
    if (counter) {
      if (cw->unit == counter->unit) src = i;
      continue;
    }
    // At most five digits, so the largest shift, 99999 * 7, stays far within an int.
    if (mainLen > 5) continue;
    uint32_t n = 0;
    bool digits = true;
    for (uint16_t k = 0; k < mainLen && digits; ++k) {
      if (!IsAnyDigit(c.m_szHyoki[k]) || n > 9999) digits = false;
      else n = n * 10 + static_cast<uint32_t>(DigitOf(c.m_szHyoki[k]));
    }
    if (!digits) continue;
    counter = cw;
    number = n;
    src = i;
  }

  int32_t t = 0;
  // A relative word wins over a count, even over one found in an earlier candidate.
  if (word) {
    t = QGetTimeWithOffset(word->unit, word->offset);
  } else if (counter) {
    // From here on the counter row serves as the word, so one filter loop handles both cases.
    word = counter;
    t = QGetTimeWithOffset(counter->unit, static_cast<int>(number) * counter->offset);
  }
  if (!word || t == 0) return QS_NoData;

  // The texts are gathered before any is inserted, so that repeats can be dropped and the room
  // tested for the whole set at once.
  struct {
    uint16_t text[QRES_MAXTEXT + 1];
    uint16_t len;
  } kept[QDATEFMT_MAX];
  uint16_t nKept = 0;
  for (uint16_t n = 1; n <= QDATEFMT_MAX; ++n) {
    const uint16_t props = table->GetFormatProperties(word->kind, n);
    // Every required bit must be present and no excluded one.
    if ((props & word->require) != word->require || (props & word->exclude) != 0) continue;
    uint16_t buf[QRES_MAXTEXT + 1];
    int len = table->GetDateStr(word->kind, n, t, buf, QRES_MAXTEXT + 1);
    // An index without a format has no property bits and so passes the filter for 今 and 時刻, which
    // require none; its length of 0 drops it here.
    if (len <= 0 || len > QRES_MAXTEXT) continue;
    bool seen = false;
    for (uint16_t k = 0; k < nKept && !seen; ++k) {
      seen = kept[k].len == len && std::memcmp(kept[k].text, buf, len * sizeof(uint16_t)) == 0;
    }
    // Two formats can give the same text for a given date; the one with the lower index stays.
    if (seen) continue;
    std::memcpy(kept[nKept].text, buf, len * sizeof(uint16_t));
    kept[nKept].len = static_cast<uint16_t>(len);
    ++nKept;
  }
  if (nKept == 0) return QS_NoData;
  if (m_nCandCnt + nKept > 254) return QS_CandidateTableFull;

  const QCandInf source = m_aCand[src];
  uint16_t at = static_cast<uint16_t>(src), added = 0;
  for (uint16_t k = 0; k < nKept; ++k) {
    if (AddDateText(at, source, kept[k].text, kept[k].len) == QS_Success) {
      ++at;
      ++added;
    }
  }
  return added ? QS_Success : QS_NoData;
}

QELStatus QResultStr::AddDateCand2(const uint16_t *text, uint16_t length) {
  // Comes before the null test, so a null text with a length of 0 or 1 gives QS_NotFound, not
  // QS_BadArgument.
  if (length < 2) return QS_NotFound;
  if (length > QRES_MAXTEXT) return QS_BufferTooSmall;
  if (!text) return QS_BadArgument;

  uint16_t p[QRES_MAXTEXT + 1] = {};
  uint16_t n = 0;
  while (n < length && text[n]) {
    p[n] = text[n];
    ++n;
  }
  // Widens in place so that the tests below deal with one form of each digit and separator; the
  // returned length replaces n.
  int16_t full = WcsToFull(p, static_cast<int16_t>(n));
  n = full > 0 ? static_cast<uint16_t>(full) : 0;
  p[n] = 0;

  auto allDigits = [&](std::initializer_list<int> at) {
    for (int i : at) {
      if (!IsFullDigit(p[i])) return false;
    }
    return true;
  };
  bool digitsOnly = n > 0;
  for (uint16_t i = 0; i < n; ++i) digitsOnly = digitsOnly && IsFullDigit(p[i]);
  auto d = [&](int i) { return DigitOf(p[i]); };
  auto d2 = [&](int i) { return d(i) * 10 + d(i + 1); };

  // The first typed unit decides the width of all output: 1225 gives 12:25 and 12/25 in half
  // width, １２２５ gives them in full width.
  DigitForms g(p, text[0] >= '0' && text[0] <= '9');
  if (digitsOnly) {
    switch (n) {
      case 2:
        // Two digits are read as month and day only: 12 becomes 1/2 and 1月2日, while 10 gives
        // nothing, as there is no day 0.
        if (d(0) >= 1 && d(1) >= 1) {
          g.New().D(0, 1).Slash().D(1, 2);
          g.New().D(0, 1).Put(kGatsu).D(1, 2).Put(kNichi);
        }
        break;
      case 3: {
        if (d(1) <= 5) {
          g.New().D(0, 1).Colon().D(1, 3);
          g.New().D(0, 1).Put(kJi).D(1, 3).Put(kFun);
        }
        const int m = d(0);
        // The first digit is the month here, so just the one-digit months are listed. February is
        // in neither list and stops at 29: 131 gives 1/31, but 230 gives no 2/30.
        const bool day30 = d(2) == 0 && (m == 4 || m == 6 || m == 9);
        const bool day31 = d(2) <= 1 && (m == 1 || m == 3 || m == 5 || m == 7 || m == 8);
        if (m >= 1 && (d(1) == 1 || d(1) == 2 || (d(1) == 3 && (day30 || day31)))) {
          g.New().D(0, 1).Slash().D(1, 3);
          g.New().D(0, 1).Put(kGatsu).D(1, 3).Put(kNichi);
        }
        // The same digits may also be a two-digit month with a one-digit day, so 111 yields 11/1
        // besides 1/11.
        if (d2(0) >= 10 && d2(0) <= 12 && d(2) >= 1) {
          g.New().D(0, 2).Slash().D(2, 3);
          g.New().D(0, 2).Put(kGatsu).D(2, 3).Put(kNichi);
        }
        break;
      }
      case 4:
        if (d2(0) <= 24 && d(2) <= 5) {
          g.New().D(0, 2).Colon().D(2, 4);
          g.New().D(0, 2).Put(kJi).D(2, 4).Put(kFun);
        }
        // Independent of the time test above, so 1225 is offered both as 12:25 and as 12/25.
        if (CheckDateFormat(p, 4)) {
          g.New().D(0, 2).Slash().D(2, 4);
          g.New().D(0, 2).Put(kGatsu).D(2, 4).Put(kNichi);
        }
        break;
      case 5:
        if (d(3) <= 5 && (d(1) <= 1 || (d(1) == 2 && d(2) <= 4))) {
          g.New().D(0, 1).Colon().D(1, 3).Colon().D(3, 5);
          g.New().D(0, 1).Put(kJi).D(1, 3).Put(kFun).D(3, 5).Put(kByou);
        }
        // One digit of year, then month and day: 70401 gives 7/04/01 and 7年04月01日.
        if (CheckDateFormat(p + 1, 4)) {
          g.New().D(0, 1).Slash().D(1, 3).Slash().D(3, 5);
          g.New().D(0, 1).Put(kNen).D(1, 3).Put(kGatsu).D(3, 5).Put(kNichi);
        }
        break;
      case 6:
        // Minutes are checked like seconds: 12:99:00 is no time.
        if (d2(0) <= 23 && d(2) <= 5 && d(4) <= 5) {
          g.New().D(0, 2).Colon().D(2, 4).Colon().D(4, 6);
          g.New().D(0, 2).Put(kJi).D(2, 4).Put(kFun).D(4, 6).Put(kByou);
        }
        if (CheckDateFormat(p + 2, 4)) {
          g.New().D(0, 2).Slash().D(2, 4).Slash().D(4, 6);
          g.New().D(0, 2).Put(kNen).D(2, 4).Put(kGatsu).D(4, 6).Put(kNichi);
        }
        break;
      case 7:
      case 8:
      case 9:
      case 10:
        // The last four digits are month and day and the three to six before them the year, so
        // 20251225 splits into 2025, 12 and 25. A year with a leading zero is refused.
        if (d(0) != 0 && CheckDateFormat(p + n - 4, 4)) {
          g.New().D(0, n - 4).Slash().D(n - 4, n - 2).Slash().D(n - 2, n);
          g.New().D(0, n - 4).Put(kNen).D(n - 4, n - 2).Put(kGatsu).D(n - 2, n).Put(kNichi);
        }
        break;
      default:
        break;
    }
  } else if (n == 4 && p[1] == kFullColon && allDigits({0, 2, 3})) {
    if (d(0) <= 2 && d(2) <= 5) g.New().D(0, 1).Put(kJi).D(2, 4).Put(kFun);
  } else if (n == 5 && p[2] == kFullColon && allDigits({0, 1, 3, 4})) {
    // The input already is the colon form, so only the kanji form is added: 12:30 gives 12時30分.
    // The ranges passed to D step over the separator.
    if (d2(0) <= 24 && d(3) <= 5) g.New().D(0, 2).Put(kJi).D(3, 5).Put(kFun);
  } else if (n == 7 && p[1] == kFullColon && p[4] == kFullColon && allDigits({0, 2, 3, 5, 6})) {
    if (d(2) <= 5 && d(5) <= 5) g.New().D(0, 1).Put(kJi).D(2, 4).Put(kFun).D(5, 7).Put(kByou);
  } else if (n == 8 && p[2] == kFullColon && p[5] == kFullColon && allDigits({0, 1, 3, 4, 6, 7})) {
    if (d2(0) < 25 && d(3) <= 5 && d(6) <= 5) g.New().D(0, 2).Put(kJi).D(3, 5).Put(kFun).D(6, 8).Put(kByou);
  } else if (n >= 8 && n <= 10 && p[4] == kFullSlash && allDigits({0, 1, 2, 3}) && d(0) >= 1) {
    // YYYY／M／D, YYYY／M／DD, YYYY／MM／D, YYYY／MM／DD.
    int second = -1;
    // The second slash follows a month of one or two digits. If it is at neither place, second
    // stays -1 and the test of ok below refuses the text before any position derived from it is
    // used.
    if (p[6] == kFullSlash) second = 6;
    else if (p[7] == kFullSlash) second = 7;
    const int monthLen = second - 5, dayLen = n - second - 1;
    bool ok = second > 0 && monthLen >= 1 && monthLen <= 2 && dayLen >= 1 && dayLen <= 2;
    for (int i = 5; ok && i < n; ++i) ok = i == second || IsFullDigit(p[i]);
    if (ok) {
      // Pads month and day to the four digits CheckDateFormat wants: 2025/3/7 gives ０３０７. The
      // candidate texts themselves keep the digits as typed.
      uint16_t md[4] = {0xFF10, 0xFF10, 0xFF10, 0xFF10};
      md[2 - monthLen] = p[5];
      if (monthLen == 2) md[1] = p[6];
      md[4 - dayLen] = p[second + 1];
      if (dayLen == 2) md[3] = p[second + 2];
      if (CheckDateFormat(md, 4)) {
        g.New().D(0, 4).Slash().D(5, second).Slash().D(second + 1, n);
        g.New().D(0, 4).Put(kNen).D(5, second).Put(kGatsu).D(second + 1, n).Put(kNichi);
      }
    }
  }

  // Input that reads as no date or time is no error here, unlike in AddDateCand, which returns
  // QS_NoData.
  if (g.Count() == 0) return QS_Success;
  if (m_nCandCnt + g.Count() > 254) return QS_CandidateTableFull;
  for (uint16_t k = 0; k < g.Count(); ++k) {
    const GenText &t = g.Get(k);
    QCandInf c;
    // Each candidate covers the whole typed string, whatever the length of its own text.
    c.m_Jri.m_nKeyLen = length;
    c.m_Jri.m_nYomiLen = length;
    c.m_Jri.m_nHyokiLen = t.len;
    c.m_nYomiLen = length;
    c.SetHyoki(t.text, t.len);
    // The index of the first candidate of a fixed kind, or the count if there is none. Found anew
    // for each text, because the previous addition may have moved it.
    uint16_t limit = 0;
    while (limit < m_nCandCnt && !QIsFixedKind(m_aCand[limit].m_nKind)) ++limit;
    AddCandIn(c, limit);
  }
  return QS_Success;
}
