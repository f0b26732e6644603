/*
 * Looks up localized strings and lays out and draws one candidate of a list, horizontally or
 * vertically. setCand splits a candidate into a body and an optional supplement; cellSize measures
 * them, and the rect methods divide the frame among index, arrows, text and marks. Lengths are
 * handled as along and across the text direction, so the same sums serve both orientations. m_mask
 * decides which marks get room, while m_flags combined with m_mask decides which are drawn, so
 * cells sharing a mask reserve the same room. Measuring and placing use the same constants and
 * must change together.
 */
#include "VoCandCell.h"

#include "VoFont.h"
#include "VoKeys.h"
#include "VoPref.h"
#include "Votra/VoCodeConvert.h"
#include "Votra/VoFileDefaults.h"
#include "ZvCFUtil.h"
#include "ZvLog.h"
#include "ZvUnicode.h"

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

// ---- string tables

namespace {
// Guards both the folder and the tables below; the public functions take it before touching
// either.
std::mutex &stringsLock() {
  static std::mutex lock;
  return lock;
}
std::string &stringsFolder() {
  static std::string folder;
  return folder;
}
std::map<std::string, std::map<std::string, std::string>> &stringTables() {
  static std::map<std::string, std::map<std::string, std::string>> tables;
  return tables;
}

// Lines of the form "key" = "value"; (\" and \\ and \n escapes); // comments.
std::map<std::string, std::string> readStrings(const std::string &path) {
  // A file that cannot be opened gives an empty table, since the first getline already fails.
  std::map<std::string, std::string> table;
  std::ifstream in(path);
  std::string line;
  // Reads the next quoted text from position i, undoing escapes, and leaves i just past the
  // closing quote so the caller can go on from there. Returns false if either quote is missing on
  // the line.
  auto quoted = [](const std::string &s, size_t &i, std::string &out) {
    while (i < s.size() && s[i] != '"') ++i;
    if (i >= s.size()) return false;
    for (++i; i < s.size(); ++i) {
      if (s[i] == '"') {
        ++i;
        return true;
      }
      if (s[i] == '\\' && i + 1 < s.size()) {
        ++i;
        out += s[i] == 'n' ? '\n' : s[i];
      } else {
        out += s[i];
      }
    }
    return false;
  };
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    // Lines that do not begin with a quote are skipped, which covers blank lines and comments.
    if (i == std::string::npos || line[i] != '"') continue;
    std::string key, value;
    if (!quoted(line, i, key)) continue;
    // The search starts after the key's closing quote, so an equals sign inside the key is not
    // taken for the separator.
    size_t eq = line.find('=', i);
    if (eq == std::string::npos) continue;
    i = eq + 1;
    if (!quoted(line, i, value)) continue;
    // If a key occurs twice, the later line wins.
    table[key] = value;
  }
  return table;
}
}  // namespace

void VoSetStringsFolder(const std::string &folder) {
  std::lock_guard<std::mutex> g(stringsLock());
  stringsFolder() = folder;
  // Tables already read came from the former folder; dropping them makes the next lookup read
  // again.
  stringTables().clear();
}

// Reads a table at its first use and keeps it, even when it came out empty, so a missing file is
// not tried again until the folder is set. An unknown key is returned as its own text.
std::string VoLocalizedUTF8(const std::string &table, const std::string &key) {
  std::lock_guard<std::mutex> g(stringsLock());
  auto it = stringTables().find(table);
  if (it == stringTables().end()) {
    std::string folder = stringsFolder().empty() ? VoFileDefaults::standardDataPath() + "/windows" : stringsFolder();
    it = stringTables().emplace(table, readStrings(folder + "/" + table + ".strings")).first;
  }
  auto hit = it->second.find(key);
  return hit == it->second.end() ? key : hit->second;
}

std::u16string VoLocalizedString(const std::string &table, const std::string &key) {
  return VoUTF16(VoLocalizedUTF8(table, key));
}

std::string VoUTF8(const std::u16string &s) { return ZvUTF8(s); }

