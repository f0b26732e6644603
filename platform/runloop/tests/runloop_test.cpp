// The event loop, the notification centre and the file monitor.
#include "ZvRunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The two one-shot timers are added in reverse order of their delays, so the expected string shows
// that due time decides and not the order of adding.
TEST(RunLoop, TimersPostedBlocksAndSources) {
  ZvRunLoop &loop = ZvRunLoop::main();
  EXPECT_TRUE(ZvRunLoop::isMainThread());
  std::string order;
  loop.addTimer(30ms, 0ms, [&] { order += "late "; });
  loop.addTimer(5ms, 0ms, [&] { order += "early "; });
  int repeats = 0;
  ZvRunLoop::Id repeating = loop.addTimer(1ms, 1ms, [&] { ++repeats; });
  ZvRunLoop::Id removed = loop.addTimer(1ms, 0ms, [&] { order += "removed "; });
  loop.removeTimer(removed);
  bool fromThread = false, onMain = false;
  std::thread t([&] {
    onMain = ZvRunLoop::isMainThread();
    loop.post([&] { fromThread = ZvRunLoop::isMainThread(); });
  });
  // Joined before any turn runs, so the posted block is already queued and must run on this
  // thread.
  t.join();
  EXPECT_FALSE(onMain);
  ASSERT_TRUE(loop.runUntil([&] { return order == "early late " && fromThread && repeats >= 3; }, 2000ms));
  loop.removeTimer(repeating);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char got = 0;
  ZvRunLoop::Id source = loop.addSource(fds[0], POLLIN, [&](short) { ASSERT_EQ(read(fds[0], &got, 1), 1); });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(loop.runUntil([&] { return got == 'x'; }, 2000ms));
  loop.removeSource(source);
  close(fds[0]);
  close(fds[1]);
}

TEST(RunLoop, FakeClockRunsTimersOnlyOnAdvanceInDueOrder) {
  ZvRunLoop &loop = ZvRunLoop::main();
  loop.useFakeClock(true);
  auto start = loop.now();
  std::vector<std::pair<std::string, long long>> fired;
  // Records the name with the clock's offset from the start, so the order and the time seen by
  // each block are checked together.
  auto at = [&](const char *what) {
    fired.emplace_back(what, std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - start).count());
  };
  loop.addTimer(30ms, 0ms, [&] { at("c"); });
  loop.addTimer(10ms, 0ms, [&] {
    at("a");
    loop.addTimer(5ms, 0ms, [&] { at("added"); });  // due at 15, inside this advance
  });
  loop.addTimer(10ms, 0ms, [&] { at("b"); });  // same due time: order of adding
  ZvRunLoop::Id every = loop.addTimer(20ms, 20ms, [&] { at("r"); });
  ZvRunLoop::Id never = loop.addTimer(0ms, 0ms, [&] { at("never"); });
  loop.removeTimer(never);

  // Real time passes but the fake clock does not: nothing fires.
  EXPECT_FALSE(loop.runOnce(50ms));
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(loop.now(), start);

  loop.advanceFakeClock(9ms);
  EXPECT_TRUE(fired.empty());
  // Goes from 9 to 70 in one step. The 20 ms timer must fire at 20, 40 and 60, with the block
  // added at 10 fitting in at 15.
  loop.advanceFakeClock(61ms);  // to 70
  std::vector<std::pair<std::string, long long>> want = {{"a", 10}, {"b", 10}, {"added", 15}, {"r", 20},
                                                         {"c", 30}, {"r", 40},  {"r", 60}};
  EXPECT_EQ(fired, want);
  EXPECT_EQ(loop.now() - start, 70ms);
  loop.removeTimer(every);

  // Turning the fake clock off keeps the remaining delay of a pending timer.
  bool late = false;
  loop.addTimer(420ms, 0ms, [&] { late = true; });
  // Leaves 400 of the 420 ms, so the immediate turn below must not fire the timer, and the real
  // clock brings it within the limit.
  loop.advanceFakeClock(20ms);
  loop.useFakeClock(false);
  loop.runOnce(0ms);
  EXPECT_FALSE(late);
  EXPECT_TRUE(loop.runUntil([&] { return late; }, 3000ms));
}

TEST(NotificationCenter, FiltersBySenderAndToleratesRemovalDuringPost) {
  ZvNotificationCenter &center = ZvNotificationCenter::defaultCenter();
  int a = 0, b = 0, any = 0, owner = 0;
  // Only the addresses matter: they stand for two different senders.
  const int senderA = 0, senderB = 0;
  center.addObserver(&owner, "n", &senderA, [&](const ZvNotification &) { ++a; });
  // Declared before the observer that captures it, and filled in once the later observer is
  // registered.
  ZvNotificationCenter::Id second = 0;
  center.addObserver(&owner, "n", nullptr, [&](const ZvNotification &n) {
    ++any;
    if (n.object == &senderB) center.removeObserver(second);  // removed before its turn
  });
  second = center.addObserver(&owner, "n", &senderB, [&](const ZvNotification &) { ++b; });
  center.post("n", &senderA);
  // The unfiltered observer is called first and removes the third one, which was already chosen
  // for this post; b therefore stays 0 while any reaches 2.
  center.post("n", &senderB);
  center.post("other", &senderA);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(any, 2);
  // Also needed because the centre outlives the test and the handlers refer to its local
  // variables.
  center.removeObserver(&owner);
  center.post("n", &senderA);
  EXPECT_EQ(a, 1);
}

TEST(FileMonitor, ReportsEntriesOfAWatchedFolder) {
  char pattern[] = "/tmp/zvmonitor-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::vector<std::string> seen, seen2;
  ZvFileMonitor &monitor = ZvFileMonitor::shared();
  ZvFileMonitor::Id w1 = monitor.watchFolder(dir, [&](const std::string &name, uint32_t) { seen.push_back(name); });
  // A second watch on the same folder: both handlers must hear of each change.
  ZvFileMonitor::Id w2 = monitor.watchFolder(dir, [&](const std::string &name, uint32_t) { seen2.push_back(name); });
  ASSERT_TRUE(w1 && w2);
  EXPECT_EQ(monitor.watchFolder(dir + "/missing", [](const std::string &, uint32_t) {}), 0u);
  // Creating and closing the file give several events, all with the same name, so the test looks
  // at the last entry and not at the count.
  std::ofstream(dir + "/f") << "x";
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return !seen.empty() && !seen2.empty(); }, 2000ms));
  EXPECT_EQ(seen.back(), "f");
  // Must leave the folder watched for w2, which the next file proves.
  monitor.unwatch(w1);
  seen.clear();
  std::ofstream(dir + "/g") << "y";
  // back() is valid here because the wait above ended only once seen2 had an entry.
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return seen2.back() == "g"; }, 2000ms));
  EXPECT_TRUE(seen.empty());
  // Before the folder is deleted, so that no later turn calls a handler whose captured vectors are
  // gone.
  monitor.unwatch(w2);
  std::filesystem::remove_all(dir);
}

}  // namespace
