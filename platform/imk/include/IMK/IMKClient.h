// The input-method service as the session controller sees it: the text-input client of
// one text session (marked text, insertion, selection, attributes at a character, identity
// and abilities, input modes, keyboard layout) and the host (beep, event clock, input
// sources, user defaults). Hosts: the in-process fake (tests), the IBus engine, the terminal.
//
// Ranges are in UTF-16 units of the client's document; kIMKNotFound marks "no location".
// Main thread only.
#ifndef IMK_IMKCLIENT_H
#define IMK_IMKCLIENT_H

#include "Votra/VoAttributedString.h"
#include "ZvCoreText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint64_t kIMKNotFound = 0x7FFFFFFFFFFFFFFFull;

struct IMKRange {
  uint64_t location = kIMKNotFound;
  uint64_t length = 0;
  friend bool operator==(const IMKRange &, const IMKRange &) = default;
};
inline constexpr IMKRange IMKNotFoundRange{kIMKNotFound, kIMKNotFound};

struct IMKPoint {
  double x = 0, y = 0;
};
struct IMKRect {
  IMKPoint origin;
  double width = 0, height = 0;
  bool isEmpty() const { return width <= 0 || height <= 0; }
};

// A clause's highlight over a range of marked text.
struct IMKClauseMark {
  VoHighlightStyle style = kVoHighlightNone;
  uint64_t location = 0, length = 0;
  friend bool operator==(const IMKClauseMark &, const IMKClauseMark &) = default;
};

// The attributes of one character: the text orientation ("IMKTextOrientation": 0 vertical,
// 1 horizontal; absent when the client gives none) and the font.
struct IMKTextAttributes {
  std::optional<int> orientation;
  ZvCFRef<CTFontRef> font;
};

// The property tag of glyph-information support ('dpgi').
inline constexpr uint32_t kIMKGlyphInfoProperty = 0x64706769;

class TextInputClient {
 public:
  virtual ~TextInputClient() = default;

  virtual void setMarkedText(const VoAttributedString &text, const std::vector<IMKClauseMark> &marks,
                             IMKRange selection, IMKRange replacement) = 0;
  virtual void insertText(const VoAttributedString &text, IMKRange replacement) = 0;
  virtual IMKRange selectedRange() = 0;
  virtual IMKRange markedRange() = 0;
  // Nothing when the client gives no text for the range.
  virtual std::optional<VoAttributedString> attributedSubstringFromRange(IMKRange range) = 0;
  // The document's length in UTF-16 units.
  virtual uint64_t length() = 0;
  // The plain text of a range and the range it really covers; nothing when not given.
  virtual std::optional<std::u16string> stringFromRange(IMKRange range, IMKRange *actualRange) = 0;
  // The attributes of a character and its line-height rectangle; nothing when not given.
  virtual std::optional<IMKTextAttributes> attributesForCharacterIndex(uint64_t index, IMKRect *lineRect) = 0;
  // Tracking mode 1 while tracking, 2 otherwise; kIMKNotFound for none.
  virtual uint64_t characterIndexForPoint(IMKPoint point, int trackingMode, bool *inMarkedRange) = 0;

  virtual std::string bundleIdentifier() = 0;
  virtual bool supportsUnicode() = 0;
  // Nothing when the client does not answer the question.
  virtual std::optional<bool> supportsProperty(uint32_t tag) = 0;
  virtual std::vector<std::string> validAttributesForMarkedText() = 0;
  // 0 when the client does not know.
  virtual uint32_t keyboardType() = 0;

  virtual void selectInputMode(const std::string &modeName) = 0;
  virtual void overrideKeyboardWithKeyboardNamed(const std::string &layout) = 0;
};

// The glyph-information attribute's name in validAttributesForMarkedText.
inline constexpr const char *kIMKGlyphInfoAttributeName = "NSGlyphInfo";

class IMHost {
 public:
  virtual ~IMHost() = default;
  virtual void beep() = 0;
  // Seconds on the event clock.
  virtual double currentEventTime() = 0;
  // The double-click interval in seconds (0: unknown).
  virtual double doubleClickInterval() = 0;
  // The system's keyboard type.
  virtual uint8_t systemKeyboardType() = 0;
  // Whether the input source of an input-mode name is enabled.
  virtual bool isInputModeEnabled(const std::string &modeName) = 0;
  // The main screen's frame (mouse locations are flipped against it).
  virtual IMKRect mainScreenFrame() = 0;
  // The input method's own user defaults (booleans only are needed).
  virtual bool boolDefault(const std::string &key) = 0;
  virtual void setBoolDefault(const std::string &key, bool value) = 0;
  // The caps-lock key's current state.
  virtual bool capsLockIsOn() = 0;
};

// Events the service delivers (the types are the platform's event types).
enum : uint8_t {
  kIMKLeftMouseDown = 1,
  kIMKLeftMouseUp = 2,
  kIMKRightMouseDown = 3,
  kIMKRightMouseUp = 4,
  kIMKMouseMoved = 5,
  kIMKLeftMouseDragged = 6,
  kIMKRightMouseDragged = 7,
  kIMKKeyDown = 10,
  kIMKKeyUp = 11,
  kIMKFlagsChanged = 12,
};

// Modifier flags of an event, as the platform gives them (bit 16 caps lock ... bit 23 function).
enum : uint32_t {
  kIMKCapsLockMask = 1u << 16,
  kIMKShiftMask = 1u << 17,
  kIMKControlMask = 1u << 18,
  kIMKOptionMask = 1u << 19,
  kIMKCommandMask = 1u << 20,
  kIMKNumericPadMask = 1u << 21,
  kIMKHelpMask = 1u << 22,
  kIMKFunctionMask = 1u << 23,
};

struct IMKEvent {
  uint8_t type = kIMKKeyDown;
  double timestamp = 0;
  bool isARepeat = false;
  uint16_t keyCode = 0;
  uint32_t modifierFlags = 0;
  std::u16string characters;
  int clickCount = 0;
  IMKPoint location;
};

// Input-mode names of the service for modes 0 to 6, and back (255 for an unknown name).
std::string VoInputModeToTSMInputMode(uint8_t mode);
uint8_t TSMInputModeToVoInputMode(const std::string &name);

#endif
