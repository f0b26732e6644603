// A window with two text fields ("field1" above "field2"), for typing through the input
// method on the desktop, and a label ("preedit") that shows the preedit the input method
// last gave either field. Arguments: the window's title and its left and top edges.
#include <QtGui/QInputMethodEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <cstdlib>

namespace {

class PreeditMirror : public QObject {
 public:
  explicit PreeditMirror(QLabel *label) : m_label(label) {}
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::InputMethod) m_label->setText(static_cast<QInputMethodEvent *>(e)->preeditString());
    return false;
  }

 private:
  QLabel *m_label;
};

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("Two fields"));
  auto *layout = new QVBoxLayout(&window);
  auto *preedit = new QLabel;
  preedit->setObjectName(QStringLiteral("preedit"));
  PreeditMirror mirror(preedit);
  for (const char *name : {"field1", "field2"}) {
    auto *field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    field->setMinimumWidth(640);
    field->installEventFilter(&mirror);
    layout->addWidget(field);
    layout->addSpacing(120);
  }
  layout->addWidget(preedit);
  window.move(argc > 3 ? std::atoi(argv[2]) : 100, argc > 3 ? std::atoi(argv[3]) : 100);
  window.show();
  return app.exec();
}
