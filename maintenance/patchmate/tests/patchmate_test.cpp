/*
 * Tests a package-installing helper and its command-line installer end to end, by running both as
 * real child processes against a temporary system root. Most tests build a tar package, sign a
 * list of file hashes, start the helper on a listening socket and send it requests through a
 * client; the files, receipts and output found afterwards are then checked. The fixture holds what
 * these steps share: the temporary folders, the signing key, the current list with its signature,
 * the client and the helper's process id. A list must be signed before a start request, because
 * the request carries whatever list and signature the fixture holds at that moment. The last test
 * kills an install at chosen file operations and compares the files left behind with those of
 * whole installs.
 */
#include "ZupPatchmate.h"
#include "ZvSpawnActivated.h"
#include "ZvUpdateTestKeys.h"
#include "crash_points.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <map>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, so tests can name deep payload paths directly. An existing
// file is truncated and replaced.
void writeFile(const std::string &path, const std::string &text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected contents
// fails rather than throws.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A printf format with two slots, filled in this order: the version, then the restart action. The
// identifier is fixed, so every package built here counts as the same product, and one can be an
// upgrade or downgrade of another.
const char *const kManifest =
    "<plist version=\"1.0\"><dict><key>Identifier</key><string>jp.pellavorni.Zorivane2.dict</string>"
    "<key>Version</key><string>%s</string><key>RestartAction</key><string>%s</string></dict></plist>";

// A package: Manifest.plist first, then the payload folder given.
std::string makePackage(const std::string &dir, const std::string &name, const std::string &restart,
                        const std::string &version = "2") {
  // The filled manifest has to fit in 512 bytes; snprintf would cut a longer one short and leave
  // broken XML.
  char manifest[512];
  std::snprintf(manifest, sizeof manifest, kManifest, version.c_str(), restart.c_str());
  writeFile(dir + "/Manifest.plist", manifest);
  // The package is written beside dir, not inside it: for dir "/tmp/p/pkg" and name "Dict.pkg" the
  // path "/tmp/p/pkg/../Dict.pkg" is returned as "/tmp/p/Dict.pkg". Calling again with the same
  // parent and name overwrites the earlier package, which some tests rely on. dir must already
  // hold a payload folder, or tar fails.
  std::string pkg = dir + "/../" + name;
  std::string cmd = "tar -C '" + dir + "' -cf '" + pkg + "' Manifest.plist payload";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return fs::weakly_canonical(pkg).string();
}

// Gives each test its own folder, system root and signing key, plus helpers for the usual order of
// work: signList, startHelper, startInstall or startCopy, then finish.
class PatchmateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/patch-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_root = m_dir + "/root";
    // The child processes find the test's root through the environment, so these variables have to
    // be set before one is spawned. That is why the tests can pass "/" as the target and still
    // look for the results below m_root.
    setenv("ZORIVANE2_SYSROOT", m_root.c_str(), 1);
    setenv("ZORIVANE2_HOME", (m_dir + "/home").c_str(), 1);
    setenv("ZORIVANE2_AUTHORIZER", "allow", 1);
    fs::create_directories(m_root + "/run/zorivane2");
    ASSERT_TRUE(m_key.create(m_dir));
  }
  void TearDown() override {
    // The helper is stopped before its log is printed and the folder removed, so that it no longer
    // writes to either. The error code overload keeps a failed removal from throwing.
    ZvStopChild(m_pid);
    if (HasFailure() && fs::exists(m_dir + "/helper.log")) std::printf("helper.log:\n%s", readFile(m_dir + "/helper.log").c_str());
    m_key.stop();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
    for (const char *v : {"ZORIVANE2_SYSROOT", "ZORIVANE2_HOME", "ZORIVANE2_AUTHORIZER"}) unsetenv(v);
  }
  // Opens the listening socket here and hands it to the helper, so a client can connect before the
  // helper has finished starting. The pairs in env go to this helper alone, which lets a test
  // change its authorizer or its idle time without touching the variables set in SetUp. A test may
  // call this again once it has closed the client and stopped the earlier helper.
  void startHelper(std::vector<std::pair<std::string, std::string>> env = {}) {
    int fd = ZvHelperListenAt(ZvHelperSocketPath(kZupPatchmateService));
    ASSERT_GE(fd, 0);
    m_pid = ZvSpawnActivated(ZV_PATCHMATE, fd, m_dir + "/helper.log", env);
    // The helper has its own descriptor by now. Keeping this one open would leave the socket
    // listening even after the helper is gone.
    close(fd);
    // The helper's start (a loaded machine, the sanitizers, recovering a transaction) may take
    // longer than a reply; the socket already listens, so the wait ends when it answers.
    ASSERT_TRUE(m_client.connect(ZvHelperSocketPath(kZupPatchmateService), kZupPatchmateProtocol, 60000));
  }
  // A signed list with one entry whose file hashes are those of files, valid until expires
  // ("" for a list without an expiry).
  void signList(const std::vector<std::string> &files, const std::string &expires = ZvTestExpiryText()) {
    std::string hashes;
    // Each hash is filed under the bare file name, so files from different folders need different
    // names to share a list.
    for (const std::string &f : files)
      hashes += "<key>" + fs::path(f).filename().string() + "</key><string>" + ZvSha256File(f) + "</string>";
    std::string expiry = expires.empty() ? "" : "<key>zup_expires</key><date>" + expires + "</date>";
    std::string list =
        "<plist version=\"1.0\"><dict><key>zup_identifier</key><string>zorivane_software_update</string>" + expiry +
        "<key>zup_format</key><integer>1</integer><key>zup_entries</key><array><dict>"
        "<key>identifier</key><string>jp.pellavorni.Zorivane2.dict</string><key>fileHashes</key><dict>" +
        hashes + "</dict></dict></array></dict></plist>";
    // Kept as bytes because the signature covers exactly these bytes; the same ones are sent later
    // by trust().
    m_list = ZvTestBytes(list);
    m_signature = m_key.sign(m_list);
    ASSERT_FALSE(m_signature.empty());
  }
  // The three values that end both start requests, in the order the call expects: list, signature,
  // identifier. They are read from the fixture at each call, so a test can replace m_signature
  // between two requests.
  ZvPlistValue::Array trust() const {
    return {ZvPlistValue::data(m_list), ZvPlistValue::data(m_signature),
            ZvPlistValue::string("jp.pellavorni.Zorivane2.dict")};
  }
  // Sends the installer's own command line as the first argument, then 32 bytes of authorization
  // data, then the trust values. A reply of yes means only that the task was started; whether the
  // install worked is learned from finish().
  std::optional<ZvPlistValue> startInstall(const std::string &pkg, bool allowDowngrade = false) {
    ZvPlistValue::Array installer{ZvPlistValue::string("-verboseR"), ZvPlistValue::string("-pkg"),
                                  ZvPlistValue::string(pkg), ZvPlistValue::string("-target"), ZvPlistValue::string("/")};
    if (allowDowngrade) installer.push_back(ZvPlistValue::string("-allowDowngrade"));
    ZvPlistValue::Array args{ZvPlistValue::array(installer), ZvPlistValue::data(ZvPlistValue::Data(32))};
    for (ZvPlistValue &v : trust()) args.push_back(v);
    return m_client.call("startInstall:authorizationExtData:", args);
  }
  // Differs from startInstall in its first two arguments, the source files and the target folder.
  // The authorization data and trust values follow in the same order.
  std::optional<ZvPlistValue> startCopy(const std::vector<std::string> &files, const std::string &target) {
    ZvPlistValue::Array list;
    for (const std::string &f : files) list.push_back(ZvPlistValue::string(f));
    ZvPlistValue::Array args{ZvPlistValue::array(list), ZvPlistValue::string(target),
                             ZvPlistValue::data(ZvPlistValue::Data(32))};
    for (ZvPlistValue &v : trust()) args.push_back(v);
    return m_client.call("startCopyFiles:toPath:authorizationExtData:", args);
  }
  // Reads the task's output to its end, then ends the task: its status.
  int finish(std::string *output) {
    for (;;) {
      std::optional<ZvPlistValue> data = m_client.call("readOutput", {}, 10000);
      // An empty block marks the end of the output. A missing reply or one that holds no data also
      // ends the loop, so a helper that dies cannot keep the test here forever.
      if (!data || !data->dataValue() || data->dataValue()->empty()) break;
      output->append(data->dataValue()->begin(), data->dataValue()->end());
    }
    // A value the tests never expect as success: if no reply comes, -99 is returned and a check
    // for 0 fails.
    int64_t status = -99;
    std::optional<ZvPlistValue> r = m_client.call("terimateInstall", {}, 10000);
    if (r) r->integerValue(&status);
    return static_cast<int>(status);
  }

  std::string m_dir, m_root;
  ZvTestSigningKey m_key;
  ZvHelperClient m_client;
  // What the next start request will present. signList sets both together.
  std::vector<uint8_t> m_list, m_signature;
  // -1 means that no helper is running. Tests that stop the helper themselves and start no other
  // set it back, so TearDown does not act on a process id that has ended.
  pid_t m_pid = -1;
};

