// Helpers of the code-conversion tests: the system's iconv as an oracle, and text builders.
#ifndef CODE_TESTUTIL_H
#define CODE_TESTUTIL_H

#include <iconv.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace codetest {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

// Converts bytes between two charsets with iconv; nullopt when any byte does not convert.
// The converters stay open for the test program's life.
struct IconvCache {
  std::map<std::pair<std::string, std::string>, iconv_t> open;
  ~IconvCache() {
    for (auto &[key, cd] : open)
      if (cd && cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

inline std::optional<Bytes> Iconv(const char *from, const char *to, const Bytes &in) {
  static IconvCache cache;
  iconv_t &cd = cache.open[{from, to}];
  if (!cd) cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  Bytes out(in.size() * 4 + 16);
  char *ip = const_cast<char *>(reinterpret_cast<const char *>(in.data()));
  char *op = reinterpret_cast<char *>(out.data());
  size_t il = in.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  if (r == static_cast<size_t>(-1) || il != 0) return std::nullopt;
  out.resize(out.size() - ol);
  return out;
}

inline Bytes Utf8(const std::string &s) { return Bytes(s.begin(), s.end()); }

// UTF-8 text as host-order UTF-16 units (by iconv).
inline Units U16(const std::string &utf8) {
  auto b = Iconv("UTF-8", "UTF-16LE", Utf8(utf8));
  Units u;
  if (b)
    for (size_t i = 0; i + 1 < b->size(); i += 2) u.push_back(static_cast<uint16_t>((*b)[i] | (*b)[i + 1] << 8));
  return u;
}

inline Bytes FromUnitsLE(const Units &u) {
  Bytes b;
  for (uint16_t x : u) {
    b.push_back(static_cast<uint8_t>(x));
    b.push_back(static_cast<uint8_t>(x >> 8));
  }
  return b;
}

inline Units ToUnitsLE(const Bytes &b) {
  Units u;
  for (size_t i = 0; i + 1 < b.size(); i += 2) u.push_back(static_cast<uint16_t>(b[i] | b[i + 1] << 8));
  return u;
}

// UTF-8 text in a charset of iconv.
inline Bytes Encode(const char *charset, const std::string &utf8) {
  auto b = Iconv("UTF-8", charset, Utf8(utf8));
  return b ? *b : Bytes{};
}

inline Bytes BigEndian(const Units &u) {
  Bytes b;
  for (uint16_t x : u) {
    b.push_back(static_cast<uint8_t>(x >> 8));
    b.push_back(static_cast<uint8_t>(x));
  }
  return b;
}

}  // namespace codetest

#endif
