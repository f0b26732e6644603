// Fuzz target: the usage-distinction dictionary reader. Opening an arbitrary file and
// searching it answers a status; nothing is read outside the file or the loaded areas, and
// every entry returned is whole.
//
// Input: byte 0 < 0x80: the rest is the file. Otherwise the file is a small well-formed
// dictionary from the test writer with the rest of the input applied as (u16 offset, byte)
// patches, so that mutations reach the index and the bodies.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_seeds.h"
#include "qeltkw.h"
#include "tkw_writer.h"

namespace {

using fuzzinput::Bytes;

std::string g_path;

Bytes BaseImage() {
  return tkw::Build({
      {u"かく", {{u"書く", u"文字を記す", u"手紙を書く", u"", u""}, {u"描く", u"絵", u"", u"", u""}}},
      {u"あける", {{u"明ける", u"夜が終わる", u"", u"", u""}}},
      {u"あつい", {{u"熱い", u"温度", u"", u"", u""}, {u"暑い", u"気温", u"", u"", u""}}},
      {u"とる", {{u"撮る", u"写真", u"", u"", u""}}},
      {u"とり", {{u"撮り", u"", u"", u"とる", u"撮る"}}},
      {u"とら", {{u"撮ら", u"", u"", u"とり", u"撮り"}}},
  });
}

void Search(QTkwDic &dic, const std::u16string &yomi, const std::u16string &hyoki, std::vector<uint8_t> codes) {
  QTkwPrmW prm = {reinterpret_cast<const uint16_t *>(yomi.data()), static_cast<uint16_t>(yomi.size()),
                  reinterpret_cast<const uint16_t *>(hyoki.data()), static_cast<uint16_t>(hyoki.size()),
                  codes.data(), static_cast<uint16_t>(codes.size())};
  QTkwOut out = {0, nullptr};
  if (dic.SearchCreate(&prm, &out) == QS_Success) {
    if (out.nTan == 0 || !out.pTan) std::abort();
    for (int i = 0; i < out.nTan; ++i) {
      const QTkwTan &t = out.pTan[i];
      if (!t.pHyoki) std::abort();
      volatile uint16_t sink = 0;
      for (int k = 0; k < t.nHyoki; ++k) sink = static_cast<uint16_t>(sink + t.pHyoki[k]);
      for (int k = 0; t.pImi && k < t.nImi; ++k) sink = static_cast<uint16_t>(sink + t.pImi[k]);
      for (int k = 0; t.pRei && k < t.nRei; ++k) sink = static_cast<uint16_t>(sink + t.pRei[k]);
    }
  }
  QTkwDic::SearchDelete(&out);
}

}  // namespace

void ZvFuzzSetUp() { g_path = zvfuzz::TempFile("qelfuzztkw"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (g_path.empty()) return 0;
  const Bytes image = fuzzinput::Image(data, size, [](uint8_t) -> const Bytes & {
    static const Bytes kBase = BaseImage();
    return kBase;
  });
  if (!tkw::WriteFile(g_path, image)) return 0;
  QTkwDic dic(g_path.c_str());
  Search(dic, u"か", u"書", {1, 2});
  Search(dic, u"かき", u"書き", {0x30});
  Search(dic, u"とら", u"撮ら", {0x60});
  Search(dic, u"とり", u"撮り", {0x30, 0x60});
  Search(dic, u"あつく", u"熱く", {0x30});
  Search(dic, u"かかせ", u"書かせ", {19, 20, 10});
  Search(dic, u"あつ", u"暑", {36, 0x81});
  std::vector<uint8_t> yms = tkw::Yms(u"あける");
  yms.push_back(0);
  const std::u16string h = u"明ける";
  const uint8_t code = 0x60;
  QTkwPrmB prm = {yms.data(), reinterpret_cast<const uint16_t *>(h.data()), 3, &code, 1};
  QTkwOut out = {0, nullptr};
  dic.SearchCreate(&prm, &out);
  QTkwDic::SearchDelete(&out);
  return 0;
}

// The test writer's dictionary above, as the file and as the patched shape that starts
// from it.
zvfuzz::Seeds ZvFuzzSeeds() { return {{"file", zvfuzz::Tagged(0, BaseImage())}, {"patched", {0x80}}}; }
