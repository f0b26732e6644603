// Postal search over a fixture dictionary written by the shipped writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "postal_fixture.h"
#include "qelpostdic.h"

using namespace postal_test;

namespace t_special_postal_search_test {

// The base rows plus cases that only the searches need. The additions are not in postal code
// order, and the results expected below follow the address tree, not the order of these rows.
std::vector<zvpostal::SourceRow> SearchRows() {
  auto rows = Rows();
  // A town written with kana before its connector: found again when ケ is read as ガ.
  rows.push_back(Row("3501102", "埼玉県", "川越市", "みどりが丘", "ｻｲﾀﾏｹﾝ", "ｶﾜｺﾞｴｼ", "ﾐﾄﾞﾘｶﾞｵｶ"));
  // A town under a second code: two units of one name.
  rows.push_back(Row("0640821", "北海道", "札幌市中央区", "北一条西", "ﾎｯｶｲﾄﾞｳ", "ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ", "ｷﾀ1ｼﾞｮｳﾆｼ"));
  // A 町 and a 村 of one stem whose readings end in no known suffix: kinds 0x80 and 0x90.
  rows.push_back(Row("3500451", "埼玉県", "入間郡桜町", "", "ｻｲﾀﾏｹﾝ", "ｲﾙﾏｸﾞﾝｻｸﾗﾁﾞｮｳ", ""));
  rows.push_back(Row("3500452", "埼玉県", "入間郡桜村", "", "ｻｲﾀﾏｹﾝ", "ｲﾙﾏｸﾞﾝｻｸﾗｿﾞﾝ", ""));
  return rows;
}

// Building the dictionary is done once for the suite. Each test mounts the file in its own
// PostDic, so a prefecture selection or a last status set by one test cannot reach another.
class PostalSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new std::string(TempDir());
    s_path = new std::string(WriteBytes(*s_dir, "postal.dic", BuildBytes(SearchRows())));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    delete s_path;
  }
  void SetUp() override { ASSERT_EQ(dic.Mount(s_path->c_str()), 0u); }

  using ListPtr = std::unique_ptr<XQVAdrList>;
  // Search takes Shift_JIS and returns a list that the caller must delete, or null when nothing is
  // found. In the tests, mode 16 looks up notations, 32 readings and 48 postal codes.
  ListPtr Find(int mode, const std::string &utf8) { return ListPtr(dic.Search(mode, Sj(utf8).c_str())); }
  // Builds the 8-byte unit code one level at a time, from the prefecture down: {49, 1} sets byte 0
  // to 49 and byte 1 to 1. An empty list leaves all zeros, which stands for the root. Modes 64, 65
  // and 66 ask for the parent, the children and the unit itself.
  ListPtr FindCode(int mode, std::initializer_list<int> levels) {
    uint8_t code[8] = {};
    int l = 0;
    for (int v : levels) RemakeXQVAC(code, code, l++, v);
    return ListPtr(dic.Search(mode, code));
  }
  // Every node's whole address, as GetAdrPath gives it with mode.
  std::vector<std::string> Paths(XQVAdrList *list, int mode = 0) {
    // A null list gives an empty vector, so a search that finds nothing shows up as a failed
    // comparison and not as a crash.
    std::vector<std::string> out;
    for (uint32_t i = 0; list && i < list->m_nCount; ++i) {
      XQVAdrData d;
      EXPECT_EQ(dic.GetAdrPath(&d, (*list)[i], mode), 0u);
      out.push_back(U8(d.hyoki));
    }
    return out;
  }
  // Compares units by identity, which Paths cannot do when two units share a name. Eight code
  // bytes make 16 hex digits, hence the 17 characters with the terminator.
  static std::vector<std::string> Codes(XQVAdrList *list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; list && i < list->m_nCount; ++i) {
      char hex[17];
      XQVACToHexStr(hex, (*list)[i]->code);
      out.push_back(hex);
    }
    return out;
  }

  PostDic dic;
  static std::string *s_dir, *s_path;
};

