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
