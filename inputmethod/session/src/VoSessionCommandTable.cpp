// The command table: codes (or runs of codes) with their road and handler.
#include "VoSessionCommandTable.h"

#include "VoSessionController.h"

#include <algorithm>
#include <vector>

namespace {

using Ctl = VoSessionController;
using Road = VoCommandRoad;

// A run of codes first..last taken by one handler.
struct CodeRun {
  // Both ends are inclusive, so a single command is written with the same code twice.
  VoCommandCode first, last;
  Road road;
  VoCommandHandler handler;
  const char *name;
  // Rows that leave this out get kVoFocusNever; just the neglect rows and kVoCmdBoundary4 name a
  // state.
  VoFocusMode neglectIn = kVoFocusNever;
};

// Expands to two initializers, the member pointer and its spelling as a string, so a handler and
// its name cannot drift apart when one is renamed.
#define H(m) &Ctl::m, #m
// Fills the same two fields as H for commands without a handler. The name is then an empty string
// rather than null, while the handler is null and has to be tested before a call.
#define NONE nullptr, ""

// The order here is for reading, since ExpandRuns sorts the result. Runs must not overlap: a code
// present twice would give two rows, VoFindCommandRow returns one of them, and std::sort does not
// promise which comes first. A range also takes in every code between its ends, so a new code
// numbered inside a run gets that run's handler.
const CodeRun kRuns[] = {
    // Swallowed in one state; taken by no handler otherwise unless named.
    {kVoCmdNeglectIdle, kVoCmdNeglectIdle, Road::kIdle, NONE, kVoFocusIdle},
    {kVoCmdNeglectIdleSelection, kVoCmdNeglectIdleSelection, Road::kIdle, NONE, kVoFocusIdleSelection},
    {kVoCmdNeglectRaw, kVoCmdNeglectRaw, Road::kRaw, NONE, kVoFocusRaw},
    {kVoCmdNeglectConverted, kVoCmdNeglectConverted, Road::kConverted, NONE, kVoFocusConverted},
    {kVoCmdNeglectCandidates, kVoCmdNeglectCandidates, Road::kCandidates, H(cmdSwallow), kVoFocusCandidates},
    {kVoCmdBoundary4, kVoCmdBoundary4, Road::kRaw, H(cmdKugiri), kVoFocusClauseBoundary},

    // Idle.
    {kVoCmdIdleSpace, kVoCmdIdleSpaceOtherWidth, Road::kIdle, H(cmdInput)},
    {kVoCmdCancelLastCommit, kVoCmdCancelLastCommit, Road::kIdle, H(cmdCancelLastFix)},
    {kVoCmdReconvertSelection, kVoCmdReconvertSelection, Road::kIdle, H(cmdReconvert)},
    {kVoCmdReinput, kVoCmdPassKey, Road::kIdle, H(cmdInput)},
    {kVoCmdKanaDoubleStroke, kVoCmdKanaDoubleStroke, Road::kIdle, H(cmdReconvert)},
    {kVoCmdEisuDoubleStroke, kVoCmdEisuDoubleStroke, Road::kIdle, H(cmdReconvert)},
    {kVoCmdHistoryConvert, kVoCmdHistoryConvert, Road::kIdle, H(cmdCvtHistory)},
    {kVoCmdSynonymConvert, kVoCmdJapaneseToEnglish, Road::kIdle, H(cmdCvtRuigigo)},
    {kVoCmdCharTypeHiragana, kVoCmdCharTypeHalfWidth, Road::kIdle, H(cmdCvtCharType)},
    {kVoCmdRawCharType1, kVoCmdRawCharType6, Road::kIdle, H(cmdCvtRaw)},
    {kVoCmdAlternateGlyph, kVoCmdAlternateGlyph, Road::kIdle, H(cmdCvtAlternate)},
    {kVoCmdAddressBook, kVoCmdAddressBook, Road::kIdle, H(cmdCvtAddress)},
    {kVoCmdRadical, kVoCmdRadical, Road::kIdle, H(cmdCvtRadical)},
    {kVoCmdModeHiragana, kVoCmdModeCode, Road::kIdle, H(cmdInputMode)},
    {kVoCmdPrivateMode, kVoCmdPrivateMode, Road::kIdle, H(cmdPrivateMode)},

    // Raw and clause boundary.
    {kVoCmdConvert, kVoCmdConvert, Road::kRaw, H(cmdCvtQel)},
    {kVoCmdNoConvert, kVoCmdNoConvert, Road::kRaw, H(cmdCvtNothing)},
    {kVoCmdConvertDictSet1, kVoCmdConvertDictSet4, Road::kRaw, H(cmdCvtQel)},
    {kVoCmdCaretPrevious, kVoCmdCaretEnd, Road::kRaw, H(cmdCaretMove)},
    {kVoCmdClearReading, kVoCmdClearReading, Road::kRaw, H(cmdRawClear)},
    {kVoCmdDeleteBefore, kVoCmdDeleteAfter, Road::kRaw, H(cmdRawBackspace)},
    {kVoCmdHistoryConvertReading, kVoCmdHistoryConvertReading, Road::kRaw, H(cmdCvtHistory)},
    {kVoCmdCommitHead, kVoCmdCommitTail, Road::kRaw, H(cmdFixPart)},
    {kVoCmdRawSpace, kVoCmdRawInputUnhandled, Road::kRaw, H(cmdInput)},
    {kVoCmdBoundary1, kVoCmdBoundary3, Road::kRaw, H(cmdKugiri)},
    {kVoCmdConvertReading, kVoCmdConvertReading, Road::kRaw, H(cmdCvtQel)},
    {kVoCmdCommitAll, kVoCmdCommitAll, Road::kRaw, H(cmdFixAll)},
    {kVoCmdCommitPart1, kVoCmdCommitPart2, Road::kRaw, H(cmdFixPart)},
    {kVoCmdCommitAllNoLearning, kVoCmdCommitAllNoLearning, Road::kRaw, H(cmdFixAll)},
    {kVoCmdDeleteAll, kVoCmdDeleteAll, Road::kRaw, H(cmdDeleteAll)},

    // Converted.
    {kVoCmdClausePrevious, kVoCmdClauseLast, Road::kConverted, H(cmdCursMove)},
    {kVoCmdRevertClause, kVoCmdRevertClause2, Road::kConverted, H(cmdCvtRevert)},
    {kVoCmdBackspaceConverted, kVoCmdDeleteClause, Road::kConverted, H(cmdCvtBackspace)},
    {kVoCmdClauseShrink, kVoCmdClauseExtend, Road::kConverted, H(cmdCvtResize)},
    {kVoCmdClauseBoundary, kVoCmdClauseBoundary2, Road::kConverted, H(cmdKugiri)},
    {kVoCmdPreviousCandidate, kVoCmdNextCandidate2, Road::kConverted, H(cmdSelectCand)},

    // Candidates.
    {kVoCmdCandFirst, kVoCmdCandNextPage, Road::kCandidates, H(cmdSelectCand)},
    {kVoCmdCandCommit, kVoCmdCandCommit, Road::kCandidates, H(cmdCandFix)},
    {kVoCmdCandCommitLabel1, kVoCmdCandCommitLabel10, Road::kCandidates, H(cmdCandFixSel)},
    {kVoCmdCandCommit2, kVoCmdCandCommit3, Road::kCandidates, H(cmdCandFix)},
    {kVoCmdCandCommitFront, kVoCmdCandCommitFront, Road::kCandidates, H(cmdCandFixFront)},
    {kVoCmdCandCancel, kVoCmdCandCancel, Road::kCandidates, H(cmdCandCancel)},
    {kVoCmdCandWordInfo, kVoCmdCandWordInfo, Road::kCandidates, H(cmdCandInfo)},
    {kVoCmdCandSort1, kVoCmdCandSort0, Road::kCandidates, H(cmdSortCand)},
    {kVoCmdCandDelete, kVoCmdCandDelete, Road::kCandidates, H(cmdCandDelete)},
    {kVoCmdFurtherListOpen, kVoCmdFurtherListReturn, Road::kCandidates, H(cmdCandNav)},

    // Smart history (no state group: only while its window shows).
    {kVoCmdSmartHistoryPrevious, kVoCmdSmartHistoryNext, Road::kSmartHistory, H(cmdSmartRireki)},
    {kVoCmdSmartHistoryChoose, kVoCmdSmartHistoryChoose, Road::kSmartHistory, H(cmdSmartRireki)},

    // Any state.
    {kVoCmdWordRegister, kVoCmdToolKeyAssign, Road::kTools, H(cmdTool)},
    {kVoCmdPaletteLeft, kVoCmdPaletteNewline, Road::kPalettes, H(cmdPlugIns)},
    {kVoCmdPalette1, kVoCmdPalette9, Road::kPalettes, H(cmdPlugIns)},
    {kVoCmdPaletteClose, kVoCmdPaletteClose, Road::kPalettes, H(cmdPlugIns)},
    {kVoCmdShortcutMenu, kVoCmdShortcutMenu, Road::kShortcutMenu, H(cmdShortCutMenu)},
    {kVoCmdHandwriting, kVoCmdHandwriting, Road::kHandwriting, H(cmdHandWriting)},
    {kVoCmdAbout, kVoCmdAbout, Road::kApplication, NONE},
    {kVoCmdHelp, kVoCmdHelp, Road::kApplication, NONE},
    {kVoCmdSupport, kVoCmdSupport, Road::kApplication, NONE},
};

// Pairs an incoming code with the smart history code it stands for. The ordinary next and previous
// candidate commands, in both variants, map to the smart history moves, while the smart history
// codes map to themselves. Deletion keeps its own code and goes to cmdCandDelete, which is why the
// handler is stored per entry.
const VoSmartHistoryKey kSmartKeys[] = {
    {kVoCmdNextCandidate, kVoCmdSmartHistoryNext, H(cmdSmartRireki)},
    {kVoCmdNextCandidate2, kVoCmdSmartHistoryNext, H(cmdSmartRireki)},
    {kVoCmdPreviousCandidate, kVoCmdSmartHistoryPrevious, H(cmdSmartRireki)},
    {kVoCmdPreviousCandidate2, kVoCmdSmartHistoryPrevious, H(cmdSmartRireki)},
    {kVoCmdSmartHistoryPrevious, kVoCmdSmartHistoryPrevious, H(cmdSmartRireki)},
    {kVoCmdSmartHistoryNext, kVoCmdSmartHistoryNext, H(cmdSmartRireki)},
    {kVoCmdSmartHistoryChoose, kVoCmdSmartHistoryChoose, H(cmdSmartRireki)},
    {kVoCmdCandDelete, kVoCmdCandDelete, H(cmdCandDelete)},
};

#undef H
#undef NONE

// Turns each run into one row per code, copying the road, handler, name and neglect state. A run
// from 20 to 23 gives four rows, and one with equal ends gives a single row. A run whose first
// code is above its last would silently give none.
std::vector<VoCommandRow> ExpandRuns() {
  std::vector<VoCommandRow> rows;
  for (const CodeRun &r : kRuns)
    for (VoCommandCode c = r.first; c <= r.last; ++c) rows.push_back({c, r.road, r.handler, r.name, r.neglectIn});
  // VoFindCommandRow does a binary search by code, which works only on rows in ascending order.
  std::sort(rows.begin(), rows.end(), [](const VoCommandRow &a, const VoCommandRow &b) { return a.code < b.code; });
  return rows;
}

const std::vector<VoCommandRow> &CommandRows() {
  // Built on the first call and constant from then on. Because the vector is never resized or
  // freed while the program is running normally, the spans and row pointers handed out below stay
  // valid without a copy.
  static const std::vector<VoCommandRow> rows = ExpandRuns();
  return rows;
}

}  // namespace

