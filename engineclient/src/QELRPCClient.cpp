// Engine-server client: the request functions over one connection to the server's port.
#include "QELRPC.h"
#include "QELRPCParam.h"

#include "ZvCFUtil.h"
#include "ZvIpc.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qelrpc;

namespace {

constexpr const char *kTag = "QELRPC";

// The one connection of the process, and the run-loop watch that notices its end.
std::mutex gLock;
int gFd = -1;
uint64_t gGeneration = 0;
ZvRunLoop::Id gWatch = 0;
bool gHadServer = false;            // this process has been connected to a server
int gServerPid = -1;                // the server process of the last connection
// Changes whenever the server is found gone or another server process answers; read
// without the lock.
std::atomic<uint64_t> gServerGeneration{0};
// One is posted and its observers have not all run. Atomic: the main loop never waits for
// the connection lock, which a request on another thread may hold until its reply.
std::atomic<bool> gInvalidationPending{false};

// Always from the main loop's queue, never at once: the connection lock is held here, and
// an observer may send the next request (which takes it again) from its callback.
void postInvalidation() {
  if (gInvalidationPending.exchange(true)) return;
  ZvRunLoop::main().post([] {
    ZvNotificationCenter::defaultCenter().post(kQELRPCInvalidationNotification, nullptr);
    // Failures seen while the observers ran (a relaunch under way) belong to this one: a
    // later one would reach sessions that already work with the new server.
    gInvalidationPending.store(false);
  });
}

// Called with gLock held.
void serverLost() {
  gServerGeneration.fetch_add(1);
  postInvalidation();
}

// Called with gLock held.
void closeConnection(bool invalidated) {
  if (gFd < 0) return;
  close(gFd);
  gFd = -1;
  ++gGeneration;
  if (gWatch != 0) {
    ZvRunLoop::Id watch = gWatch;
    gWatch = 0;
    if (ZvRunLoop::isMainThread()) {
      ZvRunLoop::main().removeSource(watch);
    } else {
      ZvRunLoop::main().post([watch] { ZvRunLoop::main().removeSource(watch); });
    }
  }
  if (invalidated) serverLost();
}

// Between requests nothing may arrive: readable means the server ended the connection.
void watchConnection() {
  if (!ZvRunLoop::isMainThread()) return;
  uint64_t generation = gGeneration;
  gWatch = ZvRunLoop::main().addSource(gFd, POLLIN, [generation](short) {
    std::lock_guard<std::mutex> guard(gLock);
    if (generation != gGeneration || gFd < 0) return;
    char byte;
    ssize_t r = recv(gFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ZvLog(ZvLogInfo, kTag, "engine server connection ended");
      closeConnection(true);
    } else if (r > 0) {
      // A late reply of a request that timed out: start again on a new connection. The
      // server frees a connection's contexts with it, so users make theirs again.
      closeConnection(true);
    }
  });
}

bool connectLocked() {
  if (gFd >= 0) return true;
  gFd = ZvIpcConnect(kQELRPCPortName, kQELRPCConnectTimeoutMs);
  if (gFd < 0) {
    // The server this process used is gone and no other took its place: its end may have
    // been noticed while it was still closing (a relaunch then found it answering), so the
    // port is reported invalid again, and an observer can start a new server.
    if (gHadServer) serverLost();
    return false;
  }
  // Another server process than the last one: the contexts made on that one are gone.
  const int pid = ZvIpcPeerPid(gFd);
  if (gHadServer && pid != gServerPid) gServerGeneration.fetch_add(1);
  gServerPid = pid;
  gHadServer = true;
  watchConnection();
  return true;
}

// Every request but the context creation and the dictionary holds names a context.
bool namesContext(uint32_t msgId, const void *request, size_t length) {
  if (msgId != kQELRPCMsgIdParam || length < kHeaderSize) return false;
  const uint16_t selector = getU16(static_cast<const uint8_t *>(request), kOffSelector);
  return selector != kQELRPCSelectorCreateContext && selector != kQELRPCSelectorEnableDictionary &&
         selector != kQELRPCSelectorDisableDictionary;
}

// Sends one request and waits for its reply; false when there is none (no server, time-out,
// the server's "no reply" or a broken connection).
// A request that names a context never reaches a server process other than the one the
// connection had when the request began: a server that took its place does not know the
// context, or holds another one under the same reference.
bool exchange(uint32_t msgId, const void *request, size_t length, std::vector<uint8_t> *reply) {
  std::lock_guard<std::mutex> guard(gLock);
  const bool named = namesContext(msgId, request, length);
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool reused = gFd >= 0;
    const uint64_t generation = gServerGeneration.load();
    if (!connectLocked()) return false;
    if (named && gServerGeneration.load() != generation) return false;
    uint32_t replyId = 0;
    if (ZvIpcSendFrame(gFd, msgId, request, length, kQELRPCReplyTimeoutMs) &&
        ZvIpcReceiveFrame(gFd, &replyId, reply, kQELRPCReplyTimeoutMs)) {
      if (replyId != msgId) {
        closeConnection(true);
        return false;
      }
      return !reply->empty();
    }
    int e = errno;
    if (e == ETIMEDOUT) {
      ZvLog(ZvLogWarning, kTag, "engine server did not answer message %u in time", msgId);
      closeConnection(true);
      return false;
    }
    // The server ended the connection: it quit or restarted. A kept connection may be one
    // of an earlier server; try a new one once (a request that names a context only when
    // the same server process answers it).
    closeConnection(true);
    if (!reused) return false;
  }
  return false;
}

