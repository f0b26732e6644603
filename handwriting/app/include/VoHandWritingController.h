// VoHandWritingController: the handwriting palette's one window controller. It owns the
// recognizer and the full-screen palette window "HandWritingFullScreen" (built in code):
// strokes on the ink canvas go to the recognizer, its results become candidates, the
// selected candidate becomes the chosen character with its information text and its groups
// of related characters, and the chosen character goes to the input method's current
// session through the remote-input session.
//
// Main thread only. The state snapshot (isVisible, level) may be read from any thread.
#ifndef VO_HANDWRITING_CONTROLLER_H
#define VO_HANDWRITING_CONTROLLER_H

#include "RHRecognizer.h"
#include "VoHWCharacter.h"
#include "VoHWRemoteInput.h"
#include "VoHWText.h"
#include "VoHandWritingPreferences.h"
#include "VoHandWritingViews.h"
#include "ZvAnimation.h"
#include "ZvPlist.h"
#include "ZvRTF.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kVoHandWritingWindowLevel = 25;
inline constexpr uint64_t kVoHWShiftKeyMask = 0x20000;
inline constexpr uint64_t kVoHWControlKeyMask = 0x40000;
inline constexpr uint64_t kVoHWOptionKeyMask = 0x80000;
inline constexpr uint64_t kVoHWCommandKeyMask = 0x100000;
inline constexpr int kVoHWKeyDown = 10;
inline constexpr int kVoHWKeyUp = 11;
inline constexpr int kVoHWFlagsChanged = 12;
// The notice that the machine is about to sleep (posted on the main thread's centre).
inline constexpr const char *kVoHWWorkspaceWillSleepNotification = "NSWorkspaceWillSleepNotification";

// A key event as the input method passes it on.
struct VoHWKeyEvent {
  int type = kVoHWKeyDown;
  std::u16string characters;
  uint64_t modifierFlags = 0;
  uint16_t keyCode = 0;
};

// Where the controller finds its files: the engine's resources (single-kanji dictionary and
// the three property lists), its own resources (template, strings) and the recognition
// dictionary.
struct VoHWResources {
  std::string engineFolder;     // RadicalAttributes, JapaneseNames, GakunenChanges (.plist)
  std::string tankanPath;       // the single-kanji dictionary
  std::string appFolder;        // CharInfoFormat.rtf, Localizable.strings
  std::string dictionaryPath;   // the recognition dictionary
  static VoHWResources standard();
};

// What the connection thread reads without touching the window.
struct VoHWStateSnapshot {
  std::atomic<bool> visible{false};
  std::atomic<int64_t> level{kVoHandWritingWindowLevel};
};

// A check box of a panel (title and state).
struct VoHWCheckBox {
  std::string title;
  bool state = false;
};

// The font pop-up: items with a title (display name) and a font name.
struct VoHWPopUp {
  struct Item {
    std::string title, representedObject;
  };
  std::vector<Item> items;
  int64_t selectedIndex = -1;
};

// A split view of two subviews stacked vertically, the divider between them.
class VoHWSplitView : public ZvView {
 public:
  using ZvView::ZvView;
  bool isFlipped() const override { return true; }
  double dividerThickness() const { return 1; }
  std::function<void(VoHWSplitView *, ZvSize)> resizeSubviews;
  void setFrame(const ZvRect &frame) override;
};

// Runs a completion once an animation ends or stops (at once with instant animations).
class VoHWAnimationCompletion : public ZvAnimationDelegate {
 public:
  std::function<void()> done;
  void animationDidEnd(ZvViewAnimation *) override { run(); }
  void animationDidStop(ZvViewAnimation *) override { run(); }
  void run() {
    if (auto d = std::move(done)) {
      done = nullptr;
      d();
    }
  }
};

class VoHWSettingsControls;

