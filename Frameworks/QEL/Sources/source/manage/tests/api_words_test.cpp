// Byte-string forms of the word functions of a context, in UTF-8 (CODE 5).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "QEL.h"
#include "qelapi.h"

namespace t_manage_api_words_test {

TEST(ApiWordsBytes, RegisterAndUnregisterInUtf8) {
  // mkdtemp fills in the X's in place, so the template must be a writable array rather than a
  // pointer to a literal.
  char tmpl[] = "/tmp/zvapiwordsXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // Set before QELInit, so the whole run of the engine sees the temporary folder as its home.
  setenv("ZORIVANE2_HOME", dir.c_str(), 1);
  ASSERT_EQ(QELInit(), QS_Success);
  const std::string user = dir + "/user.dic";
  QDictionary *dic = QDMCreateDictionary(user.c_str(), QDT_User);
  ASSERT_NE(dic, nullptr);
  ASSERT_EQ(QDMCloseDictionary(dic), QS_Success);
  QELContext ctx = QELCreateContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(QELMountDictionary(ctx, user.c_str()), QS_Success);
  const uint16_t utf8 = 5;
  ASSERT_EQ(QELSetProperty(ctx, 1, &utf8, 2), QS_Success);
  const char *ame = "\xE3\x81\x82\xE3\x82\x81", *rain = "\xE9\x9B\xA8", *noun = "\xE5\x90\x8D\xE8\xA9\x9E";
  EXPECT_EQ(QELRegisterWord(ctx, 1, ame, rain, noun), QS_Success);
  EXPECT_EQ(QELRegisterWord(ctx, 1, ame, rain, noun), QS_Duplicate);
  // The duplicate added nothing, so the count is still the one from the first call.
  EXPECT_EQ(QELCountWord(ctx, 1), 1);
  EXPECT_EQ(QELRegisterWord(ctx, 1, nullptr, rain, noun), QS_BadArgument);
  EXPECT_EQ(QELRegisterWord(ctx, 1, "", rain, noun), QS_Failed);  // nothing to convert
  EXPECT_EQ(QELRegisterWord2(ctx, 1, "\xE3\x81\x8B", "\xE8\x9A\x8A", noun, "\xE8\x99\xAB"), QS_Success);
  EXPECT_EQ(QELUnregisterWord(ctx, 1, ame, rain, noun), QS_Success);
  // One word, plus the one from QELRegisterWord2, less the one just unregistered, leaves 1.
  EXPECT_EQ(QELCountWord(ctx, 1), 1);
  const uint16_t none = 0;
  ASSERT_EQ(QELSetProperty(ctx, 1, &none, 2), QS_Success);
  // These are the arguments that succeeded above, and the word is unregistered by now, so the
  // failure comes from the coding and not from a duplicate.
  EXPECT_EQ(QELRegisterWord(ctx, 1, ame, rain, noun), QS_Failed);  // no byte coding
  QELDestroyContext(ctx);
  QELFinish();
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
