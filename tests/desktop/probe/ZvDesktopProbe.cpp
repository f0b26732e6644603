// The desktop tests' probe: a Qt plug-in that a program under test loads through
// QT_QPA_GENERIC_PLUGINS=zvdesktopprobe (the program itself knows nothing of it). While it
// runs it writes its visible windows and controls, with their places on the screen, to
// $ZV_DESKTOP_PROBE_DIR/<pid>.txt, one per line:
//   kind \t window \t x \t y \t width \t height \t state \t class \t name \t text
// (kind window, widget, item or view; window the X window in hex; coordinates in that window
// (the harness places them on the screen: Qt's own idea of where a window is can lag); state
// letters v visible, e enabled, f focus, c checked, s selected; tabs, line ends and
// backslashes in the texts escaped as \t, \n, \\). The file is replaced whole when it changes.
//
// Views of the window layer drawn inside a window come from the program's describer, when it
// set one as the application's property "zvDescribeWindow" (a function
// void (QWidget *window, QString *lines), lines "class \t name \t text \t x \t y \t w \t h \t
// state" in the window's coordinates, with no tab or line end in the texts).
#include <functional>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtGui/QGenericPlugin>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

#include <cstdio>

#include <unistd.h>

namespace {

QString Escaped(QString s) {
  s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  s.replace(QLatin1Char('\t'), QLatin1String("\\t"));
  s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  s.replace(QLatin1Char('\r'), QLatin1String("\\n"));
  return s;
}

QString WithoutMnemonic(QString s) {
  s.replace(QLatin1String("&&"), QLatin1String("\x01"));
  s.remove(QLatin1Char('&'));
  s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return s;
}

class Writer {
 public:
  explicit Writer(QString *out) : m_out(out) {}
  void line(const char *kind, WId window, const QRect &r, const QString &state, const QString &cls,
            const QString &name, const QString &text) {
    *m_out += QString::fromLatin1(kind) + QLatin1Char('\t') + QString::number(window, 16) + QLatin1Char('\t') +
              QString::number(r.x()) + QLatin1Char('\t') + QString::number(r.y()) + QLatin1Char('\t') +
              QString::number(r.width()) + QLatin1Char('\t') + QString::number(r.height()) + QLatin1Char('\t') +
              state + QLatin1Char('\t') + Escaped(cls) + QLatin1Char('\t') + Escaped(name) + QLatin1Char('\t') +
              Escaped(text) + QLatin1Char('\n');
  }

 private:
  QString *m_out;
};

QString StateOf(const QWidget *w) {
  QString s;
  if (w->isVisible()) s += QLatin1Char('v');
  if (w->isEnabled()) s += QLatin1Char('e');
  if (QApplication::focusWidget() == w) s += QLatin1Char('f');
  if (auto *b = qobject_cast<const QAbstractButton *>(w); b && b->isChecked()) s += QLatin1Char('c');
  return s;
}

// A rectangle of w in its top-level window's coordinates.
QRect InWindow(const QWidget *w, const QRect &local) {
  return QRect(w->mapTo(w->window(), local.topLeft()), local.size());
}

QString TextOf(const QWidget *w) {
  if (auto *b = qobject_cast<const QAbstractButton *>(w)) return WithoutMnemonic(b->text());
  if (auto *l = qobject_cast<const QLabel *>(w)) return l->text();
  if (auto *e = qobject_cast<const QLineEdit *>(w)) return e->text();
  if (auto *c = qobject_cast<const QComboBox *>(w)) return c->currentText();
  if (auto *g = qobject_cast<const QGroupBox *>(w)) return WithoutMnemonic(g->title());
  if (auto *s = qobject_cast<const QAbstractSpinBox *>(w)) return s->text();
  if (auto *t = qobject_cast<const QTextEdit *>(w)) return t->toPlainText().left(400);
  if (auto *t = qobject_cast<const QPlainTextEdit *>(w)) return t->toPlainText().left(400);
  return {};
}

// Tabs, header sections, cells and menu actions: the parts a user clicks.
void WriteItems(Writer &out, WId window, QWidget *w) {
  if (auto *bar = qobject_cast<QTabBar *>(w)) {
    for (int i = 0; i < bar->count(); ++i)
      out.line("item", window, InWindow(bar, bar->tabRect(i)),
               QStringLiteral("v") + (bar->isTabEnabled(i) ? QStringLiteral("e") : QString()) +
                   (i == bar->currentIndex() ? QStringLiteral("s") : QString()),
               QStringLiteral("QTabBar"), bar->objectName(), WithoutMnemonic(bar->tabText(i)));
    return;
  }
  if (auto *header = qobject_cast<QHeaderView *>(w)) {
    QAbstractItemModel *model = header->model();
    if (!model) return;
    for (int i = 0; i < header->count() && i < 200; ++i) {
      if (header->isSectionHidden(i)) continue;
      int pos = header->sectionViewportPosition(i), size = header->sectionSize(i);
      QRect r = header->orientation() == Qt::Horizontal ? QRect(pos, 0, size, header->height())
                                                        : QRect(0, pos, header->width(), size);
      if (!r.intersects(header->viewport()->rect())) continue;
      out.line("item", window, InWindow(header->viewport(), r), QStringLiteral("ve"), QStringLiteral("QHeaderView"),
               header->objectName(), model->headerData(i, header->orientation()).toString());
    }
    return;
  }
  if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
    QAbstractItemModel *model = view->model();
    if (!model) return;
    QRect visible = view->viewport()->rect();
    auto *tree = qobject_cast<QTreeView *>(view);
    // The rows under a parent; a tree's expanded rows with their children (named by the path
    // of rows, "0.1,0").
    int left = 2000;
    std::function<void(const QModelIndex &, const QString &)> rowsOf = [&](const QModelIndex &parent, const QString &path) {
      int rows = model->rowCount(parent), columns = std::min(model->columnCount(parent), 50);
      for (int r = 0; r < rows && left > 0; ++r, --left) {
        const QString row = path + QString::number(r);
        for (int c = 0; c < columns; ++c) {
          QModelIndex index = model->index(r, c, parent);
          QRect rect = view->visualRect(index);
          if (!rect.isValid() || !rect.intersects(visible)) continue;
          QString state = QStringLiteral("ve");
          if (view->selectionModel() && view->selectionModel()->isSelected(index)) state += QLatin1Char('s');
          out.line("item", window, InWindow(view->viewport(), rect.intersected(visible)), state,
                   QString::fromLatin1(view->metaObject()->className()), row + QLatin1Char(',') + QString::number(c),
                   index.data(Qt::DisplayRole).toString());
        }
        QModelIndex first = model->index(r, 0, parent);
        if (tree && tree->isExpanded(first)) rowsOf(first, row + QLatin1Char('.'));
      }
    };
    rowsOf(view->rootIndex(), QString());
    return;
  }
  auto actions = [&](QWidget *owner, auto geometry) {
    for (QAction *a : owner->actions()) {
      if (!a->isVisible() || a->isSeparator()) continue;
      QRect r = geometry(a);
      if (r.isEmpty()) continue;
      QString state = QStringLiteral("v") + (a->isEnabled() ? QStringLiteral("e") : QString()) +
                      (a->isChecked() ? QStringLiteral("c") : QString());
      out.line("item", window, InWindow(owner, r), state, QString::fromLatin1(owner->metaObject()->className()),
               a->objectName(), WithoutMnemonic(a->text()));
    }
  };
  if (auto *menu = qobject_cast<QMenu *>(w)) actions(menu, [menu](QAction *a) { return menu->actionGeometry(a); });
  else if (auto *bar = qobject_cast<QMenuBar *>(w)) actions(bar, [bar](QAction *a) { return bar->actionGeometry(a); });
}

