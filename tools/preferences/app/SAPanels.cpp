/*
 * Builds three preference panels in code and ties their widgets to stored preferences and models.
 * In the file-choice panels loadView lays out the rows; each control's action writes its key, and
 * a reader kept beside it shows the stored value when setupItems runs, so loadView has to come
 * first. The auto-roman panel keeps its rows in m_table: edits go to that model and reload redraws
 * the table from it. Choosing or importing a file ends in a callback that changes the model first
 * and the widgets after.
 */
#include "SAPanels.h"
#include "Votra/VoPreferenceKeys.h"

#include "SAFormQtPanels.h"
#include "SADictionarySetsView.h"

#include "Settara/SAStrings.h"
#include "ZvQtPanels.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

// ---- file-choice panels ----

SAFileChoicePanel::SAFileChoicePanel(const ZvPlistValue &info, SAFileChoiceMenu::Params params,
                                     std::string menuIdentifier)
    : SAPanelController(info), m_menu(std::move(params), this), m_menuIdentifier(std::move(menuIdentifier)) {}

// Runs the row builders at once and in list order, so they may hold references to the caller's
// locals, as the tanten list in SASousaController does.
QWidget *SAFileChoicePanel::buildView(const std::vector<std::function<void(QWidget *, QFormLayout *)>> &rows) {
  auto *view = new QWidget();
  auto *form = new QFormLayout(view);
  for (const auto &row : rows) row(view, form);
  return view;
}

// Leaves the menu empty; showMenu fills it from m_menu during setupItems. The identifier is also
// the stem of the label's key, so "rule" looks up "rule.title".
void SAFileChoicePanel::addFileMenu(QWidget *parent, QFormLayout *form) {
  m_filePopUp = new ZvQtPopUpButton(parent);
  m_filePopUp->setObjectName(ZvQt(m_menuIdentifier));
  m_filePopUp->setMinimumWidth(220);
  m_filePopUp->action = [this](int index) { changeFile(index); };
  form->addRow(ZvQt(localizedStringForKey(m_menuIdentifier + ".title")), m_filePopUp);
}

// Binds a pop-up to an integer key by item tag, not by position. defaultValue only goes along with
// the read and is not written here.
void SAFileChoicePanel::addPopUp(QWidget *parent, QFormLayout *form, const std::string &identifier,
                                 const std::string &key, long defaultValue,
                                 const std::vector<std::pair<std::string, int>> &items) {
  auto *popUp = new ZvQtPopUpButton(parent);
  popUp->setObjectName(ZvQt(identifier));
  // The items are written in Japanese: a table may still give them other texts.
  for (const auto &[title, tag] : items) popUp->addItem(localizedStringForKey(title, title), tag);
  popUp->action = [this, popUp, key](int) { prefs().setInt(key, popUp->selectedTag()); };
  // A stored number without a matching tag leaves the pop-up blank: with tags 0 and 1, a stored 5
  // fails to select, index -1 clears the selection, and the key keeps its 5.
  m_readers.push_back([this, popUp, key, defaultValue] {
    if (!popUp->selectItemWithTag(static_cast<int>(prefs().intForKey(key, defaultValue)))) popUp->selectItemAtIndex(-1);
  });
  form->addRow(ZvQt(localizedStringForKey(identifier + ".title")), popUp);
}

// Works like addPopUp, but the cell titles are shown as given, without a lookup, and a stored
// number that matches no cell has no fallback here.
void SAFileChoicePanel::addRadioGroup(QWidget *parent, QFormLayout *form, const std::string &identifier,
                                      const std::string &key, long defaultValue,
                                      const std::vector<std::pair<std::string, int>> &cells) {
  auto *group = new ZvQtRadioGroup(parent);
  group->setObjectName(ZvQt(identifier));
  for (const auto &[title, tag] : cells) group->addCell(title, tag);
  group->action = [this, key](int tag) { prefs().setInt(key, tag); };
  m_readers.push_back([this, group, key, defaultValue] {
    group->selectCellWithTag(static_cast<int>(prefs().intForKey(key, defaultValue)));
  });
  form->addRow(ZvQt(localizedStringForKey(identifier + ".title")), group);
}

