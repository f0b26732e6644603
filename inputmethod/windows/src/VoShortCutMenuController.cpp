#include "VoShortCutMenuController.h"

#include "VoCandCell.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"
#include "ZvSwipeTracker.h"

#include <algorithm>
#include <cmath>
#include <exception>

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {
const char *kTag = "shortcutmenu";
constexpr double kSlideDuration = 0.15;
constexpr double kFadeDuration = 0.2;
constexpr double kBounce = 20;
constexpr double kScrollStep = 20;
// The initial window of the interface; setupForShortCutMenu replaces its size.
const ZvRect kInitialContentRect(0, 0, 200, 120);

double seconds(ZvApplication::Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}
}  // namespace

// ---- content view

VoShortCutMenuContentView::VoShortCutMenuContentView(const ZvRect &frame)
    : ZvView(frame), m_animation(std::make_unique<ZvViewAnimation>()) {}

VoShortCutMenuContentView::~VoShortCutMenuContentView() {
  m_animation->setDelegate(nullptr);
  m_animation->stopAnimation();
  for (auto *m : {m_currentMenu.get(), m_oldMenu.get()})
    if (m && m->delegate() == this) m->setDelegate(nullptr);
}

std::shared_ptr<VoShortCutMenu> VoShortCutMenuContentView::shared(VoShortCutMenu *menu) const {
  return menu ? menu->weak_from_this().lock() : nullptr;
}

void VoShortCutMenuContentView::dropOldMenu() {
  if (!m_oldMenu) return;
  if (m_oldMenu->delegate() == this) m_oldMenu->setDelegate(nullptr);
  if (m_oldMenu != m_currentMenu) m_oldMenu->view()->removeFromSuperview();
  m_oldMenu.reset();
}

void VoShortCutMenuContentView::setTopMenu(std::shared_ptr<VoShortCutMenu> menu) {
  Lock g(m_monitor);
  if (menu == m_topMenu) return;
  m_topMenu = menu;
  // A slide of the former tree must not go on moving its views.
  m_animation->setDelegate(nullptr);
  m_animation->stopAnimation();
  dropOldMenu();
  setCurrentMenu(nullptr);
  setCurrentMenu(std::move(menu));
}

void VoShortCutMenuContentView::adopt(std::shared_ptr<VoShortCutMenu> menu) {
  m_currentMenu = std::move(menu);
  if (m_currentMenu) m_currentMenu->setDelegate(this);
}

void VoShortCutMenuContentView::setCurrentMenu(std::shared_ptr<VoShortCutMenu> menu) {
  Lock g(m_monitor);
  if (menu == m_currentMenu) return;
  ZvRect b = bounds();
  if (!menu) {
    if (m_currentMenu) {
      m_currentMenu->setDelegate(nullptr);
      m_currentMenu->view()->removeFromSuperview();
      m_currentMenu.reset();
    }
    return;
  }
  if (!m_currentMenu) {
    menu->setFrame(b);
    adopt(menu);
    addSubview(menu->viewHandle());
    return;
  }
  bool back = false;
  for (VoShortCutMenu *m = m_currentMenu->supermenu(); m; m = m->supermenu())
    if (m == menu.get()) back = true;
  ZvRect from = m_currentMenu->view()->frame();
  ZvRect outEnd = from;
  outEnd.origin.x = back ? b.x() + b.width() : b.x() - from.width();
  ZvRect inStart(back ? b.x() - 2 * b.width() : b.x() + b.width(), b.y(), b.width(), b.height());

  double stopped = m_animation->currentProgress();
  m_animation->stopAnimation();
  double start = 0;
  if (m_oldMenu == menu) {
    start = 1 - stopped;
    inStart = menu->view()->frame();
  } else if (m_oldMenu) {
    m_oldMenu->view()->removeFromSuperview();
  }
  if (m_oldMenu && m_oldMenu->delegate() == this) m_oldMenu->setDelegate(nullptr);
  m_oldMenu.reset();

  menu->setFrame(inStart);
  if (menu->view()->superview() != this) addSubview(menu->viewHandle());
  m_oldMenu = m_currentMenu;
  m_oldMenu->setDelegate(nullptr);
  adopt(menu);

  m_animation->setViewAnimations({ZvViewAnimationTarget{m_oldMenu->viewHandle(), nullptr, from, outEnd},
                                  ZvViewAnimationTarget{menu->viewHandle(), nullptr, inStart, b}});
  m_animation->setDuration(kSlideDuration);
  m_animation->setDelegate(this);
  m_animation->setCurrentProgress(start);
  m_animation->startAnimation();
}

