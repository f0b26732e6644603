// The word register's window on Qt: the dictionary pop-up and the register and find tabs,
// showing the models of LRWordController. While Command (Control here) is held the
// part-of-speech buttons show their shortcuts: every key event of the window is looked at
// before the control with the focus takes it, and leaving the window hides them.
//
// Main thread only; needs a QApplication.
#ifndef LR_WINDOW_H
#define LR_WINDOW_H

#include "LRWordController.h"
#include "LXTextView.h"
#include "ZvQtControls.h"

#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <vector>

class LXHinshiBrowser;
class QLabel;
class QStackedWidget;
class QTabWidget;

// A part-of-speech button that draws its shortcut while Command is held.
class LRButtonCell : public QPushButton {
 public:
  LRButtonCell(const LRGridCell &cell, QWidget *parent);
  std::u16string shortCutString() const { return LRShortCutString(m_cell.keyEquivalent, m_cell.modifierMask); }
  void setCommandHeld(bool held);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  LRGridCell m_cell;
  bool m_commandHeld = false;
};

class LRWindow : public QWidget, public LRAlerts {
 public:
  explicit LRWindow(QWidget *parent = nullptr);
  ~LRWindow() override;

  LRWordController &controller() { return m_controller; }
  // Shows the models.
  void refresh();
  // The selected tab's reading field takes the focus (at start, on a tab switch and when a
  // word arrives).
  void initalizeFirstResponder();
  bool commandHeld() const { return m_commandHeld; }
  LRTextView *hyokiField() { return m_hyokiField; }

  // LRAlerts.
  bool confirmRegister(const LXError &error) override;
  void showError(const LXError &error) override;
  void showHelp();
  void activate() override;
  void changed() override { refresh(); }

 protected:
  bool event(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  // Return in a field registers (register tab) or searches (find tab) when that is possible.
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void flagsChanged(bool commandHeld);
  QWidget *buildRegisterTab();
  QWidget *buildFinderTab();

  LRWordController m_controller;
  bool m_commandHeld = false;
  bool m_refreshing = false;
  ZvQtPopUpButton *m_dicPopUp = nullptr;
  QTabWidget *m_tabView = nullptr;
  // Register tab.
  ZvQtTextField *m_yomiField = nullptr;
  LRTextView *m_hyokiField = nullptr;
  ZvQtRadioGroup *m_hinshiRadio = nullptr;
  QStackedWidget *m_hinshiTab = nullptr;
  std::vector<LRButtonCell *> m_hinshiMatrix;
  LXHinshiBrowser *m_hinshiBrowser = nullptr;
  QLabel *m_hintField = nullptr;
  ZvQtTextField *m_commentField = nullptr;
  QPushButton *m_registerButton = nullptr;
  QLabel *m_statusField = nullptr;
  // Find tab.
  ZvQtTextField *m_findYomiField = nullptr;
  ZvQtTableView *m_recordTable = nullptr;
  QLabel *m_messageField = nullptr;
  QPushButton *m_searchButton = nullptr;
  QPushButton *m_deleteButton = nullptr;
};

#endif
