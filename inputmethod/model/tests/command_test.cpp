// Command codes: validity by focus state, the clause-boundary mask, groups.
#include "VoCommand.h"

#include <gtest/gtest.h>

namespace {

// Checks that a command's code alone decides in which focus states it is valid and which group it
// belongs to, and that a mask is derived from the code for the clause-boundary commands.
TEST(Command, ValidStatesFollowTheBits) {
  struct Case {
    VoCommandCode code;
    const char *states;  // focus states 0-8 where valid
  } cases[] = {
      {kVoCmdModeHiragana, "01245"},
      {kVoCmdCommitAll, "234"},
      {kVoCmdCharTypeFullAlnum, "12345"},   // 3 through the mask
      {kVoCmdCharTypeHiragana, "12345"},
      {kVoCmdRawCharType1, "1245"},         // 0x1E0B is past the masked range
      {kVoCmdSmartHistoryPrevious, "6"},
      {kVoCmdFurtherListOpen, "8"},
      {kVoCmdDeleteAll, "2345"},
  };
  for (const Case &c : cases) {
    std::string states;
    // Runs one past the last state, so a code that wrongly accepts 9 shows up as an extra digit.
    for (VoFocusMode f = 0; f <= 9; ++f)
      if (VoCommandValidInFocus(c.code, f)) states += char('0' + f);
    EXPECT_EQ(states, c.states) << std::hex << c.code;
  }
}

TEST(Command, GroupsByTheFirstMaskMet) {
  EXPECT_EQ(VoCommandGroup(kVoCmdModeHiragana), kVoCmdGroupIdle);
  EXPECT_EQ(VoCommandGroup(kVoCmdConvertReading), kVoCmdGroupRaw);
  EXPECT_EQ(VoCommandGroup(kVoCmdRawInputUnhandled), kVoCmdGroupRaw);
  EXPECT_EQ(VoCommandGroup(kVoCmdClausePrevious), kVoCmdGroupConverted);
  EXPECT_EQ(VoCommandGroup(kVoCmdCandCommit), kVoCmdGroupCandidates);
  EXPECT_EQ(VoCommandGroup(kVoCmdSmartHistoryPrevious), 0u);
  EXPECT_EQ(VoMaskForCommand(0x1E02), 0x1E02u);
  // The mask adds bit 0x2000 to 0x1E0A, giving 0x3E0A, while 0x1E02 above comes back unchanged.
  EXPECT_EQ(VoMaskForCommand(0x1E0A), 0x3E0Au);
}

}  // namespace
