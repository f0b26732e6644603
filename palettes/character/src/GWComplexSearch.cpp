/*
 * Runs a character search that combines readings, a stroke range and radicals. The controls
 * themselves hold the criteria: a search reads them into an attribute dictionary, hands that to
 * the character dictionary and keeps the answer in m_results, from which the result grid pulls its
 * cells one by one. Radical slots are filled from a sheet, and m_sheetContext, the slot being
 * filled, also tells whether that sheet is open. The text search entry point depends on this
 * state: with the sheet open it filters radicals, otherwise it replaces the criteria and runs a
 * full search.
 */
#include "GWComplexSearch.h"

#include "GWFontManager.h"
#include "GWTankanDictionary.h"
#include "GlyphwellController.h"
#include "VoCharClass.h"

namespace {

// One unit that fails all three kana tests makes the answer false, so a reading mixed with a
// single ideograph is not kana. Empty text passes; searchString returns before asking in that
// case.
bool IsKanaText(const std::u16string &text) {
  for (char16_t u : text)
    if (!VoIsZenHira(u) && !VoIsZenKata(u) && !VoIsHanKata(u)) return false;
  return true;
}

// The limit counts UTF-16 units, not bytes: with a limit of 15, a reading of 20 hiragana (60 bytes
// of UTF-8) is cut to 15 hiragana, 45 bytes.
std::string FirstUnits(const std::string &utf8, size_t units) {
  std::u16string u = ZvPlistUTF16(utf8);
  if (u.size() > units) u.resize(units);
  return ZvPlistUTF8(u);
}

}  // namespace

// The criteria controls are created here and not in buildView, so the methods that read or reset
// them need no null checks. The result grid comes only with the view, which is why
// m_resultMatrixView is tested before each use.
GWComplexSearch::GWComplexSearch(const std::string &identifier, GWTankanDictionary *dictionary)
    : GWSearchController(identifier),
      m_dictionary(dictionary),
      m_yomiText1(std::make_shared<ZvTextInput>()),
      m_yomiText2(std::make_shared<ZvTextInput>()),
      m_strokePopUpFrom(std::make_shared<GWStrokePopUp>()),
      m_strokePopUpTo(std::make_shared<GWStrokePopUp>()),
      m_radicalSource(std::make_unique<GWRadicalSource>(dictionary)),
      m_radicalTable(std::make_shared<GWTableView>()) {
  for (auto &b : m_radicalButtons) {
    b = std::make_shared<GWRadicalSlotButton>();
    // The action captures a raw pointer, since a shared_ptr to the button inside its own action
    // would keep the button alive for ever. m_radicalButtons owns it.
    GWRadicalSlotButton *slot = b.get();
    b->setAction([this, slot] { showRadical(*slot); });
  }
  // Item n: n strokes; item 0: no limit.
  for (const auto &popUp : {m_strokePopUpFrom, m_strokePopUpTo}) {
    // This item has to come first: queryAttributes sends the selected index itself as the stroke
    // count, so an item inserted ahead of the others would shift each limit.
    popUp->addItem({0, localizedStringForKey("Any"), false, ""});
    std::string format = localizedStringForKey("%d strokes");
    for (int n = 1; n <= kGWMaxStrokeItem; ++n) {
      std::string title = format;
      size_t at = title.find("%d");
      // The number goes wherever the translation has its placeholder: for n = 3, "%d strokes"
      // becomes "3 strokes". A translation without a placeholder is used as it stands, because
      // replace at npos would throw.
      if (at != std::string::npos) title.replace(at, 2, std::to_string(n));
      popUp->addItem({n, title, false, ""});
    }
    popUp->selectItemAtIndex(0);
  }
  for (const auto &field : {m_yomiText1, m_yomiText2}) {
    field->setPlaceholderString(localizedStringForKey("Reading"));
    field->action = [this] { search(); };
  }
  m_results.reserve(256);
  m_radicalSource->setTableView(m_radicalTable);
  m_radicalTable->doubleAction = [this](int64_t row) { doubleAction(row); };
}

GWComplexSearch::~GWComplexSearch() = default;

void GWComplexSearch::registerClass() {
  GWPanelClasses::shared().addSearch<GWComplexSearch>("GWComplexSearchController");
  // The cast from void * checks nothing, so the owner passed to this builder must be a
  // GWComplexSearch pointer.
  GWViewBuilders::shared().add(nibFileName(), [](void *owner) {
    static_cast<GWComplexSearch *>(owner)->buildView();
    return true;
  });
}

