/*
 * Maps characters to glyphs and back through the subtables of a 'cmap' table. A VoFCMapSubTable
 * reads its record and format when built and fetches the rest from the table through its `cmap`
 * pointer, so the table has to outlive it. Forward look-ups branch on the format to one reader
 * each; reverse look-ups go through visit, a walker that nth and count share. VoFontCMapTable
 * chooses a main Unicode subtable and a format-14 variation subtable once, on first use, and
 * combines their answers. Glyph 0 means "not found" throughout.
 */
#include "VoFontCMapTable.h"

#include "ZvCFUtil.h"
#include "ZvLog.h"
#include "ZvUnicode.h"

namespace {

const char kTag[] = "VoFont";

// Callers make sure that c is at most 0x10FFFF; a larger number has no surrogate pair.
void appendUTF16(std::u16string &s, uint32_t c) {
  if (c >= 0x10000) {
    s.push_back(ZvHighSurrogate(c));
    s.push_back(ZvLowSurrogate(c));
  } else {
    s.push_back(static_cast<char16_t>(c));
  }
}

// The code of 2 or 4 bytes for formats 10 and 12: a unit, or a surrogate pair.
uint32_t unicodeCode(const uint8_t *b, uint8_t length) {
  uint32_t first = ZvLoadBE16(b);
  // Only the first unit decides. Four bytes that do not begin with a high surrogate are read as
  // that first unit alone, and the other two are ignored.
  if (length == 4 && b[0] >= 0xD8 && b[0] <= 0xDB) return ZvSurrogatePair(first, ZvLoadBE16(b + 2));
  return first;
}

// Records that fit() has already placed inside the view are read with the bare loads.

// Binary search of 12-byte groups (startCharCode, endCharCode, startGlyphID), ascending and
// disjoint; `count` is the number of groups that lie in the view. Branch-free: the last
// group that starts at or below the code is found with conditional moves, then its end is
// checked.
uint32_t searchGroups(VoFontBytes t, uint64_t groups, uint64_t count, uint32_t code) {
  if (count == 0) return 0;
  const uint8_t *base = t.data() + groups;
  size_t lo = 0;
  // The wanted group stays within the n groups from lo on. The number of rounds depends only on
  // the count: 5 groups shrink to 3, 2 and 1.
  for (size_t n = count; n > 1;) {
    const size_t half = n / 2;
    lo = ZvLoadBE32(base + 12 * (lo + half)) <= code ? lo + half : lo;
    n -= half;
  }
  const uint8_t *g = base + 12 * lo;
  const uint32_t start = ZvLoadBE32(g);
  // The first test is needed for a code below every group, where lo has stayed at 0 without a
  // match; the second catches codes in the gap after a group.
  if (code < start || code > ZvLoadBE32(g + 4)) return 0;
  // A group maps consecutive codes to consecutive glyphs: for 0x41 to 0x5A starting at glyph 10,
  // code 0x43 is glyph 12.
  return ZvLoadBE32(g + 8) + (code - start);
}

// Format-14 records lie in ascending order of their key (the selector of an 11-byte
// variation selector record, the start of a 4-byte default range, the value of a 5-byte
// non-default mapping), each key a 24-bit number at the start of its record (every record
// has 4 bytes or more: the key is read as the top of a 32-bit load).
uint32_t key24(const uint8_t *record) { return ZvLoadBE32(record) >> 8; }

// The searches below are branch-free: the steps depend on `count` alone, each one a
// conditional move, so that a look-up costs no mispredicted branches.

// The index of the first of `count` records whose key is above `key`.
size_t upperBound24(const uint8_t *records, size_t size, size_t count, uint32_t key) {
  if (count == 0) return 0;
  size_t lo = 0;
  for (size_t n = count; n > 1;) {
    const size_t half = n / 2;
    lo = key24(records + size * (lo + half)) <= key ? lo + half : lo;
    n -= half;
  }
  // The loop never compares record 0, so the record it ends on is tested here. With keys 10, 20,
  // 30 and key 20 it ends on index 1 and the result is 2; a key of 5 gives 0.
  return lo + (key24(records + size * lo) <= key);
}

// The index of the first of `count` records whose key is not below `key`.
size_t lowerBound24(const uint8_t *records, size_t size, size_t count, uint32_t key) {
  if (count == 0) return 0;
  size_t lo = 0;
  for (size_t n = count; n > 1;) {
    const size_t half = n / 2;
    lo = key24(records + size * (lo + half)) < key ? lo + half : lo;
    n -= half;
  }
  // With keys 10, 20, 30 and key 20 the loop stays on index 0 and the result is 1. Among equal
  // keys this is the first one, from which varSelectorForGlyph walks on. A key above all of them
  // gives `count`, so callers test for that before they read a record.
  return lo + (key24(records + size * lo) < key);
}

// The position of the highest set bit: 5 gives 2, and 0 gives -1.
int floorLog2(uint32_t v) {
  int e = -1;
  while (v) v >>= 1, ++e;
  return e;
}

}  // namespace

// ---- VoFCMapSubTable

