/*
 * Finds characters by radical: the radical picked in a table decides which characters fill a grid,
 * grouped by stroke count. A change of radical arrives from GWRadicalSource as a callback, which
 * rebuilds m_results and tells the palette controller. The grid reads m_results through the
 * characterMatrixView methods, so the rows must be complete before it is reloaded. Searches and
 * the character already chosen in the palette work the other way round: they settle the radical
 * first, and the grid follows.
 */
#include "GWRadicalSearch.h"

#include "GWFontManager.h"
#include "GWTankanDictionary.h"
#include "GlyphwellController.h"

#include <algorithm>

#include "ZvUnicode.h"

namespace {

int64_t IntegerOf(const ZvPlistValue *v) {
  int64_t i = 0;
  if (v) v->integerValue(&i);
  return i;
}

std::u16string StringOf(const ZvPlistValue *v) {
  return v && v->stringValue() ? ZvPlistUTF16(*v->stringValue()) : std::u16string();
}

// Code points above the basic plane need a surrogate pair: U+20000 becomes D840 DC00, while U+4E00
// stays a single unit.
std::u16string StringOfCodePoint(uint32_t c) {
  std::u16string s;
  if (c >= 0x10000) {
    s += ZvHighSurrogate(c);
    s += ZvLowSurrogate(c);
  } else {
    s += static_cast<char16_t>(c);
  }
  return s;
}

// The two keys of an attribute dictionary the radical search orders by.
struct RadicalOrderKeys {
  // Borrowed pointers into the attribute dictionary, which must stay in place for as long as the
  // keys are used.
  const ZvPlistValue *strokes, *character;
  explicit RadicalOrderKeys(const ZvPlistValue &a)
      : strokes(a.get(kGWTankanStrokesKey)), character(a.get(kGWTankanCharacterKey)) {}
};

// Stroke count decides first, and the character breaks a tie. A key that either side lacks decides
// nothing.
int compareRadicalOrderKeys(const RadicalOrderKeys &a, const RadicalOrderKeys &b) {
  if (a.strokes && b.strokes)
    if (int r = GWComparePlistObjects(*a.strokes, *b.strokes)) return r;
  return a.character && b.character ? GWComparePlistObjects(*a.character, *b.character) : 0;
}

}  // namespace

int compareRadicalAttributes(const ZvPlistValue &a, const ZvPlistValue &b) {
  return compareRadicalOrderKeys(RadicalOrderKeys(a), RadicalOrderKeys(b));
}

// A null dictionary is allowed: the source then uses the shared one.
GWRadicalSearch::GWRadicalSearch(const std::string &identifier, GWTankanDictionary *dictionary)
    : GWSearchController(identifier), m_radicalSource(std::make_unique<GWRadicalSource>(dictionary)) {}

GWRadicalSearch::~GWRadicalSearch() = default;

void GWRadicalSearch::registerClass() {
  GWPanelClasses::shared().addSearch<GWRadicalSearch>("GWRadicalSearchController");
  GWViewBuilders::shared().add(nibFileName(), [](void *owner) {
    auto *panel = static_cast<GWRadicalSearch *>(owner);
    // The radical table on the left, the grid on the right.
    panel->setRadicalTableView(panel->buildListAndGrid("radicalTable"));
    return true;
  });
}

void GWRadicalSearch::setRadicalTableView(std::shared_ptr<GWTableView> table) {
  m_radicalTableView = std::move(table);
  m_radicalSource->setTableView(m_radicalTableView);
  m_radicalSource->setSelectionDidChange([this] { tableViewSelectionDidChange(); });
}

void GWRadicalSearch::viewDidLoad() {
  GWSearchController::viewDidLoad();
  // setup() already selects a row and reports it. The second selection below does not fill the
  // grid twice, because the source reports a radical only when it differs from the last one
  // reported.
  m_radicalSource->setup();
  if (m_resultMatrixView) m_resultMatrixView->setFloatsGroupRows(true);
  m_radicalSource->reloadAndSelectFirst();
}

