/*
 * Opens bundle folders, loads their shared objects, and looks up their classes, resources and
 * translated strings. bundleWithPath() reads Info.plist and shares one live object per path;
 * load() opens the executable and hands the classes it declares to registerClasses(), which fills
 * both the bundle's own list and the process-wide type table behind bundleForClass(). The registry
 * and each bundle's mutable state are guarded by lock(). Strings tables are parsed on first use by
 * StringsReader and then kept, per bundle or, for ZvStringsTableAtPath(), per process under a
 * separate mutex.
 */
#include "ZvBundle.h"

#include "ZvLog.h"
#include "ZvUnicode.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <mutex>

namespace {

// Recursive because the locked functions call each other: load() calls registerClasses(), which
// calls bundleWithPath(), and each takes the lock. A plain mutex would deadlock there.
std::recursive_mutex &lock() {
  static std::recursive_mutex m;
  return m;
}

struct Registry {
  // Weak, so that looking a bundle up does not keep it alive. byType holds strong pointers
  // instead, which is what keeps a bundle with registered classes for the rest of the process.
  std::map<std::string, std::weak_ptr<ZvBundle>> byPath;
  std::map<std::type_index, std::shared_ptr<ZvBundle>> byType;  // loaded bundles stay
  std::shared_ptr<ZvBundle> main;
};
Registry &registry() {
  static Registry r;
  return r;
}

bool isFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reader of the strings-table syntax.
struct StringsReader {
  // A reference, so the text must outlive the reader. i is the next unread byte, and the methods
  // move it forward.
  const std::string &s;
  size_t i = 0;

  // Skips blanks and comments. False means a block comment without an end; a line comment may
  // simply run to the end of the text.
  bool skipSpace() {
    while (i < s.size()) {
      char c = s[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
      } else if (s.compare(i, 2, "/*") == 0) {
        size_t end = s.find("*/", i + 2);
        if (end == std::string::npos) return false;
        i = end + 2;
      } else if (s.compare(i, 2, "//") == 0) {
        size_t end = s.find('\n', i);
        i = end == std::string::npos ? s.size() : end + 1;
      } else {
        break;
      }
    }
    return true;
  }

  // Reads one quoted string from i and appends its decoded text to out. On success i stands just
  // behind the closing quote; on failure out may hold part of the string.
  bool quoted(std::string *out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size()) {
      char c = s[i++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i >= s.size()) return false;
      char e = s[i++];
      switch (e) {
        case 'n': *out += '\n'; break;
        case 't': *out += '\t'; break;
        case 'r': *out += '\r'; break;
        case 'U':
        case 'u': {
          // Exactly four hex digits must follow. For \U3012, v grows through 0x3, 0x30, 0x301 to
          // 0x3012, which is stored as the UTF-8 bytes E3 80 92.
          if (i + 4 > s.size()) return false;
          uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            char h = s[i++];
            int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v << 4 | static_cast<uint32_t>(d);
          }
          ZvUTF8Append(*out, v);  // a surrogate as U+FFFD
          break;
        }
        // Covers \" and \\, and any other escape too, which gives the bare character: \q becomes
        // q.
        default: *out += e; break;
      }
    }
    return false;
  }
};

}  // namespace

bool ZvParseStringsTable(const std::string &text, std::map<std::string, std::string> *out) {
  StringsReader r{text};
  // Steps over a UTF-8 byte order mark, which would otherwise fail as a key without a quote.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) r.i = 3;
  for (;;) {
    if (!r.skipSpace()) return false;
    if (r.i >= text.size()) return true;
    std::string key, value;
    if (!r.quoted(&key) || !r.skipSpace()) return false;
    // A key may stand alone: "k"; is stored with "k" as its own value.
    if (r.i < text.size() && text[r.i] == '=') {
      ++r.i;
      if (!r.skipSpace() || !r.quoted(&value) || !r.skipSpace()) return false;
    } else {
      value = key;
    }
    // The pair is stored after its semicolon has been seen, so an unfinished last pair is left
    // out. A repeated key takes the later value.
    if (r.i >= text.size() || text[r.i] != ';') return false;
    ++r.i;
    (*out)[key] = value;
  }
}

std::shared_ptr<ZvBundle> ZvBundle::bundleWithPath(const std::string &path) {
  if (path.empty()) return nullptr;
  std::lock_guard<std::recursive_mutex> g(lock());
  auto &byPath = registry().byPath;
  auto it = byPath.find(path);
  if (it != byPath.end()) {
    // An entry whose bundle is gone stays in the map with an expired pointer. The code then falls
    // through, reads Info.plist again and replaces the entry.
    if (auto b = it->second.lock()) return b;
  }
  ZvPlistValue info;
  if (!ZvPlistReadFile(path + "/Info.plist", &info) || !info.dictionaryValue()) return nullptr;
  auto bundle = std::make_shared<ZvBundle>(path, std::move(info));
  byPath[path] = bundle;
  return bundle;
}

std::shared_ptr<ZvBundle> ZvBundle::mainBundle() {
  std::lock_guard<std::recursive_mutex> g(lock());
  return registry().main;
}

void ZvBundle::setMainBundle(std::shared_ptr<ZvBundle> bundle) {
  std::lock_guard<std::recursive_mutex> g(lock());
  registry().main = std::move(bundle);
}

std::shared_ptr<ZvBundle> ZvBundle::bundleForClass(const std::type_info &type) {
  std::lock_guard<std::recursive_mutex> g(lock());
  auto it = registry().byType.find(std::type_index(type));
  // The match is on the exact type registered; a subclass that was not registered itself gets the
  // main bundle, which may be null.
  if (it != registry().byType.end()) return it->second;
  return registry().main;
}

