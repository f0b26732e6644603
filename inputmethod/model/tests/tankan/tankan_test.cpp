// Single-kanji and radical data over a fixture dictionary made with the dictionary's own
// writer and fixture radical attributes, then over the shipped data.
#include "VoTankan.h"

#include "QELTanDic.h"
#include "ZvLog.h"
#include "ZvPlist.h"
#include "tankan_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Radical codes of the fixture.
constexpr uint16_t kA = 140 * 16;  // grass; forms 1 to 3 exist
constexpr uint16_t kB = 85 * 16;   // water; forms 1 and 2 exist
constexpr uint16_t kC = 9 * 16;    // person
constexpr uint16_t kD = 75 * 16;   // tree

std::vector<std::string> &Lines() {
  static std::vector<std::string> lines;
  return lines;
}
void Capture(int, const char *, const char *line) { Lines().push_back(line); }
bool Logged(const std::string &line) {
  for (const std::string &l : Lines())
    if (l == line) return true;
  return false;
}

zvtankan::KanjiRecord Kanji(char32_t c, uint16_t strokes, std::vector<uint16_t> primary,
                            std::vector<uint16_t> secondary = {}, std::u16string radicalName = u"") {
  zvtankan::KanjiRecord r;
  r.code = static_cast<uint32_t>(c);
  r.strokes = strokes;
  r.primary = std::move(primary);
  r.secondary = std::move(secondary);
  r.readings.push_back({kQTanYomiOn, zvtankan::KanaToYms(u"カ")});
  if (!radicalName.empty()) r.readings.push_back({kQTanYomiBushName, zvtankan::KanaToYms(radicalName)});
  return r;
}

ZvPlistValue Entry(std::vector<std::string> names, int stroke) {
  ZvPlistValue::Array a;
  for (auto &n : names) a.push_back(ZvPlistValue::string(n));
  ZvPlistValue e = ZvPlistValue::dictionary();
  e.set("Names", ZvPlistValue::array(a));
  e.set("Stroke", ZvPlistValue::integer(stroke));
  e.set("Face", ZvPlistValue::string(names.empty() ? "" : names[0]));
  return e;
}

// The strings of a candidate buffer.
std::vector<std::u16string> Strings(const uint16_t *buffer, const QELRPCCandInf *info, uint16_t count) {
  std::vector<std::u16string> out;
  size_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    out.emplace_back(reinterpret_cast<const char16_t *>(buffer + at), info[i].len);
    EXPECT_EQ(buffer[at + info[i].len], 0);
    EXPECT_EQ(info[i].source, 5);
    EXPECT_EQ(info[i].kind, 0);
    EXPECT_EQ(info[i].flags, 0);
    at += info[i].len + 1u;
  }
  return out;
}

class TankanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvtankan-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv("ZORIVANE2_DATA_DIR", dir.c_str(), 1);
    Lines().clear();
    ZvLogSetSink(&Capture);

    zvtankan::TanWriter w;
    w.Add(Kanji(U'葛', 12, {kA, kB}));
    w.Add(Kanji(U'休', 6, {kC, kD}));
    w.Add(Kanji(U'茶', 9, {kA, kB, kC}));
    w.Add(Kanji(U'落', 12, {kA, kB, kD}));
    w.Add(Kanji(U'莉', 10, {kA + 1, kB, kC}));
    w.Add(Kanji(U'菜', 11, {kA + 3, kB, kC}));
    w.Add(Kanji(U'渋', 13, {kA, kB + 1, kC}));
    // A radical itself, with a secondary radical of its own stroke count.
    w.Add(Kanji(U'艸', 6, {kA}, {kA + 1}, u"くさかんむり"));
    w.Add(Kanji(U'花', 7, {kA + 1}));
    w.Add(Kanji(U'木', 4, {kD}, {}, u"き"));
    w.Add(Kanji(U'𠀋', 3, {kC}));
    std::string error;
    ASSERT_TRUE(w.Write(dir + "/tankan.dic", nullptr, &error)) << error;

    ZvPlistValue attrs = ZvPlistValue::dictionary();
    attrs.set("0016", Entry({"いち", "ひと"}, 1));
    attrs.set("0144", Entry({"ひと", "にんべん"}, 2));
    attrs.set("1200", Entry({"き", "きへん"}, 4));
    attrs.set("1360", Entry({"みず", "さんずい"}, 4));
    attrs.set("2240", Entry({"くさかんむり", "そうこう"}, 6));
    attrs.set("2241", Entry({"くさ"}, 6));
    ASSERT_TRUE(ZvPlistWriteFile(dir + "/RadicalAttributes.plist", attrs, ZvPlistFormat::XML));
  }
  void TearDown() override {
    ZvLogSetSink(nullptr);
    std::filesystem::remove_all(dir);
    unsetenv("ZORIVANE2_DATA_DIR");
  }
  VoTankan &tankan() { return VoTankan::sharedInstance(); }
  std::string dir;
};

