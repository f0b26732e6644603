// Input modes: caps lock, shift, mode commands, the service's mode selection.
#include "SessionTestSupport.h"

namespace sessiontest {
namespace {

class Modes : public Session {
 protected:
  // Sets the host's state as well as the event's flags, and moves the clock on so that each change
  // has a later time.
  void capsLock(bool on) {
    host.capsLock = on;
    IMKEvent e;
    e.type = kIMKFlagsChanged;
    e.modifierFlags = on ? uint32_t{kIMKCapsLockMask} : 0u;
    e.timestamp = (host.now += 1);
    session->handleEvent(&e, &client);
  }
  // A reference to the shared record, so tests can also write the modes directly.
  VoInputModeRec &mode() { return VoSharedInputMode(); }
};

// Only effectiveMode follows Caps Lock here: systemMode stays hiragana and the client is never
// asked to select a mode. Text typed before the release keeps its katakana.
TEST_F(Modes, CapsLockTwoInSessionModeTypesKatakana) {
  pref->inputCapslock = 2;
  pref->inputCapslockMode = 0;
  capsLock(true);
  type("ka");
  EXPECT_EQ(client.marked, u"カ");
  EXPECT_EQ(mode().systemMode, kVoInputModeHiragana);
  EXPECT_EQ(mode().effectiveMode, kVoInputModeKatakana);
  capsLock(false);
  type("ki");
  EXPECT_EQ(client.marked, u"カき");
  EXPECT_EQ(mode().effectiveMode, kVoInputModeHiragana);
  EXPECT_TRUE(client.selectedModes.empty());
}

TEST_F(Modes, CapsLockEightSwapsHiraganaAndKatakana) {
  pref->inputCapslock = 8;
  // 0 and 1 trade places, 3 also becomes 0, and 2 and 4 stay as they are.
  struct Case {
    uint8_t system, effective;
  } cases[] = {{0, 1}, {1, 0}, {3, 0}, {2, 2}, {4, 4}};
  // Written directly, with no flags event, so that setupCurrentInputMode alone works out the
  // effective mode from the two fields.
  mode().capsLockOn = 1;
  for (const Case &c : cases) {
    mode().systemMode = c.system;
    session->setupCurrentInputMode(false);
    EXPECT_EQ(mode().effectiveMode, c.effective) << int(c.system);
  }
}

TEST_F(Modes, CapsLockInSystemModeAsksForKatakanaThenTheRememberedMode) {
  pref->inputCapslock = 2;
  pref->inputCapslockMode = 1;
  pref->inputCapslockOption = 1;
  session->systemChangedInputMode(kVoInputModeFullAlnum, &client);
  // Drops anything recorded during the setup, so the check below sees only what Caps Lock asked
  // for.
  client.selectedModes.clear();
  capsLock(true);
  ASSERT_EQ(client.selectedModes, std::vector<std::string>{VoInputModeToTSMInputMode(kVoInputModeKatakana)});
  // The test plays the service's part: Caps Lock only asked for katakana, and this call makes it
  // the system mode. Release must then ask for full-width alphanumerics, the mode in force before.
  session->setValueForTag(VoInputModeToTSMInputMode(kVoInputModeKatakana), 0x696D696D, &client);
  EXPECT_EQ(mode().systemMode, kVoInputModeKatakana);
  capsLock(false);
  EXPECT_EQ(client.selectedModes.back(), VoInputModeToTSMInputMode(kVoInputModeFullAlnum));
}

// The choice is made key by key: the shifted pair gives カ and the plain pair か, both in one
// composition.
TEST_F(Modes, RomajiShiftOneGivesKatakanaForShiftedKeys) {
  pref->romajiShift = 1;
  press(virtualKey('k'), u'K', kIMKShiftMask);
  press(virtualKey('a'), u'A', kIMKShiftMask);
  type("ka");
  EXPECT_EQ(client.marked, u"カか");
}

// A name that matches no mode is logged and dropped, with no request to the client.
TEST_F(Modes, UnknownModeNameChangesNothing) {
  session->setValueForTag("jp.example.Nothing", 0x696D696D, &client);
  EXPECT_EQ(mode().systemMode, kVoInputModeHiragana);
  EXPECT_TRUE(modeltest::logged("invalid input mode : jp.example.Nothing"));
  EXPECT_TRUE(client.selectedModes.empty());
}

// The reading is committed as typed, without conversion, before code input takes over.
TEST_F(Modes, SelectingCodeInputCommitsTheComposition) {
  type("ka");
  session->setValueForTag(VoInputModeToTSMInputMode(kVoInputModeCode), 0x696D696D, &client);
  EXPECT_EQ(client.committed(), u"か");
  EXPECT_EQ(mode().systemMode, kVoInputModeCode);
}

TEST_F(Modes, CycleGoesToHalfKatakanaOrOnWhenRefused) {
  // All three fields are set alike, so the cycle starts from katakana whichever of them it reads.
  mode().systemMode = mode().temporaryMode = mode().effectiveMode = kVoInputModeKatakana;
  EXPECT_EQ(cmd(kVoCmdModeNext), kVoCmdResultDone);
  EXPECT_EQ(client.selectedModes.back(), VoInputModeToTSMInputMode(kVoInputModeHalfKatakana));
  // The first request was never answered with setValueForTag, so the second command starts from
  // katakana again and has to step over the disabled mode.
  host.disabledModes.insert(VoInputModeToTSMInputMode(kVoInputModeHalfKatakana));
  EXPECT_EQ(cmd(kVoCmdModeNext), kVoCmdResultDone);
  EXPECT_EQ(client.selectedModes.back(), VoInputModeToTSMInputMode(kVoInputModeFullAlnum));
}

TEST_F(Modes, ActivationOverridesTheKeyboardLayout) {
  session->activateServer(&client);
  // Stops the test here if nothing was recorded, because back() on an empty vector is undefined.
  ASSERT_FALSE(client.overriddenLayouts.empty());
  EXPECT_EQ(client.overriddenLayouts.back(), "com.apple.keylayout.US");
}

}  // namespace
}  // namespace sessiontest
