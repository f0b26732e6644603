/*
 * Shows a floating panel beside a parent window with the heading, explanation, examples and
 * comment of flagged candidates. The controller's setup() stores the candidate list and has the
 * view build one cell per shown candidate; showForWindow() then measures, scrolls, places and
 * orders the panel in, and does nothing useful before setup(). Each cell joins its values into one
 * text and caches the layout until a value, the direction or the highlight changes. The view finds
 * one common text length for its cells in calcSize(), and later sizing relies on the length the
 * cells keep from that call. Horizontal cells stack along y, vertical ones from right to left.
 */
#include "VoTkwWindow.h"

#include "VoCandCell.h"
#include "ZvLog.h"

#include <cmath>

namespace {

// Wrap width so large that only newlines end a line. Example columns are measured in layout() and
// drawn in drawInteriorWithFrame() with this same value; if the two differed, the stored column
// sizes would not fit the drawn lines.
constexpr double kExplicitBreaksOnly = 2147483647.0;

ZvFont tkwFont(double size) {
  for (const char *name : {"HiraKakuProN-W3", "HiraKakuPro-W3"})
    if (auto f = ZvFont::named(name, size)) return *f;
  return ZvFont::systemFont(size);
}

double lineHeight(const ZvTypesetLine &l) { return l.ascent + l.descent + l.leading; }

}  // namespace

// ---- cell

std::u16string VoTkwCell::exampleText(const std::u16string &example) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (;;) {
    size_t p = example.find(u'\u00B6', start);
    parts.push_back(example.substr(start, p == std::u16string::npos ? std::u16string::npos : p - start));
    if (p == std::u16string::npos) break;
    start = p + 1;
  }
  std::u16string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    if (i > 0) out += u'\u30FB';
    out += parts[i];
    if (i + 1 < parts.size()) out += u'\n';
  }
  return out;
}

// Copies the strings out, so the cell keeps no pointer to tkw. Null empties the cell and also
// forgets the width given by cellSizeForWidth().
void VoTkwCell::setTkw(const VoTkw *tkw) {
  if (!tkw) {
    m_value.clear();
    m_needsCalc = true;
    m_width = 0;
    m_typesetter.reset();
    return;
  }
  // An empty string becomes nullopt so that setTkwValue() erases the key; otherwise a refilled
  // cell would keep the old value.
  auto opt = [](const std::u16string &s) { return s.empty() ? std::nullopt : std::optional<std::u16string>(s); };
  setMidashi(opt(tkw->midashi));
  setExplanation(opt(tkw->explanation));
  setExample(opt(tkw->example));
  setComment(opt(tkw->comment));
}

void VoTkwCell::setExample(const std::optional<std::u16string> &t) {
  if (t) setTkwValue(exampleText(*t), "example");
  else setTkwValue(std::nullopt, "example");
}

// Marks the layout stale only on a real change: erasing a missing key or storing an equal value
// returns early and keeps the cached typesetter.
void VoTkwCell::setTkwValue(const std::optional<std::u16string> &value, const std::string &key) {
  auto it = m_value.find(key);
  if (!value) {
    if (it == m_value.end()) return;
    m_value.erase(it);
  } else {
    if (it != m_value.end() && it->second == *value) return;
    m_value[key] = *value;
  }
  m_needsCalc = true;
}

// For "example" this returns the text as rewritten by exampleText(), not the string passed to
// setExample().
std::optional<std::u16string> VoTkwCell::tkwValueForKey(const std::string &key) const {
  auto it = m_value.find(key);
  if (it == m_value.end()) return std::nullopt;
  return it->second;
}

void VoTkwCell::setVertical(bool v) {
  if (v == m_vertical) return;
  m_vertical = v;
  m_needsCalc = true;
  // The stored width is a length along the text, measured for the old direction, so it must not
  // survive the turn.
  m_width = 0;
}

void VoTkwCell::setHighlighted(bool on) {
  if (on == m_highlighted) return;
  m_highlighted = on;
  m_needsCalc = true;
}

