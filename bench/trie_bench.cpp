// The trie store on real readings (the okuri-nasi readings of the Debian skkdic package,
// read at run time, one small record each) beside the Darts double-array trie over the
// same keys, each row a paired run (paired.h: alternating bursts, median of the per-round
// ratios; pin it: taskset -c 7 trie_bench):
//   PrefixWalk       the common-prefix walk alone: our PrefixWalk, Darts commonPrefixSearch
//   PrefixIntoList   the converter's path: a record list initialised with the reading and
//                    filled by TrieMatch, each record's word id read; Darts' search, each
//                    hit's record fetched from the records its value points to (kept in the
//                    Darts file's order) and its id read into a reused result vector
//   ExactArea        the key's record area: our RuiMatch, Darts exactMatchSearch and the
//                    record its value points to
//   OpenFirstQuery   a process's first look-up: our dictionary file opened read-only (its
//                    stored index mapped) and one prefix search into a list; Darts' array
//                    file opened (read into memory, the library's way), the records file
//                    mapped and one search with its records
// The trie is a dictionary file written by the engine's builder (so it carries its index).
// Before the timed rows, every query's answers are checked to be Darts' answers. The
// builder's time per key is a row of its own.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef ZV_HAVE_DARTS
#include <darts.h>
#endif

#include "paired.h"
#include "qelcode.h"
#include "qeldiccreate.h"
#include "qeldichdr.h"
#include "qelfile.h"
#include "qelreader.h"
#include "qelrec.h"
#include "qelstr.h"
#include "qeltrie.h"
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

// Key i's entry data: one record (notation 2 bytes, 24-bit id i + 1, flags, grammar).
Bytes Area(uint32_t i) {
  const uint32_t id = i + 1;
  return Bytes{8, 2, 0x4E, char(id), char(id >> 16), char(id >> 8), char(id), 0x01, 0x05};
}

// The 24-bit id of the first record of entry data.
uint32_t FirstId(const uint8_t *area, size_t len) {
  QByteReader r(area, len);
  uint16_t recLen, hyoki;
  size_t rec, at;
  uint32_t id = 0;
  if (r.GetV16(0, &recLen, &rec) && r.GetV16(rec, &hyoki, &at)) r.U24(at + hyoki, &id);
  return id;
}

