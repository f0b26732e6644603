/*
 * Reaches one user dictionary by either of two routes: requests to the engine server when the file
 * is the server's own user dictionary, or the engine library on a handle held just for the
 * operation. A coordinated call first refuses writes while the file is handed over, then takes
 * coordinated access unless the server owns the file, and runs the plain form inside it. The plain
 * forms go through open(), after which a null m_dicHandle with status 0 means the server route.
 * The hand-over count set by the presenter messages is what open() and coordinated() test, and the
 * server context is shared by the dictionaries of the process.
 */
#include "LRDictionary.h"

#include "QELDicMgr.h"
#include "QELRPC.h"
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferenceKeys.h"
#include "Votra/VoPreferences.h"
#include "ZvCloud.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

namespace {

const char *kTag = "Lemmary";
// Capacities include the closing NUL, so a field takes at most 64 units of text and a part of
// speech at most 8.
constexpr size_t kWordUnits = 65, kHinshiUnits = 9;

// A path that cannot be resolved, such as one of a file that does not exist, comes back unchanged,
// so comparisons still have something to work on.
std::string Resolved(const std::string &path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool Within(const std::string &path, const std::string &folder) {
  if (folder.empty()) return false;
  // The closing slash keeps a sibling out: "/a/bc/x" starts with "/a/b" but not with "/a/b/". The
  // folder itself does not count as within.
  std::string f = folder.back() == '/' ? folder : folder + "/";
  return path.compare(0, f.size(), f) == 0;
}

// The UTF-16 text as the request's NUL-terminated field of capacity units; false when it
// does not fit.
bool Field(std::vector<uint16_t> *field, size_t capacity, const std::u16string &text) {
  // Equality is refused too, as it would leave no room for the NUL: with capacity 65, 64 units fit
  // and 65 do not.
  if (text.size() >= capacity) return false;
  field->assign(capacity, 0);
  std::copy(text.begin(), text.end(), field->begin());
  return true;
}

// Stops at the NUL or at the capacity, so a buffer filled to its end is not read past.
std::u16string Text(const QELUniChar *buffer, size_t capacity) {
  size_t n = 0;
  while (n < capacity && buffer[n] != 0) ++n;
  return std::u16string(buffer, buffer + n);
}

// The user dictionary the engine server mounts, as it reads the preference.
std::string ServerUserDictionary() {
  VoPreferences *prefs = VoPreferences::sharedPreferences();
  const ZvPlistValue *v = prefs ? prefs->valueForKey(kVoPrefKeyDictionaryUser) : nullptr;
  // A preference that is missing, not a string or empty falls back to the default dictionary.
  std::string path = v && v->stringValue() && !v->stringValue()->empty() ? *v->stringValue()
                                                                          : VoFileDefaults::defaultUserDictionary();
  return VoFileDefaults::pathByExpandingParameter(path);
}

// A read without an answer from the server: it is started and asked again.
template <class Request>
int32_t Ask(Request request) {
  int32_t status = request();
  // Only a missing reply leads to a second attempt, and only one; other statuses are the server's
  // answer. Since the request may run twice, it must be one that can be repeated, which is why
  // word() does not come through here.
  if (status != kQELRPCStatusNoReply || !QELRPCLaunchServer()) return status;
  return request();
}

}  // namespace

std::shared_ptr<LRDictionary> LRDictionary::initWithPath(const std::string &path) {
  // The type is asked of the resolved file, while the object keeps the path as given for name()
  // and the log.
  if (path.empty() || QDMGetDicType(Resolved(path).c_str()) != 2) return nullptr;
  std::shared_ptr<LRDictionary> d(new LRDictionary(path));
  if (d->isUbiquitous()) d->startDownload();
  return d;
}

// The link is resolved once, here; isServerDictionary(), isUbiquitous() and the coordination all
// rely on this resolved form.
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
  // One byte less than the zeroed buffer, so a cut-off host name still ends in a NUL.
  gethostname(host, sizeof host - 1);
  size_t slash = m_path.find_last_of('/');
  ZvLog(ZvLogInfo, kTag, "did gain conflict version : %s (%s : %s)",
        (slash == std::string::npos ? m_path : m_path.substr(slash + 1)).c_str(), date, host);
}

std::u16string LRDictionary::name() const {
  size_t slash = m_path.find_last_of('/');
  std::u16string file = ZvPlistUTF16(slash == std::string::npos ? m_path : m_path.substr(slash + 1));
  const char *format = lrkey::kOther;
  // The first folder that matches decides. The path is tested as given, so a link lying in the
  // personal folder counts as personal wherever it points.
  if (Within(m_path, VoFileDefaults::userDictionaries())) format = lrkey::kPersonal;
  else if (Within(m_path, VoFileDefaults::sharedDictionaries())) format = lrkey::kShared;
  else if (Within(m_path, VoFileDefaults::iCloudDriveDictionaries())) format = lrkey::kICloudDrive;
  return LRLocalizedFormat(format, {file});
}

