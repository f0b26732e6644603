// The smart-filter editor's window.
#include "LXFilterPanel.h"
#include "ZvQtText.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include "LXRuleEditorView.h"
#include "LXSupport.h"

// Wires the panel and controller both ways: widget signals change the controller, and the
// controller's runModal, close and askOverwrite callbacks operate this dialog. The controller is
// held by reference and must outlive the panel.
LXFilterPanel::LXFilterPanel(LXFilterPanelController &controller, QWidget *parent)
    : QDialog(parent), m_controller(controller) {
  resize(560, 260);
  auto *label = new QLabel(ZvQtString(LXFilterLocalizedString("kSTR_FilterName")), this);
  label->setGeometry(12, 12, 90, 22);
  m_name = new QLineEdit(this);
  m_name->setGeometry(104, 12, 300, 22);
  m_rules = new LXRuleEditorView(controller.ruleEditor(), this);
  m_rules->setGeometry(12, 44, 536, 170);
  m_rules->addAction = [this](size_t row) {
    // A simple row beside the clicked one (inside its compound row when it has one).
    LXRuleEditor &editor = m_controller.ruleEditor();
    // A compound row (type 1) takes the new row itself; for any other row its parent does.
    // Clicking simple row 2 inside compound row 0 therefore adds to row 0.
    long parent = editor.rowAtIndex(static_cast<long>(row)) && editor.rowAtIndex(static_cast<long>(row))->rowType == 1
                      ? static_cast<long>(row)
                      : editor.parentRowForRow(static_cast<long>(row));
    editor.addRow(0, parent);
  };
  // The buttons are updated first because refresh() reads isOKEnabled().
  m_rules->rowsChanged = [this] {
    m_controller.updateButtons();
    refresh();
  };
  m_cancel = new QPushButton(ZvQtString(LXFilterLocalizedString("kBTN_Cancel")), this);
  m_ok = new QPushButton("OK", this);
  m_cancel->setGeometry(360, 224, 90, 26);
  m_ok->setGeometry(458, 224, 90, 26);
  m_ok->setDefault(true);
  // textEdited reports only typing, so the setText() in refresh() does not come back here.
  QObject::connect(m_name, &QLineEdit::textEdited, m_name, [this](const QString &t) {
    m_controller.setName(ZvU16String(t));
    m_ok->setEnabled(m_controller.isOKEnabled());
  });
  QObject::connect(m_ok, &QPushButton::clicked, m_ok, [this] { m_controller.ok(); });
  QObject::connect(m_cancel, &QPushButton::clicked, m_cancel, [this] { m_controller.cancel(); });

  m_controller.runModal = [this](LXFilterPanelController &) {
    refresh();
    exec();
  };
  // done() ends the exec() loop started by runModal.
  m_controller.close = [this] { done(static_cast<int>(m_controller.returnCode())); };
  m_controller.askOverwrite = [this](const std::u16string &message, std::function<void(bool)> answer) {
    // An installed overwriteAlert answers in place of the message box.
    if (overwriteAlert) {
      answer(overwriteAlert(message));
      return;
    }
    QMessageBox box(QMessageBox::Warning, windowTitle(), ZvQtString(message), QMessageBox::NoButton, this);
    QPushButton *overwrite = box.addButton(ZvQtString(LXFilterLocalizedString("kBTN_Overwrite")), QMessageBox::AcceptRole);
    box.addButton(ZvQtString(LXFilterLocalizedString("kBTN_Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(overwrite);
    box.exec();
    answer(box.clickedButton() == overwrite);
  };
}

// The callbacks capture this panel, so they are removed before it goes.
LXFilterPanel::~LXFilterPanel() {
  m_controller.runModal = nullptr;
  m_controller.close = nullptr;
  m_controller.askOverwrite = nullptr;
}

void LXFilterPanel::refresh() {
  setWindowTitle(ZvQtString(m_controller.title()));
  // Written only when different, because setText() would move the cursor while the user types.
  if (ZvU16String(m_name->text()) != m_controller.name()) m_name->setText(ZvQtString(m_controller.name()));
  m_rules->reload();
  m_ok->setEnabled(m_controller.isOKEnabled());
}
