/*
 * Converts between ZvPlistValue trees and libplist nodes, and reads and writes the files that hold
 * them. Reading goes from ZvPlistReadFile to ZvPlistParse, which screens binary input for NUL
 * strings and excessive unfolding before libplist sees it, and then copies the nodes out with
 * fromNode. Writing goes the other way: ZvPlistSerialize refuses embedded NULs, builds nodes with
 * toNode and lets libplist encode them, and ZvPlistWriteFile replaces the file with the result.
 * The only state kept between calls is the mutex-guarded set of paths already cleared of
 * leftovers.
 */
#include "ZvPlist.h"

#include "ZvDurable.h"
#include "ZvUnicode.h"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// 67,108,864 bytes, which also keeps the casts of a length to libplist's 32-bit sizes exact.
constexpr size_t kMaxInput = 64u << 20;
// Bounds the recursion of fromNode and of Unfold; the top value is at depth 0, so depth 256 is
// still accepted and 257 is not.
constexpr int kMaxDepth = 256;

// plist_free releases a node with all its children, so a Node may own only a tree that has no
// parent.
struct PlistDeleter {
  void operator()(void *p) const { plist_free(static_cast<plist_t>(p)); }
};
using Node = std::unique_ptr<void, PlistDeleter>;

// n must be at most 8, since more bytes would push the first ones out of the result; callers check
// sizes taken from a file first. The bytes 01 2C give 300.
uint64_t BigEndian(const uint8_t *p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// libplist keeps a date as a real number of seconds since 2001 but hands it out and takes
// it in as 32-bit seconds, which wrap after 2069. A binary list of the date alone carries
// the real value both ways: marker 0x33 and the 8-byte big-endian double.
bool dateSeconds(plist_t node, double *out) {
  char *buf = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &buf, &length);
  if (!buf) return false;
  std::unique_ptr<char, void (*)(char *)> owned(buf, plist_to_bin_free);
  const auto *p = reinterpret_cast<const uint8_t *>(buf);
  // The smallest possible list here is 49 bytes: 8 of header, 9 for the date object and 32 of
  // trailer.
  if (length < 8 + 9 + 32) return false;
  const uint8_t *trailer = p + length - 32;
  const size_t offsetSize = trailer[6];
  const uint64_t count = BigEndian(trailer + 8, 8), top = BigEndian(trailer + 16, 8);
  const uint64_t table = BigEndian(trailer + 24, 8);
  // The bounds are tested by subtraction and division, because adding or multiplying 64-bit
  // numbers from the trailer could wrap and pass.
  if (offsetSize == 0 || offsetSize > 8 || top >= count || table > length - 32 ||
      count > (length - 32 - table) / offsetSize)
    return false;
  const uint64_t at = BigEndian(p + table + top * offsetSize, offsetSize);
  // The marker and its 8 bytes of payload must both fit, hence 9 bytes before the end.
  if (at > length - 9 || p[at] != 0x33) return false;
  const uint64_t bits = BigEndian(p + at + 1, 8);
  std::memcpy(out, &bits, sizeof *out);
  return true;
}

Node dateNode(double seconds) {
  // Bytes 0 to 7 are the header, 8 the marker, 9 to 16 the double, 17 the offset table and 18 to
  // 49 the trailer. Bytes not set below stay zero, which also makes object 0 the top one.
  uint8_t b[8 + 9 + 1 + 32] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x33};
  uint64_t bits = 0;
  std::memcpy(&bits, &seconds, sizeof bits);
  for (int i = 0; i < 8; ++i) b[9 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  b[17] = 8;        // the offset table: the date at 8
  b[18 + 6] = 1;    // offset size
  b[18 + 7] = 1;    // reference size
  b[18 + 15] = 1;   // one object, the top one 0
  b[18 + 31] = 17;  // the offset table's place
  plist_t node = nullptr;
  plist_from_bin(reinterpret_cast<const char *>(b), sizeof b, &node);
  if (node && plist_get_node_type(node) != PLIST_DATE) {
    plist_free(node);
    node = nullptr;
  }
  return Node(node);
}

// Dates written: years 1 to 9999, as the XML form spells them.
constexpr double kFirstDate = -63113904000.0;  // 0001-01-01T00:00:00Z
// An exclusive bound: 252423993599.5 still lies in the year 9999 and is accepted.
constexpr double kPastLastDate = 252423993600.0;  // 10000-01-01T00:00:00Z

