// The character value: kinds, text forms, font checks, sameness and the archive.
#include "GWCharacter.h"

#include "GWFontManager.h"
#include "GWTextLine.h"
#include "VoFont.h"
#include "VoFontCMapTable.h"
#include "ZvPlist.h"
#include "ZvRTF.h"
#include "ZvUnicode.h"

#include <unicode/ubrk.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Takes the place of an empty string in the constructor, and marks glyphs whose text is unknown;
// stringForSend tests for it.
constexpr char16_t kReplacement = 0xFFFD;
// Base text that stringForSend gives to a glyph when the font offers no text for it.
constexpr char16_t kFullwidthQuestion = 0xFF1F;

// Lengths of the composed character sequences (grapheme clusters) of a text, in units.
std::vector<size_t> ComposedLengths(const std::u16string &text) {
  std::vector<size_t> lengths;
  if (text.empty()) return lengths;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator *it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(text.data()),
                                 static_cast<int32_t>(text.size()), &status);
  // If the iterator cannot be opened, the whole text counts as one sequence.
  if (U_FAILURE(status) || !it) {
    lengths.push_back(text.size());
    return lengths;
  }
  int32_t start = ubrk_first(it);
  for (int32_t end = ubrk_next(it); end != UBRK_DONE; start = end, end = ubrk_next(it))
    lengths.push_back(static_cast<size_t>(end - start));
  ubrk_close(it);
  return lengths;
}

// Reads one code point and reports how many units it took: D83D DE00 gives U+1F600 and 2. An
// unpaired surrogate is returned as it stands with length 1; an index past the end gives 0 with
// length 0, which separates it from a real U+0000.
uint32_t CodePointAt(const std::u16string &s, size_t i, size_t *length) {
  if (i >= s.size()) {
    if (length) *length = 0;
    return 0;
  }
  if (ZvIsHighSurrogate(s[i]) && i + 1 < s.size() && ZvIsLowSurrogate(s[i + 1])) {
    if (length) *length = 2;
    return ZvSurrogatePair(s[i], s[i + 1]);
  }
  if (length) *length = 1;
  return s[i];
}

// Covers both Unicode blocks of variation selectors; those in the second take two UTF-16 units.
bool IsVariationSelector(uint32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }

std::u16string StringOf(CFStringRef s) { return s ? ZvCFStringGetUTF16(s) : std::u16string(); }

std::string Utf8(const std::u16string &s) { return GWUtf8(s); }

// Strict UTF-8 to UTF-16: false for malformed, overlong or surrogate sequences.
bool DecodeUtf8(const std::string &in, std::u16string &out) {
  out.clear();
  return ZvUTF16Checked(in, &out);
}

CTCharacterCollection Collection16(uint64_t c) { return static_cast<CTCharacterCollection>(c & 0xFFFF); }

}  // namespace

GWCharacter::GWCharacter() : GWCharacter(std::u16string(), nullptr, kNoIdentifier, 0, false) {}

// Other constructors and factories end here. A null font becomes the default font and an empty
// string becomes U+FFFD, so m_string has at least one unit for utf32() to read. The collection
// gives the identifier its meaning: with 0 it is a glyph number of this font, otherwise a CID in
// that collection.
GWCharacter::GWCharacter(const std::u16string &string, CTFontRef font, uint64_t identifier, uint64_t collection,
                         bool isArbitrarily)
    : m_font(font ? GWFont::retain(font) : GWFontManager::defaultFont()),
      m_string(string.empty() ? std::u16string(1, kReplacement) : string),
      m_characterIdentifier(identifier),
      m_collection(collection),
      m_isArbitrarilyFont(isArbitrarily) {}

// U+1F600 is stored as the pair D83D DE00. Values above 0x10FFFF leave the string empty, which the
// constructor turns into U+FFFD.
GWCharacter GWCharacter::characterWithUTF32(uint32_t c, CTFontRef font, bool isArbitrarily) {
  std::u16string s;
  if (c >= 0x10000 && c <= 0x10FFFF) {
    s = {ZvHighSurrogate(c), ZvLowSurrogate(c)};
  } else if (c < 0x10000) {
    s = std::u16string(1, static_cast<char16_t>(c));
  }
  return GWCharacter(s, font, kNoIdentifier, 0, isArbitrarily);
}

GWCharacter GWCharacter::characterWithString(const std::u16string &string, CTFontRef font, bool isArbitrarily) {
  return GWCharacter(string, font, kNoIdentifier, 0, isArbitrarily);
}

