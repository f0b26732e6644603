// Font handles: one face of an sfnt file (mapped read-only) or of sfnt bytes in memory.
// The table directory is read and checked once when the font is made; a table whose
// record points outside the file is left out. FreeType is opened on first need.
#include "ZvCFPrivate.h"
#include "ZvBytes.h"
#include "ZvCFUtil.h"
#include "ZvCoreText.h"
#include "ZvLog.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ZvUnicode.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ZV_ADDRESS_SANITIZER
// fontconfig 2.14 loses a few bytes while parsing its configuration; not ours to free.
extern "C" __attribute__((weak)) const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

const CFStringRef kCTFontFeatureTypeIdentifierKey = CFSTR("CTFeatureTypeIdentifier");
const CFStringRef kCTFontFeatureSelectorIdentifierKey = CFSTR("CTFeatureSelectorIdentifier");

namespace {

const char kTag[] = "coretext";

// The bytes of a font file or of font data, kept alive by whoever holds the source.
struct FontSource {
  const uint8_t *bytes = nullptr;
  size_t length = 0;
  std::string path;                    // empty for data
  std::shared_ptr<const void> keeper;  // the mapping, or the data object

  // The file's status in *st.
  static std::shared_ptr<FontSource> map(const char *path, struct stat *st) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size <= 0) {
      close(fd);
      return nullptr;
    }
    size_t length = static_cast<size_t>(st->st_size);
    void *addr = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (addr == MAP_FAILED) return nullptr;
    auto source = std::make_shared<FontSource>();
    source->bytes = static_cast<const uint8_t *>(addr);
    source->length = length;
    source->path = path;
    source->keeper = std::shared_ptr<const void>(addr, [length](const void *a) { munmap(const_cast<void *>(a), length); });
    return source;
  }
};

struct TableRecord {
  uint32_t tag;
  uint32_t offset;
  uint32_t length;
};

// Reads the table directory of face `index`; false when the bytes are no sfnt font or the
// collection has no such face. Records outside the bytes are dropped.
bool readDirectory(const uint8_t *p, size_t n, CFIndex index, std::vector<TableRecord> &tables) {
  const ZvBytes font(p, n);
  if (font.size() < 12 || index < 0) return false;
  uint32_t dir = 0;
  if (font.u32(0) == 0x74746366) {  // 'ttcf'
    if (static_cast<uint64_t>(index) >= font.u32(8) || !font.u32(12 + 4 * static_cast<uint64_t>(index), &dir))
      return false;
  } else if (index != 0) {
    return false;
  }
  if (!font.contains(dir, 12)) return false;
  uint32_t version = font.u32(dir);
  if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */) return false;
  uint64_t count = font.u16(dir + 4);
  uint64_t fit = font.fit(dir + 12, 16, count);
  if (count > fit) {
    ZvLog(ZvLogInfo, kTag, "table directory holds %llu records, %llu fit", static_cast<unsigned long long>(count),
          static_cast<unsigned long long>(fit));
    count = fit;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t r = dir + 12 + 16 * i;
    TableRecord t{font.u32(r), font.u32(r + 8), font.u32(r + 12)};
    if (!font.contains(t.offset, t.length)) {
      ZvLog(ZvLogInfo, kTag, "table %08X lies outside the font", t.tag);
      continue;
    }
    tables.push_back(t);
  }
  return true;
}

// One face: its directory and, once asked for, its FreeType face.
struct FontFace {
  std::shared_ptr<FontSource> source;
  CFIndex index = 0;
  std::vector<TableRecord> tables;

  std::mutex lock;  // guards the FreeType objects
  bool ftTried = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  ~FontFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  const TableRecord *find(uint32_t tag) const {
    for (const TableRecord &t : tables)
      if (t.tag == tag) return &t;
    return nullptr;
  }

  // Call with `lock` held.
  FT_Face freetype() {
    if (!ftTried) {
      ftTried = true;
      // FreeType opens no sfnt face without a font header: spare it the attempt.
      if (!find(0x68656164 /* head */) && !find(0x62686564 /* bhed */)) return nullptr;
      if (FT_Init_FreeType(&library) == 0) {
        if (source->length > static_cast<size_t>(std::numeric_limits<FT_Long>::max()) ||
            FT_New_Memory_Face(library, source->bytes, static_cast<FT_Long>(source->length),
                               static_cast<FT_Long>(index), &face) != 0)
          face = nullptr;
      }
    }
    return face;
  }
};

