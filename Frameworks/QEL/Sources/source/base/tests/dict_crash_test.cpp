// Crash safety of the user dictionary: a series of AddWord/DelWord calls is interrupted at
// every write in turn (a failing write, a failing write after which nothing reaches the file
// any more, or a child process killed at a random moment), and the file reopened afterwards
// still holds every word that was stored before the interrupted call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dict_fixture.h"
#include "qelfault.h"
#include "qelrec.h"
#include "crash_sample.h"

using namespace dicttest;

namespace t_base_dict_crash_test {

struct CrashWord {
  std::u16string reading, notation;
  Bytes rec;
};

struct Op {
  bool add;
  int word;
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Words share readings, so that updates touch keys that hold other words.
    const char16_t *readings[] = {u"かい", u"かいしゃ", u"き", u"きかい", u"さくら", u"はし", u"はしる"};
    for (int i = 0; i < 28; ++i) {
      CrashWord w;
      w.reading = readings[i % 7];
      w.notation = {char16_t(0x6F22 + i), char16_t(0x5B57 + i % 3)};
      w.rec = WordRecord(w.notation, 0x10 * uint32_t(i + 1));
      m_words.push_back(w);
    }
    ASSERT_EQ(QS_Success, BuildUserDic(m_base));
    {
      QUserDic dic(m_base.c_str());
      ASSERT_EQ(0u, dic.GetStatus());
      for (int i = 0; i < 10; ++i) ASSERT_EQ(QS_Success, Apply(dic, {true, i}));
    }
    // The series: new words under old and new readings, and deletions of old and new words.
    for (int i = 10; i < 28; ++i) m_ops.push_back({true, i});
    for (int i : {0, 3, 11, 7, 20, 1, 27}) m_ops.push_back({false, i});
    m_ops.push_back({true, 0});
    m_ops.push_back({true, 11});
  }

  QELStatus Apply(QUserDic &dic, Op op) {
    const CrashWord &w = m_words[op.word];
    const int n = static_cast<int>(w.rec.size());
    if (op.add) {
      Bytes key = KeyBytes(w.reading, 0);
      key.push_back(0);
      return dic.AddWord(key.data(), w.rec.data(), n, 1);
    }
    return dic.DelWord(W(w.reading), w.rec.data(), n, 1);
  }

  // Whether a word is in the reading index and in the notation index.
  static bool InReading(QDictionary &dic, const CrashWord &w) {
    std::unique_ptr<QRecList> list(dic.FindRecords(1, W(w.reading)));
    for (QRecord *r = list ? list->GetFirst() : nullptr; r; r = r->GetNext()) {
      uint16_t buf[8] = {};
      if (r->GetRecInfo(QRI_Hyoki, buf, 8) == QS_Success && S(buf, 2) == w.notation) return true;
    }
    return false;
  }
  static bool InNotation(QDictionary &dic, const CrashWord &w) {
    std::unique_ptr<QRecList> list(dic.FindRecords(0x8001, W(w.notation)));
    return list && list->GetCount() > 0;
  }

  // The words stored after the first n calls of the series.
  std::set<int> Model(size_t n) const {
    std::set<int> in;
    for (int i = 0; i < 10; ++i) in.insert(i);
    for (size_t i = 0; i < n && i < m_ops.size(); ++i) {
      if (m_ops[i].add)
        in.insert(m_ops[i].word);
      else
        in.erase(m_ops[i].word);
    }
    return in;
  }

  // After the interrupted call `failed` (m_ops.size() when none was), the file holds every
  // word of the model before it; a word the series never touched again is where it was.
  void CheckAfter(const std::string &path, size_t failed, const std::string &what) {
    QUserDic dic(path.c_str());
    ASSERT_EQ(0u, dic.GetStatus()) << what;
    std::set<int> before = Model(failed);
    const int moving = failed < m_ops.size() ? m_ops[failed].word : -1;
    for (int i = 0; i < static_cast<int>(m_words.size()); ++i) {
      if (i == moving) continue;
      EXPECT_EQ(before.count(i) == 1, InReading(dic, m_words[i])) << what << " word " << i;
    }
  }

  std::string Fresh() {
    const std::string path = m_dir.Path("work.dic");
    WriteFile(path, ReadFile(m_base));
    return path;
  }

  Dir m_dir;
  std::string m_base = m_dir.Path("base.dic");
  std::vector<CrashWord> m_words;
  std::vector<Op> m_ops;
};

// Bulk changes to a temporary copy: no sync while deferred, one when the deferral ends,
// then a sync per change again; every word is in the file after the final sync.
TEST_F(CrashTest, DeferredSyncLeavesOutTheSyncsUntilItEnds) {
  const std::string path = Fresh();
  {
    QUserDic dic(path.c_str());
    QFaultScope scope;
    ASSERT_EQ(QS_Success, dic.SetSyncDeferred(true));
    for (Op op : m_ops) ASSERT_EQ(QS_Success, Apply(dic, op));
    EXPECT_EQ(0u, QFaultCalls(QFaultSync));
    EXPECT_GT(QFaultCalls(QFaultWrite), 0u);
    ASSERT_EQ(QS_Success, dic.SetSyncDeferred(false));
    EXPECT_EQ(1u, QFaultCalls(QFaultSync));
    ASSERT_EQ(QS_Success, Apply(dic, {false, 0}));
    ASSERT_EQ(QS_Success, Apply(dic, {true, 0}));
    EXPECT_GT(QFaultCalls(QFaultSync), 2u);
  }
  CheckAfter(path, m_ops.size(), "after the deferred series");
}

