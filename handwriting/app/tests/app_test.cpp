// The application delegate and its palette protocol: in the process, and the program with a
// client in a second process.
#include "AppDelegate.h"
#include "support/hwapp_support.h"
#include "other_user.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;

ZvPlistValue Point(double x, double y) { return ZvPlistValue::array({ZvPlistValue::real(x), ZvPlistValue::real(y)}); }

// Builds the dictionary that handleKeyEvent: takes. In these tests type 10 is a key-down and 11 a
// key-up.
ZvPlistValue KeyEvent(int type, const std::string &chars, int64_t flags = 0, int64_t keyCode = 0) {
  ZvPlistValue e = ZvPlistValue::dictionary();
  e.set("type", ZvPlistValue::integer(type));
  e.set("characters", ZvPlistValue::string(chars));
  e.set("modifierFlags", ZvPlistValue::integer(flags));
  e.set("keyCode", ZvPlistValue::integer(keyCode));
  return e;
}

// Settings are reset on both sides of a test, so none leaks into the next. The fixed 1280x800
// screen is what the frame check relies on, and instant animations let visibility settle within
// Drain.
class Delegate : public ::testing::Test {
 protected:
  void SetUp() override {
    hwapp::ResetDefaults();
    ZvScreen::setScreens({ZvScreen{ZvRect(0, 0, 1280, 800), ZvRect(0, 0, 1280, 775)}});
    ZvViewAnimation::setInstant(true);
  }
  void TearDown() override { hwapp::ResetDefaults(); }
  // Runs loop turns without waiting until one reports nothing done, so requests queued by handle
  // have taken effect on return.
  void Drain() {
    while (ZvRunLoop::main().runOnce(0ms)) {
    }
  }
};

// applicationDidFinishLaunching is not called, so there is no controller. The level is then 19
// instead of 25, and a key event is answered from its type alone. The show and close requests must
// pass through the loop without harm.
TEST_F(Delegate, WithoutAControllerOnlyTheDefaultsAnswer) {
  AppDelegate d(hwapp::Resources());
  EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(false));
  EXPECT_EQ(d.handle("handWritingWindowLevel", {}), ZvPlistValue::integer(19));
  EXPECT_EQ(d.handle("handleKeyEvent:", {KeyEvent(10, "a")}), ZvPlistValue::boolean(true));
  EXPECT_EQ(d.handle("handleKeyEvent:", {KeyEvent(11, "a")}), ZvPlistValue::boolean(false));
  d.handle("showForPoint:", {Point(0, 0)});
  d.handle("close", {});
  Drain();
}

// Walks one delegate through its life. handle answers queries at once, while requests that change
// the palette wait for the loop, so each change is followed by Drain before it is checked.
TEST_F(Delegate, RequestsRunOnTheMainLoopInArrivalOrder) {
  AppDelegate d(hwapp::Resources());
  d.applicationDidFinishLaunching();
  ASSERT_TRUE(d.controller());
  EXPECT_TRUE(d.isServing());
  EXPECT_FALSE(d.controller()->isWindowLoaded());
  EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(false));
  EXPECT_EQ(d.handle("handWritingWindowLevel", {}), ZvPlistValue::integer(25));
  EXPECT_FALSE(d.controller()->isWindowLoaded());  // answering loaded no window

  d.handle("showForPoint:", {Point(0, 0)});
  EXPECT_FALSE(d.controller()->isWindowLoaded());  // not before the main loop's turn
  Drain();
  EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(true));
  EXPECT_EQ(d.controller()->window()->frame(), ZvRect(0, 0, 1280, 800));

  // A key-up is not taken and does nothing; a key-down is taken and handled later.
  EXPECT_EQ(d.handle("handleKeyEvent:", {KeyEvent(11, "\x1b")}), ZvPlistValue::boolean(false));
  Drain();
  EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(true));
  EXPECT_TRUE(d.controller()->forwardedKeyEvents().empty());

  // deactivate: changes nothing; hidePalettes then activate: brings the palette back.
  d.handle("deactivate:", {ZvPlistValue::string("session")});
  // No Drain lies between deactivate: and hidePalettes, so the state checked next is the result of
  // both, run in that order.
  d.handle("hidePalettes", {});
  Drain();
  EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(false));
  d.handle("activate:", {ZvPlistValue::string("session")});
  Drain();
  EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(true));

  // The answer true comes back before Escape has closed anything; the closing happens in the Drain
  // below.
  EXPECT_EQ(d.handle("handleKeyEvent:", {KeyEvent(10, "\x1b")}), ZvPlistValue::boolean(true));
  Drain();
  EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(false));

  // The menu's start: opens on the main screen; end: closes.
  d.start();
  Drain();
  EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(true));
  d.end();
  Drain();
  EXPECT_EQ(d.handle("isVisible", {}), ZvPlistValue::boolean(false));

  std::string opened;
  // The URL is stored before the throw, so it can be checked although the opener fails. The
  // unreachable return gives the lambda its bool return type.
  d.urlOpener = [&](const std::string &url) {
    opened = url;
    throw std::runtime_error("no opener");  // ignored
    return true;
  };
  d.showHelp();
  EXPECT_NE(opened.find("/help/handwriting.html#handwriting"), std::string::npos);
  d.applicationWillTerminate();
  // After termination the delegate answers 19 again, as it does without a controller.
  EXPECT_EQ(d.handle("handWritingWindowLevel", {}), ZvPlistValue::integer(19));
}

