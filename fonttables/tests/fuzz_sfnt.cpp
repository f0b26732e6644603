// Fuzz target of the font file's table directory (single fonts and collections): every
// table found is read through a base reader.
#include "FuzzSupport.h"
#include "VoFontTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] & 1) {  // a directory of two tables, with the input as their bytes
    bytes = fonttest::sfnt({{fonttest::tag("cmap"), bytes}, {fonttest::tag("maxp"), fonttest::maxp(3)}});
    for (size_t i = 1; i + 2 < size && i < 64; i += 3) bytes[((data[i] << 8) | data[i + 1]) % bytes.size()] = data[i + 2];
  }
  for (CFIndex face : {0, 1}) {
    auto font = fonttest::fontWithData(bytes, face);
    if (!font) continue;
    for (const std::string &name : VoFontTable::tablesForFont(font.get())) {
      uint32_t tag = 0;
      for (char c : name) tag = tag << 8 | static_cast<uint8_t>(c);
      auto table = VoFontTable::fontTable(font.get(), tag);
      table->setCurrent(static_cast<int32_t>(table->length()) - 3);
      table->readUInt32();
      table->readUInt16();
      table->getUInt64AtOffset(table->length() - 8);
    }
    CTFontGetGlyphCount(font.get());
  }
  return 0;
}

// The fixture fonts whole (up to 64 KB), and the two-table directory around the cmap
// template.
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds = {{"directory", zvfuzz::Tagged(1, fuzz::cmapTemplate())}};
  for (const char *name : {"AdobeJapan1-charset0.otf", "GsubFeatures.otf", "MorxVertical.ttf"}) {
    std::ifstream in(fonttest::fixturePath(name), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty() && bytes.size() < 65536) seeds.push_back({name, zvfuzz::Tagged(0, bytes)});
  }
  return seeds;
}
