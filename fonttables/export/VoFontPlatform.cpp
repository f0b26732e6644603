// Platform font services of the exported functions, on fontconfig, ICU and HarfBuzz.
#include "VoFontPlatform.h"

#include "VoFontCMapTable.h"
#include "VoFontTable.h"
#include "ZvLog.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/ubrk.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "ZvUnicode.h"

namespace vofont {

namespace {

// Answers font queries by turning fontconfig patterns into FontDesc records and turning chosen
// records, or names, into Core Text fonts. A font map parsed from text files supplies substitute
// names; FontMap::candidates feeds them to the functions that create a font by name or by family.
// Lists and descriptions go through list and descOf, so they share one set of filters, while other
// functions read sfnt tables directly through tableBytes. ICU finds character boundaries and
// HarfBuzz shapes text. The state shared by all of this is fontconfig's current configuration,
// which registerFontsInFolder swaps for a new one under a lock.
const char kTag[] = "VoFont";

// Strips a carriage return too, so map files with CRLF line ends parse like the others. Text made
// of blanks alone gives an empty string.
std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Empty items are dropped: " A, ,B" gives {"A", "B"}, and a blank value gives an empty list.
std::vector<std::string> splitList(const std::string &value) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(value);
  while (std::getline(in, item, ',')) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Reads a small text file; false when it cannot be read or is not a regular file.
bool readTextFile(const std::string &path, std::string &text) {
  constexpr std::streamsize kMaxSize = 1 << 20;
  struct stat st;
  // The check comes before the open because opening a FIFO could block; stat follows links, so a
  // link to a regular file passes.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Text past 1 MiB is cut off without an error.
  text.assign(static_cast<size_t>(std::min<std::streamsize>(st.st_size, kMaxSize)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Keeps just the bytes that were read, in case the file shrank after the stat call.
  text.resize(static_cast<size_t>(in.gcount()));
  return true;
}

// "/a/b" gives "/a", "/a" gives "/" rather than an empty string, and a bare "a" gives ".".
std::string folderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The user's configuration folder: $ZORIVANE2_HOME/.config, else $XDG_CONFIG_HOME, else
// ~/.config.
std::string configFolder() {
  const char *home = std::getenv("ZORIVANE2_HOME");
  if (home && *home) return std::string(home) + "/.config";
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value is ignored and the search goes on to HOME.
  if (xdg && *xdg == '/') return xdg;
  home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.config";
  return {};
}

// The shipped map: share/zorivane2/fontmap.txt beside the library (build tree or install
// prefix), else where the build installs it.
std::string shippedMapPath() {
  Dl_info info{};
  // dladdr maps the address of a function in this library to the path of the module that contains
  // it. The function used must therefore be one linked into this library.
  if (dladdr(reinterpret_cast<void *>(&loadFontMap), &info) && info.dli_fname && *info.dli_fname) {
    std::string libFolder = folderOf(info.dli_fname);
    // The first form fits a library in prefix/lib, the second one a level deeper, such as
    // prefix/lib/arch.
    for (const char *up : {"/../share/zorivane2/fontmap.txt", "/../../share/zorivane2/fontmap.txt"}) {
      std::string path = libFolder + up;
      if (access(path.c_str(), R_OK) == 0) return path;
    }
  }
#ifdef VOFONT_INSTALLED_FONTMAP
  if (access(VOFONT_INSTALLED_FONTMAP, R_OK) == 0) return VOFONT_INSTALLED_FONTMAP;
#endif
  return {};
}

CFStringRef makeString(const std::string &utf8) { return ZvCFStringCreateWithUTF8(utf8); }

// ---- fontconfig helpers

struct PatternDeleter {
  void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The string fontconfig hands out belongs to the pattern, so it is copied and outlives it. A
// missing value gives an empty string; n picks among several values, such as family names in
// different languages.
std::string patternString(FcPattern *p, const char *object, int n = 0) {
  FcChar8 *s = nullptr;
  return FcPatternGetString(p, object, n, &s) == FcResultMatch && s ? std::string(reinterpret_cast<char *>(s))
                                                                     : std::string();
}

// A value of another type counts as missing, so the weight range of a variable font yields the
// fallback.
double patternDouble(FcPattern *p, const char *object, double fallback) {
  double d = fallback;
  return FcPatternGetDouble(p, object, 0, &d) == FcResultMatch ? d : fallback;
}

int patternInt(FcPattern *p, const char *object, int fallback) {
  int i = fallback;
  return FcPatternGetInteger(p, object, 0, &i) == FcResultMatch ? i : fallback;
}

// The set in the pattern belongs to the pattern. FcCharSetCopy takes a further reference, which
// the deleter gives back, so a FontDesc can keep its character set after the font set it came from
// is destroyed.
std::shared_ptr<const void> charsetOf(FcPattern *p) {
  FcCharSet *cs = nullptr;
  if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !cs) return nullptr;
  return std::shared_ptr<const void>(FcCharSetCopy(cs), [](const void *c) {
    FcCharSetDestroy(static_cast<FcCharSet *>(const_cast<void *>(c)));
  });
}

// A descriptor of a font pattern; false for fonts the Core Text stand-in cannot open
// (not sfnt, named instances of variable fonts) or without a PostScript name.
bool descOf(FcPattern *p, bool charsets, FontDesc &d) {
  // Fields are filled as the checks go on, so on a false return d may be half written and must be
  // dropped or reset.
  d.file = patternString(p, FC_FILE);
  d.index = patternInt(p, FC_INDEX, 0);
  d.postScriptName = patternString(p, FC_POSTSCRIPT_NAME);
  // fontconfig keeps the face number in the low 16 bits of the index and the named instance above
  // them: 0x10000 is instance 1 of face 0 and is refused, while 2 is the third face of a
  // collection.
  if (d.file.empty() || d.postScriptName.empty() || d.index < 0 || (d.index >> 16) != 0) return false;
  // An unknown format is let through; one that is known must be TrueType or CFF, which drops Type
  // 1 and bitmap formats.
  std::string format = patternString(p, FC_FONTFORMAT);
  if (!format.empty() && format != "TrueType" && format != "CFF") return false;
  d.family = patternString(p, FC_FAMILY);
  d.displayName = patternString(p, FC_FULLNAME);
  if (d.displayName.empty()) d.displayName = d.postScriptName;
  d.weight = patternDouble(p, FC_WEIGHT, FC_WEIGHT_REGULAR);
  d.slant = patternInt(p, FC_SLANT, FC_SLANT_ROMAN);
  d.width = patternDouble(p, FC_WIDTH, FC_WIDTH_NORMAL);
  d.spacing = patternInt(p, FC_SPACING, FC_PROPORTIONAL);
  if (charsets) d.charset = charsetOf(p);
  return true;
}

// Lists the fonts of the current configuration that match the pattern, ordered by family, weight,
// slant, width and name, with one entry for each PostScript name.
std::vector<FontDesc> list(FcPattern *pattern, bool charsets) {
  std::vector<FontDesc> out;
  // Results carry only the properties named here, so a property that descOf starts to read must be
  // added too, or it will look missing.
  FcObjectSet *objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FAMILY, FC_FULLNAME, FC_FILE, FC_INDEX, FC_WEIGHT,
                                          FC_SLANT, FC_WIDTH, FC_SPACING, FC_FONTFORMAT, nullptr);
  if (!objects) return out;
  // Requested only on demand, since character sets make the listing heavier. Without them,
  // hasCharacter is false for the results.
  if (charsets) FcObjectSetAdd(objects, FC_CHARSET);
  FcFontSet *set = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  if (!set) return out;
  for (int i = 0; i < set->nfont; ++i) {
    FontDesc d;
    if (descOf(set->fonts[i], charsets, d)) out.push_back(std::move(d));
  }
  FcFontSetDestroy(set);
  // Sorting before removing duplicates decides which one survives: the first in this order. The
  // sort is stable, so fonts equal in all five keys stay in fontconfig's order.
  std::stable_sort(out.begin(), out.end(), [](const FontDesc &a, const FontDesc &b) {
    if (a.family != b.family) return a.family < b.family;
    if (a.weight != b.weight) return a.weight < b.weight;
    if (a.slant != b.slant) return a.slant < b.slant;
    if (a.width != b.width) return a.width < b.width;
    return a.postScriptName < b.postScriptName;
  });
  std::set<std::string> seen;
  std::vector<FontDesc> unique;
  for (FontDesc &d : out)
    if (seen.insert(d.postScriptName).second) unique.push_back(std::move(d));
  return unique;
}

// The returned bytes point into the data held by keep, which must live as long as they are used;
// hence a separate keep for each table. The array parameter makes the compiler reject a tag that
// is not four characters long.
VoFontBytes tableBytes(CTFontRef font, const char (&tag)[5], ZvCFRef<CFDataRef> &keep) {
  keep = ZvCFRef<CFDataRef>(CTFontCopyTable(font, VoFontTag(tag), kCTFontTableOptionNoOptions));
  if (!keep) return {};
  return VoFontBytes(CFDataGetBytePtr(keep.get()), static_cast<size_t>(CFDataGetLength(keep.get())));
}

// The traits of a font that is not an installed file, from its own tables.
void describeFromTables(CTFontRef font, FontDesc &d) {
  ZvCFRef<CFDataRef> os2Data, postData;
  VoFontBytes os2 = tableBytes(font, "OS/2", os2Data);
  VoFontBytes post = tableBytes(font, "post", postData);
  // A missing table and a weight class of 0 both count as 400, regular.
  uint16_t weightClass = os2.contains(4, 2) ? os2.u16(4) : 400;
  // Converts to fontconfig's scale, where 400 becomes 80, so that the weight can be compared with
  // those of listed fonts.
  d.weight = FcWeightFromOpenTypeDouble(weightClass ? weightClass : 400);
  uint16_t selection = os2.u16(62);
  // Oblique (bit 9) is tested before italic (bit 0) because a font may set both.
  d.slant = selection & 0x200 ? FC_SLANT_OBLIQUE : selection & 0x1 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
  static const double kWidths[] = {FC_WIDTH_ULTRACONDENSED, FC_WIDTH_EXTRACONDENSED, FC_WIDTH_CONDENSED,
                                   FC_WIDTH_SEMICONDENSED,  FC_WIDTH_NORMAL,         FC_WIDTH_SEMIEXPANDED,
                                   FC_WIDTH_EXPANDED,       FC_WIDTH_EXTRAEXPANDED,  FC_WIDTH_ULTRAEXPANDED};
  uint16_t widthClass = os2.u16(6);
  // Classes 1 to 9 index the table from 0, so 5 gives the normal width; other values also count as
  // normal.
  d.width = widthClass >= 1 && widthClass <= 9 ? kWidths[widthClass - 1] : FC_WIDTH_NORMAL;
  d.spacing = post.u32(12) ? FC_MONO : FC_PROPORTIONAL;
  d.postScriptName = postScriptName(font);
  d.family = familyName(font);
  d.displayName = d.postScriptName;
}

}  // namespace

// ---- font map

std::vector<std::string> FontMap::candidates(const std::string &name) const {
  std::vector<std::string> out;
  auto it = names.find(name);
  if (it != names.end()) out = it->second;
  if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  return out;
}

// Adds to the map instead of clearing it, so a second text overrides the first key by key. A line
// that is not understood is logged and skipped, and parsing goes on. Section names ignore case,
// keys do not.
void parseFontMap(const std::string &text, const std::string &folder, FontMap &map) {
  std::istringstream in(text);
  std::string line, section;
  // The count advances in the loop header, so skipped blank and comment lines are included and the
  // logged number matches the file.
  for (int number = 1; std::getline(in, line); ++number) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = trim(line.substr(1, line.size() - 2));
      std::transform(section.begin(), section.end(), section.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      continue;
    }
    // Splits at the first '=', so a value may contain more of them. A line without one gets an
    // empty key and is reported.
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? std::string() : trim(line.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
    bool ok = !key.empty();
    if (ok && section == "names") {
      // Replaces the whole list for the key. An empty value leaves an empty list, which cancels an
      // earlier mapping, since candidates then returns just the name.
      map.names[key] = splitList(value);
    } else if (ok && section == "system" && key == "font") {
      map.systemFont = splitList(value);
    } else if (ok && section == "system" && key == "size") {
      char *end = nullptr;
      double size = std::strtod(value.c_str(), &end);
      // The whole value must be a number: "12pt" stops at 'p' and fails. An empty value passes the
      // end test but gives 0, which size > 0 refuses; isfinite refuses "inf" and "nan", which
      // strtod accepts.
      ok = end && *end == '\0' && std::isfinite(size) && size > 0 && size < 10000;
      if (ok) map.systemSize = size;
    } else if (ok && section == "register" && key == "folder") {
      // A relative folder is taken from the map file's own folder: "fonts" in /a/b/fontmap.txt
      // becomes /a/b/fonts. An empty value clears a folder set by an earlier map.
      map.registerFolder = value.empty() || value[0] == '/' ? value : folder + "/" + value;
    } else {
      ok = false;
    }
    if (!ok) ZvLog(ZvLogWarning, kTag, "font map line %d not understood: %s", number, line.c_str());
  }
}

// The shipped map is parsed before the user's, so the user's entries win. Either may be missing;
// sources lists those that were read, in that order.
FontMap loadFontMap() {
  FontMap map;
  std::string text;
  std::string shipped = shippedMapPath();
  if (!shipped.empty() && readTextFile(shipped, text)) {
    parseFontMap(text, folderOf(shipped), map);
    map.sources.push_back(shipped);
  }
  std::string config = configFolder();
  if (!config.empty()) {
    std::string user = config + "/Zorivane2/fontmap.txt";
    if (readTextFile(user, text)) {
      parseFontMap(text, folderOf(user), map);
      map.sources.push_back(user);
    }
  }
  if (map.sources.empty()) ZvLog(ZvLogInfo, kTag, "no font map found: font names are used as they are");
  return map;
}

// Returns the font of the first candidate that yields one, else an empty reference.
FontRef fontWithName(const FontMap &map, const std::string &name, CGFloat size) {
  if (name.empty()) return {};
  for (const std::string &candidate : map.candidates(name)) {
    ZvCFRef<CFStringRef> n(makeString(candidate));
    FontRef font(CTFontCreateWithName(n.get(), size, nullptr));
    if (font) return font;
  }
  return {};
}

FontRef systemFont(const FontMap &map, CGFloat size) {
  // Written as a negation so that NaN also falls back to the map's size.
  if (!(size > 0)) size = map.systemSize;
  // Each entry goes through fontWithName, so the [names] section applies to system font names as
  // well.
  for (const std::string &candidate : map.systemFont)
    if (FontRef font = fontWithName(map, candidate, size)) return font;
  return {};
}

// ---- installed fonts

bool FontDesc::hasCharacter(uint32_t c) const {
  return charset && FcCharSetHasChar(static_cast<FcCharSet *>(const_cast<void *>(charset.get())), c);
}

// An empty pattern matches every font; for the Japanese set, the pattern asks for fonts that
// fontconfig records as supporting "ja".
std::vector<FontDesc> listFonts(FontSet set, bool charsets) {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return {};
  if (set == FontSet::japanese) {
    FcLangSet *langs = FcLangSetCreate();
    if (!langs) return {};
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8 *>("ja"));
    FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
    // The pattern holds its own copy of the language set, so this one is released here.
    FcLangSetDestroy(langs);
  }
  return list(pattern.get(), charsets);
}

// A font with several family names is found under any of them, while the family field of its
// record holds the first.
std::vector<FontDesc> membersOfFamily(const std::string &family) {
  if (family.empty()) return {};
  Pattern pattern(FcPatternCreate());
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  return list(pattern.get(), false);
}

// Tries three sources in turn: the installed record for the font's file and face, a direct query
// of that file, then the font's own tables. The installed record comes first so that its values
// equal those from listFonts, which sameTraits compares exactly. A null font gives a default
// record.
FontDesc describe(CTFontRef font) {
  FontDesc d;
  if (!font) return d;
  CFIndex face = 0;
  ZvCFRef<CFStringRef> path(ZvCTFontCopyFilePath(font, &face));
  if (path) {
    std::string file = ZvCFStringGetUTF8(path.get());
    Pattern pattern(FcPatternCreate());
    if (pattern) {
      FcPatternAddString(pattern.get(), FC_FILE, reinterpret_cast<const FcChar8 *>(file.c_str()));
      FcPatternAddInteger(pattern.get(), FC_INDEX, static_cast<int>(face));
      std::vector<FontDesc> found = list(pattern.get(), false);
      if (!found.empty()) return found.front();
    }
    int count = 0;
    // Keeps the face number within 16 bits, as higher bits would select a named instance.
    if (face >= 0 && face <= 0xFFFF) {
      if (FcPattern *query = FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(file.c_str()),
                                             static_cast<unsigned>(face), nullptr, &count)) {
        bool ok = descOf(query, false, d);
        FcPatternDestroy(query);
        if (ok) return d;
      }
    }
    // Clears what a refused descOf call may have left behind.
    d = FontDesc();
  }
  describeFromTables(font, d);
  return d;
}

