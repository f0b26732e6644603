// Reference counting and the data, string, number, array and dictionary objects.
#include "ZvCFPrivate.h"
#include "ZvCFUtil.h"
#include "ZvTextEncoding.h"
#include "ZvUnicode.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

// Implements reference-counted data, string, number, array and dictionary objects behind opaque
// handles. A handle is checked for null and for its type number before its fields are read, so a
// wrong handle mostly yields 0, null or no action. Containers retain what they hold and release it
// when it is removed or when they are destroyed, so dropping the last reference to a container can
// free a whole tree. Byte decoding goes through one function that picks UTF-8, UTF-16, Mac
// Japanese or iconv, and the string creators that take encoded bytes build on it. Arrays and
// dictionaries are changed in place only while their mutable flag is set.
struct ZvCFArrayCallBacks {
  int unused;
};
struct ZvCFDictionaryCallBacks {
  int unused;
};
// Only the address matters: the array creators test whether the pointer is null, and the
// dictionary creators ignore theirs. The header's extern declarations give these constants
// external linkage, which a const object would otherwise lack in C++.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0};
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0};

namespace {

// Handles are const, but counting references and deleting need a writable object.
ZvCFObject *mut(CFTypeRef ref) { return const_cast<ZvCFObject *>(ZvCFObjectOf(ref)); }

// Gives the object behind a handle, or null when the handle is null or of another type. The cast
// from an untyped pointer relies on ZvCFObject being the first base of every object type.
template <class T>
const T *as(CFTypeRef ref, CFTypeID type) {
  const ZvCFObject *o = ZvCFObjectOf(ref);
  return o && o->type == type ? static_cast<const T *>(o) : nullptr;
}

// Only strips const. Whether the object may be changed is a separate isMutable test that each
// mutating function makes itself.
template <class T>
T *asMutable(CFTypeRef ref, CFTypeID type) {
  return const_cast<T *>(as<T>(ref, type));
}

// With byValue false the pointers may not be objects at all, so they are compared by address and
// not followed. Two nulls are equal; null and an object are not.
bool elementsEqual(const void *a, const void *b, bool byValue) {
  if (a == b) return true;
  return byValue && a && b && CFEqual(a, b);
}

}  // namespace

// ---- every object

extern "C" CFTypeRef CFRetain(CFTypeRef object) {
  if (!object) return nullptr;
  ZvCFObject *o = mut(object);
  // A negative count marks a constant and must stay as it is. Relaxed order is enough to add a
  // reference, since the caller already holds one that keeps the object alive.
  if (o->refs.load(std::memory_order_relaxed) >= 0) o->refs.fetch_add(1, std::memory_order_relaxed);
  return object;
}

extern "C" void CFRelease(CFTypeRef object) {
  if (!object) return;
  ZvCFObject *o = mut(object);
  if (o->refs.load(std::memory_order_relaxed) < 0) return;
  // fetch_sub returns the old count, so 1 means this was the last reference. The acquire-release
  // order makes other threads' earlier work on the object visible before it is deleted. The
  // virtual destructor then releases what a container holds.
  if (o->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete o;
}

extern "C" CFIndex CFGetRetainCount(CFTypeRef object) {
  if (!object) return 0;
  int32_t n = ZvCFObjectOf(object)->refs.load(std::memory_order_relaxed);
  // Constants report the largest CFIndex, as they are not counted.
  return n < 0 ? std::numeric_limits<CFIndex>::max() : n;
}

extern "C" CFTypeID CFGetTypeID(CFTypeRef object) { return object ? ZvCFObjectOf(object)->type : 0; }

extern "C" Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const ZvCFObject *x = ZvCFObjectOf(a), *y = ZvCFObjectOf(b);
  // The types must match first, because the equals overrides cast without checking. Integer and
  // floating numbers share one type, so 1 and 1.0 can be equal.
  return x->type == y->type && x->equals(*y);
}

extern "C" CFTypeID CFDataGetTypeID(void) { return kZvCFDataTypeID; }
extern "C" CFTypeID CFStringGetTypeID(void) { return kZvCFStringTypeID; }
extern "C" CFTypeID CFNumberGetTypeID(void) { return kZvCFNumberTypeID; }
extern "C" CFTypeID CFArrayGetTypeID(void) { return kZvCFArrayTypeID; }
extern "C" CFTypeID CFDictionaryGetTypeID(void) { return kZvCFDictionaryTypeID; }

