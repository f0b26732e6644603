// Reader of the 'cmap' table: glyphs for characters and byte codes, the character strings
// of a glyph, and the Unicode variation sequences of a format-14 subtable.
//
// Strings are UTF-16; an empty string stands for "none". Glyph 0 (.notdef) is never the
// target of a reverse lookup.
#pragma once

#include "VoFontTable.h"

#include <optional>
#include <string>
#include <vector>

class VoFontCMapTable;

// One variation sequence of a character: the character followed by its selector, and the
// glyph the sequence maps to.
struct VoFCMapVariation {
  std::u16string string;
  uint16_t glyph;
};

// One encoding record of the table and its subtable. Holds the cmap reader without
// owning it: the reader must outlive the subtable object.
class VoFCMapSubTable {
 public:
  VoFCMapSubTable(VoFontCMapTable *cmap, uint16_t encodingIndex);  // initWithCMap:encodingIndex:

  uint16_t format() const { return _format; }
  uint16_t platformID() const { return _platformID; }
  uint16_t scriptID() const { return _scriptID; }
  uint32_t language() const { return _language; }
  uint32_t offset() const { return _offset; }
  uint32_t length() const { return _length; }
  TextEncoding textEncoding() const;
  CFStringEncoding stringEncoding() const;
  // The base of the text encoding is Unicode (0x100); Unicode 1.1 records are not.
  bool isUnicode() const;

  // Glyph of a code given as its big-endian bytes; 0 when none.
  uint32_t glyphForBytes(const uint8_t *bytes, uint8_t length);
  uint32_t glyphInFormat0ForBytes(const uint8_t *bytes, uint8_t length);
  uint32_t glyphInFormat2ForBytes(const uint8_t *bytes, uint8_t length);
  uint32_t glyphInFormat4ForBytes(const uint8_t *bytes, uint8_t length);
  uint32_t glyphInFormat6ForBytes(const uint8_t *bytes, uint8_t length);
  uint32_t glyphInFormat8ForBytes(const uint8_t *bytes, uint8_t length);
  uint32_t glyphInFormat10ForBytes(const uint8_t *bytes, uint8_t length);
  uint32_t glyphInFormat12ForBytes(const uint8_t *bytes, uint8_t length);
  uint32_t glyphInFormat14ForBytes(const uint8_t *bytes, uint8_t length);
  // Glyph of UTF-16 text; 0 for a non-Unicode subtable or more than 255 units.
  uint32_t glyphForUnicode(const UniChar *units, CFIndex count);

  // Reverse lookups: the index-th string mapped to the glyph, and how many there are.
  std::u16string stringForGlyph(uint16_t glyph) { return stringForGlyph(glyph, 0); }
  std::u16string stringForGlyph(uint16_t glyph, CFIndex index);
  CFIndex countForGlyph(uint16_t glyph);
  std::u16string stringInFormat0ForGlyph(uint16_t glyph) { return stringInFormat0ForGlyph(glyph, 0); }
  std::u16string stringInFormat0ForGlyph(uint16_t glyph, CFIndex index) { return nth(0, glyph, index); }
  CFIndex countInFormat0ForGlyph(uint16_t glyph) { return count(0, glyph); }
  std::u16string stringInFormat2ForGlyph(uint16_t glyph) { return stringInFormat2ForGlyph(glyph, 0); }
  std::u16string stringInFormat2ForGlyph(uint16_t glyph, CFIndex index) { return nth(2, glyph, index); }
  CFIndex countInFormat2ForGlyph(uint16_t glyph) { return count(2, glyph); }
  std::u16string stringInFormat4ForGlyph(uint16_t glyph) { return stringInFormat4ForGlyph(glyph, 0); }
  std::u16string stringInFormat4ForGlyph(uint16_t glyph, CFIndex index) { return nth(4, glyph, index); }
  CFIndex countInFormat4ForGlyph(uint16_t glyph) { return count(4, glyph); }
  std::u16string stringInFormat6ForGlyph(uint16_t glyph) { return stringInFormat6ForGlyph(glyph, 0); }
  std::u16string stringInFormat6ForGlyph(uint16_t glyph, CFIndex index) { return nth(6, glyph, index); }
  CFIndex countInFormat6ForGlyph(uint16_t glyph) { return count(6, glyph); }
  std::u16string stringInFormat8ForGlyph(uint16_t glyph) { return stringInFormat8ForGlyph(glyph, 0); }
  std::u16string stringInFormat8ForGlyph(uint16_t glyph, CFIndex index) { return nth(8, glyph, index); }
  CFIndex countInFormat8ForGlyph(uint16_t glyph) { return count(8, glyph); }
  std::u16string stringInFormat10ForGlyph(uint16_t glyph) { return stringInFormat10ForGlyph(glyph, 0); }
  std::u16string stringInFormat10ForGlyph(uint16_t glyph, CFIndex index) { return nth(10, glyph, index); }
  CFIndex countInFormat10ForGlyph(uint16_t glyph) { return count(10, glyph); }
  std::u16string stringInFormat12ForGlyph(uint16_t glyph) { return stringInFormat12ForGlyph(glyph, 0); }
  std::u16string stringInFormat12ForGlyph(uint16_t glyph, CFIndex index) { return nth(12, glyph, index); }
  CFIndex countInFormat12ForGlyph(uint16_t glyph) { return count(12, glyph); }
  std::u16string stringInFormat14ForGlyph(uint16_t glyph) { return stringInFormat14ForGlyph(glyph, 0); }
  std::u16string stringInFormat14ForGlyph(uint16_t glyph, CFIndex index) { return nth(14, glyph, index); }
  CFIndex countInFormat14ForGlyph(uint16_t glyph) { return count(14, glyph); }

