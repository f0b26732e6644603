// Presentation: the screen the palette opens on, the full-screen layout, sliding and fading
// in and out, the navigation panel and its saved place, the start message, the font pop-up
// and the split view.
#include "VoFont.h"
#include "VoFontPlatform.h"
#include "VoHandWritingController.h"
#include "VoHWSettingsControls.h"
#include "ZvAnimation.h"
#include "ZvLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
const char *kTag = "handwriting";

bool SameScreen(const ZvScreen &a, const ZvScreen &b) { return a.frame == b.frame; }

// Moves the rectangle into the screen's full frame without resizing it. The far edges are
// corrected first and the near ones last, so a rectangle that is too large still starts inside:
// 500 wide on a screen from 0 to 400 goes to x -100 and then back to 0.
ZvRect Constrain(ZvRect r, const ZvScreen &s) {
  const ZvRect &v = s.frame;
  if (r.maxX() > v.maxX()) r.origin.x = v.maxX() - r.width();
  if (r.minX() < v.minX()) r.origin.x = v.minX();
  if (r.maxY() > v.maxY()) r.origin.y = v.maxY() - r.height();
  if (r.minY() < v.minY()) r.origin.y = v.minY();
  return r;
}

// Picks the screen by the centre of the frame, so a panel lying across two screens belongs to the
// one that holds its middle. With the centre off the screens the result is nullopt, and callers
// need a fallback.
std::optional<ZvScreen> ScreenOfFrame(const ZvRect &frame) {
  ZvPoint c{frame.x() + frame.width() / 2, frame.y() + frame.height() / 2};
  for (const ZvScreen &s : ZvScreen::screens())
    if (s.frame.contains(c)) return s;
  return std::nullopt;
}

}  // namespace

void VoHandWritingController::animate(std::vector<ZvViewAnimationTarget> targets, std::function<void()> completion) {
  // Ended animations are let go when the next one starts; running ones end with the controller.
  m_animations.erase(std::remove_if(m_animations.begin(), m_animations.end(),
                                    [](const auto &r) { return !r.first->isAnimating(); }),
                     m_animations.end());
  auto animation = std::make_unique<ZvViewAnimation>(std::move(targets));
  auto c = std::make_unique<VoHWAnimationCompletion>();
  c->done = std::move(completion);
  animation->setDuration(0.25);
  // The delegate is handed over as a raw pointer, so the completion object is stored beside its
  // animation in m_animations and lives as long as the pair does.
  animation->setDelegate(c.get());
  ZvViewAnimation *a = animation.get();
  m_animations.emplace_back(std::move(animation), std::move(c));
  a->startAnimation();
}

namespace {
std::string PointString(ZvPoint p) {
  char b[64];
  std::snprintf(b, sizeof b, "{%g, %g}", p.x, p.y);
  return b;
}
}  // namespace

// The point (0, 0) stands for no given place and goes to the main screen. A point outside the
// known screens passes nullopt on, which lets showOnScreen() stay with the window's current
// screen.
void VoHandWritingController::showForPoint(ZvPoint p) {
  if (p.x == 0 && p.y == 0) {
    showOnScreen(ZvScreen::mainScreen());
    return;
  }
  for (const ZvScreen &s : ZvScreen::screens())
    if (s.frame.contains(p)) {
      showOnScreen(s);
      return;
    }
  showOnScreen(std::nullopt);
}

// Tests m_window rather than window(), so asking does not build the window. The screen
// adjustToScreen() last laid out for wins over the one found from the frame.
std::optional<ZvScreen> VoHandWritingController::windowScreen() const {
  if (!m_window) return std::nullopt;
  if (m_screen) return m_screen;
  return ScreenOfFrame(m_window->frame());
}

void VoHandWritingController::showOnScreen(const std::optional<ZvScreen> &screen) {
  if (!window()) return;
  std::optional<ZvScreen> current = windowScreen();
  ZvScreen target = screen ? *screen : current ? *current : ZvScreen::mainScreen();
  bool visible = m_window->isVisible();
  auto log = [this](const char *line) {
    m_presentationLog.push_back(line);
    ZvLog(ZvLogDebug, kTag, "%s", line);
  };
  if (visible && current && SameScreen(target, *current)) {
    log("screen is visible");
    log("screen is on active");
    return;
  }
  if (visible) {
    log("screen is on another screen");
    close();
  }
  showHandWritingOnScreen(target);
  if (VoHandWritingPreferences::sharedPreferences().integerForKey(kHWPrefShowStartMessageKey, 1) != 0)
    showStartMessageOnScreen(target);
}