// The criteria on the left (readings, stroke range, radical slots, search and clear), the
// grid on the right; the radical sheet covers the grid while it is open.
void GWComplexSearch::buildView() {
  constexpr double kLeft = 222, kLabel = 46, kX = 50;
  auto view = std::make_shared<GWLayoutView>(ZvRect(0, 0, 440, 240));
  auto label = [&](const char *key, double y) {
    auto l = std::make_shared<GWTextField>(ZvRect(4, y, kLabel, 22));
    l->setStringValue(localizedStringForKey(key));
    view->addSubview(l);
  };
  label("Reading", 6);
  m_yomiText1->setFrame(ZvRect(kX, 6, 80, 22));
  m_yomiText2->setFrame(ZvRect(kX + 84, 6, 80, 22));
  label("Strokes", 36);
  m_strokePopUpFrom->setFrame(ZvRect(kX, 35, 80, 24));
  m_strokePopUpTo->setFrame(ZvRect(kX + 84, 35, 80, 24));
  label("Radicals", 72);
  // Slots are 32 wide at a step of 36, which leaves gaps of 4: the first starts at x = 50, the
  // second at 86.
  for (size_t i = 0; i < m_radicalButtons.size(); ++i) m_radicalButtons[i]->setFrame(ZvRect(kX + 36.0 * double(i), 66, 32, 32));
  auto searchButton = std::make_shared<GWButton>(ZvRect(kX, 108, 80, 24));
  searchButton->setTitle(localizedStringForKey("Search"));
  searchButton->setAction([this] { search(); });
  auto clearButton = std::make_shared<GWButton>(ZvRect(kX + 84, 108, 80, 24));
  clearButton->setTitle(localizedStringForKey("Clear"));
  clearButton->setAction([this] { clear(); });
  m_yomiText1->setIdentifier("yomi1");
  m_yomiText2->setIdentifier("yomi2");
  m_strokePopUpFrom->setIdentifier("strokesFrom");
  m_strokePopUpTo->setIdentifier("strokesTo");
  searchButton->setIdentifier("search");
  for (const std::shared_ptr<ZvView> &v : std::initializer_list<std::shared_ptr<ZvView>>{
           m_yomiText1, m_yomiText2, m_strokePopUpFrom, m_strokePopUpTo, searchButton, clearButton})
    view->addSubview(v);
  for (size_t i = 0; i < m_radicalButtons.size(); ++i) {
    m_radicalButtons[i]->setIdentifier("radical" + std::to_string(i + 1));
    view->addSubview(m_radicalButtons[i]);
  }
  auto scroll = std::make_shared<ZvScrollView>(ZvRect(kLeft, 0, 440 - kLeft, 240));
  auto grid = std::make_shared<GWCharacterMatrixView>(ZvRect(0, 0, 440 - kLeft, 0));
  scroll->setDocumentView(grid);
  view->addSubview(scroll);

  auto sheet = std::make_shared<GWLayoutView>(ZvRect(kLeft, 0, 440 - kLeft, 240));
  auto ok = std::make_shared<GWButton>(ZvRect(0, 0, 64, 22));
  ok->setTitle(localizedStringForKey("OK"));
  ok->setAction([this] { assignRadical(); });
  auto cancel = std::make_shared<GWButton>(ZvRect(0, 0, 64, 22));
  cancel->setTitle(localizedStringForKey("Cancel"));
  cancel->setAction([this] { cancelRadical(); });
  m_radicalTable->setIdentifier("radicalSheet");
  // The backdrop must stay the first subview, because the layout below stretches whatever
  // subviews().front() returns over the whole sheet.
  sheet->addSubview(std::make_shared<ZvColorView>(ZvRect(0, 0, 440 - kLeft, 240), ZvColor::white(0.93)));
  sheet->addSubview(m_radicalTable);
  sheet->addSubview(ok);
  sheet->addSubview(cancel);
  // In a sheet of 218 by 240 the table gets a height of 210, OK lands at x = 82 and Cancel at x =
  // 150, both at y = 214. The max calls keep sizes and x positions from going negative in a narrow
  // or low sheet.
  sheet->setLayout([table = m_radicalTable.get(), ok = ok.get(), cancel = cancel.get()](GWLayoutView &v) {
    double w = v.bounds().width(), h = v.bounds().height();
    v.subviews().front()->setFrame(v.bounds());
    table->setFrame(ZvRect(0, 0, w, std::max(0.0, h - 30)));
    cancel->setFrame(ZvRect(std::max(0.0, w - 68), h - 26, 64, 22));
    ok->setFrame(ZvRect(std::max(0.0, w - 136), h - 26, 64, 22));
  });
  sheet->setHidden(true);
  view->addSubview(sheet);
  m_radicalSheet = sheet;

  // Grid and sheet share the area right of the criteria, so both have to follow each resize: a
  // view 440 wide leaves them 218, one narrower than 222 leaves zero. The grid keeps its origin
  // and changes only its width.
  view->setLayout([scroll = scroll.get(), grid = grid.get(), sheet = sheet.get()](GWLayoutView &v) {
    ZvRect right(kLeft, 0, std::max(0.0, v.bounds().width() - kLeft), v.bounds().height());
    scroll->setFrame(right);
    grid->setFrame(ZvRect(grid->frame().origin, ZvSize{right.width(), 0}));
    sheet->setFrame(right);
  });
  setView(view);
  setResultMatrixView(grid);
}

