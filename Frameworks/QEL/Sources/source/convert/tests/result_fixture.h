// Result-model fixtures: candidate and clause records from a few fields, the candidate list
// as texts, and a frozen clock in a chosen time zone.
#ifndef RESULT_FIXTURE_H
#define RESULT_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "qelresult.h"

namespace restest {

inline const uint16_t *W(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }
inline std::u16string S(const uint16_t *p, size_t n) { return std::u16string(reinterpret_cast<const char16_t *>(p), n); }

inline QCandInf Cand(const std::u16string &hyoki, uint16_t kind = 0, uint32_t learn = 0) {
  QCandInf c;
  c.SetHyoki(W(hyoki), static_cast<uint16_t>(hyoki.size()));
  c.m_nKind = kind;
  c.m_nLearn = learn;
  c.m_nYomiLen = static_cast<uint16_t>(hyoki.size());
  c.m_Jri.m_nYomiLen = c.m_nYomiLen;
  c.m_Jri.m_nHyokiLen = c.m_nHyokiLen;
  c.m_Jri.m_nKeyLen = c.m_nYomiLen;
  return c;
}

inline QClsInf Clause(uint16_t pos, uint16_t srcLen, const std::u16string &yomi, const std::u16string &hyoki) {
  QClsInf c;
  c.m_nPos = pos;
  c.m_nSrcLen = srcLen;
  c.SetYomi(W(yomi), static_cast<uint16_t>(yomi.size()));
  c.SetHyoki(W(hyoki), static_cast<uint16_t>(hyoki.size()));
  return c;
}

inline std::u16string Text(const QCandInf &c) { return S(c.m_szHyoki, c.m_nHyokiLen); }

// The candidate list in the order GetCandInf gives it.
inline std::vector<std::u16string> Texts(const QResultStr &r) {
  std::vector<std::u16string> out;
  QCandInf c;
  for (uint16_t n = 1; r.GetCandInf(n, c) == QS_Success; ++n) out.push_back(Text(c));
  return out;
}

inline std::vector<uint16_t> Kinds(const QResultStr &r) {
  std::vector<uint16_t> out;
  QCandInf c;
  for (uint16_t n = 1; r.GetCandInf(n, c) == QS_Success; ++n) out.push_back(c.m_nKind);
  return out;
}

inline std::unique_ptr<QResultStr> NewResult() {
  auto r = std::make_unique<QResultStr>();
  EXPECT_EQ(r->GetStatus(), 0u);
  return r;
}

// A time zone and a frozen clock for the length of a test.
class FrozenClock {
 public:
  explicit FrozenClock(const char *tz) {
    const char *old = getenv("TZ");
    hadTz_ = old != nullptr;
    if (old) oldTz_ = old;
    setenv("TZ", tz, 1);
    tzset();
    QResetZeroTime();
    QSetTimeSource(&FrozenClock::Now);
  }
  ~FrozenClock() {
    QSetTimeSource(nullptr);
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    QResetZeroTime();
  }
  FrozenClock(const FrozenClock &) = delete;
  FrozenClock &operator=(const FrozenClock &) = delete;

  // Freezes the clock at a local wall-clock time of the zone.
  static void SetLocal(int y, int mo, int d, int h, int mi) {
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    now_ = mktime(&tm);
  }
  static void SetRaw(time_t t) { now_ = t; }

 private:
  static time_t Now() { return now_; }
  static inline time_t now_ = 0;
  bool hadTz_ = false;
  std::string oldTz_;
};

}  // namespace restest

#endif
