#include "ZupPatchmate.h"
#include "ZvSpawnActivated.h"
#include "ZvUpdateTestKeys.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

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

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char *const kManifest =
    "<plist version=\"1.0\"><dict><key>Identifier</key><string>jp.pellavorni.Zorivane2.dict</string>"
    "<key>Version</key><string>2</string><key>RestartAction</key><string>%s</string></dict></plist>";

// A package: Manifest.plist first, then the payload folder given.
std::string makePackage(const std::string &dir, const std::string &name, const std::string &restart) {
  char manifest[512];
  std::snprintf(manifest, sizeof manifest, kManifest, restart.c_str());
  writeFile(dir + "/Manifest.plist", manifest);
  std::string pkg = dir + "/../" + name;
  std::string cmd = "tar -C '" + dir + "' -cf '" + pkg + "' Manifest.plist payload";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return fs::weakly_canonical(pkg).string();
}

class PatchmateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/patch-XXXXXX";
    m_dir = mkdtemp(tmpl);
    m_root = m_dir + "/root";
    setenv("ZORIVANE2_SYSROOT", m_root.c_str(), 1);
    setenv("ZORIVANE2_HOME", (m_dir + "/home").c_str(), 1);
    setenv("ZORIVANE2_AUTHORIZER", "allow", 1);
    fs::create_directories(m_root + "/run/zorivane2");
    ASSERT_TRUE(m_key.create(m_dir));
  }
  void TearDown() override {
    ZvStopChild(m_pid);
    m_key.stop();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
    for (const char *v : {"ZORIVANE2_SYSROOT", "ZORIVANE2_HOME", "ZORIVANE2_AUTHORIZER"}) unsetenv(v);
  }
  void startHelper(std::vector<std::pair<std::string, std::string>> env = {}) {
    int fd = ZvHelperListenAt(ZvHelperSocketPath(kZupPatchmateService));
    ASSERT_GE(fd, 0);
    m_pid = ZvSpawnActivated(ZV_PATCHMATE, fd, m_dir + "/helper.log", env);
    close(fd);
    ASSERT_TRUE(m_client.connect(ZvHelperSocketPath(kZupPatchmateService), kZupPatchmateProtocol));
  }
  // A signed list with one entry whose file hashes are those of files.
  void signList(const std::vector<std::string> &files) {
    std::string hashes;
    for (const std::string &f : files)
      hashes += "<key>" + fs::path(f).filename().string() + "</key><string>" + ZvSha256File(f) + "</string>";
    std::string list =
        "<plist version=\"1.0\"><dict><key>zup_identifier</key><string>zorivane_software_update</string>"
        "<key>zup_format</key><integer>1</integer><key>zup_entries</key><array><dict>"
        "<key>identifier</key><string>jp.pellavorni.Zorivane2.dict</string><key>fileHashes</key><dict>" +
        hashes + "</dict></dict></array></dict></plist>";
    m_list = ZvTestBytes(list);
    m_signature = m_key.sign(m_list);
    ASSERT_FALSE(m_signature.empty());
  }
  ZvPlistValue::Array trust() const {
    return {ZvPlistValue::data(m_list), ZvPlistValue::data(m_signature),
            ZvPlistValue::string("jp.pellavorni.Zorivane2.dict")};
  }
  std::optional<ZvPlistValue> startInstall(const std::string &pkg) {
    ZvPlistValue::Array args{ZvPlistValue::array({ZvPlistValue::string("-verboseR"), ZvPlistValue::string("-pkg"),
                                                  ZvPlistValue::string(pkg), ZvPlistValue::string("-target"),
                                                  ZvPlistValue::string("/")}),
                             ZvPlistValue::data(ZvPlistValue::Data(32))};
    for (ZvPlistValue &v : trust()) args.push_back(v);
    return m_client.call("startInstall:authorizationExtData:", args);
  }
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
      if (!data || !data->dataValue() || data->dataValue()->empty()) break;
      output->append(data->dataValue()->begin(), data->dataValue()->end());
    }
    int64_t status = -99;
    std::optional<ZvPlistValue> r = m_client.call("terimateInstall", {}, 10000);
    if (r) r->integerValue(&status);
    return static_cast<int>(status);
  }

  std::string m_dir, m_root;
  ZvTestSigningKey m_key;
  ZvHelperClient m_client;
  std::vector<uint8_t> m_list, m_signature;
  pid_t m_pid = -1;
};

