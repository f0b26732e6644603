// Kanji grade table: grades by code point, rule sets with their plus and minus texts, the
// rule bits of texts, loading and damaged tables.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "fixarea_fixture.h"
#include "qelfault.h"
#include "qelfile.h"
#include "qelgrade.h"

namespace t_convert_grade_table_test {

const uint16_t *W(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

// Grades of a few kanji; every other kanji stays 0 in the source (grade 8 when loaded).
struct KanjiGrade {
  char16_t kanji;
  uint16_t grade;
  uint16_t rules;
};
const KanjiGrade kGrades[] = {
    {u'一', 1, 0x20}, {u'右', 1, 0x20}, {u'漢', 3, 0}, {u'但', 1, 0},  // 但 is in the minus text
    {u'叱', 7, 0},    {u'鬱', 7, 0},    {u'\u9FFF', 2, 0},             // the last kanji byte
};

Bytes MakeSource() {
  QGknTblMaker maker;
  EXPECT_EQ(maker.GetStatus(), 0u);
  for (const KanjiGrade &k : kGrades) {
    EXPECT_EQ(maker.SetGakunen(k.kanji, k.grade), 0);
    EXPECT_EQ(maker.SetRuleBits(k.kanji, k.rules), 0);
  }
  return Bytes(maker.GetImage(), maker.GetImage() + maker.GetSize());
}

class GknTblTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = MakeSource();
    ASSERT_EQ(table_.LoadImage(source_.data(), static_cast<uint32_t>(source_.size())), 0);
  }
  uint16_t Rule(const std::u16string &s) const { return table_.GetRule(W(s), nullptr); }
  Bytes source_;
  QGknTbl table_;
};

struct GradeCase {
  uint32_t codePoint;
  uint16_t grade;
};

TEST_F(GknTblTest, GradeOfACodePointFollowsItsRange) {
  const GradeCase cases[] = {
      {0x0041, 0},  {0x3042, 0},  {0x33FF, 0},                 // not kanji
      {0x3400, 8},  {0x4DBF, 8},                               // extension A
      {0x4DC0, 0},  {0x4DFF, 0},                               // hexagram symbols
      {0x4E00, 1},  {0x53F3, 1},  {0x6F22, 3},  {0x9B31, 7},   // graded kanji
      {0x78EF, 8},  {0x9FA0, 8},                               // 0 in the source: grade 8
      {0x9FFF, 2},                                             // last byte of the table
      {0xA000, 0},  {0xD7FF, 0},
      {0xD800, 15}, {0xDBFF, 15}, {0xDC00, 15}, {0xDFFF, 15},  // surrogate units
      {0xE000, 0},  {0xF8FF, 0},
      {0xF900, 8},  {0xFAFF, 8},                               // compatibility ideographs
      {0xFB00, 0},  {0x1FFFF, 0},
      {0x20000, 8}, {0x20B9E, 8}, {0x20B9F, 7}, {0x20BA0, 8}, {0x2FFFF, 8},
      {0x30000, 0}, {0x10FFFF, 0}, {0xFFFFFFFF, 0},
  };
  for (const GradeCase &c : cases) EXPECT_EQ(table_.GetGakunen(c.codePoint), c.grade) << std::hex << c.codePoint;
}

TEST(GknTbl, WithoutImageKanjiAreGradeFifteen) {
  QGknTbl table;
  EXPECT_FALSE(table.HasTable());
  EXPECT_EQ(table.GetGakunen(0x4E00u), 15);
  EXPECT_EQ(table.GetGakunen(0x3400u), 8);
  EXPECT_EQ(table.GetGakunen(0x3042u), 0);
  EXPECT_EQ(table.GetRule(W(u"一あ"), nullptr), 0x0F);
  EXPECT_EQ(table.SetRule(0x10, 7, nullptr, nullptr), QS_Failed);
}

