// Exported functions: related and alternate glyphs, base and alternate strings, vertical
// metrics and forms, the size for a height, and the default fonts for relations and
// alternates.
#include "VoFont.h"
#include "VoFontCFFTable.h"
#include "VoFontCMapTable.h"
#include "VoFontExportSupport.h"
#include "VoFontGSUBTable.h"
#include "VoFontMorphTable.h"
#include "VoFontPlatform.h"
#include "VoFontZapfTable.h"
#include "ZvLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_map>

using namespace vofont;

namespace {

const char kTag[] = "VoFont";
constexpr uint32_t kAccessAllAlternates = VoFontTag("aalt");

// 0 is the missing glyph and 0xFFFF marks a failed CID lookup, so neither can start a search for
// related or alternate glyphs.
bool isGlyph(CGGlyph g) { return g != 0 && g != 0xFFFF; }

// The glyph of a CID when the font's collection is `collection`; 0 otherwise.
CGGlyph glyphOfCharacterIdentifier(CTFontRef font, uint16_t cid, CTCharacterCollection collection) {
  // A font without a known collection reports 0, so collection 0 matches it. If it has no CFF
  // table either, the CID itself is taken as the glyph.
  if (!font || VoCTFontGetCharacterCollection(font) != collection) return 0;
  return guarded<CGGlyph>(0, [&]() -> CGGlyph {
    auto cff = VoFontCFFTable::CFFTableForFont(font);
    return cff ? cff->getGIDFromCID(cid) : cid;
  });
}

// The first glyph of the string laid out in the font; 0 when the font cannot draw it.
CGGlyph firstGlyphOfString(CTFontRef font, CFStringRef string) {
  if (!font || !string) return 0;
  return guarded<CGGlyph>(0, [&]() -> CGGlyph {
    std::u16string units = unitsOf(string);
    return firstLaidOutGlyph(font, reinterpret_cast<const UniChar *>(units.data()), units.size());
  });
}

// The alternate array under construction: each glyph once, in the order of its last
// addition (adding a glyph again moves it to the end). A map of the glyphs added: a font
// gives a few alternates of a glyph among up to 65,536 glyphs.
class AlternateSet {
 public:
  // Adding 5, 7, 5 leaves 5 with stamp 3 and 7 with stamp 2, so inOrderOfAddition gives 7, 5 and
  // ascending gives 5, 7.
  void add(uint16_t glyph) { m_stamp[glyph] = ++m_clock; }
  void add(const std::vector<uint16_t> &glyphs) {
    for (uint16_t g : glyphs) add(g);
  }
  std::vector<uint16_t> ascending() const {
    std::vector<uint16_t> out;
    out.reserve(m_stamp.size());
    for (const auto &[glyph, stamp] : m_stamp) out.push_back(glyph);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<uint16_t> inOrderOfAddition() const {
    std::vector<std::pair<uint32_t, uint16_t>> added;
    added.reserve(m_stamp.size());
    for (const auto &[glyph, stamp] : m_stamp) added.emplace_back(stamp, glyph);
    std::sort(added.begin(), added.end());
    std::vector<uint16_t> out;
    out.reserve(added.size());
    for (const auto &a : added) out.push_back(a.second);
    return out;
  }

 private:
  std::unordered_map<uint16_t, uint32_t> m_stamp;  // glyph: the clock of its last addition
  uint32_t m_clock = 0;
};

// Works in two stages. A failure in the first, which collects the glyph and its own substitutes,
// gives nullptr; a failure in the second, the walk backwards through 'aalt', keeps what was found
// so far. The caller owns the array.
CFMutableArrayRef createAlternates(CTFontRef font, CGGlyph glyph) {
  std::unique_ptr<VoFontGSUBTable> gsub;
  // Declared after gsub, so it is destroyed before the table it was made from. Keep the two in
  // this order.
  std::optional<VoFontTable::WorkScope> budget;  // one work limit for the whole call
  std::optional<AlternateSet> result;
  try {
    gsub = VoFontGSUBTable::GSUBTableForFont(font);
    if (!gsub) return nullptr;
    budget.emplace(*gsub);
    std::vector<uint16_t> s = gsub->alternatesAndSinglesForGlyph(glyph);
    result.emplace();
    if (std::find(s.begin(), s.end(), glyph) == s.end()) result->add(glyph);
    result->add(s);
  } catch (...) {
    return nullptr;
  }
  bool complete = false;
  try {
    // The glyphs whose 'aalt' alternates hold this one, and their own substitutes. The
    // reverse of 'aalt' is built once for the whole walk.
    std::vector<bool> visited(0x10000, false);
    // The start counts as visited, so a cycle back to it ends the walk.
    visited[glyph] = true;
    std::optional<VoFontGSUBTable::ReverseMap> reverse;
    // Each pass steps from b to the first glyph whose alternates hold it. If the reverse list of
    // 10 is 20, 30, both are added, then the substitutes of 20, and the walk goes on from 20.
    // Glyph 0 stops the loop, so starting from it builds no reverse map.
    for (uint32_t b = glyph; b != 0;) {
      if (!reverse) reverse = gsub->reverseMapForFeature(kAccessAllAlternates);
      std::vector<uint16_t> r = gsub->reverseAlternatesAndSinglesForGlyph(b, *reverse);
      if (r.empty()) break;
      result->add(r);
      uint16_t d = r.front();
      // Stopping here loses nothing: the reverse list has just been added, and the substitutes of
      // d were added when it was visited. Each pass that goes on marks a new glyph, which bounds
      // the loop.
      if (visited[d]) break;
      b = d;
      result->add(gsub->alternatesAndSinglesForGlyph(b));
      visited[d] = true;
    }
    complete = true;
  } catch (...) {
    // The array as far as it was built, in the order of the walk.
  }
  // The order depends on the outcome: by glyph number after a complete walk, by last addition
  // after one that was cut short.
  return createGlyphArray(complete ? result->ascending() : result->inOrderOfAddition());
}

// Tries three sources and stops at the first text: the cmap entry of the glyph, those of its GSUB
// substitutes in the order returned, and the joined texts of its ligature components. The caller
// owns the string.
CFStringRef createBaseString(CTFontRef font, CGGlyph glyph) {
  auto cmap = VoFontCMapTable::CMapTableForFont(font);
  if (!cmap) return nullptr;
  VoFontTable::WorkScope cmapBudget(*cmap);  // one work limit per table for the whole call
  std::u16string s = cmap->stringForGlyph(glyph);
  if (!s.empty()) return copyString(s);
  auto gsub = VoFontGSUBTable::GSUBTableForFont(font);
  if (!gsub) return nullptr;
  VoFontTable::WorkScope gsubBudget(*gsub);
  for (uint16_t substitute : gsub->alternatesAndSinglesForGlyph(glyph)) {
    s = cmap->stringForGlyph(substitute);
    if (!s.empty()) return copyString(s);
  }
  if (std::optional<std::vector<uint16_t>> components = gsub->decomposeLigatureForGlyph(glyph)) {
    std::u16string joined;
    for (uint16_t component : *components) {
      std::u16string part = cmap->stringForGlyph(component);
      // A component without text ends the join, but what came before it is still returned: f, f, i
      // with no text for i gives "ff".
      if (part.empty()) break;
      joined += part;
    }
    if (!joined.empty()) return copyString(joined);
  }
  return nullptr;
}

// Looks the opposite way from createBaseString: if the glyph has no text of its own, it goes
// through the glyphs that lead to it by 'aalt' and takes the first with text. Ligatures are not
// split here.
CFStringRef copyAlternateString(CTFontRef font, CGGlyph glyph) {
  auto cmap = VoFontCMapTable::CMapTableForFont(font);
  if (!cmap) return nullptr;
  VoFontTable::WorkScope cmapBudget(*cmap);  // one work limit for the whole call
  std::u16string s = cmap->stringForGlyph(glyph);
  if (!s.empty()) return copyString(s);
  if (auto gsub = VoFontGSUBTable::GSUBTableForFont(font))
    for (uint16_t base : gsub->reverseAlternatesAndSinglesForGlyph(glyph, kAccessAllAlternates)) {
      s = cmap->stringForGlyph(base);
      if (!s.empty()) return copyString(s);
    }
  return nullptr;
}

// The AAT feature setting of vertical forms: type 4, selector 0.
CFArrayRef createVerticalFeatures() {
  int32_t type = 4, selector = 0;
  ZvCFRef<CFNumberRef> typeNumber(CFNumberCreate(nullptr, kCFNumberSInt32Type, &type));
  ZvCFRef<CFNumberRef> selectorNumber(CFNumberCreate(nullptr, kCFNumberSInt32Type, &selector));
  const void *keys[] = {kCTFontFeatureTypeIdentifierKey, kCTFontFeatureSelectorIdentifierKey};
  const void *values[] = {typeNumber.get(), selectorNumber.get()};
  // The dictionary and the array retain their contents through the CFType callbacks, so the local
  // references may go at return. The caller owns the array.
  ZvCFRef<CFDictionaryRef> setting(
      CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  const void *settings[] = {setting.get()};
  return CFArrayCreate(nullptr, settings, 1, &kCFTypeArrayCallBacks);
}

// The default fonts for relations and alternates: the given name, then the list.
template <class Test>
CTFontRef createFontWithTable(CFStringRef name, CGFloat size, const std::vector<std::string> &defaults, Test &&test) {
  FontMap map = loadFontMap();
  std::vector<std::string> names;
  if (name) names.push_back(ZvCFStringGetUTF8(name));
  names.insert(names.end(), defaults.begin(), defaults.end());
  // For each name the font itself is tried, then its family, before the next name. A suitable
  // relative of the requested font therefore wins over the first default.
  for (const std::string &n : names) {
    if (n.empty()) continue;
    FontRef f = fontWithName(map, n, size);
    if (f && test(f.get())) return f.release();
    // If no font was found under this name, the name is tried as a family name.
    std::string family = f ? familyName(f.get()) : n;
    for (const FontDesc &member : membersOfFamily(family)) {
      if (member.postScriptName == n) continue;
      FontRef m = createFont(member, size);
      // A family member must also use Adobe-Japan1, while a font found by name needs to pass the
      // test alone.
      if (m && test(m.get()) && VoCTFontGetCharacterCollection(m.get()) == kCTCharacterCollectionAdobeJapan1)
        return m.release();
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

// ---- related glyphs

CFArrayRef VoCTFontCreateRelationGlyphArrayFromGlyph(CTFontRef font, CGGlyph glyph) {
  if (!font) return nullptr;
  return guarded<CFArrayRef>(nullptr, [&]() -> CFArrayRef {
    auto zapf = VoFontZapfTable::ZapfTableForFont(font);
    if (!zapf) return nullptr;
    std::vector<uint16_t> related = zapf->alternatesForGlyph(glyph);
    // No related glyphs gives nullptr, so callers do not receive an empty array.
    if (related.empty()) return nullptr;
    ZvCFRef<CFMutableArrayRef> array(createGlyphArray(related));
    // Callers get an immutable copy that they own; the mutable array is released with its holder.
    return array ? CFArrayCreateCopy(nullptr, array.get()) : nullptr;
  });
}

CFArrayRef VoCTFontCreateRelationGlyphArrayFromCharacterIdentifier(CTFontRef font, uint16_t cid,
                                                                   CTCharacterCollection collection) {
  CGGlyph glyph = glyphOfCharacterIdentifier(font, cid, collection);
  return isGlyph(glyph) ? VoCTFontCreateRelationGlyphArrayFromGlyph(font, glyph) : nullptr;
}

CFArrayRef VoCTFontCreateRelationGlyphArrayFromString(CTFontRef font, CFStringRef string) {
  // The whole text is laid out, but the relations come from its first glyph alone.
  CGGlyph glyph = firstGlyphOfString(font, string);
  return isGlyph(glyph) ? VoCTFontCreateRelationGlyphArrayFromGlyph(font, glyph) : nullptr;
}

CFArrayRef VoCTFontCreateRelationGlyphArrayFromCharacters(CTFontRef font, const UniChar *characters, CFIndex length) {
  if (!font || !characters || length <= 0) return nullptr;
  ZvCFRef<CFStringRef> string(CFStringCreateWithCharacters(nullptr, characters, length));
  // If the string could not be created, firstGlyphOfString turns the null into glyph 0 and the
  // result is nullptr.
  return VoCTFontCreateRelationGlyphArrayFromString(font, string.get());
}

CFStringRef VoCTFontCopyRelationUnicodeForGlyph(CTFontRef font, CGGlyph glyph) {
  if (!font) return nullptr;
  return guarded<CFStringRef>(nullptr, [&]() -> CFStringRef {
    auto zapf = VoFontZapfTable::ZapfTableForFont(font);
    return zapf ? copyString(zapf->charactersForGID(glyph)) : nullptr;
  });
}

// ---- alternate glyphs

CFMutableArrayRef VoCTFontCreateAlternateGlyphArrayFromGlyph(CTFontRef font, CGGlyph glyph) {
  if (!font) return nullptr;
  // The guard covers what createAlternates does not catch itself, such as a failure while the
  // final list is sorted.
  return guarded<CFMutableArrayRef>(nullptr, [&] { return createAlternates(font, glyph); });
}

CFMutableArrayRef VoCTFontCreateAlternateGlyphArrayFromCharacterIdentifier(CTFontRef font, uint16_t cid,
                                                                           CTCharacterCollection collection) {
  CGGlyph glyph = glyphOfCharacterIdentifier(font, cid, collection);
  return isGlyph(glyph) ? VoCTFontCreateAlternateGlyphArrayFromGlyph(font, glyph) : nullptr;
}

CFMutableArrayRef VoCTFontCreateAlternateGlyphArrayFromString(CTFontRef font, CFStringRef string) {
  CGGlyph glyph = firstGlyphOfString(font, string);
  return isGlyph(glyph) ? VoCTFontCreateAlternateGlyphArrayFromGlyph(font, glyph) : nullptr;
}

CFMutableArrayRef VoCTFontCreateAlternateGlyphArrayFromCharacters(CTFontRef font, const UniChar *characters,
                                                                  CFIndex length) {
  if (!font || !characters || length <= 0) return nullptr;
  ZvCFRef<CFStringRef> string(CFStringCreateWithCharacters(nullptr, characters, length));
  return VoCTFontCreateAlternateGlyphArrayFromString(font, string.get());
}

// ---- strings of glyphs

CFStringRef VoCTFontCreateBaseStringForGlyph(CTFontRef font, CGGlyph glyph) {
  if (!font) return nullptr;
  return guarded<CFStringRef>(nullptr, [&] { return createBaseString(font, glyph); });
}

CFStringRef VoCTFontCopyAlternateStringForGlyph(CTFontRef font, CGGlyph glyph) {
  if (!font) return nullptr;
  return guarded<CFStringRef>(nullptr, [&] { return copyAlternateString(font, glyph); });
}

// ---- vertical text

Boolean VoCTFontGetVerticalMetrics(CTFontRef font, CGFloat *ascent, CGFloat *descent, CGFloat *lineGap) {
  if (!font) return false;
  return guarded<Boolean>(false, [&]() -> Boolean {
    auto head = VoFontTable::fontTable(font, VoFontTag("head"));
    auto vhea = VoFontTable::fontTable(font, VoFontTag("vhea"));
    if (!head || !vhea) return false;
    uint16_t unitsPerEm = head->getUInt16AtOffset(18);
    uint32_t version = vhea->getUInt32AtOffset(0);
    // Versions 1.0 and 1.1 of 'vhea' are accepted; both hold ascent, descent and line gap at
    // offsets 4, 6 and 8.
    if (version != 0x00010000 && version != 0x00011000) return false;
    // These fields are signed but read as unsigned: 0xFE0C has to become -500, not 65036.
    auto a = static_cast<int16_t>(vhea->getUInt16AtOffset(4));
    auto d = static_cast<int16_t>(vhea->getUInt16AtOffset(6));
    auto g = static_cast<int16_t>(vhea->getUInt16AtOffset(8));
    // The checks come before the first write, so the outputs stay untouched when the result is
    // false. A zero unitsPerEm would otherwise be a divisor below.
    if (a < 0 || d > 0 || unitsPerEm == 0) return false;
    // At size 12 with 1000 units per em, an ascent of 500 gives 6 and a descent of -500 gives -6;
    // the descent keeps its sign.
    CGFloat scale = CTFontGetSize(font) / unitsPerEm;
    if (ascent) *ascent = a * scale;
    if (descent) *descent = d * scale;
    if (lineGap) *lineGap = g * scale;
    return true;
  });
}

uint16_t VoCTFontGetNumberOfVerticalMetrics(CTFontRef font) {
  if (!font) return 0;
  return guarded<uint16_t>(0, [&]() -> uint16_t {
    auto vhea = VoFontVheaTable::initWithFont(font);
    return vhea ? vhea->numberOfVerticalMetrics() : 0;
  });
}

CFIndex VoCTFontConvertVerticalGlyphs(CTFontRef font, const CGGlyph *source, CFIndex count, CGGlyph *destination,
                                      CFIndex capacity) {
  if (!source || !destination) return 0;
  // Negative values become 0 and the smaller limit wins: count 10 with capacity 4 handles 4
  // glyphs. The result is the number of glyphs written, not the number replaced.
  CFIndex m = std::min(std::max<CFIndex>(count, 0), std::max<CFIndex>(capacity, 0));
  if (m == 0) return 0;
  // memmove lets source and destination overlap or be the same array. Copying first means that a
  // later failure still leaves the original glyphs in place of missing ones.
  std::memmove(destination, source, static_cast<size_t>(m) * sizeof(CGGlyph));
  if (!font) return m;
  std::unique_ptr<VoFontGSUBTable> gsub;
  // A failure to open GSUB is treated like its absence: gsub stays empty and the morph tables are
  // tried.
  try {
    gsub = VoFontGSUBTable::GSUBTableForFont(font);
  } catch (...) {
  }
  // Once a GSUB table exists, the morph tables are not consulted, even if no glyph was replaced.
  if (gsub) {
    for (CFIndex i = 0; i < m; ++i) {
      try {
        destination[i] = static_cast<CGGlyph>(gsub->verticalGlyph(destination[i]));
      } catch (...) {
        // This glyph stays as copied.
      }
    }
    return m;
  }
  try {
    if (auto morph = VoFontMorphTable::initWithFont(font)) {
      ZvCFRef<CFArrayRef> features(createVerticalFeatures());
      // The morph tables count a run in 32 bits.
      for (CFIndex done = 0; done < m;) {
        // n is at least 1 while done < m, so the loop advances and ends exactly at m. If a run
        // throws, later runs are skipped and the returned count is still m.
        auto n = static_cast<uint32_t>(std::min<CFIndex>(m - done, UINT32_MAX));
        morph->morphGlyphs(destination + done, n, features.get(), 1);
        done += n;
      }
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogWarning, kTag, "morph exception : %s", e.what());
  } catch (...) {
    ZvLog(ZvLogWarning, kTag, "morph exception : %s", "unknown");
  }
  return m;
}

CGFloat VoCTFontGetSizeForHeight(CTFontRef font, CGFloat height) {
  int unitsPerEm = 0, ascent = 0, descent = 0;
  if (!graphicsFontMetrics(font, unitsPerEm, ascent, descent)) return 0;
  // fabs makes the sign of the descent irrelevant: -350 and 350 both add 350.
  double line = ascent + std::fabs(static_cast<double>(descent));
  // Written as !(height >= 0) so that NaN is rejected too; height < 0 would let it through.
  if (unitsPerEm <= 0 || line <= 0 || !(height >= 0)) return 0;
  // Rounds down to a whole size so that the line fits. With 1000 units per em, ascent 900 and
  // descent -350 the line is 1.25 em, so height 33 gives 26.4 and then 26. Height 1 gives 0, the
  // same value as a failure.
  double size = std::floor(height / (line / unitsPerEm));
  return std::isfinite(size) ? size : 0;
}

// ---- default fonts

CTFontRef VoCTFontCreateFontForRelations(CFStringRef name, CGFloat size) {
  static const std::vector<std::string> kRelations = {"HiraMinPro-W3", "HiraKakuPro-W3", "HiraMaruPro-W4",
                                                      "HiraKakuStd-W3"};
  return guarded<CTFontRef>(nullptr, [&] {
    // The test asks whether the font has a Zapf table, not whether that table relates any given
    // glyph. The name may be null; then the search starts with the list.
    return createFontWithTable(name, size, kRelations,
                               [](CTFontRef f) { return VoFontZapfTable::ZapfTableForFont(f) != nullptr; });
  });
}

CTFontRef VoCTFontCreateFontForAlternates(CFStringRef name, CGFloat size) {
  // Tried in this order after the given name and its family, so the ProN fonts of the first two
  // families come before their Pro forms.
  static const std::vector<std::string> kAlternates = {"HiraMinProN-W3", "HiraKakuProN-W3", "HiraMinPro-W3",
                                                       "HiraKakuPro-W3", "HiraMaruProN-W4", "HiraMaruPro-W4",
                                                       "HiraginoSans-W3"};
  return guarded<CTFontRef>(nullptr, [&] {
    return createFontWithTable(name, size, kAlternates,
                               [](CTFontRef f) { return VoFontGSUBTable::GSUBTableForFont(f) != nullptr; });
  });
}

}  // extern "C"
