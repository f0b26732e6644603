/*
 * Parses, stores and renders date and time formats written as
 * "locale@calendar=name;options;pattern", using ICU for locale data and output. withDescription()
 * reads such an entry and description() writes it, and copying a format goes through both.
 * setDateFormat() splits the pattern into literal texts and field items, and dateFormat() joins
 * them again. The format owns the locale, calendar and AM/PM symbols; its items hold copies that
 * the setters refresh through applyToItems(). Samples use an adjusted current time, whose clock
 * can be replaced and is guarded by a mutex.
 */
#include "Settara/SADateTimeFormat.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Letters outside this list, such as "b", are taken as literal text by setDateFormat() and quoted
// by dateFormat().
constexpr const char *kPatternLetters = "GyuQqMLwWdDFgEecahHKkmsSAzZvV";
constexpr size_t kOptionsMax = 256;  // the engine reads options within the first 256 units

std::mutex gClockLock;
std::function<double()> gClock;

// strchr() also finds the terminating zero, so a zero character has to be excluded first.
bool IsPatternLetter(char c) { return c != 0 && std::strchr(kPatternLetters, c) != nullptr; }

// Counts UTF-16 units, not bytes: "年" is three bytes in UTF-8 but one unit.
size_t Utf16Length(const std::string &s) {
  return static_cast<size_t>(icu::UnicodeString::fromUTF8(s).length());
}

std::string Utf8(const icu::UnicodeString &s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Drops whatever follows "@" before adding the calendar, so "ja_JP@calendar=gregorian" with
// "japanese" gives "ja_JP@calendar=japanese". Other keywords of the locale are lost here.
icu::Locale MakeLocale(const std::string &locale, const std::string &calendar) {
  std::string id = locale.substr(0, locale.find('@'));
  if (!calendar.empty()) id += "@calendar=" + calendar;
  return icu::Locale(id.c_str());
}

std::unique_ptr<icu::SimpleDateFormat> Formatter(const std::string &locale, const std::string &calendar,
                                                 const std::string &pattern) {
  UErrorCode st = U_ZERO_ERROR;
  auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                   MakeLocale(locale, calendar), st);
  if (U_FAILURE(st)) return nullptr;
  return f;
}

// Index 0 is AM and 1 is PM. An ICU failure or a missing entry gives an empty string.
std::string DefaultSymbol(const std::string &locale, const std::string &calendar, int which) {
  UErrorCode st = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(MakeLocale(locale, calendar), st);
  if (U_FAILURE(st)) return {};
  int32_t count = 0;
  const icu::UnicodeString *ampm = symbols.getAmPmStrings(count);
  return which < count ? Utf8(ampm[which]) : std::string();
}

// Quoted form of a literal text: enclosed in single quotes, each quote in it doubled
// ("a'b" gives "'a''b'"); a text of quotes only is just the doubled quotes.
std::string QuoteLiteral(const std::string &text) {
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '\'') doubled += '\'';
  }
  // Enclosing such a text would change it: a single quote would become four quotes, which
  // setDateFormat() reads as two. An empty text also takes this way and stays empty.
  if (text.find_first_not_of('\'') == std::string::npos) return doubled;
  return "'" + doubled + "'";
}

