// The palette window's layout: the split view between the search area and the information
// area, the window's minimum size and its growth on a panel switch.
#include "GWFontPanel.h"
#include "GlyphwellController.h"

#include "ZvLog.h"
#include "ZvSheet.h"

#include <algorithm>

namespace {
constexpr const char *kInfoTabHeightKey = "Glyphwell.InfoTabHeight";
constexpr const char *kInfoTabCollapsedKey = "Glyphwell.InfoTabCollapsed";
// Lower limit for the window width, used unless the search tabs need more.
constexpr double kMinWindowWidth = 350;
}  // namespace

// Adds what the tab view and its surroundings take up to the panel's own minimum. With a pane 300
// high and a content area of 270, the surplus is 30, so a panel needing 240 gives 270. A null
// panel counts as 0.
double GlyphwellController::minHeightForSearchController(GWSearchController *panel) {
  double room = m_searchSubview->frame().height() - m_searchTabView->contentRect().height();
  return room + (panel ? panel->minHeight() : 0);
}

double GlyphwellController::minHeightForInfoController(GWInfoController *panel) {
  double room = m_infoSubview->frame().height() - m_infoTabView->contentRect().height();
  return room + (panel ? panel->minHeight() : 0);
}

double GlyphwellController::appropriateHeightForInfoController(GWInfoController *panel) {
  // The height that shows the preview and the font name.
  double preview = m_fontNameField->frame().maxY() - m_infoSubview->bounds().minY();
  return std::max(preview, minHeightForInfoController(panel));
}

// Works out the minimum as if panel were already selected, while the information side uses the
// current selection. This lets it be called for a panel about to be shown. The extra part is the
// content height outside the split view.
ZvSize GlyphwellController::windowMinSizeForSearchController(GWSearchController *panel) {
  double width = std::max(kMinWindowWidth, m_searchTabView->minimumSize().width);
  double extra = m_content->frame().height() - m_splitView->frame().height();
  double height = minHeightForSearchController(panel) + minHeightForInfoController(selectedInfoController()) +
                  m_splitView->dividerThickness() + extra;
  return ZvSize{width, height};
}

// The mirror case: the given information panel is combined with the search panel selected now.
ZvSize GlyphwellController::windowMinSizeForInfoController(GWInfoController *panel) {
  double width = std::max(kMinWindowWidth, m_searchTabView->minimumSize().width);
  double extra = m_content->frame().height() - m_splitView->frame().height();
  double height = minHeightForSearchController(selectedSearchController()) + minHeightForInfoController(panel) +
                  m_splitView->dividerThickness() + extra;
  return ZvSize{width, height};
}

// Shares a height change d between the panes. The information pane first moves toward its
// appropriate height A, and the search pane takes the rest. With d = 60, A = 200 and I = 180, the
// lower pane gains 20 and the upper 40; with d = -60 and I = 230, the lower loses 30 and the upper
// the other 30.
void GlyphwellController::splitViewResizeSubviewsWithOldSize(ZvSize oldSize) {
  ZvSplitView &split = *m_splitView;
  double W = split.bounds().width(), H = split.bounds().height(), t = split.dividerThickness();
  double d = H - oldSize.height;
  ZvView *upper = m_searchSubview.get(), *lower = m_infoSubview.get();
  if (split.isSubviewCollapsed(lower)) {
    upper->setFrame(ZvRect(upper->frame().x(), upper->frame().y(), W, std::max(0.0, upper->frame().height() + d)));
    // A collapsed pane is parked just below the visible area and keeps its height, which
    // changeInformation uses to open it again.
    lower->setFrame(ZvRect(0, H, W, lower->frame().height()));
    return;
  }
  double A = appropriateHeightForInfoController(selectedInfoController());
  double I = lower->frame().height();
  double I2 = I;
  if (d > 0 && A > I) I2 = I + std::min(d, A - I);
  else if (d < 0 && I > A) I2 = I - std::min(I - A, -d);
  double S = H - I2 - t;
  double M = minHeightForSearchController(selectedSearchController());
  // The search pane's minimum wins. With H = 400, t = 10 and I2 = 200, S is 190; for M = 240 the
  // missing 50 come from the lower pane, leaving it 150. If the lower pane is smaller than the
  // missing amount, it goes to 0 and the search pane gets all but the divider.
  if (S < M) {
    if (M - S > I2) {
      I2 = 0;
      S = H - t;
    } else {
      S = M;
      I2 = H - M - t;
    }
  }
  upper->setFrame(ZvRect(upper->frame().x(), upper->frame().y(), W, std::max(0.0, S)));
  lower->setFrame(ZvRect(0, upper->frame().maxY() + t, W, std::max(0.0, I2)));
}

