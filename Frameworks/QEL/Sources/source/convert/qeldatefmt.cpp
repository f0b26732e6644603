// Date and time format table over ICU date formatters.
#include "qeldatefmt.h"

#include <dlfcn.h>
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/uvernum.h>

#include <cstring>
#include <type_traits>

#include "ZvLog.h"
#include "qelstr.h"

// Keeps a table of date and time formats, by kind and index, and writes a time with one of them
// through ICU. Each format is a text "locale;attributes;pattern", which SetFormat splits and
// stores without needing ICU. The ICU formatter is made when GetDateStr first uses an entry and
// then kept with it; a later SetFormat on the same entry updates that formatter in place.
// GetFormatProperties works from the stored pattern alone, so callers can choose formats by
// content before formatting anything. The ICU functions are looked up once and shared by all
// tables.
const char16_t dateFormat1[] = u"ja_JP@calendar=gregorian;;yyyy/MM/dd";
const char16_t dateFormat2[] = u"ja_JP@calendar=gregorian;;yyyy'年'MM'月'dd'日（'EEE'）'";
// Years are counted in the Japanese era, and quoted parts are copied literally: 25 December 2025
// gives 令和07年12月25日（木）.
const char16_t dateFormat3[] = u"ja_JP@calendar=japanese;;Gyy'年'M'月'dd'日（'EEE'）'";
const char16_t timeFormat1[] = u"ja_JP;;HH:mm";
const char16_t timeFormat2[] = u"ja_JP;;HH'時'mm'分'";
// On a 12-hour clock with the day half in front and no padding: 13:05 gives 午後1時5分.
const char16_t timeFormat3[] = u"ja_JP;;ah'時'm'分'";

