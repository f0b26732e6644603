// The process event loop, its local notification centre and its file-system monitor.
//
// One poll-based loop per process (ZvRunLoop::main()), run by the thread that first asks
// for it (the main thread). Timers and file-descriptor sources are added and removed on
// the main thread; post() may be called from any thread and runs the block on the main
// thread at the loop's next turn, in posting order.
//
// ZvNotificationCenter is the local (in-process) notification centre: post() delivers
// synchronously, on the posting thread, to every observer of the name whose object filter
// is null or equal to the posted object. Observers may add or remove observers (themselves
// included) while being called. Main thread only.
//
// ZvFileMonitor watches folders with inotify on the main loop and calls back with the
// name of the entry that changed; several watches of one folder share one inotify watch.
#ifndef ZV_RUN_LOOP_H
#define ZV_RUN_LOOP_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

class ZvRunLoop {
 public:
  using Block = std::function<void()>;
  using Id = uint64_t;

  static ZvRunLoop &main();
  static bool isMainThread();

  // A timer fires once after delay, then every interval when interval is positive.
  Id addTimer(std::chrono::milliseconds delay, std::chrono::milliseconds interval, Block block);
  void removeTimer(Id id);
  // The block runs whenever poll reports one of events (POLLIN, POLLOUT) on fd.
  Id addSource(int fd, short events, std::function<void(short revents)> block);
  void removeSource(Id id);
  // Thread-safe: runs the block on the main thread at the next turn.
  void post(Block block);

  // Test clock. While it is on, timers follow it: runOnce never waits for or runs a timer,
  // and advanceFakeClock() moves the clock and runs the timers it passes, in the order they
  // fall due (repeating ones as often as they fall due). Turning it on starts it at the real
  // time; turning it off keeps each timer's remaining delay.
  void useFakeClock(bool on);
  void advanceFakeClock(std::chrono::milliseconds by);
  // The loop's time: the fake clock while it is on, else the steady clock.
  std::chrono::steady_clock::time_point now() const;

  // Runs one turn: waits at most timeout for work, then runs what is due. Answers whether
  // anything ran.
  bool runOnce(std::chrono::milliseconds timeout);
  // Runs turns until done() answers true or the time is up; answers done()'s last answer.
  bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit);
  // Runs until stop().
  void run();
  void stop();

  ~ZvRunLoop();

 private:
  ZvRunLoop();
  struct Impl;
  std::unique_ptr<Impl> m;
};

struct ZvNotification {
  std::string name;
  const void *object = nullptr;
};

class ZvNotificationCenter {
 public:
  using Id = uint64_t;
  using Handler = std::function<void(const ZvNotification &)>;

  static ZvNotificationCenter &defaultCenter();

  // owner tags the observation for removeObserver(owner); object filters the sender
  // (null: any sender).
  Id addObserver(const void *owner, const std::string &name, const void *object, Handler handler);
  void removeObserver(Id id);
  // Removes every observation of owner, or only those of name when name is not empty.
  void removeObserver(const void *owner, const std::string &name = std::string());
  void post(const std::string &name, const void *object);

 private:
  struct Observer {
    Id id;
    const void *owner;
    std::string name;
    const void *object;
    std::shared_ptr<Handler> handler;
  };
  std::vector<Observer> m_observers;
  Id m_next = 1;
};

class ZvFileMonitor {
 public:
  using Id = uint64_t;
  // mask: the inotify event bits that occurred; name: the entry inside the folder (empty
  // for events on the folder itself).
  using Handler = std::function<void(const std::string &name, uint32_t mask)>;

  static ZvFileMonitor &shared();

  // Watches a folder; 0 when it cannot be watched.
  Id watchFolder(const std::string &folder, Handler handler);
  void unwatch(Id id);

 private:
  ZvFileMonitor() = default;
  struct Impl;
  std::shared_ptr<Impl> m;
};

#endif
