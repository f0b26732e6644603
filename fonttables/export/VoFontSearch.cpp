// Exported searches for an installed font: one that holds a CID or glyph number, one that
// maps a variation sequence, and one that maps a run of characters.
#include "VoFont.h"
#include "VoFontCMapTable.h"
#include "VoFontExportSupport.h"
#include "VoFontPlatform.h"
#include "ZvLog.h"

#include <set>

using namespace vofont;

namespace {

// Runs three searches that go from the caller's font outwards: fonts close to it first, then wider
// lists of installed fonts. A candidate is created at the base font's size and tested itself,
// because the lists only describe fonts; the one answer given untested is the emoji font for
// selector U+FE0F. The first font that passes ends the search, so the order of the stages decides
// the result. The exported functions at the end wrap the searches. A font they answer carries a
// reference the caller must release, and null means that nothing passed.
const char kTag[] = "VoFont";

// The identifier search passes the full name here and the variation search the PostScript name, so
// the rule has to suit both.
bool skippedName(const std::string &name) {
  return name.empty() || name[0] == '.' || name[0] == '%' || name == "LastResort";
}

// The variation-sequence test: the font's cmap maps the sequence to a glyph of its own.
bool mapsVariation(CTFontRef font, UTF32Char c, UTF32Char vs) {
  // A font without a usable cmap counts as not mapping the sequence, and so does a result of glyph
  // 0, which is .notdef.
  auto cmap = VoFontCMapTable::CMapTableForFont(font);
  return cmap && cmap->glyphForUTF32Character(c, vs) != 0;
}

CTFontRef copyForCharacterIdentifier(CTFontRef font, uint16_t value, CTCharacterCollection collection) {
  // The retain gives the caller a reference of its own, so this result is released just like a
  // newly created font.
  if (font && VoCTFontHasCharacterIdentifier(font, value, collection)) return static_cast<CTFontRef>(CFRetain(font));
  FontMap map = loadFontMap();
  FontRef base = font ? FontRef::retain(font) : systemFont(map, 0);
  // The map's size matters only when there is neither a given font nor a system font; the named
  // and listed fonts are then still tried.
  CGFloat size = base ? CTFontGetSize(base.get()) : map.systemSize;
  auto passes = [&](const FontRef &candidate) {
    return candidate && VoCTFontHasCharacterIdentifier(candidate.get(), value, collection);
  };
  if (base) {
    // The members come lightest first, so if several weights hold the identifier the lightest is
    // answered, whatever the base's weight.
    for (const FontDesc &d : membersOfFamily(familyName(base.get())))
      if (FontRef f = createFont(d, size); passes(f)) return f.release();
    for (const FontDesc &d : sameTraits(base.get()))
      if (FontRef f = createFont(d, size); passes(f)) return f.release();
    // Weights run from 0 to 15 with 9 as bold: a base of weight 9 tries W6 before W3, while one of
    // weight 5 goes straight to W3.
    if (weightOfFont(base.get()) >= 9)
      if (FontRef f = fontWithName(map, "HiraKakuProN-W6", size); passes(f)) return f.release();
  }
  if (FontRef f = fontWithName(map, "HiraKakuProN-W3", size); passes(f)) return f.release();
  // Adobe-Japan1 identifiers are looked for among the Japanese fonts only. Other collections,
  // glyph numbers included, go through the whole installed list.
  if (collection == kCTCharacterCollectionAdobeJapan1) {
    for (const FontDesc &d : listFonts(FontSet::japanese))
      if (FontRef f = createFont(d, size); passes(f)) return f.release();
  } else {
    for (const FontDesc &d : listFonts(FontSet::all)) {
      if (skippedName(d.displayName)) continue;
      if (FontRef f = createFont(d, size); passes(f)) return f.release();
    }
  }
  return nullptr;
}

CTFontRef copyForCharacterVariation(CTFontRef font, UTF32Char c, UTF32Char vs) {
  FontMap map = loadFontMap();
  // Answered before the range check and without looking at the character or the base font; the
  // size is fixed at 12. The result is null when the map leads to no installed font.
  if (vs == 0xFE0F) return fontWithName(map, "AppleColorEmoji", 12).release();
  // The base supplies the size, the traits and the sans or serif choice for all later stages, so a
  // missing font is replaced by a Mincho one and then by the system font.
  FontRef base = font ? FontRef::retain(font) : fontWithName(map, "HiraMinProN-W3", 12);
  if (!base) base = systemFont(map, 12);
  if (!base) return nullptr;
  if (c == 0 || c > 0x10FFFF || vs == 0 || vs > 0x10FFFF) {
    // No cmap maps such a sequence.
    ZvLog(ZvLogInfo, kTag, "font is not found : chr = %04X vs = %04X", static_cast<unsigned>(c), static_cast<unsigned>(vs));
    return nullptr;
  }
  CGFloat size = CTFontGetSize(base.get());
  // PostScript names already dealt with, so that a font reached by several stages is not tested
  // again.
  std::set<std::string> tried;

  // What the text system picks for the sequence.
  if (FontRef fallback = createForString(base.get(), utf16(c) + utf16(vs))) {
    tried.insert(postScriptName(fallback.get()));
    if (mapsVariation(fallback.get(), c, vs)) {
      ZvLog(ZvLogInfo, kTag, "Itaiji font is found by CoreText");
      return fallback.release();
    }
  }

  // The preferred families, Gothic ones first for a sans-serif base.
  unsigned long searched = 0;
  static const char *const kSansFamilies[] = {"Hiragino Sans", "Hiragino Kaku Gothic ProN",
                                              "Hiragino Maru Gothic ProN", "IPAmjMincho"};
  static const char *const kSerifFamilies[] = {"Hiragino Mincho ProN", "IPAmjMincho"};
  // The family class sits in the top four bits. Class 8, sans serif, shifted left by 28 gives
  // 0x80000000, the bit tested here.
  bool sans = symbolicTraits(base.get()) & 0x80000000u;
  std::vector<std::string> families = sans ? std::vector<std::string>(std::begin(kSansFamilies), std::end(kSansFamilies))
                                           : std::vector<std::string>(std::begin(kSerifFamilies), std::end(kSerifFamilies));
  for (const std::string &family : families) {
    FontRef candidate = createCopyWithFamily(map, base.get(), size, family);
    // Two preferred families can resolve to the same installed font through the map. The insert
    // then reports a known name and the second one is passed over.
    if (!candidate || !tried.insert(postScriptName(candidate.get())).second) continue;
    ++searched;
    if (coversCharacter(candidate.get(), c) && mapsVariation(candidate.get(), c, vs)) {
      ZvLog(ZvLogInfo, kTag, "Itaiji font is found in preferd fonts");
      return candidate.release();
    }
  }

  // Fonts of the base font's traits in families that have Japanese members.
  std::set<std::string> japanese = japaneseFamilies();
  // Character sets are requested because hasCharacter below uses them to drop a font before it is
  // created.
  for (const FontDesc &d : sameTraits(base.get(), true)) {
    // The name is recorded before the family and character checks, so a font rejected by either is
    // also passed over in the last stage.
    if (!tried.insert(d.postScriptName).second) continue;
    if (!japanese.count(d.family)) continue;
    ++searched;
    if (!d.hasCharacter(c)) continue;
    FontRef candidate = createFont(d, size);
    if (candidate && mapsVariation(candidate.get(), c, vs)) {
      ZvLog(ZvLogInfo, kTag, "Itaiji font is found in same traits fonts");
      ZvLog(ZvLogInfo, kTag, "searched traits %lu", searched);
      return candidate.release();
    }
  }
  ZvLog(ZvLogInfo, kTag, "searched traits %lu", searched);

  // Every Japanese font.
  for (const FontDesc &d : listFonts(FontSet::japanese, true)) {
    // A lookup is enough here, since this is the last stage and the list holds each PostScript
    // name once.
    if (skippedName(d.postScriptName) || tried.count(d.postScriptName) || !d.hasCharacter(c)) continue;
    FontRef candidate = createFont(d, size);
    if (candidate && mapsVariation(candidate.get(), c, vs)) {
      ZvLog(ZvLogInfo, kTag, "Itaiji font is found in japanese fonts");
      return candidate.release();
    }
  }
  ZvLog(ZvLogInfo, kTag, "font is not found : chr = %04X vs = %04X", static_cast<unsigned>(c), static_cast<unsigned>(vs));
  return nullptr;
}

// Accepts the first font that maps at least one of the characters, not necessarily all of them.
// Every attempt is given the same glyph buffer, so its contents have a meaning only when a font is
// answered.
CTFontRef copyFontAndGetGlyphs(CTFontRef font, const UniChar *characters, CGGlyph *glyphs, uint32_t count,
                               int32_t *mappedCount) {
  std::vector<FontDesc> available = listFonts(FontSet::all);
  FontMap map = loadFontMap();
  FontRef base = font ? FontRef::retain(font) : systemFont(map, 0);
  CGFloat size = base ? CTFontGetSize(base.get()) : map.systemSize;
  // The candidate is taken by value, so release hands over the lambda's own reference and leaves
  // base usable for the later stages.
  auto tryFont = [&](FontRef candidate) -> CTFontRef {
    if (!candidate) return nullptr;
    uint32_t mapped = VoCTFontGetGlyphsForCharacters(candidate.get(), characters, glyphs, count);
    if (mapped == 0) return nullptr;
    // The count is unsigned but reported as signed, so it is capped at INT32_MAX rather than
    // turning negative.
    if (mappedCount) *mappedCount = static_cast<int32_t>(std::min<uint32_t>(mapped, INT32_MAX));
    return candidate.release();
  };
  // Names tried among the family and same-trait fonts, which the pass over all installed fonts
  // then leaves out.
  std::set<std::string> met;
  if (base) {
    if (CTFontRef f = tryFont(base)) return f;
    for (const FontDesc &d : membersOfFamily(familyName(base.get()))) {
      met.insert(d.postScriptName);
      if (CTFontRef f = tryFont(createFont(d, size))) return f;
    }
    for (const FontDesc &d : sameTraits(base.get())) {
      met.insert(d.postScriptName);
      if (CTFontRef f = tryFont(createFont(d, size))) return f;
    }
  }
  for (const FontDesc &d : available) {
    if (met.count(d.postScriptName) || d.postScriptName == "LastResort") continue;
    if (CTFontRef f = tryFont(createFont(d, size))) return f;
  }
  return nullptr;
}

}  // namespace

extern "C" {

CTFontRef VoCTFontCopyForCharacterIdentifier(CTFontRef font, uint16_t value, CTCharacterCollection collection) {
  return guarded<CTFontRef>(nullptr, [&] { return copyForCharacterIdentifier(font, value, collection); });
}

CTFontRef VoCTFontCopyForCharacterVariation(CTFontRef font, UTF32Char character, UTF32Char selector) {
  return guarded<CTFontRef>(nullptr, [&] { return copyForCharacterVariation(font, character, selector); });
}

CTFontRef VoCTFontCopyFontAndGetGlyphsForCharacters(CTFontRef font, const UniChar *characters, CGGlyph *glyphs,
                                                    uint32_t count, int32_t *mappedCount) {
  // Cleared first so that the early return below also leaves a defined count.
  if (mappedCount) *mappedCount = 0;
  if (!characters || count == 0) return nullptr;
  CTFontRef found =
      guarded<CTFontRef>(nullptr, [&] { return copyFontAndGetGlyphs(font, characters, glyphs, count, mappedCount); });
  // Keeps the rule that a null answer goes with a count of 0.
  if (!found && mappedCount) *mappedCount = 0;
  return found;
}

}  // extern "C"
