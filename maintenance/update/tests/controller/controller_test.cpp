/*
 * Drives the update controller from launch to quit, with a view that records its calls in place of
 * the real window, a loopback web server for downloads and, for installs, a helper process started
 * on a listening socket. The fixture points the program's root, home, runtime and temporary
 * folders into one fresh folder through environment variables, so what a test reads back was
 * written during that test. A typical test publishes a list, launches, and runs the main loop
 * until the view has recorded what is awaited or a time limit passes; the assertions that follow
 * decide. The list's address has to be in the preferences before launch. The last tests call the
 * notice queue, the release notes and the help address without a list.
 */
#include "Votra/VoFileDefaults.h"
#include "Votra/VoPreferences.h"
#include "ZupPatchmate.h"
#include "ZupUpdateController.h"
#include "ZvBundle.h"
#include "ZvDistributedNotification.h"
#include "ZvRunLoop.h"
#include "ZvSpawnActivated.h"
#include "ZvUpdateTestKeys.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Parent folders are made first because an ofstream does not create them; a file already there is
// replaced.
void writeFile(const std::string &path, const std::string &text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A loopback web server on a folder (python3 -m http.server); port 0 picks a free one.
class HttpServer {
 public:
  // The port is learnt from the server's own first output line: the child's standard output goes
  // into a pipe, and the parent reads up to the newline. That line is printed once the socket
  // listens, so after a true return a request can connect. If python3 cannot be run, the pipe
  // closes with nothing in it and the result is false.
  bool start(const std::string &folder) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(fds[1], 1);
      // Standard error carries the server's request log, which would otherwise mix with the test
      // output.
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      // Without -u Python would hold the line back in its buffer, because a pipe is not a
      // terminal, and the parent's read would block.
      execlp("python3", "python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder.c_str(), "0",
             static_cast<char *>(nullptr));
      // Reached only when exec fails. _exit ends the child without running the exit handlers it
      // inherited from the test process.
      _exit(127);
    }
    // The parent's copy of the write end must go, or read would never see the end of the pipe when
    // the child dies early.
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    size_t at = line.find("port ");
    if (at == std::string::npos) return false;
    // Five characters skip "port " itself; atoi stops at the first non-digit, so "port 40123 ("
    // gives 40123.
    m_port = std::atoi(line.c_str() + at + 5);
    return m_port > 0;
  }
  ~HttpServer() { ZvStopChild(m_pid); }
  std::string url(const std::string &name) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
};

