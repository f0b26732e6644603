/*
 * Implements the view tree, its windows, the screens and the application's event queue. An event
 * sent to a window goes to the topmost view under the point, and the default handlers pass it up
 * through the superviews to the window. Views gather dirty rectangles in their own coordinates and
 * notify the window, which asks its backend for a repaint; render then draws the tree into a
 * canvas and clears those rectangles. Window coordinates have y growing upwards, while a view may
 * be flipped, so points and rectangles that pass between views are converted by way of the window.
 */
#include "ZvAppKit.h"

#include "ZvRunLoop.h"

#include <algorithm>

// Gives the bit that nextEvent and discardEvents test against their masks. A type outside the
// cases gives 0, which matches no mask.
uint32_t ZvEventMaskOf(ZvEventType type) {
  switch (type) {
    case ZvEventType::LeftMouseDown: return kZvLeftMouseDownMask;
    case ZvEventType::LeftMouseUp: return kZvLeftMouseUpMask;
    case ZvEventType::LeftMouseDragged: return kZvLeftMouseDraggedMask;
    case ZvEventType::RightMouseDown: return kZvRightMouseDownMask;
    case ZvEventType::ScrollWheel: return kZvScrollWheelMask;
    case ZvEventType::Periodic: return kZvPeriodicMask;
  }
  return 0;
}

// ---- responders

void ZvResponder::mouseDown(const ZvEvent &e) {
  if (ZvResponder *next = nextResponder()) next->mouseDown(e);
}
void ZvResponder::rightMouseDown(const ZvEvent &e) {
  if (ZvResponder *next = nextResponder()) next->rightMouseDown(e);
}
void ZvResponder::scrollWheel(const ZvEvent &e) {
  if (ZvResponder *next = nextResponder()) next->scrollWheel(e);
}

// ---- views

ZvView::ZvView(const ZvRect &frame) : m_frame(frame), m_bounds(ZvPoint{}, frame.size) {}

ZvView::~ZvView() {
  // A subview that is also owned elsewhere outlives this view, so its raw back pointer must not
  // stay behind.
  for (auto &v : m_subviews) v->m_superview = nullptr;
}

void ZvView::drawRect(ZvCanvas &, const ZvRect &) {}

// Takes the point in the superview's coordinates, which for a content view are the window's.
// Subviews are tried from last to first because drawTree paints the last one on top. A point
// outside the bounds rules out the whole subtree, even where a subview reaches beyond it.
ZvView *ZvView::hitTest(ZvPoint pointInSuperview) {
  if (m_hidden) return nullptr;
  ZvPoint p = fromSuperview(pointInSuperview);
  if (!m_bounds.contains(p)) return nullptr;
  for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it)
    if (ZvView *hit = (*it)->hitTest(p)) return hit;
  return this;
}

std::shared_ptr<ZvMenu> ZvView::menuForEvent(const ZvEvent &) { return nullptr; }

ZvResponder *ZvView::nextResponder() const {
  if (m_superview) return m_superview;
  return window();
}

void ZvView::rightMouseDown(const ZvEvent &e) {
  // A view that offers a menu ends the chain here; without one the click goes on to the next
  // responder.
  if (auto menu = menuForEvent(e)) {
    ZvApplication::shared().setLastContextMenu(menu);
    return;
  }
  ZvResponder::rightMouseDown(e);
}

void ZvView::setFrame(const ZvRect &frame) {
  if (frame == m_frame) return;
  // setNeedsDisplayInRect cuts to the bounds of the moment, so marking before and after the change
  // covers both the old and the new size. The bounds origin stays, and with it a scroll position.
  setNeedsDisplay();
  m_frame = frame;
  m_bounds.size = frame.size;
  setNeedsDisplay();
}

void ZvView::setBoundsOrigin(ZvPoint origin) {
  if (origin == m_bounds.origin) return;
  m_bounds.origin = origin;
  setNeedsDisplay();
}

ZvWindow *ZvView::window() const { return m_window; }

// The whole subtree gets its new window before this view's own hook runs, so hooks run from the
// leaves upwards. The hook is skipped when the window stays the same.
void ZvView::setWindowRecursively(ZvWindow *w) {
  bool changed = m_window != w;
  m_window = w;
  for (auto &v : m_subviews) v->setWindowRecursively(w);
  if (changed) viewDidMoveToWindow();
}

