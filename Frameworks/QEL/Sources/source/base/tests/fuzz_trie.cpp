// Fuzz target: the trie store's reader, searches and updates over arbitrary index and block
// bytes. Two shapes of input:
//   byte 0 bit 2 clear: a trie built by the builder from keys taken from the input, then
//                       damaged at positions the input names (near-valid blocks);
//   byte 0 bit 2 set:   index header, elements and blocks straight from the input.
// Byte 0 also picks the key code (bit 0), a main dictionary with its one-word table (bit 1)
// and the block size (bits 3-4); bit 5 opens the file read-only (served from a memory
// map); bit 6 gives a built trie its index trailer, made before the damage, which may hit
// it too. Every search, walk and update must answer a status.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "qeldichdr.h"
#include "qelfile.h"
#include "qelrec.h"
#include "qelstr.h"
#include "qeltrie.h"
#include "qeltriecreate.h"

namespace {

std::string g_dir;

// n bytes of a file from offset (to its end when n is 0).
std::vector<uint8_t> Slurp(const std::string &path, size_t offset = 0, size_t n = 0) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  size_t size = in ? size_t(in.tellg()) : 0;
  if (offset > size) return {};
  if (n == 0 || n > size - offset) n = size - offset;
  std::vector<uint8_t> out(n);
  in.seekg(std::streamoff(offset));
  in.read(reinterpret_cast<char *>(out.data()), std::streamsize(n));
  return out;
}

struct Input {
  const uint8_t *p;
  size_t n, at = 0;
  uint8_t Byte() { return at < n ? p[at++] : 0; }
  size_t Left() const { return n - at; }
};

// A record area of one small record with the given id.
std::vector<uint8_t> Area(uint8_t id) {
  return {8, 2, 0x4E, id, 0, 0, id, 0x01, 0x05};
}

std::vector<uint8_t> Key(Input &in, int code) {
  int len = 1 + in.Byte() % 10;
  std::vector<uint8_t> k;
  int high = code == 9 ? 254 : 190;
  for (int i = 0; i < len; ++i) k.push_back(uint8_t(2 + in.Byte() % (high - 1)));
  return k;
}

QDicHeader Header(int code, bool main, int blockSize) {
  QDicHeader h;
  h.SetType(main ? "$OXTA_MDIC$" : "$OXTA_EDIC$");
  h.SetDicName("fuzz");
  h.m_nKeyCode = uint8_t(code);
  h.m_nKeyMax = uint8_t(QELKeyDefSize(code));
  h.m_aDicID[1] = main ? 1 : 3;
  h.m_nBlockSize = uint16_t(blockSize);
  h.m_nIndexCount = 24;
  h.m_nFixStart = 256;
  return h;
}

void Align(std::vector<uint8_t> &v) { v.resize((v.size() + 4095) / 4096 * 4096, 0); }

// Header, fixed area (with the one-word table of a main dictionary), index and body.
std::vector<uint8_t> Assemble(QDicHeader &h, const std::vector<uint8_t> &index, const std::vector<uint8_t> &body,
                              const std::vector<uint8_t> &owt, const std::vector<uint8_t> &trailer = {}) {
  std::vector<uint8_t> out(256 + 64, 0);
  if (!owt.empty()) {
    Set32(out.data() + 256, 64);
    Set32(out.data() + 260, uint32_t(owt.size()));
    out.insert(out.end(), owt.begin(), owt.end());
  }
  Align(out);
  h.m_nIndexStart = uint32_t(out.size());
  out.insert(out.end(), index.begin(), index.end());
  Align(out);
  h.m_nBodyStart = uint32_t(out.size());
  out.insert(out.end(), body.begin(), body.end());
  h.m_nBodyEnd = uint32_t(out.size());
  out.insert(out.end(), trailer.begin(), trailer.end());
  h.GetHeader(out.data());
  return out;
}

// The index trailer the trie of the assembled file gets from its reader.
std::vector<uint8_t> Trailer(QDicHeader h, const std::vector<uint8_t> &index, const std::vector<uint8_t> &body,
                             const std::vector<uint8_t> &owt) {
  std::vector<uint8_t> file = Assemble(h, index, body, owt);
  std::string path = g_dir + "/clean", out = g_dir + "/trailer";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
  }
  {
    QFStream stream(path.c_str(), QFileRead), to(out.c_str(), QFileCreate2);
    QTrieManager trie(stream, &h, nullptr, int(h.m_nIndexStart), int(h.m_nBodyEnd - h.m_nIndexStart));
    if (stream.GetStatus() || to.GetStatus() || trie.GetStatus() || trie.WriteIndexTrailer(to, 0)) return {};
  }
  return Slurp(out);
}