bool LRDictionary::isUbiquitous() const { return Within(m_presentedItemURL, ZvCloudFolder()); }

bool LRDictionary::startDownload() const { return ZvCloudStartDownloading(m_presentedItemURL); }

bool LRDictionary::isServerDictionary() const {
  std::string server = ServerUserDictionary();
  // Both sides are resolved, so a link and its target count as the same file. The preference is
  // read at each call, so a change of it switches the route from the next operation on.
  return !server.empty() && Resolved(server) == m_presentedItemURL;
}

int32_t LRDictionary::open() {
  if (m_relinquished.load() > 0) return kLRStatusHandedOver;
  if (m_path.empty()) return kLRStatusNoPath;
  // A handle already open is kept. For the server's dictionary none is made, and callers read the
  // null handle as "ask the server".
  if (m_dicHandle || isServerDictionary()) return 0;
  m_dicHandle = QDMOpenDictionary(realPath().c_str());
  // Read straight after opening, before another engine call can replace it. A null handle must
  // never yield 0, or callers would take the file for the server's dictionary.
  int32_t status = static_cast<int32_t>(QDMGetStatus());
  if (!m_dicHandle) return status != 0 ? status : int32_t{kLRStatusException};
  // A handle that came with an error is given up, so a status other than 0 means that nothing is
  // left open.
  if (status != 0) close();
  return status;
}

int32_t LRDictionary::close() {
  if (m_dicHandle) QDMCloseDictionary(m_dicHandle);
  m_dicHandle = nullptr;
  return 0;
}

uint64_t LRDictionary::serverContext() {
  static QELRPCContextRef context = 0;
  static uint64_t generation = 0;
  if (context != 0 && generation == QELRPCServerGeneration()) return context;
  // The generation is noted before the context is made: if the server changes in between, the
  // stored number is the older one and the next call makes a new context. A context of 0 is not
  // reused either, so a failure is tried again at the next call.
  generation = QELRPCServerGeneration();
  context = QELRPCCreateContext();
  if (context == 0 && QELRPCLaunchServer()) {
    generation = QELRPCServerGeneration();
    context = QELRPCCreateContext();
  }
  return context;
}

int32_t LRDictionary::searchForKey(const std::u16string &key, uint16_t type, std::vector<LRRecord> *results) {
  std::vector<LRRecord> found;
  int32_t status = open();
  if (status == 0) {
    std::u16string yomi = VoWordValidation::normalizeYomi(key);
    // 63 units pass and 64 give 224, so the reading fits the field of fileSearch().
    if (yomi.size() > 63) status = kLRStatusKeyTooLong;
    else if (yomi.empty()) status = kLRStatusEmptyKey;
    else status = m_dicHandle ? fileSearch(yomi, type, &found) : serverSearch(yomi, type, &found);
  }
  close();
  // An operation that succeeds without a word also becomes 212, so status 0 promises at least one
  // record. The caller's list is replaced in any case, also on failure.
  if (status == 0 && found.empty()) status = kLRStatusNotFound;
  if (results) *results = std::move(found);
  return status;
}

int32_t LRDictionary::serverSearch(const std::u16string &yomi, uint16_t type, std::vector<LRRecord> *found) {
  std::vector<QELRPCFoundWord> words;
  int32_t status = Ask([&] { return QELRPCFindWords(type, yomi, &words); });
  if (status == kQELRPCStatusNoReply) return kLRStatusNoServer;
  for (const QELRPCFoundWord &w : words) {
    LRRecord r;
    r.setType(w.type);
    r.setYomi(w.reading);
    r.setHyoki(w.notation);
    r.setHinshi(w.partOfSpeech);
    r.setComment(w.comment);
    found->push_back(std::move(r));
  }
  return status;
}

// The engine finds the first key at or after the reading that holds a word of the mask.
int32_t LRDictionary::fileSearch(const std::u16string &yomi, uint16_t type, std::vector<LRRecord> *found) {
  try {
    std::vector<uint16_t> reading;
    Field(&reading, kWordUnits, yomi);
    QRecList *list = QDMFindWordW(m_dicHandle, type, reading.data());
    if (!list) return kLRStatusNotFound;
    uint16_t count = QDMGetWordCount(list);
    // Words are counted from 1. The index is wider than the count because a 16-bit one would wrap
    // at 65535 and the loop would not end.
    for (uint32_t i = 1; i <= count; ++i) {
      QELUniChar y[kWordUnits] = {}, h[kWordUnits] = {}, p[kHinshiUnits] = {}, c[kWordUnits] = {};
      // A word the engine cannot read is left out.
      if (QDMGetWordData(list, i, y, kWordUnits, h, kWordUnits, p, kHinshiUnits, nullptr, 0) != 0) continue;
      // An unreadable comment does not cost the word; it is shown with an empty one.
      if (QDMGetWordComment(list, i, c, kWordUnits) != 0) c[0] = 0;
      LRRecord r;
      r.setType(QDMGetWordType(list, i));
      r.setYomi(Text(y, kWordUnits));
      r.setHyoki(Text(h, kWordUnits));
      r.setHinshi(Text(p, kHinshiUnits));
      r.setComment(Text(c, kWordUnits));
      found->push_back(std::move(r));
    }
    QDMReleaseFoundRecord(list);
    return 0;
  } catch (...) {
    found->clear();
    return kLRStatusException;
  }
}

