// Property lists: one value type, read from and written to XML and binary property lists
// through libplist.
//
// A value is null, a Boolean, an integer, a real, a string (UTF-8), a date (seconds since
// 2001-01-01 UTC), data, an array or a dictionary. Dictionaries keep their keys in the
// order they were read or set. Values are plain C++ values: copies are deep, and nothing
// is shared between threads.
#ifndef ZV_PLIST_H
#define ZV_PLIST_H

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class ZvPlistValue {
 public:
  enum class Type { Null, Boolean, Integer, Real, String, Date, Data, Array, Dictionary };
  using Array = std::vector<ZvPlistValue>;
  using Dictionary = std::vector<std::pair<std::string, ZvPlistValue>>;
  using Data = std::vector<uint8_t>;

  ZvPlistValue() = default;
  static ZvPlistValue boolean(bool v) { return ZvPlistValue(Storage(std::in_place_index<1>, v)); }
  static ZvPlistValue integer(int64_t v) { return ZvPlistValue(Storage(std::in_place_index<2>, v)); }
  static ZvPlistValue real(double v) { return ZvPlistValue(Storage(std::in_place_index<3>, v)); }
  static ZvPlistValue string(std::string v) { return ZvPlistValue(Storage(std::in_place_index<4>, std::move(v))); }
  static ZvPlistValue date(double v) { return ZvPlistValue(Storage(std::in_place_index<5>, DateBox{v})); }
  static ZvPlistValue data(Data v) { return ZvPlistValue(Storage(std::in_place_index<6>, std::move(v))); }
  static ZvPlistValue array(Array v = {}) { return ZvPlistValue(Storage(std::in_place_index<7>, std::move(v))); }
  static ZvPlistValue dictionary(Dictionary v = {}) {
    return ZvPlistValue(Storage(std::in_place_index<8>, std::move(v)));
  }

  Type type() const { return static_cast<Type>(m_value.index()); }
  bool isNull() const { return type() == Type::Null; }

  // Typed reads: the value when it has that type, else null / the fallback.
  const std::string *stringValue() const { return std::get_if<4>(&m_value); }
  const Array *arrayValue() const { return std::get_if<7>(&m_value); }
  Array *arrayValue() { return std::get_if<7>(&m_value); }
  const Dictionary *dictionaryValue() const { return std::get_if<8>(&m_value); }
  const Data *dataValue() const { return std::get_if<6>(&m_value); }
  // Booleans, integers and reals read as numbers (true 1, false 0).
  bool numberValue(double *out) const;
  bool integerValue(int64_t *out) const;  // reals are truncated toward zero
  double dateValue() const;

  // Dictionary access; get answers null for a missing key or a value that is not a
  // dictionary, set turns a non-dictionary into an empty dictionary first.
  const ZvPlistValue *get(const std::string &key) const;
  void set(const std::string &key, ZvPlistValue value);
  bool remove(const std::string &key);

  friend bool operator==(const ZvPlistValue &a, const ZvPlistValue &b) { return a.m_value == b.m_value; }

 private:
  struct DateBox {
    double seconds;
    friend bool operator==(const DateBox &a, const DateBox &b) { return a.seconds == b.seconds; }
  };
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, DateBox, Data, Array, Dictionary>;
  explicit ZvPlistValue(Storage v) : m_value(std::move(v)) {}
  Storage m_value;
};

enum class ZvPlistFormat { XML, Binary };

// Parses an XML or binary property list (told apart by its first bytes). False for
// anything else, for an empty input and for inputs above 64 MiB.
bool ZvPlistParse(const void *bytes, size_t length, ZvPlistValue *out);
// Serialises; false when the value cannot be written (a null anywhere in it, a date
// outside the years 1 to 9999). XML dates keep whole seconds, binary ones the real value.
bool ZvPlistSerialize(const ZvPlistValue &value, ZvPlistFormat format, std::vector<uint8_t> *out);

// Reads a whole file and parses it; false when it cannot be read or parsed.
bool ZvPlistReadFile(const std::string &path, ZvPlistValue *out);
// Writes the file whole through a temporary file in the same folder, fsync, rename and
// an fsync of the folder; a new file gets mode 0600. False (and the old file untouched)
// on any failure.
// The first write of a path in a process first removes what interrupted writes of it left
// (ZvPlistRemoveLeftovers).
bool ZvPlistWriteFile(const std::string &path, const ZvPlistValue &value, ZvPlistFormat format);
// Removes the temporary files that interrupted writes of path left beside it
// (".<name>.XXXXXX", regular files of this user last changed before this process started);
// the number removed.
int ZvPlistRemoveLeftovers(const std::string &path);
// The same, once per path and process: at a program's first read or write of the file.
void ZvPlistRemoveLeftoversOnce(const std::string &path);

// UTF-8 <-> UTF-16 for the strings of a property list; invalid sequences become U+FFFD.
std::u16string ZvPlistUTF16(const std::string &utf8);
std::string ZvPlistUTF8(const std::u16string &utf16);

#endif
