// Command codes and focus states.
//
// A command code (VoCommandCode) carries in bits 8-16 the focus states in which it is
// valid: bit 8 + j is key-table slot j, and the slots follow the states in the order
// 0, 1, 2, 4, 5, 3, 6, 7, 8. Bit 24 marks a command item placed in a candidate list.
#ifndef VO_COMMAND_H
#define VO_COMMAND_H

#include <cstdint>
#include <initializer_list>

typedef uint32_t VoCommandCode;
typedef uint8_t VoFocusMode;

enum : VoFocusMode {
  kVoFocusIdle = 0,
  kVoFocusIdleSelection = 1,
  kVoFocusRaw = 2,
  kVoFocusClauseBoundary = 3,
  kVoFocusConverted = 4,
  kVoFocusCandidates = 5,
  kVoFocusSmartHistory = 6,
  kVoFocusUnused = 7,
  kVoFocusFurtherList = 8,
};
inline constexpr int kVoFocusStateCount = 9;

// Validity bits.
enum : VoCommandCode {
  kVoCmdValidIdle = 0x100,
  kVoCmdValidIdleSelection = 0x200,
  kVoCmdValidRaw = 0x400,
  kVoCmdValidConverted = 0x800,
  kVoCmdValidCandidates = 0x1000,
  kVoCmdValidClauseBoundary = 0x2000,
  kVoCmdValidSmartHistory = 0x4000,
  kVoCmdValidUnused = 0x8000,
  kVoCmdValidFurtherList = 0x10000,
  kVoCmdCandidateItem = 0x1000000,
};

// Groups, by the first bits a code's effective bits meet.
enum : VoCommandCode {
  kVoCmdGroupIdle = 0x300,
  kVoCmdGroupRaw = 0x2400,
  kVoCmdGroupConverted = 0x800,
  kVoCmdGroupCandidates = 0x11000,
};

// Results of carrying out a command.
enum VoCommandResult : int {
  kVoCmdResultNone = 0,
  kVoCmdResultDone = 1,
  kVoCmdResultPassToClient = 2,
  kVoCmdResultRefused = 3,
  kVoCmdResultNotHandled = 4,
  kVoCmdResultNothingToWorkOn = 5,
};

