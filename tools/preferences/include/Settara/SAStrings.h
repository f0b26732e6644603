// Settara's resources and string tables. Resources live in <standard data>/settara
// ($ZORIVANE2_SETTARA_RESOURCES when set); a string table "<name>" is the dictionary of
// strings/<name>.plist there, "Localizable" being the main table.
#ifndef SETTARA_SA_STRINGS_H
#define SETTARA_SA_STRINGS_H

#include <optional>
#include <set>
#include <string>
#include <utility>

std::string SAResourcesPath();
// The table's string for key; else value when it is not empty; else the key itself (and the
// miss is remembered, see SAMissingStrings).
std::string SALocalizedString(const std::string &key, const std::string &value = std::string(),
                              const std::string &table = "Localizable");
// The table's string for key, if it has one: for texts that are optional.
std::optional<std::string> SAOptionalString(const std::string &key, const std::string &table = "Localizable");
// The (table, key) pairs that SALocalizedString answered with the key itself since the start.
const std::set<std::pair<std::string, std::string>> &SAMissingStrings();
// Forgets loaded tables (tests that change the resources).
void SAResetStringTables();

#endif
