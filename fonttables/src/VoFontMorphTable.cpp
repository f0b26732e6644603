/*
 * Reads a font's 'morx' or 'mort' glyph morphing table and applies it to a glyph array in place.
 * The font's table object picks one of the two layouts when it is created, and a small descriptor
 * of sizes and field readers then lets one walk over chains and subtables serve both. In each
 * chain the requested features are turned into a flag word, and a subtable's handler runs when its
 * flags and text direction agree with that word. The swash handlers send each glyph through the
 * lookup functions, which return values in stored byte order. The length-free C functions at the
 * end forward to the versions that take a length.
 */
#include "VoFontMorphTable.h"

#include "ZvLog.h"

#include <optional>
#include <vector>

namespace {

const char kTag[] = "VoFont";

VoFontBytes view(const void *data, size_t length) { return VoFontBytes(static_cast<const uint8_t *>(data), length); }

// The value's two bytes, as the table stores them.
bool take(VoFontBytes t, uint64_t at, uint16_t *value) {
  uint16_t raw;
  if (!t.copy(&raw, at, 2)) return false;
  if (value) *value = raw;
  return true;
}

// Builds the number from the bytes in memory order, so the result does not depend on the host's
// endianness: bytes 01 2C give 0x012C, which is 300.
uint16_t hostValue(uint16_t raw) {
  const auto *b = reinterpret_cast<const uint8_t *>(&raw);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

// Binary search of the units of formats 2, 4 and 6; the found unit's offset, or nothing.
std::optional<uint64_t> searchUnits(VoFontBytes t, uint16_t glyph, bool segments) {
  uint32_t unitSize = t.u16(2);
  int32_t nUnits = t.u16(4);
  if (nUnits == 0) return std::nullopt;
  // Signed bounds matter: a glyph below the first unit drives `hi` to -1, which ends the search
  // through `hi < lo`.
  int32_t lo = 0, hi = nUnits - 1;
  for (;;) {
    int32_t mid = (lo + hi) / 2;
    if (mid >= nUnits) return std::nullopt;
    uint64_t unit = 12 + static_cast<uint64_t>(mid) * unitSize;
    if (segments) {
      uint16_t last = t.u16(unit), first = t.u16(unit + 2);
      if (last < glyph)
        lo = mid + 1;
      else if (first <= glyph)
        return unit;
      else
        hi = mid - 1;
    } else {
      uint16_t g = t.u16(unit);
      if (g == glyph) return unit;
      if (glyph < g)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    if (hi < lo) return std::nullopt;
  }
}

// One requested feature setting; a dictionary may lack either key.
struct Request {
  std::optional<int64_t> type;
  std::optional<int64_t> selector;
};

// A missing key and a value that is not a number both come back as nothing, so callers need not
// tell them apart.
std::optional<int64_t> numberFor(CFDictionaryRef d, CFStringRef key) {
  auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(d, key));
  int64_t v = 0;
  if (!n || CFGetTypeID(n) != CFNumberGetTypeID()) return std::nullopt;
  CFNumberGetValue(n, kCFNumberSInt64Type, &v);
  return v;
}

// Anything but an array gives an empty list. An element that is not a dictionary still adds an
// empty Request, which flagsFor then reads as a repeat of the pair before it, or as type 0,
// selector 0 at the start.
std::vector<Request> requestsOf(CFArrayRef features) {
  std::vector<Request> out;
  if (!features || CFGetTypeID(features) != CFArrayGetTypeID()) return out;
  for (CFIndex i = 0; i < CFArrayGetCount(features); ++i) {
    auto d = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(features, i));
    Request r;
    if (d && CFGetTypeID(d) == CFDictionaryGetTypeID()) {
      r.type = numberFor(d, kCTFontFeatureTypeIdentifierKey);
      r.selector = numberFor(d, kCTFontFeatureSelectorIdentifierKey);
    }
    out.push_back(r);
  }
  return out;
}

// Entries are taken in table order, so where two of them touch the same bits the later entry wins,
// whatever the order of the requests. With no requests the chain's defaults stand.
uint32_t flagsFor(VoFontBytes entries, uint32_t count, const std::vector<Request> &requests, uint32_t defaultFlags) {
  if (requests.empty() || count == 0) return defaultFlags;
  uint32_t flags = defaultFlags;
  uint64_t n = entries.fit(0, 12, count);
  for (uint64_t e = 0; e < n; ++e) {
    uint64_t at = 12 * e;
    uint16_t type = entries.u16(at), setting = entries.u16(at + 2);
    int64_t t = 0, s = 0;  // a dictionary without a key keeps the previous one's value
    for (const Request &r : requests) {
      if (r.type) t = *r.type;
      if (r.selector) s = *r.selector;
      // Both sides are compared as 16 bits, so a requested 65537 matches a stored 1.
      if (static_cast<uint16_t>(t) == type && static_cast<uint16_t>(s) == setting) {
        // The mask at +8 clears bits first, then the word at +4 sets its own. Flags 0x5 with mask
        // 0xFFFFFFFE and set word 0x2 become 0x4, then 0x6. The break below applies an entry once
        // even if several requests name it.
        flags = (flags & entries.u32(at + 8)) | entries.u32(at + 4);
        break;
      }
    }
  }
  return flags;
}

// `data` is itself a lookup table, beginning with its format. A glyph without an entry keeps its
// value. Each glyph is replaced independently of its neighbours, so `descending` changes the order
// of the visits but not the result.
void swash(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  if (!data || !glyphs || count == 0) return;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t i = descending ? count - 1 - k : k;
    uint16_t raw;
    if (VoFAATLookup(data, length, glyphs[i], &raw)) glyphs[i] = hostValue(raw);
  }
}

