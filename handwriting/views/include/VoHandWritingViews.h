// The views of the handwriting palette: the ink canvas, the candidate grid with its
// collapsed list and expand button, the candidate cell, the character preview and its
// information text, the palette window and its navigation buttons.
//
// All views are flipped and draw through ZvCanvas. Main thread only.
#ifndef VO_HANDWRITING_VIEWS_H
#define VO_HANDWRITING_VIEWS_H

#include "RHStroke.h"
#include "ZvAppKit.h"
#include "ZvKeyResponder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kVoHWStrokesDidChanngeNotification = "kVoHWStrokesDidChanngeNotification";

// Colours of the system's controls and text.
struct VoHWColors {
  static ZvColor text() { return ZvColor::black(); }
  static ZvColor textBackground() { return ZvColor::white(1); }
  static ZvColor erase() { return ZvColor::white(1); }
  static ZvColor lightGray() { return ZvColor::white(2.0 / 3.0); }
  static ZvColor gray() { return ZvColor::white(0.5); }
  static ZvColor darkGray() { return ZvColor::white(1.0 / 3.0); }
  static ZvColor secondarySelectedControl() { return ZvColor{0.8627, 0.8627, 0.8627, 1}; }
  static ZvColor controlDarkShadow() { return ZvColor::white(0.2); }
  static ZvColor blue() { return ZvColor{0, 0, 1, 1}; }
};

// A character as the grids hand it to the cell: a plain string, or an attributed string that
// may carry glyph information (a glyph character) and a font of its own at its first
// character.
struct VoHWCellValue {
  std::u16string text;
  bool attributed = false;
  bool glyphInfo = false;
  std::optional<ZvFont> font;

  static VoHWCellValue string(std::u16string s) { return VoHWCellValue{std::move(s), false, false, std::nullopt}; }
};

// Typographic extents of one line laid out by the canvas's text code: width, ascent and
// descent (both positive) and the offset of the first character from the line's start.
struct VoHWLineMetrics {
  double width = 0, ascent = 0, descent = 0, firstCharacterOffset = 0;
};
VoHWLineMetrics VoHWMeasureLine(const ZvTextLayout &layout);

// Whether the font has a glyph for every UTF-16 unit (each unit looked up on its own).
bool VoHWFontCoversUnits(const ZvFont &font, const std::u16string &units);

// ---- the ink canvas

class VoHandWritingView : public ZvView {
 public:
  explicit VoHandWritingView(const ZvRect &frame = ZvRect());

  bool isFlipped() const override { return true; }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  ZvView *hitTest(ZvPoint pointInSuperview) override;
  std::shared_ptr<ZvMenu> menuForEvent(const ZvEvent &e) override;
  void mouseDown(const ZvEvent &e) override;

  const std::vector<RHStroke> &strokes() const { return m_strokes; }
  uint64_t numberOfStrokes() const { return m_strokes.size(); }
  double penSize() const { return m_penSize; }
  void setPenSize(double s) { m_penSize = s; }
  const std::optional<ZvColor> &penColor() const { return m_penColor; }
  void setPenColor(std::optional<ZvColor> c) { m_penColor = c; }
  const std::optional<ZvColor> &backgroundColor() const { return m_backgroundColor; }
  void setBackgroundColor(std::optional<ZvColor> c) { m_backgroundColor = c; }
  bool drawsBackground() const { return m_drawsBackground; }
  void setDrawsBackground(bool d) { m_drawsBackground = d; }

  void removeLastStroke();
  void clearAllStrokes();
  void strokesDidChange();

  const std::vector<RHStroke> &recognizedStrokes() const { return m_recognizedStrokes; }
  void setRecognizedStrokes(const std::vector<RHStroke> &strokes);
  bool drawsRecognizedStrokes() const { return m_drawsRecognizedStrokes; }
  void setDrawsRecognizedStrokes(bool d) { m_drawsRecognizedStrokes = d; }
  static ZvRect subcanvasRect() { return ZvRect(40, 40, 127, 127); }

  // A notice drawn over the middle of the canvas (writing that cannot be recognized), or none.
  const std::u16string &notice() const { return m_notice; }
  void setNotice(std::u16string notice);
  std::u16string accessibilityLabel() const override { return m_notice; }

  // Menu items: enabled state of an action ("removeLastStroke:", "clearAllStrokes:", ...).
  bool validateUserInterfaceItem(const std::string &action) const;

