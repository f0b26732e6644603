#include "ZvFileCoordinator.h"
#include "ZvRunLoop.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

struct Presenter : ZvFilePresenter {
  std::string url;
  std::vector<std::string> events;
  std::function<void()> pending;
  std::string presentedItemURL() const override { return url; }
  void relinquishPresentedItemToWriter(const Reacquirer &r) override {
    events.push_back("writer");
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
    ASSERT_TRUE(mkdtemp(root.data()));
    std::string run = root + "/run";
    mkdir(run.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    file = root + "/data.bin";
    std::ofstream(file) << "one";
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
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
    EXPECT_EQ(a.events, std::vector<std::string>{"writer"});
    EXPECT_EQ(path.back(), 'n');
  }));
  EXPECT_TRUE(ran);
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
    _exit(0);
  }
  int status = 0;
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

// Process ids wrap (at 32768 by default), so another process's presenter may be named
// "<hash>.812.3": it is asked like any other.
TEST_F(FileCoord, APresenterOfAProcessWithAShortIdIsAsked) {
  Presenter a;
  a.url = file;
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&a));
  const std::string dir = ZvFileCoordinator::folder();
  std::string hash;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 17 && name[16] == '.') hash = name.substr(0, 16);
    }
    closedir(d);
  }
  ASSERT_EQ(hash.size(), 16u);
  for (const char *id : {"812.3", "1.1"}) {
    SCOPED_TRACE(id);
    const std::string path = dir + "/" + hash + "." + id;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0) << strerror(errno);
    std::thread writer([&] { ZvFileCoordinator().coordinateWriting(file, [](const std::string &) {}); });
    auto receive = [fd] {
      pollfd p{fd, POLLIN, 0};
      char buf[512];
      if (poll(&p, 1, 20000) != 1) return std::string();
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    };
    const std::string ask = receive();
    EXPECT_EQ(ask.substr(0, 2), "W ");
    if (ask.size() > 2 && ask.size() - 2 < sizeof addr.sun_path) {
      sockaddr_un reply{};
      reply.sun_family = AF_UNIX;
      memcpy(reply.sun_path, ask.c_str() + 2, ask.size() - 2);
      sendto(fd, "K", 1, 0, reinterpret_cast<sockaddr *>(&reply), sizeof reply);
      EXPECT_EQ(receive(), "A");
    }
    writer.join();
    close(fd);
    unlink(path.c_str());
  }
  ZvFileCoordinator::removeFilePresenter(&a);
}

TEST_F(FileCoord, APresenterTakesTheFileBackWhenTheAccessorsProcessDies) {
  Presenter a;
  a.url = file;
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(&a));
  pid_t child = Fork();
  ASSERT_GE(child, 0) << strerror(errno);
  if (child == 0) {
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
    for (int i = 0; i < 50; ++i) ZvFileCoordinator().coordinateWriting(file, [](const std::string &) {});
    done = true;
  });
  while (!done) {
    Presenter other;
    other.url = root + "/other.bin";
    ZvFileCoordinator::addFilePresenter(&other);
    ZvFileCoordinator::removeFilePresenter(&other);
  }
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
  EXPECT_EQ(a.events.back(), "change");
  unlink(file.c_str());
  ZvRunLoop::main().runUntil([&] { return a.events.back() == "delete"; }, std::chrono::seconds(5));
  EXPECT_EQ(a.events.back(), "delete");
  ZvFileCoordinator::removeFilePresenter(&a);
}

}  // namespace
