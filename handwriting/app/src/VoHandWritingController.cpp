// The controller's core: creation, the window built in code, strokes to recognition to
// candidates to the chosen character, keys, sending and clearing.
#include "VoHandWritingController.h"

#include "VoHWSettingsControls.h"
#include "ZvQtBackend.h"
#include "ZvTypesetter.h"

#include "Votra/VoFileDefaults.h"
#include "ZvKeyResponder.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <stdexcept>

namespace {
const char *kTag = "handwriting";
constexpr double kContainerWidth = 300;
constexpr double kPreviewHeight = 220;
constexpr double kNaviWidth = 330, kNaviHeight = 82;

std::shared_ptr<VoHWButton> NaviButton(const ZvRect &frame, const char *title, std::function<void()> action) {
  auto cell = std::make_unique<VoHandWritingNaviButtonCell>();
  cell->setTitle(VoHWUtf16(title));
  auto b = std::make_shared<VoHWButton>(frame, std::move(cell));
  b->setAction(std::move(action));
  return b;
}
// The information text as drawn: one line per template line, label and value split at the tab.
class InfoTextView : public VoHandWritingCharInfoView {
 public:
  using VoHandWritingCharInfoView::VoHandWritingCharInfoView;
  bool isFlipped() const override { return true; }
  void drawRect(ZvCanvas &canvas, const ZvRect &) override {
    ZvFont font = ZvFont::named(VoHWFontName(VoHWSystemFont(11).get()), 11).value_or(ZvFont::systemFont(11));
    const std::u16string &text = string();
    double y = 4;
    // Stops at the view's bottom edge, so lines that do not fit are not drawn. start moves past
    // the newline; after a last line without one it becomes text.size() + 1 and ends the loop.
    for (size_t start = 0; start < text.size() && y < bounds().height();) {
      size_t end = text.find(u'\n', start);
      if (end == std::u16string::npos) end = text.size();
      std::u16string line = text.substr(start, end - start);
      size_t tab = line.find(u'\t');
      // A line without a tab has no label and is drawn whole in the value column at x 100.
      std::u16string label = tab == std::u16string::npos ? std::u16string() : line.substr(0, tab);
      std::u16string value = tab == std::u16string::npos ? line : line.substr(tab + 1);
      if (!label.empty()) canvas.drawLayout(ZvTextLayout(label, font, false), ZvPoint{4, y});
      canvas.drawLayout(ZvTextLayout(value, font, false), ZvPoint{100, y});
      y += 16;
      start = end + 1;
    }
  }
};
// A view that stands for a Qt control: the control takes the click.
class ControlView : public ZvView {
 public:
  using ZvView::ZvView;
  void mouseDown(const ZvEvent &) override {}
};
// The start-message panel's content: the message and the box that turns it off (a click on
// the box's line toggles it). With a Qt check box over the box's line, only the message.
class StartMessageView : public ZvView {
 public:
  StartMessageView(const ZvRect &frame, VoHandWritingController *controller) : ZvView(frame), m_controller(controller) {}
  bool isFlipped() const override { return true; }
  void drawRect(ZvCanvas &canvas, const ZvRect &) override {
    canvas.fillRect(bounds(), ZvColor::white(0.97));
    ZvFont font = ZvFont::named(VoHWFontName(VoHWSystemFont(13).get()), 13).value_or(ZvFont::systemFont(13));
    // The message wraps within the panel (one line would run past its edge).
    const ZvTypesetter message(VoHWUtf16(VoHWStrings::main().localized("kHandWriting_StartMessage")), font, false);
    double y = 16;
    for (const ZvTypesetLine &line : message.lines(0, message.text().size(), bounds().width() - 32)) {
      canvas.drawLayout(*message.layoutForLine(line, ZvColor::black()), ZvPoint{16, y});
      y += line.ascent + line.descent + line.leading + 2;
    }
    // Once the Qt controls exist, the turn-off box is a real check box over this line, so none is
    // drawn.
    if (m_controller->settingsControls()) return;
    ZvRect box = boxRect();
    canvas.fillRect(box, ZvColor::white(1));
    canvas.strokeRoundedRect(box, 0, 1, ZvColor::white(0.4));
    if (m_controller->dontMessageCheck().state)
      canvas.fillRect(ZvRect(box.x() + 3, box.y() + 3, box.width() - 6, box.height() - 6), ZvColor{0.2, 0.4, 0.9, 1});
    canvas.drawLayout(ZvTextLayout(VoHWUtf16(m_controller->dontMessageCheck().title), font, false),
                      ZvPoint{box.maxX() + 8, box.y() - 1});
  }
  void mouseDown(const ZvEvent &e) override {
    ZvPoint p = convertFromWindow(e.locationInWindow);
    // Just the height counts, so a click on the title toggles too: in a view 160 high the box
    // spans y 120 to 134, and clicks from 116 to 138 count.
    if (p.y >= boxRect().y() - 4 && p.y <= boxRect().maxY() + 4) {
      m_controller->dontMessageCheck().state = !m_controller->dontMessageCheck().state;
      m_controller->changeShowStartMessage(true);
      setNeedsDisplay();
    }
  }
  ZvRect boxRect() const { return ZvRect(16, bounds().height() - 40, 14, 14); }

