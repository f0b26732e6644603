/*
 * Carries an edit from a key press to the document and back to the table. The key field turns a
 * native scan code into a virtual key, the dialog merges it into a copy of the record it was
 * given, and the window passes that copy to its BDDocument once the dialog is accepted. The table
 * holds display text only: refresh() rebuilds it from the document after a change and also sets
 * buttons, title and modified mark. Table rows and record indexes are the same numbers, so both
 * must keep one order. Closing the window goes through save() when the user asks for it, and a
 * failed or cancelled save keeps the window open.
 */
#include "BDQtWindow.h"
#include "ZvQtControls.h"
#include "ZvQtPanels.h"

#include "Votra/VoKeylayout.h"

#include <sys/stat.h>

#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

namespace {

QString Text(const std::string &key) { return QString::fromStdString(BDLocalizedString(key)); }

// Replaces the first "%@" only, and returns a text without one unchanged. The inserted value is
// not searched again, so a file name that contains "%@" stays as it is.
QString Fill(const std::string &key, const std::string &value) {
  std::string s = BDLocalizedString(key);
  if (size_t at = s.find("%@"); at != std::string::npos) s.replace(at, 2, value);
  return QString::fromStdString(s);
}

// Modifiers 5 (Ctrl 4 and Shift 1) with a key named "A" give "Ctrl+Shift+A".
std::string KeyText(uint8_t key, uint8_t modifiers) {
  const std::string mods = BDModifierNames(modifiers);
  return mods.empty() ? BDKeyName(key) : mods + "+" + BDKeyName(key);
}

void Warn(QWidget *parent, const std::string &message) {
  QMessageBox box(QMessageBox::Warning, Text("kBindora_Title"), QString::fromStdString(message), QMessageBox::NoButton,
                  parent);
  box.addButton(Text("kBindora_OK"), QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

// Ctrl+Shift gives 4 | 1 = 5. Other Qt modifiers, such as the keypad flag, are dropped, so they
// don't reach the file.
uint8_t BDModifiersOfQt(Qt::KeyboardModifiers modifiers) {
  uint8_t m = 0;
  if (modifiers & Qt::ShiftModifier) m |= 1;
  if (modifiers & Qt::AltModifier) m |= 2;
  if (modifiers & Qt::ControlModifier) m |= 4;
  if (modifiers & Qt::MetaModifier) m |= 8;
  return m;
}

// Strong focus lets both a click and Tab reach the field. Without setAutoDefault(false), Qt would
// make a push button in a dialog the one that Return presses while it has the focus.
BDKeyField::BDKeyField(QWidget *parent) : QPushButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAutoDefault(false);
  setText(Text("kBindora_NoKey"));
}

// The key is stored before the callback runs, because the dialog's callback reads
// keyAndModifiers() to decide whether OK is enabled.
void BDKeyField::setKey(uint8_t key, uint8_t modifiers) {
  m_key = {key, modifiers};
  setText(QString::fromStdString(KeyText(key, modifiers)));
  if (keyDidChange) keyDidChange();
}

// Key presses end here and are not passed to QPushButton. That is why Space doesn't click the
// field, Tab doesn't leave it and Escape doesn't close the dialog while it has the focus; all
// three can be assigned.
bool BDKeyField::event(QEvent *event) {
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept();  // the window's shortcuts do not take the key being assigned
    return true;
  }
  if (event->type() != QEvent::KeyPress) return QPushButton::event(event);
  auto *k = static_cast<QKeyEvent *>(event);
  switch (k->key()) {
    // Holding Ctrl and pressing A arrives as two presses. The first is swallowed here, and the
    // second brings Ctrl along in modifiers().
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_Super_L:
    case Qt::Key_Super_R: case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_Hyper_L: case Qt::Key_Hyper_R:
      return true;  // a modifier alone is no key yet
    default: break;
  }
  // X key codes are evdev codes plus 8.
  const int code = k->nativeScanCode() > 8 ? VoEvdevToVirtualKey(static_cast<int>(k->nativeScanCode()) - 8) : -1;
  // Scan code 38 is looked up as evdev code 30; codes up to 8 have no evdev counterpart and become
  // -1. A key outside 0 to 127 beeps and leaves the previously assigned key in place.
  if (code < 0 || code > 127) {
    QApplication::beep();
    return true;
  }
  setKey(static_cast<uint8_t>(code), BDModifiersOfQt(k->modifiers()));
  return true;
}

// Keeps a copy of the initial record, so the caller's record is untouched until it takes record().
// With hasKey false the initial key is not shown, and OK waits for a press.
BDBindingDialog::BDBindingDialog(const IMKeyCmdRec &initial, bool hasKey, QWidget *parent)
    : QDialog(parent), m_initial(initial) {
  setWindowTitle(Text("kBindora_BindingTitle"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Text("kBindora_PressKey"), this));
  auto *form = new QFormLayout;
  m_key = new BDKeyField(this);
  m_key->setObjectName("keyField");
  if (hasKey) m_key->setKey(initial.key, initial.modifiers);
  form->addRow(Text("kBindora_Key"), m_key);
  m_direction = new QComboBox(this);
  m_direction->setObjectName("directionPopUp");
  // The direction value travels as item data, and record() reads that instead of the index, since
  // the two differ for an added fourth entry.
  for (uint8_t d = 0; d <= 2; ++d) m_direction->addItem(QString::fromStdString(BDDirectionName(d)), d);
  // A direction above 2 gets an entry of its own at index 3, so accepting the dialog keeps it.
  // With 7 the list holds 0, 1, 2 and 7.
  if (initial.dir <= 2) m_direction->setCurrentIndex(initial.dir);
  else m_direction->addItem(QString::fromStdString(BDDirectionName(initial.dir)), initial.dir);
  if (initial.dir > 2) m_direction->setCurrentIndex(3);
  form->addRow(Text("kBindora_Direction"), m_direction);
  m_command = new QComboBox(this);
  m_command->setObjectName("commandPopUp");
  std::vector<uint32_t> commands = BDNamedCommands();
  // A command without a name is appended for the same reason: otherwise accepting would replace it
  // with another. Zero is not appended; if it has no name either, the box stays on its first entry
  // and record() returns that command.
  if (std::find(commands.begin(), commands.end(), initial.cmd) == commands.end() && initial.cmd != 0)
    commands.push_back(initial.cmd);
  for (uint32_t c : commands) {
    m_command->addItem(QString::fromStdString(BDCommandName(c)), c);
    if (c == initial.cmd) m_command->setCurrentIndex(m_command->count() - 1);
  }
  form->addRow(Text("kBindora_Command"), m_command);
  layout->addLayout(form);
  auto *buttons = new QHBoxLayout;
  auto *cancel = new QPushButton(Text("kBindora_Cancel"), this);
  m_ok = new QPushButton(Text("kBindora_OK"), this);
  m_ok->setObjectName("bindingOKButton");
  cancel->setAutoDefault(false);
  // With autoDefault off on both buttons, Return in a combo box doesn't close the dialog by
  // accident.
  m_ok->setAutoDefault(false);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(m_ok);
  layout->addLayout(buttons);
  // The setKey() call above ran before any callback was installed, so the starting state of OK has
  // to be set by hand.
  m_ok->setEnabled(hasKey);
  m_key->keyDidChange = [this] { m_ok->setEnabled(m_key->keyAndModifiers().has_value()); };
  QObject::connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  m_key->setFocus();
}

// Starts from the initial record so that fields the dialog doesn't show, such as option, survive a
// change.
IMKeyCmdRec BDBindingDialog::record() const {
  IMKeyCmdRec r = m_initial;
  if (auto k = m_key->keyAndModifiers()) {
    r.key = k->first;
    r.modifiers = k->second;
  }
  r.dir = static_cast<uint8_t>(m_direction->currentData().toUInt());
  r.cmd = m_command->currentData().toUInt();
  return r;
}

BDQtWindow::BDQtWindow(BDDocument document, QWidget *parent) : QMainWindow(parent), m_document(std::move(document)) {
  auto *central = new QWidget(this);
  auto *layout = new QVBoxLayout(central);
  m_table = new ZvQtTableView({{"key", BDLocalizedString("kBindora_Key")},
                              {"modifiers", BDLocalizedString("kBindora_Modifiers")},
                              {"direction", BDLocalizedString("kBindora_Direction")},
                              {"command", BDLocalizedString("kBindora_Command")}},
                             central);
  m_table->setObjectName("bindingTable");
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  // The callback uses m_change and m_delete, which are created further down. Rows first appear in
  // the refresh() at the end of the constructor, when both exist.
  m_table->selectionDidChange = [this] {
    m_change->setEnabled(selectedRow().has_value());
    m_delete->setEnabled(selectedRow().has_value());
  };
  m_table->doubleAction = [this](int) { changeKey(); };
  layout->addWidget(m_table, 1);
  auto *buttons = new QHBoxLayout;
  m_change = new QPushButton(Text("kBindora_ChangeKey"), central);
  m_add = new QPushButton(Text("kBindora_Add"), central);
  m_delete = new QPushButton(Text("kBindora_Delete"), central);
  m_save = new QPushButton(Text("kBindora_Save"), central);
  QObject::connect(m_change, &QPushButton::clicked, this, [this] { changeKey(); });
  QObject::connect(m_add, &QPushButton::clicked, this, [this] { addBinding(); });
  QObject::connect(m_delete, &QPushButton::clicked, this, [this] { deleteBinding(); });
  QObject::connect(m_save, &QPushButton::clicked, this, [this] { save(); });
  buttons->addWidget(m_change);
  buttons->addWidget(m_add);
  buttons->addWidget(m_delete);
  buttons->addStretch(1);
  buttons->addWidget(m_save);
  layout->addLayout(buttons);
  setCentralWidget(central);

  QMenu *file = menuBar()->addMenu(Text("kBindora_FileMenu"));
  file->addAction(Text("kBindora_SaveMenuItem"), QKeySequence::Save, this, [this] { save(); });
  file->addSeparator();
  file->addAction(Text("kBindora_CloseMenuItem"), QKeySequence::Close, this, [this] { close(); });
  // Quit closes the windows instead of ending the application directly, so closeEvent() can still
  // ask about unsaved changes or refuse.
  file->addAction(Text("kBindora_QuitMenuItem"), QKeySequence::Quit, qApp, [] { QApplication::closeAllWindows(); });
  resize(640, 520);
  refresh();
}

std::optional<size_t> BDQtWindow::selectedRow() const {
  std::vector<int> rows = m_table->selectedRowIndexes();
  if (rows.empty() || rows.front() < 0) return std::nullopt;
  return static_cast<size_t>(rows.front());
}

// The selection is kept by index, not by record, and has to be read before the rows are removed.
void BDQtWindow::refresh() {
  const std::optional<size_t> keep = selectedRow();
  m_table->removeAllRows();
  for (const IMKeyCmdRec &r : m_document.records()) {
    int row = m_table->addRow();
    m_table->setText(row, "key", BDKeyName(r.key), false);
    m_table->setText(row, "modifiers", BDModifierNames(r.modifiers), false);
    m_table->setText(row, "direction", BDDirectionName(r.dir), false);
    m_table->setText(row, "command", BDCommandName(r.cmd), false);
  }
  // After deleting row 2 of 5, the record that moved up to row 2 is selected. After deleting row
  // 4, the last, 4 < 4 fails and nothing is selected.
  if (keep && *keep < m_document.records().size()) m_table->selectRow(static_cast<int>(*keep));
  m_change->setEnabled(selectedRow().has_value());
  m_delete->setEnabled(selectedRow().has_value());
  m_add->setEnabled(m_document.records().size() < kVoKeyCmdTblMaxRecords);
  // Qt shows the modified mark where the title has "[*]", so setWindowModified() depends on this
  // placeholder.
  setWindowTitle(QString::fromStdString(m_document.displayName()) + QStringLiteral("[*]"));
  setWindowModified(m_document.isDocumentEdited());
}

// The document is touched only after the dialog is accepted. Accepting it without a change doesn't
// mark the document edited, as BDDocument::set() compares the records first.
void BDQtWindow::changeKey() {
  std::optional<size_t> row = selectedRow();
  if (!row) return;
  BDBindingDialog dialog(m_document.records()[*row], true, this);
  if (dialog.exec() != QDialog::Accepted) return;
  m_document.set(*row, dialog.record());
  refresh();
}

void BDQtWindow::addBinding() {
  IMKeyCmdRec initial{0, 0, 2, 0, 0};
  // A selected binding serves as the pattern: the new one starts with its direction and command,
  // but its key has to be pressed anew.
  if (std::optional<size_t> row = selectedRow()) initial = m_document.records()[*row];
  BDBindingDialog dialog(initial, false, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // refresh() disables the Add button at the record limit, but this method is public and can be
  // called without the button, so the refusal is handled here too.
  if (!m_document.add(dialog.record())) {
    Warn(this, BDLocalizedString("kBindora_TableFull"));
    return;
  }
  refresh();
  // refresh() has just restored the old selection, so the new binding is selected afterwards;
  // add() appends, which makes it the last row.
  m_table->selectRow(static_cast<int>(m_document.records().size() - 1));
}

// Deletes without asking. The file itself stays unchanged until save().
void BDQtWindow::deleteBinding() {
  std::optional<size_t> row = selectedRow();
  if (!row) return;
  m_document.remove(*row);
  refresh();
}

// The name is asked for only when the document is a template; otherwise it stays empty and
// BDDocument::save() ignores it.
bool BDQtWindow::save() {
  std::string name;
  if (m_document.isTemplate()) {
    QDialog sheet(this);
    sheet.setWindowTitle(Text("kBindora_SaveTitle"));
    auto *layout = new QVBoxLayout(&sheet);
    auto *message = new QLabel(Text("kBindora_SaveMessage"), &sheet);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *form = new QFormLayout;
    auto *field = new QLineEdit(QString::fromStdString(m_document.copyName()), &sheet);
    field->setObjectName("saveNameField");
    ZvQtSetPlainLetters(field);  // a file name
    field->selectAll();
    form->addRow(Text("kBindora_SaveName"), field);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(Text("kBindora_Cancel"), &sheet);
    auto *ok = new QPushButton(Text("kBindora_Save"), &sheet);
    ok->setObjectName("saveOKButton");
    ok->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(field, &QLineEdit::textChanged, ok, [ok](const QString &t) { ok->setEnabled(!t.trimmed().isEmpty()); });
    QObject::connect(ok, &QPushButton::clicked, &sheet, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &sheet, &QDialog::reject);
    // The same sheet is run again when the user declines to replace a file, so the typed name is
    // still there to edit.
    for (;;) {
      if (sheet.exec() != QDialog::Accepted) return false;
      name = field->text().trimmed().toStdString();
      struct stat st {};
      // A failing stat() counts as a free name. Names with "/" or a leading "." are not checked
      // here; BDDocument::save() refuses them and the message appears below.
      if (::stat(BDDocument::copyPath(name).c_str(), &st) != 0) break;
      QMessageBox box(QMessageBox::Warning, Text("kBindora_Title"), Fill("kBindora_ReplaceFormat", name),
                      QMessageBox::NoButton, this);
      QPushButton *replace = box.addButton(Text("kBindora_Replace"), QMessageBox::AcceptRole);
      box.addButton(Text("kBindora_Cancel"), QMessageBox::RejectRole);
      box.exec();
      // Anything but Replace, Escape included, goes back to the name sheet.
      if (box.clickedButton() == replace) break;
    }
  }
  std::string error;
  if (!m_document.save(name, &error)) {
    Warn(this, error);
    return false;
  }
  // A copy changes the document's path, so the title has to be rebuilt along with the modified
  // mark.
  refresh();
  return true;
}

void BDQtWindow::closeEvent(QCloseEvent *event) {
  if (m_document.isDocumentEdited()) {
    const ZvSaveChangesAnswer answer =
        ZvQtAskToSaveChanges(this, Text("kBindora_Title"), Fill("kBindora_SaveChangesFormat", m_document.displayName()),
                             Text("kBindora_SaveChangesMessage"), Text("kBindora_Save"), Text("kBindora_DontSave"),
                             Text("kBindora_Cancel"));
    // save() runs only for the Save answer, and false from it means a cancelled name sheet or a
    // failed write; both keep the window and its changes. Discarding falls through to the normal
    // close.
    if ((answer == ZvSaveChangesAnswer::Save && !save()) || answer == ZvSaveChangesAnswer::Cancel) {
      event->ignore();
      return;
    }
  }
  QMainWindow::closeEvent(event);
}