// A request record of length bytes with its header and context reference.
std::vector<uint8_t> makeRequest(uint16_t selector, size_t length, uint64_t context) {
  std::vector<uint8_t> r(length, 0);
  QELRPCInitParam(r.data(), selector);
  if (length >= kOffContext + 8) putU64(r.data(), kOffContext, context);
  return r;
}

// Copies a text into a record field of capacity units, cut to capacity - 1 units.
void putText(std::vector<uint8_t> &record, size_t offset, const uint16_t *text, size_t capacity) {
  size_t n = 0;
  if (text != nullptr) {
    while (n + 1 < capacity && text[n] != 0) ++n;
    std::memcpy(record.data() + offset, text, n * 2);
  }
  putU16(record.data(), offset + n * 2, 0);
}

// Copies a reply text field of fieldUnits into a caller's buffer of capacity units,
// terminated (cut when it does not fit).
void getText(const std::vector<uint8_t> &reply, size_t offset, size_t fieldUnits, uint16_t *out, size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  size_t n = 0;
  while (n < fieldUnits && n + 1 < capacity && getU16(reply.data(), offset + n * 2) != 0) {
    out[n] = getU16(reply.data(), offset + n * 2);
    ++n;
  }
  out[n] = 0;
}

// The status of a reply of at least minLength bytes, else the no-reply status.
bool replyOk(const std::vector<uint8_t> &reply, size_t minLength, uint16_t selector) {
  return reply.size() >= minLength && getU16(reply.data(), kOffSelector) == selector;
}

QELRPCStatus statusOf(const std::vector<uint8_t> &reply) {
  return static_cast<QELRPCStatus>(getU32(reply.data(), kOffStatus));
}

QELRPCStatus statusRequest(std::vector<uint8_t> &request) {
  std::vector<uint8_t> reply;
  uint16_t selector = getU16(request.data(), kOffSelector);
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &reply) ||
      !replyOk(reply, kStatusReply, selector))
    return kQELRPCStatusNoReply;
  return statusOf(reply);
}

QELRPCStatus conversion(uint16_t selector, QELRPCContextRef context, uint16_t mode, uint16_t dicSet,
                        const uint16_t *reading, uint16_t *result, uint16_t resultCapacity, QELClsInf *clauses,
                        uint16_t clauseCapacity, uint16_t *count) {
  if (count != nullptr) *count = 0;
  auto *clauseBytes = reinterpret_cast<uint8_t *>(clauses);
  std::vector<uint8_t> request = makeRequest(selector, kTextConversionParam, context);
  putU16(request.data(), TextConversionParam::kMode, mode);
  if (clauseBytes != nullptr && clauseCapacity > 0) request[TextConversionParam::kHint] = clauseBytes[0];
  putU16(request.data(), TextConversionParam::kDicSet, dicSet);
  putText(request, TextConversionParam::kReading, reading, kReadingUnits);
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &reply) ||
      !replyOk(reply, kConversionReply, selector))
    return kQELRPCStatusNoReply;
  getText(reply, ConversionReply::kText, kReadingUnits, result, resultCapacity);
  uint16_t n = std::min<uint16_t>(getU16(reply.data(), ConversionReply::kCount), kClauseRecords);
  if (clauseBytes != nullptr) {
    n = std::min(n, clauseCapacity);
    std::memcpy(clauseBytes, reply.data() + ConversionReply::kClauses, size_t{n} * 2);
  } else {
    n = 0;
  }
  if (count != nullptr) *count = n;
  return statusOf(reply);
}

