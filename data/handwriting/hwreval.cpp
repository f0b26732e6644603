// zv-hwreval: recognition accuracy on held-out samples rendered from KanjiVG's main forms
// with a seeded distortion that the dictionary builder never uses.
//
//   zv-hwreval --source <package folder> --dictionary <rhdic.hwr> --joyo <Unihan_OtherMappings(.bz2)>
//              [--samples 3] [--every N] [--seed S] [--min-top1 X] [--min-top10 Y]
//
// The sample set: the joyo kanji (Unihan kJoyoKanji), hiragana U+3041..U+3096, katakana
// U+30A1..U+30FA, the digits and the Latin letters, in that order; --every N keeps every
// N-th character. Prints "samples N, top-1 X %, top-10 Y %" overall and per class; exits 1
// when a floor is not met, 77 when an input is missing.
#include "ZvArgs.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef ZV_HAVE_BZIP2
#include <bzlib.h>
#endif

#include "RHRecognizer.h"
#include "hwr_source.h"
#include "ZvUnicode.h"

namespace {

// Differs from the 1 of a missed floor and the 2 of wrong usage, so a calling script can tell
// absent input from poor accuracy.
constexpr int kMissing = 77;

int Usage() {
  std::fprintf(stderr,
               "usage: zv-hwreval --source <package folder> --dictionary <file> --joyo <Unihan_OtherMappings>\n"
               "                  [--samples N] [--every N] [--seed S] [--min-top1 X] [--min-top10 Y]\n");
  return 2;
}

// In a build without ZV_HAVE_BZIP2 a .bz2 path simply fails, and main reports it as unreadable.
bool ReadMaybeBzip2(const std::string &path, std::string *text) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bz2") == 0) {
#ifdef ZV_HAVE_BZIP2
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int err = BZ_OK;
    BZFILE *bz = BZ2_bzReadOpen(&err, f, 0, 0, nullptr, 0);
    char buf[65536];
    // The last block arrives together with BZ_STREAM_END, so the bytes are appended by the count
    // n, whatever the status says.
    while (err == BZ_OK) {
      int n = BZ2_bzRead(&err, bz, buf, sizeof buf);
      if (n > 0) text->append(buf, static_cast<size_t>(n));
    }
    // Closes only the decompressor; the FILE remains the caller's to close, and must stay open
    // until here.
    BZ2_bzReadClose(&err, bz);
    std::fclose(f);
    return !text->empty();
#else
    return false;
#endif
  }
  return zvhwr::ReadFile(path, text);
}

// Takes the code point of each line that has the field: "U+4E00", a tab, "kJoyoKanji", a tab and a
// value give 0x4E00, as strtoul stops at the tab. The tabs in the pattern make the whole field
// name match.
std::vector<uint32_t> JoyoKanji(const std::string &text) {
  std::vector<uint32_t> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 2, "U+") != 0 || line.find("\tkJoyoKanji\t") == std::string::npos) continue;
    out.push_back(static_cast<uint32_t>(std::strtoul(line.c_str() + 2, nullptr, 16)));
  }
  return out;
}

// These names are the keys of main's per-class table, so classes sharing a name share a tally:
// both letter cases, and symbols with kanji.
const char *ClassName(uint32_t code) {
  switch (zvhwr::ClassOf(code)) {
    case zvhwr::kHiragana: return "hiragana";
    case zvhwr::kKatakana: return "katakana";
    case zvhwr::kDigit: return "digits";
    case zvhwr::kCapital:
    case zvhwr::kSmall: return "latin";
    default: return "kanji";
  }
}

// Hit counts for one class or for the whole run. The percentages are 0 when there are no samples,
// which avoids a division by zero.
struct Tally {
  int samples = 0, top1 = 0, top10 = 0;
  double p1() const { return samples ? 100.0 * top1 / samples : 0; }
  double p10() const { return samples ? 100.0 * top10 / samples : 0; }
};

// Recognition results are compared as UTF-16, where a code point above U+FFFF takes two units:
// U+20B9F is D842 DF9F.
std::u16string Utf16(uint32_t code) {
  if (code < 0x10000) return std::u16string(1, static_cast<char16_t>(code));
  return {ZvHighSurrogate(code), ZvLowSurrogate(code)};
}

}  // namespace

