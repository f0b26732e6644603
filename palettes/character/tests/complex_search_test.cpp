#include <gtest/gtest.h>

#include "GWComplexSearch.h"
#include "GWTankanDictionary.h"
#include "support/palette.h"

#include <unistd.h>

#include <algorithm>
#include <set>

namespace complex_search_test {

std::string Shipped() { return std::string(ZV_BINARY_DIR) + "/share/zorivane2"; }

// Records the query and answers a fixed list.
class QueryPanel : public GWComplexSearch {
 public:
  explicit QueryPanel(GWTankanDictionary *d) : GWComplexSearch("ComplexSearch", d) {}
  std::vector<ZvPlistValue> queries;
  std::vector<std::u16string> answer;

 protected:
  std::optional<std::vector<std::u16string>> searchWithAttributes(const ZvPlistValue &a) override {
    queries.push_back(a);
    if (answer.empty()) return std::nullopt;
    return answer;
  }
};

class ComplexSearchPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access((Shipped() + "/tankan.dic").c_str(), R_OK) != 0) GTEST_SKIP() << "no shipped tankan.dic";
    GWComplexSearch::registerClass();
    dic = std::make_unique<GWTankanDictionary>(Shipped() + "/tankan.dic", Shipped());
    panel = std::make_unique<GWComplexSearch>("ComplexSearch", dic.get());
    ASSERT_TRUE(panel->loadPanel());
  }
  std::unique_ptr<GWTankanDictionary> dic;
  std::unique_ptr<GWComplexSearch> panel;
};

TEST_F(ComplexSearchPanel, ReadingFindsKanjiByGradeThenCodePoint) {
  panel->yomiText1().setStringValue("くず");
  panel->search();
  const auto &r = panel->results();
  EXPECT_NE(std::find(r.begin(), r.end(), u"葛"), r.end());
  // The school grade the dictionary gives (none after grade 7), then the code point.
  auto key = [&](const std::u16string &k) {
    int64_t grade = 8;
    if (auto a = dic->attributesWithString(k, 0); a && a->get(kGWTankanGakunenKey)) a->get(kGWTankanGakunenKey)->integerValue(&grade);
    return std::make_pair(grade, k);
  };
  EXPECT_TRUE(std::is_sorted(r.begin(), r.end(), [&](const auto &a, const auto &b) { return key(a) < key(b); }));
  GWCharacterMatrixView &grid = *panel->resultMatrixView();
  EXPECT_EQ(grid.numberOfColumns(), 8);
  EXPECT_EQ(grid.numberOfRows(), static_cast<int64_t>((r.size() + 7) / 8));
  ASSERT_TRUE(grid.selectedCharacter());
  EXPECT_EQ(grid.selectedCharacter()->string(), r.front());
}

TEST_F(ComplexSearchPanel, KanjiTextFillsSlotsWithItsRadicals) {
  panel->yomiText2().setStringValue("かつ");
  panel->strokePopUpFrom().selectItemAtIndex(3);
  EXPECT_TRUE(panel->searchString(u"葛"));
  // Expected slots: the listed radicals that 葛 names, read from the dictionary directly.
  auto a = dic->attributesWithString(u"葛", 0);
  ASSERT_TRUE(a);
  std::set<int64_t> expected;
  for (const char *key : {kGWTankanPrimaryRadicalsKey, kGWTankanSecondaryRadicalsKey})
    if (const ZvPlistValue *list = a->get(key))
      for (const ZvPlistValue &v : *list->arrayValue()) {
        int64_t id = 0;
        v.integerValue(&id);
        const ZvPlistValue *e = dic->attributesWithRadical(static_cast<unsigned>(id));
        if (e && e->get("Names")) expected.insert(id);
      }
  ASSERT_FALSE(expected.empty());
  std::set<int64_t> filled;
  for (int i = 0; i < 4; ++i)
    if (panel->radicalButton(i).tag()) filled.insert(panel->radicalButton(i).tag());
  if (expected.size() <= 4) EXPECT_EQ(filled, expected);
  else EXPECT_EQ(filled.size(), 4u);
  EXPECT_EQ(panel->yomiText1().stringValue(), "");
  EXPECT_EQ(panel->yomiText2().stringValue(), "");
  EXPECT_EQ(panel->strokePopUpFrom().indexOfSelectedItem(), 0);
  const auto &r = panel->results();
  EXPECT_NE(std::find(r.begin(), r.end(), u"葛"), r.end());
  // The radical list shows the whole table again, in sections.
  EXPECT_TRUE(panel->radicalSource().supportsGroup());
  EXPECT_FALSE(panel->radicalSource().predicate());
}

TEST_F(ComplexSearchPanel, RadicalSlotsAndTheSheet) {
  GWRadicalSlotButton &slot = panel->radicalButton(0);
  slot.performClick();  // empty slot: the sheet opens with the first radical selected
  ASSERT_EQ(panel->sheetContext(), &slot);
  int first = panel->radicalSource().selectedRadicalID();
  EXPECT_NE(first, 0);
  panel->cancelRadical();
  EXPECT_FALSE(panel->sheetContext());
  EXPECT_TRUE(slot.isEmptySlot());

  slot.performClick();
  panel->doubleAction(0);  // a title row assigns nothing
  EXPECT_EQ(panel->sheetContext(), &slot);
  panel->doubleAction(2);
  EXPECT_FALSE(panel->sheetContext());
  EXPECT_FALSE(slot.isEmptySlot());
  EXPECT_EQ(slot.tag(), panel->radicalSource().selectedRadicalID());

  slot.performClick();  // a filled slot empties at once, no sheet
  EXPECT_TRUE(slot.isEmptySlot());
  EXPECT_EQ(slot.tag(), 0);
  EXPECT_FALSE(panel->sheetContext());
}

