/*
 * Runs the update checker against a local HTTP server, with fake time, reachability and
 * notifications, so that days of scheduling pass in moments. The fixture installs the fakes
 * through static setters, which is why TearDown takes them out again. A test sets preferences and
 * the served list, calls scheduleAutoCheck, moves time with advance and lets a started download
 * finish with settle. Results show in the hit count, stored date, retry count, timer and
 * notifications.
 */
#include "CompanionTestSupport.h"
#include "VoUpdateChecker.h"
#include "VoUserNotificationServer.h"
#include "ZvTestHttpServer.h"

#include "Votra/VoPreferences.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace update_check_test {

using V = ZvPlistValue;
constexpr double kDay = 86400;

V entry(const std::string &id, const std::string &name, const std::string &version) {
  V d = V::dictionary();
  d.set("identifier", V::string(id));
  d.set("name", V::string(name));
  d.set("displayVersion", V::string(version));
  d.set("version", V::string(version));
  d.set("downloadURL", V::string("https://example.org/x.zip"));
  d.set("date", V::string("2024/01/01"));
  d.set("packagePath", V::string("x.pkg"));
  d.set("targetPath", V::string("/nonexistent/zorivane2/" + id));
  return d;
}

// Wraps the entries in the outer dictionary and serializes it as XML. An empty array gives a
// well-formed list without updates, used for the nothing-found case.
std::string infoBody(V::Array entries) {
  V d = V::dictionary();
  d.set("zup_identifier", V::string("zorivane_software_update"));
  d.set("zup_format", V::integer(1));
  d.set("zup_entries", V::array(std::move(entries)));
  std::vector<uint8_t> out;
  ZvPlistSerialize(d, ZvPlistFormat::XML, &out);
  return std::string(out.begin(), out.end());
}

class UpdateCheck : public companiontest::Companions {
 protected:
  void SetUp() override {
    Companions::SetUp();
    ZvRunLoop::main().useFakeClock(true);
    // Read after the switch to the fake clock, so that later differences count fake time.
    start = ZvRunLoop::main().now();
    base = 800000000;  // 2026-05-09
    // The checker's date is base plus the elapsed fake time, so advance(60) moves timers and dates
    // together by 60 seconds. The lambda holds this, so it must be cleared before the fixture
    // goes.
    VoUpdateChecker::setClock([this] {
      return base + std::chrono::duration<double>(ZvRunLoop::main().now() - start).count();
    });
    VoReachability::setProbe([](const std::string &, int) { return true; });
    VoNotifier::setDefaultNotifier(&center);
    VoUserNotificationServer::setWorkspace(&workspace);
    prefs()->setValue("update_checkURL", V::string(server.url("/info.plist")));
  }
  void TearDown() override {
    // Destroy the checker first, while the fakes it was set up with are still installed.
    checker.reset();
    VoUserNotificationServer::destroySharedInstance();
    VoUserNotificationServer::setWorkspace(nullptr);
    VoNotifier::setDefaultNotifier(nullptr);
    VoReachability::setProbe(nullptr);
    VoUpdateChecker::setClock(nullptr);
    ZvRunLoop::main().useFakeClock(false);
    Companions::TearDown();
  }
  VoPreferences *prefs() { return VoPreferences::sharedPreferences(); }
  double now() { return VoUpdateChecker::now(); }
  void advance(double seconds) {
    ZvRunLoop::main().advanceFakeClock(std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)));
  }
  // Lets a running check end (its download reports through the loop).
  void settle() {
    // Bounded at 2000 passes, so that a check that does not end fails the assertion below instead
    // of hanging the test.
    for (int i = 0; i < 2000 && checker->isCheckingNow(); ++i) ZvRunLoop::main().runOnce(std::chrono::milliseconds(5));
    ASSERT_FALSE(checker->isCheckingNow());
  }
  std::optional<double> lastDate() {
    const V *v = prefs()->valueForKey("update_lastDate");
    return v && v->type() == V::Type::Date ? std::optional<double>(v->dateValue()) : std::nullopt;
  }
  // Finds a port with no listener: port 0 lets the kernel choose a free one, getsockname reads it
  // back, and closing the socket leaves it refusing connections.
  int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  ZvTestHttpServer server;
  VoFakeNotifier center;
  VoWorkspace workspace;  // unused: no clicks here
  std::unique_ptr<VoUpdateChecker> checker = std::make_unique<VoUpdateChecker>();
  std::chrono::steady_clock::time_point start;
  double base = 0;
};

