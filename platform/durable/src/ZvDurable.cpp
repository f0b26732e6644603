#include "ZvDurable.h"

#include "ZvLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <errno.h>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// When this code was loaded: at the start of the process. A file not changed since is no
// temporary file of a save under way in this process, nor of one that began after it. Read
// from the clock that stamps files: the precise clock runs up to a tick ahead of it, so a
// file made just after the start could seem older than the start.
const timespec gLoaded = [] {
  timespec t{};
  clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return t;
}();

bool changedBeforeLoad(const struct stat &st) {
  return st.st_mtim.tv_sec < gLoaded.tv_sec ||
         (st.st_mtim.tv_sec == gLoaded.tv_sec && st.st_mtim.tv_nsec < gLoaded.tv_nsec);
}

}  // namespace

std::string ZvFolderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ZvNameOf(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

bool ZvMakeFolders(const std::string &folder) {
  namespace fs = std::filesystem;
  if (folder.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;  // no write where nothing is missing
  fs::path made;
  for (const fs::path &part : fs::path(folder)) {
    made /= part;
    if (part.empty() || fs::is_directory(made, ec)) continue;
    // Private from the start (no moment with the umask's mode); another process may make it first.
    if (::mkdir(made.c_str(), 0700) != 0) {
      if (errno == EEXIST && fs::is_directory(made, ec)) continue;
      return false;
    }
    // The new name reaches the disk before anything saved in the folder relies on it.
    const fs::path parent = made.parent_path();
    if (!ZvSyncFolder(parent.empty() ? "." : parent.string())) return false;
  }
  return true;
}

bool ZvReplaceFile(const std::string &path, const void *bytes, size_t size) {
  const std::string folder = ZvFolderOf(path), name = ZvNameOf(path);
  if (name.empty()) return false;
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat st {};
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  bool ok = ::fchmod(fd, mode) == 0;
  const auto *p = static_cast<const char *>(bytes);
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  return ZvSyncFolder(folder);
}

bool ZvShareWithEveryUser(std::initializer_list<std::string> paths) {
  bool ok = true;
  for (const std::string &path : paths) {
    if (::chmod(path.c_str(), 0644) == 0) continue;
    ZvLog(ZvLogError, "durable", "cannot open %s to every user: %s", path.c_str(), std::strerror(errno));
    ok = false;
  }
  return ok;
}

bool ZvSyncFolder(const std::string &folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool ZvSyncFolderOf(const std::string &path) { return ZvSyncFolder(ZvFolderOf(path)); }

bool ZvIsMkstempName(std::string_view name, std::string_view prefix) {
  if (prefix.empty() || name.size() != prefix.size() + 7 || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != '.')
    return false;
  for (char c : name.substr(prefix.size() + 1))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

int ZvRemoveLeftovers(const std::string &path, std::initializer_list<std::string_view> prefixes,
                      void (*removed)(const std::string &folder, const char *name)) {
  if (path.empty() || path.back() == '/') return 0;
  const std::string folder = ZvFolderOf(path);
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const int dfd = ::dirfd(dir);
  int count = 0;
  while (const dirent *e = ::readdir(dir)) {
    bool match = false;
    for (std::string_view p : prefixes) match = match || ZvIsMkstempName(e->d_name, p);
    if (!match) continue;
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || !changedBeforeLoad(st))
      continue;
    if (::unlinkat(dfd, e->d_name, 0) == 0) {
      ++count;
      if (removed) removed(folder, e->d_name);
    }
  }
  ::closedir(dir);
  return count;
}

std::string ZvKeepDamaged(const std::string &path) {
  if (path.empty() || path.back() == '/') return {};
  const time_t now = ::time(nullptr);
  struct tm local {};
  char stamp[32];
  if (!::localtime_r(&now, &local) || ::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0) return {};
  const std::string base = path + ".damaged-" + stamp;
  for (int n = 1; n < 100; ++n) {
    const std::string copy = n == 1 ? base : base + "-" + std::to_string(n);
    // Never over another copy: the name must be free.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) == 0) {
      ZvSyncFolderOf(copy);
      return copy;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}