void ZvView::addSubview(std::shared_ptr<ZvView> view) {
  if (!view || view.get() == this) return;
  // Leaving the old superview first keeps a view in one tree only. Adding a view again to the same
  // superview moves it to the top.
  view->removeFromSuperview();
  view->m_superview = this;
  m_subviews.push_back(view);
  view->setWindowRecursively(m_window);
  // This has to follow the window assignment, since a view without a window has nobody to notify.
  view->setNeedsDisplay();
}

void ZvView::removeFromSuperview() {
  ZvView *sup = m_superview;
  if (!sup) return;
  sup->setNeedsDisplayInRect(m_frame);
  // The superview's list may hold the last owner, so this reference keeps the view alive until its
  // window has been cleared. It requires that the view is managed by a shared_ptr.
  auto keep = shared_from_this();
  m_superview = nullptr;
  std::erase_if(sup->m_subviews, [this](const std::shared_ptr<ZvView> &v) { return v.get() == this; });
  setWindowRecursively(nullptr);
}

void ZvView::setHidden(bool hidden) {
  if (hidden == m_hidden) return;
  m_hidden = hidden;
  if (m_superview) m_superview->setNeedsDisplayInRect(m_frame);
  setNeedsDisplay();
}

void ZvView::setAlphaValue(double alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (alpha == m_alpha) return;
  m_alpha = alpha;
  setNeedsDisplay();
}

// Measures the point from the bounds origin and mirrors y when view and superview differ in
// direction. A flipped view with frame y 10 and height 100 in an unflipped superview maps y 30 to
// 10 + 100 - 30 = 80. A view without a superview converts to window coordinates, which count as
// unflipped.
ZvPoint ZvView::toSuperview(ZvPoint p) const {
  bool supFlipped = m_superview && m_superview->isFlipped();
  double x = m_frame.x() + (p.x - m_bounds.x());
  double local = p.y - m_bounds.y();  // from the top when flipped, else from the bottom
  double y;
  if (supFlipped) y = m_frame.y() + (isFlipped() ? local : m_frame.height() - local);
  else y = m_frame.y() + (isFlipped() ? m_frame.height() - local : local);
  return ZvPoint{x, y};
}

// The exact inverse of toSuperview: in the same example, y 80 lies 70 above the frame's bottom and
// comes back as 100 - 70 = 30. A change to one of the two needs the matching change in the other.
ZvPoint ZvView::fromSuperview(ZvPoint p) const {
  bool supFlipped = m_superview && m_superview->isFlipped();
  double x = m_bounds.x() + (p.x - m_frame.x());
  double inFrame = p.y - m_frame.y();  // from the frame's top when the superview is flipped
  double y;
  if (supFlipped) y = m_bounds.y() + (isFlipped() ? inFrame : m_frame.height() - inFrame);
  else y = m_bounds.y() + (isFlipped() ? m_frame.height() - inFrame : inFrame);
  return ZvPoint{x, y};
}

ZvPoint ZvView::convertToWindow(ZvPoint p) const {
  for (const ZvView *v = this; v; v = v->m_superview) p = v->toSuperview(p);
  return p;
}

ZvPoint ZvView::convertFromWindow(ZvPoint p) const {
  // The chain is walked from the outermost view inwards, because each step needs the point in the
  // coordinates of that view's superview.
  std::vector<const ZvView *> chain;
  for (const ZvView *v = this; v; v = v->m_superview) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

// A null view stands for the window here and in the other conversions.
ZvPoint ZvView::convertPointToView(ZvPoint p, const ZvView *to) const {
  ZvPoint w = convertToWindow(p);
  return to ? to->convertFromWindow(w) : w;
}

ZvPoint ZvView::convertPointFromView(ZvPoint p, const ZvView *from) const {
  ZvPoint w = from ? from->convertToWindow(p) : p;
  return convertFromWindow(w);
}

namespace {
// A change of flip swaps which corner is the lower one, so the smaller coordinates become the
// origin and the size stays positive.
ZvRect rectOfCorners(ZvPoint a, ZvPoint b) {
  return ZvRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y));
}
}  // namespace

