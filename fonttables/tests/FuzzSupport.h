// Fuzz support. An input stands either for a table itself, or for patches to a small valid
// table built here, so that random inputs also reach deep into valid structures:
//   byte 0 even: the table is the rest of the input;
//   byte 0 odd:  the template, with each following 3-byte group (offset high, offset low,
//                value) written into it.
// Tables are cut at 16 KB: longer random tables only repeat the same walks at length.
#pragma once

#include "FontTestSupport.h"
#include "fuzz_seeds.h"

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

namespace fuzz {

using fonttest::Bytes;

inline std::vector<uint8_t> table(const uint8_t *data, size_t size, const std::vector<uint8_t> &templ) {
  if (size == 0) return {};
  size = std::min<size_t>(size, 16384);
  if (!(data[0] & 1) || templ.empty()) return std::vector<uint8_t>(data + 1, data + size);
  std::vector<uint8_t> t = templ;
  for (size_t i = 1; i + 2 < size; i += 3) t[((data[i] << 8) | data[i + 1]) % t.size()] = data[i + 2];
  return t;
}

// Values the calls take, drawn from the input's last bytes.
struct Picks {
  const uint8_t *data;
  size_t size;
  size_t at = 0;
  uint16_t next() {
    if (size < 2) return static_cast<uint16_t>(at++);
    uint16_t v = static_cast<uint16_t>(data[size - 1 - (at % size)] << 8 | data[size - 1 - ((at + 1) % size)]);
    at += 2;
    return v;
  }
};

inline std::vector<uint8_t> cmapTemplate() {
  Bytes f4;  // 'A'-'C' -> 1-3 by delta; U+3042-3043 -> 10, 11 by the glyph array; final segment
  f4.u16(4).u16(0).u16(0).u16(6).u16(4).u16(1).u16(2);
  f4.u16s({0x43, 0x3043, 0xFFFF}).u16(0).u16s({0x41, 0x3042, 0xFFFF}).u16s({0x10000 - 0x40, 0, 1}).u16s({0, 4, 0});
  f4.u16s({10, 11});
  f4.put16(2, static_cast<uint32_t>(f4.size()));
  Bytes f12;
  f12.u16(12).u16(0).u32(40).u32(0).u32(2).u32(0x41).u32(0x43).u32(1).u32(0x20B9F).u32(0x20B9F).u32(12);
  Bytes f14;  // FE00: default U+0041; E0100: U+0041 -> 13
  f14.u16(14).u32(0).u32(2).u24(0xFE00).u32(32).u32(0).u24(0xE0100).u32(0).u32(40);
  f14.u32(1).u24(0x41).u8(0).u32(1).u24(0x41).u16(13);
  f14.put32(2, static_cast<uint32_t>(f14.size()));
  Bytes f6;
  f6.u16(6).u16(14).u16(0).u16(0x41).u16(2).u16(1).u16(2);
  Bytes f0;
  f0.u16(0).u16(262).u16(0).zeros(256);
  f0.v[6 + 0x41] = 1;
  std::vector<std::tuple<uint16_t, uint16_t, Bytes>> subs{
      {3, 1, f4}, {3, 10, f12}, {0, 5, f14}, {1, 0, f6}, {1, 1, f0}};
  Bytes t;
  t.u16(0).u16(static_cast<uint32_t>(subs.size()));
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(subs.size());
  for (auto &[p, e, d] : subs) {
    t.u16(p).u16(e).u32(offset);
    offset += static_cast<uint32_t>(d.size());
  }
  for (auto &s : subs) t.raw(std::get<2>(s));
  return t.v;
}

inline Bytes cffIndex(const std::vector<std::vector<uint8_t>> &objects) {
  Bytes b;
  b.u16(static_cast<uint32_t>(objects.size()));
  if (objects.empty()) return b;
  b.u8(1);
  uint32_t at = 1;
  b.u8(at);
  for (const auto &o : objects) b.u8(at += static_cast<uint32_t>(o.size()));
  for (const auto &o : objects) b.raw(o);
  return b;
}

inline std::vector<uint8_t> cffTemplate() {
  auto int5 = [](Bytes &b, uint32_t v) { b.u8(29).u32(v); };
  Bytes top;
  int5(top, 391);
  int5(top, 392);
  top.u8(145).u8(12).u8(30);  // ROS
  top.u8(30).u8(0x1A).u8(0x5F).u8(12).u8(2);  // ItalicAngle 1.5
  int5(top, 100);
  top.u8(12).u8(34);  // CIDCount
  size_t charsetAt = top.size();
  int5(top, 0);
  top.u8(15);
  size_t charStringsAt = top.size();
  int5(top, 0);
  top.u8(17);
  Bytes head;
  head.u8(1).u8(0).u8(4).u8(4).raw(cffIndex({{'F', 'u', 'z', 'z'}}));
  size_t topIndexAt = head.size();
  Bytes strings = cffIndex({{'A', 'd', 'o', 'b', 'e'}, {'J', 'a', 'p', 'a', 'n', '1'}});
  uint32_t charset = static_cast<uint32_t>(topIndexAt + cffIndex({top.v}).size() + strings.size() + 2);
  Bytes cs;
  cs.u8(1).u16(1).u8(3).u16(20).u8(1);  // format 1: glyphs 1-4 -> CIDs 1-4, 5-6 -> 20-21
  uint32_t charStrings = charset + static_cast<uint32_t>(cs.size());
  top.put32(charsetAt + 1, charset);
  top.put32(charStringsAt + 1, charStrings);
  head.raw(cffIndex({top.v})).raw(strings).raw(cffIndex({})).raw(cs);
  head.raw(cffIndex(std::vector<std::vector<uint8_t>>(7, std::vector<uint8_t>{14})));
  return head.v;
}

inline std::vector<uint8_t> gsubTemplate() {
  // Lookups: 0 single format 1 (+5 on glyphs 1-3), 1 single format 2, 2 alternate,
  // 3 multiple, 4 ligature, 5 extension wrapping a single format 1.
  Bytes cov1 = Bytes().u16(1).u16(3).u16s({1, 2, 3});
  Bytes cov2 = Bytes().u16(2).u16(1).u16s({1, 3, 0});
  std::vector<Bytes> subtables;
  subtables.push_back(Bytes().u16(1).u16(6).u16(5).raw(cov1));
  subtables.push_back(Bytes().u16(2).u16(12).u16(3).u16s({7, 8, 9}).raw(cov2));
  subtables.push_back(Bytes().u16(1).u16(8).u16(1).u16(8 + 6).raw(Bytes().u16(1).u16(1).u16(2)).u16(2).u16s({20, 21}));
  subtables.push_back(Bytes().u16(1).u16(8).u16(1).u16(8 + 6).raw(Bytes().u16(1).u16(1).u16(4)).u16(2).u16s({1, 2}));
  subtables.push_back(Bytes().u16(1).u16(8).u16(1).u16(8 + 6).raw(Bytes().u16(1).u16(1).u16(1))
                          .u16(1).u16(4).u16(30).u16(3).u16s({2, 3}));
  subtables.push_back(Bytes().u16(1).u16(1).u32(8).raw(Bytes().u16(1).u16(6).u16(2).raw(cov1)));
  const uint16_t types[] = {1, 1, 3, 2, 4, 7};
  Bytes lookups;
  lookups.u16(6);
  uint32_t at = 2 + 2 * 6;
  std::vector<Bytes> bodies;
  for (int i = 0; i < 6; ++i) {
    Bytes l = Bytes().u16(types[i]).u16(0).u16(1).u16(8).raw(subtables[i]);
    lookups.u16(at);
    at += static_cast<uint32_t>(l.size());
    bodies.push_back(l);
  }
  for (auto &b : bodies) lookups.raw(b);
  Bytes features;  // vert -> 0, 5; aalt -> 1, 2
  features.u16(2).u32(fonttest::tag("vert")).u16(14).u32(fonttest::tag("aalt")).u16(22);
  features.u16(0).u16(2).u16s({0, 5}).u16(0).u16(2).u16s({1, 2});
  Bytes t;
  t.u32(0x00010000).u16(10).u16(12).u16(static_cast<uint32_t>(12 + features.size()));
  t.u16(0).raw(features).raw(lookups);
  return t.v;
}

// 'morx' (or 'mort') with one chain: a feature entry for the vertical feature, a format-2
// and a format-8 swash subtable.
inline std::vector<uint8_t> morphTemplate(bool morx) {
  Bytes f2 = Bytes().u16(2).u16(6).u16(1).u16(0).u16(0).u16(0).u16s({5, 1, 50});
  Bytes f8 = Bytes().u16(8).u16(1).u16(2).u16s({60, 61});
  Bytes body;
  body.u16(4).u16(0).u32(2).u32(0xFFFFFFFF);
  for (const Bytes *lookup : {&f2, &f8}) {
    uint32_t length = (morx ? 12 : 8) + static_cast<uint32_t>(lookup->size());
    if (morx)
      body.u32(length).u32(0x80000004).u32(lookup == &f2 ? 2 : 1);
    else
      body.u16(length).u16(0x2004).u32(lookup == &f2 ? 2 : 1);
    body.raw(*lookup);
  }
  Bytes t;
  t.u32(morx ? 0x00020000 : 0x00010000).u32(1).u32(1).u32((morx ? 16 : 12) + static_cast<uint32_t>(body.size()));
  if (morx)
    t.u32(1).u32(2);
  else
    t.u16(1).u16(2);
  return t.raw(body).v;
}

inline std::vector<uint8_t> zapfTemplate() {
  Bytes t;
  t.u32(0x00020000).u32(44).u32(20).u32(32).u32(20);
  t.u32(0).u32(0).u16(1).u16(0x41);     // glyph 0 and 2: group 0, one character
  t.u32(16).u32(0).u16(0).u16(0);       // glyph 1: group at 16
  t.u16(2).u16(0).u16(2).u16s({1, 2}).u16(0).u16(1).u16(0);            // group 0 (extra + 0)
  t.u16(0x8000 | 1).u16(0x4000).u16(0).u16(1).u16(2).u16(0).u16(0);    // group at extra + 16
  return t.v;
}

inline std::vector<uint8_t> vheaTemplate() {
  Bytes t;
  t.u32(0x00011000).s16(880).s16(-120).s16(0).s16(1000).s16(0).s16(0).s16(1000).s16(1).s16(0).s16(0).zeros(8);
  t.s16(0).u16(2);
  return t.v;
}

inline std::vector<uint8_t> vmtxTemplate() { return Bytes().u16(1000).s16(10).u16(1000).s16(20).s16(30).s16(40).v; }

inline std::vector<uint8_t> vorgTemplate() { return Bytes().u16(1).u16(0).s16(880).u16(2).u16(1).s16(900).u16(3).s16(860).v; }

// The fixture fonts the build makes with fontTools (absent without it) and installed fonts
// the tests also read, by file name or PostScript name.
inline std::vector<std::pair<std::string, ZvCFRef<CTFontRef>>> seedFonts() {
  std::vector<std::pair<std::string, ZvCFRef<CTFontRef>>> fonts;
  for (const char *name : {"AdobeJapan1-charset0.otf", "AdobeJapan1-charset1.otf", "AdobeJapan1-charset2.otf",
                           "MorxVertical.ttf", "GsubFeatures.otf"}) {
    std::ifstream in(fonttest::fixturePath(name), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto font = fonttest::fontWithData(bytes)) fonts.emplace_back(name, std::move(font));
  }
  for (const char *name : {"NotoSansCJKjp-Regular", "IPAexMincho", "IPAmjMincho"}) {
    ZvCFRef<CFStringRef> psName(CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8));
    if (ZvCFRef<CTFontRef> font{CTFontCreateWithName(psName.get(), 12, nullptr)}) fonts.emplace_back(name, std::move(font));
  }
  return fonts;
}

// A font's table of the tag, when it has one short enough for table() to take whole.
inline std::vector<uint8_t> seedTable(CTFontRef font, uint32_t tag) {
  ZvCFRef<CFDataRef> data(CTFontCopyTable(font, tag, 0));
  const CFIndex n = data ? CFDataGetLength(data.get()) : 0;
  if (n <= 0 || n >= 16384) return {};
  const uint8_t *p = CFDataGetBytePtr(data.get());
  return std::vector<uint8_t>(p, p + n);
}

// Seeds of a single-table target: the template as the table itself and unpatched, and the
// table of that tag of every seed font.
inline zvfuzz::Seeds tableSeeds(uint32_t tag, const std::vector<uint8_t> &templ) {
  zvfuzz::Seeds seeds;
  if (!templ.empty()) {
    seeds.push_back({"template-table", zvfuzz::Tagged(0, templ)});
    seeds.push_back({"template", {1}});
  }
  for (const auto &[name, font] : seedFonts()) {
    const std::vector<uint8_t> table = seedTable(font.get(), tag);
    if (!table.empty()) seeds.push_back({name, zvfuzz::Tagged(0, table)});
  }
  return seeds;
}

}  // namespace fuzz