// Replies are compared as optionals. A missing reply equals neither value, so a lost connection
// fails a check for no just as it fails a check for yes.
const ZvPlistValue kYes = ZvPlistValue::boolean(true), kNo = ZvPlistValue::boolean(false);

TEST_F(PatchmateTest, InstallsASignedPackageOnceAndRefusesASecondStartWhileBusy) {
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/Dictionaries/new.dic", "dictionary");
  std::string pkg = makePackage(m_dir + "/pkg", "Dict.pkg", "None");
  signList({pkg});
  startHelper();
  ASSERT_EQ(startInstall(pkg), kYes);
  EXPECT_EQ(startInstall(pkg), kNo);
  // Checks just that an answer comes while a task exists. Its value is left open, since the short
  // install may already be done.
  EXPECT_EQ(m_client.call("isRunning").has_value(), true);
  std::string output;
  EXPECT_EQ(finish(&output), 0);
  EXPECT_NE(output.find("installer:PHASE:インストールを準備中...\n"), std::string::npos);
  EXPECT_NE(output.find("installer:%100.000000\n"), std::string::npos);
  EXPECT_EQ(readFile(m_root + "/usr/share/zorivane2/Dictionaries/new.dic"), "dictionary");
  EXPECT_TRUE(fs::exists(ZvReceiptPath("jp.pellavorni.Zorivane2.dict")));
  EXPECT_EQ(m_client.call("readOutput"), ZvPlistValue());  // no task: nil
  m_client.close();
  // The helper is stopped before its log is read, so the lines of the refused second start are
  // there to find.
  ZvStopChild(m_pid);
  m_pid = -1;
  EXPECT_NE(readFile(m_dir + "/helper.log").find("Busy !"), std::string::npos);
}

TEST_F(PatchmateTest, RefusesUnsignedListsChangedFilesLinksAndUnauthorizedPeers) {
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/x", "x");
  std::string pkg = makePackage(m_dir + "/pkg", "Dict.pkg", "None");
  signList({pkg});
  fs::create_symlink(pkg, m_dir + "/Link.pkg");
  startHelper();
  EXPECT_EQ(startInstall(m_dir + "/Link.pkg"), kNo);  // a link, even to the right file
  // Each refusal should have one cause, so the right signature is put back before the next case
  // changes the package.
  std::vector<uint8_t> good = m_signature;
  m_signature = m_key.sign(ZvTestBytes("something else"));
  EXPECT_EQ(startInstall(pkg), kNo);  // the signature is not the list's
  m_signature = good;
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/x", "changed");
  // Same folder and name as before, so this overwrites the signed package at the same path. The
  // list still holds the hash of the old contents.
  std::string changed = makePackage(m_dir + "/pkg", "Dict.pkg", "None");
  EXPECT_EQ(startInstall(changed), kNo);  // hash differs
  EXPECT_FALSE(fs::exists(m_root + "/usr/share/zorivane2/x"));
}

TEST_F(PatchmateTest, UnauthorizedPeerStartsNothing) {
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/x", "x");
  std::string pkg = makePackage(m_dir + "/pkg", "Dict.pkg", "None");
  signList({pkg});
  // List, signature and package are all valid here, so the refusal can come only from the
  // authorizer. The isRunning check then shows that no task was left behind.
  startHelper({{"ZORIVANE2_AUTHORIZER", "deny"}});
  EXPECT_EQ(startInstall(pkg), kNo);
  EXPECT_EQ(m_client.call("isRunning"), kNo);
}

TEST_F(PatchmateTest, CopiesIntoProductFoldersOnly) {
  writeFile(m_dir + "/src/a.txt", "new a");
  writeFile(m_dir + "/src/b.txt", "bbbb");
  signList({m_dir + "/src/a.txt", m_dir + "/src/b.txt"});
  writeFile(m_root + "/usr/share/zorivane2/file", "a file, not a folder");
  writeFile(m_root + "/usr/share/zorivane2/dest/a.txt", "old a");
  startHelper();
  const std::vector<std::string> files{m_dir + "/src/a.txt", m_dir + "/src/b.txt"};
  // Three targets that must be refused: a folder outside the product's, a path that begins inside
  // it but climbs three levels to end at the root's etc, and an existing plain file.
  EXPECT_EQ(startCopy(files, m_root + "/etc/elsewhere"), kNo);
  EXPECT_EQ(startCopy(files, m_root + "/usr/share/zorivane2/../../../etc"), kNo);
  EXPECT_EQ(startCopy(files, m_root + "/usr/share/zorivane2/file"), kNo);
  ASSERT_EQ(startCopy(files, m_root + "/usr/share/zorivane2/dest"), kYes);
  std::string output;
  EXPECT_EQ(finish(&output), 0);
  EXPECT_EQ(readFile(m_root + "/usr/share/zorivane2/dest/a.txt"), "new a");  // replaced
  EXPECT_EQ(readFile(m_root + "/usr/share/zorivane2/dest/b.txt"), "bbbb");   // created
  // Progress is counted before each file is written: the first of the two files is announced at 0
  // percent, and 100 comes with a phase line that names no file.
  EXPECT_NE(output.find("installer:PHASE:ファイルを書き込み中...a.txt\ninstaller:%0.000000\n"), std::string::npos);
  EXPECT_NE(output.find("installer:PHASE:ファイルを書き込み中...\ninstaller:%100.000000\n"
                        "installer:PHASE:インストールを終了中...\n"),
            std::string::npos);
  EXPECT_EQ(fs::exists(m_dir + "/src/a.txt"), true);  // copied from, not moved
}

TEST_F(PatchmateTest, ExitsAfterAnIdleSliceAndWithoutASocket) {
  // The client stays connected but sends nothing, so this also shows that an open idle connection
  // does not keep the helper alive. Status 0 is the normal idle exit; 1 is the exit when no socket
  // was handed over.
  startHelper({{"ZORIVANE2_HELPER_SLICE_MS", "200"}});
  EXPECT_EQ(ZvWaitExit(m_pid, 5000), 0);
  m_pid = ZvSpawnActivated(ZV_PATCHMATE, -1, m_dir + "/nosocket.log");
  EXPECT_EQ(ZvWaitExit(m_pid, 5000), 1);
  m_pid = -1;
}

// Runs the installer directly, without helper, list or signature, so the refusals checked here are
// the installer's own.
TEST_F(PatchmateTest, PackageInstallerRefusesMembersOutsideItsFolders) {
  struct Case {
    const char *what;
    std::string setup;  // shell commands run in the payload's folder
  } cases[] = {
      {"outside the product folders", "mkdir -p etc && echo x > etc/passwd"},
      {"a link", "mkdir -p usr/share/zorivane2 && ln -s /etc/passwd usr/share/zorivane2/link"},
  };
  for (const Case &c : cases) {
    // The folder is emptied for each case, or the forbidden member of the first would also be in
    // the second package and could be the reason for its refusal.
    fs::remove_all(m_dir + "/pkg");
    fs::create_directories(m_dir + "/pkg/payload");
    std::string cmd = "cd '" + m_dir + "/pkg/payload' && " + c.setup;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string pkg = makePackage(m_dir + "/pkg", "Bad.pkg", "None");
    std::string out;
    EXPECT_EQ(ZvRunProgram({ZV_PKGINSTALL, "-verboseR", "-pkg", pkg, "-target", "/"}, &out), 1) << c.what;
    EXPECT_NE(out.find("installer: Error "), std::string::npos) << c.what;
    EXPECT_FALSE(fs::exists(m_root + "/etc")) << c.what;
    EXPECT_FALSE(fs::exists(m_root + "/usr/share/zorivane2/link")) << c.what;
  }
  // "../" cannot even be packed by tar from a folder; write the member name directly.
  fs::remove_all(m_dir + "/pkg");
  writeFile(m_dir + "/pkg/payload/x", "x");
  // Called for the manifest it writes and the path it returns; the tar command below then
  // overwrites this package with one whose member name is rewritten. Commas delimit the tar
  // expression because the names themselves contain slashes, and the pattern leaves Manifest.plist
  // unchanged.
  std::string pkg = makePackage(m_dir + "/pkg", "Dots.pkg", "None");
  std::string cmd = "cd '" + m_dir + "/pkg' && tar -cf '" + pkg +
                    "' Manifest.plist --transform 's,^payload/x,payload/usr/share/zorivane2/../../../x,' payload/x";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string out;
  EXPECT_EQ(ZvRunProgram({ZV_PKGINSTALL, "-verboseR", "-pkg", pkg, "-target", "/"}, &out), 1);
  EXPECT_FALSE(fs::exists(m_root + "/usr/x"));
}