std::u16string VoUTF16(const std::string &s) { return ZvUTF16(s); }

// ---- the cell

namespace {
constexpr uint16_t kCautionBits = 0x0F00;

// Keeps the body on one line by showing a return sign for each line break. CR LF counts as one
// break, so the four units of "a\r\nb" become three.
std::u16string replaceNewlines(std::u16string s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
      out += u'\u21B5';
      ++i;
    } else if (s[i] == u'\r' || s[i] == u'\n') {
      out += u'\u21B5';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<std::u16string> unicodeName(const std::u16string &ch) {
  auto name = VoGetUnicodeName(ch);
  // An empty name counts as none, so callers do not get an empty supplement.
  if (!name || name->empty()) return std::nullopt;
  return VoUTF16(*name);
}

// Glyph characters (U+F0000 + CID, then U+EC000) as ranges of UTF-16 units.
std::vector<std::pair<size_t, size_t>> glyphRuns(const std::u16string &s) {
  // The loop condition is written as i + 3 < size because size - 3 would wrap around for short
  // strings.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    // The first test accepts the high surrogates of U+F0000 to U+FFFFF. U+EC000 is the pair DB70
    // DC00, so one glyph character takes four units.
    if (s[i] >= 0xDB80 && s[i] <= 0xDBBF && s[i + 2] == 0xDB70 && s[i + 3] == 0xDC00) {
      runs.emplace_back(i, 4);
      i += 3;
    }
  }
  return runs;
}
}  // namespace

// Asks the current keyboard layout what the key for this position types, so the label follows the
// layout. Positions run from 1 to 10; others, a missing layout and a failed translation give an
// empty label.
std::u16string VoHomeRowKeyLabel(uint16_t index, uint32_t keyboardType) {
  static const uint8_t codes[10] = {0, 1, 2, 3, 5, 4, 38, 40, 37, 41};
  if (index < 1 || index > 10) return u"";
  const VoKeyboardLayoutData *layout = VoGetCurrentKeyLayoutData();
  if (!layout) {
    ZvLog(ZvLogError, "candcell", "layout data is NULL");
    return u"";
  }
  VoKeyEventRec rec;
  VoKeyEventClear(&rec);
  rec.keyboard = static_cast<uint8_t>(keyboardType);
  rec.type = kVoKeyDown;
  rec.key = codes[index - 1];
  uint32_t dead = 0;
  uint16_t out = 0;
  if (!VoKeyTranslate(layout, &rec, kVoKeyTranslateNoCapsLock | kVoKeyTranslateNoOption, &dead, &out) || out == 0) {
    ZvLog(ZvLogError, "candcell", "UCKeyTranslate is error = %d", -1);
    return u"";
  }
  // Only ASCII letters are raised to capitals; other characters stay as the layout gives them.
  if (out >= u'a' && out <= u'z') out = static_cast<uint16_t>(out - u'a' + u'A');
  return std::u16string(1, char16_t(out));
}

VoCandCell::VoCandCell() {
  auto f = ZvFont::named("HiraKakuProN-W3", 24);
  m_font = f ? *f : ZvFont::systemFont(24);
  m_hasFont = true;
}

void VoCandCell::setVertical(bool vertical) {
  // These widths run along the text direction, so they lose their meaning when it changes. A value
  // of -1 makes the rect methods measure the text instead.
  if (vertical != m_vertical) m_drawingBodyWidth = m_drawingSupplementWidth = -1;
  m_vertical = vertical;
}

