/*
 * Supplies the rows of the radical table and keeps track of which radical is selected. Records are
 * read from the dictionary once and cached; a filtered copy is then sorted and split by section
 * titles. That row list mixes two kinds of value: a dictionary is a radical, a string is a title.
 * Searches work by setting a predicate, which rebuilds the rows, and then reloading the table.
 * Changes of selection pass through noteSelection(), which calls the owner back only when the
 * radical itself has changed.
 */
#include "GWRadicalSource.h"

#include "GWCharacter.h"
#include "GWTankanDictionary.h"

#include <algorithm>

namespace {

std::u16string U16(const ZvPlistValue *v) {
  return v && v->stringValue() ? ZvPlistUTF16(*v->stringValue()) : std::u16string();
}

bool Integer(const ZvPlistValue *v, int64_t *out) { return v && v->integerValue(out); }

int64_t IntegerOf(const ZvPlistValue *v) {
  int64_t i = 0;
  if (v) v->integerValue(&i);
  return i;
}

// Entries that are not integers are passed over; a missing value or one that is not an array holds
// nothing.
bool ArrayHoldsInteger(const ZvPlistValue *array, int64_t n) {
  if (!array || !array->arrayValue()) return false;
  for (const ZvPlistValue &v : *array->arrayValue()) {
    int64_t i = 0;
    if (v.integerValue(&i) && i == n) return true;
  }
  return false;
}

// Keeps only the sign, since a 64-bit difference need not fit in an int.
int Sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

}  // namespace

// Strings compare by UTF-16 code unit, numbers as doubles and arrays element by element. Values of
// different or other kinds count as equal, which leaves the decision to the next sort key.
int GWComparePlistObjects(const ZvPlistValue &a, const ZvPlistValue &b) {
  if (a.stringValue() && b.stringValue()) {
    std::u16string x = ZvPlistUTF16(*a.stringValue()), y = ZvPlistUTF16(*b.stringValue());
    return x < y ? -1 : x > y ? 1 : 0;
  }
  double x = 0, y = 0;
  if (a.numberValue(&x) && b.numberValue(&y)) return x < y ? -1 : x > y ? 1 : 0;
  if (a.arrayValue() && b.arrayValue()) return GWCompareArrayByObjects(*a.arrayValue(), *b.arrayValue());
  return 0;
}

