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
#ifndef QELSAVEFILE_H
#define QELSAVEFILE_H

#include <cstdio>

#include "qelcmn.h"

class QSaveFile {
 public:
  QSaveFile() = default;
  ~QSaveFile() { Abort(); }
  QSaveFile(const QSaveFile &) = delete;
  QSaveFile &operator=(const QSaveFile &) = delete;

  // 0; 42 no path; 11 no memory; 23 the temporary file cannot be created.
  int Begin(const char *path);
  FILE *GetFile() const { return m_pFile; }
  // Writes the file to the disk and renames it over the target: 0; 26 when flushing,
  // syncing, closing or renaming fails (the target is then untouched); 1 without Begin.
  int Commit();
  // Drops the temporary file.
  void Abort();

 private:
  FILE *m_pFile = nullptr;
  char *m_pTemp = nullptr;    // temporary file's path
  char *m_pTarget = nullptr;  // target path
};

#endif
