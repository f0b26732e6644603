/*
 * Connects the cloud sync panel's model, inherited by SASyncQtController, to Qt widgets. loadView
 * builds the main view and three hidden sheets; after that onStateChanged calls sync, which copies
 * texts, enabled states and sheet visibility from the model into the widgets. Input runs the other
 * way: buttons, the check box and the outline call model methods. Filling the outline emits the
 * same signal as a click, so m_filling marks changes made by the program. Until loadView has run,
 * sync does nothing.
 */
#include "SACloudView.h"

#include "ZvQtControls.h"
#include "ZvQtPanels.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace {
// The button is also the connection's context object, so the action is dropped together with the
// button.
QPushButton *addButton(QWidget *parent, QLayout *layout, const std::string &title, std::function<void()> action) {
  auto *b = new QPushButton(ZvQt(title), parent);
  QObject::connect(b, &QPushButton::clicked, b, std::move(action));
  layout->addWidget(b);
  return b;
}
}  // namespace

SASyncQtController::SASyncQtController(const ZvPlistValue &info) : SASyncController(info) {
  onAlert = [this](const SACloudAlert &a, std::function<void(int)> done) {
    ZvQtRunAlert({a.messageText, a.informativeText, a.buttons, !a.informational}, host(), [done](int response) {
      // Turns the alert's response code into a button index counted from 0:
      // kZvAlertFirstButtonReturn itself becomes 0.
      if (done) done(response - kZvAlertFirstButtonReturn);
    });
  };
  onStateChanged = [this] { sync(); };
}

// The base class part is destroyed after this one. With the hook cleared, a state change raised
// there cannot reach sync and members whose lifetime has ended.
SASyncQtController::~SASyncQtController() { onStateChanged = nullptr; }

// Gives null while there is no view, so an alert raised that early has no parent window.
QWidget *SASyncQtController::host() const { return qtView() ? qtView()->window() : nullptr; }

// Accepts only the name "Sync" and returns null for others. The sheets are children of the view
// and are deleted with it.
QWidget *SASyncQtController::loadView(const std::string &nibName) {
  if (nibName != "Sync") return nullptr;
  auto *view = new QWidget();
  auto *layout = new QVBoxLayout(view);
  m_setupButton = addButton(view, layout, localizedStringForKey("setupButton.title"), [this] { setupICloudDrive(); });
  m_setupButton->setObjectName("setupButton");
  m_statusField = new QLabel(view);
  m_statusField->setObjectName("statusField");
  m_statusField->setWordWrap(true);
  layout->addWidget(m_statusField);
  layout->addStretch();

  m_uploadPanel = new ZvQtSheet(view);
  auto *ul = new QVBoxLayout(m_uploadPanel);
  m_uploadMessage = new QLabel(m_uploadPanel);
  ul->addWidget(m_uploadMessage);
  m_outline = new QTreeWidget(m_uploadPanel);
  m_outline->setHeaderHidden(true);
  m_outline->setMinimumSize(360, 220);
  QObject::connect(m_outline, &QTreeWidget::itemChanged, m_outline, [this](QTreeWidgetItem *item, int) {
    // Items are identified by position alone, so the outline must keep the order of uploadItems.
    // The second file of the first group becomes changeUpload(0, 1, value); a group itself has no
    // file index and passes nullopt.
    if (m_filling) return;
    int value = item->checkState(0) == Qt::Unchecked ? 0 : 1;
    if (QTreeWidgetItem *parent = item->parent())
      changeUpload(size_t(m_outline->indexOfTopLevelItem(parent)), size_t(parent->indexOfChild(item)), value);
    else
      changeUpload(size_t(m_outline->indexOfTopLevelItem(item)), std::nullopt, value);
  });
  ul->addWidget(m_outline);
  auto *ub = new QHBoxLayout();
  ub->addStretch();
  addButton(m_uploadPanel, ub, localizedStringForKey("kBTN_Cancel"), [this] { m_uploadPanel->endSheet(0); });
  m_uploadButton = addButton(m_uploadPanel, ub, localizedStringForKey("kBTN_Upload"), [this] {
    // Code 1 keeps the completion handler set in sync from treating this close as a cancellation.
    m_uploadPanel->endSheet(1);
    upload();
  });
  m_uploadButton->setDefault(true);
  ul->addLayout(ub);

  m_duplicatePanel = new ZvQtSheet(view);
  auto *dl = new QVBoxLayout(m_duplicatePanel);
  m_duplicateMessage = new QLabel(m_duplicatePanel);
  m_duplicateMessage->setWordWrap(true);
  dl->addWidget(m_duplicateMessage);
  m_applyAll = new ZvQtCheckBox(localizedStringForKey("kSTR_ApplyToAll"), m_duplicatePanel);
  m_applyAll->action = [this](bool on) { setApplyAll(on); };
  dl->addWidget(m_applyAll);
  auto *db = new QHBoxLayout();
  addButton(m_duplicatePanel, db, localizedStringForKey("kBTN_Cancel"), [this] { duplicateCancel(); });
  db->addStretch();
  addButton(m_duplicatePanel, db, localizedStringForKey("kBTN_Skip"), [this] { duplicateSkip(); });
  addButton(m_duplicatePanel, db, localizedStringForKey("kBTN_Overwrite"), [this] { duplicateOverwrite(); });
  dl->addLayout(db);

  m_progressPanel = new ZvQtSheet(view);
  auto *pl = new QVBoxLayout(m_progressPanel);
  m_progressStatus = new QLabel(m_progressPanel);
  pl->addWidget(m_progressStatus);
  m_progress = new QProgressBar(m_progressPanel);
  m_progress->setMinimumWidth(320);
  pl->addWidget(m_progress);
  return view;
}

