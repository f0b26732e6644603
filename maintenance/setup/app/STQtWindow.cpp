/*
 * Builds the setup window's widgets and keeps them in step with a window controller that holds the
 * actual state. Button clicks go to the controller; its change callback leads to refresh(), which
 * pulls texts, enabled flags and the current step back out. Page widgets come from buildPage(),
 * which also stores a closure per step that copies the step's state into its widgets. User input
 * takes the opposite path, written by widget callbacks straight into the step. One flag,
 * m_refreshing, separates the two directions, and the page loader has to be installed before the
 * controller loads its panels.
 */
#include "STQtWindow.h"

#include "Setup/STStepCell.h"
#include "ZvQtControls.h"
#include "ZvQtPanels.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// The step list: one drawn step cell per step; steps before the current one are done.
class StepList : public QWidget {
 public:
  explicit StepList(STWindowController *c) : m_controller(c) { setMinimumWidth(150); }

 protected:
  // Draws the cells into a pixel canvas of the widget's size, then paints that canvas in one go.
  // State is read from the controller at paint time, so update() is enough to show a new step.
  void paintEvent(QPaintEvent *) override {
    const auto &steps = m_controller->controllers();
    // Empty when there is no current step; then no row is marked or highlighted.
    auto current = m_controller->indexOfController(m_controller->currentController());
    const int rowHeight = 22;
    // The height is kept at 1 or more so that a collapsed widget does not ask for a canvas without
    // rows.
    ZvCanvas canvas(width(), std::max(1, height()));
    for (size_t i = 0; i < steps.size(); ++i) {
      STStepCell cell(steps[i]->label());
      // The current row counts too: with current at 2, rows 0, 1 and 2 get the state and row 2 is
      // also highlighted.
      cell.state = current && i <= *current;
      cell.highlighted = current && i == *current;
      // Rows start 8 below the top: row 3 sits at 8 + 3 * 22 = 74.
      cell.drawWithFrame(canvas, ZvRect(8, 8 + double(i) * rowHeight, width() - 16, rowHeight));
    }
    // QImage uses the canvas memory without copying it, so the canvas must stay alive until
    // drawImage returns.
    QImage image(canvas.pixels(), canvas.width(), canvas.height(), canvas.stride(), QImage::Format_ARGB32_Premultiplied);
    QPainter(this).drawImage(0, 0, image);
  }

 private:
  // Borrowed; STQtWindow owns the controller.
  STWindowController *m_controller;
};

// Appends a wrapping label to the layout at once, so the order of calls sets the order on the
// page. The label is returned for texts that a refresher changes later.
QLabel *text(QWidget *parent, QLayout *layout, const std::string &s) {
  auto *l = new QLabel(ZvQt(s), parent);
  l->setWordWrap(true);
  layout->addWidget(l);
  return l;
}

}  // namespace

