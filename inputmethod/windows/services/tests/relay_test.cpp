/*
 * Tests the path of a user notice: a request comes from the queue file or a direct call, passes
 * through VoUserNotificationServer to a notifier, and a click on the notice comes back as calls on
 * a workspace. The Relay fixture puts an in-memory notifier and a recording workspace at the two
 * ends, so results are read as shown texts and recorded strings. Both are set before the shared
 * server is first asked for. The last cases run VoFreedesktopNotifier itself, first without a bus,
 * then on a private one served by fake-notifyd.
 */
#include "CompanionTestSupport.h"
#include "VoUserNotificationServer.h"

#include "Votra/VoFileDefaults.h"

#include <sys/wait.h>

namespace relay_test {

using V = ZvPlistValue;

// Starts nothing: each override records one string and returns succeed, so setting that to false
// drives the server into its fallbacks. join() puts a space before each argument, so
// launchBundleIdentifier("X", {"--a", "b"}) records "id X --a b" and an empty list adds nothing.
struct RecordingWorkspace : VoWorkspace {
  std::vector<std::string> calls;
  bool succeed = true;
  static std::string join(const std::vector<std::string> &a) {
    std::string s;
    for (const auto &x : a) s += " " + x;
    return s;
  }
  bool launchApplication(const std::string &path, const std::vector<std::string> &a) override {
    calls.push_back("app " + path + join(a));
    return succeed;
  }
  bool launchBundleIdentifier(const std::string &id, const std::vector<std::string> &a) override {
    calls.push_back("id " + id + join(a));
    return succeed;
  }
  bool activateOrLaunch(const std::string &id) override {
    calls.push_back("activate " + id);
    return succeed;
  }
  bool openItem(const std::string &path) override {
    calls.push_back("open " + path);
    return succeed;
  }
};

// With nullopt the note_vers key is left out altogether, which the server treats differently from
// any version value. The extra entries go into userInfo, beside the version, not to the top level
// of the notice.
V notice(const std::string &text, std::optional<V> version, V::Dictionary extra = {}) {
  V userInfo = V::dictionary(std::move(extra));
  if (version) userInfo.set("note_vers", *version);
  V n = V::dictionary();
  n.set("informativeText", V::string(text));
  n.set("userInfo", userInfo);
  return n;
}

V delivery(const std::string &id, const std::string &source, V notification) {
  V r = V::dictionary();
  r.set("note_id", V::string(id));
  r.set("note_source", V::string(source));
  r.set("notification", std::move(notification));
  return r;
}

// A null source leaves note_source out of the request.
V removal(const std::string &id, const char *source) {
  V r = V::dictionary();
  r.set("note_remove", V::boolean(true));
  r.set("note_id", V::string(id));
  if (source) r.set("note_source", V::string(source));
  return r;
}

class Relay : public companiontest::Companions {
 protected:
  void SetUp() override {
    Companions::SetUp();
    std::filesystem::create_directories(VoFileDefaults::userDataPath());
    VoNotifier::setDefaultNotifier(&center);
    VoUserNotificationServer::setWorkspace(&workspace);
  }
  void TearDown() override {
    // The server goes first, while the notifier and workspace it was given still exist. The
    // setters then drop the pointers to this fixture's members, which die with it, and the support
    // folder one test sets, so nothing carries over to the next test.
    VoUserNotificationServer::destroySharedInstance();
    VoUserNotificationServer::setWorkspace(nullptr);
    VoUserNotificationServer::setSharedSupportFolder("");
    VoNotifier::setDefaultNotifier(nullptr);
    Companions::TearDown();
  }
  std::string queuePath() { return VoFileDefaults::userDataPath() + "/notificationQueue.plist"; }
  // The "writer" entry stands for data the relay does not own; the queue test checks that it
  // survives. A failed ASSERT leaves only this helper, not the calling test.
  void queue(V::Array requests) {
    V q = V::dictionary();
    q.set("requests", V::array(std::move(requests)));
    q.set("writer", V::string("engine server"));
    ASSERT_TRUE(ZvPlistWriteFile(queuePath(), q, ZvPlistFormat::XML));
  }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (const auto &n : center.deliveredNotifications()) out.push_back(n.informativeText.value_or(""));
    return out;
  }
  VoUserNotificationServer *relay() { return VoUserNotificationServer::sharedInstance(); }
  VoFakeNotifier center;
  RecordingWorkspace workspace;
};

