// Exported functions: library start, character collections and CIDs, glyphs for
// characters, strings for glyphs, and the string encoding of a font.
#include "VoFont.h"
#include "VoFontCFFTable.h"
#include "VoFontCMapTable.h"
#include "VoFontExportSupport.h"
#include "VoFontPlatform.h"
#include "ZvLog.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "ZvUnicode.h"

using namespace vofont;

namespace {

const char kTag[] = "VoFont";

// The collection of a Registry-Ordering-Supplement text.
CTCharacterCollection collectionOfROS(const std::string &ros) {
  static const struct {
    const char *prefix;
    CTCharacterCollection collection;
  } kPrefixes[] = {{"Adobe Japan1", kCTCharacterCollectionAdobeJapan1},
                   {"AdobeJapan1", kCTCharacterCollectionAdobeJapan1},
                   {"Adobe Japan2", kCTCharacterCollectionAdobeJapan2},
                   {"Adobe CNS1", kCTCharacterCollectionAdobeCNS1},
                   {"Adobe GB1", kCTCharacterCollectionAdobeGB1},
                   {"Adobe Korea1", kCTCharacterCollectionAdobeKorea1}};
  // rfind at position 0 is a starts-with test, so what follows the ordering is ignored: "Adobe
  // Japan1 6" matches the first entry.
  for (const auto &p : kPrefixes)
    if (ros.rfind(p.prefix, 0) == 0) return p.collection;
  // Core Text defines this value as 0, the number also returned for a font without a ROS, so
  // callers cannot tell the two cases apart.
  return kCTCharacterCollectionIdentityMapping;
}

// VoCTFontCopyName: the first name record with the PostScript CID findfont name (ID 20)
// whose encoding is `script` (any with -1), decoded; empty when none.
std::u16string copyName(CTFontRef font, int script) {
  std::unique_ptr<VoFontTable> table = VoFontTable::fontTable(font, VoFontTag("name"));
  if (!table || !table->loadedData()) return {};
  VoFontBytes name = table->bytes();
  uint16_t format = name.u16(0);
  if (format != 0) {
    ZvLog(ZvLogInfo, kTag, "'name' table format is not 0 (%u)", format);
    return {};
  }
  uint64_t storage = name.u16(4);
  uint64_t records = name.fit(6, 12, name.u16(2));
  for (uint64_t i = 0; i < records; ++i) {
    // Within a record the encoding is at +2, the name ID at +6, the length at +8 and the text
    // offset at +10. Record 2 starts at 30, so its name ID is read at 36.
    uint64_t r = 6 + 12 * i;
    if (name.u16(r + 6) != 20 || (script != -1 && name.u16(r + 2) != script)) continue;
    // The text offset counts from the storage area, not from the table start. The sum is taken in
    // 64 bits, so it cannot wrap before the range check.
    uint64_t at = storage + name.u16(r + 10), length = name.u16(r + 8);
    std::u16string text;
    // contains must come first, because the pointer is formed only once the range is accepted. A
    // matching record that fails here ends the search; later records are not tried.
    if (!name.contains(at, length) || !decodeNameRecord(name.u16(r), name.u16(r + 2), name.data() + at, length, text))
      return {};
    return text;
  }
  return {};
}

// Runs on the detached thread of VoFontInit. An exception leaving a thread function would end the
// process, so all are caught here.
void initTask() noexcept {
  try {
    // Background priority for this thread only.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    FontMap map = loadFontMap();
    unsigned long count = 0;
    // Each font is created to see whether that works and is then dropped. Counting comes before
    // the folder is registered, so fonts added by that step are not in the number.
    for (const FontDesc &d : listFonts(FontSet::japanese))
      if (createFont(d, map.systemSize)) ++count;
    ZvLog(ZvLogInfo, kTag, "number of japanese fonts = %lu", count);
    size_t added = registerFontsInFolder(map.registerFolder);
    ZvLog(ZvLogInfo, kTag, "registered %zu fonts from %s", added, map.registerFolder.c_str());
  } catch (...) {
    ZvLog(ZvLogWarning, kTag, "font library start failed");
  }
}

}  // namespace

