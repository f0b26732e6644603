/*
 * Walks the front of a 'CFF ' table and answers questions about strings, charstrings and the
 * pairing of glyphs with CIDs. CFFTableForFont builds a reader and runs initWithFont, which finds
 * each INDEX from the end of the one before it, so the order of those reads is fixed. The Top DICT
 * is then decoded once into a map that the later look-ups share. Offset and number decoding sits
 * in VoFontTable members defined here, which work on the base reader's bytes. A smaller reader at
 * the end fills the 'CID ' header in the same two steps: construct, then initialise.
 */
#include "VoFontCFFTable.h"

#include "ZvLog.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

// The Top DICT map orders these keys by pointer, so a look-up has to pass the constant itself; a
// string with equal text built at run time need not be found.
const CFStringRef kVoFCFFTopDictVersionKey = CFSTR("version");
const CFStringRef kVoFCFFTopDictNoticeKey = CFSTR("Notice");
const CFStringRef kVoFCFFTopDictFullNameKey = CFSTR("FullName");
const CFStringRef kVoFCFFTopDictFamilyNameKey = CFSTR("FamilyName");
const CFStringRef kVoFCFFTopDictWeightKey = CFSTR("Weight");
const CFStringRef kVoFCFFTopDictFontBBoxKey = CFSTR("FontBBox");
const CFStringRef kVoFCFFTopDictUniqueIDKey = CFSTR("UniqueID");
const CFStringRef kVoFCFFTopDictXUIDKey = CFSTR("XUID");
const CFStringRef kVoFCFFTopDictCharsetKey = CFSTR("charset");
const CFStringRef kVoFCFFTopDictEncodingKey = CFSTR("Encoding");
const CFStringRef kVoFCFFTopDictCharStringsKey = CFSTR("CharStrings");
const CFStringRef kVoFCFFTopDictPrivateKey = CFSTR("Private");
const CFStringRef kVoFCFFTopDictCopyrightKey = CFSTR("Copyright");
const CFStringRef kVoFCFFTopDictIsFixedPitchKey = CFSTR("isFixedPitch");
const CFStringRef kVoFCFFTopDictItalicAngleKey = CFSTR("ItalicAngle");
const CFStringRef kVoFCFFTopDictUnderlinePositionKey = CFSTR("UnderlinePosition");
const CFStringRef kVoFCFFTopDictUnderlineThicknessKey = CFSTR("UnderlineThickness");
const CFStringRef kVoFCFFTopDictPaintTypeKey = CFSTR("PaintType");
const CFStringRef kVoFCFFTopDictCharstringTypeKey = CFSTR("CharstringType");
const CFStringRef kVoFCFFTopDictFontMatrixKey = CFSTR("FontMatrix");
const CFStringRef kVoFCFFTopDictStrokeWidthKey = CFSTR("StrokeWidth");
const CFStringRef kVoFCFFTopDictSyntheticBaseKey = CFSTR("SyntheticBase");
const CFStringRef kVoFCFFTopDictPostScriptKey = CFSTR("PostScript");
const CFStringRef kVoFCFFTopDictBaseFontNameKey = CFSTR("BaseFontName");
const CFStringRef kVoFCFFTopDictBaseFontBlendKey = CFSTR("BaseFontBlend");
const CFStringRef kVoFCFFTopDictROSKey = CFSTR("ROS");
const CFStringRef kVoFCFFTopDictCIDFontVersionKey = CFSTR("CIDFontVersion");
const CFStringRef kVoFCFFTopDictCIDFontRevisionKey = CFSTR("CIDFontRevision");
const CFStringRef kVoFCFFTopDictCIDFontTypeKey = CFSTR("CIDFontType");
const CFStringRef kVoFCFFTopDictCIDCountKey = CFSTR("CIDCount");
const CFStringRef kVoFCFFTopDictUIDBaseKey = CFSTR("UIDBase");
const CFStringRef kVoFCFFTopDictFDArrayKey = CFSTR("FDArray");
const CFStringRef kVoFCFFTopDictFDSelectKey = CFSTR("FDSelect");
const CFStringRef kVoFCFFTopDictFontNameKey = CFSTR("FontName");

