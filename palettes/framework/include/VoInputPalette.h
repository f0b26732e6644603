// The palette framework: the controller base every palette plug-in's principal class
// derives from, and the palette window, a non-activating panel that leaves the key window
// with the client application except for views that need typing.
//
// Threads: identifier(), name() and the window's visibility, miniaturisation and number
// may be read from the server's connection thread; everything else is main-thread only.
#ifndef VO_INPUT_PALETTE_H
#define VO_INPUT_PALETTE_H

#include "VoWindowList.h"
#include "ZvAppKit.h"
#include "ZvBundle.h"
#include "ZvPlist.h"
#include "ZvWindowFocus.h"

#include <atomic>
#include <memory>
#include <string>

inline constexpr const char *kVoInputPaletteDisplayName = "PaletteDisplayName";
inline constexpr const char *kVoInputPaletteClientDidChangeNotification = "VoInputPaletteClientDidChange";
inline constexpr const char *kVoInputPaletteEventLeftMouseUpNotification = "InputPaletteEventLeftMouseUp";
inline constexpr int kVoInputPaletteLevel = 19;

// A view of a palette window; views that take typing make the panel key.
class VoPaletteView : public ZvView {
 public:
  using ZvView::ZvView;
  bool acceptsFirstResponder() const override { return true; }
};

class VoInputPaletteWindow : public ZvPanel, public ZvEventDispatching {
 public:
  // The style mask gets the non-activating and utility bits; level 19, stays when closed.
  VoInputPaletteWindow(const ZvRect &contentRect, uint32_t styleMask);
  ~VoInputPaletteWindow() override;

  bool canBecomeKeyWindow() const override { return true; }  // only when needed (see sendEvent)
  bool isKeyWindow() const override { return VoWindowList::shared().keyWindow() == this; }

  // Dispatches, then keeps the key status with the client (see the class comment) and posts
  // "InputPaletteEventLeftMouseUp" for each left mouse-up.
  void sendEvent(const ZvEvent &e);
  void dispatchEvent(const ZvEvent &e) override { sendEvent(e); }
  bool hasInputFocus() const { return isKeyWindow(); }
  bool makeFirstResponder(ZvResponder *r);
  // Ignored while the current event is a left mouse-up.
  void makeKeyWindow();
  void resignKeyWindow() { VoWindowList::shared().resignKeyWindow(this); }

  bool releasedWhenClosed() const { return false; }
  bool becomesKeyOnlyIfNeeded() const { return true; }
  bool acceptsMouseMovedEvents() const { return true; }
  bool isRestorable() const { return true; }

 private:
  // Whether the first responder lets key status go (nil, a view that needs the panel key,
  // a view of another window and the window itself keep it).
  bool shouldResignKeyFor(ZvResponder *r) const;
};

// Helpers on any window through the window list.
bool VoWindowIsOnActiveSpace(const ZvWindow *w);

class VoInputPaletteController : public ZvBundleObject {
 public:
  VoInputPaletteController();
  ~VoInputPaletteController() override;
  // Called once after construction (alloc/init): reads identifier and display name from the
  // bundle of the object's class and keeps the window when given. False: no palette.
  virtual bool initWithWindow(std::unique_ptr<ZvWindow> window);
  bool init() { return initWithWindow(nullptr); }
  VoInputPaletteController(const VoInputPaletteController &) = delete;
  VoInputPaletteController &operator=(const VoInputPaletteController &) = delete;

  // The bundle that holds the object's class.
  std::shared_ptr<ZvBundle> bundle() const;
  virtual std::string description() const;
  std::string windowNibName() const;

  // The window, loaded on first use (windowFromNib, then windowDidLoad); null when the
  // plug-in makes none.
  ZvWindow *window();
  bool isWindowLoaded() const { return m_window != nullptr; }
  // Plug-ins build the window of the nib named nibName.
  virtual std::unique_ptr<ZvWindow> windowFromNib(const std::string &nibName);
  virtual void windowDidLoad();
  virtual void windowDidResize();
  virtual void windowWillClose() {}
  void changeAlphaValue(bool force);
  virtual void mouseEntered(const ZvEvent &) {}
  virtual void mouseExited(const ZvEvent &) {}
  virtual void windowDidBecomeKey() {}
  virtual void windowDidResignKey() {}

  virtual void activate(const ZvPlistValue &sessionProperties);
  virtual void deactivate(const ZvPlistValue &) {}
  const std::string &identifier() const { return m_identifier; }
  std::string name() const;
  const std::string &rawName() const { return m_name; }
  bool windowIsOnActiveSpace();
  int64_t behavior() const { return m_behavior; }
  virtual void setBehavior(int64_t behavior);
  virtual void display();
  // key: a string, or a dictionary {"string": …} standing for an attributed string.
  virtual void searchForKey(const ZvPlistValue &) {}
  bool isDisplay();
  virtual void setLevel(int level);
  virtual void close();
  virtual void clientSessionDidChange(const ZvPlistValue &) {}
  std::string localizedStringForKey(const std::string &key, const std::string &value,
                                    const std::string &table) const;

  // Palette commands; false when the palette does not respond to the command.
  virtual bool respondsToCommand(const std::string &selector) const;
  virtual void performCommand(const std::string &selector);

  // Shows the window (NSWindowController showWindow:).
  void showWindow();
  int64_t trackingTag() const { return m_trackingTag; }

 private:
  std::string m_identifier;
  std::string m_name;
  int64_t m_behavior = 0;
  int64_t m_trackingTag = 0;
  std::unique_ptr<ZvWindow> m_window;
};

#endif
