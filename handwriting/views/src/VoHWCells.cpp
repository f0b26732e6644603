// The candidate cell, the line measure it draws with, and the button cells.
#include "VoHandWritingViews.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

// Draws a candidate character or a button into a rectangle that the owning view hands over. For a
// candidate, attributedStringValue settles text, font and color from the current value, the
// measured line centers the result, and the background goes down before the text. Buttons work
// alike, with bezel, then triangle, then title, and the special button cells bring their own bezel
// or title color. VoHWButton owns such a cell and, on a mouse press, runs its own event loop until
// the release, whose position decides whether the action is called.
VoHWLineMetrics VoHWMeasureLine(const ZvTextLayout &layout) {
  ZvSize size = layout.lineSize();
  VoHWLineMetrics m;
  m.width = size.width;
  m.ascent = layout.baseline();
  m.descent = std::max(0.0, size.height - m.ascent);
  m.firstCharacterOffset = 0;  // a horizontal line starts with its first character
  return m;
}

// Tests the font that fontconfig would actually pick for the family, so an uninstalled family is
// judged by its substitute. Empty units count as covered once a match with a character set is
// found.
bool VoHWFontCoversUnits(const ZvFont &font, const std::u16string &units) {
  FcPattern *pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(font.family().c_str()));
  // FcFontMatch expects a pattern that has been through both substitutions, so these two calls
  // must come before it.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  bool covered = false;
  FcCharSet *charset = nullptr;
  // The character set belongs to match and is not freed separately; match must therefore stay
  // alive until the loop is done.
  if (FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
    covered = true;
    for (char16_t u : units)
      if (!FcCharSetHasChar(charset, u)) {
        covered = false;
        break;
      }
  }
  FcPatternDestroy(match);
  return covered;
}

// ---- candidate cell

VoHandWritingCandidateCell::VoHandWritingCandidateCell() = default;

void VoHandWritingCandidateCell::setAlphaValue(double a) {
  // std::clamp hands NaN through unchanged, so it has to be caught before the clamp.
  if (std::isnan(a)) a = 0;
  m_alphaValue = std::clamp(a, 0.0, 1.0);
}

std::optional<VoHandWritingCandidateCell::Text> VoHandWritingCandidateCell::attributedStringValue() const {
  if (!m_value) return std::nullopt;
  Text t;
  t.text = m_value->text;
  // A font in the value counts only when the value is attributed; a plain value is drawn in the
  // cell's own font.
  t.font = m_value->attributed && m_value->font ? m_value->font : m_font;
  ZvColor color = textColor();
  if (t.text.empty()) {
    t.color = color;
    return t;
  }
  // Glyph info takes precedence over the coverage test: the text turns light gray and the value's
  // font is brought to the cell's point size, so it lines up with its neighbors.
  if (m_value->attributed && m_value->glyphInfo) {
    color = VoHWColors::lightGray();
    if (m_font && m_value->font && m_value->font->pointSize() != m_font->pointSize())
      t.font = m_value->font->withSize(m_font->pointSize());
  } else if (m_font && m_substitutedFontColor) {
    // Only the first ten units are tested, which bounds the work for long text.
    if (!VoHWFontCoversUnits(*m_font, t.text.substr(0, 10))) color = *m_substitutedFontColor;
  }
  // The cell's alpha scales the color's own instead of replacing it: 0.8 at a cell alpha of 0.5
  // gives 0.4.
  color.a *= m_alphaValue;
  t.color = color;
  return t;
}

bool VoHandWritingCandidateCell::drawableByCurrentFont() const {
  // Text over ten units is refused outright here, whereas attributedStringValue tests its first
  // ten.
  if (!m_value || m_value->text.size() > 10 || !m_font) return false;
  return VoHWFontCoversUnits(*m_font, m_value->text);
}

ZvColor VoHandWritingCandidateCell::highlightColor(const ZvView *view) const {
  ZvWindow *w = view ? view->window() : nullptr;
  // The cast makes both sides ZvResponder pointers before comparing. A null view or one without a
  // window gets the secondary color, as does a view without the focus.
  if (w && w->firstResponder() == static_cast<const ZvResponder *>(view)) return ZvColor::selectedTextBackground();
  return VoHWColors::secondarySelectedControl();
}

void VoHandWritingCandidateCell::drawWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view) {
  drawBackgroundWithFrame(canvas, frame, view);
  drawInteriorWithFrame(canvas, frame, view);
}