std::shared_ptr<FontFace> makeFace(std::shared_ptr<FontSource> source, CFIndex index) {
  auto face = std::make_shared<FontFace>();
  if (!readDirectory(source->bytes, source->length, index, face->tables)) return nullptr;
  face->source = std::move(source);
  face->index = index;
  return face;
}

// A face of a font file as long as the file is the one it was read from.
struct FileKey {
  std::string path;
  CFIndex index;
  uint64_t device, inode;
  int64_t size, modifiedNs;
  auto operator<=>(const FileKey &) const = default;
};

FileKey keyOf(const char *path, CFIndex index, const struct stat &st) {
  return {path,
          index,
          static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino),
          static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The faces of files that fonts still use, so that a file's face is read and mapped once
// however many fonts are made of it. Any thread.
class FaceCache {
 public:
  std::shared_ptr<FontFace> face(const char *path, CFIndex index) {
    struct stat st;
    if (stat(path, &st) != 0) return nullptr;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_faces.find(keyOf(path, index, st));
      if (it != m_faces.end())
        if (auto face = it->second.lock()) return face;
    }
    auto source = FontSource::map(path, &st);
    if (!source) return nullptr;
    auto face = makeFace(std::move(source), index);
    if (!face) return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    std::erase_if(m_faces, [](const auto &entry) { return entry.second.expired(); });
    auto [it, added] = m_faces.try_emplace(keyOf(path, index, st), face);
    if (!added) {
      if (auto other = it->second.lock()) return other;  // another thread read it meanwhile
      it->second = face;
    }
    return face;
  }

 private:
  std::mutex m_lock;
  std::map<FileKey, std::weak_ptr<FontFace>> m_faces;
};

FaceCache &faceCache() {
  static FaceCache *cache = new FaceCache;  // used until the process ends
  return *cache;
}

}  // namespace

struct ZvCTFont final : ZvCFObject {
  ZvCTFont(std::shared_ptr<FontFace> f, CGFloat s) : ZvCFObject(kZvCTFontTypeID, false), face(std::move(f)), size(s) {}
  bool equals(const ZvCFObject &other) const override {
    const auto &o = static_cast<const ZvCTFont &>(other);
    if (size != o.size) return false;
    if (face == o.face) return true;
    return !face->source->path.empty() && face->source->path == o.face->source->path && face->index == o.face->index;
  }

  std::shared_ptr<FontFace> face;
  CGFloat size;
};

namespace {

const ZvCTFont *fontOf(CTFontRef font) {
  const ZvCFObject *o = ZvCFObjectOf(font);
  return o && o->type == kZvCTFontTypeID ? static_cast<const ZvCTFont *>(o) : nullptr;
}

CGFloat sizeOrDefault(CGFloat size) { return size > 0 && std::isfinite(size) ? size : 12.0; }

// The file and face of the first installed font whose `property` is `name`, preferring the
// regular upright style.
bool findInstalled(const char *property, const std::string &name, std::string &file, int &index) {
  FcPattern *pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, property, reinterpret_cast<const FcChar8 *>(name.c_str()));
  FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet *set = objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  bool found = false;
  int bestScore = 0;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8 *f = nullptr;
    int idx = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &f) != FcResultMatch) continue;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &idx);
    FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
    int score = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
    std::string candidate = reinterpret_cast<const char *>(f);
    if (!found || score < bestScore || (score == bestScore && (candidate < file || (candidate == file && idx < index)))) {
      found = true;
      bestScore = score;
      file = candidate;
      index = idx;
    }
  }
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// Fonts found by name, by name and size: a name is looked up once and its face opened
// once per process. A name no font has is looked up again after kMissKept (what fontconfig
// waits before it looks at the font folders again). Any thread.
class NameCache {
 public:
  static constexpr auto kMissKept = std::chrono::seconds(30);
  static constexpr size_t kMaxFonts = 256;

  // The cached font retained, null when there is none; *miss when the name is known to
  // have no font.
  CTFontRef find(const std::string &name, CGFloat size, bool *miss) {
    std::lock_guard<std::mutex> guard(m_lock);
    *miss = false;
    auto it = m_fonts.find({name, size});
    if (it != m_fonts.end()) return static_cast<CTFontRef>(CFRetain(it->second));
    auto m = m_misses.find(name);
    if (m != m_misses.end()) {
      if (std::chrono::steady_clock::now() - m->second < kMissKept) *miss = true;
      else m_misses.erase(m);
    }
    return nullptr;
  }

