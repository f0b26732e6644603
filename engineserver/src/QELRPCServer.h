// The message-port server: the socket "jp.pellavorni.Zorivane2.qelrpc2.port" in the runtime
// folder, one frame a message (message id 12345 a binary record, 12346 a property list),
// answered with the reply frame or an empty frame for no reply. Opening retries every 0.5 s
// while another process holds the name. Main thread only.
#ifndef QEL2SERVER_QELRPCSERVER_H
#define QEL2SERVER_QELRPCSERVER_H

#include "ZvIpc.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qel2server {

class QELServer;

class QELRPCServer {
 public:
  QELRPCServer(std::string portName, QELServer *server);
  ~QELRPCServer();
  QELRPCServer(const QELRPCServer &) = delete;
  QELRPCServer &operator=(const QELRPCServer &) = delete;

  // Opens the port, or schedules a retry in 0.5 s.
  void run();
  // Closes the port and every connection.
  void stop();
  bool isOpen() const { return _port >= 0; }
  bool isValid() const { return true; }

  // One message: the reply's bytes, or nothing for no reply.
  std::optional<std::vector<uint8_t>> handleMessage(uint32_t msgId, const uint8_t *data, size_t length,
                                                   int peerPid = -1);

 private:
  struct Connection {
    int fd = -1;
    int pid = -1;
    uint64_t source = 0;
    ZvIpcFrameReader reader;
  };
  void accept();
  void serve(int fd);
  void dropConnection(int fd);
  std::optional<std::vector<uint8_t>> handleParam(const uint8_t *record, size_t length, int peerPid);
  std::optional<std::vector<uint8_t>> handleParamDictionary(const uint8_t *data, size_t length);

  std::string _portName;
  QELServer *_server;
  std::recursive_mutex _locker;
  int _port = -1;
  uint64_t _portSource = 0;
  uint64_t _retryTimer = 0;
  std::map<int, std::unique_ptr<Connection>> _connections;
};

// The binary handlers (selector, request record in host order, its length): the reply, or
// nothing for a selector that is not served.
// peerPid: the requesting process (-1 unknown).
std::optional<std::vector<uint8_t>> QELRPCDispatch(QELServer &server, const uint8_t *record, size_t length,
                                                   int peerPid = -1);

}  // namespace qel2server

#endif
