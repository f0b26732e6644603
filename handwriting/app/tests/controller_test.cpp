// The window controller in the process: scripted strokes of a jittered 永 recognised on the
// fake clock, sending to a fake remote-input server in a second process, the keys, hiding
// and unhiding, the grouped grid.
#include "support/hwapp_support.h"

#include "QELTanDic.h"
#include "VoHWRemoteInput.h"
#include "ZvIpcObject.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

ZvRunLoop &Loop() { return ZvRunLoop::main(); }

// The dictionary is built once for the suite and shared, while each test gets its own controller
// on a fake clock. Time passes for the recognizer only when a test advances that clock, so its
// wait can be checked exactly.
class Controller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new std::string(hwapp::TempDir());
    dictionary = new std::string(hwapp::BuildDictionary(*folder));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder);
    delete folder;
    delete dictionary;
  }
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs with a controller that
    // was never made. TearDown still runs, and resetting an empty pointer does nothing.
    ASSERT_FALSE(dictionary->empty());
    hwapp::ResetDefaults();
    // Has to follow ResetDefaults, which would undo it, and to come before the controller is made.
    VoHandWritingPreferences::sharedPreferences().setInteger(0, kHWPrefShowStartMessageKey);
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1280, 800), ZvRect(0, 0, 1280, 775)}});
    ZvViewAnimation::setInstant(true);
    // Switched on before the controller exists, so no timer of its own can start on the real
    // clock.
    Loop().useFakeClock(true);
    VoHWResources r = hwapp::Resources();
    r.dictionaryPath = *dictionary;
    c = std::make_unique<VoHandWritingController>(r);
    // The beep count belongs to the shared application and outlives a controller; tests that check
    // exact counts need it at 0.
    ZvApplication::shared().resetBeepCount();
  }
  void TearDown() override {
    // The controller goes first, while the fake clock is still on, so neither the change of clock
    // nor the reset of the settings reaches it.
    c.reset();
    Loop().useFakeClock(false);
    hwapp::ResetDefaults();
  }

  // Draws the strokes, one stroke each, then lets the recognizer's wait pass.
  void Draw(const std::vector<std::vector<ZvPoint>> &strokes, bool wait = true) {
    for (const auto &s : strokes) hwapp::Drag(*c->window(), *c->canvasView(), s);
    if (!wait) return;
    size_t before = ends;
    // 200 ms is just enough for the recognizer's wait: the first test finds no results after 150
    // ms and gets them after 50 more.
    Loop().advanceFakeClock(200ms);
    Loop().runUntil([&] { return !c->recognizer()->isBusy() && Loop().runOnce(0ms) == false && ends >= before; }, 30s);
  }
  // Draws the five strokes of 永 (U+6C38) and runs the loop until candidates are there, which most
  // tests take as their starting state.
  void DrawEi() {
    Draw(hwapp::Jittered(0x6C38, 7, 4, ZvPoint{300, 200}));
    Loop().runUntil([&] { return !c->results().empty(); }, 30s);
  }
  // Sends one key-down with the held modifiers set to match the event. They are static state, so
  // they go back to 0 afterwards; otherwise an Option held for one key would count for the next.
  bool Key(std::u16string chars, uint64_t flags = 0, uint16_t keyCode = 0) {
    VoHWKeyEvent e{kVoHWKeyDown, std::move(chars), flags, keyCode};
    VoHandWritingController::currentModifierFlags() = flags;
    bool r = c->handleKeyEvent(e);
    VoHandWritingController::currentModifierFlags() = 0;
    return r;
  }

  static std::string *folder, *dictionary;
  std::unique_ptr<VoHandWritingController> c;
  size_t ends = 0;
};
std::string *Controller::folder, *Controller::dictionary;

