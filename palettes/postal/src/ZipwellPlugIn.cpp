// The plug-in's class table.
#include "Zipwell.h"

extern "C" __attribute__((visibility("default"))) void ZvBundleRegisterClasses(ZvBundleClassRegistry *r) {
  r->add<ZipwellController>("ZipwellController");
}
