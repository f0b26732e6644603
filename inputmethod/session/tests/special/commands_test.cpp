// Command enabling, the shortcut menu's trees, validation, key equivalents, placement,
// opening and key routing (a fake menu window), and losing the engine server.
#include "FakeCandWindow.h"
#include "SessionTestSupport.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"
#include "keyassign_writer.h"

#include <filesystem>
#include <fstream>

namespace sessiontest {
namespace {

// Drives a session controller through menu commands, with a scripted engine, a fake client and
// fake windows in place of the real ones. The controller builds a menu tree from its current
// state, passes it to the menu host through the delegate, works out a point and a corner, and then
// shows it. The fake host keeps what it was given and answers from plain fields, so a test sets
// the answers first, sends a command and reads the fields afterwards. The last test skips the
// session and calls the placement function directly with rectangles.
class FakeMenuHost : public VoSessionShortCutMenuHost {
 public:
  bool setupForShortCutMenu(const VoSessionMenu &m, VoSessionController *) override {
    // The tree is stored before the answer is given, so a refused setup leaves it here as well,
    // though nothing is shown.
    menu = m;
    return setupAnswer;
  }
  IMKPoint menuSize() override { return size; }
  bool showAtPoint(IMKPoint p, uint16_t c, int l) override {
    point = p, corner = c, level = l, visible = true;
    return true;
  }
  bool isVisible() override { return visible; }
  bool handleKeyEvent(const VoKeyEventRec &, TextInputClient *) override { return handlesKeys; }
  void close() override {
    visible = false;
    ++closes;
  }
  std::optional<IMKRect> visibleFrameOfScreenForPoint(IMKPoint) override { return screen; }

  VoSessionMenu menu;
  bool setupAnswer = true, visible = false, handlesKeys = true;
  IMKPoint size{200, 100}, point;
  // 99 is not one of the corner codes 0 to 3, so a test can tell a corner that was passed from one
  // that was not.
  uint16_t corner = 99;
  int level = 0, closes = 0;
  // Emptying this makes the host report that the point lies on no screen.
  std::optional<IMKRect> screen = IMKRect{{0, 0}, 1000, 800};
};

// Hands the session a menu window that the fixture owns. While the pointer is null the delegate
// offers none, so it has to be set before a menu is opened.
class MenuDelegate : public Delegate {
 public:
  VoSessionShortCutMenuHost *shortCutMenuHost() override { return host; }
  VoSessionShortCutMenuHost *host = nullptr;
};

class Commands : public Session {
 protected:
  // The base fixture has already made a session with its own delegate. That one is destroyed
  // first, and a new one is made on the delegate that also knows the menu window. In this fixture
  // the name host means the menu window, and host2 is the input method host that counts beeps.
  void SetUp() override {
    Session::SetUp();
    // The session with a delegate that has a menu window.
    session.reset();
    menuDelegate.candWindow = &window;
    menuDelegate.host = &host;
    session = std::make_unique<Controller>(&this->host2, &menuDelegate, &client);
    session->activateServer(&client);
    session->realSelects = true;
    // Drops the client calls recorded during activation, so a test sees just its own.
    client.calls.clear();
  }
  // The session pointer belongs to the base class, while the delegate, hosts and window it was
  // given are members here. Members of a derived class are destroyed before those of its base, so
  // without this reset the session would outlive the objects it points to.
  void TearDown() override {
    session.reset();
    Session::TearDown();
  }
  VoCandList &list() { return *session->candidates().list(); }
  // Scripts the engine to answer the reading with one clause covering all of it, then composes and
  // converts. For かな the clause is {2, notation}. The length goes into eight bits, so a reading
  // may have at most 255 units. A failed ASSERT leaves just this helper, not the test that called
  // it.
  void converted(const std::u16string &reading, const std::u16string &notation) {
    engine().script(reading, {{static_cast<uint8_t>(reading.size()), notation}});
    compose(reading);
    ASSERT_EQ(cmd(0x2401), kVoCmdResultDone);
  }
  // The engine list shown for a converted clause, its first candidate of that kind.
  void engineList(uint8_t firstKind) {
    // The candidates and their kinds are parallel lists: entry 1 gets the caller's kind, entry 2
    // is 0x11 and entry 3 is 0x40. Both have to be in place before the command that fetches the
    // list.
    engine().candidates[u"かな"] = {u"仮名", u"家内", u"カナ"};
    engine().candidateKinds[u"かな"] = {{firstKind, 0}, {0x11, 0}, {0x40, 0}};
    converted(u"かな", u"仮名");
    pref->candTrigger = 1;
    ASSERT_EQ(cmd(0x1807), kVoCmdResultDone);
    ASSERT_TRUE(window.visible);
    ASSERT_EQ(session->focusMode(), kVoFocusCandidates);
  }
  // Replaces the whole preference file, so keys missing from the given values are gone from it.
  // The reload has to follow the write, since the shared object is what the session's code reads.
  void setPreferences(const ZvPlistValue &values) {
    std::filesystem::create_directories(home + "/.config");
    ASSERT_TRUE(ZvPlistWriteFile(home + "/.config/jp.pellavorni.inputmethod.Zorivane2.plist", values,
                                 ZvPlistFormat::XML));
    VoPreferences::sharedPreferences()->reload();
  }
  // Titles (keys, else literal titles) of a level.
  static std::vector<std::string> titles(const std::vector<VoSessionMenuItem> &items) {
    std::vector<std::string> out;
    // The kind is tested first, so a separator gives "-" even if it has a title. Submenus show up
    // as their own title alone; their items are not walked.
    for (const auto &i : items)
      out.push_back(i.kind == VoSessionMenuItem::kSeparator ? "-" : !i.titleKey.empty() ? i.titleKey
                                                                                          : ZvPlistUTF8(i.title));
    return out;
  }
  // Gives the first item with this key on this one level, or null. The result points into the
  // vector passed in, so the menu must be kept alive while it is used. Items with a literal title
  // have an empty key and cannot be told apart this way.
  static const VoSessionMenuItem *find(const std::vector<VoSessionMenuItem> &items, const std::string &key) {
    for (const auto &i : items)
      if (i.titleKey == key) return &i;
    return nullptr;
  }

