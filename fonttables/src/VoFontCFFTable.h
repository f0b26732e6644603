// Readers of the 'CFF ' table (header, the four INDEXes after it, the Top DICT, the
// charset between glyphs and CIDs) and of the 'CID ' table header.
#pragma once

#include "VoFontCFFTypes.h"
#include "VoFontTable.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The plain functions and the Top DICT keys are declared in VoFont.h.

class VoFontCFFTable : public VoFontTable {
 public:
  // Top DICT: key constant (compared by identity) to value.
  using TopDict = std::map<CFStringRef, VoFCFFValue>;

  // nullptr when the font has no 'CFF ' table of at least 4 bytes.
  static std::unique_ptr<VoFontCFFTable> CFFTableForFont(CTFontRef font);

  const VoFCFFHeader &header() const { return _header; }
  const VoFCFFIndex *nameIndex() const { return &_nameIndex; }
  const VoFCFFIndex *topDictIndex() const { return &_topDictIndex; }
  const VoFCFFIndex *stringIndex() const { return &_stringIndex; }
  const VoFCFFIndex *globalSubrIndex() const { return &_globalSubrIndex; }
  const TopDict &topDict() const { return _topDict; }

  // Decodes object 0 of the Top DICT INDEX.
  TopDict createTopDict();
  // The key of the operator at the start of `op`, or nullptr; on a key its byte length
  // (2 for the escape operator 12, else 1) goes to `length`.
  static CFStringRef keyForOperator(VoFontBytes op, uint32_t *length);

  // "registry ordering-supplement", e.g. "Adobe Japan1-6"; nothing without a usable ROS.
  std::optional<std::string> getROS();
  // Custom string of a SID of 391 or more; nothing for standard SIDs and empty objects.
  std::optional<std::string> stringForSID(uint32_t sid);
  // Every String INDEX (Name INDEX) object that decodes, in order; none when the INDEX's
  // offsets do not ascend. Together they hold no more bytes than the table.
  std::vector<std::string> strings();
  std::vector<std::string> names();
  std::optional<std::string> charStringForGID(uint16_t glyph);
  uint16_t numberOfCIDs();
  uint16_t getCIDFromGID(uint16_t glyph);
  uint16_t getGIDFromCID(uint16_t cid);

 private:
  explicit VoFontCFFTable(CTFontRef font) : VoFontTable(font, VoFontTag("CFF ")) {}
  bool initWithFont();
  // Offset of the charset (0: none or predefined) and the font's glyph count.
  uint32_t charsetOffset() const;
  uint32_t glyphCount();
  std::optional<std::string> asciiObject(uint32_t i, const VoFCFFIndex &index);
  // How many objects of the INDEX have both their offsets inside the table.
  uint32_t presentObjects(const VoFCFFIndex &index);
  // Whether the first offsets of the INDEX (those of `objects` objects) start at 1 and
  // never go back.
  bool offsetsAscend(const VoFCFFIndex &index, uint32_t objects);
  // The objects of the INDEX that decode as ASCII; none when its offsets go back.
  std::vector<std::string> objects(const VoFCFFIndex &index);

  VoFCFFHeader _header{};
  VoFCFFIndex _nameIndex{};
  VoFCFFIndex _topDictIndex{};
  VoFCFFIndex _stringIndex{};
  VoFCFFIndex _globalSubrIndex{};
  TopDict _topDict;
  int64_t m_glyphCount = -1;
};

struct VoFontCIDHeader {
  uint32_t _version;
  uint16_t _flags;
  uint16_t _CIDCount;
  uint32_t _CIDFontLength;
  uint32_t _asciiLength;
  uint32_t _binaryLength;
  uint16_t _FDCount;
};

class VoFontCIDTable : public VoFontTable {
 public:
  // nullptr when the font has no 'CID ' table longer than 24 bytes.
  static std::unique_ptr<VoFontCIDTable> CIDTableForFont(CTFontRef font);

  const VoFontCIDHeader &header() const { return _header; }
  // This table names no collection.
  std::optional<std::string> getROS() const { return std::nullopt; }
  bool isRearrangedFont() const { return _header._flags & 1; }
  uint16_t numberOfCIDs() const { return _header._CIDCount; }

 private:
  explicit VoFontCIDTable(CTFontRef font) : VoFontTable(font, VoFontTag("CID ")) {}
  bool initWithFont();

  VoFontCIDHeader _header{};
};
