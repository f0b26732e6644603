// The iCloud Drive panel on Qt: the set-up button and status, and the upload, duplicate
// and progress sheets over the panel model.
#ifndef SETTARA_SA_CLOUD_VIEW_H
#define SETTARA_SA_CLOUD_VIEW_H

#include "SAQtPanel.h"
#include "Settara/SACloud.h"

class QLabel;
class QPushButton;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;
class ZvQtSheet;
class ZvQtCheckBox;

class SASyncQtController : public SASyncController, public SAQtPanel {
 public:
  explicit SASyncQtController(const ZvPlistValue &info);
  ~SASyncQtController() override;
  QWidget *loadView(const std::string &nibName) override;

 private:
  void sync();
  void fillOutline();
  QWidget *host() const;
  QPushButton *m_setupButton = nullptr, *m_uploadButton = nullptr;
  QLabel *m_statusField = nullptr, *m_uploadMessage = nullptr, *m_duplicateMessage = nullptr,
         *m_progressStatus = nullptr;
  QTreeWidget *m_outline = nullptr;
  ZvQtSheet *m_uploadPanel = nullptr, *m_duplicatePanel = nullptr, *m_progressPanel = nullptr;
  ZvQtCheckBox *m_applyAll = nullptr;
  QProgressBar *m_progress = nullptr;
  bool m_filling = false;
};

#endif
