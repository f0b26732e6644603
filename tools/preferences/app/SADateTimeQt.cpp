/*
 * Edits the lists of date and time formats and the preference that adds them to the candidates.
 * SADateTimeController makes one SADateTimeListView for dates and one for times; each owns an
 * SADateTimeList and rebuilds its table from that model after a change. Adding or editing opens
 * the list's sheet, whose SADateTimeEditor holds the format being worked on. Inside the sheet, the
 * token field, pop-ups and symbol fields change the editor and then call update, which redraws
 * them all from it. When the sheet ends, the list receives the return code and the format. Views
 * must be loaded before setupItems can fill them.
 */
#include "SADateTimeQt.h"
#include "Votra/VoPreferenceKeys.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/strenum.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "Settara/SAStrings.h"

namespace {

std::string Utf8(const icu::UnicodeString &s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The ICU locales by identifier, titled by their Japanese names.
const std::vector<std::pair<std::string, std::string>> &Locales() {
  // Built on first use and kept for the life of the process, so later sheets don't ask ICU for the
  // names again.
  static const std::vector<std::pair<std::string, std::string>> locales = [] {
    std::vector<std::pair<std::string, std::string>> out;
    int32_t count = 0;
    // The array belongs to ICU and must not be freed.
    const icu::Locale *all = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i) {
      icu::UnicodeString name;
      all[i].getDisplayName(icu::Locale::getJapanese(), name);
      out.emplace_back(all[i].getName(), Utf8(name) + " (" + all[i].getName() + ")");
    }
    // Pairs compare by their first member, so the order is that of the identifiers, not of the
    // Japanese titles.
    std::sort(out.begin(), out.end());
    return out;
  }();
  return locales;
}

// Lists the calendar identifiers ICU offers for a locale. The false argument asks for all of them,
// not just those in common use there. If ICU fails, the list may be empty; update copes by adding
// the format's own calendar.
std::vector<std::string> Calendars(const std::string &locale) {
  std::vector<std::string> out;
  UErrorCode status = U_ZERO_ERROR;
  // ICU hands over ownership of the enumeration, hence the unique_ptr. The strings it returns last
  // only until the next step, so each is copied into the result.
  std::unique_ptr<icu::StringEnumeration> e(
      icu::Calendar::getKeywordValuesForLocale("calendar", icu::Locale(locale.c_str()), false, status));
  if (U_SUCCESS(status) && e)
    while (const char *c = e->next(nullptr, status)) out.emplace_back(c);
  return out;
}

// Marks text copied from a token field. paste prefers it to plain text when the clipboard holds
// both.
const char *const kTokenPieceMime = "application/x-zorivane-datetime-tokens";

}  // namespace

// ---- token field

SATokenField::SATokenField(SADateTimeEditor *editor, QWidget *parent) : QWidget(parent), m_editor(editor) {
  setObjectName("_tokenField");
  // A plain QWidget takes no keyboard focus by default, and without focus the copy, paste and
  // select-all keys would not arrive here.
  setFocusPolicy(Qt::StrongFocus);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(2);
  setMinimumHeight(30);
}

// Gives null for an index past the last token.
QToolButton *SATokenField::tokenButton(size_t token) const {
  return token < m_tokens.size() ? m_tokens[token] : nullptr;
}

