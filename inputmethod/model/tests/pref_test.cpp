// Preference record: defaults, stored values, group rules, change handling, layouts.
#include "ModelTestSupport.h"
#include "VoKeyAssign.h"
#include "VoPref.h"
#include "Votra/VoFileDefaults.h"
#include "keyassign_writer.h"

#include <sys/wait.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

using namespace modeltest;

namespace {

// Checks that the preference record from VoGetPref matches the settings file under the test's home
// folder: its defaults without a file, how stored values and missing or damaged rule files are
// taken in, and how it follows later changes. Tests that store settings write the domain file
// before they ask for the record. The record is global, so a test that needs a second reading
// calls VoPrefTerm and VoPreferences::resetForTesting first, and the fixture ends the record after
// each test. The last two tests instead keep one record and wait with runUntil or runFor for
// changed files to show in it.
class PrefTest : public TempHome {
 protected:
  // The record goes first because it was built for the home folder that the base fixture set up.
  // With the order reversed, a live record would outlast the folder it belongs to.
  void TearDown() override {
    VoPrefTerm();
    TempHome::TearDown();
  }
  std::string domainFile() const { return home + "/.config/jp.pellavorni.inputmethod.Zorivane2.plist"; }
  // Stores the settings in binary form, while the kept-file and second-process tests write XML to
  // the same path, so the loader has to accept both. A failing ASSERT returns from this helper and
  // not from the test that called it, and it compiles here because the function returns void.
  void writeDomain(const ZvPlistValue &values) {
    std::filesystem::create_directories(home + "/.config");
    ASSERT_TRUE(ZvPlistWriteFile(domainFile(), values, ZvPlistFormat::Binary));
  }
  // The list is taken by value and walked by non-const reference so that each value can be moved
  // into the dictionary. The caller's values are not touched, because the vector is the function's
  // own.
  static ZvPlistValue dict(std::vector<std::pair<std::string, ZvPlistValue>> entries) {
    ZvPlistValue d = ZvPlistValue::dictionary();
    for (auto &[k, v] : entries) d.set(k, std::move(v));
    return d;
  }
};

using I = ZvPlistValue;

// Nothing is written before VoGetPref, so each value below is a default built into the record. A
// change of a default has to be repeated here, and it also matters to the kept-file test, whose
// stored values must stay different from the defaults to prove anything.
TEST_F(PrefTest, EmptyDomainGivesEveryDefault) {
  _VoPrefRec *r = VoGetPref();
  // Pointers to members let one loop read fields of the same byte type from the record. The name
  // is carried along because a failed comparison of two bytes would not tell which setting is
  // wrong. Most entries are 0 or 1, but a few are quantities or choices, such as candFontSize with
  // 24 and sousaDelete with 2.
  struct Field {
    const char *name;
    uint8_t _VoPrefRec::*field;
    uint8_t value;
  } fields[] = {
      {"inputMethod", &_VoPrefRec::inputMethod, 0}, {"inputCodeSystem", &_VoPrefRec::inputCodeSystem, 1},
      {"inputKeyboardType", &_VoPrefRec::inputKeyboardType, 0}, {"inputCapslock", &_VoPrefRec::inputCapslock, 0},
      {"inputCapslockOption", &_VoPrefRec::inputCapslockOption, 1}, {"inputCapslockMode", &_VoPrefRec::inputCapslockMode, 0},
      {"inputSpaceKey", &_VoPrefRec::inputSpaceKey, 0}, {"inputOptionKey", &_VoPrefRec::inputOptionKey, 0},
      {"inputJISYen", &_VoPrefRec::inputJISYen, 0}, {"inputPunct", &_VoPrefRec::inputPunct, 0},
      {"inputSpace", &_VoPrefRec::inputSpace, 0}, {"inputAlphabet", &_VoPrefRec::inputAlphabet, 0},
      {"inputNumeral", &_VoPrefRec::inputNumeral, 0}, {"inputTenkey", &_VoPrefRec::inputTenkey, 0},
      {"inputKigou", &_VoPrefRec::inputKigou, 0}, {"hoseiKuten", &_VoPrefRec::hoseiKuten, 1},
      {"hoseiTouten", &_VoPrefRec::hoseiTouten, 1}, {"hoseiChoon", &_VoPrefRec::hoseiChoon, 1},
      {"hoseiChuten", &_VoPrefRec::hoseiChuten, 1}, {"hoseiCancel", &_VoPrefRec::hoseiCancel, 1},
      {"hoseiMinusInHead", &_VoPrefRec::hoseiMinusInHead, 1}, {"hoseiCharWidthMinus", &_VoPrefRec::hoseiCharWidthMinus, 1},
      {"hoseiCharWidthPlus", &_VoPrefRec::hoseiCharWidthPlus, 1}, {"hoseiCharWidthSlash", &_VoPrefRec::hoseiCharWidthSlash, 1},
      {"hoseiCharWidthColon", &_VoPrefRec::hoseiCharWidthColon, 1}, {"hoseiCharWidthComma", &_VoPrefRec::hoseiCharWidthComma, 1},
      {"hoseiCharWidthPeriod", &_VoPrefRec::hoseiCharWidthPeriod, 1}, {"romajiShift", &_VoPrefRec::romajiShift, 0},
      {"romajiKigouKakko", &_VoPrefRec::romajiKigouKakko, 1}, {"romajiKigouChukakko", &_VoPrefRec::romajiKigouChukakko, 1},
      {"romajiKigouChoon", &_VoPrefRec::romajiKigouChoon, 1}, {"romajiKigouChuten", &_VoPrefRec::romajiKigouChuten, 1},
      {"romajiOperate", &_VoPrefRec::romajiOperate, 0}, {"romajiNinCvt", &_VoPrefRec::romajiNinCvt, 1},
      {"romajiNinYomi", &_VoPrefRec::romajiNinYomi, 1}, {"kanaInputAlphaNum", &_VoPrefRec::kanaInputAlphaNum, 1},
      {"convertMode", &_VoPrefRec::convertMode, 0}, {"convertDoubleStroke", &_VoPrefRec::convertDoubleStroke, 1},
      {"convertSmartInline", &_VoPrefRec::convertSmartInline, 1},
      {"convertSmartInlineOption", &_VoPrefRec::convertSmartInlineOption, 0}, {"learnMojisyu", &_VoPrefRec::learnMojisyu, 1},
      {"learnRireki", &_VoPrefRec::learnRireki, 0}, {"constrainCode", &_VoPrefRec::constrainCode, 0},
      {"constrainCID", &_VoPrefRec::constrainCID, 0}, {"constrainKatakana", &_VoPrefRec::constrainKatakana, 0},
      {"constrainAlpha", &_VoPrefRec::constrainAlpha, 0}, {"constrainNumber", &_VoPrefRec::constrainNumber, 0},
      {"constrainKakko", &_VoPrefRec::constrainKakko, 0}, {"constrainKigou", &_VoPrefRec::constrainKigou, 0},
      {"constrainKutouten", &_VoPrefRec::constrainKutouten, 0}, {"sousaCaretTanten", &_VoPrefRec::sousaCaretTanten, 0},
      {"sousaClauseTanten", &_VoPrefRec::sousaClauseTanten, 0}, {"sousaResize", &_VoPrefRec::sousaResize, 1},
      {"sousaDelete", &_VoPrefRec::sousaDelete, 2}, {"sousaRevert", &_VoPrefRec::sousaRevert, 1},
      {"sousaCursorPosition", &_VoPrefRec::sousaCursorPosition, 0}, {"candType", &_VoPrefRec::candType, 0},
      {"candTrigger", &_VoPrefRec::candTrigger, 1}, {"candFontSize", &_VoPrefRec::candFontSize, 24},
      {"candTanten", &_VoPrefRec::candTanten, 1}, {"candScroll", &_VoPrefRec::candScroll, 0},
      {"candFix", &_VoPrefRec::candFix, 0}, {"candShortcut", &_VoPrefRec::candShortcut, 0},
      {"candShortcutFix", &_VoPrefRec::candShortcutFix, 0}, {"candAddCands", &_VoPrefRec::candAddCands, 0},
      {"smartRireki", &_VoPrefRec::smartRireki, 1}, {"smartRirekiStart", &_VoPrefRec::smartRirekiStart, 2},
      {"infoDic", &_VoPrefRec::infoDic, 0}, {"infoMode", &_VoPrefRec::infoMode, 1}, {"tkwType", &_VoPrefRec::tkwType, 0},
      {"indicateInputMode", &_VoPrefRec::indicateInputMode, 0}, {"shortCutMenuMode", &_VoPrefRec::shortCutMenuMode, 1},
      {"autoRoman", &_VoPrefRec::autoRoman, 1}, {"workaroundChrome", &_VoPrefRec::workaroundChrome, 1},
      {"workaroundAtom", &_VoPrefRec::workaroundAtom, 1}, {"workaroundExcel", &_VoPrefRec::workaroundExcel, 1},
  };
  // EXPECT lets the loop go on after a mismatch, so one run lists all the defaults that differ.
  for (const Field &f : fields) EXPECT_EQ(r->*(f.field), f.value) << f.name;
  EXPECT_EQ(ZvCFStringGetUTF8(r->inputKeyboardLayout.get()), "com.apple.keylayout.US");
  // Two kinds of "nothing" are told apart here. The half-width symbol sets exist and are empty,
  // whereas the constrain sets below are null until a value is stored, so code that uses those has
  // to test the pointer first.
  EXPECT_TRUE(r->inputHalfKigou && r->inputHalfKigou->empty());
  EXPECT_TRUE(r->inputHalfDirectKigou && r->inputHalfDirectKigou->empty());
  EXPECT_FALSE(r->constrainZenkaku);
  EXPECT_FALSE(r->constrainHankaku);
  // No file is named by default, yet the converter and the key assignment checked below still
  // exist. A null file name therefore means the standard table and not the lack of one.
  EXPECT_FALSE(r->romajiRuleFile || r->sousaKeyFile || r->candFontName || r->dictUser);
  EXPECT_FALSE(r->autoRomanSettings);
  ASSERT_TRUE(r->convertTriggers);
  // The later tests remove characters from this set through settings. Turning off
  // convert_triggerKuten alone takes out at least four: 0x3002, 0xFF61, 0xFF0E and 0x2E.
  EXPECT_EQ(r->convertTriggers->size(), 12u);
  // The standard romaji table and key file.
  ASSERT_TRUE(r->romajiConverter);
  size_t read = 0;
  EXPECT_EQ(utf8(*r->romajiConverter->convert(u"kya", &read)), "キャ");
  // These are the Hepburn rules, which are held apart from the table's own entries. Switching off
  // romaji_hebonMb takes one away, which leaves the three that the missing-table test lists.
  EXPECT_EQ(r->romajiConverter->specialRules().size(), 4u);
  ASSERT_TRUE(r->sousaKeyAssign);
  VoKeyCommand kc{};
  // 0x31 is the key that the text form of a key file calls "space", as the tests that write "space
  // hv" lines confirm. The command 0x2401 comes from the standard key file, and the second-process
  // test uses 0x2C01 so that a replaced table can be told from this one.
  EXPECT_TRUE(r->sousaKeyAssign->findForKey(0x31, 0, kVoFocusRaw, &kc));
  EXPECT_EQ(kc.hCmd, 0x2401u);
}

// Covers the settings that do not pass straight into a field: a number too large for its byte, a
// mode whose sense is turned round, strings that become character sets, and a trigger switch that
// speaks for another one. The domain is written twice, because the trigger rule depends on whether
// the second key is present.
TEST_F(PrefTest, StoredValuesAndGroupRules) {
  writeDomain(dict({
      {"input_punct", I::integer(300)},
      {"hosei_period", I::boolean(false)},
      {"smartRireki_mode", I::integer(0)},
      {"convert_triggerKuten", I::boolean(false)},
      {"input_kigouHalf", I::string("#$")},
      {"constrain_fullWidth", I::string("A")},
      {"cand_fontName", I::string("Osaka")},
      {"autoRoman_enabled", I::boolean(false)},
      {"autoRoman_settings", I::array({I::string("x")})},
  }));
  _VoPrefRec *r = VoGetPref();
  // The field is one byte wide, so the stored 300 keeps its low eight bits: 300 - 256 = 44. The
  // value is neither clamped to 255 nor replaced by the default 0.
  EXPECT_EQ(r->inputPunct, 44);
  EXPECT_EQ(r->hoseiKuten, 0);
  // The stored mode and the field do not share their numbering. Mode 0 gives 1 here, mode 2 gives
  // 0 further down, and the kept file's mode 1 gives 0 as well. Copying the number straight across
  // would break all three cases.
  EXPECT_EQ(r->smartRireki, 1);
  // The string is taken as a list of characters, so "#$" puts two separate members into the set.
  EXPECT_TRUE(r->inputHalfKigou->contains(u'#') && r->inputHalfKigou->contains(u'$'));
  EXPECT_TRUE(r->constrainZenkaku && r->constrainZenkaku->contains(u'A'));
  EXPECT_EQ(ZvCFStringGetUTF8(r->candFontName.get()), "Osaka");
  EXPECT_EQ(r->autoRoman, 0);
  ASSERT_TRUE(r->autoRomanSettings && r->autoRomanSettings->arrayValue());
  // The period pair follows the full stop's switch while it has no value of its own.
  for (uint16_t c : {0x3002, 0xFF61, 0xFF0E, 0x2E}) EXPECT_FALSE(r->convertTriggers->contains(c)) << c;
  // The full-width comma stays in, which shows that the switch for the full stop reaches its own
  // group and does not empty the whole set.
  EXPECT_TRUE(r->convertTriggers->contains(0xFF0C));
  // Both calls come before the next VoGetPref, so that it builds a new record from the file
  // written below. The old pointer in r must not be used after this and is assigned again.
  VoPrefTerm();
  VoPreferences::resetForTesting();

  // The full stop is still off, but the period now has a value of its own. That value wins over
  // the inherited one: 0xFF0E and 0x2E come back while 0x3002 stays out. The integer 1 serves as a
  // switch here just as a boolean does elsewhere.
  writeDomain(dict({{"smartRireki_mode", I::integer(2)},
                    {"convert_triggerKuten", I::boolean(false)},
                    {"convert_triggerPeriod", I::integer(1)}}));
  r = VoGetPref();
  EXPECT_EQ(r->smartRireki, 0);
  EXPECT_FALSE(r->convertTriggers->contains(0x3002));
  EXPECT_TRUE(r->convertTriggers->contains(0xFF0E) && r->convertTriggers->contains(0x2E));
}

// A settings file as users keep it (XML, written by hand with the stored key names): every
// field reads the value the file holds, none its default.
TEST_F(PrefTest, AKeptSettingsFileReadsItsValues) {
  // The key names do not follow the field names in every case: learn_history fills learnRireki,
  // the display_ keys fill infoDic, infoMode and others, and hosei_period fills hoseiKuten.
  // Renaming a field is harmless to users, while renaming a key would lose the value they have
  // stored.
  const char *kept = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>input_method</key><integer>1</integer>
  <key>input_codeSystem</key><integer>0</integer>
  <key>input_keyboardType</key><integer>2</integer>
  <key>input_capslock</key><integer>8</integer>
  <key>input_capslockOption</key><integer>0</integer>
  <key>input_capslockMode</key><integer>1</integer>
  <key>input_spaceKey</key><integer>1</integer>
  <key>input_optionKey</key><integer>1</integer>
  <key>input_JISYenKey</key><integer>1</integer>
  <key>input_punct</key><integer>3</integer>
  <key>input_space</key><integer>2</integer>
  <key>input_alphabet</key><integer>2</integer>
  <key>input_numeral</key><integer>1</integer>
  <key>input_tenkey</key><integer>2</integer>
  <key>input_kigou</key><integer>3</integer>
  <key>kana_inputAlphaNum</key><integer>0</integer>
  <key>romaji_shift</key><integer>4</integer>
  <key>romaji_kakko</key><integer>0</integer>
  <key>romaji_chukakko</key><integer>0</integer>
  <key>romaji_choon</key><integer>0</integer>
  <key>romaji_chuten</key><integer>0</integer>
  <key>romaji_operate</key><integer>1</integer>
  <key>romaji_NinCvt</key><integer>2</integer>
  <key>romaji_NinYomi</key><integer>0</integer>
  <key>convert_mode</key><integer>1</integer>
  <key>convert_smartInlineOption</key><integer>1</integer>
  <key>learn_history</key><integer>3</integer>
  <key>constrain_code</key><integer>2</integer>
  <key>constrain_cid</key><integer>1</integer>
  <key>constrain_katakana</key><integer>1</integer>
  <key>constrain_alpha</key><integer>2</integer>
  <key>constrain_number</key><integer>1</integer>
  <key>constrain_kakko</key><integer>2</integer>
  <key>constrain_kigou</key><integer>1</integer>
  <key>constrain_kutouten</key><integer>3</integer>
  <key>sousa_caretTanten</key><integer>2</integer>
  <key>sousa_clauseTanten</key><integer>1</integer>
  <key>sousa_resize</key><integer>0</integer>
  <key>sousa_delete</key><integer>1</integer>
  <key>sousa_revert</key><integer>0</integer>
  <key>sousa_cursorPosition</key><integer>1</integer>
  <key>cand_type</key><integer>1</integer>
  <key>cand_trigger</key><integer>3</integer>
  <key>cand_fontSize</key><integer>18</integer>
  <key>cand_tanten</key><integer>2</integer>
  <key>cand_scroll</key><integer>1</integer>
  <key>cand_fix</key><integer>2</integer>
  <key>cand_shortcut</key><integer>1</integer>
  <key>cand_shortcutFix</key><integer>3</integer>
  <key>cand_addCands</key><integer>1</integer>
  <key>smartRireki_start</key><integer>4</integer>
  <key>display_infoDic</key><integer>1</integer>
  <key>display_infoMode</key><integer>0</integer>
  <key>display_tkwType</key><integer>1</integer>
  <key>display_indicateInputMode</key><integer>2</integer>
  <key>display_shortCutMenu</key><integer>0</integer>
  <key>hosei_period</key><false/>
  <key>hosei_comma</key><false/>
  <key>hosei_hyphen</key><false/>
  <key>hosei_slash</key><false/>
  <key>hosei_cancel</key><false/>
  <key>hosei_minusInHead</key><false/>
  <key>hosei_charWidthMinus</key><false/>
  <key>hosei_charWidthPlus</key><false/>
  <key>hosei_charWidthSlash</key><false/>
  <key>hosei_charWidthColon</key><false/>
  <key>hosei_charWidthComma</key><false/>
  <key>hosei_charWidthPeriod</key><false/>
  <key>convert_doubleStroke</key><false/>
  <key>convert_smartInline</key><false/>
  <key>learn_mojisyu</key><false/>
  <key>autoRoman_enabled</key><false/>
  <key>workaroundChrome</key><false/>
  <key>workaroundAtom</key><false/>
  <key>workaroundExcel</key><false/>
  <key>smartRireki_mode</key><integer>1</integer>
  <key>input_keyboardLayout</key><string>com.apple.keylayout.Dvorak</string>
  <key>input_kigouHalf</key><string>#$</string>
  <key>input_kigouHalfDirect</key><string>%</string>
  <key>constrain_fullWidth</key><string>A</string>
  <key>constrain_halfWidth</key><string>B</string>
  <key>cand_fontName</key><string>Osaka</string>
  <key>dictionary_User</key><string>~/Dictionaries/mine.nudic</string>
  <key>convert_triggerKuten</key><false/>
  <key>autoRoman_settings</key><array><string>x</string></array>
</dict>
</plist>
)";
  std::filesystem::create_directories(home + "/.config");
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The file
  // is therefore complete when VoGetPref reads it on the next line.
  std::ofstream(domainFile()) << kept;
  const _VoPrefRec *r = VoGetPref();
  // The entries stand in the same order as the keys in the text above, and a failure prints the
  // position counted from 0. Position 26, for example, is learnRireki here and learn_history
  // there. Keep the two lists in step when a setting is added.
  const struct {
    uint8_t _VoPrefRec::*field;
    uint8_t value;
  } fields[] = {
      {&_VoPrefRec::inputMethod, 1},
      {&_VoPrefRec::inputCodeSystem, 0},
      {&_VoPrefRec::inputKeyboardType, 2},
      {&_VoPrefRec::inputCapslock, 8},
      {&_VoPrefRec::inputCapslockOption, 0},
      {&_VoPrefRec::inputCapslockMode, 1},
      {&_VoPrefRec::inputSpaceKey, 1},
      {&_VoPrefRec::inputOptionKey, 1},
      {&_VoPrefRec::inputJISYen, 1},
      {&_VoPrefRec::inputPunct, 3},
      {&_VoPrefRec::inputSpace, 2},
      {&_VoPrefRec::inputAlphabet, 2},
      {&_VoPrefRec::inputNumeral, 1},
      {&_VoPrefRec::inputTenkey, 2},
      {&_VoPrefRec::inputKigou, 3},
      {&_VoPrefRec::kanaInputAlphaNum, 0},
      {&_VoPrefRec::romajiShift, 4},
      {&_VoPrefRec::romajiKigouKakko, 0},
      {&_VoPrefRec::romajiKigouChukakko, 0},
      {&_VoPrefRec::romajiKigouChoon, 0},
      {&_VoPrefRec::romajiKigouChuten, 0},
      {&_VoPrefRec::romajiOperate, 1},
      {&_VoPrefRec::romajiNinCvt, 2},
      {&_VoPrefRec::romajiNinYomi, 0},
      {&_VoPrefRec::convertMode, 1},
      {&_VoPrefRec::convertSmartInlineOption, 1},
      {&_VoPrefRec::learnRireki, 3},
      {&_VoPrefRec::constrainCode, 2},
      {&_VoPrefRec::constrainCID, 1},
      {&_VoPrefRec::constrainKatakana, 1},
      {&_VoPrefRec::constrainAlpha, 2},
      {&_VoPrefRec::constrainNumber, 1},
      {&_VoPrefRec::constrainKakko, 2},
      {&_VoPrefRec::constrainKigou, 1},
      {&_VoPrefRec::constrainKutouten, 3},
      {&_VoPrefRec::sousaCaretTanten, 2},
      {&_VoPrefRec::sousaClauseTanten, 1},
      {&_VoPrefRec::sousaResize, 0},
      {&_VoPrefRec::sousaDelete, 1},
      {&_VoPrefRec::sousaRevert, 0},
      {&_VoPrefRec::sousaCursorPosition, 1},
      {&_VoPrefRec::candType, 1},
      {&_VoPrefRec::candTrigger, 3},
      {&_VoPrefRec::candFontSize, 18},
      {&_VoPrefRec::candTanten, 2},
      {&_VoPrefRec::candScroll, 1},
      {&_VoPrefRec::candFix, 2},
      {&_VoPrefRec::candShortcut, 1},
      {&_VoPrefRec::candShortcutFix, 3},
      {&_VoPrefRec::candAddCands, 1},
      {&_VoPrefRec::smartRirekiStart, 4},
      {&_VoPrefRec::infoDic, 1},
      {&_VoPrefRec::infoMode, 0},
      {&_VoPrefRec::tkwType, 1},
      {&_VoPrefRec::indicateInputMode, 2},
      {&_VoPrefRec::shortCutMenuMode, 0},
      {&_VoPrefRec::hoseiKuten, 0},
      {&_VoPrefRec::hoseiTouten, 0},
      {&_VoPrefRec::hoseiChoon, 0},
      {&_VoPrefRec::hoseiChuten, 0},
      {&_VoPrefRec::hoseiCancel, 0},
      {&_VoPrefRec::hoseiMinusInHead, 0},
      {&_VoPrefRec::hoseiCharWidthMinus, 0},
      {&_VoPrefRec::hoseiCharWidthPlus, 0},
      {&_VoPrefRec::hoseiCharWidthSlash, 0},
      {&_VoPrefRec::hoseiCharWidthColon, 0},
      {&_VoPrefRec::hoseiCharWidthComma, 0},
      {&_VoPrefRec::hoseiCharWidthPeriod, 0},
      {&_VoPrefRec::convertDoubleStroke, 0},
      {&_VoPrefRec::convertSmartInline, 0},
      {&_VoPrefRec::learnMojisyu, 0},
      {&_VoPrefRec::autoRoman, 0},
      {&_VoPrefRec::workaroundChrome, 0},
      {&_VoPrefRec::workaroundAtom, 0},
      {&_VoPrefRec::workaroundExcel, 0},
      {&_VoPrefRec::smartRireki, 0},
  };
  for (const auto &f : fields) EXPECT_EQ(r->*(f.field), f.value) << &f - fields;
  EXPECT_EQ(ZvCFStringGetUTF8(r->inputKeyboardLayout.get()), "com.apple.keylayout.Dvorak");
  // The size is checked along with the members, so the stored characters have to be the whole set
  // and nothing may be added to them.
  EXPECT_TRUE(r->inputHalfKigou->contains(u'#') && r->inputHalfKigou->contains(u'$') && r->inputHalfKigou->size() == 2);
  EXPECT_TRUE(r->inputHalfDirectKigou->contains(u'%') && r->inputHalfDirectKigou->size() == 1);
  EXPECT_TRUE(r->constrainZenkaku && r->constrainZenkaku->contains(u'A'));
  EXPECT_TRUE(r->constrainHankaku && r->constrainHankaku->contains(u'B'));
  EXPECT_EQ(ZvCFStringGetUTF8(r->candFontName.get()), "Osaka");
  // The path is kept as the user wrote it, with the tilde unexpanded. Code that opens the
  // dictionary has to expand it.
  EXPECT_EQ(ZvCFStringGetUTF8(r->dictUser.get()), "~/Dictionaries/mine.nudic");
  EXPECT_FALSE(r->convertTriggers->contains(0x3002));
  ASSERT_TRUE(r->autoRomanSettings && r->autoRomanSettings->arrayValue());
}

