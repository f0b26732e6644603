// Tests: runs a program and kills it (SIGKILL) at its n-th file operation, as a crash or a
// power cut at that moment would leave things. The program runs under ptrace in a tracer
// process of its own; the operations counted are those that change files under the watched
// paths (a prefix match, so "/d/jkrc" also covers its temporary "/d/jkrc.XXXXXX"):
//
//   write, pwrite64, writev, pwritev (regular files), fsync, fdatasync, sync_file_range,
//   truncate, ftruncate, rename(at/at2), unlink(at), rmdir, link(at), symlink(at),
//   mkdir(at), and open(at) with O_CREAT or O_TRUNC.
//
// Only those calls stop the program (a seccomp filter hands them to the tracer; every other
// call runs untraced). The program's threads are traced, the processes it starts are not and
// keep the filter, so those calls fail there (ENOSYS): a program run under a plan starts none.
// A crash point stops the thread at the operation's entry, so the operation never happens;
// with torn set a write or pwrite64 at the crash point first writes half its bytes. Running
// with crashAt 0 counts the operations of a whole run: a test then tries every point from 1
// to that count. x86-64 Linux only (ZvCrashPointsAvailable()).
#ifndef ZV_TESTS_SUPPORT_CRASH_POINTS_H
#define ZV_TESTS_SUPPORT_CRASH_POINTS_H

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crash_sample.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ZvCrashPlan {
  std::vector<std::string> argv;
  std::vector<std::string> env;      // "NAME=value" set for the program
  std::vector<std::string> watched;  // path prefixes whose operations count
  std::vector<std::string> exact;    // paths whose own operations count (a folder's fsync)
  uint32_t crashAt = 0;              // 0: never
  bool torn = false;
  int timeoutMs = 60000;
  std::string outputPath;            // standard output and error ("" /dev/null)
};

struct ZvCrashResult {
  bool started = false;
  bool crashed = false;     // killed at crashAt
  bool timedOut = false;    // killed for taking too long
  int exitStatus = -1;      // when it ended by itself
  uint32_t operations = 0;  // operations counted
  std::string last;         // the operation it was killed at
  std::vector<std::string> seen;  // every operation counted (a run without a crash point)
};

