// The update program's window: the entry table, the message, information and status
// fields, the install and later buttons, the check and install progress sheets; alerts are
// message boxes on the window (free panels while it is hidden). Main thread.
#ifndef ZUP_UPDATE_WINDOW_H
#define ZUP_UPDATE_WINDOW_H

#include "ZupUpdateController.h"

#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QTableWidget;
class QTextBrowser;

class ZupUpdateWindow : public QWidget, public ZupUpdateView {
 public:
  ZupUpdateWindow();
  ~ZupUpdateWindow() override;
  ZupUpdateController &controller() { return *m_controller; }

  void setCheckProgress(bool indeterminate, double max, double value) override;
  void showCheckSheet() override;
  void closeCheckSheet() override;
  void setMessage(const std::string &key) override;
  void setInformation(const std::string &text) override;
  void setStatusText(const std::string &key) override;
  void reloadTable() override;
  void setInstallEnabled(bool enabled) override;
  void showWindow() override;
  void requestAttention(bool critical) override;
  void showInstallSheet() override;
  void closeInstallSheet() override;
  void setInstallMessage(const std::string &text) override;
  void setInstallStatus(const std::string &text) override;
  void setInstallProgress(bool indeterminate, double max, double value) override;
  bool isActive() const override;
  void showAlert(const ZupAlert &alert, std::function<void(int)> done) override;
  void openURL(const std::string &url) override;
  void quit() override;

 protected:
  void closeEvent(class QCloseEvent *event) override;

 private:
  void showNotes(int row);
  std::unique_ptr<ZupUpdateController> m_controller;
  QTableWidget *m_table;
  QLabel *m_message, *m_information, *m_status;
  QPushButton *m_install, *m_later, *m_help;
  QTextBrowser *m_notes;
  std::unique_ptr<ZupReleaseNotes> m_releaseNotes;
  QProgressDialog *m_checkSheet = nullptr, *m_installSheet = nullptr;
  bool m_reloading = false;
};

// The text of a string-table key ("key:argument" fills the key's "%@").
QString ZupText(const std::string &keyAndArgument);

#endif
