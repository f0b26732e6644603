// Key to preedit through IBus: a libibus client on the private bus of scripts/try-ibus.sh
// sends a letter to the engine "zorivane2" and waits for the preedit it brings; the time
// between is one sample. Run it as bench/ibus_latency.sh (the private daemon, the engine
// server and the shipped dictionaries); the median and 95th percentile are the counters.
#include <benchmark/benchmark.h>
#include <ibus.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Client {
  IBusBus *bus = nullptr;
  IBusInputContext *context = nullptr;
  int preedits = 0;
  bool ready = false;
};

void onPreedit(IBusInputContext *, IBusText *, guint, gboolean, gpointer data) { ++static_cast<Client *>(data)->preedits; }

// Runs the main context until done or the limit passes.
bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done() && Clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(100);
  }
  return done();
}

Client &client() {
  static Client c = [] {
    Client made;
    ibus_init();
    made.bus = ibus_bus_new();
    if (!ibus_bus_is_connected(made.bus)) return made;
    made.context = ibus_bus_create_input_context(made.bus, "zv-latency");
    if (!made.context) return made;
    ibus_input_context_set_capabilities(made.context, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS);
    ibus_input_context_focus_in(made.context);
    ibus_input_context_set_engine(made.context, "zorivane2");
    made.ready = runUntil([&] {
      IBusEngineDesc *desc = ibus_input_context_get_engine(made.context);
      return desc && g_strcmp0(ibus_engine_desc_get_name(desc), "zorivane2") == 0;
    }, std::chrono::seconds(30));
    return made;
  }();
  return c;
}

void press(IBusInputContext *context, guint keyval, guint code) {
  ibus_input_context_process_key_event(context, keyval, code, 0);
  ibus_input_context_process_key_event(context, keyval, code, IBUS_RELEASE_MASK);
}

// Letters of a reading (romaji) with their evdev codes; a reading is cancelled after each.
constexpr std::pair<guint, guint> kLetters[] = {{'k', 37}, {'a', 30}, {'n', 49}, {'a', 30}, {'m', 50}, {'o', 24},
                                                {'j', 36}, {'i', 23}, {'d', 32}, {'e', 18}, {'s', 31}, {'u', 22}};

void BM_KeyToPreedit(benchmark::State &state) {
  Client &c = client();
  if (!c.ready) {
    state.SkipWithError("no IBus daemon with the engine zorivane2 (run bench/ibus_latency.sh)");
    return;
  }
  g_signal_connect(c.context, "update-preedit-text", G_CALLBACK(onPreedit), &c);
  std::vector<double> samples;
  size_t next = 0;
  for (auto _ : state) {
    if (next == std::size(kLetters)) {
      state.PauseTiming();
      press(c.context, IBUS_KEY_Escape, 1);
      runUntil([] { return false; }, std::chrono::milliseconds(20));
      next = 0;
      state.ResumeTiming();
    }
    const auto [keyval, code] = kLetters[next++];
    const int before = c.preedits;
    const auto start = Clock::now();
    ibus_input_context_process_key_event(c.context, keyval, code, 0);
    runUntil([&] { return c.preedits != before; }, std::chrono::seconds(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ibus_input_context_process_key_event(c.context, keyval, code, IBUS_RELEASE_MASK);
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  press(c.context, IBUS_KEY_Escape, 1);
  g_signal_handlers_disconnect_by_func(c.context, reinterpret_cast<gpointer>(onPreedit), &c);
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2] * 1000;
  state.counters["p95_ms"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)] * 1000;
}
BENCHMARK(BM_KeyToPreedit)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
