// zv-pkginstall: our package installer. A package is a tar archive whose first member is
// "Manifest.plist" ({"Identifier", "Version", "RestartAction"}) and whose members under
// "payload/" are installed at the same paths below the system root. Only regular files
// and folders, only inside the product's system folders, never through a link; each file
// is written beside its place and renamed into it. A receipt lists what was installed.
//
//   zv-pkginstall -verboseR -pkg <package> -target /     install, with progress lines
//   zv-pkginstall -query RestartAction -pkg <package>     "RequireRestart" or "None"
#include "Votra/VoFileDefaults.h"
#include "ZvHelperKit.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Package {
  std::string identifier, version, restartAction;
};

void say(const std::string &line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int fail(const std::string &why) {
  say("installer: Error " + why);
  return 1;
}

archive *openArchive(const std::string &path) {
  archive *a = archive_read_new();
  archive_read_support_format_tar(a);
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_xz(a);
  if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
    archive_read_free(a);
    return nullptr;
  }
  return a;
}

bool readManifest(archive *a, Package *out) {
  archive_entry *entry = nullptr;
  if (archive_read_next_header(a, &entry) != ARCHIVE_OK) return false;
  const char *name = archive_entry_pathname(entry);
  if (!name || std::strcmp(name, "Manifest.plist") != 0 || archive_entry_filetype(entry) != AE_IFREG) return false;
  la_int64_t size = archive_entry_size(entry);
  if (size <= 0 || size > (1 << 20)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (archive_read_data(a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size())) return false;
  ZvPlistValue manifest;
  if (!ZvPlistParse(bytes.data(), bytes.size(), &manifest)) return false;
  auto str = [&](const char *key) {
    const ZvPlistValue *v = manifest.get(key);
    return v && v->stringValue() ? *v->stringValue() : std::string();
  };
  out->identifier = str("Identifier");
  out->version = str("Version");
  out->restartAction = str("RestartAction");
  return ZvIsProductIdentifier(out->identifier);
}

// The installed path of a payload member, or empty when it may not be installed.
std::string destinationOf(const std::string &member) {
  if (member.rfind("payload/", 0) != 0) return {};
  std::string rest = member.substr(8);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return "";
  std::string clean = ZvCleanAbsolutePath("/" + rest);
  if (clean.empty()) return {};
  std::string dest = VoFileDefaults::sysRoot() + clean;
  return ZvPathInProductFolders(dest) ? dest : std::string();
}

// A folder member above the product's folders ("payload/", "payload/usr/"): nothing to do.
bool isAncestorFolder(const std::string &member) {
  if (member == "payload" || member == "payload/") return true;
  if (member.rfind("payload/", 0) != 0) return false;
  std::string rest = member.substr(8);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string clean = ZvCleanAbsolutePath("/" + rest);
  if (clean.empty()) return false;
  std::string path = VoFileDefaults::sysRoot() + clean;
  for (const std::string &folder : ZvProductSystemFolders())
    if (ZvPathIsInside(folder, path)) return true;
  return false;
}

bool makeFolders(const std::string &folder) {
  for (size_t i = 1;; ++i) {
    i = folder.find('/', i);
    std::string part = folder.substr(0, i);
    struct stat st;
    if (lstat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
    } else if (errno != ENOENT || mkdir(part.c_str(), 0755) != 0) {
      return false;
    }
    if (i == std::string::npos) return true;
  }
}

bool writeMember(archive *a, const std::string &dest, mode_t mode) {
  std::string folder = dest.substr(0, dest.rfind('/'));
  if (!makeFolders(folder)) return false;
  std::string tmp = folder + "/.zvpkg.XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  char buf[65536];
  for (la_ssize_t n; ok && (n = archive_read_data(a, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      ok = false;
      break;
    }
    for (la_ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(fd, buf + done, static_cast<size_t>(n - done));
      if (w <= 0) ok = false;
      done += w;
    }
  }
  ok = ok && fchmod(fd, (mode & 0111) ? 0755 : 0644) == 0 && fsync(fd) == 0;
  close(fd);
  ok = ok && rename(tmp.c_str(), dest.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  if (ok) {  // the rename reaches the disk with its folder
    int dir = open(dest.substr(0, dest.find_last_of('/') + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return ok;
}

int install(const std::string &path) {
  say("installer:PHASE:インストールを準備中...");
  // First pass: every member is checked before anything is written.
  archive *a = openArchive(path);
  Package package;
  if (!a || !readManifest(a, &package)) {
    if (a) archive_read_free(a);
    return fail("the package cannot be read");
  }
  uint64_t total = 0;
  archive_entry *entry = nullptr;
  int r;
  while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    mode_t type = archive_entry_filetype(entry);
    bool allowed = (type == AE_IFREG || type == AE_IFDIR) && !archive_entry_hardlink(entry) &&
                   (!destinationOf(name).empty() || (type == AE_IFDIR && isAncestorFolder(name)));
    if (!allowed) {
      archive_read_free(a);
      return fail("refused member " + name);
    }
    if (type == AE_IFREG) total += static_cast<uint64_t>(archive_entry_size(entry));
  }
  archive_read_free(a);
  if (r != ARCHIVE_EOF) return fail("the package is damaged");

  a = openArchive(path);
  if (!a || !readManifest(a, &package)) {
    if (a) archive_read_free(a);
    return fail("the package cannot be read");
  }
  ZvPlistValue::Array files;
  uint64_t done = 0;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    std::string name = archive_entry_pathname(entry);
    std::string dest = destinationOf(name);
    if (dest.empty()) continue;
    if (archive_entry_filetype(entry) == AE_IFDIR) {
      if (!makeFolders(dest)) {
        archive_read_free(a);
        return fail("cannot create " + dest);
      }
      continue;
    }
    say("installer:STATUS:" + name.substr(8));
    if (!ZvParentsHaveNoLinks(dest) || !writeMember(a, dest, archive_entry_perm(entry))) {
      archive_read_free(a);
      return fail("cannot write " + dest);
    }
    files.push_back(ZvPlistValue::string(dest.substr(VoFileDefaults::sysRoot().size())));
    done += static_cast<uint64_t>(archive_entry_size(entry));
    char line[64];
    std::snprintf(line, sizeof line, "installer:%%%f", total ? static_cast<double>(done) * 100 / static_cast<double>(total) : 100.0);
    say(line);
  }
  archive_read_free(a);

  ZvPlistValue receipt = ZvPlistValue::dictionary();
  receipt.set("PackageIdentifier", ZvPlistValue::string(package.identifier));
  receipt.set("PackageVersion", ZvPlistValue::string(package.version));
  receipt.set("InstallDate", ZvPlistValue::date(static_cast<double>(std::time(nullptr)) - 978307200.0));
  receipt.set("Files", ZvPlistValue::array(std::move(files)));
  if (!makeFolders(ZvReceiptsFolder()) ||
      !ZvPlistWriteFile(ZvReceiptPath(package.identifier), receipt, ZvPlistFormat::XML))
    return fail("cannot write the receipt");
  say("installer:PHASE:インストールを終了中...");
  say("installer:%100.000000");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "-query" && args[1] == "RestartAction" && args[2] == "-pkg") {
    archive *a = openArchive(args[3]);
    Package package;
    bool ok = a && readManifest(a, &package);
    if (a) archive_read_free(a);
    if (!ok) return 1;
    say(package.restartAction == "RequireRestart" ? "RequireRestart" : "None");
    return 0;
  }
  if (args.size() == 5 && args[0] == "-verboseR" && args[1] == "-pkg" && args[3] == "-target" && args[4] == "/")
    return install(args[2]);
  std::fputs("usage: zv-pkginstall -verboseR -pkg <package> -target / | -query RestartAction -pkg <package>\n", stderr);
  return 2;
}