STQtWindow::STQtWindow(ZvPlistValue panelInfo) {
  // The loader is static, shared by all steps, and captures this window; the destructor has to
  // remove it.
  STViewController::setNibLoader([this](STViewController *step, const std::string &nib) {
    QWidget *page = buildPage(step, nib);
    if (!page) return false;
    step->setView({double(page->sizeHint().width()), double(page->sizeHint().height())});
    return true;
  });
  auto startup = std::make_unique<STViewController>();
  auto apply = std::make_unique<STApplyController>();
  // These two pages are built directly, before the controller takes the steps over. Pages are
  // keyed by the step's address, which moving the unique_ptr does not change.
  buildPage(startup.get(), "Startup");
  buildPage(apply.get(), "Apply");
  startup->setView({420, 280});
  apply->setView({420, 280});
  m_controller = std::make_unique<STWindowController>(std::move(panelInfo), std::move(startup), std::move(apply));

  m_window = new ZvQtWindowHost(STLocalizedString("kSTR_WindowTitle"));
  auto *content = new QWidget();
  auto *columns = new QHBoxLayout(content);
  m_steps = new StepList(m_controller.get());
  columns->addWidget(m_steps);
  auto *right = new QVBoxLayout();
  m_label = new QLabel(content);
  m_label->setObjectName("labelField");
  QFont bold = m_label->font();
  bold.setBold(true);
  m_label->setFont(bold);
  right->addWidget(m_label);
  m_box = new QStackedWidget(content);
  m_box->setObjectName("boxView");
  m_box->setMinimumSize(420, 280);
  right->addWidget(m_box, 1);
  auto *buttons = new QHBoxLayout();
  m_cancel = new QPushButton(ZvQt(STLocalizedString("kBTN_Cancel")), content);
  m_prev = new QPushButton(ZvQt(STLocalizedString("kBTN_Back")), content);
  m_next = new QPushButton(content);
  m_next->setDefault(true);
  buttons->addWidget(m_cancel);
  buttons->addStretch();
  buttons->addWidget(m_prev);
  buttons->addWidget(m_next);
  right->addLayout(buttons);
  columns->addLayout(right, 1);
  m_window->setContentWidget(content);
  QObject::connect(m_next, &QPushButton::clicked, m_next, [this] { m_controller->next(); });
  QObject::connect(m_prev, &QPushButton::clicked, m_prev, [this] { m_controller->prev(); });
  QObject::connect(m_cancel, &QPushButton::clicked, m_cancel, [this] { m_controller->cancel(); });
  m_controller->onTerminate = [] { QApplication::quit(); };
  // Set after the widgets exist, since loading the panels below may already report changes.
  m_controller->onChanged = [this] { refresh(); };
  m_window->windowWillClose = [this] { m_controller->cancel(); };
  // At this point the map holds the startup and apply pages. Its order follows pointer values, so
  // stack positions mean nothing and refresh() selects by widget.
  for (auto &[step, page] : m_pages) m_box->addWidget(page);
  m_controller->applicationDidFinishLaunching();
  m_controller->loadPanels({420, 280}, {620, 380});
  // Adds the pages that loadPanels had built through the loader; indexOf skips those already in
  // the box.
  for (auto &[step, page] : m_pages)
    if (m_box->indexOf(page) < 0) m_box->addWidget(page);
  // The controller's size counts only above 620 by 380: a width of 500 gives 620, a width of 700
  // stays 700.
  m_window->resize(int(std::max(620.0, m_controller->windowSize().width)),
                   int(std::max(380.0, m_controller->windowSize().height)));
  // Needed even if loading already caused a refresh, because the step pages have joined the box
  // only now.
  refresh();
}

// The callbacks that capture this window go first, so a change reported through onChanged during
// teardown cannot reach deleted widgets. The controller, a member, is destroyed after this body
// and so outlives the window.
STQtWindow::~STQtWindow() {
  m_controller->onChanged = nullptr;
  STViewController::setNibLoader(nullptr);
  delete m_window;
}

void STQtWindow::show() { m_window->show(); }

bool STQtWindow::grabToPNG(const std::string &path) { return m_window->grabToPNG(path); }

