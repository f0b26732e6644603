/*
 * Runs a setup assistant as a row of steps: loadPanels builds them through a registry of
 * factories, next and prev walk along them, and the apply step starts the real work. Applying
 * happens on a second thread that calls preprocessApply on the steps, stores their merged
 * preferences, then calls postprocessApply. That thread hands progress, preference and window
 * changes to the main thread and waits for each, so the main thread must keep running its loop
 * meanwhile. The string tables have a mutex because both threads look up texts. A step's
 * willSelect runs before it becomes current, so steps can refresh what they show.
 */
#include "Setup/STSetup.h"

#include "Settara/SAPreferenceKeys.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoPreferences.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>

namespace {

constexpr const char *kTag = "Setup";

// Allocated once and never freed, so a lookup during program exit still finds the map. Hold
// tablesLock() around each use.
std::map<std::string, ZvPlistValue> &tables() {
  static auto *t = new std::map<std::string, ZvPlistValue>();
  return *t;
}

std::mutex &tablesLock() {
  static std::mutex m;
  return m;
}

// Filled by registerStepClass and read by loadPanels without a lock, so registration and loading
// must stay on one thread.
std::map<std::string, STWindowController::Factory> &stepClasses() {
  static auto *c = new std::map<std::string, STWindowController::Factory>();
  return *c;
}

// An empty function means that no loader is set; initWithInfoDictionary then gives the step a
// fixed view of 480 by 320.
STViewController::NibLoader &nibLoader() {
  static auto *l = new STViewController::NibLoader();
  return *l;
}

// The result is null both for a missing key and for a value that is not a string, so callers test
// the pointer before they copy the text.
const std::string *stringIn(const ZvPlistValue &d, const char *key) {
  const ZvPlistValue *v = d.get(key);
  return v ? v->stringValue() : nullptr;
}

// stat follows links, so a link whose target is gone counts as missing.
bool exists(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Values are accepted or refused as they are, without conversion. An integer 1 fits Int, Bool and
// Float keys, while a real 1.0 fits only Float.
bool typeMatches(SAKeyType type, const ZvPlistValue &v) {
  using T = ZvPlistValue::Type;
  switch (type) {
    case SAKeyType::Int: return v.type() == T::Integer;
    case SAKeyType::IntBool:
    case SAKeyType::Bool: return v.type() == T::Integer || v.type() == T::Boolean;
    case SAKeyType::Float: return v.type() == T::Real || v.type() == T::Integer;
    case SAKeyType::String: return v.type() == T::String;
    case SAKeyType::Date: return v.type() == T::Date;
    case SAKeyType::StringArray:
    case SAKeyType::DictionaryArray: {
      if (!v.arrayValue()) return false;
      // One element of another type refuses the whole array; an empty array fits both array types,
      // because all_of is true for an empty range.
      T want = type == SAKeyType::StringArray ? T::String : T::Dictionary;
      return std::all_of(v.arrayValue()->begin(), v.arrayValue()->end(),
                         [want](const ZvPlistValue &e) { return e.type() == want; });
    }
  }
  return false;
}

void setBool(ZvPlistValue &d, const char *key, bool v) { d.set(key, ZvPlistValue::boolean(v)); }

// *out is written only on success, so callers set their default first. Zero reads as false and any
// other number as true.
bool boolIn(const ZvPlistValue &d, const char *key, bool *out) {
  const ZvPlistValue *v = d.get(key);
  double n = 0;
  if (!v || !v->numberValue(&n)) return false;
  *out = n != 0;
  return true;
}

// Narrower than boolIn: only Integer and Real count, so a boolean stored under a number's key is
// treated as absent.
bool numberIn(const ZvPlistValue &d, const char *key, double *out) {
  const ZvPlistValue *v = d.get(key);
  return v && (v->type() == ZvPlistValue::Type::Integer || v->type() == ZvPlistValue::Type::Real) && v->numberValue(out);
}

}  // namespace

// ---- strings, threads, conversion ----

std::string STResourcesPath() {
  const char *v = std::getenv("ZORIVANE2_SETUP_RESOURCES");
  // A variable that is set but empty counts as unset.
  if (v && *v) return v;
  std::string base = VoFileDefaults::standardDataPath();
  return base.empty() ? std::string() : base + "/setup";
}

std::string STLocalizedString(const std::string &key) {
  // The lock is held across the file read too, so two threads asking for the first text load the
  // table once.
  std::lock_guard<std::mutex> hold(tablesLock());
  auto &known = tables();
  auto it = known.find("Localizable");
  if (it == known.end()) {
    ZvPlistValue t;
    // A failed read is remembered as an empty table: the file is not tried again until
    // STResetStringTables, and lookups return their key meanwhile.
    if (!ZvPlistReadFile(STResourcesPath() + "/strings/Localizable.plist", &t)) t = ZvPlistValue::dictionary();
    it = known.emplace("Localizable", std::move(t)).first;
  }
  const ZvPlistValue *s = it->second.get(key);
  return s && s->stringValue() ? *s->stringValue() : key;
}

void STResetStringTables() {
  std::lock_guard<std::mutex> hold(tablesLock());
  tables().clear();
}

// Fills each "%@" with the next argument. "%@ of %@" with {"a"} gives "a of ", since a placeholder
// without an argument vanishes; "key" with {"a", "b"} gives "key a b".
std::string STFormat(const std::string &format, const std::vector<std::string> &arguments) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // compare looks at no more characters than remain, so a lone '%' at the end is copied like
    // other text.
    if (format.compare(i, 2, "%@") == 0) {
      if (next < arguments.size()) out += arguments[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  // A table without the key: the key followed by the arguments.
  for (; next < arguments.size(); ++next) out += " " + arguments[next];
  return out;
}

void STPerformOnMainThread(const std::function<void()> &block) {
  // On the main thread the block must run directly: a posted block could not start while this same
  // thread sat in wait().
  if (ZvRunLoop::isMainThread()) {
    block();
    return;
  }
  // The promise is shared with the posted closure, because the waiting thread may return and drop
  // its own reference while the main thread is still inside set_value.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  ZvRunLoop::main().post([done, block] {
    block();
    done->set_value();
  });
  // Returning only after the block has run is what lets callers capture their locals by reference.
  f.wait();
}

