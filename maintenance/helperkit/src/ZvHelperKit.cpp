/*
 * Runs the helper side and the client side of object calls over a local socket, and gives both the
 * file, process and signature checks they rest on. The server is one poll loop: it reads a peer's
 * frames, parks a call that needs an action until its check answers, runs the handler, then queues
 * the reply and sends what the socket takes. All state about a peer sits in one map keyed by
 * descriptor, which only the loop's thread may touch. The remaining functions keep no state
 * between calls; most of them build on a path cleaned first or on descriptors opened without
 * following links.
 */
#include "ZvHelperKit.h"

#include "Votra/VoFileDefaults.h"
#include "ZvIpc.h"
#include "ZvLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

extern char **environ;

namespace {

const char *const kTag = "helperkit";
using Clock = std::chrono::steady_clock;

std::string root() { return VoFileDefaults::sysRoot(); }

}  // namespace

std::string ZvHelperSocketPath(const std::string &service) { return root() + "/run/zorivane2/" + service + ".socket"; }

// The variables are judged before they are removed, because the strings from getenv belong to the
// environment. A LISTEN_PID of another process means that they were inherited by accident and
// descriptor 3 is something else, hence -1. Once removed, a second call also gives -1.
int ZvHelperTakeListenFd() {
  const char *pid = std::getenv("LISTEN_PID");
  const char *fds = std::getenv("LISTEN_FDS");
  bool ours = pid && fds && std::strtol(pid, nullptr, 10) == getpid() && std::strtol(fds, nullptr, 10) >= 1;
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  if (!ours) return -1;
  int fd = 3;
  int type = 0;
  socklen_t len = sizeof type;
  // Descriptor 3 has to be a stream socket; anything else, a plain file for instance, is turned
  // down before its flags are touched.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The server's accept loop ends only when accept4 fails, so on a blocking socket it would hang
  // once the last waiting connection was taken.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

int ZvHelperListenAt(const std::string &path) { return ZvIpcListenAtPath(path, 16); }

// ---- server

struct ZvHelperServer::Impl {
  int listenFd;
  std::string protocol;
  Handler handler;
  ZvHelperLimits limits;
  // The authorizer is borrowed, not owned: it has to live as long as the server can still start
  // checks with it.
  struct Requirement {
    std::function<std::string(const ZvPlistValue::Array &)> actionOf;
    ZvAuthorizer *authorizer;
  };
  std::map<std::string, Requirement> required;
  std::function<void(const ZvHelperPeer &)> closed;
  // A call that waits for its authorization; the connection is not read meanwhile.
  struct Pending {
    uint32_t id = 0;
    std::string selector;
    ZvPlistValue::Array args;
    std::unique_ptr<ZvAuthorizationCheck> check;  // null while no check may start yet
    Clock::time_point started;
  };
  // What the loop knows of one connection. At most one call is pending at a time, and while it is,
  // or while the writer holds replies, no further frame is taken from the reader. That keeps a
  // peer's calls answered in the order they were sent.
  struct Client {
    ZvIpcFrameReader reader;
    ZvHelperPeer peer;
    bool trusted = false;  // a call of it was authorized
    Clock::time_point lastActive;
    std::unique_ptr<Pending> pending;
    ZvIpcFrameWriter writer;  // replies the peer has not taken yet
    Clock::time_point stalledSince;  // since when the writer has waited for the peer
  };
  std::map<int, Client> clients;
  // Counts up and is not reset, so a number stays unique though descriptors and process ids are
  // reused. It starts at 1, which leaves 0 for a peer without a connection.
  uint64_t nextConnection = 1;

  explicit Impl(int fd, std::string p, Handler h, ZvHelperLimits l)
      : listenFd(fd), protocol(std::move(p)), handler(std::move(h)), limits(l) {}

  // Counts calls whose check exists; calls still waiting for a free place have a null check and do
  // not count.
  size_t runningChecks() const {
    size_t n = 0;
    for (const auto &entry : clients)
      if (entry.second.pending && entry.second.pending->check) ++n;
    return n;
  }

  // The peer is copied first because erasing destroys it. The callback comes last, when the
  // connection is out of the map and closed, so connectionCount() no longer includes it. Erasing
  // invalidates the iterator, so loops over clients collect descriptors and drop them afterwards.
  void drop(int fd) {
    auto it = clients.find(fd);
    if (it == clients.end()) return;
    ZvHelperPeer peer = it->second.peer;
    clients.erase(it);  // a running check ends with it
    close(fd);
    if (closed) closed(peer);
  }

  // Takes every waiting connection in one go. The credentials come from the kernel, not from
  // anything the peer sends. With the default limits, a user with 4 open connections is refused
  // the fifth, and a 33rd connection is refused whoever asks.
  void accept() {
    for (int fd; (fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
      ucred cred{};
      socklen_t len = sizeof cred;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        close(fd);
        continue;
      }
      size_t sameUser = 0;
      for (const auto &entry : clients)
        if (entry.second.peer.uid == cred.uid) ++sameUser;
      if (clients.size() >= limits.maxConnections || sameUser >= limits.maxConnectionsPerUser) {
        ZvLog(ZvLogWarning, kTag, "connection of pid %d refused: too many connections", cred.pid);
        close(fd);
        continue;
      }
      // The reader starts with the small frame limit; advanceChecks raises it after the first
      // granted call, so a stranger cannot make the helper buffer a full-size message.
      Client client{ZvIpcFrameReader(limits.maxUnauthorizedFrame), {}, false, Clock::now(), nullptr,
                    ZvIpcFrameWriter(limits.maxQueuedReplyBytes), {}};
      client.peer.pid = cred.pid;
      client.peer.uid = cred.uid;
      client.peer.connection = nextConnection++;
      clients.emplace(fd, std::move(client));
    }
  }

  // Queues the answer and sends what the socket takes now, never waiting for the peer;
  // false when the connection is to be dropped (gone, or its queue is full).
  bool reply(int fd, Client &client, uint32_t id, const ZvPlistValue &result) {
    // A message of another kind expects no answer; its result is discarded and the connection
    // stays.
    if (id != kZvIpcObjectSync) return true;
    std::vector<uint8_t> out;
    if (!ZvIpcObjectEncodeReply(result, &out)) return false;
    if (!client.writer.queue(id, out.data(), out.size())) {
      ZvLog(ZvLogWarning, kTag, "connection of pid %d dropped: it does not take its replies", client.peer.pid);
      return false;
    }
    return flush(fd, client);
  }

  // Keeps the stall clock that expireIdle reads. The clock is cleared when everything was sent,
  // set when a wait begins, and set again when the queue shrank. A peer that takes bytes slowly is
  // therefore kept, while one that takes none runs into stalledReplyMs.
  bool flush(int fd, Client &client) {
    const size_t before = client.writer.queued();
    ZvIpcFrameWriter::Result r = client.writer.flush(fd);
    if (r == ZvIpcFrameWriter::kError) return false;
    if (r == ZvIpcFrameWriter::kSent) client.stalledSince = Clock::time_point();
    else if (client.writer.queued() != before || client.stalledSince == Clock::time_point())
      client.stalledSince = Clock::now();  // the peer took some: its time starts again
    return true;
  }

  // An exception from the handler becomes an empty value as the answer, so one failing call
  // neither ends the loop nor leaves its caller without a reply.
  ZvPlistValue call(const std::string &selector, const ZvPlistValue::Array &args, const ZvHelperPeer &peer) {
    try {
      return handler(selector, args, peer);
    } catch (const std::exception &e) {
      ZvLog(ZvLogError, kTag, "%s : %s", selector.c_str(), e.what());
      return ZvPlistValue();
    }
  }

  // Handles the frames read from fd until one waits for its authorization; false when the
  // connection is to be dropped.
  bool serveFrames(int fd, Client &client, int *handled) {
    uint32_t id = 0;
    std::vector<uint8_t> body;
    // Replies not yet taken hold the peer's further calls back.
    while (!client.pending && client.writer.queued() == 0 && client.reader.next(&id, &body)) {
      std::string selector;
      ZvPlistValue::Array args;
      if (!ZvIpcObjectDecodeCall(body.data(), body.size(), &selector, &args)) {
        ZvLog(ZvLogWarning, kTag, "malformed message from pid %d", client.peer.pid);
        return false;
      }
      ZvPlistValue result;
      // Answered here without the handler and ahead of the requirements, so a client can ask for
      // the protocol before any authorization.
      if (selector == kZvIpcConformsSelector) {
        const std::string *p = args.empty() ? nullptr : args[0].stringValue();
        result = ZvPlistValue::boolean(p && *p == protocol);
      } else if (required.count(selector) != 0) {
        // Only parks the call. The check is started by advanceChecks, which also keeps the number
        // of running checks within the limit.
        client.pending = std::make_unique<Pending>();
        client.pending->id = id;
        client.pending->selector = std::move(selector);
        client.pending->args = std::move(args);
        return true;
      } else {
        ZvHelperPeer peer = client.peer;
        result = call(selector, args, peer);
        ++*handled;
      }
      if (!reply(fd, client, id, result)) return false;
    }
    return true;
  }

  // Starts the checks that may start and answers the calls whose checks have answered.
  void advanceChecks(int *handled) {
    Clock::time_point now = Clock::now();
    std::vector<int> gone;
    for (auto &[fd, client] : clients) {
      Pending *p = client.pending.get();
      if (!p) continue;
      if (!p->check) {
        if (runningChecks() >= limits.maxPendingChecks) continue;
        const Requirement &r = required.at(p->selector);
        // The action is worked out from the arguments stored with the call, the same ones the
        // handler gets later, so what was authorized is what is carried out.
        p->check = r.authorizer->begin(client.peer, r.actionOf(p->args));
        p->started = now;
      }
      std::optional<bool> answer = p->check->result();
      // A check out of time counts as a refusal: the handler still runs, with authorized false,
      // and the caller gets an answer. The check itself ends when done is destroyed at the end of
      // this round.
      if (!answer && now - p->started >= std::chrono::milliseconds(limits.checkTimeoutMs)) {
        ZvLog(ZvLogWarning, kTag, "authorization of pid %d timed out", client.peer.pid);
        answer = false;
      }
      if (!answer) continue;
      // Moved out before the handler runs, so that the connection is free again and serveFrames
      // below may park its next call.
      std::unique_ptr<Pending> done = std::move(client.pending);
      // Trust only lifts the frame limit and the idle time-out for this connection. It does not
      // grant later calls: each is checked anew.
      if (*answer && !client.trusted) {
        client.trusted = true;
        client.reader.setMaxLength(kZvIpcMaxFrame);
      }
      // The answer goes into a copy. The peer kept with the connection stays unauthorized, so the
      // grant cannot leak into the next call or into the close callback.
      ZvHelperPeer peer = client.peer;
      peer.authorized = *answer;
      ZvPlistValue result = call(done->selector, done->args, peer);
      ++*handled;
      client.lastActive = Clock::now();
      if (!reply(fd, client, done->id, result) || !serveFrames(fd, client, handled)) gone.push_back(fd);
    }
    for (int fd : gone) drop(fd);
  }

  // Closes the unauthorized connections that stayed silent too long; the milliseconds
  // until the next one would be due (-1: none).
  int expireIdle() {
    Clock::time_point now = Clock::now();
    std::vector<int> gone;
    int next = -1;
    for (auto &[fd, client] : clients) {
      Clock::time_point due;
      if (client.writer.queued() > 0) {
        due = client.stalledSince + std::chrono::milliseconds(limits.stalledReplyMs);
      } else if (client.trusted || client.pending) {
        continue;
      } else {
        due = client.lastActive + std::chrono::milliseconds(limits.idleUnauthorizedMs);
      }
      if (due <= now) {
        gone.push_back(fd);
      } else {
        // The extra millisecond keeps the wait above zero when less than one is left, so the loop
        // sleeps instead of spinning until the time is due.
        int left = ZvIpcRemainingMs(due) + 1;
        next = next < 0 ? left : std::min(next, left);
      }
    }
    for (int fd : gone) {
      const Client &client = clients.at(fd);
      if (client.writer.queued() > 0)
        ZvLog(ZvLogWarning, kTag, "connection of pid %d dropped: it took no reply for %d ms", client.peer.pid,
              limits.stalledReplyMs);
      else
        ZvLog(ZvLogInfo, kTag, "idle connection of pid %d closed", client.peer.pid);
      drop(fd);
    }
    return next;
  }

  // One round advances checks, closes silent connections, polls, and serves what is ready. The
  // poll waits for the nearest of the caller's deadline, the next expiry and the checks' needs.
  // With once set it returns after a round that handled something, which may be more than one
  // message; a timeoutMs of 0 still polls once.
  bool run(int timeoutMs, bool once) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      int handled = 0;
      advanceChecks(&handled);
      if (once && handled > 0) return true;
      int wait = timeoutMs < 0 ? -1 : ZvIpcRemainingMs(deadline);
      auto sooner = [&wait](int ms) {
        if (ms >= 0) wait = wait < 0 ? ms : std::min(wait, ms);
      };
      sooner(expireIdle());
      // fds and owners run in parallel: owners[i] is the client to serve when fds[i] is ready, or
      // -1 for the listener and for check descriptors. Each client is polled for one thing only:
      // for writing while replies wait, for reading when idle, for its check while a call is
      // pending.
      std::vector<pollfd> fds{{listenFd, POLLIN, 0}};
      std::vector<int> owners{-1};
      for (auto &[fd, client] : clients) {
        if (client.writer.queued() > 0) {
          fds.push_back({fd, POLLOUT, 0});
          owners.push_back(fd);
        } else if (!client.pending) {
          fds.push_back({fd, POLLIN, 0});
          owners.push_back(fd);
        } else if (client.pending->check) {
          int checkFd = client.pending->check->fd();
          // A check without a descriptor is asked again shortly.
          if (checkFd >= 0) {
            // The check's descriptor only wakes the loop; the answer is fetched by advanceChecks
            // at the start of the next round.
            fds.push_back({checkFd, POLLIN, 0});
            owners.push_back(-1);
          } else {
            sooner(50);
          }
          // Bounds the wait even if the check stays silent, so that advanceChecks gets to turn it
          // into a refusal.
          sooner(limits.checkTimeoutMs);
        }
      }
      int n = poll(fds.data(), fds.size(), wait);
      // An interrupted poll is no failure, but its revents mean nothing; the n > 0 conditions
      // below skip them.
      if (n < 0 && errno != EINTR) return false;
      // Accepting comes before any drop of this round. A descriptor number freed below therefore
      // cannot be given to a new connection while the old one's events are still in fds.
      if (n > 0 && (fds[0].revents & POLLIN)) accept();
      for (size_t i = 1; n > 0 && i < fds.size(); ++i) {
        int fd = owners[i];
        if (fd < 0 || !fds[i].revents) continue;
        auto it = clients.find(fd);
        if (it == clients.end()) continue;
        Client &client = it->second;
        client.lastActive = Clock::now();
        if (client.writer.queued() > 0) {
          // The peer took some replies: send the rest, then go on with what it sent.
          if (!flush(fd, client) || (fds[i].revents & (POLLERR | POLLHUP) && client.writer.queued() > 0) ||
              !serveFrames(fd, client, &handled))
            drop(fd);
          continue;
        }
        // Frames that arrived before the peer closed are still served before the result of the
        // read is looked at. A closed peer whose call now waits for authorization is kept until
        // that call is answered.
        ZvIpcFrameReader::Result r = client.reader.feed(fd);
        bool keep = serveFrames(fd, client, &handled);
        if (!keep || r == ZvIpcFrameReader::kError || (r == ZvIpcFrameReader::kClosed && !client.pending)) drop(fd);
      }
      if (once && handled > 0) return true;
      if (timeoutMs >= 0 && ZvIpcRemainingMs(deadline) == 0) return false;
    }
  }
};