// The font itself is among the results if it is installed. Weight, slant and spacing must be
// equal; widths may differ by less than 0.5, so 100 matches 100.4 but not 87.
std::vector<FontDesc> sameTraits(CTFontRef font, bool charsets) {
  FontDesc base = describe(font);
  std::vector<FontDesc> out;
  for (FontDesc &d : listFonts(FontSet::all, charsets))
    if (d.weight == base.weight && d.slant == base.slant && std::fabs(d.width - base.width) < 0.5 &&
        d.spacing == base.spacing)
      out.push_back(std::move(d));
  return out;
}

std::set<std::string> japaneseFamilies() {
  std::set<std::string> out;
  for (const FontDesc &d : listFonts(FontSet::japanese)) out.insert(d.family);
  return out;
}

FontRef createFont(const FontDesc &desc, CGFloat size) {
  return FontRef(ZvCTFontCreateWithFile(desc.file.c_str(), desc.index, size));
}

std::string postScriptName(CTFontRef font) {
  ZvCFRef<CFStringRef> name(font ? CTFontCopyPostScriptName(font) : nullptr);
  return name ? ZvCFStringGetUTF8(name.get()) : std::string();
}

std::string familyName(CTFontRef font) {
  ZvCFRef<CFStringRef> name(font ? CTFontCopyFamilyName(font) : nullptr);
  return name ? ZvCFStringGetUTF8(name.get()) : std::string();
}

