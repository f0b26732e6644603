// An SJLP user dictionary mounted in a context: its words take their place in the clauses of a
// text conversion, beside an expert dictionary of the engine's own format.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../../manage/tests/support/foreign_dic_writer.h"
#include "QEL.h"
#include "ZvUnicode.h"
#include "dm_api_util.h"

namespace t_include_sjlp_convert_api_test {

using dmapi::S;
using dmapi::U16;
using dmapi::W;

struct Home {
  std::string path;
  Home() {
    char tmpl[] = "/tmp/zvsjlpconvXXXXXX";
    path = mkdtemp(tmpl);
    setenv("ZORIVANE2_HOME", path.c_str(), 1);
  }
  ~Home() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string Path(const char *name) const { return path + "/" + name; }
};

std::string Notation(QELContext c, const U16 &text) {
  QELUniChar notation[256] = {};
  uint8_t pairs[32] = {};
  uint16_t count = 0;
  const QELStatus st = QELTextConversionW(c, 1, W(text), notation, 256, pairs, 32, &count);
  if (st != QS_Success) return "(failed " + std::to_string(st) + ")";
  return ZvUTF8(S(notation));
}

TEST(SjlpConversion, MountedWordsAreLaidInTheClauses) {
  Home home;
  ASSERT_EQ(QELInit(), QS_Success);
  const std::string grammar = home.Path("small.gdic"), main = home.Path("main.dic"), sjlp = home.Path("user.dic");
  const std::string cmd = std::string(ZV_MKGRAMMAR) + " --source '" + ZV_SOURCE_DIR + "/data/grammar/small.grm'" +
                          " --output '" + grammar + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_EQ(QELLoadGramDictionary(grammar.c_str()), QS_Success);

  QDictionary *dic = QDMCreateDictionary(main.c_str(), 3);
  ASSERT_NE(dic, nullptr);
  EXPECT_EQ(QDMRegisterWord(dic, 1, W(u"きょう"), W(u"今日"), W(u"名詞")), QS_Success);
  ASSERT_EQ(QDMCloseDictionary(dic), QS_Success);
  QDictionary *user = QDMCreateDictionary(home.Path("own.dic").c_str(), 2);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(QDMRegisterWord(user, 1, W(u"わたし"), W(u"私"), W(u"名詞")), QS_Success);
  ASSERT_EQ(QDMCloseDictionary(user), QS_Success);

  // かわ → 川 (Shift_JIS 90 EC), SJLP part of speech 47: a noun, the engine's class 48 as for
  // "名詞" above. (Code 37 is named 名詞 too but carries no grammar class, so no clause lays it.)
  const foreign::Bytes bytes =
      foreign::WriteSjlp({{foreign::Yms(u"かわ"), foreign::SjlpWord(1, "\x90\xEC", {47}), 1}});
  {
    std::ofstream out(sjlp, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  QELContext ctx = QELCreateContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(QELMountDictionary(ctx, main.c_str()), QS_Success);
  ASSERT_EQ(QELMountDictionary(ctx, home.Path("own.dic").c_str()), QS_Success);
  EXPECT_EQ(Notation(ctx, u"きょうはかわ"), "(failed 105)");  // no word reads かわ yet
  ASSERT_EQ(QELMountDictionary(ctx, sjlp.c_str()), QS_Success);
  EXPECT_EQ(Notation(ctx, u"きょうはかわ"), "今日は川");
  EXPECT_EQ(Notation(ctx, u"かわ"), "川");
  QELDestroyContext(ctx);
  QELFinish();
}

}  // namespace