  // Strokes drawn by the last drawRect (by index), for inspection.
  const std::vector<size_t> &lastDrawnStrokes() const { return m_lastDrawn; }

 private:
  void drawBackground(ZvCanvas &canvas);
  std::u16string m_notice;
  std::vector<RHStroke> m_strokes;
  double m_penSize = 4.0;
  std::optional<ZvColor> m_penColor, m_backgroundColor;
  bool m_drawsBackground = false;
  std::vector<RHStroke> m_recognizedStrokes;
  bool m_drawsRecognizedStrokes = false;
  std::vector<size_t> m_lastDrawn;
};

// ---- the candidate cell

class VoHandWritingCandidateCell {
 public:
  VoHandWritingCandidateCell();
  virtual ~VoHandWritingCandidateCell() = default;

  void setStringValue(const std::u16string &s) { m_value = VoHWCellValue::string(s); }
  void setValue(const VoHWCellValue &v) { m_value = v; }
  void clearValue() { m_value.reset(); }
  const std::optional<VoHWCellValue> &value() const { return m_value; }

  const std::optional<ZvFont> &font() const { return m_font; }
  void setFont(std::optional<ZvFont> f) { m_font = std::move(f); }
  bool isHighlighted() const { return m_highlighted; }
  void setHighlighted(bool h) { m_highlighted = h; }

  ZvColor textColor() const { return m_textColor.value_or(VoHWColors::text()); }
  void setTextColor(std::optional<ZvColor> c) { m_textColor = c; }
  const std::optional<ZvColor> &substitutedFontColor() const { return m_substitutedFontColor; }
  void setSubstitutedFontColor(std::optional<ZvColor> c) { m_substitutedFontColor = c; }
  bool drawsMetrics() const { return m_drawsMetrics; }
  void setDrawsMetrics(bool d) { m_drawsMetrics = d; }
  int64_t borderType() const { return m_borderType; }
  void setBorderType(int64_t t) { m_borderType = t; }
  double alphaValue() const { return m_alphaValue; }
  void setAlphaValue(double a);

  // The text to draw, its colour (with the cell's opacity) and its font.
  struct Text {
    std::u16string text;
    ZvColor color;
    std::optional<ZvFont> font;
  };
  std::optional<Text> attributedStringValue() const;
  bool drawableByCurrentFont() const;

  // view: the view drawn into (flipped or not; its window's first responder decides the
  // highlight colour); may be null.
  void drawWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view);
  virtual void drawBackgroundWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view);
  void drawInteriorWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view);

  ZvColor highlightColor(const ZvView *view) const;

 private:
  std::optional<VoHWCellValue> m_value;
  std::optional<ZvFont> m_font;
  bool m_highlighted = false;
  std::optional<ZvColor> m_textColor, m_substitutedFontColor;
  bool m_drawsMetrics = false;
  int64_t m_borderType = 0;
  double m_alphaValue = 1.0;
};

// ---- buttons

// A button cell: title or triangle image, highlight while pressed, enabled state.
class VoHWButtonCell {
 public:
  virtual ~VoHWButtonCell() = default;
  bool isHighlighted() const { return m_highlighted; }
  void setHighlighted(bool h) { m_highlighted = h; }
  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool e) { m_enabled = e; }
  const std::u16string &title() const { return m_title; }
  void setTitle(const std::u16string &t) { m_title = t; }
  ZvFont font() const { return m_font; }
  void setFont(const ZvFont &f) { m_font = f; }
  // The triangle image: none, pointing right, or pointing down.
  enum class Triangle { None, Right, Down };
  Triangle image() const { return m_image; }
  void setImage(Triangle t) { m_image = t; }

  void drawWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view);
  virtual void drawBezelWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view);
  // Draws the title in the colour and answers the rectangle it took.
  virtual ZvRect drawTitle(ZvCanvas &canvas, const std::u16string &title, const ZvColor &color, const ZvRect &frame);
  virtual ZvColor titleColor() const { return m_enabled ? VoHWColors::text() : VoHWColors::gray(); }
  void drawImage(ZvCanvas &canvas, const ZvRect &frame);

 private:
  bool m_highlighted = false, m_enabled = true;
  std::u16string m_title;
  ZvFont m_font = ZvFont::systemFont(ZvFont::systemFontSize());
  Triangle m_image = Triangle::None;
};

