/*
 * Maps mode numbers 0 to 6 to input mode identifiers and back through one table, in which a mode's
 * position is its number.
 */
#include "IMK/IMKClient.h"

namespace {
const char *const kModeNames[7] = {
    "jp.pellavorni.inputmethod.Zorivane2.Japanese",      "jp.pellavorni.inputmethod.Zorivane2.Katakana",
    "jp.pellavorni.inputmethod.Zorivane2.FullWidthRoman", "jp.pellavorni.inputmethod.Zorivane2.HalfWidthKana",
    "jp.pellavorni.inputmethod.Zorivane2.Roman",          "jp.pellavorni.inputmethod.Zorivane2.Direct",
    "jp.pellavorni.inputmethod.Zorivane2.Code",
};
}

std::string VoInputModeToTSMInputMode(uint8_t mode) { return mode < 7 ? kModeNames[mode] : std::string(); }

uint8_t TSMInputModeToVoInputMode(const std::string &name) {
  for (uint8_t m = 0; m < 7; ++m)
    if (name == kModeNames[m]) return m;
  // 255 marks a name the table does not hold; passed to the function above, it gives an empty
  // string.
  return 255;
}
