/*
 * Draws and times three small input-method windows: a mode label shown mid-screen for about a
 * second, a tooltip sized to its text, and an about window. The mode view asks its panel for the
 * current state while measuring and drawing, so a change of mode, handwriting or private state
 * hides the label until it is displayed again. Hiding runs on main run-loop timers that capture
 * the panel, and a timer id of zero means none is pending. The about window is built on its first
 * show and then reused.
 */
#include "VoPanels.h"

#include "IMK/IMKClient.h"
#include "VoCandCell.h"
#include "ZvRunLoop.h"

#include <cmath>

// ---- input-mode panel

VoInputModePanel::VoInputModePanel() : ZvPanel(ZvRect(0, 0, 100, 50), kZvWindowStyleUtility | kZvWindowStyleNonactivatingPanel) {
  setOpaque(false);
  setBackgroundColor(ZvColor::clear());
  setLevel(24);
  setContentView(std::make_shared<VoInputModePanelView>(ZvRect(0, 0, 100, 50)));
}

// The pending timer's callback holds a bare this, so it has to be removed before the panel goes
// away.
VoInputModePanel::~VoInputModePanel() { cancelFeedOut(); }

void VoInputModePanel::cancelFeedOut() {
  if (m_feedOutTimer) ZvRunLoop::main().removeTimer(m_feedOutTimer);
  m_feedOutTimer = 0;
}

// A changed mode hides the panel instead of redrawing it, because its frame was sized for the old
// name; displayOnScreen measures again.
void VoInputModePanel::setMode(uint8_t mode) {
  if (mode == m_mode) return;
  m_mode = mode;
  if (isVisible()) orderOut();
}

void VoInputModePanel::setHandWriting(bool on) {
  if (on == m_handWriting) return;
  m_handWriting = on;
  if (isVisible()) orderOut();
}

void VoInputModePanel::setPrivateOn(bool on) {
  if (on == m_privateOn) return;
  m_privateOn = on;
  if (isVisible()) orderOut();
}

// An alpha of 0 also takes the panel off screen, which is how the fade-out timer hides it.
void VoInputModePanel::setAlphaValue(double alpha) {
  ZvPanel::setAlphaValue(alpha);
  if (alpha == 0) orderOut();
}

void VoInputModePanel::displayOnScreen(const std::optional<ZvScreen> &screen) {
  cancelFeedOut();
  auto *view = dynamic_cast<VoInputModePanelView *>(contentView());
  if (!view) return;
  ZvSize size = view->calcSize();
  // Without a screen the panel is centred on the coordinate origin.
  ZvPoint origin{-size.width / 2, -size.height / 2};
  if (screen) {
    ZvRect v = screen->visibleFrame;
    // Centred in the visible frame: a 200 by 60 panel in a 1920 by 1080 frame at the origin lands
    // at (860, 510).
    origin = ZvPoint{v.x() + (v.width() - size.width) / 2, v.y() + (v.height() - size.height) / 2};
  }
  if (isVisible()) orderOut();
  // Calls the base setter, since the override would order the panel out at 0. The frame is set
  // while the panel is transparent and off screen.
  ZvPanel::setAlphaValue(0);
  setFrame(ZvRect(origin, size), true);
  view->setNeedsDisplay();
  orderFront();
  ZvPanel::setAlphaValue(1);
  m_feedOutTimer = ZvRunLoop::main().addTimer(std::chrono::milliseconds(1000), std::chrono::milliseconds(0), [this] {
    // The id is cleared first because this timer has already fired and must not be removed later.
    m_feedOutTimer = 0;
    setAlphaValue(0);
  });
}

std::optional<std::u16string> VoInputModePanelView::name() const {
  auto *panel = dynamic_cast<VoInputModePanel *>(window());
  if (!panel) return std::nullopt;
  if (panel->isHandWriting()) return VoLocalizedString("InfoPlist", "kInputModeStr_HandWriting");
  // Mode 255 has no input-mode key of its own; it announces whether private mode is on or off.
  if (panel->mode() == 255)
    return VoLocalizedString("InfoPlist", panel->privateOn() ? "kInputModeStr_PrivateModeOn" : "kInputModeStr_PrivateModeOff");
  std::string key = VoInputModeToTSMInputMode(panel->mode());
  if (key.empty()) return std::nullopt;
  std::string text = VoLocalizedUTF8("InfoPlist", key);
  // Getting the key itself back is taken as a missing translation, so no raw key is shown.
  if (text == key) return std::nullopt;
  return VoUTF16(text);
}

