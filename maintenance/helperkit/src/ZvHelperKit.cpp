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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

extern char **environ;

namespace {

const char *const kTag = "helperkit";
using Clock = std::chrono::steady_clock;

std::string root() { return VoFileDefaults::sysRoot(); }

bool fillAddress(const std::string &path, sockaddr_un *addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::string ZvHelperSocketPath(const std::string &service) { return root() + "/run/zorivane2/" + service + ".socket"; }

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
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

int ZvHelperListenAt(const std::string &path) {
  sockaddr_un addr;
  if (!fillAddress(path, &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// ---- server

struct ZvHelperServer::Impl {
  int listenFd;
  std::string protocol;
  Handler handler;
  struct Client {
    ZvIpcFrameReader reader;
    ZvIpcPeer peer;
  };
  std::map<int, Client> clients;

  // Handles the frames read from fd; false when the connection is to be dropped.
  bool serveFrames(int fd, Client &client, int *handled) {
    uint32_t id = 0;
    std::vector<uint8_t> body;
    while (client.reader.next(&id, &body)) {
      std::string selector;
      ZvPlistValue::Array args;
      ZvPlistValue result;
      if (!ZvIpcObjectDecodeCall(body.data(), body.size(), &selector, &args)) {
        ZvLog(ZvLogWarning, kTag, "malformed message from pid %d", client.peer.pid);
        return false;
      }
      if (selector == kZvIpcConformsSelector) {
        const std::string *p = args.empty() ? nullptr : args[0].stringValue();
        result = ZvPlistValue::boolean(p && *p == protocol);
      } else {
        try {
          result = handler(selector, args, client.peer);
        } catch (const std::exception &e) {
          ZvLog(ZvLogError, kTag, "%s : %s", selector.c_str(), e.what());
          result = ZvPlistValue();
        }
        ++*handled;
      }
      if (id == kZvIpcObjectSync) {
        ZvPlistValue reply = ZvPlistValue::dictionary();
        if (!result.isNull()) reply.set("result", result);
        std::vector<uint8_t> out;
        if (!ZvPlistSerialize(reply, ZvPlistFormat::Binary, &out) ||
            !ZvIpcSendFrame(fd, id, out.data(), out.size(), kZvIpcObjectTimeoutMs))
          return false;
      }
    }
    return true;
  }

  bool run(int timeoutMs, bool once) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      std::vector<pollfd> fds{{listenFd, POLLIN, 0}};
      for (auto &entry : clients) fds.push_back({entry.first, POLLIN, 0});
      int wait = timeoutMs < 0 ? -1 : remainingMs(deadline);
      int n = poll(fds.data(), fds.size(), wait);
      if (n < 0 && errno != EINTR) return false;
      if (n <= 0) {
        if (timeoutMs >= 0 && remainingMs(deadline) == 0) return false;
        continue;
      }
      if (fds[0].revents & POLLIN) {
        for (int fd; (fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          ucred cred{};
          socklen_t len = sizeof cred;
          if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            close(fd);
            continue;
          }
          clients[fd] = Client{ZvIpcFrameReader(), ZvIpcPeer{cred.pid, cred.uid}};
        }
      }
      int handled = 0;
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        int fd = fds[i].fd;
        Client &client = clients[fd];
        ZvIpcFrameReader::Result r = client.reader.feed(fd);
        bool keep = serveFrames(fd, client, &handled);
        if (!keep || r == ZvIpcFrameReader::kClosed || r == ZvIpcFrameReader::kError) {
          close(fd);
          clients.erase(fd);
        }
      }
      if (once && handled > 0) return true;
    }
  }
};

ZvHelperServer::ZvHelperServer(int listenFd, std::string protocol, Handler handler)
    : m(new Impl{listenFd, std::move(protocol), std::move(handler), {}}) {}

ZvHelperServer::~ZvHelperServer() {
  for (auto &entry : m->clients) close(entry.first);
}

bool ZvHelperServer::runOnce(int timeoutMs) { return m->run(timeoutMs, true); }
void ZvHelperServer::runFor(int timeoutMs) { m->run(timeoutMs, false); }

// ---- client

bool ZvHelperClient::connect(const std::string &path, const std::string &protocol, int timeoutMs) {
  close();
  sockaddr_un addr;
  if (!fillAddress(path, &addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close();
    ::close(fd);
    return false;
  }
  m_fd = fd;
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
  std::vector<uint8_t> body;
  if (m_fd < 0 || !ZvIpcObjectEncodeCall(selector, args, &body)) return std::nullopt;
  int wait = timeoutMs < 0 ? 24 * 3600 * 1000 : timeoutMs;
  uint32_t id = 0;
  std::vector<uint8_t> reply;
  ZvPlistValue answer;
  if (!ZvIpcSendFrame(m_fd, kZvIpcObjectSync, body.data(), body.size(), wait) ||
      !ZvIpcReceiveFrame(m_fd, &id, &reply, wait) || id != kZvIpcObjectSync ||
      !ZvPlistParse(reply.data(), reply.size(), &answer) || !answer.dictionaryValue()) {
    close();
    return std::nullopt;
  }
  const ZvPlistValue *result = answer.get("result");
  return result ? *result : ZvPlistValue();
}

// ---- authorizer

namespace {

class FixedAuthorizer : public ZvAuthorizer {
 public:
  explicit FixedAuthorizer(bool allow) : m_allow(allow) {}
  bool authorize(const ZvIpcPeer &, const std::string &) override { return m_allow; }

 private:
  bool m_allow;
};

class PolkitAuthorizer : public ZvAuthorizer {
 public:
  bool authorize(const ZvIpcPeer &peer, const std::string &action) override {
    if (peer.pid <= 0) return false;
    if (peer.uid == 0) return true;
    // pid,start-time,uid pins the process so that a reused pid is not authorized.
    std::ifstream stat("/proc/" + std::to_string(peer.pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    std::string process = std::to_string(peer.pid) + "," + field + "," + std::to_string(peer.uid);
    return ZvRunProgram({"/usr/bin/pkcheck", "--action-id", action, "--process", process,
                         "--allow-user-interaction"}) == 0;
  }
};

}  // namespace

std::unique_ptr<ZvAuthorizer> ZvAuthorizer::make() {
  const char *fixed = std::getenv("ZORIVANE2_AUTHORIZER");
  // Only where nothing real is at stake: an unprivileged helper or a test root.
  if (fixed && (geteuid() != 0 || !VoFileDefaults::sysRoot().empty())) {
    if (std::strcmp(fixed, "allow") == 0) return std::make_unique<FixedAuthorizer>(true);
    if (std::strcmp(fixed, "deny") == 0) return std::make_unique<FixedAuthorizer>(false);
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

bool ZvPathIsInside(const std::string &path, const std::string &folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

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
  for (size_t i = 1; (i = clean.find('/', i)) != std::string::npos; ++i) {
    struct stat st;
    if (lstat(clean.substr(0, i).c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

namespace {

bool removeBelow(int dirFd) {
  DIR *dir = fdopendir(dup(dirFd));
  if (!dir) return false;
  bool ok = true;
  std::vector<std::string> names;
  while (dirent *e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  for (const std::string &name : names) {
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
  while ((slash = clean.find('/', start)) != std::string::npos) {
    int next = openat(fd, clean.substr(start, slash - start).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    if (next < 0) return errno == ENOENT;
    fd = next;
    start = slash + 1;
  }
  std::string leaf = clean.substr(start);
  bool ok = true;
  if (unlinkat(fd, leaf.c_str(), 0) != 0 && errno != ENOENT) {
    int sub = openat(fd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
      removeBelow(sub);
      close(sub);
      if (unlinkat(fd, leaf.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    } else {
      ok = false;
    }
  }
  struct stat st;
  ok = ok && fstatat(fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  close(fd);
  return ok;
}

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

std::string ZvReceiptPath(const std::string &identifier) {
  if (identifier.empty() || identifier[0] == '.' || identifier.find('/') != std::string::npos ||
      identifier.find('\0') != std::string::npos)
    return {};
  return ZvReceiptsFolder() + "/" + identifier + ".plist";
}

// ---- autostart entries

std::string ZvSessionAutostartFolder() { return VoFileDefaults::configHome() + "/autostart"; }
std::string ZvGlobalAutostartFolder() { return root() + "/etc/xdg/autostart"; }

std::vector<ZvAutostartEntry> ZvAutostartEntries(const std::string &folder) {
  std::vector<ZvAutostartEntry> out;
  DIR *dir = opendir(folder.c_str());
  if (!dir) return out;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() < 9 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
    ZvAutostartEntry entry;
    entry.file = folder + "/" + name;
    std::ifstream in(entry.file);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Exec=", 0) == 0) {
        std::string exec = line.substr(5);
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
  for (size_t i = 1; (i = folder.find('/', i)) != std::string::npos; ++i) mkdir(folder.substr(0, i).c_str(), 0755);
  mkdir(folder.c_str(), 0755);
  std::string path = folder + "/" + name + ".desktop";
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=\"" << program
        << "\"\nX-Zorivane2-Order=" << first << "\n";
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
  if (output) close(pipeFd[1]);
  if (rc != 0) {
    if (output) close(pipeFd[0]);
    return -1;
  }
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
  if (!ok) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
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

// ---- update list trust

std::string ZvUpdateKeyringPath() {
  // The install prefix's share folder: /usr or /usr/local.
  std::string local = root() + "/usr/local/share/zorivane2/update/keyring.gpg";
  std::string system = root() + "/usr/share/zorivane2/update/keyring.gpg";
  return access(system.c_str(), R_OK) != 0 && access(local.c_str(), R_OK) == 0 ? local : system;
}

bool ZvVerifyDetachedSignature(const std::vector<uint8_t> &list, const std::vector<uint8_t> &signature,
                               const std::string &keyringPath) {
  if (list.empty() || signature.empty()) return false;
  if (access(keyringPath.c_str(), R_OK) != 0) {
    ZvLog(ZvLogError, kTag, "no product keyring at %s", keyringPath.c_str());
    return false;
  }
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
  bool ok = write(dir + "/list", list) && write(dir + "/list.sig", signature) &&
            ZvRunProgram({"/usr/bin/gpgv", "--homedir", dir, "--keyring", keyringPath, dir + "/list.sig",
                          dir + "/list"}) == 0;
  ZvRemoveTreeNoFollow(dir);
  return ok;
}

bool ZvVerifiedUpdateEntry(const std::vector<uint8_t> &list, const std::vector<uint8_t> &signature,
                           const std::string &identifier, ZvPlistValue *entry) {
  if (!ZvVerifyDetachedSignature(list, signature)) return false;
  ZvPlistValue info;
  if (!ZvPlistParse(list.data(), list.size(), &info)) return false;
  const ZvPlistValue *entries = info.get("zup_entries");
  if (!entries || !entries->arrayValue()) return false;
  for (const ZvPlistValue &e : *entries->arrayValue()) {
    const ZvPlistValue *id = e.get("identifier");
    if (id && id->stringValue() && *id->stringValue() == identifier) {
      *entry = e;
      return true;
    }
  }
  return false;
}

std::string ZvEntryExpectedHash(const ZvPlistValue &entry, const std::string &name) {
  const ZvPlistValue *hashes = entry.get("fileHashes");
  const ZvPlistValue *h = hashes ? hashes->get(name) : nullptr;
  if (h && h->stringValue()) return *h->stringValue();
  const ZvPlistValue *url = entry.get("downloadURL");
  const ZvPlistValue *sum = entry.get("sha256");
  if (url && url->stringValue() && sum && sum->stringValue()) {
    const std::string &u = *url->stringValue();
    if (u.size() > name.size() && u.compare(u.size() - name.size(), name.size(), name) == 0 &&
        u[u.size() - name.size() - 1] == '/')
      return *sum->stringValue();
  }
  return {};
}
