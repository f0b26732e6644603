// EUC-JP from outside: EucToMbs, EucToWcs, EucToUcs and EucsToHira over arbitrary bytes in
// exact-size buffers; what converts to Shift_JIS converts back to the same bytes.
#include "code_fuzzutil.h"
#include "qelcode.h"

using namespace codefuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The lengths are passed on as int16_t, so the input stops at 0x7FFF bytes; even text + 1 below
  // then fits.
  if (size < 1 || size > 0x7FFF) return 0;
  const uint8_t sel = data[0];
  int len = static_cast<int>(size - 1);
  Buf<uint8_t> src(data + 1, len);
  int cap = PickCap(sel, len);
  if (cap > 0x7FFF) cap = 0x7FFF;
  const int16_t L = static_cast<int16_t>(len), C = static_cast<int16_t>(cap);
  int text = 0;
  while (text < len && src[text]) ++text;

  Buf<uint8_t> m(cap);
  int r = EucToMbs(src.get(), L, m.get(), C);
  CheckResult(r, m, cap);
  // A result that fills m may have been cut short, so the round trip is checked only when room is
  // left over. It covers the bytes before the first zero, counted in text.
  if (r > 0 && r < cap) {
    Buf<uint8_t> back(text + 1);
    Check(MbsToEuc(m.get(), static_cast<int16_t>(r), back.get(), static_cast<int16_t>(text + 1)) == text);
    Check(std::memcmp(back.get(), src.get(), static_cast<size_t>(text)) == 0);
  }
  Buf<uint16_t> w(cap);
  CheckResult(EucToWcs(src.get(), L, w.get(), C), w, cap);
  Buf<uint8_t> u(cap);
  r = EucToUcs(src.get(), L, u.get(), C);
  // The count is in bytes and each UCS unit takes two, so with cap 5 at most 4 may be reported.
  Check(r == -1 || (r >= 0 && r <= cap && r % 2 == 0));
  Buf<uint8_t> e(cap);
  CheckResult(StrConvert(0x414, src.get(), L, e.get(), C), e, cap);

  Buf<uint8_t> inplace(src.get(), len);
  Check(EucsToHira(inplace.get(), L) <= len);
  return 0;
}

zvfuzz::Seeds ZvFuzzSeeds() {
  std::vector<zvfuzz::Bytes> texts;
  for (int which : {0, 1}) {
    const zvfuzz::Bytes sjis = SeedSjis(which);
    uint8_t euc[256];
    const int n = MbsToEuc(sjis.data(), static_cast<int16_t>(sjis.size()), euc, sizeof euc);
    // A zero or negative count gives an empty text instead of a range that runs backwards.
    texts.emplace_back(euc, euc + (n > 0 ? n : 0));
  }
  return ConverterSeeds("eucjp-", texts);
}