  IMKFakeHost host2;
  MenuDelegate menuDelegate;
  FakeMenuHost host;
  FakeCandWindow window;
};

TEST_F(Commands, DictionarySetsOnlyBeforeTheEngineHoldsTheText) {
  compose(u"かな");
  ASSERT_EQ(session->focusMode(), kVoFocusRaw);
  for (uint32_t c = 0x403; c <= 0x406; ++c) EXPECT_TRUE(session->cmdIsEnabled(c, &client)) << c;
  EXPECT_TRUE(session->cmdIsEnabled(0x2401, &client));
  EXPECT_FALSE(session->cmdIsEnabled(0x201, &client));  // an idle command
  // Sets the stage by hand and leaves the text as it is, so the change in the answers comes from
  // the stage alone.
  session->conversionState().setStage(VoSessionConversionState::kConverted);
  for (uint32_t c = 0x403; c <= 0x406; ++c) EXPECT_FALSE(session->cmdIsEnabled(c, &client)) << c;
}

TEST_F(Commands, EnablingInTheCandidateState) {
  engineList(0x11);
  struct Case {
    uint32_t code;
    bool enabled;
  } cases[] = {
      {0x1015, true},  {0x1016, true},  {0x1017, false},  // sort type 0 shown
      {0x1E01, true},  {0x1E12, true},  {0x1E13, true},   // engine list
      {0x5001, true},                                     // kind 0x11
      {0x201, false},                                     // idle only
  };
  for (const Case &c : cases) EXPECT_EQ(session->cmdIsEnabled(c.code, &client), c.enabled) << std::hex << c.code;
  // Candidate numbers start at 1, so this is the last of the three entries. 0x5001 depends on the
  // kind of the selected candidate and goes off with it, while 0x1E13 stays on in the same list.
  ASSERT_EQ(session->selectCand(3, true, &client), kVoCmdResultDone);  // kind 0x40
  EXPECT_FALSE(session->cmdIsEnabled(0x5001, &client));
  EXPECT_TRUE(session->cmdIsEnabled(0x1E13, &client));
}

TEST_F(Commands, AdditionalSearchSubmenuOnlyForWordKindsAndWithoutMounted) {
  // Only the test's own dictionaries: the shipped data folder may hold dictionaries of its own.
  const std::string emptyData = std::string(std::getenv("ZORIVANE2_HOME")) + "/no-shipped-data";
  std::filesystem::create_directories(emptyData);
  // Copied into a string before the setenv below, because that call may invalidate the pointer
  // getenv returned.
  const std::string savedData = std::getenv("ZORIVANE2_DATA_DIR") ? std::getenv("ZORIVANE2_DATA_DIR") : "";
  setenv("ZORIVANE2_DATA_DIR", emptyData.c_str(), 1);
  // Puts the variable back from a destructor, so that it also happens when an ASSERT leaves the
  // test early. Otherwise later tests in the same process would look in the empty folder.
  struct Restore { std::string v; ~Restore() { setenv("ZORIVANE2_DATA_DIR", v.c_str(), 1); } } restore{savedData};
  const std::string dir = VoFileDefaults::userDictionaries();
  std::filesystem::create_directories(dir);
  // One file for each outcome: a is offered, b is left out because it is mounted below, and c has
  // an extension that is not listed. The contents are a single letter, so the expected item comes
  // from the file name and not from data inside.
  for (const char *name : {"a.nedic", "b.nndic", "c.txt"}) std::ofstream(dir + "/" + name) << "x";
  ZvPlistValue prefs = ZvPlistValue::dictionary();
  // The mounted path is stored in the form pathByParameterizing gives, not as the plain path used
  // to create the file. The menu has to recognise b through that form to leave it out.
  prefs.set("dictionary_Mount",
            ZvPlistValue::array({ZvPlistValue::string(VoFileDefaults::pathByParameterizing(dir + "/b.nndic"))}));
  setPreferences(prefs);
  engineList(0x21);
  VoSessionMenu menu = session->shortCutMenu();
  const VoSessionMenuItem *sub = find(menu.items, "kShortCut_CandAdditionalSearch");
  ASSERT_NE(sub, nullptr);
  EXPECT_FALSE(sub->countsInSize);
  ASSERT_EQ(sub->items.size(), 1u);
  EXPECT_EQ(sub->items[0].title, u"a(Personal)");
  EXPECT_EQ(sub->items[0].action, kVoPerformAdditionalSearch);
  EXPECT_EQ(sub->items[0].represented, ZvPlistUTF16(dir + "/a.nedic"));
  // Validation takes a pointer to a modifiable item, so a copy is passed and the menu stays as
  // built.
  VoSessionMenuItem item = sub->items[0];
  EXPECT_TRUE(session->validateShortCutMenuItem(&item, kVoPerformShortCut));
}

TEST_F(Commands, NoAdditionalSearchForOtherKinds) {
  engineList(0x40);
  EXPECT_EQ(find(session->shortCutMenu().items, "kShortCut_CandAdditionalSearch"), nullptr);
}

TEST_F(Commands, MenuTrees) {
  VoSessionMenu idle = session->shortCutMenu();
  EXPECT_EQ(idle.action, kVoPerformShortCut);
  EXPECT_EQ(titles(idle.items),
            (std::vector<std::string>{"kShortCut_Reconvert", "kShortCut_Reinput", "kShortCut_CvtHistory",
                                      "kShortCut_CvtRadical", "kShortCut_LaunchLemmary", "kShortCut_CvtCharType", "-",
                                      "kShortCut_Palettes", "kShortCut_Tools", "kShortCut_PrivateModeOn",
                                      "kShortCut_Handwriting"}));
  EXPECT_EQ(find(idle.items, "kShortCut_CvtCharType")->items.size(), 7u);
  // Submenu entries are checked by position, so adding an entry ahead of the third one in the
  // tools submenu breaks this line.
  EXPECT_EQ(find(idle.items, "kShortCut_Tools")->items[2].command, 0x1F10u);
  compose(u"かな");
  VoSessionMenu raw = session->shortCutMenu();
  EXPECT_EQ(titles(raw.items),
            (std::vector<std::string>{"kShortCut_CvtCharType", "kShortCut_RawCharType", "kShortCut_CvtCompound",
                                      "kShortCut_CvtHistory", "kShortCut_CvtRadical", "kShortCut_Convert", "-",
                                      "kShortCut_FixNotLearn", "kShortCut_FixPartial", "-", "kShortCut_Palettes",
                                      "kShortCut_Tools", "kShortCut_PrivateModeOn"}));
  // In the raw state the history item carries 0x40F; the history command used in the idle state is
  // 0x701, as in special_test.cpp.
  EXPECT_EQ(find(raw.items, "kShortCut_CvtHistory")->command, 0x40Fu);
  // Switched on between two menus on purpose: the idle and raw trees above offer PrivateModeOn,
  // and the converted tree below must offer PrivateModeOff.
  session->togglePrivateMode(&client);
  ASSERT_TRUE(session->isPrivate());
  engine().script(u"かな", {{2, u"仮名"}});
  ASSERT_EQ(cmd(0x2401), kVoCmdResultDone);
  VoSessionMenu cvt = session->shortCutMenu();
  EXPECT_EQ(titles(cvt.items),
            (std::vector<std::string>{"kShortCut_CandSort", "-", "kShortCut_CvtRuigi", "kShortCut_CvtWaei",
                                      "kShortCut_CvtAlternative", "kShortCut_CvtAddress", "kShortCut_CvtRadical",
                                      "kShortCut_CvtCharType", "kShortCut_RawCharType", "kShortCut_FixNotLearn",
                                      "kShortCut_FixPartial", "-", "kShortCut_Palettes", "kShortCut_Tools",
                                      "kShortCut_PrivateModeOff"}));
  // Validation in the converted state.
  VoSessionMenuItem ruigi = *find(cvt.items, "kShortCut_CvtRuigi");
  EXPECT_TRUE(session->validateShortCutMenuItem(&ruigi, cvt.action));
  VoSessionMenuItem reconvert;
  // 0x201 is an idle command, so it is refused now that a converted clause has the focus.
  reconvert.command = 0x201;
  EXPECT_FALSE(session->validateShortCutMenuItem(&reconvert, cvt.action));
  EXPECT_FALSE(session->validateShortCutMenuItem(nullptr, cvt.action));
  VoSessionMenuItem other;
  // The command code does not settle the answer by itself: the action name is checked too, and one
  // the menu does not use is refused.
  other.command = 0x1E01;
  EXPECT_FALSE(session->validateShortCutMenuItem(&other, "somethingElse:"));
}

TEST_F(Commands, RadicalItems) {
  // The radical choices come from data files made by the build, not from the fake engine. Without
  // both files the test is skipped rather than failed.
  if (!std::filesystem::exists(ZV_BINARY_PATH("/share/zorivane2/tankan.dic")) ||
      !std::filesystem::exists(ZV_BINARY_PATH("/share/zorivane2/RadicalAttributes.plist")))
    GTEST_SKIP() << "shipped single-kanji data not built";
  converted(u"くず", u"葛");
  // The first radical command opens the parts list, which makes the parts the selected choice when
  // the menu is built.
  ASSERT_EQ(cmd(0x1E13), kVoCmdResultDone);
  VoSessionMenu cvt = session->shortCutMenu();
  // The sort submenu, 0x5001, then one item per radical choice.
  ASSERT_GE(cvt.items.size(), 4u);
  // These refer into cvt, which has to stay alive and unchanged. The size check above keeps
  // indexes 2 and 3 in range.
  const VoSessionMenuItem &parts = cvt.items[2], &grass = cvt.items[3];
  // Such an item has no string table key, because its title is put together from the kanji or the
  // radical's name.
  EXPECT_EQ(parts.titleKey, "");
  EXPECT_EQ(parts.title, u"「葛」と部品が同じ漢字");
  EXPECT_EQ(grass.title, u"部首「くさかんむり」の漢字");
  // The radical number times 16, here 140 * 16 = 2240, as decimal text. The same value appears as
  // the selected radical in special_test.cpp.
  EXPECT_EQ(grass.represented, u"2240");
  EXPECT_EQ(grass.command, 0x1E13u);
  EXPECT_EQ(grass.action, kVoPerformRadicalChoice);
  // The selected radical (the parts) is disabled, the other enabled.
  VoSessionMenuItem a = parts, b = grass;
  EXPECT_FALSE(session->validateShortCutMenuItem(&a, cvt.action));
  EXPECT_TRUE(session->validateShortCutMenuItem(&b, cvt.action));
}

TEST_F(Commands, KeyEquivalentsSkipKeypadKeys) {
  // Bindings in both directions, in this order.
  ZvKeyAssignFile file;
  // Fields are key code, modifiers, direction, option and command. The order of records matters:
  // for 0x1E01 the keypad record comes first and is passed over, and the next one gives "a". For
  // 0x1E02 return is passed over in the same way and "b" is used.
  file.records = {{82, 0, 2, 0, 0x1E12},     // keypad 0 only
                  {83, 0, 2, 0, 0x1E01},     // keypad 1,
                  {0x00, 0x5, 2, 0, 0x1E01}, // then control-shift-A
                  {0x24, 0, 2, 0, 0x1E02},   // return: no text above U+001C, no modifiers
                  {0x0B, 0, 2, 0, 0x1E02}};  // then b
  const std::string path = home + "/test.keys";
  const std::vector<uint8_t> bytes = ZvKeyAssignWrite(file);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // load below reads a complete file. Binary mode keeps the bytes as they are.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(pref->sousaKeyAssign->loadFromFileAtPath(path));
  struct Case {
    uint32_t command;
    std::u16string key;
    // The menu's mask numbers the modifiers differently from the key file: control and shift are
    // 0x5 in the record and 0x6 here.
    uint16_t mask;
  } cases[] = {{0x1E12, u"", 0}, {0x1E01, u"a", 0x6}, {0x1E02, u"b", 0}, {0x1E11, u"", 0}};
  for (const Case &c : cases) {
    VoSessionMenuItem item;
    item.command = c.command;
    // Old values are put in first to show that a command without a usable key clears both fields.
    // 0x1E12 has just a keypad key and 0x1E11 has no binding, and both must end up with empty text
    // and mask 0.
    item.keyEquivalent = u"stale";
    item.modifierMask = 9;
    session->setKeyEquivalentToShortCutMenuItem(&item, &client);
    EXPECT_EQ(item.keyEquivalent, c.key) << std::hex << c.command;
    EXPECT_EQ(item.modifierMask, c.mask) << std::hex << c.command;
  }
  // This lookup does not go on to the second binding as the menu item does: it answers with empty
  // text for the command that got "a" above.
  EXPECT_EQ(session->keyEquivalentForCmd(0x1E01, &client), u"");
}

TEST_F(Commands, MenuActions) {
  // The input menu: its tag through the dispatch; a refusal beeps.
  VoMenuItem item;
  // With nothing composed there is nothing to convert, so the command is refused and the beep
  // count goes to 1. After composing, the same item succeeds and the count stays at 1.
  item.tag = 0x2401;
  session->performMenuAction(&item, &client);
  EXPECT_EQ(host2.beeps, 1);
  compose(u"かな");
  session->performMenuAction(&item, &client);
  EXPECT_EQ(host2.beeps, 1);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"かな"});
  // A shortcut item closes the menu first.
  host.visible = true;
  VoSessionMenuItem s;
  s.command = 0x1E0C;  // raw katakana
  // No client is passed, and the command still reaches the composed text, which turns into
  // katakana.
  session->performShortCut(&s, nullptr);
  EXPECT_FALSE(host.visible);
  EXPECT_EQ(clauses(), std::vector<std::u16string>{u"カナ"});
  VoSessionMenuItem d;
  session->performAdditionalSearch(&d, &client);  // no path
  EXPECT_EQ(host2.beeps, 2);
}