 private:
  VoHandWritingController *m_controller;
};
}  // namespace

VoHWResources VoHWResources::standard() {
  VoHWResources r;
  r.engineFolder = VoFileDefaults::standardDataPath();
  r.tankanPath = VoFileDefaults::builtInTankanDictionary();
  r.appFolder = r.engineFolder + "/HandWriting";
  r.dictionaryPath = r.engineFolder + "/rhdic.hwr";
  return r;
}

void VoHWSplitView::setFrame(const ZvRect &frame) {
  // Read before the base class changes the frame: the handler needs the old size to work out how
  // much the height grew or shrank.
  ZvSize old = this->frame().size;
  ZvView::setFrame(frame);
  if (resizeSubviews && !(old == frame.size)) resizeSubviews(this, old);
}

// One value shared by the whole process, handed out by reference so that a caller can set it.
// sendString() reads it to see whether Option is held.
uint64_t &VoHandWritingController::currentModifierFlags() {
  static uint64_t flags = 0;
  return flags;
}

// The window is not built here but on the first call of window(). The strings are loaded now
// because loadWindow() takes its titles from them, and the dictionary's result is kept for the
// notice windowDidLoad() puts on the canvas.
VoHandWritingController::VoHandWritingController(VoHWResources resources) : m_resources(std::move(resources)) {
  VoHWStrings::main().load(m_resources.appFolder);
  m_remoteInput = VoHWStandardRemoteInput();
  m_recognizer = std::make_unique<RHRecognizer>(this);
  m_hasDictionary = m_recognizer->readDictionaryFromContentsAtPath(m_resources.dictionaryPath);
}

VoHandWritingController::~VoHandWritingController() {
  // Every observation this controller made, not only the workspace's.
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  // The completions capture this, so the animations lose their delegate before they are destroyed
  // and cannot call back into a controller that is going away.
  for (auto &a : m_animations) a.first->setDelegate(nullptr);
  m_animations.clear();
  m_recognizer.reset();
  if (m_canvasView) m_canvasView.reset();
}

// More than a getter: the first call builds the whole window and runs setup(). Code that must not
// cause that, such as workspaceWillSleep() and publishState(), tests m_window itself.
VoHandWritingWindow *VoHandWritingController::window() {
  if (!m_window) loadWindow();
  return m_window.get();
}

