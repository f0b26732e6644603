// cmap look-ups: the font library's reader beside HarfBuzz on the same fonts, over every
// character (and every variation sequence) the font maps, asked in a shuffled order (not
// the cmap's own order, which would keep every search in the cache).
//
// Before any timing, each font's answers are compared with HarfBuzz's over the whole query
// set; a benchmark whose font disagrees stops with an error instead of timing.
//
// Rows per font: nominal glyph (ours, HarfBuzz); variation sequence answered as HarfBuzz
// answers it, the base character's glyph for a default sequence (ours: the format-14
// subtable, then the main subtable when it maps none); the format-14 subtable alone
// (glyphForUTF32Character, 0 for a default sequence); and the reverse look-up, which
// HarfBuzz does not offer.
//
// The per_query counter is the CPU time of one look-up. On a shared machine run with
//   --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//   --benchmark_report_aggregates_only=true
// and compare the medians. The variation sequences also have a paired row (paired.h: ours
// and HarfBuzz in alternating bursts, the median of the per-round ratios; pin it:
// taskset -c 7 cmap_bench --benchmark_filter=Paired).
#include "VoFontCMapTable.h"
#include "ZvCFUtil.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ZvUnicode.h"
#include "paired.h"

namespace {

const char *const kFonts[] = {"NotoSansCJKjp-Regular", "IPAmjMincho"};

std::u16string utf16(uint32_t c) {
  if (c >= 0x10000)
    return {ZvHighSurrogate(c), ZvLowSurrogate(c)};
  return {static_cast<char16_t>(c)};
}

// The glyph of a variation sequence, as HarfBuzz answers it: the format-14 subtable's, else
// (a default sequence) the base character's.
uint32_t variationGlyph(VoFontCMapTable &cmap, uint32_t c, uint32_t vs, const std::u16string &base) {
  if (uint32_t g = cmap.glyphForUTF32Character(c, vs)) return g;
  return cmap.glyphForUnicode(reinterpret_cast<const UniChar *>(base.data()), static_cast<CFIndex>(base.size()));
}

struct Font {
  ZvCFRef<CTFontRef> font;
  hb_blob_t *blob = nullptr;
  hb_face_t *face = nullptr;
  hb_font_t *hb = nullptr;
  // The queries, in the same shuffled order for both readers.
  std::vector<uint32_t> characters;
  std::vector<std::u16string> texts;  // each character as UTF-16
  std::vector<std::pair<uint32_t, uint32_t>> sequences;
  std::vector<std::u16string> baseTexts;  // each sequence's character as UTF-16
  std::string mismatch;                       // the first answer that differs, if any

  explicit Font(const char *name) {
    ZvCFRef<CFStringRef> n(ZvCFStringCreateWithUTF8(name));
    font = ZvCFRef<CTFontRef>(CTFontCreateWithName(n.get(), 12, nullptr));
    if (!font) return;
    CFIndex index = 0;
    ZvCFRef<CFStringRef> path(ZvCTFontCopyFilePath(font.get(), &index));
    blob = hb_blob_create_from_file(ZvCFStringGetUTF8(path.get()).c_str());
    face = hb_face_create(blob, static_cast<unsigned>(index));
    hb = hb_font_create(face);
    hb_set_t *set = hb_set_create();
    hb_face_collect_unicodes(face, set);
    for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(set, &c);) characters.push_back(c);
    hb_set_t *selectors = hb_set_create();
    hb_face_collect_variation_selectors(face, selectors);
    for (hb_codepoint_t vs = HB_SET_VALUE_INVALID; hb_set_next(selectors, &vs);) {
      hb_set_clear(set);
      hb_face_collect_variation_unicodes(face, vs, set);
      for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(set, &c);) sequences.emplace_back(c, vs);
    }
    hb_set_destroy(selectors);
    hb_set_destroy(set);

    std::mt19937 random(20240528);
    std::shuffle(characters.begin(), characters.end(), random);
    std::shuffle(sequences.begin(), sequences.end(), random);
    for (uint32_t c : characters) texts.push_back(utf16(c));
    for (auto [c, vs] : sequences) baseTexts.push_back(utf16(c));
    crossCheck();
  }
  ~Font() {
    hb_font_destroy(hb);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }

  // Every query answered by both readers; the first difference is kept.
  void crossCheck() {
    auto cmap = VoFontCMapTable::CMapTableForFont(font.get());
    char line[160];
    for (size_t i = 0; i < characters.size() && mismatch.empty(); ++i) {
      hb_codepoint_t g = 0;
      if (!hb_font_get_nominal_glyph(hb, characters[i], &g)) g = 0;
      uint32_t ours = cmap->glyphForUnicode(reinterpret_cast<const UniChar *>(texts[i].data()),
                                            static_cast<CFIndex>(texts[i].size()));
      if (ours != g) {
        std::snprintf(line, sizeof line, "U+%04X: ours %u, HarfBuzz %u", characters[i], ours, g);
        mismatch = line;
      }
    }
    for (size_t i = 0; i < sequences.size() && mismatch.empty(); ++i) {
      auto [c, vs] = sequences[i];
      hb_codepoint_t g = 0;
      if (!hb_font_get_variation_glyph(hb, c, vs, &g)) g = 0;
      uint32_t ours = variationGlyph(*cmap, c, vs, baseTexts[i]);
      if (ours != g) {
        std::snprintf(line, sizeof line, "U+%04X U+%04X: ours %u, HarfBuzz %u", c, vs, ours, g);
        mismatch = line;
      }
    }
  }
};

