// The keys of the input method's preferences, named once. The strings are the ones the
// settings files store: never change one.
#ifndef VO_PREFERENCE_KEYS_H
#define VO_PREFERENCE_KEYS_H

#include <string>

// Input.
inline constexpr const char *kVoPrefKeyInputKeyboardType = "input_keyboardType";
// Only the exact text joins a constant to what users have stored. With one letter changed, reads
// would fall back to the caller's default and writes would start a second entry, while the old one
// stayed in the file, because a write keeps the keys it does not name. Renaming the C++ constant
// alone is harmless.
inline constexpr const char *kVoPrefKeyInputKeyboardLayout = "input_keyboardLayout";
inline constexpr const char *kVoPrefKeyInputMethod = "input_method";
// These are plain pointers to literals, so they are ready before any static initializer runs.
// Compare one with another char pointer by text, not with ==, which compares addresses; a
// std::string on either side makes == compare text.
inline constexpr const char *kVoPrefKeyInputCodeSystem = "input_codeSystem";
inline constexpr const char *kVoPrefKeyInputCapslock = "input_capslock";
// A shared beginning does not link entries: "input_capslock", "input_capslockOption" and
// "input_capslockMode" are stored, defaulted and removed separately.
inline constexpr const char *kVoPrefKeyInputCapslockOption = "input_capslockOption";
inline constexpr const char *kVoPrefKeyInputCapslockMode = "input_capslockMode";
inline constexpr const char *kVoPrefKeyInputSpaceKey = "input_spaceKey";
inline constexpr const char *kVoPrefKeyInputOptionKey = "input_optionKey";
// JIS keeps its capitals here, while the other input_ keys go on in lower case after the
// underscore. A name rebuilt by that pattern would miss the stored entry.
inline constexpr const char *kVoPrefKeyInputJISYenKey = "input_JISYenKey";
inline constexpr const char *kVoPrefKeyInputPunct = "input_punct";
// Easily confused with "input_spaceKey" above. Both are valid keys, so the compiler accepts either
// one.
inline constexpr const char *kVoPrefKeyInputSpace = "input_space";
inline constexpr const char *kVoPrefKeyInputAlphabet = "input_alphabet";
inline constexpr const char *kVoPrefKeyInputNumeral = "input_numeral";
inline constexpr const char *kVoPrefKeyInputTenkey = "input_tenkey";
inline constexpr const char *kVoPrefKeyInputKigou = "input_kigou";
inline constexpr const char *kVoPrefKeyInputKigouHalf = "input_kigouHalf";
inline constexpr const char *kVoPrefKeyInputKigouHalfDirect = "input_kigouHalfDirect";
// Stored under kana_, not input_, so code that picks this group by prefix has to name this key as
// well.
inline constexpr const char *kVoPrefKeyKanaInputAlphaNum = "kana_inputAlphaNum";

// Corrections.
inline constexpr const char *kVoPrefKeyHoseiPeriod = "hosei_period";
// The hosei_ prefix spans two groups: the keys from "hosei_moreLessBoin" to "hosei_U_O" stand with
// the engine settings below. The prefix alone therefore does not tell which side applies a key.
inline constexpr const char *kVoPrefKeyHoseiComma = "hosei_comma";
inline constexpr const char *kVoPrefKeyHoseiHyphen = "hosei_hyphen";
inline constexpr const char *kVoPrefKeyHoseiSlash = "hosei_slash";
inline constexpr const char *kVoPrefKeyHoseiCancel = "hosei_cancel";
inline constexpr const char *kVoPrefKeyHoseiMinusInHead = "hosei_minusInHead";
// The charWidth names cannot be formed from the plain ones: the plain key says hyphen where this
// one says Minus, and Plus and Colon have no plain key at all.
inline constexpr const char *kVoPrefKeyHoseiCharWidthMinus = "hosei_charWidthMinus";
inline constexpr const char *kVoPrefKeyHoseiCharWidthPlus = "hosei_charWidthPlus";
inline constexpr const char *kVoPrefKeyHoseiCharWidthSlash = "hosei_charWidthSlash";
inline constexpr const char *kVoPrefKeyHoseiCharWidthColon = "hosei_charWidthColon";
inline constexpr const char *kVoPrefKeyHoseiCharWidthComma = "hosei_charWidthComma";
inline constexpr const char *kVoPrefKeyHoseiCharWidthPeriod = "hosei_charWidthPeriod";