TEST(ComplexSearchQuery, SearchFieldTextsAndQueryKeys) {
  GWTankanDictionary none("", "/nonexistent-gw-folder");
  QueryPanel panel(&none);
  struct Case {
    std::u16string text;
    bool reading;
  } cases[] = {
      {u"くず", true}, {u"クズ", true}, {u"ｸｽﾞ", true}, {u"くず葛", false}, {u"くずa", false},
  };
  for (const Case &c : cases) {
    panel.searchString(c.text);
    EXPECT_EQ(panel.yomiText1().stringValue(), c.reading ? ZvPlistUTF8(c.text) : "") << ZvPlistUTF8(c.text);
  }
  EXPECT_FALSE(panel.searchString(u""));

  panel.clear();
  panel.yomiText2().setStringValue("あいうえおかきくけこさしすせそたち");  // 17 units
  panel.strokePopUpFrom().selectItemAtIndex(5);
  panel.strokePopUpTo().selectItemAtIndex(3);
  ZvPlistValue q = panel.queryAttributes();
  ZvPlistValue expected = ZvPlistValue::dictionary();
  expected.set(kGWTankanYomisKey, ZvPlistValue::array({ZvPlistValue::string("あいうえおかきくけこさしすせそ")}));
  expected.set(kGWTankanMinStrokeKey, ZvPlistValue::integer(5));
  expected.set(kGWTankanMaxStrokeKey, ZvPlistValue::integer(3));
  expected.set(kGWTankanRadicalsKey, ZvPlistValue::array());
  EXPECT_EQ(q, expected);

  panel.clear();
  ZvPlistValue bare = panel.queryAttributes();
  EXPECT_FALSE(bare.get(kGWTankanMinStrokeKey));
  EXPECT_FALSE(bare.get(kGWTankanMaxStrokeKey));
  ASSERT_TRUE(bare.get(kGWTankanYomisKey));
  EXPECT_TRUE(bare.get(kGWTankanYomisKey)->arrayValue()->empty());
}

TEST(ComplexSearchQuery, SeventeenResultsMakeThreeRows) {
  GWComplexSearch::registerClass();
  GWTankanDictionary none("", "/nonexistent-gw-folder");
  QueryPanel panel(&none);
  ASSERT_TRUE(panel.loadPanel());
  for (char16_t c = u'一'; c < u'一' + 17; ++c) panel.answer.push_back(std::u16string(1, c));
  panel.yomiText1().setStringValue("いち");
  panel.search();
  GWCharacterMatrixView &grid = *panel.resultMatrixView();
  EXPECT_EQ(grid.numberOfRows(), 3);
  EXPECT_TRUE(panel.characterMatrixViewCharacterValue(grid, 2, 0));
  EXPECT_FALSE(panel.characterMatrixViewCharacterValue(grid, 2, 1));
  // Nothing found: an empty grid.
  panel.answer.clear();
  panel.search();
  EXPECT_EQ(grid.numberOfRows(), 0);
}

// The input method sends the reading it is converting: the kanji read so show in the
// complex search, with the reading in the search field; a key that is no reading of any
// kanji, and a single kana, go to the code chart.
TEST(ReadingKey, FindsTheKanjiReadSoAndOtherKeysGoToTheCodeChart) {
  if (access((Shipped() + "/tankan.dic").c_str(), R_OK) != 0) GTEST_SKIP() << "no shipped tankan.dic";
  gwtest::PaletteHarness palette;
  ASSERT_TRUE(palette.open(gwtest::PanelEntry("ComplexSearch", "Complex", "GWComplexSearchController") +
                               gwtest::PanelEntry("EmojiSearch", "Emoji", "GWEmojiSearchController") +
                               gwtest::PanelEntry("CodeSearch", "Code", "GWCodeSearchController"),
                           ""));
  GlyphwellController &c = *palette.controller;
  auto selected = [&] { return c.searchTabView()->selectedTabViewItem()->identifier; };
  c.selectSearchControllerWithIdentifier("CodeSearch");
  c.searchForKey(ZvPlistValue::string("もく"));
  ASSERT_EQ(selected(), "ComplexSearch");
  auto *complex = dynamic_cast<GWComplexSearch *>(c.selectedSearchController());
  ASSERT_TRUE(complex);
  const auto &r = complex->results();
  for (const char16_t *kanji : {u"木", u"目", u"黙"}) EXPECT_NE(std::find(r.begin(), r.end(), kanji), r.end());
  EXPECT_EQ(c.searchField()->stringValue(), "もく");
  EXPECT_EQ(complex->yomiText1().stringValue(), "もく");
  ASSERT_TRUE(c.currentCharacter());
  EXPECT_EQ(c.currentCharacter()->string(), r.front());
  // Katakana reads the same.
  c.searchForKey(ZvPlistValue::string("モク"));
  EXPECT_EQ(selected(), "ComplexSearch");
  for (const char *key : {"ぽぽぽ", "も"}) {
    c.selectSearchControllerWithIdentifier("ComplexSearch");
    c.searchForKey(ZvPlistValue::string(key));
    EXPECT_EQ(selected(), "CodeSearch") << key;
  }
}

}  // namespace complex_search_test
