// Zorivane2 Uninstaller: one window (start, progress, finish pages); the removal runs on a
// thread of its own through the Sweepmate helper, progress reaching the window on the main
// thread.
#include "Votra/VoFileDefaults.h"
#include "Votra/VoHelp.h"
#include "VoUninstallController.h"
#include "VoUninstallHelper.h"
#include "ZvBundle.h"
#include "ZvHelperKit.h"
#include "ZvQtControls.h"

#include <QtCore/QMetaObject>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <unistd.h>

#include <climits>
#include <thread>

namespace {

// Looks up a localized text, with an optional argument after the first colon of a "kUninstall_"
// key. For "kUninstall_X:Mail" the format stored under "kUninstall_X" is fetched and its first
// "%@" becomes "Mail"; further colons stay in the argument. Without a bundle the key itself is the
// text.
QString T(const std::string &key) {
  auto bundle = ZvBundle::mainBundle();
  std::string text = bundle ? bundle->localizedStringForKey(key, std::string()) : key;
  size_t colon = key.find(':');
  if (colon != std::string::npos && key.rfind("kUninstall_", 0) == 0) {
    std::string format = bundle ? bundle->localizedStringForKey(key.substr(0, colon), std::string()) : key;
    size_t at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, key.substr(colon + 1));
    text = format;
  }
  return QString::fromStdString(text);
}

