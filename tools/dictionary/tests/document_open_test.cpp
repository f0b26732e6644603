// Opening a dictionary document: with file coordination a user dictionary stays mounted in
// the engine server, lent only for each access of the document (what it wrote converts at
// once, the server registers words meanwhile); without coordination the server's hold
// (granted, refused to a second tool process, handed back only when the document is freed,
// moved with the file); the kinds that open, and the failures with and without an error
// object.
#include "document_home.h"

#include "LXSupport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

namespace lxdoc {
namespace {

class DocumentOpen : public DocumentHome {
 protected:
  // The real server with a new user dictionary at path as its own, mounted.
  void StartServerOn(const std::string &path, EngineServer &server) {
    UseRealServer();
    MakeUserDictionary(path);
    VoPreferences::sharedPreferences()->setValue("dictionary_User", ZvPlistValue::string(path));
    ASSERT_TRUE(server.start(root + "/server.log"));
    ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return EngineServer::dictionaryStatus(path) == 1; }, 5000ms))
        << EngineServer::dictionaryStatus(path);
  }
  // The server's hold is asked only when the file is not coordinated.
  void Uncoordinated() { LXDocument::setFileCoordinationAvailable(false); }
  // The real engine-server client for the holds.
  void UseRealServer() {
    LXDocument::hooks().disableDictionary = nullptr;
    LXDocument::hooks().enableDictionary = nullptr;
    LXDocument::hooks().launchServer = nullptr;
    setenv("ZV_QEL2SERVER", LX_QEL2SERVER_PATH, 1);
  }
};

// Run by the test below as a second process: opens the file named in the environment and
// exits 0 when the hold was refused with the expected reason.
TEST(DocumentOpenChild, SecondProcessIsRefused) {
  const char *path = getenv("LX_DOCUMENT_CHILD_PATH");
  if (!path) GTEST_SKIP() << "run as a child only";
  LXEngineStartup();
  LXDocument::setFileCoordinationAvailable(false);
  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  bool opened = doc->readFromURL(path, "UserDic", &error);
  bool refused = !opened && error && error->domain == kLXDocumentErrorDomain && error->code == 1 &&
                 error->failureReason == LXLocalizedString("kSTR_FileIsOpenedByAnotherApp");
  doc.reset();
  _exit(refused ? 0 : 3);
}

// Whether the server keeps the file let go for some tool: a hold of it is refused then (a
// granted probe is given back at once).
bool LetGo(const std::string &path) {
  if (QELRPCDisableDictionary(path.c_str()) != 0) return true;
  QELRPCEnableDictionary(path.c_str());
  return false;
}

int RunChild(const std::string &path) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("LX_DOCUMENT_CHILD_PATH", path.c_str(), 1);
    execl("/proc/self/exe", "child", "--gtest_filter=DocumentOpenChild.SecondProcessIsRefused",
          static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The server's user dictionary open in the tool: no hold, the file stays mounted; a write of
// the document lends it (the server shows it let go meanwhile) and the word written is found
// by the server as soon as it ends; a word the server registers meanwhile goes in.
TEST_F(DocumentOpen, UserDictionaryStaysMountedAndIsLentOnlyForEachAccess) {
  const std::string path = root + "/dics/user.nudic";
  EngineServer server;
  ASSERT_NO_FATAL_FAILURE(StartServerOn(path, server));
  auto found = [](const std::u16string &reading) {
    std::vector<QELRPCFoundWord> words;
    return QELRPCFindWords(3, reading, &words) == 0 ? words.size() : size_t{0};
  };

  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  ASSERT_TRUE(doc->readFromURL(path, "UserDic", &error));
  EXPECT_FALSE(doc->accessAllowed());
  EXPECT_FALSE(LetGo(path));
  EXPECT_EQ(EngineServer::dictionaryStatus(path), 1);

  int64_t during = 0;
  ASSERT_TRUE(doc->coordinateWriting([&](const std::string &granted) {
    during = EngineServer::dictionaryStatus(path);
    auto d = LXUserDictionary::create(granted);
    ASSERT_TRUE(d);
    LXRecord r = Word(1, u"\u305E\u308A\u3068\u3046", u"\u53CA\u5229\u85E4", kMeishi);  // ぞりとう 及利藤
    EXPECT_EQ(d->registerRecord(&r), 0);
    d->close();
  }));
  EXPECT_EQ(during, 3) << "let go for the write";
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return found(u"\u305E\u308A\u3068\u3046") == 1; }, 5000ms))
      << "the written word is not in the server's dictionary";

  QELRPCContextRef context = QELRPCCreateContext();
  ASSERT_NE(context, 0u);
  const std::u16string yomi = u"\u305E\u308A\u3064\u3046", hyoki = u"\u53CA\u5229\u901A", hinshi = kMeishi;  // ぞりつう 及利通
  auto units = [](const std::u16string &t) { return reinterpret_cast<const uint16_t *>(t.c_str()); };
  EXPECT_EQ(QELRPCRegisterWord(context, 1, units(yomi), units(hyoki), units(hinshi), nullptr), 0);
  EXPECT_EQ(found(yomi), 1u);
  QELRPCDestroyContext(context);
  doc.reset();
  EXPECT_EQ(EngineServer::dictionaryStatus(path), 1);
}

