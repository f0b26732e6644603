/*
 * Holds the state behind several preference panels, most of them driven by tables of control
 * specs. SAFormPanel::setupItems() reads each spec's preference into m_values, and change() writes
 * one preference and its cached value; both end in update(), where panels work out which controls
 * are enabled. The character panel adds groups of symbols that are saved as two strings, and the
 * input panel adds a list of keyboard layouts. The correction panel stands apart from the specs:
 * it flattens a property list into rows and reads and writes their preferences directly.
 */
#include "Settara/SAFormPanels.h"

#include "Settara/SAStrings.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"

#include <algorithm>

// ---- SAFormPanel

SAFormPanel::SAFormPanel(std::vector<SAControlSpec> specs) : m_specs(std::move(specs)) {
  for (const auto &s : m_specs) m_enabled[s.control] = true;
}

const SAControlSpec *SAFormPanel::spec(const std::string &control) const {
  for (const auto &s : m_specs)
    if (s.control == control) return &s;
  return nullptr;
}

// Loads the controls in spec order. A spec with defaultFrom takes its default from a value read
// earlier in this same pass, so it must stand after the control it names.
void SAFormPanel::setupItems() {
  for (const auto &s : m_specs) {
    const long def = s.defaultFrom.empty() ? s.defaultValue : value(s.defaultFrom);
    switch (s.writeAs) {
      case SAWriteAs::Tag: m_values[s.control] = prefs().intForKey(s.key, def); break;
      case SAWriteAs::Boolean: m_values[s.control] = prefs().boolForKey(s.key, def != 0) ? 1 : 0; break;
      // Only a stored 1 counts as on; a stored 2, for example, reads as 0.
      case SAWriteAs::Integer01: m_values[s.control] = prefs().intForKey(s.key, def) == 1 ? 1 : 0; break;
    }
  }
  update();
}

// Stores the new value in the preferences first and then in m_values, so that update() already
// sees it. An unknown control is ignored.
void SAFormPanel::change(const std::string &control, long v) {
  const SAControlSpec *s = spec(control);
  if (!s) return;
  switch (s->writeAs) {
    case SAWriteAs::Tag: prefs().setInt(s->key, static_cast<int32_t>(v)); break;
    case SAWriteAs::Boolean: prefs().setBool(s->key, v != 0); break;
    case SAWriteAs::Integer01: prefs().setInt(s->key, v != 0 ? 1 : 0); break;
  }
  // Check boxes are cached as 0 or 1 whatever non-zero v comes in, which matches what setupItems()
  // would read back.
  m_values[control] = s->writeAs == SAWriteAs::Tag ? v : (v != 0 ? 1 : 0);
  update();
}

// An unknown control, or one not yet loaded, reads as 0.
long SAFormPanel::value(const std::string &control) const {
  auto it = m_values.find(control);
  return it == m_values.end() ? 0 : it->second;
}

// Controls that have no entry count as enabled.
bool SAFormPanel::isEnabled(const std::string &control) const {
  auto it = m_enabled.find(control);
  return it == m_enabled.end() || it->second;
}

// ---- Input panel

namespace {
constexpr const char *kDefaultLayout = "com.apple.keylayout.US";
}

std::string SAKeyboardLayoutIndexPath() { return VoFileDefaults::standardDataPath() + "/keylayouts/index.plist"; }

