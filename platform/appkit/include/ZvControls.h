// Standard controls of the window layer for custom-drawn windows: an editable text field, a
// pop-up button and a table (list) view. Each holds its own state and draws a plain stand-in
// through the canvas, so windows work and test without a screen; a backend with real
// controls (the Qt backend) shows one of its own over the view, its peer, which mirrors the
// state (changeCount() tells it when to look again) and reports the user's actions through
// the user...() operations, as the stand-in's mouse handling does without a peer.
//
// Main thread only.
#ifndef ZV_CONTROLS_H
#define ZV_CONTROLS_H

#include "ZvAppKit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A backend's control shown over a ZvControl.
class ZvControlPeer {
 public:
  virtual ~ZvControlPeer() = default;
  // Whether its control still exists (a closed window takes it along).
  virtual bool isRealized() const = 0;
  // Brings the control in step with the view's state.
  virtual void update() = 0;
};

class ZvControl : public ZvView {
 public:
  using ZvView::ZvView;
  bool isFlipped() const override { return true; }
  bool isEnabled() const { return m_enabled; }
  void setEnabled(bool on);
  // Counts the changes a peer has to show.
  uint64_t changeCount() const { return m_changes; }
  ZvControlPeer *peer() const { return m_peer.get(); }
  void setPeer(std::unique_ptr<ZvControlPeer> peer) { m_peer = std::move(peer); }
  bool hasLivePeer() const { return m_peer && m_peer->isRealized(); }

 protected:
  void didChange();

 private:
  bool m_enabled = true;
  uint64_t m_changes = 1;
  std::unique_ptr<ZvControlPeer> m_peer;
};

// A one-line editable text field. It takes the keyboard (a palette becomes key for it).
class ZvTextInput : public ZvControl {
 public:
  using ZvControl::ZvControl;
  const std::string &stringValue() const { return m_text; }
  void setStringValue(const std::string &text);
  const std::string &placeholderString() const { return m_placeholder; }
  void setPlaceholderString(const std::string &placeholder);
  // Asks the backend to give the field the keyboard focus (counted).
  void focus();
  uint64_t focusRequests() const { return m_focusRequests; }

  bool acceptsFirstResponder() const override { return isEnabled(); }
  bool needsPanelToBecomeKey() const override { return true; }
  std::u16string accessibilityLabel() const override;

  // What the user did: edited the text (textDidChange runs), pressed Return (action runs).
  void userDidEdit(const std::string &text);
  void userDidEnter();
  std::function<void()> action, textDidChange;

  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;

 private:
  std::string m_text, m_placeholder;
  uint64_t m_focusRequests = 0;
};

// A pop-up button: items with a tag, a title, a hidden flag and a represented object; one
// selected item; the action runs when the user chooses an item.
class ZvPopUpButton : public ZvControl {
 public:
  struct Item {
    int64_t tag = 0;
    std::string title;
    bool hidden = false;
    std::string representedObject;
  };
  using ZvControl::ZvControl;
  // The items may be changed in place; the peer compares them at each look.
  std::vector<Item> &items() { return m_items; }
  const std::vector<Item> &items() const { return m_items; }
  void addItem(Item item);
  void removeAllItems();
  void removeItemAtIndex(int64_t i);
  int64_t indexOfSelectedItem() const { return m_selected; }
  const Item *selectedItem() const;
  int64_t selectedTag() const { return selectedItem() ? selectedItem()->tag : -1; }
  bool selectItemWithTag(int64_t tag);
  void selectItemAtIndex(int64_t i);
  Item *itemWithTag(int64_t tag);
  // A shown item with that tag.
  bool showsTag(int64_t tag) const;
  void setAction(std::function<void()> a) { m_action = std::move(a); }
  void sendAction() {
    if (m_action) m_action();
  }
  // The user chooses the item with that tag (or at that index): selects it, sends the action.
  void chooseTag(int64_t tag) {
    if (selectItemWithTag(tag)) sendAction();
  }
  void userDidChooseItemAtIndex(int64_t i);

  std::u16string accessibilityLabel() const override;
  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  // Without a peer a click chooses the next shown item.
  void mouseDown(const ZvEvent &e) override;

 private:
  std::vector<Item> m_items;
  int64_t m_selected = -1;
  std::function<void()> m_action;
};

// A table of rows and text columns from a data source; group rows are headings that the
// delegate may refuse to select. The action runs when the user changes the selection, the
// double action when a row is double-clicked.
class ZvTableView : public ZvControl {
 public:
  struct Column {
    std::string identifier, title;
    double width = 100;
  };
  struct DataSource {
    std::function<int64_t()> numberOfRows;
    std::function<std::string(const std::string &column, int64_t row)> objectValue;
    std::function<bool(int64_t row)> isGroupRow;
  };
  struct Delegate {
    // Either rule may be missing; with neither, nothing is selected by selectFirstRow.
    std::function<std::set<int64_t>(const std::set<int64_t> &proposed)> selectionIndexesForProposedSelection;
    std::function<bool(int64_t row)> shouldSelectRow;
  };
  explicit ZvTableView(int64_t rows = 0) : m_rows(rows) {}
  explicit ZvTableView(const ZvRect &frame) : ZvControl(frame) {}

  // A fixed number of rows, for a table without a data source.
  void setNumberOfRows(int64_t rows);
  int64_t numberOfRows() const;
  void setColumns(std::vector<Column> columns);
  const std::vector<Column> &columns() const { return m_columns; }
  bool headerVisible() const { return m_header; }
  void setHeaderVisible(bool on);
  void setDataSource(std::optional<DataSource> source);
  void setDelegate(std::optional<Delegate> d) { m_delegate = std::move(d); }
  std::string objectValue(const std::string &column, int64_t row) const;
  bool isGroupRow(int64_t row) const;
  // The rows changed: the peer reads them again.
  void reloadData();
  uint64_t reloadCount() const { return m_reloads; }

  const std::set<int64_t> &selectedRowIndexes() const { return m_selection; }
  int64_t selectedRow() const { return m_selection.empty() ? -1 : *m_selection.begin(); }
  void deselectAll();
  void selectRowIndexes(std::set<int64_t> rows);
  void scrollRowToVisible(int64_t row);
  int64_t scrolledToRow() const { return m_scrolledTo; }
  // Selects the first row the delegate allows and scrolls to it; the row or −1.
  int64_t selectFirstRow();

  // What the user did: clicked a row (the delegate may refuse it; the action runs when the
  // selection changed) or double-clicked it (then the double action runs too).
  void userDidClickRow(int64_t row, int clickCount);
  std::function<void()> action;
  std::function<void(int64_t row)> doubleAction;

  void drawRect(ZvCanvas &canvas, const ZvRect &dirty) override;
  // Without a peer: a click on a drawn row.
  void mouseDown(const ZvEvent &e) override;
  static constexpr double kRowHeight = 18;

 private:
  int64_t m_rows = 0;
  std::vector<Column> m_columns{Column{}};
  bool m_header = false;
  std::optional<DataSource> m_source;
  std::optional<Delegate> m_delegate;
  std::set<int64_t> m_selection;
  int64_t m_scrolledTo = -1;
  uint64_t m_reloads = 1;
};

#endif
