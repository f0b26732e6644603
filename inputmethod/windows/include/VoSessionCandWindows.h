// The candidate palette's controllers as the session sees them: one adapter per controller
// turns the session's window calls into the controller's and the controller's target
// messages into the session's, and the hook hands the adapters out by list and window type.
#ifndef VO_SESSION_CAND_WINDOWS_H
#define VO_SESSION_CAND_WINDOWS_H

#include "VoCandWindows.h"
#include "VoScrollCand.h"
#include "VoInputMethodDelegate.h"
#include "VoSessionCandWindow.h"
#include "VoShortCutMenuSessionHost.h"

#include <map>
#include <memory>

class VoSessionCandWindowAdapter : public VoSessionCandWindow,
                                   public VoCandWindowControllerTarget,
                                   public VoScrollCandTarget {
 public:
  explicit VoSessionCandWindowAdapter(VoCandWindowController *controller) : m_controller(controller) {}
  ~VoSessionCandWindowAdapter() override;
  VoCandWindowController *controller() const { return m_controller; }

  // The session's side.
  VoCandWindowType type() const override { return m_controller->type(); }
  bool isWindowVisible() const override;
  void setTarget(VoSessionCandTarget *target) override;
  VoSessionCandTarget *target() const override { return m_target; }
  void setup(const _VoPrefRec *pref, CTFontRef font) override;
  void setCandList(VoCandList *list) override;
  void setKeyboardType(uint32_t type) override { m_controller->setKeyboardType(type); }
  void setSupportsGlyph(bool supports) override { m_controller->setSupportsGlyph(supports); }
  bool showAt(IMKPoint point, bool vertical, double lineHeight, int32_t level) override;
  void candListDidChangeSelection() override { m_controller->candListDidChangeSelection(); }
  void close() override { m_controller->close(); }
  uint16_t startDisplayIndex() override { return m_controller->startDisplayIndex(); }
  VoCandRange visibleRange() override { return toCandRange(m_controller->visibleRange()); }
  VoCandRange rangeForIndex(uint16_t index) override { return toCandRange(m_controller->rangeForIndex(index)); }
  IMKRect frame() override;
  IMKRect selectedCellFrame() override;
  IMKRect screenVisibleFrame() override;
  int32_t windowLevel() override;
  void closeToolTip() override { m_controller->closeToolTip(); }

  // The controller's side.
  bool respondsTo(Message m) const override;
  bool candWindowControllerSelectIndex(VoCandWindowController *, VoCandList *list, uint16_t index) override;
  void candWindowControllerIsDoubleClicked(VoCandWindowController *) override;
  void candWindowControllerWillBeginTracking(VoCandWindowController *) override;
  void candWindowControllerDidEndTracking(VoCandWindowController *) override;
  int32_t performCmd(uint32_t code) override;
  int32_t convertRadical(uint16_t radical, int16_t keep, const std::u16string &original) override;
  bool shortCutMenuIsVisible() override;
  int32_t addCandListFrom(const std::string &parameterisedPath, void *client) override;

 private:
  static VoCandRange toCandRange(const ZvRange &r);
  VoCandWindowController *m_controller;
  VoSessionCandTarget *m_target = nullptr;
};

// The palette's controllers wrapped for the sessions; adapters live as long as the hook.
class VoSessionCandWindows {
 public:
  explicit VoSessionCandWindows(VoCandPalette *palette) : m_palette(palette) {}
  VoSessionCandWindow *candControllerForCandType(VoCandListType listType, VoCandWindowType windowType);

 private:
  VoCandPalette *m_palette;
  std::map<VoCandWindowController *, std::unique_ptr<VoSessionCandWindowAdapter>> m_adapters;
};

// An application delegate that hands out the palette's controllers.
// It also owns the process's shortcut menu.
class VoCandPaletteDelegate : public InputMethodDelegate {
 public:
  explicit VoCandPaletteDelegate(VoCandPalette *palette) : m_windows(palette) {}
  VoSessionCandWindow *candControllerForCandType(VoCandListType listType, VoCandWindowType windowType) override {
    return m_windows.candControllerForCandType(listType, windowType);
  }
  VoSessionShortCutMenuHost *shortCutMenuHost() override;

 private:
  VoSessionCandWindows m_windows;
  std::unique_ptr<VoShortCutMenuSessionHost> m_shortCutMenu;
};

#endif
