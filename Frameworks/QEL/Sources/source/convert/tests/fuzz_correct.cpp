// Arbitrary readings through the correction (both forms, any capacity) and through the
// reading's setup, correction and searches.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_seeds.h"
#include "qelcorrect.h"
#include "qeldicmgr.h"
#include "qelsrcstr.h"

namespace {

// A dictionary in which searches find nothing and checks succeed, so the reading's own code runs
// on any input without a dictionary file.
class NullDicMgr : public QDicMgrIf {
 public:
  NullDicMgr() { SetStatus(QS_Success); }
  QELStatus SearchByYomi(uint16_t, QRecList &, uint16_t) override { return QS_NotFound; }
  QELStatus SearchByHyoki(uint16_t, QRecList &, uint16_t) override { return QS_NotFound; }
  QELStatus FindCheckByYomi(uint16_t, uint16_t, const uint16_t *, uint16_t) override { return QS_Success; }
  QELStatus FindCheckUserDic(uint16_t, const uint16_t *) override { return QS_Success; }
  QELStatus FindRecordsUserDic(QRecList &) override { return QS_NotFound; }
};

}  // namespace

// The first two bytes give the correction kinds, high byte first, the third the capacity, and the
// rest is the reading. Shorter inputs are skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const uint16_t kinds = static_cast<uint16_t>(data[0] << 8 | data[1]);
  const uint16_t cap = data[2];
  data += 3;
  size -= 3;
  // Limited before narrowing to 16 bits, so a long input cannot wrap round; it also bounds the
  // position loop below.
  const uint16_t len = static_cast<uint16_t>(size > 300 ? 300 : size);
  std::vector<uint8_t> src(data, data + len);  // exact size: reads past it are caught

  uint16_t a = 0, b = 0, c = 0, d = 0;
  // A capacity of 0 is still passed on as 0, but the vector gets one element so that its pointer
  // is valid.
  std::vector<uint16_t> wide(cap ? cap : 1);
  std::vector<uint8_t> bytes(cap ? cap : 1);
  // After a success a and d must be below the capacity and c within the input, so a capacity of 0
  // may never succeed.
  if (QCorrectYomi(kinds, src.data(), len, wide.data(), cap, &a, &b, &c, &d) == QS_Success &&
      (a >= cap || d >= cap || c > len))
    __builtin_trap();
  // The byte buffer selects the other form, held to the same limits.
  if (QCorrectYomi(kinds, src.data(), len, bytes.data(), cap, &a, &b, &c, &d) == QS_Success &&
      (a >= cap || d >= cap || c > len))
    __builtin_trap();

  // The same bytes as a reading: pairs of bytes as UTF-16 units.
  NullDicMgr dic;
  QSrcStr s(&dic, nullptr, static_cast<uint16_t>(cap ? cap : 1));
  // The extra zero unit keeps the pointer valid for an empty reading. An odd last byte is dropped:
  // 5 bytes make 2 units.
  std::vector<uint16_t> text(len / 2 + 1, 0);
  if (len / 2) std::memcpy(text.data(), src.data(), (len / 2) * 2);
  s.SetStr(text.data(), static_cast<uint16_t>(len / 2));
  s.SetMode(kinds & 1 ? 2 : 0);
  // Runs up to and including the length, so the position just past the last unit is tried too.
  for (uint16_t pos = 0; pos <= s.GetLength(); ++pos) {
    s.MakeCurrectYomi(pos, kinds);
    // The caller owns what Search returns; deleting a null result does nothing.
    delete s.Search(static_cast<uint16_t>(kinds & 0x80FF), pos, static_cast<uint16_t>(cap));
    (void)s.GetLen(pos);
  }
  return 0;
}

// Typed readings (UTF-16 in host order) under several correction kinds and capacities.
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  const struct {
    const char *name;
    uint16_t kinds;
    uint8_t cap;
    std::u16string reading;
  } rows[] = {{"kana", 0x0001, 64, u"きょうはいいてんきですね"},
              {"small-cap", 0x0003, 6, u"しゃしんをとった"},
              {"mixed", 0x80FF, 128, u"ｶﾀｶﾅとカタカナ、ABC１２３"}};
  for (const auto &r : rows) {
    // Mirrors the header decoded by the target: 0x80FF becomes the bytes 80 and FF, followed by
    // the capacity.
    zvfuzz::Bytes input = {static_cast<uint8_t>(r.kinds >> 8), static_cast<uint8_t>(r.kinds), r.cap};
    const auto *p = reinterpret_cast<const uint8_t *>(r.reading.data());
    input.insert(input.end(), p, p + 2 * r.reading.size());
    seeds.push_back({r.name, input});
  }
  return seeds;
}