// Neither of the two files exists, so the record has to fall back to the standard ones. The romaji
// switches belong to the settings and not to the file, so they must reach the fallback converter
// as well.
TEST_F(PrefTest, MissingRomajiTableFallsBackWithTheRulesApplied) {
  writeDomain(dict({{"romaji_rule", I::string("~/missing.nrset")},
                    {"romaji_hebonMb", I::boolean(false)},
                    {"romaji_convertN", I::boolean(false)},
                    {"sousa_keyAssign", I::string("~/missing.nkset")}}));
  _VoPrefRec *r = VoGetPref();
  // The stored name stays in the record although the file is missing. The name therefore tells
  // what the user chose, and presentedItemPath tells which table is in use.
  EXPECT_EQ(ZvCFStringGetUTF8(r->romajiRuleFile.get()), "~/missing.nrset");
  ASSERT_TRUE(r->romajiConverter);
  EXPECT_EQ(r->romajiConverter->presentedItemPath(), VoBundlePathForResource("standard", "nrset"));
  // The two N rules are separate switches. Only romaji_convertN was stored as false, so the rule
  // for a doubled n keeps its default.
  EXPECT_FALSE(VoRomajiConverterIsConvertN(r->romajiConverter));
  EXPECT_TRUE(VoRomajiConverterIsConvertNN(r->romajiConverter));
  std::string rules;
  // The list is joined into one string so that a single comparison checks the members, their
  // number and their order. Without the mb rule the other three keep their places.
  for (const auto &rule : r->romajiConverter->specialRules()) rules += utf8(rule.input()) + " ";
  EXPECT_EQ(rules, "mm mp tch ");
  ASSERT_TRUE(r->sousaKeyAssign);
  EXPECT_EQ(r->sousaKeyAssign->presentedItemPath(), VoBundlePathForResource("standard", "nkset"));
}

