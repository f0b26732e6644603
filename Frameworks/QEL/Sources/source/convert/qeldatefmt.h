// Date and time format table: 24 date formats (kind 0) and 24 time formats (kind 1),
// indexed 1-24, each an ICU date formatter. The date candidates of a conversion offer one
// candidate per installed format.
//
// A format is described by a text "locale;attributes;pattern":
//   locale      an ICU locale id ("ja_JP@calendar=japanese"); empty or unknown: the
//               current locale
//   attributes  comma-separated key=value pairs ("AM" and "PM" set the day-period
//               symbols; other keys are ignored); quotes and backslash escapes allowed
//   pattern     a date format pattern (UTS #35)
// The formatter renders in the time zone of the system at the time it is created: when the
// format is first used, so that a context that shows no date makes none (making one
// loads ICU's locale data, tens of milliseconds).
#ifndef QELDATEFMT_H
#define QELDATEFMT_H

#include <cstdint>

#include "qelcmn.h"

enum { QDATEFMT_KINDS = 2, QDATEFMT_MAX = 24 };

// Property bits of a format: for a date format era, year, month, day (weekday); for a time
// format hour, minute, second, AM/PM; 0x10 a time zone.
enum : uint16_t { QDFP_1 = 0x01, QDFP_2 = 0x02, QDFP_4 = 0x04, QDFP_8 = 0x08, QDFP_ZONE = 0x10 };

// The six default texts (kind 0: 1-3, kind 1: 1-3).
extern const char16_t dateFormat1[];
extern const char16_t dateFormat2[];
extern const char16_t dateFormat3[];
extern const char16_t timeFormat1[];
extern const char16_t timeFormat2[];
extern const char16_t timeFormat3[];

class QDateFmtTbl : public QCStatus {
 public:
  QDateFmtTbl();  // installs the six defaults
  ~QDateFmtTbl() override;
  QDateFmtTbl(const QDateFmtTbl &) = delete;
  QDateFmtTbl &operator=(const QDateFmtTbl &) = delete;

  // 42 kind above 1 or index above 24. Index 0 empties the kind; a null or empty text
  // empties (kind, index); else the text is installed (the formatter there is reused): 0,
  // 42 when it cannot be parsed (the entry unchanged), 11 without memory.
  int SetFormat(uint16_t kind, uint16_t index, const uint16_t *text);
  // Formats an engine time; copies the text with its terminator when its length is below
  // size and answers the length; 0 without a format or when its formatter cannot be made,
  // for a bad kind or index, or when the text does not fit.
  int GetDateStr(uint16_t kind, uint16_t index, int32_t time, uint16_t *out, uint16_t size);
  // The fields the format's pattern shows (QDFP_* bits); 0 without a formatter or pattern.
  uint16_t GetFormatProperties(uint16_t kind, uint16_t index) const;

 private:
  // An installed format has its pattern; its formatter is made at its first use from the
  // locale part of the text that installed it first (a later text reuses it, as a made
  // formatter would be) and the day-period symbols the texts set.
  struct Entry {
    void *m_pFormatter;   // UDateFormat, null until first used
    uint16_t *m_pPattern;  // the pattern, terminated (owned); null: not installed
    uint16_t m_nPatLen;
    uint16_t *m_pLocale;   // the locale part, terminated (owned)
    uint16_t *m_pAm, *m_pPm;  // day-period symbols set, terminated (owned), or null
  };
  void Release(uint16_t kind, uint16_t index);
  const Entry *Find(uint16_t kind, uint16_t index) const;
  // The entry's formatter, made when it has none: null when it cannot be made.
  void *Formatter(const Entry &e);

  Entry m_aEntry[QDATEFMT_KINDS][QDATEFMT_MAX + 1] = {};
};

#endif
