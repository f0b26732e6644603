/*
 * Builds preference panels in Qt and connects them to their models. The form panels hand a table
 * of control rows to a shared base, which makes the widgets in loadView; rows whose name starts
 * with '@' are left to the subclass. A user's change goes to the model first, and the widgets are
 * then refilled by reading the model back, so the model stays the one source of what is shown. The
 * input-correction panel has no such form and fills a table from its own list of rows. The last
 * function registers a factory for each panel class under its name.
 */
#include "SAFormQtPanels.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListView>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "SADateTimeQt.h"
#include "Settara/SAStrings.h"
#include "ZvQtPanels.h"

namespace {

using Items = std::vector<std::pair<std::string, int>>;

// The number beside each title is the tag passed to the model when the item is chosen, so changing
// a number changes the stored meaning, while changing the order of the pairs does not.
const Items kWidth = {{"入力モードに従う", 0}, {"全角", 1}, {"半角", 2}};
// Here 0 means "not used" and 1 means "used". The smart history pop-up in SAHistoryController has
// these two the other way round, so it cannot share this list.
const Items kUseOrNot = {{"使わない", 0}, {"使う", 1}};

}  // namespace

// ---- form

SAQtFormController::SAQtFormController(const ZvPlistValue &info, std::string nibName, std::vector<SAQtControl> controls)
    : SAPanelController(info), m_nibName(std::move(nibName)), m_controls(std::move(controls)) {}

// Answers only to its own nib name and returns nullptr for any other. The widgets made here are
// children of the view, which is handed back without a parent. Values are not filled in yet;
// setupItems does that.
QWidget *SAQtFormController::loadView(const std::string &nibName) {
  if (nibName != m_nibName) return nullptr;
  auto *view = new QWidget();
  auto *form = new QFormLayout(view);
  for (const SAQtControl &c : m_controls) {
    // Custom rows are not entered in m_widgets, so refresh() does not set their value or enabled
    // state. The subclass that adds such a row has to keep it current in refreshCustom().
    if (!c.control.empty() && c.control[0] == '@') {
      addCustomRow(c.control, view, form);
      continue;
    }
    // A row without items becomes a check box. It carries its own title, so the label column of
    // the form is left empty.
    if (c.items.empty()) {
      auto *check = new ZvQtCheckBox(c.title, view);
      check->setObjectName(ZvQt(c.control));
      // The control name is copied into the lambda because the action runs long after this loop
      // has ended. The model takes numbers, so on and off travel as 1 and 0.
      check->action = [this, name = c.control](bool on) { changed(name, on ? 1 : 0); };
      form->addRow(QString(), check);
      m_widgets[c.control] = check;
    } else {
      auto *popUp = new ZvQtPopUpButton(view);
      popUp->setObjectName(ZvQt(c.control));
      for (const auto &[title, tag] : c.items) popUp->addItem(title, tag);
      // The chosen index is ignored and the tag is sent instead. In the candidate panel, picking
      // the size "14" sends 14 although it is the second item, at index 1.
      popUp->action = [this, popUp, name = c.control](int) { changed(name, popUp->selectedTag()); };
      form->addRow(ZvQt(c.title), popUp);
      m_widgets[c.control] = popUp;
    }
  }
  return view;
}

// The model is set up before refresh(), since refresh() copies the model's values and enabled
// states into the widgets.
void SAQtFormController::setupItems() {
  SAPanelController::setupItems();
  form().setupItems();
  refresh();
}

// The whole panel is refreshed, not just the changed control, because a new value may enable or
// disable other controls, and because the model's own value is what must be shown.
void SAQtFormController::changed(const std::string &control, long value) {
  form().change(control, value);
  refresh();
}

void SAQtFormController::refresh() {
  for (const auto &[name, widget] : m_widgets) {
    const long v = form().value(name);
    // A value that matches no item leaves the pop-up without a selection, instead of showing a
    // choice that is not the stored one.
    if (auto *p = dynamic_cast<ZvQtPopUpButton *>(widget)) {
      if (!p->selectItemWithTag(static_cast<int>(v))) p->selectItemAtIndex(-1);
    } else if (auto *c = dynamic_cast<ZvQtCheckBox *>(widget)) {
      // Any value other than zero shows as checked, though a click only ever writes 0 or 1.
      c->setOn(v != 0);
    }
    widget->setEnabled(form().isEnabled(name));
  }
  // Custom rows come last, when the ordinary controls already show the current values.
  refreshCustom();
}

