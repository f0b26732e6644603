// Dictionary records.
#include "LXRecord.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <ctime>
#include <memory>

#include "LXSupport.h"
#include "QEL.h"
#include "Votra/VoGlyphInfoString.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "ZvPredicate.h"
#include "ZvUnicode.h"

namespace {

// Subtracted from Unix seconds and added to go back: Unix time 978393600 is 86400 here, one day
// after the start.
constexpr double kUnixToReference = 978307200.0;  // 2001-01-01 UTC in Unix seconds

// One formatter per thread and pattern, time zone renewed before each use.
icu::SimpleDateFormat *formatter(const char *pattern, const char *locale) {
  // ICU's formatters must not be used by two threads at once, and building one is slow, hence a
  // cache for each thread.
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
  std::string key = std::string(pattern) + "|" + locale;
  auto &f = formatters[key];
  if (!f) {
    UErrorCode err = U_ZERO_ERROR;
    f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(locale), err);
    if (U_FAILURE(err)) {
      // The empty entry stays in the map, so the next call tries to build the formatter again.
      f.reset();
      return nullptr;
    }
    // Strict parsing refuses a month 13 instead of rolling it into the next year.
    f->setLenient(false);
  }
  // The formatter takes ownership of the zone object. The pointer returned below stays owned by
  // the cache and is for the calling thread only.
  f->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
  return f.get();
}

std::u16string fromUnicode(const icu::UnicodeString &s) {
  // The length is passed because the buffer of a UnicodeString need not end in a zero.
  return std::u16string(reinterpret_cast<const char16_t *>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// A glyph character: a high surrogate of U+DB80-U+DBFF, a low surrogate, U+DB70 U+DC00.
bool isGlyphAt(const std::u16string &s, size_t i) {
  // The mask keeps the upper nine bits, so 0xDB80 to 0xDBFF pass and 0xDB7F does not. The size
  // test comes first and guards the four reads.
  return i + 4 <= s.size() && (s[i] & 0xFF80) == 0xDB80 && ZvIsLowSurrogate(s[i + 1]) &&
         s[i + 2] == 0xDB70 && s[i + 3] == 0xDC00;
}

}  // namespace

namespace {
// "yyyyMMddHHmmss" of fourteen digits read without the formatter: the local time by the C
// library, when it names one instant of a Gregorian year and no change of the zone's offset
// lies within a day of it (else none: the formatter decides).
std::optional<double> parseDigitsTime(const std::u16string &text) {
  if (text.size() != 14) return std::nullopt;
  int v[6] = {};
  static constexpr int kWidths[6] = {4, 2, 2, 2, 2, 2};
  size_t at = 0;
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < kWidths[f]; ++i, ++at) {
      const char16_t c = text[at];
      if (c < u'0' || c > u'9') return std::nullopt;
      // Builds each number digit by digit: "2024" gives 2, 20, 202, 2024.
      v[f] = v[f] * 10 + (c - u'0');
    }
  // ICU's Gregorian calendar changes to Julian dates before October 1582, which the C library does
  // not, so early years are left to the formatter.
  if (v[0] < 1600) return std::nullopt;
  struct tm tm {};
  tm.tm_year = v[0] - 1900;
  tm.tm_mon = v[1] - 1;
  tm.tm_mday = v[2];
  tm.tm_hour = v[3];
  tm.tm_min = v[4];
  tm.tm_sec = v[5];
  // Lets mktime find out by itself whether daylight saving time applies.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  // -1 is the error value but also a real instant, one second before 1970 UTC; both go to the
  // formatter.
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  struct tm back {}, before {}, after {};
  // Near a change of offset a local time can occur twice or not at all. Equal offsets one day
  // before and after rule that out.
  const time_t dayBefore = t - 86400, dayAfter = t + 86400;
  if (!localtime_r(&t, &back) || !localtime_r(&dayBefore, &before) || !localtime_r(&dayAfter, &after)) return std::nullopt;
  // mktime rolls impossible dates over, February 30 into March for example. Reading the instant
  // back and comparing all six numbers finds those.
  if (back.tm_year != v[0] - 1900 || back.tm_mon != v[1] - 1 || back.tm_mday != v[2] || back.tm_hour != v[3] ||
      back.tm_min != v[4] || back.tm_sec != v[5] || before.tm_gmtoff != back.tm_gmtoff || after.tm_gmtoff != back.tm_gmtoff)
    return std::nullopt;
  return static_cast<double>(t) - kUnixToReference;
}
}  // namespace

// Returns seconds from the start of 2001 UTC, reading the text as local time. The quick way takes
// exactly fourteen digits; longer texts, and those it declines, go to the formatter, so both ways
// must agree on every text the first accepts.
std::optional<double> LXParseRecordTime(const std::u16string &text) {
  if (text.size() < 14) return std::nullopt;
  if (auto fast = parseDigitsTime(text)) return fast;
  icu::SimpleDateFormat *f = formatter("yyyyMMddHHmmss", "ja_JP@calendar=gregorian");
  if (!f) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString u(reinterpret_cast<const UChar *>(text.data()), static_cast<int32_t>(text.size()));
  UDate d = f->parse(u, err);
  if (U_FAILURE(err)) return std::nullopt;
  // ICU counts in milliseconds from 1970, so with UTC as the zone "20010101000000" gives
  // 978307200000 / 1000 - 978307200 = 0.
  return d / 1000.0 - kUnixToReference;
}

