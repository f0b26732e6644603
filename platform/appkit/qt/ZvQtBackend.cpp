#include "ZvQtBackend.h"

#include "ZvSwipeTracker.h"

#include "ZvRunLoop.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cmath>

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
  }

  void sync() {
    ZvRect f = m_window->frame();
    QScreen *primary = QGuiApplication::primaryScreen();
    double top = primary ? primary->geometry().height() : 0;
    setGeometry(static_cast<int>(std::lround(f.x())), static_cast<int>(std::lround(top - f.maxY())),
                static_cast<int>(std::ceil(f.width())), static_cast<int>(std::ceil(f.height())));
    setWindowOpacity(m_window->alphaValue());
    update();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    auto canvas = m_window->snapshot();
    QImage image(canvas->pixels(), canvas->width(), canvas->height(), canvas->stride(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image);
  }

  ZvEvent eventOf(ZvEventType type, const QPointF &pos, int clicks) const {
    ZvEvent e;
    e.type = type;
    e.window = m_window;
    e.locationInWindow = ZvPoint{pos.x(), m_window->frame().height() - pos.y()};
    e.clickCount = clicks;
    return e;
  }

  void mousePressEvent(QMouseEvent *ev) override { press(ev, 1); }
  void mouseDoubleClickEvent(QMouseEvent *ev) override { press(ev, 2); }
  void press(QMouseEvent *ev, int clicks) {
    ZvApplication &app = ZvApplication::shared();
    app.discardEvents(kZvLeftMouseUpMask | kZvLeftMouseDraggedMask);
    bool right = ev->button() == Qt::RightButton;
    m_window->sendEvent(eventOf(right ? ZvEventType::RightMouseDown : ZvEventType::LeftMouseDown, ev->position(), clicks));
  }
  void mouseMoveEvent(QMouseEvent *ev) override {
    if (ev->buttons() & Qt::LeftButton)
      ZvApplication::shared().postEvent(eventOf(ZvEventType::LeftMouseDragged, ev->position(), 1));
  }
  void mouseReleaseEvent(QMouseEvent *ev) override {
    if (ev->button() == Qt::LeftButton) ZvApplication::shared().postEvent(eventOf(ZvEventType::LeftMouseUp, ev->position(), 1));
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
    m_window->sendEvent(e);
  }

 private:
  ZvWindow *m_window;
};

ZvQtBackend::ZvQtBackend() {
  ZvWindow::setDefaultBackend(this);
  updateScreens();
  m_pump = ZvRunLoop::main().addTimer(std::chrono::milliseconds(10), std::chrono::milliseconds(10),
                                      [] { QCoreApplication::processEvents(); });
}

ZvQtBackend::~ZvQtBackend() {
  ZvRunLoop::main().removeTimer(m_pump);
  if (ZvWindow::defaultBackend() == this) ZvWindow::setDefaultBackend(nullptr);
  for (auto &[w, q] : m_windows) w->setBackend(nullptr);
}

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
  if (!slot) slot = std::make_unique<ZvQtWindow>(w);
  return slot.get();
}

QWidget *ZvQtBackend::widgetFor(ZvWindow *w) const {
  auto it = m_windows.find(w);
  return it == m_windows.end() ? nullptr : it->second.get();
}

void ZvQtBackend::windowDidOrderFront(ZvWindow *w) {
  ZvQtWindow *q = ensure(w);
  q->sync();
  q->show();
  q->raise();
}

void ZvQtBackend::windowDidOrderOut(ZvWindow *w) {
  if (QWidget *q = widgetFor(w)) q->hide();
}

void ZvQtBackend::windowNeedsRepaint(ZvWindow *w) {
  auto it = m_windows.find(w);
  if (it != m_windows.end()) it->second->sync();
}

void ZvQtBackend::windowDidClose(ZvWindow *w) { m_windows.erase(w); }
