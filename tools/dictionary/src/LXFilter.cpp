// Smart filters: stored lists and the filter editor.
#include "LXFilter.h"

#include <map>

#include "LXSupport.h"
#include "Votra/VoPreferences.h"
#include "ZvRunLoop.h"

namespace {

// The map owns the lists and is keyed by save key. It is built on first use, and the pointers
// handed out from it hold until resetForTesting clears it.
std::map<std::string, std::unique_ptr<LXFilterList>> &sharedLists() {
  static std::map<std::string, std::unique_ptr<LXFilterList>> lists;
  return lists;
}

VoPreferences *defaults() { return VoPreferences::defaultsForApplication(kLXApplicationIdentifier); }

std::u16string nameOf(const ZvPlistValue &filter) {
  const ZvPlistValue *n = filter.get(kLXFilterName);
  return n && n->stringValue() ? LXUTF16(*n->stringValue()) : std::u16string();
}

// Tells a missing name from an empty one, which nameOf returns alike as an empty string.
bool hasName(const ZvPlistValue &filter) {
  const ZvPlistValue *n = filter.get(kLXFilterName);
  return n && n->stringValue();
}

}  // namespace

std::u16string LXFilterLocalizedString(const std::string &key) {
  bool found = false;
  // The found flag decides, not the text, so an entry in the first table wins whatever it
  // contains. Otherwise the key is looked up in recordPredicates.
  std::u16string s = LXLocalizedStringOrNone(key, "Localizable", &found);
  return found ? s : LXLocalizedString(key, "recordPredicates");
}

// ---- LXFilterList

std::optional<std::string> LXFilterList::keyForDicType(int dicType) {
  // Types 3 and 6 share one stored list. Other types have none, and callers must expect a null
  // list for them.
  if (dicType == 2) return std::string("UserDicFilters");
  if (dicType == 3 || dicType == 6) return std::string("ExptDicFilters");
  return std::nullopt;
}

LXFilterList *LXFilterList::sharedFilterListForDicType(int dicType) {
  auto key = keyForDicType(dicType == 6 ? 3 : dicType);
  if (!key) return nullptr;
  auto &lists = sharedLists();
  auto it = lists.find(*key);
  if (it == lists.end()) {
    auto list = std::make_unique<LXFilterList>();
    // The key has to be set before read(), which returns at once when it is empty.
    list->setSaveKey(*key);
    list->read();
    it = lists.emplace(*key, std::move(list)).first;
  }
  return it->second.get();
}

void LXFilterList::resetForTesting() { sharedLists().clear(); }

// Compares contents, not pointers, and gives the first match, or -1 when there is none.
long LXFilterList::indexOfFilter(const ZvPlistValue &filter) const {
  for (size_t i = 0; i < m_list.size(); ++i)
    if (*m_list[i] == filter) return static_cast<long>(i);
  return -1;
}

void LXFilterList::addFilter(const LXFilter &filter) {
  if (!filter) return;
  m_list.push_back(filter);
  write();
}

void LXFilterList::removeFilter(const LXFilter &filter) {
  if (!filter) return;
  // The copy gives the value test something fixed to compare with while erase_if moves entries.
  // Entries with equal contents are all removed, not just the one passed in.
  ZvPlistValue value = *filter;
  std::erase_if(m_list, [&](const LXFilter &f) { return f == filter || *f == value; });
  write();
}

void LXFilterList::removeFilterAtIndex(size_t index) {
  if (index >= m_list.size()) return;
  m_list.erase(m_list.begin() + static_cast<long>(index));
  write();
}

void LXFilterList::replaceFilterAtIndex(long index, const LXFilter &filter) {
  if (!filter) return;
  // An index outside the list, such as the -1 from indexOfFilter, appends the filter, so an edit
  // is kept even when its old entry is gone.
  if (index < 0 || static_cast<size_t>(index) >= m_list.size()) m_list.push_back(filter);
  else m_list[static_cast<size_t>(index)] = filter;
  write();
}

// The filter itself is spared by pointer, so it may already be in the list. This changes the list
// in memory without calling write(), and filters without a name are left alone.
void LXFilterList::removeDuplicatedNameFilter(const LXFilter &filter) {
  if (!filter || !hasName(*filter)) return;
  std::u16string name = nameOf(*filter);
  std::erase_if(m_list, [&](const LXFilter &f) { return f != filter && hasName(*f) && nameOf(*f) == name; });
}

void LXFilterList::read() {
  if (m_saveKey.empty()) return;
  VoPreferences *prefs = defaults();
  const ZvPlistValue *stored = prefs ? prefs->valueForKey(m_saveKey) : nullptr;
  // Returns before the list is cleared, so a missing or unusable stored value leaves the current
  // entries in place.
  if (!stored || !stored->arrayValue()) return;
  m_list.clear();
  for (const auto &f : *stored->arrayValue())
    if (f.dictionaryValue()) m_list.push_back(std::make_shared<ZvPlistValue>(f));
}

