/*
 * Shows a romaji table document in a Qt window and runs the dialogs that open, save and question
 * it. Edits go from the widgets' callbacks into the KFDocument, which answers through the
 * KFDocumentUI overrides; documentDidChange then rebuilds the list, fields, buttons and title from
 * the document, with m_refreshing stopping that rebuild from being taken for user input. The open
 * and save dialogs leave the decisions to KFOpenPanel and KFSavePanel and report a number: 1 for a
 * chosen path, 0 for cancel, -1 for going on to a general file dialog. A window is made before its
 * document, because the document needs it as its UI, and then takes it over through adopt.
 */
#include "KFQtWindow.h"
#include "ZvQtPanels.h"
#include "ZvQtText.h"

#include "Votra/VoFileDefaults.h"
#include "ZvPlist.h"

#include <pwd.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>

namespace {


// Takes the part of the account's gecos field before the first comma, so "Ann Example,Room 1"
// gives "Ann Example"; without a comma the whole field is used. An empty or null field falls back
// to the login name, and a user without a passwd entry gives an empty string.
std::u16string FullUserName() {
  if (passwd *pw = getpwuid(getuid())) {
    std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
    gecos = gecos.substr(0, gecos.find(','));
    return ZvPlistUTF16(gecos.empty() ? pw->pw_name : gecos);
  }
  return u"";
}

// The file panel in the editor's words: its labels, its buttons, the table files first.
void LocalizeFilePanel(QFileDialog &dialog, const char *acceptKey) {
  // The Qt dialog is forced first because native dialogs need not honour the labels and sidebar
  // set below.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setViewMode(QFileDialog::List);
  dialog.setLabelText(QFileDialog::LookIn, ZvQtString(KFLocalizedString("kKanaform_LookIn")));
  dialog.setLabelText(QFileDialog::FileName, ZvQtString(KFLocalizedString("kKanaform_FileName")));
  dialog.setLabelText(QFileDialog::FileType, ZvQtString(KFLocalizedString("kKanaform_FileType")));
  dialog.setLabelText(QFileDialog::Accept, ZvQtString(KFLocalizedString(acceptKey)));
  dialog.setLabelText(QFileDialog::Reject, ZvQtString(KFLocalizedString("kKanaform_CancelButton")));
  // Each filter is a title with its pattern in parentheses, here (*.nrset) and (*); Qt reads the
  // pattern from there, and the first filter is the one active at the start.
  dialog.setNameFilters({ZvQtString(KFLocalizedString("kKanaform_TableFiles")) + " (*." + kKFRomajiSettingExtension + ")",
                         ZvQtString(KFLocalizedString("kKanaform_AllFiles")) + " (*)"});
  // The user's own places (no "Computer"), starting in the personal tables' folder.
  QList<QUrl> places{QUrl::fromLocalFile(QDir::homePath())};
  // Folders that are unset or not yet created are left out of the sidebar.
  for (const std::string &folder : {VoFileDefaults::userRomajiSettings(), VoFileDefaults::sharedRomajiSettings()})
    if (!folder.empty() && QDir(QString::fromStdString(folder)).exists()) places << QUrl::fromLocalFile(QString::fromStdString(folder));
  dialog.setSidebarUrls(places);
  const QString personal = QString::fromStdString(VoFileDefaults::userRomajiSettings());
  dialog.setDirectory(QDir(personal).exists() ? personal : QDir::homePath());
}

}  // namespace