// A symbol in the options: quoted, with '"' and '\' escaped by a backslash.
std::string QuoteSymbol(const std::string &symbol) {
  std::string out = "\"";
  for (char c : symbol) {
    // withDescription() removes these backslashes when it reads the entry back.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool HasControl(const std::string &s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool EqualsNoCase(const std::string &a, const char *b) {
  // Equal lengths are checked first, so the loop stays inside both strings.
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// ---- SADateTimeFormatItem

SADateTimeFormatItem::SADateTimeFormatItem(const std::string &pattern)
    : pattern_(pattern), formats_(alternatesForFormat(pattern)) {
  // A pattern that is not among its alternatives, such as "yyy", keeps its text, and
  // selectedIndex_ keeps its initial value.
  auto it = std::find(formats_.begin(), formats_.end(), pattern_);
  if (it != formats_.end()) selectedIndex_ = static_cast<size_t>(it - formats_.begin());
}

// Pattern and index change together; an index out of range changes neither.
void SADateTimeFormatItem::selectAtIndex(size_t index) {
  if (index >= formats_.size()) return;
  pattern_ = formats_[index];
  selectedIndex_ = index;
}

// Each table row sets its bit if the pattern contains one of its letters: "yyyy" gives 0x02 and
// "dd" gives 0x08. Letters in no row, such as "Q", give 0.
uint16_t SADateTimeFormatItem::formatProperties() const {
  static const struct {
    uint16_t bit;
    const char *letters;
  } kBits[] = {{0x01, "GhHkK"}, {0x02, "ym"}, {0x04, "Ms"}, {0x08, "da"}, {0x10, "EzZvV"}};
  uint16_t p = 0;
  for (const auto &b : kBits)
    if (pattern_.find_first_of(b.letters) != std::string::npos) p |= b.bit;
  return p;
}

// The first letter alone decides. An empty list means that the field cannot be switched to another
// form.
std::vector<std::string> SADateTimeFormatItem::alternatesForFormat(const std::string &pattern) {
  if (pattern.empty()) return {};
  switch (pattern[0]) {
    case 'G': return {"G", "GGGG", "GGGGG"};
    case 'y': return {"yy", "yyyy"};
    case 'M': return {"M", "MM", "MMM", "MMMM"};
    case 'd': return {"d", "dd"};
    case 'E': return {"EEE", "EEEE"};
    case 'a': return {"a"};
    // The four hour letters share one list, so a menu can switch between 12-hour and 24-hour
    // forms. The zone letters below work the same way.
    case 'h': case 'H': case 'K': case 'k': return {"h", "hh", "H", "HH", "K", "KK", "k", "kk"};
    case 'm': return {"m", "mm"};
    case 's': return {"s", "ss"};
    case 'z': case 'Z': case 'v': case 'V':
      return {"z", "zzzz", "VVVV", "vvvv", "V", "VV", "Z", "ZZZZZ", "O", "ZZZZ"};
    default: return {};
  }
}

// Clock fields show their range instead of a sample, because at ten o'clock "h" and "hh" would
// both show 10 and the menu would drop one as a duplicate. The quotes make ICU print the range as
// literal text: "HH" becomes "'00-23'".
std::string SADateTimeFormatItem::menuFormatForFormat(const std::string &pattern) {
  static const struct {
    const char *pattern, *title;
  } kRanges[] = {{"h", "1-12"}, {"hh", "01-12"}, {"H", "0-23"}, {"HH", "00-23"}, {"K", "0-11"}, {"KK", "00-11"},
                 {"k", "1-24"}, {"kk", "01-24"}, {"m", "0-59"}, {"mm", "00-59"}, {"s", "0-59"}, {"ss", "00-59"}};
  for (const auto &r : kRanges)
    if (pattern == r.pattern) return std::string("'") + r.title + "'";
  return pattern;
}

bool SADateTimeFormatItem::menuAlignmentRightForFormat(const std::string &pattern) {
  return !pattern.empty() && std::strchr("hHKkms", pattern[0]) != nullptr;
}

// ---- SADateTimeFormat

SADateTimeFormat SADateTimeFormat::withLocale(const std::string &locale) {
  // The locale is taken as given; withDescription() is the way in that checks it.
  SADateTimeFormat f;
  f.locale_ = locale;
  return f;
}

SADateTimeFormat::SADateTimeFormat(const SADateTimeFormat &other) { *this = other; }

// Copies by writing the source as text and parsing it again. The copy therefore gets rebuilt items
// and, if the source has a locale, an explicit calendar. Without a locale, description() returns
// the stored original text, so that text is what gets copied.
SADateTimeFormat &SADateTimeFormat::operator=(const SADateTimeFormat &other) {
  if (this != &other) *this = withDescription(other.description());
  return *this;
}

std::string SADateTimeFormat::currentLocale() { return icu::Locale::getDefault().getBaseName(); }

// Passing false asks ICU for all calendars, not just those in common use for the locale. The
// comparison is exact, including case.
bool SADateTimeFormat::isCalendarIdentifier(const std::string &id) {
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> all(
      icu::Calendar::getKeywordValuesForLocale("calendar", icu::Locale::getRoot(), false, st));
  if (!all || U_FAILURE(st)) return false;
  while (const char *v = all->next(nullptr, st)) {
    if (U_FAILURE(st)) break;
    if (id == v) return true;
  }
  return false;
}

SADateTimeFormat SADateTimeFormat::withDescription(const std::string &entry) {
  SADateTimeFormat f;
  f.original_ = entry;
  size_t i = 0;
  while (i < entry.size() && std::isspace(static_cast<unsigned char>(entry[i]))) ++i;
  const size_t semi = entry.find(';', i);
  const std::string localePart = entry.substr(i, semi == std::string::npos ? std::string::npos : semi - i);
  // locale_ stays unset here, which makes description() return the entry unchanged.
  if (localePart.empty()) return f;  // no locale, options or pattern
  std::string localeId = localePart;
  if (size_t at = localePart.find("@calendar="); at != std::string::npos) {
    localeId = localePart.substr(0, at);
    std::string cal = localePart.substr(at + std::strlen("@calendar="));
    // An unknown calendar is dropped, and calendar() then falls back to that of the locale.
    if (isCalendarIdentifier(cal)) f.calendar_ = cal;
  }
  icu::Locale loc(localeId.c_str());
  // An id with nothing before "@", one that ICU rejects, or one with control characters is
  // replaced by the current locale.
  const bool unusable = localeId.substr(0, localeId.find('@')).empty() || loc.isBogus() || HasControl(localeId);
  f.locale_ = unusable ? currentLocale() : localeId;
  if (semi == std::string::npos) return f;

  // Options.
  std::vector<std::pair<std::string, std::optional<std::string>>> options;
  std::string name, value;
  bool nameEnded = false;
  char quote = 0;
  size_t p = semi + 1;
  bool closed = false;
  // Keeps "name=" with an empty value apart from a bare name, which gets no value. An empty slot,
  // as between two commas, adds nothing.
  auto store = [&] {
    if (nameEnded)
      options.emplace_back(name, value);
    else if (!name.empty())
      options.emplace_back(name, std::nullopt);
    name.clear();
    value.clear();
    nameEnded = false;
  };
  auto add = [&](char c) { (nameEnded ? value : name) += c; };
  for (; p < entry.size(); ++p) {
    const char c = entry[p];
    // Comes before the quote handling so that escapes work inside and outside quotes. A backslash
    // before one of the listed characters adds that character; before another one, both are
    // dropped.
    if (c == '\\') {
      if (p + 1 < entry.size()) {
        const char n = entry[p + 1];
        if (std::strchr(" \"',=\\", n)) add(n);
        ++p;
      }
      continue;
    }
    // Inside quotes, commas, semicolons, equals signs and the other kind of quote are plain data.
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        add(c);
      continue;
    }
    if (c == ' ' || c == '\t') continue;
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=' && !nameEnded) {
      // Just the first equals sign separates name and value; a later one becomes part of the
      // value.
      nameEnded = true;
    } else if (c == ',') {
      store();
    } else if (c == ';') {
      store();
      closed = true;
      // Leaves p at the first character of the pattern.
      ++p;
      break;
    } else {
      add(c);
    }
  }
  if (!closed && nameEnded) store();  // only a pending name=value counts at the end
  // Options apply in order, so a repeated name takes the last value.
  for (const auto &[n, v] : options) {
    if (n == "Disabled") {
      // A bare "Disabled" or "YES" turns the format off and "NO" turns it on. Other values are
      // read as a number: "1" turns it off, while "0" or text without a leading number turns it
      // on.
      const std::string s = v.value_or("");
      if (s.empty() || EqualsNoCase(s, "YES"))
        f.enabled_ = false;
      else if (EqualsNoCase(s, "NO"))
        f.enabled_ = true;
      else
        f.enabled_ = std::atol(s.c_str()) == 0;
    } else if (n == "AM") {
      // A bare "AM" stores an empty symbol, which still overrides the one from the locale.
      f.am_ = v.value_or("");
    } else if (n == "PM") {
      f.pm_ = v.value_or("");
    }
  }
  // A pattern needs the second semicolon; without it the entry holds just a locale and options.
  if (!closed) return f;
  const std::string pattern = entry.substr(p);
  if (pattern.find_first_not_of(" \t\r\n") == std::string::npos) return f;
  // Runs last because the items copy the locale, calendar and symbols set above.
  f.setDateFormat(pattern);
  return f;
}