// Keeps the entries whose key is known to SAPreferenceKeyNamed and whose value has the expected
// type, and drops the rest. A version other than "1.0", or an input that is no dictionary, gives
// an empty dictionary.
ZvPlistValue STConvertPreferences(const ZvPlistValue &old, const std::string &version) {
  ZvPlistValue out = ZvPlistValue::dictionary();
  if (version != "1.0" || !old.dictionaryValue()) return out;
  for (const auto &[key, value] : *old.dictionaryValue()) {
    const SAPreferenceKey *k = SAPreferenceKeyNamed(key);
    if (k && typeMatches(k->type, value)) out.set(key, value);
  }
  return out;
}

// ---- steps ----

void STViewController::setNibLoader(NibLoader loader) { nibLoader() = std::move(loader); }

// A false result makes loadPanels drop the step. awakeFromNib comes last so that it can count on
// the name and the view being set.
bool STViewController::initWithInfoDictionary(const ZvPlistValue &info) {
  const std::string *nib = stringIn(info, "NibFile");
  if (!nib || nib->empty()) return false;
  m_nibName = *nib;
  if (nibLoader()) {
    if (!nibLoader()(this, *nib)) return false;
  } else {
    setView({480, 320});
  }
  awakeFromNib();
  return true;
}

void STViewController::didSelect() {
  if (m_hasView && onFocusFirstResponder) onFocusFirstResponder();
}

// A step outside a window may go back; one inside a window may do so only if it is in the list and
// not first.
bool STViewController::canPrev() {
  if (!m_setupController) return true;
  auto i = m_setupController->indexOfController(this);
  return i && *i > 0;
}

