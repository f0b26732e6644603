// The uninstaller's and the installer's windows: the uninstaller's help button opens the
// help page at "uninstall", 削除 asks in Japanese and Cancel quits; the installer without its package says so in a
// window and quits on its button, with no bell character written.
#include "ZvDesktopSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

// Each test gets its own desktop session, from which it starts the real programs and works their
// windows.
class MaintenanceDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ZV_OPEN_DESKTOP_SESSION(session);
  }
  // Waits for a control of the given process that is in state 'v' and passes the test's own
  // condition. The result is empty if none turns up, so callers assert it before use.
  std::optional<ZvDesktopControl> find(pid_t pid, const std::function<bool(const ZvDesktopControl &)> &accept) {
    return session->waitForControl([&](const ZvDesktopControl &c) { return c.is('v') && accept(c); }, pid);
  }
  std::unique_ptr<ZvDesktopSession> session;
};

// Walks through the start window once: help, then the removal question and its Cancel, then the
// window's own Cancel, which ends the program.
TEST_F(MaintenanceDesktop, UninstallerHelpOpensItsPage) {
  // The desktop's opener: records what it is asked to open.
  const std::string bin = session->home() + "/bin", opened = session->home() + "/opened";
  mkdir(bin.c_str(), 0700);
  // The script writes to a temporary name and then renames it. The rename is atomic, so
  // waitForFile cannot catch the file before the address is in it.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" > " << opened << ".tmp && mv " << opened << ".tmp "
                                   << opened << "\n";
  chmod((bin + "/xdg-open").c_str(), 0700);
  // The folder goes in front of the existing PATH, so this xdg-open is found before one of the
  // system.
  pid_t pid = session->start("zv-uninstaller", {}, {"PATH=" + bin + ":" + std::string(getenv("PATH"))});
  ASSERT_GT(pid, 0);
  auto window = session->waitForWindow([&](const ZvDesktopWindow &w) { return w.pid == pid && w.title == "Zorivane2 アンインストーラ"; });
  ASSERT_TRUE(window) << session->logOf(pid);
  auto help = find(pid, [](const ZvDesktopControl &c) { return c.name == "helpButton"; });
  ASSERT_TRUE(help);
  session->settle();
  ZvDesktopImage shot = session->screenshot(*window, "uninstaller-start");
  // A window that was never painted would show only a few colours.
  EXPECT_GT(shot.distinctColors(), 16u);
  session->click(*help);
  ASSERT_TRUE(session->waitForFile(opened)) << session->logOf(pid);
  std::string url = ZvDesktopSession::readFile(opened);
  EXPECT_NE(url.find("/help/index.html#uninstall"), std::string::npos) << url;
  // The page has that section.
  EXPECT_NE(ZvDesktopSession::readFile(ZvDesktopSession::dataDir() + "/help/index.html").find("id=\"uninstall\""),
            std::string::npos);

  // 削除 asks first, in Japanese; its Cancel keeps everything.
  auto remove = find(pid, [](const ZvDesktopControl &c) { return c.className == "QPushButton" && c.text == "削除"; });
  ASSERT_TRUE(remove);
  session->click(*remove);
  auto question = find(pid, [](const ZvDesktopControl &c) { return c.kind == "window" && c.className == "QMessageBox"; });
  ASSERT_TRUE(question) << session->logOf(pid);
  session->settle();
  session->screenshot(*session->refresh(*window), "uninstaller-question");
  std::vector<std::string> buttons;
  for (const ZvDesktopControl &c : session->controls(pid))
    if (c.is('v') && c.className == "QPushButton" && c.window == question->window) buttons.push_back(c.text);
  // Sorting makes the comparison independent of the button order. By UTF-8 bytes "キャンセル" comes
  // before "削除", which is the order expected below.
  std::sort(buttons.begin(), buttons.end());
  EXPECT_EQ(buttons, (std::vector<std::string>{"キャンセル", "削除"}));
  auto no = find(pid, [&](const ZvDesktopControl &c) {
    return c.className == "QPushButton" && c.text == "キャンセル" && c.window == question->window;
  });
  ASSERT_TRUE(no);
  session->click(*no);
  // The question must be gone before the next click, or it could still block the main window
  // behind it.
  ASSERT_TRUE(session->waitUntil([&] {
    for (const ZvDesktopControl &c : session->controls(pid))
      if (c.window == question->window && c.is('v')) return false;
    return true;
  }));

  auto cancel = find(pid, [&](const ZvDesktopControl &c) {
    // The same text as the button just clicked; the window id tells the two apart.
    return c.className == "QPushButton" && c.text == "キャンセル" && c.window == window->id;
  });
  ASSERT_TRUE(cancel);
  session->click(*cancel);
  auto status = session->waitForExit(pid);
  ASSERT_TRUE(status);
  // The raw wait status is 0 only for a normal exit with code 0, so this rules out a signal as
  // well.
  EXPECT_EQ(*status, 0);
}

TEST_F(MaintenanceDesktop, InstallerWithoutItsPackageSaysSoAndQuits) {
  // The build's data has no package.
  ASSERT_FALSE(std::ifstream(ZvDesktopSession::dataDir() + "/installer/Zorivane2.pkg"));
  pid_t pid = session->start("zv-installer");
  ASSERT_GT(pid, 0);
  auto window = session->waitForWindowOf(pid);
  ASSERT_TRUE(window) << session->logOf(pid);
  EXPECT_EQ(window->title, "Zorivane2 インストーラ");
  EXPECT_TRUE(find(pid, [](const ZvDesktopControl &c) { return c.text == "インストールするパッケージが見つかりません。"; }));
  auto quit = find(pid, [](const ZvDesktopControl &c) { return c.name == "quitButton" && c.text == "終了"; });
  ASSERT_TRUE(quit);
  session->settle();
  session->screenshot(*session->refresh(*window), "installer-no-package");
  session->click(*quit);
  auto status = session->waitForExit(pid);
  ASSERT_TRUE(status);
  // Exit code 1 tells a caller that nothing was installed. The raw status is not 1 in that case,
  // so it is taken apart with the wait macros.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_EQ(session->logOf(pid).find('\a'), std::string::npos);
}

}  // namespace
