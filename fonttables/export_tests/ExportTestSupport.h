// Support of the exported-interface tests: owning handles over the exported C types,
// strings, installed and in-memory fonts, the fontTools oracle, log capture and a private
// home folder with its own font map. Uses nothing but the library's exported C symbols.
#pragma once

#include "../tests/RunProgram.h"
#include "VoFont.h"
#include "ZvLog.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ZvUnicode.h"

// Supplies tests with fonts, strings and surroundings, and turns the library's results into
// standard C++ values that are easy to compare. Fonts come from the installed set, from fixture
// files, or from tables put together byte by byte and wrapped into an sfnt in memory. Ref holds
// the created objects, so they are released even when an assertion leaves a test early. LogCapture
// and PrivateHome change state of the whole process, the log sink and an environment variable, for
// as long as they live, so uses of them must not overlap.
extern char **environ;

namespace vtest {

// Owns one reference of a Create/Copy result.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over the reference without retaining it. An object the caller does not own must be
  // retained first, or it is released once too often.
  explicit Ref(T ref) : m_ref(ref) {}
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  // The source is left null, so only one of the two handles releases the object.
  Ref(Ref &&o) noexcept : m_ref(std::exchange(o.m_ref, nullptr)) {}
  // The swap passes the old reference to the source, which releases it when it is destroyed.
  Ref &operator=(Ref &&o) noexcept {
    std::swap(m_ref, o.m_ref);
    return *this;
  }
  ~Ref() {
    if (m_ref) CFRelease(m_ref);
  }
  T get() const { return m_ref; }
  explicit operator bool() const { return m_ref != nullptr; }

 private:
  T m_ref = nullptr;
};

using Font = Ref<CTFontRef>;
using String = Ref<CFStringRef>;

inline String str(const std::u16string &s) {
  return String(CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(s.data()),
                                             static_cast<CFIndex>(s.size())));
}

inline std::u16string units(CFStringRef s) {
  // A null string gives an empty result, so a test can compare it without a check of its own.
  if (!s) return {};
  std::u16string out(static_cast<size_t>(CFStringGetLength(s)), u'\0');
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), reinterpret_cast<UniChar *>(out.data()));
  return out;
}

inline std::string utf8(CFStringRef s) {
  if (!s) return {};
  // Four bytes for each UTF-16 unit is always enough: a single unit needs at most 3 and a
  // surrogate pair 4 for its two. For あ the buffer has 5 bytes, of which 3 and the terminator are
  // used.
  std::vector<char> buffer(static_cast<size_t>(CFStringGetLength(s)) * 4 + 1);
  return CFStringGetCString(s, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8)
             ? std::string(buffer.data())
             : std::string();
}

inline std::u16string utf16(uint32_t c) {
  // A character below U+10000 is one unit; above that it becomes a pair, for example U+20000 gives
  // D840 DC00.
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  return {ZvHighSurrogate(c), ZvLowSurrogate(c)};
}

inline Font installed(const char *name, CGFloat size = 12) {
  String n(CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8));
  return Font(CTFontCreateWithName(n.get(), size, nullptr));
}

inline std::string postScriptName(CTFontRef font) {
  // A null font leads to a null name and so to an empty string.
  String name(font ? CTFontCopyPostScriptName(font) : nullptr);
  return utf8(name.get());
}

inline std::string filePath(CTFontRef font, CFIndex *face) {
  String path(ZvCTFontCopyFilePath(font, face));
  return utf8(path.get());
}

inline std::vector<uint16_t> glyphs(CFArrayRef array) {
  std::vector<uint16_t> out;
  // The test of the array inside the condition makes a null array give an empty list.
  for (CFIndex i = 0; array && i < CFArrayGetCount(array); ++i) {
    // If no number is stored, the -1 shows up as glyph 65535 rather than as a plausible 0.
    int32_t g = -1;
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i)), kCFNumberSInt32Type, &g);
    out.push_back(static_cast<uint16_t>(g));
  }
  return out;
}

inline CGGlyph glyphOf(CTFontRef font, char32_t c) {
  std::u16string u = utf16(c);
  // Two slots are needed because a character above U+FFFF takes two units; its glyph is reported
  // in the first. The zeros make an unmapped character read as glyph 0.
  CGGlyph g[2] = {0, 0};
  CTFontGetGlyphsForCharacters(font, reinterpret_cast<const UniChar *>(u.data()), g, static_cast<CFIndex>(u.size()));
  return g[0];
}

inline std::string fixturePath(const char *name) { return std::string(ZV_BINARY_PATH("/fonttables/fixtures/")) + name; }

inline Font fixture(const char *name, CGFloat size = 12) {
  return Font(ZvCTFontCreateWithFile(fixturePath(name).c_str(), 0, size));
}

// ---- in-memory fonts