// Copies a node and its children into plain values. out is assigned only on success, and one child
// that fails, is too deep or has a type without a case here makes the whole conversion fail.
bool fromNode(plist_t node, int depth, ZvPlistValue *out) {
  if (!node || depth > kMaxDepth) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t v = 0;
      plist_get_bool_val(node, &v);
      *out = ZvPlistValue::boolean(v != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      // Integers cross the library as unsigned 64-bit patterns, and toNode casts the other way: -5
      // travels as 18446744073709551611 and comes back as -5.
      plist_get_uint_val(node, &v);
      *out = ZvPlistValue::integer(static_cast<int64_t>(v));
      return true;
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      *out = ZvPlistValue::real(v);
      return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t length = 0;
      const char *p = plist_get_string_ptr(node, &length);
      *out = ZvPlistValue::string(p ? std::string(p, static_cast<size_t>(length)) : std::string());
      return true;
    }
    case PLIST_DATE: {
      double seconds = 0;
      if (!dateSeconds(node, &seconds)) return false;
      *out = ZvPlistValue::date(seconds);
      return true;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char *p = plist_get_data_ptr(node, &length);
      ZvPlistValue::Data d;
      if (p && length) d.assign(reinterpret_cast<const uint8_t *>(p), reinterpret_cast<const uint8_t *>(p) + length);
      *out = ZvPlistValue::data(std::move(d));
      return true;
    }
    case PLIST_ARRAY: {
      ZvPlistValue::Array items;
      uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        ZvPlistValue item;
        if (!fromNode(plist_array_get_item(node, i), depth + 1, &item)) return false;
        items.push_back(std::move(item));
      }
      *out = ZvPlistValue::array(std::move(items));
      return true;
    }
    case PLIST_DICT: {
      ZvPlistValue dict = ZvPlistValue::dictionary();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return false;
      bool ok = true;
      for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null value marks the end of the dictionary. The key is allocated for each item, so it
        // is freed on this path as well as after use.
        if (!value) {
          std::free(key);
          break;
        }
        ZvPlistValue v;
        ok = key && fromNode(value, depth + 1, &v);
        if (ok) dict.set(key, std::move(v));
        std::free(key);
        if (!ok) break;
      }
      // Both ways out of the loop are breaks, so the iterator is released after a failure too.
      std::free(it);
      if (ok) *out = std::move(dict);
      return ok;
    }
    default:
      return false;
  }
}

// Builds the library's tree for a value. An empty Node means failure and passes up through the
// containers, whose own Node frees whatever was already attached.
Node toNode(const ZvPlistValue &v, ZvPlistFormat format) {
  using T = ZvPlistValue::Type;
  switch (v.type()) {
    case T::Boolean: {
      double d = 0;
      v.numberValue(&d);
      return Node(plist_new_bool(d != 0));
    }
    case T::Integer: {
      int64_t i = 0;
      v.integerValue(&i);
      return Node(plist_new_uint(static_cast<uint64_t>(i)));
    }
    case T::Real: {
      double d = 0;
      v.numberValue(&d);
      return Node(plist_new_real(d));
    }
    case T::String:
      return Node(plist_new_string(v.stringValue()->c_str()));
    case T::Date: {
      double s = v.dateValue();
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // too.
      if (!(s >= kFirstDate && s < kPastLastDate)) return {};
      // XML keeps whole seconds; the library would round an earlier date's up.
      return dateNode(format == ZvPlistFormat::XML ? std::floor(s) : s);
    }
    case T::Data: {
      const auto *d = v.dataValue();
      return Node(plist_new_data(reinterpret_cast<const char *>(d->data()), d->size()));
    }
    case T::Array: {
      Node a(plist_new_array());
      for (const ZvPlistValue &item : *v.arrayValue()) {
        Node n = toNode(item, format);
        if (!n) return {};
        // The array owns the item from here on; without release the item would be freed twice. The
        // dictionary case does the same.
        plist_array_append_item(a.get(), n.release());
      }
      return a;
    }
    case T::Dictionary: {
      Node d(plist_new_dict());
      for (const auto &[key, item] : *v.dictionaryValue()) {
        Node n = toNode(item, format);
        if (!n) return {};
        plist_dict_set_item(d.get(), key.c_str(), n.release());
      }
      return d;
    }
    case T::Null:
      break;
  }
  return {};
}