// The codes.
enum : VoCommandCode {
  kVoCmdIdleSpace = 0x101,
  kVoCmdIdleSpaceOtherWidth = 0x102,
  kVoCmdNeglectIdle = 0x103,
  kVoCmdCancelLastCommit = 0x104,
  kVoCmdReconvertSelection = 0x201,
  kVoCmdNeglectIdleSelection = 0x202,
  kVoCmdReinput = 0x301,
  kVoCmdPassKey = 0x302,
  kVoCmdPaletteLeft = 0x303,
  kVoCmdPaletteRight = 0x304,
  kVoCmdPaletteUp = 0x305,
  kVoCmdPaletteDown = 0x306,
  kVoCmdPaletteNewline = 0x307,
  kVoCmdKanaDoubleStroke = 0x308,
  kVoCmdConvert = 0x401,
  kVoCmdNoConvert = 0x402,
  kVoCmdConvertDictSet1 = 0x403,
  kVoCmdConvertDictSet2 = 0x404,
  kVoCmdConvertDictSet3 = 0x405,
  kVoCmdConvertDictSet4 = 0x406,
  kVoCmdCaretPrevious = 0x407,
  kVoCmdCaretNext = 0x408,
  kVoCmdCaretStart = 0x409,
  kVoCmdCaretEnd = 0x40A,
  kVoCmdClearReading = 0x40B,
  kVoCmdDeleteBefore = 0x40C,
  kVoCmdDeleteAfter = 0x40D,
  kVoCmdNeglectRaw = 0x40E,
  kVoCmdHistoryConvertReading = 0x40F,
  kVoCmdEisuDoubleStroke = 0x509,
  kVoCmdHistoryConvert = 0x701,
  kVoCmdClausePrevious = 0x801,
  kVoCmdClauseNext = 0x802,
  kVoCmdClauseFirst = 0x803,
  kVoCmdClauseLast = 0x804,
  kVoCmdRevertClause = 0x805,
  kVoCmdRevertClause2 = 0x806,
  kVoCmdBackspaceConverted = 0x807,
  kVoCmdDeleteBackwardConverted = 0x808,
  kVoCmdDeleteForwardConverted = 0x809,
  kVoCmdDeleteClause = 0x80A,
  kVoCmdNeglectConverted = 0x80B,
  kVoCmdCommitHead = 0xC01,
  kVoCmdCommitTail = 0xC02,
  kVoCmdCandFirst = 0x1001,
  kVoCmdCandLast = 0x1002,
  kVoCmdCandPreviousPage = 0x1003,
  kVoCmdCandNextPage = 0x1004,
  kVoCmdCandCommit = 0x1005,
  kVoCmdCandCommitLabel1 = 0x1006,  // to 0x100F: labels 1 to 10
  kVoCmdCandCommitLabel10 = 0x100F,
  kVoCmdCandCommit2 = 0x1010,
  kVoCmdCandCommit3 = 0x1011,
  kVoCmdCandCommitFront = 0x1012,
  kVoCmdCandCancel = 0x1013,
  kVoCmdCandWordInfo = 0x1014,
  kVoCmdCandSort1 = 0x1015,
  kVoCmdCandSort2 = 0x1016,
  kVoCmdCandSort0 = 0x1017,
  kVoCmdNeglectCandidates = 0x1018,
  kVoCmdClauseShrink = 0x1801,
  kVoCmdClauseExtend = 0x1802,
  kVoCmdClauseBoundary = 0x1803,
  kVoCmdClauseBoundary2 = 0x1804,
  kVoCmdPreviousCandidate = 0x1805,
  kVoCmdPreviousCandidate2 = 0x1806,
  kVoCmdNextCandidate = 0x1807,
  kVoCmdNextCandidate2 = 0x1808,
  kVoCmdRawSpace = 0x1C01,
  kVoCmdRawSpaceOtherWidth = 0x1C02,
  kVoCmdRawInputUnhandled = 0x1C03,
  kVoCmdSynonymConvert = 0x1E01,
  kVoCmdJapaneseToEnglish = 0x1E02,
  kVoCmdCharTypeHiragana = 0x1E03,
  kVoCmdCharTypeKatakana = 0x1E04,
  kVoCmdCharTypeFullAlnum = 0x1E05,
  kVoCmdCharTypeHalfKatakana = 0x1E06,
  kVoCmdCharTypeHalfAlnum = 0x1E07,
  kVoCmdCharTypeNext = 0x1E08,
  kVoCmdCharTypeCode = 0x1E09,
  kVoCmdCharTypeHalfWidth = 0x1E0A,
  kVoCmdRawCharType1 = 0x1E0B,  // to 0x1E10: character types 1 to 6 of the raw text
  kVoCmdRawCharType6 = 0x1E10,
  kVoCmdAlternateGlyph = 0x1E11,
  kVoCmdAddressBook = 0x1E12,
  kVoCmdRadical = 0x1E13,
  kVoCmdModeHiragana = 0x1F01,
  kVoCmdModeKatakana = 0x1F02,
  kVoCmdModeFullAlnum = 0x1F03,
  kVoCmdModeHalfKatakana = 0x1F04,
  kVoCmdModeHalfAlnum = 0x1F05,
  kVoCmdModeDirect = 0x1F06,
  kVoCmdModeNext = 0x1F07,
  kVoCmdModeHiraganaOrDirect = 0x1F08,
  kVoCmdModeCode = 0x1F09,
  kVoCmdAbout = 0x1F0A,
  kVoCmdWordRegister = 0x1F0C,
  kVoCmdToolPreferences = 0x1F0D,
  kVoCmdToolDictionary = 0x1F0E,
  kVoCmdToolRomaji = 0x1F0F,
  kVoCmdToolKeyAssign = 0x1F10,
  kVoCmdPalette1 = 0x1F11,  // to 0x1F19: palettes 1 to 9
  kVoCmdPalette9 = 0x1F19,
  kVoCmdPaletteClose = 0x1F1A,
  kVoCmdHelp = 0x1F1B,
  kVoCmdPrivateMode = 0x1F1D,
  kVoCmdSupport = 0x1F21,
  kVoCmdShortcutMenu = 0x1F23,
  kVoCmdHandwriting = 0x1F24,
  kVoCmdBoundary1 = 0x2001,
  kVoCmdBoundary2 = 0x2002,
  kVoCmdBoundary3 = 0x2003,
  kVoCmdBoundary4 = 0x2004,
  kVoCmdConvertReading = 0x2401,
  kVoCmdCommitAll = 0x2C01,
  kVoCmdCommitPart1 = 0x2C02,
  kVoCmdCommitPart2 = 0x2C03,
  kVoCmdCommitAllNoLearning = 0x2C04,
  kVoCmdDeleteAll = 0x3C01,
  kVoCmdSmartHistoryPrevious = 0x4001,
  kVoCmdSmartHistoryNext = 0x4002,
  kVoCmdSmartHistoryChoose = 0x4004,
  kVoCmdCandDelete = 0x5001,
  kVoCmdFurtherListOpen = 0x10001,
  kVoCmdFurtherListReturn = 0x10002,
  kVoCmdItemAdditionalDictionaries = 0x1000001,  // search the other dictionaries
  kVoCmdItemAdditionalDictionary = 0x1000002,    // candidates of one additional dictionary
  kVoCmdItemMoreSmartHistory = 0x1000003,        // more smart-history entries
};

// The slot of a focus state in the key table (0..8), or -1 for a state above 8.
inline int VoFocusSlot(VoFocusMode focus) {
  static const int8_t kSlots[kVoFocusStateCount] = {0, 1, 2, 5, 3, 4, 6, 7, 8};
  return focus < kVoFocusStateCount ? kSlots[focus] : -1;
}

// The validity bit of a focus state (0 for a state above 8).
inline VoCommandCode VoFocusBit(VoFocusMode focus) {
  int slot = VoFocusSlot(focus);
  return slot < 0 ? 0 : (VoCommandCode{0x100} << slot);
}

// The code with its effective focus bits: the character-type conversions 0x1E03-0x1E0A
// are valid in the clause-boundary state as well.
inline VoCommandCode VoMaskForCommand(VoCommandCode code) {
  return code >= 0x1E03 && code <= 0x1E0A ? (code | kVoCmdValidClauseBoundary) : code;
}

// Whether a code is valid in a focus state (with its effective bits).
inline bool VoCommandValidInFocus(VoCommandCode code, VoFocusMode focus) {
  return (VoMaskForCommand(code) & VoFocusBit(focus)) != 0;
}

// The group of a code: the first of the group masks its effective bits meet, else 0.
inline VoCommandCode VoCommandGroup(VoCommandCode code) {
  VoCommandCode m = VoMaskForCommand(code);
  for (VoCommandCode g : {kVoCmdGroupIdle, kVoCmdGroupRaw, kVoCmdGroupConverted, kVoCmdGroupCandidates})
    if (m & g) return g;
  return 0;
}

#endif
