/*
 * Runs a character-chart panel: a pop-up picks one of five code sources, and a grid shows the
 * characters that source gives for each row and column. A source with blocks also fills a list
 * beside the grid; without blocks the grid takes the whole area. Picking a block goes to the
 * source, whose change notification brings the panel back to reload the grid and select a
 * character. Searches by text, key or character get a position from the source, select it in the
 * grid and pass the result to the palette controller. The view builder sets the outlets that
 * viewDidLoad then wires together.
 */
#include "GWCodeSearch.h"
#include "GWPanels.h"

#include "GWCategorySearch.h"
#include "GWFontManager.h"
#include "GlyphwellController.h"
#include "VoFont.h"
#include "ZvBundle.h"
#include "ZvLog.h"

#include <cstdio>

namespace {

// Pads to at least four digits and does not cut longer values: 0x41 gives "0041", 0x10000 gives
// "10000".
std::string Hex4(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lX", static_cast<unsigned long>(v));
  return buf;
}

// The text of a key (a string or {"string", "runs"}) and the glyph of its first character.
bool KeyText(const ZvPlistValue &key, std::u16string *text, int64_t *cid, int64_t *collection) {
  *cid = 0;
  *collection = 0;
  if (const std::string *s = key.stringValue()) {
    *text = ZvPlistUTF16(*s);
    // A plain string carries no runs, so cid and collection stay 0 and the caller searches by text
    // alone.
    return true;
  }
  if (!key.dictionaryValue()) return false;
  const ZvPlistValue *s = key.get("string");
  if (!s || !s->stringValue()) return false;
  *text = ZvPlistUTF16(*s->stringValue());
  if (const ZvPlistValue *runs = key.get("runs"); runs && runs->arrayValue())
    for (const ZvPlistValue &run : *runs->arrayValue()) {
      int64_t location = -1, length = 0;
      const ZvPlistValue *l = run.get("location"), *n = run.get("length");
      // Keeps only a run that covers position 0. Location 0 with length 2 qualifies; location 1
      // with length 3 is passed over, as is a run lacking either number. The first run that fits
      // ends the loop, even when it names no cid.
      if (!l || !n || !l->integerValue(&location) || !n->integerValue(&length) || location > 0 || location + length <= 0)
        continue;
      if (const ZvPlistValue *c = run.get("cid")) c->integerValue(cid);
      if (const ZvPlistValue *c = run.get("collection")) c->integerValue(collection);
      break;
    }
  return true;
}

}  // namespace

// ---- pop-up

// ---- panel

std::string GWCodeSearch::localized(const std::string &key) {
  // With no bundle the key itself is shown, so keys are written as readable English titles.
  std::shared_ptr<ZvBundle> b = GWPaletteBundle();
  return b ? b->localizedStringForKey(key, key, "Code") : key;
}

GWCodeSearch::GWCodeSearch(const std::string &identifier) : GWSearchController(identifier) {}

// The scroll view was handed the same rulers and may keep them longer than this panel lives.
// Clearing the client leaves them without a pointer to the grid.
GWCodeSearch::~GWCodeSearch() {
  if (m_horizontalRuler) m_horizontalRuler->setClientView(nullptr);
  if (m_verticalRuler) m_verticalRuler->setClientView(nullptr);
}