// Starts with an empty document that has this window as its UI, builds the widgets, and fills them
// by calling documentDidChange once at the end. Nothing before that call may notify the window
// after m_table is set, since the refresh also uses the fields and buttons.
KFQtWindow::KFQtWindow(QWidget *parent) : QMainWindow(parent), m_document(std::make_unique<KFDocument>(this)) {
  auto *central = new QWidget(this);
  auto *layout = new QVBoxLayout(central);
  m_table = new ZvQtTableView({{"input", ZvPlistUTF8(KFLocalizedString("kKanaform_Input"))},
                              {"output", ZvPlistUTF8(KFLocalizedString("kKanaform_Output"))}},
                             central);
  m_table->setObjectName("assignTable");
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Passes the list's row numbers on as rows of the arranged list, which is the numbering
  // selectRows expects. During a refresh the rows are being removed and added again, and without
  // the check those passing selections would overwrite the document's own.
  m_table->selectionDidChange = [this] {
    if (m_refreshing) return;
    std::set<size_t> rows;
    for (int r : m_table->selectedRowIndexes()) rows.insert(static_cast<size_t>(r));
    m_document->selectRows(rows);
  };
  layout->addWidget(m_table, 1);
  auto *fields = new QHBoxLayout;
  m_input = new ZvQtTextField(central);
  m_output = new ZvQtTextField(central);
  // The first argument tells the document which field changed: true for input, false for output.
  // Text set by documentDidChange is not sent back.
  m_input->textDidChange = [this](const std::string &s) {
    if (!m_refreshing) m_document->controlTextDidChange(true, ZvPlistUTF16(s));
  };
  m_output->textDidChange = [this](const std::string &s) {
    if (!m_refreshing) m_document->controlTextDidChange(false, ZvPlistUTF16(s));
  };
  m_input->setObjectName("inputField");
  ZvQtSetPlainLetters(m_input);  // the letters typed, not what they turn into
  m_output->setObjectName("outputField");
  m_input->setPlaceholderText(ZvQtString(KFLocalizedString("kKanaform_Input")));
  m_output->setPlaceholderText(ZvQtString(KFLocalizedString("kKanaform_Output")));
  fields->addWidget(m_input);
  fields->addWidget(m_output);
  m_change = new QPushButton(ZvQtString(KFLocalizedString("kKanaform_Change")), central);
  m_add = new QPushButton(ZvQtString(KFLocalizedString("kKanaform_Add")), central);
  m_delete = new QPushButton(ZvQtString(KFLocalizedString("kKanaform_Delete")), central);
  // The handlers look up m_document at the moment of the click, so they reach whichever document
  // adopt has put in place by then.
  QObject::connect(m_add, &QPushButton::clicked, m_add, [this] { m_document->add(); });
  QObject::connect(m_change, &QPushButton::clicked, m_change, [this] { m_document->change(); });
  QObject::connect(m_delete, &QPushButton::clicked, m_delete, [this] { m_document->deleteSelected(); });
  fields->addWidget(m_change);
  fields->addWidget(m_add);
  fields->addWidget(m_delete);
  layout->addLayout(fields);
  setCentralWidget(central);
  buildMenus();
  resize(420, 480);
  documentDidChange();
}

// Replaces and destroys the current document, then redraws from the new one. The new document must
// have been created with this window as its UI, or its alerts and change notices will not arrive
// here. Null leaves the present document in place.
void KFQtWindow::adopt(std::unique_ptr<KFDocument> document) {
  if (!document) return;
  m_document = std::move(document);
  documentDidChange();
}

