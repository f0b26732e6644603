// File watcher: the common base of the romaji table and the key-assignment table, which
// other programs edit while the input method runs.
//
// A watcher follows one file through an inotify watch of its folder (run on the process
// event loop). A change of the entry schedules a change check on the main loop; the
// check calls notifyChanges() when the file's modification date changed (a file that
// disappeared counts once). When the file is a symbolic link, a child watcher on its
// destination forwards the destination's changes. Only writes, renames, deletions and
// attribute changes are watched, so a watcher's own reads never notify it.
//
// The owner ends a watcher with invalidate() and then deletes it. Main thread only.
#ifndef VO_FILE_WATCHER_H
#define VO_FILE_WATCHER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern const char *const kVoFileWatcherItemDidChangeNotification;
extern const char *const kVoFileWatcherItemDidMoveNotification;
extern const char *const kVoFileWatcherAccomodateDeletionItemNotification;

class VoFileWatcher {
 public:
  // What the change check compares: the modification time, with the file's size and
  // identity, so that a rewrite inside one tick of the file system's clock still counts.
  struct Stamp {
    int64_t sec = 0, nsec = 0;
    uint64_t size = 0, ino = 0, dev = 0;
    friend bool operator==(const Stamp &, const Stamp &) = default;
  };

  // An empty path gives no watcher.
  static std::unique_ptr<VoFileWatcher> watcherWithPath(const std::string &path);
  explicit VoFileWatcher(const std::string &path);
  virtual ~VoFileWatcher();
  VoFileWatcher(const VoFileWatcher &) = delete;
  VoFileWatcher &operator=(const VoFileWatcher &) = delete;

  void invalidate();
  bool updateModificationDate();
  bool updateSymbolicLink();
  virtual void notifyChanges();
  virtual const char *className() const { return "VoFileWatcher"; }
  std::string description() const;

  const std::string &presentedItemPath() const { return m_path; }
  bool isSymbolicLink() const { return m_isSymbolicLink; }
  bool isRelinquished() const { return m_relinquished; }
  const VoFileWatcher *destinationOfSymbolicLink() const { return m_destination.get(); }

  // The file-presenter side.
  void presentedItemDidChange();
  void relinquishPresentedItemToWriter(const std::function<void(std::function<void()> reacquirer)> &writer);
  void savePresentedItemChanges(const std::function<void(int error)> &completion);
  void presentedItemDidMove(const std::string &newPath);
  void accommodatePresentedItemDeletion(const std::function<void(int error)> &completion);

 protected:
  // Reads the watched file whole (symbolic links resolved), at most limit bytes; false
  // when it cannot be read or is larger.
  static bool readFile(const std::string &path, size_t limit, std::vector<uint8_t> *out);

 private:
  void startWatching();
  void destinationDidChange();

  std::string m_path;
  std::optional<Stamp> m_modificationDate;
  std::unique_ptr<VoFileWatcher> m_destination;
  bool m_relinquished = false;
  bool m_changed = false;
  bool m_isSymbolicLink = false;
  uint64_t m_watch = 0;
  std::shared_ptr<VoFileWatcher *> m_alive;  // cleared when the watcher goes
};

#endif