// ---- data

bool ZvCFData::equals(const ZvCFObject &other) const {
  const auto &o = static_cast<const ZvCFData &>(other);
  // Empty data may have a null pointer, so memcmp is skipped for length 0. Owned and borrowed
  // bytes compare alike.
  return length == o.length && (length == 0 || std::memcmp(bytes, o.bytes, static_cast<size_t>(length)) == 0);
}

extern "C" CFDataRef CFDataCreate(CFAllocatorRef, const uint8_t *bytes, CFIndex length) {
  if (length < 0 || (length > 0 && !bytes)) return nullptr;
  auto *d = new ZvCFData;
  d->own.assign(bytes, bytes + length);
  // Taken after the assign, which allocates the storage this pointer refers to.
  d->bytes = d->own.data();
  d->length = length;
  return d;
}

// The caller's bytes are used in place and own stays empty. The keeper is held until the object is
// deleted, so the bytes must stay valid and unchanged as long as it lives. On a null result the
// keeper passed in is simply dropped.
CFDataRef ZvCFDataCreateNoCopy(const uint8_t *bytes, CFIndex length, std::shared_ptr<const void> keeper) {
  if (length < 0 || (length > 0 && !bytes)) return nullptr;
  auto *d = new ZvCFData;
  d->bytes = bytes;
  d->length = length;
  d->keeper = std::move(keeper);
  return d;
}

extern "C" CFIndex CFDataGetLength(CFDataRef data) {
  const auto *d = as<ZvCFData>(data, kZvCFDataTypeID);
  return d ? d->length : 0;
}

extern "C" const uint8_t *CFDataGetBytePtr(CFDataRef data) {
  const auto *d = as<ZvCFData>(data, kZvCFDataTypeID);
  return d ? d->bytes : nullptr;
}

// ---- strings

bool ZvCFString::equals(const ZvCFObject &other) const {
  const auto &o = static_cast<const ZvCFString &>(other);
  // Compares UTF-16 units without normalization, so a composed character and its decomposed form
  // differ.
  return length == o.length && std::equal(chars, chars + length, o.chars);
}