ZvSize VoShortCutMenuContentView::setup() {
  ZvSize s = calcSizeForMenu(m_topMenu.get(), 0);
  setupForMenu(m_topMenu.get(), s);
  if (m_currentMenu) m_currentMenu->view()->setFrame(bounds());
  return s;
}

ZvSize VoShortCutMenuContentView::calcSizeForMenu(VoShortCutMenu *menu, double height) {
  if (!menu) return ZvSize();
  ZvSize size = menu->calcFrameSizeForHeight(height);
  try {
    for (const auto &item : std::vector<std::shared_ptr<VoShortCutMenuItem>>(menu->items())) {
      if (!item->isEnabled() || !item->hasSubmenu()) continue;
      VoShortCutMenu *sub = item->submenu().get();
      ZvSize s = calcSizeForMenu(sub, size.height);
      if ((sub->usesInCalcFrame() & 2) && s.height > size.height) size.height = s.height;
      if ((sub->usesInCalcFrame() & 1) && s.width > size.width) size.width = s.width;
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "calcSizeForMenu:forheight: %s", e.what());
  }
  return size;
}

void VoShortCutMenuContentView::setupForMenu(VoShortCutMenu *menu, ZvSize size) {
  if (!menu) return;
  menu->setup(size);
  for (const auto &item : menu->items())
    if (item->isEnabled() && item->hasSubmenu()) item->submenu()->setup(size);
}

void VoShortCutMenuContentView::setFrame(const ZvRect &frame) {
  ZvView::setFrame(frame);
  // The shown menu fills the view (width and height follow it).
  if (m_currentMenu && !isAnimating()) m_currentMenu->view()->setFrame(bounds());
}

VoShortCutMenu *VoShortCutMenuContentView::moveToSubmenu(TextInputClient *) {
  if (m_currentMenu) {
    VoShortCutMenuItem *sel = m_currentMenu->selectedItem();
    if (sel && sel->hasSubmenu() && !sel->submenu()->availableItems().empty()) setCurrentMenu(sel->submenu());
  }
  return m_currentMenu.get();
}

VoShortCutMenu *VoShortCutMenuContentView::moveToSupermenu(TextInputClient *) {
  if (!m_currentMenu) return nullptr;
  if (m_currentMenu != m_topMenu && m_currentMenu->supermenu()) {
    setCurrentMenu(shared(m_currentMenu->supermenu()));
  } else if (!isAnimating()) {
    ZvRect b = bounds(), f = m_currentMenu->view()->frame();
    ZvRect from = f, to = f;
    from.origin.x = b.x() + kBounce;
    to.origin.x = b.x();
    m_animation->setViewAnimations({ZvViewAnimationTarget{m_currentMenu->viewHandle(), nullptr, from, to}});
    m_animation->setDuration(kSlideDuration);
    m_animation->setDelegate(this);
    m_animation->setCurrentProgress(0);
    m_animation->startAnimation();
  }
  return m_currentMenu.get();
}

bool VoShortCutMenuContentView::handleKeyEvent(const VoKeyEventRec &event, TextInputClient *client) {
  auto menu = m_currentMenu;  // the key may switch or drop the current menu
  return menu ? menu->handleKeyEvent(event, client) : false;
}

void VoShortCutMenuContentView::closeWindow() {
  if (ZvWindow *w = window()) w->close();
}

void VoShortCutMenuContentView::openSubmenuOfShortCutMenu(VoShortCutMenu *menu, TextInputClient *client) {
  if (menu && menu == m_currentMenu.get()) moveToSubmenu(client);
  else ZvApplication::shared().beep();
}

void VoShortCutMenuContentView::backToSupermenuOfShortCutMenu(VoShortCutMenu *menu, TextInputClient *client) {
  if (menu && menu == m_currentMenu.get()) moveToSupermenu(client);
}

