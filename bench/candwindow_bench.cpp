// Measuring and paging a candidate list in the one-line window, beside the text system's own
// cost of laying out the same candidates once (the yardstick: one pango layout each).
#include "VoCandWindows.h"

#include <benchmark/benchmark.h>

namespace {

// Builds n candidates as zero-terminated texts back to back, with one info each in the same order.
// The length in the info leaves out the kana added to every fifth text: for i = 5 the text has
// four units and len is 2.
std::shared_ptr<VoCandList> List(int n) {
  std::vector<uint16_t> buffer;
  std::vector<QELRPCCandInf> infos;
  for (int i = 0; i < n; ++i) {
    std::u16string text = std::u16string(1 + i % 4, char16_t(u'亜' + i)) + (i % 5 == 0 ? u"かな" : u"");
    buffer.insert(buffer.end(), text.begin(), text.end());
    buffer.push_back(0);
    QELRPCCandInf inf{};
    inf.len = static_cast<uint8_t>(1 + i % 4);
    inf.source = 1;
    infos.push_back(inf);
  }
  auto list = std::make_shared<VoCandList>();
  list->setType(kVoCandListEngine, 0, 1, buffer.data(), infos.data(), static_cast<uint16_t>(n), nullptr);
  list->setSelIndex(1);
  return list;
}

void BM_OneLineWindowLayout(benchmark::State &state) {
  VoHorizCandController controller;
  // List and controller are set up before the loop, so their construction is not timed.
  controller.setCandList(List(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    controller.showAt(ZvPoint{200, 300}, false, 20, 5);
    benchmark::DoNotOptimize(controller.candView()->pages().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OneLineWindowLayout)->Arg(10)->Arg(100);

void BM_YardstickPangoLayoutPerCandidate(benchmark::State &state) {
  auto list = List(static_cast<int>(state.range(0)));
  // Without the named font the system font is measured, so compare results only between machines
  // with the same fonts.
  auto font = ZvFont::named("HiraKakuProN-W3", 16).value_or(ZvFont::systemFont(16));
  for (auto _ : state) {
    double sum = 0;
    // Candidate indexes start at 1. Summing the widths gives every layout a used result.
    for (uint16_t i = 1; i <= list->count(); ++i) sum += ZvTextLayout(list->candAtIndex(i)->text, font, false).lineSize().width;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_YardstickPangoLayoutPerCandidate)->Arg(10)->Arg(100);

}  // namespace