QELRPCStatus reconversion(uint16_t selector, QELRPCContextRef context, uint16_t mode, const uint16_t *text,
                          uint16_t *reading, uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity,
                          QELClsInf *clauses, uint16_t clauseCapacity, uint16_t *count) {
  if (count != nullptr) *count = 0;
  auto *clauseBytes = reinterpret_cast<uint8_t *>(clauses);
  std::vector<uint8_t> request = makeRequest(selector, kTextReconversionParam, context);
  putU16(request.data(), TextReconversionParam::kMode, mode);
  if (clauseBytes != nullptr && clauseCapacity > 0) request[TextReconversionParam::kHint] = clauseBytes[0];
  putText(request, TextReconversionParam::kText, text, kReadingUnits);
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &reply) ||
      !replyOk(reply, kReconversionReply, selector))
    return kQELRPCStatusNoReply;
  getText(reply, ReconversionReply::kReading, kReadingUnits, reading, readingCapacity);
  getText(reply, ReconversionReply::kNotation, kReadingUnits, notation, notationCapacity);
  uint16_t n = std::min<uint16_t>(getU16(reply.data(), ReconversionReply::kCount), kClauseRecords);
  if (clauseBytes != nullptr) {
    n = std::min(n, clauseCapacity);
    std::memcpy(clauseBytes, reply.data() + ReconversionReply::kClauses, size_t{n} * 2);
  } else {
    n = 0;
  }
  if (count != nullptr) *count = n;
  return statusOf(reply);
}

// Copies a candidate-list reply: the texts of the records that fit both buffers whole.
QELRPCStatus candidateList(std::vector<uint8_t> &request, uint16_t *candidates, uint16_t candidatesCapacity,
                           QELRPCCandInf *infos, uint16_t infoCapacity, uint16_t *count) {
  if (count != nullptr) *count = 0;
  uint16_t selector = getU16(request.data(), kOffSelector);
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &reply) ||
      !replyOk(reply, kCandListReply, selector))
    return kQELRPCStatusNoReply;
  uint16_t n = std::min<uint16_t>(getU16(reply.data(), CandListReply::kCount), kCandRecords);
  size_t unit = 0;      // read position in the reply's texts
  size_t written = 0;   // units written to candidates
  uint16_t taken = 0;
  for (; taken < n && taken < infoCapacity; ++taken) {
    size_t end = unit;
    while (end < kCandTextUnits && getU16(reply.data(), CandListReply::kTexts + end * 2) != 0) ++end;
    if (end >= kCandTextUnits) break;
    size_t len = end - unit + 1;
    if (candidates == nullptr || written + len > candidatesCapacity || infos == nullptr) break;
    std::memcpy(candidates + written, reply.data() + CandListReply::kTexts + unit * 2, len * 2);
    std::memcpy(&infos[taken], reply.data() + CandListReply::kRecords + size_t{taken} * CandListReply::kRecordSize,
                sizeof(QELRPCCandInf));
    written += len;
    unit = end + 1;
  }
  if (candidates != nullptr && written < candidatesCapacity) candidates[written] = 0;
  if (count != nullptr) *count = taken;
  return statusOf(reply);
}

// A property-list request; the reply's dictionary or false.
bool plistRequest(ZvPlistValue request, ZvPlistValue *answer) {
  std::vector<uint8_t> bytes;
  if (!ZvPlistSerialize(request, ZvPlistFormat::XML, &bytes)) return false;
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdPlist, bytes.data(), bytes.size(), &reply)) return false;
  return ZvPlistParse(reply.data(), reply.size(), answer) && answer->dictionaryValue() != nullptr;
}

