// Whole-file rewrite: the new contents go to a temporary file beside the target (mkstemp,
// 0600) that replaces the target only when complete, so a failed or interrupted save leaves
// the old file as it was.
//
//   QSaveFile save;
//   if (save.Begin(path) != 0) ...   // 23: the temporary file cannot be created
//   QELWriteFile(save.GetFile(), ...);
//   status = save.Commit();          // flush, fsync, rename; 26 when that fails
//
// A save neither committed nor aborted is aborted by the destructor (the temporary file is
// removed, the target untouched).
//
// Every replacement of a file by a complete temporary one goes through QSaveReplace: the
// file synced, renamed over the target, the folder synced, so that after a power loss the
// folder names the new file (saves, copies, dictionary builds).
#ifndef QELSAVEFILE_H
#define QELSAVEFILE_H

#include <cstdio>

#include "qelcmn.h"

// Syncs and closes file (when given; the caller synced it otherwise), renames temp over
// target and syncs the target's folder: 0, or 26 when a step fails (the target is then
// untouched unless the rename happened; temp is left to the caller).
int QSaveReplace(FILE *file, const char *temp, const char *target);
// Syncs the folder that holds path: 0, or 26.
int QSyncFolderOf(const char *path);
// Removes what crashed saves and builds left beside the file at path: regular files of the
// user named "<name>.XXXXXX" (name: the file's own), "@body.XXXXXX" or "@owt.XXXXXX" (six
// letters or digits, as mkstemp makes them) last changed before this process started.
// Answers the number removed.
int QSaveCleanLeftovers(const char *path);
// Once per path and process, at a program's first read or save of the file: what crashed
// saves of it left ("<name>.XXXXXX" only).
void QSaveCleanLeftoversOnce(const char *path);

class QSaveFile {
 public:
  QSaveFile() = default;
  ~QSaveFile() { Abort(); }
  QSaveFile(const QSaveFile &) = delete;
  QSaveFile &operator=(const QSaveFile &) = delete;

  // 0; 42 no path; 11 no memory; 23 the temporary file cannot be created.
  int Begin(const char *path);
  FILE *GetFile() const { return m_pFile; }
  // Writes the file to the disk, renames it over the target and syncs the folder
  // (QSaveReplace): 0; 26 when flushing, syncing, closing or renaming fails (the target is
  // then untouched) or the folder's sync fails; 1 without Begin.
  int Commit();
  // Drops the temporary file.
  void Abort();

 private:
  FILE *m_pFile = nullptr;
  char *m_pTemp = nullptr;    // temporary file's path
  char *m_pTarget = nullptr;  // target path
};

#endif