namespace {

constexpr const char *kTag = "QEL";

// ICU's locale and date functions, loaded with the first formatter: a process that shows
// no date neither maps nor relocates ICU (a good part of a short process's start). The
// names are ICU's versioned ones, as its headers spell them.
#define QDF_STR2(x) #x
// The second level makes the preprocessor expand ICU's renaming macros first; using # directly
// would yield the plain name without the version suffix.
#define QDF_STR(x) QDF_STR2(x)
// The types come from ICU's own declarations, so the signatures follow the headers. Null defaults
// let the check in IcuFunctions notice a failed load.
struct Icu {
  decltype(&uloc_getDefault) getDefault = nullptr;
  decltype(&uloc_canonicalize) canonicalize = nullptr;
  decltype(&uloc_getLanguage) getLanguage = nullptr;
  decltype(&uloc_countAvailable) countAvailable = nullptr;
  decltype(&uloc_getAvailable) getAvailable = nullptr;
  decltype(&ucal_getHostTimeZone) hostTimeZone = nullptr;
  decltype(&udat_open) open = nullptr;
  decltype(&udat_close) close = nullptr;
  decltype(&udat_applyPattern) applyPattern = nullptr;
  decltype(&udat_setSymbols) setSymbols = nullptr;
  decltype(&udat_format) format = nullptr;
};

// The functions, loaded once (thread-safe); null when ICU cannot be loaded.
const Icu *IcuFunctions() {
  // The result is kept for the life of the process, a failure included: the load is not tried
  // again. The library is not closed, so the pointers stay valid.
  static const Icu icu = [] {
    Icu i;
    void *lib = dlopen("libicui18n.so." QDF_STR(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      ZvLog(ZvLogError, kTag, "ICU not loaded: %s", dlerror());
      return i;
    }
    // dlsym on this handle also searches the libraries it depends on, which is how the uloc_
    // functions, which live in ICU's common library, are found.
    auto get = [lib](auto *fn, const char *name) { *fn = reinterpret_cast<std::remove_reference_t<decltype(*fn)>>(dlsym(lib, name)); };
    get(&i.getDefault, QDF_STR(uloc_getDefault));
    get(&i.canonicalize, QDF_STR(uloc_canonicalize));
    get(&i.getLanguage, QDF_STR(uloc_getLanguage));
    get(&i.countAvailable, QDF_STR(uloc_countAvailable));
    get(&i.getAvailable, QDF_STR(uloc_getAvailable));
    get(&i.hostTimeZone, QDF_STR(ucal_getHostTimeZone));
    get(&i.open, QDF_STR(udat_open));
    get(&i.close, QDF_STR(udat_close));
    get(&i.applyPattern, QDF_STR(udat_applyPattern));
    get(&i.setSymbols, QDF_STR(udat_setSymbols));
    get(&i.format, QDF_STR(udat_format));
    return i;
  }();
  // One missing function makes the whole set unusable, so callers need only test the returned
  // pointer.
  const bool ok = icu.getDefault && icu.canonicalize && icu.getLanguage && icu.countAvailable && icu.getAvailable &&
                  icu.hostTimeZone && icu.open && icu.close && icu.applyPattern && icu.setSymbols && icu.format;
  return ok ? &icu : nullptr;
}
#undef QDF_STR
#undef QDF_STR2
constexpr int kAttrMax = 256;   // attributes end within the first 256 units of the text
constexpr int kTokenMax = 255;  // longest key or value

const uint16_t *U16(const char16_t *s) { return reinterpret_cast<const uint16_t *>(s); }
UChar *UC(uint16_t *s) { return reinterpret_cast<UChar *>(s); }

enum AttrResult { kAttrOk, kAttrInvalid, kAttrTooLong };

struct Token {
  // Only the first len units are meaningful; the rest is not initialised.
  uint16_t text[kTokenMax];
  int len = 0;
  bool Add(uint16_t c) {
    if (len >= kTokenMax) return false;
    text[len++] = c;
    return true;
  }
  bool Is(const char *s) const {
    const int n = static_cast<int>(std::strlen(s));
    if (n != len) return false;
    for (int i = 0; i < n; ++i)
      if (text[i] != static_cast<uint8_t>(s[i])) return false;
    return true;
  }
};

struct Attributes {
  Token am, pm;
  // Tells an empty value from an absent one: "AM=" sets an empty marker, while no AM at all keeps
  // the locale's own.
  bool hasAm = false, hasPm = false;
};

bool IsControl(uint16_t c) { return c < 0x20 || c == 0x7F; }

bool IsEscapable(uint16_t c) {
  return c == ' ' || c == '"' || c == '\'' || c == ',' || c == '=' || c == '\\';
}

// key=value pairs of text[begin, end).
AttrResult ParseAttributes(const uint16_t *text, int begin, int end, Attributes *attrs) {
  if (end > begin && end > kAttrMax) return kAttrTooLong;
  Token key, value;
  Token *cur = &key;
  bool haveEq = false;
  uint16_t quote = 0;
  // Stores the pair just read and gets ready for the next. Keys are case-sensitive, unknown ones
  // are dropped, and of a repeated key the last value stays.
  auto finishPair = [&] {
    if (haveEq) {  // a pair without '=' is ignored
      if (key.Is("AM")) {
        attrs->am = value;
        attrs->hasAm = true;
      } else if (key.Is("PM")) {
        attrs->pm = value;
        attrs->hasPm = true;
      }
    }
    key.len = value.len = 0;
    cur = &key;
    haveEq = false;
  };
  for (int i = begin; i < end; ++i) {
    uint16_t c = text[i];
    if (quote) {
      // Inside quotes only the same quote character ends the part, so spaces, commas, equals signs
      // and the other quote are kept: AM="a, m" gives the value "a, m".
      if (c == quote) {
        quote = 0;
        continue;
      }
      if (IsControl(c)) return kAttrInvalid;
    } else {
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      // Unquoted spaces and control characters vanish, even in the middle of a value: AM=a m gives
      // "am".
      if (c == ' ' || IsControl(c)) continue;
      if (c == '=') {
        if (haveEq) return kAttrInvalid;
        haveEq = true;
        cur = &value;
        continue;
      }
      if (c == ',') {
        finishPair();
        continue;
      }
    }
    if (c == '\\') {
      // Escapes work inside and outside quotes. The escaped unit is taken here and skips the tests
      // above, so an escaped quote neither opens nor closes a part.
      if (i + 1 >= end || !IsEscapable(text[i + 1])) return kAttrInvalid;
      c = text[++i];
    }
    if (!cur->Add(c)) return kAttrTooLong;
  }
  if (quote) return kAttrInvalid;  // a quote left open
  // The last pair has no comma after it, so it is stored here.
  finishPair();
  return kAttrOk;
}

// The ICU locale id for the locale part, or the current locale when it is empty, not an id
// or names no language ICU knows.
void ResolveLocale(const Icu &icu, const uint16_t *text, int len, char *out, int capacity) {
  // The current locale goes in first and is replaced only when every check below has passed, so
  // each early return leaves a usable result.
  std::strncpy(out, icu.getDefault(), static_cast<size_t>(capacity) - 1);
  out[capacity - 1] = 0;
  if (len <= 0 || len >= ULOC_FULLNAME_CAPACITY) return;
  char raw[ULOC_FULLNAME_CAPACITY];
  for (int i = 0; i < len; ++i) {
    if (text[i] < 0x20 || text[i] > 0x7E) return;
    raw[i] = static_cast<char>(text[i]);
  }
  raw[len] = 0;
  char canon[ULOC_FULLNAME_CAPACITY];
  UErrorCode st = U_ZERO_ERROR;
  int32_t n = icu.canonicalize(raw, canon, sizeof canon, &st);
  // The not-terminated warning counts as success in ICU, so it is tested by itself; the copy below
  // relies on the terminator.
  if (U_FAILURE(st) || st == U_STRING_NOT_TERMINATED_WARNING || n <= 0 || n >= capacity) return;
  char lang[ULOC_LANG_CAPACITY];
  st = U_ZERO_ERROR;
  int32_t ln = icu.getLanguage(canon, lang, sizeof lang, &st);
  if (U_FAILURE(st) || ln <= 0 || ln >= static_cast<int32_t>(sizeof lang)) return;
  // Only the language is compared, so a known language with an unusual region is accepted as it
  // stands.
  for (int32_t i = 0, count = icu.countAvailable(); i < count; ++i) {
    char avail[ULOC_LANG_CAPACITY];
    UErrorCode st2 = U_ZERO_ERROR;
    icu.getLanguage(icu.getAvailable(i), avail, sizeof avail, &st2);
    if (U_SUCCESS(st2) && std::strcmp(avail, lang) == 0) {
      std::memcpy(out, canon, static_cast<size_t>(n) + 1);
      return;
    }
  }
}

UDateFormat *CreateFormatter(const Icu &icu, const char *locale) {
  UChar zone[128];
  UErrorCode st = U_ZERO_ERROR;
  // The zone is read once for each formatter, so a formatter already made keeps its zone if the
  // host's changes later.
  int32_t zoneLen = icu.hostTimeZone(zone, 128, &st);
  const UChar *zoneId = zone;
  if (U_FAILURE(st) || zoneLen <= 0 || zoneLen >= 128) {
    zoneId = nullptr;  // ICU's default zone
    zoneLen = -1;
  }
  st = U_ZERO_ERROR;
  // Opened with an empty pattern; Formatter applies the entry's own afterwards.
  static const UChar kEmpty[1] = {0};
  UDateFormat *fmt = icu.open(UDAT_PATTERN, UDAT_PATTERN, locale, zoneId, zoneLen, kEmpty, 0, &st);
  if (U_FAILURE(st)) {
    if (fmt) icu.close(fmt);
    return nullptr;
  }
  return fmt;
}

// Date and time letters share bits: y and m both give QDFP_2, M and s both give QDFP_4. The result
// therefore has a meaning only together with the kind of the format.
uint16_t LetterBits(uint16_t c) {
  switch (c) {
    case 'G': case 'h': case 'H': case 'K': case 'k': case 'j':
      return QDFP_1;
    case 'y': case 'u': case 'm':
      return QDFP_2;
    case 'M': case 'L': case 'l': case 's':
      return QDFP_4;
    case 'd': case 'D': case 'F': case 'g': case 'E': case 'e': case 'c': case 'a':
      return QDFP_8;
    case 'z': case 'Z': case 'v': case 'V':
      return QDFP_ZONE;
    default:
      return 0;
  }
}

}  // namespace

QDateFmtTbl::QDateFmtTbl() {
  // Storing the defaults copies text only, so constructing a table does not load ICU.
  SetFormat(0, 1, U16(dateFormat1));
  SetFormat(0, 2, U16(dateFormat2));
  SetFormat(0, 3, U16(dateFormat3));
  SetFormat(1, 1, U16(timeFormat1));
  SetFormat(1, 2, U16(timeFormat2));
  SetFormat(1, 3, U16(timeFormat3));
  m_nStatus = QS_Success;
}

QDateFmtTbl::~QDateFmtTbl() {
  for (uint16_t k = 0; k < QDATEFMT_KINDS; ++k)
    for (uint16_t i = 1; i <= QDATEFMT_MAX; ++i) Release(k, i);
}

void QDateFmtTbl::Release(uint16_t kind, uint16_t index) {
  Entry &e = m_aEntry[kind][index];
  if (e.m_pFormatter) IcuFunctions()->close(static_cast<UDateFormat *>(e.m_pFormatter));  // loaded: it made one
  QDeletePtr(e.m_pPattern);
  QDeletePtr(e.m_pLocale);
  QDeletePtr(e.m_pAm);
  QDeletePtr(e.m_pPm);
  // Back to the empty state, so the entry can be released again or filled with a format that has
  // another locale.
  e = Entry{};
}

const QDateFmtTbl::Entry *QDateFmtTbl::Find(uint16_t kind, uint16_t index) const {
  // Indexes start at 1; index 0 means the whole kind in SetFormat and is no entry. The pattern
  // pointer marks an entry as in use, even when the pattern is empty.
  if (kind >= QDATEFMT_KINDS || index == 0 || index > QDATEFMT_MAX) return nullptr;
  const Entry &e = m_aEntry[kind][index];
  return e.m_pPattern ? &e : nullptr;
}

void *QDateFmtTbl::Formatter(const Entry &entry) {
  // The entry is const for the caller, but making the formatter on first use has to store it.
  Entry &e = const_cast<Entry &>(entry);  // an entry of this table
  if (e.m_pFormatter) return e.m_pFormatter;
  const Icu *icu = IcuFunctions();
  char locale[ULOC_FULLNAME_CAPACITY];
  if (icu) ResolveLocale(*icu, e.m_pLocale, e.m_pLocale ? LenWcs(e.m_pLocale) : 0, locale, sizeof locale);
  auto *fmt = icu ? CreateFormatter(*icu, locale) : nullptr;
  if (!fmt) {
    ZvLog(ZvLogError, kTag, "formatter is NULL");
    return nullptr;
  }
  // The false says that the pattern uses the standard letters, not localized ones.
  icu->applyPattern(fmt, false, UC(e.m_pPattern), e.m_nPatLen);
  UErrorCode st = U_ZERO_ERROR;
  // Symbol 0 is the AM marker and 1 the PM marker. The status is reset between the calls because
  // ICU functions do nothing when handed a failed status.
  if (e.m_pAm) icu->setSymbols(fmt, UDAT_AM_PMS, 0, UC(e.m_pAm), LenWcs(e.m_pAm), &st);
  st = U_ZERO_ERROR;
  if (e.m_pPm) icu->setSymbols(fmt, UDAT_AM_PMS, 1, UC(e.m_pPm), LenWcs(e.m_pPm), &st);
  e.m_pFormatter = fmt;
  return fmt;
}

namespace {

// A terminated copy of n units (an empty text for none).
uint16_t *CopyUnits(const uint16_t *text, int n) {
  // Gives a pointer even for n = 0, so null means only that memory ran out; an empty pattern still
  // counts as a format.
  auto *p = static_cast<uint16_t *>(QNewPtr((static_cast<size_t>(n) + 1) * sizeof(uint16_t)));
  if (p && n) std::memcpy(p, text, static_cast<size_t>(n) * sizeof(uint16_t));
  return p;
}

}  // namespace

int QDateFmtTbl::SetFormat(uint16_t kind, uint16_t index, const uint16_t *text) {
  if (kind >= QDATEFMT_KINDS || index > QDATEFMT_MAX) return QS_BadArgument;
  if (index == 0) {
    for (uint16_t i = 1; i <= QDATEFMT_MAX; ++i) Release(kind, i);
    return QS_Success;
  }
  if (!text || !text[0]) {
    Release(kind, index);
    return QS_Success;
  }
  const int len = LenWcs(text);
  int semi1 = 0;
  while (semi1 < len && text[semi1] != ';') ++semi1;
  // The split comes before the attributes are parsed, so a semicolon inside an attribute value
  // ends the section even when quoted. Without a second semicolon the pattern is empty.
  int semi2 = semi1 < len ? semi1 + 1 : len;
  while (semi2 < len && text[semi2] != ';') ++semi2;

  Attributes attrs;
  AttrResult ar = semi1 < len ? ParseAttributes(text, semi1 + 1, semi2, &attrs) : kAttrOk;
  if (ar != kAttrOk) {
    ZvLog(ZvLogWarning, kTag, ar == kAttrTooLong ? "too long format" : "invalid format");
    ZvLog(ZvLogWarning, kTag, "error %d is occurred", QS_BadArgument);
    return QS_BadArgument;
  }

  Entry &e = m_aEntry[kind][index];
  // Everything after the second semicolon belongs to the pattern, further semicolons included.
  const int patStart = semi2 < len ? semi2 + 1 : len;
  const int patLen = len - patStart;
  if (patLen == 0) ZvLog(ZvLogInfo, kTag, "empty format");
  // All copies are made before the entry is touched, so running out of memory leaves the previous
  // format in force.
  uint16_t *pattern = CopyUnits(text + patStart, patLen);
  // Copied only for an entry not yet in use; to change its locale, the entry must first be
  // released with an empty text.
  uint16_t *locale = e.m_pPattern ? nullptr : CopyUnits(text, semi1 < len ? semi1 : 0);
  uint16_t *am = attrs.hasAm ? CopyUnits(attrs.am.text, attrs.am.len) : nullptr;
  uint16_t *pm = attrs.hasPm ? CopyUnits(attrs.pm.text, attrs.pm.len) : nullptr;
  if (!pattern || (!e.m_pPattern && !locale) || (attrs.hasAm && !am) || (attrs.hasPm && !pm)) {
    for (uint16_t *p : {pattern, locale, am, pm}) QDeletePtr(p);
    return QS_NoMemory;
  }
  if (locale) e.m_pLocale = locale;  // the entry's first text names the locale
  QDeletePtr(e.m_pPattern);
  e.m_pPattern = pattern;
  e.m_nPatLen = static_cast<uint16_t>(patLen);
  // A new text without markers leaves those of the earlier text in place.
  if (am) {
    QDeletePtr(e.m_pAm);
    e.m_pAm = am;
  }
  if (pm) {
    QDeletePtr(e.m_pPm);
    e.m_pPm = pm;
  }
  // A formatter made already takes the new pattern and symbols now.
  if (auto *fmt = static_cast<UDateFormat *>(e.m_pFormatter)) {
    const Icu *icu = IcuFunctions();  // loaded: it made the formatter
    icu->applyPattern(fmt, false, UC(e.m_pPattern), e.m_nPatLen);
    UErrorCode st = U_ZERO_ERROR;
    if (am) icu->setSymbols(fmt, UDAT_AM_PMS, 0, UC(am), attrs.am.len, &st);
    st = U_ZERO_ERROR;
    if (pm) icu->setSymbols(fmt, UDAT_AM_PMS, 1, UC(pm), attrs.pm.len, &st);
  }
  return QS_Success;
}

int QDateFmtTbl::GetDateStr(uint16_t kind, uint16_t index, int32_t time, uint16_t *out, uint16_t size) {
  const Entry *e = Find(kind, index);
  if (!e || !out || size == 0) return 0;
  auto *fmt = static_cast<const UDateFormat *>(Formatter(*e));
  if (!fmt) return 0;
  // ICU counts milliseconds since 1970 as a double, while time is in seconds from QGetZeroTime.
  // Both parts are converted before the addition, so it cannot overflow an integer.
  const UDate date = (static_cast<double>(time) + static_cast<double>(QGetZeroTime())) * U_MILLIS_PER_SECOND;
  UErrorCode st = U_ZERO_ERROR;
  const Icu *icu = IcuFunctions();  // loaded: it made the formatter
  // A first call without a buffer only measures; ICU then reports an overflow, which is the
  // expected outcome here.
  const int32_t need = icu->format(fmt, date, nullptr, 0, nullptr, &st);
  if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st)) return 0;
  // The terminator needs a unit too: 12:30 takes 5 units, so a size of 5 is refused and 6 will do.
  // Nothing has been written to out at this point.
  if (need <= 0 || need >= size) return 0;
  st = U_ZERO_ERROR;
  const int32_t n = icu->format(fmt, date, UC(out), size, nullptr, &st);
  if (U_FAILURE(st) || n != need) {
    out[0] = 0;
    return 0;
  }
  out[n] = 0;
  return n;
}

uint16_t QDateFmtTbl::GetFormatProperties(uint16_t kind, uint16_t index) const {
  const Entry *e = Find(kind, index);
  if (!e || !e->m_pPattern) return 0;
  const uint16_t *p = e->m_pPattern;
  const int n = e->m_nPatLen;
  uint16_t bits = 0;
  int i = 0;
  while (i < n) {
    // Letters outside quotes count, other units add nothing: yyyy/MM/dd yields QDFP_2, QDFP_4 and
    // QDFP_8.
    if (p[i] != '\'') {
      bits |= LetterBits(p[i++]);
      continue;
    }
    // A quoted part: two quotes inside stand for one; a quote left open makes the rest
    // unquoted.
    int j = i + 1;
    while (j < n) {
      if (p[j] == '\'' && j + 1 < n && p[j + 1] == '\'')
        j += 2;
      else if (p[j] == '\'')
        break;
      else
        ++j;
    }
    // Goes on after the closing quote, or just after the opening one when none closes it, so that
    // the letters there are counted.
    i = j < n ? j + 1 : i + 1;
  }
  return bits;
}
