// zv-pkginstall: our package installer. A package is a tar archive whose first member is
// "Manifest.plist" ({"Identifier", "Version", "RestartAction"}) and whose members under
// "payload/" are installed at the same paths below the system root. Only regular files
// and folders, only inside the product's system folders, never through a link. A receipt
// lists what was installed.
//
//   zv-pkginstall -verboseR -pkg <package> -target / [-allowDowngrade]
//                                            install, with progress lines
//   zv-pkginstall -query RestartAction -pkg <package>     "RequireRestart" or "None"
//   zv-pkginstall -recover                   finishes or undoes an interrupted install
//
// The package is read once into a sealed copy (unless it is one already), so the checks
// and the install see the same bytes. A version older than the installed one is refused
// unless -allowDowngrade asks for it.
//
// An install is a transaction, so that a crash at any point leaves the old version whole
// or the new one whole. Its journal (<root>/var/lib/zorivane2/transactions/<id>.plist)
// first names the staging files ("staging"); the new files are then written beside their
// places (".zvpkg-<transaction>-<n>") and synced; the journal then turns to "commit" with
// the list of renames, the files of the old version that go, and the new receipt. Then the
// renames, the removals, the receipt, and last the journal's removal. A journal found at
// the next run is undone while it says "staging" and carried out when it says "commit".
#include "Votra/VoFileDefaults.h"
#include "ZvHelperKit.h"
#include "ZvDurable.h"
#include "ZvLog.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

const char *const kTag = "zv-pkginstall";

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

// The package's bytes, fixed for the whole run.
struct Bytes {
  const void *data = nullptr;
  size_t size = 0;
  int fd = -1;
  ~Bytes() {
    if (data && data != MAP_FAILED && size) munmap(const_cast<void *>(data), size);
    if (fd >= 0) close(fd);
  }
  bool open(const std::string &path) {
    int given = -1;
    if (path.rfind("/dev/fd/", 0) == 0) {
      char *end = nullptr;
      long n = std::strtol(path.c_str() + 8, &end, 10);
      if (end && *end == 0 && n >= 0) given = static_cast<int>(n);
    }
    if (given >= 0 && ZvIsSealed(given)) {
      fd = dup(given);
    } else if (given >= 0) {
      fd = ZvSealedCopy(given);
    } else {
      fd = ZvSealedCopyOfFile(path);
    }
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    size = static_cast<size_t>(st.st_size);
    data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    return data != MAP_FAILED;
  }
};