void GlyphwellController::splitViewDidResizeSubviews() {
  // Layout passes during setup must not overwrite the stored height and collapsed state.
  if (m_settingUp) return;
  bool collapsed = m_splitView->isSubviewCollapsed(m_infoSubview.get());
  GWUserDefaults &defaults = GWUserDefaults::standard();
  defaults.setObject(kInfoTabCollapsedKey, ZvPlistValue::boolean(collapsed));
  defaults.setObject(kInfoTabHeightKey, ZvPlistValue::real(static_cast<float>(m_infoSubview->frame().height())));
}

// Caps the divider position so that the information panel's minimum height stays free below it.
// Other dividers, or no selected panel, leave the proposal as it is.
double GlyphwellController::constrainMaxCoordinate(double proposed, long divider) {
  if (divider != 0) return proposed;
  GWInfoController *panel = selectedInfoController();
  if (!panel) return proposed;
  return std::min(proposed, m_splitView->maxPossiblePositionOfDivider() - panel->minHeight());
}

// The lower bound that goes with constrainMaxCoordinate: the divider can't move above the search
// pane's minimum height.
double GlyphwellController::constrainSplitPosition(double proposed, long divider) {
  if (divider != 0) return proposed;
  return std::max(proposed, minHeightForSearchController(selectedSearchController()));
}

bool GlyphwellController::shouldCollapseInfoForDoubleClick(long divider) {
  return divider == 0 && !m_splitView->isSubviewCollapsed(m_infoSubview.get());
}

void GlyphwellController::setWindowFrame(const ZvRect &frame) {
  ZvWindow *w = window();
  if (!w) return;
  ZvRect f = frame;
  // Raises the size to the current minimum, which the resize methods below update at each panel
  // switch. The origin is left alone.
  f.size.width = std::max(f.width(), m_windowMinSize.width);
  f.size.height = std::max(f.height(), m_windowMinSize.height);
  w->setFrame(f, true);
}

void GlyphwellController::growWindowBy(double shortfall, const ZvRect &frame) {
  ZvRect f = frame;
  // Lowering the origin by the amount added to the height keeps the maxY edge in place: y 300 and
  // height 400 with a shortfall of 50 become y 250 and height 450, with maxY still 700.
  f.origin.y -= shortfall;
  f.size.height += shortfall;
  ZvScreen screen = ZvScreen::screenForPoint(ZvPoint{frame.x() + frame.width() / 2, frame.y() + frame.height() / 2});
  const ZvRect &v = screen.visibleFrame;
  if (!v.isEmpty()) {
    // The height is limited first; otherwise a window taller than the screen's visible area could
    // not be fitted by moving either edge.
    f.size.height = std::min(f.height(), v.height());
    if (f.minY() < v.minY()) f.origin.y = v.minY();
    if (f.maxY() > v.maxY()) f.origin.y = v.maxY() - f.height();
  }
  if (ZvWindow *w = window()) w->setFrame(f, true);
}

