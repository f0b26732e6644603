/*
 * Works out, from environment variables and fixed fallbacks, where dictionaries, settings and
 * preferences live, and converts paths to and from a form that starts with ~ or $(NAME). Nothing
 * is cached, so a change of the environment shows in the next call. An empty string means "no such
 * place": join and xdg pass it on, so a missing home never yields a path at the root. The folder
 * methods also feed kParameters, the table that both expanding and parameterizing search.
 */
#include "Votra/VoFileDefaults.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

// An unset variable and one set to nothing both give an empty string, so callers need only one
// test.
std::string env(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

bool testHome() { return !env("ZORIVANE2_HOME").empty(); }

// $VAR when it is an absolute path (and no test home is set), else home + fallback.
std::string xdg(const char *var, const char *fallback) {
  // With a test home the XDG variables are skipped, since those of the real session would lead out
  // of it.
  if (!testHome()) {
    std::string v = env(var);
    // A relative value is ignored, as the XDG base directory rules ask, and the home fallback
    // applies.
    if (!v.empty() && v[0] == '/') return v;
  }
  std::string home = VoFileDefaults::homePath();
  return home.empty() ? std::string() : home + "/" + fallback;
}

// An empty folder stays empty through a chain of joins; otherwise "Dictionaries" under an unknown
// folder would become "/Dictionaries".
std::string join(const std::string &folder, const char *name) {
  return folder.empty() ? std::string() : folder + "/" + name;
}

bool isDir(const std::string &path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

struct Parameter {
  const char *name;
  std::string (*folder)();
};
// The order matters, because pathByParameterizing takes the first match. HOME stands last: the
// user data folder normally lies inside the home and would otherwise come out as
// $(HOME)/.local/share/Zorivane2. The entries are functions, so each folder is worked out at the
// time of use.
const Parameter kParameters[] = {
    {"USER_DATA", &VoFileDefaults::userDataPath},
    {"SHARED_DATA", &VoFileDefaults::sharedDataPath},
    {"STANDARD_DATA", &VoFileDefaults::standardDataPath},
    {"HOME", &VoFileDefaults::homePath},
};

// One spelling per absolute path: no empty or "." components, no trailing slash.
std::string canonical(const std::string &expanded) {
  // A relative path has no canonical form and gives an empty string. "/a//./b/" becomes "/a/b";
  // ".." components are kept as they are, and the disk is not consulted.
  if (expanded.empty() || expanded[0] != '/') return {};
  std::string path;
  size_t i = 0;
  while (i < expanded.size()) {
    size_t next = expanded.find('/', i);
    if (next == std::string::npos) next = expanded.size();
    std::string part = expanded.substr(i, next - i);
    if (!part.empty() && part != ".") path += "/" + part;
    i = next + 1;
  }
  // Nothing is left of "/" or "//.", which both stand for the root.
  return path.empty() ? "/" : path;
}

}  // namespace

std::string VoFileDefaults::homePath() {
  std::string home = env("ZORIVANE2_HOME");
  return home.empty() ? env("HOME") : home;
}

std::string VoFileDefaults::configHome() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::string VoFileDefaults::cacheHome() { return xdg("XDG_CACHE_HOME", ".cache"); }
std::string VoFileDefaults::userDataPath() { return join(xdg("XDG_DATA_HOME", ".local/share"), "Zorivane2"); }
std::string VoFileDefaults::userDictionaries() { return join(userDataPath(), "Dictionaries"); }
std::string VoFileDefaults::userKeySettings() { return join(userDataPath(), "KeySettings"); }
std::string VoFileDefaults::userRomajiSettings() { return join(userDataPath(), "RomajiSettings"); }
std::string VoFileDefaults::userPreferences() { return join(userDataPath(), "Preferences"); }

// The first hit wins: the explicit folder, taken as given, then the system root, then the test
// home, then the fixed path. A system root therefore outranks a test home here.
std::string VoFileDefaults::sharedDataPath() {
  std::string v = env("ZORIVANE2_SHARED_DIR");
  if (!v.empty()) return v;
  if (!sysRoot().empty()) return sysRoot() + "/var/lib/zorivane2";
  if (testHome()) return homePath() + "/Shared/Zorivane2";
  return "/var/lib/zorivane2";
}
std::string VoFileDefaults::sharedDictionaries() { return join(sharedDataPath(), "Dictionaries"); }
std::string VoFileDefaults::sharedKeySettings() { return join(sharedDataPath(), "KeySettings"); }
std::string VoFileDefaults::sharedRomajiSettings() { return join(sharedDataPath(), "RomajiSettings"); }
std::string VoFileDefaults::sharedPreferences() { return join(sharedDataPath(), "Preferences"); }

std::string VoFileDefaults::standardDataPath() {
  std::string v = env("ZORIVANE2_DATA_DIR");
  if (!v.empty()) return v;
  char exe[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the returned count.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string path(exe, static_cast<size_t>(n));
    std::string folder = path.substr(0, path.find_last_of('/'));
    // Dropping the last two components finds data installed beside the program: /opt/z/bin/app
    // gives /opt/z/bin, then /opt/z/share/zorivane2.
    std::string candidate = folder.substr(0, folder.find_last_of('/')) + "/share/zorivane2";
    if (isDir(candidate)) return candidate;
  }
#ifdef ZV_INSTALL_DATA_DIR
  return ZV_INSTALL_DATA_DIR;
#else
  return "/usr/local/share/zorivane2";
#endif
}
std::string VoFileDefaults::sysRoot() {
  std::string root = env("ZORIVANE2_SYSROOT");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // Callers append "/etc/..." or "/var/...", so trailing slashes are gone by now and a root of "/"
  // turns into an empty prefix.
  return root == "/" ? std::string() : root;
}
std::string VoFileDefaults::builtInDictionaries() { return join(standardDataPath(), "Dictionaries"); }
std::string VoFileDefaults::builtInKeySettings() { return join(standardDataPath(), "keyassign"); }
std::string VoFileDefaults::builtInRomajiSettings() { return join(standardDataPath(), "romaji"); }
std::string VoFileDefaults::builtInPreferences() { return join(standardDataPath(), "preferences"); }
// These four lie under /etc, not under standardDataPath. They add strings directly instead of
// using join, because an empty sysRoot is a valid answer here and must not empty the path.
std::string VoFileDefaults::standardDictionaries() { return sysRoot() + "/etc/zorivane2/Dictionaries"; }
std::string VoFileDefaults::standardKeySettings() { return sysRoot() + "/etc/zorivane2/KeySettings"; }
std::string VoFileDefaults::standardRomajiSettings() { return sysRoot() + "/etc/zorivane2/RomajiSettings"; }
std::string VoFileDefaults::standardPreferences() { return sysRoot() + "/etc/zorivane2/Preferences"; }
// Gives a plain absolute path despite the name. An unset or relative value gives an empty string,
// which empties the cloud paths built on it.
std::string VoFileDefaults::iCloudDriveURL() {
  std::string v = env("ZORIVANE2_CLOUD_DIR");
  while (v.size() > 1 && v.back() == '/') v.pop_back();
  return !v.empty() && v[0] == '/' ? v : std::string();
}
std::string VoFileDefaults::iCloudDriveDataURL() { return join(iCloudDriveURL(), "Zorivane2"); }
std::string VoFileDefaults::iCloudDrivePath() { return iCloudDriveURL(); }
std::string VoFileDefaults::iCloudDriveDictionaries() { return join(iCloudDriveDataURL(), "Dictionaries"); }
std::string VoFileDefaults::iCloudDriveKeySettings() { return join(iCloudDriveDataURL(), "KeySettings"); }
std::string VoFileDefaults::iCloudDriveRomajiSettings() { return join(iCloudDriveDataURL(), "RomajiSettings"); }
std::string VoFileDefaults::iCloudDrivePreferences() { return join(iCloudDriveDataURL(), "Preferences"); }

// Converts to Unicode NFD, so U+304C becomes U+304B U+3099. If ICU reports a failure the path
// comes back unchanged.
std::string VoFileDefaults::decomposedFileSystemRepresentation(const std::string &path) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !nfd) return path;
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(path);
  icu::UnicodeString out = nfd->normalize(text, status);
  if (U_FAILURE(status)) return path;
  std::string result;
  out.toUTF8String(result);
  return result;
}

