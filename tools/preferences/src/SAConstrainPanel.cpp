/*
 * Edits a tree of property-list items whose values live in the preferences, beside a grade list
 * that mixes built-in entries with rule files. loadResource() supplies the tree and the grade
 * rules, so it has to run before setupItems(), which builds the grade list and reads two
 * preference strings into the symbol map m_kigou. Callers address tree nodes by index path, and
 * item() resolves the path for the other queries. Dictionary nodes read and write preferences
 * directly, while string nodes go through m_kigou, which setItemValue() writes back as two
 * strings.
 */
#include "Settara/SAConstrainPanel.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string *Text(const ZvPlistValue &d, const char *key) {
  const ZvPlistValue *v = d.get(key);
  return v ? v->stringValue() : nullptr;
}

// Empty for a missing key as well as for a value that is no integer. setupGradePopUp() relies on
// this to tell built-in grades from file entries.
std::optional<int64_t> Integer(const ZvPlistValue &d, const char *key) {
  const ZvPlistValue *v = d.get(key);
  int64_t n = 0;
  if (v && v->integerValue(&n)) return n;
  return std::nullopt;
}

// Null means a leaf, while an empty array means a group without members; valueOf() treats the two
// differently. String nodes are leaves, hence the dictionary check before the lookup.
const ZvPlistValue::Array *Children(const ZvPlistValue &d) {
  const ZvPlistValue *c = d.dictionaryValue() ? d.get("children") : nullptr;
  return c ? c->arrayValue() : nullptr;
}

// Splits a string into user-perceived symbols: a base character with the combining marks
// and variation selectors after it.
std::vector<std::string> Symbols(const std::string &s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the UTF-8 length, e.g. 0xE3 gives 3. The clip to the remaining bytes
    // keeps a cut-off last character from moving i past the end.
    size_t n = std::min<size_t>(c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4, s.size() - i);
    const std::string ch = s.substr(i, n);
    const bool combining = ch == "\xE3\x82\x99" || ch == "\xE3\x82\x9A" ||  // U+3099, U+309A
                           (ch.size() == 3 && ch[0] == '\xEF' && ch[1] == '\xB8' &&
                            static_cast<unsigned char>(ch[2]) <= 0x8F) ||  // U+FE00..FE0F
                           (ch.size() == 2 && (ch[0] == '\xCC' || ch[0] == '\xCD'));  // U+0300..036F
    // A mark at the very start has no base to join, so it becomes a symbol of its own.
    if (combining && !out.empty())
      out.back() += ch;
    else
      out.push_back(ch);
    i += n;
  }
  return out;
}

}  // namespace

// The four controls in this table are left to SAFormPanel. The grade, the character classes and
// the tree have their own methods below.
SAConstrainPanel::SAConstrainPanel()
    : SAFormPanel({{"_addOriginalCheck", kVoPrefKeyConstrainAddOriginal, SAWriteAs::Boolean, 1, {}},
                   {"_applyKoyuCheck", kVoPrefKeyConstrainApplyKoyu, SAWriteAs::Boolean, 1, {}},
                   {"_codePopUp", kVoPrefKeyConstrainCode, SAWriteAs::Tag, 0, {}},
                   {"_glyphPopUp", kVoPrefKeyConstrainCid, SAWriteAs::Tag, 0, {}}}),
      m_rulesFolder(VoFileDefaults::standardDataPath() + "/KanjiRules") {}

// Entries under "fix" add up over several calls, while a later "kanjiRules" array replaces the
// earlier one. Other types under these keys are ignored, so both members stay arrays, which the
// code below dereferences without a check.
bool SAConstrainPanel::loadResource(const std::string &path) {
  ZvPlistValue v;
  if (!ZvPlistReadFile(path, &v) || !v.dictionaryValue()) return false;
  if (const ZvPlistValue *fix = v.get("fix"); fix && fix->arrayValue())
    for (const auto &e : *fix->arrayValue()) m_fix.arrayValue()->push_back(e);
  if (const ZvPlistValue *rules = v.get("kanjiRules"); rules && rules->arrayValue()) m_kanjiRules = *rules;
  return true;
}

void SAConstrainPanel::setupItems() {
  setupGradePopUp();
  SAFormPanel::setupItems();
  // Without clearing, a symbol that has left both preference strings would keep its old value.
  m_kigou.clear();
  readForKigouType(1);
  // Type 2 is read last, so a symbol present in both strings ends up as 2.
  readForKigouType(2);
}

void SAConstrainPanel::readForKigouType(int type) {
  const ZvPlistValue *v = prefs().valueForKey(type == 1 ? kVoPrefKeyConstrainFullWidth : kVoPrefKeyConstrainHalfWidth);
  if (!v || !v->stringValue()) return;
  for (const auto &s : Symbols(*v->stringValue())) m_kigou[s] = type;
}