bool plistRequest(int32_t selector, CFStringRef string, ZvPlistValue *answer) {
  if (string == nullptr) return false;
  ZvPlistValue request = ZvPlistValue::dictionary();
  request.set(kQELRPCPlistSelectorKey, ZvPlistValue::integer(selector));
  request.set(kQELRPCPlistStringKey, ZvPlistValue::string(ZvCFStringGetUTF8(string)));
  return plistRequest(std::move(request), answer);
}

CFStringRef createString(const std::string &utf8) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const uint8_t *>(utf8.data()),
                                 static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

// A dictionary of the string values of a property-list dictionary.
CFDictionaryRef createStringDictionary(const ZvPlistValue::Dictionary &entries) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (const auto &[key, value] : entries) {
    const std::string *s = value.stringValue();
    if (s == nullptr) continue;
    ZvCFRef<CFStringRef> k(createString(key));
    ZvCFRef<CFStringRef> v(createString(*s));
    if (k && v) CFDictionarySetValue(d, k.get(), v.get());
  }
  return d;
}

// The server program: $ZV_QEL2SERVER, else beside this program, else the installed one.
std::string serverProgram() {
  const char *env = std::getenv("ZV_QEL2SERVER");
  if (env != nullptr && env[0] == '/') return env;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<size_t>(n));
    dir.erase(dir.find_last_of('/'));
    std::string beside = dir + "/QEL2Server";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
#ifdef ZV_INSTALL_BIN_DIR
  return std::string(ZV_INSTALL_BIN_DIR) + "/QEL2Server";
#else
  return {};
#endif
}

bool serverAnswers() {
  int fd = ZvIpcConnect(kQELRPCPortName, kQELRPCConnectTimeoutMs);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Starts program detached from this process (its own session, no zombie left behind).
bool spawnDetached(const std::string &program) {
  const char *path = program.c_str();
  char *const argv[] = {const_cast<char *>(path), nullptr};
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) dup2(null, 0);
      execv(path, argv);
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

uint64_t QELRPCServerGeneration() { return gServerGeneration.load(); }

bool QELRPCLaunchServer() {
  if (serverAnswers()) return true;
  std::string program = serverProgram();
  if (program.empty() || access(program.c_str(), X_OK) != 0) {
    ZvLog(ZvLogError, kTag, "engine server program not found");
    return false;
  }
  if (!spawnDetached(program)) {
    ZvLog(ZvLogError, kTag, "cannot start %s", program.c_str());
    return false;
  }
  // The new server may first have to wait for an old one to quit.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (serverAnswers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

namespace {
// The owner (high word 0, low word this process's id), then the NUL-terminated path.
QELRPCStatus dictionaryHold(uint16_t selector, const char *path) {
  if (path == nullptr) return kQELRPCStatusNoReply;
  size_t n = std::strlen(path);
  std::vector<uint8_t> request(DictionaryParam::kPath + n + 1, 0);
  QELRPCInitParam(request.data(), selector);
  putU32(request.data(), DictionaryParam::kOwnerHigh, 0);
  putU32(request.data(), DictionaryParam::kOwnerLow, static_cast<uint32_t>(getpid()));
  std::memcpy(request.data() + DictionaryParam::kPath, path, n);
  return statusRequest(request);
}
}  // namespace

QELRPCStatus QELRPCDisableDictionary(const char *path) {
  return dictionaryHold(kQELRPCSelectorDisableDictionary, path);
}

QELRPCStatus QELRPCEnableDictionary(const char *path) {
  return dictionaryHold(kQELRPCSelectorEnableDictionary, path);
}

QELRPCContextRef QELRPCCreateContext() {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorCreateContext, kCreateContextParam, 0);
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &reply) ||
      !replyOk(reply, kCreateContextReply, kQELRPCSelectorCreateContext))
    return 0;
  return getU64(reply.data(), CreateContextReply::kContext);
}

QELRPCStatus QELRPCDestroyContext(QELRPCContextRef context) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorDestroyContext, kContextParam, context);
  return statusRequest(request);
}

