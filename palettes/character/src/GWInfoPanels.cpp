// Registration and view builders of the information panels.
#include "GWCodeSearch.h"
#include "GWInfoPanels.h"

namespace {

// Puts a grid in a scroll view and adds that to the given view. The grid starts as wide as the
// scroll view but with no height. The grid is returned rather than the scroll view because it is
// what the panels need as their outlet.
std::shared_ptr<GWCharacterMatrixView> GridIn(ZvView &view, const ZvRect &frame) {
  auto scroll = std::make_shared<ZvScrollView>(frame);
  auto grid = std::make_shared<GWCharacterMatrixView>(ZvRect(0, 0, frame.width(), 0));
  scroll->setDocumentView(grid);
  view.addSubview(scroll);
  return grid;
}

}  // namespace

// Only registers classes and builders; no view is created until a panel's loadPanel looks up its
// builder and runs it. Registration therefore has to come before the first load.
void GWRegisterInfoPanels() {
  GWPanelClasses &classes = GWPanelClasses::shared();
  GWViewBuilders &builders = GWViewBuilders::shared();
  classes.addInfo<GWVariationInfo>("GWVariationInfoController");
  classes.addInfo<GWDetailInfo>("GWDetailInfoController");
  classes.addInfo<GWRelationInfo>("GWRelationInfoController");
  builders.add(GWVariationInfo::nibFileName(), [](void *owner) {
    // The cast goes through GWPanelBase because that is the pointer type loadPanel turned into
    // void. A panel of another class gives null, and returning false reports the failed load.
    auto *panel = dynamic_cast<GWVariationInfo *>(static_cast<GWPanelBase *>(owner));
    if (!panel) return false;
    auto view = std::make_shared<ZvView>(ZvRect(0, 0, 320, 160));
    // The grid takes 136 of the 160 units of height, leaving a strip of 24 free.
    auto grid = GridIn(*view, ZvRect(0, 24, 320, 136));
    panel->setView(view);
    panel->setOutlets(grid, std::make_shared<GWPopUpButton>());
    return true;
  });
  builders.add(GWDetailInfo::nibFileName(), [](void *owner) {
    auto *panel = dynamic_cast<GWDetailInfo *>(static_cast<GWPanelBase *>(owner));
    if (!panel) return false;
    auto view = std::make_shared<ZvView>(ZvRect(0, 0, 320, 200));
    auto text = std::make_shared<GWDetailInfoView>(ZvRect(0, 0, 320, 200));
    view->addSubview(text);
    panel->setView(view);
    panel->setInfoTextView(text);
    return true;
  });
  builders.add(GWRelationInfo::nibFileName(), [](void *owner) {
    auto *panel = dynamic_cast<GWRelationInfo *>(static_cast<GWPanelBase *>(owner));
    if (!panel) return false;
    auto view = std::make_shared<ZvView>(ZvRect(0, 0, 320, 120));
    auto grid = GridIn(*view, ZvRect(0, 0, 320, 120));
    panel->setView(view);
    panel->setMatrixView(grid);
    return true;
  });
}
