/*
 * Drives the sheet that registers a new word, changes one word, or gives several words the same
 * part of speech. editRecords chooses among these by the number of records, puts a working copy in
 * m_record and the untouched originals in m_originalRecords, and fills the field texts. Each
 * setter or selection then writes into the working copy and recomputes whether OK is enabled, by
 * comparing it with the originals. ok validates the copy, and end passes 1 or 0 to the callback
 * given at the start. Nothing is stored in the document from here.
 */
#include "LXRecordEditor.h"

#include "LXDocument.h"
#include "LXError.h"
#include "LXSupport.h"
#include "Votra/VoHinshiManager.h"

namespace {

// Fills the placeholders from left to right, resuming after the inserted text, so a "%@" inside an
// argument stays literal: "%@ (%@)" with "%@" and "x" gives "%@ (x)". Surplus arguments are
// dropped and surplus placeholders remain.
std::u16string ReplacePlaceholders(std::u16string format, const std::vector<std::u16string> &args) {
  size_t from = 0;
  for (const std::u16string &a : args) {
    size_t at = format.find(u"%@", from);
    if (at == std::u16string::npos) break;
    format.replace(at, 2, a);
    from = at + a.size();
  }
  return format;
}

// No comment and an empty comment count as different, which is why setCommentText stores an empty
// text as none.
bool CommentsDiffer(const std::optional<std::u16string> &a, const std::optional<std::u16string> &b) {
  if (!a || !b) return a.has_value() != b.has_value();
  return *a != *b;
}

}  // namespace

LXRecordEditor::LXRecordEditor(const VoHinshiManager *manager)
    : m_manager(manager ? manager : &VoHinshiManager::sharedHinshiManager()) {}

LXRecordEditor::~LXRecordEditor() = default;

// The list of one dies on return, so editRecords has to copy what it needs from it. A null record
// means registering a new word.
void LXRecordEditor::editRecord(const LXRecord *record, LXDocument *document, std::function<void(long)> didEnd) {
  if (record) {
    std::vector<LXRecord> one{*record};
    editRecords(&one, document, std::move(didEnd));
  } else {
    editRecords(nullptr, document, std::move(didEnd));
  }
}

void LXRecordEditor::editRecords(const std::vector<LXRecord> *records, LXDocument *document,
                                 std::function<void(long)> didEnd) {
  if (!document) return;
  m_document = document;
  m_didEnd = std::move(didEnd);
  m_originalRecords.clear();
  m_record = LXRecord();
  size_t count = records ? records->size() : 0;
  // 0 registers, 1 changes one word, 2 changes several. A null list and an empty one both
  // register.
  m_mode = count == 0 ? 0 : (count == 1 ? 1 : 2);
  if (m_mode == 0) {
    m_record = document->newRecord();
    m_okTitle = LXLocalizedString("kBTN_Register");
  } else if (m_mode == 1) {
    m_record = records->front();
    m_record.setHinshi(m_record.actualHinshi());
    if (m_record.type() == 4) m_record.setType(1);
    else if (m_record.type() == 8) m_record.setType(2);
    // The record as given is kept, not the adjusted copy above, because updateButtonStatus
    // compares against it and records() starts from its type.
    m_originalRecords.push_back(records->front());
    m_okTitle = LXLocalizedString("kBTN_Change");
  } else {
    m_record = document->newRecord();
    m_originalRecords = *records;
    // Preselects a part of speech only if all the words share it; with a mixed selection m_record
    // keeps what newRecord gave it.
    std::optional<std::u16string> common = m_originalRecords.front().actualHinshi();
    bool same = true;
    for (const LXRecord &r : m_originalRecords)
      if (r.actualHinshi() != common) same = false;
    if (same && common) m_record.setHinshi(common);
    m_okTitle = LXLocalizedString("kBTN_Change");
  }
  m_fieldsEnabled = m_mode != 2;
  if (count < 2) {
    m_yomiText = m_record.yomiValue().value_or(u"");
    m_hyokiText = m_record.hyokiValue().value_or(u"");
    m_commentText = m_record.comment().value_or(u"");
  } else {
    // Assigned directly rather than through the setters, so that this notice never reaches
    // m_record as a reading or a comment.
    m_yomiText = m_hyokiText = m_commentText = LXLocalizedString("kSTR_SelectedMultiRecords");
  }
  uint16_t type = m_record.type();
  m_yokusei = type == 3 ? CheckState::Mixed : (type == 2 ? CheckState::On : CheckState::Off);
  m_yokuseiHidden = type == 512 || type == 1024;
  m_category.reset();
  m_hinshi.reset();
  if (m_manager->numberOfCategories() > 0) {
    if (m_record.hinshiValue()) {
      size_t c = 0, i = 0;
      if (m_manager->hinshiForName(m_record.actualHinshi().value_or(u""), &c, &i)) {
        m_category = c;
        m_hinshi = i;
      } else {
        // An unknown name selects the first row on screen only; m_record keeps its own value until
        // the user picks a row.
        m_category = 0;
        m_hinshi = 0;
      }
    } else {
      m_category = 0;
    }
  }
  m_firstResponder = Field::None;
  updateHinshiDescription();
  updateButtonStatus();
  m_shown = true;
  if (document->view()) document->view()->beginRecordEditorSheet(*this);
  changed();
}