void GWRadicalSearch::tableViewSelectionDidChange() {
  updateResults();
  if (m_resultMatrixView) m_resultMatrixView->selectFirstCharacter();
  if (GlyphwellController *c = glyphwellController()) c->updateInformation();
}

std::optional<std::vector<std::u16string>> GWRadicalSearch::charactersWithRadical(unsigned radical) {
  return m_radicalSource->dictionary().charactersWithRadical(radical);
}

std::optional<ZvPlistValue> GWRadicalSearch::attributesWithString(const std::u16string &string, unsigned radical) {
  return m_radicalSource->dictionary().attributesWithString(string, radical);
}

std::optional<GWCharacter> GWRadicalSearch::characterMatrixViewCharacterValue(GWCharacterMatrixView &, int64_t row, int64_t column) {
  if (row < 0 || row >= static_cast<int64_t>(m_results.size()) || column < 0) return std::nullopt;
  const Row &r = m_results[static_cast<size_t>(row)];
  // A title row has no characters, and the last row of a group may be short, so the column is
  // checked against this row's own length.
  if (r.isGroup || column >= static_cast<int64_t>(r.characters.size())) return std::nullopt;
  return GWCharacter::characterWithString(r.characters[static_cast<size_t>(column)], GWFontManager::defaultFont().get(), true);
}

bool GWRadicalSearch::characterMatrixViewIsGroupRow(GWCharacterMatrixView &, int64_t row) {
  return row >= 0 && row < static_cast<int64_t>(m_results.size()) && m_results[static_cast<size_t>(row)].isGroup;
}

std::optional<std::u16string> GWRadicalSearch::characterMatrixViewGroupAtRow(GWCharacterMatrixView &v, int64_t row) {
  if (!characterMatrixViewIsGroupRow(v, row)) return std::nullopt;
  return m_results[static_cast<size_t>(row)].groupName;
}

void GWRadicalSearch::updateResults() {
  m_results.clear();
  int radical = m_radicalSource->selectedRadicalID();
  // Noted before the early return, so that selectCharacter() can tell whether the rows already
  // belong to the selected radical.
  m_resultsRadical = radical;
  if (radical == 0) {
    if (m_resultMatrixView) m_resultMatrixView->reloadData();
    selectedCharacterDidChange(false);
    return;
  }
  // The low four bits are dropped, so IDs that differ only there share one list: 0x25 and 0x20
  // both look up 0x20.
  unsigned base = static_cast<unsigned>(radical) & ~0xFu;
  std::vector<ZvPlistValue> list;
  if (auto characters = charactersWithRadical(base))
    for (const std::u16string &c : *characters)
      if (auto a = attributesWithString(c, base)) list.push_back(std::move(*a));
  // compareRadicalAttributes's order, its two keys looked up once per character.
  struct Keyed {
    RadicalOrderKeys keys;
    const ZvPlistValue *attributes;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  // The keys and pointers refer to elements of list, so list must be filled before this loop and
  // not change until the rows are built.
  for (const ZvPlistValue &a : list) keyed.push_back({RadicalOrderKeys(a), &a});
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed &a, const Keyed &b) { return compareRadicalOrderKeys(a.keys, b.keys) < 0; });

  // No group is open yet. Starting at 0 instead would leave characters with a stroke count of 0
  // without a title.
  int64_t stroke = -1;
  Row current;
  // Only the characters are cleared; the stroke count stays for the next row of the same group. An
  // empty row is not stored, so calling this twice does no harm.
  auto flush = [&] {
    if (!current.characters.empty()) m_results.push_back(current);
    current.characters.clear();
  };
  for (const Keyed &k : keyed) {
    const ZvPlistValue &a = *k.attributes;
    int64_t s = IntegerOf(a.get(kGWTankanStrokesKey));
    if (s != stroke) {
      // The unfinished row belongs to the previous stroke count and must go in before the new
      // title.
      flush();
      Row group;
      group.isGroup = true;
      group.groupName = s != 0 ? StringOf(a.get(kGWTankanLocalizedStrokesKey)) : ZvPlistUTF16(localizedStringForKey("Radical"));
      m_results.push_back(group);
      stroke = s;
      current.strokes = s;
    }
    current.characters.push_back(StringOf(a.get(kGWTankanCharacterKey)));
    // Rows hold at most eight characters: a group of 19 gives rows of 8, 8 and 3, the last one
    // pushed by the next title or by the final flush.
    if (current.characters.size() == 8) flush();
  }
  flush();
  if (m_resultMatrixView) {
    m_resultMatrixView->reloadData();
    m_resultMatrixView->selectFirstCharacter();
  }
  selectedCharacterDidChange(false);
}