// A font without a readable weight class gets 5, the same as regular.
int weightOfFont(CTFontRef font) {
  ZvCFRef<CFDataRef> keep;
  VoFontBytes os2 = tableBytes(font, "OS/2", keep);
  if (!os2.contains(4, 2)) return 5;
  // usWeightClass (100 thin ... 900 black) onto the 0 to 15 scale.
  static const struct {
    uint16_t upTo;
    int weight;
  } kScale[] = {{150, 2}, {250, 3}, {350, 4}, {450, 5}, {550, 6}, {650, 8}, {750, 9}, {850, 10}};
  uint16_t w = os2.u16(4);
  // The first limit not below w decides, so the rows must stay in ascending order. 400 passes 350
  // and stops at 450, giving 5; 700 gives 9; 900 passes every row and gives 11.
  for (const auto &s : kScale)
    if (w <= s.upTo) return s.weight;
  return 11;
}

uint32_t symbolicTraits(CTFontRef font) {
  ZvCFRef<CFDataRef> keep;
  VoFontBytes os2 = tableBytes(font, "OS/2", keep);
  uint32_t traits = 0;
  uint16_t selection = os2.u16(62);
  if (selection & 0x1) traits |= 1u << 0;   // italic
  if (selection & 0x20) traits |= 1u << 1;  // bold
  // The class is the high byte of the family class field; its low four bits move to the top of the
  // result. A field of 0x0805 is class 8 and adds 0x80000000.
  uint32_t familyClass = (os2.u16(30) >> 8) & 0xF;
  return traits | familyClass << 28;
}

