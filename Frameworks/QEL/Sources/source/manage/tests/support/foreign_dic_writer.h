// Test-only writers of foreign user dictionaries, the inverse of the engine's readers:
// SJLP, ATOK 8/9, ATOK 10 to 13, ATOK 14 and later (30- or 46-byte index elements) and the
// current ATOK. Keys are given as bytes of the file's reading code (Yms for SJLP, JIS X 0201
// half-width katakana for ATOK), notations and comments as UTF-16, so that what a test
// expects does not come from the engine's own tables. Header-only: fuzz targets and later
// tests include it.
#ifndef FOREIGN_DIC_WRITER_H
#define FOREIGN_DIC_WRITER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace foreign {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes &b, size_t at, uint16_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
inline void Put32(Bytes &b, size_t at, uint32_t v) {
  Put16(b, at, uint16_t(v >> 16));
  Put16(b, at + 2, uint16_t(v));
}
inline void PutLe16(Bytes &b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void PutLe32(Bytes &b, size_t at, uint32_t v) {
  PutLe16(b, at, uint16_t(v));
  PutLe16(b, at + 2, uint16_t(v >> 16));
}
inline void Append(Bytes &b, const Bytes &x) {
  if (x.empty()) return;
  const size_t at = b.size();
  b.resize(at + x.size());
  std::memcpy(b.data() + at, x.data(), x.size());
}
inline void AppendStr(Bytes &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
inline void AppendBe16(Bytes &b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void AppendUtf16Be(Bytes &b, const std::u16string &s) {
  for (char16_t c : s) AppendBe16(b, uint16_t(c));
}
// The engine's variable-length number: 7-bit groups, most significant first.
inline void AppendV16(Bytes &b, uint16_t v) {
  if (v >= 0x4000) b.push_back(uint8_t(0x80 | (v >> 14)));
  if (v >= 0x80) b.push_back(uint8_t(0x80 | ((v >> 7) & 0x7F)));
  b.push_back(uint8_t(v & 0x7F));
}
// The ATOK varint: one byte below 128, else (v & 127) | 128 and v >> 7.
inline void AppendVarint(Bytes &b, uint32_t v) {
  if (v < 128) {
    b.push_back(uint8_t(v));
  } else {
    b.push_back(uint8_t((v & 127) | 128));
    b.push_back(uint8_t(v >> 7));
  }
}
// Scrambles one 64-byte unit as ATOK 14 and later store their header rows (word a of each
// 16-byte row rotated left by 8 - a).
inline void Scramble(uint8_t *unit) {
  for (int w = 0; w < 32; ++w) {
    const int r = 8 - (w & 7);
    const uint16_t x = uint16_t(unit[2 * w] << 8 | unit[2 * w + 1]);
    const uint16_t y = uint16_t(x << r | x >> (16 - r));
    unit[2 * w] = uint8_t(y >> 8);
    unit[2 * w + 1] = uint8_t(y);
  }
}

// A trie of byte keys, placed into a double array by first fit.
struct TrieNode {
  std::map<int, size_t> children;  // label -> node
  int leafKey = -1;                 // key index, for leaves
  std::string tail;                 // rest of the key kept in a tail
};

struct DoubleArray {
  std::vector<int32_t> base, check;
  int32_t last = 1;
  bool Free(int32_t i) const { return i >= (int32_t)base.size() || (base[i] == 0 && check[i] == 0 && i > 1); }
  void Grow(int32_t i) {
    if (i >= (int32_t)base.size()) {
      base.resize(size_t(i) + 64, 0);
      check.resize(size_t(i) + 64, 0);
    }
  }
  // A base for the labels of one node.
  int32_t Place(const std::vector<int> &labels) {
    for (int32_t b = 1;; ++b) {
      bool ok = true;
      for (int l : labels)
        if (b + l < 2 || !Free(b + l)) {
          ok = false;
          break;
        }
      if (ok) return b;
    }
  }
};

// Builds the trie of sorted keys: label(byte) gives a byte's label, end is the label that
// ends a key; with tails a key alone below a node keeps its rest in a tail. Leaves answer
// leaf(keyIndex, tailRest, reachedByEndLabel) for the value of their base.
template <class Label, class Leaf>
DoubleArray BuildTrie(const std::vector<std::string> &keys, Label label, int end, bool tails, Leaf leaf,
                      int32_t rootCheck = 0) {
  DoubleArray da;
  da.Grow(2);
  da.base[1] = 0;
  da.check[1] = rootCheck;
  struct Item {
    int32_t node;
    std::vector<size_t> keys;
    size_t depth;
  };
  std::vector<Item> work{{1, {}, 0}};
  for (size_t i = 0; i < keys.size(); ++i) work[0].keys.push_back(i);
  while (!work.empty()) {
    Item it = work.back();
    work.pop_back();
    std::map<int, std::vector<size_t>> groups;  // by label
    std::map<int, int> byteOf;
    for (size_t k : it.keys) {
      const std::string &s = keys[k];
      const int l = s.size() == it.depth ? end : label(uint8_t(s[it.depth]));
      groups[l].push_back(k);
      byteOf[l] = s.size() == it.depth ? -1 : uint8_t(s[it.depth]);
    }
    std::vector<int> labels;
    for (auto &g : groups) labels.push_back(g.first);
    const int32_t b = da.Place(labels);
    da.base[it.node] = b;
    for (auto &g : groups) {
      const int32_t t = b + g.first;
      da.Grow(t);
      da.check[t] = it.node;
      da.last = std::max(da.last, t);
      const bool isEnd = byteOf[g.first] < 0;
      if (isEnd || (tails && g.second.size() == 1)) {
        const std::string &s = keys[g.second[0]];
        const std::string rest = isEnd ? std::string() : s.substr(it.depth + 1);
        da.base[t] = leaf(g.second[0], rest, isEnd);
      } else {
        da.base[t] = -32768;  // reserved until placed
        work.push_back({t, g.second, it.depth + 1});
      }
    }
  }
  return da;
}

// ---------------------------------------------------------------- SJLP

// One record of SJLP key data.
inline Bytes SjlpWord(uint8_t kind, const std::string &sjisOrSpecial, const Bytes &pos,
                      const Bytes &attr = {0x10, 0x20, 0x30}) {
  Bytes body;
  if (sjisOrSpecial.size() == 1 && uint8_t(sjisOrSpecial[0]) >= 0xF1 && uint8_t(sjisOrSpecial[0]) <= 0xF3) {
    body.push_back(uint8_t(sjisOrSpecial[0]));
  } else {
    body.push_back(uint8_t(sjisOrSpecial.size()));
    AppendStr(body, sjisOrSpecial);
  }
  Append(body, attr);
  body.push_back(kind);
  Append(body, pos);
  Bytes out;
  AppendV16(out, uint16_t(body.size()));
  Append(out, body);
  return out;
}
inline Bytes SjlpDivision(uint8_t position) { return Bytes{0x00, position, 0x00}; }

struct SjlpKey {
  std::string key;  // Yms bytes
  Bytes data;       // records
  uint16_t words = 1;
};

struct SjlpOptions {
  size_t keysPerBlock = 2;
  bool tails = true;
  std::string name = "\x83\x65\x83\x58\x83\x67";  // テスト
  std::string copyright = "(c) test";
};

// Yms of a kana text: 3 + (katakana - U+30A1); hiragana counts as katakana.
inline std::string Yms(const std::u16string &kana) {
  std::string out;
  for (char16_t c : kana) {
    if (c >= 0x3041 && c <= 0x3096) c = char16_t(c + 0x60);
    out.push_back(char(3 + (c - 0x30A1)));
  }
  return out;
}

inline Bytes WriteSjlp(std::vector<SjlpKey> keys, const SjlpOptions &opt = {}) {
  std::sort(keys.begin(), keys.end(), [](const SjlpKey &a, const SjlpKey &b) {
    return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  });
  Bytes body, elements;
  uint16_t daMax = 8, tailMax = 1;
  uint16_t count = 0;
  for (size_t first = 0; first < keys.size(); first += opt.keysPerBlock) {
    const size_t n = std::min(opt.keysPerBlock, keys.size() - first);
    std::vector<std::string> ks;
    for (size_t i = 0; i < n; ++i) ks.push_back(keys[first + i].key);
    Bytes tail{0};  // position 0 cannot be named by a negative base
    const auto leaf = [&](size_t k, const std::string &rest, bool) -> int32_t {
      const int32_t pos = int32_t(tail.size());
      if (rest.empty()) {
        tail.push_back(0xBF);
      } else {
        AppendStr(tail, rest);
        tail.push_back(0x01);
        tail.push_back(0x00);
      }
      const Bytes &d = keys[first + k].data;
      AppendBe16(tail, uint16_t(d.size()));
      Append(tail, d);
      return -pos;
    };
    DoubleArray da = BuildTrie(ks, [](uint8_t b) { return int(b); }, 1, opt.tails, leaf);
    Bytes arr(4 * (size_t(da.last) + 1), 0);
    PutLe16(arr, 0, uint16_t(da.last));
    for (int32_t i = 1; i <= da.last; ++i) {
      PutLe16(arr, 4 * size_t(i), uint16_t(int16_t(da.base[i])));
      PutLe16(arr, 4 * size_t(i) + 2, uint16_t(int16_t(da.check[i])));
    }
    Bytes e(22, 0);
    for (size_t i = 0; i < 8 && i < ks[0].size(); ++i) e[i] = uint8_t(ks[0][i]);
    Put32(e, 8, uint32_t(body.size()));
    Put16(e, 12, uint16_t(arr.size()));
    Put16(e, 14, uint16_t(tail.size()));
    uint16_t words = 0;
    for (size_t i = 0; i < n; ++i) words = uint16_t(words + keys[first + i].words);
    Put16(e, 16, words);
    Append(elements, e);
    Append(body, arr);
    Append(body, tail);
    daMax = std::max<uint16_t>(daMax, uint16_t(arr.size()));
    tailMax = std::max<uint16_t>(tailMax, uint16_t(tail.size()));
    ++count;
  }
  Bytes sentinel(22, 0);
  std::fill(sentinel.begin(), sentinel.begin() + 8, 0xFF);
  Append(elements, sentinel);
  ++count;
  Bytes area{0, 0, 0, 0, 0, 8, 0, 0};
  Append(area, elements);

  Bytes h(256, 0);
  std::memcpy(h.data(), "$OXTA_USER_DICT", 16);
  std::memcpy(h.data() + 16, opt.name.data(), std::min<size_t>(32, opt.name.size()));
  std::memcpy(h.data() + 48, opt.copyright.data(), std::min<size_t>(32, opt.copyright.size()));
  std::memcpy(h.data() + 80, "0100", 4);
  std::memcpy(h.data() + 84, "\x20\x26\x12\x14", 4);
  h[88] = 7;
  h[89] = 3;
  h[90] = 0x12;
  h[91] = 0x34;
  const uint32_t indexStart = 256, bodyStart = indexStart + uint32_t(area.size());
  Put32(h, 92, uint32_t(keys.size()));
  Put32(h, 96, 256);
  Put32(h, 100, indexStart);
  Put32(h, 104, bodyStart);
  Put32(h, 108, bodyStart + uint32_t(body.size()));
  Put16(h, 116, 22);
  Put16(h, 118, daMax);
  Put16(h, 120, tailMax);
  Put16(h, 122, count);
  Bytes file;
  Append(file, h);
  Append(file, area);
  Append(file, body);
  return file;
}

// ---------------------------------------------------------------- ATOK

// One word of an ATOK key.
struct AtokWord {
  std::u16string notation;  // empty: see asKana
  int asKana = -1;          // 0: the reading in hiragana, 1: in katakana (no notation stored)
  uint8_t pos = 1;          // part-of-speech byte (ATOK 8: the part-of-speech byte of kinds 1-3)
  int detail = -1;          // detail byte, when present
  uint8_t egiFlags = 0x80;  // first byte of the extended information (0x80 registered, 0x20 automatic)
  std::u16string comment;   // ATOK 14 and later
  bool deleted = false;     // listed as deleted in the key's deletion table
  // ATOK 8: control byte (kind in the low two bits; bits 2-4 the word type).
  uint8_t control = 0x11;
  std::string sjis;         // ATOK 8 notation bytes
  // ATOK 10: the two flag bytes (a.5 is set when there is a detail byte).
  uint8_t a = 0x80, b = 0;
  int grammarLen = -1;      // current ATOK: the grammar length byte, -1 for the natural one
};

enum class Design { At8, At10, At12, At14, At18, At20, Atok };

struct AtokKey {
  std::string key;  // half-width katakana (JIS X 0201) bytes
  std::vector<AtokWord> words;
};

struct AtokOptions {
  Design design = Design::At14;
  std::string version = "ATOK14";
  size_t keysPerBlock = 2;
  std::string nameSjis = "\x83\x65\x83\x58\x83\x67";  // テスト
  std::string commentSjis = "comment";                // ATOK 8 to 13
  std::u16string comment = u"コメント";               // ATOK 14 and later
  bool emptyBlockFirst = false;                       // an index element without words first
  bool tails = false;                                 // ATOK 8: byte leaves with tails
};

inline uint16_t AtokLabel(uint8_t c) { return uint16_t((c * 7 + 3) & 0xFF); }

inline Bytes AtokWordBytes(const AtokWord &w, Design d) {
  Bytes out;
  if (d == Design::At8) {
    if (w.asKana == 0) out.push_back(0xFF);
    else if (w.asKana != 1) AppendStr(out, w.sjis);
    out.push_back(w.control);
    if (w.control & 3) out.push_back(w.pos);
    if (w.control & 8) out.push_back(0x01);
    if (w.control & 4) {
      AppendVarint(out, 2);
      out.push_back('x');
      out.push_back('y');
    }
    return out;
  }
  Bytes notation;
  if (w.asKana == 1) {
  } else if (w.asKana == 0) {
    notation.push_back(0);
  } else {
    AppendUtf16Be(notation, w.notation);
  }
  if (d >= Design::At20) {
    AppendVarint(out, uint32_t(notation.size()));
  } else if (notation.size() >= 255) {
    out.push_back(255);
    out.push_back(uint8_t(notation.size()));
  } else {
    out.push_back(uint8_t(notation.size()));
  }
  Append(out, notation);
  if (d == Design::At10) {
    const uint8_t a = uint8_t(w.detail >= 0 ? (w.a | 0x20) : (w.a & ~0x20));
    out.push_back(a);
    out.push_back(w.b);
    out.push_back(w.pos);
    if (w.detail >= 0) out.push_back(uint8_t(w.detail));
    out.push_back(0xFF);
    return out;
  }
  Bytes gi;
  gi.push_back(uint8_t(w.detail >= 0 ? 0x80 : 0x00));
  gi.push_back(w.pos);
  if (w.detail >= 0) gi.push_back(uint8_t(w.detail));
  if (d == Design::Atok) {
    if (w.grammarLen >= 0) gi.resize(size_t(w.grammarLen));
    out.push_back(uint8_t(gi.size()));
  }
  Append(out, gi);
  // Extended information: field 12 (the comment) when there is one.
  uint16_t f = uint16_t(w.egiFlags << 8);
  Bytes fields;
  if (!w.comment.empty() && d >= Design::At14) {
    f |= 0x0010;  // field 12
    Bytes c;
    c.push_back(1);
    AppendVarint(c, 0);
    c.push_back(0);
    c.push_back(0x02);
    if (d >= Design::At20) AppendVarint(c, uint32_t(2 * w.comment.size()));
    else c.push_back(uint8_t(2 * w.comment.size()));
    AppendUtf16Be(c, w.comment);
    AppendVarint(fields, uint32_t(c.size()));
    Append(fields, c);
  }
  AppendBe16(out, f);
  Append(out, fields);
  out.push_back(0xFF);
  return out;
}

inline Bytes AtokKeyData(const AtokKey &k, Design d) {
  Bytes words;
  for (const AtokWord &w : k.words) Append(words, AtokWordBytes(w, d));
  Bytes out;
  if (d == Design::At8) {
    AppendVarint(out, uint32_t(words.size()));
    Append(out, words);
    return out;
  }
  if (d == Design::At10) {
    AppendBe16(out, uint16_t(words.size()));
    Append(out, words);
    return out;
  }
  bool anyDeleted = false;
  for (const AtokWord &w : k.words) anyDeleted = anyDeleted || w.deleted;
  out.push_back(anyDeleted ? 0x40 : 0x00);
  AppendVarint(out, uint32_t(k.words.size()));
  Append(out, words);
  if (anyDeleted) {
    out.push_back(0);
    out.push_back(uint8_t(k.words.size()));
    for (size_t i = 0; i < k.words.size(); ++i)
      AppendBe16(out, uint16_t(k.words[i].deleted ? (0x8000 | i) : i));
  }
  return out;
}

inline Bytes WriteAtok(std::vector<AtokKey> keys, const AtokOptions &opt) {
  std::sort(keys.begin(), keys.end(), [](const AtokKey &a, const AtokKey &b) {
    return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  });
  const Design d = opt.design;
  const bool at8 = d == Design::At8;
  const size_t hsize = d >= Design::At14 ? 1024 : 512;
  const size_t K = d >= Design::At18 ? 32 : 16;
  const size_t E = K + 14;
  Bytes table(512, 0);
  for (int c = 0; c < 256; ++c) {
    if (at8) PutLe16(table, size_t(2 * c), AtokLabel(uint8_t(c)));
    else Put16(table, size_t(2 * c), AtokLabel(uint8_t(c)));
  }
  // Blocks.
  struct Block {
    Bytes bytes;
    std::string first;
    uint16_t trie = 0, leaf = 0, word = 0;
  };
  std::vector<Block> blocks;
  if (opt.emptyBlockFirst && !at8) blocks.push_back(Block{Bytes(), std::string("\x21"), 0, 0, 0});
  for (size_t first = 0; first < keys.size(); first += opt.keysPerBlock) {
    const size_t n = std::min(opt.keysPerBlock, keys.size() - first);
    std::vector<std::string> ks;
    for (size_t i = 0; i < n; ++i) ks.push_back(keys[first + i].key);
    Block blk;
    blk.first = ks[0];
    if (at8) {
      // Cells; tails after them (word data of key ends, rest bytes of byte leaves).
      Bytes tails{0};
      std::vector<std::pair<int32_t, size_t>> ends;  // node with a key end
      const auto leaf = [&](size_t k, const std::string &rest, bool isEnd) -> int32_t {
        const int32_t pos = int32_t(tails.size());
        if (!isEnd) {
          AppendStr(tails, rest);
          tails.push_back(253);
        }
        Append(tails, AtokKeyData(keys[first + k], d));
        return -pos;
      };
      // A key whose last byte is reached keeps its words behind the terminator label.
      DoubleArray da = BuildTrie(ks, AtokLabel, AtokLabel(253), opt.tails, leaf);
      Bytes cells(4 * (size_t(da.last) + 1), 0);
      PutLe16(cells, 0, uint16_t(da.last));
      for (int32_t i = 1; i <= da.last; ++i) {
        PutLe16(cells, 4 * size_t(i), uint16_t(int16_t(da.base[i])));
        cells[4 * size_t(i) + 2] = uint8_t(da.check[i]);
        cells[4 * size_t(i) + 3] = uint8_t((da.check[i] >> 8) & 3);
      }
      // Nodes whose terminator child is a leaf: a key ends there.
      for (int32_t i = 1; i <= da.last; ++i) {
        if (da.base[i] < 0) continue;
        const int32_t t = da.base[i] + AtokLabel(253);
        if (t <= da.last && da.check[t] == i && da.base[t] < 0) cells[4 * size_t(i) + 3] |= 4;
      }
      blk.trie = uint16_t(cells.size());
      blk.leaf = uint16_t(tails.size());
      blk.bytes = cells;
      Append(blk.bytes, tails);
    } else {
      Bytes leaves, words;
      int32_t leafNo = 0;
      const auto leaf = [&](size_t k, const std::string &, bool) -> int32_t {
        const Bytes data = AtokKeyData(keys[first + k], d);
        Bytes e(8, 0);
        Put16(e, 4, uint16_t(words.size()));
        Put16(e, 6, uint16_t(data.size()));
        Append(leaves, e);
        Append(words, data);
        return -(++leafNo);
      };
      DoubleArray da = BuildTrie(ks, AtokLabel, AtokLabel(253), false, leaf);
      Bytes cells(4 * (size_t(da.last) + 1), 0);
      Put16(cells, 0, uint16_t(da.last));
      for (int32_t i = 1; i <= da.last; ++i) {
        Put16(cells, 4 * size_t(i), uint16_t(int16_t(da.base[i])));
        Put16(cells, 4 * size_t(i) + 2, uint16_t(int16_t(da.check[i])));
      }
      blk.trie = uint16_t(cells.size());
      blk.leaf = uint16_t(leaves.size());
      blk.word = uint16_t(words.size());
      blk.bytes = cells;
      Append(blk.bytes, leaves);
      Append(blk.bytes, words);
    }
    blocks.push_back(blk);
  }

  Bytes h(hsize, 0);
  std::memcpy(h.data(), "DIC", 4);
  std::memcpy(h.data() + 8, opt.version.data(), opt.version.size());
  std::memcpy(h.data() + 64, opt.nameSjis.data(), std::min<size_t>(64, opt.nameSjis.size()));
  if (at8) {
    std::memcpy(h.data() + 448, opt.commentSjis.data(), std::min<size_t>(64, opt.commentSjis.size()));
    const uint32_t tableOff = 512, indexOff = tableOff + 512, tblOff = indexOff + 2560;
    uint32_t at = tblOff + 6144;
    Bytes index(2560, 0), tbl(6144, 0);
    for (size_t i = 0; i < blocks.size(); ++i) {
      std::memcpy(index.data() + 16 * i, blocks[i].first.data(), std::min<size_t>(16, blocks[i].first.size()));
      PutLe32(tbl, 8 * i, at);
      PutLe16(tbl, 8 * i + 4, blocks[i].trie);
      PutLe16(tbl, 8 * i + 6, blocks[i].leaf);
      at += uint32_t(blocks[i].bytes.size());
    }
    for (size_t u = 0; u < 2560; u += 64) Scramble(index.data() + u);
    PutLe16(h, 132, uint16_t(tableOff));
    PutLe32(h, 140, indexOff);
    PutLe32(h, 144, tblOff);
    PutLe32(h, 148, 0x1234);
    PutLe16(h, 180, 16);
    PutLe16(h, 182, 8);
    PutLe16(h, 192, uint16_t(blocks.size()));
    PutLe16(h, 194, 7);
    Bytes file;
  Append(file, h);
    Append(file, table);
    Append(file, index);
    Append(file, tbl);
    for (const Block &b : blocks) Append(file, b.bytes);
    return file;
  }
  if (d >= Design::At14) {
    for (size_t i = 0; i < opt.comment.size() && i < 64; ++i) Put16(h, 128 + 2 * i, uint16_t(opt.comment[i]));
  } else {
    std::memcpy(h.data() + 128, opt.commentSjis.data(), std::min<size_t>(128, opt.commentSjis.size()));
  }
  const uint32_t tableOff = uint32_t(hsize), indexOff = tableOff + 512;
  const uint32_t indexSize = uint32_t(E * blocks.size());
  Bytes index(indexSize, 0);
  uint32_t at = indexOff + indexSize;
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::memcpy(index.data() + E * i, blocks[i].first.data(), std::min(K, blocks[i].first.size()));
    Put32(index, E * i + K, at);
    Put16(index, E * i + K + 4, blocks[i].trie);
    Put16(index, E * i + K + 6, blocks[i].leaf);
    Put16(index, E * i + K + 8, blocks[i].word);
    at += uint32_t(blocks[i].bytes.size());
  }
  const uint32_t tablePos = d == Design::At10 ? 280 : d == Design::At12 ? 400 : 912;
  const uint32_t indexPos = d == Design::At10 ? 336 : d == Design::At12 ? 440 : 1008;
  Put32(h, tablePos, tableOff);
  Put32(h, tablePos + 4, 512);
  Put32(h, indexPos, indexOff);
  Put32(h, indexPos + 4, indexSize);
  Put32(h, indexPos + 8, 0x11111111);
  Put32(h, indexPos + 12, 0x22222222);
  if (d >= Design::At14)
    for (size_t u = 128; u < 768; u += 64) Scramble(h.data() + u);
  Bytes file;
  Append(file, h);
  Append(file, table);
  Append(file, index);
  for (const Block &b : blocks) Append(file, b.bytes);
  return file;
}

}  // namespace foreign

#endif
