// The word and the dictionary access: registering, searching and deleting through the
// engine server (seen at once by conversion) and in any other user dictionary (read back
// from the file), the statuses of the search key, the list form of the part of speech, and
// the hand-over to another process's coordinated access.
#include "LRDictionary.h"
#include "LRRecord.h"
#include "support/lemmary_home.h"
#include "engine_server_process.h"

#include "QELRPC.h"
#include "ZvIpc.h"
#include "ZvPlist.h"
#include "ZvRunLoop.h"

#include <fcntl.h>
#include <signal.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

LRRecord Word(const std::u16string &yomi, const std::u16string &hyoki) {
  LRRecord r;
  r.setYomi(yomi);
  r.setHyoki(hyoki);
  return r;
}

// The notations stored under exactly this reading (ordinary and suppressed words), read with
// the engine under a coordinated read, so a server that has the file mounted lets it go.
std::vector<std::u16string> StoredNotations(const std::string &path, const std::u16string &reading) {
  std::vector<std::u16string> notations;
  bool read = ZvFileCoordinator().coordinateReading(path, [&](const std::string &real) {
    QDictionary *d = QDMOpenDictionary(real.c_str());
    if (!d) {
      notations.push_back(u"(not opened)");
      return;
    }
    QELUniChar key[65] = {};
    std::copy(reading.begin(), reading.end(), key);
    QRecList *list = QDMFindWordW(d, 3, key);
    if (list && std::u16string(reinterpret_cast<const char16_t *>(key)) == reading) {
      for (uint32_t i = 1; i <= QDMGetWordCount(list); ++i) {
        QELUniChar y[65] = {}, h[65] = {}, p[9] = {};
        if (QDMGetWordData(list, i, y, 65, h, 65, p, 9, nullptr, 0) == 0)
          notations.emplace_back(reinterpret_cast<const char16_t *>(h));
      }
    }
    if (list) QDMReleaseFoundRecord(list);
    QDMCloseDictionary(d);
  });
  if (!read) notations.push_back(u"(not coordinated)");
  return notations;
}

