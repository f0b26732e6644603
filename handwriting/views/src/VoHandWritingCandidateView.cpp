// The candidate grid and its collapsed list with the expand button.
#include "VoHandWritingViews.h"

#include "ZvRunLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

using namespace std::chrono_literals;

namespace {
// The number of candidates shown while collapsed, and also the first index that fades during an
// animation.
constexpr int64_t kCollapsedCount = 5;
}

VoHandWritingCandidateView::VoHandWritingCandidateView(const ZvRect &frame) : ZvView(frame) {
  // One cell draws every candidate. The font and the substitution color stay as set here, while
  // drawRect refills value, text color, alpha and highlight for each candidate.
  m_cell.setFont(ZvFont::named("HiraMinProN-W3", 32));
  m_cell.setSubstitutedFontColor(VoHWColors::blue());
}

// The timer's callback captures this view, so the timer has to go before the view does.
VoHandWritingCandidateView::~VoHandWritingCandidateView() { stopFade(); }

void VoHandWritingCandidateView::setDrawsBackground(bool d) {
  if (d == m_drawsBackground) return;
  m_drawsBackground = d;
  setNeedsDisplay();
}

bool VoHandWritingCandidateView::becomeFirstResponder() {
  // The highlight color depends on which view has the focus, so gaining or losing it needs a
  // redraw.
  setNeedsDisplay();
  return true;
}

bool VoHandWritingCandidateView::resignFirstResponder() {
  setNeedsDisplay();
  return true;
}

// ---- dimensions and geometry

int64_t VoHandWritingCandidateView::numberOfRows() {
  // -1 marks a count not yet worked out; reloadData sets it back. Without a delegate it stays -1
  // and the result is 0.
  if (m_numberOfRows == -1 && m_delegate) {
    const ZvRect &b = bounds();
    // While candidates are hidden, e reserves one more slot for the expand button.
    int64_t n = displayCount(), e = n < m_count ? 1 : 0;
    if (m_vertical) {
      // At least one row is kept even when the view is lower than a single cell, so later
      // divisions by the row count hold.
      m_numberOfRows = std::max<int64_t>(1, int64_t(std::floor(b.height() / (m_cellSize.height + m_cellMargin.height))));
    } else if (n + e == 0) {
      m_numberOfRows = 0;
    } else {
      int64_t perRow = std::max<int64_t>(1, int64_t(std::floor(b.width() / (m_cellSize.width + m_cellMargin.width))));
      // Rounds up: five candidates and the button at four per row give (6 + 3) / 4 = 2 rows.
      m_numberOfRows = (n + e + perRow - 1) / perRow;
    }
  }
  return std::max<int64_t>(0, m_numberOfRows);
}

int64_t VoHandWritingCandidateView::numberOfColumns() {
  if (m_numberOfColumns == -1 && m_delegate) {
    const ZvRect &b = bounds();
    int64_t n = displayCount(), e = n < m_count ? 1 : 0;
    if (!m_vertical) {
      m_numberOfColumns = std::max<int64_t>(1, int64_t(std::floor(b.width() / (m_cellSize.width + m_cellMargin.width))));
    } else if (n + e == 0) {
      m_numberOfColumns = 0;
    } else {
      int64_t perColumn =
          std::max<int64_t>(1, int64_t(std::floor(b.height() / (m_cellSize.height + m_cellMargin.height))));
      // The full count is used even while collapsed, so the width already has room for the
      // expanded list.
      m_numberOfColumns = (m_count + perColumn - 1) / perColumn;
    }
  }
  return std::max<int64_t>(0, m_numberOfColumns);
}

int64_t VoHandWritingCandidateView::indexOf(int64_t r, int64_t c) {
  // Vertical lists run down each column, horizontal ones along each row. Row 1, column 2 is index
  // 9 with four rows in a vertical list, and 8 with six columns in a horizontal one.
  return m_vertical ? r + c * numberOfRows() : c + r * numberOfColumns();
}

