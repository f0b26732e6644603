/*
 * Draws one row of the category list: a sample symbol at the left and the category's first name
 * beside it. The symbol is wrapped in a GWCharacter and handed to a nested character cell, while
 * the name is laid out directly on the canvas. Each draw first resets m_last and then records in
 * it what was drawn, where and in which font and colour.
 */
#include "GWCategoryCell.h"

#include "GWFontManager.h"

// The copy takes the category and highlight state but not m_last or the nested character cell,
// which the copy builds for itself when it first draws a symbol.
std::unique_ptr<GWCategoryCell> GWCategoryCell::copy() const {
  auto c = std::make_unique<GWCategoryCell>();
  c->m_category = m_category;
  c->m_highlighted = m_highlighted;
  c->m_highlightColor = m_highlightColor;
  return c;
}

GWCharacterCell &GWCategoryCell::characterCell() {
  if (!m_characterCell) m_characterCell = std::make_unique<GWCharacterCell>();
  return *m_characterCell;
}

void GWCategoryCell::drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame) {
  m_last = LastDraw();
  if (!m_category || !m_category->dictionaryValue()) return;
  // A frame 20 high gives an area 18 wide and 20 high, starting 1 to the right.
  ZvRect square(frame.x() + 1, frame.y(), frame.height() - 2, frame.height());
  m_last.iconSquare = square;
  const ZvPlistValue *symbol = m_category->get("Symbol");
  const ZvPlistValue *fontName = m_category->get("FontName");
  bool hasFont = fontName && fontName->stringValue();
  if (symbol && symbol->stringValue() && !symbol->stringValue()->empty()) {
    GWCharacterCell &cell = characterCell();
    cell.setFontSizeFactor(1.0);
    std::string name = hasFont ? *fontName->stringValue()
                               : GWFontManager::postScriptName(GWFontManager::systemFontOfSize(GWFontManager::systemFontSize()).get());
    // Names starting with '.' or '%' are swapped before the size is computed, so size and font
    // belong to the same name.
    if (!name.empty() && (name[0] == '.' || name[0] == '%')) name = "LucidaGrande";
    double size = cell.fontSizeForFontName(name, square.height());
    GWFont font = GWFontManager::fontWithName(name, size);
    // Without a FontName the symbol is marked as free to use any font.
    cell.setObjectValue(GWCharacter::characterWithString(ZvPlistUTF16(*symbol->stringValue()), font.get(), !hasFont));
    cell.setHighlighted(m_highlighted);
    cell.drawInteriorWithFrame(canvas, square);
    m_last.symbolFontName = name;
    m_last.symbolFontSize = size;
    m_last.symbolDrawn = true;
  }
  const ZvPlistValue *names = m_category->get("Names");
  if (names && names->arrayValue() && !names->arrayValue()->empty() && names->arrayValue()->front().stringValue()) {
    ZvColor color = m_highlighted && m_highlightColor == GWCharacterCell::alternateSelectedControlColor()
                        ? GWCharacterCell::alternateSelectedControlTextColor()
                        : GWCharacterCell::textColor();
    ZvTextLayout layout(ZvPlistUTF16(*names->arrayValue()->front().stringValue()), ZvFont::systemFont(ZvFont::smallSystemFontSize()), false);
    layout.setColor(color);
    ZvSize s = layout.lineSize();
    // Centres the line vertically: a height of 20 and text of 14 leave 3 above.
    ZvPoint origin{square.x() + square.width() + 2, frame.y() + (frame.height() - s.height) / 2};
    canvas.drawLayout(layout, origin);
    m_last.nameOrigin = origin;
    m_last.nameDrawn = true;
    m_last.nameColor = color;
  }
}
