// zv-convert: reads one hiragana reading a line on stdin and writes, a line each, the first
// candidate of every clause joined (a new conversion per reading; nothing is learned). A
// line that does not convert is written back unchanged. stdout is flushed after every line.
//
// Without options the grammar, main and field dictionaries are taken from share/zorivane2/
// beside the program's bin/ folder (the build tree's data, or the install prefix's).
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

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: zv-convert [--grammar FILE] [--main FILE] [--user FILE] [--bunya FILE] [--stats FILE]\n"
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
  out->clear();
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t k;
    if (c < 0x80) {
      cp = c;
      k = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      k = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      k = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      k = 4;
    } else {
      return false;
    }
    if (i + k > s.size()) return false;
    for (size_t j = 1; j < k; ++j) {
      const unsigned char d = static_cast<unsigned char>(s[i + j]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<uint16_t>(0xD800 | cp >> 10));
      out->push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<uint16_t>(cp));
    }
    i += k;
  }
  out->push_back(0);
  return true;
}

std::string ToU8(const uint16_t *p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = p[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | cp >> 6);
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | cp >> 12);
      s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | cp >> 18);
      s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string share = DataDir();
  std::string grammar = share + "grammar.gdic", mainDic = share + "main.dic", bunya = share + "bunya.dic", user,
              stats;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    }
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const std::string v = argv[++i];
    if (a == "--grammar") {
      grammar = v;
    } else if (a == "--main") {
      mainDic = v;
    } else if (a == "--user") {
      user = v;
    } else if (a == "--bunya") {
      bunya = v;
    } else if (a == "--stats") {
      stats = v;
    } else {
      Usage();
      return 2;
    }
  }

  if (QELInit() != QS_Success) std::fprintf(stderr, "zv-convert: the engine did not start (%d)\n", QELGetStatus(nullptr));
  if (Exists(grammar) && QELLoadGramDictionary(grammar.c_str()) != QS_Success)
    std::fprintf(stderr, "zv-convert: cannot load the grammar %s\n", grammar.c_str());
  if (Exists(bunya) && QELLoadBunyaDictionary(bunya.c_str()) != QS_Success)
    std::fprintf(stderr, "zv-convert: cannot load the field dictionary %s\n", bunya.c_str());
  QELContext ctx = QELCreateContext();
  if (ctx && QELGetStatus(ctx) != QS_Success)
    std::fprintf(stderr, "zv-convert: the context is not ready (%d)\n", QELGetStatus(ctx));
  for (const std::string *path : {&mainDic, &user}) {
    if (path->empty()) continue;
    if (!Exists(*path)) {
      if (path == &user) std::fprintf(stderr, "zv-convert: no dictionary %s\n", path->c_str());
      continue;
    }
    if (QELStatus st = QELMountDictionary(ctx, path->c_str()))
      std::fprintf(stderr, "zv-convert: cannot mount %s (%d)\n", path->c_str(), st);
  }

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