// Counts and keeps what the controller asks of its view, and presses the button with index answer
// on each alert. With the default 0 that is the first button.
struct RecordingView : ZupUpdateView {
  std::vector<ZupAlert> alerts;
  int windows = 0, checkSheets = 0;
  bool quitted = false;
  int answer = 0;  // the button pressed on every alert
  void showCheckSheet() override { ++checkSheets; }
  void showWindow() override { ++windows; }
  // The answer is taken when the alert appears but delivered through the loop, so the controller
  // gets it after showAlert has returned, as with a real user.
  void showAlert(const ZupAlert &alert, std::function<void(int)> done) override {
    alerts.push_back(alert);
    int a = answer;
    // Answered on the loop, unless the test (and its controller) ended before.
    ZvRunLoop::main().post([done, a, alive = std::weak_ptr<bool>(m_alive)] {
      if (alive.lock()) done(a);
    });
  }
  // The view holds the only lasting reference. Once the view is destroyed, lock() in a still
  // queued answer gives null and done is not called.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  void quit() override { quitted = true; }
  void openURL(const std::string &url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

// Counts the requests instead of restarting the machine. The counter belongs to the test, because
// the controller takes ownership of the restarter; returning true reports the restart as accepted.
struct FakeRestarter : ZupRestarter {
  int *calls;
  explicit FakeRestarter(int *c) : calls(c) {}
  bool restartSystem(std::string *) override {
    ++*calls;
    return true;
  }
};

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zupc-XXXXXX";
    m_dir = mkdtemp(tmpl);
    setenv("ZORIVANE2_SYSROOT", (m_dir + "/root").c_str(), 1);
    setenv("ZORIVANE2_HOME", (m_dir + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_dir + "/run").c_str(), 1);
    setenv("TMPDIR", (m_dir + "/tmp").c_str(), 1);
    setenv("ZORIVANE2_AUTHORIZER", "allow", 1);
    fs::create_directories(m_dir + "/run");
    // The XDG rules want the runtime folder open to its owner alone, which is mode 0700.
    fs::permissions(m_dir + "/run", fs::perms::owner_all);
    fs::create_directories(m_dir + "/tmp");
    fs::create_directories(m_dir + "/root/run/zorivane2");
    fs::create_directories(m_dir + "/www");
    // A failed assertion here skips the test body, but TearDown still runs and cleans up.
    ASSERT_TRUE(m_server.start(m_dir + "/www"));
  }
  void TearDown() override {
    // The helper is stopped before the folder is removed, since its log and the root it installs
    // into are in there.
    ZvStopChild(m_helper);
    m_key.stop();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
    // The environment belongs to the whole process, so these would otherwise outlast the test and
    // point at a deleted folder.
    for (const char *v : {"ZORIVANE2_SYSROOT", "ZORIVANE2_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "ZORIVANE2_AUTHORIZER"})
      unsetenv(v);
  }
  // Takes the XML of zero or more entry dictionaries; an empty string gives a well-formed list
  // with an empty array. The list is written without a signature: a test that installs from it has
  // to sign the finished file itself.
  void publishList(const std::string &entries) {
    writeFile(m_dir + "/www/UpdateInfo.xml",
              "<plist version=\"1.0\"><dict><key>zup_identifier</key><string>zorivane_software_update</string>"
              "<key>zup_expires</key><date>" + ZvTestExpiryText() + "</date>"
              "<key>zup_format</key><integer>1</integer><key>zup_entries</key><array>" + entries +
                  "</array></dict></plist>");
    VoPreferences(kVoInputMethodDomain).setValue("update_checkURL", ZvPlistValue::string(m_server.url("UpdateInfo.xml")));
  }

  std::string m_dir;
  HttpServer m_server;
  ZvTestSigningKey m_key;
  pid_t m_helper = -1;
};

// With -AUTO and nothing to install the user must see nothing at all: no window, check sheet or
// alert. The run still leaves its traces, a stored date and a notification.
TEST_F(ControllerTest, AutoCheckWithNothingApplicableRecordsTheDateNotifiesAndQuitsUnseen) {
  publishList("");
  bool notified = false;
  ZvDistributedNotificationCenter::Id observer = ZvDistributedNotificationCenter::defaultCenter().addObserver(
      kZupUpdateCheckNotification, [&](const std::string &, const ZvPlistValue &) { notified = true; });
  // The observer writes to a local variable by reference, while the center outlives the test.
  // Removing it in a destructor also covers an early return from a failed ASSERT.
  struct Remove {
    ZvDistributedNotificationCenter::Id id;
    ~Remove() { ZvDistributedNotificationCenter::defaultCenter().removeObserver(id); }
  } remove{observer};
  RecordingView view;
  ZupUpdateController controller(&view, nullptr);
  controller.launch({"-AUTO"});
  EXPECT_EQ(controller.checkMode(), 1);
  // Both conditions are awaited because the test does not rely on which of the two comes first.
  ZvRunLoop::main().runUntil([&] { return view.quitted && notified; }, std::chrono::seconds(20));
  EXPECT_TRUE(view.quitted);
  EXPECT_TRUE(notified);
  EXPECT_EQ(view.windows, 0);
  EXPECT_EQ(view.checkSheets, 0);
  EXPECT_TRUE(view.alerts.empty());
  VoPreferences prefs(kVoInputMethodDomain);
  prefs.reload();
  ASSERT_NE(prefs.valueForKey("update_lastDate"), nullptr);
  EXPECT_EQ(prefs.valueForKey("update_lastDate")->type(), ZvPlistValue::Type::Date);
}

// The program's start calls at the helper's socket, so that the service manager starts the
// helper, which finishes or undoes an install a crash broke off.
TEST_F(ControllerTest, LaunchCallsAtTheHelper) {
  publishList("");
  // The test itself owns the listening socket and starts no helper, so only the attempt to connect
  // is checked.
  int fd = ZvHelperListenAt(ZvHelperSocketPath(kZupPatchmateService));
  ASSERT_GE(fd, 0);
  RecordingView view;
  ZupUpdateController controller(&view, nullptr);
  controller.launch({"-auto"});
  // A listening socket becomes readable when a connection is waiting, even if nobody accepts it.
  // The main loop does not run during this wait, so the call must not depend on it.
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 20000), 1);
  ZvRunLoop::main().runUntil([&] { return view.quitted; }, std::chrono::seconds(20));
  close(fd);
}

