/*
 * Builds the Qt widgets of the palette and of its settings window and keeps them in step with the
 * controller and the preferences, which hold the state. User actions go to those objects first,
 * and refresh() then copies their values back into the widgets. While code fills the table or sets
 * its selection, a loading flag keeps the table's signals from reaching the controller as if the
 * user had acted. The widgets are embedded over views of the window, and their positions are given
 * in the same coordinates as the frames of those views.
 */
#include "ZWPaletteUI.h"

#include "Zipwell.h"
#include "ZvQtBackend.h"

#include <QtWidgets/QHeaderView>

namespace {

// Qt places children from the top left; the views' frames count from the bottom left.
QRect Place(const ZvRect &r, double height) {
  // The Qt y is the distance from the top of the content to the top of the frame: in a height of
  // 320, a frame at y 290 that is 22 high ends at 312 and so gets a Qt y of 8. Fractions are cut
  // off.
  return QRect(static_cast<int>(r.x()), static_cast<int>(height - r.maxY()), static_cast<int>(r.width()),
               static_cast<int>(r.height()));
}

// Takes no focus, so a click on a status text leaves the keyboard where it was.
QLineEdit *StatusField(QWidget *parent) {
  auto *f = new QLineEdit(parent);
  f->setReadOnly(true);
  f->setFocusPolicy(Qt::NoFocus);
  return f;
}

// Made without a parent: the caller has to embed the button over its view.
QPushButton *Button(const std::string &title) {
  auto *b = new QPushButton(ZvQt(title));
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// Tabs and line feeds of a sample made visible on one line.
QString OneLine(const std::string &s) {
  QString q = ZvQt(s);
  q.replace(QChar('\t'), QString::fromUtf8("⇥"));
  q.replace(QChar('\n'), QString::fromUtf8("↵"));
  return q;
}

// The order matters: the position of a name is the number of its cell in the matrix, and the state
// of that cell goes to the same index in the preferences.
const char *const kPrefectureNames[47] = {
    "北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県", "茨城県", "栃木県", "群馬県",
    "埼玉県", "千葉県", "東京都", "神奈川県", "新潟県", "富山県", "石川県", "福井県", "山梨県", "長野県",
    "岐阜県", "静岡県", "愛知県", "三重県", "滋賀県", "京都府", "大阪府", "兵庫県", "奈良県", "和歌山県",
    "鳥取県", "島根県", "岡山県", "広島県", "山口県", "徳島県", "香川県", "愛媛県", "高知県", "福岡県",
    "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県", "鹿児島県", "沖縄県"};

}  // namespace

// ---- palette

ZWPaletteUI::ZWPaletteUI(ZipwellController &controller, ZvQtBackend &backend) : m_controller(controller) {
  ZvWindow *w = controller.window();
  ZvView *content = w->contentView();
  const double height = content->frame().height();
  auto L = [&controller](const char *key) { return controller.localizedStringForKey(key, std::string(), std::string()); };

  // Everything but the search field and the buttons lies on a root that takes dropped text.
  m_root = new ZvQtDropArea;
  m_root->draggingEntered = [&controller] { controller.draggingEntered(); };
  m_root->performDrop = [&controller](const std::string &text) { return controller.performDragOperation(&text); };
  m_navigate = new ZvQtSegmentedControl({"◀", "▶"}, m_root);
  m_navigate->setGeometry(Place(ZvRect(8, 290, 56, 22), height));
  // Segment 0 goes back and segment 1 forward; refresh() enables them by the same numbers.
  m_navigate->action = [&controller](int segment) { controller.navigate(segment); };
  m_indicator = new QLabel(m_root);
  m_indicator->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_indicator->setGeometry(Place(ZvRect(380, 290, 92, 22), height));
  m_table = new ZvQtTableView({{"hyoki", L("ColumnHyoki")}, {"yomi", L("ColumnYomi")}, {"postcode", L("ColumnPostCode")}},
                              m_root);
  m_table->setGeometry(Place(ZvRect(8, 104, 464, 178), height));
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setFocusPolicy(Qt::NoFocus);
  m_table->horizontalHeader()->setSectionsClickable(true);
  m_table->horizontalHeader()->setSortIndicatorShown(true);
  // Section -1 shows no sort arrow, since the records come in the dictionary's order until a
  // header is clicked.
  m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // The table does not sort its own rows. The controller sorts the records and has the rows filled
  // again, so a row number stays an index into the records. Column -1 is the cleared arrow and
  // must not start a sort.
  QObject::connect(m_table->horizontalHeader(), &QHeaderView::sortIndicatorChanged, m_table,
                   [this](int column, Qt::SortOrder order) {
                     if (m_loading || column < 0) return;
                     m_controller.sortRecords(m_table->identifierOfColumn(column), order == Qt::AscendingOrder);
                   });
  // An empty selection is passed on as -1. Without the guard, refresh() would set the row, the
  // controller would take it as a choice and call refresh() again.
  m_table->selectionDidChange = [this] {
    if (m_loading) return;
    std::vector<int> rows = m_table->selectedRowIndexes();
    m_controller.selectRow(rows.empty() ? -1 : rows.front());
  };
  m_table->doubleAction = [this](int) { m_controller.doubleAction(); };
  m_postCode = StatusField(m_root);
  m_postCode->setGeometry(Place(ZvRect(8, 72, 100, 24), height));
  m_addressYomi = StatusField(m_root);
  m_addressYomi->setGeometry(Place(ZvRect(116, 72, 356, 24), height));
  m_address = StatusField(m_root);
  m_address->setGeometry(Place(ZvRect(8, 42, 464, 24), height));
  backend.embed(w, content, m_root);

  // The search field and the buttons sit over the views that stand for them, so that a click
  // decides about key status (the field takes typing, the buttons do not) before they act.
  m_search = new ZvQtSearchField;
  m_search->setObjectName("searchField");
  m_search->action = [&controller](const std::string &text) { controller.searchForKey(ZvPlistValue::string(text)); };
  backend.embed(w, controller.searchFieldView(), m_search);
  m_postCodeButton = Button(L("SendPostCode"));
  m_addressButton = Button(L("SendAddress"));
  m_inputButton = Button(L("SendBoth"));
  m_preferenceButton = Button(L("Settings"));
  // The views act on the click they receive first; the buttons only show it.
  backend.embed(w, controller.buttonView(0), m_postCodeButton);
  backend.embed(w, controller.buttonView(1), m_addressButton);
  backend.embed(w, controller.buttonView(2), m_inputButton);
  backend.embed(w, controller.buttonView(3), m_preferenceButton);
  // The first fill also sets the button states, so they are right before a search has delivered
  // any records.
  reloadTable();
}

// Fills the rows in the order of the records and leaves the sort arrow alone, which suits a sort
// or a changed preference. For a new list reloadTable() is the one to call.
void ZWPaletteUI::reloadRows() {
  m_loading = true;
  m_table->removeAllRows();
  const auto &records = m_controller.records();
  for (size_t i = 0; i < records.size(); ++i) {
    int row = m_table->addRow();
    const ZWAdrRecord &r = *records[i];
    m_table->setText(row, "hyoki", m_controller.displayHyokiOfRecord(r), false);
    // The reading shows whether the row has a level below it (a browser cell's arrow).
    m_table->setText(row, "yomi", r.isAddressEnd() ? r.yomi() : r.yomi() + " ▸", false);
    m_table->setText(row, "postcode", r.displayPostCode(), false);
  }
  // The notation as wide as the controller measured it, the reading as wide as its longest
  // text (the table scrolls sideways rather than cutting it), the code in what is left.
  m_table->setColumnWidth(m_table->columnWithIdentifier("hyoki"), static_cast<int>(m_controller.hyokiColumnWidth()));
  // (with a margin: the longest reading's last kana clear of the column's edge).
  const int yomi = m_table->columnWithIdentifier("yomi");
  m_table->resizeColumnToContents(yomi);
  m_table->setColumnWidth(yomi, m_table->columnWidth(yomi) + 16);
  m_loading = false;
  // Removing the rows lost the table's selection; this puts the controller's row back.
  refresh();
}

// A new list is not in the order of the last sort, so the arrow is cleared before the rows are
// filled.
void ZWPaletteUI::reloadTable() {
  m_loading = true;
  m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  m_loading = false;
  reloadRows();
}

// Only reads from the controller, so it may be called after any change there, even twice in a row.
void ZWPaletteUI::refresh() {
  m_loading = true;
  int row = m_controller.selectedRow();
  m_table->selectRow(row);
  // The row is -1 when nothing is selected, and there is no item to scroll to then.
  if (row >= 0 && row < m_table->rowCount()) m_table->scrollToItem(m_table->item(row, 0));
  m_loading = false;
  m_indicator->setText(ZvQt(m_controller.indicator()));
  m_postCode->setText(ZvQt(m_controller.postCodeText()));
  m_addressYomi->setText(ZvQt(m_controller.addressYomiText()));
  m_address->setText(ZvQt(m_controller.addressText()));
  // The two directions are asked for separately: the top level has no way back and an address end
  // no way forward.
  m_navigate->setEnabled(m_controller.validateAction("navigate:", 0), 0);
  m_navigate->setEnabled(m_controller.validateAction("navigate:", 1), 1);
  m_postCodeButton->setEnabled(m_controller.validateAction("sendPostCode:"));
  m_addressButton->setEnabled(m_controller.validateAction("sendAddress:"));
  m_inputButton->setEnabled(m_controller.inputButtonEnabled());
  m_preferenceButton->setEnabled(m_controller.validateAction("preference:"));
}

// Shows a key that may have come from elsewhere, such as dropped text. Equal text is not set
// again, and the field's signals are blocked so that the new text does not pass for typing and
// start another search.
void ZWPaletteUI::setSearchText(const std::string &text) {
  if (m_search->stringValue() == text) return;
  QSignalBlocker block(m_search);
  m_search->setStringValue(text);
}

// ---- settings window

PostalPreferencesUI::PostalPreferencesUI(PostalPreferences &prefs, ZvQtBackend &backend) : m_prefs(prefs) {
  ZvWindow *w = prefs.window();
  ZvView *content = w->contentView();
  const double height = content->frame().height();
  auto L = [&prefs](const char *key) { return prefs.localizedStringForKey(key); };
  auto *root = new QWidget;

  m_matrix = new ZvQtCheckBoxMatrix(4, root);
  for (const char *name : kPrefectureNames) m_matrix->addCell(name);
  m_matrix->setGeometry(Place(ZvRect(8, 132, 304, 220), height));
  m_matrix->action = [this](int) {
    // The cells are replaced before changePrefecture() is called, so that it finds the new states.
    m_prefs.prefectureCells() = m_matrix->states();
    m_prefs.changePrefecture();
    refresh();
  };
  m_allOn = new QPushButton(ZvQt(L("AllOn")), root);
  m_allOn->setGeometry(Place(ZvRect(8, 104, 90, 24), height));
  // With root as the context object, the connection ends when the widgets are destroyed.
  QObject::connect(m_allOn, &QPushButton::clicked, root, [this] {
    m_prefs.allOn();
    refresh();
  });
  m_allOff = new QPushButton(ZvQt(L("AllOff")), root);
  m_allOff->setGeometry(Place(ZvRect(104, 104, 90, 24), height));
  QObject::connect(m_allOff, &QPushButton::clicked, root, [this] {
    m_prefs.allOff();
    refresh();
  });

  m_mark = new ZvQtCheckBox(L("PostalMarkCheck"), root);
  m_mark->setGeometry(Place(ZvRect(8, 80, 150, 20), height));
  m_mark->action = [this](bool on) {
    m_prefs.setPostalMark(on);
    refresh();
  };
  m_hyphen = new ZvQtCheckBox(L("PostalHyphenCheck"), root);
  m_hyphen->setGeometry(Place(ZvRect(162, 80, 150, 20), height));
  m_hyphen->action = [this](bool on) {
    m_prefs.setPostalHyphen(on);
    refresh();
  };
  m_suppress = new ZvQtCheckBox(L("SuppressPrefectureCheck"), root);
  m_suppress->setGeometry(Place(ZvRect(8, 58, 304, 20), height));
  m_suppress->action = [this](bool on) {
    m_prefs.setSuppressPrefecture(on);
    refresh();
  };

  // Tag 1 stands for none: any value but the listed ones means no separator or suffix.
  m_punctuation = new ZvQtPopUpButton(root);
  // The tag is what gets stored, not the position. Items may change places, but a tag must keep
  // its meaning or stored settings would change theirs.
  m_punctuation->addItem(L("SeparatorNone"), 1);
  m_punctuation->addItem(L("SeparatorTab"), 2);
  m_punctuation->addItem(L("SeparatorLineFeed"), 3);
  m_punctuation->addItem(L("SeparatorSpace"), 4);
  m_punctuation->addItem(L("SeparatorComma"), 5);
  m_punctuation->setGeometry(Place(ZvRect(8, 30, 150, 24), height));
  m_punctuation->action = [this](int index) {
    m_prefs.setPunctuation(m_punctuation->tagAt(index));
    refresh();
  };
  m_suffix = new ZvQtPopUpButton(root);
  // These tags have the same meaning as in the separator menu, so 3 is a line feed in both.
  m_suffix->addItem(L("SeparatorNone"), 1);
  m_suffix->addItem(L("SeparatorTab"), 2);
  m_suffix->addItem(L("SeparatorLineFeed"), 3);
  m_suffix->setGeometry(Place(ZvRect(162, 30, 150, 24), height));
  m_suffix->action = [this](int index) {
    m_prefs.setSuffix(m_suffix->tagAt(index));
    refresh();
  };

  m_sample = new QLabel(root);
  m_sample->setGeometry(Place(ZvRect(8, 6, 200, 20), height));
  m_version = new QLabel(root);
  m_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_version->setGeometry(Place(ZvRect(212, 6, 100, 20), height));
  backend.embed(w, content, root);
  refresh();
}

void PostalPreferencesUI::refresh() {
  const std::vector<bool> &cells = m_prefs.prefectureCells();
  // The stored list may be shorter than the matrix; cells beyond its end are shown as off.
  for (int i = 0; i < m_matrix->numberOfCells(); ++i)
    m_matrix->setState(i, static_cast<size_t>(i) < cells.size() && cells[static_cast<size_t>(i)]);
  m_mark->setOn(m_prefs.postalMark());
  m_hyphen->setOn(m_prefs.postalHyphen());
  m_suppress->setOn(m_prefs.suppressPrefecture());
  // A stored number without an item is shown as none: a suffix of 4, for example, has no entry in
  // that menu. The stored number itself is not changed here.
  if (!m_punctuation->selectItemWithTag(static_cast<int>(m_prefs.punctuation()))) m_punctuation->selectItemWithTag(1);
  if (!m_suffix->selectItemWithTag(static_cast<int>(m_prefs.suffix()))) m_suffix->selectItemWithTag(1);
  m_sample->setText(OneLine(m_prefs.sample()));
  m_version->setText(ZvQt(m_prefs.versionText()));
}