GWCharacter GWCharacter::characterWithGlyph(uint32_t glyph, const std::u16string &baseString, CTFontRef font) {
  return GWCharacter(baseString, font, glyph, 0, false);
}

GWCharacter GWCharacter::characterWithCharacterIdentifier(uint64_t cid, uint64_t collection,
                                                          const std::u16string &baseString, CTFontRef font) {
  return GWCharacter(baseString, font, cid, collection, false);
}

// For a CID whose text is not known; the U+FFFD base tells stringForSend to look the text up.
GWCharacter GWCharacter::characterWithCharacterIdentifier(uint64_t cid, uint64_t collection, CTFontRef font) {
  return GWCharacter(std::u16string(1, kReplacement), font, cid, collection, false);
}

// Without glyph info at the start, the whole text becomes a character free to use any font. With
// it, only the range covered by that first glyph info is kept, along with its font.
GWCharacter GWCharacter::characterWithAttributedString(const VoAttributedString &text) {
  if (text.length() == 0) return GWCharacter(std::u16string(), nullptr, kNoIdentifier, 0, true);
  size_t start = 0, length = 0;
  const VoGlyphInfo *info = text.glyphInfoAtIndex(0, &start, &length);
  if (!info) return GWCharacter(text.string(), text.fontAtIndex(0), kNoIdentifier, 0, true);
  std::u16string base = text.string().substr(start, length);
  CTFontRef font = text.fontAtIndex(start);
  if (info->collection != 0) return GWCharacter(base, font, info->cid, info->collection, false);
  // Without a collection the value is a glyph number.
  if (info->cid != 0) return GWCharacter(base, font, info->cid, 0, false);
  // Glyph info that names neither a CID nor a glyph leaves a plain character, though one still
  // tied to its font.
  return GWCharacter(base, font, kNoIdentifier, 0, false);
}

// m_font can be empty after unarchiving a character whose font is not installed, so methods should
// ask here instead of reading the field.
GWFont GWCharacter::font() const { return m_font ? m_font : GWFontManager::defaultFont(); }

std::string GWCharacter::fontName() const { return GWFontManager::postScriptName(font().get()); }

uint32_t GWCharacter::utf32() const { return CodePointAt(m_string, 0, nullptr); }

// Returns the selector only if it directly follows the base and completes the first composed
// sequence. For U+845B U+E0100 the base takes 1 unit and the selector 2, matching the sequence's
// 3. "e" with U+0301 also fills its sequence, but U+0301 is no selector, so the result is 0.
uint32_t GWCharacter::varSelector() const {
  std::vector<size_t> lengths = ComposedLengths(m_string);
  if (lengths.empty() || lengths[0] < 2) return 0;
  size_t baseLength = 0, candidateLength = 0;
  CodePointAt(m_string, 0, &baseLength);
  uint32_t candidate = CodePointAt(m_string, baseLength, &candidateLength);
  if (candidateLength == 0 || baseLength + candidateLength != lengths[0]) return 0;
  return IsVariationSelector(candidate) ? candidate : 0;
}

bool GWCharacter::isSurrogatePair() const {
  return m_string.size() >= 2 && ZvIsHighSurrogate(m_string[0]) && ZvIsLowSurrogate(m_string[1]);
}

// Identifier and collection are cut to 16 bits here.
std::optional<VoGlyphInfo> GWCharacter::glyphInfo() const {
  if (!isGlyphCharacter()) return std::nullopt;
  VoGlyphInfo info;
  info.cid = static_cast<uint16_t>(m_characterIdentifier);
  info.collection = static_cast<uint16_t>(m_collection);
  info.baseString = m_string;
  return info;
}

std::optional<VoGlyphInfo> GWCharacter::glyphInfoWithSize(double) const { return glyphInfo(); }

VoAttributedString GWCharacter::attributedString() const {
  VoAttributedString text(m_string);
  text.setFont(0, m_string.size(), font().get());
  if (auto info = glyphInfo()) text.setGlyphInfo(0, m_string.size(), info);
  return text;
}