// Takes over the candidate's values and derives the supplement. Units up to length form the body
// and the rest is the supplement: "abcde" with length 3 gives "abc" and "de". When length equals
// the text size, the supplement is worked out from source, value and flags below.
void VoCandCell::setCand(const VoCand *cand) {
  m_supplement.reset();
  m_drawingBodyWidth = m_drawingSupplementWidth = -1;
  if (!cand) {
    m_type = 0, m_hcode = 0, m_cvt = 0, m_flags = 0, m_extra = 0;
    m_body.clear();
    return;
  }
  m_type = cand->kind, m_hcode = cand->wordInfo, m_cvt = cand->source, m_flags = cand->flags, m_extra = cand->value;
  if (cand->text.empty()) {
    m_body.clear();
    return;
  }
  // Length may exceed the text; the body is then the whole text and no supplement is set.
  size_t own = std::min<size_t>(cand->length, cand->text.size());
  m_body = replaceNewlines(cand->text.substr(0, own));
  if (cand->text.size() != cand->length) {
    if (cand->text.size() > cand->length) m_supplement = cand->text.substr(own);
    return;
  }
  // The top byte of the value selects this case and the low 24 bits the label: 0x150000A1 gives
  // the first one. Without a label or a character name, the flags are tried next.
  if (m_cvt == kVoCandSourceEngine && (m_extra >> 24) == 0x15) {
    uint32_t low = m_extra & 0xFFFFFF;
    if (low == 0xA1) m_supplement = u"（全角）長音";
    else if (low == 0xA2) m_supplement = u"（半角）長音";
    else if (cand->length == 1) m_supplement = unicodeName(cand->text.substr(0, 1));
    if (m_supplement) return;
  }
  switch (m_flags & 0x0F) {
    case 2: m_supplement = u"（半角）"; break;
    case 3: m_supplement = u"（全角）"; break;
    default: break;
  }
  // Flag bits 4 to 7 equal to 3 ask for the character name, which replaces a width label set by
  // the switch.
  if (cand->length == 1 && ((m_flags >> 4) & 0x0F) == 3) m_supplement = unicodeName(cand->text.substr(0, 1));
}

// The supplement is no larger than the system font size or the body font. A Japanese body font is
// reused; otherwise the first installed font of the list is taken, then the system font.
ZvFont VoCandCell::supplementFont() const {
  double s = std::min(ZvFont::systemFontSize(), m_font.pointSize());
  if (m_font.isJapanese()) return m_font.withSize(s);
  for (const char *name : {"HiraKakuProN-W3", "HiraKakuPro-W3", "HiraMinProN-W3", "HiraMinPro-W3"})
    if (auto f = ZvFont::named(name, s)) return *f;
  return ZvFont::systemFont(s);
}

namespace {
// Whether the family's face has usable vertical metrics (asked once per family: the cell
// measures every candidate of a list).
bool hasVerticalMetrics(const ZvFont &font) {
  static std::map<std::string, bool> known;
  auto it = known.find(font.family());
  if (it != known.end()) return it->second;
  ZvCFRef<CFStringRef> name(CFStringCreateWithCString(nullptr, font.family().c_str(), kCFStringEncodingUTF8));
  ZvCFRef<CTFontRef> ct(name ? CTFontCreateWithName(name.get(), font.pointSize(), nullptr) : nullptr);
  // A font that cannot be created counts as having no vertical metrics, and that answer is kept as
  // well.
  bool has = ct && VoCTFontGetVerticalMetrics(ct.get(), nullptr, nullptr, nullptr);
  known.emplace(font.family(), has);
  return has;
}
}  // namespace

// Returns the line size, but may also move the glyphs of a vertical layout, so it changes the
// layout passed in.
ZvSize VoCandCell::lineFragmentForLayoutManager(ZvTextLayout &layout) const {
  if (layout.isVertical()) {
    // Japanese faces without vertical metrics: their glyphs onto the centre line of their
    // own height.
    std::optional<double> shift;
    for (const ZvTextRun &run : layout.fontRuns()) {
      if (!run.font.inJapaneseCollection() || hasVerticalMetrics(run.font)) continue;
      // With ascender 21 and descender -3, h is 12, and a run at 14 asks for a shift of 2. The
      // largest shift among the runs concerned applies to the whole layout.
      double h = (run.font.ascender() - run.font.descender()) / 2;
      shift = std::max(shift.value_or(run.location - h), run.location - h);
    }
    if (shift && *shift != 0) layout.moveGlyphsAcross(*shift);
  }
  return layout.lineSize();
}