namespace {

CFStringRef makeString(std::vector<UniChar> units) {
  return new ZvCFString(std::move(units));
}

// Appends strict UTF-8 as UTF-16; false when it is malformed.
bool decodeUTF8(const uint8_t *p, size_t n, std::u16string &out) {
  // Decodes into a local string first, so out is untouched when the bytes are malformed.
  std::u16string units;
  if (!ZvUTF16Checked(std::string_view(reinterpret_cast<const char *>(p), n), &units)) return false;
  out += units;
  return true;
}

// iconv names of the encodings the font tables use; nullptr when not supported.
const char *iconvName(CFStringEncoding base) {
  // Takes the base, the low 16 bits of an encoding. Mac Japanese is absent because ZvCFDecodeBytes
  // converts it before coming here.
  switch (base) {
    case kCFStringEncodingMacRoman: return "MACINTOSH";
    case kCFStringEncodingMacChineseTrad: return "BIG5";
    case kCFStringEncodingMacKorean: return "EUC-KR";
    case kCFStringEncodingMacChineseSimp: return "EUC-CN";
    case kCFStringEncodingDOSJapanese: return "CP932";
    case kCFStringEncodingDOSChineseSimplif: return "CP936";
    case kCFStringEncodingDOSKorean: return "CP949";
    case kCFStringEncodingDOSChineseTrad: return "CP950";
    case kCFStringEncodingWindowsKoreanJohab: return "JOHAB";
    case kCFStringEncodingShiftJIS: return "SHIFT_JIS";
    default: return nullptr;
  }
}

bool decodeIconv(const char *name, const uint8_t *p, size_t n, std::u16string &out) {
  // Naming the byte order keeps a byte order mark out of the output and fixes how the byte pairs
  // are joined below.
  iconv_t cd = iconv_open("UTF-16BE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv takes a non-const input pointer, so it gets a copy.
  std::vector<char> in(p, p + n);
  // Four output bytes for each input byte leave room for a surrogate pair per byte.
  std::vector<char> buf(n * 4 + 8);
  char *src = in.data();
  size_t srcLeft = n;
  char *dst = buf.data();
  size_t dstLeft = buf.size();
  // With no input a null source makes this a plain state reset, which succeeds and appends
  // nothing.
  size_t r = iconv(cd, n ? &src : nullptr, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // A character cut off at the end makes iconv fail too, so text is appended only when the whole
  // input converts.
  if (r == static_cast<size_t>(-1) || srcLeft != 0) return false;
  size_t produced = buf.size() - dstLeft;
  for (size_t i = 0; i + 1 < produced; i += 2)
    out.push_back(static_cast<char16_t>((static_cast<uint8_t>(buf[i]) << 8) | static_cast<uint8_t>(buf[i + 1])));
  return true;
}

}  // namespace

// Replaces out rather than appending to it. After a false result out may hold the characters
// before the bad byte, as in the ASCII case, so callers must ignore it. Null bytes are accepted
// when the length is 0.
bool ZvCFDecodeBytes(const uint8_t *p, size_t n, CFStringEncoding encoding, std::u16string &out) {
  out.clear();
  if (n > 0 && !p) return false;
  // Compares the full value before reducing it to a base: UTF-8 (0x08000100) and the UTF-16 forms
  // all have base 0x0100 and differ in their format bits.
  switch (encoding) {
    case kCFStringEncodingASCII:
      for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x80) return false;
        out.push_back(p[i]);
      }
      return true;
    case kCFStringEncodingUTF8:
      return decodeUTF8(p, n, out);
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: {
      if (n % 2) return false;
      bool big = encoding == kCFStringEncodingUTF16BE;
      size_t i = 0;
      // Plain UTF-16 means host order unless a byte order mark says otherwise, and the mark is
      // dropped: FE FF 30 42 gives U+3042. In the forms with a named order those two bytes are
      // decoded like any others.
      if (encoding == kCFStringEncodingUTF16) {
        big = std::endian::native == std::endian::big;
        if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
          big = p[0] == 0xFE;
          i = 2;
        }
      }
      for (; i < n; i += 2)
        out.push_back(static_cast<char16_t>(big ? (p[i] << 8) | p[i + 1] : (p[i + 1] << 8) | p[i]));
      return true;
    }
    default:
      break;
  }
  TextEncodingBase base = GetTextEncodingBase(encoding);
  if (base == kCFStringEncodingMacJapanese) {
    // The variant sits in bits 16 to 25, so encoding 0x00030001 selects the PostScript screen
    // variant and other Mac Japanese values the standard one.
    ZvMacJapaneseVariant variant = GetTextEncodingVariant(encoding) == 3 ? ZvMacJapanesePostScriptScrnVariant
                                                                         : ZvMacJapaneseStandardVariant;
    std::vector<uint16_t> units(n * 4 + 4);
    size_t read = 0, written = 0;
    // Stopping early counts as failure even without an error code; all n bytes must have been
    // read.
    if (ZvConvertMacJapaneseToUnicode(variant, p, n, units.data(), units.size(), &read, &written) != ZvTECNoErr ||
        read != n)
      return false;
    out.assign(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(written));
    return true;
  }
  const char *name = iconvName(base);
  return name && decodeIconv(name, p, n, out);
}

extern "C" CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex length) {
  if (length < 0 || (length > 0 && !chars)) return nullptr;
  return makeString(std::vector<UniChar>(chars, chars + length));
}

// The last argument is ignored; how a byte order mark is treated depends on the encoding alone.
extern "C" CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const uint8_t *bytes, CFIndex length,
                                               CFStringEncoding encoding, Boolean) {
  // Must come before the cast to size_t, which would turn a negative length into a huge one.
  if (length < 0) return nullptr;
  std::u16string text;
  if (!ZvCFDecodeBytes(bytes, static_cast<size_t>(length), encoding, text)) return nullptr;
  return ZvCFStringCreateWithUTF16(text);
}

extern "C" CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char *cString, CFStringEncoding encoding) {
  if (!cString) return nullptr;
  // The length runs to the first zero byte, so the encoding must not use zero bytes inside text,
  // as UTF-16 does for ASCII letters.
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const uint8_t *>(cString),
                                 static_cast<CFIndex>(std::strlen(cString)), encoding, false);
}

extern "C" CFIndex CFStringGetLength(CFStringRef string) {
  const auto *s = as<ZvCFString>(string, kZvCFStringTypeID);
  return s ? s->length : 0;
}