// The title is the box's own text, so the form's label column stays empty and no ".title" key is
// looked up.
void SAFileChoicePanel::addCheckBox(QWidget *parent, QFormLayout *form, const std::string &identifier,
                                    const std::string &key, bool defaultValue, const std::string &title) {
  auto *check = new ZvQtCheckBox(title, parent);
  check->setObjectName(ZvQt(identifier));
  check->action = [this, key](bool on) { prefs().setBool(key, on); };
  m_readers.push_back([this, check, key, defaultValue] { check->setOn(prefs().boolForKey(key, defaultValue)); });
  form->addRow(QString(), check);
}

void SAFileChoicePanel::setupItems() {
  SAPanelController::setupItems();
  showMenu();
  for (const auto &read : m_readers) read();
}

void SAFileChoicePanel::showMenu() {
  if (!m_filePopUp) return;
  m_menu.build();
  m_filePopUp->removeAllItems();
  // Separators are added too, so a position in the pop-up equals a position in m_menu.items().
  // changeFile and the selection below depend on that.
  for (const SAMenuItem &item : m_menu.items()) {
    if (item.separator)
      m_filePopUp->addSeparator();
    else
      m_filePopUp->addItem(item.title, item.tag, item.representedObject);
  }
  m_filePopUp->selectItemAtIndex(m_menu.selectedIndex() ? static_cast<int>(*m_menu.selectedIndex()) : -1);
}

// Takes a position in m_menu.items(), separators counted. The model handles the pick, and the file
// panel runs only when choose returns true.
void SAFileChoicePanel::changeFile(int index) {
  if (index < 0) return;
  if (!m_menu.choose(static_cast<size_t>(index))) return;
  ZvQtFilePanel panel;
  panel.title = m_menu.openPanelTitle();
  panel.prompt = m_menu.openPanelPrompt();
  panel.directory = m_menu.openPanelDirectory();
  panel.allowedExtensions = {m_menu.params().extension};
  panel.shouldEnable = &SAFileChoiceMenu::shouldEnableURL;
  // A cancelled panel arrives as an empty path and still goes to the model: the pop-up already
  // shows the clicked item and has to return to the model's selection.
  ZvQtRunFilePanel(panel, qtView() ? qtView()->window() : nullptr, [this](const std::optional<std::string> &path) {
    m_menu.openPanelDidEnd(path);
    // Unlike showMenu, this does not run m_menu.build(), so the items appear as openPanelDidEnd
    // left them.
    std::optional<size_t> selected = m_menu.selectedIndex();
    // The menu's items may have changed: show them again with the selection kept.
    m_filePopUp->removeAllItems();
    for (const SAMenuItem &item : m_menu.items()) {
      if (item.separator)
        m_filePopUp->addSeparator();
      else
        m_filePopUp->addItem(item.title, item.tag, item.representedObject);
    }
    m_filePopUp->selectItemAtIndex(selected ? static_cast<int>(*selected) : -1);
  });
}

// ---- Operation and Romaji ----

SASousaController::SASousaController(const ZvPlistValue &info)
    : SAFileChoicePanel(info, SAFileChoiceMenu::keyAssign(), "keyAssign") {}

// The tags are the numbers stored under the keys, so renumbering an item changes the meaning of
// saved values. A title doubles as its lookup key in addPopUp, so rewording one also detaches it
// from its entry in a string table.
QWidget *SASousaController::loadView(const std::string &nibName) {
  if (nibName != "Sousa") return nullptr;
  const std::vector<std::pair<std::string, int>> tanten = {{"止まる", 0}, {"反対側へ移る", 1}};
  return buildView({
      [this](QWidget *p, QFormLayout *f) { addFileMenu(p, f); },
      [&](QWidget *p, QFormLayout *f) { addPopUp(p, f, "caretTanten", kVoPrefKeySousaCaretTanten, 0, tanten); },
      [&](QWidget *p, QFormLayout *f) { addPopUp(p, f, "clauseTanten", kVoPrefKeySousaClauseTanten, 0, tanten); },
      [&](QWidget *p, QFormLayout *f) {
        addPopUp(p, f, "resize", kVoPrefKeySousaResize, 1, {{"文節を伸縮しない", 0}, {"文節を伸縮する", 1}});
      },
      [&](QWidget *p, QFormLayout *f) {
        addPopUp(p, f, "cursorPosition", kVoPrefKeySousaCursorPosition, 0, {{"通常", 0}, {"最後の新しい文節", 1}});
      },
      [&](QWidget *p, QFormLayout *f) {
        addPopUp(p, f, "revert", kVoPrefKeySousaRevert, 1, {{"すべて取り消す", 0}, {"直前の操作を取り消す", 1}});
      },
      [&](QWidget *p, QFormLayout *f) {
        addPopUp(p, f, "delete", kVoPrefKeySousaDelete, 2, {{"1 文字", 0}, {"1 文節", 1}, {"読みの 1 文字", 2}});
      },
  });
}