// Joins the values in the order midashi, explanation, example, comment and records where the
// example lies. Text before m_columnRanges[0] and after m_columnRanges[1] is wrapped later to the
// available length; the ranges between are set as columns. Without an example both ranges are
// empty at 0, so the whole text counts as the tail.
void VoTkwCell::layout() {
  m_typesetter.reset();
  m_text.clear();
  ZvFont head = tkwFont(14), body = tkwFont(12);
  size_t headLength = 0, exampleStart = 0, exampleLength = 0;
  bool examples = false;
  auto value = [this](const char *key) {
    auto it = m_value.find(key);
    return it == m_value.end() ? std::u16string() : it->second;
  };
  std::u16string midashi = value("midashi"), explanation = value("explanation"), example = value("example"),
                 comment = value("comment");
  if (!midashi.empty()) {
    m_text += midashi + u"\n";
    headLength = m_text.size();
  }
  if (!explanation.empty()) m_text += explanation + u"\n";
  if (!example.empty()) {
    exampleStart = m_text.size();
    m_text += example + u"\n";
    exampleLength = example.size() + 1;
    examples = true;
  }
  if (!comment.empty()) m_text += VoLocalizedString("Candidate", "[comment]") + u"\n" + comment;
  if (!m_text.empty() && m_text.back() == u'\n') {
    m_text.pop_back();
    // The popped newline may have been the one counted in exampleLength, which happens when no
    // comment follows. With exampleStart 3 and exampleLength 5, the text shrinks from 8 to 7
    // units, so the length must drop to 4 to stay inside it.
    if (examples && exampleStart + exampleLength > m_text.size()) --exampleLength;
  }
  m_columnRanges[0] = ZvRange{exampleStart, exampleLength};
  m_columnRanges[1] = ZvRange{exampleStart + exampleLength, 0};
  m_columnSizes[0] = m_columnSizes[1] = ZvSize();
  m_columnLines[0] = m_columnLines[1] = 0;
  m_needsCalc = false;
  // An empty text leaves m_typesetter null, which the size and draw methods check for.
  if (m_text.empty()) return;
  m_typesetter = std::make_unique<ZvTypesetter>(m_text, body, m_vertical);
  if (headLength) m_typesetter->setFont(head, 0, headLength);
  if (!examples) return;

  std::vector<ZvTypesetLine> lines = m_typesetter->lines(exampleStart, exampleLength, kExplicitBreaksOnly);
  size_t n = lines.size();
  // The first line is the example's heading, so only the m lines after it decide on a split. Up to
  // 10 stay in one column. With n = 12, m is 11, columns is 2 and first is 7: column 0 takes the
  // heading and 6 entries, column 1 the other 5. Rounding up keeps column 0 from having fewer
  // entries than column 1.
  size_t m = n ? n - 1 : 0;
  size_t columns = m > 10 ? std::min<size_t>(2, (m + 9) / 10) : 1;
  size_t first = columns == 2 ? 1 + (m + 1) / 2 : n;
  size_t location = exampleStart;
  for (int c = 0; c < 2; ++c) {
    size_t from = c == 0 ? 0 : first, to = c == 0 ? first : n;
    double longest = 0, sum = 0;
    size_t units = 0;
    for (size_t i = from; i < to; ++i) {
      longest = std::max(longest, lines[i].width);
      sum += lineHeight(lines[i]);
      // Line lengths are summed to turn line counts back into text ranges, so column 1 starts
      // exactly where column 0 ends.
      units += lines[i].length;
    }
    m_columnRanges[c] = ZvRange{location, units};
    m_columnLines[c] = to - from;
    // Sizes are stored in real axes: for vertical text the line thicknesses add up in width and
    // the longest line is the height.
    m_columnSizes[c] = m_vertical ? ZvSize{sum, longest} : ZvSize{longest, sum};
    location += units;
  }
}

void VoTkwCell::layoutIfNeeded() {
  if (m_needsCalc || !m_typesetter) layout();
}

// Length needed along the text, without padding, so for vertical text this is a height. Only the
// example columns count, since the rest can wrap; the floor is 240, or 200 when vertical.
double VoTkwCell::requiredWidth() {
  layoutIfNeeded();
  if (m_vertical) return std::max(200.0, m_columnSizes[0].height + m_columnSizes[1].height);
  return std::max(240.0, m_columnSizes[0].width + m_columnSizes[1].width);
}

ZvSize VoTkwCell::cellSizeForWidth(double width) {
  m_width = width;
  return cellSize();
}