TEST_F(Relay, QueueRemovalThenDeliveryShowsTheNewNoticeAndEmptiesTheQueue) {
  // Placed straight into the notifier, as if left from an earlier run. The removal can find it
  // only by the note_id and note_source in its userInfo.
  center.deliverNotification([] {
    VoUserNotification n;
    n.informativeText = "old";
    n.userInfo = V::dictionary({{"note_id", V::string("dict")}, {"note_source", V::string("server")}});
    return n;
  }());
  // The order counts: the removal takes "old" away and the delivery of the same identity follows.
  // Handled the other way round, "new" would be removed as well. The third request has an id but
  // no notification, so it must show nothing and still leave the queue.
  queue({removal("dict", "server"), delivery("dict", "server", notice("new", V::integer(2))),
         V::dictionary({{"note_id", V::string("bare")}})});
  // Creating the server handles the waiting queue before the call returns, so the file has to be
  // written first and the checks below need no waiting.
  relay();
  EXPECT_EQ(shown(), (std::vector<std::string>{"new"}));
  ASSERT_EQ(center.deliveredNotifications().size(), 1u);
  // The request carried id and source outside the notice, whose own userInfo held just the
  // version. The relay copies them in, and later removals match on them.
  const V info = center.deliveredNotifications()[0].userInfo;
  EXPECT_EQ(*info.get("note_id"), V::string("dict"));
  EXPECT_EQ(*info.get("note_source"), V::string("server"));
  V rest;
  ASSERT_TRUE(ZvPlistReadFile(queuePath(), &rest));
  // The whole key is gone, not just emptied, while the other entry is written back unchanged.
  EXPECT_FALSE(rest.get("requests"));
  EXPECT_EQ(*rest.get("writer"), V::string("engine server"));

  // A later request is picked up when the queue file changes.
  V q = rest;
  q.set("requests", V::array({delivery("other", "server", notice("second", std::nullopt))}));
  ASSERT_TRUE(ZvPlistWriteFile(queuePath(), q, ZvPlistFormat::XML));
  EXPECT_TRUE(waitFor([&] { return shown().size() == 2; }, 10));
}

TEST_F(Relay, VersionsDecideWhetherANoticeIsDeliveredAgain) {
  VoUserNotificationServer *r = relay();
  auto deliver = [&](const std::string &text, std::optional<V> version, const std::string &id = "upd") {
    V req = delivery(id, "updater", notice(text, version));
    r->deliverNotificationInformation(&req);
  };
  // An equal version of the same identity leaves the shown notice alone, so "v1 again" is dropped;
  // 1.1 differs from 1.0 and replaces it. Without a version there is nothing to compare, so such a
  // notice replaces the shown one each time.
  deliver("v1", V::array({V::string("A 1.0")}));
  deliver("v1 again", V::array({V::string("A 1.0")}));
  EXPECT_EQ(shown(), (std::vector<std::string>{"v1"}));
  deliver("v2", V::array({V::string("A 1.1")}));
  EXPECT_EQ(shown(), (std::vector<std::string>{"v2"}));
  deliver("no version", std::nullopt);
  EXPECT_EQ(shown(), (std::vector<std::string>{"no version"}));
  deliver("no version again", std::nullopt);
  EXPECT_EQ(shown(), (std::vector<std::string>{"no version again"}));
  deliver("other identity", V::integer(1), "other");
  EXPECT_EQ(shown().size(), 2u);
  // Once the user removed it, the same version is delivered again.
  center.userRemoves(center.deliveredNotifications()[0].identifier);
  // The list now holds only "other identity", so v3 is appended at index 1. "v3 again" is dropped
  // and index 1 still names v3, the one the user removes next.
  deliver("v3", V::integer(3));
  deliver("v3 again", V::integer(3));
  center.userRemoves(center.deliveredNotifications()[1].identifier);
  deliver("v3 after removal", V::integer(3));
  EXPECT_EQ(shown(), (std::vector<std::string>{"other identity", "v3 after removal"}));

  // A scheduled notice of the identity goes when another comes.
  V later = notice("later", V::integer(9));
  // A date 30 past the notifier's own clock makes the notice scheduled instead of shown.
  later.set("deliveryDate", V::date(center.now + 30));
  V req = delivery("sched", "updater", later);
  r->deliverNotificationInformation(&req);
  EXPECT_EQ(center.scheduledNotifications().size(), 1u);
  V now = delivery("sched", "updater", notice("now", V::integer(10)));
  r->deliverNotificationInformation(&now);
  EXPECT_TRUE(center.scheduledNotifications().empty());
}

