// Helpers of the code-conversion fuzz targets: exact-size heap buffers (so that AddressSanitizer
// sees a write or read one past the end) and the family's result conventions.
#ifndef CODE_FUZZUTIL_H
#define CODE_FUZZUTIL_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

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

}  // namespace codefuzz

#endif
