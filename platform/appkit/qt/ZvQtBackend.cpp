#include "ZvQtBackend.h"

#include "ZvQtControlPeers.h"
#include "ZvQtControls.h"
#include "ZvQtX11.h"
#include "ZvSwipeTracker.h"
#include "ZvWindowFocus.h"

#include "ZvRunLoop.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidget>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {
ZvQtBackend *g_current = nullptr;
// The mouse event last handed to a window for one of its embedded widgets: when Qt passes
// it on to the window itself (a widget that ignores clicks), it is not handed over twice.
// (Qt builds its events on the stack: the address alone does not tell them apart.)
struct Forwarded {
  const QEvent *event = nullptr;
  QEvent::Type type = QEvent::None;
  quint64 timestamp = 0;
} g_forwarded;

void MarkForwarded(const QMouseEvent *ev) { g_forwarded = Forwarded{ev, ev->type(), ev->timestamp()}; }
bool WasForwarded(const QMouseEvent *ev) {
  return ev == g_forwarded.event && ev->type() == g_forwarded.type && ev->timestamp() == g_forwarded.timestamp;
}
}  // namespace

class ZvQtWindow : public QWidget {
 public:
  explicit ZvQtWindow(ZvWindow *w)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                             (w->level() > kZvNormalWindowLevel ? Qt::WindowStaysOnTopHint : Qt::Widget)),
        m_window(w) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, !w->isOpaque());
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(false);
    // The views' tooltips show also over windows that never become active (candidate
    // windows, palettes).
    setAttribute(Qt::WA_AlwaysShowToolTips);
  }

  // The tooltip of the view under the point (or of the nearest view above it that has one).
  std::string toolTipAt(const QPointF &pos) const {
    ZvView *content = m_window->contentView();
    const ZvPoint at{pos.x(), m_window->frame().height() - pos.y()};
    for (ZvView *v = content ? content->hitTest(at) : nullptr; v; v = v->superview())
      if (!v->toolTip().empty()) return v->toolTip();
    return {};
  }

  // A window above the normal level stays above the normal ones; its level may be set
  // after its Qt window was made (a control embedded early).
  void syncLevel() {
    bool onTop = m_window->level() > kZvNormalWindowLevel;
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == onTop) return;
    bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);  // hides the window
    if (shown) show();
  }

  void sync() {
    syncLevel();
    ZvRect f = m_window->frame();
    QScreen *primary = QGuiApplication::primaryScreen();
    double top = primary ? primary->geometry().height() : 0;
    setGeometry(static_cast<int>(std::lround(f.x())), static_cast<int>(std::lround(top - f.maxY())),
                static_cast<int>(std::ceil(f.width())), static_cast<int>(std::ceil(f.height())));
    setWindowOpacity(m_window->alphaValue());
    placeEmbedded();
    update();
    // The controls are brought in step once the event at hand is done: a control's own
    // signal may have started this repaint.
    if (!m_controlsPending) {
      m_controlsPending = true;
      QTimer::singleShot(0, this, [this] {
        m_controlsPending = false;
        if (m_window->contentView()) realizeControls(m_window->contentView());
        placeEmbedded();
      });
    }
  }

  // The window layer's standard controls get a Qt control over them, kept in step.
  void realizeControls(ZvView *v) {
    if (auto *c = dynamic_cast<ZvControl *>(v)) {
      if (!c->hasLivePeer()) {
        QWidget *widget = nullptr;
        std::unique_ptr<ZvControlPeer> peer = ZvQtMakeControlPeer(*c, &widget);
        if (peer && widget) {
          c->setPeer(std::move(peer));
          embed(c, widget);
        }
      }
      if (c->peer()) c->peer()->update();
    }
    for (const auto &sub : v->subviews()) realizeControls(sub.get());
  }

  void embed(ZvView *proxy, QWidget *widget) {
    widget->setParent(this);
    m_embedded.push_back(Embedded{proxy->weak_from_this(), widget});
    // While the window refuses the keyboard its widgets cannot take it either (some platforms
    // activate every window shown); their own policies come back while it accepts it.
    QList<QWidget *> all = widget->findChildren<QWidget *>();
    all.prepend(widget);
    for (QWidget *w : all) {
      if (w->focusPolicy() == Qt::NoFocus) continue;
      m_policies.push_back(FocusPolicy{w, w->focusPolicy()});
      if (!m_acceptsFocus) w->setFocusPolicy(Qt::NoFocus);
    }
    placeEmbedded();
  }

  void placeEmbedded() {
    double height = m_window->frame().height();
    for (Embedded &e : m_embedded) {
      if (!e.widget) continue;
      std::shared_ptr<ZvView> proxy = e.proxy.lock();
      bool shown = proxy && proxy->window() == m_window;
      for (ZvView *v = proxy.get(); shown && v; v = v->superview()) shown = !v->isHidden();
      if (!shown) {
        e.widget->hide();
        continue;
      }
      ZvRect r = proxy->convertRectToView(proxy->bounds(), nullptr);
      e.widget->setGeometry(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(height - r.maxY())),
                            static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())));
      e.widget->show();
    }
  }

  // Key status from the window layer: only a key window takes the keyboard.
  void setAcceptsFocus(bool on) {
    m_acceptsFocus = on;
    for (FocusPolicy &p : m_policies)
      if (p.widget) p.widget->setFocusPolicy(on ? p.policy : Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating, !on);
    if (QWindow *h = windowHandle()) h->setFlag(Qt::WindowDoesNotAcceptFocus, !on);
    if (on) {
      if (isVisible()) activateWindow();
    } else if (QWidget *f = focusWidget()) {
      f->clearFocus();
    }
  }
  bool acceptsFocus() const { return m_acceptsFocus; }
  ZvWindow *zvWindow() const { return m_window; }

  ZvEvent eventOf(ZvEventType type, const QPointF &pos, int clicks) const {
    ZvEvent e;
    e.type = type;
    e.window = m_window;
    e.locationInWindow = ZvPoint{pos.x(), m_window->frame().height() - pos.y()};
    e.clickCount = clicks;
    return e;
  }

  void dispatch(const ZvEvent &e) {
    if (auto *d = dynamic_cast<ZvEventDispatching *>(m_window)) d->dispatchEvent(e);
    else m_window->sendEvent(e);
  }

  void press(Qt::MouseButton button, const QPointF &pos, int clicks) {
    ZvApplication &app = ZvApplication::shared();
    app.discardEvents(kZvLeftMouseUpMask | kZvLeftMouseDraggedMask);
    bool right = button == Qt::RightButton;
    if (m_menu) m_menu->close();
    app.setLastContextMenu(nullptr);
    dispatch(eventOf(right ? ZvEventType::RightMouseDown : ZvEventType::LeftMouseDown, pos, clicks));
    // A view's context menu (or a pop-up button's, on a left press) shows at the pointer; a
    // chosen item runs its action.
    if (auto menu = app.lastContextMenu()) {
      app.setLastContextMenu(nullptr);
      popUpMenu(menu, mapToGlobal(pos.toPoint()));
    }
  }
  void popUpMenu(std::shared_ptr<ZvMenu> menu, const QPoint &at) {
    // Not a grabbing pop-up: the client's field keeps the keyboard focus (a grab would take
    // it and end the composition the menu acts on).
    auto *q = new QMenu(this);
    q->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    q->setAttribute(Qt::WA_ShowWithoutActivating);
    q->setAttribute(Qt::WA_DeleteOnClose);
    for (size_t i = 0; i < menu->items.size(); ++i) {
      const ZvMenuItem &item = menu->items[i];
      if (item.title.empty() || item.title == "-") {
        q->addSeparator();
        continue;
      }
      QAction *a = q->addAction(QString::fromStdString(item.title));
      a->setEnabled(item.enabled);
      a->setCheckable(item.checked);
      a->setChecked(item.checked);
      QObject::connect(a, &QAction::triggered, [menu, i, q = QPointer<QMenu>(q)] {
        if (q) q->close();
        const ZvMenuItem &chosen = menu->items[i];
        if (chosen.enabled && chosen.action) chosen.action(chosen);
      });
    }
    m_menu = q;
    q->popup(at);
  }
  void release(Qt::MouseButton button, const QPointF &pos) {
    if (button != Qt::LeftButton) return;
    ZvEvent e = eventOf(ZvEventType::LeftMouseUp, pos, 1);
    ZvApplication::shared().postEvent(e);
    // A window with its own dispatch sees the release too (tracking loops take the queued one).
    if (dynamic_cast<ZvEventDispatching *>(m_window)) dispatch(e);
  }

 protected:
  void hideEvent(QHideEvent *ev) override {
    if (m_menu) m_menu->close();
    QWidget::hideEvent(ev);
  }
  void paintEvent(QPaintEvent *) override {
    auto canvas = m_window->snapshot();
    QImage image(canvas->pixels(), canvas->width(), canvas->height(), canvas->stride(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image);
  }

  bool event(QEvent *ev) override {
    if (ev->type() != QEvent::ToolTip) return QWidget::event(ev);
    auto *help = static_cast<QHelpEvent *>(ev);
    const std::string tip = toolTipAt(help->pos());
    if (tip.empty()) {
      QToolTip::hideText();
      ev->ignore();
    } else {
      QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
    }
    return true;
  }

  void mousePressEvent(QMouseEvent *ev) override {
    if (!WasForwarded(ev)) press(ev->button(), ev->position(), 1);
  }
  void mouseDoubleClickEvent(QMouseEvent *ev) override {
    if (!WasForwarded(ev)) press(ev->button(), ev->position(), 2);
  }
  void mouseMoveEvent(QMouseEvent *ev) override {
    if (ev->buttons() & Qt::LeftButton)
      ZvApplication::shared().postEvent(eventOf(ZvEventType::LeftMouseDragged, ev->position(), 1));
  }
  void mouseReleaseEvent(QMouseEvent *ev) override {
    if (!WasForwarded(ev)) release(ev->button(), ev->position());
  }
  void wheelEvent(QWheelEvent *ev) override {
    ZvEvent e = eventOf(ZvEventType::ScrollWheel, ev->position(), 0);
    // Trackpads give pixel deltas with gesture phases; wheels give angles (1/8 degree).
    const QPoint pixels = ev->pixelDelta();
    e.deltaX = pixels.isNull() ? ev->angleDelta().x() / 8.0 : pixels.x();
    e.deltaY = pixels.isNull() ? ev->angleDelta().y() / 8.0 : pixels.y();
    switch (ev->phase()) {
      case Qt::ScrollBegin: e.phase = kZvEventPhaseBegan; break;
      case Qt::ScrollUpdate: e.phase = kZvEventPhaseChanged; break;
      case Qt::ScrollEnd: e.phase = kZvEventPhaseEnded; break;
      default: e.phase = kZvEventPhaseNone; break;
    }
    dispatch(e);
  }

 private:
  struct Embedded {
    std::weak_ptr<ZvView> proxy;
    QPointer<QWidget> widget;
  };
  struct FocusPolicy {
    QPointer<QWidget> widget;
    Qt::FocusPolicy policy;
  };
  ZvWindow *m_window;
  std::vector<Embedded> m_embedded;
  std::vector<FocusPolicy> m_policies;
  bool m_acceptsFocus = false;
  bool m_controlsPending = false;
  QPointer<QMenu> m_menu;  // the context menu on show
};

