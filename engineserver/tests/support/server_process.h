// Test support: the server program started by a test in the test's home, its diagnostics
// in a file; waiting for a condition with a limit.
#ifndef QEL2SERVER_TESTS_SERVER_PROCESS_H
#define QEL2SERVER_TESTS_SERVER_PROCESS_H

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "ZvIpc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

inline bool WaitFor(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

inline bool PortAnswers() {
  int fd = ZvIpcConnect(kQELRPCPortName, 200);
  if (fd < 0) return false;
  close(fd);
  return true;
}

struct ServerProcess {
  pid_t pid = -1;
  std::string log;

  // prefix: a program run in front of the server (e.g. setpriv), with its arguments; env:
  // "NAME=value" set for it; program: the server's path.
  bool start(const std::string &logPath, const std::vector<std::string> &prefix = {},
             const std::vector<std::string> &env = {}, const std::string &program = ZV_QEL2SERVER_PATH) {
    log = logPath;
    std::vector<std::string> args = prefix;
    args.push_back(program);
    pid = fork();
    if (pid == 0) {
      int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2);
      setenv("ZV_LOG_LEVEL", "7", 1);
      for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return pid > 0;
  }
  // Started, and answering on its port (false when it ended or did not answer in time).
  bool startAnswering(const std::string &logPath, const std::vector<std::string> &env = {}) {
    return start(logPath, {}, env) &&
           WaitFor([&] { return PortAnswers() || ended(); }, std::chrono::seconds(20)) && !ended();
  }
  // Whether it has ended (it is not reaped).
  bool ended() const {
    siginfo_t info{};
    return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  }
  // The exit status, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds limit) {
    int status = 0;
    bool done = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!done) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // SIGTERM, then the exit status.
  int terminate() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    return wait(std::chrono::seconds(20));
  }
  void kill9() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  std::string text() const {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ~ServerProcess() { kill9(); }
};

#endif
