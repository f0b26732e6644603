// The handwriting program through its real windows on a private X server with real mouse
// events: the input method shows it, the navigation panel with 一画消去, 全消去 and 入力 stands
// in front of the full-screen canvas, a character drawn with the mouse is recognized, the
// last stroke is erased, and the character reaches the input method's remote-input session;
// without its recognition dictionary the canvas says so.
#include "ZvDesktopSession.h"
#include "ZvIpcObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char *kPort = "jp.pellavorni.Zorivane2.HandWriting.port";
constexpr const char *kProtocol = "VoHandWritingPalette";

class HandwritingDesktop : public ::testing::Test {
 protected:
  // Starts the program with the extra environment and asks it to show its palette.
  void show(const std::vector<std::string> &env = {}) {
    ASSERT_TRUE(session.ok()) << session.error();
    sent = session.home() + "/sent.txt";
    session.start(ZV_FAKE_REMOTE_INPUT, {"jp.pellavorni.Zorivane2.RemoteInputSession.port", sent});
    ASSERT_TRUE(session.waitForFile(sent + ".ready"));
    app = session.start("zv-handwriting", {}, env);
    ASSERT_TRUE(session.waitUntil([&] { return client.connect(kPort, kProtocol, 500); })) << session.logOf(app);
    ASSERT_TRUE(client.send("activate:", {ZvPlistValue::string("session")}));
    ASSERT_TRUE(client.send("showForPoint:", {ZvPlistValue::array({ZvPlistValue::real(0), ZvPlistValue::real(0)})}));
    auto c = session.waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == app && w.frame.width == 1600; });
    ASSERT_TRUE(c) << session.logOf(app);
    canvas = *c;
  }
  std::optional<ZvDesktopControl> view(const std::string &text) {
    return session.waitForControl([&](const ZvDesktopControl &c) { return c.kind == "view" && c.text == text; }, app);
  }
  // The candidates shown now, in order.
  std::vector<std::string> candidates() {
    std::vector<std::string> out;
    for (const ZvDesktopControl &c : session.controls(app))
      if (c.className == "VoHandWritingCandidateView" && c.frame.width < 200 && !c.text.empty()) out.push_back(c.text);
    return out;
  }
  bool firstCandidateIs(const std::string &text) {
    return session.waitUntil([&] {
      std::vector<std::string> now = candidates();
      return !now.empty() && now.front() == text;
    });
  }
  // Index of a window in the stacking order (bottom 0), -1 when not shown.
  int stackIndex(unsigned long id) {
    std::vector<ZvDesktopWindow> all = session.windows();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].id == id) return static_cast<int>(i);
    return -1;
  }

  ZvDesktopSession session;
  ZvIpcObjectClient client;
  pid_t app = -1;
  ZvDesktopWindow canvas;
  std::string sent;
};