// Builds the File and Help menus once, from the constructor. Entries whose content or state can
// change are brought up to date when their menu is about to show.
void KFQtWindow::buildMenus() {
  QMenu *file = menuBar()->addMenu(ZvQtString(KFLocalizedString("kKanaform_FileMenu")));
  // The new window has no parent and nobody keeps the pointer; WA_DeleteOnClose is what frees it.
  file->addAction(ZvQtString(KFLocalizedString("kKanaform_NewMenuItem")), QKeySequence::New, this, [] {
    auto *w = new KFQtWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
  });
  QMenu *templates = file->addMenu(ZvQtString(KFLocalizedString("kKanaform_TemplateMenu")));
  // The template list is read afresh each time the submenu opens; clearing it first keeps the
  // entries from piling up.
  QObject::connect(templates, &QMenu::aboutToShow, templates, [templates] {
    templates->clear();
    for (const KFDocumentController::TemplateItem &item : KFDocumentController().setupTemplateMenu()) {
      QAction *a = templates->addAction(ZvQtString(item.title));
      // An item without a path has nothing to open and is shown as a disabled line.
      if (item.path.empty()) {
        a->setEnabled(false);
        continue;
      }
      // The path is copied because item refers to an element of a temporary list that is gone by
      // the time the action is triggered.
      std::string path = item.path;
      QObject::connect(a, &QAction::triggered, a, [path] {
        auto *w = new KFQtWindow;
        w->setAttribute(Qt::WA_DeleteOnClose);
        std::string error;
        // The window comes first because openTemplate needs it as the document's UI. On failure it
        // has not been shown, so no close event would free it and it is deleted by hand.
        std::unique_ptr<KFDocument> d = KFDocumentController().openTemplate(path, w, &error);
        if (!d) {
          QMessageBox::warning(nullptr, QString(), QString::fromStdString(error));
          delete w;
          return;
        }
        w->adopt(std::move(d));
        w->show();
      });
    }
  });
  // Asks with the table list first and turns to a file dialog only when the user presses the Other
  // button. The path stays empty on cancel, and then nothing opens.
  file->addAction(ZvQtString(KFLocalizedString("kKanaform_OpenMenuItem")), QKeySequence::Open, this, [this] {
    KFOpenDialog dialog(this);
    dialog.exec();
    std::string path;
    // result() here is KFOpenDialog's own, which hides the non-virtual QDialog::result(); called
    // through a QDialog pointer it would give the accept or reject code instead, which cannot tell
    // Cancel from Other.
    if (dialog.result() == 1) path = KFOpenPanel::openPanel().URL();
    else if (dialog.result() == -1) {
      QFileDialog files(this, ZvQtString(KFLocalizedString("kKanaform_Open")));
      files.setFileMode(QFileDialog::ExistingFile);
      LocalizeFilePanel(files, "kKanaform_Open");
      if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty())
        path = files.selectedFiles().front().toStdString();
    }
    if (!path.empty()) {
      // A null window needs no message here, as KFOpenInWindow has already dealt with the failure.
      if (KFQtWindow *w = KFOpenInWindow(path)) {
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
      }
    }
  });
  file->addAction(ZvQtString(KFLocalizedString("kKanaform_SaveMenuItem")), QKeySequence::Save, this, [this] { save(); });
  file->addAction(ZvQtString(KFLocalizedString("kKanaform_SaveAsMenuItem")), QKeySequence::SaveAs, this, [this] { saveAs(); });
  file->addSeparator();
  file->addAction(ZvQtString(KFLocalizedString("kKanaform_CloseMenuItem")), QKeySequence::Close, this, [this] { close(); });
  // Quitting means closing the windows, so each edited document gets its question in closeEvent. A
  // window that refuses to close keeps the application running.
  file->addAction(ZvQtString(KFLocalizedString("kKanaform_QuitMenuItem")), QKeySequence::Quit, qApp, [] { QApplication::closeAllWindows(); });
  QMenu *help = menuBar()->addMenu(ZvQtString(KFLocalizedString("kKanaform_HelpMenu")));
  help->addAction(ZvQtString(KFLocalizedString("kKanaform_HelpMenuItem")), QKeySequence::HelpContents, this, [] {
    // When no browser opens the page, the user is told where it is.
    KFDocumentController::showHelp([](const std::string &path) {
      // The message is queued to qApp so that the box opens from the main event loop, whichever
      // thread the callback runs on and after showHelp's caller has returned. The path is captured
      // by value to last until then.
      QMetaObject::invokeMethod(
          qApp,
          [path] {
            QString message = ZvQtString(KFLocalizedString("kKanaform_HelpPageAt"));
            message.replace(QStringLiteral("%@"), QString::fromStdString(path));
            QMessageBox::information(QApplication::activeWindow(), QString(),
                                     ZvQtString(KFLocalizedString("kKanaform_HelpNotOpened")) + QStringLiteral("\n\n") + message);
          },
          Qt::QueuedConnection);
    });
  });
  QAction *reset = help->addAction(ZvQtString(KFLocalizedString("kKanaform_ResetAlertMenuItem")),
                                   [] { KFDocumentController::resetDontShowMessage(); });
  // The reset entry is enabled only while the template alert is suppressed, which can change
  // between two openings of the menu.
  QObject::connect(help, &QMenu::aboutToShow, help,
                   [reset] { reset->setEnabled(KFDocumentController::dontShowOpenTemplateAlert()); });
}

// A document without a file is handed to saveAs. closeEvent relies on the answer: false keeps the
// window open.
bool KFQtWindow::save() {
  if (m_document->fileURL().empty()) return saveAs();
  std::string error;
  return m_document->saveToURL(m_document->fileURL(), KFSaveOperation::Save, &error);
}