  // Variation sequences (format 14; other formats answer 0, or the character alone).
  uint16_t glyphForUTF32Character(uint32_t character, uint32_t varSelector, uint16_t defaultGlyph);
  uint32_t varSelectorForGlyph(uint16_t glyph, uint32_t baseCharacter);
  uint32_t defaultVarSelectorForUTF32Character(uint32_t character);
  std::u16string defaultVariationForUTF32Character(uint32_t character);
  std::vector<VoFCMapVariation> variationsForUTF32Character(uint32_t character);

 private:
  friend class VoFontCMapTable;
  // glyphForUnicode of a subtable known to be a Unicode subtable, for 1 to 255 units.
  uint32_t glyphForUnits(const UniChar *units, CFIndex count);
  // One mapping met by a reverse walk.
  struct Mapping {
    enum Kind : uint8_t { kByte, kTwoBytes, kCodePoint, kSequence } kind;
    uint32_t code;
    uint32_t selector;
  };
  template <class Visit>
  void visit(uint16_t format, uint16_t glyph, Visit &&visit);
  std::u16string nth(uint16_t format, uint16_t glyph, CFIndex index);
  CFIndex count(uint16_t format, uint16_t glyph);
  std::u16string stringOf(const Mapping &m) const;
  // Whether `character` lies in the default ranges of the table at `at`.
  bool inDefaultRanges(VoFontBytes t, uint64_t at, uint32_t character);

  VoFontCMapTable *cmap;
  uint16_t _platformID = 0;
  uint16_t _scriptID = 0;
  uint32_t _offset = 0;
  uint16_t _format = 0;
  uint32_t _length = 0;
  uint32_t _language = 0;
};

class VoFontCMapTable : public VoFontTable {
 public:
  // nullptr only for a null font; a font without 'cmap' gives a reader with no subtables.
  static std::unique_ptr<VoFontCMapTable> CMapTableForFont(CTFontRef font);
  static TextEncoding textEncodingForPlatform(uint16_t platformID, uint16_t scriptID);

  uint16_t version() const { return header.version; }
  // The encoding records that lie inside the table.
  uint16_t numTables() const { return header.numTables; }

  std::unique_ptr<VoFCMapSubTable> subTableAtIndex(uint16_t index);
  bool hasSubtableForScript(uint16_t scriptID);
  bool hasSubtableForLanguage(uint32_t language);

  uint32_t glyphForUnicode(const UniChar *units, CFIndex count);
  std::u16string stringForGlyph(uint16_t glyph, CFIndex index = 0, uint32_t options = 0);
  // Length of the glyph's first string; copies it (or its first capacity - 1 units when it
  // does not fit) into the buffer.
  CFIndex unicodeForGlyph(uint16_t glyph, UniChar *buffer, CFIndex capacity);

  uint16_t glyphForUTF32Character(uint32_t character, uint32_t varSelector);
  uint32_t defaultVarSelectorForUTF32Character(uint32_t character);
  std::u16string defaultVariationForUTF32Character(uint32_t character);
  // Nothing when the table has no format-14 subtable.
  std::optional<std::vector<VoFCMapVariation>> variationsForUTF32Character(uint32_t character);

 private:
  explicit VoFontCMapTable(CTFontRef font);
  // The main subtable (last format 12, else first format 4) and the last format-14
  // subtable among the Unicode subtables, chosen once per reader.
  bool chooseSubtables(std::optional<VoFCMapSubTable> &main, std::optional<VoFCMapSubTable> &variation);

  struct {
    uint16_t version;
    uint16_t numTables;
  } header{};
  // The subtables chooseSubtables() found, once it has run.
  bool m_chosen = false;
  std::optional<VoFCMapSubTable> m_main, m_variation;
  void choose();
  // Every format-14 subtable, whatever its encoding, in directory order; found once.
  std::vector<VoFCMapSubTable> &variationSubtables();
  bool m_variationsFound = false;
  std::vector<VoFCMapSubTable> m_variations;
};
