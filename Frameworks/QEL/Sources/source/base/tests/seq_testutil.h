// Helpers of the block-store tests: dictionary files made with the stores' own builders,
// stores opened on them, records and keys, and a map oracle.
//
// The files live on /dev/shm when it is there: every update syncs the file, which costs
// milliseconds on a disk and nothing on tmpfs, and the oracle runs make tens of thousands.
#ifndef SEQ_TESTUTIL_H
#define SEQ_TESTUTIL_H

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qeldichdr.h"
#include "qelfault.h"
#include "qelfile.h"
#include "qelseq.h"
#include "qelseqcreate.h"
#include "qelsequser.h"
#include "qelstr.h"

namespace seqtest {

using Bytes = std::vector<uint8_t>;

// Byte order of keys, for maps keyed by bytes (GCC 12 at -O3 warns falsely in the memcmp
// of std::less on byte vectors; this order is the same).
struct BytesLess {
  bool operator()(const Bytes &a, const Bytes &b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
};

class Dir {
 public:
  Dir() {
    std::filesystem::path base = "/dev/shm";
    if (::access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "qelseq.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) m_path = buf.data();
  }
  ~Dir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  Dir(const Dir &) = delete;
  Dir &operator=(const Dir &) = delete;
  std::string Path(const std::string &name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline Bytes ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes out;
  if (!in) return out;
  out.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(out.size()));
  return out;
}

inline void WriteAll(const std::string &path, const Bytes &b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes V16(uint16_t v) {
  uint8_t b[3];
  int n = SetV16(b, v);
  return Bytes(b, b + n);
}

// One word record: notation of `chars` kana, id, flags byte 0x01, grammar byte 0x21,
// padded with expansion units to reach about `size` bytes.
inline Bytes Record(uint32_t id, int chars, int pad = 0) {
  Bytes r;
  Bytes hy;
  for (int i = 0; i < chars; ++i) {
    uint16_t c = static_cast<uint16_t>(0x3042 + (id * 7 + i * 3) % 80);
    hy.push_back(static_cast<uint8_t>(c >> 8));
    hy.push_back(static_cast<uint8_t>(c));
  }
  Bytes out = V16(static_cast<uint16_t>(hy.size()));
  out.insert(out.end(), hy.begin(), hy.end());
  out.push_back(static_cast<uint8_t>(id >> 16));
  out.push_back(static_cast<uint8_t>(id >> 8));
  out.push_back(static_cast<uint8_t>(id));
  out.push_back(0x01);
  out.push_back(0x21);
  for (int i = 0; i < pad; ++i) out.push_back(0x70);  // guidance units
  return out;
}

// Entry data: records, each with its SetV16 length.
inline Bytes Data(const std::vector<Bytes> &recs) {
  Bytes d;
  for (const Bytes &r : recs) {
    Bytes l = V16(static_cast<uint16_t>(r.size()));
    d.insert(d.end(), l.begin(), l.end());
    d.insert(d.end(), r.begin(), r.end());
  }
  return d;
}

// About `size` bytes of entry data in records of 40 to 90 bytes.
inline Bytes DataOfSize(std::mt19937 &rng, int size, uint32_t id) {
  std::vector<Bytes> recs;
  int total = 0;
  while (total < size) {
    int pad = static_cast<int>(rng() % 40);
    Bytes r = Record(id++, 4 + static_cast<int>(rng() % 8), pad);
    total += static_cast<int>(r.size()) + 1;
    recs.push_back(std::move(r));
  }
  return Data(recs);
}

inline Bytes Key(std::initializer_list<int> b) {
  Bytes k;
  for (int x : b) k.push_back(static_cast<uint8_t>(x));
  return k;
}

// Header of a test dictionary: block size, slots and key codes.
struct Layout {
  bool user = false;
  uint16_t blockSize = 4096;
  uint16_t slots = QSEQ_SLOTS;
  uint8_t keyCode = 0;
  uint8_t nlpCode = 5;
};

inline QDicHeader MakeHeader(const Layout &s) {
  QDicHeader h;
  h.SetType(s.user ? "$OXTA_UDIC$" : "$OXTA_MDIC$");
  h.SetDicName("seq test");
  h.SetCopyright("none");
  h.m_aDicID[0] = s.user ? 3 : 0;
  h.m_aDicID[1] = s.user ? 2 : 1;
  h.m_nBlockSize = s.blockSize;
  h.m_nIndexCount = s.slots;
  h.m_nKeyCode = s.keyCode;
  h.m_nKeyMax = 190;
  h.m_nWordCode = 5;
  h.m_nWordMax = 128;
  h.m_nNlpKeyCode = s.nlpCode;
  h.m_nNlpKeyMax = 255;
  h.m_nNlpWordCode = 0;
  h.m_nNlpWordMax = 64;
  h.m_nFixStart = 256;
  return h;
}

constexpr uint32_t kIndexStart = 4096;

// Assembles a dictionary file: the header, its fixed area up to 4096, then the builder's
// index area and body as they are in its body stream.
inline bool Assemble(const std::string &path, const std::string &bodyPath, QDicHeader h) {
  Bytes body = ReadAll(bodyPath);
  if (body.size() < h.m_nBodyStart) return false;
  h.m_nIndexStart = kIndexStart;
  h.m_nBodyStart += kIndexStart;
  h.m_nBodyEnd = kIndexStart + static_cast<uint32_t>(body.size());
  Bytes file(kIndexStart, 0);
  h.GetHeader(file.data());
  file.insert(file.end(), body.begin(), body.end());
  WriteAll(path, file);
  return true;
}

using Entries = std::map<Bytes, Bytes, BytesLess>;

// Builds a sequence-store file from sorted entries: the builder's status for the first
// failing key, else its Eof's.
inline QELStatus BuildSeq(const std::string &path, const Entries &entries, const Layout &layout = Layout()) {
  QDicHeader h = MakeHeader(layout);
  std::string bodyPath = path + ".body";
  QELStatus st;
  {
    QFStream body(bodyPath.c_str(), QFileCreate);
    SeqCreater c(body, &h);
    if (c.GetStatus()) return c.GetStatus();
    for (const auto &e : entries)
      if ((st = c.Add(e.first.data(), static_cast<int>(e.first.size()), e.second.data(),
                      static_cast<int>(e.second.size()))))
        return st;
    if ((st = c.Eof())) return st;
  }
  bool ok = Assemble(path, bodyPath, h);
  std::filesystem::remove(bodyPath);
  return ok ? QS_Success : QS_Failed;
}

inline QELStatus BuildUser(const std::string &path, const Entries &entries, Layout layout = Layout()) {
  layout.user = true;
  QDicHeader h = MakeHeader(layout);
  std::string bodyPath = path + ".body";
  QELStatus st;
  {
    QFStream body(bodyPath.c_str(), QFileCreate);
    SeqUserCreater c(body, &h);
    if (c.GetStatus()) return c.GetStatus();
    for (const auto &e : entries)
      if ((st = c.Add(e.first.data(), static_cast<int>(e.first.size()), e.second.data(),
                      static_cast<int>(e.second.size()))))
        return st;
    if ((st = c.Eof())) return st;
  }
  bool ok = Assemble(path, bodyPath, h);
  std::filesystem::remove(bodyPath);
  return ok ? QS_Success : QS_Failed;
}

// A store opened on a dictionary file the way the dispatcher opens it.
template <class Store>
struct Opened {
  QFStream stream;
  QDicHeader header;
  std::unique_ptr<Store> store;

  explicit Opened(const std::string &path, short mode = QFileUpdate) {
    Bytes img = ReadAll(path);
    if (img.size() < QDIC_HEADER_SIZE || header.SetHeader(img.data(), img.size())) return;
    if (stream.Open(path.c_str(), mode)) return;
    store = std::make_unique<Store>(stream, &header, static_cast<int>(header.m_nIndexStart),
                                    static_cast<int>(header.m_nBodyEnd - header.m_nIndexStart));
  }
  bool Ok() const { return store && store->GetStatus() == QS_Success; }
  Store *operator->() { return store.get(); }
};

// All data of a key of a sequence store (212 when absent).
inline QELStatus SeqData(SeqManager &s, const Bytes &key, Bytes *out) {
  out->assign(70000, 0);
  int len = static_cast<int>(out->size());
  QELStatus st = s.GetRecData(key.data(), static_cast<int>(key.size()), out->data(), &len);
  out->resize(st ? 0 : static_cast<size_t>(len));
  return st;
}

// All chunks of a key of a user store, concatenated; *chunks their sizes.
inline QELStatus UserData(SeqUserManager &s, int index, const Bytes &key, Bytes *out,
                          std::vector<size_t> *chunks = nullptr) {
  out->clear();
  if (chunks) chunks->clear();
  for (int c = 0;; ++c) {
    Bytes buf(8192);
    int len = static_cast<int>(buf.size());
    QELStatus st = s.GetRecData(index, c, key.data(), static_cast<int>(key.size()), buf.data(), &len);
    if (st != QS_Success && st != QS_MoreData) return c == 0 ? st : QS_BadDictionary;
    out->insert(out->end(), buf.begin(), buf.begin() + len);
    if (chunks) chunks->push_back(static_cast<size_t>(len));
    if (st == QS_Success) return QS_Success;
    if (c > 1000) return QS_BadDictionary;
  }
}

// The run of ops without faults on a copy of base at path: the status apply answers for
// each, and the writes and syncs they make. False when the copy does not open.
template <class Store, class Ops, class Apply>
bool RunWithoutFaults(const std::string &path, const std::string &base, const Ops &ops, Apply apply,
                      std::vector<QELStatus> *want, uint32_t *writes, uint32_t *syncs) {
  WriteAll(path, ReadAll(base));
  Opened<Store> o(path);
  if (!o.Ok()) return false;
  QFaultScope scope;
  for (const auto &op : ops) want->push_back(apply(*o.store, op));
  *writes = QFaultCalls(QFaultWrite);
  *syncs = QFaultCalls(QFaultSync);
  return true;
}

}  // namespace seqtest

#endif
