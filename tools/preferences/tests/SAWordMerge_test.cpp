// Words merged into the user dictionary that the engine server has mounted go through the
// server: its conversion has them at once and it never lets the file go.
#include "SACloudTestSupport.h"
#include "Settara/SAWordMerge.h"
#include "engine_server_process.h"

#include "QELRPC.h"

namespace {

using namespace std::chrono_literals;

// Starts a real engine server, merges words from an old dictionary into the one that server has
// mounted, and compares its conversion before and after. SetUp sets the data directory in the
// environment before any start, because a child process takes its environment from its parent at
// launch. The preference naming the user dictionary is likewise written first, then the test waits
// for the mount and only then merges.
class SAWordMergeTest : public SACloudHome {
 protected:
  void SetUp() override {
    SACloudHome::SetUp();
    setCloud(false);
    setenv("ZORIVANE2_DATA_DIR", ZV_BINARY_PATH("/share/zorivane2"), 1);  // the server converts
  }
  EngineServerProcess server;
};

TEST_F(SAWordMergeTest, WordsMergedIntoTheServersUserDictionaryReachItsConversionAtOnce) {
  const std::u16string reading = u"ぞりまーじ", notation = u"曽利混";
  std::string user = MakeDictionary(VoFileDefaults::userDictionaries() + "/user.nudic", 2);
  std::string old = MakeDictionary(root + "/old/user.nudic", 2,
                                   {{1, reading, notation, u"名詞", u"移行"}, {2, u"かき", u"夏季", u"名詞", u""},
                                    {4, u"あめ", u"飴", u"名詞", u""}});  // an automatic word stays behind
  prefs().setValue("dictionary_User", ZvPlistValue::string(VoFileDefaults::pathByParameterizing(user)));
  ASSERT_TRUE(SAIsServerUserDictionary(user));
  ASSERT_FALSE(SAIsServerUserDictionary(old));
  ASSERT_TRUE(server.start(ZV_QEL2SERVER_PATH, root + "/server.log"));
  // A successful start does not yet mean the file is mounted, so the status is polled for up to
  // five seconds, and the server's log is printed if it never becomes 1.
  ASSERT_TRUE(ZvRunLoop::main().runUntil([&] { return EngineServerProcess::dictionaryStatus(user) == 1; }, 5000ms))
      << ReadFileText(root + "/server.log");
  QELRPCContextRef context = QELRPCCreateContext();
  ASSERT_NE(context, 0u);
  // Without this check the later match would prove nothing, since the server might have known the
  // word already.
  ASSERT_NE(ZvTestConverted(context, reading), notation);

  std::vector<std::pair<long, int32_t>> progress;
  SAWordMergeResult merged =
      SAMergeUserDictionaryWords(old, user, [&](long done, int32_t total) { progress.emplace_back(done, total); });
  EXPECT_TRUE(merged.opened);
  EXPECT_TRUE(merged.coordinated);
  EXPECT_TRUE(merged.throughServer);
  // Of the three old words, those numbered 1 and 2 are taken and the one numbered 4 is not, so the
  // last progress report also ends at 2.
  EXPECT_EQ(merged.registered, 2);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, 2);
  EXPECT_EQ(ZvTestConverted(context, reading), notation);  // no remount needed
  EXPECT_EQ(EngineServerProcess::dictionaryStatus(user), 1);
  using F = std::tuple<int, std::u16string, std::u16string, std::u16string>;
  EXPECT_EQ(Words(user), (std::vector<F>{{2, u"かき", u"夏季", u""}, {1, reading, notation, u"移行"}}));
  QELRPCDestroyContext(context);
}

}  // namespace
