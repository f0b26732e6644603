// Update entries: fields, validity, comparison, size text, download and saved information.
#include "ZupEntry.h"

#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZvBundle.h"
#include "ZvLog.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Turns update dictionaries into checked entries, answers questions about them from the stored
// property list, and carries each through download and clean-up. Field accessors read m_info under
// the entry's lock; the download callbacks move m_status from 0 (idle) to 1 (downloading) and 2
// (file present), and failed() returns it to 0. A finished download is recorded in the user
// defaults, and the constructor picks it up again through loadInfo. Delegates are called with the
// entry's lock released by the callback. File removal first checks that the path lies inside an
// expected folder.
constexpr const char *kTag = "ZupEntry";
// Seconds from 1970-01-01 to 2001-01-01 UTC: 11323 days of 86400 seconds. Subtracting it turns a
// time_t into a property-list date.
constexpr double kUnixTo2001 = 978307200.0;

// Not owned here and not covered by any lock, which relies on the user defaults being used from
// the main thread only.
VoPreferences *g_defaults = nullptr;
std::mutex g_systemLock;
std::optional<std::string> g_systemVersion;
bool g_systemVersionSet = false;

VoPreferences *userDefaults() { return g_defaults ? g_defaults : VoPreferences::sharedPreferences(); }

std::optional<double> localDay(int year, int month, int day) {
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // A negative value lets mktime work out whether summer time applies on that day; a fixed 0 would
  // shift midnight by an hour in summer.
  tm.tm_isdst = -1;
  time_t t = std::mktime(&tm);
  // mktime normalises impossible days instead of refusing them: 30 February 2023 becomes 2 March,
  // so tm_mday comes back as 2 rather than 30 and the date is rejected.
  if (t == static_cast<time_t>(-1) || tm.tm_mday != day) return std::nullopt;
  return static_cast<double>(t) - kUnixTo2001;
}

bool allDigits(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A file name as the file system stores it; empty when it is not valid text.
std::string fileSystemName(const std::string &name) {
  std::u16string wide = ZvPlistUTF16(name);
  // One replacement character rejects the whole name, so a name that really contains U+FFFD is
  // refused as well.
  if (wide.find(u'\uFFFD') != std::u16string::npos) return {};
  return VoFileDefaults::decomposedFileSystemRepresentation(name);
}

// True only for something strictly below folder, never for folder itself. Both paths are resolved
// first, so ".." parts and links in the existing part of a path cannot make an outside path look
// inside. Empty paths and resolution errors count as outside.
bool insideFolder(const std::string &path, const std::string &folder) {
  if (path.empty() || folder.empty()) return false;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  std::string ps = p.string(), fsr = f.string();
  // The closing slash makes the prefix end at a folder boundary; without it "/a/Updates2/x" would
  // pass as being inside "/a/Updates".
  if (!fsr.empty() && fsr.back() != '/') fsr += '/';
  return ps.size() > fsr.size() && ps.compare(0, fsr.size(), fsr) == 0;
}

}  // namespace

// Walks both texts together, comparing runs of digits by value and other characters by byte. If
// one text ends first, the longer one is greater, so "1.0" comes before "1.0.0".
int ZupCompareNumeric(const std::string &a, const std::string &b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      std::string da = a.substr(i, ei - i), db = b.substr(j, ej - j);
      // Leading zeros are dropped so that "01" equals "1". A run of zeros alone gives npos, which
      // min() limits to the run's length, leaving an empty text; "0" and "00" are therefore equal.
      da.erase(0, std::min(da.find_first_not_of('0'), da.size()));
      db.erase(0, std::min(db.find_first_not_of('0'), db.size()));
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare correctly as text: in "1.10" against "1.9", two digits beat one. Nothing is
      // converted to an integer, so long runs cannot overflow.
      if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
      int c = da.compare(db);
      if (c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::optional<double> ZupDateFromSlashedString(const std::string &text) {
  size_t s1 = text.find('/');
  // The second search runs only if a first slash was found, so s1 + 1 never wraps around from
  // npos.
  size_t s2 = s1 == std::string::npos ? s1 : text.find('/', s1 + 1);
  if (s2 == std::string::npos) return std::nullopt;
  std::string y = text.substr(0, s1), m = text.substr(s1 + 1, s2 - s1 - 1), d = text.substr(s2 + 1);
  // The length limits keep std::stoi within range. Shorter parts are accepted, as in "2024/1/5",
  // while a third slash ends up in d and fails the digit test.
  if (!allDigits(y) || !allDigits(m) || !allDigits(d) || y.size() > 4 || m.size() > 2 || d.size() > 2)
    return std::nullopt;
  return localDay(std::stoi(y), std::stoi(m), std::stoi(d));
}

std::optional<double> ZupDateFromCompactString(const std::string &text) {
  // Exactly eight digits are needed, since the parts are cut at fixed places: "20240131" gives
  // 2024, 01 and 31.
  if (text.size() != 8 || !allDigits(text)) return std::nullopt;
  return localDay(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)), std::stoi(text.substr(6, 2)));
}