// Runs the save dialog over a KFSavePanel and writes to the path it yields. Returns false when the
// user cancels or the write fails.
bool KFQtWindow::saveAs() {
  std::unique_ptr<KFSavePanel> panel = KFSavePanel::savePanel(FullUserName());
  // The panel has to be prepared before the dialog is made, because KFSaveDialog reads the name,
  // the options and the selected tag in its constructor. The dialog holds the panel by reference,
  // so the panel must outlive it.
  panel->beginSheetForDocument(*m_document, KFSaveOperation::SaveAs);
  KFSaveDialog dialog(*panel, this);
  dialog.exec();
  std::string path;
  if (dialog.result() == 1) {
    path = panel->URL();
  } else if (dialog.result() == -1) {
    QFileDialog files(this, ZvQtString(KFLocalizedString("kKanaform_Save")));
    files.setAcceptMode(QFileDialog::AcceptSave);
    LocalizeFilePanel(files, "kKanaform_Save");
    // A name typed without an ending gets one: "kana" is returned as "kana.nrset".
    files.setDefaultSuffix(kKFRomajiSettingExtension);
    // The name already typed in the first dialog is carried over.
    if (!panel->name().empty()) files.selectFile(ZvQtString(panel->name()));
    if (files.exec() == QDialog::Accepted && !files.selectedFiles().isEmpty())
      path = files.selectedFiles().front().toStdString();
  }
  if (path.empty()) return false;
  std::string error;
  if (!m_document->saveToURL(path, KFSaveOperation::SaveAs, &error)) {
    // The message "cancelled" marks a save the user turned down, which calls for no further alert.
    if (error != "cancelled") QMessageBox::warning(this, QString(), QString::fromStdString(error));
    return false;
  }
  return true;
}

// Checks for conflict versions before the usual handling; the event is still passed on because
// QMainWindow needs it too.
bool KFQtWindow::event(QEvent *event) {
  if (event->type() == QEvent::WindowActivate) m_document->checkConflictVersions();
  return QMainWindow::event(event);
}

// An unedited document closes at once. Otherwise the user is asked, and the window closes after a
// successful save or a decision to discard; ignoring the event keeps it open.
void KFQtWindow::closeEvent(QCloseEvent *event) {
  if (m_document->isDocumentEdited()) {
    const std::u16string format = KFLocalizedString("kKanaform_SaveChangesFormat");
    std::u16string title = format;
    // Puts the document's name in place of the two characters "%@": with a format of "Save %@?"
    // and the name "kana", the title reads "Save kana?". A format without the marker is used as it
    // stands.
    if (size_t at = title.find(u"%@"); at != std::u16string::npos) title.replace(at, 2, m_document->displayName());
    const ZvSaveChangesAnswer answer = ZvQtAskToSaveChanges(
        this, QString(), ZvQtString(title), ZvQtString(KFLocalizedString("kKanaform_SaveChangesMessage")),
        ZvQtString(KFLocalizedString("kKanaform_Save")), ZvQtString(KFLocalizedString("kKanaform_DontSave")),
        ZvQtString(KFLocalizedString("kKanaform_CancelButton")));
    // save() runs only for the Save answer. If it returns false, for example because the save
    // sheet was cancelled, the close is called off so that the edits are not lost.
    if ((answer == ZvSaveChangesAnswer::Save && !save()) || answer == ZvSaveChangesAnswer::Cancel) {
      event->ignore();
      return;
    }
  }
  QMainWindow::closeEvent(event);
}

void KFQtWindow::beep() { QApplication::beep(); }

// Shows one button per recovery option, in the error's order, or a single OK when there are none.
// The box blocks until dismissed, and which button was pressed is not reported back.
void KFQtWindow::showErrorAlert(const KFError &error) {
  QMessageBox box(QMessageBox::Warning, QString(), ZvQtString(error.localizedDescription), QMessageBox::NoButton, this);
  box.setInformativeText(ZvQtString(error.localizedRecoverySuggestion));
  for (const std::u16string &option : error.localizedRecoveryOptions) box.addButton(ZvQtString(option), QMessageBox::AcceptRole);
  if (error.localizedRecoveryOptions.empty()) box.addButton(ZvQtString(KFLocalizedString("kKanaform_OK")), QMessageBox::AcceptRole);
  box.exec();
}