inline bool ZvCrashPointsAvailable() {
#if defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

namespace zvcrash {

// What the tracer writes back, then the text of the last operation.
struct Wire {
  bool started, crashed, timedOut;
  int exitStatus;
  uint32_t operations;
};

#if defined(__x86_64__)

inline std::string readLink(const std::string &path) {
  char buf[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

inline std::string fdPath(pid_t tid, long fd) {
  return readLink("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd));
}

inline bool fdIsRegular(pid_t tid, long fd) {
  struct stat st;
  return stat(("/proc/" + std::to_string(tid) + "/fd/" + std::to_string(fd)).c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

// A NUL-terminated string of the tracee.
inline std::string readString(pid_t tid, uint64_t address) {
  std::string out;
  char buf[256];
  while (out.size() < PATH_MAX) {
    iovec local{buf, sizeof buf}, remote{reinterpret_cast<void *>(address + out.size()), sizeof buf};
    ssize_t n = process_vm_readv(tid, &local, 1, &remote, 1, 0);
    if (n <= 0) break;
    const void *nul = std::memchr(buf, 0, static_cast<size_t>(n));
    if (nul) return out + std::string(buf, static_cast<size_t>(static_cast<const char *>(nul) - buf));
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The absolute form of a path argument given with its folder descriptor (AT_FDCWD or -1:
// the working folder).
inline std::string pathArg(pid_t tid, long dirfd, uint64_t address) {
  std::string path = readString(tid, address);
  if (!path.empty() && path[0] == '/') return path;
  std::string base = (dirfd == AT_FDCWD || dirfd < 0) ? readLink("/proc/" + std::to_string(tid) + "/cwd")
                                                      : fdPath(tid, dirfd);
  return base + "/" + path;
}

struct Operation {
  bool counted = false;
  bool tearable = false;
  std::string what;
};

inline bool isWatched(const ZvCrashPlan &plan, const std::string &path) {
  for (const std::string &w : plan.watched)
    if (path.compare(0, w.size(), w) == 0) return true;
  for (const std::string &e : plan.exact)
    if (path == e) return true;
  return false;
}

// What a syscall entry is; args as the kernel received them.
inline Operation classify(pid_t tid, long nr, const uint64_t *a, const ZvCrashPlan &plan) {
  Operation op;
  auto byFd = [&](const char *name, bool regularOnly) {
    long fd = static_cast<long>(a[0]);
    if (regularOnly && !fdIsRegular(tid, fd)) return;
    std::string path = fdPath(tid, fd);
    if (!isWatched(plan, path)) return;
    op.counted = true;
    op.what = std::string(name) + " " + path;
  };
  auto byPath = [&](const char *name, long dirfd, uint64_t address) {
    std::string path = pathArg(tid, dirfd, address);
    if (!isWatched(plan, path)) return false;
    op.counted = true;
    op.what = std::string(name) + " " + path;
    return true;
  };
  auto twoPaths = [&](const char *name, long dirfd1, uint64_t p1, long dirfd2, uint64_t p2) {
    std::string from = pathArg(tid, dirfd1, p1), to = pathArg(tid, dirfd2, p2);
    if (!isWatched(plan, from) && !isWatched(plan, to)) return;
    op.counted = true;
    op.what = std::string(name) + " " + from + " -> " + to;
  };
  switch (nr) {
    case SYS_write:
    case SYS_pwrite64:
      byFd("write", true);
      op.tearable = op.counted && a[2] >= 2;
      break;
    case SYS_writev:
    case SYS_pwritev:
    case SYS_pwritev2: byFd("writev", true); break;
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_sync_file_range: byFd("fsync", false); break;
    case SYS_ftruncate: byFd("ftruncate", false); break;
    case SYS_truncate: byPath("truncate", AT_FDCWD, a[0]); break;
    case SYS_rename: twoPaths("rename", AT_FDCWD, a[0], AT_FDCWD, a[1]); break;
    case SYS_renameat:
    case SYS_renameat2:
      twoPaths("rename", static_cast<int>(a[0]), a[1], static_cast<int>(a[2]), a[3]);
      break;
    case SYS_link: twoPaths("link", AT_FDCWD, a[0], AT_FDCWD, a[1]); break;
    case SYS_linkat: twoPaths("link", static_cast<int>(a[0]), a[1], static_cast<int>(a[2]), a[3]); break;
    case SYS_symlink: byPath("symlink", AT_FDCWD, a[1]); break;
    case SYS_symlinkat: byPath("symlink", static_cast<int>(a[1]), a[2]); break;
    case SYS_unlink: byPath("unlink", AT_FDCWD, a[0]); break;
    case SYS_rmdir: byPath("rmdir", AT_FDCWD, a[0]); break;
    case SYS_unlinkat: byPath("unlink", static_cast<int>(a[0]), a[1]); break;
    case SYS_mkdir: byPath("mkdir", AT_FDCWD, a[0]); break;
    case SYS_mkdirat: byPath("mkdir", static_cast<int>(a[0]), a[1]); break;
    case SYS_creat: byPath("creat", AT_FDCWD, a[0]); break;
    case SYS_open:
      if (a[1] & (O_CREAT | O_TRUNC)) byPath("open", AT_FDCWD, a[0]);
      break;
    case SYS_openat:
      if (a[2] & (O_CREAT | O_TRUNC)) byPath("open", static_cast<int>(a[0]), a[1]);
      break;
    default: break;
  }
  return op;
}

// The system calls classify() may count: a seccomp filter stops the program at these
// (open and openat only with O_CREAT or O_TRUNC) and lets every other call run.
inline std::vector<sock_filter> countedCallsFilter() {
  const long always[] = {SYS_write,     SYS_pwrite64,   SYS_writev,          SYS_pwritev,  SYS_pwritev2,
                         SYS_fsync,     SYS_fdatasync,  SYS_sync_file_range, SYS_ftruncate, SYS_truncate,
                         SYS_rename,    SYS_renameat,   SYS_renameat2,       SYS_link,     SYS_linkat,
                         SYS_symlink,   SYS_symlinkat,  SYS_unlink,          SYS_rmdir,    SYS_unlinkat,
                         SYS_mkdir,     SYS_mkdirat,    SYS_creat};
  const uint32_t creating = O_CREAT | O_TRUNC;
  const uint32_t argLow1 = offsetof(seccomp_data, args) + 8, argLow2 = offsetof(seccomp_data, args) + 16;
  std::vector<sock_filter> f;
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  for (long nr : always) {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  }
  // open: flags in the second argument; openat: in the third.
  for (auto [nr, flags] : {std::pair<long, uint32_t>{SYS_open, argLow1}, {SYS_openat, argLow2}}) {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 4));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, creating, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return f;
}

// In a new child: output to plan.outputPath, the plan's environment, then the program; traced,
// it first stops for the tracer and installs the filter of the calls counted.
[[noreturn]] inline void execChild(const ZvCrashPlan &plan, bool traced) {
  int fd = open(plan.outputPath.empty() ? "/dev/null" : plan.outputPath.c_str(),
                O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
  }
  for (const std::string &e : plan.env) putenv(const_cast<char *>(e.c_str()));
  // The leak checker stops the program's threads with ptrace, which a traced program
  // cannot: under the address sanitizer its check at exit would fail every run. (The untraced
  // start after a crash has it off too, as the program's runs all do here.)
  std::string asan = "detect_leaks=0";
  if (const char *given = getenv("ASAN_OPTIONS"); given && *given) asan = std::string(given) + ":" + asan;
  setenv("ASAN_OPTIONS", asan.c_str(), 1);
  std::vector<char *> argv;
  for (const std::string &a : plan.argv) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  if (traced) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);  // the tracer sets its options
    std::vector<sock_filter> filter = countedCallsFilter();
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      _exit(126);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

// The tracer: runs in a process of its own (so that waiting for any child sees only the
// traced program) and writes its result to out.
[[noreturn]] inline void tracer(const ZvCrashPlan &plan, int out) {
  ZvCrashResult result;
  auto send = [&] {
    Wire w{result.started, result.crashed, result.timedOut, result.exitStatus, result.operations};
    std::string text = result.last;
    for (const std::string &op : result.seen) text += "\n" + op;
    (void)!write(out, &w, sizeof w);
    (void)!write(out, text.data(), text.size());
    _exit(0);
  };
  pid_t pid = fork();
  if (pid == 0) execChild(plan, true);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) send();
  result.started = true;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_TRACESECCOMP |
             PTRACE_O_EXITKILL);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::atomic<bool> timedOut{false};
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!ended.wait_for(lock, std::chrono::milliseconds(plan.timeoutMs), [&] { return done; })) {
      timedOut = true;
      kill(pid, SIGKILL);
    }
  });
  std::map<pid_t, bool> killAtExit;
  for (;;) {
    pid_t tid = waitpid(-1, &status, __WALL);
    if (tid < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (tid == pid) {
        if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
        break;
      }
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    int sig = WSTOPSIG(status);
    int deliver = 0;
    const bool seccompStop = sig == SIGTRAP && (status >> 16) == PTRACE_EVENT_SECCOMP;
    if (seccompStop || sig == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void *>(sizeof info), &info) > 0) {
        if (info.op == PTRACE_SYSCALL_INFO_SECCOMP && !result.crashed) {
          uint64_t args[6];
          for (int i = 0; i < 6; ++i) args[i] = info.seccomp.args[i];
          Operation op = classify(tid, static_cast<long>(info.seccomp.nr), args, plan);
          if (op.counted && plan.crashAt == 0) result.seen.push_back(op.what);
          if (op.counted && ++result.operations == plan.crashAt) {
            result.crashed = true;
            result.last = op.what;
            if (plan.torn && op.tearable) {
              user_regs_struct regs;
              ptrace(PTRACE_GETREGS, tid, nullptr, &regs);
              regs.rdx /= 2;
              ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
              killAtExit[tid] = true;
              result.last += " (half)";
            } else {
              kill(pid, SIGKILL);
            }
          }
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && killAtExit[tid]) {
          kill(pid, SIGKILL);
        }
      }
    } else if (sig == SIGTRAP && (status >> 16) != 0) {
      deliver = 0;  // clone or exec event
    } else if (sig == SIGSTOP) {
      deliver = 0;  // a new thread's first stop
    } else {
      deliver = sig;
    }
    // A thread whose write was halved runs on to that call's exit; the others to the next
    // call the filter stops.
    ptrace(killAtExit[tid] ? PTRACE_SYSCALL : PTRACE_CONT, tid, nullptr,
           reinterpret_cast<void *>(static_cast<intptr_t>(deliver)));
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  ended.notify_all();
  watchdog.join();
  result.timedOut = timedOut;
  if (result.timedOut) result.crashed = false;
  send();
  _exit(0);
}

#endif

}  // namespace zvcrash

// Runs the plan; waits until the program has ended or was killed.
inline ZvCrashResult ZvRunWithCrashPoint(const ZvCrashPlan &plan) {
  ZvCrashResult result;
#if defined(__x86_64__)
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  pid_t tracer = fork();
  if (tracer == 0) {
    close(fds[0]);
    zvcrash::tracer(plan, fds[1]);
  }
  close(fds[1]);
  std::string bytes;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (tracer > 0) waitpid(tracer, nullptr, 0);
  zvcrash::Wire w{};
  if (bytes.size() >= sizeof w) {
    std::memcpy(&w, bytes.data(), sizeof w);
    result.started = w.started;
    result.crashed = w.crashed;
    result.timedOut = w.timedOut;
    result.exitStatus = w.exitStatus;
    result.operations = w.operations;
    std::string text = bytes.substr(sizeof w);
    size_t line = text.find('\n');
    result.last = text.substr(0, line);
    while (line != std::string::npos) {
      size_t next = text.find('\n', line + 1);
      result.seen.push_back(text.substr(line + 1, next == std::string::npos ? std::string::npos : next - line - 1));
      line = next;
    }
  }
#else
  (void)plan;
#endif
  return result;
}

// Runs the plan's program to its end without tracing it (the run after a crash, whose
// operations are not counted): its exit status, or -1 when it did not end by itself.
inline int ZvRunToEnd(const ZvCrashPlan &plan) {
#if defined(__x86_64__)
  pid_t pid = fork();
  if (pid == 0) zvcrash::execChild(plan, false);
  int status = 0;
  if (pid < 0) return -1;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
  (void)plan;
  return -1;
#endif
}

// The crash points a test tries of a whole run: those of 1..whole.operations that take(n)
// accepts, in order, sampled as ZvCrashPointSample does.
template <class Take>
std::vector<uint32_t> ZvCrashPointsToTry(const ZvCrashResult &whole, Take take) {
  std::vector<uint32_t> points;
  for (uint32_t n = 1; n <= whole.operations; ++n)
    if (take(n)) points.push_back(n);
  return ZvCrashPointSample(std::move(points));
}
inline std::vector<uint32_t> ZvCrashPointsToTry(const ZvCrashResult &whole) {
  return ZvCrashPointSample(whole.operations);
}

#endif