VoFCMapSubTable::VoFCMapSubTable(VoFontCMapTable *table, uint16_t encodingIndex) : cmap(table) {
  VoFontBytes t = cmap->bytes();
  // The encoding records have 8 bytes each and follow the 4 bytes of version and count.
  uint64_t record = 4 + 8 * static_cast<uint64_t>(encodingIndex);
  _platformID = t.u16(record);
  _scriptID = t.u16(record + 2);
  _offset = t.u32(record + 4);
  _format = t.u16(_offset);
  // The older formats have 16-bit length and language fields; formats 8, 10 and 12 have 32-bit
  // ones that start 2 bytes later. For other formats, 14 among them, neither field is read.
  switch (_format) {
    case 0:
    case 2:
    case 4:
    case 6:
      _length = t.u16(static_cast<uint64_t>(_offset) + 2);
      _language = t.u16(static_cast<uint64_t>(_offset) + 4);
      break;
    case 8:
    case 10:
    case 12:
      _length = t.u32(static_cast<uint64_t>(_offset) + 4);
      _language = t.u32(static_cast<uint64_t>(_offset) + 8);
      break;
    default:
      break;
  }
}

TextEncoding VoFCMapSubTable::textEncoding() const {
  return VoFontCMapTable::textEncodingForPlatform(_platformID, _scriptID);
}

CFStringEncoding VoFCMapSubTable::stringEncoding() const { return textEncoding(); }

// textEncodingForPlatform gives the base 0x100 for platform 0 except scripts 1 and 2, and for
// platform 3 with scripts 1 and 10.
bool VoFCMapSubTable::isUnicode() const { return GetTextEncodingBase(textEncoding()) == 0x100; }

// `bytes` holds one character code, high byte first, in as many bytes as the format uses. A format
// without a reader here gives 0.
uint32_t VoFCMapSubTable::glyphForBytes(const uint8_t *bytes, uint8_t length) {
  if (!bytes && length) return 0;
  switch (_format) {
    case 0: return glyphInFormat0ForBytes(bytes, length);
    case 2: return glyphInFormat2ForBytes(bytes, length);
    case 4: return glyphInFormat4ForBytes(bytes, length);
    case 6: return glyphInFormat6ForBytes(bytes, length);
    case 8: return glyphInFormat8ForBytes(bytes, length);
    case 10: return glyphInFormat10ForBytes(bytes, length);
    case 12: return glyphInFormat12ForBytes(bytes, length);
    case 14: return glyphInFormat14ForBytes(bytes, length);
    default: return 0;
  }
}

uint32_t VoFCMapSubTable::glyphInFormat0ForBytes(const uint8_t *bytes, uint8_t length) {
  if (!bytes || length != 1) return 0;
  // A 6-byte header, then one glyph byte for each of the 256 codes.
  return cmap->bytes().u8(static_cast<uint64_t>(_offset) + 6 + bytes[0]);
}

uint32_t VoFCMapSubTable::glyphInFormat2ForBytes(const uint8_t *bytes, uint8_t length) {
  if (!bytes || (length != 1 && length != 2)) return 0;
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  // The 256 keys hold the number of a sub-header times 8. Key 0 marks a byte that is a whole code
  // by itself; another key marks the first byte of a two-byte code.
  uint32_t key = t.u16(o + 6 + 2 * bytes[0]) / 8u;
  uint32_t byte = bytes[0];
  if (key != 0) {
    if (length != 2) return 0;
    byte = bytes[1];
  }
  // The sub-headers follow the 6-byte header and 256 two-byte keys: 6 + 512 = 518.
  uint64_t sub = o + 518 + 8 * static_cast<uint64_t>(key);
  uint32_t firstCode = t.u16(sub), entryCount = t.u16(sub + 2);
  if (byte < firstCode || byte >= firstCode + entryCount) return 0;
  // The range offset counts from its own position, sub + 6, and not from the start of the
  // subtable.
  uint32_t v = t.u16(sub + 6 + t.u16(sub + 6) + 2 * static_cast<uint64_t>(byte - firstCode));
  // A stored 0 stays 0, as adding the delta would turn a missing glyph into a real one. Other sums
  // wrap at 16 bits, which makes a delta of 0xFFFF work as -1.
  return v == 0 ? 0 : (v + t.u16(sub + 4)) & 0xFFFF;
}

