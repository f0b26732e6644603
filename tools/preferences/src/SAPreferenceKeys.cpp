#include "Settara/SAPreferenceKeys.h"

#include "Votra/VoFileDefaults.h"

namespace {
ZvPlistValue absent() { return ZvPlistValue(); }
}  // namespace

const std::vector<SAPreferenceKey> &SAPreferenceKeys() {
  static const auto *keys = new std::vector<SAPreferenceKey>{
    {"input_method", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, true},
    {"input_keyboardLayout", SAKeyType::String, SAKeyDefault::Value, ZvPlistValue::string("com.apple.keylayout.US"), nullptr, false},
    {"input_spaceKey", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_capslock", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_capslockMode", SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_capslockOption", SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"input_optionKey", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"kana_inputAlphaNum", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"input_codeSystem", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"input_punct", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_JISYenKey", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_keyboardType", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_space", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_alphabet", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_numeral", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_tenkey", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_kigou", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"input_kigouHalf", SAKeyType::String, SAKeyDefault::Value, ZvPlistValue::string(""), nullptr, false},
    {"input_kigouHalfDirect", SAKeyType::String, SAKeyDefault::Value, ZvPlistValue::string(""), nullptr, false},
    {"cand_trigger", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"cand_fontName", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"cand_fontSize", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(24), nullptr, false},
    {"cand_fix", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"cand_shortcut", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"cand_shortcutFix", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"cand_tanten", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"cand_scroll", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"cand_type", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"cand_addCands", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"display_indicateInputMode", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"display_shortCutMenu", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"display_infoDic", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"display_infoMode", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"display_tkwType", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"palette_paletteBehavior", SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"sousa_keyAssign", SAKeyType::String, SAKeyDefault::BuiltInKeySetting, absent(), nullptr, false},
    {"sousa_caretTanten", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"sousa_clauseTanten", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"sousa_resize", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"sousa_cursorPosition", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"sousa_revert", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"sousa_delete", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(2), nullptr, false},
    {"romaji_rule", SAKeyType::String, SAKeyDefault::BuiltInRomajiRule, absent(), nullptr, false},
    {"romaji_hebonMb", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"romaji_hebonMp", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"romaji_hebonMm", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"romaji_hebonTch", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"romaji_convertN", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"romaji_convertNN", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"romaji_shift", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"romaji_operate", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"romaji_kakko", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"romaji_chukakko", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"romaji_choon", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"romaji_chuten", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"romaji_NinCvt", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"romaji_NinYomi", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(1), nullptr, false},
    {"convert_mode", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"convert_triggerKuten", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_triggerTouten", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_triggerExclamation", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_triggerQuestion", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_triggerPeriod", SAKeyType::Bool, SAKeyDefault::Value, absent(), "convert_triggerKuten", false},
    {"convert_triggerComma", SAKeyType::Bool, SAKeyDefault::Value, absent(), "convert_triggerTouten", false},
    {"convert_smartInline", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_smartInlineOption", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"convert_doubleStroke", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_okurigana", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"convert_analyzeKougo", SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_analyzeBungo", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_analyzeAI", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_analyzeTriClauses", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_choonHyphen", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_additionalNumber", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_addDateTimeCand", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"convert_dateFormats", SAKeyType::StringArray, SAKeyDefault::StandardTemplate, absent(), nullptr, false},
    {"convert_timeFormats", SAKeyType::StringArray, SAKeyDefault::StandardTemplate, absent(), nullptr, false},
    {"convert_Log", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {"hosei_period", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_comma", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_hyphen", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_slash", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_cancel", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_minusInHead", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_charWidthMinus", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_charWidthPlus", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_charWidthSlash", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_charWidthColon", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_charWidthComma", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_charWidthPeriod", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_moreLessBoin", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_moreShiin", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_moreLessN", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_handakuten", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_lessShift", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"hosei_ZiDiZuDu", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {"hosei_choon", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {"hosei_U_O", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {"learn_tango", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"learn_mojisyu", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"learn_kugiri", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"learn_fukugo", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"learn_bunya", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"learn_history", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"smartRireki_mode", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"smartRireki_start", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(2), nullptr, false},
    {"smartRireki_registerUdic", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"smartRireki_addSuisoku", SAKeyType::IntBool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"smartRireki_alpha", SAKeyType::Float, SAKeyDefault::Value, ZvPlistValue::real(0.7), nullptr, false},
    {"update_checkAuto", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"update_interval", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"update_lastDate", SAKeyType::Date, SAKeyDefault::Value, absent(), nullptr, false},
    {"update_checkURL", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"dictionary_Main", SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {"dictionary_Nlp", SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {"dictionary_User", SAKeyType::String, SAKeyDefault::Value, ZvPlistValue::string(""), nullptr, false},
    {"dictionary_Mount", SAKeyType::StringArray, SAKeyDefault::Value, ZvPlistValue::array(), nullptr, false},
    {"dictionary_Suisoku", SAKeyType::StringArray, SAKeyDefault::Value, ZvPlistValue::array(), nullptr, false},
    {"dictionary_Option1", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"dictionary_Option2", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"dictionary_Option3", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"dictionary_Option4", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"dictionary_additions", SAKeyType::StringArray, SAKeyDefault::Value, ZvPlistValue::array(), nullptr, false},
    {"dictionary_list", SAKeyType::StringArray, SAKeyDefault::Value, absent(), nullptr, false},
    {"dictionary_Ruigigo", SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {"dictionary_Waei", SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {"dictionary_Tsukaiwake", SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {"dictionary_Kougo", SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {"dictionary_NlpKougo", SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {"dictionary_Emoji", SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {"dictionary_NlpEmoji", SAKeyType::String, SAKeyDefault::BuiltInDictionary, absent(), nullptr, false},
    {"constrain_grade", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"constrain_rule", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"constrain_addOriginal", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"constrain_applyKoyu", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"constrain_code", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"constrain_cid", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"constrain_katakana", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"constrain_alpha", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"constrain_number", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"constrain_kakko", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"constrain_kigou", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"constrain_kutouten", SAKeyType::Int, SAKeyDefault::Value, ZvPlistValue::integer(0), nullptr, false},
    {"constrain_fullWidth", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"constrain_halfWidth", SAKeyType::String, SAKeyDefault::Value, absent(), nullptr, false},
    {"autoRoman_enabled", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {"autoRoman_settings", SAKeyType::DictionaryArray, SAKeyDefault::StandardTemplate, absent(), nullptr, false},
    {"setup_status", SAKeyType::Int, SAKeyDefault::Value, absent(), nullptr, true},
    {"setup_iclouddrive", SAKeyType::Int, SAKeyDefault::Value, absent(), nullptr, true},
    {"PrivateMode", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(false), nullptr, false},
    {"workaroundChrome", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"workaroundAtom", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
    {"workaroundExcel", SAKeyType::Bool, SAKeyDefault::Value, ZvPlistValue::boolean(true), nullptr, false},
  };
  return *keys;
}

const SAPreferenceKey *SAPreferenceKeyNamed(const std::string &name) {
  for (const SAPreferenceKey &k : SAPreferenceKeys())
    if (name == k.name) return &k;
  return nullptr;
}

std::string SAStandardTemplatePath() {
  std::string base = VoFileDefaults::standardDataPath();
  return base.empty() ? std::string() : base + "/standard.npref2";
}

ZvPlistValue SADefaultValueForKey(const std::string &key, const VoPreferences &prefs) {
  const SAPreferenceKey *k = SAPreferenceKeyNamed(key);
  if (!k) return {};
  if (k->follows) {
    const ZvPlistValue *leader = prefs.valueForKey(k->follows);
    return leader ? *leader : SADefaultValueForKey(k->follows, prefs);
  }
  switch (k->defaultKind) {
    case SAKeyDefault::BuiltInKeySetting:
      return ZvPlistValue::string(
          VoFileDefaults::pathByParameterizing(VoFileDefaults::builtInKeySettings() + "/標準タイプ.nkset"));
    case SAKeyDefault::BuiltInRomajiRule:
      return ZvPlistValue::string(
          VoFileDefaults::pathByParameterizing(VoFileDefaults::builtInRomajiSettings() + "/標準タイプ.nrset"));
    case SAKeyDefault::StandardTemplate: {
      ZvPlistValue t;
      if (ZvPlistReadFile(SAStandardTemplatePath(), &t) && t.get(key)) return *t.get(key);
      return {};
    }
    case SAKeyDefault::BuiltInDictionary:
    case SAKeyDefault::Value:
      break;
  }
  return k->defaultValue;
}

bool SABoolForKey(const VoPreferences &prefs, const std::string &key) {
  double d = 0;
  ZvPlistValue def = SADefaultValueForKey(key, prefs);
  return prefs.boolForKey(key, def.numberValue(&d) && d != 0);
}

long SAIntForKey(const VoPreferences &prefs, const std::string &key) {
  ZvPlistValue def = SADefaultValueForKey(key, prefs);
  int64_t i = 0;
  return prefs.intForKey(key, def.integerValue(&i) ? static_cast<long>(i) : 0);
}

const std::vector<std::string> &SAIgnoringPreferenceKeys() {
  static const auto *keys = new std::vector<std::string>{"input_method", "setup_status", "setup_iclouddrive"};
  return *keys;
}
