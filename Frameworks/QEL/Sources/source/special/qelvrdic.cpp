/*
 * Turns a written form (Latin letters, digits, or kanji numerals) back into its readings and
 * appends them to a result list. The public calls bring the key to UTF-16 and pass it to Find,
 * which clears the entry and picks one of four analysers by the first characters. An analyser
 * measures how much of the key it covers, a setter adds one record per reading form to m_Entry,
 * and Finish appends that entry to the list. The members hold the state of one search, so
 * InitialyzeNum must run before a numeral analyser, and one object cannot serve two searches at
 * once. Check searches stop after the measuring and write nothing.
 */
#include "qelvrdic.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qelcode.h"
#include "qelnumdic.h"
#include "qelrec.h"
#include "qelstr.h"
#include "qelvdrec.h"
#include "qelyomi.h"

// The kanji of numerals, by code, with their kinds (as in the numeral dictionary) and
// usual words.
const QVRevDictionary::Kanji QVRevDictionary::m_Sushiso[25] = {
    {u'〇', 0, u"ぜろ"},       {u'一', 1, u"いち"},  {u'七', 7, u"なな"},     {u'万', 0x20, u"まん"},
    {u'三', 3, u"さん"},       {u'九', 9, u"きゅう"}, {u'二', 2, u"に"},      {u'五', 5, u"ご"},
    {u'何', 0x40, u"なん"},    {u'億', 0x21, u"おく"}, {u'兆', 0x22, u"ちょう"}, {u'八', 8, u"はち"},
    {u'六', 6, u"ろく"},       {u'十', 0x10, u"じゅう"}, {u'千', 0x12, u"せん"}, {u'参', 3, u"さん"},
    {u'四', 4, u"よん"},       {u'壱', 1, u"いち"},  {u'幾', 0x42, u"いく"},    {u'弐', 2, u"に"},
    {u'拾', 0x10, u"じゅう"},  {u'数', 0x41, u"すう"}, {u'百', 0x11, u"ひゃく"}, {u'萬', 0x20, u"まん"},
    {u'零', 0, u"れい"},
};

