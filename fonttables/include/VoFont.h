/* VoFont: the font-table library's exported interface.
 *
 * For fonts already opened through the text system (CTFontRef), the library answers what
 * the text system itself does not: the Adobe character collection of a font, CIDs and
 * glyphs, which installed font holds a CID or an ideographic variation sequence, the
 * characters a glyph stands for, related and alternate glyphs, and vertical metrics and
 * forms.
 *
 * Ownership: a function whose name holds Create or Copy returns a font, string or array
 * that the caller owns and releases once with CFRelease; Get, Has, Is and Convert
 * functions return plain values. The library keeps nothing between calls.
 *
 * Glyph 0 and 0xFFFF mean "no glyph". A character collection is 0 (identity, no
 * collection), 1 Adobe-CNS1, 2 Adobe-GB1, 3 Adobe-Japan1, 4 Adobe-Japan2, 5 Adobe-Korea1;
 * with a collection of 0 a value is a glyph number of the font, otherwise a CID of that
 * collection.
 *
 * Font names of the original platform that the searches use (the Hiragino faces, the
 * colour emoji font, the system font) are mapped onto installed fonts through the font
 * map "fontmap.txt": share/zorivane2/fontmap.txt beside the library, overlaid by the
 * user's $XDG_CONFIG_HOME/Zorivane2/fontmap.txt. A name whose font is not installed gives
 * the "not found" answer of the function.
 *
 * A NULL argument where a function needs a value never crashes: it gives the failure
 * answer noted with each function.
 *
 * Below the font functions sit the table readers' plain functions that the library exports
 * as well: a generic table reader with the CFF header and INDEX arithmetic and the Top DICT
 * key names, and the AAT lookup and morph-subtable functions.
 *
 * libVoFont also carries the Core Foundation and Core Text stand-ins (ZvCoreFoundation.h,
 * ZvCoreText.h) and the diagnostics log (ZvLog.h) whose C functions the interface
 * exchanges; they are exported with it.
 */
#ifndef VO_FONT_H
#define VO_FONT_H

#include "ZvCoreFoundation.h"
#include "ZvCoreText.h"

#ifndef VOFONT_EXPORT
#define VOFONT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZV_CT_CHARACTER_COLLECTION
#define ZV_CT_CHARACTER_COLLECTION
typedef uint16_t CTCharacterCollection;
enum {
  kCTCharacterCollectionIdentityMapping = 0,
  kCTCharacterCollectionAdobeCNS1 = 1,
  kCTCharacterCollectionAdobeGB1 = 2,
  kCTCharacterCollectionAdobeJapan1 = 3,
  kCTCharacterCollectionAdobeJapan2 = 4,
  kCTCharacterCollectionAdobeKorea1 = 5
};
#endif

/* Options of VoCTFontCopyStringForGlyphAtIndex. */
enum {
  kVoCTFontStringAppendDefaultVariation = 0x1, /* append the character's default variation selector */
  kVoCTFontStringNoVariationSubtable = 0x2     /* leave the variation-sequence subtable out */
};

/* ---- library start */

/* Starts a background task that counts the Japanese fonts and registers, for this
 * process, every font found in the font map's registration folder; returns at once. */
VOFONT_EXPORT void VoFontInit(void);

/* ---- character collections and CIDs */

/* The collection named by the font's 'CFF ' ROS; 0 without one. NULL: 0. */
VOFONT_EXPORT CTCharacterCollection VoCTFontGetCharacterCollection(CTFontRef font);
/* The collection is Adobe-Japan1. NULL: false. */
VOFONT_EXPORT Boolean VoCTFontIsAdobeJapan1(CTFontRef font);
/* Adobe-Japan1, or a Japanese string encoding (Mac Japanese, DOS Japanese, Shift-JIS).
 * NULL: false. */
VOFONT_EXPORT Boolean VoCTFontIsJapanese(CTFontRef font);
/* The glyph of a CID through the CFF charset (0 when the charset lacks it); the CID
 * itself for a font without a 'CFF ' table. NULL: 0xFFFF. */
