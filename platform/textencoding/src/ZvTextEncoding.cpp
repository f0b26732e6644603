// Mac Japanese <-> UTF-16 over the generated tables (MacJapaneseTables.inc).
// Invariants of the tables: kSingle holds one unit per byte or kNone (lead bytes, unmapped)
// or kSeq; kDouble holds one cell per (lead, trail) pair in the same way; every kSeq cell has
// its entry in kSeqs (sorted by code); kReverse and kFallbackReverse are sorted by unit and
// hold each unit once.
#include "ZvTextEncoding.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct MacSeq {
  uint16_t code;
  uint8_t length;
  uint16_t units[5];
};

struct MacPair {
  uint16_t key;
  uint16_t value;
};

constexpr uint16_t kNone = 0xFFFE;
constexpr uint16_t kSeq = 0xFFFF;

#include "MacJapaneseTables.inc"

bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

int Find(const MacPair *table, size_t count, uint16_t key) {
  const MacPair *end = table + count;
  const MacPair *p = std::lower_bound(table, end, key, [](const MacPair &e, uint16_t k) { return e.key < k; });
  return p != end && p->key == key ? p->value : -1;
}

const MacSeq *FindSeq(uint16_t code) {
  const MacSeq *end = kSeqs + std::size(kSeqs);
  const MacSeq *p = std::lower_bound(kSeqs, end, code, [](const MacSeq &e, uint16_t c) { return e.code < c; });
  return p != end && p->code == code ? p : nullptr;
}

// The units of one character, or 0 when it has none. `units` points into the tables or `one`.
size_t Lookup(ZvMacJapaneseVariant variant, uint16_t code, uint16_t *one, const uint16_t **units) {
  uint16_t cell;
  if (code <= 0xFF) {
    cell = kSingle[code];
  } else {
    uint8_t lead = static_cast<uint8_t>(code >> 8), trail = static_cast<uint8_t>(code);
    if (!IsTrail(trail)) return 0;
    int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
    int col = trail < 0x7F ? trail - 0x40 : trail - 0x41;
    cell = kDouble[row * 188 + col];
    if (cell == kNone && variant == ZvMacJapanesePostScriptScrnVariant) {
      int u = Find(kFallback, std::size(kFallback), code);
      if (u >= 0) cell = static_cast<uint16_t>(u);
    }
  }
  if (cell == kNone) return 0;
  if (cell == kSeq) {
    const MacSeq *s = FindSeq(code);
    if (!s) return 0;
    *units = s->units;
    return s->length;
  }
  *one = cell;
  *units = one;
  return 1;
}

// Units of kana, kanji and the full-width forms read straight from a table made from
// kReverse: the code, kDirectNone for none, kDirectSeq for a unit that begins a sequence
// (those go the sequence search).
constexpr uint16_t kDirectNone = 0xFFFF;
constexpr uint16_t kDirectSeq = 0xFFFE;
constexpr uint16_t kDirectLowFirst = 0x3000, kDirectLowEnd = 0xA000, kDirectHighFirst = 0xFF00;
constexpr size_t kDirectLow = kDirectLowEnd - kDirectLowFirst;

struct DirectTable {
  uint16_t cell[kDirectLow + (0x10000 - kDirectHighFirst)];

  DirectTable() {
    std::fill(std::begin(cell), std::end(cell), kDirectNone);
    for (const MacPair &p : kReverse)
      if (uint16_t *c = At(p.key)) *c = p.value;
    for (const MacSeq &q : kSeqs)
      if (uint16_t *c = At(q.units[0])) *c = kDirectSeq;
  }
  uint16_t *At(uint16_t u) {
    if (u >= kDirectLowFirst && u < kDirectLowEnd) return &cell[u - kDirectLowFirst];
    if (u >= kDirectHighFirst) return &cell[kDirectLow + (u - kDirectHighFirst)];
    return nullptr;
  }
};

// The table's cell for u, or kDirectSeq outside its ranges.
uint16_t Direct(uint16_t u) {
  static DirectTable table;  // made at the first call (thread-safe)
  const uint16_t *c = table.At(u);
  return c ? *c : kDirectSeq;
}

