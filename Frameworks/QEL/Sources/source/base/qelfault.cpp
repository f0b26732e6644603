// Fault injection for tests (see qelfault.h).
#include "qelfault.h"

namespace {

struct FaultSlot {
  uint32_t calls;
  uint32_t failures;
  uint32_t armedAt;  // 0: not armed
  uint32_t flags;
};

FaultSlot g_aFault[QFaultOpCount];

bool ValidOp(QFaultOp op) { return op >= 0 && op < QFaultOpCount; }

}  // namespace

std::atomic<bool> g_bFaultCounting{false};

// Earlier calls stay counted: after 5 calls, arming n = 3 does not fire without QFaultSticky,
// while with it the very next call fails.
void QFaultArm(QFaultOp op, uint32_t n, uint32_t flags) {
  if (!ValidOp(op)) return;
  g_bFaultCounting.store(true, std::memory_order_relaxed);
  g_aFault[op].armedAt = n;
  g_aFault[op].flags = flags;
}

void QFaultReset() {
  for (FaultSlot &slot : g_aFault) slot = FaultSlot{};
  g_bFaultCounting.store(true, std::memory_order_relaxed);
}

void QFaultOff() {
  for (FaultSlot &slot : g_aFault) slot = FaultSlot{};
  g_bFaultCounting.store(false, std::memory_order_relaxed);
}

uint32_t QFaultCalls(QFaultOp op) { return ValidOp(op) ? g_aFault[op].calls : 0; }

uint32_t QFaultFailures(QFaultOp op) { return ValidOp(op) ? g_aFault[op].failures : 0; }

bool QFaultCount(QFaultOp op) {
  if (!ValidOp(op)) return false;
  FaultSlot &slot = g_aFault[op];
  // Stops at the maximum instead of wrapping to 0, so a sticky fault stays on once its call has
  // come.
  if (slot.calls != UINT32_MAX) ++slot.calls;
  if (slot.armedAt == 0) return false;
  // With armedAt 3, calls 1 and 2 pass; a one-time fault then hits call 3 alone, a sticky one
  // calls 3, 4, 5 and on.
  bool fail = (slot.flags & QFaultSticky) ? slot.calls >= slot.armedAt : slot.calls == slot.armedAt;
  if (fail) ++slot.failures;
  return fail;
}

// Looks at the flag alone, so ask only after QFaultHit(QFaultWrite) has answered true.
bool QFaultTornWrite() { return (g_aFault[QFaultWrite].flags & QFaultTorn) != 0; }
