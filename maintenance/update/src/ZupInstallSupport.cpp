/*
 * Takes one downloaded entry from check to installation. install() runs the steps in a fixed
 * order: verifyDownload() ties the entry and the download to the signed list, a zip is unpacked
 * into a temporary folder, and then a package or a list of files is installed. Packages and
 * targets outside the home folder go through helperExchange(), whose output installProgress()
 * turns into delegate calls; targets inside the home folder are copied by copyInProcess(). The
 * later hash checks use m_verifiedEntry, so they depend on verifyDownload() having succeeded
 * first. Failures end up in m_error, with the status back at 2.
 */
#include "ZupInstallSupport.h"

#include "Votra/VoFileDefaults.h"
#include "ZupPatchmate.h"
#include "ZvDurable.h"
#include "ZvHelperKit.h"
#include "ZvLog.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace {

const char *const kTag = "Zorivane2 Update";

// Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole name is returned.
std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }
// Keeps the slash for an entry directly under the root: "/a" gives "/", "/a/b" gives "/a", and a
// bare "b" gives ".".
std::string folderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// A leading dot does not start an extension: ".pkg" gives an empty string, "a.pkg.zip" gives
// "zip".
std::string extensionOf(const std::string &name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// The cast matters because tolower is undefined for negative values, which bytes above 127 can be
// as plain char.
std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// lstat looks at the name itself, so a link counts as existing even when its target is gone.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool ZupWakeUpdateHelper() {
  const std::string socketPath = ZvHelperSocketPath(kZupPatchmateService);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The length must be below the size of sun_path, so that the zeroed structure leaves a
  // terminating null after the copied path.
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // On a non-blocking Unix socket, EAGAIN means that a listener exists but its queue is full, so
  // it counts as reached.
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  close(fd);
  return ok;
}

// Looks for an executable beside the program first, then in the two libexec folders: a program in
// /opt/z/bin tries /opt/z/bin/zv-pkginstall, then /opt/z/bin/../libexec/zv-pkginstall. The last
// path is returned without a check; installPackageAtPath() tests it before use.
std::string ZupPackageInstallerPath() {
  char self[PATH_MAX] = {};
  // readlink adds no terminating null, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir = folderOf(std::string(self, static_cast<size_t>(n)));
    for (const std::string &candidate : {dir + "/zv-pkginstall", dir + "/../libexec/zv-pkginstall",
                                         dir + "/../libexec/zorivane2/zv-pkginstall"})
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return VoFileDefaults::sysRoot() + "/usr/local/libexec/zorivane2/zv-pkginstall";
}

namespace {

// A zip member's name is safe: relative, without "." or ".." parts.
bool safeMemberName(const std::string &name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  // Folder members end in a slash, which is removed before the test: "docs/" is tested as "/docs".
  // An empty result from the path function means refusal.
  return !ZvCleanAbsolutePath("/" + (name.back() == '/' ? name.substr(0, name.size() - 1) : name)).empty();
}

// A link target stays inside the unpacked folder when resolved from the link's folder.
bool safeLinkTarget(const std::string &member, const std::string &target) {
  if (target.empty() || target[0] == '/') return false;
  // Counts folder levels from the names alone. For the member "a/b/link" the depth starts at 2, so
  // "../../x" goes 1, 0, 1 and passes, while "../../../x" reaches -1 and is refused.
  int depth = 0;
  for (size_t i = 0; i < member.size(); ++i)
    if (member[i] == '/' && i + 1 < member.size()) ++depth;
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    std::string part = target.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    // The last part ends at target.size(), so start then becomes size + 1 and the loop stops.
    start = end + 1;
  }
  return true;
}

}  // namespace

