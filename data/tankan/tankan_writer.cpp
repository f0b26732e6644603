/*
 * Turns the collected kanji records into one binary image and saves it. Build first fixes the code
 * width and sorts the records by code point. It then inverts them into groups of entries, one list
 * of groups per area in ascending key order. Only when every group is known can the common block
 * size be chosen; Pack then cuts each area into blocks of that size and notes the first key of
 * each as its index. Header, indexes and blocks are joined last, with offsets filled in as each
 * part's position becomes known. Write saves the image only after Build has succeeded.
 */
#include "tankan_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "qelfile.h"
#include "qelsavefile.h"
#include "qelstr.h"
#include "qeltandic.h"
#include "qelyomi.h"

namespace zvtankan {

namespace {

using Bytes = std::vector<uint8_t>;

// Byte order (GCC 12 at -O3 warns falsely in the memcmp of std::less on byte vectors; this
// order is the same).
struct BytesLess {
  bool operator()(const Bytes &a, const Bytes &b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
  }
};

// Position, then reading bytes.
struct YomiKeyLess {
  bool operator()(const std::pair<int, Bytes> &a, const std::pair<int, Bytes> &b) const {
    return a.first != b.first ? a.first < b.first : BytesLess()(a.second, b.second);
  }
};

// High byte first, whatever the byte order of the machine; the other number helpers here build on
// the same order.
void Put16(Bytes &b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void Put32(Bytes &b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

void PutKanji(Bytes &b, uint32_t k, int width) {
  if (width == 4) Put32(b, k);
  else Put16(b, k);
}

void Set16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void Set32(uint8_t *p, uint32_t v) {
  Set16(p, v >> 16);
  Set16(p + 2, v & 0xFFFF);
}

// Text longer than the field is cut. Shorter text relies on the field being zero already, and text
// that fills the field gets no terminator.
void SetText(uint8_t *p, size_t cap, const std::string &s) {
  std::memcpy(p, s.data(), std::min(cap, s.size()));
}

// The entries under one index key, kept in one block.
struct Group {
  // Sort key of the group: a position, a radical code or a code point, depending on the area.
  uint32_t key;
  Bytes bytes;
};

struct Area {
  std::vector<uint32_t> index;  // first key of each block
  Bytes blocks;                 // count * B bytes
};

// Fills blocks greedily in the order given, so the groups must arrive in ascending key order for
// the index to ascend. An area without groups gets no block and an empty index.
bool Pack(const std::vector<Group> &groups, uint32_t blockSize, Area *area, std::string *error) {
  area->index.clear();
  area->blocks.clear();
  size_t used = blockSize;  // no block open yet
  for (const Group &g : groups) {
    if (g.bytes.size() > blockSize) {
      *error = "a group of entries does not fit one block";
      return false;
    }
    // Opens a new block when the group would cross the end. With 4096-byte blocks and groups of
    // 3000, 1000 and 200 bytes, the first two share a block (4000 used); the third would reach
    // 4200, so it starts the next one and 96 zero bytes stay behind it.
    if (used + g.bytes.size() > blockSize) {
      area->index.push_back(g.key);
      area->blocks.resize(area->blocks.size() + blockSize, 0);
      used = 0;
    }
    std::memcpy(area->blocks.data() + area->blocks.size() - blockSize + used, g.bytes.data(), g.bytes.size());
    used += g.bytes.size();
  }
  // The header stores each area's block count in 16 bits.
  if (area->index.size() > 0xFFFF) {
    *error = "too many blocks";
    return false;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> KanaToYms(const std::u16string &kana) {
  // The length limit also keeps the cast to int16_t below within range.
  if (kana.empty() || kana.size() > 32) return {};
  uint8_t out[40];
  const int16_t n = WcsToYms(reinterpret_cast<const uint16_t *>(kana.data()), static_cast<int16_t>(kana.size()),
                             out, sizeof out);
  if (n <= 0 || n > 16) return {};
  return Bytes(out, out + n);
}

bool TanWriter::Build(std::vector<uint8_t> *image, WriterStats *stats, std::string *error) const {
  WriterStats st;
  std::string err;
  // Lets the rest of the function, and Pack, set a message without testing for null.
  if (!error) error = &err;
  int width = m_options.codeWidth;
  // One kanji or variant above 0xFFFF makes every code in the file four bytes wide.
  if (width == 0) {
    width = 2;
    for (const KanjiRecord &r : m_records) {
      if (r.code > 0xFFFF) width = 4;
      for (uint32_t v : r.variants)
        if (v > 0xFFFF) width = 4;
    }
  }
  if (width != 2 && width != 4) {
    *error = "code width must be 2 or 4";
    return false;
  }

  // One record per kanji, ascending.
  std::vector<const KanjiRecord *> recs;
  std::set<uint32_t> seen;
  for (const KanjiRecord &r : m_records) {
    if (r.code == 0 || (width == 2 && r.code > 0xFFFF)) {
      *error = "a kanji outside the code width";
      return false;
    }
    if (!seen.insert(r.code).second) {
      *error = "a kanji added twice";
      return false;
    }
    // These point into m_records, which stays unchanged while this const function runs.
    recs.push_back(&r);
  }
  // The kanji lists below are filled in this order, and the information and variant groups take it
  // as their key order.
  std::sort(recs.begin(), recs.end(), [](auto *a, auto *b) { return a->code < b->code; });
  st.kanji = recs.size();

  std::vector<Group> groups[TAN_AREAS];

  // Readings: by position, then reading bytes; the kanji of one reading ascending.
  std::map<std::pair<int, Bytes>, std::vector<uint32_t>, YomiKeyLess> byYomi;
  for (const KanjiRecord *r : recs) {
    // Files a kanji once under a reading it has as both on and kun, since the kind is not part of
    // the search key.
    std::set<Bytes, BytesLess> mine;
    for (const Reading &y : r->readings) {
      if (y.kind == 2) continue;  // radical names are not searched
      const int pos = YomiPos(y.yms.data(), static_cast<int>(y.yms.size()));
      if (y.yms.empty() || y.yms.size() > 16 || pos < 0) {
        ++st.skippedReadings;
        continue;
      }
      if (mine.insert(y.yms).second) byYomi[{pos, y.yms}].push_back(r->code);
    }
  }
  st.readingKeys = byYomi.size();
  for (const auto &[key, kanji] : byYomi) {
    // The map sorts by position first, so readings of one position are neighbours and share a
    // group. Each entry is a length byte, the reading, a 16-bit count and the kanji: 2 reading
    // bytes with 3 two-byte kanji take 1 + 2 + 2 + 6 = 11 bytes.
    if (groups[TAN_YOMI].empty() || groups[TAN_YOMI].back().key != static_cast<uint32_t>(key.first))
      groups[TAN_YOMI].push_back({static_cast<uint32_t>(key.first), {}});
    Bytes &b = groups[TAN_YOMI].back().bytes;
    b.push_back(static_cast<uint8_t>(key.second.size()));
    b.insert(b.end(), key.second.begin(), key.second.end());
    if (kanji.size() > 0xFFFF) {
      *error = "too many kanji under one reading";
      return false;
    }
    Put16(b, static_cast<uint32_t>(kanji.size()));
    for (uint32_t k : kanji) PutKanji(b, k, width);
  }

  // Radicals (primary and secondary) by radical position; radical list by primary code.
  std::map<int, std::vector<uint32_t>> byBush;
  std::map<uint16_t, std::vector<const KanjiRecord *>> byList;
  for (const KanjiRecord *r : recs) {
    // Shared by both lists, so a code that is both primary and secondary files the kanji once.
    std::set<uint16_t> mine;
    for (const auto *codes : {&r->primary, &r->secondary})
      for (uint16_t c : *codes) {
        const int pos = BushPos(c);
        if (pos >= 0 && mine.insert(c).second) byBush[pos].push_back(r->code);
      }
    std::set<uint16_t> listed;
    for (uint16_t c : r->primary)
      if (c != 0 && listed.insert(c).second) byList[c].push_back(r);
  }
  auto codeGroup = [width](uint32_t key, uint16_t code, const std::vector<uint32_t> &kanji) {
    Group g{key, {}};
    Put16(g.bytes, code);
    Put16(g.bytes, static_cast<uint32_t>(kanji.size()));
    for (uint32_t k : kanji) PutKanji(g.bytes, k, width);
    return g;
  };
  for (const auto &[pos, kanji] : byBush) groups[TAN_BUSH].push_back(codeGroup(pos, g_aBush[pos], kanji));
  for (auto &[code, list] : byList) {
    // Records with stroke count 0 come first in their radical's list.
    std::stable_sort(list.begin(), list.end(), [](auto *a, auto *b) {
      return a->strokes != b->strokes ? a->strokes < b->strokes : a->code < b->code;
    });
    std::vector<uint32_t> kanji;
    for (const KanjiRecord *r : list) kanji.push_back(r->code);
    groups[TAN_BLIST].push_back(codeGroup(code, code, kanji));
  }

  // Stroke counts.
  std::map<uint16_t, std::vector<uint32_t>> byKaku;
  for (const KanjiRecord *r : recs)
    if (KakuPos(r->strokes) >= 0) byKaku[r->strokes].push_back(r->code);
  for (const auto &[kaku, kanji] : byKaku)
    groups[TAN_KAKU].push_back(codeGroup(static_cast<uint32_t>(KakuPos(kaku)), kaku, kanji));

  // Information and variants.
  for (const KanjiRecord *r : recs) {
    Bytes rec;
    PutKanji(rec, r->code, width);
    Put16(rec, r->strokes);
    Put16(rec, r->flags);
    std::vector<const Reading *> ys;
    // Unlike the reading index, this keeps radical names and readings that have no position.
    for (const Reading &y : r->readings)
      if (!y.yms.empty() && y.yms.size() <= 16 && ys.size() < 48) ys.push_back(&y);
    rec.push_back(static_cast<uint8_t>(ys.size()));
    for (const Reading *y : ys) {
      rec.push_back(y->kind);
      rec.push_back(static_cast<uint8_t>(y->yms.size()));
      rec.insert(rec.end(), y->yms.begin(), y->yms.end());
    }
    for (const auto *codes : {&r->primary, &r->secondary}) {
      const size_t n = std::min<size_t>(codes->size(), 16);
      rec.push_back(static_cast<uint8_t>(n));
      for (size_t i = 0; i < n; ++i) Put16(rec, (*codes)[i]);
    }
    // The length in front does not count its own two bytes. A two-byte kanji with one 2-byte
    // reading, one primary radical and no secondary gives 15 record bytes, so 17 in the group.
    Group g{r->code, {}};
    Put16(g.bytes, static_cast<uint32_t>(rec.size()));
    g.bytes.insert(g.bytes.end(), rec.begin(), rec.end());
    groups[TAN_SOGO].push_back(std::move(g));
    if (!r->variants.empty()) {
      const size_t n = std::min<size_t>(r->variants.size(), 16);
      Bytes v;
      PutKanji(v, r->code, width);
      v.push_back(static_cast<uint8_t>(n));
      for (size_t i = 0; i < n; ++i) PutKanji(v, r->variants[i], width);
      Group gv{r->code, {}};
      Put16(gv.bytes, static_cast<uint32_t>(v.size()));
      gv.bytes.insert(gv.bytes.end(), v.begin(), v.end());
      groups[TAN_ITAI].push_back(std::move(gv));
    }
  }

  // Block size: the least asked for, grown to the largest group.
  size_t largest = 0;
  for (const auto &area : groups)
    for (const Group &g : area) largest = std::max(largest, g.bytes.size());
  uint32_t blockSize = std::max<uint32_t>(m_options.blockSize, 16);
  // Rounds up to a multiple of 1024: a largest group of 5000 bytes gives 5120.
  if (largest > blockSize) blockSize = static_cast<uint32_t>((largest + 1023) / 1024 * 1024);
  // The size must fit 16 bits. Rounding alone can pass that limit: 65000 becomes 65536, yet the
  // group still fits a block of 65535.
  if (blockSize > 0xFFFF) {
    if (largest > 0xFFFF) {
      *error = "a group of entries is larger than the largest block";
      return false;
    }
    blockSize = 0xFFFF;
  }

  Area areas[TAN_AREAS];
  for (int a = 0; a < TAN_AREAS; ++a)
    if (!Pack(groups[a], blockSize, &areas[a], error)) return false;

  // Header, the six indexes, the six areas.
  Bytes out(TAN_HEADER_SIZE, 0);
  std::memcpy(out.data(), kTanDicMagic, sizeof kTanDicMagic);
  SetText(out.data() + TAN_OFF_NAME, 48, m_options.name);
  SetText(out.data() + TAN_OFF_COPYRIGHT, 48, m_options.copyright);
  SetText(out.data() + TAN_OFF_VERSION, 8, m_options.version);
  SetText(out.data() + TAN_OFF_DATE, 8, m_options.date);
  out[TAN_OFF_CODEWIDTH] = static_cast<uint8_t>(width);
  for (int a = 0; a < TAN_AREAS; ++a) {
    // The current end of the image is where this index starts. out.data() is fetched anew each
    // time because appending may move the buffer.
    Set32(out.data() + TAN_OFF_INDEX + 4 * a, static_cast<uint32_t>(out.size()));
    for (uint32_t k : areas[a].index) {
      // Only these two areas have code points as keys; the other keys fit 16 bits.
      if (a == TAN_SOGO || a == TAN_ITAI) PutKanji(out, k, width);
      else Put16(out, k);
    }
    Set16(out.data() + TAN_OFF_COUNTS + 2 * a, static_cast<uint32_t>(areas[a].index.size()));
    st.blocks[a] = areas[a].index.size();
  }
  for (int a = 0; a < TAN_AREAS; ++a) {
    Set32(out.data() + TAN_OFF_AREA + 4 * a, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), areas[a].blocks.begin(), areas[a].blocks.end());
  }
  Set16(out.data() + TAN_OFF_BLOCKSIZE, blockSize);
  // Offsets are stored in 32 bits. The test comes before image and stats are assigned, so a failed
  // build leaves both untouched.
  if (out.size() > 0xFFFFFFFFu) {
    *error = "the file would be too large";
    return false;
  }
  st.blockSize = blockSize;
  st.codeWidth = width;
  st.bytes = out.size();
  if (stats) *stats = st;
  *image = std::move(out);
  return true;
}

// stats is already filled if saving fails after a successful Build. The size cast below cannot
// lose bits, as Build refuses larger images.
bool TanWriter::Write(const std::string &path, WriterStats *stats, std::string *error) const {
  std::vector<uint8_t> image;
  if (!Build(&image, stats, error)) return false;
  QSaveFile save;
  if (save.Begin(path.c_str()) != 0) {
    if (error) *error = "cannot create a temporary file beside " + path;
    return false;
  }
  if (QELWriteFile(save.GetFile(), image.data(), static_cast<uint32_t>(image.size())) != QS_Success ||
      save.Commit() != 0) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace zvtankan