class TmpDir {
 public:
  TmpDir() {
    char tmpl[] = "/tmp/triebench.XXXXXX";
    m_dir = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~TmpDir() {
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  }
  std::string Path(const char *name) const { return m_dir + "/" + name; }

 private:
  std::string m_dir;
};

// A trie dictionary file written by the engine's builder; the keys it refuses as readings
// (a mark at the start, a comma) leave the list when refused is given.
QELStatus BuildDic(const std::string &path, const std::vector<Bytes> &keys, std::vector<bool> *refused = nullptr) {
  QDicHeader header;
  QDicCreate c(path.c_str(), QDT_Expert, &header);
  QELStatus st = static_cast<QELStatus>(c.GetStatus());
  if (!st) st = c.SetKeyCode(QKC_TRIE_YMS);
  if (!st) st = c.SetKeyCodeMax(32);
  if (refused) refused->assign(keys.size(), false);
  for (size_t i = 0; i < keys.size() && !st; ++i) {
    const Bytes key = keys[i] + '\0', area = Area(uint32_t(i));
    st = c.AddRecords(U8(key), U8(area), int(area.size()));
    if (st == QS_NoReading && refused) {
      (*refused)[i] = true;
      st = QS_Success;
    }
  }
  QELStatus end = c.Eof();
  return st ? st : end;
}

// The dictionary file opened read-only, as the engine opens it.
struct Opened {
  explicit Opened(const std::string &path) : stream(path.c_str(), QFileRead) {
    uint8_t head[QDIC_HEADER_SIZE];
    if (stream.GetStatus() || stream.Read(head, sizeof head) || header.SetHeader(head)) return;
    const int start = int(header.m_nIndexStart);
    trie = std::make_unique<QTrieManager>(stream, &header, nullptr, start, INT32_MAX - start);
    if (trie->GetStatus()) trie.reset();
  }
  QFStream stream;
  QDicHeader header;
  std::unique_ptr<QTrieManager> trie;
};

// Our side of the converter's path: the word ids of the records of every stored prefix.
uint32_t IntoList(QTrieManager &t, const Bytes &q) {
  QRecList list;
  list.Initialize(3, U8(q), uint16_t(q.size()), QKC_TRIE_YMS);
  t.TrieMatch(U8(q), int(q.size()), &list);
  uint32_t sum = 0;
  for (QRecord *r = list.GetFirst(); r; r = r->GetNext()) sum += r->GetWordId() & 0xFFFFFF;
  return sum;
}

struct Data {
  TmpDir dir;
  std::string dicPath = dir.Path("trie.dic");
  std::vector<Bytes> keys, queries;  // readings; queries: every stored key, shuffled
  std::vector<Bytes> kept;           // the keys stored (the builder refuses some readings)
  std::vector<uint32_t> ids;         // their records' numbers
  std::unique_ptr<Opened> dic;
  std::string error;
#ifdef ZV_HAVE_DARTS
  std::string dartsPath = dir.Path("darts.da"), recordsPath = dir.Path("darts.rec");
  Darts::DoubleArray da;
  std::vector<uint32_t> recordAt;  // key i's record in the records file
  std::vector<uint8_t> records;    // every key's entry data, in key order
#endif
  Data() {
    keys = Readings();
    if (keys.empty()) {
      error = "/usr/share/skk/SKK-JISYO.L is missing (Debian package skkdic)";
      return;
    }
    // Every key keeps its record id (its place in the full list): built with the same
    // ids, the refused keys left out of both sides.
    std::vector<bool> refused;
    if (BuildDic(dicPath, keys, &refused) != QS_Success) {
      error = "the trie dictionary was not built";
      return;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      if (refused[i]) continue;
      kept.push_back(keys[i]);
      ids.push_back(uint32_t(i));
    }
    queries = kept;
    std::mt19937 rng(1);
    std::shuffle(queries.begin(), queries.end(), rng);
    dic = std::make_unique<Opened>(dicPath);
    if (!dic->trie) {
      error = "the trie dictionary does not open";
      return;
    }
#ifdef ZV_HAVE_DARTS
    std::vector<const char *> k;
    std::vector<size_t> l;
    std::vector<int> v;
    for (size_t i = 0; i < kept.size(); ++i) {
      k.push_back(kept[i].data());
      l.push_back(kept[i].size());
      v.push_back(int(i));
      recordAt.push_back(uint32_t(records.size()));
      const Bytes a = Area(ids[i]);
      records.insert(records.end(), a.begin(), a.end());
    }
    recordAt.push_back(uint32_t(records.size()));
    if (da.build(k.size(), k.data(), l.data(), v.data()) != 0 || da.save(dartsPath.c_str()) != 0) {
      error = "Darts did not build";
      return;
    }
    std::ofstream(recordsPath, std::ios::binary).write(reinterpret_cast<const char *>(records.data()),
                                                       std::streamsize(records.size()));
    if (!Same()) error = "Darts and the trie store answer differently";
#endif
  }
#ifdef ZV_HAVE_DARTS
  // The same prefixes with the same records, and the same keys found exactly.
  bool Same() {
    Darts::DoubleArray::result_pair_type hits[64];
    for (const Bytes &q : queries) {
      std::vector<std::pair<int, uint32_t>> ours, theirs;
      dic->trie->PrefixWalk(U8(q), int(q.size()), [&](int len, const uint8_t *a, int n) -> QELStatus {
        ours.push_back({len, FirstId(a, size_t(n))});
        return QS_Success;
      });
      const size_t n = da.commonPrefixSearch(q.data(), hits, 64, q.size());
      for (size_t i = 0; i < n && i < 64; ++i) {
        const uint32_t at = recordAt[size_t(hits[i].value)];
        theirs.push_back({int(hits[i].length), FirstId(records.data() + at, recordAt[size_t(hits[i].value) + 1] - at)});
      }
      if (ours != theirs || IntoList(*dic->trie, q) == 0) return false;
    }
    return true;
  }
#endif
};

Data &D() {
  static Data d;
  return d;
}

constexpr size_t kBurst = 500;
constexpr int kRounds = 101;

#ifdef ZV_HAVE_DARTS
bool Ready(benchmark::State &state) {
  if (D().error.empty()) return true;
  state.SkipWithError(D().error.c_str());
  return false;
}

const Bytes &Q(size_t i) { return D().queries[i % D().queries.size()]; }

void Label(benchmark::State &state) { state.SetLabel(std::to_string(D().kept.size()) + " keys"); }

// A Darts hit's record: its bytes and its first record's id.
uint32_t DartsRecord(const Data &d, int value) {
  const uint32_t at = d.recordAt[size_t(value)];
  return FirstId(d.records.data() + at, d.recordAt[size_t(value) + 1] - at);
}

void BM_PrefixWalk(benchmark::State &state) {
  if (!Ready(state)) return;
  Data &d = D();
  size_t hits = 0;
  auto sink = [&](int, const uint8_t *, int) -> QELStatus {
    ++hits;
    return QS_Success;
  };
  Darts::DoubleArray::result_pair_type res[64];
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired([&](size_t i) { d.dic->trie->PrefixWalk(U8(Q(i)), int(Q(i).size()), sink); },
                           [&](size_t i) { hits += d.da.commonPrefixSearch(Q(i).data(), res, 64, Q(i).size()); },
                           kBurst, kRounds);
  benchmark::DoNotOptimize(hits);
  zvbench::Report(state, p, "darts");
  Label(state);
}
BENCHMARK(BM_PrefixWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PrefixIntoList(benchmark::State &state) {
  if (!Ready(state)) return;
  Data &d = D();
  uint32_t sum = 0;
  Darts::DoubleArray::result_pair_type res[64];
  struct Hit {
    size_t len;
    uint32_t id;
  };
  std::vector<Hit> found;
  found.reserve(64);
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired([&](size_t i) { sum += IntoList(*d.dic->trie, Q(i)); },
                           [&](size_t i) {
                             found.clear();
                             const size_t n = d.da.commonPrefixSearch(Q(i).data(), res, 64, Q(i).size());
                             for (size_t h = 0; h < n; ++h) found.push_back({res[h].length, DartsRecord(d, res[h].value)});
                             for (const Hit &h : found) sum += h.id;
                           },
                           kBurst, kRounds);
  benchmark::DoNotOptimize(sum);
  zvbench::Report(state, p, "darts");
  Label(state);
}
BENCHMARK(BM_PrefixIntoList)->Iterations(1)->Unit(benchmark::kMillisecond);



// The record area found, as RuiMatch hands it over.
struct AreaOnly {
  size_t found = 0;
  QELStatus AddData(uint8_t *area, unsigned short) {
    found += area[0];
    return QS_Success;
  }
};

void BM_ExactArea(benchmark::State &state) {
  if (!Ready(state)) return;
  Data &d = D();
  AreaOnly sink;
  size_t found = 0;
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired([&](size_t i) { d.dic->trie->RuiMatch(U8(Q(i)), int(Q(i).size()), &sink); },
                           [&](size_t i) {
                             const int v = d.da.exactMatchSearch<int>(Q(i).data(), Q(i).size());
                             if (v >= 0) found += d.records[d.recordAt[size_t(v)]];
                           },
                           kBurst, kRounds);
  benchmark::DoNotOptimize(sink.found + found);
  zvbench::Report(state, p, "darts");
  Label(state);
}
BENCHMARK(BM_ExactArea)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OpenFirstQuery(benchmark::State &state) {
  if (!Ready(state)) return;
  Data &d = D();
  uint32_t sum = 0;
  Darts::DoubleArray::result_pair_type res[64];
  zvbench::Paired p;
  for (auto _ : state)
    p = zvbench::RunPaired(
        [&](size_t i) {
          Opened o(d.dicPath);
          if (o.trie) sum += IntoList(*o.trie, Q(i));
        },
        [&](size_t i) {
          Darts::DoubleArray da;
          if (da.open(d.dartsPath.c_str()) != 0) return;
          const int fd = ::open(d.recordsPath.c_str(), O_RDONLY | O_CLOEXEC);
          const size_t size = d.records.size();
          void *m = fd >= 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
          if (fd >= 0) ::close(fd);
          if (m == MAP_FAILED) return;
          const uint8_t *rec = static_cast<const uint8_t *>(m);
          const size_t n = da.commonPrefixSearch(Q(i).data(), res, 64, Q(i).size());
          for (size_t h = 0; h < n; ++h) {
            const uint32_t at = d.recordAt[size_t(res[h].value)];
            sum += FirstId(rec + at, d.recordAt[size_t(res[h].value) + 1] - at);
          }
          munmap(m, size);
        },
        20, 21);
  benchmark::DoNotOptimize(sum);
  zvbench::Report(state, p, "darts");
  Label(state);
}
BENCHMARK(BM_OpenFirstQuery)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// The builder: keys into a finished dictionary file (its index included).
void BM_TrieBuild(benchmark::State &state) {
  if (D().keys.empty()) return state.SkipWithError("/usr/share/skk/SKK-JISYO.L is missing (Debian package skkdic)");
  TmpDir dir;
  std::vector<bool> refused;
  for (auto _ : state) benchmark::DoNotOptimize(BuildDic(dir.Path("build.dic"), D().keys, &refused));
  state.SetLabel(std::to_string(D().keys.size()) + " keys; items = keys");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(D().keys.size()));
}
BENCHMARK(BM_TrieBuild)->Unit(benchmark::kMillisecond);

}  // namespace
