// Tests: starts a helper program as the service manager would, with a listening socket as
// descriptor 3 (LISTEN_PID, LISTEN_FDS), its standard error into a file.
#ifndef ZV_SPAWN_ACTIVATED_H
#define ZV_SPAWN_ACTIVATED_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// -1 when it could not start. listenFd < 0: started without a socket.
inline pid_t ZvSpawnActivated(const std::string &program, int listenFd, const std::string &stderrPath,
                              const std::vector<std::pair<std::string, std::string>> &env = {},
                              std::vector<std::string> args = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err >= 0) dup2(err, 2);
  for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
  if (listenFd >= 0) {
    if (listenFd != 3) {
      dup2(listenFd, 3);
    } else {
      fcntl(3, F_SETFD, 0);
    }
    setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
    setenv("LISTEN_FDS", "1", 1);
  }
  std::vector<char *> argv{const_cast<char *>(program.c_str())};
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// The exit status within timeoutMs, or -2 when it still runs (then left running).
inline int ZvWaitExit(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline void ZvStopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

#endif
