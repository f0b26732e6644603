/*
 * Shows the delegate's candidates in equal cells, running downwards or, in vertical mode, from
 * right to left, and handles selection by mouse. Candidate indices start at 1 and 0 means none.
 * calcCellSize() measures all candidates with the one shared m_cell and caches the size, the flag
 * mask and the column widths, on which hit testing, scrolling and drawing rely. Selection changes
 * go through setSelectedIndex(), which repaints the two cells concerned and informs the delegate.
 */
#include "VoCandWindows.h"

#include "ZvLog.h"

#include <chrono>
#include <cmath>

VoCandView::VoCandView(const ZvRect &frame) : ZvView(frame) {}

void VoCandView::viewDidMoveToWindow() {
  if (ZvClipView *clip = enclosingClipView())
    if (auto *scroll = dynamic_cast<ZvScrollView *>(clip->superview())) scroll->setElasticity(false);
}

void VoCandView::setVertical(bool v) {
  // An empty size marks the cache as stale, so the next cellSize() measures again.
  if (v != m_vertical) m_cellSize = ZvSize();
  m_vertical = v;
  m_cell.setVertical(v);
}

void VoCandView::setType(VoCandListType type) {
  if (type != m_type) m_cellSize = ZvSize();
  m_type = type;
  m_cell.setListType(type);
}

ZvSize VoCandView::cellSize() {
  // Only an empty size triggers measuring. A changed candidate list is not noticed here;
  // calcCellSize() has to be called for it.
  if (m_cellSize.width == 0 || m_cellSize.height == 0) return calcCellSize();
  return m_cellSize;
}

ZvSize VoCandView::calcCellSize() {
  m_cellMask = 0;
  m_cellSize = ZvSize();
  m_bodyWidth = m_supplementWidth = m_contentWidth = 0;
  m_cell.setVertical(m_vertical);
  m_cell.setListType(m_type);
  if (!m_delegate) return ZvSize();
  uint16_t count = m_delegate->countOfCands();
  // The mask must be complete before any cell is measured, because every cell is measured with it.
  // The test for 0 ends the loop when count is 65535 and the 16-bit index wraps.
  for (uint16_t i = 1; i <= count && i != 0; ++i)
    if (const VoCand *c = m_delegate->candAtIndex(i)) m_cellMask |= m_availableMask & c->flags;
  double overhead = 0, cross = 0;
  // Sizes are handled along and across the text, so one calculation serves both directions.
  auto along = [this](ZvSize s) { return m_vertical ? s.height : s.width; };
  auto across = [this](ZvSize s) { return m_vertical ? s.width : s.height; };
  for (uint16_t i = 1; i <= count && i != 0; ++i) {
    const VoCand *c = m_delegate->candAtIndex(i);
    if (!c) {
      ZvLog(ZvLogError, "candview", "candidate %d is not found", int(i));
      continue;
    }
    m_cell.setSearchDic(m_searchDic);
    m_cell.setIndex(i);
    m_cell.setMask(m_cellMask);
    m_cell.setCand(c);
    m_cell.setDcsInfo(m_delegate->dcsInfoAtIndex(i));
    ZvSize whole = m_cell.cellSize(), body = m_cell.bodySize(), sup = m_cell.supplementSize();
    double B = along(body), S = along(sup);
    // A command is counted as one piece, so a long one widens the cell without claiming a
    // supplement column.
    if (c->source == kVoCandSourceCommand) {
      m_contentWidth = std::max(m_contentWidth, B + S);
    } else if (m_alignSupplement) {
      m_bodyWidth = std::max(m_bodyWidth, B);
      m_supplementWidth = std::max(m_supplementWidth, S);
    } else {
      m_bodyWidth = std::max(m_bodyWidth, B + S);
    }
    // The overhead is what a cell adds around body and supplement; the largest one is used for
    // all.
    overhead = std::max(overhead, along(whole) - B - S);
    cross = std::max(cross, across(whole));
  }
  // The columns may come from different candidates. Bodies of 80 and 60 with supplements of 10 and
  // 40 give a content of 80 + 40 = 120. A command of 150 raises that to 150, and the body column
  // takes the rest: 150 - 40 = 110.
  m_contentWidth = std::max(m_contentWidth, m_bodyWidth + m_supplementWidth);
  m_bodyWidth = m_contentWidth - m_supplementWidth;
  double a = std::max(overhead + m_contentWidth, m_vertical ? m_minCellSize.height : m_minCellSize.width);
  m_cellSize = m_vertical ? ZvSize{cross, a} : ZvSize{a, cross};
  return m_cellSize;
}