// Romaji input.
inline constexpr const char *kVoPrefKeyRomajiShift = "romaji_shift";
inline constexpr const char *kVoPrefKeyRomajiKakko = "romaji_kakko";
inline constexpr const char *kVoPrefKeyRomajiChukakko = "romaji_chukakko";
// One of three entries with choon in their text, beside "hosei_choon" and "convert_choonHyphen".
// They share no value, so check the prefix when using one.
inline constexpr const char *kVoPrefKeyRomajiChoon = "romaji_choon";
inline constexpr const char *kVoPrefKeyRomajiChuten = "romaji_chuten";
inline constexpr const char *kVoPrefKeyRomajiRule = "romaji_rule";
// The four hebon keys are separate entries and no key here holds them as a set, so code that needs
// them all reads four values, each with its own default.
inline constexpr const char *kVoPrefKeyRomajiHebonMb = "romaji_hebonMb";
inline constexpr const char *kVoPrefKeyRomajiHebonMm = "romaji_hebonMm";
inline constexpr const char *kVoPrefKeyRomajiHebonMp = "romaji_hebonMp";
inline constexpr const char *kVoPrefKeyRomajiHebonTch = "romaji_hebonTch";
inline constexpr const char *kVoPrefKeyRomajiConvertN = "romaji_convertN";
// Differs from the key above by one N. Both start with romaji_, so neither turns up in a search
// for the convert_ prefix.
inline constexpr const char *kVoPrefKeyRomajiConvertNN = "romaji_convertNN";
inline constexpr const char *kVoPrefKeyRomajiOperate = "romaji_operate";
// This key and the next have a capital after the underscore, unlike the other romaji_ keys. The
// capital is part of the stored text.
inline constexpr const char *kVoPrefKeyRomajiNinCvt = "romaji_NinCvt";
inline constexpr const char *kVoPrefKeyRomajiNinYomi = "romaji_NinYomi";

// Conversion.
inline constexpr const char *kVoPrefKeyConvertMode = "convert_mode";
// Six trigger keys start here. Written one by one they rewrite the settings file six times;
// between beginEditing and endEditing they reach it in one write, and other processes see one
// change.
inline constexpr const char *kVoPrefKeyConvertTriggerKuten = "convert_triggerKuten";
inline constexpr const char *kVoPrefKeyConvertTriggerTouten = "convert_triggerTouten";
inline constexpr const char *kVoPrefKeyConvertTriggerExclamation = "convert_triggerExclamation";
inline constexpr const char *kVoPrefKeyConvertTriggerQuestion = "convert_triggerQuestion";
inline constexpr const char *kVoPrefKeyConvertTriggerPeriod = "convert_triggerPeriod";
inline constexpr const char *kVoPrefKeyConvertTriggerComma = "convert_triggerComma";
inline constexpr const char *kVoPrefKeyConvertDoubleStroke = "convert_doubleStroke";
inline constexpr const char *kVoPrefKeyConvertSmartInline = "convert_smartInline";
inline constexpr const char *kVoPrefKeyConvertSmartInlineOption = "convert_smartInlineOption";

// Learning.
inline constexpr const char *kVoPrefKeyLearnMojisyu = "learn_mojisyu";
// Four more learn_ keys, from "learn_tango" to "learn_fukugo", stand with the engine settings, so
// a list of all learning keys has to draw on both groups.
inline constexpr const char *kVoPrefKeyLearnHistory = "learn_history";

// Output constraints.
inline constexpr const char *kVoPrefKeyConstrainCode = "constrain_code";
// The constrain_ keys are split too: grade, addOriginal, applyKoyu and rule are in the engine
// part.
inline constexpr const char *kVoPrefKeyConstrainCid = "constrain_cid";
inline constexpr const char *kVoPrefKeyConstrainKatakana = "constrain_katakana";
inline constexpr const char *kVoPrefKeyConstrainAlpha = "constrain_alpha";
inline constexpr const char *kVoPrefKeyConstrainNumber = "constrain_number";
inline constexpr const char *kVoPrefKeyConstrainKakko = "constrain_kakko";
inline constexpr const char *kVoPrefKeyConstrainKigou = "constrain_kigou";
inline constexpr const char *kVoPrefKeyConstrainKutouten = "constrain_kutouten";
inline constexpr const char *kVoPrefKeyConstrainFullWidth = "constrain_fullWidth";
inline constexpr const char *kVoPrefKeyConstrainHalfWidth = "constrain_halfWidth";