void SASyncQtController::fillOutline() {
  m_filling = true;
  m_outline->clear();
  for (const SAUploadGroup &g : uploadItems()) {
    auto *group = new QTreeWidgetItem(m_outline, QStringList{ZvQt(g.name)});
    // These flags replace Qt's defaults. A group without files is left without ItemIsEnabled, so
    // it is greyed and cannot be toggled.
    Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
    if (!g.children.empty()) flags |= Qt::ItemIsEnabled;
    group->setFlags(flags);
    // For a group with files, auto-tristate makes Qt derive the shown state from the files' boxes,
    // so the value set here is visible only while the group has none.
    group->setCheckState(0, g.upload == 1 ? Qt::Checked : g.upload == -1 ? Qt::PartiallyChecked : Qt::Unchecked);
    for (const auto &c : g.children) {
      auto *file = new QTreeWidgetItem(group, QStringList{ZvQt(c->name)});
      file->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
      file->setCheckState(0, c->upload ? Qt::Checked : Qt::Unchecked);
    }
  }
  m_outline->expandAll();
  m_filling = false;
}

void SASyncQtController::sync() {
  if (!m_setupButton) return;
  m_setupButton->setEnabled(setupButtonEnabled());
  m_statusField->setText(ZvQt(statusText()));
  if (uploadSheetShown()) {
    m_uploadMessage->setText(ZvQt(uploadMessage()));
    if (!m_filling) fillOutline();
    m_uploadButton->setEnabled(uploadEnabled());
    if (!m_uploadPanel->isVisible())
      m_uploadPanel->beginSheet([this](int code) {
        // Code 0 means cancelled. The model is asked again because it may have left the upload
        // state by the time the sheet closes.
        if (code == 0 && uploadSheetShown()) cancelUpload();
      });
  }
  if (duplicateSheetShown()) {
    m_duplicateMessage->setText(ZvQt(duplicateMessage()));
    m_applyAll->setHidden(applyAllHidden());
    if (!m_duplicatePanel->isVisible()) {
      // Reset only when the sheet opens; a refresh while it is visible keeps the user's tick.
      m_applyAll->setOn(false);
      m_duplicatePanel->beginSheet([this](int code) {
        if (code == 0 && duplicateSheetShown()) duplicateCancel();
      });
    }
  } else if (m_duplicatePanel->isVisible()) {
    // The model has ended the question itself, so the code is 1: with 0 the handler could take the
    // close for a cancellation.
    m_duplicatePanel->endSheet(1);
  }
  if (progressSheetShown()) {
    m_progressStatus->setText(ZvQt(progressStatus()));
    if (progressIndeterminate()) {
      // An empty range makes QProgressBar show its busy animation.
      m_progress->setRange(0, 0);
    } else {
      m_progress->setRange(0, 1000);
      // Scales to thousandths, so 3 of 4 gives 750. A maximum of zero shows an empty bar instead
      // of dividing by zero.
      m_progress->setValue(progressMaxValue() > 0 ? int(1000 * progressValue() / progressMaxValue()) : 0);
    }
    if (!m_progressPanel->isVisible()) m_progressPanel->beginSheet(nullptr);
  } else if (m_progressPanel->isVisible()) {
    m_progressPanel->endSheet(0);
  }
}
