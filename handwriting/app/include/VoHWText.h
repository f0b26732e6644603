// Text of the handwriting application: the chosen character (a plain string, or an
// attributed string that carries a font and glyph information), fonts, UTF-16 helpers and
// the application's localised strings.
#ifndef VO_HW_TEXT_H
#define VO_HW_TEXT_H

#include "Votra/VoAttributedString.h"
#include "ZvCFUtil.h"
#include "ZvCoreText.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using VoHWFont = ZvCFRef<CTFontRef>;

// A plain string (attributed false) or an attributed string.
struct VoHWText {
  VoAttributedString value;
  bool attributed = false;

  static VoHWText plain(std::u16string s) { return VoHWText{VoAttributedString(std::move(s)), false}; }
  const std::u16string &string() const { return value.string(); }
  // The same kind and text, the same glyph information and fonts over the same units.
  bool operator==(const VoHWText &o) const;
};

// Fonts: same face (PostScript name) and size.
bool VoHWFontEqual(CTFontRef a, CTFontRef b);
std::string VoHWFontName(CTFontRef font);
// The font of a name through the font map at a size; null when none is installed.
VoHWFont VoHWFontNamed(const std::string &name, double size);
VoHWFont VoHWSystemFont(double size);

// UTF-16 and UTF-8.
std::u16string VoHWUnits(uint32_t codePoint);
uint32_t VoHWCodePointAt(const std::u16string &s, size_t i, size_t *length);
std::u16string VoHWUtf16(const std::string &utf8);
std::string VoHWUtf8(const std::u16string &utf16);

// The application's strings table ("Localizable.strings" of its resources): a key without
// an entry reads as the key.
class VoHWStrings {
 public:
  static VoHWStrings &main();
  // Reads the table of a resource folder (kept until the next load).
  void load(const std::string &resourceFolder);
  std::string localized(const std::string &key) const;

 private:
  std::map<std::string, std::string> m_table;
};

// printf-style formatting of the table's formats: %d takes the next integer, %@ the next
// string, %% a percent sign; arguments are taken in order, each as text.
std::string VoHWFormat(const std::string &format, const std::vector<std::string> &arguments);

#endif
