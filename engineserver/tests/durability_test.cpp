// The server program with the real engine and the shipped data, as a user's machine treats
// it: killed (kill -9, or at each file operation of its saves), its clients gone without a
// word, the machine going to sleep and the login session switched away.
#include "QELServer.h"
#include "support/running_server.h"
#include "support/server_process.h"
#include "support/server_support.h"

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "wire_bytes.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvIpc.h"
#include "ZvPlist.h"
#include "crash_points.h"
#include "fake_logind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using wire::getU16;
using wire::getU32;
using wire::putU16;

namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// Learns reading as notation (LearnRireki) on the connection's context.
uint32_t learn(PortConnection &c, uint64_t ref, const std::u16string &reading, const std::u16string &notation) {
  auto q = Request(kQELRPCSelectorLearnRireki, 418, ref);
  PutText(q, 14, reading);
  PutText(q, 216, notation);
  std::vector<uint8_t> reply = c.exchange(q);
  return reply.size() == 8 ? getU32(reply.data(), 4) : 0xFFFFFFFF;
}

// Registers reading as notation, a noun, in the user dictionary (RegisterWord): 0, or 222
// where the dictionary has the word already.
uint32_t registerWord(PortConnection &c, uint64_t ref, const std::u16string &reading, const std::u16string &notation) {
  auto q = Request(kQELRPCSelectorRegisterWord, 422, ref);
  putU16(q.data(), 12, 1);  // the user dictionary
  PutText(q, 14, reading);
  PutText(q, 144, notation);
  PutText(q, 274, u"名詞");
  std::vector<uint8_t> reply = c.exchange(q);
  return reply.size() == 8 ? getU32(reply.data(), 4) : 0xFFFFFFFF;
}

// The engine-wide history's entries in use (CountRireki with no live context).
int historyCount(PortConnection &c) {
  auto q = Request(kQELRPCSelectorCountRireki, 14, 0);
  std::vector<uint8_t> reply = c.exchange(q);
  return reply.size() == 8 ? getU16(reply.data(), 4) : -1;
}

const std::vector<std::pair<std::u16string, std::u16string>> kWords = {
    {u"きょう", u"京"}, {u"かみ", u"紙"}, {u"はし", u"箸"}, {u"あめ", u"飴"}, {u"くも", u"蜘蛛"},
    {u"かき", u"柿"},  {u"せいか", u"聖火"}};

class DurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestRoot();
    if (std::string why = MissingShippedEngineData(); !why.empty()) GTEST_SKIP() << why;
    qel2server::QELServerSendTerminate();
    ASSERT_TRUE(WaitFor([] { return !PortAnswers(); }, 10s));
    // A home of this case's own.
    static int n = 0;
    _home = TestRoot() + "/durable" + std::to_string(++n);
    fs::create_directories(_home);
    setenv("ZORIVANE2_HOME", _home.c_str(), 1);
    _data = VoFileDefaults::userDataPath();
    _log = _home + "/server.log";
  }
  void TearDown() override {
    qel2server::QELServerSendTerminate();
    WaitFor([] { return !PortAnswers(); }, 10s);
    setenv("ZORIVANE2_HOME", TestRoot().c_str(), 1);
  }
  // Learns the words (each a reading and its notation) on a new connection; the history's
  // count after them.
  int learnWords(size_t first, size_t count) {
    PortConnection c;
    uint64_t ref = c.create().first;
    EXPECT_NE(ref, 0u);
    for (size_t i = first; i < first + count; ++i)
      EXPECT_EQ(learn(c, ref, kWords[i].first, kWords[i].second), 0u) << i;
    return historyCount(c);
  }
  int historyNow() {
    PortConnection c;
    return historyCount(c);
  }
  // A server learns count words from first and registers ぞりばね, then quits: the history's
  // count.
  int learnAndRegister(size_t first, size_t count) {
    ServerProcess server;
    EXPECT_TRUE(server.startAnswering(_log));
    const int learned = learnWords(first, count);
    {
      PortConnection c;
      uint64_t ref = c.create().first;
      EXPECT_EQ(registerWord(c, ref, u"ぞりばね", u"造里羽根"), 0u);
    }
    EXPECT_EQ(server.terminate(), 0);
    return learned;
  }
  // A copy of this case's home as it is now, to start damaged homes from.
  std::string saveHome() {
    const std::string saved = _home + "-saved";
    fs::remove_all(saved);
    fs::copy(_home, saved, fs::copy_options::recursive);
    return saved;
  }
  // The n-th home made afresh from saved, in use from now on.
  std::string homeFrom(const std::string &saved, int n) {
    const std::string home = _home + "-" + std::to_string(n);
    fs::remove_all(home);
    fs::copy(saved, home, fs::copy_options::recursive);
    setenv("ZORIVANE2_HOME", home.c_str(), 1);
    return home;
  }

  std::string _home, _data, _log;
};