namespace {

const char kTag[] = "VoFont";

// Saturates instead of wrapping: a sum beyond 32 bits would otherwise come back as a small offset
// that points into the table again.
uint32_t clampOffset(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// All or nothing: one byte of 0x80 or more rejects the whole object, and so does an empty range or
// one that leaves the table. The sign tests come first because the casts would turn a negative
// location or length into a huge unsigned one.
std::optional<std::string> ascii(VoFontBytes b, CFRange r) {
  if (r.location < 0 || r.length <= 0 || !b.contains(static_cast<uint64_t>(r.location), static_cast<uint64_t>(r.length)))
    return std::nullopt;
  std::string s;
  for (CFIndex i = 0; i < r.length; ++i) {
    uint8_t c = b.u8(static_cast<uint64_t>(r.location + i));
    if (c >= 0x80) return std::nullopt;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

// A Top DICT value as a non-negative integer; nothing for arrays and negative values.
std::optional<uint32_t> offsetValue(const VoFontCFFTable::TopDict &dict, CFStringRef key) {
  auto it = dict.find(key);
  if (it == dict.end() || it->second.isArray || it->second.numbers.size() != 1) return std::nullopt;
  double v = it->second.numbers[0].value();
  // Written as !(v >= 0) so that a NaN is refused as well. A real operand is accepted and loses
  // its fraction: 12.7 gives 12.
  if (!(v >= 0) || v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

}  // namespace

// ---- plain functions

extern "C" Boolean VoFCFFHeaderCreate(VoFontTable *table, VoFCFFHeader *header) {
  if (!header) return false;
  *header = VoFCFFHeader{};
  uint8_t b[4];
  // The header was zeroed before this read, so a failure leaves zeros for the caller and not stale
  // fields.
  if (!table || !table->getBytes(b, CFRangeMake(0, 4))) return false;
  *header = VoFCFFHeader{b[0], b[1], b[2], b[3]};
  return true;
}

// An INDEX is a 2-byte count, a 1-byte offset size, count + 1 offsets and then the object data. A
// count of 0 ends it after the count, hence the starting size of 2. The result is true even for a
// null table or an empty INDEX, so callers have to look at _count.
extern "C" Boolean VoFCFFIndexCreate(VoFontTable *table, uint32_t offset, VoFCFFIndex *index) {
  if (!index) return true;
  *index = VoFCFFIndex{offset, 2, 0, 0};
  if (!table) return true;
  // The reader's position is signed; an offset too big for it is passed as -1 and not as a wrapped
  // number.
  table->setCurrent(offset > INT32_MAX ? -1 : static_cast<int32_t>(offset));
  index->_count = table->readUInt16();
  if (index->_count == 0) return true;
  index->_offSize = table->readUInt8();
  // Entry number _count, the last of the count + 1 offsets, marks the end of the data.
  uint32_t last = table->CFFOffsetValueForRange(
      CFRangeMake(static_cast<CFIndex>(offset + 3 + static_cast<uint64_t>(index->_count) * index->_offSize),
                  index->_offSize));
  // Offsets count from 1, so the data takes last - 1 bytes and the 3 bytes in front become 2 in
  // the sum. With count 2, offset size 1 and offsets 1, 4, 6 the size is 6 + 3 * 1 + 2 = 11: 3
  // bytes in front, 3 offsets, 5 bytes of data.
  index->_size = clampOffset(last + (static_cast<uint64_t>(index->_count) + 1) * index->_offSize + 2);
  return true;
}

// The size is the distance between offsets i and i + 1; the last object has an offset after it
// too, since there are count + 1. Offsets 1, 4, 6 give sizes 3 and 2. Offsets that go back give 0,
// not a wrapped difference.
extern "C" uint32_t IMMCFFIndexGetValueSize(VoFontTable *table, const VoFCFFIndex *index, uint32_t i) {
  if (!table || !index || i >= index->_count) return 0;
  uint64_t at = static_cast<uint64_t>(index->_offset) + 3 + static_cast<uint64_t>(i) * index->_offSize;
  uint32_t a = table->CFFOffsetValueForRange(CFRangeMake(static_cast<CFIndex>(at), index->_offSize));
  uint32_t b = table->CFFOffsetValueForRange(CFRangeMake(static_cast<CFIndex>(at + index->_offSize), index->_offSize));
  return b > a ? b - a : 0;
}

// ---- the CFFSupport category of the base reader

uint32_t VoFontTable::CFFOffsetValueForRange(CFRange range) {
  // The result has 32 bits, so an offset size above 4 reads as 0, like a negative range.
  // VoFCFFIndexCreate takes the offset size as it stands in the table, which makes this the place
  // that limits it.
  if (range.location < 0 || range.length < 0 || range.length > 4) return 0;
  return bytes().uN(static_cast<uint64_t>(range.location), static_cast<uint64_t>(range.length));
}

// Turns a stored offset into a position in the table. Stored offsets count from 1, so the base is
// the byte before the data: for an INDEX at 4 with count 2, offset size 1 and a first offset of 1,
// object 0 lies at 4 + 2 + 3 + 1 = 10.
uint64_t VoFontTable::CFFOffsetAtIndex(uint32_t i, const VoFCFFIndex &index) {
  uint64_t at = static_cast<uint64_t>(index._offset) + 3 + static_cast<uint64_t>(i) * index._offSize;
  uint32_t value = CFFOffsetValueForRange(CFRangeMake(static_cast<CFIndex>(at), index._offSize));
  return static_cast<uint64_t>(index._offset) + 2 + (static_cast<uint64_t>(index._count) + 1) * index._offSize + value;
}

// Does not check i: callers keep it below _count so that entry i + 1 exists. The length comes out
// negative when the offsets go back, which ascii and createTopDict both test for.
CFRange VoFontTable::CFFRangeForValueAtIndex(uint32_t i, const VoFCFFIndex &index) {
  uint64_t begin = CFFOffsetAtIndex(i, index);
  uint64_t end = CFFOffsetAtIndex(i + 1, index);
  return CFRangeMake(static_cast<CFIndex>(begin), static_cast<CFIndex>(end) - static_cast<CFIndex>(begin));
}

// Since 0 is also a valid operand, failure shows only in the length: it stays 0 when the first
// byte starts no integer or when the table ends before the operand does.
int32_t VoFontTable::CFFIntegerValueAtOffset(uint32_t offset, uint32_t *length) {
  VoFontBytes b = bytes();
  uint32_t n = 0;
  int32_t v = 0;
  if (b.contains(offset, 1)) {
    uint8_t b0 = b.u8(offset);
    if (b0 >= 32 && b0 <= 246) {
      // One byte covers -107 (byte 32) to 107 (byte 246); 139 is zero.
      v = b0 - 139, n = 1;
    } else if (b0 >= 247 && b0 <= 250 && b.contains(offset, 2)) {
      // Continues where the one-byte form stops: 247 0 is 108 and 250 255 is 3 * 256 + 255 + 108 =
      // 1131. The next branch mirrors it for -108 to -1131.
      v = (b0 - 247) * 256 + b.u8(offset + 1) + 108, n = 2;
    } else if (b0 >= 251 && b0 <= 254 && b.contains(offset, 2)) {
      v = -(b0 - 251) * 256 - b.u8(offset + 1) - 108, n = 2;
    } else if (b0 == 28 && b.contains(offset, 3)) {
      // The cast to 16 signed bits has to come before the widening, or FF FE would be 65534 and
      // not -2.
      v = static_cast<int16_t>(b.u16(offset + 1)), n = 3;
    } else if (b0 == 29 && b.contains(offset, 5)) {
      v = static_cast<int32_t>(b.u32(offset + 1)), n = 5;
    }
  }
  if (length) *length = n;
  return v;
}

// After the byte 30 each nibble stands for a piece of text, and a nibble of 0xF ends the number.
// 1E E1 A5 FF collects "-1.5" and has length 4. If the table ends before the closing nibble, both
// the value and the length are 0.
double VoFontTable::CFFRealValueAtOffset(uint32_t offset, uint32_t *length) {
  if (length) *length = 0;
  VoFontBytes b = bytes();
  if (b.u8(offset) != 30 || !b.contains(offset, 2)) return 0;
  static const char *const nibbles[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                          "8", "9", ".", "e", "e-", "", "-", ""};
  std::string text;
  bool tooLong = false;
  for (uint64_t at = static_cast<uint64_t>(offset) + 1; b.contains(at, 1); ++at) {
    uint8_t byte = b.u8(at);
    int high = byte >> 4, low = byte & 0xF;
    if (high != 0xF || low == 0xF) {
      if (high != 0xF) text += nibbles[high];
      if (low == 0xF) {  // the number ends with this byte
        double value = 0;
        // from_chars takes a point as the decimal sign whatever the locale. Text it cannot read
        // leaves the value at 0, while the length below still tells the caller where the next
        // operand starts.
        if (!tooLong && !text.empty()) std::from_chars(text.data(), text.data() + text.size(), value);
        if (length) *length = static_cast<uint32_t>(at - offset + 1);
        return value;
      }
      text += nibbles[low];
    }  // else a high 0xF skips the rest of its byte
    // Caps the text at about 255 characters. The walk goes on without its text to find the closing
    // nibble, so an overlong number counts as 0 but is still stepped over whole.
    if (text.size() > 255) tooLong = true, text.clear();
  }
  return 0;
}

// Nothing means that the byte starts no operand, which createTopDict takes as the sign of an
// operator; the length is then left unset. An operand cut short still returns a number, with
// length 0.
std::optional<VoFCFFNumber> VoFontTable::CFFNumberAtOffset(uint32_t offset, uint32_t *length) {
  VoFontBytes b = bytes();
  if (!b.contains(offset, 1)) return std::nullopt;
  uint8_t b0 = b.u8(offset);
  VoFCFFNumber n;
  if (b0 == 30) {
    n.isReal = true;
    n.real = CFFRealValueAtOffset(offset, length);
    return n;
  }
  if (b0 == 28 || b0 == 29 || (b0 >= 32 && b0 <= 254)) {
    n.integer = CFFIntegerValueAtOffset(offset, length);
    return n;
  }
  return std::nullopt;
}

// ---- VoFontCFFTable

std::unique_ptr<VoFontCFFTable> VoFontCFFTable::CFFTableForFont(CTFontRef font) {
  if (!font) return nullptr;
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<VoFontCFFTable> table(new VoFontCFFTable(font));
  if (!table->initWithFont()) return nullptr;
  return table;
}

// Fails only when the 4 header bytes cannot be read. An INDEX that is empty or damaged does not
// fail the reader; its look-ups simply find nothing or less.
bool VoFontCFFTable::initWithFont() {
  if (!VoFCFFHeaderCreate(this, &_header)) return false;
  VoFCFFIndexCreate(this, _header._hdrSize, &_nameIndex);
  // Nothing in the table points at these INDEXes: each begins where the previous one ends. With a
  // header size of 4 and a Name INDEX of 11 bytes, the Top DICT INDEX starts at 15. An empty INDEX
  // still counts 2 bytes, which keeps the chain going.
  VoFCFFIndexCreate(this, clampOffset(static_cast<uint64_t>(_nameIndex._offset) + _nameIndex._size), &_topDictIndex);
  VoFCFFIndexCreate(this, clampOffset(static_cast<uint64_t>(_topDictIndex._offset) + _topDictIndex._size),
                    &_stringIndex);
  VoFCFFIndexCreate(this, clampOffset(static_cast<uint64_t>(_stringIndex._offset) + _stringIndex._size),
                    &_globalSubrIndex);
  // Needs _topDictIndex, and has to come before any look-up by key.
  _topDict = createTopDict();
  // The INDEX reads moved the current position; it goes back to the start for whoever reads next.
  setCurrent(0);
  return true;
}

// The arrays are indexed by operator number, so the position of an entry is its meaning and a
// nullptr holds the place of a number without a key. `length` is written only when a key is found.
CFStringRef VoFontCFFTable::keyForOperator(VoFontBytes op, uint32_t *length) {
  static const CFStringRef oneByte[] = {
      kVoFCFFTopDictVersionKey,  kVoFCFFTopDictNoticeKey,   kVoFCFFTopDictFullNameKey,    kVoFCFFTopDictFamilyNameKey,
      kVoFCFFTopDictWeightKey,   kVoFCFFTopDictFontBBoxKey, nullptr,                      nullptr,
      nullptr,                   nullptr,                   nullptr,                      nullptr,
      nullptr,                   kVoFCFFTopDictUniqueIDKey, kVoFCFFTopDictXUIDKey,        kVoFCFFTopDictCharsetKey,
      kVoFCFFTopDictEncodingKey, kVoFCFFTopDictCharStringsKey, kVoFCFFTopDictPrivateKey,
  };
  static const CFStringRef escaped[] = {
      kVoFCFFTopDictCopyrightKey,     kVoFCFFTopDictIsFixedPitchKey,       kVoFCFFTopDictItalicAngleKey,
      kVoFCFFTopDictUnderlinePositionKey, kVoFCFFTopDictUnderlineThicknessKey, kVoFCFFTopDictPaintTypeKey,
      kVoFCFFTopDictCharstringTypeKey, kVoFCFFTopDictFontMatrixKey,         kVoFCFFTopDictStrokeWidthKey,
  };
  // Entry 0 is the escaped operator 20: the bytes 12 30 pick entry 10, the ROS key.
  static const CFStringRef escaped20[] = {
      kVoFCFFTopDictSyntheticBaseKey,   kVoFCFFTopDictPostScriptKey,      kVoFCFFTopDictBaseFontNameKey,
      kVoFCFFTopDictBaseFontBlendKey,   nullptr,                          nullptr,
      nullptr,                          nullptr,                          nullptr,
      nullptr,                          kVoFCFFTopDictROSKey,             kVoFCFFTopDictCIDFontVersionKey,
      kVoFCFFTopDictCIDFontRevisionKey, kVoFCFFTopDictCIDFontTypeKey,     kVoFCFFTopDictCIDCountKey,
      kVoFCFFTopDictUIDBaseKey,         kVoFCFFTopDictFDArrayKey,         kVoFCFFTopDictFDSelectKey,
      kVoFCFFTopDictFontNameKey,
  };
  if (op.empty()) return nullptr;
  uint8_t b0 = op.u8(0);
  CFStringRef key = nullptr;
  uint32_t n = 1;
  if (b0 == 12) {
    if (!op.contains(1, 1)) return nullptr;
    uint8_t b1 = op.u8(1);
    n = 2;
    if (b1 < std::size(escaped))
      key = escaped[b1];
    else if (b1 >= 20 && b1 - 20u < std::size(escaped20))
      key = escaped20[b1 - 20];
  } else if (b0 < std::size(oneByte)) {
    key = oneByte[b0];
  }
  if (key && length) *length = n;
  return key;
}

// Operands come before their operator, so numbers gather in `pending` until an operator takes them
// all. The operands 391, 392, 6 followed by 12 30 become a three-number array under the ROS key.
VoFontCFFTable::TopDict VoFontCFFTable::createTopDict() {
  TopDict dict;
  if (_topDictIndex._count == 0) return dict;
  CFRange r = CFFRangeForValueAtIndex(0, _topDictIndex);
  if (r.location < 0 || r.length <= 0) return dict;
  VoFontBytes b = bytes();
  uint64_t end = static_cast<uint64_t>(r.location) + static_cast<uint64_t>(r.length);
  std::vector<VoFCFFNumber> pending;
  // Both limits are needed: `end` comes from the stored offsets and may lie past the table. Each
  // round advances by at least one byte.
  for (uint64_t at = static_cast<uint64_t>(r.location); at < end && b.contains(at, 1);) {
    uint32_t length = 0;
    if (auto number = CFFNumberAtOffset(static_cast<uint32_t>(at), &length)) {
      // Without a length there is no way to find the next token. Entries decoded before this point
      // are kept.
      if (length == 0) break;  // an operand cut by the end of the table
      pending.push_back(*number);
    } else if (CFStringRef key = keyForOperator(b.from(at), &length)) {
      // An operator that occurs twice keeps its last value.
      VoFCFFValue &value = dict[key];
      value.isArray = pending.size() != 1;
      value.numbers = pending;
      pending.clear();
    } else {
      // An operator without a key (none in a valid Top DICT) takes its operands along.
      length = b.u8(at) == 12 ? 2 : 1;
      pending.clear();
    }
    at += length;
  }
  return dict;
}

std::optional<std::string> VoFontCFFTable::asciiObject(uint32_t i, const VoFCFFIndex &index) {
  // Keeps i + 1 within the count + 1 offsets that CFFRangeForValueAtIndex reads.
  if (i >= index._count) return std::nullopt;
  return ascii(bytes(), CFFRangeForValueAtIndex(i, index));
}

std::optional<std::string> VoFontCFFTable::getROS() {
  auto it = _topDict.find(kVoFCFFTopDictROSKey);
  if (it == _topDict.end() || !it->second.isArray || it->second.numbers.size() != 3) return std::nullopt;
  const auto &n = it->second.numbers;
  auto sid = [](const VoFCFFNumber &x) -> uint32_t {
    double v = x.value();
    // A number that cannot be a SID becomes 0, for which stringForSID has no string, so getROS as
    // a whole returns nothing.
    return v >= 0 && v <= UINT32_MAX ? static_cast<uint32_t>(v) : 0;
  };
  auto registry = stringForSID(sid(n[0]));
  auto ordering = stringForSID(sid(n[1]));
  if (!registry || !ordering) return std::nullopt;
  char supplement[32];
  // With %g a whole real prints without a fraction, so 6.0 and the integer 6 both end the name in
  // "-6".
  if (n[2].isReal)
    std::snprintf(supplement, sizeof supplement, "%.15g", n[2].real);
  else
    std::snprintf(supplement, sizeof supplement, "%" PRId32, n[2].integer);
  return *registry + " " + *ordering + "-" + supplement;
}

std::optional<std::string> VoFontCFFTable::stringForSID(uint32_t sid) {
  // SIDs below 391 name standard strings that are not stored in the font; SID 391 is object 0 of
  // the String INDEX.
  if (sid < 391) return std::nullopt;
  return asciiObject(sid - 391, _stringIndex);
}

uint32_t VoFontCFFTable::presentObjects(const VoFCFFIndex &index) {
  if (index._count == 0 || index._offSize == 0) return 0;
  // An object needs the offset after it as well, so 5 offsets inside the table make 4 objects,
  // however large the stored count is.
  uint64_t offsets = bytes().fit(static_cast<uint64_t>(index._offset) + 3, index._offSize, uint64_t(index._count) + 1);
  return offsets == 0 ? 0 : static_cast<uint32_t>(offsets - 1);
}

bool VoFontCFFTable::offsetsAscend(const VoFCFFIndex &index, uint32_t objects) {
  // Offsets count from 1 and never go back: the objects then lie one after the other and
  // together take no more bytes than the table holds. Offsets that go back would let the
  // same bytes be handed out again and again.
  uint64_t at = static_cast<uint64_t>(index._offset) + 3;
  uint32_t previous = 1;
  // Runs to `objects` inclusive, because the end of the last object is checked too.
  for (uint32_t i = 0; i <= objects; ++i) {
    uint32_t value = CFFOffsetValueForRange(CFRangeMake(static_cast<CFIndex>(at + uint64_t(i) * index._offSize), index._offSize));
    // Equal neighbours pass, as an empty object has them: 1, 4, 4, 6 is accepted and 1, 4, 3 is
    // not. An offset size above 4 reads as 0 and fails on the first entry.
    if (value < previous || (i == 0 && value != 1)) {
      ZvLog(ZvLogInfo, kTag, "CFF INDEX at %u: offset %u of %u goes back", index._offset, i, objects);
      return false;
    }
    previous = value;
  }
  return true;
}

// The offsets are checked before any object is copied. Objects that are empty or not ASCII are
// left out, so a position in the result need not be an object number: entry k of strings() is not
// always SID 391 + k.
std::vector<std::string> VoFontCFFTable::objects(const VoFCFFIndex &index) {
  std::vector<std::string> out;
  uint32_t n = presentObjects(index);
  if (n == 0 || !offsetsAscend(index, n)) return out;
  // With ascending offsets the objects that lie inside the table hold at most its bytes.
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (auto s = asciiObject(i, index)) {
      total += s->size();
      // Ends the list once the collected text would exceed the size of the table.
      if (total > length()) break;
      out.push_back(std::move(*s));
    }
  return out;
}

std::vector<std::string> VoFontCFFTable::strings() { return objects(_stringIndex); }

std::vector<std::string> VoFontCFFTable::names() { return objects(_nameIndex); }

std::optional<std::string> VoFontCFFTable::charStringForGID(uint16_t glyph) {
  auto offset = offsetValue(_topDict, kVoFCFFTopDictCharStringsKey);
  VoFCFFIndex charStrings{};
  VoFCFFIndexCreate(this, offset.value_or(0), &charStrings);
  // Without a CharStrings entry the INDEX was read at offset 0, over the table's header; an empty
  // one replaces it, so that no glyph is found there.
  if (!offset) charStrings = VoFCFFIndex{0, 2, 0, 0};
  if (glyph >= charStrings._count) {
    ZvLog(ZvLogInfo, kTag, "over %d / %d", glyph, charStrings._count);
    return std::nullopt;
  }
  // Goes through asciiObject, so a charstring that contains a byte of 0x80 or more yields nothing.
  return asciiObject(glyph, charStrings);
}

uint16_t VoFontCFFTable::numberOfCIDs() {
  auto it = _topDict.find(kVoFCFFTopDictCIDCountKey);
  if (it == _topDict.end() || it->second.isArray || it->second.numbers.empty()) return 0;
  double v = it->second.numbers[0].value();
  // The bounds come first because converting a double that does not fit the integer is undefined;
  // they also turn a NaN into 0. The low 16 bits of the integer are returned.
  return v > -2e9 && v < 2e9 ? static_cast<uint16_t>(static_cast<int64_t>(v)) : 0;
}

uint32_t VoFontCFFTable::charsetOffset() const { return offsetValue(_topDict, kVoFCFFTopDictCharsetKey).value_or(0); }

uint32_t VoFontCFFTable::glyphCount() {
  // A negative count means that the font has not been asked yet.
  if (m_glyphCount < 0) m_glyphCount = CTFontGetGlyphCount(font());
  return static_cast<uint32_t>(m_glyphCount);
}

uint16_t VoFontCFFTable::getCIDFromGID(uint16_t glyph) {
  uint32_t n = glyphCount();
  if (glyph >= n) return 0;
  uint32_t c = charsetOffset();
  // Without a charset offset the glyph number itself serves as the CID.
  if (c == 0) return glyph;
  VoFontBytes b = bytes();
  uint8_t format = b.u8(c);
  // Format 0 lists one 16-bit CID per glyph from glyph 1 on, right after the format byte: with c =
  // 100, glyph 1 is at 101 and glyph 3 at 105. Glyph 0 has no entry and is CID 0.
  if (format == 0) return glyph == 0 ? 0 : b.u16(static_cast<uint64_t>(c) + 2 * glyph - 1);
  if (format != 1 && format != 2) return glyph;
  if (glyph == 0) return 0;
  uint64_t at = static_cast<uint64_t>(c) + 1;
  // f is the first glyph of the range being looked at. It starts at 1 because the ranges leave out
  // glyph 0.
  uint32_t f = 1;
  for (;;) {
    uint32_t first = b.u16(at);
    // `left` counts the CIDs after the first, in one byte for format 1 and two for format 2; hence
    // the steps of 3 and 4 bytes.
    uint32_t left = format == 1 ? b.u8(at + 2) : b.u16(at + 2);
    at += format == 1 ? 3 : 4;
    // A range with first = 500 and left = 9 at f = 1 covers glyphs 1 to 10, so glyph 4 is CID 4 -
    // 1 + 500 = 503.
    if (f + left >= glyph) return static_cast<uint16_t>(glyph - f + first);
    f += left + 1;
    if (f > glyph || f >= n) return glyph;
  }
}

// Searches the charset from the front, so the first glyph with the CID wins. The answer is 0 both
// when the CID is not found and when the Top DICT gives no charset offset.
uint16_t VoFontCFFTable::getGIDFromCID(uint16_t cid) {
  uint32_t c = charsetOffset();
  if (c == 0) return 0;
  uint32_t n = glyphCount();
  VoFontBytes b = bytes();
  uint8_t format = b.u8(c);
  if (format == 0) {
    for (uint32_t i = 1; i < n; ++i)
      if (b.u16(static_cast<uint64_t>(c) + 2 * i - 1) == cid) return static_cast<uint16_t>(i);
    return 0;
  }
  if (format != 1 && format != 2) return 0;
  uint64_t at = static_cast<uint64_t>(c) + 1;
  for (uint32_t f = 1; f < n;) {
    uint32_t first = b.u16(at);
    uint32_t left = format == 1 ? b.u8(at + 2) : b.u16(at + 2);
    at += format == 1 ? 3 : 4;
    // The reverse of the step in getCIDFromGID: CID 503 in the range 500 with left = 9 at f = 1 is
    // glyph 503 - 500 + 1 = 4.
    if (first <= cid && cid <= first + left) return static_cast<uint16_t>(cid - first + f);
    f += left + 1;
  }
  return 0;
}

// ---- VoFontCIDTable

std::unique_ptr<VoFontCIDTable> VoFontCIDTable::CIDTableForFont(CTFontRef font) {
  if (!font) return nullptr;
  std::unique_ptr<VoFontCIDTable> table(new VoFontCIDTable(font));
  if (!table->initWithFont()) return nullptr;
  return table;
}

// The reads below follow the layout of the header, so their order must not change. Together they
// take 22 bytes, which the length test covers.
bool VoFontCIDTable::initWithFont() {
  if (length() <= 24) return false;
  setCurrent(0);
  _header._version = readUInt32();
  _header._flags = readUInt16();
  _header._CIDCount = readUInt16();
  _header._CIDFontLength = readUInt32();
  _header._asciiLength = readUInt32();
  _header._binaryLength = readUInt32();
  _header._FDCount = readUInt16();
  setCurrent(0);
  return true;
}
