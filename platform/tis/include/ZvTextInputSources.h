// Text input sources: a small registry of the input methods known to this user, their
// input modes and which of them are enabled and selected.
//
// The registry is one property-list file (default <user data>/InputSources.plist):
//   {"Sources": [{"InputSourceID", "BundleID", "BundlePath", "Enabled", "Selectable"}...],
//    "Selected": identifier}
// Registering an input-method bundle (a folder with "Info.plist") adds one source for the
// bundle identifier and one per input mode listed under
// "ComponentInputModeDict"/"tsInputModeListKey"; new sources start disabled.
//
// Statuses follow the system's: 0 done, -50 a bad argument, -1 no such source or bundle,
// -2 the registry could not be written. Each call reads and writes the file whole, so
// objects are cheap and may be made per use; one object is not for several threads.
#ifndef ZV_TEXT_INPUT_SOURCES_H
#define ZV_TEXT_INPUT_SOURCES_H

#include <string>
#include <vector>

inline constexpr int kZvTisParamErr = -50;
inline constexpr int kZvTisNotFound = -1;
inline constexpr int kZvTisWriteErr = -2;

struct ZvInputSource {
  std::string identifier;
  std::string bundleIdentifier;
  std::string bundlePath;
  bool enabled = false;
  bool selectable = true;
  bool selected = false;
};

class ZvTisRegistry {
 public:
  explicit ZvTisRegistry(std::string path = defaultPath());
  static std::string defaultPath();

  // Adds (or refreshes) the sources of the bundle at bundlePath.
  int registerInputSource(const std::string &bundlePath);
  // All installed sources (includeAllInstalled) or only the enabled ones.
  std::vector<ZvInputSource> list(bool includeAllInstalled) const;
  std::vector<ZvInputSource> sourcesWithIdentifier(const std::string &identifier, bool includeAllInstalled) const;
  int enable(const std::string &identifier);
  int disable(const std::string &identifier);
  // Selects an enabled, selectable source.
  int select(const std::string &identifier);
  std::string selected() const;
  // Forgets every source of a bundle identifier.
  int unregisterBundle(const std::string &bundleIdentifier);

  const std::string &path() const { return m_path; }

 private:
  int setEnabled(const std::string &identifier, bool enabled);
  std::string m_path;
};

#endif