// kill -9 a few seconds after learning: what was learned is there at the next start.
TEST_F(DurabilityTest, LearningOutlivesAKilledServer) {
  ServerProcess server;
  ASSERT_TRUE(server.startAnswering(_log));
  const int learned = learnWords(0, 5);
  ASSERT_GE(learned, 5);
  const std::string history = _data + "/jkrc";
  EXPECT_TRUE(WaitFor([&] { return fs::exists(history); }, 10s));
  server.kill9();
  ASSERT_TRUE(server.startAnswering(_log));
  EXPECT_EQ(historyNow(), learned);
}

// Learning saves the field file through its journal: written whole once (there was none),
// then left in place by every later learning until quit writes it whole again.
TEST_F(DurabilityTest, LearningLeavesTheFieldFileInPlace) {
  const std::string fields = _data + "/bunya.dat";
  auto id = [&] {
    struct stat st {};
    EXPECT_EQ(stat(fields.c_str(), &st), 0);
    return std::make_pair(st.st_ino, st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec);
  };
  ServerProcess server;
  ASSERT_TRUE(server.startAnswering(_log));
  ASSERT_GE(learnWords(0, 1), 1);
  const auto first = id();
  ASSERT_GE(learnWords(1, 3), 4);
  EXPECT_EQ(id(), first);
  ASSERT_EQ(server.terminate(), 0);
  EXPECT_NE(id(), first);
}

// The saves of two learnings killed at each of their file operations (cleanly, and a write
// half done): the next server finds every learning that was answered, and at most the one
// whose save was under way besides; and the first save of that server removes the
// temporary files the crash left.
TEST_F(DurabilityTest, EveryCrashPointOfAHistorySaveKeepsTheHistoryWhole) {
  if (!ZvCrashPointsAvailable()) GTEST_SKIP() << "no crash points on this machine";
  const std::string history = _data + "/jkrc", fields = _data + "/bunya.dat";
  int before = 0;
  {
    ServerProcess server;
    ASSERT_TRUE(server.startAnswering(_log));
    before = learnWords(0, 3);
    ASSERT_EQ(server.terminate(), 0);
  }
  ASSERT_GE(before, 3);
  const std::string savedHistory = readFile(history), savedFields = readFile(fields);
  auto restore = [&] {
    for (const auto &e : fs::directory_iterator(_data))
      if (e.path().filename().string().rfind("jkrc", 0) == 0 || e.path().filename().string().rfind("bunya.dat", 0) == 0)
        fs::remove(e.path());
    std::ofstream(history, std::ios::binary) << savedHistory;
    std::ofstream(fields, std::ios::binary) << savedFields;
  };
  ZvCrashPlan plan;
  plan.argv = {ZV_QEL2SERVER_PATH};
  plan.watched = {history, fields};  // prefixes: the journal too
  plan.exact = {_data};  // the folder's sync after each rename
  plan.outputPath = _log;
  plan.timeoutMs = 120000;
  // Runs the server under the plan, learns two more words, and once they are answered or
  // the server has died, kills what is left. answered: the learnings answered with 0.
  int answered = 0;
  auto runOnce = [&](uint32_t crashAt, bool torn) {
    answered = 0;
    restore();
    plan.crashAt = crashAt;
    plan.torn = torn;
    auto run = std::async(std::launch::async, [&] { return ZvRunWithCrashPoint(plan); });
    EXPECT_TRUE(WaitFor(PortAnswers, 20s));
    int pid = -1;
    {
      PortConnection c;
      pid = ZvIpcPeerPid(c.fd);
      uint64_t ref = c.create().first;
      for (size_t i = 3; i < 5; ++i) answered += learn(c, ref, kWords[i].first, kWords[i].second) == 0;
    }
    // Each answer came after its saves: what is left to see is only the crash's end.
    if (pid > 0 && run.wait_for(0s) != std::future_status::ready) kill(pid, SIGKILL);
    return run.get();
  };
  ZvCrashResult whole = runOnce(0, false);
  ASSERT_TRUE(whole.started);
  ASSERT_GE(whole.operations, 6u) << "the save's operations";
  ASSERT_EQ(answered, 2);
  int tried = 0, old = 0, fresh = 0;
  for (bool torn : {false, true}) {
    auto writes = [&](uint32_t n) { return !torn || whole.seen[n - 1].rfind("write", 0) == 0; };
    for (uint32_t n : ZvCrashPointsToTry(whole, writes)) {
      ZvCrashResult r = runOnce(n, torn);
      ASSERT_TRUE(r.crashed) << n;
      ++tried;
      ServerProcess next;
      ASSERT_TRUE(next.startAnswering(_log)) << r.last;
      int count = historyNow();
      EXPECT_TRUE(count == before + answered || count == before + answered + 1)
          << "after a crash at " << r.last << ": " << count << ", " << answered << " answered";
      if (count == before + answered) ++old;
      else ++fresh;
      // Its first save removes what the crashed one left beside the files.
      learnWords(5, 1);
      EXPECT_TRUE(WaitFor(
          [&] {
            for (const auto &e : fs::directory_iterator(_data)) {
              std::string name = e.path().filename().string();
              if ((name.rfind("jkrc.", 0) == 0 && name != "jkrc.learning") ||
                  (name.rfind("bunya.dat.", 0) == 0 && name != "bunya.dat.learning"))
                return false;
            }
            return true;
          },
          10s))
          << "leftovers after a crash at " << r.last;
      next.kill9();
    }
  }
  std::printf("learning save crash points: %d tried, %d kept the answered learning, %d also the one under way; "
              "0 answered lost\n",
              tried, old, fresh);
}