// Sets plain to true only for a character without a glyph that may use any font; its text then
// carries no font. Other characters keep their font and any glyph info, and a glyph with unknown
// text gets a readable base first.
VoAttributedString GWCharacter::stringForSend(bool *plain) const {
  if (plain) *plain = false;
  if (!isGlyphCharacter()) {
    if (m_isArbitrarilyFont) {
      if (plain) *plain = true;
      return VoAttributedString(m_string);
    }
    return attributedString();
  }
  if (utf32() != kReplacement) return attributedString();
  GWFont f = font();
  std::u16string base(1, kFullwidthQuestion);
  VoGlyphInfo info;
  info.cid = static_cast<uint16_t>(m_characterIdentifier);
  info.collection = static_cast<uint16_t>(m_collection);
  if (m_collection != 0) {
    // Goes from CID to glyph to text: first the font's base string for the glyph, then its related
    // Unicode text. Glyph numbers 0 and 0xFFFF count as not found. With collection 0 no lookup is
    // made and the question mark stays.
    CGGlyph glyph = VoCTFontGetGIDFromCID(f.get(), static_cast<uint16_t>(m_characterIdentifier));
    if (glyph != 0 && glyph != 0xFFFF) {
      ZvCFRef<CFStringRef> s(VoCTFontCreateBaseStringForGlyph(f.get(), glyph));
      if (!s || CFStringGetLength(s.get()) == 0) s = ZvCFRef<CFStringRef>(VoCTFontCopyRelationUnicodeForGlyph(f.get(), glyph));
      if (s && CFStringGetLength(s.get()) > 0) base = StringOf(s.get());
    }
  }
  // The same string serves as the info's base and as the text it covers, so the two agree in
  // content and length.
  info.baseString = base;
  VoAttributedString text(base);
  text.setFont(0, base.size(), f.get());
  text.setGlyphInfo(0, base.size(), info);
  return text;
}

std::string GWCharacter::RTFDataWithFontSize(double size) const {
  ZvRTFAttributes attributes;
  GWFont f = font();
  // A size of 0 or less, or the font's present size, keeps the font as it is; the size written is
  // then read back from the font.
  if (size > 0 && size != CTFontGetSize(f.get())) f = GWFontManager::fontWithSize(f.get(), size);
  attributes.fontName = GWFontManager::postScriptName(f.get());
  attributes.pointSize = CTFontGetSize(f.get());
  if (isGlyphCharacter())
    attributes.glyph = ZvRTFGlyph{static_cast<uint16_t>(m_characterIdentifier), static_cast<uint16_t>(m_collection)};
  ZvRTFText text;
  text.append(m_string, attributes);
  return ZvRTFWrite(text);
}

std::vector<uint8_t> GWCharacter::PDFDataWithFontSize(double size) const {
  __GWCharacterDrawingView view;
  view.setCharacter(*this, size);
  return view.PDFData();
}

// Tells which font would show the character, or an empty font if none is acceptable. Glyph
// characters keep their own, since their identifier depends on it. For text, the first run of a
// laid-out line shows whether another font was substituted; that font is accepted only with
// fallback and a character free to use any font.
GWFont GWCharacter::displayFont(bool fallback) const {
  GWFont f = font();
  if (isGlyphCharacter()) return f;
  GWTextLine line(m_string, f.get());
  if (!line.isValid() || line.runs().empty()) return {};
  const GWLineRun &run = line.runs().front();
  std::string own = GWFontManager::postScriptName(f.get());
  if (!run.lastResort && run.postScriptName == own) return f;
  if (fallback && !run.lastResort && m_isArbitrarilyFont)
    return GWFontManager::fontWithName(run.postScriptName, CTFontGetSize(f.get()));
  return {};
}