// A push button: highlights while the mouse is pressed inside, sends its action on release
// inside.
class VoHWButton : public ZvView {
 public:
  VoHWButton(const ZvRect &frame, std::unique_ptr<VoHWButtonCell> cell);
  bool isFlipped() const override { return true; }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void mouseDown(const ZvEvent &e) override;
  VoHWButtonCell &cell() const { return *m_cell; }
  std::u16string accessibilityLabel() const override { return m_cell->title(); }
  void setAction(std::function<void()> action) { m_action = std::move(action); }
  void performClick();

 private:
  std::unique_ptr<VoHWButtonCell> m_cell;
  std::function<void()> m_action;
};

class VoHWCandidateViewExpandButtonCell : public VoHWButtonCell {
 public:
  void drawBezelWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view) override;
};

class VoHandWritingNaviButtonCell : public VoHWButtonCell {
 public:
  void drawBezelWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view) override;
  ZvColor titleColor() const override;
  // The title as shown when not pressed: white.
  ZvColor attributedTitleColor() const { return ZvColor::white(1); }
  // The rounded rectangle of the pressed bezel.
  static ZvRect pressedBezelRect(const ZvRect &frame);
};

// The palette's panel: never the key window.
class VoHandWritingWindow : public ZvPanel {
 public:
  using ZvPanel::ZvPanel;
  bool canBecomeKeyWindow() const override { return false; }
};

// ---- the candidate grid

class VoHandWritingCandidateView;

class VoHandWritingCandidateViewDelegate {
 public:
  virtual ~VoHandWritingCandidateViewDelegate() = default;
  virtual int64_t numberOfCandidatesOfHandWritingCandidateView(VoHandWritingCandidateView *view) = 0;
  virtual std::optional<VoHWCellValue> handWritingCandidateViewCharacterAtIndex(VoHandWritingCandidateView *view,
                                                                                int64_t index) = 0;
  virtual void handWritingCandidateViewDidChangeSelection(VoHandWritingCandidateView *view) { (void)view; }
};

class VoHandWritingCandidateView : public ZvView, public ZvKeyResponder {
 public:
  explicit VoHandWritingCandidateView(const ZvRect &frame = ZvRect());
  ~VoHandWritingCandidateView() override;

