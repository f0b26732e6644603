/*
 * Draws the table cells of the radical list: one stacks a radical's stroke count over 画 and puts
 * its glyph at the right, the other shows the radical's first name. Both read a property-list
 * record by key and draw nothing when the keys they need are absent. The rectangle used for the
 * text is kept in a member, which is emptied at the start of a draw. The glyph is painted by an
 * inner character cell, made on first use and kept for later draws.
 */
#include "GWRadicalCell.h"

#include "GWFontManager.h"

#include <algorithm>
#include <cmath>

namespace {

// An empty answer means none of the listed fonts could be had at this size; the caller then takes
// the system font.
std::string FirstInstalled(double size) {
  for (const char *name : {"HiraMinProN-W3", "HiraMinPro-W3", "HiraKakuProN-W3", "HiraKakuPro-W3"})
    if (GWFontManager::fontWithName(name, size)) return name;
  return std::string();
}

}  // namespace

// The inner character cell and the last box are not carried over: characterCell() builds a new
// cell when the copy first draws a glyph.
std::unique_ptr<GWRadicalCell> GWRadicalCell::copy() const {
  auto c = std::make_unique<GWRadicalCell>();
  c->m_record = m_record;
  c->m_highlighted = m_highlighted;
  c->m_refusesFirstResponder = m_refusesFirstResponder;
  return c;
}

GWCharacterCell &GWRadicalCell::characterCell() {
  if (!m_characterCell) {
    m_characterCell = std::make_unique<GWCharacterCell>();
    m_characterCell->setDrawsMetrics(false);
    m_characterCell->setDrawsBackground(false);
    m_characterCell->setHasShadow(false);
    m_characterCell->setUsesFontFallback(false);
  }
  return *m_characterCell;
}

void GWRadicalCell::drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame) {
  m_lastBox = ZvRect();
  if (!m_record || !m_record->get("Face") || !m_record->get("Stroke")) return;
  double size = GWFontManager::systemFontSize();
  std::string name = FirstInstalled(size);
  GWFont glyphFont = name.empty() ? GWFontManager::systemFontOfSize(size) : GWFontManager::fontWithName(name, size);
  ZvFont numberFont = ZvFont::systemFont(12);
  ZvColor color = m_refusesFirstResponder || m_highlighted ? GWCharacterCell::alternateSelectedControlTextColor()
                                                           : GWCharacterCell::textColor();
  int64_t strokes = 0;
  m_record->get("Stroke")->integerValue(&strokes);
  ZvTextLayout number(ZvPlistUTF16(std::to_string(strokes)), numberFont, false);
  ZvTextLayout kaku(u"画", numberFont, false);
  number.setColor(color);
  kaku.setColor(color);
  double lineHeight = std::max(number.lineSize().height, kaku.lineSize().height);
  double width = std::max(number.lineSize().width, kaku.lineSize().width);
  // The two lines are centred in the height: with a frame 40 high and lines of 15, the block
  // starts (40 - 30) / 2 = 5 down.
  ZvRect box(frame.x() + 2, frame.y() + (frame.height() - 2 * lineHeight) / 2, width, 2 * lineHeight);
  m_lastBox = box;
  if (m_refusesFirstResponder)
    canvas.fillRect(box.insetBy(-1, -1), GWCharacterCell::alternateSelectedControlColor());
  canvas.drawLayout(number, ZvPoint{box.x() + (width - number.lineSize().width) / 2, box.y()});
  canvas.drawLayout(kaku, ZvPoint{box.x() + (width - kaku.lineSize().width) / 2, box.y() + lineHeight});
  const ZvPlistValue *face = m_record->get("Face");
  if (!face->stringValue()) return;
  GWCharacterCell &cell = characterCell();
  cell.setObjectValue(GWCharacter::characterWithString(ZvPlistUTF16(*face->stringValue()), glyphFont.get(), false));
  cell.setHighlighted(m_highlighted);
  // A square as tall as the row, flush right: a frame 64 wide and 40 high puts it 24 from the left
  // edge.
  cell.drawInteriorWithFrame(canvas, ZvRect(frame.x() + frame.width() - frame.height(), frame.y(), frame.height(), frame.height()));
}

void GWRadicalNameCell::drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame) {
  m_lastRect = ZvRect();
  const ZvPlistValue *names = m_record ? m_record->get("Names") : nullptr;
  if (!names || !names->arrayValue() || names->arrayValue()->empty() || !names->arrayValue()->front().stringValue()) return;
  ZvTextLayout layout(ZvPlistUTF16(*names->arrayValue()->front().stringValue()), ZvFont::systemFont(ZvFont::smallSystemFontSize()), false);
  layout.setColor(m_highlighted ? GWCharacterCell::alternateSelectedControlTextColor() : GWCharacterCell::textColor());
  ZvSize text = layout.lineSize();
  double w = std::min(frame.width(), text.width);
  // Text wider than the frame gets a box of two line heights: 120 wide in a frame of 90, with a
  // line of 14, gives 90 by 28.
  double h = text.width > frame.width() ? text.height * 2 : text.height;
  double y = frame.y();
  if (frame.height() > h) y += (frame.height() - h) / 2;
  ZvRect r(std::floor(frame.x() + 1), std::floor(y), w, h);
  m_lastRect = r;
  canvas.save();
  canvas.clip(r);
  canvas.drawLayout(layout, r.origin);
  canvas.restore();
}
