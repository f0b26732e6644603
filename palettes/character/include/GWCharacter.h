// GWCharacter: the character palette's character value. A plain character (one composed
// character, maybe with a variation selector, in a font), a glyph character (glyph number N
// of a font, with the base string it stands for) or a CID character (CID N of a character
// collection in a font, with its base string).
//
// Values are immutable but for changeToGlyphCharacter(), which code sources apply to a
// character they have just made. Copies share the font handle; a value may be read from
// several threads at once, but the font checks (displayFont, canDraw) lay text out through
// pango and belong to the main thread.
//
// Archives (favourites, recents, pasteboard) are small versioned binary property lists of
// the five keyed fields; reading one checks every type and range and gives nothing for a
// damaged archive.
#ifndef GW_CHARACTER_H
#define GW_CHARACTER_H

#include "Votra/VoAttributedString.h"
#include "ZvCFUtil.h"
#include "ZvCoreText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using GWFont = ZvCFRef<CTFontRef>;

class GWCharacter {
 public:
  static constexpr uint64_t kNoIdentifier = 0xFFFF;

  // A plain U+FFFD in the default font.
  GWCharacter();

  // Plain characters (identifier 0xFFFF, collection 0). An empty string gives U+FFFD, a null
  // font the default font of GWFontManager.
  static GWCharacter characterWithUTF32(uint32_t codePoint, CTFontRef font, bool isArbitrarily);
  static GWCharacter characterWithString(const std::u16string &string, CTFontRef font, bool isArbitrarily);
  // Glyph character (collection 0, flag NO).
  static GWCharacter characterWithGlyph(uint32_t glyph, const std::u16string &baseString, CTFontRef font);
  // CID character; with collection 0 a glyph character. Flag NO.
  static GWCharacter characterWithCharacterIdentifier(uint64_t cid, uint64_t collection,
                                                      const std::u16string &baseString, CTFontRef font);
  // CID character whose base string is U+FFFD.
  static GWCharacter characterWithCharacterIdentifier(uint64_t cid, uint64_t collection, CTFontRef font);
  // Read back from attributed text.
  static GWCharacter characterWithAttributedString(const VoAttributedString &text);

  const std::u16string &string() const { return m_string; }
  uint64_t characterIdentifier() const { return m_characterIdentifier; }
  uint64_t collection() const { return m_collection; }
  bool isArbitrarilyFont() const { return m_isArbitrarilyFont; }
  // The font, or the default font when the field is empty (an archive whose font is gone).
  GWFont font() const;
  // The font's PostScript name (of the default font when the field is empty).
  std::string fontName() const;
  bool hasOwnFont() const { return static_cast<bool>(m_font); }

  bool isGlyphCharacter() const { return m_characterIdentifier != kNoIdentifier; }
  uint32_t utf32() const;
  uint32_t varSelector() const;
  bool isSurrogatePair() const;

  // Nothing for a plain character.
  std::optional<VoGlyphInfo> glyphInfo() const;
  std::optional<VoGlyphInfo> glyphInfoWithSize(double size) const;
  VoAttributedString attributedString() const;
  // What the remote input session is sent: plain text (no font) or attributed text.
  VoAttributedString stringForSend(bool *plain = nullptr) const;
  // RTF of attributedString() at a point size; PDF of the character drawn at that size.
  std::string RTFDataWithFontSize(double size) const;
  std::vector<uint8_t> PDFDataWithFontSize(double size) const;

  // The font the character shows in, or nothing when it cannot be shown in its own font.
  GWFont displayFont(bool fallback) const;
  bool canDraw(bool fallback) const;

  std::optional<GWCharacter> characterByReplacingFont(CTFontRef font) const;
  std::optional<GWCharacter> characterByReplacingFont(CTFontRef font, bool isArbitrarily) const;
  bool changeToGlyphCharacter(uint64_t identifier, uint64_t collection);

  // Sameness for favourites and recents (isEqual:) and visual sameness (isEqualToCharacter:).
  bool isEqual(const GWCharacter &other) const;
  bool isEqualToCharacter(const GWCharacter *other) const;
  bool operator==(const GWCharacter &other) const { return isEqual(other); }

  std::string description() const;

  // The keyed archive.
  std::vector<uint8_t> archivedData() const;
  static std::optional<GWCharacter> characterWithArchivedData(const void *bytes, size_t length);

 private:
  GWCharacter(const std::u16string &string, CTFontRef font, uint64_t identifier, uint64_t collection, bool isArbitrarily);
  GWFont m_font;
  std::u16string m_string;
  uint64_t m_characterIdentifier = kNoIdentifier;
  uint64_t m_collection = 0;
  bool m_isArbitrarilyFont = false;
  std::string m_archivedFontName;  // the stored name of a font that was not installed
};

// UTF-16 to UTF-8, lone surrogates as U+FFFD; byteOfUnit (when given) gets the byte offset
// of every unit and of the end.
std::string GWUtf8(const std::u16string &text, std::vector<size_t> *byteOfUnit = nullptr);

#endif