void STViewController::progressStart(STApplyProgress *target, const ZvPlistValue &progress) {
  // Blocks the applying thread until the main thread has taken the values, which is why progress
  // can be passed by reference. The same holds for the two functions below.
  if (target) STPerformOnMainThread([&] { target->startProgress(progress); });
}
void STViewController::progressUpdate(STApplyProgress *target, const ZvPlistValue &progress) {
  if (target) STPerformOnMainThread([&] { target->updateProgress(progress); });
}
void STViewController::progressEnd(STApplyProgress *target, const ZvPlistValue &progress) {
  if (target) STPerformOnMainThread([&] { target->endProgress(progress); });
}

// ---- window controller ----

void STWindowController::registerStepClass(const std::string &name, Factory factory) {
  stepClasses()[name] = std::move(factory);
}
void STWindowController::unregisterStepClass(const std::string &name) { stepClasses().erase(name); }

STWindowController::STWindowController(ZvPlistValue panelInfo, std::unique_ptr<STViewController> startup,
                                       std::unique_ptr<STViewController> apply)
    : m_panelInfo(std::move(panelInfo)), m_startup(std::move(startup)), m_apply(std::move(apply)) {}

STWindowController::~STWindowController() {
  // The thread stays joinable after its work has ended, until someone joins it; in that case
  // m_applying is already false and the loop has nothing to wait for.
  if (m_thread.joinable()) {
    // The applying thread waits for the main thread: serve it until it ends.
    ZvRunLoop::main().runUntil([this] { return !m_applying; }, std::chrono::seconds(60));
    m_thread.join();
  }
}

ZvPlistValue STWindowController::readPanelInfo() {
  ZvPlistValue v;
  if (!ZvPlistReadFile(STResourcesPath() + "/PanelInfo.plist", &v)) return {};
  return v;
}

void STWindowController::changed() {
  if (onChanged) onChanged();
}

void STWindowController::applicationDidFinishLaunching() {
  VoPreferences *defaults = VoPreferences::defaultsForApplication(kSTBundleIdentifier);
  m_alreadyDone = defaults && defaults->boolForKey("setup_status", false);
}

void STWindowController::loadPanels(STSize boxContentSize, STSize windowSize) {
  STSize maximum;
  auto grow = [&](const STViewController &c) {
    maximum.width = std::max(maximum.width, c.viewSize().width);
    maximum.height = std::max(maximum.height, c.viewSize().height);
  };
  const ZvPlistValue *panels = m_panelInfo.dictionaryValue() ? m_panelInfo.get("Panels") : nullptr;
  if (panels && panels->arrayValue())
    for (const ZvPlistValue &info : *panels->arrayValue()) {
      const std::string *cls = stringIn(info, "Class");
      auto f = cls ? stepClasses().find(*cls) : stepClasses().end();
      // An entry with a missing or unregistered class is logged and skipped, and the remaining
      // panels still load.
      if (f == stepClasses().end()) {
        ZvLog(ZvLogWarning, kTag, "no step class %s", cls ? cls->c_str() : "(none)");
        continue;
      }
      std::unique_ptr<STViewController> c = f->second();
      if (!c) continue;
      // Set before initialisation, so that the nib loader and awakeFromNib can already reach the
      // window controller.
      c->setSetupController(this);
      if (!c->initWithInfoDictionary(info)) continue;
      const std::string *label = stringIn(info, "Label");
      c->setLabel(label ? *label : std::string());
      grow(*c);
      m_controllers.push_back(std::move(c));
    }
  // Without a single usable panel the startup and apply steps are not added either, and no step
  // becomes current.
  if (m_controllers.empty()) return;
  if (m_startup) {
    m_startup->setSetupController(this);
    m_startup->setLabel(STLocalizedString("kSTR_StartUp"));
    grow(*m_startup);
    // Startup goes to the front and apply to the end. information() recognises the apply step by
    // its last place, and that step's next() relies on having no follower.
    m_controllers.insert(m_controllers.begin(), std::move(m_startup));
  }
  if (m_apply) {
    m_apply->setSetupController(this);
    m_apply->setLabel(STLocalizedString("kSTR_Apply"));
    grow(*m_apply);
    m_controllers.push_back(std::move(m_apply));
  }
  // The window grows by what the largest view lacks in the box, each direction on its own. Views
  // of 480x320 and 600x300 in a box of 500x350 need 600x320, so dw is 100 and dh is 0.
  double dw = std::max(0.0, maximum.width - boxContentSize.width);
  double dh = std::max(0.0, maximum.height - boxContentSize.height);
  m_windowSize = {windowSize.width + dw, windowSize.height + dh};
  m_windowMinSize = m_windowSize;
  setCurrentController(m_controllers.front().get());
}

