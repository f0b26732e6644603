/*
 * Builds a two-tab window, one tab to register a word and one to find and delete words, and keeps
 * its controls in step with models held by the controller. Inside the tabs data goes round in one
 * direction: a handler passes the user's input to the model, then refresh() writes the model's
 * state back into the controls. m_refreshing is set meanwhile, so that signals fired by those
 * writes are not taken for input. Apart from that loop, an application-wide event filter follows
 * the Control key, and the part-of-speech buttons show their shortcuts while it is held.
 */
#include "LRWindow.h"
#include "ZvQtText.h"

#include "LXHinshiBrowser.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

// Checkable, so that refresh() can show the chosen cell as pressed in.
LRButtonCell::LRButtonCell(const LRGridCell &cell, QWidget *parent) : QPushButton(ZvQtString(cell.title), parent), m_cell(cell) {
  setCheckable(true);
}

// Called on each refresh and each Control change; an unchanged state returns early and costs no
// repaint.
void LRButtonCell::setCommandHeld(bool held) {
  if (held == m_commandHeld) return;
  m_commandHeld = held;
  update();
}

// The base class paints the button first and the shortcut goes on top, right-aligned 6 pixels from
// the edge in a font 0.85 times the button's own. A cell without a shortcut looks the same whether
// or not Control is held.
void LRButtonCell::paintEvent(QPaintEvent *event) {
  QPushButton::paintEvent(event);
  std::u16string shortcut = shortCutString();
  if (!m_commandHeld || shortcut.empty()) return;
  QPainter p(this);
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  p.setFont(f);
  p.setPen(palette().color(QPalette::ButtonText));
  p.drawText(rect().adjusted(4, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, ZvQtString(shortcut));
}

// The controller is a member initialised before this body runs, which the two build functions rely
// on: they take their models from it.
LRWindow::LRWindow(QWidget *parent) : QWidget(parent), m_controller(this) {
  setWindowTitle(ZvQtString(LRLocalizedString(lrkey::kWindowTitle)));
  setObjectName("LRWindow");
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  m_dicPopUp = new ZvQtPopUpButton(this);
  m_dicPopUp->action = [this](int index) {
    // The check comes before the cast: an index of -1, nothing chosen, would turn into a huge
    // size_t.
    if (index >= 0) m_controller.changeCurrentDictionary(static_cast<size_t>(index));
  };
  top->addWidget(m_dicPopUp, 1);
  auto *help = new QPushButton(ZvQtString(LRLocalizedString(lrkey::kHelp)), this);
  help->setObjectName("helpButton");
  help->setAutoDefault(false);
  QObject::connect(help, &QPushButton::clicked, this, [this] { showHelp(); });
  auto *helpKey = new QAction(this);
  helpKey->setShortcut(QKeySequence::HelpContents);
  QObject::connect(helpKey, &QAction::triggered, this, [this] { showHelp(); });
  addAction(helpKey);
  top->addWidget(help);
  layout->addLayout(top);
  m_tabView = new QTabWidget(this);
  m_tabView->addTab(buildRegisterTab(), ZvQtString(LRLocalizedString(lrkey::kRegisterTab)));
  m_tabView->addTab(buildFinderTab(), ZvQtString(LRLocalizedString(lrkey::kFinderTab)));
  // Connected only after both tabs are added, because QTabWidget emits currentChanged for the
  // first tab it gets and the controller would take that for a choice by the user.
  QObject::connect(m_tabView, &QTabWidget::currentChanged, m_tabView, [this](int index) {
    if (m_refreshing) return;
    m_controller.changeFunction(index);
    initalizeFirstResponder();
  });
  layout->addWidget(m_tabView);
  resize(460, 420);
  // Installed on the application, not on this window, since key events go to the focused child.
  // The filter therefore also sees other windows' events and has to sort them out.
  qApp->installEventFilter(this);
}

LRWindow::~LRWindow() { qApp->removeEventFilter(this); }

QWidget *LRWindow::buildRegisterTab() {
  auto *tab = new QWidget;
  auto *grid = new QGridLayout(tab);
  // The handlers below keep this reference, so registerTab() must go on returning the same object
  // for as long as the window lives.
  LRLemmary &model = m_controller.registerTab();
  grid->addWidget(new QLabel(ZvQtString(LRLocalizedString(lrkey::kReading))), 0, 0);
  m_yomiField = new ZvQtTextField(tab);
  m_yomiField->textDidChange = [this, &model](const std::string &s) {
    // The comma puts both calls under the condition: during a refresh neither the model is told
    // nor refresh() called.
    if (!m_refreshing) model.controlTextDidChange(LRLemmary::Field::Yomi, ZvPlistUTF16(s)), refresh();
  };
  grid->addWidget(m_yomiField, 0, 1);
  grid->addWidget(new QLabel(ZvQtString(LRLocalizedString(lrkey::kNotation))), 1, 0);
  m_hyokiField = new LRTextView(tab);
  // Tied to the reading field's height, so that this text view looks like a one-line field beside
  // it.
  m_hyokiField->setFixedHeight(m_yomiField->sizeHint().height() + 4);
  m_hyokiField->setSingleLine(true);
  m_hyokiField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_hyokiField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QObject::connect(m_hyokiField, &QTextEdit::textChanged, m_hyokiField, [this, &model] {
    if (m_refreshing) return;
    // The flattened string is also what refresh() compares with the model. Both places must use
    // the same form, or each keystroke would seem a difference and the text would be set anew
    // under the cursor.
    model.controlTextDidChange(LRLemmary::Field::Hyoki, m_hyokiField->attributedString().flattenGlyphInfoString());
    refresh();
  });
  grid->addWidget(m_hyokiField, 1, 1);

  m_hinshiRadio = new ZvQtRadioGroup(tab);
  // refresh() selects a radio cell by casting hinshiType() to int, so the tags 0 and 1 must match
  // that type's values.
  m_hinshiRadio->addCell(ZvPlistUTF8(LRLocalizedString(lrkey::kButtons)), 0);
  m_hinshiRadio->addCell(ZvPlistUTF8(LRLocalizedString(lrkey::kList)), 1);
  m_hinshiRadio->action = [this, &model](int tag) {
    model.hinshiTypeAction(tag);
    refresh();
  };
  grid->addWidget(m_hinshiRadio, 2, 0, Qt::AlignTop);
  // Page order matters: the button grid is added first as page 0 and the browser second as page 1,
  // and refresh() uses selectorTab() directly as the page index.
  m_hinshiTab = new QStackedWidget(tab);
  auto *matrix = new QWidget;
  auto *matrixLayout = new QGridLayout(matrix);
  matrixLayout->setSpacing(2);
  const std::vector<LRGridCell> &cells = LRHinshiGrid();
  for (size_t i = 0; i < cells.size(); ++i) {
    auto *button = new LRButtonCell(cells[i], matrix);
    // A click toggles a checkable button by itself; the refresh() that follows sets it back to
    // what the model says. The index i is captured by value and names the same cell in
    // LRHinshiGrid(), m_hinshiMatrix and selectedCell().
    QObject::connect(button, &QPushButton::clicked, button, [this, &model, i] {
      model.hinshiMatrixAction(static_cast<int>(i));
      refresh();
    });
    m_hinshiMatrix.push_back(button);
    // Cells fill the grid row by row: if there were 4 columns, index 9 would land in row 9 / 4 =
    // 2, column 9 % 4 = 1.
    matrixLayout->addWidget(button, static_cast<int>(i) / kLRGridColumns, static_cast<int>(i) % kLRGridColumns);
  }
  m_hinshiTab->addWidget(matrix);
  m_hinshiBrowser = new LXHinshiBrowser;
  m_hinshiBrowser->setManager(LRRecord::hinshiManager());
  m_hinshiBrowser->rowChosen = [this, &model](size_t category, size_t row) {
    if (m_refreshing) return;
    model.hinshiBrowserAction(category, row);
    refresh();
  };
  m_hinshiTab->addWidget(m_hinshiBrowser);
  grid->addWidget(m_hinshiTab, 2, 1);
  m_hintField = new QLabel(tab);
  m_hintField->setWordWrap(true);
  grid->addWidget(m_hintField, 3, 1);
  grid->addWidget(new QLabel(ZvQtString(LRLocalizedString(lrkey::kComment))), 4, 0);
  m_commentField = new ZvQtTextField(tab);
  m_commentField->textDidChange = [this, &model](const std::string &s) {
    if (!m_refreshing) model.controlTextDidChange(LRLemmary::Field::Comment, ZvPlistUTF16(s)), refresh();
  };
  grid->addWidget(m_commentField, 4, 1);
  auto *row = new QHBoxLayout;
  m_statusField = new QLabel(tab);
  row->addWidget(m_statusField, 1);
  m_registerButton = new QPushButton(ZvQtString(LRLocalizedString(lrkey::kRegister)), tab);
  m_registerButton->setObjectName("registerButton");
  QObject::connect(m_registerButton, &QPushButton::clicked, m_registerButton, [this, &model] {
    model.performRegister();
    refresh();
  });
  row->addWidget(m_registerButton);
  grid->addLayout(row, 5, 0, 1, 2);
  return tab;
}

QWidget *LRWindow::buildFinderTab() {
  auto *tab = new QWidget;
  auto *layout = new QVBoxLayout(tab);
  LRWordFinder &model = m_controller.finder();
  auto *row = new QHBoxLayout;
  m_findYomiField = new ZvQtTextField(tab);
  m_findYomiField->textDidChange = [this, &model](const std::string &s) {
    if (!m_refreshing) model.controlTextDidChange(ZvPlistUTF16(s)), refresh();
  };
  row->addWidget(m_findYomiField, 1);
  m_searchButton = new QPushButton(ZvQtString(LRLocalizedString(lrkey::kSearch)), tab);
  QObject::connect(m_searchButton, &QPushButton::clicked, m_searchButton, [this, &model] {
    model.search();
    refresh();
  });
  row->addWidget(m_searchButton);
  layout->addLayout(row);
  auto title = [](const char *key) {
    std::u16string t = LRLocalizedString(key);
    // Drops at most one trailing colon, ASCII or full-width, so a label "Name:" gives the heading
    // "Name". The empty check must come first, as back() on an empty string is undefined.
    if (!t.empty() && (t.back() == u':' || t.back() == u'\uFF1A')) t.pop_back();  // a column has no colon
    return ZvPlistUTF8(t);
  };
  // refresh() fills the cells by these identifiers, so a renamed column must be renamed there too.
  m_recordTable = new ZvQtTableView({{"yomi", title(lrkey::kReading)},
                                     {"hyoki", title(lrkey::kNotation)},
                                     {"hinshi", title(lrkey::kPartOfSpeech)},
                                     {"comment", title(lrkey::kComment)}},
                                    tab);
  // The model holds a single selected row: of several selected rows the first in the list counts,
  // and no selection is passed on as nullopt.
  m_recordTable->selectionDidChange = [this, &model] {
    if (m_refreshing) return;
    std::vector<int> rows = m_recordTable->selectedRowIndexes();
    model.selectRow(rows.empty() ? std::nullopt : std::optional<size_t>(static_cast<size_t>(rows.front())));
    refresh();
  };
  layout->addWidget(m_recordTable, 1);
  auto *bottom = new QHBoxLayout;
  m_messageField = new QLabel(tab);
  bottom->addWidget(m_messageField, 1);
  m_deleteButton = new QPushButton(ZvQtString(LRLocalizedString(lrkey::kDelete)), tab);
  QObject::connect(m_deleteButton, &QPushButton::clicked, m_deleteButton, [this, &model] {
    model.deleteSelected();
    refresh();
  });
  bottom->addWidget(m_deleteButton);
  layout->addLayout(bottom);
  return tab;
}

// Copies the state of the controller and both models into the controls, whichever tab is shown. A
// nested call returns at once. The flag is cleared only on the last line, so an early return added
// in between would leave the window deaf to input.
void LRWindow::refresh() {
  if (m_refreshing) return;
  m_refreshing = true;
  // Pop-up.
  m_dicPopUp->removeAllItems();
  const auto &items = m_controller.popUpItems();
  // Items are added in the controller's order because the pop-up's index goes straight back to
  // changeCurrentDictionary().
  for (size_t i = 0; i < items.size(); ++i) m_dicPopUp->addItem(ZvPlistUTF8(items[i].title), static_cast<int>(i));
  if (std::optional<size_t> sel = m_controller.popUpSelection()) m_dicPopUp->selectItemAtIndex(static_cast<int>(*sel));
  m_dicPopUp->setEnabled(m_controller.popUpEnabled());
  m_tabView->setCurrentIndex(m_controller.selectedFunction() == "finder" ? 1 : 0);

  // Register tab.
  LRLemmary &reg = m_controller.registerTab();
  // Text is set only when it differs: QLineEdit::setText moves the cursor to the end and clears
  // the undo history, which would disturb typing in the middle of a word.
  if (ZvU16String(m_yomiField->text()) != reg.yomiText()) m_yomiField->setText(ZvQtString(reg.yomiText()));
  // Plain strings decide whether to update, but the text set is the record's attributed one, so
  // that its glyph information is not lost.
  if (m_hyokiField->attributedString().flattenGlyphInfoString() != reg.hyokiText())
    m_hyokiField->setAttributedString(m_controller.record().attributedHyokiWithFont(nullptr));
  if (ZvU16String(m_commentField->text()) != reg.commentText()) m_commentField->setText(ZvQtString(reg.commentText()));
  m_hinshiRadio->selectCellWithTag(static_cast<int>(reg.hinshiType()));
  m_hinshiTab->setCurrentIndex(static_cast<int>(reg.selectorTab()));
  for (size_t i = 0; i < m_hinshiMatrix.size(); ++i) {
    m_hinshiMatrix[i]->setEnabled(reg.matrixEnabled());
    // With no selected cell the comparison is false for each index, and no button stays checked.
    m_hinshiMatrix[i]->setChecked(reg.selectedCell() == std::optional<int>(static_cast<int>(i)));
    m_hinshiMatrix[i]->setCommandHeld(m_commandHeld);
  }
  // Needs both category and row; with either missing, the browser is left as it is.
  if (reg.browserCategory() && reg.browserRow()) m_hinshiBrowser->select(reg.browserCategory(), reg.browserRow());
  std::optional<std::u16string> hint = reg.hintText();
  m_hintField->setText(hint ? ZvQtString(*hint) : QString());
  m_registerButton->setEnabled(reg.registerEnabled());
  m_statusField->setText(ZvQtString(reg.statusText()));

  // Find tab.
  LRWordFinder &finder = m_controller.finder();
  if (ZvU16String(m_findYomiField->text()) != finder.yomiText()) m_findYomiField->setText(ZvQtString(finder.yomiText()));
  // The table is rebuilt in the order of foundRecords(), so that a row number serves as an index
  // into the results. The selection has to be put back after the rows are in.
  m_recordTable->removeAllRows();
  for (const LRRecord &r : finder.foundRecords()) {
    int row = m_recordTable->addRow();
    m_recordTable->setText(row, "yomi", ZvPlistUTF8(r.yomi()), false);
    m_recordTable->setText(row, "hyoki", ZvPlistUTF8(r.hyoki()), false);
    m_recordTable->setText(row, "hinshi", ZvPlistUTF8(r.displayHinshi()), false);
    m_recordTable->setText(row, "comment", ZvPlistUTF8(r.comment().value_or(u"")), false);
  }
  if (finder.selectedRow()) m_recordTable->selectRow(static_cast<int>(*finder.selectedRow()));
  m_messageField->setText(ZvQtString(finder.messageText()));
  m_searchButton->setEnabled(finder.searchEnabled());
  m_deleteButton->setEnabled(finder.selectedRow().has_value());
  m_refreshing = false;
}

// True only if the user picks the button to register anyway. Cancel is the default button and has
// the reject role, so Return, Escape or closing the box all give false. The clicked button is
// compared while the box, which owns it, still exists.
bool LRWindow::confirmRegister(const LXError &error) {
  QMessageBox box(QMessageBox::Warning, ZvQtString(error.title().value_or(u"")), ZvQtString(error.description()), QMessageBox::NoButton,
                  this);
  QPushButton *cancel = box.addButton(ZvQtString(error.defaultButton().value_or(LRLocalizedString(lrkey::kCancel))), QMessageBox::RejectRole);
  QPushButton *anyway =
      box.addButton(ZvQtString(error.alternateButton().value_or(LRLocalizedString(lrkey::kRegisterAnyway))), QMessageBox::AcceptRole);
  box.setDefaultButton(cancel);
  box.exec();
  return box.clickedButton() == anyway;
}

// The help page; when no browser opens it, the user is told where it is.
void LRWindow::showHelp() {
  // The callback may run after the window is gone; the guarded pointer then reads as null.
  QPointer<LRWindow> self(this);
  m_controller.showHelp([self](const std::string &path) {
    // Queued on the application object, so the box opens from the event loop of the application's
    // thread and not inside the controller's callback. The path is copied into the lambda, and the
    // window is checked there, when the box is about to open.
    QMetaObject::invokeMethod(qApp, [self, path] {
      if (!self) return;
      QMessageBox box(QMessageBox::Information, QString(), ZvQtString(LRLocalizedString(lrkey::kHelpNotOpened)),
                      QMessageBox::NoButton, self);
      box.setInformativeText(ZvQtString(LRLocalizedFormat(lrkey::kHelpPageAt, {ZvPlistUTF16(path)})));
      // Lets the user select and copy the path.
      box.setTextInteractionFlags(Qt::TextSelectableByMouse);
      box.addButton(ZvQtString(LRLocalizedString(lrkey::kOK)), QMessageBox::AcceptRole);
      box.exec();
    }, Qt::QueuedConnection);
  });
}

void LRWindow::showError(const LXError &error) {
  QMessageBox box(QMessageBox::Warning, QString(), ZvQtString(error.title().value_or(u"")), QMessageBox::NoButton, this);
  box.setInformativeText(ZvQtString(error.description()));
  box.addButton(ZvQtString(LRLocalizedString(lrkey::kOK)), QMessageBox::AcceptRole);
  box.exec();
}

void LRWindow::activate() {
  show();
  raise();
  activateWindow();
  initalizeFirstResponder();
}

// Waits for the event loop, so the focus is set after the current tab change or activation is
// done. The tab is looked up when the timer fires, not when this is called, and with the window as
// context the timer does nothing once the window is destroyed.
void LRWindow::initalizeFirstResponder() {
  QTimer::singleShot(0, this, [this] {
    QLineEdit *field = m_tabView->currentIndex() == 1 ? m_findYomiField : m_yomiField;
    field->setFocus(Qt::OtherFocusReason);
  });
}

// Modifier changes: the grid shows or hides its shortcuts.
void LRWindow::flagsChanged(bool held) {
  if (held == m_commandHeld) return;
  // Stored before the notification goes out, so a refresh() run by an observer already gives the
  // buttons the new state.
  m_commandHeld = held;
  ZvNotificationCenter::defaultCenter().post("LRFlagsChanged", this);
  for (LRButtonCell *b : m_hinshiMatrix) b->setCommandHeld(held);
}

bool LRWindow::event(QEvent *event) {
  if (event->type() == QEvent::WindowActivate) m_controller.applicationWillBecomeActive();
  // Away from the window no key is seen: the shortcuts must not stay shown.
  if (event->type() == QEvent::WindowDeactivate) flagsChanged(false);
  return QWidget::event(event);
}

void LRWindow::keyPressEvent(QKeyEvent *event) {
  // Return gets here only if the focused control lets it through, as a QLineEdit does. It then
  // acts as a click on the current tab's main button, and is swallowed even when that button is
  // disabled. With a modifier held, the key goes to the base class.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    QPushButton *button = m_tabView->currentIndex() == 1 ? m_searchButton : m_registerButton;
    if (button->isEnabled()) button->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Every key event of the window passes here first, whichever control has the focus and
// whether or not that control takes the key (Ctrl+A in a field does).
bool LRWindow::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  // ShortcutOverride is watched too, because a key combination taken as a shortcut may never
  // arrive as a KeyPress.
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
    return QWidget::eventFilter(watched, event);
  auto *widget = qobject_cast<QWidget *>(watched);
  // Leaves out objects that are not widgets and widgets of other windows. A message box opened
  // over this window is a window of its own, so its keys are left out as well.
  if (!widget || widget->window() != this) return QWidget::eventFilter(watched, event);
  // Command is the Control key here; a modifier key's own event tells its new state.
  auto *key = static_cast<QKeyEvent *>(event);
  // For Ctrl+A, the press of Control gives true, A carries the Control modifier and keeps it true,
  // and the release of Control gives false. If that release was missed, the next key without the
  // modifier sets the state right.
  if (key->key() == Qt::Key_Control) flagsChanged(type != QEvent::KeyRelease);
  else flagsChanged(key->modifiers().testFlag(Qt::ControlModifier));
  // The filter only watches: the event goes on to the control it was meant for.
  return QWidget::eventFilter(watched, event);
}
