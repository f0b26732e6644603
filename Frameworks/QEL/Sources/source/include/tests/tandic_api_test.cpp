// The shipped single-kanji dictionary through the exported functions of the shared library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "QEL.h"

namespace t_include_tandic_api_test {

// Checks the exported single-kanji dictionary calls against the built tankan.dic, then against
// null, unopened and badly opened handles. The fixture creates and opens one handle per test, and
// skips the test when the dictionary file is absent. Its helpers turn search results into vectors
// and fetch the details of one kanji, so a test can search first and then confirm from the details
// that the kanji found meet the criteria. The last test does without the fixture and so runs even
// where the dictionary was not built.
const std::string kDict = std::string(ZV_BINARY_DIR) + "/share/zorivane2/tankan.dic";

// The slot is zeroed first because tests reuse a parameter block: ダン is followed by おとこ in slot 0,
// and units left from a longer earlier reading would otherwise join the new one.
void SetYomi(QTanParam *p, int i, const char16_t *reading) {
  std::memset(p->szYomi[i], 0, sizeof p->szYomi[i]);
  for (int k = 0; reading[k] && k < 16; ++k) p->szYomi[i][k] = reading[k];
}

// Stops at a zero or after 16 units, so a reading that fills the slot needs no terminator.
std::u16string Yomi(const QTanInfo &info, int i) {
  std::u16string s;
  for (int k = 0; k < 16 && info.szYomi[i][k]; ++k) s += static_cast<char16_t>(info.szYomi[i][k]);
  return s;
}

class TanDicApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs with dic null;
    // QTanDic_Delete is called with null in the last test too.
    if (!std::filesystem::exists(kDict)) GTEST_SKIP() << kDict << " was not built (kanjidic-xml missing)";
    dic = QTanDic_Create();
    ASSERT_NE(dic, nullptr);
    ASSERT_EQ(QTanDic_Open(dic, kDict.c_str()), QS_Success);
  }
  void TearDown() override { QTanDic_Delete(dic); }

  // The parameters come by value, so bounds that the search writes back stay in the copy and the
  // caller's block can be reused. A failed search gives an empty vector; pass st to tell no match
  // from a bad argument.
  std::vector<uint32_t> Search(QTanParam p, QELStatus *st = nullptr, int *total = nullptr) {
    QTanOut out;
    const QELStatus s = QTanDic_Search(dic, &p, &out);
    if (st) *st = s;
    if (total) *total = out.nTotal;
    return s == QS_Success ? std::vector<uint32_t>(out.aChar, out.aChar + out.nNum) : std::vector<uint32_t>();
  }

  QTanInfo Info(uint32_t kanji) {
    QTanInfo info;
    // EXPECT rather than ASSERT, because ASSERT macros work only in functions returning void.
    // After a failure the caller still goes on with info.
    EXPECT_EQ(QTanDic_GetInfo(dic, kanji, &info), QS_Success) << std::hex << kanji;
    return info;
  }

  // Compares exactly with the stored reading, so pass katakana here, although the search itself
  // takes either kana.
  bool HasReading(uint32_t kanji, const std::u16string &katakana) {
    const QTanInfo info = Info(kanji);
    for (int i = 0; i < info.nYomi; ++i)
      if (Yomi(info, i) == katakana) return true;
    return false;
  }

  QTanDic *dic = nullptr;
};

TEST_F(TanDicApi, TwoReadingsGiveOnlyKanjiFiledUnderBoth) {
  QTanParam p = {};
  p.nYomi = 2;
  SetYomi(&p, 0, u"だん");
  SetYomi(&p, 1, u"おとこ");
  const std::vector<uint32_t> both = Search(p);
  EXPECT_NE(std::find(both.begin(), both.end(), U'男'), both.end());
  EXPECT_TRUE(std::is_sorted(both.begin(), both.end()));
  for (uint32_t k : both) {
    EXPECT_TRUE(HasReading(k, u"ダン")) << std::hex << k;
    EXPECT_TRUE(HasReading(k, u"オトコ")) << std::hex << k;
  }
  // The same as the kanji common to the two single-reading searches.
  QTanParam one = {};
  one.nYomi = 1;
  SetYomi(&one, 0, u"ダン");  // katakana reads the same
  const std::vector<uint32_t> dan = Search(one);
  SetYomi(&one, 0, u"おとこ");
  const std::vector<uint32_t> otoko = Search(one);
  // A list below the 256 limit was not cut short. With a truncated list the intersection could
  // miss kanji that the two-reading search finds.
  ASSERT_LT(dan.size(), 256u);
  std::vector<uint32_t> common;
  // set_intersection needs both inputs in ascending order, which the search results have.
  std::set_intersection(dan.begin(), dan.end(), otoko.begin(), otoko.end(), std::back_inserter(common));
  EXPECT_EQ(both, common);
  EXPECT_GT(dan.size(), both.size());
}

