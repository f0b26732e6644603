// GWCharacterMatrixView: the palette's character grid. Rows of equal cells, optionally in
// titled sections (group rows), laid out from the width of the view; one selected cell,
// moved by the mouse and the arrow commands; a floating section header; a double action;
// a press held still for 0.2 s drags the character. Copy commands, the context menu and the
// drag source with data made on demand (GWCharacterPasteboard.cpp).
//
// GWCharacterMatrixGroup: the record of one group row. GWTableView / GWTableRowView: the
// selection rule and the group-row look of the palette's lists.
//
// The data source and the delegate are not retained; every data source answers nothing for
// any cell out of range (the grid asks with −1, −1 after an empty selection). Main thread
// only: the grid draws on the main thread, its data sources are main-thread objects.
#ifndef GW_CHARACTER_MATRIX_VIEW_H
#define GW_CHARACTER_MATRIX_VIEW_H

#include "GWCharacter.h"
#include "GWCharacterCell.h"
#include "VoInputPalette.h"
#include "ZvAppKit.h"
#include "ZvControls.h"
#include "ZvPasteboard.h"
#include "ZvRunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

inline constexpr const char *kGWCharacterMatrixViewSelectionWillChangeNotification =
    "kGWCharacterMatrixViewSelectionWillChange";
inline constexpr const char *kGWCharacterMatrixViewSelectionDidChangeNotification =
    "kGWCharacterMatrixViewSelectionDidChange";
inline constexpr const char *kGWCharacterPasteboardType = "jp.pellavorni.InputPalette.Character";

// Modifier bits of a mouse event that keep the grid from tracking.
inline constexpr uint64_t kGWControlKeyMask = 0x40000;
inline constexpr uint64_t kGWCommandKeyMask = 0x100000;

class GWCharacterMatrixView;

class GWCharacterMatrixGroup {
 public:
  static std::shared_ptr<GWCharacterMatrixGroup> matrixGroupWithRow(int64_t row) {
    return std::make_shared<GWCharacterMatrixGroup>(row);
  }
  explicit GWCharacterMatrixGroup(int64_t row) : m_row(row) {}
  int64_t row() const { return m_row; }
  double position() const { return m_position; }
  void setPosition(double p) { m_position = p; }
  double height() const { return m_height; }
  void setHeight(double h) { m_height = h; }

 private:
  double m_position = 0;
  double m_height = 0;
  int64_t m_row;
};

class GWCharacterMatrixDataSource {
 public:
  virtual ~GWCharacterMatrixDataSource() = default;
  virtual int64_t numberOfRowsInCharacterMatrixView(GWCharacterMatrixView &view) = 0;
  virtual int64_t numberOfColumnsInCharacterMatrixView(GWCharacterMatrixView &view) = 0;
  // Nothing for an empty cell, a group row and any row or column out of range.
  virtual std::optional<GWCharacter> characterMatrixViewCharacterValue(GWCharacterMatrixView &view, int64_t row,
                                                                       int64_t column) = 0;
  // Whether the source answers characterMatrixViewIsGroupRow (no group rows otherwise).
  virtual bool respondsToIsGroupRow() const { return false; }
  virtual bool characterMatrixViewIsGroupRow(GWCharacterMatrixView &, int64_t) { return false; }
  // The title of a group row; nothing stands for an object that is not a string.
  virtual std::optional<std::u16string> characterMatrixViewGroupAtRow(GWCharacterMatrixView &, int64_t) {
    return std::nullopt;
  }
};

class GWCharacterMatrixDelegate {
 public:
  virtual ~GWCharacterMatrixDelegate() = default;
  virtual void characterMatrixViewSelectionWillChange(const ZvNotification &) {}
  virtual void characterMatrixViewSelectionDidChange(const ZvNotification &) {}
  // Whether the delegate answers the menu message.
  virtual bool respondsToMenuForCharacter() const { return false; }
  virtual bool characterMatrixViewMenu(GWCharacterMatrixView &, ZvMenu &, const GWCharacter &, int64_t, int64_t) {
    return false;
  }
  virtual std::optional<std::string> labelForRow(int64_t) { return std::nullopt; }
  virtual std::optional<std::string> labelForColumn(int64_t) { return std::nullopt; }
};

