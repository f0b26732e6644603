/*
 * Draws the column or row labels beside a character grid, depending on the ruler's orientation.
 * One routine per direction finds the first cell touching the dirty area, steps along until it has
 * passed that area, and hands each label with its box to drawLabel. Every label is also recorded
 * in m_drawn, which is emptied at the start of each pass; with a null canvas only this record is
 * made. Positions come from the grid and are converted to the ruler's coordinates.
 */
#include "GWCharacterMatrixRulerView.h"

#include "ZvPlist.h"

#include <cmath>

GWCharacterMatrixRulerView::GWCharacterMatrixRulerView(ZvRulerScrollView *scrollView, ZvRulerOrientation orientation)
    : ZvRulerView(scrollView, orientation) {
  setRuleThickness(orientation == ZvRulerOrientation::Vertical ? 48.0 : 16.0);
}

GWCharacterMatrixRulerView::LabelAttributes GWCharacterMatrixRulerView::attributesForLabel() const {
  LabelAttributes a;
  a.centred = orientation() == ZvRulerOrientation::Horizontal;
  return a;
}

// Null when the client view is missing or of another type; both drawing routines test for that.
GWCharacterMatrixView *GWCharacterMatrixRulerView::matrixView() const { return dynamic_cast<GWCharacterMatrixView *>(clientView()); }

void GWCharacterMatrixRulerView::drawHashMarksAndLabelsInRect(ZvCanvas &canvas, const ZvRect &dirty) {
  canvas.save();
  if (orientation() == ZvRulerOrientation::Vertical) drawVerticalLabelsInRect(&canvas, dirty);
  else drawHorizontalLabelsInRect(&canvas, dirty);
  canvas.restore();
}

void GWCharacterMatrixRulerView::drawLabel(ZvCanvas *canvas, const std::string &text, ZvRect box) {
  LabelAttributes a = attributesForLabel();
  ZvFont font = ZvFont::named(a.fontName, a.fontSize).value_or(ZvFont::systemFont(a.fontSize));
  ZvTextLayout layout(ZvPlistUTF16(text), font, false);
  layout.setColor(a.color);
  ZvSize size = layout.lineSize();
  // Trims the box to the line height around its middle: 12-high text in a 16-high ruler loses 2 at
  // the top and bottom.
  box = box.insetBy(0, (box.height() - size.height) / 2);
  if (a.centred) box.origin = ZvPoint{std::floor(box.minX()), std::floor(box.minY())};
  // Recorded before the canvas test. The box keeps the full label width, not the position of the
  // text within it.
  m_drawn.push_back({text, box});
  if (!canvas) return;
  double x = a.centred ? box.minX() + (box.width() - size.width) / 2 : box.maxX() - size.width;
  canvas->drawLayout(layout, ZvPoint{x, box.minY()});
}

void GWCharacterMatrixRulerView::drawHorizontalLabelsInRect(ZvCanvas *canvas, const ZvRect &dirty) {
  m_drawn.clear();
  GWCharacterMatrixView *grid = matrixView();
  if (!grid) return;
  double w = grid->cellSize().width;
  int64_t columns = grid->numberOfColumns();
  // Written as a negation so that NaN is refused as well as zero, before w is used as a divisor.
  if (!(w > 0) || columns <= 0) return;
  ZvRect first = grid->rectForRow(0);
  double x = grid->convertPointToView(ZvPoint{first.minX(), 0}, this).x;
  // Columns are equally wide, so the first is found by division: with x at 10 and w at 32, a dirty
  // edge at 110 gives column 3. The lower limit covers an edge left of the grid.
  int64_t i = std::max<int64_t>(0, static_cast<int64_t>((dirty.minX() - x) / w));
  ZvRect box(x + bounds().minX() + static_cast<double>(i) * w, bounds().minY(), w, bounds().height());
  for (; i < columns; ++i) {
    if (box.intersects(dirty))
      if (std::optional<std::string> label = grid->labelForColumn(i)) drawLabel(canvas, *label, box);
    box.origin.x += w;
    if (box.minX() >= dirty.maxX()) break;
  }
}

void GWCharacterMatrixRulerView::drawVerticalLabelsInRect(ZvCanvas *canvas, const ZvRect &dirty) {
  m_drawn.clear();
  GWCharacterMatrixView *grid = matrixView();
  if (!grid || grid->numberOfRows() <= 0) return;
  double rh = grid->cellSize().height;
  ZvPoint top = convertPointToView(dirty.origin, grid);
  bool floats = grid->floatsGroupRows();
  // Floating is turned off so that rows are measured at their own places, not where a group row is
  // pinned. The loop must leave by break, not return, so that the setting is restored below.
  grid->setFloatsGroupRows(false);
  int64_t i = std::max<int64_t>(0, grid->rowAtPoint(top));
  ZvRect rowRect = grid->rectForRow(i);
  double y = grid->convertPointToView(rowRect.origin, this).y;
  ZvRect box(bounds().minX(), y, bounds().width(), 0);
  for (; i < grid->numberOfRows(); ++i) {
    if (grid->isGroupRow(i)) {
      // Group rows get no label but still take up height: with a height of 20 and a margin of 4,
      // row 0 adds 24 and later ones 28.
      box.size.height = grid->groupHeight() + (i == 0 ? grid->groupMargin() : 2 * grid->groupMargin());
    } else {
      box.size.height = rh;
      if (dirty.minY() < box.maxY() && box.intersects(dirty))
        if (std::optional<std::string> label = grid->labelForRow(i)) {
          ZvRect b = box;
          // Labels here are right-aligned, so narrowing the box leaves a gap of 2 at the right
          // edge.
          b.size.width -= 2;
          drawLabel(canvas, *label, b);
        }
    }
    box.origin.y += box.size.height;
    if (box.minY() >= dirty.maxY()) break;
  }
  grid->setFloatsGroupRows(floats);
}