bool coversCharacter(CTFontRef font, uint32_t c) {
  if (!font || c == 0 || c > 0x10FFFF) return false;
  std::u16string units = utf16(c);
  // Two slots, because a character above U+FFFF is passed as two units and the call writes one
  // glyph for each unit.
  CGGlyph glyphs[2] = {0, 0};
  return CTFontGetGlyphsForCharacters(font, reinterpret_cast<const UniChar *>(units.data()), glyphs,
                                      static_cast<CFIndex>(units.size()));
}

// Decides by the first character of the text alone. The given font is returned if it covers that
// character, or if no other font does, so the caller's font is the last resort.
FontRef createForString(CTFontRef font, const std::u16string &text) {
  if (!font) return {};
  FontRef self = FontRef::retain(font);
  if (text.empty()) return self;
  uint32_t c = text[0];
  if (ZvIsHighSurrogate(c) && text.size() > 1 && ZvIsLowSurrogate(text[1]))
    c = ZvSurrogatePair(c, text[1]);
  if (coversCharacter(font, c)) return self;
  Pattern pattern(FcPatternCreate());
  FcCharSet *wanted = FcCharSetCreate();
  if (!pattern || !wanted) {
    if (wanted) FcCharSetDestroy(wanted);
    return self;
  }
  std::string family = familyName(font);
  // Family and weight put fonts similar to the given one near the front of the sorted list.
  if (!family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  FcCharSetAddChar(wanted, c);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted);
  // The pattern keeps its own reference to the set.
  FcCharSetDestroy(wanted);
  FcPatternAddDouble(pattern.get(), FC_WEIGHT, describe(font).weight);
  // Both substitutions must come before the sort: they add the configured fallback families and
  // fill in unset properties.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  // Trimming (FcTrue) drops fonts that add no characters to those before them, so the first font
  // covering c remains in the list.
  FcFontSet *sorted = FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result);
  FontRef found;
  for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
    FcCharSet *cs = nullptr;
    if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, c))
      continue;
    FontDesc d;
    if (!descOf(sorted->fonts[i], false, d)) continue;
    FontRef candidate = createFont(d, CTFontGetSize(font));
    // Asks the opened font itself, as its answer and fontconfig's character set need not agree; if
    // it says no, the search goes on.
    if (candidate && coversCharacter(candidate.get(), c)) found = candidate;
  }
  if (sorted) FcFontSetDestroy(sorted);
  return found ? found : self;
}