std::string VoFileDefaults::stringByAbbreviatingWithTildeInPath(const std::string &path) {
  std::string home = homePath();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // Without a home, or with the root as home, there is no useful prefix to shorten.
  if (home.empty() || home == "/") return path;
  if (path == home) return "~";
  // The slash test keeps a home of /home/ann from matching /home/anna/x.
  if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
    return "~" + path.substr(home.size());
  return path;
}
std::string VoFileDefaults::builtInTankanDictionary() { return join(standardDataPath(), "tankan.dic"); }
std::string VoFileDefaults::builtInEmojiDictionary() { return join(standardDataPath(), "\xE7\xB5\xB5\xE6\x96\x87\xE5\xAD\x97.nndic"); }
std::string VoFileDefaults::builtInNlpEmojiDictionary() {
  return join(standardDataPath(), "\xE7\xB5\xB5\xE6\x96\x87\xE5\xAD\x97.nnlpn");
}
std::string VoFileDefaults::defaultUserDictionary() {
  // A home made before user dictionaries had their own extension keeps its user.dic.
  std::string folder = userDictionaries();
  if (folder.empty()) return {};
  std::string earlier = join(folder, "user.dic");
  if (access(earlier.c_str(), F_OK) == 0) return earlier;
  // The file returned here need not exist yet.
  return join(folder, "user.nudic");
}

