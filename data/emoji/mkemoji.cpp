// zv-mkemoji: writes the two emoji dictionaries from the source emoji.py makes, with the
// engine's creation path, and reads every key of both back:
//   --expert  an expert dictionary keyed by reading (trie, reading code): each record's
//             notation is an emoji, a noun, in the source's order;
//   --nlp     its NLP twin keyed by the emoji (trie, UTF-8): each record holds a reading
//             (the name's readings only), so that reconversion finds how an emoji is read.
//
//   zv-mkemoji --source <emoji.src> --date <yyyymmdd> --expert <file> --nlp <file>
#include "ZvArgs.h"
#include "ZvDurable.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qeldict.h"
#include "qeldichdr.h"
#include "qelrec.h"
#include "qelyomi.h"
#include "data_text.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zvdata::PutV16;
using zvdata::Utf16;

constexpr uint8_t kNounGi = 0x30;  // grammar byte of a plain noun (code 228)
// Guidance item of kind 1 without a pattern: the word scores below the main dictionary's, so
// a mounted emoji dictionary adds its emoji after the words of the reading.
constexpr uint8_t kDemote[] = {0xF0, 0x01};

Bytes Yms(const std::u16string &reading) {
  uint8_t buf[512] = {};
  int16_t n = WcsToYms(reinterpret_cast<const uint16_t *>(reading.c_str()), static_cast<int16_t>(reading.size()), buf,
                       511);
  return n > 0 ? Bytes(buf, buf + n) : Bytes();
}

// One record: the notation field (UTF-16 big-endian, or for the NLP twin the reading code),
// a 24-bit id, no flags, the noun's grammar byte and the demoting guidance item.
Bytes Record(const Bytes &notation, uint32_t id) {
  Bytes r;
  PutV16(r, static_cast<uint16_t>(notation.size()));
  r.insert(r.end(), notation.begin(), notation.end());
  r.push_back(static_cast<uint8_t>(id >> 16));
  r.push_back(static_cast<uint8_t>(id >> 8));
  r.push_back(static_cast<uint8_t>(id));
  r.push_back(0);
  r.push_back(kNounGi);
  r.insert(r.end(), std::begin(kDemote), std::end(kDemote));
  return r;
}

Bytes Be16(const std::u16string &s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
  return b;
}

// Writes one dictionary: keys (already encoded) to their records, in order.
bool Write(const std::string &path, QDicType type, uint8_t keyCode, const char *name, const std::string &date,
           const std::map<Bytes, std::vector<Bytes>> &keys) {
  QELStatus st;
  {
    QDictionary dic(path.c_str(), type);
    st = static_cast<QELStatus>(dic.GetStatus());
    const char copyright[] = "CLDR annotations: see LICENSE-cldr";
    if (!st) st = dic.SetProperty(QDP_KeyCode, &keyCode, 1);
    if (!st) st = dic.SetProperty(QDP_Name, name, static_cast<int>(strlen(name)));
    if (!st) st = dic.SetProperty(QDP_Copyright, copyright, static_cast<int>(strlen(copyright)));
    if (!st) st = dic.SetProperty(QDP_Version, "1", 1);
    if (!st) st = dic.SetProperty(QDP_Date, date.c_str(), static_cast<int>(date.size()));
    for (auto it = keys.begin(); !st && it != keys.end(); ++it) {
      Bytes data;
      for (const Bytes &r : it->second) {
        PutV16(data, static_cast<uint16_t>(r.size()));
        data.insert(data.end(), r.begin(), r.end());
      }
      Bytes k = it->first;
      k.push_back(0);
      st = dic.AddRecords(k.data(), data.data(), static_cast<int>(data.size()));
    }
    if (!st) st = dic.Finish();
  }
  if (st) {
    fprintf(stderr, "zv-mkemoji: %s could not be built (%d)\n", path.c_str(), st);
    std::remove(path.c_str());
    return false;
  }
  return true;
}

