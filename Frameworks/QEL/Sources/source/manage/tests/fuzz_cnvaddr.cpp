// Fuzz target: the address-book file converter. An input that begins with "FA99" gets the
// unread area up to the records' start put in after the magic, so the bytes reach the
// records; any other input is the file as it is.
#include <cstdint>
#include <string>
#include <vector>

#include "QEL.h"
#include "support/fuzz_file.h"
#if __has_include("fuzz_seeds.h")
#include "fuzz_seeds.h"
#define ZV_HAS_SEEDS 1
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  foreign::Bytes file(data, data + size);
  if (size >= 4 && std::string(data, data + 4) == "FA99") file.insert(file.begin() + 4, 40012, 0);
  const std::string dir = foreign::FuzzFolder("cnvaddr");
  const std::string in = dir + "/book.dat", out = dir + "/words.txt";
  foreign::WriteFileBytes(in, file);
  QELCnvAddr(in.c_str(), out.c_str(), (size & 1) ? "head" : nullptr, (size & 2) ? "\x96\xBC\x8E\x8C" : nullptr);
  return 0;
}

#ifdef ZV_HAS_SEEDS
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  foreign::Bytes rec(2564, 0);
  rec[0] = 'F', rec[1] = 'A', rec[2] = '9', rec[3] = '9';
  const std::string reading = "\xD4\xCF\xC0\xDE \xC0\xDB\xB3", addr = "\x93\x8C\x8B\x9E\r\"x\"\n";
  std::copy(reading.begin(), reading.end(), rec.begin() + 4);
  std::copy(addr.begin(), addr.end(), rec.begin() + 4 + 348);
  rec[4 + 108] = 0x07, rec[4 + 109] = 0xBC, rec[4 + 110] = 5, rec[4 + 111] = 7;
  seeds.push_back({"record", rec});
  seeds.push_back({"empty", {'F', 'A', '9', '9'}});
  return seeds;
}
#endif
