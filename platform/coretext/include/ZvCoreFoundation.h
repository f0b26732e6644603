/* A small stand-in for the Core Foundation types that the font library exchanges:
 * reference-counted data, strings, numbers, arrays and dictionaries.
 *
 * Every object starts with one reference owned by its creator (functions named Create or
 * Copy); CFRetain adds one, CFRelease drops one and frees the object at zero. Objects are
 * immutable unless made by a CreateMutable function. Retain and release are thread-safe;
 * mutating one object from two threads at once is not. Constant strings (CFSTR) live for
 * the whole process and ignore retain and release.
 */
#ifndef ZV_CORE_FOUNDATION_H
#define ZV_CORE_FOUNDATION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char Boolean;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef uint16_t UniChar;
typedef uint32_t UTF32Char;
typedef uint32_t CFStringEncoding;
typedef uint32_t CFOptionFlags;

typedef struct {
  CFIndex location;
  CFIndex length;
} CFRange;

static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
  CFRange r;
  r.location = location;
  r.length = length;
  return r;
}

enum { kCFNotFound = -1 };

typedef enum { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 } CFComparisonResult;

typedef const void *CFTypeRef;
typedef const struct ZvCFAllocator *CFAllocatorRef;
typedef const struct ZvCFData *CFDataRef;
typedef const struct ZvCFString *CFStringRef;
typedef const struct ZvCFNumber *CFNumberRef;
typedef const struct ZvCFArray *CFArrayRef;
typedef struct ZvCFArray *CFMutableArrayRef;
typedef const struct ZvCFDictionary *CFDictionaryRef;
typedef struct ZvCFDictionary *CFMutableDictionaryRef;

/* The allocator argument is accepted for familiarity and ignored. */
#define kCFAllocatorDefault ((CFAllocatorRef)0)

/* ---- every object */
CFTypeRef CFRetain(CFTypeRef object);
void CFRelease(CFTypeRef object);
CFIndex CFGetRetainCount(CFTypeRef object);
CFTypeID CFGetTypeID(CFTypeRef object);
/* Equal values of one type: same bytes, characters, numeric value, or equal elements. */
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

CFTypeID CFDataGetTypeID(void);
CFTypeID CFStringGetTypeID(void);
CFTypeID CFNumberGetTypeID(void);
CFTypeID CFArrayGetTypeID(void);
CFTypeID CFDictionaryGetTypeID(void);

/* ---- data */
CFDataRef CFDataCreate(CFAllocatorRef allocator, const uint8_t *bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
const uint8_t *CFDataGetBytePtr(CFDataRef data);

/* ---- strings (UTF-16 inside) */
enum {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingMacJapanese = 1,
  kCFStringEncodingMacChineseTrad = 2,
  kCFStringEncodingMacKorean = 3,
  kCFStringEncodingMacChineseSimp = 25,
  kCFStringEncodingMacSymbol = 33,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingDOSJapanese = 0x0420,
  kCFStringEncodingDOSChineseSimplif = 0x0421,
  kCFStringEncodingDOSKorean = 0x0422,
  kCFStringEncodingDOSChineseTrad = 0x0423,
  kCFStringEncodingWindowsKoreanJohab = 0x0510,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingShiftJIS = 0x0A01,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100
};
#define kCFStringEncodingInvalidId ((CFStringEncoding)0xFFFFFFFFu)

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef allocator, const UniChar *chars, CFIndex length);
/* NULL when the bytes are not valid in the encoding or the encoding is not supported. */
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const uint8_t *bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char *cString, CFStringEncoding encoding);
CFIndex CFStringGetLength(CFStringRef string);
UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index);
void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar *buffer);
/* The characters themselves (always available here). */
const UniChar *CFStringGetCharactersPtr(CFStringRef string);
/* UTF-8 or ASCII into buffer with a terminating zero; false when it does not fit or a
 * character is not ASCII for kCFStringEncodingASCII. */
Boolean CFStringGetCString(CFStringRef string, char *buffer, CFIndex bufferSize, CFStringEncoding encoding);
Boolean CFStringHasPrefix(CFStringRef string, CFStringRef prefix);
/* A process-lifetime string for a UTF-8 literal, the same object for equal texts. */
CFStringRef ZvCFStringMakeConstant(const char *cString);
#define CFSTR(s) ZvCFStringMakeConstant("" s "")

/* ---- text encodings (Mac OS numbering) */
typedef uint32_t TextEncoding;
typedef uint32_t TextEncodingBase;
typedef uint32_t TextEncodingVariant;
typedef uint32_t TextEncodingFormat;
TextEncoding CreateTextEncoding(TextEncodingBase base, TextEncodingVariant variant, TextEncodingFormat format);
TextEncodingBase GetTextEncodingBase(TextEncoding encoding);
TextEncodingVariant GetTextEncodingVariant(TextEncoding encoding);

/* ---- numbers */
typedef enum {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
  kCFNumberNSIntegerType = 15,
  kCFNumberCGFloatType = 16
} CFNumberType;

CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType type, const void *valuePtr);
/* Converts to the type; false when the value does not fit exactly. */
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *valuePtr);
Boolean CFNumberIsFloatType(CFNumberRef number);
CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void *context);

/* ---- arrays. With kCFTypeArrayCallBacks the array retains its values and compares them
 * with CFEqual; with NULL callbacks it stores plain pointers and compares them by address. */
typedef struct ZvCFArrayCallBacks CFArrayCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
typedef CFComparisonResult (*CFComparatorFunction)(const void *a, const void *b, void *context);

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void **values, CFIndex count, const CFArrayCallBacks *callBacks);
CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef array);
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator, CFIndex capacity, const CFArrayCallBacks *callBacks);
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator, CFIndex capacity, CFArrayRef array);
CFIndex CFArrayGetCount(CFArrayRef array);
/* NULL for an index outside the array. */
const void *CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);
Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void *value);
CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, const void *value);
/* Mutations; ignored on an immutable array or an index outside it. */
void CFArrayAppendValue(CFMutableArrayRef array, const void *value);
void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void *value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index);
void CFArrayRemoveAllValues(CFMutableArrayRef array);
void CFArrayAppendArray(CFMutableArrayRef array, CFArrayRef other, CFRange range);
void CFArraySortValues(CFMutableArrayRef array, CFRange range, CFComparatorFunction comparator, void *context);

/* ---- dictionaries: keys compared with CFEqual; keys and values retained. */
typedef struct ZvCFDictionaryCallBacks CFDictionaryKeyCallBacks;
typedef struct ZvCFDictionaryCallBacks CFDictionaryValueCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void **keys, const void **values, CFIndex count,
                                   const CFDictionaryKeyCallBacks *keyCallBacks,
                                   const CFDictionaryValueCallBacks *valueCallBacks);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef allocator, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks *keyCallBacks,
                                                 const CFDictionaryValueCallBacks *valueCallBacks);
CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary);
const void *CFDictionaryGetValue(CFDictionaryRef dictionary, const void *key);
Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void *key);
void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void *key, const void *value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void *key);

#ifdef __cplusplus
}
#endif
#endif