// A romaji table of the user's that cannot be read, whatever its damage: the standard table
// is used, the log and the user's notices name the file, and the file is kept aside as a
// dated copy (no editor saves over it).
TEST_F(PrefTest, ADamagedRomajiTableIsToldAndKeptAsACopy) {
  // The outputs are hiragana, unlike the standard table's katakana, so that a conversion at the
  // end of the test shows which table was used.
  std::vector<uint8_t> good;
  ASSERT_TRUE(ZvPlistSerialize(stringTable({{"ka", "が"}, {"ki", "ぎ"}}), ZvPlistFormat::XML, &good));
  // Each entry spoils a fresh copy of the good bytes in place. The "random" bytes come from a
  // formula, so each run sees the same ones: position 1 gives 7919 >> 3 = 989, which is 221 in a
  // byte. The "text" case repeats its twelve characters through i % 12, which leaves out the
  // terminating zero. The flipped bit turns the leading "<" (0x3C) into "," (0x2C), so the data no
  // longer starts like XML.
  const std::vector<std::pair<const char *, std::function<void(std::vector<uint8_t> &)>>> damages = {
      {"empty", [](std::vector<uint8_t> &b) { b.clear(); }},
      {"random", [](std::vector<uint8_t> &b) { for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7919 >> 3); }},
      {"zeroed", [](std::vector<uint8_t> &b) { std::fill(b.begin(), b.end(), 0); }},
      {"text", [](std::vector<uint8_t> &b) { for (size_t i = 0; i < b.size(); ++i) b[i] = "not a table\n"[i % 12]; }},
      {"one bit of the header", [](std::vector<uint8_t> &b) { b[0] ^= 0x10; }},  // "<?xml" (a bit further is read)
      {"torn", [](std::vector<uint8_t> &b) { b.resize(b.size() / 2); }},
  };
  int n = 0;
  for (const auto &[name, damage] : damages) {
    SCOPED_TRACE(name);
    // Each round uses a new file name. The copies and the queued notices of earlier rounds remain
    // in the home folder, and a reused name would let them satisfy the checks of a later round.
    const std::string file = "table" + std::to_string(++n) + ".nrset";
    std::vector<uint8_t> bytes = good;
    damage(bytes);
    writeBytes(path(file), bytes);
    writeDomain(dict({{"romaji_rule", I::string("~/" + file)}}));
    // The new domain file is already in place when the old record ends, so the next VoGetPref
    // reads this round's table name. In the first round no record has been asked for yet, so
    // VoPrefTerm has to accept that too.
    VoPrefTerm();
    VoPreferences::resetForTesting();
    logLines().clear();
    _VoPrefRec *r = VoGetPref();
    ASSERT_TRUE(r->romajiConverter);
    EXPECT_EQ(r->romajiConverter->presentedItemPath(), VoBundlePathForResource("standard", "nrset"));
    bool named = false;
    // The line has to contain the full path and not just mention a damaged table, because the user
    // needs to know which file to look at.
    for (const std::string &line : logLines()) named |= line.find(path(file)) != std::string::npos;
    EXPECT_TRUE(named);
    std::vector<std::string> copies;
    for (const auto &e : std::filesystem::directory_iterator(home))
      if (e.path().filename().string().rfind(file + ".damaged-", 0) == 0) copies.push_back(e.path().string());
    // Exactly one copy is expected: none would lose the user's data, and two would mean that a
    // single load saved it twice. ASSERT is needed because the next line takes the first element.
    ASSERT_EQ(copies.size(), 1u);
    std::ifstream in(copies[0], std::ios::binary);
    // The copy must hold the damaged bytes unchanged, since they may be all that is left to
    // recover from. In the "empty" round this means that an empty file still gets its copy, with
    // no bytes in it.
    EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
    ZvPlistValue queue;
    // The notices are read back from the queue file on disk. Each level is tested before it is
    // used, so a queue of another shape leaves told false and fails the check below without a null
    // pointer being followed.
    ASSERT_TRUE(ZvPlistReadFile(VoFileDefaults::userDataPath() + "/notificationQueue.plist", &queue));
    bool told = false;
    if (const ZvPlistValue *requests = queue.get("requests"); requests && requests->arrayValue())
      for (const ZvPlistValue &q : *requests->arrayValue())
        if (const ZvPlistValue *id = q.get("note_id"); id && id->stringValue() && *id->stringValue() == path(file))
          told = true;
    EXPECT_TRUE(told);
  }
  // The good table is used as it is, with nothing told.
  writeBytes(path("good.nrset"), good);
  writeDomain(dict({{"romaji_rule", I::string("~/good.nrset")}}));
  VoPrefTerm();
  VoPreferences::resetForTesting();
  logLines().clear();
  _VoPrefRec *r = VoGetPref();
  size_t read = 0;
  EXPECT_EQ(utf8(*r->romajiConverter->convert(u"ka", &read)), "が");
  // Loading a readable table leaves the file where it was, under its own name.
  EXPECT_TRUE(std::filesystem::exists(path("good.nrset")));
}