// Writes a normalized entry, so the text can differ from what was read: "ja_JP;;HH:mm" comes back
// as "ja_JP@calendar=gregorian;;HH':'mm".
std::string SADateTimeFormat::description() const {
  if (!locale_) return original_;
  std::string out = locale_->substr(0, locale_->find('@')) + "@calendar=" + calendar() + ";";
  std::vector<std::string> options;
  if (!enabled_) options.push_back("Disabled");
  if (am_) options.push_back("\"AM\"=" + QuoteSymbol(*am_));
  if (pm_) options.push_back("\"PM\"=" + QuoteSymbol(*pm_));
  for (size_t i = 0; i < options.size(); ++i) out += (i ? "," : "") + options[i];
  return out + ";" + dateFormat();
}

void SADateTimeFormat::setLocale(const std::string &locale) {
  // The same locale again must not discard custom symbols. A real change drops them so that the
  // new locale's own symbols apply.
  if (locale_ && icu::Locale(locale_->c_str()) == icu::Locale(locale.c_str())) return;
  locale_ = locale;
  am_.reset();
  pm_.reset();
  applyToItems();
}

// An explicit calendar wins, then the default one of the locale, then "gregorian" if ICU fails.
std::string SADateTimeFormat::calendar() const {
  if (calendar_) return *calendar_;
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(locale_ ? icu::Calendar::createInstance(icu::Locale(locale_->c_str()), st)
                                             : icu::Calendar::createInstance(st));
  if (U_FAILURE(st) || !cal) return "gregorian";
  return cal->getType();
}

