// URL downloads on libcurl, one thread per download; reachability as a connect probe.
#include "ZvNet.h"

#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// std::tolower is undefined for negative values, so each char goes through unsigned char first.
std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// curl_global_init is not thread-safe in every libcurl build, so start() calls this before it
// creates the download's thread, and call_once keeps later downloads from repeating it.
void curlInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool ZvURLParse(const std::string &url, ZvURLParts *out) {
  size_t colon = url.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  ZvURLParts p;
  p.scheme = lower(url.substr(0, colon));
  for (char c : p.scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  size_t start = colon + 3;
  // The authority ends at the first "/", "?" or "#", so an "@" or ":" later in the path or query
  // is not taken for credentials or a port.
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.find('@') != std::string::npos) return false;  // no credentials in addresses
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    p.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      port = authority.substr(close + 2);
    }
  } else {
    // Without a colon c is npos and substr(0, c) takes the whole authority as host. A colon with
    // nothing after it leaves port empty, which selects the scheme's default below.
    size_t c = authority.rfind(':');
    p.host = authority.substr(0, c);
    if (c != std::string::npos) port = authority.substr(c + 1);
  }
  p.host = lower(p.host);
  if (p.host.empty()) return false;
  if (!port.empty()) {
    // At most five digits keeps std::stoi from throwing on overflow; 99999 passes here and fails
    // the range check below.
    if (port.size() > 5) return false;
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    p.port = std::stoi(port);
    if (p.port <= 0 || p.port > 65535) return false;
  } else {
    p.port = p.scheme == "https" ? 443 : p.scheme == "http" ? 80 : 0;
  }
  if (end != std::string::npos && url[end] == '/') {
    size_t q = url.find_first_of("?#", end);
    p.path = url.substr(end, q == std::string::npos ? std::string::npos : q - end);
  }
  *out = std::move(p);
  return true;
}

// Compares exactly, so host must be in the form ZvURLParse leaves it: lower case and without
// brackets.
bool ZvURLIsLoopbackHost(const std::string &host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return (ntohl(a.s_addr) >> 24) == 127;
  return false;
}

bool ZvURLAllowed(const std::string &url) {
  ZvURLParts p;
  if (!ZvURLParse(url, &p)) return false;
  if (p.scheme == "https") return true;
  return p.scheme == "http" && ZvURLIsLoopbackHost(p.host);
}

std::string ZvURLSuggestedFilename(const std::string &url) {
  ZvURLParts p;
  std::string name;
  if (ZvURLParse(url, &p)) {
    size_t slash = p.path.rfind('/');
    // The query is already cut off, so a "/" inside it cannot move the split. An address ending in
    // "/" gives an empty name here and becomes "download" below.
    name = slash == std::string::npos ? p.path : p.path.substr(slash + 1);
  }
  // Percent escapes stay as they are: the name never becomes a path of its own.
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) name = "download";
  return name;
}

// What the download's thread and the main thread share.
struct ZvURLDownload::State {
  // Set by cancel() on the main thread; read by the curl callbacks on the download's thread and by
  // each posted callback before it calls the delegate.
  std::atomic<bool> cancelled{false};
  std::thread thread;
};

ZvURLDownload::ZvURLDownload(std::string url, int timeoutSeconds, ZvURLDownloadDelegate *delegate)
    : m_url(std::move(url)), m_timeout(timeoutSeconds), m_delegate(delegate) {}

ZvURLDownload::~ZvURLDownload() { cancel(); }

void ZvURLDownload::setDestinationFolder(std::string folder, bool overwrite) {
  m_folder = std::move(folder);
  m_overwrite = overwrite;
}
void ZvURLDownload::setDeletesFileUponFailure(bool deletes) { m_deleteOnFailure = deletes; }
void ZvURLDownload::setRedirectRule(RedirectRule rule) { m_rule = std::move(rule); }

// Blocks until the download's thread has ended. Clearing m_state at the end is what lets start()
// run again on the same object.
void ZvURLDownload::cancel() {
  if (!m_state) return;
  // Must come before the join: the flag makes onData and onProgress abort the transfer, and
  // without it the join would wait for the transfer's own end.
  m_state->cancelled = true;
  if (m_state->thread.joinable()) m_state->thread.join();
  m_state.reset();
}

