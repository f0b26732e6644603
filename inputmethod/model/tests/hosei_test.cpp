// Input corrections, as one table of cases.
#include "VoHosei.h"
#include "VoPref.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds the starting settings for one case: the switches named here are on and both symbol sets
// are present but empty. The rows change only what they test, so editing a value here changes the
// expected result of rows that pass none.
_VoPrefRec defaults() {
  // The braces matter: members not assigned below start at zero instead of holding garbage. The
  // rows count on this, for example when a case without a set step expects ＃ to stay 0xFF03 in
  // mode 0 and to become # in mode 4.
  _VoPrefRec p{};
  // With these five at 1 the corrections apply, so a row shows the effect of a switch by clearing
  // it. For example 。 after 1 gives 0xFF0E here, but stays 0x3002 once hoseiKuten is 0.
  p.hoseiKuten = p.hoseiTouten = p.hoseiChoon = p.hoseiChuten = p.hoseiCancel = 1;
  // These four take more than on and off: the rows also try 0 and 2. For "/" in mode 0 the value 2
  // gives 0xFF0F, and for "[" in mode 0 the value 1 gives 0x300C while 2 gives 0xFF3B.
  p.romajiKigouKakko = p.romajiKigouChukakko = p.romajiKigouChoon = p.romajiKigouChuten = 1;
  // The two sets are shared pointers and would be null after the braces above. Empty sets let the
  // row with inputKigou 3 show that ＃ stays full-width when neither set names it; the row before
  // it puts # in the direct set and gets the half-width form.
  p.inputHalfKigou = std::make_shared<VoCharacterSet>();
  p.inputHalfDirectKigou = std::make_shared<VoCharacterSet>();
  return p;
}

// Puts the same number in the first four members and zero in the last three, so a function under
// test sees mode m whichever of those four it reads. mode(4) is therefore {4, 4, 4, 4, 0, 0, 0}.
VoInputModeRec mode(uint8_t m) { return VoInputModeRec{m, m, m, m, 0, 0, 0}; }

// These are bit masks, so a row can combine them: the brace case with kOpt | kShift expects
// 0x300E, where kShift alone gives 0xFF5B.
constexpr uint8_t kOpt = kVoModOption, kShift = kVoModShift, kCtrl = kVoModControl;

// One row of the table. The two functions are split so that the loop can make fresh settings, let
// the row alter them, and only then call the function under test.
struct Case {
  const char *what;
  // Takes the settings by reference, because its changes must reach the record that run is given
  // afterwards.
  std::function<void(_VoPrefRec &)> set;
  // Receives the altered settings as a pointer to const, so a row cannot change them while it is
  // being checked. The lambdas declare the parameter as auto, which becomes this pointer type.
  std::function<uint16_t(const _VoPrefRec *)> run;
  // One UTF-16 unit for the corrections. Rows that test a yes or no answer cast it to a number, so
  // there it holds 0 or 1.
  uint16_t expected;
};