extern "C" UniChar CFStringGetCharacterAtIndex(CFStringRef string, CFIndex index) {
  const auto *s = as<ZvCFString>(string, kZvCFStringTypeID);
  // An index outside the string gives 0, which looks the same as a stored U+0000.
  return s && index >= 0 && index < s->length ? s->chars[index] : 0;
}

extern "C" void CFStringGetCharacters(CFStringRef string, CFRange range, UniChar *buffer) {
  const auto *s = as<ZvCFString>(string, kZvCFStringTypeID);
  // Compares the length with what is left after location, since adding the two could overflow. A
  // bad range leaves the buffer untouched; an empty range at the very end is valid.
  if (!s || !buffer || range.location < 0 || range.length < 0 || range.location > s->length ||
      range.length > s->length - range.location)
    return;
  std::copy(s->chars + range.location, s->chars + range.location + range.length, buffer);
}

extern "C" const UniChar *CFStringGetCharactersPtr(CFStringRef string) {
  const auto *s = as<ZvCFString>(string, kZvCFStringTypeID);
  // The pointer belongs to the string and is good only while the string lives. No terminating zero
  // is promised, so use it together with the length.
  return s ? s->chars : nullptr;
}

extern "C" Boolean CFStringGetCString(CFStringRef string, char *buffer, CFIndex bufferSize,
                                      CFStringEncoding encoding) {
  if (!string || !buffer || bufferSize <= 0) return false;
  if (encoding == kCFStringEncodingASCII) {
    std::u16string u = ZvCFStringGetUTF16(string);
    // The terminating zero needs a place too: three characters need a bufferSize of at least 4.
    if (static_cast<CFIndex>(u.size()) >= bufferSize) return false;
    // All characters are checked before the first is written, so a failure leaves the buffer as it
    // was.
    for (char16_t c : u)
      if (c >= 0x80) return false;
    for (size_t i = 0; i < u.size(); ++i) buffer[i] = static_cast<char>(u[i]);
    buffer[u.size()] = 0;
    return true;
  }
  if (encoding != kCFStringEncodingUTF8) return false;
  std::string s = ZvCFStringGetUTF8(string);
  if (static_cast<CFIndex>(s.size()) >= bufferSize) return false;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return true;
}

extern "C" Boolean CFStringHasPrefix(CFStringRef string, CFStringRef prefix) {
  const auto *s = as<ZvCFString>(string, kZvCFStringTypeID);
  const auto *p = as<ZvCFString>(prefix, kZvCFStringTypeID);
  // An empty prefix matches any string.
  return s && p && p->length <= s->length && std::equal(p->chars, p->chars + p->length, s->chars);
}

extern "C" CFStringRef ZvCFStringMakeConstant(const char *cString) {
  static std::mutex lock;
  static auto *table = new std::unordered_map<std::string, ZvCFString *>;  // lives for the process
  if (!cString) return nullptr;
  // Held over both the look-up and the insertion, so that two threads asking for the same new text
  // get one object.
  std::lock_guard<std::mutex> guard(lock);
  auto it = table->find(cString);
  if (it == table->end()) {
    std::u16string u;
    // A literal that is not valid UTF-8 becomes an empty constant, still stored under its own
    // bytes.
    if (!decodeUTF8(reinterpret_cast<const uint8_t *>(cString), std::strlen(cString), u)) u.clear();
    auto *chars = new UniChar[u.size() + 1];
    std::copy(u.begin(), u.end(), chars);
    // This constructor only points at the characters and sets the count to -1, so neither the
    // array nor the string is freed by CFRelease.
    it = table->emplace(cString, new ZvCFString(chars, static_cast<CFIndex>(u.size()))).first;
  }
  return it->second;
}

std::u16string ZvCFStringGetUTF16(CFStringRef string) {
  const auto *s = as<ZvCFString>(string, kZvCFStringTypeID);
  return s ? std::u16string(s->chars, s->chars + s->length) : std::u16string();
}

std::string ZvCFStringGetUTF8(CFStringRef string) { return ZvUTF8(ZvCFStringGetUTF16(string)); }

CFStringRef ZvCFStringCreateWithUTF16(const std::u16string &text) {
  return makeString(std::vector<UniChar>(text.begin(), text.end()));
}