// Gives the place as an offset from a screen's origin, as orderOutHandWriting() stores it. A
// missing value, one that is no string, or text without two numbers gives nullopt.
std::optional<ZvPoint> VoHandWritingController::savedNaviPanelLoc() const {
  ZvPlistValue v = VoHandWritingPreferences::sharedPreferences().valueForKey(kHWPrefNaviPanelLocKey, ZvPlistValue());
  const std::string *s = v.stringValue();
  if (!s) return std::nullopt;
  double x = 0, y = 0;
  if (std::sscanf(s->c_str(), " {%lf ,%lf }", &x, &y) != 2) return std::nullopt;
  return ZvPoint{x, y};
}

ZvRect VoHandWritingController::naviPanelDefaultFrame(const ZvScreen &screen) const {
  ZvSize size = m_naviPanel->frame().size;
  return ZvRect(screen.frame.x() + (screen.frame.width() - size.width) / 2,
                screen.frame.y() + screen.frame.height() / 4, size.width, size.height);
}

void VoHandWritingController::awakeFromNib() {
  m_naviPanel->setLevel(kVoHandWritingWindowLevel + 1);
  ZvScreen main = ZvScreen::mainScreen();
  ZvRect r = naviPanelDefaultFrame(main);
  if (auto loc = savedNaviPanelLoc()) r.origin = *loc;
  m_naviPanel->setFrame(r, true);
  ZvNotificationCenter::defaultCenter().addObserver(this, kVoHWWorkspaceWillSleepNotification, nullptr,
                                                    [this](const ZvNotification &) { workspaceWillSleep(); });
}

void VoHandWritingController::showHandWritingOnScreen(const ZvScreen &screen) {
  if (!window()) return;
  if (m_startMessagePanel->isVisible()) m_startMessagePanel->orderOut();
  setup(screen);
  std::vector<ZvViewAnimationTarget> targets;
  // A hidden window slides its information panel in from the right edge: a 300 wide panel on a
  // 1440 wide screen runs from x 1440 to 1140. A visible window gets no slide.
  if (!m_window->isVisible()) {
    ZvRect f = m_containerView->frame();
    double right = m_containerView->superview()->bounds().maxX();
    ZvRect start(right, f.y(), f.width(), f.height());
    m_containerView->setFrame(start);
    targets.push_back({m_containerView, nullptr, start, ZvRect(right - f.width(), f.y(), f.width(), f.height()),
                       ZvAnimationEffect::None});
  }
  m_window->setAlphaValue(1.0);
  m_window->orderFront();
  m_naviPanel->setLevel(m_window->level() + 1);
  if (m_naviPanel->isVisible()) {
    m_naviPanel->orderFront();
  } else {
    // Made transparent before it is ordered front, so the panel does not flash at its lowered
    // place before the fade begins.
    m_naviPanel->setAlphaValue(0);
    ZvPoint origin;
    if (auto loc = savedNaviPanelLoc()) {
      origin = ZvPoint{loc->x + screen.frame.x(), loc->y + screen.frame.y()};
    } else {
      // Without a saved place the panel keeps its offset within the screen it is on: x 2000 on a
      // screen starting at 1440 is offset 560, which becomes x 560 on a screen starting at 0.
      std::optional<ZvScreen> own = ScreenOfFrame(m_naviPanel->frame());
      ZvPoint o = m_naviPanel->frame().origin;
      ZvPoint base = own ? own->frame.origin : ZvPoint{0, 0};
      origin = ZvPoint{o.x - base.x + screen.frame.x(), o.y - base.y + screen.frame.y()};
    }
    ZvRect R = Constrain(ZvRect(origin, m_naviPanel->frame().size), screen);
    ZvRect lowered(R.x(), screen.frame.y(), R.width(), R.height());
    m_naviPanel->setFrame(lowered, true);
    m_naviPanel->orderFront();
    targets.push_back({nullptr, m_naviPanel.get(), lowered, R, ZvAnimationEffect::FadeIn});
  }
  publishState();
  animate(std::move(targets), [this] {
    if (m_naviPanel->isVisible()) m_naviPanel->setAlphaValue(1);
  });
}