// Built like showErrorAlert, but with the information icon, since the document carries on
// afterwards.
void KFQtWindow::showSymbolWarning(const KFError &error) {
  QMessageBox box(QMessageBox::Information, QString(), ZvQtString(error.localizedDescription), QMessageBox::NoButton, this);
  box.setInformativeText(ZvQtString(error.localizedRecoverySuggestion));
  for (const std::u16string &option : error.localizedRecoveryOptions) box.addButton(ZvQtString(option), QMessageBox::AcceptRole);
  if (error.localizedRecoveryOptions.empty()) box.addButton(ZvQtString(KFLocalizedString("kKanaform_OK")), QMessageBox::AcceptRole);
  box.exec();
}

// Compares the clicked button itself, because exec() gives no standard button code for custom
// buttons. Escape counts as the button with the reject role, so dismissing the box means false and
// the conflicting rules are not confirmed for removal.
bool KFQtWindow::confirmConflict(const std::u16string &title, const std::u16string &message) {
  QMessageBox box(QMessageBox::Information, QString(), ZvQtString(title), QMessageBox::NoButton, this);
  box.setInformativeText(ZvQtString(message));
  QPushButton *remove = box.addButton(ZvQtString(KFLocalizedString("kKanaform_RemoveConflict")), QMessageBox::AcceptRole);
  box.addButton(ZvQtString(KFLocalizedString("kKanaform_CancelButton")), QMessageBox::RejectRole);
  box.setDefaultButton(remove);
  box.exec();
  return box.clickedButton() == remove;
}

