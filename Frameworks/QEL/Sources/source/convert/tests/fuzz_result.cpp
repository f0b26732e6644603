// Typed readings and candidate records against the result model: date candidates from any
// text, candidate insertion, sorting and the copy-outs with any buffer sizes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "fuzz_seeds.h"
#include "qelresult.h"

namespace {

struct Bytes {
  const uint8_t *p;
  size_t n;
  uint8_t U8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint16_t U16() { return static_cast<uint16_t>(U8() << 8 | U8()); }
};

// Units drawn mostly from digits and the separators, sometimes from anywhere.
uint16_t Unit(Bytes &in) {
  static const uint16_t kPick[] = {'0', '1', '2', '3', '5', '9', ':', '/', 0xFF10, 0xFF12, 0xFF19, 0xFF1A, 0xFF0F, 0xFF76, 0xFF9E, 0};
  uint8_t b = in.U8();
  return b < 0xF0 ? kPick[b % 16] : in.U16();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bytes in{data, size};
  std::unique_ptr<QResultStr> r(new (std::nothrow) QResultStr());
  if (!r) return 0;

  while (in.n) {
    switch (in.U8() % 6) {
      case 0: {  // a typed reading
        uint16_t text[128] = {};
        uint16_t len = static_cast<uint16_t>(in.U8() % 110);
        for (uint16_t i = 0; i < len && i < 127; ++i) text[i] = Unit(in);
        r->AddDateCand2(text, len);
        break;
      }
      case 1: {  // a candidate
        QCandInf c;
        uint16_t len = static_cast<uint16_t>(in.U8() % 8);
        uint16_t text[8];
        for (uint16_t i = 0; i < len; ++i) text[i] = Unit(in);
        c.SetHyoki(text, len);
        c.m_nKind = in.U8();
        c.m_nLearn = uint32_t{in.U16()} << 8;
        c.m_nRight = in.U8();
        c.m_nKaku = in.U8() % 20;
        c.m_Jri.m_nKeyLen = in.U8() % 4;
        c.m_Jri.m_nHyokiLen = in.U8();  // may lie beyond the notation
        c.m_Jri.m_Main.m_nFlags = in.U16();
        c.m_Jri.m_nClass = in.U8();
        r->AddCandInf(c);
        break;
      }
      case 2:
        r->SortCand(in.U16());
        if (in.U8() % 4 == 0) r->AddDateCand();
        break;
      case 3: {
        uint16_t cap = static_cast<uint16_t>(in.U8() * 8);
        uint16_t infoCap = in.U16() % 600;
        auto texts = std::make_unique<uint16_t[]>(cap ? cap : 1);
        auto info = std::make_unique<uint8_t[]>(infoCap ? infoCap : 1);
        uint16_t count = 0;
        r->GetCandAll(cap ? texts.get() : nullptr, cap, info.get(), infoCap, &count);
        break;
      }
      case 4: {  // a clause, sometimes taken out again
        QClsInf c;
        c.m_nPos = in.U8();
        c.m_nSrcLen = in.U8() % 4;
        c.m_nYomiLen = c.m_nHyokiLen = in.U8() % 4;
        c.m_nLink = in.U16();
        c.m_Jri.m_nClass = in.U8() % 2 ? 0x62 : 0x30;
        c.m_nKaku = in.U8() % 2 ? 18 : 0;
        r->AddClsInf(c);
        if (in.U8() % 4 == 0) r->DelClsInf(in.U8(), in.U8());
        if (in.U8() % 4 == 0) r->GoToCls(in.U8());
        uint16_t pos = 0, len = 0;
        r->CheckClause(in.U8() % 3, &pos, &len);
        break;
      }
      default: {
        uint16_t yomi[64], hyoki[64], count = 0;
        uint8_t info[64];
        r->GetClsPart(in.U8(), yomi, in.U8() % 64, hyoki, in.U8() % 64, info, in.U8() % 64, &count);
        QYorData ctx[4];
        r->GetYorData(ctx, 4);
        break;
      }
    }
  }
  return 0;
}

// Operation series in the input's code: dates and times typed in half and full width, then
// candidates, sorting and the copy-outs.
zvfuzz::Seeds ZvFuzzSeeds() {
  // A unit as Unit() reads it: an index into its table, or 0xF0 and the unit.
  auto text = [](const std::u16string &s) {
    static const char16_t kPick[] = u"012359:/\uFF10\uFF12\uFF19\uFF1A\uFF0F\uFF76\uFF9E";
    zvfuzz::Bytes out = {0, static_cast<uint8_t>(s.size())};
    for (char16_t c : s) {
      const std::u16string_view pick(kPick);
      const size_t i = pick.find(c);
      if (i != std::u16string_view::npos) {
        out.push_back(static_cast<uint8_t>(i));
      } else {
        out.insert(out.end(), {0xF0, static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
      }
    }
    return out;
  };
  zvfuzz::Seeds seeds;
  const std::u16string readings[] = {u"2024/1/15", u"12:30", u"\uFF11\uFF12\uFF1A\uFF13\uFF10", u"3/4", u"1999"};
  int i = 0;
  for (const std::u16string &r : readings) {
    zvfuzz::Bytes input = text(r);
    const zvfuzz::Bytes rest = {1, 2, 0x00, 0x31, 3, 0x00, 0x10, 5, 1, 0, 2, 0x00, 0x01, 0x30,  // a candidate
                                2, 0x00, 0x01, 0,                                                // sort, dates
                                3, 16, 0x01, 0x00,                                               // copy out
                                5, 0, 10, 10, 10};                                               // clause parts
    input.insert(input.end(), rest.begin(), rest.end());
    seeds.push_back({"date" + std::to_string(i++), input});
  }
  return seeds;
}