std::string *PostalSearch::s_dir = nullptr;
std::string *PostalSearch::s_path = nullptr;

TEST_F(PostalSearch, PostalCodeFormsFindTheSameUnits) {
  auto ref = Find(48, "1000001");
  ASSERT_TRUE(ref);
  EXPECT_EQ(Paths(ref.get()), std::vector<std::string>{"東京都千代田区千代田"});
  for (const char *key : {"100-0001", "１０００００１", "１００－０００１", "100ｰ0001"}) {
    auto l = Find(48, key);
    ASSERT_TRUE(l) << key;
    EXPECT_EQ(Codes(l.get()), Codes(ref.get())) << key;
  }
  // One digit short, one too many, a hyphen form with six digits, letters in place of zeros, and a
  // well-formed code that no row has. All of them end in the same status.
  for (const char *key : {"100001", "10000011", "100-001", "1OOOOO1", "9999999"}) {
    EXPECT_FALSE(Find(48, key)) << key;
    EXPECT_EQ(dic.GetStatus(), uint32_t{PDE_NOTFOUND}) << key;
  }
}

TEST_F(PostalSearch, CodesOfOfficesAreasAndWholeCitiesLeadToTheirUnits) {
  struct Case {
    const char *code, *path;
  } cases[] = {
      {"1008111", "東京都千代田区千代田"},        // an office: the unit of its town
      {"100", "東京都千代田区"},                  // a three-digit area code
      {"1000000", "東京都千代田区（その他）"},    // the rest of a city that has towns
      {"0485600", "北海道磯谷郡蘭越町"},          // a town of a county without towns of its own
      {"1006090", "東京都千代田区霞が関霞が関ビル（階層不明）"},
      {"1006012", "東京都千代田区霞が関霞が関ビル（１２階）"},
  };
  for (const Case &c : cases) {
    auto l = Find(48, c.code);
    ASSERT_TRUE(l) << c.code;
    EXPECT_EQ(Paths(l.get()), std::vector<std::string>{c.path}) << c.code;
  }
  // GetAdrPath above gave the whole address, while GetAdrNode gives the unit's own part only. The
  // floor has no reading of its own. The loop has already found this code, so the list is not null
  // here.
  XQVAdrData d;
  auto floor = Find(48, "1006012");
  ASSERT_EQ(dic.GetAdrNode(&d, (*floor)[0]), 0u);
  EXPECT_EQ(U8(d.hyoki), "（１２階）");
  EXPECT_STREQ(d.newCode, "1006012");
  EXPECT_STREQ(d.yomi, "");
}

TEST_F(PostalSearch, ShortCodesNeedTheDictionarysFlag) {
  zvpostal::WriterOptions opt;
  opt.shortCodes = false;
  // The rows still include the three-digit code 100, so only the flag can make the lookup fail.
  // The seven-digit search afterwards shows that ordinary codes do not depend on it. A separate
  // file name keeps the shared dictionary intact.
  std::string path = WriteBytes(*s_dir, "noshort.dic", BuildBytes(Rows(), opt));
  PostDic other;
  ASSERT_EQ(other.Mount(path.c_str()), 0u);
  EXPECT_EQ(other.Search(48, "100"), nullptr);
  EXPECT_EQ(other.GetStatus(), uint32_t{PDE_NOTFOUND});
  std::unique_ptr<XQVAdrList> l(other.Search(48, "1000001"));
  EXPECT_TRUE(l);
}

TEST_F(PostalSearch, TownUnderTwoCodesIsTwoUnitsOfOneName) {
  auto a = Find(48, "5097703"), b = Find(48, "5097704");
  ASSERT_TRUE(a && b);
  EXPECT_NE(Codes(a.get()), Codes(b.get()));
  auto both = Find(16, "岐阜県恵那市明智町");
  ASSERT_TRUE(both);
  // Both paths read the same, so the name search has to return both units. Only the unit codes and
  // newCode tell them apart.
  EXPECT_EQ(Paths(both.get()), (std::vector<std::string>{"岐阜県恵那市明智町", "岐阜県恵那市明智町"}));
  XQVAdrData d;
  ASSERT_EQ(dic.GetAdrNode(&d, (*b)[0]), 0u);
  EXPECT_STREQ(d.newCode, "5097704");
}