// Rounds of: a client learning one word after another and another registering one word after
// another while the server is killed (kill -9) at a random moment, then a new server. What
// every answered learning left in the history (the count the client saw after it) is there
// after each kill, and so is every word whose registration was answered (registering it again
// answers 222). ZV_KILL_ROUNDS rounds
// (default 4; tests/kill9_learning.sh runs 200), ZV_KILL_SEED seeds the moments, and
// ZV_KILL_SERVER names another build of the server to measure.
TEST_F(DurabilityTest, AnsweredLearningOutlivesKillsAtRandomMoments) {
  const char *roundsEnv = std::getenv("ZV_KILL_ROUNDS");
  const char *seedEnv = std::getenv("ZV_KILL_SEED");
  const int rounds = roundsEnv != nullptr && std::atoi(roundsEnv) > 0 ? std::atoi(roundsEnv) : 4;
  const unsigned seed = seedEnv != nullptr ? static_cast<unsigned>(std::strtoul(seedEnv, nullptr, 10)) : 1u;
  const char *programEnv = std::getenv("ZV_KILL_SERVER");
  const std::string program = programEnv != nullptr && *programEnv ? programEnv : ZV_QEL2SERVER_PATH;
  auto startServer = [&](ServerProcess &s) { return s.start(_log, {}, {}, program) && WaitFor(PortAnswers, 20s); };
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> moment(0, 400);  // ms after the client starts learning
  const char16_t *kana = u"あいうえおかきくけこさしすせそたちつてと";
  const char16_t *other = u"なにぬねのはひふへほまみむめもやゆよらり";
  int answered = 0, entries = 0, lost = 0, word = 0, registered = 0, wordsLost = 0, entry = 0;
  for (int round = 0; round < rounds; ++round) {
    ServerProcess server;
    ASSERT_TRUE(startServer(server)) << "round " << round;
    std::atomic<int> seen{-1};  // the history count after the last answered learning
    std::atomic<int> learned{0};
    auto client = std::async(std::launch::async, [&] {
      PortConnection c;
      uint64_t ref = c.create().first;
      if (ref == 0) return;
      // An empty history first, so that it stays below its capacity.
      auto clear = Request(kQELRPCSelectorClearRireki, 14, ref);
      putU16(clear.data(), 12, 0);
      if (c.exchange(clear).empty()) return;
      for (;;) {
        // A reading and notation of its own for each learning.
        int n = word++;
        std::u16string reading = {kana[n % 20], kana[(n / 20) % 20], kana[(n / 400) % 20]};
        if (learn(c, ref, reading, u"語" + reading) != 0) return;
        ++learned;
        int count = historyCount(c);
        if (count < 0) return;
        seen = count;
      }
    });
    std::vector<std::u16string> answeredWords;  // readings whose registration was answered
    std::mutex wordsLock;
    auto registrar = std::async(std::launch::async, [&] {
      PortConnection c;
      uint64_t ref = c.create().first;
      if (ref == 0) return;
      for (;;) {
        int n = entry++;
        std::u16string reading = {other[n % 20], other[(n / 20) % 20], other[(n / 400) % 20], other[(n / 8000) % 20]};
        if (registerWord(c, ref, reading, u"登" + reading) != 0) return;
        std::lock_guard<std::mutex> hold(wordsLock);
        answeredWords.push_back(reading);
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    server.kill9();
    client.wait();
    registrar.wait();
    answered += learned;
    registered += static_cast<int>(answeredWords.size());
    ServerProcess next;
    ASSERT_TRUE(startServer(next)) << "round " << round;
    const int now = historyNow();
    {
      PortConnection c;
      uint64_t ref = c.create().first;
      ASSERT_NE(ref, 0u) << "round " << round;
      for (const std::u16string &reading : answeredWords) {
        const uint32_t status = registerWord(c, ref, reading, u"登" + reading);
        EXPECT_EQ(status, 222u) << "round " << round << ": an answered word is gone";
        if (status != 222u) ++wordsLost;
      }
    }
    next.terminate();
    if (seen >= 0) {
      EXPECT_GE(now, seen) << "round " << round;
      entries += seen;
      lost += std::max(0, seen - now);
    }
  }
  std::printf("kill -9 rounds: %d, learnings answered %d, history entries they made %d, lost %d; "
              "words registered %d, lost %d\n",
              rounds, answered, entries, lost, registered, wordsLost);
}

// The files of folder whose names begin with prefix.
std::vector<std::string> namesStarting(const std::string &folder, const std::string &prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Whether the user's notification queue asks to show a notice of the identifier.
bool noticeQueued(const std::string &id) {
  ZvPlistValue queue;
  if (!ZvPlistReadFile(VoFileDefaults::userDataPath() + "/notificationQueue.plist", &queue)) return false;
  const ZvPlistValue *requests = queue.get("requests");
  if (requests == nullptr || requests->arrayValue() == nullptr) return false;
  for (const ZvPlistValue &r : *requests->arrayValue()) {
    const ZvPlistValue *note = r.get("note_id");
    if (note != nullptr && note->stringValue() != nullptr && *note->stringValue() == id && !r.get("note_remove"))
      return true;
  }
  return false;
}

// A small file system of its own (tmpfs), unmounted at the end; needs root.
struct SmallDisk {
  std::string path;
  bool mounted = false;
  SmallDisk(const std::string &at, const char *size) : path(at) {
    fs::create_directories(path);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size + ",mode=0700").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  // Fills it to the last byte; false when it could not.
  bool fill() const {
    const int fd = open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    std::vector<char> chunk(65536, 'x');
    for (size_t size = chunk.size(); size > 0; size /= 2)
      while (write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
      }
    const bool full = write(fd, "x", 1) < 0 && errno == ENOSPC;
    close(fd);
    return full;
  }
  void empty() const { unlink((path + "/filler").c_str()); }
};

// A full disk: every learning is answered with the failure of its save or kept, across a
// kill -9; what waits in memory reaches the disk once there is room again, and a stop while
// it cannot says so.
TEST_F(DurabilityTest, AFullDiskRefusesLearningInItsReplyAndSavesItOnceThereIsRoom) {
  SmallDisk disk(_home + "/small", "16m");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here (not root)";
  setenv("ZORIVANE2_HOME", disk.path.c_str(), 1);
  const std::string log = _home + "/full.log";
  const std::vector<std::string> retry = {"ZORIVANE2_LEARNING_RETRY_MS=100"};
  // Learns words first to first + n - 1 (each a reading and notation of its own) on one
  // connection: the answers.
  auto learnAll = [](int first, int n) {
    PortConnection c;
    uint64_t ref = c.create().first;
    EXPECT_NE(ref, 0u);
    std::vector<uint32_t> answers;
    for (int i = first; i < first + n; ++i) {
      const std::u16string reading = {static_cast<char16_t>(u'か' + 2 * i), u'ん'};
      answers.push_back(learn(c, ref, reading, u"語" + reading));
    }
    return answers;
  };
  int before = 0;
  {
    ServerProcess server;
    ASSERT_TRUE(server.startAnswering(log, retry));
    ASSERT_GE(learnWords(0, 2), 2);
    before = historyNow();
    ASSERT_EQ(server.terminate(), 0);
  }
  ASSERT_GE(before, 2);
  // Full, then killed: each answered learning is there afterwards, the others were refused.
  {
    ServerProcess server;
    ASSERT_TRUE(server.startAnswering(log, retry));
    ASSERT_TRUE(disk.fill());
    int kept = 0, refused = 0;
    for (uint32_t status : learnAll(0, 3)) {
      EXPECT_TRUE(status == 0 || status == 26 || status == 23) << status;
      (status == 0 ? kept : refused)++;
    }
    EXPECT_GT(refused, 0) << "nothing could be saved on the full disk";
    EXPECT_TRUE(WaitFor([&] { return server.text().find("learning could not be saved") != std::string::npos; }, 10s));
    server.kill9();
    disk.empty();
    ASSERT_TRUE(server.startAnswering(log, retry));
    EXPECT_GE(historyNow(), before + kept);
    server.kill9();
  }
  // Full, then room again: what was refused is saved by the next try, and survives a kill.
  {
    ServerProcess server;
    ASSERT_TRUE(server.startAnswering(log, retry));
    const int now = historyNow();
    ASSERT_TRUE(disk.fill());
    EXPECT_NE(learnAll(3, 3), (std::vector<uint32_t>{0, 0, 0}));
    disk.empty();
    EXPECT_TRUE(WaitFor([&] { return server.text().find("learning saved after an earlier failure") != std::string::npos; },
                        10s));
    server.kill9();
    ASSERT_TRUE(server.startAnswering(log, retry));
    EXPECT_GE(historyNow(), now + 3);
    // A stop while the learning cannot be saved says what is lost (the journal's last page
    // may take a few learnings more).
    ASSERT_TRUE(disk.fill());
    const std::vector<uint32_t> last = learnAll(6, 12);
    EXPECT_NE(std::count(last.begin(), last.end(), 0u), 12);
    EXPECT_EQ(server.terminate(), 0);
    EXPECT_NE(server.text().find("quitting with learning that could not be saved"), std::string::npos);
  }
  disk.empty();
}

// A home copied after a kill -9 (a restore from a backup, a move to a new disk: cp -a gives
// every file a new inode) keeps every answered learning, the journal's too.
TEST_F(DurabilityTest, AHomeCopiedAfterAKillKeepsEveryAnsweredLearning) {
  int learned = 0;
  {
    ServerProcess server;
    ASSERT_TRUE(server.startAnswering(_log));
    ASSERT_GE(learnWords(0, 2), 2);
    ASSERT_EQ(server.terminate(), 0);  // the files written whole
    ASSERT_TRUE(server.startAnswering(_log));
    learned = learnWords(2, 5);
    ASSERT_TRUE(fs::exists(_data + "/jkrc.learning"));
    server.kill9();
  }
  const std::string copy = _home + "-copy";
  fs::remove_all(copy);
  ASSERT_EQ(std::system(("cp -a '" + _home + "' '" + copy + "'").c_str()), 0);
  setenv("ZORIVANE2_HOME", copy.c_str(), 1);
  ServerProcess server;
  ASSERT_TRUE(server.startAnswering(_log));
  EXPECT_EQ(historyNow(), learned);
  EXPECT_EQ(namesStarting(VoFileDefaults::userDataPath(), "jkrc.learning.damaged-"), std::vector<std::string>{});
  server.kill9();
  fs::remove_all(copy);
}

// The kinds of damage a user's file meets: emptied, overwritten at random, zeroed, text put in
// its place, one bit flipped in its header, cut short.
struct Damage {
  const char *name;
  std::function<void(std::string &)> apply;
};
const Damage kDamages[] = {
    {"empty", [](std::string &b) { b.clear(); }},
    {"random",
     [](std::string &b) {
       std::mt19937 random(7);
       for (char &ch : b) ch = static_cast<char>(random());
     }},
    {"zeroed", [](std::string &b) { std::fill(b.begin(), b.end(), '\0'); }},
    {"text",
     [](std::string &b) {
       const std::string line = "This is not what it should be.\n";
       for (size_t i = 0; i < b.size(); ++i) b[i] = line[i % line.size()];
     }},
    {"one bit of the header", [](std::string &b) { b[3] = static_cast<char>(b[3] ^ 0x10); }},
    {"torn", [](std::string &b) { b.resize(b.size() / 2); }},
};

// Every kind of damage to the history, its journal and the field file: the server names the
// file in its log and to the user, keeps the damaged file as a dated copy beside it, and the
// rest of the user's data (the other files, the history the journal holds, the registered
// words) is kept.
TEST_F(DurabilityTest, EveryDamagedLearningFileIsToldAndKeptAsACopy) {
  // A home with all three: the history and field files written whole, then two learnings in
  // the journals.
  const int whole = learnAndRegister(0, 3);
  int all = 0;
  {
    ServerProcess server;
    ASSERT_TRUE(server.startAnswering(_log));
    all = learnWords(3, 2);
    server.kill9();
  }
  ASSERT_GT(all, whole);
  ASSERT_TRUE(fs::exists(_data + "/jkrc.learning"));
  const std::string saved = saveHome();
  struct File {
    const char *name;
    bool journal;
  };
  int n = 0;
  for (const File &file : {File{"jkrc", false}, File{"jkrc.learning", true}, File{"bunya.dat", false}}) {
    for (const Damage &damage : kDamages) {
      SCOPED_TRACE(std::string(file.name) + ", " + damage.name);
      // The saved home, its file damaged.
      const std::string home = homeFrom(saved, ++n);
      const std::string data = VoFileDefaults::userDataPath(), path = data + "/" + file.name;
      std::string bytes = readFile(path);
      ASSERT_GT(bytes.size(), 100u);
      damage.apply(bytes);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      // A journal cut short or emptied holds a save a crash tore: nothing to keep of it.
      const bool torn = file.journal && (bytes.size() < 28 || std::string(damage.name) == "torn");
      const std::string log = home + "/server.log";
      ServerProcess server;
      ASSERT_TRUE(server.startAnswering(log));
      const int count = historyNow();
      const std::vector<std::string> copies = namesStarting(data, std::string(file.name) + ".damaged-");
      if (torn) {
        EXPECT_EQ(copies.size(), 0u);
        EXPECT_GE(count, whole);
      } else {
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readFile(data + "/" + copies[0]), bytes) << "the copy holds the file as it was found";
        EXPECT_NE(server.text().find(path), std::string::npos) << "the log names the file";
        EXPECT_TRUE(noticeQueued(path)) << "the user is told";
        // The rest: what the journal or the file held besides.
        if (std::string(file.name) == "jkrc")
          EXPECT_GE(count, all - whole);
        else if (file.journal)
          EXPECT_EQ(count, whole);
        else
          EXPECT_EQ(count, all);
      }
      {
        PortConnection c;
        uint64_t ref = c.create().first;
        EXPECT_EQ(registerWord(c, ref, u"ぞりばね", u"造里羽根"), 222u) << "the registered word is kept";
      }
      // Learning goes on, and never over the copy.
      EXPECT_GT(learnWords(5, 1), 0);
      EXPECT_EQ(server.terminate(), 0);
      for (const std::string &name : copies) EXPECT_EQ(readFile(data + "/" + name), bytes);
      fs::remove_all(home);
    }
  }
  fs::remove_all(saved);
}

// A user dictionary the engine cannot mount when a context is made: logged (each kind of
// damage), told to the user, kept aside as a dated copy with the user's words, and a new
// default user dictionary takes new words; the history is kept.
TEST_F(DurabilityTest, ADamagedUserDictionaryIsToldKeptAsACopyAndMadeAnew) {
  const int learned = learnAndRegister(0, 2);
  const std::string saved = saveHome();
  int n = 0;
  for (const Damage &damage : kDamages) {
    SCOPED_TRACE(damage.name);
    const std::string home = homeFrom(saved, ++n);
    const std::string path = VoFileDefaults::defaultUserDictionary();
    std::string bytes = readFile(path);
    ASSERT_GT(bytes.size(), 100u);
    damage.apply(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ServerProcess server;
    ASSERT_TRUE(server.startAnswering(home + "/server.log"));
    {
      PortConnection c;
      uint64_t ref = c.create().first;
      ASSERT_NE(ref, 0u);
      EXPECT_EQ(registerWord(c, ref, u"にゅう", u"新"), 0u) << "new words go to a new user dictionary";
    }
    EXPECT_NE(server.text().find("mount dictionary error"), std::string::npos);
    EXPECT_NE(server.text().find(path), std::string::npos);
    const std::vector<std::string> copies =
        namesStarting(fs::path(path).parent_path().string(), fs::path(path).filename().string() + ".damaged-");
    ASSERT_EQ(copies.size(), 1u) << server.text();
    EXPECT_EQ(readFile(fs::path(path).parent_path().string() + "/" + copies[0]), bytes);
    EXPECT_TRUE(noticeQueued(path));
    EXPECT_EQ(historyNow(), learned);
    EXPECT_EQ(server.terminate(), 0);
    fs::remove_all(home);
  }
  fs::remove_all(saved);
}

// 1,000 clients that each make a context and go away without destroying it: the server's
// memory does not grow with them.
TEST_F(DurabilityTest, AbandonedContextsLeaveTheServersMemoryFlat) {
  ServerProcess server;
  ASSERT_TRUE(server.startAnswering(_log));
  {
    PortConnection warm;
    ASSERT_NE(warm.create().first, 0u);
  }
  historyNow();  // the first connection's end has been handled
  const long before = residentKiB(server.pid);
  for (int i = 0; i < 1000; ++i) {
    PortConnection c;
    ASSERT_NE(c.create().first, 0u) << i;
  }
  historyNow();
  const long after = residentKiB(server.pid);
  std::printf("server resident memory: %ld KiB before, %ld KiB after 1000 abandoned contexts\n", before, after);
  EXPECT_LT(after - before, 64 * 1024);
}

// Without a private runtime folder no client can reach the server: it says why and quits.
TEST_F(DurabilityTest, ARuntimeFolderOpenToOthersStopsTheStartWithAReason) {
  const std::string run = _home + "/run";
  fs::create_directories(run + "/Zorivane2");
  chmod((run + "/Zorivane2").c_str(), 0755);
  ServerProcess server;
  EXPECT_FALSE(server.startAnswering(_log, {"XDG_RUNTIME_DIR=" + run}));
  int status = -1;
  ASSERT_TRUE(WaitFor([&] { return waitpid(server.pid, &status, WNOHANG) == server.pid; }, 20s));
  server.pid = -1;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string log = readFile(_log);
  EXPECT_NE(log.find("is open to other users (mode 755): refused"), std::string::npos) << log;
  EXPECT_NE(log.find("no private runtime folder for the port: not started"), std::string::npos) << log;
}

// The machine's sleep and the session's switches reach the server from logind: with
// learn_history 2 sleep empties the history; while the session is switched away the
// dictionaries outside the home folder are out of use.
TEST_F(DurabilityTest, LogindsSleepAndSessionSwitchesReachTheServer) {
  FakeLogind logind;
  ASSERT_TRUE(logind.service);
  fs::create_directories(VoFileDefaults::configHome());
  ZvPlistValue prefs = ZvPlistValue::dictionary();
  prefs.set("learn_history", ZvPlistValue::integer(2));
  ASSERT_TRUE(ZvPlistWriteFile(VoFileDefaults::preferencesFileForDomain(kVoInputMethodDomain), prefs,
                               ZvPlistFormat::XML));
  ServerProcess server;
  ASSERT_TRUE(server.startAnswering(_log, {"DBUS_SYSTEM_BUS_ADDRESS=" + logind.address}));
  ASSERT_TRUE(WaitFor([&] { return readFile(_log).find("QELRPC server is started.") != std::string::npos; }, 10s));
  // The subscription is made on a thread of its own while the port already answers.
  ASSERT_TRUE(WaitFor(
      [&] { return readFile(_log).find("sleep and session switches are followed") != std::string::npos; }, 10s));
  ASSERT_GE(learnWords(0, 2), 2);
  logind.prepareForSleep(true);
  EXPECT_TRUE(WaitFor([&] { return historyNow() == 0; }, 10s));

  const std::string main = VoFileDefaults::standardDataPath() + "/main.dic";
  logind.sessionActive(false);
  EXPECT_TRUE(WaitFor(
      [&] {
        PortConnection c;
        c.create();
        return readFile(_log).find(main + " is suspended") != std::string::npos;
      },
      10s));
}

}  // namespace
