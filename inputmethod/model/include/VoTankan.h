// Single-kanji and radical data: the kanji that share radicals with a kanji, the kanji
// built from the radicals of a string, the kanji filed under a radical, and the radicals'
// names and stroke counts, written as candidate buffers (source 5).
//
// VoTankan opens the built-in single-kanji dictionary (VoFileDefaults'
// builtInTankanDictionary) around every operation and reads the radical attributes
// ("RadicalAttributes.plist" in the standard data folder) again on every request; it keeps
// nothing between calls. A radical code is the classic radical number x 16 plus a variant
// 0 to 15. Main thread only.
#ifndef VO_TANKAN_H
#define VO_TANKAN_H

#include "VoCandInf.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VoRadical {
 public:
  // A stroke count of 0 is stored as 64.
  VoRadical(uint16_t radical, uint16_t stroke) : _radical(radical), _stroke(stroke ? stroke : 64) {}
  static VoRadical radical(uint16_t radical, uint16_t stroke) { return VoRadical(radical, stroke); }

  uint16_t radical() const { return _radical; }
  uint16_t stroke() const { return _stroke; }
  bool isEqual(const VoRadical &other) const { return _radical == other._radical; }
  bool operator==(const VoRadical &other) const { return isEqual(other); }
  // -1 when this radical goes first (more strokes, then the higher code), 1 when the
  // other does, 0 for the same code.
  int compareByStroke(const VoRadical &other) const;
  // "number.variant : stroke = n", the variant left out when it is 0.
  std::string description() const;

 private:
  uint16_t _radical;
  uint16_t _stroke;
};

// Mask bits of radicals().
enum : uint32_t { kVoRadicalName = 1, kVoRadicalPrimary = 2, kVoRadicalSecondary = 4 };

class VoTankan {
 public:
  static VoTankan &sharedInstance();

  // The radical codes of a character (radicals:forCharacter:).
  std::vector<uint16_t> radicals(uint32_t mask, uint32_t character);
  // The smallest code whose names contain name; 0 for none.
  uint16_t radicalCodeForName(const std::u16string &name);
  // The first name of the code, or none.
  std::optional<std::u16string> radicalNameForCode(uint16_t code);
  // The code's stroke count; 0 for none.
  uint16_t radicalStrokeForCode(uint16_t code);
  // The characters of text the dictionary knows, in order (at most 256 units).
  std::u16string distillTargetCharacters(const std::u16string &text);
  std::vector<std::u16string> charactersForCharacter(uint32_t character, size_t minimumCount);
  std::vector<std::u16string> charactersForRadicalsInString(const std::u16string &text);
  std::vector<std::u16string> characterListForRadicalCode(uint16_t code);

  // Candidate buffers: length units of buffer, infLength records; the number written.
  uint16_t candidatesForCharacter(uint32_t character, uint16_t *buffer, size_t length, QELRPCCandInf *info,
                                  size_t infLength);
  uint16_t candidatesForRadicalsInString(const std::u16string &text, uint16_t *buffer, size_t length,
                                         QELRPCCandInf *info, size_t infLength);
  // string may be null (no leading string).
  uint16_t candidatesForRadicalCode(uint16_t code, const std::u16string *string, uint16_t *buffer, size_t length,
                                    QELRPCCandInf *info, size_t infLength);

  // Where the data is read from (the standard data folder's files).
  static std::string dictionaryPath();
  static std::string attributesPath();
};

#endif