TEST(VoRadicalTest, OrderEqualityAndDescription) {
  // More strokes first; equal strokes: the higher code first.
  EXPECT_LT(VoRadical(kA, 6).compareByStroke(VoRadical(kB, 4)), 0);
  EXPECT_GT(VoRadical(kB, 4).compareByStroke(VoRadical(kA, 6)), 0);
  EXPECT_LT(VoRadical(kB, 4).compareByStroke(VoRadical(kD, 4)), 0);
  EXPECT_EQ(VoRadical(kB, 4).compareByStroke(VoRadical(kB, 4)), 0);
  EXPECT_EQ(VoRadical(kB, 0).stroke(), 64);
  EXPECT_TRUE(VoRadical(kB, 4).isEqual(VoRadical(kB, 9)));
  EXPECT_FALSE(VoRadical(kB, 4) == VoRadical(kB + 1, 4));
  EXPECT_EQ(VoRadical(kA + 2, 5).description(), "140.2 : stroke = 5");
  EXPECT_EQ(VoRadical(kA, 0).description(), "140 : stroke = 64");
}

TEST_F(TankanFixture, TwoKanjiWithTwoRadicalsEachCollectThreeCodesAndVariants) {
  // 葛 gives A and B, 休 gives C (D would be a fourth): 落 (A, B, D) is not found. A is also
  // searched as its forms 1 and 3 (莉, 菜); B's form 1 is searched with A restored (渋).
  // The result is ordered by stroke count.
  EXPECT_EQ(tankan().charactersForRadicalsInString(u"葛休"),
            (std::vector<std::u16string>{u"茶", u"莉", u"菜", u"渋"}));
  EXPECT_TRUE(tankan().charactersForRadicalsInString(u"abc").empty());
  EXPECT_TRUE(Logged("no radical"));
}

TEST_F(TankanFixture, RadicalNames) {
  EXPECT_EQ(tankan().radicalCodeForName(u"ひと"), 16);  // shared by 0016 and 0144
  EXPECT_EQ(tankan().radicalCodeForName(u"さんずい"), kB);
  EXPECT_EQ(tankan().radicalCodeForName(u"なし"), 0);
  EXPECT_EQ(tankan().radicalNameForCode(kA), std::optional<std::u16string>(u"くさかんむり"));
  EXPECT_EQ(tankan().radicalNameForCode(kC + 2), std::nullopt);
  EXPECT_EQ(tankan().radicalStrokeForCode(kB), 4);
  EXPECT_EQ(tankan().radicalStrokeForCode(kC + 2), 0);
  std::filesystem::remove(dir + "/RadicalAttributes.plist");
  EXPECT_EQ(tankan().radicalNameForCode(kA), std::nullopt);
  EXPECT_TRUE(Logged("could not get radical infos."));
  EXPECT_EQ(tankan().radicalCodeForName(u"ひと"), 0);
}