CFStringRef ZvCFStringCreateWithUTF8(const std::string &text) {
  std::u16string u;
  // Malformed UTF-8 gives null, where the constant maker above falls back to an empty string.
  if (!decodeUTF8(reinterpret_cast<const uint8_t *>(text.data()), text.size(), u)) return nullptr;
  return ZvCFStringCreateWithUTF16(u);
}

// ---- text encodings

extern "C" TextEncoding CreateTextEncoding(TextEncodingBase base, TextEncodingVariant variant,
                                           TextEncodingFormat format) {
  // Packs 16 bits of base, 10 of variant and 6 of format; higher bits of each argument are cut
  // off. Base 0x0100 with format 2 gives 0x08000100, the UTF-8 encoding.
  return (base & 0xFFFF) | ((variant & 0x3FF) << 16) | ((format & 0x3F) << 26);
}
extern "C" TextEncodingBase GetTextEncodingBase(TextEncoding encoding) { return encoding & 0xFFFF; }
extern "C" TextEncodingVariant GetTextEncodingVariant(TextEncoding encoding) { return (encoding >> 16) & 0x3FF; }

// ---- numbers

bool ZvCFNumber::equals(const ZvCFObject &other) const {
  const auto &o = static_cast<const ZvCFNumber &>(other);
  // Two integers compare exactly in 64 bits. If either is floating, both go through double, which
  // cannot tell apart all integers beyond 2^53. A NaN differs from any other number object.
  if (!isFloat && !o.isFloat) return integer == o.integer;
  double a = isFloat ? real : static_cast<double>(integer);
  double b = o.isFloat ? o.real : static_cast<double>(o.integer);
  return a == b;
}

// The type tells how many bytes to read at valuePtr, so it must match the variable there. Integers
// are widened to 64 bits and floats to double, so the original width is not remembered. An unknown
// type gives null.
extern "C" CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void *valuePtr) {
  if (!valuePtr) return nullptr;
  auto *n = new ZvCFNumber;
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: n->integer = *static_cast<const int8_t *>(valuePtr); break;
    case kCFNumberSInt16Type:
    case kCFNumberShortType: n->integer = *static_cast<const int16_t *>(valuePtr); break;
    case kCFNumberSInt32Type:
    case kCFNumberIntType: n->integer = *static_cast<const int32_t *>(valuePtr); break;
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType: n->integer = *static_cast<const int64_t *>(valuePtr); break;
    // These three are read as long, the type behind CFIndex, whose width depends on the platform.
    case kCFNumberLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType: n->integer = *static_cast<const long *>(valuePtr); break;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: n->isFloat = true, n->real = *static_cast<const float *>(valuePtr); break;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType: n->isFloat = true, n->real = *static_cast<const double *>(valuePtr); break;
    default: delete n; return nullptr;
  }
  return n;
}

namespace {
// Stores the number as T and tells whether the value survived unchanged. Something is written even
// when the answer is false: out-of-range floats are clamped, while integers keep just their low
// bits, so 300 as int8_t stores 44.
template <class T>
bool storeInteger(const ZvCFNumber *n, void *out) {
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  // An exclusive upper bound: 128 for int8_t. For int64_t the maximum already rounds to 2^63 as a
  // double and adding 1 leaves it there, so a strict comparison is needed.
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
  int64_t v = n->integer;
  bool exact = true;
  if (n->isFloat) {
    double r = n->real;
    // Written as a negation so that NaN, which fails both comparisons, lands here too and stores
    // 0. Converting such values to an integer directly would be undefined.
    if (!(r >= lo && r < hi)) {
      T t = r != r ? 0 : (r < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max());
      std::memcpy(out, &t, sizeof t);
      return false;
    }
    // Truncates toward zero, so 3.7 stores 3 and is reported as inexact.
    v = static_cast<int64_t>(r);
    exact = static_cast<double>(v) == r;
  }
  T t = static_cast<T>(v);
  exact = exact && static_cast<int64_t>(t) == v;
  // memcpy puts no alignment demand on the caller's pointer.
  std::memcpy(out, &t, sizeof t);
  return exact;
}
}  // namespace

