/*
 * Passes logind's sleep and session reports on to the callbacks registered in the workspace.
 */
#include "QELWorkspace.h"

namespace qel2server {

bool QELLogindWorkspace::start(const std::string &busAddress) {
  auto call = [](const std::function<void()> &f) {
    if (f) f();
  };
  // Each lambda reads its member when a report arrives, so observers registered after this call
  // are still reached.
  return _monitor.startOnThread(busAddress, {[this, call] { call(_sleep.willSleep); },
                                             [this, call] { call(_sleep.didWake); },
                                             [this, call] { call(_sessions.becameActive); },
                                             [this, call] { call(_sessions.resignedActive); }});
}

}  // namespace qel2server
