// Test support: big-endian byte builders, in-memory sfnt fonts made of given tables,
// the installed fonts the tests compare against, and the fontTools dump script.
#pragma once

#include "RunProgram.h"
#include "ZvCFUtil.h"
#include "ZvCoreText.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ZvUnicode.h"

extern char **environ;

namespace fonttest {

// Big-endian byte builder.
struct Bytes {
  std::vector<uint8_t> v;

  Bytes &u8(uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Bytes &u16(uint32_t x) { return u8(x >> 8).u8(x); }
  Bytes &s16(int32_t x) { return u16(static_cast<uint16_t>(x)); }
  Bytes &u24(uint32_t x) { return u8(x >> 16).u8(x >> 8).u8(x); }
  Bytes &u32(uint32_t x) { return u16(x >> 16).u16(x); }
  Bytes &u16s(std::initializer_list<uint32_t> xs) {
    for (uint32_t x : xs) u16(x);
    return *this;
  }
  Bytes &raw(const std::vector<uint8_t> &b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
  Bytes &raw(const Bytes &b) { return raw(b.v); }
  Bytes &zeros(size_t n) {
    v.insert(v.end(), n, 0);
    return *this;
  }
  Bytes &pad4() {
    while (v.size() % 4) v.push_back(0);
    return *this;
  }
  size_t size() const { return v.size(); }
  // Overwrites a 16- or 32-bit value already written.
  void put16(size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x >> 8);
    v[at + 1] = static_cast<uint8_t>(x);
  }
  void put32(size_t at, uint32_t x) {
    put16(at, x >> 16);
    put16(at + 2, x);
  }
};

constexpr uint32_t tag(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

using Table = std::pair<uint32_t, std::vector<uint8_t>>;

// An sfnt file holding the tables in the given directory order.
inline std::vector<uint8_t> sfnt(const std::vector<Table> &tables, uint32_t version = 0x00010000) {
  Bytes b;
  b.u32(version).u16(static_cast<uint32_t>(tables.size())).u16(0).u16(0).u16(0);
  size_t offset = 12 + 16 * tables.size();
  std::vector<size_t> offsets;
  for (const Table &t : tables) {
    offsets.push_back(offset);
    b.u32(t.first).u32(0).u32(static_cast<uint32_t>(offset)).u32(static_cast<uint32_t>(t.second.size()));
    offset += (t.second.size() + 3) & ~size_t(3);
  }
  for (const Table &t : tables) b.raw(t.second).pad4();
  return b.v;
}

// A 'maxp' table of version 0.5 with the glyph count.
inline std::vector<uint8_t> maxp(uint16_t glyphs) { return Bytes().u32(0x00005000).u16(glyphs).v; }

inline ZvCFRef<CTFontRef> fontWithData(const std::vector<uint8_t> &bytes, CFIndex face = 0) {
  ZvCFRef<CFDataRef> data(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
  return ZvCFRef<CTFontRef>(ZvCTFontCreateWithData(data.get(), face, 12));
}

// A font of the given tables; with `glyphs` not 0 a 'maxp' table gives its glyph count.
inline ZvCFRef<CTFontRef> fontWithTables(std::vector<Table> tables, uint16_t glyphs = 0) {
  if (glyphs) tables.push_back({tag("maxp"), maxp(glyphs)});
  return fontWithData(sfnt(tables));
}

inline ZvCFRef<CTFontRef> installedFont(const char *postScriptName) {
  ZvCFRef<CFStringRef> name(ZvCFStringCreateWithUTF8(postScriptName));
  return ZvCFRef<CTFontRef>(CTFontCreateWithName(name.get(), 12, nullptr));
}

inline std::string filePath(CTFontRef font, CFIndex *face) {
  ZvCFRef<CFStringRef> path(ZvCTFontCopyFilePath(font, face));
  return ZvCFStringGetUTF8(path.get());
}

inline std::string fixturePath(const char *name) { return std::string(ZV_BINARY_PATH("/fonttables/fixtures/")) + name; }

inline bool fileExists(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// The fontTools dump of one font: `what` is vhea, vmtx, vorg or charset.
inline std::string fontToolsDump(const std::string &what, const std::string &path, CFIndex face, bool &ok) {
  return runProgram({"/usr/bin/python3", ZV_SOURCE_PATH("/fonttables/tests/fixtures/dump_font_tables.py"), what, path,
                     std::to_string(face)},
                    ok);
}

inline std::u16string utf16(uint32_t c) {
  std::u16string s;
  if (c >= 0x10000) {
    s.push_back(ZvHighSurrogate(c));
    s.push_back(ZvLowSurrogate(c));
  } else {
    s.push_back(static_cast<char16_t>(c));
  }
  return s;
}

}  // namespace fonttest
