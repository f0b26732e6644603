// The window layer's core: views, windows and panels, screens, events, the application's
// event queue and its timers. It needs no display: windows draw their view tree into a
// ZvCanvas; a backend (ZvQtBackend) shows them on a real screen.
//
// Geometry follows the platform the windows were designed for: screens and window frames
// have their origin at the bottom left; each view says whether it is flipped. Main thread
// only.
#ifndef ZV_APPKIT_H
#define ZV_APPKIT_H

#include "ZvCanvas.h"
#include "ZvGeometry.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZvView;
class ZvWindow;

enum class ZvEventType { LeftMouseDown, LeftMouseUp, LeftMouseDragged, RightMouseDown, ScrollWheel, Periodic };

enum : uint32_t {
  kZvLeftMouseDownMask = 1u << 0,
  kZvLeftMouseUpMask = 1u << 1,
  kZvLeftMouseDraggedMask = 1u << 2,
  kZvRightMouseDownMask = 1u << 3,
  kZvScrollWheelMask = 1u << 4,
  kZvPeriodicMask = 1u << 5,
  kZvAnyEventMask = 0xFFFFFFFFu,
};

uint32_t ZvEventMaskOf(ZvEventType type);

struct ZvEvent {
  ZvEventType type = ZvEventType::LeftMouseDown;
  ZvWindow *window = nullptr;
  ZvPoint locationInWindow;
  int clickCount = 1;
  double deltaX = 0, deltaY = 0;
  // Gesture phase of a scroll event (kZvEventPhase..., ZvSwipeTracker.h); 0: none.
  uint32_t phase = 0;
};

// A context menu: titles with an enabled flag (an item without an action is disabled).
struct ZvMenuItem {
  std::string title;
  int tag = 0;
  bool enabled = true;
  bool checked = false;
  std::function<void(const ZvMenuItem &)> action;
};
struct ZvMenu {
  std::vector<ZvMenuItem> items;
};

class ZvResponder {
 public:
  virtual ~ZvResponder() = default;
  virtual ZvResponder *nextResponder() const { return nullptr; }
  virtual void mouseDown(const ZvEvent &e);
  virtual void rightMouseDown(const ZvEvent &e);
  virtual void scrollWheel(const ZvEvent &e);
};

class ZvView : public ZvResponder, public std::enable_shared_from_this<ZvView> {
 public:
  explicit ZvView(const ZvRect &frame = ZvRect());
  ~ZvView() override;

  virtual bool isFlipped() const { return false; }
  virtual void drawRect(ZvCanvas &canvas, const ZvRect &dirty);
  // Called before subviews draw when the view is opaque to what lies below.
  virtual ZvView *hitTest(ZvPoint pointInSuperview);
  virtual std::shared_ptr<ZvMenu> menuForEvent(const ZvEvent &e);
  ZvResponder *nextResponder() const override;
  void rightMouseDown(const ZvEvent &e) override;

  const ZvRect &frame() const { return m_frame; }
  virtual void setFrame(const ZvRect &frame);
  void setFrameOrigin(ZvPoint origin) { setFrame(ZvRect(origin, m_frame.size)); }
  void setFrameSize(ZvSize size) { setFrame(ZvRect(m_frame.origin, size)); }
  const ZvRect &bounds() const { return m_bounds; }
  void setBoundsOrigin(ZvPoint origin);

  ZvView *superview() const { return m_superview; }
  ZvWindow *window() const;
  const std::vector<std::shared_ptr<ZvView>> &subviews() const { return m_subviews; }
  void addSubview(std::shared_ptr<ZvView> view);
  void removeFromSuperview();

  bool isHidden() const { return m_hidden; }
  void setHidden(bool hidden);
  double alphaValue() const { return m_alpha; }
  void setAlphaValue(double alpha);
  const std::string &toolTip() const { return m_toolTip; }
  void setToolTip(const std::string &tip) { m_toolTip = tip; }

  // Whether a click gives the view the keyboard, and whether a panel that becomes key only
  // when needed becomes key for it (text fields).
  virtual bool acceptsFirstResponder() const { return false; }
  virtual bool needsPanelToBecomeKey() const { return false; }

