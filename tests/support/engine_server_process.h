// The engine server program run by a test in its own home: started, waited for until its
// port answers, stopped with SIGTERM; and the status bits it reports for a dictionary.
#ifndef ZV_TESTS_SUPPORT_ENGINE_SERVER_PROCESS_H
#define ZV_TESTS_SUPPORT_ENGINE_SERVER_PROCESS_H

#include "QELRPC.h"
#include "ZvIpc.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// The notation a context's server converts reading to, or "(failed)".
inline std::u16string ZvTestConverted(QELRPCContextRef context, const std::u16string &reading) {
  uint16_t result[201] = {};
  uint8_t clauses[400] = {};  // 200 clause records of two bytes
  uint16_t count = 0;
  if (QELRPCTextConversion(context, 1, reinterpret_cast<const uint16_t *>(reading.c_str()), result, 201,
                           reinterpret_cast<QELClsInf *>(clauses), 200, &count) != 0)
    return u"(failed)";
  return std::u16string(reinterpret_cast<const char16_t *>(result));
}

struct EngineServerProcess {
  pid_t pid = -1;
  std::string log;
  // program: the server's path; its standard error goes to logPath.
  bool start(const char *program, const std::string &logPath) {
    log = logPath;
    pid = fork();
    if (pid == 0) {
      int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) dup2(fd, 2);
      execl(program, program, static_cast<char *>(nullptr));
      _exit(127);
    }
    return pid > 0 && ZvRunLoop::main().runUntil(
                          [] {
                            int fd = ZvIpcConnect(kQELRPCPortName, 100);
                            if (fd >= 0) close(fd);
                            return fd >= 0;
                          },
                          std::chrono::milliseconds(10000));
  }
  ~EngineServerProcess() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  // The server's status bits of a dictionary path (1 mounted, 2 let go), -1 without answer.
  static int64_t dictionaryStatus(const std::string &path) {
    int fd = ZvIpcConnect(kQELRPCPortName, 1000);
    if (fd < 0) return -1;
    ZvPlistValue request = ZvPlistValue::dictionary();
    request.set(kQELRPCPlistSelectorKey, ZvPlistValue::integer(kQELRPCPlistGetDictionaryStatus));
    request.set(kQELRPCPlistStringKey, ZvPlistValue::string(path));
    std::vector<uint8_t> bytes, reply;
    uint32_t id = 0;
    int64_t status = -1;
    ZvPlistValue answer;
    if (ZvPlistSerialize(request, ZvPlistFormat::XML, &bytes) &&
        ZvIpcSendFrame(fd, kQELRPCMsgIdPlist, bytes.data(), bytes.size(), 2000) &&
        ZvIpcReceiveFrame(fd, &id, &reply, 5000, 1 << 20) && ZvPlistParse(reply.data(), reply.size(), &answer) &&
        answer.get("STATUS"))
      answer.get("STATUS")->integerValue(&status);
    close(fd);
    return status;
  }
};

#endif