// Follows one character from strokes to delivery: drawing, the wait, the candidates, Return, and
// the text arriving in the server's process.
TEST_F(Controller, JitteredStrokesAreRecognisedAndReturnSendsTheCharacter) {
  hwapp::FakeRemoteInput server(hwapp::TempDir());
  ASSERT_TRUE(server.ready);
  c->showForPoint(ZvPoint{0, 0});
  ASSERT_TRUE(c->window()->isVisible());
  EXPECT_EQ(c->window()->level(), 25);
  EXPECT_EQ(c->window()->frame(), ZvRect(0, 0, 1280, 800));

  // Nothing is recognised before the wait has passed.
  auto strokes = hwapp::Jittered(0x6C38, 7, 4, ZvPoint{300, 200});
  ASSERT_EQ(strokes.size(), 5u);
  // With wait false the clock stands still, so the strokes are on the canvas but no recognition is
  // due yet.
  Draw(strokes, false);
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 5u);
  Loop().advanceFakeClock(150ms);
  Loop().runOnce(0ms);
  EXPECT_TRUE(c->results().empty());
  // 150 + 50 makes the full 200 ms. The recognition itself takes real time, so its result is
  // waited for.
  Loop().advanceFakeClock(50ms);
  ASSERT_TRUE(Loop().runUntil([&] { return !c->results().empty(); }, 30s));
  EXPECT_EQ(c->results().front(), u"永");
  ASSERT_TRUE(c->character());
  EXPECT_EQ(c->character()->string(), u"永");
  EXPECT_TRUE(c->sendButton()->cell().isEnabled());
  EXPECT_TRUE(c->removeLastStokeButton()->cell().isEnabled());
  EXPECT_FALSE(c->canvasView()->recognizedStrokes().empty());  // the overlay's strokes
  EXPECT_NE(hwapp::Utf8(c->infoTextView()->string()).find("U+6C38"), std::string::npos);

  EXPECT_TRUE(Key(u"\r"));
  // The text is written by another process, so the file is waited for instead of read at once.
  EXPECT_EQ(hwapp::WaitForFile(server.output), "永\n");
  // A successful send without Option clears strokes and candidates and closes both the window and
  // the navigation panel.
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 0u);
  EXPECT_TRUE(c->results().empty());
  EXPECT_FALSE(c->window()->isVisible());
  EXPECT_FALSE(c->naviPanel()->isVisible());
  EXPECT_FALSE(c->snapshot().visible);
}

TEST_F(Controller, SendingWithOptionHeldOrWithoutASessionKeepsThePalette) {
  c->showForPoint(ZvPoint{0, 0});
  DrawEi();
  // No remote-input server: nothing happens.
  c->setRemoteInput([] { return std::shared_ptr<VoHWRemoteInputSession>(); });
  EXPECT_TRUE(Key(u"\r"));
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 5u);
  EXPECT_TRUE(c->window()->isVisible());

  // Keeps the texts in memory and reports success, so the send can be checked without a server
  // process.
  struct Recorder : VoHWRemoteInputSession {
    std::vector<std::u16string> texts;
    bool inputText(const VoHWText &t) override {
      texts.push_back(t.string());
      return true;
    }
  };
  auto session = std::make_shared<Recorder>();
  c->setRemoteInput([session] { return session; });
  // Option changes only what follows the send: the text goes out once, while strokes, candidates
  // and window stay.
  EXPECT_TRUE(Key(u"\r", kVoHWOptionKeyMask));
  ASSERT_EQ(session->texts.size(), 1u);
  EXPECT_EQ(session->texts[0], u"永");
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 5u);
  EXPECT_FALSE(c->results().empty());
  EXPECT_TRUE(c->window()->isVisible());
}

TEST_F(Controller, DeletingKeys) {
  c->showForPoint(ZvPoint{0, 0});
  DrawEi();
  // Shift+Backspace and Command+forward delete change nothing, and are taken.
  EXPECT_TRUE(Key(u"\b", kVoHWShiftKeyMask));
  EXPECT_TRUE(Key(u"\uF728", kVoHWCommandKeyMask));
  // All five strokes are left and nothing has beeped, so these combinations are swallowed
  // silently.
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 5u);
  EXPECT_EQ(ZvApplication::shared().beepCount(), 0);
  // Backspace removes the last stroke, and a new recognition follows.
  EXPECT_TRUE(Key(u"\b"));
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 4u);
  // Option+Backspace clears all strokes: no candidates, nothing to send.
  EXPECT_TRUE(Key(u"\b", kVoHWOptionKeyMask));
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 0u);
  EXPECT_TRUE(c->results().empty());
  EXPECT_FALSE(c->sendButton()->cell().isEnabled());
  EXPECT_FALSE(c->clearAllStrokesButton()->cell().isEnabled());
  EXPECT_FALSE(c->validateUserInterfaceItem("removeLastStroke:"));
  // Validation and the button differ here: sendString: stays valid although the send button is
  // disabled. An unknown action name is never valid.
  EXPECT_TRUE(c->validateUserInterfaceItem("sendString:"));
  EXPECT_FALSE(c->validateUserInterfaceItem("noSuchAction:"));
  // With nothing left, removing beeps.
  EXPECT_TRUE(Key(u"\uF728"));
  EXPECT_EQ(ZvApplication::shared().beepCount(), 1);
  // Letting time pass brings no late candidates back.
  Loop().advanceFakeClock(1s);
  Loop().runUntil([&] { return !c->recognizer()->isBusy(); }, 2s);
  Loop().runOnce(0ms);
  EXPECT_TRUE(c->results().empty());
}