// Stores the whole list each time. False means there is no save key, no preferences object, or the
// last write did not succeed.
bool LXFilterList::write() {
  if (m_saveKey.empty()) return false;
  VoPreferences *prefs = defaults();
  if (!prefs) return false;
  ZvPlistValue::Array array;
  for (const auto &f : m_list) array.push_back(*f);
  prefs->setValue(m_saveKey, ZvPlistValue::array(std::move(array)));
  return prefs->lastWriteSucceeded();
}

// The new filter belongs to no list until addFilter is called with it.
LXFilter LXFilterList::filter() { return filterWithName(LXFilterLocalizedString("kSTR_UntitledFilter")); }

LXFilter LXFilterList::filterWithName(const std::u16string &name) {
  auto f = std::make_shared<ZvPlistValue>(ZvPlistValue::dictionary());
  f->set(kLXFilterName, ZvPlistValue::string(LXUTF8(name)));
  return f;
}

std::optional<ZvPredicate> LXFilterList::predicateFromFilterDictionary(const ZvPlistValue &filter) {
  // The archived predicate comes first. If it is missing or can't be unarchived, control falls
  // through to the format text, and a filter with neither gives no predicate.
  if (const ZvPlistValue *a = filter.get(kLXFilterArchivedPredicate); a && a->dataValue())
    if (auto p = ZvPredicateUnarchive(*a->dataValue(), &LXPredicateFunctions())) return p;
  if (const ZvPlistValue *f = filter.get(kLXFilterPredicateFormat); f && f->stringValue() && !f->stringValue()->empty())
    return ZvPredicateParse(*f->stringValue());
  return std::nullopt;
}

// ---- LXFilterPanelController

LXFilterPanelController::LXFilterPanelController() {
  m_delegate.setRuleEditor(&m_editor);
  m_delegate.setDelegate([this] { updateButtons(); });
  // An empty dictionary from the start lets name() and setName() dereference m_filter before
  // setFilter has been called.
  m_filter = std::make_shared<ZvPlistValue>(ZvPlistValue::dictionary());
}

LXFilterPanelController &LXFilterPanelController::filterPanelController() {
  static LXFilterPanelController controller;
  return controller;
}

void LXFilterPanelController::setDicType(uint16_t type) {
  m_dicType = type;
  m_delegate.setDicType(type);
}

void LXFilterPanelController::setFilter(const LXFilter &filter) {
  // The caller's pointer is kept so that checkDuplicatedName can recognise the original, while the
  // panel edits a separate object. Cancelling therefore leaves the caller's filter as it was.
  m_originalFilter = filter;
  m_filter = std::make_shared<ZvPlistValue>(filter ? *filter : ZvPlistValue::dictionary());
  if (m_filter->type() != ZvPlistValue::Type::Dictionary) *m_filter = ZvPlistValue::dictionary();
  // A filter without a name gets an empty one, which keeps the OK button disabled until a name is
  // entered.
  if (!hasName(*m_filter)) m_filter->set(kLXFilterName, ZvPlistValue::string(""));
  std::vector<LXRuleRow> rows;
  if (const ZvPlistValue *stored = m_filter->get(kLXFilterPredicateRows); stored && stored->arrayValue())
    for (const auto &r : *stored->arrayValue())
      if (auto row = m_delegate.predicateRowFromDictionary(r)) rows.push_back(*row);
  m_delegate.setPredicateRows(std::move(rows));
  m_delegate.reloadCriteria();
  // Rows that can't be rebuilt are dropped above, so even a filter with stored rows may arrive
  // here with none. One is added to give the user something to edit.
  if (m_delegate.predicateRows().empty()) m_delegate.addRow(1);
  updateButtons();
}

bool LXFilterPanelController::editFilter(const LXFilter &filter) {
  // Reset first, so a panel that closes without calling endPanel counts as cancelled. The code is
  // read as soon as runModal returns, so runModal must not return before the panel has ended.
  m_returnCode = 0;
  setFilter(filter);
  if (runModal) runModal(*this);
  return m_returnCode == 1;
}

void LXFilterPanelController::setName(const std::u16string &name) {
  m_filter->set(kLXFilterName, ZvPlistValue::string(LXUTF8(name)));
  updateButtons();
}

std::u16string LXFilterPanelController::name() const { return nameOf(*m_filter); }

void LXFilterPanelController::updateButtons() {
  auto p = m_delegate.predicate();
  // OK needs a predicate with a non-empty format as well as a name. Changes to the rows reach this
  // through the delegate callback, changes to the name through setName.
  m_okEnabled = p && !p->format().empty() && !name().empty();
}

bool LXFilterPanelController::checkDuplicatedName() const {
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(m_dicType);
  if (!list) return true;
  std::u16string n = name();
  // The original is skipped by pointer, so saving a filter under its own unchanged name is not a
  // duplicate.
  for (const auto &f : list->list())
    if (f != m_originalFilter && hasName(*f) && nameOf(*f) == n) return false;
  return true;
}