TEST_F(GknTblTest, GradeOfATextIsItsHighestWithOneValuePerUnit) {
  struct TextCase {
    std::u16string text;
    uint16_t highest;
    std::vector<uint16_t> perUnit;
  };
  const TextCase cases[] = {
      {u"", 0, {}},
      {u"かな", 0, {0, 0}},
      {u"あ漢𠮟", 7, {0, 3, 7, 7}},
      {u"一𠀀", 8, {1, 8, 8}},
      {std::u16string(u"\xD800") + u"一", 15, {15, 1}},  // a lone surrogate
      {std::u16string(u"一\xDC00"), 15, {1, 15}},
  };
  for (const TextCase &c : cases) {
    std::vector<uint16_t> out(c.text.size() + 1, 0xEEEE);
    EXPECT_EQ(table_.GetGakunen(W(c.text), out.data()), c.highest);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + static_cast<long>(c.text.size())), c.perUnit);
    EXPECT_EQ(out.back(), 0xEEEE);  // nothing written past the text
    EXPECT_EQ(table_.GetGakunen(W(c.text), nullptr), c.highest);
  }
  EXPECT_EQ(table_.GetGakunen(static_cast<const uint16_t *>(nullptr), nullptr), 0);
}

TEST_F(GknTblTest, DefaultRuleHoldsGradesToSevenWithItsChanges) {
  EXPECT_EQ(Rule(u"漢"), 0x13);
  EXPECT_EQ(Rule(u"鬱"), 0x17);
  EXPECT_EQ(Rule(u"磯"), 0x18);  // grade 8, but in the plus text
  EXPECT_EQ(Rule(u"但"), 0x01);  // grade 1, but in the minus text
  EXPECT_EQ(Rule(u"龠"), 0x08);  // grade 8
  EXPECT_EQ(Rule(u"𠮟"), 0x17);  // the supplementary range
  EXPECT_EQ(Rule(u"一"), 0x31);  // the rule bits of the source stay
  for (const char16_t *plus = u"磯絆哨疹胚"; *plus; ++plus) EXPECT_TRUE(Rule(std::u16string(1, *plus)) & 0x10);
  for (const char16_t *minus = u"虞且遵但朕附又"; *minus; ++minus)
    EXPECT_FALSE(Rule(std::u16string(1, *minus)) & 0x10);
}

TEST_F(GknTblTest, RuleOfATextIsTheHighestGradeAndTheCommonBits) {
  struct RuleCase {
    std::u16string text;
    uint16_t expected;
  };
  const RuleCase cases[] = {
      {u"", 0xF0},           {u"かなカナabc", 0xF0},  {u"\xD800", 0xF0},  // no kanji
      {u"一右", 0x31},       {u"一漢", 0x13},         {u"一但", 0x01},
      {u"漢字の一", 0x08},   {u"一龠", 0x08},         {u"㐀", 0x08},
      {u"𠀀", 0x08},         {u"𠮟る", 0x17},         {u"一𠮟", 0x17},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Rule(cases[i].text), cases[i].expected) << "case " << i;
  EXPECT_EQ(table_.GetRule(nullptr, nullptr), 0);

  uint16_t out[6] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
  EXPECT_EQ(table_.GetRule(W(u"a一𠮟"), out), 0x17);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 5), (std::vector<uint16_t>{0, 0x31, 0x17, 0x17, 0xEEEE}));
}

