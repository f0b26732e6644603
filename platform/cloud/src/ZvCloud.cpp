/*
 * Turns the cloud folder's operations into plain file system calls: the folder's path is asked for
 * anew on each call, items are moved, replaced or removed with rename and unlink, and the folders
 * whose entries matter are synced afterwards. A careful write takes three steps in order: a
 * private folder is made on the destination's file system, the caller writes the new file there,
 * and a last rename puts it over the original. Conflict versions are found by matching the names
 * in the file's folder and dated by stat, and can then be compared and removed one by one.
 */
#include "ZvCloud.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvDurable.h"
#include "ZvPlist.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

bool fail(int *error, int value) {
  if (error) *error = value;
  return false;
}

// name.ext -> {"name", ".ext"}; a leading dot is no extension.
std::pair<std::string, std::string> splitExtension(const std::string &name) {
  size_t dot = name.find_last_of('.');
  // "a.b.nudic" splits at its last dot into "a.b" and ".nudic"; ".hidden" has its only dot at 0
  // and stays whole.
  if (dot == std::string::npos || dot == 0) return {name, std::string()};
  return {name.substr(0, dot), name.substr(dot)};
}

// The nearest existing folder at or above path.
std::string existingAncestor(std::string path) {
  struct stat st;
  // A plain file on the way is passed over like a missing name, since only a folder ends the
  // climb; the root is the last resort.
  while (!path.empty() && path != "/") {
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    path = ZvFolderOf(path);
  }
  return "/";
}

bool makeFolders(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = ZvFolderOf(path);
  // mkdir makes only the last part of a path, so the parents come first; a path that is its own
  // parent ends the recursion.
  if (parent != path && !makeFolders(parent)) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool isInside(const std::string &path, const std::string &folder) {
  // The added slash keeps "/a/cloud2" from counting as inside "/a/cloud". Only the text is
  // compared, so links are not resolved.
  return !folder.empty() && (path == folder || path.compare(0, folder.size() + 1, folder + "/") == 0);
}

}  // namespace

std::string ZvCloudFolder() { return VoFileDefaults::iCloudDriveURL(); }

bool ZvCloudIsAvailable() { return !ZvCloudFolder().empty(); }

bool ZvCloudStartDownloading(const std::string &path, int *error) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return fail(error, errno);
  return true;
}