ZvHelperServer::ZvHelperServer(int listenFd, std::string protocol, Handler handler, ZvHelperLimits limits)
    : m(new Impl(listenFd, std::move(protocol), std::move(handler), limits)) {}

// Closes the client descriptors only: the listening socket stays with whoever passed it in, and
// the close callback is not run. Checks still running end when the map is destroyed.
ZvHelperServer::~ZvHelperServer() {
  for (auto &entry : m->clients) close(entry.first);
}

// Wraps the fixed action in a function so that both forms are stored alike. A second requirement
// for the same selector replaces the first.
void ZvHelperServer::requireAuthorization(const std::string &selector, const std::string &action,
                                          ZvAuthorizer *authorizer) {
  m->required[selector] = Impl::Requirement{[action](const ZvPlistValue::Array &) { return action; }, authorizer};
}

void ZvHelperServer::requireAuthorization(const std::string &selector,
                                          std::function<std::string(const ZvPlistValue::Array &args)> actionOf,
                                          ZvAuthorizer *authorizer) {
  m->required[selector] = Impl::Requirement{std::move(actionOf), authorizer};
}

void ZvHelperServer::onClose(std::function<void(const ZvHelperPeer &)> closed) { m->closed = std::move(closed); }

bool ZvHelperServer::runOnce(int timeoutMs) { return m->run(timeoutMs, true); }
void ZvHelperServer::runFor(int timeoutMs) { m->run(timeoutMs, false); }
size_t ZvHelperServer::connectionCount() const { return m->clients.size(); }
size_t ZvHelperServer::pendingCalls() const {
  size_t n = 0;
  for (const auto &entry : m->clients)
    if (entry.second.pending) ++n;
  return n;
}

