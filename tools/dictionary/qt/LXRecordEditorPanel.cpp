/*
 * Lays out the record editor's form and keeps it in step with an LXRecordEditor, which holds the
 * state. User input goes to the editor's setters; its change handler calls refresh(), which copies
 * the whole state back into the widgets. A flag set during refresh() stops signals caused by that
 * copying from being taken for user input. The editor must outlive the panel, whose destructor
 * takes its handlers out again.
 */
#include "LXRecordEditorPanel.h"
#include "ZvQtText.h"

#include "LXDocumentWindow.h"
#include "LXHinshiBrowser.h"
#include "LXRecordEditor.h"
#include "LXSupport.h"
#include "LXTextView.h"
#include "Votra/VoHinshiManager.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

LXRecordEditorPanel::LXRecordEditorPanel(LXRecordEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor) {
  auto *grid = new QGridLayout;
  m_yomi = new QLineEdit;
  m_hyoki = new LXTextView;
  // Makes the text view look like a line edit: it borrows the reading field's height, so that
  // field must exist first, and it never shows scroll bars.
  m_hyoki->setFixedHeight(m_yomi->sizeHint().height());
  m_hyoki->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_hyoki->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_hyoki->setSingleLine(true);
  m_comment = new QLineEdit;
  m_yomi->setObjectName("yomiField");
  m_hyoki->setObjectName("hyokiField");
  m_comment->setObjectName("commentField");
  m_yokusei = new QCheckBox(ZvQtString(LXLocalizedString("kSTR_Yokusei")));
  m_yokusei->setTristate(false);
  grid->addWidget(new QLabel(ZvQtString(LXLocalizedString("kSTR_Yomi"))), 0, 0);
  grid->addWidget(m_yomi, 0, 1);
  grid->addWidget(new QLabel(ZvQtString(LXLocalizedString("kSTR_Hyoki"))), 1, 0);
  grid->addWidget(m_hyoki, 1, 1);
  grid->addWidget(new QLabel(ZvQtString(LXLocalizedString("kSTR_Comment"))), 2, 0);
  grid->addWidget(m_comment, 2, 1);
  grid->addWidget(m_yokusei, 3, 1);

  m_browser = new LXHinshiBrowser;
  m_browser->setManager(m_editor.manager());
  m_description = new QTextEdit;
  m_description->setReadOnly(true);
  m_description->setFixedHeight(56);
  m_description->document()->setDocumentMargin(2);

  m_ok = new QPushButton;
  m_ok->setObjectName("okButton");
  m_cancel = new QPushButton(ZvQtString(LXLocalizedString("kBTN_Cancel")));
  // Return registers; with the register button disabled it does nothing (never Cancel).
  m_cancel->setAutoDefault(false);
  m_ok->setAutoDefault(true);
  m_ok->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_ok);

  auto *column = new QVBoxLayout(this);
  column->addLayout(grid);
  column->addWidget(m_browser, 1);
  column->addWidget(m_description);
  column->addLayout(buttons);

  QObject::connect(m_yomi, &QLineEdit::textEdited, this, [this](const QString &t) { m_editor.setYomiText(ZvU16String(t)); });
  QObject::connect(m_comment, &QLineEdit::textEdited, this,
                   [this](const QString &t) { m_editor.setCommentText(ZvU16String(t)); });
  // Unlike textEdited, textChanged also fires for changes made by the program, so without the flag
  // refresh() would write its own text back into the editor. The reverse transform turns the
  // attributed text into the editor's plain form.
  QObject::connect(m_hyoki, &QTextEdit::textChanged, this, [this] {
    if (!m_refreshing) m_editor.setHyokiText(LXWordTransformerReverse(m_hyoki->attributedString()));
  });
  // clicked is not emitted by setCheckState(), so this connection needs no flag.
  QObject::connect(m_yokusei, &QCheckBox::clicked, this, [this](bool on) { m_editor.changeYokusei(on); });
  m_browser->categoryChosen = [this](size_t category) {
    if (!m_refreshing) m_editor.selectCategory(category);
  };
  // The row is counted within its category, so the category is selected first.
  m_browser->rowChosen = [this](size_t category, size_t row) {
    if (m_refreshing) return;
    m_editor.selectCategory(category);
    m_editor.selectHinshi(row);
  };
  QObject::connect(m_ok, &QPushButton::clicked, this, [this] { m_editor.ok(); });
  QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { m_editor.cancel(); });
  // From here on a change in the editor redraws the panel, including changes that the panel's own
  // signals caused.
  m_editor.setChangeHandler([this] { refresh(); });
  // The editor's questions and refusals (a reading it does not accept, a duplicate) as
  // modal alerts; the answer is the code of the chosen button.
  m_editor.setAlertRunner([](const LXAlert &alert) -> long {
    // Without a parent the alert is modal and answered before LXRunAlert() returns, which is what
    // allows the local to be captured by reference. The starting value stands only if no answer is
    // delivered.
    long code = alert.buttons.empty() ? 1 : alert.buttons.front().returnCode;
    LXRunAlert(alert, nullptr, [&](long chosen) { code = chosen; });
    return code;
  });
  refresh();
}

