// The standard controls of the tools on Qt 6 Widgets, shaped after what the tools' Parts
// expect of them: tagged pop-ups with represented objects and separators, check boxes,
// radio groups by tag, text fields, an outline with group rows, a table with group rows
// and columns by identifier, split views whose first divider a delegate clamps, scroll
// views, and tracking areas (entered/exited callbacks over a widget). No moc: signals are
// connected to lambdas. Main thread only; needs a QApplication.
#ifndef ZV_QT_CONTROLS_H
#define ZV_QT_CONTROLS_H

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QVBoxLayout;

QString ZvQt(const std::string &utf8);
std::string ZvStd(const QString &s);

// Japanese text in one Japanese face whatever the locale: the application font lists an
// installed Japanese sans-serif family after its own, so that kana and kanji alike come from
// it (not each from whatever the locale's fallback picks). Runs by itself when the
// application object is created; further calls do nothing. The family chosen, empty when
// none is installed.
QString ZvQtUseJapaneseFace();

// Qt's own texts (file panels, standard buttons, the context menus of fields and lists) in
// Japanese whatever the locale, as every window of ours: installs Qt's Japanese translation
// (qtbase_ja.qm, Debian's qt6-translations-l10n). Runs by itself when the application object
// is created; further calls do nothing. Whether the translation is installed.
bool ZvQtUseJapaneseTexts();

// A pop-up button: items with tags and optional represented objects; separators.
class ZvQtPopUpButton : public QComboBox {
 public:
  explicit ZvQtPopUpButton(QWidget *parent = nullptr);
  void removeAllItems();
  void addItem(const std::string &title, int tag, const std::optional<std::string> &represented = std::nullopt);
  void addSeparator();
  int tagAt(int index) const;
  std::optional<std::string> representedObjectAt(int index) const;
  bool isSeparatorAt(int index) const;
  // -1 selects nothing (the button shows no title).
  void selectItemAtIndex(int index);
  bool selectItemWithTag(int tag);
  int indexOfSelectedItem() const { return currentIndex(); }
  int selectedTag() const { return tagAt(currentIndex()); }
  // Called when the user (or performClick) picks an item.
  std::function<void(int index)> action;
  void performSelect(int index);  // as a user's choice
};

class ZvQtCheckBox : public QCheckBox {
 public:
  explicit ZvQtCheckBox(const std::string &title, QWidget *parent = nullptr);
  bool isOn() const { return isChecked(); }
  void setOn(bool on);
  std::function<void(bool on)> action;
};

// Radio buttons in a column, chosen by tag.
class ZvQtRadioGroup : public QWidget {
 public:
  explicit ZvQtRadioGroup(QWidget *parent = nullptr);
  void addCell(const std::string &title, int tag);
  void selectCellWithTag(int tag);
  int selectedTag() const;  // -1 when none
  QWidget *cellWithTag(int tag) const;
  std::function<void(int tag)> action;

 private:
  QButtonGroup *m_group;
  QVBoxLayout *m_layout;
};

class ZvQtTextField : public QLineEdit {
 public:
  explicit ZvQtTextField(QWidget *parent = nullptr);
  std::string stringValue() const { return ZvStd(text()); }
  void setStringValue(const std::string &s) { setText(ZvQt(s)); }
  std::function<void(const std::string &)> textDidChange;
};

// A field that wants plain letters (romaji, a file name, a password, a code) declares it to
// the input method: Latin letters, no prediction, no capitals made for the user (hidden and
// kept out of any learning for a secret). Qt's IBus input context passes the input method no
// hints, so such a field also takes its keys itself, as Qt's own password fields do elsewhere.
void ZvQtSetPlainLetters(QWidget *field, bool secret = false);

// A one-level source list: group rows are headings that cannot be selected.
class ZvQtOutlineView : public QTreeWidget {
 public:
  explicit ZvQtOutlineView(QWidget *parent = nullptr);
  void addRow(const std::string &title, bool group, const std::string &iconPath = std::string());
  bool isGroupRow(int row) const;
  void selectRow(int row);  // without calling the selection callback
  int selectedRow() const;
  std::function<void(int row)> selectionDidChange;

 private:
  bool m_programmatic = false;
};

// A table with columns by identifier; group rows span the table and cannot be selected.
class ZvQtTableView : public QTableWidget {
 public:
  explicit ZvQtTableView(const std::vector<std::pair<std::string, std::string>> &columns, QWidget *parent = nullptr);
  int columnWithIdentifier(const std::string &identifier) const;
  std::string identifierOfColumn(int column) const;
  void removeAllRows();
  int addRow();  // the new row's index
  void addGroupRow(const std::string &title);
  bool isGroupRow(int row) const;
  void setText(int row, const std::string &identifier, const std::string &text, bool editable);
  std::string text(int row, const std::string &identifier) const;
  std::vector<int> selectedRowIndexes() const;
  void selectRow(int row);
  std::function<void()> selectionDidChange;
  std::function<void(int row)> doubleAction;
  // A committed edit of a text cell.
  std::function<void(int row, const std::string &identifier, const std::string &text)> cellDidCommit;

 private:
  std::vector<std::string> m_identifiers;
  bool m_loading = false;
};

// A split view whose first divider position passes through the delegate's clamp.
class ZvQtSplitView : public QSplitter {
 public:
  ZvQtSplitView(Qt::Orientation orientation, QWidget *parent = nullptr);
  // (proposed position, extent along the split, divider thickness) -> position.
  std::function<double(double, double, double)> constrainPosition;
  void setDividerPosition(int position);
  int dividerPosition() const;
  // The pane (0 or 1) that keeps its size when the split view is resized; the other one
  // takes the change.
  int keptPane = 0;

 protected:
  void resizeEvent(QResizeEvent *event) override;
};

class ZvQtScrollView : public QScrollArea {
 public:
  explicit ZvQtScrollView(QWidget *parent = nullptr);
};

// Mouse entered/exited callbacks of a widget (its whole rectangle).
class ZvQtTrackingArea : public QObject {
 public:
  ZvQtTrackingArea(QWidget *widget, std::function<void()> entered, std::function<void()> exited);
  QWidget *widget() const { return m_widget; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QWidget *m_widget;
  std::function<void()> m_entered, m_exited;
};

#endif
