// File locations of the programs (the utility framework's file defaults).
//
// The home folder is $ZORIVANE2_HOME when set (tests), else $HOME. Folders follow the XDG
// conventions: user data under $XDG_DATA_HOME/Zorivane2 (~/.local/share), preferences
// under $XDG_CONFIG_HOME (~/.config); with ZORIVANE2_HOME set the XDG variables are not
// read and their defaults are taken under it. Built-in files come from the standard data
// folder: $ZORIVANE2_DATA_DIR when set, else share/zorivane2 beside the running program
// (build tree or install prefix), else the install prefix's.
//
// Parameterised paths keep a path valid when the folders move: "$(NAME)/rest" with NAME
// one of HOME, USER_DATA, SHARED_DATA, STANDARD_DATA, or "~/rest"; an absolute path stands
// for itself. An empty answer means nil.
#ifndef VOTRA_VO_FILE_DEFAULTS_H
#define VOTRA_VO_FILE_DEFAULTS_H

#include <string>

class VoFileDefaults {
 public:
  static std::string pathByExpandingParameter(const std::string &parameterised);
  static std::string pathByParameterizing(const std::string &path);

  static std::string homePath();
  static std::string configHome();  // $XDG_CONFIG_HOME: where preference domains live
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
  static std::string standardDataPath();
  static std::string standardDictionaries();
  static std::string iCloudDriveURL();           // nil: no iCloud Drive here
  static std::string iCloudDriveDictionaries();  // nil
  static std::string builtInTankanDictionary();
  static std::string builtInEmojiDictionary();

  // The property-list file of a preference domain: <configHome>/<domain>.plist.
  static std::string preferencesFileForDomain(const std::string &domain);
};

#endif