extern "C" Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void *valuePtr) {
  const auto *n = as<ZvCFNumber>(number, kZvCFNumberTypeID);
  if (!n || !valuePtr) return false;
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: return storeInteger<int8_t>(n, valuePtr);
    case kCFNumberSInt16Type:
    case kCFNumberShortType: return storeInteger<int16_t>(n, valuePtr);
    case kCFNumberSInt32Type:
    case kCFNumberIntType: return storeInteger<int32_t>(n, valuePtr);
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType: return storeInteger<int64_t>(n, valuePtr);
    case kCFNumberLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType: return storeInteger<long>(n, valuePtr);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: {
      float f = static_cast<float>(n->isFloat ? n->real : static_cast<double>(n->integer));
      std::memcpy(valuePtr, &f, sizeof f);
      return true;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType: {
      double d = n->isFloat ? n->real : static_cast<double>(n->integer);
      std::memcpy(valuePtr, &d, sizeof d);
      return true;
    }
    default: return false;
  }
}

extern "C" Boolean CFNumberIsFloatType(CFNumberRef number) {
  const auto *n = as<ZvCFNumber>(number, kZvCFNumberTypeID);
  return n && n->isFloat;
}

extern "C" CFComparisonResult CFNumberCompare(CFNumberRef a, CFNumberRef b, void *) {
  const auto *x = as<ZvCFNumber>(a, kZvCFNumberTypeID);
  const auto *y = as<ZvCFNumber>(b, kZvCFNumberTypeID);
  // A null or non-number argument compares as equal, so this result alone does not prove that two
  // numbers match. A NaN on either side also ends up equal in the last line.
  if (!x || !y) return kCFCompareEqualTo;
  if (!x->isFloat && !y->isFloat)
    return x->integer < y->integer ? kCFCompareLessThan
                                   : (x->integer > y->integer ? kCFCompareGreaterThan : kCFCompareEqualTo);
  double p = x->isFloat ? x->real : static_cast<double>(x->integer);
  double q = y->isFloat ? y->real : static_cast<double>(y->integer);
  return p < q ? kCFCompareLessThan : (p > q ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

// ---- arrays

ZvCFArray::~ZvCFArray() {
  // Plain-pointer arrays must not release their values, which need not be objects. Null values are
  // harmless, as CFRelease ignores them.
  if (retains)
    for (const void *v : values) CFRelease(v);
}

bool ZvCFArray::equals(const ZvCFObject &other) const {
  const auto &o = static_cast<const ZvCFArray &>(other);
  if (values.size() != o.values.size()) return false;
  // Order matters. Values are followed only when both arrays hold objects; otherwise just the
  // addresses are compared.
  for (size_t i = 0; i < values.size(); ++i)
    if (!elementsEqual(values[i], o.values[i], retains && o.retains)) return false;
  return true;
}

namespace {

ZvCFArray *newArray(bool retains, bool isMutable) {
  auto *a = new ZvCFArray;
  a->retains = retains;
  a->isMutable = isMutable;
  return a;
}

bool rangeInside(const ZvCFArray *a, CFRange r) {
  // Subtracts instead of adding so that a huge length cannot overflow. An empty range at the end
  // is inside.
  return r.location >= 0 && r.length >= 0 && r.location <= static_cast<CFIndex>(a->values.size()) &&
         r.length <= static_cast<CFIndex>(a->values.size()) - r.location;
}

}  // namespace

extern "C" CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex count,
                                    const CFArrayCallBacks *callBacks) {
  if (count < 0 || (count > 0 && !values)) return nullptr;
  ZvCFArray *a = newArray(callBacks != nullptr, false);
  // Fills the vector directly, because CFArrayAppendValue refuses an immutable array. The
  // references are added afterwards, one per element.
  a->values.assign(values, values + count);
  if (a->retains)
    for (const void *v : a->values) CFRetain(v);
  return a;
}

extern "C" CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef array) {
  const auto *src = as<ZvCFArray>(array, kZvCFArrayTypeID);
  if (!src) return nullptr;
  ZvCFArray *a = newArray(src->retains, false);
  // A shallow copy: both arrays share the elements, so each needs its own reference to them. The
  // copying rule follows the source's retains flag, not a new callback argument.
  a->values = src->values;
  if (a->retains)
    for (const void *v : a->values) CFRetain(v);
  return a;
}

// The capacity is ignored and sets no limit.
extern "C" CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks *callBacks) {
  return newArray(callBacks != nullptr, true);
}

extern "C" CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef array) {
  const auto *src = as<ZvCFArray>(array, kZvCFArrayTypeID);
  if (!src) return nullptr;
  ZvCFArray *a = newArray(src->retains, true);
  a->values = src->values;
  if (a->retains)
    for (const void *v : a->values) CFRetain(v);
  return a;
}

