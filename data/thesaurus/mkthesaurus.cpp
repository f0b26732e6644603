// zv-mkthesaurus: writes the thesaurus (synonym dictionary, kind 7, keyed by notation in
// UTF-8) from the source build_data.py makes, with the engine's creation path, and reads
// every headword back with the engine's reader.
//
//   zv-mkthesaurus --source <thesaurus.src> --date <yyyymmdd> --output <thesaurus.dic>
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

}  // namespace

int main(int argc, char **argv) {
  std::string source, output, date = "20250101";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--source") source = argv[i + 1];
    else if (a == "--output") output = argv[i + 1];
    else if (a == "--date") date = argv[i + 1];
  }
  if (source.empty() || output.empty()) {
    fprintf(stderr, "usage: zv-mkthesaurus --source <thesaurus.src> --date <yyyymmdd> --output <file>\n");
    return 2;
  }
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
    std::istringstream ls(line);
    std::string kind, notation, reading, codes;
    Bytes y;
    if (!(ls >> kind >> notation >> reading >> codes) || !Yms(reading, &y)) {
      fprintf(stderr, "zv-mkthesaurus: line %d: bad line\n", lineNo);
      return 1;
    }
    if (kind == "head") {
      heads.push_back({notation, y, codes, {}});
    } else if (kind == "syn" && !heads.empty()) {
      Bytes e{1};  // type 1: a synonym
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
    QDictionary dic(output.c_str(), QDT_RuiMain);
    st = static_cast<QELStatus>(dic.GetStatus());
    const uint8_t code = QKC_TRIE_UTF;
    const char name[] = "thesaurus";
    const char copyright[] = "Sudachi synonyms: see LICENSE-sudachi-synonyms";
    if (!st) st = dic.SetProperty(QDP_KeyCode, &code, 1);
    if (!st) st = dic.SetProperty(QDP_Name, name, static_cast<int>(strlen(name)));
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
  fprintf(stderr, "zv-mkthesaurus: %zu notations, %zu headword records: read back and checked\n", areas.size(),
          heads.size());
  return 0;
}
