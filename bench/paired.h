// Side-by-side timing for the benchmarks that set our code beside a yardstick on a shared
// machine: the two workloads run in alternating bursts on the same thread, round after
// round, and the row reports each side's median time per item and the median of the
// per-round ratios (ours / theirs), so that load that comes and goes hits both alike.
// Pin the process to one core (taskset -c 7 …); each row runs once (Iterations(1)).
//
// Also the yardstick of the dictionary look-ups: a pread of 16 KiB at a shuffled offset
// of the dictionary file, what reading one block of it through the page cache costs.
#ifndef ZV_BENCH_PAIRED_H
#define ZV_BENCH_PAIRED_H

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace zvbench {

struct Paired {
  double ours = 0, theirs = 0, ratio = 0;  // ns per item, medians
};

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ours(i) and theirs(i) do item i; each round times a burst of `burst` items of each side,
// which side goes first alternating, after one untimed warm-up round.
template <class A, class B>
Paired RunPaired(A &&ours, B &&theirs, size_t burst, int rounds) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> a, b, r;
  size_t next = 0;
  auto time = [&](auto &&f, size_t from) {
    const auto t0 = Clock::now();
    for (size_t i = 0; i < burst; ++i) f(from + i);
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / double(burst);
  };
  for (int round = -1; round < rounds; ++round) {
    const size_t from = next;
    next += burst;
    double x, y;
    if (round % 2) {
      x = time(ours, from);
      y = time(theirs, from);
    } else {
      y = time(theirs, from);
      x = time(ours, from);
    }
    if (round < 0) continue;
    a.push_back(x);
    b.push_back(y);
    r.push_back(x / y);
  }
  return {Median(a), Median(b), Median(r)};
}

// The row's counters: ours_ns, <name>_ns and ratio.
inline void Report(benchmark::State &state, const Paired &p, const std::string &theirs) {
  state.counters["ours_ns"] = p.ours;
  state.counters[theirs + "_ns"] = p.theirs;
  state.counters["ratio"] = p.ratio;
}

// pread of kBytes at shuffled kBytes-aligned offsets of a file (the whole file when it is
// shorter: offset 0).
class Pread {
 public:
  static constexpr size_t kBytes = 16384;
  explicit Pread(const char *path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0) return;
    for (off_t o = 0; o + off_t(kBytes) <= st.st_size || o == 0; o += off_t(kBytes)) m_offs.push_back(o);
    std::mt19937 rng(16);
    std::shuffle(m_offs.begin(), m_offs.end(), rng);
  }
  ~Pread() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Pread(const Pread &) = delete;
  Pread &operator=(const Pread &) = delete;
  bool Ok() const { return m_fd >= 0 && !m_offs.empty(); }
  void operator()(size_t i) { benchmark::DoNotOptimize(::pread(m_fd, m_buf, kBytes, m_offs[i % m_offs.size()])); }

 private:
  int m_fd;
  std::vector<off_t> m_offs;
  alignas(64) char m_buf[kBytes];
};

}  // namespace zvbench

#endif
