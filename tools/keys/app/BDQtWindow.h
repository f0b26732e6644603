// Bindora's windows on Qt: the document window (the list of bindings; change a binding's
// key, add, delete, save), the binding sheet that takes the key pressed, and the save sheet
// that names the copy of a built-in file.
//
// Main thread only; needs a QApplication.
#ifndef BD_QT_WINDOW_H
#define BD_QT_WINDOW_H

#include "BDDocument.h"
#include "ZvQtControls.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>

#include <optional>

// Shows the key pressed while it has the focus (every key, Tab and Return included) and
// keeps it as a virtual key code and the file's modifier bits.
class BDKeyField : public QPushButton {
 public:
  explicit BDKeyField(QWidget *parent = nullptr);
  std::optional<std::pair<uint8_t, uint8_t>> keyAndModifiers() const { return m_key; }
  void setKey(uint8_t key, uint8_t modifiers);
  std::function<void()> keyDidChange;

 protected:
  bool event(QEvent *event) override;

 private:
  std::optional<std::pair<uint8_t, uint8_t>> m_key;
};

// The sheet of one binding: its key (pressed), direction and command.
class BDBindingDialog : public QDialog {
 public:
  BDBindingDialog(const IMKeyCmdRec &initial, bool hasKey, QWidget *parent);
  IMKeyCmdRec record() const;
  BDKeyField *keyField() { return m_key; }
  QPushButton *okButton() { return m_ok; }

 private:
  IMKeyCmdRec m_initial;
  BDKeyField *m_key;
  QComboBox *m_direction;
  QComboBox *m_command;
  QPushButton *m_ok;
};

class BDQtWindow : public QMainWindow {
 public:
  explicit BDQtWindow(BDDocument document, QWidget *parent = nullptr);
  BDDocument &document() { return m_document; }
  ZvQtTableView *table() { return m_table; }

  // Saving: in place, or for a built-in file as a named copy. True when saved.
  bool save();
  void changeKey();
  void addBinding();
  void deleteBinding();

 protected:
  // Unsaved changes: save, discard or stay open.
  void closeEvent(QCloseEvent *event) override;

 private:
  void refresh();
  std::optional<size_t> selectedRow() const;
  BDDocument m_document;
  ZvQtTableView *m_table = nullptr;
  QPushButton *m_change = nullptr, *m_add = nullptr, *m_delete = nullptr, *m_save = nullptr;
};

// The file's modifier bits of Qt's modifiers (bit 0 Shift, 1 Alt, 2 Ctrl, 3 Super).
uint8_t BDModifiersOfQt(Qt::KeyboardModifiers modifiers);

#endif
