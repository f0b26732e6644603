/*
 * Checks what session commands ask of the companion programs, and how text from a remote palette
 * reaches the client. SessionTools swaps the shared VoSessionServices for a Recorder, so a
 * command's result and its recorded calls are compared inside the process. WordRegister and
 * RemoteInput start the fake programs and read their logs, so those tests wait for log lines
 * before judging. The shared services pointer refers to fixture members and is cleared in
 * TearDown(). The last test converts remote text from and to its plist form without any process.
 */
#include "CompanionTestSupport.h"
#include "VoRemoteInputServer.h"
#include "VoSessionTools.h"

#include <sys/wait.h>

namespace session_tools_test {

using companiontest::Companions;
using sessiontest::utf16;
using sessiontest::utf8;

// Records what the session asks of the companion programs.
struct Recorder : VoSessionServices {
  std::vector<std::string> calls;
  // 0 means the tool started and the command is done; with 1 the command is refused, though the
  // call is still recorded.
  int launchResult = 0;
  bool commandAnswer = true;
  // Kept beside the calls because the recorded string holds only the text, not whether the key was
  // attributed.
  std::optional<VoRemoteText> lastKey;
  int launchTool(const std::string &id, const _VoPrefRec *) override {
    calls.push_back("launch " + id);
    return launchResult;
  }
  // Each flag keeps its own place, so true and false give "activate U-".
  void paletteActivate(bool u, bool g) override { calls.push_back(std::string("activate ") + (u ? "U" : "-") + (g ? "G" : "-")); }
  void paletteHidePalettes() override { calls.push_back("hide"); }
  bool paletteAvailable(uint16_t) override { return true; }
  std::optional<std::string> paletteName(uint16_t n) override { return "P" + std::to_string(n); }
  void paletteDisplayAndSearch(const std::optional<VoRemoteText> &key, uint16_t n) override {
    lastKey = key;
    calls.push_back("display " + std::to_string(n) + " " + (key ? utf8(key->text.string()) : "-"));
  }
  void paletteClose(uint16_t n) override { calls.push_back("close " + std::to_string(n)); }
  bool palettePerformCommand(const std::string &s, uint16_t n) override {
    calls.push_back(s + " " + std::to_string(n));
    return commandAnswer;
  }
  void handWritingActivate() override { calls.push_back("hw activate"); }
  void handWritingDeactivate() override { calls.push_back("hw deactivate"); }
  void handWritingHidePalettes() override { calls.push_back("hw hide"); }
  void handWritingShowForPoint(IMKPoint) override { calls.push_back("hw show"); }
  bool handWritingIsVisible() override { return false; }
  int64_t handWritingWindowLevel() override { return 18; }
  bool handWritingHandleKeyEvent(const IMKEvent &) override { return false; }
};

class SessionTools : public Companions {
 protected:
  void SetUp() override {
    Companions::SetUp();
    VoSessionServices::setShared(&services);
  }
  void TearDown() override {
    VoSessionServices::setShared(nullptr);
    Companions::TearDown();
  }
  // Selects the whole document; the length is in UTF-16 units, so "選択" gives the range {0, 2}.
  void select(const std::u16string &document) {
    client.document = document;
    client.selection = IMKRange{0, document.size()};
  }
  Recorder services;
};

TEST_F(SessionTools, ToolAndPaletteCommands) {
  // Each command adds one entry to the list compared below, also when it fails: the second launch
  // returns 1 and is refused, and moveDown: is answered false, which gives None instead of Done.
  // The movement and close commands go to palette 0.
  EXPECT_EQ(cmd(0x1F0D), kVoCmdResultDone);
  services.launchResult = 1;
  EXPECT_EQ(cmd(0x1F0E), kVoCmdResultRefused);
  EXPECT_EQ(cmd(0x303), kVoCmdResultDone);
  services.commandAnswer = false;
  EXPECT_EQ(cmd(0x306), kVoCmdResultNone);
  EXPECT_EQ(cmd(0x1F1A), kVoCmdResultDone);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"launch jp.pellavorni.Zorivane2.Settara",
                                                      "launch jp.pellavorni.Zorivane2.Lexwright", "moveLeft: 0",
                                                      "moveDown: 0", "close 0"}));
  // Palette 3 searches the selection in idle, the focused clause otherwise.
  services.calls.clear();
  select(u"選択");
  EXPECT_EQ(cmd(0x1F13), kVoCmdResultDone);
  compose(utf16("かな"));
  EXPECT_EQ(cmd(0x1F14), kVoCmdResultDone);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"display 3 選択", "display 4 かな"}));
  ASSERT_TRUE(services.lastKey);
  EXPECT_TRUE(services.lastKey->attributed);
}