TEST_F(PatchmateTest, RestartQuery) {
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/x", "x");
  for (std::string action : {"RequireRestart", "None"}) {
    std::string pkg = makePackage(m_dir + "/pkg", "Q.pkg", action);
    std::string out;
    EXPECT_EQ(ZvRunProgram({ZV_PKGINSTALL, "-query", "RestartAction", "-pkg", pkg}, &out), 0);
    // The whole output is compared, not searched: the answer is the action and one newline, with
    // no progress lines around it.
    EXPECT_EQ(out, action + "\n");
  }
}

// The helper checks a copy of the caller's file and installs that copy: the caller can no
// longer swap the package between the check and the install.
TEST_F(PatchmateTest, AFileRewrittenAfterItsCheckIsNotWhatGetsInstalled) {
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/tool", "signed");
  std::string pkg = makePackage(m_dir + "/pkg", "Dict.pkg", "None");
  const std::string signedBytes = readFile(pkg);
  writeFile(m_dir + "/evil/payload/usr/share/zorivane2/tool", "EVIL");
  const std::string evilBytes = readFile(makePackage(m_dir + "/evil", "Evil.pkg", "None"));
  // Truncating keeps the same file behind the path, so a reader holding that file open would see
  // the new bytes. Replacing it by a rename would not test this.
  auto rewrite = [&](const std::string &bytes) {  // the same file, new contents
    std::ofstream(pkg, std::ios::binary | std::ios::trunc) << bytes;
  };

  int fd = ZupOpenVerified(pkg, ZvSha256File(pkg));
  ASSERT_GE(fd, 0);
  rewrite(evilBytes);
  // The buffer is 16 bytes longer than the signed package, so a copy with extra bytes at its end
  // would differ in size and fail the comparison.
  std::string seen(signedBytes.size() + 16, '\0');
  seen.resize(static_cast<size_t>(pread(fd, seen.data(), seen.size(), 0)));
  EXPECT_EQ(seen, signedBytes);
  EXPECT_EQ(write(fd, "x", 1), -1);  // nobody can change the copy either
  close(fd);

  // The path has to hold the signed bytes again before signList hashes it. The second half repeats
  // the swap through the running helper, right after it has accepted the request.
  rewrite(signedBytes);
  signList({pkg});
  startHelper();
  ASSERT_EQ(startInstall(pkg), kYes);
  rewrite(evilBytes);
  std::string output;
  EXPECT_EQ(finish(&output), 0) << output;
  EXPECT_EQ(readFile(m_root + "/usr/share/zorivane2/tool"), "signed");
}

