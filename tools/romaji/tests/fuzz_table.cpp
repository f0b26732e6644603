// Fuzz target: romaji tables as the editor loads them (any property list), then saved and
// loaded again: the saved table holds the loaded rules' inputs once each.
#include <cstdlib>
#include <set>

#include "KFDocument.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "fuzz_seeds.h"

namespace {
void quiet(int, const char *, const char *) {}
}  // namespace

void ZvFuzzSetUp() { ZvLogSetSink(&quiet); }

zvfuzz::Seeds ZvFuzzSeeds() {
  ZvPlistValue table = ZvPlistValue::dictionary();
  table.set("KA", ZvPlistValue::string("\xE3\x81\x8B"));
  table.set("ka", ZvPlistValue::string("\xE3\x82\xAB"));
  table.set("\xEF\xBD\x8E", ZvPlistValue::string("\xE3\x82\x93"));
  table.set("x", ZvPlistValue::integer(1));
  zvfuzz::Seeds seeds;
  for (auto format : {ZvPlistFormat::XML, ZvPlistFormat::Binary}) {
    std::vector<uint8_t> bytes;
    ZvPlistSerialize(table, format, &bytes);
    seeds.push_back({format == ZvPlistFormat::XML ? "xml" : "binary", bytes});
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  KFDocument document;
  std::string error;
  if (!document.readFromData(std::vector<uint8_t>(data, data + size), &error)) return 0;
  std::set<std::u16string> inputs;
  for (const KFRecord &r : document.records()) inputs.insert(r.input());
  std::vector<uint8_t> saved;
  if (!document.dataOfType(&saved, &error)) return 0;  // e.g. text the writer cannot hold
  KFDocument again;
  if (!again.readFromData(saved, &error) || again.records().size() != inputs.size()) std::abort();
  return 0;
}
