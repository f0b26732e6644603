// Update information and its entries.
//
// The update information is a property-list dictionary: "zup_identifier" (must be
// "zorivane_software_update"), "zup_format" (must be 1) and "zup_entries" (an array of entry
// dictionaries). A ZupEntry wraps one entry dictionary: typed access to its fields, the
// validity rules, the comparison of two entries for one item, the operating-system range
// test, the readable download size, the download of its file and the information kept
// between runs about a finished download (in the program's user defaults, under the entry's
// identifier: {"downloadPath", "info"}).
//
// Dates are seconds since 2001-01-01 UTC (the property-list date); "yyyy/MM/dd" and
// "yyyyMMdd" texts are read as local midnight of that day.
//
// Threads: every accessor and change of state holds the entry's own lock, so an entry may
// be shared between threads. Downloads are started and cancelled on the main thread; the
// delegate is told on the main thread. The user defaults (VoPreferences) are main-thread
// objects: saveInfo/loadInfo/clearInfo run there.
#ifndef ZUP_ENTRY_H
#define ZUP_ENTRY_H

#include "ZvNet.h"
#include "ZvPlist.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VoPreferences;

inline constexpr const char *kZupInfoIdentifierKey = "zup_identifier";
inline constexpr const char *kZupInfoIdentifier = "zorivane_software_update";
inline constexpr const char *kZupInfoFormatKey = "zup_format";
inline constexpr const char *kZupInfoEntriesKey = "zup_entries";

inline constexpr const char *kZupEntryIdentifierKey = "identifier";
inline constexpr const char *kZupEntryNameKey = "name";
inline constexpr const char *kZupEntryDisplayVersionStringKey = "displayVersion";
inline constexpr const char *kZupEntryVersionKey = "version";
inline constexpr const char *kZupEntryDateKey = "date";
inline constexpr const char *kZupEntrySizeKey = "size";
inline constexpr const char *kZupEntryDownloadURLKey = "downloadURL";
inline constexpr const char *kZupEntryUpdaterTypeKey = "updaterType";
inline constexpr const char *kZupEntryDescriptionKey = "description";
inline constexpr const char *kZupEntryReleaseNoteURLKey = "releaseNoteURL";
inline constexpr const char *kZupEntryInstallDefaultKey = "installDefault";
inline constexpr const char *kZupEntryInstallPathKey = "installPath";
inline constexpr const char *kZupEntryUpdateOnlyKey = "updateOnly";
inline constexpr const char *kZupEntryMinimumSystemVersionKey = "minimumSystemVersion";
inline constexpr const char *kZupEntryMaximumSystemVersionKey = "maximumSystemVersion";
inline constexpr const char *kZupEntryPackagePathKey = "packagePath";
inline constexpr const char *kZupEntryTargetPathKey = "targetPath";
inline constexpr const char *kZupEntryRequireRebootKey = "requireReboot";
inline constexpr const char *kZupEntryMinimumVersionKey = "minimumVersion";
inline constexpr const char *kZupEntryMaximumVersionKey = "maxmumVersion";
inline constexpr const char *kZupEntryFileNamesKey = "filenames";

inline constexpr const char *kZupEntryErrorDomain = "ZupEntryErrorDomain";
inline constexpr const char *kZupEntryInstallProgressStatusKey = "status";
inline constexpr const char *kZupEntryInstallProgressValueKey = "value";
inline constexpr const char *kZupCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr long kZupUserCancelledError = 3072;

struct ZupError {
  std::string domain;
  long code = 0;
  std::string description;
  std::string recoverySuggestion;
};

// Compares two version texts with runs of digits taken as numbers ("1.10" > "1.9").
int ZupCompareNumeric(const std::string &a, const std::string &b);
// A local day written "yyyy/MM/dd" (slashes) or "yyyyMMdd" (compact), as a property-list date.
std::optional<double> ZupDateFromSlashedString(const std::string &text);
std::optional<double> ZupDateFromCompactString(const std::string &text);
// The folder downloads go to: "<cache home>/Zorivane2/Updates" ($XDG_CACHE_HOME, else
// ~/.cache), created 0700; empty (logged, naming the folder and its owner) when it is not a
// private folder of this user.
std::string ZupDownloadFolder();
// The localised text of key in the main bundle's strings ("%@" replaced by arg when given).
std::string ZupLocalizedString(const std::string &key, const std::string *arg = nullptr);

class ZupEntry;

