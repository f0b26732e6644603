// File watcher: change checks by modification date, deletion, symbolic links.
#include "ModelTestSupport.h"
#include "VoFileWatcher.h"

#include <unistd.h>

using namespace modeltest;

namespace {

// Counts its change notices.
class CountingWatcher : public VoFileWatcher {
 public:
  using VoFileWatcher::VoFileWatcher;
  void notifyChanges() override { ++changes; }
  int changes = 0;
};

class FileWatcherTest : public TempHome {};

TEST_F(FileWatcherTest, OnlyAChangedDateReloads) {
  std::string file = path("table");
  writeText(file, "one");
  setMTime(file, 1000000);
  CountingWatcher w(file);
  // A touch that keeps the date: attribute events, no change.
  setMTime(file, 1000000);
  runFor(150);
  EXPECT_EQ(w.changes, 0);
  // A new date: one reload.
  setMTime(file, 2000000);
  EXPECT_TRUE(runUntil([&] { return w.changes == 1; }));
  // A rewrite inside the same clock tick still counts (the size changed).
  writeText(file, "longer");
  setMTime(file, 2000000);
  EXPECT_TRUE(runUntil([&] { return w.changes == 2; }));
  // Reading the file is not a change.
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "longer");
  runFor(150);
  EXPECT_EQ(w.changes, 2);
}

TEST_F(FileWatcherTest, ADeletedFileReloadsOnce) {
  std::string file = path("table");
  writeText(file, "one");
  CountingWatcher w(file);
  int deletions = 0;
  ZvNotificationCenter::defaultCenter().addObserver(this, kVoFileWatcherAccomodateDeletionItemNotification, &w,
                                                    [&](const ZvNotification &) { ++deletions; });
  ASSERT_EQ(unlink(file.c_str()), 0);
  EXPECT_TRUE(runUntil([&] { return w.changes == 1; }));
  w.presentedItemDidChange();  // a further notice while the file is missing
  runFor(100);
  EXPECT_EQ(w.changes, 1);
  EXPECT_EQ(deletions, 1);
  ZvNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(FileWatcherTest, BaseClassPostsItsChangeNotification) {
  std::string file = path("table");
  writeText(file, "one");
  auto w = VoFileWatcher::watcherWithPath(file);
  ASSERT_TRUE(w);
  EXPECT_FALSE(VoFileWatcher::watcherWithPath(""));
  int posted = 0;
  ZvNotificationCenter::defaultCenter().addObserver(this, kVoFileWatcherItemDidChangeNotification, w.get(),
                                                    [&](const ZvNotification &) { ++posted; });
  setMTime(file, 3000000);
  EXPECT_TRUE(runUntil([&] { return posted == 1; }));
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  EXPECT_NE(w->description().find(":" ), std::string::npos);
  EXPECT_EQ(w->description().rfind("<VoFileWatcher:", 0), 0u);
}

TEST_F(FileWatcherTest, SymbolicLinks) {
  std::filesystem::create_directories(path("a"));
  std::filesystem::create_directories(path("b"));
  writeText(path("a/first"), "1");
  writeText(path("b/second"), "2");
  setMTime(path("a/first"), 1000000);
  setMTime(path("b/second"), 5000000);
  ASSERT_EQ(symlink(path("a/first").c_str(), path("link").c_str()), 0);
  CountingWatcher w(path("link"));
  ASSERT_TRUE(w.isSymbolicLink());
  ASSERT_TRUE(w.destinationOfSymbolicLink());

  // The destination changes: the owner reloads.
  setMTime(path("a/first"), 1500000);
  EXPECT_TRUE(runUntil([&] { return w.changes == 1; }));

  // The link is pointed elsewhere: a reload, and changes there are followed from then on.
  ASSERT_EQ(symlink(path("b/second").c_str(), path("link.new").c_str()), 0);
  ASSERT_EQ(rename(path("link.new").c_str(), path("link").c_str()), 0);
  EXPECT_TRUE(runUntil([&] { return w.changes == 2; }));
  EXPECT_EQ(w.destinationOfSymbolicLink()->presentedItemPath(), path("b/second"));
  setMTime(path("b/second"), 6000000);
  EXPECT_TRUE(runUntil([&] { return w.changes >= 3; }));

  // A link to itself is logged and watched as a plain file.
  ASSERT_EQ(symlink(path("loop").c_str(), path("loop").c_str()), 0);
  CountingWatcher loop(path("loop"));
  EXPECT_FALSE(loop.isSymbolicLink());
  EXPECT_TRUE(logged("Could not symbolic links for :" + path("loop")));
}

TEST_F(FileWatcherTest, WriterHandOffLogsAndTracksTheRelinquishedState) {
  std::string file = path("table");
  writeText(file, "x");
  VoFileWatcher w(file);
  std::function<void()> reacquire;
  w.relinquishPresentedItemToWriter([&](std::function<void()> r) { reacquire = std::move(r); });
  EXPECT_TRUE(w.isRelinquished());
  EXPECT_TRUE(logged("[VoFileWatcher relinquishPresentedItemToWriter:] : begin"));
  reacquire();
  EXPECT_FALSE(w.isRelinquished());
  EXPECT_TRUE(logged("[VoFileWatcher relinquishPresentedItemToWriter:] : end"));
  int error = -1;
  w.savePresentedItemChanges([&](int e) { error = e; });
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(logged("[VoFileWatcher savePresentedItemChangesWithCompletionHandler:]"));
}

}  // namespace