void VoHandWritingController::orderOutHandWriting() {
  if (!window()) return;
  std::vector<ZvViewAnimationTarget> targets;
  ZvRect f = m_containerView->frame();
  targets.push_back({m_containerView, nullptr, f, ZvRect(f.x() + f.width(), f.y(), f.width(), f.height()),
                     ZvAnimationEffect::None});
  m_naviPanel->setLevel(m_window->level() + 1);
  if (m_naviPanel->isVisible()) {
    ZvRect n = m_naviPanel->frame();
    std::optional<ZvScreen> s = ScreenOfFrame(n);
    ZvPoint base = s ? s->frame.origin : ZvPoint{0, 0};
    // Stored relative to the screen's origin, so the same place can be used on another screen;
    // with no screen under the panel the base is 0.
    VoHandWritingPreferences::sharedPreferences().setValue(
        ZvPlistValue::string(PointString(ZvPoint{n.x() - base.x, n.y() - base.y})), kHWPrefNaviPanelLocKey);
    ZvRect lowered(n.x(), s ? s->frame.y() : n.y(), n.width(), n.height());
    targets.push_back({nullptr, m_naviPanel.get(), n, lowered, ZvAnimationEffect::FadeOut});
  }
  if (m_window->isVisible()) targets.push_back({nullptr, m_window.get(), std::nullopt, std::nullopt, ZvAnimationEffect::FadeOut});
  if (m_startMessagePanel->isVisible()) m_startMessagePanel->orderOut();
  animate(std::move(targets), [this] {
    // Ordered out first and made opaque after, so nothing flashes back, and the next showing
    // starts from full alpha. windowWillClose() comes last, so the state it publishes is that of a
    // hidden window.
    m_naviPanel->orderOut();
    m_window->orderOut();
    m_window->setAlphaValue(1);
    m_naviPanel->setAlphaValue(1);
    windowWillClose();
  });
}

void VoHandWritingController::showStartMessageOnScreen(const std::optional<ZvScreen> &screen) {
  if (!window()) return;
  ZvScreen s = screen ? *screen : ZvScreen::mainScreen();
  ZvSize size = m_startMessagePanel->frame().size;
  ZvRect r(s.visibleFrame.x() + (s.visibleFrame.width() - size.width) / 2,
           s.visibleFrame.y() + (s.visibleFrame.height() - size.height) / 2, size.width, size.height);
  // The box starts unticked whenever the message is shown, and the Qt control has to be told
  // through the sync that follows.
  m_dontMessageCheck.state = false;
  syncSettingsControls();
  m_startMessagePanel->setLevel(m_window->level() + 1);
  m_startMessagePanel->setFrame(Constrain(r, s), false);
  m_startMessagePanel->orderFront();
}

void VoHandWritingController::showWindow() {
  setup(std::nullopt);
  if (window()) m_window->orderFront();
  publishState();
}

// Uses the screen the start message lies on, so writing opens there even if the window was last on
// another one.
void VoHandWritingController::showHandWritingAction() {
  std::optional<ZvScreen> s = ScreenOfFrame(m_startMessagePanel->frame());
  showHandWritingOnScreen(s ? *s : ZvScreen::mainScreen());
}

// The side follows the font's line height: ascender 44 and descender -6 give about 50 * 1.2 + 4 =
// 64. No font, or one that cannot be found by name, gives 0.
double VoHandWritingController::candidateCellSide(CTFontRef font) {
  auto f = font ? ZvFont::named(VoHWFontName(font), CTFontGetSize(font)) : std::nullopt;
  if (!f) return 0;
  return (f->ascender() - f->descender()) * static_cast<double>(1.2f) + 4;
}

