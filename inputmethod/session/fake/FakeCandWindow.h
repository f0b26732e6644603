// A candidate window for tests: visibility, type, pages of a fixed size, and a record of
// what the session told it.
#ifndef FAKE_CAND_WINDOW_H
#define FAKE_CAND_WINDOW_H

#include "VoCandList.h"
#include "VoSessionCandWindow.h"

#include <algorithm>
#include <string>
#include <vector>

// Draws nothing. What the session sends is kept in public fields or counted, the geometry it asks
// for comes from fields a test fills in, and the visible page is worked out from the list and its
// selection.
class FakeCandWindow : public VoSessionCandWindow {
 public:
  // pageSize must not be 0, because rangeForIndex divides by it.
  explicit FakeCandWindow(VoCandWindowType type = kVoCandWindowScroll, uint16_t pageSize = 9)
      : _type(type), _page(pageSize) {}

  VoCandWindowType type() const override { return _type; }
  bool isWindowVisible() const override { return visible; }
  // A new target drops the list of the old one, so setCandList has to come after setTarget.
  // Setting the same target again keeps the list.
  void setTarget(VoSessionCandTarget *t) override {
    if (t != _target) list = nullptr;
    _target = t;
  }
  VoSessionCandTarget *target() const override { return _target; }
  void setup(const _VoPrefRec *, CTFontRef) override { notices.push_back("setup"); }
  void setCandList(VoCandList *l) override { list = l; }
  void setKeyboardType(uint32_t t) override { keyboardType = t; }
  void setSupportsGlyph(bool s) override { supportsGlyph = s; }
  void setLabel(const std::u16string &l) override { label = l; }
  bool showAt(IMKPoint p, bool v, double h, int32_t lvl) override {
    visible = true;
    at = p;
    vertical = v;
    lineHeight = h;
    level = lvl;
    ++shows;
    return true;
  }
  void candListDidChangeSelection() override { ++selectionNotices; }
  // Counts a close even when already hidden, and leaves the target and list in place.
  void close() override {
    visible = false;
    ++closes;
  }
  void toggleInfo() override { ++infoToggles; }
  uint16_t startDisplayIndex() override { return visibleRange().location; }
  // With no selection (index 0) the first page is shown.
  VoCandRange visibleRange() override { return rangeForIndex(list && list->selIndex() ? list->selIndex() : 1); }
  // Indexes start at 1. With pages of 9 and 20 candidates, index 12 gives start 10 and length 9,
  // and index 19 gives start 19 and length 2.
  VoCandRange rangeForIndex(uint16_t index) override {
    const uint16_t n = list ? list->count() : 0;
    if (n == 0 || index == 0 || index > n) return {};
    const uint16_t start = static_cast<uint16_t>((index - 1) / _page * _page + 1);
    return {start, static_cast<uint16_t>(std::min<int>(_page, n - start + 1))};
  }
  IMKRect frame() override { return frameRect; }
  IMKRect selectedCellFrame() override { return cellRect; }
  IMKRect screenVisibleFrame() override { return screenRect; }
  int32_t windowLevel() override { return shownLevel; }
  void closeToolTip() override { ++toolTipCloses; }
  void closeInfo() override { ++infoCloses; }
  // The user clicking and double-clicking.
  bool click(uint16_t index) { return _target && _target->candWindowControllerSelectIndex(this, list, index); }
  // Without a target nothing happens. The window does not touch the selection itself but leaves
  // that to the target.
  void doubleClick() {
    if (_target) _target->candWindowControllerIsDoubleClicked(this);
  }

  bool visible = false;
  // Borrowed, not owned: the list must outlive its use here, as the page calculation reads it.
  VoCandList *list = nullptr;
  uint32_t keyboardType = 0;
  bool supportsGlyph = false, vertical = false;
  std::u16string label;
  IMKPoint at;
  double lineHeight = 0;
  // The level passed to showAt; windowLevel answers with shownLevel instead, which a test sets
  // separately.
  int32_t level = 0;
  int shows = 0, closes = 0, selectionNotices = 0, infoToggles = 0;
  IMKRect frameRect, cellRect, screenRect{{0, 0}, 1000, 800};
  int32_t shownLevel = 0;
  int toolTipCloses = 0, infoCloses = 0;
  std::vector<std::string> notices;

 private:
  VoCandWindowType _type;
  uint16_t _page;
  VoSessionCandTarget *_target = nullptr;
};

#endif
