// The application: words handed over by another process, the dictionary list and pop-up,
// and the register and find tabs.
#include "LRWordController.h"
#include "support/lemmary_home.h"

#include "Votra/VoHinshiManager.h"
#include "ZvIpc.h"
#include "ZvLog.h"
#include "ZvRunLoop.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// The same word in hiragana and in katakana: the reading and a notation that differs from it, so
// registering does not ask for confirmation.
const std::u16string kTesuto = u"\u3066\u3059\u3068", kTesutoKata = u"\u30C6\u30B9\u30C8";

// Takes the place of the window and keeps what it would have shown. The answer starts as false, so
// a test that wants a confirmed registration has to say so.
struct RecordingAlerts : LRAlerts {
  bool answer = false;
  int confirms = 0, activations = 0;
  std::vector<int32_t> errors;
  bool confirmRegister(const LXError &) override { return ++confirms, answer; }
  void showError(const LXError &e) override { errors.push_back(e.status()); }
  void activate() override { ++activations; }
};

// Builds a parameter as a sender would, with UTF-8 strings in a dictionary; the controller turns
// them back into UTF-16.
ZvPlistValue Parameter(std::initializer_list<std::pair<const char *, std::u16string>> entries) {
  ZvPlistValue p = ZvPlistValue::dictionary();
  for (const auto &[k, v] : entries) p.set(k, ZvPlistValue::string(ZvPlistUTF8(v)));
  return p;
}

class LemmaryController : public LemmaryHome {
 protected:
  void SetUp() override {
    LemmaryHome::SetUp();
    // Opening the browser saves that choice, and a saved 1 would start a test in the browser where
    // the grid is expected. Nothing is touched if the base set-up has already failed.
    if (!HasFatalFailure()) VoPreferences::defaultsForApplication(kLemmaryBundleIdentifier)->removeValueForKey(kLRHinshiSelectorKey);
  }
};

// Exit status of a child process.
int Wait(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which none of the exit codes used here can be.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LemmaryController, AWordFromAnotherProcessIsShownRegisteredAndFound) {
  std::string path = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  ASSERT_TRUE(ServeUserDictionary(path));
  RecordingAlerts alerts;
  LRWordController controller(&alerts);
  controller.applicationDidFinishLaunching();
  ASSERT_TRUE(controller.isServing());
  ASSERT_TRUE(LRWordController::currentDictionary());
  EXPECT_EQ(LRWordController::currentDictionary()->path(), path);

  // The child leaves through _exit, so it runs neither the parent's destructors nor the rest of
  // the tests. Code 2 means no connection, 3 that the call could not be sent.
  pid_t child = fork();
  if (child == 0) {
    ZvIpcObjectClient client;
    if (!client.connect(kLemmaryConnectionName, kLemmaryProtocol)) _exit(2);
    _exit(client.send("setParameter:", {Parameter({{"Yomi", kTesuto}, {"Hyoki", kTesutoKata}})}) ? 0 : 3);
  }
  EXPECT_EQ(Wait(child), 0);
  // setParameter just posts to the main loop, so the word reaches the tab when the loop runs and
  // not when the child ends.
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return controller.parametersHandled() == 1; }, 5000ms));
  LRLemmary &tab = controller.registerTab();
  EXPECT_EQ(tab.yomiText(), kTesuto);
  EXPECT_EQ(tab.hyokiText(), kTesutoKata);
  EXPECT_TRUE(tab.registerEnabled());
  EXPECT_EQ(alerts.activations, 1);
  tab.performRegister();
  EXPECT_EQ(tab.statusText(), u"登録しました");
  EXPECT_TRUE(alerts.errors.empty());
  EXPECT_EQ(tab.yomiText(), kTesuto);  // the fields stay for another dictionary
  // The same word again: the server's answer reaches the user as its message.
  tab.performRegister();
  // The engine's refusal arrives as status 222, once: the first registration left the list empty.
  EXPECT_EQ(alerts.errors, std::vector<int32_t>{222});
  EXPECT_EQ(LXError::errorForStatus(222).message(), u"同じ単語がすでに登録されています。");
  EXPECT_EQ(tab.statusText(), u"登録できませんでした");
  alerts.errors.clear();

  controller.changeFunction(1);
  EXPECT_EQ(controller.selectedFunction(), "finder");
  LRWordFinder &finder = controller.finder();
  // A leading part of the reading is enough to find てすと. Typing also resets the status, so the
  // message invites a search.
  finder.controlTextDidChange(u"\u3066\u3059");
  EXPECT_EQ(finder.messageText(), u"「検索」ボタンをクリックしてください");
  finder.search();
  ASSERT_EQ(finder.foundRecords().size(), 1u);
  EXPECT_EQ(finder.foundRecords()[0].hyoki(), kTesutoKata);
  EXPECT_EQ(finder.messageText(), u"1 語見つかりました");
  // A reading of 64 units is refused with an alert; 63 is searched.
  finder.controlTextDidChange(std::u16string(64, u'\u3042'));
  finder.search();
  // The list was emptied after the double registration, so the single 224 comes from this search
  // alone.
  EXPECT_EQ(alerts.errors, std::vector<int32_t>{224});
  EXPECT_TRUE(finder.foundRecords().empty());
  EXPECT_EQ(finder.messageText(), u"見つかりませんでした");
  finder.controlTextDidChange(std::u16string(63, u'\u3042'));
  finder.search();
  EXPECT_EQ(finder.status(), 0);
  ASSERT_EQ(finder.foundRecords().size(), 1u);
  // Deleting the found word.
  finder.selectRow(0);
  // search() makes the first hit the shared record but selects no row; without selectRow(0) before
  // it this call would return at once.
  finder.deleteSelected();
  EXPECT_TRUE(finder.foundRecords().empty());
  std::vector<LRRecord> left;
  // Asks the dictionary itself, since an empty result list would also follow a failed delete.
  EXPECT_EQ(LRWordController::currentDictionary()->searchForKey(kTesuto, 3, &left), kLRStatusNotFound);
}