TEST_F(Controller, OtherKeysAndTheOverlayToggle) {
  // Called for its effect of loading the window; the palette is not shown.
  c->window();
  // Key-up and modifier changes are refused and are not recorded as forwarded either.
  EXPECT_FALSE(c->handleKeyEvent(VoHWKeyEvent{kVoHWKeyUp, u"a", 0, 0}));
  EXPECT_FALSE(c->handleKeyEvent(VoHWKeyEvent{kVoHWFlagsChanged, u"", 0x80000, 58}));
  EXPECT_TRUE(c->forwardedKeyEvents().empty());

  bool before = c->canvasView()->drawsRecognizedStrokes();
  // 0xC0000 is Control (0x40000) plus Option (0x80000); 0xE0000 below adds Shift (0x20000). The
  // toggle needs the exact combination, so the extra Shift stops it.
  EXPECT_TRUE(Key(u"\u0004", 0xC0000, 2));  // Control+Option+D
  EXPECT_EQ(c->canvasView()->drawsRecognizedStrokes(), !before);
  EXPECT_TRUE(Key(u"\u0004", 0xE0000, 2));  // with Shift as well: only passed on
  EXPECT_EQ(c->canvasView()->drawsRecognizedStrokes(), !before);
  // Two forwarded events after two keys: the toggle key is passed on as well, not used up.
  EXPECT_EQ(c->forwardedKeyEvents().size(), 2u);
  // A key-down without characters is still taken and forwarded.
  EXPECT_TRUE(Key(u""));
  EXPECT_EQ(c->forwardedKeyEvents().size(), 3u);
}

// Sets two ways of leaving the screen side by side: hiding keeps strokes and candidates for the
// return, while Escape discards them.
TEST_F(Controller, EscapeClosesAndHidingKeepsEverything) {
  c->showForPoint(ZvPoint{0, 0});
  DrawEi();
  std::vector<std::u16string> results = c->results();

  c->hideApplication();
  EXPECT_FALSE(c->window()->isVisible());
  EXPECT_FALSE(c->snapshot().visible);
  c->unhideApplication();
  EXPECT_TRUE(c->window()->isVisible());
  EXPECT_TRUE(c->naviPanel()->isVisible());
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 5u);
  EXPECT_EQ(c->results(), results);

  EXPECT_TRUE(Key(u"\u001B"));
  EXPECT_FALSE(c->window()->isVisible());
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 0u);
  EXPECT_TRUE(c->results().empty());
}

TEST_F(Controller, MachineGoingToSleepClosesTheVisiblePalette) {
  c->showForPoint(ZvPoint{0, 0});
  DrawEi();
  // No loop turn runs between this post and the checks, so the controller must close the palette
  // during the post itself.
  ZvNotificationCenter::defaultCenter().post(kVoHWWorkspaceWillSleepNotification, nullptr);
  EXPECT_FALSE(c->window()->isVisible());
  EXPECT_EQ(c->canvasView()->numberOfStrokes(), 0u);
}

