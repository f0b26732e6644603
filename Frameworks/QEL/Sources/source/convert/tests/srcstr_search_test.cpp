// Searches of the reading at a position, with the corrected reading's finds merged in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "qelsrcstr.h"
#include "qelword.h"
#include "srcstr_fake_dicmgr.h"

namespace t_convert_srcstr_search_test {

using srctest::FakeDicMgr;

const uint16_t *P(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

// (notation, key length, auto-corrected) of each record in order.
using Found = std::tuple<std::u16string, uint16_t, bool>;
std::vector<Found> Records(QRecList &list) {
  std::vector<Found> out;
  for (uint32_t n = 1; n <= list.GetCount(); ++n) {
    QRecord *r = list.GetRecord(static_cast<int>(n));
    uint16_t buf[64] = {};
    int len = r->HyokiToWcs(buf, 64);
    out.emplace_back(std::u16string(reinterpret_cast<char16_t *>(buf), len > 0 ? len : 0), r->GetKeyLen(),
                     (r->GetFlags() & QRF_SHIFTED) != 0);
  }
  return out;
}

class SrcSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    dic.yomi[u"き"] = {{u"木", 1}};
    dic.yomi[u"きゅう"] = {{u"九", 2}};
    dic.yomi[u"きゅうり"] = {{u"胡瓜", 3}};
    dic.yomi[u"かい"] = {{u"貝", 4}};
    dic.yomi[u"か"] = {{u"蚊", 5}};
    src = std::make_unique<QSrcStr>(&dic, nullptr, 200);
    ASSERT_EQ(src->GetStatus(), 0u);
  }
  FakeDicMgr dic;
  std::unique_ptr<QSrcStr> src;
};

TEST_F(SrcSearch, MergesTheCorrectedReadingWithItsOffsets) {
  // きゅり: the u after small yu left out; corrected きゅうり with B 1, C 2, D 3, A 4.
  src->SetStr(P(u"きゅり"), 0);
  ASSERT_EQ(src->MakeCurrectYomi(0, 0x0002), QS_Success);
  EXPECT_EQ(src->GetCorrectA(), 4);
  EXPECT_EQ(src->GetCorrectB(), 1);
  EXPECT_EQ(src->GetCorrectC(), 2);
  EXPECT_EQ(src->GetCorrectD(), 3);

  std::unique_ptr<QWordList> list(src->Search(0x01, 0, 3));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetStatus(), QS_Success);
  // The corrected search runs with the maximum raised by D - C and cut to A.
  EXPECT_EQ(dic.yomiSearches, (std::vector<std::u16string>{u"きゅり", u"きゅうり"}));
  // Finds on the corrected reading shorter than D are dropped (木 there); the others cover
  // the typed reading: key length - (D - pos) + (C - pos).
  EXPECT_EQ(Records(*list), (std::vector<Found>{{u"胡瓜", 3, true}, {u"九", 2, true}, {u"木", 1, false}}));
  std::unique_ptr<QWord> w(list->GetWord(0));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetFlag() & QWF_AUTOCORRECT, QWF_AUTOCORRECT);
  std::unique_ptr<QWord> none(list->GetWord(3));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetRecord(), nullptr);
}

TEST_F(SrcSearch, CorrectedReadingOnlyWhereTheCorrectionReaches) {
  src->SetStr(P(u"かきゅり"), 0);
  ASSERT_EQ(src->MakeCurrectYomi(0, 0x0002), QS_Success);  // B 2, C 3, D 4, A 5
  struct Case {
    uint16_t pos, max;
    size_t searches;
  } cases[] = {
      {0, 4, 2},  // reaches C
      {0, 2, 1},  // stops before C
      {1, 2, 2},  // 1 + 2 reaches C
      {2, 2, 2},  // at B
      {3, 1, 1},  // past B
  };
  for (const Case &c : cases) {
    dic.yomiSearches.clear();
    std::unique_ptr<QWordList> list(src->Search(0x01, c.pos, c.max));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dic.yomiSearches.size(), c.searches) << c.pos << " " << c.max;
  }
  // A change of the reading drops the correction.
  src->InsertStr(4, P(u"を"), 1);
  EXPECT_FALSE(src->HasCorrection());
  dic.yomiSearches.clear();
  std::unique_ptr<QWordList> list(src->Search(0x01, 0, 5));
  EXPECT_EQ(dic.yomiSearches.size(), 1u);
}