void VoShortCutMenuContentView::closeShortCutMenu(VoShortCutMenu *, TextInputClient *) { closeWindow(); }

void VoShortCutMenuContentView::performSelectedItemOfShortCutMenu(VoShortCutMenu *menu, TextInputClient *client) {
  if (!menu || menu != m_currentMenu.get()) return;
  auto keep = m_currentMenu;  // the action may replace the tree
  VoShortCutMenuItem *sel = menu->selectedItem();
  if (!sel) {
    ZvLog(ZvLogWarning, kTag, "no selectedItem");
    ZvApplication::shared().beep();
    return;
  }
  if (sel->hasSubmenu()) {
    moveToSubmenu(client);
    return;
  }
  VoShortCutMenuTarget *target = sel->target();
  VoSelector action = sel->action();
  for (VoShortCutMenu *m = menu; m && (!target || action.empty()); m = m->supermenu()) {
    if (!target) target = m->target();
    if (action.empty()) action = m->action();
    if (m == m_topMenu.get()) break;
  }
  // A target that does not answer the action counts as missing.
  if (!target || action.empty() || !target->respondsToSelector(action)) {
    ZvLog(ZvLogWarning, kTag, "%s : target or selector is NULL", VoUTF8(sel->title()).c_str());
    ZvApplication::shared().beep();
    return;
  }
  auto item = sel->shared_from_this();
  target->performAction(action, VoShortCutMenuActionDict{item, client});
  closeWindow();
}

void VoShortCutMenuContentView::scrollWheel(const ZvEvent &e) {
  if (ZvSwipeTracker::feed(e)) return;
  if (std::fabs(e.deltaX) <= std::fabs(e.deltaY)) return;
  if (e.phase != kZvEventPhaseNone && ZvSwipeTracker::isSwipeTrackingFromScrollEventsEnabled()) {
    std::shared_ptr<VoShortCutMenu> M = m_currentMenu;
    if (!M) return;
    double T = seconds(ZvRunLoop::main().now());
    if (T <= m_swipTracking) T = std::nextafter(m_swipTracking, 1e300);
    m_swipTracking = T;
    std::shared_ptr<VoShortCutMenu> S = shared(M->supermenu());
    std::shared_ptr<VoShortCutMenu> U =
        M->selectedItem() && M->selectedItem()->hasSubmenu() ? M->selectedItem()->submenu() : nullptr;
    ZvSize size = M->view()->frame().size;
    double W = size.width, H = size.height;
    std::weak_ptr<ZvView> self = weak_from_this();
    ZvSwipeTracker::track(
        e, kZvSwipeTrackingClampGestureAmount, U ? -1 : 0, S ? 1 : 0, W,
        [this, self, M, S, U, W, H, T](double a, uint32_t phase, bool complete, bool *stop) {
          auto keep = self.lock();
          // A report for a content view that is gone, or that shows another menu by now, ends
          // the tracking unheard.
          if (!keep || m_currentMenu != M) {
            *stop = true;
            return;
          }
          if (m_swipTracking != T) return;
          if (phase == kZvEventPhaseBegan) {
            double mx = M->view()->frame().x();
            if (S) {
              S->view()->setFrame(ZvRect(mx - S->view()->frame().width(), 0, W, H));
              addSubview(S->viewHandle());
            }
            if (U) {
              U->view()->setFrame(ZvRect(mx + M->view()->frame().width(), 0, W, H));
              addSubview(U->viewHandle());
            }
          }
          if (complete && phase == kZvEventPhaseCancelled) a = 0;
          auto moveX = [](VoShortCutMenu *m, double x) {
            ZvRect f = m->view()->frame();
            f.origin.x = std::floor(x + 1e-9);  // rounding noise in W × a costs no point
            m->view()->setFrame(f);
          };
          if (S) moveX(S.get(), W * a - S->view()->frame().width());
          moveX(M.get(), W * a);
          if (U) moveX(U.get(), W * a + W);
          if (!complete) return;
          std::shared_ptr<VoShortCutMenu> next = M;
          if (a == 1) {
            if (S) next = S;
            if (U) U->view()->removeFromSuperview();
          } else if (a == -1) {
            if (U) next = U;
            if (S) S->view()->removeFromSuperview();
          } else {
            if (S) S->view()->removeFromSuperview();
            if (U) U->view()->removeFromSuperview();
          }
          if (next != M) {
            M->setDelegate(nullptr);
            adopt(next);
          }
          m_currentMenu->view()->setFrame(bounds());
        });
    return;
  }
  if (e.deltaX >= kScrollStep) moveToSupermenu(nullptr);
  else if (e.deltaX <= -kScrollStep) moveToSubmenu(nullptr);
}

