/*
 * Checks the source behind the radical table: its sections, sort orders, typed searches and
 * selection. GWTankanDictionary reads RadicalAttributes.plist from a folder, GWRadicalSource takes
 * the radicals from it, and a GWTableView is attached before setup() fills the rows. The rows in
 * filteredRadicals() can mix title strings and radical dictionaries, told apart by whether
 * stringValue() is null. Small lists written by the tests pin down edge cases, and the shipped
 * list is read a second time directly so that the expected radicals do not come from the source
 * under test.
 */
#include <gtest/gtest.h>

#include "GWRadicalSource.h"
#include "GWTankanDictionary.h"
#include "support/fonts.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <fstream>

namespace radical_source_test {

ZvPlistValue Entry(const char *face, int stroke, std::vector<const char *> names, bool withNames = true) {
  ZvPlistValue e = ZvPlistValue::dictionary();
  e.set("Face", ZvPlistValue::string(face));
  e.set("Stroke", ZvPlistValue::integer(stroke));
  if (withNames) {
    ZvPlistValue::Array a;
    for (const char *n : names) a.push_back(ZvPlistValue::string(n));
    e.set("Names", ZvPlistValue::array(a));
  }
  return e;
}

// A folder holding RadicalAttributes.plist made of the given entries.
std::string FixtureFolder(const std::string &name, const ZvPlistValue &attributes) {
  std::string dir = std::filesystem::temp_directory_path().string() + "/gwradical-" + name + "-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(ZvPlistWriteFile(dir + "/RadicalAttributes.plist", attributes, ZvPlistFormat::XML));
  return dir;
}

// A leading # marks a title row, so titles and radical faces can be compared in one list.
std::vector<std::string> Titles(const GWRadicalSource &s) {
  std::vector<std::string> out;
  for (const ZvPlistValue &v : s.filteredRadicals())
    out.push_back(v.stringValue() ? "#" + *v.stringValue() : *v.get("Face")->stringValue());
  return out;
}

std::string Shipped() { return std::string(ZV_BINARY_DIR) + "/share/zorivane2"; }

TEST(RadicalArrays, CompareArrayByObjects) {
  auto A = [](std::vector<const char *> v) {
    ZvPlistValue::Array a;
    for (const char *s : v) a.push_back(ZvPlistValue::string(s));
    return a;
  };
  struct Case {
    ZvPlistValue::Array a, b;
    int expected;
  } cases[] = {
      {A({"みず"}), A({"みず"}), 0},
      {A({"き"}), A({"きへん"}), -1},          // prefix orders first
      {A({"きへん"}), A({"き"}), 1},
      {A({"あ", "z"}), A({"い", "a"}), -1},    // first difference decides
      {A({"あ", "b"}), A({"あ", "a"}), 1},
      {A({}), A({}), 0},
      {A({}), A({"あ"}), -1},
  };
  // The results are compared exactly, so an ordered pair must give -1 or 1 and not just some
  // negative or positive number.
  for (const Case &c : cases) EXPECT_EQ(GWCompareArrayByObjects(c.a, c.b), c.expected);
}

TEST(RadicalSource, KanaRowSectionsAndEntriesWithoutNames) {
  ZvPlistValue attrs = ZvPlistValue::dictionary();
  attrs.set("0016", Entry("一", 1, {"いち"}));
  attrs.set("0032", Entry("乙", 1, {"ゎおつ"}));      // small wa: not a row of its own
  attrs.set("0048", Entry("亅", 1, {"をはね"}));
  attrs.set("0064", Entry("人", 2, {}, false));         // no "Names": never listed
  attrs.set("0080", Entry("刀", 2, {"かたな"}));
  attrs.set("0096", Entry("ン", 2, {"んぐ"}));
  GWTankanDictionary dic("", FixtureFolder("kana", attrs));
  GWRadicalSource source(&dic);
  auto table = std::make_shared<GWTableView>();
  source.setTableView(table);
  source.setup();
  // Five of the six entries, as 人 has no names.
  ASSERT_EQ(source.radicals().size(), 5u);

  // The first kana of the name picks the section. The sections follow the sorted names, so その他
  // with ゎ (U+308E) stands between か行 and わ行、ん, whose を is U+3092 and ん U+3093.
  source.setSortDescriptors({{"Names", true}});
  EXPECT_EQ(Titles(source), (std::vector<std::string>{"#あ行", "一", "#か行", "刀", "#その他", "乙", "#わ行、ん", "亅",
                                                      "ン"}));
  // Group rows are not selectable; the first selectable row is chosen.
  EXPECT_TRUE(source.tableViewIsGroupRow(0));
  EXPECT_FALSE(source.tableViewShouldSelectRow(0));
  // Row 0 is the title あ行, so the selection lands on row 1, 一.
  EXPECT_EQ(*table->selectedRowIndexes().begin(), 1);

  // Sorted by strokes: "N画" in front of the first radical of each count.
  source.setSortDescriptors({{"Stroke", true}, {"Names", true}});
  EXPECT_EQ(Titles(source), (std::vector<std::string>{"#1画", "一", "乙", "亅", "#2画", "刀", "ン"}));
  // Another key: no sections.
  source.setSortDescriptors({{"Face", true}});
  for (const ZvPlistValue &v : source.filteredRadicals()) EXPECT_FALSE(v.stringValue());
}

TEST(RadicalSource, MissingAttributesGiveAnEmptyTable) {
  GWTankanDictionary dic("", "/nonexistent-gw-folder");
  GWRadicalSource source(&dic);
  auto table = std::make_shared<GWTableView>();
  source.setTableView(table);
  source.setup();
  EXPECT_EQ(source.numberOfRowsInTableView(), 0);
  EXPECT_EQ(source.selectedRadicalID(), 0);
  source.searchString(std::u16string(u"5"));
  EXPECT_EQ(source.numberOfRowsInTableView(), 0);
  EXPECT_EQ(source.selectedRadicalID(), 0);
}

TEST(RadicalPredicate, FaceAndRadicalListsAndArchive) {
  ZvPlistValue a = ZvPlistValue::dictionary();
  a.set(kGWTankanCharacterKey, ZvPlistValue::string("水"));
  a.set(kGWTankanPrimaryRadicalsKey, ZvPlistValue::array({ZvPlistValue::integer(1360)}));
  a.set(kGWTankanSecondaryRadicalsKey, ZvPlistValue::array({ZvPlistValue::integer(16)}));
  GWRadicalPredicate p(a);
  auto Record = [](const char *face, int id) {
    ZvPlistValue r = Entry(face, 1, {"x"});
    // The plist entry itself carries no ID, so the one the predicate compares is added here.
    r.set("radicalID", ZvPlistValue::integer(id));
    return r;
  };
  // An equal face is enough: 9999 is in neither radical list.
  EXPECT_TRUE(p.evaluateWithObject(Record("水", 9999)));
  // The face differs here, and the primary list decides; 一 below is found through the secondary
  // list.
  EXPECT_TRUE(p.evaluateWithObject(Record("氵", 1360)));
  EXPECT_TRUE(p.evaluateWithObject(Record("一", 16)));
  EXPECT_FALSE(p.evaluateWithObject(Record("木", 1200)));
  // Without attributes nothing matches, not even 水 with 1360, which fits p both by face and by ID.
  EXPECT_FALSE(GWRadicalPredicate(std::nullopt).evaluateWithObject(Record("水", 1360)));
  GWRadicalPredicate back = GWRadicalPredicate::initWithCoder(p.encodeWithCoder());
  ASSERT_TRUE(back.attributes());
  EXPECT_EQ(*back.attributes(), a);
  EXPECT_TRUE(p.encodeWithCoder().get("IdeographicAttributes"));
}

class ShippedRadicals : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access((Shipped() + "/RadicalAttributes.plist").c_str(), R_OK) != 0) GTEST_SKIP() << "no shipped RadicalAttributes";
    dic = std::make_unique<GWTankanDictionary>("", Shipped());
    ASSERT_TRUE(ZvPlistReadFile(Shipped() + "/RadicalAttributes.plist", &raw));
    source = std::make_unique<GWRadicalSource>(dic.get());
    table = std::make_shared<GWTableView>();
    source->setTableView(table);
    source->setup();
  }
  // Faces of the entries of the file that pass a test, read without the source.
  std::set<std::string> FacesWhere(const std::function<bool(const ZvPlistValue &)> &f) {
    // Entries without names are passed over, as the source leaves them out as well.
    std::set<std::string> out;
    for (const auto &[k, e] : *raw.dictionaryValue())
      if (e.get("Names") && f(e)) out.insert(*e.get("Face")->stringValue());
    return out;
  }
  std::set<std::string> ListedFaces() {
    std::set<std::string> out;
    for (const ZvPlistValue &v : source->filteredRadicals())
      if (!v.stringValue()) out.insert(*v.get("Face")->stringValue());
    return out;
  }
  std::unique_ptr<GWTankanDictionary> dic;
  ZvPlistValue raw;
  std::unique_ptr<GWRadicalSource> source;
  std::shared_ptr<GWTableView> table;
};

