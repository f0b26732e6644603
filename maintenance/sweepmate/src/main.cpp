// Sweepmate: the uninstaller's privileged helper, started by the service manager on its
// socket; ends after finishUninstall.
#include "VoUninstallHelper.h"
#include "ZvLog.h"

#include <unistd.h>

#include <climits>

int main() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  ZvLog(ZvLogWarning, "Sweepmate", "path= %s", n > 0 ? path : "?");
  int fd = ZvHelperTakeListenFd();
  if (fd < 0) {
    ZvLog(ZvLogWarning, "Sweepmate", "no socket from the service manager");
    return 0;
  }
  VoUninstallHelper helper(ZvAuthorizer::make());
  ZvHelperServer server(fd, kVoUninstallHelperProtocol,
                        [&](const std::string &s, const ZvPlistValue::Array &a, const ZvIpcPeer &p) {
                          return helper.handle(s, a, p);
                        });
  while (helper.status() < 2) server.runOnce(-1);
  return 0;
}
