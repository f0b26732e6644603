/* A small stand-in for the Core Text font access that the font library uses.
 *
 * A font (CTFontRef) is a reference-counted handle on one face of an sfnt font file
 * (TrueType, OpenType/CFF, or one member of a .ttc collection) at a point size. Fonts are
 * found by name through fontconfig. CTFontCopyTable answers a table's bytes from the file's
 * table directory; FreeType answers what the text system itself knows (glyph count,
 * character-to-glyph mapping). Release fonts with CFRelease.
 *
 * Fonts may be made, used and released on any thread. A font file's face is read and
 * mapped once while fonts of it live, and fonts found by name are kept for the process
 * (one per name and size), so that asking again for a name costs a look-up in memory.
 */
#ifndef ZV_CORE_TEXT_H
#define ZV_CORE_TEXT_H

#include "ZvCoreFoundation.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct ZvCTFont *CTFontRef;
typedef double CGFloat;
typedef uint16_t CGGlyph;
typedef uint32_t CTFontTableTag;
typedef uint32_t CTFontTableOptions;
enum { kCTFontTableOptionNoOptions = 0 };

CFTypeID CTFontGetTypeID(void);

/* The installed font whose PostScript name, else full name, else family name is `name`;
 * NULL when none has it. A size of 0 or less means 12 points. The matrix must be NULL.
 * The same name and size give the same font; a name without a font is looked up again
 * after 30 s, or at once after ZvCTFontForgetNames. */
CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const void *matrix);
/* The same face at another size (attributes must be NULL). */
CTFontRef CTFontCreateCopyWithAttributes(CTFontRef font, CGFloat size, const void *matrix, const void *attributes);

CGFloat CTFontGetSize(CTFontRef font);
/* FreeType's glyph count, or the 'maxp' count when FreeType cannot open the face. */
CFIndex CTFontGetGlyphCount(CTFontRef font);
CFStringRef CTFontCopyPostScriptName(CTFontRef font);
CFStringRef CTFontCopyFamilyName(CTFontRef font);

/* Maps UTF-16 units to glyphs through the font's Unicode cmap (FreeType). A surrogate pair
 * gives its glyph at the high unit and 0 at the low unit. True when every character maps. */
Boolean CTFontGetGlyphsForCharacters(CTFontRef font, const UniChar *characters, CGGlyph *glyphs, CFIndex count);

/* The bytes of one table; NULL when the face has no such table. */
CFDataRef CTFontCopyTable(CTFontRef font, CTFontTableTag tag, CTFontTableOptions options);
/* The face's table tags in directory order, as numbers. */
CFArrayRef CTFontCopyAvailableTables(CTFontRef font, CTFontTableOptions options);

/* Requested-feature keys of the AAT feature settings. */
extern const CFStringRef kCTFontFeatureTypeIdentifierKey;
extern const CFStringRef kCTFontFeatureSelectorIdentifierKey;

/* ---- our own additions */
/* Face `faceIndex` of the font file at `path`; NULL when it is not a readable sfnt file or
 * the collection has no such face. */
CTFontRef ZvCTFontCreateWithFile(const char *path, CFIndex faceIndex, CGFloat size);
/* Face `faceIndex` of sfnt bytes held in memory (the data is retained). */
CTFontRef ZvCTFontCreateWithData(CFDataRef sfnt, CFIndex faceIndex, CGFloat size);
/* The file a font was read from and its face index; NULL for a font made from data. */
CFStringRef ZvCTFontCopyFilePath(CTFontRef font, CFIndex *faceIndex);
/* Forgets the fonts found by name, so that the next look-ups see the installed fonts as
 * they are now (call after adding fonts to the process's fontconfig configuration). */
void ZvCTFontForgetNames(void);
/* Whether the font maps the character (a code point) to a glyph that draws something: an
 * outline with contours or a bitmap with pixels. A glyph the font leaves blank, as some fonts
 * do for characters they only reserve, draws nothing. */
Boolean ZvCTFontInksCharacter(CTFontRef font, uint32_t character);

#ifdef __cplusplus
}
#endif
#endif