ZvFont VoInputModePanelView::nameFont() const {
  for (const char *n : {"HiraKakuProN-W3", "HiraKakuProN-W6"})
    if (auto f = ZvFont::named(n, 32)) return *f;
  return ZvFont::systemFont(32);
}

ZvSize VoInputModePanelView::calcSize() const {
  auto text = name();
  if (!text) return ZvSize();
  ZvSize s = ZvTextLayout(*text, nameFont(), false).lineSize();
  // Leaves 20 points of margin left and right and 10 above and below the text, which drawRect then
  // centres.
  return ZvSize{s.width + 40, s.height + 20};
}

void VoInputModePanelView::drawRect(ZvCanvas &canvas, const ZvRect &) {
  canvas.fillRoundedRect(bounds(), 6, ZvColor::white(0.1, 0.5));
  auto text = name();
  if (!text) return;
  ZvTextLayout layout(*text, nameFont(), false);
  layout.setColor(ZvColor::white(1));
  ZvSize s = layout.lineSize();
  ZvRect b = bounds();
  // Unflipped: the point is the text's top-left corner.
  canvas.drawLayout(layout, ZvPoint{b.x() + (b.width() - s.width) / 2, b.maxY() - (b.height() - s.height) / 2});
}

// ---- tooltip

void VoTextField::sizeToFit() {
  // Empty text is measured with a space for its height, so the field keeps a full line instead of
  // collapsing to zero.
  ZvSize s = m_text.empty() ? ZvSize{0, ZvTextLayout(u" ", m_font, false).lineSize().height}
                            : ZvTextLayout(m_text, m_font, false).lineSize();
  // Rounds up so glyphs are not cut, and adds the 2-point inset drawRect uses on both sides: 57.3
  // by 13.2 becomes 62 by 14.
  setFrameSize(ZvSize{std::ceil(s.width) + 4, std::ceil(s.height)});
}

void VoTextField::drawRect(ZvCanvas &canvas, const ZvRect &) {
  if (m_text.empty()) return;
  ZvTextLayout layout(m_text, m_font, false);
  layout.setColor(m_color);
  canvas.drawLayout(layout, ZvPoint{bounds().x() + 2, bounds().maxY()});
}

void VoToolTipView::drawRect(ZvCanvas &canvas, const ZvRect &) {
  ZvRect b = bounds();
  ZvRect r(std::floor(b.x()), std::floor(b.y()), std::floor(b.width()), std::floor(b.height()));
  canvas.fillRoundedRect(r, 5, ZvColor::white(1));
}

VoToolTip::VoToolTip() : ZvPanel(ZvRect(10, 4, 100, 26), kZvWindowStyleNonactivatingPanel) {
  setContentView(std::make_shared<VoToolTipView>(ZvRect(10, 4, 100, 26)));
  m_field = std::make_shared<VoTextField>(ZvRect(10, 4, 100, 26), ZvFont::systemFont(ZvFont::smallSystemFontSize()));
  contentView()->addSubview(m_field);
  setAlphaValue(0.9);
  setLevel(kZvTornOffMenuWindowLevel);
  setOpaque(false);
  setBackgroundColor(ZvColor::clear());
  setHasShadow(true);
  setHidesOnDeactivate(false);
}

VoToolTip::~VoToolTip() { cancelHide(); }

void VoToolTip::cancelHide() {
  if (m_deferredTimer) ZvRunLoop::main().removeTimer(m_deferredTimer);
  m_deferredTimer = 0;
}

void VoToolTip::setMessage(const std::optional<std::u16string> &message) {
  m_field->setText(message.value_or(u""));
  m_field->sizeToFit();
  m_field->setFrameOrigin(ZvPoint{10, 4});
  // The window adds 10 points at each side and 4 above and below the field, matching the field's
  // origin: a 62 by 14 field gives an 82 by 22 window.
  ZvSize f = m_field->frame().size;
  setFrame(ZvRect(frame().origin, ZvSize{f.width + 20, f.height + 8}), isVisible());
}

// Cancels a pending hide first; otherwise a tooltip closed and shown again within 100 ms would
// vanish. With a base window it sits one level above it.
void VoToolTip::showAtPoint(ZvPoint screenPoint, const ZvWindow *base) {
  cancelHide();
  if (base) setLevel(base->level() + 1);
  setFrameTopLeftPoint(screenPoint);
  orderFront();
}

