// Fuzz target: the learning journal beside a user field file, read when the file is opened,
// then the dictionary searched, learned into and saved through the journal again; a reader
// of what was saved finds what the dictionary holds.
//
// Input: byte 0 bit 0: the journal's 28-byte header is made for the file, and the rest of
// the input is what follows it; else the rest is the whole journal. Bit 1: each whole
// record's CRC is set right before the journal is written, so that mutations of sequence
// numbers, group marks and records reach the replay.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "qelbunya.h"
#include "qelfault.h"
#include "qelseqlog.h"
#include "qelstr.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHead = 28, kRecord = 20;

std::string g_path;

Bytes ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string &path, const Bytes &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The user field file every input starts from: a few records, written once.
const Bytes &File() {
  static Bytes image;
  if (!image.empty()) return image;
  QBnyDic dic;
  dic.CreateUserDic();
  for (uint32_t i = 0; i < 20; ++i) dic.AddData(0x01000010 + 0x1230 * i, static_cast<uint16_t>(i % 4), i % 8, 1);
  if (dic.WriteFile(g_path.c_str()) != QS_Success) std::abort();
  image = ReadAll(g_path);
  return image;
}

// The journal's header for a file of these bytes as the dictionary writes it: the file named
// by its length (bit 63 set) and CRC-32.
Bytes Header(const Bytes &file) {
  Bytes h(kHead, 0);
  const char magic[8] = {'Q', 'E', 'L', 'B', 'N', 'Y', 'J', '2'};
  std::copy(magic, magic + 8, h.begin());
  Set64(h.data() + 8, (uint64_t{1} << 63) | file.size());
  Set64(h.data() + 16, QIdxCrc(0, file.data(), file.size()));
  Set32(h.data() + 24, QIdxCrc(0, h.data(), 24));
  return h;
}
const uint32_t kWords[] = {0x01000010u, 0x01001240u, 0x01005B50u, 0x0100A000u, 0x03000990u, 0x01FFFFF0u, 0x7FFFFFF0u};

bool SameAnswers(QBnyDic &a, QBnyDic &b) {
  if (a.GetRecordCount() != b.GetRecordCount()) return false;
  for (uint32_t id : kWords) {
    QBnyTbl x, y;
    const int sa = a.SearchData(id, &x), sb = b.SearchData(id, &y);
    if (sa != sb || x.count != y.count) return false;
    for (int i = 0; i < x.count; ++i)
      if (x.data[i].code != y.data[i].code || x.data[i].score != y.data[i].score || x.data[i].weight != y.data[i].weight)
        return false;
  }
  return true;
}

}  // namespace

void ZvFuzzSetUp() {
  // Saves sync their files: a folder in memory keeps the runs fast where there is one.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string tmpl = (base / "zv-fuzz-bunyajournal-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  static std::string dir;
  dir = tmpl;
  g_path = dir + "/bunya.dat";
  std::atexit([] { std::filesystem::remove_all(dir); });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (g_path.empty() || size == 0 || !WriteAll(g_path, File())) return 0;
  // The file was just written from File(): its header is that image's, made once.
  static const Bytes header = Header(File());
  Bytes journal = (data[0] & 1) ? header : Bytes();
  journal.insert(journal.end(), data + 1, data + size);
  if (data[0] & 2)
    for (size_t at = kHead; at + kRecord <= journal.size(); at += kRecord)
      Set32(journal.data() + at + kRecord - 4, QIdxCrc(0, journal.data() + at + 4, kRecord - 8));
  if (!WriteAll(g_path + ".learning", journal)) return 0;
  QBnyDic dic;
  if (dic.OpenFile(g_path.c_str()) != QS_Success || dic.GetType() != QBNY_USER) std::abort();
  QBnyTbl t;
  for (uint32_t id : kWords)
    if (dic.SearchData(id, &t) == QS_Success && (t.count == 0 || t.count > QBNY_MAXFIELD)) std::abort();
  // The replayed learning goes on: a save and a new reader agree with the dictionary.
  dic.AddData(0x01000010, 9, 1, 2);
  dic.AddData(0x01005B50, 9, 3, 4);
  if (dic.SaveFile(g_path.c_str(), false) != QS_Success) std::abort();
  QBnyDic back;
  if (back.OpenFile(g_path.c_str()) != QS_Success || !SameAnswers(dic, back)) std::abort();
  zvfuzz::RemoveDamagedCopies(g_path);
  return 0;
}

// A journal the dictionary itself wrote: two saves of learning beside the file.
zvfuzz::Seeds ZvFuzzSeeds() {
  Bytes left;
  {
    WriteAll(g_path, File());
    std::remove((g_path + ".learning").c_str());
    QBnyDic dic;
    dic.OpenFile(g_path.c_str());
    dic.AddData(0x01000010, 5, 2, 3);
    dic.SaveFile(g_path.c_str(), false);
    dic.AddData(0x01001240, 6, 1, 1);
    dic.AddData(0x01000010, 7, 7, 0);
    dic.SaveFile(g_path.c_str(), false);
    left = ReadAll(g_path + ".learning");
  }
  std::remove((g_path + ".learning").c_str());
  Bytes records(left.size() > kHead ? left.begin() + kHead : left.end(), left.end());
  return {{"journal-records", zvfuzz::Tagged(3, records)},
          {"journal-whole", zvfuzz::Tagged(0, left)},
          {"no-journal", {1}}};
}
