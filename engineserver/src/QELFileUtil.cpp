/*
 * Path helpers over plain POSIX calls: an existence test, a parent-first folder maker and a
 * textual split at the last slash.
 */
#include "QELFileUtil.h"

#include <cerrno>
#include <sys/stat.h>

namespace qel2server {

bool QELPathExists(const std::string &path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool QELMakeFolders(const std::string &folder) {
  if (folder.empty()) return false;
  size_t at = 1;
  while (at != std::string::npos) {
    // For "/a/b" the search from 1 skips the root slash, making "/a" and then "/a/b".
    at = folder.find('/', at);
    std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at != std::string::npos) ++at;
  }
  return true;
}

std::string QELFolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace qel2server