// Gives the extent across a vertical line as twice the distance to the first glyph's centre,
// capped at the line height: for height 30, a centre at 12 gives 24 and one at 16 gives 30. The
// line height is fetched first because that call may move the glyphs.
double VoCandCell::thickness(ZvTextLayout &layout) const {
  double T = lineFragmentForLayoutManager(layout).height;
  double y0 = layout.firstGlyphCentre();
  return 2 * y0 < T ? 2 * y0 : T;
}

ZvSize VoCandCell::measure(const std::u16string &text, const ZvFont &font) const {
  if (text.empty()) return ZvSize();
  ZvTextLayout layout(text, font, m_vertical);
  if (!m_vertical) return lineFragmentForLayoutManager(layout);
  // A vertical line's length becomes the height of the result, so sizes are in frame axes for both
  // orientations.
  return ZvSize{thickness(layout), layout.lineSize().width};
}

ZvSize VoCandCell::bodySize() {
  ZvSize s = measure(m_body, m_font);
  // One ascender of the body font is added as the gap before the supplement.
  if (m_supplement && !m_supplement->empty() && !m_body.empty()) s = make(along(s) + m_font.ascender(), across(s));
  return s;
}

ZvSize VoCandCell::supplementSize() {
  if (!m_supplement || m_supplement->empty()) return ZvSize();
  return measure(*m_supplement, supplementFont());
}

// Adds up what contentRectForBounds later subtracts: 16 is its 3 before and 13 after the text, and
// 8 is 4 on either side. A plain 48 by 30 body gives 64 by 38; an info mark in the mask makes it
// 84 wide. An empty body gives an empty size, even with an index.
ZvSize VoCandCell::cellSize() {
  if (m_body.empty()) return ZvSize();
  ZvSize b = bodySize(), s = supplementSize();
  double a = along(b), c = across(b);
  if (s.width > 0 || s.height > 0) {
    a += along(s);
    c = std::max(c, across(s));
  }
  if (m_hasIndex) a += along(indexSize());
  if (m_mask & kCautionBits) a += 18;
  if (m_searchDic) a += 18;
  else if (m_mask & 0x4000) a += 20;
  if (m_mask & 0x2000) a += 16;
  if (m_mask & 0x1000) a += 16;
  return make(std::ceil(a + 16), std::ceil(c + 8));
}

// Places a box along the text direction and centres it across. From the end, the offset reaches
// the box's near edge and so includes its own length: offset 29 with length 16 leaves 13 free.
ZvRect VoCandCell::slot(const ZvRect &f, double offset, bool fromEnd, ZvSize size) const {
  double sa = along(size), sc = across(size);
  if (!m_vertical) {
    double x = fromEnd ? f.maxX() - offset : f.x() + offset;
    return ZvRect(x, f.y() + (f.height() - sc) / 2, sa, sc);
  }
  double y = fromEnd ? f.maxY() - offset : f.y() + offset;
  return ZvRect(f.x() + (f.width() - sc) / 2, y, sc, sa);
}

// Leaves out the room for index, arrows and marks, then limits the text to its column. Widths set
// from outside take precedence over measured ones, which lets cells share columns.
ZvRect VoCandCell::contentRectForBounds(const ZvRect &f) {
  double start = 3, end = 13;
  if (m_hasIndex) start += along(indexSize());
  if (m_mask & 0x2000) start += 16;
  if (m_mask & 0x1000) end += 16;
  if (m_searchDic) end += 18;
  else if (m_mask & 0x4000) end += 20;
  if (m_mask & kCautionBits) end += 18;
  double total = m_vertical ? f.height() : f.width();
  double extent = std::max(0.0, total - start - end);
  double bodyExtent = m_drawingBodyWidth >= 0 ? m_drawingBodyWidth : along(bodySize());
  double limit = bodyExtent;
  // Without a supplement the body may use that column too: with columns of 60 and 40 it gets up to
  // 100, if the frame has room.
  if (!m_supplement || m_supplement->empty())
    limit += m_drawingSupplementWidth >= 0 ? m_drawingSupplementWidth : along(supplementSize());
  extent = std::min(extent, limit);
  if (!m_vertical) return ZvRect(f.x() + start, f.y() + 4, extent, std::max(0.0, f.height() - 8));
  return ZvRect(f.x() + 4, f.y() + start, std::max(0.0, f.width() - 8), extent);
}