ZvRect ZvView::convertRectToView(const ZvRect &r, const ZvView *to) const {
  return rectOfCorners(convertPointToView(r.origin, to), convertPointToView(ZvPoint{r.maxX(), r.maxY()}, to));
}

ZvRect ZvView::convertRectFromView(const ZvRect &r, const ZvView *from) const {
  return rectOfCorners(convertPointFromView(r.origin, from), convertPointFromView(ZvPoint{r.maxX(), r.maxY()}, from));
}

// Cuts the bounds by those of each ancestor in window coordinates, then converts what is left
// back. A view that is scrolled or clipped away completely gives an empty rectangle.
ZvRect ZvView::visibleRect() const {
  ZvRect w = convertRectToView(m_bounds, nullptr);
  for (const ZvView *v = m_superview; v; v = v->m_superview) w = w.intersection(v->convertRectToView(v->m_bounds, nullptr));
  if (w.isEmpty()) return ZvRect();
  return convertRectFromView(w, nullptr).intersection(m_bounds);
}

ZvClipView *ZvView::enclosingClipView() const {
  for (ZvView *v = m_superview; v; v = v->m_superview)
    if (auto *clip = dynamic_cast<ZvClipView *>(v)) return clip;
  return nullptr;
}

void ZvView::scrollPoint(ZvPoint p) {
  ZvClipView *clip = enclosingClipView();
  if (!clip) return;
  // The document sits at the clip view's zero point and shares its direction, so a point in
  // document coordinates can serve as the clip view's new origin.
  clip->scrollToPoint(convertPointToView(p, clip->documentView()));
}

// Scrolls by the least amount that brings the rectangle in. With y 100 to 300 visible, a rectangle
// from 280 to 320 moves the origin to 320 - 200 = 120. The lower edge is tested first, so it wins
// when the rectangle sticks out on both sides. True means that a scroll was asked for;
// scrollToPoint may still limit it.
bool ZvView::scrollRectToVisible(const ZvRect &r) {
  ZvClipView *clip = enclosingClipView();
  if (!clip || !clip->documentView()) return false;
  ZvRect c = convertRectToView(r, clip);
  ZvRect v = clip->bounds();
  ZvPoint o = v.origin;
  if (c.minX() < v.minX()) o.x = c.minX();
  else if (c.maxX() > v.maxX()) o.x = c.maxX() - v.width();
  if (c.minY() < v.minY()) o.y = c.minY();
  else if (c.maxY() > v.maxY()) o.y = c.maxY() - v.height();
  if (o == v.origin) return false;
  clip->scrollToPoint(o);
  return true;
}

void ZvView::setNeedsDisplay(bool needs) {
  if (!needs) {
    m_dirty = ZvRect();
    return;
  }
  setNeedsDisplayInRect(m_bounds);
}

// Dirty areas add up to one enclosing rectangle in the view's own coordinates. Parts outside the
// bounds are dropped, and an empty rest does not wake the window.
void ZvView::setNeedsDisplayInRect(const ZvRect &r) {
  ZvRect in = r.intersection(m_bounds);
  if (in.isEmpty()) return;
  m_dirty = m_dirty.united(in);
  if (m_window) m_window->viewDidBecomeDirty();
}

// ---- clip and scroll views

bool ZvClipView::isFlipped() const { return m_document ? m_document->isFlipped() : false; }

void ZvClipView::setDocumentView(std::shared_ptr<ZvView> view) {
  if (m_document) m_document->removeFromSuperview();
  m_document = std::move(view);
  if (m_document) {
    // The document must sit at zero, because scrolling moves only the clip view's bounds and
    // treats them as document coordinates.
    m_document->setFrameOrigin(ZvPoint{});
    addSubview(m_document);
  }
  setBoundsOrigin(ZvPoint{});
}

// The document may first adjust the proposed rectangle, and the result is then kept within its
// size. For a document 1000 high in a clip view 300 high, y stays between 0 and 700; a document
// smaller than the clip view stays at 0.
void ZvClipView::scrollToPoint(ZvPoint p) {
  if (!m_document) return;
  ZvRect proposed = m_document->adjustScroll(ZvRect(p, bounds().size));
  ZvSize doc = m_document->frame().size;
  double x = std::clamp(proposed.x(), 0.0, std::max(0.0, doc.width - bounds().width()));
  double y = std::clamp(proposed.y(), 0.0, std::max(0.0, doc.height - bounds().height()));
  setBoundsOrigin(ZvPoint{x, y});
  // setBoundsOrigin marks only the clip view, so the part of the document now showing is marked as
  // well.
  m_document->setNeedsDisplayInRect(bounds());
}