void GWComplexSearch::viewDidLoad() {
  GWSearchController::viewDidLoad();
  m_radicalSource->setup();
}

// An empty optional is returned when the dictionary has no handle; search() then shows no results.
// The shared dictionary steps in when none was passed to the constructor.
std::optional<std::vector<std::u16string>> GWComplexSearch::searchWithAttributes(const ZvPlistValue &attributes) {
  GWTankanDictionary &d = m_dictionary ? *m_dictionary : GWTankanDictionary::sharedDictionary();
  if (!d.dicHandle()) return std::nullopt;
  return d.searchWithAttributes(attributes);
}

void GWComplexSearch::clearResults() {
  if (m_results.empty()) return;
  m_results.clear();
  if (m_resultMatrixView) m_resultMatrixView->noteNumberOfCharactersIsChanged();
}

// Notifies the grid for each character added, unlike search(), which swaps in the whole list and
// reloads once.
void GWComplexSearch::addResultCharacter(const std::u16string &c) {
  m_results.push_back(c);
  if (m_resultMatrixView) m_resultMatrixView->noteNumberOfCharactersIsChanged();
}

std::optional<GWCharacter> GWComplexSearch::characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t row, int64_t column) {
  // The upper bound on the column matters: without it, row 0, column 8 would give the same index
  // as row 1, column 0.
  if (row < 0 || column < 0 || column >= 8) return std::nullopt;
  // Cells run row by row, eight to a row: row 2, column 3 is result 19. Cells of the last row
  // beyond the results get no value.
  size_t i = static_cast<size_t>(row * 8 + column);
  if (i >= m_results.size()) return std::nullopt;
  return GWCharacter::characterWithString(m_results[i], GWFontManager::defaultFont().get(), true);
}

// The reading and radical keys are set even when their arrays are empty, while a stroke key is
// left out when its pop-up stands at item 0. With "from" at 5 and "to" at "Any", only the minimum
// of 5 is sent.
ZvPlistValue GWComplexSearch::queryAttributes() const {
  ZvPlistValue q = ZvPlistValue::dictionary();
  ZvPlistValue::Array yomis;
  for (const auto &f : {m_yomiText1, m_yomiText2})
    if (!f->stringValue().empty()) yomis.push_back(ZvPlistValue::string(FirstUnits(f->stringValue(), 15)));
  q.set(kGWTankanYomisKey, ZvPlistValue::array(std::move(yomis)));
  if (int64_t from = m_strokePopUpFrom->indexOfSelectedItem(); from > 0)
    q.set(kGWTankanMinStrokeKey, ZvPlistValue::integer(from));
  if (int64_t to = m_strokePopUpTo->indexOfSelectedItem(); to > 0) q.set(kGWTankanMaxStrokeKey, ZvPlistValue::integer(to));
  ZvPlistValue::Array radicals;
  // Tag 0 marks a slot without a radical, so it adds nothing to the query.
  for (const auto &b : m_radicalButtons)
    if (b->tag() != 0) radicals.push_back(ZvPlistValue::integer(b->tag()));
  q.set(kGWTankanRadicalsKey, ZvPlistValue::array(std::move(radicals)));
  return q;
}

// The order matters: the selection is dropped while the old results still exist, and the grid
// reloads before its first character is selected, so that the selection comes from the new list.
// The controller gets the current character before it is told to refresh; without a grid it gets
// none.
void GWComplexSearch::search() {
  if (m_resultMatrixView) m_resultMatrixView->deselectAll();
  clearResults();
  if (auto found = searchWithAttributes(queryAttributes())) m_results = std::move(*found);
  if (m_resultMatrixView) {
    m_resultMatrixView->reloadData();
    m_resultMatrixView->selectFirstCharacter();
  }
  if (GlyphwellController *c = glyphwellController()) {
    c->setCurrentCharacter(m_resultMatrixView ? m_resultMatrixView->selectedCharacter() : std::nullopt);
    c->updateSelectedCharacter();
    c->updateInformation();
  }
}

// Resets the criteria only. The results stay in the grid until the next search.
void GWComplexSearch::clear() {
  m_yomiText1->setStringValue(std::string());
  m_yomiText2->setStringValue(std::string());
  m_strokePopUpFrom->selectItemAtIndex(0);
  m_strokePopUpTo->selectItemAtIndex(0);
  for (auto &b : m_radicalButtons) {
    b->setTitle(std::string());
    b->setTag(0);
  }
}

