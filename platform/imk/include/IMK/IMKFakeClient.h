// The in-process host: a text-input client over a document string that records every call
// in order, and a host with a settable clock, enabled modes and defaults. Tests script the
// answers through the public fields.
#ifndef IMK_IMKFAKECLIENT_H
#define IMK_IMKFAKECLIENT_H

#include "IMK/IMKClient.h"

#include <map>
#include <set>

class IMKFakeClient : public TextInputClient {
 public:
  struct Marked {
    std::u16string text;
    std::vector<IMKClauseMark> marks;
    IMKRange selection, replacement;
    VoAttributedString attributed;
  };
  struct Inserted {
    std::u16string text;
    IMKRange replacement;
    VoAttributedString attributed;
  };

  void setMarkedText(const VoAttributedString &text, const std::vector<IMKClauseMark> &marks, IMKRange selection,
                     IMKRange replacement) override;
  void insertText(const VoAttributedString &text, IMKRange replacement) override;
  IMKRange selectedRange() override;
  IMKRange markedRange() override;
  std::optional<VoAttributedString> attributedSubstringFromRange(IMKRange range) override;
  uint64_t length() override;
  std::optional<std::u16string> stringFromRange(IMKRange range, IMKRange *actualRange) override;
  std::optional<IMKTextAttributes> attributesForCharacterIndex(uint64_t index, IMKRect *lineRect) override;
  uint64_t characterIndexForPoint(IMKPoint point, int trackingMode, bool *inMarkedRange) override;
  std::string bundleIdentifier() override;
  bool supportsUnicode() override;
  std::optional<bool> supportsProperty(uint32_t tag) override;
  std::vector<std::string> validAttributesForMarkedText() override;
  uint32_t keyboardType() override;
  void selectInputMode(const std::string &modeName) override;
  void overrideKeyboardWithKeyboardNamed(const std::string &layout) override;

  // Every call by name, in order.
  std::vector<std::string> calls;
  std::vector<Marked> markedTexts;
  std::vector<Inserted> inserts;
  std::vector<std::string> selectedModes;
  std::vector<std::string> overriddenLayouts;

  // The document: committed text, and the marked text at its end.
  std::u16string document;
  std::u16string marked;
  // Non-empty inserts joined (what the user sees committed).
  std::u16string committed() const;
  // The last marked text set (empty when none).
  const Marked *lastMarked() const { return markedTexts.empty() ? nullptr : &markedTexts.back(); }

  // Scripted answers.
  std::string identifier = "jp.example.editor";
  bool unicode = true;
  std::optional<bool> glyphProperty;
  std::vector<std::string> validAttributes;
  uint32_t kbdType = 40;  // ANSI
  std::optional<IMKRange> selection;  // else the end of the document
  // Attributes: every character horizontal, line rectangles 1.0 wide and 16.0 high.
  std::optional<int> orientation = 1;
  IMKRect lineRect{{0, 0}, 1.0, 16.0};
  bool giveAttributes = true;
  // characterIndexForPoint answers these (the last tracking mode asked is kept).
  uint64_t pointIndex = kIMKNotFound;
  bool pointInMarked = false;
  int lastTrackingMode = 0;
};

class IMKFakeHost : public IMHost {
 public:
  void beep() override { ++beeps; }
  double currentEventTime() override { return now; }
  double doubleClickInterval() override { return clickInterval; }
  uint8_t systemKeyboardType() override { return kbdType; }
  bool isInputModeEnabled(const std::string &modeName) override { return !disabledModes.count(modeName); }
  IMKRect mainScreenFrame() override { return screen; }
  bool boolDefault(const std::string &key) override {
    auto it = defaults.find(key);
    return it != defaults.end() && it->second;
  }
  void setBoolDefault(const std::string &key, bool value) override { defaults[key] = value; }
  bool capsLockIsOn() override { return capsLock; }

  int beeps = 0;
  double now = 1000.0;
  double clickInterval = 0.5;
  uint8_t kbdType = 40;
  std::set<std::string> disabledModes;
  IMKRect screen{{0, 0}, 1440, 900};
  std::map<std::string, bool> defaults;
  bool capsLock = false;
};

#endif