// Picks the member of the first usable family whose traits are nearest to the font's. If the best
// member cannot be opened, the next candidate family is tried, not the next best member.
FontRef createCopyWithFamily(const FontMap &map, CTFontRef font, CGFloat size, const std::string &family) {
  if (!font) return {};
  FontDesc base = describe(font);
  for (const std::string &candidate : map.candidates(family)) {
    std::vector<FontDesc> members = membersOfFamily(candidate);
    const FontDesc *best = nullptr;
    double bestScore = 0;
    for (const FontDesc &m : members) {
      // Lower is nearer. fontconfig's weights run up to 215 and widths from 50 to 200, so a slant
      // mismatch of 1000 outweighs all the rest. For a bold roman base (200), regular roman (80)
      // scores 120 and bold italic 1000, so the roman wins.
      double score = std::fabs(m.weight - base.weight) + (m.slant != base.slant ? 1000 : 0) +
                     std::fabs(m.width - base.width) + (m.spacing != base.spacing ? 10 : 0);
      // The strict comparison keeps the earlier member on a tie, so the order from list settles
      // it.
      if (!best || score < bestScore) {
        best = &m;
        bestScore = score;
      }
    }
    if (best)
      if (FontRef copy = createFont(*best, size > 0 ? size : CTFontGetSize(font))) return copy;
  }
  return {};
}

