/*
 * Checks, over real forks, threads and sockets, that presenters let go of a file before a
 * coordinated read or write runs and take it back afterwards. A presenter logs its callbacks as
 * strings, and the tests compare that list, in places from inside the accessor, so that the order
 * is proved and not just the arrival. The fixture sets up a fresh folder and runtime directory
 * before a test body runs, and forked children inherit both. When a child asks a presenter of the
 * test process, the parent has to keep turning the main run loop so that the request is answered.
 */
#include "ZvFileCoordinator.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Answers at once and logs the order of events. A full round leaves two entries, such as "writer"
// then "reacquired". The reacquirers capture this, so a presenter has to stay alive until it has
// been removed.
struct Presenter : ZvFilePresenter {
  std::string url;
  std::vector<std::string> events;
  std::function<void()> pending;
  std::string presentedItemURL() const override { return url; }
  void relinquishPresentedItemToWriter(const Reacquirer &r) override {
    events.push_back("writer");
    // Calling r is the answer that lets the access go on; the function given to it runs only when
    // the file is handed back.
    r([this] { events.push_back("reacquired"); });
  }
  void relinquishPresentedItemToReader(const Reacquirer &r) override {
    events.push_back("reader");
    r([this] { events.push_back("reacquired"); });
  }
  void presentedItemDidChange() override { events.push_back("change"); }
  void accommodatePresentedItemDeletion(const std::function<void(int)> &h) override {
    events.push_back("delete");
    h(0);
  }
};

// fork, tried again while the system is short of processes or memory (a loaded test machine).
pid_t Fork() {
  // Up to 51 tries with 50 pauses of 100 ms, so about five seconds at worst. Any other error
  // returns -1 at once, with errno still set for the caller's message.
  for (int i = 0;; ++i) {
    const pid_t pid = fork();
    if (pid >= 0 || (errno != EAGAIN && errno != ENOMEM) || i == 50) return pid;
    usleep(100 * 1000);
  }
}

class FileCoord : public ::testing::Test {
 protected:
  void SetUp() override {
    root = ::testing::TempDir() + "filecoordXXXXXX";
    // mkdtemp writes the unique name over the X's in place, so root holds the real folder from
    // here on.
    ASSERT_TRUE(mkdtemp(root.data()));
    std::string run = root + "/run";
    mkdir(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    file = root + "/data.bin";
    // The temporary stream closes at the end of the statement, so the content is on file before
    // the test body starts.
    std::ofstream(file) << "one";
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  // The condition is never true, so the loop turns for the whole time. Used before a check that no
  // further event arrives.
  void Turn(int ms = 50) {
    ZvRunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(ms));
  }
  std::string root, file;
};

TEST_F(FileCoord, PresentersOfThisProcessLetGoAroundAWriteButNotTheCallersOwn) {
  Presenter a, own;
  a.url = own.url = file;
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&a));
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&own));
  bool ran = false;
  EXPECT_TRUE(ZvFileCoordinator(&own).coordinateWriting(file, [&](const std::string &path) {
    ran = true;
    // The access is still running here, so the presenter has let go but has not been given the
    // file back.
    EXPECT_EQ(a.events, std::vector<std::string>{"writer"});
    EXPECT_EQ(path.back(), 'n');
  }));
  EXPECT_TRUE(ran);
  // Checked without turning the loop: within one process the file is handed back before
  // coordinateWriting returns.
  EXPECT_EQ(a.events, (std::vector<std::string>{"writer", "reacquired"}));
  EXPECT_TRUE(own.events.empty());
  ZvFileCoordinator::removeFilePresenter(&a);
  ZvFileCoordinator::removeFilePresenter(&own);
}