Font &fontAt(int64_t i) {
  static Font fonts[] = {Font(kFonts[0]), Font(kFonts[1])};
  return fonts[i];
}

bool ready(benchmark::State &state, Font &f) {
  if (!f.font) {
    state.SkipWithError("font not installed");
    return false;
  }
  if (!f.mismatch.empty()) {
    state.SkipWithError(("answers differ from HarfBuzz: " + f.mismatch).c_str());
    return false;
  }
  state.SetLabel(kFonts[state.range(0)]);
  return true;
}

void report(benchmark::State &state, size_t queries) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries));
  state.counters["per_query"] = benchmark::Counter(static_cast<double>(queries),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_VoFontCMapNominalGlyph(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  auto cmap = VoFontCMapTable::CMapTableForFont(f.font.get());
  for (auto _ : state)
    for (const std::u16string &s : f.texts)
      benchmark::DoNotOptimize(
          cmap->glyphForUnicode(reinterpret_cast<const UniChar *>(s.data()), static_cast<CFIndex>(s.size())));
  report(state, f.texts.size());
}

void BM_HarfBuzzNominalGlyph(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  for (auto _ : state)
    for (uint32_t c : f.characters) {
      hb_codepoint_t g;
      benchmark::DoNotOptimize(hb_font_get_nominal_glyph(f.hb, c, &g));
      benchmark::DoNotOptimize(g);
    }
  report(state, f.characters.size());
}

void BM_VoFontCMapVariationSequence(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  auto cmap = VoFontCMapTable::CMapTableForFont(f.font.get());
  for (auto _ : state)
    for (size_t i = 0; i < f.sequences.size(); ++i)
      benchmark::DoNotOptimize(variationGlyph(*cmap, f.sequences[i].first, f.sequences[i].second, f.baseTexts[i]));
  report(state, f.sequences.size());
}

void BM_HarfBuzzVariationSequence(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  for (auto _ : state)
    for (auto [c, vs] : f.sequences) {
      hb_codepoint_t g;
      benchmark::DoNotOptimize(hb_font_get_variation_glyph(f.hb, c, vs, &g));
      benchmark::DoNotOptimize(g);
    }
  report(state, f.sequences.size());
}

void BM_VoFontCMapVariationSubtable(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  auto cmap = VoFontCMapTable::CMapTableForFont(f.font.get());
  for (auto _ : state)
    for (auto [c, vs] : f.sequences) benchmark::DoNotOptimize(cmap->glyphForUTF32Character(c, vs));
  report(state, f.sequences.size());
}

// The variation sequences, ours and HarfBuzz's, in alternating bursts of the same queries.
void BM_VariationSequencePaired(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  auto cmap = VoFontCMapTable::CMapTableForFont(f.font.get());
  const size_t n = f.sequences.size();
  uint32_t sum = 0;
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired(
        [&](size_t i) {
          i %= n;
          sum += variationGlyph(*cmap, f.sequences[i].first, f.sequences[i].second, f.baseTexts[i]);
        },
        [&](size_t i) {
          i %= n;
          hb_codepoint_t g = 0;
          hb_font_get_variation_glyph(f.hb, f.sequences[i].first, f.sequences[i].second, &g);
          sum += g;
        },
        2000, 101);
  benchmark::DoNotOptimize(sum);
  zvbench::Report(state, p, "harfbuzz");
}

// Reverse look-ups have no HarfBuzz counterpart: each is a scan of the main subtable.
void BM_VoFontCMapStringForGlyph(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  auto cmap = VoFontCMapTable::CMapTableForFont(f.font.get());
  std::vector<uint16_t> glyphs;
  for (size_t i = 0; i < f.characters.size(); i += 97) {
    hb_codepoint_t g = 0;
    hb_font_get_nominal_glyph(f.hb, f.characters[i], &g);
    glyphs.push_back(static_cast<uint16_t>(g));
  }
  for (auto _ : state)
    for (uint16_t g : glyphs) benchmark::DoNotOptimize(cmap->stringForGlyph(g));
  report(state, glyphs.size());
}

BENCHMARK(BM_VoFontCMapNominalGlyph)->DenseRange(0, 1);
BENCHMARK(BM_HarfBuzzNominalGlyph)->DenseRange(0, 1);
BENCHMARK(BM_VoFontCMapVariationSequence)->DenseRange(0, 1);
BENCHMARK(BM_HarfBuzzVariationSequence)->DenseRange(0, 1);
BENCHMARK(BM_VoFontCMapVariationSubtable)->DenseRange(0, 1);
BENCHMARK(BM_VariationSequencePaired)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoFontCMapStringForGlyph)->DenseRange(0, 1);

}  // namespace