bool GWCharacter::canDraw(bool fallback) const {
  GWFont f = font();
  if (isGlyphCharacter()) {
    if (m_collection != 0)
      return VoCTFontHasCharacterIdentifier(f.get(), static_cast<uint16_t>(m_characterIdentifier), Collection16(m_collection));
    // Glyph 0 is the missing-glyph shape, so a font with 500 glyphs accepts 1 to 499.
    return m_characterIdentifier != 0 && static_cast<CFIndex>(m_characterIdentifier) < CTFontGetGlyphCount(f.get());
  }
  std::string own = GWFontManager::postScriptName(f.get());
  // With fallback, only the first run and its first glyph decide, and a substituted font counts if
  // the character may use any font.
  if (fallback) {
    GWTextLine line(m_string, f.get());
    if (!line.isValid() || line.runs().empty()) return false;
    const GWLineRun &run = line.runs().front();
    bool counts = !run.lastResort && (run.postScriptName == own || m_isArbitrarilyFont);
    uint32_t glyph = run.glyphs.empty() ? 0xFFFF : run.glyphs.front();
    return counts && glyph != 0 && glyph != 0xFFFF;
  }
  size_t firstLength = 0;
  uint32_t c = CodePointAt(m_string, 0, &firstLength);
  // A single code point is looked up in the font directly, without layout. A surrogate pair passes
  // two units and has its glyph in the first slot, so only that slot is tested.
  if (m_string.size() == firstLength) {
    CGGlyph glyphs[2] = {0, 0};
    std::u16string one = m_string.substr(0, firstLength);
    return CTFontGetGlyphsForCharacters(f.get(), reinterpret_cast<const UniChar *>(one.data()), glyphs,
                                        static_cast<CFIndex>(one.size())) &&
           glyphs[0] != 0;
  }
  GWTextLine line(m_string, f.get());
  if (!line.isValid() || line.runs().empty()) return false;
  // A longer sequence must stay in the character's own font throughout; one substituted run or one
  // glyph 0 rejects it.
  for (const GWLineRun &run : line.runs()) {
    if (run.lastResort || run.postScriptName.empty() || run.postScriptName != own) return false;
    for (uint32_t g : run.glyphs)
      if (g == 0) return false;
  }
  // Layout can ignore an unsupported selector and draw the bare base, so passing the runs above is
  // not enough. The font's cmap must list this exact string; if no cmap can be had, the layout
  // result stands.
  uint32_t selector = varSelector();
  if (!selector) return true;
  auto cmap = VoFontCMapTable::CMapTableForFont(f.get());
  if (!cmap) return true;
  auto variations = cmap->variationsForUTF32Character(c);
  if (!variations || variations->empty()) return false;
  for (const VoFCMapVariation &v : *variations)
    if (v.string == m_string) return true;
  return false;
}

std::optional<GWCharacter> GWCharacter::characterByReplacingFont(CTFontRef font) const {
  return characterByReplacingFont(font, m_isArbitrarilyFont);
}

// Gives the same character in another font, or nothing if its glyph cannot be carried over. Plain
// text moves without a check that the new font can draw it; canDraw answers that. The
// isArbitrarily argument applies to plain text only, as glyph results are tied to their font.
std::optional<GWCharacter> GWCharacter::characterByReplacingFont(CTFontRef newFont, bool isArbitrarily) const {
  if (!newFont) return std::nullopt;
  if (!isGlyphCharacter()) return GWCharacter(m_string, newFont, kNoIdentifier, 0, isArbitrarily);
  GWFont old = font();
  // Under the same PostScript name the identifier keeps its meaning, as when only the size
  // differs.
  if (GWFontManager::postScriptName(old.get()) == GWFontManager::postScriptName(newFont))
    return GWCharacter(m_string, newFont, m_characterIdentifier, m_collection, false);
  // A CID means the same in fonts that share a collection, so it moves unchanged once the new font
  // is known to have it.
  if (m_collection != 0) {
    if (VoCTFontGetCharacterCollection(newFont) != Collection16(m_collection) ||
        !VoCTFontHasCharacterIdentifier(newFont, static_cast<uint16_t>(m_characterIdentifier), Collection16(m_collection)))
      return std::nullopt;
    return GWCharacter(m_string, newFont, m_characterIdentifier, m_collection, false);
  }
  // Glyph numbers differ from font to font, so the glyph goes through the CID both fonts share:
  // old glyph to CID, then CID to new glyph. A CID of 0 or an invalid glyph ends the attempt.
  CTCharacterCollection oldCollection = VoCTFontGetCharacterCollection(old.get());
  if (oldCollection != 0) {
    if (VoCTFontGetCharacterCollection(newFont) != oldCollection) return std::nullopt;
    uint16_t cid = VoCTFontGetCIDFromGID(old.get(), static_cast<CGGlyph>(m_characterIdentifier));
    if (cid == 0) return std::nullopt;
    CGGlyph glyph = VoCTFontGetGIDFromCID(newFont, cid);
    if (glyph == 0 || glyph == 0xFFFF) return std::nullopt;
    return GWCharacter(m_string, newFont, glyph, 0, false);
  }
  // With no collection to go through, a variation sequence is the one remaining link between the
  // fonts. The new font's cmap must list the same string, and the result is stored as a CID in the
  // new font's collection rather than as a glyph number.
  if (!varSelector()) return std::nullopt;
  auto cmap = VoFontCMapTable::CMapTableForFont(newFont);
  if (!cmap) return std::nullopt;
  auto variations = cmap->variationsForUTF32Character(utf32());
  if (!variations) return std::nullopt;
  for (const VoFCMapVariation &v : *variations) {
    if (v.string != m_string || v.glyph == 0) continue;
    uint16_t cid = VoCTFontGetCIDFromGID(newFont, v.glyph);
    if (cid != 0) return GWCharacter(v.string, newFont, cid, VoCTFontGetCharacterCollection(newFont), false);
  }
  return std::nullopt;
}

