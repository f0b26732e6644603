// The grouped character grid: group records, row numbering, geometry with the pinned title,
// drawing, selection, mouse and keys.
#include "VoHandWritingViews.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

using namespace std::chrono_literals;

namespace {
// The grid is six cells wide whatever the view's width. reloadData copies this into m_columns,
// which is -1 while the data is being reset; selectAtIndex divides by the constant itself.
constexpr int64_t kColumns = 6;

// Rounds up, so 7 characters in 6 columns take 2 rows. A zero or negative operand gives 0, which
// keeps the row sums at zero instead of dividing by an unset column count of -1.
int64_t CeilDiv(int64_t a, int64_t b) { return b > 0 && a > 0 ? (a + b - 1) / b : 0; }
}  // namespace

VoHandWritingGroupCharView::VoHandWritingGroupCharView(const ZvRect &frame) : ZvView(frame) {
  m_cell.setFont(ZvFont::named("HiraMinProN-W3", 32));
  m_cell.setSubstitutedFontColor(VoHWColors::blue());
  ZvFont system = ZvFont::systemFont(ZvFont::systemFontSize());
  // The title height is rounded up to whole points, and fabs makes the sum right whichever sign
  // the descender has. reloadData and the geometry methods depend on this value being set.
  m_groupHeight = std::ceil(system.ascender() + std::fabs(system.descender())) + 4;
}

bool VoHandWritingGroupCharView::becomeFirstResponder() {
  setNeedsDisplay();
  return true;
}

bool VoHandWritingGroupCharView::resignFirstResponder() {
  setNeedsDisplay();
  return true;
}

// ---- data and row numbering

void VoHandWritingGroupCharView::reloadData() {
  m_groups.clear();
  m_countOutOfGroup = 0;
  // -1 marks the row count as not yet computed, so numberOfRows sums it again below instead of
  // returning the count of the old data.
  m_rows = -1;
  m_columns = -1;
  if (m_delegate) {
    int64_t G = m_delegate->numberOfGroups();
    // Group -1 stands for the characters that belong to no group. They fill the rows above the
    // first title and have no title row of their own.
    m_countOutOfGroup = std::max<int64_t>(0, m_delegate->numberOfCharacterInGroup(-1));
    for (int64_t i = 0; i < G; ++i) {
      Group g;
      // A group without a title is kept with an empty string. It still takes a title row, and
      // drawGroup draws its two lines but no text.
      g.title = m_delegate->titleOfGroup(i).value_or(std::u16string());
      g.count = int32_t(std::max<int64_t>(0, m_delegate->numberOfCharacterInGroup(i)));
      m_groups.push_back(std::move(g));
    }
  }
  // The column count must be set before numberOfRows is called: with -1 each division into rows
  // would give 0, and that wrong total would be cached.
  m_columns = kColumns;
  m_rows = numberOfRows();
  // Cells are square and floored to whole points, so a strip can be left over on the right: a
  // width of 200 gives a side of 33 and 2 spare points.
  double side = std::floor(bounds().width() / double(m_columns));
  m_cellSize = ZvSize{side, side};
  double groups = double(m_groups.size());
  // m_rows counts title rows too, so they are taken out before multiplying by the cell side and
  // added back at their own height. With 2 loose characters and groups of 7 and 6 there are 1 + 3
  // + 2 = 6 rows, that is 4 cell rows and 2 titles.
  setFrameSize(ZvSize{bounds().width(), (double(m_rows) - groups) * side + groups * m_groupHeight});
  setNeedsDisplay();
}

int64_t VoHandWritingGroupCharView::outsideRows() const { return CeilDiv(m_countOutOfGroup, m_columns); }

int64_t VoHandWritingGroupCharView::numberOfRows() {
  // The sum is made once per reload; a change in the delegate's counts has no effect here until
  // reloadData resets the cache.
  if (m_rows == -1) {
    int64_t rows = outsideRows();
    for (int64_t g = 0; g < numberOfGroups(); ++g) rows += numberOfRowsInGroup(g);
    m_rows = rows;
  }
  return std::max<int64_t>(0, m_rows);
}

int64_t VoHandWritingGroupCharView::numberOfCharactersInGroup(int64_t g) const {
  // Accepts -1 for the loose characters, unlike titleForGroup and rowForGroup, which refuse it.
  // Any other number outside the list counts as an empty group.
  if (g == -1) return m_countOutOfGroup;
  if (g >= 0 && g < numberOfGroups()) return m_groups[size_t(g)].count;
  return 0;
}

