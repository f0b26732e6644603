/*
 * Lays out and paints a cell from the font's metrics. titleRect is built on markRect, and
 * drawWithFrame puts the texts at the origins of these areas, so a change to markRect moves the
 * title too.
 */
#include "Setup/STStepCell.h"

#include "ZvPlist.h"

#include <algorithm>

ZvFont STStepCell::effectiveFont() const { return font ? *font : ZvFont::systemFont(ZvFont::systemFontSize()); }

double STStepCell::lineHeight() const {
  ZvFont f = effectiveFont();
  // The descender is negative, so subtracting it adds: 12 and -3 give 15.
  return f.ascender() - f.descender();
}

ZvSize STStepCell::cellSize() const {
  ZvFont f = effectiveFont();
  ZvTextLayout layout(ZvPlistUTF16(title), f, false);
  return {f.pointSize() + 1 + layout.lineSize().width, lineHeight() + 2};
}

ZvRect STStepCell::markRect(const ZvRect &frame) const {
  double h = std::min(lineHeight(), frame.height());
  // Centres the line: a height of 15 in a frame of 20 starts 2.5 down. A lower frame cuts h to its
  // own height and starts at the top.
  double y = frame.y() + (frame.height() > h ? (frame.height() - h) / 2 : 0);
  return ZvRect(frame.x(), y, effectiveFont().pointSize() + 1, h);
}

ZvRect STStepCell::titleRect(const ZvRect &frame) const {
  ZvRect mark = markRect(frame);
  return ZvRect(mark.maxX(), mark.y(), std::max(0.0, frame.maxX() - mark.maxX()), mark.height());
}

void STStepCell::drawWithFrame(ZvCanvas &canvas, const ZvRect &frame) const {
  ZvFont f = effectiveFont();
  canvas.save();
  canvas.clip(frame);
  if (state) {
    // The bold variant: of the system font (a named font has none here and stays as it is).
    ZvFont markFont = highlighted && !font ? ZvFont::boldSystemFont(f.pointSize()) : f;
    ZvTextLayout mark(u"✓", markFont, false);
    mark.setColor(highlighted ? highlightedMarkColor() : controlTextColor());
    canvas.drawLayout(mark, markRect(frame).origin);
  }
  ZvTextLayout text(ZvPlistUTF16(title), f, false);
  text.setColor(state ? controlTextColor() : disabledControlTextColor());
  canvas.drawLayout(text, titleRect(frame).origin);
  canvas.restore();
}