// m_window is set before the views are built, so the window() calls made while loading return it
// instead of loading again. The setup() run from windowDidLoad() uses the canvas, the grids, the
// panels and the buttons without testing them, so a view it needs must be made before the last two
// calls.
void VoHandWritingController::loadWindow() {
  ZvScreen main = ZvScreen::mainScreen();
  ZvRect frame = main.frame;
  m_window = std::make_unique<VoHandWritingWindow>(frame, kZvWindowStyleBorderless | kZvWindowStyleNonactivatingPanel);
  m_contentView = std::make_shared<ZvView>(ZvRect(0, 0, frame.width(), frame.height()));
  m_window->setContentView(m_contentView);

  m_canvasView = std::make_shared<VoHandWritingView>(ZvRect(0, 0, frame.width(), frame.height()));
  m_contentView->addSubview(m_canvasView);

  m_candidateView = std::make_shared<VoHandWritingCandidateView>(ZvRect(0, 0, 120, frame.height()));
  m_contentView->addSubview(m_candidateView);

  // The information panel: preview above, information text and grouped grid below.
  m_containerView = std::make_shared<ZvColorView>(
      ZvRect(frame.width() - kContainerWidth, 0, kContainerWidth, frame.height()), ZvColor::white(0.96));
  m_contentView->addSubview(m_containerView);
  m_characterView = std::make_shared<VoHandWritingCharacterView>(
      ZvRect(10, frame.height() - kPreviewHeight - 10, kContainerWidth - 20, kPreviewHeight));
  m_containerView->addSubview(m_characterView);
  double splitHeight = std::max(0.0, frame.height() - kPreviewHeight - 30);
  m_splitView = std::make_shared<VoHWSplitView>(ZvRect(10, 10, kContainerWidth - 20, splitHeight));
  m_containerView->addSubview(m_splitView);
  // The text pane takes 260 but at most half of the height: a split view 650 high gives 260, one
  // 400 high gives 200.
  double infoHeight = std::min(260.0, splitHeight / 2);
  m_infoTextView = std::make_shared<InfoTextView>(ZvRect(0, 0, kContainerWidth - 20, infoHeight));
  // The grouped grid scrolls in the lower pane.
  ZvRect lower(0, infoHeight + 1, kContainerWidth - 20, std::max(0.0, splitHeight - infoHeight - 1));
  auto groupScroll = std::make_shared<ZvScrollView>(lower);
  m_groupView = std::make_shared<VoHandWritingGroupCharView>(ZvRect(0, 0, lower.width(), lower.height()));
  groupScroll->setDocumentView(m_groupView);
  m_splitView->addSubview(m_infoTextView);
  m_splitView->addSubview(groupScroll);
  // Installed after both panes are in place, because the handler works on exactly two subviews;
  // the second is the scroll view, not the grid within it.
  m_splitView->resizeSubviews = [this](VoHWSplitView *v, ZvSize old) { splitViewResizeSubviewsWithOldSize(v, old); };

  // The navigation panel and its buttons.
  m_naviPanel = std::make_unique<ZvPanel>(ZvRect(0, 0, kNaviWidth, kNaviHeight),
                                          kZvWindowStyleBorderless | kZvWindowStyleNonactivatingPanel);
  auto naviContent = std::make_shared<ZvColorView>(ZvRect(0, 0, kNaviWidth, kNaviHeight), ZvColor{0.2, 0.2, 0.2, 0.85});
  m_naviPanel->setContentView(naviContent);
  m_removeLastStokeButton = NaviButton(ZvRect(8, 8, 100, 32), "一画消去", [this] { removeLastStroke(); });
  m_clearAllStrokesButton = NaviButton(ZvRect(114, 8, 100, 32), "全消去", [this] { clearAllStrokes(); });
  m_sendButton = NaviButton(ZvRect(220, 8, 100, 32), "入力", [this] { sendString(); });
  naviContent->addSubview(m_removeLastStokeButton);
  naviContent->addSubview(m_clearAllStrokesButton);
  naviContent->addSubview(m_sendButton);

  // The start-message panel.
  m_startMessagePanel = std::make_unique<ZvPanel>(ZvRect(0, 0, 420, 160),
                                                  kZvWindowStyleUtility | kZvWindowStyleNonactivatingPanel);
  m_dontMessageCheck.title = VoHWStrings::main().localized("kHandWriting_DontShowMessage");
  m_startMessagePanel->setContentView(std::make_shared<StartMessageView>(ZvRect(0, 0, 420, 160), this));
  // Its button starts writing: the message goes.
  {
    auto cell = std::make_unique<VoHWButtonCell>();
    cell->setTitle(VoHWUtf16(VoHWStrings::main().localized("kHandWriting_StartWriting")));
    auto start = std::make_shared<VoHWButton>(ZvRect(420 - 96, 160 - 40, 80, 26), std::move(cell));
    start->setAction([this] { showHandWritingAction(); });
    m_startMessagePanel->contentView()->addSubview(start);
  }
  m_showStartMessageCheck.title = VoHWStrings::main().localized("kHandWriting_ShowStartMessage");

  // The settings' controls: font pop-up and show box below the navigation buttons, the
  // turn-off box on the box's line of the start message.
  if (ZvQtBackend *backend = ZvQtBackend::current()) {
    auto fontView = std::make_shared<ControlView>(ZvRect(8, 46, 136, 28));
    auto showView = std::make_shared<ControlView>(ZvRect(150, 46, 174, 28));
    naviContent->addSubview(fontView);
    naviContent->addSubview(showView);
    ZvView *message = m_startMessagePanel->contentView();
    // Covers the same band as StartMessageView's own box: it starts at 160 - 44 = 116 and is 22
    // high, so y 116 to 138.
    auto turnOffView = std::make_shared<ControlView>(ZvRect(12, message->bounds().height() - 44, 300, 22));
    message->addSubview(turnOffView);
    m_settingsControls =
        std::make_unique<VoHWSettingsControls>(*this, *backend, fontView.get(), showView.get(), turnOffView.get());
  }

  awakeFromNib();
  windowDidLoad();
}