void GlyphwellController::placeLowerPane(double height) {
  // Divider positions are measured from the other end, so the wanted lower height is subtracted
  // from the largest position.
  m_splitView->setPosition(m_splitView->maxPossiblePositionOfDivider() - height);
}

// Makes room for a search panel. Spare height in an open information pane is used before the
// window grows: a need of 300 with 240 available is 60 short, and an information pane 20 above its
// appropriate height cuts the growth to 40.
void GlyphwellController::resizeForSearchController(GWSearchController *panel) {
  ZvWindow *w = window();
  if (!w) return;
  ZvRect frame = w->frame();
  // The minimum size is updated before the early return, since it changes with the panel even if
  // the window is already large enough.
  m_windowMinSize = windowMinSizeForSearchController(panel);
  double N = minHeightForSearchController(panel);
  double shortfall = N - m_searchTabView->frame().height();
  if (shortfall <= 0) return;
  double excess = m_infoSubview->frame().height() - appropriateHeightForInfoController(selectedInfoController());
  if (!m_splitView->isSubviewCollapsed(m_infoSubview.get()) && excess > 0) shortfall -= excess;
  if (shortfall > 0) growWindowBy(shortfall, frame);
  m_splitView->setPosition(N);
}

void GlyphwellController::resizeForInfoController(GWInfoController *panel) {
  ZvWindow *w = window();
  // During setup only the minimum size is updated; frame and divider are left alone.
  if (!w || m_settingUp) {
    if (w) m_windowMinSize = windowMinSizeForInfoController(panel);
    return;
  }
  ZvRect frame = w->frame();
  m_windowMinSize = windowMinSizeForInfoController(panel);
  double N = appropriateHeightForInfoController(panel);
  bool collapsed = m_splitView->isSubviewCollapsed(m_infoSubview.get());
  // A collapsed pane shows nothing, so its retained frame height must not count as available.
  double shortfall = N - (collapsed ? 0 : m_infoSubview->frame().height());
  if (shortfall > 0) {
    // Height the search pane can spare goes first. If the lower pane is 50 short and the search
    // pane has 60 to spare, the window keeps its size and only the divider moves.
    double excess = m_searchSubview->frame().height() - minHeightForSearchController(selectedSearchController());
    if (excess > 0) shortfall -= excess;
    if (shortfall > 0) growWindowBy(shortfall, frame);
    placeLowerPane(N);
  } else if (collapsed) {
    placeLowerPane(N);
  }
}

// Asking for another tab selects it. Asking for the tab already selected toggles the pane: a
// collapsed one opens at its retained height, an open one has its divider pushed to the far end.
void GlyphwellController::changeInformation(const std::string &itemIdentifier) {
  ZvTabViewItem *selected = m_infoTabView->selectedTabViewItem();
  if (!selected || selected->identifier != itemIdentifier) {
    m_infoTabView->selectTabViewItemWithIdentifier(itemIdentifier);
    ZvLog(ZvLogInfo, "Glyphwell", "changed to %s", itemIdentifier.c_str());
    return;
  }
  if (m_splitView->isSubviewCollapsed(m_infoSubview.get())) placeLowerPane(m_infoSubview->frame().height());
  else m_splitView->setPosition(m_splitView->maxPossiblePositionOfDivider());
  // The state is read back from the split view after the move, so the stored value is what the
  // split view really reports.
  GWUserDefaults::standard().setObject(kInfoTabCollapsedKey,
                                       ZvPlistValue::boolean(m_splitView->isSubviewCollapsed(m_infoSubview.get())));
}

GWFontPanel *GlyphwellController::fontPanel() {
  // Created on first use and then kept, so later calls return the same panel.
  if (!m_fontPanel) m_fontPanel = std::make_unique<GWFontPanel>(ZvRect(0, 0, 480, 320), kZvWindowStyleTitled);
  return m_fontPanel.get();
}

void GlyphwellController::showFontPanel() {
  if (ZvWindow *w = window()) fontPanel()->beginSheetForWindow(w);
}