// The current layout is one process-wide value, and its data is compared by address to see when it
// is looked up again. The steps build on each other, so their order matters.
TEST_F(PrefTest, KeyboardLayoutCache) {
  VoSetCurrentKeyLayout(CFSTR("com.apple.keylayout.US"));
  const VoKeyboardLayoutData *us = VoGetCurrentKeyLayoutData();
  ASSERT_TRUE(us);
  VoSetCurrentKeyLayout(CFSTR("com.apple.keylayout.US"));
  // Setting the layout that is already current has to give back the same data object. Comparing
  // the pointers shows this, where equal contents would not.
  EXPECT_EQ(VoGetCurrentKeyLayoutData(), us);
  VoSetCurrentKeyLayout(CFSTR("com.apple.keylayout.KANA"));
  const VoKeyboardLayoutData *kana = VoGetCurrentKeyLayoutData();
  ASSERT_TRUE(kana);
  EXPECT_EQ(VoKeyboardLayoutIdentifier(kana), "com.apple.keylayout.KANA");
  VoSetCurrentKeyLayout(CFSTR("com.example.none"));
  // An unknown identifier clears the current data and does not keep the KANA layout set before.
  // Callers must therefore expect null after setting a name from outside.
  EXPECT_FALSE(VoGetCurrentKeyLayoutData());
  // Null selects the US layout. It is set straight after the failed lookup, when no data is
  // current, so the result cannot be left over from an earlier step.
  VoSetCurrentKeyLayout(nullptr);
  ASSERT_TRUE(VoGetCurrentKeyLayoutData());
  EXPECT_EQ(VoKeyboardLayoutIdentifier(VoGetCurrentKeyLayoutData()), "com.apple.keylayout.US");
  // Two calls have to give the same object. The US layout is current at this point, so the kana
  // layout does not depend on the one that is set.
  EXPECT_EQ(VoGetKanaKeyLayoutData(), VoGetKanaKeyLayoutData());
  EXPECT_EQ(VoKeyboardLayoutIdentifier(VoGetKanaKeyLayoutData()), "com.apple.keylayout.KANA");
}

