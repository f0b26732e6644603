/*
 * Breaks UTF-16 text into lines with Pango and makes a drawable layout for a given line. lines()
 * converts the requested range to UTF-8, since Pango counts in bytes, and maps the resulting
 * offsets back to UTF-16 positions in the whole text. layoutForLine() takes such a line and builds
 * a ZvTextLayout without its closing separators. For vertical text, lines() calls it in turn to
 * measure the widths.
 */
#include "ZvTypesetter.h"
#include "ZvUnicode.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace {

// UTF-8 of the text and, for each byte offset reached, the UTF-16 index it starts at.
std::string typesetterUtf8(const std::u16string &s, std::vector<size_t> *unitOfByte) {
  std::string out;
  unitOfByte->clear();
  for (size_t i = 0; i < s.size();) {
    size_t units;
    ZvUTF8Append(out, ZvUTF16Get(s, i, &units));
    // Every byte of a character gets the index of its first unit: "aか" gives 0, 1, 1, 1, and the
    // closing entry 2.
    unitOfByte->resize(out.size(), i);
    i += units;
  }
  // Lets the offset just past the last byte map to the text's end, and keeps the table from being
  // empty.
  unitOfByte->push_back(s.size());
  return out;
}

// The caller owns the description and must free it.
PangoFontDescription *describeFont(const ZvFont &font) {
  PangoFontDescription *d = pango_font_description_new();
  pango_font_description_set_family(d, font.family().c_str());
  pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
  pango_font_description_set_weight(d, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return d;
}

}  // namespace

ZvTypesetter::ZvTypesetter(const std::u16string &text, const ZvFont &font, bool vertical)
    : m_text(text), m_font(font), m_vertical(vertical) {}

ZvTypesetter::~ZvTypesetter() = default;

void ZvTypesetter::setFont(const ZvFont &font, size_t start, size_t length) {
  if (start >= m_text.size()) return;
  // Compared with what is left of the text, so start + length can't overflow here or in later sums
  // over the runs.
  length = std::min(length, m_text.size() - start);
  if (length) m_runs.push_back(Run{start, length, font});
}

// Where runs overlap, the one set last wins, because the scan keeps the last match.
ZvFont ZvTypesetter::fontAt(size_t index) const {
  ZvFont f = m_font;
  for (const Run &r : m_runs)
    if (index >= r.start && index - r.start < r.length) f = r.font;
  return f;
}

std::vector<ZvTypesetLine> ZvTypesetter::lines(size_t location, size_t length, double width) const {
  std::vector<ZvTypesetLine> out;
  if (location >= m_text.size() || length == 0) return out;
  length = std::min(length, m_text.size() - location);
  std::u16string part = m_text.substr(location, length);
  std::vector<size_t> units;
  std::string s = typesetterUtf8(part, &units);

  PangoContext *ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_context_set_language(ctx, pango_language_from_string("ja"));
  PangoLayout *layout = pango_layout_new(ctx);
  pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
  PangoFontDescription *d = describeFont(m_font);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  PangoAttrList *attrs = pango_attr_list_new();
  // Byte offset of a UTF-16 index of the part.
  auto byteOf = [&units](size_t unit) {
    // Finds the first byte of the character at that unit. An index inside a surrogate pair has no
    // entry and lands on the next character.
    auto it = std::lower_bound(units.begin(), units.end(), unit);
    return static_cast<guint>(it - units.begin());
  };
  for (const Run &r : m_runs) {
    // The run is cut to the requested range while both are still in whole-text positions; location
    // is taken off afterwards.
    size_t a = std::max(r.start, location), b = std::min(r.start + r.length, location + length);
    if (a >= b) continue;
    PangoFontDescription *rd = describeFont(r.font);
    PangoAttribute *attr = pango_attr_font_desc_new(rd);
    // The attribute keeps its own copy of the description, and the list takes over the attribute
    // on insertion.
    pango_font_description_free(rd);
    attr->start_index = byteOf(a - location);
    attr->end_index = byteOf(b - location);
    pango_attr_list_insert(attrs, attr);
  }
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  // Any other width leaves the lines unwrapped, broken at separators only. The cap of 1e6 keeps
  // the product with PANGO_SCALE (1024) within an int.
  if (width < 2147483647.0 && width > 0) {
    pango_layout_set_width(layout, static_cast<int>(std::min(width, 1e6) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }

  PangoLayoutIter *iter = pango_layout_get_iter(layout);
  do {
    // The line belongs to the layout and is not freed here.
    PangoLayoutLine *line = pango_layout_iter_get_line_readonly(iter);
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    int base = pango_layout_iter_get_baseline(iter);
    ZvTypesetLine l;
    size_t startUnit = units[std::min<size_t>(line->start_index, units.size() - 1)];
    // The line's paragraph separator belongs to it.
    size_t endByte = static_cast<size_t>(line->start_index + line->length);
    size_t endUnit = units[std::min(endByte, units.size() - 1)];
    // For "ab\ncd" the first line ends at unit 2 and grows to 3. A line that was merely wrapped
    // has no separator here and keeps its end.
    if (endUnit < part.size() && (part[endUnit] == u'\n' || part[endUnit] == u'\u2028')) ++endUnit;
    l.location = location + startUnit;
    l.length = endUnit - startUnit;
    l.width = logical.width / double(PANGO_SCALE);
    // y0, y1 and the baseline share the layout's coordinates, so ascent plus descent is the full
    // line height.
    l.ascent = (base - y0) / double(PANGO_SCALE);
    l.descent = (y1 - base) / double(PANGO_SCALE);
    // For "a\n" Pango adds an empty second line at the end of the text, which is left out; a first
    // line is kept even when empty.
    if (l.length || out.empty() || endUnit < part.size()) out.push_back(l);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  g_object_unref(layout);
  g_object_unref(ctx);
  // A final empty line after a closing line break is no line.
  if (!out.empty() && out.back().length == 0 && out.size() > 1) out.pop_back();
  if (m_vertical) {
    // Along a vertical line the upright glyphs advance by the font's em box.
    for (ZvTypesetLine &l : out) {
      auto layout = layoutForLine(l, ZvColor::black());
      // A line of separators alone has no layout and keeps Pango's width.
      if (layout) l.width = layout->lineSize().width;
    }
  }
  return out;
}

std::unique_ptr<ZvTextLayout> ZvTypesetter::layoutForLine(const ZvTypesetLine &line, const ZvColor &color) const {
  size_t end = std::min(line.location + line.length, m_text.size());
  if (line.location >= end) return nullptr;
  while (end > line.location && (m_text[end - 1] == u'\n' || m_text[end - 1] == u'\u2028')) --end;
  if (end == line.location) return nullptr;
  auto layout = std::make_unique<ZvTextLayout>(m_text.substr(line.location, end - line.location), fontAt(line.location), m_vertical);
  for (const Run &r : m_runs) {
    size_t a = std::max(r.start, line.location), b = std::min(r.start + r.length, end);
    // Shifts the run from text to line positions: units 5 to 9 on a line starting at 3 become
    // start 2, length 4.
    if (a < b) layout->setFont(r.font, a - line.location, b - a);
  }
  layout->setColor(color);
  return layout;
}