namespace {
uint16_t truncIndex(double q) {
  // The negated comparison also catches NaN. Converting such a value, or one beyond the 16-bit
  // range, would not be defined, so they become 0.
  if (!(q >= 0) || q > 65535) return 0;
  return static_cast<uint16_t>(q);
}
}  // namespace

uint16_t VoCandView::candIndexAtPoint(ZvPoint p) {
  ZvSize s = cellSize();
  if (s.width == 0 || s.height == 0 || !m_delegate) return 0;
  ZvRect b = bounds();
  // Vertical cells are counted from the right edge. With a width of 100, cells of 20 and x at 70,
  // q is 30 / 20 + 1 = 2.5, which is candidate 2.
  double q = m_vertical ? (b.x() + b.width() - p.x) / s.width + 1 : (p.y - b.y()) / s.height + 1;
  uint16_t i = truncIndex(q);
  return i > m_delegate->countOfCands() ? 0 : i;
}

uint16_t VoCandView::visibleStart() {
  ZvSize s = cellSize();
  if (s.width == 0 || s.height == 0) return 1;
  ZvRect v = visibleRect(), b = bounds();
  double q = m_vertical ? (b.x() + b.width() - (v.x() + v.width())) / s.width + 1 : (v.y() - b.y()) / s.height + 1;
  return truncIndex(q);
}

uint16_t VoCandView::visibleEnd() {
  // A page is a fixed ten cells and is not derived from the visible height: start 3 gives end 12.
  // Unless m_noFiller is set, the end may lie past the last candidate.
  uint32_t end = visibleStart() + 9u;
  if (m_noFiller && m_delegate) {
    uint16_t count = m_delegate->countOfCands();
    if (end >= count) return count;
  }
  return static_cast<uint16_t>(std::min<uint32_t>(end, 0xFFFF));
}

ZvRect VoCandView::cellRectAtCandIndex(uint16_t i) {
  if (i == 0) return ZvRect();
  ZvSize s = cellSize();
  ZvRect b = bounds();
  // Subtracting i whole widths gives the left edge: in a width of 100 with cells of 20, candidate
  // 1 starts at 80.
  if (m_vertical) return ZvRect(b.x() + b.width() - i * s.width, b.y(), s.width, s.height);
  return ZvRect(b.x(), b.y() + (i - 1) * s.height, s.width, s.height);
}

void VoCandView::markCell(uint16_t index) {
  ZvRect r = cellRectAtCandIndex(index);
  if (m_vertical) r = ZvRect(r.x() - 1, r.y(), r.width() + 1, r.height());
  setNeedsDisplayInRect(r);
}

void VoCandView::setSelectedIndex(uint16_t index, bool byUser) {
  // Leaving early on an equal index avoids a repaint and a second notification when the delegate
  // sets the same index in reply.
  if (index == m_selectedIndex) return;
  if (m_selectedIndex) markCell(m_selectedIndex);
  m_selectedIndex = index;
  if (index) markCell(index);
  if (m_delegate && m_delegate->respondsTo(VoCandViewDelegate::kChangedSelectedIndex))
    m_delegate->candViewChangedSelectedIndex(index, byUser);
}

void VoCandView::scrollCandToVisible(uint16_t i) {
  if (i == 0) return;
  ZvRect c = cellRectAtCandIndex(i), v = visibleRect();
  bool inside = m_vertical ? (c.minX() >= v.minX() && c.maxX() <= v.maxX()) : (c.minY() >= v.minY() && c.maxY() <= v.maxY());
  if (inside) return;
  // Type 1 scrolls just the cell into view. Otherwise the view moves by pages of ten, to the start
  // of the candidate's group: 27 gives 27 - 26 % 10 = 21.
  if (m_scrollType == 1) {
    scrollRectToVisible(c);
    return;
  }
  uint16_t g = static_cast<uint16_t>(i - ((i - 1) % 10));
  ZvRect r = cellRectAtCandIndex(g);
  if (m_vertical) scrollPoint(ZvPoint{r.x() + r.width() - v.width(), v.y()});
  else scrollPoint(ZvPoint{v.x(), r.y()});
}