QELRPCStatus QELRPCTextConversion(QELRPCContextRef context, uint16_t mode, const uint16_t *reading, uint16_t *result,
                                  uint16_t resultCapacity, QELClsInf *clauses, uint16_t clauseCapacity,
                                  uint16_t *count) {
  return conversion(kQELRPCSelectorTextConversion, context, mode, 0, reading, result, resultCapacity, clauses,
                    clauseCapacity, count);
}

QELRPCStatus QELRPCTextConversionIns(QELRPCContextRef context, uint16_t mode, const uint16_t *reading,
                                     uint16_t *result, uint16_t resultCapacity, QELClsInf *clauses,
                                     uint16_t clauseCapacity, uint16_t *count) {
  return conversion(kQELRPCSelectorTextConversion, context, static_cast<uint16_t>(mode | 0x100), 0, reading, result,
                    resultCapacity, clauses, clauseCapacity, count);
}

QELRPCStatus QELRPCTextConversionSelDic(QELRPCContextRef context, uint16_t dicSet, const uint16_t *reading,
                                        uint16_t *result, uint16_t resultCapacity, QELClsInf *clauses,
                                        uint16_t clauseCapacity, uint16_t *count) {
  return conversion(kQELRPCSelectorTextConversion, context, 1, dicSet, reading, result, resultCapacity, clauses,
                    clauseCapacity, count);
}

QELRPCStatus QELRPCRemoveClause(QELRPCContextRef context, uint16_t learnFlags, uint16_t clause, uint16_t clauseCount) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorRemoveClause, kRemoveClauseParam, context);
  putU16(request.data(), RemoveClauseParam::kFlags, learnFlags);
  putU16(request.data(), RemoveClauseParam::kClause, clause);
  putU16(request.data(), RemoveClauseParam::kCount, clauseCount);
  return statusRequest(request);
}

QELRPCStatus QELRPCSetHyoki(QELRPCContextRef context, uint16_t kind, uint16_t clause, const uint16_t *notation) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorSetHyoki, kSetHyokiParam, context);
  putU16(request.data(), SetHyokiParam::kKind, kind);
  putU16(request.data(), SetHyokiParam::kClause, clause);
  putText(request, SetHyokiParam::kNotation, notation, kShortUnits);
  return statusRequest(request);
}

QELRPCStatus QELRPCEndConversion(QELRPCContextRef context, uint16_t learnFlags) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorEndConversion, kClauseParam, context);
  putU16(request.data(), ClauseParam::kFlags, learnFlags);
  return statusRequest(request);
}

QELRPCStatus QELRPCSelectCand(QELRPCContextRef context, uint16_t clause, uint16_t candidate) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorSelectCand, kCandParam, context);
  putU16(request.data(), CandParam::kClause, clause);
  putU16(request.data(), CandParam::kCandidate, candidate);
  return statusRequest(request);
}

QELRPCStatus QELRPCGoToClause(QELRPCContextRef context, uint16_t clause) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorGoToClause, kClauseParam, context);
  putU16(request.data(), ClauseParam::kClause, clause);
  return statusRequest(request);
}

QELRPCStatus QELRPCTextReconversion(QELRPCContextRef context, uint16_t mode, const uint16_t *text, uint16_t *reading,
                                    uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity,
                                    QELClsInf *clauses, uint16_t clauseCapacity, uint16_t *count) {
  return reconversion(kQELRPCSelectorTextReconversion, context, mode, text, reading, readingCapacity, notation,
                      notationCapacity, clauses, clauseCapacity, count);
}

QELRPCStatus QELRPCTextReconversion2(QELRPCContextRef context, uint16_t mode, uint16_t /*option*/,
                                     const uint16_t *text, uint16_t *reading, uint16_t readingCapacity,
                                     uint16_t *notation, uint16_t notationCapacity, QELClsInf *clauses,
                                     uint16_t clauseCapacity, uint16_t *count) {
  return reconversion(kQELRPCSelectorTextReconversionExt, context, mode, text, reading, readingCapacity, notation,
                      notationCapacity, clauses, clauseCapacity, count);
}

