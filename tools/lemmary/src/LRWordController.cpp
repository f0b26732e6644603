/*
 * Takes words from the user or from another process and registers, finds and deletes them in a
 * user dictionary. The controller holds the one record both tabs work on, so a reading typed in
 * one is there when the other opens. A word sent over the connection is posted to the main run
 * loop, checked, put into the record and shown in the register tab. The tabs reach the dictionary
 * through the static currentDictionary(), which asks the latest controller. Changes of dictionary
 * go through setCurrentDictionary(), which also empties the find tab's results.
 */
#include "LRWordController.h"

#include "QELDicMgr.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoHelp.h"
#include "Votra/VoHinshiManager.h"
#include "Votra/VoPreferences.h"
#include "ZvFileCoordinator.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <dirent.h>

#include <algorithm>

namespace {

const char *kTag = "Lemmary";
LRWordController *g_controller = nullptr;

std::vector<std::string> Listing(const std::string &folder) {
  std::vector<std::string> out;
  if (folder.empty()) return out;
  DIR *d = opendir(folder.c_str());
  if (!d) return out;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  // readdir gives no fixed order; sorting keeps the pop-up in the same order from one refresh to
  // the next.
  std::sort(out.begin(), out.end());
  return out;
}

// A missing key and a value that is no string both give nullopt, so callers can tell "not sent"
// from "sent empty".
std::optional<std::u16string> StringFor(const ZvPlistValue &dict, const char *key) {
  const ZvPlistValue *v = dict.get(key);
  if (!v || !v->stringValue()) return std::nullopt;
  return ZvPlistUTF16(*v->stringValue());
}

std::string PreferredUserDictionary() {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  const ZvPlistValue *v = prefs ? prefs->valueForKey(kVoPrefKeyDictionaryUser) : nullptr;
  if (v && v->stringValue() && !v->stringValue()->empty())
    return VoFileDefaults::pathByExpandingParameter(*v->stringValue());
  return {};
}

VoPreferences *Defaults() { return VoPreferences::defaultsForApplication(kLemmaryBundleIdentifier); }

// Flat positions of the part-of-speech table, category by category.
struct Flat {
  std::vector<const VoHinshi *> entries;
  // Holds pointers into the manager's table, so a Flat is built where it is needed and dropped
  // again rather than kept.
  Flat() {
    const VoHinshiManager &m = LRRecord::hinshiManager();
    for (const VoHinshiCategory &c : m.categories())
      for (const VoHinshi &h : c.entries) entries.push_back(&h);
  }
  // Grid titles are display names, while a record stores the entry's name; this is the way from
  // one to the other. The first match wins.
  const VoHinshi *byDisplayName(const std::u16string &name) const {
    for (const VoHinshi *h : entries)
      if (h->displayName == name) return h;
    return nullptr;
  }
};

}  // namespace

std::u16string LRShortCutString(const std::u16string &keyEquivalent, unsigned modifierMask) {
  // A cell without a key, such as 感動詞, gets no label, whatever its mask.
  if (keyEquivalent.empty()) return {};
  std::u16string s;
  if (modifierMask & kLRControlKeyMask) s += u'\u2303';
  if (modifierMask & kLRAlternateKeyMask) s += u'\u2325';
  if (modifierMask & kLRShiftKeyMask) s += u'\u21E7';
  if (modifierMask & kLRCommandKeyMask) s += u'\u2318';
  return s + keyEquivalent;
}

// A cell's position is its number elsewhere: hinshiMatrixAction takes it and m_cell keeps it, so
// 人名 is cell 4 in both. Reordering the rows changes what those numbers mean.
const std::vector<LRGridCell> &LRHinshiGrid() {
  static const std::vector<LRGridCell> grid = {
      {u"\u540D\u8A5E", u"1"},                  // 名詞
      {u"\u30B5\u5909\u540D\u8A5E", u"2"},      // サ変名詞
      {u"\u5F62\u52D5\u540D\u8A5E", u"3"},      // 形動名詞
      {u"\u56FA\u6709\u540D\u8A5E", u"4"},      // 固有名詞
      {u"\u4EBA\u540D", u"5"},                  // 人名
      {u"\u59D3", u"6"},                        // 姓
      {u"\u540D", u"7"},                        // 名
      {u"\u5730\u540D", u"8"},                  // 地名
      {u"\u7D44\u7E54\u540D", u"9"},            // 組織名
      {u"\u526F\u8A5E", u"0"},                  // 副詞
      {u"\u5F62\u5BB9\u8A5E", u"K", kLRCommandKeyMask | kLRShiftKeyMask},  // 形容詞
      {u"\u611F\u52D5\u8A5E", u""},             // 感動詞
  };
  return grid;
}