std::optional<size_t> STWindowController::indexOfController(const STViewController *step) const {
  for (size_t i = 0; i < m_controllers.size(); ++i)
    if (m_controllers[i].get() == step) return i;
  return std::nullopt;
}

void STWindowController::setCurrentController(STViewController *step) {
  // Choosing the current step again does nothing, so its willSelect does not run a second time and
  // rebuild its lists.
  if (!step || !step->hasView() || step == m_current) return;
  // m_current still names the old step while willSelect runs. The buttons are refreshed last,
  // since their state is asked from the new step.
  step->willSelect();
  m_current = step;
  step->didSelect();
  updateButtonStatus();
}

void STWindowController::updateButtonStatus() {
  if (m_current) {
    m_labelText = m_current->label();
    m_nextTitle = m_current->nextButtonLabel();
    m_nextEnabled = m_current->canNext();
    m_prevEnabled = m_current->canPrev();
    m_cancelEnabled = m_current->canCancel();
  } else {
    // With no current step only Cancel stays enabled; m_nextTitle keeps its last text.
    m_labelText.clear();
    m_nextEnabled = m_prevEnabled = false;
    m_cancelEnabled = true;
  }
  changed();
}

void STWindowController::next() {
  if (!m_current || !m_current->shouldNext()) return;
  // True means that the step moved on within itself, for example to its next page, so the window
  // stays and only refreshes the buttons. False hands the move to the window, which goes to the
  // following step or, at the last one, stays.
  if (m_current->next()) {
    updateButtonStatus();
    return;
  }
  auto i = indexOfController(m_current);
  if (i && *i + 1 < m_controllers.size()) setCurrentController(m_controllers[*i + 1].get());
}

void STWindowController::prev() {
  if (!m_current || !m_current->shouldPrev()) return;
  // Same contract as in next(): true means the step went back a page of its own.
  if (m_current->prev()) {
    updateButtonStatus();
    return;
  }
  auto i = indexOfController(m_current);
  if (i && *i > 0) setCurrentController(m_controllers[*i - 1].get());
}

void STWindowController::cancel() {
  if (applicationShouldTerminate()) terminate();
}

bool STWindowController::applicationShouldTerminate() {
  // apply() sets this flag once the steps are through. Until then quitting goes through the sheet,
  // and stopSheetDidEnd(true) terminates without asking here again.
  if (m_allowedTerminate) return true;
  m_stopSheet = true;
  changed();
  return false;
}

void STWindowController::stopSheetDidEnd(bool quit) {
  m_stopSheet = false;
  changed();
  if (quit) terminate();
}

void STWindowController::terminate() {
  if (onTerminate) onTerminate();
}