// Tells how far the content of the first cell is inset: from the far y edge of the view in
// vertical mode, otherwise as its x. A NaN in the rects is logged and answered with 0, so that it
// does not spread into the caller's arithmetic.
double VoCandView::candContentOffset() {
  ZvRect cell = cellRectAtCandIndex(1);
  ZvRect content = convertRectToView(m_cell.contentRectForBounds(cell), nullptr);
  ZvRect b = convertRectToView(bounds(), nullptr);
  if (std::isnan(content.x()) || std::isnan(content.y()) || std::isnan(content.width()) || std::isnan(content.height())) {
    ZvLog(ZvLogError, "candview", "not a number : cell rect");
    return 0;
  }
  if (std::isnan(b.y()) || std::isnan(b.height())) {
    ZvLog(ZvLogError, "candview", "not a number : bounds");
    return 0;
  }
  if (!m_vertical) return content.x();
  return b.y() + b.height() - (content.y() + content.height());
}

// A single click on a candidate runs its own event loop until the button is released, so this call
// returns only when the drag is over.
void VoCandView::mouseDown(const ZvEvent &e) {
  ZvApplication &app = ZvApplication::shared();
  ZvEvent last = e;
  uint16_t index = candIndexAtPoint(convertFromWindow(e.locationInWindow));
  if (index) {
    setSelectedIndex(index, true);
    if (e.clickCount < 2) {
      uint16_t count = m_delegate ? m_delegate->countOfCands() : 0;
      uint16_t savedScroll = m_scrollType;
      // While dragging, the view follows cell by cell; paging by ten would jump away under the
      // pointer. The old type is restored on both ways out.
      m_scrollType = 1;
      ZvWindow *w = window();
      if (w) w->makeFirstResponder(this);
      if (m_delegate && m_delegate->respondsTo(VoCandViewDelegate::kWillBeginTracking)) m_delegate->candViewWillBeginTracking(this);
      // Periodic events keep the loop turning while the pointer rests outside the view, so
      // scrolling goes on without mouse movement.
      app.startPeriodicEvents(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
      ZvPoint origin = w ? w->frame().origin : ZvPoint{};
      ZvPoint location = e.locationInWindow;
      try {
        for (;;) {
          auto next = app.nextEvent(kZvLeftMouseUpMask | kZvLeftMouseDraggedMask | kZvPeriodicMask,
                                    ZvApplication::Clock::now() + std::chrono::hours(24));
          // Tracking also ends if the window is hidden or moves, because the stored pointer
          // location would no longer fit it.
          if (!next || !w || !w->isVisible() || next->type == ZvEventType::LeftMouseUp || w->frame().origin != origin) {
            if (next) last = *next;
            break;
          }
          if (next->type == ZvEventType::LeftMouseDragged) location = next->locationInWindow;
          ZvPoint p = convertFromWindow(location);
          ZvRect v = visibleRect();
          uint16_t i;
          // Past an edge, the target is the cell just beyond the visible page, which makes the
          // view scroll by one. From the first page this gives 0, which is dealt with below.
          if (!m_vertical && p.y < v.minY()) i = visibleStart() - 1;
          else if (m_vertical && p.x >= v.maxX()) i = visibleStart() - 1;
          else if (!m_vertical && p.y >= v.maxY()) i = visibleEnd() + 1;
          else if (m_vertical && p.x < v.minX()) i = visibleEnd() + 1;
          else i = candIndexAtPoint(p);
          // If an empty selection is allowed, any place without a candidate clears it. Otherwise
          // the index is held within 1 to count, and an empty list still ends at 0.
          if (m_allowsNoSelect) {
            if (i >= 1 && i <= count) scrollCandToVisible(i);
            else i = 0;
          } else {
            if (i == 0) i = 1;
            if (i > count) i = count;
            scrollCandToVisible(i);
          }
          setSelectedIndex(i, true);
        }
      } catch (...) {
        // The same clean-up as on the normal path, so that an exception leaves neither periodic
        // events running nor the delegate waiting for the end of tracking.
        app.stopPeriodicEvents();
        m_scrollType = savedScroll;
        if (m_delegate && m_delegate->respondsTo(VoCandViewDelegate::kDidEndTracking)) m_delegate->candViewDidEndTracking(this);
        throw;
      }
      app.stopPeriodicEvents();
      m_scrollType = savedScroll;
      if (m_delegate && m_delegate->respondsTo(VoCandViewDelegate::kDidEndTracking)) m_delegate->candViewDidEndTracking(this);
    }
  }
  if (last.clickCount >= 2 && m_delegate && m_delegate->respondsTo(VoCandViewDelegate::kDoubleClicked))
    m_delegate->candViewDidDoubleClicked();
}

std::shared_ptr<ZvMenu> VoCandView::menuForEvent(const ZvEvent &e) {
  uint16_t index = candIndexAtPoint(convertFromWindow(e.locationInWindow));
  if (!index) return nullptr;
  // The candidate is selected before its menu is built, since a menu command such as deletion
  // carries no index of its own.
  setSelectedIndex(index, true);
  if (!m_delegate || !m_delegate->respondsTo(VoCandViewDelegate::kMenuForCandIndex)) return nullptr;
  return m_delegate->menuForCandIndex(index);
}

void VoCandView::scrollWheel(const ZvEvent &e) {
  ZvView::scrollWheel(e);
  // Row numbers count from the first visible cell, so after scrolling even cells that merely moved
  // need repainting.
  setNeedsDisplayInRect(visibleRect());
}

ZvRect VoCandView::adjustScroll(const ZvRect &proposed) {
  ZvSize s = cellSize();
  ZvRect r = proposed;
  // The position is rounded down to a whole cell: with cells of 20, a y of 47 becomes 40. The
  // first visible row is thus not cut off.
  if (m_vertical && s.width > 0) r.origin.x -= std::fmod(r.origin.x, s.width);
  else if (!m_vertical && s.height > 0) r.origin.y -= std::fmod(r.origin.y, s.height);
  setNeedsDisplayInRect(r);
  return r;
}

void VoCandView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  canvas.save();
  canvas.eraseRect(dirty, ZvColor::white(1));
  // Called for its side effect: it fills the mask and column widths used below if the cache is
  // empty.
  cellSize();
  m_cell.setVertical(m_vertical);
  m_cell.setListType(m_type);
  m_cell.setMask(m_cellMask);
  m_lastSeparators.clear();
  uint16_t start = visibleStart(), end = visibleEnd();
  uint16_t previous = 0;
  // The candidate just above the page decides whether the first visible one needs a separator.
  if (m_delegate && start > 1)
    if (const VoCand *c = m_delegate->candAtIndex(start - 1)) previous = c->source;
  for (uint32_t i = start; i <= end && i != 0; ++i) {
    const VoCand *cand = m_delegate ? m_delegate->candAtIndex(static_cast<uint16_t>(i)) : nullptr;
    ZvRect r = cellRectAtCandIndex(static_cast<uint16_t>(i));
    // The rows past the last candidate stay blank: no number for a row that holds nothing.
    if (!cand) continue;
    // A cell outside the dirty area is not painted, but its source still counts for the next
    // cell's separator.
    if (!r.intersects(dirty)) {
      if (cand) previous = cand->source;
      continue;
    }
    m_cell.setSearchDic(m_searchDic);
    // Numbers restart at 1 on each page: with start 11, candidate 13 is drawn as 3.
    m_cell.setIndex(static_cast<uint16_t>(i - start + 1));
    m_cell.setCand(cand);
    m_cell.setDcsInfo(cand && m_delegate ? m_delegate->dcsInfoAtIndex(static_cast<uint16_t>(i)) : nullptr);
    m_cell.setHighlighted(i == m_selectedIndex);
    if (m_alignSupplement) {
      m_cell.setDrawingBodyWidth(m_bodyWidth);
      m_cell.setDrawingSupplementWidth(m_supplementWidth);
    }
    uint16_t source = cand ? cand->source : 0;
    // A line is drawn only where the source changes to or from commands, and not above the first
    // candidate.
    bool separator = i > 1 && source != 0 && m_drawsCmdSeparator && source != previous &&
                     (source == kVoCandSourceCommand || previous == kVoCandSourceCommand);
    m_cell.setDrawsSeparator(separator);
    if (separator) m_lastSeparators.push_back(static_cast<uint16_t>(i));
    m_cell.drawWithFrame(canvas, r);
    previous = source;
  }
  canvas.restore();
}

std::vector<ZvView::AccessibilityElement> VoCandView::accessibilityElements() const {
  std::vector<AccessibilityElement> out;
  // The cast is needed because visibleStart() may measure the cells and fill the cache.
  auto *self = const_cast<VoCandView *>(this);
  const uint16_t start = self->visibleStart(), end = self->visibleEnd();
  for (uint32_t i = start; m_delegate && i <= end && i != 0; ++i) {
    const VoCand *c = m_delegate->candAtIndex(static_cast<uint16_t>(i));
    if (!c) continue;
    out.push_back({c->text.substr(0, c->length), self->cellRectAtCandIndex(static_cast<uint16_t>(i)), i == m_selectedIndex});
  }
  return out;
}