void GWCodeSearch::registerClass() {
  GWPanelClasses::shared().addSearch<GWCodeSearch>("GWCodeSearchController");
  // The builder is stored now and runs later, once for each panel that needs its view, so it
  // reaches the panel only through the owner argument.
  GWViewBuilders::shared().add(nibFileName(), [](void *owner) {
    // A void pointer can only be cast back to the type it came from, so the caller must pass a
    // GWPanelBase pointer. The dynamic cast then refuses a panel of another class.
    auto *panel = dynamic_cast<GWCodeSearch *>(static_cast<GWPanelBase *>(owner));
    if (!panel) return false;
    // The chart pop-up above; below it the block list (its own pane, beside the grid while
    // the chart has blocks) and the grid with its rulers.
    constexpr double kBar = 32;
    auto view = std::make_shared<GWLayoutView>(ZvRect(0, 0, 440, 260));
    auto popUp = std::make_shared<GWPopUpButton>(ZvRect(8, 4, 200, 24));
    popUp->setIdentifier("codeType");
    const char *titles[] = {"Unicode", "JIS X 0213", "MacJapanese", "Adobe-Japan1", "Glyph"};
    // The tag doubles as the type given to codeSourceForType, so the order of the titles must
    // agree with the kGWCodeType constants.
    for (int64_t tag = 0; tag < 5; ++tag) popUp->addItem({tag, localized(titles[tag]), false, ""});
    popUp->selectItemAtIndex(0);
    auto split = std::make_shared<ZvView>(ZvRect(0, kBar, 440, 260 - kBar));
    auto pane = std::make_shared<GWLayoutView>(ZvRect(0, 0, 170, 260 - kBar));
    auto table = std::make_shared<GWTableView>(ZvRect(0, 0, 170, 260 - kBar));
    table->setIdentifier("blockTable");
    pane->addSubview(table);
    pane->setLayout([table = table.get()](GWLayoutView &v) { table->setFrame(v.bounds()); });
    auto scroll = std::make_shared<ZvRulerScrollView>(ZvRect(179, 0, 261, 260 - kBar));
    auto grid = std::make_shared<GWCharacterMatrixView>(ZvRect(0, 0, 261, 0));
    scroll->setDocumentView(grid);
    split->addSubview(pane);
    split->addSubview(scroll);
    view->addSubview(popUp);
    view->addSubview(split);
    // The closure belongs to the view and therefore holds plain pointers; a shared pointer to the
    // view in here would make it own itself and never be freed.
    view->setLayout([panel, root = view.get(), split = split.get(), scroll = scroll.get(), grid = grid.get()](GWLayoutView &v) {
      ZvRect below(0, kBar, v.bounds().width(), std::max(0.0, v.bounds().height() - kBar));
      split->setFrame(below);
      // The scroll view has two homes: the root view while the chart has no blocks, the split view
      // otherwise. selectCodeSourceForType moves it between them, so the parent is tested at every
      // layout.
      if (scroll->superview() == root) scroll->setFrame(below);
      else panel->splitViewResizeSubviewsWithOldSize(below.size);
      // Has to follow the framing of the scroll view, because the grid takes its width from the
      // content view inside it.
      grid->setFrame(ZvRect(grid->frame().origin, ZvSize{scroll->contentView()->bounds().width(), 0}));
    });
    panel->setView(view);
    panel->setResultMatrixView(grid);
    panel->setOutlets(popUp, table, split, pane, scroll);
    table->setColumns({{"Block", localized("Block"), 150}, {"Begin", localized("Begin"), 50}, {"Range", localized("Range"), 110}});
    table->setHeaderVisible(true);
    GWTableView::DataSource source;
    source.numberOfRows = [panel] { return panel->numberOfRowsInTableView(); };
    // A cell with no value becomes an empty string, as for the range columns of a block that has
    // not been laid out.
    source.objectValue = [panel](const std::string &column, int64_t row) {
      return panel->tableViewObjectValue(column, row).value_or(std::string());
    };
    table->setDataSource(source);
    table->action = [panel] { panel->tableViewSelectionDidChange(); };
    return true;
  });
}

void GWCodeSearch::viewDidLoad() {
  GWSearchController::viewDidLoad();
  if (m_typePopUp) m_typePopUp->setAction([this] { changeCodeType(); });
  // Settles which entries are shown before the selected tag is read below to choose the first
  // source.
  setupCodeTypePopUp();
  // The builder's pane width becomes the starting divider position, which later resizes aim for.
  if (m_blockPane) m_dividerPosition = m_blockPane->frame().maxX();
  m_splitDelegate = true;
  if (m_resultMatrixView) m_resultMatrixView->setFloatsGroupRows(false);
  if (m_scrollView && m_resultMatrixView) {
    m_horizontalRuler = std::make_shared<GWCharacterMatrixRulerView>(m_scrollView.get(), ZvRulerOrientation::Horizontal);
    m_verticalRuler = std::make_shared<GWCharacterMatrixRulerView>(m_scrollView.get(), ZvRulerOrientation::Vertical);
    m_verticalRuler->setRuleThickness(48.0);
    m_horizontalRuler->setClientView(m_resultMatrixView.get());
    m_verticalRuler->setClientView(m_resultMatrixView.get());
    m_scrollView->setHorizontalRulerView(m_horizontalRuler);
    m_scrollView->setVerticalRulerView(m_verticalRuler);
    // Rulers stay hidden until updateResults finds a source with a label width other than zero.
    m_scrollView->setRulersVisible(false);
  }
  if (m_typePopUp) selectCodeSourceForType(m_typePopUp->selectedTag());
  // Registered for no particular sender, so changes in other panels' sources arrive too; the
  // handler compares the sender with the current source.
  ZvNotificationCenter::defaultCenter().addObserver(this, kGWCodeSourceDidChangeCharactersNotification, nullptr,
                                                    [this](const ZvNotification &n) { codeSourceDidChangeCharacters(n); });
}

