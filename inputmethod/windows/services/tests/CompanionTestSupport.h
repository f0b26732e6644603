// Companion programs as real second processes: copies of the fake helper under the names
// that choose their behaviour, a launch table naming them, one runtime folder for the test
// process, and the fakes' logs. Every fake started is ended by its process id.
#ifndef COMPANION_TEST_SUPPORT_H
#define COMPANION_TEST_SUPPORT_H

#include "SessionTestSupport.h"
#include "VoLaunch.h"
#include "ZvRunLoop.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace companiontest {

// One runtime folder (sockets, notifications) for the whole test process.
struct RuntimeFolder {
  std::string path;
  RuntimeFolder() : path("/tmp/zvsvc-run-" + std::to_string(getpid())) {
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  }
  ~RuntimeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};
inline const std::string &runtimeFolder() {
  static const RuntimeFolder folder;
  return folder.path;
}

class Companions : public sessiontest::Session {
 protected:
  void SetUp() override {
    runtimeFolder();
    sessiontest::Session::SetUp();
    bin = path("bin");
    std::filesystem::create_directories(bin);
    unsetenv("FAKE_REGISTER_DELAY_MS");
  }
  void TearDown() override {
    // A fake still dying would answer the next test's connection or look running to it.
    std::vector<int> killed;
    for (const char *name : {"fake-tilehost", "fake-handwriting", "fake-hang", "fake-lemmary", "fake-tool", "fake-notifyd"})
      for (int pid : pids(name))
        if (::kill(pid, SIGKILL) == 0) killed.push_back(pid);
    for (int pid : killed) waitEnded(pid);
    VoLaunch::reloadTable();
    sessiontest::Session::TearDown();
  }
  // The launch table: bundle identifier -> fake name.
  void table(const std::map<std::string, std::string> &entries) {
    ZvPlistValue t = ZvPlistValue::dictionary();
    for (const auto &[id, name] : entries) {
      std::string exe = bin + "/" + name;
      if (!std::filesystem::exists(exe)) std::filesystem::copy_file(ZV_FAKE_HELPER, exe);
      ::chmod(exe.c_str(), 0755);
      t.set(id, ZvPlistValue::string(exe));
    }
    ASSERT_TRUE(ZvPlistWriteFile(path("launch.plist"), t, ZvPlistFormat::XML));
    VoLaunch::reloadTable(path("launch.plist"));
  }
  std::vector<std::string> log(const std::string &name) {
    std::ifstream in(path(name + ".log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The calls a fake received (its log without the pid and registration lines).
  std::vector<std::string> calls(const std::string &name) {
    std::vector<std::string> out;
    for (const std::string &l : log(name))
      if (l.rfind("pid ", 0) != 0 && l != "registered" && l != "not registered") out.push_back(l);
    return out;
  }
  std::vector<int> pids(const std::string &name) {
    std::vector<int> out;
    for (const std::string &l : log(name))
      if (l.rfind("pid ", 0) == 0) out.push_back(std::stoi(l.substr(4)));
    return out;
  }
  bool logHas(const std::string &name, const std::string &prefix) {
    for (const std::string &l : log(name))
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Until the process is gone or a zombie (it is not our child: launched detached).
  static void waitEnded(int pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 3000; ++i) {
      std::ifstream in(stat);
      std::string line;
      if (!std::getline(in, line)) return;
      size_t close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X')
        return;
      ::usleep(10000);
    }
  }
  // A fake's whole log, for a failure's message.
  std::string logText(const std::string &name) {
    std::string out;
    for (const std::string &l : log(name)) out += l + "\n";
    return out;
  }
  bool waitFor(const std::function<bool()> &done, int seconds = 20) {
    return ZvRunLoop::main().runUntil(done, std::chrono::seconds(seconds));
  }
  std::string bin;
};

}  // namespace companiontest

#endif
