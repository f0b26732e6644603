// The key road: double strokes, pass and beep, direct input, mouse clicks, dispatch.
#include "SessionTestSupport.h"

#include <stdexcept>

namespace sessiontest {
namespace {

class KeyRoad : public Session {
 protected:
  // A key down at a given time (for stroke counts).
  bool pressAt(double when, uint16_t keyCode, char16_t chr = 0) {
    IMKEvent e;
    e.type = kIMKKeyDown;
    e.keyCode = keyCode;
    if (chr) e.characters = std::u16string(1, chr);
    e.timestamp = when;
    return session->handleEvent(&e, &client);
  }
  bool click(int clickCount, uint64_t index, bool inMarked) {
    client.pointIndex = index;
    client.pointInMarked = inMarked;
    IMKEvent e;
    e.type = kIMKLeftMouseDown;
    e.clickCount = clickCount;
    e.timestamp = (host.now += 1);
    return session->handleEvent(&e, &client);
  }
};

TEST_F(KeyRoad, KanaKeyTwiceRunsTheDoubleStrokeOnce) {
  pressAt(100.0, kVoKeyKana);
  pressAt(100.2, kVoKeyKana);
  EXPECT_EQ(session->reconverts, std::vector<VoCommandCode>{kVoCmdKanaDoubleStroke});
  pressAt(100.4, kVoKeyKana);  // a third stroke is a first one
  EXPECT_EQ(session->reconverts.size(), 1u);
  pressAt(100.6, kVoKeyKana);
  EXPECT_EQ(session->reconverts.size(), 2u);
  // Too slow, or a click in between: no double stroke.
  pressAt(200.0, kVoKeyKana);
  pressAt(201.0, kVoKeyKana);
  pressAt(300.0, kVoKeyKana);
  click(1, kIMKNotFound, false);
  pressAt(300.1, kVoKeyKana);
  EXPECT_EQ(session->reconverts.size(), 2u);
  EXPECT_EQ(host.beeps, 0);
}

TEST_F(KeyRoad, PassAnswerGoesToClientInIdleAndBeepsWithComposition) {
  bind(0x60, kVoCmdAbout);  // F5
  delegate.results[kVoCmdAbout] = kVoCmdResultPassToClient;
  EXPECT_FALSE(press(0x60));
  EXPECT_EQ(host.beeps, 0);
  type("ka");
  EXPECT_TRUE(press(0x60));
  EXPECT_EQ(host.beeps, 1);
  EXPECT_EQ(client.marked, u"か");
  // Refused and unhandled commands beep and are consumed.
  delegate.results[kVoCmdAbout] = kVoCmdResultRefused;
  EXPECT_TRUE(press(0x60));
  EXPECT_EQ(host.beeps, 2);
}

TEST_F(KeyRoad, DigitWithNumeralSettingIsCommittedDirectly) {
  pref->inputNumeral = 1;
  // The corrected digit is the key's own: the client types it.
  EXPECT_FALSE(press(virtualKey('1'), u'1'));
  EXPECT_TRUE(session->composition().clauses().isEmpty());
  EXPECT_TRUE(client.markedTexts.empty());
  // Only in idle: inside a composition the digit is reading.
  type("ka");
  EXPECT_TRUE(press(virtualKey('2'), u'2'));
  EXPECT_EQ(client.marked, u"か2");
  cmd(kVoCmdDeleteAll);
  pref->inputNumeral = 0;
  EXPECT_TRUE(press(virtualKey('1'), u'1'));
  EXPECT_EQ(client.marked, u"１");
}

TEST_F(KeyRoad, DoubleClickOnRawFocusClauseConverts) {
  engine().script(u"かな", {{2, u"仮名"}});
  type("kana");
  ASSERT_TRUE(click(2, 1, true));
  EXPECT_EQ(engine().count("TextConversion"), 1u);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"仮名"});
  // On a converted focus clause a double click selects the next candidate.
  ASSERT_TRUE(click(2, 1, true));
  EXPECT_EQ(session->selects, std::vector<VoCommandCode>{kVoCmdNextCandidate});
}

TEST_F(KeyRoad, SingleClickMovesFocusOrCaret) {
  engine().script(u"きょうはいいてんき", {{4, u"今日は"}, {2, u"いい"}, {3, u"天気"}});
  type("kyouhaiitenki");
  space();
  ASSERT_TRUE(click(1, 4, true));
  EXPECT_EQ(session->composition().clauses().focusIndex(), 2u);
  EXPECT_TRUE(session->selects.empty());
}

TEST_F(KeyRoad, ClickOutsideMarkedTextCommitsAndReachesClient) {
  type("ka");
  EXPECT_FALSE(click(1, 10, false));
  EXPECT_EQ(client.committed(), u"か");
  EXPECT_TRUE(session->composition().clauses().isEmpty());
  // In idle a click goes to the client as well.
  EXPECT_FALSE(click(1, 10, false));
}

