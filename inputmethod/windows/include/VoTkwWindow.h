// The word-information window beside the scrolling candidate window: the headword,
// explanation, usage examples (in one or two columns) and comment of candidates that carry
// word information, either the selected one alone (type 0) or all of them, the selected one
// highlighted (type 1). Lines are broken with pango. Main thread only.
#ifndef VO_TKW_WINDOW_H
#define VO_TKW_WINDOW_H

#include "VoCandControls.h"
#include "VoCandList.h"
#include "ZvAppKit.h"
#include "ZvTypesetter.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class VoTkwCell {
 public:
  VoTkwCell() = default;

  // From a record (empty texts become none); none clears the cell.
  void setTkw(const VoTkw *tkw);
  void setMidashi(const std::optional<std::u16string> &t) { setTkwValue(t, "midashi"); }
  void setExplanation(const std::optional<std::u16string> &t) { setTkwValue(t, "explanation"); }
  void setComment(const std::optional<std::u16string> &t) { setTkwValue(t, "comment"); }
  // The example text is rewritten first: one line per part between pilcrows.
  void setExample(const std::optional<std::u16string> &t);
  std::optional<std::u16string> midashi() const { return tkwValueForKey("midashi"); }
  std::optional<std::u16string> explanation() const { return tkwValueForKey("explanation"); }
  std::optional<std::u16string> comment() const { return tkwValueForKey("comment"); }
  std::optional<std::u16string> example() const { return tkwValueForKey("example"); }
  void setTkwValue(const std::optional<std::u16string> &value, const std::string &key);
  std::optional<std::u16string> tkwValueForKey(const std::string &key) const;
  static std::u16string exampleText(const std::u16string &example);

  void setIndex(uint16_t index) { m_index = index; }
  uint16_t index() const { return m_index; }
  void setVertical(bool v);
  bool isVertical() const { return m_vertical; }
  void setHighlighted(bool on);
  bool isHighlighted() const { return m_highlighted; }

  void layout();
  void layoutIfNeeded();
  double requiredWidth();
  ZvSize cellSizeForWidth(double width);
  ZvSize cellSize();
  void drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame);

  // The styled text and the example columns (for tests).
  const std::u16string &styledText() const { return m_text; }
  ZvRange columnRange(int i) const { return m_columnRanges[i]; }
  ZvSize columnSize(int i) const { return m_columnSizes[i]; }
  // Lines of each column (0 for the second when there is one column).
  size_t columnLineCount(int i) const { return m_columnLines[i]; }

 private:
  bool m_needsCalc = true;
  std::map<std::string, std::u16string> m_value;
  std::unique_ptr<ZvTypesetter> m_typesetter;
  double m_width = 0;
  ZvSize m_columnSizes[2];
  ZvRange m_columnRanges[2];
  size_t m_columnLines[2] = {0, 0};
  std::u16string m_text;
  uint16_t m_index = 0;
  bool m_vertical = false, m_highlighted = false;
};

class VoTkwView : public ZvView {
 public:
  explicit VoTkwView(const ZvRect &frame) : ZvView(frame) {}
  bool isFlipped() const override { return true; }
  bool setup(const VoCandList *list, uint16_t type);
  uint16_t type() const { return m_type; }
  void setVertical(bool v);
  bool isVertical() const { return m_vertical; }
  void clear();
  size_t count() const { return m_cells.size(); }
  VoTkwCell *cellAt(size_t i) { return i < m_cells.size() ? m_cells[i].get() : nullptr; }
  const std::set<uint16_t> &indexes() const { return m_indexes; }
  ZvSize calcSize();
  ZvSize maxCellSize();
  void selectAtCandIndex(uint16_t index);
  void scrollToCandIndex(uint16_t index);
  // The rectangle of each cell as drawn.
  std::vector<ZvRect> cellRects();
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;

 private:
  std::vector<std::unique_ptr<VoTkwCell>> m_cells;
  std::set<uint16_t> m_indexes;
  uint16_t m_type = 0;
  bool m_vertical = false;
};

class VoTkwWindowController {
 public:
  VoTkwWindowController();
  ~VoTkwWindowController();
  ZvPanel *window() const { return m_window.get(); }
  VoTkwView *tkwView() const { return m_tkwView.get(); }
  VoCandScrollView *scrollView() const { return m_scrollView.get(); }
  void setup(const VoCandList *list, uint16_t type, bool vertical);
  void showForWindow(const ZvWindow *parent, bool vertical);
  void clear();
  bool isVisible() const { return m_window->isVisible(); }
  void close() { m_window->close(); }

 private:
  const VoCandList *m_candList = nullptr;
  std::unique_ptr<ZvPanel> m_window;
  std::shared_ptr<VoCandScrollView> m_scrollView;
  std::shared_ptr<VoTkwView> m_tkwView;
};

#endif