TEST_F(FileCoord, APresenterInAnotherProcessAnswersBeforeTheAccessorRuns) {
  Presenter a;
  a.url = file;
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&a));
  std::string marker = root + "/events";
  pid_t child = Fork();
  ASSERT_GE(child, 0) << strerror(errno);
  if (child == 0) {
    ZvFileCoordinator().coordinateReading(file, [&](const std::string &) {
      // The parent has let go by now: it answered before the accessor runs.
      std::ofstream(marker) << "ran";
    });
    // _exit keeps the child from returning into the test runner and from running the destructors
    // of the state copied from the parent.
    _exit(0);
  }
  int status = 0;
  // WNOHANG matters: a blocking waitpid would stop the loop that answers the child, and the child
  // would be left waiting for its parent.
  ZvRunLoop::main().runUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(20));
  // The child's "done" may still wait in the socket when it has ended.
  ZvRunLoop::main().runUntil([&] { return a.events.size() >= 2; }, std::chrono::seconds(10));
  Turn();
  EXPECT_EQ(a.events, (std::vector<std::string>{"reader", "reacquired"}));
  std::ifstream in(marker);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "ran");
  ZvFileCoordinator::removeFilePresenter(&a);
}

TEST_F(FileCoord, APresenterTakesTheFileBackWhenTheAccessorsProcessDies) {
  Presenter a;
  a.url = file;
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&a));
  pid_t child = Fork();
  ASSERT_GE(child, 0) << strerror(errno);
  if (child == 0) {
    // The process ends inside the accessor, so the call never returns and the file is not handed
    // back in the normal way. Status 0 proves the accessor was reached; 1 means the call came
    // back.
    ZvFileCoordinator().coordinateWriting(file, [](const std::string &) { _exit(0); });
    _exit(1);
  }
  int status = 0;
  ZvRunLoop::main().runUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(20));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ZvRunLoop::main().runUntil([&] { return a.events.size() >= 2; }, std::chrono::seconds(10));
  EXPECT_EQ(a.events, (std::vector<std::string>{"writer", "reacquired"}));
  ZvFileCoordinator::removeFilePresenter(&a);
}

TEST_F(FileCoord, AWorkerThreadCoordinatesWhileTheMainThreadRegisters) {
  Presenter a;
  a.url = file;
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&a));
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // 50 writes with two events each make the 100 entries expected below.
    for (int i = 0; i < 50; ++i) ZvFileCoordinator().coordinateWriting(file, [](const std::string &) {});
    done = true;
  });
  while (!done) {
    Presenter other;
    other.url = root + "/other.bin";
    ZvFileCoordinator::addFilePresenter(&other);
    ZvFileCoordinator::removeFilePresenter(&other);
  }
  // The join comes before events is read, as it is a plain vector without a lock.
  worker.join();
  ASSERT_EQ(a.events.size(), 100u);
  for (size_t i = 0; i < a.events.size(); i += 2) {
    EXPECT_EQ(a.events[i], "writer");
    EXPECT_EQ(a.events[i + 1], "reacquired");
  }
  ZvFileCoordinator::removeFilePresenter(&a);
}

TEST_F(FileCoord, ChangesAndDeletionReachThePresenter) {
  Presenter a;
  a.url = file;
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&a));
  std::ofstream(file) << "two";
  ZvRunLoop::main().runUntil([&] { return !a.events.empty(); }, std::chrono::seconds(5));
  ASSERT_FALSE(a.events.empty());
  // Only the last entry is compared, since truncating and then writing the file may be reported as
  // more than one change.
  EXPECT_EQ(a.events.back(), "change");
  unlink(file.c_str());
  ZvRunLoop::main().runUntil([&] { return a.events.back() == "delete"; }, std::chrono::seconds(5));
  EXPECT_EQ(a.events.back(), "delete");
  ZvFileCoordinator::removeFilePresenter(&a);
}