  // Keeps what a look-up found (null: nothing); returns the font to hand out, retained.
  CTFontRef keep(const std::string &name, CGFloat size, CTFontRef font, uint64_t generation) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (generation != m_generation) return font;  // the installed fonts changed meanwhile
    if (!font) {
      m_misses[name] = std::chrono::steady_clock::now();
      return nullptr;
    }
    if (m_fonts.size() >= kMaxFonts) clearFonts();
    auto [it, added] = m_fonts.try_emplace({name, size}, font);
    if (!added) {
      CFRelease(font);  // another thread found it meanwhile
      return static_cast<CTFontRef>(CFRetain(it->second));
    }
    return static_cast<CTFontRef>(CFRetain(font));
  }

  uint64_t generation() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_generation;
  }

  void forget() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_generation;
    clearFonts();
    m_misses.clear();
  }

 private:
  void clearFonts() {
    for (auto &[key, font] : m_fonts) CFRelease(font);
    m_fonts.clear();
  }

  std::mutex m_lock;
  uint64_t m_generation = 0;
  std::map<std::pair<std::string, CGFloat>, CTFontRef> m_fonts;  // retained
  std::map<std::string, std::chrono::steady_clock::time_point> m_misses;
};

NameCache &nameCache() {
  static NameCache *cache = new NameCache;  // used until the process ends
  return *cache;
}

}  // namespace

extern "C" CFTypeID CTFontGetTypeID(void) { return kZvCTFontTypeID; }

extern "C" void ZvCTFontForgetNames(void) { nameCache().forget(); }

extern "C" CTFontRef ZvCTFontCreateWithFile(const char *path, CFIndex faceIndex, CGFloat size) {
  if (!path) return nullptr;
  auto face = faceCache().face(path, faceIndex);
  if (!face) return nullptr;
  return new ZvCTFont(std::move(face), sizeOrDefault(size));
}

extern "C" CTFontRef ZvCTFontCreateWithData(CFDataRef sfnt, CFIndex faceIndex, CGFloat size) {
  if (!sfnt) return nullptr;
  auto source = std::make_shared<FontSource>();
  source->bytes = CFDataGetBytePtr(sfnt);
  source->length = static_cast<size_t>(CFDataGetLength(sfnt));
  CFRetain(sfnt);
  source->keeper = std::shared_ptr<const void>(sfnt, [](const void *d) { CFRelease(d); });
  auto face = makeFace(std::move(source), faceIndex);
  if (!face) return nullptr;
  return new ZvCTFont(std::move(face), sizeOrDefault(size));
}

extern "C" CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const void *matrix) {
  if (!name || matrix) return nullptr;
  std::string n = ZvCFStringGetUTF8(name);
  if (n.empty()) return nullptr;
  size = sizeOrDefault(size);
  NameCache &cache = nameCache();
  bool miss = false;
  if (CTFontRef font = cache.find(n, size, &miss)) return font;
  if (miss) return nullptr;
  const uint64_t generation = cache.generation();
  std::string file;
  int index = 0;
  CTFontRef font = nullptr;
  for (const char *property : {FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY})
    if (findInstalled(property, n, file, index)) {
      font = ZvCTFontCreateWithFile(file.c_str(), index, size);
      break;
    }
  return cache.keep(n, size, font, generation);
}

extern "C" CTFontRef CTFontCreateCopyWithAttributes(CTFontRef font, CGFloat size, const void *matrix,
                                                    const void *attributes) {
  const ZvCTFont *f = fontOf(font);
  if (!f || matrix || attributes) return nullptr;
  return new ZvCTFont(f->face, size > 0 ? size : f->size);
}

extern "C" CGFloat CTFontGetSize(CTFontRef font) {
  const ZvCTFont *f = fontOf(font);
  return f ? f->size : 0;
}