// Gives nullptr both for an unknown name and for a control that is a check box. Pop-ups made in
// addCustomRow, such as "_layoutPopUp", are not found here either.
ZvQtPopUpButton *SAQtFormController::popUp(const std::string &control) const {
  auto it = m_widgets.find(control);
  return it == m_widgets.end() ? nullptr : dynamic_cast<ZvQtPopUpButton *>(it->second);
}

ZvQtCheckBox *SAQtFormController::checkBox(const std::string &control) const {
  auto it = m_widgets.find(control);
  return it == m_widgets.end() ? nullptr : dynamic_cast<ZvQtCheckBox *>(it->second);
}

// ---- value pop-up

void SAValuePopUp::showValue(int tag, int mixedTag) {
  // The item tagged mixedTag only reports that the values below differ; it is not something to
  // choose. It is therefore available only while it is the current value. With mixedTag 0,
  // showValue(0, 0) reveals and selects it, and showValue(2, 0) hides it and selects the item
  // tagged 2.
  auto *items = qobject_cast<QStandardItemModel *>(model());
  auto *list = qobject_cast<QListView *>(view());
  for (int i = 0; i < count(); ++i) {
    if (tagAt(i) != mixedTag) continue;
    const bool chosen = tag == mixedTag;
    // Hiding the row affects only the opened list. Disabling the item as well keeps the arrow keys
    // and the mouse wheel from landing on it while the pop-up is closed.
    if (items)
      if (QStandardItem *item = items->item(i)) item->setEnabled(chosen);
    if (list) list->setRowHidden(i, !chosen);
  }
  if (!selectItemWithTag(tag)) selectItemAtIndex(-1);
}

// ---- input

SAInputController::SAInputController(const ZvPlistValue &info)
    : SAQtFormPanel(info, "Input",
                    {{"_inputPopUp", "入力方式：", {{"ローマ字入力", 0}, {"かな入力", 1}}},
                     {"@layout", "", {}},
                     {"_spaceKeyPopUp",
                      "スペースキー：",
                      {{"英数字モードではスペースを入力", 0}, {"英数字モードでも変換操作に使う", 1}}},
                     {"_capsLockPopUp",
                      "Caps Lock キー：",
                      {{"何もしない", 0},
                       {"ひらがな", 1},
                       {"カタカナ", 2},
                       {"全角英字", 3},
                       {"半角カタカナ", 4},
                       {"半角英字", 5},
                       {"直接入力", 6},
                       {"オフで直接入力", 7},
                       {"ひらがなとカタカナを切り替える", 8}}},
                     {"_capsLockModeCheck", "入力モードを切り替える", {}},
                     {"_capsLockOptionCheck", "Caps Lock の状態に合わせる", {}},
                     {"_optionKeyPopUp", "Alt キー：", {{"通常", 0}, {"直接入力ではそのまま送る", 1}}},
                     {"_controlKeyPopUp", "かな入力の英数字：", {{"入力しない", 0}, {"入力する", 1}}},
                     {"_encodingPopUp", "コード入力：", {{"区点・JIS・シフト JIS", 0}, {"Unicode", 1}}},
                     {"_kutoutenPopUp", "句読点：", {{"、。", 0}, {"，。", 1}, {"、．", 2}, {"，．", 3}}},
                     {"_yenKeyPopUp", "¥ キー：", {{"¥ を入力", 0}, {"\\ を入力", 1}}}}) {}

// "@layout" is the only custom row in this panel's table, so the name is not examined.
void SAInputController::addCustomRow(const std::string &, QWidget *parent, QFormLayout *form) {
  m_layoutPopUp = new ZvQtPopUpButton(parent);
  m_layoutPopUp->setObjectName("_layoutPopUp");
  m_layoutPopUp->action = [this](int index) {
    // Layouts are chosen by position, as they all carry tag 0. The check keeps an index of -1,
    // meaning no selection, from turning into a huge size_t.
    if (index >= 0) m_model.changeKeylayout(static_cast<size_t>(index));
  };
  form->addRow(ZvQt("キーボード配列："), m_layoutPopUp);
}

// Refills the menu from the model each time, in the model's order, because the action above passes
// the menu index straight back as the layout's index. Without a selected layout the pop-up shows
// nothing.
void SAInputController::refreshCustom() {
  if (!m_layoutPopUp) return;
  m_layoutPopUp->removeAllItems();
  for (const SAKeyboardLayout &l : m_model.layoutMenu()) m_layoutPopUp->addItem(l.name, 0, l.identifier);
  m_layoutPopUp->selectItemAtIndex(m_model.selectedLayout() ? static_cast<int>(*m_model.selectedLayout()) : -1);
}

