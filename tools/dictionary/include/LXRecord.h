// The dictionary tool's word record: fixed fields reached also by name (reading, notation,
// part-of-speech label, comment, word type as "%u" text, registration time as
// "yyyyMMddHHmmss" local time), the errors of its last registrations and the index in an
// expert creation.
//
// Records are plain values. The fields live in one block that copies share (a copy costs a
// count, not the texts); a change gives the changed record a block of its own unless it is
// the block's only holder. A record is changed by one thread at a time; copies may go to
// other threads, and records no thread changes may be read (and searched) from several at
// once. The date formatter is one ICU formatter per thread.
#ifndef LX_RECORD_H
#define LX_RECORD_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LXError.h"
#include "Votra/VoAttributedString.h"
#include "Votra/VoWordValidation.h"

inline constexpr const char *kLXRecordYomiKey = "yomi";
inline constexpr const char *kLXRecordHyokiKey = "hyoki";
inline constexpr const char *kLXRecordHinshiKey = "hinshi";
inline constexpr const char *kLXRecordCommentKey = "comment";
inline constexpr const char *kLXRecordTypeKey = "type";
inline constexpr const char *kLXRecordTimeKey = "time";
inline constexpr const char *kLXRecordErrorKey = "error";
inline constexpr const char *kLXRecordNlpErrorKey = "nlperror";
inline constexpr const char *kLXRecordIndexKey = "index";
inline constexpr const char *kLXRecordPasteboardType = "kLXRecordPasteboardType";
inline constexpr const char *kUTLXRecordType = "jp.pellavorni.Zorivane2.Lexwright.LXRecord";

// Seconds since 2001-01-01 UTC of the distant past (year 1).
inline constexpr double kLXDistantPast = -63114076800.0;

// Export forms (`LXExportType`).
enum LXExportType : int { kLXExportRTF = 0, kLXExportUnicodeText = 1, kLXExportClassicText = 2,
                          kLXExportJISX4062 = 3, kLXExportKotoeriPlist = 4 };

// How a new record filter relates to the one in force, so that a table need not test every
// record again: StartsSearch and Narrows accept part of what is shown (a search begins, or
// its text grows so that the old text is part of it); ClearsSearch is the filter in force
// when the search began (the search is cleared and nothing else changed).
enum class LXFilterChange { Any, StartsSearch, Narrows, ClearsSearch };

class LXRecordPool;

class LXRecord : public VoValidatedWord {
 public:
  using Text = std::optional<std::u16string>;

  // The fields reached by name, in the order of namedKey's table.
  enum Field : uint8_t { kYomiField, kHyokiField, kHinshiField, kCommentField, kTypeField, kTimeField, kFieldCount };

  LXRecord() = default;
  // Any buffer may be null (zero-terminated UTF-16).
  LXRecord(uint16_t type, const char16_t *yomi, const char16_t *hyoki, const char16_t *hinshi, const char16_t *time);
  LXRecord(uint16_t type, std::u16string yomi, std::u16string hyoki, std::u16string hinshi);
  // A word as a dictionary gives it: the buffers as above, the comment too.
  LXRecord(uint16_t type, const char16_t *yomi, const char16_t *hyoki, const char16_t *hinshi, const char16_t *time,
           const char16_t *comment);
  LXRecord(const LXRecord &other);
  LXRecord(LXRecord &&other) noexcept;
  LXRecord &operator=(const LXRecord &other);
  LXRecord &operator=(LXRecord &&other) noexcept;
  ~LXRecord() override;

  // Named string fields; none removes the key.
  static const char *namedKey(const std::string &key);  // the field's key, or null for another name
  static std::optional<Field> fieldForKey(const std::string &key);
  static const char *keyOfField(Field field);
  Text valueForKey(const std::string &key) const;  // logs "undefined key = %s" for other keys
  // The stored text of a field without a copy (none when absent; valid until the record
  // changes).
  std::optional<std::u16string_view> storedValue(Field field) const {
    if (!has(field)) return std::nullopt;
    return m_block->field(field);
  }
  std::optional<std::u16string_view> storedValue(const char *key) const;
  void setValueForKey(const std::string &key, const Text &value);

  Text yomiValue() const { return get(kYomiField); }
  Text hyokiValue() const { return get(kHyokiField); }
  Text hinshiValue() const { return get(kHinshiField); }
  Text time() const { return get(kTimeField); }
  void setYomi(const Text &v) { set(kYomiField, view(v)); }
  void setHyoki(const Text &v) { set(kHyokiField, view(v)); }
  void setHinshi(const Text &v) { set(kHinshiField, view(v)); }
  void setComment(const Text &v) { set(kCommentField, view(v)); }
  void setTime(const Text &v) { set(kTimeField, view(v)); }
  void setYomiStr(const char16_t *s) { set(kYomiField, view(s)); }
  void setHyokiStr(const char16_t *s) { set(kHyokiField, view(s)); }
  void setHinshiStr(const char16_t *s) { set(kHinshiField, view(s)); }
  void setTimeStr(const char16_t *s) { set(kTimeField, view(s)); }
  void setCommentStr(const char16_t *s) { set(kCommentField, view(s)); }
  bool isEqualToYomiStr(const char16_t *s) const { return equalsBuffer(kYomiField, s); }
  bool isEqualToHyokiStr(const char16_t *s) const { return equalsBuffer(kHyokiField, s); }
  bool isEqualToHinshiStr(const char16_t *s) const { return equalsBuffer(kHinshiField, s); }