// Register tab.

void LRLemmary::didSelect() {
  // The shared record may be one picked in the find tab with another type, so the type is set
  // again before the word can be registered.
  m_owner.record().setType(1);
  m_matrixEnabled = true;
  setupHinshi();
  setupFields();
  updateButtons();
}

void LRLemmary::setHinshiType(int64_t type) {
  m_hinshiType = type;
  m_selectorTab = type;
}

void LRLemmary::setupHinshi() {
  VoPreferences *d = Defaults();
  int64_t type = d ? d->intForKey(kLRHinshiSelectorKey, 0) : 0;
  // A saved 0 asks for the grid, but a part of speech with no cell there, such as カ行五段, opens the
  // browser instead. hinshiTypeAction then saves that 1, so the browser stays until the grid is
  // chosen again.
  if (type == 0) {
    const std::u16string hinshi = m_owner.record().hinshi();
    const VoHinshiManager &m = LRRecord::hinshiManager();
    bool inGrid = false;
    for (const LRGridCell &c : LRHinshiGrid()) {
      const VoHinshi *h = m.hinshiForName(hinshi);
      if (c.title == (h ? h->displayName : hinshi)) inGrid = true;
    }
    if (!inGrid) type = 1;
  }
  hinshiTypeAction(type);
}

void LRLemmary::hinshiTypeAction(int64_t tag) {
  // The type has to be set before updateHinshi, which reads it to decide between browser and grid.
  // A tag other than 1 means the grid.
  setHinshiType(tag == 1 ? 1 : 0);
  updateHinshi();
  if (VoPreferences *d = Defaults()) d->setInt(kLRHinshiSelectorKey, static_cast<int32_t>(m_hinshiType));
}

void LRLemmary::updateHinshi() {
  LRRecord &record = m_owner.record();
  std::u16string name = record.hinshi();
  if (name.empty()) return;
  const VoHinshiManager &m = LRRecord::hinshiManager();
  if (m_hinshiType == 1) {
    size_t category = 0, row = 0;
    // A name the manager does not know falls back to the browser's first entry: "zz" selects
    // category 0, row 0, and the record takes that entry's name.
    if (!m.hinshiForName(name, &category, &row)) {
      category = 0;
      row = 0;
      const VoHinshi *first = m.hinshiAt(0, 0);
      name = first ? first->name : u"";
    }
    m_category = category;
    m_row = row;
  } else {
    const VoHinshi *h = m.hinshiForName(name);
    std::u16string display = h ? h->displayName : name;
    const std::vector<LRGridCell> &grid = LRHinshiGrid();
    std::optional<int> cell;
    for (size_t i = 0; i < grid.size(); ++i)
      if (grid[i].title == display) cell = static_cast<int>(i);
    if (!cell) {
      // The grid cannot show this part of speech, so the last chosen cell stays, or cell 0 if
      // there was none, and the record takes that cell's entry. Switching カ行五段 to the grid thus
      // changes the word's part of speech.
      cell = m_cell.value_or(0);
      Flat flat;
      const VoHinshi *picked = flat.byDisplayName(grid[static_cast<size_t>(*cell)].title);
      if (picked) name = picked->name;
    }
    m_cell = cell;
  }
  if (name != record.hinshi()) record.setHinshi(name);
}