// The header sizes and fields of the two table kinds.
struct Kind {
  bool extended;
  uint64_t chainHeader;
  uint64_t subtableHeader;

  uint32_t featureCount(VoFontBytes t, uint64_t chain) const { return extended ? t.u32(chain + 8) : t.u16(chain + 8); }
  uint32_t subtableCount(VoFontBytes t, uint64_t chain) const { return extended ? t.u32(chain + 12) : t.u16(chain + 10); }
  uint32_t subtableLength(VoFontBytes t, uint64_t sub) const { return extended ? t.u32(sub) : t.u16(sub); }
  uint32_t coverage(VoFontBytes t, uint64_t sub) const { return extended ? t.u32(sub + 4) : t.u16(sub + 2); }
  uint32_t subFeatureFlags(VoFontBytes t, uint64_t sub) const { return t.u32(sub + (extended ? 8 : 4)); }
  uint32_t verticalBit() const { return extended ? 0x80000000u : 0x8000u; }
  uint32_t descendingBit() const { return extended ? 0x40000000u : 0x4000u; }
  uint32_t bothBit() const { return extended ? 0x20000000u : 0x2000u; }
  uint32_t type(uint32_t coverage) const { return coverage & (extended ? 0xFFu : 0xFu); }
};

constexpr Kind kMort{false, 12, 8};
constexpr Kind kMorx{true, 16, 12};

using Handler = void (*)(const void *, size_t, CGGlyph *, uint32_t, Boolean);

// The type mask lets through values up to 15 or 255, so the range check has to come before the
// array index. Type 3 and types above 5 have no handler, and morph passes over such subtables.
Handler handlerFor(const Kind &kind, uint32_t type) {
  static const Handler mort[] = {VoFAATMortRearrangement, VoFAATMortContextual, VoFAATMortLiguature, nullptr,
                                 VoFAATMortSwash, VoFAATMortInsertion};
  static const Handler morx[] = {VoFAATMorxRearrangement, VoFAATMorxContextual, VoFAATMorxLiguature, nullptr,
                                 VoFAATMorxSwash, VoFAATMorxInsertion};
  if (type > 5) return nullptr;
  return kind.extended ? morx[type] : mort[type];
}

// The chain after `chain`, or nothing when its length cannot carry the walk forward.
std::optional<uint64_t> nextChain(VoFontBytes t, const Kind &kind, uint64_t chain) {
  uint64_t length = t.u32(chain + 4);
  if (length < kind.chainHeader) return std::nullopt;
  return chain + ((length + 3) & ~uint64_t(3));
}

}  // namespace

// ---- lookups

Boolean VoFAATLookupFormat0(const void *table, size_t length, uint16_t glyph, uint16_t *value) {
  return take(view(table, length), 2 + 2 * static_cast<uint64_t>(glyph), value);
}

// All glyphs of a segment share the one value stored in its unit.
Boolean VoFAATLookupFormat2(const void *table, size_t length, uint16_t glyph, uint16_t *value) {
  VoFontBytes t = view(table, length);
  auto unit = searchUnits(t, glyph, true);
  return unit && take(t, *unit + 4, value);
}

