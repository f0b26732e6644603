// The date and time panel on Qt: the add-candidates check box, one tab per format list
// (sample texts, enabled boxes, add/edit/remove/up/down, row drags, the keyword line) and
// the editor sheet with its token field, locale and calendar pop-ups and AM/PM fields.
// Main thread only.
#ifndef SETTARA_SA_DATE_TIME_QT_H
#define SETTARA_SA_DATE_TIME_QT_H

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "SAQtPanel.h"
#include "SATableView.h"
#include "Settara/SADateTimeEditor.h"
#include "Settara/SADateTimeList.h"
#include "ZvQtControls.h"
#include "ZvQtPanels.h"

// The tokens of a format in a row: a field token is a button whose menu holds its
// alternatives (right-aligned titles where the model says so); literal text is shown as
// is. Tokens are selected by clicking (shift extends); Ctrl+C copies the selected tokens'
// pieces, Ctrl+V pastes text at the end of the selection (a beep when refused).
class SATokenField : public QWidget {
 public:
  explicit SATokenField(SADateTimeEditor *editor, QWidget *parent = nullptr);
  void reload();
  std::function<void()> tokensDidChange;
  // [first, last) of the selected tokens; empty when none.
  std::pair<size_t, size_t> selection() const { return {m_first, m_last}; }
  void selectTokens(size_t first, size_t last);
  QToolButton *tokenButton(size_t token) const;
  void copy();
  void paste();

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  SADateTimeEditor *m_editor;
  std::vector<QToolButton *> m_tokens;
  size_t m_first = 0, m_last = 0;
};

// The editor sheet of one list kind.
class SADateTimeEditorSheet : public ZvQtSheet {
 public:
  SADateTimeEditorSheet(bool dateEditor, QWidget *parent);
  void setup(const SADateTimeFormat *format);
  SADateTimeEditor &editor() { return m_editor; }
  SATokenField *tokenField() const { return m_tokens; }
  ZvQtPopUpButton *localePopUp() const { return m_locale; }
  ZvQtPopUpButton *calendarPopUp() const { return m_calendar; }
  ZvQtTextField *amField() const { return m_am; }
  ZvQtTextField *pmField() const { return m_pm; }
  QPushButton *okButton() const { return m_ok; }
  QLabel *sampleLabel() const { return m_sample; }
  void update();

 private:
  SADateTimeEditor m_editor;
  SATokenField *m_tokens = nullptr;
  ZvQtPopUpButton *m_locale = nullptr, *m_calendar = nullptr;
  ZvQtTextField *m_am = nullptr, *m_pm = nullptr;
  QLabel *m_sample = nullptr;
  QPushButton *m_ok = nullptr;
};

// A table whose rows move by dragging within it.
class SADateTimeTable : public SATableView {
 public:
  explicit SADateTimeTable(QWidget *parent);
  // (dragged row, target gap 0..count) -> accepted.
  std::function<bool(size_t, size_t)> rowDropped;

 protected:
  void startDrag(Qt::DropActions supported) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

 private:
  size_t gapAt(const QPoint &pos) const;
};

class SADateTimeListView : public QWidget {
 public:
  SADateTimeListView(std::string key, bool dateList, QWidget *parent);
  void setupItems();
  SADateTimeList &list() { return m_list; }
  SADateTimeTable *table() const { return m_table; }
  SADateTimeEditorSheet *editorSheet() const { return m_sheet; }
  QPushButton *button(const char *name) const;
  QLabel *keywordField() const { return m_keywords; }
  void add();
  void edit();
  void reload();

 private:
  void openEditor(const SADateTimeFormat *format, std::optional<size_t> context);
  void updateButtons();
  std::string m_key;
  SADateTimeList m_list;
  SADateTimeTable *m_table = nullptr;
  QLabel *m_keywords = nullptr;
  SADateTimeEditorSheet *m_sheet = nullptr;
  bool m_dateList;
  bool m_reloading = false;
};

class SADateTimeController : public SAPanelController, public SAQtPanel {
 public:
  explicit SADateTimeController(const ZvPlistValue &info);
  QWidget *loadView(const std::string &nibName) override;
  void setupItems() override;
  SADateTimeListView *dateList() const { return m_date; }
  SADateTimeListView *timeList() const { return m_time; }
  ZvQtCheckBox *addDateTimeCheck() const { return m_check; }

 private:
  QTabWidget *m_tabs = nullptr;
  SADateTimeListView *m_date = nullptr, *m_time = nullptr;
  ZvQtCheckBox *m_check = nullptr;
};

#endif
