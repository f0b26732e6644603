// The date/time format editor sheet without a screen: the format under edit (always a
// copy), its tokens, the alternative menus, copy and paste of tokens, locale, calendar and
// AM/PM symbols, and the OK rule. Main thread only.
#ifndef SETTARA_SA_DATE_TIME_EDITOR_H
#define SETTARA_SA_DATE_TIME_EDITOR_H

#include "Settara/SADateTimeFormat.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kSADateTimeTokenPasteboardType = "ZorivaneDateTimeFormat";

struct SATokenMenuItem {
  std::string title;
  size_t tag = 0;
  bool rightAligned = false;
};

class SADateTimeEditor {
 public:
  explicit SADateTimeEditor(bool dateEditor) : m_date(dateEditor) {}

  void setup(const SADateTimeFormat *format);
  const SADateTimeFormat &format() const { return m_format; }
  bool okEnabled() const { return m_format.formatProperties() != 0; }

  // The token's display text (a field: the sample date in its pattern).
  std::string displayString(size_t token) const;
  // The menu of a field token with more than one alternative, else empty.
  std::vector<SATokenMenuItem> menuForToken(size_t token) const;
  void selectFormat(size_t token, size_t tag);

  // Copy: the pieces of the tokens [first, last) and their join.
  std::vector<std::string> copyPieces(size_t first, size_t last) const;
  static std::string joinPieces(const std::vector<std::string> &pieces);
  // Paste: false (beep) when the text holds a control character.
  bool paste(const std::string &text, size_t position);

  void setLocale(const std::string &locale);
  void setCalendar(const std::string &calendar);
  // False (beep) when the engine would refuse the entry with that symbol.
  bool changeAM(const std::string &text);
  bool changePM(const std::string &text);

 private:
  bool m_date;
  SADateTimeFormat m_format;
};

#endif
