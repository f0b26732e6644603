// Fuzz target of the dictionary check: a file that passes must be safe for the pre-selection
// and for every definition's feature program in both modes.
#include <cstring>

#include "PRKHR.h"
#include "RHEngine.h"
#include "fuzz_seeds.h"
#include "fuzz_support.h"

zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  for (int v = 0; v < 4; ++v)
    seeds.push_back({"dictionary-" + std::to_string(v), zvrhdic::Write(hwfuzz::SampleDictionary(v))});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> ink = [] {
    std::vector<uint8_t> b = hwfuzz::Ink(hwfuzz::SampleStrokes());
    b.resize(2048, 0);
    return b;
  }();
  if (PRKHR200000(127, 127, data, size) != 0) return 0;
  PRKHR200030(0x1FFF);
  PRKHRRecord record{};
  std::memcpy(record.ink, ink.data(), sizeof record.ink);
  PRKHR200020(&record);

  // The strokes of that recognition stay in the store: run the programs over them.
  rh::State &st = rh::RHState();
  st.fc.rangeStroke = 0;
  st.fc.rangeCount = st.as.strokeCount;
  st.fc.rangeFirstSeg = 0;
  uint64_t at = st.dic.charTable;
  for (int i = 0; i < st.dic.charCount && i < 64; ++i) {
    uint32_t ch = static_cast<uint32_t>(at);
    at += 24 + 4ull * st.dic.bytes.u16(at + 8);
    int steps = 0;
    for (uint32_t def = rh::RHCharDefinition(ch); rh::isValidDefsub(def) && steps < 16; def = rh::RHDefNext(def), ++steps) {
      rh::Alignment &al = st.fc.align;
      al.count = rh::RHDefElementCount(def);
      for (int h = 0; h < al.count; ++h) {
        uint16_t seg = st.as.segCount ? static_cast<uint16_t>(h % st.as.segCount) : 0;
        al.first[h] = al.last[h] = al.longest[h] = seg;
      }
      uint32_t program = rh::RHDefProgram(def);
      if (program == rh::kRHNull) continue;
      PRKHR900200(program, 0);
      st.rank = rh::RankList{};
      st.rank.count = 2;
      st.rank.e[0] = rh::RankEntry{0, 40, 'q', 0, 999};
      st.rank.e[1] = rh::RankEntry{0, 40, 'r', 32, 0};
      PRKHR900200(program, ~1);
    }
  }
  PRKHR200010();
  return 0;
}
