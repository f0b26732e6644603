// The history and update panels: the Clear button from the server's count, the start
// field, the last-check label and its live refresh, checkNow through a launcher.
#include "Settara/SAServicePanels.h"
#include "ZvDistributedNotification.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

#include "support/settara_home.h"

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives the history and update panels with the outside service replaced by callbacks. The history
// tests hand the panel a fake server, change its count and status between calls and read the
// panel's state back. The update tests pass a launcher that accepts or refuses, and a forked child
// plays the other process that writes a check date, so the label refresh runs through the
// notification and the run loop.
class ServicePanels : public SettaraHome {
 protected:
  ServicePanels() : SettaraHome(false) {}
};

// A history that the fake server keeps.
struct FakeServer {
  uint16_t entries = 0;
  int32_t countStatus = 0, clearStatus = 0;
  // The callbacks capture this, so the fake must outlive the panel. The tests declare it first,
  // and it is therefore destroyed last.
  SAHistoryServer client() {
    return {[this](uint16_t *n) {
              *n = entries;
              // The count is filled in even when the status reports failure, so a panel that
              // ignored the status would see 2 at the end of the clear test.
              return countStatus;
            },
            [this] {
              // A failing clear keeps the entries, so asking for the count again still finds 3.
              if (clearStatus == 0) entries = 0;
              return clearStatus;
            }};
  }
};

TEST_F(ServicePanels, ClearFollowsTheServersCount) {
  FakeServer server;
  SAHistoryPanel p(server.client());
  p.setupItems();
  EXPECT_FALSE(p.clearEnabled());
  server.entries = 3;
  p.setupItems();
  EXPECT_TRUE(p.clearEnabled());
  server.clearStatus = 5;  // failing clear: logged, count asked again
  p.clearHistory();
  EXPECT_TRUE(p.clearEnabled());
  server.clearStatus = 0;
  p.clearHistory();
  EXPECT_FALSE(p.clearEnabled());
  server.entries = 2;
  server.countStatus = 1;  // a failed count counts as 0
  p.updateButtonState();
  EXPECT_FALSE(p.clearEnabled());
}

TEST_F(ServicePanels, StartFieldClamp) {
  FakeServer server;
  SAHistoryPanel p(server.client());
  p.setupItems();
  EXPECT_EQ(p.startField(), "2");
  // 12 is above the limit: the preference and the stepper take 10 at once, while the typed text
  // stays until editing ends.
  p.startFieldTextDidChange("12");
  EXPECT_EQ(prefs().intForKey("smartRireki_start", 0), 10);
  EXPECT_EQ(p.startField(), "12");
  EXPECT_EQ(p.value("_smartRirekiStartStepper"), 10);
  p.startFieldDidEndEditing();
  EXPECT_EQ(p.startField(), "10");
  p.startFieldTextDidChange("0");
  EXPECT_EQ(prefs().intForKey("smartRireki_start", 0), 1);
  p.startFieldTextDidChange("4");
  // Text with a letter in it is rejected whole: the field returns to 4 and the stored value does
  // not move.
  p.startFieldTextDidChange("4a");
  EXPECT_EQ(p.startField(), "4");
  EXPECT_EQ(prefs().intForKey("smartRireki_start", 0), 4);
  // An emptied field stores nothing, so the user can clear it before typing a new number.
  p.startFieldTextDidChange("");
  EXPECT_EQ(prefs().intForKey("smartRireki_start", 0), 4);
  p.changeSmartRirekiStart(7);
  EXPECT_EQ(p.startField(), "7");
  EXPECT_EQ(prefs().intForKey("smartRireki_start", 0), 7);
  p.change("_smartRirekiSuisokuCheck", 0);
  EXPECT_EQ(prefs().valueForKey("smartRireki_addSuisoku", {}), ZvPlistValue::integer(0));
}

TEST_F(ServicePanels, LastCheckLabelRefreshesWhileShown) {
  SAUpdatePanel p([](const std::string &) { return true; });
  p.setupItems();
  EXPECT_EQ(p.lastUpdateLabel(), "まだ確認していません。");
  p.didSelect();
  // Another process finishes a check and posts the notice.
  const double when = 800000000.0;  // seconds since 2001
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    VoPreferences::resetForTesting();
    VoPreferences::sharedPreferences()->setValue("update_lastDate", ZvPlistValue::date(when));
    const bool posted = ZvDistributedNotificationCenter::defaultCenter().post(kSAUpdateCheckNotification);
    // _exit skips the fixture's teardown and the exit handlers in the child, so the parent's
    // temporary home survives.
    _exit(posted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return p.lastUpdateLabel() != "まだ確認していません。"; }, 3000ms));
  EXPECT_EQ(p.lastUpdateLabel().rfind("最後に確認した日時: ", 0), 0u) << p.lastUpdateLabel();
  // 800000000 seconds are about 9259 days after the start of 2001, well inside this year, so the
  // time zone cannot change it.
  EXPECT_NE(p.lastUpdateLabel().find("2026"), std::string::npos) << p.lastUpdateLabel();
  p.willUnselect();
}

TEST_F(ServicePanels, CheckNowUsesTheLauncher) {
  std::string launched;
  SAUpdatePanel ok([&](const std::string &path) {
    launched = path;
    return true;
  });
  EXPECT_TRUE(ok.checkNow());
  EXPECT_EQ(launched, SAUpdatePanel::updateProgramPath());
  EXPECT_EQ(fs::path(launched).filename(), "zv-update");
  SAUpdatePanel failing([](const std::string &) { return false; });
  EXPECT_FALSE(failing.checkNow());
}

}  // namespace
