// Object messages between the user's processes: calls by selector name over a port's socket.
//
// One frame per call; body a binary property list {"selector": name, "arguments": [...]}.
// Message id 1 is a one-way call (no reply frame), 2 an answered one: the reply is
// {"result": value}, an absent result standing for nil. A client first asks
// "conformsToProtocol:" with the protocol's name and uses the connection only when the
// server answers YES. Servers refuse processes of other users before any handler runs.
//
// Threads: a server serves on a thread of its own and calls its handler there (one call at
// a time). A client may be shared between threads; its calls are serialised.
#ifndef ZVIPCOBJECT_H
#define ZVIPCOBJECT_H

#include "ZvPlist.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline constexpr uint32_t kZvIpcObjectOneway = 1;
inline constexpr uint32_t kZvIpcObjectSync = 2;
inline constexpr int kZvIpcObjectTimeoutMs = 2000;
inline constexpr const char *kZvIpcConformsSelector = "conformsToProtocol:";

struct ZvIpcPeer {
  int pid = -1;
  uid_t uid = static_cast<uid_t>(-1);
};

// Builds and reads message bodies (shared by both ends; tests and fuzzing use them too).
bool ZvIpcObjectEncodeCall(const std::string &selector, const ZvPlistValue::Array &args,
                           std::vector<uint8_t> *body);
bool ZvIpcObjectDecodeCall(const uint8_t *body, size_t length, std::string *selector,
                           ZvPlistValue::Array *args);
// The reply of an answered call: {"result": result}, no key for nil.
bool ZvIpcObjectEncodeReply(const ZvPlistValue &result, std::vector<uint8_t> *body);

// One answered call on a connected descriptor: sends it within timeoutMs, then takes its
// reply within timeoutMs more (a request and a reply time-out, as a connection has). The
// result (null for nil), or nullopt when it failed or timed out (errno kept); the caller
// then closes the connection, so a late answer is never taken for the next call.
std::optional<ZvPlistValue> ZvIpcObjectCallOn(int fd, const std::string &selector, const ZvPlistValue::Array &args,
                                              int timeoutMs);

class ZvIpcObjectServer {
 public:
  // Answers an answered call (nil when it has no result); one-way calls drop the answer.
  using Handler = std::function<ZvPlistValue(const std::string &selector, const ZvPlistValue::Array &args,
                                             const ZvIpcPeer &peer)>;
  ZvIpcObjectServer() = default;
  ~ZvIpcObjectServer() { stop(); }
  ZvIpcObjectServer(const ZvIpcObjectServer &) = delete;
  ZvIpcObjectServer &operator=(const ZvIpcObjectServer &) = delete;

  // Listens under name and starts serving; false (logged, errno kept) when the name is
  // taken by a running process or cannot be used.
  bool start(const std::string &name, const std::string &protocol, Handler handler);
  // Ends serving, joins the thread and releases the name. Not from within the handler.
  void stop();
  bool isServing() const { return m_listenFd >= 0; }

 private:
  void serve();

  std::string m_name, m_protocol;
  Handler m_handler;
  int m_listenFd = -1;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
};

class ZvIpcObjectClient {
 public:
  ZvIpcObjectClient() = default;
  ~ZvIpcObjectClient() { close(); }
  ZvIpcObjectClient(const ZvIpcObjectClient &) = delete;
  ZvIpcObjectClient &operator=(const ZvIpcObjectClient &) = delete;

  // Connects and checks the protocol; false when nobody serves name, the server runs as
  // another user, does not answer in time or does not conform.
  bool connect(const std::string &name, const std::string &protocol, int timeoutMs = kZvIpcObjectTimeoutMs);
  bool isConnected() const;
  void close();
  // One-way call; false when not connected or the send fails (the connection then closes).
  bool send(const std::string &selector, ZvPlistValue::Array args = {});
  // Answered call: the result (null for nil), or nullopt when it failed or timed out; a
  // failed call closes the connection, so a late answer is never taken for the next one.
  std::optional<ZvPlistValue> call(const std::string &selector, ZvPlistValue::Array args = {},
                                   int timeoutMs = kZvIpcObjectTimeoutMs);

 private:
  void closeLocked();

  mutable std::mutex m_mutex;
  int m_fd = -1;
};

#endif
