// Bindora: the key-assignment tool. Opens the file named on the command line (as the input
// method starts it, with the file "sousa_keyAssign" names), else the file in use, else the
// built-in standard file.
#include "BDQtWindow.h"
#include "ZvRunLoop.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <string>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(true);
  std::string path = argc > 1 ? argv[1] : BDDocument::fileInUse();
  BDDocument document;
  std::string error;
  if (!document.readFromFile(path, &error)) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(BDLocalizedString("kBindora_Title")),
                    QString::fromStdString(error));
    box.addButton(QString::fromStdString(BDLocalizedString("kBindora_OK")), QMessageBox::AcceptRole);
    box.exec();
    const std::string fallback = BDDocument::fileInUse();
    if (fallback == path || !document.readFromFile(fallback, &error)) return 1;
  }
  auto *window = new BDQtWindow(std::move(document));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  QTimer pump;
  QObject::connect(&pump, &QTimer::timeout, &pump, [] { ZvRunLoop::main().runOnce(std::chrono::milliseconds(0)); });
  pump.start(20);
  return app.exec();
}
