// The program's host: the service's answers that do not depend on the client (beep, event
// clock, keyboard type, enabled modes, the input method's own defaults), shared by the
// terminal and IBus hosts.
#ifndef ZV_APP_HOST_H
#define ZV_APP_HOST_H

#include "IMK/IMKClient.h"

#include <functional>

class ZvAppHost : public IMHost {
 public:
  void beep() override;
  double currentEventTime() override;
  double doubleClickInterval() override { return 0.5; }
  uint8_t systemKeyboardType() override;
  bool isInputModeEnabled(const std::string &) override { return true; }
  IMKRect mainScreenFrame() override { return screen; }
  bool boolDefault(const std::string &key) override;
  void setBoolDefault(const std::string &key, bool value) override;
  bool capsLockIsOn() override { return capsLock; }

  std::function<void()> onBeep;
  IMKRect screen{{0, 0}, 1920, 1080};
  bool capsLock = false;
};

#endif