  // VoValidatedWord: absent fields read as empty.
  std::u16string yomi() const override { return text(kYomiField); }
  std::u16string hyoki() const override { return text(kHyokiField); }
  std::u16string hinshi() const override { return text(kHinshiField); }
  std::optional<std::u16string> comment() const override { return get(kCommentField); }

  uint16_t type() const { return m_block ? m_block->type : 0; }
  void setType(uint16_t type);

  const std::optional<LXError> &error() const;
  int32_t status() const { return error() ? error()->status() : 0; }
  void setStatus(int32_t status) { extra().error = LXError::errorForStatus(status); }
  const std::optional<LXError> &nlpError() const;
  int32_t nlpStatus() const { return nlpError() ? nlpError()->status() : 0; }
  void setNlpStatus(int32_t status) { extra().nlpError = LXError::errorForStatus(status); }
  std::optional<uint32_t> index() const { return m_extra ? m_extra->index : std::nullopt; }
  void setIndex(uint32_t index) { extra().index = index; }

  // Kind tests.
  bool isUserRecord() const { return (type() & 3) != 0; }
  bool isAutoRecord() const { return (type() & 0xC) != 0; }
  bool isSystemRecord() const { return (type() & 0x600) != 0; }
  bool isDeleteRecord() const { return (type() & 0xA) != 0; }
  bool isEditable() const;

  // Derived values.
  std::u16string normalizedYomi() const;
  Text actualHinshi() const;
  Text displayHinshi() const;
  bool hasGlyphCharacter() const;
  std::vector<std::u16string> userSearchKeys() const;
  std::vector<std::u16string> hinshiSearchKeys() const;
  double dateObj() const;  // seconds since 2001-01-01 UTC; the distant past when unreadable
  double timeIntervalSinceReferenceDate() const { return dateObj(); }
  Text formattedDate() const;
  bool isOnTheDate(double date) const;
  bool isOnTheDay(const std::string &word) const;
  bool isOnTheDay(const std::string &word, double now) const;

  // The keys a case- and diacritic-insensitive search (CONTAINS[cd]) compares: those of
  // userSearchKeys or of hinshiSearchKeys, or the reading, notation or comment alone (none
  // when the field is absent).
  enum class SearchKeys : uint8_t { User, Hinshi, Yomi, Hyoki, Comment };
  // Whether one of those keys, folded as such a search folds it, contains text (folded so by
  // the caller). The keys are folded on the first search of the record or of a copy sharing
  // its fields, and kept only when folding changes one; safe from several threads at once.
  bool foldedKeysContain(SearchKeys keys, std::u16string_view text) const;

  // The notation as attributed text with glyph-information runs (LXWordTransformer).
  VoAttributedString attributedHyoki() const;

  // Validation (forwarded to VoWordValidation) and the quick test.
  int32_t validate() const { return VoWordValidation::validateWord2(*this); }
  static int32_t validateYomi(const std::u16string &s) { return VoWordValidation::validateYomi(s); }
  static int32_t validateHyoki(const std::u16string &s) { return VoWordValidation::validateHyoki(s); }
  static int32_t validateHinshi(const std::u16string &s, const std::u16string &yomi) {
    return VoWordValidation::validateHinshi(s, yomi);
  }
  static int32_t validateComment(const std::optional<std::u16string> &s) { return VoWordValidation::validateComment(s); }
  bool isValid() const;

  // Comparison.
  bool isEqualToRecord(const LXRecord &other) const;
  friend bool operator==(const LXRecord &a, const LXRecord &b) { return a.isEqualToRecord(b); }
  bool isCompleteEqual(const LXRecord &other) const;
  int compareByYomi(const LXRecord &other) const;
  int compareByHyoki(const LXRecord &other) const;

  // Text forms.
  std::u16string description() const;
  std::optional<std::u16string> descriptionForType(int form) const { return descriptionForType(form, true); }
  std::optional<std::u16string> descriptionForType(int form, bool withNewline) const;
  static std::u16string quotedString(const std::u16string &s, bool force);
  static std::u16string descriptionForType(int form, const std::vector<LXRecord> &records);

  // Our archive of records (binary property list {"dictionary": fields}); none when the
  // bytes are not such an archive.
  std::vector<uint8_t> archive() const;
  static std::optional<LXRecord> unarchive(const std::vector<uint8_t> &bytes);
  static std::vector<uint8_t> archiveRecords(const std::vector<LXRecord> &records);
  static std::optional<std::vector<LXRecord>> unarchiveRecords(const std::vector<uint8_t> &bytes);