std::optional<VoHWCellValue> VoHandWritingCandidateView::characterAtRow(int64_t r, int64_t c) {
  if (!m_delegate) return std::nullopt;
  // The range is checked before the index is formed, because a bad pair can alias another cell:
  // with four rows, row 4 of column 0 would give index 4, which is row 0 of column 1.
  if (r < 0 || r >= numberOfRows() || c < 0 || c >= numberOfColumns()) return std::nullopt;
  int64_t index = indexOf(r, c);
  // Covers the empty slots after the last candidate as well as candidates hidden by the collapsed
  // state.
  if (index >= displayCount()) return std::nullopt;
  return m_delegate->handWritingCandidateViewCharacterAtIndex(this, index);
}

ZvRect VoHandWritingCandidateView::cellRectAtRow(int64_t r, int64_t c) {
  const ZvRect &b = bounds();
  double W = m_cellSize.width, H = m_cellSize.height, mx = m_cellMargin.width, my = m_cellMargin.height;
  // Vertical columns are counted from the right edge. With width 200, cell width 40 and margin 4,
  // column 0 starts at 156 and column 1 at 112.
  double x = m_vertical ? b.maxX() - (W + mx) * double(c + 1) : b.minX() + mx + (W + mx) * double(c);
  double y = b.minY() + my + (H + my) * double(r);
  return ZvRect(x, y, W, H);
}

std::vector<ZvView::AccessibilityElement> VoHandWritingCandidateView::accessibilityElements() const {
  std::vector<AccessibilityElement> out;
  // The counts are worked out on demand and stored, so the methods used here are not const.
  auto *self = const_cast<VoHandWritingCandidateView *>(this);
  ZvRect visible = visibleRect();
  for (int64_t r = 0; r < self->numberOfRows(); ++r)
    for (int64_t c = 0; c < self->numberOfColumns(); ++c) {
      std::optional<VoHWCellValue> v = self->characterAtRow(r, c);
      ZvRect rect = self->cellRectAtRow(r, c);
      if (v && rect.intersects(visible)) out.push_back({v->text, rect, r == m_selectedRow && c == m_selectedColumn});
    }
  return out;
}

int64_t VoHandWritingCandidateView::rowAtPoint(ZvPoint p) {
  // Gives -1 in the top margin and the row count, one past the last row, for points below the
  // grid, so callers must check the range. A gap belongs to the row after it: with height 40 and
  // margin 4, offset 45 is row 1, whose cell starts at 48.
  double d = p.y - bounds().minY();
  if (d < m_cellMargin.height) return -1;
  return std::min(int64_t(std::floor(d / (m_cellSize.height + m_cellMargin.height))), numberOfRows());
}

int64_t VoHandWritingCandidateView::columnAtPoint(ZvPoint p) {
  // Follows the column order of cellRectAtRow, hence measured from the right edge in a vertical
  // list.
  double d = m_vertical ? bounds().maxX() - p.x : p.x - bounds().minX();
  if (d < m_cellMargin.width) return -1;
  return std::min(int64_t(std::floor(d / (m_cellSize.width + m_cellMargin.width))), numberOfColumns());
}

// ---- selection

void VoHandWritingCandidateView::selectAtRow(int64_t r, int64_t c) {
  if (r == m_selectedRow && c == m_selectedColumn) return;
  // A cell without a candidate leaves the old selection in place. The delegate is not told of any
  // change here; that is up to the caller.
  if (m_delegate && !characterAtRow(r, c)) return;
  m_selectedRow = r;
  m_selectedColumn = c;
  setNeedsDisplay();
}

void VoHandWritingCandidateView::deselect() {
  if (m_selectedRow >= 0 || m_selectedColumn >= 0) {
    m_selectedRow = m_selectedColumn = -1;
    setNeedsDisplay();
  }
}

void VoHandWritingCandidateView::selectionDidChange() {
  if (m_delegate) m_delegate->handWritingCandidateViewDidChangeSelection(this);
}

void VoHandWritingCandidateView::scrollCellToVisibleAtRow(int64_t r, int64_t c) {
  scrollRectToVisible(cellRectAtRow(r, c));
}

