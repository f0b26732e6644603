// Usage-distinction dictionary: look-ups by part of speech, references, duplicates, and the
// statuses of wrong and damaged files. Fixtures come from the test-only writer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qelfault.h"
#include "qeltkw.h"
#include "tkw_writer.h"
#include "vdic_support.h"

namespace t_special_tkw_search_test {

using tkw::Entry;
using tkw::Item;

std::vector<Entry> Fixture() {
  return {
      {u"かく",
       {{u"書く", u"文字を記す", u"手紙を書く", u"", u""},
        {u"描く", u"絵をえがく", u"", u"", u""},
        {u"欠く", u"", u"礼を欠く", u"", u""}}},
      {u"あける", {{u"明ける", u"夜が終わる", u"夜が明ける", u"", u""}, {u"開ける", u"ひらく", u"", u"", u""}}},
      {u"あつい", {{u"熱い", u"温度が高い", u"", u"", u""}, {u"暑い", u"気温が高い", u"", u"", u""}}},
      {u"とる", {{u"撮る", u"写真をうつす", u"", u"", u""}}},
      // References: one level is followed, two are not.
      {u"とり", {{u"撮り", u"", u"", u"どる", u"撮る"}}},
      {u"どる", {{u"撮る", u"", u"写真の例", u"", u""}}},
      {u"とら", {{u"撮ら", u"", u"", u"とり", u"撮り"}}},
      {u"ばん", {{u"晩", u"よる", u"", u"かく", u"書く"}}},  // a reference with a meaning
      {u"かわ", {{u"川", u"水の流れ", u"", u"", u""}, {u"川", u"二つ目", u"", u"", u""}}},
      {u"ー", {{u"ー", u"長音", u"", u"", u""}}},  // Yms 2: in the index, not in the table
  };
}

class TkwDicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("tkw_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    path = (dir / "usage.dic").string();
    bytes = tkw::Build(Fixture(), &layout);
    ASSERT_TRUE(tkw::WriteFile(path, bytes));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Notations (with "/meaning/example" when present) found for a word.
  std::vector<std::u16string> Find(QTkwDic &dic, const std::u16string &yomi, const std::u16string &hyoki,
                                   std::vector<uint8_t> codes, QELStatus *status = nullptr) {
    QTkwPrmW prm = {reinterpret_cast<const uint16_t *>(yomi.data()), static_cast<uint16_t>(yomi.size()),
                    reinterpret_cast<const uint16_t *>(hyoki.data()), static_cast<uint16_t>(hyoki.size()),
                    codes.data(), static_cast<uint16_t>(codes.size())};
    QTkwOut out = {0, nullptr};
    const QELStatus st = dic.SearchCreate(&prm, &out);
    if (status) *status = st;
    std::vector<std::u16string> found;
    for (int i = 0; i < out.nTan; ++i) {
      const QTkwTan &t = out.pTan[i];
      std::u16string s(reinterpret_cast<const char16_t *>(t.pHyoki), t.nHyoki);
      if (t.pImi) s.append(u"/").append(reinterpret_cast<const char16_t *>(t.pImi), t.nImi);
      if (t.pRei) s.append(u"|").append(reinterpret_cast<const char16_t *>(t.pRei), t.nRei);
      found.push_back(s);
    }
    QTkwDic::SearchDelete(&out);
    EXPECT_EQ(out.nTan, 0);
    EXPECT_EQ(out.pTan, nullptr);
    return found;
  }

  std::filesystem::path dir;
  std::string path;
  std::vector<uint8_t> bytes;
  tkw::Layout layout;
};

TEST_F(TkwDicTest, LooksUpByPartOfSpeech) {
  QTkwDic dic(path.c_str());
  ASSERT_EQ(dic.GetStatus(), QS_Success);
  EXPECT_TRUE(dic.IsMatch(path.c_str()));
  EXPECT_STREQ(dic.GetName(), "usage test");
  struct Row {
    const char16_t *yomi, *hyoki;
    std::vector<uint8_t> codes;
    QELStatus status;
    std::vector<std::u16string> found;
  };
  const Row rows[] = {
      // Verb: the stem takes the ending of its code.
      {u"か", u"書", {1}, QS_Success, {u"書く/文字を記す|手紙を書く"}},
      {u"か", u"欠", {1}, QS_Success, {u"欠く|礼を欠く"}},
      // A verb whose notation is in hiragana yields nothing.
      {u"か", u"か", {1}, QS_NoData, {}},
      // The same entry reached through two codes comes once.
      {u"か", u"書", {1, 2}, QS_Success, {u"書く/文字を記す|手紙を書く"}},
      // A byte with bit 0x80 continues the part of speech before it.
      {u"か", u"書", {1, 0x81}, QS_Success, {u"書く/文字を記す|手紙を書く"}},
      // Noun from a verb's continuative form: き -> く.
      {u"かき", u"書き", {0x30}, QS_Success, {u"書く/文字を記す|手紙を書く"}},
      // ... but not for the codes 0x40 to 0x46.
      {u"かき", u"書き", {0x41}, QS_NoData, {}},
      // Noun: け -> ける; く -> い after a kanji.
      {u"あけ", u"明け", {0x30}, QS_Success, {u"明ける/夜が終わる|夜が明ける"}},
      {u"あつく", u"熱く", {0x30}, QS_Success, {u"熱い/温度が高い"}},
      // Verb codes 19 and 20: the causative and passive stems; a potential form.
      {u"かかせ", u"書かせ", {19}, QS_Success, {u"書く/文字を記す|手紙を書く"}},
      {u"かかれ", u"書かれ", {20}, QS_Success, {u"書く/文字を記す|手紙を書く"}},
      {u"かけ", u"書け", {10}, QS_Success, {u"書く/文字を記す|手紙を書く"}},
      // Adjective (code 36): い is appended.
      {u"あつ", u"暑", {36}, QS_Success, {u"暑い/気温が高い"}},
      // Codes of 0x70 and above search nothing.
      {u"かく", u"書く", {0x70}, QS_NoData, {}},
      // A reference is followed once.
      {u"とり", u"撮り", {0x60}, QS_Success, {u"撮る|写真の例"}},
      // The same notation from the reference and from り -> る: the meaning of one and the
      // example of the other are each absent on one side, so the later entry is dropped.
      {u"とり", u"撮り", {0x30}, QS_Success, {u"撮る|写真の例"}},
      {u"と", u"撮", {10}, QS_Success, {u"撮る/写真をうつす"}},
      // Only the first item of a notation is read.
      {u"かわ", u"川", {0x60}, QS_Success, {u"川/水の流れ"}},
      // First characters without a place in the first-character table; a reading not in the file.
      {u"ー", u"ー", {0x60}, QS_BadArgument, {}},
      {u"書く", u"書く", {0x60}, QS_BadArgument, {}},
      {u"はな", u"花", {0x60}, QS_NoData, {}},
      {u"かくす", u"隠す", {0x60}, QS_NoData, {}},
  };
  for (const Row &row : rows) {
    const std::u16string y = row.yomi;
    SCOPED_TRACE(vdic::Utf8(reinterpret_cast<const uint16_t *>(y.data()), static_cast<int>(y.size())) + " " +
                 std::to_string(row.codes.empty() ? 0 : row.codes[0]));
    QELStatus st;
    EXPECT_EQ(Find(dic, row.yomi, row.hyoki, row.codes, &st), row.found);
    EXPECT_EQ(st, row.status);
  }
}

TEST_F(TkwDicTest, ByteReadingIsConvertedFirst) {
  QTkwDic dic(path.c_str());
  std::vector<uint8_t> yms = tkw::Yms(u"か");
  yms.push_back(0);
  const std::u16string hyoki = u"書";
  const uint8_t code = 1;
  QTkwPrmB prm = {yms.data(), reinterpret_cast<const uint16_t *>(hyoki.data()), 1, &code, 1};
  QTkwOut out = {0, nullptr};
  ASSERT_EQ(dic.SearchCreate(&prm, &out), QS_Success);
  ASSERT_EQ(out.nTan, 1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(out.pTan[0].pHyoki), out.pTan[0].nHyoki), u"書く");
  QTkwDic::SearchDelete(&out);
  const uint8_t empty[1] = {0};
  prm.pYomi = empty;
  EXPECT_EQ(dic.SearchCreate(&prm, &out), QS_BadArgument);
}