// Starts where the content ends. Commands have their supplement moved to the far end of the
// column: from 63, a column of 40 and a text of 25 give a start at 78. The result is cut to the
// frame and may be empty.
ZvRect VoCandCell::supplementRectForBounds(const ZvRect &f) {
  ZvRect c = contentRectForBounds(f);
  ZvSize own = supplementSize();
  double column = m_drawingSupplementWidth >= 0 ? m_drawingSupplementWidth : along(own);
  double start = (m_vertical ? c.maxY() : c.maxX());
  ZvRect r;
  if (m_cvt == kVoCandSourceCommand) {
    double colEnd = start + column;
    double ownAlong = along(own);
    r = m_vertical ? ZvRect(c.x(), colEnd - ownAlong, c.width(), ownAlong) : ZvRect(colEnd - ownAlong, c.y(), ownAlong, c.height());
  } else {
    r = m_vertical ? ZvRect(c.x(), start, c.width(), column) : ZvRect(start, c.y(), column, c.height());
  }
  return r.intersection(f);
}

ZvRect VoCandCell::prevRectForBounds(const ZvRect &f) const {
  double offset = (m_hasIndex ? along(indexSize()) : 0) + 3;
  return slot(f, offset, false, ZvSize{16, 16});
}

ZvRect VoCandCell::nextRectForBounds(const ZvRect &f) const { return slot(f, 13 + 16, true, ZvSize{16, 16}); }

// Shrinks with thin cells: 15 across gives a side of 12, and the offset follows so that 13 stays
// free at the end.
ZvRect VoCandCell::infoRectForBounds(const ZvRect &f) const {
  double side = std::min(16.0, 0.8 * across(f.size));
  double offset = 13 + side + ((m_mask & 0x1000) ? 16 : 0);
  return slot(f, offset, true, ZvSize{side, side});
}

// Lies before the info or bookmark slot, stepping over the room that cellSize reserved for it and
// for the next arrow.
ZvRect VoCandCell::cautionRectForBounds(const ZvRect &f) const {
  double offset = 13 + 16 + ((m_mask & 0x1000) ? 16 : 0);
  if (m_searchDic) offset += 18;
  else if (m_mask & 0x4000) offset += 20;
  return slot(f, offset, true, ZvSize{16, 16});
}

// Positions 1 to 9 show their digit, 10 shows 0, 11 to 36 show A to Z, and higher ones a dash.
// Index type 1 uses the keyboard labels instead.
std::u16string VoCandCell::indexLabel() const {
  if (!m_hasIndex || m_index == 0) return u"";
  if (m_indexType == 1) return VoHomeRowKeyLabel(m_index, m_keyboardType);
  if (m_index <= 10) return std::u16string(1, char16_t(u'0' + m_index % 10));
  if (m_index <= 36) return std::u16string(1, char16_t(u'A' + (m_index - 11)));
  return u"-";
}

std::optional<std::u16string> VoCandCell::cautionTooltip() const {
  // Flags outside the mask give no tooltip; if both cautions apply, the out-of-range one wins.
  uint16_t f = m_flags & m_mask;
  if (f & kVoCandFlagOutOfRange) return VoLocalizedString("Candidate", "Out range character is contained.");
  if (f & kVoCandFlagForbidden) return VoLocalizedString("Candidate", "Forbidden character is contained.");
  return std::nullopt;
}

// Later steps paint over earlier ones, so the fills come first and the separator last, where the
// highlight cannot cover it.
void VoCandCell::drawWithFrame(ZvCanvas &canvas, const ZvRect &f) {
  if (m_drawsBackground) drawBackground(canvas, f);
  if (m_highlighted) drawHighlight(canvas, f);
  if (m_hasIndex) drawIndex(canvas, f);
  drawAccessory(canvas, f);
  drawInterior(canvas, f);
  drawSeparator(canvas, f);
}