std::string ZupDownloadFolder() {
  // Under the user's own home: a fixed name in /tmp could be made first by another user.
  const std::string cache = VoFileDefaults::cacheHome();
  if (cache.empty()) {
    ZvLog(ZvLogError, kTag, "no home folder for the download folder");
    return {};
  }
  const std::string folder = cache + "/Zorivane2/Updates";
  std::error_code ec;
  // The error code is not examined; the lstat checks below decide whether a usable folder exists,
  // whether it was just made or was there before.
  std::filesystem::create_directories(folder, ec);
  struct stat st{};
  // Tightens a folder of this user that is open to group or others, for instance one just created
  // under an ordinary umask. lstat does not follow a link in the last part of the path, so a link
  // there is not taken for a folder.
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077))
    ::chmod(folder.c_str(), 0700);
  // The state is read again because chmod may have failed; the owner and mode tests below must see
  // what is really on disk.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    ZvLog(ZvLogError, kTag, "download folder %s is not a folder (a link or a file, or it cannot be made)", folder.c_str());
    return {};
  }
  if (st.st_uid != getuid() || (st.st_mode & 077)) {
    ZvLog(ZvLogError, kTag, "download folder %s belongs to uid %lu with mode %03o, not privately to this user (uid %lu)",
          folder.c_str(), static_cast<unsigned long>(st.st_uid), static_cast<unsigned>(st.st_mode & 0777),
          static_cast<unsigned long>(getuid()));
    return {};
  }
  return folder;
}

std::string ZupLocalizedString(const std::string &key, const std::string *arg) {
  auto bundle = ZvBundle::mainBundle();
  std::string text = bundle ? bundle->localizedStringForKey(key, std::string()) : key;
  if (arg) {
    // Only the first "%@" is replaced; a text without one is returned unchanged and arg is
    // dropped.
    size_t at = text.find("%@");
    if (at != std::string::npos) text.replace(at, 2, *arg);
  }
  return text;
}

// A wrong envelope gives nullopt, while a bad entry inside a good envelope is merely skipped. An
// empty vector therefore means well-formed information with no usable entry, and callers can tell
// the two apart.
std::optional<std::vector<ZupEntry::Ptr>> ZupEntry::entriesFromUpdateDictionary(const ZvPlistValue &info) {
  const ZvPlistValue *ident = info.get(kZupInfoIdentifierKey);
  const ZvPlistValue *format = info.get(kZupInfoFormatKey);
  const ZvPlistValue *entries = info.get(kZupInfoEntriesKey);
  int64_t formatValue = 0;
  if (!ident || !ident->stringValue() || *ident->stringValue() != kZupInfoIdentifier) return std::nullopt;
  if (!format || !format->integerValue(&formatValue) || formatValue != 1) return std::nullopt;
  if (!entries || !entries->arrayValue()) return std::nullopt;
  std::vector<Ptr> out;
  for (const ZvPlistValue &e : *entries->arrayValue()) {
    if (!e.dictionaryValue()) continue;
    Ptr entry = initWithDictionary(&e);
    if (entry && entry->isValid()) out.push_back(entry);
  }
  return out;
}

ZupEntry::Ptr ZupEntry::initWithDictionary(const ZvPlistValue *dictionary) {
  if (!dictionary || dictionary->isNull()) return nullptr;
  return std::make_shared<ZupEntry>(*dictionary);
}

