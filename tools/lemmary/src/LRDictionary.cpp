#include "LRDictionary.h"

#include "QELDicMgr.h"
#include "QELRPC.h"
#include "QELRPCParam.h"
#include "Votra/VoFileDefaults.h"
#include "ZvCloud.h"
#include "ZvIpc.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

const char *kTag = "Lemmary";
constexpr size_t kWordUnits = 65, kHinshiUnits = 9;
constexpr int kServerTimeoutMs = 2000;
std::atomic<bool> g_coordination{true};

std::string Resolved(const std::string &path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool Within(const std::string &path, const std::string &folder) {
  if (folder.empty()) return false;
  std::string f = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, f.size(), f) == 0;
}

// Copies text into a zeroed buffer of capacity units (terminator included); false when it
// does not fit.
bool Fill(QELUniChar *buffer, size_t capacity, const std::u16string &text) {
  std::fill(buffer, buffer + capacity, 0);
  if (text.size() >= capacity) return false;
  std::copy(text.begin(), text.end(), buffer);
  return true;
}

std::u16string Text(const QELUniChar *buffer, size_t capacity) {
  size_t n = 0;
  while (n < capacity && buffer[n] != 0) ++n;
  return std::u16string(buffer, buffer + n);
}

// One frame to the engine server's object connection and its status.
bool ServerCall(int fd, const char *selector, const std::string &path) {
  ZvPlistValue m = ZvPlistValue::dictionary();
  m.set("selector", ZvPlistValue::string(selector));
  m.set("path", ZvPlistValue::string(path));
  std::vector<uint8_t> bytes;
  if (!ZvPlistSerialize(m, ZvPlistFormat::XML, &bytes) ||
      !ZvIpcSendFrame(fd, 1, bytes.data(), bytes.size(), kServerTimeoutMs))
    return false;
  uint32_t id = 0;
  std::vector<uint8_t> body;
  if (!ZvIpcReceiveFrame(fd, &id, &body, kServerTimeoutMs, 64 * 1024)) return false;
  ZvPlistValue reply;
  int64_t status = -1;
  if (ZvPlistParse(body.data(), body.size(), &reply) && reply.get("status")) reply.get("status")->integerValue(&status);
  if (status != 0) ZvLog(ZvLogWarning, kTag, "%s answered %lld", selector, static_cast<long long>(status));
  return true;
}

}  // namespace

int32_t LRServerDisableDictionary(const std::string &path) { return QELRPCDisableDictionary(path.c_str()); }

int32_t LRServerEnableDictionary(const std::string &path) { return QELRPCEnableDictionary(path.c_str()); }

LRServerCoordination::LRServerCoordination(const std::string &path, bool writer) {
  m_fd = ZvIpcConnect(kQELRPCServerName, 500);
  if (m_fd < 0) return;
  if (!ServerCall(m_fd, writer ? "beginCoordinatedWriting:" : "beginCoordinatedReading:", path)) {
    ::close(m_fd);
    m_fd = -1;
  }
}

LRServerCoordination::~LRServerCoordination() {
  if (m_fd < 0) return;
  ServerCall(m_fd, "endCoordinatedAccess:", std::string());
  ::close(m_fd);  // a closed connection ends the access in any case
}

void LRDictionary::setFileCoordinationAvailable(bool on) { g_coordination = on; }
bool LRDictionary::fileCoordinationAvailable() { return g_coordination; }

std::shared_ptr<LRDictionary> LRDictionary::initWithPath(const std::string &path) {
  if (path.empty() || QDMGetDicType(Resolved(path).c_str()) != 2) return nullptr;
  std::shared_ptr<LRDictionary> d(new LRDictionary(path));
  if (d->isUbiquitous()) d->startDownload();
  return d;
}

LRDictionary::LRDictionary(const std::string &path) : m_path(path), m_presentedItemURL(Resolved(path)) {}

LRDictionary::~LRDictionary() {
  ZvFileCoordinator::removeFilePresenter(this);
  close();
}