void LRLemmary::hinshiBrowserAction(std::optional<size_t> category, std::optional<size_t> row) {
  const VoHinshiManager &m = LRRecord::hinshiManager();
  m_category = category;
  m_row = row;
  // A category without a row is no choice yet: the record's part of speech becomes empty, and
  // canRegister refuses until a row is picked.
  const VoHinshi *h = category && row ? m.hinshiAt(*category, *row) : nullptr;
  m_owner.record().setHinshi(h ? h->name : u"");
  m_status.clear();
  updateButtons();
}

void LRLemmary::hinshiMatrixAction(int cell) {
  const std::vector<LRGridCell> &grid = LRHinshiGrid();
  if (cell < 0 || static_cast<size_t>(cell) >= grid.size()) return;
  m_cell = cell;
  Flat flat;
  const VoHinshi *h = flat.byDisplayName(grid[static_cast<size_t>(cell)].title);
  if (h) m_owner.record().setHinshi(h->name);
  m_status.clear();
  updateButtons();
}

std::optional<std::u16string> LRLemmary::hinshiHint() const {
  LRRecord &record = m_owner.record();
  if (std::optional<std::u16string> hint = record.hinshiHint()) return hint;
  // With no hint for the record, as when just a category is open in the browser, the category's
  // name serves.
  if (m_hinshiType == 1 && m_category) {
    const VoHinshiManager &m = LRRecord::hinshiManager();
    if (*m_category < m.numberOfCategories()) return m.categories()[*m_category].name;
  }
  return std::nullopt;
}

// Writes the tab's copy and the shared record together, since canRegister and registerRecord read
// the record and not the fields. The status line goes because it spoke of the word before the
// edit.
void LRLemmary::controlTextDidChange(Field field, const std::u16string &text) {
  LRRecord &record = m_owner.record();
  switch (field) {
    case Field::Hyoki: record.setHyoki(m_hyoki = text); break;
    case Field::Yomi: record.setYomi(m_yomi = text); break;
    case Field::Comment: record.setComment(m_comment = text); break;
  }
  updateButtons();
  m_status.clear();
}

void LRLemmary::setupFields() {
  const LRRecord &record = m_owner.record();
  m_yomi = record.yomi();
  m_hyoki = record.hyoki();
  m_comment = record.comment().value_or(u"");
  m_status.clear();
}

bool LRLemmary::canRegister() const {
  const LRRecord &r = m_owner.record();
  return LRWordController::currentDictionary() != nullptr && !r.yomi().empty() && !r.hyoki().empty() &&
         !r.hinshi().empty();
}

void LRLemmary::performRegister() {
  int32_t check = VoWordValidation::validateWord2(m_owner.record());
  // Only a notation equal to the reading is put to the user. Any other validation result goes on
  // to registerRecord, where the dictionary's own status decides what is shown.
  if (check == kVoValidHyokiIsYomi && !m_owner.alerts().confirmRegister(LXError::errorForStatus(check))) return;
  registerRecord();
}

int32_t LRLemmary::registerRecord() {
  std::shared_ptr<LRDictionary> d = LRWordController::currentDictionary();
  if (!d) return 0;
  int32_t status = d->coordinatedRegisterRecord(m_owner.record());
  // Either way the fields are left alone, so the same word can be sent to another dictionary next.
  if (status != 0) {
    m_owner.alerts().showError(LXError::errorForStatus(status));
    m_status = LRLocalizedString(lrkey::kNotRegistered);
  } else {
    m_status = LRLocalizedString(lrkey::kRegistered);
  }
  m_owner.alerts().changed();
  return status;
}

// Find tab.

void LRWordFinder::currentDictionaryDidChange() {
  // The results belong to the dictionary just left. They go before updateFields, which builds its
  // message from them.
  m_found.clear();
  m_selected.reset();
  updateFields();
}

void LRWordFinder::controlTextDidChange(const std::u16string &text) {
  m_statusCode = 0;
  m_yomi = text;
  // The record must have the new text before updateFields, which copies the reading back from it
  // and would otherwise undo the typing.
  m_owner.record().setYomi(text);
  updateFields();
}

bool LRWordFinder::canSearch() const { return LRWordController::currentDictionary() != nullptr && !m_yomi.empty(); }