class VoHandWritingController : public VoHandWritingCandidateViewDelegate,
                                public RHRecognizerDelegate,
                                public VoHandWritingGroupCharViewDelegate {
 public:
  static const char *nibName() { return "HandWritingFullScreen"; }

  explicit VoHandWritingController(VoHWResources resources = VoHWResources::standard());
  ~VoHandWritingController() override;
  VoHandWritingController(const VoHandWritingController &) = delete;
  VoHandWritingController &operator=(const VoHandWritingController &) = delete;

  // The window, built on first use.
  VoHandWritingWindow *window();
  bool isWindowLoaded() const { return m_window != nullptr; }
  VoHWStateSnapshot &snapshot() { return m_snapshot; }
  void setRemoteInput(VoHWRemoteInputProvider provider) { m_remoteInput = std::move(provider); }
  // The remote-input session of the current client session, or null.
  std::shared_ptr<VoHWRemoteInputSession> remoteInputSession() const { return m_remoteInput ? m_remoteInput() : nullptr; }
  // The modifier flags of the event being handled (tests set them).
  static uint64_t &currentModifierFlags();

  // ---- core
  RHRecognizer *recognizer() const { return m_recognizer.get(); }
  // Whether the recognition dictionary was read (without it the canvas says so).
  bool hasDictionary() const { return m_hasDictionary; }
  VoHandWritingView *canvasView() { return window() ? m_canvasView.get() : nullptr; }
  VoHandWritingCandidateView *candidateView() { return window() ? m_candidateView.get() : nullptr; }
  VoHandWritingGroupCharView *groupView() { return window() ? m_groupView.get() : nullptr; }
  VoHandWritingCharacterView *characterView() { return window() ? m_characterView.get() : nullptr; }
  VoHandWritingCharInfoView *infoTextView() { return window() ? m_infoTextView.get() : nullptr; }
  ZvView *containerView() { return window() ? m_containerView.get() : nullptr; }
  ZvPanel *naviPanel() { return window() ? m_naviPanel.get() : nullptr; }
  ZvPanel *startMessagePanel() { return window() ? m_startMessagePanel.get() : nullptr; }
  VoHWButton *removeLastStokeButton() { return window() ? m_removeLastStokeButton.get() : nullptr; }
  VoHWButton *clearAllStrokesButton() { return window() ? m_clearAllStrokesButton.get() : nullptr; }
  VoHWButton *sendButton() { return window() ? m_sendButton.get() : nullptr; }
  VoHWSplitView *splitView() { return window() ? m_splitView.get() : nullptr; }
  VoHWPopUp &fontPopUp() { return m_fontPopUp; }
  VoHWCheckBox &showStartMessageCheck() { return m_showStartMessageCheck; }
  VoHWCheckBox &dontMessageCheck() { return m_dontMessageCheck; }
  // The settings' Qt controls (null without a Qt backend).
  VoHWSettingsControls *settingsControls() const { return m_settingsControls.get(); }

  const std::vector<std::u16string> &results() const { return m_results; }
  const std::optional<VoHWText> &character() const { return m_character; }
  void setCharacter(const VoHWText &character);
  VoHWText stringForSend() const;
  std::optional<std::u16string> selectedCandidate();
  void updateResults();
  void updateButtonStatus();
  bool validateUserInterfaceItem(const std::string &action);

  void sendString();
  void close();
  void removeLastStroke();
  void clearAllStrokes();
  void recognize();
  bool handleKeyEvent(const VoHWKeyEvent &event);
  // Key events the first responder received (a key-down it was passed).
  const std::vector<VoHWKeyEvent> &forwardedKeyEvents() const { return m_forwarded; }

  void strokesDidChange();
  void preferenceDidChange();
  void workspaceWillSleep();
  void windowWillClose();

  // Hiding and unhiding the application: the windows go and come back as they were.
  void hideApplication();
  void unhideApplication();
  bool isApplicationHidden() const { return m_hidden; }

  // candidate grid
  int64_t numberOfCandidatesOfHandWritingCandidateView(VoHandWritingCandidateView *view) override;
  std::optional<VoHWCellValue> handWritingCandidateViewCharacterAtIndex(VoHandWritingCandidateView *view,
                                                                        int64_t index) override;
  void handWritingCandidateViewDidChangeSelection(VoHandWritingCandidateView *view) override;
  // recognizer
  void recognizerDidStart(RHRecognizer *) override {}
  void recognizerDidEnd(RHRecognizer *recognizer, const RHRecognizerResults &results) override;

  // ---- character information
  ZvRTFText infoString();
  std::map<std::string, std::string> attributes();
  std::map<std::string, std::string> tankanAttributesForUTF32(uint32_t u);
  std::optional<ZvPlistValue> attributesWithRadical(uint16_t code);
  std::optional<ZvPlistValue> japaneseNames();
  std::optional<ZvPlistValue> gakunenChanges();

  // ---- related-character groups
  void makeRadicals();
  void makeRelations();
  void addAlternatesForCharacter(const VoHWCharacter &ch, CTFontRef referenceFont, bool useGSUB);
  void addUnicodeVariationsForCharacter(const VoHWCharacter &ch);
  const std::vector<ZvPlistValue> &radicals() const { return m_radicals; }
  const std::vector<VoHWCharacter> &relations() const { return m_relations; }
  int64_t numberOfGroups() override;
  std::optional<std::u16string> titleOfGroup(int64_t group) override;
  int64_t numberOfCharacterInGroup(int64_t group) override;
  std::optional<VoHWCellValue> characterAtIndexInGroup(int64_t index, int64_t group) override;
  void handWritingGroupCharaViewSelectionDidChange(VoHandWritingGroupCharView *view) override;
  std::optional<VoHWText> groupCharacterAtIndex(int64_t index, int64_t group);

  // ---- presentation
  void showForPoint(ZvPoint p);
  void showOnScreen(const std::optional<ZvScreen> &screen);
  void showHandWritingOnScreen(const ZvScreen &screen);
  void showStartMessageOnScreen(const std::optional<ZvScreen> &screen);
  void orderOutHandWriting();
  void showWindow();
  void showHandWritingAction();
  void setup(const std::optional<ZvScreen> &screen);
  void adjustToScreen(const std::optional<ZvScreen> &screen);
  void buildFontPopUp();
  // Shows the settings' state in their controls.
  void syncSettingsControls();
  void selectFont(int64_t index);
  void changeShowStartMessage(bool fromTurnOffBox);
  void splitViewResizeSubviewsWithOldSize(VoHWSplitView *splitView, ZvSize oldSize);
  // The screen the window is on (none before it was placed).
  std::optional<ZvScreen> windowScreen() const;
  static double candidateCellSide(CTFontRef font);
  static VoHWCellValue cellValue(const VoHWText &text);
  // Messages logged while choosing the screen, in order (for inspection).
  const std::vector<std::string> &presentationLog() const { return m_presentationLog; }

  void publishState();

 private:
  void loadWindow();
  void windowDidLoad();
  void awakeFromNib();
  void forwardKey(const VoHWKeyEvent &event);
  ZvRect naviPanelDefaultFrame(const ZvScreen &screen) const;
  std::optional<ZvPoint> savedNaviPanelLoc() const;
  std::optional<VoHWText> currentGroupCharacter(VoHandWritingGroupCharView *view);
  void animate(std::vector<ZvViewAnimationTarget> targets, std::function<void()> completion);

  VoHWResources m_resources;
  VoHWStateSnapshot m_snapshot;
  VoHWRemoteInputProvider m_remoteInput;

  std::unique_ptr<VoHandWritingWindow> m_window;
  std::shared_ptr<ZvView> m_contentView;
  std::shared_ptr<VoHandWritingView> m_canvasView;
  std::shared_ptr<ZvView> m_containerView;
  std::shared_ptr<VoHandWritingCandidateView> m_candidateView;
  std::shared_ptr<VoHandWritingCharacterView> m_characterView;
  std::shared_ptr<VoHandWritingCharInfoView> m_infoTextView;
  std::shared_ptr<VoHandWritingGroupCharView> m_groupView;
  std::shared_ptr<VoHWSplitView> m_splitView;
  std::unique_ptr<ZvPanel> m_naviPanel;
  std::shared_ptr<VoHWButton> m_removeLastStokeButton, m_clearAllStrokesButton, m_sendButton;
  std::unique_ptr<ZvPanel> m_startMessagePanel;
  VoHWCheckBox m_dontMessageCheck, m_showStartMessageCheck;
  VoHWPopUp m_fontPopUp;
  std::unique_ptr<VoHWSettingsControls> m_settingsControls;

  std::vector<std::u16string> m_results;
  std::vector<ZvPlistValue> m_radicals;
  std::vector<VoHWCharacter> m_relations;
  std::optional<VoHWText> m_character;
  std::unique_ptr<RHRecognizer> m_recognizer;
  bool m_hasDictionary = false;
  std::vector<VoHWKeyEvent> m_forwarded;
  std::vector<std::string> m_presentationLog;
  std::optional<ZvScreen> m_screen;
  std::vector<std::pair<std::unique_ptr<ZvViewAnimation>, std::unique_ptr<VoHWAnimationCompletion>>> m_animations;
  bool m_hidden = false;
  bool m_hiddenWindowVisible = false, m_hiddenNaviVisible = false, m_hiddenStartVisible = false;
};

#endif