void ZvClipView::drawRect(ZvCanvas &, const ZvRect &) {}

ZvScrollView::ZvScrollView(const ZvRect &frame) : ZvView(frame) {
  m_clip = std::make_shared<ZvClipView>(ZvRect(ZvPoint{}, frame.size));
  addSubview(m_clip);
}

void ZvScrollView::setFrame(const ZvRect &frame) {
  ZvView::setFrame(frame);
  m_clip->setFrame(ZvRect(ZvPoint{}, frame.size));
}

void ZvScrollView::scrollWheel(const ZvEvent &e) {
  ZvPoint o = m_clip->bounds().origin;
  // Positive deltaY moves towards the top of the document in either direction of y: down to
  // smaller y when flipped, up to larger y otherwise.
  double dy = m_clip->isFlipped() ? -e.deltaY : e.deltaY;
  m_clip->scrollToPoint(ZvPoint{o.x - e.deltaX, o.y + dy});
}

void ZvColorView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) { canvas.fillRect(dirty, m_color); }

void ZvImageView::drawRect(ZvCanvas &canvas, const ZvRect &) { canvas.drawImage(m_image, bounds(), 1); }

// ---- screens

namespace {
std::vector<ZvScreen> &screenList() {
  static std::vector<ZvScreen> screens = {ZvScreen{ZvRect(0, 0, 1440, 900), ZvRect(0, 0, 1440, 875)}};
  return screens;
}
ZvWindowBackend *&defaultWindowBackend() {
  static ZvWindowBackend *backend = nullptr;
  return backend;
}
}  // namespace

std::vector<ZvScreen> ZvScreen::screens() { return screenList(); }
void ZvScreen::setScreens(std::vector<ZvScreen> screens) {
  // An empty list is ignored, so that mainScreen can always take the front element.
  if (!screens.empty()) screenList() = std::move(screens);
}
ZvScreen ZvScreen::mainScreen() { return screenList().front(); }
// Looks at visible frames, not full ones: on the default screen a point at y 880 lies above the
// visible 875 and falls through to the main screen.
ZvScreen ZvScreen::screenForPoint(ZvPoint p) {
  for (const ZvScreen &s : screenList())
    if (s.visibleFrame.contains(p)) return s;
  return mainScreen();
}

// ---- windows

ZvWindow::ZvWindow(const ZvRect &contentRect, uint32_t styleMask) : m_style(styleMask), m_frame(contentRect) {
  // The backend is the default one at the time of construction, so setDefaultBackend has to run
  // before windows are made that need it.
  m_backend = defaultWindowBackend();
  setContentView(std::make_shared<ZvView>(ZvRect(ZvPoint{}, contentRect.size)));
}

ZvWindow::~ZvWindow() {
  if (m_backend) m_backend->windowDidClose(this);
  // The content may be owned elsewhere and outlive the window, so its whole tree drops the window
  // pointer.
  if (m_content) m_content->setWindowRecursively(nullptr);
}

void ZvWindow::setDefaultBackend(ZvWindowBackend *backend) { defaultWindowBackend() = backend; }
ZvWindowBackend *ZvWindow::defaultBackend() { return defaultWindowBackend(); }

void ZvWindow::setContentView(std::shared_ptr<ZvView> view) {
  if (m_content) m_content->setWindowRecursively(nullptr);
  // A null view is replaced by an empty one, because rendering, hit testing and resizing use
  // m_content without a check.
  m_content = view ? std::move(view) : std::make_shared<ZvView>();
  // Coordinate walks end at the view without a superview, so the content must be the root for them
  // to end in window coordinates.
  m_content->m_superview = nullptr;
  m_content->setFrame(ZvRect(ZvPoint{}, m_frame.size));
  m_content->setWindowRecursively(this);
  m_content->setNeedsDisplay();
}

