// The strings-table reader on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "ZvBundle.h"
#include "fuzz_seeds.h"

// Either answer of the parser will do. The table is new for each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::map<std::string, std::string> table;
  ZvParseStringsTable(std::string(reinterpret_cast<const char *>(data), size), &table);
  return 0;
}

// The seeds cover both escape kinds, a byte order mark and a key without a value.
zvfuzz::Seeds ZvFuzzSeeds() {
  return {{"plain", zvfuzz::Text("/* t */\n\"PostalMark\" = \"\\U3012\";\n\"a\" = \"b\\n\";\n")},
          {"bom", zvfuzz::Text("\xEF\xBB\xBF// x\n\"k\";\n")}};
}
