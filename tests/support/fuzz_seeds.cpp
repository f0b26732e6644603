// The set-up every fuzz target shares (see fuzz_seeds.h): libFuzzer and the replay driver
// call LLVMFuzzerInitialize before the first input.
#include "fuzz_seeds.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

int WriteSeeds(const std::filesystem::path &dir) {
  const zvfuzz::Seeds seeds = ZvFuzzSeeds();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "seeds: cannot make %s\n", dir.c_str());
    return 1;
  }
  std::set<std::string> names;
  for (const zvfuzz::Seed &s : seeds) {
    if (s.name.empty() || !names.insert(s.name).second) {
      std::fprintf(stderr, "seeds: missing or repeated name '%s'\n", s.name.c_str());
      return 1;
    }
    std::ofstream out(dir / s.name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(s.input.data()), static_cast<std::streamsize>(s.input.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "seeds: cannot write %s\n", s.name.c_str());
      return 1;
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "seeds: none\n");
    return 1;
  }
  std::printf("wrote %zu seeds to %s\n", seeds.size(), dir.c_str());
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (ZvFuzzSetUp) ZvFuzzSetUp();
  if (const char *dir = std::getenv("ZV_FUZZ_WRITE_SEEDS")) std::exit(WriteSeeds(dir));
  return 0;
}
