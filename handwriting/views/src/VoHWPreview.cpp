// The character preview and the information text.
#include "VoHandWritingViews.h"

#include "VoFont.h"
#include "ZvCFUtil.h"

#include <algorithm>
#include <cmath>

// Fits a font to a given height and shows one character at that size in a framed view. The size
// comes from CoreText by font name, then by family, and failing both from the face's own metrics.
// The character view passes a height taken from its bounds to the size function it was given, and
// leaves drawing to its candidate cell. The information view answers for copying the selected
// text.
double VoHWFontSizeForHeight(const ZvFont &font, double height) {
  for (const std::string &name : {font.name(), font.family()}) {
    ZvCFRef<CFStringRef> cfName(ZvCFStringCreateWithUTF8(name.c_str()));
    ZvCFRef<CTFontRef> ct(CTFontCreateWithName(cfName.get(), font.pointSize(), nullptr));
    if (ct) {
      double size = VoCTFontGetSizeForHeight(ct.get(), height);
      if (size > 0) return size;
    }
  }
  // The face's own metrics: the largest whole size that fits.
  double perPoint = (font.ascender() - font.descender()) / font.pointSize();
  // With ascender 28 and descender -4 at 32 points, each point takes one unit, so a height of 38.4
  // gives size 38.
  return perPoint > 0 ? std::floor(height / perPoint) : font.pointSize();
}

void VoHandWritingCharacterViewCell::drawBackgroundWithFrame(ZvCanvas &canvas, const ZvRect &frame,
                                                             const ZvView *view) {
  // The base background fills the frame, so the outline has to follow it.
  VoHandWritingCandidateCell::drawBackgroundWithFrame(canvas, frame, view);
  canvas.save();
  ZvRect f = frame.insetBy(0.5, 0.5);
  canvas.strokePolygon({{f.minX(), f.minY()}, {f.maxX(), f.minY()}, {f.maxX(), f.maxY()}, {f.minX(), f.maxY()}}, 1,
                       VoHWColors::controlDarkShadow());
  canvas.restore();
}

VoHandWritingCharacterView::VoHandWritingCharacterView(const ZvRect &frame, VoHWSizeForHeight sizeForHeight)
    : ZvView(frame), m_sizeForHeight(std::move(sizeForHeight)) {
  ZvFont current = m_cell.font().value_or(ZvFont::systemFont(ZvFont::systemFontSize()));
  m_cell.setFont(current.withSize(pointSize()));
}

double VoHandWritingCharacterView::pointSize() const {
  ZvFont f = m_cell.font().value_or(ZvFont::systemFont(ZvFont::systemFontSize()));
  // A view of 100 by 60 asks for a height of 48.
  return m_sizeForHeight(f, std::floor(0.8 * std::min(bounds().width(), bounds().height())));
}

void VoHandWritingCharacterView::setFont(const ZvFont &font) {
  // The new font must be in the cell first, because pointSize measures the cell's font.
  m_cell.setFont(font);
  double size = pointSize();
  if (font.pointSize() != size) m_cell.setFont(font.withSize(size));
  setNeedsDisplay();
}

void VoHandWritingCharacterView::drawRect(ZvCanvas &canvas, const ZvRect &) {
  m_cell.drawWithFrame(canvas, bounds(), this);
}

void VoHandWritingCharacterView::mouseDown(const ZvEvent &) {
  if (m_action) m_action(this);
}

bool VoHandWritingCharInfoView::validateMenuItem(const std::string &action) const {
  return action == "copy:" && m_selection.length > 0;
}

std::u16string VoHandWritingCharInfoView::copy() const {
  // substr throws for a start beyond the end, so such a selection yields empty text; an overlong
  // length is simply cut off.
  if (m_selection.location >= m_text.size()) return std::u16string();
  return m_text.substr(m_selection.location, m_selection.length);
}
