// The font side of a character-palette search: the palette asks for its font by name about
// ten times a search (each shown character's cell and its information), maps the searched
// characters to glyphs and reads the font's cmap. Ours: the fonts found by name are kept by
// name and size, the face opened once. Beside it, in the same run (paired.h): the same
// requests with the names forgotten before each one, so that each opens the font again as
// before the cache (fontconfig look-up, mapping, table directory, FreeType face).
// Pin it: taskset -c 7 fontcache_bench.
#include "ZvCFUtil.h"
#include "ZvCoreText.h"
#include "paired.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kRequests = 10;  // font requests a search makes
const UniChar kSearched[] = {0x6F22, 0x5B57, 0x3042, 0x30A2};  // 漢字あア

// One search: kRequests fonts by name, each mapping the searched characters and reading
// the cmap; forget: each request finds and opens the font anew.
size_t Search(CFStringRef name, bool forget) {
  size_t mapped = 0;
  for (int i = 0; i < kRequests; ++i) {
    if (forget) ZvCTFontForgetNames();
    ZvCFRef<CTFontRef> font(CTFontCreateWithName(name, i % 2 ? 12 : 16, nullptr));
    if (!font) return 0;
    CGGlyph glyphs[4];
    mapped += CTFontGetGlyphsForCharacters(font.get(), kSearched, glyphs, 4) ? 1 : 0;
    ZvCFRef<CFDataRef> cmap(CTFontCopyTable(font.get(), 0x636D6170, 0));
    mapped += cmap && CFDataGetLength(cmap.get()) > 0 ? 1 : 0;
  }
  return mapped;
}

void BM_PaletteSearchFonts(benchmark::State &state) {
  ZvCFRef<CFStringRef> name(ZvCFStringCreateWithUTF8("NotoSansCJKjp-Regular"));
  if (Search(name.get(), true) != 2 * kRequests) return state.SkipWithError("fonts-noto-cjk is not installed");
  size_t mapped = 0;
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired([&](size_t) { mapped += Search(name.get(), false); },
                           [&](size_t) { mapped += Search(name.get(), true); }, 2, 21);
  zvbench::Report(state, p, "reopened");
  state.counters["requests_per_search"] = kRequests;
  benchmark::DoNotOptimize(mapped);
}
BENCHMARK(BM_PaletteSearchFonts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
