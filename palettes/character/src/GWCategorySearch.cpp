/*
 * Lets the user browse and search a property list of character categories, with a table of
 * categories beside a grid of the selected one's characters. searchString chooses which categories
 * m_categories holds and selects the first; the selection handler then has updateResults turn that
 * category into m_results, the rows of cells and group titles that the grid's callbacks read. The
 * order matters: m_categories must be set before the selection is handled, and m_results rebuilt
 * before the grid reloads or a match is looked up in it. The full list is read from disk once and
 * kept apart from the filtered one.
 */
#include "GWCategorySearch.h"

#include "GWFontManager.h"
#include "GlyphwellController.h"
#include "ZvBundle.h"
#include "ZvLog.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <exception>

namespace {

constexpr const char *kTag = "Glyphwell";

// Falls back to 10 for a null category, a missing or non-integer Columns, and a value below 1, so
// callers get a usable row width.
int64_t ColumnsOf(const ZvPlistValue *category) {
  int64_t c = 0;
  const ZvPlistValue *v = category ? category->get("Columns") : nullptr;
  if (!v || !v->integerValue(&c) || c < 1) return 10;
  return c;
}

// Matches UTF-8 bytes exactly, so case matters; a value that is not a string does not match.
bool ContainsText(const ZvPlistValue *v, const std::string &text) {
  return v && v->stringValue() && v->stringValue()->find(text) != std::string::npos;
}

// Compares text alone: a GWCharacter's font and glyph are ignored, and a list entry that is not a
// string, such as a group dictionary, is unequal.
bool ItemEquals(const GWCategoryItem &item, const std::u16string &sequence) {
  if (const ZvPlistValue *v = std::get_if<ZvPlistValue>(&item))
    return v->stringValue() && ZvPlistUTF16(*v->stringValue()) == sequence;
  return std::get<GWCharacter>(item).string() == sequence;
}

}  // namespace

// Splits the text at grapheme boundaries, so "e" followed by U+0301 is one entry of two units. If
// ICU gives no iterator, each UTF-16 unit becomes its own entry.
std::vector<std::u16string> GWComposedCharacters(const std::u16string &text) {
  std::vector<std::u16string> out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    for (char16_t u : text) out.emplace_back(1, u);
    return out;
  }
  // The iterator refers to this string rather than owning it, so u must stay alive and unchanged
  // until the loop ends.
  icu::UnicodeString u(reinterpret_cast<const UChar *>(text.data()), static_cast<int32_t>(text.size()));
  it->setText(u);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    out.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  return out;
}

GWCategorySearch::GWCategorySearch(const std::string &identifier) : GWSearchController(identifier) {}

GWCategorySearch::~GWCategorySearch() = default;

void GWCategorySearch::registerClass() {
  GWPanelClasses::shared().addSearch<GWCategorySearch>("GWCategorySearchController");
  // The owner arrives as void*, so it must have been passed as a GWPanelBase pointer for the
  // static_cast to hold. The dynamic_cast then turns away other kinds of panel with false before
  // buildView runs.
  GWViewBuilders::shared().add(nibFileName(), [](void *owner) {
    auto *panel = dynamic_cast<GWCategorySearch *>(static_cast<GWPanelBase *>(owner));
    if (!panel) return false;
    panel->buildView();
    return true;
  });
}

void GWCategorySearch::buildView(std::shared_ptr<ZvView> belowTable) {
  setCategoryTableView(buildListAndGrid("categoryTable", std::move(belowTable)));
}

// The callbacks capture this, so they may run only while this controller lives. Passing null just
// drops the table; the other methods test for that.
void GWCategorySearch::setCategoryTableView(std::shared_ptr<GWTableView> t) {
  m_categoryTableView = std::move(t);
  if (!m_categoryTableView) return;
  GWTableView::DataSource source;
  source.numberOfRows = [this] { return numberOfRowsInTableView(); };
  source.objectValue = [this](const std::string &, int64_t row) -> std::string {
    const ZvPlistValue *c = tableViewObjectValue(row);
    if (!c) return std::string();
    const ZvPlistValue *symbol = c->get("Symbol"), *names = c->get("Names");
    // The row text is the symbol, two spaces and the first name; either part may be absent, and a
    // row out of range gives an empty string.
    std::string text = symbol && symbol->stringValue() ? *symbol->stringValue() + "  " : std::string();
    if (names && names->arrayValue() && !names->arrayValue()->empty() && names->arrayValue()->front().stringValue())
      text += *names->arrayValue()->front().stringValue();
    return text;
  };
  m_categoryTableView->setColumns({{"Names", "", 160}});
  m_categoryTableView->setDataSource(source);
  m_categoryTableView->action = [this] { tableViewSelectionDidChange(); };
}