TEST_F(DocumentOpen, UncoordinatedUserDictionaryIsHeldUntilTheDocumentIsFreedAfterItsLastOperation) {
  Uncoordinated();
  const std::string path = root + "/dics/user.nudic";
  EngineServer server;
  ASSERT_NO_FATAL_FAILURE(StartServerOn(path, server));

  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  ASSERT_TRUE(doc->readFromURL(path, "UserDic", &error));
  EXPECT_FALSE(error);
  EXPECT_TRUE(doc->accessAllowed());
  EXPECT_EQ(doc->dicType(), 2);
  EXPECT_TRUE(LetGo(path));

  // A second copy of the tool cannot have the file.
  EXPECT_EQ(RunChild(path), 0);

  // A last operation still runs after the window closed: the file stays with the tool.
  std::atomic<bool> release{false};
  doc->operationQueue().addOperationWithBlock([&] {
    while (!release) std::this_thread::sleep_for(5ms);
  });
  doc->close();
  ZvRunLoop::main().runOnce(50ms);
  EXPECT_TRUE(LetGo(path));
  release = true;
  doc.reset();  // waits for the operation, then hands the file back
  EXPECT_FALSE(LetGo(path));
  EXPECT_EQ(EngineServer::dictionaryStatus(path), 1);
}

TEST_F(DocumentOpen, RenamingTheFileMovesTheHold) {
  Uncoordinated();
  UseRealServer();
  std::string path = MakeUserDictionary(root + "/dics/old.nudic");
  std::string moved = root + "/dics/new.nudic";
  EngineServer server;
  ASSERT_TRUE(server.start(root + "/server.log"));
  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  ASSERT_TRUE(doc->readFromURL(path, "UserDic", &error));
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  doc->setFileURL(moved);
  EXPECT_EQ(doc->fileURL(), moved);
  // The old path is free again, the new one held.
  EXPECT_TRUE(LetGo(moved));
  EXPECT_FALSE(LetGo(path));
  doc.reset();
  EXPECT_FALSE(LetGo(moved));  // handed back when freed
}

TEST_F(DocumentOpen, HoldAnswersDecideWhetherAUserDictionaryOpens) {
  Uncoordinated();
  std::string path = MakeUserDictionary(root + "/dics/user.nudic");
  struct Case {
    int32_t answer;
    bool opens;
  } cases[] = {{0, true}, {-3, true}, {22, false}, {kQELRPCStatusNoReply, false}};
  for (const Case &c : cases) {
    std::vector<std::string> asked;
    LXDocument::hooks().disableDictionary = [&](const std::string &p) {
      asked.push_back(p);
      return c.answer;
    };
    auto doc = LXDocument::create();
    std::optional<LXDocumentError> error;
    EXPECT_EQ(doc->readFromURL(path, "UserDic", &error), c.opens) << c.answer;
    EXPECT_EQ(doc->accessAllowed(), c.opens);
    EXPECT_EQ(asked, std::vector<std::string>{path});
    if (!c.opens) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, 1);
      EXPECT_EQ(error->failureReason, LXLocalizedString("kSTR_FileIsOpenedByAnotherApp"));
    }
  }
}