TEST_F(SrcSearch, WordSearchKeysStayInTheSegmentAndInReadingText) {
  const struct {
    const char16_t *text;
    uint16_t flags, max;
    const char16_t *key;
  } cases[] = {
      {u"かい、き", 0x01, 10, u"かい"},      // up to the comma
      {u"かい漢字", 0x01, 10, u"かい"},      // up to the first character that is no reading
      {u"かいきゅう", 0x01, 3, u"かいき"},   // a maximum inside the segment holds
      {u"き1,5", 0x01, 10, u"き1,5"},        // a comma between digits belongs to the number
      {u"かい、き", 0x100, 10, u"かい、き"},  // searches without a dictionary kind are not cut
  };
  for (const auto &c : cases) {
    src->SetStr(P(c.text), 0);
    dic.yomiSearches.clear();
    std::unique_ptr<QWordList> list(src->Search(c.flags, 0, c.max));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dic.yomiSearches, (std::vector<std::u16string>{c.key})) << std::u16string(c.text).size();
  }
}

// The manager's length: open (0xFFFF) when the caller sets no maximum, so that an unknown word
// covers its own run (ふぉるだーを of ふぉるだーをみる), else the length searched.
TEST_F(SrcSearch, ManagerGetsTheCallersLimit) {
  src->SetStr(P(u"ふぉるだーをみる"), 0);
  const struct {
    uint16_t flags, max, length;
  } cases[] = {{0x200, 0xFFFF, 0xFFFF}, {0x200, 6, 6}, {0x200, 20, 8}, {0x01, 0xFFFF, 0xFFFF}, {0x01, 3, 3}};
  for (const auto &c : cases) {
    dic.lengths.clear();
    std::unique_ptr<QWordList> list(src->Search(c.flags, 0, c.max));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(dic.lengths, (std::vector<uint16_t>{c.length})) << c.flags << " " << c.max;
  }
}

TEST_F(SrcSearch, StatusesAndModes) {
  src->SetStr(P(u"かい"), 0);
  // Zero maximum: no list.
  EXPECT_EQ(src->Search(0x01, 0, 0), nullptr);
  EXPECT_EQ(src->GetSearchStatus(), QS_BadArgument);
  // Nothing found: 212.
  std::unique_ptr<QWordList> list(src->Search(0x01, 1, 5));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetStatus(), QS_NotFound);
  // Longest first.
  list.reset(src->Search(0x01, 0, 5));
  EXPECT_EQ(Records(*list), (std::vector<Found>{{u"貝", 2, false}, {u"蚊", 1, false}}));
  // Mode 2: a longer key beginning with the reading ends the search with 213.
  src->SetStr(P(u"きゅう"), 0);
  src->SetMode(2);
  EXPECT_EQ(src->GetPtr(0)[3], 1);  // more input follows
  dic.yomiSearches.clear();
  list.reset(src->Search(0x01, 0, 5));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetStatus(), QS_Incomplete);
  EXPECT_TRUE(dic.yomiSearches.empty());
  list.reset(src->Search(0x01, 0, 2));  // きゅ: 211 too
  EXPECT_EQ(list->GetStatus(), QS_Incomplete);
  src->SetMode(0);
  EXPECT_EQ(src->GetPtr(0)[3], 0);
  // Notation search (kind bit 15) adds the reading search of the joined units.
  dic.hyoki[u"九"] = {{u"九", 7}};
  src->SetStr(P(u"九"), 0);
  list.reset(src->Search(0x8001, 0, 5));
  EXPECT_EQ(dic.hyokiSearches.back(), u"九");
  EXPECT_EQ(Records(*list), (std::vector<Found>{{u"九", 1, false}}));
  dic.yomiSearches.clear();
  src->SetStr(P(u"かい"), 0);
  list.reset(src->Search(0x8001, 0, 5));
  EXPECT_EQ(dic.yomiSearches, (std::vector<std::u16string>{u"かい"}));
}

TEST_F(SrcSearch, DeletedWordsOfTheUserDictionary) {
  dic.user[u"かい"] = {{u"下位", 8, 4}, {u"買い", 9, 1}};
  src->SetStr(P(u"かいと"), 0);
  std::unique_ptr<QRecList> list(src->SearchDel(0, 3));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Records(*list), (std::vector<Found>{{u"下位", 2, false}}));
  EXPECT_EQ(src->SearchDel(2, 1), nullptr);
  EXPECT_EQ(src->SearchDel(0, 0), nullptr);
}

}  // namespace