SARomajiController::SARomajiController(const ZvPlistValue &info)
    : SAFileChoicePanel(info, SAFileChoiceMenu::romajiRule(), "rule") {}

// The four radio groups number their cells from 1 and the pop-ups from 0, so a 0 stored under a
// radio key matches no cell.
QWidget *SARomajiController::loadView(const std::string &nibName) {
  if (nibName != "Romaji") return nullptr;
  return buildView({
      [this](QWidget *p, QFormLayout *f) { addFileMenu(p, f); },
      [&](QWidget *p, QFormLayout *f) {
        addPopUp(p, f, "shift", kVoPrefKeyRomajiShift, 0, {{"英字を入力", 0}, {"カタカナを入力", 1}, {"何もしない", 2}});
      },
      [&](QWidget *p, QFormLayout *f) {
        addPopUp(p, f, "moveUnit", kVoPrefKeyRomajiOperate, 0, {{"1 文字", 0}, {"ローマ字単位", 1}});
      },
      [&](QWidget *p, QFormLayout *f) { addRadioGroup(p, f, "kakko", kVoPrefKeyRomajiKakko, 1, {{"「」", 1}, {"［］", 2}}); },
      [&](QWidget *p, QFormLayout *f) {
        addRadioGroup(p, f, "chukakko", kVoPrefKeyRomajiChukakko, 1, {{"｛｝", 1}, {"『』", 2}});
      },
      [&](QWidget *p, QFormLayout *f) { addRadioGroup(p, f, "choon", kVoPrefKeyRomajiChoon, 1, {{"ー", 1}, {"－", 2}}); },
      [&](QWidget *p, QFormLayout *f) { addRadioGroup(p, f, "chuten", kVoPrefKeyRomajiChuten, 1, {{"・", 1}, {"／", 2}}); },
      [&](QWidget *p, QFormLayout *f) { addCheckBox(p, f, "hebonMb", kVoPrefKeyRomajiHebonMb, true, "mb を「んb」にする"); },
      [&](QWidget *p, QFormLayout *f) { addCheckBox(p, f, "hebonMp", kVoPrefKeyRomajiHebonMp, true, "mp を「んp」にする"); },
      [&](QWidget *p, QFormLayout *f) { addCheckBox(p, f, "hebonMm", kVoPrefKeyRomajiHebonMm, true, "mm を「んm」にする"); },
      [&](QWidget *p, QFormLayout *f) { addCheckBox(p, f, "hebonTch", kVoPrefKeyRomajiHebonTch, true, "tch を「っch」にする"); },
      [&](QWidget *p, QFormLayout *f) {
        addPopUp(p, f, "NinCvt", kVoPrefKeyRomajiNinCvt, 1, {{"そのまま", 0}, {"「ん」にする", 1}});
      },
      [&](QWidget *p, QFormLayout *f) {
        addPopUp(p, f, "NinYomi", kVoPrefKeyRomajiNinYomi, 1, {{"そのまま", 0}, {"「ん」にする", 1}});
      },
  });
}

// ---- Auto-roman ----

SAAutoRomanController::SAAutoRomanController(const ZvPlistValue &info)
    : SAPanelController(info), m_table(SAStringIn(info, "Identifier") ? *SAStringIn(info, "Identifier") : "AutoRoman") {}