TEST_F(Relay, RemovalWithoutSourceAndNoticesWithoutIdentity) {
  VoUserNotificationServer *r = relay();
  V a = delivery("id", "one", notice("a", V::integer(1)));
  V b = delivery("id", "two", notice("b", V::integer(1)));
  V c = delivery("keep", "one", notice("c", V::integer(1)));
  // With no identity there is nothing to match, so sending this same request twice shows "x"
  // twice, even though both carry version 1.
  V anonymous = V::dictionary({{"notification", notice("x", V::integer(1))}});
  for (V *req : {&a, &b, &c, &anonymous, &anonymous}) r->deliverNotificationInformation(req);
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c", "x", "x"}));
  std::string id = "id";
  // A null source matches each source: "a" from one and "b" from two both go, while "c" stays
  // because its id is "keep".
  r->removeUserNotificationsForIdentifier(&id, nullptr);
  EXPECT_EQ(shown(), (std::vector<std::string>{"c", "x", "x"}));
  V silent = delivery("s", "one", notice("quiet", std::nullopt, {{"isSilent", V::boolean(true)}}));
  int presented = center.presented;
  r->deliverNotificationInformation(&silent);
  EXPECT_EQ(shown().back(), "quiet");
  EXPECT_EQ(center.presented, presented);
}

TEST_F(Relay, ClicksStartTheNamedProgramOrOpenTheItem) {
  VoUserNotificationServer *r = relay();
  struct Case {
    V::Dictionary info;
    int activation;
    std::vector<std::string> calls;
    bool removed;
  } cases[] = {
      {{{"itemPath", V::string("/data/a.dic")}, {"itemRef", V::string("file:///data/b.dic")}},
       kVoActivationContentsClicked, {"open /data/a.dic"}, false},
      {{{"itemRef", V::string("file:///data/my%20b.dic")}}, kVoActivationContentsClicked, {"open /data/my b.dic"}, false},
      {{{"applicationBundleIdentifierByContentsClicked", V::string("jp.example.Tool")},
        {"itemPath", V::string("/data/a.dic")},
        {"removeWithClick", V::boolean(true)}},
       kVoActivationReplied, {"open /data/a.dic"}, true},
      {{{"applicationBundleIdentifierByActionButtonClicked", V::string("jp.example.Tool")}},
       kVoActivationActionButtonClicked, {"activate jp.example.Tool"}, false},
      {{{"applicationBundleIdentifierByContentsClicked", V::string("jp.pellavorni.Zorivane2.Settara")},
        {"panel", V::string("Dictionaries\"; rm -rf ~")}},
       kVoActivationContentsClicked,
       {"activate jp.pellavorni.Zorivane2.Settara", "id jp.pellavorni.Zorivane2.Settara --reveal-pane Dictionaries\"; rm -rf ~"},
       false},
      {{{"removeWithClick", V::boolean(true)}}, kVoActivationContentsClicked, {}, true},
  };
  for (auto &c : cases) {
    workspace.calls.clear();
    // Each row uses the same identity and no version, so its notice replaces one left by the row
    // before. That is why back() is this row's notice and why the list can be empty afterwards.
    V req = delivery("click", "test", notice("n", std::nullopt, c.info));
    r->deliverNotificationInformation(&req);
    uint64_t id = center.deliveredNotifications().back().identifier;
    center.activate(id, c.activation);
    EXPECT_EQ(workspace.calls, c.calls) << c.calls.size();
    EXPECT_EQ(center.deliveredNotifications().empty(), c.removed);
  }
  // A program of the input method's own folder is preferred, with the item; a failed start
  // reveals no pane.
  std::string bundle = path("SharedSupport/Tool.app");
  std::filesystem::create_directories(bundle);
  std::ofstream(bundle + "/tool") << "#!/bin/sh\n";
  ::chmod((bundle + "/tool").c_str(), 0755);
  V info = V::dictionary({{"CFBundleIdentifier", V::string("jp.pellavorni.Zorivane2.Settara")},
                          {"CFBundleExecutable", V::string("tool")}});
  ASSERT_TRUE(ZvPlistWriteFile(bundle + "/Info.plist", info, ZvPlistFormat::XML));
  VoUserNotificationServer::setSharedSupportFolder(path("SharedSupport"));
  workspace.calls.clear();
  // With each start failing, the whole chain is recorded: the folder's own executable by path,
  // then the identifier, both with the item. No --reveal-pane call follows.
  workspace.succeed = false;
  V req = delivery("click", "test",
                   notice("n", std::nullopt,
                          {{"applicationBundleIdentifierByContentsClicked", V::string("jp.pellavorni.Zorivane2.Settara")},
                           {"itemPath", V::string("/data/a.dic")},
                           {"panel", V::string("Dictionaries")}}));
  r->deliverNotificationInformation(&req);
  center.activate(center.deliveredNotifications().back().identifier, kVoActivationContentsClicked);
  EXPECT_EQ(workspace.calls, (std::vector<std::string>{"app " + bundle + "/tool /data/a.dic",
                                                       "id jp.pellavorni.Zorivane2.Settara /data/a.dic"}));
}

}  // namespace relay_test