  // What assistive tools (and the desktop tests) see of the view: a name that identifies it,
  // its label, and the parts a user clicks inside it (the tabs of a strip), in the view's
  // coordinates.
  struct AccessibilityElement {
    std::u16string label;
    ZvRect frame;
    bool selected = false;
  };
  const std::string &identifier() const { return m_identifier; }
  void setIdentifier(const std::string &identifier) { m_identifier = identifier; }
  virtual std::u16string accessibilityLabel() const { return {}; }
  virtual std::vector<AccessibilityElement> accessibilityElements() const { return {}; }

  // Conversions between this view's coordinates and another view's (null: the window's).
  ZvPoint convertPointFromView(ZvPoint p, const ZvView *from) const;
  ZvPoint convertPointToView(ZvPoint p, const ZvView *to) const;
  ZvRect convertRectToView(const ZvRect &r, const ZvView *to) const;
  ZvRect convertRectFromView(const ZvRect &r, const ZvView *from) const;

  // The part of the bounds not clipped by the enclosing views.
  ZvRect visibleRect() const;
  // The clip view that scrolls this view, or null.
  class ZvClipView *enclosingClipView() const;
  // Scrolls the enclosing clip view so that the point of this view is its visible origin.
  void scrollPoint(ZvPoint p);
  // Scrolls the enclosing clip view by the least amount that shows the rectangle.
  bool scrollRectToVisible(const ZvRect &r);
  // Proposed visible rectangle of the enclosing clip view (in this view's coordinates)
  // adjusted by the view; the identity here.
  virtual ZvRect adjustScroll(const ZvRect &proposed) { return proposed; }

  void setNeedsDisplay(bool needs = true);
  void setNeedsDisplayInRect(const ZvRect &r);
  // Accumulated dirty area, in the view's coordinates.
  const ZvRect &dirtyRect() const { return m_dirty; }
  bool needsDisplay() const { return !m_dirty.isEmpty(); }
  void clearDirty() { m_dirty = ZvRect(); }

  // Window coordinates (origin bottom left) → view coordinates and back, through the tree.
  ZvPoint convertFromWindow(ZvPoint p) const;
  ZvPoint convertToWindow(ZvPoint p) const;

 protected:
  virtual void viewDidMoveToWindow() {}

 private:
  friend class ZvWindow;
  void setWindowRecursively(ZvWindow *w);
  ZvPoint toSuperview(ZvPoint p) const;
  ZvPoint fromSuperview(ZvPoint p) const;

  ZvRect m_frame, m_bounds, m_dirty;
  ZvView *m_superview = nullptr;
  ZvWindow *m_window = nullptr;
  std::vector<std::shared_ptr<ZvView>> m_subviews;
  bool m_hidden = false;
  double m_alpha = 1;
  std::string m_toolTip, m_identifier;
};

// The view of a scroll view that shows part of its document view; its bounds origin is the
// scroll position.
class ZvClipView : public ZvView {
 public:
  using ZvView::ZvView;
  bool isFlipped() const override;
  void setDocumentView(std::shared_ptr<ZvView> view);
  ZvView *documentView() const { return m_document.get(); }
  // Scrolls to the point (in the document view's coordinates), constrained to the document.
  void scrollToPoint(ZvPoint p);
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;

 private:
  std::shared_ptr<ZvView> m_document;
};

class ZvScrollView : public ZvView {
 public:
  explicit ZvScrollView(const ZvRect &frame = ZvRect());
  ZvClipView *contentView() const { return m_clip.get(); }
  void setDocumentView(std::shared_ptr<ZvView> view) { m_clip->setDocumentView(std::move(view)); }
  ZvView *documentView() const { return m_clip->documentView(); }
  void setFrame(const ZvRect &frame) override;
  void scrollWheel(const ZvEvent &e) override;
  bool elasticity() const { return m_elastic; }
  void setElasticity(bool on) { m_elastic = on; }

 private:
  std::shared_ptr<ZvClipView> m_clip;
  bool m_elastic = true;
};