VOFONT_EXPORT CGGlyph VoCTFontGetGIDFromCID(CTFontRef font, uint16_t cid);
/* The CID of a glyph; the glyph itself for a font without a 'CFF ' table. NULL: 0. */
VOFONT_EXPORT uint16_t VoCTFontGetCIDFromGID(CTFontRef font, CGGlyph glyph);
/* Number of CIDs of the 'CFF ' table, else of the 'CID ' table, else 0. NULL: 0. */
VOFONT_EXPORT uint16_t VoCTFontGetCIDCount(CTFontRef font);
/* Whether the font holds the value (a CID of the collection, or with collection 0 a
 * glyph other than 0 below the glyph count). NULL: false. */
VOFONT_EXPORT Boolean VoCTFontHasCharacterIdentifier(CTFontRef font, uint16_t value, CTCharacterCollection collection);

/* ---- fonts that hold something (owned results) */

/* A font holding the value: `font` itself (retained) when it does, else the first found
 * among its family, the fonts of its traits, the Gothic faces and the installed fonts.
 * `font` may be NULL (the search starts from the system font). NULL when none. */
VOFONT_EXPORT CTFontRef VoCTFontCopyForCharacterIdentifier(CTFontRef font, uint16_t value,
                                                           CTCharacterCollection collection);
/* A font whose cmap maps the variation sequence (character, selector). `font` may be
 * NULL. With selector U+FE0F the colour emoji font at 12 points. NULL when none. */
VOFONT_EXPORT CTFontRef VoCTFontCopyForCharacterVariation(CTFontRef font, UTF32Char character, UTF32Char selector);

/* ---- glyphs and characters */

/* Maps `count` UTF-16 units; answers `count` when all map, else the longest prefix ending
 * on a composed-character boundary that maps completely, else 0. The glyphs go to
 * `glyphs` when it is not NULL. NULL font or characters: 0. */
VOFONT_EXPORT uint32_t VoCTFontGetGlyphsForCharacters(CTFontRef font, const UniChar *characters, CGGlyph *glyphs,
                                                      uint32_t count);
/* An owned font (`font`, else one of its family or traits, else any installed font) that
 * maps a prefix of the characters; the mapped count is stored through `mappedCount` when
 * given. `font` may be NULL. NULL, and 0 stored, when none maps. */
VOFONT_EXPORT CTFontRef VoCTFontCopyFontAndGetGlyphsForCharacters(CTFontRef font, const UniChar *characters,
                                                                  CGGlyph *glyphs, uint32_t count,
                                                                  int32_t *mappedCount);
/* The cmap's glyph for the string's UTF-16 units (a character, or a character with its
 * variation selector). 0 when the font or the string is NULL or nothing maps. */
VOFONT_EXPORT CGGlyph VoCTFontGetGlyphForString(CTFontRef font, CFStringRef string);
/* The index-th character string that the cmap maps to the glyph (the main subtable's
 * mappings first, then the variation sequences). NULL when none, for a negative index,
 * or a NULL font. */
VOFONT_EXPORT CFStringRef VoCTFontCopyStringForGlyphAtIndex(CTFontRef font, CGGlyph glyph, CFIndex index,
                                                            uint32_t options);
/* VoCTFontCopyStringForGlyphAtIndex(font, glyph, 0, 0). */
VOFONT_EXPORT CFStringRef VoCTFontCopyUnicodeForGlyph(CTFontRef font, CGGlyph glyph);
/* VoCTFontCopyStringForGlyphAtIndex(font, glyph, index, kVoCTFontStringNoVariationSubtable). */
VOFONT_EXPORT CFStringRef VoCTFontCopyUnicodeForGlyphAtIndex(CTFontRef font, CGGlyph glyph, CFIndex index);
/* VoCTFontCopyStringForGlyphAtIndex(font, glyph, 0, options). */
VOFONT_EXPORT CFStringRef VoCTFontCopyStringForGlyph(CTFontRef font, CGGlyph glyph, uint32_t options);
/* Length in UTF-16 units of the glyph's first string. With a buffer and a capacity not 0
 * the string is copied when it fits, and 0 is answered (the buffer untouched) when it
 * does not. 0 when the glyph has no string or the font is NULL. */
