// Text conversion through the engine's exported interface, this build's libQEL beside a
// reference build of it (ZV_BENCH_BASE_QEL: another build's libQEL.so, e.g. main's), both
// loaded into the one process with the shipped dictionaries and fed the same readings of
// the development corpus in alternating bursts (paired.h; pin it: taskset -c 7). Rows:
// keystroke-sized conversions (the first 1 to 4 kana of each reading, what is typed key by
// key, as server_bench types them) and whole sentences; each also says on how many readings
// the two engines' notations and clauses differ (0 expected when only speed changed).
//
//   convert_bench [benchmark flags]
//   convert_bench --count ours|base keystroke|sentence N
//       converts N items with one engine inside CountedRun and nothing else: what
//       convert_instructions.sh counts under callgrind.
//   ZV_BENCH_BASE_QEL   the reference libQEL.so (without it the rows run ours alone)
//   ZV_BENCH_DATA       the shipped data folder (default: this build's share/zorivane2)
//   ZV_BENCH_CORPUS     readings, one a line before a tab (default: the shared dev corpus)
//
// Built where Anthy's library is installed (the peer engine of the comparison scripts), the
// rows BesideAnthy set ours beside Anthy converting the same readings in process (UTF-8 in,
// the first candidate of each segment out), paired the same way; Anthy's personal files go
// to a temporary home.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>
#if ZV_HAVE_ANTHY
#include <anthy/anthy.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QELConvert.h"
#include "paired.h"

namespace {

// One copy of the engine, opened with dlopen so that two builds live side by side.
class Engine {
 public:
  Engine(const char *lib, const std::string &data) {
    m_lib = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    if (!m_lib) {
      std::fprintf(stderr, "convert_bench: %s\n", dlerror());
      return;
    }
    auto init = Sym<decltype(&QELInit)>("QELInit");
    auto gram = Sym<decltype(&QELLoadGramDictionary)>("QELLoadGramDictionary");
    auto bunya = Sym<decltype(&QELLoadBunyaDictionary)>("QELLoadBunyaDictionary");
    auto create = Sym<decltype(&QELCreateContext)>("QELCreateContext");
    auto mount = Sym<decltype(&QELMountDictionary)>("QELMountDictionary");
    m_convert = Sym<decltype(&QELTextConversionW)>("QELTextConversionW");
    m_destroy = Sym<decltype(&QELDestroyContext)>("QELDestroyContext");
    m_finish = Sym<decltype(&QELFinish)>("QELFinish");
    if (!init || !gram || !bunya || !create || !mount || !m_convert || !m_destroy || !m_finish) return;
    if (init() != QS_Success || gram((data + "/grammar.gdic").c_str()) != QS_Success) return;
    bunya((data + "/bunya.dic").c_str());
    m_ctx = create();
    if (m_ctx && mount(m_ctx, (data + "/main.dic").c_str()) != QS_Success) {
      m_destroy(m_ctx);
      m_ctx = nullptr;
    }
  }
  ~Engine() {
    if (m_ctx) m_destroy(m_ctx);
    if (m_finish) m_finish();
    // Left loaded: the engine's objects may be torn down at exit.
  }
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  bool Ok() const { return m_ctx != nullptr; }
  // The notation and clause bytes of one conversion (empty when it failed).
  std::string Convert(const std::u16string &reading) {
    uint16_t count = 0;
    const QELStatus st =
        m_convert(m_ctx, 1, reinterpret_cast<const QELUniChar *>(reading.c_str()), m_notation, kUnits, m_clauses,
                  sizeof m_clauses, &count);
    if (st != QS_Success) return {};
    size_t n = 0;
    while (n < kUnits && m_notation[n]) ++n;
    return std::string(reinterpret_cast<const char *>(m_notation), 2 * n) +
           std::string(reinterpret_cast<const char *>(m_clauses), 2 * size_t{count});
  }
  void Run(const std::u16string &reading) {
    uint16_t count = 0;
    benchmark::DoNotOptimize(m_convert(m_ctx, 1, reinterpret_cast<const QELUniChar *>(reading.c_str()), m_notation,
                                       kUnits, m_clauses, sizeof m_clauses, &count));
  }

