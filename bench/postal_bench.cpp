// Postal dictionary: searches on the shipped dictionary (build the target
// postal_dictionary first), by postal code, by notation and by reading, with the queries
// in shuffled order, each row a paired run beside a 16 KiB pread of the same file at a
// shuffled offset (paired.h; pin it: taskset -c 7 postal_bench); and the dictionary's size
// against the source data's, unpacked and as the compressed package.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "QEL.h"
#include "paired.h"

namespace {

struct Sample {
  std::vector<std::u16string> codes, notations, readings;
};

std::u16string Str(const QELUniChar *s) { return std::u16string(reinterpret_cast<const char16_t *>(s)); }

// Units spread over every prefecture: a few towns of a few cities of each.
const Sample &Units(QPostDic *dic) {
  static Sample s;
  if (!s.codes.empty()) return s;
  uint8_t root[8] = {};
  XQVAdrList *prefs = QPostDic_SearchB(dic, 65, root);
  for (uint32_t i = 0; i < QAdrList_GetNum(prefs); ++i) {
    XQVAdrList *cities = QPostDic_SearchB(dic, 65, QAdrList_GetNthCode(prefs, i)->code);
    for (uint32_t j = 0; j < QAdrList_GetNum(cities) && j < 6; ++j) {
      XQVAdrList *towns = QPostDic_SearchB(dic, 65, QAdrList_GetNthCode(cities, j)->code);
      for (uint32_t k = 0; k < QAdrList_GetNum(towns) && k < 8; ++k) {
        QAdrData d;
        if (QPostDic_GetAdrData(dic, 0x80, QAdrList_GetNthCode(towns, k), &d) != 0 || !d.szPostCode_7[0]) continue;
        s.codes.push_back(Str(d.szPostCode_7));
        s.notations.push_back(Str(d.szHyouki));
        s.readings.push_back(Str(d.szYomi));
      }
      QAdrList_Delete(towns);
    }
    QAdrList_Delete(cities);
  }
  QAdrList_Delete(prefs);
  // Shuffled, one order for all three key lists: not in dictionary order.
  std::vector<size_t> order(s.codes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 rng(28);
  std::shuffle(order.begin(), order.end(), rng);
  Sample shuffled;
  for (size_t i : order) {
    shuffled.codes.push_back(s.codes[i]);
    shuffled.notations.push_back(s.notations[i]);
    shuffled.readings.push_back(s.readings[i]);
  }
  s = std::move(shuffled);
  return s;
}

struct Mounted {
  QPostDic *dic = QPostDic_Create();
  bool ok = QPostDic_MountB(dic, ZV_POSTAL_DICT) == 0;
  ~Mounted() { QPostDic_Delete(dic); }
};

void Run(benchmark::State &state, uint16_t mode, std::vector<std::u16string> Sample::*keys) {
  Mounted m;
  zvbench::Pread pread(ZV_POSTAL_DICT);
  if (!m.ok || !pread.Ok()) {
    state.SkipWithError("no shipped postal dictionary: build the target postal_dictionary");
    return;
  }
  const std::vector<std::u16string> &k = Units(m.dic).*keys;
  size_t found = 0;
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired(
        [&](size_t i) {
          XQVAdrList *l =
              QPostDic_SearchW(m.dic, mode, reinterpret_cast<const QELUniChar *>(k[i % k.size()].c_str()));
          found += QAdrList_GetNum(l) > 0;
          QAdrList_Delete(l);
        },
        pread, 200, 101);
  zvbench::Report(state, p, "pread16k");
  state.counters["keys"] = static_cast<double>(k.size());
  state.counters["found"] = static_cast<double>(found) / (200.0 * 102);
}

void BM_PostalCodeSearch(benchmark::State &state) { Run(state, 48, &Sample::codes); }
void BM_NotationSearch(benchmark::State &state) { Run(state, 16, &Sample::notations); }
void BM_ReadingSearch(benchmark::State &state) { Run(state, 32, &Sample::readings); }

long long TreeBytes(const std::string &dir) {
  long long total = 0;
  DIR *d = opendir(dir.c_str());
  if (!d) return -1;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st;
    if (stat((dir + "/" + n).c_str(), &st) == 0) total += S_ISDIR(st.st_mode) ? TreeBytes(dir + "/" + n) : st.st_size;
  }
  closedir(d);
  return total;
}

// Sizes only: the dictionary against the package's JSON files.
void BM_DictionarySize(benchmark::State &state) {
  struct stat st;
  if (stat(ZV_POSTAL_DICT, &st) != 0) {
    state.SkipWithError("no shipped postal dictionary: build the target postal_dictionary");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(st.st_size);
  long long source = TreeBytes(ZV_POSTAL_SOURCE);
  state.counters["dict_MB"] = static_cast<double>(st.st_size) / 1e6;
  if (source > 0) {
    state.counters["source_json_MB"] = static_cast<double>(source) / 1e6;
    state.counters["ratio"] = static_cast<double>(st.st_size) / static_cast<double>(source);
  }
#ifdef ZV_POSTAL_TGZ
  struct stat tgz;
  if (stat(ZV_POSTAL_TGZ, &tgz) == 0 && tgz.st_size > 0) {
    state.counters["source_tgz_MB"] = static_cast<double>(tgz.st_size) / 1e6;
    state.counters["ratio_tgz"] = static_cast<double>(st.st_size) / static_cast<double>(tgz.st_size);
  }
#endif
}

BENCHMARK(BM_PostalCodeSearch)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotationSearch)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadingSearch)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictionarySize)->Iterations(1);

}  // namespace
