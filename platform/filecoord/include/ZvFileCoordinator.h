// Coordinated file access between the user's processes.
//
// A file presenter registers for a file: it gets a datagram socket in
// "<runtime folder>/filecoord/" named after a hash of the file's real path, and a watch of
// the file's folder (inotify). A process that coordinates a read or a write of the file
// takes the file's lock ("<hash>.lock": shared for reading, exclusive for writing), asks
// every other presenter of the file to relinquish it (and waits until each has), runs its
// accessor, then tells them to reacquire. Presenters hear of changes, moves and deletions
// of the file through the folder watch.
//
// A presenter's socket is "<hash>.<pid>.<n>"; a coordinator asks every such socket of the
// file but its own process's, and waits for each answer at most about five seconds. A
// request that finds a presenter's queue full is sent again until then. Whatever cannot be
// done (a presenter that cannot be registered, watched or asked, a coordinator without a
// reply socket) is logged with its reason.
//
// Presenters are added and removed on the main thread, and messages from other processes
// reach them on the main run loop. A coordinated read or write may run on any thread; the
// presenters of this process are then asked on that thread. A presenter that lent its file
// to a process that ends without handing it back takes it back within about a second. Only
// processes of the same user reach the folder (the runtime folder is private).
#ifndef ZV_FILE_COORDINATOR_H
#define ZV_FILE_COORDINATOR_H

#include <functional>
#include <string>

class ZvFilePresenter {
 public:
  using Reacquirer = std::function<void(std::function<void()> reacquire)>;
  virtual ~ZvFilePresenter() = default;
  virtual std::string presentedItemURL() const = 0;
  // Give the file up; call reacquirer with the block to run when the other process is done.
  virtual void relinquishPresentedItemToReader(const Reacquirer &reacquirer) { reacquirer(nullptr); }
  virtual void relinquishPresentedItemToWriter(const Reacquirer &reacquirer) { reacquirer(nullptr); }
  virtual void presentedItemDidChange() {}
  virtual void presentedItemDidMoveToURL(const std::string &) {}
  virtual void accommodatePresentedItemDeletion(const std::function<void(int error)> &handler) { handler(0); }
};

class ZvFileCoordinator {
 public:
  // Registers a presenter for its presentedItemURL() (a file that does not exist yet is named
  // by its folder's real path); false when other processes cannot reach it. A folder that
  // cannot be watched is logged: the presenter then hears of no change.
  static bool addFilePresenter(ZvFilePresenter *presenter);
  static void removeFilePresenter(ZvFilePresenter *presenter);

  // filePresenter: the caller's own presenter, which is not asked to relinquish.
  explicit ZvFileCoordinator(ZvFilePresenter *filePresenter = nullptr) : m_self(filePresenter) {}

  // Runs the accessor with the file's real path while the other presenters have let go.
  // False (accessor not run) when the lock cannot be had, or for a write when a presenter of
  // another process could not be asked (a read then goes on).
  bool coordinateReading(const std::string &path, const std::function<void(const std::string &)> &accessor);
  bool coordinateWriting(const std::string &path, const std::function<void(const std::string &)> &accessor);

  // The folder of the sockets and locks.
  static std::string folder();

 private:
  bool coordinate(const std::string &path, bool writer, const std::function<void(const std::string &)> &accessor);
  ZvFilePresenter *m_self;
};

#endif