// Each source is built on first request and then kept in its slot for the panel's lifetime. That
// lets m_currentCodeSource be a plain pointer, makes pointer comparison a valid test for "same
// chart", and lets a chart keep its state while another one is shown.
GWCodeSource *GWCodeSearch::codeSourceForType(int64_t type) {
  if (type < 0 || type > 4) return nullptr;
  std::unique_ptr<GWCodeSource> &slot = m_codeSources[static_cast<size_t>(type)];
  if (!slot) {
    switch (type) {
      case kGWCodeTypeUnicode: slot = std::make_unique<GWUnicodeSource>(); break;
      case kGWCodeTypeJISX0213: slot = std::make_unique<GWJISX0213Source>(); break;
      case kGWCodeTypeMacJapanese: slot = std::make_unique<GWMacJapaneseSource>(); break;
      case kGWCodeTypeAdobeJapan1: slot = std::make_unique<GWAdobeJapan1Source>(); break;
      default: slot = std::make_unique<GWGlyphSource>(); break;
    }
  }
  return slot.get();
}

// Shows one of the Adobe-Japan1 and Glyph entries and hides the other, depending on whether the
// default font is an Adobe-Japan1 font. It has to run again whenever that font may have changed.
void GWCodeSearch::setupCodeTypePopUp() {
  if (!m_typePopUp) return;
  bool aj1 = VoCTFontIsAdobeJapan1(GWFontManager::defaultFont().get());
  for (auto [tag, shown] : {std::pair<int64_t, bool>{kGWCodeTypeAdobeJapan1, aj1}, {kGWCodeTypeGlyph, !aj1}}) {
    GWPopUpButton::Item *item = m_typePopUp->itemWithTag(tag);
    if (!item) continue;
    // If the entry about to vanish is the selected one, it is hidden first and Unicode is chosen
    // in its place, so the pop-up does not rest on a hidden chart.
    if (!shown && m_typePopUp->selectedTag() == tag) {
      item->hidden = true;
      m_typePopUp->chooseTag(kGWCodeTypeUnicode);
    }
    // Looks the item up afresh instead of reusing the pointer taken before chooseTag.
    if (GWPopUpButton::Item *again = m_typePopUp->itemWithTag(tag)) again->hidden = !shown;
  }
}

void GWCodeSearch::changeCodeType() {
  if (m_typePopUp) selectCodeSourceForType(m_typePopUp->selectedTag());
}

void GWCodeSearch::reloadBlockList() {
  if (m_blockTableView) m_blockTableView->setNumberOfRows(numberOfRowsInTableView());
}

// Selects the row in the block list and reveals it.
void GWCodeSearch::selectListRow(int64_t row) {
  if (!m_blockTableView) return;
  // A negative row stands for "no block" and clears the highlight; callers turn kGWNotFound into
  // -1 for this.
  if (row < 0) {
    m_blockTableView->deselectAll();
    return;
  }
  m_blockTableView->selectRowIndexes({row});
  m_blockTableView->scrollRowToVisible(row);
}

// Brings the full block list back after a search by name. It leaves early when no filter is set,
// which spares a reload of the list.
void GWCodeSearch::clearNameFilter() {
  if (!m_currentCodeSource || !m_currentCodeSource->groupPredicate()) return;
  m_currentCodeSource->setGroupPredicate(std::nullopt);
  reloadBlockList();
  // The index is read only after the filter is gone, because refiltering looks the selected block
  // up again: a block at row 0 of the filtered list may stand at row 40 of the full one.
  selectListRow(m_currentCodeSource->selectedBlockIndex() == kGWNotFound ? -1 : m_currentCodeSource->selectedBlockIndex());
}