std::string GWCategorySearch::categoryListPath() const {
  std::shared_ptr<ZvBundle> b = GWPaletteBundle();
  return b ? b->pathForResource("Category", "plist") : std::string();
}

// Reads the list at the first call and returns the same vector afterwards, or a shared empty one
// if reading failed.
const std::vector<ZvPlistValue> &GWCategorySearch::allCategories() {
  if (!m_loadedList) {
    // Set before the read, so a failed read is not tried again and a categoriesDidLoad that calls
    // back here gets the loaded list instead of starting another load.
    m_loadedList = true;
    ZvPlistValue list;
    std::string path = categoryListPath();
    if (!path.empty() && ZvPlistReadFile(path, &list) && list.arrayValue()) {
      m_allCategories.emplace();
      // Entries that are not dictionaries are dropped, so row numbers count the kept categories
      // rather than the positions in the file.
      for (const ZvPlistValue &c : *list.arrayValue())
        if (c.dictionaryValue()) m_allCategories->push_back(c);
      categoriesDidLoad();
    }
  }
  static const std::vector<ZvPlistValue> none;
  return m_allCategories ? *m_allCategories : none;
}

// Starts as a copy of the full list; searchString later replaces it with the matches, leaving
// allCategories() untouched.
std::vector<ZvPlistValue> &GWCategorySearch::categories() {
  if (!m_categories) m_categories = allCategories();
  return *m_categories;
}

void GWCategorySearch::viewDidLoad() {
  GWSearchController::viewDidLoad();
  m_categoryCell = std::make_unique<GWCategoryCell>();
  if (m_resultMatrixView) m_resultMatrixView->setFloatsGroupRows(true);
  searchString(std::u16string());
}

// The pointer refers into m_categories, so it must not be kept across a search that assigns a new
// list. Rows outside the list give null.
const ZvPlistValue *GWCategorySearch::tableViewObjectValue(int64_t row) {
  auto &c = categories();
  return row >= 0 && row < static_cast<int64_t>(c.size()) ? &c[static_cast<size_t>(row)] : nullptr;
}

const ZvPlistValue *GWCategorySearch::selectedCategory() {
  if (!m_categoryTableView || m_categoryTableView->selectedRowIndexes().empty()) return nullptr;
  return tableViewObjectValue(*m_categoryTableView->selectedRowIndexes().begin());
}

// An empty font means the category names none; characterMatrixViewCharacterValue then marks its
// characters as free to use any font.
GWFont GWCategorySearch::fontOfCategory(const ZvPlistValue &category) {
  const ZvPlistValue *name = category.get("FontName");
  if (!name || !name->stringValue()) return GWFont();
  return GWFontManager::fontWithName(*name->stringValue(), 12);
}

// Recents and Favorites are taken from the controller at each call and come out as finished
// GWCharacters, or as nothing without a controller. Other categories return their Characters
// entries unchanged: strings, line breaks or nested group dictionaries. It also accepts such a
// group, which is how the searches and addResultsCharacters go one level down.
std::vector<GWCategoryItem> GWCategorySearch::childrenOfCategory(const ZvPlistValue &category) {
  std::vector<GWCategoryItem> out;
  const ZvPlistValue *key = category.get("Key");
  GlyphwellController *c = glyphwellController();
  if (key && key->stringValue() && (*key->stringValue() == "Recents" || *key->stringValue() == "Favorites")) {
    if (c)
      for (const GWCharacter &ch : *key->stringValue() == "Recents" ? c->recents() : c->favorites()) out.emplace_back(ch);
    return out;
  }
  if (const ZvPlistValue *list = category.get("Characters"); list && list->arrayValue())
    for (const ZvPlistValue &v : *list->arrayValue()) out.emplace_back(v);
  return out;
}

int64_t GWCategorySearch::numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &) {
  return ColumnsOf(selectedCategory());
}

// Rebuilds the rows before the grid reloads and selects, then passes the new selection to the
// controller before asking it to refresh its information. Without a grid the current character is
// cleared.
void GWCategorySearch::tableViewSelectionDidChange() {
  updateResults();
  if (m_resultMatrixView) {
    m_resultMatrixView->reloadData();
    m_resultMatrixView->selectFirstCharacter();
  }
  if (GlyphwellController *c = glyphwellController()) {
    c->setCurrentCharacter(m_resultMatrixView ? m_resultMatrixView->selectedCharacter() : std::nullopt);
    c->updateInformation();
  }
}

// With nothing selected the rows stay empty and the grid is not reloaded here;
// tableViewSelectionDidChange reloads it in either case.
void GWCategorySearch::updateResults() {
  m_results.clear();
  const ZvPlistValue *category = selectedCategory();
  if (!category) return;
  ZvPlistValue copy = *category;
  addResultsCharacters(childrenOfCategory(copy), fontOfCategory(copy), ColumnsOf(&copy));
  if (m_resultMatrixView) m_resultMatrixView->reloadData();
}