int64_t VoHandWritingGroupCharView::numberOfRowsInGroup(int64_t g) const {
  bool valid = g >= 0 && g < numberOfGroups();
  // The extra row is the title. An empty group therefore still has one row, while group -1 has
  // only its cell rows.
  return CeilDiv(numberOfCharactersInGroup(g), m_columns) + (valid ? 1 : 0);
}

std::optional<std::u16string> VoHandWritingGroupCharView::titleForGroup(int64_t g) const {
  if (g < 0 || g >= numberOfGroups()) return std::nullopt;
  return m_groups[size_t(g)].title;
}

int64_t VoHandWritingGroupCharView::rowForGroup(int64_t g) const {
  if (g < 0 || g >= numberOfGroups()) return -1;
  // The result is the row of the title itself; the group's characters start one row below. With 1
  // loose row and a first group of 3 rows, group 1 has its title at row 4.
  int64_t row = outsideRows();
  for (int64_t i = 0; i < g; ++i) row += numberOfRowsInGroup(i);
  return row;
}

int64_t VoHandWritingGroupCharView::groupAtRow(int64_t row) const {
  if (m_columns <= 0 || row < 0) return -1;  // no rows before the first reload
  int64_t start = outsideRows();
  // Rows of loose characters give -1, the same answer as a row past the end. A caller that must
  // tell them apart checks the row's range first, as indexAtRow and rectAtRow do.
  if (row < start) return -1;
  for (int64_t g = 0; g < numberOfGroups(); ++g) {
    int64_t end = start + numberOfRowsInGroup(g);
    if (row < end) return g;
    start = end;
  }
  return -1;
}

bool VoHandWritingGroupCharView::isGroupRow(int64_t row) const {
  int64_t g = groupAtRow(row);
  return g >= 0 && rowForGroup(g) == row;
}

int64_t VoHandWritingGroupCharView::indexAtRow(int64_t r, int64_t c) {
  int64_t C = m_columns;
  if (C <= 0 || c < 0 || r < 0 || c >= C || r >= numberOfRows()) return -1;
  int64_t g = groupAtRow(r);
  if (g < 0) {
    int64_t i = r * C + c;
    return i < m_countOutOfGroup ? i : -1;
  }
  // On a title row the first factor is -1, so i runs from -6 to -1: column 2 gives -4. Callers
  // must therefore test for a negative result and not for -1 alone.
  int64_t i = (r - rowForGroup(g) - 1) * C + c;
  return i < m_groups[size_t(g)].count ? i : -1;
}

std::optional<VoHWCellValue> VoHandWritingGroupCharView::characterAtRow(int64_t r, int64_t c) {
  if (!m_delegate) return std::nullopt;
  int64_t index = indexAtRow(r, c);
  if (index < 0) return std::nullopt;
  return m_delegate->characterAtIndexInGroup(index, groupAtRow(r));
}

// ---- geometry

ZvRect VoHandWritingGroupCharView::rectForGroup(int64_t g) const {
  if (g < 0 || g >= numberOfGroups()) return ZvRect();
  const ZvRect &b = bounds();
  auto fixedY = [&](int64_t group) {
    // The row number of a title includes the titles before it, one for each earlier group, so
    // subtracting the group number leaves the cell rows above. Group 1 at row 4 lies below 1 title
    // and 3 cell rows.
    return b.minY() + double(group) * m_groupHeight + double(rowForGroup(group) - group) * m_cellSize.height;
  };
  double y = fixedY(g);
  // The floating title sticks to the top of the visible area until the next title comes closer
  // than one title height, and is then pushed up by it. With a height of 20 and the next title 10
  // below the top, it sits 10 above the top.
  if (g == m_floatingGroup) {
    double top = visibleRect().minY();
    y = top;
    if (g + 1 < numberOfGroups()) {
      double next = fixedY(g + 1);
      if (next - top < m_groupHeight) y = next - m_groupHeight;
    }
  }
  return ZvRect(b.minX(), y, b.width(), m_groupHeight);
}

