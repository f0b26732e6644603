/*
 * Watches one path and posts notifications when the file there changes, is moved away or is
 * deleted. Folder events from the shared monitor are filtered by name; a move or deletion is
 * announced at once, while a change is first checked on the main run loop by comparing a stamp
 * taken with stat. A symbolic link also gets a child watcher on its resolved target, whose changes
 * are passed on as the link's own. Monitor and run loop callbacks reach the watcher through a weak
 * handle that the destructor empties, so late ones do nothing.
 */
#include "VoFileWatcher.h"

#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const kVoFileWatcherItemDidChangeNotification = "kVoFileWatcherItemDidChange";
const char *const kVoFileWatcherItemDidMoveNotification = "kVoFileWatcherItemDidMove";
const char *const kVoFileWatcherAccomodateDeletionItemNotification = "kVoFileWatcherAccomodateDeletionItem";

std::unique_ptr<VoFileWatcher> VoFileWatcher::watcherWithPath(const std::string &path) {
  if (path.empty()) return nullptr;
  return std::make_unique<VoFileWatcher>(path);
}

VoFileWatcher::VoFileWatcher(const std::string &path) : m_path(path), m_alive(std::make_shared<VoFileWatcher *>(this)) {
  // The stamp is taken before watching starts, so the first event has something to be compared
  // with.
  updateModificationDate();
  updateSymbolicLink();
  startWatching();
}

VoFileWatcher::~VoFileWatcher() {
  invalidate();
  *m_alive = nullptr;
  // The observers registered for the child capture this directly, so they have to be gone before
  // the object is.
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  if (m_destination) m_destination->invalidate();
}

void VoFileWatcher::startWatching() {
  if (m_path.empty()) return;
  size_t slash = m_path.find_last_of('/');
  // "/a/b.txt" gives "/a" and "b.txt", "/b" gives "/", and a bare name is looked for in the
  // current folder.
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_path.substr(0, slash));
  std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
  std::weak_ptr<VoFileWatcher *> alive = m_alive;
  // The folder is watched because an inotify watch on the file would stay with the old inode when
  // a save renames a new file into place.
  m_watch = ZvFileMonitor::shared().watchFolder(folder, [alive, name](const std::string &entry, uint32_t mask) {
    auto self = alive.lock();
    if (!self || !*self || entry != name) return;
    VoFileWatcher *w = *self;
    if (mask & IN_MOVED_FROM) w->presentedItemDidMove(w->m_path);
    if (mask & IN_DELETE) w->accommodatePresentedItemDeletion([](int) {});
    // A move away or a deletion also runs the change check, so observers may get a change
    // notification after the specific one.
    if (mask & (IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) w->presentedItemDidChange();
  });
  if (!m_watch) ZvLog(ZvLogWarning, "Zorivane2", "could not watch : %s", folder.c_str());
}

// Zeroing the handle makes a second call harmless, which matters as the destructor calls this
// again. The child watcher is left running.
void VoFileWatcher::invalidate() {
  if (m_watch) ZvFileMonitor::shared().unwatch(m_watch);
  m_watch = 0;
}

// Returns true also when the file appears or vanishes. As stat follows links, a link's stamp is
// that of its target. The inode and device are part of it, so a replacement with equal size and
// time still counts as a change.
bool VoFileWatcher::updateModificationDate() {
  struct stat st {};
  if (::stat(m_path.c_str(), &st) == 0) {
    Stamp s{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<uint64_t>(st.st_size), st.st_ino, st.st_dev};
    if (m_modificationDate && *m_modificationDate == s) return false;
    m_modificationDate = s;
    return true;
  }
  if (m_modificationDate) {
    m_modificationDate.reset();
    return true;
  }
  return false;
}