void VoHandWritingController::windowDidLoad() {
  m_candidateView->setDelegate(this);
  m_window->setLevel(kVoHandWritingWindowLevel);
  // The canvas is painted white at 0.4 alpha, so the window has to be non-opaque for the screen to
  // show through.
  m_window->setOpaque(false);
  auto &nc = ZvNotificationCenter::defaultCenter();
  nc.addObserver(this, kVoHWStrokesDidChanngeNotification, m_canvasView.get(),
                 [this](const ZvNotification &) { strokesDidChange(); });
  nc.addObserver(this, kVoHWUserDefaultsDidChangeNotification, nullptr,
                 [this](const ZvNotification &) { preferenceDidChange(); });
  m_canvasView->setBackgroundColor(ZvColor::white(1.0, static_cast<float>(0.4)));
  m_canvasView->setDrawsBackground(true);
  // Writing cannot be recognized without the dictionary: the canvas says so.
  if (!m_hasDictionary)
    m_canvasView->setNotice(ZvPlistUTF16(
        VoHWFormat(VoHWStrings::main().localized("kHandWriting_NoDictionary"), {m_resources.dictionaryPath})));
  setup(ZvScreen::mainScreen());
  m_candidateView->setDoubleAction([this](VoHandWritingCandidateView *) { sendString(); });
  m_candidateView->reloadData();
  m_candidateView->setVertical(true);
  m_candidateView->setDrawsBackground(false);
  m_candidateView->setCellMargin(ZvSize{10, 10});
  m_candidateView->cell().setBorderType(1);
  m_groupView->setDelegate(this);
  m_groupView->setDoubleAction([this](VoHandWritingGroupCharView *) { sendString(); });
  m_characterView->setAction([this](VoHandWritingCharacterView *) { sendString(); });
  updateButtonStatus();
}

// ---- candidate grid

int64_t VoHandWritingController::numberOfCandidatesOfHandWritingCandidateView(VoHandWritingCandidateView *view) {
  return view == m_candidateView.get() ? int64_t(m_results.size()) : 0;
}

std::optional<VoHWCellValue> VoHandWritingController::handWritingCandidateViewCharacterAtIndex(
    VoHandWritingCandidateView *view, int64_t index) {
  if (view != m_candidateView.get() || index < 0 || index >= int64_t(m_results.size())) return std::nullopt;
  return VoHWCellValue::string(m_results[size_t(index)]);
}

