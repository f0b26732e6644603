// Kanaform's windows on Qt: one document window per table (rule list, input and output
// fields, add, change and delete), the save sheet and the open sheet over the romaji-settings
// folders, and the application's menus (templates, open, save).
//
// Main thread only; needs a QApplication.
#ifndef KF_QT_WINDOW_H
#define KF_QT_WINDOW_H

#include "KFDocument.h"
#include "KFPanels.h"
#include "ZvQtControls.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>

#include <memory>

class KFQtWindow : public QMainWindow, public KFDocumentUI {
 public:
  // Takes the document (which must have been made with this window's UI later set by
  // adopt) or makes an empty one.
  explicit KFQtWindow(QWidget *parent = nullptr);
  KFDocument &document() { return *m_document; }
  void adopt(std::unique_ptr<KFDocument> document);

  // Saving: with a file, in place; without, through the save sheet. True when saved.
  bool save();
  bool saveAs();

  ZvQtTextField *inputField() { return m_input; }
  ZvQtTextField *outputField() { return m_output; }
  ZvQtTableView *table() { return m_table; }
  QPushButton *addButton() { return m_add; }
  QPushButton *changeButton() { return m_change; }
  QPushButton *deleteButton() { return m_delete; }

  // KFDocumentUI.
  void beep() override;
  void showErrorAlert(const KFError &error) override;
  void showSymbolWarning(const KFError &error) override;
  bool confirmConflict(const std::u16string &title, const std::u16string &message) override;
  bool confirmUseImmediately(const std::u16string &title, const std::u16string &message) override;
  bool confirmOverwriteNewer(const std::u16string &title, const std::u16string &message) override;
  void documentDidChange() override;

 protected:
  // On activation the conflict versions beside the file are taken up.
  bool event(QEvent *event) override;
  // Unsaved changes: save, discard or stay open.
  void closeEvent(QCloseEvent *event) override;

 private:
  void buildMenus();
  std::unique_ptr<KFDocument> m_document;
  ZvQtTableView *m_table = nullptr;
  ZvQtTextField *m_input = nullptr;
  ZvQtTextField *m_output = nullptr;
  QPushButton *m_add = nullptr, *m_change = nullptr, *m_delete = nullptr;
  bool m_refreshing = false;
};

// The save sheet: a name field, the folder choice and OK (enabled for valid names only).
class KFSaveDialog : public QDialog {
 public:
  KFSaveDialog(KFSavePanel &panel, QWidget *parent);
  ZvQtTextField *nameField() { return m_name; }
  QPushButton *okButton() { return m_ok; }
  int result() const { return m_result; }

 private:
  KFSavePanel &m_panel;
  ZvQtTextField *m_name;
  QPushButton *m_ok;
  int m_result = 0;
};

// The open sheet: the tables of the three folders under group titles.
class KFOpenDialog : public QDialog {
 public:
  explicit KFOpenDialog(QWidget *parent);
  ZvQtTableView *table() { return m_table; }
  QPushButton *okButton() { return m_ok; }
  int result() const { return m_result; }

 private:
  ZvQtTableView *m_table;
  QPushButton *m_ok;
  int m_result = 0;
};

// Opens a file or template into a new window (asks for templates); null on failure.
KFQtWindow *KFOpenInWindow(const std::string &path);

#endif