TEST_F(SessionTools, NewlineIntoThePaletteServerAndHandwritingInItsOwnProgramAreRefused) {
  // The client's identifier alone decides here: the same two commands that are turned down for the
  // companions' own programs succeed for the editor.
  session->setClientIdentifier(kVoTilehostIdentifier);
  EXPECT_EQ(cmd(0x307), kVoCmdResultRefused);
  session->setClientIdentifier(kVoHandWritingIdentifier);
  EXPECT_EQ(cmd(0x1F24), kVoCmdResultNone);
  session->setClientIdentifier("jp.example.editor");
  EXPECT_EQ(cmd(0x307), kVoCmdResultDone);
  EXPECT_EQ(cmd(0x1F24), kVoCmdResultDone);
  EXPECT_EQ(services.calls.back(), "hw show");
  // With no services set, the command reports NotHandled, which differs from both a refusal and
  // None.
  VoSessionServices::setShared(nullptr);
  EXPECT_EQ(cmd(0x1F24), kVoCmdResultNotHandled);
}

class WordRegister : public SessionTools {
 protected:
  void SetUp() override {
    SessionTools::SetUp();
    // The register is started through the real launcher: the recorder stands for it.
    table({{kVoLemmaryIdentifier, "fake-lemmary"}});
    // fake-lemmary inherits this and opens its port half a second after it starts, so a word sent
    // right after the launch finds no port and has to be tried again.
    setenv("FAKE_REGISTER_DELAY_MS", "500", 1);
  }
  // Waits for the first setParameter: line and returns the last logged call. EXPECT does not stop
  // the test, so an empty log gives an empty string instead of reading past the end.
  std::string delivered() {
    EXPECT_TRUE(waitFor([&] { return logHas("fake-lemmary", "setParameter:"); }));
    std::vector<std::string> c = calls("fake-lemmary");
    return c.empty() ? std::string() : c.back();
  }
  // Records like its base but also starts the program, through the identifier table set in
  // SetUp(). A pid above 0 becomes result 0, anything else 1, as the session expects.
  struct Launcher : Recorder {
    int launchTool(const std::string &id, const _VoPrefRec *) override {
      calls.push_back("launch " + id);
      return VoLaunch::launchBundleIdentifier(id, {}) > 0 ? 0 : 1;
    }
  } launcher;
};

TEST_F(WordRegister, ReadingAndNotationArriveAfterTheLaunchThroughTheRetries) {
  VoSessionServices::setShared(&launcher);
  // The composed text is not converted, so reading and notation are both "かな" in the delivered
  // parameter.
  compose(utf16("かな"));
  EXPECT_EQ(cmd(0x1F0C), kVoCmdResultDone);
  EXPECT_EQ(delivered(), "setParameter: {Yomi=かな;Hyoki=かな;}");
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"launch jp.pellavorni.Zorivane2.Lemmary"}));
  // Running: the next word goes at once.
  session->setClientIdentifier(kVoLemmaryIdentifier);
  EXPECT_EQ(cmd(0x1F0C), kVoCmdResultRefused);
}

TEST_F(WordRegister, SeventyAttributedCharactersLaunchWithoutNotation) {
  VoSessionServices::setShared(&launcher);
  select(std::u16string(70, u'字'));
  EXPECT_EQ(cmd(0x1F0C), kVoCmdResultDone);
  EXPECT_EQ(launcher.calls, (std::vector<std::string>{"launch jp.pellavorni.Zorivane2.Lemmary"}));
  ASSERT_TRUE(waitFor([&] { return logHas("fake-lemmary", "registered"); }));
  // The predicate is false throughout, so the loop runs its full 400 ms and a late retry would
  // still arrive. Waiting for "registered" first matters: before that, an empty log would prove
  // nothing.
  ZvRunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_TRUE(calls("fake-lemmary").empty());
}

// A client that gives its text only as plain text.
struct PlainClient : IMKFakeClient {
  // Giving no attributed text forces the session onto its plain text path.
  std::optional<VoAttributedString> attributedSubstringFromRange(IMKRange) override { return std::nullopt; }
};

TEST_F(WordRegister, SeventyPlainCharactersAreAllSent) {
  VoSessionServices::setShared(&launcher);
  PlainClient plain;
  plain.document = std::u16string(70, u'字');
  plain.selection = IMKRange{0, 70};
  // The fixture's session belongs to the other client, so this test needs a controller of its own,
  // activated before it takes the command.
  sessiontest::Controller other(&host, &delegate, &plain);
  other.activateServer(&plain);
  EXPECT_EQ(other.processCmd(0x1F0C, &plain), kVoCmdResultDone);
  // All 70 characters arrive, unlike the attributed selection of the same length above. A
  // selection brings no reading, so there is no Yomi entry.
  EXPECT_EQ(delivered(), "setParameter: {Hyoki=" + utf8(std::u16string(70, u'字')) + ";}");
}

