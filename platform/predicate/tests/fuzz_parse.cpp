// Fuzz target: the predicate format parser; what parses also formats, re-parses and archives.
#include "ZvPredicate.h"
#include "fuzz_seeds.h"

// The seeds are plain format text and between them use options, variables, lists, calls, hex
// numbers and both spellings of AND.
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  int i = 0;
  for (const char *f : {"yomi CONTAINS[cd] $KEY", "type IN {1, 2} AND NOT (hinshi == \"名詞\")",
                        "ANY userSearchKeys BEGINSWITH[c] 'か' OR dateObj BETWEEN $TODAY",
                        "dateObj BETWEEN FUNCTION(CLASS(LXFilterDate), 'within:unit:', 3, \"days\")",
                        "TRUEPREDICATE", "a MATCHES '[a-z]+' && b LIKE '*x?' || c >= 0x10"})
    seeds.push_back({"seed" + std::to_string(i++), zvfuzz::Text(f)});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Built with the explicit size, since the input may contain zero bytes and has no terminator.
  // Without a table below, function expressions come back from the archive as empty ones.
  std::string text(reinterpret_cast<const char *>(data), size);
  if (auto p = ZvPredicateParse(text)) {
    (void)ZvPredicateParse(p->format());
    (void)ZvPredicateUnarchive(ZvPredicateArchive(*p), nullptr);
  }
  (void)ZvExpressionParse(text);
  return 0;
}
