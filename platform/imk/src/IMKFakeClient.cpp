/*
 * Stands in for a text client by recording what it is told and answering from plain fields. Text
 * calls log their name in calls, so the order of a session's requests can be compared, while the
 * identity and capability getters answer without logging. Its document is a simple model:
 * committed text followed by the marked text.
 */
#include "IMK/IMKFakeClient.h"

void IMKFakeClient::setMarkedText(const VoAttributedString &text, const std::vector<IMKClauseMark> &marks,
                                  IMKRange selection, IMKRange replacement) {
  calls.push_back("setMarkedText");
  // The selection and replacement are recorded only; neither changes the modelled document.
  markedTexts.push_back({text.string(), marks, selection, replacement, text});
  marked = text.string();
}

void IMKFakeClient::insertText(const VoAttributedString &text, IMKRange replacement) {
  calls.push_back("insertText");
  inserts.push_back({text.string(), replacement, text});
  // Inserting replaces the marked text.
  marked.clear();
  // Text is appended at the end whatever the replacement range says, so a test of replacement has
  // to look at inserts.
  document += text.string();
}

IMKRange IMKFakeClient::selectedRange() {
  calls.push_back("selectedRange");
  // A preset selection wins. Otherwise the caret sits behind the marked text: three committed and
  // two marked units give {5, 0}.
  if (selection) return *selection;
  return {document.size() + marked.size(), 0};
}

IMKRange IMKFakeClient::markedRange() {
  calls.push_back("markedRange");
  if (marked.empty()) return {kIMKNotFound, 0};
  return {document.size(), marked.size()};
}

std::optional<VoAttributedString> IMKFakeClient::attributedSubstringFromRange(IMKRange range) {
  calls.push_back("attributedSubstringFromRange");
  std::u16string all = document + marked;
  // A location at the very end passes and gives an empty string; one beyond it gives no value.
  if (range.location == kIMKNotFound || range.location > all.size()) return std::nullopt;
  return VoAttributedString(all.substr(range.location, range.length));
}

uint64_t IMKFakeClient::length() {
  calls.push_back("length");
  return document.size() + marked.size();
}

std::optional<std::u16string> IMKFakeClient::stringFromRange(IMKRange range, IMKRange *actualRange) {
  calls.push_back("stringFromRange");
  const std::u16string all = document + marked;
  if (range.location == kIMKNotFound || range.location > all.size()) return std::nullopt;
  const std::u16string text = all.substr(range.location, range.length);
  if (actualRange) *actualRange = IMKRange{range.location, text.size()};
  return text;
}

std::optional<IMKTextAttributes> IMKFakeClient::attributesForCharacterIndex(uint64_t, IMKRect *rect) {
  calls.push_back("attributesForCharacterIndex");
  // With giveAttributes off the rectangle is left unwritten, as for a client that cannot answer.
  if (!giveAttributes) return std::nullopt;
  if (rect) *rect = lineRect;
  IMKTextAttributes a;
  a.orientation = orientation;
  return a;
}

uint64_t IMKFakeClient::characterIndexForPoint(IMKPoint, int trackingMode, bool *inMarkedRange) {
  calls.push_back("characterIndexForPoint");
  lastTrackingMode = trackingMode;
  if (inMarkedRange) *inMarkedRange = pointInMarked;
  return pointIndex;
}

std::string IMKFakeClient::bundleIdentifier() { return identifier; }
bool IMKFakeClient::supportsUnicode() { return unicode; }
std::optional<bool> IMKFakeClient::supportsProperty(uint32_t tag) {
  // Just this one property has an answer; another tag gives no value, which differs from false.
  if (tag == kIMKGlyphInfoProperty) return glyphProperty;
  return std::nullopt;
}
std::vector<std::string> IMKFakeClient::validAttributesForMarkedText() { return validAttributes; }
uint32_t IMKFakeClient::keyboardType() { return kbdType; }

void IMKFakeClient::selectInputMode(const std::string &modeName) {
  calls.push_back("selectInputMode");
  selectedModes.push_back(modeName);
}

void IMKFakeClient::overrideKeyboardWithKeyboardNamed(const std::string &layout) {
  calls.push_back("overrideKeyboardWithKeyboardNamed");
  overriddenLayouts.push_back(layout);
}

std::u16string IMKFakeClient::committed() const {
  // Joined from the recorded inserts, so text put into document by other means does not show up
  // here.
  std::u16string s;
  for (const Inserted &i : inserts) s += i.text;
  return s;
}
