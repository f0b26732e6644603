// Fuzz target: the exported per-font functions on fonts made of fuzzed tables. The input
// is a small table directory of its own (count, then per table a tag choice and a length)
// followed by the table bodies, so that random bytes become fonts with the tables the
// functions read; what follows the bodies (up to 256 UTF-16 units, big-endian) is the text
// the character functions map, else a fixed text.
#include "VoFont.h"

#include "../tests/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Input bytes choose a tag by index modulo the 15 entries, so byte 17 picks entry 2, GSUB. Seeds
// store the same indices, so reordering or inserting entries changes what existing inputs mean.
const uint32_t kTags[] = {0x636D6170 /* cmap */, 0x6E616D65 /* name */, 0x47535542 /* GSUB */,
                          0x5A617066 /* Zapf */, 0x76686561 /* vhea */, 0x68656164 /* head */,
                          0x43464620 /* CFF  */, 0x43494420 /* CID  */, 0x6D6F7278 /* morx */,
                          0x6D6F7274 /* mort */, 0x6D617870 /* maxp */, 0x4F532F32 /* OS/2 */,
                          0x68686561 /* hhea */, 0x766D7478 /* vmtx */, 0x706F7374 /* post */};

// Writes big-endian, as font tables require, and keeps only the low 16 bits; put32 relies on that
// when it passes its value unshifted for the second half.
void put16(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
void put32(std::vector<uint8_t> &v, uint32_t x) {
  put16(v, x >> 16);
  put16(v, x);
}

}  // namespace

// Rebuilds an sfnt font from the input, opens it, and calls the exported functions with a glyph, a
// CID and a text drawn from the same bytes. The results are not checked: the run looks only for
// crashes and sanitizer reports. The cursor `at` moves through directory, bodies and text in that
// order and never passes `size`.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Four bytes hold the count and one directory entry, and they also cover the later reads of
  // data[1] to data[3].
  if (size < 4) return 0;
  size_t at = 0;
  size_t count = data[at++] % 8 + 1;
  struct Table {
    uint32_t tag;
    size_t length;
  };
  std::vector<Table> tables;
  // A directory cut short by the end of the input simply yields fewer tables than the count byte
  // asked for.
  for (size_t i = 0; i < count && at + 3 <= size; ++i, at += 3)
    tables.push_back({kTags[data[at] % (sizeof kTags / sizeof kTags[0])], static_cast<size_t>(data[at + 1] << 8 | data[at + 2])});
  std::vector<uint8_t> font;
  put32(font, 0x00010000);
  put16(font, static_cast<uint32_t>(tables.size()));
  put16(font, 0);
  put16(font, 0);
  put16(font, 0);
  std::vector<uint8_t> bodies;
  // Table offsets count from the start of the font: a 12-byte header plus 16 bytes per record, so
  // with two tables the first body starts at 44.
  size_t offset = 12 + 16 * tables.size();
  for (const Table &t : tables) {
    // Clamping keeps a claimed length inside the input; once the bytes run out, the remaining
    // tables are empty.
    size_t length = std::min(t.length, size - at);
    put32(font, t.tag);
    put32(font, 0);
    // Bodies are padded to four bytes while the record keeps the unpadded length: after a 5-byte
    // body at 44, the next starts at 52.
    put32(font, static_cast<uint32_t>(offset + bodies.size()));
    put32(font, static_cast<uint32_t>(length));
    bodies.insert(bodies.end(), data + at, data + at + length);
    at += length;
    while (bodies.size() % 4) bodies.push_back(0);
  }
  font.insert(font.end(), bodies.begin(), bodies.end());

  CFDataRef bytes = CFDataCreate(nullptr, font.data(), static_cast<CFIndex>(font.size()));
  CTFontRef f = ZvCTFontCreateWithData(bytes, 0, 12);
  CFRelease(bytes);
  if (!f) return 0;
  // These bytes are also the first directory entry, so glyph and CID vary with its tag choice and
  // length: 00 01 2C gives glyph 1 and CID 44.
  CGGlyph glyph = static_cast<CGGlyph>(data[1] << 8 | data[2]);
  uint16_t cid = static_cast<uint16_t>(data[3]);

  VoCTFontGetCharacterCollection(f);
  VoCTFontIsJapanese(f);
  VoCTFontGetGIDFromCID(f, cid);
  VoCTFontGetCIDFromGID(f, glyph);
  VoCTFontGetCIDCount(f);
  VoCTFontHasCharacterIdentifier(f, cid, 3);
  VoCTFontGetStringEncoding(f);
  // The surrogate pair DB40 DD00 is the variation selector U+E0100, so the fixed text begins with
  // an ideographic variation sequence.
  std::vector<UniChar> text = {0x845B, 0xDB40, 0xDD00, 0x0041, 0x3042};
  if (size - at >= 2) {
    text.clear();
    // An odd last byte is ignored, and unpaired surrogates may reach the functions.
    for (; at + 1 < size && text.size() < 256; at += 2) text.push_back(static_cast<UniChar>(data[at] << 8 | data[at + 1]));
  }
  std::vector<CGGlyph> glyphs(text.size());
  VoCTFontGetGlyphsForCharacters(f, text.data(), glyphs.data(), static_cast<CFIndex>(text.size()));
  CFStringRef string = CFStringCreateWithCharacters(nullptr, text.data(), static_cast<CFIndex>(text.size()));
  VoCTFontGetGlyphForString(f, string);
  UniChar buffer[8];
  VoCTFontGetCharactersForGlyph(f, glyph, buffer, 8);
  for (CFIndex index = 0; index < 3; ++index)
    if (CFStringRef s = VoCTFontCopyStringForGlyphAtIndex(f, glyph, index, 1)) CFRelease(s);
  // All eight calls run before the first release; the casts give the differing array and string
  // results one type.
  for (CFTypeRef made : {static_cast<CFTypeRef>(VoCTFontCreateRelationGlyphArrayFromGlyph(f, glyph)),
                         static_cast<CFTypeRef>(VoCTFontCreateRelationGlyphArrayFromString(f, string)),
                         static_cast<CFTypeRef>(VoCTFontCopyRelationUnicodeForGlyph(f, glyph)),
                         static_cast<CFTypeRef>(VoCTFontCreateAlternateGlyphArrayFromGlyph(f, glyph)),
                         static_cast<CFTypeRef>(VoCTFontCreateAlternateGlyphArrayFromCharacterIdentifier(f, cid, 0)),
                         static_cast<CFTypeRef>(VoCTFontCreateAlternateGlyphArrayFromString(f, string)),
                         static_cast<CFTypeRef>(VoCTFontCreateBaseStringForGlyph(f, glyph)),
                         static_cast<CFTypeRef>(VoCTFontCopyAlternateStringForGlyph(f, glyph))})
    if (made) CFRelease(made);
  CFRelease(string);
  CGFloat ascent, descent, gap;
  VoCTFontGetVerticalMetrics(f, &ascent, &descent, &gap);
  VoCTFontGetNumberOfVerticalMetrics(f);
  // For glyph 0xFFFF the neighbour wraps to 0.
  CGGlyph run[4] = {glyph, static_cast<CGGlyph>(glyph + 1), 1, 2}, out[4];
  VoCTFontConvertVerticalGlyphs(f, run, 4, out, 4);
  VoCTFontGetSizeForHeight(f, 100);
  CFRelease(f);
  return 0;
}