QELRPCStatus QELRPCTextReconversionFetch(QELRPCContextRef context, const uint16_t *before, const uint16_t *after) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorTextReconversionFetch, kReconversionFetchParam, context);
  putText(request, ReconversionFetchParam::kFirst, before, kShortUnits);
  putText(request, ReconversionFetchParam::kSecond, after, kShortUnits);
  return statusRequest(request);
}

QELRPCStatus QELRPCClauseConversion(QELRPCContextRef context, uint16_t mode, const uint16_t *reading,
                                    const uint16_t *notation, uint16_t *candidates, uint16_t candidatesCapacity,
                                    QELRPCCandInf *infos, uint16_t infoCapacity, uint16_t *count) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorClauseConversion, kClauseConversionParam, context);
  putU16(request.data(), ClauseTextsParam::kMode, mode);
  putText(request, ClauseTextsParam::kReading, reading, kShortUnits);
  putText(request, ClauseTextsParam::kNotation, notation, kShortUnits);
  return candidateList(request, candidates, candidatesCapacity, infos, infoCapacity, count);
}

QELRPCStatus QELRPCGetCandList(QELRPCContextRef context, uint16_t clause, uint16_t sortType, uint16_t *candidates,
                               uint16_t candidatesCapacity, QELRPCCandInf *infos, uint16_t infoCapacity,
                               uint16_t *count) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorGetCandList, kGetCandListParam, context);
  putU16(request.data(), GetCandListParam::kClause, clause);
  putU16(request.data(), GetCandListParam::kSort, sortType);
  return candidateList(request, candidates, candidatesCapacity, infos, infoCapacity, count);
}

QELRPCStatus QELRPCGetCandListExt(QELRPCContextRef context, uint16_t clause, const char *path, uint16_t *candidates,
                                  uint16_t candidatesCapacity, QELRPCCandInf *infos, uint16_t infoCapacity,
                                  uint16_t *count) {
  if (count != nullptr) *count = 0;
  size_t pathLength = path == nullptr ? 0 : std::strlen(path);
  if (pathLength >= kPathBytes) return 42;  // the path would not arrive whole
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorGetCandListExt, kGetCandListParam, context);
  putU16(request.data(), GetCandListParam::kClause, clause);
  if (pathLength > 0) std::memcpy(request.data() + GetCandListParam::kPath, path, pathLength);
  return candidateList(request, candidates, candidatesCapacity, infos, infoCapacity, count);
}

QELRPCStatus QELRPCGetCandInfo(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t kind,
                               void *buffer, uint16_t size) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorGetCandInfo, kInfoParam, context);
  putU16(request.data(), InfoParam::kClause, clause);
  putU16(request.data(), InfoParam::kCandidate, candidate);
  putU16(request.data(), InfoParam::kKind, kind);
  putU16(request.data(), InfoParam::kSize, size);
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &reply) ||
      !replyOk(reply, kInfoReplyMin, kQELRPCSelectorGetCandInfo))
    return kQELRPCStatusNoReply;
  if (buffer != nullptr) {
    size_t n = std::min<size_t>(size, reply.size() - InfoReply::kInfo);
    std::memcpy(buffer, reply.data() + InfoReply::kInfo, n);
  }
  return statusOf(reply);
}

QELRPCStatus QELRPCGetTkwData(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t *headword,
                              uint16_t headwordCapacity, uint16_t *explanation, uint16_t explanationCapacity,
                              uint16_t *example, uint16_t exampleCapacity, uint16_t *comment,
                              uint16_t commentCapacity) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorGetTkwData, kCandParam, context);
  putU16(request.data(), CandParam::kClause, clause);
  putU16(request.data(), CandParam::kCandidate, candidate);
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &reply) ||
      !replyOk(reply, kTkwDataReply, kQELRPCSelectorGetTkwData))
    return kQELRPCStatusNoReply;
  getText(reply, TkwDataReply::kHeadword, TkwDataReply::kHeadwordUnits, headword, headwordCapacity);
  getText(reply, TkwDataReply::kExplanation, TkwDataReply::kExplanationUnits, explanation, explanationCapacity);
  getText(reply, TkwDataReply::kExample, TkwDataReply::kExampleUnits, example, exampleCapacity);
  getText(reply, TkwDataReply::kComment, TkwDataReply::kCommentUnits, comment, commentCapacity);
  return statusOf(reply);
}