void VoHandWritingCandidateView::reloadData() {
  // Dropped first, so that the sizes below are worked out from a fresh count by the delegate.
  m_count = -1;
  m_numberOfRows = m_numberOfColumns = -1;
  double W = m_cellSize.width, H = m_cellSize.height, mx = m_cellMargin.width, my = m_cellMargin.height;
  if (ZvClipView *clip = enclosingClipView()) {
    ZvSize content = clip->bounds().size;
    // The view takes the clip view's size before counting, because the counts read bounds;
    // afterwards it grows along the scrolling direction to hold all columns or rows.
    setFrameSize(content);
    int64_t R = numberOfRows(), C = numberOfColumns();
    if (m_vertical)
      setFrameSize(ZvSize{double(C) * (W + mx) + (C > 0 ? mx : 0), content.height});
    else
      setFrameSize(ZvSize{content.width, double(R) * (H + my) + (R > 0 ? my : 0)});
  } else {
    int64_t R = numberOfRows(), C = numberOfColumns();
    ZvRect f = frame();
    if (m_vertical) {
      double width = double(C) * (W + mx) + (C > 0 ? mx : 0);
      // Keeps the right edge in place, where column 0 lies. Three columns of width 40 with margin
      // 4 need 3 * 44 + 4 = 136, so a right edge at 300 puts x at 164.
      setFrame(ZvRect(f.maxX() - width, f.y(), width, f.height()));
    } else {
      setFrameSize(ZvSize{f.width(), double(R) * (H + my) + (R > 0 ? my : 0)});
    }
  }
  // The button's place depends on the counts and bounds, so it is set only after resizing.
  setupExpandButton();
  setNeedsDisplay();
  // A selection that no longer points at a candidate is cleared, and the delegate is told since
  // deselect itself does not do so.
  if (m_selectedRow >= 0 && m_selectedColumn >= 0 &&
      (m_selectedColumn >= numberOfColumns() || m_selectedRow >= numberOfRows() ||
       (m_delegate && !characterAtRow(m_selectedRow, m_selectedColumn)))) {
    deselect();
    selectionDidChange();
  }
}

// ---- drawing

void VoHandWritingCandidateView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  canvas.save();
  if (m_drawsBackground) canvas.fillRect(dirty, backgroundColor());
  // Catching here lets the restore below still match the save.
  try {
    int64_t n = displayCount(), R = numberOfRows(), C = numberOfColumns();
    auto drawCell = [&](int64_t r, int64_t c) {
      int64_t index = indexOf(r, c);
      if (index >= n) return;
      ZvRect rect = cellRectAtRow(r, c);
      // Cells outside the dirty area are skipped before the delegate is asked for their character.
      if (!rect.intersects(dirty) || !m_delegate) return;
      auto ch = m_delegate->handWritingCandidateViewCharacterAtIndex(this, index);
      m_cell.setTextColor(textColor());
      // During a fade the first five candidates stay fully opaque; only those from index 5 on take
      // the changing alpha.
      m_cell.setAlphaValue(m_animating && index >= kCollapsedCount ? m_expanededAlpha : 1.0);
      if (!ch) return;
      m_cell.setValue(*ch);
      m_cell.setHighlighted(r == m_selectedRow && c == m_selectedColumn);
      m_cell.drawWithFrame(canvas, rect, this);
    };
    if (m_vertical) {
      for (int64_t c = 0; c < C; ++c)
        for (int64_t r = 0; r < R; ++r) drawCell(r, c);
    } else {
      for (int64_t r = 0; r < R; ++r)
        for (int64_t c = 0; c < C; ++c) drawCell(r, c);
    }
  } catch (const std::exception &) {
    // a failing cell ends the drawing
  }
  canvas.restore();
}

// ---- mouse

ZvView *VoHandWritingCandidateView::hitTest(ZvPoint pointInSuperview) {
  ZvView *hit = ZvView::hitTest(pointInSuperview);
  // With a background the whole view takes clicks. Without one, only cells holding a candidate do,
  // and other points fall through to whatever is behind. A hit on the expand button is passed on
  // unchanged.
  if (hit != this || m_drawsBackground) return hit;
  // Rows and columns are found in this view's coordinates, while the point arrives in the
  // superview's.
  ZvPoint p = superview() ? convertPointFromView(pointInSuperview, superview()) : pointInSuperview;
  int64_t r = rowAtPoint(p), c = columnAtPoint(p);
  if (r < 0 || c < 0) return nullptr;
  if (!m_delegate) return this;
  return characterAtRow(r, c) ? this : nullptr;
}

