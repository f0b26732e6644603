// Helpers of the trie tests: records made in the engine's record format, a dictionary file
// assembled from a builder's output the way the dictionary creation lays it out (header,
// fixed area, index, body, each part aligned to 4096), and oracles.
#ifndef TRIE_TESTUTIL_H
#define TRIE_TESTUTIL_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "file_testdir.h"
#include "qelcode.h"
#include "qeldichdr.h"
#include "qelfile.h"
#include "qelrec.h"
#include "qelstr.h"
#include "qeltrie.h"
#include "qeltriecreate.h"
#include "qelyomi.h"

using Bytes = std::string;  // keys and record areas as byte strings

inline const uint8_t *U8(const Bytes &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// One dictionary record: a one-unit notation, the 24-bit id, flags 0x01, grammar 0x05.
inline Bytes Record(uint32_t id) {
  Bytes r;
  r += char(2);
  r += char(0x4E);
  r += char(id & 0xFF);
  r += char(id >> 16 & 0xFF);
  r += char(id >> 8 & 0xFF);
  r += char(id & 0xFF);
  r += char(0x01);
  r += char(0x05);
  return r;
}

// A record area of n records with ids id, id + 1, ...; pad adds filler to each record's
// notation so that areas of any size can be made.
inline Bytes Area(uint32_t id, int n = 1, int pad = 0) {
  Bytes a;
  for (int i = 0; i < n; ++i) {
    Bytes r = Record(id + uint32_t(i));
    if (pad > 0) {
      Bytes note;
      uint8_t v[3];
      int vn = SetV16(v, uint16_t(2 + 2 * pad));
      note.append(reinterpret_cast<char *>(v), size_t(vn));
      note += char(0x4E);
      note += char(id & 0xFF);
      for (int k = 0; k < pad; ++k) note += "\x30\x42";
      r = note + r.substr(3);
    }
    uint8_t v[3];
    int vn = SetV16(v, uint16_t(r.size()));
    a.append(reinterpret_cast<char *>(v), size_t(vn));
    a += r;
  }
  return a;
}

// The word ids (low 24 bits) of a list with the key length of each record.
inline std::vector<std::pair<int, uint32_t>> ListIds(const QRecList &list) {
  std::vector<std::pair<int, uint32_t>> out;
  for (QRecord *r = list.GetFirst(); r; r = r->GetNext()) out.emplace_back(r->GetKeyLen(), r->GetWordId() & 0xFFFFFF);
  return out;
}

struct TrieOptions {
  int keyCode = QKC_TRIE_YMS;
  QDicType type = QDT_Expert;
  int blockSize = 4096;
  int slots = 5120;
  int keyMax = 0;  // 0: the key code's default
};

// A trie dictionary file in a private folder: built by QTrieCreater, then opened.
class TrieFile {
 public:
  explicit TrieFile(TrieOptions opt = {}) : m_opt(opt) { m_path = m_dir.Path("dic"); }

  QDicHeader MakeHeader() const {
    QDicHeader h;
    static const char *magic[] = {"", "$OXTA_MDIC$", "$OXTA_UDIC$", "$OXTA_EDIC$", "", "", "", "$OXTA_RUI_MDIC$"};
    h.SetType(magic[m_opt.type]);
    h.SetDicName("test");
    h.m_nKeyCode = uint8_t(m_opt.keyCode);
    h.m_nKeyMax = uint8_t(m_opt.keyMax ? m_opt.keyMax : QELKeyDefSize(m_opt.keyCode));
    h.m_nWordCode = 5;
    h.m_nWordMax = 64;
    h.m_aDicID[0] = 3;
    h.m_aDicID[1] = uint8_t(m_opt.type == QDT_Main ? 1 : 3);
    h.m_nBlockSize = uint16_t(m_opt.blockSize);
    h.m_nIndexCount = uint16_t(m_opt.slots);
    h.m_nFixStart = 256;
    return h;
  }

  // Builds from entries in the order given; answers the first failing status.
  QELStatus Build(const std::vector<std::pair<Bytes, Bytes>> &entries) {
    m_trie.reset();
    m_stream.reset();
    m_header = MakeHeader();
    QFStream body(m_dir.Path("@body.tmp").c_str(), QFileCreate2);
    QFStream owt(m_dir.Path("@owt.tmp").c_str(), QFileCreate2);
    QELStatus st;
    {
      QTrieCreater c(body, owt, &m_header);
      if (c.GetStatus()) return QELStatus(c.GetStatus());
      for (auto &e : entries)
        if ((st = c.Add(U8(e.first), int(e.first.size()), U8(e.second), int(e.second.size())))) return st;
      if ((st = c.Eof())) return st;
    }
    body.Close();
    owt.Close();
    return Assemble();
  }

  // Lays the builder's files out as a dictionary file.
  QELStatus Assemble() {
    std::vector<uint8_t> bodyFile = ReadAll(m_dir.Path("@body.tmp"));
    std::vector<uint8_t> out(256, 0);
    std::vector<uint8_t> fixed(64, 0);
    if (m_opt.type == QDT_Main) {
      std::vector<uint8_t> o = ReadAll(m_dir.Path("@owt.tmp"));
      Set32(fixed.data(), 64);
      Set32(fixed.data() + 4, uint32_t(o.size()));
      fixed.insert(fixed.end(), o.begin(), o.end());
    }
    out.insert(out.end(), fixed.begin(), fixed.end());
    Align(out);
    m_header.m_nIndexStart = uint32_t(out.size());
    size_t index = 16 + size_t(m_header.m_nIndexCount) * 20;
    if (bodyFile.size() < QTRIE_BODY) return QS_ReadError;
    out.insert(out.end(), bodyFile.begin(), bodyFile.begin() + long(index));
    Align(out);
    m_header.m_nBodyStart = uint32_t(out.size());
    out.insert(out.end(), bodyFile.begin() + QTRIE_BODY, bodyFile.end());
    m_header.m_nBodyEnd = uint32_t(out.size());
    m_header.GetHeader(out.data());
    WriteAll(m_path, out);
    return QS_Success;
  }

  // Opens the file; room adds that many bytes to the region beyond the body's end. A file
  // opened with QFileRead is served from a memory map.
  QELStatus Open(int room = 0, short mode = QFileUpdate) {
    m_trie.reset();
    m_stream = std::make_unique<QFStream>(m_path.c_str(), mode);
    if (m_stream->GetStatus()) return QELStatus(m_stream->GetStatus());
    uint8_t image[256];
    if (m_stream->Read(image, 256)) return QS_ReadError;
    m_header = QDicHeader();
    m_header.SetHeader(image);
    uint8_t fix[64];
    m_stream->SetFilePos(m_header.m_nFixStart);
    m_stream->Read(fix, 64);
    m_fixed.SetFixIndex(fix);
    m_trie = std::make_unique<QTrieManager>(*m_stream, &m_header, m_opt.type == QDT_Main ? &m_fixed : nullptr,
                                            int(m_header.m_nIndexStart),
                                            int(m_header.m_nBodyEnd - m_header.m_nIndexStart) + room);
    return QELStatus(m_trie->GetStatus());
  }

  QTrieManager &Trie() { return *m_trie; }
  QDicHeader &Header() { return m_header; }
  const std::string &Path() const { return m_path; }
  std::vector<uint8_t> FileBytes() const { return ReadAll(m_path); }
  void Close() {
    m_trie.reset();
    m_stream.reset();
  }

 private:
  static void Align(std::vector<uint8_t> &v) { v.resize((v.size() + 4095) / 4096 * 4096, 0); }

  TrieOptions m_opt;
  TestDir m_dir;
  std::string m_path;
  QDicHeader m_header;
  QDFixIndex m_fixed;
  std::unique_ptr<QFStream> m_stream;
  std::unique_ptr<QTrieManager> m_trie;
};

// Searches through a fresh list; answers the status and the (key length, id) pairs.
struct Found {
  QELStatus st;
  std::vector<std::pair<int, uint32_t>> ids;
};

inline Found Search(QTrieManager &t, int kind, const Bytes &key) {
  QRecList list;
  int code = t.GetKeyCode();
  if (!key.empty()) list.Initialize(uint16_t(kind), U8(key), uint16_t(key.size()), uint16_t(code));
  QELStatus st;
  switch (kind) {
    case 1: st = t.ExactMatch(U8(key), int(key.size()), &list); break;
    case 2: st = t.ForwardMatch(U8(key), int(key.size()), &list); break;
    case 3: st = t.TrieMatch(U8(key), int(key.size()), &list); break;
    case 6: st = t.FirstMatch(key.empty() ? nullptr : U8(key), int(key.size()), &list); break;
    case 7: st = t.NextMatch(U8(key), int(key.size()), &list); break;
    default: st = t.PrevMatch(U8(key), int(key.size()), &list); break;
  }
  return {st, ListIds(list)};
}

// Walks every key with FirstMatch/NextMatch (or from the last key backwards with
// PrevMatch) and collects the first record id of each key; idKey maps ids back to keys.
inline QELStatus WalkIds(QTrieManager &t, const std::map<uint32_t, Bytes> &idKey, std::vector<uint32_t> *ids,
                         const Bytes *lastKey = nullptr) {
  Found f = lastKey ? Found{QS_Success, {{0, 0}}} : Search(t, 6, Bytes());
  Bytes key = lastKey ? *lastKey : Bytes();
  if (lastKey) {
    auto it = std::find_if(idKey.begin(), idKey.end(), [&](auto &p) { return p.second == key; });
    f.ids = {{0, it == idKey.end() ? 0u : it->first}};
  }
  while (f.st == QS_Success && !f.ids.empty()) {
    uint32_t id = f.ids.front().second;
    ids->push_back(id);
    auto it = idKey.find(id);
    if (it == idKey.end()) return QS_BadDictionary;
    f = Search(t, lastKey ? 8 : 7, it->second);
  }
  return f.st == QS_NotFound ? QS_Success : f.st;
}

// Readings of the "okuri-nasi" section of an SKK dictionary, converted to Yms, sorted and
// unique. Empty when the file is missing.
inline std::vector<Bytes> SkkReadings(const char *path = "/usr/share/skk/SKK-JISYO.L", int maxLen = 32) {
  std::vector<Bytes> out;
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  std::string line;
  bool nasi = false;
  while (std::getline(in, line)) {
    if (line.rfind(";; okuri-nasi", 0) == 0) {
      nasi = true;
      continue;
    }
    if (!nasi || line.empty() || line[0] == ';') continue;
    size_t sp = line.find(' ');
    if (sp == std::string::npos || sp == 0 || sp > 200) continue;
    uint16_t w[256];
    int16_t nw = EucToWcs(reinterpret_cast<const uint8_t *>(line.data()), int16_t(sp), w, 256);
    if (nw <= 0) continue;
    uint8_t y[256];
    int16_t ny = WcsToYms(w, nw, y, 256);
    if (ny <= 0 || ny > maxLen) continue;
    bool ok = true;
    for (int i = 0; i < ny; ++i) ok = ok && y[i] >= 2 && y[i] <= 190;
    if (ok) out.emplace_back(reinterpret_cast<char *>(y), size_t(ny));
  }
  std::sort(out.begin(), out.end(), [](const Bytes &a, const Bytes &b) {
    return std::lexicographical_compare(U8(a), U8(a) + a.size(), U8(b), U8(b) + b.size());
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Unsigned byte order of keys.
// Keys over a small alphabet, so that they share prefixes and fill many blocks.
inline std::vector<Bytes> ManyKeys(size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::set<Bytes> keys;
  while (keys.size() < n) {
    Bytes k(1 + rng() % 9, '\0');
    for (char &c : k) c = char(2 + rng() % 12);
    keys.insert(k);
  }
  return {keys.begin(), keys.end()};
}

// Each key with a record area of its own.
inline std::vector<std::pair<Bytes, Bytes>> Entries(const std::vector<Bytes> &keys) {
  std::vector<std::pair<Bytes, Bytes>> out;
  uint32_t id = 1;
  for (const Bytes &k : keys) out.emplace_back(k, Area(id++));
  return out;
}

// Every answer of every search kind for the queries, and of the prefix check.
inline std::vector<Found> Answers(QTrieManager &t, const std::vector<Bytes> &queries) {
  std::vector<Found> out;
  for (const Bytes &q : queries) {
    for (int kind : {1, 2, 3, 6, 7, 8}) out.push_back(Search(t, kind, q));
    out.push_back({t.TrieMatch(U8(q), int(q.size()), nullptr), {}});
  }
  return out;
}

inline bool KeyLess(const Bytes &a, const Bytes &b) {
  return std::lexicographical_compare(U8(a), U8(a) + a.size(), U8(b), U8(b) + b.size());
}
struct KeyOrder {
  bool operator()(const Bytes &a, const Bytes &b) const { return KeyLess(a, b); }
};

#endif
