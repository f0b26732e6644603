/*
 * Carries a pane name from one process to another over the port named by kSASettaraPortName. The
 * command-line reader extracts the name, the sender writes it as a single frame, and the server
 * hands the received text to its handler. Sender and server share the message id and the size
 * limit, so both ends must change together. The server depends on the main run loop, which calls
 * accept when the listener is readable.
 */
#include "ZvArgs.h"
#include "Settara/SARevealPane.h"

#include "ZvIpc.h"
#include "ZvRunLoop.h"

#include <cstring>
#include <vector>
#include <poll.h>
#include <unistd.h>

namespace {
constexpr uint32_t kRevealMessage = 1;
constexpr size_t kMaxName = 4096;
}  // namespace

std::optional<std::string> SARevealPaneArgument(int argc, char **argv) {
  std::optional<std::string> out;
  std::vector<std::string> others;  // Qt reads its own from argv
  ZvArgs args("Settara");
  args.option("--reveal-pane", [&](const std::string &v) { return out = v, true; }, "<pane>");
  args.rest("<option>", &others).keepUnknown();
  args.parse(argc, argv);
  return out;
}

bool SASendRevealPane(const std::string &name, int timeoutMs) {
  if (name.size() > kMaxName) return false;
  int fd = ZvIpcConnect(kSASettaraPortName, timeoutMs);
  if (fd < 0) return false;
  bool ok = ZvIpcSendFrame(fd, kRevealMessage, name.data(), name.size(), timeoutMs);
  ::close(fd);
  return ok;
}

SARevealServer::SARevealServer(std::function<void(const std::string &)> handler) : m_handler(std::move(handler)) {
  m_fd = ZvIpcListen(kSASettaraPortName);
  // The callback captures this, so the destructor must remove the source before the listener is
  // closed.
  if (m_fd >= 0) m_source = ZvRunLoop::main().addSource(m_fd, POLLIN, [this](short) { accept(); });
}

SARevealServer::~SARevealServer() {
  if (m_source) ZvRunLoop::main().removeSource(m_source);
  if (m_fd >= 0) ZvIpcCloseListener(m_fd, kSASettaraPortName);
}

void SARevealServer::accept() {
  for (;;) {
    int fd = ZvIpcAccept(m_fd);
    if (fd < 0) return;
    uint32_t id = 0;
    std::vector<uint8_t> body;
    // One short frame per connection; a silent client is dropped at the time-out.
    bool ok = ZvIpcReceiveFrame(fd, &id, &body, 1000, kMaxName);
    ::close(fd);
    // Frames with another id or an empty body are dropped without an answer to the client.
    if (ok && id == kRevealMessage && !body.empty() && m_handler)
      m_handler(std::string(body.begin(), body.end()));
  }
}
