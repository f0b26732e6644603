// Grammar file: loading, its statuses, and the table look-ups.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "grm_fixture.h"
#include "qelgrm.h"

namespace t_convert_grm_table_test {

using grmtest::Grammar;
using grmtest::Str;
using grmtest::W;

// Both the look-up tests and the GrmLoad fixture compile this text, so a change here moves counts
// in both. か stands twice to give one ending two items, "-" is the empty ending, and the gap
// between L1 and L5 pushes the second column into another matrix byte.
const char kLookups[] = R"(
dictionary 0x90
class right R1 1
class right R2 2
class left L1 1
class left L5 5
class form F 7
class group G 5
conj G
  かせ R2 F
  -    R1 F
  き   R1 F
  か   R1 F
  か   R2 F
aux について NITSUITE
  left L1
  notation 7 就いて
  cont R1
aux に NI
  left L1
  cont R1
connect R1 : L1 = 3
connect R1 : L5 = 1
terminate R1 : end = 3
terminate R1 : text = 1
)";

// A group and a key set of 33 nested readings あ, ああ, ...
std::string Nested() {
  // 33 is one more than the 32 matches a QWRDTBL keeps. Pass i adds a reading of i + 1 kana, so a
  // long run of あ has every one of them as a prefix.
  std::string s = "class right R 1\nclass form F 7\nconj 2\n";
  std::string a;
  for (int i = 0; i < 33; ++i) {
    a += "あ";
    s += "  " + a + " R F\n";
  }
  // Starting again from one kana gives the auxiliary words the same lengths, 1 to 33, as the
  // endings.
  a.clear();
  for (int i = 0; i < 33; ++i) {
    a += "あ";
    s += "aux " + a + "\n  left 1\n  cont R\n";
  }
  return s;
}

TEST(GrmLookup, ConjugationPrefixesShortestFirstAndStopWhereTheKeyDecides) {
  Grammar g(kLookups);
  QWRDTBL t;
  // "", か (two items), かせ are prefixes of かせる; き ends the scan.
  ASSERT_EQ(g.dic.SrcKat(W(u"かせる").p(), 5, &t), QS_Success);
  // Entries are counted, not items: か has two items but fills one slot, after the empty ending and
  // before かせ.
  ASSERT_EQ(t.m_nCount, 3);
  EXPECT_EQ(t.m_Wrd[0].m_nLen, 0);
  EXPECT_EQ(t.m_Wrd[1].m_nLen, 1);
  EXPECT_EQ(t.m_Wrd[2].m_nLen, 2);
  // The table's own m_nLen is separate from the entry lengths: it is 1 here although the longest
  // match has 2 units.
  EXPECT_EQ(t.m_nLen, 1);
  uint16_t out[128];
  EXPECT_EQ(Str(out, g.dic.GetKatStr(t.m_Wrd[2].m_nOff, out)), u"かせ");
  // The stored length is in bytes, so the two units of かせ give 4, while m_nLen above counted 2
  // units.
  EXPECT_EQ(g.dic.GetKatStrLen(t.m_Wrd[2].m_nOff), 4);
  uint8_t bytes[256];
  // The uint8_t overload writes each unit high byte first: か (U+304B) becomes 30 4B and せ (U+305B)
  // becomes 30 5B.
  ASSERT_EQ(g.dic.GetKatStr(t.m_Wrd[2].m_nOff, bytes), 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x30, 0x4B, 0x30, 0x5B}));
  EXPECT_EQ(GetKatItemNum(g.dic.GetInfo(), t.m_Wrd[1].m_nOff), 2);

  // A key that ends inside an ending stops at once and says how far it compared.
  ASSERT_EQ(g.dic.SrcKat(W(u"か").p(), 5, &t), QS_Success);
  EXPECT_EQ(t.m_nCount, 2);
  EXPECT_EQ(t.m_nLen, 1);
  // The marker of more input before a decision.
  EXPECT_EQ(g.dic.SrcKat(W(u"か\x01").p(), 5, &t), QS_Incomplete);
  // The matches already certain, the empty ending and か, are still delivered; only かせ remains
  // open, because its second unit may yet arrive.
  EXPECT_EQ(t.m_nCount, 2);
  EXPECT_EQ(t.m_nLen, 1);
  // Nothing matches; an empty or unknown group.
  EXPECT_EQ(g.dic.SrcKat(W(u"く").p(), 1, &t), QS_NotFound);
  // Group 5 could not show this status: its empty ending is a prefix of any key, so even く would
  // match there.
  EXPECT_EQ(g.dic.SrcKat(W(u"く").p(), 0, &t), QS_NotFound);
  EXPECT_EQ(g.dic.SrcKat(W(u"く").p(), 900, &t), QS_NotFound);
  // The table still held two matches from the call with か, so a failed look-up has to clear the
  // count.
  EXPECT_EQ(t.m_nCount, 0);
  // Byte-pair form: lengths in bytes.
  const uint8_t key[] = {0x30, 0x4B, 0x30, 0x5B, 0, 0};
  ASSERT_EQ(g.dic.SrcKat(key, 5, &t), QS_Success);
  EXPECT_EQ(t.m_nCount, 3);
  EXPECT_EQ(t.m_Wrd[2].m_nLen, 4);
  // By form code.
  ASSERT_EQ(g.dic.SrcKatK(5, 7, &t), QS_Success);
  // All four distinct endings carry form 7, and か again counts once despite its two items.
  EXPECT_EQ(t.m_nCount, 4);
  EXPECT_EQ(g.dic.SrcKatK(5, 8, &t), QS_NotFound);
}