// Chooses the widgets by page name and registers page and refresher under the step. Returns null,
// registering nothing, for an unknown name or a step of another class than the page needs; the
// loader then reports failure.
QWidget *STQtWindow::buildPage(STViewController *step, const std::string &nib) {
  auto *page = new QWidget();
  auto *layout = new QVBoxLayout(page);
  // Stays empty for a page with fixed text, and refresh() then has nothing to run for it.
  std::function<void()> refresher;
  if (nib == "Startup") {
    text(page, layout, STLocalizedString("kSTR_StartUpMessage"));
  } else if (nib == "Method") {
    auto *m = dynamic_cast<STMethodController *>(step);
    if (!m) return nullptr;
    auto *radio = new ZvQtRadioGroup(page);
    radio->setObjectName("methodRadio");
    radio->addCell(STLocalizedString("kSTR_InputMethodRomaji"), 0);
    radio->addCell(STLocalizedString("kSTR_InputMethodKana"), 1);
    radio->action = [m](int tag) { m->selectedTag = tag; };
    layout->addWidget(radio);
    refresher = [m, radio] { radio->selectCellWithTag(m->selectedTag); };
  } else if (nib == "Template") {
    auto *t = dynamic_cast<STTemplateController *>(step);
    if (!t) return nullptr;
    auto *table = new ZvQtTableView({{"name", STLocalizedString("kSTR_TemplateColumn")}}, page);
    table->setObjectName("templateTable");
    auto *message = text(page, layout, STLocalizedString("kSTR_Zorivane1PreferenceMessage"));
    // text() has already appended the message, so the table is inserted at index 0 to stand above
    // it.
    layout->insertWidget(0, table);
    table->selectionDidChange = [this, t, table] {
      // Refilling the table disturbs its selection; without this check that could overwrite the
      // step's choice in the middle of a refresh.
      if (m_refreshing) return;
      auto rows = table->selectedRowIndexes();
      // The first selected row counts; an empty selection clears the choice.
      t->selectRow(rows.empty() ? std::nullopt : std::optional<size_t>(size_t(rows.front())));
    };
    refresher = [t, table, message] {
      table->removeAllRows();
      for (size_t i = 0; i < t->templates().size(); ++i)
        table->setText(table->addRow(), "name", t->valueForColumn(i, "name"), false);
      // The highlighted row is always the chosen one.
      if (t->selectedTemplate())
        table->selectRow(int(*t->selectedTemplate()));
      else
        table->setCurrentCell(-1, -1);
      message->setHidden(t->messageFieldHidden());
    };
  } else if (nib == "UserData") {
    auto *u = dynamic_cast<STUserDataController *>(step);
    if (!u) return nullptr;
    auto *tabs = new QStackedWidget(page);
    layout->addWidget(tabs);
    auto *choice = new QWidget(), *destination = new QWidget(), *list = new QWidget();
    auto *cl = new QVBoxLayout(choice);
    QLabel *prompt = text(choice, cl, "");
    auto check = [&](const char *title, STUserDataController::Check *c) {
      auto *box = new ZvQtCheckBox(STLocalizedString(title), choice);
      // Stores the raw click in the step, while the refresher shows isOn() and enabled, which the
      // step decides.
      box->action = [c](bool on) { c->on = on; };
      cl->addWidget(box);
      return box;
    };
    auto *dict = check("kSTR_MigrateDictionaries", &u->dictionaryCheck);
    auto *keys = check("kSTR_MigrateKeyAssigns", &u->keyAssignCheck);
    auto *romaji = check("kSTR_MigrateRomajiRules", &u->romajiRuleCheck);
    auto *dl = new QVBoxLayout(destination);
    auto *radio = new ZvQtRadioGroup(destination);
    radio->setObjectName("destinationRadio");
    radio->addCell(STLocalizedString("kSTR_DestinationLocal"), 0);
    radio->addCell(STLocalizedString("kSTR_DestinationICloudDrive"), 1);
    radio->action = [u](int tag) { u->destinationRadio = tag; };
    dl->addWidget(radio);
    auto *ll = new QVBoxLayout(list);
    auto *table = new ZvQtTableView({{"check", ""}, {"name", STLocalizedString("kSTR_NameColumn")},
                                     {"type", STLocalizedString("kSTR_TypeColumn")}},
                                    list);
    table->setObjectName("dictionaryTable");
    ll->addWidget(table);
    QLabel *info = text(list, ll, "");
    // The order must match the step's page(): 0 choice, 1 destination, 2 list.
    tabs->addWidget(choice);
    tabs->addWidget(destination);
    tabs->addWidget(list);
    table->selectionDidChange = [this, u, table, info] {
      if (m_refreshing) return;
      auto rows = table->selectedRowIndexes();
      u->selectRow(rows.empty() ? std::nullopt : std::optional<size_t>(size_t(rows.front())));
      // Updated here directly, so the text follows the selection without a full refresh.
      info->setText(ZvQt(u->dictionaryInfo()));
    };
    refresher = [u, tabs, prompt, dict, keys, romaji, radio, table, info] {
      tabs->setCurrentIndex(u->page());
      prompt->setText(ZvQt(u->prompt()));
      for (auto [box, c] : {std::pair{dict, &u->dictionaryCheck}, std::pair{keys, &u->keyAssignCheck},
                            std::pair{romaji, &u->romajiRuleCheck}}) {
        box->setEnabled(c->enabled);
        box->setOn(c->isOn());
      }
      radio->selectCellWithTag(u->destination());
      table->removeAllRows();
      for (size_t i = 0; i < u->dictionaries().size(); ++i) {
        const STDictionaryEntry &e = u->dictionaries()[i];
        int r = table->addRow();
        auto *box = new ZvQtCheckBox("");
        // The state is set before the action is attached, so filling the box cannot call
        // changeMigrate.
        box->setOn(e.check);
        box->setEnabled(e.available);
        // The captured index refers to dictionaries() as it was when the table was filled;
        // refilling on refresh renews it.
        box->action = [u, i](bool on) { u->changeMigrate(i, on); };
        table->setCellWidget(r, table->columnWithIdentifier("check"), box);
        table->setText(r, "name", e.name, false);
        table->setText(r, "type", e.type, false);
      }
      info->setText(ZvQt(u->dictionaryInfo()));
    };
  } else if (nib == "Apply") {
    auto *a = dynamic_cast<STApplyController *>(step);
    if (!a) return nullptr;
    auto *tabs = new QStackedWidget(page);
    layout->addWidget(tabs);
    auto *summary = new QWidget(), *progress = new QWidget(), *result = new QWidget();
    auto *sl = new QVBoxLayout(summary);
    QLabel *infoField = text(summary, sl, "");
    auto *pl = new QVBoxLayout(progress);
    QLabel *status = text(progress, pl, "");
    auto *bar = new QProgressBar(progress);
    pl->addWidget(bar);
    QLabel *message = text(progress, pl, "");
    auto *rl = new QVBoxLayout(result);
    text(result, rl, STLocalizedString("kSTR_SetupResult"));
    // The order must match the apply step's page(): 0 summary, 1 progress, 2 result, the last
    // being kLastPage.
    tabs->addWidget(summary);
    tabs->addWidget(progress);
    tabs->addWidget(result);
    refresher = [a, tabs, infoField, status, bar, message] {
      tabs->setCurrentIndex(a->page());
      infoField->setText(ZvQt(a->infoText()));
      status->setText(ZvQt(a->statusText()));
      message->setText(ZvQt(a->messageText()));
      if (a->indeterminate()) {
        // An empty range makes QProgressBar show a busy indicator instead of a share.
        bar->setRange(0, 0);
      } else {
        bar->setRange(0, 1000);
        // Scales to thousandths: 45 of 100 gives 450. A maximum of 0 gives 0 rather than a
        // division by zero.
        bar->setValue(a->maxValue() > 0 ? int(1000 * a->value() / a->maxValue()) : 0);
      }
    };
    // Progress has its own callback beside the controller's onChanged. refresh() touches widgets,
    // so it must be raised on the main thread.
    a->onProgressChanged = [this] { refresh(); };
  } else {
    delete page;
    return nullptr;
  }
  m_pages[step] = page;
  if (refresher) m_refreshers[step] = refresher;
  return page;
}