// A view of the shared rows, sorted by code rather than in the order of kRuns.
std::span<const VoCommandRow> VoSessionCommandTable() { return CommandRows(); }

// The result points into the shared table, so the caller must not free it. Null means that no run
// covers the code.
const VoCommandRow *VoFindCommandRow(VoCommandCode code) {
  const std::vector<VoCommandRow> &rows = CommandRows();
  auto it = std::lower_bound(rows.begin(), rows.end(), code,
                             [](const VoCommandRow &r, VoCommandCode c) { return r.code < c; });
  // The search stops at the first row whose code is not smaller, which for a gap is the next
  // command. With rows for 5 and 9, asking for 7 lands on 9, so the equality test is what turns
  // this into null.
  return it != rows.end() && it->code == code ? &*it : nullptr;
}

// Derives a road from the group part of the code alone, without looking at the table, so it also
// answers for codes that have no row. When it returns false, *road is left untouched and the
// caller must not read it.
bool VoCommandGroupRoad(VoCommandCode code, VoCommandRoad *road) {
  switch (VoCommandGroup(code)) {
    case kVoCmdGroupIdle: *road = Road::kIdle; return true;
    case kVoCmdGroupRaw: *road = Road::kRaw; return true;
    case kVoCmdGroupConverted: *road = Road::kConverted; return true;
    case kVoCmdGroupCandidates: *road = Road::kCandidates; return true;
    default: return false;
  }
}

// The array is static, so the view stays valid; its entries are not sorted by code and have to be
// scanned.
std::span<const VoSmartHistoryKey> VoSmartHistoryKeys() { return kSmartKeys; }
