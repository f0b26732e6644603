// Readers of the 'Zapf' glyph information, the 'vhea' vertical header with its 'vmtx'
// metrics, and the 'VORG' vertical origins.
#pragma once

#include "VoFontTable.h"

#include <string>
#include <vector>

class VoFontZapfTable : public VoFontTable {
 public:
  // nullptr when the font has no 'Zapf' table.
  static std::unique_ptr<VoFontZapfTable> ZapfTableForFont(CTFontRef font);

  uint32_t version() const { return header.version; }
  uint32_t extraInfo() const { return header.extraInfo; }

  // The related glyphs of the glyph's group, in the table's order.
  std::vector<uint16_t> alternatesForGlyph(uint32_t glyph);
  // The Unicode characters recorded for the glyph; empty when none.
  std::u16string charactersForGID(uint32_t glyph);

 private:
  explicit VoFontZapfTable(CTFontRef font) : VoFontTable(font, VoFontTag("Zapf")) {}
  uint32_t glyphCount();

  struct {
    uint32_t version;
    uint32_t extraInfo;
  } header{};
  int64_t m_glyphCount = -1;
};

struct VoVheaHeader {
  uint32_t version;
  int16_t vertTypoAscender;
  int16_t vertTypoDescender;
  int16_t vertTypoLineGap;
  int16_t advanceHeightMax;
  int16_t minTopSideBearing;
  int16_t minBottomSideBearing;
  int16_t yMaxExtent;
  int16_t caretSlopRise;
  int16_t caretSlopRun;
  int16_t caretOffset;
  int16_t reserved[4];
  int16_t metricDataFormat;
  uint16_t numOfLongVerMetrics;
};

struct VoVMetrics {
  uint16_t advanceHeight;
  int16_t topSideBearing;
};

class VoFontVheaTable : public VoFontTable {
 public:
  // nullptr when the font has no 'vhea' table.
  static std::unique_ptr<VoFontVheaTable> initWithFont(CTFontRef font);

  const VoVheaHeader &vheaHeader() const { return _header; }
  int16_t ascent() const { return _header.vertTypoAscender; }
  int16_t descent() const { return _header.vertTypoDescender; }
  int16_t lineGap() const { return _header.vertTypoLineGap; }
  int16_t advanceHeightMax() const { return _header.advanceHeightMax; }
  int16_t minTopSideBearing() const { return _header.minTopSideBearing; }
  int16_t minBottomSideBearing() const { return _header.minBottomSideBearing; }
  int16_t yMaxExtent() const { return _header.yMaxExtent; }
  uint16_t numberOfVerticalMetrics() const { return _header.numOfLongVerMetrics; }

  VoVMetrics vMetricsForGlyph(uint32_t glyph);

 private:
  explicit VoFontVheaTable(CTFontRef font) : VoFontTable(font, VoFontTag("vhea")) {}

  VoVheaHeader _header{};
  std::unique_ptr<VoFontTable> _vmtx;
};

struct VoVORGHeader {
  uint16_t majorVersion;
  uint16_t minorVersion;
  int16_t defaultVerOrigin;
  uint16_t numVertOriginYMetrics;
};

class VoFontVORGTable : public VoFontTable {
 public:
  // nullptr when the font has no 'VORG' table.
  static std::unique_ptr<VoFontVORGTable> initWithFont(CTFontRef font);

  const VoVORGHeader &vorgHeader() const { return _header; }
  int16_t vertOriginYForGlyph(uint32_t glyph);

 private:
  explicit VoFontVORGTable(CTFontRef font) : VoFontTable(font, VoFontTag("VORG")) {}

  VoVORGHeader _header{};
};