void ZvWindow::setFrame(const ZvRect &frame, bool display) {
  bool resized = frame.size != m_frame.size;
  m_frame = frame;
  if (resized) m_content->setFrame(ZvRect(ZvPoint{}, frame.size));
  if (display) m_content->setNeedsDisplay();
  if (m_visible && m_backend) m_backend->windowNeedsRepaint(this);
}

void ZvWindow::setFrameOrigin(ZvPoint origin) { setFrame(ZvRect(origin, m_frame.size), false); }

// On the default screen a 400 by 300 window goes to x (1440 - 400) / 2 = 520 and y (875 - 300) / 2
// = 287.5.
void ZvWindow::center() {
  ZvRect v = ZvScreen::mainScreen().visibleFrame;
  setFrameOrigin(ZvPoint{v.x() + (v.width() - m_frame.width()) / 2, v.y() + (v.height() - m_frame.height()) / 2});
}

void ZvWindow::setAlphaValue(double alpha) {
  m_alpha = std::clamp(alpha, 0.0, 1.0);
  if (m_visible && m_backend) m_backend->windowNeedsRepaint(this);
}

void ZvWindow::orderFront() {
  m_visible = true;
  m_updatesDisabled = false;
  if (m_backend) m_backend->windowDidOrderFront(this);
}

void ZvWindow::orderOut() {
  if (!m_visible) return;
  m_visible = false;
  if (m_backend) m_backend->windowDidOrderOut(this);
}

void ZvWindow::close() { orderOut(); }

bool ZvWindow::makeFirstResponder(ZvResponder *r) {
  m_firstResponder = r;
  return true;
}

void ZvWindow::flushWindow() {
  m_updatesDisabled = false;
  if (m_visible && m_backend) m_backend->windowNeedsRepaint(this);
}

// While updates are disabled the views still keep their dirty rectangles, so the repaint asked for
// by flushWindow finds them.
void ZvWindow::viewDidBecomeDirty() {
  if (!m_updatesDisabled && m_visible && m_backend) m_backend->windowNeedsRepaint(this);
}

namespace {
void collectDirty(const ZvView *v, ZvRect &acc) {
  if (v->needsDisplay()) acc = acc.united(v->convertRectToView(v->dirtyRect(), nullptr));
  for (const auto &s : v->subviews()) collectDirty(s.get(), acc);
}
void clearAll(ZvView *v) {
  v->clearDirty();
  for (const auto &s : v->subviews()) clearAll(s.get());
}

// Draws a view, then its subviews in order, so later ones cover earlier ones. Each level narrows
// the clip to what is visible of the parent, which keeps subviews inside it. A hidden, fully
// transparent or completely clipped view takes its subtree with it.
void drawTree(ZvView *v, ZvCanvas &canvas, double windowHeight, const ZvRect &clipWindow, const ZvRect *dirtyWindow) {
  if (v->isHidden() || v->alphaValue() <= 0) return;
  ZvRect frameWindow = v->convertRectToView(v->bounds(), nullptr);
  ZvRect visible = frameWindow.intersection(clipWindow);
  if (visible.isEmpty()) return;
  ZvRect area = dirtyWindow ? visible.intersection(*dirtyWindow) : visible;
  // The canvas has y growing downwards from the top: in a window 900 high, a rectangle at y 100
  // with height 50 goes to 900 - 150 = 750.
  auto device = [windowHeight](const ZvRect &r) { return ZvRect(r.x(), windowHeight - r.maxY(), r.width(), r.height()); };
  if (!area.isEmpty()) {
    bool group = v->alphaValue() < 1;
    if (group) canvas.pushGroup();
    ZvRect d = device(frameWindow);
    canvas.beginView(d.x(), d.y(), v->bounds(), v->isFlipped(), device(area));
    v->drawRect(canvas, v->convertRectFromView(area, nullptr).intersection(v->bounds()));
    canvas.endView();
    if (group) canvas.popGroup(v->alphaValue());
  }
  // The subviews get the visible area, not the dirty part, because dirtyWindow is applied anew at
  // each level.
  for (const auto &s : v->subviews()) drawTree(s.get(), canvas, windowHeight, visible, dirtyWindow);
}
}  // namespace

ZvRect ZvWindow::dirtyRect() const {
  ZvRect acc;
  collectDirty(m_content.get(), acc);
  return acc;
}

void ZvWindow::clearDirty() { clearAll(m_content.get()); }