void ZvBundle::registerClasses(const ZvBundleClassRegistry &classes) {
  std::lock_guard<std::recursive_mutex> g(lock());
  for (const ZvBundleClass &c : classes.classes) {
    m_classes.push_back(c);
    // The type table needs a shared owner of this object, and the path lookup supplies it. If the
    // lookup answers another object, as for a bundle built directly with the constructor, the type
    // is not recorded, though the class is still found by name.
    std::shared_ptr<ZvBundle> self = bundleWithPath(m_path);
    if (self.get() == this) registry().byType[c.type] = self;
  }
  // Registering counts as loading: a later load() returns true without opening an executable.
  m_loaded = true;
}

const ZvPlistValue *ZvBundle::objectForInfoDictionaryKey(const std::string &key) const {
  return m_info.get(key);
}

std::string ZvBundle::bundleIdentifier() const {
  const ZvPlistValue *v = m_info.get("CFBundleIdentifier");
  return v && v->stringValue() ? *v->stringValue() : std::string();
}

bool ZvBundle::isLoaded() const {
  std::lock_guard<std::recursive_mutex> g(lock());
  return m_loaded;
}

bool ZvBundle::load(std::string *error) {
  std::lock_guard<std::recursive_mutex> g(lock());
  if (m_loaded) return true;
  const ZvPlistValue *exe = m_info.get("CFBundleExecutable");
  if (!exe || !exe->stringValue() || exe->stringValue()->empty()) {
    m_loaded = true;
    return true;
  }
  const std::string &name = *exe->stringValue();
  // The executable must sit directly in the bundle folder, so a name such as "../x.so" is refused
  // before dlopen.
  if (name.find('/') != std::string::npos || name == "." || name == "..") {
    if (error) *error = "invalid executable name " + name;
    return false;
  }
  std::string file = m_path + "/" + name;
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps
  // this object's symbols from resolving those of objects loaded later, as every bundle exports
  // the same register function name.
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = dlerror();
    return false;
  }
  auto reg = reinterpret_cast<ZvBundleRegisterFunction>(dlsym(handle, kZvBundleRegisterSymbol));
  if (!reg) {
    if (error) *error = file + ": no " + kZvBundleRegisterSymbol;
    // Nothing from the object has been registered yet, so it can still be closed.
    dlclose(handle);
    return false;
  }
  ZvBundleClassRegistry classes;
  reg(&classes);
  m_handle = handle;  // never closed: objects of its classes may outlive the bundle object
  registerClasses(classes);
  return true;
}

// Null until the class has been registered, even when Info.plist names one.
const ZvBundleClass *ZvBundle::principalClass() const {
  const ZvPlistValue *v = m_info.get("NSPrincipalClass");
  if (!v || !v->stringValue()) return nullptr;
  return classNamed(*v->stringValue());
}

const ZvBundleClass *ZvBundle::classNamed(const std::string &name) const {
  std::lock_guard<std::recursive_mutex> g(lock());
  for (const ZvBundleClass &c : m_classes)
    if (c.name == name) return &c;
  return nullptr;
}

std::string ZvBundle::pathForResource(const std::string &name, const std::string &type) const {
  // Two dots anywhere refuse the name, so "a..b" finds nothing either.
  if (name.empty() || name.find("..") != std::string::npos) return {};
  std::string file = type.empty() ? name : name + "." + type;
  // The first file found wins, so a translated copy hides the one directly in Resources. The
  // folder order is fixed and does not follow the user's language.
  for (const char *folder : {"/ja.lproj/", "/Base.lproj/", "/en.lproj/", "/"}) {
    std::string p = resourcePath() + folder + file;
    if (isFile(p)) return p;
  }
  return {};
}

namespace {

// The pairs of the strings file at path into t (none when it cannot be read).
void readStringsFile(const std::string &path, std::map<std::string, std::string> *t) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A syntax error is logged, and the pairs read before it stay in use.
  if (!ZvParseStringsTable(text, t)) ZvLog(ZvLogWarning, "ZvBundle", "%s: bad strings table", path.c_str());
}

}  // namespace

const std::map<std::string, std::string> &ZvStringsTableAtPath(const std::string &path) {
  static std::mutex lock;
  static std::map<std::string, std::map<std::string, std::string>> tables;
  std::lock_guard<std::mutex> g(lock);
  // The entry is made and filled under the lock, so no thread sees a half-read table. Map entries
  // do not move when others are added, so the returned reference stays good after the lock is
  // released.
  auto [it, added] = tables.try_emplace(path);
  if (added) readStringsFile(path, &it->second);
  return it->second;
}

const std::map<std::string, std::string> &ZvBundle::table(const std::string &name) const {
  std::lock_guard<std::recursive_mutex> g(lock());
  auto it = m_tables.find(name);
  if (it != m_tables.end()) return it->second;
  // The entry is made before the file is sought, so a missing table is remembered as empty and not
  // looked for again.
  std::map<std::string, std::string> &t = m_tables[name];
  std::string path = pathForResource(name, "strings");
  if (!path.empty()) readStringsFile(path, &t);
  return t;
}

std::string ZvBundle::localizedStringForKey(const std::string &key, const std::string &value,
                                            const std::string &tableName) const {
  if (key.empty()) return value;
  const auto &t = table(tableName.empty() ? "Localizable" : tableName);
  auto it = t.find(key);
  // A key found with an empty value gives that empty value; the fallbacks apply to missing keys
  // alone.
  if (it != t.end()) return it->second;
  return value.empty() ? key : value;
}
