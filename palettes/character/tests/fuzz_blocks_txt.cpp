// Fuzz target: the block list of the Unicode code chart (Blocks.txt of the bundle, which a
// user may replace). Every block read has a name without control characters and a range
// inside 32 bits, the list is in order, and the chart lays out, shows and searches each
// block without trouble.
#include "GWCodeSource.h"
#include "ZvLog.h"
#include "fuzz_seeds.h"

#include <cstdlib>
#include <string>

namespace {
void quiet(int, const char *, const char *) {}

std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }
}  // namespace

void ZvFuzzSetUp() {
  ZvLogSetSink(&quiet);
  setenv("FONTCONFIG_FILE", ZV_SOURCE_PATH("/resources/fonts/test-fonts.conf"), 1);
  GWUnicodeSource::setBlocksPath("/nonexistent/Blocks.txt");
}

zvfuzz::Seeds ZvFuzzSeeds() {
  return {
      {"blocks", Bytes("# Blocks-15.0.0.txt\n0000..007F; Basic Latin\n0080..00FF; Latin-1 Supplement\n"
                       "4E00..9FFF; CJK Unified Ideographs\n10FFFF..10FFFF; Last\n")},
      {"odd", Bytes("0041..0040; Backwards\nFFFFFFFF..FFFFFFFF; Top\n 0100 .. 017F ;  Spaced\n\r\n#\n..; \n")},
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  std::vector<GWBlock> blocks = GWUnicodeSource::blocksOfText(text);
  uint64_t last = 0;
  for (const GWBlock &b : blocks) {
    if (b->name().empty() || b->range().length == 0) abort();
    if (b->range().location + b->range().length > 0x100000000ull) abort();
    for (char16_t c : b->name())
      if (c < 0x20 || c == 0x7F) abort();
    if (b->range().location < last) abort();
    last = b->range().location;
  }
  if (blocks.size() > 64) blocks.resize(64);
  GWUnicodeSource source;
  std::vector<GWBlock> all = GWUnicodeSource::unicodeBlocks();
  all.insert(all.end(), blocks.begin(), blocks.end());
  source.setAllBlocks(all);
  for (int64_t i = 0; i < static_cast<int64_t>(all.size()); ++i) {
    source.selectBlockAtIndex(i);
    uint64_t rows = source.numberOfRows();
    if (rows > 0x10000000ull) abort();
    if (rows) {
      source.labelForRow(static_cast<int64_t>(rows) - 1);
      source.unicharScalarValueForRow(static_cast<int64_t>(rows) - 1, 15, nullptr, nullptr);
    }
    int64_t block = -1, row = -1, column = -1;
    source.searchString(u"0x10FFFF", &block, &row, &column);
  }
  return 0;
}