extern "C" CFIndex CFArrayGetCount(CFArrayRef array) {
  const auto *a = as<ZvCFArray>(array, kZvCFArrayTypeID);
  return a ? static_cast<CFIndex>(a->values.size()) : 0;
}

extern "C" const void *CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index) {
  const auto *a = as<ZvCFArray>(array, kZvCFArrayTypeID);
  if (!a || index < 0 || index >= static_cast<CFIndex>(a->values.size())) return nullptr;
  // The array keeps its reference; a caller that needs the value after the array changes or goes
  // away must retain it.
  return a->values[static_cast<size_t>(index)];
}

extern "C" CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef array, CFRange range, const void *value) {
  const auto *a = as<ZvCFArray>(array, kZvCFArrayTypeID);
  // A range that reaches outside the array finds nothing; it is not clipped. A hit is given as an
  // index into the whole array, not into the range.
  if (!a || !rangeInside(a, range)) return kCFNotFound;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    if (elementsEqual(a->values[static_cast<size_t>(i)], value, a->retains)) return i;
  return kCFNotFound;
}

extern "C" Boolean CFArrayContainsValue(CFArrayRef array, CFRange range, const void *value) {
  return CFArrayGetFirstIndexOfValue(array, range, value) != kCFNotFound;
}

extern "C" void CFArrayAppendValue(CFMutableArrayRef array, const void *value) {
  auto *a = asMutable<ZvCFArray>(array, kZvCFArrayTypeID);
  if (!a || !a->isMutable) return;
  if (a->retains) CFRetain(value);
  a->values.push_back(value);
}

extern "C" void CFArrayInsertValueAtIndex(CFMutableArrayRef array, CFIndex index, const void *value) {
  auto *a = asMutable<ZvCFArray>(array, kZvCFArrayTypeID);
  // An index equal to the count is allowed and appends, unlike in removal, where an element must
  // exist.
  if (!a || !a->isMutable || index < 0 || index > static_cast<CFIndex>(a->values.size())) return;
  if (a->retains) CFRetain(value);
  a->values.insert(a->values.begin() + index, value);
}

extern "C" void CFArrayRemoveValueAtIndex(CFMutableArrayRef array, CFIndex index) {
  auto *a = asMutable<ZvCFArray>(array, kZvCFArrayTypeID);
  if (!a || !a->isMutable || index < 0 || index >= static_cast<CFIndex>(a->values.size())) return;
  // The value is saved and erased before its release, since the release may delete the object and
  // run further destructors; by then the array no longer refers to it.
  const void *v = a->values[static_cast<size_t>(index)];
  a->values.erase(a->values.begin() + index);
  if (a->retains) CFRelease(v);
}

extern "C" void CFArrayRemoveAllValues(CFMutableArrayRef array) {
  auto *a = asMutable<ZvCFArray>(array, kZvCFArrayTypeID);
  if (!a || !a->isMutable) return;
  // Emptied by swapping first, for the same reason: the array is already consistent while the old
  // values are released.
  std::vector<const void *> old;
  old.swap(a->values);
  if (a->retains)
    for (const void *v : old) CFRelease(v);
}

extern "C" void CFArrayAppendArray(CFMutableArrayRef array, CFArrayRef other, CFRange range) {
  const auto *o = as<ZvCFArray>(other, kZvCFArrayTypeID);
  if (!o || !rangeInside(o, range)) return;
  // Copied out first because other may be the same array, and appending could reallocate the
  // storage being read. CFArrayAppendValue checks that the target is mutable and does the
  // retaining.
  std::vector<const void *> add(o->values.begin() + range.location,
                                o->values.begin() + range.location + range.length);
  for (const void *v : add) CFArrayAppendValue(array, v);
}

extern "C" void CFArraySortValues(CFMutableArrayRef array, CFRange range, CFComparatorFunction comparator,
                                  void *context) {
  auto *a = asMutable<ZvCFArray>(array, kZvCFArrayTypeID);
  if (!a || !a->isMutable || !comparator || !rangeInside(a, range)) return;
  // The sort moves pointers only, so reference counts stay as they are. Values the comparator
  // calls equal keep their order. The comparator must be consistent, as std::stable_sort requires
  // a strict weak ordering.
  std::stable_sort(a->values.begin() + range.location, a->values.begin() + range.location + range.length,
                   [&](const void *x, const void *y) { return comparator(x, y, context) == kCFCompareLessThan; });
}

