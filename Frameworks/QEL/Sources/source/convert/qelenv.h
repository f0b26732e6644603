// Environment of one conversion context: fifteen 16-bit switches (the context's properties
// 1-10, 14, 15, 17-19), the dictionary paths to mount and the conversion log's path.
//
// Environment file: lines separated by CR, LF or both. The first four bytes of a line are
// its key; tabs, spaces and '=' after it are skipped; a switch key takes up to four
// hexadecimal digits, DICT/MDIC/UDIC/EDIC and CLOG the rest of the line. The file written
// by SaveFile has the fifteen switch lines ("WLSW=017F"), one "DICT=" line per path and a
// "CLOG=" line when there is a log path, each ended by a single CR.
#ifndef QELENV_H
#define QELENV_H

#include <cstdint>

#include "qelcmn.h"

// Property ids of a conversion context. 11-13 are answered by the context itself; 16 is the
// log path; the others are the switches held here.
enum QELPropertyId : uint16_t {
  QELPropCode = 1,          // CODE: code of byte-string texts
  QELPropConnect = 2,       // COSW: tails with tail flag 1 allowed
  QELPropLink = 3,          // LISW: tails with tail flag 2 allowed
  QELPropLearn = 4,         // WLSW: learning switches (QELEndFlags bits)
  QELPropYorei = 5,         // YRSW: usage-example switches
  QELPropOkuri = 6,         // OKRG: okurigana mode
  QELPropCorrect = 7,       // ATCM: reading auto-correction kinds
  QELPropCorrectType = 8,   // ATCT: auto-correction type (masks ATCM)
  QELPropGakunen = 9,       // GKNF: kanji grade and rule flags
  QELPropYoreiDepth = 10,   // YRDS: preceding clauses used as context, 1-15
  QELPropRequisite = 11,    // requisite field score (context)
  QELPropBunyaReset = 12,   // field reset count (context)
  QELPropBunya = 13,        // current fields (context)
  QELPropTrigram = 14,      // TRIC: second look-ahead level
  QELPropRirekiUser = 15,   // RUSW: history prediction from the user dictionary
  QELPropLogPath = 16,      // CLOG: conversion log path
  QELPropDate = 17,         // DCSW: date and time candidates
  QELPropRirekiMain = 18,   // RMSW: history prediction from the main dictionary
  QELPropRirekiAuto = 19    // RASW: history entries registered as automatic words
};

enum { QENV_SWITCHES = 15, QENV_MAXDICT = 16 };

class QEnvMgr : public QCStatus {
 public:
  QEnvMgr();
  explicit QEnvMgr(const char *path);  // defaults, then LoadFile (its result is not kept)
  ~QEnvMgr() override;
  QEnvMgr(const QEnvMgr &) = delete;
  QEnvMgr &operator=(const QEnvMgr &) = delete;

  // The switches back to their defaults (paths and log path unchanged).
  void SetDefault();
  // Clears paths and log path, sets the defaults, then LoadFile.
  int SetEnv(const char *path);
  // 1 the file cannot be opened; 11 no memory; 25 it cannot be read; else the dictionary
  // paths are replaced by the file's and the switches it names are set: 0.
  int LoadFile(const char *path);
  // Parses environment-file bytes as LoadFile does after reading them.
  int LoadData(const uint8_t *data, uint32_t size);
  // Writes the environment file (through a temporary file renamed over path): 0; 1 it
  // cannot be created; 26 a write failed (path is then untouched).
  int SaveFile(const char *path);

  // id 16: the log path (value, size in bytes). Other ids: a 16-bit value with size 2 (id 10
  // clamped to 1-15); 1 for a missing value, another size or an unknown id.
  int SetProperty(uint16_t id, const void *value, uint16_t size);
  // id 16: the log path with its terminator (empty when none) when shorter than size, else 1.
  // Other ids: the 16-bit switch into a 2-byte out. 1 otherwise.
  int GetProperty(uint16_t id, void *out, uint16_t size) const;
  // The switch value; id 7 masked as ATCT says; 0 for ids 11-13, 16 and unknown ids.
  uint16_t GetPropertyInt(uint16_t id) const;

  // Appends a copy of the path (the first len bytes): 1 for null or when 16 are held, 11
  // no memory.
  int SetDicPath(const char *path);
  int SetDicPath(const char *path, uint16_t len);
  const char *GetDicPath(uint16_t index) const;  // null beyond the count
  uint16_t GetDicCount() const { return m_nDicCount; }
  void ClearDicPath();

  // A null or empty path clears the log path; 11 no memory.
  int SetLogPath(const char *path);
  int SetLogPath(const char *path, uint16_t len);
  const char *GetLogPath() const { return m_pLogPath; }
  void ClearLogPath();

 private:
  uint16_t m_aSwitch[QENV_SWITCHES];   // in property order: 1-10, 14, 15, 17, 18, 19
  uint16_t m_nDicCount = 0;
  char *m_pDicPath[QENV_MAXDICT] = {};
  char *m_pLogPath = nullptr;
};

#endif