// ---- character

SACharacterController::SACharacterController(const ZvPlistValue &info)
    : SAQtFormPanel(
          info, "Character",
          {{"_spacePopUp", "スペース：", kWidth},
           {"_alphabetPopUp", "英字：", kWidth},
           {"_numberPopUp", "数字：", kWidth},
           {"_tenKeyPopUp", "テンキー：", kWidth},
           {"_kigouPopUp", "記号：", {{"入力モードに従う", 0}, {"全角", 1}, {"半角", 2}, {"記号ごとに指定", 3}}},
           {"@outline", "", {}}}) {}

// Creates only the empty tree. Its rows are made by the first refreshCustom() that finds groups in
// the model.
void SACharacterController::addCustomRow(const std::string &, QWidget *parent, QFormLayout *form) {
  m_outline = new QTreeWidget(parent);
  m_outline->setObjectName("_outlineView");
  m_outline->setColumnCount(2);
  m_outline->setHeaderLabels({ZvQt("記号"), ZvQt("入力")});
  m_outline->header()->setSectionResizeMode(0, QHeaderView::Fixed);  // no automatic resizing
  m_outline->setColumnWidth(0, 220);
  m_outline->setMinimumSize(420, 220);
  form->addRow(m_outline);
}

// A symbol of nullopt asks for the pop-up on the group's own row; otherwise it is the symbol's
// index within that group.
SAValuePopUp *SACharacterController::valuePopUp(size_t group, std::optional<size_t> symbol) const {
  for (const auto &[where, popUp] : m_cells)
    if (where.first == group && where.second == symbol) return popUp;
  return nullptr;
}

// Clearing the tree also disposes of the pop-ups placed in it, so m_cells must be emptied at the
// same time or it would hold dangling pointers.
void SACharacterController::buildOutline() {
  m_outline->clear();
  m_cells.clear();
  // Adds the pop-up for one row. The item must already belong to the tree, because setItemWidget
  // finds the place through it; the tree then owns the pop-up. Both indexes are captured by value
  // since the action outlives the loops below.
  auto cell = [&](QTreeWidgetItem *item, size_t g, std::optional<size_t> s) {
    auto *popUp = new SAValuePopUp();
    // Tag 0 is the mixed item: refreshCustom() passes 0 as mixedTag, so this entry is visible only
    // while a row's value is 0.
    popUp->addItem("—", 0);
    popUp->addItem("標準", 1);
    popUp->addItem("半角（すぐに確定）", 2);
    popUp->addItem("半角", 3);
    popUp->action = [this, popUp, g, s](int) {
      m_model.setValue(g, s, popUp->selectedTag());
      // All cells are read back, so whatever the model did to the group or to its other symbols
      // becomes visible too.
      refreshCustom();
    };
    m_outline->setItemWidget(item, 1, popUp);
    m_cells.push_back({{g, s}, popUp});
  };
  for (size_t g = 0; g < m_model.groupCount(); ++g) {
    auto *group = new QTreeWidgetItem(m_outline, {ZvQt(m_model.groupName(g))});
    cell(group, g, std::nullopt);
    for (size_t s = 0; s < m_model.group(g).size(); ++s)
      cell(new QTreeWidgetItem(group, {ZvQt(m_model.group(g)[s].name)}), g, s);
  }
}

void SACharacterController::refreshCustom() {
  if (!m_outline) return;
  // The rows are built once; later calls only update the values. While the model has no groups,
  // nothing is built and the next refresh tries again.
  if (m_cells.empty() && m_model.groupCount() > 0) buildOutline();
  for (const auto &[where, popUp] : m_cells) {
    // A cell without a symbol index stands for its group and shows the group's value.
    const int v = where.second ? m_model.group(where.first)[*where.second].value : m_model.groupValue(where.first);
    popUp->showValue(v, 0);
  }
  m_outline->setEnabled(m_model.outlineEnabled());
}

// ---- candidate and display

