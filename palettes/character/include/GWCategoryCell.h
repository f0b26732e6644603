// GWCategoryCell: draws one category of the category list: its symbol in a square at the
// left (by a character cell) and its first name beside it. Main thread only.
#ifndef GW_CATEGORY_CELL_H
#define GW_CATEGORY_CELL_H

#include "GWCharacterCell.h"
#include "ZvCanvas.h"
#include "ZvPlist.h"

#include <memory>
#include <optional>
#include <string>

class GWCategoryCell {
 public:
  GWCategoryCell() = default;
  // A fresh cell; the character cell is not shared.
  std::unique_ptr<GWCategoryCell> copy() const;
  GWCharacterCell &characterCell();
  void setObjectValue(std::optional<ZvPlistValue> category) { m_category = std::move(category); }
  void setHighlighted(bool h) { m_highlighted = h; }
  void setHighlightColor(const ZvColor &c) { m_highlightColor = c; }
  void drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame);

  // What the last draw did.
  struct LastDraw {
    ZvRect iconSquare;
    std::string symbolFontName;
    double symbolFontSize = 0;
    bool symbolDrawn = false;
    ZvPoint nameOrigin;
    bool nameDrawn = false;
    ZvColor nameColor;
  };
  const LastDraw &lastDraw() const { return m_last; }

 private:
  std::unique_ptr<GWCharacterCell> m_characterCell;
  std::optional<ZvPlistValue> m_category;
  bool m_highlighted = false;
  ZvColor m_highlightColor = GWCharacterCell::alternateSelectedControlColor();
  LastDraw m_last;
};

#endif
