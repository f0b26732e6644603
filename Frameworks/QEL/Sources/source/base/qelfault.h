// Fault injection for tests: makes the n-th low-level file operation of a kind fail.
//
// Every file operation of the engine's file layer (qelfile.cpp) asks QFaultHit() before it
// touches the system; when the armed call comes, the operation fails the way the system
// would have failed it and reports the status of that operation:
//
//   QFaultRead      QELReadFile/QELReadFile2 (and every stream read): nothing read, 25
//   QFaultWrite     QELWriteFile/QELWriteFile2 (and every stream write): 26
//   QFaultSeek      QELSeekFile, QELSetFilePos: 24
//   QFaultSync      QELFlushFile, QELSyncFile: 1
//   QFaultTruncate  QELTruncateFile: 26
//   QFaultClose     QELCloseFile: the handle is released, the result is 1
//
// Counting starts at QFaultReset(); QFaultCalls() tells how many operations of a kind ran
// since, so a test can run an operation once to count its writes, then repeat it with
// QFaultArm(QFaultWrite, k) for every k from 1 to that count.
//
// The state is process-wide and not thread-safe, like the engine itself. Nothing counts
// until the first QFaultReset() or QFaultArm(); the product calls neither, so its check is
// one relaxed load of a flag that stays false.
#ifndef QELFAULT_H
#define QELFAULT_H

#include <atomic>
#include <cstdint>

enum QFaultOp : int {
  QFaultRead = 0,
  QFaultWrite,
  QFaultSeek,
  QFaultSync,
  QFaultTruncate,
  QFaultClose,
  QFaultOpCount
};

// Flags of QFaultArm.
inline constexpr uint32_t QFaultOnce = 0;    // only the n-th call fails
inline constexpr uint32_t QFaultSticky = 1;  // the n-th call and every later one fail
inline constexpr uint32_t QFaultTorn = 2;    // a failing write first writes half its bytes

// Arms op to fail at its n-th call counted from the last reset (n >= 1); n = 0 disarms op.
void QFaultArm(QFaultOp op, uint32_t n, uint32_t flags = QFaultOnce);
// Disarms every kind and sets every count to 0.
void QFaultReset();
// Calls of op since the last reset, failed ones included.
uint32_t QFaultCalls(QFaultOp op);
// Failures injected into op since the last reset.
uint32_t QFaultFailures(QFaultOp op);

// Disarms every kind and stops counting (the state before the first reset or arm).
void QFaultOff();

// Set by a reset or arm, cleared by QFaultOff.
extern std::atomic<bool> g_bFaultCounting;
// Counts one call of op and answers true when it must fail.
bool QFaultCount(QFaultOp op);

// For the file layer: counts one call of op and answers true when it must fail.
inline bool QFaultHit(QFaultOp op) {
  if (!g_bFaultCounting.load(std::memory_order_relaxed)) [[likely]]
    return false;
  return QFaultCount(op);
}
// For the file layer: true when the write failing now should be torn.
bool QFaultTornWrite();

// Resets on entry and on exit, so a test cannot leak an armed fault into the next one.
class QFaultScope {
 public:
  QFaultScope() { QFaultReset(); }
  ~QFaultScope() { QFaultReset(); }
  QFaultScope(const QFaultScope &) = delete;
  QFaultScope &operator=(const QFaultScope &) = delete;
};

#endif
