// UTF-8 from outside: UtfToWcs and its neighbours over arbitrary bytes. Checks that nothing is
// read or written outside exact-size buffers, the result conventions, and that whatever
// decodes encodes back to the same bytes.
#include "code_fuzzutil.h"
#include "qelcode.h"

using namespace codefuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 0x7FFF) return 0;
  const uint8_t sel = data[0];
  int len = static_cast<int>(size - 1);
  Buf<uint8_t> src(data + 1, len);
  int cap = PickCap(sel, len);
  if (cap > 0x7FFF) cap = 0x7FFF;
  Buf<uint16_t> w(cap);
  int r = UtfToWcs(src.get(), static_cast<int16_t>(len), w.get(), static_cast<int16_t>(cap));
  CheckResult(r, w, cap);

  // Decoded whole (up to the first NUL): encoding and decoding again gives the same units,
  // and the same bytes unless the text held surrogates in their three-byte forms.
  int text = 0;
  bool surrogateForms = false;
  for (; text < len && src[text]; ++text) surrogateForms |= src[text] == 0xED;
  if (r > 0) {
    Buf<uint8_t> back(3 * r + 1);
    int b = WcsToUtf(w.get(), static_cast<int16_t>(r), back.get(), static_cast<int16_t>(3 * r + 1));
    Check(b > 0);
    if (!surrogateForms) Check(b == text && std::memcmp(back.get(), src.get(), static_cast<size_t>(text)) == 0);
    Buf<uint16_t> again(r + 1);
    Check(UtfToWcs(back.get(), static_cast<int16_t>(b), again.get(), static_cast<int16_t>(r + 1)) == r);
    Check(std::memcmp(again.get(), w.get(), sizeof(uint16_t) * static_cast<size_t>(r)) == 0);
  }

  // Through Shift_JIS and byte pairs.
  Buf<uint8_t> m(cap);
  CheckResult(UtfToMbs(src.get(), static_cast<int16_t>(len), m.get(), static_cast<int16_t>(cap)), m, cap);
  Buf<uint8_t> u(cap);
  r = UtfToUcs(src.get(), static_cast<int16_t>(len), u.get(), static_cast<int16_t>(cap));
  Check(r == -1 || (r >= 0 && r <= cap && r % 2 == 0));

  // The unbounded decoders on a NUL-terminated copy stop at the terminator.
  Buf<uint8_t> z(len + 1);
  if (len > 0) std::memcpy(z.get(), src.get(), static_cast<size_t>(len));
  z[len] = 0;
  for (int i = 0; i < len; ++i) {
    const uint8_t *next = nullptr;
    int32_t v = GetUTF32(z.get() + i, &next);
    Check(next >= z.get() + i && next <= z.get() + len + 1);
    Check(v == -1 ? next == z.get() + i : (v <= 0x10FFFF && next > z.get() + i));
    uint16_t h = GetUTF16(z.get() + i, &next);
    Check(next >= z.get() + i && next <= z.get() + len + 1);
    (void)h;
  }
  return 0;
}

zvfuzz::Seeds ZvFuzzSeeds() { return ConverterSeeds("utf8-", {SeedUtf8(0), SeedUtf8(1), SeedUtf8(2)}); }