int main(int argc, char **argv) {
  std::string source, dictionaryPath, joyoPath;
  int samples = 3, every = 1;
  uint64_t seed = 0x5EED;
  // A negative floor means that none is set.
  double min1 = -1, min10 = -1;
  ZvArgs args("zv-hwreval");
  args.option("--source", &source, "<package folder>")
      .option("--dictionary", &dictionaryPath, "<file>")
      .option("--joyo", &joyoPath, "<Unihan_OtherMappings>")
      .option("--samples", [&](const std::string &v) { return samples = std::atoi(v.c_str()), true; }, "N")
      .option("--every", [&](const std::string &v) { return every = std::atoi(v.c_str()), true; }, "N")
      .option("--seed", [&](const std::string &v) { return seed = std::strtoull(v.c_str(), nullptr, 0), true; }, "S")
      .option("--min-top1", [&](const std::string &v) { return min1 = std::atof(v.c_str()), true; }, "X")
      .option("--min-top10", [&](const std::string &v) { return min10 = std::atof(v.c_str()), true; }, "Y");
  // atoi returns 0 for text that is no number, so the lower bounds also reject malformed counts.
  if (!args.parse(argc, argv) || source.empty() || dictionaryPath.empty() || joyoPath.empty() || samples < 1 ||
      samples > 100 || every < 1)
    return Usage();
  std::string dicText, joyoText;
  if (!zvhwr::ReadFile(dictionaryPath, &dicText) || dicText.empty()) {
    std::fprintf(stderr, "zv-hwreval: no dictionary at %s\n", dictionaryPath.c_str());
    return kMissing;
  }
  if (!ReadMaybeBzip2(joyoPath, &joyoText)) {
    std::fprintf(stderr, "zv-hwreval: cannot read %s\n", joyoPath.c_str());
    return kMissing;
  }
  std::vector<uint8_t> dictionary(dicText.begin(), dicText.end());
  std::vector<uint32_t> codes = JoyoKanji(joyoText);
  for (uint32_t c = 0x3041; c <= 0x3096; ++c) codes.push_back(c);
  for (uint32_t c = 0x30A1; c <= 0x30FA; ++c) codes.push_back(c);
  for (uint32_t c = '0'; c <= '9'; ++c) codes.push_back(c);
  for (uint32_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
  for (uint32_t c = 'a'; c <= 'z'; ++c) codes.push_back(c);

  std::map<std::string, Tally> byClass;
  Tally all;
  const zvhwr::Distortion distortion;
  // The stride runs over the joined list, not within each class, so a large --every can leave the
  // short classes with few characters or none.
  for (size_t k = 0; k < codes.size(); k += static_cast<size_t>(every)) {
    uint32_t code = codes[k];
    char name[32];
    // At least five lower-case hex digits, as in the drawings' names: U+3042 becomes
    // "/dist/main/03042.svg".
    std::snprintf(name, sizeof name, "/dist/main/%05x.svg", code);
    std::string svg, error;
    std::vector<zvhwr::PathStroke> paths;
    // One absent drawing ends the whole run; skipping it would give percentages over a different
    // set of characters.
    if (!zvhwr::ReadFile(source + name, &svg)) {
      std::fprintf(stderr, "zv-hwreval: no drawing of U+%04X\n", code);
      return kMissing;
    }
    if (!zvhwr::ParseKanjiVG(svg, &paths, &error)) {
      std::fprintf(stderr, "zv-hwreval: U+%04X: %s\n", code, error.c_str());
      return 1;
    }
    const std::u16string want = Utf16(code);
    Tally &t = byClass[ClassName(code)];
    for (int s = 0; s < samples; ++s) {
      // Neighbouring code points are 131 apart here and s stays below 100, so no two pairs of
      // character and sample share a seed within a run. Each sample can thus be reproduced
      // whatever --every selects.
      uint64_t sampleSeed = seed * 0x100000001B3ull + code * 131ull + static_cast<uint64_t>(s);
      std::vector<RHStroke> strokes = zvhwr::Normalise(zvhwr::Render(paths, &distortion, sampleSeed));
      RHRecognizerResults r = RHRecognizer::recognizeStrokes(strokes, dictionary, 0x1FFF);
      // Stays -1 when the recognizer returns nothing or the character is not among its results;
      // the sample is still counted, as a miss.
      int rank = -1;
      if (r)
        for (size_t i = 0; i < r->size() && rank < 0; ++i)
          if ((*r)[i].string == want) rank = static_cast<int>(i);
      // Every sample counts once for its class and once overall. Rank 0 scores in both top1 and
      // top10.
      for (Tally *x : {&t, &all}) {
        ++x->samples;
        x->top1 += rank == 0;
        x->top10 += rank >= 0 && rank < 10;
      }
      if (std::getenv("ZV_HWREVAL_VERBOSE") && rank != 0)
        std::fprintf(stderr, "U+%04X sample %d: rank %d\n", code, s, rank);
    }
  }
  std::printf("samples %d, top-1 %.1f %%, top-10 %.1f %%\n", all.samples, all.p1(), all.p10());
  // The map is sorted by key, so the classes print alphabetically, from digits to latin.
  for (const auto &[cls, t] : byClass)
    std::printf("%s: samples %d, top-1 %.1f %%, top-10 %.1f %%\n", cls.c_str(), t.samples, t.p1(), t.p10());
  // Floors apply to the overall figures only, and to their unrounded values: 89.96 prints as 90.0
  // yet misses a floor of 90. Meeting a floor exactly passes.
  if ((min1 >= 0 && all.p1() < min1) || (min10 >= 0 && all.p10() < min10)) {
    std::fprintf(stderr, "zv-hwreval: below the floor (top-1 %.1f, top-10 %.1f)\n", min1, min10);
    return 1;
  }
  return 0;
}
