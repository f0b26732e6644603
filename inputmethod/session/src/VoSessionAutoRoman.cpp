// Auto-roman: letters typed at the end of the reading that end a known English word turn
// the word back into half-width letters.
#include "VoSessionController.h"

#include "ZvPlist.h"

namespace {
bool truthy(const ZvPlistValue *v) {
  // A missing value and one that is not an integer both count as off.
  int64_t i = 0;
  return v && v->integerValue(&i) && i != 0;
}
}  // namespace

void VoSessionController::autoRoman(TextInputClient *client) {
  const _VoPrefRec *p = pref();
  const VoInputModeRec &mode = inputMode();
  if (!p || !p->autoRoman || mode.kanaKeyboard || _composition.clauses().count() != 1) return;
  VoClause *fc = _composition.clauses().focusClause();
  // Clause numbers start at 1. The caret must stand at the end of an unconverted clause, since
  // words are matched against the end of its letters.
  if (!fc || _composition.clauses().focusIndex() != 1 || fc->_state != kVoClauseRaw || fc->_caret < fc->_text.size()) return;
  const ZvPlistValue::Array *settings = p->autoRomanSettings ? p->autoRomanSettings->arrayValue() : nullptr;
  if (!settings) return;
  std::u16string alpha;
  fc->alphaText(&alpha);
  long bestStart = -1, bestCount = 0;
  int64_t behavior = 0;
  for (const ZvPlistValue &entry : *settings) {
    if (!truthy(entry.get("enabled"))) continue;
    const ZvPlistValue *sv = entry.get("string");
    const std::string *s8 = sv ? sv->stringValue() : nullptr;
    if (!s8 || s8->empty()) continue;
    const std::u16string s = ZvPlistUTF16(*s8);
    // Compares the word with the tail of the typed letters: for "apple" in "thisapple" the
    // comparison starts at 9 - 5 = 4.
    if (s.empty() || s.size() > alpha.size() || alpha.compare(alpha.size() - s.size(), s.size(), s) != 0) continue;
    bool exact = false;
    auto [start, count] = fc->yomiRangeForAlphaRange(static_cast<long>(alpha.size() - s.size()),
                                                     static_cast<long>(s.size()), &exact);
    // The letter range must map exactly to a range of the reading; a word that fits only in part
    // is passed over.
    if (start < 0 || count <= 0 || !exact) continue;
    // The match that starts earliest wins, and on equal starts the earlier entry in the settings
    // stays.
    if (bestStart < 0 || start < bestStart) {
      bestStart = start;
      bestCount = count;
      behavior = 0;
      if (const ZvPlistValue *b = entry.get("behavior")) b->integerValue(&behavior);
    }
  }
  if (bestStart < 0) return;
  // Read before the conversion below touches the range, because behavior 1 needs the mode in which
  // the word began.
  const uint8_t typedMode = static_cast<size_t>(bestStart) < fc->_yomi.count() ? fc->_yomi[bestStart].inputMode : 0;
  fc->cvtRawCharTypeInRange(p, 5, bestStart, bestCount);
  if (behavior == 1) {
    // A temporary mode is ended only if the word did not already begin in it.
    if (mode.temporaryMode != mode.systemMode && typedMode != mode.temporaryMode) restoreTemporaryInputMode();
  } else if (behavior == 2) {
    fixAll(client);
  } else {
    // Reached for behavior 0, for a missing value and for unknown numbers.
    setTemporaryInputMode(4);
  }
}