// Runs the series once without faults and answers the writes it made.
TEST_F(CrashTest, EveryWriteFailsOnceAndBothIndexesStayConsistent) {
  uint32_t writes;
  {
    const std::string path = Fresh();
    QUserDic dic(path.c_str());
    QFaultScope scope;
    for (Op op : m_ops) ASSERT_EQ(QS_Success, Apply(dic, op));
    writes = QFaultCalls(QFaultWrite);
  }
  ASSERT_GT(writes, 50u);
  for (uint32_t k : ZvCrashPointSample(writes)) {
    const std::string path = Fresh();
    std::set<int> model = Model(0);
    {
      QUserDic dic(path.c_str());
      ASSERT_EQ(0u, dic.GetStatus());
      QFaultScope scope;
      QFaultArm(QFaultWrite, k);
      for (Op op : m_ops) {
        QELStatus st = Apply(dic, op);
        const CrashWord &w = m_words[op.word];
        if (st == QS_Success) {
          if (op.add)
            model.insert(op.word);
          else
            model.erase(op.word);
          continue;
        }
        // A failed call is reported, and the word is in both indexes or in neither.
        const bool in = InReading(dic, w);
        EXPECT_EQ(in, InNotation(dic, w)) << "write " << k << " word " << op.word;
        if (in)
          model.insert(op.word);
        else
          model.erase(op.word);
      }
    }
    QUserDic dic(path.c_str());
    ASSERT_EQ(0u, dic.GetStatus()) << k;
    EXPECT_EQ(QS_Success, dic.CheckIndex()) << k;
    for (int i = 0; i < static_cast<int>(m_words.size()); ++i) {
      const bool want = model.count(i) == 1;
      EXPECT_EQ(want, InReading(dic, m_words[i])) << "write " << k << " word " << i;
      EXPECT_EQ(want, InNotation(dic, m_words[i])) << "write " << k << " word " << i;
    }
    EXPECT_EQ(model.size(), dic.CountRecord()) << k;
    EXPECT_EQ(model.size(), dic.NlpCountRecord()) << k;
  }
}

// From the k-th write on nothing reaches the file (the process died there).
TEST_F(CrashTest, NothingIsWrittenAfterTheKthWrite) {
  uint32_t writes;
  {
    const std::string path = Fresh();
    QUserDic dic(path.c_str());
    QFaultScope scope;
    for (Op op : m_ops) ASSERT_EQ(QS_Success, Apply(dic, op));
    writes = QFaultCalls(QFaultWrite);
  }
  for (uint32_t flags : {QFaultSticky, QFaultSticky | QFaultTorn}) {
    for (uint32_t k : ZvCrashPointSample(writes)) {
      const std::string path = Fresh();
      size_t failed = m_ops.size();
      {
        QUserDic dic(path.c_str());
        ASSERT_EQ(0u, dic.GetStatus());
        QFaultScope scope;
        QFaultArm(QFaultWrite, k, flags);
        for (size_t i = 0; i < m_ops.size(); ++i) {
          if (Apply(dic, m_ops[i]) != QS_Success) {
            failed = i;
            break;
          }
        }
      }
      CheckAfter(path, failed, "flags " + std::to_string(flags) + " write " + std::to_string(k));
    }
  }
}

// A child process runs the series and reports each finished call through a pipe; it is
// killed at a random moment and the file is checked against the calls it finished.
TEST_F(CrashTest, KilledProcessLosesNoStoredWord) {
  auto runChild = [&](const std::string &path, int fd) {
    QUserDic dic(path.c_str());
    if (dic.GetStatus()) _exit(2);
    for (size_t i = 0; i < m_ops.size(); ++i) {
      if (Apply(dic, m_ops[i]) != QS_Success) _exit(3);
      uint8_t done = static_cast<uint8_t>(i + 1);
      if (write(fd, &done, 1) != 1) _exit(4);
    }
    _exit(0);
  };
  // How long the whole series takes in a child.
  auto start = std::chrono::steady_clock::now();
  {
    const std::string path = Fresh();
    int p[2];
    ASSERT_EQ(0, pipe(p));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(p[0]);
      runChild(path, p[1]);
    }
    close(p[1]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status));
    close(p[0]);
    CheckAfter(path, m_ops.size(), "complete run");
  }
  const long span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    const std::string path = Fresh();
    int p[2];
    ASSERT_EQ(0, pipe(p));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(p[0]);
      runChild(path, p[1]);
    }
    close(p[1]);
    const long delay = static_cast<long>(rng() % static_cast<uint32_t>(span + 1));
    timespec ts{delay / 1000000, (delay % 1000000) * 1000};
    nanosleep(&ts, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    size_t done = 0;
    uint8_t b;
    while (read(p[0], &b, 1) == 1) done = b;
    close(p[0]);
    CheckAfter(path, done, "round " + std::to_string(round) + " after " + std::to_string(done) + " calls");
  }
}

}  // namespace
