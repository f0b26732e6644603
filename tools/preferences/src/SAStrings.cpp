/*
 * Finds display texts in plist tables, reading a table on first use and keeping it for the whole
 * process. A lookup falls back from the table to the caller's value and then to the key, which is
 * also recorded as missing. Resetting drops the tables but keeps that record.
 */
#include "Settara/SAStrings.h"

#include "Votra/VoFileDefaults.h"
#include "ZvPlist.h"

#include <cstdlib>
#include <map>

namespace {
std::map<std::string, ZvPlistValue> &tables() {
  // Allocated and not destroyed, so lookups during program exit still find the map.
  static auto *t = new std::map<std::string, ZvPlistValue>();
  return *t;
}

std::set<std::pair<std::string, std::string>> &missing() {
  static auto *m = new std::set<std::pair<std::string, std::string>>();
  return *m;
}
}  // namespace

std::string SAResourcesPath() {
  const char *v = std::getenv("ZORIVANE2_SETTARA_RESOURCES");
  if (v && *v) return v;
  std::string base = VoFileDefaults::standardDataPath();
  return base.empty() ? std::string() : base + "/settara";
}

std::optional<std::string> SAOptionalString(const std::string &key, const std::string &table) {
  auto &known = tables();
  auto it = known.find(table);
  if (it == known.end()) {
    ZvPlistValue t;
    // A refused name or unreadable file is cached as an empty table, so the disk is not tried
    // again until a reset.
    if (table.empty() || table.find('/') != std::string::npos ||
        !ZvPlistReadFile(SAResourcesPath() + "/strings/" + table + ".plist", &t))
      t = ZvPlistValue::dictionary();
    it = known.emplace(table, std::move(t)).first;
  }
  const ZvPlistValue *s = it->second.get(key);
  if (s && s->stringValue()) return *s->stringValue();
  return std::nullopt;
}

std::string SALocalizedString(const std::string &key, const std::string &value, const std::string &table) {
  if (std::optional<std::string> s = SAOptionalString(key, table)) return *s;
  if (!value.empty()) return value;
  missing().emplace(table, key);
  return key;
}

const std::set<std::pair<std::string, std::string>> &SAMissingStrings() { return missing(); }

void SAResetStringTables() { tables().clear(); }