ZvRect VoHandWritingGroupCharView::rectAtRow(int64_t r) {
  // An invalid row gives an empty rectangle. selectAtRow relies on this when nothing was selected
  // and the old row is -1.
  if (r < 0 || r >= numberOfRows()) return ZvRect();
  const ZvRect &b = bounds();
  double H = m_cellSize.height, T = m_groupHeight;
  int64_t g = groupAtRow(r);
  if (g < 0) return ZvRect(b.minX(), b.minY() + double(r) * H, b.width(), H);
  // This is the title's fixed place in the content, even while rectForGroup reports the same title
  // pinned to the top.
  if (isGroupRow(r)) return ZvRect(b.minX(), b.minY() + double(g) * T + double(r - g) * H, b.width(), T);
  // A cell row has its own title above it as well, hence g + 1 titles and r - g - 1 cell rows. The
  // rectangle spans the full width and not a single cell.
  return ZvRect(b.minX(), b.minY() + double(g + 1) * T + double(r - g - 1) * H, b.width(), H);
}

int64_t VoHandWritingGroupCharView::rowAtPoint(ZvPoint p) const {
  if (m_columns <= 0) return -1;
  double H = m_cellSize.height, T = m_groupHeight;
  double y = bounds().minY();
  int64_t row = 0;
  int64_t outside = outsideRows();
  // The ranges are half open, so a point on a boundary belongs to the lower row. With a cell
  // height of 0 the range is empty and the division is not reached.
  if (p.y >= y && p.y < y + double(outside) * H) return int64_t((p.y - y) / H);
  y += double(outside) * H;
  row += outside;
  for (int64_t g = 0; g < numberOfGroups(); ++g) {
    if (p.y >= y && p.y < y + T) return row;
    y += T;
    ++row;
    int64_t rows = CeilDiv(m_groups[size_t(g)].count, m_columns);
    if (p.y >= y && p.y < y + double(rows) * H) return row + int64_t((p.y - y) / H);
    y += double(rows) * H;
    row += rows;
  }
  return -1;
}

int64_t VoHandWritingGroupCharView::columnAtPoint(ZvPoint p) const {
  // The column is not capped here: a point in the spare strip on the right gives 6 or more.
  // Callers limit it or let indexAtRow refuse it.
  return m_cellSize.width > 0 ? int64_t(p.x / m_cellSize.width) : -1;
}

void VoHandWritingGroupCharView::updateFloatingGroup() {
  ZvRect v = visibleRect();
  // The group at the top edge of the visible area floats. While loose characters are at the top
  // this is -1, and no title is pinned.
  m_floatingGroup = groupAtRow(rowAtPoint(v.origin));
}

// ---- drawing

void VoHandWritingGroupCharView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  // Must come first, because rectForGroup and drawGroup both read m_floatingGroup to place and
  // fill the pinned title.
  updateFloatingGroup();
  canvas.save();
  const ZvRect &b = bounds();
  double W = m_cellSize.width, H = m_cellSize.height, C = double(m_columns);
  double visibleBottom = visibleRect().maxY();
  double y = b.minY();
  int64_t row = 0;
  for (int64_t i = -1; i < numberOfGroups(); ++i) {
    ZvRect ri = rectForGroup(i);
    if (i >= 0) {
      // The running position passes the title's fixed slot even when the title itself is drawn
      // pinned elsewhere, so the cells do not move with it.
      y += m_groupHeight;
      row += 1;
    }
    int64_t n = numberOfCharactersInGroup(i);
    if (n > 0) {
      if (y > visibleBottom) {
        // The cells of this group start below the visible area, but its title can still show at
        // the bottom edge, so it is drawn before the loop ends.
        if (i >= 0 && ri.intersects(dirty)) drawGroup(canvas, i, ri);
        break;
      }
      double x = b.minX();
      int64_t column = 0;
      for (int64_t k = 0; k < n; ++k) {
        // The wrap happens only when another character follows. Six characters thus stay in one
        // row, which the step after the loop closes; seven wrap once here and are closed there,
        // two rows in all.
        if (double(column) >= C) {
          y += H;
          x = b.minX();
          row += 1;
          column = 0;
          if (y > visibleBottom) break;
        }
        ZvRect cellRect(x, y, W, H);
        if (cellRect.intersects(dirty) && m_delegate) {
          if (auto ch = m_delegate->characterAtIndexInGroup(k, i)) {
            m_cell.setValue(*ch);
            // The running row includes the title rows, as m_selectedRow does. If the two countings
            // differed, the highlight would land on another cell.
            m_cell.setHighlighted(row == m_selectedRow && column == m_selectedColumn);
            m_cell.drawWithFrame(canvas, cellRect, this);
          }
        }
        x += W;
        column += 1;
      }
      y += H;
      row += 1;
    }
    // Titles are drawn after the cells of their group, so that a pinned title lies over the cells
    // scrolled beneath it.
    if (i >= 0 && ri.intersects(dirty)) drawGroup(canvas, i, ri);
  }
  canvas.restore();
}

