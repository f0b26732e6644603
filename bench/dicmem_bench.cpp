// Memory of one process holding the shipped main, postal and single-kanji dictionaries open
// through the engine's own open paths (the main dictionary mounted in a conversion
// context, the postal dictionary mounted, the single-kanji dictionary opened), after
// look-ups in all three. Each round converts a reading, searches a postal code and reads
// one kanji's information. The counters give the process's peak and present resident
// memory from /proc/self/status (file-backed pages are the shared page cache) and how many
// times each file is mapped. Measure the whole process with
//   /usr/bin/time -v dicmem_bench
// The data folder is the build's share/zorivane2 unless ZV_DICMEM_DATA names another.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QEL.h"
#include "QELTanDic.h"

namespace {

std::string DataDir() {
  const char *env = std::getenv("ZV_DICMEM_DATA");
  std::string dir = env && *env ? env : ZV_DICMEM_DATA_DIR;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::u16string U16(const char16_t *s) { return std::u16string(s); }

// Readings converted in turn, and kanji read in turn.
const std::vector<std::u16string> &Readings() {
  static const std::vector<std::u16string> r = {
      U16(u"きょうはいいてんきですね"),     U16(u"わたしはがっこうにいきます"),
      U16(u"しんかんせんでとうきょうへいく"), U16(u"あしたのかいぎはじゅうじから"),
      U16(u"このほんはとてもおもしろい"),     U16(u"でんしゃがおくれている"),
      U16(u"にほんごのにゅうりょく"),         U16(u"かんじへんかんのせいど")};
  return r;
}
const char16_t kKanji[] = u"日本語入力漢字変換辞書東京都駅前学校会議";
const char16_t *const kCodes[] = {u"1000001", u"1600023", u"5300001", u"0600001", u"8120011", u"9800811"};

struct Engine {
  std::string home;
  QELContext ctx = nullptr;
  QPostDic *postal = nullptr;
  QTanDic *tankan = nullptr;
  std::string error;

  Engine() {
    char tmpl[] = "/tmp/dicmem.XXXXXX";
    if (mkdtemp(tmpl)) home = tmpl;
    if (!home.empty()) setenv("ZORIVANE2_HOME", home.c_str(), 1);  // no user's files
    const std::string dir = DataDir();
    if (QELInit() != QS_Success) {
      error = "the engine did not start";
      return;
    }
    QELLoadGramDictionary((dir + "grammar.gdic").c_str());
    ctx = QELCreateContext();
    if (!ctx || QELMountDictionary(ctx, (dir + "main.dic").c_str()) != QS_Success) {
      error = "cannot mount " + dir + "main.dic";
      return;
    }
    postal = QPostDic_Create();
    if (!postal || QPostDic_MountB(postal, (dir + "postal.dic").c_str()) != 0) {
      error = "cannot mount " + dir + "postal.dic";
      return;
    }
    tankan = QTanDic_Create();
    if (!tankan || QTanDic_Open(tankan, (dir + "tankan.dic").c_str()) != QS_Success) {
      error = "cannot open " + dir + "tankan.dic";
      return;
    }
  }
  ~Engine() {
    if (tankan) QTanDic_Delete(tankan);
    if (postal) QPostDic_Delete(postal);
    if (ctx) QELDestroyContext(ctx);
    QELFinish();
    std::error_code ec;
    if (!home.empty()) std::filesystem::remove_all(home, ec);
  }
};

Engine &E() {
  static Engine e;
  return e;
}

// kB values of /proc/self/status.
double StatusKB(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atof(line.c_str() + n + 1);
  return -1;
}

// How many mappings of the process show this file.
double Mappings(const std::string &path) {
  std::ifstream in("/proc/self/maps");
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) ++n;
  return n;
}

void BM_ThreeDictionariesOpen(benchmark::State &state) {
  Engine &e = E();
  if (!e.error.empty()) return state.SkipWithError(e.error.c_str());
  const auto &readings = Readings();
  uint16_t notation[1024];
  uint8_t clauses[256];
  static QTanInfo info;
  size_t i = 0, ok = 0;
  for (auto _ : state) {
    const std::u16string &r = readings[i % readings.size()];
    uint16_t count = 0;
    ok += QELTextConversionW(e.ctx, 1, reinterpret_cast<const uint16_t *>(r.c_str()), notation,
                             sizeof notation / 2, clauses, sizeof clauses, &count) == QS_Success;
    XQVAdrList *l = QPostDic_SearchW(e.postal, 48, reinterpret_cast<const QELUniChar *>(kCodes[i % 6]));
    ok += QAdrList_GetNum(l) > 0;
    QAdrList_Delete(l);
    ok += QTanDic_GetInfo(e.tankan, kKanji[i % (sizeof kKanji / 2 - 1)], &info) == QS_Success;
    ++i;
  }
  benchmark::DoNotOptimize(ok);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["answered"] = double(ok) / double(3 * state.iterations());
  state.counters["peak_kB"] = StatusKB("VmHWM");
  state.counters["rss_kB"] = StatusKB("VmRSS");
  state.counters["anon_kB"] = StatusKB("RssAnon");
  state.counters["file_kB"] = StatusKB("RssFile");
  state.counters["main_maps"] = Mappings("main.dic");
  state.counters["postal_maps"] = Mappings("postal.dic");
  state.counters["tankan_maps"] = Mappings("tankan.dic");
}
BENCHMARK(BM_ThreeDictionariesOpen);

}  // namespace