ZvSize VoTkwCell::cellSize() {
  layoutIfNeeded();
  // Just the padding of 6 on each side, with no text in it.
  if (!m_typesetter) return ZvSize{12, 12};
  double longSide, shortSide;
  if (!m_vertical) {
    longSide = m_columnSizes[0].width + m_columnSizes[1].width;
    shortSide = std::max(m_columnSizes[0].height, m_columnSizes[1].height);
  } else {
    longSide = m_columnSizes[0].height + m_columnSizes[1].height;
    shortSide = std::max(m_columnSizes[0].width, m_columnSizes[1].width);
  }
  // Uses the length set by cellSizeForWidth(), or the cell's own need when none is set. The 12
  // added at the end is the same 6 per side that drawing takes off again, so head and tail wrap
  // alike when measured and when drawn.
  double W = m_width > 0 ? m_width : std::max(m_vertical ? 200.0 : 240.0, longSide);
  longSide = W;
  size_t headEnd = m_columnRanges[0].location;
  size_t tailStart = m_columnRanges[1].location + m_columnRanges[1].length;
  // The columns are already in shortSide; this adds the wrapped lines before and after them. A
  // line longer than W widens the cell.
  for (auto [from, to] : {std::pair<size_t, size_t>{0, headEnd}, std::pair<size_t, size_t>{tailStart, m_text.size()}}) {
    if (to <= from) continue;
    for (const ZvTypesetLine &l : m_typesetter->lines(from, to - from, W)) {
      shortSide += lineHeight(l);
      longSide = std::max(longSide, l.width);
    }
  }
  ZvSize s = m_vertical ? ZvSize{shortSide, longSide} : ZvSize{longSide, shortSide};
  return ZvSize{s.width + 12, s.height + 12};
}

void VoTkwCell::drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame) {
  layoutIfNeeded();
  if (!m_typesetter) return;
  if (m_highlighted) canvas.fillRect(frame, ZvColor::selectedTextBackground());
  canvas.save();
  ZvRect R = frame.insetBy(6, 6);
  double longLength = m_vertical ? R.height() : R.width();
  // Lines in turned axes: `along` runs with the text, `across` steps from line to line.
  auto draw = [&](const ZvTypesetLine &l, double along, double across) {
    auto layout = m_typesetter->layoutForLine(l, ZvColor::black());
    if (!layout) return;
    // Vertical lines step leftwards from the right edge; coordinates are floored to whole units.
    if (m_vertical) canvas.drawLayout(*layout, ZvPoint{std::floor(R.maxX() - across), std::floor(R.y() + along)});
    else canvas.drawLayout(*layout, ZvPoint{std::floor(R.x() + along), std::floor(R.y() + across)});
  };
  double across = 0;
  size_t headEnd = m_columnRanges[0].location;
  if (headEnd > 0)
    for (const ZvTypesetLine &l : m_typesetter->lines(0, headEnd, longLength)) {
      draw(l, 0, across);
      across += lineHeight(l);
    }
  double columnsTop = across;
  double firstColumnThickness = m_vertical ? m_columnSizes[0].width : m_columnSizes[0].height;
  double firstColumnLength = m_vertical ? m_columnSizes[0].height : m_columnSizes[0].width;
  double headingHeight = 0;
  for (int c = 0; c < 2; ++c) {
    ZvRange r = m_columnRanges[c];
    if (!r.length) continue;
    // Column 1 starts one heading height further on, so its first entry lines up with the first
    // entry of column 0 rather than with the heading.
    double a = c == 0 ? columnsTop : columnsTop + headingHeight;
    double along = c == 0 ? 0 : firstColumnLength;
    bool firstLine = true;
    for (const ZvTypesetLine &l : m_typesetter->lines(r.location, r.length, kExplicitBreaksOnly)) {
      draw(l, along, a);
      if (c == 0 && firstLine) headingHeight = lineHeight(l);
      firstLine = false;
      a += lineHeight(l);
    }
  }
  size_t tailStart = m_columnRanges[1].location + m_columnRanges[1].length;
  // The tail follows column 0, whose thickness includes the heading. With no example both terms
  // are 0 and the tail starts at the edge.
  across = columnsTop + firstColumnThickness;
  if (tailStart < m_text.size())
    for (const ZvTypesetLine &l : m_typesetter->lines(tailStart, m_text.size() - tailStart, longLength)) {
      draw(l, 0, across);
      across += lineHeight(l);
    }
  canvas.restore();
}

// ---- view

bool VoTkwView::setup(const VoCandList *list, uint16_t type) {
  clear();
  m_type = type;
  if (list) {
    auto add = [this, list](uint16_t i) {
      auto cell = std::make_unique<VoTkwCell>();
      cell->setTkw(list->tkwAtIndex(i));
      cell->setIndex(i);
      cell->setVertical(m_vertical);
      m_cells.push_back(std::move(cell));
    };
    if (type == 0) {
      uint16_t sel = list->selIndex();
      const VoCand *c = list->candAtIndex(sel);
      if (c && (c->flags & 0x4000)) add(sel);
    } else if (type == 1) {
      uint16_t count = list->count();
      // Candidates are numbered from 1. The counter is wider than uint16_t because with a count of
      // 65535 a 16-bit one would wrap to 0 and never end the loop.
      for (uint32_t i = 1; i <= count; ++i) {
        const VoCand *c = list->candAtIndex(static_cast<uint16_t>(i));
        if (c && (c->flags & 0x4000)) {
          add(static_cast<uint16_t>(i));
          m_indexes.insert(static_cast<uint16_t>(i));
        }
      }
    }
  }
  setNeedsDisplay();
  return !m_cells.empty();
}

