// The word being registered, found or deleted: reading, notation (glyph variants in their
// glyph-info form), part of speech, comment and the engine's word-type bits.
//
// Values; a record may be copied to another thread but not shared.
#ifndef LR_RECORD_H
#define LR_RECORD_H

#include "LRStrings.h"
#include "Votra/VoAttributedString.h"
#include "Votra/VoWordValidation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class VoHinshiManager;

// A text of the word register's strings ("Lemmary" table of the dictionary tool's
// resources), the key itself when missing; and a format with %@ / %d filled in order.
std::u16string LRLocalizedString(const std::string &key);
std::u16string LRLocalizedFormat(const std::string &key, const std::vector<std::u16string> &arguments);

class LRRecord : public VoValidatedWord {
 public:
  LRRecord();

  int64_t type() const { return m_type; }
  void setType(int64_t type) { m_type = type; }
  std::u16string yomi() const override { return m_yomi; }
  void setYomi(const std::u16string &yomi) { m_yomi = yomi; }
  std::u16string hyoki() const override { return m_hyoki; }
  void setHyoki(const std::u16string &hyoki) { m_hyoki = hyoki; }
  std::u16string hinshi() const override { return m_hinshi; }
  void setHinshi(const std::u16string &hinshi) { m_hinshi = hinshi; }
  std::optional<std::u16string> comment() const override { return m_comment; }
  void setComment(const std::optional<std::u16string> &comment) { m_comment = comment; }

  VoAttributedString attributedHyoki() const { return attributedHyokiWithFont(nullptr); }
  VoAttributedString attributedHyokiWithFont(CTFontRef font) const;
  void setAttributedHyoki(const VoAttributedString &text) { m_hyoki = text.flattenGlyphInfoString(); }

  // The localized "%@\n\n[example]\n%@" with the description and example of the part of speech; none for
  // a name the manager does not know.
  std::optional<std::u16string> hinshiHint() const;
  // The part of speech as a list shows it: suppressed words (types 2 and 8) as 抑制語.
  std::u16string displayHinshi() const;
  std::u16string normalizedYomi() const { return VoWordValidation::normalizeYomi(m_yomi); }
  std::u16string description() const { return m_yomi + u"/" + m_hyoki + u"/" + m_hinshi; }

  // The part-of-speech table the records use (the shared manager unless set; tests).
  static const VoHinshiManager &hinshiManager();
  static void setHinshiManager(const VoHinshiManager *manager);

 private:
  int64_t m_type = 1;
  std::u16string m_yomi, m_hyoki, m_hinshi;
  std::optional<std::u16string> m_comment;
};

#endif
