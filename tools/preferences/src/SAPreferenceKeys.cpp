/*
 * Holds the table of known preference keys and works out the default value for a key when the
 * stored preferences may not supply one. The table is built once on first use, and name lookups
 * return pointers into it. SADefaultValueForKey finds a key's row and takes the default from
 * another key, a built-in file path, the standard template file or the literal in the row. The
 * bool and integer readers compute that default first and then pass it to VoPreferences along with
 * the key. Nothing here writes preferences, and apart from the two constant lists no state is kept
 * between calls.
 */
#include "Settara/SAPreferenceKeys.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"

namespace {
// Marks rows that have no literal default. It yields a default-constructed value, the same thing
// SADefaultValueForKey returns with an empty brace pair, so a caller cannot tell an unknown key
// from a known key without a default by looking at the result alone.
ZvPlistValue absent() { return ZvPlistValue(); }
}  // namespace

// Each row gives, by position, the key name, its value type, the kind of default, the literal
// default, the name of a key to follow or null, and a flag. The lookups below use the name, the
// followed key, the default kind and the literal; the type and the flag do not influence them, so
// asking for a Bool row through SAIntForKey is not rejected. Since the initialisers are
// positional, a new row must keep this column order.
const std::vector<SAPreferenceKey> &SAPreferenceKeys() {
  // The vector is allocated on first call and deliberately not deleted, so it stays usable even
  // while other static objects are being destroyed at exit. The language makes this first
  // initialisation happen once even if several threads arrive together. The vector is const and
  // never grows, so the addresses of its rows stay valid for the life of the process.
  static const auto *keys = new std::vector<SAPreferenceKey>{
    {kVoPrefKeyInputMethod, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, true},
    {kVoPrefKeyInputKeyboardLayout, SAKeyType::String, SAKeyDefault::Value, ZvPlistValue::string("com.apple.keylayout.US"), nullptr, false},
    {kVoPrefKeyInputSpaceKey, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputCapslock, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputCapslockMode, SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputCapslockOption, SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyInputOptionKey, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyKanaInputAlphaNum, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyInputCodeSystem, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyInputPunct, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputJISYenKey, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputKeyboardType, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputSpace, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputAlphabet, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputNumeral, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputTenkey, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputKigou, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyInputKigouHalf, SAKeyType::String, SAKeyDefault::Value, ZvPlistValue::string(""), nullptr, false},
    {kVoPrefKeyInputKigouHalfDirect, SAKeyType::String, SAKeyDefault::Value, ZvPlistValue::string(""), nullptr, false},
    {kVoPrefKeyCandTrigger, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyCandFontName, SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {kVoPrefKeyCandFontSize, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(24), nullptr, false},
    {kVoPrefKeyCandFix, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyCandShortcut, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyCandShortcutFix, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyCandTanten, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyCandScroll, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyCandType, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyCandAddCands, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyDisplayIndicateInputMode, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyDisplayShortCutMenu, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyDisplayInfoDic, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyDisplayInfoMode, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyDisplayTkwType, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"palette_paletteBehavior", SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeySousaKeyAssign, SAKeyType::String, SAKeyDefault::BuiltInKeySetting, absent(), nullptr, false},
    {kVoPrefKeySousaCaretTanten, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeySousaClauseTanten, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeySousaResize, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeySousaCursorPosition, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeySousaRevert, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeySousaDelete, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(2), nullptr, false},
    {kVoPrefKeyRomajiRule, SAKeyType::String, SAKeyDefault::BuiltInRomajiRule, absent(), nullptr, false},
    {kVoPrefKeyRomajiHebonMb, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyRomajiHebonMp, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyRomajiHebonMm, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyRomajiHebonTch, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyRomajiConvertN, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyRomajiConvertNN, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyRomajiShift, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyRomajiOperate, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyRomajiKakko, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyRomajiChukakko, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyRomajiChoon, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyRomajiChuten, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyRomajiNinCvt, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyRomajiNinYomi, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {kVoPrefKeyConvertMode, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConvertTriggerKuten, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertTriggerTouten, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertTriggerExclamation, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertTriggerQuestion, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertTriggerPeriod, SAKeyType::Bool, SAKeyDefault::Value, absent(), kVoPrefKeyConvertTriggerKuten, false},
    {kVoPrefKeyConvertTriggerComma, SAKeyType::Bool, SAKeyDefault::Value, absent(), kVoPrefKeyConvertTriggerTouten, false},
    {kVoPrefKeyConvertSmartInline, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertSmartInlineOption, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConvertDoubleStroke, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertOkurigana, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConvertAnalyzeKougo, SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertAnalyzeBungo, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertAnalyzeAI, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertAnalyzeTriClauses, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertChoonHyphen, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertAdditionalNumber, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertAddDateTimeCand, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConvertDateFormats, SAKeyType::StringArray, SAKeyDefault::StandardTemplate, absent(), nullptr, false},
    {kVoPrefKeyConvertTimeFormats, SAKeyType::StringArray, SAKeyDefault::StandardTemplate, absent(), nullptr, false},
    {kVoPrefKeyConvertLog, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {kVoPrefKeyHoseiPeriod, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiComma, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiHyphen, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiSlash, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiCancel, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiMinusInHead, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiCharWidthMinus, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiCharWidthPlus, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiCharWidthSlash, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiCharWidthColon, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiCharWidthComma, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiCharWidthPeriod, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiMoreLessBoin, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiMoreShiin, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiMoreLessN, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiHandakuten, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiLessShift, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyHoseiZiDiZuDu, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {kVoPrefKeyHoseiChoon, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {kVoPrefKeyHoseiUO, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {kVoPrefKeyLearnTango, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyLearnMojisyu, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyLearnKugiri, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyLearnFukugo, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyLearnBunya, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyLearnHistory, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeySmartRirekiMode, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeySmartRirekiStart, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(2), nullptr, false},
    {kVoPrefKeySmartRirekiRegisterUdic, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeySmartRirekiAddSuisoku, SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeySmartRirekiAlpha, SAKeyType::Float, SAKeyDefault::Value, ZvPlistValue::real(0.7), nullptr, false},
    {"update_checkAuto", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"update_interval", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"update_lastDate", SAKeyType::Date, SAKeyDefault::Value, absent(), nullptr, false},
    {"update_checkURL", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {kVoPrefKeyDictionaryMain, SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {kVoPrefKeyDictionaryNlp, SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {kVoPrefKeyDictionaryUser, SAKeyType::String, SAKeyDefault::Value, ZvPlistValue::string(""), nullptr, false},
    {kVoPrefKeyDictionaryMount, SAKeyType::StringArray, SAKeyDefault::Value, ZvPlistValue::array(), nullptr, false},
    {kVoPrefKeyDictionarySuisoku, SAKeyType::StringArray, SAKeyDefault::Value, ZvPlistValue::array(), nullptr, false},
    {kVoPrefKeyDictionaryOption1, SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {kVoPrefKeyDictionaryOption2, SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {kVoPrefKeyDictionaryOption3, SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {kVoPrefKeyDictionaryOption4, SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"dictionary_additions", SAKeyType::StringArray, SAKeyDefault::Value, ZvPlistValue::array(), nullptr, false},
    {"dictionary_list", SAKeyType::StringArray, SAKeyDefault::Value, absent(), nullptr, false},
    {kVoPrefKeyDictionaryRuigigo, SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {kVoPrefKeyDictionaryWaei, SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {kVoPrefKeyDictionaryTsukaiwake, SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {kVoPrefKeyDictionaryKougo, SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {kVoPrefKeyDictionaryNlpKougo, SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {kVoPrefKeyDictionaryEmoji, SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {kVoPrefKeyDictionaryNlpEmoji, SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {kVoPrefKeyConstrainGrade, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConstrainRule, SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {kVoPrefKeyConstrainAddOriginal, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConstrainApplyKoyu, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyConstrainCode, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConstrainCid, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConstrainKatakana, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConstrainAlpha, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConstrainNumber, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConstrainKakko, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConstrainKigou, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConstrainKutouten, SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {kVoPrefKeyConstrainFullWidth, SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {kVoPrefKeyConstrainHalfWidth, SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {kVoPrefKeyAutoRomanEnabled, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {kVoPrefKeyAutoRomanSettings, SAKeyType::DictionaryArray, SAKeyDefault::StandardTemplate, absent(), nullptr, false},
    {"setup_status", SAKeyType::Int, SAKeyDefault::Value, absent(), nullptr, true},
    {"setup_iclouddrive", SAKeyType::Int, SAKeyDefault::Value, absent(), nullptr, true},
    {"PrivateMode", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {kVoPrefKeyWorkaroundChrome, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyWorkaroundAtom, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {kVoPrefKeyWorkaroundExcel, SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
  };
  return *keys;
}

// Returns a pointer into the shared table, so the caller must not free it and may keep it. The
// match is exact and case-sensitive.
const SAPreferenceKey *SAPreferenceKeyNamed(const std::string &name) {
  // A linear scan over the rows, where the first match wins. If a name were entered twice, the
  // later row would never be reached by name. The loop variable has to be a reference, because its
  // address is returned and the address of a copy would dangle.
  for (const SAPreferenceKey &k : SAPreferenceKeys())
    if (name == k.name) return &k;
  // Null means the name is not in the table. Callers have to test for it before reading a field,
  // as SADefaultValueForKey does.
  return nullptr;
}

// Builds the path of the template that supplies defaults for the StandardTemplate rows. It only
// joins strings and does not check that the file exists.
std::string SAStandardTemplatePath() {
  std::string base = VoFileDefaults::standardDataPath();
  // An empty base is passed on as an empty path. Without this test the result would be
  // "/standard.npref2", a file at the root of the file system. With a base of "/a/b" the result is
  // "/a/b/standard.npref2".
  return base.empty() ? std::string() : base + "/standard.npref2";
}

// Computes the default for a key without looking at whether the key itself is stored in prefs. The
// preferences are needed only for rows that follow another key, since their default depends on
// what is currently stored for that other key. The result is returned by value, so it stays valid
// after prefs changes.
ZvPlistValue SADefaultValueForKey(const std::string &key, const VoPreferences &prefs) {
  const SAPreferenceKey *k = SAPreferenceKeyNamed(key);
  // An unknown key is not an error; it gives an empty value.
  if (!k) return {};
  // Following comes before the switch, so a row that names another key never uses its own default
  // kind or literal. The null test also protects the conversions below, because building a
  // std::string from a null pointer is undefined behaviour.
  if (k->follows) {
    // The stored value of the followed key is preferred. For example, if
    // kVoPrefKeyConvertTriggerKuten is stored as false, the default of
    // kVoPrefKeyConvertTriggerPeriod becomes false too, although the Kuten row itself has the
    // literal true.
    const ZvPlistValue *leader = prefs.valueForKey(k->follows);
    // When the followed key is not stored, its own default is used through recursion. With Kuten
    // not stored, the second call finds no further key to follow and returns the literal true, so
    // Period defaults to true. Both followed rows in the table end the chain after one step; rows
    // that followed each other in a circle would recurse without end when none of them is stored.
    return leader ? *leader : SADefaultValueForKey(k->follows, prefs);
  }
  // There is no default label, so compilers that check enum switches can warn when a new kind is
  // added but not handled here. A kind without a case would drop through to the literal at the
  // end.
  switch (k->defaultKind) {
    case SAKeyDefault::BuiltInKeySetting:
      // The default is a path string made from the built-in settings folder and a fixed file name,
      // then passed through pathByParameterizing. The literal in the row is not consulted. The
      // file name is part of the source text, so it must be changed together with the name of the
      // file on disk.
      return ZvPlistValue::string(
          VoFileDefaults::pathByParameterizing(VoFileDefaults::builtInKeySettings() + "/標準タイプ.nkset"));
    case SAKeyDefault::BuiltInRomajiRule:
      // Same construction as for the key setting, but with the romaji folder and the .nrset
      // extension.
      return ZvPlistValue::string(
          VoFileDefaults::pathByParameterizing(VoFileDefaults::builtInRomajiSettings() + "/標準タイプ.nrset"));
    // The template is read again on each request and not cached, so a changed file takes effect at
    // the next call, at the price of a file read every time.
    case SAKeyDefault::StandardTemplate: {
      ZvPlistValue t;
      // The read must succeed before the key is looked up, and the short-circuit keeps that order.
      // The returned value is copied out before the local t is destroyed, so the pointer from get
      // does not have to outlive this block.
      if (ZvPlistReadFile(SAStandardTemplatePath(), &t) && t.get(key)) return *t.get(key);
      // If the file cannot be read or lacks the key, the result is empty. The literal in the row
      // is not used as a second choice, so filling in that column for a StandardTemplate row would
      // have no effect.
      return {};
    }
    // Dictionary rows share the path of plain literals. All of them carry absent() in the table,
    // so the caller receives an empty value and no dictionary path.
    case SAKeyDefault::BuiltInDictionary:
    case SAKeyDefault::Value:
      break;
  }
  // Reached for literal and dictionary rows. The result is a copy, so callers cannot alter the
  // shared table through it.
  return k->defaultValue;
}

// Reads a key as a bool, supplying the table's default as the second argument of boolForKey. The
// default is computed before prefs is asked, so its cost is paid even if the key is stored.
bool SABoolForKey(const VoPreferences &prefs, const std::string &key) {
  double d = 0;
  ZvPlistValue def = SADefaultValueForKey(key, prefs);
  // The default counts as true if it can be read as a number other than zero, so a default read as
  // 2 or 0.7 gives true and 0 gives false. numberValue has to run first because it fills d; if it
  // fails, the default is false whatever d holds.
  return prefs.boolForKey(key, def.numberValue(&d) && d != 0);
}

// Integer counterpart of SABoolForKey, with the same order: default first, then prefs.
long SAIntForKey(const VoPreferences &prefs, const std::string &key) {
  ZvPlistValue def = SADefaultValueForKey(key, prefs);
  int64_t i = 0;
  // A default that cannot be read as an integer becomes 0. For kVoPrefKeyCandFontSize the row's 24
  // is passed on. The cast narrows on platforms where long has 32 bits, so defaults should stay
  // within that range there.
  return prefs.intForKey(key, def.integerValue(&i) ? static_cast<long>(i) : 0);
}

// These are the same three names whose rows end in true in the key table. The list is written out
// separately and not derived from that flag, so changing a row there does not change the result
// here.
const std::vector<std::string> &SAIgnoringPreferenceKeys() {
  // Allocated once and never deleted, like the key table, so references to the list remain valid
  // until the process ends.
  static const auto *keys = new std::vector<std::string>{kVoPrefKeyInputMethod, "setup_status", "setup_iclouddrive"};
  return *keys;
}
