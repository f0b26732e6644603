// Fuzz target of the 'vhea' / 'vmtx' reader: the input is split between the two tables.
#include "FuzzSupport.h"
#include "VoFontZapfTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> vhea = fuzz::vheaTemplate(), vmtx = fuzz::vmtxTemplate();
  size_t half = size / 2;
  auto font = fonttest::fontWithTables({{fonttest::tag("vhea"), fuzz::table(data, half, vhea)},
                                        {fonttest::tag("vmtx"), fuzz::table(data + half, size - half, vmtx)}});
  if (auto table = VoFontVheaTable::initWithFont(font.get())) {
    fuzz::Picks picks{data, size};
    for (int i = 0; i < 4; ++i) table->vMetricsForGlyph(picks.next());
    for (uint32_t g : {0u, 1u, 2u, 3u, 0xFFFFu, 0xFFFFFFFFu}) table->vMetricsForGlyph(g);
  }
  return 0;
}

// The two templates, and the two tables of every seed font that has both, each half of the
// input behind its own byte.
zvfuzz::Seeds ZvFuzzSeeds() {
  auto halves = [](std::vector<uint8_t> vhea, std::vector<uint8_t> vmtx) {
    vhea.insert(vhea.begin(), 0);
    vmtx.insert(vmtx.begin(), 0);
    const size_t n = std::max(vhea.size(), vmtx.size());
    vhea.resize(n);
    vmtx.resize(n);
    vhea.insert(vhea.end(), vmtx.begin(), vmtx.end());
    return vhea;
  };
  zvfuzz::Seeds seeds = {{"template", {1, 1}}, {"template-tables", halves(fuzz::vheaTemplate(), fuzz::vmtxTemplate())}};
  for (const auto &[name, font] : fuzz::seedFonts()) {
    std::vector<uint8_t> vhea = fuzz::seedTable(font.get(), fonttest::tag("vhea"));
    std::vector<uint8_t> vmtx = fuzz::seedTable(font.get(), fonttest::tag("vmtx"));
    if (!vhea.empty() && !vmtx.empty()) seeds.push_back({name, halves(vhea, vmtx)});
  }
  return seeds;
}