// Returns an empty list when the file cannot be read or is not an array. Entries that lack an
// identifier or any name are dropped; a localized name alone is enough.
std::vector<SAKeyboardLayout> SAReadKeyboardLayoutIndex(const std::string &path) {
  std::vector<SAKeyboardLayout> out;
  ZvPlistValue v;
  if (!ZvPlistReadFile(path, &v) || !v.arrayValue()) return out;
  for (const auto &e : *v.arrayValue()) {
    const std::string *id = e.get("identifier") ? e.get("identifier")->stringValue() : nullptr;
    const std::string *name = e.get("name") ? e.get("name")->stringValue() : nullptr;
    // The name the window shows: the Japanese one when the index has it.
    if (const ZvPlistValue *shown = e.get("localizedName"); shown && shown->stringValue()) name = shown->stringValue();
    if (!id || !name) continue;
    SAKeyboardLayout l{*id, *name, {}, false};
    if (const ZvPlistValue *langs = e.get("languages"); langs && langs->arrayValue())
      for (const auto &lang : *langs->arrayValue())
        if (lang.stringValue()) l.languages.push_back(*lang.stringValue());
    // Without a numeric asciiCapable entry the layout keeps false, and setupKeylayouts() then
    // leaves it out.
    double ascii = 0;
    if (const ZvPlistValue *a = e.get("asciiCapable"); a && a->numberValue(&ascii)) l.asciiCapable = ascii != 0;
    out.push_back(std::move(l));
  }
  return out;
}

SAInputPanel::SAInputPanel()
    : SAFormPanel({{"_inputPopUp", kVoPrefKeyInputMethod, SAWriteAs::Tag, 0, {}},
                   {"_spaceKeyPopUp", kVoPrefKeyInputSpaceKey, SAWriteAs::Tag, 0, {}},
                   {"_capsLockPopUp", kVoPrefKeyInputCapslock, SAWriteAs::Tag, 0, {}},
                   {"_capsLockModeCheck", kVoPrefKeyInputCapslockMode, SAWriteAs::Integer01, 0, {}},
                   {"_capsLockOptionCheck", kVoPrefKeyInputCapslockOption, SAWriteAs::Integer01, 1, {}},
                   {"_optionKeyPopUp", kVoPrefKeyInputOptionKey, SAWriteAs::Tag, 0, {}},
                   {"_controlKeyPopUp", kVoPrefKeyKanaInputAlphaNum, SAWriteAs::Tag, 1, {}},
                   {"_encodingPopUp", kVoPrefKeyInputCodeSystem, SAWriteAs::Tag, 1, {}},
                   {"_kutoutenPopUp", kVoPrefKeyInputPunct, SAWriteAs::Tag, 0, {}},
                   {"_yenKeyPopUp", kVoPrefKeyInputJISYenKey, SAWriteAs::Tag, 0, {}}}),
      m_indexPath(SAKeyboardLayoutIndexPath()) {}

void SAInputPanel::setupItems() {
  setupKeylayouts();
  SAFormPanel::setupItems();
}

// Rebuilds the layout list from the index and picks the row for the stored identifier. The
// preference itself is not touched here; only changeKeylayout() writes it.
void SAInputPanel::setupKeylayouts() {
  const ZvPlistValue stored = prefs().valueForKey(kVoPrefKeyInputKeyboardLayout, ZvPlistValue::string(kDefaultLayout));
  const std::string current = stored.stringValue() ? *stored.stringValue() : std::string();
  m_layouts.clear();
  // Only layouts that can type ASCII and list "en" among their languages are offered.
  for (auto &l : SAReadKeyboardLayoutIndex(m_indexPath))
    if (l.asciiCapable && !l.identifier.empty() && !l.name.empty() &&
        std::find(l.languages.begin(), l.languages.end(), "en") != l.languages.end())
      m_layouts.push_back(std::move(l));
  std::stable_sort(m_layouts.begin(), m_layouts.end(),
                   [](const SAKeyboardLayout &a, const SAKeyboardLayout &b) { return a.name < b.name; });
  m_selectedLayout.reset();
  if (m_layouts.empty()) return;
  m_selectedLayout = 0;
  for (size_t i = 0; i < m_layouts.size(); ++i) {
    // An unlisted identifier leaves row 0 selected, except for the default layout: there the index
    // follows the loop, so if it is missing from a list of four, row 3 ends up selected.
    if (current == kDefaultLayout) m_selectedLayout = i;
    if (m_layouts[i].identifier == current) {
      m_selectedLayout = i;
      break;
    }
  }
}

void SAInputPanel::changeKeylayout(size_t item) {
  if (item >= m_layouts.size()) return;
  m_selectedLayout = item;
  prefs().setValue(kVoPrefKeyInputKeyboardLayout, ZvPlistValue::string(m_layouts[item].identifier));
}