// Appends rows to m_results without clearing it, which lets it call itself for groups. With 10
// columns, 23 characters become rows of 10, 10 and 3.
void GWCategorySearch::addResultsCharacters(const std::vector<GWCategoryItem> &items, const GWFont &font, int64_t columns) {
  if (columns < 1) columns = 10;
  try {
    Row row;
    // Empty rows are not stored, so line breaks in succession, or one right after a full row,
    // leave no gap in the grid. The row is reset because its contents have been moved out.
    auto flush = [&] {
      if (!row.cells.empty()) m_results.push_back(std::move(row));
      row = Row();
    };
    for (const GWCategoryItem &item : items) {
      if (const GWCharacter *ch = std::get_if<GWCharacter>(&item)) {
        row.cells.emplace_back(*ch);
      } else {
        const ZvPlistValue &v = std::get<ZvPlistValue>(item);
        if (const std::string *s = v.stringValue()) {
          // A string that starts with a line break ends the current row and takes no cell itself.
          if (!s->empty() && ((*s)[0] == '\n' || (*s)[0] == '\r')) {
            flush();
            continue;
          }
          row.cells.emplace_back(ZvPlistUTF16(*s));
        } else if (v.dictionaryValue()) {
          // The open row is stored first so that it stays above the group's title. The nested call
          // then appends the group's rows below that title, using the outer font and column count.
          // A dictionary without a GroupName string is skipped together with its characters.
          flush();
          const ZvPlistValue *name = v.get("GroupName");
          if (name && name->stringValue()) {
            Row title;
            title.isTitle = true;
            title.title = ZvPlistUTF16(*name->stringValue());
            m_results.push_back(std::move(title));
            addResultsCharacters(childrenOfCategory(v), font, columns);
          }
          continue;
        } else {
          flush();
          continue;
        }
      }
      if (static_cast<int64_t>(row.cells.size()) == columns) flush();
    }
    // Stores the last row when it has fewer cells than there are columns.
    flush();
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "making exception : %s", e.what());
  }
}

