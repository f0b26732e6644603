// The keys of the word register's strings table ("Lemmary" in the dictionary tool's
// resources): every text the window shows is looked up under one of these. The build checks
// that the table has a text for each (no other string literal belongs in this file).
#ifndef LR_STRINGS_H
#define LR_STRINGS_H

namespace lrkey {
inline constexpr const char *kWindowTitle = "Lemmary";
inline constexpr const char *kRegisterTab = "register";
inline constexpr const char *kFinderTab = "finder";
inline constexpr const char *kReading = "Reading";
inline constexpr const char *kNotation = "Notation";
inline constexpr const char *kPartOfSpeech = "Part of speech";
inline constexpr const char *kComment = "Comment";
inline constexpr const char *kButtons = "Buttons";
inline constexpr const char *kList = "List";
inline constexpr const char *kRegister = "Register";
inline constexpr const char *kSearch = "Search";
inline constexpr const char *kDelete = "Delete";
inline constexpr const char *kHelp = "Help";
inline constexpr const char *kOK = "OK";
inline constexpr const char *kCancel = "Cancel";
inline constexpr const char *kRegisterAnyway = "Register anyway";
inline constexpr const char *kNoUserDictionary = "No user dictionary";
inline constexpr const char *kPersonal = "%@ (Personal)";
inline constexpr const char *kShared = "%@ (Shared)";
inline constexpr const char *kICloudDrive = "%@ (iCloud Drive)";
inline constexpr const char *kOther = "%@ (Other)";
inline constexpr const char *kHinshiHint = "%@\n\n[example]\n%@";
inline constexpr const char *kRegistered = "succeeded to register record";
inline constexpr const char *kNotRegistered = "failed to register record";
inline constexpr const char *kFoundOne = "found 1 record";
inline constexpr const char *kFoundMany = "found %d records";
inline constexpr const char *kNotFound = "Not found";
inline constexpr const char *kClickSearch = "Click “Search” button";
inline constexpr const char *kHelpNotOpened = "Help could not be opened";
inline constexpr const char *kHelpPageAt = "No browser opened the help. Its page is %@";
}  // namespace lrkey

#endif