class GWCharacterMatrixView : public VoPaletteView {
 public:
  using Action = std::function<void(GWCharacterMatrixView *sender)>;

  explicit GWCharacterMatrixView(const ZvRect &frame = ZvRect());
  ~GWCharacterMatrixView() override;

  bool isFlipped() const override { return true; }
  bool acceptsFirstMouse() const { return true; }
  bool needsPanelToBecomeKey() const override { return false; }
  bool acceptsFirstResponder() const override { return true; }

  GWCharacterCell *characterCell() const { return m_characterCell.get(); }
  void setCharacterCell(std::unique_ptr<GWCharacterCell> cell) { m_characterCell = std::move(cell); }
  void setFont(GWFont font);
  void setUsesFontFallback(bool uses);

  GWCharacterMatrixDataSource *dataSource() const { return m_dataSource; }
  void setDataSource(GWCharacterMatrixDataSource *ds) { m_dataSource = ds; }
  GWCharacterMatrixDelegate *delegate() const { return m_delegate; }
  void setDelegate(GWCharacterMatrixDelegate *d) { m_delegate = d; }

  // The double action (and the single one, kept for the owner). The target is the action's
  // receiver; a double action without target goes to the window's first responder.
  void setDoubleAction(Action a) { m_doubleAction = std::move(a); }
  void setAction(Action a) { m_action = std::move(a); }
  const Action &action() const { return m_action; }

  // Width of the vertical ruler that covers the content (0 without one).
  void setLeftMargin(double m) { m_leftMargin = std::max(0.0, m); }
  double leftMargin() const { return m_leftMargin; }

  int64_t numberOfRows() const { return m_rows; }
  int64_t numberOfColumns() const { return m_columns; }
  ZvSize cellSize() const { return m_cellSize; }
  int64_t selectedRow() const { return m_selectedRow; }
  int64_t selectedColumn() const { return m_selectedColumn; }
  int64_t trackingRow() const { return m_trackingRow; }
  int64_t trackingColumn() const { return m_trackingColumn; }
  bool isTracking() const { return m_tracking; }
  std::optional<GWCharacter> selectedCharacter();
  std::optional<GWCharacter> characterAt(int64_t row, int64_t column);

  // Layout.
  ZvSize calcFrameSize(ZvSize proposed, ZvSize *cellSize);
  void setFrame(const ZvRect &frame) override;
  int64_t columnAtPoint(ZvPoint p) const;
  int64_t rowAtPoint(ZvPoint p) const;
  ZvRect rectForRow(int64_t row, int64_t column) const;
  ZvRect rectForRow(int64_t row) const;
  std::vector<int64_t> rowsInRect(const ZvRect &r) const;

  // Groups.
  bool floatsGroupRows() const { return m_floatsGroupRows; }
  void setFloatsGroupRows(bool f) { m_floatsGroupRows = f; }
  bool isGroupRow(int64_t row) const;
  double groupHeight() const { return m_groupHeight; }
  void setGroupHeight(double h);
  double groupMargin() const { return m_groupMargin; }
  double groupFontSize() const { return m_groupFontSize; }
  void setGroupFontSize(double size);
  std::shared_ptr<GWCharacterMatrixGroup> groupAtPosition(double y) const;
  std::optional<std::u16string> groupAtRow(int64_t row);
  const std::vector<std::shared_ptr<GWCharacterMatrixGroup>> &groups() const { return m_groups; }
  std::optional<std::string> labelForRow(int64_t row);
  std::optional<std::string> labelForColumn(int64_t column);
  int64_t floatingGroupRow() const { return m_floatingGroupRow; }
  const ZvRect &floatingGroupRect() const { return m_floatingGroupRect; }
  void updateFloatingGroup(const ZvRect &visible);
  ZvRect adjustScroll(const ZvRect &proposed) override;

  // Reload.
  void reloadData();
  void noteNumberOfCharactersIsChanged();

