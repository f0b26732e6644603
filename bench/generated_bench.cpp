// Generated dictionaries: prefix searches of the numeral, digit-mix and alphabet members
// through the generated-dictionary front, and of the date dictionary, each over a set of
// readings of its family (hits, prefixes and misses) in shuffled order. The floor row makes
// and clears the same lists without a dictionary, so that the list's own cost can be taken
// off. Compare with repetitions in random order:
//   generated_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ZvUnicode.h"
#include "qeldatedic.h"
#include "qelrec.h"
#include "qelvdic.h"

namespace {

std::u16string U(const std::string &s) { return ZvUTF16(s); }

std::vector<std::u16string> Shuffled(std::initializer_list<const char *> readings) {
  std::vector<std::u16string> out;
  for (int round = 0; round < 8; ++round)
    for (const char *r : readings) out.push_back(U(r));
  std::mt19937 rng(28);
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

const std::vector<std::u16string> &Numerals() {
  static const auto q = Shuffled({"にじゅうさん", "さんびゃくごじゅう", "ななせんはっぴゃくきゅうじゅうに", "いちおくにせんまん",
                                  "じゅう", "ひゃくにん", "ごせんえん", "にじゅ", "よんまんさんぜんにひゃくいち",
                                  "きゅうじゅうきゅう", "はっせん", "ろっぴゃくろくじゅうろく"});
  return q;
}

const std::vector<std::u16string> &DigitMixes() {
  static const auto q = Shuffled({"3まん5000", "１,000", "12おく", "250まんえん", "1000", "3.14", "７がつ", "20にん",
                                  "1おく2000まん", "99", "１２３４５", "5せん"});
  return q;
}

const std::vector<std::u16string> &Letters() {
  static const auto q = Shuffled({"abc", "ａｂｃです", "hello", "ibm", "xyz", "qwertyuiop", "a", "zorivane", "ＰＣ",
                                  "usb", "wifi", "nasa"});
  return q;
}

const std::vector<std::u16string> &Dates() {
  static const auto q = Shuffled({"2012/12/25", "9:30に", "21:30:15", "２０１２／１／１", "1999/1/31", "2012/13/1",
                                  "9:60", "2012-1-5", "12:00", "2026/12/14です", "0:00", "2000/2/29"});
  return q;
}

void Label(benchmark::State &state, const std::vector<std::u16string> &q, size_t records) {
  state.SetLabel(std::to_string(q.size() / 8) + " readings, " + std::to_string(records / std::max<size_t>(1, state.iterations())) +
                 " records a search");
  state.SetItemsProcessed(int64_t(state.iterations()));
}

template <class Search>
void Run(benchmark::State &state, const std::vector<std::u16string> &q, Search &&search) {
  size_t i = 0, records = 0;
  for (auto _ : state) {
    const std::u16string &k = q[i++ % q.size()];
    QRecList list;
    list.Initialize(3, reinterpret_cast<const uint16_t *>(k.c_str()), static_cast<uint16_t>(k.size()));
    benchmark::DoNotOptimize(search(list));
    records += list.GetCount();
  }
  Label(state, q, records);
}

const std::vector<std::u16string> &Family(int which) {
  switch (which) {
    case 0: return Numerals();
    case 1: return DigitMixes();
    case 2: return Letters();
    default: return Dates();
  }
}

void BM_GeneratedFront(benchmark::State &state) {
  QVrtlDic front;
  if (front.GetStatus()) return state.SkipWithError("the generated-dictionary front did not start");
  Run(state, Family(int(state.range(0))), [&](QRecList &l) { return front.FindRecordsAppend(&l); });
}
// 0 numerals, 1 digit mixes, 2 alphabet
BENCHMARK(BM_GeneratedFront)->Arg(0)->Arg(1)->Arg(2);

void BM_GeneratedDate(benchmark::State &state) {
  QDateDic dates;
  Run(state, Dates(), [&](QRecList &l) { return dates.FindRecords(&l); });
}
BENCHMARK(BM_GeneratedDate);

// The floor: the same lists made and cleared, no dictionary.
void BM_GeneratedListOnly(benchmark::State &state) {
  Run(state, Family(int(state.range(0))), [](QRecList &) { return 0; });
}
BENCHMARK(BM_GeneratedListOnly)->Arg(0)->Arg(3);

}  // namespace