struct Bytes {
  std::vector<uint8_t> v;
  // Keeps the low 8 bits only, which lets u16 and u32 pass their values unmasked. The high part
  // goes first, as sfnt data is big-endian: u16(0x0106) appends 01 and 06.
  Bytes &u8(uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Bytes &u16(uint32_t x) { return u8(x >> 8).u8(x); }
  Bytes &u32(uint32_t x) { return u16(x >> 16).u16(x); }
  Bytes &raw(const std::string &s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  size_t size() const { return v.size(); }
};

// The array of five counts the terminator, so only four-character literals compile. "cmap" becomes
// 0x636D6170.
constexpr uint32_t tag(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

using Table = std::pair<uint32_t, std::vector<uint8_t>>;

// An sfnt font of the tables (a 'maxp' of `glyphs` glyphs is added when not 0).
inline Font fontOfTables(std::vector<Table> tables, uint16_t glyphs = 0, CGFloat size = 12) {
  // Version 0.5 of 'maxp' consists of the version and the glyph count alone, 6 bytes in all.
  if (glyphs) tables.push_back({tag("maxp"), Bytes().u32(0x00005000).u16(glyphs).v});
  Bytes b;
  // The three zeros are the binary-search fields of the sfnt header, which are left unfilled.
  b.u32(0x00010000).u16(static_cast<uint32_t>(tables.size())).u16(0).u16(0).u16(0);
  // Table data starts after the 12-byte header and 16 bytes for each directory entry, at 60 for
  // three tables.
  size_t offset = 12 + 16 * tables.size();
  for (const Table &t : tables) {
    // The entry holds the tag, a checksum left at 0, the offset and the length without padding.
    b.u32(t.first).u32(0).u32(static_cast<uint32_t>(offset)).u32(static_cast<uint32_t>(t.second.size()));
    // Rounds up to a multiple of 4, so a 262-byte table moves the next one on by 264. The padding
    // written below must agree, or later offsets point at the wrong bytes.
    offset += (t.second.size() + 3) & ~size_t(3);
  }
  for (const Table &t : tables) {
    b.v.insert(b.v.end(), t.second.begin(), t.second.end());
    while (b.v.size() % 4) b.v.push_back(0);
  }
  Ref<CFDataRef> data(CFDataCreate(nullptr, b.v.data(), static_cast<CFIndex>(b.v.size())));
  return Font(ZvCTFontCreateWithData(data.get(), 0, size));
}

// A 'name' table of the given format holding (platform, encoding, name ID, bytes) records.
struct NameRecord {
  uint16_t platform, encoding, nameID;
  std::string bytes;
};
inline std::vector<uint8_t> nameTable(const std::vector<NameRecord> &records, uint16_t format = 0) {
  Bytes b;
  // The strings start after the 6-byte header and 12 bytes for each record, at 18 for a single
  // record.
  b.u16(format).u16(static_cast<uint32_t>(records.size())).u16(static_cast<uint32_t>(6 + 12 * records.size()));
  uint32_t at = 0;
  for (const NameRecord &r : records) {
    // The third field is the language, always 0, and the last is the string's offset from the
    // start of the string storage, not of the table.
    b.u16(r.platform).u16(r.encoding).u16(0).u16(r.nameID).u16(static_cast<uint32_t>(r.bytes.size())).u16(at);
    at += static_cast<uint32_t>(r.bytes.size());
  }
  // The strings must follow in the order of the records, as the offsets were added up in that
  // order.
  for (const NameRecord &r : records) b.raw(r.bytes);
  return b.v;
}

// A 'cmap' table with one format-0 subtable under (platform, encoding).
inline std::vector<uint8_t> cmapTable(uint16_t platform, uint16_t encoding) {
  Bytes b;
  // The subtable begins at 12, after 4 bytes of header and one 8-byte record.
  b.u16(0).u16(1).u16(platform).u16(encoding).u32(12);
  // The length of 262 is the 6-byte subtable header and 256 one-byte glyph numbers.
  b.u16(0).u16(262).u16(0);
  // Only 'A' has a glyph, number 1, so a font using this table needs at least two glyphs.
  for (int i = 0; i < 256; ++i) b.u8(i == 'A' ? 1 : 0);
  return b.v;
}

// ---- the fontTools oracle

// Runs the oracle and answers its standard output; `ok` tells whether it succeeded.
inline std::string oracle(const std::vector<std::string> &args, bool &ok) {
  std::vector<std::string> all = {ZV_PYTHON, ZV_SOURCE_PATH("/fonttables/export_tests/font_oracle.py")};
  all.insert(all.end(), args.begin(), args.end());
  return fonttest::runProgram(all, ok);
}

// ---- log capture

class LogCapture {
 public:
  LogCapture() {
    // The lines are shared by all captures, so those of an earlier one are dropped before the sink
    // is set.
    lines().clear();
    ZvLogSetSink(&LogCapture::sink);
  }
  ~LogCapture() { ZvLogSetSink(nullptr); }
  bool contains(const std::string &text) const {
    std::lock_guard<std::mutex> guard(lock());
    for (const std::string &l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  // The sink is a plain function without a context argument, so the mutex and the lines have to be
  // static.
  static std::mutex &lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string> &lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void sink(int, const char *, const char *line) {
    std::lock_guard<std::mutex> guard(lock());
    lines().push_back(line);
  }
};

// ---- a private home with its own font map

class PrivateHome {
 public:
  explicit PrivateHome(const std::string &fontMap = {}) {
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vofont-home-XXXXXX";
    const char *made = mkdtemp(pattern);
    root = made ? made : "";
    const char *previous = std::getenv("ZORIVANE2_HOME");
    // The value is copied before setenv can invalidate the pointer. The flag tells a variable that
    // was empty from one that was not set, so the destructor can restore either state.
    if (previous) m_previous = previous, m_hadPrevious = true;
    setenv("ZORIVANE2_HOME", root.c_str(), 1);
    // Without a map text no file is written, and the private home has no user map.
    if (!fontMap.empty()) {
      std::filesystem::create_directories(root + "/.config/Zorivane2");
      std::ofstream(root + "/.config/Zorivane2/fontmap.txt") << fontMap;
    }
  }
  ~PrivateHome() {
    if (m_hadPrevious)
      setenv("ZORIVANE2_HOME", m_previous.c_str(), 1);
    else
      unsetenv("ZORIVANE2_HOME");
    // The error code overload keeps a failed removal from throwing out of the destructor. An empty
    // root means no folder was made, so nothing is removed.
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
  std::string root;

 private:
  std::string m_previous;
  bool m_hadPrevious = false;
};

}  // namespace vtest
