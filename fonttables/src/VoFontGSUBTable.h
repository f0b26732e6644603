// Reader of the 'GSUB' table: the substitutes of a glyph under single and alternate
// lookups, the reverse of a feature's single and alternate lookups, vertical forms,
// multiple substitutions and ligature components. No text is shaped: features are found
// by tag in the FeatureList, across all scripts and language systems.
#pragma once

#include "VoFontTable.h"

#include <optional>
#include <set>
#include <vector>

class VoFontGSUBTable : public VoFontTable {
 public:
  using GlyphArray = std::vector<uint16_t>;
  using IndexSet = std::set<uint16_t>;

  // nullptr when the font has no 'GSUB' table.
  static std::unique_ptr<VoFontGSUBTable> GSUBTableForFont(CTFontRef font);

  uint32_t version() const { return header.version; }
  uint16_t scriptList() const { return header.scriptList; }
  uint16_t featureList() const { return header.featureList; }
  uint16_t lookupList() const { return header.lookupList; }

  // Every substitute of the glyph under all single and alternate lookups, ascending.
  GlyphArray alternatesAndSinglesForGlyph(uint32_t glyph);
  GlyphArray singlesForGlyph(uint32_t glyph);
  GlyphArray alternatesForGlyph(uint32_t glyph);
  // The glyphs that the feature's single and alternate lookups turn into `glyph`, ascending.
  GlyphArray reverseAlternatesAndSinglesForGlyph(uint32_t glyph, uint32_t featureTag);
  // The reverse of one feature's single and alternate lookups, built once for a walk that
  // asks it for many glyphs.
  class ReverseMap {
   private:
    friend class VoFontGSUBTable;
    // Format-1 single subtables (offset, coverage offset): the one glyph that can map to a
    // glyph is found by subtraction.
    std::vector<std::pair<uint32_t, uint32_t>> m_deltas;
    // (substitute, source) of every other subtable, sorted.
    std::vector<std::pair<uint16_t, uint16_t>> m_sources;
  };
  ReverseMap reverseMapForFeature(uint32_t featureTag);
  // reverseAlternatesAndSinglesForGlyph(glyph, the feature of the map), from the map.
  GlyphArray reverseAlternatesAndSinglesForGlyph(uint32_t glyph, const ReverseMap &map);
  // The 'vkna', else 'vrt2', else 'vert' form; the glyph itself when none.
  uint32_t verticalGlyph(uint32_t glyph);
  // Output of the first multiple substitution covering the glyph (possibly empty).
  std::optional<GlyphArray> multipleForGlyph(uint32_t glyph);
  // Components of the first ligature that produces the glyph.
  std::optional<GlyphArray> decomposeLigatureForGlyph(uint32_t glyph);

  IndexSet lookupTableIndexesForFeature(uint32_t featureTag);
  IndexSet lookupTableIndexesForFeatureAtIndex(uint16_t featureIndex);
  // First nonzero single substitute among the feature's lookups; 0 when none.
  uint32_t _substituteGlyph(uint32_t glyph, uint32_t featureTag);

  // One subtable, at `offset` from the start of the table.
  uint32_t singleForGlyph(uint32_t glyph, uint32_t subtableOffset);
  std::optional<GlyphArray> singlesForGlyph(uint32_t glyph, uint32_t subtableOffset);
  std::optional<GlyphArray> alternatesForGlyph(uint32_t glyph, uint32_t subtableOffset);
  std::optional<GlyphArray> multipleForGlyph(uint32_t glyph, uint32_t subtableOffset);
  std::optional<GlyphArray> decomposeLigatureForGlyph(uint32_t glyph, uint32_t subtableOffset);
  IndexSet reverseSinglesForGlyph(uint32_t glyph, uint32_t subtableOffset);
  IndexSet reverseAlternatesForGlyph(uint32_t glyph, uint32_t subtableOffset);

  // Coverage index of the glyph, 0xFFFF when not covered or of an unknown format.
  uint16_t searchGlyph(uint32_t glyph, uint32_t coverageOffset);
  uint16_t searchGlyphCoverage1Offset(uint32_t glyph, uint32_t coverageOffset);
  uint16_t searchGlyphCoverage2Offset(uint32_t glyph, uint32_t coverageOffset);
  // Glyph at a coverage index; 0 when the index is not covered.
  uint16_t glyphAtCoverageIndex(uint16_t index, uint32_t coverageOffset);

 private:
  explicit VoFontGSUBTable(CTFontRef font);

  enum Kinds : unsigned { kSingle = 1u << 1, kMultiple = 1u << 2, kAlternate = 1u << 3, kLigature = 1u << 4 };
  // Calls visit(type, subtableOffset, lookupIndex, subtableIndex, isExtension) for every
  // subtable of the lookups of the given kinds (extension subtables resolved), in
  // LookupList order; `only` restricts the walk to those lookup indexes. Stops when
  // visit answers true.
  template <class Visit>
  void walk(unsigned kinds, const IndexSet *only, bool logTypeZero, Visit &&visit);
  uint16_t lookupCount();
  // The glyphs of a coverage table by coverage index, for indexes below `count` (0 where
  // an index is not covered); the same as glyphAtCoverageIndex for each index.
  std::vector<uint16_t> coverageGlyphs(uint32_t coverageOffset, uint32_t count);
  // One past the largest coverage index.
  uint32_t coverageCount(uint32_t coverageOffset);
  void collectFeature(uint64_t record, IndexSet &indexes);

  struct {
    uint32_t version;
    uint16_t scriptList;
    uint16_t featureList;
    uint16_t lookupList;
  } header{};
};