bool ZvCloudSetUbiquitous(const std::string &item, const std::string &destination, int *error) {
  struct stat st;
  if (lstat(item.c_str(), &st) != 0) return fail(error, errno);
  if (lstat(destination.c_str(), &st) == 0) return fail(error, EEXIST);
  // The check above can be outrun by another process, so RENAME_NOREPLACE makes the kernel test
  // and rename in one step.
  if (renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
    return fail(error, errno);
  ZvSyncFolder(ZvFolderOf(destination));
  ZvSyncFolder(ZvFolderOf(item));
  return true;
}

std::string ZvCloudItemReplacementDirectory(const std::string &destination, int *error) {
  std::string anchor = existingAncestor(ZvFolderOf(destination));
  struct stat target;
  if (stat(anchor.c_str(), &target) != 0) {
    fail(error, errno);
    return std::string();
  }
  // Prefer the user's cache folder, else the top of the destination's file system below
  // the cloud folder's parent, else the folder itself.
  std::vector<std::string> candidates;
  std::string home = VoFileDefaults::homePath();
  if (!home.empty()) candidates.push_back(home + "/.cache/Zorivane2/TemporaryItems");
  std::string cloud = ZvCloudFolder();
  // When the cloud folder is itself a mount point, the folder above it has another st_dev and is
  // not offered.
  if (!cloud.empty() && isInside(anchor, cloud)) {
    std::string above = existingAncestor(ZvFolderOf(cloud));
    struct stat st;
    if (stat(above.c_str(), &st) == 0 && st.st_dev == target.st_dev) candidates.push_back(above + "/.TemporaryItems");
  }
  candidates.push_back(anchor + "/.TemporaryItems");
  int last = EXDEV;
  for (const std::string &base : candidates) {
    std::string ancestor = existingAncestor(base);
    struct stat st;
    // A rename cannot cross file systems, so a candidate is judged by its nearest existing folder
    // before anything is made there.
    if (stat(ancestor.c_str(), &st) != 0 || st.st_dev != target.st_dev) continue;
    if (!makeFolders(base)) {
      last = errno;
      continue;
    }
    std::string pattern = base + "/Replacement-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the path of the new folder, made
    // with mode 0700.
    if (mkdtemp(pattern.data()) == nullptr) {
      last = errno;
      continue;
    }
    return pattern;
  }
  fail(error, last);
  return std::string();
}

bool ZvCloudReplaceItem(const std::string &original, const std::string &replacement, int *error) {
  struct stat st;
  if (lstat(replacement.c_str(), &st) != 0) return fail(error, errno);
  if (rename(replacement.c_str(), original.c_str()) != 0) return fail(error, errno);
  ZvSyncFolder(ZvFolderOf(original));
  return true;
}

bool ZvCloudIsConflictName(const std::string &file, const std::string &candidate) {
  auto [stem, ext] = splitExtension(file);
  std::string prefix = stem + " (conflict ";
  std::string suffix = ")" + ext;
  // At least one character must stand between the two parts: for "user.nudic" they take 15 and 7,
  // so "user (conflict ).nudic" with 22 is refused. Without this, all_of would accept an empty
  // number.
  if (candidate.size() <= prefix.size() + suffix.size()) return false;
  if (candidate.compare(0, prefix.size(), prefix) != 0) return false;
  if (candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  std::string number = candidate.substr(prefix.size(), candidate.size() - prefix.size() - suffix.size());
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ZvCloudConflictVersionPath(const std::string &path, unsigned n) {
  auto [stem, ext] = splitExtension(ZvNameOf(path));
  return ZvFolderOf(path) + "/" + stem + " (conflict " + std::to_string(n) + ")" + ext;
}

std::vector<ZvCloudFileVersion> ZvCloudConflictVersions(const std::string &path) {
  std::vector<ZvCloudFileVersion> out;
  std::string folder = ZvFolderOf(path), file = ZvNameOf(path);
  if (file.empty()) return out;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return out;
  std::vector<std::string> names;
  while (dirent *e = readdir(dir))
    if (ZvCloudIsConflictName(file, e->d_name)) names.emplace_back(e->d_name);
  closedir(dir);
  // readdir promises no order. The sort is by text, so "(conflict 10)" comes before "(conflict
  // 2)".
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    ZvCloudFileVersion v;
    v.path = folder + "/" + n;
    struct stat st;
    if (stat(v.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    v.modified = st.st_mtim;
    out.push_back(v);
  }
  return out;
}

// On equal times the earlier entry wins. The answer points into versions, so it must not outlive
// that vector or a change to it.
const ZvCloudFileVersion *ZvCloudLatestVersion(const std::vector<ZvCloudFileVersion> &versions) {
  const ZvCloudFileVersion *latest = nullptr;
  for (const ZvCloudFileVersion &v : versions)
    if (latest == nullptr || latest->modified.tv_sec < v.modified.tv_sec ||
        (latest->modified.tv_sec == v.modified.tv_sec && latest->modified.tv_nsec < v.modified.tv_nsec))
      latest = &v;
  return latest;
}

bool ZvCloudResolveVersion(const ZvCloudFileVersion &version, int *error) {
  if (unlink(version.path.c_str()) != 0) return fail(error, errno);
  ZvSyncFolder(ZvFolderOf(version.path));
  return true;
}

bool ZvCloudWriteSetUpFlag() {
  std::string path = VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain);
  ZvPlistValue domain;
  // A dictionary that was read keeps its other keys, as the whole domain is written back below.
  if (!ZvPlistReadFile(path, &domain) || !domain.dictionaryValue()) domain = ZvPlistValue::dictionary();
  domain.set("setup_iclouddrive", ZvPlistValue::integer(1));
  makeFolders(ZvFolderOf(path));
  return ZvPlistWriteFile(path, domain, ZvPlistFormat::XML);
}
