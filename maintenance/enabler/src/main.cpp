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

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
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

// Splits "de,us" and "nodeadkeys," into layouts with their variants.
std::vector<std::pair<std::string, std::string>> layoutList(const std::string &layouts, const std::string &variants) {
  std::vector<std::pair<std::string, std::string>> result;
  gchar **layout = g_strsplit(layouts.c_str(), ",", -1), **variant = g_strsplit(variants.c_str(), ",", -1);
  const guint variantCount = g_strv_length(variant);
  for (guint i = 0; layout[i]; ++i)
    if (*layout[i]) result.emplace_back(layout[i], i < variantCount ? variant[i] : "");
  g_strfreev(layout);
  g_strfreev(variant);
  return result;
}

// The values of "name: value" or NAME="value" lines.
std::string fieldOf(const std::string &text, const std::string &name, char separator) {
  std::string value;
  gchar **lines = g_strsplit(text.c_str(), "\n", -1);
  for (gchar **l = lines; *l; ++l) {
    gchar **field = g_strsplit(*l, std::string(1, separator).c_str(), 2);
    if (field[0] && field[1] && name == g_strstrip(field[0])) {
      std::string v = g_strstrip(field[1]);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      value = v;
    }
    g_strfreev(field);
  }
  g_strfreev(lines);
  return value;
}

// The desktop's keyboard layouts, each with its variant, as IBus's panel reads them
// ("setxkbmap -query": "layout: de,us" and "variant: nodeadkeys,"); without an answer (no
// X display at login, no setxkbmap) the system's keyboard settings (/etc/default/keyboard,
// which the X server starts with). Empty when neither says.
std::vector<std::pair<std::string, std::string>> desktopLayouts() {
  gchar *out = nullptr;
  gint status = 0;
  const gchar *argv[] = {"setxkbmap", "-query", nullptr};
  if (g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out,
                   nullptr, &status, nullptr)) {
    std::string query = g_spawn_check_wait_status(status, nullptr) ? out : "";
    g_free(out);
    auto layouts = layoutList(fieldOf(query, "layout", ':'), fieldOf(query, "variant", ':'));
    if (!layouts.empty()) return layouts;
  }
  gchar *text = nullptr;
  const std::string system = VoFileDefaults::sysRoot() + "/etc/default/keyboard";
  if (!g_file_get_contents(system.c_str(), &text, nullptr, nullptr)) return {};
  const std::string settings = text;
  g_free(text);
  return layoutList(fieldOf(settings, "XKBLAYOUT", '='), fieldOf(settings, "XKBVARIANT", '='));
}

// A keyboard engine IBus knows ("xkb:<layout>:<variant>:<language>").
struct KeyboardEngine {
  std::string name, layout, variant;
};

// The keyboard engines of IBus's component files, in the folders its daemon reads
// (IBUS_COMPONENT_PATH, else its own data folder), in file-name order.
std::vector<KeyboardEngine> ibusKeyboardEngines() {
  struct Reader {
    std::vector<KeyboardEngine> engines;
    std::vector<std::string> open;  // the elements the parser is in
    KeyboardEngine current;
  } reader;
  static const GMarkupParser parser = {
      [](GMarkupParseContext *, const gchar *element, const gchar **, const gchar **, gpointer data, GError **) {
        auto *r = static_cast<Reader *>(data);
        if (std::strcmp(element, "engine") == 0) r->current = {};
        r->open.emplace_back(element);
      },
      [](GMarkupParseContext *, const gchar *element, gpointer data, GError **) {
        auto *r = static_cast<Reader *>(data);
        if (!r->open.empty()) r->open.pop_back();
        if (std::strcmp(element, "engine") == 0 && g_str_has_prefix(r->current.name.c_str(), "xkb:"))
          r->engines.push_back(r->current);
      },
      [](GMarkupParseContext *, const gchar *text, gsize length, gpointer data, GError **) {
        auto *r = static_cast<Reader *>(data);
        const size_t depth = r->open.size();
        if (depth < 2 || r->open[depth - 2] != "engine") return;
        const std::string &element = r->open.back();
        std::string *field = element == "name"             ? &r->current.name
                             : element == "layout"         ? &r->current.layout
                             : element == "layout_variant" ? &r->current.variant
                                                           : nullptr;
        if (field) field->append(text, length);
      },
      nullptr, nullptr};
  std::vector<std::string> folders;
  if (const char *path = g_getenv("IBUS_COMPONENT_PATH")) {
    gchar **parts = g_strsplit(path, G_SEARCHPATH_SEPARATOR_S, -1);
    for (gchar **p = parts; *p; ++p)
      if (**p) folders.emplace_back(*p);
    g_strfreev(parts);
  } else {
    folders.emplace_back(ZV_IBUS_DATA_DIR "/component");
  }
  for (const std::string &folder : folders) {
    std::vector<std::string> files;
    if (GDir *dir = g_dir_open(folder.c_str(), 0, nullptr)) {
      while (const gchar *name = g_dir_read_name(dir))
        if (g_str_has_suffix(name, ".xml")) files.push_back(folder + "/" + name);
      g_dir_close(dir);
    }
    std::sort(files.begin(), files.end());
    for (const std::string &file : files) {
      gchar *text = nullptr;
      gsize length = 0;
      if (!g_file_get_contents(file.c_str(), &text, &length, nullptr)) continue;
      reader.open.clear();
      GMarkupParseContext *context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &reader, nullptr);
      g_markup_parse_context_parse(context, text, static_cast<gssize>(length), nullptr);
      g_markup_parse_context_free(context);
      g_free(text);
    }
  }
  return reader.engines;
}

