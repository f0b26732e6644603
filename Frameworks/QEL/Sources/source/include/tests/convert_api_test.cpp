// The conversion interface through QEL.h: the engine's start and end, stale handles, text
// conversion on the small grammar with main and user dictionaries made through the
// dictionary-manager functions, and the command-line converter.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QEL.h"
#include "dm_api_util.h"

namespace t_include_convert_api_test {

using dmapi::S;
using dmapi::U16;
using dmapi::W;

using dmapi::TempDir;

bool Compile(const std::string &out) {
  const std::string cmd = std::string(ZV_MKGRAMMAR) + " --source '" + ZV_SOURCE_DIR + "/data/grammar/small.grm'" +
                          " --output '" + out + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// A dictionary of the kind holding the nouns.
using dmapi::MakeDic;

struct Conv {
  QELStatus st = 0;
  U16 notation;
  std::vector<std::pair<int, int>> pairs;
};

Conv Text(QELContext c, uint16_t mode, const U16 &text, uint8_t first = 0) {
  Conv o;
  QELUniChar notation[256] = {};
  uint8_t pairs[32] = {first};
  uint16_t count = 0;
  o.st = QELTextConversionW(c, mode, W(text), notation, 256, pairs, 32, &count);
  o.notation = S(notation);
  for (uint16_t i = 0; i < count; ++i) o.pairs.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
  return o;
}

TEST(ConvertApi, StartAndFinish) {
  ASSERT_EQ(QELGetStatus(nullptr), QS_NotReady);
  ASSERT_EQ(QELInit(), QS_Success);
  EXPECT_EQ(QELGetStatus(nullptr), QS_Success);
  // The engine-wide registry survives a second start: a dictionary open before it is the
  // same object after it.
  TempDir dir;
  const std::string user = dir.Path("user.dic");
  ASSERT_TRUE(MakeDic(user, 2, {{u"あめ", u"飴"}}));
  QDictionary *a = QDMOpenDictionary(user.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(QELInit(), QS_Success);
  QDictionary *b = QDMOpenDictionary(user.c_str());
  EXPECT_EQ(a, b);
  QDMCloseDictionary(b);
  QDMCloseDictionary(a);
  EXPECT_EQ(QELFinish(), QS_Success);
  EXPECT_EQ(QELGetStatus(nullptr), QS_NotReady);
  EXPECT_EQ(QELInit(), QS_Success);
  EXPECT_EQ(QELGetStatus(nullptr), QS_Success);
  EXPECT_EQ(QELFinish(), QS_Success);
}

// Threads starting the engine together: one start, every caller sees it done.
TEST(ConvertApi, ConcurrentStartsCreateTheEngineOnce) {
  ASSERT_EQ(QELGetStatus(nullptr), QS_NotReady);
  std::vector<std::thread> threads;
  std::vector<QELStatus> answers(8, 99);
  for (size_t i = 0; i < answers.size(); ++i) threads.emplace_back([&answers, i] { answers[i] = QELInit(); });
  for (auto &t : threads) t.join();
  for (QELStatus st : answers) EXPECT_EQ(st, QS_Success);
  EXPECT_EQ(QELGetStatus(nullptr), QS_Success);
  EXPECT_EQ(QELFinish(), QS_Success);
  EXPECT_EQ(QELGetStatus(nullptr), QS_NotReady);
}

TEST(ConvertApi, StaleHandleAnswersAsNull) {
  ASSERT_EQ(QELInit(), QS_Success);
  TempDir dir;
  const std::string grammar = dir.Path("small.gdic");
  ASSERT_TRUE(Compile(grammar));
  ASSERT_EQ(QELLoadGramDictionary(grammar.c_str()), QS_Success);
  QELContext old = QELCreateContext();
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(QELGetStatus(old), QS_Success);
  EXPECT_EQ(QELDestroyContext(old), QS_Success);
  QELContext fresh = QELCreateContext();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  for (QELContext h : {old, static_cast<QELContext>(nullptr)}) {
    uint16_t v = 1, count = 0;
    EXPECT_EQ(QELSetProperty(h, 2, &v, 2), QS_Failed);
    EXPECT_EQ(QELGetProperty(h, 2, &v, 2), QS_Failed);
    EXPECT_EQ(Text(h, 6, u"あいう").st, QS_Failed);
    EXPECT_EQ(QELMountDictionary(h, "/nonexistent"), QS_Failed);
    EXPECT_EQ(QELCountRirekiLocal(h, &count, &v), QS_Failed);
    QDictId *ids[2];
    EXPECT_EQ(QELGetDictionaryList(h, ids, 2), -1);
    EXPECT_EQ(QELGetStatus(h), QELGetStatus(nullptr));
  }
  EXPECT_EQ(QELDestroyContext(old), QS_Success);  // a second destroy does nothing
  EXPECT_EQ(Text(fresh, 6, u"あいう").st, QS_Success);
  QELDestroyContext(fresh);
  QELFinish();
}

class ConvertApiText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QELInit(), QS_Success);
    const std::string grammar = dir.Path("small.gdic"), main = dir.Path("main.dic"), user = dir.Path("user.dic");
    ASSERT_TRUE(Compile(grammar));
    ASSERT_EQ(QELLoadGramDictionary(grammar.c_str()), QS_Success);
    ASSERT_TRUE(MakeDic(main, 3, {{u"きょう", u"今日"}, {u"てんき", u"天気"}}));  // an expert dictionary stands for the main one
    ASSERT_TRUE(MakeDic(user, 2, {{u"わたし", u"私"}}));
    ctx = QELCreateContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(QELGetStatus(ctx), QS_Success);
    ASSERT_EQ(QELMountDictionary(ctx, main.c_str()), QS_Success);
    ASSERT_EQ(QELMountDictionary(ctx, user.c_str()), QS_Success);
  }
  void TearDown() override {
    QELDestroyContext(ctx);
    QELFinish();
  }
  TempDir dir;
  QELContext ctx = nullptr;
};

