// Fuzz target: the block stores read from damaged files, searched and updated.
//
// Byte 0 of the input: bit 0 a user store (else a sequence store); bit 1 a well-formed
// store built by the builders from keys taken from the input, then patched with the rest
// of the input as (u16 offset, byte) pairs; without bit 1 the input after byte 0 is the
// store's region itself (index header, elements and blocks). Then the store is opened,
// checked, searched with keys from the input and updated.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "qeldichdr.h"
#include "qelfile.h"
#include "qelrec.h"
#include "qelseq.h"
#include "qelseqcreate.h"
#include "qelsequser.h"
#include "qelstr.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kIndex = 512;
constexpr uint16_t kBlock = 512;
constexpr uint16_t kSlots = 40;

std::string TempPath(const char *name) {
  const char *dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/fuzz_seq." + std::to_string(::getpid()) + "." + name;
}

QDicHeader Header(bool user) {
  QDicHeader h;
  h.SetType(user ? "$OXTA_UDIC$" : "$OXTA_MDIC$");
  h.SetDicName("fuzz");
  h.SetCopyright("none");
  h.m_aDicID[0] = user ? 3 : 0;
  h.m_aDicID[1] = user ? 2 : 1;
  h.m_nBlockSize = kBlock;
  h.m_nIndexCount = kSlots;
  h.m_nKeyCode = 0;
  h.m_nKeyMax = 64;
  h.m_nNlpKeyCode = 5;
  h.m_nNlpKeyMax = 64;
  h.m_nFixStart = 256;
  return h;
}

