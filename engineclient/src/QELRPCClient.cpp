// Engine-server client: the request functions over one connection to the server's port.
#include "QELRPC.h"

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
#include <optional>
#include <vector>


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
  return msgId == kQELRPCMsgIdParam &&
         qelproto::ContextOf(ZvBytes(static_cast<const uint8_t *>(request), length)).has_value();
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


// Sends a request and decodes its reply; false without a reply, or with one that does not
// decode as the request's own.
template <class Reply>
bool call(const std::vector<uint8_t> &request, Reply *reply) {
  std::vector<uint8_t> bytes;
  if (!exchange(kQELRPCMsgIdParam, request.data(), request.size(), &bytes)) return false;
  return qelproto::Decode(ZvBytes(bytes.data(), bytes.size()), reply) != qelproto::Decoded::BadLength &&
         reply->selector == qelproto::SelectorOf(ZvBytes(request.data(), request.size()));
}

template <class Request>
QELRPCStatus statusRequest(const Request &request) {
  qelproto::StatusReply reply;
  if (!call(qelproto::Encode(request), &reply)) return kQELRPCStatusNoReply;
  return static_cast<QELRPCStatus>(reply.status);
}

// Copies a reply's text field into a caller's buffer of capacity units, terminated (cut
// when it does not fit).
template <size_t N>
void getText(const qelproto::Text<N> &field, uint16_t *out, size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  size_t n = 0;
  for (; n < N && n + 1 < capacity && field[n] != 0; ++n) out[n] = field[n];
  out[n] = 0;
}

// Copies the clause records of a reply (count of them) into the caller's buffer; answers
// how many it took.
uint16_t getClauses(const std::array<uint8_t, qelproto::kClauseRecords * 2> &records, uint16_t count,
                    QELClsInf *clauses, uint16_t clauseCapacity) {
  if (clauses == nullptr) return 0;
  uint16_t n = std::min<uint16_t>({count, static_cast<uint16_t>(qelproto::kClauseRecords), clauseCapacity});
  std::memcpy(reinterpret_cast<uint8_t *>(clauses), records.data(), size_t{n} * 2);
  return n;
}

uint8_t firstClauseHint(const QELClsInf *clauses, uint16_t clauseCapacity) {
  return clauses != nullptr && clauseCapacity > 0 ? reinterpret_cast<const uint8_t *>(clauses)[0] : 0;
}

QELRPCStatus conversion(uint16_t selector, QELRPCContextRef context, uint16_t mode, uint16_t dicSet,
                        const uint16_t *reading, uint16_t *result, uint16_t resultCapacity, QELClsInf *clauses,
                        uint16_t clauseCapacity, uint16_t *count) {
  if (count != nullptr) *count = 0;
  qelproto::TextConversionRequest request;
  request.selector = selector;
  request.context = context;
  request.mode = mode;
  request.hint = firstClauseHint(clauses, clauseCapacity);
  request.dicSet = dicSet;
  qelproto::SetText(request.reading, reading);
  qelproto::ConversionReply reply;
  if (!call(qelproto::Encode(request), &reply)) return kQELRPCStatusNoReply;
  getText(reply.text, result, resultCapacity);
  uint16_t n = getClauses(reply.clauses, reply.count, clauses, clauseCapacity);
  if (count != nullptr) *count = n;
  return static_cast<QELRPCStatus>(reply.status);
}

QELRPCStatus reconversion(uint16_t selector, QELRPCContextRef context, uint16_t mode, const uint16_t *text,
                          uint16_t *reading, uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity,
                          QELClsInf *clauses, uint16_t clauseCapacity, uint16_t *count) {
  if (count != nullptr) *count = 0;
  qelproto::TextReconversionRequest request;
  request.selector = selector;
  request.context = context;
  request.mode = mode;
  request.hint = firstClauseHint(clauses, clauseCapacity);
  qelproto::SetText(request.text, text);
  qelproto::ReconversionReply reply;
  if (!call(qelproto::Encode(request), &reply)) return kQELRPCStatusNoReply;
  getText(reply.reading, reading, readingCapacity);
  getText(reply.notation, notation, notationCapacity);
  uint16_t n = getClauses(reply.clauses, reply.count, clauses, clauseCapacity);
  if (count != nullptr) *count = n;
  return static_cast<QELRPCStatus>(reply.status);
}

