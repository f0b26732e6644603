// The record table, the filter outline, the search field and the search panel.
#include "LXRecordTable.h"

#include <algorithm>
#include <map>
#include <regex>

#include "LXSupport.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

namespace {

// Shared by all tables in the process. The roots are held by pointer so that their addresses stay
// valid when the map grows, since each table keeps a plain pointer in m_root.
std::map<std::string, std::unique_ptr<LXRecordTable::FilterRoot>> &roots() {
  static std::map<std::string, std::unique_ptr<LXRecordTable::FilterRoot>> r;
  return r;
}

// An absent key and a value that is not a number both read as off.
bool flag(const ZvPlistValue &d, const char *key) {
  const ZvPlistValue *v = d.get(key);
  double n = 0;
  return v && v->numberValue(&n) && n != 0;
}

std::u16string stringAt(const ZvPlistValue &d, const char *key) {
  const ZvPlistValue *v = d.get(key);
  return v && v->stringValue() ? LXUTF16(*v->stringValue()) : std::u16string();
}

// Makes a heading row for the outline. The "group" flag is what isGroupItem looks for, and it
// keeps the row from being edited.
LXFilter group(const std::u16string &name) {
  auto g = std::make_shared<ZvPlistValue>(ZvPlistValue::dictionary());
  g->set(kLXFilterName, ZvPlistValue::string(LXUTF8(name)));
  g->set("group", ZvPlistValue::boolean(true));
  return g;
}

// None means no restriction here, so a single predicate is returned as it is, and two nones stay
// none.
std::optional<ZvPredicate> andOf(std::optional<ZvPredicate> a, std::optional<ZvPredicate> b) {
  if (a && b) return ZvPredicate::andOf({*a, *b});
  return a ? a : b;
}

}  // namespace

// ---- sorting and filtering helpers

