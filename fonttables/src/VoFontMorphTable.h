// AAT lookups and the 'morx' / 'mort' morph tables: the chain walk with its feature flags,
// and the non-contextual (swash) substitution that turns glyphs into vertical forms.
//
// The exported C functions (VoFont.h) take the table data as the AAT layout has it, without
// a length. The forms below take its length too and read only inside [data, data +
// length); the library itself uses only these.
#pragma once

#include "VoFont.h"
#include "VoFontTable.h"

// Looks a glyph up in the AAT lookup table at `table` (formats 0, 2, 4, 6, 8). On YES the
// table's 16-bit value is stored through `value` exactly as stored (big-endian bytes);
// nothing is stored on NO.
Boolean VoFAATLookup(const void *table, size_t length, uint16_t glyph, uint16_t *value);
Boolean VoFAATLookupFormat0(const void *table, size_t length, uint16_t glyph, uint16_t *value);
Boolean VoFAATLookupFormat2(const void *table, size_t length, uint16_t glyph, uint16_t *value);
Boolean VoFAATLookupFormat4(const void *table, size_t length, uint16_t glyph, uint16_t *value);
Boolean VoFAATLookupFormat6(const void *table, size_t length, uint16_t glyph, uint16_t *value);
Boolean VoFAATLookupFormat8(const void *table, size_t length, uint16_t glyph, uint16_t *value);

// The first of `count` 12-byte feature entries whose type and setting match; NULL if none.
const void *VoFAATMorphFindFeatureEntry(const void *entries, size_t length, uint32_t count,
                                                      uint16_t type, uint16_t setting);
// Subfeature flags of a chain for the requested features (an array of dictionaries with
// kCTFontFeatureTypeIdentifierKey and kCTFontFeatureSelectorIdentifierKey), or NULL.
uint32_t VoFAATMorphGetFlags(const void *entries, size_t length, uint32_t count, CFArrayRef features,
                                           uint32_t defaultFlags);

// Subtable handlers: the subtable's data after its header, the glyph run (host order),
// its count, and the subtable's descending-order bit. Only the swash handlers change glyphs.
void VoFAATMortRearrangement(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);
void VoFAATMortContextual(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);
void VoFAATMortLiguature(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);
void VoFAATMortSwash(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);
void VoFAATMortInsertion(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);
void VoFAATMorxRearrangement(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);
void VoFAATMorxContextual(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);
void VoFAATMorxLiguature(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);
void VoFAATMorxSwash(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);
void VoFAATMorxInsertion(const void *data, size_t length, CGGlyph *glyphs, uint32_t count, Boolean descending);

class VoFontMorphTable : public VoFontTable {
 public:
  // A reader of the font's 'morx' table, else of its 'mort' table; nullptr with neither.
  static std::unique_ptr<VoFontMorphTable> initWithFont(CTFontRef font);

  bool isExtended() const { return _isExtened; }
  bool supportsFeatureType(uint16_t type, uint16_t selector);
  // Morphs the run in place. Option bit 0x1 asks for vertical forms.
  void morphGlyphs(CGGlyph *glyphs, uint32_t count, CFArrayRef features, uint32_t options);

  // The MortTable and MorxTable categories.
  bool mortSupportsFeatureType(uint16_t type, uint16_t selector);
  bool morxSupportsFeatureType(uint16_t type, uint16_t selector);
  void mortMorphGlyphs(CGGlyph *glyphs, uint32_t count, CFArrayRef features, uint32_t options);
  void morxMorphGlyphs(CGGlyph *glyphs, uint32_t count, CFArrayRef features, uint32_t options);

 private:
  explicit VoFontMorphTable(CTFontRef font) : VoFontTable(font, VoFontTag("morx")) {}
  bool supportsFeature(bool extended, uint16_t type, uint16_t selector);
  void morph(bool extended, CGGlyph *glyphs, uint32_t count, CFArrayRef features, uint32_t options);

  bool _isExtened = false;
};