TEST_F(TankanFixture, RadicalsOfACharacter) {
  EXPECT_EQ(tankan().radicals(kVoRadicalPrimary, U'葛'), (std::vector<uint16_t>{kA, kB}));
  EXPECT_TRUE(tankan().radicals(kVoRadicalSecondary, U'葛').empty());
  // A radical's name sets the primary bit.
  EXPECT_EQ(tankan().radicals(kVoRadicalName | kVoRadicalSecondary, U'艸'), (std::vector<uint16_t>{kA, kA + 1}));
  EXPECT_TRUE(tankan().radicals(kVoRadicalName, U'葛').empty());
  EXPECT_TRUE(tankan().radicals(kVoRadicalPrimary, U'あ').empty());
}

TEST_F(TankanFixture, RelatedCharacters) {
  // A radical with a secondary radical of its own stroke count: first the kanji built on it.
  // (艸 files itself under that radical as its secondary one.) One is wished: that search
  // alone answers.
  EXPECT_EQ(tankan().charactersForCharacter(U'艸', 1), (std::vector<std::u16string>{u"艸", u"花", u"莉"}));
  auto chars = tankan().charactersForCharacter(U'艸', 10);
  ASSERT_GE(chars.size(), 3u);
  EXPECT_EQ(chars[1], u"花");
  // Few radicals: one search with all of them (茶 alone); short, then the sorted primary
  // radicals (A 6, B 4, C 2 strokes): all three again, then A alone (ascending code points).
  EXPECT_EQ(tankan().charactersForCharacter(U'茶', 10),
            (std::vector<std::u16string>{u"茶", u"渋", u"艸", u"落", u"葛"}));
  EXPECT_TRUE(tankan().charactersForCharacter(U'あ', 10).empty());
}

TEST_F(TankanFixture, DistillKeepsKnownCharacters) {
  EXPECT_EQ(tankan().distillTargetCharacters(u"あ葛x𠀋休"), u"葛𠀋休");
  std::u16string many(300, u'葛');
  EXPECT_EQ(tankan().distillTargetCharacters(many).size(), 256u);
}

TEST_F(TankanFixture, CandidateBuffers) {
  uint16_t buf[64];
  QELRPCCandInf info[8];
  // Without a leading string: only the kanji filed under the code, in the dictionary's order.
  uint16_t n = tankan().candidatesForRadicalCode(kD, nullptr, buf, 64, info, 8);
  EXPECT_EQ(Strings(buf, info, n), (std::vector<std::u16string>{u"木", u"休", u"落"}));
  const std::u16string tree = u"木";
  n = tankan().candidatesForRadicalCode(kD, &tree, buf, 64, info, 8);
  EXPECT_EQ(Strings(buf, info, n), (std::vector<std::u16string>{u"木", u"休", u"落"}));
  // Records and units run out.
  EXPECT_EQ(tankan().candidatesForRadicalCode(kD, &tree, buf, 64, info, 2), 2);
  EXPECT_EQ(tankan().candidatesForRadicalCode(kD, &tree, buf, 6, info, 8), 2);  // 1+1, 1+1, then 4+2 >= 6
  EXPECT_EQ(tankan().candidatesForRadicalCode(kD, &tree, buf, 64, info, 0), 0);

  n = tankan().candidatesForCharacter(U'茶', buf, 64, info, 8);
  EXPECT_EQ(Strings(buf, info, n), (std::vector<std::u16string>{u"茶", u"渋", u"艸", u"落", u"葛"}));
  n = tankan().candidatesForCharacter(U'𠀋', buf, 64, info, 8);
  EXPECT_EQ(Strings(buf, info, n).front(), u"𠀋");
  EXPECT_EQ(info[0].len, 2);

  n = tankan().candidatesForRadicalsInString(u"葛休", buf, 64, info, 3);
  EXPECT_EQ(Strings(buf, info, n), (std::vector<std::u16string>{u"葛休", u"茶", u"莉"}));
  EXPECT_TRUE(Logged("buffer overflow"));
  EXPECT_EQ(tankan().candidatesForRadicalsInString(u"葛休", buf, 4, info, 3), 0);
}

