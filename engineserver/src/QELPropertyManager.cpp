/*
 * Turns stored preferences into the values the engine takes, keeps them as members and pushes them
 * into engine contexts. The constructor runs reloadPref, which refills the members group by group;
 * both setPropertiesForContext overloads only read them. A reload therefore reaches no context by
 * itself: the values have to be applied to each context again afterwards. Date and time formats
 * pass through dateFormatIsEnabled on the way in, so the stored lists hold only entries to be
 * sent. The kanji rules go out separately, through the overload that takes a dictionary type.
 */
#include "QELPropertyManager.h"

#include "QELServer.h"
#include "QELServerLog.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoPreferences.h"
#include "ZvDurable.h"
#include "ZvPlist.h"

#include <cctype>
#include <cerrno>
#include <map>
#include <sys/stat.h>

namespace qel2server {

namespace {

// Copies a text value to UTF-16 with a closing NUL, because the rule later hands out bare pointers
// without a length. "ab" gives three units, the last 0. A missing key or a value that is not text
// gives nullopt, which the accessors turn into null; an empty text gives a buffer holding just the
// NUL.
std::optional<std::vector<QELUniChar>> unitsOf(const ZvPlistValue *value) {
  if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
  std::u16string units = ZvPlistUTF16(*value->stringValue());
  std::vector<QELUniChar> buffer(units.size() + 1, 0);
  for (size_t i = 0; i < units.size(); ++i) buffer[i] = units[i];
  return buffer;
}

// The integer at the start of a text, as a number reading would take it (0 when none).
long leadingInteger(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Once value has reached 100000000 further digits are skipped rather than added, so the result
    // stays at or below 999999999 and cannot overflow: "123456789012" reads as 123456789.
    if (value < 100000000) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// Both texts must end together: "YE" against "YES" stops at i = 2 with b[2] still 'S' and is
// unequal. The casts keep bytes above 0x7F from reaching toupper as negative numbers, which is
// undefined.
bool equalsIgnoringCase(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && b[i] == 0;
}

}  // namespace

std::unique_ptr<QELKanjiRule> QELKanjiRule::initWithContentsOfFile(const std::string &path) {
  auto rule = std::make_unique<QELKanjiRule>();
  ZvPlistValue root;
  // The result is never null; a file that cannot be read leaves base 0 and no characters.
  if (!ZvPlistReadFile(path, &root) || root.dictionaryValue() == nullptr) return rule;
  int64_t base = 0;
  if (const ZvPlistValue *b = root.get("Base"); b != nullptr && b->integerValue(&base))
    rule->_base = static_cast<uint16_t>(base);
  rule->_plusData = unitsOf(root.get("PlusChars"));
  rule->_minusData = unitsOf(root.get("MinusChars"));
  return rule;
}

// The engine table is kept by reference, so it must outlive the manager. The reload calls no
// engine function; it only fills the members.
QELPropertyManager::QELPropertyManager(const QELEngineCalls &engine, std::string serverDomain)
    : _engine(engine), _serverDomain(std::move(serverDomain)) {
  reloadPref();
}

QELPropertyManager::~QELPropertyManager() = default;

// Each group writes members that no other group touches, so the order of the calls is free.
void QELPropertyManager::reloadPref() {
  reloadLearnPref();
  reloadAutoCorrectPref();
  reloadConvertPref();
  reloadConstrainPref();
  reloadExtraPref();
}

// Sets or clears one bit and leaves the others alone. When the key is not stored, the bit's own
// state in QELEndSwitchDefault is the default.
void QELPropertyManager::_readLearnFlag(uint16_t bit, const char *key) {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  if (prefs->boolForKey(key, (bit & QELEndSwitchDefault) != 0))
    _learnFlags |= bit;
  else
    _learnFlags &= static_cast<uint16_t>(~bit);
}

void QELPropertyManager::reloadLearnPref() {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  // Starts from the defaults, not from 0, so that bits without a preference key keep their default
  // state.
  _learnFlags = QELEndSwitchDefault;
  _readLearnFlag(QELEndLearnWord, kVoPrefKeyLearnTango);
  _readLearnFlag(QELEndRegisterWord, kVoPrefKeyLearnMojisyu);
  _readLearnFlag(QELEndBoundaries, kVoPrefKeyLearnKugiri);
  _readLearnFlag(QELEndFieldData, kVoPrefKeyLearnBunya);
  _readLearnFlag(QELEndCompounds, kVoPrefKeyLearnFukugo);
  // Only the stored value 3 turns history saving off; a missing key reads as 0 and turns it on.
  if (prefs->intForKey(kVoPrefKeyLearnHistory, 0) == 3) _learnFlags &= static_cast<uint16_t>(~QELEndSaveHistory);
  else
    _learnFlags |= QELEndSaveHistory;
  _rirekiAddAuto = prefs->boolForKey(kVoPrefKeySmartRirekiRegisterUdic, true) ? 1 : 0;
  _rirekiAddUdic = prefs->boolForKey(kVoPrefKeySmartRirekiAddSuisoku, true) ? 1 : 0;
}

void QELPropertyManager::reloadAutoCorrectPref() {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  struct Switch {
    const char *key;
    bool byDefault;
    uint16_t bits;
  };
  // One switch may stand for several bits. With nothing stored, the five entries that default to
  // true give 0x0003 | 0x0004 | 0x0030 | 0x0100 | 0x0600 = 0x0737.
  static const Switch kSwitches[] = {
      {kVoPrefKeyHoseiMoreLessBoin, true, 0x0003}, {kVoPrefKeyHoseiMoreShiin, true, 0x0004}, {kVoPrefKeyHoseiMoreLessN, true, 0x0030},
      {kVoPrefKeyHoseiHandakuten, true, 0x0100},   {kVoPrefKeyHoseiLessShift, true, 0x0600}, {kVoPrefKeyHoseiZiDiZuDu, false, 0x3000},
      {kVoPrefKeyHoseiChoon, false, 0x4000},       {kVoPrefKeyHoseiUO, false, 0x8000},
  };
  _autoCorrectType = 0;
  for (const Switch &s : kSwitches)
    if (prefs->boolForKey(s.key, s.byDefault)) _autoCorrectType |= s.bits;
  long method = prefs->intForKey(kVoPrefKeyInputMethod, 0);
  // Input method 0, also the value when none is stored, gives mode 1; method 1 gives mode 2; other
  // values give 0.
  _autoCorrectMode = method == 0 ? 1 : method == 1 ? 2 : 0;
}

void QELPropertyManager::reloadConvertPref() {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  long okurigana = prefs->intForKey(kVoPrefKeyConvertOkurigana, 0);
  // Stored 1 to 3 become 2 to 4; 0, a missing key and values out of range all become 1.
  _okuriganaMode = okurigana >= 1 && okurigana <= 3 ? static_cast<uint16_t>(okurigana + 1) : 1;
  _analyzeTriClauses = prefs->boolForKey(kVoPrefKeyConvertAnalyzeTriClauses, true) ? 1 : 0;
  _analyzeAI = prefs->boolForKey(kVoPrefKeyConvertAnalyzeAI, true) ? 15 : 0;
  _analyzeKougo = prefs->boolForKey(kVoPrefKeyConvertAnalyzeKougo, true) ? 1 : 0;
  _analyzeBungo = prefs->boolForKey(kVoPrefKeyConvertAnalyzeBungo, true) ? 1 : 0;
  _addDateCandidates = prefs->boolForKey(kVoPrefKeyConvertAddDateTimeCand, true) ? 1 : 0;
  // A list never stored takes the standard template's, so that a fresh home offers dates.
  ZvPlistValue standard;
  // The template file is read at most once per reload, and only if one of the two lists is not
  // stored. A failed read is remembered too, so the second list does not try again.
  bool standardRead = false;
  auto readFormats = [&](const char *key, std::vector<std::string> &out) {
    out.clear();
    // Only a missing key falls back to the template. A stored list that is empty stays empty, so a
    // user who removed all formats does not get them back.
    const ZvPlistValue *value = prefs->valueForKey(key);
    if (value == nullptr) {
      if (!standardRead) {
        standardRead = true;
        std::string folder = VoFileDefaults::standardDataPath();
        if (folder.empty() || !ZvPlistReadFile(folder + "/standard.npref2", &standard)) standard = ZvPlistValue();
      }
      value = standard.dictionaryValue() != nullptr ? standard.get(key) : nullptr;
    }
    if (value == nullptr || value->arrayValue() == nullptr) return;
    for (const ZvPlistValue &entry : *value->arrayValue())
      if (entry.stringValue() != nullptr && dateFormatIsEnabled(*entry.stringValue()))
        out.push_back(*entry.stringValue());
  };
  readFormats(kVoPrefKeyConvertDateFormats, _dateFormats);
  readFormats(kVoPrefKeyConvertTimeFormats, _timeFormats);
  // All bits start on and a switch that is off clears its own; with both off the value is
  // 0xFFFFFFF1.
  _kigouFlag = 0xFFFFFFFFu;
  if (!prefs->boolForKey(kVoPrefKeyConvertChoonHyphen, true)) _kigouFlag &= ~0x2u;
  if (!prefs->boolForKey(kVoPrefKeyConvertAdditionalNumber, true)) _kigouFlag &= ~0xCu;
}

void QELPropertyManager::reloadConstrainPref() {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  // The grade takes the low byte and the two switches sit above it, so the mask keeps a large
  // stored number from setting them. Grade 6 with both switches on gives 0x0306.
  _gakugenFlags = static_cast<uint16_t>(prefs->intForKey(kVoPrefKeyConstrainGrade, 0) & 0xFF);
  if (prefs->boolForKey(kVoPrefKeyConstrainAddOriginal, true)) _gakugenFlags |= 0x0200;
  if (prefs->boolForKey(kVoPrefKeyConstrainApplyKoyu, true)) _gakugenFlags |= 0x0100;
  // Dropped first, so that a rule removed from the preferences does not live on after a reload.
  _kanjiRule[0].reset();
  const ZvPlistValue *rule = prefs->valueForKey(kVoPrefKeyConstrainRule);
  if (rule != nullptr && rule->stringValue() != nullptr) {
    std::string path = VoFileDefaults::pathByExpandingParameter(*rule->stringValue());
    // A path that expands to nothing gives an empty rule, not a null slot. Both reach the engine
    // as the same call, base 0 with null characters; only kanjiRule() tells them apart.
    _kanjiRule[0] = path.empty() ? std::make_unique<QELKanjiRule>() : QELKanjiRule::initWithContentsOfFile(path);
  }
}

void QELPropertyManager::reloadExtraPref() {
  // The log switch comes from the server's own domain instead of the shared preferences, through
  // an object that lives only for this call.
  VoPreferences server(_serverDomain);
  server.stopObservingOtherProcesses();
  server.reload();
  _gohenkanLog = server.boolForKey(kVoPrefKeyConvertLog, false);
  // The folder is made only while the log is on. A failure is logged but leaves the switch on, so
  // the path still goes to the engine.
  if (_gohenkanLog) {
    const std::string folder = ZvFolderOf(gohenkanLogPath());
    if (!ZvMakeFolders(folder)) QELServerLog("could not make the folder %s", folder.c_str());
  }
}

std::string QELPropertyManager::gohenkanLogPath() {
  return VoFileDefaults::pathByExpandingParameter("~/Library/Logs/Zorivane2/gohenkan.log");
}

void QELPropertyManager::setPropertiesForContext(QELContext *context) const {
  // The argument is the server's wrapper; the engine wants the handle inside it, and without one
  // there is nothing to set.
  if (context == nullptr || context->context() == nullptr) return;
  ::QELContext h = context->context();
  const std::pair<uint16_t, uint16_t> properties[] = {
      {7, _autoCorrectType}, {8, _autoCorrectMode}, {6, _okuriganaMode}, {14, _analyzeTriClauses},
      {2, _analyzeKougo},    {3, _analyzeBungo},    {5, _analyzeAI},     {9, _gakugenFlags},
      {4, _learnFlags},      {15, _rirekiAddUdic},  {19, _rirekiAddAuto}, {17, _addDateCandidates}};
  for (const auto &[id, value] : properties) {
    uint16_t v = value;
    _engine.setProperty(h, id, &v, sizeof v);
  }
  // Index 0 with a null text goes out for both kinds before the entries, which send() numbers from
  // 1. With an empty list this is the only call for that kind.
  _engine.setDateFormat(h, 0, 0, nullptr);
  _engine.setDateFormat(h, 1, 0, nullptr);
  auto send = [&](uint16_t kind, const std::vector<std::string> &formats) {
    uint16_t n = 0;
    for (const std::string &entry : formats) {
      std::u16string units = ZvPlistUTF16(entry);
      std::vector<QELUniChar> buffer(units.begin(), units.end());
      buffer.push_back(0);
      _engine.setDateFormat(h, kind, ++n, buffer.data());
    }
  };
  send(0, _dateFormats);
  send(1, _timeFormats);
  _engine.setDictionaryFlag(h, 21, _kigouFlag);
  if (_gohenkanLog) {
    std::string path = gohenkanLogPath();
    // The size counts the bytes of the path without its NUL. The property is also sent when the
    // log is off, as null with size 0, so that a context given a path earlier hears of the change.
    _engine.setProperty(h, 16, path.c_str(), static_cast<uint16_t>(path.size()));
  } else {
    _engine.setProperty(h, 16, nullptr, 0);
  }
}

void QELPropertyManager::setPropertiesForContext(QELContext *context, uint16_t dictType, uint16_t) const {
  // Only dictionary type 1 takes kanji rules; the dictionary set has no influence.
  if (dictType != 1 || context == nullptr || context->context() == nullptr || _engine.setKanjiRulu == nullptr) return;
  for (int i = 0; i < 4; ++i) {
    const QELKanjiRule *rule = _kanjiRule[i].get();
    // The four slots map to ids 0x10, 0x20, 0x40 and 0x80. An empty slot is sent as well, with
    // base 0 and null characters, so that all four ids are set on every call.
    uint16_t id = static_cast<uint16_t>(0x10 << i);
    if (rule != nullptr)
      _engine.setKanjiRulu(context->context(), id, rule->base(), rule->plusChars(), rule->minusChars());
    else
      _engine.setKanjiRulu(context->context(), id, 0, nullptr, nullptr);
  }
}

// "locale;attributes;pattern": enabled unless the attribute Disabled says otherwise, and
// only when a pattern follows the second semicolon.
bool QELPropertyManager::dateFormatIsEnabled(const std::string &entry) {
  size_t first = entry.find(';');
  // An entry without a semicolon, or with nothing before the first one, is not a format.
  if (first == std::string::npos || first == 0) return false;
  std::map<std::string, std::string> attributes;
  std::string key, value;
  bool hasEquals = false, endedWithSemicolon = false;
  char quote = 0;
  size_t i = first + 1;
  // Closes one attribute at a comma or at the second semicolon. A name without '=' is stored with
  // an empty value, which matters for a bare "Disabled"; a wholly empty piece, as in "ja;;yyyy",
  // stores nothing.
  auto finish = [&] {
    if (hasEquals)
      attributes[key] = value;
    else if (!key.empty())
      attributes[key] = std::string();
    key.clear();
    value.clear();
    hasEquals = false;
  };
  auto append = [&](char c) { (hasEquals ? value : key).push_back(c); };
  for (; i < entry.size(); ++i) {
    char c = entry[i];
    // Escapes come before the quote test, so they work inside quotes too and an escaped quote does
    // not close them. A backslash before a character not in the list drops both, and one at the
    // very end is ignored.
    if (c == '\\') {
      if (i + 1 >= entry.size()) continue;
      char next = entry[++i];
      if (next == ' ' || next == '"' || next == '\'' || next == ',' || next == '=' || next == '\\') append(next);
      continue;
    }
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        append(c);
      continue;
    }
    if (c == ' ' || c == '\t') continue;
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=' && !hasEquals) {
      // Only the first '=' separates; later ones belong to the value, so a=b=c gives "b=c".
      hasEquals = true;
    } else if (c == ',') {
      finish();
    } else if (c == ';') {
      finish();
      endedWithSemicolon = true;
      // The break skips the loop's own increment, so i is moved here to the first character of the
      // pattern.
      ++i;
      break;
    } else {
      append(c);
    }
  }
  // An unclosed quote swallows the second semicolon and so ends here as not enabled.
  if (!endedWithSemicolon) return false;
  if (i >= entry.size()) return false;
  auto it = attributes.find("Disabled");
  if (it == attributes.end()) return true;
  const std::string &v = it->second;
  if (equalsIgnoringCase(v, "YES")) return false;
  if (equalsIgnoringCase(v, "NO")) return true;
  // A bare "Disabled" disables. Other texts are read as a number: "ja;Disabled=1;yyyy" is off,
  // while "0" or a text without leading digits reads as 0 and leaves the entry on.
  if (v.empty()) return false;
  return leadingInteger(v) == 0;
}

}  // namespace qel2server
