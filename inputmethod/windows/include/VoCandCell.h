// One candidate measured and drawn: index label, arrows, body, supplement, marks.
//
// A view owns one cell and loads it with each candidate in turn. Which flag-driven slots
// exist is decided by the list's mask, so every cell of a list has the same layout.
// Extents "along" follow the text direction (widths for horizontal text, heights for
// vertical text); "across" is the other one. Main thread only.
#ifndef VO_CAND_CELL_H
#define VO_CAND_CELL_H

#include "VoCandList.h"
#include "ZvAppKit.h"

#include <optional>
#include <string>

// The string table of the windows ("Candidate", "InfoPlist"): the text of a key, or the
// key itself when the table has none.
std::u16string VoLocalizedString(const std::string &table, const std::string &key);
std::string VoLocalizedUTF8(const std::string &table, const std::string &key);
// Replaces the tables' folder (default: <standard data>/windows).
void VoSetStringsFolder(const std::string &folder);
std::string VoUTF8(const std::u16string &s);
std::u16string VoUTF16(const std::string &s);

// The key that chooses candidate 1 to 10 of a page (the home row: A S D F G H J K L and the
// key right of L) on the current keyboard layout, in upper case; empty (and logged) when the
// layout is missing or the key does not translate.
std::u16string VoHomeRowKeyLabel(uint16_t index, uint32_t keyboardType);

class VoCandCell {
 public:
  VoCandCell();
  virtual ~VoCandCell() = default;

  void setFont(const ZvFont &font) { m_font = font; }
  const ZvFont &font() const { return m_font; }
  bool hasFont() const { return m_hasFont; }
  void setListType(VoCandListType type) { m_listType = type; }
  VoCandListType listType() const { return m_listType; }
  void setCand(const VoCand *cand);
  void setDcsInfo(const VoDCSInfo *info) { m_dcsInfoStatus = info ? info->status : 0; }
  void setDrawingBodyWidth(double w) { m_drawingBodyWidth = w; }
  void setDrawingSupplementWidth(double w) { m_drawingSupplementWidth = w; }
  const std::u16string &body() const { return m_body; }
  const std::optional<std::u16string> &supplement() const { return m_supplement; }
  ZvFont supplementFont() const;
  virtual void setMask(uint16_t mask) { m_mask = mask; }
  uint16_t mask() const { return m_mask; }
  void setVertical(bool vertical);
  bool isVertical() const { return m_vertical; }
  void setDrawsBackground(bool on) { m_drawsBackground = on; }
  void setHasIndex(bool on) { m_hasIndex = on; }
  bool hasIndex() const { return m_hasIndex; }
  void setSearchDic(bool on) { m_searchDic = on; }
  void setDrawsSeparator(bool on) { m_drawsSeparator = on; }
  bool drawsSeparator() const { return m_drawsSeparator; }
  void setHighlighted(bool on) { m_highlighted = on; }
  void setIndex(uint16_t index) { m_index = index; }
  uint16_t index() const { return m_index; }
  void setIndexType(uint8_t type) { m_indexType = type; }
  uint8_t indexType() const { return m_indexType; }
  void setKeyboardType(uint32_t type) { m_keyboardType = type; }
  uint32_t keyboardType() const { return m_keyboardType; }

  virtual ZvSize indexSize() const { return ZvSize{15, 15}; }
  ZvSize bodySize();
  ZvSize supplementSize();
  ZvSize cellSize();
  // The extents of a laid-out line (along, across). Vertical text: runs of Japanese faces
  // without vertical metrics are first moved onto the centre line of their own height.
  ZvSize lineFragmentForLayoutManager(ZvTextLayout &layout) const;

  ZvRect contentRectForBounds(const ZvRect &f);
  ZvRect supplementRectForBounds(const ZvRect &f);
  ZvRect prevRectForBounds(const ZvRect &f) const;
  ZvRect nextRectForBounds(const ZvRect &f) const;
  ZvRect infoRectForBounds(const ZvRect &f) const;
  ZvRect cautionRectForBounds(const ZvRect &f) const;

  // The index label's text ("" for none).
  std::u16string indexLabel() const;
  std::optional<std::u16string> cautionTooltip() const;

  // Draws into a flipped view's coordinates.
  void drawWithFrame(ZvCanvas &canvas, const ZvRect &f);
  virtual void drawBackground(ZvCanvas &canvas, const ZvRect &f);
  virtual void drawHighlight(ZvCanvas &canvas, const ZvRect &f);
  virtual void drawIndex(ZvCanvas &canvas, const ZvRect &f);
  void drawAccessory(ZvCanvas &canvas, const ZvRect &f);
  void drawInterior(ZvCanvas &canvas, const ZvRect &f);
  virtual void drawSeparator(ZvCanvas &canvas, const ZvRect &f);

  uint8_t candType() const { return m_type; }
  uint16_t hcode() const { return m_hcode; }
  uint16_t cvt() const { return m_cvt; }
  uint16_t flags() const { return m_flags; }
  uint32_t extra() const { return m_extra; }
  bool hasBody() const { return !m_body.empty(); }

 protected:
  double along(ZvSize s) const { return m_vertical ? s.height : s.width; }
  double across(ZvSize s) const { return m_vertical ? s.width : s.height; }
  ZvSize make(double alongExtent, double acrossExtent) const {
    return m_vertical ? ZvSize{acrossExtent, alongExtent} : ZvSize{alongExtent, acrossExtent};
  }
  // The thickness of a vertical line as measured: twice the first glyph's centre offset
  // when that is less than the line's.
  double thickness(ZvTextLayout &layout) const;
  // A slot of the given extent at `offset` from the start (or the end) of f, centred across.
  ZvRect slot(const ZvRect &f, double offset, bool fromEnd, ZvSize size) const;
  ZvSize measure(const std::u16string &text, const ZvFont &font) const;
  void drawText(ZvCanvas &canvas, ZvTextLayout &layout, const ZvRect &area) const;

  ZvFont m_font;
  bool m_hasFont = false;

 private:
  bool m_vertical = false, m_drawsBackground = true, m_hasIndex = true, m_searchDic = false, m_drawsSeparator = false;
  bool m_highlighted = false;
  uint16_t m_mask = 0xFFFF;
  double m_drawingBodyWidth = -1, m_drawingSupplementWidth = -1;
  VoCandListType m_listType = kVoCandListEngine;
  std::u16string m_body;
  std::optional<std::u16string> m_supplement;
  uint8_t m_type = 0;
  uint16_t m_hcode = 0, m_flags = 0, m_cvt = 0;
  uint32_t m_extra = 0;
  uint16_t m_dcsInfoStatus = 0;
  uint16_t m_index = 0;
  uint8_t m_indexType = 0;
  uint32_t m_keyboardType = 0;
};

#endif