namespace relay_test {

TEST(FreedesktopNotifier, WithoutASessionBusDeliversNothing) {
  // Set before the notifier is built, so its connection attempt meets a socket that does not
  // exist.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorivane2-bus", 1);
  {
    VoFreedesktopNotifier notifier;
    EXPECT_FALSE(notifier.isAvailable());
    VoUserNotification n;
    n.informativeText = "x";
    notifier.deliverNotification(n);
    EXPECT_TRUE(notifier.deliveredNotifications().empty());
  }
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace relay_test

namespace relay_test {

// A private session bus with a stand-in notification server.
class FreedesktopBus : public companiontest::Companions {
 protected:
  struct Clicks : VoNotifierDelegate {
    std::vector<int> types;
    void didActivateNotification(const VoUserNotification &, int type) override { types.push_back(type); }
    bool shouldPresentNotification(const VoUserNotification &) override { return true; }
  };
  void SetUp() override {
    Companions::SetUp();
    table({{"jp.example.notifyd", "fake-notifyd"}});
    std::string address = "unix:path=" + path("bus");
    // The first list entry is the program's argv[0]. With --nofork the launched pid stays the
    // daemon itself, so TearDown() can signal it and wait for it.
    busPid = VoLaunch::launch("dbus-daemon", {"dbus-daemon", "--session", "--address=" + address, "--nofork", "--nopidfile"});
    ASSERT_GT(busPid, 0);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(path("bus")); }, 10));
    // Must come before fake-notifyd is launched, which finds the bus through this variable in the
    // environment it inherits.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ASSERT_GT(VoLaunch::launchBundleIdentifier("jp.example.notifyd", {}), 0);
    ASSERT_TRUE(waitFor([&] { return logHas("fake-notifyd", "registered"); }, 10));
  }
  void TearDown() override {
    for (int pid : pids("fake-notifyd")) ::kill(pid, SIGKILL);
    if (busPid > 0) {
      // The daemon removes its socket as it ends: let it end before the folder goes.
      ::kill(busPid, SIGTERM);
      // waitpid() reaps the daemon when it ends; the kill() with signal 0 also ends the wait if
      // the process was already reaped elsewhere.
      waitFor([&] { return ::waitpid(busPid, nullptr, WNOHANG) == busPid || ::kill(busPid, 0) != 0; }, 5);
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    Companions::TearDown();
  }
  int busPid = -1;
};

TEST_F(FreedesktopBus, DeliversReportsClicksAndCloses) {
  VoFreedesktopNotifier notifier;
  ASSERT_TRUE(notifier.isAvailable());
  Clicks clicks;
  notifier.setDelegate(&clicks);
  VoUserNotification n;
  n.title = "Zorivane2";
  // This becomes the notice body, and fake-notifyd answers the body "click" with an immediate
  // ActionInvoked "default", which must be reported as a click on the contents.
  n.informativeText = "click";
  n.hasActionButton = true;
  n.actionButtonTitle = "Open";
  notifier.deliverNotification(n);
  ASSERT_EQ(notifier.deliveredNotifications().size(), 1u);
  EXPECT_TRUE(waitFor([&] { return !clicks.types.empty(); }, 10));
  EXPECT_EQ(clicks.types, (std::vector<int>{kVoActivationContentsClicked}));
  // Actions travel as key and label pairs. The label of "default" is empty, which gives the two
  // spaces before "action".
  EXPECT_EQ(calls("fake-notifyd"), (std::vector<std::string>{"Notify Zorivane2 | click | default  action Open"}));
  notifier.removeDeliveredNotification(notifier.deliveredNotifications()[0].identifier);
  EXPECT_TRUE(notifier.deliveredNotifications().empty());
  EXPECT_TRUE(waitFor([&] { return logHas("fake-notifyd", "CloseNotification"); }, 10));
}

}  // namespace relay_test