// The first unequal element decides. If one array is the start of the other, the shorter comes
// first: one name against the same name plus a second gives -1.
int GWCompareArrayByObjects(const ZvPlistValue::Array &a, const ZvPlistValue::Array &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (int r = GWComparePlistObjects(a[i], b[i])) return r;
  return Sign(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

// Only the first UTF-16 unit counts. The ranges take in small and voiced kana, so が (U+304C) falls
// in か行. An empty name, or one that starts with katakana or a kanji, gets その他.
std::string GWRadicalKanaRowTitle(const std::u16string &firstName) {
  char16_t u = firstName.empty() ? 0 : firstName[0];
  if (u >= 0x3041 && u <= 0x304A) return "あ行";
  if (u >= 0x304B && u <= 0x3054) return "か行";
  if (u >= 0x3055 && u <= 0x305E) return "さ行";
  if (u >= 0x305F && u <= 0x3069) return "た行";
  if (u >= 0x306A && u <= 0x306E) return "な行";
  if (u >= 0x306F && u <= 0x307D) return "は行";
  if (u >= 0x307E && u <= 0x3082) return "ま行";
  if (u >= 0x3083 && u <= 0x3088) return "や行";
  if (u >= 0x3089 && u <= 0x308D) return "ら行";
  if (u >= 0x308F && u <= 0x3093) return "わ行、ん";
  return "その他";
}

// ---- predicates

bool GWRadicalStrokePredicate::evaluateWithObject(const ZvPlistValue &record) const {
  // A record without a stroke count fails here, so it is not mistaken for one with 0 strokes.
  int64_t s = 0;
  return Integer(record.get("Stroke"), &s) && s == m_stroke;
}

bool GWRadicalNamePredicate::evaluateWithObject(const ZvPlistValue &record) const {
  const ZvPlistValue *names = record.get("Names");
  if (!names || !names->arrayValue()) return false;
  // A match anywhere in any of the names is enough. The comparison is on UTF-8 bytes, which cannot
  // match from the middle of a character.
  for (const ZvPlistValue &n : *names->arrayValue())
    if (n.stringValue() && n.stringValue()->find(m_text) != std::string::npos) return true;
  return false;
}

// The lookup is done once here; evaluating a record afterwards needs no dictionary.
GWRadicalPredicate::GWRadicalPredicate(const std::u16string &ideographic, GWTankanDictionary &dictionary)
    : m_attributes(dictionary.attributesWithString(ideographic, 0)) {}

// A radical matches if its face is the character itself, or if its ID is among the character's
// primary or secondary radicals. A character the dictionary did not know matches nothing.
bool GWRadicalPredicate::evaluateWithObject(const ZvPlistValue &record) const {
  if (!m_attributes) return false;
  const ZvPlistValue *face = record.get("Face");
  const ZvPlistValue *character = m_attributes->get(kGWTankanCharacterKey);
  if (face && character && *face == *character) return true;
  int64_t id = 0;
  if (!Integer(record.get("radicalID"), &id)) return false;
  return ArrayHoldsInteger(m_attributes->get(kGWTankanPrimaryRadicalsKey), id) ||
         ArrayHoldsInteger(m_attributes->get(kGWTankanSecondaryRadicalsKey), id);
}

// The attributes themselves are stored, so initWithCoder() can restore the predicate without a
// dictionary. With no attributes the archive is empty, and what is read back matches nothing.
ZvPlistValue GWRadicalPredicate::encodeWithCoder() const {
  ZvPlistValue archive = ZvPlistValue::dictionary();
  if (m_attributes) archive.set("IdeographicAttributes", *m_attributes);
  return archive;
}

GWRadicalPredicate GWRadicalPredicate::initWithCoder(const ZvPlistValue &archive) {
  const ZvPlistValue *a = archive.get("IdeographicAttributes");
  return GWRadicalPredicate(a && a->dictionaryValue() ? std::optional<ZvPlistValue>(*a) : std::nullopt);
}

// Looks the character up again in the dictionary given, so the copy holds that dictionary's
// attributes and not necessarily the ones held here.
std::unique_ptr<GWRadicalPredicate> GWRadicalPredicate::copy(GWTankanDictionary &dictionary) const {
  std::u16string character = m_attributes ? U16(m_attributes->get(kGWTankanCharacterKey)) : std::u16string();
  return std::make_unique<GWRadicalPredicate>(character, dictionary);
}

// ---- the source

GWRadicalSource::GWRadicalSource(GWTankanDictionary *dictionary) : m_dictionary(dictionary) {}

GWTankanDictionary &GWRadicalSource::dictionary() const {
  return m_dictionary ? *m_dictionary : GWTankanDictionary::sharedDictionary();
}

// The callbacks hold a bare pointer to this source, so it must be alive whenever the table calls
// them. A null table just detaches, and the methods that use the table check for that.
void GWRadicalSource::setTableView(std::shared_ptr<GWTableView> table) {
  m_tableView = std::move(table);
  if (!m_tableView) return;
  GWTableView::Delegate d;
  d.shouldSelectRow = [this](int64_t row) { return tableViewShouldSelectRow(row); };
  m_tableView->setDelegate(d);
  // The rows: the stroke count with the radical's glyph, and its usual name; a section
  // title across the row.
  m_tableView->setColumns({{"Stroke", "", 64}, {"Names", "", 90}});
  GWTableView::DataSource source;
  source.numberOfRows = [this] { return numberOfRowsInTableView(); };
  source.objectValue = [this](const std::string &column, int64_t row) -> std::string {
    const ZvPlistValue *v = objectValueForRow(row);
    if (!v) return std::string();
    // A title is given for the Stroke column only, so it does not appear twice in its row.
    if (v->stringValue()) return column == "Stroke" ? *v->stringValue() : std::string();
    if (column == "Stroke") {
      int64_t stroke = 0;
      Integer(v->get("Stroke"), &stroke);
      const ZvPlistValue *face = v->get("Face");
      // A record with the face 木 and 4 strokes reads "木  4画"; without a face string the text
      // starts with the spaces.
      return (face && face->stringValue() ? *face->stringValue() : std::string()) + "  " + std::to_string(stroke) + "画";
    }
    const ZvPlistValue *names = v->get("Names");
    if (names && names->arrayValue() && !names->arrayValue()->empty() && names->arrayValue()->front().stringValue())
      return *names->arrayValue()->front().stringValue();
    return std::string();
  };
  source.isGroupRow = [this](int64_t row) { return tableViewIsGroupRow(row); };
  m_tableView->setDataSource(source);
  m_tableView->action = [this] { noteSelection(); };
  reloadTable();
}

// The pointer leads into m_filteredRadicals and is good only until the rows are next rebuilt.
const ZvPlistValue *GWRadicalSource::objectValueForRow(int64_t row) const {
  if (row < 0 || row >= numberOfRowsInTableView()) return nullptr;
  return &m_filteredRadicals[static_cast<size_t>(row)];
}

bool GWRadicalSource::tableViewIsGroupRow(int64_t row) const {
  const ZvPlistValue *v = objectValueForRow(row);
  return v && v->stringValue();
}

bool GWRadicalSource::tableViewShouldSelectRow(int64_t row) const {
  return objectValueForRow(row) && !tableViewIsGroupRow(row);
}

void GWRadicalSource::setSortDescriptors(std::vector<GWSortDescriptor> descriptors) {
  m_sortDescriptors = std::move(descriptors);
  tableViewSortDescriptorsDidChange();
}

void GWRadicalSource::tableViewSortDescriptorsDidChange() {
  // The radical is remembered by ID, because sorting moves it to another row. If it is no longer
  // among the rows, the table is left with nothing selected.
  int selected = selectedRadicalID();
  rearrangeRadicals();
  reloadTable();
  if (m_tableView) m_tableView->deselectAll();
  for (size_t i = 0; m_tableView && i < m_filteredRadicals.size(); ++i)
    if (m_filteredRadicals[i].dictionaryValue() && IntegerOf(m_filteredRadicals[i].get("radicalID")) == selected) {
      m_tableView->selectRowIndexes({static_cast<int64_t>(i)});
      break;
    }
  noteSelection();
}

// The rows may change under an unchanged row index, so the radical decides.
void GWRadicalSource::noteSelection() {
  int now = selectedRadicalID();
  if (now == m_notifiedRadicalID) return;
  // Stored before the callback runs, so a nested call for the same radical returns at once.
  m_notifiedRadicalID = now;
  if (m_selectionDidChange) m_selectionDidChange();
}

// Read once and then kept, even when the dictionary has no radicals and the list is empty.
const std::vector<ZvPlistValue> &GWRadicalSource::radicals() {
  if (m_radicals) return *m_radicals;
  m_radicals.emplace();
  const ZvPlistValue *all = dictionary().radicalAttributes();
  if (!all || !all->dictionaryValue()) return *m_radicals;
  for (const auto &[key, entry] : *all->dictionaryValue()) {
    // Entries lacking any of the three keys are left out, so the rows built from this list have
    // them all.
    if (!entry.dictionaryValue() || !entry.get("Face") || !entry.get("Stroke") || !entry.get("Names")) continue;
    ZvPlistValue record = entry;
    long id = 0;
    // The dictionary's key is the radical's number as text: "37" gives 37. stol throws when there
    // is no number or it is too large; the ID is then 0, which selectedRadicalID() also returns
    // for no selection.
    try {
      id = std::stol(key);
    } catch (...) {
      id = 0;
    }
    record.set("radicalID", ZvPlistValue::integer(id));
    m_radicals->push_back(std::move(record));
  }
  return *m_radicals;
}

// Starts again from the cached records on each call, so widening a filter brings radicals back.
// Sorting comes before grouping, because setupGroups() compares a title only with the one just
// before it.
const std::vector<ZvPlistValue> &GWRadicalSource::rearrangeRadicals() {
  const std::vector<ZvPlistValue> &all = radicals();
  m_filteredRadicals.clear();
  for (const ZvPlistValue &r : all)
    if (!m_predicate || m_predicate->evaluateWithObject(r)) m_filteredRadicals.push_back(r);
  if (!m_sortDescriptors.empty()) {
    std::stable_sort(m_filteredRadicals.begin(), m_filteredRadicals.end(), [this](const ZvPlistValue &a, const ZvPlistValue &b) {
      for (const GWSortDescriptor &d : m_sortDescriptors) {
        const ZvPlistValue *x = a.get(d.key), *y = b.get(d.key);
        // A record lacking the key sorts before one that has it, or after it when descending. If
        // both lack it, the next descriptor decides.
        int r = (x && y) ? GWComparePlistObjects(*x, *y) : (x ? 1 : y ? -1 : 0);
        if (r) return d.ascending ? r < 0 : r > 0;
      }
      return false;
    });
  }
  setupGroups();
  return m_filteredRadicals;
}

// Groups by the first sort key, and only for Stroke or Names; other orders get no titles. Stroke
// counts 1, 1, 2 become five rows: 1画, two radicals, 2画, one radical.
void GWRadicalSource::setupGroups() {
  if (!m_supportsGroup || m_filteredRadicals.empty()) return;
  std::string kind = m_sortDescriptors.empty() ? std::string() : m_sortDescriptors.front().key;
  if (kind != "Names" && kind != "Stroke") return;
  std::vector<ZvPlistValue> rows;
  std::optional<std::string> previous;
  for (ZvPlistValue &r : m_filteredRadicals) {
    if (r.stringValue()) continue;  // a title already in the list
    std::string title;
    if (kind == "Stroke") {
      int64_t s = 0;
      Integer(r.get("Stroke"), &s);
      title = std::to_string(s) + "画";
    } else {
      const ZvPlistValue *names = r.get("Names");
      std::u16string first;
      if (names && names->arrayValue() && !names->arrayValue()->empty()) first = U16(&names->arrayValue()->front());
      title = GWRadicalKanaRowTitle(first);
    }
    if (!previous || *previous != title) rows.push_back(ZvPlistValue::string(title));
    previous = title;
    // Records are moved out of the old list, which must not be read again before it is replaced
    // below.
    rows.push_back(std::move(r));
  }
  m_filteredRadicals = std::move(rows);
}

const ZvPlistValue *GWRadicalSource::selectedRadicalAttributes() const {
  if (!m_tableView || m_tableView->selectedRowIndexes().empty()) return nullptr;
  // With several rows selected, the first of the set counts. A selected title gives null.
  const ZvPlistValue *v = objectValueForRow(*m_tableView->selectedRowIndexes().begin());
  return v && v->dictionaryValue() ? v : nullptr;
}

int GWRadicalSource::selectedRadicalID() const {
  int64_t id = 0;
  const ZvPlistValue *r = selectedRadicalAttributes();
  return r && Integer(r->get("radicalID"), &id) ? static_cast<int>(id) : 0;
}

// Searches the current rows only: a radical that is filtered out leaves the selection as it was.
void GWRadicalSource::setSelectedRadicalID(int radicalID) {
  if (!m_tableView) return;
  for (size_t i = 0; i < m_filteredRadicals.size(); ++i) {
    int64_t id = 0;
    if (m_filteredRadicals[i].dictionaryValue() && Integer(m_filteredRadicals[i].get("radicalID"), &id) && id == radicalID) {
      m_tableView->selectRowIndexes({static_cast<int64_t>(i)});
      m_tableView->scrollRowToVisible(static_cast<int64_t>(i));
      noteSelection();
      return;
    }
  }
}

void GWRadicalSource::reloadTable() {
  if (m_tableView) m_tableView->reloadData();
}

void GWRadicalSource::reloadAndSelectFirst() {
  reloadTable();
  if (m_tableView) m_tableView->selectFirstRow();
  noteSelection();
}

void GWRadicalSource::setup() {
  // Grouping must be on before the sort descriptors are set, since setting them builds the rows.
  m_supportsGroup = true;
  m_floatsGroupRows = true;
  setSortDescriptors({{"Stroke", true}, {"Names", true}});
  reloadAndSelectFirst();
}

// Tries the text as a stroke count first, then as a name, when it has no number or no radical has
// that count. The table is reloaded once, after the final filter is in place.
std::optional<std::u16string> GWRadicalSource::searchString(const std::optional<std::u16string> &text) {
  if (!text || text->empty()) {
    setPredicate(nullptr);
  } else if (!searchStroke(*text)) {
    searchRadicalName(*text);
  }
  reloadAndSelectFirst();
  return text;
}

// Text after the digits is ignored, so "12画" searches for 12. Without a digit it returns false and
// leaves the current filter alone.
bool GWRadicalSource::searchStroke(const std::u16string &typed) {
  // A scanner's integer: leading white space, an optional sign, at least one digit; digits
  // typed full width (as a Japanese input mode gives them) count too.
  std::u16string text = typed;
  for (char16_t &c : text)
    if (c >= u'\uFF10' && c <= u'\uFF19') c = static_cast<char16_t>(u'0' + (c - u'\uFF10'));
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  size_t start = i;
  int64_t n = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    // Digits past the limit are read but not added, so n stays below 10000000000 and cannot
    // overflow however long the input is.
    if (n < 1000000000) n = n * 10 + (text[i] - u'0');
    ++i;
  }
  if (i == start) return false;
  setPredicate(std::make_shared<GWRadicalStrokePredicate>(negative ? -n : n));
  return !m_filteredRadicals.empty();
}

bool GWRadicalSource::searchRadicalName(const std::u16string &text) {
  setPredicate(std::make_shared<GWRadicalNamePredicate>(GWUtf8(text)));
  return !m_filteredRadicals.empty();
}

bool GWRadicalSource::searchIdeographs(const std::u16string &text) {
  setPredicate(std::make_shared<GWRadicalPredicate>(text, dictionary()));
  return !m_filteredRadicals.empty();
}

void GWRadicalSource::setPredicate(std::shared_ptr<const GWPredicate> predicate) {
  // Compares pointers, not contents: a newly made predicate always rebuilds the rows, while
  // clearing a filter that is already clear does nothing. The table is not reloaded here; that is
  // up to the caller.
  if (predicate == m_predicate) return;
  m_predicate = std::move(predicate);
  rearrangeRadicals();
}

void GWRadicalSource::setSupportsGroup(bool supports) {
  if (supports == m_supportsGroup) return;
  m_supportsGroup = supports;
  if (supports) {
    setupGroups();
  } else {
    // Without grouping the titles leave the rows.
    m_filteredRadicals.erase(std::remove_if(m_filteredRadicals.begin(), m_filteredRadicals.end(),
                                            [](const ZvPlistValue &v) { return v.stringValue() != nullptr; }),
                             m_filteredRadicals.end());
  }
  m_floatsGroupRows = supports;
  reloadTable();
}
