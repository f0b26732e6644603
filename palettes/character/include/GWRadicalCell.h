// The two cells of a radical row: GWRadicalCell (the stroke count over 画 in a box at the
// left, the radical's face at the right) and GWRadicalNameCell (the usual name, on two lines
// when too wide). Main thread only.
#ifndef GW_RADICAL_CELL_H
#define GW_RADICAL_CELL_H

#include "GWCharacterCell.h"
#include "ZvCanvas.h"
#include "ZvPlist.h"

#include <memory>
#include <optional>

class GWRadicalCell {
 public:
  std::unique_ptr<GWRadicalCell> copy() const;
  // Made on first use: no metrics, background, shadow or fallback font.
  GWCharacterCell &characterCell();
  void setObjectValue(std::optional<ZvPlistValue> record) { m_record = std::move(record); }
  void setHighlighted(bool h) { m_highlighted = h; }
  void setRefusesFirstResponder(bool r) { m_refusesFirstResponder = r; }
  void drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame);
  // No expansion tool tip.
  ZvRect expansionFrameWithFrame(const ZvRect &) const { return ZvRect(); }
  // The stroke box of the last draw.
  const ZvRect &lastBox() const { return m_lastBox; }

 private:
  std::unique_ptr<GWCharacterCell> m_characterCell;
  std::optional<ZvPlistValue> m_record;
  bool m_highlighted = false, m_refusesFirstResponder = false;
  ZvRect m_lastBox;
};

class GWRadicalNameCell {
 public:
  void setObjectValue(std::optional<ZvPlistValue> record) { m_record = std::move(record); }
  void setHighlighted(bool h) { m_highlighted = h; }
  void drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame);
  // The text rectangle of the last draw (height doubled when the name wraps).
  const ZvRect &lastTextRect() const { return m_lastRect; }

 private:
  std::optional<ZvPlistValue> m_record;
  bool m_highlighted = false;
  ZvRect m_lastRect;
};

#endif