SACandidateController::SACandidateController(const ZvPlistValue &info, SACandidatePanel::FontSource source)
    : SAQtFormPanel(info, "Candidate",
                    {{"_triggerPopUp",
                      "候補ウインドウを開く：",
                      {{"1 回目の変換で", 1}, {"2 回目の変換で", 2}, {"3 回目の変換で", 3}}},
                     {"@font", "", {}},
                     {"_fontSizePopUp",
                      "サイズ：",
                      {{"12", 12},
                       {"14", 14},
                       {"16", 16},
                       {"18", 18},
                       {"20", 20},
                       {"24", 24},
                       {"28", 28},
                       {"32", 32},
                       {"36", 36}}},
                     {"_fixPopUp", "候補の選択：", {{"選んで確定する", 0}, {"選ぶだけにする", 1}}},
                     {"_shortcutPopUp", "選択キー：", {{"1〜9, 0", 0}, {"A〜;", 1}}},
                     {"_shortcutFixPopUp", "選択キーで：", {{"確定する", 0}, {"選ぶだけにする", 1}, {"使わない", 2}}},
                     {"_tantenPopUp", "候補の端で：", {{"止まる", 0}, {"反対側へ移る", 1}}},
                     {"_scrollPopUp", "スクロール：", {{"ページ単位", 0}, {"最小単位", 1}}},
                     {"_typePopUp", "候補ウインドウ：", {{"一覧表示", 0}, {"1 行表示", 1}}},
                     {"_addCandsPopUp", "辞書検索の候補：", {{"加える", 0}, {"加えない", 1}}}},
                    std::move(source)) {
  // The font list can change while the panel is open, so the model calls back and only the font
  // row is refilled.
  m_model.fontMenuDidChange = [this] { refreshCustom(); };
}

void SACandidateController::addCustomRow(const std::string &, QWidget *parent, QFormLayout *form) {
  m_fontPopUp = new ZvQtPopUpButton(parent);
  m_fontPopUp->setObjectName("_fontNamePopUp");
  m_fontPopUp->setMinimumWidth(220);
  m_fontPopUp->action = [this](int index) {
    // Item 1 is the separator after "Application Font".
    if (index == 0) m_model.changeFontName(0);
    // The separator shifts every later font by one place: menu item 2 is font 1, and item 5 is
    // font 4. An index of 1 or -1 meets neither condition and changes nothing.
    if (index >= 2) m_model.changeFontName(static_cast<size_t>(index - 1));
  };
  form->addRow(ZvQt("フォント："), m_fontPopUp);
}

void SACandidateController::refreshCustom() {
  if (!m_fontPopUp) return;
  m_fontPopUp->removeAllItems();
  const auto &fonts = m_model.fontMenu();
  for (size_t i = 0; i < fonts.size(); ++i) {
    // The first entry gets no identifier, as it stands for the application font and not for a
    // particular PostScript name.
    m_fontPopUp->addItem(fonts[i].displayName, 0,
                         i == 0 ? std::nullopt : std::optional<std::string>(fonts[i].postScriptName));
    if (i == 0) m_fontPopUp->addSeparator();
  }
  const std::optional<size_t> sel = m_model.selectedFont();
  // The reverse of the mapping in the action: font 0 is item 0, font 4 is item 5, and no selection
  // gives -1. Both places must change together if the separator moves.
  m_fontPopUp->selectItemAtIndex(!sel ? -1 : *sel == 0 ? 0 : static_cast<int>(*sel) + 1);
  // The pop-up cannot be used until the model reports that its list has been filled.
  m_fontPopUp->setEnabled(m_model.fontMenuFilled());
}

void SACandidateController::willUnselect() {
  m_model.willUnselect();
  SAPanelController::willUnselect();
}

SADisplayController::SADisplayController(const ZvPlistValue &info)
    : SAQtFormPanel(info, "Display",
                    {{"_indicateInputModePopUp",
                      "入力モードの表示：",
                      {{"表示しない", 0}, {"モードを変えるたびに表示", 1}, {"フルスクリーンのときだけ表示", 2}}},
                     {"_shortCutMenuPopUp", "ショートカットメニュー：", kUseOrNot},
                     {"_infoDicPopUp", "単語情報の辞書：", kUseOrNot},
                     {"_infoModePopUp", "単語情報：", {{"表示しない", 0}, {"自動で表示", 1}, {"キー操作で表示", 2}}},
                     {"_paletteShowAllSpacesCheck", "パレットをすべての操作スペースに表示", {}}}) {}

// ---- conversion and learning