// The texts are string-table keys; a part after the colon, as in the next function, is the key's
// argument.
ZupInstallError ZupUnpackingError() { return {kZupInstallErrorDomain, -1, "kSTR_FailedToExtract", "kSTR_CouldNotExtractDiskImage"}; }
ZupInstallError ZupInstallerMissingError() {
  return {kZupInstallErrorDomain, 1, "kSTR_FailedToInstall", "kSTR_NotFoundCommandToolFormat:installer"};
}
ZupInstallError ZupNoPackageError() { return {kZupInstallErrorDomain, -1, "kSTR_FailedToInstall", "kSTR_NotFoundPackage"}; }
// Here the suggestion is the installer's own wording, not a key.
ZupInstallError ZupErrorLineError(const std::string &text) {
  return {kZupInstallErrorDomain, -1, "kSTR_FailedToInstall", text};
}
ZupInstallError ZupUntrustedError() {
  return {kZupInstallErrorDomain, -1, "kSTR_FailedToInstall", "kSTR_UntrustedUpdate"};
}

// Both paths get their defaults here and are public members, so a caller can replace them before
// install() runs.
ZupEntryInstaller::ZupEntryInstaller(ZvPlistValue info, std::string downloadPath, std::vector<uint8_t> list,
                                     std::vector<uint8_t> signature)
    : helperSocketPath(ZvHelperSocketPath(kZupPatchmateService)),
      packageInstallerPath(ZupPackageInstallerPath()),
      m_info(std::move(info)),
      m_downloadPath(std::move(downloadPath)),
      m_list(std::move(list)),
      m_signature(std::move(signature)) {}

// A missing key and a value that isn't a string both give an empty string. Where the difference
// matters, as for "packagePath" in install(), the caller has to ask m_info itself.
std::string ZupEntryInstaller::text(const char *key) const {
  const ZvPlistValue *v = m_info.get(key);
  return v && v->stringValue() ? *v->stringValue() : std::string();
}

std::string ZupEntryInstaller::name() const { return text("name"); }

// A value readable as a number counts as true when it isn't 0; failing that, the strings "1",
// "yes" and "true" do, the words in any case. A missing key means false.
bool ZupEntryInstaller::requireReboot() const {
  const ZvPlistValue *v = m_info.get("requireReboot");
  double d = 0;
  if (v && v->numberValue(&d)) return d != 0;
  return v && v->stringValue() && (*v->stringValue() == "1" || lower(*v->stringValue()) == "yes" ||
                                    lower(*v->stringValue()) == "true");
}

// Just records the error; the caller sets the status and tells the delegate.
void ZupEntryInstaller::fail(ZupInstallError error) { m_error = std::move(error); }

void ZupEntryInstaller::cancelInstall() { m_error = ZupInstallError{kZupInstallCocoaErrorDomain, 3072, "", ""}; }

// The signed entry must equal m_info completely, because install() takes its paths and file names
// from m_info; a differing install path is refused even under a known identifier. The download is
// then looked up by its base name, and a name without a listed hash is refused too.
// m_verifiedEntry is set after both checks pass.
bool ZupEntryInstaller::verifyDownload(ZupInstallError *error) {
  ZvPlistValue entry;
  const ZvPlistValue *id = m_info.get("identifier");
  if (!id || !id->stringValue() || !ZvVerifiedUpdateEntry(m_list, m_signature, *id->stringValue(), &entry) ||
      !(entry == m_info)) {
    ZvLog(ZvLogWarning, kTag, "the update list is not signed by the product key");
    if (error) *error = ZupUntrustedError();
    return false;
  }
  std::string expected = ZvEntryExpectedHash(entry, baseName(m_downloadPath));
  if (expected.empty() || ZvSha256File(m_downloadPath) != expected) {
    ZvLog(ZvLogWarning, kTag, "the download does not match the update list");
    if (error) *error = ZupUntrustedError();
    return false;
  }
  m_verifiedEntry = entry;
  return true;
}