void VoHandWritingController::handWritingCandidateViewDidChangeSelection(VoHandWritingCandidateView *view) {
  if (!view) return;
  VoHWText next = VoHWText::plain(u"");
  if (view->selectedRow() >= 0 && view->selectedColumn() >= 0) {
    std::optional<VoHWCellValue> v = view->characterAtRow(view->selectedRow(), view->selectedColumn());
    // A selected cell without a character leaves the current character as it is, while no
    // selection at all sets an empty one.
    if (!v) {
      updateButtonStatus();
      return;
    }
    next = VoHWText::plain(v->text);
  }
  setCharacter(next);
  // Radicals and relations follow the candidate grid alone. A choice in another grid changes just
  // the character, so the grouped grid is not rebuilt under the user's click.
  if (view == m_candidateView.get()) {
    makeRadicals();
    makeRelations();
    m_groupView->reloadData();
    m_groupView->deselect();
  }
  updateButtonStatus();
}

void VoHandWritingController::recognizerDidEnd(RHRecognizer *recognizer, const RHRecognizerResults &results) {
  // Results from a recognizer other than the current one are dropped. Missing results empty the
  // list, as does a recognition that found nothing.
  if (recognizer != m_recognizer.get()) return;
  m_results.clear();
  if (results)
    for (const RHRecognizerResult &r : *results)
      if (!r.string.empty()) m_results.push_back(r.string);
  if (window()) {
    m_canvasView->setRecognizedStrokes(recognizer->strokes());
    updateResults();
    // The candidate grid gets the focus so that the arrow keys passed on by forwardKey() can reach
    // it as move actions.
    ZvMakeFirstResponder(*m_window, m_candidateView.get());
  }
}

// ---- state

void VoHandWritingController::setCharacter(const VoHWText &character) {
  window();  // loading the window may reset the selection: before the new value
  // The same text with the same glyphs and fonts changes nothing, so the preview and the
  // information text are not built again.
  if (m_character && *m_character == character) return;
  m_character = character;
  if (m_window) {
    m_characterView->cell().setValue(cellValue(character));
    VoHWFont f = VoHandWritingPreferences::sharedPreferences().font();
    if (auto zf = ZvFont::named(VoHWFontName(f.get()), CTFontGetSize(f.get()))) m_characterView->setFont(*zf);
    m_characterView->setNeedsDisplay();
    m_infoTextView->setString(infoString().string());
  }
}

VoHWText VoHandWritingController::stringForSend() const { return m_character ? *m_character : VoHWText::plain(u""); }

std::optional<std::u16string> VoHandWritingController::selectedCandidate() {
  if (!window()) return std::nullopt;
  int64_t row = m_candidateView->selectedRow(), column = m_candidateView->selectedColumn();
  if (row < 0 || column < 0) return std::nullopt;
  // A vertical grid is numbered down its columns, a horizontal one along its rows. For row 2,
  // column 1, a vertical grid of 5 rows gives 2 + 5 * 1 = 7, and a horizontal one of 4 columns
  // gives 1 + 4 * 2 = 9.
  int64_t index = m_candidateView->vertical() ? row + m_candidateView->numberOfRows() * column
                                              : column + m_candidateView->numberOfColumns() * row;
  if (index < int64_t(m_results.size())) return m_results[size_t(index)];
  return std::nullopt;
}

void VoHandWritingController::updateResults() {
  if (!window()) return;
  m_candidateView->collapse(false);
  m_candidateView->reloadData();
  if (!m_results.empty()) {
    // The first candidate is chosen by code, so selectionDidChange() is called explicitly to
    // announce it like a user's choice.
    m_candidateView->selectAtRow(0, 0);
    m_candidateView->selectionDidChange();
  } else {
    m_candidateView->deselect();
  }
  updateButtonStatus();
}

void VoHandWritingController::updateButtonStatus() {
  if (!window()) return;
  bool strokes = m_canvasView->numberOfStrokes() > 0;
  m_removeLastStokeButton->cell().setEnabled(strokes);
  m_clearAllStrokesButton->cell().setEnabled(strokes);
  // Sending depends on the chosen character and does not look at the strokes. Without a character
  // the button is off and the preview is dimmed to half.
  bool sendable = !stringForSend().string().empty();
  m_sendButton->cell().setEnabled(sendable);
  // Their titles show the state.
  for (const auto &b : {m_removeLastStokeButton, m_clearAllStrokesButton, m_sendButton}) b->setNeedsDisplay();
  m_characterView->cell().setHighlighted(false);
  m_characterView->setHidden(false);
  m_characterView->setAlphaValue(sendable ? 1.0 : 0.5);
}

