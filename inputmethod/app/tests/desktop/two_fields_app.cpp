// A window with two text fields ("field1" above "field2"), for typing through the input
// method on the desktop. Arguments: the window's title and its left and top edges.
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <cstdlib>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("Two fields"));
  auto *layout = new QVBoxLayout(&window);
  for (const char *name : {"field1", "field2"}) {
    auto *field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    field->setMinimumWidth(640);
    layout->addWidget(field);
    layout->addSpacing(120);
  }
  window.move(argc > 3 ? std::atoi(argv[2]) : 100, argc > 3 ? std::atoi(argv[3]) : 100);
  window.show();
  return app.exec();
}