// The inverse of LXParseRecordTime for a pattern of choice; empty when the formatter cannot be
// built.
std::u16string LXFormatRecordTime(double seconds, const char *pattern) {
  icu::SimpleDateFormat *f = formatter(pattern, "ja_JP@calendar=gregorian");
  if (!f) return u"";
  icu::UnicodeString out;
  f->format((seconds + kUnixToReference) * 1000.0, out);
  return fromUnicode(out);
}

std::u16string LXDateTransformer(const std::u16string &value) {
  return LXDateTransformer(value, static_cast<double>(::time(nullptr)) - kUnixToReference);
}

// Turns a record time into text for display, relative to now in seconds from 2001. A value that is
// not fourteen units long or does not parse comes back unchanged.
std::u16string LXDateTransformer(const std::u16string &value, double now) {
  if (value.size() != 14) return value;
  auto date = LXParseRecordTime(value);
  if (!date) return value;
  auto local = [](double refSeconds) {
    time_t t = static_cast<time_t>(refSeconds + kUnixToReference);
    struct tm tm {};
    localtime_r(&t, &tm);
    return tm;
  };
  // Yesterday is the local day of the instant 86400 seconds before now.
  struct tm d = local(*date), today = local(now), yesterday = local(now - 86400);
  auto sameDay = [](const struct tm &a, const struct tm &b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
  };
  char buf[64];
  // Only the calendar day counts, not the distance: at 00:10 a time of 23:50 twenty minutes
  // earlier is already yesterday's.
  if (sameDay(d, today) || sameDay(d, yesterday)) {
    std::u16string word = LXLocalizedString(sameDay(d, today) ? "Today" : "Yesterday");
    std::snprintf(buf, sizeof buf, " %02d:%02d", d.tm_hour, d.tm_min);
    return word + LXUTF16(buf);
  }
  std::string format = LXUTF8(LXLocalizedString("%04d/%02d/%02d %02d:%02d"));
  // Only the five numbers of the key's own format are accepted.
  if (format.find("%s") != std::string::npos || format.find('%') == std::string::npos) format = "%04d/%02d/%02d %02d:%02d";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // struct tm counts years from 1900 and months from 0, hence the two additions.
  std::snprintf(buf, sizeof buf, format.c_str(), d.tm_year + 1900, d.tm_mon + 1, d.tm_mday, d.tm_hour, d.tm_min);
#pragma GCC diagnostic pop
  return LXUTF16(buf);
}

// ---------------------------------------------------------------------------------------

namespace {
// "%u" of a type without a detour through a narrow string.
struct TypeDigits {
  // Five digits for 65535 at most, and a zero at the end, which the conversion to a string view
  // relies on.
  char16_t text[6] = {};
  explicit TypeDigits(uint16_t type) {
    char16_t reversed[5];
    size_t n = 0;
    unsigned v = type;
    // The loop body runs at least once, so type 0 gives "0" and not an empty text.
    do {
      reversed[n++] = static_cast<char16_t>(u'0' + v % 10);
      v /= 10;
    } while (v);
    for (size_t i = 0; i < n; ++i) text[i] = reversed[n - 1 - i];
  }
};
using Texts = std::optional<std::u16string_view>[LXRecord::kFieldCount];
}  // namespace

// The keys one after another in one text, each folded.
struct LXRecord::FoldedKeys {
  std::u16string text;
  uint32_t ends[6] = {};   // end of key i in text
  uint8_t count = 0;       // keys
  uint8_t hinshiEnd = 2;   // keys [2, hinshiEnd) are those of hinshiSearchKeys
  bool hasComment = false;  // the last key is the comment
  // Key i lies between the end of the key before it and its own: for "ab" and "c" the ends are 2
  // and 3, so key 1 is the text from 2 to 3.
  std::u16string_view key(size_t i) const {
    const uint32_t b = i ? ends[i - 1] : 0;
    return std::u16string_view(text).substr(b, ends[i] - b);
  }
};

LXRecord::LXRecord(uint16_t type, const char16_t *yomi, const char16_t *hyoki, const char16_t *hinshi,
                   const char16_t *time)
    : LXRecord(type, yomi, hyoki, hinshi, time, nullptr) {}

LXRecord::LXRecord(uint16_t type, const char16_t *yomi, const char16_t *hyoki, const char16_t *hinshi,
                   const char16_t *time, const char16_t *comment) {
  // The texts are only views; digits has to live until makeBlock has copied it.
  const TypeDigits digits(type);
  Texts texts;
  texts[kYomiField] = view(yomi);
  texts[kHyokiField] = view(hyoki);
  texts[kHinshiField] = view(hinshi);
  texts[kCommentField] = view(comment);
  texts[kTypeField] = std::u16string_view(digits.text);
  texts[kTimeField] = view(time);
  m_block = makeBlock(texts);
}

// Leaves comment and time absent, which is not the same as empty. The three strings are always
// present, even when empty.
LXRecord::LXRecord(uint16_t type, std::u16string yomi, std::u16string hyoki, std::u16string hinshi) {
  const TypeDigits digits(type);
  Texts texts;
  texts[kYomiField] = yomi;
  texts[kHyokiField] = hyoki;
  texts[kHinshiField] = hinshi;
  texts[kTypeField] = std::u16string_view(digits.text);
  m_block = makeBlock(texts);
}