// Fonts in the input's own directory code: the templates of the table targets together,
// and the tables the functions read from each seed font.
zvfuzz::Seeds ZvFuzzSeeds() {
  // Encodes what the fuzz target decodes. The count byte is one less than the number of tables, so
  // it needs 1 to 8 of them, with tags from kTags; bodies go in unpadded because the target pads
  // them.
  auto font = [](const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &tables) {
    zvfuzz::Bytes input = {static_cast<uint8_t>(tables.size() - 1)};
    zvfuzz::Bytes bodies;
    for (const auto &[tag, body] : tables) {
      const auto *at = std::find(std::begin(kTags), std::end(kTags), tag);
      input.insert(input.end(), {static_cast<uint8_t>(at - std::begin(kTags)), static_cast<uint8_t>(body.size() >> 8),
                                 static_cast<uint8_t>(body.size())});
      bodies.insert(bodies.end(), body.begin(), body.end());
    }
    input.insert(input.end(), bodies.begin(), bodies.end());
    return input;
  };
  using fonttest::tag;
  zvfuzz::Seeds seeds = {{"templates", font({{tag("cmap"), fuzz::cmapTemplate()},
                                             {tag("GSUB"), fuzz::gsubTemplate()},
                                             {tag("Zapf"), fuzz::zapfTemplate()},
                                             {tag("vhea"), fuzz::vheaTemplate()},
                                             {tag("vmtx"), fuzz::vmtxTemplate()},
                                             {tag("maxp"), fonttest::maxp(40)}})}};
  for (const auto &[name, f] : fuzz::seedFonts()) {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tables;
    for (uint32_t t : kTags) {
      std::vector<uint8_t> body = fuzz::seedTable(f.get(), t);
      // Keeps the first eight tables present, in kTags order, since the count byte can express no
      // more.
      if (!body.empty() && tables.size() < 8) tables.emplace_back(t, std::move(body));
    }
    // An empty list would wrap the count byte to 255, which decodes as eight tables.
    if (!tables.empty()) seeds.push_back({name, font(tables)});
  }
  return seeds;
}