QELRPCStatus QELRPCGetEndForm(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t *reading,
                              uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorGetEndForm, kCandParam, context);
  putU16(request.data(), CandParam::kClause, clause);
  putU16(request.data(), CandParam::kCandidate, candidate);
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &reply) ||
      !replyOk(reply, kEndFormReply, kQELRPCSelectorGetEndForm))
    return kQELRPCStatusNoReply;
  getText(reply, EndFormReply::kReading, kShortUnits, reading, readingCapacity);
  getText(reply, EndFormReply::kNotation, kShortUnits, notation, notationCapacity);
  return statusOf(reply);
}

QELRPCStatus QELRPCRegisterWord(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                                const uint16_t *notation, const uint16_t *partOfSpeech, const uint16_t *comment) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorRegisterWord, kRegisterWordParam, context);
  putU16(request.data(), WordParam::kFlags, flags);
  putText(request, WordParam::kReading, reading, kWordUnits);
  putText(request, WordParam::kNotation, notation, kWordUnits);
  putText(request, WordParam::kPartOfSpeech, partOfSpeech, kPosUnits);
  putText(request, WordParam::kComment, comment, kWordUnits);
  return statusRequest(request);
}

QELRPCStatus QELRPCDeleteRireki(QELRPCContextRef context, const uint16_t *reading, const uint16_t *notation,
                                uint16_t flags) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorDeleteRireki, kRirekiParam, context);
  putU16(request.data(), ClauseTextsParam::kFlags, flags);
  putText(request, ClauseTextsParam::kReading, reading, kShortUnits);
  putText(request, ClauseTextsParam::kNotation, notation, kShortUnits);
  return statusRequest(request);
}

QELRPCStatus QELRPCLearnRireki(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                               const uint16_t *notation) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorLearnRireki, kRirekiParam, context);
  putU16(request.data(), ClauseTextsParam::kFlags, flags);
  putText(request, ClauseTextsParam::kReading, reading, kShortUnits);
  putText(request, ClauseTextsParam::kNotation, notation, kShortUnits);
  return statusRequest(request);
}

QELRPCStatus QELRPCUnregisterWord(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                                  const uint16_t *notation, const uint16_t *partOfSpeech) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorUnregisterWord, kUnregisterWordParam, context);
  putU16(request.data(), WordParam::kFlags, flags);
  putText(request, WordParam::kReading, reading, kWordUnits);
  putText(request, WordParam::kNotation, notation, kWordUnits);
  putText(request, WordParam::kPartOfSpeech, partOfSpeech, kPosUnits);
  return statusRequest(request);
}

QELRPCStatus QELRPCClearRireki(QELRPCContextRef context, uint16_t scope) {
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorClearRireki, kRirekiScopeParam, context);
  putU16(request.data(), ScopeParam::kScope, scope);
  return statusRequest(request);
}

QELRPCStatus QELRPCCountRireki(QELRPCContextRef context, uint16_t scope, uint16_t *inUse, uint16_t *capacity) {
  if (inUse != nullptr) *inUse = 0;
  if (capacity != nullptr) *capacity = 0;
  std::vector<uint8_t> request = makeRequest(kQELRPCSelectorCountRireki, kRirekiScopeParam, context);
  putU16(request.data(), ScopeParam::kScope, scope);
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &reply) ||
      !replyOk(reply, kCountRirekiReply, kQELRPCSelectorCountRireki))
    return kQELRPCStatusNoReply;
  if (inUse != nullptr) *inUse = getU16(reply.data(), CountRirekiReply::kInUse);
  if (capacity != nullptr) *capacity = getU16(reply.data(), CountRirekiReply::kCapacity);
  return 0;
}

CFArrayRef QELRPCGetYomiForString(CFStringRef string) {
  if (string == nullptr || CFStringGetLength(string) == 0) return nullptr;
  ZvPlistValue answer;
  if (!plistRequest(kQELRPCPlistGetYomiForString, string, &answer)) return nullptr;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  const ZvPlistValue *readings = answer.get("YOMI_ARRAY");
  if (readings == nullptr || readings->arrayValue() == nullptr) return out;
  for (const ZvPlistValue &reading : *readings->arrayValue()) {
    const std::string *s = reading.stringValue();
    if (s == nullptr) continue;
    ZvCFRef<CFStringRef> text(createString(*s));
    if (text) CFArrayAppendValue(out, text.get());
  }
  return out;
}