// Symbols with value 0 land in neither string. The order is that of the map, not that of the
// string once read.
std::string SAConstrainPanel::stringForKigouType(int type) const {
  std::string out;
  for (const auto &[s, t] : m_kigou)
    if (t == type) out += s;
  return out;
}

void SAConstrainPanel::setupGradePopUp() {
  m_grades.clear();
  for (const auto &e : *m_kanjiRules.arrayValue()) {
    SAKanjiItem item;
    if (const std::string *t = Text(e, "title")) item.title = *t;
    // An entry with a tag is a built-in grade. One without a tag stands for a rule file and is
    // listed only if its expanded path exists.
    if (auto tag = Integer(e, "tag")) {
      item.tag = static_cast<long>(*tag);
    } else {
      item.tag = kRuleFileTag;
      const std::string *p = Text(e, "path");
      if (!p) continue;
      item.path = VoFileDefaults::pathByExpandingParameter(*p);
      std::error_code ec;
      if (item.path.empty() || !fs::exists(item.path, ec)) continue;
    }
    m_grades.push_back(std::move(item));
  }
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code overloads make a missing or unreadable folder end the loop instead of throwing.
  for (fs::directory_iterator it(m_rulesFolder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".nkrul") files.push_back(it->path());
  // Directory order is unspecified, so sorting keeps the list stable between runs.
  std::sort(files.begin(), files.end());
  for (const auto &f : files) {
    const std::string full = f.string();
    // A file that the loaded rules already list keeps that entry and its title.
    if (std::any_of(m_grades.begin(), m_grades.end(), [&](const SAKanjiItem &i) { return i.path == full; }))
      continue;
    m_grades.push_back({f.stem().string(), kRuleFileTag, full});
  }

  m_selectedGrade.reset();
  if (m_grades.empty()) return;
  const long grade = prefs().intForKey(kVoPrefKeyConstrainGrade, 0);
  auto withTag = [&](long tag) -> std::optional<size_t> {
    for (size_t i = 0; i < m_grades.size(); ++i)
      if (m_grades[i].tag == tag) return i;
    return std::nullopt;
  };
  // A grade other than kRuleFileTag is matched by tag alone, and an unknown one falls back to the
  // first row.
  if (grade != kRuleFileTag) {
    m_selectedGrade = withTag(grade).value_or(0);
    return;
  }
  // This choice stands if the stored rule file is no longer in the list.
  m_selectedGrade = withTag(0).value_or(0);
  const ZvPlistValue *rule = prefs().valueForKey(kVoPrefKeyConstrainRule);
  if (rule && rule->stringValue()) {
    // The preference holds the parameterized form that changeGrade() writes, whereas the list
    // holds expanded paths, so it is expanded before comparing.
    const std::string path = VoFileDefaults::pathByExpandingParameter(*rule->stringValue());
    for (size_t i = 0; i < m_grades.size(); ++i)
      if (m_grades[i].tag == kRuleFileTag && m_grades[i].path == path) m_selectedGrade = i;
  }
}

// Choosing a built-in grade leaves the stored rule path alone; setupGradePopUp() ignores that path
// unless the grade is kRuleFileTag.
void SAConstrainPanel::changeGrade(size_t index) {
  if (index >= m_grades.size()) return;
  m_selectedGrade = index;
  const SAKanjiItem &item = m_grades[index];
  prefs().setInt(kVoPrefKeyConstrainGrade, static_cast<int32_t>(item.tag));
  if (item.tag == kRuleFileTag && !item.path.empty())
    prefs().setValue(kVoPrefKeyConstrainRule, ZvPlistValue::string(VoFileDefaults::pathByParameterizing(item.path)));
}

// Walks one index per level: {2, 0} is the first child of the third root item. An empty or
// out-of-range path gives null. The result points into m_fix, so a later loadResource() may
// invalidate it.
const ZvPlistValue *SAConstrainPanel::item(const ItemPath &path) const {
  const ZvPlistValue::Array *level = m_fix.arrayValue();
  const ZvPlistValue *cur = nullptr;
  for (size_t i : path) {
    if (!level || i >= level->size()) return nullptr;
    cur = &(*level)[i];
    level = Children(*cur);
  }
  return cur;
}

size_t SAConstrainPanel::numberOfChildren(const ItemPath &path) const {
  // The root has no node of its own, and item() would return null for it.
  if (path.empty()) return m_fix.arrayValue()->size();
  const ZvPlistValue *i = item(path);
  const ZvPlistValue::Array *c = i ? Children(*i) : nullptr;
  return c ? c->size() : 0;
}

bool SAConstrainPanel::isGroupRow(const ItemPath &path) const {
  const ZvPlistValue *i = item(path);
  if (!i || !i->dictionaryValue()) return false;
  const ZvPlistValue *g = i->get("isGroup");
  double v = 0;
  return g && g->numberValue(&v) && v != 0;
}

std::string SAConstrainPanel::name(const ItemPath &path) const {
  const ZvPlistValue *i = item(path);
  if (!i) return {};
  if (i->stringValue()) return *i->stringValue();
  const std::string *n = Text(*i, "name");
  return n ? *n : std::string();
}

// A string leaf takes its value from m_kigou, 0 if absent; a childless dictionary takes its
// preference, or nothing without a key. A parent reports the value its children share: 1 and 1
// give 1, while 1 and 2 give kMixed.
std::optional<long> SAConstrainPanel::valueOf(const ZvPlistValue &i) const {
  if (const std::string *s = i.stringValue()) {
    auto it = m_kigou.find(*s);
    return it == m_kigou.end() ? 0 : it->second;
  }
  const std::string *key = Text(i, "prefKey");
  const ZvPlistValue::Array *children = Children(i);
  if (!children) {
    if (!key) return std::nullopt;
    return prefs().intForKey(*key, static_cast<long>(Integer(i, "defaultValue").value_or(0)));
  }
  // Stands in for children that have no value themselves: with own = 1, children of 1 and none
  // still agree on 1.
  const long own = key ? prefs().intForKey(*key, 0) : 0;
  if (children->empty()) return kMixed;
  std::optional<long> shared;
  for (const auto &c : *children) {
    const long v = valueOf(c).value_or(own);
    if (v == kMixed || (shared && *shared != v)) return kMixed;
    shared = v;
  }
  return shared;
}

std::optional<long> SAConstrainPanel::itemValue(const ItemPath &path) const {
  const ZvPlistValue *i = item(path);
  if (!i) return std::nullopt;
  return valueOf(*i);
}

std::vector<std::pair<std::string, long>> SAConstrainPanel::choices(const ItemPath &path) const {
  std::vector<std::pair<std::string, long>> out;
  const ZvPlistValue *i = item(path);
  if (!i) return out;
  const bool dictionary = i->dictionaryValue() != nullptr;
  if (dictionary) out.emplace_back("<複数選択されています>", kMixed);
  const ZvPlistValue *list = nullptr;
  // Tries the item, then its ancestors: {0, 1, 3}, {0, 1}, {0}. A string leaf thus inherits the
  // nearest list of choices.
  for (size_t n = path.size(); n > 0 && !list; --n) {
    const ZvPlistValue *a = item(ItemPath(path.begin(), path.begin() + static_cast<long>(n)));
    if (a && a->dictionaryValue()) {
      const ZvPlistValue *c = a->get("choices");
      if (c && c->arrayValue()) list = c;
    }
    if (dictionary) break;  // a dictionary uses only its own choices
  }
  if (list)
    for (const auto &c : *list->arrayValue()) {
      const std::string *t = Text(c, "title");
      out.emplace_back(t ? *t : std::string(), static_cast<long>(Integer(c, "value").value_or(0)));
    }
  return out;
}

// Writes the node's own key as well as its whole subtree, so a parent and its children agree
// afterwards. String nodes change just the map and raise the flag that makes setItemValue() save
// it.
void SAConstrainPanel::setValueOf(const ZvPlistValue &i, long v) {
  if (const std::string *s = i.stringValue()) {
    m_kigou[*s] = v;
    m_kigouChanged = true;
    return;
  }
  if (const std::string *key = Text(i, "prefKey")) prefs().setInt(*key, static_cast<int32_t>(v));
  if (const ZvPlistValue::Array *children = Children(i))
    for (const auto &c : *children) setValueOf(c, v);
}

void SAConstrainPanel::setItemValue(const ItemPath &path, long v) {
  const ZvPlistValue *i = item(path);
  // kMixed is a display state, not a value to store. Returning before beginEditing() keeps the
  // begin and end calls paired.
  if (!i || v == kMixed) return;
  m_kigouChanged = false;
  prefs().beginEditing();
  setValueOf(*i, v);
  // Both strings are rewritten because a symbol can move between them: going from 1 to 2 removes
  // it from the first and adds it to the second.
  if (m_kigouChanged) {
    prefs().setValue(kVoPrefKeyConstrainFullWidth, ZvPlistValue::string(stringForKigouType(1)));
    prefs().setValue(kVoPrefKeyConstrainHalfWidth, ZvPlistValue::string(stringForKigouType(2)));
  }
  prefs().endEditing();
}

void SAConstrainPanel::changeClass(const std::string &control, long tag) {
  static const std::map<std::string, std::string> kKeys = {
      {"_kanaPopUp", kVoPrefKeyConstrainKatakana}, {"_alphaPopUp", kVoPrefKeyConstrainAlpha},
      {"_numberPopUp", kVoPrefKeyConstrainNumber}, {"_kakkoPopUp", kVoPrefKeyConstrainKakko},
      {"_kigouPopUp", kVoPrefKeyConstrainKigou},   {"_kutoutenPopUp", kVoPrefKeyConstrainKutouten}};
  // find() leaves the table unchanged for an unknown control name, which is then ignored.
  auto it = kKeys.find(control);
  if (it != kKeys.end()) prefs().setInt(it->second, static_cast<int32_t>(tag));
}
