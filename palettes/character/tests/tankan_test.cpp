/*
 * Checks the single-kanji dictionary against the shipped tankan.dic and against small lists
 * written for a test. GWTankanDictionary takes the path of the dictionary file and a folder of
 * plists; the folder adds radical names, radical strokes and grade changes to what the file holds.
 * searchWithAttributes() goes from criteria to characters and attributesWithString() from a
 * character to its attributes, both using the kGWTankan keys. Tests on shipped data skip when it
 * has not been built, and FixtureLists works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include "GWTankanDictionary.h"
#include "Votra/VoFileDefaults.h"
#include "support/fonts.h"

#include <filesystem>
#include <unistd.h>

namespace {

std::string Shipped() { return std::string(ZV_BINARY_DIR) + "/share/zorivane2"; }

class ShippedTankan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access((Shipped() + "/tankan.dic").c_str(), R_OK) != 0) GTEST_SKIP() << "no shipped tankan.dic";
    dic = std::make_unique<GWTankanDictionary>(Shipped() + "/tankan.dic", Shipped());
  }
  std::unique_ptr<GWTankanDictionary> dic;
};

// A missing key or a value that is no string gives a marker text, so a comparison fails with a
// readable message and no null is followed.
std::string Str(const ZvPlistValue &d, const char *key) {
  const ZvPlistValue *v = d.get(key);
  return v && v->stringValue() ? *v->stringValue() : std::string("<none>");
}

// A missing key gives -1, which sets it apart from a stored 0 such as the one for Joyo.
int64_t Int(const ZvPlistValue &d, const char *key) {
  int64_t i = -1;
  const ZvPlistValue *v = d.get(key);
  if (v) v->integerValue(&i);
  return i;
}

std::vector<std::string> Strings(const ZvPlistValue *a) {
  std::vector<std::string> out;
  if (a && a->arrayValue())
    for (const ZvPlistValue &v : *a->arrayValue()) out.push_back(v.stringValue() ? *v.stringValue() : "?");
  return out;
}

TEST_F(ShippedTankan, TheSharedInstanceNamesTheShippedFile) {
  // The test environment points ZORIVANE2_DATA_DIR at the build's share folder, the same one that
  // Shipped() names.
  EXPECT_EQ(VoFileDefaults::builtInTankanDictionary(), Shipped() + "/tankan.dic");
  EXPECT_TRUE(GWTankanDictionary::sharedDictionary().dicHandle());
  EXPECT_GT(dic->maxStrokeCount(), 20u);
}

TEST_F(ShippedTankan, SwappedStrokeBoundsSearchTheRangeBetween) {
  ZvPlistValue swapped = ZvPlistValue::dictionary();
  swapped.set(kGWTankanYomisKey, ZvPlistValue::array({ZvPlistValue::string("カツ")}));
  swapped.set(kGWTankanMinStrokeKey, ZvPlistValue::integer(10));
  swapped.set(kGWTankanMaxStrokeKey, ZvPlistValue::integer(5));
  auto found = dic->searchWithAttributes(swapped);
  ASSERT_TRUE(found);
  ZvPlistValue ordered = swapped;
  ordered.set(kGWTankanMinStrokeKey, ZvPlistValue::integer(5));
  ordered.set(kGWTankanMaxStrokeKey, ZvPlistValue::integer(10));
  // The whole lists are compared, so 10 to 5 must give the same kanji in the same order as 5 to
  // 10.
  EXPECT_EQ(*found, *dic->searchWithAttributes(ordered));
  for (const std::u16string &k : *found) {
    unsigned n = 0;
    unsigned strokes = dic->strokeOfString(k, &n);
    EXPECT_GE(strokes, 5u) << U8(k);
    EXPECT_LE(strokes, 10u) << U8(k);
  }
  // By school grade (none after grade 7), then ascending code points; 葛 (11 strokes) is
  // outside the range, 活 (9) inside.
  auto key = [&](const std::u16string &k) {
    // Kanji without a school grade get 8 and so sort after grade 7. The pair compares the grade
    // first and the character only between equal grades.
    int64_t grade = 8;
    if (auto a = dic->attributesWithString(k, 0); a && a->get(kGWTankanGakunenKey)) a->get(kGWTankanGakunenKey)->integerValue(&grade);
    return std::make_pair(grade, k);
  };
  EXPECT_TRUE(std::is_sorted(found->begin(), found->end(), [&](const auto &a, const auto &b) { return key(a) < key(b); }));
  EXPECT_NE(std::find(found->begin(), found->end(), u"活"), found->end());
  EXPECT_EQ(std::find(found->begin(), found->end(), u"葛"), found->end());
}

TEST_F(ShippedTankan, SearchEdgeCases) {
  // No hit gives nothing, not an empty list.
  ZvPlistValue none = ZvPlistValue::dictionary();
  none.set(kGWTankanYomisKey, ZvPlistValue::array({ZvPlistValue::string("ヴヴヴ")}));
  EXPECT_FALSE(dic->searchWithAttributes(none));
  // A stroke bound above 64 is refused by the engine.
  ZvPlistValue tooMany = ZvPlistValue::dictionary();
  tooMany.set(kGWTankanMaxStrokeKey, ZvPlistValue::integer(65));
  EXPECT_FALSE(dic->searchWithAttributes(tooMany));
  // Readings longer than 15 units are skipped: the search runs with the strokes alone.
  ZvPlistValue longReading = ZvPlistValue::dictionary();
  // 48 characters, well past the limit of 15. No kanji is read this way, so finding 一 below shows
  // that the reading was dropped and not searched.
  longReading.set(kGWTankanYomisKey, ZvPlistValue::array({ZvPlistValue::string(std::string(16 * 3, 'x'))}));
  longReading.set(kGWTankanMinStrokeKey, ZvPlistValue::integer(1));
  longReading.set(kGWTankanMaxStrokeKey, ZvPlistValue::integer(1));
  auto ones = dic->searchWithAttributes(longReading);
  ASSERT_TRUE(ones);
  EXPECT_NE(std::find(ones->begin(), ones->end(), u"一"), ones->end());
  // Radical 140 (grass) with 11 strokes holds 葛.
  ZvPlistValue grass = ZvPlistValue::dictionary();
  // Radical codes are the radical number times 16, here 2240. The 0 in front of it does not keep
  // the search from finding 葛.
  grass.set(kGWTankanRadicalsKey, ZvPlistValue::array({ZvPlistValue::integer(0), ZvPlistValue::integer(140 * 16)}));
  grass.set(kGWTankanMinStrokeKey, ZvPlistValue::integer(11));
  grass.set(kGWTankanMaxStrokeKey, ZvPlistValue::integer(11));
  auto grassy = dic->searchWithAttributes(grass);
  ASSERT_TRUE(grassy);
  EXPECT_NE(std::find(grassy->begin(), grassy->end(), u"葛"), grassy->end());
  auto filed = dic->charactersWithRadical(140 * 16);
  ASSERT_TRUE(filed);
  EXPECT_NE(std::find(filed->begin(), filed->end(), u"葛"), filed->end());
}

TEST_F(ShippedTankan, InformationAboutKuzu) {
  // The radical's names and stroke count used below come from this list, so the fixture's check
  // for tankan.dic is not enough.
  if (access((Shipped() + "/RadicalAttributes.plist").c_str(), R_OK) != 0) GTEST_SKIP() << "no RadicalAttributes";
  auto info = dic->attributesWithString(u"葛", 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(Str(*info, kGWTankanCharacterKey), "葛");
  EXPECT_EQ(Str(*info, kGWTankanOnYomiKey), "カツ, カチ");
  EXPECT_EQ(Str(*info, kGWTankanKunYomiKey), "ツヅラ, クズ");
  const ZvPlistValue *radicals = info->get(kGWTankanPrimaryRadicalsKey);
  ASSERT_TRUE(radicals && radicals->arrayValue() && radicals->arrayValue()->size() == 1);
  int64_t code = 0;
  (*radicals->arrayValue())[0].integerValue(&code);
  EXPECT_EQ(code, 140 * 16);
  EXPECT_EQ(Strings(info->get(kGWTankanLocalizedPrimaryRadicalsKey)), (std::vector<std::string>{"くさかんむり", "そうこう"}));
  EXPECT_EQ(Int(*info, kGWTankanTotalStrokesKey), 11);
  EXPECT_EQ(Str(*info, kGWTankanLocalizedTotalStrokesKey), "11画");
  // The total less the 6 strokes counted for the radical, which leaves 5.
  EXPECT_EQ(Int(*info, kGWTankanStrokesKey), 11 - 6);
  EXPECT_EQ(Int(*info, kGWTankanJISLevelKey), 1);
  EXPECT_EQ(Str(*info, kGWTankanLocalizedJISLevelKey), "第1水準");
  EXPECT_EQ(Int(*info, kGWTankanJoyoKey), 1);
  EXPECT_EQ(Int(*info, kGWTankanGakunenKey), 7);
  EXPECT_EQ(Str(*info, kGWTankanLocalizedGakunenKey), "中学校以上");
  EXPECT_EQ(Int(*info, kGWTankanJinmeiKey), 1);
}

TEST_F(ShippedTankan, KanaHasOnlyCharacterAndJinmei) {
  auto info = dic->attributesWithString(u"あ", 0);
  ASSERT_TRUE(info);
  // Exactly two entries: fields that do not apply to kana are left out instead of being stored
  // empty.
  ASSERT_EQ(info->dictionaryValue()->size(), 2u);
  EXPECT_EQ(Str(*info, kGWTankanCharacterKey), "あ");
  EXPECT_EQ(Int(*info, kGWTankanJinmeiKey), 1);
  EXPECT_FALSE(dic->attributesWithString(u"葛葛葛", 0));
  EXPECT_FALSE(dic->attributesWithString(u"", 0));
  // A name kanji beyond the joyo list (KANJIDIC2 grade 9) and a plain non-name character.
  auto name = dic->attributesWithString(u"娃", 0);
  ASSERT_TRUE(name);
  // 0 is a stored value here, since Int() would give -1 for a missing key.
  EXPECT_EQ(Int(*name, kGWTankanJoyoKey), 0);
  EXPECT_EQ(Int(*name, kGWTankanJinmeiKey), 1);
  EXPECT_EQ(Int(*dic->attributesWithString(u"A", 0), kGWTankanJinmeiKey), 0);
}

TEST_F(ShippedTankan, ReadingsByKind) {
  // 0x845B is 葛. These are the on readings that its information joins with a comma, in the same
  // order.
  EXPECT_EQ(dic->yomiArrayOfCharacter(0x845B, 0), (std::vector<std::u16string>{u"カツ", u"カチ"}));
  EXPECT_TRUE(dic->yomiArrayOfCharacter(0x3042, 0).empty());
  EXPECT_FALSE(dic->characterIsRadical(0x845B));
  // Starts at 9 so that the calls have to write it: 2 for the surrogate pair of U+20B9F, and 0
  // when nothing is found, as for "abc".
  unsigned n = 9;
  EXPECT_EQ(dic->strokeOfString(u"\U00020B9F", &n), 5u);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(dic->strokeOfString(u"abc", &n), 0u);
  EXPECT_EQ(n, 0u);
}

// A folder of fixture lists.
class FixtureLists : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = (std::filesystem::temp_directory_path() / "gw-tankan-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folder.data()));
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  void write(const char *name, const ZvPlistValue &v) {
    ASSERT_TRUE(ZvPlistWriteFile(folder + "/" + name + ".plist", v, ZvPlistFormat::XML));
  }
  std::string folder;
};

ZvPlistValue Radical(int strokes, const char *name) {
  ZvPlistValue r = ZvPlistValue::dictionary();
  r.set("Stroke", ZvPlistValue::integer(strokes));
  r.set("Names", ZvPlistValue::array({ZvPlistValue::string(name)}));
  r.set("Face", ZvPlistValue::string("x"));
  return r;
}

TEST_F(FixtureLists, RadicalKeysHaveFourDigits) {
  ZvPlistValue radicals = ZvPlistValue::dictionary();
  // The plist keys are padded to four digits while the look-ups take plain numbers: 160 finds
  // "0160" and 5 finds "0005". The unlisted 16 gives 0 strokes.
  radicals.set("0160", Radical(2, "ten"));
  radicals.set("0005", Radical(1, "five"));
  write("RadicalAttributes", radicals);
  GWTankanDictionary dic("", folder);
  EXPECT_EQ(dic.strokeOfRadical(160), 2);
  EXPECT_EQ(dic.strokeOfRadical(5), 1);
  EXPECT_EQ(dic.strokeOfRadical(16), 0);
  ASSERT_TRUE(dic.attributesWithRadical(160));
  // An empty dictionary path means no handle. The radical list still works, the largest stroke
  // count is 34, and kanji look-ups give nothing.
  EXPECT_FALSE(dic.dicHandle());
  EXPECT_EQ(dic.maxStrokeCount(), 34u);
  EXPECT_FALSE(dic.attributesWithString(u"葛", 0));
  EXPECT_FALSE(dic.charactersWithRadical(160));
}

TEST_F(FixtureLists, ListsLoadOnNextCallWhenTheyAppear) {
  GWTankanDictionary dic("", folder);
  // The failed read must not be remembered, as the same object has to find the file once it has
  // been written.
  EXPECT_FALSE(dic.radicalAttributes());
  ZvPlistValue radicals = ZvPlistValue::dictionary();
  radicals.set("0160", Radical(2, "ten"));
  write("RadicalAttributes", radicals);
  EXPECT_TRUE(dic.radicalAttributes());
}

TEST_F(FixtureLists, GradeChangeOf2017IsShownBesideTheOldGrade) {
  if (access((Shipped() + "/tankan.dic").c_str(), R_OK) != 0) GTEST_SKIP() << "no shipped tankan.dic";
  ZvPlistValue grade4 = ZvPlistValue::dictionary();
  grade4.set("ADDITIONS", ZvPlistValue::array({ZvPlistValue::string("葛")}));
  grade4.set("DELETIONS", ZvPlistValue::array());
  ZvPlistValue changes = ZvPlistValue::dictionary();
  changes.set("Grade-4", grade4);
  ZvPlistValue root = ZvPlistValue::dictionary();
  root.set("changes_2017", changes);
  write("GakunenChanges", root);
  GWTankanDictionary dic(Shipped() + "/tankan.dic", folder);
  auto info = dic.attributesWithString(u"葛", 0);
  ASSERT_TRUE(info);
  // The number stays the dictionary's grade, 7. Only the text takes in the list, with the old
  // grade before the new one.
  EXPECT_EQ(Int(*info, kGWTankanGakunenKey), 7);
  EXPECT_EQ(Str(*info, kGWTankanLocalizedGakunenKey), "中学校以上 / 小学4年（新）");
  // Without radical attributes the names fall back to nothing (葛 has no radical-name
  // reading) and the strokes outside the radical are the total.
  EXPECT_TRUE(Strings(info->get(kGWTankanLocalizedPrimaryRadicalsKey)).empty());
  EXPECT_EQ(Int(*info, kGWTankanStrokesKey), 11);
  // The shipped list holds the 2017 moves: 囲 went from grade 4 to grade 5 (the dictionary's
  // grade), 葛 did not move.
  if (access((Shipped() + "/GakunenChanges.plist").c_str(), R_OK) == 0) {
    GWTankanDictionary shipped(Shipped() + "/tankan.dic", Shipped());
    EXPECT_EQ(Str(*shipped.attributesWithString(u"葛", 0), kGWTankanLocalizedGakunenKey), "中学校以上");
    // Here the dictionary's own grade, 5, is the new one, so the old grade 4 is put in front of
    // it. For 葛 in the fixture list the dictionary's grade is the old one and the new one follows.
    EXPECT_EQ(Str(*shipped.attributesWithString(u"囲", 0), kGWTankanLocalizedGakunenKey), "小学4年 / 小学5年（新）");
  }
}

TEST(ShippedNameTables, HoldTheKanjidicGrades) {
  ZvPlistValue names;
  if (!ZvPlistReadFile(Shipped() + "/JapaneseNames.plist", &names)) GTEST_SKIP() << "no JapaneseNames.plist";
  EXPECT_EQ(Strings(names.get("FIRST_TABLE")).size(), 651u);
  EXPECT_EQ(Strings(names.get("SECOND_TABLE")).size(), 212u);
}

TEST(TankanWithoutFile, ABrokenFileFailsEveryLookUp) {
  GWTankanDictionary dic("/nonexistent/tankan.dic", "");
  // A path that cannot be opened still leaves a handle, unlike an empty path, but searches on it
  // fail and the largest stroke count is 0 instead of 34.
  EXPECT_TRUE(dic.dicHandle());
  EXPECT_EQ(dic.maxStrokeCount(), 0u);
  EXPECT_FALSE(dic.searchWithAttributes(ZvPlistValue::dictionary()));
  EXPECT_TRUE(dic.yomiArrayOfCharacter(0x845B, 0).empty());
  // The two entries that need no dictionary file are still there, the same two that あ has.
  auto info = dic.attributesWithString(u"葛", 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->dictionaryValue()->size(), 2u);  // Character and Jinmei
}

}  // namespace
