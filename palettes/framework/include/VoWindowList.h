// The window server's view of this process's windows: their numbers, the front-to-back
// order of the visible ones, the key window, the collection behaviour, titles,
// miniaturisation and saved frames. There is one Space, so a window is on the active Space
// exactly when it is visible.
//
// A window joins the list through track(): the list becomes the window's backend (passing
// every call on to the backend it had) and so follows orderFront/orderOut/close. Main
// thread only, except numberOf(), isMiniaturized() which only read.
#ifndef VO_WINDOW_LIST_H
#define VO_WINDOW_LIST_H

#include "ZvAppKit.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

enum : uint64_t { kVoWindowCollectionBehaviorCanJoinAllSpaces = 1, kVoWindowCollectionBehaviorMoveToActiveSpace = 2 };
enum VoWindowOrderingMode { kVoWindowAbove = 1, kVoWindowOut = 0, kVoWindowBelow = -1 };

class VoWindowList : public ZvWindowBackend {
 public:
  static VoWindowList &shared();

  // Gives the window a number and follows its ordering; forget() drops it.
  int track(ZvWindow *w);
  void forget(ZvWindow *w);
  int numberOf(const ZvWindow *w) const;
  ZvWindow *windowWithNumber(int number) const;

  // Visible windows, front to back.
  std::vector<ZvWindow *> orderedWindows() const;
  // Shows w below (or above) the window numbered relativeTo; relativeTo 0 puts it behind
  // (or in front of) every visible window.
  void orderWindow(ZvWindow *w, VoWindowOrderingMode mode, int relativeTo);

  ZvWindow *keyWindow() const { return m_key; }
  // Makes w key (it must be able to become key); false when it cannot. Changes are posted
  // as kZvWindowDidResignKeyNotification and kZvWindowDidBecomeKeyNotification.
  bool makeKeyWindow(ZvWindow *w);
  void resignKeyWindow(ZvWindow *w);

  uint64_t collectionBehavior(const ZvWindow *w) const;
  void setCollectionBehavior(ZvWindow *w, uint64_t behavior);
  bool isMiniaturized(const ZvWindow *w) const;
  void setMiniaturized(ZvWindow *w, bool on);
  std::string title(const ZvWindow *w) const;
  void setTitle(ZvWindow *w, const std::string &title);

  // Saved frames by name (the frame autosave names).
  void saveFrame(const std::string &name, const ZvRect &frame);
  bool savedFrame(const std::string &name, ZvRect *frame) const;

  // Forgets everything (tests).
  void reset();

  void windowDidOrderFront(ZvWindow *w) override;
  void windowDidOrderOut(ZvWindow *w) override;
  void windowNeedsRepaint(ZvWindow *w) override;
  void windowDidClose(ZvWindow *w) override;

 private:
  void setKey(ZvWindow *w);
  struct Entry {
    int number = 0;
    ZvWindowBackend *next = nullptr;
    uint64_t behavior = 0;
    bool miniaturized = false;
    std::string title;
  };
  mutable std::mutex m_lock;  // numbers and flags read from other threads
  std::map<const ZvWindow *, Entry> m_entries;
  std::vector<ZvWindow *> m_order;  // visible, front to back
  std::map<std::string, ZvRect> m_frames;
  ZvWindow *m_key = nullptr;
  int m_nextNumber = 1;
};

#endif