std::string STWindowController::information() {
  std::string out;
  for (const auto &c : m_controllers) {
    // The apply step shows this summary, so it is left out of it. The type test keeps a normal
    // last step in the summary when there is no apply step.
    if (c.get() == m_controllers.back().get() && dynamic_cast<STApplyController *>(c.get())) break;
    std::string line = c->information();
    if (line.empty()) continue;
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

void STWindowController::apply(STApplyProgress *target) {
  // The function runs twice for each apply: the call on the main thread only starts the thread,
  // which calls it again and passes this branch.
  if (ZvRunLoop::isMainThread()) {
    if (m_applying) return;
    // Set before the thread starts, so that a second click returns above and the destructor knows
    // that it must serve the thread.
    m_applying = true;
    // A finished thread from an earlier apply is still joinable, and assigning over a joinable
    // std::thread would end the program.
    if (m_thread.joinable()) m_thread.join();
    m_thread = std::thread([this, target] { apply(target); });
    return;
  }
  // The first step merely lends its progress helpers, which work the same for each step.
  STViewController *any = m_controllers.empty() ? nullptr : m_controllers.front().get();
  ZvPlistValue progress = ZvPlistValue::dictionary();
  // Only fills the dictionary; the progress call that follows it sends the texts.
  auto say = [&](const char *status) {
    setBool(progress, "indeterminate", true);
    progress.set("statusLabel", ZvPlistValue::string(STLocalizedString(status)));
    progress.set("messageLabel", ZvPlistValue::string(""));
  };
  say("kSTR_Preprocessing");
  if (any) any->progressStart(target, progress);
  // An exception is dropped per step, so one failing step neither keeps the others from running
  // nor ends the thread before m_applying is cleared.
  for (auto &c : m_controllers) try {
      c->preprocessApply(target);
    } catch (...) {
    }
  say("kSTR_PreferenceProgress");
  if (any) any->progressUpdate(target, progress);
  // The pause is counted from before the save: with a pause of 1 s and a save of 0.3 s, the thread
  // sleeps for the remaining 0.7 s.
  auto until = std::chrono::steady_clock::now() + m_pause;
  // Must come before the postprocessApply loop. STUserDataController rewrites paths in the stored
  // preferences there, and saving afterwards would put the old paths back.
  STPerformOnMainThread([this] { savePreferences(); });
  std::this_thread::sleep_until(until);
  progress.set("statusLabel", ZvPlistValue::string(STLocalizedString("kSTR_PreferenceEnd")));
  if (any) any->progressUpdate(target, progress);
  std::this_thread::sleep_for(m_pause);
  for (auto &c : m_controllers) try {
      c->postprocessApply(target);
    } catch (...) {
    }
  // Setup has completed: later launches see it (and offer the current preferences).
  STPerformOnMainThread([this] {
    // applicationDidFinishLaunching reads this key to learn that setup was completed before.
    if (VoPreferences *d = VoPreferences::defaultsForApplication(kSTBundleIdentifier)) d->setInt("setup_status", 1);
    m_allowedTerminate = true;
  });
  progress.set("statusLabel", ZvPlistValue::string(STLocalizedString("kSTR_FinishingSetup")));
  progress.set("messageLabel", ZvPlistValue::string(""));
  if (any) any->progressUpdate(target, progress);
  std::this_thread::sleep_for(m_pause);
  if (any) any->progressEnd(target, progress);
  // m_applying is cleared on the main thread as the last act, because the destructor stops serving
  // this thread as soon as it sees false.
  STPerformOnMainThread([this] {
    m_applying = false;
    updateButtonStatus();
  });
}

void STWindowController::savePreferences() {
  if (!ZvRunLoop::isMainThread()) {
    STPerformOnMainThread([this] { savePreferences(); });
    return;
  }
  VoPreferences &prefs = *VoPreferences::sharedPreferences();
  prefs.beginEditing();
  // Steps are merged in list order, so when two steps give the same key, the later one wins.
  for (auto &c : m_controllers) {
    ZvPlistValue p = c->preferences();
    if (p.dictionaryValue())
      for (const auto &[key, value] : *p.dictionaryValue()) m_preferences.set(key, value);
  }
  for (const auto &[key, value] : *m_preferences.dictionaryValue()) prefs.setValue(key, value);
  prefs.endEditing();
}

// ---- input-method step ----

void STMethodController::willSelect() {
  selectedTag = static_cast<int>(VoPreferences::sharedPreferences()->intForKey(kVoPrefKeyInputMethod, 0));
}

ZvPlistValue STMethodController::preferences() {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set(kVoPrefKeyInputMethod, ZvPlistValue::integer(selectedTag));
  return d;
}

std::string STMethodController::information() {
  // Tag 1 is kana; other values are described as romaji.
  return STFormat(STLocalizedString("kSTR_InputMethodFormat"),
                  {STLocalizedString(selectedTag == 1 ? "kSTR_InputMethodKana" : "kSTR_InputMethodRomaji")});
}

// ---- template step ----

std::string STTemplateController::olderPreferencePath() { return VoFileDefaults::configHome() + "/Zorivane.plist"; }

// Rebuilds the list in a fixed order: current preferences, older preferences, the standard
// template, then the other templates as the folder lists them. Row numbers change with it, so the
// old selection is dropped first.
void STTemplateController::willSelect() {
  m_templates.clear();
  m_selected.reset();
  STViewController::willSelect();
  // Settings the user already has are offered, and chosen, even before a first completed
  // setup: applying then changes only what the pages show.
  if (exists(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain))) {
    // This entry carries neither "path" nor "Zorivane1", so preferences() returns an empty
    // dictionary for it and the stored settings stay as they are.
    ZvPlistValue e = ZvPlistValue::dictionary();
    e.set("name", ZvPlistValue::string(STLocalizedString("kSTR_CurrentPreference")));
    m_templates.push_back(e);
    m_selected = 0;
  }
  if (exists(olderPreferencePath())) {
    ZvPlistValue e = ZvPlistValue::dictionary();
    setBool(e, "Zorivane1", true);
    e.set("name", ZvPlistValue::string(STLocalizedString("kSTR_Zorivane1Preference")));
    m_templates.push_back(e);
    m_messageHidden = false;
  } else {
    m_messageHidden = true;
  }
  // The place for the standard template: 2 when both entries above exist, 0 when neither does.
  size_t n = m_templates.size();
  std::string folder = VoFileDefaults::builtInPreferences();
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *d = readdir(dir)) {
      std::string name = d->d_name;
      size_t dot = name.find_last_of('.');
      // Skips names without an extension, hidden names such as ".npref2", and the "." and ".."
      // entries.
      if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "npref2") continue;
      ZvPlistValue e = ZvPlistValue::dictionary();
      e.set("path", ZvPlistValue::string(folder + "/" + name));
      std::string stem = name.substr(0, dot);
      e.set("name", ZvPlistValue::string(stem));
      // Both sides are brought to decomposed form, because プ can be stored as one character or as
      // フ plus a combining mark, and the bytes would differ.
      if (VoFileDefaults::decomposedFileSystemRepresentation(stem) ==
          VoFileDefaults::decomposedFileSystemRepresentation("標準タイプ")) {
        m_templates.insert(m_templates.begin() + static_cast<long>(n), e);
        // Without current preferences the standard template is chosen, as the list shows.
        if (!m_selected) m_selected = n;
        // Moves the insertion point past the new entry, so later insertions do not shift the row
        // just selected.
        ++n;
      } else {
        m_templates.push_back(e);
      }
    }
    closedir(dir);
  }
}

