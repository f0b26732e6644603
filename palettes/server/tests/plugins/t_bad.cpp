// A principal class that is no palette controller.
#include "ZvBundle.h"

namespace {
class NotAPalette : public ZvBundleObject {};
}

extern "C" __attribute__((visibility("default"))) void ZvBundleRegisterClasses(ZvBundleClassRegistry *r) {
  r->add<NotAPalette>("NotAPalette");
}