// toNode passes strings and keys as C strings, which end at the first NUL, so "a", NUL, "b" would
// be written as "a". Serialising therefore runs this check first.
bool hasEmbeddedNul(const ZvPlistValue &v) {
  if (const std::string *s = v.stringValue()) return s->find('\0') != std::string::npos;
  if (const auto *a = v.arrayValue()) {
    for (const auto &item : *a)
      if (hasEmbeddedNul(item)) return true;
  }
  if (const auto *d = v.dictionaryValue()) {
    for (const auto &[key, item] : *d)
      if (key.find('\0') != std::string::npos || hasEmbeddedNul(item)) return true;
  }
  return false;
}

}  // namespace

// Integers beyond 2^53 may be rounded in a double; integerValue keeps them exact. On false, out is
// left as it was.
bool ZvPlistValue::numberValue(double *out) const {
  if (const bool *b = std::get_if<1>(&m_value)) *out = *b ? 1 : 0;
  else if (const int64_t *i = std::get_if<2>(&m_value)) *out = static_cast<double>(*i);
  else if (const double *d = std::get_if<3>(&m_value)) *out = *d;
  else return false;
  return true;
}

bool ZvPlistValue::integerValue(int64_t *out) const {
  if (const bool *b = std::get_if<1>(&m_value)) *out = *b ? 1 : 0;
  else if (const int64_t *i = std::get_if<2>(&m_value)) *out = *i;
  else if (const double *d = std::get_if<3>(&m_value)) {
    // The limit lies just under 2^63, about 9.223e18, so the cast cannot overflow. NaN fails the
    // comparison and is refused as well.
    if (!(std::fabs(*d) < 9.2e18)) return false;
    *out = static_cast<int64_t>(*d);
  } else {
    return false;
  }
  return true;
}

// 0 is also the valid date 2001-01-01, so check type() where the difference matters.
double ZvPlistValue::dateValue() const {
  const DateBox *d = std::get_if<5>(&m_value);
  return d ? d->seconds : 0;
}

// The pointer refers into this dictionary and may dangle once keys are added or removed.
const ZvPlistValue *ZvPlistValue::get(const std::string &key) const {
  const Dictionary *d = dictionaryValue();
  if (!d) return nullptr;
  for (const auto &entry : *d)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

// An existing key keeps its position and gets the new value; a new key goes to the end.
void ZvPlistValue::set(const std::string &key, ZvPlistValue value) {
  if (!std::holds_alternative<Dictionary>(m_value)) m_value = Dictionary{};
  auto &d = std::get<Dictionary>(m_value);
  for (auto &entry : d) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  d.emplace_back(key, std::move(value));
}

bool ZvPlistValue::remove(const std::string &key) {
  auto *d = std::get_if<Dictionary>(&m_value);
  if (!d) return false;
  for (auto it = d->begin(); it != d->end(); ++it) {
    if (it->first == key) {
      d->erase(it);
      return true;
    }
  }
  return false;
}

namespace {

// Whether a binary property list holds a string object with a NUL character. The library
// asserts when it hands out such a key, so these files are refused before it reads them.
// Walks the offset table with every read bounded; a table it cannot follow is left to the
// library, which rejects it.
bool BinaryHasNulString(const uint8_t *p, size_t length) {
  if (length < 8 + 32) return false;
  const uint8_t *trailer = p + length - 32;
  const size_t offsetSize = trailer[6];
  const uint64_t count = BigEndian(trailer + 8, 8);
  const uint64_t table = BigEndian(trailer + 24, 8);
  // Dividing avoids the overflow that count * offsetSize could have, and guarantees that each
  // table entry read below lies inside the input.
  if (offsetSize == 0 || offsetSize > 8 || table >= length || count > (length - table) / offsetSize) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = BigEndian(p + table + i * offsetSize, offsetSize);
    if (at >= length) continue;
    const uint8_t marker = p[at];
    const unsigned kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6 && kind != 0x7) continue;  // ASCII, UTF-16, UTF-8 strings
    uint64_t n = marker & 0x0F;
    uint64_t start = at + 1;
    if (n == 0x0F) {  // the count follows as an integer object
      if (start >= length || (p[start] >> 4) != 0x1) continue;
      // With the bytes 5F 11 01 2C, the 11 announces a 2-byte count, n becomes 300 and start moves
      // to at + 4, the first character.
      const size_t bytes = size_t(1) << (p[start] & 0x0F);
      if (bytes > 8 || start + 1 + bytes > length) continue;
      n = BigEndian(p + start + 1, bytes);
      start += 1 + bytes;
    }
    const uint64_t unit = kind == 0x6 ? 2 : 1;
    if (start > length || n > (length - start) / unit) continue;
    for (uint64_t k = 0; k < n; ++k) {
      // A UTF-16 character is NUL only when both its bytes are zero; 00 61 is a plain "a".
      if (unit == 1 ? p[start + k] == 0 : (p[start + 2 * k] == 0 && p[start + 2 * k + 1] == 0)) return true;
    }
  }
  return false;
}