std::u16string LRWordFinder::statusMessage() const {
  // Results come first, then a failed search, then the invitation to search. search() empties
  // m_found on failure, so old results cannot hide the error.
  if (m_found.size() == 1) return LRLocalizedString(lrkey::kFoundOne);
  if (m_found.size() > 1) {
    std::string n = std::to_string(m_found.size());
    // Decimal digits are ASCII, so widening them one by one gives valid UTF-16.
    return LRLocalizedFormat(lrkey::kFoundMany, {std::u16string(n.begin(), n.end())});
  }
  if (m_statusCode != 0) return LRLocalizedString(lrkey::kNotFound);
  if (canSearch()) return LRLocalizedString(lrkey::kClickSearch);
  return u"";
}

void LRWordFinder::updateFields() {
  m_yomi = m_owner.record().yomi();
  m_message = statusMessage();
}

void LRWordFinder::search() {
  std::shared_ptr<LRDictionary> d = LRWordController::currentDictionary();
  if (!d) return;
  std::vector<LRRecord> results;
  m_statusCode = d->coordinatedSearchForKey(m_yomi, 3, &results);
  // The selection is an index into the old list and means nothing in the new one.
  m_selected.reset();
  if (m_statusCode != 0) {
    m_found.clear();
    m_owner.alerts().showError(LXError::errorForStatus(m_statusCode));
  } else {
    m_found = std::move(results);
    // The first hit becomes the shared record, so the field then shows its full reading: searching
    // てす can leave てすと there. No row is selected by this, and deleteSelected does nothing until
    // selectRow is called.
    if (!m_found.empty()) m_owner.setRecord(m_found.front());
  }
  updateFields();
  m_owner.alerts().changed();
}

void LRWordFinder::selectRow(std::optional<size_t> row) {
  if (row && *row >= m_found.size()) row.reset();
  m_selected = row;
  if (row) m_owner.setRecord(m_found[*row]);
  updateFields();
}

void LRWordFinder::deleteSelected() {
  std::shared_ptr<LRDictionary> d = LRWordController::currentDictionary();
  if (!m_selected || !d) return;
  // Uses the found record, not the shared one, whose reading may have been edited since the
  // search.
  int32_t status = d->coordinatedUnregisterRecord(m_found[*m_selected]);
  if (status == 0) {
    m_found.erase(m_found.begin() + static_cast<std::ptrdiff_t>(*m_selected));
  } else {
    m_found.clear();
    m_owner.alerts().showError(LXError::errorForStatus(status));
  }
  // After erasing row 1 of three, index 1 would name the old row 2, so a second delete must not
  // reuse it.
  m_selected.reset();
  updateFields();
  m_owner.alerts().changed();
}

// Controller.

LRWordController::LRWordController(LRAlerts *alerts) : m_alerts(alerts), m_register(*this), m_finder(*this) {
  g_controller = this;
}

LRWordController::~LRWordController() {
  // The connection's handler holds this controller's bare pointer, so it is stopped before
  // anything else goes. The presenters are registered by bare pointer too and must be taken out
  // while the dictionaries still live.
  m_connection.stop();
  for (const auto &d : m_dictionaries) ZvFileCoordinator::removeFilePresenter(d.get());
  if (m_current) ZvFileCoordinator::removeFilePresenter(m_current.get());
  if (g_controller == this) g_controller = nullptr;
}

LRWordController *LRWordController::controller() { return g_controller; }

std::shared_ptr<LRDictionary> LRWordController::currentDictionary() {
  return g_controller ? g_controller->m_current : nullptr;
}

void LRWordController::applicationDidFinishLaunching() {
  std::string preferred = PreferredUserDictionary();
  if (preferred.empty()) preferred = VoFileDefaults::defaultUserDictionary();
  if (!preferred.empty() && access(preferred.c_str(), F_OK) == 0) {
    if (std::shared_ptr<LRDictionary> d = LRDictionary::initWithPath(preferred)) {
      // Goes into the list first so that setupDictionaries finds this object by its path and keeps
      // it. The presenter is added here because makeDictionary adds one just for objects it
      // creates.
      m_dictionaries.push_back(d);
      ZvFileCoordinator::addFilePresenter(d.get());
      setCurrentDictionary(d);
    }
  }
  setupDictionaries();
  startConnection();
  // changeFunction returns early for the tab already selected, so the first didSelect has to be
  // called directly.
  if (m_selectedTab == "register") m_register.didSelect();
  else m_finder.didSelect();
}

