// One date/time format entry of "convert_dateFormats" / "convert_timeFormats": locale,
// optional calendar, options (Disabled, AM, PM) and an ICU date pattern split into field
// items and literal texts. Plain values; copy freely, use from one thread at a time.
#ifndef SETTARA_SA_DATE_TIME_FORMAT_H
#define SETTARA_SA_DATE_TIME_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One pattern field (a run of one pattern letter) with its alternatives. Texts are UTF-8.
class SADateTimeFormatItem {
 public:
  static constexpr size_t NotFound = static_cast<size_t>(-1);

  explicit SADateTimeFormatItem(const std::string &pattern);

  const std::string &selectedFormat() const { return pattern_; }
  size_t selectedIndex() const { return selectedIndex_; }
  void selectAtIndex(size_t index);
  const std::vector<std::string> &formats() const { return formats_; }
  void setFormats(std::vector<std::string> formats) { formats_ = std::move(formats); }
  uint16_t formatProperties() const;

  // The formatter settings the item carries (the format's locale, calendar, symbols).
  std::string locale, calendar;
  std::optional<std::string> amSymbol, pmSymbol;

  static std::vector<std::string> alternatesForFormat(const std::string &pattern);
  // The editor's menu: the title of an alternative and whether it is right-aligned.
  static std::string menuFormatForFormat(const std::string &pattern);
  static bool menuAlignmentRightForFormat(const std::string &pattern);

  friend bool operator==(const SADateTimeFormatItem &a, const SADateTimeFormatItem &b) {
    return a.pattern_ == b.pattern_;
  }

 private:
  std::string pattern_;
  std::vector<std::string> formats_;
  size_t selectedIndex_ = NotFound;
};

// A field item or a literal text.
using SAFormatToken = std::variant<SADateTimeFormatItem, std::string>;

class SADateTimeFormat {
 public:
  SADateTimeFormat() = default;
  static SADateTimeFormat withLocale(const std::string &locale);
  static SADateTimeFormat withDescription(const std::string &entry);
  SADateTimeFormat(const SADateTimeFormat &other);  // by parsing other's description
  SADateTimeFormat &operator=(const SADateTimeFormat &other);
  SADateTimeFormat(SADateTimeFormat &&) = default;
  SADateTimeFormat &operator=(SADateTimeFormat &&) = default;

  std::string description() const;

  const std::optional<std::string> &locale() const { return locale_; }
  void setLocale(const std::string &locale);
  // The explicit calendar, else the locale's, else the current one.
  std::string calendar() const;
  const std::optional<std::string> &explicitCalendar() const { return calendar_; }
  void setCalendar(const std::string &calendar);

  std::string AMSymbol() const;
  std::string PMSymbol() const;
  const std::optional<std::string> &storedAMSymbol() const { return am_; }
  const std::optional<std::string> &storedPMSymbol() const { return pm_; }
  void setAMSymbol(std::optional<std::string> symbol);
  void setPMSymbol(std::optional<std::string> symbol);
  // Whether the engine would still take the entry with this symbol (no control character,
  // locale and options within 256 UTF-16 units); the editor beeps when not.
  bool acceptsSymbol(bool am, const std::optional<std::string> &symbol) const;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  const std::vector<SAFormatToken> &formatItems() const { return items_; }
  std::vector<SAFormatToken> &mutableFormatItems() { return items_; }
  void setFormatItems(std::vector<SAFormatToken> items) { items_ = std::move(items); }
  void addFormatItem(SADateTimeFormatItem item);
  std::string dateFormat() const;
  void setDateFormat(const std::string &pattern);
  bool hasPattern() const { return hasPattern_; }
  uint16_t formatProperties() const;

  // The field run starting at index when the character there is a pattern letter.
  static std::optional<std::string> dateFormatSymbol(const std::string &pattern, size_t index);

  // The sample text of the format for sampleDate(); empty without a pattern.
  std::string sampleString() const;

  // Milliseconds since 1970: now in the current calendar cut to the minute, month above 9
  // made 9 and day above 9 made 1.
  static double sampleDate();
  static void setClock(std::function<double()> clock);  // ms since 1970; none: the system's

  static const std::vector<std::string> &defaultDateFormats();
  static const std::vector<std::string> &defaultTimeFormats();

  static std::string currentLocale();
  static bool isCalendarIdentifier(const std::string &id);

 private:
  void applyToItems();

  std::optional<std::string> locale_, calendar_, am_, pm_;
  std::vector<SAFormatToken> items_;
  bool enabled_ = true;
  bool hasPattern_ = false;
  std::string original_;  // the entry as read, written back when there is no locale
};

#endif