 private:
  friend class LXRecordPool;
  // A run of memory holding the blocks of many records (LXRecordPool), freed with the last.
  struct Slab;
  // The search keys folded, when folding changes one of them.
  struct FoldedKeys;
  static const FoldedKeys *selfFolded();  // marks a block whose keys fold to themselves
  const FoldedKeys *foldedKeys() const;   // none when the keys fold to themselves

  // The fields' texts one after another in one allocation, shared by copies; only the
  // folded keys are made after the block is shared.
  struct Block {
    mutable std::atomic<int> refs{1};
    uint16_t type = 0;    // the type text's leading decimal digits
    uint8_t present = 0;  // bit per field
    mutable std::atomic<const FoldedKeys *> folded{nullptr};  // none yet, or selfFolded()
    Slab *slab = nullptr;             // the slab holding the block, none for its own allocation
    uint32_t ends[kFieldCount] = {};  // end of each field's text
    const char16_t *chars() const { return reinterpret_cast<const char16_t *>(this + 1); }
    std::u16string_view field(Field f) const {
      const uint32_t b = f ? ends[f - 1] : 0;
      return std::u16string_view(chars() + b, ends[f] - b);
    }
  };
  static std::optional<std::u16string_view> view(const Text &t) {
    return t ? std::optional<std::u16string_view>(*t) : std::nullopt;
  }
  static std::optional<std::u16string_view> view(const char16_t *s) {
    return s ? std::optional<std::u16string_view>(s) : std::nullopt;
  }
  // A new block of the texts (absent ones none) and its type.
  static const Block *makeBlock(const std::optional<std::u16string_view> (&texts)[kFieldCount]);
  // The units of the texts; the block of them made in memory of sizeof(Block) and as many
  // units.
  static size_t textLength(const std::optional<std::u16string_view> (&texts)[kFieldCount]);
  static const Block *placeBlock(void *memory, const std::optional<std::u16string_view> (&texts)[kFieldCount],
                                 Slab *slab);
  explicit LXRecord(const Block *block) : m_block(block) {}
  struct Extra {
    std::optional<LXError> error, nlpError;
    std::optional<uint32_t> index;
  };

  bool has(Field f) const { return m_block && ((m_block->present >> f) & 1u); }
  Text get(Field f) const { return has(f) ? Text(std::u16string(m_block->field(f))) : std::nullopt; }
  std::u16string text(Field f) const { return has(f) ? std::u16string(m_block->field(f)) : std::u16string(); }
  Extra &extra();
  void set(Field f, std::optional<std::u16string_view> value);
  bool equalsBuffer(Field f, const char16_t *s) const;
  static void release(const Block *b);

  const Block *m_block = nullptr;  // none: no field
  std::unique_ptr<Extra> m_extra;  // errors and index, when set
};

// Records made many at once (a dictionary read whole): their fields go into large slabs
// shared by the records, in place of an allocation each. A slab is freed once no record or
// copy uses it; a record changed later takes fields of its own. A pool makes records on one
// thread at a time; the records are values like any other (see LXRecord).
class LXRecordPool {
 public:
  LXRecordPool() = default;
  ~LXRecordPool();
  LXRecordPool(const LXRecordPool &) = delete;
  LXRecordPool &operator=(const LXRecordPool &) = delete;

  // The record LXRecord(type, yomi, hyoki, hinshi, time, comment) makes (none: no comment).
  LXRecord make(uint16_t type, std::u16string_view yomi, std::u16string_view hyoki, std::u16string_view hinshi,
                std::u16string_view time, std::optional<std::u16string_view> comment);

 private:
  LXRecord::Slab *m_slab = nullptr;  // the slab being filled (held by the pool too)
  size_t m_used = 0, m_size = 0;     // bytes of it
};

// The time "yyyyMMddHHmmss" (local time) as seconds since 2001-01-01 UTC, none when it
// does not parse; the reverse. Through this thread's ICU formatter (fourteen digits naming
// one local instant away from a change of the zone's offset: through the C library).
std::optional<double> LXParseRecordTime(const std::u16string &text);
std::u16string LXFormatRecordTime(double seconds, const char *pattern = "yyyyMMddHHmmss");

// The table's display of a time: "Today HH:MM", "Yesterday HH:MM" or the localised
// "%04d/%02d/%02d %02d:%02d"; other values unchanged.
std::u16string LXDateTransformer(const std::u16string &value, double now);
std::u16string LXDateTransformer(const std::u16string &value);

// LXWordTransformer: a glyph-info string to attributed text with glyph information (no
// font), and back.
VoAttributedString LXWordTransformer(const std::u16string &value);
std::u16string LXWordTransformerReverse(const VoAttributedString &value);

#endif