TEST_F(TanDicApi, StrokeRangeAloneGivesKanjiAscending) {
  QTanParam p = {};
  p.nMinKaku = 2;
  p.nMaxKaku = 3;
  QELStatus st;
  int total = 0;
  const std::vector<uint32_t> found = Search(p, &st, &total);
  ASSERT_EQ(st, QS_Success);
  EXPECT_FALSE(found.empty());
  EXPECT_EQ(static_cast<size_t>(total), found.size());  // fewer than 256 kanji of 2 or 3 strokes
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_NE(std::find(found.begin(), found.end(), U'人'), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), U'山'), found.end());
  for (uint32_t k : found) {
    const QTanInfo info = Info(k);
    EXPECT_TRUE(info.nKaku == 2 || info.nKaku == 3) << std::hex << k;
  }
  // No criteria at all: every kanji counted, the first 256 stored.
  QTanParam all = {};
  QTanOut out;
  // Called directly, not through Search, since Search works on a copy and would hide the bounds
  // written back into the block.
  ASSERT_EQ(QTanDic_Search(dic, &all, &out), QS_Success);
  EXPECT_EQ(out.nNum, 256);
  EXPECT_GT(out.nTotal, 6000);
  EXPECT_TRUE(std::is_sorted(out.aChar, out.aChar + out.nNum));
  EXPECT_EQ(all.nMinKaku, 1);  // 0 and 0 written back as 1 and 64
  EXPECT_EQ(all.nMaxKaku, 64);
}

TEST_F(TanDicApi, InfoOfKan) {
  const QTanInfo info = Info(U'漢');
  EXPECT_EQ(info.nKaku, 13);
  EXPECT_EQ((info.nFlags & kQTanJisLevelMask) >> kQTanJisLevelShift, 1);
  EXPECT_TRUE(info.nFlags & kQTanJoyo);
  EXPECT_EQ((info.nFlags & kQTanGakunenMask) >> kQTanGakunenShift, 3);
  ASSERT_GE(info.nYomi, 1);
  EXPECT_EQ(Yomi(info, 0), u"カン");
  EXPECT_EQ(info.aYomiKind[0], kQTanYomiOn);
  ASSERT_GE(info.nBush1, 1);
  EXPECT_EQ(info.aBush1[0], 0x550);
  // A kanji outside the basic plane (JIS X 0213 plane 1: level 3).
  const QTanInfo far = Info(0x2000B);
  EXPECT_EQ(far.nKaku, 4);
  EXPECT_EQ((far.nFlags & kQTanJisLevelMask) >> kQTanJisLevelShift, 3);
  EXPECT_FALSE(far.nFlags & kQTanJoyo);
  // Variants: 国 and 國 name each other.
  const QTanInfo koku = Info(U'國');
  EXPECT_NE(std::find(koku.aItai, koku.aItai + koku.nItai, U'国'), koku.aItai + koku.nItai);
  QTanInfo none;
  // A valid character that is not in the dictionary gives QS_NoData, while code 0 is refused as an
  // argument.
  EXPECT_EQ(QTanDic_GetInfo(dic, U'a', &none), QS_NoData);
  EXPECT_EQ(QTanDic_GetInfo(dic, 0, &none), QS_BadArgument);
}

