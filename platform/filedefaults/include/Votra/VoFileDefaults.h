// File locations of the programs (the utility framework's file defaults).
//
// The home folder is $ZORIVANE2_HOME when set (tests), else $HOME. Folders follow the XDG
// conventions: user data under $XDG_DATA_HOME/Zorivane2 (~/.local/share), preferences
// under $XDG_CONFIG_HOME (~/.config); with ZORIVANE2_HOME set the XDG variables are not
// read and their defaults are taken under it. Built-in files come from the standard data
// folder: $ZORIVANE2_DATA_DIR when set, else share/zorivane2 beside the running program
// (build tree or install prefix), else the install prefix's.
//
// Each kind of user data (dictionaries, key settings, romaji settings, preference
// templates) has five folders, listed in this order: built-in (the standard data folder:
// "Dictionaries", "keyassign", "romaji", "preferences"), standard (system-wide,
// <sysroot>/etc/zorivane2/<Kind>), personal (user data), shared (ZORIVANE2_SHARED_DIR, else
// <sysroot>/var/lib/zorivane2 when ZORIVANE2_SYSROOT is set, else Shared/Zorivane2 under a
// test home, else /var/lib/zorivane2) and the cloud folder ($ZORIVANE2_CLOUD_DIR/Zorivane2,
// nil without one). <Kind> is "Dictionaries", "KeySettings", "RomajiSettings" or
// "Preferences"; <sysroot> is $ZORIVANE2_SYSROOT, empty when unset.
//
// Parameterised paths keep a path valid when the folders move: "$(NAME)/rest" with NAME
// one of HOME, USER_DATA, SHARED_DATA, STANDARD_DATA, or "~/rest"; an absolute path stands
// for itself. An empty answer means nil. pathByParameterizing also takes a parameterised
// path (it is expanded first) and drops empty and "." components, so that one file has one
// parameterised string; expanding and parameterising are inverses on those strings.
#ifndef VOTRA_VO_FILE_DEFAULTS_H
#define VOTRA_VO_FILE_DEFAULTS_H

#include <string>

class VoFileDefaults {
 public:
  static std::string pathByExpandingParameter(const std::string &parameterised);
  static std::string pathByParameterizing(const std::string &path);

  static std::string homePath();
  static std::string configHome();  // $XDG_CONFIG_HOME: where preference domains live
  static std::string cacheHome();   // $XDG_CACHE_HOME: files that can be fetched again
  static std::string userDataPath();
  static std::string userDictionaries();
  static std::string userKeySettings();
  static std::string userRomajiSettings();
  static std::string userPreferences();
  static std::string sharedDataPath();
  static std::string sharedDictionaries();
  static std::string sharedKeySettings();
  static std::string sharedRomajiSettings();
  static std::string sharedPreferences();
  static std::string standardDataPath();  // the built-in data (the bundle's resources)
  static std::string sysRoot();
  static std::string builtInDictionaries();
  static std::string builtInKeySettings();
  static std::string builtInRomajiSettings();
  static std::string builtInPreferences();
  static std::string standardDictionaries();
  static std::string standardKeySettings();
  static std::string standardRomajiSettings();
  static std::string standardPreferences();
  static std::string iCloudDriveURL();      // nil: no cloud folder here
  static std::string iCloudDriveDataURL();  // nil
  static std::string iCloudDrivePath();     // the same as iCloudDriveURL
  static std::string iCloudDriveDictionaries();
  static std::string iCloudDriveKeySettings();
  static std::string iCloudDriveRomajiSettings();
  static std::string iCloudDrivePreferences();

  // The canonical decomposed form (NFD) of a file name or path, the form in which names
  // are compared.
  static std::string decomposedFileSystemRepresentation(const std::string &path);
  // A path with the home folder written as "~" (unchanged outside it).
  static std::string stringByAbbreviatingWithTildeInPath(const std::string &path);
  static std::string builtInTankanDictionary();
  // The emoji dictionaries: an expert dictionary by reading (offered with the additional
  // search, so its extension is one the search lists) and its NLP twin by notation.
  static std::string builtInEmojiDictionary();
  static std::string builtInNlpEmojiDictionary();
  // The user dictionary used while "dictionary_User" is unset: user.nudic of
  // userDictionaries, or user.dic where that exists (homes made before).
  static std::string defaultUserDictionary();

  // The property-list file of a preference domain: <configHome>/<domain>.plist.
  static std::string preferencesFileForDomain(const std::string &domain);
};

#endif