 private:
  static constexpr uint16_t kUnits = 2048;
  template <class F>
  F Sym(const char *name) {
    return reinterpret_cast<F>(dlsym(m_lib, name));
  }

  void *m_lib = nullptr;
  QELContext m_ctx = nullptr;
  decltype(&QELTextConversionW) m_convert = nullptr;
  decltype(&QELDestroyContext) m_destroy = nullptr;
  decltype(&QELFinish) m_finish = nullptr;
  QELUniChar m_notation[kUnits];
  uint8_t m_clauses[512];
};

std::string Env(const char *name, const std::string &otherwise) {
  const char *v = std::getenv(name);
  return v && *v ? v : otherwise;
}

Engine *Ours() {
  static Engine e(ZV_QEL_LIB, Env("ZV_BENCH_DATA", ZV_BINARY_PATH("/share/zorivane2")));
  return e.Ok() ? &e : nullptr;
}

Engine *Base() {
  const std::string lib = Env("ZV_BENCH_BASE_QEL", "");
  if (lib.empty()) return nullptr;
  static Engine e(lib.c_str(), Env("ZV_BENCH_DATA", ZV_BINARY_PATH("/share/zorivane2")));
  return e.Ok() ? &e : nullptr;
}

// UTF-8 to UTF-16 (the corpus is valid UTF-8; a malformed byte ends the line).
std::u16string U16(const std::string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (i + static_cast<size_t>(n) > s.size()) break;
    char32_t v = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    if (v >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(v);
    }
    i += static_cast<size_t>(n);
  }
  return out;
}

enum Kind { kKeystroke, kSentence };

// The corpus's readings, or their first 1 to 4 units, in corpus order.
const std::vector<std::u16string> &Items(Kind kind) {
  static std::vector<std::u16string> items[2];
  std::vector<std::u16string> &v = items[kind];
  if (!v.empty()) return v;
  std::ifstream in(Env("ZV_BENCH_CORPUS", ZV_SOURCE_PATH("/../shared/bench/dev-corpus.tsv")));
  std::string line;
  for (size_t i = 0; std::getline(in, line);) {
    std::u16string r = U16(line.substr(0, line.find('\t')));
    if (r.empty()) continue;
    if (kind == kKeystroke) r.resize(std::min<size_t>(r.size(), 1 + i % 4));
    v.push_back(std::move(r));
    ++i;
  }
  return v;
}

void Paired(benchmark::State &state, Kind kind, size_t burst, int rounds) {
  Engine *ours = Ours();
  if (!ours) return state.SkipWithError("no engine or no shipped data: build QEL and shipped_data, or set ZV_BENCH_DATA");
  const auto &items = Items(kind);
  if (items.empty()) return state.SkipWithError("no readings: set ZV_BENCH_CORPUS");
  Engine *base = Base();
  auto runOurs = [&](size_t i) { ours->Run(items[i % items.size()]); };
  if (!base) {
    state.SetLabel("no ZV_BENCH_BASE_QEL: ours alone");
    zvbench::Paired p;
    for (auto _ : state) p = zvbench::RunPaired(runOurs, runOurs, burst, rounds);
    state.counters["ours_ns"] = p.ours;
    return;
  }
  size_t differ = 0;
  for (const auto &r : items) differ += ours->Convert(r) != base->Convert(r);
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired(runOurs, [&](size_t i) { base->Run(items[i % items.size()]); }, burst, rounds);
  zvbench::Report(state, p, "base");
  state.counters["items"] = static_cast<double>(items.size());
  state.counters["differ"] = static_cast<double>(differ);
}