// Only creates the widgets; setupItems fills them from m_table. The widgets kept in members are
// children of the returned view and live as long as it does.
QWidget *SAAutoRomanController::loadView(const std::string &nibName) {
  if (nibName != "AutoRoman") return nullptr;
  auto *view = new QWidget();
  auto *layout = new QVBoxLayout(view);
  m_enableCheck = new ZvQtCheckBox(localizedStringForKey("enableCheck.title"), view);
  m_enableCheck->setObjectName("enableCheck");
  m_enableCheck->action = [this](bool on) { m_table.setEnabled(on); };
  layout->addWidget(m_enableCheck);
  m_tableView = new ZvQtTableView({{"string", localizedStringForKey("string")},
                                   {"behavior", localizedStringForKey("behavior")},
                                   {"enabled", localizedStringForKey("enabled")}},
                                  view);
  m_tableView->setObjectName("settingsTable");
  m_tableView->setMinimumSize(420, 200);
  m_tableView->cellDidCommit = [this](int row, const std::string &id, const std::string &text) { commit(row, id, text); };
  m_tableView->selectionDidChange = [this] { updateButtons(); };
  layout->addWidget(m_tableView);
  auto *buttons = new QHBoxLayout();
  // The member pointer is copied into the slot because the parameter is gone by the time of a
  // click. The button is the connection's context, so the slot goes away with it.
  auto button = [&](const char *id, const char *title, void (SAAutoRomanController::*action)()) {
    auto *b = new QPushButton(ZvQt(title), view);
    b->setObjectName(id);
    QObject::connect(b, &QPushButton::clicked, b, [this, action] { (this->*action)(); });
    buttons->addWidget(b);
    return b;
  };
  m_addButton = button("addButton", "+", &SAAutoRomanController::add);
  m_removeButton = button("removeButton", "−", &SAAutoRomanController::remove);
  buttons->addStretch();
  m_importButton = button("importButton", "読み込む…", &SAAutoRomanController::importSettings);
  m_exportButton = button("exportButton", "書き出す…", &SAAutoRomanController::exportSettings);
  layout->addLayout(buttons);
  return view;
}

// The model is set up before the table is drawn from it. The buttons come last, since they depend
// on the rows and the selection.
void SAAutoRomanController::setupItems() {
  SAPanelController::setupItems();
  m_table.setupSettings();
  reload();
  updateButtons();
}

// Rebuilds every row from m_table, so the selection and an open cell editor are lost; add and the
// refusal path in commit restore them afterwards.
void SAAutoRomanController::reload() {
  if (!m_tableView) return;
  // Filling a cell can come back through cellDidCommit. The flag makes commit ignore text that the
  // user did not type.
  m_reloading = true;
  m_tableView->removeAllRows();
  for (size_t i = 0; i < m_table.rows().size(); ++i) {
    const ZvPlistValue &row = m_table.rows()[i];
    int r = m_tableView->addRow();
    const ZvPlistValue *word = row.get("string");
    m_tableView->setText(r, "string", word && word->stringValue() ? *word->stringValue() : "", true);
    int64_t behavior = 0;
    const ZvPlistValue *b = row.get("behavior");
    // A missing, non-integer or unknown behavior shows as 0: a stored 2 stays 2, a stored 7
    // becomes 0. Only the display falls back; the row in m_table is left alone.
    if (!b || !b->integerValue(&behavior) || (behavior != 1 && behavior != 2)) behavior = 0;
    static const char *const kLabels[] = {"Continue input roman", "Continue input in current mode", "Fix marked text"};
    auto *popUp = new ZvQtPopUpButton();
    for (int tag = 0; tag < 3; ++tag) popUp->addItem(localizedStringForKey(kLabels[tag]), tag);
    popUp->selectItemWithTag(static_cast<int>(behavior));
    // r is fixed when the row is built. It stays right because adding, removing and importing rows
    // are each followed by a reload.
    popUp->action = [this, r, popUp](int) { m_table.commitBehavior(static_cast<size_t>(r), popUp->selectedTag()); };
    m_tableView->setCellWidget(r, m_tableView->columnWithIdentifier("behavior"), popUp);
    auto *check = new ZvQtCheckBox("");
    double on = 0;
    const ZvPlistValue *e = row.get("enabled");
    // A non-zero number counts as on; a missing or non-numeric value counts as off.
    check->setOn(e && e->numberValue(&on) && on != 0);
    check->action = [this, r](bool v) {
      m_table.commitEnabled(static_cast<size_t>(r), v);
      updateButtons();
    };
    m_tableView->setCellWidget(r, m_tableView->columnWithIdentifier("enabled"), check);
  }
  m_reloading = false;
}

// The remove button follows the table's selection, while the check box and the export button
// follow the model.
void SAAutoRomanController::updateButtons() {
  if (!m_tableView) return;
  m_removeButton->setEnabled(!m_tableView->selectedRowIndexes().empty());
  m_enableCheck->setOn(m_table.enabled());
  m_exportButton->setEnabled(m_table.exportEnabled());
  m_addButton->setEnabled(true);
}

