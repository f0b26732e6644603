// Starting the companion tools by bundle identifier, with the document the preferences
// use: the dictionary tool the user dictionary ("dictionary_User"), the key-assignment
// tool the key file ("sousa_keyAssign"), the romaji-table editor the romaji table
// ("romaji_rule"). A preference whose key is the tool's bundle identifier may name another
// program: a bundle identifier of the launch table or a path. Class operations only.
// Main thread only.
#ifndef VO_TOOL_LAUNCHER_H
#define VO_TOOL_LAUNCHER_H

#include <string>

struct _VoPrefRec;

class VoToolLauncher {
 public:
  // 0 when the program started, 1 when it was not found or did not start.
  static int launchTool(const std::string &bundleIdentifier, const _VoPrefRec *pref);
  // With a folder only programs (bundle folders) inside it are looked at.
  static int launchTool(const std::string &bundleIdentifier, const std::string &directory, const _VoPrefRec *pref);
  static std::string toolPathForIdentifierInPreferense(const std::string &bundleIdentifier);
  static std::string toolPathForIdentifier(const std::string &bundleIdentifier, const std::string &directory);
  static std::string openFilePathForTool(const std::string &bundleIdentifier, const _VoPrefRec *pref);
};

#endif