// False means either that there is nothing to unpack, as with a plain package, or that unpacking
// failed. The caller tells the two apart by m_error, which is set in the second case.
bool ZupEntryInstaller::expandDownloadedFile() {
  std::string ext = lower(extensionOf(baseName(m_downloadPath)));
  if (ext == "dmg") {
    // Disk images cannot be attached here.
    if (m_delegate) m_delegate->entryDidBeginExtracting();
    fail(ZupUnpackingError());
    m_status = 2;
    if (m_delegate) m_delegate->entryDidFailToExtract();
    return false;
  }
  if (ext == "zip") return expandZipFile();
  return false;
}

bool ZupEntryInstaller::expandZipFile() {
  if (m_delegate) m_delegate->entryDidBeginExtracting();
  m_status = 3;
  // Shared way out for failures in both passes. The folder does not exist yet during the first
  // pass, hence the test for an empty path; clearing the path afterwards keeps install() from
  // removing it again.
  auto failed = [&] {
    if (!m_temporaryPath.empty()) ZvRemoveTreeNoFollow(m_temporaryPath);
    m_temporaryPath.clear();
    fail(ZupUnpackingError());
    m_status = 2;
    if (m_delegate) m_delegate->entryDidFailToExtract();
    return false;
  };
  // First pass: every name and link is checked before anything is written.
  archive *a = archive_read_new();
  archive_read_support_format_zip(a);
  if (archive_read_open_filename(a, m_downloadPath.c_str(), 65536) != ARCHIVE_OK) {
    archive_read_free(a);
    return failed();
  }
  archive_entry *entry = nullptr;
  int r;
  while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    const char *n = archive_entry_pathname(entry);
    std::string name = n ? n : "";
    mode_t type = archive_entry_filetype(entry);
    const char *link = archive_entry_symlink(entry);
    // Hard links are refused outright, and of the file types just regular files, folders and
    // checked symbolic links pass, so devices and pipes are refused.
    bool ok = safeMemberName(name) && !archive_entry_hardlink(entry) &&
              (type == AE_IFREG || type == AE_IFDIR || (type == AE_IFLNK && link && safeLinkTarget(name, link)));
    if (!ok) {
      ZvLog(ZvLogWarning, kTag, "refused zip member %s", name.c_str());
      archive_read_free(a);
      return failed();
    }
    // Reading the data checks its CRC.
    if (type == AE_IFREG && archive_read_data_skip(a) != ARCHIVE_OK) break;
  }
  archive_read_free(a);
  // Leaving the loop by break keeps r at ARCHIVE_OK, and a damaged header gives another code.
  // ARCHIVE_EOF alone shows that the pass went through the whole archive.
  if (r != ARCHIVE_EOF) return failed();

  // mkdtemp replaces the X characters in place and creates the folder with access for this user
  // alone.
  std::string tmpl = folderOf(m_downloadPath) + "/zup-XXXXXX";
  if (!mkdtemp(tmpl.data())) return failed();
  m_temporaryPath = tmpl;
  // The first reader has been used up, since an archive is read from front to back; unpacking
  // needs a new one.
  a = archive_read_new();
  archive_read_support_format_zip(a);
  archive *disk = archive_write_disk_new();
  // The disk writer repeats part of the name check itself: it refuses ".." and won't write through
  // a symbolic link. The members get absolute destinations below, so the option that refuses
  // absolute paths can't be added here.
  archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_PERM);
  bool ok = archive_read_open_filename(a, m_downloadPath.c_str(), 65536) == ARCHIVE_OK;
  while (ok && (r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    std::string dest = m_temporaryPath + "/" + archive_entry_pathname(entry);
    archive_entry_set_pathname(entry, dest.c_str());
    // Drops the set-user-ID, set-group-ID and sticky bits as well as write access for group and
    // others: 04777 becomes 0755, and 0664 becomes 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(disk, entry) != ARCHIVE_OK) {
      ok = false;
      break;
    }
    const void *buf;
    size_t size;
    la_int64_t offset;
    int d;
    while ((d = archive_read_data_block(a, &buf, &size, &offset)) == ARCHIVE_OK)
      if (archive_write_data_block(disk, buf, size, offset) != ARCHIVE_OK) d = ARCHIVE_FATAL;
    if (d != ARCHIVE_EOF || archive_write_finish_entry(disk) != ARCHIVE_OK) ok = false;
  }
  // The loop also ends on a header that can't be read; a partly unpacked folder is then a failure
  // and gets removed.
  if (ok && r != ARCHIVE_EOF) ok = false;
  archive_read_free(a);
  archive_write_free(disk);
  if (!ok) return failed();
  if (m_delegate) m_delegate->entryDidFinishExtracting();
  return true;
}

