// Shift_JIS from outside (dictionary texts, foreign dictionaries): every decoder of Mbs over
// arbitrary bytes into exact-size buffers, the result conventions, and the round trip of
// whatever the standard Mac Japanese variant decodes.
#include "ZvTextEncoding.h"
#include "code_fuzzutil.h"
#include "qelcode.h"
#include "qelyomi.h"

using namespace codefuzz;

// Byte 0 steers the run and is never decoded: it goes to PickCap to choose the output capacity,
// and its bit 2 is the last argument of the Ays and Yms decoders. The bytes after it are the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Lengths go to the converters as int16_t, so a larger input would turn negative in the cast; an
  // empty one has no selector byte.
  if (size < 1 || size > 0x7FFF) return 0;
  const uint8_t sel = data[0];
  int len = static_cast<int>(size - 1);
  Buf<uint8_t> src(data + 1, len);
  int cap = PickCap(sel, len);
  if (cap > 0x7FFF) cap = 0x7FFF;
  const int16_t L = static_cast<int16_t>(len), C = static_cast<int16_t>(cap);

  Buf<uint16_t> w(cap);
  int r = MbsToWcs(src.get(), L, w.get(), C);
  CheckResult(r, w, cap);
  // The round trips compare only the bytes before the first NUL: 41 00 42 gives text = 1.
  int text = 0;
  while (text < len && src[text]) ++text;
  size_t read = 0, written = 0;
  Buf<uint16_t> probe(6 * text + 1);
  // This decoder only decides whether the round trip must hold; its status is used, its output is
  // not.
  bool standard = ZvConvertMacJapaneseToUnicode(ZvMacJapaneseStandardVariant, src.get(), static_cast<size_t>(text),
                                                probe.get(), static_cast<size_t>(6 * text + 1), &read,
                                                &written) == ZvTECNoErr;
  // A result equal to cap is left out because it cannot be told from one cut short by a full
  // buffer.
  if (standard && r > 0 && r < cap) {
    // The spare byte lets a result that is too long show up as b != text.
    Buf<uint8_t> back(text + 1);
    int b = WcsToMbs(w.get(), static_cast<int16_t>(r), back.get(), static_cast<int16_t>(text + 1));
    Check(b == text && std::memcmp(back.get(), src.get(), static_cast<size_t>(text)) == 0);
  }

  Buf<uint8_t> b1(cap);
  CheckResult(MbsToSbs(src.get(), L, b1.get(), C), b1, cap);
  Buf<uint8_t> b2(cap);
  CheckResult(MbsToYms(src.get(), L, b2.get(), C), b2, cap);
  Buf<uint8_t> b3(cap);
  CheckResult(MbsToAys(src.get(), L, b3.get(), C), b3, cap);
  Buf<uint16_t> j(cap);
  CheckResult(MbsToJisW(src.get(), L, j.get(), C), j, cap);
  Buf<uint8_t> b4(cap);
  CheckResult(MbsToJisA(src.get(), L, b4.get(), C), b4, cap);
  Buf<uint8_t> e(cap);
  r = MbsToEuc(src.get(), L, e.get(), C);
  CheckResult(r, e, cap);
  // Unlike the Unicode round trip, this one does not depend on the standard variant accepting the
  // text.
  if (r > 0 && r < cap) {  // EUC-JP back to Shift_JIS gives the text again
    Buf<uint8_t> back(text + 1);
    Check(EucToMbs(e.get(), static_cast<int16_t>(r), back.get(), static_cast<int16_t>(text + 1)) == text);
    Check(std::memcmp(back.get(), src.get(), static_cast<size_t>(text)) == 0);
  }
  Buf<uint8_t> u(cap);
  CheckResult(MbsToUtf(src.get(), L, u.get(), C), u, cap);
  Buf<uint8_t> x(cap);
  r = MbsToUcsExt(src.get(), L, x.get(), C);
  Check(r >= -1 && r <= cap);
  Buf<uint16_t> x2(cap);
  CheckResult(MbsToWcsExt(src.get(), L, x2.get(), C), x2, cap);
  Buf<uint8_t> s(cap);
  CheckResult(SbsToMbs(src.get(), L, s.get(), C), s, cap);
  Buf<uint8_t> y(cap);
  // The capacity counts elements, so 0x383 gets bytes while 0x375 and 0x3A5 get 16-bit units.
  CheckResult(StrConvert(0x383, src.get(), L, y.get(), C), y, cap);
  Buf<uint16_t> f(cap);
  CheckResult(StrConvert(0x375, src.get(), L, f.get(), C), f, cap);
  Buf<uint16_t> h(cap);
  CheckResult(StrConvert(0x3A5, src.get(), L, h.get(), C), h, cap);

  // Ays and Yms bytes from outside decode without overrun too.
  Buf<uint16_t> a(cap);
  CheckResult(AysToWcsExt(src.get(), L, a.get(), C, sel & 4), a, cap);
  Buf<uint8_t> am(cap);
  CheckResult(AysToMbsExt(src.get(), L, am.get(), C, sel & 4), am, cap);
  Buf<uint16_t> yw(cap);
  CheckResult(YmsToWcsExt(src.get(), L, yw.get(), C, sel & 4), yw, cap);
  Buf<uint8_t> ys(cap);
  CheckResult(YmsToSbs(src.get(), L, ys.get(), C), ys, cap);

  Buf<uint8_t> inplace(src.get(), len);
  // The conversion overwrites its input and takes no capacity, so the result must not outgrow len.
  Check(MbsToHira(inplace.get(), L) <= len);
  return 0;
}

zvfuzz::Seeds ZvFuzzSeeds() { return ConverterSeeds("sjis-", {SeedSjis(0), SeedSjis(1)}); }
