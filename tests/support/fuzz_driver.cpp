// Replays a fuzz target outside libFuzzer: every file of the folders or files named on the
// command line, then a fixed series of pseudo-random inputs (same seed every run).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Feeds inputs to the linked target one at a time in a single process: main runs the optional
// initializer, then the named paths through runFile, an empty input and the random buffers. Return
// values are ignored, so a failing input shows only by the target ending the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Weak, so its address is null when the target defines no initializer; main tests for that before
// calling.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static void runFile(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

int main(int argc, char **argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t files = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (auto &e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) { runFile(e.path()); ++files; }
    } else if (std::filesystem::exists(p)) {
      runFile(p); ++files;
    }
  }
  const char *env = std::getenv("ZV_FUZZ_RUNS");
  // Text that is not a number parses as 0, which leaves out the random runs.
  long runs = env ? std::strtol(env, nullptr, 10) : 2000;
  std::mt19937 rng(12345);
  std::vector<uint8_t> buf;
  LLVMFuzzerTestOneInput(nullptr, 0);
  for (long r = 0; r < runs; ++r) {
    // Runs 0, 10, 20 and so on draw up to 65535 bytes, the others up to 511. Length and bytes
    // share one generator, so an extra draw changes all later inputs.
    size_t len = rng() % (r % 10 == 0 ? 65536 : 512);
    buf.resize(len);
    for (auto &b : buf) b = static_cast<uint8_t>(rng());
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
  }
  std::printf("replayed %zu files and %ld random inputs\n", files, runs);
  return 0;
}