TEST_F(GknTblTest, SetRuleRedefinesTheNamedSets) {
  // Grade 0 empties the rule of every graded kanji before the plus text.
  ASSERT_EQ(table_.SetRule(0x10, 0, W(u"漢"), nullptr), 0);
  EXPECT_EQ(Rule(u"一"), 0x21);
  EXPECT_EQ(Rule(u"漢"), 0x13);
  EXPECT_EQ(Rule(u"磯"), 0x08);
  EXPECT_EQ(Rule(u"𠮟"), 0x07);

  // Two sets at once; characters outside the table join through the plus text, the minus
  // text clears table kanji and the supplementary range.
  ASSERT_EQ(table_.SetRule(0x40 | 0x80, 7, W(u"㐀𠀀一豈"), W(u"漢𠮟")), 0);
  EXPECT_EQ(Rule(u"㐀"), 0xC8);
  EXPECT_EQ(Rule(u"𠀀"), 0xC8);
  EXPECT_EQ(Rule(u"豈"), 0xC8);   // U+F900
  EXPECT_EQ(Rule(u"㐁"), 0x08);   // not added
  EXPECT_EQ(Rule(u"𠀁"), 0x08);
  EXPECT_EQ(Rule(u"一"), 0xE1);
  EXPECT_EQ(Rule(u"漢"), 0x13);
  EXPECT_EQ(Rule(u"𠮟"), 0x07);
  EXPECT_EQ(Rule(u"鬱"), 0xC7);
  EXPECT_EQ(Rule(u"㐀𠀀一"), 0xC8);

  // Redefining one of them replaces its added characters and leaves the other's.
  ASSERT_EQ(table_.SetRule(0x40, 3, nullptr, nullptr), 0);
  EXPECT_EQ(Rule(u"㐀"), 0x88);
  EXPECT_EQ(Rule(u"鬱"), 0x87);
  EXPECT_EQ(Rule(u"漢"), 0x53);

  // A pair's units are matched as one character, and lone surrogates are not added.
  ASSERT_EQ(table_.SetRule(0x20, 1, W(std::u16string(u"\xD840") + u"㐀\xDC00"), nullptr), 0);
  EXPECT_EQ(Rule(u"㐀"), 0xA8);
  EXPECT_EQ(Rule(u"𠀀"), 0x88);
}

TEST_F(GknTblTest, SetRuleRefusesBadRuleBits) {
  for (uint16_t bits : {0x00, 0x01, 0x0F, 0x110, 0x8000, 0x1F})
    EXPECT_EQ(table_.SetRule(bits, 7, nullptr, nullptr), QS_BadArgument) << bits;
  EXPECT_EQ(Rule(u"漢"), 0x13);
}

TEST_F(GknTblTest, ZeroBytesOfTheSourceReadAsGradeEight) {
  ASSERT_EQ(table_.SetRule(0x20, 8, nullptr, nullptr), 0);
  EXPECT_EQ(Rule(u"龠"), 0x28);
  EXPECT_EQ(Rule(u"一龠"), 0x28);
}

TEST(GknTbl, LoadDataReadsFixedAreaThreeOfTheDictionary) {
  FakeFixDic dic;
  dic.areas[1] = Bytes(10, 0);
  dic.areas[3] = MakeSource();
  dic.areas[3].resize(dic.areas[3].size() + 100, 0);  // bytes after the table
  QGknTbl table;
  ASSERT_EQ(table.LoadData(&dic), 0);
  EXPECT_EQ(dic.asked, std::vector<int>{3});
  EXPECT_EQ(table.GetGakunen(0x6F22u), 3);

  EXPECT_EQ(table.LoadData(static_cast<FakeFixDic *>(nullptr)), QS_BadArgument);
  EXPECT_TRUE(table.HasTable());  // a null dictionary changes nothing

  FakeFixDic empty;
  EXPECT_EQ(table.LoadData(&empty), QS_BadArgument);
  EXPECT_FALSE(table.HasTable());
  EXPECT_EQ(table.GetGakunen(0x20B9Fu), 7);  // the supplementary range stands without image
  dic.readStatus = QS_ReadError;
  EXPECT_EQ(table.LoadData(&dic), QS_ReadError);
  EXPECT_FALSE(table.HasTable());
}