TEST_F(PatchmateTest, ExpiredListsAndOlderVersionsAreRefused) {
  writeFile(m_dir + "/v2/payload/usr/share/zorivane2/tool", "version 2");
  writeFile(m_dir + "/v1/payload/usr/share/zorivane2/tool", "version 1");
  // The versions are chosen so that plain text order gives the wrong answer: "2.9" sorts after
  // "2.10" as text, but compared part by part 9 is less than 10, so 2.9 is the older one.
  std::string v2 = makePackage(m_dir + "/v2", "Dict2.pkg", "None", "2.10");
  std::string v1 = makePackage(m_dir + "/v1", "Dict1.pkg", "None", "2.9");
  const std::string tool = m_root + "/usr/share/zorivane2/tool";
  // Gives an empty string when there is no readable receipt or it names no version, which then
  // fails the comparison with a version.
  auto receiptVersion = [] {
    ZvPlistValue receipt;
    if (!ZvPlistReadFile(ZvReceiptPath("jp.pellavorni.Zorivane2.dict"), &receipt) || !receipt.get("PackageVersion"))
      return std::string();
    return *receipt.get("PackageVersion")->stringValue();
  };
  // A long idle time keeps one helper alive through the several requests and installs that follow.
  startHelper({{"ZORIVANE2_HELPER_SLICE_MS", "60000"}});
  // A list that has expired, names no expiry or would stay trusted for more than a year is
  // not trusted.
  for (const std::string &expires : {std::string("2001-01-01T00:00:00Z"), std::string(), ZvTestExpiryText(367),
                                     std::string("9999-12-31T23:59:59Z")}) {
    signList({v2, v1}, expires);
    EXPECT_EQ(startInstall(v2), kNo) << expires;
  }
  EXPECT_FALSE(fs::exists(tool));
  // The same packages with a list that has a normal expiry. That v2 is accepted now shows the
  // refusals above came from the dates alone.
  signList({v2, v1});
  ASSERT_EQ(startInstall(v2), kYes);
  std::string output;
  ASSERT_EQ(finish(&output), 0) << output;
  // 2.9 is older than 2.10: refused, nothing changes.
  ASSERT_EQ(startInstall(v1), kYes);
  output.clear();
  EXPECT_NE(finish(&output), 0);
  EXPECT_NE(output.find("installer: Error version 2.9 is older than the installed version 2.10"), std::string::npos)
      << output;
  EXPECT_EQ(readFile(tool), "version 2");
  EXPECT_EQ(receiptVersion(), "2.10");
  // Asked for explicitly under the update's authorization alone, it is refused: a downgrade
  // needs its own.
  m_client.close();
  // The authorizer's setting is passed when the helper is spawned, so changing it takes a new
  // helper.
  ZvStopChild(m_pid);
  startHelper({{"ZORIVANE2_HELPER_SLICE_MS", "60000"}, {"ZORIVANE2_AUTHORIZER", std::string("allow:") + kZvUpdateAction}});
  // Unlike the plain start of v1 above, this one is refused in the reply, before a task exists:
  // there is no output to read and nothing to finish.
  EXPECT_EQ(startInstall(v1, true), kNo);
  EXPECT_EQ(readFile(tool), "version 2");
  // With it, it is installed, and the log says so.
  m_client.close();
  ZvStopChild(m_pid);
  startHelper({{"ZORIVANE2_HELPER_SLICE_MS", "60000"},
               {"ZORIVANE2_AUTHORIZER", std::string("allow:") + kZvUpdateAction + "," + kZvDowngradeAction}});
  ASSERT_EQ(startInstall(v1, true), kYes);
  output.clear();
  EXPECT_EQ(finish(&output), 0) << output;
  EXPECT_NE(output.find("installing version 2.9 over the newer version 2.10, as asked"), std::string::npos) << output;
  EXPECT_EQ(readFile(tool), "version 1");
  EXPECT_EQ(receiptVersion(), "2.9");
}