uint32_t VoFCMapSubTable::glyphInFormat4ForBytes(const uint8_t *bytes, uint8_t length) {
  if (!bytes || (length != 1 && length != 2)) return 0;
  uint32_t code = length == 1 ? bytes[0] : static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  uint32_t segCountX2 = t.u16(o + 6), segCount = segCountX2 / 2;
  if (segCount == 0) return 0;
  int e = floorLog2(segCount);
  // The header repeats the segment count in three search fields, and a subtable in which they
  // disagree is refused. Five segments need e = 2, a searchRange of 8 and a last field of 10 - 8 =
  // 2.
  uint16_t searchRange = static_cast<uint16_t>(2u << e);
  if (t.u16(o + 8) != searchRange || t.u16(o + 10) != e ||
      t.u16(o + 12) != static_cast<uint16_t>(segCountX2 - searchRange)) {
    ZvLog(ZvLogInfo, kTag, "invalid parameter");
    return 0;
  }
  // Four parallel arrays, one 16-bit entry per segment in each. The extra 2 skips the padding word
  // between the end codes and the start codes.
  uint64_t endCodes = o + 14, startCodes = endCodes + segCountX2 + 2, deltas = startCodes + segCountX2,
           rangeOffsets = deltas + segCountX2;
  int32_t lo = 0, hi = static_cast<int32_t>(segCount) - 1;
  // Looks for the segment that ends at or after the code and starts at or before it. A code in a
  // gap between segments narrows the interval to nothing and gives 0.
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    uint64_t at = 2 * static_cast<uint64_t>(mid);
    if (code > t.u16(endCodes + at)) {
      lo = mid + 1;
    } else if (code >= t.u16(startCodes + at)) {
      uint32_t delta = t.u16(deltas + at);
      uint32_t rangeOffset = t.u16(rangeOffsets + at) & ~1u;
      // Without a range offset the delta alone gives the glyph: code 65 with delta 0xFFC4, which
      // is -60, is glyph 5.
      if (rangeOffset == 0) return (code + delta) & 0xFFFF;
      // The offset counts from the segment's own entry in the rangeOffsets array. For an entry at
      // 200 with offset 8, the third code after the start is read at 200 + 8 + 6 = 214.
      uint32_t v = t.u16(rangeOffsets + at + rangeOffset + 2 * static_cast<uint64_t>(code - t.u16(startCodes + at)));
      return v == 0 ? 0 : (v + delta) & 0xFFFF;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}

uint32_t VoFCMapSubTable::glyphInFormat6ForBytes(const uint8_t *bytes, uint8_t length) {
  // Null bytes or a length other than 1 or 2 leave the code at 0, which is then looked up like any
  // other.
  uint32_t code = 0;
  if (bytes && length == 1) code = bytes[0];
  if (bytes && length == 2) code = static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  uint32_t firstCode = t.u16(o + 6), entryCount = t.u16(o + 8);
  if (code < firstCode || code >= firstCode + entryCount) return 0;
  return t.u16(o + 10 + 2 * static_cast<uint64_t>(code - firstCode));
}

uint32_t VoFCMapSubTable::glyphInFormat8ForBytes(const uint8_t *bytes, uint8_t length) {
  if (!bytes || (length != 2 && length != 4)) return 0;
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  uint32_t c = static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
  uint32_t code = c;
  // One bit for each 16-bit value, highest bit first, tells whether that value is the first half
  // of a 32-bit code. Such a value needs all 4 bytes; for others only the first 2 are used.
  if ((t.u8(o + 12 + c / 8) >> (7 - (c & 7))) & 1) {
    if (length != 4) return 0;
    code = c << 16 | static_cast<uint32_t>(bytes[2] << 8 | bytes[3]);
  }
  // The bits take 65536 / 8 = 8192 bytes from offset 12, so the group count is at 8204 and the
  // groups begin at 8208.
  uint64_t groups = o + 8208;
  return searchGroups(t, groups, t.fit(groups, 12, t.u32(o + 8204)), code);
}

uint32_t VoFCMapSubTable::glyphInFormat10ForBytes(const uint8_t *bytes, uint8_t length) {
  if (!bytes || (length != 2 && length != 4)) return 0;
  uint32_t code = length == 2 ? static_cast<uint32_t>(bytes[0] << 8 | bytes[1]) : 0;
  if (length == 4) {
    uint32_t first = static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
    // Four bytes are either a surrogate pair or a first unit whose followers are ignored.
    code = ZvIsHighSurrogate(first) ? ZvSurrogatePair(first, static_cast<uint32_t>(bytes[2] << 8 | bytes[3]))
                                              : first;
  }
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  // Held in 64 bits so that start + count cannot wrap and let a code outside the array through.
  uint64_t start = t.u32(o + 12), count = t.u32(o + 16);
  if (code < start || code >= start + count) return 0;
  return t.u16(o + 20 + 2 * (code - start));
}

uint32_t VoFCMapSubTable::glyphInFormat12ForBytes(const uint8_t *bytes, uint8_t length) {
  if (!bytes || (length != 2 && length != 4)) return 0;
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset, groups = o + 16;
  // searchGroups reads without bounds checks, so the stored count is first cut down to the groups
  // that lie inside the table.
  return searchGroups(t, groups, t.fit(groups, 12, t.u32(o + 12)), unicodeCode(bytes, length));
}

// Expects UTF-16 bytes for a base character and a variation selector, each one unit or a pair. 84
// 5B DB 40 DD 00 is U+845B followed by U+E0100: 2 bytes are used after the base and 6 after the
// selector, which matches the length.
uint32_t VoFCMapSubTable::glyphInFormat14ForBytes(const uint8_t *bytes, uint8_t length) {
  if (!bytes || length < 4) return 0;
  uint32_t used = 2;
  uint32_t base = static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
  if (bytes[0] >= 0xD8 && bytes[0] <= 0xDB) {
    base = ZvSurrogatePair(base, static_cast<uint32_t>(bytes[2] << 8 | bytes[3]));
    used = 4;
  }
  uint32_t selector = 0;
  if (length - used >= 2) {
    selector = static_cast<uint32_t>(bytes[used] << 8 | bytes[used + 1]);
    // The selector is joined only if both halves are surrogates; otherwise its first unit stands
    // alone, and the check of the length below refuses whatever follows.
    if (bytes[used] >= 0xD8 && bytes[used] <= 0xDB && length - used >= 4 && bytes[used + 2] >= 0xDC &&
        bytes[used + 2] <= 0xDF) {
      selector = ZvSurrogatePair(selector, static_cast<uint32_t>(bytes[used + 2] << 8 | bytes[used + 3]));
      used += 4;
    } else {
      used += 2;
    }
  }
  if (length != used) return 0;
  // With a default glyph of 0, a sequence that should use the base character's usual glyph answers
  // 0 as well. The table's glyphForUnicode relies on this and keeps the main subtable's glyph.
  return glyphForUTF32Character(base, selector, 0);
}

// Adds the argument and encoding checks that glyphForUnits leaves to its callers.
uint32_t VoFCMapSubTable::glyphForUnicode(const UniChar *units, CFIndex count) {
  if (!units || count <= 0 || count > 255 || !isUnicode()) return 0;
  return glyphForUnits(units, count);
}

uint32_t VoFCMapSubTable::glyphForUnits(const UniChar *units, CFIndex count) {
  // One character in the main formats: its code straight from the units, as the byte path
  // below would read it.
  if (_format == 12 && count <= 2) {
    uint32_t code = units[0];
    // Two units that begin with no high surrogate are looked up as the first one alone. A base
    // character followed by a selector thus still finds the base glyph here.
    if (count == 2 && ZvIsHighSurrogate(code)) code = ZvSurrogatePair(code, units[1]);
    VoFontBytes t = cmap->bytes();
    uint64_t groups = static_cast<uint64_t>(_offset) + 16;
    return searchGroups(t, groups, t.fit(groups, 12, t.u32(static_cast<uint64_t>(_offset) + 12)), code);
  }
  if (_format == 14 && count < 2) return 0;  // fewer than 4 bytes
  uint8_t bytes[510];
  // The format readers expect big-endian codes, whatever the byte order of the machine.
  for (CFIndex i = 0; i < count; ++i) ZvStoreBE16(bytes + 2 * i, units[i]);
  return glyphForBytes(bytes, static_cast<uint8_t>(2 * count));
}

// Byte codes are in the encoding of the subtable's record and have to be decoded; the other kinds
// already hold code points. An empty string means that the mapping has no text.
std::u16string VoFCMapSubTable::stringOf(const Mapping &m) const {
  std::u16string s;
  switch (m.kind) {
    case Mapping::kByte:
    case Mapping::kTwoBytes: {
      uint8_t b[2];
      ZvStoreBE16(b, m.code);
      bool one = m.kind == Mapping::kByte;
      // The code is stored as two bytes, high byte first, so a one-byte code sits in the second:
      // 0x41 is 00 41. A failed decoding may have left something in s, hence the clear.
      if (!ZvCFDecodeBytes(one ? b + 1 : b, one ? 1 : 2, stringEncoding(), s)) s.clear();
      break;
    }
    case Mapping::kCodePoint:
      if (m.code <= 0x10FFFF) appendUTF16(s, m.code);
      break;
    case Mapping::kSequence:
      if (m.code <= 0x10FFFF && m.selector <= 0x10FFFF) {
        appendUTF16(s, m.code);
        appendUTF16(s, m.selector);
      }
      break;
  }
  return s;
}

// Calls visit(mapping) for every mapping to `glyph` in the format's order, until it
// answers true.
template <class Visit>
void VoFCMapSubTable::visit(uint16_t format, uint16_t glyph, Visit &&visitor) {
  // Glyph 0 stands for missing characters, so no code is reported for it.
  if (glyph == 0) return;
  // The scope lasts for the whole walk. The spend() calls below run under it, and a false answer
  // ends the walk early; the visitor then has seen only part of the mappings.
  VoFontTable::WorkScope scope(*cmap);
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  switch (format) {
    case 0:
      if (glyph > 255) return;
      for (uint32_t code = 0; code < 256; ++code)
        if (t.u8(o + 6 + code) == glyph && visitor(Mapping{Mapping::kByte, code, 0})) return;
      return;
    case 2:
      for (uint32_t high = 0; high < 256; ++high) {
        uint32_t key = t.u16(o + 6 + 2 * high) / 8u;
        uint64_t sub = o + 518 + 8 * static_cast<uint64_t>(key);
        uint32_t firstCode = t.u16(sub), entryCount = t.u16(sub + 2), delta = t.u16(sub + 4);
        uint64_t glyphs = sub + 6 + t.u16(sub + 6);
        // The same arithmetic as glyphInFormat2ForBytes, with the sub-header read once for all of
        // its second bytes.
        auto glyphOf = [&](uint32_t byte) -> uint32_t {
          if (byte < firstCode || byte >= firstCode + entryCount) return 0;
          uint32_t v = t.u16(glyphs + 2 * static_cast<uint64_t>(byte - firstCode));
          return v == 0 ? 0 : (v + delta) & 0xFFFF;
        };
        // Key 0: the byte is itself a one-byte code, so there is no second byte to try.
        if (key == 0) {
          if (glyphOf(high) == glyph && visitor(Mapping{Mapping::kByte, high, 0})) return;
          continue;
        }
        // A second byte above 255 cannot occur in a code.
        for (uint32_t low = firstCode; low < firstCode + entryCount && low < 256; ++low) {
          if (!cmap->spend()) return;
          if (glyphOf(low) == glyph && visitor(Mapping{Mapping::kTwoBytes, high << 8 | low, 0})) return;
        }
      }
      return;
    case 4: {
      uint32_t segCountX2 = t.u16(o + 6);
      if (segCountX2 < 2) return;
      uint32_t segCount = segCountX2 / 2;
      uint64_t endCodes = o + 14, startCodes = endCodes + segCountX2 + 2, deltas = startCodes + segCountX2,
               rangeOffsets = deltas + segCountX2;
      // Segments are ascending and disjoint; codes an earlier segment covered are not
      // walked again, which bounds the walk to 65536 codes.
      uint32_t nextCode = 0;
      for (uint32_t s = 0; s < segCount && nextCode <= 0xFFFF; ++s) {
        uint64_t at = 2 * static_cast<uint64_t>(s);
        uint32_t start = t.u16(startCodes + at), end = t.u16(endCodes + at);
        // Skips a segment that ends before it starts and one whose codes have all been covered.
        if (end < start || end < nextCode) continue;
        uint32_t from = start > nextCode ? start : nextCode;
        // An end code of 0xFFFF makes this 0x10000, which stops the outer loop.
        nextCode = end + 1;
        uint32_t delta = t.u16(deltas + at);
        uint32_t rangeOffset = t.u16(rangeOffsets + at) & ~1u;
        if (rangeOffset == 0) {
          // Turns the forward step around, so only one code per segment can fit: glyph 5 with
          // delta 0xFFC4 is code 5 + 60 = 65. Code 0 is not reported.
          uint32_t code = (glyph - delta) & 0xFFFF;
          if (code != 0 && code >= from && code <= end && visitor(Mapping{Mapping::kCodePoint, code, 0})) return;
          continue;
        }
        for (uint32_t code = from; code <= end; ++code) {
          if (!cmap->spend()) return;
          // Counts from the segment's start, even if the walk begins later: with start 100 and
          // from 105 the first entry read is number 5.
          uint32_t v = t.u16(rangeOffsets + at + rangeOffset + 2 * static_cast<uint64_t>(code - start));
          if (v != 0 && ((v + delta) & 0xFFFF) == glyph && visitor(Mapping{Mapping::kCodePoint, code, 0})) return;
        }
      }
      return;
    }
    case 6: {
      uint32_t firstCode = t.u16(o + 6);
      uint64_t entries = t.fit(o + 10, 2, t.u16(o + 8));
      for (uint64_t e = 0; e < entries; ++e) {
        uint32_t code = firstCode + static_cast<uint32_t>(e);
        // Codes of this format have at most 16 bits; entries that would run past 0xFFFF are left
        // out.
        if (code > 0xFFFF) return;
        // The size of the code follows from its value, and stringOf later decodes that many bytes.
        if (t.u16(o + 10 + 2 * e) == glyph &&
            visitor(Mapping{code <= 255 ? Mapping::kByte : Mapping::kTwoBytes, code, 0}))
          return;
      }
      return;
    }
    case 8:
    case 12: {
      uint64_t groups = o + (format == 8 ? 8208 : 16);
      uint64_t n = t.fit(groups, 12, t.u32(o + (format == 8 ? 8204 : 12)));
      for (uint64_t i = 0; i < n; ++i) {
        if (!cmap->spend()) return;
        uint64_t g = groups + 12 * i;
        uint32_t start = t.u32(g), end = t.u32(g + 4), startGlyph = t.u32(g + 8);
        // A group that ends before it starts goes first, because the last comparison would wrap on
        // it. The glyph has to lie no further into the group than its last code does.
        if (end < start || glyph < startGlyph || glyph - startGlyph > end - start) continue;
        // Each group yields at most one code: glyph 12 in a group 0x41 to 0x5A starting at glyph
        // 10 is 0x43.
        uint32_t code = start + (glyph - startGlyph);
        if (visitor(Mapping{Mapping::kCodePoint, code, 0})) return;
      }
      return;
    }
    case 10: {
      uint64_t start = t.u32(o + 12);
      uint64_t n = t.fit(o + 20, 2, t.u32(o + 16));
      for (uint64_t e = 0; e < n; ++e) {
        if (!cmap->spend()) return;
        if (t.u16(o + 20 + 2 * e) == glyph &&
            visitor(Mapping{Mapping::kCodePoint, static_cast<uint32_t>(start + e), 0}))
          return;
      }
      return;
    }
    case 14: {
      // Each 11-byte record holds a 24-bit selector, then at +3 and +7 the 32-bit offsets of its
      // default ranges and its non-default mappings.
      uint64_t records = t.fit(o + 10, 11, t.u32(o + 6));
      for (uint64_t r = 0; r < records; ++r) {
        uint64_t record = o + 10 + 11 * r;
        uint32_t selector = t.u24(record), nonDefault = t.u32(record + 7);
        // An offset of 0 means that there is no such table; following it would read the subtable's
        // own header as mappings. Default ranges are not visited, since they name no glyph.
        if (nonDefault == 0) continue;
        uint64_t table = o + nonDefault;
        uint64_t n = t.fit(table + 4, 5, t.u32(table));
        for (uint64_t m = 0; m < n; ++m) {
          if (!cmap->spend()) return;
          uint64_t at = table + 4 + 5 * m;
          if (t.u16(at + 3) == glyph && visitor(Mapping{Mapping::kSequence, t.u24(at), selector})) return;
        }
      }
      return;
    }
    default:
      return;
  }
}

// Counts from 0: for index 2 the visitor passes over two mappings and takes the third. An empty
// result can mean too few mappings or a mapping without text; stringForGlyph of the table tells
// them apart with countForGlyph.
std::u16string VoFCMapSubTable::nth(uint16_t format, uint16_t glyph, CFIndex index) {
  std::u16string s;
  if (index < 0) return s;
  CFIndex seen = 0;
  visit(format, glyph, [&](const Mapping &m) {
    if (seen++ < index) return false;
    // A format-12 mapping from code point 0 has no string.
    if (!(format == 12 && m.code == 0)) s = stringOf(m);
    return true;
  });
  return s;
}

CFIndex VoFCMapSubTable::count(uint16_t format, uint16_t glyph) {
  CFIndex n = 0;
  visit(format, glyph, [&](const Mapping &) {
    ++n;
    // Never stops the walk, so the count includes mappings that stringOf cannot turn into text.
    return false;
  });
  return n;
}

// The formats visit() walks.
static bool reverseFormat(uint16_t format) {
  switch (format) {
    case 0:
    case 2:
    case 4:
    case 6:
    case 8:
    case 10:
    case 12:
    case 14: return true;
    default: return false;
  }
}

std::u16string VoFCMapSubTable::stringForGlyph(uint16_t glyph, CFIndex index) {
  return reverseFormat(_format) ? nth(_format, glyph, index) : std::u16string();
}

CFIndex VoFCMapSubTable::countForGlyph(uint16_t glyph) { return reverseFormat(_format) ? count(_format, glyph) : 0; }

bool VoFCMapSubTable::inDefaultRanges(VoFontBytes t, uint64_t at, uint32_t character) {
  // The table begins with a 32-bit count. Each range is a 24-bit first character and one byte for
  // the number of characters after it.
  size_t n = static_cast<size_t>(t.fit(at + 4, 4, t.u32(at)));
  if (n == 0) return false;
  // The last range that begins at or below the character is the one that may hold it.
  const uint8_t *ranges = t.data() + at + 4;
  // i is the number of ranges that begin at or below the character, so the candidate is i - 1 and
  // 0 means that the character lies before them all.
  size_t i = upperBound24(ranges, 4, n, character);
  if (i == 0) return false;
  const uint8_t *r = ranges + 4 * (i - 1);
  // A range 0x4E00 with an extra count of 3 holds 0x4E00 to 0x4E03.
  return character <= ZvLoadBE24(r) + r[3];
}

// The glyph of the non-default mapping of `character` in the table at `at`, or nothing.
static std::optional<uint16_t> nonDefaultGlyph(VoFontBytes t, uint64_t at, uint32_t character) {
  size_t n = static_cast<size_t>(t.fit(at + 4, 5, t.u32(at)));
  if (n == 0) return std::nullopt;
  const uint8_t *mappings = t.data() + at + 4;
  size_t i = lowerBound24(mappings, 5, n, character);
  // The search stops at the first mapping not below the character, which may be past the end or
  // belong to a higher character.
  if (i == n || ZvLoadBE24(mappings + 5 * i) != character) return std::nullopt;
  return static_cast<uint16_t>(ZvLoadBE16(mappings + 5 * i + 3));
}

// Three kinds of answer: 0 when the format or an argument rules the look-up out, the mapped glyph
// for a non-default sequence, and defaultGlyph for the rest. A character in a default range and a
// sequence that is not listed therefore look the same to the caller.
uint16_t VoFCMapSubTable::glyphForUTF32Character(uint32_t character, uint32_t varSelector, uint16_t defaultGlyph) {
  if (_format != 14 || character == 0 || varSelector == 0) return 0;
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  size_t records = static_cast<size_t>(t.fit(o + 10, 11, t.u32(o + 6)));
  if (records == 0) return defaultGlyph;
  const uint8_t *first = t.data() + o + 10;
  size_t r = lowerBound24(first, 11, records, varSelector);
  if (r == records || ZvLoadBE24(first + 11 * r) != varSelector) return defaultGlyph;
  const uint8_t *record = first + 11 * r;
  uint32_t defaults = ZvLoadBE32(record + 3), nonDefault = ZvLoadBE32(record + 7);
  // The default ranges are asked first, so they win if a character is in both tables.
  if (defaults && inDefaultRanges(t, o + defaults, character)) return defaultGlyph;
  if (nonDefault)
    if (auto glyph = nonDefaultGlyph(t, o + nonDefault, character)) return *glyph;
  return defaultGlyph;
}

uint32_t VoFCMapSubTable::varSelectorForGlyph(uint16_t glyph, uint32_t baseCharacter) {
  if (_format != 14) return 0;
  VoFontTable::WorkScope scope(*cmap);
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  uint64_t records = t.fit(o + 10, 11, t.u32(o + 6));
  for (uint64_t r = 0; r < records; ++r) {
    uint64_t record = o + 10 + 11 * r;
    uint32_t selector = t.u24(record), defaults = t.u32(record + 3), nonDefault = t.u32(record + 7);
    if (nonDefault) {
      uint64_t table = o + nonDefault;
      size_t n = static_cast<size_t>(t.fit(table + 4, 5, t.u32(table)));
      const uint8_t *mappings = n ? t.data() + table + 4 : nullptr;
      // Starts at the first mapping of the base character and goes on while the character stays
      // the same, in case it is listed more than once.
      for (size_t m = n ? lowerBound24(mappings, 5, n, baseCharacter) : 0; m < n; ++m) {
        const uint8_t *at = mappings + 5 * m;
        // Leaves this record's mappings only; its default ranges and the later records are still
        // tried.
        if (ZvLoadBE24(at) != baseCharacter || !cmap->spend()) break;
        if (ZvLoadBE16(at + 3) == glyph) return selector;
      }
    }
    // A default range holds no glyph to compare with, so the character alone decides here.
    if (defaults && inDefaultRanges(t, o + defaults, baseCharacter)) return selector;
  }
  return 0;
}

// Records are tried in table order and the first whose default ranges hold the character wins; 0
// means none does.
uint32_t VoFCMapSubTable::defaultVarSelectorForUTF32Character(uint32_t character) {
  if (_format != 14) return 0;
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  uint64_t records = t.fit(o + 10, 11, t.u32(o + 6));
  for (uint64_t r = 0; r < records; ++r) {
    uint64_t record = o + 10 + 11 * r;
    uint32_t defaults = t.u32(record + 3);
    if (defaults && inDefaultRanges(t, o + defaults, character)) return t.u24(record);
  }
  return 0;
}

// The character comes back alone when no default range holds it; the string is empty only for 0
// and for values above 0x10FFFF.
std::u16string VoFCMapSubTable::defaultVariationForUTF32Character(uint32_t character) {
  std::u16string s;
  if (character == 0 || character > 0x10FFFF) return s;
  appendUTF16(s, character);
  if (uint32_t selector = defaultVarSelectorForUTF32Character(character); selector && selector <= 0x10FFFF)
    appendUTF16(s, selector);
  return s;
}

// Does not test the format itself: VoFontCMapTable calls it on a subtable from variationSubtables,
// which collects format 14 alone. Only non-default sequences are returned, since those carry a
// glyph of their own.
std::vector<VoFCMapVariation> VoFCMapSubTable::variationsForUTF32Character(uint32_t character) {
  std::vector<VoFCMapVariation> out;
  if (character > 0x10FFFF) return out;
  VoFontBytes t = cmap->bytes();
  uint64_t o = _offset;
  uint64_t records = t.fit(o + 10, 11, t.u32(o + 6));
  for (uint64_t r = 0; r < records; ++r) {
    uint64_t record = o + 10 + 11 * r;
    uint32_t selector = t.u24(record), nonDefault = t.u32(record + 7);
    if (!nonDefault || selector > 0x10FFFF) continue;
    if (auto glyph = nonDefaultGlyph(t, o + nonDefault, character)) {
      std::u16string s;
      appendUTF16(s, character);
      appendUTF16(s, selector);
      out.push_back(VoFCMapVariation{s, *glyph});
    }
  }
  return out;
}

// ---- VoFontCMapTable

VoFontCMapTable::VoFontCMapTable(CTFontRef font) : VoFontTable(font, VoFontTag("cmap")) {
  VoFontBytes t = bytes();
  header.version = t.u16(0);
  // Cuts the stored count down to the records inside the table, so loops up to numTables stay
  // within it. A table of 30 bytes that claims 10 records has (30 - 4) / 8 = 3.
  header.numTables = static_cast<uint16_t>(t.fit(4, 8, t.u16(2)));
  setCurrent(0);
}

std::unique_ptr<VoFontCMapTable> VoFontCMapTable::CMapTableForFont(CTFontRef font) {
  // Only a null font gives nullptr. There is no initialising step that can fail, so the look-ups
  // test numTables or the chosen subtables themselves.
  if (!font) return nullptr;
  return std::unique_ptr<VoFontCMapTable>(new VoFontCMapTable(font));
}

TextEncoding VoFontCMapTable::textEncodingForPlatform(uint16_t platformID, uint16_t scriptID) {
  // 0xFFFF remains for pairs that have no encoding here, and such a record is not taken for a
  // Unicode one.
  TextEncodingBase base = 0xFFFF;
  if (platformID == 0) {
    base = scriptID == 1 || scriptID == 2 ? 0x101 : 0x100;
  } else if (platformID == 1) {
    // The Mac script codes are also the numbers of the Mac text encodings, so no table is needed.
    base = scriptID;
  } else if (platformID == 3) {
    static const TextEncodingBase windows[] = {0x21, 0x100, 0x420, 0x421, 0x423, 0x422, 0x510,
                                               0xFFFF, 0xFFFF, 0xFFFF, 0x100};
    if (scriptID < std::size(windows)) base = windows[scriptID];
  }
  return CreateTextEncoding(base, 0, 0);
}

std::unique_ptr<VoFCMapSubTable> VoFontCMapTable::subTableAtIndex(uint16_t index) {
  if (index >= header.numTables) return nullptr;
  // The subtable keeps a pointer to this table and must not be used after the table is gone.
  return std::make_unique<VoFCMapSubTable>(this, index);
}

// Compares the script number alone, so a record of any platform can match.
bool VoFontCMapTable::hasSubtableForScript(uint16_t scriptID) {
  VoFontBytes t = bytes();
  for (uint32_t i = 0; i < header.numTables; ++i)
    if (t.u16(4 + 8 * static_cast<uint64_t>(i) + 2) == scriptID) return true;
  return false;
}

// The language is stored in the subtable and not in its record, so each subtable has to be opened.
bool VoFontCMapTable::hasSubtableForLanguage(uint32_t language) {
  for (uint32_t i = 0; i < header.numTables; ++i)
    if (VoFCMapSubTable(this, static_cast<uint16_t>(i)).language() == language) return true;
  return false;
}

// Format 12 is preferred whatever the order: it replaces a format 4 chosen before it, and a later
// format 4 is taken only if nothing has been chosen. Of several format-12 or format-14 subtables
// the last one stays.
void VoFontCMapTable::choose() {
  // The records do not change while the reader holds the table: they are chosen once.
  VoFontBytes t = bytes();
  for (uint32_t i = 0; i < header.numTables; ++i) {
    uint64_t record = 4 + 8 * static_cast<uint64_t>(i);
    // Tested on the record alone, before the subtable is opened. This is what lets glyphForUnicode
    // go without an encoding check.
    if (GetTextEncodingBase(textEncodingForPlatform(t.u16(record), t.u16(record + 2))) != 0x100) continue;
    VoFCMapSubTable sub(this, static_cast<uint16_t>(i));
    if (sub.format() == 12 || (sub.format() == 4 && !m_main))
      m_main = sub;
    else if (sub.format() == 14)
      m_variation = sub;
  }
  // Set even if nothing was found, so a font without Unicode subtables is not searched again.
  m_chosen = true;
}

// Hands out copies, so a caller can drop one, as stringForGlyph does, without changing the choice.
// False means no main subtable, even if there is a variation subtable.
bool VoFontCMapTable::chooseSubtables(std::optional<VoFCMapSubTable> &main, std::optional<VoFCMapSubTable> &variation) {
  if (!m_chosen) choose();
  main = m_main;
  variation = m_variation;
  return main.has_value();
}

uint32_t VoFontCMapTable::glyphForUnicode(const UniChar *units, CFIndex count) {
  if (!m_chosen) choose();
  if (header.numTables == 0 || !m_main) {
    ZvLog(ZvLogInfo, "VoFont", "table is not found");
    return 0;
  }
  if (!units || count <= 0 || count > 255) return 0;
  // The chosen subtables are Unicode subtables.
  uint32_t glyph = m_main->glyphForUnits(units, count);
  // The variation subtable answers 0 for anything but a non-default sequence it lists, and then
  // the main glyph stays. For a base character and selector, format 12 has supplied the glyph of
  // the base character.
  if (m_variation)
    if (uint32_t g = m_variation->glyphForUnits(units, count)) glyph = g;
  return glyph;
}

// Numbers the mappings of both subtables as one list, the main ones first. In `options`, bit 2
// leaves the variation subtable out and bit 1 adds a default selector to a single character.
std::u16string VoFontCMapTable::stringForGlyph(uint16_t glyph, CFIndex index, uint32_t options) {
  std::optional<VoFCMapSubTable> main, variation;
  if (header.numTables == 0 || !chooseSubtables(main, variation) || index < 0) return std::u16string();
  if (options & 2) variation.reset();
  std::u16string r = main->stringForGlyph(glyph, index);
  if (!variation) return r;
  if (r.empty()) {
    if (index == 0) {
      r = variation->stringInFormat14ForGlyph(glyph, 0);
    } else {
      CFIndex c = main->countForGlyph(glyph);
      // The main subtable has a mapping at this index, but one without text. The variation
      // mappings begin only after all the main ones, so the answer is empty.
      if (c > index) return std::u16string();
      // With 2 main mappings, index 3 is number 1 of the variation subtable.
      r = variation->stringInFormat14ForGlyph(glyph, index - c);
    }
  }
  if (!r.empty() && (options & 1)) {
    // c stays 0 unless the string is exactly one character, so a sequence that already carries a
    // selector does not get a second one.
    uint32_t c = 0;
    if (r.size() == 1 && !ZvIsSurrogate(r[0]))
      c = r[0];
    else if (r.size() == 2 && ZvIsHighSurrogate(r[0]) && ZvIsLowSurrogate(r[1]))
      c = ZvSurrogatePair(r[0], r[1]);
    if (c != 0)
      if (uint32_t selector = variation->defaultVarSelectorForUTF32Character(c); selector && selector <= 0x10FFFF)
        appendUTF16(r, selector);
  }
  return r;
}

// Returns the full length even if the buffer is too small, so a caller can compare it with the
// capacity and try again. No terminator is written.
CFIndex VoFontCMapTable::unicodeForGlyph(uint16_t glyph, UniChar *buffer, CFIndex capacity) {
  std::u16string s = stringForGlyph(glyph);
  CFIndex length = static_cast<CFIndex>(s.size());
  if (buffer && capacity > 0 && length > 0) {
    // A string that does not fit is cut to one unit less than the capacity: 3 units into room for
    // 2 copies 1 and returns 3.
    CFIndex n = length <= capacity ? length : capacity - 1;
    for (CFIndex i = 0; i < n; ++i) buffer[i] = s[static_cast<size_t>(i)];
  }
  return length;
}

// Collects every format-14 subtable whatever its encoding, unlike choose, which keeps a single
// Unicode one. The separate flag is needed because an empty list is a valid result.
std::vector<VoFCMapSubTable> &VoFontCMapTable::variationSubtables() {
  if (!m_variationsFound) {
    for (uint32_t i = 0; i < header.numTables; ++i) {
      VoFCMapSubTable sub(this, static_cast<uint16_t>(i));
      if (sub.format() == 14) m_variations.push_back(sub);
    }
    m_variationsFound = true;
  }
  return m_variations;
}

// Subtables are asked in table order until one gives a nonzero glyph. The default glyph is 0, so a
// sequence in a default range also ends as 0.
uint16_t VoFontCMapTable::glyphForUTF32Character(uint32_t character, uint32_t varSelector) {
  for (VoFCMapSubTable &sub : variationSubtables())
    if (uint16_t g = sub.glyphForUTF32Character(character, varSelector, 0)) return g;
  return 0;
}

uint32_t VoFontCMapTable::defaultVarSelectorForUTF32Character(uint32_t character) {
  for (VoFCMapSubTable &sub : variationSubtables())
    if (uint32_t s = sub.defaultVarSelectorForUTF32Character(character)) return s;
  return 0;
}

std::u16string VoFontCMapTable::defaultVariationForUTF32Character(uint32_t character) {
  for (VoFCMapSubTable &sub : variationSubtables()) {
    std::u16string s = sub.defaultVariationForUTF32Character(character);
    if (!s.empty()) return s;
  }
  return std::u16string();
}

std::optional<std::vector<VoFCMapVariation>> VoFontCMapTable::variationsForUTF32Character(uint32_t character) {
  std::vector<VoFCMapSubTable> &subs = variationSubtables();
  // Nothing means that the font has no format-14 subtable, while an empty list means that its
  // first one has no non-default sequence for the character.
  if (subs.empty()) return std::nullopt;
  return subs.front().variationsForUTF32Character(character);
}