void LRDictionary::presentedItemDidGainVersion(const std::string &versionPath, bool isConflict, bool isResolved) {
  if (!isConflict || isResolved) return;
  struct stat st {};
  char date[32] = "";
  if (stat(versionPath.c_str(), &st) == 0) {
    struct tm tm {};
    localtime_r(&st.st_mtime, &tm);
    strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
  }
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  size_t slash = m_path.find_last_of('/');
  ZvLog(ZvLogInfo, kTag, "did gain conflict version : %s (%s : %s)",
        (slash == std::string::npos ? m_path : m_path.substr(slash + 1)).c_str(), date, host);
}

std::u16string LRDictionary::name() const {
  size_t slash = m_path.find_last_of('/');
  std::u16string file = ZvPlistUTF16(slash == std::string::npos ? m_path : m_path.substr(slash + 1));
  const char *format = lrkey::kOther;
  if (Within(m_path, VoFileDefaults::userDictionaries())) format = lrkey::kPersonal;
  else if (Within(m_path, VoFileDefaults::sharedDictionaries())) format = lrkey::kShared;
  else if (Within(m_path, VoFileDefaults::iCloudDriveDictionaries())) format = lrkey::kICloudDrive;
  return LRLocalizedFormat(format, {file});
}

bool LRDictionary::isUbiquitous() const { return Within(m_presentedItemURL, ZvCloudFolder()); }

bool LRDictionary::startDownload() const { return ZvCloudStartDownloading(m_presentedItemURL); }

int32_t LRDictionary::open() {
  if (m_relinquished.load() > 0) return kLRStatusHandedOver;
  if (m_dicHandle) return 0;
  if (m_path.empty()) return kLRStatusNoPath;
  m_dicHandle = QDMOpenDictionary(realPath().c_str());
  int32_t status = static_cast<int32_t>(QDMGetStatus());
  if (!m_dicHandle && status == 0) status = kLRStatusException;
  return status;
}

int32_t LRDictionary::close() {
  if (m_dicHandle) {
    QDMCloseDictionary(m_dicHandle);
    m_dicHandle = nullptr;
  }
  return 0;
}

int32_t LRDictionary::searchForKey(const std::u16string &key, uint16_t type, std::vector<LRRecord> *results) {
  std::vector<LRRecord> found;
  int32_t status = open();
  if (status != 0) {
    if (results) *results = std::move(found);
    return status;
  }
  try {
    std::u16string yomi = VoWordValidation::normalizeYomi(key);
    if (yomi.size() > 63) {
      status = kLRStatusKeyTooLong;
    } else if (yomi.empty()) {
      status = kLRStatusEmptyKey;
    } else {
      QELUniChar reading[kWordUnits];
      Fill(reading, kWordUnits, yomi);
      QRecList *list = QDMFindWordW(m_dicHandle, type, reading);
      if (!list) {
        status = kLRStatusNotFound;
      } else {
        uint16_t count = QDMGetWordCount(list);
        for (uint32_t i = 1; i <= count; ++i) {
          QELUniChar y[kWordUnits] = {}, h[kWordUnits] = {}, p[kHinshiUnits] = {}, c[kWordUnits] = {};
          if (QDMGetWordData(list, i, y, kWordUnits, h, kWordUnits, p, kHinshiUnits, nullptr, 0) != 0) continue;
          if (QDMGetWordComment(list, i, c, kWordUnits) != 0) c[0] = 0;
          LRRecord r;
          r.setType(QDMGetWordType(list, i));
          r.setYomi(Text(y, kWordUnits));
          r.setHyoki(Text(h, kWordUnits));
          r.setHinshi(Text(p, kHinshiUnits));
          r.setComment(Text(c, kWordUnits));
          found.push_back(std::move(r));
        }
        QDMReleaseFoundRecord(list);
        status = 0;
      }
    }
  } catch (...) {
    status = kLRStatusException;
  }
  close();
  if (status == 0 && found.empty()) status = kLRStatusNotFound;
  if (results) *results = std::move(found);
  return status;
}