TEST_F(PostalSearch, SpellingsOfKasumigasekiFoldTogether) {
  auto ref = Find(16, "霞が関");
  ASSERT_TRUE(ref);
  // The two towns are spelled with different connectors, ケ and が, yet one key finds both. The
  // building and its floors, whose names also begin with 霞が関, are not part of the result.
  EXPECT_EQ(Paths(ref.get()), (std::vector<std::string>{"埼玉県川越市霞ケ関", "東京都千代田区霞が関"}));
  for (const char *key : {"霞ヶ関", "霞ケ関", "霞ガ関", "かすみ"}) {
    auto l = Find(16, key);
    // かすみ is only the beginning of the reading, and mode 16 searches notations, so no unit is
    // expected. The full reading is tried with mode 32 below, in hiragana and in katakana.
    if (std::string(key) == "かすみ") {
      EXPECT_FALSE(l);
      continue;
    }
    ASSERT_TRUE(l) << key;
    EXPECT_EQ(Codes(l.get()), Codes(ref.get())) << key;
  }
  auto yomi = Find(32, "かすみがせき");
  ASSERT_TRUE(yomi);
  EXPECT_EQ(Codes(yomi.get()), Codes(ref.get()));
  auto kata = Find(32, "カスミガセキ");
  ASSERT_TRUE(kata);
  EXPECT_EQ(Codes(kata.get()), Codes(ref.get()));
}

TEST_F(PostalSearch, NotationsResolveToTheDeepestUnit) {
  // An empty path marks a key that must find nothing. Elsewhere the path is the deepest unit that
  // the key reaches, and text left over, such as ９丁目９９, does not make the search fail.
  struct Case {
    const char *key, *path;
  } cases[] = {
      {"東京都", "東京都"},  // exactly a prefecture
      {"東京都千代田区千代田", "東京都千代田区千代田"},
      {"千代田区千代田", "東京都千代田区千代田"},
      {"東京都　千代田区　千代田", "東京都千代田区千代田"},
      {"東京都千代田区千代田９丁目９９", "東京都千代田区千代田"},  // the best partial match
      {"東京都千代田区霞が関霞が関ビル１２階", "東京都千代田区霞が関霞が関ビル（１２階）"},
      // 阪 and 崎 fold to 坂 and 埼: these prefectures are found by the recursive step.
      {"大阪府大阪市北区梅田", "大阪府大阪市北区梅田"},
      {"長崎県長崎市出島町", "長崎県長崎市出島町"},
      {"北海道札幌市中央区北一条西", "北海道札幌市中央区北一条西"},
      {"北海道札幌市中央区北１条西", "北海道札幌市中央区北一条西"},
      {"埼玉県川越市みどりケ丘", "埼玉県川越市みどりが丘"},  // ケ read as ガ
      // A kana suffix picks the 町 or the 村 whatever its kind's low nibble.
      {"桜マチ", "埼玉県入間郡桜町"},
      {"桜ムラ", "埼玉県入間郡桜村"},
      {"ニセコ", ""},
  };
  for (const Case &c : cases) {
    auto l = Find(16, c.key);
    if (!*c.path) {
      EXPECT_FALSE(l) << c.key;
      continue;
    }
    ASSERT_TRUE(l) << c.key;
    // Every node is checked against one path because a name may stand for several units: 北一条西 has
    // rows under 0600001 and 0640821. The number of nodes is left open.
    for (const std::string &p : Paths(l.get())) EXPECT_EQ(p, c.path) << c.key;
  }
}