void BM_Keystroke(benchmark::State &state) { Paired(state, kKeystroke, 200, 61); }
BENCHMARK(BM_Keystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Sentence(benchmark::State &state) { Paired(state, kSentence, 40, 61); }
BENCHMARK(BM_Sentence)->Iterations(1)->Unit(benchmark::kMillisecond);

#if ZV_HAVE_ANTHY
// UTF-16 to UTF-8.
std::string U8(const std::u16string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t v = s[i];
    if (v >= 0xD800 && v < 0xDC00 && i + 1 < s.size()) v = 0x10000 + ((v - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (v < 0x80) {
      out += char(v);
    } else if (v < 0x800) {
      out += char(0xC0 | (v >> 6));
      out += char(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      out += char(0xE0 | (v >> 12));
      out += char(0x80 | ((v >> 6) & 0x3F));
      out += char(0x80 | (v & 0x3F));
    } else {
      out += char(0xF0 | (v >> 18));
      out += char(0x80 | ((v >> 12) & 0x3F));
      out += char(0x80 | ((v >> 6) & 0x3F));
      out += char(0x80 | (v & 0x3F));
    }
  }
  return out;
}

// Anthy converting in this process: a reading set, then each segment's first candidate read.
class Anthy {
 public:
  Anthy() {
    char home[] = "/tmp/zvbench-anthy-XXXXXX";
    if (mkdtemp(home) == nullptr) return;
    m_home = home;
    setenv("HOME", home, 1);
    if (anthy_init() != 0) return;
    m_ctx = anthy_create_context();
    if (m_ctx) anthy_context_set_encoding(m_ctx, ANTHY_UTF8_ENCODING);
  }
  ~Anthy() {
    if (m_ctx) anthy_release_context(m_ctx);
    std::string rm = "rm -rf '" + m_home + "'";
    if (!m_home.empty() && std::system(rm.c_str()) != 0) std::fprintf(stderr, "convert_bench: %s left\n", m_home.c_str());
  }
  bool Ok() const { return m_ctx != nullptr; }
  void Run(const std::string &reading) {
    anthy_reset_context(m_ctx);
    if (anthy_set_string(m_ctx, reading.c_str()) != 0) return;
    anthy_conv_stat stat{};
    anthy_get_stat(m_ctx, &stat);
    for (int i = 0; i < stat.nr_segment; ++i) benchmark::DoNotOptimize(anthy_get_segment(m_ctx, i, 0, m_out, sizeof m_out));
  }

 private:
  std::string m_home;
  anthy_context_t m_ctx = nullptr;
  char m_out[1024];
};

void BesideAnthy(benchmark::State &state, Kind kind, size_t burst, int rounds) {
  Engine *ours = Ours();
  if (!ours) return state.SkipWithError("no engine or no shipped data: build QEL and shipped_data, or set ZV_BENCH_DATA");
  static Anthy anthy;
  if (!anthy.Ok()) return state.SkipWithError("Anthy does not start");
  const auto &items = Items(kind);
  if (items.empty()) return state.SkipWithError("no readings: set ZV_BENCH_CORPUS");
  std::vector<std::string> utf8;
  for (const auto &r : items) utf8.push_back(U8(r));
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired([&](size_t i) { ours->Run(items[i % items.size()]); },
                           [&](size_t i) { anthy.Run(utf8[i % utf8.size()]); }, burst, rounds);
  zvbench::Report(state, p, "anthy");
  state.counters["items"] = static_cast<double>(items.size());
}

void BM_KeystrokeBesideAnthy(benchmark::State &state) { BesideAnthy(state, kKeystroke, 200, 61); }
BENCHMARK(BM_KeystrokeBesideAnthy)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SentenceBesideAnthy(benchmark::State &state) { BesideAnthy(state, kSentence, 40, 61); }
BENCHMARK(BM_SentenceBesideAnthy)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// Only the conversions: callgrind collects inside this function.
__attribute__((noinline)) void CountedRun(Engine *engine, const std::vector<std::u16string> &items, size_t n) {
  for (size_t i = 0; i < n; ++i) engine->Run(items[i % items.size()]);
}

int Count(const std::string &side, const std::string &kind, const char *n) {
  if (kind != "sentence" && kind != "keystroke") {
    std::fprintf(stderr, "convert_bench: no kind %s\n", kind.c_str());
    return 2;
  }
  Engine *engine = side == "base" ? Base() : side == "ours" ? Ours() : nullptr;
  const auto &items = Items(kind == "sentence" ? kSentence : kKeystroke);
  if (!engine || items.empty()) {
    std::fprintf(stderr, "convert_bench: no %s engine or no readings\n", side.c_str());
    return 1;
  }
  // One untimed pass first: the dictionaries in the page cache and the engine warm.
  for (size_t i = 0; i < std::min<size_t>(items.size(), 50); ++i) engine->Run(items[i]);
  CountedRun(engine, items, std::strtoul(n, nullptr, 10));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--count") == 0) return Count(argv[2], argv[3], argv[4]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