void VoCandCell::drawBackground(ZvCanvas &canvas, const ZvRect &f) { canvas.eraseRect(f, ZvColor::white(1)); }

void VoCandCell::drawHighlight(ZvCanvas &canvas, const ZvRect &f) { canvas.fillRect(f, ZvColor::selectedTextBackground()); }

void VoCandCell::drawIndex(ZvCanvas &canvas, const ZvRect &f) {
  std::u16string label = indexLabel();
  if (label.empty()) return;
  // The label is laid out horizontally in vertical cells too, and is grey when the cell has no
  // body.
  ZvTextLayout layout(label, ZvFont::systemFont(12), false);
  layout.setColor(m_body.empty() ? ZvColor::white(0.5) : ZvColor::black());
  ZvSize is = indexSize(), ls = layout.lineSize();
  ZvRect box = m_vertical ? ZvRect(f.x(), f.y(), f.width(), is.height) : ZvRect(f.x(), f.y(), is.width, f.height());
  canvas.drawLayout(layout, ZvPoint{std::ceil(box.x() + (box.width() - ls.width) / 2), std::ceil(box.y() + (box.height() - ls.height) / 2)});
}

namespace {
// An image that fits is centred at its own size; a larger one is scaled to the size of r. Origins
// are rounded down to whole coordinates.
void drawImageIn(ZvCanvas &canvas, const ZvImage &image, const ZvRect &r) {
  if (!image.isValid() || r.isEmpty()) return;
  ZvSize s = image.size();
  ZvRect target = r;
  if (s.width <= r.width() && s.height <= r.height()) {
    target = ZvRect(std::floor(r.x() + (r.width() - s.width) / 2), std::floor(r.y() + (r.height() - s.height) / 2), s.width, s.height);
  } else {
    target.origin = ZvPoint{std::floor(r.x()), std::floor(r.y())};
  }
  canvas.drawImage(image, target, 1);
}
}  // namespace

void VoCandCell::drawAccessory(ZvCanvas &canvas, const ZvRect &f) {
  canvas.save();
  uint16_t flags = m_flags & m_mask;
  // While dictionary search is on, the bookmark takes the place of the info mark, which is then
  // not drawn even if no entry was found.
  if (m_searchDic) {
    if (m_dcsInfoStatus == kVoDCSFound) {
      ZvRect r = infoRectForBounds(f);
      ZvImage mark = ZvImage::named("bookmark");
      if (mark.isValid()) {
        ZvSize s = mark.size();
        // Scales evenly to fit: a 32 by 20 mark in a 16 by 16 slot gets 0.5 and becomes 16 by 10.
        // The lower bound of 1 avoids a division by zero.
        double k = std::min(r.width() / std::max(1.0, s.width), r.height() / std::max(1.0, s.height));
        canvas.drawImage(mark, ZvRect(r.origin, ZvSize{s.width * k, s.height * k}), 0.6);
      }
    }
  } else if (flags & 0x4000) {
    drawImageIn(canvas, ZvImage::named("info"), infoRectForBounds(f).insetBy(2, 2));
  }
  if (flags & 0x1000) drawImageIn(canvas, ZvImage::named(m_vertical ? "down_tri" : "right_tri"), nextRectForBounds(f));
  if (flags & 0x2000) drawImageIn(canvas, ZvImage::named(m_vertical ? "upper_tri" : "left_tri"), prevRectForBounds(f));
  if (flags & kCautionBits) drawImageIn(canvas, ZvImage::named("caution"), cautionRectForBounds(f).insetBy(2, 2));
  canvas.restore();
}

void VoCandCell::drawText(ZvCanvas &canvas, ZvTextLayout &layout, const ZvRect &area) const {
  if (!layout.isVertical()) {
    ZvSize line = lineFragmentForLayoutManager(layout);
    canvas.drawLayout(layout, ZvPoint{area.x(), area.y() + (area.height() - line.height) / 2});
  } else {
    canvas.drawLayout(layout, ZvPoint{area.maxX() - (area.width() - thickness(layout)) / 2, area.y()});
  }
}