// Makes another chart current and carries the palette's selected character over to it where the
// chart has it. Asking for the chart already shown changes nothing.
void GWCodeSearch::selectCodeSourceForType(int64_t type) {
  GWCodeSource *source = codeSourceForType(type);
  if (!source || source == m_currentCodeSource) return;
  GlyphwellController *palette = glyphwellController();
  // Taken before anything is switched, since the selections made below can replace the palette's
  // current character.
  std::optional<GWCharacter> remembered = palette ? palette->selectedCharacter() : std::nullopt;
  m_currentCodeSource = source;
  source->setFont(GWFontManager::defaultFont().get());
  // A source without a block list gives null here; a list that is merely empty still counts as a
  // chart with blocks.
  if (source->blocks()) {
    if (m_splitView && m_splitView->isHidden()) {
      m_splitView->setHidden(false);
      if (m_scrollView) {
        m_scrollView->removeFromSuperview();
        m_splitView->addSubview(m_scrollView);
      }
      // Must be set before the resize call, which returns at once while the flag is down.
      m_splitDelegate = true;
      splitViewResizeSubviewsWithOldSize(m_splitView->frame().size);
    }
    // Drops a filter left from an earlier name search, so row 0 below means the first block of the
    // full list.
    source->setGroupPredicate(std::nullopt);
    reloadBlockList();
    selectListRow(0);
    // Hands row 0 on to the source, except while the list is merely following the grid, when
    // m_listDelegate is down.
    if (m_listDelegate) tableViewSelectionDidChange();
  } else if (m_splitView && !m_splitView->isHidden()) {
    // Saves the pane's width before the split is hidden, so that the same division returns with
    // the next chart that has blocks.
    if (m_blockPane) m_dividerPosition = m_blockPane->frame().maxX();
    m_splitDelegate = false;
    m_splitView->setHidden(true);
    // The grid leaves the split before taking its place in the parent with the same frame; left
    // inside, it would be hidden with it.
    if (m_scrollView && m_splitView->superview()) {
      m_scrollView->removeFromSuperview();
      m_splitView->superview()->addSubview(m_scrollView);
      m_scrollView->setFrame(m_splitView->frame());
    }
  }
  // The grid must know the new chart's rows before a character can be selected in it.
  updateResults();
  if (remembered) {
    if (source->blocks()) {
      int64_t b = source->blockIndexForCharacter(&*remembered);
      if (b >= 0) {
        // The block comes before the character, because the Unicode source finds a character only
        // inside its selected block.
        source->selectBlockAtIndex(b);
        selectListRow(b);
        selectCharacter(remembered);
      }
    } else if (!selectCharacter(remembered) && m_resultMatrixView) {
      // A chart without blocks that lacks the remembered character starts at its first one.
      m_resultMatrixView->selectFirstCharacter();
    }
    selectedCharacterDidChange(false);
  }
}

// Fits the rulers to the current source and reloads the grid. A label width of 0, also used when
// there is no source, means no rulers.
void GWCodeSearch::updateResults() {
  double width = m_currentCodeSource ? m_currentCodeSource->labelWidth() : 0;
  if (m_scrollView) {
    if (width != 0 && m_verticalRuler) m_verticalRuler->setRuleThickness(width);
    m_scrollView->setRulersVisible(width != 0);
  }
  if (m_resultMatrixView) m_resultMatrixView->reloadData();
}

// Returns false, with the grid's selection untouched, when the source cannot place the character.
// For the Unicode chart that includes characters outside the selected block.
bool GWCodeSearch::selectCharacter(const std::optional<GWCharacter> &character) {
  int64_t row = -1, column = -1;
  if (!character || !m_currentCodeSource || !m_currentCodeSource->searchCharacter(&*character, &row, &column)) return false;
  if (m_resultMatrixView) {
    m_resultMatrixView->selectRow(row, column);
    m_resultMatrixView->scrollSelectionToVisible();
  }
  selectedCharacterDidChange(false);
  return true;
}