// ---- dictionaries

ZvCFDictionary::~ZvCFDictionary() {
  // No null or callback test is needed: CFDictionarySetValue stores only non-null pairs and
  // retains both parts.
  for (auto &e : entries) {
    CFRelease(e.first);
    CFRelease(e.second);
  }
}

bool ZvCFDictionary::equals(const ZvCFObject &other) const {
  const auto &o = static_cast<const ZvCFDictionary &>(other);
  // Keys are unique within a dictionary, so equal counts plus a match for each key here prove
  // equality, whatever the order of the entries.
  if (entries.size() != o.entries.size()) return false;
  for (auto &e : entries) {
    const void *v = CFDictionaryGetValue(&o, e.first);
    if (!v || !CFEqual(v, e.second)) return false;
  }
  return true;
}

namespace {
// A linear search that compares keys by value, so look-ups cost time in proportion to the number
// of entries. Gives -1 when there is no match.
ptrdiff_t findKey(const ZvCFDictionary *d, const void *key) {
  for (size_t i = 0; i < d->entries.size(); ++i)
    if (elementsEqual(d->entries[i].first, key, true)) return static_cast<ptrdiff_t>(i);
  return -1;
}
}  // namespace

extern "C" CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void **keys, const void **values, CFIndex count,
                                              const CFDictionaryKeyCallBacks *, const CFDictionaryValueCallBacks *) {
  if (count < 0 || (count > 0 && (!keys || !values))) return nullptr;
  auto *d = new ZvCFDictionary;
  // Made mutable while it is filled, because CFDictionarySetValue ignores immutable dictionaries.
  // Pairs with a null part are skipped and a repeated key keeps its last value, so the result can
  // hold fewer than count entries.
  d->isMutable = true;
  for (CFIndex i = 0; i < count; ++i)
    CFDictionarySetValue(d, keys[i], values[i]);
  d->isMutable = false;
  return d;
}

extern "C" CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks *,
                                                            const CFDictionaryValueCallBacks *) {
  auto *d = new ZvCFDictionary;
  d->isMutable = true;
  return d;
}

extern "C" CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary) {
  const auto *d = as<ZvCFDictionary>(dictionary, kZvCFDictionaryTypeID);
  return d ? static_cast<CFIndex>(d->entries.size()) : 0;
}

extern "C" const void *CFDictionaryGetValue(CFDictionaryRef dictionary, const void *key) {
  const auto *d = as<ZvCFDictionary>(dictionary, kZvCFDictionaryTypeID);
  if (!d || !key) return nullptr;
  ptrdiff_t i = findKey(d, key);
  // The value is borrowed from the dictionary; retain it to keep it beyond the next change.
  return i < 0 ? nullptr : d->entries[static_cast<size_t>(i)].second;
}

extern "C" Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void *key) {
  // Works because null values are never stored, so null can only mean that the key is absent.
  return CFDictionaryGetValue(dictionary, key) != nullptr;
}

extern "C" void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void *key, const void *value) {
  auto *d = asMutable<ZvCFDictionary>(dictionary, kZvCFDictionaryTypeID);
  if (!d || !d->isMutable || !key || !value) return;
  // Retained before the old value is released: when both are the same object, the release could
  // otherwise drop its last reference.
  CFRetain(value);
  ptrdiff_t i = findKey(d, key);
  if (i >= 0) {
    CFRelease(d->entries[static_cast<size_t>(i)].second);
    // The key object already stored stays in place; the equal key passed in is not retained.
    d->entries[static_cast<size_t>(i)].second = value;
  } else {
    // Only a new entry takes a reference to the key.
    CFRetain(key);
    d->entries.emplace_back(key, value);
  }
}

extern "C" void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void *key) {
  auto *d = asMutable<ZvCFDictionary>(dictionary, kZvCFDictionaryTypeID);
  if (!d || !d->isMutable) return;
  ptrdiff_t i = findKey(d, key);
  if (i < 0) return;
  // Copied before the erase so that both references can be dropped once the entry is gone. The key
  // argument may be the stored key itself, so it is not used after this point.
  auto e = d->entries[static_cast<size_t>(i)];
  d->entries.erase(d->entries.begin() + i);
  CFRelease(e.first);
  CFRelease(e.second);
}