// A view that fills itself with a colour (window backgrounds).
class ZvColorView : public ZvView {
 public:
  ZvColorView(const ZvRect &frame, ZvColor color) : ZvView(frame), m_color(color) {}
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void setColor(ZvColor c) { m_color = c; setNeedsDisplay(); }

 private:
  ZvColor m_color;
};

// Shows an image scaled into its bounds at its alpha value.
class ZvImageView : public ZvView {
 public:
  using ZvView::ZvView;
  void setImage(const ZvImage &image) { m_image = image; setNeedsDisplay(); }
  const ZvImage &image() const { return m_image; }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;

 private:
  ZvImage m_image;
};

struct ZvScreen {
  ZvRect frame;
  ZvRect visibleFrame;
  // The screens, main screen first; a test may replace them.
  static std::vector<ZvScreen> screens();
  static void setScreens(std::vector<ZvScreen> screens);
  static ZvScreen mainScreen();
  // The screen whose visible frame holds the point, else the main screen.
  static ZvScreen screenForPoint(ZvPoint p);
};

// What a backend does for a window: show it, hide it, repaint it.
class ZvWindowBackend {
 public:
  virtual ~ZvWindowBackend() = default;
  virtual void windowDidOrderFront(ZvWindow *w) = 0;
  virtual void windowDidOrderOut(ZvWindow *w) = 0;
  virtual void windowNeedsRepaint(ZvWindow *w) = 0;
  virtual void windowDidClose(ZvWindow *w) = 0;
};

enum : uint32_t {
  kZvWindowStyleBorderless = 0,
  kZvWindowStyleTitled = 1,
  kZvWindowStyleClosable = 2,
  kZvWindowStyleMiniaturizable = 4,
  kZvWindowStyleResizable = 8,
  kZvWindowStyleUtility = 0x10,
  kZvWindowStyleNonactivatingPanel = 0x80,
};

enum : int {
  kZvNormalWindowLevel = 0,
  kZvFloatingWindowLevel = 3,
  kZvTornOffMenuWindowLevel = 3,
  kZvUtilityWindowLevel = 19,
  kZvStatusWindowLevel = 25,
};

class ZvWindow : public ZvResponder {
 public:
  ZvWindow(const ZvRect &contentRect, uint32_t styleMask);
  ~ZvWindow() override;
  ZvWindow(const ZvWindow &) = delete;
  ZvWindow &operator=(const ZvWindow &) = delete;

  uint32_t styleMask() const { return m_style; }
  void setStyleMask(uint32_t style) { m_style = style; }
  const ZvRect &frame() const { return m_frame; }
  void setFrame(const ZvRect &frame, bool display);
  void setFrameOrigin(ZvPoint origin);
  void setFrameTopLeftPoint(ZvPoint p) { setFrameOrigin(ZvPoint{p.x, p.y - m_frame.height()}); }
  void center();
  ZvView *contentView() const { return m_content.get(); }
  void setContentView(std::shared_ptr<ZvView> view);

  int level() const { return m_level; }
  void setLevel(int level) { m_level = level; }
  double alphaValue() const { return m_alpha; }
  virtual void setAlphaValue(double alpha);
  bool isOpaque() const { return m_opaque; }
  void setOpaque(bool opaque) { m_opaque = opaque; }
  bool hasShadow() const { return m_shadow; }
  void setHasShadow(bool shadow) { m_shadow = shadow; }
  bool hidesOnDeactivate() const { return m_hidesOnDeactivate; }
  void setHidesOnDeactivate(bool hides) { m_hidesOnDeactivate = hides; }
  ZvColor backgroundColor() const { return m_background; }
  void setBackgroundColor(ZvColor c) { m_background = c; }

  bool isVisible() const { return m_visible; }
  void orderFront();
  void orderOut();
  virtual void close();
  virtual bool canBecomeKeyWindow() const { return true; }
  virtual bool canBecomeMainWindow() const { return true; }
  virtual bool isKeyWindow() const { return false; }
  virtual bool isMainWindow() const { return false; }

  ZvResponder *firstResponder() const { return m_firstResponder; }
  bool makeFirstResponder(ZvResponder *r);