TEST(GrmLookup, ThirtyThirdMatchAnswers46WithThirtyTwoKept) {
  Grammar g(Nested());
  // Forty units exceed the longest reading, so all 33 match and the last one finds no room.
  std::u16string many(40, u'あ');
  QWRDTBL t;
  EXPECT_EQ(g.dic.SrcKat(W(many).p(), 2, &t), QS_BufferTooSmall);
  EXPECT_EQ(t.m_nCount, 32);
  // The shortest matches are the ones kept: index 31 holds the reading of 32 units, and the one of
  // 33 is dropped.
  EXPECT_EQ(t.m_Wrd[31].m_nLen, 32);
  EXPECT_EQ(g.dic.SrcFuz(W(many).p(), &t), QS_BufferTooSmall);
  EXPECT_EQ(t.m_nCount, 32);
  EXPECT_EQ(t.m_Wrd[31].m_nLen, 32);
  // With 32 units the longest reading no longer fits the key, so the table is filled exactly and
  // that is no error.
  std::u16string few(32, u'あ');
  EXPECT_EQ(g.dic.SrcFuz(W(few).p(), &t), QS_Success);
  EXPECT_EQ(t.m_nCount, 32);
}

TEST(GrmLookup, AuxiliaryWordsReadingsAndNotations) {
  Grammar g(kLookups);
  QWRDTBL t;
  ASSERT_EQ(g.dic.SrcFuz(W(u"についての").p(), &t), QS_Success);
  ASSERT_EQ(t.m_nCount, 2);
  EXPECT_EQ(t.m_Wrd[0].m_nOff, g.Aux("NI"));
  EXPECT_EQ(t.m_Wrd[0].m_nLen, 1);
  EXPECT_EQ(t.m_Wrd[1].m_nOff, g.Aux("NITSUITE"));
  EXPECT_EQ(t.m_Wrd[1].m_nLen, 4);
  // The small っ is a different character from つ, so について is ruled out and only に remains.
  EXPECT_EQ(g.dic.SrcFuz(W(u"にっ").p(), &t), QS_Success);
  EXPECT_EQ(t.m_nCount, 1);
  EXPECT_EQ(g.dic.SrcFuz(W(u"につ\x01").p(), &t), QS_Incomplete);
  EXPECT_EQ(g.dic.SrcFuz(W(u"を").p(), &t), QS_NotFound);
  EXPECT_EQ(t.m_nCount, 0);

  uint16_t rec = g.Aux("NITSUITE");
  uint16_t out[128];
  // Id 0 is the reading; other ids the notations.
  EXPECT_EQ(g.dic.GetFuzStrLen(rec, 0), 8);
  EXPECT_EQ(Str(out, g.dic.GetFuzStr(rec, 0, out)), u"について");
  EXPECT_EQ(g.dic.GetFuzStrLen(rec, 7), 6);
  EXPECT_EQ(Str(out, g.dic.GetFuzStr(rec, 7, out)), u"就いて");
  // An id the record does not have yields length 0 and no text, not a fallback to the reading.
  EXPECT_EQ(g.dic.GetFuzStrLen(rec, 3), 0);
  EXPECT_EQ(g.dic.GetFuzStr(rec, 3, out), 0);
  uint32_t ids[8];
  ASSERT_EQ(g.dic.GetFuzIdList(rec, ids), 1);
  // The dictionary number 0x90 sits in the top byte and the notation's id 7 in the low bits.
  EXPECT_EQ(ids[0], 0x90000007u);
  EXPECT_EQ(g.dic.GetFuzIdList(g.Aux("NI"), ids), 0);
}