TEST_F(Delegate, RequestsLeftOnTheLoopOutliveNoDelegate) {
  {
    AppDelegate d(hwapp::Resources());
    d.applicationDidFinishLaunching();
    // Both requests are still queued when the closing brace destroys the delegate.
    d.handle("showForPoint:", {Point(0, 0)});
    d.handle("handleKeyEvent:", {KeyEvent(10, "\x1b")});
  }
  Drain();  // the blocks find no delegate and do nothing
}

TEST_F(Delegate, ASecondInstanceLeavesTheNameToTheFirst) {
  AppDelegate first(hwapp::Resources()), second(hwapp::Resources());
  first.applicationDidFinishLaunching();
  second.applicationDidFinishLaunching();
  EXPECT_TRUE(first.isServing());
  EXPECT_FALSE(second.isServing());
  // Failing to get the name does not stop the launch: the second delegate still has a controller.
  EXPECT_TRUE(second.controller());
}

// The program, and a client in this process.
TEST(Program, ServesThePaletteProtocolToItsOwnUserOnly) {
  hwapp::Process app({ZV_HWAPP});
  ASSERT_GT(app.pid(), 0);
  ZvIpcObjectClient client;
  bool connected = false;
  // The program needs time to start and register its name, so connecting is tried up to 500 times
  // with 10 ms between tries.
  for (int i = 0; i < 500 && !connected; ++i) {
    connected = client.connect(kVoHandWritingPalettePortName, kVoHandWritingPaletteProtocol, 500);
    if (!connected) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(connected);
  EXPECT_EQ(client.call("isVisible", {}), ZvPlistValue::boolean(false));
  EXPECT_EQ(client.call("handWritingWindowLevel", {}), ZvPlistValue::integer(25));
  EXPECT_TRUE(client.send("activate:", {ZvPlistValue::string("session")}));
  EXPECT_TRUE(client.send("showForPoint:", {Point(0, 0)}));
  std::optional<ZvPlistValue> visible;
  // The window opens on a later turn of the program's main loop, so visibility is polled instead
  // of checked once.
  for (int i = 0; i < 500; ++i) {
    visible = client.call("isVisible", {});
    if (visible == ZvPlistValue::boolean(true)) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(visible, ZvPlistValue::boolean(true));
  EXPECT_EQ(client.call("handleKeyEvent:", {KeyEvent(11, "\x1b")}), ZvPlistValue::boolean(false));
  // Gives an Escape key-up that was queued by mistake time to close the window before the next
  // check.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(client.call("isVisible", {}), ZvPlistValue::boolean(true));

  // A process of another user gets no answer.
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
    // A copy the other user can run: the build tree may lie in a folder closed to it.
    char folder[] = "/tmp/zvhw-other-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Removes the folder on every way out, including a failed ASSERT, which returns early. It is
    // declared before the process object, so it is destroyed after it.
    struct RemoveFolder {
      std::string path;
      ~RemoveFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
      }
    } removeFolder{folder};
    std::string copy;
    const std::string why = zvtest::CopyForAnotherUser(ZV_FAKE_REMOTE_INPUT, ZV_BINARY_DIR, folder, &copy);
    ASSERT_TRUE(why.empty()) << why;
    zvtest::OtherUserSanitizerOptions sanitizerOptions;
    std::string libraries = "LD_LIBRARY_PATH=" + std::string(folder) + "/lib";
    // setpriv switches to user and group 65534 and drops the supplementary groups; env then sets
    // the library path for the copied client.
    hwapp::Process other({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
                          libraries, copy, "--client", kVoHandWritingPalettePortName, kVoHandWritingPaletteProtocol});
    int status = 0;
    ASSERT_EQ(waitpid(other.pid(), &status, 0), other.pid());
    // Death by a signal also ends the wait, so a normal exit is required before a non-zero status
    // counts as a refusal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    // Our own client still gets its answers.
    EXPECT_EQ(client.call("isVisible", {}), ZvPlistValue::boolean(true));
  }
}

}  // namespace
