/*
 * Keeps property-list settings in memory and in step with a file that several processes may write.
 * Instances of one domain share a Domain object, which holds the values, the unwritten changes and
 * the folder watch. Reads come from the values; a write changes them, joins the pending list and
 * is merged into the file by flush, at once or when the outermost batch ends. A change seen by the
 * watch goes to the observing instances, which reload and post the notification. The state has no
 * locks, so everything runs on the main thread.
 */
#include "Votra/VoPreferences.h"

#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <vector>

// Shared through shared_ptr by the instances of a domain and freed with the last of them. The
// batch counter lives here too, so beginEditing on one instance also holds back writes made
// through another.
struct VoPreferences::Domain {
  std::string name;
  std::string path;
  // Always a dictionary: load and flush check a parsed file before taking it over. saveToURL
  // relies on this when it dereferences dictionaryValue() without a test.
  ZvPlistValue values = ZvPlistValue::dictionary();
  // Tells our own writes from foreign ones: flush stores the bytes it wrote, so the event caused
  // by that write compares equal in fileEvent and is dropped.
  std::vector<uint8_t> seen;  // the file's bytes as last read
  ZvFileMonitor::Id watch = 0;
  // Raw pointers, so an instance must take itself out before it dies; its destructor does.
  std::vector<VoPreferences *> observers;
  // Writes not yet in the file: key and value (null removes), in order.
  std::vector<std::pair<std::string, ZvPlistValue>> pending;
  bool clearPending = false;  // the file's keys are replaced, not merged
  int editing = 0;
  bool lastWriteOK = true;

  void applyPending(ZvPlistValue *base) const {
    // The clearing comes first, so that writes made after it survive. The rest is replayed in
    // order and the last write of a key wins: a set to 1 and then removed ends up absent.
    if (clearPending) *base = ZvPlistValue::dictionary();
    for (const auto &[key, value] : pending) {
      if (value.isNull())
        base->remove(key);
      else
        base->set(key, value);
    }
  }

  // Writes the pending changes over what the file holds now.
  void flush() {
    // An empty batch leaves the file untouched.
    if (pending.empty() && !clearPending) return;
    ZvPlistValue base = ZvPlistValue::dictionary();
    // Merges with the file as it is now. If we loaded a=1, b=2, another process has since written
    // b=5 and c=3 is pending, the result is a=1, b=5, c=3; writing our own values would bring back
    // b=2.
    std::vector<uint8_t> now = readBytes(path);
    ZvPlistValue parsed;
    if (!now.empty() && ZvPlistParse(now.data(), now.size(), &parsed) && parsed.dictionaryValue())
      base = std::move(parsed);
    else if (!now.empty())
      base = values;  // a damaged file: our own view of the domain replaces it
    applyPending(&base);
    pending.clear();
    clearPending = false;
    values = base;
    std::vector<uint8_t> bytes;
    // Serialized here as well as written, because seen needs the bytes. A domain without a path
    // fails at the first test and lives in memory only.
    lastWriteOK = !path.empty() && ZvPlistSerialize(base, ZvPlistFormat::XML, &bytes) &&
                  ZvPlistWriteFile(path, base, ZvPlistFormat::XML);
    if (lastWriteOK)
      seen = std::move(bytes);
    else
      ZvLog(ZvLogError, "VoPreferences", "cannot write preferences : %s", path.c_str());
  }

  void write(const std::string &key, ZvPlistValue value) {
    if (value.isNull())
      values.remove(key);
    else
      values.set(key, value);
    // Recorded even outside a batch, since flush works from this list and not from values.
    pending.emplace_back(key, std::move(value));
    if (editing == 0) flush();
  }

  // A missing, unreadable or empty file gives the same empty result, so deleting the file counts
  // as a change to an empty domain.
  static std::vector<uint8_t> readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}) : std::vector<uint8_t>();
  }

  void load() {
    if (!path.empty()) ZvPlistRemoveLeftoversOnce(path);  // what a crashed write left
    seen = readBytes(path);
    ZvPlistValue v;
    if (!seen.empty() && ZvPlistParse(seen.data(), seen.size(), &v) && v.dictionaryValue()) {
      values = std::move(v);
    } else {
      if (!seen.empty()) ZvLog(ZvLogWarning, "VoPreferences", "unreadable preferences : %s", path.c_str());
      values = ZvPlistValue::dictionary();
    }
    applyPending(&values);  // a batch in progress stays in force
  }

  void fileEvent() {
    if (readBytes(path) == seen) return;
    // Works on a copy because a handler may add or remove observers, which would invalidate
    // iteration over the list itself. The search before each call skips an instance that was
    // removed by an earlier handler.
    std::vector<VoPreferences *> targets = observers;
    // With nobody observing, the shared values must still follow the file.
    if (targets.empty()) {
      load();
      return;
    }
    for (VoPreferences *p : targets)
      if (std::find(observers.begin(), observers.end(), p) != observers.end()) p->preferencesDidChangeInOtherProcess();
  }

  ~Domain() {
    if (watch) ZvFileMonitor::shared().unwatch(watch);
  }
};