// Yes is the default button, so Return accepts the offer; closing the box otherwise counts as No.
bool KFQtWindow::confirmUseImmediately(const std::u16string &title, const std::u16string &message) {
  QMessageBox box(QMessageBox::Information, QString(), ZvQtString(title), QMessageBox::NoButton, this);
  box.setInformativeText(ZvQtString(message));
  QPushButton *yes = box.addButton(ZvQtString(KFLocalizedString("kKanaform_Yes")), QMessageBox::AcceptRole);
  box.addButton(ZvQtString(KFLocalizedString("kKanaform_No")), QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  box.exec();
  return box.clickedButton() == yes;
}

// Only a click on Yes returns true. Unlike the two questions above, this one sets no default
// button of its own.
bool KFQtWindow::confirmOverwriteNewer(const std::u16string &title, const std::u16string &message) {
  QMessageBox box(QMessageBox::Warning, QString(), ZvQtString(title), QMessageBox::NoButton, this);
  box.setInformativeText(ZvQtString(message));
  QPushButton *yes = box.addButton(ZvQtString(KFLocalizedString("kKanaform_Yes")), QMessageBox::AcceptRole);
  box.addButton(ZvQtString(KFLocalizedString("kKanaform_No")), QMessageBox::RejectRole);
  box.exec();
  return box.clickedButton() == yes;
}

// Redraws everything from the document, which stays the only source of the window's state. A call
// that arrives during a redraw, or before the table exists, is dropped.
void KFQtWindow::documentDidChange() {
  if (m_refreshing || !m_table) return;
  m_refreshing = true;
  m_table->removeAllRows();
  // Rows are added in arranged order, so that a row number here means the same as in selectedRows
  // and selectRows.
  for (const KFRecord &r : m_document->arrangedRecords()) {
    int row = m_table->addRow();
    m_table->setText(row, "input", ZvPlistUTF8(r.input()), false);
    m_table->setText(row, "output", ZvPlistUTF8(KFDisplayOutput(r.output())), false);
  }
  m_table->clearSelection();
  const std::set<size_t> selected = m_document->selectedRows();
  // Select adds to the selection without replacing it, which lets several rows build up in this
  // loop, and Rows extends each index from column 0 to the full row.
  for (size_t row : selected)
    m_table->selectionModel()->select(m_table->model()->index(static_cast<int>(row), 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // The set is ordered, so its first element is the topmost selected row: with rows 5 and 2
  // selected, the list scrolls to 2.
  if (!selected.empty()) m_table->scrollTo(m_table->model()->index(static_cast<int>(*selected.begin()), 0));
  // A field that already holds the document's text is left alone, so a refresh set off by typing
  // does not rewrite the text under the cursor.
  if (ZvPlistUTF16(m_input->stringValue()) != m_document->inputText())
    m_input->setStringValue(ZvPlistUTF8(m_document->inputText()));
  if (ZvPlistUTF16(m_output->stringValue()) != m_document->outputText())
    m_output->setStringValue(ZvPlistUTF8(m_document->outputText()));
  m_input->setEnabled(m_document->fieldsEnabled());
  m_output->setEnabled(m_document->fieldsEnabled());
  m_add->setEnabled(m_document->canAdd());
  m_change->setEnabled(m_document->canChange());
  m_delete->setEnabled(m_document->canDelete());
  // Qt replaces "[*]" with its modified mark while windowModified is set; the title must contain
  // it before setWindowModified is called.
  setWindowTitle(ZvQtString(m_document->displayName()) + QStringLiteral("[*]"));
  setWindowModified(m_document->isDocumentEdited());
  m_refreshing = false;
}

// Puts a KFSavePanel's state into widgets and sends each change straight back to it. The panel
// decides whether the name is valid and what OK, Cancel and Other result in.
KFSaveDialog::KFSaveDialog(KFSavePanel &panel, QWidget *parent) : QDialog(parent), m_panel(panel) {
  setWindowTitle(ZvQtString(KFLocalizedString("kKanaform_Save")));
  auto *layout = new QVBoxLayout(this);
  m_name = new ZvQtTextField(this);
  m_name->setObjectName("saveNameField");
  ZvQtSetPlainLetters(m_name);
  // The name is filled in before textDidChange is attached, so this first value is not reported
  // back as an edit.
  m_name->setStringValue(ZvPlistUTF8(panel.name()));
  layout->addWidget(m_name);
  auto *options = new ZvQtRadioGroup(this);
  // Invisible options get a cell too and are then hidden, so the panel's selected tag has a cell
  // even if its option is not shown.
  for (const KFSavePanel::Option &o : panel.options()) {
    options->addCell(ZvPlistUTF8(o.title), o.tag);
    if (!o.visible) options->cellWithTag(o.tag)->hide();
  }
  options->selectCellWithTag(panel.selectedTag());
  options->action = [this](int tag) { m_panel.selectTag(tag); };
  layout->addWidget(options);
  auto *buttons = new QHBoxLayout;
  auto *other = new QPushButton(ZvQtString(KFLocalizedString("kKanaform_Other")), this);
  auto *cancel = new QPushButton(ZvQtString(KFLocalizedString("kKanaform_CancelButton")), this);
  m_ok = new QPushButton(ZvQtString(KFLocalizedString("kKanaform_OK")), this);
  m_ok->setObjectName("saveOKButton");
  m_ok->setDefault(true);
  buttons->addWidget(other);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(m_ok);
  layout->addLayout(buttons);
  m_name->textDidChange = [this](const std::string &s) {
    m_panel.setName(ZvPlistUTF16(s));
    m_ok->setEnabled(m_panel.isOKEnabled());
  };
  // Sets the button's first state, as the callback above runs only once the name is edited.
  m_ok->setEnabled(m_panel.isOKEnabled());
  QObject::connect(m_ok, &QPushButton::clicked, this, [this] {
    // The panel calls back with this question when it needs leave to replace something; true means
    // the user pressed Replace.
    std::optional<int> r = m_panel.ok([this](const std::u16string &title, const std::u16string &message) {
      QMessageBox box(QMessageBox::Warning, QString(), ZvQtString(title), QMessageBox::NoButton, this);
      box.setInformativeText(ZvQtString(message));
      QPushButton *replace = box.addButton(ZvQtString(KFLocalizedString("kKanaform_ReplaceButton")), QMessageBox::AcceptRole);
      box.addButton(ZvQtString(KFLocalizedString("kKanaform_CancelButton")), QMessageBox::RejectRole);
      box.setDefaultButton(replace);
      box.exec();
      return box.clickedButton() == replace;
    });
    // No value means the save was not settled, so the dialog stays open for another name or
    // folder.
    if (!r) return;
    m_result = *r;
    accept();
  });
  // Cancel and Other both end in reject(), so only m_result tells them apart; saveAs goes on to
  // the file dialog when it is -1.
  QObject::connect(cancel, &QPushButton::clicked, this, [this] {
    m_result = m_panel.cancel();
    reject();
  });
  QObject::connect(other, &QPushButton::clicked, this, [this] {
    m_result = m_panel.other();
    reject();
  });
}

// Lists the rows of the shared KFOpenPanel and leaves the choice in it; the caller reads the path
// from the panel's URL() once result() is 1.
KFOpenDialog::KFOpenDialog(QWidget *parent) : QDialog(parent) {
  auto *layout = new QVBoxLayout(this);
  setWindowTitle(ZvQtString(KFLocalizedString("kKanaform_Open")));
  m_table = new ZvQtTableView({{"name", ZvPlistUTF8(KFLocalizedString("kKanaform_Name"))}}, this);
  layout->addWidget(m_table, 1);
  auto *buttons = new QHBoxLayout;
  auto *other = new QPushButton(ZvQtString(KFLocalizedString("kKanaform_Other")), this);
  auto *cancel = new QPushButton(ZvQtString(KFLocalizedString("kKanaform_CancelButton")), this);
  m_ok = new QPushButton(ZvQtString(KFLocalizedString("kKanaform_Open")), this);
  buttons->addWidget(other);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(m_ok);
  layout->addLayout(buttons);
  KFOpenPanel &panel = KFOpenPanel::openPanel();
  // The shared panel outlives each dialog, so its rows are read again before they are listed.
  panel.reload();
  // Group titles are added in the panel's order along with the tables, because the table's row
  // number is later given to selectRow unchanged. With a title, two tables, a title and one table,
  // the last table is row 4 in both.
  for (const KFOpenPanel::Row &row : panel.rows()) {
    if (row.group) {
      m_table->addGroupRow(ZvPlistUTF8(row.title));
    } else {
      int r = m_table->addRow();
      m_table->setText(r, "name", ZvPlistUTF8(row.title), false);
    }
  }
  m_ok->setEnabled(false);
  m_table->selectionDidChange = [this] {
    std::vector<int> rows = KFOpenDialog::m_table->selectedRowIndexes();
    // Only the first selected row counts. An empty selection, or a row the panel does not accept,
    // disables the button.
    bool ok = !rows.empty() && KFOpenPanel::openPanel().selectRow(static_cast<size_t>(rows.front()));
    m_ok->setEnabled(ok);
  };
  // Serves both the button and a double click. A double click can come while the button is
  // disabled, so the panel is asked again, and a refusal beeps and leaves the dialog open.
  auto accept1 = [this] {
    if (!KFOpenPanel::openPanel().ok()) {
      QApplication::beep();
      return;
    }
    m_result = 1;
    accept();
  };
  m_table->doubleAction = [accept1](int) { accept1(); };
  QObject::connect(m_ok, &QPushButton::clicked, this, accept1);
  // Zero is also the starting value of m_result, so Escape or closing the window gives the same
  // answer as Cancel.
  QObject::connect(cancel, &QPushButton::clicked, this, [this] {
    m_result = 0;
    reject();
  });
  QObject::connect(other, &QPushButton::clicked, this, [this] {
    m_result = -1;
    reject();
  });
}

// Returns a window that is not yet shown; the caller shows it and sets WA_DeleteOnClose. On
// failure the window made for the document is deleted again.
KFQtWindow *KFOpenInWindow(const std::string &path) {
  auto *w = new KFQtWindow;
  int code = 0;
  std::string error;
  // The question the controller may put before opening. The pair holds whether New was pressed and
  // whether the alert should be suppressed from now on; the second is reported even when the user
  // cancels.
  auto alert = [](const std::u16string &message) {
    QMessageBox box(QMessageBox::Information, QString(), ZvQtString(message));
    QPushButton *create = box.addButton(ZvQtString(KFLocalizedString("kKanaform_New")), QMessageBox::AcceptRole);
    box.addButton(ZvQtString(KFLocalizedString("kKanaform_CancelButton")), QMessageBox::RejectRole);
    auto *suppress = new QCheckBox(ZvQtString(KFLocalizedString("kKanaform_DontShowAgain")));
    // The box takes ownership of the check box, so its state has to be read before the box goes
    // out of scope.
    box.setCheckBox(suppress);
    box.setDefaultButton(create);
    box.exec();
    return std::pair<bool, bool>{box.clickedButton() == create, suppress->isChecked()};
  };
  std::unique_ptr<KFDocument> d = KFDocumentController().openDocumentWithContentsOfURL(path, w, alert, &code, &error);
  if (!d) {
    // When the user cancelled there is nothing to report; other failures show the controller's
    // message.
    if (code != kKFUserCancelledError)
      QMessageBox::warning(nullptr, QString(), QString::fromStdString(error));
    delete w;
    return nullptr;
  }
  w->adopt(std::move(d));
  return w;
}