// Leaves the character untouched when the font lacks the CID. On success text and font stay, but
// the character is tied to that font from then on.
bool GWCharacter::changeToGlyphCharacter(uint64_t identifier, uint64_t collection) {
  if (!VoCTFontHasCharacterIdentifier(font().get(), static_cast<uint16_t>(identifier), Collection16(collection)))
    return false;
  m_characterIdentifier = identifier;
  m_collection = collection;
  m_isArbitrarilyFont = false;
  return true;
}

// Strict equality: the flag, the text and any identifier must agree. The font's name counts too,
// except for characters free to use any font. isEqualToCharacter is the looser test.
bool GWCharacter::isEqual(const GWCharacter &other) const {
  if (m_isArbitrarilyFont != other.m_isArbitrarilyFont) return false;
  if (isGlyphCharacter())
    return m_string == other.m_string && fontName() == other.fontName() &&
           m_characterIdentifier == other.m_characterIdentifier && m_collection == other.m_collection;
  if (m_string != other.m_string) return false;
  return m_isArbitrarilyFont || fontName() == other.fontName();
}

// Asks whether two values mean the same character, ignoring the flag, and the font where it makes
// no difference. A glyph character and a plain one are never the same here.
bool GWCharacter::isEqualToCharacter(const GWCharacter *other) const {
  if (!other) return false;
  if (isGlyphCharacter() != other->isGlyphCharacter()) return false;
  if (isGlyphCharacter()) {
    // Equal CIDs in one collection match across fonts, while equal glyph numbers match only within
    // the same font.
    if (m_collection == other->m_collection && m_characterIdentifier == other->m_characterIdentifier &&
        (m_collection != 0 || fontName() == other->fontName()))
      return true;
    if (fontName() != other->fontName()) return false;
    // One side may hold a CID and the other a glyph number of the same font, so both are brought
    // to glyph numbers before comparing.
    auto glyphOf = [](const GWCharacter &c) -> uint16_t {
      if (c.m_collection == 0) return static_cast<uint16_t>(c.m_characterIdentifier);
      return VoCTFontGetGIDFromCID(c.font().get(), static_cast<uint16_t>(c.m_characterIdentifier));
    };
    return glyphOf(*this) == glyphOf(*other);
  }
  if (m_string == other->m_string) return true;
  if (utf32() != other->utf32()) return false;
  uint32_t mine = varSelector(), theirs = other->varSelector();
  // Base and selector agree, so the strings can differ only in what follows the first sequence.
  if (mine && mine == theirs) return true;
  if (ComposedLengths(m_string).size() != 1 || ComposedLengths(other->m_string).size() != 1) return false;
  // From here exactly one side may have a selector. Two different selectors, or none on either
  // side with differing strings, mean different characters.
  if ((mine != 0) == (theirs != 0)) return false;
  const GWCharacter &plainOne = mine ? *other : *this;
  uint32_t selector = mine ? mine : theirs;
  auto cmap = VoFontCMapTable::CMapTableForFont(plainOne.font().get());
  // Text without a selector equals text with one if the plain side's font names that selector as
  // its default. U+845B thus matches U+845B U+E0100 when the font's default for it is U+E0100.
  return cmap && cmap->defaultVarSelectorForUTF32Character(utf32()) == selector;
}

std::string GWCharacter::description() const {
  char head[64];
  std::snprintf(head, sizeof head, "<GWCharacter: %p> { str = ", static_cast<const void *>(this));
  std::string s = head + Utf8(m_string) + ", font = " + fontName();
  if (isGlyphCharacter()) {
    char tail[96];
    // The label follows the meaning of the identifier: a glyph number when the collection is 0, a
    // CID otherwise.
    std::snprintf(tail, sizeof tail, m_collection == 0 ? ", glyph = %u, collection = %d" : ", cid = %u, collection = %d",
                  static_cast<unsigned>(m_characterIdentifier), static_cast<int>(m_collection));
    s += tail;
  }
  return s + " }";
}

// ---- archive

