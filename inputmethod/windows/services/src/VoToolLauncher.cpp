// The tool launcher.
#include "VoToolLauncher.h"

#include "VoLaunch.h"
#include "VoPref.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvLog.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr const char *kTag = "VoToolLauncher";

// Gives an empty string for a null reference, and also when the UTF-8 form with its final zero
// does not fit in 4096 bytes: a long path is dropped whole, never cut short.
std::string text(const VoStringRef &ref) {
  if (!ref) return {};
  char buffer[4096] = {};
  if (!CFStringGetCString(ref.get(), buffer, sizeof buffer, kCFStringEncodingUTF8)) return {};
  return buffer;
}

// Follows symbolic links, so a link to a regular file passes; folders do not.
bool isFile(const std::string &path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int VoToolLauncher::launchTool(const std::string &bundleIdentifier, const _VoPrefRec *pref) {
  return launchTool(bundleIdentifier, std::string(), pref);
}

// With a directory, only that directory is searched. Without one, the user's preference for this
// tool goes before the installed bundle. Returns 0 on success and 1 on failure, including a
// std::exception thrown on the way.
int VoToolLauncher::launchTool(const std::string &bundleIdentifier, const std::string &directory,
                               const _VoPrefRec *pref) {
  try {
    std::string path;
    if (!directory.empty()) {
      path = toolPathForIdentifier(bundleIdentifier, directory);
    } else {
      path = toolPathForIdentifierInPreferense(bundleIdentifier);
      if (path.empty()) path = toolPathForIdentifier(bundleIdentifier, std::string());
    }
    if (path.empty()) {
      ZvLog(ZvLogError, kTag, "launchTool: path is NULL");
      return 1;
    }
    // The program's own path is the first argument, as a started process expects; the document
    // follows it.
    std::vector<std::string> args{path};
    std::string document = openFilePathForTool(bundleIdentifier, pref);
    // A document that is missing or not a regular file is left out, and the tool still starts
    // without it.
    if (isFile(document)) args.push_back(document);
    if (VoLaunch::launch(path, args) < 0) {
      ZvLog(ZvLogError, kTag, "launchTool: err = %d", -1);
      return 1;
    }
    return 0;
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "launchTool: %s", e.what());
    return 1;
  }
}

// The preference stored under the tool's identifier may hold another bundle identifier or a path;
// it is tried as an identifier first.
std::string VoToolLauncher::toolPathForIdentifierInPreferense(const std::string &bundleIdentifier) {
  const ZvPlistValue *value = VoPreferences::sharedPreferences()->valueForKey(bundleIdentifier);
  if (!value || !value->stringValue() || value->stringValue()->empty()) return {};
  const std::string &named = *value->stringValue();
  std::string path = VoLaunch::pathForBundleIdentifier(named);
  if (path.empty()) path = named;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  // A folder counts only if it is a bundle with an identifier, and then its executable is
  // returned. A plain file is returned as it is.
  if (S_ISDIR(st.st_mode)) {
    std::string executable;
    if (VoLaunch::bundleIdentifierOfFolder(path, &executable).empty()) return {};
    return executable;
  }
  return path;
}

std::string VoToolLauncher::toolPathForIdentifier(const std::string &bundleIdentifier, const std::string &directory) {
  if (directory.empty()) return VoLaunch::pathForBundleIdentifier(bundleIdentifier);
  DIR *dir = ::opendir(directory.c_str());
  if (!dir) return {};
  std::string found;
  // Compares the identifier of each entry and stops at the first match. readdir() promises no
  // order, so with two matching bundles either may be chosen.
  while (dirent *e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string executable;
    if (VoLaunch::bundleIdentifierOfFolder(directory + "/" + name, &executable) == bundleIdentifier) {
      found = executable;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Three tools have a document, each named by its own preference field. Other tools, a null pref or
// an empty field give an empty path, and the tool is then started alone.
std::string VoToolLauncher::openFilePathForTool(const std::string &bundleIdentifier, const _VoPrefRec *pref) {
  if (!pref) return {};
  std::string parameterised;
  if (bundleIdentifier == "jp.pellavorni.Zorivane2.Lexwright") parameterised = text(pref->dictUser);
  else if (bundleIdentifier == "jp.pellavorni.Zorivane2.Bindora") parameterised = text(pref->sousaKeyFile);
  else if (bundleIdentifier == "jp.pellavorni.Zorivane2.Kanaform") parameterised = text(pref->romajiRuleFile);
  else return {};
  if (parameterised.empty()) return {};
  return VoFileDefaults::pathByExpandingParameter(parameterised);
}
