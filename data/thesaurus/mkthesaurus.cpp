// zv-mkthesaurus: writes a synonym-format dictionary (keyed by notation in UTF-8) from the
// source build_data.py or waei.py makes, with the engine's creation path, and reads every
// headword back with the engine's reader: the thesaurus (kind 7) or the Japanese-English
// dictionary (kind 10).
//
//   zv-mkthesaurus [--kind ruigigo|waei] --source <src> --date <yyyymmdd> --output <file>
//
// Source lines, tab-separated: "head <notation> <reading> <codes,>" starts a headword,
// "syn <type> <notation> <reading> <codes,>" adds an entry of that type to it.
#include "ZvArgs.h"
#include "ZvDurable.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qeldichdr.h"
#include "qeldict.h"
#include "qelrui.h"
#include "qelstr.h"
#include "qelyomi.h"
#include "data_text.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zvdata::PutV16;
using zvdata::Utf16;

bool Yms(const std::string &reading, Bytes *out) {
  std::u16string r = Utf16(reading);
  uint8_t buf[512] = {};
  int16_t n = WcsToYms(reinterpret_cast<const uint16_t *>(r.c_str()), static_cast<int16_t>(r.size()), buf, 511);
  if (n <= 0) return false;
  out->assign(buf, buf + n);
  return true;
}

void PutCodes(Bytes &out, const std::string &codes) {
  std::vector<uint16_t> v;
  std::istringstream in(codes);
  std::string c;
  while (std::getline(in, c, ',')) v.push_back(static_cast<uint16_t>(std::strtoul(c.c_str(), nullptr, 10)));
  out.push_back(static_cast<uint8_t>(v.size()));
  for (uint16_t x : v) {
    out.push_back(static_cast<uint8_t>(x >> 8));
    out.push_back(static_cast<uint8_t>(x));
  }
}

struct Head {
  std::string notation;
  Bytes reading;
  std::string codes;
  std::vector<Bytes> entries;
};