// Destroying the controller removes every observation it made, not only the workspace's: later
// notices reach no destroyed controller.
TEST_F(Controller, DestructionRemovesEveryObserver) {
  c->showForPoint(ZvPoint{0, 0});
  // Taken while the canvas exists and used afterwards only as the sender's address, so that the
  // notice matches the one the controller observed.
  const void *canvas = c->canvasView();
  c.reset();
  // Changing a setting posts the defaults notice. With the two posts below, each kind of notice is
  // sent once after the controller is gone.
  VoHandWritingPreferences::sharedPreferences().setValue(ZvPlistValue::string("DejaVuSans"), kHWPrefCandFontNameKey);
  ZvNotificationCenter::defaultCenter().post(kVoHWStrokesDidChanngeNotification, canvas);
  ZvNotificationCenter::defaultCenter().post(kVoHWWorkspaceWillSleepNotification, nullptr);
  int after = 0, owner = 0;
  ZvNotificationCenter::defaultCenter().addObserver(&owner, kVoHWUserDefaultsDidChangeNotification, nullptr,
                                                    [&](const ZvNotification &) { ++after; });
  VoHandWritingPreferences::sharedPreferences().setValue(ZvPlistValue(), kHWPrefCandFontNameKey);
  ZvNotificationCenter::defaultCenter().removeObserver(&owner);
  EXPECT_EQ(after, 1);  // only the test's own observer is left to call
}

TEST_F(Controller, ResultsWithoutAStringAreSkipped) {
  c->window();
  // The end of a recognition is reported directly, so the result list is known without strokes or
  // a dictionary. The entry with the empty string is dropped and the order of the others is kept.
  c->recognizerDidEnd(c->recognizer(), std::vector<RHRecognizerResult>{{u"水", 3}, {u"", 4}, {u"氷", 5}});
  EXPECT_EQ(c->results(), (std::vector<std::u16string>{u"水", u"氷"}));
  // Another recognizer's results are ignored; none leaves no candidates.
  RHRecognizer other;
  c->recognizerDidEnd(&other, std::vector<RHRecognizerResult>{{u"永", 1}});
  EXPECT_EQ(c->results().size(), 2u);
  // No result at all clears the candidates. The chosen character is then an empty one, not a
  // missing one, which is why it can be dereferenced below.
  c->recognizerDidEnd(c->recognizer(), std::nullopt);
  EXPECT_TRUE(c->results().empty());
  EXPECT_EQ(c->character()->string(), u"");
  EXPECT_FALSE(c->sendButton()->cell().isEnabled());
}

TEST_F(Controller, PaletteAfterARecognitionAsDrawn) {
  c->showForPoint(ZvPoint{0, 0});
  DrawEi();
  std::unique_ptr<ZvCanvas> canvas = c->window()->snapshot();
  ASSERT_TRUE(canvas);
  // The palette window fills the 1280x800 screen set in SetUp, so the snapshot has that size.
  EXPECT_EQ(canvas->width(), 1280);
  EXPECT_EQ(canvas->height(), 800);
  EXPECT_TRUE(hwapp::MatchesReference(*canvas, "palette_recognised"));
}