// The number of values a binary plist's top object unfolds to when every reference is copied,
// as the library's reader does: a few hundred bytes of arrays referring twice to the next one
// unfold to billions. Counted once per object, stopped past the limit; a table it cannot follow
// is left to the library.
constexpr uint64_t kMaxNodes = 1u << 20;

// Counts by recursion from the top object. In a chain of three arrays that each refer twice to the
// next, ending in one integer, the counts from the end are 1, 3, 7 and 15. The memo makes the work
// follow the number of references, not the unfolded size.
struct Unfold {
  const uint8_t *p;
  size_t length;
  size_t offsetSize, refSize;
  uint64_t count, table;
  std::vector<uint64_t> memo;  // values + 1 of each object, 0 while unknown
  std::vector<bool> open;

  uint64_t values(uint64_t index, int depth) {
    if (depth > kMaxDepth) return kMaxNodes + 1;  // refused by the reader anyway
    // open marks the objects on the current path, so a container that refers back to one of its
    // ancestors ends the recursion here.
    if (index >= count || open[index]) return 1;  // the library rejects both
    if (memo[index]) return memo[index] - 1;
    const uint64_t at = BigEndian(p + table + index * offsetSize, offsetSize);
    uint64_t total = 1;
    if (at < length) {
      const unsigned kind = p[at] >> 4;
      if (kind == 0xA || kind == 0xC || kind == 0xD) {  // array, set, dictionary
        uint64_t n = p[at] & 0x0F;
        uint64_t start = at + 1;
        bool ok = true;
        if (n == 0x0F) {
          // bytes stays 0 when no integer object follows, and ok then turns false.
          const size_t bytes = start < length && (p[start] >> 4) == 0x1 ? size_t(1) << (p[start] & 0x0F) : 0;
          ok = bytes && bytes <= 8 && start + 1 + bytes <= length;
          if (ok) {
            n = BigEndian(p + start + 1, bytes);
            start += 1 + bytes;
          }
        }
        if (kind == 0xD && ok) {  // keys and values
          // Checked before doubling, as a wrapped n could pass the size test below.
          ok = n <= UINT64_MAX / 2;
          n *= 2;
        }
        if (ok && start <= length && n <= (length - start) / refSize) {
          open[index] = true;
          // Each call returns at most kMaxNodes + 1, so stopping once past the limit keeps total
          // far from overflow.
          for (uint64_t k = 0; k < n && total <= kMaxNodes; ++k)
            total += values(BigEndian(p + start + k * refSize, refSize), depth + 1);
          open[index] = false;
        }
      }
    }
    total = std::min(total, kMaxNodes + 1);
    memo[index] = total + 1;
    return total;
  }
};

bool BinaryUnfoldsTooFar(const uint8_t *p, size_t length) {
  if (length < 8 + 32) return false;
  const uint8_t *trailer = p + length - 32;
  Unfold u{p, length, trailer[6], trailer[7], BigEndian(trailer + 8, 8), BigEndian(trailer + 24, 8), {}, {}};
  const uint64_t top = BigEndian(trailer + 16, 8);
  if (u.offsetSize == 0 || u.offsetSize > 8 || u.refSize == 0 || u.refSize > 8 || u.table >= length ||
      u.count > (length - u.table) / u.offsetSize || top >= u.count)
    return false;
  // Allocated only after the checks above, which limit count to what the input can hold; a count
  // straight from the trailer could ask for any amount of memory.
  u.memo.assign(u.count, 0);
  u.open.assign(u.count, false);
  return u.values(top, 0) > kMaxNodes;
}

}  // namespace

