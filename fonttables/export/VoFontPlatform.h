// What the exported font functions need of the platform's font system beyond the Core Text
// stand-in: the font map (the original platform's font names onto installed fonts), font
// lists by family, traits and language through fontconfig, fallback and family copies,
// traits and weights, the string encoding and name records, graphics-font metrics, composed
// character sequences (ICU) and the first glyph of a laid-out line (HarfBuzz).
//
// Fonts answered by Create/Copy functions here are owned by the caller (ZvCFRef adopts them).
#pragma once

#include "ZvCFUtil.h"
#include "ZvCoreText.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vofont {

using FontRef = ZvCFRef<CTFontRef>;

// ---- font map

struct FontMap {
  // A name of the original platform (font or family) to the installed names tried in turn.
  std::map<std::string, std::vector<std::string>> names;
  std::vector<std::string> systemFont;
  double systemSize = 13;
  // Folder whose fonts VoFontInit registers; empty for none.
  std::string registerFolder;
  // The files read, in order (shipped map, then the user's).
  std::vector<std::string> sources;

  // The installed names for `name`: its mapped names followed by the name itself.
  std::vector<std::string> candidates(const std::string &name) const;
};

// Parses one map file's text into `map` (entries replace earlier ones); relative folders
// are taken from `folder`. Lines that do not parse are logged and skipped.
void parseFontMap(const std::string &text, const std::string &folder, FontMap &map);
// The shipped map beside the library, overlaid by the user's map.
FontMap loadFontMap();

// NSFont fontWithName:size: through the map; nullptr when no candidate is installed.
FontRef fontWithName(const FontMap &map, const std::string &name, CGFloat size);
// The system font at `size` (the map's size when 0 or less).
FontRef systemFont(const FontMap &map, CGFloat size);

// ---- installed fonts (fontconfig descriptors)

struct FontDesc {
  std::string postScriptName;
  std::string family;
  std::string displayName;  // full name
  std::string file;
  int index = 0;
  double weight = 0;  // fontconfig weight
  int slant = 0;
  double width = 100;
  int spacing = 0;
  std::shared_ptr<const void> charset;  // FcCharSet, when asked for

  bool hasCharacter(uint32_t c) const;
};

enum class FontSet { all, japanese };
// The installed sfnt fonts of the set, with their character sets when `charsets`; sorted by
// family, weight, slant and name, each PostScript name once.
std::vector<FontDesc> listFonts(FontSet set, bool charsets = false);
// The members of a family (by any of its names), lightest first.
std::vector<FontDesc> membersOfFamily(const std::string &family);
// The descriptor of a font: from the installed list, else from the file, else from its tables.
FontDesc describe(CTFontRef font);
// Installed fonts whose weight, slant, width and spacing equal those of the font.
std::vector<FontDesc> sameTraits(CTFontRef font, bool charsets = false);
// Family names (all names of each) of the fonts that support Japanese.
std::set<std::string> japaneseFamilies();

FontRef createFont(const FontDesc &desc, CGFloat size);
std::string postScriptName(CTFontRef font);
std::string familyName(CTFontRef font);

// NSFontManager weightOfFont: 0 to 15, 5 regular, 9 bold.
int weightOfFont(CTFontRef font);
// The stylistic class of CTFontGetSymbolicTraits (OS/2 family class << 28).
uint32_t symbolicTraits(CTFontRef font);
// Whether the font's cmap maps the character (coveredCharacterSet).
bool coversCharacter(CTFontRef font, uint32_t c);
// CTFontCreateForString: the font itself when it covers the string's first character,
// else the best installed fallback that does, else the font itself.
FontRef createForString(CTFontRef font, const std::u16string &text);
// CTFontCreateCopyWithFamily: the member of the (mapped) family nearest the font's style.
FontRef createCopyWithFamily(const FontMap &map, CTFontRef font, CGFloat size, const std::string &family);

// CTFontGetStringEncoding: the script of the font's Macintosh cmap subtable, else Unicode.
CFStringEncoding stringEncoding(CTFontRef font);
// CTFontCopyName with the PostScript CID findfont name key (name ID 20); empty when none.
std::u16string postScriptCIDName(CTFontRef font);
// Decodes a name record's bytes in the encoding of (platform, encoding); false when the
// encoding is unknown or the bytes are not valid in it.
bool decodeNameRecord(uint16_t platformID, uint16_t encodingID, const uint8_t *bytes, size_t length,
                      std::u16string &out);

// CGFontGetUnitsPerEm, CGFontGetAscent, CGFontGetDescent ('head', 'hhea'); false for a null font.
bool graphicsFontMetrics(CTFontRef font, int &unitsPerEm, int &ascent, int &descent);

// The boundaries of the composed character sequences of the text, ascending, from 0 to
// `count` (a surrogate pair, a character with its combining marks and variation selectors).
std::vector<size_t> composedBoundaries(const UniChar *units, size_t count);

// The first glyph of the text laid out as one line in the font; 0 when the first glyph
// run would take another font (the font cannot draw the first character).
uint16_t firstLaidOutGlyph(CTFontRef font, const UniChar *units, size_t count);

// Registers every supported font file below `folder` for the process; answers how many.
size_t registerFontsInFolder(const std::string &folder);

std::u16string utf16(uint32_t c);

}  // namespace vofont