// A settings program runs in its own process, so the change is made by a forked child and has to
// reach this process through the file. The tables are prepared before the record exists, and the
// domain names them only in the child's write.
TEST_F(PrefTest, AnotherProcessWritingTheDomainReloadsTheRecord) {
  std::string table = path("mine.nrset");
  ASSERT_TRUE(ZvPlistWriteFile(table, stringTable({{"ka", "ガ"}}), ZvPlistFormat::XML));
  ZvKeyAssignFile keys;
  std::string error;
  ASSERT_TRUE(ZvKeyAssignParse("space hv 0x2C01\n", &keys, &error));
  writeBytes(path("mine.nkset"), ZvKeyAssignWrite(keys));

  // The same record pointer is used up to the end of the test, so a reload has to fill the record
  // in place. The converter and the key assignment are replaced instead, so code may hold on to
  // the record but has to fetch those two again after a change.
  _VoPrefRec *r = VoGetPref();
  VoRomajiConverterRef oldConverter = r->romajiConverter;
  VoKeyAssign *oldKeys = r->sousaKeyAssign;
  int notes = 0;
  // The observer is added after VoGetPref, so that building the record is not counted.
  ZvNotificationCenter::defaultCenter().addObserver(this, kVoPreferencesDidChangeNotification, nullptr,
                                                    [&](const ZvNotification &) { ++notes; });

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ZvPlistValue d = dict({{"input_punct", I::integer(3)},
                           {"romaji_rule", I::string("~/mine.nrset")},
                           {"sousa_keyAssign", I::string("$(HOME)/mine.nkset")}});
    // _exit ends the child at once, without destructors or exit handlers. A plain return would let
    // the child carry on with the remaining tests as a second copy of the test program. The exit
    // status carries the result of the write back to the parent.
    _exit(ZvPlistWriteFile(domainFile(), d, ZvPlistFormat::XML) ? 0 : 1);
  }
  int status = 0;
  // Waiting for the child makes sure that the file is written before the polling starts, so a
  // failed write is reported as such and not as a reload that did not come.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);

  ASSERT_TRUE(runUntil([&] { return r->inputPunct == 3; }));
  // Three settings changed in a single write, and the observers hear of it once.
  EXPECT_EQ(notes, 1);
  EXPECT_NE(r->romajiConverter, oldConverter);
  EXPECT_NE(r->sousaKeyAssign, oldKeys);
  size_t read = 0;
  // The stored paths use two notations, "~" for the table and "$(HOME)" for the key file. The two
  // lookups below prove that both lead to the files written at the top of the test.
  EXPECT_EQ(utf8(*r->romajiConverter->convert(u"ka", &read)), "ガ");
  VoKeyCommand kc{};
  EXPECT_TRUE(r->sousaKeyAssign->findForKey(0x31, 0, kVoFocusRaw, &kc));
  EXPECT_EQ(kc.hCmd, 0x2C01u);
  // The observer counts in a local variable, so it has to be gone before that variable is.
  ZvNotificationCenter::defaultCenter().removeObserver(this);

  // Rewriting the same bytes is no change.
  ZvPlistValue same;
  ASSERT_TRUE(ZvPlistReadFile(domainFile(), &same));
  std::vector<uint8_t> bytes;
  // The child wrote this dictionary as XML, so it is serialised as XML again to get the same
  // bytes. Binary output would differ even with equal values.
  ASSERT_TRUE(ZvPlistSerialize(same, ZvPlistFormat::XML, &bytes));
  VoRomajiConverterRef current = r->romajiConverter;
  writeBytes(domainFile(), bytes);
  // A reload that should not happen gives nothing to wait for, so the test lets a fixed time pass
  // and then compares the converter. The pointer is a good marker because a real reload replaces
  // it, as seen above.
  runFor(150);
  EXPECT_EQ(r->romajiConverter, current);
}