// Copies a candidate-list reply: the texts of the records that fit both buffers whole.
QELRPCStatus candidateList(const std::vector<uint8_t> &request, uint16_t *candidates, uint16_t candidatesCapacity,
                           QELRPCCandInf *infos, uint16_t infoCapacity, uint16_t *count) {
  if (count != nullptr) *count = 0;
  qelproto::CandListReply reply;
  if (!call(request, &reply)) return kQELRPCStatusNoReply;
  size_t unit = 0;     // read position in the reply's texts
  size_t written = 0;  // units written to candidates
  uint16_t taken = 0;
  for (; taken < reply.infos.size() && taken < infoCapacity; ++taken) {
    size_t end = unit;
    while (reply.texts[end] != 0) ++end;  // the decoder saw a NUL for every record
    size_t len = end - unit + 1;
    if (candidates == nullptr || written + len > candidatesCapacity || infos == nullptr) break;
    std::memcpy(candidates + written, reply.texts.data() + unit, len * 2);
    infos[taken] = reply.infos[taken];
    written += len;
    unit = end + 1;
  }
  if (candidates != nullptr && written < candidatesCapacity) candidates[written] = 0;
  if (count != nullptr) *count = taken;
  return static_cast<QELRPCStatus>(reply.status);
}

// A property-list request; the reply or none.
std::optional<qelproto::PlistReply> plistRequest(const qelproto::PlistRequest &request) {
  std::vector<uint8_t> bytes;
  if (!qelproto::Encode(request, &bytes)) return std::nullopt;
  std::vector<uint8_t> reply;
  if (!exchange(kQELRPCMsgIdPlist, bytes.data(), bytes.size(), &reply)) return std::nullopt;
  return qelproto::DecodePlistReply(reply.data(), reply.size());
}