// An action not on this list is refused. The two stroke actions also need at least one stroke; the
// others are enabled whatever the state.
bool VoHandWritingController::validateUserInterfaceItem(const std::string &action) {
  static const char *answered[] = {"sendString:", "close:", "removeLastStroke:", "clearAllStrokes:", "recognize:",
                                   "selectFont:", "changeShowStartMessage:", "showHandWritingAction:", "showWindow:"};
  bool known = false;
  for (const char *a : answered) known = known || action == a;
  if (!known) return false;
  if (action == "removeLastStroke:" || action == "clearAllStrokes:")
    return window() && m_canvasView->numberOfStrokes() > 0;
  return true;
}

// ---- actions

void VoHandWritingController::sendString() {
  // Sends first and clears afterwards, so a failure keeps the writing. A refusal by inputText() is
  // thrown to join other exceptions in the one handler, which logs and beeps; a missing session
  // ends the action silently.
  try {
    VoHWText text = stringForSend();
    std::shared_ptr<VoHWRemoteInputSession> session = remoteInputSession();
    if (!session) return;
    if (!session->inputText(text)) throw std::runtime_error("inputText failed");
    // With Option held the text is sent but the palette stays open with its strokes.
    if (currentModifierFlags() & kVoHWOptionKeyMask) return;
    if (window()) m_canvasView->clearAllStrokes();
    close();
  } catch (const std::exception &e) {
    ZvLog(ZvLogWarning, kTag, "sending failed: %s", e.what());
    ZvApplication::shared().beep();
  }
}

void VoHandWritingController::close() {
  // Strokes and results are emptied at once, while the windows go with the animation.
  // windowWillClose() clears again at its end, which also removes strokes made during the fade.
  if (!window()) return;
  m_canvasView->clearAllStrokes();
  m_results.clear();
  updateResults();
  orderOutHandWriting();
}

void VoHandWritingController::removeLastStroke() {
  if (!window() || m_canvasView->numberOfStrokes() == 0) {
    ZvApplication::shared().beep();
    return;
  }
  // Unlike clearAllStrokes(), this keeps m_results: strokesDidChange() starts a new recognition
  // for the strokes left, or empties the list when there are none.
  m_canvasView->removeLastStroke();
  updateResults();
}

void VoHandWritingController::clearAllStrokes() {
  if (!window() || m_canvasView->numberOfStrokes() == 0) {
    ZvApplication::shared().beep();
    return;
  }
  m_canvasView->clearAllStrokes();
  m_results.clear();
  updateResults();
}

void VoHandWritingController::recognize() {
  // The candidates come back through recognizerDidEnd() and not from this call. A refused start,
  // like a missing recognizer, is answered with a beep.
  if (m_recognizer && window() && m_recognizer->start(m_canvasView->strokes())) return;
  ZvApplication::shared().beep();
}

void VoHandWritingController::strokesDidChange() {
  if (!window()) return;
  if (m_canvasView->numberOfStrokes() > 0) {
    recognize();
  } else {
    // Stopped before the list is emptied, because results for strokes that are gone would have no
    // use.
    if (m_recognizer) m_recognizer->stop();
    m_results.clear();
    updateResults();
  }
}

// nullopt leaves the window on its present screen, so a preference change restyles it in place.
void VoHandWritingController::preferenceDidChange() { setup(std::nullopt); }

void VoHandWritingController::workspaceWillSleep() {
  if (m_window && m_window->isVisible()) close();
}

void VoHandWritingController::windowWillClose() {
  if (m_canvasView) m_canvasView->clearAllStrokes();
  m_results.clear();
  updateResults();
  if (m_startMessagePanel) m_startMessagePanel->orderOut();
  if (m_naviPanel) m_naviPanel->orderOut();
  publishState();
}

