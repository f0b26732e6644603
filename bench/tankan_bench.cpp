// Single-kanji dictionary: one kanji's information and a search by reading on the shipped
// dictionary (build the target tankan_dictionary first), queries in shuffled order, beside
// one 4 KiB pread of the same file at a shuffled offset (what a block read from the file
// costs). Compare with repetitions in random order:
//   tankan_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

#include "QELTanDic.h"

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

// Every kanji found by stroke count, and the first reading of each, both shuffled.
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

void BM_TankanInfo(benchmark::State &state) {
  Opened o;
  if (!o.ok) return state.SkipWithError("no shipped single-kanji dictionary: build the target tankan_dictionary");
  const auto &k = Kanji(o.dic).kanji;
  static QTanInfo info;
  size_t i = 0, found = 0;
  for (auto _ : state) {
    found += QTanDic_GetInfo(o.dic, k[i], &info) == QS_Success;
    if (++i == k.size()) i = 0;
  }
  state.counters["keys"] = static_cast<double>(k.size());
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_TankanSearchByReading(benchmark::State &state) {
  Opened o;
  if (!o.ok) return state.SkipWithError("no shipped single-kanji dictionary: build the target tankan_dictionary");
  auto r = Kanji(o.dic).readings;
  QTanOut out;
  size_t i = 0, found = 0;
  for (auto _ : state) {
    found += QTanDic_Search(o.dic, &r[i], &out) == QS_Success && out.nNum > 0;
    if (++i == r.size()) i = 0;
  }
  state.counters["keys"] = static_cast<double>(r.size());
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// Yardstick: one 4 KiB pread of the dictionary file.
void BM_Pread4K(benchmark::State &state) {
  int fd = open(ZV_TANKAN_DICT, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 4096) {
    if (fd >= 0) close(fd);
    return state.SkipWithError("no shipped single-kanji dictionary: build the target tankan_dictionary");
  }
  std::vector<off_t> offs;
  for (off_t o = 0; o + 4096 <= st.st_size; o += 4096) offs.push_back(o);
  std::mt19937 rng(28);
  std::shuffle(offs.begin(), offs.end(), rng);
  char buf[4096];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pread(fd, buf, sizeof buf, offs[i]));
    if (++i == offs.size()) i = 0;
  }
  close(fd);
  state.counters["file_KB"] = static_cast<double>(st.st_size) / 1e3;
}

BENCHMARK(BM_TankanInfo);
BENCHMARK(BM_TankanSearchByReading);
BENCHMARK(BM_Pread4K);

}  // namespace
