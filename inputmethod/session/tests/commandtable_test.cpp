// The command table against the command list written out by hand: every code the keys and
// menus can send has one row, on the road and with the handler the list gives.
#include "SessionTestSupport.h"
#include "VoSessionCommandTable.h"

#include <map>
#include <set>
#include <string>
#include <tuple>

namespace sessiontest {
namespace {

using R = VoCommandRoad;

// Compares the session's command table with a list written by hand, in both directions. Add fills
// a map from ranges of codes, ExpectedRows collects the ranges, and the first test walks the real
// table against that map and then looks for expected codes it never met. The second test checks in
// which focus state a row is swallowed and, for a few sample codes, the full set of states that
// accept it. A command added to the table needs an entry in ExpectedRows too, or the first test
// fails.
struct Expected {
  R road;
  std::string handler;  // empty: no handler on that road
};

// Codes first..last on one road with one handler.
void Add(std::map<VoCommandCode, Expected> *m, VoCommandCode first, VoCommandCode last, R road, const char *handler) {
  // The last code is included, so 0x101 to 0x102 makes two rows.
  for (VoCommandCode c = first; c <= last; ++c) {
    // Catches overlapping ranges in the handwritten list, where a later one would silently replace
    // an earlier one. ASSERT needs a function returning void, which is why the map is passed by
    // pointer; a failure ends this range only.
    ASSERT_EQ(m->count(c), 0u) << std::hex << c;
    (*m)[c] = {road, handler};
  }
}

// Codes between the ranges, such as 0x1F0B or 0x4003, are left out on purpose: a table row for one
// of them counts as an error.
std::map<VoCommandCode, Expected> ExpectedRows() {
  std::map<VoCommandCode, Expected> m;
  Add(&m, 0x101, 0x102, R::kIdle, "cmdInput");
  // An empty name means that the row must exist on this road but carry a null handler.
  Add(&m, 0x103, 0x103, R::kIdle, "");
  Add(&m, 0x104, 0x104, R::kIdle, "cmdCancelLastFix");
  Add(&m, 0x201, 0x201, R::kIdle, "cmdReconvert");
  Add(&m, 0x202, 0x202, R::kIdle, "");
  Add(&m, 0x301, 0x302, R::kIdle, "cmdInput");
  Add(&m, 0x303, 0x307, R::kPalettes, "cmdPlugIns");
  Add(&m, 0x308, 0x308, R::kIdle, "cmdReconvert");
  Add(&m, 0x401, 0x401, R::kRaw, "cmdCvtQel");
  Add(&m, 0x402, 0x402, R::kRaw, "cmdCvtNothing");
  Add(&m, 0x403, 0x406, R::kRaw, "cmdCvtQel");
  Add(&m, 0x407, 0x40A, R::kRaw, "cmdCaretMove");
  Add(&m, 0x40B, 0x40B, R::kRaw, "cmdRawClear");
  Add(&m, 0x40C, 0x40D, R::kRaw, "cmdRawBackspace");
  Add(&m, 0x40E, 0x40E, R::kRaw, "");
  Add(&m, 0x40F, 0x40F, R::kRaw, "cmdCvtHistory");
  Add(&m, 0x509, 0x509, R::kIdle, "cmdReconvert");
  Add(&m, 0x701, 0x701, R::kIdle, "cmdCvtHistory");
  Add(&m, 0x801, 0x804, R::kConverted, "cmdCursMove");
  Add(&m, 0x805, 0x806, R::kConverted, "cmdCvtRevert");
  Add(&m, 0x807, 0x80A, R::kConverted, "cmdCvtBackspace");
  Add(&m, 0x80B, 0x80B, R::kConverted, "");
  Add(&m, 0xC01, 0xC02, R::kRaw, "cmdFixPart");
  Add(&m, 0x1001, 0x1004, R::kCandidates, "cmdSelectCand");
  Add(&m, 0x1005, 0x1005, R::kCandidates, "cmdCandFix");
  Add(&m, 0x1006, 0x100F, R::kCandidates, "cmdCandFixSel");
  Add(&m, 0x1010, 0x1011, R::kCandidates, "cmdCandFix");
  Add(&m, 0x1012, 0x1012, R::kCandidates, "cmdCandFixFront");
  Add(&m, 0x1013, 0x1013, R::kCandidates, "cmdCandCancel");
  Add(&m, 0x1014, 0x1014, R::kCandidates, "cmdCandInfo");
  Add(&m, 0x1015, 0x1017, R::kCandidates, "cmdSortCand");
  Add(&m, 0x1018, 0x1018, R::kCandidates, "cmdSwallow");
  Add(&m, 0x1801, 0x1802, R::kConverted, "cmdCvtResize");
  Add(&m, 0x1803, 0x1804, R::kConverted, "cmdKugiri");
  Add(&m, 0x1805, 0x1808, R::kConverted, "cmdSelectCand");
  Add(&m, 0x1C01, 0x1C03, R::kRaw, "cmdInput");
  // On the roads for state groups, the lowest state bit of a code decides. 0x1E01 contains 0x200,
  // 0x400, 0x800 and 0x1000 and goes to idle by the 0x200, while 0x1801 has only 0x800 and 0x1000
  // and goes to converted.
  Add(&m, 0x1E01, 0x1E02, R::kIdle, "cmdCvtRuigigo");
  Add(&m, 0x1E03, 0x1E0A, R::kIdle, "cmdCvtCharType");
  Add(&m, 0x1E0B, 0x1E10, R::kIdle, "cmdCvtRaw");
  Add(&m, 0x1E11, 0x1E11, R::kIdle, "cmdCvtAlternate");
  Add(&m, 0x1E12, 0x1E12, R::kIdle, "cmdCvtAddress");
  Add(&m, 0x1E13, 0x1E13, R::kIdle, "cmdCvtRadical");
  Add(&m, 0x1F01, 0x1F09, R::kIdle, "cmdInputMode");
  Add(&m, 0x1F0A, 0x1F0A, R::kApplication, "");
  Add(&m, 0x1F0C, 0x1F10, R::kTools, "cmdTool");
  Add(&m, 0x1F11, 0x1F1A, R::kPalettes, "cmdPlugIns");
  Add(&m, 0x1F1B, 0x1F1B, R::kApplication, "");
  Add(&m, 0x1F1D, 0x1F1D, R::kIdle, "cmdPrivateMode");
  Add(&m, 0x1F21, 0x1F21, R::kApplication, "");
  Add(&m, 0x1F23, 0x1F23, R::kShortcutMenu, "cmdShortCutMenu");
  Add(&m, 0x1F24, 0x1F24, R::kHandwriting, "cmdHandWriting");
  Add(&m, 0x2001, 0x2004, R::kRaw, "cmdKugiri");
  Add(&m, 0x2401, 0x2401, R::kRaw, "cmdCvtQel");
  Add(&m, 0x2C01, 0x2C01, R::kRaw, "cmdFixAll");
  Add(&m, 0x2C02, 0x2C03, R::kRaw, "cmdFixPart");
  Add(&m, 0x2C04, 0x2C04, R::kRaw, "cmdFixAll");
  Add(&m, 0x3C01, 0x3C01, R::kRaw, "cmdDeleteAll");
  Add(&m, 0x4001, 0x4002, R::kSmartHistory, "cmdSmartRireki");
  Add(&m, 0x4004, 0x4004, R::kSmartHistory, "cmdSmartRireki");
  Add(&m, 0x5001, 0x5001, R::kCandidates, "cmdCandDelete");
  Add(&m, 0x10001, 0x10002, R::kCandidates, "cmdCandNav");
  return m;
}

TEST(CommandTable, EveryCodeHasOneRowWithItsRoadAndHandler) {
  const std::map<VoCommandCode, Expected> expected = ExpectedRows();
  std::set<VoCommandCode> seen;
  for (const VoCommandRow &row : VoSessionCommandTable()) {
    // The insertion reports false when the code was seen before, which exposes duplicate rows.
    EXPECT_TRUE(seen.insert(row.code).second) << "two rows for " << std::hex << row.code;
    auto it = expected.find(row.code);
    if (it == expected.end()) {
      ADD_FAILURE() << "row for a code not in the list: " << std::hex << row.code;
      // The iterator is at the end here and must not be dereferenced, so the remaining checks are
      // skipped for this row and the walk goes on.
      continue;
    }
    EXPECT_EQ(row.road, it->second.road) << std::hex << row.code;
    EXPECT_EQ(std::string(row.handlerName), it->second.handler) << std::hex << row.code;
    // Name and pointer must agree on whether there is a handler. This does not prove that the
    // pointer leads to the named function.
    EXPECT_EQ(row.handler == nullptr, it->second.handler.empty()) << std::hex << row.code;
    // A row on a state group is reached only when the code's bits choose that group.
    VoCommandRoad group;
    // Relies on the order of the enum: the roads up to kCandidates are those chosen by state bits,
    // and the later ones, such as tools or palettes, are exempt from this check.
    if (row.road <= R::kCandidates) {
      ASSERT_TRUE(VoCommandGroupRoad(row.code, &group)) << std::hex << row.code;
      EXPECT_EQ(group, row.road) << std::hex << row.code;
    }
  }
  // The opposite direction: the loop above cannot notice a code that has no row.
  for (const auto &[code, e] : expected) EXPECT_TRUE(seen.count(code)) << "no row for " << std::hex << code;
  // Both codes lie in gaps between listed ones, so the lookup has to match exactly and not settle
  // for a neighbour.
  EXPECT_EQ(VoFindCommandRow(0x1F22), nullptr);
  EXPECT_EQ(VoFindCommandRow(0x4003), nullptr);
}

TEST(CommandTable, SwallowedCodesAndAcceptingStates) {
  // Being swallowed is separate from having a handler. 0x103 has none, while 0x2004 has cmdKugiri
  // and is still swallowed at clause boundaries.
  const std::map<VoCommandCode, VoFocusMode> neglect = {
      {0x103, kVoFocusIdle},      {0x202, kVoFocusIdleSelection},   {0x40E, kVoFocusRaw},
      {0x80B, kVoFocusConverted}, {0x1018, kVoFocusCandidates}, {0x2004, kVoFocusClauseBoundary}};
  for (const VoCommandRow &row : VoSessionCommandTable()) {
    auto it = neglect.find(row.code);
    // Rows missing from the map are checked as well: they must say kVoFocusNever.
    EXPECT_EQ(row.neglectIn, it == neglect.end() ? kVoFocusNever : it->second) << std::hex << row.code;
  }
  // The character-type conversions are accepted at clause boundaries besides their bits.
  const struct {
    VoCommandCode code;
    // Has to be listed in rising order of VoFocusMode, because the loop below collects the states
    // in that order and compares whole vectors.
    std::vector<VoFocusMode> states;
  } accepted[] = {
      {0x1E05, {kVoFocusIdleSelection, kVoFocusRaw, kVoFocusClauseBoundary, kVoFocusConverted, kVoFocusCandidates}},
      {0x1E0B, {kVoFocusIdleSelection, kVoFocusRaw, kVoFocusConverted, kVoFocusCandidates}},
      {0x5001, {kVoFocusCandidates, kVoFocusSmartHistory}},
      {0x10001, {kVoFocusFurtherList}},
      {0x2401, {kVoFocusRaw, kVoFocusClauseBoundary}},
  };
  for (const auto &a : accepted) {
    const VoCommandRow *row = VoFindCommandRow(a.code);
    ASSERT_NE(row, nullptr);
    std::vector<VoFocusMode> states;
    // Tries each state, so one accepted too many fails just like one missing. For 0x2401, bits
    // 0x400 and 0x2000 give raw and clause boundary and nothing else.
    for (VoFocusMode f = 0; f < kVoFocusStateCount; ++f)
      if (row->acceptedIn(f)) states.push_back(f);
    EXPECT_EQ(states, a.states) << std::hex << a.code;
  }
}

}  // namespace
}  // namespace sessiontest
