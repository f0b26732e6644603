// Settara's resources and string tables. Resources live in <standard data>/settara
// ($ZORIVANE2_SETTARA_RESOURCES when set); a string table "<name>" is the dictionary of
// strings/<name>.plist there, "Localizable" being the main table.
#ifndef SETTARA_SA_STRINGS_H
#define SETTARA_SA_STRINGS_H

#include <string>

std::string SAResourcesPath();
// The table's string for key; else value when it is not empty; else the key itself.
std::string SALocalizedString(const std::string &key, const std::string &value = std::string(),
                              const std::string &table = "Localizable");
// Forgets loaded tables (tests that change the resources).
void SAResetStringTables();

#endif