TEST_F(DocumentOpen, TheServerIsStartedBeforeTheHoldAndAnUnreachableOneRefusesIt) {
  Uncoordinated();
  std::string path = MakeUserDictionary(root + "/dics/user.nudic");
  std::vector<std::string> calls;
  LXDocument::hooks().launchServer = [&] {
    calls.push_back("launch");
    return false;
  };
  LXDocument::hooks().disableDictionary = [&](const std::string &p) {
    calls.push_back("hold");
    return QELRPCDisableDictionary(p.c_str());  // nobody listens
  };
  auto doc = LXDocument::create();
  std::optional<LXDocumentError> error;
  EXPECT_FALSE(doc->readFromURL(path, "UserDic", &error));
  EXPECT_EQ(calls, (std::vector<std::string>{"launch", "hold"}));
  int32_t answer = QELRPCDisableDictionary(path.c_str());
  EXPECT_NE(answer, 0);
  EXPECT_NE(answer, -3);
  EXPECT_TRUE(error);
}

TEST_F(DocumentOpen, ExpertDictionaryWithALowIdOpensOnlyWhenAllExpertsAreAvailable) {
  struct Case {
    uint8_t firstByte;
    bool allExpert, opens;
  } cases[] = {{0, false, false}, {1, false, false}, {0, true, true}, {1, true, true}, {2, false, true}, {200, false, true}};
  int n = 0;
  for (const Case &c : cases) {
    std::string path = MakeExpertDictionary(root + "/dics/e" + std::to_string(n++) + ".dic", c.firstByte, 1);
    VoPreferences::sharedPreferences()->setBool("available_allExpert", c.allExpert);
    int holds = 0;
    LXDocument::hooks().disableDictionary = [&](const std::string &) {
      ++holds;
      return 0;
    };
    auto doc = LXDocument::create();
    std::optional<LXDocumentError> error;
    EXPECT_EQ(doc->readFromURL(path, "ExpertDic", &error), c.opens) << int(c.firstByte) << " " << c.allExpert;
    EXPECT_FALSE(error);
    EXPECT_EQ(doc->dicType(), 3);
    EXPECT_EQ(holds, 0);  // the server is not asked for expert kinds
    EXPECT_FALSE(doc->accessAllowed());
  }
}

// A file of no dictionary kind is told as damaged or not a dictionary, or as unreadable,
// whatever status an earlier engine call left behind (the kind check sets none).
TEST_F(DocumentOpen, FilesOfOtherKindsAreToldAsDamagedOrUnreadable) {
  const std::string text = root + "/dics/plain.txt", rtf = root + "/dics/user.dic", missing = root + "/dics/missing.nudic";
  std::ofstream(text) << "not a dictionary";
  std::ofstream(rtf) << "{\\rtf1\\ansi\\ansicpg932 {\\fonttbl} \\f0 \\u12354 \\par}";
  // A failed open leaves a status in the engine.
  ASSERT_EQ(QDMOpenDictionary(text.c_str()), nullptr);
  ASSERT_NE(QDMGetStatus(), 0u);
  struct Case {
    std::string path;
    int64_t code;
    std::u16string message;
  };
  const std::u16string unreadable = u"\u300C" + LXUTF16(missing) + u"\u300D\u3092\u8AAD\u307F\u8FBC\u3081\u307E\u305B\u3093\uFF08" +
                                    LXUTF16(std::strerror(ENOENT)) + u"\uFF09\u3002";  // 「…」を読み込めません（…）。
  auto damaged = [](const std::string &p) {  // 「…」は辞書ファイルではないか、壊れています。
    return u"\u300C" + LXUTF16(p) +
           u"\u300D\u306F\u8F9E\u66F8\u30D5\u30A1\u30A4\u30EB\u3067\u306F\u306A\u3044\u304B\u3001\u58CA\u308C\u3066\u3044\u307E\u3059\u3002";
  };
  const Case cases[] = {{text, kLXDocumentNotADictionary, damaged(text)},
                        {rtf, kLXDocumentNotADictionary, damaged(rtf)},
                        {missing, kLXDocumentUnreadable, unreadable}};
  for (const Case &c : cases) {
    auto doc = LXDocument::create();
    std::optional<LXDocumentError> error;
    EXPECT_FALSE(doc->readFromURL(c.path, "UserDic", &error)) << c.path;
    ASSERT_TRUE(error) << c.path;
    EXPECT_EQ(error->domain, kLXDocumentErrorDomain);
    EXPECT_EQ(error->code, c.code) << c.path;
    EXPECT_EQ(error->localizedDescription, u"\u8F9E\u66F8\u3092\u958B\u3051\u307E\u305B\u3093\u3067\u3057\u305F");  // 辞書を開けませんでした
    EXPECT_EQ(error->recoverySuggestion, c.message) << c.path;
    EXPECT_EQ(doc->dicType(), 0);
  }
}

}  // namespace
}  // namespace lxdoc
