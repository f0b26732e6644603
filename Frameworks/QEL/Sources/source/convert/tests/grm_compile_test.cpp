// Grammar source compiler: reproducible output, the command-line tool, and errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "grm_fixture.h"
#include "qelgrm.h"

namespace t_convert_grm_compile_test {

// A file that cannot be opened gives an empty vector rather than an error, so a missing output
// shows up as a mismatch in the comparison with the compiled image.
std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two compilations in this process and two runs of the tool must all give the same bytes, so
// nothing that varies between runs or with the output name may enter the image.
TEST(GrmCompile, SameSourceSameBytesThroughTheLibraryAndTheTool) {
  std::vector<uint8_t> a, b;
  std::string error;
  ASSERT_TRUE(zvgrammar::CompileFile(grmtest::SmallGrammarPath(), &a, &error)) << error;
  ASSERT_TRUE(zvgrammar::CompileFile(grmtest::SmallGrammarPath(), &b, &error)) << error;
  EXPECT_EQ(a, b);
  QGDICINF info;
  ASSERT_EQ(SetGrmDicInf(a.data(), static_cast<uint32_t>(a.size()), &info), QS_Success);
  // The size recorded in the image's own header must equal the number of bytes the compiler
  // returned.
  EXPECT_EQ(info.m_nSize, a.size());

  const char *tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/zv-mkgrammar-XXXXXX";
  std::vector<char> buf(dir.begin(), dir.end());
  // mkdtemp overwrites the X's in place, so it needs a writable, zero-terminated copy of the
  // template.
  buf.push_back(0);
  ASSERT_NE(mkdtemp(buf.data()), nullptr);
  dir = buf.data();
  for (const char *name : {"/one.gdic", "/two.gdic"}) {
    std::string out = dir + name;
    std::string cmd = std::string("'") + ZV_MKGRAMMAR + "' --source '" + grmtest::SmallGrammarPath() +
                      "' --output '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(ReadAll(out), a);
    std::remove(out.c_str());
  }
  // A source error: exit status 1 and no output file.
  std::string bad = dir + "/bad.grm", out = dir + "/bad.gdic";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // tool reads it.
  std::ofstream(bad) << "conj NOPE\n";
  std::string cmd = std::string("'") + ZV_MKGRAMMAR + "' --source '" + bad + "' --output '" + out + "' 2>/dev/null";
  // std::system returns a wait status rather than the plain exit code, so the check is only for
  // nonzero.
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  std::remove(bad.c_str());
  // rmdir removes only an empty folder, hence the files are deleted first.
  rmdir(dir.c_str());
}

TEST(GrmCompile, ErrorsNameTheLine) {
  struct Case {
    const char *source;
    const char *message;
  } cases[] = {
      {"class right R 1\nconj 2\n  か R NOFORM\n", "line 3: unknown form name NOFORM"},
      {"class right R 1\nclass right R 2\n", "line 2: duplicate right name R"},
      {"class colour R 1\n", "line 1: unknown class kind colour"},
      {"class right R 0\n", "line 1: class value out of range"},
      {"aux が\n  cont 1\n  left 0\n", "line 3: left class 0 connects to nothing"},
      {"aux が\n  flags conj\n  cont 40\n", "line 1: group 40 has no entries"},
      {"aux が\n  flags conj\n", "line 1: a conjugating auxiliary word needs a group (cont)"},
      {"aux が\n  part NOBODY\n", "line 2: unknown aux label NOBODY"},
      {"connect 1 : 1 = 4\n", "line 1: connect <rights> : <lefts> = <0-3>"},
      {"terminate 1 : midnight = 1\n", "line 1: unknown column midnight"},
      {"code 7\n", "line 1: code must be a string code kind 1 to 6"},
      {"class form F 1\nclass right R 1\nconj 1\n  \"\xE3\x81\" R F\n", "line 4: malformed UTF-8"},
      {"hello\n", "line 1: unknown directive hello"},
      {"aux \"x\n", "line 1: unterminated quoted text"},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(zvgrammar::Compile(c.source, &image, &error)) << c.source;
    // The whole message is compared, so rewording a compiler error means changing this table too.
    EXPECT_EQ(error, c.message) << c.source;
  }
}

TEST(GrmCompile, LayoutFollowsTheSource) {
  // Endings sorted within their group whatever the source order; one entry per ending.
  const char src[] = R"(
class right R 3
class left L 6
class form F 7
conj 4
  け R F
  -  R F
  か R F
  け R F colloquial
aux を
  left L
  cost 2
  particle 27
  cont R
connect R : L = 2
rows 10
)";
  std::vector<uint8_t> image;
  std::string error;
  zvgrammar::Symbols sym;
  ASSERT_TRUE(zvgrammar::Compile(src, &image, &error, &sym)) << error;
  QGramDic dic;
  ASSERT_EQ(dic.LoadImage(image.data(), static_cast<uint32_t>(image.size())), QS_Success);
  const QGDICINF *info = dic.GetInfo();
  // Four lines under conj give three endings, because the two け lines share one.
  EXPECT_EQ(info->m_nKatCount, 3);
  // "rows 10" sets the row count of both tables, although the highest right class used is 3.
  EXPECT_EQ(info->m_nConRows, 10);
  EXPECT_EQ(info->m_nTrmRows, 10);
  // Connection values 0 to 3 fit in two bits; six of them take 12 bits, rounded up to 2 bytes.
  EXPECT_EQ(info->m_nConRowBytes, 2);  // 6 left classes
  // The source has no code line, so this is the default kind.
  EXPECT_EQ(info->m_nKind, 5);
  QWRDTBL t;
  ASSERT_EQ(SrcKatK(info, 4, 7, &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 3);
  // The empty ending, written "-" and second in the source, sorts first; か (0x304B) then precedes
  // け (0x3051).
  EXPECT_EQ(t.m_Wrd[0].m_nLen, 0);
  uint16_t u[128];
  ASSERT_EQ(GetKatStrW(info, t.m_Wrd[1].m_nOff, u), 1);
  EXPECT_EQ(u[0], 0x304B);
  // Both け lines remain as separate items under the one ending; item 1 is the colloquial one,
  // marked by attribute 1.
  ASSERT_EQ(GetKatItemNum(info, t.m_Wrd[2].m_nOff), 2);
  QKATITEM item;
  ASSERT_TRUE(GetKatItem(info, t.m_Wrd[2].m_nOff, 1, &item));
  EXPECT_EQ(item.m_nAttr, 1);
  EXPECT_EQ(item.m_nRight, 3);
  EXPECT_EQ(item.m_nForm, 7);
  QFUZREC rec;
  // This search reuses t, so the checks on the endings must come before it.
  ASSERT_EQ(dic.SrcFuz(grmtest::W(u"を").p(), &t), QS_Success);
  ASSERT_TRUE(GetFuzRec(info, t.m_Wrd[0].m_nOff, &rec));
  EXPECT_EQ(rec.m_nCost, 2);
  EXPECT_EQ(rec.m_nPart, 27);
  EXPECT_EQ(rec.m_nLeft, 6);
  EXPECT_EQ(GetFuzCont(info, rec, 0), 3);
  EXPECT_EQ(dic.ChkConn(3, 6), 2);
}

}  // namespace