// ---- client

bool ZvHelperClient::connect(const std::string &path, const std::string &protocol, int timeoutMs) {
  close();
  m_fd = ZvIpcConnectPath(path, timeoutMs);
  if (m_fd < 0) return false;
  std::optional<ZvPlistValue> answer = call(kZvIpcConformsSelector, {ZvPlistValue::string(protocol)}, timeoutMs);
  if (answer && *answer == ZvPlistValue::boolean(true)) return true;
  close();
  return false;
}

void ZvHelperClient::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

std::optional<ZvPlistValue> ZvHelperClient::call(const std::string &selector, ZvPlistValue::Array args,
                                                 int timeoutMs) {
  if (m_fd < 0) return std::nullopt;
  std::optional<ZvPlistValue> result =
      ZvIpcObjectCallOn(m_fd, selector, args, timeoutMs < 0 ? 24 * 3600 * 1000 : timeoutMs);
  // After a failure an answer may still be on its way; on a kept connection it could be taken for
  // the answer to the next call.
  if (!result) close();
  return result;
}

// ---- authorizer

namespace {

// An answer known from the start. With no descriptor to poll, it has to be asked with result(),
// which the server does right after begin().
class DecidedCheck : public ZvAuthorizationCheck {
 public:
  explicit DecidedCheck(bool answer) : m_answer(answer) {}
  int fd() const override { return -1; }
  std::optional<bool> result() override { return m_answer; }