// Brings fonts, pop-up and layout in line with the preferences on loading, on showing and when a
// preference changes. If the font is unchanged or cannot be made, the font pass is skipped and the
// layout alone is redone.
void VoHandWritingController::setup(const std::optional<ZvScreen> &screen) {
  VoHWFont F = VoHandWritingPreferences::sharedPreferences().font();
  if (!window()) return;
  std::optional<ZvFont> C = m_candidateView->font();
  std::optional<ZvFont> zF = F ? ZvFont::named(VoHWFontName(F.get()), CTFontGetSize(F.get())) : std::nullopt;
  buildFontPopUp();
  if (!zF || (C && *C == *zF)) {
    adjustToScreen(screen);
  } else {
    double s = candidateCellSide(F.get());
    m_candidateView->setFont(*zF);
    m_candidateView->setCellSize(ZvSize{s, s});
    m_characterView->setFont(*zF);
    // The grouped grid has a cell size of its own, so the font is fitted to 80% of that height: a
    // 40 high cell asks for 32. No usable size leaves the old font.
    double size = VoCTFontGetSizeForHeight(F.get(), m_groupView->cellSize().height * 0.8);
    if (size > 0) m_groupView->setFont(zF->withSize(size));
    makeRelations();
    adjustToScreen(screen);
    m_candidateView->reloadData();
    m_groupView->reloadData();
  }
  updateButtonStatus();
}

void VoHandWritingController::adjustToScreen(const std::optional<ZvScreen> &screen) {
  VoHWFont F = VoHandWritingPreferences::sharedPreferences().font();
  if (!window()) return;
  if (F)
    if (auto zF = ZvFont::named(VoHWFontName(F.get()), CTFontGetSize(F.get()))) {
      double s = candidateCellSide(F.get());
      m_candidateView->setFont(*zF);
      m_candidateView->setCellSize(ZvSize{s, s});
    }
  std::optional<ZvScreen> current = windowScreen();
  ZvScreen target = screen ? *screen : current ? *current : ZvScreen::mainScreen();
  // The panel goes to its default place only when the screen changes, so a place it was dragged to
  // survives a preference change. current has to be read before m_screen is replaced, or the two
  // would match.
  if (!current || !SameScreen(target, *current)) m_naviPanel->setFrame(naviPanelDefaultFrame(target), true);
  m_screen = target;
  m_window->setFrame(target.frame, true);
  ZvRect content(0, 0, target.frame.width(), target.frame.height());
  m_contentView->setFrame(content);
  m_canvasView->setFrame(content);
  ZvRect c = m_containerView->frame();
  bool shown = m_window->isVisible();
  // While hidden the container waits just past the right edge, where showHandWritingOnScreen()
  // starts its slide.
  m_containerView->setFrame(ZvRect(shown ? content.maxX() - c.width() : content.maxX(), 0, c.width(), content.height()));
  // 220 is the preview height and 30 the three gaps of 10, as in loadWindow(); change both
  // together. A 900 high screen gives the split view 650, from 10 to 660, and the preview 670 to
  // 890.
  double splitHeight = std::max(0.0, content.height() - 220 - 30);
  m_characterView->setFrameOrigin(ZvPoint{10, content.height() - 220 - 10});
  m_splitView->setFrame(ZvRect(10, 10, m_splitView->frame().width(), splitHeight));
  // The visible frame in the grid's superview (the content view, not flipped).
  ZvRect V(target.visibleFrame.x() - target.frame.x(), target.visibleFrame.y() - target.frame.y(),
           target.visibleFrame.width(), target.visibleFrame.height());
  V = V.intersection(content);
  double gridWidth = m_candidateView->frame().width();
  // A grid without a width yet gets room for two columns: cells of 64 with gaps of 10 give 2 * 74
  // + 10 = 158.
  if (gridWidth <= 0) gridWidth = 2 * (m_candidateView->cellSize().width + 10) + 10;
  m_candidateView->setFrame(ZvRect(V.maxX() - (gridWidth + c.width()), V.minY(), gridWidth, V.height()));
  m_candidateView->reloadData();
}