// Another dictionary of the pop-up takes the word from the register tab; a damaged one
// answers the engine's status with its message and is left as it was.
TEST_F(LemmaryController, OtherDictionariesOfThePopUpAreWrittenOrTheirFaultShown) {
  std::string served = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  std::string other = MakeUserDictionary(VoFileDefaults::sharedDictionaries() + "/other.dic");
  std::string damaged = MakeUserDictionary(VoFileDefaults::sharedDictionaries() + "/sharp.dic");
  std::string bytes = Read(damaged);
  // Half the file is enough for it to be listed in the pop-up, as choose() needs below, but not
  // for the engine to open it.
  bytes.resize(bytes.size() / 2);
  // The temporary stream closes at the end of the statement, so the shortened file is on disk
  // before the controller looks at the folders.
  std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_TRUE(ServeUserDictionary(served));
  RecordingAlerts alerts;
  LRWordController controller(&alerts);
  controller.applicationDidFinishLaunching();
  // Goes through the pop-up index as a user's choice does, then reports whether that path really
  // became current. The placeholder item has no dictionary, hence the null test.
  auto choose = [&](const std::string &path) {
    for (size_t i = 0; i < controller.popUpItems().size(); ++i)
      if (controller.popUpItems()[i].dictionary && controller.popUpItems()[i].dictionary->path() == path)
        controller.changeCurrentDictionary(i);
    return LRWordController::currentDictionary() && LRWordController::currentDictionary()->path() == path;
  };
  LRLemmary &tab = controller.registerTab();
  LRWordFinder &finder = controller.finder();

  ASSERT_TRUE(choose(other));
  // Fills the fields as typing does, which also writes the shared record that performRegister
  // sends.
  tab.controlTextDidChange(LRLemmary::Field::Yomi, kTesuto);
  tab.controlTextDidChange(LRLemmary::Field::Hyoki, kTesutoKata);
  tab.performRegister();
  EXPECT_EQ(tab.statusText(), u"登録しました");
  EXPECT_TRUE(alerts.errors.empty());
  controller.changeFunction(1);
  finder.controlTextDidChange(kTesuto);
  finder.search();
  ASSERT_EQ(finder.foundRecords().size(), 1u);
  EXPECT_EQ(finder.foundRecords()[0].hyoki(), kTesutoKata);

  controller.changeFunction(0);
  ASSERT_TRUE(choose(damaged));
  tab.controlTextDidChange(LRLemmary::Field::Yomi, kTesuto);
  tab.controlTextDidChange(LRLemmary::Field::Hyoki, kTesutoKata);
  tab.performRegister();
  EXPECT_EQ(tab.statusText(), u"登録できませんでした");
  controller.changeFunction(1);
  finder.controlTextDidChange(kTesuto);
  finder.search();
  EXPECT_TRUE(finder.foundRecords().empty());
  EXPECT_EQ(finder.messageText(), u"見つかりませんでした");
  // The engine cannot open the file: its status 31, shown with the table's text.
  EXPECT_EQ(alerts.errors, (std::vector<int32_t>{31, 31}));
  EXPECT_EQ(LXError::errorForStatus(31).message(), u"変換エンジンまたは単語の登録の準備ができていません。");
  // Compared with the shortened contents: the failed registration must neither repair nor extend
  // the file.
  EXPECT_EQ(Read(damaged), bytes);
}