namespace {

// One transfer's working data on the download's thread.
struct Transfer {
  // Points into State, which the download's thread keeps alive through its own shared pointer.
  std::atomic<bool> *cancelled = nullptr;
  long status = 0;
  std::string location;
  int64_t length = -1;
  bool headersDone = false;
  bool redirect = false;
  std::string folder;
  bool overwrite = false;
  // The address of the current hop; each followed redirect replaces it, so response and file name
  // come from the last one.
  std::string url;
  // Stays -1 until the destination is open; onData and start() take that as the sign that no
  // response has been reported yet.
  int fd = -1;
  std::string path;
  bool writeFailed = false;
  std::function<void(std::function<void(ZvURLDownloadDelegate *, ZvURLDownload *)>)> tell;
};

// Reads the number after the first space: "HTTP/1.1 302 Found" gives 302, as strtol stops at the
// next space. An ordinary header line returns false and leaves *status alone.
bool parseStatusLine(const std::string &line, long *status) {
  if (line.rfind("HTTP/", 0) != 0) return false;
  size_t sp = line.find(' ');
  if (sp == std::string::npos) return false;
  *status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
  return true;
}

// Called by libcurl once per header line. It returns the full size on all paths, because any other
// value would abort the transfer.
size_t onHeader(char *data, size_t size, size_t n, void *user) {
  auto *t = static_cast<Transfer *>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  long status = 0;
  if (parseStatusLine(line, &status)) {
    // A new response (after 100 Continue, for one).
    t->status = status;
    t->location.clear();
    t->length = -1;
    t->headersDone = false;
    return size * n;
  }
  if (line.empty()) {
    if (t->status != 100) t->headersDone = true;
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return size * n;
  std::string key = lower(line.substr(0, colon));
  std::string value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  if (key == "location") t->location = value;
  if (key == "content-length") {
    char *end = nullptr;
    long long v = std::strtoll(value.c_str(), &end, 10);
    // A value that is not a number or is negative is ignored, which leaves the length at -1,
    // unknown.
    if (end != value.c_str() && v >= 0) t->length = v;
  }
  return size * n;
}

// Opens the file for the current address and sets fd and path. O_NOFOLLOW refuses a symbolic link
// in place of the file, and mode 0600 keeps it to the owner.
bool createDestination(Transfer *t) {
  std::string name = ZvURLSuggestedFilename(t->url);
  std::string base = t->folder + "/" + name;
  if (t->overwrite) {
    t->fd = ::open(base.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    t->path = base;
  } else {
    std::string stem = name, ext;
    // Splits at the first dot after the first character, so "archive.tar.gz" becomes
    // "archive-1.tar.gz", and ".profile", having no later dot, becomes ".profile-1".
    size_t dot = name.find('.', 1);
    if (dot != std::string::npos) {
      stem = name.substr(0, dot);
      ext = name.substr(dot);
    }
    for (int i = 0; i < 10000 && t->fd < 0; ++i) {
      std::string candidate = i == 0 ? base : t->folder + "/" + stem + "-" + std::to_string(i) + ext;
      // O_EXCL tests for the name and creates the file in one step, so a file made by another
      // process in between is not overwritten. Only EEXIST leads to the next number; other errors
      // would meet the next name as well.
      t->fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (t->fd >= 0) t->path = candidate;
      else if (errno != EEXIST) break;
    }
  }
  return t->fd >= 0;
}

// Returning fewer bytes than were passed makes curl_easy_perform stop with CURLE_WRITE_ERROR;
// cancellation and file errors both end the transfer this way.
size_t onData(char *data, size_t size, size_t n, void *user) {
  auto *t = static_cast<Transfer *>(user);
  size_t len = size * n;
  if (*t->cancelled) return 0;
  // Uses the same test as the loop in start(), so fd is still -1 when the next hop begins and only
  // the final answer creates a file.
  if (t->status >= 300 && t->status < 400 && !t->location.empty()) {
    t->redirect = true;
    return len;  // the body of a redirect is not kept
  }
  if (t->fd < 0) {
    ZvURLResponse r{t->url, t->status, t->length, ZvURLSuggestedFilename(t->url)};
    t->tell([r](ZvURLDownloadDelegate *d, ZvURLDownload *s) { d->downloadDidReceiveResponse(s, r); });
    if (!createDestination(t)) {
      t->writeFailed = true;
      return 0;
    }
    // The callback runs later on the main loop, when the Transfer on this thread's stack may be
    // gone, so it carries its own copy.
    std::string path = t->path;
    t->tell([path](ZvURLDownloadDelegate *d, ZvURLDownload *s) { d->downloadDidCreateDestination(s, path); });
  }
  size_t done = 0;
  // write() may take only part of the buffer or be interrupted by a signal; the loop goes on from
  // the first unwritten byte.
  while (done < len) {
    ssize_t w = ::write(t->fd, data + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t->writeFailed = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  t->tell([len](ZvURLDownloadDelegate *d, ZvURLDownload *s) { d->downloadDidReceiveData(s, len); });
  return len;
}

// A nonzero return aborts the transfer. libcurl calls this even while no data arrives, so cancel()
// can end a stalled connection that never reaches onData.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return *static_cast<Transfer *>(user)->cancelled ? 1 : 0;
}

}  // namespace

bool ZvURLDownload::start() {
  // m_state stays set after a transfer has finished or failed, so a second start() returns false
  // until cancel() has cleared it.
  if (m_state || !ZvURLAllowed(m_url) || m_folder.empty()) return false;
  curlInitOnce();
  m_state = std::make_shared<State>();
  auto state = m_state;
  ZvURLDownloadDelegate *delegate = m_delegate;
  ZvURLDownload *self = this;
  // Callbacks go to the main loop and are dropped once the download was cancelled (cancel
  // runs on the main thread, so the check and the call cannot interleave with it).
  auto tell = [state, delegate, self](std::function<void(ZvURLDownloadDelegate *, ZvURLDownload *)> f) {
    // The posted callable owns a reference to the state, so the flag can still be read after the
    // download is destroyed; self and delegate are then left untouched.
    ZvRunLoop::main().post([state, delegate, self, f] {
      if (!state->cancelled && delegate) f(delegate, self);
    });
  };
  // The thread works on copies, so setters called after start() do not affect the running
  // transfer.
  std::string url = m_url, folder = m_folder;
  bool overwrite = m_overwrite, deleteOnFailure = m_deleteOnFailure;
  RedirectRule rule = m_rule;
  long timeout = m_timeout;
  m_state->thread = std::thread([=] {
    tell([](ZvURLDownloadDelegate *d, ZvURLDownload *s) { d->downloadDidBegin(s); });
    Transfer t;
    t.cancelled = &state->cancelled;
    t.folder = folder;
    t.overwrite = overwrite;
    t.url = url;
    ZvURLError error;
    bool ok = false;
    CURL *curl = curl_easy_init();
    int redirects = 0;
    while (curl) {
      // Clears what belongs to one hop. url, fd and path carry over between hops.
      t.status = 0;
      t.location.clear();
      t.length = -1;
      t.headersDone = false;
      t.redirect = false;
      // Resets the options but keeps open connections for reuse, so all options have to be set
      // again for each hop.
      curl_easy_reset(curl);
      curl_easy_setopt(curl, CURLOPT_URL, t.url.c_str());
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
      // libcurl must not follow redirects itself, or the address check and the redirect rule below
      // would be passed over.
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
      // Keeps libcurl from using signals for timeouts, which is needed when transfers run on
      // several threads.
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      // The limit holds for each hop: with 60 seconds and two redirects the three transfers may
      // take up to 180 seconds together.
      curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
      // Built once and shared by all downloads. libcurl does not copy the list, so it must outlive
      // each transfer and is not freed.
      static curl_slist *noCache = curl_slist_append(curl_slist_append(nullptr, "Cache-Control: no-cache"), "Pragma: no-cache");
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, noCache);
      curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
      curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
      // Progress calls are off by default; without this onProgress would not run.
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
      t.tell = tell;
      CURLcode rc = curl_easy_perform(curl);
      if (state->cancelled) break;
      if (rc == CURLE_OK && t.status >= 300 && t.status < 400 && !t.location.empty()) {
        char *next = nullptr;
        // Gives the Location resolved against the current address, so a relative
        // "/there/info.plist" becomes a full one. The string belongs to the handle and is copied
        // before the next reset.
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
        std::string to = next ? next : t.location;
        // Ten redirects are followed; the eleventh ends the download.
        if (++redirects > 10) {
          error = {kZvURLErrorDomain, kZvURLErrorHTTPTooManyRedirects, "too many redirects"};
          break;
        }
        // The address check comes first, so the rule can only narrow what is allowed. Without a
        // rule each allowed target is followed.
        if (!ZvURLAllowed(to) || (rule && !rule(t.status, to))) {
          error = {kZvURLErrorDomain, kZvURLErrorRedirectRefused, "redirect refused"};
          break;
        }
        t.url = to;
        continue;
      }
      if (rc == CURLE_OK && t.fd < 0) {
        // An empty body still makes a response and a file.
        ZvURLResponse r{t.url, t.status, t.length, ZvURLSuggestedFilename(t.url)};
        tell([r](ZvURLDownloadDelegate *d, ZvURLDownload *s) { d->downloadDidReceiveResponse(s, r); });
        if (createDestination(&t)) {
          std::string path = t.path;
          tell([path](ZvURLDownloadDelegate *d, ZvURLDownload *s) { d->downloadDidCreateDestination(s, path); });
        } else {
          t.writeFailed = true;
        }
      }
      // Tested before rc, because a file error in onData comes back as CURLE_WRITE_ERROR and would
      // otherwise be reported as an unknown error.
      if (t.writeFailed) {
        error = {kZvURLErrorDomain, t.path.empty() ? kZvURLErrorCannotCreateFile : kZvURLErrorCannotWriteToFile,
                 "cannot write the downloaded file"};
      } else if (rc == CURLE_OK) {
        // The HTTP status plays no part here: a 404 with a body is stored and finishes, so a
        // delegate that cares must look at statusCode.
        ok = true;
      } else {
        long code = kZvURLErrorUnknown;
        switch (rc) {
          case CURLE_OPERATION_TIMEDOUT: code = kZvURLErrorTimedOut; break;
          case CURLE_COULDNT_RESOLVE_HOST: code = kZvURLErrorCannotFindHost; break;
          case CURLE_COULDNT_CONNECT: code = kZvURLErrorCannotConnectToHost; break;
          case CURLE_URL_MALFORMAT: code = kZvURLErrorBadURL; break;
          case CURLE_UNSUPPORTED_PROTOCOL: code = kZvURLErrorUnsupportedURL; break;
          case CURLE_SSL_CONNECT_ERROR:
          case CURLE_PEER_FAILED_VERIFICATION: code = kZvURLErrorSecureConnectionFailed; break;
          case CURLE_RECV_ERROR:
          case CURLE_SEND_ERROR:
          case CURLE_PARTIAL_FILE:
          case CURLE_GOT_NOTHING: code = kZvURLErrorNetworkConnectionLost; break;
          default: break;
        }
        error = {kZvURLErrorDomain, code, curl_easy_strerror(rc)};
      }
      break;
    }
    if (!curl) error = {kZvURLErrorDomain, kZvURLErrorUnknown, "no transfer handle"};
    if (curl) curl_easy_cleanup(curl);
    if (t.fd >= 0) {
      // Data the system could not store may only show up here, so the finish is reported after the
      // flush has succeeded.
      if (ok && ::fsync(t.fd) != 0) {
        ok = false;
        error = {kZvURLErrorDomain, kZvURLErrorCannotWriteToFile, "cannot write the downloaded file"};
      }
      ::close(t.fd);
    }
    if (state->cancelled) {
      if (!t.path.empty() && deleteOnFailure) ::unlink(t.path.c_str());
      return;
    }
    if (ok) {
      tell([](ZvURLDownloadDelegate *d, ZvURLDownload *s) { d->downloadDidFinish(s); });
    } else {
      if (!t.path.empty() && deleteOnFailure) ::unlink(t.path.c_str());
      tell([error](ZvURLDownloadDelegate *d, ZvURLDownload *s) { d->downloadDidFail(s, error); });
    }
  });
  return true;
}

// Tries the resolved addresses in order until one connects. The wait applies to each address, so
// three silent ones at 500 ms take about 1500 ms.
bool ZvNetHostReachable(const std::string &host, int port, int timeoutMs) {
  if (host.empty() || port <= 0 || port > 65535) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo *list = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) return false;
  bool reached = false;
  for (addrinfo *a = list; a && !reached; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    // A family the system does not support, such as IPv6, fails here and the next address gets its
    // turn.
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc == 0) {
      reached = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, timeoutMs) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        // poll also wakes when the connection is refused, so only a zero SO_ERROR shows that it
        // opened.
        reached = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
    ::close(fd);
  }
  freeaddrinfo(list);
  return reached;
}
