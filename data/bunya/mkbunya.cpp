// zv-mkbunya: builds the main field dictionary from its text source (format in fields.txt)
// with the engine's own field-dictionary builder.
//
//   zv-mkbunya --source <fields.txt> --output <bunya.dic>
//
// The same source always gives the same file. The built file is read back and every entry
// searched before the tool reports success.
#include "ZvArgs.h"
#include "ZvDurable.h"
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qelbunya.h"

namespace {

// One word-field pair from a "word" line. A word with three fields takes three lines, so it gives
// three entries sharing id and key. The source line number is kept so that Check can still point
// at it after parsing.
struct Entry {
  uint32_t id;
  uint32_t key;
  uint16_t code;
  uint16_t score;
  uint16_t weight;
  std::string reading, notation;
  int line;
};

int Usage() {
  fprintf(stderr, "usage: zv-mkbunya --source <fields.txt> --output <file>\n");
  return 2;
}

// Base 0 lets strtoul choose the radix from the prefix: "16" and "0x10" both give 16, but "010"
// gives 8. The value must fill the whole string and not exceed max. On failure *out is left
// untouched.
bool ParseNumber(const std::string &text, uint32_t max, uint32_t *out) {
  if (text.empty()) return false;
  char *end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (*end || v > max || text[0] == '-') return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

class Source {
 public:
  bool Read(const std::string &path) {
    path_ = path;
    std::ifstream in(path);
    if (!in) return Fail(0, "cannot read the source");
    std::string text;
    // Lines count from 1 because Fail reads 0 as "no line".
    for (int line = 1; std::getline(in, text); ++line) {
      std::istringstream words(text);
      std::vector<std::string> t;
      for (std::string w; words >> w;) {
        // A '#' starts a comment just at the beginning of a word; inside one, as in "a#b", it
        // stays part of the word.
        if (w[0] == '#') break;
        t.push_back(w);
      }
      if (t.empty()) continue;
      if (!Statement(line, t)) return false;
    }
    return Check();
  }

  const std::vector<Entry> &Entries() const { return entries_; }
  const std::string &Date() const { return date_; }
  const std::string &Error() const { return error_; }

 private:
  // Returns false so that callers can report and leave in one statement. The message reads
  // "path:12: text", or "path: text" when line is 0.
  bool Fail(int line, const std::string &message) {
    error_ = path_;
    if (line) error_.append(":").append(std::to_string(line));
    error_.append(": ").append(message);
    return false;
  }

  // Statements take effect in file order, so a field must be defined above the first word that
  // uses it.
  bool Statement(int line, const std::vector<std::string> &t) {
    if (t[0] == "date") {
      if (t.size() != 2 || t[1].size() != 8 || !std::all_of(t[1].begin(), t[1].end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return Fail(line, "date needs eight digits");
      date_ = t[1];
      return true;
    }
    if (t[0] == "field") {
      uint32_t code;
      if (t.size() != 3 || !ParseNumber(t[1], 0xFFFF, &code) || code == 0)
        return Fail(line, "field needs a code (1-65535) and a name");
      // Both the code and the name must be new, since a word may refer to its field by either.
      if (codes_.count(code) || names_.count(t[2])) return Fail(line, "field defined twice");
      codes_.insert(code);
      names_[t[2]] = static_cast<uint16_t>(code);
      return true;
    }
    if (t[0] == "word") {
      if (t.size() != 7) return Fail(line, "word needs: id reading notation field score weight");
      Entry e{};
      e.line = line;
      uint32_t score, weight, field;
      // MakeKey turns the id into the key that Check groups and sorts by. Keys that need more than
      // 24 bits are refused along with the ids MakeKey rejects.
      if (!ParseNumber(t[1], 0xFFFFFFFF, &e.id) || !QBnyDic::MakeKey(e.id, &e.key) || e.key >= 0x1000000)
        return Fail(line, "bad word id (dictionary number 1, 3, 4 or 8)");
      // Names are tried before numbers: a field named "12" wins over the field whose code is 12. A
      // number counts just when a field line has defined that code.
      if (names_.count(t[4])) {
        e.code = names_.at(t[4]);
      } else if (ParseNumber(t[4], 0xFFFF, &field) && codes_.count(field)) {
        e.code = static_cast<uint16_t>(field);
      } else {
        return Fail(line, "unknown field " + t[4]);
      }
      if (!ParseNumber(t[5], QBNY_MAXSCORE, &score) || !ParseNumber(t[6], QBNY_MAXSCORE, &weight))
        return Fail(line, "score and weight are 0-7");
      e.score = static_cast<uint16_t>(score);
      e.weight = static_cast<uint16_t>(weight);
      e.reading = t[2];
      e.notation = t[3];
      entries_.push_back(e);
      return true;
    }
    return Fail(line, "unknown statement " + t[0]);
  }

  // One word per key, at most four distinct fields each.
  bool Check() {
    std::map<uint32_t, const Entry *> word;
    std::map<uint32_t, std::vector<uint16_t>> fields;
    for (const Entry &e : entries_) {
      // emplace keeps the first entry of a key, and later ones are compared with it. The map
      // points into entries_, so the sort has to wait until this loop is done.
      auto [it, fresh] = word.emplace(e.key, &e);
      if (!fresh && (it->second->reading != e.reading || it->second->notation != e.notation))
        return Fail(e.line, "id already names " + it->second->reading + " " + it->second->notation);
      auto &f = fields[e.key];
      if (std::find(f.begin(), f.end(), e.code) != f.end()) return Fail(e.line, "field repeated for this word");
      f.push_back(e.code);
      // Tested after the push, so the entry that exceeds the limit is the one reported.
      if (f.size() > QBNY_MAXFIELD) return Fail(e.line, "more than four fields for one word");
    }
    // Orders the entries by key for Build. Stability matters: the fields of one word share a key
    // and must keep their source order.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    return true;
  }

  std::string path_, date_, error_;
  std::set<uint32_t> codes_;
  std::map<std::string, uint16_t> names_;
  std::vector<Entry> entries_;
};

bool Build(const Source &src, const std::string &output, std::string *error) {
  QBnyDic dic;
  int st = dic.CreateFile(output.c_str());
  if (st == QS_Success && !src.Date().empty())
    st = dic.SetProperty(QBNY_PROP_DATE, src.Date().c_str(), static_cast<uint16_t>(src.Date().size()));
  for (const Entry &e : src.Entries()) {
    if (st != QS_Success) break;
    st = dic.AddData(e.id, e.code, e.score, e.weight);
  }
  // The file is closed even when a step above failed. The first failure is the status reported;
  // the result of closing counts when all before it succeeded.
  const int closed = dic.CloseFile();
  if (st == QS_Success) st = closed;
  if (st != QS_Success) {
    *error = "cannot build " + output + " (status " + std::to_string(st) + ")";
    return false;
  }
  // Read back: every word finds its fields in source order.
  st = dic.OpenFile(output.c_str());
  // Records are counted per word-field pair, not per word, so the count must equal the number of
  // entries.
  if (st != QS_Success || dic.GetType() != QBNY_MAIN || dic.GetRecordCount() != src.Entries().size()) {
    *error = "the built file does not read back (status " + std::to_string(st) + ")";
    return false;
  }
  for (const Entry &e : src.Entries()) {
    QBnyTbl t;
    if (dic.SearchData(e.id, &t) != QS_Success || t.Find(e.code) < 0) {
      *error = "the built file misses " + e.reading + " " + e.notation;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::string source, output;
  ZvArgs args("zv-mkbunya");
  args.option("--source", &source, "<fields.txt>").option("--output", &output, "<file>");
  if (!args.parse(argc, argv) || source.empty() || output.empty()) return Usage();
  Source src;
  std::string error;
  if (!src.Read(source) || !Build(src, output, &error)) {
    // Build fills error whenever it fails, so an empty one means that Read failed and the message
    // is in src.
    fprintf(stderr, "zv-mkbunya: %s\n", error.empty() ? src.Error().c_str() : error.c_str());
    return 1;
  }
  return ZvShareWithEveryUser({output}) ? 0 : 1;
}