// Over-long fields never reach the request (registration refuses them with the word
// validation's codes first).
int32_t LRDictionary::word(bool registering, const LRRecord &record) {
  int32_t status = open();
  if (status != 0) return status;
  std::vector<uint16_t> y, h, p, c;
  std::optional<std::u16string> comment = record.comment();
  // A word that cannot be stored cannot be found either.
  auto tooLong = [&](int32_t code) {
    close();
    return registering ? code : int32_t{kLRStatusNotFound};
  };
  // Registering stores the normalized reading; deleting sends the record's reading as it stands,
  // since it must match the stored word.
  if (!Field(&y, kWordUnits, registering ? record.normalizedYomi() : record.yomi())) return tooLong(kVoValidYomiTooLong);
  if (!Field(&h, kWordUnits, record.hyoki())) return tooLong(kVoValidHyokiTooLong);
  if (!Field(&p, kHinshiUnits, record.hinshi())) return tooLong(kVoValidHinshiTooLong);
  if (registering && !Field(&c, kWordUnits, comment.value_or(u""))) return tooLong(kVoValidCommentTooLong);
  uint16_t type = static_cast<uint16_t>(record.type());
  if (m_dicHandle) {
    try {
      // A record without a comment passes null, while an empty comment passes a field of zeros.
      status = registering ? QDMRegisterWord2(m_dicHandle, type, y.data(), h.data(), p.data(), comment ? c.data() : nullptr)
                           : QDMUnregisterWord(m_dicHandle, type, y.data(), h.data(), p.data());
    } catch (...) {
      status = kLRStatusException;
    }
    close();
    return status;
  }
  // A write is not sent twice: a lost reply may follow a done write.
  QELRPCContextRef context = serverContext();
  if (context == 0) return kLRStatusNoServer;
  status = registering ? QELRPCRegisterWord(context, type, y.data(), h.data(), p.data(), comment ? c.data() : nullptr)
                       : QELRPCUnregisterWord(context, type, y.data(), h.data(), p.data());
  return status == kQELRPCStatusNoReply ? kLRStatusNoServer : status;
}

int32_t LRDictionary::registerRecord(const LRRecord &record) {
  int32_t check = VoWordValidation::validateWord2(record);
  // Only fatal codes stop the word. Others are dropped here, so a caller that wants to ask the
  // user first has to validate the record itself.
  if (check != 0 && VoWordValidation::isFatalErrorCode(check)) return check;
  return word(true, record);
}

int32_t LRDictionary::unregisterRecord(const LRRecord &record) { return word(false, record); }

// The server's dictionary needs no coordination: the server writes it and never lets go of
// it for its own requests. Any other is coordinated, as a server that mounts it is its
// presenter and lets it go meanwhile.
int32_t LRDictionary::coordinated(bool writer, const std::function<int32_t()> &operation) {
  // Reads are not refused at this point, but the open() inside the operation still answers 5013
  // while the count is above zero.
  if (writer && m_relinquished.load() > 0) return kLRStatusHandedOver;
  if (isServerDictionary()) return operation();
  int32_t result = kLRStatusException;
  ZvFileCoordinator coordinator(this);
  auto accessor = [&](const std::string &granted) {
    // Access may be granted on another path; open() then uses that one through realPath(). It is
    // cleared afterwards because it holds for this access only.
    if (granted != m_presentedItemURL) m_realPath = granted;
    result = operation();
    m_realPath.clear();
  };
  bool ok = writer ? coordinator.coordinateWriting(m_presentedItemURL, accessor)
                   : coordinator.coordinateReading(m_presentedItemURL, accessor);
  if (!ok) ZvLog(ZvLogWarning, kTag, "could not coordinate access to %s", m_path.c_str());
  return ok ? result : int32_t{kLRStatusException};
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
  // A count rather than a flag, as hand-overs can overlap: after two of them and one reacquire it
  // is 1, and writes are still refused.
  ++m_relinquished;
  reacquirer([this] {
    int64_t n = m_relinquished.load();
    // Lowers the count by one but not below zero; a failed exchange reloads n, so the test is made
    // again on the current value.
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