  // Screen updates: while disabled, repaint requests wait for the next flush.
  void disableScreenUpdatesUntilFlush() { m_updatesDisabled = true; }
  void flushWindow();

  // Window coordinates ↔ screen coordinates.
  ZvPoint convertToScreen(ZvPoint p) const { return ZvPoint{p.x + m_frame.x(), p.y + m_frame.y()}; }
  ZvPoint convertFromScreen(ZvPoint p) const { return ZvPoint{p.x - m_frame.x(), p.y - m_frame.y()}; }
  ZvRect convertRectToScreen(const ZvRect &r) const { return r.offsetBy(m_frame.x(), m_frame.y()); }

  // Draws the view tree into a canvas the size of the frame (the whole window, or only the
  // views that meet the dirty area).
  void render(ZvCanvas &canvas, bool onlyDirty = false);
  std::unique_ptr<ZvCanvas> snapshot();
  // The dirty area of the whole tree, in window coordinates.
  ZvRect dirtyRect() const;
  void clearDirty();
  void viewDidBecomeDirty();

  // Dispatches a mouse event: hit-testing for clicks and wheels.
  void sendEvent(const ZvEvent &e);

  void setBackend(ZvWindowBackend *backend) { m_backend = backend; }
  ZvWindowBackend *backend() const { return m_backend; }
  // The backend of new windows (the Qt backend installs itself).
  static void setDefaultBackend(ZvWindowBackend *backend);
  static ZvWindowBackend *defaultBackend();

 private:
  uint32_t m_style;
  ZvRect m_frame;
  std::shared_ptr<ZvView> m_content;
  int m_level = kZvNormalWindowLevel;
  double m_alpha = 1;
  bool m_opaque = true, m_shadow = true, m_hidesOnDeactivate = false, m_visible = false;
  bool m_updatesDisabled = false;
  ZvColor m_background = ZvColor::white(0.93);
  ZvResponder *m_firstResponder = nullptr;
  ZvWindowBackend *m_backend = nullptr;
};

// A panel: can be made non-activating, then never becomes key or main.
class ZvPanel : public ZvWindow {
 public:
  using ZvWindow::ZvWindow;
  bool canBecomeKeyWindow() const override { return !(styleMask() & kZvWindowStyleNonactivatingPanel); }
  bool canBecomeMainWindow() const override { return false; }
};

// The process's event queue, screens, beeps and timers.
class ZvApplication {
 public:
  using Clock = std::chrono::steady_clock;
  static ZvApplication &shared();

  void postEvent(const ZvEvent &e, bool atStart = false);
  // The first queued event that the mask admits, waiting on the run loop until the time;
  // none when the time passes. While the queue has no matching event the script (when set)
  // is called first: tests move the fake clock or queue events there; a script that
  // answers false ends the wait at once.
  std::optional<ZvEvent> nextEvent(uint32_t mask, Clock::time_point until);
  void setEventScript(std::function<bool()> script) { m_script = std::move(script); }
  void discardEvents(uint32_t mask);
  size_t queuedEvents() const { return m_queue.size(); }

  // Periodic events on the run loop's timers (fake clock in tests).
  void startPeriodicEvents(std::chrono::milliseconds delay, std::chrono::milliseconds period);
  void stopPeriodicEvents();
  bool periodicEventsRunning() const { return m_periodic != 0; }

  void beep();
  int beepCount() const { return m_beeps; }
  void resetBeepCount() { m_beeps = 0; }

  // The context menu a view answered last (a menu is "shown" by recording it).
  void setLastContextMenu(std::shared_ptr<ZvMenu> menu) { m_lastMenu = std::move(menu); }
  const std::shared_ptr<ZvMenu> &lastContextMenu() const { return m_lastMenu; }

  // The most recent mouse event that was dispatched (for click counts).
  const ZvEvent &currentEvent() const { return m_current; }
  void setCurrentEvent(const ZvEvent &e) { m_current = e; }

 private:
  std::deque<ZvEvent> m_queue;
  std::function<bool()> m_script;
  uint64_t m_periodic = 0;
  int m_beeps = 0;
  ZvEvent m_current;
  std::shared_ptr<ZvMenu> m_lastMenu;
};

#endif
