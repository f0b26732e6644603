// zv-charattrs: prints the code attributes and single-kanji information of characters.
//
//   zv-charattrs [--font <name>] <character or U+XXXX>...
//
// One block per character: "key: value" lines in the order of the attributes dictionary,
// then GB18030. The font defaults to the palette's default font.
#include "ZvArgs.h"
#include "GWCharacter.h"
#include "GWCharacterAttributes.h"
#include "GWFontManager.h"
#include "ZvUnicode.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Turns one argument into UTF-16 text; an empty result tells main() that the argument could not be
// read. Code points may be chained: for "U+4E00 U+3001" the first pass takes "4E00" up to the
// space, the search from there skips " U+", and the second pass takes "3001". A bare "U+" is too
// short for this form and is read as plain text.
std::u16string Decode(const std::string &arg) {
  if (arg.size() > 2 && (arg[0] == 'U' || arg[0] == 'u') && arg[1] == '+') {
    std::u16string out;
    size_t i = 2;
    while (i < arg.size()) {
      size_t end = arg.find_first_of(" +", i);
      std::string hex = arg.substr(i, end == std::string::npos ? std::string::npos : end - i);
      char *stop = nullptr;
      unsigned long c = std::strtoul(hex.c_str(), &stop, 16);
      // One bad code point rejects the whole argument, including any decoded before it. *stop is
      // non-zero when strtoul left characters unread, as in "4E0G"; 0x10FFFF is the last Unicode
      // code point.
      if (hex.empty() || *stop || c > 0x10FFFF) return {};
      out += GWCharacter::characterWithUTF32(static_cast<uint32_t>(c), nullptr, true).string();
      if (end == std::string::npos) break;
      i = arg.find_first_not_of(" +Uu", end);
      if (i == std::string::npos) break;
    }
    return out;
  }
  std::u16string out;
  for (size_t i = 0; i < arg.size();) {
    char32_t c;
    const int k = ZvUTF8Get(arg.data() + i, arg.size() - i, &c);
    // When k is 0 the loop still moves on by one byte, so it ends on undecodable input, and the
    // next line puts a replacement character in that byte's place.
    i += k ? static_cast<size_t>(k) : 1;
    out += GWCharacter::characterWithUTF32(k ? c : kZvReplacementCharacter, nullptr, true).string();
  }
  return out;
}

// Formats a value for one output line. Arrays recurse, so nested ones come out as nested
// parentheses; types without a case print as "?".
std::string Show(const ZvPlistValue &v) {
  switch (v.type()) {
    case ZvPlistValue::Type::String:
      return *v.stringValue();
    case ZvPlistValue::Type::Boolean: {
      double d = 0;
      v.numberValue(&d);
      return d != 0 ? "YES" : "NO";
    }
    case ZvPlistValue::Type::Integer: {
      int64_t i = 0;
      v.integerValue(&i);
      return std::to_string(i);
    }
    case ZvPlistValue::Type::Array: {
      std::string s = "(";
      // s holds just "(" before the first element, so a separator goes in once it is longer: 3 and
      // 5 give "(3, 5)".
      for (const ZvPlistValue &e : *v.arrayValue()) s += (s.size() > 1 ? ", " : "") + Show(e);
      return s + ")";
    }
    default:
      return "?";
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string fontName;
  std::vector<std::string> characters;
  ZvArgs args("zv-charattrs");
  args.option("--font", &fontName, "<name>").rest("<character or U+XXXX>", &characters);
  if (!args.parse(argc, argv) || characters.empty()) {
    std::fprintf(stderr, "usage: zv-charattrs [--font <name>] <character or U+XXXX>...\n");
    return 2;
  }
  GWFont font = fontName.empty() ? GWFontManager::defaultFont() : GWFontManager::fontWithName(fontName, 13);
  if (!font) {
    std::fprintf(stderr, "zv-charattrs: no font named %s\n", fontName.c_str());
    return 1;
  }
  // An unreadable argument sets this to 1 and the loop goes on, so the remaining characters are
  // still printed. Wrong usage exits with 2 instead.
  int status = 0;
  for (const std::string &argument : characters) {
    std::u16string text = Decode(argument);
    if (text.empty()) {
      std::fprintf(stderr, "zv-charattrs: cannot read %s\n", argument.c_str());
      status = 1;
      continue;
    }
    GWCharacter c = GWCharacter::characterWithString(text, font.get(), false);
    std::printf("%s (%s)\n", GWUtf8(text).c_str(), c.fontName().c_str());
    ZvPlistValue attributes = CharacterAttributes::attributes(c);
    for (const auto &[key, value] : *attributes.dictionaryValue()) std::printf("  %s: %s\n", key.c_str(), Show(value).c_str());
    // GB18030 is asked for separately from the dictionary, and its line is left out when there is
    // no value.
    if (auto gb = CharacterAttributes::objectForKey(c, kGWCharacterGB18030AttributeName))
      std::printf("  %s: %s\n", kGWCharacterGB18030AttributeName, gb->c_str());
  }
  return status;
}
