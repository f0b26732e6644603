/*
 * Runs palette windows that hold key status just while a view needs typing, and ties each palette
 * controller to the bundle of its class. initWithWindow() reads the identity from that bundle;
 * when no window was given, the first call that goes through window() builds one and runs
 * windowDidLoad() to enter it in VoWindowList. That shared list holds key status, titles and saved
 * frames, so windows and controllers ask it for them. A click passes through sendEvent(), which
 * may take key status before dispatch and gives it up afterwards if the first responder does not
 * need it.
 */
#include "VoInputPalette.h"

#include "ZvRunLoop.h"

#include <atomic>
#include <cstdio>
#include <typeinfo>

namespace {
// Shared by all controllers, so no two resizes get the same tag. It starts at 1, which leaves 0 to
// mean that no resize has been seen.
std::atomic<int64_t> g_nextTrackingTag{1};
}

// ---- window

VoInputPaletteWindow::VoInputPaletteWindow(const ZvRect &contentRect, uint32_t styleMask)
    : ZvPanel(contentRect, styleMask | kZvWindowStyleNonactivatingPanel | kZvWindowStyleUtility) {
  setHidesOnDeactivate(false);
  setLevel(kVoInputPaletteLevel);
  VoWindowList::shared().track(this);
}

// The list keeps plain pointers, so the window has to leave it before its memory goes.
VoInputPaletteWindow::~VoInputPaletteWindow() { VoWindowList::shared().forget(this); }

// A responder that is not a ZvView passes both view tests, so it lets key status go.
bool VoInputPaletteWindow::shouldResignKeyFor(ZvResponder *r) const {
  if (!r || r == this) return false;
  auto *view = dynamic_cast<ZvView *>(r);
  if (view && view->needsPanelToBecomeKey()) return false;
  if (view && view->window() != this) return false;
  return true;
}

void VoInputPaletteWindow::sendEvent(const ZvEvent &e) {
  // Must come first: makeKeyWindow() below reads the current event and does nothing while that is
  // a left mouse-up.
  ZvApplication::shared().setCurrentEvent(e);
  if (e.type == ZvEventType::LeftMouseDown) {
    // A panel that becomes key only when needed: a click on a view that takes typing makes
    // it key and the view first responder; other clicks leave the key window alone.
    ZvView *hit = contentView() ? contentView()->hitTest(e.locationInWindow) : nullptr;
    // Calls the base version on purpose. The override would also run the resign check, which for a
    // click belongs after dispatch.
    if (hit && hit->acceptsFirstResponder()) ZvWindow::makeFirstResponder(hit);
    if (hit && hit->needsPanelToBecomeKey()) makeKeyWindow();
  }
  ZvWindow::sendEvent(e);
  if (e.type == ZvEventType::LeftMouseUp) {
    ZvNotificationCenter::defaultCenter().post(kVoInputPaletteEventLeftMouseUpNotification, this);
  } else if (e.type == ZvEventType::LeftMouseDown) {
    // Checked after dispatch because handling the click may have changed the first responder.
    if (isKeyWindow() && shouldResignKeyFor(firstResponder())) resignKeyWindow();
  }
}

bool VoInputPaletteWindow::makeFirstResponder(ZvResponder *r) {
  if (!ZvWindow::makeFirstResponder(r)) return false;
  if (isKeyWindow() && r && shouldResignKeyFor(r)) resignKeyWindow();
  return true;
}

void VoInputPaletteWindow::makeKeyWindow() {
  if (ZvApplication::shared().currentEvent().type == ZvEventType::LeftMouseUp) return;
  VoWindowList::shared().makeKeyWindow(this);
}

bool VoWindowIsOnActiveSpace(const ZvWindow *w) { return w && w->isVisible(); }

// ---- controller

VoInputPaletteController::VoInputPaletteController() = default;

VoInputPaletteController::~VoInputPaletteController() {
  // Needed for windows of other classes; a VoInputPaletteWindow also forgets itself in its
  // destructor, where the second forget() finds no entry and returns. It runs here while m_window
  // still owns the window.
  if (m_window) VoWindowList::shared().forget(m_window.get());
}

// Succeeds even without a bundle, leaving identifier and name empty. A window passed in counts as
// loaded, so window() returns it without calling windowDidLoad().
bool VoInputPaletteController::initWithWindow(std::unique_ptr<ZvWindow> window) {
  m_window = std::move(window);
  std::shared_ptr<ZvBundle> b = bundle();
  m_identifier.clear();
  m_name.clear();
  if (b) {
    m_identifier = b->bundleIdentifier();
    // The first key with a string value wins, so the palette's own key overrides the standard
    // bundle names.
    for (const char *key : {kVoInputPaletteDisplayName, "CFBundleDisplayName", "CFBundleName"}) {
      const ZvPlistValue *v = b->objectForInfoDictionaryKey(key);
      if (v && v->stringValue()) {
        m_name = *v->stringValue();
        break;
      }
    }
  }
  m_behavior = 0;
  m_trackingTag = 0;
  return true;
}

// typeid(*this) gives the most derived class, which leads to the plug-in's bundle. Inside this
// base constructor it would still name the base class, so initWithWindow() has to run after
// construction.
std::shared_ptr<ZvBundle> VoInputPaletteController::bundle() const { return ZvBundle::bundleForClass(typeid(*this)); }

std::string VoInputPaletteController::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
  return "<" + std::string(typeid(*this).name()) + ":" + address + "> identifier = " + m_identifier +
         ", name = " + m_name;
}