// Sum of the present fields in UTF-16 units. placeBlock counts its ends in 32 bits, so a longer
// sum must be refused before memory is taken.
size_t LXRecord::textLength(const std::optional<std::u16string_view> (&texts)[kFieldCount]) {
  size_t length = 0;
  for (const auto &t : texts) length += t ? t->size() : 0;
  if (length > UINT32_MAX) throw std::length_error("LXRecord");
  return length;
}

// One allocation holds the header and all texts. The null slab tells release to give it back with
// operator delete.
const LXRecord::Block *LXRecord::makeBlock(const std::optional<std::u16string_view> (&texts)[kFieldCount]) {
  return placeBlock(::operator new(sizeof(Block) + textLength(texts) * sizeof(char16_t)), texts, nullptr);
}

// The memory must have room for the header and textLength units and be aligned for a Block. The
// fields are copied end to end: "ab", absent, "c" give the ends 2, 2, 3.
const LXRecord::Block *LXRecord::placeBlock(void *memory, const std::optional<std::u16string_view> (&texts)[kFieldCount],
                                            Slab *slab) {
  auto *b = new (memory) Block;
  b->slab = slab;
  auto *out = const_cast<char16_t *>(b->chars());
  uint32_t end = 0;
  for (size_t f = 0; f < kFieldCount; ++f) {
    // An absent field gets the end of the one before it, just as an empty one does; only its bit
    // in present tells the two apart.
    if (texts[f]) {
      std::copy(texts[f]->begin(), texts[f]->end(), out + end);
      end += static_cast<uint32_t>(texts[f]->size());
      b->present |= static_cast<uint8_t>(1u << f);
    }
    b->ends[f] = end;
  }
  if (texts[kTypeField]) {
    // The leading decimal digits; none reads as 0.
    unsigned long v = 0;
    for (char16_t c : *texts[kTypeField]) {
      if (c < u'0' || c > u'9') break;
      v = v * 10 + (c - u'0');
      // Stops long digit strings from overflowing. The number is then cut to its low 16 bits, so
      // "65537" is read as type 1.
      if (v > 0xFFFFFFFFul) break;
    }
    b->type = static_cast<uint16_t>(v);
  }
  return b;
}

// The blocks' memory follows the header; the slab goes with its last holder (each block in
// it and the pool filling it). Large slabs are mapped whole, in huge pages where the system
// gives them, and populated at once: a read of many records takes few page faults.
struct LXRecord::Slab {
  // Starts at 1 for the pool that fills the slab; each block placed in it adds one.
  std::atomic<size_t> holders{1};
  size_t mapped = 0;  // bytes of the mapping, 0 for an allocation
  // The two members' size rounded up to a Block's alignment, so that the first block is aligned:
  // 16 bytes of members with an alignment of 8 give (16 + 7) / 8 * 8 = 16.
  static constexpr size_t kHeader = (sizeof(std::atomic<size_t>) + sizeof(size_t) + alignof(Block) - 1) /
                                    alignof(Block) * alignof(Block);
  static constexpr size_t kMapped = size_t(2) << 20;  // a huge page