TEST_F(TankanFixture, MissingDictionaryGivesEmptyResults) {
  std::filesystem::remove(dir + "/tankan.dic");
  EXPECT_TRUE(tankan().charactersForRadicalsInString(u"葛").empty());
  EXPECT_TRUE(Logged("could not open Tankan Dic"));
  EXPECT_TRUE(tankan().radicals(kVoRadicalPrimary, U'葛').empty());
  EXPECT_TRUE(tankan().characterListForRadicalCode(kA).empty());
  bool openLogged = false;
  for (const std::string &l : Lines()) openLogged |= l.rfind("QTanDic_Open = ", 0) == 0;
  EXPECT_TRUE(openLogged);
}

// The shipped dictionary and attributes: every radical name of the dictionary names a
// radical, and 葛 is filed under grass.
TEST(TankanShipped, EveryRadicalNameFindsACode) {
  const std::string data = ZV_BINARY_PATH("/share/zorivane2");
  if (!std::filesystem::exists(data + "/tankan.dic") || !std::filesystem::exists(data + "/RadicalAttributes.plist"))
    GTEST_SKIP() << "shipped data not built";
  setenv("ZORIVANE2_DATA_DIR", data.c_str(), 1);
  VoTankan &t = VoTankan::sharedInstance();
  EXPECT_EQ(t.radicals(kVoRadicalPrimary, U'葛'), (std::vector<uint16_t>{kA}));
  EXPECT_EQ(t.radicalNameForCode(kA), std::optional<std::u16string>(u"くさかんむり"));

  // The kanji of every radical, their kind-2 readings (katakana) as hiragana names.
  QTanDic *dic = QTanDic_Create();
  ASSERT_EQ(QTanDic_Open(dic, (data + "/tankan.dic").c_str()), 0);
  auto list = std::make_unique<QTanList>();
  auto info = std::make_unique<QTanInfo>();
  std::vector<std::u16string> names;
  for (uint16_t number = 1; number <= 214; ++number) {
    if (QTanDic_GetList(dic, static_cast<uint16_t>(number * 16), list.get()) != 0) continue;
    for (uint16_t i = 0; i < list->nNum; ++i) {
      if (QTanDic_GetInfo(dic, list->aChar[i], info.get()) != 0) continue;
      for (uint16_t y = 0; y < info->nYomi; ++y) {
        if (info->aYomiKind[y] != kQTanYomiBushName) continue;
        std::u16string name;
        for (size_t k = 0; k < 16 && info->szYomi[y][k]; ++k) {
          char16_t u = info->szYomi[y][k];
          name += (u >= 0x30A1 && u <= 0x30F6) ? static_cast<char16_t>(u - 0x60) : u;
        }
        names.push_back(name);
      }
    }
  }
  QTanDic_Delete(dic);
  EXPECT_GT(names.size(), 90u);
  // Every name is among the attributes' names, and radicalCodeForName finds its code.
  ZvPlistValue attrs;
  ASSERT_TRUE(ZvPlistReadFile(data + "/RadicalAttributes.plist", &attrs));
  std::vector<std::string> all;
  for (const auto &[key, entry] : *attrs.dictionaryValue()) {
    ASSERT_NE(entry.get("Face"), nullptr) << key;
    for (const ZvPlistValue &n : *entry.get("Names")->arrayValue()) all.push_back(*n.stringValue());
  }
  for (const std::u16string &n : names)
    EXPECT_NE(std::find(all.begin(), all.end(), ZvPlistUTF8(n)), all.end()) << ZvPlistUTF8(n);
  for (const std::u16string &n : names) EXPECT_NE(t.radicalCodeForName(n), 0) << ZvPlistUTF8(n);
  unsetenv("ZORIVANE2_DATA_DIR");
}

}  // namespace