archive *openArchive(const Bytes &bytes) {
  archive *a = archive_read_new();
  archive_read_support_format_tar(a);
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_xz(a);
  if (archive_read_open_memory(a, bytes.data, bytes.size) != ARCHIVE_OK) {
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

std::string folderOf(const std::string &path) { return path.substr(0, path.rfind('/')); }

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

// Syncs each folder once, so that the renames and removals in it reach the disk.
void syncFolders(const std::set<std::string> &folders) {
  for (const std::string &folder : folders) ZvSyncFolder(folder);
}

// ---- transactions

std::string transactionsFolder() { return VoFileDefaults::sysRoot() + "/var/lib/zorivane2/transactions"; }

std::string journalPath(const std::string &identifier) { return transactionsFolder() + "/" + identifier + ".plist"; }

// A journal path (without the root) back on the disk, when it may be touched.
std::string installedPath(const ZvPlistValue &value) {
  const std::string *p = value.stringValue();
  if (!p) return {};
  std::string path = VoFileDefaults::sysRoot() + ZvCleanAbsolutePath(*p);
  return ZvPathInProductFolders(path) && ZvParentsHaveNoLinks(path) ? path : std::string();
}

std::string withoutRoot(const std::string &path) { return path.substr(VoFileDefaults::sysRoot().size()); }

bool removeJournal(const std::string &journal) {
  if (unlink(journal.c_str()) != 0 && errno != ENOENT) return false;
  syncFolders({folderOf(journal)});
  return true;
}

// Undoes a transaction that was still staging: its staging files go.
bool rollBack(const std::string &journal, const ZvPlistValue &plan) {
  std::set<std::string> folders;
  if (const ZvPlistValue::Array *stages = plan.get("Stages") ? plan.get("Stages")->arrayValue() : nullptr) {
    for (const ZvPlistValue &s : *stages) {
      std::string stage = installedPath(s);
      if (stage.empty()) continue;
      if (unlink(stage.c_str()) == 0) folders.insert(folderOf(stage));
    }
  }
  syncFolders(folders);
  return removeJournal(journal);
}

// Carries out a committed transaction (again, when a crash broke it off): every step is
// one that can be repeated.
bool rollForward(const std::string &journal, const ZvPlistValue &plan) {
  std::set<std::string> folders;
  bool ok = true;
  if (const ZvPlistValue *files = plan.get("Files"); files && files->arrayValue()) {
    for (const ZvPlistValue &f : *files->arrayValue()) {
      std::string dest = installedPath(f.get("Path") ? *f.get("Path") : ZvPlistValue());
      std::string stage = installedPath(f.get("Stage") ? *f.get("Stage") : ZvPlistValue());
      if (dest.empty() || stage.empty()) continue;
      struct stat st;
      if (lstat(stage.c_str(), &st) != 0) continue;  // renamed before the crash
      if (rename(stage.c_str(), dest.c_str()) != 0) {
        ZvLog(ZvLogError, kTag, "cannot put %s in place: %s", dest.c_str(), std::strerror(errno));
        ok = false;
      }
      folders.insert(folderOf(dest));
    }
  }
  if (const ZvPlistValue *gone = plan.get("Remove"); gone && gone->arrayValue()) {
    for (const ZvPlistValue &g : *gone->arrayValue()) {
      std::string path = installedPath(g);
      if (path.empty()) continue;
      if (unlink(path.c_str()) == 0) folders.insert(folderOf(path));
    }
  }
  syncFolders(folders);
  const ZvPlistValue *receipt = plan.get("Receipt");
  const ZvPlistValue *identifier = plan.get("Identifier");
  if (!ok || !receipt || !identifier || !identifier->stringValue() || !makeFolders(ZvReceiptsFolder()) ||
      !ZvPlistWriteFile(ZvReceiptPath(*identifier->stringValue()), *receipt, ZvPlistFormat::XML))
    return false;
  return removeJournal(journal);
}

bool finishTransaction(const std::string &journal) {
  ZvPlistValue plan;
  if (!ZvPlistReadFile(journal, &plan) || !plan.dictionaryValue()) {
    // Journals are written whole or not at all: one that does not read is not ours.
    ZvLog(ZvLogError, kTag, "unreadable journal %s removed", journal.c_str());
    return removeJournal(journal);
  }
  const ZvPlistValue *state = plan.get("State");
  bool commit = state && state->stringValue() && *state->stringValue() == "commit";
  ZvLog(ZvLogWarning, kTag, "%s the install interrupted in %s", commit ? "finishing" : "undoing", journal.c_str());
  return commit ? rollForward(journal, plan) : rollBack(journal, plan);
}

// Finishes or undoes every interrupted install, and removes what interrupted writes of
// journals and receipts left.
bool recoverAll() {
  bool ok = true;
  for (const std::string &folder : {transactionsFolder(), ZvReceiptsFolder()}) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) continue;
    std::vector<std::string> names;
    while (dirent *e = readdir(dir)) names.push_back(e->d_name);
    closedir(dir);
    for (const std::string &name : names) {
      // ".<name>.XXXXXX": a write of <name> broken off.
      if (name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.')
        ZvPlistRemoveLeftovers(folder + "/" + name.substr(1, name.size() - 8));
      else if (folder == transactionsFolder() && name.size() > 6 && name.compare(name.size() - 6, 6, ".plist") == 0)
        ok = finishTransaction(folder + "/" + name) && ok;
    }
  }
  return ok;
}

std::string newTransactionName() {
  uint8_t random[8] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    uint64_t t = static_cast<uint64_t>(std::time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 32);
    std::memcpy(random, &t, sizeof random);
  }
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + i * 2, 3, "%02x", random[i]);
  return hex;
}