// Ends every search, successful or not: the grid gets the keyboard focus and the palette gets
// whatever the grid now has selected, which may be nothing.
void GWCodeSearch::finishSearch() {
  if (!m_resultMatrixView) return;
  if (ZvWindow *w = m_resultMatrixView->window()) w->makeFirstResponder(m_resultMatrixView.get());
  if (GlyphwellController *palette = glyphwellController()) {
    palette->setCurrentCharacter(m_resultMatrixView->selectedCharacter());
    palette->updateInformation();
  }
}

bool GWCodeSearch::searchString(const std::u16string &text) {
  bool found = false;
  GWCodeSource *source = m_currentCodeSource;
  if (!source) {
    finishSearch();
    return false;
  }
  if (source->blocks()) {
    // Text of several characters is tried as a block name first. Text of several UTF-16 units that
    // form one composed character is no name and goes straight to the character search.
    if (text.size() > 1 && GWComposedCharacters(text).size() > 1 && source->allBlocks()) {
      source->setGroupPredicate(GWBlockPredicate::predicateForName(text));
      // A name that matches leaves the filter in place, so the list keeps showing only the
      // matching blocks. With no match, as for "3042", control falls through and the text is
      // searched as a code.
      if (source->blocks() && !source->blocks()->empty()) {
        reloadBlockList();
        source->selectBlockAtIndex(0);
        selectListRow(0);
        if (m_resultMatrixView) m_resultMatrixView->selectFirstCharacter();
        finishSearch();
        return true;
      }
    }
    // A filter that matched nothing leaves an empty list, and the source searches only the blocks
    // in that list, so it must go before the next search.
    if (source->groupPredicate()) clearNameFilter();
    int64_t block = -1, row = -1, column = -1;
    if (source->searchString(text, &block, &row, &column)) {
      // Changing the block can post a notification that reloads the grid and sets a selection of
      // its own, so the wanted row is selected after this.
      source->selectBlockAtIndex(block);
      selectListRow(block);
      if (m_resultMatrixView) {
        if (row < 0 || column < 0) m_resultMatrixView->selectFirstCharacter();
        else m_resultMatrixView->selectRow(row, column);
        m_resultMatrixView->scrollSelectionToVisible();
      }
      found = true;
    }
  } else {
    int64_t row = -1, column = -1;
    if (source->searchString(text, &row, &column)) {
      if (m_resultMatrixView) {
        m_resultMatrixView->selectRow(row, column);
        m_resultMatrixView->scrollSelectionToVisible();
      }
      found = true;
    }
  }
  // After a miss the grid is cleared, so finishSearch does not report the earlier character as the
  // result. Empty text leaves the selection alone.
  if (!found && !text.empty() && m_resultMatrixView) m_resultMatrixView->deselectAll();
  finishSearch();
  return found;
}

bool GWCodeSearch::searchForKey(const ZvPlistValue &key) {
  std::u16string text;
  int64_t cid = 0, collection = 0;
  if (!KeyText(key, &text, &cid, &collection) || !m_typePopUp) return false;
  // A key with an Adobe-Japan1 number is searched by that number, because its text alone may not
  // tell one glyph from another. A cid of 633 becomes the text "633", which that source reads as a
  // number.
  if (collection == kCTCharacterCollectionAdobeJapan1 && cid != 0 && m_typePopUp->showsTag(kGWCodeTypeAdobeJapan1)) {
    m_typePopUp->selectItemWithTag(kGWCodeTypeAdobeJapan1);
    if (m_typePopUp->selectedTag() != kGWCodeTypeAdobeJapan1) return false;
    selectCodeSourceForType(kGWCodeTypeAdobeJapan1);
    return searchString(ZvPlistUTF16(std::to_string(cid)));
  }
  GWFont font = GWFontManager::defaultFont();
  GWCharacter character = GWCharacter::characterWithString(text, font.get(), false);
  int64_t type = kGWCodeTypeUnicode;
  // The Unicode chart has one cell for each code point and so cannot show a variation sequence.
  // Such text goes to the Adobe-Japan1 or Glyph chart if that entry is shown, and stays with
  // Unicode otherwise.
  if (character.varSelector()) {
    if (VoCTFontIsAdobeJapan1(character.font().get()) && m_typePopUp->showsTag(kGWCodeTypeAdobeJapan1))
      type = kGWCodeTypeAdobeJapan1;
    else if (m_typePopUp->showsTag(kGWCodeTypeGlyph) && character.canDraw(false))
      type = kGWCodeTypeGlyph;
  }
  m_typePopUp->selectItemWithTag(type);
  selectCodeSourceForType(type);
  return searchString(text);
}

