// Dictionary records.
#include "LXRecord.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "LXSupport.h"
#include "QEL.h"
#include "Votra/VoGlyphInfoString.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "ZvUnicode.h"

namespace {

constexpr double kUnixToReference = 978307200.0;  // 2001-01-01 UTC in Unix seconds

// One formatter per thread and pattern, time zone renewed before each use.
icu::SimpleDateFormat *formatter(const char *pattern, const char *locale) {
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
  std::string key = std::string(pattern) + "|" + locale;
  auto &f = formatters[key];
  if (!f) {
    UErrorCode err = U_ZERO_ERROR;
    f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), icu::Locale(locale), err);
    if (U_FAILURE(err)) {
      f.reset();
      return nullptr;
    }
    f->setLenient(false);
  }
  f->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
  return f.get();
}

std::u16string fromUnicode(const icu::UnicodeString &s) {
  return std::u16string(reinterpret_cast<const char16_t *>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// A glyph character: a high surrogate of U+DB80-U+DBFF, a low surrogate, U+DB70 U+DC00.
bool isGlyphAt(const std::u16string &s, size_t i) {
  return i + 4 <= s.size() && (s[i] & 0xFF80) == 0xDB80 && ZvIsLowSurrogate(s[i + 1]) &&
         s[i + 2] == 0xDB70 && s[i + 3] == 0xDC00;
}

const std::u16string kBracketOpen = u"【";
const std::u16string kBracketClose = u"】";

bool bracketed(const std::u16string &s) {
  return s.size() > 2 && s.front() == u'【' && s.back() == u'】';
}

}  // namespace

std::optional<double> LXParseRecordTime(const std::u16string &text) {
  if (text.size() < 14) return std::nullopt;
  icu::SimpleDateFormat *f = formatter("yyyyMMddHHmmss", "ja_JP@calendar=gregorian");
  if (!f) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString u(reinterpret_cast<const UChar *>(text.data()), static_cast<int32_t>(text.size()));
  UDate d = f->parse(u, err);
  if (U_FAILURE(err)) return std::nullopt;
  return d / 1000.0 - kUnixToReference;
}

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
  struct tm d = local(*date), today = local(now), yesterday = local(now - 86400);
  auto sameDay = [](const struct tm &a, const struct tm &b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
  };
  char buf[64];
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
  std::snprintf(buf, sizeof buf, format.c_str(), d.tm_year + 1900, d.tm_mon + 1, d.tm_mday, d.tm_hour, d.tm_min);
#pragma GCC diagnostic pop
  return LXUTF16(buf);
}

// ---------------------------------------------------------------------------------------

LXRecord::LXRecord(uint16_t type, const char16_t *yomi, const char16_t *hyoki, const char16_t *hinshi,
                   const char16_t *time) {
  setType(type);
  setYomiStr(yomi);
  setHyokiStr(hyoki);
  setHinshiStr(hinshi);
  setTimeStr(time);
}

LXRecord::LXRecord(uint16_t type, std::u16string yomi, std::u16string hyoki, std::u16string hinshi) {
  setType(type);
  setYomi(std::move(yomi));
  setHyoki(std::move(hyoki));
  setHinshi(std::move(hinshi));
}