VOFONT_EXPORT uint32_t VoCTFontGetCharactersForGlyph(CTFontRef font, CGGlyph glyph, UniChar *buffer,
                                                     uint32_t capacity);
/* The font's string encoding; for Mac Japanese fonts whose CID name holds "83pv", the
 * PostScript-screen variant. NULL: kCFStringEncodingInvalidId. */
VOFONT_EXPORT CFStringEncoding VoCTFontGetStringEncoding(CTFontRef font);

/* ---- related and alternate glyphs (owned arrays of kCFNumberSInt32Type numbers, each a glyph) */

/* The glyphs the font's 'Zapf' table relates to the glyph, in the table's order. NULL
 * without a 'Zapf' table, without related glyphs, or for a NULL font. */
VOFONT_EXPORT CFArrayRef VoCTFontCreateRelationGlyphArrayFromGlyph(CTFontRef font, CGGlyph glyph);
/* The same for the glyph of a CID; NULL when the font's collection is not `collection`. */
VOFONT_EXPORT CFArrayRef VoCTFontCreateRelationGlyphArrayFromCharacterIdentifier(CTFontRef font, uint16_t cid,
                                                                                 CTCharacterCollection collection);
/* The same for the first glyph of the string laid out in the font; NULL when the font
 * cannot draw the string's first character, or for a NULL string. */
VOFONT_EXPORT CFArrayRef VoCTFontCreateRelationGlyphArrayFromString(CTFontRef font, CFStringRef string);
/* The same for a string of the characters; NULL for NULL characters or a length of 0. */
VOFONT_EXPORT CFArrayRef VoCTFontCreateRelationGlyphArrayFromCharacters(CTFontRef font, const UniChar *characters,
                                                                        CFIndex length);
/* The characters the 'Zapf' table records for the glyph; NULL when none. */
VOFONT_EXPORT CFStringRef VoCTFontCopyRelationUnicodeForGlyph(CTFontRef font, CGGlyph glyph);

/* The glyph, its GSUB single and alternate substitutes, and the glyphs whose 'aalt'
 * alternates include it (with their substitutes), each once, ascending. A mutable array.
 * NULL without a GSUB table or for a NULL font. */
VOFONT_EXPORT CFMutableArrayRef VoCTFontCreateAlternateGlyphArrayFromGlyph(CTFontRef font, CGGlyph glyph);
VOFONT_EXPORT CFMutableArrayRef VoCTFontCreateAlternateGlyphArrayFromCharacterIdentifier(
    CTFontRef font, uint16_t cid, CTCharacterCollection collection);
VOFONT_EXPORT CFMutableArrayRef VoCTFontCreateAlternateGlyphArrayFromString(CTFontRef font, CFStringRef string);
VOFONT_EXPORT CFMutableArrayRef VoCTFontCreateAlternateGlyphArrayFromCharacters(CTFontRef font,
                                                                                const UniChar *characters,
                                                                                CFIndex length);

/* A string the glyph stands for: its cmap string, else that of its first substitute that
 * has one, else the strings of its ligature components. NULL when none. */
VOFONT_EXPORT CFStringRef VoCTFontCreateBaseStringForGlyph(CTFontRef font, CGGlyph glyph);
/* The glyph's cmap string, else that of the first glyph whose 'aalt' alternates include
 * it. NULL when none. */
VOFONT_EXPORT CFStringRef VoCTFontCopyAlternateStringForGlyph(CTFontRef font, CGGlyph glyph);

/* ---- vertical text */

