#include "VoHWText.h"

#include "VoFontPlatform.h"
#include "ZvBundle.h"

#include <fstream>
#include <sstream>

bool VoHWText::operator==(const VoHWText &o) const {
  if (attributed != o.attributed || string() != o.string()) return false;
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
  if (c >= 0x10000 && c <= 0x10FFFF)
    return {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
  return std::u16string(1, static_cast<char16_t>(c));
}

uint32_t VoHWCodePointAt(const std::u16string &s, size_t i, size_t *length) {
  if (i >= s.size()) {
    if (length) *length = 0;
    return 0;
  }
  char16_t u = s[i];
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    if (length) *length = 2;
    return (uint32_t(u) - 0xD800) * 0x400 + (uint32_t(s[i + 1]) - 0xDC00) + 0x10000;
  }
  if (length) *length = 1;
  return u;
}

std::u16string VoHWUtf16(const std::string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    size_t k = 1;
    for (; k <= size_t(extra) && i + k < s.size(); ++k) c = c << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    i += k;
    out += VoHWUnits(c);
  }
  return out;
}

std::string VoHWUtf8(const std::u16string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    uint32_t c = VoHWCodePointAt(s, i, &n);
    i += n;
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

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