const ZvPlistValue kYes = ZvPlistValue::boolean(true), kNo = ZvPlistValue::boolean(false);

TEST_F(PatchmateTest, InstallsASignedPackageOnceAndRefusesASecondStartWhileBusy) {
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/Dictionaries/new.dic", "dictionary");
  std::string pkg = makePackage(m_dir + "/pkg", "Dict.pkg", "None");
  signList({pkg});
  startHelper();
  ASSERT_EQ(startInstall(pkg), kYes);
  EXPECT_EQ(startInstall(pkg), kNo);
  EXPECT_EQ(m_client.call("isRunning").has_value(), true);
  std::string output;
  EXPECT_EQ(finish(&output), 0);
  EXPECT_NE(output.find("installer:PHASE:インストールを準備中...\n"), std::string::npos);
  EXPECT_NE(output.find("installer:%100.000000\n"), std::string::npos);
  EXPECT_EQ(readFile(m_root + "/usr/share/zorivane2/Dictionaries/new.dic"), "dictionary");
  EXPECT_TRUE(fs::exists(ZvReceiptPath("jp.pellavorni.Zorivane2.dict")));
  EXPECT_EQ(m_client.call("readOutput"), ZvPlistValue());  // no task: nil
  m_client.close();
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
  std::vector<uint8_t> good = m_signature;
  m_signature = m_key.sign(ZvTestBytes("something else"));
  EXPECT_EQ(startInstall(pkg), kNo);  // the signature is not the list's
  m_signature = good;
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/x", "changed");
  std::string changed = makePackage(m_dir + "/pkg", "Dict.pkg", "None");
  EXPECT_EQ(startInstall(changed), kNo);  // hash differs
  EXPECT_FALSE(fs::exists(m_root + "/usr/share/zorivane2/x"));
}

TEST_F(PatchmateTest, UnauthorizedPeerStartsNothing) {
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/x", "x");
  std::string pkg = makePackage(m_dir + "/pkg", "Dict.pkg", "None");
  signList({pkg});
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
  EXPECT_EQ(startCopy(files, m_root + "/etc/elsewhere"), kNo);
  EXPECT_EQ(startCopy(files, m_root + "/usr/share/zorivane2/../../../etc"), kNo);
  EXPECT_EQ(startCopy(files, m_root + "/usr/share/zorivane2/file"), kNo);
  ASSERT_EQ(startCopy(files, m_root + "/usr/share/zorivane2/dest"), kYes);
  std::string output;
  EXPECT_EQ(finish(&output), 0);
  EXPECT_EQ(readFile(m_root + "/usr/share/zorivane2/dest/a.txt"), "new a");  // replaced
  EXPECT_EQ(readFile(m_root + "/usr/share/zorivane2/dest/b.txt"), "bbbb");   // created
  EXPECT_NE(output.find("installer:PHASE:ファイルを書き込み中...a.txt\ninstaller:%0.000000\n"), std::string::npos);
  EXPECT_NE(output.find("installer:PHASE:ファイルを書き込み中...\ninstaller:%100.000000\n"
                        "installer:PHASE:インストールを終了中...\n"),
            std::string::npos);
  EXPECT_EQ(fs::exists(m_dir + "/src/a.txt"), true);  // copied from, not moved
}

TEST_F(PatchmateTest, ExitsAfterAnIdleSliceAndWithoutASocket) {
  startHelper({{"ZORIVANE2_HELPER_SLICE_MS", "200"}});
  EXPECT_EQ(ZvWaitExit(m_pid, 5000), 0);
  m_pid = ZvSpawnActivated(ZV_PATCHMATE, -1, m_dir + "/nosocket.log");
  EXPECT_EQ(ZvWaitExit(m_pid, 5000), 1);
  m_pid = -1;
}

TEST_F(PatchmateTest, PackageInstallerRefusesMembersOutsideItsFolders) {
  struct Case {
    const char *what;
    std::string setup;  // shell commands run in the payload's folder
  } cases[] = {
      {"outside the product folders", "mkdir -p etc && echo x > etc/passwd"},
      {"a link", "mkdir -p usr/share/zorivane2 && ln -s /etc/passwd usr/share/zorivane2/link"},
  };
  for (const Case &c : cases) {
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
    EXPECT_EQ(out, action + "\n");
  }
}

}  // namespace
