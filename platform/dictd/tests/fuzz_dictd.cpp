// Fuzz target: the dictd dictionaries of the dictionary services (index lines, base-64
// offsets, the information entry read from a plain or dictzip ".dict").
#include "Votra/VoDictionaryServices.h"
#include "ZvLog.h"
#include "fuzz_seeds.h"

#include <fstream>
#include <unistd.h>

namespace {
std::string gFolder;
void quiet(int, const char *, const char *) {}

// Input: two bytes (big-endian) of index length, the index, then the ".dict" bytes.
zvfuzz::Bytes pack(const std::string &index, const std::string &dict) {
  std::string all;
  all += static_cast<char>(index.size() >> 8);
  all += static_cast<char>(index.size() & 0xFF);
  all += index + dict;
  return zvfuzz::Text(all);
}
}  // namespace

void ZvFuzzSetUp() {
  ZvLogSetSink(&quiet);
  char pattern[] = "/tmp/zvfuzz-dictd-XXXXXX";
  if (mkdtemp(pattern)) gFolder = pattern;
  VoDictionaryServices::setSearchFolders({gFolder});
}

zvfuzz::Seeds ZvFuzzSeeds() {
  std::string dict = "00-database-info\n  Japanese-English\n漢字\n  kanji\n";
  return {{"japanese", pack("00-database-info\tA\tS\n漢字\tS\tO\n", dict)},
          {"plain", pack("a\tA\tB\nb\tB\tB\n", "a\nb\n")}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (gFolder.empty() || size < 2) return 0;
  size_t indexLength = std::min<size_t>((size_t(data[0]) << 8) | data[1], size - 2);
  {
    std::ofstream index(gFolder + "/ja-test.index", std::ios::binary | std::ios::trunc);
    index.write(reinterpret_cast<const char *>(data + 2), static_cast<std::streamsize>(indexLength));
    std::ofstream dict(gFolder + "/ja-test.dict", std::ios::binary | std::ios::trunc);
    dict.write(reinterpret_cast<const char *>(data + 2 + indexLength), static_cast<std::streamsize>(size - 2 - indexLength));
  }
  for (const VoDictionary &d : VoDictionaryServices::copyAvailableDictionaries()) {
    VoDictionaryServices::isJapaneseDictionary(d);
    VoDictionaryServices::find("漢字", d);
    VoDictionaryServices::find("a", d);
  }
  return 0;
}