SAConvertController::SAConvertController(const ZvPlistValue &info)
    : SAQtFormPanel(info, "Convert",
                    {{"_convertModePopUp", "変換方法：", {{"変換キーで変換", 0}, {"句読点などで変換", 1}}},
                     {"_kutenCheck", "。", {}},
                     {"_toutenCheck", "、", {}},
                     {"_exclamationCheck", "！", {}},
                     {"_questionCheck", "？", {}},
                     {"_periodCheck", "．", {}},
                     {"_commaCheck", "，", {}},
                     {"_smartInlineCheck", "スマートインライン入力", {}},
                     {"_smartInlineOptionPopUp", "送る文字：", {{"選択範囲まで", 0}, {"後ろの文字も送る", 1}}},
                     {"_doubleStrokeCheck", "二重打鍵を補正", {}},
                     {"_okuriganaPopUp", "送りがな：", {{"本則", 0}, {"許容 1", 1}, {"許容 2", 2}, {"許容 3", 3}}},
                     {"_kougoCheck", "口語を解析", {}},
                     {"_bungoCheck", "文語を解析", {}},
                     {"_aiCheck", "AI 変換", {}},
                     {"_threeCheck", "3 文節先まで解析", {}},
                     {"_choonHyphenCheck", "長音記号を候補に加える", {}},
                     {"_additionalNumberCheck", "数字の候補を加える", {}}}) {}

// No row lists any items, so the base class makes the whole panel out of check boxes and no custom
// rows are needed.
SALearnController::SALearnController(const ZvPlistValue &info)
    : SAQtFormPanel(info, "Learn",
                    {{"_tangoCheck", "単語を学習", {}},
                     {"_mojisyuCheck", "文字種を学習", {}},
                     {"_kugiriCheck", "文節の区切りを学習", {}},
                     {"_bunyaCheck", "分野を学習", {}},
                     {"_fukugoCheck", "複合語を学習", {}}}) {}

// ---- input correction

SAHoseiController::SAHoseiController(const ZvPlistValue &info) : SAPanelController(info) {
  // The list is loaded in the constructor so that the rows exist by the time setupItems() calls
  // reload().
  m_model.loadList(SAResourcesPath() + "/HoseiList.plist");
}

QWidget *SAHoseiController::loadView(const std::string &nibName) {
  if (nibName != "Hosei") return nullptr;
  auto *view = new QWidget();
  auto *layout = new QVBoxLayout(view);
  m_table = new SATableView({{"Title", "補正する項目"}, {"Check", ""}}, view);
  m_table->setObjectName("_hoseiTable");
  m_table->setMinimumSize(420, 260);
  // The last column would otherwise stretch and override the 40 pixels set for the check boxes;
  // the title column takes up the spare width instead.
  m_table->horizontalHeader()->setStretchLastSection(false);
  m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_table->setColumnWidth(1, 40);
  m_table->selectionDidChange = [this] { selectionChanged(); };
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(m_table);
  return view;
}

void SAHoseiController::setupItems() {
  SAPanelController::setupItems();
  reload();
}

// Returns nullptr before the view is loaded and for a row that holds no check box, such as a group
// heading.
ZvQtCheckBox *SAHoseiController::checkBoxAtRow(int row) const {
  return m_table ? dynamic_cast<ZvQtCheckBox *>(m_table->cellWidget(row, 1)) : nullptr;
}

void SAHoseiController::reload() {
  if (!m_table) return;
  m_table->removeAllRows();
  const auto &rows = m_model.rows();
  // Each model row gives exactly one table row, headings included, so a table row number is also
  // an index into m_model.rows(). selectionChanged() depends on this; skipping a row here would
  // make it show the wrong description.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].isGroup) {
      m_table->addGroupRow(rows[i].title);
      continue;
    }
    const int r = m_table->addRow();
    m_table->setText(r, "Title", rows[i].title, false);
    auto *check = new ZvQtCheckBox("");
    // The state is set before the action is attached, so filling the table cannot write back to
    // the model.
    check->setOn(m_model.checkValue(i));
    check->action = [this, i](bool on) { m_model.changeHosei(i, on); };
    m_table->setCellWidget(r, 1, check);
  }
}

void SAHoseiController::selectionChanged() {
  const std::vector<int> selected = m_table->selectedRowIndexes();
  // With nothing selected, the panel's own description returns, without a title.
  if (selected.empty()) {
    setDescription(description(), std::string());
    return;
  }
  const SAHoseiRow &row = m_model.rows()[static_cast<size_t>(selected.front())];
  // A row that has no description of its own falls back to the panel's text but still shows its
  // own title.
  setDescription(row.description.empty() ? description() : row.description, row.title);
}