TEST_F(ConvertApiText, NotationsAndSourceLengths) {
  Conv o = Text(ctx, 1, u"きょうはてんき");
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.notation, u"今日は天気");
  const std::vector<std::pair<int, int>> want = {{4, 3}, {3, 2}};
  EXPECT_EQ(o.pairs, want);
  // The first bytes give the readings of the clauses.
  const U16 reading = u"きょうはてんき";
  EXPECT_EQ(reading.substr(0, o.pairs[0].first), u"きょうは");
  EXPECT_EQ(Text(ctx, 1, u"わたし").notation, u"私");  // the user dictionary
}

TEST_F(ConvertApiText, Modes) {
  Conv o = Text(ctx, 6, u"あいう");
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.pairs, (std::vector<std::pair<int, int>>{{3, 3}}));
  EXPECT_EQ(QELGetStatus(ctx), QS_Success);

  o = Text(ctx, 5, u"きょうはてんき", 4);
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.pairs.front().first, 4);
  EXPECT_EQ(Text(ctx, 5, u"きょう", 250).st, QS_NoClauseCandidate);  // 100 units asked of 3
}

TEST_F(ConvertApiText, IncrementalInsertAndEmpty) {
  uint16_t count = 9;
  QELUniChar notation[64] = {};
  uint8_t pairs[16] = {};
  EXPECT_EQ(QELTextConversionW(ctx, 2, W(u"きょうは"), notation, 64, pairs, 16, &count), QS_Success);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(QELTextConversionW(ctx, 2, W(u"きょうは"), notation, 64, pairs, 16, &count), QS_Success);

  ASSERT_EQ(Text(ctx, 1, u"きょうはてんき").st, QS_Success);
  // The current clause is the one after the last fixed: the insertion goes to the end and
  // only its clauses are written.
  Conv o = Text(ctx, 0x101, u"わたし");
  ASSERT_EQ(o.st, QS_Success);
  EXPECT_EQ(o.notation, u"私");
  EXPECT_EQ(o.pairs, (std::vector<std::pair<int, int>>{{3, 1}}));
  QELUniChar n2[64] = {};
  uint8_t p2[16] = {};
  uint16_t c2 = 0;
  EXPECT_EQ(QELTextConversionInsW(ctx, 1, W(u"てんき"), n2, 64, p2, 16, &c2), QS_Success);
  EXPECT_EQ(S(n2), u"天気");
  EXPECT_EQ(c2, 1);

  // An empty text leaves the conversion: an insertion still finds its place after it.
  EXPECT_EQ(Text(ctx, 1, u"").st, QS_EmptyInput);
  EXPECT_EQ(QELTextConversionInsW(ctx, 1, W(u"わたし"), n2, 64, p2, 16, &c2), QS_Success);
  EXPECT_EQ(S(n2), u"私");
}

// The converter on the small grammar and fixture dictionaries: one line a reading, empty
// and failing lines included, each readable before the next reading is written.
TEST_F(ConvertApiText, CommandLineConverter) {
  const std::string grammar = dir.Path("small.gdic"), main = dir.Path("main.dic"), stats = dir.Path("stats.txt");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    execl(ZV_CONVERT, "zv-convert", "--grammar", grammar.c_str(), "--main", main.c_str(), "--user",
          dir.Path("user.dic").c_str(), "--stats", stats.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  FILE *w = fdopen(in[1], "w");
  FILE *r = fdopen(out[0], "r");
  auto roundTrip = [&](const std::string &line) {
    std::fputs((line + "\n").c_str(), w);
    std::fflush(w);
    char buf[512] = {};
    if (!std::fgets(buf, sizeof buf, r)) return std::string("<eof>");
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  EXPECT_EQ(roundTrip("きょうはてんき"), "今日は天気");
  EXPECT_EQ(roundTrip(""), "");
  EXPECT_EQ(roundTrip("わたし"), "私");
  EXPECT_EQ(roundTrip("\xff\xfe"), "\xff\xfe");  // not UTF-8: given back unchanged
  std::fclose(w);
  char rest[8];
  EXPECT_EQ(std::fgets(rest, sizeof rest, r), nullptr);
  std::fclose(r);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream f(stats);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
  EXPECT_NE(text.find("sentences 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("median_us "), std::string::npos);
  EXPECT_NE(text.find("p95_us "), std::string::npos);
  EXPECT_NE(text.find("peak_rss_kb "), std::string::npos);
}

// Without options the converter takes the build tree's data; whatever is there, every
// input line gets exactly one output line.
TEST(ConvertApiTool, BuildTreeDataOneLineEach) {
  TempDir dir;
  const std::string input = dir.Path("in.txt"), output = dir.Path("out.txt");
  std::ofstream(input) << "きょう\n\nわたし\n";
  const std::string cmd = std::string(ZV_CONVERT) + " < '" + input + "' > '" + output + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(output);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "");
  EXPECT_FALSE(lines[0].empty());
}

}  // namespace