void Report(size_t *srcRead, size_t read, size_t *dstWritten, size_t written) {
  if (srcRead) *srcRead = read;
  if (dstWritten) *dstWritten = written;
}

}  // namespace

extern "C" ZvTECStatus ZvConvertMacJapaneseToUnicode(ZvMacJapaneseVariant variant, const uint8_t *src,
                                                     size_t srcLen, uint16_t *dst, size_t dstCapacity,
                                                     size_t *srcRead, size_t *dstWritten) {
  Report(srcRead, 0, dstWritten, 0);
  if ((!src && srcLen) || (!dst && dstCapacity) ||
      (variant != ZvMacJapaneseStandardVariant && variant != ZvMacJapanesePostScriptScrnVariant))
    return ZvTECBadArgument;
  size_t i = 0, o = 0;
  ZvTECStatus status = ZvTECNoErr;
  while (i < srcLen) {
    uint16_t code = src[i];
    size_t bytes = 1;
    if (IsLead(src[i])) {
      if (i + 1 >= srcLen) {
        status = ZvTECPartialChar;
        break;
      }
      code = static_cast<uint16_t>(code << 8 | src[i + 1]);
      bytes = 2;
    }
    uint16_t one;
    const uint16_t *units = nullptr;
    size_t n = Lookup(variant, code, &one, &units);
    if (n == 0) {
      status = ZvTECUnmappableElement;
      break;
    }
    if (dstCapacity - o < n) {
      status = ZvTECOutputBufferFull;
      break;
    }
    std::memcpy(dst + o, units, n * sizeof(uint16_t));
    o += n;
    i += bytes;
  }
  Report(srcRead, i, dstWritten, o);
  return status;
}

extern "C" ZvTECStatus ZvConvertUnicodeToMacJapanese(ZvMacJapaneseVariant variant, const uint16_t *src,
                                                     size_t srcLen, uint8_t *dst, size_t dstCapacity,
                                                     size_t *srcRead, size_t *dstWritten) {
  Report(srcRead, 0, dstWritten, 0);
  if ((!src && srcLen) || (!dst && dstCapacity) ||
      (variant != ZvMacJapaneseStandardVariant && variant != ZvMacJapanesePostScriptScrnVariant))
    return ZvTECBadArgument;
  size_t i = 0, o = 0;
  ZvTECStatus status = ZvTECNoErr;
  while (i < srcLen) {
    uint16_t u = src[i];
    int code = -1;
    size_t used = 1;
    const uint16_t direct = Direct(u);
    if (direct != kDirectSeq) {
      if (direct != kDirectNone) code = direct;
    } else {
      // Sequences starting with this unit, longest first.
      const uint16_t *first = kSeqByFirst, *last = kSeqByFirst + std::size(kSeqByFirst);
      const uint16_t *p =
          std::lower_bound(first, last, u, [](uint16_t idx, uint16_t k) { return kSeqs[idx].units[0] < k; });
      for (; p != last && kSeqs[*p].units[0] == u; ++p) {
        const MacSeq &s = kSeqs[*p];
        if (s.length <= srcLen - i && std::equal(s.units, s.units + s.length, src + i)) {
          code = s.code;
          used = s.length;
          break;
        }
      }
      if (code < 0) code = Find(kReverse, std::size(kReverse), u);
    }
    if (code < 0 && variant == ZvMacJapanesePostScriptScrnVariant)
      code = Find(kFallbackReverse, std::size(kFallbackReverse), u);
    if (code < 0) {
      status = ZvTECUnmappableElement;
      break;
    }
    size_t bytes = code > 0xFF ? 2 : 1;
    if (dstCapacity - o < bytes) {
      status = ZvTECOutputBufferFull;
      break;
    }
    if (bytes == 2) dst[o++] = static_cast<uint8_t>(code >> 8);
    dst[o++] = static_cast<uint8_t>(code);
    i += used;
  }
  Report(srcRead, i, dstWritten, o);
  return status;
}