std::string VoInputPaletteController::windowNibName() const {
  std::shared_ptr<ZvBundle> b = bundle();
  const ZvPlistValue *v = b ? b->objectForInfoDictionaryKey("NSMainNibFile") : nullptr;
  return v && v->stringValue() ? *v->stringValue() : std::string();
}

std::unique_ptr<ZvWindow> VoInputPaletteController::windowFromNib(const std::string &) { return nullptr; }

// m_window is set before windowDidLoad() runs, so an override may call window() without loading
// again. When windowFromNib() returns null nothing is remembered, and the next call tries once
// more.
ZvWindow *VoInputPaletteController::window() {
  if (!m_window) {
    m_window = windowFromNib(windowNibName());
    if (!m_window) return nullptr;
    windowDidLoad();
  }
  return m_window.get();
}

void VoInputPaletteController::windowDidLoad() {
  ZvWindow *w = m_window.get();
  if (!w) return;
  VoWindowList &list = VoWindowList::shared();
  list.track(w);
  // VoInputPaletteWindow sets both of these in its constructor; other window classes get them
  // here.
  if (!dynamic_cast<VoInputPaletteWindow *>(w)) {
    w->setHidesOnDeactivate(false);
    w->setLevel(kVoInputPaletteLevel);
  }
  uint64_t cb = list.collectionBehavior(w);
  // Applies a behavior chosen before the window existed. Just this one bit changes; the other
  // collection bits stay as they were.
  if (m_behavior == 1) cb |= kVoWindowCollectionBehaviorCanJoinAllSpaces;
  else cb &= ~uint64_t(kVoWindowCollectionBehaviorCanJoinAllSpaces);
  list.setCollectionBehavior(w, cb);
  list.setTitle(w, name());
}

void VoInputPaletteController::windowDidResize() {
  if (!m_window) return;
  m_trackingTag = g_nextTrackingTag++;
}

void VoInputPaletteController::changeAlphaValue(bool force) {
  ZvWindow *w = window();
  if (!w) return;
  auto *pw = dynamic_cast<VoInputPaletteWindow *>(w);
  // The window is opaque when forced or focused and 0.8 otherwise. Calling this loads the window
  // if needed.
  bool focused = pw ? pw->hasInputFocus() : w->isKeyWindow();
  w->setAlphaValue(force || focused ? 1.0 : 0.8);
}

void VoInputPaletteController::activate(const ZvPlistValue &sessionProperties) {
  clientSessionDidChange(sessionProperties);
}

// Translates the stored name through the bundle's InfoPlist table at each call; rawName() returns
// it untranslated. Empty without a bundle or a stored name.
std::string VoInputPaletteController::name() const {
  std::shared_ptr<ZvBundle> b = bundle();
  if (!b || m_name.empty()) return std::string();
  return b->localizedStringForKey(m_name, std::string(), "InfoPlist");
}

bool VoInputPaletteController::windowIsOnActiveSpace() { return VoWindowIsOnActiveSpace(window()); }

void VoInputPaletteController::setBehavior(int64_t behavior) {
  if (behavior == m_behavior) return;
  // Stored before window() is called, because that may load the window, and windowDidLoad() reads
  // m_behavior.
  m_behavior = behavior;
  ZvWindow *w = window();
  if (!w) return;
  VoWindowList &list = VoWindowList::shared();
  uint64_t cb = list.collectionBehavior(w);
  if (behavior != 1) {
    list.setCollectionBehavior(w, cb & ~uint64_t(kVoWindowCollectionBehaviorCanJoinAllSpaces));
    return;
  }
  list.setCollectionBehavior(w, cb | kVoWindowCollectionBehaviorCanJoinAllSpaces);
  // One Space here: a visible window is always on it, so nothing moves.
  if (w->isVisible() && !VoWindowIsOnActiveSpace(w)) {
    close();
    showWindow();
  }
}

void VoInputPaletteController::showWindow() {
  ZvWindow *w = window();
  if (w) w->orderFront();
}

// The saved frame is applied just when a hidden window is shown; one already visible is raised
// where it stands. Frames are looked up by identifier, and saveFrame() ignores empty names, so a
// palette without an identifier has none.
void VoInputPaletteController::display() {
  ZvWindow *w = window();
  if (!w) return;
  if (w->isVisible()) {
    w->orderFront();
    return;
  }
  ZvRect saved;
  if (VoWindowList::shared().savedFrame(identifier(), &saved)) w->setFrame(saved, false);
  showWindow();
}

// Looks at m_window directly, so that asking does not load the window.
bool VoInputPaletteController::isDisplay() { return m_window && m_window->isVisible(); }

void VoInputPaletteController::setLevel(int level) {
  if (ZvWindow *w = window()) w->setLevel(level);
}

void VoInputPaletteController::close() {
  if (!m_window) return;
  // The hook is called for a visible window only; closing a hidden one skips it.
  if (m_window->isVisible()) windowWillClose();
  m_window->close();
}

std::string VoInputPaletteController::localizedStringForKey(const std::string &key, const std::string &value,
                                                            const std::string &table) const {
  std::shared_ptr<ZvBundle> b = bundle();
  // Without a bundle the caller's fallback is used, or the key itself if that is empty: key "Open"
  // with value "" gives "Open".
  return b ? b->localizedStringForKey(key, value, table) : (value.empty() ? key : value);
}

bool VoInputPaletteController::respondsToCommand(const std::string &) const { return false; }

void VoInputPaletteController::performCommand(const std::string &) {}