void GWCodeSearch::didSelect() {
  GWSearchController::didSelect();
  setupCodeTypePopUp();
  // Without this a leftover name filter could hide the very block that holds the selected
  // character.
  clearNameFilter();
  GlyphwellController *palette = glyphwellController();
  std::optional<GWCharacter> selected = palette ? palette->selectedCharacter() : std::nullopt;
  if (selected) {
    int64_t row = -1, column = -1;
    // The current chart is tried first so that it stays if it can show the character. The fallback
    // goes through a key and may switch charts; it also covers a Unicode character lying in a
    // block other than the selected one.
    if (!m_currentCodeSource || !m_currentCodeSource->searchCharacter(&*selected, &row, &column))
      searchForKey(GWTextToPlist(selected->attributedString(), false));
    else selectCharacter(selected);
  }
  selectedCharacterDidChange(false);
}

void GWCodeSearch::defaultFontDidChange() {
  GWSearchController::defaultFontDidChange();
  setupCodeTypePopUp();
  if (m_currentCodeSource) m_currentCodeSource->setFont(GWFontManager::defaultFont().get());
  if (m_resultMatrixView) {
    // These two charts take their number of rows from the default font; the others keep theirs
    // whatever the font.
    if (m_currentCodeSource == m_codeSources[kGWCodeTypeAdobeJapan1].get() ||
        m_currentCodeSource == m_codeSources[kGWCodeTypeGlyph].get())
      m_resultMatrixView->noteNumberOfCharactersIsChanged();
    // The selected cell may stay where it is while its character now comes from another font, so
    // listeners are told even without a move.
    m_resultMatrixView->notifySelectionDidChange();
  }
}

void GWCodeSearch::usesFontFallbackDidChange() {
  GWSearchController::usesFontFallbackDidChange();
  // Fallback changes how cells are drawn, not which codes they hold, so a redraw is enough.
  if (m_resultMatrixView) m_resultMatrixView->setNeedsDisplay();
}

void GWCodeSearch::characterMatrixViewSelectionDidChange(const ZvNotification &n) {
  GWSearchController::characterMatrixViewSelectionDidChange(n);
  if (!m_resultMatrixView || n.object != m_resultMatrixView.get() || !chartHasBlocks()) return;
  int64_t block = m_currentCodeSource->blockIndexForRow(m_resultMatrixView->selectedRow());
  if (block >= 0) m_currentCodeSource->selectBlockAtIndex(block);
  bool was = m_listDelegate;
  // Lowered while the highlight follows the grid, then put back to its former value rather than to
  // true, so a nested call does not undo an outer one.
  m_listDelegate = false;
  int64_t selected = m_currentCodeSource->selectedBlockIndex();
  selectListRow(selected == kGWNotFound ? -1 : selected);
  m_listDelegate = was;
}

void GWCodeSearch::codeSourceDidChangeCharacters(const ZvNotification &n) {
  // The sender is compared with the current source, since a kept source of another chart or panel
  // may post as well.
  if (!m_currentCodeSource || n.object != m_currentCodeSource) return;
  updateResults();
  GlyphwellController *palette = glyphwellController();
  std::optional<GWCharacter> selected = palette ? palette->selectedCharacter() : std::nullopt;
  int64_t row = -1, column = -1;
  if (m_resultMatrixView) {
    // Keeps the palette's character if the new rows contain it and falls back to the first one.
    // The reload above has to come first, or the row would refer to the old contents.
    if (selected && m_currentCodeSource->searchCharacter(&*selected, &row, &column))
      m_resultMatrixView->selectRow(row, column);
    else
      m_resultMatrixView->selectFirstCharacter();
  }
  if (palette && m_resultMatrixView) {
    palette->setCurrentCharacter(m_resultMatrixView->selectedCharacter());
    palette->updateInformation();
  }
}

// ---- grid

