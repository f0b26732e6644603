// The plug-in's class table.
#include "GWSearchPanels.h"
#include "GlyphwellController.h"
#include "ZvBundle.h"

extern "C" __attribute__((visibility("default"))) void ZvBundleRegisterClasses(ZvBundleClassRegistry *r) {
  r->add<GlyphwellController>("GlyphwellController");
  GWRegisterSearchPanels();  // the panel classes Panels.plist names
}