// Told on the main thread; every call is optional.
class ZupEntryDownloadDelegate {
 public:
  virtual ~ZupEntryDownloadDelegate() = default;
  virtual void entryDidBeginDownloading(ZupEntry *) {}
  virtual void entryDidReceiveDownloadResponse(ZupEntry *) {}
  virtual void entryDownloadProgress(ZupEntry *) {}
  virtual void entryDidFinishDownloading(ZupEntry *) {}
  virtual void entryDidFailToDownload(ZupEntry *) {}
};

class ZupEntry : private ZvURLDownloadDelegate {
 public:
  using Ptr = std::shared_ptr<ZupEntry>;

  // The valid entries of update information, in order; nullopt when the information itself
  // is malformed (wrong identifier or format, entries not an array).
  static std::optional<std::vector<Ptr>> entriesFromUpdateDictionary(const ZvPlistValue &info);
  // Null for a null dictionary.
  static Ptr initWithDictionary(const ZvPlistValue *dictionary);
  explicit ZupEntry(const ZvPlistValue &dictionary);
  ~ZupEntry() override;
  ZupEntry(const ZupEntry &) = delete;
  ZupEntry &operator=(const ZupEntry &) = delete;

  // The user defaults that keep the download information (default: the shared preferences
  // of the process's domain); the update program sets its own.
  static void setUserDefaults(VoPreferences *defaults);
  // The running system's version as "major.minor.patch" (the kernel's release numbers);
  // tests set it (an empty text: the version cannot be had).
  static std::string currentSystemVersion();
  static void setSystemVersionForTesting(std::optional<std::string> version);

  bool isValid() const;
  bool isNewer(const ZupEntry *other) const;
  bool validateCurrentSystem() const;
  std::string displayDownloadSizeString() const;
  bool isEqual(const ZupEntry *other) const;

  ZvPlistValue info() const;
  std::string identifier() const;
  std::string name() const;
  std::string displayVersionString() const;
  std::string version() const;
  std::optional<double> date() const;
  uint64_t downloadSize() const;
  std::string downloadURL() const;
  int32_t updaterType() const;
  std::string updateDescription() const;
  std::string releaseNoteURL() const;
  bool installDefault() const;
  std::string installPath() const;
  bool updateOnly() const;
  std::string minimumSystemVersion() const;
  std::string maximumSystemVersion() const;
  std::string packagePath() const;
  bool isInstallPackage() const;
  std::string targetPath() const;
  bool requireReboot() const;
  std::string minimumVersion() const;
  std::string maximumVersion() const;
  // Null when "filenames" is absent or not an array.
  std::optional<std::vector<std::string>> filenames() const;
  // Whether the entry has the key (of any type).
  bool has(const char *key) const;

  int32_t status() const;
  void setStatus(int32_t status);  // the update program's installation support
  std::optional<ZupError> error() const;
  std::string temporaryPath() const;
  void setTemporaryPath(std::string path);
  ZupEntryDownloadDelegate *delegate() const;
  void setDelegate(ZupEntryDownloadDelegate *delegate);
  bool shouldInstall() const;
  void setShouldInstall(bool v);
  std::string downloadPath() const;
  int64_t downloadedSize() const;
  int64_t totalSize() const;

  bool startDownload(ZupEntryDownloadDelegate *delegate, bool force);
  void cancelDownload();
  ZupError defaultDownloadError() const;
  ZupError defaultInstallError() const;
  void deleteTemporary();
  void deleteDownloadFiles();
  void saveInfo();
  void loadInfo();
  void clearInfo();
  void outputInfo() const;

 private:
  const std::string *stringFor(const char *key) const;
  std::string text(const char *key) const;
  bool flag(const char *key) const;
  void failed(const ZupError &error);

  void downloadDidBegin(ZvURLDownload *) override;
  void downloadDidReceiveResponse(ZvURLDownload *, const ZvURLResponse &) override;
  void downloadDidCreateDestination(ZvURLDownload *, const std::string &path) override;
  void downloadDidReceiveData(ZvURLDownload *, uint64_t length) override;
  void downloadDidFinish(ZvURLDownload *) override;
  void downloadDidFail(ZvURLDownload *, const ZvURLError &) override;

  mutable std::recursive_mutex m_lock;
  ZvPlistValue m_info;
  int32_t m_status = 0;
  bool m_shouldInstall = false;
  ZupEntryDownloadDelegate *m_delegate = nullptr;
  std::unique_ptr<ZvURLDownload> m_download;
  std::string m_downloadPath;
  int64_t m_downloadedSize = 0;
  int64_t m_totalSize = 0;
  std::optional<ZupError> m_error;
  std::string m_temporaryPath;
};

#endif
