// Test support: a server over a scripted engine that serves its port on the main run loop
// while client functions run on another thread.
#ifndef QEL2SERVER_TESTS_RUNNING_SERVER_H
#define QEL2SERVER_TESTS_RUNNING_SERVER_H

#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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

// One frame to the engine server's port and its reply body (empty for no reply); call it
// on a client thread.
std::vector<uint8_t> ClientExchange(uint32_t msgId, const std::vector<uint8_t> &body);
// A property-list request over the port: the answer's dictionary, or nothing for no reply.
std::optional<ZvPlistValue> ClientPlistRequest(const ZvPlistValue &request);

#endif