LXRecord::Text LXRecord::get(const char *key) const {
  auto it = m_values.find(key);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

void LXRecord::set(const char *key, const Text &value) {
  if (value) m_values[key] = *value;
  else m_values.erase(key);
}

LXRecord::Text LXRecord::fromBuffer(const char16_t *s) {
  if (!s) return std::nullopt;
  return std::u16string(s);
}

bool LXRecord::equalsBuffer(const char *key, const char16_t *s) const {
  Text v = get(key);
  if (!s) return !v || v->empty();
  return v && *v == s;
}

const char *LXRecord::namedKey(const std::string &key) {
  static const char *const kKeys[] = {kLXRecordYomiKey, kLXRecordHyokiKey, kLXRecordHinshiKey,
                                      kLXRecordCommentKey, kLXRecordTypeKey, kLXRecordTimeKey};
  for (const char *k : kKeys)
    if (key == k) return k;
  return nullptr;
}

LXRecord::Text LXRecord::valueForKey(const std::string &key) const {
  if (const char *k = namedKey(key)) return get(k);
  ZvLog(ZvLogWarning, "LXRecord", "undefined key = %s", key.c_str());
  return std::nullopt;
}

void LXRecord::setValueForKey(const std::string &key, const Text &value) {
  if (const char *k = namedKey(key)) return set(k, value);
  ZvLog(ZvLogWarning, "LXRecord", "undefined key = %s", key.c_str());
}

uint16_t LXRecord::type() const {
  Text t = get(kLXRecordTypeKey);
  if (!t) return 0;
  unsigned long v = 0;
  for (char16_t c : *t) {
    if (c < u'0' || c > u'9') break;
    v = v * 10 + (c - u'0');
    if (v > 0xFFFFFFFFul) break;
  }
  return static_cast<uint16_t>(v);
}

void LXRecord::setType(uint16_t type) { set(kLXRecordTypeKey, LXUTF16(std::to_string(type))); }

bool LXRecord::isEditable() const {
  switch (type()) {
    case 1: case 2: case 4: case 8: case 512: case 1024: return true;
    default: return false;
  }
}

std::u16string LXRecord::normalizedYomi() const { return VoWordValidation::normalizeYomi(yomi()); }

LXRecord::Text LXRecord::actualHinshi() const {
  Text label = hinshiValue();
  if (!label || label->empty()) return label;
  std::u16string s = *label;
  if (s.front() == u'【') {
    s.erase(0, 1);
    if (!s.empty() && s.back() == u'】') s.pop_back();
  }
  if (s == u"自動" || s == u"抑制語") return std::u16string(u"名詞");
  return s;
}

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
  for (size_t i = 0; i + 4 <= h.size(); ++i)
    if (isGlyphAt(h, i)) return true;
  return false;
}

std::vector<std::u16string> LXRecord::hinshiSearchKeys() const {
  std::vector<std::u16string> keys;
  std::u16string display = displayHinshi().value_or(u"");
  keys.push_back(display);
  if (bracketed(display)) keys.push_back(display.substr(1, display.size() - 2));
  if (type() & 0xA) keys.push_back(u"抑制語");
  return keys;
}

std::vector<std::u16string> LXRecord::userSearchKeys() const {
  std::vector<std::u16string> keys{yomi(), hyoki()};
  for (auto &k : hinshiSearchKeys()) keys.push_back(k);
  if (Text c = comment()) keys.push_back(*c);
  return keys;
}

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

bool LXRecord::isOnTheDate(double date) const {
  Text t = time();
  if (!t) return false;
  std::u16string day = LXFormatRecordTime(date, "yyyyMMdd");
  return !day.empty() && t->compare(0, day.size(), day) == 0;
}

bool LXRecord::isOnTheDay(const std::string &word) const {
  return isOnTheDay(word, static_cast<double>(::time(nullptr)) - kUnixToReference);
}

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

bool LXRecord::isValid() const {
  size_t y = yomi().size(), h = hyoki().size(), p = hinshi().size(), c = comment().value_or(u"").size();
  return y >= 1 && y <= 64 && h >= 1 && h <= 64 && p >= 1 && p <= 8 && c <= 64;
}

bool LXRecord::isEqualToRecord(const LXRecord &o) const {
  if (type() != o.type() || yomiValue() != o.yomiValue() || hyokiValue() != o.hyokiValue() ||
      hinshiValue() != o.hinshiValue())
    return false;
  if (type() == 64 || type() == 128) return time() == o.time();
  return true;
}

