// Installation of one downloaded update entry: the download and the update list are
// checked first (the list's detached signature under the product keyring, the SHA-256 of
// the download and of every file installed), a zip download is unpacked (entries with
// absolute paths, ".." or links leading out are refused), and the privileged update helper
// runs our package installer on a package or copies the listed files into a system folder.
// Files for a folder inside the user's home are copied by this process itself.
//
// The helper's output lines become progress dictionaries ("value", "status") and errors for
// the delegate. Runs on the caller's thread (the update program's installing thread); the
// delegate is called on that thread, in order, and moves its work to the main thread.
#ifndef ZUP_INSTALL_SUPPORT_H
#define ZUP_INSTALL_SUPPORT_H

#include "ZvPlist.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kZupInstallErrorDomain = "ZupEntryErrorDomain";
inline constexpr const char *kZupInstallCocoaErrorDomain = "NSCocoaErrorDomain";

// Our package installer (zv-pkginstall) beside this program or in the libexec folders.
std::string ZupPackageInstallerPath();
// Connects to the update helper's socket and leaves at once, without waiting: the service
// manager starts the helper, which finishes or undoes an install a crash broke off before
// it serves anyone. False when nothing listens there.
bool ZupWakeUpdateHelper();

struct ZupInstallError {
  std::string domain;
  long code = 0;
  std::string description;
  std::string recoverySuggestion;
};

class ZupInstallDelegate {
 public:
  virtual ~ZupInstallDelegate() = default;
  virtual void entryDidBeginExtracting() {}
  virtual void entryDidFinishExtracting() {}
  virtual void entryDidFailToExtract() {}
  virtual void entryDidBeginInstalling() {}
  virtual void entryDidFinishInstalling() {}
  virtual void entryDidFailToInstall() {}
  virtual void entryProgressInfo(const ZvPlistValue &) {}
};

class ZupEntryInstaller {
 public:
  // info: the entry's dictionary; list and signature: the update list as downloaded and its
  // detached signature.
  ZupEntryInstaller(ZvPlistValue info, std::string downloadPath, std::vector<uint8_t> list,
                    std::vector<uint8_t> signature);

  // The whole installation (status 2 → 3 → 4, or back to 2 with the error).
  bool install(ZupInstallDelegate *delegate, const std::vector<uint8_t> &authorizationExtData);

  bool verifyDownload(ZupInstallError *error);
  bool expandDownloadedFile();
  bool expandZipFile();
  bool installPackageAtPath(const std::string &path, ZupInstallError *error);
  bool installByLaunchdPackageAtPath(const std::string &path, ZupInstallError *error);
  bool installCopyFiles(const std::vector<std::string> &files, const std::string &target, ZupInstallError *error);
  // Consumes the complete lines of buffer; false on an error or invalid line.
  bool installProgress(std::string &buffer, ZupInstallError *error);
  void cancelInstall();
  void setDelegate(ZupInstallDelegate *delegate) { m_delegate = delegate; }

  int status() const { return m_status; }
  void setStatus(int status) { m_status = status; }
  const std::optional<ZupInstallError> &error() const { return m_error; }
  const std::string &temporaryPath() const { return m_temporaryPath; }
  const ZvPlistValue &info() const { return m_info; }
  bool requireReboot() const;

  // Where things are: the helper's socket, our package installer (for the restart query
  // and as "the installer exists" check). Defaults: the system socket, libexec beside the
  // running program or the install prefix.
  std::string helperSocketPath;
  std::string packageInstallerPath;

 private:
  std::string name() const;
  std::string text(const char *key) const;
  void fail(ZupInstallError error);
  bool helperExchange(const std::string &selector, ZvPlistValue::Array args, ZupInstallError *error);
  bool copyInProcess(const std::vector<std::string> &files, const std::string &target, ZupInstallError *error);

  ZvPlistValue m_info;
  ZvPlistValue m_verifiedEntry;
  std::string m_downloadPath;
  std::vector<uint8_t> m_list, m_signature;
  std::vector<uint8_t> m_authorization;
  int m_status = 2;
  std::optional<ZupInstallError> m_error;
  std::string m_temporaryPath;
  ZupInstallDelegate *m_delegate = nullptr;
};

// The error-line error, the no-package error, the unpacking error, ... (texts are keys).
ZupInstallError ZupUnpackingError();
ZupInstallError ZupInstallerMissingError();
ZupInstallError ZupNoPackageError();
ZupInstallError ZupErrorLineError(const std::string &text);
ZupInstallError ZupUntrustedError();

#endif
