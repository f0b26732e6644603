// Sync records.
#include "VoSyncRecord.h"

#include <cmath>
#include <ctime>
#include <functional>

#include "LXRecord.h"
#include "LXSupport.h"

namespace {
// Unix seconds of 1 January 2001 UTC; subtracting it turns a Unix time into seconds since that
// date.
constexpr double kSyncUnixToReference = 978307200.0;

// A missing key and a value that is not a string both give nullopt. An empty string stays a
// present, empty value.
VoSyncRecord::Text text(const ZvPlistValue &entry, const char *key) {
  const ZvPlistValue *v = entry.get(key);
  if (!v || !v->stringValue()) return std::nullopt;
  return LXUTF16(*v->stringValue());
}

// An absent text ties with an empty one here. The result is folded to -1, 0 or 1.
int compareText(const VoSyncRecord::Text &a, const VoSyncRecord::Text &b) {
  int c = a.value_or(u"").compare(b.value_or(u""));
  return c < 0 ? -1 : c > 0;
}
}  // namespace

// Local midnight of 1 January 2000 in reference seconds; in a UTC zone that is 946684800 -
// 978307200 = -31622400. It is worked out once per process, so a later change of time zone does
// not move it and the two conversions stay inverse.
double VoSyncRecord::zeroPoint() {
  static const double zero = [] {
    struct tm tm {};
    tm.tm_year = 100;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    return static_cast<double>(mktime(&tm)) - kSyncUnixToReference;
  }();
  return zero;
}

// Whole seconds since zeroPoint(), clamped to 32 bits. In a UTC zone an interval of 0.9 gives
// 31622400: the fraction is dropped.
uint32_t VoSyncRecord::QELTimeFromTimeIntervalSinceReferenceDate(double interval) {
  double s = std::trunc(interval - zeroPoint());
  // Written as a negated test so that NaN ends here too, along with times before the zero point;
  // converting either to uint32_t would be undefined.
  if (!(s >= 0)) return 0;
  if (s > 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(s);
}

double VoSyncRecord::timeIntervalSinceRefarenceDateFromQELTime(uint32_t qelTime) { return zeroPoint() + qelTime; }

VoSyncRecord VoSyncRecord::recordWithLocalChange(const ZvPlistValue &entry) {
  return recordWithLocalChange(entry, static_cast<double>(::time(nullptr)) - kSyncUnixToReference);
}

VoSyncRecord VoSyncRecord::recordWithLocalChange(const ZvPlistValue &entry, double now) {
  VoSyncRecord r;
  int64_t n = 0;
  if (const ZvPlistValue *t = entry.get(kVoSyncRecordTypeKey); t && t->integerValue(&n)) r.type = static_cast<uint16_t>(n);
  r.yomi = text(entry, kVoSyncRecordYomiKey);
  r.hyoki = text(entry, kVoSyncRecordHyokiKey);
  r.hinshi = text(entry, kVoSyncRecordHinshiKey);
  r.comment = text(entry, kVoSyncRecordCommentKey);
  const ZvPlistValue *op = entry.get(kVoSyncRecordOperationKey);
  // Just the integer 1 gives status 1. A missing, unreadable or other operation gives 0, and the
  // short circuit keeps the type number still in n from being tested.
  r.status = op && op->integerValue(&n) && n == 1 ? 1 : 0;
  if (const ZvPlistValue *d = entry.get(kVoSyncRecordDateTimeKey); d && d->type() == ZvPlistValue::Type::Date)
    r.datetime = d->dateValue();
  r.timestamp = now;
  return r;
}

std::optional<VoSyncRecord> VoSyncRecord::recordWithFoundRec(QRecList *list, uint32_t index) {
  // Zeroed buffers; each is later read up to its first zero unit.
  QELUniChar reading[65] = {}, notation[65] = {}, label[9] = {};
  if (QDMGetWordData(list, index, reading, 65, notation, 65, label, 9, nullptr, 0) != 0) return std::nullopt;
  VoSyncRecord r;
  r.status = 0;
  r.type = QDMGetWordType(list, index);
  r.yomi = std::u16string(reinterpret_cast<const char16_t *>(reading));
  r.hyoki = std::u16string(reinterpret_cast<const char16_t *>(notation));
  r.hinshi = std::u16string(reinterpret_cast<const char16_t *>(label));
  QELUniChar comment[65] = {};
  // A comment that cannot be read leaves the field absent and does not fail the record, unlike the
  // word data above.
  if (QDMGetWordComment(list, index, comment, 65) == 0) r.comment = std::u16string(reinterpret_cast<const char16_t *>(comment));
  uint8_t t[4] = {};
  if (QDMGetRecordData(list, index, 23, t, 4) == 0) {
    // The four bytes are big-endian: 00 00 01 00 gives 256, which is 256 seconds after the zero
    // point.
    uint32_t engine = (uint32_t(t[0]) << 24) | (uint32_t(t[1]) << 16) | (uint32_t(t[2]) << 8) | t[3];
    r.datetime = timeIntervalSinceRefarenceDateFromQELTime(engine);
  }
  return r;
}

// Uses the same four fields as isEqual(), so equal records hash alike. Absent and empty texts
// share a hash although isEqual() tells them apart, which is merely a collision.
size_t VoSyncRecord::hash() const {
  std::hash<std::u16string> h;
  return type + h(yomi.value_or(u"")) + h(hyoki.value_or(u"")) + h(hinshi.value_or(u""));
}

bool VoSyncRecord::isEqual(const VoSyncRecord &o) const {
  return this == &o || (type == o.type && yomi == o.yomi && hyoki == o.hyoki && hinshi == o.hinshi);
}

bool VoSyncRecord::isEqualCompletely(const VoSyncRecord &o) const {
  return this == &o || (type == o.type && yomi == o.yomi && hyoki == o.hyoki && hinshi == o.hinshi &&
                        datetime == o.datetime && timestamp == o.timestamp && status == o.status && comment == o.comment);
}

int VoSyncRecord::comare(const VoSyncRecord &o) const {
  if (int c = compareText(yomi, o.yomi)) return c;
  if (int c = compareText(hyoki, o.hyoki)) return c;
  if (int c = compareText(hinshi, o.hinshi)) return c;
  // Unlike the three texts above, an absent comment differs from an empty one and sorts before it.
  if (comment.has_value() != o.comment.has_value()) return comment ? 1 : -1;
  if (comment)
    if (int c = compareText(comment, o.comment)) return c;
  if (datetime != o.datetime) return o.timestamp <= timestamp ? 1 : -1;
  if (type != o.type) return type < o.type ? -1 : 1;
  if (status != o.status) return status < o.status ? -1 : 1;
  return 0;
}

std::u16string VoSyncRecord::description() const {
  char head[64];
  // Type 1 prints as 0001. The longest head is under 40 characters, so it fits the buffer.
  std::snprintf(head, sizeof head, "status:%d, type:%04X, yomi:", static_cast<int>(status), type);
  return LXUTF16(head) + yomi.value_or(u"(null)") + u", hyoki:" + hyoki.value_or(u"(null)") + u", hinshi:" +
         hinshi.value_or(u"(null)") + u", date:" + LXFormatRecordTime(datetime) + u", comment:" +
         comment.value_or(u"(null)");
}