namespace {

// Kinds up to 0x0F are digit values. Above that the high bits name the group, and the low bits
// rank the units inside it, so comparing two kinds as numbers compares the size of the units: 万
// 0x20 is below 億 0x21.
enum : uint8_t { KIND_SMALL = 0x10, KIND_BIG = 0x20, KIND_AIMAI = 0x40 };

bool IsBig(uint8_t kind) { return (kind & KIND_BIG) != 0; }
bool IsDigitKind(uint8_t kind) { return kind <= 0x0F; }
bool IsLetter(uint16_t c) { return (GetWcType(c) & (QCT_UPPER | QCT_LOWER)) != 0; }
bool IsPeriod(uint16_t c) { return c == u'.' || c == 0xFF0E; }
bool IsComma(uint16_t c) { return c == u',' || c == 0xFF0C; }

int Length16(const char16_t *s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

bool Same(const char16_t *a, const char16_t *b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Row of a word in the numeral word table; -1 when it is not there.
int RowOf(const char16_t *yomi) {
  // The global m_Sushiso is the numeral word table, indexed by row; the class member of the same
  // name is the kanji table. The leading :: selects the word table, and without it a method of the
  // class would get the kanji.
  for (int r = 0; r < NUM_WORDS; ++r)
    if (Same(::m_Sushiso[r].yomi, yomi)) return r;
  return -1;
}

// The variant of a word (いち -> いっ, じゅう -> じゅっ -> じっ ...); -1 for none.
int VariantRow(int row) {
  // Callers repeat the call on its own result until -1, so the pairs must not form a circle: じゅう
  // leads to じゅっ, then じっ, then nothing.
  static const char16_t *const kPairs[][2] = {
      {u"いち", u"いっ"},     {u"じゅう", u"じゅっ"}, {u"じゅっ", u"じっ"},   {u"はち", u"はっ"},   {u"ひゃく", u"ひゃっ"},
      {u"びゃく", u"びゃっ"}, {u"ぴゃく", u"ぴゃっ"}, {u"よん", u"よ"},       {u"ろく", u"ろっ"},
  };
  if (row < 0) return -1;
  for (const auto &p : kPairs)
    if (Same(::m_Sushiso[row].yomi, p[0])) return RowOf(p[1]);
  return -1;
}

const QVRevDictionary::Kanji *FindKanji(uint16_t c) {
  const auto *begin = QVRevDictionary::m_Sushiso, *end = begin + 25;
  // The binary search needs the kanji table sorted by character code, and the size 25 is repeated
  // here. A new kanji must go in at its code position, with both sizes raised.
  const auto *p = std::lower_bound(begin, end, c, [](const QVRevDictionary::Kanji &k, uint16_t v) { return k.c < v; });
  return (p != end && p->c == c) ? p : nullptr;
}

bool IsDigitKanji(uint16_t c) {
  const auto *k = FindKanji(c);
  return k && IsDigitKind(k->kind);
}

bool IsUnitKanji(uint16_t c) {
  const auto *k = FindKanji(c);
  return k && (k->kind & (KIND_SMALL | KIND_BIG)) != 0;
}

// Unit kanji of the digit notations (m_Unit): 万 億 兆 十 千 拾 百 萬.
uint8_t DigitUnitKind(uint16_t c) {
  switch (c) {
    case u'万': case u'萬': return VUNIT_MAN;
    case u'億': return VUNIT_OKU;
    case u'兆': return VUNIT_CHOU;
    case u'十': case u'拾': return VUNIT_JUU;
    case u'千': return VUNIT_SEN;
    case u'百': return VUNIT_HYAKU;
    default: return 0;
  }
}

// Words of the pair reading (二三 にさん, 四五 しご): first and second digit.
const char16_t *PairWord(int digit, bool second) {
  static const char16_t *const kWords[10] = {nullptr, u"いち", u"に", u"さん", u"し",
                                             u"ご",    u"ろく", u"しち", u"はち", u"きゅう"};
  // A 4 depends on its place in the pair: 三四 reads さんよん, 四五 reads しご. A 0 has no word and gives
  // null, which callers must keep from RowOf.
  if (digit == 4 && second) return u"よん";
  return (digit >= 1 && digit <= 9) ? kWords[digit] : nullptr;
}

uint16_t DigitChar(int d, bool full) {
  return full ? static_cast<uint16_t>(0xFF10 + d) : static_cast<uint16_t>(u'0' + d);
}

// Appends a word's reading; false when it does not fit.
bool Put(uint16_t *text, int *n, int cap, const char16_t *word) {
  const int len = Length16(word);
  // A word goes in whole or not at all, and *n stays unchanged on failure. No terminator is
  // written.
  if (*n + len > cap) return false;
  for (int i = 0; i < len; ++i) text[(*n)++] = word[i];
  return true;
}

}  // namespace

QVRevDictionary::QVRevDictionary() : QCStatus(QS_Success) {}

// ---------------------------------------------------------------------------------------
// Properties

QELStatus QVRevDictionary::SetProperty(uint16_t id, const void *value, uint16_t size) {
  if (!value || size == 0) return QS_Failed;
  if (id == P_MASK) {
    // The mask is the one 32-bit property; the others are 16-bit. A larger size is accepted and
    // just the leading bytes are read.
    if (size < sizeof(uint32_t)) return QS_Failed;
    std::memcpy(&m_Mask, value, sizeof m_Mask);
    return QS_Success;
  }
  uint16_t *field = id == P_INCODE ? &m_InCode : id == P_YOMICODE ? &m_YomiCode : id == P_ALLYOMI ? &m_AllYomi : nullptr;
  if (!field || size < sizeof(uint16_t)) return QS_Failed;
  std::memcpy(field, value, sizeof *field);
  return QS_Success;
}

QELStatus QVRevDictionary::GetProperty(uint16_t id, void *value, uint16_t size) {
  if (!value || size == 0) return QS_Failed;
  if (id == P_MASK) {
    if (size < sizeof(uint32_t)) return QS_Failed;
    std::memcpy(value, &m_Mask, sizeof m_Mask);
    return QS_Success;
  }
  const uint16_t *field = id == P_INCODE ? &m_InCode : id == P_YOMICODE ? &m_YomiCode : id == P_ALLYOMI ? &m_AllYomi : nullptr;
  if (!field || size < sizeof(uint16_t)) return QS_Failed;
  std::memcpy(value, field, sizeof *field);
  return QS_Success;
}

// ---------------------------------------------------------------------------------------
// Entry points

void QVRevDictionary::InitialyzeNum() {
  // Clears what the previous search left. 0xFF in m_LastBig and m_LastSmall means that no such
  // unit was seen yet, while m_LastUnit uses 0 for this, so that any unit compares as larger.
  m_PairCount = m_AimaiCount = 0;
  m_PrevKind = m_CurKind = NUMK_START;
  m_LastBig = m_LastSmall = 0xFF;
  m_LastUnit = 0;
  m_Grm[0] = m_Grm[1] = 0;
  m_SepCount = m_PointCount = m_DigitCount = 0;
  m_CoveredLen = 0;
  m_PrevRow = NUM_START_ROW;
  m_WordCount = 0;
}

QELStatus QVRevDictionary::Find(uint16_t flags, const uint16_t *notation, QRecList *list) {
  uint16_t key[KEY_UNITS + 1];
  int n = 0;
  // A null notation counts as an empty key, and a longer one is cut at KEY_UNITS. The analysers
  // work on this copy and take its length from m_KeyLen.
  while (notation && n < KEY_UNITS && notation[n]) {
    key[n] = notation[n];
    ++n;
  }
  key[n] = 0;
  m_KeyLen = static_cast<uint16_t>(n);
  m_Entry.Clear();
  m_EntryFull = false;
  if (n == 0) return QS_NotFound;
  const bool check = (flags & VFLAG_CHECK) != 0 || !list;
  if (IsLetter(key[0])) return AlphaReconvert(check, list, key);
  InitialyzeNum();
  if (VdIsDigit(key[0])) return AnalyzeNum(check, list, key);
  // Must come before the numeral words: 二三 without a unit is a row of digits, while 二三十 is left to
  // AnalyzeSuusi.
  if (IsKansujiretsu(key, n)) return AnalyzeKansuji(check, list, key);
  return AnalyzeSuusi(check, list, key);
}

QELStatus QVRevDictionary::Finish(QELStatus answer, bool check, QRecList *list) {
  if (answer == QS_NotFound || check) return answer;
  // An entry that overflowed is dropped whole, including the records that did fit. An entry
  // without records, as when the mask switches all forms off, also answers QS_NotFound.
  if (m_EntryFull || m_Entry.Count() == 0 || m_Entry.Length() > ENTRY_MAX) return QS_NotFound;
  m_EntryLen = static_cast<uint16_t>(m_Entry.Length());
  const QELStatus st = m_Entry.Append(list, VDIC_REVERSE, m_CoveredLen);
  // A failed append replaces the answer; otherwise the caller still learns whether a longer key
  // could follow.
  return st == QS_Success ? answer : st;
}

int QVRevDictionary::ConvertKey(const uint8_t *key, uint16_t *out) {
  typedef int16_t (*Decoder)(const uint8_t *, int16_t, uint16_t *, int16_t);
  Decoder iFunc = nullptr;
  switch (m_InCode) {
    // The lambda fits a five-argument converter to the four-argument decoder type, with 0 as the
    // last argument.
    case VCODE_YMS: iFunc = [](const uint8_t *s, int16_t l, uint16_t *d, int16_t c) { return YmsToWcsExt(s, l, d, c, 0); }; break;
    case VCODE_MBS: iFunc = MbsToWcs; break;
    case VCODE_UCS: iFunc = UcsToWcs; break;
    case VCODE_UTF: iFunc = UtfToWcs; break;
    default: break;
  }
  QASSERT(iFunc != nullptr, __func__, __FILE__);
  out[0] = 0;
  if (!key) return 0;
  // At most KEY_UNITS units come out; the byte key is read up to its terminator.
  const int bytes = m_InCode == VCODE_UCS ? LenUcsN(key, 2 * KEY_UNITS) : LenBcsN(key, 4 * KEY_UNITS);
  if (bytes <= 0) return 0;
  // Zeroed first, so the copy below finds an end even if the decoder writes nothing. The decoder
  // may produce more than KEY_UNITS units; the excess is cut in that copy.
  uint16_t wide[4 * KEY_UNITS + 1] = {};
  iFunc(key, static_cast<int16_t>(bytes), wide, 4 * KEY_UNITS);
  int n = 0;
  while (n < KEY_UNITS && wide[n]) {
    out[n] = wide[n];
    ++n;
  }
  out[n] = 0;
  return n;
}

QELStatus QVRevDictionary::FindCheck(uint16_t kind, const uint16_t *notation) {
  if (!notation) return m_nStatus = QS_BadArgument;
  // The check flag is forced in, whatever kind holds, and the other flags of its low byte are
  // kept.
  return m_nStatus = Find(static_cast<uint16_t>((kind & 0xFF) | VFLAG_CHECK), notation, nullptr);
}

QELStatus QVRevDictionary::FindCheck(uint16_t kind, const uint8_t *notation) {
  uint16_t wide[KEY_UNITS + 1];
  // A key that converts to nothing is answered, not asserted: it may come from outside.
  if (ConvertKey(notation, wide) == 0) {
    // Find is not reached on this path, so the length of the previous key has to be cleared here.
    m_KeyLen = 0;
    return m_nStatus = QS_NotFound;
  }
  return FindCheck(kind, wide);
}

QRecList *QVRevDictionary::FindRecords(uint16_t kind, const uint16_t *notation) {
  if (!notation || !notation[0]) {
    m_nStatus = QS_Failed;
    return nullptr;
  }
  QRecList *list = new (std::nothrow) QRecList();
  if (!list) {
    m_nStatus = QS_NoMemory;
    return nullptr;
  }
  int n = 0;
  while (n < KEY_UNITS && notation[n]) ++n;
  // The list gets the full kind, whereas Find gets its low byte as flags.
  if (list->Initialize(kind, notation, static_cast<uint16_t>(n)) != QS_Success) {
    delete list;
    m_nStatus = QS_Failed;
    return nullptr;
  }
  // Records never cover more than the key the list holds.
  uint16_t held[KEY_UNITS + 1];
  int m = 0;
  // Reads the key back from the list, because the covered length of the records must refer to the
  // key as the list stored it, which may be shorter than the notation.
  for (const uint16_t *k = list->GetKeyW(); k && m < list->GetKeyLen() && m < KEY_UNITS && k[m]; ++m) held[m] = k[m];
  held[m] = 0;
  m_nStatus = Find(static_cast<uint16_t>(kind & 0xFF), held, list);
  // The list is freed here and null returned, while m_nStatus keeps the reason. Otherwise
  // ownership passes to the caller.
  if (m_nStatus == QS_NotFound || list->GetCount() == 0) {
    delete list;
    return nullptr;
  }
  return list;
}

QRecList *QVRevDictionary::FindRecords(uint16_t kind, const uint8_t *notation) {
  uint16_t wide[KEY_UNITS + 1];
  if (ConvertKey(notation, wide) == 0) {
    m_KeyLen = 0;
    m_nStatus = QS_NotFound;
    return nullptr;
  }
  return FindRecords(kind, wide);
}

QELStatus QVRevDictionary::FindRecordsAppend(QRecList *list) {
  if (!list || list->GetKind() == 0) return m_nStatus = QS_BadArgument;
  uint16_t key[KEY_UNITS + 1];
  uint16_t len = 0;
  const QELStatus st = list->GetKey(key, KEY_UNITS, &len);
  if (st != QS_Success) return m_nStatus = st;
  // The terminator's index is limited to KEY_UNITS, the last element of key, whatever length the
  // list reports.
  key[len < static_cast<uint16_t>(KEY_UNITS) ? len : static_cast<uint16_t>(KEY_UNITS)] = 0;
  return m_nStatus = Find(static_cast<uint16_t>(list->GetKind() & 0xFF), key, list);
}

// ---------------------------------------------------------------------------------------
// Records

bool QVRevDictionary::SetRecordNum(const uint16_t *text, int n, uint32_t id, const uint8_t grm[2], int grmLen) {
  // The reading goes into the notation field of the record, in the code of m_YomiCode. UTF-8 is
  // refused here; SetRecordAlpha handles it for letters.
  if (n <= 0) return false;
  uint8_t bytes[VHYOKI_BYTES];
  int len = 0;
  switch (m_YomiCode) {
    case VCODE_YMS: {
      uint8_t tmp[VHYOKI_BYTES + 1];
      const int16_t r = WcsToYms(text, static_cast<int16_t>(n), tmp, sizeof tmp);
      if (r <= 0 || r > VHYOKI_BYTES) return false;
      std::memcpy(bytes, tmp, static_cast<size_t>(r));
      len = r;
      break;
    }
    case VCODE_MBS:
    case VCODE_UCS:
      len = VdEncode(text, n, m_YomiCode, bytes, VHYOKI_BYTES);
      break;
    default:
      return false;  // no reading in this code
  }
  if (len <= 0) return false;
  // The second test runs after the record was added, so the entry may already be past ENTRY_MAX.
  // m_EntryFull then makes Finish discard it.
  if (!m_Entry.Add(bytes, len, id, grm, grmLen) || m_Entry.Length() > ENTRY_MAX) {
    m_EntryFull = true;
    return false;
  }
  return true;
}

// Joins the words of rows into one reading. The last word decides the grammar sub-class, since it
// is what the following text attaches to. A row of -1 from a failed RowOf makes the whole call
// fail.
bool QVRevDictionary::AddWords(const int *rows, int count, uint32_t id, bool variants) {
  uint16_t text[3 * WORDS_MAX];
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (rows[i] < 0 || !Put(text, &n, 3 * WORDS_MAX, ::m_Sushiso[rows[i]].yomi)) return false;
  if (count == 0) return false;
  const int last = rows[count - 1];
  const uint8_t grm[2] = {VGRM_SUUSHI, ::m_Sushiso[last].grm[1]};
  if (!SetRecordNum(text, n, id, grm, 2)) return false;
  if (!variants) return true;
  // The last word replaced by its variants, one after another.
  const int stem = n - ::m_Sushiso[last].len;
  for (int v = VariantRow(last); v >= 0; v = VariantRow(v)) {
    int m = stem;
    if (!Put(text, &m, 3 * WORDS_MAX, ::m_Sushiso[v].yomi)) return false;
    const uint8_t vg[2] = {VGRM_SUUSHI_CONT, ::m_Sushiso[v].grm[1]};
    if (!SetRecordNum(text, m, id, vg, 2)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Letters

QELStatus QVRevDictionary::AlphaReconvert(bool check, QRecList *list, const uint16_t *key) {
  const int n = m_KeyLen;
  // Letters of the Latin-1 and Latin Extended blocks inside the run (café) refuse it.
  auto accented = [](uint16_t c) { return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7; };
  int r = 0;
  while (r < n && (IsLetter(key[r]) || accented(key[r]))) {
    if (accented(key[r])) return QS_NotFound;
    ++r;
  }
  QELStatus answer;
  // Five letters alone can still grow, so the answer is QS_LongerKey; abc1 covers 3 units and is
  // QS_Success; exactly 32 letters are complete, and more than 32 answer QS_NotFound.
  if (r == n && r < 32) answer = QS_LongerKey;
  else if ((r == n && r == 32) || (r < 32 && r < n)) answer = QS_Success;
  else answer = QS_NotFound;
  if (check) return answer;
  // A long run is written all the same, as the alphabet dictionary does.
  m_CoveredLen = static_cast<uint16_t>(r);
  if (!SetAlpha(key, r, list)) return QS_NotFound;
  const QELStatus st = Finish(QS_Success, false, list);
  return st == QS_Success ? answer : st;
}

bool QVRevDictionary::SetAlpha(const uint16_t *run, int n, QRecList *) {
  uint16_t text[KEY_UNITS];
  for (uint32_t bit : {static_cast<uint32_t>(M_FULLALPHA), static_cast<uint32_t>(M_HALFALPHA)}) {
    if (!(m_Mask & bit)) continue;
    for (int i = 0; i < n; ++i) {
      const uint16_t c = run[i];
      // Printable ASCII and its full-width forms lie 0xFEE0 apart: A is 0x41 and its wide form
      // 0xFF21. Characters outside the range are copied unchanged, so a run of mixed widths comes
      // out uniform.
      if (bit == M_FULLALPHA) text[i] = (c >= u'!' && c <= u'~') ? static_cast<uint16_t>(c + 0xFEE0) : c;
      else text[i] = (c >= 0xFF01 && c <= 0xFF5E) ? static_cast<uint16_t>(c - 0xFEE0) : c;
    }
    if (!SetRecordAlpha(text, n, bit)) return false;
  }
  return true;
}

bool QVRevDictionary::SetRecordAlpha(const uint16_t *text, int n, uint32_t bit) {
  // Letters use a one-byte grammar; the second element fills the array that SetRecordNum takes and
  // is not written.
  const uint8_t grm[2] = {VGRM_LETTERS, 0};
  if (m_YomiCode != VCODE_UTF) return SetRecordNum(text, n, bit << 4, grm, 1);
  uint8_t bytes[VHYOKI_BYTES];
  const int len = VdEncode(text, n, VCODE_UTF, bytes, VHYOKI_BYTES);
  if (len <= 0) return false;
  if (!m_Entry.Add(bytes, len, bit << 4, grm, 1) || m_Entry.Length() > ENTRY_MAX) {
    m_EntryFull = true;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Digit notations

int QVRevDictionary::CountNumLen(const uint16_t *text, int pos, int n) {
  int i = pos;
  while (i < n && VdIsDigit(text[i])) ++i;
  return i - pos;
}

int QVRevDictionary::SearchUnit(uint16_t c) { return DigitUnitKind(c); }

// Value of digits with unit kanji (3万5000, 12億3456万) as ASCII digits.
int QVRevDictionary::YmUnitToNum(const uint16_t *text, int len, char *out) {
  // h counts units of 億 and g holds what lies below. held is the number waiting for its unit, 1 if
  // none was written, and direct tells whether digits are really waiting. 3万5000: 万 makes g 30000,
  // then 5000 is held and added at the end, giving 35000.
  uint64_t g = 0, h = 0, held = 1;
  bool direct = false, afterChou = false;
  int pos = 0;
  while (pos < len) {
    if (VdIsDigit(text[pos])) {
      const int run = CountNumLen(text, pos, len);
      uint64_t v = 0;
      // Eighteen digits fit in 64 bits, so a longer run cannot overflow v.
      for (int i = 0; i < run && i < 18; ++i) v = v * 10 + static_cast<uint64_t>(VdDigitValue(text[pos + i]));
      // Up to 12 digits may follow 兆, which reaches into the 億 range. In 1兆500000000 the run is
      // split into 5 for h and 0 for the rest.
      if (afterChou && run >= 9) {
        h += v / 100000000;
        v %= 100000000;
      }
      held = v;
      direct = true;
      pos += run;
      continue;
    }
    const uint8_t k = DigitUnitKind(text[pos]);
    if (!k) break;
    afterChou = false;
    if (IsBig(k)) {
      // With g at 0 the held number stands alone, or 1 for a bare unit. Otherwise small units have
      // already built g: in 3千万 g is 3000 and nothing is waiting, so 万 takes 3000 and not 3001.
      const uint64_t grp = g == 0 ? held : g + (direct ? held : 0);
      if (k == VUNIT_MAN) {
        g = grp * 10000;
      } else {
        // 兆 is 10000 億, so 2兆5000億 gives h 20000 + 5000, and g starts again at 0.
        h += k == VUNIT_OKU ? grp : grp * 10000;
        g = 0;
        afterChou = k == VUNIT_CHOU;
      }
    } else {
      g += held * (k == VUNIT_JUU ? 10 : k == VUNIT_HYAKU ? 100 : 1000);
    }
    held = 1;
    direct = false;
    ++pos;
  }
  if (direct) g += held;
  return VdWriteValue(h, g, out);
}

QELStatus QVRevDictionary::AnalyzeNum(bool check, QRecList *list, const uint16_t *key) {
  const int n = m_KeyLen;
  // i is the scan position and L the end of the last accepted digit or unit, so a trailing comma
  // or point is not covered. h counts the digits since the last separator or unit, and E adds up
  // the longest length the reading could reach.
  int i = 0, L = 0, E = 0, h = 0;
  bool comma = false, point = false, unit = false;
  uint8_t lastBig = 0xFF;
  m_LastUnit = 0;
  while (i < n) {
    const uint16_t c = key[i];
    if (VdIsDigit(c)) {
      const int run = CountNumLen(key, i, n);
      // The digits after a unit must stay below it. 3万50000 has five digits where four are
      // allowed, so the scan ends and just 3万 is covered.
      if (unit && run > VdRunAfter(m_LastUnit)) break;
      if (run > DIGITS_MAX) return QS_NotFound;
      if (VdDigitValue(c) == 0 && m_DigitCount >= 2 && !comma) return QS_NotFound;
      if (point && run > 8) return QS_NotFound;
      m_DigitCount += static_cast<uint32_t>(run);
      h = run;
      i += run;
      L = i;
      continue;
    }
    if (IsComma(c)) {
      if (point || unit || h == 0) break;
      if (!comma && h > 3) break;              // a first group of more than 3 digits
      if (comma && h != 3) return QS_NotFound;  // a group between two commas
      // A comma counts when a digit follows; 12, covers 12 and leaves the comma to other text.
      if (i + 1 >= n || !VdIsDigit(key[i + 1])) break;
      comma = true;
      ++m_SepCount;
      h = 0;
      ++i;
      continue;
    }
    if (IsPeriod(c)) {
      if (point || unit || h == 0) break;
      if (comma && h != 3) return QS_NotFound;  // the group before the point
      if (i + 1 >= n || !VdIsDigit(key[i + 1])) break;
      point = true;
      ++m_PointCount;
      h = 0;
      ++i;
      continue;
    }
    const uint8_t k = SearchUnit(c);
    if (!k || comma || point || k == VUNIT_JUU) break;  // 十 and 拾 end the scan
    if (IsBig(k)) {
      // After at most 4 digits (not a lone 0), or directly after a small unit (3千万).
      if (h > 4 || (h == 1 && VdDigitValue(key[i - 1]) == 0) || (h == 0 && IsBig(m_LastUnit))) break;
      // Big units must fall in size, so 億 may be followed by 万 but not by 兆 or another 億.
      if (lastBig != 0xFF && k >= lastBig) break;
      lastBig = k;
    } else {
      // A small unit takes exactly one digit and must be below the unit before it, big or small:
      // 3千2百 is read on, 12百 is not.
      if (h != 1 || (m_LastUnit && k >= m_LastUnit)) break;
    }
    E += h + 1;
    m_LastUnit = k;
    unit = true;
    h = 0;
    ++i;
    L = i;
    if (IsBig(k) && n >= 32) break;
  }
  E += VdAllowance(m_LastUnit) + static_cast<int>(m_SepCount) + (m_PointCount ? static_cast<int>(m_PointCount) + 8 : 0);
  QELStatus answer;
  // 3万 has E = 2 + 4 = 6 and L = 2, so a longer key may follow; 3万5000 reaches 6 and is complete.
  // Plain digits start from the 16 that VdAllowance gives without a unit.
  if (L == n && L < E) answer = QS_LongerKey;
  else if ((L == n && L == E) || L < n) answer = QS_Success;
  else answer = QS_NotFound;
  if (answer == QS_NotFound || L == 0) return QS_NotFound;
  m_CoveredLen = static_cast<uint16_t>(L);
  if (check) return answer;

  char digits[KEY_UNITS + 1];
  int nd = 0;
  if (unit) {
    nd = YmUnitToNum(key, L, digits);
  } else {
    for (int j = 0; j < L; ++j) {
      // Both widths become ASCII digits and commas drop out, so 1,234 is passed on as 1234.
      if (VdIsDigit(key[j])) digits[nd++] = static_cast<char>('0' + VdDigitValue(key[j]));
      else if (IsPeriod(key[j])) digits[nd++] = '.';
    }
  }
  if (!SetFromNum(digits, nd, unit ? SHAPE_UNITS : SHAPE_DIGITS, false)) return QS_NotFound;
  return Finish(answer, false, list);
}

// ---------------------------------------------------------------------------------------
// Positional kanji

bool QVRevDictionary::IsKansujiretsu(const uint16_t *key, int n) {
  // Two digit kanji are required, so a single 三 goes to AnalyzeSuusi. The third character decides
  // between a row of digits and an approximate count such as 二三十.
  if (n < 2 || !IsDigitKanji(key[0]) || !IsDigitKanji(key[1])) return false;
  return !(n >= 3 && IsUnitKanji(key[2]));
}

QELStatus QVRevDictionary::AnalyzeKansuji(bool check, QRecList *list, const uint16_t *key) {
  const int n = m_KeyLen;
  char digits[DIGITS_MAX + 1];
  int run = 0;
  QELStatus answer;
  if (key[0] == u'〇') {
    // A leading 〇 is read alone, as the number 0.
    digits[0] = '0';
    run = 1;
    answer = n == 1 ? QS_LongerKey : QS_Success;
  } else {
    while (run < n && IsDigitKanji(key[run])) {
      if (run == DIGITS_MAX) return QS_NotFound;
      // The kind of a digit kanji is its value, so 一〇三 becomes 103 and the formal 壱 counts as 1.
      digits[run] = static_cast<char>('0' + FindKanji(key[run])->kind);
      ++run;
    }
    if (run == n && run < DIGITS_MAX) answer = QS_LongerKey;
    else if (run < DIGITS_MAX || (run == DIGITS_MAX && run == n)) answer = QS_Success;
    else answer = QS_NotFound;
  }
  if (answer == QS_NotFound) return answer;
  m_CoveredLen = static_cast<uint16_t>(run);
  m_DigitCount = static_cast<uint32_t>(run);
  if (check) return answer;
  // Two ascending neighbours can also mean "two or three": 二三 gets にさん besides the reading of 23.
  // 二四 or 三二 do not qualify.
  const bool pair = run == 2 && digits[0] != '0' && digits[1] == digits[0] + 1;
  if (!SetFromNum(digits, run, SHAPE_KANJI, pair)) return QS_NotFound;
  return Finish(answer, false, list);
}

// ---------------------------------------------------------------------------------------
// Kanji numerals with units

bool QVRevDictionary::SetsuOK(int row) {
  // Decides whether a word may follow the ones accepted so far, and takes it into the state if so.
  // Each refusal returns before the state members are changed, so the caller can stop at the last
  // good word.
  if (row < 0) return false;
  const uint8_t k = ::m_Sushiso[row].kind;
  if (m_PairCount > 0 || m_AimaiCount) {
    // After a pair or one of 何, 数, 幾 just units may follow: 二三十 goes on to 万, but no digit may
    // come next.
    if (!(k & (KIND_SMALL | KIND_BIG))) return false;
    // The kanji directly before the unit matters: 百何十 is accepted although 十 is below 百, because 何
    // precedes it. Later units must rise, as 万 does in 数十万.
    if (m_AimaiCount && !(m_PrevKind & KIND_AIMAI) && k <= m_LastUnit) return false;
    if (m_PairCount > 0 && k <= m_LastUnit) return false;
  }
  if (!NumConnect(m_PrevRow, row)) return false;
  if (k & KIND_BIG) {
    if (m_LastBig != 0xFF && k >= m_LastBig) return false;
    m_LastBig = k;
    // Small units start afresh after a big one, so 千 can occur again in 二千万三千.
    m_LastSmall = 0xFF;
    m_LastUnit = k;
  } else if (k & KIND_SMALL) {
    if (m_LastSmall != 0xFF && k >= m_LastSmall) return false;
    m_LastSmall = k;
    m_LastUnit = k;
  }
  if (IsDigitKind(m_PrevKind) && IsDigitKind(k)) ++m_PairCount;
  if (k & KIND_AIMAI) m_AimaiCount = 1;
  m_PrevKind = k;
  m_CurKind = k;
  m_PrevRow = row;
  return true;
}

QELStatus QVRevDictionary::AnalyzeSuusi(bool check, QRecList *list, const uint16_t *key) {
  const int n = m_KeyLen;
  int i = 0;
  while (i < n && m_WordCount < WORDS_MAX) {
    const Kanji *kj = FindKanji(key[i]);
    if (!kj) break;
    // Readings change with the neighbours, so the kanji on both sides are looked at; 0 stands for
    // the edge of the key. 三百 gives さんびゃく, 六百 ろっぴゃく and 八千 はっせん.
    const uint16_t p = i > 0 ? key[i - 1] : 0, q = i + 1 < n ? key[i + 1] : 0;
    const char16_t *yomi = kj->yomi;
    switch (kj->c) {
      case u'百': yomi = (p == u'八' || p == u'六') ? u"ぴゃく" : (p == u'三' || p == u'参') ? u"びゃく" : u"ひゃく"; break;
      case u'千': yomi = (p == u'三' || p == u'参') ? u"ぜん" : u"せん"; break;
      case u'一': case u'壱': yomi = (q == u'千' || q == u'兆') ? u"いっ" : u"いち"; break;
      case u'八': yomi = (q == u'兆' || q == u'千' || q == u'百') ? u"はっ" : u"はち"; break;
      case u'六': yomi = q == u'百' ? u"ろっ" : u"ろく"; break;
      case u'四': yomi = q == u'五' ? u"し" : u"よん"; break;
      default: break;
    }
    const int row = RowOf(yomi);
    // A refused word ends the scan but keeps the words before it. The key is then covered up to i
    // and the answer is QS_Success.
    if (!SetsuOK(row)) break;
    m_Words[m_WordCount] = row;
    m_WordKanji[m_WordCount] = kj->c;
    ++m_WordCount;
    ++i;
  }
  if (i == 0) return QS_NotFound;
  m_CoveredLen = static_cast<uint16_t>(i);
  // A numeral that fills the key may still continue, hence QS_LongerKey.
  const QELStatus answer = i == n ? QS_LongerKey : QS_Success;
  if (check) return answer;
  if (!SetFromSuusi()) return QS_NotFound;
  return Finish(answer, false, list);
}

// Value of the words as decimal digits (the rules of the numeral dictionary); 0 without one.
int QVRevDictionary::SuusisoToNum(char *out) const {
  for (int i = 0; i < m_WordCount; ++i)
    if (::m_Sushiso[m_Words[i]].kind == 0) {
      out[0] = '0';
      return 1;
    }
  for (int i = 0; i < m_WordCount; ++i)
    if (::m_Sushiso[m_Words[i]].kind & KIND_AIMAI) return 0;
  uint64_t g = 0, h = 0, d = 1;
  bool held = false;
  for (int i = 0; i < m_WordCount; ++i) {
    const uint8_t k = ::m_Sushiso[m_Words[i]].kind;
    if (IsDigitKind(k)) {
      d = k;
      held = true;
      // A digit before a unit is used up by that unit, so just a final digit is added by itself:
      // 三万五 gives 30000 + 5.
      if (i == m_WordCount - 1) g += d;
    } else if (k & KIND_SMALL) {
      g += d * (k == VUNIT_JUU ? 10 : k == VUNIT_HYAKU ? 100 : 1000);
      d = 1;
      held = false;
    } else if (k & KIND_BIG) {
      // 十二万 arrives here with g 10 and a held 2, giving 12. In 千万 no digit is held, and the
      // default d of 1 must not be added to 1000.
      const uint64_t grp = g == 0 ? d : g + (held ? d : 0);
      if (k == VUNIT_MAN) {
        g = grp * 10000;
      } else {
        h += k == VUNIT_OKU ? grp : grp * 10000;
        g = 0;
      }
      d = 1;
      held = false;
    }
  }
  return VdWriteValue(h, g, out);
}

// ---------------------------------------------------------------------------------------
// Reading forms

bool QVRevDictionary::SetFromNum(const char *digits, int n, NumShape shape, bool pair) {
  const bool hasPoint = std::find(digits, digits + n, '.') != digits + n;
  uint32_t mask = m_Mask;
  // A number with a decimal point gets neither words nor unit forms; the plain digit forms remain.
  if (hasPoint) mask &= ~static_cast<uint32_t>(M_SUUSHI | M_FULLMIX | M_HALFMIX);
  static const uint32_t kDigits[5] = {M_FULLNUM, M_HALFNUM, M_FULLMIX, M_HALFMIX, M_SUUSHI};
  static const uint32_t kUnits[5] = {M_FULLMIX, M_HALFMIX, M_FULLNUM, M_HALFNUM, M_SUUSHI};
  static const uint32_t kKanji[5] = {M_SUUSHI, M_FULLMIX, M_HALFMIX, M_FULLNUM, M_HALFNUM};
  // The order puts the forms closest to the notation first, and without m_AllYomi the rest are
  // left out: 2 forms for digits and unit notations, 1 for kanji.
  const uint32_t *order = shape == SHAPE_DIGITS ? kDigits : shape == SHAPE_UNITS ? kUnits : kKanji;
  const int forms = m_AllYomi ? 5 : shape == SHAPE_KANJI ? 1 : 2;
  for (int f = 0; f < forms; ++f) {
    const uint32_t bit = order[f];
    if (!(mask & bit)) continue;
    bool ok = true;
    switch (bit) {
      case M_SUUSHI:
        if (pair) ok = FromNumToAimai(digits[0] - '0', digits[1] - '0');
        ok = ok && FromNumToSuusi(digits, n);
        break;
      case M_FULLNUM: case M_HALFNUM: ok = FromNumToNum(digits, n, bit == M_FULLNUM); break;
      case M_FULLMIX: case M_HALFMIX: ok = FromNumToMix(digits, n, bit == M_FULLMIX); break;
    }
    // One failing form rejects them all, because the callers then answer QS_NotFound without
    // appending.
    if (!ok) return false;
  }
  return true;
}

bool QVRevDictionary::SetFromSuusi() {
  // Pairs and indefinite counts have no single value, so they get word readings and no digit
  // forms. With M_SUUSHI masked out this succeeds without a record, which Finish turns into
  // QS_NotFound.
  if (m_PairCount || m_AimaiCount) {
    if (!(m_Mask & M_SUUSHI)) return true;
    return m_PairCount ? FromSuusiToAimai() : FromSuusiToSuusi();
  }
  if ((m_Mask & M_SUUSHI) && !FromSuusiToSuusi()) return false;
  if (!m_AllYomi) return true;
  char digits[24];
  const int nd = SuusisoToNum(digits);
  if (nd == 0) return true;
  for (uint32_t bit : {static_cast<uint32_t>(M_FULLMIX), static_cast<uint32_t>(M_HALFMIX),
                       static_cast<uint32_t>(M_FULLNUM), static_cast<uint32_t>(M_HALFNUM)}) {
    if (!(m_Mask & bit)) continue;
    const bool ok = (bit == M_FULLMIX || bit == M_HALFMIX) ? FromNumToMix(digits, nd, bit == M_FULLMIX)
                                                             : FromNumToNum(digits, nd, bit == M_FULLNUM);
    if (!ok) return false;
  }
  return true;
}

bool QVRevDictionary::FromNumToSuusi(const char *digits, int n) {
  // Leading zeros say nothing; the number 0 reads ぜろ.
  while (n > 1 && digits[0] == '0') ++digits, --n;
  // Answers true so that the other forms of the number still go out.
  if (n > DIGITS_MAX) return true;  // beyond 兆: no numeral reading
  int rows[WORDS_MAX];
  int count = 0;
  auto push = [&](const char16_t *yomi) {
    if (count < WORDS_MAX) rows[count++] = RowOf(yomi);
  };
  if (n == 1 && digits[0] == '0') {
    push(u"ぜろ");
  } else {
    bool groupHas = false;
    for (int i = 0; i < n; ++i) {
      const int d = digits[i] - '0';
      const int k = n - i;
      const int place = (k - 1) % 4;  // 0 ones, 1 tens, 2 hundreds, 3 thousands
      switch (d) {
        // A 1 is silent before じゅう and ひゃく, so 110 reads ひゃくじゅう, but 1000 reads いっせん.
        case 1: if (place == 3) push(u"いっ"); else if (place == 0) push(u"いち"); break;
        case 2: push(u"に"); break;
        case 3: push(u"さん"); break;
        case 4: push(u"よん"); break;
        case 5: push(u"ご"); break;
        case 6: push(place == 2 ? u"ろっ" : u"ろく"); break;
        case 7: push(u"なな"); break;
        case 8: push((place == 2 || place == 3 || k == 13) ? u"はっ" : u"はち"); break;
        case 9: push(u"きゅう"); break;
        default: break;
      }
      if (d != 0) {
        groupHas = true;
        if (place == 1) push(u"じゅう");
        else if (place == 2) push(d == 3 ? u"びゃく" : (d == 6 || d == 8) ? u"ぴゃく" : u"ひゃく");
        else if (place == 3) push(d == 3 ? u"ぜん" : u"せん");
      }
      if (k == 13 || k == 9 || k == 5) {
        // The zeros after a big unit are skipped at once, even across later group ends: 100000000
        // reads いちおく, with no まん.
        if (groupHas) {
          push(k == 13 ? u"ちょう" : k == 9 ? u"おく" : u"まん");
          while (i + 1 < n && digits[i + 1] == '0') ++i;
        }
        groupHas = false;
      }
    }
  }
  return AddWords(rows, count, M_SUUSHI << 4, true);
}

bool QVRevDictionary::FromNumToAimai(int first, int second) {
  const char16_t *a = PairWord(first, false), *b = PairWord(second, true);
  if (!a || !b) return false;
  const int rows[2] = {RowOf(a), RowOf(b)};
  // No variants here; the full numeral reading that SetFromNum adds next brings its own.
  return AddWords(rows, 2, M_SUUSHI << 4, false);
}

bool QVRevDictionary::FromNumToNum(const char *digits, int n, bool full) {
  uint16_t text[KEY_UNITS];
  // The digits go out as they are, leading zeros and decimal point included, unlike in
  // FromNumToMix.
  const int len = VdDigits(digits, n, full, text, KEY_UNITS);
  const uint8_t grm[2] = {VGRM_DIGITS, 0};
  return len > 0 && SetRecordNum(text, len, (full ? M_FULLNUM : M_HALFNUM) << 4, grm, 1);
}

bool QVRevDictionary::FromNumToMix(const char *digits, int n, bool full) {
  while (n > 1 && digits[0] == '0') ++digits, --n;
  if (n > DIGITS_MAX) return true;
  const uint32_t id = (full ? M_FULLMIX : M_HALFMIX) << 4;
  // Pass 1 writes big units alone, pass 2 also せん and ひゃく: 35000 gives 3まん5000 and 3まん5せん. Up to
  // four digits have no big unit, so pass 1 would repeat the plain number and is left out.
  for (int pass = n > 4 ? 1 : 2; pass <= 2; ++pass) {
    uint16_t text[80];
    int len = 0;
    int lastUnit = -1;  // row of the unit word the reading ends in
    bool drop = false;     // zeros after a unit word are not written
    bool groupHas = false; // a non-zero digit since the last big unit
    for (int i = 0; i < n; ++i) {
      const int d = digits[i] - '0';
      const int k = n - i;
      const int place = (k - 1) % 4;
      const bool bigPlace = k == 13 || k == 9 || k == 5;
      groupHas = groupHas || d != 0;
      if (drop && d == 0) {
        // 3千万: the group closes with its big unit even when its last digits are dropped.
        if (bigPlace && groupHas) {
          const char16_t *big = k == 13 ? u"ちょう" : k == 9 ? u"おく" : u"まん";
          Put(text, &len, 80, big);
          lastUnit = RowOf(big);
        }
        if (bigPlace) groupHas = false;
        continue;
      }
      drop = false;
      const char16_t *unit = nullptr;
      if (pass == 2 && d != 0 && place == 3) unit = d == 3 ? u"ぜん" : u"せん";
      else if (pass == 2 && d != 0 && place == 2) unit = d == 3 ? u"びゃく" : (d == 6 || d == 8) ? u"ぴゃく" : u"ひゃく";
      // In pass 2 a 1 before ひゃく is not written: 100 gives ひゃく, while 1000 keeps its digit as 1せん.
      if (!(pass == 2 && d == 1 && place == 2)) text[len++] = DigitChar(d, full);
      lastUnit = -1;
      if (unit) {
        Put(text, &len, 80, unit);
        lastUnit = RowOf(unit);
        // Zeros are dropped until the next other digit: 3050 becomes 3ぜん50, where the last 0 stays
        // because 5 ended the dropping.
        drop = true;
      }
      if (bigPlace) {
        if (groupHas) {
          const char16_t *big = k == 13 ? u"ちょう" : k == 9 ? u"おく" : u"まん";
          Put(text, &len, 80, big);
          lastUnit = RowOf(big);
          drop = true;
        }
        groupHas = false;
      }
    }
    // The grammar follows the end of the text: 3まん5000 ends in a digit and is classed as digits,
    // 3まん5せん takes the class of its last unit word.
    if (lastUnit < 0) {
      const uint8_t grm[2] = {VGRM_DIGITS, 0};
      if (!SetRecordNum(text, len, id, grm, 1)) return false;
      continue;
    }
    const uint8_t grm[2] = {VGRM_SUUSHI, ::m_Sushiso[lastUnit].grm[1]};
    if (!SetRecordNum(text, len, id, grm, 2)) return false;
    // The unit word is cut off and replaced by its variants, so 300 gives 3びゃく and then 3びゃっ.
    const int stem = len - ::m_Sushiso[lastUnit].len;
    for (int v = VariantRow(lastUnit); v >= 0; v = VariantRow(v)) {
      int m = stem;
      Put(text, &m, 80, ::m_Sushiso[v].yomi);
      const uint8_t vg[2] = {VGRM_SUUSHI_CONT, ::m_Sushiso[v].grm[1]};
      if (!SetRecordNum(text, m, id, vg, 2)) return false;
    }
  }
  return true;
}

bool QVRevDictionary::FromSuusiToSuusi() {
  if (m_WordCount == 0) return false;
  const uint32_t id = M_SUUSHI << 4;
  if (!AddWords(m_Words, m_WordCount, id, false)) return false;
  int rows[WORDS_MAX];
  std::copy(m_Words, m_Words + m_WordCount, rows);
  const int last = m_WordCount - 1;
  // きゅう, よん, なな also read く, し, しち at the end.
  const char16_t *alt = Same(::m_Sushiso[rows[last]].yomi, u"きゅう") ? u"く"
                        : Same(::m_Sushiso[rows[last]].yomi, u"よん") ? u"し"
                        : Same(::m_Sushiso[rows[last]].yomi, u"なな") ? u"しち"
                                                                     : nullptr;
  if (alt) {
    rows[last] = RowOf(alt);
    if (!AddWords(rows, m_WordCount, id, false)) return false;
    // The usual word is put back because the variants belong to it: 四 gives よん, then し, and then よ
    // from よん.
    rows[last] = m_Words[last];
  }
  // Variants of the last word.
  for (int v = VariantRow(rows[last]); v >= 0; v = VariantRow(v)) {
    uint16_t text[3 * WORDS_MAX];
    int n = 0;
    // These words already fitted in AddWords with the same capacity, so just the last word is
    // tested below.
    for (int i = 0; i < last; ++i) Put(text, &n, 3 * WORDS_MAX, ::m_Sushiso[rows[i]].yomi);
    if (!Put(text, &n, 3 * WORDS_MAX, ::m_Sushiso[v].yomi)) return false;
    const uint8_t vg[2] = {VGRM_SUUSHI_CONT, ::m_Sushiso[v].grm[1]};
    if (!SetRecordNum(text, n, id, vg, 2)) return false;
  }
  // 一, 三, 二 alone also read ひと, み, ふた.
  if (m_WordCount == 1) {
    const char16_t *native = Same(::m_Sushiso[rows[0]].yomi, u"いち")  ? u"ひと"
                             : Same(::m_Sushiso[rows[0]].yomi, u"さん") ? u"み"
                             : Same(::m_Sushiso[rows[0]].yomi, u"に")   ? u"ふた"
                                                                        : nullptr;
    if (native) {
      const int row = RowOf(native);
      uint16_t text[4];
      int n = 0;
      Put(text, &n, 4, ::m_Sushiso[row].yomi);
      // These readings carry the same class as the variants, one that needs something after it. 一
      // alone thus gives いち, いっ and ひと.
      const uint8_t g[2] = {VGRM_SUUSHI_CONT, ::m_Sushiso[row].grm[1]};
      if (!SetRecordNum(text, n, id, g, 2)) return false;
    }
  }
  return true;
}

bool QVRevDictionary::FromSuusiToAimai() {
  if (m_YomiCode != VCODE_YMS && m_YomiCode != VCODE_MBS && m_YomiCode != VCODE_UCS) return false;
  // The digits of each pair read as a pair (二三 にさん, 四五 しご, 七八 しちはち).
  int rows[WORDS_MAX];
  std::copy(m_Words, m_Words + m_WordCount, rows);
  for (int i = 0; i + 1 < m_WordCount; ++i) {
    const uint8_t a = ::m_Sushiso[m_Words[i]].kind, b = ::m_Sushiso[m_Words[i + 1]].kind;
    // Just ascending neighbours are reworded. A 0 must be skipped too: PairWord gives null for it,
    // which RowOf would read through.
    if (!IsDigitKind(a) || !IsDigitKind(b) || a == 0 || b != a + 1) continue;
    // Replaces the usual word chosen by AnalyzeSuusi: 七八十 changes from なな to しち and reads しちはちじゅう.
    rows[i] = RowOf(PairWord(a, false));
    rows[i + 1] = RowOf(PairWord(b, true));
    // Steps over the second digit, so that it does not start another pair.
    ++i;
  }
  return AddWords(rows, m_WordCount, M_SUUSHI << 4, false);
}