// A word put into the file with the engine, before any server has it.
void Seed(const std::string &path, const std::u16string &yomi, const std::u16string &hyoki) {
  QDictionary *d = QDMOpenDictionary(path.c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(QDMRegisterWord2(d, 1, reinterpret_cast<const QELUniChar *>(yomi.c_str()),
                             reinterpret_cast<const QELUniChar *>(hyoki.c_str()),
                             reinterpret_cast<const QELUniChar *>(u"名詞"), nullptr),
            0u);
  QDMCloseDictionary(d);
}

// A user dictionary that the private engine server has mounted as its user dictionary.
class LemmaryDictionary : public LemmaryHome {
 protected:
  std::string ServedDictionary() {
    std::string path = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
    ServeUserDictionary(path);
    return path;
  }
};

TEST_F(LemmaryDictionary, ListsSuppressedWordsAsSuppressionAndOthersAsThemselves) {
  const std::u16string meishi = u"\u540D\u8A5E", yokusei = u"\u6291\u5236\u8A9E", jinmei = u"\u4EBA\u540D";
  struct {
    int64_t type;
    std::u16string hinshi, shown;
  } cases[] = {
      {1, jinmei, jinmei},
      {4, jinmei, jinmei},  // an automatic word keeps its own part of speech
      {2, jinmei, yokusei + u"\uFF1A" + jinmei},
      {8, jinmei, yokusei + u"\uFF1A" + jinmei},
      {2, meishi, yokusei},
      {8, u"\u3010" + meishi + u"\u3011", yokusei},
      {2, yokusei, yokusei},
      {2, u"\u3010" + yokusei + u"\u3011", u"\u3010" + yokusei + u"\u3011"},
  };
  for (const auto &c : cases) {
    LRRecord r;
    r.setType(c.type);
    r.setHinshi(c.hinshi);
    EXPECT_EQ(r.displayHinshi(), c.shown) << c.type;
  }
  LRRecord r;
  EXPECT_EQ(r.type(), 1);
  EXPECT_EQ(r.hinshi(), meishi);  // the first entry of the table
  ASSERT_TRUE(r.hinshiHint());
  EXPECT_NE(r.hinshiHint()->find(u"\n\n［例］\n"), std::u16string::npos);
  r.setHinshi(u"unknown");
  EXPECT_FALSE(r.hinshiHint());
  r.setYomi(u"\u30C6\u30B9\u30C8");
  EXPECT_EQ(r.normalizedYomi(), u"\u3066\u3059\u3068");
}

TEST_F(LemmaryDictionary, RegistersFindsAndDeletesThroughTheServer) {
  std::string path = ServedDictionary();
  auto d = LRDictionary::initWithPath(path);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name(), u"user.dic（個人）");
  // A conversion context made before the registration: the word reaches it with no remount.
  QELRPCContextRef conversion = QELRPCCreateContext();
  ASSERT_NE(conversion, 0u);
  const std::u16string zoribane = u"\u305E\u308A\u3070\u306D", word = u"\u66FD\u5229\u7FBD\u6839";
  ASSERT_NE(ZvTestConverted(conversion, zoribane), word);
  EXPECT_EQ(d->registerRecord(Word(zoribane, word)), 0);
  EXPECT_EQ(ZvTestConverted(conversion, zoribane), word);
  EXPECT_EQ(EngineServerProcess::dictionaryStatus(path), 1);  // never let go
  EXPECT_EQ(d->registerRecord(Word(zoribane, word)), 222);  // already there

  EXPECT_EQ(d->registerRecord(Word(u"\u3066\u3059\u3068", u"\u30C6\u30B9\u30C8")), 0);
  EXPECT_EQ(d->registerRecord(Word(u"\u305F\u3079\u308B", u"\u98DF\u3079\u308B")), 0);
  std::vector<LRRecord> found;
  // A reading that is no key finds the next key.
  EXPECT_EQ(d->coordinatedSearchForKey(u"\u3066\u3059", 3, &found), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].hyoki(), u"\u30C6\u30B9\u30C8");
  EXPECT_EQ(found[0].hinshi(), u"\u540D\u8A5E");
  // Katakana readings are searched as hiragana.
  EXPECT_EQ(d->coordinatedSearchForKey(u"\u30BF\u30D9\u30EB", 3, &found), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(d->coordinatedSearchForKey(u"\u3093", 3, &found), kLRStatusNotFound);
  EXPECT_TRUE(found.empty());

  std::u16string long63(63, u'\u3042'), long64(64, u'\u3042');
  EXPECT_EQ(d->searchForKey(long63, 3, &found), 0);  // accepted: finds the next key
  EXPECT_EQ(d->searchForKey(long64, 3, &found), kLRStatusKeyTooLong);
  EXPECT_EQ(d->searchForKey(u"\u3000", 3, &found), kLRStatusEmptyKey);
  EXPECT_EQ(d->coordinatedRegisterRecord(Word(long64, u"\u9577")), 0);  // registration takes 64 units
  EXPECT_EQ(d->coordinatedRegisterRecord(Word(long64 + u"\u3042", u"\u9577")), kVoValidYomiTooLong);

  ASSERT_EQ(d->coordinatedSearchForKey(zoribane, 3, &found), 0);
  ASSERT_EQ(found.size(), 1u);
  LRRecord registered = found[0];
  ASSERT_EQ(d->coordinatedSearchForKey(u"\u3066\u3059\u3068", 3, &found), 0);
  EXPECT_EQ(d->coordinatedUnregisterRecord(found[0]), 0);
  // No later key holds a word of the mask now.
  EXPECT_EQ(d->coordinatedSearchForKey(u"\u3066\u3059\u3068", 3, &found), kLRStatusNotFound);
  // Deleting reaches conversion as well.
  EXPECT_EQ(d->coordinatedUnregisterRecord(registered), 0);
  EXPECT_NE(ZvTestConverted(conversion, zoribane), word);

  // Files that are not user dictionaries make no object.
  std::string text = root + "/plain.txt";
  std::ofstream(text) << "x";
  EXPECT_FALSE(LRDictionary::initWithPath(text));
  EXPECT_FALSE(LRDictionary::initWithPath(root + "/missing.dic"));
  QELRPCDestroyContext(conversion);
}

