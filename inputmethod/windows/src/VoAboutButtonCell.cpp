/*
 * Draws a button as a picture at its natural size with a small title centred on it, both switching
 * to a second look while highlighted.
 */
#include "VoAboutButtonCell.h"

#include <cmath>
#include <utility>

VoAboutButtonCell::VoAboutButtonCell(std::u16string title)
    : m_title(std::move(title)), m_font(ZvFont::systemFont(ZvFont::smallSystemFontSize())) {}

const ZvImage &VoAboutButtonCell::currentImage() const { return m_highlighted ? m_alternateImage : m_image; }

// Puts the picture at the left and at the high-y end of the frame: a 30 high image in a 40 high
// frame starts 10 down.
ZvRect VoAboutButtonCell::pictureRect(const ZvRect &frame) const {
  const ZvSize s = currentImage().isValid() ? currentImage().size() : ZvSize{0, 0};
  return ZvRect(frame.x(), frame.y() + frame.height() - s.height, s.width, s.height);
}

// A title wider than the picture starts at its left edge instead of hanging out on both sides. In
// a 20 high picture a 15 high line gets floor(2.5) + 1 = 3.
ZvPoint VoAboutButtonCell::titleOrigin(const ZvRect &rect) const {
  ZvTextLayout layout(m_title, m_font, false);
  const ZvSize s = layout.lineSize();
  const double x = rect.width() >= s.width ? std::floor(rect.x() + (rect.width() - s.width) / 2) : rect.x();
  const double y = std::floor(rect.y() + (rect.height() - s.height) / 2);
  return ZvPoint{x, y + 1};
}

ZvColor VoAboutButtonCell::titleColor() const { return m_highlighted ? ZvColor::white(0.9) : ZvColor::black(); }

void VoAboutButtonCell::drawWithFrame(ZvCanvas &canvas, const ZvRect &frame) const {
  const ZvRect r = pictureRect(frame);
  if (currentImage().isValid()) canvas.drawImage(currentImage(), r, 1);
  drawInteriorWithFrame(canvas, r);
}

void VoAboutButtonCell::drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &rect) const {
  if (m_title.empty()) return;
  ZvTextLayout layout(m_title, m_font, false);
  layout.setColor(titleColor());
  canvas.drawLayout(layout, titleOrigin(rect));
}