TEST(GrmLookup, MatrixCellsAreTwoBitsFirstColumnHighest) {
  Grammar g(kLookups);
  const QGDICINF *info = g.dic.GetInfo();
  ASSERT_NE(info, nullptr);
  // Row 1: column 1 = 3 in the top bits of byte 0, column 5 = 1 in the top bits of byte 1.
  EXPECT_EQ(info->m_nConRowBytes, 2);
  EXPECT_EQ(g.image[info->m_nConCell], 0xC0);
  // Four two-bit cells fill a byte, so column 5 is the first cell of byte 1, and 1 << 6 is 0x40.
  EXPECT_EQ(g.image[info->m_nConCell + 1], 0x40);
  EXPECT_EQ(g.dic.ChkConn(1, 1), 3);
  EXPECT_EQ(g.dic.ChkConn(1, 5), 1);
  EXPECT_EQ(g.dic.ChkConn(1, 2), 0);
  // Row or column 0, and cells outside the matrix, index nothing.
  EXPECT_EQ(g.dic.ChkConn(0, 1), 0);
  EXPECT_EQ(g.dic.ChkConn(1, 0), 0);
  EXPECT_EQ(g.dic.ChkConn(3, 1), 0);
  // Unchecked, column 9 would land in byte 2, which is already the start of row 2, and return
  // another class's cell.
  EXPECT_EQ(g.dic.ChkConn(1, 9), 0);
  // Termination: class 0 reads the column of class 2.
  EXPECT_EQ(g.dic.ChkTerm(1, 1), 3);
  EXPECT_EQ(g.dic.ChkTerm(1, 2), 1);
  EXPECT_EQ(g.dic.ChkTerm(1, 0), g.dic.ChkTerm(1, 2));
  EXPECT_EQ(g.dic.ChkTerm(0, 2), 0);
  EXPECT_EQ(g.dic.ChkTerm(1, 7), 0);
}

TEST(GrmLookup, SmallGrammarClassZeroAnswersAsClassTwo) {
  std::unique_ptr<Grammar> g(Grammar::Small());
  // Every row of the small grammar: a class-0 look-up equals the class-2 one, and the noun
  // row shows that this is not column 1.
  for (uint16_t r = 1; r <= g->dic.GetInfo()->m_nTrmRows; ++r) EXPECT_EQ(g->dic.ChkTerm(r, 0), g->dic.ChkTerm(r, 2));
  // The noun row is used because its two columns differ, 3 against 2; a row with equal cells could
  // not tell which column class 0 reads.
  uint16_t noun = g->R("R_NOUN");
  EXPECT_EQ(g->dic.ChkTerm(noun, 1), 3);
  EXPECT_EQ(g->dic.ChkTerm(noun, 0), 2);
  EXPECT_EQ(g->dic.GetKind(), 5);
}

// ---- Loading

class GrmLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp ? tmp : "/tmp") + "/zv-grm-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = buf.data();
    std::string error;
    ASSERT_TRUE(zvgrammar::Compile(kLookups, &good, &error)) << error;
  }
  void TearDown() override {
    // The files go first because rmdir removes only an empty folder.
    for (auto &f : files) std::remove(f.c_str());
    rmdir(dir.c_str());
  }
  std::string Write(const std::vector<uint8_t> &bytes) {
    // The number of files written so far makes each name unique, and recording the path lets
    // TearDown delete it.
    std::string path = dir + "/g" + std::to_string(files.size());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    files.push_back(path);
    return path;
  }
  static void Put32(std::vector<uint8_t> *b, size_t at, uint32_t v) {
    // Big-endian, as the file stores its numbers: 63 is written as 00 00 00 3F.
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  static void Put16(std::vector<uint8_t> *b, size_t at, uint32_t v) {
    (*b)[at] = static_cast<uint8_t>(v >> 8);
    (*b)[at + 1] = static_cast<uint8_t>(v);
  }
  static uint32_t Get32(const std::vector<uint8_t> &b, size_t at) {
    // Each byte is widened to uint32_t before the shift, since a byte of 0x80 or more shifted by
    // 24 would overflow a signed int.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
  }

  std::string dir;
  std::vector<std::string> files;
  std::vector<uint8_t> good;
};