// The two check boxes form a chain: the pop-up has to be at something other than 0 or 8 for the
// mode box, and the mode box must also be on for the option box.
void SAInputPanel::update() {
  const long caps = value("_capsLockPopUp");
  if (caps == 0 || caps == 8) {
    setEnabled("_capsLockModeCheck", false);
    setEnabled("_capsLockOptionCheck", false);
  } else {
    setEnabled("_capsLockModeCheck", true);
    setEnabled("_capsLockOptionCheck", value("_capsLockModeCheck") != 0);
  }
}

// ---- Character panel

SACharacterPanel::SACharacterPanel()
    : SAFormPanel({{"_spacePopUp", kVoPrefKeyInputSpace, SAWriteAs::Tag, 0, {}},
                   {"_alphabetPopUp", kVoPrefKeyInputAlphabet, SAWriteAs::Tag, 0, {}},
                   {"_numberPopUp", kVoPrefKeyInputNumeral, SAWriteAs::Tag, 0, {}},
                   {"_tenKeyPopUp", kVoPrefKeyInputTenkey, SAWriteAs::Tag, 0, {}},
                   {"_kigouPopUp", kVoPrefKeyInputKigou, SAWriteAs::Tag, 0, {}}}) {}

// Replaces the groups only once the file has been read as an array, so a failed load keeps the old
// ones. Every symbol starts with value 1, which belongs to neither of the two saved strings.
bool SACharacterPanel::loadSymbols(const std::string &path) {
  ZvPlistValue v;
  if (!ZvPlistReadFile(path, &v) || !v.arrayValue()) return false;
  m_groups.clear();
  for (const auto &g : *v.arrayValue()) {
    std::vector<SASymbolRecord> group;
    if (g.arrayValue())
      for (const auto &s : *g.arrayValue())
        if (s.stringValue()) group.push_back({*s.stringValue(), 1});
    // A group that is not an array is kept as an empty one, so group indices stay in step with the
    // file.
    m_groups.push_back(std::move(group));
  }
  m_loaded = true;
  return true;
}

void SACharacterPanel::setupItems() {
  // The symbols are read once; after a failed read the next call tries again.
  if (!m_loaded) loadSymbols(SAResourcesPath() + "/kigou.plist");
  auto stored = [&](const char *key) -> std::optional<std::string> {
    const ZvPlistValue *v = prefs().valueForKey(key);
    if (v && v->stringValue()) return *v->stringValue();
    return std::string();
  };
  // Type 2 is applied before type 1, so a symbol found in both strings ends up as type 1.
  setTypeForCharactersInString(2, stored(kVoPrefKeyInputKigouHalf));
  setTypeForCharactersInString(1, stored(kVoPrefKeyInputKigouHalfDirect));
  SAFormPanel::setupItems();
}

void SACharacterPanel::update() { setEnabled("_outlineView", value("_kigouPopUp") == 3); }