// A click toggles: a filled slot is emptied and no sheet opens, an empty one opens the sheet.
void GWComplexSearch::showRadical(GWRadicalSlotButton &slot) {
  if (!slot.isEmptySlot()) {
    slot.setTitle(std::string());
    slot.setTag(0);
    return;
  }
  if (m_sheetContext) return;  // one sheet at a time
  // The whole list again after a search of the last sheet.
  if (m_radicalSource->predicate()) m_radicalSource->searchString(std::nullopt);
  m_radicalTable->selectFirstRow();
  m_radicalTable->scrollRowToVisible(0);
  m_radicalSource->noteSelection();
  // From here until radicalDidEnd, text passed to searchString filters the radical list. The
  // pointer stays valid because m_radicalButtons owns the slot.
  m_sheetContext = &slot;
  if (m_radicalSheet) m_radicalSheet->setHidden(false);
}

// Double-clicking a row acts as selecting it and pressing OK. Clicks outside the rows, given as a
// negative index, and rows the source does not let be selected are ignored.
void GWComplexSearch::doubleAction(int64_t clickedRow) {
  if (clickedRow < 0 || !m_radicalSource->tableViewShouldSelectRow(clickedRow)) return;
  m_radicalTable->selectRowIndexes({clickedRow});
  if (m_radicalSource->selectedRadicalID() != 0) assignRadical();
}

// Return code 1 takes over the selected radical; with any other code the slot stays as it was.
// Without an open sheet the call returns at once.
void GWComplexSearch::radicalDidEnd(long returnCode) {
  GWRadicalSlotButton *slot = m_sheetContext;
  if (!slot) return;
  if (returnCode == 1) {
    const ZvPlistValue *r = m_radicalSource->selectedRadicalAttributes();
    const ZvPlistValue *face = r ? r->get("Face") : nullptr;
    int64_t id = 0;
    // Title and tag change together: unless the entry has both a face string and an integer ID,
    // the slot is emptied, so it never shows a radical that the query would not contain.
    if (face && face->stringValue() && r->get("radicalID") && r->get("radicalID")->integerValue(&id)) {
      slot->setTitle(*face->stringValue());
      slot->setTag(static_cast<int>(id));
    } else {
      slot->setTitle(std::string());
      slot->setTag(0);
    }
  }
  // Clearing this lets showRadical open the sheet again and returns searchString to searching for
  // characters.
  m_sheetContext = nullptr;
  if (m_radicalSheet) m_radicalSheet->setHidden(true);
  resignKeyWindow();
}

// The result tells whether something was found: a selected radical while the sheet is open,
// otherwise at least one character. Empty text without the sheet returns false and leaves criteria
// and results alone.
bool GWComplexSearch::searchString(const std::u16string &text) {
  // While the radical sheet is open the field looks for radicals: by stroke count or by name
  // (the whole list again for an empty text).
  if (m_sheetContext) {
    m_radicalSource->searchString(text.empty() ? std::nullopt : std::optional<std::u16string>(text));
    m_radicalTable->scrollRowToVisible(0);
    m_radicalSource->noteSelection();
    return m_radicalSource->selectedRadicalID() != 0;
  }
  if (text.empty()) return false;
  clearResults();
  // Earlier criteria have to go first, or an old stroke limit or radical would join the new query.
  clear();
  if (IsKanaText(text)) {
    m_yomiText1->setStringValue(ZvPlistUTF8(text));
  } else {
    // Grouping is off only for this lookup and comes back on whether or not it finds anything,
    // because the radical sheet uses the same source.
    m_radicalSource->setSupportsGroup(false);
    if (m_radicalSource->searchIdeographs(text)) {
      size_t slot = 0;
      for (const ZvPlistValue &r : m_radicalSource->filteredRadicals()) {
        // Radicals beyond the number of slots are dropped. Entries that are not dictionaries take
        // up no slot.
        if (slot >= m_radicalButtons.size()) break;
        if (!r.dictionaryValue()) continue;
        const ZvPlistValue *face = r.get("Face");
        int64_t id = 0;
        if (r.get("radicalID")) r.get("radicalID")->integerValue(&id);
        m_radicalButtons[slot]->setTitle(face && face->stringValue() ? *face->stringValue() : std::string());
        m_radicalButtons[slot]->setTag(static_cast<int>(id));
        ++slot;
      }
    }
    m_radicalSource->setSupportsGroup(true);
    // This changes the source's filter, so the slots must have been filled from filteredRadicals()
    // before it.
    m_radicalSource->searchString(std::u16string());
  }
  search();
  return !m_results.empty();
}