Boolean VoFAATLookupFormat4(const void *table, size_t length, uint16_t glyph, uint16_t *value) {
  VoFontBytes t = view(table, length);
  auto unit = searchUnits(t, glyph, true);
  if (!unit) return false;
  uint64_t first = t.u16(*unit + 2);
  // The unit holds an offset from the start of the lookup table to the segment's own value array.
  // With offset 40 and first glyph 10, glyph 12 is read at 40 + 2 * 2 = 44. The search returns
  // only segments with first <= glyph, so the unsigned subtraction cannot wrap.
  return take(t, t.u16(*unit + 4) + 2 * (glyph - first), value);
}

Boolean VoFAATLookupFormat6(const void *table, size_t length, uint16_t glyph, uint16_t *value) {
  VoFontBytes t = view(table, length);
  auto unit = searchUnits(t, glyph, false);
  return unit && take(t, *unit + 2, value);
}

Boolean VoFAATLookupFormat8(const void *table, size_t length, uint16_t glyph, uint16_t *value) {
  VoFontBytes t = view(table, length);
  uint16_t first = t.u16(2), count = t.u16(4);
  // Testing `glyph < first` first keeps the difference from going negative. With first 100 and
  // count 3, glyph 102 is read at 6 + 2 * 2 = 10, while 103 is refused.
  if (glyph < first || glyph - first >= count) return false;
  return take(t, 6 + 2 * static_cast<uint64_t>(glyph - first), value);
}

// An unknown format answers false, just as a glyph without an entry does. The functions for single
// formats do not check the format word, so a caller that goes to them directly must have chosen
// the right one.
Boolean VoFAATLookup(const void *table, size_t length, uint16_t glyph, uint16_t *value) {
  VoFontBytes t = view(table, length);
  if (!t.contains(0, 2)) return false;
  switch (t.u16(0)) {
    case 0: return VoFAATLookupFormat0(table, length, glyph, value);
    case 2: return VoFAATLookupFormat2(table, length, glyph, value);
    case 4: return VoFAATLookupFormat4(table, length, glyph, value);
    case 6: return VoFAATLookupFormat6(table, length, glyph, value);
    case 8: return VoFAATLookupFormat8(table, length, glyph, value);
    default: return false;
  }
}

// ---- features

const void *VoFAATMorphFindFeatureEntry(const void *entries, size_t length, uint32_t count, uint16_t type,
                                                   uint16_t setting) {
  VoFontBytes t = view(entries, length);
  uint64_t n = t.fit(0, 12, count);
  for (uint64_t e = 0; e < n; ++e)
    if (t.u16(12 * e) == type && t.u16(12 * e + 2) == setting) return t.data() + 12 * e;
  return nullptr;
}

uint32_t VoFAATMorphGetFlags(const void *entries, size_t length, uint32_t count, CFArrayRef features,
                                        uint32_t defaultFlags) {
  return flagsFor(view(entries, length), count, requestsOf(features), defaultFlags);
}

// ---- subtable handlers

void VoFAATMortRearrangement(const void *, size_t, CGGlyph *, uint32_t, Boolean) {}
void VoFAATMortContextual(const void *, size_t, CGGlyph *, uint32_t, Boolean) {}
void VoFAATMortLiguature(const void *, size_t, CGGlyph *, uint32_t, Boolean) {}
void VoFAATMortInsertion(const void *, size_t, CGGlyph *, uint32_t, Boolean) {}
void VoFAATMorxRearrangement(const void *, size_t, CGGlyph *, uint32_t, Boolean) {}
void VoFAATMorxContextual(const void *, size_t, CGGlyph *, uint32_t, Boolean) {}
void VoFAATMorxInsertion(const void *, size_t, CGGlyph *, uint32_t, Boolean) {}

void VoFAATMorxLiguature(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean) {
  if (!data || !glyphs || count == 0) return;
  VoFontBytes t = view(data, length);
  ZvLog(ZvLogDebug, kTag, "lookup table format = %d", t.u16(t.u32(4)));
}

void VoFAATMortSwash(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  swash(data, length, glyphs, count, descending);
}

void VoFAATMorxSwash(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  swash(data, length, glyphs, count, descending);
}

// ---- VoFontMorphTable

std::unique_ptr<VoFontMorphTable> VoFontMorphTable::initWithFont(CTFontRef font) {
  if (!font) return nullptr;
  std::unique_ptr<VoFontMorphTable> table(new VoFontMorphTable(font));
  if (table->loadedData()) {
    // This flag selects the layout for supportsFeatureType and morphGlyphs, so it has to agree
    // with the table that was loaded.
    table->_isExtened = true;
    return table;
  }
  table->setTag(VoFontTag("mort"));
  if (!table->loadedData()) return nullptr;
  return table;
}

