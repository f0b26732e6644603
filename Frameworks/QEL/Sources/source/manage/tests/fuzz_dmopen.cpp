// Fuzz target: arbitrary bytes opened through the dictionary-manager interface as each kind
// and walked word by word. Byte 0 picks the shape of the file:
//   0      the input is the file;
//   1, 2   a user or an expert dictionary made by the interface, overwritten from an offset
//          the input names (bytes 1-3) with the rest of the input;
//   3 - 7  the input behind the 16-byte magic of a main, user, expert, NLP main or NLP
//          expert dictionary.
// Every open answers a handle or a status; a handle is walked forwards and backwards, each
// word's data and comment read, and a user dictionary repaired into a second file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QELDicMgr.h"
#include "support/fuzz_file.h"
#if __has_include("fuzz_seeds.h")
#include "fuzz_seeds.h"
#define ZV_HAS_SEEDS 1
#endif

namespace {

using Bytes = std::vector<uint8_t>;

std::string Folder() { return foreign::FuzzFolder("dm"); }

Bytes ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string &path, const Bytes &b) { foreign::WriteFileBytes(path, b); }

const uint16_t *W(const char16_t *s) { return reinterpret_cast<const uint16_t *>(s); }

struct Templates {
  Bytes user, expert;
  Templates() {
    QDMInit();
    const std::string u = Folder() + "/t-user.dic", e = Folder() + "/t-expert.dic";
    if (QDictionary *dic = QDMCreateDictionary(u.c_str(), QDT_User)) {
      QDMRegisterWord2(dic, 1, W(u"かき"), W(u"柿"), W(u"名詞"), W(u"果物"));
      QDMRegisterWord2(dic, 4, W(u"かき"), W(u"牡蠣"), W(u"名詞"), nullptr);
      QDMRegisterWord2(dic, 2, W(u"かく"), W(u"書く"), W(u"カ行五段"), nullptr);
      QDMRegisterWord2(dic, 0x100, W(u"かきが"), W(u"かき／が"), W(u""), nullptr);
      QDMCloseDictionary(dic);
    }
    if (QDictionary *dic = QDMCreateDictionary(e.c_str(), QDT_Expert)) {
      QWordTray *tray = QDMCreateWordTray();
      QDMRegisterWords(dic, tray, 1, 512, W(u"かき"), W(u"柿"), W(u"名詞"));
      QDMRegisterWords(dic, tray, 0, 512, W(u"かく"), W(u"書く"), W(u"カ行五段"));
      QDMReleaseWordTray(tray);
      QDMCloseDictionary(dic);
    }
    user = ReadAll(u);
    expert = ReadAll(e);
  }
};

Templates &T() {
  static Templates t;
  return t;
}

void Words(QRecList *list) {
  for (uint16_t i = 1; i <= QDMGetWordCount(list) + 1; ++i) {
    uint16_t r[65], n[67], l[16], d[16], c[65];
    QDMGetWordData(list, i, r, 65, n, 67, l, 16, d, 16);
    QDMGetWordComment(list, i, c, 65);
    QDMGetWordType(list, i);
  }
}

void Walk(QDictionary *dic) {
  uint16_t key[65] = {};
  QRecList *list = QDMFindWordW(dic, 0x7FF, key);
  for (int steps = 0; list && QDMGetWordCount(list) && steps < 200; ++steps) {
    Words(list);
    QDMReleaseFoundRecord(list);
    list = QDMNextWordW(dic, 0x7FF, key);
  }
  QDMReleaseFoundRecord(list);
  list = QDMPrevWordW(dic, 0x7FF, key);
  for (int steps = 0; list && steps < 50; ++steps) {
    Words(list);
    QDMReleaseFoundRecord(list);
    list = QDMPrevWordW(dic, 0x7FF, key);
  }
  QDMReleaseFoundRecord(list);
  for (uint32_t kind : {1u, 2u, 3u, 0x8001u}) QDMReleaseFoundRecord(QDMFindRecordsW(dic, kind, W(u"かき")));
  uint8_t prop[64];
  for (uint32_t id = 1; id <= 19; ++id) QDMGetDictionaryProperty(dic, id, prop, sizeof prop);
  QDMCountKey(dic);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Templates &t = T();
  if (size < 1) return 0;
  static const char *const kMagics[] = {"$OXTA_MDIC$", "$OXTA_UDIC$", "$OXTA_EDIC$", "$OXTA_NLP_MDIC$",
                                        "$OXTA_NLP_EDIC$"};
  const int shape = data[0] % 8;
  Bytes file;
  if (shape == 0) {
    file.assign(data + 1, data + size);
  } else if (shape <= 2) {
    file = shape == 1 ? t.user : t.expert;
    if (file.empty() || size < 4) return 0;
    const size_t at = (size_t(data[1]) << 16 | size_t(data[2]) << 8 | data[3]) % file.size();
    for (size_t i = 4; i < size && at + i - 4 < file.size(); ++i) file[at + i - 4] = data[i];
  } else {
    file.assign(16, 0);
    std::memcpy(file.data(), kMagics[shape - 3], std::strlen(kMagics[shape - 3]));
    file.insert(file.end(), data + 1, data + size);
  }
  const std::string path = Folder() + "/fuzz.dic", copy = Folder() + "/fuzz-new.dic";
  WriteAll(path, file);
  QDMGetDicType(path.c_str());
  if (QDictionary *dic = QDMOpenDictionary(path.c_str())) {
    Walk(dic);
    QDMCheckIndex(dic);
    QDMCloseDictionary(dic);
  }
  if (shape == 1 || shape == 4) {
    std::remove(copy.c_str());
    if (QDMReorganizeDictionary2(path.c_str(), copy.c_str()) == QS_Success) {
      if (QDictionary *dic = QDMOpenDictionary(copy.c_str())) {
        Walk(dic);
        QDMCloseDictionary(dic);
      }
    }
  }
  return 0;
}

#ifdef ZV_HAS_SEEDS
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  seeds.push_back({"user-file", zvfuzz::Tagged(0, T().user)});
  seeds.push_back({"expert-file", zvfuzz::Tagged(0, T().expert)});
  seeds.push_back({"user-shape", {1, 0, 0, 0}});
  seeds.push_back({"expert-shape", {2, 0, 0, 0}});
  for (uint8_t k = 3; k <= 7; ++k) seeds.push_back({"magic-" + std::to_string(k), {k, 0, 0, 0, 0}});
  return seeds;
}
#endif