using Describer = void (*)(QWidget *, QString *);

void WriteWindow(Writer &out, QWidget *top) {
  WId window = top->winId();
  out.line("window", window, QRect(QPoint(0, 0), top->size()), StateOf(top), QString::fromLatin1(top->metaObject()->className()),
           top->objectName(), top->windowTitle());
  WriteItems(out, window, top);
  bool ok = false;
  auto describe = reinterpret_cast<Describer>(qApp->property("zvDescribeWindow").toULongLong(&ok));
  if (ok && describe) {
    QString lines;
    describe(top, &lines);
    for (const QString &line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      QStringList f = line.split(QLatin1Char('\t'));
      if (f.size() != 8) continue;
      QRect r(f[3].toInt(), f[4].toInt(), f[5].toInt(), f[6].toInt());
      out.line("view", window, r, f[7], f[0], f[1], f[2]);
    }
  }
  for (QWidget *w : top->findChildren<QWidget *>()) {
    // A dialog's widgets are children of its parent's window too: they belong to the dialog.
    if (!w->isVisible() || w->window() != top) continue;
    out.line("widget", window, InWindow(w, w->rect()), StateOf(w), QString::fromLatin1(w->metaObject()->className()),
             w->objectName(), TextOf(w));
    WriteItems(out, window, w);
  }
}

class Probe : public QObject {
 public:
  explicit Probe(const QString &dir) : m_path(dir + QLatin1Char('/') + QString::number(getpid()) + ".txt") {
    connect(&m_timer, &QTimer::timeout, this, &Probe::write);
    m_timer.start(200);
  }

 private:
  void write() {
    QString text;
    Writer out(&text);
    for (QWidget *top : QApplication::topLevelWidgets())
      if (top->isVisible()) WriteWindow(out, top);
    if (text == m_last) return;
    m_last = text;
    QFile file(m_path + QStringLiteral(".new"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(text.toUtf8());
    file.close();
    // Replaced in one step: a reader never finds the file missing (as if every control were gone).
    std::rename(QFile::encodeName(m_path + QStringLiteral(".new")).constData(), QFile::encodeName(m_path).constData());
  }

  QString m_path, m_last;
  QTimer m_timer;
};

}  // namespace

class ZvDesktopProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "zvdesktopprobe.json")
 public:
  QObject *create(const QString &key, const QString &) override {
    QString dir = qEnvironmentVariable("ZV_DESKTOP_PROBE_DIR");
    if (key.compare(QLatin1String("zvdesktopprobe"), Qt::CaseInsensitive) != 0 || dir.isEmpty()) return nullptr;
    return new Probe(dir);
  }
};

#include "ZvDesktopProbe.moc"
