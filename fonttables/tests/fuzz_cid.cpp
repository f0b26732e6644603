// Fuzz target of the 'CID ' table reader.
#include "FuzzSupport.h"
#include "VoFontCFFTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto font = fonttest::fontWithTables({{fonttest::tag("CID "), fuzz::table(data, size, {})}});
  if (auto cid = VoFontCIDTable::CIDTableForFont(font.get())) {
    cid->isRearrangedFont();
    cid->numberOfCIDs();
    cid->getROS();
  }
  return 0;
}

// A 'CID ' table as the reader's tests write it, and those of the seed fonts.
zvfuzz::Seeds ZvFuzzSeeds() {
  fonttest::Bytes cid;
  cid.u32(0x00010000).u16(1).u16(8284).u32(1000).u32(200).u32(800).u16(3).zeros(3);
  zvfuzz::Seeds seeds = fuzz::tableSeeds(fonttest::tag("CID "), {});
  seeds.push_back({"rearranged", zvfuzz::Tagged(0, cid.v)});
  return seeds;
}
