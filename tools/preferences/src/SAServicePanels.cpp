/*
 * Backs two preference forms and the services behind them. Both hand SAFormPanel a table of
 * controls, keys and defaults, and add what a plain form cannot do. The history panel asks the
 * engine for its record count and clears it through replaceable functions. The update panel shows
 * a date that another program writes, listens for a notification while it is selected, and
 * launches the update program from its own folder.
 */
#include "Settara/SAServicePanels.h"

#include "Settara/SAStrings.h"
#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoSpawn.h"
#include "ZvDistributedNotification.h"
#include "ZvLog.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

// ---- History panel

SAHistoryServer SAHistoryServer::engineServer() {
  SAHistoryServer s;
  s.count = [](uint16_t *inUse) {
    // The call takes a capacity pointer too, but only the count in use reaches the caller.
    uint16_t capacity = 0;
    return static_cast<int32_t>(QELRPCCountRireki(0, 0, inUse, &capacity));
  };
  s.clear = [] { return static_cast<int32_t>(QELRPCClearRireki(0, 0)); };
  return s;
}

SAHistoryPanel::SAHistoryPanel(SAHistoryServer server)
    : SAFormPanel({{"_smartRirekiPopUp", kVoPrefKeySmartRirekiMode, SAWriteAs::Tag, 0, {}},
                   {"_smartRirekiStartStepper", kVoPrefKeySmartRirekiStart, SAWriteAs::Tag, 2, {}},
                   {"_smartRirekiRegisterCheck", kVoPrefKeySmartRirekiRegisterUdic, SAWriteAs::Boolean, 1, {}},
                   {"_smartRirekiSuisokuCheck", kVoPrefKeySmartRirekiAddSuisoku, SAWriteAs::Integer01, 1, {}},
                   {"_historySavePopUp", kVoPrefKeyLearnHistory, SAWriteAs::Tag, 0, {}}}),
      m_server(std::move(server)) {}

long SAHistoryPanel::storedStart() const { return prefs().intForKey(kVoPrefKeySmartRirekiStart, 2); }

void SAHistoryPanel::setupItems() {
  SAFormPanel::setupItems();
  m_startField = std::to_string(storedStart());
  m_alpha = prefs().floatForKey(kVoPrefKeySmartRirekiAlpha, 0.7);
  updateButtonState();
}

// Clearing is offered only when the count succeeds and is not zero. Without a count function the
// status is -1, which disables the button as well.
void SAHistoryPanel::updateButtonState() {
  uint16_t inUse = 0;
  const int32_t status = m_server.count ? m_server.count(&inUse) : -1;
  m_clearEnabled = status == 0 && inUse != 0;
}

void SAHistoryPanel::clearHistory() {
  const int32_t status = m_server.clear ? m_server.clear() : -1;
  if (status != 0) ZvLog(ZvLogError, "Settara", "Clear Rireki is failed : status = %ld", static_cast<long>(status));
  // Runs after a failure too, so the button follows the engine's count and not the assumed
  // outcome.
  updateButtonState();
}

void SAHistoryPanel::changeSmartRirekiStart(long stepper) {
  change("_smartRirekiStartStepper", stepper);
  m_startField = std::to_string(stepper);
}

// Handles each edit of the start field. Empty text is left alone so the user can clear the field
// and type again, and a character other than a digit brings back the stored value. Otherwise the
// number is limited to 1 through 10 before it is passed on, while the field keeps the typed text
// until editing ends.
void SAHistoryPanel::startFieldTextDidChange(const std::string &text) {
  m_startField = text;
  if (text.empty()) return;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    m_startField = std::to_string(storedStart());
    return;
  }
  long v = 0;
  // The cap at each digit keeps long input from overflowing: "99999" runs 9, 99, 999, 1000, 1000
  // and is then clamped to 10.
  for (char c : text) v = std::min<long>(v * 10 + (c - '0'), 1000);
  change("_smartRirekiStartStepper", std::clamp<long>(v, 1, 10));
}

void SAHistoryPanel::startFieldDidEndEditing() { m_startField = std::to_string(storedStart()); }

void SAHistoryPanel::changeSmartRirekiAlpha(double value) {
  m_alpha = value;
  prefs().setFloat(kVoPrefKeySmartRirekiAlpha, static_cast<float>(value));
}

// ---- Update panel

namespace {

constexpr double kSecondsFrom1970To2001 = 978307200.0;

bool SpawnDetached(const std::string &path) {
  return access(path.c_str(), X_OK) == 0 && VoSpawnDetached(path, nullptr);
}

}  // namespace

SAUpdatePanel::SAUpdatePanel(Launcher launcher)
    : SAFormPanel({{"_autoCheck", "update_checkAuto", SAWriteAs::Boolean, 1, {}},
                   {"_checkIntervalPopUp", "update_interval", SAWriteAs::Tag, 0, {}}}),
      m_launcher(launcher ? std::move(launcher) : Launcher(SpawnDetached)) {}

// The observer's callback captures this, so a panel destroyed while selected must unsubscribe
// first.
SAUpdatePanel::~SAUpdatePanel() { willUnselect(); }

void SAUpdatePanel::setupItems() {
  SAFormPanel::setupItems();
  updateLastCheckDate();
}

void SAUpdatePanel::didSelect() {
  // A repeated selection keeps the one observer; zero marks the unsubscribed state.
  if (m_observer) return;
  m_observer = ZvDistributedNotificationCenter::defaultCenter().addObserver(
      kSAUpdateCheckNotification, [this](const std::string &, const ZvPlistValue &) {
        updateLastCheckDate();
        if (labelDidChange) labelDidChange();
      });
}

void SAUpdatePanel::willUnselect() {
  if (!m_observer) return;
  ZvDistributedNotificationCenter::defaultCenter().removeObserver(m_observer);
  m_observer = 0;
}

void SAUpdatePanel::updateLastCheckDate() {
  // Straight from the domain's file: another program writes it.
  ZvPlistValue domain;
  const ZvPlistValue *date = nullptr;
  if (ZvPlistReadFile(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain), &domain))
    date = domain.get("update_lastDate");
  // An unreadable file, a missing key and a value of another type all count as no check so far.
  if (!date || date->type() != ZvPlistValue::Type::Date) {
    m_label = SALocalizedString("Did not check yet.", "", "Update");
    return;
  }
  std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kLong,
                                                                             icu::DateFormat::kLong));
  icu::UnicodeString text;
  // ICU wants milliseconds since 1970, while the stored value counts seconds from 2001: a stored 0
  // becomes 978307200000, the start of 2001 in UTC.
  if (f) f->format((date->dateValue() + kSecondsFrom1970To2001) * 1000.0, text);
  std::string when;
  text.toUTF8String(when);
  std::string format = SALocalizedString("Last check date : %@", "", "Update");
  const size_t at = format.find("%@");
  // A translation without the placeholder is shown as it stands, without the date.
  m_label = at == std::string::npos ? format : format.replace(at, 2, when);
}

std::string SAUpdatePanel::updateProgramPath() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink adds no terminating zero, so the string is built from the returned length. Failure
  // gives an empty path, which checkNow turns into false.
  if (n <= 0) return {};
  std::string dir(exe, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/zv-update";
}

bool SAUpdatePanel::checkNow() {
  const std::string path = updateProgramPath();
  if (path.empty()) return false;
  if (!m_launcher(path)) return false;
  ZvLog(ZvLogInfo, "Settara", "launched : %s", path.c_str());
  return true;
}