// One line's tab-separated fields.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::string source, output, date = "20250101", kind = "ruigigo";
  ZvArgs args("zv-mkthesaurus");
  args.option("--kind", &kind, "ruigigo|waei")
      .option("--source", &source, "<src>")
      .option("--date", &date, "<yyyymmdd>")
      .option("--output", &output, "<file>");
  if (!args.parse(argc, argv) || source.empty() || output.empty() || (kind != "ruigigo" && kind != "waei")) {
    fprintf(stderr, "usage: zv-mkthesaurus [--kind ruigigo|waei] --source <src> --date <yyyymmdd> --output <file>\n");
    return 2;
  }
  const bool waei = kind == "waei";
  std::ifstream in(source);
  if (!in) {
    fprintf(stderr, "zv-mkthesaurus: cannot read %s\n", source.c_str());
    return 1;
  }
  std::vector<Head> heads;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty()) continue;
    const std::vector<std::string> f = Fields(line);
    const bool head = f.size() == 4 && f[0] == "head", syn = f.size() == 5 && f[0] == "syn";
    const unsigned long type = syn ? std::strtoul(f[1].c_str(), nullptr, 10) : 0;
    Bytes y;
    if ((!head && !syn) || type > 8 || !Yms(f[f.size() - 2], &y) || f[f.size() - 3].empty()) {
      fprintf(stderr, "zv-mkthesaurus: line %d: bad line\n", lineNo);
      return 1;
    }
    const std::string &notation = f[f.size() - 3], &codes = f[f.size() - 1];
    if (head) {
      heads.push_back({notation, y, codes, {}});
    } else if (!heads.empty()) {
      Bytes e{static_cast<uint8_t>(type)};
      PutV16(e, static_cast<uint16_t>(y.size()));
      e.insert(e.end(), y.begin(), y.end());
      std::u16string n = Utf16(notation);
      PutV16(e, static_cast<uint16_t>(n.size() * 2));
      for (char16_t c : n) {
        e.push_back(static_cast<uint8_t>(c >> 8));
        e.push_back(static_cast<uint8_t>(c));
      }
      PutCodes(e, codes);
      heads.back().entries.push_back(std::move(e));
    } else {
      fprintf(stderr, "zv-mkthesaurus: line %d: bad line\n", lineNo);
      return 1;
    }
  }
  // Record areas by key (the notation in UTF-8, the trie's key code 9).
  std::map<Bytes, Bytes> areas;
  std::map<Bytes, std::string> notations;
  for (const Head &h : heads) {
    Bytes b;
    PutV16(b, static_cast<uint16_t>(h.reading.size()));
    b.insert(b.end(), h.reading.begin(), h.reading.end());
    PutCodes(b, h.codes);
    b.push_back(static_cast<uint8_t>(h.entries.size()));
    for (const Bytes &e : h.entries) {
      PutV16(b, static_cast<uint16_t>(e.size()));
      b.insert(b.end(), e.begin(), e.end());
    }
    Bytes key(h.notation.begin(), h.notation.end());
    Bytes &area = areas[key];
    PutV16(area, static_cast<uint16_t>(b.size()));
    area.insert(area.end(), b.begin(), b.end());
    notations[key] = h.notation;
  }
  QELStatus st;
  {
    QDictionary dic(output.c_str(), waei ? QDT_WaeiMain : QDT_RuiMain);
    st = static_cast<QELStatus>(dic.GetStatus());
    const uint8_t code = QKC_TRIE_UTF;
    const char *name = waei ? "japanese-english" : "thesaurus";
    const char *copyright = waei ? "EDICT, ENAMDICT (EDRDG): see LICENSE-edict" : "Sudachi synonyms: see LICENSE-sudachi-synonyms";
    // 32 KiB blocks (the largest the engine reads): a request reads one block, so a larger one
    // costs little, and its keys (notations in UTF-8, several bytes a character, few first
    // bytes) share one double array and leave fewer unused block ends (4 KiB blocks made the
    // thesaurus 36 % larger, the Japanese-English dictionary 48 %).
    const uint16_t blockSize = 32768;
    if (!st) st = dic.SetProperty(QDP_KeyCode, &code, 1);
    if (!st) st = dic.SetProperty(QDP_BlockSize, &blockSize, sizeof blockSize);
    if (!st) st = dic.SetProperty(QDP_Name, name, static_cast<int>(strlen(name)));
    static_assert(sizeof "EDICT, ENAMDICT (EDRDG): see LICENSE-edict" <= 48);
    if (!st) st = dic.SetProperty(QDP_Copyright, copyright, static_cast<int>(strlen(copyright)));
    if (!st) st = dic.SetProperty(QDP_Version, "1", 1);
    if (!st) st = dic.SetProperty(QDP_Date, date.c_str(), static_cast<int>(date.size()));
    for (auto it = areas.begin(); !st && it != areas.end(); ++it) {
      Bytes k = it->first;
      k.push_back(0);
      st = dic.AddRecords(k.data(), it->second.data(), static_cast<int>(it->second.size()));
    }
    if (!st) st = dic.Finish();
  }
  if (st) {
    fprintf(stderr, "zv-mkthesaurus: the dictionary could not be built (%d)\n", st);
    std::remove(output.c_str());
    return 1;
  }
  // Read back: every notation finds its headword records.
  QRuiDic dic(output.c_str());
  if (dic.GetStatus()) {
    fprintf(stderr, "zv-mkthesaurus: the built dictionary does not open (%u)\n", dic.GetStatus());
    return 1;
  }
  size_t bad = 0;
  for (const auto &[key, notation] : notations) {
    std::u16string n = Utf16(notation);
    QRuiList list;
    if (list.Initialize(reinterpret_cast<const uint16_t *>(n.c_str()), static_cast<uint16_t>(n.size())) ||
        dic.FindRecords(list) || !list.GetRuiRecord(1))
      ++bad;
  }
  if (bad) {
    fprintf(stderr, "zv-mkthesaurus: %zu headwords do not read back\n", bad);
    return 1;
  }
  if (!ZvShareWithEveryUser({output})) return 1;
  fprintf(stderr, "zv-mkthesaurus: %zu notations, %zu headword records: read back and checked\n", areas.size(),
          heads.size());
  return 0;
}