// A missing download returns before the delegate is taken over, so the delegate hears nothing and
// the status stays as it was. Otherwise the call ends with either entryDidFinishInstalling() or
// entryDidFailToInstall(), after status and error have been set.
bool ZupEntryInstaller::install(ZupInstallDelegate *delegate, const std::vector<uint8_t> &authorizationExtData) {
  if (m_downloadPath.empty() || !exists(m_downloadPath)) {
    m_error = ZupInstallError{kZupInstallCocoaErrorDomain, 4, "", ""};
    return false;
  }
  m_delegate = delegate;
  m_authorization = authorizationExtData;
  m_error.reset();
  // Clears what an earlier call on the same object may have left behind.
  if (!m_temporaryPath.empty()) ZvRemoveTreeNoFollow(m_temporaryPath);
  m_temporaryPath.clear();
  ZupInstallError error{kZupInstallErrorDomain, -1, "kSTR_FailedToInstall", "\"" + name() + "\""};
  bool ok = false;
  bool haveError = false;
  // Nothing is unpacked or installed from a download the signed list does not vouch for.
  if (!verifyDownload(&error)) {
    haveError = true;
  } else {
    bool expanded = expandDownloadedFile();
    // m_error was reset above, so it is set here by failed unpacking or by cancelInstall(). Either
    // one stops the work before the installing step.
    if (m_error) {
      error = *m_error;
      haveError = true;
    } else {
      m_status = 3;
      if (m_delegate) m_delegate->entryDidBeginInstalling();
      std::string packagePath = text("packagePath");
      // A missing "packagePath" selects copying files to "installPath". A present but empty one
      // selects a package whose name is derived from the download.
      if (!m_info.get("packagePath")) {
        std::string installPath = text("installPath");
        if (!installPath.empty()) {
          std::vector<std::string> files;
          // A download that wasn't unpacked is itself the file to copy; after unpacking,
          // "filenames" picks the members, relative to the temporary folder.
          if (!expanded) {
            files.push_back(m_downloadPath);
          } else if (const ZvPlistValue *names = m_info.get("filenames"); names && names->arrayValue()) {
            for (const ZvPlistValue &n : *names->arrayValue())
              if (n.stringValue()) files.push_back(m_temporaryPath + "/" + *n.stringValue());
          }
          // Replaces just the first character: "~/Library/X" becomes the home path followed by
          // "/Library/X".
          if (installPath[0] == '~') installPath = VoFileDefaults::homePath() + installPath.substr(1);
          ok = installCopyFiles(files, installPath, &error);
          haveError = !ok;
        }
      } else {
        std::string folder = expanded ? m_temporaryPath : folderOf(m_downloadPath);
        std::string package = folder + "/" + packagePath;
        // Derives the name by removing the last extension: "Foo.pkg.zip" gives "Foo.pkg", whose
        // remaining extension marks a package, so Foo.pkg is looked for in the folder. With any
        // other remaining extension the path stays empty and ends in the no-package error.
        if (packagePath.empty()) {
          std::string stem = baseName(m_downloadPath);
          size_t dot = stem.rfind('.');
          if (dot != std::string::npos && dot > 0) stem.resize(dot);
          std::string ext = extensionOf(stem);
          package = (ext == "pkg" || ext == "mpkg" || ext == "fpkg" || ext == "dist" || ext == "distz")
                        ? folder + "/" + stem
                        : std::string();
        }
        if (!package.empty() && exists(package)) {
          ok = installPackageAtPath(package, &error);
        } else {
          error = ZupNoPackageError();
        }
        haveError = !ok;
      }
    }
  }
  // Removed on success and failure alike, and before the delegate hears the result, so a delegate
  // can't use the unpacked files.
  if (!m_temporaryPath.empty()) ZvRemoveTreeNoFollow(m_temporaryPath);
  m_temporaryPath.clear();
  if (ok) {
    m_status = 4;
    m_error.reset();
    if (m_delegate) m_delegate->entryDidFinishInstalling();
  } else {
    // With neither a "packagePath" key nor an "installPath", no step ran and haveError is false,
    // so the failure carries no error.
    if (haveError) m_error = error;
    m_status = 2;
    if (m_delegate) m_delegate->entryDidFailToInstall();
  }
  // The delegate is borrowed for the duration of this call.
  m_delegate = nullptr;
  return ok;
}