// Runs every row through the same few lines at the end. A new case needs only a new row, as long
// as its result fits in 16 bits.
TEST(Hosei, Corrections) {
  // Done once, ahead of the loop, because the key codes in the rows include keypad keys such as
  // 0x45 and 0x41, which must be told apart from the main keys.
  VoKeysInit();
  // The rows' lambdas capture these by reference, so they have to stay in scope until the loop
  // below has finished.
  const VoInputModeRec m0 = mode(0), m1 = mode(1), m3 = mode(3), m4 = mode(4), m5 = mode(5);
  auto none = [](_VoPrefRec &) {};
  // Building the table calls none of the functions under test; it only stores the lambdas. Two
  // rows pack a pair of answers into one number as first * 2 + second, so the expected 1 means the
  // first is false and the second true: with hoseiChoon 0, 0x30FC gives 0 * 2 and 0xFF61 gives 1.
  // The rows for a symbol after a digit or letter pass a bool for the function to fill in, but
  // compare only the returned unit.
  const std::vector<Case> cases = {
      // The JIS yen key.
      {"yen key typed as ＼ gives ￥", none, [](auto p) { return VoHoseiJISKeyCharacter(p, 0xFF3C, 0x5D, 0); }, 0xFFE5},
      {"yen key with option gives ＼", none, [](auto p) { return VoHoseiJISKeyCharacter(p, 0xFF3C, 0x5D, kOpt); }, 0xFF3C},
      {"yen key, setting 1: ￥ gives ＼", [](auto &p) { p.inputJISYen = 1; },
       [](auto p) { return VoHoseiJISKeyCharacter(p, 0xFFE5, 0x5D, 0); }, 0xFF3C},
      {"yen key, setting 1, option: ￥", [](auto &p) { p.inputJISYen = 1; },
       [](auto p) { return VoHoseiJISKeyCharacter(p, 0xFFE5, 0x5D, kOpt); }, 0xFFE5},
      {"half-width backslash gives ¥", none, [](auto p) { return VoHoseiJISKeyCharacter(p, 0x5C, 0x5D, 0); }, 0xA5},
      {"another key keeps \\", none, [](auto p) { return VoHoseiJISKeyCharacter(p, 0x5C, 0x2A, 0); }, 0x5C},
      // Spaces.
      {"space in mode 0", none, [&](auto p) { return VoHoseiSpace(p, &m0, 0x20, 0x31, 0, false); }, 0x3000},
      {"space in mode 4", none, [&](auto p) { return VoHoseiSpace(p, &m4, 0x3000, 0x31, 0, false); }, 0x20},
      {"space in mode 5 ignores the swap", none, [&](auto p) { return VoHoseiSpace(p, &m5, 0x20, 0x31, 0, true); }, 0x20},
      {"swap in mode 0", none, [&](auto p) { return VoHoseiSpace(p, &m0, 0x20, 0x31, 0, true); }, 0x20},
      {"half-width setting", [](auto &p) { p.inputSpace = 2; },
       [&](auto p) { return VoHoseiSpace(p, &m0, 0x3000, 0x31, 0, false); }, 0x20},
      {"full-width setting, swapped", [](auto &p) { p.inputSpace = 1; },
       [&](auto p) { return VoHoseiSpace(p, &m4, 0x20, 0x31, 0, true); }, 0x20},
      {"unknown setting keeps the unit", [](auto &p) { p.inputSpace = 9; },
       [&](auto p) { return VoHoseiSpace(p, &m0, 0x20, 0x31, 0, false); }, 0x20},
      // Symbol widths.
      {"＃ in mode 0", none, [&](auto p) { return VoHoseiKigouWidth(p, &m0, 0xFF03, 0x14, 0); }, 0xFF03},
      {"＃ in mode 4", none, [&](auto p) { return VoHoseiKigouWidth(p, &m4, 0xFF03, 0x14, 0); }, u'#'},
      {"＃ with setting 3 and # in the direct set",
       [](auto &p) { p.inputKigou = 3; p.inputHalfDirectKigou = std::make_shared<VoCharacterSet>(u"#"); },
       [&](auto p) { return VoHoseiKigouWidth(p, &m0, 0xFF03, 0x14, 0); }, u'#'},
      {"＃ with setting 3, sets empty", [](auto &p) { p.inputKigou = 3; },
       [&](auto p) { return VoHoseiKigouWidth(p, &m0, 0xFF03, 0x14, 0); }, 0xFF03},
      {"「 with setting 1 (not an English symbol)", [](auto &p) { p.inputKigou = 1; },
       [&](auto p) { return VoHoseiKigouWidth(p, &m0, 0x300C, 0x21, 0); }, 0x300C},
      {"＋ on the keypad, tenkey 0, mode 0", none, [&](auto p) { return VoHoseiKigouWidth(p, &m0, 0xFF0B, 0x45, 0); }, 0xFF0B},
      {"＋ on the keypad, tenkey 1, kigou 2", [](auto &p) { p.inputTenkey = 1; p.inputKigou = 2; },
       [&](auto p) { return VoHoseiKigouWidth(p, &m0, 0xFF0B, 0x45, 0); }, u'+'},
      {"a letter is no symbol", none, [&](auto p) { return VoHoseiKigouWidth(p, &m4, 0xFF41, 0x00, 0); }, 0xFF41},
      // After a digit or letter.
      {"。 after 1", none, [](auto p) { bool a; return VoHoseiKigouAfterNumberOrAlphabet(p, nullptr, 0x3002, 0x2F, 0, u'1', &a); }, 0xFF0E},
      {"。 after 1 with control", none, [](auto p) { bool a; return VoHoseiKigouAfterNumberOrAlphabet(p, nullptr, 0x3002, 0x2F, kCtrl, u'1', &a); }, 0x3002},
      {"。 after あ", none, [](auto p) { bool a; return VoHoseiKigouAfterNumberOrAlphabet(p, nullptr, 0x3002, 0x2F, 0, 0x3042, &a); }, 0x3002},
      {"。 after 1, switch off", [](auto &p) { p.hoseiKuten = 0; },
       [](auto p) { bool a; return VoHoseiKigouAfterNumberOrAlphabet(p, nullptr, 0x3002, 0x2F, 0, u'1', &a); }, 0x3002},
      {"ｰ after Ｚ", none, [](auto p) { bool a; return VoHoseiKigouAfterNumberOrAlphabet(p, nullptr, 0xFF70, 0x1B, 0, 0xFF3A, &a); }, u'-'},
      {"、 after x", none, [](auto p) { bool a; return VoHoseiKigouAfterNumberOrAlphabet(p, nullptr, 0x3001, 0x2B, 0, u'x', &a); }, 0xFF0C},
      {"・ after ９", none, [](auto p) { bool a; return VoHoseiKigouAfterNumberOrAlphabet(p, nullptr, 0x30FB, 0x2C, 0, 0xFF19, &a); }, 0xFF0F},
      {"cancel: 、 after ，", none, [](auto p) { return uint16_t(VoIsCancelHoseiAfterNumberOrAlphabet(p, 0x3001, 0xFF0C)); }, 1},
      {"cancel: ｰ after −", none, [](auto p) { return uint16_t(VoIsCancelHoseiAfterNumberOrAlphabet(p, 0xFF70, 0x2212)); }, 1},
      {"cancel: 、 after ．", none, [](auto p) { return uint16_t(VoIsCancelHoseiAfterNumberOrAlphabet(p, 0x3001, 0xFF0E)); }, 0},
      {"cancel switched off", [](auto &p) { p.hoseiCancel = 0; },
       [](auto p) { return uint16_t(VoIsCancelHoseiAfterNumberOrAlphabet(p, 0x3001, 0xFF0C)); }, 0},
      {"target follows its switch", [](auto &p) { p.hoseiChoon = 0; },
       [](auto p) { return uint16_t(VoIsTargetOfHoseiAfterNumberOrAlphabet(p, 0x30FC) * 2 + VoIsTargetOfHoseiAfterNumberOrAlphabet(p, 0xFF61)); }, 1},
      // Option forms in alphanumeric input.
      {"option , in mode 4", none, [&](auto p) { return VoAlphaHoseiCharacter(p, &m4, u',', 0x2B, kOpt); }, 0xFF64},
      {"option y in mode 5", none, [&](auto p) { return VoAlphaHoseiCharacter(p, &m5, u'y', 0x10, kOpt); }, 0xA5},
      {"option y in mode 2", none, [&](auto p) { return VoAlphaHoseiCharacter(p, &m0, u'Y', 0x10, kOpt); }, u'Y'},
      {"option . on the keypad", none, [&](auto p) { return VoAlphaHoseiCharacter(p, &m4, u'.', 0x41, kOpt); }, u'.'},
      // Romaji comma and period.
      {"romaji comma, mode 3", none, [&](auto p) { return VoRomajiHoseiPeriodComma(p, &m3, u',', 0x2B, 0); }, 0xFF64},
      {"romaji comma, mode 3, option", none, [&](auto p) { return VoRomajiHoseiPeriodComma(p, &m3, u',', 0x2B, kOpt); }, u','},
      {"romaji period, punct 2", [](auto &p) { p.inputPunct = 2; },
       [&](auto p) { return VoRomajiHoseiPeriodComma(p, &m0, u'.', 0x2F, 0); }, 0xFF0E},
      {"romaji comma, punct 1, option", [](auto &p) { p.inputPunct = 1; },
       [&](auto p) { return VoRomajiHoseiPeriodComma(p, &m1, u',', 0x2B, kOpt); }, 0x3001},
      {"romaji comma, punct 7 acts as 1", [](auto &p) { p.inputPunct = 7; },
       [&](auto p) { return VoRomajiHoseiPeriodComma(p, &m0, u',', 0x2B, 0); }, 0xFF0C},
      {"romaji period, punct 7 acts as 2", [](auto &p) { p.inputPunct = 7; },
       [&](auto p) { return VoRomajiHoseiPeriodComma(p, &m0, u'.', 0x2F, 0); }, 0xFF0E},
      {"keypad decimal kept", none, [&](auto p) { return VoRomajiHoseiPeriodComma(p, &m0, u'.', 0x41, 0); }, u'.'},
      {"mode 4 unchanged", none, [&](auto p) { return VoRomajiHoseiPeriodComma(p, &m4, u',', 0x2B, 0); }, u','},
      // Romaji symbols and braces.
      {"{ in mode 0", none, [&](auto p) { return VoRomajiHoseiKigou(p, &m0, u'{', 0x21, kShift); }, 0xFF5B},
      {"{ in mode 0 with option", none, [&](auto p) { return VoRomajiHoseiKigou(p, &m0, u'{', 0x21, kOpt | kShift); }, 0x300E},
      {"} in mode 4", none, [&](auto p) { return VoRomajiHoseiKigou(p, &m4, u'}', 0x1E, kShift); }, u'}'},
      {"} switched off, mode 4", [](auto &p) { p.romajiKigouChukakko = 0; },
       [&](auto p) { return VoRomajiHoseiKigou(p, &m4, u'}', 0x1E, 0); }, 0x300F},
      {"[ in mode 0", none, [&](auto p) { return VoRomajiHoseiKigou(p, &m0, u'[', 0x21, 0); }, 0x300C},
      {"] with option, mode 3", none, [&](auto p) { return VoRomajiHoseiKigou(p, &m3, u']', 0x1E, kOpt); }, u']'},
      {"- switched off, mode 0", [](auto &p) { p.romajiKigouChoon = 0; },
       [&](auto p) { return VoRomajiHoseiKigou(p, &m0, u'-', 0x1B, 0); }, 0x2212},
      {"/ in mode 3", none, [&](auto p) { return VoRomajiHoseiKigou(p, &m3, u'/', 0x2C, 0); }, 0xFF65},
      // The preferences panel stores the other choice as 2.
      {"/ stored as 2, mode 0", [](auto &p) { p.romajiKigouChuten = 2; },
       [&](auto p) { return VoRomajiHoseiKigou(p, &m0, u'/', 0x2C, 0); }, 0xFF0F},
      {"[ stored as 2, mode 0", [](auto &p) { p.romajiKigouKakko = 2; },
       [&](auto p) { return VoRomajiHoseiKigou(p, &m0, u'[', 0x21, 0); }, 0xFF3B},
      {"{ stored as 2, mode 0", [](auto &p) { p.romajiKigouChukakko = 2; },
       [&](auto p) { return VoRomajiHoseiKigou(p, &m0, u'{', 0x21, kShift); }, 0x300E},
      {"- stored as 2 with option, mode 0", [](auto &p) { p.romajiKigouChoon = 2; },
       [&](auto p) { return VoRomajiHoseiKigou(p, &m0, u'-', 0x1B, kOpt); }, 0x30FC},
      // Kana keyboard.
      {"kana comma, punct 3", [](auto &p) { p.inputPunct = 3; },
       [&](auto p) { return VoKanaHoseiPeriodComma(p, &m0, 0x3001, 0x2B, 0); }, 0xFF0C},
      {"kana period, punct 1", [](auto &p) { p.inputPunct = 1; },
       [&](auto p) { return VoKanaHoseiPeriodComma(p, &m0, 0x3002, 0x2F, 0); }, 0x3002},
      {"kana comma mode 3 keeps the unit", none, [&](auto p) { return VoKanaHoseiPeriodComma(p, &m3, 0x3001, 0x2B, 0); }, 0x3001},
      {"kana comma mode 3 with option", none, [&](auto p) { return VoKanaHoseiPeriodComma(p, &m3, 0xFF64, 0x2B, kOpt); }, u','},
      {"shift-か in hiragana", none, [&](auto p) { return VoKanaHoseiSpecialChar(p, &m0, 0x304B, 0x11, kShift, 1); }, 0x30F5},
      {"shift-け type 2", none, [&](auto p) { return VoKanaHoseiSpecialChar(p, &m0, 0x3051, 0x27, kShift, 2); }, 0x3096},
      {"shift-ヘ", none, [&](auto p) { return VoKanaHoseiSpecialChar(p, &m1, 0x30D8, 0x18, kShift, 1); }, 0x30F1},
      {"か without shift", none, [&](auto p) { return VoKanaHoseiSpecialChar(p, &m0, 0x304B, 0x11, 0, 1); }, 0x304B},
      {"shift-か in half modes", none, [&](auto p) { return VoKanaHoseiSpecialChar(p, &m3, 0x304B, 0x11, kShift, 1); }, 0x304B},
      // The symbol set test.
      {"target set without −", none, [](auto) { return uint16_t(VoIsHoseiKigouTarget(0x2212) * 2 + VoIsHoseiKigouTarget(0xFFE5)); }, 1},
  };
  for (const Case &c : cases) {
    // All rows share one EXPECT line, so without this label a failure would not say which row it
    // came from.
    SCOPED_TRACE(c.what);
    // A new record for each row keeps the rows independent. If it were made once outside the loop,
    // inputJISYen = 1 from an early row would still be set in the later ones.
    _VoPrefRec p = defaults();
    // Has to come before run, which reads the same record through its pointer.
    c.set(p);
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
    EXPECT_EQ(c.run(&p), c.expected);
  }
}

}  // namespace
