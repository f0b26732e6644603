// Patchmate: the update helper, started by the service manager on its socket. Serves in
// slices (10 s) and ends after a slice that finds no task.
#include "ZupPatchmate.h"
#include "ZvLog.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

int main() {
  int fd = ZvHelperTakeListenFd();
  if (fd < 0) {
    ZvLog(ZvLogWarning, "Patchmate", "launch_msg is error");
    return 1;
  }
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  dir.resize(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
  int slice = 10000;
  if (const char *s = std::getenv("ZORIVANE2_HELPER_SLICE_MS"); s && std::atoi(s) > 0) slice = std::atoi(s);

  std::unique_ptr<ZvAuthorizer> authorizer = ZvAuthorizer::make();
  ZupPatchmate helper(dir + "/zv-pkginstall");
  // An install that a crash broke off is finished or undone before anyone is served.
  helper.recoverInterruptedInstall();
  ZvHelperServer server(fd, kZupPatchmateProtocol,
                        [&](const std::string &s, const ZvPlistValue::Array &a, const ZvHelperPeer &p) {
                          return helper.handle(s, a, p);
                        });
  for (const char *selector : kZupPatchmateAuthorizedSelectors)
    server.requireAuthorization(selector, kZvUpdateAction, authorizer.get());
  // A downgrade needs its own authorization, whatever an earlier update's left behind.
  server.requireAuthorization(
      "startInstall:authorizationExtData:",
      [](const ZvPlistValue::Array &args) { return ZupInstallAsksForDowngrade(args) ? kZvDowngradeAction : kZvUpdateAction; },
      authorizer.get());
  server.onClose([&](const ZvHelperPeer &p) { helper.connectionClosed(p); });
  // A task left by its client is watched closely so that its output never fills the pipe.
  do {
    server.runFor(helper.isOrphaned() ? 200 : slice);
    helper.reapOrphan();
  } while (helper.hasTask() || server.pendingCalls() > 0);
  return 0;
}