std::string selfPath() {
  char path[PATH_MAX] = {};
  // readlink adds no terminating null, so the string is built from the returned length; a failure
  // gives an empty path.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The pages are addressed by the order in which they are added: 0 start, 1 progress, 2 finish. The
// worker thread runs the controller and changes widgets and m_uninstalling only through calls
// queued to the window's thread, so neither needs a lock.
class UninstallWindow : public QWidget {
 public:
  UninstallWindow() {
    setWindowTitle(T("kUninstall_WindowTitle"));
    auto *layout = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    // Start page.
    auto *start = new QWidget(m_pages);
    auto *startLayout = new QVBoxLayout(start);
    startLayout->addWidget(new QLabel(T("kUninstall_StartAlertMessage"), start));
    auto *startButtons = new QHBoxLayout();
    auto *help = new QPushButton(QStringLiteral("?"), start);
    help->setObjectName("helpButton");
    help->setToolTip(T("kUninstall_Help"));
    help->setFixedWidth(28);
    startButtons->addWidget(help);
    auto *cancel = new QPushButton(T("kUninstall_Cancel"), start);
    auto *uninstall = new QPushButton(T("kUninstall_Uninstall"), start);
    uninstall->setDefault(true);
    startButtons->addStretch();
    startButtons->addWidget(cancel);
    startButtons->addWidget(uninstall);
    startLayout->addLayout(startButtons);
    m_pages->addWidget(start);
    // Progress page.
    auto *progress = new QWidget(m_pages);
    auto *progressLayout = new QVBoxLayout(progress);
    m_title = new QLabel(progress);
    m_statusLabel = new QLabel(progress);
    m_bar = new QProgressBar(progress);
    progressLayout->addWidget(m_title);
    progressLayout->addWidget(m_bar);
    progressLayout->addWidget(m_statusLabel);
    m_pages->addWidget(progress);
    // Finish page.
    auto *finish = new QWidget(m_pages);
    auto *finishLayout = new QVBoxLayout(finish);
    finishLayout->addWidget(new QLabel(T("kUninstall_Complete"), finish));
    m_restart = new QPushButton(T("kUninstall_Restart"), finish);
    finishLayout->addWidget(m_restart);
    m_pages->addWidget(finish);

    m_controller.loadConfiguration(VoFileDefaults::standardDataPath() + "/uninstaller/Resources/Configuration.plist");
    m_controller.progressHandler = [this](const ZvPlistValue &info) {
      // Blocks the worker until the window has applied the information, which keeps the display in
      // step with the removal. Calling the handler from the window's own thread would deadlock.
      QMetaObject::invokeMethod(this, [this, info] { apply(info); }, Qt::BlockingQueuedConnection);
    };
    QObject::connect(help, &QPushButton::clicked, this, [] { VoShowHelp("help/index.html", "uninstall"); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    QObject::connect(uninstall, &QPushButton::clicked, this, [this] { performUninstall(); });
    QObject::connect(m_restart, &QPushButton::clicked, this, [] {
      // A nonzero result means the restart request failed; the finish page then stays, so the
      // button can be pressed again.
      if (ZvRunProgram({"/usr/bin/busctl", "call", "org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.freedesktop.login1.Manager", "Reboot", "b", "true"}) != 0)
        QMessageBox::warning(nullptr, T("kUninstall_WindowTitle"), T("kUninstall_CouldNotRestart"));
      else
        QApplication::quit();
    });
    resize(480, 220);
  }
  ~UninstallWindow() override {
    // Destroying a std::thread that is still joinable terminates the program, even when its
    // function has already returned.
    if (m_worker.joinable()) m_worker.join();
  }

 protected:
  void closeEvent(QCloseEvent *event) override {
    // This test comes before the controller is asked for requireRestart, so the window does not
    // read the controller while the worker is using it.
    if (m_uninstalling) {
      event->ignore();
      return;
    }
    // When a restart is required, the finish page refuses to close and points the user to its
    // restart button.
    if (m_pages->currentIndex() == 2 && m_controller.requireRestart()) {
      QMessageBox::information(this, T("kUninstall_RequireRestart"), T("kUninstall_RequireRestartMessage"));
      event->ignore();
      return;
    }
    event->accept();
  }

 private:
  // Keys that are absent leave their widget as it was, so an information dictionary may carry only
  // what changed. The maximum is applied before the value because QProgressBar ignores values
  // outside its range.
  void apply(const ZvPlistValue &info) {
    if (const ZvPlistValue *v = info.get("progressTitle"); v && v->stringValue()) m_title->setText(T(*v->stringValue()));
    if (const ZvPlistValue *v = info.get("progressStatus"); v && v->stringValue())
      m_statusLabel->setText(T(*v->stringValue()));
    double d = 0;
    if (const ZvPlistValue *v = info.get("progressIndicator.maxValue"); v && v->numberValue(&d))
      m_bar->setMaximum(static_cast<int>(d));
    // A range of 0 to 0 is Qt's busy indicator and overrides a maximum from the same dictionary. A
    // later maxValue of 10 makes the range 0 to 10 again.
    if (const ZvPlistValue *v = info.get("progressIndicator.isIndeterminate"); v && v->numberValue(&d) && d != 0)
      m_bar->setRange(0, 0);
    if (const ZvPlistValue *v = info.get("progressIndicator.value"); v && v->numberValue(&d)) {
      m_bar->setValue(static_cast<int>(d));
    } else if (const ZvPlistValue *v = info.get("progressIndicator.incrementBy"); v && v->numberValue(&d)) {
      // Used only when no absolute value was given. Fractions are cut off: at 4, an increment of 2
      // gives 6, and one of 1.5 gives 5.
      m_bar->setValue(m_bar->value() + static_cast<int>(d));
    }
  }

  void performUninstall() {
    // Alt is read at the moment of the click; holding it clears both flags, so other programs are
    // not asked to quit and closing the finish page is not refused.
    m_controller.computeFlags(QApplication::keyboardModifiers() & Qt::AltModifier);
    QString message;
    std::string keys = m_controller.startAlertMessageKeys();
    // Splits the keys at newlines and translates each one. For "a\nb" the passes start at 0 and 2,
    // and the next start, 4, exceeds the length 3 and ends the loop.
    for (size_t start = 0; start <= keys.size();) {
      size_t end = keys.find('\n', start);
      if (end == std::string::npos) end = keys.size();
      if (!message.isEmpty()) message += "\n";
      message += T(keys.substr(start, end - start));
      start = end + 1;
    }
    // The buttons in the window's own words (Qt's standard ones would read "OK" and "Cancel").
    QMessageBox ask(QMessageBox::Information, T("kUninstall_StartAlert"), message, QMessageBox::NoButton, this);
    QPushButton *proceed = ask.addButton(T("kUninstall_Uninstall"), QMessageBox::AcceptRole);
    ask.addButton(T("kUninstall_Cancel"), QMessageBox::RejectRole);
    ask.setDefaultButton(proceed);
    ask.exec();
    // Closing the dialog or pressing Escape also ends here, since anything but the proceed button
    // counts as a no.
    if (ask.clickedButton() != proceed) return;
    m_pages->setCurrentIndex(1);
    m_uninstalling = true;
    // After a failed attempt the old thread has finished but is still joinable, and assigning over
    // a joinable std::thread would terminate the program.
    if (m_worker.joinable()) m_worker.join();
    m_worker = std::thread([this] {
      // Our other programs quit first; one that stays keeps everything in place.
      if (m_controller.terminateOtherApps() && !m_controller.terminateApplications()) {
        // Called from the worker, this is queued to the window's thread and does not wait, so the
        // thread can end while the warning is still open.
        QMetaObject::invokeMethod(this, [this] {
          m_uninstalling = false;
          m_pages->setCurrentIndex(0);
          QMessageBox::warning(this, T("kUninstall_TerminateOtherAppsError"),
                               T("kUninstall_TerminateOtherAppsErrorMessage"));
        });
        return;
      }
      // On false the window returns to the start page, from which the user can try again; the
      // finish page is reached only on success.
      bool ok = m_controller.startUninstall(ZvHelperSocketPath(kVoSweepmateService));
      QMetaObject::invokeMethod(this, [this, ok] {
        m_uninstalling = false;
        if (ok) {
          m_pages->setCurrentIndex(2);
          m_restart->setDefault(true);
        } else {
          m_pages->setCurrentIndex(0);
          QMessageBox::warning(this, T("kUninstall_FailedToUninstallError"), T("kUninstall_FailedToUninstallErrorMessage"));
        }
      });
    });
  }

  VoUninstallController m_controller;
  QStackedWidget *m_pages;
  QLabel *m_title, *m_statusLabel;
  QProgressBar *m_bar;
  QPushButton *m_restart;
  std::thread m_worker;
  bool m_uninstalling = false;
};

}  // namespace

int main(int argc, char **argv) {
  // Set before any window exists because T reads its texts from the main bundle.
  ZvBundle::setMainBundle(ZvBundle::bundleWithPath(VoFileDefaults::standardDataPath() + "/uninstaller"));
  std::string version;
  if (auto bundle = ZvBundle::mainBundle())
    if (const ZvPlistValue *v = bundle->objectForInfoDictionaryKey("CFBundleVersion"); v && v->stringValue())
      version = *v->stringValue();
  std::string newer = VoNewerUninstallerPath(selfPath(), version);
  if (!newer.empty()) {
    // Hands over to the newer copy before Qt is set up. execl returns only on failure, and then
    // this copy simply carries on.
    execl(newer.c_str(), newer.c_str(), static_cast<char *>(nullptr));
  }
  QApplication app(argc, argv);
  ZvQtUseJapaneseTexts();
  QApplication::setQuitOnLastWindowClosed(true);
  UninstallWindow window;
  window.show();
  return app.exec();
}