// Read back: each key (as UTF-16, searched with the kind) gives its records in order.
bool ReadBack(const std::string &path, uint16_t kind, const std::map<std::u16string, std::vector<Bytes>> &keys) {
  QDictionary dic(path.c_str());
  if (dic.GetStatus()) {
    fprintf(stderr, "zv-mkemoji: %s does not open (%u)\n", path.c_str(), dic.GetStatus());
    return false;
  }
  size_t bad = 0;
  for (const auto &[key, recs] : keys) {
    std::vector<uint16_t> w(key.begin(), key.end());
    w.push_back(0);
    std::unique_ptr<QRecList> list(dic.FindRecords(kind, w.data()));
    std::vector<Bytes> got;
    if (list)
      for (QRecord *r = list->GetFirst(); r; r = r->GetNext())
        if (r->GetKeyLen() == key.size()) got.emplace_back(r->GetRecData(), r->GetRecData() + r->GetRecLen());
    if (got != recs) ++bad;
  }
  if (bad) fprintf(stderr, "zv-mkemoji: %s: %zu keys do not read back as written\n", path.c_str(), bad);
  return bad == 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string source, expert, nlp, date = "20250101";
  ZvArgs args("zv-mkemoji");
  args.option("--source", &source, "<emoji.src>")
      .option("--date", &date, "<yyyymmdd>")
      .option("--expert", &expert, "<file>")
      .option("--nlp", &nlp, "<file>");
  if (!args.parse(argc, argv) || source.empty() || expert.empty() || nlp.empty()) {
    fprintf(stderr, "usage: zv-mkemoji --source <emoji.src> --date <yyyymmdd> --expert <file> --nlp <file>\n");
    return 2;
  }
  std::ifstream in(source);
  if (!in) {
    fprintf(stderr, "zv-mkemoji: cannot read %s\n", source.c_str());
    return 1;
  }
  std::map<Bytes, std::vector<Bytes>> byReading, byEmoji;
  std::map<std::u16string, std::vector<Bytes>> readingKeys, emojiKeys;
  std::map<std::string, uint32_t> ids;  // one id per emoji
  std::string line;
  int lineNo = 0, skipped = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string x; std::getline(ls, x, '\t');) f.push_back(x);
    if (f.size() != 4 || f[0] != "rec" || f[2].empty()) {
      fprintf(stderr, "zv-mkemoji: line %d: bad line\n", lineNo);
      return 1;
    }
    const std::u16string reading = Utf16(f[1]), emoji = Utf16(f[2]);
    const Bytes yms = Yms(reading);
    if (yms.empty() || reading.size() > 32) {
      ++skipped;  // no reading code for it (a mark the code cannot hold)
      continue;
    }
    auto [it, fresh] = ids.emplace(f[2], static_cast<uint32_t>(0x10 * (ids.size() + 1)));
    (void)fresh;
    Bytes rec = Record(Be16(emoji), it->second);
    byReading[yms].push_back(rec);
    readingKeys[reading].push_back(rec);
    if (f[3] == "1") {
      Bytes twin = Record(yms, it->second);
      byEmoji[Bytes(f[2].begin(), f[2].end())].push_back(twin);
      emojiKeys[emoji].push_back(twin);
    }
  }
  if (!Write(expert, QDT_Expert, QKC_TRIE_YMS, "emoji", date, byReading) ||
      !Write(nlp, QDT_NlpExpert, QKC_TRIE_UTF, "emoji (NLP)", date, byEmoji) ||
      !ReadBack(expert, 1, readingKeys) || !ReadBack(nlp, 0x8001, emojiKeys) || !ZvShareWithEveryUser({expert, nlp}))
    return 1;
  fprintf(stderr,
          "zv-mkemoji: %zu emoji, %zu readings (%d left out without a reading code), %zu named emoji: read back and "
          "checked\n",
          ids.size(), readingKeys.size(), skipped, emojiKeys.size());
  return 0;
}