/* The 'vhea' typographic ascent, descent and line gap in points (each pointer may be
 * NULL). False, and nothing stored, without a usable 'vhea' table, without a 'head'
 * units-per-em, or for a NULL font. */
VOFONT_EXPORT Boolean VoCTFontGetVerticalMetrics(CTFontRef font, CGFloat *ascent, CGFloat *descent,
                                                 CGFloat *lineGap);
/* numOfLongVerMetrics of the 'vhea' table; 0 without one or for a NULL font. */
VOFONT_EXPORT uint16_t VoCTFontGetNumberOfVerticalMetrics(CTFontRef font);
/* Writes the vertical forms of the first min(count, capacity) glyphs to `destination`
 * (GSUB 'vkna', 'vrt2', 'vert'; else the AAT vertical substitution; else unchanged) and
 * answers how many it wrote. A NULL font copies the glyphs unchanged; NULL source or
 * destination: 0. */
VOFONT_EXPORT CFIndex VoCTFontConvertVerticalGlyphs(CTFontRef font, const CGGlyph *source, CFIndex count,
                                                    CGGlyph *destination, CFIndex capacity);
/* The largest whole point size whose ascent plus descent fits the height. 0 for a NULL
 * font, a font without units per em or line height, or a negative height. */
VOFONT_EXPORT CGFloat VoCTFontGetSizeForHeight(CTFontRef font, CGFloat height);

/* ---- default fonts for relations and alternates (owned) */

/* A font with a 'Zapf' table: `name` (may be NULL), then the default list; NULL when
 * none is installed. */
VOFONT_EXPORT CTFontRef VoCTFontCreateFontForRelations(CFStringRef name, CGFloat size);
/* A font with a GSUB table: `name` (may be NULL), then the default list (Mincho, then
 * Gothic faces); NULL when none is installed. */
VOFONT_EXPORT CTFontRef VoCTFontCreateFontForAlternates(CFStringRef name, CGFloat size);

/* ---- table readers: CFF arithmetic
 *
 * A table reader holds one table of a font (fetched on first use; a font without the
 * table reads as an empty table). Every read is bounded by the table. */

#ifdef __cplusplus
class VoFontTable;
#else
typedef struct VoFontTable VoFontTable;
#endif

/* The CFF header: major and minor version, header size, offset size (bytes 0 to 3). */
typedef struct VoFCFFHeader {
  uint8_t _major;
  uint8_t _minor;
  uint8_t _hdrSize;
  uint8_t _offSize;
} VoFCFFHeader;

/* A CFF INDEX: count (16-bit), offSize (8-bit), count + 1 offsets of offSize bytes counting
 * from 1, then the object data. An empty INDEX has offSize 0 and size 2. */
typedef struct VoFCFFIndex {
  uint32_t _offset; /* where the INDEX begins in the table */
  uint32_t _size;   /* its whole length */
  uint16_t _count;
  uint8_t _offSize;
} VoFCFFIndex;

/* A reader of the font's table `tag` (four characters, most significant byte first),
 * released with VoFontTableRelease. NULL for a NULL font. */
VOFONT_EXPORT VoFontTable *VoFontTableCreate(CTFontRef font, uint32_t tag);
VOFONT_EXPORT void VoFontTableRelease(VoFontTable *table);

/* Copies the table's first 4 bytes into the header; false and a zeroed header when the
 * table is shorter (or the reader NULL). */
VOFONT_EXPORT Boolean VoFCFFHeaderCreate(VoFontTable *table, VoFCFFHeader *header);
/* Fills the INDEX record for the INDEX at `offset` (the reader's cursor moves there);
 * always true. An INDEX outside the table reads as empty. */
VOFONT_EXPORT Boolean VoFCFFIndexCreate(VoFontTable *table, uint32_t offset, VoFCFFIndex *index);
/* Length of object i of the INDEX; 0 when i is not below the count. */
VOFONT_EXPORT uint32_t IMMCFFIndexGetValueSize(VoFontTable *table, const VoFCFFIndex *index, uint32_t i);