namespace {

// Hands clicks on embedded widgets to their window before the widget sees them.
class ZvQtEmbeddedClickFilter : public QObject {
 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick && t != QEvent::MouseButtonRelease)
      return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    auto *ev = static_cast<QMouseEvent *>(event);
    if (!widget || WasForwarded(ev)) return false;
    auto *window = dynamic_cast<ZvQtWindow *>(widget->window());
    if (!window || window == widget) return false;
    QPointF pos = widget->mapTo(window, ev->position());
    MarkForwarded(ev);
    if (t == QEvent::MouseButtonRelease) {
      window->release(ev->button(), pos);
      return false;
    }
    window->press(ev->button(), pos, t == QEvent::MouseButtonDblClick ? 2 : 1);
    // Qt gave the click focus before the window could take the keyboard: give it now.
    if (window->acceptsFocus() && t == QEvent::MouseButtonPress) {
      for (QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        if (w->focusPolicy() & Qt::ClickFocus) {
          w->setFocus(Qt::MouseFocusReason);
          break;
        }
      }
    }
    return false;
  }
};

// The desktop tests' probe asks what the window layer draws inside a window: each shown
// view with its class, identifier and label, and the parts it names, one line each
// ("class \t identifier \t label \t x \t y \t width \t height \t state", top-left origin).
QString Plain(QString s) {
  s.replace(QLatin1Char('\t'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return s;
}

QString ClassName(const ZvView &v) {
  const char *mangled = typeid(v).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return QString::fromUtf8(status == 0 && name ? name.get() : mangled);
}

void DescribeView(const ZvView &v, double height, QString *out) {
  if (v.isHidden()) return;
  auto line = [&](const ZvRect &inView, const std::u16string &label, bool selected) {
    ZvRect r = v.convertRectToView(inView, nullptr);
    *out += Plain(ClassName(v)) + QLatin1Char('\t') + Plain(QString::fromStdString(v.identifier())) + QLatin1Char('\t') +
            Plain(QString::fromStdU16String(label)) + QLatin1Char('\t') + QString::number(std::lround(r.x())) +
            QLatin1Char('\t') + QString::number(std::lround(height - r.maxY())) + QLatin1Char('\t') +
            QString::number(std::lround(r.width())) + QLatin1Char('\t') + QString::number(std::lround(r.height())) +
            QLatin1Char('\t') + (selected ? QStringLiteral("ves") : QStringLiteral("ve")) + QLatin1Char('\n');
  };
  line(v.bounds(), v.accessibilityLabel(), false);
  for (const ZvView::AccessibilityElement &e : v.accessibilityElements()) line(e.frame, e.label, e.selected);
  for (const auto &sub : v.subviews()) DescribeView(*sub, height, out);
}

void DescribeWindow(QWidget *widget, QString *out) {
  auto *q = dynamic_cast<ZvQtWindow *>(widget);
  if (!q || !q->zvWindow()->contentView()) return;
  DescribeView(*q->zvWindow()->contentView(), q->zvWindow()->frame().height(), out);
}

}  // namespace

ZvQtBackend::ZvQtBackend() : m_filter(std::make_unique<ZvQtEmbeddedClickFilter>()) {
  ZvWindow::setDefaultBackend(this);
  g_current = this;
  ZvQtUseJapaneseFace();
  updateScreens();
  m_pump = ZvRunLoop::main().addTimer(std::chrono::milliseconds(10), std::chrono::milliseconds(10),
                                      [] { QCoreApplication::processEvents(); });
  if (QCoreApplication *app = QCoreApplication::instance()) {
    app->installEventFilter(m_filter.get());
    if (std::getenv("ZV_DESKTOP_PROBE_DIR"))
      app->setProperty("zvDescribeWindow", QVariant::fromValue(reinterpret_cast<qulonglong>(&DescribeWindow)));
  }
  ZvNotificationCenter &center = ZvNotificationCenter::defaultCenter();
  center.addObserver(this, kZvWindowDidBecomeKeyNotification, nullptr, [this](const ZvNotification &n) {
    keyDidChange(const_cast<ZvWindow *>(static_cast<const ZvWindow *>(n.object)), true);
  });
  center.addObserver(this, kZvWindowDidResignKeyNotification, nullptr, [this](const ZvNotification &n) {
    keyDidChange(const_cast<ZvWindow *>(static_cast<const ZvWindow *>(n.object)), false);
  });
}

ZvQtBackend::~ZvQtBackend() {
  ZvNotificationCenter::defaultCenter().removeObserver(this);
  if (QCoreApplication *app = QCoreApplication::instance()) app->removeEventFilter(m_filter.get());
  ZvRunLoop::main().removeTimer(m_pump);
  if (g_current == this) g_current = nullptr;
  if (ZvWindow::defaultBackend() == this) ZvWindow::setDefaultBackend(nullptr);
  for (auto &[w, q] : m_windows) w->setBackend(nullptr);
}

ZvQtBackend *ZvQtBackend::current() { return g_current; }

void ZvQtBackend::updateScreens() {
  QScreen *primary = QGuiApplication::primaryScreen();
  if (!primary) return;
  double top = primary->geometry().height();
  auto flip = [top](const QRect &r) { return ZvRect(r.x(), top - (r.y() + r.height()), r.width(), r.height()); };
  std::vector<ZvScreen> screens{ZvScreen{flip(primary->geometry()), flip(primary->availableGeometry())}};
  for (QScreen *s : QGuiApplication::screens())
    if (s != primary) screens.push_back(ZvScreen{flip(s->geometry()), flip(s->availableGeometry())});
  ZvScreen::setScreens(screens);
}

ZvQtWindow *ZvQtBackend::ensure(ZvWindow *w) {
  auto &slot = m_windows[w];
  if (!slot) {
    slot = std::make_unique<ZvQtWindow>(w);
    if (w == m_key) slot->setAcceptsFocus(true);
  }
  return slot.get();
}

QWidget *ZvQtBackend::widgetFor(ZvWindow *w) const {
  auto it = m_windows.find(w);
  return it == m_windows.end() ? nullptr : it->second.get();
}

QWidget *ZvQtBackend::ensureWidgetFor(ZvWindow *w) { return w ? ensure(w) : nullptr; }

void ZvQtBackend::embed(ZvWindow *w, ZvView *proxy, QWidget *widget) {
  if (!w || !proxy || !widget) return;
  ensure(w)->embed(proxy, widget);
}

bool ZvQtBackend::acceptsFocus(ZvWindow *w) const {
  auto it = m_windows.find(w);
  return it != m_windows.end() && it->second->acceptsFocus();
}

void ZvQtBackend::keyDidChange(ZvWindow *w, bool key) {
  if (key) {
    if (!m_key) m_keyboardOwner = foreignFocusWindow();
    m_key = w;
  } else if (m_key == w) {
    m_key = nullptr;
    // A resigning window is followed at once by the next key window, if any.
    QTimer::singleShot(0, [this] {
      if (g_current == this && !m_key) giveKeyboardBack();
    });
  }
  auto it = m_windows.find(w);
  if (it != m_windows.end()) it->second->setAcceptsFocus(key);
}

unsigned long ZvQtBackend::foreignFocusWindow() const {
  const unsigned long focus = ZvX11FocusWindow();
  if (focus == 0) return 0;
  for (const auto &[w, q] : m_windows)
    if (q->internalWinId() == focus) return 0;
  if (QWidget *f = QApplication::focusWidget(); f && f->window()->internalWinId() == focus) return 0;
  return focus;
}

void ZvQtBackend::giveKeyboardBack() {
  const unsigned long owner = m_keyboardOwner;
  m_keyboardOwner = 0;
  if (owner == 0) return;
  // Only while the keyboard is still in one of ours: the user may have gone elsewhere.
  const unsigned long focus = ZvX11FocusWindow();
  for (const auto &[w, q] : m_windows)
    if (focus != 0 && q->internalWinId() == focus) {
      ZvX11GiveFocus(owner);
      return;
    }
}

void ZvQtBackend::windowDidOrderFront(ZvWindow *w) {
  ZvQtWindow *q = ensure(w);
  q->sync();
  placeAboveLowerLevels(w, q);
  q->show();
  q->raise();
  // Windows of higher levels stay in front of it, the highest frontmost.
  std::vector<std::pair<int, ZvQtWindow *>> above;
  for (auto &[other, window] : m_windows)
    if (other != w && other->isVisible() && other->level() > w->level() && window->isVisible())
      above.emplace_back(other->level(), window.get());
  std::stable_sort(above.begin(), above.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (auto &[level, window] : above) window->raise();
  if (q->acceptsFocus()) q->activateWindow();
}

// A window above the normal level is made transient for the shown window of the highest
// lower level, which window managers keep it in front of: raising alone is not enough, as
// they keep a window that covers the whole screen without a frame (the handwriting canvas)
// in their full-screen layer, above all others. (Qt writes the relation when it shows the
// window.)
void ZvQtBackend::placeAboveLowerLevels(ZvWindow *w, ZvQtWindow *q) {
  if (w->level() <= kZvNormalWindowLevel) return;
  ZvWindow *best = nullptr;
  for (auto &[other, window] : m_windows)
    if (other != w && other->isVisible() && window->isVisible() && other->level() < w->level() &&
        (!best || other->level() > best->level()))
      best = other;
  q->winId();
  QWindow *handle = q->windowHandle();
  QWindow *parent = best ? m_windows[best]->windowHandle() : nullptr;
  if (handle && handle->transientParent() != parent) handle->setTransientParent(parent);
}

void ZvQtBackend::windowDidOrderOut(ZvWindow *w) {
  if (QWidget *q = widgetFor(w)) q->hide();
}

void ZvQtBackend::windowNeedsRepaint(ZvWindow *w) {
  auto it = m_windows.find(w);
  if (it != m_windows.end()) it->second->sync();
}

void ZvQtBackend::windowDidClose(ZvWindow *w) {
  if (m_key == w) m_key = nullptr;
  m_windows.erase(w);
}