TEST(GknTbl, DamagedTablesAreRefused) {
  Bytes good = MakeSource();
  struct Damaged {
    const char *what;
    Bytes image;
  };
  Bytes shortByOne(good.begin(), good.end() - 1);
  Bytes farOffset = good;
  farOffset[0] = 0x00;
  farOffset[1] = 0x21;  // kanji bytes from 33: one beyond the end
  Bytes hugeOffset = good;
  hugeOffset[0] = 0xFF;
  hugeOffset[1] = 0xFF;
  const Damaged cases[] = {
      {"one byte", {0x00}},
      {"head only", {0x00, 0x20}},
      {"table cut short", shortByOne},
      {"offset one too far", farOffset},
      {"offset beyond the image", hugeOffset},
  };
  for (const Damaged &c : cases) {
    QGknTbl table;
    EXPECT_EQ(table.LoadImage(c.image.data(), static_cast<uint32_t>(c.image.size())), QS_BadDictionary) << c.what;
    EXPECT_FALSE(table.HasTable()) << c.what;
    EXPECT_EQ(table.GetGakunen(0x4E00u), 15) << c.what;
    EXPECT_EQ(table.SetRule(0x10, 7, nullptr, nullptr), QS_Failed) << c.what;
  }
  // A table whose kanji bytes start elsewhere is read from there.
  Bytes moved(100, 0xEE);
  moved[0] = 0;
  moved[1] = 100;
  AppendBytes(moved, good, 32);
  QGknTbl table;
  ASSERT_EQ(table.LoadImage(moved.data(), static_cast<uint32_t>(moved.size())), 0);
  EXPECT_EQ(table.GetGakunen(0x6F22u), 3);
  EXPECT_EQ(table.LoadImage(nullptr, 10), QS_BadArgument);
}

TEST(GknTbl, SourceFileLoadsFromAFileRegion) {
  FixTempDir dir;
  QGknTblMaker maker;
  ASSERT_EQ(maker.SetGakunen(u'漢', 3), 0);
  ASSERT_EQ(maker.SetRuleBits(u'漢', 0x80), 0);
  ASSERT_EQ(maker.SetGakunen(u'漢', 4), 0);  // keeps the rule bits
  const std::string source = dir.Path("gakunen.tbl");
  ASSERT_EQ(maker.WriteFile(source.c_str()), 0);
  EXPECT_EQ(FileMode(source), 0600u);
  const Bytes image = ReadWhole(source);
  ASSERT_EQ(image.size(), 32u + 20992u);
  EXPECT_EQ(image[0], 0);
  EXPECT_EQ(image[1], 32);
  EXPECT_EQ(image[32 + 0x6F22 - 0x4E00], 0x84);

  Bytes file(4096, 0xEE);
  AppendBytes(file, image);
  const std::string dicPath = dir.Path("main.dic");
  WriteWhole(dicPath, file);
  QFStream stream(dicPath.c_str(), QFileRead);
  ASSERT_EQ(stream.GetStatus(), 0u);
  QGknTbl table;
  const uint32_t size = static_cast<uint32_t>(image.size());
  ASSERT_EQ(table.LoadData(stream, 4096, size), 0);
  EXPECT_EQ(table.GetRule(W(u"漢"), nullptr), 0x94);
  EXPECT_EQ(table.LoadData(stream, 4097, size), QS_EndOfFile);
  EXPECT_FALSE(table.HasTable());
  {
    QFaultScope faults;
    QFaultArm(QFaultRead, 1);
    EXPECT_EQ(table.LoadData(stream, 4096, size), QS_ReadError);
  }
  ASSERT_EQ(table.LoadData(stream, 4096, size), 0);
}

TEST(GknTblMaker, RefusesOtherCodePointsAndValues) {
  QGknTblMaker maker;
  EXPECT_EQ(maker.SetGakunen(0x4DFF, 1), QS_BadArgument);
  EXPECT_EQ(maker.SetGakunen(0xA000, 1), QS_BadArgument);
  EXPECT_EQ(maker.SetGakunen(0x20B9F, 1), QS_BadArgument);
  EXPECT_EQ(maker.SetGakunen(0x4E00, 16), QS_BadArgument);
  EXPECT_EQ(maker.SetRuleBits(0x4E00, 0x01), QS_BadArgument);
  EXPECT_EQ(maker.SetRuleBits(0x9FFF, 0xF0), 0);
  EXPECT_EQ(maker.WriteFile(""), QS_BadArgument);
  FixTempDir dir;
  EXPECT_EQ(maker.WriteFile(dir.Path("no/such/folder/gakunen.tbl").c_str()), QS_CannotOpen);
}

}  // namespace