// Rebuilds the buttons from the editor's current format. The selected range is not changed, so a
// caller that alters the number of tokens has to reset it first, as paste does.
void SATokenField::reload() {
  auto *l = static_cast<QHBoxLayout *>(layout());
  for (QToolButton *b : m_tokens) {
    l->removeWidget(b);
    // reload can run from an action in the menu of one of these buttons. Deleting at once would
    // destroy the sender in the middle of its own signal.
    b->deleteLater();
  }
  // With the buttons taken out, the stretch added by the previous reload is still in the layout.
  // It is deleted too, or every reload would leave one more behind.
  m_tokens.clear();
  while (l->count() > 0) delete l->takeAt(0);
  const auto &items = m_editor->format().formatItems();
  for (size_t i = 0; i < items.size(); ++i) {
    auto *b = new QToolButton(this);
    b->setText(ZvQt(m_editor->displayString(i)));
    b->setCheckable(true);
    // The range is half open: with m_first 1 and m_last 3, tokens 1 and 2 are shown as checked.
    b->setChecked(i >= m_first && i < m_last);
    const bool field = std::holds_alternative<SADateTimeFormatItem>(items[i]);
    // Field tokens get a raised frame, while literal text stays flat until the pointer is over it.
    b->setAutoRaise(!field);
    const std::vector<SATokenMenuItem> menu = m_editor->menuForToken(i);
    if (!menu.empty()) {
      auto *m = new QMenu(b);
      for (const SATokenMenuItem &item : menu) {
        QAction *a = m->addAction(ZvQt(item.title));
        a->setData(static_cast<qulonglong>(item.tag));
        // Pads with figure spaces, which are as wide as a digit, up to 8 characters, so numbers
        // line up on the right: "7" gets seven of them.
        if (item.rightAligned) a->setText(ZvQt(item.title).rightJustified(8, QChar(0x2007)));
        // The index and tag are captured by value because the menu vector is gone when the action
        // fires.
        QObject::connect(a, &QAction::triggered, this, [this, i, tag = item.tag] {
          m_editor->selectFormat(i, tag);
          if (tokensDidChange) tokensDidChange();
          // Needed when no callback is set; in the sheet the callback has already redrawn the
          // tokens through update.
          reload();
        });
      }
      b->setMenu(m);
      // Splits the button: its arrow opens the menu, and the rest still works as a click that
      // selects the token.
      b->setPopupMode(QToolButton::MenuButtonPopup);
    }
    QObject::connect(b, &QToolButton::clicked, this, [this, i] {
      // Shift only widens the range. With [1, 2) selected, a shift-click on token 3 gives [1, 4),
      // and a click inside the range leaves it as it is. The click has also toggled this checkable
      // button, which selectTokens puts right by setting every button again.
      const bool extend = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
      if (extend && m_last > m_first)
        selectTokens(std::min(m_first, i), std::max(m_last, i + 1));
      else
        selectTokens(i, i + 1);
      setFocus();
    });
    l->addWidget(b);
    m_tokens.push_back(b);
  }
  l->addStretch();
}

// Accepts any pair of numbers and forces it into 0 <= m_first <= m_last <= n. With three tokens,
// (2, 9) becomes [2, 3) and (5, 1) becomes the empty range [3, 3).
void SATokenField::selectTokens(size_t first, size_t last) {
  const size_t n = m_tokens.size();
  m_first = std::min(first, n);
  m_last = std::clamp(last, m_first, n);
  for (size_t i = 0; i < n; ++i) m_tokens[i]->setChecked(i >= m_first && i < m_last);
}

void SATokenField::copy() {
  // With nothing selected the clipboard keeps what it had.
  if (m_last <= m_first) return;
  const std::vector<std::string> pieces = m_editor->copyPieces(m_first, m_last);
  auto *data = new QMimeData();
  const std::string joined = SADateTimeEditor::joinPieces(pieces);
  data->setText(ZvQt(joined));
  data->setData(kTokenPieceMime, QByteArray::fromStdString(joined));
  // The clipboard takes ownership of the data object.
  QGuiApplication::clipboard()->setMimeData(data);
}

void SATokenField::paste() {
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  if (!data) return;
  const std::string text =
      data->hasFormat(kTokenPieceMime) ? data->data(kTokenPieceMime).toStdString() : ZvStd(data->text());
  // Pasted text goes in after the selection and does not replace it; with no selection it goes at
  // the end.
  const size_t at = m_last > m_first ? m_last : m_tokens.size();
  // When the editor refuses the text, the selection and the buttons stay as they were.
  if (!m_editor->paste(text, at)) {
    ZvQtBeep();
    return;
  }
  // The old indexes refer to tokens from before the paste, so the selection is emptied before the
  // redraw.
  m_first = m_last = 0;
  if (tokensDidChange) tokensDidChange();
  reload();
}

void SATokenField::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    paste();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectTokens(0, m_tokens.size());
    return;
  }
  // Keys not handled here go to the base class, which ignores them so that the parent widget can
  // have them, for example Escape for the sheet.
  QWidget::keyPressEvent(event);
}

// ---- editor sheet

