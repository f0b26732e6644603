// Helpers of the code-conversion fuzz targets: exact-size heap buffers (so that AddressSanitizer
// sees a write or read one past the end) and the family's result conventions.
#ifndef CODE_FUZZUTIL_H
#define CODE_FUZZUTIL_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "qelcode.h"

namespace codefuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

template <typename T>
struct Buf {
  std::unique_ptr<T[]> p;
  int n;
  explicit Buf(int count) : p(new T[count > 0 ? count : 1]), n(count) {
    std::memset(p.get(), 0xA5, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1));
  }
  Buf(const T *src, int count) : Buf(count) {
    if (count > 0) std::memcpy(p.get(), src, sizeof(T) * static_cast<size_t>(count));
  }
  T *get() { return n > 0 ? p.get() : nullptr; }
  T &operator[](int i) { return p[static_cast<size_t>(i)]; }
};

// A result of a string function with capacity cap: -1, 0 (no form; the zero stands where the
// character would have gone), or a count within the capacity whose terminator (zero unit)
// stands right behind it when there was room.
template <typename T>
void CheckResult(int r, Buf<T> &dst, int cap, int unitsPerTerm = 1) {
  Check(r >= -1 && r <= cap);
  if (r > 0 && r + unitsPerTerm <= cap)
    for (int k = 0; k < unitsPerTerm; ++k) Check(dst[r + k] == 0);
}

// A capacity chosen by the fuzzer: small ones often, to hit the -1 paths.
inline int PickCap(uint8_t sel, int len) {
  switch (sel & 3) {
    case 0: return sel >> 2;
    case 1: return len;
    case 2: return 2 * len + 1;
    default: return 6 * len + 8;
  }
}

// Seed texts: kana, kanji, Latin letters and digits, full- and half-width forms and
// punctuation, and (outside Shift_JIS) a character beyond the BMP.
inline std::u16string SeedText(int which) {
  static const char16_t *const kTexts[] = {u"きょうはいい天気ですね。", u"カタカナとｶﾀｶﾅ、ABCｘｙｚ123４５６「〜」",
                                          u"髙橋さんの𠮷野家"};
  return kTexts[which];
}

// The texts encoded by the engine's own converters: to UTF-8 (all texts) or to Shift_JIS
// (the first two).
inline zvfuzz::Bytes SeedUtf8(int which) {
  const std::u16string t = SeedText(which);
  uint8_t out[256];
  const int n = WcsToUtf(reinterpret_cast<const uint16_t *>(t.data()), static_cast<int16_t>(t.size()), out, sizeof out);
  return zvfuzz::Bytes(out, out + (n > 0 ? n : 0));
}

inline zvfuzz::Bytes SeedSjis(int which) {
  const std::u16string t = SeedText(which);
  uint8_t out[256];
  const int n = WcsToMbs(reinterpret_cast<const uint16_t *>(t.data()), static_cast<int16_t>(t.size()), out, sizeof out);
  return zvfuzz::Bytes(out, out + (n > 0 ? n : 0));
}

// Seeds of a converter target (byte 0 the capacity choice): each text with an exact-size,
// a roomy and a small output buffer.
inline zvfuzz::Seeds ConverterSeeds(const char *stem, const std::vector<zvfuzz::Bytes> &texts) {
  zvfuzz::Seeds seeds;
  int i = 0;
  for (const zvfuzz::Bytes &t : texts) {
    for (uint8_t sel : {uint8_t{1}, uint8_t{3}, uint8_t{4 << 2}})
      seeds.push_back({std::string(stem) + std::to_string(i) + "-cap" + std::to_string(sel), zvfuzz::Tagged(sel, t)});
    ++i;
  }
  return seeds;
}

}  // namespace codefuzz

#endif