// The server's own user dictionary, another one of the pop-up and one the server mounts as an
// option: each finds a word already in its file, takes a registration and a deletion, and
// the file read back shows it; conversion shows them for the dictionaries the server mounts
// (the option one let go and mounted again around the write), and a word never lands in
// another dictionary.
TEST_F(LemmaryDictionary, RegistersFindsAndDeletesInEveryUserDictionary) {
  const std::u16string taberu = u"\u305F\u3079\u308B", taberuKanji = u"\u98DF\u3079\u308B";
  const std::u16string zoribane = u"\u305E\u308A\u3070\u306D", word = u"\u66FD\u5229\u7FBD\u6839";
  std::string served = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  std::string other = MakeUserDictionary(VoFileDefaults::sharedDictionaries() + "/other.dic");
  // Another user dictionary that the server mounts as well, as an option dictionary.
  std::string option = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/option.dic");
  for (const std::string &path : {served, other, option}) Seed(path, taberu, taberuKanji);
  VoPreferences::sharedPreferences()->setValue("dictionary_Option1",
                                               ZvPlistValue::string(VoFileDefaults::pathByParameterizing(option)));
  ASSERT_TRUE(ServeUserDictionary(served));
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return EngineServerProcess::dictionaryStatus(option) == 1; }, 5000ms));
  QELRPCContextRef conversion = QELRPCCreateContext();
  ASSERT_NE(conversion, 0u);
  // The server has its dictionaries back after any coordinated access.
  auto mountedAgain = [&] {
    for (const std::string &mounted : {served, option})
      EXPECT_TRUE(ZvRunLoop::main().runUntil([&] { return EngineServerProcess::dictionaryStatus(mounted) == 1; }, 5000ms));
  };
  // The file as stored.
  auto readBack = [&](const std::string &path, const std::u16string &reading) {
    std::vector<std::u16string> notations = StoredNotations(path, reading);
    mountedAgain();
    return notations;
  };
  struct {
    const char *kind;
    std::string path, elsewhere;
    bool converted;  // the server converts with it
  } cases[] = {{"server's", served, other, true}, {"other", other, served, false}, {"option", option, served, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    auto d = LRDictionary::initWithPath(c.path);
    ASSERT_TRUE(d);
    ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(d.get()));  // listed, as the pop-up has it
    std::vector<LRRecord> found;
    ASSERT_EQ(d->coordinatedSearchForKey(u"\u30BF\u30D9\u30EB", 3, &found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].yomi(), taberu);
    EXPECT_EQ(found[0].hyoki(), taberuKanji);
    EXPECT_EQ(found[0].hinshi(), u"\u540D\u8A5E");
    EXPECT_EQ(d->coordinatedSearchForKey(u"\u3093", 3, &found), kLRStatusNotFound);

    EXPECT_EQ(d->coordinatedRegisterRecord(Word(zoribane, word)), 0);
    mountedAgain();
    EXPECT_EQ(ZvTestConverted(conversion, zoribane) == word, c.converted);
    EXPECT_EQ(readBack(c.path, zoribane), std::vector<std::u16string>{word});
    EXPECT_TRUE(readBack(c.elsewhere, zoribane).empty());
    EXPECT_EQ(d->coordinatedRegisterRecord(Word(zoribane, word)), 222);  // already there

    ASSERT_EQ(d->coordinatedSearchForKey(zoribane, 3, &found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(d->coordinatedUnregisterRecord(found[0]), 0);
    mountedAgain();
    EXPECT_NE(ZvTestConverted(conversion, zoribane), word);
    EXPECT_TRUE(readBack(c.path, zoribane).empty());
    EXPECT_EQ(readBack(c.path, taberu), std::vector<std::u16string>{taberuKanji});
    ZvFileCoordinator::removeFilePresenter(d.get());
  }
  QELRPCDestroyContext(conversion);
}

// Without an engine server (and none to start) every access answers 31.
TEST_F(LemmaryDictionary, NoServerAnswersNotReady) {
  std::string path = MakeUserDictionary(VoFileDefaults::userDictionaries() + "/user.dic");
  VoPreferences::sharedPreferences()->setValue("dictionary_User",
                                               ZvPlistValue::string(VoFileDefaults::pathByParameterizing(path)));
  auto d = LRDictionary::initWithPath(path);
  ASSERT_TRUE(d);
  std::vector<LRRecord> found;
  EXPECT_EQ(d->registerRecord(Word(u"\u3066\u3059\u3068", u"\u30C6\u30B9\u30C8")), kLRStatusNoServer);
  EXPECT_EQ(d->searchForKey(u"\u3066\u3059\u3068", 3, &found), kLRStatusNoServer);
}

// Another presenter of the file takes it for writing: registration answers 5013 and leaves
// the file as it was; once the file is handed back registration works again.
TEST_F(LemmaryDictionary, RegisterDuringAnotherProcesssCoordinatedWriteIsRefused) {
  std::string path = ServedDictionary();
  auto d = LRDictionary::initWithPath(path);
  ASSERT_TRUE(d);
  ASSERT_TRUE(ZvFileCoordinator::addFilePresenter(d.get()));
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t child = fork();
  if (child == 0) {
    ZvFileCoordinator coordinator;
    coordinator.coordinateWriting(path, [&](const std::string &) {
      char c = 'w';
      if (write(fromChild[1], &c, 1) != 1) _exit(2);
      if (read(toChild[0], &c, 1) != 1) _exit(3);
    });
    _exit(0);
  }
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return d->relinquished() > 0; }, 5000ms));
  char c;
  ASSERT_EQ(read(fromChild[0], &c, 1), 1);
  EXPECT_EQ(EngineServerProcess::dictionaryStatus(path), 3);  // the server let go for the other writer
  std::string before = Read(path);
  EXPECT_EQ(d->coordinatedRegisterRecord(Word(u"\u3066\u3059\u3068", u"\u30C6\u30B9\u30C8")), kLRStatusHandedOver);
  EXPECT_EQ(d->open(), kLRStatusHandedOver);
  EXPECT_EQ(Read(path), before);
  ASSERT_EQ(write(toChild[1], "g", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return d->relinquished() == 0; }, 5000ms));
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return EngineServerProcess::dictionaryStatus(path) == 1; }, 5000ms));
  EXPECT_EQ(d->coordinatedRegisterRecord(Word(u"\u3066\u3059\u3068", u"\u30C6\u30B9\u30C8")), 0);
  std::vector<LRRecord> found;
  EXPECT_EQ(d->searchForKey(u"\u3066\u3059\u3068", 3, &found), 0);
  ZvFileCoordinator::removeFilePresenter(d.get());
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
}

}  // namespace