TEST_F(PostalSearch, ReadingsResolveLikeNotations) {
  struct Case {
    const char *key, *path;
  } cases[] = {
      {"とうきょうとちよだくちよだ", "東京都千代田区千代田"},
      {"ちよだく", "東京都千代田区"},
      {"おおさかしきたくうめだ", "大阪府大阪市北区梅田"},
      {"きた1じょうにし", "北海道札幌市中央区北一条西"},
      {"あけちちょう", "岐阜県恵那市明智町"},
  };
  for (const Case &c : cases) {
    auto l = Find(32, c.key);
    ASSERT_TRUE(l) << c.key;
    // Only the first node is compared, since a reading such as あけちちょう belongs to two units with
    // the same path.
    EXPECT_EQ(Paths(l.get())[0], c.path) << c.key;
  }
  // Kanji cannot be turned into a reading key; MakeYomiKey returns 0 for such text, as the key
  // test further down shows.
  EXPECT_FALSE(Find(32, "千代田"));  // no reading
}

TEST_F(PostalSearch, TopmostModesKeepAncestorsOnly) {
  auto all = Find(16, "大阪");
  ASSERT_TRUE(all);
  EXPECT_EQ(Paths(all.get()), (std::vector<std::string>{"大阪府", "大阪府大阪市"}));
  // Mode 17 runs the same search but drops units that lie below another one in the result: 大阪市
  // goes because 大阪府 is already there.
  auto top = Find(17, "大阪");
  ASSERT_TRUE(top);
  EXPECT_EQ(Paths(top.get()), std::vector<std::string>{"大阪府"});

  // A city followed by one of its wards keeps the city; other prefectures start new runs.
  XQVAdrList list;
  // Bytes not given are 0 and mean that the code ends at that level. The ward {1, 2, 1} begins
  // with the city's {1, 2} and is dropped; 27 is 0x1b in the hex form expected below.
  uint8_t city[8] = {1, 2}, ward[8] = {1, 2, 1}, other[8] = {27, 1, 1};
  list.AddCode(city, nullptr, 0, 0);
  list.AddCode(ward, nullptr, 0, 0);
  list.AddCode(other, nullptr, 0, 0);
  std::unique_ptr<XQVAdrList> reduced(dic.ReduceChildCode(&list));
  ASSERT_TRUE(reduced);
  EXPECT_EQ(Codes(reduced.get()), (std::vector<std::string>{"0102000000000000", "1b01010000000000"}));
}

TEST_F(PostalSearch, CodeSearchesWalkTheTree) {
  // The all-zero code is the root, so its children are the prefectures. They come in the order of
  // their numbers, although the first fixture row is in Tokyo.
  auto prefs = FindCode(65, {});
  ASSERT_TRUE(prefs);
  EXPECT_EQ(Paths(prefs.get()), (std::vector<std::string>{"北海道", "埼玉県", "東京都", "岐阜県", "大阪府", "長崎県"}));

  auto sapporo = Find(16, "札幌市");
  ASSERT_TRUE(sapporo);
  uint8_t code[8];
  memcpy(code, (*sapporo)[0]->code, 8);
  std::unique_ptr<XQVAdrList> kids(dic.Search(65, code));
  ASSERT_TRUE(kids);
  EXPECT_EQ(Paths(kids.get()), (std::vector<std::string>{"北海道札幌市北区", "北海道札幌市中央区"}));

  // A city without wards lists its towns, found one level further down.
  auto chiyoda = Find(16, "千代田区");
  ASSERT_TRUE(chiyoda);
  memcpy(code, (*chiyoda)[0]->code, 8);
  std::unique_ptr<XQVAdrList> towns(dic.Search(65, code));
  ASSERT_TRUE(towns);
  // Only direct children are listed, so the building and its floors are absent. The unit for the
  // rest of the city comes last.
  EXPECT_EQ(Paths(towns.get()), (std::vector<std::string>{"東京都千代田区霞が関", "東京都千代田区千代田",
                                                          "東京都千代田区（その他）"}));
  // Going up from a town passes over the ward level that this city lacks and arrives at the city
  // itself, the reverse of the step down above.
  std::unique_ptr<XQVAdrList> parent(dic.Search(64, (*towns)[1]->code));
  ASSERT_TRUE(parent);
  EXPECT_EQ(Codes(parent.get()), Codes(chiyoda.get()));
  std::unique_ptr<XQVAdrList> self(dic.Search(66, (*towns)[1]->code));
  ASSERT_TRUE(self);
  EXPECT_EQ(Paths(self.get()), std::vector<std::string>{"東京都千代田区千代田"});

  EXPECT_FALSE(FindCode(64, {13}));  // a prefecture has no parent
  EXPECT_EQ(dic.GetStatus(), uint32_t{PDE_NOTFOUND});
  EXPECT_FALSE(FindCode(66, {49, 1}));
  // Seven values fill levels 0 to 6. Asking below the last level is answered with PDE_FAILED,
  // unlike a unit that merely does not exist, which gives PDE_NOTFOUND.
  EXPECT_FALSE(FindCode(65, {13, 1, 1, 1, 1, 1, 1}));  // level 6 has no children
  EXPECT_EQ(dic.GetStatus(), uint32_t{PDE_FAILED});
  EXPECT_FALSE(FindCode(99, {13}));
}