  bool isFlipped() const override { return true; }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void mouseDown(const ZvEvent &e) override;
  ZvView *hitTest(ZvPoint pointInSuperview) override;
  bool acceptsFirstResponder() const override { return true; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool acceptsFirstMouse() const { return true; }
  bool performKeyAction(const std::string &action) override;

  VoHandWritingCandidateCell &cell() { return m_cell; }
  // The double action, sent with the grid (target and action in one).
  void setDoubleAction(std::function<void(VoHandWritingCandidateView *)> a) { m_doubleAction = std::move(a); }
  VoHandWritingCandidateViewDelegate *delegate() const { return m_delegate; }
  void setDelegate(VoHandWritingCandidateViewDelegate *d) { m_delegate = d; }
  bool vertical() const { return m_vertical; }
  void setVertical(bool v) { m_vertical = v; }
  ZvSize cellSize() const { return m_cellSize; }
  void setCellSize(ZvSize s) { m_cellSize = s; }
  ZvSize cellMargin() const { return m_cellMargin; }
  void setCellMargin(ZvSize s) { m_cellMargin = s; }
  const std::optional<ZvFont> &font() const { return m_cell.font(); }
  void setFont(std::optional<ZvFont> f) { m_cell.setFont(std::move(f)); }
  ZvColor textColor() const { return m_textColor.value_or(VoHWColors::text()); }
  void setTextColor(std::optional<ZvColor> c) { m_textColor = c; }
  ZvColor backgroundColor() const { return m_backgroundColor.value_or(VoHWColors::textBackground()); }
  void setBackgroundColor(std::optional<ZvColor> c) { m_backgroundColor = c; }
  bool drawsBackground() const { return m_drawsBackground; }
  void setDrawsBackground(bool d);

  int64_t numberOfRows();
  int64_t numberOfColumns();
  int64_t selectedRow() const { return m_selectedRow; }
  int64_t selectedColumn() const { return m_selectedColumn; }
  void selectAtRow(int64_t row, int64_t column);
  void deselect();
  int64_t rowAtPoint(ZvPoint p);
  int64_t columnAtPoint(ZvPoint p);
  ZvRect cellRectAtRow(int64_t row, int64_t column);
  std::optional<VoHWCellValue> characterAtRow(int64_t row, int64_t column);
  // The candidates of the cells shown.
  std::vector<AccessibilityElement> accessibilityElements() const override;
  void scrollCellToVisibleAtRow(int64_t row, int64_t column);
  void reloadData();
  void selectionDidChange();

  void moveLeft();
  void moveRight();
  void moveUp();
  void moveDown();
  void insertNewline();

  // The collapsed list (ExpandableSupport).
  bool isCollapsed() const { return m_collapsed; }
  bool isAnimating() const { return m_animating; }
  double expandedAlpha() const { return m_expanededAlpha; }
  int64_t displayCount();
  void collapse(bool animate);
  void expaned(bool animate);
  void showAllCandidates();
  ZvRect rectForExpandButton();
  void setupExpandButton();
  VoHWButton *expandButton() const { return m_expandButton.get(); }

 private:
  int64_t indexOf(int64_t row, int64_t column);
  void startFade(bool in);
  void stopFade();
  bool qualifies(int64_t r, int64_t c) { return characterAtRow(r, c).has_value(); }
  void selectByKey(int64_t r, int64_t c);

  VoHandWritingCandidateCell m_cell;
  std::function<void(VoHandWritingCandidateView *)> m_doubleAction;
  VoHandWritingCandidateViewDelegate *m_delegate = nullptr;
  ZvSize m_cellMargin{0, 0};
  ZvSize m_cellSize{38, 38};
  int64_t m_selectedRow = 0, m_selectedColumn = 0;
  int64_t m_numberOfRows = -1, m_numberOfColumns = -1;
  std::optional<ZvColor> m_textColor, m_backgroundColor;
  bool m_drawsBackground = false;
  bool m_vertical = false;
  bool m_collapsed = false, m_animating = false;
  int64_t m_count = -1;
  std::shared_ptr<VoHWButton> m_expandButton;
  double m_expanededAlpha = 0;
  uint64_t m_fadeTimer = 0;
};

// ---- the character preview and the information text

class VoHandWritingCharacterViewCell : public VoHandWritingCandidateCell {
 public:
  VoHandWritingCharacterViewCell() { setDrawsMetrics(true); }
  void drawBackgroundWithFrame(ZvCanvas &canvas, const ZvRect &frame, const ZvView *view) override;
};

// The size at which a font's ascent plus descent fills a height (the font tables').
using VoHWSizeForHeight = std::function<double(const ZvFont &font, double height)>;
double VoHWFontSizeForHeight(const ZvFont &font, double height);

class VoHandWritingCharacterView : public ZvView {
 public:
  explicit VoHandWritingCharacterView(const ZvRect &frame = ZvRect(),
                                      VoHWSizeForHeight sizeForHeight = VoHWFontSizeForHeight);
  bool isFlipped() const override { return true; }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void mouseDown(const ZvEvent &e) override;
  bool acceptsFirstMouse() const { return true; }

  VoHandWritingCharacterViewCell &cell() { return m_cell; }
  double pointSize() const;
  const std::optional<ZvFont> &font() const { return m_cell.font(); }
  void setFont(const ZvFont &font);
  void setAction(std::function<void(VoHandWritingCharacterView *)> a) { m_action = std::move(a); }

 private:
  VoHandWritingCharacterViewCell m_cell;
  VoHWSizeForHeight m_sizeForHeight;
  std::function<void(VoHandWritingCharacterView *)> m_action;
};

// The read-only information text: selectable and copyable only.
class VoHandWritingCharInfoView : public ZvView {
 public:
  using ZvView::ZvView;
  bool needsPanelToBecomeKey() const override { return false; }
  bool dragSelectionWithEvent() const { return false; }
  bool acceptsDrop() const { return false; }
  bool prepareForDragOperation() const { return false; }
  const std::u16string &string() const { return m_text; }
  void setString(const std::u16string &t) { m_text = t; setNeedsDisplay(); }
  // Selected range in UTF-16 units.
  void setSelectedRange(ZvRange r) { m_selection = r; }
  // Only "copy:" can be enabled, and only with a selection.
  bool validateMenuItem(const std::string &action) const;
  std::u16string copy() const;

