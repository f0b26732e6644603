/*
 * Edits one date or time format as a row of tokens, each a literal text or a pattern field. Token
 * arguments are indexes into the item list of m_format, so they shift after paste() inserts items.
 * Display texts and menu titles are rendered through temporary formats with the same locale and
 * calendar, which leaves m_format untouched.
 */
#include "Settara/SADateTimeEditor.h"

#include <algorithm>

// A null format selects the first built-in entry for the editor's kind, date or time.
void SADateTimeEditor::setup(const SADateTimeFormat *format) {
  if (format) {
    m_format = *format;
  } else {
    const auto &defaults = m_date ? SADateTimeFormat::defaultDateFormats() : SADateTimeFormat::defaultTimeFormats();
    m_format = SADateTimeFormat::withDescription(defaults.front());
  }
}

std::string SADateTimeEditor::displayString(size_t token) const {
  const auto &items = m_format.formatItems();
  if (token >= items.size()) return {};
  if (const auto *text = std::get_if<std::string>(&items[token])) return *text;
  SADateTimeFormat one = SADateTimeFormat::withLocale(m_format.locale().value_or(SADateTimeFormat::currentLocale()));
  // The calendar goes before the symbols because changing it clears them.
  one.setCalendar(m_format.calendar());
  one.setAMSymbol(m_format.storedAMSymbol());
  one.setPMSymbol(m_format.storedPMSymbol());
  one.setDateFormat(std::get<SADateTimeFormatItem>(items[token]).selectedFormat());
  return one.sampleString();
}

std::vector<SATokenMenuItem> SADateTimeEditor::menuForToken(size_t token) const {
  std::vector<SATokenMenuItem> out;
  const auto &items = m_format.formatItems();
  if (token >= items.size()) return out;
  const auto *item = std::get_if<SADateTimeFormatItem>(&items[token]);
  // A field with fewer than two forms, such as "a", has nothing to choose and gets no menu.
  if (!item || item->formats().size() < 2) return out;
  SADateTimeFormat probe = SADateTimeFormat::withLocale(m_format.locale().value_or(SADateTimeFormat::currentLocale()));
  probe.setCalendar(m_format.calendar());
  for (size_t i = 0; i < item->formats().size(); ++i) {
    const std::string &alt = item->formats()[i];
    probe.setDateFormat(SADateTimeFormatItem::menuFormatForFormat(alt));
    const std::string title = probe.sampleString();
    if (title.empty() ||
        std::any_of(out.begin(), out.end(), [&](const SATokenMenuItem &m) { return m.title == title; }))
      continue;
    // The tag is the index in formats(), not the menu row, since skipped duplicates make the two
    // differ. selectFormat() expects this tag.
    out.push_back({title, i, SADateTimeFormatItem::menuAlignmentRightForFormat(alt)});
  }
  return out;
}

void SADateTimeEditor::selectFormat(size_t token, size_t tag) {
  auto &items = m_format.mutableFormatItems();
  if (token >= items.size()) return;
  if (auto *item = std::get_if<SADateTimeFormatItem>(&items[token])) item->selectAtIndex(tag);
}

// Takes the half-open range from first to last, cut at the end of the list. Each piece is pattern
// text, so a literal comes out quoted.
std::vector<std::string> SADateTimeEditor::copyPieces(size_t first, size_t last) const {
  std::vector<std::string> pieces;
  const auto &items = m_format.formatItems();
  for (size_t i = first; i < last && i < items.size(); ++i) {
    SADateTimeFormat one;
    one.setFormatItems({items[i]});
    pieces.push_back(one.dateFormat());
  }
  return pieces;
}

std::string SADateTimeEditor::joinPieces(const std::vector<std::string> &pieces) {
  std::string out;
  for (const auto &p : pieces) out += p;
  return out;
}

bool SADateTimeEditor::paste(const std::string &text, size_t position) {
  // The cast matters where char is signed: UTF-8 bytes above 0x7F would be negative and count as
  // control characters.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return false;
  SADateTimeFormat split = SADateTimeFormat::withLocale(m_format.locale().value_or(SADateTimeFormat::currentLocale()));
  split.setCalendar(m_format.calendar());
  split.setAMSymbol(m_format.storedAMSymbol());
  split.setPMSymbol(m_format.storedPMSymbol());
  // Parsing comes after the settings so that the new items carry this format's locale, calendar
  // and symbols when they are inserted.
  split.setDateFormat(text);
  auto &items = m_format.mutableFormatItems();
  // A position past the end appends.
  position = std::min(position, items.size());
  items.insert(items.begin() + static_cast<long>(position), split.formatItems().begin(), split.formatItems().end());
  return true;
}

void SADateTimeEditor::setLocale(const std::string &locale) { m_format.setLocale(locale); }
void SADateTimeEditor::setCalendar(const std::string &calendar) { m_format.setCalendar(calendar); }

// The check comes first, so a refused text leaves the current symbol in place.
bool SADateTimeEditor::changeAM(const std::string &text) {
  if (!m_format.acceptsSymbol(true, text)) return false;
  m_format.setAMSymbol(text);
  return true;
}

bool SADateTimeEditor::changePM(const std::string &text) {
  if (!m_format.acceptsSymbol(false, text)) return false;
  m_format.setPMSymbol(text);
  return true;
}
