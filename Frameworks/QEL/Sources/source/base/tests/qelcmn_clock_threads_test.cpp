// The engine clock read from several threads while another swaps its time source and
// forgets the cached zero time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "qelcmn.h"

namespace t_base_qelcmn_clock_threads_test {

// 2000-01-01 00:00 in Tokyo is 1999-12-31 15:00 UTC.
constexpr time_t kTokyoZero = 946652400;
// The two sources lie 100 and 200 seconds after the Tokyo zero time, so a reader can tell from the
// engine time which one it saw.
time_t ClockA() { return kTokyoZero + 100; }
time_t ClockB() { return kTokyoZero + 200; }

TEST(ClockThreads, ReadersSeeOneSourceOrTheOtherWhileItChanges) {
  const char *tz = getenv("TZ");
  std::string oldTz = tz ? tz : "";
  // The zone is set before any reader starts, because changing the environment while other threads
  // read it is a data race.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  QResetZeroTime();
  QSetTimeSource(ClockA);

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        int32_t now = QGetTime();
        // A source combined with a missing zero time would show up here as a huge number.
        if (now != 100 && now != 200) ++wrong;
        if (QGetZeroTime() != static_cast<int32_t>(kTokyoZero)) ++wrong;
      }
    });
  for (int i = 0; i < 2000; ++i) {
    QSetTimeSource(i % 2 ? ClockA : ClockB);
    QResetZeroTime();
  }
  stop = true;
  // All readers must have ended before the environment is changed back below.
  for (auto &r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);

  QSetTimeSource(nullptr);
  if (tz)
    setenv("TZ", oldTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  QResetZeroTime();
}

}  // namespace
