// zv-convert: reads one hiragana reading a line on stdin and writes, a line each, the first
// candidate of every clause joined (a new conversion per reading; nothing is learned). A
// line that does not convert is written back unchanged. stdout is flushed after every line.
//
// Without options the grammar, main and field dictionaries are taken from share/zorivane2/
// beside the program's bin/ folder (the build tree's data, or the install prefix's).
// --mount adds a dictionary (thesaurus, Japanese-English, emoji, expert) to the context;
// --list writes, in place of the first candidates, the candidates of the first clause
// separated by " / ": 1 its candidate list, 3 its synonyms, 4 its Japanese-English words;
// --search writes the candidates one dictionary gives the first clause (the additional
// search of the candidate window).
#include "ZvArgs.h"
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "QEL.h"
#include "ZvUnicode.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: zv-convert [--grammar FILE] [--main FILE] [--user FILE] [--bunya FILE] [--stats FILE]\n"
               "                  [--mount FILE]... [--list 1|3|4] [--search FILE]\n"
               "reads one reading a line on stdin, writes its conversion a line on stdout\n");
}

std::string DataDir() {
  char buf[PATH_MAX + 1] = {};
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return "";
  std::string exe(buf, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return "";
  return exe.substr(0, slash) + "/../share/zorivane2/";
}

bool Exists(const std::string &path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

// UTF-8 to UTF-16; false for malformed input.
bool ToU16(const std::string &s, std::vector<uint16_t> *out) {
  std::u16string units;
  if (!ZvUTF16Checked(s, &units)) return false;
  out->assign(units.begin(), units.end());
  out->push_back(0);
  return true;
}

std::string ToU8(const uint16_t *p, size_t n) { return ZvUTF8(p, n); }

// The candidates of a list buffer (NUL-separated), joined by " / ".
std::string JoinCandidates(const uint16_t *cands, uint16_t count) {
  std::string out;
  const uint16_t *p = cands;
  for (uint16_t i = 0; i < count; ++i) {
    size_t n = 0;
    while (p[n]) ++n;
    if (i) out += " / ";
    out += ToU8(p, n);
    p += n + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string share = DataDir();
  std::string grammar = share + "grammar.gdic", mainDic = share + "main.dic", bunya = share + "bunya.dic", user,
              stats, search;
  std::vector<std::string> mounts;
  int list = 0;
  bool help = false;
  ZvArgs args("zv-convert");
  args.flag("-h", &help)
      .flag("--help", &help)
      .option("--grammar", &grammar, "FILE")
      .option("--main", &mainDic, "FILE")
      .option("--user", &user, "FILE")
      .option("--bunya", &bunya, "FILE")
      .option("--stats", &stats, "FILE")
      .option("--mount", [&](const std::string &v) { return mounts.push_back(v), true; }, "FILE")
      .option(
          "--list",
          [&](const std::string &v) {
            if (v != "1" && v != "3" && v != "4") return false;
            list = v[0] - '0';
            return true;
          },
          "1|3|4")
      .option("--search", &search, "FILE");
  const bool parsed = args.parse(argc, argv);
  if (help || !parsed) {
    Usage();
    return parsed ? 0 : 2;
  }

  if (QELInit() != QS_Success) std::fprintf(stderr, "zv-convert: the engine did not start (%d)\n", QELGetStatus(nullptr));
  if (Exists(grammar) && QELLoadGramDictionary(grammar.c_str()) != QS_Success)
    std::fprintf(stderr, "zv-convert: cannot load the grammar %s\n", grammar.c_str());
  if (Exists(bunya) && QELLoadBunyaDictionary(bunya.c_str()) != QS_Success)
    std::fprintf(stderr, "zv-convert: cannot load the field dictionary %s\n", bunya.c_str());
  QELContext ctx = QELCreateContext();
  if (ctx && QELGetStatus(ctx) != QS_Success)
    std::fprintf(stderr, "zv-convert: the context is not ready (%d)\n", QELGetStatus(ctx));
  std::vector<const std::string *> paths = {&mainDic, &user};
  for (const std::string &m : mounts) paths.push_back(&m);
  for (const std::string *path : paths) {
    if (path->empty()) continue;
    if (!Exists(*path)) {
      if (path != &mainDic) std::fprintf(stderr, "zv-convert: no dictionary %s\n", path->c_str());
      continue;
    }
    if (QELStatus st = QELMountDictionary(ctx, path->c_str()))
      std::fprintf(stderr, "zv-convert: cannot mount %s (%d)\n", path->c_str(), st);
  }
  std::vector<uint16_t> cands(list || !search.empty() ? 32768 : 0);  // only the candidate options fill it
  std::vector<uint8_t> pairs(512);

  std::vector<double> times;
  std::string line;
  std::vector<uint16_t> reading;
  uint16_t notation[2048];
  uint8_t clauses[512];
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string out = line;
    if (!line.empty() && ToU16(line, &reading)) {
      uint16_t count = 0;
      const auto t0 = std::chrono::steady_clock::now();
      const QELStatus st = QELTextConversionW(ctx, 1, reading.data(), notation, sizeof notation / 2, clauses,
                                              sizeof clauses, &count);
      const auto t1 = std::chrono::steady_clock::now();
      times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      if (st == QS_Success && count) {
        size_t n = 0;
        while (n < sizeof notation / 2 && notation[n]) ++n;
        out = ToU8(notation, n);
        uint16_t got = 0;
        QELStatus ls = QS_Success;
        const uint16_t cap = static_cast<uint16_t>(cands.size()), pairCap = static_cast<uint16_t>(pairs.size());
        if (!search.empty()) {
          ls = QELGetCandListExtW(ctx, 1, search.c_str(), cands.data(), cap, pairs.data(), pairCap, &got);
        } else if (list == 1) {
          ls = QELGetCandListW(ctx, 1, cands.data(), cap, pairs.data(), pairCap, &got);
        } else if (list) {
          // The first clause's reading and notation, as the candidate window passes them.
          std::vector<uint16_t> first(notation, notation + std::min<size_t>(n, clauses[1]));
          std::vector<uint16_t> firstReading(reading.begin(), reading.begin() + std::min<size_t>(reading.size() - 1, clauses[0]));
          first.push_back(0);
          firstReading.push_back(0);
          ls = QELClauseConversionW(ctx, static_cast<uint16_t>(list), firstReading.data(), first.data(), cands.data(),
                                    cap, pairs.data(), pairCap, &got);
        }
        if (!search.empty() || list) out = ls == QS_Success || ls == 106 ? JoinCandidates(cands.data(), got) : "";
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  QELDestroyContext(ctx);
  QELFinish();

  if (!stats.empty()) {
    std::sort(times.begin(), times.end());
    auto pct = [&](double p) {
      if (times.empty()) return 0.0;
      const size_t i = std::min(times.size() - 1, static_cast<size_t>(p * static_cast<double>(times.size() - 1) + 0.5));
      return times[i];
    };
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    std::ofstream f(stats);
    f << "sentences " << times.size() << "\n"
      << "median_us " << pct(0.5) << "\n"
      << "p95_us " << pct(0.95) << "\n"
      << "peak_rss_kb " << ru.ru_maxrss << "\n";
    if (!f) {
      std::fprintf(stderr, "zv-convert: cannot write %s\n", stats.c_str());
      return 1;
    }
  }
  return 0;
}