namespace {
// The UTF-8 characters of s.
std::vector<std::string> Characters(const std::string &s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0x61 takes one byte and 0xE3 three. A character cut off at
    // the end is clipped to the bytes left, and since n is at least 1 the loop always moves on.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    n = std::min(n, s.size() - i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}
}  // namespace

// Marks each symbol that shares at least one character with s, so a symbol named "()" is marked
// when s holds just "(". Symbols without a match keep their value.
void SACharacterPanel::setTypeForCharactersInString(int type, const std::optional<std::string> &s) {
  if (!s) return;
  const std::vector<std::string> chars = Characters(*s);
  for (auto &g : m_groups)
    for (auto &r : g)
      for (const auto &c : Characters(r.name))
        if (std::find(chars.begin(), chars.end(), c) != chars.end()) {
          // Values run one above types: type 1 is stored as 2 and type 2 as 3.
          // charactersStringOfType() relies on the same offset.
          r.value = type + 1;
          break;
        }
}

std::string SACharacterPanel::charactersStringOfType(int type) const {
  std::string out;
  for (const auto &g : m_groups)
    for (const auto &r : g)
      if (r.value == type + 1) out += r.name;
  return out;
}

// Joins the symbols with spaces. An index out of range throws, through at(), here and in
// groupValue().
std::string SACharacterPanel::groupName(size_t g) const {
  std::string out;
  for (const auto &r : m_groups.at(g)) out += (out.empty() ? "" : " ") + r.name;
  return out;
}

// Gives the value shared by the whole group, or 0 when the symbols differ or the group is empty.
int SACharacterPanel::groupValue(size_t g) const {
  const auto &group = m_groups.at(g);
  if (group.empty()) return 0;
  for (const auto &r : group)
    if (r.value != group.front().value) return 0;
  return group.front().value;
}

// Sets one symbol, or the whole group when symbol is not given. The value 0 is refused, because
// groupValue() uses it to say "mixed".
void SACharacterPanel::setValue(size_t g, std::optional<size_t> symbol, int value) {
  if (value == 0 || g >= m_groups.size()) return;
  if (symbol) {
    if (*symbol >= m_groups[g].size()) return;
    m_groups[g][*symbol].value = value;
  } else {
    for (auto &r : m_groups[g]) r.value = value;
  }
  // Both strings are rewritten together, since moving a symbol from type 1 to type 2 takes it out
  // of one and adds it to the other.
  prefs().beginEditing();
  prefs().setValue(kVoPrefKeyInputKigouHalf, ZvPlistValue::string(charactersStringOfType(2)));
  prefs().setValue(kVoPrefKeyInputKigouHalfDirect, ZvPlistValue::string(charactersStringOfType(1)));
  prefs().endEditing();
}

// ---- Conversion panel

const std::vector<std::string> &SAConvertPanel::triggerControls() {
  static const std::vector<std::string> kTriggers = {"_kutenCheck",    "_toutenCheck", "_exclamationCheck",
                                                     "_questionCheck", "_periodCheck", "_commaCheck"};
  return kTriggers;
}

// The period and comma boxes take their defaults from the kuten and touten boxes, so someone who
// has turned off only kuten also sees period off until it is set by itself.
SAConvertPanel::SAConvertPanel()
    : SAFormPanel({{"_convertModePopUp", kVoPrefKeyConvertMode, SAWriteAs::Tag, 0, {}},
                   {"_kutenCheck", kVoPrefKeyConvertTriggerKuten, SAWriteAs::Boolean, 1, {}},
                   {"_toutenCheck", kVoPrefKeyConvertTriggerTouten, SAWriteAs::Boolean, 1, {}},
                   {"_exclamationCheck", kVoPrefKeyConvertTriggerExclamation, SAWriteAs::Boolean, 1, {}},
                   {"_questionCheck", kVoPrefKeyConvertTriggerQuestion, SAWriteAs::Boolean, 1, {}},
                   {"_periodCheck", kVoPrefKeyConvertTriggerPeriod, SAWriteAs::Boolean, 1, "_kutenCheck"},
                   {"_commaCheck", kVoPrefKeyConvertTriggerComma, SAWriteAs::Boolean, 1, "_toutenCheck"},
                   {"_smartInlineCheck", kVoPrefKeyConvertSmartInline, SAWriteAs::Boolean, 1, {}},
                   {"_smartInlineOptionPopUp", kVoPrefKeyConvertSmartInlineOption, SAWriteAs::Tag, 0, {}},
                   {"_doubleStrokeCheck", kVoPrefKeyConvertDoubleStroke, SAWriteAs::Boolean, 1, {}},
                   {"_okuriganaPopUp", kVoPrefKeyConvertOkurigana, SAWriteAs::Tag, 0, {}},
                   {"_kougoCheck", kVoPrefKeyConvertAnalyzeKougo, SAWriteAs::Integer01, 1, {}},
                   {"_bungoCheck", kVoPrefKeyConvertAnalyzeBungo, SAWriteAs::Boolean, 1, {}},
                   {"_aiCheck", kVoPrefKeyConvertAnalyzeAI, SAWriteAs::Boolean, 1, {}},
                   {"_threeCheck", kVoPrefKeyConvertAnalyzeTriClauses, SAWriteAs::Boolean, 1, {}},
                   {"_choonHyphenCheck", kVoPrefKeyConvertChoonHyphen, SAWriteAs::Boolean, 1, {}},
                   {"_additionalNumberCheck", kVoPrefKeyConvertAdditionalNumber, SAWriteAs::Boolean, 1, {}}}) {}

void SAConvertPanel::update() {
  const bool mode1 = value("_convertModePopUp") == 1;
  size_t on = 0;
  // Each trigger that is on adds 1, as the comparison yields a bool.
  for (const auto &c : triggerControls()) on += value(c) != 0;
  // In mode 1 the last trigger left on is disabled, so it cannot be switched off. With only
  // "_kutenCheck" on, on is 1: that box is locked and the other five stay free. With two on, all
  // six are free.
  for (const auto &c : triggerControls()) setEnabled(c, mode1 && !(on == 1 && value(c) != 0));
  setEnabled("_smartInlineOptionPopUp", value("_smartInlineCheck") != 0);
}

// ---- Input correction panel

bool SAHoseiPanel::loadList(const std::string &path) {
  ZvPlistValue v;
  if (!ZvPlistReadFile(path, &v) || !v.arrayValue()) return false;
  m_rows.clear();
  auto text = [](const ZvPlistValue &d, const char *key) {
    const ZvPlistValue *s = d.get(key);
    return s && s->stringValue() ? *s->stringValue() : std::string();
  };
  for (const auto &g : *v.arrayValue()) {
    m_rows.push_back({true, text(g, "Title"), {}, {}, std::nullopt});
    const ZvPlistValue *items = g.get("Items");
    if (!items || !items->arrayValue()) continue;
    for (const auto &r : *items->arrayValue()) {
      SAHoseiRow row{false, text(r, "Title"), text(r, "PrefKey"), text(r, "Description"), std::nullopt};
      int64_t mask = 0;
      // The mask stays unset when it is missing or not an integer, which checkValue() treats
      // differently from a mask of 0.
      if (const ZvPlistValue *m = r.get("Mask"); m && m->integerValue(&mask)) row.mask = mask;
      m_rows.push_back(std::move(row));
    }
  }
  return true;
}

bool SAHoseiPanel::checkValue(size_t row) const {
  if (row >= m_rows.size() || m_rows[row].isGroup) return false;
  const SAHoseiRow &r = m_rows[row];
  // The default is on unless a mask is present with its low twelve bits all clear: 0x1000 gives
  // off, 0x1001 gives on, no mask gives on, and a mask of 0 gives off.
  const bool def = !(r.mask && (*r.mask & 0xFFF) == 0);
  return VoPreferences::sharedPreferences()->boolForKey(r.prefKey, def);
}

void SAHoseiPanel::changeHosei(size_t row, bool on) {
  // Title rows and items without a preference key have nothing to write to.
  if (row >= m_rows.size() || m_rows[row].isGroup || m_rows[row].prefKey.empty()) return;
  VoPreferences::sharedPreferences()->setBool(m_rows[row].prefKey, on);
}

// ---- Learning panel

SALearnPanel::SALearnPanel()
    : SAFormPanel({{"_tangoCheck", kVoPrefKeyLearnTango, SAWriteAs::Boolean, 1, {}},
                   {"_mojisyuCheck", kVoPrefKeyLearnMojisyu, SAWriteAs::Boolean, 1, {}},
                   {"_kugiriCheck", kVoPrefKeyLearnKugiri, SAWriteAs::Boolean, 1, {}},
                   {"_bunyaCheck", kVoPrefKeyLearnBunya, SAWriteAs::Boolean, 1, {}},
                   {"_fukugoCheck", kVoPrefKeyLearnFukugo, SAWriteAs::Boolean, 1, {}}}) {}
