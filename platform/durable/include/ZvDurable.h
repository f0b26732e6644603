// What every save that replaces a file needs beside the write itself: the folder synced
// after a rename (so that after a power loss the folder names the new file) and the
// temporary files of crashed saves removed.
//
// Thread-safe: no shared state but the process's load time.
#ifndef ZV_DURABLE_H
#define ZV_DURABLE_H

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// The folder that holds path ("." for a bare name, "/" for a file in the root).
std::string ZvFolderOf(const std::string &path);
// The last part of path.
std::string ZvNameOf(const std::string &path);

// Makes folder and its missing parents, those it makes private to the user (0700), each
// synced into its parent. False for an empty name, or when something other than a folder
// stands in the way or a folder cannot be made or synced.
bool ZvMakeFolders(const std::string &folder);

// Replaces the file at path with size bytes: a temporary file "." + name + ".XXXXXX" in its
// folder, with the mode of the file it replaces (else 0600), written and synced, renamed over
// path, then the folder synced. False when a step fails: path is then as it was (unless only
// the folder's sync failed) and the temporary file gone. Leftovers of crashed saves are the
// caller's (ZvRemoveLeftovers with the prefix "." + name).
bool ZvReplaceFile(const std::string &path, const void *bytes, size_t size);

// Opens the files a build writes for shipping (data every user's programs read) to every
// user: mode 0644, where ZvReplaceFile and the engine's writers make new files private.
// False when one cannot be changed (logged with its name).
bool ZvShareWithEveryUser(std::initializer_list<std::string> paths);

// fsync of a folder, so that renames and removals in it reach the disk. False when the
// folder cannot be opened or the sync fails.
bool ZvSyncFolder(const std::string &folder);
bool ZvSyncFolderOf(const std::string &path);

// True when name is prefix + "." + six letters or digits, as mkstemp makes them.
bool ZvIsMkstempName(std::string_view name, std::string_view prefix);

// Removes, from the folder of path, the temporary files of saves that crashed: regular
// files of this user named after one of prefixes (ZvIsMkstempName) and last changed before
// this process started, so that no save under way is touched. removed(name) is called for
// each. Answers how many went.
int ZvRemoveLeftovers(const std::string &path, std::initializer_list<std::string_view> prefixes,
                      void (*removed)(const std::string &folder, const char *name) = nullptr);

// Moves the damaged file at path aside, to "<name>.damaged-YYYYMMDD-HHMMSS" (local time; "-2",
// "-3"… added while that name is taken) in its folder, and syncs the folder, so that whatever
// replaces the file never overwrites it. The new path, or empty when the file cannot be moved
// (it is then as it was).
std::string ZvKeepDamaged(const std::string &path);

#endif