TEST_F(TkwDicTest, DamagedReferencesAnswerBadDictionary) {
  QTkwDic dic(path.c_str());
  QELStatus st;
  // A reference to a reference; a reference that also carries a meaning.
  EXPECT_TRUE(Find(dic, u"とら", u"撮ら", {0x60}, &st).empty());
  EXPECT_EQ(st, QS_BadDictionary);
  EXPECT_TRUE(Find(dic, u"ばん", u"晩", {0x60}, &st).empty());
  EXPECT_EQ(st, QS_BadDictionary);
  // The object stays usable.
  EXPECT_EQ(Find(dic, u"とる", u"撮る", {0x60}, &st).size(), 1u);
}

TEST_F(TkwDicTest, ArgumentsAndStates) {
  QTkwDic dic;
  QELStatus st;
  EXPECT_TRUE(Find(dic, u"かく", u"書く", {0x60}, &st).empty());
  EXPECT_EQ(st, QS_NotReady);
  ASSERT_EQ(dic.Open(path.c_str()), QS_Success);
  EXPECT_EQ(dic.Open(path.c_str()), QS_NotReady);  // already open
  EXPECT_TRUE(Find(dic, u"", u"書く", {0x60}, &st).empty());
  EXPECT_EQ(st, QS_BadArgument);
  EXPECT_TRUE(Find(dic, u"かく", u"", {0x60}, &st).empty());
  EXPECT_EQ(st, QS_BadArgument);
  EXPECT_TRUE(Find(dic, u"かく", u"書く", {}, &st).empty());
  EXPECT_EQ(st, QS_BadArgument);
  EXPECT_EQ(dic.SearchCreate(static_cast<const QTkwPrmW *>(nullptr), nullptr), QS_BadArgument);
  // A temporary close reopens at the next read.
  EXPECT_EQ(dic.TempClose(), QS_Success);
  EXPECT_EQ(Find(dic, u"とる", u"撮る", {0x60}, &st).size(), 1u);
  EXPECT_EQ(dic.Close(), QS_Success);
  EXPECT_FALSE(dic.IsMatch(path.c_str()));
  EXPECT_TRUE(Find(dic, u"とる", u"撮る", {0x60}, &st).empty());
  EXPECT_EQ(st, QS_NotReady);

  // The plain functions.
  EXPECT_EQ(QTkwDic_Open(nullptr, path.c_str()), QS_NotReady);
  EXPECT_EQ(QTkwDic_SearchDelete(nullptr, nullptr), QS_NotReady);
  QTkwDic *h = QTkwDic_Create();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(QTkwDic_Open(h, path.c_str()), QS_Success);
  const std::u16string y = u"とる", n = u"撮る";
  const uint8_t code = 0x60;
  QTkwPrmW prm = {reinterpret_cast<const uint16_t *>(y.data()), 2, reinterpret_cast<const uint16_t *>(n.data()), 2,
                  &code, 1};
  QTkwOut out = {0, nullptr};
  EXPECT_EQ(QTkwDic_SearchCreateW(h, &prm, &out), QS_Success);
  EXPECT_EQ(out.nTan, 1);
  EXPECT_EQ(QTkwDic_SearchDelete(h, &out), QS_Success);
  EXPECT_EQ(QTkwDic_Close(h), QS_Success);
  QTkwDic_Delete(h);
  QTkwDic_Delete(nullptr);
}

