// Fuzz target: the single-kanji dictionary reader. Every search, information and list call on
// an arbitrary file answers a status and reads nothing outside the file or its buffers.
//
// Input: byte 0 < 0x80: the rest is the file. Otherwise the file is a small well-formed
// dictionary (16-bit codes for an even byte 0, 32-bit for an odd one) with the rest of the
// input applied as (u16 offset, byte) patches, so that mutations reach the blocks.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_seeds.h"
#include "qeltandic.h"
#include "tankan_writer.h"

namespace {

using fuzzinput::Bytes;

std::string g_path;

Bytes BaseImage(bool wide) {
  zvtankan::WriterOptions opt;
  opt.blockSize = 48;
  opt.codeWidth = wide ? 4 : 2;
  zvtankan::TanWriter w(opt);
  const struct {
    char32_t c;
    uint16_t strokes;
    const char16_t *on, *kun;
    uint16_t bush, bush2;
  } rows[] = {
      {U'男', 7, u"ダン", u"おとこ", 0x660, 0x130}, {U'団', 6, u"ダン", u"かたまり", 0x1F0, 0},
      {U'漢', 13, u"カン", u"から", 0x550, 0},        {U'水', 4, u"スイ", u"みず", 0x550, 0},
      {U'泉', 9, u"セン", u"いずみ", 0x552, 0},       {U'國', 11, u"コク", u"くに", 0x1F0, 0},
      {U'国', 8, u"コク", u"くに", 0x1F0, 0},         {U'一', 1, u"イチ", u"ひと", 0x10, 0},
  };
  for (const auto &r : rows) {
    zvtankan::KanjiRecord k;
    k.code = wide && r.c == U'一' ? 0x2000B : r.c;
    k.strokes = r.strokes;
    k.flags = 0x1100;
    k.readings = {{0, zvtankan::KanaToYms(r.on)}, {1, zvtankan::KanaToYms(r.kun)}};
    k.primary = {r.bush};
    if (r.bush2) k.secondary = {r.bush2};
    if (r.c == U'國') k.variants = {U'国'};
    w.Add(k);
  }
  Bytes image;
  std::string error;
  if (!w.Build(&image, nullptr, &error)) std::abort();
  return image;
}

void Exercise(QTanDic &dic) {
  static const char16_t *const kYomi[] = {u"だん", u"おとこ", u"コク", u"か", u"みず", u"い"};
  static const uint16_t kBush[] = {0x550, 0x1F0, 0x10, 0x552, 0x130, 0x660};
  for (int i = 0; i < 6; ++i) {
    QTanParam p = {};
    p.nYomi = static_cast<uint16_t>(i % 3);
    for (int y = 0; y < p.nYomi; ++y) {
      const char16_t *s = kYomi[(i + y) % 6];
      for (int k = 0; s[k] && k < 16; ++k) p.szYomi[y][k] = s[k];
    }
    p.nBush = static_cast<uint16_t>(i % 2);
    p.aBush[0] = kBush[i];
    p.nMinKaku = static_cast<uint16_t>(i);
    p.nMaxKaku = static_cast<uint16_t>(i ? 10 * i : 0);
    QTanOut out;
    if (dic.Search(&p, &out) == QS_Success && (out.nNum == 0 || out.nNum > 256)) std::abort();
    QTanInfo info;
    const uint32_t kanji[] = {U'男', U'漢', U'國', 0x2000B, U'一', U'山'};
    if (dic.GetInfo(kanji[i], &info) == QS_Success && (info.nYomi > 48 || info.nBush1 > 16 || info.nItai > 16))
      std::abort();
    QTanList list;
    if (dic.GetList(kBush[i] & 0xFFF0, &list) == QS_Success && list.nNum > 1024) std::abort();
  }
  dic.GetMaxKaku();
}

}  // namespace

void ZvFuzzSetUp() { g_path = zvfuzz::TempFile("qelfuzztan"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (g_path.empty()) return 0;
  const Bytes image = fuzzinput::Image(data, size, [](uint8_t first) -> const Bytes & {
    static const Bytes kNarrow = BaseImage(false), kWide = BaseImage(true);
    return (first & 1) ? kWide : kNarrow;
  });
  FILE *f = std::fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  if (!image.empty()) std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  QTanDic dic;
  const QELStatus st = dic.Open(g_path.c_str());
  Bytes header(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(image.size(), 256)));
  header.resize(256, 0);
  if (QTanDicCheck(header.data()) != (std::memcmp(header.data(), "$QEL_TANKAN_DIC$", 16) == 0)) std::abort();
  Exercise(dic);  // also on a failed object: every call answers a status
  if (st == QS_Success) {
    dic.TempClose();
    Exercise(dic);
  }
  return 0;
}

// The writer's two dictionaries above (16- and 32-bit codes), as files and as the patched
// shapes that start from them.
zvfuzz::Seeds ZvFuzzSeeds() {
  return {{"narrow-file", zvfuzz::Tagged(0, BaseImage(false))},
          {"wide-file", zvfuzz::Tagged(0, BaseImage(true))},
          {"narrow", {0x80}},
          {"wide", {0x81}}};
}