void VoTkwView::setVertical(bool v) {
  m_vertical = v;
  for (auto &c : m_cells) c->setVertical(v);
}

void VoTkwView::clear() {
  m_cells.clear();
  m_indexes.clear();
}

// Needs two passes: the largest required length must be known before any cell can wrap its text to
// it. Cells then add up across the text direction.
ZvSize VoTkwView::calcSize() {
  double W = 0;
  for (auto &c : m_cells) {
    c->setVertical(m_vertical);
    W = std::max(W, c->requiredWidth());
  }
  ZvSize total;
  for (auto &c : m_cells) {
    ZvSize s = c->cellSizeForWidth(W);
    if (m_vertical) total = ZvSize{total.width + s.width, std::max(total.height, s.height)};
    else total = ZvSize{std::max(total.width, s.width), total.height + s.height};
  }
  return total;
}

// Call after calcSize(), so that cells report sizes for the common length instead of each one's
// own.
ZvSize VoTkwView::maxCellSize() {
  ZvSize m;
  for (auto &c : m_cells) {
    ZvSize s = c->cellSize();
    m = ZvSize{std::max(m.width, s.width), std::max(m.height, s.height)};
  }
  return m;
}

void VoTkwView::selectAtCandIndex(uint16_t index) {
  for (auto &c : m_cells) c->setHighlighted(c->index() == index);
  setNeedsDisplay();
}

// Returns one rectangle per cell, in the order of m_cells; callers use the same index for both.
std::vector<ZvRect> VoTkwView::cellRects() {
  std::vector<ZvRect> out;
  ZvRect b = bounds();
  double offset = 0;
  for (auto &c : m_cells) {
    c->setVertical(m_vertical);
    ZvSize s = c->cellSize();
    if (m_vertical) {
      out.push_back(ZvRect(b.maxX() - offset - s.width, b.y(), s.width, b.height()));
      offset += s.width;
    } else {
      out.push_back(ZvRect(b.x(), b.y() + offset, b.width(), s.height));
      offset += s.height;
    }
  }
  return out;
}

void VoTkwView::scrollToCandIndex(uint16_t index) {
  std::vector<ZvRect> rects = cellRects();
  for (size_t i = 0; i < m_cells.size(); ++i) {
    if (m_cells[i]->index() != index) continue;
    ZvRect r = rects[i], v = visibleRect();
    // A cell larger than the visible area is cut to its starting part, the top or, for vertical
    // text, the right edge, so scrolling shows where its text begins.
    if (!m_vertical && r.height() > v.height()) r.size.height = v.height();
    if (m_vertical && r.width() > v.width()) r = ZvRect(r.maxX() - v.width(), r.y(), v.width(), r.height());
    scrollRectToVisible(r);
    return;
  }
}

void VoTkwView::drawRect(ZvCanvas &canvas, const ZvRect &dirty) {
  canvas.eraseRect(dirty, ZvColor::white(1));
  std::vector<ZvRect> rects = cellRects();
  for (size_t i = 0; i < m_cells.size(); ++i) {
    ZvRect r = rects[i];
    if (!r.intersects(dirty)) continue;
    m_cells[i]->drawInteriorWithFrame(canvas, r);
    // The separator lies on the leading edge of each cell but the first, drawn after the interior
    // so that a highlight does not cover it. The 0.5 offset keeps the one-unit line inside the
    // cell.
    if (i == 0) continue;
    ZvColor gray = ZvColor::white(0.67);
    if (m_vertical) canvas.strokeLine(ZvPoint{r.maxX() - 0.5, r.y()}, ZvPoint{r.maxX() - 0.5, r.maxY()}, 1, gray);
    else canvas.strokeLine(ZvPoint{r.x(), r.y() + 0.5}, ZvPoint{r.maxX(), r.y() + 0.5}, 1, gray);
  }
}

// ---- controller