 private:
  std::u16string m_text;
  ZvRange m_selection;
};

// ---- the grouped character grid

class VoHandWritingGroupCharView;

class VoHandWritingGroupCharViewDelegate {
 public:
  virtual ~VoHandWritingGroupCharViewDelegate() = default;
  virtual int64_t numberOfGroups() = 0;
  virtual std::optional<std::u16string> titleOfGroup(int64_t group) = 0;
  // group -1: the characters outside any group.
  virtual int64_t numberOfCharacterInGroup(int64_t group) = 0;
  virtual std::optional<VoHWCellValue> characterAtIndexInGroup(int64_t index, int64_t group) = 0;
  virtual void handWritingGroupCharaViewSelectionDidChange(VoHandWritingGroupCharView *view) { (void)view; }
};

class VoHandWritingGroupCharView : public ZvView, public ZvKeyResponder {
 public:
  struct Group {
    std::u16string title;
    int32_t count = 0;
  };

  explicit VoHandWritingGroupCharView(const ZvRect &frame = ZvRect());

  bool isFlipped() const override { return true; }
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void mouseDown(const ZvEvent &e) override;
  bool acceptsFirstResponder() const override { return true; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool acceptsFirstMouse() const { return true; }
  bool performKeyAction(const std::string &action) override;

  VoHandWritingCandidateCell &cell() { return m_cell; }
  void setDelegate(VoHandWritingGroupCharViewDelegate *d) { m_delegate = d; }
  VoHandWritingGroupCharViewDelegate *delegate() const { return m_delegate; }
  void setDoubleAction(std::function<void(VoHandWritingGroupCharView *)> a) { m_doubleAction = std::move(a); }
  ZvSize cellSize() const { return m_cellSize; }
  void setCellSize(ZvSize s) { m_cellSize = s; }
  void setFont(std::optional<ZvFont> f) { m_cell.setFont(std::move(f)); }
  double groupHeight() const { return m_groupHeight; }

  void reloadData();
  int64_t numberOfGroups() const { return int64_t(m_groups.size()); }
  int64_t numberOfColumns() const { return m_columns; }
  int64_t numberOfRows();
  int64_t numberOfCharactersInGroup(int64_t g) const;
  int64_t numberOfRowsInGroup(int64_t g) const;
  std::optional<std::u16string> titleForGroup(int64_t g) const;
  int64_t rowForGroup(int64_t g) const;
  int64_t groupAtRow(int64_t row) const;
  bool isGroupRow(int64_t row) const;
  int64_t indexAtRow(int64_t row, int64_t column);
  std::optional<VoHWCellValue> characterAtRow(int64_t row, int64_t column);
  ZvRect rectForGroup(int64_t g) const;
  ZvRect rectAtRow(int64_t row);
  int64_t rowAtPoint(ZvPoint p) const;
  int64_t columnAtPoint(ZvPoint p) const;
  // The group whose title is pinned to the top of the visible area (set before drawing).
  void updateFloatingGroup();
  int64_t floatingGroup() const { return m_floatingGroup; }

  void selectAtRow(int64_t row, int64_t column);
  void selectAtIndex(int64_t index, int64_t group);
  void deselect();
  int64_t selectedRow() const { return m_selectedRow; }
  int64_t selectedColumn() const { return m_selectedColumn; }
  int64_t selectedGroup() const { return groupAtRow(m_selectedRow); }
  int64_t selectedIndex() { return indexAtRow(m_selectedRow, m_selectedColumn); }
  void selectionDidChange();
  void scrollRowToVisible(int64_t row);
  void drawGroup(ZvCanvas &canvas, int64_t group, const ZvRect &rect);

  void moveLeft();
  void moveRight();
  void moveUp();
  void moveDown();
  void insertNewline();

 private:
  int64_t outsideRows() const;
  bool qualifies(int64_t r, int64_t c) { return characterAtRow(r, c).has_value(); }
  void selectByKey(int64_t r, int64_t c);

  VoHandWritingCandidateCell m_cell;
  VoHandWritingGroupCharViewDelegate *m_delegate = nullptr;
  std::vector<Group> m_groups;
  int64_t m_countOutOfGroup = 0;
  ZvSize m_cellSize{38, 38};
  double m_groupHeight = 0;
  int64_t m_columns = 0;
  int64_t m_rows = 0;
  int64_t m_selectedRow = -1, m_selectedColumn = -1;
  std::function<void(VoHandWritingGroupCharView *)> m_doubleAction;
  int64_t m_floatingGroup = 0;
};

#endif