void SADateTimeFormat::setCalendar(const std::string &calendar) {
  // Compares with the effective calendar, so asking for the locale's default leaves calendar_
  // unset and keeps the symbols.
  if (calendar == this->calendar()) return;
  calendar_ = calendar;
  am_.reset();
  pm_.reset();
  applyToItems();
}

std::string SADateTimeFormat::AMSymbol() const {
  // A stored empty string counts as set; the default is used only when no symbol is stored.
  return am_ ? *am_ : DefaultSymbol(locale_.value_or(currentLocale()), calendar(), 0);
}
std::string SADateTimeFormat::PMSymbol() const {
  return pm_ ? *pm_ : DefaultSymbol(locale_.value_or(currentLocale()), calendar(), 1);
}

// Passing no value returns to the symbol of the locale.
void SADateTimeFormat::setAMSymbol(std::optional<std::string> symbol) {
  am_ = std::move(symbol);
  applyToItems();
}
void SADateTimeFormat::setPMSymbol(std::optional<std::string> symbol) {
  pm_ = std::move(symbol);
  applyToItems();
}

// Builds the entry as it would be stored, with the other symbol unchanged, so both symbols share
// the limit.
bool SADateTimeFormat::acceptsSymbol(bool am, const std::optional<std::string> &symbol) const {
  if (symbol && HasControl(*symbol)) return false;
  SADateTimeFormat probe = withLocale(locale_.value_or(currentLocale()));
  probe.calendar_ = calendar();
  probe.enabled_ = enabled_;
  probe.am_ = am ? symbol : am_;
  probe.pm_ = am ? pm_ : symbol;
  const std::string d = probe.description();  // no pattern: ends with the options' ";"
  // The closing semicolon is not counted. With locale "ja_JP", calendar "gregorian" and just the
  // AM symbol "x", the text has 34 units, so 33 are compared with 256.
  return Utf16Length(d) - 1 <= kOptionsMax;
}

// Must follow a change to the locale, calendar or symbols, or the items keep stale copies. Literal
// texts carry no settings and are skipped.
void SADateTimeFormat::applyToItems() {
  for (auto &t : items_)
    if (auto *item = std::get_if<SADateTimeFormatItem>(&t)) {
      item->locale = locale_.value_or("");
      item->calendar = calendar_.value_or("");
      item->amSymbol = am_;
      item->pmSymbol = pm_;
    }
}

// Sets the locale and calendar; the item keeps the symbols it came with.
void SADateTimeFormat::addFormatItem(SADateTimeFormatItem item) {
  item.locale = locale_.value_or("");
  item.calendar = calendar_.value_or("");
  items_.push_back(std::move(item));
}

std::string SADateTimeFormat::dateFormat() const {
  std::string out;
  for (const auto &t : items_) {
    if (const auto *item = std::get_if<SADateTimeFormatItem>(&t))
      out += item->selectedFormat();
    else
      out += QuoteLiteral(std::get<std::string>(t));
  }
  return out;
}

// Returns the run of one repeated letter starting at index: in "yyyy/MM", index 0 gives "yyyy" and
// index 4, the slash, gives nothing.
std::optional<std::string> SADateTimeFormat::dateFormatSymbol(const std::string &pattern, size_t index) {
  if (index >= pattern.size() || !IsPatternLetter(pattern[index])) return std::nullopt;
  size_t end = index;
  while (end < pattern.size() && pattern[end] == pattern[index]) ++end;
  return pattern.substr(index, end - index);
}

// Splits the pattern into items: "yyyy'年'MM" gives the field "yyyy", the text "年" and the field
// "MM". An unclosed quote makes the rest literal.
void SADateTimeFormat::setDateFormat(const std::string &pattern) {
  items_.clear();
  hasPattern_ = !pattern.empty();
  std::string literal;
  bool quoted = false;
  auto closeLiteral = [&] {
    if (!literal.empty()) items_.emplace_back(literal);
    literal.clear();
  };
  for (size_t i = 0; i < pattern.size();) {
    if (!quoted) {
      if (auto run = dateFormatSymbol(pattern, i)) {
        // Text collected so far has to be stored before the field to keep the order.
        closeLiteral();
        SADateTimeFormatItem item(*run);
        item.locale = locale_.value_or("");
        item.calendar = calendar_.value_or("");
        item.amSymbol = am_;
        item.pmSymbol = pm_;
        items_.emplace_back(std::move(item));
        i += run->size();
        continue;
      }
    }
    const char c = pattern[i];
    if (c == '\'') {
      // A doubled quote stands for one quote character, inside or outside quoted text, and does
      // not switch the quoting state.
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        literal += '\'';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
      continue;
    }
    literal += c;
    ++i;
  }
  closeLiteral();
}