VoTkwWindowController::VoTkwWindowController() {
  ZvRect content(0, 0, 260, 200);
  m_window = std::make_unique<ZvPanel>(content, kZvWindowStyleNonactivatingPanel);
  m_window->setBackgroundColor(ZvColor::white(1));
  m_scrollView = std::make_shared<VoCandScrollView>(content);
  m_tkwView = std::make_shared<VoTkwView>(content);
  m_scrollView->setDocumentView(m_tkwView);
  m_window->setContentView(std::make_shared<ZvView>(content));
  m_window->contentView()->addSubview(m_scrollView);
}

VoTkwWindowController::~VoTkwWindowController() = default;

void VoTkwWindowController::setup(const VoCandList *list, uint16_t type, bool vertical) {
  clear();
  // Kept as a plain pointer and read again by each showForWindow(), so the list must stay alive
  // until clear() or the next setup().
  m_candList = list;
  m_tkwView->setup(list, type);
  m_tkwView->setVertical(vertical);
}

void VoTkwWindowController::clear() {
  m_window->close();
  m_candList = nullptr;
  m_tkwView->clear();
}

void VoTkwWindowController::showForWindow(const ZvWindow *parent, bool vertical) {
  if (!m_candList) {
    clear();
    return;
  }
  const VoCand *sel = m_candList->selectedCand();
  if (!sel || !(sel->flags & 0x4000)) {
    // Only hides the panel. List and cells stay, so a later call can show it again once a flagged
    // candidate is selected.
    m_window->close();
    return;
  }
  VoTkwView *view = m_tkwView.get();
  view->setVertical(vertical);
  uint16_t type = view->type();
  if (type == 0) {
    // The selection may have moved since setup(), so the single cell is rebuilt for the current
    // one.
    view->setup(m_candList, 0);
    view->setVertical(vertical);
  } else if (type == 1) {
    if (view->count() > 1) view->selectAtCandIndex(m_candList->selIndex());
  } else {
    clear();
    return;
  }
  ZvSize content = view->calcSize();
  view->setFrameSize(content);
  VoCandScrollView *scroll = m_scrollView.get();
  scroll->setSmallScrollers(true);
  ZvSize visible = content;
  bool h = false, v = false;
  if (type == 1) {
    scroll->setAutohidesScrollers(true);
    ZvSize maxCell = view->maxCellSize();
    if (!vertical) {
      v = true;
      // Shows up to 300 units of the stack, or more if one cell needs it: content 800 with a
      // largest cell of 120 gives 300, with one of 350 gives 350, and content of 240 stays 240.
      visible = ZvSize{maxCell.width, std::min(content.height, std::max(300.0, maxCell.height))};
    } else {
      h = true;
      visible = ZvSize{std::min(content.width, std::max(300.0, maxCell.width)), maxCell.height};
    }
  } else {
    scroll->setAutohidesScrollers(false);
  }
  ZvSize fs = VoCandScrollView::frameSizeForContentSize(visible, h, v, true);
  scroll->setHasHorizontalScroller(h);
  scroll->setHasVerticalScroller(v);
  double fw = fs.width, fh = fs.height;
  scroll->setFrame(ZvRect(0, 0, fw, fh));
  // Must follow the frame changes above, because scrolling works from the view's bounds and
  // visible rectangle.
  view->scrollToCandIndex(m_candList->selIndex());

  ZvRect P = parent ? parent->frame() : ZvRect();
  ZvRect V;
  if (parent) V = ZvScreen::screenForPoint(P.origin).visibleFrame;
  double x, y;
  if (vertical) {
    y = P.y() - fh - 3;
    // Moves to the other side of the parent only if the panel would pass the screen edge and that
    // side has more room. With a screen from 0 to 1000, a parent from 100 to 120 and fh 200, y
    // would be -103, so it becomes 123.
    if (V.y() > y && V.maxY() - P.maxY() > P.y() - V.y()) y = P.maxY() + 3;
    x = P.maxX() - fw;
    if (V.x() > x) {
      x = V.x();
      // A panel wider than the screen keeps its right edge visible, where vertical text starts.
      if (fw > V.width()) x = V.maxX() - fw;
    }
  } else {
    x = P.maxX() + 3;
    // With a screen from 0 to 1000, a parent from 800 to 900 and fw 262, x would be 903 and end at
    // 1165; the left side has 800 free against 100, so x becomes 535.
    if (x + fw > V.maxX() && P.x() - V.x() > V.maxX() - P.maxX()) x = P.x() - fw - 3;
    y = P.maxY() - fh;
    if (V.y() > y) {
      y = V.y();
      if (fh > V.height()) y = V.maxY() - fh;
    }
  }
  if (parent) m_window->setLevel(parent->level());
  m_window->setFrame(ZvRect(x, y, fw, fh), true);
  m_window->orderFront();
}