bool Built(Input &in, QDicHeader &h, bool withTrailer, std::vector<uint8_t> *file) {
  int code = h.m_nKeyCode;
  std::vector<std::vector<uint8_t>> keys;
  int n = 1 + in.Byte() % 40;
  for (int i = 0; i < n; ++i) keys.push_back(Key(in, code));
  std::sort(keys.begin(), keys.end(), [](const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  });
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::string body = g_dir + "/body", owt = g_dir + "/owt";
  {
    QFStream b(body.c_str(), QFileCreate2), o(owt.c_str(), QFileCreate2);
    QTrieCreater c(b, o, &h);
    if (c.GetStatus()) return false;
    uint8_t id = 1;
    for (auto &k : keys) {
      std::vector<uint8_t> a = Area(id++);
      if (c.Add(k.data(), int(k.size()), a.data(), int(a.size()))) return false;
    }
    if (c.Eof()) return false;
  }
  std::vector<uint8_t> index = Slurp(body, 0, 16 + h.m_nIndexCount * 20u);
  std::vector<uint8_t> blocks = Slurp(body, QTRIE_BODY), owtFile = Slurp(owt);
  if (blocks.empty()) return false;
  if (h.GetType() != QDT_Main) owtFile.clear();
  std::vector<uint8_t> trailer;
  if (withTrailer) trailer = Trailer(h, index, blocks, owtFile);
  // Damage: (position, value) pairs over index, blocks and trailer.
  int hits = in.Byte() % 16;
  for (int i = 0; i < hits && in.Left() >= 3; ++i) {
    uint32_t pos = uint32_t(in.Byte()) << 8 | in.Byte();
    uint8_t v = in.Byte();
    if (pos % 7 == 0 && !index.empty())
      index[pos % index.size()] = v;
    else if (pos % 7 == 1 && !trailer.empty())
      trailer[pos % trailer.size()] = v;
    else if (!blocks.empty())
      blocks[pos % blocks.size()] = v;
  }
  *file = Assemble(h, index, blocks, owtFile, trailer);
  return true;
}

void Raw(Input &in, QDicHeader &h, std::vector<uint8_t> *file) {
  std::vector<uint8_t> index(16 + 20 * (1 + in.Byte() % 6));
  for (auto &b : index) b = in.Byte();
  std::vector<uint8_t> blocks(size_t(h.m_nBlockSize) * (1 + in.Byte() % 4));
  for (size_t i = 0; i < blocks.size() && in.Left(); ++i) blocks[i] = in.Byte();
  std::vector<uint8_t> owt;
  if (h.GetType() == QDT_Main) {
    owt.resize(1024 + 64);
    for (size_t i = 0; i < owt.size() && in.Left(); ++i) owt[i] = in.Byte();
  }
  *file = Assemble(h, index, blocks, owt);
}

}  // namespace