// True means the key was taken, which holds for every key-down, even one that ends in a beep. The
// first UTF-16 unit decides what happens; events of another type return false.
bool VoHandWritingController::handleKeyEvent(const VoHWKeyEvent &event) {
  if (event.type != kVoHWKeyDown) return false;
  if (event.characters.empty()) {
    forwardKey(event);
    return true;
  }
  char16_t c = event.characters[0];
  if (c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029) {
    sendString();
    return true;
  }
  // 0x1B is Escape and 0x241B its visible symbol in Unicode; both close the palette.
  if (c == 0x241B || c == 0x1B) {
    close();
    return true;
  }
  if (c == 0x08 || c == 0xF728) {
    // The mask keeps bits 17 to 20, so a flag at bit 16 makes no difference. Option alone clears
    // everything, no modifier takes one stroke back, and another combination is swallowed without
    // effect.
    uint64_t m = event.modifierFlags & 0x1E0000;
    if (m == kVoHWOptionKeyMask)
      clearAllStrokes();
    else if (m == 0)
      removeLastStroke();
    return true;
  }
  // Bits 16 to 31 must be exactly 0xC0000, so one more flag there breaks the match, while the low
  // 16 bits are ignored. The key is still forwarded after the switch.
  if ((event.modifierFlags & 0xFFFF0000) == 0xC0000 && event.keyCode == 2 && window()) {
    m_canvasView->setDrawsRecognizedStrokes(!m_canvasView->drawsRecognizedStrokes());
    m_canvasView->setNeedsDisplay();
  }
  forwardKey(event);
  return true;
}

void VoHandWritingController::forwardKey(const VoHWKeyEvent &event) {
  // Recorded before the checks, so m_forwarded also holds keys that lead to no action.
  m_forwarded.push_back(event);
  if (!window() || event.characters.empty()) return;
  const char *action = nullptr;
  switch (event.characters[0]) {
    case 0xF700: action = "moveUp:"; break;
    case 0xF701: action = "moveDown:"; break;
    case 0xF702: action = "moveLeft:"; break;
    case 0xF703: action = "moveRight:"; break;
    default: break;
  }
  if (action) ZvSendKeyAction(*m_window, action);
}

// ---- hiding the application

void VoHandWritingController::hideApplication() {
  // A second hide would find the windows already gone and overwrite the remembered flags with
  // false, so unhiding would bring nothing back.
  if (m_hidden) return;
  m_hidden = true;
  m_hiddenWindowVisible = m_window && m_window->isVisible();
  m_hiddenNaviVisible = m_naviPanel && m_naviPanel->isVisible();
  m_hiddenStartVisible = m_startMessagePanel && m_startMessagePanel->isVisible();
  // Ordered out directly and not through close(), so strokes, candidates and the chosen character
  // are not cleared by hiding.
  if (m_hiddenWindowVisible) m_window->orderOut();
  if (m_hiddenNaviVisible) m_naviPanel->orderOut();
  if (m_hiddenStartVisible) m_startMessagePanel->orderOut();
  publishState();
}

void VoHandWritingController::unhideApplication() {
  if (!m_hidden) return;
  m_hidden = false;
  if (m_hiddenWindowVisible) m_window->orderFront();
  if (m_hiddenNaviVisible) m_naviPanel->orderFront();
  if (m_hiddenStartVisible) m_startMessagePanel->orderFront();
  publishState();
}

// Copies visibility and level into m_snapshot. The copy does not follow the window by itself, so
// code that shows or hides the window has to call this afterwards.
void VoHandWritingController::publishState() {
  m_snapshot.visible = m_window && m_window->isVisible();
  m_snapshot.level = m_window ? m_window->level() : kVoHandWritingWindowLevel;
}

VoHWCellValue VoHandWritingController::cellValue(const VoHWText &text) {
  VoHWCellValue v = VoHWCellValue::string(text.string());
  if (!text.attributed) return v;
  v.attributed = true;
  // One font and one glyph flag stand for the whole text, both taken from index 0; empty text is
  // not indexed.
  v.glyphInfo = !text.string().empty() && text.value.glyphInfoAtIndex(0) != nullptr;
  if (!text.string().empty())
    if (CTFontRef f = text.value.fontAtIndex(0)) v.font = ZvFont::named(VoHWFontName(f), CTFontGetSize(f));
  return v;
}
