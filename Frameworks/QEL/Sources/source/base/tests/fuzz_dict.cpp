// Fuzz target: dictionary files opened through the dictionary objects. Byte 0 picks the
// shape of the file:
//   0      the input itself is the file;
//   1 - 4  a valid user, expert (trie), expert (sequence store) or main dictionary made by
//          the builder, overwritten from an offset the input names with the input's bytes
//          (so headers, fixed areas, indexes and blocks are damaged in every way).
// The file is opened as the dictionary object of its shape (raw bytes as all three); every
// search kind, prefix check, area read, the block walk and (user dictionaries) word additions
// and deletions must answer a status, never read outside what the file holds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dict_fixture.h"
#include "fuzz_seeds.h"
#include "qelgaitbl.h"
#include "qelgrade.h"
#include "qellrn.h"
#include "qelrec.h"

using namespace dicttest;

namespace {

struct Templates {
  Dir dir;
  Bytes kinds[5];
  Templates() {
    std::vector<Word> words;
    const char16_t *readings[] = {u"あ", u"あい", u"あいて", u"かき", u"かきね", u"き", u"きーぼーど", u"さくら"};
    uint32_t id = 0x10;
    for (const char16_t *r : readings) {
      words.push_back({r, u"語", id});
      words.push_back({r, u"言葉", id + 0x10});
      id += 0x20;
    }
    const std::string user = dir.Path("user.dic");
    if (BuildUserDic(user) == QS_Success) {
      QUserDic dic(user.c_str());
      for (const Word &w : words) {
        Bytes key = KeyBytes(w.reading, 0);
        key.push_back(0);
        Bytes rec = WordRecord(w.notation, w.id);
        dic.AddWord(key.data(), rec.data(), int(rec.size()), 1);
      }
      dic.LearnKugiri(W(u"あいてに"), 4, 3);
    }
    kinds[1] = ReadFile(user);
    BuildDic(dir.Path("trie.dic"), QDT_Expert, QKC_TRIE_YMS, words);
    kinds[2] = ReadFile(dir.Path("trie.dic"));
    BuildDic(dir.Path("seq.dic"), QDT_Expert, QKC_YMS, words);
    kinds[3] = ReadFile(dir.Path("seq.dic"));
    BuildMainDic(dir, dir.Path("main.dic"), words);
    kinds[4] = ReadFile(dir.Path("main.dic"));
  }
};

Templates &T() {
  static Templates t;
  return t;
}

void Searches(QDictionary &dic) {
  static const char16_t *keys[] = {u"あ", u"あい", u"あいてに", u"かきねだ", u"きー", u"ん", u"語", u"言葉"};
  for (const char16_t *k : keys) {
    for (uint16_t kind : {1, 2, 3, 6, 7, 8, 0x8001, 0x8002, 0x8003, 0x8006}) {
      std::unique_ptr<QRecList> list(dic.FindRecords(kind, W(k)));
      for (QRecord *r = list ? list->GetFirst() : nullptr; r; r = r->GetNext()) {
        uint16_t buf[300];
        r->GetRecInfo(QRI_Hyoki, buf, 300);
        r->GetRecInfo(QRI_Yomi, buf, 300);
        r->GetRecInfo(QRI_GrmYomi, buf, 300);
      }
    }
    dic.FindCheck(3, W(k));
    QRecList mine;
    if (mine.Initialize(3, W(k), uint16_t(std::char_traits<char16_t>::length(k))) == QS_Success)
      dic.FindRecords(&mine);
  }
  const uint8_t bytes[] = {4, 5, 0};
  std::unique_ptr<QRecList> list(dic.FindRecords(1, bytes));
  list.reset(dic.FindRecords(6, bytes));
  dic.CountKey();
  dic.NlpCountRecord();
  for (int area = 0; area < 9; ++area) {
    uint32_t size = dic.GetFixDataSize(area);
    std::vector<uint8_t> buf(size < 0x40000 ? size + 1 : 1);
    dic.GetFixData(area, buf.data(), uint32_t(buf.size()));
  }
  for (int kind = 0; kind < 6; ++kind) dic.Load(kind, 16, 64);
  uint8_t prop[64];
  for (int id = 1; id <= 34; ++id) dic.GetProperty(id, prop, sizeof prop);
  for (int b = 1; b <= dic.GetBlockCnt() && b < 8; ++b)
    for (int n = 1; n <= dic.GetWordCnt(b) && n < 8; ++n) delete dic.GetWordData(b, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Templates &t = T();
  if (size < 1) return 0;
  const int shape = data[0] % 5;
  Bytes file;
  if (shape == 0) {
    file.assign(data + 1, data + size);
  } else {
    file = t.kinds[shape];
    if (file.empty() || size < 4) return 0;
    const size_t at = (size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3]) % file.size();
    for (size_t i = 4; i < size && at + i - 4 < file.size(); ++i) file[at + i - 4] = data[i];
  }
  const std::string path = t.dir.Path("fuzz.dic");
  WriteFile(path, file);
  if (shape == 0 || shape == 2 || shape == 3) {
    QDictionary dic(path.c_str());
    Searches(dic);
  }
  if (shape == 0 || shape == 4) {
    QMainDic dic(path.c_str());
    QRecList list;
    if (list.Initialize(3, W(u"１００−０００５"), 8) == QS_Success) dic.FindRecordsExt(&list);
    dic.FindCheckExt(3, W(u"１００−００"));
    QGaiTbl gai;
    gai.LoadData(&dic);
    QGknTbl gaku;
    gaku.LoadData(&dic);
  }
  if (shape == 0 || shape == 1) {
    QUserDic dic(path.c_str());
    Searches(dic);
    Bytes rec = WordRecord(u"新語", 0x700);
    Bytes key = KeyBytes(u"あいて", 0);
    key.push_back(0);
    dic.AddWord(key.data(), rec.data(), int(rec.size()), 1);
    Bytes old = WordRecord(u"語", 0x10);
    dic.DelWord(W(u"あ"), old.data(), int(old.size()), 1);
    dic.LearnKugiri(W(u"かきねに"), 4, 3);
    QLrnInf req(10, 0x2000010);
    dic.LearnWord(&req);
    dic.GetPriority(10, 0x2000010);
    dic.CheckIndex();
    dic.DeleteGarbageBlks();
    Searches(dic);
  }
  return 0;
}

// The builder's four dictionaries, as whole files and as the shapes that start from them.
zvfuzz::Seeds ZvFuzzSeeds() {
  static const char *const kNames[] = {"", "user", "expert-trie", "expert-seq", "main"};
  zvfuzz::Seeds seeds;
  for (uint8_t k = 1; k <= 4; ++k) {
    seeds.push_back({std::string(kNames[k]) + "-file", zvfuzz::Tagged(0, T().kinds[k])});
    seeds.push_back({std::string(kNames[k]) + "-shape", {k, 0, 0, 0}});
  }
  return seeds;
}