// ---- history and update

SAHistoryController::SAHistoryController(const ZvPlistValue &info, SAHistoryServer server)
    : SAQtFormPanel(info, "History",
                    {{"_smartRirekiPopUp", "スマート履歴：", {{"使う", 0}, {"使わない", 1}}},
                     {"@start", "", {}},
                     {"_smartRirekiRegisterCheck", "ユーザ辞書に登録", {}},
                     {"_smartRirekiSuisokuCheck", "推測候補を加える", {}},
                     {"@alpha", "", {}},
                     {"_historySavePopUp",
                      "変換履歴：",
                      {{"保存する", 0}, {"保存しない", 1}, {"スリープ時に消去する", 2}, {"履歴を学習しない", 3}}},
                     {"@clear", "", {}}},
                    std::move(server)) {}

// This panel has three custom rows, so the name decides which one to build. refreshCustom() checks
// each pointer separately.
void SAHistoryController::addCustomRow(const std::string &name, QWidget *parent, QFormLayout *form) {
  if (name == "@start") {
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    m_startField = new ZvQtTextField(row);
    m_startField->setObjectName("_smartRirekiStartField");
    m_startField->setMaximumWidth(60);
    // textEdited is emitted for typing but not for text set by the program, so the correction
    // below does not call this handler again.
    QObject::connect(m_startField, &QLineEdit::textEdited, m_startField, [this](const QString &text) {
      m_model.startFieldTextDidChange(ZvStd(text));
      // The model may keep something other than what was typed. The field is rewritten only when
      // the two differ, because setting the text would move the cursor on every keystroke.
      if (m_startField->stringValue() != m_model.startField()) m_startField->setStringValue(m_model.startField());
    });
    // Runs on Return or when the field loses focus. The model settles the final value first, and
    // the field then shows it.
    QObject::connect(m_startField, &QLineEdit::editingFinished, m_startField, [this] {
      m_model.startFieldDidEndEditing();
      m_startField->setStringValue(m_model.startField());
    });
    m_up = new QToolButton(row);
    m_up->setObjectName("_smartRirekiStartStepper");
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(row);
    m_down->setArrowType(Qt::DownArrow);
    QObject::connect(m_up, &QToolButton::clicked, m_up, [this] { step(1); });
    QObject::connect(m_down, &QToolButton::clicked, m_down, [this] { step(-1); });
    h->addWidget(m_startField);
    h->addWidget(m_up);
    h->addWidget(m_down);
    h->addStretch();
    form->addRow(ZvQt("候補を出す文字数："), row);
  } else if (name == "@alpha") {
    m_alpha = new QSlider(Qt::Horizontal, parent);
    m_alpha->setObjectName("_smartRirekiAlphaSlider");
    m_alpha->setRange(0, 100);
    // The slider counts whole percent while the model takes a fraction: 35 becomes 0.35. Dividing
    // by 100.0 matters, since integer division would turn everything below 100 into 0.
    QObject::connect(m_alpha, &QSlider::valueChanged, m_alpha,
                     [this](int v) { m_model.changeSmartRirekiAlpha(v / 100.0); });
    form->addRow(ZvQt("不透明度："), m_alpha);
  } else if (name == "@clear") {
    m_clear = new QPushButton(ZvQt("変換履歴を消去"), parent);
    m_clear->setObjectName("_historyClearButton");
    QObject::connect(m_clear, &QPushButton::clicked, m_clear, [this] {
      m_model.clearHistory();
      // Clearing can change whether there is anything left to clear, so the button's enabled state
      // is read again.
      refresh();
    });
    form->addRow(QString(), m_clear);
  }
}

// Keeps the number within 1 to 10: stepping up from 10 stays at 10, and stepping down from 1 gives
// 0, which is raised back to 1.
void SAHistoryController::step(int delta) {
  const long current = m_model.value("_smartRirekiStartStepper");
  m_model.changeSmartRirekiStart(std::clamp<long>(current + delta, 1, 10));
  refresh();
}

void SAHistoryController::refreshCustom() {
  // A field with keyboard focus is left alone so that a refresh does not replace what the user is
  // typing.
  if (m_startField && !m_startField->hasFocus()) m_startField->setStringValue(m_model.startField());
  if (m_alpha) {
    // Without the blocker, setValue would emit valueChanged and write the rounded position back to
    // the model.
    QSignalBlocker block(m_alpha);
    // Adding 0.5 rounds to the nearest step. 0.29 * 100 comes out slightly below 29 in floating
    // point, and plain truncation would put the slider at 28.
    m_alpha->setValue(static_cast<int>(m_model.alpha() * 100 + 0.5));
  }
  if (m_clear) m_clear->setEnabled(m_model.clearEnabled());
}