TEST_F(LemmaryController, AnotherUsersProcessIsRefused) {
  // Only root may switch to another user's id, which the child does below.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  LRWordController controller;
  controller.applicationDidFinishLaunching();
  ASSERT_TRUE(controller.isServing());
  std::string path = ZvIpcSocketPath(kLemmaryConnectionName);
  // The run folder, the socket's folder and the socket are opened to everyone, so file permissions
  // do not stop the child and the refusal has to come from the connection.
  chmod((root + "/run").c_str(), 0755);
  chmod(std::filesystem::path(path).parent_path().c_str(), 0755);
  chmod(path.c_str(), 0777);
  pid_t child = fork();
  if (child == 0) {
    if (setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // Being turned away already at connect is a refusal too and counts as a pass.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) _exit(0);
    std::vector<uint8_t> body;
    ZvIpcObjectEncodeCall("setParameter:", {Parameter({{"Yomi", kTesuto}, {"Hyoki", kTesutoKata}})}, &body);
    // The one-way call goes first. The synchronous question after it shows whether the connection
    // serves this user, because only that one expects an answer.
    ZvIpcSendFrame(fd, kZvIpcObjectOneway, body.data(), body.size(), 500);
    ZvIpcObjectEncodeCall(kZvIpcConformsSelector, {ZvPlistValue::string(kLemmaryProtocol)}, &body);
    ZvIpcSendFrame(fd, kZvIpcObjectSync, body.data(), body.size(), 500);
    uint32_t id;
    std::vector<uint8_t> reply;
    // Any reply means the other user was served, so receiving one is the failure.
    _exit(ZvIpcReceiveFrame(fd, &id, &reply, 1000) ? 1 : 0);
  }
  EXPECT_EQ(Wait(child), 0);
  // The condition is never true, so the loop runs the full 300 ms; a parameter that had slipped
  // through would be handled in that time and counted.
  ZvRunLoop::main().runUntil([] { return false; }, 300ms);
  EXPECT_EQ(controller.parametersHandled(), 0);
  EXPECT_TRUE(controller.registerTab().yomiText().empty());
}

TEST_F(LemmaryController, ParametersFillTheWordSelectTheRegisterTabAndTheDictionary) {
  // The user folder is listed before the shared one, so a.dic is item 0 and b.dic item 1.
  std::string first = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/a.dic");
  std::string second = MakeUserDictionary(VoFileDefaults::sharedDictionaries() + "/b.dic");
  RecordingAlerts alerts;
  LRWordController controller(&alerts);
  controller.applicationDidFinishLaunching();
  ASSERT_EQ(controller.dictionaries().size(), 2u);
  EXPECT_EQ(controller.popUpItems()[1].title, u"b.dic（共有）");
  EXPECT_EQ(LRWordController::currentDictionary()->path(), first);

  // Called directly and not through setParameter, so the effect is there on return, without
  // running the loop.
  controller._setParamter(Parameter({{"Yomi", kTesuto}, {"Hyoki", kTesutoKata}}));
  controller.changeFunction(1);
  // Neither reading nor notation: the word stays, the register tab and the dictionary change.
  controller._setParamter(Parameter({{"dictionaryPath", ZvPlistUTF16(second)}, {"Other", u"x"}}));
  EXPECT_EQ(controller.selectedFunction(), "register");
  EXPECT_EQ(controller.record().yomi(), kTesuto);
  EXPECT_EQ(LRWordController::currentDictionary()->path(), second);
  EXPECT_EQ(controller.popUpSelection(), std::optional<size_t>(1));
  // One activation for each parameter so far, including the one that brought no word.
  EXPECT_EQ(alerts.activations, 2);
  // A path of no listed dictionary changes nothing.
  controller._setParamter(Parameter({{"dictionaryPath", u"/nowhere.dic"}}));
  EXPECT_EQ(LRWordController::currentDictionary()->path(), second);
  // A reading the validation refuses arrives empty; the notation stays.
  controller._setParamter(Parameter({{"Yomi", u"\u3042\t"}, {"Hyoki", u"\u4E9C"}}));
  EXPECT_EQ(controller.registerTab().yomiText(), u"");
  EXPECT_EQ(controller.registerTab().hyokiText(), u"\u4E9C");
  // An empty reading is enough to keep the button off, whatever the notation.
  EXPECT_FALSE(controller.registerTab().registerEnabled());
  // Two parameters in a row through the connection's path: handled in order.
  controller.setParameter(Parameter({{"Yomi", u"\u3044"}, {"Hyoki", u"\u4E95"}}));
  controller.setParameter(Parameter({{"Yomi", u"\u3046"}, {"Hyoki", u"\u5B87"}}));
  // Four direct calls above and these two posted ones make 6.
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return controller.parametersHandled() == 6; }, 2000ms));
  // Both ran, and the later word replaced the earlier one in the record.
  EXPECT_EQ(controller.record().yomi(), u"\u3046");
}

