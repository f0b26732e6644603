// Tests: a crash at every file operation of a run of saves, for the engine's learning files
// kept behind a journal (`<file>` and `<file>.learning`).
//
// session(begin) makes its object, opens the file, calls begin() and then makes the run's
// saves, answering how many were acknowledged. It runs once whole, to count the run's writes,
// syncs and truncations; then, for each of them, from a fresh start with that operation failing
// for good from there on (a write cleanly, and torn half way): the process died there. The next
// reader (reread) must find what the last acknowledged save left or what the one under way
// left (after[n]: what n saves leave), never less.
#ifndef ZV_TESTS_SUPPORT_JOURNAL_CRASH_H
#define ZV_TESTS_SUPPORT_JOURNAL_CRASH_H

#include "qelfault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ZvJournalCrashCount {
  int tried = 0;  // crash points tried
  int fresh = 0;  // of them, those that also kept the save under way
};

template <typename State, typename Session, typename Reread>
ZvJournalCrashCount ZvJournalCrashSweep(const std::string &path, const std::vector<State> &after, Session session,
                                        Reread reread) {
  const int saves = static_cast<int>(after.size()) - 1;
  ZvJournalCrashCount count;
  uint32_t calls[QFaultOpCount] = {};
  {
    QFaultScope faults;
    const int acknowledged = session([] { QFaultReset(); });
    EXPECT_EQ(acknowledged, saves) << "the run without faults";
    if (acknowledged != saves) return count;
    for (int op = 0; op < QFaultOpCount; ++op) calls[op] = QFaultCalls(static_cast<QFaultOp>(op));
  }
  EXPECT_TRUE(reread() == after.back()) << "the run without faults";
  const struct {
    QFaultOp op;
    bool torn;
  } plans[] = {{QFaultWrite, false}, {QFaultWrite, true}, {QFaultSync, false}, {QFaultTruncate, false}};
  for (const auto &plan : plans) {
    for (uint32_t k = 1; k <= calls[plan.op]; ++k) {
      SCOPED_TRACE(testing::Message() << "op " << plan.op << " at " << k << (plan.torn ? " torn" : ""));
      std::filesystem::remove(path);
      std::filesystem::remove(path + ".learning");
      int acknowledged = 0;
      {
        QFaultScope faults;
        acknowledged = session([&] {
          QFaultReset();
          QFaultArm(plan.op, k, QFaultSticky | (plan.torn ? QFaultTorn : 0));
        });
      }
      if (acknowledged >= saves) {
        ADD_FAILURE() << "every save acknowledged although the process died";
        continue;
      }
      const State now = reread();
      EXPECT_TRUE(now == after[size_t(acknowledged)] || now == after[size_t(acknowledged) + 1])
          << acknowledged << " acknowledged";
      ++count.tried;
      count.fresh += now == after[size_t(acknowledged) + 1];
    }
  }
  return count;
}

#endif