TEST_F(PostalSearch, PathModesAndPrefectureNames) {
  auto l = Find(48, "1000001");
  ASSERT_TRUE(l);
  // The two mode bits are independent: 0x01 leaves out the prefecture and 0x10 puts a space
  // between the units. Both act on the notation and the reading alike, and the postal code is the
  // same in all four modes.
  struct Case {
    int mode;
    const char *hyoki, *yomi;
  } cases[] = {
      {0x00, "東京都千代田区千代田", "とうきょうとちよだくちよだ"},
      {0x01, "千代田区千代田", "ちよだくちよだ"},
      {0x10, "東京都 千代田区 千代田", "とうきょうと ちよだく ちよだ"},
      {0x11, "千代田区 千代田", "ちよだく ちよだ"},
  };
  for (const Case &c : cases) {
    XQVAdrData d;
    ASSERT_EQ(dic.GetAdrPath(&d, (*l)[0], c.mode), 0u);
    EXPECT_EQ(U8(d.hyoki), c.hyoki) << c.mode;
    EXPECT_EQ(U8(d.yomi), c.yomi) << c.mode;
    EXPECT_STREQ(d.newCode, "1000001");
  }
  // A node made by hand with nothing but the prefecture number; both pointers are null. The name
  // and reading must come from the number alone, and there is no postal code to report.
  XQVAdrCode tokyo = {{13}, nullptr, nullptr, 0, 0};
  XQVAdrData d;
  ASSERT_EQ(dic.GetAdrNode(&d, &tokyo), 0u);
  EXPECT_EQ(U8(d.hyoki), "東京都");
  EXPECT_EQ(U8(d.yomi), "とうきょうと");
  EXPECT_STREQ(d.newCode, "");
  char out[32];
  EXPECT_EQ(dic.HyoukiStrCopy(out, 48), 0u);
  EXPECT_EQ(U8(out), "府");
  EXPECT_EQ(dic.YomiStrCopy(out, 129), 0u);
  EXPECT_EQ(U8(out), "ちょう");
}

TEST_F(PostalSearch, PrefectureSelectionRestrictsSearchesAndRecords) {
  // One bit for each prefecture, lowest bit first: number n is bit (n - 1) % 8 of byte (n - 1) /
  // 8. For 13 that is bit 4 of byte 1, 0x10; for 47 it is bit 6 of byte 5, 0x40.
  uint8_t avail[6], tokyoOnly[6] = {0, 0x10}, withOkinawa[6] = {0, 0x10, 0, 0, 0, 0x40};
  ASSERT_EQ(dic.GetTodoufukenFlag(avail), 0u);
  EXPECT_EQ(avail[1], 0x14);  // 11 埼玉 and 13 東京
  // Fetched while every prefecture is still selected, so that a node already held can be tried
  // after the selection has narrowed. GetAdrPath then refuses it with PDE_NOTFOUND.
  auto osaka = Find(48, "5300001");
  ASSERT_TRUE(osaka);
  EXPECT_EQ(dic.SetTodoufukenFlag(tokyoOnly), 0u);
  EXPECT_TRUE(Find(48, "1000001"));
  EXPECT_FALSE(Find(48, "5300001"));
  EXPECT_FALSE(Find(16, "大阪府大阪市北区梅田"));
  XQVAdrData d;
  EXPECT_EQ(dic.GetAdrPath(&d, (*osaka)[0], 0), uint32_t{PDE_NOTFOUND});
  // Asking for a prefecture the dictionary lacks answers 1; the selection changes all the same.
  EXPECT_EQ(dic.SetTodoufukenFlag(withOkinawa), uint32_t{PDE_FAILED});
  uint8_t sel[6];
  ASSERT_EQ(dic.GetTodoufukenFlag(sel), 0u);
  // The bit for 47 is gone: what is read back is the request limited to the prefectures that the
  // dictionary has.
  EXPECT_EQ(std::vector<uint8_t>(sel, sel + 6), (std::vector<uint8_t>{0, 0x10, 0, 0, 0, 0}));
}

TEST_F(PostalSearch, SeparateAdrSplitsTheUnitsFromTheRest) {
  // levels has one slot for each of the seven levels. A level that an address lacks stays empty
  // and is not closed up, so Tokyo's missing ward leaves slot 2 blank and the town is still in
  // slot 3.
  struct Case {
    const char *address;
    std::vector<std::string> levels;
    const char *rest;
    uint32_t status;
  } cases[] = {
      {"北海道札幌市中央区北一条西２丁目", {"北海道", "札幌市", "中央区", "北一条西", "", "", ""}, "２丁目", 0},
      {"東京都千代田区霞が関霞が関ビル１２階", {"東京都", "千代田区", "", "霞が関", "霞が関ビル", "", ""}, "１２階", 0},
      {"どこにもない", {"", "", "", "", "", "", ""}, "どこにもない", PDE_NOTFOUND},
  };
  for (const Case &c : cases) {
    AddressTray tray;
    EXPECT_EQ(dic.SeparateAdr(&tray, Sj(c.address).c_str()), c.status) << c.address;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(U8(tray.level[i]), c.levels[static_cast<size_t>(i)]) << c.address << i;
    EXPECT_EQ(U8(tray.rest), c.rest) << c.address;
  }
}

TEST_F(PostalSearch, MountRulesAndHeaderDates) {
  char out[16];
  EXPECT_EQ(dic.GetDicVersion(out), 0u);
  EXPECT_STREQ(out, "2.00");
  // The expected dates are the defaults of BuildBytes: 4 gives the creation date and 19 the date
  // of the source data. A number the call does not accept, such as 5, gives PDE_FAILED.
  EXPECT_EQ(dic.GetDate(out, 4), 0u);
  EXPECT_STREQ(out, "20240305");
  EXPECT_EQ(dic.GetDate(out, 19), 0u);
  EXPECT_STREQ(out, "20240229");
  EXPECT_EQ(dic.GetDate(out, 5), uint32_t{PDE_FAILED});
  EXPECT_EQ(dic.Mount(s_path->c_str()), uint32_t{PDE_MOUNTED});

  auto bytes = BuildBytes(Rows());
  bytes[81] = '1';  // version "0100"
  std::string v1 = WriteBytes(*s_dir, "v1.dic", bytes);
  // The version digit is put back before the first byte is changed, so each file has exactly one
  // thing wrong and each refusal has one cause.
  bytes[81] = '2';
  bytes[0] = '%';
  std::string magic = WriteBytes(*s_dir, "magic.dic", bytes);
  // One object goes through all the failures on purpose. A failed Mount must leave it unmounted,
  // otherwise the later calls would answer PDE_MOUNTED and not their own error.
  PostDic other;
  EXPECT_EQ(other.Mount(v1.c_str()), uint32_t{PDE_BADDIC});
  EXPECT_FALSE(other.IsMounted());
  EXPECT_EQ(other.Search(48, "1000001"), nullptr);
  EXPECT_EQ(other.Mount(magic.c_str()), uint32_t{PDE_BADDIC});
  EXPECT_EQ(other.Mount((*s_dir + "/missing.dic").c_str()), uint32_t{PDE_OPEN});
  EXPECT_EQ(other.Unmount(), uint32_t{PDE_NOTMOUNTED});
  EXPECT_EQ(other.Mount(s_path->c_str()), 0u);
  EXPECT_EQ(other.Unmount(), 0u);
  EXPECT_EQ(other.Unmount(), uint32_t{PDE_NOTMOUNTED});
}