SADateTimeEditorSheet::SADateTimeEditorSheet(bool dateEditor, QWidget *parent)
    : ZvQtSheet(parent), m_editor(dateEditor) {
  setObjectName(dateEditor ? "_dateEditorPanel" : "_timeEditorPanel");
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout();
  m_tokens = new SATokenField(&m_editor, this);
  // A token change can affect the sample, symbols and OK button as well, so the whole sheet is
  // refreshed.
  m_tokens->tokensDidChange = [this] { update(); };
  form->addRow(ZvQt("書式："), m_tokens);
  m_sample = new QLabel(this);
  m_sample->setObjectName("_sampleField");
  form->addRow(ZvQt("例："), m_sample);
  m_locale = new ZvQtPopUpButton(this);
  m_locale->setObjectName("_localePopUp");
  for (const auto &[id, title] : Locales()) m_locale->addItem(title, 0, id);
  m_locale->action = [this](int index) {
    if (auto id = m_locale->representedObjectAt(index)) m_editor.setLocale(*id);
    update();
  };
  form->addRow(ZvQt("地域："), m_locale);
  m_calendar = new ZvQtPopUpButton(this);
  m_calendar->setObjectName("_calendarPopUp");
  m_calendar->action = [this](int index) {
    if (auto id = m_calendar->representedObjectAt(index)) m_editor.setCalendar(*id);
    update();
  };
  form->addRow(ZvQt("暦："), m_calendar);
  // Builds the morning or evening field; the am flag picks which symbol of the format its handler
  // compares and changes.
  auto symbolField = [&](const char *name, bool am) {
    auto *f = new ZvQtTextField(this);
    f->setObjectName(name);
    QObject::connect(f, &QLineEdit::editingFinished, f, [this, f, am] {
      const std::string text = f->stringValue();
      const std::string shown = am ? m_editor.format().AMSymbol() : m_editor.format().PMSymbol();
      // editingFinished comes on Return and on loss of focus, even if nothing was typed. Comparing
      // first keeps such an event from counting as a change.
      if (text == shown) return;
      if (!(am ? m_editor.changeAM(text) : m_editor.changePM(text))) ZvQtBeep();
      update();
    });
    return f;
  };
  m_am = symbolField("_amField", true);
  m_pm = symbolField("_pmField", false);
  form->addRow(ZvQt("午前："), m_am);
  form->addRow(ZvQt("午後："), m_pm);
  layout->addLayout(form);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch();
  auto *cancel = new QPushButton(ZvQt("キャンセル"), this);
  m_ok = new QPushButton(ZvQt("OK"), this);
  m_ok->setDefault(true);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { endSheet(kZvModalResponseCancel); });
  QObject::connect(m_ok, &QPushButton::clicked, this, [this] {
    // The editor is asked again at the click, so the sheet cannot end with OK on the strength of
    // an outdated button state.
    if (m_editor.okEnabled()) endSheet(kZvModalResponseOK);
  });
  buttons->addWidget(cancel);
  buttons->addWidget(m_ok);
  layout->addLayout(buttons);
}

// A null format is what add passes, for a new entry. The sheet is reused, so the token selection
// left from the last format is cleared before update draws the new tokens.
void SADateTimeEditorSheet::setup(const SADateTimeFormat *format) {
  m_editor.setup(format);
  m_tokens->selectTokens(0, 0);
  update();
}

// Copies the editor's whole state into the widgets. Handlers that change the editor finish by
// calling this instead of updating single fields.
void SADateTimeEditorSheet::update() {
  const SADateTimeFormat &f = m_editor.format();
  m_tokens->reload();
  m_sample->setText(ZvQt(f.sampleString()));
  // A format without a locale of its own shows the current one. If the pop-up has no such
  // identifier, the index stays at -1.
  const std::string locale = f.locale().value_or(SADateTimeFormat::currentLocale());
  int li = -1;
  for (int i = 0; i < m_locale->count(); ++i)
    if (m_locale->representedObjectAt(i) == locale) li = i;
  m_locale->selectItemAtIndex(li);
  // The choice of calendars depends on the locale, so the pop-up is rebuilt each time.
  m_calendar->removeAllItems();
  std::vector<std::string> calendars = Calendars(locale);
  // Adds the format's calendar when the locale's list lacks it; otherwise the pop-up could not
  // show the value in use.
  if (std::find(calendars.begin(), calendars.end(), f.calendar()) == calendars.end()) calendars.push_back(f.calendar());
  for (const std::string &c : calendars) m_calendar->addItem(c, 0, c);
  for (int i = 0; i < m_calendar->count(); ++i)
    if (m_calendar->representedObjectAt(i) == f.calendar()) m_calendar->selectItemAtIndex(i);
  // A field with the focus is left alone, since writing to it would overwrite what the user is
  // typing.
  if (!m_am->hasFocus()) m_am->setStringValue(f.AMSymbol());
  if (!m_pm->hasFocus()) m_pm->setStringValue(f.PMSymbol());
  m_ok->setEnabled(m_editor.okEnabled());
}