void VoHandWritingCandidateCell::drawBackgroundWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view) {
  // The bordered form paints a white panel even when not highlighted; the other form fills only
  // for a highlight.
  if (m_borderType == 1) {
    canvas.save();
    ZvColor fill = m_highlighted ? highlightColor(view) : ZvColor::white(1);
    fill.a *= m_alphaValue;
    ZvColor line = VoHWColors::gray();
    line.a *= m_alphaValue;
    // The fill comes first so that it cannot cover the outline.
    canvas.fillRoundedRect(frame, 8, fill);
    canvas.strokeRoundedRect(frame, 8, 2, line);
    canvas.restore();
    return;
  }
  // The erase keeps its full color during a fade; only the highlight over it is scaled by
  // m_alphaValue.
  canvas.eraseRect(frame, VoHWColors::erase());
  if (m_highlighted) {
    ZvColor fill = highlightColor(view);
    fill.a *= m_alphaValue;
    canvas.fillRect(frame, fill);
  }
}

void VoHandWritingCandidateCell::drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view) {
  auto text = attributedStringValue();
  if (!text || text->text.empty()) return;
  ZvFont font = text->font.value_or(ZvFont::systemFont(ZvFont::systemFontSize()));
  ZvTextLayout layout(text->text, font, false);
  layout.setColor(text->color);
  VoHWLineMetrics m = VoHWMeasureLine(layout);
  // Without a view, y is taken to grow downward.
  bool flipped = view ? view->isFlipped() : true;
  double a = m.ascent, d = m.descent, w = m.width;
  double x = std::floor((frame.width() - w) / 2 + frame.x());
  // Centers ascent plus descent and then steps to the baseline. With height 40, y 0, ascent 24 and
  // descent 8, the baseline is 28 when flipped and 12 when not; the top of the text is then 4 or
  // 36, 4 units inside the top edge either way.
  double baseline = std::floor((frame.height() - (a + d)) / 2 + frame.y() + (flipped ? a : d));
  canvas.save();
  if (m_drawsMetrics) {
    ZvColor guide = VoHWColors::lightGray();
    guide.a *= m_alphaValue;
    // The sign lets one set of formulas put the ascent above the baseline in both orientations.
    double sign = flipped ? 1 : -1;
    double ascentY = baseline - sign * a, descentY = baseline + sign * d;
    for (double y : {ascentY, baseline, descentY}) {
      // A line one unit wide fills a single pixel row when it is centered on a half coordinate.
      double hy = std::floor(y) + 0.5;
      canvas.strokeLine(ZvPoint{x - 5, hy}, ZvPoint{x + w + 5, hy}, 1, guide);
    }
    for (double vx : {x + m.firstCharacterOffset, x + w}) {
      double hx = std::floor(vx) + 0.5;
      canvas.strokeLine(ZvPoint{hx, ascentY - sign * 5}, ZvPoint{hx, descentY + sign * 5}, 1, guide);
    }
  }
  // The layout is placed by its visual top-left corner.
  canvas.drawLayout(layout, ZvPoint{x, flipped ? baseline - a : baseline + a});
  canvas.restore();
}

// ---- buttons

void VoHWButtonCell::drawWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view) {
  // The bezel may fill the whole frame, so it must precede the image and the title.
  drawBezelWithFrame(canvas, frame, view);
  if (m_image != Triangle::None) drawImage(canvas, frame);
  if (!m_title.empty()) drawTitle(canvas, m_title, titleColor(), frame);
}

void VoHWButtonCell::drawBezelWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *) {
  canvas.fillRect(frame, m_highlighted ? VoHWColors::lightGray() : ZvColor::white(0.95));
}

ZvRect VoHWButtonCell::drawTitle(ZvCanvas &canvas, const std::u16string &title, const ZvColor &color,
                                 const ZvRect &frame) {
  ZvTextLayout layout(title, m_font, false);
  layout.setColor(color);
  ZvSize size = layout.lineSize();
  // Returns the area the title took. A title larger than the frame spills over evenly on both
  // sides, as nothing is clipped here.
  ZvRect r(std::floor(frame.x() + (frame.width() - size.width) / 2),
           std::floor(frame.y() + (frame.height() - size.height) / 2), size.width, size.height);
  canvas.drawLayout(layout, r.origin);
  return r;
}

