// Fuzz target of the KanjiVG reader: the input is the text of one drawing. A drawing it
// accepts has strokes of finite pieces within its coordinate range.
#include <cmath>
#include <string>

#include "fuzz_seeds.h"
#include "hwr_source.h"

zvfuzz::Seeds ZvFuzzSeeds() {
  return {
      {"juu", zvfuzz::Text("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"109\" height=\"109\">\n"
                           "<path id=\"kvg:05341-s1\" d=\"M15.5,50.1c3.2,0.4,50.3,-1.1,80.2,-0.6\"/>\n"
                           "<path id=\"kvg:05341-s2\" d=\"M55,10c1.1,1.1,1.5,2.5,1.5,4S56,70,56,100\"/>\n</svg>")},
      {"commands", zvfuzz::Text("<path d=\"M1 1C2 2 3 3 4 4S5.5-1 6,7L8,8l1-1.5h3v-2H1V2zm5,5s1,1,2,2\"/>")},
      {"exponent", zvfuzz::Text("<path d=\"M1e1,2E-1c.5.5.5.5 1 1\"/>")},
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<zvhwr::PathStroke> strokes;
  std::string error;
  if (!zvhwr::ParseKanjiVG(std::string(reinterpret_cast<const char *>(data), size), &strokes, &error)) return 0;
  for (const zvhwr::PathStroke &s : strokes) {
    if (s.empty()) __builtin_trap();
    for (const zvhwr::Cubic &c : s)
      for (const zvhwr::Vec &v : {c.p0, c.c1, c.c2, c.p3})
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) > 1e6 || std::fabs(v.y) > 1e6) __builtin_trap();
  }
  return 0;
}
