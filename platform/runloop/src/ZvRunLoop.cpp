/*
 * Implements the loop, the notification centre and the file monitor, which share one pattern: a
 * callback is held by shared pointer and looked up by id right before it is called, so callbacks
 * may remove themselves or each other. A loop turn runs posted blocks, polls the wake-up
 * descriptor and the sources, then runs due timers and posted blocks again. Other threads reach
 * the loop only through the locked queue in post(), which writes to the wake-up descriptor to end
 * a waiting poll. The file monitor is itself a source of the main loop, so its handlers run within
 * a turn.
 */
#include "ZvRunLoop.h"

#include "ZvLog.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// A function-local static, so it exists whenever it is first asked for. main() fills it in once.
std::thread::id &mainThreadId() {
  static std::thread::id id;
  return id;
}
}  // namespace

// ---- run loop

struct ZvRunLoop::Impl {
  struct Timer {
    Clock::time_point due;
    std::chrono::milliseconds interval;
    // Shared so that a running block survives the removal of its own timer.
    std::shared_ptr<Block> block;
  };
  struct Source {
    int fd;
    short events;
    std::shared_ptr<std::function<void(short)>> block;
  };
  std::map<Id, Timer> timers;
  std::map<Id, Source> sources;
  // Timers and sources draw from one counter. It starts at 1, so 0 is never a valid id, and ids
  // grow in the order of adding.
  Id next = 1;
  int wakeFd = -1;
  // Guards posted only; the other members belong to the main thread.
  std::mutex postedLock;
  std::deque<Block> posted;
  bool stopped = false;
  bool fake = false;
  Clock::time_point fakeNow;

  // Takes the whole queue under the lock and runs it without, so a block may call post() without a
  // deadlock. What it posts waits for the next call and can't keep this one going for ever.
  bool runPosted() {
    std::deque<Block> now;
    {
      std::lock_guard<std::mutex> g(postedLock);
      now.swap(posted);
    }
    for (Block &b : now) b();
    return !now.empty();
  }
};

ZvRunLoop::ZvRunLoop() : m(std::make_unique<Impl>()) {
  // Non-blocking, because runOnce reads it until it is empty.
  m->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m->wakeFd < 0) ZvLog(ZvLogError, "runloop", "eventfd failed (%d)", errno);
}

ZvRunLoop::~ZvRunLoop() {
  if (m->wakeFd >= 0) ::close(m->wakeFd);
}

ZvRunLoop &ZvRunLoop::main() {
  // Never deleted, so the loop stays usable while other static objects are destroyed at exit.
  static ZvRunLoop *loop = [] {
    mainThreadId() = std::this_thread::get_id();
    return new ZvRunLoop();
  }();
  return *loop;
}

bool ZvRunLoop::isMainThread() {
  // Makes sure the main thread is recorded first. If nothing has used the loop yet, the calling
  // thread becomes the main one.
  main();
  return std::this_thread::get_id() == mainThreadId();
}

ZvRunLoop::Id ZvRunLoop::addTimer(std::chrono::milliseconds delay, std::chrono::milliseconds interval, Block block) {
  Id id = m->next++;
  if (delay.count() < 0) delay = std::chrono::milliseconds(0);
  m->timers[id] = Impl::Timer{now() + delay, interval, std::make_shared<Block>(std::move(block))};
  return id;
}

void ZvRunLoop::removeTimer(Id id) { m->timers.erase(id); }

ZvRunLoop::Id ZvRunLoop::addSource(int fd, short events, std::function<void(short)> block) {
  Id id = m->next++;
  m->sources[id] = Impl::Source{fd, events, std::make_shared<std::function<void(short)>>(std::move(block))};
  return id;
}

void ZvRunLoop::removeSource(Id id) { m->sources.erase(id); }

void ZvRunLoop::post(Block block) {
  {
    std::lock_guard<std::mutex> g(m->postedLock);
    m->posted.push_back(std::move(block));
  }
  uint64_t one = 1;
  // EAGAIN means the counter is full, so the descriptor is readable already and the wake-up is
  // pending anyway.
  if (m->wakeFd >= 0 && ::write(m->wakeFd, &one, sizeof one) < 0 && errno != EAGAIN) {
    ZvLog(ZvLogError, "runloop", "wake-up failed (%d)", errno);
  }
}

std::chrono::steady_clock::time_point ZvRunLoop::now() const { return m->fake ? m->fakeNow : Clock::now(); }

void ZvRunLoop::useFakeClock(bool on) {
  // Turning it on twice must not restart the fake time.
  if (on == m->fake) return;
  Clock::time_point real = Clock::now();
  if (on) {
    m->fakeNow = real;
  } else {
    // Carries over what is left: a timer due at fake 490 ms with the clock at 90 ms falls due 400
    // ms from now in real time.
    for (auto &[id, t] : m->timers) t.due = real + (t.due - m->fakeNow);
  }
  m->fake = on;
}