bool LXRecord::isCompleteEqual(const LXRecord &o) const {
  return type() == o.type() && yomiValue() == o.yomiValue() && hyokiValue() == o.hyokiValue() &&
         hinshiValue() == o.hinshiValue() && comment().value_or(u"") == o.comment().value_or(u"") &&
         timeIntervalSinceReferenceDate() == o.timeIntervalSinceReferenceDate();
}

int LXRecord::compareByYomi(const LXRecord &o) const {
  std::u16string a = yomi().substr(0, 64), b = o.yomi().substr(0, 64);
  return QDMCmpYomi(reinterpret_cast<const QELUniChar *>(a.c_str()), reinterpret_cast<const QELUniChar *>(b.c_str()));
}

int LXRecord::compareByHyoki(const LXRecord &o) const {
  int c = hyoki().compare(o.hyoki());
  return c < 0 ? -1 : c > 0;
}

std::u16string LXRecord::description() const {
  char type4[8];
  std::snprintf(type4, sizeof type4, "%04X", type());
  return u"[" + LXUTF16(type4) + u", " + yomi() + u"/" + hyoki() + u"/" + hinshi() + u"]";
}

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

std::optional<std::u16string> LXRecord::descriptionForType(int form, bool withNewline) const {
  std::u16string r = yomi(), h = hyoki(), label = displayHinshi().value_or(u"");
  switch (form) {
    case kLXExportRTF:
    case kLXExportUnicodeText: {
      std::u16string line = quotedString(r, false) + u"\t" + quotedString(h, false) + u"\t" + quotedString(label, false);
      std::u16string c = comment().value_or(u"");
      if (!c.empty()) line += u"\t" + quotedString(c, false);
      return withNewline ? line + u"\n" : line;
    }
    case kLXExportClassicText: {
      std::u16string classic = LXLocalizedString(LXUTF8(label), "SJLP");
      std::u16string line = quotedString(r, false) + u"\t" + quotedString(h, false) + u"\t" + quotedString(classic, false);
      return withNewline ? line + u"\r" : line;
    }
    case kLXExportJISX4062: {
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

std::u16string LXRecord::descriptionForType(int form, const std::vector<LXRecord> &records) {
  std::u16string out;
  for (const LXRecord &r : records)
    if (auto line = r.descriptionForType(form)) out += *line;
  return out;
}

// ---------------------------------------------------------------------------------------
// Archive

namespace {
ZvPlistValue recordValue(const LXRecord &r) {
  ZvPlistValue fields = ZvPlistValue::dictionary();
  for (const auto &[k, v] : r.values()) fields.set(k, ZvPlistValue::string(LXUTF8(v)));
  if (r.error()) fields.set(kLXRecordErrorKey, ZvPlistValue::integer(r.status()));
  if (r.nlpError()) fields.set(kLXRecordNlpErrorKey, ZvPlistValue::integer(r.nlpStatus()));
  if (r.index()) fields.set(kLXRecordIndexKey, ZvPlistValue::integer(*r.index()));
  ZvPlistValue root = ZvPlistValue::dictionary();
  root.set("dictionary", fields);
  return root;
}

std::optional<LXRecord> recordFromValue(const ZvPlistValue &root) {
  const ZvPlistValue *fields = root.get("dictionary");
  if (!fields || !fields->dictionaryValue()) return std::nullopt;
  LXRecord r;
  for (const auto &[k, v] : *fields->dictionaryValue()) {
    int64_t n = 0;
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

std::optional<LXRecord> LXRecord::unarchive(const std::vector<uint8_t> &bytes) {
  ZvPlistValue v;
  if (!ZvPlistParse(bytes.data(), bytes.size(), &v)) return std::nullopt;
  return recordFromValue(v);
}

std::vector<uint8_t> LXRecord::archiveRecords(const std::vector<LXRecord> &records) {
  ZvPlistValue::Array array;
  for (const LXRecord &r : records) array.push_back(recordValue(r));
  std::vector<uint8_t> out;
  ZvPlistSerialize(ZvPlistValue::array(std::move(array)), ZvPlistFormat::Binary, &out);
  return out;
}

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
