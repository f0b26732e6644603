// Parts of speech as the tools offer them: categories (nouns, verbs, ...) of entries, each
// with its stored name (the engine's standard name), display name, short description and
// example. The table is the resource "HinshiCategories.plist" of the dictionary resources,
// read once per process; the shared manager is immutable after that and safe to use from
// any thread.
#ifndef VOTRA_VOHINSHIMANAGER_H
#define VOTRA_VOHINSHIMANAGER_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct VoHinshi {
  std::u16string name;         // stored name (what the engine takes)
  std::u16string displayName;  // shown name
  std::u16string description;
  std::u16string example;
};

struct VoHinshiCategory {
  std::u16string name;
  std::vector<VoHinshi> entries;
};

class VoHinshiManager {
 public:
  // The manager of the process (resource folder: VoFileDefaults' standard data, then
  // "dictionary"). An unreadable table gives a manager without categories.
  static const VoHinshiManager &sharedHinshiManager();
  // A manager over a given table file (tests, tools).
  explicit VoHinshiManager(const std::string &plistPath);

  const std::vector<VoHinshiCategory> &categories() const { return m_categories; }
  size_t numberOfCategories() const { return m_categories.size(); }
  const VoHinshi *hinshiAt(size_t category, size_t index) const;
  // Reverse look-ups by stored name: the entry, and its category and index.
  const VoHinshi *hinshiForName(const std::u16string &name, size_t *category = nullptr, size_t *index = nullptr) const;
  bool isKnownName(const std::u16string &name) const { return hinshiForName(name) != nullptr; }
  std::u16string displayNameForName(const std::u16string &name) const;

 private:
  std::vector<VoHinshiCategory> m_categories;
};

#endif