void VoHandWritingCandidateView::mouseDown(const ZvEvent &e) {
  ZvPoint p = convertFromWindow(e.locationInWindow);
  int64_t r = rowAtPoint(p), c = columnAtPoint(p);
  // The first click of a pair selects the cell, so the second finds it already selected and runs
  // the double action without tracking.
  if (r == m_selectedRow && c == m_selectedColumn && e.clickCount == 2 && m_doubleAction) {
    m_doubleAction(this);
    return;
  }
  int64_t R = numberOfRows(), C = numberOfColumns();
  int64_t oldRow = m_selectedRow, oldColumn = m_selectedColumn;
  selectAtRow(r, c);
  auto &app = ZvApplication::shared();
  app.startPeriodicEvents(200ms, 200ms);
  ZvPoint last = p;
  try {
    for (;;) {
      auto next = app.nextEvent(kZvLeftMouseUpMask | kZvLeftMouseDraggedMask | kZvPeriodicMask,
                                ZvApplication::Clock::time_point::max());
      if (!next) break;
      // Periodic events leave the point alone, so they repeat the selection and scrolling with the
      // last mouse position.
      if (next->type != ZvEventType::Periodic) last = convertFromWindow(next->locationInWindow);
      // Raises the -1 of the leading margin to 0. A point beyond the grid stays at R or C, which
      // selectAtRow refuses when there is a delegate, so the last good cell remains selected.
      int64_t row = std::clamp<int64_t>(rowAtPoint(last), 0, R);
      int64_t column = std::clamp<int64_t>(columnAtPoint(last), 0, C);
      selectAtRow(row, column);
      if (m_selectedRow >= 0 && m_selectedColumn >= 0) scrollCellToVisibleAtRow(m_selectedRow, m_selectedColumn);
      setNeedsDisplay();
      if (next->type == ZvEventType::LeftMouseUp) break;
    }
  } catch (const std::exception &) {
  }
  // Placed after the catch so that the periodic events also end when tracking failed.
  app.stopPeriodicEvents();
  // The delegate hears once, after the drag, and only if the selection differs from that before
  // the press.
  if (m_selectedRow != oldRow || m_selectedColumn != oldColumn) selectionDidChange();
}

// ---- keys

bool VoHandWritingCandidateView::performKeyAction(const std::string &action) {
  // A known action counts as handled even if the selection cannot move; only unknown names return
  // false.
  if (action == "moveLeft:") moveLeft();
  else if (action == "moveRight:") moveRight();
  else if (action == "moveUp:") moveUp();
  else if (action == "moveDown:") moveDown();
  else if (action == "insertNewline:") insertNewline();
  else return false;
  return true;
}

void VoHandWritingCandidateView::selectByKey(int64_t r, int64_t c) {
  // Callers pass only cells that passed qualifies. Unlike a mouse drag, each key step notifies the
  // delegate at once.
  selectAtRow(r, c);
  scrollCellToVisibleAtRow(r, c);
  selectionDidChange();
}

void VoHandWritingCandidateView::insertNewline() {
  if (m_selectedRow >= 0 && m_selectedColumn >= 0 && m_doubleAction) m_doubleAction(this);
}

void VoHandWritingCandidateView::moveUp() {
  int64_t R = numberOfRows(), C = numberOfColumns(), r = m_selectedRow, c = m_selectedColumn;
  // Without a valid row the search starts below the grid and so takes the bottom row first.
  int64_t startRow = (r < 0 || r > R) ? R : r;
  int64_t col = (c >= 0 && c < C) ? c : 0;
  for (int64_t row = startRow - 1; row >= 0; --row)
    if (qualifies(row, col)) return selectByKey(row, col);
  if (!m_vertical) return;
  // From the top of a vertical column, movement continues at the bottom of the column to its
  // right, which has the lower index.
  for (int64_t cc = col - 1; cc >= 0; --cc)
    for (int64_t row = R - 1; row >= 0; --row)
      if (qualifies(row, cc)) return selectByKey(row, cc);
}