ZupEntry::ZupEntry(const ZvPlistValue &dictionary) : m_info(dictionary) {
  // Anything but a dictionary is replaced by an empty one, so later lookups simply find no keys
  // and isValid() returns false.
  if (!m_info.dictionaryValue()) m_info = ZvPlistValue::dictionary();
  m_shouldInstall = installDefault();
  // Runs last because it needs m_info for the identifier and the comparison. It reads the user
  // defaults, so entries have to be constructed on the main thread, and a new entry may already
  // start with status 2.
  loadInfo();
}

ZupEntry::~ZupEntry() {
  // The download holds a plain pointer to this entry as its delegate, so it is cancelled before
  // the members it reports to disappear.
  if (m_download) m_download->cancel();
  deleteTemporary();
}

void ZupEntry::setUserDefaults(VoPreferences *defaults) { g_defaults = defaults; }

std::string ZupEntry::currentSystemVersion() {
  {
    std::lock_guard<std::mutex> lock(g_systemLock);
    // An override that is set but empty returns an empty text, which stands for a version that
    // cannot be had.
    if (g_systemVersionSet) return g_systemVersion.value_or(std::string());
  }
  utsname u{};
  if (uname(&u) != 0) return {};
  long parts[3] = {0, 0, 0};
  const char *p = u.release;
  // Reads up to three numbers and leaves the missing ones at 0: "6.8.0-45-generic" gives "6.8.0",
  // and "6.8-rc1" also gives "6.8.0" because reading stops at the dash. A release that does not
  // start with a digit gives an empty text.
  for (int i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      if (i == 0) return {};
      break;
    }
    parts[i] = std::strtol(p, const_cast<char **>(&p), 10);
    if (*p != '.') break;
    ++p;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%ld.%ld.%ld", parts[0], parts[1], parts[2]);
  return text;
}

void ZupEntry::setSystemVersionForTesting(std::optional<std::string> version) {
  std::lock_guard<std::mutex> lock(g_systemLock);
  // Taken before the move below. Passing nullopt removes the override, so the kernel's release is
  // used again.
  g_systemVersionSet = version.has_value();
  g_systemVersion = std::move(version);
}

// Returns a pointer into m_info, so the caller must hold m_lock for as long as it uses the result;
// text() copies the string before letting the lock go.
const std::string *ZupEntry::stringFor(const char *key) const {
  const ZvPlistValue *v = m_info.get(key);
  return v ? v->stringValue() : nullptr;
}

std::string ZupEntry::text(const char *key) const {
  // The lock has to be recursive: loadInfo, for one, already holds it when identifier() arrives
  // here.
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const std::string *s = stringFor(key);
  return s ? *s : std::string();
}

bool ZupEntry::flag(const char *key) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const ZvPlistValue *v = m_info.get(key);
  double d = 0;
  if (v && v->stringValue()) {
    const std::string &s = *v->stringValue();
    // Only the first character of a text counts: "YES", "true" and "10" are true, while "no", "0",
    // "01" and an empty text are false.
    return !s.empty() && (s[0] == 'Y' || s[0] == 'y' || s[0] == 'T' || s[0] == 't' || (s[0] >= '1' && s[0] <= '9'));
  }
  return v && v->numberValue(&d) && d != 0;
}

bool ZupEntry::has(const char *key) const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_info.get(key) != nullptr;
}

ZvPlistValue ZupEntry::info() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_info;
}
std::string ZupEntry::identifier() const { return text(kZupEntryIdentifierKey); }
std::string ZupEntry::name() const { return text(kZupEntryNameKey); }
std::string ZupEntry::displayVersionString() const { return text(kZupEntryDisplayVersionStringKey); }
std::string ZupEntry::version() const { return text(kZupEntryVersionKey); }
std::string ZupEntry::downloadURL() const { return text(kZupEntryDownloadURLKey); }
std::string ZupEntry::updateDescription() const { return text(kZupEntryDescriptionKey); }
std::string ZupEntry::releaseNoteURL() const { return text(kZupEntryReleaseNoteURLKey); }
bool ZupEntry::installDefault() const { return flag(kZupEntryInstallDefaultKey); }
bool ZupEntry::updateOnly() const { return flag(kZupEntryUpdateOnlyKey); }
bool ZupEntry::requireReboot() const { return flag(kZupEntryRequireRebootKey); }
std::string ZupEntry::minimumSystemVersion() const { return text(kZupEntryMinimumSystemVersionKey); }
std::string ZupEntry::maximumSystemVersion() const { return text(kZupEntryMaximumSystemVersionKey); }
std::string ZupEntry::packagePath() const { return text(kZupEntryPackagePathKey); }
bool ZupEntry::isInstallPackage() const { return has(kZupEntryPackagePathKey); }
std::string ZupEntry::targetPath() const { return text(kZupEntryTargetPathKey); }
std::string ZupEntry::minimumVersion() const { return text(kZupEntryMinimumVersionKey); }
std::string ZupEntry::maximumVersion() const { return text(kZupEntryMaximumVersionKey); }

// Accepts a property-list date or a slashed text. A compact "yyyyMMdd" text is not read here and
// gives no date.
std::optional<double> ZupEntry::date() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const ZvPlistValue *v = m_info.get(kZupEntryDateKey);
  if (!v) return std::nullopt;
  if (v->type() == ZvPlistValue::Type::Date) return v->dateValue();
  if (v->stringValue()) return ZupDateFromSlashedString(*v->stringValue());
  return std::nullopt;
}

uint64_t ZupEntry::downloadSize() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const ZvPlistValue *v = m_info.get(kZupEntrySizeKey);
  if (!v) return 0;
  int64_t n = 0;
  if (v->stringValue()) {
    // The text's leading integer, 64 bits wide.
    const char *s = v->stringValue()->c_str();
    // strtoll sets errno only on failure, so an old value must be cleared first. "1024 bytes"
    // gives 1024, a text without a leading number gives 0, and one too large is held at LLONG_MAX.
    errno = 0;
    long long parsed = std::strtoll(s, nullptr, 10);
    n = errno == ERANGE ? (parsed < 0 ? 0 : LLONG_MAX) : parsed;
  } else if (!v->integerValue(&n)) {
    return 0;
  }
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

int32_t ZupEntry::updaterType() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const ZvPlistValue *v = m_info.get(kZupEntryUpdaterTypeKey);
  int64_t n = 0;
  if (!v || !v->integerValue(&n)) return 0;
  return static_cast<int32_t>(n);
}

std::string ZupEntry::installPath() const {
  std::string path = text(kZupEntryInstallPathKey);
  // Only "~" alone or "~/..." is expanded to this user's home; a form such as "~name/x" stays as
  // written.
  if (!path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/'))
    path = VoFileDefaults::homePath() + path.substr(1);
  return path;
}

std::optional<std::vector<std::string>> ZupEntry::filenames() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const ZvPlistValue *v = m_info.get(kZupEntryFileNamesKey);
  if (!v || !v->arrayValue()) return std::nullopt;
  std::vector<std::string> names;
  for (const ZvPlistValue &n : *v->arrayValue()) {
    // Elements that are not texts, and names that fileSystemName refuses, are left out, so the
    // result can be shorter than the array or even empty.
    if (!n.stringValue()) continue;
    std::string name = fileSystemName(*n.stringValue());
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// Tests mainly that keys are present, not what type their values have, so an accessor may still
// return an empty text for a valid entry. An entry with a package path needs no install path; any
// other needs one, and its "filenames" must be absent or an array.
bool ZupEntry::isValid() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const char *key : {kZupEntryIdentifierKey, kZupEntryNameKey, kZupEntryDisplayVersionStringKey,
                          kZupEntryVersionKey, kZupEntryDownloadURLKey, kZupEntryDateKey})
    if (!m_info.get(key)) return false;
  // A name that leaves the install folder makes the whole entry unusable.
  if (const ZvPlistValue *names = m_info.get(kZupEntryFileNamesKey); names && names->arrayValue()) {
    for (const ZvPlistValue &n : *names->arrayValue()) {
      const std::string *s = n.stringValue();
      // Refusing every slash also covers forms such as "../x". An embedded NUL is refused because
      // C file calls would see only the part before it.
      if (s && (s->find('/') != std::string::npos || *s == ".." || s->find('\0') != std::string::npos)) return false;
    }
  }
  if (m_info.get(kZupEntryPackagePathKey)) return true;
  const ZvPlistValue *names = m_info.get(kZupEntryFileNamesKey);
  return m_info.get(kZupEntryInstallPathKey) && (!names || names->arrayValue());
}

bool ZupEntry::isNewer(const ZupEntry *other) const {
  if (!other) return true;
  std::string mine = version(), theirs = other->version();
  if (mine != theirs) return mine > theirs;
  // Equal versions are decided by date. An undated entry is never newer, a dated one beats an
  // undated one, and equal dates give false, so neither of two such entries replaces the other.
  std::optional<double> a = date(), b = other->date();
  if (!a) return false;
  return !b || *a > *b;
}

// info() returns a copy and releases its lock, so the two entries' locks are not held together by
// this comparison and two threads comparing in opposite order cannot block each other.
bool ZupEntry::isEqual(const ZupEntry *other) const { return other && info() == other->info(); }

bool ZupEntry::validateCurrentSystem() const {
  std::string min = minimumSystemVersion(), max = maximumSystemVersion();
  // Without limits the system version is not even asked for. Once either limit is set, an unknown
  // version means the entry does not apply.
  if (min.empty() && max.empty()) return true;
  std::string current = currentSystemVersion();
  if (current.empty()) {
    ZvLog(ZvLogError, kTag, "failed to get current system version");
    return false;
  }
  // Both limits are inclusive: a system version equal to the minimum or the maximum passes.
  if ((!min.empty() && ZupCompareNumeric(current, min) < 0) || (!max.empty() && ZupCompareNumeric(current, max) > 0)) {
    ZvLog(ZvLogInfo, kTag, "not applicable (%s): OS version = %s, min = %s, max = %s", version().c_str(),
          current.c_str(), min.c_str(), max.c_str());
    return false;
  }
  return true;
}

std::string ZupEntry::displayDownloadSizeString() const {
  static const char *const units[] = {"B", "KB", "MB", "GB"};
  uint64_t n = downloadSize();
  size_t u = 0;
  char text[64];
  for (;;) {
    // Testing for the last unit first keeps units[u + 1] below within the array. Values up to 1100
    // stay in the current unit, so 1100 reads "1100 B" and 1101 reads "1.10 KB".
    if (n <= 1100 || u == 3) {
      std::snprintf(text, sizeof text, "%" PRIu64 " %s", n, units[u]);
      break;
    }
    if (n <= 9999) {
      std::snprintf(text, sizeof text, "%.2f %s", static_cast<double>(n) / 1000.0, units[u + 1]);
      break;
    }
    if (n <= 99999) {
      std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(n) / 1000.0, units[u + 1]);
      break;
    }
    if (n <= 999999) {
      std::snprintf(text, sizeof text, "%" PRIu64 " %s", n / 1000, units[u + 1]);
      break;
    }
    // Reached only from 1000000 upwards, with the remainder dropped: 1234567 becomes 1234 in KB,
    // and the next round prints "1.23 MB".
    n /= 1000;
    ++u;
  }
  return text;
}

int32_t ZupEntry::status() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_status;
}
void ZupEntry::setStatus(int32_t status) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_status = status;
}
std::optional<ZupError> ZupEntry::error() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_error;
}
std::string ZupEntry::temporaryPath() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_temporaryPath;
}
void ZupEntry::setTemporaryPath(std::string path) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_temporaryPath = std::move(path);
}
ZupEntryDownloadDelegate *ZupEntry::delegate() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_delegate;
}
void ZupEntry::setDelegate(ZupEntryDownloadDelegate *delegate) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_delegate = delegate;
}
bool ZupEntry::shouldInstall() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_shouldInstall;
}
void ZupEntry::setShouldInstall(bool v) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_shouldInstall = v;
}
std::string ZupEntry::downloadPath() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_downloadPath;
}
int64_t ZupEntry::downloadedSize() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_downloadedSize;
}
int64_t ZupEntry::totalSize() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_totalSize;
}

ZupError ZupEntry::defaultDownloadError() const {
  std::string n = name();
  return {kZupEntryErrorDomain, -1, ZupLocalizedString("kSTR_UnexpectedErrror"),
          ZupLocalizedString("kSTR_DownloadErrorFormat", &n)};
}

ZupError ZupEntry::defaultInstallError() const {
  std::string n = name();
  return {kZupEntryErrorDomain, -1, ZupLocalizedString("kSTR_UnexpectedErrror"),
          ZupLocalizedString("kSTR_InstallErrorFormat", &n)};
}

// Refused unless the status is 0, and without force also unless the entry is marked for
// installation; a refusal changes nothing. If the download cannot be started, the result is false
// as well, but m_error is set and the delegate is not told by this method.
bool ZupEntry::startDownload(ZupEntryDownloadDelegate *delegate, bool force) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_status != 0 || !(force || m_shouldInstall)) return false;
  m_downloadedSize = 0;
  m_totalSize = 0;
  m_delegate = delegate;
  m_downloadPath.clear();
  m_error.reset();
  deleteTemporary();
  std::string folder = ZupDownloadFolder();
  auto download = std::make_unique<ZvURLDownload>(downloadURL(), 60, static_cast<ZvURLDownloadDelegate *>(this));
  download->setDestinationFolder(folder, false);
  download->setDeletesFileUponFailure(true);
  download->setRedirectRule([](long status, const std::string &to) {
    ZvLog(ZvLogInfo, kTag, "statusCode = %ld : %s", status, to.c_str());
    // False for 301, 306 and everything from 400 up; true for other codes such as 302 and 307.
    return !(status >= 400 || status == 301 || status == 306);
  });
  if (folder.empty() || !download->start()) {
    m_error = defaultDownloadError();
    return false;
  }
  m_download = std::move(download);
  return true;
}

// The common end of failed and cancelled downloads. Status and error are set before the delegate
// is told, so it can read error(); the delegate and the download path are dropped only afterwards,
// so downloadPath() still answers during the call.
void ZupEntry::failed(const ZupError &error) {
  ZupEntryDownloadDelegate *delegate;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_status = 0;
    m_error = error;
    delegate = m_delegate;
  }
  if (delegate) delegate->entryDidFailToDownload(this);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_delegate = nullptr;
  m_downloadPath.clear();
}

void ZupEntry::cancelDownload() {
  std::unique_ptr<ZvURLDownload> download;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_status != 1 || !m_download) return;
    // Taking the download out under the lock lets cancel() run without it, and a second call finds
    // nothing left to cancel.
    download = std::move(m_download);
  }
  download->cancel();
  failed({kZupCocoaErrorDomain, kZupUserCancelledError, "cancelled", ""});
}

void ZupEntry::downloadDidBegin(ZvURLDownload *) {
  ZupEntryDownloadDelegate *delegate;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_status = 1;
    delegate = m_delegate;
  }
  if (delegate) delegate->entryDidBeginDownloading(this);
  // The record of an earlier download goes as soon as a new one begins, so a run that ends halfway
  // does not leave the old path to be loaded next time.
  clearInfo();
}

void ZupEntry::downloadDidReceiveResponse(ZvURLDownload *, const ZvURLResponse &r) {
  ZupEntryDownloadDelegate *delegate;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (r.statusCode) ZvLog(ZvLogInfo, kTag, "statusCode = %ld", r.statusCode);
    m_totalSize = r.expectedLength;
    delegate = m_delegate;
  }
  if (delegate) delegate->entryDidReceiveDownloadResponse(this);
}

void ZupEntry::downloadDidCreateDestination(ZvURLDownload *, const std::string &path) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_downloadPath = path;
  ZvLog(ZvLogInfo, kTag, "download file = %s", path.c_str());
}

void ZupEntry::downloadDidReceiveData(ZvURLDownload *, uint64_t length) {
  ZupEntryDownloadDelegate *delegate;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Adds up the pieces received; startDownload sets the sum back to 0, so it always belongs to
    // the current attempt.
    m_downloadedSize += static_cast<int64_t>(length);
    delegate = m_delegate;
  }
  if (delegate) delegate->entryDownloadProgress(this);
}