void VoCandCell::drawInterior(ZvCanvas &canvas, const ZvRect &f) {
  if (m_body.empty()) return;
  ZvColor color = ZvColor::black();
  // The first matching case wins, so in an engine list a type of 0xFD takes the colour for the
  // high half 0xF, not the one for the low half 0xD.
  if ((m_listType == kVoCandListSynonym || m_listType == kVoCandListEnglish) && (m_type & 0x0F) == 5)
    color = ZvColor{0.7, 0.2, 0, 1};
  else if (m_listType == kVoCandListEngine && (m_type >> 4) == 0xF) color = ZvColor{0, 0.4, 0.2, 1};
  else if (m_listType == kVoCandListEngine && (m_type & 0x0F) == 0xD) color = ZvColor{0.7, 0.2, 0, 1};
  else if (m_listType == kVoCandListEngine && (m_type >> 4) == 2) color = ZvColor{0.75, 0.5, 0, 1};
  // U+FE19 is already the vertical form of the ellipsis, so a command consisting of it is laid out
  // horizontally.
  bool vertical = m_vertical && !(m_cvt == kVoCandSourceCommand && m_body == u"\uFE19");
  ZvTextLayout body(m_body, m_font, vertical);
  body.setColor(color);
  auto glyphs = glyphRuns(m_body);
  for (auto [start, length] : glyphs) body.setColor(ZvColor{0.5, 0.5, 0.5, 1}, start, length);
  if (m_listType == kVoCandListAlternate && m_cvt == kVoCandSourceAlternate) {
    // The composed character at the position held in the value's low byte.
    size_t target = m_extra & 0xFF, pos = 0;
    for (size_t i = 0; i < m_body.size(); ++pos) {
      size_t n = 1;
      ZvUTF16Get(m_body, i, &n);
      while (i + n < m_body.size() && ((m_body[i + n] >= 0x0300 && m_body[i + n] < 0x0370) || m_body[i + n] == 0x3099 ||
                                        m_body[i + n] == 0x309A || (m_body[i + n] >= 0xFE00 && m_body[i + n] <= 0xFE0F)))
        ++n;
      if (pos == target) {
        bool glyph = false;
        for (auto [s, l] : glyphs) glyph = glyph || (i >= s && i < s + l);
        body.setColor(glyph ? ZvColor{0.7, 0.5, 0.5, 1} : ZvColor{0.7, 0.1, 0.1, 1}, i, n);
        break;
      }
      i += n;
    }
  }
  canvas.save();
  ZvRect content = contentRectForBounds(f);
  // The clip includes the supplement's area, so glyphs reaching slightly past the body's column
  // are not cut at its edge.
  canvas.clip(content.united(supplementRectForBounds(f)));
  drawText(canvas, body, content);
  canvas.restore();
  if (m_supplement && !m_supplement->empty()) {
    ZvRect area = supplementRectForBounds(f);
    if (!area.isEmpty()) {
      ZvTextLayout sup(*m_supplement, supplementFont(), m_vertical);
      sup.setColor(ZvColor::white(0.33));
      canvas.save();
      canvas.clip(area);
      drawText(canvas, sup, area);
      canvas.restore();
    }
  }
}

void VoCandCell::drawSeparator(ZvCanvas &canvas, const ZvRect &f) {
  if (!m_drawsSeparator) return;
  ZvColor c{0, 0, 0, 0.3};
  if (!m_vertical) {
    // The half unit centres the one-wide line on a pixel row: a top edge at 10 gives 10.5,
    // covering 10 to 11.
    double y = std::ceil(f.minY()) + 0.5;
    canvas.strokeLine(ZvPoint{f.minX(), y}, ZvPoint{f.maxX(), y}, 1, c);
  } else {
    double x = std::floor(f.maxX()) + 0.5;
    canvas.strokeLine(ZvPoint{x, f.minY()}, ZvPoint{x, f.maxY()}, 1, c);
  }
}