// Combines the bits of the fields: "HH:mm" gives 0x01 | 0x02 = 0x03.
uint16_t SADateTimeFormat::formatProperties() const {
  uint16_t p = 0;
  for (const auto &t : items_)
    if (const auto *item = std::get_if<SADateTimeFormatItem>(&t)) p |= item->formatProperties();
  return p;
}

std::string SADateTimeFormat::sampleString() const {
  if (items_.empty()) return {};
  auto f = Formatter(locale_.value_or(currentLocale()), calendar(), dateFormat());
  if (!f) return {};
  // Fresh symbols for the locale are loaded and just the AM/PM pair is replaced, so month and
  // weekday names stay as they were. If one symbol is custom, the other comes from the locale.
  if (am_ || pm_) {
    UErrorCode st = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(MakeLocale(locale_.value_or(currentLocale()), calendar()), st);
    if (U_SUCCESS(st)) {
      icu::UnicodeString ampm[2] = {icu::UnicodeString::fromUTF8(AMSymbol()),
                                    icu::UnicodeString::fromUTF8(PMSymbol())};
      symbols.setAmPmStrings(ampm, 2);
      f->setDateFormatSymbols(symbols);
    }
  }
  icu::UnicodeString out;
  f->format(sampleDate(), out);
  return Utf8(out);
}

// An empty function restores the system clock.
void SADateTimeFormat::setClock(std::function<double()> clock) {
  std::lock_guard<std::mutex> lock(gClockLock);
  gClock = std::move(clock);
}

// Keeps year, hour and minute but brings month and day down to one digit, so that "M" and "MM" or
// "d" and "dd" look different: 23 November 14:35 becomes 1 September 14:35.
double SADateTimeFormat::sampleDate() {
  double now;
  {
    std::lock_guard<std::mutex> lock(gClockLock);
    // The clock runs while the lock is held, so it must not call setClock() or sampleDate()
    // itself.
    now = gClock ? gClock() : icu::Calendar::getNow();
  }
  UErrorCode st = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(st));
  if (U_FAILURE(st) || !cal) return now;
  cal->setTime(now, st);
  // The extended year needs no era, so it can be set back alone in calendars that have eras.
  const int32_t year = cal->get(UCAL_EXTENDED_YEAR, st);
  int32_t month = cal->get(UCAL_MONTH, st) + 1;
  int32_t day = cal->get(UCAL_DATE, st);
  const int32_t hour = cal->get(UCAL_HOUR_OF_DAY, st), minute = cal->get(UCAL_MINUTE, st);
  if (month >= 10) month = 9;
  if (day >= 10) day = 1;
  // Clearing also resets seconds and milliseconds, which are not set again below.
  cal->clear();
  cal->set(UCAL_EXTENDED_YEAR, year);
  cal->set(UCAL_MONTH, month - 1);
  cal->set(UCAL_DATE, day);
  cal->set(UCAL_HOUR_OF_DAY, hour);
  cal->set(UCAL_MINUTE, minute);
  const double out = cal->getTime(st);
  return U_FAILURE(st) ? now : out;
}

// Entries in the form that withDescription() reads. SADateTimeEditor::setup() takes the first as
// its default, so the list must not be empty.
const std::vector<std::string> &SADateTimeFormat::defaultDateFormats() {
  static const std::vector<std::string> kDates = {
      "ja_JP@calendar=gregorian;;yyyy/MM/dd", "ja_JP@calendar=gregorian;;yyyy'年'MM'月'dd'日（'EEE'）'",
      "ja_JP@calendar=japanese;;Gyy'年'M'月'd'日（'EEE'）'"};
  return kDates;
}

const std::vector<std::string> &SADateTimeFormat::defaultTimeFormats() {
  // Without "@calendar=", these take the default calendar of the locale. The empty part between
  // the semicolons means no options.
  static const std::vector<std::string> kTimes = {"ja_JP;;HH:mm", "ja_JP;;HH'時'mm'分'", "ja_JP;;aK'時'm'分'"};
  return kTimes;
}
