// The dictionary tool's word record: a thin value over a dictionary of named fields
// (reading, notation, part-of-speech label, comment, word type as "%u" text, registration
// time as "yyyyMMddHHmmss" local time, the errors of its last registrations, the index in
// an expert creation). Records are plain values: a record is changed by one thread at a
// time; copies may go to other threads. The date formatter is one ICU formatter per thread.
#ifndef LX_RECORD_H
#define LX_RECORD_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

class LXRecord : public VoValidatedWord {
 public:
  using Text = std::optional<std::u16string>;

  LXRecord() = default;
  // Any buffer may be null (zero-terminated UTF-16).
  LXRecord(uint16_t type, const char16_t *yomi, const char16_t *hyoki, const char16_t *hinshi, const char16_t *time);
  LXRecord(uint16_t type, std::u16string yomi, std::u16string hyoki, std::u16string hinshi);

  // Named string fields; none removes the key.
  static const char *namedKey(const std::string &key);  // the field's key, or null for another name
  Text valueForKey(const std::string &key) const;  // logs "undefined key = %s" for other keys
  // The stored text of a key without a copy (null when absent; valid until the record changes).
  const std::u16string *storedValue(const char *key) const {
    auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
  }
  void setValueForKey(const std::string &key, const Text &value);

  Text yomiValue() const { return get(kLXRecordYomiKey); }
  Text hyokiValue() const { return get(kLXRecordHyokiKey); }
  Text hinshiValue() const { return get(kLXRecordHinshiKey); }
  Text time() const { return get(kLXRecordTimeKey); }
  void setYomi(const Text &v) { set(kLXRecordYomiKey, v); }
  void setHyoki(const Text &v) { set(kLXRecordHyokiKey, v); }
  void setHinshi(const Text &v) { set(kLXRecordHinshiKey, v); }
  void setComment(const Text &v) { set(kLXRecordCommentKey, v); }
  void setTime(const Text &v) { set(kLXRecordTimeKey, v); }
  void setYomiStr(const char16_t *s) { set(kLXRecordYomiKey, fromBuffer(s)); }
  void setHyokiStr(const char16_t *s) { set(kLXRecordHyokiKey, fromBuffer(s)); }
  void setHinshiStr(const char16_t *s) { set(kLXRecordHinshiKey, fromBuffer(s)); }
  void setTimeStr(const char16_t *s) { set(kLXRecordTimeKey, fromBuffer(s)); }
  void setCommentStr(const char16_t *s) { set(kLXRecordCommentKey, fromBuffer(s)); }
  bool isEqualToYomiStr(const char16_t *s) const { return equalsBuffer(kLXRecordYomiKey, s); }
  bool isEqualToHyokiStr(const char16_t *s) const { return equalsBuffer(kLXRecordHyokiKey, s); }
  bool isEqualToHinshiStr(const char16_t *s) const { return equalsBuffer(kLXRecordHinshiKey, s); }

  // VoValidatedWord: absent fields read as empty.
  std::u16string yomi() const override { return yomiValue().value_or(u""); }
  std::u16string hyoki() const override { return hyokiValue().value_or(u""); }
  std::u16string hinshi() const override { return hinshiValue().value_or(u""); }
  std::optional<std::u16string> comment() const override { return get(kLXRecordCommentKey); }

  uint16_t type() const;
  void setType(uint16_t type);

  const std::optional<LXError> &error() const { return m_error; }
  int32_t status() const { return m_error ? m_error->status() : 0; }
  void setStatus(int32_t status) { m_error = LXError::errorForStatus(status); }
  const std::optional<LXError> &nlpError() const { return m_nlpError; }
  int32_t nlpStatus() const { return m_nlpError ? m_nlpError->status() : 0; }
  void setNlpStatus(int32_t status) { m_nlpError = LXError::errorForStatus(status); }
  std::optional<uint32_t> index() const { return m_index; }
  void setIndex(uint32_t index) { m_index = index; }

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

  const std::map<std::string, std::u16string> &values() const { return m_values; }

 private:
  Text get(const char *key) const;
  void set(const char *key, const Text &value);
  static Text fromBuffer(const char16_t *s);
  bool equalsBuffer(const char *key, const char16_t *s) const;

  std::map<std::string, std::u16string> m_values;
  std::optional<LXError> m_error, m_nlpError;
  std::optional<uint32_t> m_index;
};

// The time "yyyyMMddHHmmss" (local time) as seconds since 2001-01-01 UTC, none when it
// does not parse; the reverse. Through this thread's ICU formatter.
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