void VoHandWritingGroupCharView::drawGroup(ZvCanvas &canvas, int64_t group, const ZvRect &rect) {
  auto title = titleForGroup(group);
  if (!title) return;
  canvas.save();
  // The half-point offset centres the one-point lines on pixel rows, so they do not smear over
  // two.
  ZvRect band(std::floor(rect.x()) + 0.5, std::floor(rect.y()) + 0.5, std::floor(rect.width()),
              std::floor(rect.height()) - 1);
  if (group == m_floatingGroup) canvas.fillRect(band, ZvColor::white(1.0, 0.8));
  canvas.strokeLine(ZvPoint{band.minX(), band.minY()}, ZvPoint{band.maxX(), band.minY()}, 1, VoHWColors::gray());
  canvas.strokeLine(ZvPoint{band.minX(), band.maxY()}, ZvPoint{band.maxX(), band.maxY()}, 1, VoHWColors::gray());
  if (!title->empty()) {
    ZvTextLayout layout(*title, ZvFont::systemFont(ZvFont::systemFontSize()), false);
    layout.setColor(VoHWColors::text());
    ZvRect text(band.x() + 4, band.y() + 1, band.width() - 8, band.height() - 2);
    double h = layout.lineSize().height;
    // A line that fits is centred vertically; a taller one stays at the top of the band and is cut
    // by the clip.
    if (h < text.height()) text.origin.y = std::floor((text.height() - h) / 2 + text.y());
    canvas.save();
    canvas.clip(text);
    canvas.drawLayout(layout, text.origin);
    canvas.restore();
  }
  canvas.restore();
}

// ---- selection

void VoHandWritingGroupCharView::selectAtRow(int64_t r, int64_t c) {
  if (r == m_selectedRow && c == m_selectedColumn) return;
  // The old row is invalidated before the fields change, as its number is lost afterwards. The
  // delegate is not told here: mouse and key handlers call selectionDidChange themselves.
  setNeedsDisplayInRect(rectAtRow(m_selectedRow));
  m_selectedRow = r;
  m_selectedColumn = c;
  setNeedsDisplayInRect(rectAtRow(r));
}

void VoHandWritingGroupCharView::selectAtIndex(int64_t index, int64_t group) {
  if (group < 0 || group >= numberOfGroups() || m_groups[size_t(group)].count <= 0 || index < 0) return;
  // Skips the title row. Index 8 in a group whose title is at row 4 becomes row 4 + 1 + 1 = 6,
  // column 2.
  int64_t row = rowForGroup(group) + 1 + index / kColumns;
  selectAtRow(row, index % kColumns);
}

void VoHandWritingGroupCharView::deselect() {
  m_selectedRow = m_selectedColumn = -1;
  setNeedsDisplay();
}

void VoHandWritingGroupCharView::selectionDidChange() {
  if (m_delegate) m_delegate->handWritingGroupCharaViewSelectionDidChange(this);
}

void VoHandWritingGroupCharView::scrollRowToVisible(int64_t row) {
  ZvRect r = rectAtRow(row);
  ZvRect title = rectForGroup(groupAtRow(row));
  // A row that would end up under the pinned title is extended upwards by the title's height, so
  // the scroll leaves room for both. For loose characters the title rectangle is empty and adds
  // nothing.
  if (r.y() - title.height() < visibleRect().minY()) {
    r.origin.y -= title.height();
    r.size.height += title.height();
  }
  scrollRectToVisible(r);
}

void VoHandWritingGroupCharView::insertNewline() {
  if (m_selectedRow >= 0 && m_selectedColumn >= 0 && m_doubleAction) m_doubleAction(this);
}

// ---- mouse