void LXFilterPanelController::archiveFilter() {
  m_delegate.reloadCriteria();
  if (auto p = m_delegate.predicate()) {
    auto bytes = ZvPredicateArchive(*p);
    if (!bytes.empty()) m_filter->set(kLXFilterArchivedPredicate, ZvPlistValue::data(bytes));
  } else {
    // Without this a filter whose rows no longer give a predicate would keep the old archive,
    // which predicateFromFilterDictionary would go on using.
    m_filter->remove(kLXFilterArchivedPredicate);
  }
  // The rows are stored beside the archive because setFilter rebuilds the editor from them, not
  // from the predicate.
  ZvPlistValue::Array rows;
  for (const auto &r : m_delegate.predicateRows()) rows.push_back(m_delegate.dictionaryForPredicateRow(r));
  m_filter->set(kLXFilterPredicateRows, ZvPlistValue::array(std::move(rows)));
}

void LXFilterPanelController::endPanel(long code) {
  // Set before close() runs, so the code is in place when the modal call returns to editFilter.
  m_returnCode = code;
  if (close) close();
}

void LXFilterPanelController::ok() {
  // Any edit in progress is finished before the name and rows are read.
  if (endEditing) endEditing();
  if (checkDuplicatedName()) {
    archiveFilter();
    endPanel(1);
    return;
  }
  // Nothing is archived until the answer is yes. The older filter of the same name is not removed
  // here but by the command that opened the panel, through removeDuplicatedNameFilter.
  auto overwrite = [this](bool yes) {
    if (!yes) return;  // the panel stays open
    archiveFilter();
    endPanel(1);
  };
  if (askOverwrite) askOverwrite(LXFilterLocalizedString("kSTR_DuplicatedNameFilter"), overwrite);
}

void LXFilterPanelController::cancel() {
  if (endEditing) endEditing();
  endPanel(0);
}

// ---- commands

namespace {
bool isUserFilter(const LXFilter &f) {
  if (!f) return false;
  const ZvPlistValue *group = f->get("group");
  double g = 0;
  // A filter with a predicate format or a nonzero group is not the user's to change: group 1 is
  // refused, while a missing group, 0 or a value that is not a number passes. The edit, delete and
  // rename commands all ask this first.
  return !f->get(kLXFilterPredicateFormat) && !(group && group->numberValue(&g) && g != 0);
}
}  // namespace

bool LXNewFilter(std::optional<uint16_t> dicType) {
  uint16_t kind = dicType.value_or(2);
  auto &panel = LXFilterPanelController::filterPanelController();
  panel.setTitle(LXFilterLocalizedString("kSTR_NewFilter"));
  panel.setDicType(kind);
  if (!panel.editFilter(LXFilterList::filter())) return false;
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(kind);
  if (!list) return false;
  LXFilter edited = panel.filter();
  // Done before addFilter, whose write() then stores the removal and the new entry together.
  list->removeDuplicatedNameFilter(edited);
  list->addFilter(edited);
  ZvNotificationCenter::defaultCenter().post(kLXFilterChangeNotification, edited.get());
  return true;
}

bool LXEditFilter(uint16_t dicType, const LXFilter &filter) {
  if (!isUserFilter(filter)) return false;
  auto &panel = LXFilterPanelController::filterPanelController();
  panel.setTitle(LXFilterLocalizedString("kSTR_EditFilter"));
  panel.setDicType(dicType);
  // Cancelling still returns true, unlike in LXNewFilter. False here means that the filter can't
  // be edited or its type has no list.
  if (!panel.editFilter(filter)) return true;
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(dicType);
  if (!list) return false;
  LXFilter edited = panel.filter();
  long index = -1;
  for (size_t i = 0; i < list->list().size() && index < 0; ++i)
    if (list->list()[i] == filter) index = static_cast<long>(i);
  // Equal contents serve as a second try when the list holds the filter as a different object, as
  // it would after being read again.
  if (index < 0) index = list->indexOfFilter(*filter);
  list->replaceFilterAtIndex(index, edited);
  list->removeDuplicatedNameFilter(edited);  // reaches the defaults with the next write
  ZvNotificationCenter::defaultCenter().post(kLXFilterChangeNotification, edited.get());
  return true;
}

bool LXDeleteFilter(uint16_t dicType, const LXFilter &filter) {
  if (!isUserFilter(filter)) return false;
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(dicType);
  if (!list) return false;
  list->removeFilter(filter);
  // The filter is gone from the list, so observers get no object with the notification.
  ZvNotificationCenter::defaultCenter().post(kLXFilterChangeNotification, nullptr);
  return true;
}

bool LXRenameFilter(uint16_t dicType, const LXFilter &filter, const std::u16string &name) {
  if (!isUserFilter(filter)) return false;
  LXFilterList *list = LXFilterList::sharedFilterListForDicType(dicType);
  if (!list) return false;
  // Changes the shared object in place. The list entry behind the same pointer gets the new name
  // with it, and write() then stores it.
  filter->set(kLXFilterName, ZvPlistValue::string(LXUTF8(name)));
  list->write();
  return true;
}
