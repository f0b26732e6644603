// Word validation before registration: 0 or a status of the ranges the dictionary tools
// map to fields (the "Errors" table of the dictionary resources holds their texts):
//   5000 no reading, 5001 reading longer than 64 units, 5002 a character a reading may
//   not hold, 5003 a character a reading may not begin with, 5004 a glyph character in
//   the reading; 5005 no notation, 5006 notation longer than 64 units, 5007 a control
//   character (TAB, line break) in the notation; 5008 no part of speech, 5009 an unknown
//   part of speech, 5010 a part-of-speech name longer than 8 units; 5011 a reading
//   without any kana, letter or digit; 5012 a word type that cannot be registered;
//   5014 comment longer than 64 units, 5015 a control character in the comment;
//   6000 (a warning the user may override): the notation is the reading itself.
// (5013 is the word register's hand-over status.) Stateless; safe from any thread.
#ifndef VOTRA_VOWORDVALIDATION_H
#define VOTRA_VOWORDVALIDATION_H

#include <cstdint>
#include <optional>
#include <string>

class VoHinshiManager;

// What validation reads of a word.
class VoValidatedWord {
 public:
  virtual ~VoValidatedWord() = default;
  virtual std::u16string yomi() const = 0;
  virtual std::u16string hyoki() const = 0;
  virtual std::u16string hinshi() const = 0;
  virtual std::optional<std::u16string> comment() const = 0;
};

enum : int32_t {
  kVoValidNoYomi = 5000,
  kVoValidYomiTooLong = 5001,
  kVoValidYomiBadCharacter = 5002,
  kVoValidYomiBadFirstCharacter = 5003,
  kVoValidYomiGlyphCharacter = 5004,
  kVoValidNoHyoki = 5005,
  kVoValidHyokiTooLong = 5006,
  kVoValidHyokiControlCharacter = 5007,
  kVoValidNoHinshi = 5008,
  kVoValidUnknownHinshi = 5009,
  kVoValidHinshiTooLong = 5010,
  kVoValidYomiWithoutKana = 5011,
  kVoValidBadWordType = 5012,
  kVoValidHandedOver = 5013,
  kVoValidCommentTooLong = 5014,
  kVoValidCommentControlCharacter = 5015,
  kVoValidHyokiIsYomi = 6000,
};

class VoWordValidation {
 public:
  // Fatal checks of every field, in field order (the first failing status).
  static int32_t validateWord(const VoValidatedWord &word);
  // validateWord, then the warnings.
  static int32_t validateWord2(const VoValidatedWord &word);
  static int32_t validateYomi(const std::u16string &yomi);
  static int32_t validateHyoki(const std::u16string &hyoki);
  static int32_t validateHinshi(const std::u16string &hinshi, const std::u16string &yomi);
  static int32_t validateComment(const std::optional<std::u16string> &comment);
  static bool isFatalErrorCode(int32_t status) { return status != 0 && status != kVoValidHyokiIsYomi; }
  // Katakana to hiragana (ヴ to ゔ), full-width spaces dropped; other characters unchanged.
  static std::u16string normalizeYomi(const std::u16string &yomi);
  // The part-of-speech table used (the shared manager unless set, for tests and tools).
  static void setHinshiManager(const VoHinshiManager *manager);
};

#endif