// Two key tables are loaded from one file, the record's and a second one made by hand. Both must
// pick up the new contents, but the reload handler may be called for the record's table alone.
TEST_F(PrefTest, KeyFileReloadTellsTheApplicationOnlyForTheRecordsTable) {
  ZvKeyAssignFile keys;
  std::string error;
  ASSERT_TRUE(ZvKeyAssignParse("space hv 0x2401\n", &keys, &error));
  std::string file = path("k.nkset");
  writeBytes(file, ZvKeyAssignWrite(keys));
  // The file is given a time far in the past before anything loads it. The rewrite below then
  // carries a clearly different time, even when it follows within the clock's resolution.
  setMTime(file, 1000000);
  writeDomain(dict({{"sousa_keyAssign", I::string(file)}}));
  _VoPrefRec *r = VoGetPref();
  auto other = VoKeyAssign::initWithContentsOfFile(file);
  std::vector<VoKeyAssign *> reloaded;
  VoKeyAssign::setReloadHandler([&](VoKeyAssign *t) { reloaded.push_back(t); });
  ASSERT_TRUE(ZvKeyAssignParse("space hv 0x2C01\n", &keys, &error));
  writeBytes(file, ZvKeyAssignWrite(keys));
  VoKeyCommand kc{};
  // The wait covers both tables. If it ended with the record's table alone, the second might not
  // have reloaded yet, and the count below would prove nothing. kc is shared, which works because
  // its command is compared before the next lookup overwrites it.
  EXPECT_TRUE(runUntil([&] {
    return r->sousaKeyAssign->findForKey(0x31, 0, kVoFocusRaw, &kc) && kc.hCmd == 0x2C01 &&
           other->findForKey(0x31, 0, kVoFocusRaw, &kc) && kc.hCmd == 0x2C01;
  }));
  // The handler holds a reference to the local vector, so it is taken off before the test returns.
  VoKeyAssign::setReloadHandler(nullptr);
  ASSERT_EQ(reloaded.size(), 1u);
  EXPECT_EQ(reloaded[0], r->sousaKeyAssign);
}

}  // namespace