// Hiding waits 100 ms, so a close followed at once by showAtPoint keeps the tooltip on screen
// without a flicker.
void VoToolTip::close() {
  cancelHide();
  if (!isVisible()) return;
  m_deferredTimer = ZvRunLoop::main().addTimer(std::chrono::milliseconds(100), std::chrono::milliseconds(0), [this] {
    m_deferredTimer = 0;
    orderOut();
  });
}

// ---- about window

VoAboutPanel::VoAboutPanel(const ZvRect &contentRect, uint32_t style)
    : ZvPanel(contentRect, (style & ~uint32_t(kZvWindowStyleTitled | kZvWindowStyleClosable | kZvWindowStyleMiniaturizable |
                                               kZvWindowStyleResizable | kZvWindowStyleUtility |
                                               kZvWindowStyleNonactivatingPanel)) |
                               kZvWindowStyleUtility | kZvWindowStyleNonactivatingPanel) {
  setLevel(kZvFloatingWindowLevel);
  setOpaque(false);
  setHasShadow(true);
  setBackgroundColor(ZvColor::clear());
}

void VoAboutPanelContentView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  // The picture is loaded on the first draw and kept; if it is not valid, the dirty area is
  // painted black.
  if (!m_picture) m_picture = ZvImage::named("About");
  if (!m_picture->isValid()) {
    canvas.fillRect(dirty, ZvColor::black());
    return;
  }
  ZvSize s = m_picture->size();
  canvas.drawImage(*m_picture, ZvRect(bounds().origin, s), 1);
}

// A click on the view closes the window, which has no title bar because the panel's constructor
// strips those style bits.
void VoAboutPanelContentView::mouseDown(const ZvEvent &) {
  if (ZvWindow *w = window()) w->close();
}

VoAbout::VoAbout(std::map<std::string, std::string> bundleInfo) : m_info(std::move(bundleInfo)) {}

std::string VoAbout::version() const {
  auto value = [this](const char *key, const char *fallback) {
    auto it = m_info.find(key);
    return it == m_info.end() ? std::string(fallback) : it->second;
  };
  // With an empty bundle map this gives "2.0 (1)".
  return value("CFBundleShortVersionString", "2.0") + " (" + value("CFBundleVersion", "1") + ")";
}

std::string VoAbout::name() const {
  auto it = m_info.find("CFBundleName");
  return it == m_info.end() || it->second.empty() ? std::string("Zorivane2") : it->second;
}

std::string VoAbout::copyright() const {
  auto it = m_info.find("NSHumanReadableCopyright");
  return it == m_info.end() ? std::string("© Zorivane2 developers") : it->second;
}

void VoAbout::load() {
  // Builds the window once; later calls keep the existing one and its fields.
  if (m_window) return;
  // The "About" window: the picture, the product's name beside its mark, the version and
  // copyright below.
  ZvRect rect(0, 0, 320, 200);
  m_window = std::make_unique<VoAboutPanel>(rect, kZvWindowStyleTitled | kZvWindowStyleClosable);
  m_window->setContentView(std::make_shared<VoAboutPanelContentView>(rect));
  m_nameField = std::make_shared<VoTextField>(ZvRect(136, 96, 176, 34), ZvFont::boldSystemFont(24));
  m_nameField->setTextColor(ZvColor::white(1));
  m_nameField->setText(VoUTF16(name()));
  m_nameField->setIdentifier("name");
  m_window->contentView()->addSubview(m_nameField);
  ZvFont small = ZvFont::systemFont(ZvFont::smallSystemFontSize());
  m_versionField = std::make_shared<VoTextField>(ZvRect(140, 60, 170, 16), small);
  m_copyrightField = std::make_shared<VoTextField>(ZvRect(140, 36, 170, 16), small);
  m_versionField->setTextColor(ZvColor::white(0.95));
  m_copyrightField->setTextColor(ZvColor::white(0.95));
  m_window->contentView()->addSubview(m_versionField);
  m_window->contentView()->addSubview(m_copyrightField);
  m_versionField->setText(VoUTF16(version()));
  m_copyrightField->setText(VoUTF16(copyright()));
  for (VoTextField *f : {m_versionField.get(), m_copyrightField.get()}) {
    f->sizeToFit();
    // Long text is clipped 8 points before the window's right edge: from x 140 in a 320-point
    // window the field gets at most 172.
    f->setFrameSize(ZvSize{std::min(f->frame().width(), rect.width() - f->frame().x() - 8), f->frame().height()});
  }
}

void VoAbout::showWindow() {
  load();
  // A window already on screen keeps its place.
  if (!m_window->isVisible()) m_window->center();
  m_window->orderFront();
}