// The groups of 葛 in Noto Sans CJK JP.
TEST_F(Controller, GroupsOfTheSelectedCandidate) {
  // The font is set before the window loads because glyph numbers such as 62001 have a meaning
  // only within one font.
  VoHandWritingPreferences::sharedPreferences().setValue(ZvPlistValue::string("NotoSansCJKjp-Regular"),
                                                         kHWPrefCandFontNameKey);
  c->window();
  c->recognizerDidEnd(c->recognizer(), std::vector<RHRecognizerResult>{{u"葛", 1}, {u"曷", 2}});
  // Radical groups are numbered first and the related group follows. With one radical, group 0 is
  // the radical and group 1 the related characters.
  ASSERT_EQ(c->radicals().size(), 1u);
  EXPECT_EQ(c->titleOfGroup(0), u"部首: くさかんむり,そうこう");
  // The radical group holds what the dictionary files under radical 2240.
  QTanDic *dic = QTanDic_Create();
  // Opens the dictionary a second time on its own, so the expected list does not come from the
  // controller under test.
  ASSERT_EQ(QTanDic_Open(dic, hwapp::Resources().tankanPath.c_str()), 0);
  auto list = std::make_unique<QTanList>();
  ASSERT_EQ(QTanDic_GetList(dic, 2240, list.get()), 0);
  QTanDic_Delete(dic);
  ASSERT_EQ(c->numberOfCharacterInGroup(0), list->nNum);
  for (int i = 0; i < list->nNum; ++i)
    EXPECT_EQ(c->groupCharacterAtIndex(i, 0)->string(), VoHWUnits(list->aChar[i]));
  // nNum is one past the last valid index, for which the result is empty.
  EXPECT_FALSE(c->groupCharacterAtIndex(list->nNum, 0));

  // The related group: 葛, then its sequence glyph 62001 (葛 U+E0100) once.
  ASSERT_EQ(c->numberOfGroups(), 2);
  EXPECT_EQ(c->titleOfGroup(1), u"関連文字");
  // Group numbers outside 0 and 1 are tolerated: 2 has no title and -1 has no characters.
  EXPECT_FALSE(c->titleOfGroup(2));
  EXPECT_EQ(c->numberOfCharacterInGroup(-1), 0);
  const std::vector<VoHWCharacter> &rel = c->relations();
  // Equality includes the font and its size, so the search finds 葛 only if the related list was
  // built with the same font as Noto().
  auto at = std::find(rel.begin(), rel.end(), VoHWCharacter(u"葛", hwapp::Noto()));
  ASSERT_NE(at, rel.end());
  ASSERT_NE(at + 1, rel.end());
  EXPECT_EQ((at + 1)->characterIdentifier(), 62001);
  EXPECT_EQ((at + 1)->collection(), 0);
  EXPECT_EQ((at + 1)->string(), u"葛\U000E0100");
  EXPECT_EQ(std::count_if(rel.begin(), rel.end(), [](const VoHWCharacter &x) { return x.characterIdentifier() == 62001; }), 1);

  // A selection in the grouped grid changes the chosen character, not the groups.
  size_t relatedCount = rel.size();
  // at is the position of 葛 itself, so adding 1 selects the sequence glyph after it; the second
  // argument is the related group.
  c->groupView()->selectAtIndex(int64_t(at - rel.begin()) + 1, 1);
  c->groupView()->selectionDidChange();
  ASSERT_TRUE(c->character());
  EXPECT_TRUE(c->character()->attributed);
  EXPECT_EQ(c->character()->string(), u"葛\U000E0100");
  EXPECT_EQ(c->radicals().size(), 1u);
  EXPECT_EQ(c->relations().size(), relatedCount);
  EXPECT_EQ(c->candidateView()->selectedRow(), 0);

  // A selection in the candidate grid rebuilds them.
  c->candidateView()->moveDown();
  EXPECT_EQ(c->character()->string(), u"曷");
  EXPECT_EQ(c->numberOfCharacterInGroup(0) == list->nNum, false);
}

}  // namespace

// The standard remote input keeps its connection: a text sent after the input method's
// server restarted reaches the new server (the old connection is found dead on the send and
// made again), not a beep.
TEST(StandardRemoteInput, TextAfterTheServerRestartedReachesTheNewServer) {
  // Declared before the servers, so they are destroyed after them: the handler refers to all three
  // for as long as a server can call it.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> texts;
  auto handler = [&](const std::string &selector, const ZvPlistValue::Array &args, const ZvIpcPeer &) {
    std::lock_guard<std::mutex> g(lock);
    if (selector == "inputText:" && !args.empty() && args[0].stringValue()) texts.push_back(*args[0].stringValue());
    changed.notify_all();
    return ZvPlistValue();
  };
  // Waits on the condition and not just on a notification, so a text that arrived before the wait
  // began is counted too. After 30 s it gives up and returns false.
  auto received = [&](size_t n) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::seconds(30), [&] { return texts.size() >= n; });
  };
  const std::string name = "hwapp.test.RemoteInput.port";
  VoHWRemoteInputProvider provider = VoHWStandardRemoteInput(name);
  auto first = std::make_unique<ZvIpcObjectServer>();
  ASSERT_TRUE(first->start(name, kVoRemoteInputSessionServerProtocol, handler));
  std::shared_ptr<VoHWRemoteInputSession> session = provider();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->inputText(VoHWText::plain(u"十")));
  ASSERT_TRUE(received(1));

  // The first server must be gone before the second can take the same name. The provider is kept,
  // and with it whatever connection it made.
  first.reset();
  ZvIpcObjectServer second;
  ASSERT_TRUE(second.start(name, kVoRemoteInputSessionServerProtocol, handler));
  // The provider is asked for a session again before the second send, as it was before the first.
  session = provider();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->inputText(VoHWText::plain(u"木")));
  ASSERT_TRUE(received(2));
  // The second server is still running here, so the list is read under the lock. The comparison
  // also shows that 十 was not delivered twice.
  std::lock_guard<std::mutex> g(lock);
  EXPECT_EQ(texts, (std::vector<std::string>{"十", "木"}));
}
