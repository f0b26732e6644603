// A small HTTP/1.1 server on the loopback interface for tests: answers each request from a
// table of paths (status, extra headers, body) and counts the requests per path.
#ifndef ZV_TEST_HTTP_SERVER_H
#define ZV_TEST_HTTP_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class ZvTestHttpServer {
 public:
  // The server adds Content-Length and Connection itself; headers holds only extra lines, each
  // with its own line end.
  struct Reply {
    int status = 200;
    std::string headers;  // "Name: value\r\n" lines
    std::string body;
  };

  ZvTestHttpServer() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, which getsockname reads back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(m_fd, 16);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Started last, when the socket is listening and the members serve() uses exist. Clients may
    // connect as soon as the constructor returns.
    m_thread = std::thread([this] { serve(); });
  }
  ~ZvTestHttpServer() {
    // serve() sees the flag after its 20 ms poll or the current connection. The socket is closed
    // only after the join, because the loop still uses it.
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
  }

  int port() const { return m_port; }
  std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  void set(const std::string &path, Reply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[path] = std::move(reply);
  }
  int hits(const std::string &path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hits[path];
  }

 private:
  // Serves one connection at a time and closes it after one reply.
  void serve() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        // A client silent for two seconds is answered with whatever has been read so far.
        if (::poll(&q, 1, 2000) != 1) break;
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
      // For "GET /moved HTTP/1.1" the spaces are at 3 and 10, so six characters from index 4 give
      // "/moved". A query would stay part of the path.
      std::string path = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
      Reply r{404, "", "not found"};
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_hits[path];
        auto it = m_replies.find(path);
        // The reply is copied under the lock, so set() is not held up while it is being sent.
        if (it != m_replies.end()) r = it->second;
      }
      std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                        std::to_string(r.body.size()) + "\r\nConnection: close\r\n" + r.headers + "\r\n" + r.body;
      size_t done = 0;
      while (done < out.size()) {
        // MSG_NOSIGNAL turns a client that has gone away, such as a cancelled download, into an
        // error instead of a SIGPIPE that would end the test program.
        ssize_t w = ::send(c, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      ::close(c);
    }
  }

  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_mutex;
  std::map<std::string, Reply> m_replies;
  std::map<std::string, int> m_hits;
};

#endif