Bytes ReadAll(const std::string &path) {
  Bytes out;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

void WriteAll(const std::string &path, const Bytes &b) {
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
}

// One record of n bytes of notation.
Bytes Entry(uint8_t seed, int records) {
  Bytes d;
  for (int r = 0; r < records; ++r) {
    uint8_t rec[] = {4, 0x30, uint8_t(0x42 + seed % 40), 0x30, 0x44, 0, 0, seed, 0x01, 0x21};
    d.push_back(sizeof rec);
    d.insert(d.end(), rec, rec + sizeof rec);
  }
  return d;
}

// A store built from keys made of the input, in its body stream.
bool Build(bool user, const uint8_t *in, size_t n, QDicHeader *h, Bytes *region) {
  std::string body = TempPath("body");
  {
    QFStream s(body.c_str(), QFileCreate);
    std::unique_ptr<SeqCreater> sc;
    std::unique_ptr<SeqUserCreater> uc;
    if (user) uc = std::make_unique<SeqUserCreater>(s, h);
    else sc = std::make_unique<SeqCreater>(s, h);
    // Keys ascend: each is the one before with its tail replaced.
    Bytes key = {3};
    for (size_t i = 0; i + 1 < n && i < 64; i += 2) {
      size_t keep = in[i] % (key.size() + 1);
      key.resize(keep);
      int add = 1 + in[i + 1] % 9;
      for (int k = 0; k < add; ++k) key.push_back(uint8_t(3 + (in[i] + k * 7) % 20));
      Bytes d = Entry(in[i + 1], 1 + in[i + 1] % (i % 10 == 0 ? 90 : 3));
      if (user) uc->Add(key.data(), int(key.size()), d.data(), int(d.size()));
      else sc->Add(key.data(), int(key.size()), d.data(), int(d.size()));
    }
    if ((user ? uc->Eof() : sc->Eof()) != QS_Success) return false;
  }
  *region = ReadAll(body);
  std::remove(body.c_str());
  return true;
}

void Search(SeqManager &s, const uint8_t *key, int len) {
  QRecList l;
  l.Initialize(1, key, uint16_t(len), 0);
  s.ExactMatch(key, len, &l);
  s.ForwardMatch(key, len, &l);
  s.TrieMatch(key, len, &l);
  s.TrieMatch(key, len, nullptr);
  QRecList w;
  w.Initialize(7, key, uint16_t(len), 0);
  s.FirstMatch(key, len, &w);
  s.NextMatch(key, len, &w);
  s.PrevMatch(key, len, &w);
  uint8_t buf[0x11000];
  int cap = sizeof buf;
  s.GetRecData(key, len, buf, &cap);
}

void Search(SeqUserManager &s, const uint8_t *key, int len) {
  for (uint16_t kind : {uint16_t(0), uint16_t(0x8000)}) {
    QRecList l;
    l.Initialize(uint16_t(kind | 1), key, uint16_t(len), kind ? 5 : 0);
    s.ExactMatch(kind | 1, key, len, &l);
    s.ForwardMatch(kind | 2, key, len, &l);
    s.TrieMatch(kind | 3, key, len, &l);
    s.TrieMatch(kind | 3, key, len, nullptr);
    QRecList w;
    s.FirstMatch(kind | 6, key, len, &w);
    s.NextMatch(kind | 7, key, len, &w);
    s.PrevMatch(kind | 8, key, len, &w);
    uint8_t buf[0x11000];
    for (int c = 0; c < 4; ++c) {
      int cap = sizeof buf;
      if (s.GetRecData(kind ? 1 : 0, c, key, len, buf, &cap) != QS_MoreData) break;
    }
  }
}

void Update(SeqManager &s, const uint8_t *key, int len, const Bytes &d, int what) {
  if (what % 3) s.InsertKey(key, len, d.data(), int(d.size()));
  else s.DeleteKey(key, len);
}

void Update(SeqUserManager &s, const uint8_t *key, int len, const Bytes &d, int what) {
  int index = what & 1;
  switch (what % 5) {
    case 0: s.DeleteKeyB(index, 0, key, len, what & 2 ? 1 : 0); break;
    case 1: s.DeleteKey(index, key, len); break;
    case 2: s.ReplaceKeyB(index, 0, key, len, d.data(), int(d.size())); break;
    case 3: s.DeleteGarbageBlks(); break;
    default: s.InsertKey(index, key, len, d.data(), int(d.size())); break;
  }
}

template <class Store>
void Exercise(Store &s, const uint8_t *in, size_t n) {
  s.CheckStore(0);
  if (s.GetListCount() > 1) s.CheckStore(1);
  // Keys: prefixes of the input.
  for (size_t i = 0; i + 1 < n && i < 40; i += 3) {
    int len = 1 + in[i] % 12;
    if (i + 1 + size_t(len) > n) break;
    Search(s, in + i + 1, len);
  }
  for (size_t i = 0; i + 2 < n && i < 30; i += 5) {
    int len = 1 + in[i] % 10;
    if (i + 2 + size_t(len) > n) break;
    Bytes d = Entry(in[i + 1], 1 + in[i + 1] % 30);
    Update(s, in + i + 2, len, d, in[i + 1]);
  }
  s.CheckStore(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool user = data[0] & 1;
  const bool built = data[0] & 2;
  QDicHeader h = Header(user);
  Bytes region;
  const uint8_t *rest = data + 1;
  size_t restLen = size - 1;
  if (built) {
    size_t keys = restLen < 64 ? restLen : 64;
    if (!Build(user, rest, keys, &h, &region)) return 0;
    for (size_t i = keys; i + 2 < restLen; i += 3) {
      size_t at = (size_t(rest[i]) << 8 | rest[i + 1]) % (region.size() ? region.size() : 1);
      if (!region.empty()) region[at] = rest[i + 2];
    }
  } else {
    region.assign(rest, rest + restLen);
    // The body starts after the index area named by the input's own header.
    uint32_t slots = region.size() >= 12 ? uint32_t(Get16(region.data() + 6)) + Get16(region.data() + 10) : 0;
    h.m_nBodyStart = std::min<uint32_t>(uint32_t(region.size()), (16 + slots * 20 + 511) / 512 * 512);
  }
  // The dictionary file: the header, padding, the region.
  Bytes file(kIndex, 0);
  h.m_nIndexStart = kIndex;
  h.m_nBodyStart += kIndex;
  h.m_nBodyEnd = kIndex + uint32_t(region.size());
  h.GetHeader(file.data());
  file.insert(file.end(), region.begin(), region.end());
  std::string path = TempPath("dic");
  WriteAll(path, file);
  {
    QFStream stream(path.c_str(), QFileUpdate);
    int start = int(h.m_nIndexStart), len = int(h.m_nBodyEnd - h.m_nIndexStart);
    if (user) {
      SeqUserManager s(stream, &h, start, len);
      if (s.GetStatus() == QS_Success) Exercise(s, rest, restLen);
    } else {
      SeqManager s(stream, &h, start, len);
      if (s.GetStatus() == QS_Success) Exercise(s, rest, restLen);
    }
  }
  std::remove(path.c_str());
  return 0;
}

// Stores of both kinds made by the builders, as regions and as the key bytes they are built
// from (two key sets: short entries, and entries long enough to span blocks).
zvfuzz::Seeds ZvFuzzSeeds() {
  zvfuzz::Seeds seeds;
  for (int set = 0; set < 2; ++set) {
    zvfuzz::Bytes keys;
    for (int i = 0; i < 48; ++i) keys.push_back(static_cast<uint8_t>(set ? (i * 37 + 11) % 251 : (i * 13) % 7 + i % 3));
    for (uint8_t user : {uint8_t{0}, uint8_t{1}}) {
      const std::string name = std::string(user ? "user" : "seq") + std::to_string(set);
      seeds.push_back({name + "-keys", zvfuzz::Tagged(static_cast<uint8_t>(user | 2), keys)});
      QDicHeader h = Header(user);
      Bytes region;
      if (Build(user, keys.data(), keys.size(), &h, &region))
        seeds.push_back({name + "-region", zvfuzz::Tagged(user, region)});
    }
  }
  return seeds;
}