// Copies controller state into the widgets, then opens the stop alert if one is due. Does nothing
// before the box exists or when called from within its own update.
void STQtWindow::refresh() {
  if (!m_box || m_refreshing) return;
  m_refreshing = true;
  STWindowController &c = *m_controller;
  STViewController *current = c.currentController();
  // count() comes first because operator[] would insert a null page for an unknown step.
  if (current && m_pages.count(current)) m_box->setCurrentWidget(m_pages[current]);
  if (current && m_refreshers.count(current)) m_refreshers[current]();
  m_label->setText(ZvQt(c.labelText()));
  m_next->setText(ZvQt(c.nextTitle()));
  m_next->setEnabled(c.nextEnabled());
  m_prev->setEnabled(c.prevEnabled());
  m_cancel->setEnabled(c.cancelEnabled());
  m_steps->update();
  // Lowered before the alert opens, so that changes arising while it is up or from its answer can
  // refresh again.
  m_refreshing = false;
  if (c.stopSheetShown() && !m_stopAlertUp) {
    // Raised before the alert opens, so later refreshes with the sheet still pending do not open a
    // second one.
    m_stopAlertUp = true;
    ZvQtRunAlert({STLocalizedString("kSTR_StopMessage"), "",
                  {STLocalizedString("kBTN_Cancel"), STLocalizedString("kBTN_Terminate")}, false},
                 m_window, [this](int response) {
                   m_stopAlertUp = false;
                   // Responses follow the button order: the first is Cancel, the next one
                   // Terminate. Any response but the second keeps the setup running.
                   m_controller->stopSheetDidEnd(response == kZvAlertFirstButtonReturn + 1);
                 });
  }
}