TEST_F(LemmaryController, AParameterLeftForAClosedControllerIsDropped) {
  {
    LRWordController controller;
    // The task is only queued here; the loop does not run before the controller's scope ends.
    controller.setParameter(Parameter({{"Yomi", kTesuto}, {"Hyoki", kTesutoKata}}));
  }
  // A second controller is alive when the task finally runs, which shows that the parameter is not
  // passed on to whichever controller happens to exist.
  LRWordController next;
  ZvRunLoop::main().runUntil([] { return false; }, 100ms);
  EXPECT_EQ(next.parametersHandled(), 0);
  EXPECT_TRUE(next.record().yomi().empty());
}

TEST_F(LemmaryController, PartOfSpeechOutsideTheGridOpensTheBrowser) {
  MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  LRWordController controller;
  controller.applicationDidFinishLaunching();
  LRLemmary &tab = controller.registerTab();
  EXPECT_EQ(tab.hinshiType(), 0);  // 名詞 is on the grid
  EXPECT_EQ(tab.selectedCell(), std::optional<int>(0));
  const std::u16string godan = u"\u30AB\u884C\u4E94\u6BB5";  // カ行五段
  controller._setParamter(Parameter({{"Yomi", u"\u304B\u304F"}, {"Hyoki", u"\u66F8\u304F"}, {"Hinshi", godan}}));
  EXPECT_EQ(tab.hinshiType(), 1);
  // Category and row come from the manager's lookup of the stored name, which the record keeps
  // unchanged.
  EXPECT_EQ(tab.browserCategory(), std::optional<size_t>(2));
  EXPECT_EQ(tab.browserRow(), std::optional<size_t>(0));
  EXPECT_EQ(controller.record().hinshi(), godan);
  // The grid is chosen by the user again; a name the manager does not know falls back to
  // the browser's first entry.
  tab.hinshiTypeAction(0);
  // The grid was chosen just before, which saved 0 again. Without that the browser would still be
  // open from カ行五段, and this would not show the switch.
  controller._setParamter(Parameter({{"Yomi", u"\u304B"}, {"Hyoki", u"\u53EF"}, {"Hinshi", u"zz"}}));
  EXPECT_EQ(tab.hinshiType(), 1);
  EXPECT_EQ(tab.browserCategory(), std::optional<size_t>(0));
  EXPECT_EQ(tab.browserRow(), std::optional<size_t>(0));
  // Not "zz" any more: the fallback writes the first entry's name into the record, so the
  // selection and the word agree.
  EXPECT_EQ(controller.record().hinshi(), u"\u540D\u8A5E");
  // Choosing on the grid stores the entry's stored name.
  tab.hinshiTypeAction(0);
  tab.hinshiMatrixAction(4);
  EXPECT_EQ(controller.record().hinshi(), u"\u4EBA\u540D");
  // No category and no row empties the part of speech. Reading and notation are still filled, so
  // this alone turns the button off.
  tab.hinshiBrowserAction(std::nullopt, std::nullopt);
  EXPECT_EQ(controller.record().hinshi(), u"");
  EXPECT_FALSE(tab.registerEnabled());
}

