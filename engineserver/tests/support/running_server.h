// Test support: a server over a scripted engine that serves its port on the main run loop
// while client functions run on another thread.
#ifndef QEL2SERVER_TESTS_RUNNING_SERVER_H
#define QEL2SERVER_TESTS_RUNNING_SERVER_H

#include "QELServer.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"
#include "server_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Runs block on a client thread while the main run loop serves requests; its result.
template <class F>
auto OnClient(F block) -> decltype(block()) {
  std::optional<decltype(block())> result;
  std::atomic<bool> done{false};
  std::thread client([&] {
    result.emplace(block());
    done = true;
  });
  ZvRunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(30));
  client.join();
  return std::move(*result);
}

// A kept-open connection to the engine server's port (its contexts live as long as it);
// call it on a client thread when the server runs in this process.
struct PortConnection {
  PortConnection();
  ~PortConnection();
  PortConnection(const PortConnection &) = delete;
  PortConnection &operator=(const PortConnection &) = delete;
  bool isOpen() const { return fd >= 0; }
  // The reply's body (empty: no reply or a broken connection).
  std::vector<uint8_t> exchange(const std::vector<uint8_t> &record);
  // The record sent without waiting for its reply: whether it went.
  bool send(const std::vector<uint8_t> &record) const;
  // A new context's reference and the reply's status (0xFFFFFFFF: no reply).
  std::pair<uint64_t, uint32_t> create();
  int fd = -1;
};

// One frame to the engine server's port and its reply body (empty for no reply); call it
// on a client thread.
std::vector<uint8_t> ClientExchange(uint32_t msgId, const std::vector<uint8_t> &body);
// A property-list request over the port: the answer's dictionary, or nothing for no reply.
std::optional<ZvPlistValue> ClientPlistRequest(const ZvPlistValue &request);

// A server on the fake engine serving its port in this process, its files in
// <TestRoot()>/<folder>, started before and ended after each test.
class FakeEngineServerTest : public ::testing::Test {
 protected:
  explicit FakeEngineServerTest(std::string folder) : _folderName(std::move(folder)) {}
  void SetUp() override {
    TestRoot();
    fake::reset();
    _folder = TestRoot() + "/" + _folderName;
    mkdir(_folder.c_str(), 0700);
    _paths.history = _folder + "/jkrc";
    _paths.userBunya = _folder + "/bunya.dat";
    _server = std::make_unique<qel2server::QELServer>(fake::engine(), _paths);
    _server->applicationDidFinishLaunching();
  }
  void TearDown() override {
    _server->applicationWillTerminate();
    _server.reset();
  }
  bool serveUntil(const std::function<bool()> &done) {
    return ZvRunLoop::main().runUntil(done, std::chrono::seconds(10));
  }
  // Runs client on its own thread while the port is served, until it returns.
  void serveClient(const std::function<void()> &client) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      client();
      done = true;
    });
    serveUntil([&] { return done.load(); });
    thread.join();
  }

  std::string _folderName, _folder;
  qel2server::QELServerPaths _paths;
  std::unique_ptr<qel2server::QELServer> _server;
};

#endif
