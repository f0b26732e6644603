/*
 * Exercises the installation of a single entry without the controller or a web server. The fixture
 * builds a package, zips it, and wraps it in an entry with hashes and a signed list; install then
 * checks the download, unpacks it and hands it to a helper process that writes below a temporary
 * root. Refusals are tested at the checks, in the package installer and in the helper. The dl
 * folder holds just the download, so that anything left from unpacking can be noticed there. The
 * last test needs none of this and feeds installer output straight to the line parser.
 */
#include "ZupInstallSupport.h"
#include "ZupPatchmate.h"
#include "ZvSpawnActivated.h"
#include "ZvUpdateTestKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string &path, const std::string &text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string, so a comparison with the expected content fails instead
// of throwing.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stages and progress reports are kept apart, so a test can compare the exact order of the stages
// however many reports come between them.
struct Recorder : ZupInstallDelegate {
  std::vector<std::string> calls;
  std::vector<ZvPlistValue> progress;
  void entryDidBeginExtracting() override { calls.push_back("beginExtract"); }
  void entryDidFailToExtract() override { calls.push_back("failExtract"); }
  void entryDidBeginInstalling() override { calls.push_back("beginInstall"); }
  void entryDidFinishInstalling() override { calls.push_back("finishInstall"); }
  void entryDidFailToInstall() override { calls.push_back("failInstall"); }
  void entryProgressInfo(const ZvPlistValue &p) override { progress.push_back(p); }
};

class ZupInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zupi-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_root = m_dir + "/root";
    setenv("ZORIVANE2_SYSROOT", m_root.c_str(), 1);
    setenv("ZORIVANE2_HOME", (m_dir + "/home").c_str(), 1);
    setenv("ZORIVANE2_AUTHORIZER", "allow", 1);
    fs::create_directories(m_root + "/run/zorivane2");
    fs::create_directories(m_dir + "/dl");
    ASSERT_TRUE(m_key.create(m_dir));
  }
  // The helper must end before the folder with its root and log is removed. The error_code form
  // keeps a failed removal from throwing.
  void TearDown() override {
    ZvStopChild(m_pid);
    m_key.stop();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
    for (const char *v : {"ZORIVANE2_SYSROOT", "ZORIVANE2_HOME", "ZORIVANE2_AUTHORIZER"}) unsetenv(v);
  }
  // Called only by tests that expect to get as far as the helper. A failed ASSERT leaves this
  // function, not the test that called it.
  void startHelper() {
    int fd = ZvHelperListenAt(ZvHelperSocketPath(kZupPatchmateService));
    ASSERT_GE(fd, 0);
    m_pid = ZvSpawnActivated(ZV_PATCHMATE, fd, m_dir + "/helper.log");
    close(fd);
  }
  // A package in <dir>/pkg: payload files given as (path below the root, content).
  std::string makePackage(const std::string &name, const std::vector<std::pair<std::string, std::string>> &files,
                          const std::string &restart) {
    // Starts from an empty folder, so files of an earlier package cannot slip into this one.
    fs::remove_all(m_dir + "/pkg");
    writeFile(m_dir + "/pkg/Manifest.plist",
              "<plist version=\"1.0\"><dict><key>Identifier</key><string>jp.pellavorni.Zorivane2.dict</string>"
              "<key>Version</key><string>2</string><key>RestartAction</key><string>" + restart + "</string></dict></plist>");
    for (const auto &f : files) writeFile(m_dir + "/pkg/payload/" + f.first, f.second);
    // Built outside dl, which must contain nothing but the download.
    std::string pkg = m_dir + "/build/" + name;
    fs::create_directories(m_dir + "/build");
    EXPECT_EQ(std::system(("tar -C '" + m_dir + "/pkg' -cf '" + pkg + "' Manifest.plist payload").c_str()), 0);
    return pkg;
  }
  // A zip of the given members (name, file to take it from).
  std::string makeZip(const std::string &name, const std::vector<std::pair<std::string, std::string>> &members) {
    // The zip's path is passed as an argument, but member names and source paths are pasted into
    // quoted Python strings, so they must not contain a single quote or a backslash.
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
    // ZipInfo keeps names as given (write() would strip a leading '/').
    for (const auto &m : members)
      script += "z.writestr(zipfile.ZipInfo('" + m.first + "'), open('" + m.second + "','rb').read())\n";
    script += "z.close()\n";
    writeFile(m_dir + "/zip.py", script);
    std::string zip = m_dir + "/dl/" + name;
    EXPECT_EQ(std::system(("python3 '" + m_dir + "/zip.py' '" + zip + "'").c_str()), 0);
    return zip;
  }
  // The entry and its signed list; hashes of the download and of the named files.
  ZupEntryInstaller installer(ZvPlistValue entry, const std::string &download, const std::vector<std::string> &files,
                              bool sign = true) {
    std::string hashes;
    // The key is the bare file name, so a package from build/Dict.pkg is listed as "Dict.pkg", its
    // name inside the zip.
    for (const std::string &f : files) hashes += "<key>" + fs::path(f).filename().string() + "</key><string>" +
                                                ZvSha256File(f) + "</string>";
    entry.set("identifier", ZvPlistValue::string("jp.pellavorni.Zorivane2.dict"));
    entry.set("name", ZvPlistValue::string("Dictionary"));
    entry.set("downloadURL", ZvPlistValue::string("https://example.invalid/" + fs::path(download).filename().string()));
    // Taken from the file as it is now; a change to the download after this call no longer matches
    // the entry.
    entry.set("sha256", ZvPlistValue::string(ZvSha256File(download)));
    ZvPlistValue hashDict;
    // Without files this parses to an empty dictionary, so fileHashes is present in every entry.
    std::string wrapped = "<plist version=\"1.0\"><dict>" + hashes + "</dict></plist>";
    ZvPlistParse(wrapped.data(), wrapped.size(), &hashDict);
    entry.set("fileHashes", hashDict);
    ZvPlistValue info = ZvPlistValue::dictionary();
    info.set("zup_identifier", ZvPlistValue::string("zorivane_software_update"));
    info.set("zup_format", ZvPlistValue::integer(1));
    info.set("zup_expires", ZvPlistValue::date(ZvTestExpirySeconds()));
    info.set("zup_entries", ZvPlistValue::array({entry}));
    std::vector<uint8_t> list;
    ZvPlistSerialize(info, ZvPlistFormat::XML, &list);
    // With sign false the signature comes from the same key but covers other bytes, so only the
    // match with the list is broken.
    std::vector<uint8_t> signature = m_key.sign(sign ? list : ZvTestBytes("another list"));
    return ZupEntryInstaller(entry, download, list, signature);
  }

  std::string m_dir, m_root;
  ZvTestSigningKey m_key;
  pid_t m_pid = -1;
  const std::vector<uint8_t> m_auth = std::vector<uint8_t>(32, 7);
};

// The empty packagePath leaves it to the installer to find the package in the unpacked zip.
TEST_F(ZupInstallTest, ZippedPackageInstalledThroughTheHelperAsksForARestart) {
  std::string pkg = makePackage("Dict.pkg", {{"usr/share/zorivane2/Dictionaries/new.dic", "words"}}, "RequireRestart");
  std::string zip = makeZip("Dict.pkg.zip", {{"Dict.pkg", pkg}});
  ZvPlistValue entry = ZvPlistValue::dictionary();
  entry.set("packagePath", ZvPlistValue::string(""));
  ZupEntryInstaller item = installer(entry, zip, {pkg});
  item.packageInstallerPath = ZV_PKGINSTALL;
  startHelper();
  Recorder recorder;
  ASSERT_TRUE(item.install(&recorder, m_auth)) << (item.error() ? item.error()->recoverySuggestion : "");
  EXPECT_EQ(item.status(), 4);
  EXPECT_TRUE(item.requireReboot());
  EXPECT_EQ(readFile(m_root + "/usr/share/zorivane2/Dictionaries/new.dic"), "words");
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"beginExtract", "beginInstall", "finishInstall"}));
  // Reports without a value leave this untouched, so it ends as the last number reported, which
  // has to be 100.
  double last = -1;
  ASSERT_FALSE(recorder.progress.empty());
  for (const ZvPlistValue &p : recorder.progress)
    if (const ZvPlistValue *v = p.get("value")) v->numberValue(&last);
  EXPECT_EQ(last, 100.0);
  EXPECT_TRUE(item.temporaryPath().empty());
  EXPECT_EQ(fs::directory_iterator(m_dir + "/dl")->path(), zip);  // the unpacked folder is gone
}