// Succeeds only if the dictionary lists a primary radical for the character. A glyph character
// without a variation selector is not looked up; one with a selector is looked up by its base code
// point, yet the grid is asked to select the character as given.
bool GWRadicalSearch::selectCharacter(const std::optional<GWCharacter> &character) {
  bool found = false;
  if (character && !(character->isGlyphCharacter() && !character->varSelector())) {
    std::u16string text = character->varSelector() ? StringOfCodePoint(character->utf32()) : character->string();
    std::optional<ZvPlistValue> a = attributesWithString(text, 0);
    const ZvPlistValue *primary = a ? a->get(kGWTankanPrimaryRadicalsKey) : nullptr;
    if (primary && primary->arrayValue() && !primary->arrayValue()->empty()) {
      int selected = m_radicalSource->selectedRadicalID();
      bool among = false;
      // A character can have several primary radicals. If the selected one is among them the table
      // stays as it is; otherwise the first in the array is selected.
      for (const ZvPlistValue &p : *primary->arrayValue()) among = among || IntegerOf(&p) == selected;
      if (!among) {
        m_radicalSource->setSelectedRadicalID(static_cast<int>(IntegerOf(&primary->arrayValue()->front())));
        // The table's selection change has made them already, unless there is no table.
        if (m_resultsRadical != m_radicalSource->selectedRadicalID()) updateResults();
      }
      if (m_resultMatrixView) {
        m_resultMatrixView->selectCharacter(*character);
        m_resultMatrixView->scrollSelectionToVisible();
      }
      found = true;
    }
  }
  selectedCharacterDidChange(false);
  return found;
}

bool GWRadicalSearch::searchString(const std::u16string &text) {
  // The filter is lifted first, because setSelectedRadicalID() finds only radicals that are among
  // the table's current rows.
  m_radicalSource->searchString(std::nullopt);
  bool answer = false;
  if (!text.empty()) {
    GWCharacter c = GWCharacter::characterWithString(text, GWFontManager::defaultFont().get(), true);
    if (c.varSelector()) c = GWCharacter::characterWithString(StringOfCodePoint(c.utf32()), GWFontManager::defaultFont().get(), true);
    if (selectCharacter(c)) {
      answer = true;
    } else {
      // Text that is not a character with a known radical is tried as a stroke count or a radical
      // name. If that leaves no radical selected, the filter is lifted again so the table is not
      // left empty.
      m_radicalSource->searchString(text);
      if (m_radicalSource->selectedRadicalID() != 0) {
        if (m_resultMatrixView) m_resultMatrixView->selectFirstCharacter();
        selectedCharacterDidChange(false);
        answer = true;
      } else {
        m_radicalSource->searchString(std::nullopt);
      }
    }
  }
  if (GlyphwellController *c = glyphwellController()) c->updateSelectedCharacter();
  return answer;
}

void GWRadicalSearch::didSelect() {
  GWSearchController::didSelect();
  GlyphwellController *c = glyphwellController();
  if (c && c->selectedCharacter()) {
    GWCharacter sel = *c->selectedCharacter();
    // The selector is dropped but the font is kept, so the base character is sought in the grid.
    if (sel.varSelector()) sel = GWCharacter::characterWithString(StringOfCodePoint(sel.utf32()), sel.font().get(), sel.isArbitrarilyFont());
    if (!selectCharacter(sel) && m_resultMatrixView) m_resultMatrixView->selectFirstCharacter();
  }
  selectedCharacterDidChange(false);
}
