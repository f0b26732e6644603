// Test-only writer of the usage-distinction dictionary ("$QEL_TUKAIWAKE$"), the mirror of
// QTkwDic's reader: header, first-character table (512 bytes), index area (records sorted by
// their Yms reading), body records. The system itself ships no writer for this file.
#ifndef TKW_WRITER_H
#define TKW_WRITER_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qelyomi.h"
#include "qeltkw.h"

namespace tkw {

struct Item {
  std::u16string hyoki, imi, rei;
  std::u16string refYomi, refHyoki;  // a reference: reading (kana) and notation
};

struct Entry {
  std::u16string yomi;  // hiragana
  std::vector<Item> items;
};

// Both lists follow the sorted order of the entries, not the order in which the caller passed
// them. Offsets count from the start of the file, so a test can patch bytes directly: recordOff[0]
// + 4 is the first reading byte of the first record.
struct Layout {
  uint32_t table = 0, indexStart = 0, indexEnd = 0;
  std::vector<uint32_t> recordOff;  // offsets of the index records in the file, by entry
  std::vector<uint32_t> bodyOff;    // offsets of the body records in the file, by entry
};

// An empty reading and a failed conversion both give an empty vector.
inline std::vector<uint8_t> Yms(const std::u16string &kana) {
  uint8_t b[256];
  const int16_t n = WcsToYms(reinterpret_cast<const uint16_t *>(kana.data()), static_cast<int16_t>(kana.size()), b,
                             sizeof b);
  return n > 0 ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>();
}

// Big-endian. Bits above the low 16 are dropped, so a length of 65536 would be written as 0.
inline void Put16(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(std::vector<uint8_t> &b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
inline void Set32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The length counts bytes, not characters, and no terminator follows: 書く is written as 00 04 and
// then four bytes.
inline void PutText(std::vector<uint8_t> &b, const std::u16string &s) {
  Put16(b, static_cast<uint32_t>(2 * s.size()));
  for (char16_t c : s) Put16(b, c);
}

// The file for the entries (sorted here by their Yms readings).
inline std::vector<uint8_t> Build(std::vector<Entry> entries, Layout *layout = nullptr) {
  // Sorting by bytes puts readings with the same first byte side by side, so the first one met
  // below is the right one for the table.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry &a, const Entry &b) { return Yms(a.yomi) < Yms(b.yomi); });
  std::vector<std::vector<uint8_t>> bodies;
  size_t bodyMax = 0;
  for (const Entry &e : entries) {
    std::vector<uint8_t> body;
    Put16(body, static_cast<uint32_t>(e.items.size()));
    for (const Item &it : e.items) {
      // This zero field precedes the texts of an item, which puts the first item's notation length
      // at body offset 4, after the 16-bit item count.
      Put16(body, 0);
      PutText(body, it.hyoki);
      PutText(body, it.imi);
      PutText(body, it.rei);
      const std::vector<uint8_t> ry = Yms(it.refYomi);
      Put16(body, static_cast<uint32_t>(ry.size()));
      body.insert(body.end(), ry.begin(), ry.end());
      PutText(body, it.refHyoki);
    }
    bodyMax = std::max(bodyMax, body.size());
    bodies.push_back(std::move(body));
  }
  Layout lay;
  lay.table = 256;
  lay.indexStart = 256 + 512;
  std::vector<uint8_t> index;
  uint32_t table[TKW_TABLE_COUNT];
  std::fill(table, table + TKW_TABLE_COUNT, 0xFFFFFFFFu);
  uint32_t bodyPos = 0;
  std::vector<uint32_t> bodyRel;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::vector<uint8_t> y = Yms(entries[i].yomi);
    // A slot is the first reading byte minus 3 and holds an offset from the index start, not from
    // the file start. Later records with the same first byte leave it alone, and first bytes
    // outside 3 to 86 get no slot.
    if (!y.empty() && y[0] >= 3 && y[0] <= 86 && table[y[0] - 3] == 0xFFFFFFFFu)
      table[y[0] - 3] = static_cast<uint32_t>(index.size());
    lay.recordOff.push_back(lay.indexStart + static_cast<uint32_t>(index.size()));
    // A record takes 10 bytes plus its reading: the mark 1, the reading length, the reading, a
    // 32-bit body offset and a 16-bit body size.
    Put16(index, 1);
    Put16(index, static_cast<uint32_t>(y.size()));
    index.insert(index.end(), y.begin(), y.end());
    Put32(index, bodyPos);
    Put16(index, static_cast<uint32_t>(bodies[i].size()));
    bodyRel.push_back(bodyPos);
    bodyPos += static_cast<uint32_t>(bodies[i].size());
  }
  // A 0 stands where the next record would have its mark 1. indexEnd is taken after it, so it
  // counts as part of the index.
  Put16(index, 0);
  lay.indexEnd = lay.indexStart + static_cast<uint32_t>(index.size());
  for (uint32_t r : bodyRel) lay.bodyOff.push_back(lay.indexEnd + r);

  std::vector<uint8_t> f(256, 0);
  std::memcpy(f.data(), kTkwDicMagic, sizeof kTkwDicMagic);
  std::memcpy(f.data() + TKW_OFF_NAME, "usage test", 10);
  std::memcpy(f.data() + TKW_OFF_COPYRIGHT, "none", 4);
  Set32(f.data() + TKW_OFF_TABLE, lay.table);
  Set32(f.data() + TKW_OFF_INDEX, lay.indexStart);
  Set32(f.data() + TKW_OFF_INDEXEND, lay.indexEnd);
  f[TKW_OFF_BODYMAX] = static_cast<uint8_t>(bodyMax >> 8);
  f[TKW_OFF_BODYMAX + 1] = static_cast<uint8_t>(bodyMax);
  // Set32 writes in place, so the table area must exist before the loop fills it.
  f.resize(lay.indexStart, 0);
  for (int i = 0; i < TKW_TABLE_COUNT; ++i) Set32(f.data() + lay.table + 4 * i, table[i]);
  f.insert(f.end(), index.begin(), index.end());
  for (const auto &b : bodies) f.insert(f.end(), b.begin(), b.end());
  if (layout) *layout = lay;
  return f;
}

inline bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write, and
  // its own failure counts too.
  return std::fclose(f) == 0 && ok;
}

}  // namespace tkw

#endif
