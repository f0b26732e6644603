// Single-kanji dictionary on the shipped dictionary (build the target tankan_dictionary
// first): a search by reading and one kanji's information, queries in shuffled order, each
// row a paired run beside a 16 KiB pread of the same file at a shuffled offset (paired.h;
// pin it: taskset -c 7 tankan_bench).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "QELTanDic.h"
#include "paired.h"

namespace {

struct Opened {
  QTanDic *dic = QTanDic_Create();
  bool ok = dic && QTanDic_Open(dic, ZV_TANKAN_DICT) == QS_Success;
  ~Opened() { QTanDic_Delete(dic); }
};

struct Sample {
  std::vector<uint32_t> kanji;
  std::vector<QTanParam> readings;
};

// Every kanji found by stroke count, and the first reading of each (so the readings many
// kanji share come often, as a user looking for a kanji meets them), both shuffled.
const Sample &Kanji(QTanDic *dic) {
  static Sample s;
  if (!s.kanji.empty()) return s;
  for (uint16_t k = 1; k <= 64; ++k) {
    QTanParam p = {};
    p.nMinKaku = p.nMaxKaku = k;
    QTanOut out;
    if (QTanDic_Search(dic, &p, &out) != QS_Success) continue;
    s.kanji.insert(s.kanji.end(), out.aChar, out.aChar + out.nNum);
  }
  std::mt19937 rng(28);
  std::shuffle(s.kanji.begin(), s.kanji.end(), rng);
  static QTanInfo info;
  for (uint32_t c : s.kanji) {
    if (QTanDic_GetInfo(dic, c, &info) != QS_Success || info.nYomi == 0) continue;
    QTanParam p = {};
    p.nYomi = 1;
    std::copy(info.szYomi[0], info.szYomi[0] + 16, p.szYomi[0]);
    s.readings.push_back(p);
  }
  return s;
}

constexpr size_t kBurst = 200;
constexpr int kRounds = 101;

void BM_SearchByReading(benchmark::State &state) {
  Opened o;
  zvbench::Pread pread(ZV_TANKAN_DICT);
  if (!o.ok || !pread.Ok())
    return state.SkipWithError("no shipped single-kanji dictionary: build the target tankan_dictionary");
  auto r = Kanji(o.dic).readings;
  QTanOut out;
  size_t found = 0;
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired(
        [&](size_t i) { found += QTanDic_Search(o.dic, &r[i % r.size()], &out) == QS_Success ? out.nTotal : 0; },
        pread, kBurst, kRounds);
  zvbench::Report(state, p, "pread16k");
  state.counters["readings"] = static_cast<double>(r.size());
  state.counters["kanji_per_search"] = static_cast<double>(found) / double(kBurst * (kRounds + 1));
}
BENCHMARK(BM_SearchByReading)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Info(benchmark::State &state) {
  Opened o;
  zvbench::Pread pread(ZV_TANKAN_DICT);
  if (!o.ok || !pread.Ok())
    return state.SkipWithError("no shipped single-kanji dictionary: build the target tankan_dictionary");
  const auto &k = Kanji(o.dic).kanji;
  static QTanInfo info;
  size_t found = 0;
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired([&](size_t i) { found += QTanDic_GetInfo(o.dic, k[i % k.size()], &info) == QS_Success; },
                           pread, kBurst, kRounds);
  benchmark::DoNotOptimize(found);
  zvbench::Report(state, p, "pread16k");
  state.counters["kanji"] = static_cast<double>(k.size());
}
BENCHMARK(BM_Info)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