// Checks the package on its own, since a package from a zip is a different file from the download
// already verified. Its base name needs a listed hash in the signed entry, and the check comes
// before the installer is run on it at all.
bool ZupEntryInstaller::installPackageAtPath(const std::string &path, ZupInstallError *error) {
  if (access(packageInstallerPath.c_str(), X_OK) != 0) {
    if (error) *error = ZupInstallerMissingError();
    return false;
  }
  // The package's signature: its hash in the signed list.
  std::string expected = ZvEntryExpectedHash(m_verifiedEntry, baseName(path));
  if (expected.empty() || ZvSha256File(path) != expected) {
    if (error) *error = ZupInstallError{kZupInstallErrorDomain, -1, "kSTR_FailedToInstall", ""};
    return false;
  }
  // The package is asked about a restart just when the entry doesn't already demand one. The
  // answer goes into m_info, where requireReboot() finds it, while m_verifiedEntry stays as
  // signed.
  if (!requireReboot()) {
    std::string out;
    ZvRunProgram({packageInstallerPath, "-query", "RestartAction", "-pkg", path}, &out);
    if (out.find("RequireRestart") != std::string::npos) m_info.set("requireReboot", ZvPlistValue::string("1"));
  }
  return installByLaunchdPackageAtPath(path, error);
}

// Runs one job in the helper: start it, read its output until an empty block, then ask for its
// exit code. Success needs a true reply to the start, no error from installProgress() and a final
// code of 0. The authorization must be exactly 32 bytes, or nothing is sent.
bool ZupEntryInstaller::helperExchange(const std::string &selector, ZvPlistValue::Array args, ZupInstallError *error) {
  ZvHelperClient helper;
  bool ok = false;
  bool haveError = false;
  if (helper.connect(helperSocketPath, kZupPatchmateProtocol, 5000) && m_authorization.size() == 32) {
    // These four follow the selector's own arguments in a fixed order, as the call passes them by
    // position. The list and signature go along so that the helper has what it needs to verify the
    // entry itself.
    args.push_back(ZvPlistValue::data(m_authorization));
    args.push_back(ZvPlistValue::data(m_list));
    args.push_back(ZvPlistValue::data(m_signature));
    args.push_back(ZvPlistValue::string(text("identifier")));
    std::optional<ZvPlistValue> started = helper.call(selector, std::move(args), 5000);
    if (!started || !(*started == ZvPlistValue::boolean(true))) {
      ZvLog(ZvLogWarning, kTag, "could not start install");
    } else {
      std::string buffer;
      ok = true;
      for (;;) {
        // The -1 stands in place of the 5000 used for starting, because an installation may stay
        // silent for much longer than a start should take.
        std::optional<ZvPlistValue> data = helper.call("readOutput", {}, -1);
        if (!data || !data->dataValue()) {
          ZvLog(ZvLogWarning, kTag, "error is occurred in helper");
          break;
        }
        if (data->dataValue()->empty()) {
          ZvLog(ZvLogInfo, kTag, "EOF");
          break;
        }
        // A block can end in the middle of a line. "installer:%4" followed by "2\n" is held in the
        // buffer until it forms one line with the value 42.
        buffer.append(data->dataValue()->begin(), data->dataValue()->end());
        ZupInstallError lineError;
        if (!installProgress(buffer, &lineError)) {
          ZvLog(ZvLogWarning, kTag, "error is occurred in helper");
          if (!lineError.description.empty()) {
            *error = lineError;
            haveError = true;
          }
          ok = false;
          break;
        }
      }
      // Asked for after an error line too, so a started job is brought to its end in either case.
      // A missing reply leaves the code at -1 and counts as failure.
      std::optional<ZvPlistValue> status = helper.call("terimateInstall", {}, -1);
      int64_t code = -1;
      if (!status || !status->integerValue(&code) || code != 0) ok = false;
    }
  }
  helper.close();
  // The general error with the entry's name fills in when the output gave no reason of its own.
  if (!ok && error && !haveError) *error = ZupInstallError{kZupInstallErrorDomain, -1, "kSTR_FailedToInstall", "\"" + name() + "\""};
  return ok;
}

