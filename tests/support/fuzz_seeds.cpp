// The set-up every fuzz target shares (see fuzz_seeds.h): libFuzzer and the replay driver
// call LLVMFuzzerInitialize before the first input.
#include "fuzz_seeds.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <unistd.h>

namespace {

// The temporary files made by TempFile, each with its companions' suffixes.
std::vector<std::pair<std::string, std::vector<std::string>>> gTempFiles;

// Returns the exit status that LLVMFuzzerInitialize hands to std::exit. The folder is emptied
// before the seeds are checked, so its old contents are lost even on failure, and an error midway
// leaves the seeds written so far.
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
    // insert answers false for a name already used; without this check the later seed would
    // overwrite the earlier one's file and the count printed at the end would be too high.
    if (s.name.empty() || !names.insert(s.name).second) {
      std::fprintf(stderr, "seeds: missing or repeated name '%s'\n", s.name.c_str());
      return 1;
    }
    std::ofstream out(dir / s.name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(s.input.data()), static_cast<std::streamsize>(s.input.size()));
    // Flushing here brings a write error such as a full disk to light; the stream's destructor
    // would drop it silently.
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

namespace zvfuzz {

std::string TempFile(const std::string &prefix, const std::vector<std::string> &companions) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::string pattern = (folder / (prefix + ".XXXXXX")).string();
  // mkstemp replaces the X's in place, so from here on pattern holds the real path.
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {};
  ::close(fd);
  // Registered with the first file only. The handler reads the list when it runs, so files added
  // later are removed too, and companions that were never made do no harm.
  if (gTempFiles.empty())
    std::atexit([] {
      for (const auto &[path, suffixes] : gTempFiles) {
        std::remove(path.c_str());
        for (const std::string &suffix : suffixes) std::remove((path + suffix).c_str());
      }
    });
  gTempFiles.emplace_back(pattern, companions);
  return pattern;
}

void RemoveDamagedCopies(const std::string &path) {
  const std::filesystem::path file(path);
  const std::string name = file.filename().string();
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(file.parent_path(), ec)) {
    const std::string other = e.path().filename().string();
    // The name must open the entry and the mark must come after it: for a file "a.Xy12cd",
    // "a.Xy12cd.damaged-1" goes while "a.Xy12cd" itself stays.
    if (other.rfind(name, 0) == 0 && other.find(".damaged-", name.size()) != std::string::npos)
      std::filesystem::remove(e.path(), ec);
  }
}

}  // namespace zvfuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // A weak function that no target defines has a null address, hence the test. Set-up runs before
  // the seeds are made, and std::exit still runs TempFile's clean-up.
  if (ZvFuzzSetUp) ZvFuzzSetUp();
  if (const char *dir = std::getenv("ZV_FUZZ_WRITE_SEEDS")) std::exit(WriteSeeds(dir));
  return 0;
}
