// Enabler: registers and enables the product's input methods once per user (and adds the
// IBus engine to the user's IBus engines), and manages its own login items (XDG autostart
// entries) and its user unit. Always exits 0; what it does goes to the log.
#include "ZvArgs.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvHelperKit.h"
#include "ZvLog.h"
#include "ZvTextInputSources.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

const char *const kTag = "Enabler";
const char *const kBundleIdentifier = "jp.pellavorni.Zorivane2.Enabler";
constexpr int kAuthorizationDenied = -60005;

std::string ownPath() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The folder exists and may be written, or could be created.
bool mayWrite(std::string folder) {
  while (!folder.empty()) {
    if (access(folder.c_str(), F_OK) == 0) return access(folder.c_str(), W_OK) == 0;
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return false;
    folder.resize(slash);
  }
  return false;
}

// kind 1 session, 2 global, anything else both. Empty when the list cannot be opened.
std::string openList(int kind) {
  if (kind == 1) return ZvSessionAutostartFolder();
  std::string folder = ZvGlobalAutostartFolder();
  if (!mayWrite(folder)) {
    ZvLog(ZvLogWarning, kTag, "error %d ! AuthorizationCopyrights", kAuthorizationDenied);
    return {};
  }
  return folder;
}

void removeFromLoginItem(int kind) {
  if (kind != 1 && kind != 2) {
    removeFromLoginItem(1);
    removeFromLoginItem(2);
    return;
  }
  std::string folder = openList(kind);
  if (folder.empty()) return;
  std::string self = ownPath();
  for (const ZvAutostartEntry &entry : ZvAutostartEntries(folder))
    if (!self.empty() && entry.program == self) unlink(entry.file.c_str());
}

void addToLoginItem(int kind) {
  removeFromLoginItem(kind);
  std::string folder = openList(kind);
  if (folder.empty()) return;
  if (!ZvAutostartInsertFirst(folder, kBundleIdentifier, ownPath())) ZvLog(ZvLogWarning, kTag, "could not add login item");
}

// The engine joins the user's IBus engines (GSettings org.freedesktop.ibus.general
// preload-engines), after the ones there; nothing when it is there already or IBus's
// settings are not installed.
void addToIBusEngines() {
  const char *const schemaId = "org.freedesktop.ibus.general", *const engine = "zorivane2";
  GSettingsSchemaSource *source = g_settings_schema_source_get_default();
  GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
  if (!schema) {
    ZvLog(ZvLogWarning, kTag, "no IBus settings (%s)", schemaId);
    return;
  }
  const bool hasKey = g_settings_schema_has_key(schema, "preload-engines");
  g_settings_schema_unref(schema);
  if (!hasKey) return;
  GSettings *settings = g_settings_new(schemaId);
  gchar **engines = g_settings_get_strv(settings, "preload-engines");
  std::vector<const gchar *> list;
  bool present = false;
  for (gchar **e = engines; e && *e; ++e) {
    present = present || std::strcmp(*e, engine) == 0;
    list.push_back(*e);
  }
  if (!present) {
    list.push_back(engine);
    list.push_back(nullptr);
    if (g_settings_set_strv(settings, "preload-engines", list.data())) {
      g_settings_sync();
      ZvLog(ZvLogWarning, kTag, "added to IBus's engines.");
    } else {
      ZvLog(ZvLogWarning, kTag, "could not add to IBus's engines");
    }
  }
  g_strfreev(engines);
  g_object_unref(settings);
}

