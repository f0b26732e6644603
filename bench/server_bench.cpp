// Engine server round trips: a TextConversion request through the server's socket (the
// program QEL2Server with the shipped data, started for the run), beside a bare echo of a
// frame of the same sizes (420 bytes out, 812 back) over a Unix socket in the same folder.
#include "Votra/QELRPC.h"
#include "Votra/QELRPCParam.h"
#include "ZvIpc.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *kEchoName = "zv-bench-echo";

struct Fixture {
  pid_t server = -1;
  std::thread echo;
  std::atomic<bool> stop{false};
  int listener = -1;
  QELRPCContextRef ref = 0;
  bool ok = false;
  std::string home;

  Fixture() {
    char tmpl[] = "/tmp/zvbench-server-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    home = tmpl;
    setenv("ZORIVANE2_HOME", tmpl, 1);
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    server = fork();
    if (server == 0) {
      execl(ZV_QEL2SERVER_PATH, ZV_QEL2SERVER_PATH, static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && ref == 0; ++i) {
      ref = QELRPCCreateContext();
      if (ref == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    listener = ZvIpcListen(kEchoName);
    if (listener < 0 || ref == 0) return;
    echo = std::thread([this] {
      while (!stop) {
        int fd = ZvIpcAccept(listener);
        if (fd < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        std::vector<uint8_t> body, reply(qelrpc::kConversionReply, 0);
        uint32_t id = 0;
        while (ZvIpcReceiveFrame(fd, &id, &body, 1000)) ZvIpcSendFrame(fd, id, reply.data(), reply.size(), 1000);
        close(fd);
      }
    });
    ok = true;
  }
  ~Fixture() {
    stop = true;
    if (echo.joinable()) echo.join();
    if (listener >= 0) ZvIpcCloseListener(listener, kEchoName);
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    if (!home.empty()) std::filesystem::remove_all(home, ec);
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

void BM_ServerTextConversion(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.ok) {
    state.SkipWithError("no engine server");
    return;
  }
  const std::u16string reading = u"きょうはいいてんきです";
  uint16_t result[201];
  uint8_t clauses[400];
  uint16_t count = 0;
  for (auto _ : state) {
    QELRPCStatus s = QELRPCTextConversion(f.ref, 1, reinterpret_cast<const uint16_t *>(reading.c_str()), result, 201,
                                          reinterpret_cast<QELClsInf *>(clauses), 200, &count);
    if (s != 0) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BareEcho(benchmark::State &state) {
  Fixture &f = fixture();
  if (!f.ok) {
    state.SkipWithError("no echo");
    return;
  }
  int fd = ZvIpcConnect(kEchoName, 1000);
  std::vector<uint8_t> request(qelrpc::kTextConversionParam, 0), reply;
  uint32_t id = 0;
  for (auto _ : state) {
    ZvIpcSendFrame(fd, kQELRPCMsgIdParam, request.data(), request.size(), 1000);
    ZvIpcReceiveFrame(fd, &id, &reply, 1000);
    benchmark::DoNotOptimize(reply.data());
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ServerTextConversion)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_BareEcho)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace
