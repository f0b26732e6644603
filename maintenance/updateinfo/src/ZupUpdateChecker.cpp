// The update information check and the applicability rules of entries.
#include "ZupUpdateChecker.h"

#include "QELDicMgr.h"
#include "QELPostDic.h"
#include "ZvLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <exception>

namespace {

constexpr const char *kTag = "ZupUpdateChecker";

struct BundleInfo {
  std::string identifier;
  std::optional<std::string> version;
};

// A folder with an Info.plist dictionary.
std::optional<BundleInfo> openBundle(const std::string &path) {
  struct stat st{};
  // stat follows links, so a link to a folder still counts as a bundle. A missing identifier
  // leaves the field empty and a missing version leaves it unset; neither makes the bundle
  // unreadable, so callers test both.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  ZvPlistValue info;
  if (!ZvPlistReadFile(path + "/Info.plist", &info) || !info.dictionaryValue()) return std::nullopt;
  BundleInfo b;
  if (const ZvPlistValue *id = info.get("CFBundleIdentifier"); id && id->stringValue()) b.identifier = *id->stringValue();
  if (const ZvPlistValue *v = info.get("CFBundleVersion"); v && v->stringValue()) b.version = *v->stringValue();
  return b;
}

// Uses lstat, so a link whose target is gone still counts as present.
bool exists(const std::string &path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// The version bounds of a copy-files entry count only when they are exactly 8 characters.
const std::string *bound8(const std::string &s) { return s.size() == 8 ? &s : nullptr; }

// True when the dictionary date is strictly older than the entry's version, read as a date, and
// lies within the bounds, both ends included. With date 20240110 and version 20240201, a minimum
// of 20240110 passes and a maximum of 20240109 refuses. A missing date or an unreadable version
// refuses, while a bound that can't be read as a date is ignored.
bool dateQualifies(const std::optional<double> &date, const ZupEntry &entry) {
  std::optional<double> newest = ZupDateFromCompactString(entry.version());
  if (!date || !newest || !(*date < *newest)) return false;
  std::string min = entry.minimumVersion(), max = entry.maximumVersion();
  if (bound8(min)) {
    std::optional<double> m = ZupDateFromCompactString(min);
    if (m && *date < *m) return false;
  }
  if (bound8(max)) {
    std::optional<double> m = ZupDateFromCompactString(max);
    if (m && *date > *m) return false;
  }
  return true;
}

}  // namespace

ZupUpdateChecker::~ZupUpdateChecker() {
  // The download holds this object as its delegate, so it is cancelled before the object goes
  // away.
  if (m_download) m_download->cancel();
}

void ZupUpdateChecker::setDelegate(ZupUpdateCheckerDelegate *delegate) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_delegate = delegate;
}

// Hands out the pointer and releases the lock again, so delegate calls in this class run without
// m_lock held. The delegate is not owned.
ZupUpdateCheckerDelegate *ZupUpdateChecker::delegate() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_delegate;
}

// Returns a copy of the list, so a caller can walk it while a check changes m_found.
std::vector<ZupEntry::Ptr> ZupUpdateChecker::foundEntries() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_found;
}

// Returns false when no check was begun. An empty URL or a running check leaves the earlier
// results alone; past those two tests the old results are cleared, even if the download then fails
// to start.
bool ZupUpdateChecker::startCheck(const std::string &url) {
  if (url.empty()) {
    ZvLog(ZvLogError, kTag, "updateInfoURL = NULL");
    return false;
  }
  if (m_checking) {
    ZvLog(ZvLogWarning, kTag, "already checking now/");
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_download.reset();
  m_response.reset();
  m_found.clear();
  m_downloadedSize = 0;
  std::string folder = ZupDownloadFolder();
  // Kept local until start() succeeds: on failure it is destroyed on return, and m_download stays
  // empty with m_checking still false.
  auto download = std::make_unique<ZvURLDownload>(url, 60, static_cast<ZvURLDownloadDelegate *>(this));
  download->setDestinationFolder(folder, true);
  download->setDeletesFileUponFailure(true);
  if (folder.empty() || !download->start()) {
    ZvLog(ZvLogError, kTag, "could not create NSURLDownload");
    return false;
  }
  m_download = std::move(download);
  m_checking = true;
  m_cancelled = false;
  return true;
}

// Ends a check in one of two ways. While the download is still held, it is stopped here and the
// delegate gets no final call. Once the download has finished, m_download is empty and only the
// flag is set; analyse() sees it, reports the cancellation and clears m_checking itself.
void ZupUpdateChecker::cancel() {
  m_cancelled = true;
  // Moved out under the lock but cancelled after its release, so the download's own code doesn't
  // run with m_lock held.
  std::unique_ptr<ZvURLDownload> download;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    download = std::move(m_download);
  }
  if (download) {
    // A cancelled download reports nothing more: the check ends here.
    download->cancel();
    m_checking = false;
  }
}

void ZupUpdateChecker::downloadDidBegin(ZvURLDownload *) {
  if (auto *d = delegate()) d->updateCheckerDidStartChecking(this);
}

void ZupUpdateChecker::downloadDidReceiveResponse(ZvURLDownload *, const ZvURLResponse &r) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_response = r;
  }
  if (auto *d = delegate()) {
    d->updateCheckerProgressIndeterminate(this, false, static_cast<double>(r.expectedLength));
    d->updateCheckerProgress(this, 0);
  }
}

// Keeps the path that analyse() reads, so it has to arrive before downloadDidFinish().
void ZupUpdateChecker::downloadDidCreateDestination(ZvURLDownload *, const std::string &path) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_infoFile = path;
}

void ZupUpdateChecker::downloadDidReceiveData(ZvURLDownload *, uint64_t length) {
  int64_t total;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_downloadedSize += static_cast<int64_t>(length);
    // The sum is copied under the lock so that the delegate can be called after its release.
    total = m_downloadedSize;
  }
  if (auto *d = delegate()) d->updateCheckerProgress(this, static_cast<double>(total));
}

// Gives up the download before analysing, which is what makes cancel() take its flag-only path
// from here on. m_checking stays true until analyse() ends, so a second startCheck() is refused
// meanwhile.
void ZupUpdateChecker::downloadDidFinish(ZvURLDownload *) {
  std::unique_ptr<ZvURLDownload> done;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    done = std::move(m_download);
    m_response.reset();
  }
  done.reset();
  analyse();
}

void ZupUpdateChecker::downloadDidFail(ZvURLDownload *, const ZvURLError &e) {
  // Cleared before the delegate is told, so the delegate may start a new check from its failure
  // callback.
  m_checking = false;
  std::unique_ptr<ZvURLDownload> done;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    done = std::move(m_download);
    m_response.reset();
  }
  done.reset();
  if (auto *d = delegate()) d->updateCheckerDidFailWithError(this, {e.domain, e.code, e.description, ""});
}

// Turns the downloaded file into m_found and ends the check. A file that is not a property list
// dictionary, or a list that yields no entries, is no error: the check finishes with nothing
// found. An exception is logged, and what was found before it stays.
void ZupUpdateChecker::analyse() {
  if (auto *d = delegate()) d->updateCheckerProgressIndeterminate(this, true, 100);
  try {
    ZvPlistValue info;
    bool read;
    {
      std::lock_guard<std::recursive_mutex> lock(m_lock);
      read = ZvPlistReadFile(m_infoFile, &info) && info.dictionaryValue();
    }
    if (read) {
      auto entries = ZupEntry::entriesFromUpdateDictionary(info);
      // The conditional makes a temporary vector that the loop keeps alive; without entries it is
      // empty and the body never runs.
      for (const ZupEntry::Ptr &entry : entries ? *entries : std::vector<ZupEntry::Ptr>()) {
        if (m_cancelled) break;
        if (!checkEntry(*entry)) continue;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Keeps one entry per identifier. A newer one replaces the old and moves to the end: a
        // 2.0, b 1.0, a 2.1, a 1.5 leaves b 1.0, a 2.1.
        auto same = std::find_if(m_found.begin(), m_found.end(),
                                 [&](const ZupEntry::Ptr &e) { return e->identifier() == entry->identifier(); });
        if (same == m_found.end()) {
          m_found.push_back(entry);
        } else if (entry->isNewer(same->get())) {
          m_found.erase(same);
          m_found.push_back(entry);
        }
      }
    }
  } catch (const std::exception &e) {
    ZvLog(ZvLogError, kTag, "analysis ended: %s", e.what());
  }
  // Also catches a cancel that came during the last entry. Entries found by then remain in
  // m_found.
  if (m_cancelled) {
    if (auto *d = delegate())
      d->updateCheckerDidFailWithError(this, {kZupCocoaErrorDomain, kZupUserCancelledError,
                                              ZupLocalizedString("kSTR_CancelledByUser"), ""});
  } else if (auto *d = delegate()) {
    d->updateCheckerDidFinishChecking(this);
  }
  m_checking = false;
}