// ---- encodings and names

CFStringEncoding stringEncoding(CTFontRef font) {
  ZvCFRef<CFDataRef> keep;
  VoFontBytes cmap = tableBytes(font, "cmap", keep);
  uint64_t records = cmap.fit(4, 8, cmap.u16(2));
  for (uint64_t i = 0; i < records; ++i)
    if (cmap.u16(4 + 8 * i) == 1) return cmap.u16(6 + 8 * i);  // Mac script codes are encodings
  return kCFStringEncodingUnicode;
}

bool decodeNameRecord(uint16_t platformID, uint16_t encodingID, const uint8_t *bytes, size_t length,
                      std::u16string &out) {
  TextEncoding encoding = VoFontCMapTable::textEncodingForPlatform(platformID, encodingID);
  TextEncodingBase base = GetTextEncodingBase(encoding);
  // 0xFFFF stands for a platform and encoding pair without a text encoding.
  if (base == 0xFFFF) return false;
  // Unicode names are stored big-endian, without a byte-order mark.
  if (base == kCFStringEncodingUnicode || base == 0x101) {
    // UTF-16 takes two bytes a unit, so an odd length is refused instead of being cut.
    if (length % 2) return false;
    return ZvCFDecodeBytes(bytes, length, kCFStringEncodingUTF16BE, out);
  }
  return ZvCFDecodeBytes(bytes, length, encoding, out);
}

// Looks for name ID 20, the PostScript CID findfont name. A record that is out of bounds, cannot
// be decoded or is empty is passed over, and the search continues; the language of a record is not
// considered.
std::u16string postScriptCIDName(CTFontRef font) {
  ZvCFRef<CFDataRef> keep;
  VoFontBytes name = tableBytes(font, "name", keep);
  if (name.u16(0) > 1) return {};
  uint64_t storage = name.u16(4);
  uint64_t records = name.fit(6, 12, name.u16(2));
  // Unicode records first, as the text system prefers them.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint64_t i = 0; i < records; ++i) {
      // Each 12-byte record holds the platform at 0, encoding at 2, name ID at 6, length at 8 and
      // offset at 10. Record 2 starts at 30, so its name ID is at 36.
      uint64_t r = 6 + 12 * i;
      uint16_t platform = name.u16(r), encoding = name.u16(r + 2);
      if (name.u16(r + 6) != 20) continue;
      bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
      // Pass 0 takes only Unicode records and pass 1 only the others, so each record is considered
      // once.
      if (unicode != (pass == 0)) continue;
      // String offsets count from the storage area, not from the start of the table.
      uint64_t at = storage + name.u16(r + 10), length = name.u16(r + 8);
      std::u16string text;
      if (name.contains(at, length) && decodeNameRecord(platform, encoding, name.data() + at, length, text) &&
          !text.empty())
        return text;
    }
  }
  return {};
}