TEST_F(GrmLoad, StatusesOfDamagedFilesAndThePreviousImageStays) {
  QGramDic dic;
  EXPECT_EQ(dic.GetStatus(), uint32_t{QS_NotReady});
  QWRDTBL t;
  EXPECT_EQ(dic.SrcKat(W(u"か").p(), 5, &t), QS_NotReady);
  EXPECT_EQ(dic.SrcFuz(W(u"に").p(), &t), QS_NotReady);
  EXPECT_EQ(dic.ChkConn(1, 1), 0);
  EXPECT_EQ(dic.ChkTerm(1, 1), 0);

  const size_t size = good.size();
  // These header words hold the tables' offsets, so the edits at fuz + 8 and con + 8 below hit
  // fields inside the tables themselves.
  const uint32_t fuz = Get32(good, 36), con = Get32(good, 40);
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    QELStatus status;
  };
  std::vector<Case> cases;
  cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 40), QS_BadDictionary});
  {
    auto b = good;
    b[3] = 'X';
    cases.push_back({"wrong magic", b, QS_BadDictionary});
  }
  {
    auto b = good;
    Put32(&b, 48, 63);
    cases.push_back({"size below 64", b, QS_BadDictionary});
  }
  {
    auto b = good;
    // One byte more than the file has is reported as a file that ends early, unlike the sizes that
    // contradict the contents.
    Put32(&b, 48, static_cast<uint32_t>(size + 1));
    cases.push_back({"size beyond the file", b, QS_EndOfFile});
  }
  {
    auto b = good;
    // The offset itself is inside the image, but only 4 bytes follow it, too few for the table.
    Put32(&b, 32, static_cast<uint32_t>(size - 4));
    cases.push_back({"conjugation table beyond the size", b, QS_BadDictionary});
  }
  {
    auto b = good;
    Put16(&b, fuz + 8, 0xFFFF);
    cases.push_back({"key index beyond the size", b, QS_BadDictionary});
  }
  {
    auto b = good;
    Put16(&b, con + 8, 0x7FFF);
    cases.push_back({"matrix beyond the size", b, QS_BadDictionary});
  }
  {
    auto b = good;
    // The file keeps its full length here, so the status comes from the last table crossing the
    // declared size, not from missing bytes.
    Put32(&b, 48, static_cast<uint32_t>(size - 2));  // cuts the termination matrix
    cases.push_back({"size short of the last table", b, QS_BadDictionary});
  }

  // The same dic takes every damaged file below, so each failed load is tried against a working
  // image.
  ASSERT_EQ(dic.LoadDictionary(Write(good).c_str()), QS_Success);
  EXPECT_EQ(dic.GetStatus(), 0u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The file path and the memory path must agree on the status of the same bytes.
    EXPECT_EQ(dic.LoadDictionary(Write(c.bytes).c_str()), c.status);
    EXPECT_EQ(dic.LoadImage(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.status);
    // The good image is still in use.
    EXPECT_EQ(dic.GetStatus(), 0u);
    EXPECT_EQ(dic.SrcKat(W(u"かせる").p(), 5, &t), QS_Success);
    EXPECT_EQ(t.m_nCount, 3);
    EXPECT_EQ(dic.ChkConn(1, 1), 3);
  }
  EXPECT_EQ(dic.LoadDictionary((dir + "/missing").c_str()), QS_CannotOpen);
  EXPECT_EQ(dic.LoadDictionary(nullptr), QS_CannotOpen);
  EXPECT_EQ(dic.LoadImage(nullptr, 0), QS_BadArgument);

  // A file longer than its size field is valid.
  auto longer = good;
  longer.insert(longer.end(), 100, 0xEE);
  QGramDic other;
  ASSERT_EQ(other.LoadDictionary(Write(longer).c_str()), QS_Success);
  // The size comes from the header field, so the 100 bytes appended after it are left out.
  EXPECT_EQ(other.GetInfo()->m_nSize, size);
  EXPECT_EQ(other.ChkConn(1, 5), 1);
}

TEST_F(GrmLoad, TableInformation) {
  QGDICINF info;
  EXPECT_EQ(SetGrmDicInf(nullptr, 100, &info), QS_BadArgument);
  EXPECT_EQ(SetGrmDicInf(good.data(), static_cast<uint32_t>(good.size()), nullptr), QS_BadArgument);
  ASSERT_EQ(SetGrmDicInf(good.data(), static_cast<uint32_t>(good.size()), &info), QS_Success);
  EXPECT_EQ(info.m_nDicNo, 0x90);
  EXPECT_EQ(info.m_nKind, 5);
  EXPECT_EQ(info.m_nSize, good.size());
  EXPECT_EQ(info.m_nKatCount, 4);  // entries: "", か, かせ, き
  EXPECT_EQ(info.m_nFuzKeys, 2);
  EXPECT_EQ(info.m_nConRows, 2);
  EXPECT_EQ(info.m_nTrmRowBytes, 2);
  // The information points into the caller's buffer, so it is usable only while good stays alive
  // and is not resized.
  EXPECT_EQ(info.m_pEnd, good.data() + good.size());
}

}  // namespace