// Hashes and signature are all correct here, so the refusal comes from the package installer
// because of the payload path. Its error line has to reach the user as the recovery suggestion,
// and status 2 lets the entry be tried again.
TEST_F(ZupInstallTest, ErrorLineFromTheInstallerReturnsTheEntryToDownloaded) {
  std::string pkg = makePackage("Bad.pkg", {{"etc/passwd", "x"}}, "None");
  std::string zip = makeZip("Bad.zip", {{"Bad.pkg", pkg}});
  ZvPlistValue entry = ZvPlistValue::dictionary();
  entry.set("packagePath", ZvPlistValue::string("Bad.pkg"));
  ZupEntryInstaller item = installer(entry, zip, {pkg});
  item.packageInstallerPath = ZV_PKGINSTALL;
  startHelper();
  Recorder recorder;
  EXPECT_FALSE(item.install(&recorder, m_auth));
  EXPECT_EQ(item.status(), 2);
  ASSERT_TRUE(item.error());
  EXPECT_EQ(item.error()->description, "kSTR_FailedToInstall");
  EXPECT_EQ(item.error()->recoverySuggestion, "refused member payload/etc/passwd");
  EXPECT_FALSE(fs::exists(m_root + "/etc/passwd"));
}

TEST_F(ZupInstallTest, RefusedBeforeTheHelperIsReached) {
  // No helper runs: a refusal here must come from the checks, not from a failed exchange.
  std::string pkg = makePackage("Dict.pkg", {{"usr/share/zorivane2/x", "x"}}, "None");
  writeFile(m_dir + "/x", "outside");
  // Each case breaks one thing: flip damages the zip after hashing, sign false breaks the
  // signature, and the last two add a member whose name leads out of the unpacking folder while
  // hashes and signature remain right.
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> members;
    bool sign, flip;
    const char *suggestion;
  } cases[] = {
      {"flipped byte", {{"Dict.pkg", pkg}}, true, true, "kSTR_UntrustedUpdate"},
      {"unsigned list", {{"Dict.pkg", pkg}}, false, false, "kSTR_UntrustedUpdate"},
      {"../x member", {{"Dict.pkg", pkg}, {"../x", m_dir + "/x"}}, true, false, "kSTR_CouldNotExtractDiskImage"},
      {"/x member", {{"Dict.pkg", pkg}, {"/tmp/x", m_dir + "/x"}}, true, false, "kSTR_CouldNotExtractDiskImage"},
  };
  for (const Case &c : cases) {
    std::string zip = makeZip("Dict.pkg.zip", c.members);
    ZvPlistValue entry = ZvPlistValue::dictionary();
    entry.set("packagePath", ZvPlistValue::string("Dict.pkg"));
    ZupEntryInstaller item = installer(entry, zip, {pkg}, c.sign);
    item.packageInstallerPath = ZV_PKGINSTALL;
    if (c.flip) {
      std::string bytes = readFile(zip);
      // Flipping one bit always changes the byte, so the file's hash differs from the one in the
      // signed list.
      bytes[bytes.size() / 2] ^= 1;
      writeFile(zip, bytes);
    }
    EXPECT_FALSE(item.install(nullptr, m_auth)) << c.what;
    EXPECT_EQ(item.status(), 2) << c.what;
    ASSERT_TRUE(item.error()) << c.what;
    EXPECT_EQ(item.error()->recoverySuggestion, c.suggestion) << c.what;
    EXPECT_EQ(fs::directory_iterator(m_dir + "/dl")->path(), zip) << c.what;  // nothing unpacked left
    // The next case must find dl empty again before it writes its own zip.
    fs::remove(zip);
  }
  EXPECT_FALSE(fs::exists(m_dir + "/../x"));
}