// The values are in font units, and descent keeps its sign, negative below the baseline. False
// means a null font and leaves the outputs untouched; true does not show that the tables were
// present.
bool graphicsFontMetrics(CTFontRef font, int &unitsPerEm, int &ascent, int &descent) {
  if (!font) return false;
  ZvCFRef<CFDataRef> headData, hheaData;
  VoFontBytes head = tableBytes(font, "head", headData);
  VoFontBytes hhea = tableBytes(font, "hhea", hheaData);
  unitsPerEm = head.u16(18);
  ascent = hhea.s16(4);
  descent = hhea.s16(6);
  return true;
}

// ---- text

std::vector<size_t> composedBoundaries(const UniChar *units, size_t count) {
  std::vector<size_t> out{0};
  if (!units || count == 0) return out;
  UErrorCode status = U_ZERO_ERROR;
  // ICU takes a signed 32-bit length, so longer text goes to the simpler loop below.
  UBreakIterator *it = count <= static_cast<size_t>(INT32_MAX)
                           ? ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(units),
                                       static_cast<int32_t>(count), &status)
                           : nullptr;
  if (it && U_SUCCESS(status)) {
    for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it))
      if (b > 0 && static_cast<size_t>(b) <= count) out.push_back(static_cast<size_t>(b));
  } else {
    // Without the break iterator: every unit, keeping surrogate pairs whole.
    for (size_t i = 1; i < count; ++i)
      if (!(ZvIsLowSurrogate(units[i]) && ZvIsHighSurrogate(units[i - 1])))
        out.push_back(i);
    out.push_back(count);
  }
  if (it) ubrk_close(it);
  // Makes sure that the last cluster is closed, since callers can then take neighbouring entries
  // as start and end.
  if (out.back() != count) out.push_back(count);
  return out;
}

namespace {

hb_blob_t *referenceTable(hb_face_t *, hb_tag_t tag, void *user) {
  // HarfBuzz passes tag 0 to ask for the whole font file, which cannot be given table by table.
  if (tag == 0) return nullptr;
  CFDataRef data = CTFontCopyTable(static_cast<CTFontRef>(user), tag, kCTFontTableOptionNoOptions);
  if (!data) return nullptr;
  CFIndex length = CFDataGetLength(data);
  if (length <= 0 || length > INT32_MAX) {
    CFRelease(data);
    return nullptr;
  }
  // The blob takes over the reference to the table data and releases it through the callback, so
  // the bytes stay valid as long as HarfBuzz uses them.
  return hb_blob_create(reinterpret_cast<const char *>(CFDataGetBytePtr(data)), static_cast<unsigned>(length),
                        HB_MEMORY_MODE_READONLY, const_cast<void *>(static_cast<const void *>(data)),
                        [](void *d) { CFRelease(d); });
}

}  // namespace

// Shapes the text with default features, so the result reflects substitutions such as ligatures,
// unlike a plain character lookup. Returns 0, the missing glyph, when there is nothing to lay out.
uint16_t firstLaidOutGlyph(CTFontRef font, const UniChar *units, size_t count) {
  if (!font || !units || count == 0 || count > static_cast<size_t>(INT32_MAX)) return 0;
  // The face gives this reference back through its destroy callback, so the two must stay paired.
  CFRetain(font);
  hb_face_t *face = hb_face_create_for_tables(referenceTable, const_cast<void *>(static_cast<const void *>(font)),
                                              [](void *f) { CFRelease(f); });
  // HarfBuzz's create functions return an inert object on failure, not null, so the calls that
  // follow need no checks.
  hb_font_t *hbFont = hb_font_create(face);
  hb_buffer_t *buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(units), static_cast<int>(count), 0,
                      static_cast<int>(count));
  // Sets script, direction and language from the text; shaping needs them, and the direction is
  // read again below.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(hbFont, buffer, nullptr, 0);
  unsigned length = 0;
  hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer, &length);
  uint16_t glyph = 0;
  if (length > 0) {
    // The glyph of the text's first character: the first in logical order.
    const hb_glyph_info_t &first =
        HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer)) ? infos[length - 1] : infos[0];
    // After shaping, codepoint holds a glyph number and no longer a character.
    glyph = first.codepoint <= 0xFFFF ? static_cast<uint16_t>(first.codepoint) : 0;
  }
  hb_buffer_destroy(buffer);
  hb_font_destroy(hbFont);
  hb_face_destroy(face);
  return glyph;
}

