/*
 * Puts up windows, sheets, alerts and file panels with Qt Widgets and reports user choices through
 * callbacks, except for the save question, which blocks and returns its answer. Alerts, file
 * panels and beeps first look at one shared responder pointer: where the matching hook is set, its
 * answer goes straight to the handler and no widget is made. Otherwise the alert or file dialog
 * lives on the heap, since it can outlast the call, and is deleted after it finishes. A sheet
 * keeps its completion from beginSheet until endSheet takes it.
 */
#include "ZvQtPanels.h"

#include "ZvQtControls.h"

#include <QtCore/QEvent>
#include <QtGui/QCloseEvent>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {
const ZvQtResponder *gResponder = nullptr;
}  // namespace

// Only the pointer is kept, so the responder must outlive its use here; passing null brings the
// real widgets back.
void ZvQtSetResponder(const ZvQtResponder *responder) { gResponder = responder; }

ZvQtWindowHost::ZvQtWindowHost(const std::string &title) { setWindowTitle(ZvQt(title)); }

// QMainWindow takes ownership of the content and deletes the central widget it replaces.
void ZvQtWindowHost::setContentWidget(QWidget *content) { setCentralWidget(content); }

bool ZvQtWindowHost::grabToPNG(const std::string &path) {
  QImage image(size(), QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is filled before the widgets paint over it.
  image.fill(palette().window().color());
  QPainter painter(&image);
  render(&painter);
  painter.end();
  return image.save(ZvQt(path), "PNG");
}

void ZvQtWindowHost::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  // ActivationChange arrives on losing activation too; isActiveWindow lets only the gain through.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && windowDidBecomeMain) windowDidBecomeMain();
}

void ZvQtWindowHost::closeEvent(QCloseEvent *event) {
  // Runs before the base class handles the event, and returns nothing, so it cannot keep the
  // window open.
  if (windowWillClose) windowWillClose();
  QMainWindow::closeEvent(event);
}

ZvQtSheet::ZvQtSheet(QWidget *parent) : QDialog(parent, Qt::Sheet) { setWindowModality(Qt::WindowModal); }

void ZvQtSheet::beginSheet(std::function<void(int)> completion) {
  m_completion = std::move(completion);
  show();
}

void ZvQtSheet::endSheet(int returnCode) {
  // The completion is moved out and the member cleared before the call, so a second endSheet finds
  // nothing to run and the completion may itself begin the sheet again.
  std::function<void(int)> done = std::move(m_completion);
  m_completion = nullptr;
  hide();
  if (done) done(returnCode);
}

void ZvQtSheet::reject() { endSheet(kZvModalResponseCancel); }

void ZvQtBeep() {
  if (gResponder && gResponder->beep) {
    gResponder->beep();
    return;
  }
  QApplication::beep();
}

void ZvQtRunAlert(const ZvQtAlert &alert, QWidget *parent, std::function<void(int)> handler) {
  if (gResponder && gResponder->alert) {
    int r = gResponder->alert(alert);
    if (handler) handler(r);
    return;
  }
  auto *box = new QMessageBox(alert.warning ? QMessageBox::Warning : QMessageBox::Information, QString(),
                              ZvQt(alert.messageText), QMessageBox::NoButton, parent);
  box->setInformativeText(ZvQt(alert.informativeText));
  // At least one title is needed, as buttons.front() is read below.
  std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
  std::vector<QPushButton *> buttons;
  // Added in the order given; the first is the default.
  for (const std::string &t : titles) buttons.push_back(box->addButton(ZvQt(t), QMessageBox::ActionRole));
  box->setDefaultButton(buttons.front());
  if (parent) box->setWindowModality(Qt::WindowModal);
  // The lambda holds copies, because with a parent this function returns while the box is still
  // open. A press on the second button matches index 1 and gives 1001.
  QObject::connect(box, &QMessageBox::finished, box, [box, buttons, handler](int) {
    int response = kZvAlertFirstButtonReturn;
    for (size_t i = 0; i < buttons.size(); ++i)
      if (box->clickedButton() == buttons[i]) response = kZvAlertFirstButtonReturn + static_cast<int>(i);
    // Deletion waits for the event loop, since the box is still emitting its signal here.
    box->deleteLater();
    if (handler) handler(response);
  });
  // open returns at once and the handler runs later; exec blocks until the box is closed.
  if (parent)
    box->open();
  else
    box->exec();
}

void ZvQtRunFilePanel(const ZvQtFilePanel &panel, QWidget *parent,
                      std::function<void(const std::optional<std::string> &)> handler) {
  if (gResponder && gResponder->filePanel) {
    std::optional<std::string> path = gResponder->filePanel(panel);
    if (path && !panel.save && panel.shouldEnable && !panel.shouldEnable("file://" + *path)) path.reset();
    if (handler) handler(path);
    return;
  }
  auto *dialog = new QFileDialog(parent, ZvQt(panel.title), ZvQt(panel.directory));
  dialog->setAcceptMode(panel.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(panel.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Must come before the findChild below: the name field is a child widget only in Qt's own
  // dialog.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  ZvQtSetPlainLetters(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")));
  if (!panel.prompt.empty()) dialog->setLabelText(QFileDialog::Accept, ZvQt(panel.prompt));
  if (!panel.allowedExtensions.empty()) {
    QStringList patterns;
    // Extensions "txt" and "rtf" become the single filter "*.txt *.rtf".
    for (const std::string &e : panel.allowedExtensions) patterns << "*." + ZvQt(e);
    dialog->setNameFilter(patterns.join(' '));
  }
  if (!panel.proposedName.empty()) dialog->selectFile(ZvQt(panel.proposedName));
  if (parent) dialog->setWindowModality(Qt::WindowModal);
  // Copied out, as the caller's panel may be gone when the dialog finishes.
  auto shouldEnable = panel.shouldEnable;
  bool save = panel.save;
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, handler, shouldEnable, save](int result) {
    std::optional<std::string> path;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
      path = ZvStd(dialog->selectedFiles().first());
      if (!save && shouldEnable && !shouldEnable("file://" + *path)) path.reset();
    }
    dialog->deleteLater();
    if (handler) handler(path);
  });
  dialog->open();
}

ZvSaveChangesAnswer ZvQtAskToSaveChanges(QWidget *parent, const QString &title, const QString &text,
                                         const QString &informative, const QString &save,
                                         const QString &dontSave, const QString &cancel) {
  // The box can live on the stack because exec returns only after it is closed. The responder is
  // not asked here.
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
  box.setInformativeText(informative);
  QPushButton *saveButton = box.addButton(save, QMessageBox::AcceptRole);
  QPushButton *discard = box.addButton(dontSave, QMessageBox::DestructiveRole);
  box.addButton(cancel, QMessageBox::RejectRole);
  box.setDefaultButton(saveButton);
  box.exec();
  if (box.clickedButton() == saveButton) return ZvSaveChangesAnswer::Save;
  return box.clickedButton() == discard ? ZvSaveChangesAnswer::DontSave : ZvSaveChangesAnswer::Cancel;
}
