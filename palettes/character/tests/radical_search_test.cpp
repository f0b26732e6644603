/*
 * Drives the radical search panel over four made-up radicals and a hand-built kanji list. Folder()
 * writes the radical list that GWTankanDictionary reads, while FixturePanel overrides the two
 * kanji look-ups so that they answer from its own vector. Selecting a radical or searching changes
 * results(), a flat list of title rows and character rows. The tests read that list as one string
 * through Layout() and the grid's selection through Selected().
 */
#include <gtest/gtest.h>

#include "GWFontManager.h"
#include "GWRadicalSearch.h"
#include "GWTankanDictionary.h"
#include "support/fonts.h"

#include <unistd.h>

#include <filesystem>
#include <map>

namespace radical_search_test {

ZvPlistValue Entry(const char *face, int stroke, const char *name) {
  ZvPlistValue e = ZvPlistValue::dictionary();
  e.set("Face", ZvPlistValue::string(face));
  e.set("Stroke", ZvPlistValue::integer(stroke));
  e.set("Names", ZvPlistValue::array({ZvPlistValue::string(name)}));
  return e;
}

// Radicals: 一 (16, 1 stroke), 艹 (1120, 3), 月 (1488, 4, つき), 日 (1152, 4, ひ).
std::string Folder() {
  // Written once per process: later calls return the same path, and the process ID in the name
  // keeps test programs running side by side apart.
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = std::filesystem::temp_directory_path().string() + "/gwradsearch-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  ZvPlistValue a = ZvPlistValue::dictionary();
  a.set("0016", Entry("一", 1, "いち"));
  a.set("1120", Entry("艹", 3, "くさかんむり"));
  a.set("1488", Entry("月", 4, "つき"));
  a.set("1152", Entry("日", 4, "ひ"));
  EXPECT_TRUE(ZvPlistWriteFile(dir + "/RadicalAttributes.plist", a, ZvPlistFormat::XML));
  return dir;
}

// The strokes are those beyond the radical, so 艹 itself has 0, and the radical is its ID as a
// number, 1120 for the key "1120".
struct Kanji {
  std::u16string character;
  int strokes;
  unsigned radical;
};

// The panel over a made-up single-kanji dictionary.
class FixturePanel : public GWRadicalSearch {
 public:
  explicit FixturePanel(GWTankanDictionary *d) : GWRadicalSearch("RadicalSearch", d) {}
  std::vector<Kanji> kanji;

 protected:
  std::optional<std::vector<std::u16string>> charactersWithRadical(unsigned radical) override {
    std::vector<std::u16string> out;
    // Handed out in reverse to show that the panel sorts.
    for (auto it = kanji.rbegin(); it != kanji.rend(); ++it)
      if (it->radical == radical) out.push_back(it->character);
    // A radical without kanji gives no list at all rather than an empty one, which is what
    // selecting 一 (16) meets.
    if (out.empty()) return std::nullopt;
    return out;
  }
  std::optional<ZvPlistValue> attributesWithString(const std::u16string &s, unsigned) override {
    for (const Kanji &k : kanji)
      if (k.character == s) {
        ZvPlistValue a = ZvPlistValue::dictionary();
        a.set(kGWTankanCharacterKey, ZvPlistValue::string(ZvPlistUTF8(s)));
        a.set(kGWTankanStrokesKey, ZvPlistValue::integer(k.strokes));
        a.set(kGWTankanLocalizedStrokesKey, ZvPlistValue::string(std::to_string(k.strokes) + " strokes"));
        a.set(kGWTankanPrimaryRadicalsKey, ZvPlistValue::array({ZvPlistValue::integer(k.radical)}));
        return a;
      }
    return std::nullopt;
  }
};

class RadicalSearchPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    GWRadicalSearch::registerClass();
    dic = std::make_unique<GWTankanDictionary>("", Folder());
    panel = std::make_unique<FixturePanel>(dic.get());
    // 艹: its own face, two of 1 further stroke, eleven of 3; 月: two kanji.
    panel->kanji.push_back({u"艹", 0, 1120});
    for (char16_t c : {u'芝', u'艾'}) panel->kanji.push_back({std::u16string(1, c), 1, 1120});
    // Eleven code points in a row, U+828B to U+8295, which stop short of 芝 (U+829D), so no kanji
    // is listed twice.
    for (char16_t c = u'芋'; c < u'芋' + 11; ++c) panel->kanji.push_back({std::u16string(1, c), 3, 1120});
    panel->kanji.push_back({u"葛", 9, 1120});
    panel->kanji.push_back({u"朋", 4, 1488});
    panel->kanji.push_back({u"服", 4, 1488});
    ASSERT_TRUE(panel->loadPanel());
  }
  // Writes a title row as its name in brackets and a character row as its number of characters,
  // each followed by a space, so a full row of eight reads "8 ".
  std::string Layout() {
    std::string out;
    for (const auto &r : panel->results()) {
      if (r.isGroup) out += "[" + ZvPlistUTF8(r.groupName) + "]";
      else out += std::to_string(r.characters.size());
      out += " ";
    }
    return out;
  }
  std::u16string Selected() {
    auto c = panel->resultMatrixView()->selectedCharacter();
    return c ? c->string() : std::u16string();
  }
  // Declared before the panel and so destroyed after it, since the panel is given only a raw
  // pointer to it.
  std::unique_ptr<GWTankanDictionary> dic;
  std::unique_ptr<FixturePanel> panel;
};