// ---- registration

namespace {

// Collects the files below a folder that open as fonts. An unreadable folder or entry is logged
// and skipped, so one failure does not end the search.
void walk(const std::string &folder, std::vector<std::string> &files, int depth) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) {
    std::string last = folder.substr(folder.find_last_of('/') + 1);
    ZvLog(ZvLogInfo, kTag, "%s : %s", last.c_str(), std::strerror(errno));
    return;
  }
  std::vector<std::string> entries;
  while (struct dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") entries.push_back(name);
  }
  // The names are gathered and the folder closed before any recursion, so deep trees do not hold
  // many folders open. Sorting makes the order independent of the file system.
  closedir(dir);
  std::sort(entries.begin(), entries.end());
  for (const std::string &name : entries) {
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat does not follow links, so a linked folder is not entered and cannot cause a loop; a
    // link to a font file is still tried below.
    if (lstat(path.c_str(), &st) != 0) {
      ZvLog(ZvLogInfo, kTag, "%s : %s", name.c_str(), std::strerror(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (depth < 64) walk(path, files, depth + 1);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      // Opened just to see whether it is a font; the size has no bearing on the result.
      FontRef font(ZvCTFontCreateWithFile(path.c_str(), 0, 12));
      if (font) files.push_back(path);
    }
  }
}

// Held from reading the current configuration to replacing it. Otherwise two calls could start
// from the same one, and the later would drop the fonts added by the earlier.
std::mutex gRegisterLock;

}  // namespace

// Returns how many files of this folder the new configuration accepted. A file counts once however
// many faces it has, and counts again on a later call with the same folder.
size_t registerFontsInFolder(const std::string &folder) {
  if (folder.empty()) return 0;
  std::vector<std::string> files;
  walk(folder, files, 0);
  if (files.empty()) return 0;
  // A new configuration with the process's fonts added replaces the current one as a
  // whole, so that lists running on other threads keep the one they hold.
  std::lock_guard<std::mutex> guard(gRegisterLock);
  FcConfig *fresh = FcInitLoadConfigAndFonts();
  // On failure the current configuration stays in use.
  if (!fresh) return 0;
  std::set<std::string> all(files.begin(), files.end());
  if (FcConfig *current = FcConfigReference(nullptr)) {
    // The new configuration knows just the system's fonts, so those the process added earlier must
    // be carried over. The set removes files present in both groups.
    if (FcFontSet *apps = FcConfigGetFonts(current, FcSetApplication))
      for (int i = 0; i < apps->nfont; ++i) {
        std::string file = patternString(apps->fonts[i], FC_FILE);
        if (!file.empty()) all.insert(file);
      }
    // Gives back the reference taken by FcConfigReference.
    FcConfigDestroy(current);
  }
  size_t added = 0;
  for (const std::string &file : all) {
    bool ok = FcConfigAppFontAddFile(fresh, reinterpret_cast<const FcChar8 *>(file.c_str()));
    if (ok && std::find(files.begin(), files.end(), file) != files.end()) ++added;
  }
  // fontconfig takes its own reference here, so the next line drops only the one from creation.
  FcConfigSetCurrent(fresh);
  FcConfigDestroy(fresh);
  ZvCTFontForgetNames();  // a name may now find a font it did not, or another one
  return added;
}

// U+1F600 gives the pair D83D DE00; values below 0x10000 become a single unit, unchanged.
std::u16string utf16(uint32_t c) {
  std::u16string s;
  if (c >= 0x10000) {
    s.push_back(ZvHighSurrogate(c));
    s.push_back(ZvLowSurrogate(c));
  } else {
    s.push_back(static_cast<char16_t>(c));
  }
  return s;
}

}  // namespace vofont
