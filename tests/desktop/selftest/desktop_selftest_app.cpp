// The harness's own test program: a window with a text field, a button and a list. The
// button writes the field's text to the file given as the first argument; a double-click on
// a row of the list, a right-click on the field and each key with Control held are written
// to the same file's ".events" neighbour, one per line.
#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

namespace {
QString g_out;

void Append(const QString &line) {
  QFile f(g_out + QStringLiteral(".events"));
  if (f.open(QIODevice::Append)) f.write((line + QLatin1Char('\n')).toUtf8());
}

class Field : public QLineEdit {
 protected:
  void contextMenuEvent(QContextMenuEvent *) override { Append(QStringLiteral("context menu")); }
  void keyPressEvent(QKeyEvent *e) override {
    if (e->modifiers() & Qt::ControlModifier && e->key() == Qt::Key_E) Append(QStringLiteral("control e"));
    QLineEdit::keyPressEvent(e);
  }
};
}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  g_out = QString::fromLocal8Bit(argv[1]);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Desktop self-test"));
  auto *layout = new QVBoxLayout(&window);
  auto *field = new Field;
  field->setObjectName(QStringLiteral("field"));
  field->setText(QStringLiteral("old text"));
  auto *save = new QPushButton(QStringLiteral("保存"));
  save->setObjectName(QStringLiteral("save"));
  auto *list = new QListWidget;
  list->addItems({QStringLiteral("一行目"), QStringLiteral("二行目")});
  layout->addWidget(field);
  layout->addWidget(save);
  layout->addWidget(list);
  QObject::connect(save, &QPushButton::clicked, [field] {
    QFile f(g_out + QStringLiteral(".new"));
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(field->text().toUtf8());
    f.close();
    QFile::remove(g_out);
    QFile::rename(g_out + QStringLiteral(".new"), g_out);
  });
  QObject::connect(list, &QListWidget::itemDoubleClicked,
                   [](QListWidgetItem *item) { Append(QStringLiteral("double-click ") + item->text()); });
  window.resize(420, 300);
  window.show();
  return app.exec();
}
