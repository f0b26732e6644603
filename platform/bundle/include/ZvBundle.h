// Bundles: a folder with an XML "Info.plist", its resources and, for a loadable bundle, a
// shared object that registers its classes.
//
//   <bundle>/Info.plist                 keys such as CFBundleIdentifier, NSPrincipalClass
//   <bundle>/<CFBundleExecutable>       the shared object (dlopen'ed by load())
//   <bundle>/Resources/<name>.<type>    resources; "<lang>.lproj/" folders come first
//   <bundle>/Resources/<table>.strings  strings tables ("key" = "value"; with comments)
//
// The shared object exports `ZvBundleRegisterClasses(ZvBundleClassRegistry *)`, which adds
// one factory per class name. A class made by a bundle is a ZvBundleObject; bundleForClass()
// answers the bundle that registered the dynamic type of an object.
//
// Loading and the class tables are guarded by one lock, so bundles and their classes may be
// looked up from any thread; a ZvBundle is immutable once loaded.
#ifndef ZV_BUNDLE_H
#define ZV_BUNDLE_H

#include "ZvPlist.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

class ZvBundle;

// Root of every class a bundle makes.
class ZvBundleObject {
 public:
  virtual ~ZvBundleObject() = default;
};

struct ZvBundleClass {
  std::string name;
  std::type_index type = typeid(void);
  std::function<std::unique_ptr<ZvBundleObject>()> create;
};

class ZvBundleClassRegistry {
 public:
  template <class T>
  void add(const std::string &name) {
    add(ZvBundleClass{name, typeid(T), [] { return std::unique_ptr<ZvBundleObject>(new T()); }});
  }
  void add(ZvBundleClass c) { classes.push_back(std::move(c)); }
  std::vector<ZvBundleClass> classes;
};

extern "C" typedef void (*ZvBundleRegisterFunction)(ZvBundleClassRegistry *registry);
inline constexpr const char *kZvBundleRegisterSymbol = "ZvBundleRegisterClasses";

// Parses a strings table ("key" = "value"; pairs, C and C++ comments, backslash escapes
// \" \\ \n \t \r \UXXXX). False on a syntax error; pairs read before it are kept.
bool ZvParseStringsTable(const std::string &text, std::map<std::string, std::string> *out);
// The strings table of the file at path, read on first use and kept for the process (one per
// path; a missing file gives an empty table). Safe from any thread.
const std::map<std::string, std::string> &ZvStringsTableAtPath(const std::string &path);

class ZvBundle {
 public:
  // The bundle at path (one object per folder); null when the folder has no readable
  // Info.plist dictionary.
  static std::shared_ptr<ZvBundle> bundleWithPath(const std::string &path);
  // The process's own bundle (set by the program; null when none).
  static std::shared_ptr<ZvBundle> mainBundle();
  static void setMainBundle(std::shared_ptr<ZvBundle> bundle);
  // The bundle that registered the class of the object (or its type), else the main bundle.
  // A bundle that registered classes stays alive for the rest of the process.
  static std::shared_ptr<ZvBundle> bundleForClass(const std::type_info &type);
  // Registers classes of the program itself as classes of a bundle (the main bundle's
  // classes, tests).
  void registerClasses(const ZvBundleClassRegistry &registry);

  const std::string &bundlePath() const { return m_path; }
  const ZvPlistValue &infoDictionary() const { return m_info; }
  // The Info.plist value, or null.
  const ZvPlistValue *objectForInfoDictionaryKey(const std::string &key) const;
  std::string bundleIdentifier() const;
  std::string builtInPlugInsPath() const { return m_path + "/PlugIns"; }
  std::string resourcePath() const { return m_path + "/Resources"; }

  bool isLoaded() const;
  // Loads the shared object named by CFBundleExecutable and registers its classes (a bundle
  // without executable loads as a resource bundle). False with the reason in error.
  bool load(std::string *error);
  const ZvBundleClass *principalClass() const;
  const ZvBundleClass *classNamed(const std::string &name) const;

  // Path of a resource file, "" when missing. type may be empty (name holds the extension).
  std::string pathForResource(const std::string &name, const std::string &type) const;
  // The value for key in the strings table (default "Localizable"); value when given and the
  // key is missing; else the key itself (an empty key gives "").
  std::string localizedStringForKey(const std::string &key, const std::string &value,
                                    const std::string &table = std::string()) const;

  explicit ZvBundle(std::string path, ZvPlistValue info) : m_path(std::move(path)), m_info(std::move(info)) {}

 private:
  const std::map<std::string, std::string> &table(const std::string &name) const;
  std::string m_path;
  ZvPlistValue m_info;
  void *m_handle = nullptr;
  bool m_loaded = false;
  std::vector<ZvBundleClass> m_classes;
  mutable std::map<std::string, std::map<std::string, std::string>> m_tables;
};

#endif