namespace {
// The reader accepts exactly this number, so raising it makes existing archives unreadable unless
// the check is widened as well.
constexpr int64_t kArchiveVersion = 1;
// Limits applied when reading: bytes for the archive, UTF-16 units for the string and UTF-8 bytes
// for the font name.
constexpr size_t kMaxArchive = 4096;
constexpr size_t kMaxStringUnits = 64;
constexpr size_t kMaxFontName = 255;
}  // namespace

// Writes the fields as a binary property list, or returns an empty vector if that fails.
std::vector<uint8_t> GWCharacter::archivedData() const {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("Version", ZvPlistValue::integer(kArchiveVersion));
  // If the font was not installed when this value was read, the name from the archive is written
  // back instead of the default font's, so saving again does not lose it.
  d.set("FontName", ZvPlistValue::string(m_font ? GWFontManager::postScriptName(m_font.get()) : m_archivedFontName));
  d.set("String", ZvPlistValue::string(Utf8(m_string)));
  d.set("CID", ZvPlistValue::integer(static_cast<int64_t>(m_characterIdentifier & 0xFFFFFFFF)));
  d.set("Collection", ZvPlistValue::integer(static_cast<int64_t>(m_collection & 0xFFFFFFFF)));
  d.set("isArbitrarilyFont", ZvPlistValue::boolean(m_isArbitrarilyFont));
  std::vector<uint8_t> out;
  if (!ZvPlistSerialize(d, ZvPlistFormat::Binary, &out)) out.clear();
  return out;
}

// Checks the size, format, field types, ranges and combinations before building a character, and
// returns nothing at the first mismatch. A missing font is not a mismatch.
std::optional<GWCharacter> GWCharacter::characterWithArchivedData(const void *bytes, size_t length) {
  // The header test admits binary property lists only; the length must be at least 8 before those
  // bytes can be compared.
  if (!bytes || length < 8 || length > kMaxArchive || std::memcmp(bytes, "bplist00", 8) != 0) return std::nullopt;
  ZvPlistValue root;
  if (!ZvPlistParse(bytes, length, &root) || root.type() != ZvPlistValue::Type::Dictionary) return std::nullopt;
  // Requires a real integer within the bounds; a missing key or another type fails.
  auto integer = [&](const char *key, int64_t lo, int64_t hi, int64_t *out) {
    const ZvPlistValue *v = root.get(key);
    return v && v->type() == ZvPlistValue::Type::Integer && v->integerValue(out) && *out >= lo && *out <= hi;
  };
  int64_t version = 0, cid = 0, collection = 0;
  if (!integer("Version", kArchiveVersion, kArchiveVersion, &version) || !integer("CID", 0, 0xFFFF, &cid) ||
      !integer("Collection", 0, 5, &collection))
    return std::nullopt;
  const ZvPlistValue *fontName = root.get("FontName"), *string = root.get("String"), *flag = root.get("isArbitrarilyFont");
  if (!fontName || !fontName->stringValue() || fontName->stringValue()->size() > kMaxFontName) return std::nullopt;
  std::u16string nameUnits;  // a name must be text, or it could not be written back the same
  if (!DecodeUtf8(*fontName->stringValue(), nameUnits)) return std::nullopt;
  if (!string || !string->stringValue() || !flag || flag->type() != ZvPlistValue::Type::Boolean) return std::nullopt;
  std::u16string text;
  // Empty text is refused, since the constructor would silently turn it into U+FFFD.
  if (!DecodeUtf8(*string->stringValue(), text) || text.empty() || text.size() > kMaxStringUnits) return std::nullopt;
  double flagValue = 0;
  flag->numberValue(&flagValue);
  bool isArbitrarily = flagValue != 0;
  bool plain = static_cast<uint64_t>(cid) == kNoIdentifier;
  // A character without an identifier can have no collection, and one with an identifier cannot be
  // free to use any font, in line with what the glyph factories build.
  if ((plain && collection != 0) || (!plain && isArbitrarily)) return std::nullopt;
  // The null font makes the constructor load the default, which the next statement always
  // replaces.
  GWCharacter c(text, nullptr, static_cast<uint64_t>(cid), static_cast<uint64_t>(collection), isArbitrarily);
  // The font field stays empty when the font is not installed: font() reports the default.
  c.m_font = fontName->stringValue()->empty()
                 ? GWFont()
                 : GWFontManager::fontWithName(*fontName->stringValue(), GWFontManager::systemFontSize());
  // Kept only when the font is missing, for archivedData to write back.
  if (!c.m_font) c.m_archivedFontName = *fontName->stringValue();
  return c;
}