// Runs the real program as a child while this process observes, so the notification has to cross a
// process boundary. The child gets the list's address from the preferences publishList wrote.
TEST_F(ControllerTest, AutoProgramRunNotifiesAnotherProcessAndExits) {
  publishList("<dict><key>identifier</key><string>x</string></dict>");  // not a valid entry: nothing applies
  bool notified = false;
  ZvDistributedNotificationCenter::Id observer = ZvDistributedNotificationCenter::defaultCenter().addObserver(
      kZupUpdateCheckNotification, [&](const std::string &, const ZvPlistValue &) { notified = true; });
  struct Remove {
    ZvDistributedNotificationCenter::Id id;
    ~Remove() { ZvDistributedNotificationCenter::defaultCenter().removeObserver(id); }
  } remove{observer};
  // The -1 stands where the install tests pass a listening socket; this program needs none. The
  // offscreen platform lets Qt start without a display.
  pid_t pid = ZvSpawnActivated(ZV_UPDATE, -1, m_dir + "/update.log", {{"QT_QPA_PLATFORM", "offscreen"}}, {"-AUTO"});
  // -2 means the child has not ended yet. Any other value is kept and ends the polling, so a
  // finished child is not waited for a second time.
  int status = -2;
  ZvRunLoop::main().runUntil(
      [&] {
        // Polled with a zero wait on each pass, so that the loop stays free to deliver the
        // notification.
        if (status == -2) status = ZvWaitExit(pid, 0);
        return notified && status != -2;
      },
      std::chrono::seconds(30));
  // After a timeout the child is still running and must not outlive the test; status stays -2 and
  // the check below fails with the program's log.
  if (status == -2) ZvStopChild(pid);
  std::ifstream log(m_dir + "/update.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(status, 0) << text.str();
  EXPECT_TRUE(notified);
  VoPreferences prefs(kVoInputMethodDomain);
  prefs.reload();
  EXPECT_NE(prefs.valueForKey("update_lastDate"), nullptr);
}

// A check that cannot reach the server keeps the date of the last check and says why in the
// user's words, with the support page on the second button.
TEST_F(ControllerTest, FailedCheckKeepsTheLastDateAndExplains) {
  // Nothing listens on this loopback port, so the connection is refused at once and the failure
  // has a definite reason to show.
  VoPreferences(kVoInputMethodDomain).setValue("update_checkURL", ZvPlistValue::string("http://127.0.0.1:1/List.xml"));
  RecordingView view;
  // Index 1 is the second button, the support page. The program must still quit after opening it.
  view.answer = 1;
  ZupUpdateController controller(&view, nullptr);
  controller.launch({});
  ZvRunLoop::main().runUntil([&] { return view.quitted; }, std::chrono::seconds(20));
  ASSERT_EQ(view.alerts.size(), 1u);
  EXPECT_EQ(view.alerts[0].message, "kSTR_CheckFailed");
  EXPECT_EQ(view.alerts[0].informative, "kSTR_CheckFailedCannotConnect");
  EXPECT_EQ(view.alerts[0].buttons, (std::vector<std::string>{"kBTN_OK", "kBTN_GotoSupportPage"}));
  EXPECT_EQ(view.opened, std::vector<std::string>{kZupSupportURL});
  VoPreferences prefs(kVoInputMethodDomain);
  prefs.reload();
  // The home folder is new and never held a date, so null shows that the failed check wrote none.
  EXPECT_EQ(prefs.valueForKey("update_lastDate"), nullptr);
  // Every reason has its text in the program's table.
  ZvBundle::setMainBundle(ZvBundle::bundleWithPath(ZV_UPDATE_BUNDLE));
  // A lookup that finds no text is recognised by getting the key back, so a reason without an
  // entry in the table fails here with its code.
  for (long code : {-1003L, -1004L, -1001L, -1005L, -1200L, -1000L, -1009L, -1L}) {
    std::string key = ZupCheckFailureReasonKey({kZvURLErrorDomain, code, "", ""});
    EXPECT_NE(ZupLocalizedString(key), key) << code;
  }
}

// The same empty list as in the automatic test, but the argument does not ask for automatic mode,
// so the result is told in an alert. Its only button, index 0, ends the program.
TEST_F(ControllerTest, InteractiveEmptyCheckOffersTerminate) {
  publishList("");
  RecordingView view;
  ZupUpdateController controller(&view, nullptr);
  controller.launch({"--other"});
  ZvRunLoop::main().runUntil([&] { return view.quitted; }, std::chrono::seconds(20));
  ASSERT_EQ(view.alerts.size(), 1u);
  EXPECT_EQ(view.alerts[0].message, "kSTR_SoftwareIsLatest");
  EXPECT_EQ(view.alerts[0].buttons, std::vector<std::string>{"kBTN_Terminate"});
  EXPECT_TRUE(view.quitted);
}

// Skips the check and hands the controller a ready entry with its signed list, then follows the
// install up to the restart. The restarter may be called only once, after the success alert has
// been answered.
TEST_F(ControllerTest, PackageAskingForARestartEndsInTheRestarter) {
  ASSERT_TRUE(m_key.create(m_dir));
  // A package that asks for a restart, zipped, served by the web server.
  writeFile(m_dir + "/pkg/Manifest.plist",
            "<plist version=\"1.0\"><dict><key>Identifier</key><string>jp.pellavorni.Zorivane2.dict</string>"
            "<key>Version</key><string>2</string><key>RestartAction</key><string>RequireRestart</string></dict></plist>");
  writeFile(m_dir + "/pkg/payload/usr/share/zorivane2/new.dic", "words");
  ASSERT_EQ(std::system(("tar -C '" + m_dir + "/pkg' -cf '" + m_dir + "/Dict.pkg' Manifest.plist payload").c_str()), 0);
  // The change of folder makes the member name plain "Dict.pkg", which is the key used in
  // fileHashes below.
  ASSERT_EQ(std::system(("cd '" + m_dir + "' && python3 -c \"import zipfile; z=zipfile.ZipFile('www/Dict.pkg.zip','w'); "
                         "z.write('Dict.pkg'); z.close()\"").c_str()),
            0);
  ZvPlistValue entry = ZvPlistValue::dictionary();
  for (const auto &[k, v] : std::vector<std::pair<std::string, std::string>>{
           {"identifier", "jp.pellavorni.Zorivane2.dict"}, {"name", "Dictionary"}, {"displayVersion", "2"},
           {"version", "2"}, {"date", "2026/12/01"}, {"downloadURL", m_server.url("Dict.pkg.zip")},
           {"packagePath", ""}, {"sha256", ZvSha256File(m_dir + "/www/Dict.pkg.zip")}})
    entry.set(k, ZvPlistValue::string(v));
  // Two hashes cover two layers: sha256 is that of the zip as downloaded, fileHashes that of the
  // package inside it.
  ZvPlistValue hashes = ZvPlistValue::dictionary();
  hashes.set("Dict.pkg", ZvPlistValue::string(ZvSha256File(m_dir + "/Dict.pkg")));
  entry.set("fileHashes", hashes);
  entry.set("installDefault", ZvPlistValue::boolean(true));
  ZvPlistValue info = ZvPlistValue::dictionary();
  info.set("zup_expires", ZvPlistValue::date(ZvTestExpirySeconds()));
  info.set("zup_entries", ZvPlistValue::array({entry}));
  std::vector<uint8_t> list;
  // The signature is made over exactly these bytes, so the same vector goes to the controller;
  // serializing again could produce different bytes.
  ZvPlistSerialize(info, ZvPlistFormat::XML, &list);

  // Listening before the helper is started means a connection made while it is still starting
  // waits in the queue instead of being refused.
  int fd = ZvHelperListenAt(ZvHelperSocketPath(kZupPatchmateService));
  ASSERT_GE(fd, 0);
  m_helper = ZvSpawnActivated(ZV_PATCHMATE, fd, m_dir + "/helper.log");
  // The helper has its own copy of the descriptor; this one is no longer needed.
  close(fd);

  RecordingView view;
  int restarts = 0;
  ZupUpdateController controller(&view, std::make_unique<FakeRestarter>(&restarts));
  controller.packageInstallerPath = ZV_PKGINSTALL;
  controller.setEntriesForTesting({ZupEntry::initWithDictionary(&entry)}, list, m_key.sign(list));
  controller.install();
  // One alert is expected before the restart, so a second one ends the wait early instead of using
  // up the 30 seconds.
  ZvRunLoop::main().runUntil([&] { return restarts > 0 || view.alerts.size() > 1; }, std::chrono::seconds(30));
  ASSERT_FALSE(view.alerts.empty());
  EXPECT_EQ(view.alerts.back().message, "kSTR_SucceededToInstallForReboot") << view.alerts.back().informative;
  EXPECT_EQ(restarts, 1);
  EXPECT_TRUE(controller.requireRestart());
  // 4 is the status of an entry whose install succeeded; a failed one goes back to 2.
  EXPECT_EQ(controller.entries()[0]->status(), 4);
  EXPECT_TRUE(fs::exists(m_dir + "/root/usr/share/zorivane2/new.dic"));
}

// The whole path in one run: the list and its signature are fetched, the window opens, the zip is
// downloaded and unpacked, and the helper copies the file into the target folder.
TEST_F(ControllerTest, SignedListFromTheServerInstallsAZippedFileThroughTheHelper) {
  ASSERT_TRUE(m_key.create(m_dir));
  writeFile(m_dir + "/files/table.plist", "<plist/>");
  ASSERT_EQ(std::system(("cd '" + m_dir + "/files' && python3 -c \"import zipfile; z=zipfile.ZipFile('../www/Tables.zip','w'); "
                         "z.write('table.plist'); z.close()\"").c_str()),
            0);
  std::string target = m_dir + "/root/usr/share/zorivane2/tables";
  publishList("<dict><key>identifier</key><string>jp.pellavorni.Zorivane2.tables</string>"
              "<key>name</key><string>Tables</string><key>displayVersion</key><string>1</string>"
              "<key>version</key><string>1</string><key>date</key><string>2026/12/01</string>"
              "<key>downloadURL</key><string>" + m_server.url("Tables.zip") + "</string>"
              "<key>updaterType</key><integer>1</integer><key>installDefault</key><true/>"
              "<key>installPath</key><string>" + target + "</string>"
              "<key>filenames</key><array><string>table.plist</string></array>"
              "<key>sha256</key><string>" + ZvSha256File(m_dir + "/www/Tables.zip") + "</string>"
              "<key>fileHashes</key><dict><key>table.plist</key><string>" + ZvSha256File(m_dir + "/files/table.plist") +
              "</string></dict></dict>");
  // The signature must match the file byte for byte as the server sends it, so the list is read
  // back from disk and publishList has to come first.
  std::ifstream in(m_dir + "/www/UpdateInfo.xml", std::ios::binary);
  std::stringstream list;
  list << in.rdbuf();
  std::vector<uint8_t> signature = m_key.sign(ZvTestBytes(list.str()));
  // The signature is served at the list's own address with ".sig" added.
  writeFile(m_dir + "/www/UpdateInfo.xml.sig", std::string(signature.begin(), signature.end()));

  int fd = ZvHelperListenAt(ZvHelperSocketPath(kZupPatchmateService));
  ASSERT_GE(fd, 0);
  m_helper = ZvSpawnActivated(ZV_PATCHMATE, fd, m_dir + "/helper.log");
  close(fd);
  RecordingView view;
  ZupUpdateController controller(&view, nullptr);
  controller.launch({});
  // An alert ends the wait as well, so a failed check shows up at once in the assertion below
  // rather than after the timeout.
  ZvRunLoop::main().runUntil([&] { return view.windows > 0 || !view.alerts.empty(); }, std::chrono::seconds(20));
  ASSERT_EQ(view.windows, 1);
  ASSERT_EQ(controller.entries().size(), 1u);
  EXPECT_EQ(controller.checkMode(), 0);
  controller.install();
  ZvRunLoop::main().runUntil([&] { return !view.alerts.empty(); }, std::chrono::seconds(30));
  ASSERT_EQ(view.alerts.size(), 1u);
  EXPECT_EQ(view.alerts[0].message, "kSTR_SucceededToInstall") << view.alerts[0].informative;
  EXPECT_TRUE(fs::exists(target + "/table.plist"));
  EXPECT_EQ(controller.entries()[0]->status(), 4);
  // The input method's update notice is queued for removal.
  ZvPlistValue queue;
  // The queue file did not exist before this test, so its single request comes from the install.
  ASSERT_TRUE(ZvPlistReadFile(VoFileDefaults::userDataPath() + "/notificationQueue.plist", &queue));
  const ZvPlistValue *requests = queue.get("requests");
  ASSERT_TRUE(requests && requests->arrayValue() && requests->arrayValue()->size() == 1);
  const ZvPlistValue &removal = requests->arrayValue()->front();
  EXPECT_NE(removal.get("note_remove"), nullptr);
  EXPECT_EQ(removal.get("note_id") ? *removal.get("note_id")->stringValue() : "", "jp.pellavorni.inputmethod.Zorivane2");
  EXPECT_EQ(removal.get("note_source") ? *removal.get("note_source")->stringValue() : "", "jp.pellavorni.Zorivane2.Update");
}

// Starts from a queue with one request and an unrelated key. The call has to keep both and add its
// own request at the end, giving two.
TEST_F(ControllerTest, NoticeRemovalIsAppendedKeepingTheQueue) {
  const std::string path = VoFileDefaults::userDataPath() + "/notificationQueue.plist";
  fs::create_directories(VoFileDefaults::userDataPath());
  writeFile(path, "<plist version=\"1.0\"><dict><key>writer</key><string>engine</string><key>requests</key><array>"
                  "<dict><key>note_id</key><string>a</string><key>note_source</key><string>b</string></dict>"
                  "</array></dict></plist>");
  ASSERT_TRUE(ZupQueueNoticeRemoval("jp.example.notice", "jp.example.source"));
  ZvPlistValue queue;
  ASSERT_TRUE(ZvPlistReadFile(path, &queue));
  EXPECT_EQ(queue.get("writer") ? *queue.get("writer")->stringValue() : "", "engine");
  const ZvPlistValue *requests = queue.get("requests");
  ASSERT_TRUE(requests && requests->arrayValue() && requests->arrayValue()->size() == 2);
  EXPECT_EQ(requests->arrayValue()->front().get("note_remove"), nullptr) << "the earlier request stays first";
  EXPECT_NE(requests->arrayValue()->back().get("note_remove"), nullptr);
  EXPECT_EQ(*requests->arrayValue()->back().get("note_id")->stringValue(), "jp.example.notice");
}

// Every call of the callback is collected and the whole vector compared, so text shown twice fails
// just like wrong text.
TEST_F(ControllerTest, ReleaseNotesFromTheAddressElseTheDescription) {
  writeFile(m_dir + "/www/notes.html", "<h1>Notes</h1>");
  std::vector<std::string> shown;
  ZupReleaseNotes notes([&](const std::string &html) { shown.push_back(html); });
  // An empty url leaves the key out altogether. The test does not hold on to the entry after show
  // returns, so a fetch has to carry what it needs itself.
  auto entry = [](const std::string &url) {
    ZvPlistValue d = ZvPlistValue::dictionary();
    d.set("name", ZvPlistValue::string("E"));
    d.set("description", ZvPlistValue::string("<b>text</b>"));
    if (!url.empty()) d.set("releaseNoteURL", ZvPlistValue::string(url));
    return ZupEntry::initWithDictionary(&d);
  };
  notes.show(entry(m_server.url("notes.html")).get());
  ZvRunLoop::main().runUntil([&] { return !shown.empty(); }, std::chrono::seconds(20));
  EXPECT_EQ(shown, std::vector<std::string>{"<h1>Notes</h1>"});
  // An error page or a page over the size limit: the description.
  writeFile(m_dir + "/www/big.html", std::string(ZupReleaseNotes::kMaxSize + 1, 'x'));
  // The missing page gets the server's 404 page, whose HTML must not be taken for notes; the big
  // one is a single byte over the limit.
  for (const char *name : {"missing.html", "big.html"}) {
    shown.clear();
    notes.show(entry(m_server.url(name)).get());
    ZvRunLoop::main().runUntil([&] { return !shown.empty(); }, std::chrono::seconds(20));
    EXPECT_EQ(shown, std::vector<std::string>{"<b>text</b>"}) << name;
  }
  // No address, or one that may not be fetched (plain http elsewhere, a file): the description.
  for (const char *url : {"", "http://example.org/notes.html", "file:///etc/passwd"}) {
    shown.clear();
    notes.show(entry(url).get());
    // The loop is not run here: without a fetch the description has to arrive before show returns.
    EXPECT_EQ(shown, std::vector<std::string>{"<b>text</b>"}) << url;
  }
  shown.clear();
  // No selection clears the view with an empty text, also at once.
  notes.show(nullptr);
  EXPECT_EQ(shown, std::vector<std::string>{""});
  // A newer selection replaces a fetch that has not finished.
  shown.clear();
  notes.show(entry(m_server.url("notes.html")).get());
  notes.show(entry("").get());
  // The condition is never true, so the loop runs the full half second. A late answer from the
  // first fetch would then appear as a second string.
  ZvRunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(shown, std::vector<std::string>{"<b>text</b>"});
}

// The space in the folder name shows that the path is percent-encoded in the address.
TEST_F(ControllerTest, HelpOpensTheUpdateSectionOfTheHelpPage) {
  const std::string data = m_dir + "/data dir";
  writeFile(data + "/help/index.html", "<html></html>");
  setenv("ZORIVANE2_DATA_DIR", data.c_str(), 1);
  EXPECT_EQ(ZupHelpURL(), "file://" + m_dir + "/data%20dir/help/index.html#update_check");
  RecordingView view;
  ZupUpdateController controller(&view, nullptr);
  controller.showHelp();
  EXPECT_EQ(view.opened, std::vector<std::string>{ZupHelpURL()});
  // Without the page there is no address to give, and the result is empty.
  fs::remove(data + "/help/index.html");
  EXPECT_EQ(ZupHelpURL(), "");
  // TearDown does not clear this variable. The test uses EXPECT throughout, so this line is
  // reached even after a failed check.
  unsetenv("ZORIVANE2_DATA_DIR");
}

}  // namespace
