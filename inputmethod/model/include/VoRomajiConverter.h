// Romaji table and converter: typed letters to kana by a table (a property list with the
// extension "nrset", keys in normalized form) and a few fixed rules, kana back to the
// letters that type them, and a reload when the table file changes.
//
// Main thread only.
#ifndef VO_ROMAJI_CONVERTER_H
#define VO_ROMAJI_CONVERTER_H

#include "VoFileWatcher.h"
#include "ZvCoreFoundation.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VoRomajiSpecialCvtRule {
 public:
  static VoRomajiSpecialCvtRule specialRuleWithInput(std::u16string input, uint32_t convertLength,
                                                     std::u16string output) {
    return VoRomajiSpecialCvtRule(std::move(input), convertLength, std::move(output));
  }
  VoRomajiSpecialCvtRule(std::u16string input, uint32_t convertLength, std::u16string output)
      : _input(std::move(input)), _convertLength(convertLength), _output(std::move(output)) {}
  const std::u16string &input() const { return _input; }
  uint32_t convertLength() const { return _convertLength; }
  const std::u16string &output() const { return _output; }
  friend bool operator==(const VoRomajiSpecialCvtRule &, const VoRomajiSpecialCvtRule &) = default;

 private:
  std::u16string _input;
  uint32_t _convertLength;
  std::u16string _output;
};

class VoRomajiConverter : public VoFileWatcher {
 public:
  enum : uint32_t { kConvertN = 0x1, kConvertNN = 0x2 };

  // A converter on a parameterised table path; null when the path is empty or expands to
  // nothing, or the table cannot be read.
  static std::unique_ptr<VoRomajiConverter> initWithContentsAtFile(const std::string &parameterisedPath);

  bool loadFromFileAtPath(const std::string &parameterisedPath);
  void buildReverseMap();
  static char16_t normalizeInputChar(char16_t c);
  static std::u16string normalizeInputString(const std::u16string &s);

  // The output, or nothing; readLength: UTF-16 units of the input consumed.
  std::optional<std::u16string> convert(const std::u16string &text, size_t *readLength) const;
  std::optional<std::u16string> reverseConvert(const std::u16string &kana, size_t *readLength) const;
  bool hasPrefix(const std::u16string &s) const;
  const VoRomajiSpecialCvtRule *specialRuleWithInputForString(const std::u16string &s) const;
  void addSpecialRule(const VoRomajiSpecialCvtRule &rule);
  void removeSpecialRule(const VoRomajiSpecialCvtRule &rule);
  const std::vector<VoRomajiSpecialCvtRule> &specialRules() const { return _specialRules; }

  bool isConvertN() const { return _flags & kConvertN; }
  void setConvertN(bool on) { _flags = on ? (_flags | kConvertN) : (_flags & ~kConvertN); }
  bool isConvertNN() const { return _flags & kConvertNN; }
  void setConvertNN(bool on) { _flags = on ? (_flags | kConvertNN) : (_flags & ~kConvertNN); }
  bool hasTable() const { return _hasMap; }

  void notifyChanges() override;
  const char *className() const override { return "VoRomajiConverter"; }

  explicit VoRomajiConverter(const std::string &expandedPath);

 private:
  std::optional<std::u16string> lookUp(const std::u16string &key) const;

  // The table: entries in the file's order, and an index by key.
  std::vector<std::pair<std::u16string, std::u16string>> _entries;
  std::map<std::u16string, std::u16string> _map;
  bool _hasMap = false;
  std::map<std::u16string, std::u16string> _reverseMap;  // hiragana -> romaji
  std::vector<VoRomajiSpecialCvtRule> _specialRules;
  uint32_t _flags = 0;
};

// The C interface: the converter as an opaque handle; every function accepts null.
typedef VoRomajiConverter *VoRomajiConverterRef;

VoRomajiConverterRef VoRomajiConverterCreate(const std::string &parameterisedPath);
void VoRomajiConverterFree(VoRomajiConverterRef converter);
// A new string (the caller releases it) or null.
CFStringRef VoRomajiConverterConvert(VoRomajiConverterRef converter, const UniChar *text, CFIndex length,
                                     CFIndex *readLength);
CFStringRef VoRomajiConverterReconvert(VoRomajiConverterRef converter, const UniChar *kana, CFIndex length,
                                       CFIndex *readLength);
int VoRomajiConverterIsConvertN(VoRomajiConverterRef converter);
int VoRomajiConverterIsConvertNN(VoRomajiConverterRef converter);
void VoRomajiConverterSetConvertN(VoRomajiConverterRef converter, bool on);
void VoRomajiConverterSetConvertNN(VoRomajiConverterRef converter, bool on);
void VoRomajiConverterSetHebonMb(VoRomajiConverterRef converter, bool on);
void VoRomajiConverterSetHebonMm(VoRomajiConverterRef converter, bool on);
void VoRomajiConverterSetHebonMp(VoRomajiConverterRef converter, bool on);
void VoRomajiConverterSetHebonTch(VoRomajiConverterRef converter, bool on);

// The length of the first composed character of a text: a base unit (or surrogate pair)
// with the combining marks that follow it; 0 for an empty text.
size_t VoComposedCharacterLength(const char16_t *text, size_t length);

#endif