 private:
  bool m_answer;
};

// A checking program's exit status: 0 grants.
class ProcessCheck : public ZvAuthorizationCheck {
 public:
  explicit ProcessCheck(pid_t pid) : m_pid(pid), m_fd(ZvIpcOpenProcessFd(pid)) {}
  // Reached with a live child when the connection ended or the check timed out. The wait after
  // SIGTERM reaps the child, so no zombie is left behind.
  ~ProcessCheck() override {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    if (m_fd >= 0) close(m_fd);
  }
  int fd() const override { return m_answer ? -1 : m_fd; }
  std::optional<bool> result() override {
    if (m_answer || m_pid <= 0) return m_answer;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return std::nullopt;
    if (r < 0 && errno == EINTR) return std::nullopt;
    // Anything but a normal exit with 0 refuses: another status, death by a signal, or a failed
    // wait.
    m_answer = r == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The id may be given to another process once the child is reaped; clearing it keeps the
    // destructor from signalling that one.
    m_pid = -1;
    return m_answer;
  }

 private:
  pid_t m_pid;
  int m_fd;
  std::optional<bool> m_answer;
};

// Grants every action, none, or only those named.
class FixedAuthorizer : public ZvAuthorizer {
 public:
  explicit FixedAuthorizer(bool allow, std::vector<std::string> only = {}) : m_allow(allow), m_only(std::move(only)) {}
  bool authorize(const ZvIpcPeer &, const std::string &action) override {
    // An empty list means every action, so a caller with a list that named nothing must pass allow
    // as false.
    return m_allow && (m_only.empty() || std::find(m_only.begin(), m_only.end(), action) != m_only.end());
  }

