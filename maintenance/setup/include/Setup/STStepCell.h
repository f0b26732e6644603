// One entry of the setup window's step list: a check mark area as wide as the font's
// point size plus 1, then the title. A step that is done (state on) shows "✓" (green and
// bold when highlighted) and its title in the control text colour; the others show only
// their title, in the disabled text colour. Drawn in flipped (top-down) coordinates.
#ifndef SETUP_ST_STEP_CELL_H
#define SETUP_ST_STEP_CELL_H

#include "ZvCanvas.h"

#include <optional>
#include <string>

class STStepCell {
 public:
  explicit STStepCell(std::string title = std::string()) : title(std::move(title)) {}
  std::string title;
  std::optional<ZvFont> font;  // none: the control-content font of the default size
  bool state = false, highlighted = false;

  ZvFont effectiveFont() const;
  double lineHeight() const;
  ZvSize cellSize() const;
  // The mark area and the title area of a frame.
  ZvRect markRect(const ZvRect &frame) const;
  ZvRect titleRect(const ZvRect &frame) const;
  void drawWithFrame(ZvCanvas &canvas, const ZvRect &frame) const;

  static ZvColor controlTextColor() { return ZvColor{0, 0, 0, 0.85}; }
  static ZvColor disabledControlTextColor() { return ZvColor{0, 0, 0, 0.25}; }
  static ZvColor highlightedMarkColor() { return ZvColor{0, 0.8, 0.1, 0.9}; }
};

#endif