void ZvRunLoop::advanceFakeClock(std::chrono::milliseconds by) {
  if (!m->fake) return;
  if (by.count() < 0) by = std::chrono::milliseconds(0);
  Clock::time_point target = m->fakeNow + by;
  // One timer at a time, so blocks see the clock at their own due time and timers they add
  // or remove take part.
  for (;;) {
    auto next = m->timers.end();
    // The strict comparison keeps the first of equal due times, and the map goes by id, so ties
    // run in the order of adding.
    for (auto it = m->timers.begin(); it != m->timers.end(); ++it)
      if (it->second.due <= target && (next == m->timers.end() || it->second.due < next->second.due)) next = it;
    // A block may have turned the fake clock off; the remaining timers then belong to the real
    // clock.
    if (next == m->timers.end() || !m->fake) break;
    // A timer that is already overdue runs without moving the clock back.
    if (next->second.due > m->fakeNow) m->fakeNow = next->second.due;
    auto block = next->second.block;
    // Rearmed or erased before the call, so the block can remove its own timer for good.
    if (next->second.interval.count() > 0) next->second.due = m->fakeNow + next->second.interval;
    else m->timers.erase(next);
    (*block)();
  }
  if (m->fake && target > m->fakeNow) m->fakeNow = target;
}

bool ZvRunLoop::runOnce(std::chrono::milliseconds timeout) {
  bool ran = m->runPosted();
  Clock::time_point now = Clock::now();
  // Once posted blocks have run there is something to report, so the poll only looks.
  Clock::time_point until = now + (ran ? std::chrono::milliseconds(0) : timeout);
  if (!m->fake)
    for (const auto &[id, t] : m->timers) until = std::min(until, t.due);

  std::vector<pollfd> fds;
  std::vector<Id> ids;
  // The wake-up descriptor takes slot 0, so the source in slot i has its id at ids[i - 1].
  fds.push_back(pollfd{m->wakeFd, POLLIN, 0});
  for (const auto &[id, s] : m->sources) {
    fds.push_back(pollfd{s.fd, s.events, 0});
    ids.push_back(id);
  }
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
  // An overdue timer puts until in the past, and poll would take a negative time-out as endless.
  if (wait < 0) wait = 0;
  int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(wait, 1 << 30)));
  if (n > 0) {
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      // One read resets the counter; the next fails with EAGAIN and ends the loop.
      while (::read(m->wakeFd, &count, sizeof count) > 0) {
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto it = m->sources.find(ids[i - 1]);
      if (it == m->sources.end()) continue;  // removed by an earlier block of this turn
      auto block = it->second.block;
      (*block)(fds[i].revents);
      ran = true;
    }
  }
  now = Clock::now();
  // runPosted() stands first so that the short circuit can't skip it; line order matters likewise
  // at the end of the turn.
  if (m->fake) return m->runPosted() || ran;
  // Due timers run in the order they fell due (then in the order they were added).
  std::vector<std::pair<Clock::time_point, Id>> dueAt;
  for (const auto &[id, t] : m->timers)
    if (t.due <= now) dueAt.emplace_back(t.due, id);
  std::sort(dueAt.begin(), dueAt.end());
  std::vector<Id> due;
  for (const auto &entry : dueAt) due.push_back(entry.second);
  // Works on the ids collected above: timers removed by an earlier block are skipped, and timers
  // added now wait for the next turn.
  for (Id id : due) {
    auto it = m->timers.find(id);
    if (it == m->timers.end()) continue;
    auto block = it->second.block;
    // Counts from this turn, not from the missed due time, so delays don't pile up: a 10 ms timer
    // due at 100 but run at 135 fires once and is next due at 145.
    if (it->second.interval.count() > 0) it->second.due = now + it->second.interval;
    else m->timers.erase(it);
    (*block)();
    ran = true;
  }
  ran = m->runPosted() || ran;
  return ran;
}

bool ZvRunLoop::runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  Clock::time_point end = Clock::now() + limit;
  while (!done()) {
    Clock::time_point now = Clock::now();
    if (now >= end) return done();
    // Waits at most 50 ms at a time, so a condition that changes without waking the loop is still
    // noticed. The limit is in real time even under the fake clock.
    runOnce(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now), std::chrono::milliseconds(50)));
  }
  return true;
}

void ZvRunLoop::run() {
  m->stopped = false;
  while (!m->stopped) runOnce(std::chrono::milliseconds(1000));
}