QELRPCStatus QELRPCFindWords(uint16_t mask, const std::u16string &reading, std::vector<QELRPCFoundWord> *words) {
  if (words != nullptr) words->clear();
  ZvPlistValue request = ZvPlistValue::dictionary();
  request.set(kQELRPCPlistSelectorKey, ZvPlistValue::integer(kQELRPCPlistFindWords));
  request.set(kQELRPCPlistStringKey, ZvPlistValue::string(ZvPlistUTF8(reading)));
  request.set("MASK", ZvPlistValue::integer(mask));
  ZvPlistValue answer;
  int64_t status = kQELRPCStatusNoReply;
  if (!plistRequest(std::move(request), &answer) || answer.get("STATUS") == nullptr ||
      !answer.get("STATUS")->integerValue(&status))
    return kQELRPCStatusNoReply;
  const ZvPlistValue *found = answer.get("WORDS");
  if (words == nullptr || found == nullptr || found->arrayValue() == nullptr) return static_cast<QELRPCStatus>(status);
  auto text = [](const ZvPlistValue &word, const char *key) {
    const ZvPlistValue *v = word.get(key);
    return v != nullptr && v->stringValue() != nullptr ? ZvPlistUTF16(*v->stringValue()) : std::u16string();
  };
  for (const ZvPlistValue &word : *found->arrayValue()) {
    QELRPCFoundWord w;
    int64_t type = 0;
    if (word.get("TYPE") != nullptr) word.get("TYPE")->integerValue(&type);
    w.type = static_cast<uint16_t>(type);
    w.reading = text(word, "YOMI");
    w.notation = text(word, "HYOKI");
    w.partOfSpeech = text(word, "HINSHI");
    w.comment = text(word, "COMMENT");
    words->push_back(std::move(w));
  }
  return static_cast<QELRPCStatus>(status);
}

CFArrayRef QELRPCCopyAddressBookPersons(CFStringRef searchKey) {
  if (searchKey == nullptr || CFStringGetLength(searchKey) == 0) return nullptr;
  ZvPlistValue answer;
  if (!plistRequest(kQELRPCPlistAddressConversion, searchKey, &answer)) return nullptr;
  const ZvPlistValue *persons = answer.get(kQELRPCABPropertyArrayKey);
  if (persons == nullptr || persons->arrayValue() == nullptr) return nullptr;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const ZvPlistValue &person : *persons->arrayValue()) {
    const ZvPlistValue::Dictionary *d = person.dictionaryValue();
    if (d == nullptr) continue;
    const ZvPlistValue *uid = person.get(kQELRPCABUniqueIdProperty);
    const ZvPlistValue *name = person.get("VoABFullNameProperty");
    const ZvPlistValue *company = person.get("VoABWorkCompanyProperty");
    if (uid == nullptr || uid->stringValue() == nullptr) continue;
    if ((name == nullptr || name->stringValue() == nullptr) && (company == nullptr || company->stringValue() == nullptr))
      continue;
    ZvCFRef<CFDictionaryRef> entry(createStringDictionary(*d));
    CFArrayAppendValue(out, entry.get());
  }
  return out;
}

CFArrayRef QELRPCCopyAddressData(CFStringRef uniqueId) {
  if (uniqueId == nullptr || CFStringGetLength(uniqueId) == 0) return nullptr;
  ZvPlistValue answer;
  if (!plistRequest(kQELRPCPlistGetAddressData, uniqueId, &answer)) return nullptr;
  const ZvPlistValue *pairs = answer.get(kQELRPCABPropertyArrayKey);
  if (pairs == nullptr || pairs->arrayValue() == nullptr) return nullptr;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const ZvPlistValue &pair : *pairs->arrayValue()) {
    const ZvPlistValue::Dictionary *d = pair.dictionaryValue();
    if (d == nullptr) continue;
    ZvCFRef<CFDictionaryRef> entry(createStringDictionary(*d));
    CFArrayAppendValue(out, entry.get());
  }
  return out;
}
