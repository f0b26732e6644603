// Engine start of the tools.
#include "LXEngine.h"

#include <mutex>

#include "QEL.h"

void LXEngineStartup() {
  static std::once_flag once;
  std::call_once(once, [] { (void)QELInit(); });
}

bool LXEngineIsStarted() { return QELGetStatus(nullptr) != QS_NotReady; }
