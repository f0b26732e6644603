// Builders of dictionary-frame fixtures: record bytes from their parts, entries, header
// images and a private temporary folder. Numbers go through the engine's own codecs.
#ifndef DIC_FIXTURE_H
#define DIC_FIXTURE_H

#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qelstr.h"

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes &out, const Bytes &more) { out.insert(out.end(), more.begin(), more.end()); }

inline Bytes V16(uint16_t v) {
  uint8_t buf[3];
  int n = SetV16(buf, v);
  return Bytes(buf, buf + n);
}

// UTF-16 text as big-endian bytes.
inline Bytes Ucs(const std::u16string &s) {
  Bytes out;
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

inline std::u16string W(const uint16_t *s, int n) { return std::u16string(reinterpret_cast<const char16_t *>(s), static_cast<size_t>(n)); }
inline const uint16_t *U(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

// A usage-example (0x78) or comment (0x79) item.
inline Bytes Item(uint8_t tag, uint8_t kind, const Bytes &data) {
  Bytes out{tag, kind};
  Append(out, V16(static_cast<uint16_t>(data.size())));
  Append(out, data);
  return out;
}

struct RecParts {
  Bytes hyoki;       // notation bytes (Ucs(...) or a shorthand byte)
  uint32_t id = 0;   // 24-bit record id
  uint16_t flags = 0;
  bool twoFlagBytes = false;  // force the second flag byte
  Bytes grm;         // grammar units
  Bytes exp;         // expansion units (0x70, 0x71)
  Bytes items;       // usage-example and comment items
};

inline Bytes Record(const RecParts &p) {
  Bytes out = V16(static_cast<uint16_t>(p.hyoki.size()));
  Append(out, p.hyoki);
  out.push_back(static_cast<uint8_t>(p.id >> 16));
  out.push_back(static_cast<uint8_t>(p.id >> 8));
  out.push_back(static_cast<uint8_t>(p.id));
  if ((p.flags & 0xFF) || p.twoFlagBytes) {
    out.push_back(static_cast<uint8_t>(0x80 | (p.flags >> 8)));
    out.push_back(static_cast<uint8_t>(p.flags));
  } else {
    out.push_back(static_cast<uint8_t>(p.flags >> 8));
  }
  Append(out, p.grm);
  Append(out, p.exp);
  Append(out, p.items);
  return out;
}

// A plain word: notation, id, word-type code, one grammar byte.
inline Bytes Word(const std::u16string &hyoki, uint32_t id, uint8_t type = 1, uint8_t grm = 0x21) {
  RecParts p;
  p.hyoki = Ucs(hyoki);
  p.id = id;
  p.flags = type;
  p.grm = {grm};
  return Record(p);
}

inline Bytes KugiriRec(uint8_t pos) { return Bytes{pos, 0x42}; }

// Entry data: each record behind its SetV16 length.
inline Bytes Entry(const std::vector<Bytes> &records) {
  Bytes out;
  for (const Bytes &r : records) {
    Append(out, V16(static_cast<uint16_t>(r.size())));
    Append(out, r);
  }
  return out;
}

class DicTempDir {
 public:
  DicTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qeldic.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) != nullptr) m_path = buf.data();
  }
  ~DicTempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  DicTempDir(const DicTempDir &) = delete;
  DicTempDir &operator=(const DicTempDir &) = delete;
  std::string Path(const std::string &name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

#endif