void ZvRunLoop::stop() {
  // Posted, so it works from any thread and ends a waiting poll. As run() clears the flag before
  // its first turn, a stop posted earlier still takes effect.
  post([this] { m->stopped = true; });
}

// ---- notification centre

ZvNotificationCenter &ZvNotificationCenter::defaultCenter() {
  static ZvNotificationCenter *center = new ZvNotificationCenter();
  return *center;
}

ZvNotificationCenter::Id ZvNotificationCenter::addObserver(const void *owner, const std::string &name,
                                                           const void *object, Handler handler) {
  Id id = m_next++;
  m_observers.push_back(Observer{id, owner, name, object, std::make_shared<Handler>(std::move(handler))});
  return id;
}

void ZvNotificationCenter::removeObserver(Id id) {
  std::erase_if(m_observers, [id](const Observer &o) { return o.id == id; });
}

void ZvNotificationCenter::removeObserver(const void *owner, const std::string &name) {
  std::erase_if(m_observers,
                [&](const Observer &o) { return o.owner == owner && (name.empty() || o.name == name); });
}

void ZvNotificationCenter::post(const std::string &name, const void *object) {
  // Observers present when the post starts are called while they are still registered.
  std::vector<std::pair<Id, std::shared_ptr<Handler>>> targets;
  for (const Observer &o : m_observers)
    if (o.name == name && (!o.object || o.object == object)) targets.emplace_back(o.id, o.handler);
  ZvNotification note{name, object};
  for (auto &[id, handler] : targets) {
    // Looked up again by id, because a handler may have changed the vector. Observers added during
    // the post are not in targets and wait for the next one.
    bool still = std::any_of(m_observers.begin(), m_observers.end(), [id = id](const Observer &o) { return o.id == id; });
    if (still) (*handler)(note);
  }
}

// ---- file monitor

struct ZvFileMonitor::Impl {
  struct Watch {
    std::string folder;
    int wd;
    std::shared_ptr<Handler> handler;
  };
  int fd = -1;
  ZvRunLoop::Id source = 0;
  std::map<Id, Watch> watches;
  Id next = 1;

  void drain() {
    // Aligned because events are read in place from the buffer.
    alignas(inotify_event) char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      // The descriptor is non-blocking, so this is the normal end, once no events are left.
      if (n <= 0) return;
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto *ev = reinterpret_cast<const inotify_event *>(buf + off);
        // The name is padded with zero bytes up to len, so it is read as a C string, while the
        // step to the next event uses the full len.
        std::string name = ev->len ? std::string(ev->name) : std::string();
        std::vector<std::pair<Id, std::shared_ptr<Handler>>> targets;
        for (const auto &[id, w] : watches)
          if (w.wd == ev->wd) targets.emplace_back(id, w.handler);
        for (auto &[id, handler] : targets)
          if (watches.count(id)) (*handler)(name, ev->mask);
        off += static_cast<ssize_t>(sizeof(inotify_event)) + ev->len;
      }
    }
  }
};

ZvFileMonitor &ZvFileMonitor::shared() {
  static ZvFileMonitor *monitor = new ZvFileMonitor();
  return *monitor;
}

ZvFileMonitor::Id ZvFileMonitor::watchFolder(const std::string &folder, Handler handler) {
  if (!m) {
    auto impl = std::make_shared<Impl>();
    impl->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl->fd < 0) {
      ZvLog(ZvLogError, "runloop", "inotify_init1 failed (%d)", errno);
      return 0;
    }
    // The source holds no ownership; lock() keeps the state alive for the length of a drain.
    std::weak_ptr<Impl> weak = impl;
    impl->source = ZvRunLoop::main().addSource(impl->fd, POLLIN, [weak](short) {
      if (auto self = weak.lock()) self->drain();
    });
    // Set only after success, so a failed start is tried again at the next call.
    m = impl;
  }
  constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                             IN_DELETE_SELF | IN_MOVE_SELF;
  // inotify gives the same descriptor for a folder already watched, which is how several watches
  // come to share one.
  int wd = ::inotify_add_watch(m->fd, folder.c_str(), kMask);
  if (wd < 0) return 0;
  Id id = m->next++;
  m->watches[id] = Impl::Watch{folder, wd, std::make_shared<Handler>(std::move(handler))};
  return id;
}

void ZvFileMonitor::unwatch(Id id) {
  if (!m) return;
  auto it = m->watches.find(id);
  if (it == m->watches.end()) return;
  int wd = it->second.wd;
  m->watches.erase(it);
  // Checked after the erase, so the kernel's watch goes only with its last user.
  bool shared = std::any_of(m->watches.begin(), m->watches.end(), [wd](const auto &w) { return w.second.wd == wd; });
  if (!shared) ::inotify_rm_watch(m->fd, wd);
}