bool VoFontMorphTable::supportsFeatureType(uint16_t type, uint16_t selector) {
  return _isExtened ? morxSupportsFeatureType(type, selector) : mortSupportsFeatureType(type, selector);
}

void VoFontMorphTable::morphGlyphs(CGGlyph *glyphs, uint32_t count, CFArrayRef features, uint32_t options) {
  if (_isExtened)
    morxMorphGlyphs(glyphs, count, features, options);
  else
    mortMorphGlyphs(glyphs, count, features, options);
}

// The mort and morx variants below fix the layout themselves and do not consult _isExtened, so the
// caller must pick the one that matches the loaded table.
bool VoFontMorphTable::mortSupportsFeatureType(uint16_t type, uint16_t selector) {
  return supportsFeature(false, type, selector);
}
bool VoFontMorphTable::morxSupportsFeatureType(uint16_t type, uint16_t selector) {
  return supportsFeature(true, type, selector);
}
void VoFontMorphTable::mortMorphGlyphs(CGGlyph *glyphs, uint32_t count, CFArrayRef features, uint32_t options) {
  morph(false, glyphs, count, features, options);
}
void VoFontMorphTable::morxMorphGlyphs(CGGlyph *glyphs, uint32_t count, CFArrayRef features, uint32_t options) {
  morph(true, glyphs, count, features, options);
}

// The chain count is at offset 4 and the first chain at 8. A chain's feature entries directly
// follow its header. The walk ends early when a chain header no longer fits in the data or a chain
// length is too short.
bool VoFontMorphTable::supportsFeature(bool extended, uint16_t type, uint16_t selector) {
  const Kind &kind = extended ? kMorx : kMort;
  VoFontBytes t = bytes();
  uint32_t chains = t.u32(4);
  uint64_t chain = 8;
  for (uint32_t i = 0; i < chains && t.contains(chain, kind.chainHeader); ++i) {
    VoFontBytes entries = t.from(chain + kind.chainHeader);
    if (VoFAATMorphFindFeatureEntry(entries.data(), entries.size(), kind.featureCount(t, chain), type, selector))
      return true;
    auto next = nextChain(t, kind, chain);
    if (!next) break;
    chain = *next;
  }
  return false;
}

// Subtables run in table order on the same array, so each handler sees the glyphs left by the ones
// before it. The number of glyphs stays fixed.
void VoFontMorphTable::morph(bool extended, CGGlyph *glyphs, uint32_t count, CFArrayRef features, uint32_t options) {
  const Kind &kind = extended ? kMorx : kMort;
  std::vector<Request> requests = requestsOf(features);
  bool vertical = options & 1;
  // Vertical text is chosen by bit 0 of `options` or by a request for type 4 with selector 0. Both
  // keys must be present here; unlike in flagsFor, a missing one is not filled in from the request
  // before.
  for (const Request &r : requests)
    if (r.type && *r.type == 4 && r.selector && *r.selector == 0) vertical = true;

  VoFontBytes t = bytes();
  uint32_t chains = t.u32(4);
  uint64_t chain = 8;
  for (uint32_t i = 0; i < chains && t.contains(chain, kind.chainHeader); ++i) {
    uint32_t featureCount = kind.featureCount(t, chain);
    uint32_t subtableCount = kind.subtableCount(t, chain);
    VoFontBytes entries = t.from(chain + kind.chainHeader);
    // Each chain starts from its own default flags at offset 0, so nothing carries over from the
    // chain before.
    uint32_t flags = flagsFor(entries, featureCount, requests, t.u32(chain));
    if (flags != 0 && subtableCount != 0) {
      // Subtables follow the feature entries. An extended chain at 8 with two features has its
      // first subtable at 8 + 16 + 24 = 48. The count is widened before multiplying because it can
      // be a full 32-bit value.
      uint64_t sub = chain + kind.chainHeader + 12 * static_cast<uint64_t>(featureCount);
      for (uint32_t s = 0; s < subtableCount && t.contains(sub, kind.subtableHeader); ++s) {
        uint32_t length = kind.subtableLength(t, sub);
        if (length < kind.subtableHeader) break;  // the walk could not move on
        uint32_t coverage = kind.coverage(t, sub);
        // The both-directions bit wins over the vertical bit; without it, the subtable's direction
        // must equal the text's. In the 16-bit layout, 0x2004 runs for either direction, 0x8004
        // only for vertical text and 0x0004 only for horizontal.
        bool fits = (coverage & kind.bothBit()) || ((coverage & kind.verticalBit()) ? vertical : !vertical);
        if ((flags & kind.subFeatureFlags(t, sub)) && fits) {
          if (Handler handler = handlerFor(kind, kind.type(coverage))) {
            // The stored length includes the header, hence the subtraction. Handlers get data that
            // starts after the header, and offsets inside it count from there.
            VoFontBytes data = t.slice(sub + kind.subtableHeader, length - kind.subtableHeader);
            handler(data.data(), data.size(), glyphs, count, (coverage & kind.descendingBit()) != 0);
          }
        }
        // The step is taken for skipped subtables too, and uses the length as stored, without the
        // rounding applied to chains.
        sub += length;
      }
    }
    // The next chain is found from this chain's own length, not from where the subtable walk
    // stopped, so leaving that loop early still lets later chains run.
    auto next = nextChain(t, kind, chain);
    if (!next) break;
    chain = *next;
  }
}