bool VoFileWatcher::updateSymbolicLink() {
  m_isSymbolicLink = false;
  std::string destination;
  struct stat st {};
  if (::lstat(m_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    // realpath fails on a dangling link. The destination then stays empty, and the branch at the
    // end drops any earlier child.
    if (::realpath(m_path.c_str(), resolved) && m_path != resolved) {
      m_isSymbolicLink = true;
      destination = resolved;
    } else {
      ZvLog(ZvLogWarning, "Zorivane2", "Could not symbolic links for :%s", m_path.c_str());
    }
  }
  auto &center = ZvNotificationCenter::defaultCenter();
  if (!destination.empty()) {
    // An unchanged target keeps its child along with the observers already registered.
    if (m_destination && m_destination->m_path == destination) return m_isSymbolicLink;
    if (m_destination) {
      // The registrations name the old child, so they go before it is replaced.
      center.removeObserver(this);
      m_destination->invalidate();
    }
    m_destination = std::make_unique<VoFileWatcher>(destination);
    const VoFileWatcher *child = m_destination.get();
    center.addObserver(this, kVoFileWatcherItemDidChangeNotification, child,
                       [this](const ZvNotification &n) {
                         if (n.object == m_destination.get()) destinationDidChange();
                       });
    center.addObserver(this, kVoFileWatcherItemDidMoveNotification, child, [](const ZvNotification &) {});
    center.addObserver(this, kVoFileWatcherAccomodateDeletionItemNotification, child, [](const ZvNotification &) {});
  } else if (m_destination) {
    center.removeObserver(this);
    m_destination->invalidate();
    m_destination.reset();
  }
  return m_isSymbolicLink;
}

void VoFileWatcher::notifyChanges() {
  ZvNotificationCenter::defaultCenter().post(kVoFileWatcherItemDidChangeNotification, this);
}

std::string VoFileWatcher::description() const {
  std::string date = "(null)";
  if (m_modificationDate) {
    time_t t = static_cast<time_t>(m_modificationDate->sec);
    struct tm tm {};
    char buf[64];
    if (localtime_r(&t, &tm) && std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm)) date = buf;
  }
  char head[64];
  std::snprintf(head, sizeof head, ":%08lx> : ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  return std::string("<") + className() + head + m_path + " (" + date + ")";
}

// The check runs later on the main loop, so a burst of events tends to yield one notification: the
// first task stores the new stamp and the rest find no difference.
void VoFileWatcher::presentedItemDidChange() {
  std::weak_ptr<VoFileWatcher *> alive = m_alive;
  ZvRunLoop::main().post([alive] {
    auto self = alive.lock();
    if (!self || !*self) return;
    VoFileWatcher *w = *self;
    bool changed = w->updateModificationDate();
    // A link that now points elsewhere gets a child watcher on its new destination.
    if (changed) w->updateSymbolicLink();
    w->m_changed = w->m_changed || changed;
    if (w->m_changed) {
      w->notifyChanges();
      // An observer may have destroyed the watcher during the notification, so the handle is
      // checked again before the member is written.
      if (auto still = alive.lock(); still && *still) w->m_changed = false;
    }
  });
}

// The child has already compared stamps, so the change is passed on without another check, always
// on the main thread.
void VoFileWatcher::destinationDidChange() {
  if (ZvRunLoop::isMainThread()) {
    notifyChanges();
    return;
  }
  std::weak_ptr<VoFileWatcher *> alive = m_alive;
  ZvRunLoop::main().post([alive] {
    if (auto self = alive.lock(); self && *self) (*self)->notifyChanges();
  });
}

void VoFileWatcher::relinquishPresentedItemToWriter(
    const std::function<void(std::function<void()> reacquirer)> &writer) {
  m_relinquished = true;
  ZvLog(ZvLogInfo, "Zorivane2", "[%s %s] : %s", className(), "relinquishPresentedItemToWriter:", "begin");
  std::weak_ptr<VoFileWatcher *> alive = m_alive;
  // The writer calls this back when done; if the watcher is gone by then, it does nothing.
  writer([alive] {
    auto self = alive.lock();
    if (!self || !*self) return;
    ZvLog(ZvLogInfo, "Zorivane2", "[%s %s] : %s", (*self)->className(), "relinquishPresentedItemToWriter:", "end");
    (*self)->m_relinquished = false;
  });
}

void VoFileWatcher::savePresentedItemChanges(const std::function<void(int error)> &completion) {
  ZvLog(ZvLogInfo, "Zorivane2", "[%s %s]", className(), "savePresentedItemChangesWithCompletionHandler:");
  if (completion) completion(0);
}

void VoFileWatcher::presentedItemDidMove(const std::string &) {
  ZvNotificationCenter::defaultCenter().post(kVoFileWatcherItemDidMoveNotification, this);
}

void VoFileWatcher::accommodatePresentedItemDeletion(const std::function<void(int error)> &completion) {
  ZvNotificationCenter::defaultCenter().post(kVoFileWatcherAccomodateDeletionItemNotification, this);
  if (completion) completion(0);
}

// Reads all or nothing: out is written only on success, and anything but a regular file is
// refused.
bool VoFileWatcher::readFile(const std::string &path, size_t limit, std::vector<uint8_t> *out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Checking the open descriptor ensures that the file tested is the one being read.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::vector<uint8_t> bytes;
  while (ok) {
    uint8_t buf[16384];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // The limit is inclusive: with 100, a file of 100 bytes passes and one of 101 fails instead of
    // being cut.
    if (bytes.size() + static_cast<size_t>(n) > limit) ok = false;
    else bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  if (ok) *out = std::move(bytes);
  return ok;
}