// With installPath and no packagePath the download itself is copied. One helper serves both
// targets, the refused one first, so a refusal must not keep it from handling the next request.
TEST_F(ZupInstallTest, CopyFilesEntryCopiesTheDownloadIntoAProductFolderOnly) {
  writeFile(m_dir + "/dl/table.plist", "<plist/>");
  startHelper();
  for (const auto &[target, accepted] : std::vector<std::pair<std::string, bool>>{
           {m_root + "/etc/elsewhere", false}, {m_root + "/usr/share/zorivane2/tables", true}}) {
    ZvPlistValue entry = ZvPlistValue::dictionary();
    entry.set("installPath", ZvPlistValue::string(target));
    ZupEntryInstaller item = installer(entry, m_dir + "/dl/table.plist", {});
    EXPECT_EQ(item.install(nullptr, m_auth), accepted) << target;
    EXPECT_EQ(fs::exists(target + "/table.plist"), accepted) << target;
    if (!accepted) {
      EXPECT_EQ(item.error()->recoverySuggestion, "\"Dictionary\"");
    }
  }
}

// Pins down the contract of the buffer: complete lines are taken off its front, and an unfinished
// tail stays for the caller to append to.
TEST(ZupInstallProgress, LinesParseOnlyWhenComplete) {
  struct Recording : ZupInstallDelegate {
    std::vector<ZvPlistValue> progress;
    void entryProgressInfo(const ZvPlistValue &p) override { progress.push_back(p); }
  };
  ZupEntryInstaller item(ZvPlistValue::dictionary(), "", {}, {});
  Recording recording;
  // install is not called here, so the delegate has to be set by hand.
  item.setDelegate(&recording);
  std::string buffer;
  ZupInstallError error;
  buffer += "installer:%5";
  EXPECT_TRUE(item.installProgress(buffer, &error));
  EXPECT_EQ(buffer, "installer:%5");
  EXPECT_TRUE(recording.progress.empty());
  // Joined with the kept tail the line reads "installer:%50.5", so the report is 50.5; parsing the
  // first piece early would have given 5.
  buffer += "0.5\ninstaller:PHA";
  EXPECT_TRUE(item.installProgress(buffer, &error));
  EXPECT_EQ(buffer, "installer:PHA");
  ASSERT_EQ(recording.progress.size(), 1u);
  EXPECT_EQ(*recording.progress[0].get("value"), ZvPlistValue::real(50.5));
  // Completes the kept "installer:PHA" and adds two more lines, so one report becomes four. PHASE
  // and STATUS lines both arrive under the key "status".
  buffer += "SE:Writing\ninstaller:STATUS:x\nshort\n";
  EXPECT_TRUE(item.installProgress(buffer, &error));
  EXPECT_EQ(buffer, "");
  ASSERT_EQ(recording.progress.size(), 4u);
  EXPECT_EQ(*recording.progress[1].get("status"), ZvPlistValue::string("Writing"));
  EXPECT_EQ(*recording.progress[2].get("status"), ZvPlistValue::string("x"));
  EXPECT_EQ(recording.progress[3], ZvPlistValue::dictionary());  // unrecognised: an empty report

  // An invalid line does not stop the parser, which goes on to the Error line; that one stops it
  // at once, so the 20 after it is not read.
  buffer = "installer: invalid package\ninstaller:%10\ninstaller: Error disk full\ninstaller:%20\n";
  EXPECT_FALSE(item.installProgress(buffer, &error));
  EXPECT_EQ(error.recoverySuggestion, "disk full");  // the error line's text wins
  EXPECT_EQ(buffer, "installer: Error disk full\ninstaller:%20\n");  // left at the error line

  buffer = "installer: invalid package\ninstaller:%10\n";
  // Cleared so that "disk full" from the previous call cannot be mistaken for a new result.
  error = {};
  // With no Error line the whole buffer is consumed, yet the call still fails with the text of the
  // invalid line.
  EXPECT_FALSE(item.installProgress(buffer, &error));
  EXPECT_EQ(error.recoverySuggestion, "invalid package");
  EXPECT_EQ(buffer, "");
}

}  // namespace
