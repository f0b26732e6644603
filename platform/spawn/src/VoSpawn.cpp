/*
 * Runs a program by fork and execvp in a new session. VoSpawnDetached forks twice and waits only
 * for the short-lived middle process and the exec's outcome; VoSpawnWatched forks once and leaves
 * a detached thread to wait for the program's end.
 */
#include "Votra/VoSpawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

bool VoSpawnDetached(const std::string &program, const char *argument, int *execError) {
  if (execError) *execError = 0;
  // The grandchild reports a failed exec through a pipe that closes on a successful one.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  // A null argument ends the list early, so the program gets none.
  char *const argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(argument), nullptr};
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    setsid();
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
      }
      execvp(program.c_str(), argv);
      const int error = errno;
      if (write(report[1], &error, sizeof error) < 0) _exit(127);
      _exit(127);
    }
    // Exiting at once orphans the grandchild, so this process never has to reap it; status 1
    // reports a failed second fork.
    _exit(grandchild < 0 ? 1 : 0);
  }
  // Without this the read below would never see end of file after a successful exec.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  if (n > 0) {
    if (execError) *execError = error;
    return false;
  }
  return true;
}

bool VoSpawnWatched(const std::string &program, const char *argument, std::function<void(bool succeeded)> ended) {
  char *const argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(argument), nullptr};
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    execvp(program.c_str(), argv);
    _exit(127);
  }
  std::thread([child, ended = std::move(ended)] {
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    // If waitpid fails, status is still 0 and would pass for success, hence the check of waited.
    if (ended) ended(waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }).detach();
  return true;
}
