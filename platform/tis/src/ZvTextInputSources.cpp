/*
 * Keeps the input-source registry by reading its property-list file into a Registry value,
 * changing that value in memory and writing it back. An object holds nothing but the path, so a
 * change saved through one object is seen by the next call on another with the same path. Queries
 * end after load; the changing methods check their argument and find their target first, and reach
 * save only when that succeeded. The selection is a single identifier kept beside the list, and
 * the selected field of a source is derived from it during load.
 */
#include "ZvTextInputSources.h"

#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <sys/stat.h>

#include <utility>

namespace {

const char *const kTag = "tis";

struct Registry {
  std::vector<ZvInputSource> sources;
  std::string selected;
};

// A missing key and a value of another type both give the empty string, which the callers treat as
// absent.
std::string str(const ZvPlistValue &dict, const char *key) {
  const ZvPlistValue *v = dict.get(key);
  const std::string *s = v ? v->stringValue() : nullptr;
  return s ? *s : std::string();
}

bool flag(const ZvPlistValue &dict, const char *key, bool fallback) {
  const ZvPlistValue *v = dict.get(key);
  double d = 0;
  return v && v->numberValue(&d) ? d != 0 : fallback;
}

// A file that cannot be read gives an empty registry, so the first registration needs no existing
// file.
Registry load(const std::string &path) {
  Registry r;
  ZvPlistValue root;
  if (!ZvPlistReadFile(path, &root)) return r;
  r.selected = str(root, "Selected");
  const ZvPlistValue *list = root.get("Sources");
  if (!list || !list->arrayValue()) return r;
  for (const ZvPlistValue &item : *list->arrayValue()) {
    ZvInputSource s;
    s.identifier = str(item, "InputSourceID");
    // Skipping empty identifiers also keeps an empty selection from matching a source two steps
    // below.
    if (s.identifier.empty()) continue;
    s.bundleIdentifier = str(item, "BundleID");
    s.bundlePath = str(item, "BundlePath");
    s.enabled = flag(item, "Enabled", false);
    s.selectable = flag(item, "Selectable", true);
    s.selected = s.identifier == r.selected;
    r.sources.push_back(std::move(s));
  }
  return r;
}

bool makeParents(const std::string &path) {
  // Starting at 1 skips the root slash, and the part after the last slash is left for the file:
  // "/a/b/c.plist" makes "/a", then "/a/b".
  for (size_t i = 1; (i = path.find('/', i)) != std::string::npos; ++i) {
    std::string dir = path.substr(0, i);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

int save(const std::string &path, const Registry &r) {
  ZvPlistValue::Array list;
  // The selected field is not written per source; "Selected" in the root carries it, so the two
  // cannot disagree in the file.
  for (const ZvInputSource &s : r.sources) {
    ZvPlistValue item = ZvPlistValue::dictionary();
    item.set("InputSourceID", ZvPlistValue::string(s.identifier));
    item.set("BundleID", ZvPlistValue::string(s.bundleIdentifier));
    item.set("BundlePath", ZvPlistValue::string(s.bundlePath));
    item.set("Enabled", ZvPlistValue::boolean(s.enabled));
    item.set("Selectable", ZvPlistValue::boolean(s.selectable));
    list.push_back(std::move(item));
  }
  ZvPlistValue root = ZvPlistValue::dictionary();
  root.set("Sources", ZvPlistValue::array(std::move(list)));
  root.set("Selected", ZvPlistValue::string(r.selected));
  if (!makeParents(path) || !ZvPlistWriteFile(path, root, ZvPlistFormat::XML)) {
    ZvLog(ZvLogError, kTag, "cannot write %s", path.c_str());
    return kZvTisWriteErr;
  }
  return 0;
}

}  // namespace

ZvTisRegistry::ZvTisRegistry(std::string path) : m_path(std::move(path)) {}

std::string ZvTisRegistry::defaultPath() { return VoFileDefaults::userDataPath() + "/InputSources.plist"; }

int ZvTisRegistry::registerInputSource(const std::string &bundlePath) {
  if (bundlePath.empty()) return kZvTisParamErr;
  ZvPlistValue info;
  // The bundle is read and checked before the registry is touched, so a bad bundle leaves the file
  // as it was.
  if (!ZvPlistReadFile(bundlePath + "/Info.plist", &info)) return kZvTisNotFound;
  std::string bundleId = str(info, "CFBundleIdentifier");
  if (bundleId.empty()) return kZvTisParamErr;
  std::vector<std::string> ids{bundleId};
  const ZvPlistValue *modes = info.get("ComponentInputModeDict");
  const ZvPlistValue *list = modes ? modes->get("tsInputModeListKey") : nullptr;
  if (list && list->dictionaryValue())
    for (const auto &mode : *list->dictionaryValue()) ids.push_back(mode.first);
  Registry r = load(m_path);
  for (const std::string &id : ids) {
    bool found = false;
    for (ZvInputSource &s : r.sources) {
      if (s.identifier != id) continue;
      // A known source gets its bundle data refreshed but keeps its enabled and selectable flags,
      // so registering again does not undo the user's choice.
      s.bundleIdentifier = bundleId;
      s.bundlePath = bundlePath;
      found = true;
    }
    // The bundle's own source is selectable only when it has no modes. With two modes ids holds
    // three entries, so the bundle is added unselectable and both modes selectable.
    if (!found) r.sources.push_back(ZvInputSource{id, bundleId, bundlePath, false, id != bundleId || ids.size() == 1, false});
  }
  return save(m_path, r);
}

std::vector<ZvInputSource> ZvTisRegistry::list(bool includeAllInstalled) const {
  std::vector<ZvInputSource> out;
  for (ZvInputSource &s : load(m_path).sources)
    if (includeAllInstalled || s.enabled) out.push_back(std::move(s));
  return out;
}

std::vector<ZvInputSource> ZvTisRegistry::sourcesWithIdentifier(const std::string &identifier,
                                                                 bool includeAllInstalled) const {
  std::vector<ZvInputSource> out;
  for (ZvInputSource &s : list(includeAllInstalled))
    if (s.identifier == identifier) out.push_back(std::move(s));
  return out;
}

int ZvTisRegistry::setEnabled(const std::string &identifier, bool enabled) {
  if (identifier.empty()) return kZvTisParamErr;
  Registry r = load(m_path);
  bool found = false;
  for (ZvInputSource &s : r.sources) {
    if (s.identifier != identifier) continue;
    s.enabled = enabled;
    found = true;
  }
  if (!found) return kZvTisNotFound;
  // A disabled source must not stay selected, so its selection is dropped in the same save.
  if (!enabled && r.selected == identifier) r.selected.clear();
  return save(m_path, r);
}

int ZvTisRegistry::enable(const std::string &identifier) { return setEnabled(identifier, true); }
int ZvTisRegistry::disable(const std::string &identifier) { return setEnabled(identifier, false); }

int ZvTisRegistry::select(const std::string &identifier) {
  if (identifier.empty()) return kZvTisParamErr;
  Registry r = load(m_path);
  for (const ZvInputSource &s : r.sources) {
    // A source that is disabled or not selectable is passed over like a wrong name, so the caller
    // gets kZvTisNotFound for all three.
    if (s.identifier != identifier || !s.enabled || !s.selectable) continue;
    r.selected = identifier;
    return save(m_path, r);
  }
  return kZvTisNotFound;
}

std::string ZvTisRegistry::selected() const { return load(m_path).selected; }

int ZvTisRegistry::unregisterBundle(const std::string &bundleIdentifier) {
  if (bundleIdentifier.empty()) return kZvTisParamErr;
  Registry r = load(m_path);
  size_t before = r.sources.size();
  // Modes carry the bundle identifier too, so they go with it; the selection is cleared while the
  // identifier is still at hand.
  std::erase_if(r.sources, [&](const ZvInputSource &s) {
    if (s.bundleIdentifier != bundleIdentifier) return false;
    if (r.selected == s.identifier) r.selected.clear();
    return true;
  });
  return r.sources.size() == before ? kZvTisNotFound : save(m_path, r);
}
