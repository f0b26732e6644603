// Variable-length and text numbers over arbitrary bytes, read through the bounded reader
// and cross-checked against the unbounded codecs on the bytes the reader accepted.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_seeds.h"
#include "qelreader.h"
#include "qelstr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteReader r(data, size);
  size_t pos = 0;
  while (pos < size) {
    uint8_t sel = data[pos];
    size_t at = pos + 1;
    int limit = 1 + (sel >> 4) % 6;
    size_t next = at;
    switch (sel & 7) {
      case 0: {
        uint16_t v;
        if (r.GetV16N(at, limit, &v, &next)) {
          const uint8_t *end = nullptr;
          if (GetV16N(data + at, limit, &end) != v || end != data + next) std::abort();
        }
        break;
      }
      case 1: {
        uint32_t v;
        if (r.GetV32N(at, limit, &v, &next)) {
          const uint8_t *end = nullptr;
          if (GetV32N(data + at, limit, &end) != v || end != data + next) std::abort();
        }
        break;
      }
      case 2: {
        uint16_t v;
        if (r.GetV16(at, &v, &next)) {
          uint8_t buf[3];
          if (GetV16(data + at, nullptr) != v || next - at > 3) std::abort();
          // A value read back from its shortest form is the same value.
          SetV16(buf, v);
          if (GetV16(buf, nullptr) != v) std::abort();
        }
        break;
      }
      case 3: {
        uint32_t v;
        if (r.GetV32(at, &v, &next)) {
          uint8_t buf[5];
          if (GetV32(data + at, nullptr) != v || next - at > 5) std::abort();
          int n = SetV32(buf, v);
          const uint8_t *end = nullptr;
          if (GetV32(buf, &end) != v || end != buf + n) std::abort();
        }
        break;
      }
      default: {
        static const int kBases[] = {0, 8, 10, 16};
        uint32_t v;
        if (r.ReadUL(at, kBases[sel & 3], &v, &next) && (next <= at || next > size)) std::abort();
        break;
      }
    }
    pos = next > pos ? next : pos + 1;
  }
  return 0;
}

// Streams of values as the writers encode them: SetV16 and SetV32 forms under each reader
// (the counted readers with room for the longest form), and text numbers in each base.
zvfuzz::Seeds ZvFuzzSeeds() {
  static const uint32_t kValues[] = {0, 1, 0x7F, 0x80, 0x3FFF, 0x4000, 0xFFFF, 0x10000, 0x1FFFFF, 0x200000, 0xFFFFFFFF};
  zvfuzz::Seeds seeds;
  for (uint8_t sel : {uint8_t{0x20}, uint8_t{0x41}, uint8_t{2}, uint8_t{3}}) {
    zvfuzz::Bytes stream;
    for (uint32_t v : kValues) {
      const bool wide = sel & 1;
      if (!wide && v > 0xFFFF) continue;
      uint8_t buf[5];
      const int n = wide ? SetV32(buf, v) : SetV16(buf, static_cast<uint16_t>(v));
      stream.push_back(sel);
      stream.insert(stream.end(), buf, buf + n);
    }
    seeds.push_back({"v" + std::to_string(sel), stream});
  }
  zvfuzz::Bytes text;
  for (const char *t : {"\x04" "12345 ", "\x05" "0777 ", "\x06" "4294967295 ", "\x07" "0x1F ", "\x07" "ff "})
    text.insert(text.end(), t, t + std::strlen(t));
  seeds.push_back({"text", text});
  return seeds;
}
