// Fuzz target: the romaji-table loader (XML and binary property lists) and conversion in
// both directions on what it loaded.
#include "VoRomajiConverter.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "fuzz_seeds.h"

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {
// Loads each input as a romaji table and converts fixed strings with it in both directions. The
// loader takes a path, so the bytes go through one temporary file, named once in the set-up and
// overwritten for each input. If the directory cannot be made, gFile stays empty and inputs are
// skipped.
std::string gFile;
void quiet(int, const char *, const char *) {}

zvfuzz::Bytes table(const std::vector<std::pair<std::string, std::string>> &entries, ZvPlistFormat format) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  for (const auto &[k, v] : entries) d.set(k, ZvPlistValue::string(v));
  std::vector<uint8_t> bytes;
  ZvPlistSerialize(d, format, &bytes);
  return bytes;
}
}  // namespace

void ZvFuzzSetUp() {
  ZvLogSetSink(&quiet);
  char pattern[] = "/tmp/zvfuzz-romaji-XXXXXX";
  if (mkdtemp(pattern)) gFile = std::string(pattern) + "/t.nrset";
}

zvfuzz::Seeds ZvFuzzSeeds() {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"ka", "カ"}, {"k", ""}, {"kya", "キャ"}, {"n", "ン"}, {"na", "ナ"}, {"xtu", "ッ"}, {"-", "ー"}};
  return {{"xml", table(entries, ZvPlistFormat::XML)}, {"binary", table(entries, ZvPlistFormat::Binary)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (gFile.empty()) return 0;
  {
    // The inner block closes the stream before the loader opens the file, and trunc keeps a
    // shorter input from ending in the tail of the previous one.
    std::ofstream out(gFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
  }
  auto conv = VoRomajiConverter::initWithContentsAtFile(gFile);
  if (!conv) return 0;
  size_t read = 0;
  for (const char16_t *s : {u"kya", u"nk", u"nn", u"kka", u"mba", u"tchi", u"\uFF2B\uFF41", u"\u30FC", u"e\u0301"})
    conv->convert(s, &read);
  for (const char16_t *s : {u"っか", u"っっっか", u"ん", u"きゃ", u"んば", u"\uFF41"}) conv->reverseConvert(s, &read);
  conv->invalidate();
  return 0;
}