// Gives one changed copy per original, in order, and so nothing when registering. Edited yomi,
// hyoki and comment texts are found only in m_record.
std::vector<LXRecord> LXRecordEditor::records() const {
  std::vector<LXRecord> out;
  for (const LXRecord &given : m_originalRecords) {
    LXRecord copy = given;
    copy.setHinshi(m_record.hinshiValue());
    // Only the part of speech changes: each word keeps its kind (automatic ones become the
    // user's own of the same kind).
    uint16_t t = given.type();
    if (t == 4) copy.setType(1);
    else if (t == 8) copy.setType(2);
    out.push_back(copy);
  }
  return out;
}

size_t LXRecordEditor::numberOfRows(int column) const {
  if (column == 0) return m_manager->numberOfCategories();
  if (column == 1 && m_category && *m_category < m_manager->numberOfCategories())
    return m_manager->categories()[*m_category].entries.size();
  return 0;
}

std::u16string LXRecordEditor::rowTitle(int column, size_t row) const {
  if (column == 0) return row < m_manager->numberOfCategories() ? m_manager->categories()[row].name : u"";
  if (column == 1 && m_category) {
    const VoHinshi *h = m_manager->hinshiAt(*m_category, row);
    return h ? h->displayName : u"";
  }
  return u"";
}

void LXRecordEditor::setYomiText(const std::u16string &text) {
  m_yomiText = text;
  m_record.setYomi(text);
  updateButtonStatus();
  changed();
}

void LXRecordEditor::setHyokiText(const std::u16string &text) {
  m_hyokiText = text;
  m_record.setHyoki(text);
  updateButtonStatus();
  changed();
}

void LXRecordEditor::setCommentText(const std::u16string &text) {
  m_commentText = text;
  m_record.setComment(text.empty() ? std::nullopt : std::optional<std::u16string>(text));
  updateButtonStatus();
  changed();
}

void LXRecordEditor::selectCategory(size_t category) {
  if (category >= m_manager->numberOfCategories()) return;
  m_category = category;
  // The old row number means nothing in another category. m_record keeps its part of speech until
  // a row is chosen, so OK is still judged by the old one.
  m_hinshi.reset();
  changeHinshi();
}

void LXRecordEditor::selectHinshi(size_t row) {
  if (!m_category || row >= numberOfRows(1)) return;
  std::u16string title = rowTitle(1, row);
  if (title.empty() || title == u"-") return;  // separators and empty rows cannot be chosen
  m_hinshi = row;
  changeHinshi();
}

void LXRecordEditor::changeHinshi() {
  if (m_category && m_hinshi) {
    const VoHinshi *h = m_manager->hinshiAt(*m_category, *m_hinshi);
    // The record takes the name, not the displayName shown in the row. A row without a name clears
    // the value, which also disables OK.
    if (h && !h->name.empty()) m_record.setHinshi(h->name);
    else m_record.setHinshi(std::nullopt);
  }
  updateHinshiDescription();
  updateButtonStatus();
  changed();
}