TEST(PostalKanjiNumerals, DigitsAndNumeralsConvert) {
  struct Case {
    const char *from, *to;
  } toKanji[] = {
      {"１２３４", "千二百三十四"}, {"２０", "二十"}, {"１０１", "百一"}, {"０５", "五"}, {"００", ""},
      {"１０", "十"}, {"２０００", "二千"}, {"０１２３", "百二十三"}, {"０", "零"}, {"１２３４５", "千二百三十四五"},
      {"北１条西２丁目", "北一条西二丁目"},
  };
  for (const Case &c : toKanji) {
    uint8_t out[kPostKeyMax];
    std::string in = Sj(c.from);
    EXPECT_EQ(NumberStrToKanjiStr(out, reinterpret_cast<const uint8_t *>(in.data()), static_cast<int>(in.size())), 1);
    EXPECT_EQ(U8(reinterpret_cast<char *>(out)), c.to) << c.from;
  }
  // Numerals with 十, 百 or 千 are worked out as a value, so 百五 gives １０５ with the zero filled in,
  // while plain numerals such as 一二 are turned digit by digit.
  Case toDigits[] = {{"千二百三十四", "１２３４"}, {"二十", "２０"}, {"百五", "１０５"}, {"一二", "１２"},
                     {"北十条", "北１０条"}};
  for (const Case &c : toDigits) {
    uint8_t out[kPostKeyMax];
    std::string in = Sj(c.from);
    KanjiStrToNumberStr(out, reinterpret_cast<const uint8_t *>(in.data()), static_cast<int>(in.size()));
    EXPECT_EQ(U8(reinterpret_cast<char *>(out)), c.to) << c.from;
  }
  struct Value {
    const char *text;
    uint32_t value;
    // Counted in Shift_JIS bytes, two for each character here. In 二〇二四年 the four numerals take 8
    // bytes and the returned pointer stops at 年.
    size_t used;
  } values[] = {{"三百", 300, 4}, {"二〇二四年", 2024, 8}, {"千二百三十四", 1234, 12}, {"十", 10, 2}};
  for (const Value &v : values) {
    std::string in = Sj(v.text);
    uint32_t n = 0;
    const uint8_t *end = KanjiStrToULong(&n, reinterpret_cast<const uint8_t *>(in.data()), static_cast<int>(in.size()));
    ASSERT_NE(end, nullptr) << v.text;
    EXPECT_EQ(n, v.value) << v.text;
    EXPECT_EQ(static_cast<size_t>(end - reinterpret_cast<const uint8_t *>(in.data())), v.used) << v.text;
  }
  uint32_t n;
  std::string notNumber = Sj("東京");
  EXPECT_EQ(KanjiStrToULong(&n, reinterpret_cast<const uint8_t *>(notNumber.data()), 4), nullptr);
}