int32_t LRDictionary::registerRecord(const LRRecord &record) {
  int32_t check = VoWordValidation::validateWord2(record);
  if (check != 0 && VoWordValidation::isFatalErrorCode(check)) return check;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  int32_t status = open();
  if (status != 0) return status;
  try {
    QELUniChar y[kWordUnits], h[kWordUnits], p[kHinshiUnits], c[kWordUnits];
    std::optional<std::u16string> comment = record.comment();
    // Over-long fields never reach the engine's buffers.
    if (!Fill(y, kWordUnits, record.normalizedYomi())) status = kVoValidYomiTooLong;
    else if (!Fill(h, kWordUnits, record.hyoki())) status = kVoValidHyokiTooLong;
    else if (!Fill(p, kHinshiUnits, record.hinshi())) status = kVoValidHinshiTooLong;
    else if (!Fill(c, kWordUnits, comment.value_or(u""))) status = kVoValidCommentTooLong;
    else
      status = QDMRegisterWord2(m_dicHandle, static_cast<uint16_t>(record.type()), y, h, p, comment ? c : nullptr);
  } catch (...) {
    status = kLRStatusException;
  }
  close();
  return status;
}

int32_t LRDictionary::unregisterRecord(const LRRecord &record) {
  int32_t status = open();
  if (status != 0) return status;
  try {
    QELUniChar y[kWordUnits], h[kWordUnits], p[kHinshiUnits];
    if (!Fill(y, kWordUnits, record.yomi()) || !Fill(h, kWordUnits, record.hyoki()) ||
        !Fill(p, kHinshiUnits, record.hinshi()))
      status = kLRStatusNotFound;
    else
      status = QDMUnregisterWord(m_dicHandle, static_cast<uint16_t>(record.type()), y, h, p);
  } catch (...) {
    status = kLRStatusException;
  }
  close();
  return status;
}

int32_t LRDictionary::coordinated(bool writer, const std::function<int32_t()> &operation) {
  if (writer && m_relinquished.load() > 0) return kLRStatusHandedOver;
  if (!fileCoordinationAvailable()) return held(operation);
  int32_t result = kLRStatusException;
  ZvFileCoordinator coordinator(this);
  auto accessor = [&](const std::string &granted) {
    LRServerCoordination server(granted, writer);
    if (granted != m_presentedItemURL) m_realPath = granted;
    result = operation();
    m_realPath.clear();
  };
  bool ok = writer ? coordinator.coordinateWriting(m_presentedItemURL, accessor)
                   : coordinator.coordinateReading(m_presentedItemURL, accessor);
  return ok ? result : kLRStatusException;
}

int32_t LRDictionary::held(const std::function<int32_t()> &operation) {
  int32_t status = LRServerDisableDictionary(m_path);
  if (status != 0) return status;
  int32_t result = operation();
  LRServerEnableDictionary(m_path);
  return result;
}

int32_t LRDictionary::coordinatedSearchForKey(const std::u16string &key, uint16_t type,
                                              std::vector<LRRecord> *results) {
  if (results) results->clear();
  return coordinated(false, [&] { return searchForKey(key, type, results); });
}

int32_t LRDictionary::coordinatedRegisterRecord(const LRRecord &record) {
  return coordinated(true, [&] { return registerRecord(record); });
}

int32_t LRDictionary::coordinatedUnregisterRecord(const LRRecord &record) {
  return coordinated(true, [&] { return unregisterRecord(record); });
}

void LRDictionary::relinquish(const char *what, const Reacquirer &reacquirer) {
  ZvLog(ZvLogInfo, kTag, "%s : %s", what, m_path.c_str());
  ++m_relinquished;
  reacquirer([this] {
    int64_t n = m_relinquished.load();
    while (n > 0 && !m_relinquished.compare_exchange_weak(n, n - 1)) {
    }
  });
}

void LRDictionary::relinquishPresentedItemToReader(const Reacquirer &reacquirer) {
  relinquish("relinquishPresentedItemToReader", reacquirer);
}

void LRDictionary::relinquishPresentedItemToWriter(const Reacquirer &reacquirer) {
  relinquish("relinquishPresentedItemToWriter", reacquirer);
}