TEST_F(Commands, OpeningRoutingAndClosing) {
  // The three ways not to open differ in their result: with the mode at 0 the command answers
  // None, while a terminal client or a host that declines the setup answers Refused.
  pref->shortCutMenuMode = 0;
  EXPECT_EQ(cmd(0x1F23), kVoCmdResultNone);
  pref->shortCutMenuMode = 1;
  client.identifier = "com.apple.Terminal";
  EXPECT_EQ(cmd(0x1F23), kVoCmdResultRefused);
  client.identifier = "jp.example.editor";
  host.setupAnswer = false;
  EXPECT_EQ(cmd(0x1F23), kVoCmdResultRefused);
  host.setupAnswer = true;
  // Horizontal text at (100, 500) 16 high, no candidate window: below the line.
  client.lineRect = IMKRect{{100, 500}, 1, 16};
  EXPECT_EQ(cmd(0x1F23), kVoCmdResultDone);
  EXPECT_TRUE(session->shortCutMenuIsVisible());
  EXPECT_EQ(host.corner, 0);
  EXPECT_EQ(host.point.x, 100);
  // Two below the line's bottom edge: 500 - 2 = 498. The y axis points up, and corner 0 means the
  // menu hangs down from this point.
  EXPECT_EQ(host.point.y, 498);
  EXPECT_EQ(host.level, 1);
  EXPECT_EQ(host.menu.items.front().titleKey, "kShortCut_Reconvert");
  // Keys go to the open menu; one it does not take closes it.
  VoKeyEventRec rec{};
  rec.type = 1;
  EXPECT_TRUE(session->handleShortCutMenuKeyEvent(rec, &client));
  // The first refused key closes the menu and is reported as not handled, so the caller can go on
  // with it. With the menu closed, the next key is not handled either.
  host.handlesKeys = false;
  EXPECT_FALSE(session->handleShortCutMenuKeyEvent(rec, &client));
  EXPECT_FALSE(host.visible);
  EXPECT_FALSE(session->handleShortCutMenuKeyEvent(rec, &client));
  // No screen for the point: horizontal text cannot be placed.
  host.screen.reset();
  EXPECT_EQ(cmd(0x1F23), kVoCmdResultRefused);
}