// ---- table with row drags

SADateTimeTable::SADateTimeTable(QWidget *parent)
    : SATableView({{"Description", "書式"}, {"Enabled", "使用"}}, parent) {
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::InternalMove);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Turns a position into the gap between rows where a dragged row would land. The upper half of row
// 2 gives gap 2, the lower half gap 3, and the space below the last row gives the row count.
size_t SADateTimeTable::gapAt(const QPoint &pos) const {
  const int row = rowAt(pos.y());
  if (row < 0) return static_cast<size_t>(rowCount());
  const QRect r = visualRect(model()->index(row, 0));
  return static_cast<size_t>(pos.y() < r.center().y() ? row : row + 1);
}

void SADateTimeTable::startDrag(Qt::DropActions) {
  const std::vector<int> rows = selectedRowIndexes();
  if (rows.empty()) return;
  auto *data = new QMimeData();
  // The data is just the row number as decimal text, which dropEvent parses. One row is enough
  // because the table allows a single selection.
  data->setData(kSADateTimeFormatPasteboardType, QByteArray::number(rows.front()));
  auto *drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::MoveAction);
}

void SADateTimeTable::dragEnterEvent(QDragEnterEvent *event) {
  // Only drags from this very table are accepted: a row number from the other list would point at
  // an unrelated format.
  if (event->source() == this && event->mimeData()->hasFormat(kSADateTimeFormatPasteboardType))
    event->acceptProposedAction();
  else
    event->ignore();
}

void SADateTimeTable::dragMoveEvent(QDragMoveEvent *event) {
  if (event->source() == this && event->mimeData()->hasFormat(kSADateTimeFormatPasteboardType))
    event->acceptProposedAction();
  else
    event->ignore();
}

void SADateTimeTable::dropEvent(QDropEvent *event) {
  bool ok = false;
  const int dragged = event->mimeData()->data(kSADateTimeFormatPasteboardType).toInt(&ok);
  // The order of the tests matters: rowDropped is called only after the source, the number and the
  // callback itself have been checked. If it returns false, the drop counts as refused.
  if (event->source() != this || !ok || dragged < 0 || !rowDropped ||
      !rowDropped(static_cast<size_t>(dragged), gapAt(event->position().toPoint()))) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);  // the list moved the row itself
  event->accept();
}

// ---- one list

SADateTimeListView::SADateTimeListView(std::string key, bool dateList, QWidget *parent)
    : QWidget(parent), m_key(std::move(key)), m_dateList(dateList) {
  auto *layout = new QVBoxLayout(this);
  m_table = new SADateTimeTable(this);
  m_table->setObjectName("_tableView");
  m_table->setMinimumSize(380, 200);
  m_table->horizontalHeader()->setStretchLastSection(false);
  m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_table->setColumnWidth(1, 44);
  m_table->doubleAction = [this](int) { edit(); };
  m_table->selectionDidChange = [this] {
    // While reload rebuilds the rows, selection signals come from the table and not the user;
    // passing them on would overwrite the selection kept in m_list.
    if (m_reloading) return;
    std::set<size_t> rows;
    for (int r : m_table->selectedRowIndexes()) rows.insert(static_cast<size_t>(r));
    m_list.selectRows(rows);
    updateButtons();
  };
  m_table->rowDropped = [this](size_t dragged, size_t target) {
    // A refused move leaves the list alone, so there is nothing to redraw.
    if (!m_list.drop(dragged, target)) return false;
    reload();
    return true;
  };
  layout->addWidget(m_table);
  auto *buttons = new QHBoxLayout();
  auto button = [&](const char *name, const char *title, std::function<void()> action) {
    auto *b = new QPushButton(ZvQt(title), this);
    b->setObjectName(name);
    QObject::connect(b, &QPushButton::clicked, b, std::move(action));
    buttons->addWidget(b);
  };
  button("_addButton", "+", [this] { add(); });
  button("_removeButton", "−", [this] {
    m_list.remove();
    reload();
  });
  button("_editButton", "編集…", [this] { edit(); });
  buttons->addStretch();
  button("_upButton", "▲", [this] {
    m_list.up();
    reload();
  });
  button("_downButton", "▼", [this] {
    m_list.down();
    reload();
  });
  layout->addLayout(buttons);
  m_keywords = new QLabel(this);
  m_keywords->setObjectName("_keywordField");
  m_keywords->setWordWrap(true);
  layout->addWidget(m_keywords);
  // One sheet serves every add and edit of this list; openEditor sets it up afresh each time.
  m_sheet = new SADateTimeEditorSheet(m_dateList, this);
}