// Editing.
inline constexpr const char *kVoPrefKeySousaCaretTanten = "sousa_caretTanten";
// "sousa_caretTanten", this key and "cand_tanten" are three entries under two prefixes; setting
// one leaves the others as they were.
inline constexpr const char *kVoPrefKeySousaClauseTanten = "sousa_clauseTanten";
inline constexpr const char *kVoPrefKeySousaResize = "sousa_resize";
inline constexpr const char *kVoPrefKeySousaDelete = "sousa_delete";
inline constexpr const char *kVoPrefKeySousaRevert = "sousa_revert";
inline constexpr const char *kVoPrefKeySousaCursorPosition = "sousa_cursorPosition";
inline constexpr const char *kVoPrefKeySousaKeyAssign = "sousa_keyAssign";

// Automatic romaji.
inline constexpr const char *kVoPrefKeyAutoRomanEnabled = "autoRoman_enabled";
// Stored apart from "autoRoman_enabled". Change the two in one batch, or another process may read
// the new value of one with the old value of the other.
inline constexpr const char *kVoPrefKeyAutoRomanSettings = "autoRoman_settings";

// Candidates.
inline constexpr const char *kVoPrefKeyCandType = "cand_type";
inline constexpr const char *kVoPrefKeyCandTrigger = "cand_trigger";
inline constexpr const char *kVoPrefKeyCandFontName = "cand_fontName";
// Either of the font keys can be absent while the other is set, so each read needs its own
// default.
inline constexpr const char *kVoPrefKeyCandFontSize = "cand_fontSize";
inline constexpr const char *kVoPrefKeyCandTanten = "cand_tanten";
inline constexpr const char *kVoPrefKeyCandScroll = "cand_scroll";
inline constexpr const char *kVoPrefKeyCandFix = "cand_fix";
inline constexpr const char *kVoPrefKeyCandShortcut = "cand_shortcut";
inline constexpr const char *kVoPrefKeyCandShortcutFix = "cand_shortcutFix";
inline constexpr const char *kVoPrefKeyCandAddCands = "cand_addCands";

// Smart history.
inline constexpr const char *kVoPrefKeySmartRirekiMode = "smartRireki_mode";
// Two further smartRireki_ keys, registerUdic and addSuisoku, are among the engine settings.
inline constexpr const char *kVoPrefKeySmartRirekiStart = "smartRireki_start";
inline constexpr const char *kVoPrefKeySmartRirekiAlpha = "smartRireki_alpha";

// Display.
inline constexpr const char *kVoPrefKeyDisplayInfoDic = "display_infoDic";
inline constexpr const char *kVoPrefKeyDisplayInfoMode = "display_infoMode";
inline constexpr const char *kVoPrefKeyDisplayTkwType = "display_tkwType";
inline constexpr const char *kVoPrefKeyDisplayIndicateInputMode = "display_indicateInputMode";
// Spelled with a capital C in shortCut, unlike "cand_shortcut".
inline constexpr const char *kVoPrefKeyDisplayShortCutMenu = "display_shortCutMenu";

// Dictionaries.
inline constexpr const char *kVoPrefKeyDictionaryUser = "dictionary_User";
// The dictionary_ keys have a capital after the underscore throughout, so "dictionary_mount" would
// be a different, unset entry.
inline constexpr const char *kVoPrefKeyDictionaryMount = "dictionary_Mount";
// "dictionary_Option1" to "dictionary_Option4": the optional dictionaries of the sets.
inline std::string VoPrefKeyDictionaryOption(int n) { return "dictionary_Option" + std::to_string(n); }

// Client workarounds.
inline constexpr const char *kVoPrefKeyWorkaroundChrome = "workaroundChrome";
// The workaround keys contain no underscore, so code that splits a key into group and name must
// cope with finding none.
inline constexpr const char *kVoPrefKeyWorkaroundAtom = "workaroundAtom";
inline constexpr const char *kVoPrefKeyWorkaroundExcel = "workaroundExcel";