// Reads the resident size from the kernel's status text. For a line such as "VmRSS:     5120 kB"
// the number starts after the six characters of the label, strtol skips the blanks, and 5120 is
// returned. -1 means the process or the line was not found.
long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// 600 connections of one user, each announcing a 1 MiB message and sending all of it but
// its last byte as fast as the helper takes it, before any authorization: the helper takes
// few of them and buffers little of each, and still serves once they are gone.
TEST_F(PatchmateTest, SixHundredUnauthorizedConnectionsLeaveTheHelpersMemoryBounded) {
  startHelper({{"ZORIVANE2_HELPER_SLICE_MS", "60000"}});
  // One answered call first, so the helper has finished starting before its memory is measured.
  ASSERT_EQ(m_client.call("isRunning"), kNo);
  const long before = residentKiB(m_pid);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", ZvHelperSocketPath(kZupPatchmateService).c_str());
  std::vector<int> fds;
  std::vector<size_t> sent;
  const uint8_t header[8] = {0, 0x10, 0, 0, 0, 0, 0, 2};  // 1 MiB, an answered call
  for (int i = 0; i < 600; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // A refused connection or header is an accepted outcome and is passed over, so fds may end up
    // with fewer than 600 entries.
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
      close(fd);
      continue;
    }
    // Without this, one connection the helper has stopped reading would block the whole sending
    // loop. MSG_NOSIGNAL likewise turns a connection closed by the helper into an error instead of
    // a signal that ends the test.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    if (send(fd, header, sizeof header, MSG_NOSIGNAL) != 8) {
      close(fd);
      continue;
    }
    fds.push_back(fd);
    sent.push_back(0);
  }
  std::vector<char> chunk(65536, 'x');
  // Runs until a full second passes in which no connection takes a byte; each pass with progress
  // restarts that second. The memory is therefore measured once the helper has taken what it will.
  for (auto quiet = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - quiet < std::chrono::seconds(1);) {
    bool progress = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      // 1048575 bytes, one short of the announced message: fifteen chunks of 65536 and a last one
      // of 65535. No message ever becomes complete.
      const size_t all = (1u << 20) - 1;
      if (sent[i] >= all) continue;
      ssize_t n = send(fds[i], chunk.data(), std::min(chunk.size(), all - sent[i]), MSG_NOSIGNAL);
      if (n > 0) {
        sent[i] += static_cast<size_t>(n);
        progress = true;
      }
    }
    if (progress) quiet = std::chrono::steady_clock::now();
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const long during = residentKiB(m_pid);
  std::printf("helper resident memory: %ld KiB before, %ld KiB with 600 connections tried\n", before, during);
  // The limit is 32 MiB in KiB. Buffering 600 messages whole would take about 600 MiB, so the
  // check tells the two apart by a wide margin.
  EXPECT_LT(during - before, 32 * 1024);
  for (int fd : fds) close(fd);
  // Still serving the user it never stopped serving, and new connections once these are gone.
  EXPECT_EQ(m_client.call("isRunning"), kNo);
  ZvHelperClient later;
  bool connected = false;
  // The helper may need time to notice the closed connections, so connecting is tried up to 600
  // times with 50 ms between tries, about 30 seconds of waiting.
  for (int i = 0; i < 600 && !connected; ++i) {
    connected = later.connect(ZvHelperSocketPath(kZupPatchmateService), kZupPatchmateProtocol);
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(connected);
}

// The helper tree below the test's root: every regular file with its contents (the
// receipt's install date left out).
std::map<std::string, std::string> installedState(const std::string &root) {
  std::map<std::string, std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = e.path().string().substr(root.size());
    // The packages compared here do not carry the keyring, so it says nothing about which version
    // is installed.
    if (rel == "/usr/share/zorivane2/update/keyring.gpg") continue;
    std::string text = readFile(e.path().string());
    // The receipt is parsed and written out again without its date, because two installs of the
    // same version at different times would otherwise never compare equal.
    if (rel.find("/receipts/") != std::string::npos) {
      ZvPlistValue receipt;
      ZvPlistParse(text.data(), text.size(), &receipt);
      receipt.remove("InstallDate");
      std::vector<uint8_t> bytes;
      ZvPlistSerialize(receipt, ZvPlistFormat::XML, &bytes);
      text.assign(bytes.begin(), bytes.end());
    }
    out[rel] = text;
  }
  return out;
}

