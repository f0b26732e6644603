// Fuzz target of the ink reader and everything behind it: byte 0 picks the mode and whether
// the ink is also registered as a user character; the rest is the ink (up to 2048 bytes,
// padded with zeros).
#include <cstring>

#include "PRKHR.h"
#include "fuzz_seeds.h"
#include "fuzz_support.h"

zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  std::vector<hwfuzz::Stroke> strokes = hwfuzz::SampleStrokes();
  seeds.push_back({"sample", zvfuzz::Tagged(0x00, hwfuzz::Ink(strokes))});
  seeds.push_back({"sample-user", zvfuzz::Tagged(0x81, hwfuzz::Ink(strokes))});
  hwfuzz::Stroke scribble;
  for (int i = 0; i < 300; ++i) scribble.push_back({10 + (i * 7) % 110, i % 2 ? 110 : 10});
  seeds.push_back({"scribble", zvfuzz::Tagged(0x02, hwfuzz::Ink({scribble, scribble}))});
  std::vector<hwfuzz::Stroke> many;
  for (int i = 0; i < 33; ++i) many.push_back({{3 * i, 10}, {3 * i + 2, 100}});
  seeds.push_back({"many-strokes", zvfuzz::Tagged(0x03, hwfuzz::Ink(many))});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> dictionary = zvrhdic::Write(hwfuzz::SampleDictionary(0));
  if (size < 1) return 0;
  static const int modes[] = {0x1FFF, 0x0040, 0x0006, 0x000A, 0x1000, 0x0001, 0x0800, 0x0FFF};
  PRKHRRecord record{};
  std::memcpy(record.ink, data + 1, size - 1 < sizeof record.ink ? size - 1 : sizeof record.ink);
  if (PRKHR200000(127, 127, dictionary.data(), dictionary.size()) != 0) __builtin_trap();
  PRKHR200030(modes[data[0] & 7]);
  int16_t n = PRKHR200020(&record);
  if (n < -1 || n > 32) __builtin_trap();
  if (data[0] & 0x80) {
    static uint8_t table[2 * 512];
    std::memset(table, 0, sizeof table);
    if (PRKHR300000(2, table) == 0) {
      PRKHR300010(0x3042, record.ink);
      PRKHR300010(0x2A6B2, record.ink);
      PRKHR300010('A', record.ink);
      uint32_t chars[2];
      PRKHR300050(chars);
      PRKHR300040(0x3042);
      PRKHR300030();
    }
  }
  PRKHR200010();
  return 0;
}
