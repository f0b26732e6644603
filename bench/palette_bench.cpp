// The character palette's own searches on the shipped single-kanji dictionary, one font open
// (the palette's default, Noto Sans CJK JP when installed): what the user waits for between
// the search field's Return and a filled first page of the grid, the panel's search and the
// first 8 rows of its cells' values. Rows: by reading (the complex search panel), by
// radical (its search field taking a kanji's radicals), by radical number (the radical
// panel) and by code (the code panel); each the median and 99th percentile over its queries
// in turn. Pin it: taskset -c 7 palette_bench.
#include <benchmark/benchmark.h>

#include "GWCodeSearch.h"
#include "GWComplexSearch.h"
#include "GWFontManager.h"
#include "GWRadicalSearch.h"
#include "GWTankanDictionary.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Shipped() { return std::string(ZV_BINARY_DIR) + "/share/zorivane2"; }

GWTankanDictionary *Dictionary() {
  static std::unique_ptr<GWTankanDictionary> d = [] {
    GWFontManager::sharedFontManager().setDefaultFontName("NotoSansCJKjp-Regular");
    return access((Shipped() + "/tankan.dic").c_str(), R_OK) == 0
               ? std::make_unique<GWTankanDictionary>(Shipped() + "/tankan.dic", Shipped())
               : nullptr;
  }();
  return d.get();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Times each query: the search, then the values of the first page's cells.
void Run(benchmark::State &state, GWSearchController &panel, const std::vector<std::u16string> &queries) {
  std::vector<double> ms;
  size_t found = 0;
  for (auto _ : state) {
    for (int round = 0; round < 20; ++round)
      for (const auto &q : queries) {
        const auto t0 = Clock::now();
        const bool ok = panel.searchString(q);
        GWCharacterMatrixView *grid = panel.resultMatrixView();
        for (int64_t r = 0; grid && r < 8; ++r)
          for (int64_t c = 0; c < 8; ++c) benchmark::DoNotOptimize(panel.characterMatrixViewCharacterValue(*grid, r, c));
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        found += ok;
      }
  }
  state.counters["p50_ms"] = Percentile(ms, 0.5);
  state.counters["p99_ms"] = Percentile(ms, 0.99);
  state.counters["found"] = double(found) / double(std::max<size_t>(1, ms.size()));
}

// Runs the queries on a panel of the class over the shipped dictionary.
template <class Panel>
void RunOnDictionary(benchmark::State &state, const char *name, const std::vector<std::u16string> &queries) {
  if (!Dictionary()) return state.SkipWithError("no shipped tankan.dic");
  Panel::registerClass();
  Panel panel(name, Dictionary());
  if (!panel.loadPanel()) return state.SkipWithError("the panel does not load");
  Run(state, panel, queries);
}

void BM_ByReading(benchmark::State &state) {
  RunOnDictionary<GWComplexSearch>(state, "ComplexSearch", {u"かわ", u"こう", u"しょう", u"き", u"くず", u"あい", u"せい", u"か"});
}
BENCHMARK(BM_ByReading)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ByRadicalOfAKanji(benchmark::State &state) {
  RunOnDictionary<GWComplexSearch>(state, "ComplexSearch", {u"海", u"語", u"草", u"銀", u"持", u"森", u"葛", u"時"});
}
BENCHMARK(BM_ByRadicalOfAKanji)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ByRadicalNumber(benchmark::State &state) {
  RunOnDictionary<GWRadicalSearch>(state, "RadicalSearch", {u"葛", u"4", u"氵", u"9", u"木", u"30", u"言", u"85"});
}
BENCHMARK(BM_ByRadicalNumber)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ByCode(benchmark::State &state) {
  GWCodeSearch::registerClass();
  GWCodeSearch panel("CodeSearch");
  if (!panel.loadPanel()) return state.SkipWithError("the panel does not load");
  Run(state, panel, {u"4E00", u"latin", u"2-94-86", u"、", u"7A7A", u"hiragana", u"1-16-01", u"FF01"});
}
BENCHMARK(BM_ByCode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