void LRWordController::applicationWillTerminate() { m_connection.stop(); }

bool LRWordController::startConnection() {
  bool ok = m_connection.start(
      kLemmaryConnectionName, kLemmaryProtocol,
      [this](const std::string &selector, const ZvPlistValue::Array &args, const ZvIpcPeer &) {
        if (selector == "setParameter:" && !args.empty()) setParameter(args[0]);
        else if (selector == "respondsToSelector:" && !args.empty() && args[0].stringValue())
          return ZvPlistValue::boolean(*args[0].stringValue() == "setParameter:");
        return ZvPlistValue();
      });
  if (!ok) ZvLog(ZvLogError, kTag, "cannot register the connection %s", kLemmaryConnectionName);
  return ok;
}

// Moves a dictionary already open at this path out of the old list, keeping its identity and its
// presenter. What is left in old afterwards is what has disappeared from the folders. Returns null
// when a new one cannot be opened.
std::shared_ptr<LRDictionary> LRWordController::makeDictionary(const std::string &path,
                                                               std::vector<std::shared_ptr<LRDictionary>> &old) {
  for (auto it = old.begin(); it != old.end(); ++it)
    if ((*it)->path() == path) {
      std::shared_ptr<LRDictionary> d = *it;
      old.erase(it);
      return d;
    }
  std::shared_ptr<LRDictionary> d = LRDictionary::initWithPath(path);
  if (d) ZvFileCoordinator::addFilePresenter(d.get());
  return d;
}

void LRWordController::setupDictionaries() {
  std::vector<std::shared_ptr<LRDictionary>> old = std::move(m_dictionaries);
  // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
  m_dictionaries.clear();
  for (const std::string &folder : {VoFileDefaults::userDictionaries(), VoFileDefaults::sharedDictionaries(),
                                    VoFileDefaults::iCloudDriveDictionaries()}) {
    if (folder.empty()) continue;
    for (const std::string &entry : Listing(folder)) {
      std::string path = folder + "/" + entry;
      if (QDMGetDicType(path.c_str()) != 2) continue;
      if (std::shared_ptr<LRDictionary> d = makeDictionary(path, old)) m_dictionaries.push_back(d);
    }
  }
  std::string preferred = PreferredUserDictionary();
  if (!preferred.empty() &&
      std::none_of(m_dictionaries.begin(), m_dictionaries.end(), [&](auto &d) { return d->path() == preferred; }))
    if (std::shared_ptr<LRDictionary> d = makeDictionary(preferred, old)) m_dictionaries.push_back(d);
  // The current dictionary keeps presenting for now, even if it left the list; it is dealt with
  // below, once its successor is set.
  for (const auto &d : old)
    if (d != m_current) ZvFileCoordinator::removeFilePresenter(d.get());

  m_popUp.clear();
  m_popUpSelection.reset();
  for (size_t i = 0; i < m_dictionaries.size(); ++i) {
    m_popUp.push_back({m_dictionaries[i]->name(), m_dictionaries[i]});
    if (m_current && *m_dictionaries[i] == *m_current) m_popUpSelection = i;
  }
  if (m_popUp.empty()) {
    // The placeholder carries a null dictionary, so the pop-up has at least one item and index 0
    // below is valid in both cases.
    m_popUp.push_back({LRLocalizedString(lrkey::kNoUserDictionary), nullptr});
    m_popUpEnabled = false;
  } else {
    m_popUpEnabled = true;
  }
  if (!m_popUpSelection) m_popUpSelection = 0;
  std::shared_ptr<LRDictionary> selected = m_popUp[*m_popUpSelection].dictionary;
  if (!selected || !m_current || !(*selected == *m_current)) {
    // This copy keeps the outgoing dictionary alive after m_current lets go, so its presenter can
    // still be removed by pointer.
    std::shared_ptr<LRDictionary> previous = m_current;
    setCurrentDictionary(selected);
    // A current dictionary that left the list stops presenting.
    if (previous && std::find(m_dictionaries.begin(), m_dictionaries.end(), previous) == m_dictionaries.end())
      ZvFileCoordinator::removeFilePresenter(previous.get());
  }
  alerts().changed();
}