void VoHandWritingCandidateView::moveDown() {
  int64_t R = numberOfRows(), C = numberOfColumns(), r = m_selectedRow, c = m_selectedColumn;
  bool valid = r >= 0 && r < R && c >= 0 && c < C;
  // On the last shown candidate with more hidden, the list expands before the search: with five
  // rows, row 4 of column 0 gives 4 + 1 + 0 = 5, the collapsed count.
  if (m_vertical && valid && r + 1 + R * c == displayCount() && displayCount() < m_count) {
    showAllCandidates();
    R = numberOfRows();
    C = numberOfColumns();
  }
  int64_t startRow = (r >= 0 && r < R) ? r + 1 : 0;
  int64_t col = (c >= 0 && c < C) ? c : 0;
  for (int64_t row = startRow; row < R; ++row)
    if (qualifies(row, col)) return selectByKey(row, col);
  if (!m_vertical) return;
  // Past the bottom of a column the search goes on at the top of the next one, to the left.
  for (int64_t cc = col + 1; cc < C; ++cc)
    for (int64_t row = 0; row < R; ++row)
      if (qualifies(row, cc)) return selectByKey(row, cc);
}

void VoHandWritingCandidateView::moveLeft() {
  int64_t R = numberOfRows(), C = numberOfColumns(), r = m_selectedRow, c = m_selectedColumn;
  int64_t row = (r >= 0 && r < R) ? r : 0;
  bool cValid = c >= 0 && c < C;
  if (m_vertical) {
    // Column indexes rise toward the left in a vertical list, so moving left counts up.
    for (int64_t cc = cValid ? c + 1 : 0; cc < C; ++cc)
      if (qualifies(row, cc)) return selectByKey(row, cc);
  } else {
    // Stays within the row; without a selected column it starts from the right end.
    for (int64_t cc = cValid ? c - 1 : C - 1; cc >= 0; --cc)
      if (qualifies(row, cc)) return selectByKey(row, cc);
  }
}

void VoHandWritingCandidateView::moveRight() {
  int64_t R = numberOfRows(), C = numberOfColumns(), r = m_selectedRow, c = m_selectedColumn;
  if (m_vertical) {
    int64_t row = (r >= 0 && r < R) ? r : 0;
    // Column 0 is the rightmost, so from there the search looks at column 0 again instead of
    // leaving the grid.
    int64_t start = (c >= 0 && c < C) ? (c > 0 ? c - 1 : 0) : C - 1;
    for (int64_t cc = start; cc >= 0; --cc)
      if (qualifies(row, cc)) return selectByKey(row, cc);
    return;
  }
  bool valid = r >= 0 && r < R && c >= 0 && c < C;
  if (valid && c + 1 + C * r == displayCount() && displayCount() < m_count) {
    showAllCandidates();
    R = numberOfRows();
    C = numberOfColumns();
  }
  int64_t row = (r >= 0 && r < R) ? r : 0;
  int64_t start = (c >= 0 && c < C) ? c + 1 : 0;
  // Only the first row starts beside the selection; each later row is searched from column 0,
  // which carries the move over a row's end.
  for (; row < R; ++row, start = 0)
    for (int64_t cc = start; cc < C; ++cc)
      if (qualifies(row, cc)) return selectByKey(row, cc);
}

// ---- the collapsed list

int64_t VoHandWritingCandidateView::displayCount() {
  // The delegate is asked once and the answer kept until reloadData. Since m_count is filled here,
  // numberOfRows, rectForExpandButton and setupExpandButton take n from this method before
  // comparing the two.
  if (m_count == -1 && m_delegate) m_count = std::max<int64_t>(0, m_delegate->numberOfCandidatesOfHandWritingCandidateView(this));
  int64_t count = std::max<int64_t>(0, m_count);
  return m_collapsed ? std::min(count, kCollapsedCount) : count;
}

void VoHandWritingCandidateView::stopFade() {
  if (m_fadeTimer) ZvRunLoop::main().removeTimer(m_fadeTimer);
  m_fadeTimer = 0;
}