/* Top DICT keys: the operator names of the CFF standard ("version", "Notice", ...). */
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictVersionKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictNoticeKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictFullNameKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictFamilyNameKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictWeightKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictFontBBoxKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictUniqueIDKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictXUIDKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictCharsetKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictEncodingKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictCharStringsKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictPrivateKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictCopyrightKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictIsFixedPitchKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictItalicAngleKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictUnderlinePositionKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictUnderlineThicknessKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictPaintTypeKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictCharstringTypeKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictFontMatrixKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictStrokeWidthKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictSyntheticBaseKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictPostScriptKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictBaseFontNameKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictBaseFontBlendKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictROSKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictCIDFontVersionKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictCIDFontRevisionKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictCIDFontTypeKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictCIDCountKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictUIDBaseKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictFDArrayKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictFDSelectKey;
VOFONT_EXPORT extern const CFStringRef kVoFCFFTopDictFontNameKey;

/* ---- AAT lookups and morph subtables
 *
 * These take the table data as the AAT layout has it, without a length: they read where
 * the data's own formats, counts and offsets lead. Hand them only data whose counts and
 * offsets are known to lie inside it. */

/* Looks a glyph up in the AAT lookup table at `table` (formats 0, 2, 4, 6, 8; one format
 * each for the Format functions). On true the table's 16-bit value is stored through
 * `value` exactly as stored (big-endian bytes); nothing is stored on false. */
VOFONT_EXPORT Boolean VoFAATLookup(const void *table, uint16_t glyph, uint16_t *value);
VOFONT_EXPORT Boolean VoFAATLookupFormat0(const void *table, uint16_t glyph, uint16_t *value);
VOFONT_EXPORT Boolean VoFAATLookupFormat2(const void *table, uint16_t glyph, uint16_t *value);
VOFONT_EXPORT Boolean VoFAATLookupFormat4(const void *table, uint16_t glyph, uint16_t *value);
VOFONT_EXPORT Boolean VoFAATLookupFormat6(const void *table, uint16_t glyph, uint16_t *value);
VOFONT_EXPORT Boolean VoFAATLookupFormat8(const void *table, uint16_t glyph, uint16_t *value);

/* The first of `count` 12-byte feature entries (type, setting, enable flags, disable
 * flags) whose type and setting match; NULL when none. */
VOFONT_EXPORT const void *VoFAATMorphFindFeatureEntry(const void *entries, uint32_t count, uint16_t type,
                                                      uint16_t setting);
/* Subfeature flags of a chain for the requested features (an array of dictionaries with
 * kCTFontFeatureTypeIdentifierKey and kCTFontFeatureSelectorIdentifierKey), or NULL. */
VOFONT_EXPORT uint32_t VoFAATMorphGetFlags(const void *entries, uint32_t count, CFArrayRef features,
                                           uint32_t defaultFlags);

/* Subtable handlers: the subtable's data after its header, the glyph run (host order), its
 * count, and the subtable's descending-order bit. Only the swash handlers change glyphs. */
VOFONT_EXPORT void VoFAATMortRearrangement(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);
VOFONT_EXPORT void VoFAATMortContextual(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);
VOFONT_EXPORT void VoFAATMortLiguature(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);
VOFONT_EXPORT void VoFAATMortSwash(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);
VOFONT_EXPORT void VoFAATMortInsertion(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);
VOFONT_EXPORT void VoFAATMorxRearrangement(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);
VOFONT_EXPORT void VoFAATMorxContextual(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);
VOFONT_EXPORT void VoFAATMorxLiguature(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);
VOFONT_EXPORT void VoFAATMorxSwash(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);
VOFONT_EXPORT void VoFAATMorxInsertion(const void *data, CGGlyph *glyphs, uint32_t count, Boolean descending);

#ifdef __cplusplus
}
#endif
#endif