void STTemplateController::selectRow(std::optional<size_t> row) {
  // A row outside the list clears the selection instead of failing.
  m_selected = row && *row < m_templates.size() ? row : std::nullopt;
  if (setupController()) setupController()->updateButtonStatus();
}

std::string STTemplateController::valueForColumn(size_t row, const std::string &column) const {
  if (row >= m_templates.size()) return std::string();
  const std::string *v = stringIn(m_templates[row], column.c_str());
  // A column without text of its own falls back on the entry's name.
  if (!v) v = stringIn(m_templates[row], "name");
  return v ? *v : std::string();
}

std::string STTemplateController::information() {
  std::string name = m_selected ? valueForColumn(*m_selected, "name") : std::string();
  return STFormat(STLocalizedString("kSTR_PreferenceFormat"), {name});
}

ZvPlistValue STTemplateController::preferences() {
  if (!m_selected) return ZvPlistValue::dictionary();
  const ZvPlistValue &e = m_templates[*m_selected];
  ZvPlistValue d;
  bool older = false;
  // An entry with a path is read from that file alone; if the file cannot be read, the result is
  // empty and the older preferences are not tried.
  if (const std::string *path = stringIn(e, "path")) {
    std::string p = *path;
    // substr(1) drops only the tilde and keeps the slash: "~/a.npref2" becomes the home path plus
    // "/a.npref2".
    if (p.rfind("~/", 0) == 0) p = VoFileDefaults::homePath() + p.substr(1);
    if (ZvPlistReadFile(p, &d) && d.dictionaryValue()) return d;
  } else if (boolIn(e, "Zorivane1", &older) && older) {
    if (ZvPlistReadFile(olderPreferencePath(), &d) && d.dictionaryValue()) return STConvertPreferences(d, "1.0");
  }
  return ZvPlistValue::dictionary();
}

