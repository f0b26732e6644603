// The trie store on real readings (the okuri-nasi readings of the Debian skkdic package,
// read at run time): exact and common-prefix look-ups per second on a trie of every n-th
// reading (n = count / 20,000 rounded down, so somewhat over 20,000 keys: the label names
// the true count) and on every reading, beside std::unordered_map, the marisa trie and the
// Darts double-array trie (exact and common prefix) over the same keys, the builder's
// time per key, and the time a read-only trie takes to build its flat index. The trie file is opened read-only, so its blocks are served from a memory
// map; the Buffered rows open the same file for update (each block read once into memory). Queries run in shuffled order; before the marisa and Darts rows run, every
// query's answers are checked to be the same as ours. Compare with repetitions in random order:
//   trie_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#ifdef ZV_HAVE_MARISA
#include <marisa.h>
#endif
#ifdef ZV_HAVE_DARTS
#include <darts.h>
#endif

#include "qelcode.h"
#include "qeldichdr.h"
#include "qelfile.h"
#include "qelrec.h"
#include "qelstr.h"
#include "qeltrie.h"
#include "qeltriecreate.h"
#include "qelyomi.h"

namespace {

using Bytes = std::string;
const uint8_t *U8(const Bytes &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

std::vector<Bytes> Readings() {
  std::vector<Bytes> out;
  std::ifstream in("/usr/share/skk/SKK-JISYO.L", std::ios::binary);
  std::string line;
  bool nasi = false;
  while (std::getline(in, line)) {
    if (line.rfind(";; okuri-nasi", 0) == 0) nasi = true;
    size_t sp = line.find(' ');
    if (!nasi || line.empty() || line[0] == ';' || sp == std::string::npos || sp == 0 || sp > 200) continue;
    uint16_t w[256];
    int16_t nw = EucToWcs(reinterpret_cast<const uint8_t *>(line.data()), int16_t(sp), w, 256);
    uint8_t y[256];
    int16_t ny = nw > 0 ? WcsToYms(w, nw, y, 256) : 0;
    if (ny <= 0 || ny > 32 || !std::all_of(y, y + ny, [](uint8_t b) { return b >= 2 && b <= 190; })) continue;
    out.emplace_back(reinterpret_cast<char *>(y), size_t(ny));
  }
  std::sort(out.begin(), out.end(), [](const Bytes &a, const Bytes &b) {
    return std::lexicographical_compare(U8(a), U8(a) + a.size(), U8(b), U8(b) + b.size());
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Bytes Area(uint32_t id) {
  return Bytes{8, 2, 0x4E, char(id), char(id >> 16), char(id >> 8), char(id), 0x01, 0x05};
}

// A built and opened trie dictionary in a private folder.
class TrieDic {
 public:
  explicit TrieDic(const std::vector<Bytes> &keys, short mode = QFileRead) {
    char tmpl[] = "/tmp/triebench.XXXXXX";
    m_dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    m_header.SetType("$OXTA_EDIC$");
    m_header.m_nKeyCode = QKC_TRIE_YMS;
    m_header.m_nKeyMax = 32;
    m_header.m_aDicID[1] = 3;
    m_header.m_nBlockSize = 4096;
    m_header.m_nIndexCount = 5120;
    m_header.m_nFixStart = 256;
    std::string body = m_dir + "/@body.tmp", owt = m_dir + "/@owt.tmp";
    {
      QFStream b(body.c_str(), QFileCreate2), o(owt.c_str(), QFileCreate2);
      QTrieCreater c(b, o, &m_header);
      uint32_t id = 1;
      for (auto &k : keys) {
        Bytes a = Area(id++);
        c.Add(U8(k), int(k.size()), U8(a), int(a.size()));
      }
      c.Eof();
    }
    // The body file opens as it is: index at 0, body at 0x1A000.
    m_stream = std::make_unique<QFStream>(body.c_str(), mode);
    m_size = m_stream->GetFileSize();
    m_trie = std::make_unique<QTrieManager>(*m_stream, &m_header, nullptr, 0, int(m_size));
    // A first look-up makes what the searches keep (the flat index of a read-only trie), so
    // that no timed loop pays for it.
    if (!keys.empty()) {
      uint8_t buf[256];
      int len = sizeof buf;
      m_trie->GetRecData(U8(keys[0]), int(keys[0].size()), buf, &len);
    }
  }
  ~TrieDic() {
    m_trie.reset();
    m_stream.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  QTrieManager &Trie() { return *m_trie; }
  uint32_t Size() const { return m_size; }

 private:
  std::string m_dir;
  QDicHeader m_header;
  std::unique_ptr<QFStream> m_stream;
  std::unique_ptr<QTrieManager> m_trie;
  uint32_t m_size = 0;
};

struct Data {
  std::vector<Bytes> all, small;         // every reading; every n-th (somewhat over 20,000)
  std::vector<Bytes> queryAll, querySmall;  // stored keys in random order
  std::vector<Bytes> prefixQueries;         // readings of the full set in random order
  std::unique_ptr<TrieDic> trieAll, trieSmall, trieBuffered;  // the last: every reading, for update
  Data() {
    all = Readings();
    if (all.empty()) return;
    size_t step = std::max<size_t>(1, all.size() / 20000);
    for (size_t i = 0; i < all.size(); i += step) small.push_back(all[i]);
    std::mt19937 rng(1);
    queryAll = all;
    std::shuffle(queryAll.begin(), queryAll.end(), rng);
    querySmall = small;
    std::shuffle(querySmall.begin(), querySmall.end(), rng);
    prefixQueries = queryAll;
    trieAll = std::make_unique<TrieDic>(all);
    trieSmall = std::make_unique<TrieDic>(small);
    trieBuffered = std::make_unique<TrieDic>(all, QFileUpdate);
  }
};

Data &D() {
  static Data d;
  return d;
}

bool Ready(benchmark::State &state) {
  if (!D().all.empty()) return true;
  state.SkipWithError("/usr/share/skk/SKK-JISYO.L is missing (Debian package skkdic)");
  return false;
}

// which: 0 the smaller set, 1 every reading, 2 every reading opened for update.
TrieDic &Dic(int which) { return which == 2 ? *D().trieBuffered : which ? *D().trieAll : *D().trieSmall; }
const std::vector<Bytes> &Keys(int which) { return which ? D().all : D().small; }
const std::vector<Bytes> &Exact(int which) { return which ? D().queryAll : D().querySmall; }

void Label(benchmark::State &state, int which) {
  state.SetLabel(std::to_string(Keys(which).size()) + (which == 2 ? " keys, opened for update" : " keys"));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// ---- exact

void BM_TrieExact(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  QTrieManager &t = Dic(which).Trie();
  const auto &q = Exact(which);
  uint8_t buf[256];
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const Bytes &k = q[i++ % q.size()];
    int len = sizeof buf;
    found += t.GetRecData(U8(k), int(k.size()), buf, &len) == QS_Success;
  }
  benchmark::DoNotOptimize(found);
  Label(state, which);
}
BENCHMARK(BM_TrieExact)->Arg(0)->Arg(1)->Arg(2);

// The key's record area found but not read, as the Darts rows give a stored value: the
// look-up alone, without the cache miss of fetching the record from the file.
struct AreaOnly {
  size_t found = 0;
  QELStatus AddData(uint8_t *, unsigned short) {
    ++found;
    return QS_Success;
  }
};
void BM_TrieExactArea(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  QTrieManager &t = Dic(which).Trie();
  const auto &q = Exact(which);
  AreaOnly sink;
  size_t i = 0;
  for (auto _ : state) {
    const Bytes &k = q[i++ % q.size()];
    t.RuiMatch(U8(k), int(k.size()), &sink);
  }
  benchmark::DoNotOptimize(sink.found);
  Label(state, which);
  state.counters["flat_index_bytes"] = double(t.FlatIndexBytes());
  state.counters["file_bytes"] = double(Dic(which).Size());
}
BENCHMARK(BM_TrieExactArea)->Arg(0)->Arg(1);

void BM_TrieExactMatchList(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  QTrieManager &t = Dic(which).Trie();
  const auto &q = Exact(which);
  size_t i = 0;
  for (auto _ : state) {
    const Bytes &k = q[i++ % q.size()];
    QRecList list;
    list.Initialize(1, U8(k), uint16_t(k.size()), QKC_TRIE_YMS);
    benchmark::DoNotOptimize(t.ExactMatch(U8(k), int(k.size()), &list));
  }
  Label(state, which);
}
BENCHMARK(BM_TrieExactMatchList)->Arg(0)->Arg(1);

void BM_UnorderedMapExact(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  std::unordered_map<Bytes, uint32_t> map;
  uint32_t id = 1;
  for (auto &k : Keys(which)) map.emplace(k, id++);
  const auto &q = Exact(which);
  size_t i = 0, found = 0;
  for (auto _ : state) found += map.count(q[i++ % q.size()]);
  benchmark::DoNotOptimize(found);
  Label(state, which);
}
BENCHMARK(BM_UnorderedMapExact)->Arg(0)->Arg(1);

// ---- common prefix

void BM_TriePrefix(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  QTrieManager &t = Dic(which).Trie();
  const auto &q = D().prefixQueries;
  size_t i = 0, hits = 0;
  auto sink = [&](int, const uint8_t *, int) -> QELStatus {
    ++hits;
    return QS_Success;
  };
  for (auto _ : state) {
    const Bytes &k = q[i++ % q.size()];
    t.PrefixWalk(U8(k), int(k.size()), sink);
  }
  benchmark::DoNotOptimize(hits);
  Label(state, which);
}
BENCHMARK(BM_TriePrefix)->Arg(0)->Arg(1)->Arg(2);

void BM_TrieMatchList(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  QTrieManager &t = Dic(which).Trie();
  const auto &q = D().prefixQueries;
  size_t i = 0;
  for (auto _ : state) {
    const Bytes &k = q[i++ % q.size()];
    QRecList list;
    list.Initialize(3, U8(k), uint16_t(k.size()), QKC_TRIE_YMS);
    benchmark::DoNotOptimize(t.TrieMatch(U8(k), int(k.size()), &list));
  }
  Label(state, which);
}
BENCHMARK(BM_TrieMatchList)->Arg(0)->Arg(1);

#ifdef ZV_HAVE_MARISA
// A marisa trie over the same keys, checked once against ours: the same keys found exactly
// and the same prefix lengths for every query.
struct Marisa {
  marisa::Trie trie;
  bool same = true;
  explicit Marisa(int which) {
    marisa::Keyset keyset;
    for (auto &k : Keys(which)) keyset.push_back(k.data(), k.size());
    trie.build(keyset);
    QTrieManager &t = Dic(which).Trie();
    marisa::Agent agent;
    for (const Bytes &k : D().prefixQueries) {
      std::vector<int> ours, theirs;
      t.PrefixWalk(U8(k), int(k.size()), [&](int len, const uint8_t *, int) -> QELStatus {
        ours.push_back(len);
        return QS_Success;
      });
      agent.set_query(k.data(), k.size());
      while (trie.common_prefix_search(agent)) theirs.push_back(int(agent.key().length()));
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
      uint8_t buf[256];
      int len = sizeof buf;
      bool found = t.GetRecData(U8(k), int(k.size()), buf, &len) == QS_Success;
      agent.set_query(k.data(), k.size());
      if (ours != theirs || found != trie.lookup(agent)) {
        same = false;
        break;
      }
    }
  }
};

Marisa &M(int which) {
  static std::unique_ptr<Marisa> m[2];
  if (!m[which]) m[which] = std::make_unique<Marisa>(which);
  return *m[which];
}

bool Same(benchmark::State &state, int which) {
  if (M(which).same) return true;
  state.SkipWithError("marisa and the trie store answer differently");
  return false;
}

void BM_MarisaExact(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  if (!Same(state, which)) return;
  const marisa::Trie &trie = M(which).trie;
  const auto &q = Exact(which);
  marisa::Agent agent;
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const Bytes &k = q[i++ % q.size()];
    agent.set_query(k.data(), k.size());
    found += trie.lookup(agent);
  }
  benchmark::DoNotOptimize(found);
  Label(state, which);
}
BENCHMARK(BM_MarisaExact)->Arg(0)->Arg(1);

void BM_MarisaPrefix(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  if (!Same(state, which)) return;
  const marisa::Trie &trie = M(which).trie;
  const auto &q = D().prefixQueries;
  marisa::Agent agent;
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const Bytes &k = q[i++ % q.size()];
    agent.set_query(k.data(), k.size());
    while (trie.common_prefix_search(agent)) hits += agent.key().id() + 1;
  }
  benchmark::DoNotOptimize(hits);
  Label(state, which);
}
BENCHMARK(BM_MarisaPrefix)->Arg(0)->Arg(1);
#endif

#ifdef ZV_HAVE_DARTS
// A Darts double-array over the same keys (sorted, as Darts needs), checked once against
// ours like the marisa trie.
struct Darts_ {
  Darts::DoubleArray da;
  bool same = true;
  explicit Darts_(int which) {
    const auto &keys = Keys(which);
    std::vector<const char *> k;
    std::vector<size_t> l;
    std::vector<int> v;
    for (size_t i = 0; i < keys.size(); ++i) {
      k.push_back(keys[i].data());
      l.push_back(keys[i].size());
      v.push_back(int(i));
    }
    if (da.build(k.size(), k.data(), l.data(), v.data()) != 0) {
      same = false;
      return;
    }
    QTrieManager &t = Dic(which).Trie();
    Darts::DoubleArray::result_pair_type hits[64];
    for (const Bytes &q : D().prefixQueries) {
      std::vector<int> ours, theirs;
      t.PrefixWalk(U8(q), int(q.size()), [&](int len, const uint8_t *, int) -> QELStatus {
        ours.push_back(len);
        return QS_Success;
      });
      size_t n = da.commonPrefixSearch(q.data(), hits, 64, q.size());
      for (size_t i = 0; i < n && i < 64; ++i) theirs.push_back(int(hits[i].length));
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
      uint8_t buf[256];
      int len = sizeof buf;
      bool found = t.GetRecData(U8(q), int(q.size()), buf, &len) == QS_Success;
      if (ours != theirs || found != (da.exactMatchSearch<int>(q.data(), q.size()) >= 0)) {
        same = false;
        break;
      }
    }
  }
};

Darts_ &DA(int which) {
  static std::unique_ptr<Darts_> d[2];
  if (!d[which]) d[which] = std::make_unique<Darts_>(which);
  return *d[which];
}

void BM_DartsExact(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  if (!DA(which).same) return state.SkipWithError("Darts and the trie store answer differently");
  const Darts::DoubleArray &da = DA(which).da;
  const auto &q = Exact(which);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const Bytes &k = q[i++ % q.size()];
    found += da.exactMatchSearch<int>(k.data(), k.size()) >= 0;
  }
  benchmark::DoNotOptimize(found);
  Label(state, which);
  state.counters["array_bytes"] = double(da.total_size());
}
BENCHMARK(BM_DartsExact)->Arg(0)->Arg(1);

void BM_DartsPrefix(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  if (!DA(which).same) return state.SkipWithError("Darts and the trie store answer differently");
  const Darts::DoubleArray &da = DA(which).da;
  const auto &q = D().prefixQueries;
  Darts::DoubleArray::result_pair_type hits[64];
  size_t i = 0, n = 0;
  for (auto _ : state) {
    const Bytes &k = q[i++ % q.size()];
    n += da.commonPrefixSearch(k.data(), hits, 64, k.size());
  }
  benchmark::DoNotOptimize(n);
  Label(state, which);
}
BENCHMARK(BM_DartsPrefix)->Arg(0)->Arg(1);
#endif

// ---- building

// The flat index a read-only trie builds at its first search, from the mapped blocks. (The
// memory freed by the index before is reused, so a process's first build pays page faults
// that these rounds do not.)
void BM_TrieFlatIndexBuild(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  QTrieManager &t = Dic(which).Trie();
  const Bytes &k = Keys(which)[0];
  bool built = true;
  for (auto _ : state) {
    t.UseFlatIndex(false);
    t.UseFlatIndex(true);
    uint8_t buf[256];
    int len = sizeof buf;
    benchmark::DoNotOptimize(t.GetRecData(U8(k), int(k.size()), buf, &len));
    built = built && t.HasFlatIndex();
  }
  if (!built) state.SkipWithError("the flat index was not built");
  state.SetLabel(std::to_string(Keys(which).size()) + " keys; items = keys");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Keys(which).size()));
  state.counters["flat_index_bytes"] = double(t.FlatIndexBytes());
}
BENCHMARK(BM_TrieFlatIndexBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TrieBuild(benchmark::State &state) {
  if (!Ready(state)) return;
  int which = int(state.range(0));
  for (auto _ : state) {
    TrieDic dic(Keys(which));
    benchmark::DoNotOptimize(dic.Size());
  }
  state.SetLabel(std::to_string(Keys(which).size()) + " keys; items = keys");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Keys(which).size()));
}
BENCHMARK(BM_TrieBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
