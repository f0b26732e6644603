// Key scripts for the session-model tests: the preference record on the standard tables
// in a temporary home, mode records and romaji or kana keys.
#ifndef MODEL_KEY_SCRIPT_H
#define MODEL_KEY_SCRIPT_H

#include "ModelTestSupport.h"
#include "VoPref.h"
#include "VoYomi.h"

namespace modeltest {

class SessionTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    VoKeysInit();
    pref = VoGetPref();
    ASSERT_TRUE(pref->romajiConverter);
  }
  void TearDown() override {
    VoPrefTerm();
    TempHome::TearDown();
  }
  _VoPrefRec *pref = nullptr;
};

inline VoInputModeRec modeRec(uint8_t mode, uint8_t kanaKeyboard = 0) {
  VoInputModeRec m{};
  m.systemMode = m.temporaryMode = m.effectiveMode = mode;
  m.kanaKeyboard = kanaKeyboard;
  return m;
}

// A key that types c (ANSI keyboard; the virtual key is that of the letter row).
inline VoInputKey key(char16_t c, uint8_t virtualKey = 0x00) {
  return VoInputKey{kVoKeyboardTypeANSI, 0, virtualKey, 0, c, c};
}

inline std::u16string text(const VoYomi &y) {
  std::u16string t;
  y.yomiText(&t, 0);
  return t;
}

// Keys held by each character, as letters: "kya|" for き(k y a) then a keyless ゃ.
inline std::u16string keysOf(const VoYomi &y) {
  std::u16string s;
  for (size_t i = 0; i < y.count(); ++i) {
    if (i) s += u'|';
    for (size_t k = 0; k < y[i].keyCount; ++k) s += static_cast<char16_t>(y[i].keys[k].layoutChr);
  }
  return s;
}

}  // namespace modeltest

#endif
