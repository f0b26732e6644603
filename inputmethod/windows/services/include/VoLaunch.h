// Starting the companion programs by bundle identifier, and opening items.
//
// The table "launch/applications.plist" in the standard data folder maps a bundle
// identifier to its installed executable: a name in the programs' folder (the folder of the
// running program, else the install prefix's bin) or an absolute path. Programs start with
// posix_spawn and an argument list (never a shell); items open with "xdg-open" and the item
// as its one argument. Started processes are reaped in the background.
//
// Main thread only (the table is read once per process; tests reload it).
#ifndef VO_LAUNCH_H
#define VO_LAUNCH_H

#include <string>
#include <vector>

class VoLaunch {
 public:
  // The executable for a bundle identifier, "" when the table has none or it is not an
  // executable file.
  static std::string pathForBundleIdentifier(const std::string &bundleIdentifier);
  // Starts the executable with the arguments (argv[0] is the path); the process id, or -1.
  static int launch(const std::string &path, const std::vector<std::string> &arguments);
  static int launchBundleIdentifier(const std::string &bundleIdentifier, const std::vector<std::string> &arguments);
  // Whether a process of this user and desktop session (one with this process's runtime
  // folder) runs the executable of the bundle identifier.
  static bool isRunning(const std::string &bundleIdentifier);
  // Opens an item with the desktop's handler; false when the handler could not start.
  static bool openItem(const std::string &path);
  // The bundle identifier of a bundle folder (its Info.plist) when its executable
  // (CFBundleExecutable) is marked executable; "" otherwise.
  static std::string bundleIdentifierOfFolder(const std::string &folder, std::string *executable = nullptr);
  // Reads the table again, from path when given (tests), else from the data folder.
  static void reloadTable(const std::string &path = std::string());
};

#endif