// Engine settings, applied by the engine server.
// Dictionaries the engine server mounts.
inline constexpr const char *kVoPrefKeyDictionaryMain = "dictionary_Main";
inline constexpr const char *kVoPrefKeyDictionaryNlp = "dictionary_Nlp";
inline constexpr const char *kVoPrefKeyDictionaryKougo = "dictionary_Kougo";
// An entry of its own, not a combination of "dictionary_Nlp" and "dictionary_Kougo": writing those
// two does not change it. The same holds for "dictionary_NlpEmoji".
inline constexpr const char *kVoPrefKeyDictionaryNlpKougo = "dictionary_NlpKougo";
inline constexpr const char *kVoPrefKeyDictionaryRuigigo = "dictionary_Ruigigo";
inline constexpr const char *kVoPrefKeyDictionaryWaei = "dictionary_Waei";
// The same text as VoPrefKeyDictionaryOption(1), which joins "dictionary_Option" and "1", so both
// forms reach one entry. The function does not check its range: 5 gives "dictionary_Option5",
// which has no constant here. Its result is a std::string by value, so keep that string alive
// while using its c_str().
inline constexpr const char *kVoPrefKeyDictionaryOption1 = "dictionary_Option1";
inline constexpr const char *kVoPrefKeyDictionaryOption2 = "dictionary_Option2";
inline constexpr const char *kVoPrefKeyDictionaryOption3 = "dictionary_Option3";
inline constexpr const char *kVoPrefKeyDictionaryOption4 = "dictionary_Option4";
inline constexpr const char *kVoPrefKeyDictionarySuisoku = "dictionary_Suisoku";
inline constexpr const char *kVoPrefKeyDictionaryTsukaiwake = "dictionary_Tsukaiwake";
inline constexpr const char *kVoPrefKeyDictionaryEmoji = "dictionary_Emoji";
inline constexpr const char *kVoPrefKeyDictionaryNlpEmoji = "dictionary_NlpEmoji";
// Learning.
inline constexpr const char *kVoPrefKeyLearnTango = "learn_tango";
inline constexpr const char *kVoPrefKeyLearnKugiri = "learn_kugiri";
inline constexpr const char *kVoPrefKeyLearnBunya = "learn_bunya";
inline constexpr const char *kVoPrefKeyLearnFukugo = "learn_fukugo";
// History.
inline constexpr const char *kVoPrefKeySmartRirekiRegisterUdic = "smartRireki_registerUdic";
inline constexpr const char *kVoPrefKeySmartRirekiAddSuisoku = "smartRireki_addSuisoku";
// Romaji corrections.
inline constexpr const char *kVoPrefKeyHoseiMoreLessBoin = "hosei_moreLessBoin";
inline constexpr const char *kVoPrefKeyHoseiMoreShiin = "hosei_moreShiin";
inline constexpr const char *kVoPrefKeyHoseiMoreLessN = "hosei_moreLessN";
inline constexpr const char *kVoPrefKeyHoseiHandakuten = "hosei_handakuten";
inline constexpr const char *kVoPrefKeyHoseiLessShift = "hosei_lessShift";
inline constexpr const char *kVoPrefKeyHoseiZiDiZuDu = "hosei_ZiDiZuDu";
inline constexpr const char *kVoPrefKeyHoseiChoon = "hosei_choon";
// The only key here with two underscores, and the constant's name shows neither. Split at the
// first to get hosei and U_O; splitting at the last would give hosei_U and O.
inline constexpr const char *kVoPrefKeyHoseiUO = "hosei_U_O";
// Conversion.
inline constexpr const char *kVoPrefKeyConvertOkurigana = "convert_okurigana";
inline constexpr const char *kVoPrefKeyConvertAnalyzeTriClauses = "convert_analyzeTriClauses";
inline constexpr const char *kVoPrefKeyConvertAnalyzeAI = "convert_analyzeAI";
inline constexpr const char *kVoPrefKeyConvertAnalyzeKougo = "convert_analyzeKougo";
inline constexpr const char *kVoPrefKeyConvertAnalyzeBungo = "convert_analyzeBungo";
inline constexpr const char *kVoPrefKeyConvertAddDateTimeCand = "convert_addDateTimeCand";
// Formats are stored apart from "convert_addDateTimeCand", so writing that key leaves both format
// entries in place.
inline constexpr const char *kVoPrefKeyConvertDateFormats = "convert_dateFormats";
inline constexpr const char *kVoPrefKeyConvertTimeFormats = "convert_timeFormats";
inline constexpr const char *kVoPrefKeyConvertChoonHyphen = "convert_choonHyphen";
inline constexpr const char *kVoPrefKeyConvertAdditionalNumber = "convert_additionalNumber";
// The capital L is part of the stored text, though the other convert_ keys go on in lower case.
inline constexpr const char *kVoPrefKeyConvertLog = "convert_Log";
// Output constraints.
inline constexpr const char *kVoPrefKeyConstrainGrade = "constrain_grade";
inline constexpr const char *kVoPrefKeyConstrainAddOriginal = "constrain_addOriginal";
inline constexpr const char *kVoPrefKeyConstrainApplyKoyu = "constrain_applyKoyu";
// "romaji_rule" ends the same way, and only the prefix keeps the two apart. All these keys can
// live in one domain, so a new key needs a text found nowhere else in the list.
inline constexpr const char *kVoPrefKeyConstrainRule = "constrain_rule";

#endif
