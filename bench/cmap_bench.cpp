// cmap look-ups per second: the font library's reader beside HarfBuzz on the same fonts,
// over every character (and every variation sequence) the font maps.
#include "VoFontCMapTable.h"
#include "ZvCFUtil.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const char *const kFonts[] = {"NotoSansCJKjp-Regular", "IPAmjMincho"};

struct Font {
  ZvCFRef<CTFontRef> font;
  hb_blob_t *blob = nullptr;
  hb_face_t *face = nullptr;
  hb_font_t *hb = nullptr;
  std::vector<std::u16string> texts;               // every mapped character, as UTF-16
  std::vector<uint32_t> characters;
  std::vector<std::pair<uint32_t, uint32_t>> sequences;  // every variation sequence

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
    for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(set, &c);) {
      characters.push_back(c);
      std::u16string s;
      if (c >= 0x10000)
        s = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
      else
        s = {static_cast<char16_t>(c)};
      texts.push_back(s);
    }
    hb_set_t *selectors = hb_set_create();
    hb_face_collect_variation_selectors(face, selectors);
    for (hb_codepoint_t vs = HB_SET_VALUE_INVALID; hb_set_next(selectors, &vs);) {
      hb_set_clear(set);
      hb_face_collect_variation_unicodes(face, vs, set);
      for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(set, &c);) sequences.emplace_back(c, vs);
    }
    hb_set_destroy(selectors);
    hb_set_destroy(set);
  }
  ~Font() {
    hb_font_destroy(hb);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
};

Font &fontAt(int64_t i) {
  static Font fonts[] = {Font(kFonts[0]), Font(kFonts[1])};
  return fonts[i];
}

bool ready(benchmark::State &state, Font &f) {
  if (f.font) return true;
  state.SkipWithError("font not installed");
  return false;
}

void BM_VoFontCMapGlyphForUnicode(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  auto cmap = VoFontCMapTable::CMapTableForFont(f.font.get());
  for (auto _ : state)
    for (const std::u16string &s : f.texts)
      benchmark::DoNotOptimize(
          cmap->glyphForUnicode(reinterpret_cast<const UniChar *>(s.data()), static_cast<CFIndex>(s.size())));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.texts.size()));
  state.SetLabel(kFonts[state.range(0)]);
}

void BM_HarfBuzzNominalGlyph(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  for (auto _ : state)
    for (uint32_t c : f.characters) {
      hb_codepoint_t g;
      benchmark::DoNotOptimize(hb_font_get_nominal_glyph(f.hb, c, &g));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.characters.size()));
  state.SetLabel(kFonts[state.range(0)]);
}

void BM_VoFontCMapVariationGlyph(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  auto cmap = VoFontCMapTable::CMapTableForFont(f.font.get());
  for (auto _ : state)
    for (auto [c, vs] : f.sequences) benchmark::DoNotOptimize(cmap->glyphForUTF32Character(c, vs));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.sequences.size()));
  state.SetLabel(kFonts[state.range(0)]);
}

void BM_HarfBuzzVariationGlyph(benchmark::State &state) {
  Font &f = fontAt(state.range(0));
  if (!ready(state, f)) return;
  for (auto _ : state)
    for (auto [c, vs] : f.sequences) {
      hb_codepoint_t g;
      benchmark::DoNotOptimize(hb_font_get_variation_glyph(f.hb, c, vs, &g));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f.sequences.size()));
  state.SetLabel(kFonts[state.range(0)]);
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
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(glyphs.size()));
  state.SetLabel(kFonts[state.range(0)]);
}

BENCHMARK(BM_VoFontCMapGlyphForUnicode)->DenseRange(0, 1);
BENCHMARK(BM_HarfBuzzNominalGlyph)->DenseRange(0, 1);
BENCHMARK(BM_VoFontCMapVariationGlyph)->DenseRange(0, 1);
BENCHMARK(BM_HarfBuzzVariationGlyph)->DenseRange(0, 1);
BENCHMARK(BM_VoFontCMapStringForGlyph)->DenseRange(0, 1);

}  // namespace
