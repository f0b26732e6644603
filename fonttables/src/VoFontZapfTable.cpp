/*
 * Answers per-glyph questions from three kinds of table. The factories return null without the
 * main table and otherwise decode its header once; the query methods then combine that header with
 * fresh reads from the bytes. Zapf queries follow offsets from a per-glyph array, vertical metrics
 * come from a second reader, and vertical origins from a scan with a default.
 */
#include "VoFontZapfTable.h"

// ---- Zapf

std::unique_ptr<VoFontZapfTable> VoFontZapfTable::ZapfTableForFont(CTFontRef font) {
  if (!font) return nullptr;
  std::unique_ptr<VoFontZapfTable> table(new VoFontZapfTable(font));
  if (!table->loadedData()) return nullptr;
  VoFontBytes t = table->bytes();
  table->header.version = t.u32(0);
  table->header.extraInfo = t.u32(4);
  table->setCurrent(0);
  return table;
}

uint32_t VoFontZapfTable::glyphCount() {
  // The initial -1 means not asked yet, so a font with zero glyphs is also cached.
  if (m_glyphCount < 0) m_glyphCount = CTFontGetGlyphCount(font());
  return static_cast<uint32_t>(m_glyphCount);
}

std::vector<uint16_t> VoFontZapfTable::alternatesForGlyph(uint32_t glyph) {
  std::vector<uint16_t> glyphs;
  if (glyph >= glyphCount()) return glyphs;
  VoFontBytes t = bytes();
  // The offset array follows the 8-byte header, so glyph 5 has its entry at 28. The offset found
  // there counts from the table start.
  uint32_t info = t.u32(8 + 4 * static_cast<uint64_t>(glyph));
  uint32_t groupOffset = t.u32(info);
  if (groupOffset == 0xFFFFFFFF) return glyphs;
  // Group offsets count from extraInfo, unlike the info offset above. The 64-bit sum cannot wrap.
  uint64_t g = static_cast<uint64_t>(header.extraInfo) + groupOffset;
  uint16_t flags = t.u16(g);
  if (flags & 0x4000) {  // a group of groups: only its first subgroup counts
    uint32_t subgroup = t.u32(g + 4);
    if (subgroup == 0xFFFFFFFF) return glyphs;
    g = static_cast<uint64_t>(header.extraInfo) + subgroup;
    flags = t.u16(g);
  }
  uint32_t count = flags & 0x3FF;
  uint64_t at = g + 2;
  bool extended = flags & 0x8000;
  // An entry's glyph count is the last two bytes of its header: at + 4 with the 6-byte extended
  // form, at + 2 with the 4-byte form.
  uint64_t entryHeader = extended ? 6 : 4;
  for (uint32_t e = 0; e < count && t.contains(at, entryHeader); ++e) {
    uint16_t entryFlags = extended ? t.u16(at) : 0;
    uint64_t list = at + entryHeader;
    uint64_t n = t.fit(list, 2, t.u16(at + entryHeader - 2));
    for (uint64_t i = 0; i < n; ++i) glyphs.push_back(t.u16(list + 2 * i));
    at = list + 2 * n;
    // Rounds up to a multiple of 4 from the table start: 34 becomes 36, and 36 stays.
    if (extended && (entryFlags & 0x4000)) at = (at + 3) & ~uint64_t(3);
  }
  return glyphs;
}

std::u16string VoFontZapfTable::charactersForGID(uint32_t glyph) {
  std::u16string s;
  if (glyph >= glyphCount()) return s;
  VoFontBytes t = bytes();
  uint64_t info = t.u32(8 + 4 * static_cast<uint64_t>(glyph));
  uint64_t n = t.u16(info + 8);
  // A list that overruns the table gives an empty string, not a shortened one.
  if (n == 0 || !t.contains(info + 10, 2 * n)) return s;
  for (uint64_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(t.u16(info + 10 + 2 * i)));
  return s;
}

// ---- vhea / vmtx

std::unique_ptr<VoFontVheaTable> VoFontVheaTable::initWithFont(CTFontRef font) {
  if (!font) return nullptr;
  std::unique_ptr<VoFontVheaTable> table(new VoFontVheaTable(font));
  if (!table->loadedData()) return nullptr;
  VoFontBytes t = table->bytes();
  VoVheaHeader &h = table->_header;
  h.version = t.u32(0);
  // The order here is the order in the table. The 15 two-byte fields starting at 4 leave `at` on
  // 34 for the metric count.
  int16_t *fields[] = {&h.vertTypoAscender,   &h.vertTypoDescender,    &h.vertTypoLineGap, &h.advanceHeightMax,
                       &h.minTopSideBearing,  &h.minBottomSideBearing, &h.yMaxExtent,      &h.caretSlopRise,
                       &h.caretSlopRun,       &h.caretOffset,          &h.reserved[0],     &h.reserved[1],
                       &h.reserved[2],        &h.reserved[3],          &h.metricDataFormat};
  uint64_t at = 4;
  for (int16_t *f : fields) *f = t.s16(at), at += 2;
  h.numOfLongVerMetrics = t.u16(at);
  // This is non-null even when the font lacks 'vmtx'; the metrics then read as 0.
  table->_vmtx = VoFontTable::fontTable(font, VoFontTag("vmtx"));
  table->setCurrent(0);
  return table;
}

VoVMetrics VoFontVheaTable::vMetricsForGlyph(uint32_t glyph) {
  VoFontBytes m = _vmtx->bytes();
  int64_t n = _header.numOfLongVerMetrics;
  int64_t g = glyph;
  auto u16At = [&](int64_t at) -> uint16_t { return at < 0 ? 0 : m.u16(static_cast<uint64_t>(at)); };
  if (g < n) return VoVMetrics{u16At(4 * g), static_cast<int16_t>(u16At(4 * g + 2))};
  // Glyphs past the n full entries share the last advance and have only a two-byte bearing. With n
  // = 10, glyph 12 takes its advance from 36 and its bearing from 44. With n = 0 the advance
  // offset is -4, which u16At answers with 0.
  return VoVMetrics{u16At(4 * n - 4), static_cast<int16_t>(u16At(4 * n + 2 * (g - n)))};
}

// ---- VORG

std::unique_ptr<VoFontVORGTable> VoFontVORGTable::initWithFont(CTFontRef font) {
  if (!font) return nullptr;
  std::unique_ptr<VoFontVORGTable> table(new VoFontVORGTable(font));
  if (!table->loadedData()) return nullptr;
  VoFontBytes t = table->bytes();
  table->_header = VoVORGHeader{t.u16(0), t.u16(2), t.s16(4), t.u16(6)};
  table->setCurrent(0);
  return table;
}

int16_t VoFontVORGTable::vertOriginYForGlyph(uint32_t glyph) {
  VoFontBytes t = bytes();
  uint64_t n = t.fit(8, 4, _header.numVertOriginYMetrics);
  // Entries are a glyph and its y, two bytes each, after the 8-byte header. The first match wins,
  // so the scan needs no sorted order.
  for (uint64_t i = 0; i < n; ++i)
    if (t.u16(8 + 4 * i) == glyph) return t.s16(10 + 4 * i);
  return _header.defaultVerOrigin;
}