bool writeStage(archive *a, const std::string &stage, mode_t mode) {
  int fd = open(stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      done += w > 0 ? w : 0;
    }
  }
  ok = ok && fchmod(fd, (mode & 0111) ? 0755 : 0644) == 0 && fsync(fd) == 0;
  close(fd);
  return ok;
}

struct Member {
  std::string dest, stage;
};

int install(const std::string &path, bool allowDowngrade) {
  say("installer:PHASE:インストールを準備中...");
  if (!recoverAll()) return fail("an interrupted install could not be finished");
  Bytes bytes;
  if (!bytes.open(path)) return fail("the package cannot be read");
  // First pass: every member is checked before anything is written.
  archive *a = openArchive(bytes);
  Package package;
  if (!a || !readManifest(a, &package)) {
    if (a) archive_read_free(a);
    return fail("the package cannot be read");
  }
  uint64_t total = 0;
  std::vector<Member> members;
  std::vector<std::string> folders;
  std::string transaction = newTransactionName();
  archive_entry *entry = nullptr;
  int r;
  while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    mode_t type = archive_entry_filetype(entry);
    std::string dest = destinationOf(name);
    bool allowed = (type == AE_IFREG || type == AE_IFDIR) && !archive_entry_hardlink(entry) &&
                   (!dest.empty() || (type == AE_IFDIR && isAncestorFolder(name)));
    if (!allowed) {
      archive_read_free(a);
      return fail("refused member " + name);
    }
    if (type == AE_IFDIR && !dest.empty()) folders.push_back(dest);
    if (type == AE_IFREG) {
      total += static_cast<uint64_t>(archive_entry_size(entry));
      members.push_back({dest, folderOf(dest) + "/.zvpkg-" + transaction + "-" + std::to_string(members.size())});
    }
  }
  archive_read_free(a);
  if (r != ARCHIVE_EOF) return fail("the package is damaged");

  // The version against the installed one.
  if (package.version.empty()) return fail("the package has no version");
  ZvPlistValue old;
  std::string installed;
  if (ZvPlistReadFile(ZvReceiptPath(package.identifier), &old) && old.get("PackageVersion") &&
      old.get("PackageVersion")->stringValue())
    installed = *old.get("PackageVersion")->stringValue();
  if (!installed.empty() && ZvCompareVersions(package.version, installed) < 0) {
    if (!allowDowngrade)
      return fail("version " + package.version + " is older than the installed version " + installed);
    ZvLog(ZvLogWarning, kTag, "%s: installing version %s over the newer version %s, as asked",
          package.identifier.c_str(), package.version.c_str(), installed.c_str());
  }

  // The journal names the staging files before the first of them exists.
  std::string journal = journalPath(package.identifier);
  if (!makeFolders(transactionsFolder())) return fail("cannot create " + transactionsFolder());
  chmod(transactionsFolder().c_str(), 0700);
  ZvPlistValue plan = ZvPlistValue::dictionary();
  plan.set("Identifier", ZvPlistValue::string(package.identifier));
  plan.set("Version", ZvPlistValue::string(package.version));
  plan.set("State", ZvPlistValue::string("staging"));
  ZvPlistValue::Array stages;
  for (const Member &m : members) stages.push_back(ZvPlistValue::string(withoutRoot(m.stage)));
  plan.set("Stages", ZvPlistValue::array(stages));
  if (!ZvPlistWriteFile(journal, plan, ZvPlistFormat::XML)) return fail("cannot write " + journal);

  // Second pass: the new files are written beside their places.
  auto abandon = [&](const std::string &why) {
    rollBack(journal, plan);
    return fail(why);
  };
  for (const std::string &folder : folders)
    if (!makeFolders(folder)) return abandon("cannot create " + folder);
  a = openArchive(bytes);
  if (!a || !readManifest(a, &package)) {
    if (a) archive_read_free(a);
    return abandon("the package cannot be read");
  }
  uint64_t done = 0;
  size_t index = 0;
  std::set<std::string> touched;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    if (archive_entry_filetype(entry) != AE_IFREG || index >= members.size()) continue;
    const Member &m = members[index++];
    std::string name = archive_entry_pathname(entry);
    say("installer:STATUS:" + name.substr(8));
    if (!makeFolders(folderOf(m.dest)) || !ZvParentsHaveNoLinks(m.dest) ||
        !writeStage(a, m.stage, archive_entry_perm(entry))) {
      archive_read_free(a);
      return abandon("cannot write " + m.dest);
    }
    touched.insert(folderOf(m.dest));
    done += static_cast<uint64_t>(archive_entry_size(entry));
    char line[64];
    std::snprintf(line, sizeof line, "installer:%%%f", total ? static_cast<double>(done) * 100 / static_cast<double>(total) : 100.0);
    say(line);
  }
  archive_read_free(a);
  if (index != members.size()) return abandon("the package is damaged");
  syncFolders(touched);

  // The commit: from here the next run carries the install out.
  ZvPlistValue::Array files, newPaths;
  std::set<std::string> kept;
  for (const Member &m : members) {
    ZvPlistValue f = ZvPlistValue::dictionary();
    f.set("Path", ZvPlistValue::string(withoutRoot(m.dest)));
    f.set("Stage", ZvPlistValue::string(withoutRoot(m.stage)));
    files.push_back(f);
    if (kept.insert(withoutRoot(m.dest)).second) newPaths.push_back(ZvPlistValue::string(withoutRoot(m.dest)));
  }
  ZvPlistValue::Array remove;
  if (const ZvPlistValue *oldFiles = old.get("Files"); oldFiles && oldFiles->arrayValue())
    for (const ZvPlistValue &f : *oldFiles->arrayValue())
      if (f.stringValue() && kept.count(*f.stringValue()) == 0) remove.push_back(f);
  ZvPlistValue receipt = ZvPlistValue::dictionary();
  receipt.set("PackageIdentifier", ZvPlistValue::string(package.identifier));
  receipt.set("PackageVersion", ZvPlistValue::string(package.version));
  receipt.set("InstallDate", ZvPlistValue::date(static_cast<double>(std::time(nullptr)) - 978307200.0));
  receipt.set("Files", ZvPlistValue::array(std::move(newPaths)));
  plan.set("State", ZvPlistValue::string("commit"));
  plan.set("Files", ZvPlistValue::array(std::move(files)));
  plan.set("Remove", ZvPlistValue::array(std::move(remove)));
  plan.set("Receipt", receipt);
  if (!ZvPlistWriteFile(journal, plan, ZvPlistFormat::XML)) {
    plan.set("State", ZvPlistValue::string("staging"));
    return abandon("cannot write " + journal);
  }
  if (!rollForward(journal, plan)) return fail("the install could not be completed; the next run completes it");
  say("installer:PHASE:インストールを終了中...");
  say("installer:%100.000000");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "-query" && args[1] == "RestartAction" && args[2] == "-pkg") {
    Bytes bytes;
    archive *a = bytes.open(args[3]) ? openArchive(bytes) : nullptr;
    Package package;
    bool ok = a && readManifest(a, &package);
    if (a) archive_read_free(a);
    if (!ok) return 1;
    say(package.restartAction == "RequireRestart" ? "RequireRestart" : "None");
    return 0;
  }
  if (args.size() == 1 && args[0] == "-recover") return recoverAll() ? 0 : 1;
  bool downgrade = args.size() == 6 && args[5] == "-allowDowngrade";
  if ((args.size() == 5 || downgrade) && args[0] == "-verboseR" && args[1] == "-pkg" && args[3] == "-target" &&
      args[4] == "/")
    return install(args[2], downgrade);
  std::fputs("usage: zv-pkginstall -verboseR -pkg <package> -target / [-allowDowngrade] | -query RestartAction -pkg "
             "<package> | -recover\n",
             stderr);
  return 2;
}