TEST_F(KeyRoad, UnboundControlKeyInIdleGoesToClient) {
  EXPECT_FALSE(press(0x7B));  // left arrow, no composition
  type("ka");
  EXPECT_TRUE(press(0x7A));  // F1 with a composition is swallowed
  EXPECT_EQ(client.marked, u"か");
}

TEST_F(KeyRoad, ControlWithALetterIsNeverTyped) {
  // Unbound: the application's in idle, swallowed inside a reading (not typed as ｄ).
  EXPECT_FALSE(press(virtualKey('d'), 0x04, kIMKControlMask));
  type("ka");
  EXPECT_TRUE(press(virtualKey('d'), 0x04, kIMKControlMask));
  EXPECT_TRUE(press(virtualKey('d'), u'D', kIMKControlMask | kIMKShiftMask));
  EXPECT_EQ(client.marked, u"か");
  EXPECT_EQ(client.committed(), u"");
  EXPECT_EQ(host.beeps, 0);
  // A binding of control D still wins.
  IMKeyCmdTbl tbl = pref->sousaKeyAssign->table();
  tbl.rec[tbl.nRec++] = IMKeyCmdRec{static_cast<uint8_t>(virtualKey('d')), kVoModControl, 2, 0, kVoCmdAbout};
  pref->sousaKeyAssign->buildSearchTbl(tbl);
  delegate.results[kVoCmdAbout] = kVoCmdResultDone;
  EXPECT_TRUE(press(virtualKey('d'), 0x04, kIMKControlMask));
  EXPECT_EQ(delegate.commands, std::vector<VoCommandCode>{kVoCmdAbout});
}

TEST_F(KeyRoad, FullReadingRefusesKeysAudibly) {
  for (int i = 0; i < 119; ++i) type("a");
  ASSERT_EQ(host.beeps, 0);
  // The last place takes a letter that completes there, not one that would pass it.
  type("s");
  EXPECT_EQ(client.marked.back(), u'ｓ');
  type("a");
  EXPECT_EQ(host.beeps, 0);
  const std::u16string full = std::u16string(119, u'あ') + u"さ";
  EXPECT_EQ(client.marked, full);
  type("ak");
  EXPECT_EQ(host.beeps, 2);
  EXPECT_EQ(client.marked, full);
  EXPECT_EQ(client.committed(), u"");
}

// The character the platform gives with a key is what it types; the key's place on the US
// layout only when no character came (French and German layouts here).
TEST_F(KeyRoad, TheGivenCharacterWinsOverTheKeyPlace) {
  const struct {
    const char *what;
    std::vector<std::pair<uint16_t, char16_t>> keys;  // virtual key, character given
    std::u16string marked;
  } cases[] = {
      {"a on the key of q", {{virtualKey('k'), u'k'}, {virtualKey('q'), u'a'}}, u"か"},
      {"z on the key of y", {{virtualKey('y'), u'z'}, {virtualKey('a'), u'a'}}, u"ざ"},
      {"no character: the key's place", {{virtualKey('k'), 0}, {virtualKey('a'), 0}}, u"か"},
      {"a character without a known key", {{0xFF, u'n'}, {0xFF, u'o'}}, u"の"},
  };
  for (const auto &c : cases) {
    for (const auto &[key, chr] : c.keys) press(key, chr);
    EXPECT_EQ(client.marked, c.marked) << c.what;
    ASSERT_EQ(cmd(kVoCmdDeleteAll), kVoCmdResultDone);
  }
  EXPECT_EQ(host.beeps, 0);
}

// Caps Lock chooses a mode; the letters it gave in capitals read as typed without it (with
// Shift as capitals).
TEST_F(KeyRoad, CapsLockLeftOutOfTheGivenLetter) {
  const struct {
    uint8_t capsLockMode;
    std::vector<std::pair<char16_t, uint32_t>> keys;  // character given, flags besides Caps Lock
    std::u16string marked;
  } cases[] = {
      {2, {{u'K', 0}, {u'A', 0}}, u"カ"},                    // katakana
      {3, {{u'Z', 0}, {u'Z', kIMKShiftMask}}, u"ｚＺ"},       // full-width letters
  };
  auto capsLock = [&](bool on) {
    host.capsLock = on;
    IMKEvent flags;
    flags.type = kIMKFlagsChanged;
    flags.modifierFlags = on ? uint32_t{kIMKCapsLockMask} : 0u;
    flags.timestamp = (host.now += 1);
    session->handleEvent(&flags, &client);
  };
  for (const auto &c : cases) {
    pref->inputCapslock = c.capsLockMode;
    capsLock(true);
    for (const auto &[chr, more] : c.keys) press(virtualKey('q'), chr, kIMKCapsLockMask | more);
    EXPECT_EQ(client.marked, c.marked) << int(c.capsLockMode);
    ASSERT_EQ(cmd(kVoCmdDeleteAll), kVoCmdResultDone);
    capsLock(false);
  }
}

