// Grammar-information decoder, guidance evaluation and clearing, reading information and
// the word grammar tests on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "fuzz_seeds.h"
#include "qelgi.h"
#include "qelwordinfo.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0xFFFF) return 0;
  // Exact-size copies so that any read past the data is caught.
  const uint16_t len = static_cast<uint16_t>(size);
  std::vector<uint8_t> gi(data, data + size);
  const uint8_t *p = size ? gi.data() : nullptr;

  QGiTbl t;
  QELStatus st = t.SetData(p, len);
  Check(st == QS_Success || st == QS_BufferTooSmall);
  Check(t.m_nCount <= QGI_MAXENTRY);
  for (uint16_t i = 0; i < t.m_nCount; ++i) {
    Check(t.m_Inf[i].m_nHinNum <= 8 && t.m_Inf[i].m_nGaiNum <= 8);
    Check(t.m_Inf[i].m_nClass <= 111);
  }
  uint16_t g;
  uint16_t code = QGiToHcode(p, len, &g);
  QGiToHcodeUser(p, len, nullptr);
  QGetGainenNo(p, len);
  // What QSetGI writes decodes back to the same code.
  if (code) {
    uint8_t out[QGI_MAXBYTES];
    uint16_t n = QSetGI(out, code, g);
    if (n) Check(QGiToHcode(out, n, nullptr) == code);
  }

  uint8_t values[256];
  if (size) {
    uint16_t chars = static_cast<uint16_t>(1 + data[0]);
    uint16_t n = QGetYomiInfo(p, len, chars, data[0] & 3, values);
    Check(n <= chars);
  }

  // Guidance: the first half as GI bytes, the second as a context ended by 0.
  size_t half = size / 2;
  std::vector<uint8_t> context(data + half, data + size);
  context.push_back(0);
  uint16_t ctxLen = static_cast<uint16_t>(context.size() - 1);
  for (uint16_t kinds : {1, 2, 3}) {
    uint16_t pos = size ? data[0] % (ctxLen + 1) : 0;
    uint16_t rlen = size > 1 ? data[1] % 80 : 1;
    QGetYudo(kinds, half ? gi.data() : nullptr, static_cast<uint16_t>(half), context.data(), ctxLen, pos, rlen,
             size > 2 ? data[2] : 0);
  }
  std::vector<uint8_t> copy(data, data + half);
  QClearYoreiYudo(half ? copy.data() : nullptr, static_cast<uint16_t>(half), context.data(),
                  static_cast<uint16_t>(ctxLen < 70 ? ctxLen : 70), context.data(), static_cast<uint16_t>(ctxLen / 2));
  for (size_t i = 0; i < half; ++i) Check((copy[i] | 2) == (data[i] | 2));

  // Every decoded entry against every other as neighbours.
  for (uint16_t a = 0; a < t.m_nCount; ++a) {
    QWordInfo w;
    w.SetData(nullptr, t.m_Inf[a]);
    QGiTbl next = t;
    w.IsConnect(&next);
    Check(next.m_nCount <= t.m_nCount);
  }
  return 0;
}

// Grammar information as QSetGI writes it, one item and several, before a context.
zvfuzz::Seeds ZvFuzzSeeds() {
  auto gi = [](std::initializer_list<std::pair<uint16_t, uint16_t>> items) {
    zvfuzz::Bytes out;
    for (const auto &[hinshi, gainen] : items) {
      uint8_t bytes[QGI_MAXBYTES];
      const uint16_t n = QSetGI(bytes, hinshi, gainen);
      out.insert(out.end(), bytes, bytes + n);
    }
    return out;
  };
  zvfuzz::Seeds seeds = {{"noun", gi({{1, 0}})},
                         {"verb-concept", gi({{25, 12}})},
                         {"items", gi({{1, 3}, {130, 0}, {177, 250}, {41, 7}})}};
  zvfuzz::Bytes withContext = gi({{25, 12}, {1, 3}});
  withContext.insert(withContext.end(), {0x30, 0x42, 0x30, 0x44, 0x30, 0x46, 0x30, 0x48});
  seeds.push_back({"context", withContext});
  return seeds;
}