TEST_F(ShippedRadicals, StrokeTitlesStandBeforeTheirRadicals) {
  std::string expected;
  size_t titles = 0;
  // Each radical is held against the last title passed. A radical ahead of the first title would
  // meet the empty string and fail.
  for (const ZvPlistValue &v : source->filteredRadicals()) {
    if (v.stringValue()) {
      ++titles;
      expected = *v.stringValue();
      continue;
    }
    int64_t s = 0;
    v.get("Stroke")->integerValue(&s);
    EXPECT_EQ(expected, std::to_string(s) + "画");
  }
  EXPECT_GE(titles, 10u);
  EXPECT_FALSE(source->filteredRadicals().front().stringValue() == nullptr);
}

TEST_F(ShippedRadicals, TypedSearches) {
  auto five = FacesWhere([](const ZvPlistValue &e) {
    int64_t s = 0;
    return e.get("Stroke")->integerValue(&s) && s == 5;
  });
  ASSERT_FALSE(five.empty());
  for (const char16_t *t : {u"5", u"5画"}) {
    source->searchString(std::u16string(t));
    EXPECT_EQ(ListedFaces(), five);
    EXPECT_NE(source->selectedRadicalID(), 0);
  }
  source->searchString(std::u16string(u"99"));
  // The source keeps an empty table when nothing matches, whereas the panel's own search ends with
  // the whole table again.
  EXPECT_EQ(source->numberOfRowsInTableView(), 0);
  EXPECT_EQ(source->selectedRadicalID(), 0);

  auto withMizu = FacesWhere([](const ZvPlistValue &e) {
    for (const ZvPlistValue &n : *e.get("Names")->arrayValue())
      if (n.stringValue()->find("みず") != std::string::npos) return true;
    return false;
  });
  ASSERT_FALSE(withMizu.empty());
  source->searchString(std::u16string(u"みず"));
  EXPECT_EQ(ListedFaces(), withMizu);

  source->searchString(std::nullopt);
  // A search without a string drops the filter. ListedFaces() is a set, so the sizes agree only if
  // no two radicals share a face.
  EXPECT_EQ(ListedFaces().size(), source->radicals().size());
}

TEST_F(ShippedRadicals, HeaderClickKeepsTheSelectedRadical) {
  ASSERT_GT(source->numberOfRowsInTableView(), 40);
  // A radical far down the stroke order.
  int64_t pick = source->numberOfRowsInTableView() - 1;
  // The last row is a radical, since a title stands in front of the radicals it covers. Selecting
  // it in the table reaches the source through noteSelection().
  table->selectRowIndexes({pick});
  source->noteSelection();
  int id = source->selectedRadicalID();
  ASSERT_NE(id, 0);
  int changes = 0;
  // Installed after the pick, so that only a change caused by the new sort order would be counted.
  source->setSelectionDidChange([&] { ++changes; });
  // The rows are rebuilt in name order, so the pick has to be found again by its ID and not by its
  // row number.
  source->setSortDescriptors({{"Names", true}, {"Stroke", true}});
  EXPECT_EQ(source->selectedRadicalID(), id);
  EXPECT_EQ(changes, 0);  // the same radical: no rebuild
  EXPECT_TRUE(source->filteredRadicals().front().stringValue());
  EXPECT_EQ(*source->filteredRadicals().front().stringValue(), "あ行");
}

}  // namespace radical_source_test