void ZupEntry::downloadDidFinish(ZvURLDownload *) {
  ZupEntryDownloadDelegate *delegate;
  std::unique_ptr<ZvURLDownload> done;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_status = 2;
    done = std::move(m_download);
    delegate = m_delegate;
  }
  // The download's thread has ended; its object may go.
  done.reset();
  if (delegate) delegate->entryDidFinishDownloading(this);
  // Saved after the delegate has been told, so the record holds the path as the delegate left it.
  // If the delegate deleted the file, an empty path is stored, which loadInfo later discards.
  saveInfo();
  setDelegate(nullptr);
}

void ZupEntry::downloadDidFail(ZvURLDownload *, const ZvURLError &e) {
  std::unique_ptr<ZvURLDownload> done;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    done = std::move(m_download);
  }
  done.reset();
  failed({e.domain, e.code, e.description, ""});
}

void ZupEntry::deleteTemporary() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Status 3 keeps the temporary files in place while it lasts.
  if (m_temporaryPath.empty() || m_status == 3) return;
  // remove_all deletes whole trees, so it is limited to paths below the home folder. A path
  // elsewhere is neither removed nor forgotten.
  if (!insideFolder(m_temporaryPath, VoFileDefaults::homePath())) return;
  std::error_code ec;
  fs::remove_all(m_temporaryPath, ec);
  m_temporaryPath.clear();
}

void ZupEntry::deleteDownloadFiles() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Nothing is touched while a download is running (1) or the status is 3.
  if (m_downloadPath.empty() || m_status == 1 || m_status == 3) return;
  // Only files of the download folder are ever removed.
  if (insideFolder(m_downloadPath, ZupDownloadFolder())) ::unlink(m_downloadPath.c_str());
  else ZvLog(ZvLogWarning, kTag, "not removed outside the download folder: %s", m_downloadPath.c_str());
  // The path is forgotten even when the file was not removed. The saved record stays; a later
  // loadInfo finds the file missing and clears it. Statuses above 3 are kept, and lower ones
  // return to 0.
  m_downloadPath.clear();
  if (m_status < 3) m_status = 0;
}

void ZupEntry::saveInfo() {
  std::string id = identifier();
  if (id.empty()) return;
  ZvPlistValue saved = ZvPlistValue::dictionary();
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    saved.set("downloadPath", ZvPlistValue::string(m_downloadPath));
    // The whole dictionary is stored with the path so that loadInfo can tell whether the file
    // belongs to exactly this entry.
    saved.set("info", m_info);
  }
  userDefaults()->setValue(id, saved);
}

void ZupEntry::loadInfo() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_status != 0) return;
  std::string id = identifier();
  if (id.empty()) return;
  const ZvPlistValue *saved = userDefaults()->valueForKey(id);
  if (!saved || !saved->dictionaryValue()) return;
  const ZvPlistValue *info = saved->get("info");
  const ZvPlistValue *path = saved->get("downloadPath");
  // A record whose dictionary differs in any field, such as one saved for another version under
  // the same identifier, is ignored but left in place.
  if (!info || !(*info == m_info) || !path || !path->stringValue()) return;
  std::string file = *path->stringValue();
  struct stat st{};
  // The file must still exist and lie inside the download folder before it counts as downloaded;
  // otherwise the matching record is stale and is cleared.
  if (!file.empty() && ::stat(file.c_str(), &st) == 0 && insideFolder(file, ZupDownloadFolder())) {
    m_downloadPath = file;
    m_status = 2;
  } else {
    clearInfo();
  }
}

void ZupEntry::clearInfo() {
  std::string id = identifier();
  if (!id.empty()) userDefaults()->removeValueForKey(id);
}

void ZupEntry::outputInfo() const {
  std::vector<uint8_t> xml;
  ZvPlistSerialize(info(), ZvPlistFormat::XML, &xml);
  // The serialised bytes carry no closing NUL, so their length is passed to the format explicitly.
  ZvLog(ZvLogInfo, kTag, "%.*s", static_cast<int>(xml.size()), reinterpret_cast<const char *>(xml.data()));
}