// ---- apply step ----

void STApplyController::willSelect() {
  // Collected anew whenever the step is shown, so changes made after going back appear in the
  // summary.
  if (setupController()) m_info = setupController()->information();
}

std::string STApplyController::nextButtonLabel() {
  return STLocalizedString(m_page == kLastPage ? "kBTN_Terminate" : "kBTN_Apply");
}

void STApplyController::selectPage(int page) {
  m_page = page;
  if (setupController()) setupController()->updateButtonStatus();
  if (onProgressChanged) onProgressChanged();
}

// Page 0 starts the apply, and the last page quits through cancel(). The result is false in each
// case, which moves nothing because the window has no step after this one.
bool STApplyController::next() {
  if (m_page == 0) {
    selectPage(1);
    if (setupController()) setupController()->apply(this);
  } else if (m_page == kLastPage) {
    if (setupController()) setupController()->cancel();
  } else {
    selectPage(m_page + 1);
  }
  return false;
}

void STApplyController::startProgress(const ZvPlistValue &p) {
  const std::string *status = stringIn(p, "statusLabel");
  m_status = status ? *status : std::string();
  m_message.clear();
  bool b = false;
  m_indeterminate = boolIn(p, "indeterminate", &b) && b;
  double n = 0;
  // A start resets what it is not given: the range becomes 0 to 100 and the message is emptied.
  // updateProgress instead leaves missing keys as they were.
  m_max = numberIn(p, "maxValue", &n) ? n : 100;
  m_value = numberIn(p, "value", &n) ? n : 0;
  m_animating = true;
  if (onProgressChanged) onProgressChanged();
}

// Only the keys present change anything, so a dictionary with just "value" moves the bar and keeps
// the texts.
void STApplyController::updateProgress(const ZvPlistValue &p) {
  if (const std::string *s = stringIn(p, "statusLabel")) m_status = *s;
  bool b = false;
  if (boolIn(p, "indeterminate", &b)) m_indeterminate = b;
  double n = 0;
  if (numberIn(p, "maxValue", &n)) m_max = n;
  if (numberIn(p, "value", &n)) m_value = n;
  if (const std::string *s = stringIn(p, "messageLabel")) m_message = *s;
  if (onProgressChanged) onProgressChanged();
}

void STApplyController::endProgress(const ZvPlistValue &p) {
  // Runs first so that a "maxValue" in p already counts when the bar is filled below.
  updateProgress(p);
  if (!p.get("value")) {
    m_value = m_max;
    m_indeterminate = false;
  }
  m_animating = false;
  selectPage(kLastPage);
}
