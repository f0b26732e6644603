/*
 * Exports the registration function that offers instantiation 1 as TestPalettePlugIn.
 */
#include "palette_plugin.h"

extern "C" __attribute__((visibility("default"))) void ZvBundleRegisterClasses(ZvBundleClassRegistry *r) {
  r->add<TestPalettePlugIn<1>>("TestPalettePlugIn");
}
