// Mounts damaged postal dictionaries and runs every search on them. An input that begins
// with the magic is taken as the file itself; any other input is a list of edits of a
// valid fixture: byte 0 bit 0 cuts the file at the length in bytes 1-3, then every four
// bytes set the byte at a 24-bit offset. The last bytes of the input also serve as keys.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "postal_writer.h"
#include "qelcode.h"
#include "qelpostdic.h"

namespace {

zvpostal::SourceRow Row(const char *code, const char *pref, const char *city, const char *town, const char *pk,
                        const char *ck, const char *tk) {
  return {code, pref, city, town, "", "", pk, ck, tk};
}

const std::vector<uint8_t> &Fixture() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<zvpostal::SourceRow> rows = {
        Row("1000000", "東京都", "千代田区", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", ""),
        Row("1000001", "東京都", "千代田区", "千代田", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ﾁﾖﾀﾞ"),
        Row("1000013", "東京都", "千代田区", "霞が関", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷ"),
        Row("1006001", "東京都", "千代田区", "霞が関霞が関ビル１階", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷｶｽﾐｶﾞｾｷﾋﾞﾙ1ｶｲ"),
        Row("1006090", "東京都", "千代田区", "霞が関霞が関ビル", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", "ｶｽﾐｶﾞｾｷｶｽﾐｶﾞｾｷﾋﾞﾙ"),
        Row("5300001", "大阪府", "大阪市北区", "梅田", "ｵｵｻｶﾌ", "ｵｵｻｶｼｷﾀｸ", "ｳﾒﾀﾞ"),
        Row("5400002", "大阪府", "大阪市中央区", "大阪城", "ｵｵｻｶﾌ", "ｵｵｻｶｼﾁｭｳｵｳｸ", "ｵｵｻｶｼﾞｮｳ"),
        Row("0600001", "北海道", "札幌市中央区", "北一条西", "ﾎｯｶｲﾄﾞｳ", "ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ", "ｷﾀ1ｼﾞｮｳﾆｼ"),
        Row("0485600", "北海道", "磯谷郡蘭越町", "", "ﾎｯｶｲﾄﾞｳ", "ｲｿﾔｸﾞﾝﾗﾝｺｼﾁｮｳ", ""),
        Row("100", "東京都", "千代田区", "", "ﾄｳｷｮｳﾄ", "ﾁﾖﾀﾞｸ", ""),
    };
    zvpostal::WriterOptions opt;
    opt.blockSize = 2048;
    std::vector<uint8_t> out;
    zvpostal::BuildPostalDictionary(rows, opt, &out, nullptr, nullptr);
    return out;
  }();
  return bytes;
}

std::string Sj(const char *utf8) {
  uint16_t w[256];
  int16_t n = UtfToWcs(reinterpret_cast<const uint8_t *>(utf8), static_cast<int16_t>(strlen(utf8)), w, 255);
  uint8_t m[512];
  int16_t k = n > 0 ? WcsToMbs(w, n, m, 511) : 0;
  return k > 0 ? std::string(reinterpret_cast<char *>(m), static_cast<size_t>(k)) : std::string();
}

std::string g_dir;  // the target's temporary folder, removed at exit


void Exercise(PostDic &dic, const std::string &tail) {
  static const std::string keys[] = {Sj("東京都千代田区千代田"), Sj("霞ヶ関"), Sj("大阪府大阪市北区梅田"),
                                     Sj("北海道札幌市中央区北一条西２丁目"), Sj("ちよだ"), Sj("とうきょうと")};
  XQVAdrData data;
  auto inspect = [&](XQVAdrList *list) {
    for (uint32_t i = 0; list && i < list->m_nCount && i < 16; ++i) {
      dic.GetAdrNode(&data, (*list)[i]);
      dic.GetAdrPath(&data, (*list)[i], 0x10);
      std::unique_ptr<XQVAdrList> up(dic.Search(64, (*list)[i]->code));
    }
  };
  for (int mode : {16, 17, 32, 33}) {
    for (const std::string &k : keys) {
      std::unique_ptr<XQVAdrList> l(dic.Search(mode, k.c_str()));
      inspect(l.get());
    }
    std::unique_ptr<XQVAdrList> l(dic.Search(mode, tail.c_str()));
    inspect(l.get());
  }
  for (const char *code : {"1000001", "1006001", "100", "5300001", tail.c_str()}) {
    std::unique_ptr<XQVAdrList> l(dic.Search(48, code));
    inspect(l.get());
  }
  // Down the tree from the root, three levels deep.
  uint8_t root[8] = {};
  std::unique_ptr<XQVAdrList> prefs(dic.Search(65, root));
  for (uint32_t i = 0; prefs && i < prefs->m_nCount && i < 4; ++i) {
    std::unique_ptr<XQVAdrList> cities(dic.Search(65, (*prefs)[i]->code));
    inspect(cities.get());
    for (uint32_t j = 0; cities && j < cities->m_nCount && j < 4; ++j) {
      std::unique_ptr<XQVAdrList> towns(dic.Search(65, (*cities)[j]->code));
      inspect(towns.get());
      for (uint32_t k = 0; towns && k < towns->m_nCount && k < 4; ++k) {
        std::unique_ptr<XQVAdrList> more(dic.Search(66, (*towns)[k]->code));
        inspect(more.get());
      }
    }
  }
  AddressTray tray;
  dic.SeparateAdr(&tray, keys[3].c_str());
  dic.SeparateAdr(&tray, tail.c_str());
  char text[16];
  dic.GetDicVersion(text);
  dic.GetDate(text, 4);
  dic.GetDate(text, 20);
}

}  // namespace

void ZvFuzzSetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz_postalXXXXXX").string();
  if (!mkdtemp(tmpl.data())) return;
  g_dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> file;
  if (size >= 15 && memcmp(data, "$OXTA_POST_DICT", 15) == 0) {
    file.assign(data, data + size);
  } else {
    file = Fixture();
    size_t i = 1;
    if (size >= 4 && (data[0] & 1)) {
      file.resize((static_cast<size_t>(data[1]) << 16 | data[2] << 8 | data[3]) % (file.size() + 1));
      i = 4;
    }
    for (; !file.empty() && i + 4 <= size; i += 4)
      file[(static_cast<size_t>(data[i]) << 16 | data[i + 1] << 8 | data[i + 2]) % file.size()] = data[i + 3];
  }
  std::string tail;
  if (size) {
    size_t keyLen = size < 40 ? size : 40;
    tail.assign(reinterpret_cast<const char *>(data) + (size - keyLen), keyLen);
    tail = tail.c_str();  // up to its first zero byte
  }

  if (g_dir.empty()) return 0;
  const std::string path = g_dir + "/fuzz.dic";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (!file.empty()) fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  PostDic dic;
  if (dic.Mount(path.c_str()) == PDE_SUCCESS) Exercise(dic, tail);
  return 0;
}

// The fixture the writer builds above: as the file itself, and as the edit list that starts
// from it (no cut, no edits).
zvfuzz::Seeds ZvFuzzSeeds() { return {{"fixture-file", Fixture()}, {"fixture", {0}}}; }