void VoShortCutMenuContentView::animationDidEnd(ZvViewAnimation *) { dropOldMenu(); }

void VoShortCutMenuContentView::animationDidStop(ZvViewAnimation *) {}

// ---- controller

VoShortCutMenuController::VoShortCutMenuController() : VoShortCutMenuController(NoContentView{}) {
  auto frameView = std::make_shared<VoShortCutMenuFrameView>(ZvRect(ZvPoint{}, kInitialContentRect.size));
  m_window->setContentView(frameView);
  m_contentView = std::make_shared<VoShortCutMenuContentView>(frameView->contentRect());
  frameView->setContentView(m_contentView);
}

VoShortCutMenuController::VoShortCutMenuController(NoContentView)
    : m_window(std::make_unique<VoShortCutMenuWindow>(kInitialContentRect, kZvWindowStyleBorderless)),
      m_fade(std::make_unique<ZvViewAnimation>()) {
  m_window->setContentView(std::make_shared<VoShortCutMenuFrameView>(ZvRect(ZvPoint{}, kInitialContentRect.size)));
  m_window->awakeFromNib();
}

VoShortCutMenuController::~VoShortCutMenuController() {
  m_fade->setDelegate(nullptr);
  m_fade->stopAnimation();
  if (m_contentView) m_contentView->setTopMenu(nullptr);
}

bool VoShortCutMenuController::setupForShortCutMenu(std::shared_ptr<VoShortCutMenu> menu) {
  if (m_window && m_window->isVisible()) m_window->close();
  if (!m_contentView) {
    ZvLog(ZvLogError, kTag, "_menuContentView is NULL");
    return false;
  }
  if (!menu) return false;
  m_contentView->setTopMenu(menu);
  if (!menu->validateItems()) return false;
  VoShortCutMenuItem *sel = menu->selectedItem();
  if (!sel || !sel->isEnabled()) menu->selectFirstVisibleItem();
  ZvSize before = m_contentView->frame().size;
  ZvSize s = m_contentView->setup();
  ZvRect f = m_window->frame();
  f.size.width += s.width - before.width;
  f.size.height += s.height - before.height;
  m_window->setFrame(f, false);
  return true;
}

bool VoShortCutMenuController::showAtPoint(ZvPoint point, uint16_t corner, int level) {
  if (!m_window) return false;
  double w = m_window->frame().width(), h = m_window->frame().height();
  ZvPoint origin;
  switch (corner) {
    case 0: origin = ZvPoint{point.x, point.y - h}; break;
    case 1: origin = ZvPoint{point.x - w, point.y - h}; break;
    case 3: origin = ZvPoint{point.x - w, point.y}; break;
    default: origin = point; break;
  }
  m_window->setLevel(level);
  m_window->setFrameOrigin(origin);
  if (m_window->isVisible()) return true;
  m_window->setAlphaValue(0);
  m_window->orderFront();
  if (m_contentView) m_contentView->setNeedsDisplay();
  m_fade->setViewAnimations({ZvViewAnimationTarget{nullptr, m_window.get(), std::nullopt, std::nullopt, ZvAnimationEffect::FadeIn}});
  m_fade->setDuration(kFadeDuration);
  m_fade->setCurrentProgress(0);
  m_fade->startAnimation();
  return true;
}

bool VoShortCutMenuController::handleKeyEvent(const VoKeyEventRec &event, TextInputClient *client) {
  return m_contentView ? m_contentView->handleKeyEvent(event, client) : false;
}

void VoShortCutMenuController::close() {
  m_fade->stopAnimation();
  if (m_window) m_window->close();
}