TEST_F(Commands, OpeningBesideTheCandidateWindow) {
  pref->shortCutMenuMode = 1;
  engineList(0x11);
  // The menu goes to the right of the window, level with the top of the selected cell: x = 300 +
  // 200 + 2 = 502 and y = 500 + 20 = 520. The right side is taken because 502 + 200 still fits in
  // the 1000 wide screen.
  window.frameRect = IMKRect{{300, 300}, 200, 300};
  window.cellRect = IMKRect{{300, 500}, 200, 20};
  window.shownLevel = 7;
  EXPECT_EQ(cmd(0x1F23), kVoCmdResultDone);
  EXPECT_EQ(host.corner, 0);
  EXPECT_EQ(host.point.x, 502);
  EXPECT_EQ(host.point.y, 520);
  // With a candidate window shown, the menu takes over that window's level instead of the 1 seen
  // without it.
  EXPECT_EQ(host.level, 7);
  // Opening the menu also closes the candidate window's tool tip and info window, once each.
  EXPECT_EQ(window.toolTipCloses, 1);
  EXPECT_EQ(window.infoCloses, 1);
  EXPECT_EQ(host.menu.items.front().titleKey, "kShortCut_CandSort");
}

// Placement, one table over the cases (screen 0,0 1000x800; menu 200x100).
TEST(ShortCutMenuPlacement, Table) {
  constexpr VoCandWindowType kHoriz = kVoCandWindowHoriz, kScroll = kVoCandWindowScroll;
  const IMKRect screen{{0, 0}, 1000, 800};
  struct Case {
    const char *name;
    bool candWindow;
    VoCandWindowType type;
    bool vertical;
    // Origin, then width and height, with y growing upward. Rows without a candidate window leave
    // the first two empty and are placed by the insertion rectangle alone.
    IMKRect candFrame, cell, insertion;
    // Used in the rows without a candidate window. When it is empty, vertical text is still placed
    // to the left without a fit check, at 100 - 2 = 98, but horizontal text is not placed.
    std::optional<IMKRect> pointScreen;
    bool placed;
    // Where the menu's corner goes, usually 2 away from its neighbour. In scroll-h-left the right
    // side would need 900 + 2 + 200 = 1102, more than 1000, so x is 700 - 2 = 698. Values that
    // would push the menu off the screen are moved in: in scroll-v-raised-x the cell ends at 110,
    // and x becomes 200, the menu's width.
    double x, y;
    // Which corner of the menu lies on the point: 0 upper left, 1 upper right, 2 lower left, 3
    // lower right. So 1 and 3 let the menu extend to the left, and 2 and 3 let it extend upward.
    uint16_t corner;
  } cases[] = {
      // One-line window, vertical text: left of the window, else right when it fits there.
      {"oneline-v-left", true, kHoriz, true, {{400, 300}, 30, 300}, {{400, 500}, 30, 40}, {{430, 600}, 20, 1}, {},
       true, 398, 540, 1},
      {"oneline-v-right", true, kHoriz, true, {{100, 300}, 30, 300}, {{100, 500}, 30, 40}, {{130, 600}, 20, 1}, {},
       true, 100 + 30 + 10 + 20, 540, 0},
      // One-line window, horizontal: below, else above when there is room.
      {"oneline-h-below", true, kHoriz, false, {{300, 400}, 400, 30}, {{350, 400}, 40, 30}, {{300, 440}, 1, 16}, {},
       true, 350, 398, 0},
      {"oneline-h-above", true, kHoriz, false, {{300, 50}, 400, 30}, {{350, 50}, 40, 30}, {{300, 90}, 1, 16}, {},
       true, 350, 90, 2},
      // Other windows, vertical text: below (x at the cell's right edge), else above.
      {"scroll-v-below", true, kScroll, true, {{300, 400}, 300, 200}, {{320, 550}, 260, 20}, {{600, 700}, 20, 1}, {},
       true, 580, 398, 1},
      {"scroll-v-above", true, kScroll, true, {{300, 50}, 300, 200}, {{320, 200}, 260, 20}, {{600, 300}, 20, 1}, {},
       true, 580, 252, 3},
      {"scroll-v-raised-x", true, kScroll, true, {{0, 400}, 150, 200}, {{10, 550}, 100, 20}, {{600, 700}, 20, 1}, {},
       true, 200, 398, 1},
      // Other windows, horizontal: right, else left, else right all the same.
      {"scroll-h-right", true, kScroll, false, {{300, 300}, 200, 300}, {{300, 500}, 200, 20}, {{300, 620}, 1, 16}, {},
       true, 502, 520, 0},
      {"scroll-h-left", true, kScroll, false, {{700, 300}, 200, 300}, {{700, 500}, 200, 20}, {{700, 620}, 1, 16}, {},
       true, 698, 520, 1},
      {"scroll-h-neither", true, kScroll, false, {{150, 300}, 700, 300}, {{150, 500}, 700, 20}, {{150, 620}, 1, 16}, {},
       true, 852, 520, 0},
      {"scroll-h-raised-y", true, kScroll, false, {{300, 0}, 200, 300}, {{300, 20}, 200, 20}, {{300, 320}, 1, 16}, {},
       true, 502, 100, 0},
      // No candidate window, vertical: left of the insertion point, else right; y raised.
      {"none-v-left", false, kScroll, true, {}, {}, {{500, 400}, 20, 1}, screen, true, 498, 401, 1},
      {"none-v-right", false, kScroll, true, {}, {}, {{100, 400}, 20, 1}, screen, true, 122, 401, 0},
      {"none-v-raised", false, kScroll, true, {}, {}, {{500, 10}, 20, 1}, screen, true, 498, 100, 1},
      {"none-v-noscreen", false, kScroll, true, {}, {}, {{100, 400}, 20, 1}, std::nullopt, true, 98, 401, 1},
      // No candidate window, horizontal: below, else above; x kept on the screen.
      {"none-h-below", false, kScroll, false, {}, {}, {{300, 400}, 1, 16}, screen, true, 300, 398, 0},
      {"none-h-above", false, kScroll, false, {}, {}, {{300, 50}, 1, 16}, screen, true, 300, 68, 2},
      {"none-h-right-edge", false, kScroll, false, {}, {}, {{900, 400}, 1, 16}, screen, true, 800, 398, 0},
      {"none-h-noscreen", false, kScroll, false, {}, {}, {{300, 400}, 1, 16}, std::nullopt, false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    VoShortCutMenuPlacement in;
    in.vertical = c.vertical;
    in.insertion = c.insertion;
    in.menuSize = {200, 100};
    in.candWindow = c.candWindow;
    in.candType = c.type;
    in.candFrame = c.candFrame;
    in.selectedCell = c.cell;
    // The candidate window's screen is the same in each row; only the screen of the insertion
    // point varies.
    in.candScreen = screen;
    in.pointScreen = c.pointScreen;
    IMKPoint p;
    // Starts outside the valid codes, so a placement that reports success without setting the
    // corner fails the comparison.
    uint16_t corner = 99;
    EXPECT_EQ(VoPlaceShortCutMenu(in, &p, &corner), c.placed) << c.name;
    // Without a placement the point and corner have no meaning, so the zeros in such a row are not
    // compared.
    if (!c.placed) continue;
    EXPECT_EQ(p.x, c.x) << c.name;
    EXPECT_EQ(p.y, c.y) << c.name;
    EXPECT_EQ(corner, c.corner) << c.name;
  }
}

}  // namespace
}  // namespace sessiontest