class Dispatch : public Session {};

// A character type from the converted state reaches the engine as the clause's notation: a
// kana form as a character-type notation (kind 1, which the engine may register as a word),
// the letters of the keys typed as a plain notation (kind 0, never registered).
TEST_F(Dispatch, CharacterTypeFromConvertedStateReachesIdleGroup) {
  const struct {
    VoCommandCode code;
    std::u16string text;
    uint16_t kind;
  } cases[] = {
      {kVoCmdCharTypeFullAlnum, u"ｋａｎａ", 0},
      {kVoCmdCharTypeHalfAlnum, u"kana", 0},
      {kVoCmdCharTypeKatakana, u"カナ", 1},
      {kVoCmdCharTypeHalfKatakana, u"ｶﾅ", 1},
  };
  engine().script(u"かな", {{2, u"仮名"}});
  for (const auto &c : cases) {
    engine().requests.clear();
    type("kana");
    space();
    ASSERT_EQ(session->focusMode(), kVoFocusConverted);
    ASSERT_EQ(cmd(c.code), kVoCmdResultDone);
    EXPECT_EQ(clauses(), std::vector<std::u16string>{c.text});
    auto set = engine().named("SetHyoki");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].a, c.kind) << c.code;
    EXPECT_EQ(set[0].text, c.text);
    ASSERT_EQ(cmd(0x3C01), kVoCmdResultDone);  // delete everything
    ASSERT_EQ(session->focusMode(), kVoFocusIdle);
  }
}

TEST_F(Dispatch, SmartHistoryCodeWithoutItsWindowIsNotImplemented) {
  EXPECT_EQ(cmd(kVoCmdSmartHistoryPrevious), kVoCmdResultNotHandled);
  EXPECT_TRUE(modeltest::logged("not implemented command (4001) for focus (0)"));
}

TEST_F(Dispatch, AboutReachesTheApplication) {
  delegate.results[kVoCmdAbout] = kVoCmdResultDone;
  EXPECT_EQ(cmd(kVoCmdAbout), kVoCmdResultDone);
  EXPECT_EQ(delegate.commands, std::vector<VoCommandCode>{kVoCmdAbout});
}

TEST_F(Dispatch, NeglectedCodesAreDoneSilently) {
  EXPECT_EQ(cmd(kVoCmdNeglectIdle), kVoCmdResultDone);
  EXPECT_TRUE(modeltest::logged("neglect"));
  type("ka");
  EXPECT_EQ(cmd(kVoCmdNeglectRaw), kVoCmdResultDone);
  EXPECT_EQ(client.marked, u"か");
}

class Lifecycle : public Session {};

TEST_F(Lifecycle, DeactivatingInIdleDestroysTheContextWithCompositionKeepsIt) {
  engine().script(u"かな", {{2, u"仮名"}});
  type("kana");
  space();
  const uint64_t ctx = session->conversionState().context();
  ASSERT_NE(ctx, 0u);
  session->deactivateServer(&client);
  EXPECT_EQ(engine().count("DestroyContext"), 0u);
  EXPECT_EQ(session->conversionState().context(), ctx);
  session->activateServer(&client);
  enter();
  session->deactivateServer(&client);
  ASSERT_EQ(engine().count("DestroyContext"), 1u);
  EXPECT_EQ(engine().named("DestroyContext")[0].context, ctx);
  EXPECT_EQ(session->conversionState().context(), 0u);
  // The next engine request makes a new context.
  session->activateServer(&client);
  type("kana");
  space();
  EXPECT_NE(session->conversionState().context(), 0u);
  EXPECT_NE(session->conversionState().context(), ctx);
}

TEST_F(Lifecycle, InputMenuEnablesByStateBits) {
  delegate.menu = {{0x1F01, "hiragana"}, {0x1F0D, "prefs"}, {0x300, "selection only"}, {kVoCmdShortcutMenu, "menu"},
                   {kVoCmdPrivateMode, "private"}};
  delegate.menu[2].tag = 0x201;
  pref->shortCutMenuMode = 0;
  client.selection = IMKRange{3, 0};
  auto items = session->menu();
  EXPECT_TRUE(items[0].hasAction);
  EXPECT_FALSE(items[2].hasAction);  // needs a selection
  EXPECT_FALSE(items[3].hasAction);  // the shortcut menu is off
  client.selection = IMKRange{3, 2};
  pref->shortCutMenuMode = 1;
  items = session->menu();
  EXPECT_TRUE(items[2].hasAction);
  EXPECT_TRUE(items[3].hasAction);
}