// Accepts text from the word column only; the other two columns write to m_table through the
// actions of their own widgets.
void SAAutoRomanController::commit(int row, const std::string &identifier, const std::string &text) {
  if (m_reloading || identifier != "string" || row < 0) return;
  std::optional<SAAlert> refused = m_table.commitString(static_cast<size_t>(row), text);
  if (refused) {
    ZvQtAlert alert{refused->title, refused->message, {localizedStringForKey("OK", "OK")}, true};
    // The reload puts the model's text back in place of the refused entry, and the same cell is
    // opened again for correction. Column 0 is the word column.
    ZvQtRunAlert(alert, qtView() ? qtView()->window() : nullptr, [this, row](int) {
      reload();
      m_tableView->selectRow(row);
      if (QTableWidgetItem *item = m_tableView->item(row, 0)) m_tableView->editItem(item);
    });
    return;
  }
  reload();
  updateButtons();
}

// Counts on the model placing the new row last: that row is selected and its word cell opened for
// typing.
void SAAutoRomanController::add() {
  m_table.add();
  reload();
  int last = m_tableView->rowCount() - 1;
  m_tableView->selectRow(last);
  if (QTableWidgetItem *item = m_tableView->item(last, 0)) m_tableView->editItem(item);
  updateButtons();
}

// Passes the whole selection in one call, so no row number goes stale between removals.
void SAAutoRomanController::remove() {
  std::set<size_t> rows;
  for (int r : m_tableView->selectedRowIndexes()) rows.insert(static_cast<size_t>(r));
  m_table.remove(rows);
  reload();
  updateButtons();
}

void SAAutoRomanController::endEditingForFileOperation() {
  // Runs from the last row down, so a row dropped by cancelEditing does not shift those still to
  // be visited: three rows are taken as 2, 1, 0. With no rows the test fails at once.
  for (size_t i = m_table.rows().size(); i-- > 0;)
    if (!m_table.hasWord(i)) m_table.cancelEditing(i);
  reload();
}

void SAAutoRomanController::importSettings() {
  endEditingForFileOperation();
  ZvQtFilePanel panel;
  panel.message = localizedStringForKey("Import AutoRoman Settings.");
  panel.allowedExtensions = {"plist", "npref2"};
  ZvQtRunFilePanel(panel, qtView() ? qtView()->window() : nullptr, [this](const std::optional<std::string> &path) {
    if (!path) return;
    // The table is redrawn after a failed import as well, so it matches the model whatever the
    // import did.
    SAAutoRomanTable::ImportResult r = m_table.importFromURL(*path, true);
    if (r == SAAutoRomanTable::ImportResult::Beep) ZvQtBeep();
    reload();
    updateButtons();
  });
}

void SAAutoRomanController::exportSettings() {
  endEditingForFileOperation();
  ZvQtFilePanel panel;
  panel.save = true;
  panel.message = localizedStringForKey("Export AutoRoman Settings in plist format.");
  panel.proposedName = localizedStringForKey("AutoRoman.plist");
  panel.allowedExtensions = {"plist", "npref2"};
  ZvQtRunFilePanel(panel, qtView() ? qtView()->window() : nullptr, [this](const std::optional<std::string> &chosen) {
    if (!chosen) return;
    std::string type;
    // The model derives both the final path and the format from the chosen name. The failure alert
    // names that final path, not the name as picked.
    std::string path = SAAutoRomanTable::exportPathForName(*chosen, &type);
    if (!m_table.exportToURL(path, type)) {
      SAAlert a = m_table.exportFailedAlert(path);
      ZvQtRunAlert({a.title, a.message, {localizedStringForKey("OK", "OK")}, true},
                   qtView() ? qtView()->window() : nullptr, nullptr);
    }
  });
}

// A panel entry is matched to its controller by these names, so they have to agree with the class
// names in the panel infos. The form and dictionary panels are added through their own functions,
// so one call covers them all.
void SARegisterPanelClasses() {
  SAWindowController::registerPanelClass("SASousaController",
                                         [](const ZvPlistValue &e) { return std::make_unique<SASousaController>(e); });
  SAWindowController::registerPanelClass("SARomajiController",
                                         [](const ZvPlistValue &e) { return std::make_unique<SARomajiController>(e); });
  SAWindowController::registerPanelClass(
      "SAAutoRomanController", [](const ZvPlistValue &e) { return std::make_unique<SAAutoRomanController>(e); });
  SARegisterFormPanelClasses();
  SARegisterDictionaryPanelClasses();
}