// The engines a user with no engines starts with, as IBus's panel picks them: the keyboard
// engine of each of the desktop's layouts (IBus's US English in place of a layout it has no
// engine for, and when the layouts are not known).
std::vector<std::string> layoutEngines() {
  const std::string us = "xkb:us::eng";
  const std::vector<KeyboardEngine> known = ibusKeyboardEngines();
  std::vector<std::string> names;
  for (const auto &layout : desktopLayouts()) {
    auto engine = std::find_if(known.begin(), known.end(), [&](const KeyboardEngine &e) {
      return e.layout == layout.first && e.variant == layout.second;
    });
    const std::string &name = engine != known.end() ? engine->name : us;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (names.empty()) names.push_back(us);
  return names;
}

// The engine joins the user's IBus engines (GSettings org.freedesktop.ibus.general
// preload-engines), after the ones there; when there are none, after the user's keyboard
// layout, which would be lost otherwise. Nothing when it is there already or IBus's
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
  std::vector<std::string> list(engines, engines + g_strv_length(engines));
  g_strfreev(engines);
  if (list.empty()) list = layoutEngines();
  if (std::find(list.begin(), list.end(), engine) == list.end()) {
    list.push_back(engine);
    std::vector<const gchar *> names;
    for (const std::string &name : list) names.push_back(name.c_str());
    names.push_back(nullptr);
    if (g_settings_set_strv(settings, "preload-engines", names.data())) {
      g_settings_sync();
      ZvLog(ZvLogWarning, kTag, "added to IBus's engines.");
    } else {
      ZvLog(ZvLogWarning, kTag, "could not add to IBus's engines");
    }
  }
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

const char *const kUsage =
    "usage: zv-enabler [--enable | --add [session] | --remove [session] | --install | --help]\n"
    "  (none)     enable the input methods once for this user, then leave the session's login items\n"
    "  --enable   add the input methods to the system's and IBus's input sources (IBus's after the\n"
    "             keyboard layouts)\n"
    "  --add      add the enabler to the login items (\"session\": this session's, else everyone's)\n"
    "  --remove   remove it from those login items\n"
    "  --install  run it at the next login (a user unit) instead of a login item\n"
    "  --help     this text\n"
    "What it does goes to the log; the exit status is 0.\n";

int main(int argc, char **argv) {
  bool add = false, remove = false, enable = false, install = false, help = false;
  std::string kindName;
  ZvArgs args("zv-enabler");
  args.flag("--add", &add).flag("--remove", &remove).flag("--enable", &enable).flag("--install", &install);
  args.flag("--help", &help).flag("-h", &help);
  args.positional("<kind>", &kindName, false);
  const bool parsed = args.parse(argc, argv);
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!parsed) ZvLog(ZvLogWarning, kTag, "%s", args.error().c_str());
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