int64_t GWCodeSearch::numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &view) {
  if (&view != m_resultMatrixView.get() || !m_currentCodeSource) return 0;
  return static_cast<int64_t>(m_currentCodeSource->numberOfRows());
}

int64_t GWCodeSearch::numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &view) {
  if (&view != m_resultMatrixView.get() || !m_currentCodeSource) return 0;
  return static_cast<int64_t>(m_currentCodeSource->numberOfColumns());
}

std::optional<GWCharacter> GWCodeSearch::characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) {
  if (&view != m_resultMatrixView.get() || !m_currentCodeSource || row < 0 || column < 0) return std::nullopt;
  // Limits are checked here against the source's present size, so a request for a row that went
  // away with the last chart gives an empty cell.
  if (row >= static_cast<int64_t>(m_currentCodeSource->numberOfRows()) ||
      column >= static_cast<int64_t>(m_currentCodeSource->numberOfColumns()))
    return std::nullopt;
  return m_currentCodeSource->characterForRow(row, column);
}

bool GWCodeSearch::characterMatrixViewIsGroupRow(GWCharacterMatrixView &view, int64_t row) {
  return &view == m_resultMatrixView.get() && m_currentCodeSource && m_currentCodeSource->isGroupRow(row);
}

std::optional<std::u16string> GWCodeSearch::characterMatrixViewGroupAtRow(GWCharacterMatrixView &view, int64_t row) {
  if (&view != m_resultMatrixView.get() || !m_currentCodeSource) return std::nullopt;
  return m_currentCodeSource->groupAtRow(row);
}

std::optional<std::string> GWCodeSearch::labelForRow(int64_t row) {
  return m_currentCodeSource ? m_currentCodeSource->labelForRow(row) : std::nullopt;
}

std::optional<std::string> GWCodeSearch::labelForColumn(int64_t column) {
  return m_currentCodeSource ? m_currentCodeSource->labelForColumn(column) : std::nullopt;
}

// ---- block list and split view

int64_t GWCodeSearch::numberOfRowsInTableView() const {
  if (!m_currentCodeSource || !m_currentCodeSource->blocks()) return 0;
  return static_cast<int64_t>(m_currentCodeSource->blocks()->size());
}

std::optional<std::string> GWCodeSearch::tableViewObjectValue(const std::string &column, int64_t row) const {
  GWBlock b = m_currentCodeSource ? m_currentCodeSource->blockAtIndex(row) : nullptr;
  if (!b) return std::nullopt;
  // The name is answered before the range test, so a block without a layout is still listed by
  // name.
  if (column == "Block") return ZvPlistUTF8(b->localizedName());
  const GWRange &r = b->range();
  // An empty range has no last code: length - 1 would wrap around.
  if (!b->isLaidOut() || r.length == 0) return std::nullopt;
  if (column == "Begin") return Hex4(r.location);
  // The end is inclusive: location 0x3040 with length 0x60 gives "3040 - 309F".
  if (column == "Range") return Hex4(r.location) + " - " + Hex4(r.location + r.length - 1);
  return std::nullopt;
}

void GWCodeSearch::tableViewSelectionDidChange() {
  // Clearing the list's selection does not reach the source, which keeps its block.
  if (!m_blockTableView || !m_currentCodeSource || m_blockTableView->selectedRowIndexes().empty()) return;
  m_currentCodeSource->selectBlockAtIndex(*m_blockTableView->selectedRowIndexes().begin());
}

void GWCodeSearch::splitViewResizeSubviewsWithOldSize(ZvSize) {
  if (!m_splitView || !m_splitDelegate) return;
  ZvSize size = m_splitView->frame().size;
  // In a narrow split the list gives way and the grid's width stops at 0 instead of turning
  // negative. m_dividerPosition itself is not changed, so the list regains its width once there is
  // room.
  double left = std::min(m_dividerPosition, std::max(0.0, size.width - kDividerThickness));
  if (m_blockPane) m_blockPane->setFrame(ZvRect(0, 0, left, size.height));
  if (m_scrollView && m_scrollView->superview() == m_splitView.get())
    m_scrollView->setFrame(ZvRect(left + kDividerThickness, 0, std::max(0.0, size.width - left - kDividerThickness), size.height));
}