// The change handler captures this panel, so the editor must not keep it.
LXRecordEditorPanel::~LXRecordEditorPanel() {
  m_editor.setChangeHandler(nullptr);
  m_editor.setAlertRunner(nullptr);
}

// Safe to repeat at any time, as it reads everything from the editor. The flag has to be reset at
// the end, so an early return added here would leave the browser and notation field deaf.
void LXRecordEditorPanel::refresh() {
  m_refreshing = true;
  // Setting equal text would still move the cursor to the end, so each field is written only when
  // it differs. The notation is compared in its plain form for the same reason.
  if (m_yomi->text() != ZvQtString(m_editor.yomiText())) m_yomi->setText(ZvQtString(m_editor.yomiText()));
  if (LXWordTransformerReverse(m_hyoki->attributedString()) != m_editor.hyokiText())
    m_hyoki->setAttributedString(LXWordTransformer(m_editor.hyokiText()));
  if (m_comment->text() != ZvQtString(m_editor.commentText())) m_comment->setText(ZvQtString(m_editor.commentText()));
  for (QWidget *w : {static_cast<QWidget *>(m_yomi), static_cast<QWidget *>(m_hyoki),
                     static_cast<QWidget *>(m_comment), static_cast<QWidget *>(m_yokusei)})
    w->setEnabled(m_editor.fieldsEnabled());
  // Three states are allowed only while the value is Mixed; otherwise a click on an unchecked box
  // would stop at partially checked before reaching checked.
  m_yokusei->setTristate(m_editor.yokuseiState() == LXRecordEditor::CheckState::Mixed);
  m_yokusei->setCheckState(m_editor.yokuseiState() == LXRecordEditor::CheckState::On      ? Qt::Checked
                           : m_editor.yokuseiState() == LXRecordEditor::CheckState::Mixed ? Qt::PartiallyChecked
                                                                                          : Qt::Unchecked);
  m_yokusei->setVisible(!m_editor.yokuseiHidden());
  // Without a selected category the browser is left as it stands.
  if (auto c = m_editor.selectedCategory()) m_browser->select(c, m_editor.selectedHinshi());
  m_description->setPlainText(ZvQtString(m_editor.hinshiDescription()));
  m_ok->setText(ZvQtString(m_editor.okTitle()));
  m_ok->setEnabled(m_editor.okEnabled());
  // Focus follows the editor's wish on each refresh; None leaves it where it is.
  switch (m_editor.firstResponder()) {
    case LXRecordEditor::Field::Yomi: m_yomi->setFocus(); break;
    case LXRecordEditor::Field::Hyoki: m_hyoki->setFocus(); break;
    case LXRecordEditor::Field::Comment: m_comment->setFocus(); break;
    case LXRecordEditor::Field::Browser: m_browser->setFocus(); break;
    case LXRecordEditor::Field::None: break;
  }
  m_refreshing = false;
}
