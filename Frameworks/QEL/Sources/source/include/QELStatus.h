/* Status codes returned by every engine function that can fail. */
#ifndef QEL_STATUS_H
#define QEL_STATUS_H

#include "QELDefs.h"

/* A plain 32-bit signed integer, to which the constants below convert implicitly. Success is 0, so
   a status used directly as a condition is true for every other code; compare it with QS_Success
   instead. */
typedef int32_t QELStatus;

/* Other headers quote these codes as bare numbers: QELTanDic.h documents 45, 202 and 205, which
   are QS_NoData, QS_BadDictionary and QS_NoDictionary here. */
enum {
  QS_Success = 0,
  QS_Failed = 1,
  QS_NoMemory = 11,
  QS_ReadOnly = 22,
  QS_CannotOpen = 23,
  QS_SeekError = 24,
  QS_ReadError = 25,
  QS_WriteError = 26,
  QS_EndOfFile = 27,
  QS_NotReady = 31,
  QS_NotSupported = 41,
  QS_BadArgument = 42,
  QS_NoAnalyser = 43,
  QS_BadMode = 44,
  QS_NoData = 45,
  QS_BufferTooSmall = 46,
  QS_NotImplemented = 47,
  QS_EmptyInput = 101,
  QS_TextBufferTooSmall = 103,
  QS_TooManyClauses = 104,
  QS_NoClauseCandidate = 105,
  QS_CandidateTableFull = 106,
  QS_RomanIncomplete = 112,
  QS_NotUserDictionary = 201,
  QS_BadDictionary = 202,
  QS_NoRoom = 203,
  QS_AlreadyMounted = 204,
  QS_NoDictionary = 205,
  QS_TempClosed = 206,
  QS_LongerKey = 211,
  QS_NotFound = 212,
  QS_Incomplete = 213,
  QS_TooManyRecords = 221,
  QS_Duplicate = 222,
  QS_NoReading = 223,
  QS_ReadingTooLong = 224,
  QS_NoNotation = 225,
  QS_NotationTooLong = 226,
  QS_BadPartOfSpeech = 227,
  QS_CommentTooLong = 230,
  QS_MoreData = 888,
  QS_PostalStorageError = 999
};

#endif