extern "C" {

// Returns without waiting for initTask, and nothing tells the caller when that has finished. Each
// call starts another task. Starting a thread can itself throw, which must not cross the C
// boundary.
void VoFontInit(void) {
  try {
    std::thread(initTask).detach();
  } catch (...) {
    ZvLog(ZvLogWarning, kTag, "font library start could not run in the background");
  }
}

// The CFF table is asked first, the CID table only if that gives no ROS. A null font, a failure
// and a font with no ROS all give 0.
CTCharacterCollection VoCTFontGetCharacterCollection(CTFontRef font) {
  return guarded<CTCharacterCollection>(0, [&]() -> CTCharacterCollection {
    if (!font) return 0;
    std::optional<std::string> ros;
    if (auto cff = VoFontCFFTable::CFFTableForFont(font)) ros = cff->getROS();
    if (!ros)
      if (auto cid = VoFontCIDTable::CIDTableForFont(font)) ros = cid->getROS();
    return ros ? collectionOfROS(*ros) : 0;
  });
}

Boolean VoCTFontIsAdobeJapan1(CTFontRef font) {
  return VoCTFontGetCharacterCollection(font) == kCTCharacterCollectionAdobeJapan1;
}

Boolean VoCTFontIsJapanese(CTFontRef font) {
  if (!font) return false;
  if (VoCTFontIsAdobeJapan1(font)) return true;
  return guarded<Boolean>(false, [&]() -> Boolean {
    // Taking the base drops the variant, so a MacJapanese encoding with a variant counts as
    // Japanese too.
    TextEncodingBase base = GetTextEncodingBase(stringEncoding(font));
    return base == kCFStringEncodingMacJapanese || base == kCFStringEncodingDOSJapanese ||
           base == kCFStringEncodingShiftJIS;
  });
}

// Without a CFF table the CID is returned unchanged as the glyph. A null font or a failure gives
// 0xFFFF, whereas the reverse function below gives 0.
CGGlyph VoCTFontGetGIDFromCID(CTFontRef font, uint16_t cid) {
  return guarded<CGGlyph>(0xFFFF, [&]() -> CGGlyph {
    if (!font) return 0xFFFF;
    auto cff = VoFontCFFTable::CFFTableForFont(font);
    return cff ? cff->getGIDFromCID(cid) : cid;
  });
}

uint16_t VoCTFontGetCIDFromGID(CTFontRef font, CGGlyph glyph) {
  return guarded<uint16_t>(0, [&]() -> uint16_t {
    if (!font) return 0;
    auto cff = VoFontCFFTable::CFFTableForFont(font);
    return cff ? cff->getCIDFromGID(glyph) : glyph;
  });
}

uint16_t VoCTFontGetCIDCount(CTFontRef font) {
  return guarded<uint16_t>(0, [&]() -> uint16_t {
    if (!font) return 0;
    if (auto cff = VoFontCFFTable::CFFTableForFont(font)) return cff->numberOfCIDs();
    if (auto cid = VoFontCIDTable::CIDTableForFont(font)) return cid->numberOfCIDs();
    return 0;
  });
}

Boolean VoCTFontHasCharacterIdentifier(CTFontRef font, uint16_t value, CTCharacterCollection collection) {
  if (!font) return false;
  if (collection != 0) {
    if (VoCTFontGetCharacterCollection(font) != collection) return false;
    CGGlyph glyph = VoCTFontGetGIDFromCID(font, value);
    return glyph != 0 && glyph != 0xFFFF;
  }
  // With collection 0 the value is taken as a glyph index: in a font of 100 glyphs, 1 to 99 are
  // accepted, 0 and 100 are not.
  return value != 0 && value < CTFontGetGlyphCount(font);
}

uint32_t VoCTFontGetGlyphsForCharacters(CTFontRef font, const UniChar *characters, CGGlyph *glyphs, uint32_t count) {
  if (!font || !characters || count == 0) return 0;
  return guarded<uint32_t>(0, [&]() -> uint32_t {
    std::vector<CGGlyph> scratch;
    if (!glyphs) {
      scratch.resize(count);
      glyphs = scratch.data();
    }
    if (CTFontGetGlyphsForCharacters(font, characters, glyphs, count)) return count;
    // The longest prefix that ends on a composed-character boundary and maps whole. The
    // mapping of all units already says where the first unmapped unit lies (the second
    // unit of a surrogate pair gets no glyph of its own); the prefix is the last boundary
    // not after it, confirmed by mapping it once.
    std::vector<size_t> bounds = composedBoundaries(characters, count);
    // The last boundary at or before the unit: with bounds 0, 2, 5, unit 4 gives 2 and unit 5
    // gives 5. Stepping back from upper_bound needs an ascending list that starts at or before the
    // unit.
    auto startOf = [&](size_t unit) { return *(std::upper_bound(bounds.begin(), bounds.end(), unit) - 1); };
    auto isPairTail = [&](size_t i) {
      return i > 0 && ZvIsLowSurrogate(characters[i]) && ZvIsHighSurrogate(characters[i - 1]);
    };
    size_t unmapped = 0;
    while (unmapped < count && (glyphs[unmapped] != 0 || isPairTail(unmapped))) ++unmapped;
    size_t previous = count;
    // With 6 units, boundaries 0, 2, 4 and unit 3 unmapped, b starts at 4 and then drops to 2, so
    // two units are mapped again. With unit 5 unmapped, b stays 4.
    size_t b = startOf(count - 1);
    if (unmapped < count && unmapped < b) b = startOf(unmapped);
    // b must shrink on each pass, which ends the loop. Entries of glyphs past the returned count
    // keep values from earlier attempts and are not part of the result.
    while (b >= 1 && b < previous) {
      if (CTFontGetGlyphsForCharacters(font, characters, glyphs, static_cast<CFIndex>(b))) return static_cast<uint32_t>(b);
      previous = b;
      b = startOf(b - 1);
    }
    return 0;
  });
}

CGGlyph VoCTFontGetGlyphForString(CTFontRef font, CFStringRef string) {
  if (!font || !string) return 0;
  return guarded<CGGlyph>(0, [&]() -> CGGlyph {
    auto cmap = VoFontCMapTable::CMapTableForFont(font);
    if (!cmap) return 0;
    CFIndex length = CFStringGetLength(string);
    // The direct pointer can be null for a valid string, depending on its storage. Then at most 10
    // units are copied, which fit the buffer.
    if (const UniChar *units = CFStringGetCharactersPtr(string))
      return static_cast<CGGlyph>(cmap->glyphForUnicode(units, length));
    UniChar buffer[16];
    CFIndex n = std::min<CFIndex>(length, 10);
    if (n > 0) CFStringGetCharacters(string, CFRangeMake(0, n), buffer);
    return static_cast<CGGlyph>(cmap->glyphForUnicode(buffer, std::max<CFIndex>(n, 0)));
  });
}

// The four functions below that give the text of a glyph go through here. The caller owns the
// result; nullptr stands for a bad argument, no cmap, an empty text or a failure.
CFStringRef VoCTFontCopyStringForGlyphAtIndex(CTFontRef font, CGGlyph glyph, CFIndex index, uint32_t options) {
  if (!font || index < 0) return nullptr;
  return guarded<CFStringRef>(nullptr, [&]() -> CFStringRef {
    auto cmap = VoFontCMapTable::CMapTableForFont(font);
    return cmap ? copyString(cmap->stringForGlyph(glyph, index, options)) : nullptr;
  });
}

CFStringRef VoCTFontCopyUnicodeForGlyph(CTFontRef font, CGGlyph glyph) {
  return VoCTFontCopyStringForGlyphAtIndex(font, glyph, 0, 0);
}

CFStringRef VoCTFontCopyUnicodeForGlyphAtIndex(CTFontRef font, CGGlyph glyph, CFIndex index) {
  return VoCTFontCopyStringForGlyphAtIndex(font, glyph, index, kVoCTFontStringNoVariationSubtable);
}

CFStringRef VoCTFontCopyStringForGlyph(CTFontRef font, CGGlyph glyph, uint32_t options) {
  return VoCTFontCopyStringForGlyphAtIndex(font, glyph, 0, options);
}

uint32_t VoCTFontGetCharactersForGlyph(CTFontRef font, CGGlyph glyph, UniChar *buffer, uint32_t capacity) {
  ZvCFRef<CFStringRef> string(VoCTFontCopyStringForGlyphAtIndex(font, glyph, 0, 0));
  if (!string) return 0;
  CFIndex length = CFStringGetLength(string.get());
  if (length <= 0 || length > UINT32_MAX) return 0;
  // No buffer or capacity 0 makes this a size query. Otherwise the text is written whole or not at
  // all: two units with capacity 1 give 0 and leave the buffer alone. No terminator is added.
  if (buffer && capacity != 0) {
    if (static_cast<uint64_t>(length) > capacity) return 0;
    CFStringGetCharacters(string.get(), CFRangeMake(0, length), buffer);
  }
  return static_cast<uint32_t>(length);
}

CFStringEncoding VoCTFontGetStringEncoding(CTFontRef font) {
  if (!font) return kCFStringEncodingInvalidId;
  return guarded<CFStringEncoding>(kCFStringEncodingInvalidId, [&]() -> CFStringEncoding {
    CFStringEncoding encoding = stringEncoding(font);
    if (encoding != kCFStringEncodingMacJapanese) return encoding;
    std::u16string name = postScriptCIDName(font);
    // Each source is used only if those before it gave nothing. The Mac Japanese base is 1, which
    // is also the Japanese encoding ID of Macintosh name records.
    if (name.empty()) name = copyName(font, static_cast<int>(GetTextEncodingBase(kCFStringEncodingMacJapanese)));
    if (name.empty()) name = copyName(font, -1);
    if (name.empty()) {
      std::string ps = postScriptName(font);
      name.assign(ps.begin(), ps.end());
    }
    if (name.empty()) return kCFStringEncodingMacJapanese;
    if (name.find(u"83pv") != std::u16string::npos) return CreateTextEncoding(kCFStringEncodingMacJapanese, 3, 0);
    return kCFStringEncodingMacJapanese;
  });
}

}  // extern "C"
