// Fuzz target: the field-dictionary reader. Opening an arbitrary file answers a status; a
// file that opens is searched, learned into (user dictionaries), saved and reopened, reading
// nothing outside its buffers.
//
// Input: byte 0 < 0x80: the rest is the file. Otherwise a small well-formed dictionary (a
// user one for an odd byte 0, else a main one of two blocks) with the rest of the input
// applied as (u16 offset, byte) patches, so that mutations reach the header, the index and
// the records.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "qelbunya.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_dir;

std::string File(const char *name) { return g_dir + "/" + name; }

Bytes ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

const Bytes &Base(bool user) {
  static Bytes main, userImage;
  Bytes &image = user ? userImage : main;
  if (!image.empty()) return image;
  QBnyDic dic;
  const std::string path = File(user ? "base-user" : "base-main");
  if (user) {
    dic.CreateUserDic();
    for (uint32_t i = 0; i < 40; ++i) dic.AddData(0x01000010 + 0x3000 * i, static_cast<uint16_t>(i % 5), i % 8, (i + 3) % 8);
    dic.AddData(0x02000040, 9, 1, 1);
    dic.WriteFile(path.c_str());
  } else {
    dic.CreateFile(path.c_str());
    for (uint32_t i = 0; i < 700; ++i)
      for (uint32_t f = 0; f <= i % 2; ++f) dic.AddData(0x01000000 + 16 * i, static_cast<uint16_t>(100 + f), i % 8, f);
    dic.CloseFile();
  }
  image = ReadAll(path);
  if (image.empty()) std::abort();
  return image;
}

void Exercise(QBnyDic &dic, bool opened) {
  QBnyTbl t;
  for (uint32_t id : {0x01000000u, 0x01000010u, 0x01000150u, 0x010015E0u, 0x01003010u, 0x03000990u,
                      0x02000040u, 0x01FFFFF0u, 0x7FFFFFFFu}) {
    const int st = dic.SearchData(id, &t);
    if (t.count > QBNY_MAXFIELD || (st == QS_Success) != (t.count > 0)) std::abort();
  }
  char text[64];
  for (uint16_t id : {2, 3, 4, 5}) dic.GetProperty(id, text, sizeof text);
  if (!opened || dic.GetType() != QBNY_USER) return;
  // Learning stays inside the blocks; a save reopens with the same records.
  for (uint32_t i = 0; i < 150; ++i) dic.AddData(0x01000010 + 16 * i, 7, 1, 2);
  dic.AddData(0x02000050, 7, 1, 2);
  const std::string saved = File("saved");
  if (dic.WriteFile(saved.c_str()) != QS_Success) std::abort();
  QBnyDic back;
  if (back.OpenFile(saved.c_str()) != QS_Success || back.GetRecordCount() != dic.GetRecordCount()) std::abort();
  for (uint32_t id : {0x01000010u, 0x01000010u + 16 * 149, 0x02000050u, 0x01003010u}) {
    QBnyTbl u;
    const int a = dic.SearchData(id, &t), b = back.SearchData(id, &u);
    if (a != b || t.count != u.count) std::abort();
    for (int i = 0; i < t.count; ++i)
      if (t.data[i].code != u.data[i].code || t.data[i].score != u.data[i].score ||
          t.data[i].weight != u.data[i].weight)
        std::abort();
  }
}

}  // namespace

void ZvFuzzSetUp() {
  // Saves sync their files: a folder in memory keeps the runs fast where there is one.
  std::error_code ec;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
  std::string tmpl = (base / "zv-fuzz-bunya-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  g_dir = tmpl;
  std::atexit([] { std::filesystem::remove_all(g_dir); });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (g_dir.empty()) ZvFuzzSetUp();
  Bytes file;
  if (size == 0 || data[0] < 0x80) {
    if (size) file.assign(data + 1, data + size);
  } else {
    file = Base(data[0] & 1);
    for (size_t i = 1; i + 3 <= size; i += 3) {
      const size_t at = (size_t{data[i]} << 8 | data[i + 1]) % file.size();
      file[at] = data[i + 2];
    }
  }
  const std::string path = File("input");
  if (!WriteAll(path, file.data(), file.size())) return 0;
  QBnyDic dic;
  dic.CreateUserDic();
  const int st = dic.OpenFile(path.c_str());
  if (st != QS_Success && dic.GetType() != QBNY_USER) std::abort();  // a failed open keeps what was held
  Exercise(dic, st == QS_Success);
  return 0;
}

// The two dictionaries the field-dictionary builder makes above, as files and as the
// patched shapes that start from them.
zvfuzz::Seeds ZvFuzzSeeds() {
  return {{"main-file", zvfuzz::Tagged(0, Base(false))},
          {"user-file", zvfuzz::Tagged(0, Base(true))},
          {"main", {0x80}},
          {"user", {0x81}}};
}