// Presenters are found by their socket's name, whatever the length of their process id (small
// once the ids wrap around on a busy machine) and of their count.
TEST_F(FileCoord, APresenterOfAnyProcessIdIsAsked) {
  // The hash part of the file's socket names, from a presenter of this process.
  std::string dir = ZvFileCoordinator::folder(), hash;
  {
    Presenter probe;
    probe.url = file;
    ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&probe));
    if (DIR *d = opendir(dir.c_str())) {
      // A name has the form hash.pid.count, and the part before the first dot is kept. Entries
      // starting with a dot are passed over.
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') hash = std::string(e->d_name).substr(0, std::string(e->d_name).find('.'));
      closedir(d);
    }
    ZvFileCoordinator::removeFilePresenter(&probe);
  }
  ASSERT_EQ(hash.size(), 16u);
  for (const char *name : {".7.1", ".403.1", ".403.12", ".4194303.12"}) {
    SCOPED_TRACE(name);
    // With process id 403, ".403.1" would be a name of this very process and not of another one,
    // so it is left out.
    if (std::string(name) == "." + std::to_string(getpid()) + ".1") continue;
    // Another process's presenter: answers a request, then waits to be handed the file back.
    std::string socketPath = dir + "/" + hash + name;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // copy adds no terminator; the zeroed address supplies it.
    socketPath.copy(addr.sun_path, socketPath.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << strerror(errno);
    std::vector<std::string> got;
    std::atomic<bool> asked{false};
    // Runs on its own thread because coordinateWriting holds up the test's thread until the answer
    // comes.
    std::thread presenter([&] {
      char buf[512];
      for (int i = 0; i < 2; ++i) {
        pollfd pfd{fd, POLLIN, 0};
        // The time limit lets the thread end, and the join below return, even when no message
        // arrives.
        if (poll(&pfd, 1, 10000) != 1) return;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        got.emplace_back(buf, static_cast<size_t>(n));
        if (buf[0] != 'W' || n < 3) continue;
        asked = true;
        sockaddr_un reply{};
        reply.sun_family = AF_UNIX;
        // The address for the answer follows "W ": from "W /a/b", size 6, the 4 characters from
        // offset 2 are copied. The later "A" never gets this far.
        got.back().copy(reply.sun_path, got.back().size() - 2, 2);
        sendto(fd, "K", 1, 0, reinterpret_cast<sockaddr *>(&reply), sizeof reply);
      }
    });
    bool askedFirst = false;
    // asked is sampled inside the accessor, which proves that the request came before the write
    // and not merely at some time.
    EXPECT_TRUE(ZvFileCoordinator().coordinateWriting(file, [&](const std::string &) { askedFirst = asked; }));
    presenter.join();
    close(fd);
    // Closing a bound socket leaves its name in the folder, where the next round would find it.
    unlink(socketPath.c_str());
    EXPECT_TRUE(askedFirst);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].substr(0, 2), "W ");
    EXPECT_EQ(got[1], "A");
  }
}

TEST_F(FileCoord, APresenterRegisteredBeforeItsFileExistsIsAskedByItsRealPath) {
  // The presenter names the file through a link to its folder, before the file is made.
  std::string real = root + "/real", link = root + "/link";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  Presenter a;
  a.url = link + "/new.bin";
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&a));
  std::ofstream(real + "/new.bin") << "made";
  std::string granted;
  EXPECT_TRUE(ZvFileCoordinator().coordinateWriting(real + "/new.bin", [&](const std::string &path) {
    granted = path;
    EXPECT_EQ(a.events, std::vector<std::string>{"writer"});
  }));
  EXPECT_EQ(a.events, (std::vector<std::string>{"writer", "reacquired"}));
  // The temporary folder may itself lie behind a link, so the granted path is compared with the
  // resolved one.
  char resolved[PATH_MAX];
  ASSERT_TRUE(realpath((real + "/new.bin").c_str(), resolved));
  EXPECT_EQ(granted, resolved);
  ZvFileCoordinator::removeFilePresenter(&a);
}

std::mutex g_logLock;
std::vector<std::string> g_log;
// The log sink is a plain function with no place for captures, so the lines are gathered in
// globals.
void Collect(int, const char *tag, const char *line) {
  std::lock_guard<std::mutex> lock(g_logLock);
  g_log.push_back(std::string(tag) + ": " + line);
}