namespace {

// Weak entries let a Domain die with its last instance. The map is never destroyed, so it stays
// usable by code that runs during process exit.
std::map<std::string, std::weak_ptr<VoPreferences::Domain>> &domains() {
  static auto *map = new std::map<std::string, std::weak_ptr<VoPreferences::Domain>>();
  return *map;
}

// Owns its instances, so pointers from defaultsForApplication stay valid until resetForTesting.
std::map<std::string, std::unique_ptr<VoPreferences>> &applicationDefaults() {
  static auto *map = new std::map<std::string, std::unique_ptr<VoPreferences>>();
  return *map;
}

VoPreferences *&sharedInstance() {
  static VoPreferences *shared = nullptr;
  return shared;
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the leading
// slash, and a level that already exists is no error.
bool makeFolders(const std::string &folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      std::string part = folder.substr(0, i);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

VoPreferences::VoPreferences(const std::string &domain) {
  std::string path = VoFileDefaults::preferencesFileForDomain(domain);
  auto &known = domains();
  auto it = known.find(domain);
  if (it != known.end()) m_domain = it->second.lock();
  // The file's path can change for the same name, as when tests move the home folder; a Domain
  // bound to the old path is then not reused.
  if (!m_domain || m_domain->path != path) {
    m_domain = std::make_shared<Domain>();
    m_domain->name = domain;
    m_domain->path = path;
    m_domain->load();
    if (!path.empty()) {
      std::string folder = path.substr(0, path.find_last_of('/'));
      makeFolders(folder);
      std::string file = path.substr(path.find_last_of('/') + 1);
      std::weak_ptr<Domain> weak = m_domain;
      // Watches the folder because a write replaces the file by rename, and a watch on the file
      // would stay with the old one. The weak pointer keeps the callback from holding the Domain
      // alive, which would stop its destructor from ending the watch.
      m_domain->watch = ZvFileMonitor::shared().watchFolder(folder, [weak, file](const std::string &name, uint32_t) {
        if (name != file) return;
        if (auto d = weak.lock()) d->fileEvent();
      });
      if (!m_domain->watch) ZvLog(ZvLogWarning, "VoPreferences", "cannot watch %s", folder.c_str());
    }
    known[domain] = m_domain;
  }
  observeOtherProcesses();
}

VoPreferences::~VoPreferences() {
  stopObservingOtherProcesses();
  if (sharedInstance() == this) sharedInstance() = nullptr;
}

VoPreferences *VoPreferences::sharedPreferences() {
  VoPreferences *&shared = sharedInstance();
  if (!shared) shared = new VoPreferences(kVoInputMethodDomain);
  return shared;
}

void VoPreferences::resetForTesting() {
  applicationDefaults().clear();
  delete sharedInstance();
  sharedInstance() = nullptr;
  domains().clear();
}

void VoPreferences::reload() { m_domain->load(); }

void VoPreferences::preferencesDidChangeInOtherProcess() {
  // Reloads first, so that listeners already read the new values.
  reload();
  ZvNotificationCenter::defaultCenter().post(kVoPreferencesDidChangeNotification, this);
}

void VoPreferences::stopObservingOtherProcesses() {
  if (!m_observing) return;
  std::erase(m_domain->observers, this);
  m_observing = false;
}

void VoPreferences::observeOtherProcesses() {
  if (m_observing) return;
  m_domain->observers.push_back(this);
  m_observing = true;
}

// The pointer comes from the shared values, which a write or reload alters or replaces. Copy the
// value to keep it longer.
const ZvPlistValue *VoPreferences::valueForKey(const std::string &key) const { return m_domain->values.get(key); }

ZvPlistValue VoPreferences::valueForKey(const std::string &key, const ZvPlistValue &defaultValue) const {
  const ZvPlistValue *v = valueForKey(key);
  return v ? *v : defaultValue;
}

namespace {
// Words match only in these spellings. Other strings must be numbers to the last character: "12"
// gives 12, while "12px" and "" fail and lead to the default.
bool numberOf(const ZvPlistValue *v, double *out) {
  if (!v) return false;
  if (v->numberValue(out)) return true;
  if (const std::string *s = v->stringValue()) {
    if (*s == "YES" || *s == "true") {
      *out = 1;
      return true;
    }
    if (*s == "NO" || *s == "false") {
      *out = 0;
      return true;
    }
    char *end = nullptr;
    double d = std::strtod(s->c_str(), &end);
    if (end != s->c_str() && *end == '\0') {
      *out = d;
      return true;
    }
  }
  return false;
}
}  // namespace

long VoPreferences::intForKey(const std::string &key, long defaultValue) const {
  const ZvPlistValue *v = valueForKey(key);
  int64_t i = 0;
  // Integers are tried first because a double is exact only up to 2^53: 9007199254740993 would
  // come back as 9007199254740992.
  if (v && v->integerValue(&i)) return static_cast<long>(i);
  double d = 0;
  // The bounds lie just inside the 64-bit range, as casting a larger double is undefined. NaN
  // fails both comparisons and gives the default. The cast cuts toward zero: 2.9 becomes 2.
  if (numberOf(v, &d) && d > -9.2e18 && d < 9.2e18) return static_cast<long>(d);
  return defaultValue;
}

bool VoPreferences::boolForKey(const std::string &key, bool defaultValue) const {
  double d = 0;
  return numberOf(valueForKey(key), &d) ? d != 0 : defaultValue;
}

double VoPreferences::floatForKey(const std::string &key, double defaultValue) const {
  double d = 0;
  return numberOf(valueForKey(key), &d) ? d : defaultValue;
}

const std::string &VoPreferences::domain() const { return m_domain->name; }
std::string VoPreferences::path() const { return m_domain->path; }

void VoPreferences::setValue(const std::string &key, const ZvPlistValue *value) {
  m_domain->write(key, value ? *value : ZvPlistValue());
}
void VoPreferences::setValue(const std::string &key, const ZvPlistValue &value) { m_domain->write(key, value); }
void VoPreferences::removeValueForKey(const std::string &key) { m_domain->write(key, ZvPlistValue()); }
void VoPreferences::setBool(const std::string &key, bool value) { m_domain->write(key, ZvPlistValue::boolean(value)); }
void VoPreferences::setInt(const std::string &key, int32_t value) { m_domain->write(key, ZvPlistValue::integer(value)); }
void VoPreferences::setFloat(const std::string &key, float value) { m_domain->write(key, ZvPlistValue::real(value)); }

void VoPreferences::beginEditing() { ++m_domain->editing; }

void VoPreferences::endEditing() {
  // A surplus endEditing is ignored; a negative count would keep later writes from being flushed.
  if (m_domain->editing == 0) return;
  if (--m_domain->editing == 0) m_domain->flush();
}

ZvPlistValue VoPreferences::dictionaryWithValuesForKeys(const std::vector<std::string> &keys) const {
  ZvPlistValue out = ZvPlistValue::dictionary();
  for (const std::string &key : keys) {
    const ZvPlistValue *v = valueForKey(key);
    out.set(key, v ? *v : ZvPlistValue());
  }
  return out;
}

void VoPreferences::setValuesForKeysWithDictionary(const ZvPlistValue &dictionary) {
  const ZvPlistValue::Dictionary *d = dictionary.dictionaryValue();
  if (!d) return;
  beginEditing();
  for (const auto &[key, value] : *d) m_domain->write(key, value);
  endEditing();
}

bool VoPreferences::saveToURL(const std::string &path, const std::vector<std::string> &ignoringKeys) const {
  if (path.empty()) return false;
  ZvPlistValue out = ZvPlistValue::dictionary();
  // Copies from memory, so writes of an unfinished batch are included.
  for (const auto &[key, value] : *m_domain->values.dictionaryValue())
    if (std::find(ignoringKeys.begin(), ignoringKeys.end(), key) == ignoringKeys.end()) out.set(key, value);
  return ZvPlistWriteFile(path, out, ZvPlistFormat::XML);
}

bool VoPreferences::readFromURL(const std::string &path, bool clearAllKeys) {
  ZvPlistValue file;
  // Everything that can fail comes before the first change.
  if (path.empty() || !ZvPlistReadFile(path, &file) || !file.dictionaryValue()) return false;
  beginEditing();
  if (clearAllKeys) {
    // Drops earlier writes of an outer batch. The clearing is applied before the pending list, so
    // they would otherwise return after it.
    m_domain->pending.clear();
    m_domain->clearPending = true;
    m_domain->values = ZvPlistValue::dictionary();
  }
  for (const auto &[key, value] : *file.dictionaryValue()) m_domain->write(key, value);
  endEditing();
  return true;
}

bool VoPreferences::lastWriteSucceeded() const { return m_domain->lastWriteOK; }

VoPreferences *VoPreferences::defaultsForApplication(const std::string &bundleIdentifier) {
  if (VoFileDefaults::preferencesFileForDomain(bundleIdentifier).empty()) return nullptr;
  // Keeps the input method's domain to one object, owned by the shared instance and not by the
  // map.
  if (bundleIdentifier == kVoInputMethodDomain) return sharedPreferences();
  auto &apps = applicationDefaults();
  std::unique_ptr<VoPreferences> &slot = apps[bundleIdentifier];
  if (!slot) slot = std::make_unique<VoPreferences>(bundleIdentifier);
  return slot.get();
}
