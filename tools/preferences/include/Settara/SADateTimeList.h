// One list of the date and time panel ("convert_dateFormats" or "convert_timeFormats")
// without a screen: the formats, the selection, the buttons, the keyword line, the list
// actions and row drags. Every change writes the whole list back. Main thread only.
#ifndef SETTARA_SA_DATE_TIME_LIST_H
#define SETTARA_SA_DATE_TIME_LIST_H

#include "Settara/SADateTimeFormat.h"
#include "Votra/VoPreferenceKeys.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr const char *kSADateTimeFormatPasteboardType = "SADateTimeFormat Pasteboard Type";

class SADateTimeList {
 public:
  void setupItemsForKey(const std::string &key);
  void setFormatStrings(const std::vector<std::string> *strings);
  void formatsDidChange();
  const std::string &preferenceKey() const { return m_key; }
  bool isDateList() const { return m_key == kVoPrefKeyConvertDateFormats; }

  const std::vector<SADateTimeFormat> &formats() const { return m_formats; }
  std::string sampleText(size_t row) const;

  const std::set<size_t> &selection() const { return m_selection; }
  void selectRows(std::set<size_t> rows);

  // Buttons.
  bool removeEnabled() const { return !m_selection.empty(); }
  bool editEnabled() const { return !m_selection.empty(); }
  bool upEnabled() const;
  bool downEnabled() const;
  std::string keywords() const;

  // The format an editor sheet starts from for Add (none) or Edit (the first selected
  // row, its number as context).
  SADateTimeFormat formatForAdd() const;
  std::optional<size_t> editContext() const;
  void endEditor(int returnCode, const SADateTimeFormat *format, std::optional<size_t> context);
  void remove();
  void up();
  void down();
  void setEnabled(size_t row, bool enabled);
  // A drop of the dragged row before target (0 ... count); false when refused.
  bool drop(size_t dragged, size_t target);

 private:
  std::string m_key;
  std::vector<SADateTimeFormat> m_formats;
  std::set<size_t> m_selection;
};

#endif