// Five steps of 0.2, one every 0.1 s on the main loop; a new fade replaces a running one.
void VoHandWritingCandidateView::startFade(bool in) {
  stopFade();
  m_fadeTimer = ZvRunLoop::main().addTimer(0ms, 100ms, [this, in] {
    // Alpha reaches its end value on the fifth tick; the tick after that finds nothing left to
    // change and does the finishing work below.
    if (in ? m_expanededAlpha < 1 : m_expanededAlpha > 0) {
      m_expanededAlpha += in ? 0.2 : -0.2;
      // Steps of 0.2 in binary drift: finish at the fifth step.
      if (std::fabs(m_expanededAlpha - (in ? 1.0 : 0.0)) < 1e-9) m_expanededAlpha = in ? 1.0 : 0.0;
      setNeedsDisplay();
      return;
    }
    stopFade();
    m_animating = false;
    if (in) {
      m_expanededAlpha = 1.0;
    } else {
      m_expanededAlpha = 0;
      // Collapsing takes effect only now, because the fading candidates must count as shown until
      // they are gone.
      m_collapsed = true;
      setupExpandButton();
    }
    setNeedsDisplay();
  });
}

void VoHandWritingCandidateView::collapse(bool animate) {
  if (m_collapsed) return;
  if (!animate) {
    stopFade();
    m_animating = false;
    m_collapsed = true;
    m_expanededAlpha = 0;
    return;
  }
  // m_collapsed stays false here; the end of the fade sets it.
  m_animating = true;
  m_expanededAlpha = 1.0;
  startFade(false);
}

void VoHandWritingCandidateView::expaned(bool animate) {
  if (!m_collapsed) return;
  // Cleared before the fade, in contrast to collapse, so that the added candidates are drawn while
  // their alpha climbs from 0.
  m_collapsed = false;
  m_expanededAlpha = 1.0;
  if (!animate) {
    stopFade();
    m_animating = false;
    setupExpandButton();
    return;
  }
  m_animating = true;
  m_expanededAlpha = 0;
  // All candidates now count as shown, so this call removes the button at once instead of after
  // the fade.
  setupExpandButton();
  startFade(true);
}

void VoHandWritingCandidateView::showAllCandidates() {
  if (displayCount() < m_count) expaned(true);
}

ZvRect VoHandWritingCandidateView::rectForExpandButton() {
  int64_t n = displayCount();
  if (n >= m_count) return ZvRect();
  // The lower limit of 1 keeps the divisions below valid when there are no rows or columns.
  int64_t R = std::max<int64_t>(1, numberOfRows()), C = std::max<int64_t>(1, numberOfColumns());
  // Takes the slot after the last shown candidate: with n = 5, four columns give row 1, column 1
  // in a horizontal list, and five rows give row 0, column 1 in a vertical one.
  ZvRect r = m_vertical ? cellRectAtRow(n % R, n / R) : cellRectAtRow(n / C, n % C);
  if (m_vertical)
    r.size.height /= 3;
  else
    r.size.width /= 3;
  // Grows the frame by the one unit that the button's bezel is inset, so the bezel lines up with
  // the cells.
  return r.insetBy(-1, -1);
}

void VoHandWritingCandidateView::setupExpandButton() {
  int64_t n = displayCount();
  if (n < m_count) {
    // An existing button is kept and only updated.
    if (!m_expandButton)
      m_expandButton = std::make_shared<VoHWButton>(rectForExpandButton(), std::make_unique<VoHWCandidateViewExpandButtonCell>());
    m_expandButton->cell().setEnabled(true);
    m_expandButton->setAction([this] { showAllCandidates(); });
    m_expandButton->cell().setImage(m_vertical ? VoHWButtonCell::Triangle::Down : VoHWButtonCell::Triangle::Right);
    // The frame is set on each call, as a new count or size can move the slot.
    m_expandButton->setFrame(rectForExpandButton());
    if (m_expandButton->superview() != this) addSubview(m_expandButton);
    m_expandButton->setNeedsDisplay();
  } else if (m_expandButton) {
    // With nothing hidden the button leaves the view and is released; a later collapse builds a
    // new one.
    m_expandButton->removeFromSuperview();
    m_expandButton.reset();
    setNeedsDisplay();
  }
}
