// Reading frames: a peer writes a stream of small frames (16-byte bodies) over a Unix
// socket as fast as it can while the reader takes them as a server does (feed, then every
// whole frame); and the same stream handed to the reader in one piece. Sizes 1 MiB and
// 16 MiB: the time per byte should not grow with the size.
#include "ZvIpc.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBody = 16;

std::vector<uint8_t> smallFrames(size_t bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes + 8 + kBody);
  for (uint32_t id = 0; out.size() < bytes; ++id) {
    const uint8_t header[8] = {0, 0, 0, kBody, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                               static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    out.insert(out.end(), header, header + 8);
    out.insert(out.end(), kBody, static_cast<uint8_t>(id));
  }
  return out;
}

void BM_FrameReaderSocket(benchmark::State &state) {
  const std::vector<uint8_t> stream = smallFrames(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) {
      state.SkipWithError("socketpair");
      return;
    }
    std::thread writer([&] {
      size_t done = 0;
      while (done < stream.size()) {
        ssize_t n = send(fds[1], stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
          done += static_cast<size_t>(n);
        } else {
          pollfd p{fds[1], POLLOUT, 0};
          poll(&p, 1, 100);
        }
      }
      shutdown(fds[1], SHUT_WR);
    });
    ZvIpcFrameReader reader;
    uint32_t id = 0;
    std::vector<uint8_t> body;
    size_t frames = 0;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      poll(&p, 1, 1000);
      ZvIpcFrameReader::Result r = reader.feed(fds[0]);
      while (reader.next(&id, &body)) ++frames;
      if (r != ZvIpcFrameReader::kNeedMore) break;
    }
    writer.join();
    close(fds[0]);
    close(fds[1]);
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_FrameReaderSocket)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameReaderOnePiece(benchmark::State &state) {
  const std::vector<uint8_t> stream = smallFrames(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    ZvIpcFrameReader reader;
    reader.append(stream.data(), stream.size());
    uint32_t id = 0;
    std::vector<uint8_t> body;
    size_t frames = 0;
    while (reader.next(&id, &body)) ++frames;
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_FrameReaderOnePiece)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