SAUpdateController::SAUpdateController(const ZvPlistValue &info, SAUpdatePanel::Launcher launcher)
    : SAQtFormPanel(info, "Update",
                    {{"_autoCheck", "アップデートを自動的に確認", {}},
                     {"_checkIntervalPopUp", "確認の間隔：", {{"毎日", 0}, {"毎週", 1}, {"毎月", 2}}},
                     {"@label", "", {}}},
                    std::move(launcher)) {
  // The label's text can change outside a refresh, so the model asks for it to be redrawn.
  m_model.labelDidChange = [this] { refreshCustom(); };
}

// The single "@label" entry produces two form rows, the label and the button below it.
void SAUpdateController::addCustomRow(const std::string &, QWidget *parent, QFormLayout *form) {
  m_label = new QLabel(parent);
  m_label->setObjectName("_lastUpdateLabel");
  m_checkNow = new QPushButton(ZvQt("今すぐ確認"), parent);
  m_checkNow->setObjectName("_checkNowButton");
  QObject::connect(m_checkNow, &QPushButton::clicked, m_checkNow, [this] {
    // checkNow() returns false when it did not start a check, and the beep is the only sign of
    // that here.
    if (!m_model.checkNow()) ZvQtBeep();
  });
  form->addRow(QString(), m_label);
  form->addRow(QString(), m_checkNow);
}

void SAUpdateController::refreshCustom() {
  if (m_label) m_label->setText(ZvQt(m_model.lastUpdateLabel()));
}

// The base class goes first here and in willUnselect(), while
// SACandidateController::willUnselect() tells its model first.
void SAUpdateController::didSelect() {
  SAPanelController::didSelect();
  m_model.didSelect();
}

void SAUpdateController::willUnselect() {
  SAPanelController::willUnselect();
  m_model.willUnselect();
}

// ---- character constraints

SAConstrainController::SAConstrainController(const ZvPlistValue &info)
    : SAQtFormPanel(info, "Constrain",
                    {{"@grade", "", {}},
                     {"_addOriginalCheck", "制限した漢字をかなでも表示", {}},
                     {"_applyKoyuCheck", "固有名詞にも適用", {}},
                     {"_codePopUp",
                      "文字コード：",
                      {{"制限しない", 0}, {"シフト JIS", 1}, {"シフト JIS X0213", 2}, {"Unicode", 3}}},
                     {"_glyphPopUp",
                      "字形：",
                      {{"制限しない", 0}, {"Adobe-Japan1-3", 1}, {"Adobe-Japan1-4", 2}, {"すべての CID", 3}}},
                     {"@outline", "", {}}}) {
  // The resource must be loaded before the view is, because addCustomRow() builds the outline
  // directly from the model's items and does not rebuild it later.
  m_model.loadResource(SAResourcesPath() + "/Constrain.plist");
}

void SAConstrainController::addCustomRow(const std::string &name, QWidget *parent, QFormLayout *form) {
  if (name == "@grade") {
    m_gradePopUp = new ZvQtPopUpButton(parent);
    m_gradePopUp->setObjectName("_gradePopUp");
    m_gradePopUp->action = [this](int index) {
      // The grade is passed by its position in gradeItems(), not by its tag, so the menu must keep
      // the model's order.
      if (index >= 0) m_model.changeGrade(static_cast<size_t>(index));
    };
    form->addRow(ZvQt("漢字の制限："), m_gradePopUp);
    return;
  }
  m_outline = new QTreeWidget(parent);
  m_outline->setObjectName("_constrainTable");
  m_outline->setColumnCount(2);
  m_outline->setHeaderLabels({ZvQt("文字"), ZvQt("制限")});
  m_outline->setColumnWidth(0, 200);
  m_outline->setMinimumSize(420, 240);
  // The empty path stands for the root, so this call adds the whole tree. The rows exist only
  // afterwards, which is why expandAll() follows.
  addItems(m_outline->invisibleRootItem(), {});
  m_outline->expandAll();
  form->addRow(m_outline);
}

// Adds the children of one item and then, through recursion, everything below them. A path lists
// the index at each level: {1, 0} is the first child of the second top-level item.
void SAConstrainController::addItems(QTreeWidgetItem *parent, const SAConstrainPanel::ItemPath &path) {
  for (size_t i = 0; i < m_model.numberOfChildren(path); ++i) {
    SAConstrainPanel::ItemPath child = path;
    child.push_back(i);
    const ZvPlistValue *v = m_model.item(child);
    std::string title = m_model.name(child);
    // Only entries that are plain strings have their title looked up in the "Constrain" strings;
    // others show the model's name unchanged.
    if (v && v->stringValue()) title = SALocalizedString(title, title, "Constrain");
    auto *item = new QTreeWidgetItem(parent, {ZvQt(title)});
    if (m_model.isGroupRow(child)) {
      // Spanning works only for an item that is already in the tree, which its constructor has
      // ensured through the parent.
      item->setFirstColumnSpanned(true);
      QFont f = item->font(0);
      f.setBold(true);
      item->setFont(0, f);
    } else {
      const auto choices = m_model.choices(child);
      // An item without choices gets no pop-up and no entry in m_cells, so valuePopUp() returns
      // nullptr for it.
      if (!choices.empty()) {
        auto *popUp = new SAValuePopUp();
        for (const auto &[t, tag] : choices) popUp->addItem(t, static_cast<int>(tag));
        // The path is copied into the lambda because child is local to this pass of the loop.
        popUp->action = [this, popUp, child](int) {
          m_model.setItemValue(child, popUp->selectedTag());
          refreshCustom();
        };
        m_outline->setItemWidget(item, 1, popUp);
        m_cells.push_back({child, popUp});
      }
    }
    addItems(item, child);
  }
}

SAValuePopUp *SAConstrainController::valuePopUp(const SAConstrainPanel::ItemPath &path) const {
  for (const auto &[p, popUp] : m_cells)
    if (p == path) return popUp;
  return nullptr;
}

// The grade menu is refilled every time, whereas the outline keeps its pop-ups and only has their
// values updated.
void SAConstrainController::refreshCustom() {
  if (m_gradePopUp) {
    m_gradePopUp->removeAllItems();
    for (const SAKanjiItem &g : m_model.gradeItems())
      m_gradePopUp->addItem(g.title, static_cast<int>(g.tag),
                            g.path.empty() ? std::nullopt : std::optional<std::string>(g.path));
    m_gradePopUp->selectItemAtIndex(m_model.selectedGrade() ? static_cast<int>(*m_model.selectedGrade()) : -1);
  }
  // An item with no value is shown as 0. The kMixed choice, where an item has one, is visible only
  // while its value is mixed.
  for (const auto &[path, popUp] : m_cells)
    popUp->showValue(static_cast<int>(m_model.itemValue(path).value_or(0)), static_cast<int>(SAConstrainPanel::kMixed));
}

// ---- registration

void SARegisterFormPanelClasses() {
  // The name is the key a panel class is registered under, so it must match the name used to ask
  // for the panel. Each factory receives the panel's plist entry.
  auto reg = [](const char *name, SAWindowController::Factory f) {
    SAWindowController::registerPanelClass(name, std::move(f));
  };
  reg("SAInputController", [](const ZvPlistValue &e) { return std::make_unique<SAInputController>(e); });
  reg("SACharacterController", [](const ZvPlistValue &e) { return std::make_unique<SACharacterController>(e); });
  // Only the plist entry is passed, so the font source takes its default; the history server and
  // the update launcher below do the same.
  reg("SACandidateController", [](const ZvPlistValue &e) { return std::make_unique<SACandidateController>(e); });
  reg("SADisplayController", [](const ZvPlistValue &e) { return std::make_unique<SADisplayController>(e); });
  reg("SAConvertController", [](const ZvPlistValue &e) { return std::make_unique<SAConvertController>(e); });
  reg("SAHoseiController", [](const ZvPlistValue &e) { return std::make_unique<SAHoseiController>(e); });
  reg("SALearnController", [](const ZvPlistValue &e) { return std::make_unique<SALearnController>(e); });
  reg("SAHistoryController", [](const ZvPlistValue &e) { return std::make_unique<SAHistoryController>(e); });
  reg("SAUpdateController", [](const ZvPlistValue &e) { return std::make_unique<SAUpdateController>(e); });
  reg("SAConstrainController", [](const ZvPlistValue &e) { return std::make_unique<SAConstrainController>(e); });
  reg("SADateTimeController", [](const ZvPlistValue &e) { return std::make_unique<SADateTimeController>(e); });
}
