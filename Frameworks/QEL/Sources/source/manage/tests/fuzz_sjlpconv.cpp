// Fuzz target: the SJLP reader's conversion searches. Byte 0 picks the file: 0 the input
// after the reading is the file; 1 the fixture overwritten from an offset (bytes 3-4). Byte
// 1 gives the reading's length (0-7) and byte 2 its kana; every search kind and the
// existence check run on the reading.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qelrec.h"
#include "qsjlp.h"
#include "support/foreign_dic_writer.h"
#include "support/fuzz_file.h"
#if __has_include("fuzz_seeds.h")
#include "fuzz_seeds.h"
#define ZV_HAS_SEEDS 1
#endif

namespace {

using foreign::Bytes;

const Bytes &Fixture() {
  static const Bytes f = [] {
    using foreign::SjlpWord;
    using foreign::Yms;
    foreign::SjlpOptions o;
    o.keysPerBlock = 2;
    return foreign::WriteSjlp({{Yms(u"か"), SjlpWord(1, "\x89\xE1", {37})},
                               {Yms(u"かな"), SjlpWord(1, "\xF1", {41 | 0x40, 8})},
                               {Yms(u"かなり"), SjlpWord(1, "\xF2", {34})},
                               {Yms(u"かわ"), SjlpWord(1, "\x90\xEC", {48 | 0x40, 0x82, 0x04})},
                               {Yms(u"きく"), foreign::SjlpDivision(1)},
                               {Yms(u"よう"), SjlpWord(4, "\xF1", {})}},
                              o);
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  static const char16_t kKana[] = u"かなりわきくよう";
  std::u16string reading;
  for (int i = 0; i < (data[1] & 7); ++i) reading.push_back(kKana[(data[2] + i * 3) % 8]);
  Bytes file;
  if (data[0] & 1) {
    file = Fixture();
    const size_t at = (size_t(data[3]) << 8 | data[4]) % file.size();
    for (size_t i = 5; i < size; ++i) {
      if (at + i - 5 < file.size()) file[at + i - 5] = data[i];
    }
  } else {
    file.assign(data + 5, data + size);
  }
  const std::string path = foreign::FuzzFolder("sjlp") + "/s.dic";
  foreign::WriteFileBytes(path, file);
  QSjlpDic dic(path.c_str());
  if (dic.GetStatus()) return 0;
  const uint16_t *r = reinterpret_cast<const uint16_t *>(reading.c_str());
  dic.FindCheck(3, r);
  for (uint16_t kind : {1, 2, 3, 6, 7, 8}) std::unique_ptr<QRecList>(dic.FindRecords(kind, r));
  dic.RefreshDataOfMemory();
  return 0;
}

#ifdef ZV_HAS_SEEDS
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  Bytes whole = {0, 3, 0, 0, 0};
  whole.insert(whole.end(), Fixture().begin(), Fixture().end());
  seeds.push_back({"fixture", whole});
  for (uint8_t n = 1; n <= 4; ++n) seeds.push_back({"reading-" + std::to_string(n), {1, n, uint8_t(n * 5), 0, 0}});
  return seeds;
}
#endif