// A presenter of another process that cannot be asked (its queue stays full while it is busy,
// or the coordinator is out of descriptors) is named in the log, and a write is refused
// rather than made under it; a read goes on.
TEST_F(FileCoord, AWriteIsRefusedWhenAPresenterOfAnotherProcessCannotBeAsked) {
  // The child reports over ready once it is registered, and stays alive until a byte comes over
  // done.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t busy = Fork();
  ASSERT_GE(busy, 0) << strerror(errno);
  if (busy == 0) {
    // Registered, then busy: never turns its loop, so its requests pile up.
    Presenter b;
    b.url = file;
    char c = ZvFileCoordinator::addFilePresenter(&b) ? 'r' : 'x';
    if (write(ready[1], &c, 1) != 1 || read(done[0], &c, 1) != 1) _exit(2);
    // Status 0 means that no callback reached the presenter, 3 that one did, and 2 that a pipe
    // failed.
    _exit(b.events.empty() ? 0 : 3);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'r');
  // Its socket is the one entry of the folder but for the lock; its queue is filled up.
  std::string dir = ZvFileCoordinator::folder(), socketPath;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') socketPath = dir + "/" + e->d_name;
    closedir(d);
  }
  ASSERT_FALSE(socketPath.empty());
  // Non-blocking, so that a full queue ends the loop below with EAGAIN instead of stopping the
  // test.
  int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
  socketPath.copy(addr.sun_path, socketPath.size());
  int queued = 0;
  while (sendto(filler, "-", 1, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 1) ++queued;
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_GT(queued, 0);
  close(filler);

  g_log.clear();
  ZvLogSetSink(Collect);
  // The local read hides the system call of that name for the rest of the test.
  bool wrote = false, read = false;
  EXPECT_FALSE(ZvFileCoordinator().coordinateWriting(file, [&](const std::string &) { wrote = true; }));
  EXPECT_FALSE(wrote);
  EXPECT_TRUE(ZvFileCoordinator().coordinateReading(file, [&](const std::string &) { read = true; }));
  EXPECT_TRUE(read);
  ZvLogSetSink(nullptr);
  size_t named = 0;
  for (const std::string &line : g_log)
    if (line.find(socketPath) != std::string::npos && line.find("full") != std::string::npos) ++named;
  // One line from the refused write and one from the read that went on, each with the socket's
  // path and "full".
  EXPECT_EQ(named, 2u) << ::testing::PrintToString(g_log);

  ASSERT_EQ(write(done[1], "d", 1), 1);
  int status = 0;
  // A blocking wait will do here, as this child needs no answer from the parent's loop.
  ASSERT_EQ(waitpid(busy, &status, 0), busy);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A coordinator with one descriptor to spare (its lock) cannot list or ask the presenters.
  Presenter a;
  a.url = file;
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&a));
  pid_t writer = Fork();
  ASSERT_GE(writer, 0) << strerror(errno);
  if (writer == 0) {
    int spare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(spare);
    // open takes the lowest free number, so all those below spare are in use. If spare is 9, the
    // limit of 10 leaves just descriptor 9 to open.
    rlimit limit{static_cast<rlim_t>(spare) + 1, static_cast<rlim_t>(spare) + 1};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    bool ran = false;
    bool ok = ZvFileCoordinator().coordinateWriting(file, [&](const std::string &) { ran = true; });
    // Passes only if the write was refused and the accessor never ran.
    _exit(ok || ran ? 1 : 0);
  }
  ZvRunLoop::main().runUntil([&] { return waitpid(writer, &status, WNOHANG) == writer; }, std::chrono::seconds(20));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Gives a late request time to show up before the list is checked for being empty.
  Turn();
  EXPECT_TRUE(a.events.empty());
  ZvFileCoordinator::removeFilePresenter(&a);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

}  // namespace