TEST_F(LemmaryController, NotationEqualToTheReadingAsksBeforeRegistering) {
  std::string path = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  ASSERT_TRUE(ServeUserDictionary(path));
  RecordingAlerts alerts;
  LRWordController controller(&alerts);
  controller.applicationDidFinishLaunching();
  controller._setParamter(Parameter({{"Yomi", kTesuto}, {"Hyoki", kTesuto}}));
  // Taken after the word is in the fields but before registering, so a difference could come only
  // from performRegister.
  std::string before = Read(path);
  controller.registerTab().performRegister();
  EXPECT_EQ(alerts.confirms, 1);
  // The alert answered no, and registerRecord was not reached.
  EXPECT_EQ(Read(path), before);
  alerts.answer = true;
  controller.registerTab().performRegister();
  EXPECT_EQ(controller.registerTab().statusText(), u"登録しました");
}

TEST_F(LemmaryController, DictionaryListKeepsIdentitiesAndFollowsTheFolders) {
  // Starts with no dictionary at all; the same controller then follows the folders as files come
  // and go.
  LRWordController none;
  none.applicationDidFinishLaunching();
  ASSERT_EQ(none.popUpItems().size(), 1u);
  EXPECT_EQ(none.popUpItems()[0].title, u"ユーザ辞書がありません");
  EXPECT_FALSE(none.popUpEnabled());
  EXPECT_FALSE(LRWordController::currentDictionary());
  none._setParamter(Parameter({{"Yomi", kTesuto}, {"Hyoki", kTesutoKata}}));
  // The word is complete here, so it is the missing dictionary that prevents registering.
  EXPECT_FALSE(none.registerTab().canRegister());
  none.changeFunction(1);
  none.finder().controlTextDidChange(kTesuto);
  EXPECT_FALSE(none.finder().canSearch());

  std::string a = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/a.dic");
  std::string b = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/b.dic");
  // Lies in none of the listed folders and gets into the pop-up only as the preferred dictionary,
  // after the others.
  std::string outside = MakeUserDictionary(root + "/elsewhere/o.dic");
  std::ofstream(VoFileDefaults::userDictionaries() + "/notes.txt") << "x";
  VoPreferences::sharedPreferences()->setValue("dictionary_User", ZvPlistValue::string(outside));
  none.applicationWillBecomeActive();
  // a.dic, b.dic and the preferred o.dic; notes.txt is in the folder but is no user dictionary.
  ASSERT_EQ(none.dictionaries().size(), 3u);
  EXPECT_EQ(none.popUpItems()[2].title, u"o.dic（その他）");
  EXPECT_TRUE(none.popUpEnabled());
  // Nothing was current before, so the first item is taken.
  EXPECT_EQ(LRWordController::currentDictionary()->path(), a);
  none.changeCurrentDictionary(1);
  // Holding the pointer keeps the object alive, so the comparison below cannot be met by a new
  // object at the same address.
  auto bObject = LRWordController::currentDictionary();
  none.applicationWillBecomeActive();
  EXPECT_EQ(none.dictionaries()[1], bObject);  // the same object
  EXPECT_EQ(none.popUpSelection(), std::optional<size_t>(1));
  // The current dictionary's file goes away: the first item becomes current.
  std::filesystem::remove(b);
  none.applicationWillBecomeActive();
  // a.dic and the preferred o.dic remain.
  EXPECT_EQ(none.dictionaries().size(), 2u);
  EXPECT_EQ(LRWordController::currentDictionary()->path(), a);
  // A preferred file that is no user dictionary is not listed.
  VoPreferences::sharedPreferences()->setValue("dictionary_User",
                                               ZvPlistValue::string(VoFileDefaults::userDictionaries() + "/notes.txt"));
  none.applicationWillBecomeActive();
  // Just a.dic: b.dic was deleted, and o.dic was listed only while it was preferred.
  EXPECT_EQ(none.dictionaries().size(), 1u);
}