// Finds a button by object name, or gives null. updateButtons uses the result unchecked, so its
// names must match those given in the constructor.
QPushButton *SADateTimeListView::button(const char *name) const { return findChild<QPushButton *>(name); }

void SADateTimeListView::setupItems() {
  m_list.setupItemsForKey(m_key);
  reload();
}

// Rebuilds every row from m_list and then restores the selection from it, so the model must be
// changed before this is called.
void SADateTimeListView::reload() {
  m_reloading = true;
  m_table->removeAllRows();
  for (size_t i = 0; i < m_list.formats().size(); ++i) {
    const int r = m_table->addRow();
    m_table->setText(r, "Description", m_list.sampleText(i), false);
    auto *check = new ZvQtCheckBox("");
    check->setOn(m_list.formats()[i].isEnabled());
    // The box remembers its row number. That stays right because a move, removal or edit is
    // followed by reload, which makes new boxes.
    check->action = [this, i](bool on) { m_list.setEnabled(i, on); };
    m_table->setCellWidget(r, 1, check);
  }
  m_table->clearSelection();
  for (size_t row : m_list.selection()) m_table->selectRow(static_cast<int>(row));
  m_reloading = false;
  updateButtons();
}

void SADateTimeListView::updateButtons() {
  button("_removeButton")->setEnabled(m_list.removeEnabled());
  button("_editButton")->setEnabled(m_list.editEnabled());
  button("_upButton")->setEnabled(m_list.upEnabled());
  button("_downButton")->setEnabled(m_list.downEnabled());
  m_keywords->setText(ZvQt(m_list.keywords()));
}

// A context is the index of the format being edited, and nullopt means a new one. endEditor is
// called for any return code, so the list decides what a cancelled sheet means.
void SADateTimeListView::openEditor(const SADateTimeFormat *format, std::optional<size_t> context) {
  m_sheet->setup(format);
  m_sheet->beginSheet([this, context](int returnCode) {
    m_list.endEditor(returnCode, &m_sheet->editor().format(), context);
    reload();
  });
}

void SADateTimeListView::add() { openEditor(nullptr, std::nullopt); }

void SADateTimeListView::edit() {
  const std::optional<size_t> context = m_list.editContext();
  // A double click also leads here, without passing through the edit button's enabled state, so
  // the missing context has to be handled.
  if (!context) return;
  openEditor(&m_list.formats()[*context], context);
}

// ---- panel

SADateTimeController::SADateTimeController(const ZvPlistValue &info) : SAPanelController(info) {}

QWidget *SADateTimeController::loadView(const std::string &nibName) {
  if (nibName != "DateTime") return nullptr;
  auto *view = new QWidget();
  auto *layout = new QVBoxLayout(view);
  m_check = new ZvQtCheckBox("日付と時刻を候補に加える", view);
  m_check->setObjectName("_addDateTimeCheck");
  // Takes effect at the click; there is no separate step that applies it.
  m_check->action = [this](bool on) { prefs().setBool(kVoPrefKeyConvertAddDateTimeCand, on); };
  layout->addWidget(m_check);
  m_tabs = new QTabWidget(view);
  m_tabs->setObjectName("_tabView");
  m_date = new SADateTimeListView(kVoPrefKeyConvertDateFormats, true, m_tabs);
  m_time = new SADateTimeListView(kVoPrefKeyConvertTimeFormats, false, m_tabs);
  m_tabs->addTab(m_date, ZvQt("日付"));
  m_tabs->addTab(m_time, ZvQt("時刻"));
  layout->addWidget(m_tabs);
  return view;
}

void SADateTimeController::setupItems() {
  SAPanelController::setupItems();
  // The widgets are created together in loadView, so testing one of them is enough to know whether
  // there is a view to fill.
  if (!m_date) return;
  m_date->setupItems();
  m_time->setupItems();
  m_check->setOn(prefs().boolForKey(kVoPrefKeyConvertAddDateTimeCand, true));
}