void VoHWButtonCell::drawImage(ZvCanvas &canvas, const ZvRect &frame) {
  // A solid triangle of the image's proportions, scaled down into the frame.
  double side = std::min(frame.width(), frame.height()) * 0.6;
  double cx = frame.x() + frame.width() / 2, cy = frame.y() + frame.height() / 2;
  // The triangle is twice as long across as it is deep: a 20 by 20 frame gives side 12 and h 6, so
  // the right-pointing one spans x 7 to 13 and y 4 to 16.
  double h = side / 2;
  std::vector<ZvPoint> pts;
  if (m_image == Triangle::Right)
    pts = {{cx - h / 2, cy - h}, {cx + h / 2, cy}, {cx - h / 2, cy + h}};
  else
    pts = {{cx - h, cy - h / 2}, {cx + h, cy - h / 2}, {cx, cy + h / 2}};
  canvas.fillPolygon(pts, m_enabled ? ZvColor::white(0.25) : VoHWColors::gray());
}

// The cell must not be null, since drawing and clicking use it unchecked.
VoHWButton::VoHWButton(const ZvRect &frame, std::unique_ptr<VoHWButtonCell> cell)
    : ZvView(frame), m_cell(std::move(cell)) {}

void VoHWButton::drawRect(ZvCanvas &canvas, const ZvRect &) { m_cell->drawWithFrame(canvas, bounds(), this); }

void VoHWButton::performClick() {
  if (m_cell->isEnabled() && m_action) m_action();
}

void VoHWButton::mouseDown(const ZvEvent &e) {
  if (!m_cell->isEnabled()) return;
  bool inside = bounds().contains(convertFromWindow(e.locationInWindow));
  m_cell->setHighlighted(inside);
  setNeedsDisplay();
  auto &app = ZvApplication::shared();
  for (;;) {
    auto next = app.nextEvent(kZvLeftMouseDraggedMask | kZvLeftMouseUpMask, ZvApplication::Clock::time_point::max());
    if (!next) break;
    // The position is updated before the release is tested, so the point of release decides
    // whether the action runs.
    inside = bounds().contains(convertFromWindow(next->locationInWindow));
    if (next->type == ZvEventType::LeftMouseUp) break;
    // Redraws only when the pointer crosses the edge, not on each drag event.
    if (inside != m_cell->isHighlighted()) {
      m_cell->setHighlighted(inside);
      setNeedsDisplay();
    }
  }
  m_cell->setHighlighted(false);
  setNeedsDisplay();
  // The action comes last because it can drop this very button, as the candidate grid's expand
  // action does; no member should be used after it.
  if (inside && m_action) m_action();
}

void VoHWCandidateViewExpandButtonCell::drawBezelWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *) {
  canvas.save();
  // The inset leaves room for the outer half of the outline, which is 2 wide.
  ZvRect r = frame.insetBy(1, 1);
  canvas.fillRoundedRect(r, 8, isHighlighted() ? ZvColor::selectedTextBackground() : ZvColor::white(1));
  canvas.strokeRoundedRect(r, 8, 2, VoHWColors::gray());
  canvas.restore();
}

ZvRect VoHandWritingNaviButtonCell::pressedBezelRect(const ZvRect &frame) {
  ZvRect r = frame.insetBy(3, 3);
  // For a frame of 30 by 20 at the origin this gives origin 3.5, 3.5 and size 23.5 by 13.5.
  return ZvRect(std::floor(r.x()) + 0.5, std::floor(r.y()) + 0.5, std::floor(r.width()) - 0.5,
                std::floor(r.height()) - 0.5);
}

void VoHandWritingNaviButtonCell::drawBezelWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *) {
  // Unless pressed and enabled, the button has no bezel and whatever lies behind it shows through.
  if (!isHighlighted() || !isEnabled()) return;
  ZvRect r = pressedBezelRect(frame);
  canvas.save();
  canvas.strokeRoundedRect(r, 4, 1, VoHWColors::lightGray());
  canvas.fillRoundedRect(r, 4, ZvColor::white(1));
  canvas.restore();
}

ZvColor VoHandWritingNaviButtonCell::titleColor() const {
  if (!isEnabled()) return VoHWColors::gray();
  // The pressed bezel is white, so the title, otherwise white, must darken with it.
  return isHighlighted() ? VoHWColors::darkGray() : ZvColor::white(1);
}