TEST(RadicalSearchOrder, CompareRadicalAttributes) {
  auto A = [](int strokes, const char *c) {
    ZvPlistValue a = ZvPlistValue::dictionary();
    a.set(kGWTankanStrokesKey, ZvPlistValue::integer(strokes));
    a.set(kGWTankanCharacterKey, ZvPlistValue::string(c));
    return a;
  };
  EXPECT_LT(compareRadicalAttributes(A(2, "芽"), A(10, "芋")), 0);  // by number, not text
  // With equal strokes the characters decide: 芽 (U+82BD) comes after 芋 (U+828B).
  EXPECT_GT(compareRadicalAttributes(A(3, "芽"), A(3, "芋")), 0);
  EXPECT_EQ(compareRadicalAttributes(A(3, "芋"), A(3, "芋")), 0);
}

TEST_F(RadicalSearchPanel, SectionsByFurtherStrokes) {
  panel->radicalSource().setSelectedRadicalID(1120);
  std::string radical = ZvPlistUTF8(panel->results().front().groupName);
  EXPECT_TRUE(radical == "部首" || radical == "Radical") << radical;
  // Title rows count as rows: row 0 is the radical's title, 1 holds 艹, 3 the two kanji, 5 and 6
  // the eleven split as 8 and 3, and 8 holds 葛.
  EXPECT_EQ(Layout(), "[" + radical + "] 1 [1 strokes] 2 [3 strokes] 8 3 [9 strokes] 1 ");
  EXPECT_EQ(panel->results()[1].characters.front(), u"艹");
  // Ascending within the section, eight to a row.
  EXPECT_EQ(panel->results()[5].characters.front(), u"芋");
  EXPECT_EQ(panel->results()[6].characters.back(), std::u16string(1, static_cast<char16_t>(u'芋' + 10)));
  EXPECT_EQ(Selected(), u"艹");
  GWCharacterMatrixView &grid = *panel->resultMatrixView();
  EXPECT_TRUE(panel->characterMatrixViewIsGroupRow(grid, 0));
  EXPECT_FALSE(panel->characterMatrixViewIsGroupRow(grid, 99));
  EXPECT_FALSE(panel->characterMatrixViewCharacterValue(grid, 6, 3));  // past the row's three
  EXPECT_FALSE(panel->characterMatrixViewCharacterValue(grid, 0, 0));
}

TEST_F(RadicalSearchPanel, SearchFieldJumpsToAKanjiOrFiltersRadicals) {
  // The first radical after loading is 一, which has no kanji here.
  EXPECT_EQ(panel->radicalSource().selectedRadicalID(), 16);
  EXPECT_TRUE(panel->results().empty());

  // Typing one kanji moves the radical selection from 16 to the kanji's own radical, 1120, and
  // selects the kanji in the grid.
  EXPECT_TRUE(panel->searchString(u"葛"));
  EXPECT_EQ(panel->radicalSource().selectedRadicalID(), 1120);
  EXPECT_EQ(Selected(), u"葛");

  // The digit 4: the four-stroke radicals (つき before ひ), the kanji of the first.
  EXPECT_TRUE(panel->searchString(u"4"));
  EXPECT_EQ(panel->radicalSource().selectedRadicalID(), 1488);
  size_t listed = 0;
  for (const ZvPlistValue &v : panel->radicalSource().filteredRadicals()) listed += v.stringValue() ? 0 : 1;
  EXPECT_EQ(listed, 2u);
  EXPECT_EQ(Selected(), u"朋");  // U+670B before 服 U+670D

  // Nothing matches: NO and the whole table again.
  EXPECT_FALSE(panel->searchString(u"xyz"));
  // Four radicals and a title for each of the stroke counts 1, 3 and 4.
  EXPECT_EQ(panel->radicalSource().numberOfRowsInTableView(), 4 + 3);
  EXPECT_FALSE(panel->searchString(u""));
}

TEST_F(RadicalSearchPanel, VariationSequencesAndGlyphs) {
  // The variation selector U+E0100 after the kanji does not keep the search from finding the plain
  // 葛.
  GWCharacter vs = GWCharacter::characterWithString(u"葛\U000E0100", GWFontManager::defaultFont().get(), true);
  EXPECT_TRUE(panel->searchString(vs.string()));
  EXPECT_EQ(Selected(), u"葛");
  GWCharacter glyph = GWCharacter::characterWithGlyph(120, u"葛", GWFontManager::defaultFont().get());
  // A character given by glyph number is refused although its text, 葛, is among the results.
  EXPECT_FALSE(panel->selectCharacter(glyph));
  EXPECT_FALSE(panel->selectCharacter(std::nullopt));
}

}  // namespace radical_search_test
