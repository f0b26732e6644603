// Sweepmate: the uninstaller's privileged helper, started by the service manager on its
// socket; ends after finishUninstall or the end of the uninstaller's connection, and when
// no uninstall was started, after a slice (10 s) without connections.
#include "VoUninstallHelper.h"
#include "ZvLog.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

int main() {
  char path[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  ZvLog(ZvLogWarning, "Sweepmate", "path= %s", n > 0 ? path : "?");
  int fd = ZvHelperTakeListenFd();
  if (fd < 0) {
    ZvLog(ZvLogWarning, "Sweepmate", "no socket from the service manager");
    return 0;
  }
  int slice = 10000;
  if (const char *s = std::getenv("ZORIVANE2_HELPER_SLICE_MS"); s && std::atoi(s) > 0) slice = std::atoi(s);
  std::unique_ptr<ZvAuthorizer> authorizer = ZvAuthorizer::make();
  VoUninstallHelper helper;
  ZvHelperServer server(fd, kVoUninstallHelperProtocol,
                        [&](const std::string &s, const ZvPlistValue::Array &a, const ZvHelperPeer &p) {
                          return helper.handle(s, a, p);
                        });
  server.requireAuthorization(kVoUninstallAuthorizedSelector, kZvUninstallAction, authorizer.get());
  server.onClose([&](const ZvHelperPeer &p) { helper.connectionClosed(p); });
  while (helper.status() < 2) {
    if (!server.runOnce(slice) && !helper.isStarted() && server.connectionCount() == 0) break;
  }
  return 0;
}