TEST_F(TanDicApi, RadicalListOfWater) {
  QTanList list;
  ASSERT_EQ(QTanDic_GetList(dic, 0x550, &list), QS_Success);
  const std::vector<uint32_t> kanji(list.aChar, list.aChar + list.nNum);
  for (char32_t k : {U'水', U'漢', U'海', U'泳'}) EXPECT_NE(std::find(kanji.begin(), kanji.end(), k), kanji.end());
  EXPECT_GT(list.nNum, 300);
  // Listed by stroke count: 水 (4) comes before 海 (9).
  EXPECT_LT(std::find(kanji.begin(), kanji.end(), U'水'), std::find(kanji.begin(), kanji.end(), U'海'));
  for (uint32_t k : kanji) {
    const QTanInfo info = Info(k);
    EXPECT_GE(info.nBush1, 1);
    // The low four bits tell forms of one radical apart: 0x551 & 0xFFF0 is 0x550, so kanji filed
    // under a variant form pass as well.
    EXPECT_EQ(info.aBush1[0] & 0xFFF0, 0x550) << std::hex << k;
  }
  // A variant form alone, a radical with no kanji of its own form, a radical search.
  EXPECT_EQ(QTanDic_GetList(dic, 0x551, &list), QS_NoData);
  QTanParam p = {};
  p.nBush = 1;
  p.aBush[0] = 0x550;
  p.nMinKaku = 13;
  p.nMaxKaku = 13;
  const std::vector<uint32_t> thirteen = Search(p);
  EXPECT_NE(std::find(thirteen.begin(), thirteen.end(), U'漢'), thirteen.end());
  // The stroke bounds stay at 13, so the changed status comes from the radical code alone. An
  // unknown code is an error, not an empty result.
  p.aBush[0] = 0x553;  // not in the radical table
  QELStatus st;
  Search(p, &st);
  EXPECT_EQ(st, QS_BadArgument);
}

TEST_F(TanDicApi, MaxKakuMatchesTheData) {
  const uint16_t max = QTanDic_GetMaxKaku(dic);
  ASSERT_GT(max, 20);
  ASSERT_LE(max, 64);
  QTanParam p = {};
  p.nMinKaku = max;
  p.nMaxKaku = max;
  QELStatus st;
  EXPECT_FALSE(Search(p, &st).empty());
  // At 64 there is no range above the maximum left to ask for. With a maximum of 30 the search
  // would cover 31 to 64 and must find nothing.
  if (max < 64) {
    p.nMinKaku = static_cast<uint16_t>(max + 1);
    p.nMaxKaku = 64;
    Search(p, &st);
    EXPECT_EQ(st, QS_NoData);
  }
}

// The order of calls matters, as the status follows the state of the handle: null gives
// QS_NotReady, created but unopened QS_NoDictionary, after a failed open QS_NotReady, and after a
// close QS_NoDictionary again.
TEST(TanDicApiStatus, HandlesAndWrongFiles) {
  EXPECT_EQ(QTanDic_Open(nullptr, "x"), QS_NotReady);
  EXPECT_EQ(QTanDic_Close(nullptr), QS_NotReady);
  EXPECT_EQ(QTanDic_GetMaxKaku(nullptr), 0);
  QTanParam p = {};
  QTanOut out;
  QTanInfo info;
  QTanList list;
  EXPECT_EQ(QTanDic_Search(nullptr, &p, &out), QS_NotReady);
  EXPECT_EQ(QTanDic_GetInfo(nullptr, U'漢', &info), QS_NotReady);
  EXPECT_EQ(QTanDic_GetList(nullptr, 0x550, &list), QS_NotReady);
  QTanDic_Delete(nullptr);

  QTanDic *dic = QTanDic_Create();
  ASSERT_NE(dic, nullptr);
  EXPECT_EQ(QTanDic_Search(dic, &p, &out), QS_NoDictionary);
  EXPECT_EQ(QTanDic_GetMaxKaku(dic), 0);
  const std::string wrong = testing::TempDir() + "/tandic_api_wrong.dic";
  {
    // The inner block closes the stream, so the bytes are written out before QTanDic_Open reads
    // the file.
    std::ofstream f(wrong, std::ios::binary);
    f << std::string(512, 'x');
  }
  EXPECT_EQ(QTanDic_Open(dic, wrong.c_str()), QS_BadDictionary);
  EXPECT_EQ(QTanDic_Search(dic, &p, &out), QS_NotReady);
  EXPECT_EQ(QTanDic_GetInfo(dic, U'漢', &info), QS_NotReady);
  EXPECT_EQ(QTanDic_Close(dic), QS_Success);
  EXPECT_EQ(QTanDic_GetList(dic, 0x550, &list), QS_NoDictionary);
  QTanDic_Delete(dic);
  std::filesystem::remove(wrong);

  unsigned char header[256] = {};
  EXPECT_EQ(QTanDicCheck(header), 0);
  // The 16-byte signature is enough for the check; the other 240 bytes of the header stay zero.
  std::memcpy(header, "$QEL_TANKAN_DIC$", 16);
  EXPECT_EQ(QTanDicCheck(header), 1);
  EXPECT_EQ(QTanDicCheck(nullptr), 0);
}

}  // namespace