TEST_F(HandwritingDesktop, DrawsErasesAndSendsWithItsPanelInFront) {
  show();
  // The start message: its button lets the user write.
  auto ok = view("OK");
  ASSERT_TRUE(ok) << "no start message";
  session.click(*ok);
  ASSERT_TRUE(session.waitUntil([&] {
    for (const ZvDesktopControl &c : session.controls(app))
      if (c.text == "OK" && c.kind == "view") return false;
    return true;
  })) << "the start message stays";

  auto erase = view("一画消去"), clear = view("全消去"), input = view("入力");
  ASSERT_TRUE(erase && clear && input);
  // The panel is in front of the canvas, and the screen shows its buttons.
  EXPECT_GT(stackIndex(erase->window), stackIndex(canvas.id)) << "the panel is under the canvas";
  session.settle();
  ZvDesktopImage screen = session.captureScreen();
  screen.writePNG(session.outputDir() + "/palette.png");
  for (const ZvDesktopControl *b : {&*erase, &*clear, &*input}) {
    ZvDesktopRect r = b->frame;
    EXPECT_GT(screen.inkFraction(r, screen.pixel(r.x + r.width / 2, r.y + 2)), 0.01) << b->text;
  }

  // 十 drawn with the mouse, away from the panels. A busy machine may lose the start of a
  // stroke: the user clears the canvas and writes again.
  bool ten = false;
  for (int attempt = 0; attempt < 3 && !ten; ++attempt) {
    if (attempt > 0) {
      session.click(*clear);
      session.waitUntil([&] { return candidates().empty(); });
    }
    session.settle();
    session.drag({{400, 300}, {700, 300}});
    session.drag({{550, 180}, {550, 480}});
    ten = firstCandidateIs("十");
  }
  ASSERT_TRUE(ten) << "candidates: " << ::testing::PrintToString(candidates());
  session.settle();
  session.captureScreen().writePNG(session.outputDir() + "/drawn.png");

  // The last stroke erased: one horizontal stroke, read as 一 (or ー) but no longer as 十.
  session.click(*erase);
  ASSERT_TRUE(session.waitUntil([&] {
    std::vector<std::string> now = candidates();
    return !now.empty() && now.front() != "十" && std::find(now.begin(), now.end(), "一") != now.end();
  })) << "candidates: " << ::testing::PrintToString(candidates());
  session.drag({{550, 180}, {550, 480}});
  ASSERT_TRUE(firstCandidateIs("十"));

  // Sent with 入力.
  session.click(*input);
  EXPECT_TRUE(session.waitForFile(sent, [](const std::string &s) { return s.find("十\n") != std::string::npos; }))
      << ZvDesktopSession::readFile(sent);
}

// The start message wraps inside its panel: a second line under the first, nothing in the
// panel's right margin.
TEST_F(HandwritingDesktop, StartMessageFitsItsPanel) {
  show();
  auto ok = view("OK");
  ASSERT_TRUE(ok) << "no start message";
  std::optional<ZvDesktopWindow> panel;
  for (const ZvDesktopWindow &w : session.windows())
    if (w.id == ok->window) panel = w;
  ASSERT_TRUE(panel);
  session.settle();
  ZvDesktopImage shot = session.screenshot(*panel, "start-message");
  ASSERT_EQ(shot.width(), 420);
  const uint32_t paper = shot.pixel(2, 2);
  EXPECT_GT(shot.inkFraction({16, 40, 300, 12}, paper), 0.01) << "no second line";
  EXPECT_LT(shot.inkFraction({404, 10, 16, 30}, paper), 0.001) << "the first line runs past the edge";
}

TEST_F(HandwritingDesktop, WithoutItsDictionaryTheCanvasSaysSo) {
  // The shipped data without the recognition dictionary.
  std::string data = session.home() + "/data";
  std::filesystem::create_directories(data);
  for (const auto &e : std::filesystem::directory_iterator(ZvDesktopSession::dataDir()))
    if (e.path().filename() != "rhdic.hwr") std::filesystem::create_symlink(e.path(), data + "/" + e.path().filename().string());
  show({"ZORIVANE2_DATA_DIR=" + data});
  auto notice = session.waitForControl([&](const ZvDesktopControl &c) {
    return c.className == "VoHandWritingView" && c.text.find("手書き認識の辞書") != std::string::npos &&
           c.text.find(data + "/rhdic.hwr") != std::string::npos;
  }, app);
  ASSERT_TRUE(notice) << "the canvas does not say that the dictionary is missing";
  auto ok = view("OK");
  if (ok) session.click(*ok);
  session.settle();
  ZvDesktopImage screen = session.captureScreen();
  screen.writePNG(session.outputDir() + "/no-dictionary.png");
  // The notice is drawn in the upper third of the canvas: a dark red box with white text.
  ZvDesktopRect band{0, canvas.frame.height / 3 - 30, canvas.frame.width, 80};
  EXPECT_GT(screen.inkFraction(band, screen.pixel(20, canvas.frame.height / 3)), 0.02);
}

}  // namespace
