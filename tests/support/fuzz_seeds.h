// Seeds of a fuzz target: valid inputs made by the project's own writers and builders, from
// which the replay tests and the libFuzzer runs start. Every fuzz target defines
// ZvFuzzSeeds(); a target that needs set-up before its first input (a temporary folder)
// defines ZvFuzzSetUp() instead of LLVMFuzzerInitialize, which fuzz_seeds.cpp owns.
//
// With ZV_FUZZ_WRITE_SEEDS set to a folder, a target empties the folder, writes its seeds
// there and exits: 0 when there was at least one seed and each was written under a name of
// its own.
#ifndef ZV_FUZZ_SEEDS_H
#define ZV_FUZZ_SEEDS_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace zvfuzz {

using Bytes = std::vector<uint8_t>;

struct Seed {
  std::string name;  // file name in the seeds folder
  Bytes input;       // the whole input, selector bytes included
};

using Seeds = std::vector<Seed>;

// An input made of a first byte followed by bytes (the "byte 0 picks, the rest is the
// file" shape most targets share).
inline Bytes Tagged(uint8_t first, const Bytes &rest) {
  Bytes out(rest.size() + 1);
  out[0] = first;
  std::copy(rest.begin(), rest.end(), out.begin() + 1);
  return out;
}

inline Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A file of the target's own in the temporary folder (mkstemp, named after prefix), removed
// at exit together with the files of its name and the suffixes given; empty when none could
// be made. For targets whose reader works on a file (from ZvFuzzSetUp).
std::string TempFile(const std::string &prefix, const std::vector<std::string> &companions = {});
// Removes what a reader moved aside beside the file at path ("<name>….damaged-…"), so that a
// run of many inputs leaves no copies behind.
void RemoveDamagedCopies(const std::string &path);

}  // namespace zvfuzz

zvfuzz::Seeds ZvFuzzSeeds();
__attribute__((weak)) void ZvFuzzSetUp();

#endif