// Registers and enables the listed input methods; false when the list is missing.
bool enableInputMethods() {
  ZvPlistValue list;
  const std::string listPath = VoFileDefaults::standardDataPath() + "/enabler/inputMethodList.plist";
  if (!ZvPlistReadFile(listPath, &list) || !list.arrayValue()) {
    ZvLog(ZvLogWarning, kTag, "no inputMethodList (%s)", listPath.c_str());
    return false;
  }
  ZvTisRegistry tis;
  for (const ZvPlistValue &item : *list.arrayValue()) {
    const ZvPlistValue *p = item.get("Path");
    const std::string *given = p ? p->stringValue() : nullptr;
    ZvPlistValue info;
    if (!given) {
      ZvLog(ZvLogWarning, kTag, "no Path");
      continue;
    }
    // The list names the bundle in parameterised form ("$(STANDARD_DATA)").
    const std::string expanded = VoFileDefaults::pathByExpandingParameter(*given);
    const std::string *path = &expanded;
    if (expanded.empty() || !ZvPlistReadFile(*path + "/Info.plist", &info)) {
      ZvLog(ZvLogWarning, kTag, "no bundle");
      continue;
    }
    const ZvPlistValue *idValue = info.get("CFBundleIdentifier");
    const std::string *bundleId = idValue ? idValue->stringValue() : nullptr;
    if (!bundleId || bundleId->empty()) {
      ZvLog(ZvLogWarning, kTag, "no %s", "kTISPropertyBundleID");
      continue;
    }
    int status = tis.registerInputSource(*path);
    if (status == 0)
      ZvLog(ZvLogWarning, kTag, "registered.");
    else
      ZvLog(ZvLogWarning, kTag, "not registered. %d", status);
    for (const ZvInputSource &s : tis.list(true))
      if (s.bundleIdentifier == *bundleId) tis.enable(s.identifier);
  }
  addToIBusEngines();
  VoPreferences defaults(kBundleIdentifier);
  defaults.setBool("Enabled", true);
  return true;
}

// The user unit that runs the enabler at the next login of every user.
void installLaunchAgent() {
  std::string folder = VoFileDefaults::sysRoot() + "/etc/systemd/user";
  std::string path = folder + "/" + kBundleIdentifier + ".service";
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  for (size_t i = 1; (i = folder.find('/', i)) != std::string::npos; ++i) mkdir(folder.substr(0, i).c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  bool ok;
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "[Unit]\nDescription=" << kBundleIdentifier << "\n\n[Service]\nType=oneshot\nExecStart=\"" << ownPath()
        << "\"\n\n[Install]\nWantedBy=default.target\n";
    out.flush();
    ok = static_cast<bool>(out);
  }
  ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
  if (ok) {
    // RunAtLoad: enabled for every user's session.
    std::string wants = folder + "/default.target.wants";
    mkdir(wants.c_str(), 0755);
    std::string link = wants + "/" + kBundleIdentifier + ".service";
    unlink(link.c_str());
    ok = symlink(path.c_str(), link.c_str()) == 0;
  } else {
    unlink(tmp.c_str());
  }
  if (!ok) ZvLog(ZvLogWarning, kTag, "could not write the LaunchAgent %s: %s", path.c_str(), std::strerror(errno));
}

}  // namespace

int main(int argc, char **argv) {
  bool add = false, remove = false, enable = false, install = false;
  std::string kindName;
  ZvArgs args("zv-enabler");
  args.flag("--add", &add).flag("--remove", &remove).flag("--enable", &enable).flag("--install", &install);
  args.positional("<kind>", &kindName, false);
  if (!args.parse(argc, argv)) ZvLog(ZvLogWarning, kTag, "%s", args.error().c_str());
  const std::string option = add ? "--add" : remove ? "--remove" : enable ? "--enable" : install ? "--install" : "";
  int kind = kindName == "session" ? 1 : 2;
  if (option == "--add") {
    addToLoginItem(kind);
  } else if (option == "--remove") {
    removeFromLoginItem(kind);
  } else if (option == "--enable") {
    enableInputMethods();
    removeFromLoginItem(1);
  } else if (option == "--install") {
    removeFromLoginItem(1);
    installLaunchAgent();
  } else {
    if (VoPreferences(kBundleIdentifier).boolForKey("Enabled", false))
      ZvLog(ZvLogWarning, kTag, "already enabled at once.");
    else
      enableInputMethods();
    removeFromLoginItem(1);
  }
  return 0;
}
