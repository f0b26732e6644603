/*
 * Holds an ordered list of date or time formats that mirrors the array stored under one preference
 * key. setupItemsForKey loads the list and fixes the key, so it has to run before edits can be
 * saved. Edits change m_formats in place and then call formatsDidChange, which writes the whole
 * list back. Editing and moving act on the lowest selected row, and afterwards the selection
 * follows the row that moved or changed.
 */
#include "Settara/SADateTimeList.h"

#include "Settara/SAPreferenceKeys.h"
#include "Settara/SAStrings.h"
#include "Votra/VoPreferences.h"
#include "Votra/VoPreferenceKeys.h"

#include <utility>

namespace {
VoPreferences &Prefs() { return *VoPreferences::sharedPreferences(); }
}  // namespace

// The key is stored first because the write-back at the end needs it. A value that is set but is
// not an array shows an empty list and is left as it is in the preferences.
void SADateTimeList::setupItemsForKey(const std::string &key) {
  m_key = key;
  const ZvPlistValue *v = Prefs().valueForKey(key);
  // Never set, the list is the input method's standard template's, written at once so that
  // the engine server offers what the panel shows.
  ZvPlistValue standard;
  // Remembered before v may be pointed at the template, since only a list that was never stored is
  // written back.
  const bool unset = !v;
  if (unset) {
    standard = SADefaultValueForKey(key, Prefs());
    if (standard.arrayValue()) v = &standard;
  }
  std::vector<std::string> strings;
  const bool isArray = v && v->arrayValue();
  if (isArray)
    for (const auto &e : *v->arrayValue())
      if (e.stringValue()) strings.push_back(*e.stringValue());
  setFormatStrings(isArray ? &strings : nullptr);
  if (unset && isArray) formatsDidChange();
}

void SADateTimeList::setFormatStrings(const std::vector<std::string> *strings) {
  m_formats.clear();
  if (strings)
    for (const auto &s : *strings) m_formats.push_back(SADateTimeFormat::withDescription(s));
  m_selection.clear();
}

// An empty key means no list has been set up, so nothing is saved.
void SADateTimeList::formatsDidChange() {
  if (m_key.empty()) return;
  ZvPlistValue::Array list;
  for (const auto &f : m_formats) list.push_back(ZvPlistValue::string(f.description()));
  Prefs().setValue(m_key, ZvPlistValue::array(std::move(list)));
}

std::string SADateTimeList::sampleText(size_t row) const {
  return row < m_formats.size() ? m_formats[row].sampleString() : std::string();
}

void SADateTimeList::selectRows(std::set<size_t> rows) {
  m_selection.clear();
  for (size_t r : rows)
    if (r < m_formats.size()) m_selection.insert(r);
}

bool SADateTimeList::upEnabled() const { return !m_selection.empty() && *m_selection.begin() > 0; }

// Adding 1 to the row, rather than subtracting 1 from the size, avoids unsigned wraparound.
bool SADateTimeList::downEnabled() const {
  return !m_selection.empty() && *m_selection.begin() + 1 < m_formats.size();
}

std::string SADateTimeList::keywords() const {
  if (m_selection.empty() || *m_selection.begin() >= m_formats.size()) return {};
  const uint16_t p = m_formats[*m_selection.begin()].formatProperties();
  const char *key = nullptr;
  if (isDateList()) {
    // The finest unit wins: with 0x06 both the month and year bits are set, and the month keywords
    // are chosen.
    if (p & 0x18)
      key = "kDateTime_DateDayKeywords";
    else if (p & 0x04)
      key = "kDateTime_DateMonthKeywords";
    else if (p & 0x02)
      key = "kDateTime_DateYearKeywords";
  } else if (m_key == kVoPrefKeyConvertTimeFormats && (p & 0x0F)) {
    key = "kDateTime_TimeKeywords";
  }
  if (!key) return {};
  return SAOptionalString(key, "DateTime").value_or(std::string());
}

SADateTimeFormat SADateTimeList::formatForAdd() const {
  const auto &defaults =
      isDateList() ? SADateTimeFormat::defaultDateFormats() : SADateTimeFormat::defaultTimeFormats();
  return SADateTimeFormat::withDescription(defaults.front());
}

std::optional<size_t> SADateTimeList::editContext() const {
  if (m_selection.empty()) return std::nullopt;
  return *m_selection.begin();
}

// The context is the row from editContext; without one, or if that row is gone, the format is
// appended.
void SADateTimeList::endEditor(int returnCode, const SADateTimeFormat *format, std::optional<size_t> context) {
  if (returnCode != 1 || !format) return;
  if (context && *context < m_formats.size()) {
    m_formats[*context] = *format;
    m_selection = {*context};
  } else {
    m_formats.push_back(*format);
    m_selection = {m_formats.size() - 1};
  }
  formatsDidChange();
}

void SADateTimeList::remove() {
  if (m_selection.empty()) return;
  const size_t row = *m_selection.begin();
  if (row >= m_formats.size()) return;
  m_formats.erase(m_formats.begin() + static_cast<long>(row));
  m_selection.clear();
  formatsDidChange();
}

void SADateTimeList::up() {
  if (!upEnabled()) return;
  const size_t row = *m_selection.begin();
  std::swap(m_formats[row - 1], m_formats[row]);
  m_selection = {row - 1};
  formatsDidChange();
}

void SADateTimeList::down() {
  if (!downEnabled()) return;
  const size_t row = *m_selection.begin();
  std::swap(m_formats[row], m_formats[row + 1]);
  m_selection = {row + 1};
  formatsDidChange();
}

void SADateTimeList::setEnabled(size_t row, bool enabled) {
  if (row >= m_formats.size()) return;
  m_formats[row].setEnabled(enabled);
  formatsDidChange();
}

// The target is a gap between rows, from 0 up to the size.
bool SADateTimeList::drop(size_t dragged, size_t target) {
  if (dragged >= m_formats.size() || target > m_formats.size()) return false;
  if (target == dragged || target == dragged + 1) return true;  // its own place
  SADateTimeFormat moved = std::move(m_formats[dragged]);
  m_formats.insert(m_formats.begin() + static_cast<long>(target), std::move(moved));
  // The insertion shifts the old slot by one when it lies at or after the target. Dragging row 0
  // to gap 3 of A B C D gives an interim five rows, erases slot 0, and leaves B C A D with row 2
  // selected.
  m_formats.erase(m_formats.begin() + static_cast<long>(dragged >= target ? dragged + 1 : dragged));
  m_selection = {dragged < target ? target - 1 : target};
  formatsDidChange();
  return true;
}