  // Selection.
  void selectRow(int64_t row, int64_t column) { selectRow(row, column, false); }
  void selectRow(int64_t row, int64_t column, bool byUser);
  void deselectAll();
  void selectFirstCharacter();
  bool selectCharacter(const GWCharacter &c);
  bool scrollSelectionToVisible();
  void notifySelectionWillChange();
  void notifySelectionDidChange();
  bool becomeFirstResponder();
  bool resignFirstResponder();

  // Keys.
  void moveLeft();
  void moveRight();
  void moveUp();
  void moveDown();
  bool performKeyAction(const std::string &selector);

  // Mouse: the modifier bits of the event (Control 0x40000, Command 0x100000).
  void mouseDown(const ZvEvent &e) override { mouseDown(e, 0); }
  void mouseDown(const ZvEvent &e, uint64_t modifierFlags);
  void rightMouseDown(const ZvEvent &e) override;
  void trackingRow(int64_t row, int64_t column);

  // Drawing.
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  void drawRow(ZvCanvas &canvas, int64_t row, const ZvRect &rect);
  // The characters of the visible cells and the group titles, as the user sees them.
  std::vector<AccessibilityElement> accessibilityElements() const override;
  bool inLiveResize() const { return m_liveResize; }
  void setInLiveResize(bool live);

  // Pasteboard, menu and drag (GWCharacterPasteboard.cpp).
  void copy();
  void copyAsRTF();
  void copyAsPDF();
  std::shared_ptr<ZvMenu> menuForEvent(const ZvEvent &e) override;
  bool startDragging(const ZvEvent &e);
  void pasteboardProvideDataForType(ZvPasteboard &pasteboard, const std::string &type);
  uint32_t draggingSourceOperationMask() const { return kZvDragOperationCopy; }
  // Localised titles of the menu (the bundle's default table); the keys themselves without.
  void setLocalizer(std::function<std::string(const std::string &)> f) { m_localize = std::move(f); }

 private:
  void writeCharacterToPasteboard(const std::string &publicType);
  double rowHeight() const { return m_cellSize.height; }
  // The y and height of a row by walking the records.
  bool verticalExtent(int64_t row, double *y, double *h) const;
  void markCell(int64_t row, int64_t column);

  std::unique_ptr<GWCharacterCell> m_characterCell;
  ZvSize m_cellSize;
  GWCharacterMatrixDelegate *m_delegate = nullptr;
  GWCharacterMatrixDataSource *m_dataSource = nullptr;
  int64_t m_rows = 0, m_columns = 0;
  int64_t m_selectedRow = -1, m_selectedColumn = -1;
  int64_t m_trackingRow = -1, m_trackingColumn = -1;
  bool m_tracking = false;
  bool m_floatsGroupRows = false;
  int64_t m_floatingGroupRow = -1;
  ZvRect m_floatingGroupRect;
  double m_groupHeight = 0, m_groupMargin = 1.0, m_groupFontSize = 0;
  std::vector<std::shared_ptr<GWCharacterMatrixGroup>> m_groups;
  Action m_action, m_doubleAction;
  double m_leftMargin = 0;
  bool m_liveResize = false;
  std::function<std::string(const std::string &)> m_localize;
};

// The palette's list (the window layer's table view).
using GWTableView = ZvTableView;

// Draws the background of a list row: group rows in the palette's style.
class GWTableRowView : public ZvView {
 public:
  using ZvView::ZvView;
  bool isFlipped() const override { return m_flipped; }
  void setFlipped(bool f) { m_flipped = f; }
  bool isGroupRowStyle() const { return m_groupRowStyle; }
  void setGroupRowStyle(bool g) { m_groupRowStyle = g; }
  bool isFloating() const { return m_floating; }
  void setFloating(bool f) { m_floating = f; }
  bool dontUseOrignalBackground() const { return m_dontUseOrignalBackground; }
  void setDontUseOrignalBackground(bool v) { m_dontUseOrignalBackground = v; }
  void drawBackgroundInRect(ZvCanvas &canvas, const ZvRect &dirty);
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override { drawBackgroundInRect(canvas, dirty); }

 private:
  bool m_flipped = true, m_groupRowStyle = false, m_floating = false, m_dontUseOrignalBackground = false;
};

#endif
