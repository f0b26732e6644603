// One user-dictionary word in the form used for synchronisation: typed fields, the word's
// registration time and the time the record was made, both as seconds since 2001-01-01
// UTC. A plain value; copies may go to other threads.
#ifndef VO_SYNC_RECORD_H
#define VO_SYNC_RECORD_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "QEL.h"
#include "ZvPlist.h"

inline constexpr const char *kVoSyncRecordTypeKey = "type";
inline constexpr const char *kVoSyncRecordYomiKey = "yomi";
inline constexpr const char *kVoSyncRecordHyokiKey = "hyoki";
inline constexpr const char *kVoSyncRecordHinshiKey = "hinshi";
inline constexpr const char *kVoSyncRecordCommentKey = "comment";
inline constexpr const char *kVoSyncRecordDateTimeKey = "datetime";
inline constexpr const char *kVoSyncRecordGIKey = "gi";
inline constexpr const char *kVoSyncRecordOperationKey = "operation";

class VoSyncRecord {
 public:
  using Text = std::optional<std::u16string>;
  static constexpr double kDistantPast = -63114076800.0;

  VoSyncRecord() = default;
  // From a local-change entry (a property-list dictionary); `now` is the timestamp.
  static VoSyncRecord recordWithLocalChange(const ZvPlistValue &entry);
  static VoSyncRecord recordWithLocalChange(const ZvPlistValue &entry, double now);
  // From word `index` (from 1) of an engine result list; none when it cannot be read.
  static std::optional<VoSyncRecord> recordWithFoundRec(QRecList *list, uint32_t index);

  // Engine time: seconds since 2000-01-01 00:00:00 local time (zero point computed once).
  static uint32_t QELTimeFromTimeIntervalSinceReferenceDate(double interval);
  static double timeIntervalSinceRefarenceDateFromQELTime(uint32_t qelTime);
  static double zeroPoint();

  uint16_t type = 1;
  Text yomi, hyoki, hinshi, comment;
  double datetime = kDistantPast;
  double timestamp = kDistantPast;
  uint64_t status = 0;

  size_t hash() const;
  bool isEqual(const VoSyncRecord &other) const;
  bool isEqualCompletely(const VoSyncRecord &other) const;
  int comare(const VoSyncRecord &other) const;
  std::u16string description() const;
};

#endif