// The dirty area is taken before drawing and cleared after it. A partial render erases and redraws
// only that area, so the canvas must still hold the earlier picture; with nothing dirty it draws
// nothing. A window that is not opaque is erased to transparent.
void ZvWindow::render(ZvCanvas &canvas, bool onlyDirty) {
  ZvRect all(ZvPoint{}, m_frame.size);
  ZvRect dirty = dirtyRect();
  if (!onlyDirty) canvas.eraseRect(ZvRect(0, 0, canvas.width(), canvas.height()), m_opaque ? m_background : ZvColor::clear());
  else if (!dirty.isEmpty()) canvas.eraseRect(ZvRect(dirty.x(), m_frame.height() - dirty.maxY(), dirty.width(), dirty.height()), m_opaque ? m_background : ZvColor::clear());
  drawTree(m_content.get(), canvas, m_frame.height(), all, onlyDirty ? &dirty : nullptr);
  clearDirty();
}

std::unique_ptr<ZvCanvas> ZvWindow::snapshot() {
  auto canvas = std::make_unique<ZvCanvas>(static_cast<int>(std::ceil(m_frame.width())), static_cast<int>(std::ceil(m_frame.height())));
  render(*canvas, false);
  return canvas;
}

// The current event is stored before any handler runs. Where no view is hit, the window itself is
// the target. Types without a case reach no responder here, but can be taken from the queue with
// nextEvent.
void ZvWindow::sendEvent(const ZvEvent &e) {
  ZvApplication::shared().setCurrentEvent(e);
  ZvView *hit = m_content->hitTest(e.locationInWindow);
  ZvResponder *target = hit ? static_cast<ZvResponder *>(hit) : this;
  switch (e.type) {
    case ZvEventType::LeftMouseDown: target->mouseDown(e); break;
    case ZvEventType::RightMouseDown: target->rightMouseDown(e); break;
    case ZvEventType::ScrollWheel: target->scrollWheel(e); break;
    default: break;
  }
}

// ---- application

ZvApplication &ZvApplication::shared() {
  // The object is never deleted, so it stays usable while other static objects are destroyed at
  // exit.
  static ZvApplication *app = new ZvApplication();
  return *app;
}

void ZvApplication::postEvent(const ZvEvent &e, bool atStart) {
  if (atStart) m_queue.push_front(e);
  else m_queue.push_back(e);
}

// Returns the oldest queued event that fits the mask and leaves the others in place for a later
// call. With a script set, the script is called whenever nothing fits, and its false ends the
// wait; the deadline then plays no part.
std::optional<ZvEvent> ZvApplication::nextEvent(uint32_t mask, Clock::time_point until) {
  for (;;) {
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
      if (ZvEventMaskOf(it->type) & mask) {
        ZvEvent e = *it;
        m_queue.erase(it);
        return e;
      }
    }
    if (m_script) {
      if (!m_script()) return std::nullopt;
      continue;
    }
    Clock::time_point now = Clock::now();
    if (now >= until) return std::nullopt;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
    // Timers can post events while the run loop runs, so the queue is looked at again after 50 ms
    // at most. A deadline 120 ms away is waited for in pieces of up to 50, 50 and 20 ms.
    ZvRunLoop::main().runOnce(std::min(wait, std::chrono::milliseconds(50)));
  }
}

void ZvApplication::discardEvents(uint32_t mask) {
  std::erase_if(m_queue, [mask](const ZvEvent &e) { return (ZvEventMaskOf(e.type) & mask) != 0; });
}

void ZvApplication::startPeriodicEvents(std::chrono::milliseconds delay, std::chrono::milliseconds period) {
  // Ends an earlier series first, so that at most one periodic timer runs.
  stopPeriodicEvents();
  m_periodic = ZvRunLoop::main().addTimer(delay, period, [this] {
    ZvEvent e;
    e.type = ZvEventType::Periodic;
    postEvent(e);
  });
}

void ZvApplication::stopPeriodicEvents() {
  if (m_periodic) ZvRunLoop::main().removeTimer(m_periodic);
  m_periodic = 0;
  // Ticks already queued are dropped too, so none arrives after the stop.
  discardEvents(kZvPeriodicMask);
}

void ZvApplication::beep() { ++m_beeps; }