  // A slab of at least size bytes.
  static Slab *make(size_t size) {
    // Other sizes, and a mapping that fails, fall through to the plain allocation at the end.
    if (size == kMapped) {
      // Twice the size, cut to a huge page's alignment.
      void *area = ::mmap(nullptr, 2 * kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (area != MAP_FAILED) {
        const auto start = reinterpret_cast<uintptr_t>(area);
        // Rounds up to the next multiple of 2 MiB. A mapping that starts 1 MiB past such a
        // multiple loses 1 MiB in front and 1 MiB behind, which leaves exactly 2 MiB.
        const uintptr_t aligned = (start + kMapped - 1) & ~(uintptr_t(kMapped) - 1);
        if (aligned > start) ::munmap(area, aligned - start);
        if (aligned + kMapped < start + 2 * kMapped)
          ::munmap(reinterpret_cast<void *>(aligned + kMapped), start + 2 * kMapped - aligned - kMapped);
        void *memory = reinterpret_cast<void *>(aligned);
        ::madvise(memory, kMapped, MADV_HUGEPAGE);
        ::madvise(memory, kMapped, MADV_POPULATE_WRITE);  // older systems fault page by page
        Slab *s = new (memory) Slab;
        s->mapped = kMapped;
        return s;
      }
    }
    return new (::operator new(size)) Slab;
  }
  // Gives up one hold, and the last one frees the memory. Acquire and release order make the other
  // threads' last uses of the slab happen before that.
  static void drop(Slab *s) {
    if (s->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Read before the destructor ends the object that holds it.
    const size_t mapped = s->mapped;
    s->~Slab();
    if (mapped) ::munmap(s, mapped);
    else ::operator delete(s);
  }
};

// Records made by the pool may outlive it; their blocks keep the slab.
LXRecordPool::~LXRecordPool() {
  if (m_slab) LXRecord::Slab::drop(m_slab);
}

// Makes a record whose block lies in the pool's current slab, which saves an allocation for each
// record. The pool's members change without a lock, so calls on one pool must not overlap, while
// the records may be released on other threads.
LXRecord LXRecordPool::make(uint16_t type, std::u16string_view yomi, std::u16string_view hyoki,
                            std::u16string_view hinshi, std::u16string_view time,
                            std::optional<std::u16string_view> comment) {
  using Slab = LXRecord::Slab;
  const TypeDigits digits(type);
  Texts texts;
  texts[LXRecord::kYomiField] = yomi;
  texts[LXRecord::kHyokiField] = hyoki;
  texts[LXRecord::kHinshiField] = hinshi;
  texts[LXRecord::kCommentField] = comment;
  texts[LXRecord::kTypeField] = std::u16string_view(digits.text);
  texts[LXRecord::kTimeField] = time;
  constexpr size_t kAlign = alignof(LXRecord::Block);
  // Rounded up to the alignment, so that the next block starts aligned as well.
  const size_t bytes =
      (sizeof(LXRecord::Block) + LXRecord::textLength(texts) * sizeof(char16_t) + kAlign - 1) / kAlign * kAlign;
  if (!m_slab || m_used + bytes > m_size) {
    // Each slab twice the last, from 64 KiB to a huge page.
    const size_t size = std::max(m_size ? std::min(2 * m_size, Slab::kMapped) : size_t(64) << 10, Slab::kHeader + bytes);
    // Made before the old slab is dropped, so a failed allocation leaves the pool as it was.
    Slab *fresh = Slab::make(size);
    if (m_slab) Slab::drop(m_slab);
    m_slab = fresh;
    m_used = Slab::kHeader;
    m_size = size;
  }
  void *memory = reinterpret_cast<char *>(m_slab) + m_used;
  m_used += bytes;
  // Relaxed is enough, since the pool's own hold keeps the count above zero.
  m_slab->holders.fetch_add(1, std::memory_order_relaxed);
  return LXRecord(LXRecord::placeBlock(memory, texts, m_slab));
}

// Gives up one reference. The last one frees the folded keys, then the header, then either its
// hold on the slab or its own allocation.
void LXRecord::release(const Block *b) {
  if (!b || b->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const FoldedKeys *folded = b->folded.load(std::memory_order_acquire);
  // The marker of selfFolded is a static object and must not be deleted.
  if (folded != selfFolded()) delete folded;
  // Taken out before the block is destroyed.
  Slab *slab = b->slab;
  b->~Block();
  if (slab) Slab::drop(slab);
  else ::operator delete(const_cast<Block *>(b));
}

// Copies share the text block and only count it, while the rarely used extras are copied for each
// record. Relaxed counting is enough because o holds a reference.
LXRecord::LXRecord(const LXRecord &o)
    : VoValidatedWord(o), m_block(o.m_block), m_extra(o.m_extra ? std::make_unique<Extra>(*o.m_extra) : nullptr) {
  if (m_block) m_block->refs.fetch_add(1, std::memory_order_relaxed);
}

// Leaves o without a block, which release accepts.
LXRecord::LXRecord(LXRecord &&o) noexcept
    : VoValidatedWord(o), m_block(std::exchange(o.m_block, nullptr)), m_extra(std::move(o.m_extra)) {}

LXRecord &LXRecord::operator=(const LXRecord &o) {
  if (this == &o) return *this;
  if (o.m_block) o.m_block->refs.fetch_add(1, std::memory_order_relaxed);
  release(std::exchange(m_block, o.m_block));
  m_extra = o.m_extra ? std::make_unique<Extra>(*o.m_extra) : nullptr;
  return *this;
}

LXRecord &LXRecord::operator=(LXRecord &&o) noexcept {
  if (this == &o) return *this;
  // Empties o first, then takes its block and releases the former one.
  release(std::exchange(m_block, std::exchange(o.m_block, nullptr)));
  m_extra = std::move(o.m_extra);
  return *this;
}

LXRecord::~LXRecord() { release(m_block); }

// Made on first use, so a record without an error, index or the like pays only for a pointer.
LXRecord::Extra &LXRecord::extra() {
  if (!m_extra) m_extra = std::make_unique<Extra>();
  return *m_extra;
}

const std::optional<LXError> &LXRecord::error() const {
  // One constant empty value for all records without extras, since the method returns a reference.
  static const std::optional<LXError> kNone;
  return m_extra ? m_extra->error : kNone;
}

const std::optional<LXError> &LXRecord::nlpError() const {
  static const std::optional<LXError> kNone;
  return m_extra ? m_extra->nlpError : kNone;
}

// Replaces one field by building a whole new block, so copies of the record keep their old text.
// Since the folded keys hang on the block, the change also leaves outdated ones behind.
void LXRecord::set(Field f, std::optional<std::u16string_view> value) {
  if (!value && !has(f)) return;
  // A new block: the old one may be shared, and value may lie in it.
  Texts texts;
  for (size_t i = 0; i < kFieldCount; ++i) texts[i] = storedValue(static_cast<Field>(i));
  texts[f] = value;
  // makeBlock runs first and copies every view; only then may the old block go.
  release(std::exchange(m_block, makeBlock(texts)));
}

// A null s equals an absent or empty field. An s that is empty but not null equals only a field
// that is present.
bool LXRecord::equalsBuffer(Field f, const char16_t *s) const {
  if (!s) return !has(f) || m_block->field(f).empty();
  return has(f) && m_block->field(f) == std::u16string_view(s);
}

namespace {
// Indexed by Field, so the order must be that of the enumeration.
constexpr const char *kFieldKeys[LXRecord::kFieldCount] = {kLXRecordYomiKey,    kLXRecordHyokiKey, kLXRecordHinshiKey,
                                                           kLXRecordCommentKey, kLXRecordTypeKey,  kLXRecordTimeKey};
}

std::optional<LXRecord::Field> LXRecord::fieldForKey(const std::string &key) {
  for (size_t f = 0; f < kFieldCount; ++f)
    if (key == kFieldKeys[f]) return static_cast<Field>(f);
  return std::nullopt;
}

const char *LXRecord::keyOfField(Field field) { return field < kFieldCount ? kFieldKeys[field] : nullptr; }

// Returns the table's own constant, which outlives the string passed in.
const char *LXRecord::namedKey(const std::string &key) {
  auto f = fieldForKey(key);
  return f ? kFieldKeys[*f] : nullptr;
}

std::optional<std::u16string_view> LXRecord::storedValue(const char *key) const {
  auto f = key ? fieldForKey(key) : std::nullopt;
  return f ? storedValue(*f) : std::nullopt;
}

// An unknown key gives no value and a warning in the log; setValueForKey treats it the same way
// and changes nothing.
LXRecord::Text LXRecord::valueForKey(const std::string &key) const {
  if (auto f = fieldForKey(key)) return get(*f);
  ZvLog(ZvLogWarning, "LXRecord", "undefined key = %s", key.c_str());
  return std::nullopt;
}

void LXRecord::setValueForKey(const std::string &key, const Text &value) {
  if (auto f = fieldForKey(key)) return set(*f, value);
  ZvLog(ZvLogWarning, "LXRecord", "undefined key = %s", key.c_str());
}

void LXRecord::setType(uint16_t type) {
  const TypeDigits digits(type);
  set(kTypeField, std::u16string_view(digits.text));
}

// Exact values, not a mask: type 3, both 1 and 2, is not editable.
bool LXRecord::isEditable() const {
  switch (type()) {
    case 1: case 2: case 4: case 8: case 512: case 1024: return true;
    default: return false;
  }
}

std::u16string LXRecord::normalizedYomi() const { return VoWordValidation::normalizeYomi(yomi()); }

// Strips the brackets and replaces the two labels that are no part of speech: 【自動】 becomes 自動 and
// then 名詞. An absent or empty label comes back as it is.
LXRecord::Text LXRecord::actualHinshi() const {
  Text label = hinshiValue();
  if (!label || label->empty()) return label;
  std::u16string s = *label;
  if (s.front() == u'【') {
    s.erase(0, 1);
    // The closing bracket goes only where an opening one was removed.
    if (!s.empty() && s.back() == u'】') s.pop_back();
  }
  if (s == u"自動" || s == u"抑制語") return std::u16string(u"名詞");
  return s;
}

// Only types 2 and 8 show something other than the stored label. With 動詞, type 2 gives 抑制語：動詞 and
// type 8 gives 【抑制語：動詞】; 名詞 is left out, and a label that already says 抑制語 is kept.
LXRecord::Text LXRecord::displayHinshi() const {
  uint16_t t = type();
  Text label = hinshiValue();
  if (t != 2 && t != 8) return label;
  std::u16string s = label.value_or(u"");
  if (s == u"抑制語" || s == u"【抑制語】") return s;
  if (s == u"名詞" || s == u"【名詞】") return std::u16string(t == 8 ? u"【抑制語】" : u"抑制語");
  std::u16string actual = actualHinshi().value_or(u"");
  return t == 8 ? u"【抑制語：" + actual + u"】" : u"抑制語：" + actual;
}

bool LXRecord::hasGlyphCharacter() const {
  std::u16string h = hyoki();
  // The bound is written as a sum because size() - 4 would wrap for texts shorter than four units.
  for (size_t i = 0; i + 4 <= h.size(); ++i)
    if (isGlyphAt(h, i)) return true;
  return false;
}

namespace {
// The folding given to every key. foldedKeysContain compares exactly, so the text it looks for
// must have been folded with the same options.
constexpr int kSearchFolding = kZvCaseInsensitive | kZvDiacriticInsensitive;

// Calls key with each key of hinshiSearchKeys in order until it answers true; whether one did.
template <class F>
bool AnyHinshiSearchKey(const LXRecord &r, F &&key) {
  const uint16_t t = r.type();
  // The display label is the stored one but for suppression words.
  std::u16string made;
  // Points into made or into the record's block, so a key is valid only during the call; callers
  // that keep it must copy it.
  std::u16string_view display;
  if (t == 2 || t == 8) {
    made = r.displayHinshi().value_or(u"");
    display = made;
  } else if (auto label = r.storedValue(LXRecord::kHinshiField)) {
    display = *label;
  }
  if (key(display)) return true;
  // The label without its brackets is a key too. Longer than two units, so that 【】 yields no empty
  // key.
  if (display.size() > 2 && display.front() == u'【' && display.back() == u'】' &&
      key(display.substr(1, display.size() - 2)))
    return true;
  // The mask tests for the bits 2 and 8, so types that combine them with others get this key as
  // well. That makes three keys at most.
  return (t & 0xA) && key(std::u16string_view(u"抑制語"));
}

// The same for userSearchKeys.
template <class F>
bool AnyUserSearchKey(const LXRecord &r, F &&key) {
  // Absent fields are passed as empty texts, so yomi is always key 0, hyoki key 1 and the label
  // starts at key 2. Only the comment, which comes last, can be missing.
  if (key(r.storedValue(LXRecord::kYomiField).value_or(std::u16string_view()))) return true;
  if (key(r.storedValue(LXRecord::kHyokiField).value_or(std::u16string_view()))) return true;
  if (AnyHinshiSearchKey(r, key)) return true;
  auto c = r.storedValue(LXRecord::kCommentField);
  return c && key(*c);
}
}  // namespace

std::vector<std::u16string> LXRecord::hinshiSearchKeys() const {
  std::vector<std::u16string> keys;
  AnyHinshiSearchKey(*this, [&](std::u16string_view k) {
    keys.emplace_back(k);
    // False means go on, so every key is collected.
    return false;
  });
  return keys;
}

std::vector<std::u16string> LXRecord::userSearchKeys() const {
  std::vector<std::u16string> keys;
  AnyUserSearchKey(*this, [&](std::u16string_view k) {
    keys.emplace_back(k);
    return false;
  });
  return keys;
}

// The address alone matters: it marks a block whose keys all fold to themselves, which differs
// from null, not yet worked out.
const LXRecord::FoldedKeys *LXRecord::selfFolded() {
  static const FoldedKeys kSelf;
  return &kSelf;
}

// Returns the folded keys of the block, worked out once and shared by all records that hold it, or
// null when folding changes none of them. The record must have a block.
const LXRecord::FoldedKeys *LXRecord::foldedKeys() const {
  const FoldedKeys *known = m_block->folded.load(std::memory_order_acquire);
  if (!known) {
    std::u16string key;
    auto folds = [&](std::u16string_view k) {
      key.assign(k);
      return ZvPredicateFold(key, kSearchFolding) != key;
    };
    std::unique_ptr<FoldedKeys> made;
    // The first pass stops at the first key that folding changes. If there is none, nothing is
    // stored but the marker.
    if (AnyUserSearchKey(*this, folds)) {
      made = std::make_unique<FoldedKeys>();
      // Folding keeps the length of most texts: room for the keys as they are.
      made->text.reserve(m_block->ends[kFieldCount - 1] + 8);
      AnyUserSearchKey(*this, [&](std::u16string_view k) {
        // ends has room for six: yomi, hyoki, three for the label and the comment.
        if (made->count == std::size(made->ends)) return true;
        key.assign(k);
        made->text += ZvPredicateFold(key, kSearchFolding);
        made->ends[made->count++] = static_cast<uint32_t>(made->text.size());
        return false;
      });
      made->hasComment = has(kCommentField);
      // For type 8 with 【動詞】 and a comment there are six keys, so the label's are 2, 3 and 4 and
      // hinshiEnd is 5.
      made->hinshiEnd = static_cast<uint8_t>(made->count - (made->hasComment ? 1 : 0));
    }
    const FoldedKeys *mine = made ? made.get() : selfFolded();
    // The first thread to finish keeps its keys; the others use them.
    if (m_block->folded.compare_exchange_strong(known, mine, std::memory_order_acq_rel, std::memory_order_acquire)) {
      made.release();
      known = mine;
    }
  }
  return known == selfFolded() ? nullptr : known;
}

// Looks for text in the keys that which selects. An empty text is found in every key, but an
// absent single field matches nothing at all.
bool LXRecord::foldedKeysContain(SearchKeys which, std::u16string_view text) const {
  auto contains = [&](std::u16string_view k) { return k.find(text) != std::u16string_view::npos; };
  const Field field = which == SearchKeys::Yomi ? kYomiField : which == SearchKeys::Hyoki ? kHyokiField : kCommentField;
  const bool oneField = which != SearchKeys::User && which != SearchKeys::Hinshi;
  if (oneField && !has(field)) return false;
  if (!m_block) return contains(std::u16string_view());  // the keys of no fields are empty texts
  if (const FoldedKeys *f = foldedKeys()) {
    size_t first = 0, end = f->count;
    // The ranges follow the order in AnyUserSearchKey; a key added or moved there must be moved
    // here too. For the comment the last key is right because its absence was ruled out above.
    if (which == SearchKeys::Hinshi) first = 2, end = f->hinshiEnd;
    else if (which == SearchKeys::Yomi) end = 1;
    else if (which == SearchKeys::Hyoki) first = 1, end = 2;
    else if (which == SearchKeys::Comment) first = f->count - 1u;
    for (size_t i = first; i < end && i < f->count; ++i)
      if (contains(f->key(i))) return true;
    return false;
  }
  // Every key folds to itself: the keys as they are.
  if (oneField) return contains(m_block->field(field));
  return which == SearchKeys::Hinshi ? AnyHinshiSearchKey(*this, contains) : AnyUserSearchKey(*this, contains);
}

// A time that is absent, too short or unreadable counts as kLXDistantPast.
double LXRecord::dateObj() const {
  Text t = time();
  if (!t || t->size() < 14) return kLXDistantPast;
  return LXParseRecordTime(*t).value_or(kLXDistantPast);
}

LXRecord::Text LXRecord::formattedDate() const {
  Text t = time();
  if (!t) return std::nullopt;
  return LXDateTransformer(*t);
}

// Compares the first eight characters with the local day of date: "20240315101500" lies on
// "20240315". The time is not parsed for this.
bool LXRecord::isOnTheDate(double date) const {
  Text t = time();
  if (!t) return false;
  std::u16string day = LXFormatRecordTime(date, "yyyyMMdd");
  // An empty day, from a formatter that failed, would otherwise match every record.
  return !day.empty() && t->compare(0, day.size(), day) == 0;
}

bool LXRecord::isOnTheDay(const std::string &word) const {
  return isOnTheDay(word, static_cast<double>(::time(nullptr)) - kUnixToReference);
}

// Knows only the words today and yesterday; others match nothing. now is in seconds from 2001.
bool LXRecord::isOnTheDay(const std::string &word, double now) const {
  if (word == "today") return isOnTheDate(now);
  if (word == "yesterday") return isOnTheDate(now - 86400);
  return false;
}

VoAttributedString LXWordTransformer(const std::u16string &value) {
  return attributedStringWithGlyphInfoString(value, nullptr);
}

std::u16string LXWordTransformerReverse(const VoAttributedString &value) { return value.flattenGlyphInfoString(); }

VoAttributedString LXRecord::attributedHyoki() const { return LXWordTransformer(hyoki()); }

// Lengths are in UTF-16 units, so a glyph character of four units uses up four of the 64. The
// comment alone may be empty or absent.
bool LXRecord::isValid() const {
  size_t y = yomi().size(), h = hyoki().size(), p = hinshi().size(), c = comment().value_or(u"").size();
  return y >= 1 && y <= 64 && h >= 1 && h <= 64 && p >= 1 && p <= 8 && c <= 64;
}

namespace {
using Stored = std::optional<std::u16string_view>;
// Two absent fields are equal, but an absent one is not equal to an empty one.
bool sameField(const Stored &a, const Stored &b) { return a ? b && *a == *b : !b; }
}  // namespace

// Ignores the comment, and the time as well except for types 64 and 128, where records that differ
// only in time are different ones.
bool LXRecord::isEqualToRecord(const LXRecord &o) const {
  if (type() != o.type() || !sameField(storedValue(kYomiField), o.storedValue(kYomiField)) ||
      !sameField(storedValue(kHyokiField), o.storedValue(kHyokiField)) ||
      !sameField(storedValue(kHinshiField), o.storedValue(kHinshiField)))
    return false;
  if (type() == 64 || type() == 128) return sameField(storedValue(kTimeField), o.storedValue(kTimeField));
  return true;
}

// Stricter than isEqualToRecord: comment and time count for every type. A missing comment equals
// an empty one.
bool LXRecord::isCompleteEqual(const LXRecord &o) const {
  auto orEmpty = [](const Stored &s) { return s.value_or(std::u16string_view()); };
  if (type() != o.type() || !sameField(storedValue(kYomiField), o.storedValue(kYomiField)) ||
      !sameField(storedValue(kHyokiField), o.storedValue(kHyokiField)) ||
      !sameField(storedValue(kHinshiField), o.storedValue(kHinshiField)) ||
      orEmpty(storedValue(kCommentField)) != orEmpty(o.storedValue(kCommentField)))
    return false;
  // Equal times are equal dates without parsing them.
  if (sameField(storedValue(kTimeField), o.storedValue(kTimeField))) return true;
  // Different texts may still name the same time.
  return timeIntervalSinceReferenceDate() == o.timeIntervalSinceReferenceDate();
}

int LXRecord::compareByYomi(const LXRecord &o) const {
  // 64 units and a terminating zero, so longer yomi are compared by their first 64 units only.
  QELUniChar a[65] = {}, b[65] = {};
  if (auto y = storedValue(kYomiField)) std::copy_n(y->begin(), std::min<size_t>(y->size(), 64), a);
  if (auto y = o.storedValue(kYomiField)) std::copy_n(y->begin(), std::min<size_t>(y->size(), 64), b);
  return QDMCmpYomi(a, b);
}

// Orders by UTF-16 code unit, not by language, and reduces the result to -1, 0 or 1.
int LXRecord::compareByHyoki(const LXRecord &o) const {
  int c = hyoki().compare(o.hyoki());
  return c < 0 ? -1 : c > 0;
}

std::u16string LXRecord::description() const {
  char type4[8];
  // At least four hex digits: type 512 shows as 0200.
  std::snprintf(type4, sizeof type4, "%04X", type());
  return u"[" + LXUTF16(type4) + u", " + yomi() + u"/" + hyoki() + u"/" + hinshi() + u"]";
}

// Doubles inner quotes and then puts the whole text in quotes: a"b becomes "a""b". A comma alone
// also leads to quotes. Empty text stays empty even with force.
std::u16string LXRecord::quotedString(const std::u16string &s, bool force) {
  if (s.empty()) return s;
  if (s.find(u'"') != std::u16string::npos) {
    std::u16string out = u"\"";
    for (char16_t c : s) {
      if (c == u'"') out += u'"';
      out += c;
    }
    return out + u"\"";
  }
  if (force || s.find(u',') != std::u16string::npos) return u"\"" + s + u"\"";
  return s;
}

// Writes the record as one line of the given export form, with the display label in place of the
// stored one. No value means that the form is unknown or cannot hold the record.
std::optional<std::u16string> LXRecord::descriptionForType(int form, bool withNewline) const {
  std::u16string r = yomi(), h = hyoki(), label = displayHinshi().value_or(u"");
  switch (form) {
    case kLXExportRTF:
    case kLXExportUnicodeText: {
      std::u16string line = quotedString(r, false) + u"\t" + quotedString(h, false) + u"\t" + quotedString(label, false);
      std::u16string c = comment().value_or(u"");
      // An empty comment adds no column, so a line has three or four.
      if (!c.empty()) line += u"\t" + quotedString(c, false);
      return withNewline ? line + u"\n" : line;
    }
    case kLXExportClassicText: {
      // This form looks its label up under "SJLP", ends lines with a carriage return and leaves
      // the comment out.
      std::u16string classic = LXLocalizedString(LXUTF8(label), "SJLP");
      std::u16string line = quotedString(r, false) + u"\t" + quotedString(h, false) + u"\t" + quotedString(classic, false);
      return withNewline ? line + u"\r" : line;
    }
    case kLXExportJISX4062: {
      // Sized for 64, 64 and 8 units with a terminating zero each. A record beyond these limits is
      // refused, not shortened.
      QELUniChar outR[65] = {}, outH[65] = {}, outN[9] = {};
      std::u16string r64 = r.substr(0, 64), h64 = h.substr(0, 64), l8 = label.substr(0, 8);
      if (r.size() > 64 || h.size() > 64 || label.size() > 8) return std::nullopt;
      if (QDMChangeWordForm(1, reinterpret_cast<const QELUniChar *>(r64.c_str()),
                            reinterpret_cast<const QELUniChar *>(h64.c_str()),
                            reinterpret_cast<const QELUniChar *>(l8.c_str()), outR, outH, outN) != 0)
        return std::nullopt;
      auto str = [](const QELUniChar *p) { return std::u16string(reinterpret_cast<const char16_t *>(p)); };
      std::u16string line = quotedString(str(outR), true) + u"," + quotedString(str(outH), true) + u"," +
                            quotedString(str(outN), true);
      return withNewline ? line + u"\n" : line;
    }
    default:
      return std::nullopt;
  }
}

// Records that yield no line in this form are left out without notice.
std::u16string LXRecord::descriptionForType(int form, const std::vector<LXRecord> &records) {
  std::u16string out;
  for (const LXRecord &r : records)
    if (auto line = r.descriptionForType(form)) out += *line;
  return out;
}

// ---------------------------------------------------------------------------------------
// Archive

namespace {
// The archived form of one record: its present fields as strings under their keys, inside a
// dictionary named "dictionary". Absent fields are not written, so they are absent again after
// reading.
ZvPlistValue recordValue(const LXRecord &r) {
  ZvPlistValue fields = ZvPlistValue::dictionary();
  // The fields in the order of their keys' names.
  for (LXRecord::Field f : {LXRecord::kCommentField, LXRecord::kHinshiField, LXRecord::kHyokiField,
                            LXRecord::kTimeField, LXRecord::kTypeField, LXRecord::kYomiField})
    if (auto v = r.storedValue(f)) fields.set(LXRecord::keyOfField(f), ZvPlistValue::string(LXUTF8(std::u16string(*v))));
  if (r.error()) fields.set(kLXRecordErrorKey, ZvPlistValue::integer(r.status()));
  if (r.nlpError()) fields.set(kLXRecordNlpErrorKey, ZvPlistValue::integer(r.nlpStatus()));
  if (r.index()) fields.set(kLXRecordIndexKey, ZvPlistValue::integer(*r.index()));
  ZvPlistValue root = ZvPlistValue::dictionary();
  root.set("dictionary", fields);
  return root;
}

// The reverse of recordValue. Without the inner dictionary there is no record; a string under an
// unknown key is only logged by setValueForKey, and values of other kinds are skipped.
std::optional<LXRecord> recordFromValue(const ZvPlistValue &root) {
  const ZvPlistValue *fields = root.get("dictionary");
  if (!fields || !fields->dictionaryValue()) return std::nullopt;
  LXRecord r;
  for (const auto &[k, v] : *fields->dictionaryValue()) {
    int64_t n = 0;
    // Error and index entries count only as integers, and they are cut to 32 bits.
    if (k == kLXRecordErrorKey && v.integerValue(&n)) r.setStatus(static_cast<int32_t>(n));
    else if (k == kLXRecordNlpErrorKey && v.integerValue(&n)) r.setNlpStatus(static_cast<int32_t>(n));
    else if (k == kLXRecordIndexKey && v.integerValue(&n)) r.setIndex(static_cast<uint32_t>(n));
    else if (v.stringValue()) r.setValueForKey(k, LXUTF16(*v.stringValue()));
  }
  return r;
}
}  // namespace

std::vector<uint8_t> LXRecord::archive() const {
  std::vector<uint8_t> out;
  ZvPlistSerialize(recordValue(*this), ZvPlistFormat::Binary, &out);
  return out;
}

// Bytes that are no property list, or hold no record dictionary, give no value.
std::optional<LXRecord> LXRecord::unarchive(const std::vector<uint8_t> &bytes) {
  ZvPlistValue v;
  if (!ZvPlistParse(bytes.data(), bytes.size(), &v)) return std::nullopt;
  return recordFromValue(v);
}

std::vector<uint8_t> LXRecord::archiveRecords(const std::vector<LXRecord> &records) {
  // Each element has the same form that archive writes for a single record.
  ZvPlistValue::Array array;
  for (const LXRecord &r : records) array.push_back(recordValue(r));
  std::vector<uint8_t> out;
  ZvPlistSerialize(ZvPlistValue::array(std::move(array)), ZvPlistFormat::Binary, &out);
  return out;
}

// All or nothing: one element that is no record makes the whole result empty of a value, whereas
// an empty array gives an empty list.
std::optional<std::vector<LXRecord>> LXRecord::unarchiveRecords(const std::vector<uint8_t> &bytes) {
  ZvPlistValue v;
  if (!ZvPlistParse(bytes.data(), bytes.size(), &v) || !v.arrayValue()) return std::nullopt;
  std::vector<LXRecord> out;
  for (const ZvPlistValue &e : *v.arrayValue()) {
    auto r = recordFromValue(e);
    if (!r) return std::nullopt;
    out.push_back(std::move(*r));
  }
  return out;
}