TEST_F(UpdateCheck, IntervalAndLastDateDecideWhenToCheck) {
  server.set("/info.plist", {200, "", infoBody({})});
  prefs()->setInt("update_interval", 1);
  // Interval 1 acts as a week, so a date eight days back is overdue and the check starts at once.
  prefs()->setValue("update_lastDate", V::date(now() - 8 * kDay));
  checker->scheduleAutoCheck();
  settle();
  EXPECT_EQ(server.hits("/info.plist"), 1);
  ASSERT_TRUE(lastDate());
  EXPECT_EQ(*lastDate(), now());

  // Three days ago: a timer for the last date plus one week.
  prefs()->setValue("update_lastDate", V::date(now() - 3 * kDay));
  checker->scheduleAutoCheck();
  EXPECT_TRUE(checker->hasTimer());
  // Three of the seven days have passed, so four remain: one second short of that nothing is
  // requested, and the last second starts the check.
  advance(4 * kDay - 1);
  EXPECT_EQ(server.hits("/info.plist"), 1);
  advance(1);
  settle();
  EXPECT_EQ(server.hits("/info.plist"), 2);

  // Automatic checks off: nothing, though the reachability object exists.
  prefs()->setBool("update_checkAuto", false);
  checker->scheduleAutoCheck();
  EXPECT_FALSE(checker->hasTimer());
  EXPECT_NE(checker->reachability(), nullptr);
}

TEST_F(UpdateCheck, NetworkFailuresRetryFiveTimesThenWaitAnInterval) {
  prefs()->setValue("update_checkURL", V::string("http://127.0.0.1:" + std::to_string(closedPort()) + "/info.plist"));
  checker->scheduleAutoCheck();  // no last date: at once
  settle();
  // The first attempt has already failed, giving a count of 1. Each round waits 60 seconds for the
  // next attempt; when the fifth retry fails too, the sixth attempt in all, the count returns to 0
  // and the date is stored.
  for (int retry = 1; retry <= 5; ++retry) {
    EXPECT_EQ(checker->retryCount(), retry);
    EXPECT_FALSE(lastDate());
    advance(59);
    EXPECT_FALSE(checker->isCheckingNow());
    advance(1);
    EXPECT_TRUE(checker->isCheckingNow());
    settle();
  }
  EXPECT_EQ(checker->retryCount(), 0);
  ASSERT_TRUE(lastDate());
  EXPECT_EQ(*lastDate(), now());
  advance(kDay - 1);
  EXPECT_FALSE(checker->isCheckingNow());
  advance(1);
  EXPECT_TRUE(checker->isCheckingNow());
  settle();

  // Sleep drops the pending retry.
  EXPECT_EQ(checker->retryCount(), 1);
  checker->suspendAutoCheck();
  EXPECT_EQ(checker->retryCount(), 0);
  advance(120);
  EXPECT_FALSE(checker->isCheckingNow());
}

TEST_F(UpdateCheck, FoundUpdatesAreAnnouncedOnceAndWithdrawnWhenGone) {
  server.set("/info.plist", {200, "", infoBody({entry("jp.example.a", "Alpha", "1.0"), entry("jp.example.b", "Beta", "2.0")})});
  checker->scheduleAutoCheck();
  settle();
  ASSERT_EQ(center.scheduledNotifications().size(), 1u);
  VoUserNotification n = center.scheduledNotifications()[0];
  EXPECT_EQ(n.informativeText, "Alpha (1.0) and 1 others");
  EXPECT_EQ(n.deliveryDate, now() + 30);
  EXPECT_EQ(*n.userInfo.get("note_vers"), V::array({V::string("Alpha (1.0)"), V::string("Beta (2.0)")}));
  EXPECT_EQ(*n.userInfo.get("applicationBundleIdentifierByContentsClicked"), V::string("jp.pellavorni.Zorivane2.Update"));
  // The fake centre keeps its own time, so it is moved by hand to the delivery date, 30 seconds
  // after the check.
  center.now = now() + 30;
  center.deliverScheduled();
  ASSERT_EQ(center.deliveredNotifications().size(), 1u);

  // The next day the same list is not delivered again.
  advance(kDay);
  settle();
  EXPECT_EQ(server.hits("/info.plist"), 2);
  EXPECT_EQ(center.deliveredNotifications().size(), 1u);
  EXPECT_TRUE(center.scheduledNotifications().empty());

  // Nothing found: the notice goes.
  server.set("/info.plist", {200, "", infoBody({})});
  advance(kDay);
  settle();
  EXPECT_EQ(server.hits("/info.plist"), 3);
  EXPECT_TRUE(center.deliveredNotifications().empty());
}

TEST_F(UpdateCheck, UnreachableHostSuspendsAndReachableResumes) {
  server.set("/info.plist", {200, "", infoBody({})});
  bool up = false;
  VoReachability::setProbe([&](const std::string &, int) { return up; });
  prefs()->setInt("update_interval", 1);
  // Three of seven days have passed, so no check falls due in this test; the timer alone shows
  // suspending and resuming, and the hit count stays 0.
  prefs()->setValue("update_lastDate", V::date(now() - 3 * kDay));
  checker->scheduleAutoCheck();
  EXPECT_FALSE(checker->hasTimer());
  up = true;
  advance(30);  // the probe notices
  EXPECT_TRUE(checker->hasTimer());
  up = false;
  advance(30);
  EXPECT_FALSE(checker->hasTimer());
  EXPECT_EQ(server.hits("/info.plist"), 0);
}

}  // namespace update_check_test