int LXCompareRecordsByKeys(const LXRecord &a, const LXRecord &b, const std::vector<LXTableSortKey> &keys) {
  // The first key that tells the records apart decides. A result of 0 means equal under all keys,
  // and the stable sort then leaves the two in their present order.
  for (const auto &k : keys) {
    int c = 0;
    if (k.key == "date" || k.key == "dateObj" || k.key == kLXRecordTimeKey) {
      double x = a.dateObj(), y = b.dateObj();
      c = x < y ? -1 : (x > y ? 1 : 0);
    } else if (k.key == kLXRecordTypeKey) {
      c = a.type() < b.type() ? -1 : (a.type() > b.type() ? 1 : 0);
    } else {
      const auto va = a.storedValue(k.key.c_str()), vb = b.storedValue(k.key.c_str());
      // A record without the value comes before one that has it, and two without it are equal.
      // Descending order turns this round and puts them last.
      if (!va || !vb) c = !va == !vb ? 0 : (va ? 1 : -1);
      else if (k.key == kLXRecordYomiKey) c = a.compareByYomi(b);
      else c = *va < *vb ? -1 : (*va == *vb ? 0 : 1);
      // Reduces the result of compareByYomi to -1, 0 or 1, so that negating it for descending
      // order cannot overflow.
      c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (c != 0) return k.ascending ? c : -c;
  }
  return 0;
}

namespace {

// A search of the keys the search field and panel offer, `ANY userSearchKeys CONTAINS[cd] t`,
// `ANY hinshiSearchKeys CONTAINS[cd] t` and `yomi|hyoki|comment CONTAINS[cd] t`, over the
// record's folded keys (folded once per record) with t folded once here. Anything else is
// none.
LXRecordFilter FoldedSearch(const ZvPredicate &p) {
  constexpr int kFolding = kZvCaseInsensitive | kZvDiacriticInsensitive;
  // The options must be exactly case and diacritic folding, because the record's keys are folded
  // both ways: a search with only one of them would match too much here. An empty result sends the
  // caller to the general evaluation.
  if (p.operatorType() != kZvContains || p.options() != kFolding || p.left().kind() != ZvExpression::Kind::KeyPath ||
      p.right().kind() != ZvExpression::Kind::Constant || p.right().constantValue().type != ZvPValue::Type::String)
    return {};
  const std::string &key = p.left().name();
  std::u16string text = ZvPredicateFold(p.right().constantValue().string, kFolding);
  LXRecord::SearchKeys keys;
  if (p.modifier() == kZvAny && key == "userSearchKeys") keys = LXRecord::SearchKeys::User;
  else if (p.modifier() == kZvAny && key == "hinshiSearchKeys") keys = LXRecord::SearchKeys::Hinshi;
  else if (p.modifier() == kZvDirect && key == kLXRecordYomiKey) keys = LXRecord::SearchKeys::Yomi;
  else if (p.modifier() == kZvDirect && key == kLXRecordHyokiKey) keys = LXRecord::SearchKeys::Hyoki;
  else if (p.modifier() == kZvDirect && key == kLXRecordCommentKey) keys = LXRecord::SearchKeys::Comment;
  else return {};
  return [text = std::move(text), keys](const LXRecord &r) { return r.foldedKeysContain(keys, text); };
}

// The predicate as a filter: compounds and the folded searches as code, every other part
// evaluated over the record's keys.
LXRecordFilter FilterOf(const ZvPredicate &p) {
  // Returns a callable filter in every case, never an empty one; the compound loops below call
  // their parts without testing them.
  switch (p.kind()) {
    case ZvPredicate::Kind::True: return [](const LXRecord &) { return true; };
    case ZvPredicate::Kind::False: return [](const LXRecord &) { return false; };
    case ZvPredicate::Kind::Compound: {
      std::vector<LXRecordFilter> parts;
      for (const ZvPredicate &s : p.subpredicates()) parts.push_back(FilterOf(s));
      // As ZvPredicate::evaluate: NOT of several is the NOT of their AND.
      switch (p.compoundType()) {
        case kZvAnd:
        case kZvNot: {
          const bool negated = p.compoundType() == kZvNot;
          return [parts = std::move(parts), negated](const LXRecord &r) {
            // AND and NOT share the loop, and the first failing part settles both. For parts true
            // and false, AND gives false and NOT gives true. With no parts, AND is true and NOT is
            // false.
            for (const auto &f : parts)
              if (!f(r)) return negated;
            return !negated;
          };
        }
        case kZvOr:
          return [parts = std::move(parts)](const LXRecord &r) {
            for (const auto &f : parts)
              if (f(r)) return true;
            return false;
          };
        default: return [](const LXRecord &) { return false; };
      }
    }
    case ZvPredicate::Kind::Comparison:
      // An empty filter tests as false, so comparisons of another shape drop through to the
      // evaluation at the end.
      if (LXRecordFilter f = FoldedSearch(p)) return f;
      break;
    // baseFilter() builds a new predicate on each call, so this shortcut depends on == finding two
    // such blocks equal. Other blocks are evaluated like any remaining predicate.
    case ZvPredicate::Kind::Block:
      // The base filter on the record's type as it reads it: a text beginning with a digit.
      if (p == LXRecordTable::baseFilter())
        return [](const LXRecord &r) {
          // Keeps to the same mask as baseFilter(), so the two must be changed together. Type 2
          // passes, 16 does not, and 512 passes because its bit lies above the mask.
          const auto t = r.storedValue(LXRecord::kTypeField);
          return t && !t->empty() && (*t)[0] >= u'0' && (*t)[0] <= u'9' && (r.type() & 0xF0u) == 0;
        };
      break;
  }
  // The predicate is captured by value, since the filter can outlive the tree it was built from.
  return [p](const LXRecord &r) { return p.evaluate(LXRecordPredicateObject(r), &LXPredicateFunctions()); };
}

}  // namespace

LXRecordFilter LXRecordFilterForPredicate(const std::optional<ZvPredicate> &predicate) {
  // An empty filter means that every record is shown; setFilterPredicate tests for it before
  // calling.
  if (!predicate) return {};
  return FilterOf(*predicate);
}

// ---- LXRecordArrayHost

void LXRecordArrayHost::setFilterPredicate(LXRecordFilter predicate) {
  // Rebuilds the shown rows from all records, with fresh copies and nothing selected. The
  // selection is therefore lost here, unlike on a change of sort keys.
  std::lock_guard<std::recursive_mutex> lock(m_monitor);
  m_filter = std::move(predicate);
  m_filtered.clear();
  for (const auto &r : m_records)
    if (!m_filter || m_filter(r)) m_filtered.push_back({std::make_shared<const LXRecord>(r), false});
  sortShown();
  ++reloadCount;
}

void LXRecordArrayHost::sortShown() {
  // Stable, so the previous order breaks ties: sorting by yomi and then by type leaves each type
  // in yomi order. The callers hold m_monitor while this runs.
  std::stable_sort(m_filtered.begin(), m_filtered.end(), [this](const Shown &a, const Shown &b) {
    return LXCompareRecordsByKeys(*a.record, *b.record, m_keys) < 0;
  });
}

void LXRecordArrayHost::setSortKeys(const std::vector<LXTableSortKey> &keys) {
  std::lock_guard<std::recursive_mutex> lock(m_monitor);
  m_keys = keys;
  sortShown();  // the selection travels with its records
  ++reloadCount;
}

const LXRecord *LXRecordArrayHost::recordAtRow(size_t row) const {
  // The pointer belongs to the shown row. It survives sorting, which only moves the rows' shared
  // pointers, but a new filter replaces the rows, so it should not be kept.
  return row < m_filtered.size() ? m_filtered[row].record.get() : nullptr;
}

std::vector<size_t> LXRecordArrayHost::selectedRows() const {
  std::vector<size_t> rows;
  for (size_t i = 0; i < m_filtered.size(); ++i)
    if (m_filtered[i].selected) rows.push_back(i);
  return rows;
}

void LXRecordArrayHost::selectRows(const std::vector<size_t> &rows) {
  // Replaces the whole selection; an empty list clears it, and rows past the end are ignored.
  for (auto &s : m_filtered) s.selected = false;
  for (size_t r : rows)
    if (r < m_filtered.size()) m_filtered[r].selected = true;
}

// ---- LXRecordTable

LXRecordTable::LXRecordTable(LXRecordTableHost &host) : m_host(host), m_searchDelegate(2) {
  m_searchDelegate.setRuleEditor(&m_searchEditor);
  // Row changes in the panel come back through this callback, which does nothing until the panel
  // is shown. It holds this, so the delegate must not call it after the table is gone.
  m_searchDelegate.setDelegate([this] { ruleEditorRowsDidChange(); });
}

LXRecordTable::~LXRecordTable() {
  // The observer's closure holds this and must not outlive the table. windowWillClose may have
  // removed it already, which m_observing records.
  if (m_observing) ZvNotificationCenter::defaultCenter().removeObserver(this);
}

LXRecordTable::FilterRoot *LXRecordTable::filterRootForDicType(int dicType) {
  // Kinds 3 and 6 share one root and one section of filter.plist. A kind other than 2, 3 and 6 has
  // no root, and its outline stays empty.
  const char *key = dicType == 2 ? "UserDic" : (dicType == 3 || dicType == 6) ? "ExptDic" : nullptr;
  if (!key) return nullptr;
  auto &r = roots();
  auto it = r.find(key);
  if (it != r.end()) return it->second.get();
  auto root = std::make_unique<FilterRoot>();
  // Kind 6 is stored as 3, so later lookups of the filter list through the root use 3.
  root->dicType = dicType == 6 ? 3 : dicType;
  root->recordTypeGroup = group(LXFilterLocalizedString("kSTR_RecordType"));
  ZvPlistValue plist;
  // If the file cannot be read, the record type heading is still there, just without children, and
  // that result stays cached.
  if (ZvPlistReadFile(LXResourceFolder() + "/filter.plist", &plist))
    if (const ZvPlistValue *children = plist.get(key); children && children->arrayValue())
      for (const auto &c : *children->arrayValue())
        if (c.dictionaryValue()) root->recordTypes.push_back(std::make_shared<ZvPlistValue>(c));
  // Only the heading is cached. The saved filters under it are read from the list each time the
  // outline is rebuilt, so changes to the list show up.
  if (LXFilterList::sharedFilterListForDicType(dicType)) root->filtersGroup = group(LXFilterLocalizedString("kSTR_Filters"));
  return r.emplace(key, std::move(root)).first->second.get();
}

// Frees the roots that tables point to through m_root, so no table that has been set up may still
// be in use.
void LXRecordTable::resetForTesting() { roots().clear(); }

// Hides records whose type has any of the bits 0x10 to 0x80, and those whose type is not a number:
// 4 & 0xF0 is 0 and is shown, 16 & 0xF0 is 16 and is hidden.
ZvPredicate LXRecordTable::baseFilter() {
  return ZvPredicate::block(
      [](const ZvPredicateObject &o) {
        ZvPValue t = o.valueForKeyPath(kLXRecordTypeKey);
        if (t.type != ZvPValue::Type::Number) return false;
        return (static_cast<unsigned>(t.number) & 0xF0u) == 0;
      },
      "BASEFILTER");
}

std::optional<ZvPredicate> LXRecordTable::predicateForFilterName(const std::u16string &name,
                                                                 const std::u16string &groupName) const {
  if (!m_root) return std::nullopt;
  // Pairs each heading with its children. Groups are matched by their localized name, so callers
  // must pass the localized text; within the group, the first filter of that name wins.
  std::vector<std::pair<LXFilter, const std::vector<LXFilter> *>> groups{{m_root->recordTypeGroup, &m_root->recordTypes}};
  if (m_root->filtersGroup)
    if (LXFilterList *list = LXFilterList::sharedFilterListForDicType(m_root->dicType))
      groups.push_back({m_root->filtersGroup, &list->list()});
  for (const auto &[g, children] : groups) {
    if (stringAt(*g, kLXFilterName) != groupName) continue;
    for (const auto &c : *children)
      if (stringAt(*c, kLXFilterName) == name) return LXFilterList::predicateFromFilterDictionary(*c);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ZvPredicate> LXRecordTable::predicateForFilter(const ZvPlistValue &item) const {
  std::optional<ZvPredicate> p = LXFilterList::predicateFromFilterDictionary(item);
  // A filter can build on a record type by name, and both must then hold. Only one level is
  // followed: a predefined name inside the named filter is not looked up.
  if (const ZvPlistValue *named = item.get(kLXFilterPredefinedFilter); named && named->stringValue())
    p = andOf(p, predicateForFilterName(LXUTF16(*named->stringValue()), LXFilterLocalizedString("kSTR_RecordType")));
  // Variables are filled in last, so that they are replaced in both halves, and on each
  // application rather than once when the filter is made.
  if (p) return p->substituting(LXRule::predicateVariables());
  return p;
}

void LXRecordTable::applyFitlerPredicates() {
  std::vector<ZvPredicate> parts;
  AppliedFilter next;
  // Holding the Option key leaves out the base filter, so the record types it hides appear as
  // well.
  if (!m_host.optionKeyDown()) parts.push_back(baseFilter());
  if (LXFilter f = selectedFilter())
    if (auto p = predicateForFilter(*f)) parts.push_back(*p);
  // Everything except the search field's part goes into others. That lets filterChangeTo see
  // whether the typed text is the only thing that changed, so a new kind of part must be added
  // there too.
  next.others = parts;
  if (auto p = searchFieldPredicate()) parts.push_back(*p);
  if (auto p = searchViewPredicate()) {
    parts.push_back(*p);
    next.others.push_back(*p);
  }
  next.searchTemplate = m_searchTemplate;
  // Without a template the text has no effect, so it is recorded as empty.
  next.searchText = searchFieldPredicate() ? m_searchText : std::u16string();
  if (parts.empty()) m_filterPredicate.reset();
  else if (parts.size() == 1) m_filterPredicate = parts.front();
  else m_filterPredicate = ZvPredicate::andOf(std::move(parts));
  // Has to run before m_applied is replaced, as it compares the new state with the one still in
  // force.
  const LXFilterChange change = filterChangeTo(next);
  m_applied = std::move(next);
  m_host.updateFilterPredicate(LXRecordFilterForPredicate(m_filterPredicate), change);
}

LXFilterChange LXRecordTable::filterChangeTo(const AppliedFilter &next) const {
  // On the first application, or when a part other than the search text changed, nothing can be
  // said about how the new result relates to the old one.
  if (!m_applied || m_applied->others != next.others) return LXFilterChange::Any;
  const std::u16string &was = m_applied->searchText, &now = next.searchText;
  if (now.empty()) return was.empty() ? LXFilterChange::Any : LXFilterChange::ClearsSearch;
  if (!(m_applied->searchTemplate == next.searchTemplate) || !next.searchTemplate || now == was)
    return LXFilterChange::Any;
  // Only a text that contains the old one, searched for as a part of a key, narrows; both
  // compared as the search compares them (folded: a text that holds the old one may still
  // fold to one that does not, as a Hangul jamo and the vowel after it make one syllable).
  static const std::regex contains(R"(^(ANY )?[A-Za-z]+ CONTAINS(\[([cd]*)\])? \$KEY$)");
  std::smatch m;
  const std::string format = next.searchTemplate->format();
  // The template is matched with $KEY still in place: "ANY userSearchKeys CONTAINS[cd] $KEY"
  // passes and gives the flags "cd". Another operator or a compound does not match and counts as
  // an arbitrary change.
  if (!std::regex_match(format, m, contains)) return LXFilterChange::Any;
  const std::string flags = m[3].str();
  const int options = (flags.find('c') != std::string::npos ? kZvCaseInsensitive : 0) |
                      (flags.find('d') != std::string::npos ? kZvDiacriticInsensitive : 0);
  // Going from "ka" to "kan" narrows the result, as what contains "kan" also contains "ka". Going
  // back from "kan" to "ka" may bring records in, so it is an arbitrary change.
  if (ZvPredicateFold(now, options).find(ZvPredicateFold(was, options)) == std::u16string::npos)
    return LXFilterChange::Any;
  return was.empty() ? LXFilterChange::StartsSearch : LXFilterChange::Narrows;
}

void LXRecordTable::setupItems() {
  // The dictionary kind governs the columns, the outline and the panel's rules, so it is set
  // first; the filter is applied last, once the search template and the outline exist.
  int kind = m_host.dicType();
  m_searchDelegate.setDicType(static_cast<uint16_t>(kind));
  if (kind == 3 || kind == 6) {  // expert kinds have no date column
    std::erase(m_columns, std::string("date"));
    m_hasDateColumn = false;
  }
  // Search menu.
  m_searchMenu.clear();
  ZvPlistValue plist;
  if (ZvPlistReadFile(LXResourceFolder() + "/searchFieldPredicates.plist", &plist) && plist.arrayValue()) {
    for (const auto &e : *plist.arrayValue()) {
      SearchMenuItem item;
      // Separators are kept as items so that menu positions and indexes into m_searchMenu agree;
      // searchKeyAction refuses them.
      if (flag(e, "isSeparator")) {
        item.separator = true;
      } else {
        item.title = stringAt(e, "name");
        if (const ZvPlistValue *a = e.get("action"); a && a->stringValue()) item.action = *a->stringValue();
        if (const ZvPlistValue *f = e.get(kLXFilterPredicateFormat); f && f->stringValue())
          item.predicate = ZvPredicateParse(*f->stringValue());
      }
      m_searchMenu.push_back(item);
    }
  }
  if (!m_searchMenu.empty()) {
    // The first entry is the default search. If it is a separator or has no format, there is no
    // template and typed text filters nothing.
    m_searchTemplate = m_searchMenu.front().predicate;
    m_placeholder = m_searchMenu.front().title;
  }
  // Outline.
  m_root = filterRootForDicType(kind);
  reloadOutline();
  // Table and search panel.
  m_searchShown = false;
  m_searchFrame = {0, 0, m_content.width, kSearchChrome + m_searchEditor.rowHeight() + 2};
  // While hidden, the panel is parked just below the visible area by its own height.
  m_searchFrame.y = -m_searchFrame.height;
  m_tableFrame = m_content;
  m_host.setSortKeys({{kLXRecordYomiKey, true}});
  // Guards against registering a second observer if the items are set up again.
  if (!m_observing) {
    ZvNotificationCenter::defaultCenter().addObserver(this, kLXFilterChangeNotification, nullptr,
                                                      [this](const ZvNotification &n) {
                                                        // The object is taken to be a filter dictionary
                                                        // without a check, so whoever posts this
                                                        // notification must pass one, or null.
                                                        filterDidChange(static_cast<const ZvPlistValue *>(n.object));
                                                      });
    m_observing = true;
  }
  for (size_t i = 0; i < m_outlineRows.size(); ++i)
    if (flag(*m_outlineRows[i], "defaultFilter")) {
      // selectOutlineRow applies the filter itself, hence the return before the call below.
      selectOutlineRow(i);
      return;
    }
  applyFitlerPredicates();
}

void LXRecordTable::windowWillClose() {
  // Unties the delegate and the editor in both directions. Once the observer is gone, the methods
  // that change filters rebuild the outline themselves, which is what their tests of m_observing
  // are for.
  m_searchDelegate.setRuleEditor(nullptr);
  m_searchEditor.bindRows(nullptr);
  if (m_observing) ZvNotificationCenter::defaultCenter().removeObserver(this);
  m_observing = false;
}

void LXRecordTable::filterDidChange(const ZvPlistValue *object) {
  if (m_host.isClosed() || !m_root) {
    ZvLog(ZvLogWarning, "LXRecordTable", "why came here ?, LXDocument is invalid.");
    return;
  }
  reloadOutline();
  // Read after the rebuild, because the selection is a row number and the row may now hold another
  // filter.
  LXFilter selected = selectedFilter();
  // Compared by identity: only a change to the selected filter's own dictionary affects the
  // records shown. A null object just refreshes the outline.
  if (object && selected && selected.get() == object) applyFitlerPredicates();
}

// ---- outline

void LXRecordTable::reloadOutline() {
  m_outlineRows.clear();
  if (!m_root) return;
  // The outline is a flat list. With three record types, row 0 is their heading, rows 1 to 3 the
  // types, row 4 the filters heading and the saved filters follow. showSearchView and deleteFilter
  // rely on row 1 being the first type.
  m_outlineRows.push_back(m_root->recordTypeGroup);
  for (const auto &f : m_root->recordTypes) m_outlineRows.push_back(f);
  if (m_root->filtersGroup) {
    m_outlineRows.push_back(m_root->filtersGroup);
    if (LXFilterList *list = LXFilterList::sharedFilterListForDicType(m_root->dicType))
      for (const auto &f : list->list()) m_outlineRows.push_back(f);
  }
  // The selection keeps its row number across a rebuild and is dropped only if that row no longer
  // exists.
  if (m_outlineSelection && *m_outlineSelection >= m_outlineRows.size()) m_outlineSelection.reset();
}

LXFilter LXRecordTable::outlineItemAtRow(size_t row) const {
  return row < m_outlineRows.size() ? m_outlineRows[row] : nullptr;
}

bool LXRecordTable::isGroupItem(const LXFilter &item) const { return item && flag(*item, "group"); }

bool LXRecordTable::isItemExpandable(const LXFilter &item) const {
  return item && (item->get("children") || (m_root && (item == m_root->recordTypeGroup || item == m_root->filtersGroup)));
}

std::u16string LXRecordTable::outlineValue(const LXFilter &item, const std::string &column) const {
  return item ? stringAt(*item, column.c_str()) : std::u16string();
}

std::string LXRecordTable::iconNameForItem(const LXFilter &item) const {
  if (!item || isGroupItem(item)) return "";
  if (const ZvPlistValue *image = item->get("image"); image && image->stringValue()) return *image->stringValue();
  // A fixed predicate format marks a filter that cannot be edited, the same test as in
  // shouldEditItem, so the icon tells the two kinds apart.
  return item->get(kLXFilterPredicateFormat) ? "NSFolder" : "NSSmartFolder";
}

bool LXRecordTable::shouldEditItem(const LXFilter &item) const {
  return item && !isGroupItem(item) && !item->get(kLXFilterPredicateFormat);
}

void LXRecordTable::setOutlineValue(const LXFilter &item, const std::string &column, const std::u16string &value) {
  if (column != kLXFilterName || !shouldEditItem(item)) return;
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(m_host.dicType());
  if (!list) {
    m_host.beep();
    return;
  }
  // The outline shares its dictionaries with the filter list, so renaming in place changes the
  // list's entry too, and it only remains to write the list.
  item->set(column, ZvPlistValue::string(LXUTF8(value)));
  list->write();
}

std::vector<size_t> LXRecordTable::selectionIndexesForProposedSelection(const std::vector<size_t> &rows) const {
  std::vector<size_t> kept;
  for (size_t r : rows)
    if (r < m_outlineRows.size() && shouldSelectItem(m_outlineRows[r])) kept.push_back(r);
  return kept;
}

void LXRecordTable::selectOutlineRow(size_t row) {
  // Headings and rows past the end are refused here, leaving the selection and the filter as they
  // were.
  if (selectionIndexesForProposedSelection({row}).empty()) return;
  m_outlineSelection = row;
  // Comes first so that the filter applied next leaves out the panel's rules; searchViewPredicate
  // already gives none while the panel is sliding away.
  hideSearchView();
  applyFitlerPredicates();
}

LXFilter LXRecordTable::selectedFilter() const {
  return m_outlineSelection ? outlineItemAtRow(*m_outlineSelection) : nullptr;
}

void LXRecordTable::editFilter(std::optional<size_t> clickedRow) {
  LXFilter item = clickedRow ? outlineItemAtRow(*clickedRow) : selectedFilter();
  if (!item) return;
  if (!shouldEditItem(item)) {
    m_host.beep();
    return;
  }
  auto &panel = LXFilterPanelController::filterPanelController();
  panel.setTitle(LXFilterLocalizedString("kSTR_EditFilter"));
  panel.setDicType(static_cast<uint16_t>(m_host.dicType()));
  if (!panel.editFilter(item)) return;
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(m_host.dicType());
  if (!list) {
    m_host.beep();
    return;
  }
  // Must be noted before the replacement: afterwards the row holds the edited dictionary and no
  // longer equals item.
  bool wasSelected = selectedFilter() == item;
  std::optional<size_t> oldSelection = m_outlineSelection;
  LXFilter edited = panel.filter();
  long index = -1;
  for (size_t i = 0; i < list->list().size() && index < 0; ++i)
    if (list->list()[i] == item) index = static_cast<long>(i);
  list->replaceFilterAtIndex(index, edited);
  list->removeDuplicatedNameFilter(edited);
  ZvNotificationCenter::defaultCenter().post(kLXFilterChangeNotification, edited.get());
  // An observing table rebuilds its outline on the notification; without an observer it has to be
  // done here before the rows are searched below.
  if (!m_observing) reloadOutline();
  // Removing filters of the same name can shift the rows, so the edited filter is looked up again.
  // If it is still in the selected row, there is nothing to select.
  if (wasSelected) {
    for (size_t r = 0; r < m_outlineRows.size(); ++r)
      if (m_outlineRows[r] == edited) {
        if (m_outlineSelection != r) selectOutlineRow(r);
        break;
      }
  } else if (m_outlineSelection != oldSelection) {
    // Another filter was selected and the shorter outline dropped that selection, so the records
    // must be filtered without it.
    applyFitlerPredicates();
  }
}

void LXRecordTable::deleteFilter(std::optional<size_t> clickedRow) {
  LXFilter item = clickedRow ? outlineItemAtRow(*clickedRow) : selectedFilter();
  if (!item) return;
  if (!shouldEditItem(item)) {
    m_host.beep();
    return;
  }
  // Without a clicked row the selected filter is the one to go, so the selection first moves to
  // the first record type.
  if (!clickedRow) selectOutlineRow(1);
  if (!LXDeleteFilter(static_cast<uint16_t>(m_host.dicType()), item)) m_host.beep();
  if (!m_observing) reloadOutline();
}

// ---- record table

std::optional<std::u16string> LXRecordTable::objectValue(const std::string &column, size_t row) const {
  // Date and part of speech are shown in formatted form, other columns as stored. A row past the
  // end and an absent value both give none.
  const LXRecord *r = m_host.recordAtRow(row);
  if (!r) return std::nullopt;
  if (column == "date") return r->formattedDate();
  if (column == kLXRecordHinshiKey) return r->displayHinshi();
  const auto v = r->storedValue(column.c_str());
  if (!v) return std::nullopt;
  return std::u16string(*v);
}

void LXRecordTable::sortDescriptorsDidChange(const std::vector<LXTableSortKey> &keys) { m_host.setSortKeys(keys); }

bool LXRecordTable::keyDown(LXTableKey key, unsigned modifiers) {
  // Return and Delete act only without modifiers. A result of false means that the key was not
  // used here.
  if (modifiers == 0) {
    if (key == LXTableKey::Return) {
      m_host.editRecord();
      return true;
    }
    if (key == LXTableKey::Delete) {
      m_host.deleteRecords();
      return true;
    }
  }
  if ((modifiers & kLXModifierCommand) && !(modifiers & (kLXModifierShift | kLXModifierControl | kLXModifierOption)) &&
      (key == LXTableKey::UpArrow || key == LXTableKey::DownArrow)) {
    size_t n = m_host.numberOfRows();
    // With an empty table, n - 1 would wrap round to a huge row number.
    if (n == 0) return false;
    size_t row = key == LXTableKey::DownArrow ? n - 1 : 0;
    m_host.selectRows({row});
    m_host.scrollRowToVisible(row);
    return true;
  }
  return false;
}

bool LXRecordTable::toggleComment() {
  // The comment column goes in front of the date column; when there is none, find returns the end
  // and the column is appended.
  auto it = std::find(m_columns.begin(), m_columns.end(), "comment");
  if (it != m_columns.end()) m_columns.erase(it);
  else m_columns.insert(std::find(m_columns.begin(), m_columns.end(), "date"), "comment");
  return true;
}

bool LXRecordTable::toggleDate() {
  // Expert kinds lose the column for good in setupItems, and the false result reports that nothing
  // was toggled.
  if (!m_hasDateColumn) return false;
  auto it = std::find(m_columns.begin(), m_columns.end(), "date");
  if (it != m_columns.end()) m_columns.erase(it);
  else m_columns.push_back("date");
  return true;
}

// ---- search field

std::map<std::string, ZvPValue> LXRecordTable::predicateVariables() const {
  // The typed text enters the template as a string value and is not parsed, so quotes or operators
  // in it are searched for literally.
  return {{"KEY", ZvPValue::fromString(m_searchText)}};
}

std::optional<ZvPredicate> LXRecordTable::searchFieldPredicate() const {
  // An empty text means no search, not a search for the empty string.
  if (!m_searchTemplate || m_searchText.empty()) return std::nullopt;
  return m_searchTemplate->substituting(predicateVariables());
}

void LXRecordTable::searchFieldAction(const std::u16string &text) {
  m_searchText = text;
  applyFitlerPredicates();
}

void LXRecordTable::searchKeyAction(size_t menuIndex) {
  if (menuIndex >= m_searchMenu.size() || m_searchMenu[menuIndex].separator) return;
  // The typed text stays and is searched for under the new key at once.
  m_searchTemplate = m_searchMenu[menuIndex].predicate;
  m_placeholder = m_searchMenu[menuIndex].title;
  applyFitlerPredicates();
}

bool LXRecordTable::performFindPanelAction() {
  m_searchFocused = true;
  return true;
}

// ---- search panel

void LXRecordTable::setContentSize(double width, double height) {
  m_content = {0, 0, width, height};
  // Set before the frames are worked out, because calcSearchViewFrame takes its width from the old
  // panel frame.
  m_searchFrame.width = width;
  if (m_searchShown) adjustSearchViewFrame();
  else m_tableFrame = m_content;
}

void LXRecordTable::setupSearchView() {
  // The starting rule is given as the same kind of dictionary that createSearchFilter saves for
  // its subrows. It takes over the search field's text, so this has to run before that text is
  // cleared.
  ZvPlistValue row = ZvPlistValue::dictionary();
  row.set("rowType", ZvPlistValue::integer(0));
  row.set("criteria", ZvPlistValue::array({ZvPlistValue::string("userSearchKeys"), ZvPlistValue::integer(500)}));
  row.set("displayValues",
          ZvPlistValue::array({ZvPlistValue::string("userSearchKeys"), ZvPlistValue::string(LXUTF8(m_searchText))}));
  row.set("subrows", ZvPlistValue::array());
  std::vector<LXRuleRow> rows;
  if (auto r = m_searchDelegate.predicateRowFromDictionary(row)) rows.push_back(*r);
  // showSearchView calls this before setting m_searchShown, so a row change reported from here is
  // ignored by ruleEditorRowsDidChange.
  m_searchDelegate.setPredicateRows(std::move(rows));
  m_searchDelegate.reloadCriteria();
  m_popUpItems.clear();
  for (const auto &c : m_searchDelegate.compounds())
    if (c->displayValueClass() == LXRuleDisplayValue::Kind::String) m_popUpItems.push_back(c);
  // Keeps the previous choice when the panel is opened again, unless the list has become too short
  // for it.
  if (m_popUpSelection >= m_popUpItems.size()) m_popUpSelection = 0;
  updateFilterPopUp(m_popUpSelection);
}

void LXRecordTable::updateFilterPopUp(size_t index) {
  if (index >= m_popUpItems.size()) return;
  m_popUpSelection = index;
  const LXRulePtr &compound = m_popUpItems[index];
  // Stays 1 when the chosen compound names no type of its own.
  int64_t type = 1;
  if (const ZvPlistValue *t = compound->predicateParts().get(kLXRulePartCompoundType)) t->integerValue(&type);
  m_searchDelegate.setCompoundType(static_cast<unsigned>(type));
  LXRulePtr first = compound->childAtIndex(0);
  m_filterLabel = first && first->displayValueClass() == LXRuleDisplayValue::Kind::String
                      ? LXLocalizedString(first->value(), "recordPredicates")
                      : std::u16string();
}

void LXRecordTable::searchSelectFilter(size_t popUpIndex) {
  updateFilterPopUp(popUpIndex);
  applyFitlerPredicates();
}

LXTableRect LXRecordTable::calcSearchViewFrame() {
  double content = m_searchEditor.rowHeight() * static_cast<double>(m_searchEditor.numberOfRows()) + 2;  // bezel border
  // Swaps the present height of the rule area for the height its rows need and leaves the rest of
  // the panel alone. A panel of 70 with a rule area of 22, now needing two rows of 20 plus 2,
  // becomes 70 + 42 - 22 = 90.
  double height = m_searchFrame.height + content - ruleEditorScrollHeight();
  height = std::min(height, m_content.height);
  return {m_searchFrame.x, 0, m_searchFrame.width, height};
}

void LXRecordTable::adjustSearchViewFrame() {
  m_searchFrame = calcSearchViewFrame();
  m_tableFrame = {m_content.x, m_searchFrame.maxY(), m_content.width, std::max(0.0, m_content.height - m_searchFrame.maxY())};
}

void LXRecordTable::showSearchView() {
  if (m_searchShown) return;
  // Called while m_searchShown is still false; otherwise selecting the row would hide the panel
  // again.
  selectOutlineRow(1);
  setupSearchView();
  m_searchDelegate.setCanRemoveAllRows(true);
  // The text now lives in the panel's first rule. Left in the field, it would go on filtering
  // alongside the panel.
  m_searchText.clear();
  LXTableRect target = calcSearchViewFrame();
  m_searchFrame = {target.x, -target.height, target.width, target.height};
  m_searchShown = true;
  m_searchFrame = target;
  m_tableFrame = {m_content.x, target.maxY(), m_content.width, std::max(0.0, m_content.height - target.maxY())};
  if (animate) animate(m_searchFrame, m_tableFrame, 0.5, false);
  applyFitlerPredicates();
}

void LXRecordTable::hideSearchView() {
  // The second test keeps a repeated call from starting the slide again.
  if (!m_searchShown || m_animatingHide) return;
  m_animatingHide = true;
  LXTableRect panel = m_searchFrame;
  // The panel moves down by its own height and the table grows into the space: with a content
  // height of 400 and a panel of 60, the table goes from y 60, height 340 to y 0, height 400.
  panel.y -= panel.height;
  LXTableRect table = m_tableFrame;
  table.y -= m_searchFrame.height;
  table.height += m_searchFrame.height;
  // When an animator is set, animationDidEnd has to be called once it finishes. Until then
  // m_searchShown stays true, and showSearchView returns without doing anything.
  if (animate) animate(panel, table, 0.25, true);
  else animationDidEnd();
}

void LXRecordTable::animationDidEnd() {
  if (!m_animatingHide) return;
  m_animatingHide = false;
  m_searchShown = false;
  m_searchFrame.y = -m_searchFrame.height;
  m_tableFrame = m_content;
  // Applied again now that the panel is fully closed and both flags are reset.
  applyFitlerPredicates();
}

void LXRecordTable::searchAddRule(bool optionKey) { m_searchDelegate.addRow(optionKey ? 1 : 0); }

void LXRecordTable::ruleEditorRowsDidChange() {
  if (!m_searchShown || m_animatingHide) return;
  // Removing the last rule closes the panel, which is why showSearchView allows all rows to be
  // removed.
  if (m_searchDelegate.predicateRows().empty()) {
    hideSearchView();
    return;
  }
  adjustSearchViewFrame();
  applyFitlerPredicates();
}

std::optional<ZvPredicate> LXRecordTable::searchViewPredicate() {
  // A panel that is sliding away no longer counts, although m_searchShown is still set.
  if (!m_searchShown || m_animatingHide) return std::nullopt;
  auto p = m_searchDelegate.predicate();
  if (p) return p->substituting(LXRule::predicateVariables());
  return p;
}

std::vector<LXRuleRow> LXRecordTable::searchViewPreidcateRows() { return m_searchDelegate.predicateRows(); }

void LXRecordTable::searchSaveRule() {
  m_saveName.clear();
  // The name starts empty, so OK has no effect until controlTextDidChange reports some text.
  m_saveOK = false;
  m_saveSheetShown = true;
}

void LXRecordTable::controlTextDidChange(const std::u16string &name) {
  m_saveName = name;
  m_saveOK = !name.empty();
}

void LXRecordTable::okSaveSearchFilter() {
  if (m_saveOK) didEndSaveSearchFilter(1);
}

void LXRecordTable::cancelSaveSearchFilter() { didEndSaveSearchFilter(0); }

void LXRecordTable::didEndSaveSearchFilter(long returnCode) {
  m_saveSheetShown = false;
  if (returnCode != 1) return;
  // Built from the panel as it stands, so the panel must still be open; otherwise the filter gets
  // an empty row list and no predicate.
  LXFilter filter = createSearchFilter();
  filter->set(kLXFilterName, ZvPlistValue::string(LXUTF8(m_saveName)));
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(m_host.dicType());
  if (!list) return;
  list->addFilter(filter);  // same-named filters stay
  ZvNotificationCenter::defaultCenter().post(kLXFilterChangeNotification, filter.get());
  if (!m_observing) reloadOutline();
}

LXFilter LXRecordTable::createSearchFilter() {
  auto filter = std::make_shared<ZvPlistValue>(ZvPlistValue::dictionary());
  ZvPlistValue::Array rows;
  if (auto p = searchViewPredicate()) {  // dates substituted at saving
    // The filter stores the search twice: as an archived predicate and as the rows it was built
    // from. An empty archive is left out.
    auto bytes = ZvPredicateArchive(*p);
    if (!bytes.empty()) filter->set(kLXFilterArchivedPredicate, ZvPlistValue::data(bytes));
    ZvPlistValue row = ZvPlistValue::dictionary();
    row.set("rowType", ZvPlistValue::integer(1));
    LXRulePtr compound = m_popUpSelection < m_popUpItems.size() ? m_popUpItems[m_popUpSelection] : nullptr;
    LXRulePtr first = compound ? compound->childAtIndex(0) : nullptr;
    ZvPlistValue::Array values, criteria, subrows;
    // Values and criteria are added in pairs, so entries with the same index in the two arrays
    // belong together: first the compound, then its first child.
    if (compound) {
      values.push_back(ZvPlistValue::string(compound->value()));
      criteria.push_back(compound->criterion());
    }
    if (first) {
      values.push_back(ZvPlistValue::string(first->value()));
      criteria.push_back(first->criterion());
    }
    for (const auto &r : m_searchDelegate.predicateRows()) subrows.push_back(m_searchDelegate.dictionaryForPredicateRow(r));
    row.set("displayValues", ZvPlistValue::array(std::move(values)));
    row.set("criteria", ZvPlistValue::array(std::move(criteria)));
    row.set("subrows", ZvPlistValue::array(std::move(subrows)));
    rows.push_back(row);
  }
  filter->set(kLXFilterPredicateRows, ZvPlistValue::array(std::move(rows)));
  return filter;
}

// ---- split view

double LXRecordTable::constrainSplitPosition(double proposed, double totalWidth, double dividerThickness) {
  double lo = 80, hi = totalWidth - (80 + dividerThickness);
  if (proposed > hi) proposed = hi;
  // The lower limit is tested last and wins when both cannot be kept. A width of 500 with a
  // divider of 1 allows 80 to 419; with a width of 100 the upper limit is 19 and the result is 80.
  if (proposed < lo) proposed = lo;
  return proposed;
}

std::vector<double> LXRecordTable::resizeSubviews(const std::vector<double> &widths, double newTotal,
                                                  double dividerThickness) {
  std::vector<double> out = widths;
  if (out.empty()) return out;
  double old = dividerThickness * static_cast<double>(out.size() - 1);
  for (double w : out) old += w;
  double delta = newTotal - old;
  out.back() += delta;
  // The last pane takes the whole change, and what it cannot give up moves to the left. Widths 100
  // and 50 with a divider of 1, resized to 80, change by -71: the last falls to -21, becomes 0,
  // and the first shrinks to 79. If the first pane runs out too, it stops at 0.
  for (size_t i = out.size(); i-- > 0 && out[i] < 0;) {
    double missing = -out[i];
    out[i] = 0;
    if (i > 0) out[i - 1] -= missing;
  }
  return out;
}