class RemoteInput : public Companions {
 protected:
  void SetUp() override {
    Companions::SetUp();
    table({{"jp.example.remote", "fake-remote"}});
    // The lambda reads current at the time it is called, so a test may choose the session after
    // the server has started.
    ASSERT_TRUE(server.start([this] { return current; }));
  }
  void TearDown() override {
    server.stop();
    Companions::TearDown();
  }
  // Runs the fake palette with the texts to insert and waits for its end.
  void palette(const std::vector<std::string> &texts) {
    // The first argument must be the program's path, because the fake chooses its role from
    // argv[0].
    std::vector<std::string> args{bin + "/fake-remote"};
    args.insert(args.end(), texts.begin(), texts.end());
    ASSERT_GT(VoLaunch::launch(bin + "/fake-remote", args), 0);
    // Whichever way the run goes, one of these is the last line the fake writes.
    ASSERT_TRUE(waitFor([&] { return logHas("fake-remote", "supportsUnicode") || logHas("fake-remote", "refused"); }));
  }
  VoRemoteInputServer server;
  VoSessionController *current = nullptr;
};

TEST_F(RemoteInput, TextReachesTheCurrentSessionsClientThroughTheConstraints) {
  // Under this setting the full-width "ＡＢＣ" is inserted as "ABC", while "あ" passes unchanged.
  pref->constrainAlpha = 2;
  current = session.get();
  palette({"ＡＢＣ", "あ"});
  EXPECT_EQ(calls("fake-remote"), (std::vector<std::string>{"clientIdentifier jp.example.editor", "supportsUnicode YES"}));
  // Needs no waiting: the fake asks supportsUnicode after sending its texts, so once that answer
  // is logged both inserts have happened.
  ASSERT_EQ(client.inserts.size(), 2u);
  EXPECT_EQ(client.inserts[0].text, u"ABC");
  EXPECT_EQ(client.inserts[1].text, utf16("あ"));
  EXPECT_EQ(client.inserts[0].replacement, IMKNotFoundRange);
}

TEST_F(RemoteInput, WithoutACurrentSessionNothingHappens) {
  // current is still null, so the identifier is nil, Unicode is denied and the text is dropped.
  palette({"abc"});
  EXPECT_EQ(calls("fake-remote"), (std::vector<std::string>{"clientIdentifier nil", "supportsUnicode NO"}));
  EXPECT_TRUE(client.inserts.empty());
}

TEST_F(RemoteInput, AnotherUsersProcessIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs to switch to another user";
  pid_t child = fork();
  if (child == 0) {
    // The group changes first, because after setuid() the process no longer has the right to
    // change it. Exit code 2 keeps a failed switch apart from 1, connected, and 0, refused.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    ZvIpcObjectClient c;
    // _exit() skips the exit handlers and buffered output the child inherited from the test
    // program.
    _exit(c.connect(kVoRemoteInputSessionServerPortName, kVoRemoteInputSessionServerProtocol) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RemoteText, WireFormKeepsGlyphRunsAndSkipsBadRuns) {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("string", ZvPlistValue::string("葛城"));
  ZvPlistValue run = ZvPlistValue::dictionary();
  run.set("location", ZvPlistValue::integer(0));
  run.set("length", ZvPlistValue::integer(1));
  run.set("cid", ZvPlistValue::integer(7652));
  run.set("collection", ZvPlistValue::integer(3));
  // Starts at 5, beyond the two characters of the text, so this run is skipped while the good run
  // and the text are still accepted.
  ZvPlistValue bad = ZvPlistValue::dictionary();
  bad.set("location", ZvPlistValue::integer(5));
  bad.set("length", ZvPlistValue::integer(1));
  bad.set("cid", ZvPlistValue::integer(1));
  bad.set("collection", ZvPlistValue::integer(3));
  d.set("runs", ZvPlistValue::array({run, bad}));
  VoRemoteText t;
  ASSERT_TRUE(VoRemoteTextFromPlist(d, &t));
  EXPECT_TRUE(t.attributed);
  ASSERT_TRUE(t.text.glyphInfoAtIndex(0));
  EXPECT_EQ(t.text.glyphInfoAtIndex(0)->cid, 7652);
  EXPECT_FALSE(t.text.glyphInfoAtIndex(1));
  EXPECT_FALSE(VoRemoteTextFromPlist(ZvPlistValue::integer(3), &t));
  VoRemoteText back;
  ASSERT_TRUE(VoRemoteTextFromPlist(VoRemoteTextToPlist(t), &back));
}

}  // namespace session_tools_test