// ---- the forms without a length: the table's own counts and offsets bound the reads

namespace {
// As far as a table may reach by its own 16- and 32-bit offsets and counts.
constexpr size_t kSelfBounded = static_cast<size_t>(PTRDIFF_MAX);
}  // namespace

extern "C" {

// These overloads share their names with the versions above and differ by the absent length, so
// the added argument is what selects the longer form instead of calling back into this one. The
// value is still delivered in stored byte order.
Boolean VoFAATLookup(const void *table, uint16_t glyph, uint16_t *value) {
  return VoFAATLookup(table, kSelfBounded, glyph, value);
}
Boolean VoFAATLookupFormat0(const void *table, uint16_t glyph, uint16_t *value) {
  return VoFAATLookupFormat0(table, kSelfBounded, glyph, value);
}
Boolean VoFAATLookupFormat2(const void *table, uint16_t glyph, uint16_t *value) {
  return VoFAATLookupFormat2(table, kSelfBounded, glyph, value);
}
Boolean VoFAATLookupFormat4(const void *table, uint16_t glyph, uint16_t *value) {
  return VoFAATLookupFormat4(table, kSelfBounded, glyph, value);
}
Boolean VoFAATLookupFormat6(const void *table, uint16_t glyph, uint16_t *value) {
  return VoFAATLookupFormat6(table, kSelfBounded, glyph, value);
}
Boolean VoFAATLookupFormat8(const void *table, uint16_t glyph, uint16_t *value) {
  return VoFAATLookupFormat8(table, kSelfBounded, glyph, value);
}

// The length is derived from `count`, so the caller must really have that many 12-byte entries.
// Widening before the multiplication keeps a large count from wrapping at 32 bits where size_t is
// 64 bits wide.
const void *VoFAATMorphFindFeatureEntry(const void *entries, uint32_t count, uint16_t type, uint16_t setting) {
  return VoFAATMorphFindFeatureEntry(entries, 12 * static_cast<size_t>(count), count, type, setting);
}
uint32_t VoFAATMorphGetFlags(const void *entries, uint32_t count, CFArrayRef features, uint32_t defaultFlags) {
  return VoFAATMorphGetFlags(entries, 12 * static_cast<size_t>(count), count, features, defaultFlags);
}

// As in morph, `data` for these handler forms must point past the subtable header, not at it.
void VoFAATMortRearrangement(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMortRearrangement(data, kSelfBounded, glyphs, count, descending);
}
void VoFAATMortContextual(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMortContextual(data, kSelfBounded, glyphs, count, descending);
}
void VoFAATMortLiguature(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMortLiguature(data, kSelfBounded, glyphs, count, descending);
}
void VoFAATMortSwash(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMortSwash(data, kSelfBounded, glyphs, count, descending);
}
void VoFAATMortInsertion(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMortInsertion(data, kSelfBounded, glyphs, count, descending);
}
void VoFAATMorxRearrangement(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMorxRearrangement(data, kSelfBounded, glyphs, count, descending);
}
void VoFAATMorxContextual(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMorxContextual(data, kSelfBounded, glyphs, count, descending);
}
void VoFAATMorxLiguature(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMorxLiguature(data, kSelfBounded, glyphs, count, descending);
}
// The data must begin with the lookup's format word, since it goes to VoFAATLookup unchanged.
void VoFAATMorxSwash(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMorxSwash(data, kSelfBounded, glyphs, count, descending);
}
void VoFAATMorxInsertion(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending) {
  VoFAATMorxInsertion(data, kSelfBounded, glyphs, count, descending);
}

}  // extern "C"
