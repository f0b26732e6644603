// The session's command table: for every command code the keys and menus can send, the road
// that takes it and its handler. The dispatcher looks codes up here; the focus states in
// which a code is accepted are its effective validity bits (VoCommand.h).
#ifndef VO_SESSION_COMMAND_TABLE_H
#define VO_SESSION_COMMAND_TABLE_H

#include "VoCommand.h"

#include <cstdint>
#include <span>

class TextInputClient;
class VoSessionController;

// Who takes a code. The four state groups are asked by the code's validity bits (only the
// first group the bits meet); the later roads take codes of any state, in this order, and
// the application delegate last.
enum class VoCommandRoad : uint8_t {
  kIdle,          // validity 0x100 or 0x200
  kRaw,           // 0x400 or 0x2000 (raw and clause boundary)
  kConverted,     // 0x800
  kCandidates,    // 0x1000 or 0x10000
  kSmartHistory,  // only while the smart-history window shows
  kTools,
  kPalettes,
  kShortcutMenu,
  kHandwriting,
  kApplication,   // the application delegate
};

using VoCommandHandler = int (VoSessionController::*)(VoCommandCode, TextInputClient *);

// A state in which no code is swallowed.
inline constexpr VoFocusMode kVoFocusNever = 0xFF;

struct VoCommandRow {
  VoCommandCode code;
  VoCommandRoad road;
  VoCommandHandler handler;  // null: done without effect (or, on the application road, the delegate)
  const char *handlerName;
  // The state in which the code is swallowed before any road (done, logged "neglect");
  // kVoFocusIdleSelection: idle with a selection of non-zero length at the client.
  VoFocusMode neglectIn = kVoFocusNever;

  bool acceptedIn(VoFocusMode focus) const { return VoCommandValidInFocus(code, focus); }
};

std::span<const VoCommandRow> VoSessionCommandTable();
// The row of a code, or null.
const VoCommandRow *VoFindCommandRow(VoCommandCode code);
// The state group a code's validity bits send it to (kIdle..kCandidates), false when none.
bool VoCommandGroupRoad(VoCommandCode code, VoCommandRoad *road);

// While the smart-history window shows, these codes go first to the smart-history road, as
// the code passed.
struct VoSmartHistoryKey {
  VoCommandCode code;
  VoCommandCode passed;
  VoCommandHandler handler;
  const char *handlerName;
};
std::span<const VoSmartHistoryKey> VoSmartHistoryKeys();

#endif
