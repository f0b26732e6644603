// Part-of-speech categories from the resource table.
#include "Votra/VoHinshiManager.h"

#include "Votra/VoFileDefaults.h"
#include "ZvLog.h"
#include "ZvPlist.h"

namespace {
// Gives an empty string for a missing key, a value that is not a string, or a d that is no
// dictionary, so the constructor needs no separate check of each table row.
std::u16string field(const ZvPlistValue &d, const char *key) {
  const ZvPlistValue *v = d.get(key);
  return v && v->stringValue() ? ZvPlistUTF16(*v->stringValue()) : std::u16string();
}
}  // namespace

VoHinshiManager::VoHinshiManager(const std::string &plistPath) {
  ZvPlistValue root;
  if (!ZvPlistReadFile(plistPath, &root) || !root.arrayValue()) {
    ZvLog(ZvLogWarning, "VoHinshiManager", "cannot read %s", plistPath.c_str());
    return;
  }
  for (const ZvPlistValue &c : *root.arrayValue()) {
    VoHinshiCategory category;
    category.name = field(c, "category");
    const ZvPlistValue *entries = c.get("entries");
    // A category without an entries array is dropped whole, but one whose array is empty is kept.
    // Category indexes therefore count the kept categories, not the rows of the table.
    if (!entries || !entries->arrayValue()) continue;
    for (const ZvPlistValue &e : *entries->arrayValue()) {
      VoHinshi h{field(e, "name"), field(e, "displayName"), field(e, "description"), field(e, "example")};
      // Entries without a stored name are skipped, so entry indexes likewise count only what was
      // kept.
      if (h.name.empty()) continue;
      if (h.displayName.empty()) h.displayName = h.name;
      category.entries.push_back(std::move(h));
    }
    m_categories.push_back(std::move(category));
  }
}

const VoHinshiManager &VoHinshiManager::sharedHinshiManager() {
  // A function-local static is built once even when several threads arrive first together.
  static const VoHinshiManager shared(VoFileDefaults::standardDataPath() + "/dictionary/HinshiCategories.plist");
  return shared;
}

const VoHinshi *VoHinshiManager::hinshiAt(size_t category, size_t index) const {
  if (category >= m_categories.size() || index >= m_categories[category].entries.size()) return nullptr;
  return &m_categories[category].entries[index];
}

// The first match in table order wins when a name occurs twice; category and index are left
// untouched when nothing matches.
const VoHinshi *VoHinshiManager::hinshiForName(const std::u16string &name, size_t *category, size_t *index) const {
  for (size_t c = 0; c < m_categories.size(); ++c)
    for (size_t i = 0; i < m_categories[c].entries.size(); ++i)
      if (m_categories[c].entries[i].name == name) {
        if (category) *category = c;
        if (index) *index = i;
        return &m_categories[c].entries[i];
      }
  return nullptr;
}

// An unknown name comes back unchanged, so the caller still has text to show.
std::u16string VoHinshiManager::displayNameForName(const std::u16string &name) const {
  const VoHinshi *h = hinshiForName(name);
  return h ? h->displayName : name;
}