// A client that fails when asked for its selection.
class SelectionFailingClient : public IMKFakeClient {
 public:
  IMKRange selectedRange() override { throw std::runtime_error("client went away"); }
};

TEST_F(Lifecycle, InputMenuIsNoneWhenSettingItsItemsFails) {
  delegate.menu = {{0x1F01, "hiragana"}, {kVoCmdPrivateMode, "private"}};
  SelectionFailingClient failing;
  Controller other(&host, &delegate, &failing);
  other.activateServer(&failing);
  EXPECT_TRUE(other.menu().empty());
  EXPECT_TRUE(modeltest::logged("-menu caught an exception. :client went away"));
  EXPECT_EQ(session->menu().size(), 2u);  // another client's menu is whole
}

}  // namespace
}  // namespace sessiontest

namespace sessiontest {
namespace {

class Keys : public Session {};

TEST_F(Keys, SpaceInAlphanumericIdleTypesTheCorrectedSpace) {
  pref->inputSpaceKey = 1;
  auto setMode = [](uint8_t m) {
    VoInputModeRec &r = VoSharedInputMode();
    r.systemMode = r.temporaryMode = r.effectiveMode = m;
  };
  setMode(kVoInputModeFullAlnum);
  pref->inputSpace = 0;  // full width in full modes
  EXPECT_TRUE(space());
  EXPECT_EQ(client.committed(), u"\u3000");
  // Half width: the key's own character, so the client types it.
  setMode(kVoInputModeHalfAlnum);
  EXPECT_FALSE(space());
  EXPECT_EQ(client.committed(), u"\u3000");
}

TEST_F(Keys, VerticalTextTakesTheVerticalBinding) {
  type("kana");
  ASSERT_EQ(client.lastMarked()->selection, (IMKRange{2, 0}));
  client.orientation = 0;
  EXPECT_TRUE(press(kVoKeyArrowUp));  // up is "caret left" in vertical text
  EXPECT_EQ(client.lastMarked()->selection, (IMKRange{1, 0}));
  client.orientation = 1;
  EXPECT_TRUE(press(kVoKeyArrowLeft));
  EXPECT_EQ(client.lastMarked()->selection, (IMKRange{0, 0}));
}

class CandController : public Controller {
 public:
  using Controller::Controller;
  bool candWindowIsVisible() override { return visible; }
  int cmdCandFixSel(VoCommandCode code, TextInputClient *) override {
    picks.push_back(code);
    return kVoCmdResultDone;
  }
  bool visible = false;
  std::vector<VoCommandCode> picks;
};

TEST_F(Keys, CandidateShortcutsByPreference) {
  auto *c = new CandController(&host, &delegate, &client);
  session.reset(c);
  session->activateServer(&client);
  engine().script(u"かな", {{2, u"仮名"}});
  type("kana");
  space();
  c->visible = true;
  ASSERT_EQ(session->focusMode(), kVoFocusCandidates);
  pref->candShortcut = 0;
  press(virtualKey('3'), u'3');
  pref->candShortcut = 1;
  press(virtualKey('d'), u'd');
  pref->candShortcutFix = 2;
  press(virtualKey('d'), u'd');
  EXPECT_EQ(c->picks, (std::vector<VoCommandCode>{0x1008, 0x1008}));
}

TEST_F(Keys, AttributedInsertCommands) {
  engine().script(u"かな", {{2, u"仮名"}});
  type("kana");
  VoInsertObject convert{u"x", true, kVo50onConvert, true};
  EXPECT_TRUE(session->didCommandBySelector("insertText:", convert, &client));
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"仮名"});
  VoInsertObject commit{u"x", true, kVo50onCommit, true};
  EXPECT_TRUE(session->didCommandBySelector("insertText:", commit, &client));
  EXPECT_EQ(client.committed(), u"仮名");
  type("ka");
  EXPECT_FALSE(session->didCommandBySelector("insertNewline:", commit, &client));
  EXPECT_FALSE(session->didCommandBySelector("insertText:", VoInsertObject{u"x", false, {}, false}, &client));
  EXPECT_EQ(client.committed(), u"仮名か");
}

TEST_F(Keys, GlyphSupportIsTheClientsAnswer) {
  client.glyphProperty = true;
  session->updateSupports();
  EXPECT_TRUE(session->supportsGlyph());
  client.glyphProperty.reset();
  client.validAttributes = {kIMKGlyphInfoAttributeName};
  session->updateSupports();
  EXPECT_TRUE(session->supportsGlyph());
  client.validAttributes.clear();
  session->updateSupports();
  EXPECT_FALSE(session->supportsGlyph());
}

}  // namespace
}  // namespace sessiontest
