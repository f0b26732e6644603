// The record editor: the sheet in which a word is added, one word changed, or the part of
// speech of several words changed at once. This is the sheet's model: the fields' texts and
// states, the part-of-speech browser's selection, the OK button and the field to focus; a
// window (LXRecordEditorPanel in the Qt library) shows it and sends the actions. The editor
// only validates and returns; the document reads mode(), record(), originalRecords() and
// records() when the sheet ends with OK (code 1).
//
// Main thread only.
#ifndef LX_RECORD_EDITOR_H
#define LX_RECORD_EDITOR_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LXRecord.h"

class LXDocument;
class VoHinshiManager;
struct LXAlert;

class LXRecordEditor {
 public:
  enum class Field { None, Yomi, Hyoki, Comment, Browser };
  enum class CheckState { Off, On, Mixed };

  // mode 0, no given records. manager: the part-of-speech table (default the process's).
  explicit LXRecordEditor(const VoHinshiManager *manager = nullptr);
  ~LXRecordEditor();

  // Begins the sheet on the document's window (nothing without a document); didEnd
  // receives 1 (OK) or 0 (Cancel).
  void editRecord(const LXRecord *record, LXDocument *document, std::function<void(long)> didEnd);
  void editRecords(const std::vector<LXRecord> *records, LXDocument *document, std::function<void(long)> didEnd);

  // Results.
  int16_t mode() const { return m_mode; }
  const LXRecord &record() const { return m_record; }
  void setRecord(const LXRecord &record) { m_record = record; }
  std::optional<LXRecord> originalRecord() const {
    return m_originalRecords.empty() ? std::nullopt : std::optional<LXRecord>(m_originalRecords.front());
  }
  const std::vector<LXRecord> &originalRecords() const { return m_originalRecords; }
  // For each given record a copy with the template's part of speech; its kind of word is
  // kept (automatic words become user words, automatic suppression words user suppression
  // words).
  std::vector<LXRecord> records() const;

  // The sheet's state.
  bool isShown() const { return m_shown; }
  const std::u16string &yomiText() const { return m_yomiText; }
  const std::u16string &hyokiText() const { return m_hyokiText; }  // glyph characters kept
  const std::u16string &commentText() const { return m_commentText; }
  bool fieldsEnabled() const { return m_fieldsEnabled; }
  CheckState yokuseiState() const { return m_yokusei; }
  bool yokuseiHidden() const { return m_yokuseiHidden; }
  bool okEnabled() const { return m_okEnabled; }
  const std::u16string &okTitle() const { return m_okTitle; }
  const std::u16string &hinshiDescription() const { return m_description; }
  Field firstResponder() const { return m_firstResponder; }
  // Browser: the category (column 0) and part of speech (column 1) selected.
  std::optional<size_t> selectedCategory() const { return m_category; }
  std::optional<size_t> selectedHinshi() const { return m_hinshi; }
  size_t numberOfRows(int column) const;
  std::u16string rowTitle(int column, size_t row) const;
  const VoHinshiManager &manager() const { return *m_manager; }

  // Actions of the sheet.
  void setYomiText(const std::u16string &text);
  void setHyokiText(const std::u16string &text);
  void setCommentText(const std::u16string &text);
  void selectCategory(size_t category);
  void selectHinshi(size_t row);  // then changeHinshi
  void changeHinshi();
  void changeYokusei(bool on);
  void ok();
  void cancel();
  void updateButtonStatus();
  void updateHinshiDescription();

  // Modal alerts of ok (validation): answers 1 for the default button, 0 for the
  // alternate. Default: answers 1 (keeps the sheet open).
  void setAlertRunner(std::function<long(const LXAlert &)> runner) { m_alertRunner = std::move(runner); }
  // Told whenever the state changed (the window refreshes).
  void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

 private:
  void changed() {
    if (m_changed) m_changed();
  }
  void end(long code);

  const VoHinshiManager *m_manager;
  int16_t m_mode = 0;
  LXRecord m_record;
  std::vector<LXRecord> m_originalRecords;
  std::u16string m_yomiText, m_hyokiText, m_commentText, m_okTitle, m_description;
  bool m_fieldsEnabled = true, m_yokuseiHidden = false, m_okEnabled = false, m_shown = false;
  CheckState m_yokusei = CheckState::Off;
  Field m_firstResponder = Field::None;
  std::optional<size_t> m_category, m_hinshi;
  LXDocument *m_document = nullptr;
  std::function<void(long)> m_didEnd;
  std::function<long(const LXAlert &)> m_alertRunner;
  std::function<void()> m_changed;
};

#endif