 private:
  bool m_allow;
  std::vector<std::string> m_only;
};

class PolkitAuthorizer : public ZvAuthorizer {
 public:
  // The blocking form, built on begin(). The 50 ms limit matters when the check has no descriptor:
  // poll then watches nothing and serves as a pause between questions.
  bool authorize(const ZvIpcPeer &peer, const std::string &action) override {
    std::unique_ptr<ZvAuthorizationCheck> check = begin(peer, action);
    for (;;) {
      if (std::optional<bool> answer = check->result()) return *answer;
      pollfd p{check->fd(), POLLIN, 0};
      poll(&p, check->fd() >= 0 ? 1 : 0, 50);
    }
  }
  std::unique_ptr<ZvAuthorizationCheck> begin(const ZvIpcPeer &peer, const std::string &action) override {
    // Two cases need no program: a peer without a usable process id is refused, and root is
    // granted because it could do the work itself.
    if (peer.pid <= 0) return std::make_unique<DecidedCheck>(false);
    if (peer.uid == 0) return std::make_unique<DecidedCheck>(true);
    // pid,start-time,uid pins the process so that a reused pid is not authorized.
    std::ifstream stat("/proc/" + std::to_string(peer.pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or ')', so the fields are
    // counted from the last ')'. A process that is already gone gives an empty line and is
    // refused.
    size_t close = line.rfind(')');
    if (close == std::string::npos) return std::make_unique<DecidedCheck>(false);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // The text after ") " begins with field 3, the state. Twenty reads, for i from 3 to 22, leave
    // field 22 in field: the start time.
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    std::string process = std::to_string(peer.pid) + "," + field + "," + std::to_string(peer.uid);
    std::vector<std::string> argv{"/usr/bin/pkcheck", "--action-id", action, "--process", process,
                                  "--allow-user-interaction"};
    std::vector<char *> args;
    // These pointers refer to the strings in argv, which must not change or go away before
    // posix_spawn returns.
    for (std::string &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A checker that cannot be started refuses rather than grants.
    if (rc != 0) return std::make_unique<DecidedCheck>(false);
    return std::make_unique<ProcessCheck>(pid);
  }
};

}  // namespace

std::unique_ptr<ZvAuthorizationCheck> ZvAuthorizer::begin(const ZvIpcPeer &peer, const std::string &action) {
  return std::make_unique<DecidedCheck>(authorize(peer, action));
}

std::unique_ptr<ZvAuthorizer> ZvAuthorizer::make() {
  const char *fixed = std::getenv("ZORIVANE2_AUTHORIZER");
  // Only where nothing real is at stake: an unprivileged helper or a test root.
  if (fixed && (geteuid() != 0 || !VoFileDefaults::sysRoot().empty())) {
    if (std::strcmp(fixed, "allow") == 0) return std::make_unique<FixedAuthorizer>(true);
    if (std::strcmp(fixed, "deny") == 0) return std::make_unique<FixedAuthorizer>(false);
    // Empty names are skipped: "allow:a,,b" grants a and b. "allow:" alone leaves the list empty,
    // and the flag passed below is then false, so it grants nothing instead of everything.
    if (std::strncmp(fixed, "allow:", 6) == 0) {
      std::vector<std::string> only;
      std::string list = fixed + 6;
      for (size_t at = 0; at <= list.size();) {
        size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) only.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
      return std::make_unique<FixedAuthorizer>(!only.empty(), only);
    }
  }
  return std::make_unique<PolkitAuthorizer>();
}

// ---- paths

std::vector<std::string> ZvProductSystemFolders() {
  std::string r = root();
  return {r + "/usr/share/zorivane2",       r + "/usr/lib/zorivane2",       r + "/usr/libexec/zorivane2",
          r + "/usr/local/share/zorivane2", r + "/usr/local/lib/zorivane2", r + "/usr/local/libexec/zorivane2",
          r + "/opt/zorivane2",             r + "/etc/zorivane2",           r + "/var/lib/zorivane2"};
}

// Bad parts are refused, not resolved, since what ".." leads to depends on links on the disk.
// "/a/b/" gives "/a/b", because its one empty part is the last; "/a//b" gives nothing, because its
// empty part is in the middle. "/" stays "/".
std::string ZvCleanAbsolutePath(const std::string &path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
  std::string out;
  size_t i = 1;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "." || part == "..") return {};
    if (part.empty() && j != path.size()) return {};
    if (!part.empty()) out += "/" + part;
    i = j + 1;
  }
  return out.empty() ? "/" : out;
}

// The character after the folder's name must be '/', so "/opt/zorivane2x" is not inside
// "/opt/zorivane2". The length condition excludes the folder itself, with or without a trailing
// slash.
bool ZvPathIsInside(const std::string &path, const std::string &folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Compares names only and does not look at the disk; links on the way are the business of
// ZvParentsHaveNoLinks.
bool ZvPathInProductFolders(const std::string &path) {
  std::string clean = ZvCleanAbsolutePath(path);
  if (clean.empty()) return false;
  for (const std::string &folder : ZvProductSystemFolders())
    if (clean == folder || ZvPathIsInside(clean, folder)) return true;
  return false;
}

bool ZvParentsHaveNoLinks(const std::string &path) {
  std::string clean = ZvCleanAbsolutePath(path);
  if (clean.empty()) return false;
  // For "/a/b/c" this looks at "/a" and "/a/b" but not at the item itself. A parent that does not
  // exist ends the walk with true, as nothing below it can be a link either.
  for (size_t i = 1; (i = clean.find('/', i)) != std::string::npos; ++i) {
    struct stat st;
    if (lstat(clean.substr(0, i).c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

namespace {

// Empties the folder behind dirFd, which stays open and belongs to the caller. It goes on after a
// failure so that as much as possible is removed, and reports the failure at the end.
bool removeBelow(int dirFd) {
  // closedir closes the descriptor it was given, so it gets a duplicate; dirFd is still needed for
  // the removals below.
  DIR *dir = fdopendir(dup(dirFd));
  if (!dir) return false;
  bool ok = true;
  // The names are collected before anything is removed, because changing a folder while readdir
  // walks it can make entries be skipped. It also leaves just one open descriptor per level during
  // the recursion.
  std::vector<std::string> names;
  while (dirent *e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  for (const std::string &name : names) {
    // Plain removal comes first: it works for files and for links themselves and fails on a
    // folder. Only what it could not remove is opened, and O_NOFOLLOW makes that fail if a link
    // has taken the name meanwhile.
    if (unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      ok = false;
      continue;
    }
    ok = removeBelow(sub) && ok;
    close(sub);
    if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  }
  return ok;
}

}  // namespace

bool ZvRemoveTreeNoFollow(const std::string &path) {
  std::string clean = ZvCleanAbsolutePath(path);
  if (clean.empty() || clean == "/") return false;
  // Walk the parents one component at a time without following links.
  int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t start = 1;
  size_t slash;
  // Each step opens the next folder relative to the one already held, so renaming or replacing a
  // parent during the walk cannot lead the removal elsewhere.
  while ((slash = clean.find('/', start)) != std::string::npos) {
    int next = openat(fd, clean.substr(start, slash - start).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    // A missing parent means that nothing is at path, which counts as success; a link or a file in
    // its place is a failure.
    if (next < 0) return errno == ENOENT;
    fd = next;
    start = slash + 1;
  }
  std::string leaf = clean.substr(start);
  bool ok = true;
  if (unlinkat(fd, leaf.c_str(), 0) != 0 && errno != ENOENT) {
    int sub = openat(fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
      // The result is not needed here: if anything is left inside, removing the folder itself
      // fails two lines below.
      removeBelow(sub);
      close(sub);
      if (unlinkat(fd, leaf.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    } else {
      ok = false;
    }
  }
  struct stat st;
  // Success is decided by looking again: only a leaf that is verifiably absent gives true,
  // whatever the steps above reported.
  ok = ok && fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  close(fd);
  return ok;
}

// The prefix must be followed by a dot and at least one more character:
// "jp.pellavorni.Zorivane2.Update" passes, the bare prefix and "jp.pellavorni.Zorivane2X.Update"
// do not. Without '/', ".." and NUL the identifier can be used as a file name that stays in its
// folder.
bool ZvIsProductIdentifier(const std::string &identifier) {
  size_t n = std::strlen(kZvProductPrefix);
  return identifier.size() > n + 1 && identifier.compare(0, n, kZvProductPrefix) == 0 && identifier[n] == '.' &&
         identifier.find('/') == std::string::npos && identifier.find('\0') == std::string::npos &&
         identifier.find("..") == std::string::npos;
}

std::string ZvPolkitActionPath(const std::string &name) {
  if (!ZvIsProductIdentifier(name)) return {};
  return root() + "/usr/share/polkit-1/actions/" + name + ".policy";
}

std::string ZvReceiptsFolder() { return root() + "/var/lib/zorivane2/receipts"; }

// Takes identifiers of any package, not only the product's, so it does its own checks. Refusing a
// leading dot also rules out "..".
std::string ZvReceiptPath(const std::string &identifier) {
  if (identifier.empty() || identifier[0] == '.' || identifier.find('/') != std::string::npos ||
      identifier.find('\0') != std::string::npos)
    return {};
  return ZvReceiptsFolder() + "/" + identifier + ".plist";
}

// ---- autostart entries

std::string ZvSessionAutostartFolder() { return VoFileDefaults::configHome() + "/autostart"; }
std::string ZvGlobalAutostartFolder() { return root() + "/etc/xdg/autostart"; }

// A folder that cannot be opened gives an empty list, the same as one without entries.
std::vector<ZvAutostartEntry> ZvAutostartEntries(const std::string &folder) {
  std::vector<ZvAutostartEntry> out;
  DIR *dir = opendir(folder.c_str());
  if (!dir) return out;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    // ".desktop" has 8 characters, so 9 is the shortest name with something before the ending.
    if (name.size() < 9 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
    ZvAutostartEntry entry;
    entry.file = folder + "/" + name;
    std::ifstream in(entry.file);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Exec=", 0) == 0) {
        std::string exec = line.substr(5);
        // A quoted program may contain spaces: "/opt/a b/x" followed by options gives /opt/a b/x.
        // An unquoted one ends at the first space, and a missing closing quote takes the rest of
        // the line.
        if (!exec.empty() && exec[0] == '"') {
          size_t end = exec.find('"', 1);
          entry.program = exec.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        } else {
          entry.program = exec.substr(0, exec.find(' '));
        }
      } else if (line.rfind("X-Zorivane2-Order=", 0) == 0) {
        entry.order = std::strtol(line.c_str() + 18, nullptr, 10);
        entry.hasOrder = true;
      }
    }
    out.push_back(std::move(entry));
  }
  closedir(dir);
  // Ordered entries come first, by number. The file name breaks ties, so the result does not
  // depend on the order in which readdir returns the files.
  std::sort(out.begin(), out.end(), [](const ZvAutostartEntry &a, const ZvAutostartEntry &b) {
    if (a.hasOrder != b.hasOrder) return a.hasOrder;
    if (a.hasOrder && a.order != b.order) return a.order < b.order;
    return a.file < b.file;
  });
  return out;
}

bool ZvAutostartInsertFirst(const std::string &folder, const std::string &name, const std::string &program) {
  long first = 0;
  for (const ZvAutostartEntry &e : ZvAutostartEntries(folder))
    if (e.hasOrder) first = std::min(first, e.order - 1);
  // Creates the missing parents from the top down. Results are ignored because most folders exist
  // already; a folder that could not be made shows when the temporary file cannot be written.
  for (size_t i = 1; (i = folder.find('/', i)) != std::string::npos; ++i) mkdir(folder.substr(0, i).c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  std::string path = folder + "/" + name + ".desktop";
  // Written beside its target so that the rename replaces the entry in one step and a session
  // never reads half of it. The name does not end in ".desktop", so ZvAutostartEntries passes over
  // a leftover.
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=\"" << program
        << "\"\nX-Zorivane2-Order=" << first << "\n";
    // Buffered data may fail only when it is written out, so the stream is checked after the
    // flush. The block ends before the rename so that the file is closed by then.
    out.flush();
    if (!out) {
      unlink(tmp.c_str());
      return false;
    }
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// ---- programs and hashes

int ZvRunProgram(const std::vector<std::string> &argv, std::string *output) {
  if (argv.empty()) return -1;
  int pipeFd[2] = {-1, -1};
  if (output && pipe2(pipeFd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy of the write end open, the read loop would never see the end of the
  // output.
  if (output) close(pipeFd[1]);
  if (rc != 0) {
    if (output) close(pipeFd[0]);
    return -1;
  }
  // The output is read to its end before waiting: a child that fills the pipe would otherwise
  // block on writing while this process blocks on its exit.
  if (output) {
    char buf[4096];
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      output->append(buf, static_cast<size_t>(n));
    }
    close(pipeFd[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// pread leaves the descriptor's position alone, so the same descriptor can be handed on
// afterwards. An empty file has a proper hash; only an error gives an empty string.
std::string ZvSha256Fd(int fd) {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return {};
  }
  char buf[65536];
  off_t offset = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    EVP_DigestUpdate(ctx, buf, static_cast<size_t>(n));
    offset += n;
  }
  unsigned char md[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  // A hash over the part read before an error would look valid, so it is discarded.
  if (!ok) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, then low: byte 0xa3 gives index 10, 'a', then index 3, '3'.
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string ZvSha256File(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string out = ZvSha256Fd(fd);
  close(fd);
  return out;
}

namespace {
// Size and content can no longer change, and F_SEAL_SEAL fixes the set of seals itself.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
}  // namespace

bool ZvIsSealed(int fd) {
  int seals = fcntl(fd, F_GET_SEALS);
  // All four seals are required. A descriptor that does not support seals, such as an ordinary
  // file, makes fcntl fail and counts as not sealed.
  return seals >= 0 && (seals & kSeals) == kSeals;
}

// The caller keeps in and owns the descriptor returned. A failure at any step closes the copy, so
// a partial one is not handed out.
int ZvSealedCopy(int in) {
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // MFD_ALLOW_SEALING is needed because without it the kernel refuses to add seals later.
  int out = memfd_create("zv-sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  bool ok = out >= 0;
  char buf[65536];
  off_t offset = 0;
  while (ok) {
    ssize_t n = pread(in, buf, sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    offset += n;
    // write may take fewer bytes than offered, so it is repeated until the block is done. A result
    // of 0 counts as an error, which keeps this loop from running forever.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      done += w > 0 ? w : 0;
    }
  }
  // The seals can only come after the last write. The position is then at the end, so it is set
  // back for readers that use plain read.
  ok = ok && fcntl(out, F_ADD_SEALS, kSeals) == 0 && lseek(out, 0, SEEK_SET) == 0;
  if (!ok) {
    if (out >= 0) close(out);
    return -1;
  }
  return out;
}

int ZvSealedCopyOfFile(const std::string &path) {
  // Non-blocking: a FIFO or device must not hold the helper up before it is refused.
  int in = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // The type is taken from the open descriptor, not from the path, so it describes the very file
  // that is copied.
  if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ZvLog(ZvLogWarning, kTag, "not a regular file: %s", path.c_str());
    if (in >= 0) close(in);
    return -1;
  }
  int out = ZvSealedCopy(in);
  if (out < 0) ZvLog(ZvLogWarning, kTag, "cannot copy %s: %s", path.c_str(), std::strerror(errno));
  close(in);
  return out;
}

// "1.10" against "1.9": the first parts are equal, then 10 is greater than 9, giving 1. A version
// that has run out counts as 0 for the parts left, so "2" equals "2.0". Whatever follows the
// digits within a part is skipped, so "1.2-rc" equals "1.2".
int ZvCompareVersions(const std::string &a, const std::string &b) {
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    unsigned long long x = 0, y = 0;
    while (i < a.size() && a[i] >= '0' && a[i] <= '9') x = x * 10 + static_cast<unsigned>(a[i++] - '0');
    while (j < b.size() && b[j] >= '0' && b[j] <= '9') y = y * 10 + static_cast<unsigned>(b[j++] - '0');
    if (x != y) return x < y ? -1 : 1;
    // Skip to the next part.
    while (i < a.size() && a[i] != '.') ++i;
    while (j < b.size() && b[j] != '.') ++j;
    if (i < a.size()) ++i;
    if (j < b.size()) ++j;
  }
  return 0;
}

// ---- update list trust

std::string ZvUpdateKeyringPath() {
  // The install prefix's share folder: /usr or /usr/local.
  std::string local = root() + "/usr/local/share/zorivane2/update/keyring.gpg";
  std::string system = root() + "/usr/share/zorivane2/update/keyring.gpg";
  // The local keyring is used only if it is readable and the system one is not. With neither, the
  // system path is returned and shows up in the caller's log message.
  return access(system.c_str(), R_OK) != 0 && access(local.c_str(), R_OK) == 0 ? local : system;
}

bool ZvVerifyDetachedSignature(const std::vector<uint8_t> &list, const std::vector<uint8_t> &signature,
                               const std::string &keyringPath) {
  if (list.empty() || signature.empty()) return false;
  if (access(keyringPath.c_str(), R_OK) != 0) {
    ZvLog(ZvLogError, kTag, "no product keyring at %s", keyringPath.c_str());
    return false;
  }
  // gpgv works on files, so the bytes go into a new folder that mkdtemp makes accessible to this
  // user only. The folder also serves as gpgv's home, so no keyring from the user's own home takes
  // part.
  char tmpl[] = "/tmp/zv-verify-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  std::string dir = tmpl;
  auto write = [](const std::string &path, const std::vector<uint8_t> &bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
  };
  // The chain stops at the first failure, so gpgv does not judge a file that was written only in
  // part. Exit status 0 alone counts as a good signature, and the folder is removed either way.
  bool ok = write(dir + "/list", list) && write(dir + "/list.sig", signature) &&
            ZvRunProgram({"/usr/bin/gpgv", "--homedir", dir, "--keyring", keyringPath, dir + "/list.sig",
                          dir + "/list"}) == 0;
  ZvRemoveTreeNoFollow(dir);
  return ok;
}

bool ZvVerifiedUpdateEntry(const std::vector<uint8_t> &list, const std::vector<uint8_t> &signature,
                           const std::string &identifier, ZvPlistValue *entry) {
  // The signature is checked before parsing, so bytes that nobody signed do not reach the parser.
  if (!ZvVerifyDetachedSignature(list, signature)) return false;
  ZvPlistValue info;
  if (!ZvPlistParse(list.data(), list.size(), &info)) return false;
  const ZvPlistValue *expires = info.get(kZvUpdateListExpiresKey);
  // Seconds since 2001-01-01, the dates' epoch.
  double now = static_cast<double>(std::time(nullptr)) - 978307200.0;
  if (!expires || expires->type() != ZvPlistValue::Type::Date) {
    ZvLog(ZvLogWarning, kTag, "the update list has no expiry");
    return false;
  }
  // A list is expired from the very second it names.
  if (expires->dateValue() <= now) {
    ZvLog(ZvLogWarning, kTag, "the update list has expired");
    return false;
  }
  // The longest life is 366 * 86400 = 31,622,400 seconds; an expiry exactly that far ahead is
  // still accepted.
  if (expires->dateValue() > now + kZvUpdateListLongestLife) {
    ZvLog(ZvLogWarning, kTag, "the update list expires more than a year ahead");
    return false;
  }
  const ZvPlistValue *entries = info.get("zup_entries");
  if (!entries || !entries->arrayValue()) return false;
  for (const ZvPlistValue &e : *entries->arrayValue()) {
    const ZvPlistValue *id = e.get("identifier");
    // The first entry with the identifier wins. When none matches, the caller's entry is left as
    // it was.
    if (id && id->stringValue() && *id->stringValue() == identifier) {
      *entry = e;
      return true;
    }
  }
  return false;
}

// An entry's own hash for the name goes first; the download's sum is used only if that is missing.
std::string ZvEntryExpectedHash(const ZvPlistValue &entry, const std::string &name) {
  const ZvPlistValue *hashes = entry.get("fileHashes");
  const ZvPlistValue *h = hashes ? hashes->get(name) : nullptr;
  if (h && h->stringValue()) return *h->stringValue();
  const ZvPlistValue *url = entry.get("downloadURL");
  const ZvPlistValue *sum = entry.get("sha256");
  if (url && url->stringValue() && sum && sum->stringValue()) {
    const std::string &u = *url->stringValue();
    // The name must be the whole last part of the URL. For one ending in "/dl/app-2.deb",
    // "app-2.deb" matches, while "2.deb" does not, because the character before it is '-' and not
    // '/'.
    if (u.size() > name.size() && u.compare(u.size() - name.size(), name.size(), name) == 0 &&
        u[u.size() - name.size() - 1] == '/')
      return *sum->stringValue();
  }
  return {};
}