void LXRecordEditor::changeYokusei(bool on) {
  m_record.setType(on ? 2 : 1);
  m_yokusei = on ? CheckState::On : CheckState::Off;
  updateButtonStatus();
  changed();
}

void LXRecordEditor::updateHinshiDescription() {
  if (!m_category) {
    m_description.clear();
  } else if (!m_hinshi) {
    m_description.clear();  // the table has no category descriptions
  } else if (const VoHinshi *h = m_manager->hinshiAt(*m_category, *m_hinshi)) {
    m_description = ReplacePlaceholders(LXLocalizedString("kSTR_HinshiHintFormat"), {h->description, h->example});
  } else {
    m_description.clear();
  }
}

// With several words, only the part of speech counts, and at least one word must change: for words
// with A, A, B, choosing A enables OK because of B, while for A, A it does not.
void LXRecordEditor::updateButtonStatus() {
  std::u16string label = m_record.hinshiValue().value_or(u"");
  bool labelOk = !label.empty() && label.size() <= 8;
  if (m_mode == 2) {
    bool differs = m_originalRecords.empty();
    for (const LXRecord &r : m_originalRecords)
      if (r.actualHinshi().value_or(u"") != label) differs = true;
    m_okEnabled = labelOk && differs;
    return;
  }
  size_t y = m_record.yomi().size(), h = m_record.hyoki().size();
  size_t c = m_record.comment() ? m_record.comment()->size() : 0;
  // The limits are inclusive: 64 units pass and 65 disable OK. Only the comment may be empty.
  if (y < 1 || y > 64 || h < 1 || h > 64 || !labelOk || c > 64) {
    m_okEnabled = false;
    return;
  }
  if (m_originalRecords.empty()) {
    m_okEnabled = true;
    return;
  }
  const LXRecord &given = m_originalRecords.front();
  m_okEnabled = !m_record.isEqualToRecord(given) || CommentsDiffer(m_record.comment(), given.comment());
}

void LXRecordEditor::ok() {
  int32_t status = m_record.validate();
  // With several words, yomi, hyoki and comment of m_record are not the user's input, so only
  // codes 5008 to 5011 count. This also drops 6000, so no question is asked.
  if (m_mode == 2 && (status < 5008 || status > 5011)) status = 0;
  if (status == 6000) {
    LXError e(status);
    LXAlert a;
    a.title = e.title().value_or(u"");
    a.message = e.message().value_or(u"");
    a.buttons = {{e.defaultButton().value_or(u"OK"), 1}, {e.alternateButton().value_or(u"Cancel"), 0}};
    // Status 6000 is a question, not a refusal: 0 accepts the record as it is, another answer
    // returns to the sheet. Without a runner the sheet stays open.
    long answer = m_alertRunner ? m_alertRunner(a) : 1;
    if (answer == 0) end(1);
    return;
  }
  if (status != 0) {
    LXError e(status);
    LXAlert a;
    a.title = e.title().value_or(u"");
    a.message = e.message().value_or(u"");
    a.buttons = {{LXLocalizedString("OK"), 1}};
    if (m_alertRunner) m_alertRunner(a);
    // Moves the focus to the field at fault. 5011 goes to the reading although its neighbours 5008
    // to 5010 go to the browser; a code outside these ranges leaves the focus unchanged.
    if ((status >= 5000 && status <= 5004) || status == 5011) m_firstResponder = Field::Yomi;
    else if (status >= 5005 && status <= 5007) m_firstResponder = Field::Hyoki;
    else if (status >= 5008 && status <= 5010) m_firstResponder = Field::Browser;
    else if (status == 5014 || status == 5015) m_firstResponder = Field::Comment;
    changed();
    return;
  }
  end(1);
}

void LXRecordEditor::cancel() { end(0); }

void LXRecordEditor::end(long code) {
  m_shown = false;
  changed();
  // Called through a copy, because the callback may start another edit, which replaces m_didEnd
  // while it is still running.
  std::function<void(long)> didEnd = m_didEnd;
  if (didEnd) didEnd(code);
}
