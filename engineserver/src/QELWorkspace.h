// The workspace as the server observes it on Linux: the machine's sleep and the login
// session's switches, from logind (ZvLogindMonitor on a thread of its own, reporting on the
// main run loop). Without logind nothing is ever reported. Main thread only.
#ifndef QEL2SERVER_QELWORKSPACE_H
#define QEL2SERVER_QELWORKSPACE_H

#include "QELDictionaryManager.h"
#include "QELServer.h"
#include "ZvLogindMonitor.h"

#include <functional>
#include <string>

namespace qel2server {

class QELLogindWorkspace {
 public:
  QELSleepSource *sleepSource() { return &_sleep; }
  QELWorkspaceSessions *sessions() { return &_sessions; }
  // busAddress: the bus logind is on ("": the system bus). False when there is no bus.
  bool start(const std::string &busAddress = std::string());
  void stop() { _monitor.stop(); }

 private:
  struct Sleep : QELSleepSource {
    void observe(std::function<void()> willSleep, std::function<void()> didWake) override {
      this->willSleep = std::move(willSleep);
      this->didWake = std::move(didWake);
    }
    std::function<void()> willSleep, didWake;
  };
  struct Sessions : QELWorkspaceSessions {
    void observe(std::function<void()> becameActive, std::function<void()> resignedActive) override {
      this->becameActive = std::move(becameActive);
      this->resignedActive = std::move(resignedActive);
    }
    std::function<void()> becameActive, resignedActive;
  };
  Sleep _sleep;
  Sessions _sessions;
  ZvLogindMonitor _monitor;
};

}  // namespace qel2server

#endif