void ZvFuzzSetUp() {
  std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/qeltrie.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) g_dir = buf.data();
  std::atexit([] {
    std::error_code ec;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
  });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (g_dir.empty() || size < 2) return 0;
  Input in{data, size};
  uint8_t mode = in.Byte();
  int code = mode & 1 ? 9 : 7;
  bool main = mode & 2;
  static const int sizes[] = {1024, 512, 2048, 4096};
  QDicHeader h = Header(code, main, sizes[mode >> 3 & 3]);
  std::vector<uint8_t> file;
  if (mode & 4)
    Raw(in, h, &file);
  else if (!Built(in, h, mode & 0x40, &file))
    return 0;
  std::string path = g_dir + "/dic";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
  }

  QFStream stream(path.c_str(), mode & 0x20 ? QFileRead : QFileUpdate);
  if (stream.GetStatus()) return 0;
  QDicHeader opened;
  opened.SetHeader(file.data(), file.size());
  QDFixIndex fixed;
  fixed.SetFixIndex(file.data() + 256, 64);
  int room = int(in.Byte() % 3) * h.m_nBlockSize;
  QTrieManager trie(stream, &opened, &fixed, int(opened.m_nIndexStart),
                    int(opened.m_nBodyEnd - opened.m_nIndexStart) + room);
  if (trie.GetStatus()) return 0;

  std::vector<std::vector<uint8_t>> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(Key(in, code));
  uint8_t buf[4096];
  for (auto &k : keys) {
    const uint8_t *p = k.data();
    int n = int(k.size());
    for (int kind : {1, 2, 3, 6, 7, 8}) {
      QRecList list;
      list.Initialize(uint16_t(kind), p, uint16_t(n), uint16_t(code));
      switch (kind) {
        case 1: trie.ExactMatch(p, n, &list); break;
        case 2: trie.ForwardMatch(p, n, &list); break;
        case 3: trie.TrieMatch(p, n, &list); break;
        case 6: trie.FirstMatch(p, n, &list); break;
        case 7: trie.NextMatch(p, n, &list); break;
        default: trie.PrevMatch(p, n, &list); break;
      }
    }
    trie.TrieMatch(p, n, nullptr);
    int len = sizeof buf;
    trie.GetRecData(p, n, buf, &len);
  }
  {
    QRecList list;
    trie.FirstMatch(nullptr, 0, &list);
  }
  std::vector<uint8_t> area = Area(77);
  for (size_t i = 0; i < keys.size(); ++i) {
    auto &k = keys[i];
    if (i % 2 == 0)
      trie.InsertKey(k.data(), int(k.size()), area.data(), int(area.size()));
    else
      trie.DeleteKey(k.data(), int(k.size()));
    QRecList list;
    list.Initialize(3, k.data(), uint16_t(k.size()), uint16_t(code));
    trie.TrieMatch(k.data(), int(k.size()), &list);
  }
  trie.CompactionBlk(0);
  trie.SeparateBlk(0);
  for (auto &k : keys) {
    QRecList list;
    list.Initialize(2, k.data(), 1, uint16_t(code));
    trie.ForwardMatch(k.data(), 1, &list);
  }
  return 0;
}

// Tries made by the builder: the key bytes of the built shape for each key code, dictionary
// kind and block size, and the same tries written out in the raw shape (first six index
// elements, the blocks, the one-word table).
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Bytes keys = {24};  // 24 keys, 1-10 units each
  for (int i = 0; i < 24; ++i) {
    keys.push_back(static_cast<uint8_t>(i % 10));
    for (int k = 0; k <= i % 10; ++k) keys.push_back(static_cast<uint8_t>(i * 7 + k * 3));
  }
  const zvfuzz::Bytes after = {0, 1, 3, 10, 20, 30, 2, 11, 12, 5, 40, 41, 42, 43, 44, 45, 0, 10, 9, 1, 2, 3};
  zvfuzz::Seeds seeds;
  for (uint8_t mode : {0, 1, 2, 3, 8, 16, 24, 32, 35, 96, 99}) {
    zvfuzz::Bytes built = zvfuzz::Tagged(mode, keys);
    built.push_back(0);  // no damage
    built.insert(built.end(), after.begin(), after.end());
    seeds.push_back({"built" + std::to_string(mode), built});

    // The same trie in the raw shape.
    Input in{built.data() + 1, built.size() - 1};
    static const int sizes[] = {1024, 512, 2048, 4096};
    QDicHeader h = Header(mode & 1 ? 9 : 7, mode & 2, sizes[mode >> 3 & 3]);
    std::vector<uint8_t> file;
    if (!Built(in, h, false, &file)) continue;
    const size_t blocks = (h.m_nBodyEnd - h.m_nBodyStart) / h.m_nBlockSize;
    if (blocks < 1 || blocks > 4) continue;
    zvfuzz::Bytes raw = {static_cast<uint8_t>(mode | 4), 5};
    raw.insert(raw.end(), file.begin() + h.m_nIndexStart, file.begin() + h.m_nIndexStart + 16 + 6 * 20);
    raw.push_back(static_cast<uint8_t>(blocks - 1));
    raw.insert(raw.end(), file.begin() + h.m_nBodyStart, file.begin() + h.m_nBodyEnd);
    if (mode & 2) {
      zvfuzz::Bytes owt(file.begin() + 256 + 64, file.begin() + h.m_nIndexStart);
      owt.resize(1024 + 64);
      raw.insert(raw.end(), owt.begin(), owt.end());
    }
    raw.insert(raw.end(), after.begin(), after.end());
    seeds.push_back({"raw" + std::to_string(mode), raw});
  }
  return seeds;
}
