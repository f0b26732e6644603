/*
 * Supplies text helpers for the palette: comparing attributed text, finding fonts by name,
 * converting between UTF-16 and UTF-8, looking up localized strings and filling in formats. Font
 * lookups by name go through one font map that is loaded on first use and kept. Localized strings
 * come from a shared table that has to be loaded first; until then, or after a failed load, keys
 * come back unchanged.
 */
#include "VoHWText.h"

#include "VoFontPlatform.h"
#include "ZvBundle.h"
#include "ZvUnicode.h"

#include <fstream>
#include <sstream>

bool VoHWText::operator==(const VoHWText &o) const {
  if (attributed != o.attributed || string() != o.string()) return false;
  // The lengths are equal by now, so one index fits both. Glyph info or a font present on one side
  // alone makes the texts differ.
  for (size_t i = 0; i < string().size(); ++i) {
    const VoGlyphInfo *a = value.glyphInfoAtIndex(i), *b = o.value.glyphInfoAtIndex(i);
    if ((a == nullptr) != (b == nullptr) || (a && !(*a == *b))) return false;
    CTFontRef fa = value.fontAtIndex(i), fb = o.value.fontAtIndex(i);
    if ((fa == nullptr) != (fb == nullptr) || (fa && !VoHWFontEqual(fa, fb))) return false;
  }
  return true;
}

std::string VoHWFontName(CTFontRef font) { return font ? vofont::postScriptName(font) : std::string(); }

bool VoHWFontEqual(CTFontRef a, CTFontRef b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return CTFontGetSize(a) == CTFontGetSize(b) && VoHWFontName(a) == VoHWFontName(b);
}

namespace {
const vofont::FontMap &Map() {
  static const vofont::FontMap map = vofont::loadFontMap();
  return map;
}
}  // namespace

VoHWFont VoHWFontNamed(const std::string &name, double size) {
  if (name.empty()) return VoHWFont();
  return vofont::fontWithName(Map(), name, size);
}

VoHWFont VoHWSystemFont(double size) { return vofont::systemFont(Map(), size); }

std::u16string VoHWUnits(uint32_t c) {
  char16_t units[2];
  const int n = ZvUTF16Put(c, units);
  // A value that cannot be encoded becomes one unit of its low 16 bits; 0x20BB7 takes the normal
  // way and gives the pair D842 DFB7.
  return n ? std::u16string(units, static_cast<size_t>(n)) : std::u16string(1, static_cast<char16_t>(c));
}

uint32_t VoHWCodePointAt(const std::u16string &s, size_t i, size_t *length) {
  if (i >= s.size()) {
    if (length) *length = 0;
    return 0;
  }
  return ZvUTF16Get(s, i, length);
}

std::u16string VoHWUtf16(const std::string &s) { return ZvUTF16(s); }

std::string VoHWUtf8(const std::u16string &s) { return ZvUTF8(s); }

VoHWStrings &VoHWStrings::main() {
  static VoHWStrings strings;
  return strings;
}

void VoHWStrings::load(const std::string &folder) {
  m_table.clear();
  std::ifstream in(folder + "/Localizable.strings", std::ios::binary);
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  ZvParseStringsTable(ss.str(), &m_table);
}

std::string VoHWStrings::localized(const std::string &key) const {
  auto it = m_table.find(key);
  return it == m_table.end() ? key : it->second;
}

// %d and %@ both take the next argument as text: "%@: %d%%" with "a" and "5" gives "a: 5%". A
// missing argument leaves nothing, and other percent signs are copied.
std::string VoHWFormat(const std::string &format, const std::vector<std::string> &arguments) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char k = format[i + 1];
      if (k == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (k == 'd' || k == '@') {
        if (next < arguments.size()) out += arguments[next];
        ++next;
        ++i;
        continue;
      }
    }
    out.push_back(format[i]);
  }
  return out;
}