// Maps a grid position to a character, or to nothing for another view, a title row, or a column
// past the end of a short row.
std::optional<GWCharacter> GWCategorySearch::characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row, int64_t column) {
  if (&view != m_resultMatrixView.get() || row < 0 || row >= static_cast<int64_t>(m_results.size()) || column < 0) return std::nullopt;
  const ZvPlistValue *category = selectedCategory();
  if (!category) return std::nullopt;
  try {
    const Row &r = m_results[static_cast<size_t>(row)];
    if (r.isTitle || column >= static_cast<int64_t>(r.cells.size())) return std::nullopt;
    const GWCategoryCellValue &cell = r.cells[static_cast<size_t>(column)];
    if (const std::u16string *s = std::get_if<std::u16string>(&cell)) {
      if (s->empty()) return std::nullopt;
      GWFont font = fontOfCategory(*category);
      // A string cell takes the category's font; if there is none, the flag is true and the
      // default font is used.
      return GWCharacter::characterWithString(*s, font.get(), !font);
    }
    const GWCharacter &ch = std::get<GWCharacter>(cell);
    // Characters tied to a font are returned as they are. Those free to use any font are moved to
    // the current default font, so the grid follows a change of default; if the replacement fails,
    // the stored character is used.
    if (!ch.isArbitrarilyFont()) return ch;
    GWFont def = GWFontManager::defaultFont();
    if (GWFontManager::sharedFontManager().defaultFontName() != ch.fontName())
      if (auto replaced = ch.characterByReplacingFont(def.get(), true)) return replaced;
    return ch;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

bool GWCategorySearch::characterMatrixViewIsGroupRow(GWCharacterMatrixView &view, int64_t row) {
  return &view == m_resultMatrixView.get() && row >= 0 && row < static_cast<int64_t>(m_results.size()) &&
         m_results[static_cast<size_t>(row)].isTitle;
}

std::optional<std::u16string> GWCategorySearch::characterMatrixViewGroupAtRow(GWCharacterMatrixView &view, int64_t row) {
  if (!characterMatrixViewIsGroupRow(view, row)) return std::nullopt;
  return m_results[static_cast<size_t>(row)].title;
}

// Searches the full list rather than the filtered one, so successive searches do not narrow each
// other. Group titles are examined only when none of the category's names match, and only one
// level deep. Results keep the list's order.
std::vector<ZvPlistValue> GWCategorySearch::searchCategoriesByName(const std::u16string &text) {
  std::vector<ZvPlistValue> out;
  std::string t = ZvPlistUTF8(text);
  for (const ZvPlistValue &c : allCategories()) {
    bool hit = false;
    if (const ZvPlistValue *names = c.get("Names"); names && names->arrayValue())
      for (const ZvPlistValue &n : *names->arrayValue()) hit = hit || ContainsText(&n, t);
    if (!hit)
      for (const GWCategoryItem &item : childrenOfCategory(c))
        if (const ZvPlistValue *v = std::get_if<ZvPlistValue>(&item); v && v->dictionaryValue())
          hit = hit || ContainsText(v->get("GroupName"), t);
    if (hit) out.push_back(c);
  }
  return out;
}

// Finds categories that contain a composed character of the text, either directly or inside a
// first-level group. Results follow the text first and the list second: for "ab", categories
// holding "a" come before those holding only "b".
std::optional<std::vector<ZvPlistValue>> GWCategorySearch::searchCategoriesByMember(const std::u16string &text) {
  std::vector<ZvPlistValue> out;
  // Marks categories already returned, so one that holds several of the characters is listed once.
  std::vector<bool> taken(allCategories().size(), false);
  for (const std::u16string &seq : GWComposedCharacters(text)) {
    for (size_t i = 0; i < allCategories().size(); ++i) {
      if (taken[i]) continue;
      const ZvPlistValue &c = allCategories()[i];
      bool hit = false;
      for (const GWCategoryItem &item : childrenOfCategory(c)) {
        if (ItemEquals(item, seq)) hit = true;
        else if (const ZvPlistValue *v = std::get_if<ZvPlistValue>(&item); v && v->dictionaryValue())
          for (const GWCategoryItem &inner : childrenOfCategory(*v)) hit = hit || ItemEquals(inner, seq);
        if (hit) break;
      }
      if (hit) {
        taken[i] = true;
        out.push_back(c);
      }
    }
  }
  return out;
}

// Finds the first match in row order and writes row and column only when it returns true. Title
// rows are compared with the whole text, cells with each composed character of it.
bool GWCategorySearch::searchStringInResults(const std::u16string &text, int64_t *row, int64_t *column) {
  std::vector<std::u16string> seqs = GWComposedCharacters(text);
  for (size_t r = 0; r < m_results.size(); ++r) {
    const Row &x = m_results[r];
    if (x.isTitle) {
      // The title itself has no characters, so a match points to the row below it: a title at row
      // 4 gives row 5, column 0.
      if (x.title.find(text) != std::u16string::npos) {
        *row = static_cast<int64_t>(r) + 1;
        *column = 0;
        return true;
      }
      continue;
    }
    for (size_t c = 0; c < x.cells.size(); ++c) {
      const GWCategoryCellValue &cell = x.cells[c];
      std::u16string s = std::holds_alternative<std::u16string>(cell) ? std::get<std::u16string>(cell) : std::get<GWCharacter>(cell).string();
      for (const std::u16string &q : seqs)
        if (s == q) {
          *row = static_cast<int64_t>(r);
          *column = static_cast<int64_t>(c);
          return true;
        }
    }
  }
  return false;
}

// Tries names first and members only if no name matches. Returns false when nothing was found, but
// also when empty text leaves the full list as it was.
bool GWCategorySearch::searchString(const std::u16string &text) {
  std::vector<ZvPlistValue> answer;
  bool byMember = false;
  if (!text.empty()) {
    answer = searchCategoriesByName(text);
    if (answer.empty()) {
      answer = searchCategoriesByMember(text).value_or(std::vector<ZvPlistValue>());
      byMember = true;
    }
  } else {
    // The full list is already showing, so the user's selection is left alone.
    if (m_categories && *m_categories == allCategories()) return false;
    answer = allCategories();
  }
  // Must come before the selection below, because selectedCategory() looks up the row in this
  // list.
  m_categories = answer;
  if (m_categoryTableView) m_categoryTableView->setNumberOfRows(static_cast<int64_t>(answer.size()));
  if (!answer.empty() && m_categoryTableView) {
    m_categoryTableView->selectRowIndexes({0});
    tableViewSelectionDidChange();
    int64_t r = 0, c = 0;
    // Uses the rows that the selection handler has just rebuilt for the first category. The
    // handler made that category's first character current, so a match found here has to be passed
    // to the controller again.
    if (byMember && searchStringInResults(text, &r, &c) && m_resultMatrixView) {
      m_resultMatrixView->selectRow(r, c);
      m_resultMatrixView->scrollSelectionToVisible();
      if (GlyphwellController *g = glyphwellController()) g->setCurrentCharacter(m_resultMatrixView->selectedCharacter());
    }
  } else {
    // No match: with the selection gone, the handler empties m_results.
    if (m_categoryTableView) m_categoryTableView->deselectAll();
    tableViewSelectionDidChange();
  }
  return !answer.empty();
}