// An install of version 2 over version 1, killed at each of its file operations (cleanly,
// and with the write at that point half done), then the next run: every time either
// version 1 or version 2 is there whole, receipt included, and nothing else is left.
TEST_F(PatchmateTest, EveryCrashPointOfAnInstallLeavesOneWholeVersion) {
  if (!ZvCrashPointsAvailable()) GTEST_SKIP() << "no crash points on this machine";
  const std::string share = m_dir + "/v1/payload/usr/share/zorivane2/";
  writeFile(share + "a", "a1");
  writeFile(share + "b", "b1");
  writeFile(share + "c", "c1");
  std::string v1 = makePackage(m_dir + "/v1", "V1.pkg", "None", "1");
  const std::string share2 = m_dir + "/v2/payload/usr/share/zorivane2/";
  writeFile(share2 + "a", "a2");
  writeFile(share2 + "b", "b2");
  // Between them the packages cover the different changes: a and b are replaced, c is no longer
  // carried, d is new, and e/f needs a new folder.
  writeFile(share2 + "d", "d2");
  writeFile(share2 + "e/f", "f2");
  std::string v2 = makePackage(m_dir + "/v2", "V2.pkg", "None", "2");
  const std::string pkginstall = ZV_PKGINSTALL;
  auto run = [&](const std::string &pkg) {
    std::string out;
    return ZvRunProgram({pkginstall, "-verboseR", "-pkg", pkg, "-target", "/"}, &out);
  };
  // The states to be found: after a whole install of each version. What version 1's install
  // wrote is kept aside: before each point it is copied back in place of a new install.
  ASSERT_EQ(run(v1), 0);
  const auto oldState = installedState(m_root);
  const std::string kept = m_dir + "/v1-installed";
  const char *written[] = {"/usr/share/zorivane2/a", "/usr/share/zorivane2/b", "/usr/share/zorivane2/c", "/var"};
  for (const char *path : written) {
    fs::create_directories(fs::path(kept + path).parent_path());
    fs::copy(m_root + path, kept + path, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  ASSERT_EQ(run(v2), 0);
  const auto newState = installedState(m_root);
  // If both states were equal, the comparisons after each crash could not tell the versions apart.
  ASSERT_NE(oldState, newState);
  // Removes what either version may have placed and the .zvpkg leftovers of a broken install, then
  // copies version 1 back. The final check matters because a remnant of one crash would be blamed
  // on the next; its failure leaves just this lambda, but still fails the test.
  auto restoreOld = [&] {
    for (const char *folder : {"/usr/share/zorivane2/a", "/usr/share/zorivane2/b", "/usr/share/zorivane2/c",
                               "/usr/share/zorivane2/d", "/usr/share/zorivane2/e", "/var"})
      fs::remove_all(m_root + folder);
    for (const auto &e : fs::directory_iterator(m_root + "/usr/share/zorivane2"))
      if (e.path().filename().string().rfind(".zvpkg", 0) == 0) fs::remove(e.path());
    for (const char *path : written)
      fs::copy(kept + path, m_root + path, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ASSERT_EQ(installedState(m_root), oldState);
  };
  restoreOld();
  ZvCrashPlan plan;
  plan.argv = {pkginstall, "-verboseR", "-pkg", v2, "-target", "/"};
  plan.watched = {m_root + "/"};
  plan.outputPath = m_dir + "/crash.log";
  // A run with no crash point set, to learn how many file operations an install makes. The count
  // must exceed 20, so that a run in which hardly anything was watched cannot pass as a test.
  ZvCrashResult whole = ZvRunWithCrashPoint(plan);
  ASSERT_TRUE(whole.started);
  ASSERT_EQ(whole.exitStatus, 0);
  ASSERT_GT(whole.operations, 20u);
  int oldWhole = 0, newWhole = 0, mixed = 0, tried = 0;
  for (bool torn : {false, true}) {
    for (uint32_t n : ZvCrashPointsToTry(whole)) {
      restoreOld();
      plan.crashAt = n;
      plan.torn = torn;
      ZvCrashResult r = ZvRunWithCrashPoint(plan);
      // If the process was not killed, the install simply finished, and the state after it would
      // prove nothing about recovery.
      ASSERT_TRUE(r.crashed) << n;
      ++tried;
      // The next run: a recovery, or at one point in three the next install itself.
      if (n % 3 == 0) {
        ASSERT_EQ(run(v2), 0) << r.last;
        EXPECT_EQ(installedState(m_root), newState) << r.last;
        continue;
      }
      // Else the helper's start alone: it answers once the broken install is finished or undone.
      startHelper({{"ZORIVANE2_HELPER_SLICE_MS", "60000"}});
      m_client.close();
      ZvStopChild(m_pid);
      m_pid = -1;
      auto state = installedState(m_root);
      if (state == oldState) {
        ++oldWhole;
      } else if (state == newState) {
        ++newWhole;
      } else {
        ++mixed;
        ADD_FAILURE() << "mixed state after a crash at " << r.last;
      }
    }
  }
  // Both outcomes have to occur: early crashes should be undone and late ones finished. If one
  // count stayed at 0, the points tried would not have reached both sides of that change.
  EXPECT_GT(oldWhole, 0);
  EXPECT_GT(newWhole, 0);
  std::printf("install crash points: %d tried, %d left version 1 whole, %d version 2 whole after the helper's start "
              "alone, %d installed again; %d mixed\n",
              tried, oldWhole, newWhole, tried - oldWhole - newWhole - mixed, mixed);
}

}  // namespace
