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