std::string VoFileDefaults::preferencesFileForDomain(const std::string &domain) {
  std::string folder = configHome();
  // A slash in the domain is refused because it would name a file in another folder than the
  // configuration folder.
  if (folder.empty() || domain.empty() || domain.find('/') != std::string::npos) return {};
  return folder + "/" + domain + ".plist";
}

static std::string expandRaw(const std::string &p);

std::string VoFileDefaults::pathByExpandingParameter(const std::string &p) {
  if (!p.empty() && p[0] == '/') return p;  // an absolute path stands for itself
  std::string raw = expandRaw(p);
  // Only expanded paths are made canonical; an absolute argument was returned untouched above. A
  // parameter whose folder is relative ends up empty here.
  return raw.empty() ? raw : canonical(raw);
}

static std::string expandRaw(const std::string &p) {
  if (p.empty()) return {};
  if (p[0] == '/') return p;
  // Only the user's own home is expanded; a form such as ~name falls through to the empty result.
  if (p == "~" || p.rfind("~/", 0) == 0) {
    std::string home = VoFileDefaults::homePath();
    return home.empty() ? std::string() : home + p.substr(1);
  }
  if (p.rfind("$(", 0) == 0) {
    size_t close = p.find(')');
    if (close == std::string::npos) return {};
    // For "$(HOME)/x" close is 6, so the name is the 4 units from index 2 and the rest is "/x".
    std::string name = p.substr(2, close - 2);
    std::string rest = p.substr(close + 1);
    // Text glued to the parenthesis is refused, since "$(HOME)x" would name a sibling of the home.
    if (!rest.empty() && rest[0] != '/') return {};
    for (const Parameter &param : kParameters) {
      if (name == param.name) {
        std::string folder = param.folder();
        return folder.empty() ? std::string() : folder + rest;
      }
    }
  }
  return {};
}

std::string VoFileDefaults::pathByParameterizing(const std::string &given) {
  // Expanding first lets "~/x" come out as "$(HOME)/x".
  std::string expanded = given.empty() || given[0] == '/' ? given : pathByExpandingParameter(given);
  if (expanded.empty() || expanded[0] != '/') return {};
  std::string path = canonical(expanded);
  for (const Parameter &param : kParameters) {
    // Both sides are canonical, so a doubled or trailing slash in a variable cannot spoil the
    // comparison.
    std::string folder = canonical(param.folder());
    if (folder.empty() || folder == "/") continue;
    if (path == folder) return std::string("$(") + param.name + ")";
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
      return std::string("$(") + param.name + ")" + path.substr(folder.size());
  }
  return path;
}