bool ZupEntryInstaller::installByLaunchdPackageAtPath(const std::string &path, ZupInstallError *error) {
  ZvPlistValue::Array installerArgs{ZvPlistValue::string("-verboseR"), ZvPlistValue::string("-pkg"),
                                    ZvPlistValue::string(path), ZvPlistValue::string("-target"),
                                    ZvPlistValue::string("/")};
  // The installer's whole argument list travels as a single array, so it is one argument to the
  // selector.
  return helperExchange("startInstall:authorizationExtData:", {ZvPlistValue::array(installerArgs)}, error);
}

bool ZupEntryInstaller::copyInProcess(const std::vector<std::string> &files, const std::string &target,
                                      ZupInstallError *error) {
  std::string clean = ZvCleanAbsolutePath(target);
  std::string home = VoFileDefaults::homePath();
  // The target is checked again here, and its parents must not be links, since a link could lead
  // the copy out of the home folder.
  bool ok = !clean.empty() && ZvPathIsInside(clean, home) && ZvParentsHaveNoLinks(clean);
  // Creates the missing parents from the top: for "/home/u/A/B" it tries "/home", "/home/u" and
  // "/home/u/A", and the next line the folder itself. Results are ignored because most of these
  // exist already; a folder that could not be made shows when the temporary file is created in it.
  for (size_t i = 1; ok && (i = clean.find('/', i)) != std::string::npos; ++i) mkdir(clean.substr(0, i).c_str(), 0700);
  if (ok) mkdir(clean.c_str(), 0700);
  for (size_t i = 0; ok && i < files.size(); ++i) {
    std::string fileName = baseName(files[i]);
    // The hash and the copy both use this one descriptor, so replacing the file under its name in
    // between has no effect on what is copied.
    int in = open(files[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // An unlisted name gives an empty expected hash, which is refused separately so that it can't
    // match an empty result.
    ok = in >= 0 && fstat(in, &st) == 0 && S_ISREG(st.st_mode) &&
         ZvSha256Fd(in) == ZvEntryExpectedHash(m_verifiedEntry, fileName) &&
         !ZvEntryExpectedHash(m_verifiedEntry, fileName).empty();
    // The temporary file lies in the target folder, so the rename stays within one file system and
    // replaces an old file in a single step.
    std::string tmp = clean + "/." + fileName + ".XXXXXX";
    int out = ok ? mkostemp(tmp.data(), O_CLOEXEC) : -1;
    ok = ok && out >= 0;
    char buf[65536];
    off_t offset = 0;
    for (ssize_t n; ok && (n = pread(in, buf, sizeof buf, offset)) > 0; offset += n)
      ok = write(out, buf, static_cast<size_t>(n)) == n;
    // The contents are flushed before the rename; otherwise a crash could leave the final name on
    // a file whose data had not reached the disk.
    ok = ok && fsync(out) == 0;
    if (out >= 0) close(out);
    if (in >= 0) close(in);
    ok = ok && rename(tmp.c_str(), (clean + "/" + fileName).c_str()) == 0;
    if (!ok && out >= 0) unlink(tmp.c_str());
    if (ok) ZvSyncFolder(clean);  // the rename reaches the disk with its folder
    ZvPlistValue progress = ZvPlistValue::dictionary();
    // Counts finished files, not bytes: with four files the values are 25, 50, 75 and 100.
    progress.set("value", ZvPlistValue::real(100.0 * static_cast<double>(i + 1) / static_cast<double>(files.size())));
    if (ok && m_delegate) m_delegate->entryProgressInfo(progress);
  }
  if (!ok && error) *error = ZupInstallError{kZupInstallErrorDomain, -1, "kSTR_FailedToInstall", "\"" + name() + "\""};
  return ok;
}

// Chooses by the cleaned target: inside the home folder the copy needs no extra rights and runs
// here, anything else goes to the helper. The helper receives the target as given, not the cleaned
// form.
bool ZupEntryInstaller::installCopyFiles(const std::vector<std::string> &files, const std::string &target,
                                         ZupInstallError *error) {
  std::string clean = ZvCleanAbsolutePath(target);
  if (!clean.empty() && ZvPathIsInside(clean, VoFileDefaults::homePath())) return copyInProcess(files, clean, error);
  ZvPlistValue::Array list;
  for (const std::string &f : files) list.push_back(ZvPlistValue::string(f));
  return helperExchange("startCopyFiles:toPath:authorizationExtData:",
                        {ZvPlistValue::array(std::move(list)), ZvPlistValue::string(target)}, error);
}

// Turns each complete line into one delegate call and leaves an unfinished rest in the buffer for
// the next call. A line of no known kind still reports, with an empty dictionary, so delegates
// must cope with missing keys.
bool ZupEntryInstaller::installProgress(std::string &buffer, ZupInstallError *error) {
  bool result = true;
  bool errorSet = false;
  size_t newline;
  while ((newline = buffer.find('\n')) != std::string::npos) {
    std::string line = buffer.substr(0, newline);
    ZvLog(ZvLogInfo, kTag, "%s", line.c_str());
    ZvPlistValue progress = ZvPlistValue::dictionary();
    // The minimum lengths ask for at least one character after the prefix: "installer:%" has 11,
    // so "installer:%42.5" gives 42.5, and the bare prefix sets no value.
    if (line.rfind("installer:%", 0) == 0 && line.size() >= 12) {
      progress.set("value", ZvPlistValue::real(std::strtod(line.c_str() + 11, nullptr)));
    } else if (line.rfind("installer:PHASE:", 0) == 0 && line.size() >= 17) {
      progress.set("status", ZvPlistValue::string(line.substr(16)));
    } else if (line.rfind("installer:STATUS:", 0) == 0 && line.size() >= 18) {
      progress.set("status", ZvPlistValue::string(line.substr(17)));
    } else if (line.rfind("installer: Error", 0) == 0 && line.size() >= 17) {
      if (error) *error = ZupErrorLineError(line.substr(17));
      return false;  // the line stays in the buffer
    } else if (line.rfind("installer: invalid", 0) == 0) {
      // Keeps the first such line, starting at "invalid", and goes on reading, so later progress
      // still reaches the delegate. A following error line replaces the text.
      if (error && !errorSet) *error = ZupErrorLineError(line.substr(11));
      errorSet = true;
      result = false;
    }
    buffer.erase(0, newline + 1);
    if (m_delegate) m_delegate->entryProgressInfo(progress);
  }
  return result;
}