void VoHandWritingController::buildFontPopUp() {
  auto &prefs = VoHandWritingPreferences::sharedPreferences();
  std::string current = kHWPrefDefaultFontName;
  ZvPlistValue stored = prefs.valueForKey(kHWPrefCandFontNameKey, ZvPlistValue());
  if (const std::string *s = stored.stringValue()) current = *s;
  struct Entry {
    std::string display, name;
  };
  std::vector<Entry> fonts;
  auto acceptable = [](const std::string &d) {
    return !d.empty() && d[0] != '.' && d[0] != '%' && d != "LastResort";
  };
  auto listed = [&](const std::string &name) {
    // Compared by PostScript name, so a font in both sets appears once, while two fonts with the
    // same display name both stay.
    return std::any_of(fonts.begin(), fonts.end(), [&](const Entry &e) { return e.name == name; });
  };
  // Mac Japanese fonts, then the fonts for the language "ja".
  for (const vofont::FontDesc &d : vofont::listFonts(vofont::FontSet::all)) {
    if (!acceptable(d.displayName) || listed(d.postScriptName)) continue;
    vofont::FontRef f = vofont::createFont(d, 13);
    if (f && vofont::stringEncoding(f.get()) == 1) fonts.push_back({d.displayName, d.postScriptName});
  }
  for (const vofont::FontDesc &d : vofont::listFonts(vofont::FontSet::japanese)) {
    if (!acceptable(d.displayName) || listed(d.postScriptName)) continue;
    fonts.push_back({d.displayName, d.postScriptName});
  }
  std::stable_sort(fonts.begin(), fonts.end(), [](const Entry &a, const Entry &b) { return a.display < b.display; });
  m_fontPopUp.items.clear();
  m_fontPopUp.selectedIndex = -1;
  // The current name may be one of the original platform's: the font it maps to counts.
  std::string currentInstalled;
  if (VoHWFont f = VoHWFontNamed(current, 13)) currentInstalled = VoHWFontName(f.get());
  for (const Entry &e : fonts) {
    m_fontPopUp.items.push_back({e.display, e.name});
    // If both names are listed, the later entry in display order wins, since the loop does not
    // stop at a match. With neither listed the index stays -1.
    if (e.name == current || e.name == currentInstalled) m_fontPopUp.selectedIndex = int64_t(m_fontPopUp.items.size()) - 1;
  }
  m_showStartMessageCheck.state = prefs.integerForKey(kHWPrefShowStartMessageKey, 1) != 0;
  syncSettingsControls();
}

void VoHandWritingController::syncSettingsControls() {
  if (m_settingsControls) m_settingsControls->sync();
}

// Writes just the preference; the views get the new font in setup(), which preferenceDidChange()
// calls. An index outside the list, such as -1, is ignored.
void VoHandWritingController::selectFont(int64_t index) {
  if (index < 0 || index >= int64_t(m_fontPopUp.items.size())) return;
  m_fontPopUp.selectedIndex = index;
  VoHandWritingPreferences::sharedPreferences().setValue(
      ZvPlistValue::string(m_fontPopUp.items[size_t(index)].representedObject), kHWPrefCandFontNameKey);
}

// The two boxes say the opposite of each other. The flag tells which one was clicked and the other
// is derived from it, so the clicked box must hold its new state before the call.
void VoHandWritingController::changeShowStartMessage(bool fromTurnOffBox) {
  if (fromTurnOffBox)
    m_showStartMessageCheck.state = !m_dontMessageCheck.state;
  else
    m_dontMessageCheck.state = !m_showStartMessageCheck.state;
  if (m_showStartMessageCheck.state && window() && !m_startMessagePanel->isVisible())
    showStartMessageOnScreen(windowScreen());
  VoHandWritingPreferences::sharedPreferences().setInteger(m_showStartMessageCheck.state ? 1 : 0,
                                                           kHWPrefShowStartMessageKey);
  syncSettingsControls();
}

// Gives the whole change in height to the lower pane: when 650 grows to 750 with a divider of 1, a
// lower pane of 389 becomes 489 and the upper stays 260. The lower pane stops at 0, and further
// shrinking then comes out of the upper one.
void VoHandWritingController::splitViewResizeSubviewsWithOldSize(VoHWSplitView *split, ZvSize oldSize) {
  if (!split || split->subviews().size() != 2) return;
  ZvView *first = split->subviews()[0].get();
  ZvView *second = split->subviews()[1].get();
  ZvRect b = split->bounds();
  double h2 = std::max(0.0, second->frame().height() + (b.height() - oldSize.height));
  double h1 = b.height() - h2 - split->dividerThickness();
  first->setFrame(ZvRect(first->frame().x(), first->frame().y(), b.width(), h1));
  second->setFrame(ZvRect(first->frame().x(), first->frame().y() + h1 + split->dividerThickness(), b.width(), h2));
}
