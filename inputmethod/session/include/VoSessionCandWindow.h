// What a session needs of a candidate window controller, and what the window calls back on
// its target (the session). The candidate palette hands controllers out through the
// application delegate; the session only points at one between showing and closing it.
#ifndef VO_SESSION_CAND_WINDOW_H
#define VO_SESSION_CAND_WINDOW_H

#include "IMK/IMKClient.h"
#include "VoCandList.h"

#include <cstdint>
#include <string>

class VoCandList;
class VoSessionCandWindow;
struct _VoPrefRec;

// A range of 1-based candidate indexes.
struct VoCandRange {
  uint16_t location = 0, length = 0;
};

class VoSessionCandTarget {
 public:
  virtual ~VoSessionCandTarget() = default;
  // The user moved the selection to index; true when the session took it.
  virtual bool candWindowControllerSelectIndex(VoSessionCandWindow *window, VoCandList *list, uint16_t index) = 0;
  virtual void candWindowControllerIsDoubleClicked(VoSessionCandWindow *window) = 0;
  virtual void candWindowControllerWillBeginTracking(VoSessionCandWindow *) {}
  virtual void candWindowControllerDidEndTracking(VoSessionCandWindow *) {}
  // The window's own controls and menus: a command (sorting, deleting, special
  // conversions), a radical choice, another dictionary's candidates; each answers the
  // command result (1 done).
  virtual int candWindowPerformCmd(uint32_t code) = 0;
  virtual int candWindowConvertRadical(uint16_t radical, int16_t keep, const std::u16string &original) = 0;
  virtual int candWindowAddCandListFrom(const std::string &parameterisedPath) = 0;
  virtual bool candWindowShortCutMenuIsVisible() = 0;
};

class VoSessionCandWindow {
 public:
  virtual ~VoSessionCandWindow() = default;
  // 0 scrolling, 1 one line, 2 smart history.
  virtual VoCandWindowType type() const = 0;
  virtual bool isWindowVisible() const = 0;
  virtual void setTarget(VoSessionCandTarget *target) = 0;
  virtual VoSessionCandTarget *target() const = 0;
  virtual void setup(const _VoPrefRec *pref, CTFontRef font) = 0;
  // Not owned; nullptr to forget it.
  virtual void setCandList(VoCandList *list) = 0;
  virtual void setKeyboardType(uint32_t type) = 0;
  virtual void setSupportsGlyph(bool supports) = 0;
  // The list's label (smart-history key hints); empty for none.
  virtual void setLabel(const std::u16string &) {}
  virtual bool showAt(IMKPoint point, bool vertical, double lineHeight, int32_t level) = 0;
  virtual void candListDidChangeSelection() = 0;
  virtual void close() = 0;
  virtual void toggleInfo() {}
  // Index of the first candidate shown (0 none), the shown page, and the page of an index.
  virtual uint16_t startDisplayIndex() = 0;
  virtual VoCandRange visibleRange() = 0;
  virtual VoCandRange rangeForIndex(uint16_t index) = 0;
  // Where the shortcut menu goes beside the window (screen coordinates, y upwards): the
  // window's frame, the selected cell's frame, the visible frame of its screen, its level.
  virtual IMKRect frame() { return {}; }
  virtual IMKRect selectedCellFrame() { return {}; }
  virtual IMKRect screenVisibleFrame() { return {}; }
  virtual int32_t windowLevel() { return 0; }
  virtual void closeToolTip() {}
  virtual void closeInfo() {}
};

#endif