TEST_F(TkwDicTest, FileErrorsDuringASearch) {
  QTkwDic dic(path.c_str());
  QELStatus st;
  {
    QFaultScope scope;
    QFaultArm(QFaultRead, 1);
    EXPECT_TRUE(Find(dic, u"とる", u"撮る", {0x60}, &st).empty());
    EXPECT_EQ(st, QS_ReadError);
  }
  {
    QFaultScope scope;
    QFaultArm(QFaultSeek, 1);
    EXPECT_TRUE(Find(dic, u"あける", u"明ける", {0x60}, &st).empty());
    EXPECT_EQ(st, QS_SeekError);
  }
  EXPECT_EQ(Find(dic, u"とる", u"撮る", {0x60}, &st).size(), 1u);
}

TEST_F(TkwDicTest, WrongAndDamagedFilesAreRefused) {
  auto set32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    tkw::Set32(b.data() + at, v);
    return b;
  };
  std::vector<uint8_t> wrongMagic = bytes;
  wrongMagic[1] = 'X';
  std::vector<uint8_t> bodyOut = set32(bytes, layout.recordOff[0] + 4 + tkw::Yms(u"ー").size(), 0x7FFFFFF0);
  std::vector<uint8_t> tableMid = set32(bytes, layout.table + 4 * (tkw::Yms(u"か")[0] - 3), 1);
  std::vector<uint8_t> bigSize = bytes;
  bigSize[layout.recordOff[0] + 8 + tkw::Yms(u"ー").size()] = 0xFF;  // body size above the largest
  std::vector<uint8_t> badYomi = bytes;
  badYomi[layout.recordOff[0] + 4] = 0xF0;  // a byte that is no reading code
  const struct {
    const char *name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200)},
      {"magic", wrongMagic},
      {"table outside", set32(bytes, TKW_OFF_TABLE, static_cast<uint32_t>(bytes.size()) - 8)},
      {"index end outside", set32(bytes, TKW_OFF_INDEXEND, static_cast<uint32_t>(bytes.size()) + 1)},
      {"index reversed", set32(bytes, TKW_OFF_INDEX, layout.indexEnd + 1)},
      {"index cut", set32(bytes, TKW_OFF_INDEXEND, layout.recordOff[1] + 3)},
      {"body outside", bodyOut},
      {"table inside a record", tableMid},
      {"body larger than the largest", bigSize},
      {"reading", badYomi},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = (dir / "damaged.dic").string();
    ASSERT_TRUE(tkw::WriteFile(p, c.file));
    QTkwDic dic(p.c_str());
    EXPECT_EQ(dic.GetStatus(), QS_BadDictionary);
    EXPECT_FALSE(dic.IsOpen());
    EXPECT_EQ(dic.Open(p.c_str()), QS_NotReady);  // failed until closed
    dic.Close();
    EXPECT_EQ(dic.Open(path.c_str()), QS_Success);
  }
  QTkwDic missing((dir / "none.dic").c_str());
  EXPECT_EQ(missing.GetStatus(), QS_CannotOpen);

  // A body item that runs past its record answers 202 when it is read.
  std::vector<uint8_t> item = bytes;
  // Entries sorted by reading: ー, あける, あつい, かく, ...; the first item's notation length.
  item[layout.bodyOff[3] + 2 + 2] = 0x7F;
  const std::string p = (dir / "item.dic").string();
  ASSERT_TRUE(tkw::WriteFile(p, item));
  QTkwDic dic(p.c_str());
  ASSERT_EQ(dic.GetStatus(), QS_Success);
  QELStatus st;
  EXPECT_TRUE(Find(dic, u"か", u"書", {1}, &st).empty());
  EXPECT_EQ(st, QS_BadDictionary);

  unsigned char header[256] = {};
  EXPECT_EQ(QTkwDicCheck(header), 0);
  std::memcpy(header, bytes.data(), 16);
  EXPECT_EQ(QTkwDicCheck(header), 1);
}

}  // namespace
