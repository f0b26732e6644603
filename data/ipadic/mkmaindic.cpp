// zv-mkmaindic: writes the main dictionary from the record source that build_data.py makes,
// with the engine's own creation path, the concept table (area 1) and the kanji grade table
// (area 3), then reads every key back and compares its records with the source.
//
//   zv-mkmaindic --source <main.src> --grades <grades.txt> --output <main.dic>
//
// The same source always gives the same file (the header date comes from the source).
#include "ZvArgs.h"
#include "ZvDurable.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qelcode.h"
#include "qeldichdr.h"
#include "qeldict.h"
#include "qelgaitbl.h"
#include "qelgi.h"
#include "qelgrade.h"
#include "qelrec.h"
#include "qelstr.h"
#include "qelyomi.h"
#include "data_text.h"
#include "ZvUnicode.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zvdata::PutV16;
using zvdata::Utf16;

int Usage() {
  fprintf(stderr, "usage: zv-mkmaindic --source <main.src> --grades <grades.txt> --output <main.dic>\n");
  return 2;
}

bool Hex(const std::string &s, Bytes *out) {
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    char *end = nullptr;
    std::string two = s.substr(i, 2);
    unsigned long v = strtoul(two.c_str(), &end, 16);
    if (*end) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

struct Rec {
  Bytes bytes;
  uint16_t code = 0;
  int line = 0;
};

Bytes YmsKey(const std::u16string &reading) {
  uint8_t buf[512] = {};
  int16_t n = WcsToYms(reinterpret_cast<const uint16_t *>(reading.c_str()), static_cast<int16_t>(reading.size()), buf,
                       511);
  return n > 0 ? Bytes(buf, buf + n) : Bytes();
}

// Concepts: person 1 (surname 2, given name 3, job title 777), place 4 (country 5, city 9,
// ward 10 under city, town 11, village 14, state 17, station 18, mountain 357, river 548),
// organisation 6 (company 20, school 260). maindic.py's CONCEPT_PARENT holds the same tree.
QELStatus MakeConcepts(const std::string &path) {
  QGaiTblMaker gai(777);
  struct P {
    uint16_t n;
    std::vector<uint8_t> path;
  } paths[] = {{1, {1}},      {2, {1, 2}},    {3, {1, 3}},    {777, {1, 7}},  {4, {4}},       {5, {4, 5}},
               {9, {4, 9}},   {10, {4, 9, 10}}, {11, {4, 11}}, {14, {4, 14}}, {17, {4, 17}}, {18, {4, 18}},
               {357, {4, 30}}, {548, {4, 31}}, {6, {6}},       {20, {6, 20}}, {260, {6, 26}}};
  for (const P &p : paths)
    if (QELStatus st = gai.AddPath(p.n, p.path.data(), static_cast<int>(p.path.size()))) return st;
  return gai.WriteFile(path.c_str());
}

QELStatus MakeGrades(const std::string &source, const std::string &path, int *count) {
  std::ifstream in(source);
  if (!in) return QS_BadArgument;
  QGknTblMaker gaku;
  std::string line;
  *count = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int grade = 0;
    std::string kanji;
    if (!(ls >> grade >> kanji) || grade < 1 || grade > 7) return QS_BadArgument;
    const std::u16string u = Utf16(kanji);
    for (size_t i = 0; i < u.size(); ++i) {
      uint32_t c = u[i];
      if (ZvIsHighSurrogate(c) && i + 1 < u.size()) c = ZvSurrogatePair(c, u[++i]);
      // The table holds U+4E00..U+9FFF; the one kanji beyond (U+20B9F) is built in at grade 7.
      if (c < QGknTbl::kFirst || c >= QGknTbl::kFirst + QGknTbl::kCount) continue;
      if (QELStatus st = gaku.SetGakunen(c, static_cast<uint8_t>(grade))) return st;
      ++*count;
    }
  }
  return gaku.WriteFile(path.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  std::string source, grades, output;
  ZvArgs args("zv-mkmaindic");
  args.option("--source", &source, "<main.src>")
      .option("--grades", &grades, "<grades.txt>")
      .option("--output", &output, "<main.dic>");
  if (!args.parse(argc, argv) || source.empty() || grades.empty() || output.empty()) return Usage();

  std::ifstream in(source);
  if (!in) {
    fprintf(stderr, "zv-mkmaindic: cannot read %s\n", source.c_str());
    return 1;
  }
  std::string date = "20250101", line;
  std::map<Bytes, std::vector<Rec>> entries;
  std::map<Bytes, std::u16string> readings;
  int lineNo = 0;
  size_t records = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::istringstream ls(line);
    std::string kind, key, notation, id, flags, code, gi;
    ls >> kind;
    if (kind == "date") {
      ls >> date;
      continue;
    }
    if (kind != "rec" || !(ls >> key >> notation >> id >> flags >> code >> gi)) {
      fprintf(stderr, "zv-mkmaindic: line %d: bad record\n", lineNo);
      return 1;
    }
    std::u16string k = Utf16(key), n = Utf16(notation);
    Bytes ykey = YmsKey(k);
    Rec r;
    r.line = lineNo;
    r.code = static_cast<uint16_t>(std::strtoul(code.c_str(), nullptr, 10));
    if (ykey.empty() || k.empty()) {
      fprintf(stderr, "zv-mkmaindic: line %d: the key has no reading code\n", lineNo);
      return 1;
    }
    if (notation == "=h" || notation == "=k") {
      PutV16(r.bytes, 1);
      r.bytes.push_back(notation == "=h" ? QREC_HYOKI_HIRA : QREC_HYOKI_KATA);
    } else {
      PutV16(r.bytes, static_cast<uint16_t>(n.size() * 2));
      for (char16_t c : n) {
        r.bytes.push_back(static_cast<uint8_t>(c >> 8));
        r.bytes.push_back(static_cast<uint8_t>(c));
      }
    }
    uint32_t v = static_cast<uint32_t>(std::strtoul(id.c_str(), nullptr, 16));
    r.bytes.push_back(static_cast<uint8_t>(v >> 16));
    r.bytes.push_back(static_cast<uint8_t>(v >> 8));
    r.bytes.push_back(static_cast<uint8_t>(v));
    r.bytes.push_back(static_cast<uint8_t>(std::strtoul(flags.c_str(), nullptr, 16) & 0x7F));
    Bytes g;
    if (!Hex(gi, &g) || g.empty()) {
      fprintf(stderr, "zv-mkmaindic: line %d: bad grammar bytes\n", lineNo);
      return 1;
    }
    // The grammar bytes must decode to the intended part of speech.
    if (QGiToHcode(g.data(), static_cast<uint16_t>(g.size()), nullptr) != r.code) {
      fprintf(stderr, "zv-mkmaindic: line %d: grammar bytes %s decode to code %u, not %u\n", lineNo, gi.c_str(),
              QGiToHcode(g.data(), static_cast<uint16_t>(g.size()), nullptr), r.code);
      return 1;
    }
    r.bytes.insert(r.bytes.end(), g.begin(), g.end());
    entries[ykey].push_back(std::move(r));
    readings[ykey] = k;
    ++records;
  }

  const std::string gai = output + ".gainen.src", gaku = output + ".gakunen.src";
  int kanji = 0;
  QELStatus st = MakeConcepts(gai);
  if (!st) st = MakeGrades(grades, gaku, &kanji);
  if (st) {
    fprintf(stderr, "zv-mkmaindic: the concept or grade table failed (%d)\n", st);
    return 1;
  }
  {
    QDictionary dic(output.c_str(), QDT_Main);
    st = static_cast<QELStatus>(dic.GetStatus());
    const uint8_t code = QKC_TRIE_YMS;
    const char name[] = "main";
    const char copyright[] = "IPADIC, NAIST-jdic, UniDic: see LICENSE-*";
    const char version[] = "1";
    // 10 KiB blocks: the converter searches through the flat index, not block by block, so the
    // block size weighs only on the file: a larger block shares its double array among more
    // keys, but a block holds keys of one first kana only, so its unused end grows with it.
    // 10 KiB made the smallest file of the sizes from 4 to 16 KiB (4 KiB: 5 % larger).
    const uint16_t blockSize = 10240;
    if (!st) st = dic.SetProperty(QDP_KeyCode, &code, 1);
    if (!st) st = dic.SetProperty(QDP_BlockSize, &blockSize, sizeof blockSize);
    if (!st) st = dic.SetProperty(QDP_Name, name, static_cast<int>(strlen(name)));
    if (!st) st = dic.SetProperty(QDP_Copyright, copyright, static_cast<int>(strlen(copyright)));
    if (!st) st = dic.SetProperty(QDP_Version, version, static_cast<int>(strlen(version)));
    if (!st) st = dic.SetProperty(QDP_Date, date.c_str(), static_cast<int>(date.size()));
    if (!st) st = dic.AddFixData(1, gai.c_str());
    if (!st) st = dic.AddFixData(3, gaku.c_str());
    for (auto it = entries.begin(); !st && it != entries.end(); ++it) {
      Bytes data;
      for (const Rec &r : it->second) {
        PutV16(data, static_cast<uint16_t>(r.bytes.size()));
        data.insert(data.end(), r.bytes.begin(), r.bytes.end());
      }
      Bytes k = it->first;
      k.push_back(0);
      st = dic.AddRecords(k.data(), data.data(), static_cast<int>(data.size()));
      if (st) fprintf(stderr, "zv-mkmaindic: line %d: the key was refused (%d)\n", it->second[0].line, st);
    }
    if (!st) st = dic.Finish();
  }
  std::remove(gai.c_str());
  std::remove(gaku.c_str());
  if (st) {
    fprintf(stderr, "zv-mkmaindic: the dictionary could not be built (%d)\n", st);
    std::remove(output.c_str());
    return 1;
  }

  // Read back: every key gives its records, in order, byte for byte.
  QMainDic dic(output.c_str());
  if (dic.GetStatus()) {
    fprintf(stderr, "zv-mkmaindic: the built dictionary does not open (%u)\n", dic.GetStatus());
    return 1;
  }
  size_t bad = 0;
  for (const auto &[ykey, recs] : entries) {
    const std::u16string &k = readings[ykey];
    std::vector<uint16_t> w(k.begin(), k.end());
    w.push_back(0);
    std::unique_ptr<QRecList> list(dic.FindRecords(1, w.data()));
    std::vector<Bytes> got;
    if (list) {
      for (QRecord *r = list->GetFirst(); r; r = r->GetNext())
        if (r->GetKeyLen() == k.size()) got.emplace_back(r->GetRecData(), r->GetRecData() + r->GetRecLen());
    }
    bool same = got.size() == recs.size();
    for (size_t i = 0; same && i < recs.size(); ++i) same = got[i] == recs[i].bytes;
    if (!same && bad++ < 10)
      fprintf(stderr, "zv-mkmaindic: line %d: the key reads back %zu records, not %zu as written\n", recs[0].line,
              got.size(), recs.size());
  }
  QGknTbl grade;
  if (grade.LoadData(&dic) || grade.GetGakunen(0x4E00) != 1) {
    fprintf(stderr, "zv-mkmaindic: the grade table does not read back\n");
    return 1;
  }
  if (bad) {
    fprintf(stderr, "zv-mkmaindic: %zu keys differ when read back\n", bad);
    return 1;
  }
  if (!ZvShareWithEveryUser({output})) return 1;
  fprintf(stderr, "zv-mkmaindic: %zu keys, %zu records, %d graded kanji: read back and checked\n", entries.size(),
          records, kanji);
  return 0;
}
