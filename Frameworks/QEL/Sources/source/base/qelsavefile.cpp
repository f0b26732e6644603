// Whole-file rewrite through a temporary file and rename.
#include "qelsavefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "ZvLog.h"
#include "qelfile.h"

namespace {
int RemoveLeftovers(const char *path, bool builds);
}  // namespace

int QSaveFile::Begin(const char *path) {
  Abort();
  if (!path || !*path) return QS_BadArgument;
  QSaveCleanLeftoversOnce(path);  // what a crashed save of it left
  const size_t len = std::strlen(path);
  static const char kSuffix[] = ".XXXXXX";
  m_pTarget = static_cast<char *>(QNewPtr(len + 1));
  m_pTemp = static_cast<char *>(QNewPtr(len + sizeof(kSuffix)));
  if (!m_pTarget || !m_pTemp) {
    Abort();
    return QS_NoMemory;
  }
  std::memcpy(m_pTarget, path, len + 1);
  std::memcpy(m_pTemp, path, len);
  std::memcpy(m_pTemp + len, kSuffix, sizeof(kSuffix));
  int fd = mkstemp(m_pTemp);  // 0600, in the target's folder
  if (fd < 0) {
    QDeletePtr(m_pTemp);
    m_pTemp = nullptr;
    Abort();
    return QS_CannotOpen;
  }
  m_pFile = fdopen(fd, "w+b");
  if (!m_pFile) {
    close(fd);
    Abort();
    return QS_CannotOpen;
  }
  return QS_Success;
}

int QSyncFolderOf(const char *path) {
  if (!path || !*path) return QS_WriteError;
  const char *slash = std::strrchr(path, '/');
  int fd;
  if (!slash) {
    fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    const size_t n = slash == path ? 1 : size_t(slash - path);
    char *dir = static_cast<char *>(QNewPtr(n + 1));
    if (!dir) return QS_WriteError;
    std::memcpy(dir, path, n);
    fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QDeletePtr(dir);
  }
  if (fd < 0) return QS_WriteError;
  const int rc = fsync(fd);
  close(fd);
  return rc == 0 ? QS_Success : QS_WriteError;
}

int QSaveReplace(FILE *file, const char *temp, const char *target) {
  int st = QS_Success;
  if (file) {
    if (QELSyncFile(file) != QS_Success) st = QS_WriteError;
    if (QELCloseFile(file) != QS_Success) st = QS_WriteError;
  }
  if (st == QS_Success && (!temp || !target || std::rename(temp, target) != 0)) st = QS_WriteError;
  if (st == QS_Success) st = QSyncFolderOf(target);
  return st;
}

int QSaveFile::Commit() {
  if (!m_pFile) return QS_Failed;
  int st = QSaveReplace(m_pFile, m_pTemp, m_pTarget);
  m_pFile = nullptr;
  if (st == QS_Success) {
    QDeletePtr(m_pTemp);  // renamed: nothing to remove
    m_pTemp = nullptr;
  }
  Abort();
  return st;
}

void QSaveFile::Abort() {
  if (m_pFile) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  if (m_pTemp) {
    unlink(m_pTemp);
    QDeletePtr(m_pTemp);
    m_pTemp = nullptr;
  }
  QDeletePtr(m_pTarget);
  m_pTarget = nullptr;
}

namespace {

// When this code was loaded, to the nanosecond: at the start of the process that saves
// (the engine is loaded with the program). A file not changed since is no temporary file
// of a save under way in this process, nor of one that began after it.
const timespec g_tLoaded = [] {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}();

bool ChangedBeforeLoad(const struct stat &st) {
  return st.st_mtim.tv_sec < g_tLoaded.tv_sec ||
         (st.st_mtim.tv_sec == g_tLoaded.tv_sec && st.st_mtim.tv_nsec < g_tLoaded.tv_nsec);
}

bool MkstempTail(const char *s) {
  for (int i = 0; i < 6; ++i) {
    const char c = s[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return s[6] == 0;
}

// name is "<prefix>.XXXXXX".
bool IsLeftover(const char *name, const char *prefix, size_t len) {
  return std::strncmp(name, prefix, len) == 0 && name[len] == '.' && MkstempTail(name + len + 1);
}

// Leftovers named after the file at path and, with builds, those of dictionary builds.
int RemoveLeftovers(const char *path, bool builds) {
  if (!path || !*path) return 0;
  const char *slash = std::strrchr(path, '/');
  const char *base = slash ? slash + 1 : path;
  const size_t dirLen = slash ? (slash == path ? 1 : size_t(slash - path)) : 1;
  const size_t baseLen = std::strlen(base);
  if (!baseLen || dirLen + baseLen + 16 > 4096) return 0;
  char dir[4096];
  if (slash)
    std::memcpy(dir, path, dirLen);
  else
    dir[0] = '.';
  dir[dirLen] = 0;
  DIR *d = opendir(dir);
  if (!d) return 0;
  const int dfd = dirfd(d);
  int removed = 0;
  while (const dirent *e = readdir(d)) {
    const char *name = e->d_name;
    if (!IsLeftover(name, base, baseLen) && (!builds || (!IsLeftover(name, "@body", 5) && !IsLeftover(name, "@owt", 4))))
      continue;
    struct stat st;
    if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
        !ChangedBeforeLoad(st))
      continue;
    if (unlinkat(dfd, name, 0) == 0) {
      ++removed;
      ZvLog(ZvLogInfo, "QEL", "removed %s/%s left by an interrupted save", dir, name);
    }
  }
  closedir(d);
  return removed;
}

}  // namespace

int QSaveCleanLeftovers(const char *path) { return RemoveLeftovers(path, true); }

void QSaveCleanLeftoversOnce(const char *path) {
  if (!path || !*path) return;
  static std::mutex lock;
  static std::set<std::string> cleaned;
  std::lock_guard<std::mutex> guard(lock);
  if (cleaned.insert(path).second) RemoveLeftovers(path, false);
}