bool ZvPlistParse(const void *bytes, size_t length, ZvPlistValue *out) {
  if (!bytes || length == 0 || length > kMaxInput) return false;
  const char *p = static_cast<const char *>(bytes);
  plist_t root = nullptr;
  if (length >= 8 && std::memcmp(p, "bplist00", 8) == 0) {
    const auto *b = static_cast<const uint8_t *>(bytes);
    // Both checks must come before plist_from_bin, which would already assert on the key or copy
    // the shared references.
    if (BinaryHasNulString(b, length) || BinaryUnfoldsTooFar(b, length)) return false;
    plist_from_bin(p, static_cast<uint32_t>(length), &root);
  } else {
    // The XML reader expects text: stop at an embedded NUL, as a text reader would.
    size_t n = strnlen(p, length);
    if (n == 0) return false;
    plist_from_xml(p, static_cast<uint32_t>(n), &root);
  }
  // Takes ownership before the first return that follows, so the tree is freed whether or not the
  // conversion succeeds. out changes only after all of it was converted.
  Node owned(root);
  ZvPlistValue v;
  if (!root || !fromNode(root, 0, &v)) return false;
  *out = std::move(v);
  return true;
}

bool ZvPlistSerialize(const ZvPlistValue &value, ZvPlistFormat format, std::vector<uint8_t> *out) {
  if (hasEmbeddedNul(value)) return false;
  Node node = toNode(value, format);
  if (!node) return false;
  char *buf = nullptr;
  uint32_t length = 0;
  if (format == ZvPlistFormat::XML) plist_to_xml(node.get(), &buf, &length);
  else plist_to_bin(node.get(), &buf, &length);
  if (!buf) return false;
  out->assign(reinterpret_cast<uint8_t *>(buf), reinterpret_cast<uint8_t *>(buf) + length);
  // Each format's buffer goes back through its own free function, after its bytes were copied to
  // out.
  if (format == ZvPlistFormat::XML) plist_to_xml_free(buf);
  else plist_to_bin_free(buf);
  return true;
}

bool ZvPlistReadFile(const std::string &path, ZvPlistValue *out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<uint8_t> bytes;
  struct stat st {};
  // Refuses folders, devices and other non-regular files, and files already too large, before
  // reading anything.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxInput;
  if (ok) {
    uint8_t buf[65536];
    for (;;) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        ok = r == 0;
        break;
      }
      bytes.insert(bytes.end(), buf, buf + r);
      // Checked again while reading, since the file can grow after fstat.
      if (bytes.size() > kMaxInput) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  return ok && ZvPlistParse(bytes.data(), bytes.size(), out);
}

int ZvPlistRemoveLeftovers(const std::string &path) {
  const std::string name = ZvNameOf(path);
  if (name.empty()) return 0;
  const std::string hidden = "." + name;
  return ZvRemoveLeftovers(path, {hidden});
}

// The lock is held through the removal, so a second thread writing the same path waits until it is
// finished. Paths are compared as spelled, so two spellings of one file count as two.
void ZvPlistRemoveLeftoversOnce(const std::string &path) {
  static std::mutex lock;
  static std::set<std::string> cleaned;
  std::lock_guard<std::mutex> guard(lock);
  if (cleaned.insert(path).second) ZvPlistRemoveLeftovers(path);
}

bool ZvPlistWriteFile(const std::string &path, const ZvPlistValue &value, ZvPlistFormat format) {
  std::vector<uint8_t> bytes;
  // Serialising comes first, so a value that cannot be written leaves the folder untouched.
  // Leftovers are removed before ZvReplaceFile starts this process's own write.
  if (!ZvPlistSerialize(value, format, &bytes)) return false;
  if (ZvNameOf(path).empty()) return false;
  ZvPlistRemoveLeftoversOnce(path);
  return ZvReplaceFile(path, bytes.data(), bytes.size());
}

std::u16string ZvPlistUTF16(const std::string &s) { return ZvUTF16(s); }

std::string ZvPlistUTF8(const std::u16string &s) { return ZvUTF8(s); }