TEST(PostalKeys, NotationKeysFoldVariants) {
  struct Case {
    const char *a, *b;
  } same[] = {
      {"霞ヶ関", "霞が関"},   {"霞ケ関", "霞関"},       {"大阪", "大坂"},         {"長崎", "長埼"},
      {"ａｂｃ", "ＡＢＣ"},   {"センター", "センタ－"}, {"ひがし", "ヒガシ"},     {"１２", "十二"},
      {"　東京　都　", "東京都"}, {"壱番町", "一番町"},
  };
  for (const Case &c : same) {
    uint8_t ka[kPostKeyMax], kb[kPostKeyMax];
    std::string a = Sj(c.a), b = Sj(c.b);
    int na = PostDic::MakeHyoukiKey(reinterpret_cast<const uint8_t *>(a.data()), static_cast<int>(a.size()), ka);
    int nb = PostDic::MakeHyoukiKey(reinterpret_cast<const uint8_t *>(b.data()), static_cast<int>(b.size()), kb);
    // The keys are compared over the returned lengths, so two spellings count as equal only if
    // they agree in length and in every byte.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ka), static_cast<size_t>(na)),
              std::string(reinterpret_cast<char *>(kb), static_cast<size_t>(nb)))
        << c.a << " / " << c.b;
  }
  // A connector next to kana stays.
  uint8_t k[kPostKeyMax];
  std::string s = Sj("みどりが丘");
  int n = PostDic::MakeHyoukiKey(reinterpret_cast<const uint8_t *>(s.data()), static_cast<int>(s.size()), k);
  EXPECT_EQ(U8(std::string(reinterpret_cast<char *>(k), static_cast<size_t>(n)).c_str()), "ミドリガ丘");

  uint8_t y[kPostKeyMax];
  std::string r = Sj("とうきょう");
  int ny = PostDic::MakeYomiKey(reinterpret_cast<const uint8_t *>(r.data()), static_cast<int>(r.size()), y);
  // One byte for each kana: both う give 8, in second and last place.
  EXPECT_EQ(std::vector<uint8_t>(y, y + ny), (std::vector<uint8_t>{42, 8, 15, 74, 8}));  // ょ folded to よ
  std::string kanji = Sj("東京");
  EXPECT_EQ(PostDic::MakeYomiKey(reinterpret_cast<const uint8_t *>(kanji.data()), 4, y), 0);
}

// Both inputs are sorted by code. Where a code is in both, the entry of the first list gives way
// to those of the second: 13,2 has score 1 in a but comes out with 2 and 3 from b. Codes in one
// list only are kept.
TEST(PostalLists, MergeListIsTotalOnEqualCodes) {
  XQVAdrList a, b;
  uint8_t c1[8] = {13, 1}, c2[8] = {13, 2}, c3[8] = {27, 1};
  a.AddCode(c1, nullptr, 1, 0x20);
  a.AddCode(c2, nullptr, 1, 0x20);
  b.AddCode(c2, nullptr, 2, 0x20);
  b.AddCode(c2, nullptr, 3, 0x20);
  b.AddCode(c3, nullptr, 2, 0x20);
  std::unique_ptr<XQVAdrList> m(PostDic::MergeList(&a, &b));
  ASSERT_TRUE(m);
  std::vector<std::pair<int, uint32_t>> got;
  // Packs the first two code bytes into one number for the comparison: {13, 2} becomes 1302.
  for (uint32_t i = 0; i < m->m_nCount; ++i) got.push_back({(*m)[i]->code[1] + 100 * (*m)[i]->code[0], (*m)[i]->score});
  EXPECT_EQ(got, (std::vector<std::pair<int, uint32_t>>{{1301, 1}, {1302, 2}, {1302, 3}, {2701, 2}}));
  // Merging a list with itself must not double it: 2 entries stay 2. It also shows that the first
  // merge left a usable, since the result is a new list.
  std::unique_ptr<XQVAdrList> same(PostDic::MergeList(&a, &a));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->m_nCount, 2u);
}

}  // namespace