void VoHandWritingGroupCharView::mouseDown(const ZvEvent &e) {
  ZvPoint p = convertFromWindow(e.locationInWindow);
  int64_t r = rowAtPoint(p), c = columnAtPoint(p);
  // The double action needs the cell to be selected already, which the first click of the pair
  // normally does. It returns before any tracking starts.
  if (r == m_selectedRow && c == m_selectedColumn && e.clickCount == 2 && m_doubleAction) {
    m_doubleAction(this);
    return;
  }
  int64_t R = numberOfRows(), C = m_columns;
  int64_t oldRow = m_selectedRow, oldColumn = m_selectedColumn;
  selectAtRow(r, c);
  auto &app = ZvApplication::shared();
  // Periodic events wake the loop below every 200 ms while the pointer stands still, and the last
  // known point is then applied again.
  app.startPeriodicEvents(200ms, 200ms);
  ZvPoint last = p;
  // The loop holds control until the button is released. A standard exception ends the drag in the
  // same way, so the periodic events are still stopped below.
  try {
    for (;;) {
      auto next = app.nextEvent(kZvLeftMouseUpMask | kZvLeftMouseDraggedMask | kZvPeriodicMask,
                                ZvApplication::Clock::time_point::max());
      if (!next) break;
      if (next->type != ZvEventType::Periodic) last = convertFromWindow(next->locationInWindow);
      int64_t row = std::clamp<int64_t>(rowAtPoint(last), 0, R);
      int64_t column = std::clamp<int64_t>(columnAtPoint(last), 0, C);
      selectAtRow(row, column);
      scrollRowToVisible(m_selectedRow);
      setNeedsDisplay();
      if (next->type == ZvEventType::LeftMouseUp) break;
    }
  } catch (const std::exception &) {
  }
  app.stopPeriodicEvents();
  // The delegate hears once per drag, and only if the final cell differs from the one selected
  // before the press.
  if (m_selectedRow != oldRow || m_selectedColumn != oldColumn) selectionDidChange();
}

// ---- keys

bool VoHandWritingGroupCharView::performKeyAction(const std::string &action) {
  if (action == "moveLeft:") moveLeft();
  else if (action == "moveRight:") moveRight();
  else if (action == "moveUp:") moveUp();
  else if (action == "moveDown:") moveDown();
  else if (action == "insertNewline:") insertNewline();
  else return false;
  return true;
}

// Shared end of the arrow keys. The delegate is told at each key move, while a mouse drag reports
// only its final cell.
void VoHandWritingGroupCharView::selectByKey(int64_t r, int64_t c) {
  selectAtRow(r, c);
  scrollRowToVisible(r);
  selectionDidChange();
}

void VoHandWritingGroupCharView::moveLeft() {
  int64_t R = numberOfRows(), C = m_columns, r = m_selectedRow, c = m_selectedColumn;
  int64_t row = (r >= 0 && r < R) ? r : 0;
  // Without a valid column the search starts past the right end, so column 5 is tried first.
  int64_t start = (c < 0 || c > C) ? C : c;
  for (int64_t cc = start - 1; cc >= 0; --cc)
    if (qualifies(row, cc)) return selectByKey(row, cc);
  // Nothing qualifies to the left: the row stays and the column becomes -1, without wrapping to
  // the row above. A further moveLeft then starts again from the right end of this row.
  selectAtRow(row, -1);
  scrollRowToVisible(row);
  selectionDidChange();
}

void VoHandWritingGroupCharView::moveRight() {
  int64_t R = numberOfRows(), C = m_columns, r = m_selectedRow, c = m_selectedColumn;
  int64_t row = (r >= 0 && r < R) ? r : 0;
  int64_t start = (c >= 0 && c < C) ? c + 1 : 0;
  // The first row is searched from the column after the selection, each later row from column 0.
  // If nothing qualifies, selection and delegate are left alone.
  for (; row < R; ++row, start = 0)
    for (int64_t cc = start; cc < C; ++cc)
      if (qualifies(row, cc)) return selectByKey(row, cc);
}

void VoHandWritingGroupCharView::moveUp() {
  int64_t R = numberOfRows(), C = m_columns, r = m_selectedRow, c = m_selectedColumn;
  int64_t col = (c >= 0 && c < C) ? c : 0;
  // With no selected row the search starts from R, so the last row is tried first. The column is
  // kept on the way up, or is 0 if none was selected.
  int64_t start = (r < 0 || r > R) ? R : r;
  for (int64_t row = start - 1; row >= 0; --row)
    if (qualifies(row, col)) return selectByKey(row, col);
}

void VoHandWritingGroupCharView::moveDown() {
  int64_t R = numberOfRows(), C = m_columns, r = m_selectedRow, c = m_selectedColumn;
  int64_t col = (c >= 0 && c < C) ? c : 0;
  int64_t start = (r >= 0 && r < R) ? r + 1 : 0;
  for (int64_t row = start; row < R; ++row)
    if (qualifies(row, col)) return selectByKey(row, col);
}