bool ZupUpdateChecker::checkEntry(const ZupEntry &entry) {
  if (!entry.validateCurrentSystem()) return false;
  switch (entry.updaterType()) {
    case 0: return checkPackageEntry(entry);
    case 1: return checkCopyFilesEntry(entry);
    default: return false;
  }
}

// Three cases: a bundle at the target is judged by identifier and version, anything else there by
// its dictionary date, and an empty place by updateOnly. Bounds apply to the installed version and
// include both ends: 1.10 passes a minimum of 1.2 but fails a maximum of 1.9.
bool ZupUpdateChecker::checkPackageEntry(const ZupEntry &entry) {
  if (!entry.has(kZupEntryTargetPathKey)) return false;
  std::string target = entry.targetPath();
  if (std::optional<BundleInfo> bundle = openBundle(target)) {
    if (bundle->identifier != entry.identifier()) return false;
    if (!bundle->version || ZupCompareNumeric(*bundle->version, entry.version()) >= 0) return false;
    std::string min = entry.minimumVersion(), max = entry.maximumVersion();
    if ((!min.empty() && ZupCompareNumeric(*bundle->version, min) < 0) ||
        (!max.empty() && ZupCompareNumeric(*bundle->version, max) > 0)) {
      ZvLog(ZvLogInfo, kTag, "not applicable (%s): version check (current = %s, min = %s, max = %s)",
            entry.version().c_str(), bundle->version->c_str(), min.c_str(), max.c_str());
      return false;
    }
    return true;
  }
  if (!exists(target)) return !entry.updateOnly();
  std::optional<double> date = dateOfDictionaryAtPath(target);
  // Something is there but has no readable date, such as a foreign file or a folder without a
  // usable Info.plist: the entry applies. The copy-files rule decides the opposite, because
  // dateQualifies() refuses a missing date.
  if (!date) return true;
  return dateQualifies(date, entry);
}

// One qualifying name is enough for the whole entry; a name that doesn't qualify only passes the
// turn to the next. Unlike the package rule, bundle identifiers are not compared.
bool ZupUpdateChecker::checkCopyFilesEntry(const ZupEntry &entry) {
  if (!entry.has(kZupEntryInstallPathKey)) {
    entry.outputInfo();
    return false;
  }
  std::optional<std::vector<std::string>> names = entry.filenames();
  if (!names) return false;
  std::string folder = entry.installPath();
  for (const std::string &name : *names) {
    std::string path = folder + "/" + name;
    if (!exists(path)) {
      if (entry.updateOnly()) continue;
      return true;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // Versions of installed bundles compare by their numbers ("1.10" is above "1.9").
      std::optional<BundleInfo> bundle = openBundle(path);
      if (!bundle || !bundle->version) continue;
      const std::string &v = *bundle->version;
      if (ZupCompareNumeric(v, entry.version()) >= 0) continue;
      std::string min = entry.minimumVersion(), max = entry.maximumVersion();
      if (bound8(min) && ZupCompareNumeric(v, min) < 0) continue;
      if (bound8(max) && ZupCompareNumeric(v, max) > 0) continue;
      return true;
    }
    if (dateQualifies(dateOfDictionaryAtPath(path), entry)) return true;
  }
  return false;
}

// Tries the file as a user dictionary first and as a postal dictionary only if that can't be
// opened. Links are resolved beforehand, so both get the real path. Anything but a regular file
// gives no date.
std::optional<double> ZupUpdateChecker::dateOfDictionaryAtPath(const std::string &path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  struct stat st{};
  if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (QDictionary *dic = QDMOpenDictionary(resolved)) {
    char date[10] = {};
    std::optional<double> out;
    // The zeroed buffer and the limit of 8 characters keep the text bounded even without a
    // terminator. If the property can't be read, the result stays empty, but the dictionary is
    // still closed.
    if (QDMGetDictionaryProperty(dic, 5, date, sizeof date) == QS_Success)
      out = ZupDateFromCompactString(std::string(date, strnlen(date, 8)));
    QDMCloseDictionary(dic);
    return out;
  }
  std::optional<double> out;
  if (QPostDic *post = QPostDic_Create()) {
    // Unmounting belongs to a successful mount only; the deletion below is due either way.
    if (QPostDic_MountB(post, resolved) == QS_Success) {
      char date[16] = {};
      if (QPostDic_GetModifiedDate(post, date) == QS_Success)
        out = ZupDateFromCompactString(std::string(date, strnlen(date, 8)));
      QPostDic_Unmount(post);
    }
    QPostDic_Delete(post);
  }
  return out;
}