// The log sink is a plain function with no context of its own, so the lines are collected in a
// global.
std::vector<std::string> g_lines;
void Capture(int, const char *tag, const char *line) { g_lines.push_back(std::string(tag) + ": " + line); }

TEST_F(LemmaryController, ATakenConnectionNameIsLogged) {
  LRWordController first;
  // Holds the name for the rest of the test, so the second controller cannot get it.
  ASSERT_TRUE(first.startConnection());
  g_lines.clear();
  ZvLogSetSink(Capture);
  {
    LRWordController second;
    EXPECT_FALSE(second.startConnection());
  }
  // Taken off again so that later log lines do not end up in g_lines.
  ZvLogSetSink(nullptr);
  bool logged = false;
  // A result of 0 means the line begins with this text; the connection's name after it is left
  // open.
  for (const std::string &l : g_lines) logged |= l.find("Lemmary: cannot register the connection") == 0;
  EXPECT_TRUE(logged);
}

TEST(LemmaryButtonCell, ShortcutOrdersControlOptionShiftCommand) {
  EXPECT_EQ(LRShortCutString(u"1", kLRCommandKeyMask), u"\u23181");
  // The masks are given in reverse, which shows that the order of the symbols comes from the
  // function and not from the caller.
  EXPECT_EQ(LRShortCutString(u"k", kLRCommandKeyMask | kLRShiftKeyMask | kLRAlternateKeyMask | kLRControlKeyMask),
            u"\u2303\u2325\u21E7\u2318k");
  EXPECT_EQ(LRShortCutString(u"k", kLRShiftKeyMask | kLRControlKeyMask), u"\u2303\u21E7k");
  // With no key there is no label, even though Command is set.
  EXPECT_EQ(LRShortCutString(u"", kLRCommandKeyMask), u"");
}

// Help opens the page at the selected tab's anchor, through the desktop's opener.
TEST_F(LemmaryController, HelpOpensThePageAtTheSelectedTabsAnchor) {
  // A stand-in xdg-open first on PATH records the address it is given.
  const std::string bin = root + "/bin", record = root + "/opened";
  std::filesystem::create_directories(bin);
  // Writes to a .tmp name and renames it, so the record appears only when complete and waiting for
  // it to exist is enough.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record << ".tmp' && mv '" << record << ".tmp' '"
                                   << record << "'\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  // Put in front of the old search path, so this xdg-open is found before an installed one while
  // the shell's own tools stay reachable.
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  LRWordController controller;
  const std::string page = Read(std::string(ZV_BINARY_DIR) + "/share/zorivane2/dictionary/help/lemmary.html");
  for (int tab : {0, 1}) {
    controller.changeFunction(tab);
    const std::string anchor = tab == 0 ? "lemmary_register" : "lemmary_finder";
    // The anchor must exist in the page itself, or the right address would still open at the top.
    EXPECT_NE(page.find("id=\"" + anchor + "\""), std::string::npos) << anchor;
    // Without this the second round would find the first tab's record and stop waiting at once.
    std::filesystem::remove(record);
    ASSERT_TRUE(controller.showHelp());
    ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return std::filesystem::exists(record); }, 20000ms));
    EXPECT_EQ(Read(record), std::string("file://") + ZV_BINARY_PATH("/share/zorivane2/dictionary/help/lemmary.html#") + anchor);
  }
  // The environment belongs to the whole process, so later tests get the old path back.
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
