// Fuzz target: the Kotoeri property-list source (XML and binary property lists).
#include <unistd.h>

#include <fstream>

#include "LXDictionary.h"
#include "LXExport.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "fuzz_seeds.h"

namespace {
// Writes each input to one file and opens it through dictionaryAtPath, then validates every record
// found. ZvFuzzSetUp has to run first: it silences the log and creates the folder. If that fails,
// gFolder stays empty and inputs are skipped.
std::string gFolder;
void quiet(int, const char *, const char *) {}
}  // namespace

void ZvFuzzSetUp() {
  ZvLogSetSink(&quiet);
  char pattern[] = "/tmp/zvfuzz-lxplist-XXXXXX";
  if (mkdtemp(pattern)) gFolder = pattern;
}

zvfuzz::Seeds ZvFuzzSeeds() {
  ZvPlistValue::Array array;
  // One entry has no shortcut, and a bare string follows the loop, so the seeds already reach the
  // paths for incomplete entries.
  for (auto [p, s] : {std::pair<const char *, const char *>{"柿", "かき"}, {"空", nullptr}}) {
    ZvPlistValue d = ZvPlistValue::dictionary();
    d.set("phrase", ZvPlistValue::string(p));
    if (s) d.set("shortcut", ZvPlistValue::string(s));
    array.push_back(d);
  }
  array.push_back(ZvPlistValue::string("x"));
  zvfuzz::Seeds seeds;
  for (auto format : {ZvPlistFormat::XML, ZvPlistFormat::Binary}) {
    std::vector<uint8_t> bytes;
    ZvPlistSerialize(ZvPlistValue::array(array), format, &bytes);
    seeds.push_back({format == ZvPlistFormat::XML ? "xml" : "binary", bytes});
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (gFolder.empty()) return 0;
  const std::string path = gFolder + "/input.plist";
  {
    // The inner block closes the stream, so the data is in the file before it is opened for
    // reading.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  if (auto source = LXDictionary::dictionaryAtPath(path, 0)) {
    auto e = source->recordEnumerator();
    while (auto record = e->nextObject()) (void)record->validate();
  }
  return 0;
}