extern "C" CFIndex CTFontGetGlyphCount(CTFontRef font) {
  const ZvCTFont *f = fontOf(font);
  if (!f) return 0;
  {
    std::lock_guard<std::mutex> guard(f->face->lock);
    if (FT_Face face = f->face->freetype()) return face->num_glyphs;
  }
  const TableRecord *maxp = f->face->find(0x6D617870);  // 'maxp'
  if (!maxp || maxp->length < 6) return 0;
  return ZvBytes(f->face->source->bytes + maxp->offset, maxp->length).u16(4);
}

extern "C" CFStringRef CTFontCopyPostScriptName(CTFontRef font) {
  const ZvCTFont *f = fontOf(font);
  if (!f) return nullptr;
  std::lock_guard<std::mutex> guard(f->face->lock);
  FT_Face face = f->face->freetype();
  const char *name = face ? FT_Get_Postscript_Name(face) : nullptr;
  return name ? CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8) : nullptr;
}

extern "C" CFStringRef CTFontCopyFamilyName(CTFontRef font) {
  const ZvCTFont *f = fontOf(font);
  if (!f) return nullptr;
  std::lock_guard<std::mutex> guard(f->face->lock);
  FT_Face face = f->face->freetype();
  return face && face->family_name ? CFStringCreateWithCString(nullptr, face->family_name, kCFStringEncodingUTF8)
                                   : nullptr;
}

extern "C" Boolean CTFontGetGlyphsForCharacters(CTFontRef font, const UniChar *characters, CGGlyph *glyphs,
                                                CFIndex count) {
  const ZvCTFont *f = fontOf(font);
  if (!f || !characters || !glyphs || count <= 0) return false;
  std::lock_guard<std::mutex> guard(f->face->lock);
  FT_Face face = f->face->freetype();
  bool all = true;
  for (CFIndex i = 0; i < count; ++i) {
    uint32_t c = characters[i];
    bool pair = ZvIsHighSurrogate(c) && i + 1 < count && ZvIsLowSurrogate(characters[i + 1]);
    if (pair) c = ZvSurrogatePair(c, characters[i + 1]);
    FT_UInt g = face && !ZvIsSurrogate(c) ? FT_Get_Char_Index(face, c) : 0;
    glyphs[i] = static_cast<CGGlyph>(g > 0xFFFF ? 0 : g);
    if (glyphs[i] == 0) all = false;
    if (pair) glyphs[++i] = 0;
  }
  return all;
}

extern "C" CFDataRef CTFontCopyTable(CTFontRef font, CTFontTableTag tag, CTFontTableOptions) {
  const ZvCTFont *f = fontOf(font);
  if (!f) return nullptr;
  const TableRecord *t = f->face->find(tag);
  if (!t) return nullptr;
  const auto &source = f->face->source;
  return ZvCFDataCreateNoCopy(source->bytes + t->offset, t->length, source->keeper);
}

extern "C" CFArrayRef CTFontCopyAvailableTables(CTFontRef font, CTFontTableOptions) {
  const ZvCTFont *f = fontOf(font);
  if (!f) return nullptr;
  CFMutableArrayRef tags = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const TableRecord &t : f->face->tables) {
    int64_t v = t.tag;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    CFArrayAppendValue(tags, n);
    CFRelease(n);
  }
  return tags;
}

extern "C" Boolean ZvCTFontInksCharacter(CTFontRef font, uint32_t character) {
  const ZvCTFont *f = fontOf(font);
  if (!f) return false;
  std::lock_guard<std::mutex> guard(f->face->lock);
  FT_Face face = f->face->freetype();
  const FT_UInt glyph = face && !ZvIsSurrogate(character) ? FT_Get_Char_Index(face, character) : 0;
  if (glyph == 0) return false;
  // Outlines first; a face of bitmaps only (colour emoji) is looked at in its first strike.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
    return face->glyph->outline.n_contours > 0;
  if (face->num_fixed_sizes <= 0 || FT_Select_Size(face, 0) != 0) return false;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return false;
  return face->glyph->format == FT_GLYPH_FORMAT_BITMAP && face->glyph->bitmap.width > 0 && face->glyph->bitmap.rows > 0;
}

extern "C" CFStringRef ZvCTFontCopyFilePath(CTFontRef font, CFIndex *faceIndex) {
  const ZvCTFont *f = fontOf(font);
  if (!f || f->face->source->path.empty()) return nullptr;
  if (faceIndex) *faceIndex = f->face->index;
  return ZvCFStringCreateWithUTF8(f->face->source->path);
}