std::optional<qelproto::PlistReply> plistRequest(int32_t selector, CFStringRef string) {
  if (string == nullptr) return std::nullopt;
  return plistRequest(qelproto::PlistRequest{selector, ZvCFStringGetUTF8(string), std::nullopt});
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
// The owner (high word 0, low word this process's id), then the path.
QELRPCStatus dictionaryHold(uint16_t selector, const char *path) {
  if (path == nullptr) return kQELRPCStatusNoReply;
  qelproto::DictionaryRequest request{selector, 0, static_cast<uint32_t>(getpid()), std::string(path)};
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
  qelproto::CreateContextReply reply;
  if (!call(qelproto::Encode(qelproto::CreateContextRequest{}), &reply)) return 0;
  return reply.context;
}

QELRPCStatus QELRPCDestroyContext(QELRPCContextRef context) {
  return statusRequest(qelproto::ContextRequest{kQELRPCSelectorDestroyContext, context});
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
  return conversion(kQELRPCSelectorTextConversion, context, static_cast<uint16_t>(mode | kQELRPCModeInsert), 0,
                    reading, result, resultCapacity, clauses, clauseCapacity, count);
}

QELRPCStatus QELRPCTextConversionSelDic(QELRPCContextRef context, uint16_t dicSet, const uint16_t *reading,
                                        uint16_t *result, uint16_t resultCapacity, QELClsInf *clauses,
                                        uint16_t clauseCapacity, uint16_t *count) {
  return conversion(kQELRPCSelectorTextConversion, context, kQELRPCModeNormal, dicSet, reading, result,
                    resultCapacity, clauses, clauseCapacity, count);
}

QELRPCStatus QELRPCRemoveClause(QELRPCContextRef context, uint16_t learnFlags, uint16_t clause, uint16_t clauseCount) {
  return statusRequest(qelproto::RemoveClauseRequest{kQELRPCSelectorRemoveClause, context, learnFlags, clause, clauseCount});
}

QELRPCStatus QELRPCSetHyoki(QELRPCContextRef context, uint16_t kind, uint16_t clause, const uint16_t *notation) {
  qelproto::SetHyokiRequest request{kQELRPCSelectorSetHyoki, context, kind, clause, {}};
  qelproto::SetText(request.notation, notation);
  return statusRequest(request);
}

QELRPCStatus QELRPCEndConversion(QELRPCContextRef context, uint16_t learnFlags) {
  return statusRequest(qelproto::ClauseRequest{kQELRPCSelectorEndConversion, context, learnFlags});
}

QELRPCStatus QELRPCSelectCand(QELRPCContextRef context, uint16_t clause, uint16_t candidate) {
  return statusRequest(qelproto::CandRequest{kQELRPCSelectorSelectCand, context, clause, candidate});
}

QELRPCStatus QELRPCGoToClause(QELRPCContextRef context, uint16_t clause) {
  return statusRequest(qelproto::ClauseRequest{kQELRPCSelectorGoToClause, context, clause});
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
  qelproto::ReconversionFetchRequest request;
  request.context = context;
  qelproto::SetText(request.first, before);
  qelproto::SetText(request.second, after);
  return statusRequest(request);
}

QELRPCStatus QELRPCClauseConversion(QELRPCContextRef context, uint16_t mode, const uint16_t *reading,
                                    const uint16_t *notation, uint16_t *candidates, uint16_t candidatesCapacity,
                                    QELRPCCandInf *infos, uint16_t infoCapacity, uint16_t *count) {
  qelproto::ClauseConversionRequest request;
  request.context = context;
  request.mode = mode;
  qelproto::SetText(request.reading, reading);
  qelproto::SetText(request.notation, notation);
  return candidateList(qelproto::Encode(request), candidates, candidatesCapacity, infos, infoCapacity, count);
}

QELRPCStatus QELRPCGetCandList(QELRPCContextRef context, uint16_t clause, uint16_t sortType, uint16_t *candidates,
                               uint16_t candidatesCapacity, QELRPCCandInf *infos, uint16_t infoCapacity,
                               uint16_t *count) {
  qelproto::GetCandListRequest request;
  request.context = context;
  request.clause = clause;
  request.sort = sortType;
  return candidateList(qelproto::Encode(request), candidates, candidatesCapacity, infos, infoCapacity, count);
}

QELRPCStatus QELRPCGetCandListExt(QELRPCContextRef context, uint16_t clause, const char *path, uint16_t *candidates,
                                  uint16_t candidatesCapacity, QELRPCCandInf *infos, uint16_t infoCapacity,
                                  uint16_t *count) {
  if (count != nullptr) *count = 0;
  qelproto::GetCandListRequest request;
  size_t pathLength = path == nullptr ? 0 : std::strlen(path);
  if (pathLength >= request.path.size()) return 42;  // the path would not arrive whole
  request.selector = kQELRPCSelectorGetCandListExt;
  request.context = context;
  request.clause = clause;
  if (pathLength > 0) std::memcpy(request.path.data(), path, pathLength);
  return candidateList(qelproto::Encode(request), candidates, candidatesCapacity, infos, infoCapacity, count);
}

QELRPCStatus QELRPCGetCandInfo(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t kind,
                               void *buffer, uint16_t size) {
  qelproto::InfoRequest request{kQELRPCSelectorGetCandInfo, context, clause, candidate, kind, size};
  qelproto::InfoReply reply;
  if (!call(qelproto::Encode(request), &reply)) return kQELRPCStatusNoReply;
  if (buffer != nullptr) std::memcpy(buffer, reply.info.data(), std::min<size_t>(size, reply.info.size()));
  return static_cast<QELRPCStatus>(reply.status);
}

QELRPCStatus QELRPCGetTkwData(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t *headword,
                              uint16_t headwordCapacity, uint16_t *explanation, uint16_t explanationCapacity,
                              uint16_t *example, uint16_t exampleCapacity, uint16_t *comment,
                              uint16_t commentCapacity) {
  qelproto::TkwDataReply reply;
  if (!call(qelproto::Encode(qelproto::CandRequest{kQELRPCSelectorGetTkwData, context, clause, candidate}), &reply))
    return kQELRPCStatusNoReply;
  getText(reply.headword, headword, headwordCapacity);
  getText(reply.meaning, explanation, explanationCapacity);
  getText(reply.example, example, exampleCapacity);
  getText(reply.comment, comment, commentCapacity);
  return static_cast<QELRPCStatus>(reply.status);
}

QELRPCStatus QELRPCGetEndForm(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t *reading,
                              uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity) {
  qelproto::EndFormReply reply;
  if (!call(qelproto::Encode(qelproto::CandRequest{kQELRPCSelectorGetEndForm, context, clause, candidate}), &reply))
    return kQELRPCStatusNoReply;
  getText(reply.reading, reading, readingCapacity);
  getText(reply.notation, notation, notationCapacity);
  return static_cast<QELRPCStatus>(reply.status);
}

QELRPCStatus QELRPCRegisterWord(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                                const uint16_t *notation, const uint16_t *partOfSpeech, const uint16_t *comment) {
  qelproto::RegisterWordRequest request;
  request.context = context;
  request.flags = flags;
  qelproto::SetText(request.reading, reading);
  qelproto::SetText(request.notation, notation);
  qelproto::SetText(request.partOfSpeech, partOfSpeech);
  qelproto::SetText(request.comment, comment);
  return statusRequest(request);
}

namespace {
QELRPCStatus rireki(uint16_t selector, QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                    const uint16_t *notation) {
  qelproto::RirekiRequest request;
  request.selector = selector;
  request.context = context;
  request.flags = flags;
  qelproto::SetText(request.reading, reading);
  qelproto::SetText(request.notation, notation);
  return statusRequest(request);
}
}  // namespace

QELRPCStatus QELRPCDeleteRireki(QELRPCContextRef context, const uint16_t *reading, const uint16_t *notation,
                                uint16_t flags) {
  return rireki(kQELRPCSelectorDeleteRireki, context, flags, reading, notation);
}

QELRPCStatus QELRPCLearnRireki(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                               const uint16_t *notation) {
  return rireki(kQELRPCSelectorLearnRireki, context, flags, reading, notation);
}

QELRPCStatus QELRPCUnregisterWord(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                                  const uint16_t *notation, const uint16_t *partOfSpeech) {
  qelproto::UnregisterWordRequest request;
  request.context = context;
  request.flags = flags;
  qelproto::SetText(request.reading, reading);
  qelproto::SetText(request.notation, notation);
  qelproto::SetText(request.partOfSpeech, partOfSpeech);
  return statusRequest(request);
}

QELRPCStatus QELRPCClearRireki(QELRPCContextRef context, uint16_t scope) {
  return statusRequest(qelproto::RirekiScopeRequest{kQELRPCSelectorClearRireki, context, scope});
}

QELRPCStatus QELRPCCountRireki(QELRPCContextRef context, uint16_t scope, uint16_t *inUse, uint16_t *capacity) {
  if (inUse != nullptr) *inUse = 0;
  if (capacity != nullptr) *capacity = 0;
  qelproto::CountRirekiReply reply;
  if (!call(qelproto::Encode(qelproto::RirekiScopeRequest{kQELRPCSelectorCountRireki, context, scope}), &reply))
    return kQELRPCStatusNoReply;
  if (inUse != nullptr) *inUse = reply.inUse;
  if (capacity != nullptr) *capacity = reply.capacity;
  return 0;
}

CFArrayRef QELRPCGetYomiForString(CFStringRef string) {
  if (string == nullptr || CFStringGetLength(string) == 0) return nullptr;
  std::optional<qelproto::PlistReply> answer = plistRequest(kQELRPCPlistGetYomiForString, string);
  if (!answer) return nullptr;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  if (!answer->readings) return out;
  for (const std::string &s : *answer->readings) {
    ZvCFRef<CFStringRef> text(createString(s));
    if (text) CFArrayAppendValue(out, text.get());
  }
  return out;
}

QELRPCStatus QELRPCFindWords(uint16_t mask, const std::u16string &reading, std::vector<QELRPCFoundWord> *words) {
  if (words != nullptr) words->clear();
  std::optional<qelproto::PlistReply> answer =
      plistRequest(qelproto::PlistRequest{kQELRPCPlistFindWords, ZvPlistUTF8(reading), mask});
  if (!answer || !answer->status) return kQELRPCStatusNoReply;
  if (words != nullptr && answer->words) {
    for (const qelproto::FoundWord &found : *answer->words) {
      QELRPCFoundWord w;
      w.type = static_cast<uint16_t>(found.type);
      w.reading = ZvPlistUTF16(found.reading);
      w.notation = ZvPlistUTF16(found.notation);
      w.partOfSpeech = ZvPlistUTF16(found.partOfSpeech);
      w.comment = ZvPlistUTF16(found.comment);
      words->push_back(std::move(w));
    }
  }
  return static_cast<QELRPCStatus>(*answer->status);
}

CFArrayRef QELRPCCopyAddressBookPersons(CFStringRef searchKey) {
  if (searchKey == nullptr || CFStringGetLength(searchKey) == 0) return nullptr;
  std::optional<qelproto::PlistReply> answer = plistRequest(kQELRPCPlistAddressConversion, searchKey);
  if (!answer || !answer->addressProperties) return nullptr;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const ZvPlistValue &person : *answer->addressProperties) {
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
  std::optional<qelproto::PlistReply> answer = plistRequest(kQELRPCPlistGetAddressData, uniqueId);
  if (!answer || !answer->addressProperties) return nullptr;
  CFMutableArrayRef out = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const ZvPlistValue &pair : *answer->addressProperties) {
    const ZvPlistValue::Dictionary *d = pair.dictionaryValue();
    if (d == nullptr) continue;
    ZvCFRef<CFDictionaryRef> entry(createStringDictionary(*d));
    CFArrayAppendValue(out, entry.get());
  }
  return out;
}
