// Installer launcher: hands the product's package, carried among its resources, to our
// package installer (zv-pkginstall) with the administrator's authorization (pkexec), and
// quits once that has started. When the package is missing or the installer cannot start,
// a window says so, with a beep, until the user quits it.
#include "Votra/VoFileDefaults.h"
#include "ZupInstallSupport.h"
#include "ZvBundle.h"
#include "ZvLog.h"
#include "ZvQtControls.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <unistd.h>

namespace {

QString T(const std::string &key) {
  auto bundle = ZvBundle::mainBundle();
  return QString::fromStdString(bundle ? bundle->localizedStringForKey(key, std::string()) : key);
}

// Starts the package installer on the package; false when it could not start.
bool openPackage(const std::string &package) {
  const std::string installer = ZupPackageInstallerPath();
  const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
  if (access(installer.c_str(), X_OK) != 0 || pkexec.isEmpty()) return false;
  return QProcess::startDetached(pkexec, {QString::fromStdString(installer), QStringLiteral("-verboseR"),
                                          QStringLiteral("-pkg"), QString::fromStdString(package),
                                          QStringLiteral("-target"), QStringLiteral("/")});
}

}  // namespace

int main(int argc, char **argv) {
  const std::string folder = VoFileDefaults::standardDataPath() + "/installer";
  const std::string package = folder + "/Zorivane2.pkg";
  QApplication app(argc, argv);
  ZvQtUseJapaneseTexts();
  ZvBundle::setMainBundle(ZvBundle::bundleWithPath(folder));
  const bool present = access(package.c_str(), R_OK) == 0;
  if (present && openPackage(package)) return 0;
  ZvLog(ZvLogWarning, "Installer", present ? "cannot start the package installer for %s" : "cannot open %s",
        package.c_str());
  QMessageBox box(QMessageBox::Warning, T("kInstaller_WindowTitle"),
                  T(present ? "kInstaller_CannotOpen" : "kInstaller_NoPackage"));
  box.setInformativeText(T(present ? "kInstaller_CannotOpenMessage" : "kInstaller_NoPackageMessage"));
  QPushButton *quit = box.addButton(T("kInstaller_Quit"), QMessageBox::AcceptRole);
  quit->setObjectName("quitButton");
  box.setDefaultButton(quit);
  QApplication::beep();
  box.exec();
  return 1;
}