void LRWordController::setCurrentDictionary(const std::shared_ptr<LRDictionary> &dictionary) {
  if (dictionary == m_current) return;
  // Set before the notification and the tab calls, since they may ask currentDictionary() and must
  // get the new one.
  m_current = dictionary;
  ZvNotificationCenter::defaultCenter().post(kLRCurrentDictionariDidChange, this);
  m_finder.currentDictionaryDidChange();
  m_register.updateButtons();
}

void LRWordController::changeCurrentDictionary(size_t index) {
  if (index >= m_popUp.size()) return;
  m_popUpSelection = index;
  setCurrentDictionary(m_popUp[index].dictionary);
  alerts().changed();
}

void LRWordController::setParameter(const ZvPlistValue &parameter) {
  // The task may run after the controller is gone. The weak pointer does not keep it alive; lock()
  // then fails and the parameter is dropped.
  std::weak_ptr<LRWordController *> self = m_self;
  ZvRunLoop::main().post([self, parameter] {
    if (std::shared_ptr<LRWordController *> controller = self.lock()) (*controller)->_setParamter(parameter);
  });
}

void LRWordController::_setParamter(const ZvPlistValue &parameter) {
  ++m_parameters;
  std::optional<std::u16string> yomi = StringFor(parameter, "Yomi");
  std::optional<std::u16string> hyoki = StringFor(parameter, "Hyoki");
  std::optional<std::u16string> hinshi = StringFor(parameter, "Hinshi");
  std::optional<std::u16string> path = StringFor(parameter, "dictionaryPath");
  // Reading and notation are replaced as a pair: if just one is sent, the other becomes empty, as
  // does one that fails validation. With neither, the word stays as it was and a sent part of
  // speech is ignored.
  if (yomi || hyoki) {
    std::u16string y = yomi.value_or(u""), h = hyoki.value_or(u"");
    m_record.setYomi(VoWordValidation::validateYomi(y) == 0 ? y : u"");
    m_record.setHyoki(VoWordValidation::validateHyoki(h) == 0 ? h : u"");
    if (hinshi) m_record.setHinshi(*hinshi);
  }
  // With the register tab already open changeFunction would do nothing, so the fields are
  // refreshed by hand; otherwise switching does it through didSelect.
  if (m_selectedTab == "register") {
    m_register.setupHinshi();
    m_register.setupFields();
    m_register.updateButtons();
  } else {
    changeFunction(0);
  }
  if (path) {
    std::string p = ZvPlistUTF8(*path);
    for (size_t i = 0; i < m_dictionaries.size(); ++i)
      if (m_dictionaries[i]->path() == p) {
        // Pop-up items are built from m_dictionaries in the same order, so the index fits both.
        m_popUpSelection = i;
        setCurrentDictionary(m_dictionaries[i]);
        break;
      }
  }
  alerts().changed();
  alerts().activate();
}

bool LRWordController::showHelp(std::function<void(const std::string &path)> notOpened) const {
  try {
    return VoShowHelp(kLRHelpPage, helpAnchor(), std::move(notOpened));
  } catch (...) {
    return false;
  }
}

void LRWordController::changeFunction(int index) {
  // Any index other than 1 means the register tab.
  std::string tab = index == 1 ? "finder" : "register";
  if (tab == m_selectedTab) return;
  if (tab == "register") {
    m_finder.didUnselect();
    m_selectedTab = tab;
    m_register.didSelect();
  } else {
    m_register.didUnselect();
    m_selectedTab = tab;
    m_finder.didSelect();
  }
  alerts().changed();
}
