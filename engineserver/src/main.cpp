// QEL2Server: the engine server program. Runs until terminate: from a newer instance or
// SIGTERM, then writes its learning files and quits. The machine's sleep and the login
// session's switches come from logind, subscribed to on a thread of its own so that the
// port opens without waiting for the bus (its reports arrive on the main run loop).
#include "QELServer.h"
#include "QELServerLog.h"
#include "QELWorkspace.h"

#include "ZvIpc.h"
#include "ZvRunLoop.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace {

// SIGTERM arrives through a signal descriptor on the main loop, so it never interrupts a
// request; without one the default action stays.
void installSignalHandler() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return;
  int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  ZvRunLoop::main().addSource(fd, POLLIN, [fd](short) {
    signalfd_siginfo info;
    while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      QELServerLog("signal terminate : %d", static_cast<int>(info.ssi_signo));
      if (qel2server::QELServer *server = qel2server::QELServer::sharedInstance()) server->terminate();
    }
  });
}

// Starts and later stops the workspace's subscription on one thread of its own.
class WorkspaceStarter {
 public:
  explicit WorkspaceStarter(qel2server::QELLogindWorkspace &workspace)
      : _thread([this, &workspace] {
          if (workspace.start()) QELServerLog("sleep and session switches are followed");
          std::unique_lock<std::mutex> lock(_lock);
          _changed.wait(lock, [this] { return _stop; });
          workspace.stop();
        }) {}
  ~WorkspaceStarter() {
    {
      std::lock_guard<std::mutex> lock(_lock);
      _stop = true;
    }
    _changed.notify_all();
    _thread.join();
  }

 private:
  std::mutex _lock;
  std::condition_variable _changed;
  bool _stop = false;
  std::thread _thread;  // last: starts once the rest is made
};

}  // namespace

int main() {
  // A client that goes away mid-reply must not end the server.
  signal(SIGPIPE, SIG_IGN);
  // Without a private runtime folder no client could reach the server: say so and quit
  // (the reason is logged) rather than wait for a port that cannot open.
  if (ZvRuntimeDir().empty()) {
    QELServerLog("no private runtime folder for the port: not started");
    return 1;
  }
  ZvRunLoop &loop = ZvRunLoop::main();  // made on this thread, the main one
  installSignalHandler();
  qel2server::QELLogindWorkspace workspace;
  qel2server::QELServer server(qel2server::QELEngineCallsDefault(), qel2server::QELServerPaths::defaults(),
                               workspace.sleepSource(), workspace.sessions());
  {
    WorkspaceStarter starter(workspace);
    server.applicationDidFinishLaunching();
    loop.run();
    server.applicationWillTerminate();
  }
  return 0;
}
