// The synchronised cloud folder: the folder VoFileDefaults reports as iCloudDriveURL (none
// when it is unset). Items become "ubiquitous" by being renamed into it; downloads do
// nothing (every item is local); replacement folders are made on the destination's file
// system so that the final rename is one step. A conflict version of a file is a file
// "name (conflict N).ext" beside it; it is dated by its modification time and resolved by
// removing it.
//
// Failures answer false and leave an errno value in *error (when given). Functions keep no
// state: safe on any thread.
#ifndef ZV_CLOUD_H
#define ZV_CLOUD_H

#include <ctime>
#include <string>
#include <vector>

// The cloud folder, or the empty string.
std::string ZvCloudFolder();
bool ZvCloudIsAvailable();

// Asks for the item to be downloaded: nothing to do; false when nothing is at path.
bool ZvCloudStartDownloading(const std::string &path, int *error = nullptr);

// Moves item into the cloud at destination (a rename, then the folder is synced). Fails
// with EEXIST when something is at destination already, EXDEV across file systems.
bool ZvCloudSetUbiquitous(const std::string &item, const std::string &destination, int *error = nullptr);

// A new private folder on the file system of destination (which need not exist yet),
// outside the cloud folder when one on the same file system can be had; the caller removes
// it. Empty on failure.
std::string ZvCloudItemReplacementDirectory(const std::string &destination, int *error = nullptr);

// Replaces the file at original by replacement (rename over it, then the folder is synced).
bool ZvCloudReplaceItem(const std::string &original, const std::string &replacement, int *error = nullptr);

// A conflict version of a file.
struct ZvCloudFileVersion {
  std::string path;
  struct timespec modified {};
};

// Whether candidate (a file name) is a conflict version of file (a file name).
bool ZvCloudIsConflictName(const std::string &file, const std::string &candidate);
// The path of the n-th conflict version of the file at path.
std::string ZvCloudConflictVersionPath(const std::string &path, unsigned n);
// The conflict versions beside the file at path, in name order.
std::vector<ZvCloudFileVersion> ZvCloudConflictVersions(const std::string &path);
// The latest (by modification time) of the versions, or null.
const ZvCloudFileVersion *ZvCloudLatestVersion(const std::vector<ZvCloudFileVersion> &versions);
// Resolves a version: removes it.
bool ZvCloudResolveVersion(const ZvCloudFileVersion &version, int *error = nullptr);

// Writes "setup_iclouddrive" = 1 straight into the input method's preference domain file
// (read, changed, written whole and synced; not through a preference object).
bool ZvCloudWriteSetUpFlag();

#endif
