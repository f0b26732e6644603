// Single-kanji dictionary: searches, information, radical lists and the statuses of wrong and
// damaged files, on small dictionaries made by the shipped writer with small blocks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qelfault.h"
#include "qeltandic.h"
#include "tankan_writer.h"

namespace t_special_tandic_search_test {

using zvtankan::KanjiRecord;
using zvtankan::Reading;

// The first member is the kind of reading, 0 here and 1 in Kun; GetInfo hands it back in
// aYomiKind.
Reading On(const char16_t *kana) { return {0, zvtankan::KanaToYms(kana)}; }
Reading Kun(const char16_t *kana) { return {1, zvtankan::KanaToYms(kana)}; }

// Secondary radicals, variants and flags may be left out, as most kanji in these tests need just
// the first four values.
KanjiRecord K(char32_t code, uint16_t strokes, std::vector<Reading> readings, std::vector<uint16_t> primary,
              std::vector<uint16_t> secondary = {}, std::vector<uint32_t> variants = {}, uint16_t flags = 0) {
  KanjiRecord r;
  r.code = code;
  r.strokes = strokes;
  r.flags = flags;
  r.readings = std::move(readings);
  r.primary = std::move(primary);
  r.secondary = std::move(secondary);
  r.variants = std::move(variants);
  return r;
}

// The records stand in no special order, by code or by strokes, so sorted answers in the tests are
// the work of the writer and the search. 男, 海 and the pair 國 and 国 supply the secondary radicals
// and variants. In a radical code the low four bits are the form: 0x551 and 0x552 are forms 1 and
// 2 of 0x550.
std::vector<KanjiRecord> Fixture() {
  return {
      K(U'男', 7, {On(u"ダン"), On(u"ナン"), Kun(u"おとこ")}, {0x660}, {0x130}, {}, 0x1000 | 1 << 8 | 1 << 13),
      K(U'団', 6, {On(u"ダン"), On(u"トン")}, {0x1F0}),
      K(U'弾', 12, {On(u"ダン"), Kun(u"ひく"), Kun(u"たま")}, {0x390}),
      K(U'漢', 13, {On(u"カン")}, {0x550}, {}, {U'漢' + 1}, 0x1000 | 1 << 8 | 3 << 13),
      K(U'氷', 5, {On(u"ヒョウ"), Kun(u"こおり")}, {0x551}),
      K(U'泉', 9, {On(u"セン"), Kun(u"いずみ")}, {0x552}),
      K(U'水', 4, {On(u"スイ"), Kun(u"みず")}, {0x550}),
      K(U'海', 9, {On(u"カイ"), Kun(u"うみ")}, {0x550}, {0x1F0}),
      K(U'國', 11, {On(u"コク"), Kun(u"くに")}, {0x1F0}, {}, {U'国'}),
      K(U'国', 8, {On(u"コク"), Kun(u"くに")}, {0x1F0}, {}, {U'國'}),
      K(U'一', 1, {On(u"イチ"), Kun(u"ひと")}, {0x10}),
      K(U'龘', 48, {On(u"トウ")}, {0xD40}),
  };
}

// Writes a new dictionary file for each test and keeps its image in bytes, so that a test can
// patch copies of it or replace the file by another one.
class TanDicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes that run at the same time out of each other's
    // directory.
    dir = std::filesystem::temp_directory_path() / ("tandic_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    path = (dir / "tankan.dic").string();
    bytes = Build(Fixture(), 64);
    Write(path, bytes);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Width 0 leaves the code width to the writer: the fixture gets two bytes, a set with a code
  // above 0xFFFF gets four. A failed build is recorded as a test failure, but the function still
  // returns its image.
  static std::vector<uint8_t> Build(const std::vector<KanjiRecord> &recs, uint32_t blockSize, int width = 0) {
    zvtankan::WriterOptions opt;
    opt.blockSize = blockSize;
    opt.codeWidth = width;
    zvtankan::TanWriter w(opt);
    for (const KanjiRecord &r : recs) w.Add(r);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(w.Build(&image, nullptr, &error)) << error;
    return image;
  }
  static void Write(const std::string &p, const std::vector<uint8_t> &b) {
    // An existing file is emptied first, so a shorter image leaves no tail of the longer one.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  // Fills the parameter block, runs the search and returns the stored codes, or nothing if the
  // status is not success. Status and total are handed out on failure too.
  std::vector<uint32_t> Search(QTanDic &dic, std::vector<std::u16string> yomi, std::vector<uint16_t> bush,
                               uint16_t minKaku, uint16_t maxKaku, QELStatus *status = nullptr, int *total = nullptr) {
    QTanParam p = {};
    // The counts are passed on unclipped while the loops below stop at the array sizes. That way
    // three readings or five radicals reach the dictionary's own check without writing past the
    // arrays.
    p.nYomi = static_cast<uint16_t>(yomi.size());
    for (size_t i = 0; i < yomi.size() && i < 2; ++i)
      for (size_t k = 0; k < yomi[i].size() && k < 16; ++k) p.szYomi[i][k] = yomi[i][k];
    p.nBush = static_cast<uint16_t>(bush.size());
    for (size_t i = 0; i < bush.size() && i < 4; ++i) p.aBush[i] = bush[i];
    p.nMinKaku = minKaku;
    p.nMaxKaku = maxKaku;
    QTanOut out;
    const QELStatus st = dic.Search(&p, &out);
    if (status) *status = st;
    // The total may be larger than the number of stored codes, which nNum gives.
    if (total) *total = out.nTotal;
    if (st != QS_Success) return {};
    return std::vector<uint32_t>(out.aChar, out.aChar + out.nNum);
  }

  std::filesystem::path dir;
  std::string path;
  std::vector<uint8_t> bytes;
};

TEST_F(TanDicTest, RadicalTableAndPositions) {
  EXPECT_EQ(g_aBush[0], 0x10);
  EXPECT_TRUE(std::is_sorted(g_aBush, g_aBush + TAN_BUSH_COUNT));
  EXPECT_EQ(g_aBush[TAN_BUSH_COUNT - 1], 433 * 16);
  EXPECT_GE(BushPos(0x550), 0);
  EXPECT_GE(BushPos(0x552), 0);
  // The radical 0x550 exists, but it has no form 3; a known radical number alone is not enough.
  EXPECT_EQ(BushPos(0x553), -1);
  EXPECT_GE(BushPos(18 * 16 + 4), 0);
  EXPECT_EQ(BushPos(434 * 16), -1);
  const uint8_t ka[] = {13}, kan[] = {13, 85}, bad[] = {87};
  // Each first code owns 86 positions, and code 13 is the 12th owner: 11 * 86 = 946. The first of
  // them stands for a reading of a single code. The second code 85 adds 84, giving 1030.
  EXPECT_EQ(YomiPos(ka, 1), 11 * 86);
  EXPECT_EQ(YomiPos(kan, 2), 11 * 86 + 84);
  EXPECT_EQ(YomiPos(bad, 1), -1);
  // Stroke counts start at 1 and positions at 0.
  EXPECT_EQ(KakuPos(1), 0);
  EXPECT_EQ(KakuPos(65), -1);
}

// Conditions of different sorts narrow each other, and so do two readings or two radicals. The
// table also separates a valid question without an answer, QS_NoData, from a malformed one,
// QS_BadArgument.
TEST_F(TanDicTest, SearchesByReadingRadicalAndStrokes) {
  QTanDic dic;
  ASSERT_EQ(dic.Open(path.c_str()), QS_Success);
  EXPECT_TRUE(dic.IsMatch(path.c_str()));
  EXPECT_EQ(dic.GetCodeWidth(), 2);
  struct Row {
    const char *name;
    std::vector<std::u16string> yomi;
    std::vector<uint16_t> bush;
    uint16_t minKaku, maxKaku;
    QELStatus status;
    std::vector<uint32_t> found;
  };
  // Strokes 0, 0 mean no limit; otherwise both ends count: 9 to 12 takes in 泉 with 9 and 弾 with 12
  // but not 漢 with 13. The two radicals 0x1F0 and 0x550 leave 海, which has one as its secondary
  // and the other as its primary radical.
  const Row rows[] = {
      {"one reading", {u"だん"}, {}, 0, 0, QS_Success, {U'団', U'弾', U'男'}},
      {"katakana reads the same", {u"ダン"}, {}, 0, 0, QS_Success, {U'団', U'弾', U'男'}},
      {"two readings: both", {u"だん", u"おとこ"}, {}, 0, 0, QS_Success, {U'男'}},
      {"two readings: none", {u"だん", u"くに"}, {}, 0, 0, QS_NoData, {}},
      {"reading not filed", {u"ぬ"}, {}, 0, 0, QS_NoData, {}},
      {"reading and strokes", {u"だん"}, {}, 6, 7, QS_Success, {U'団', U'男'}},
      {"reading and radical", {u"こく"}, {0x1F0}, 0, 0, QS_Success, {U'国', U'國'}},
      {"secondary radical", {}, {0x1F0}, 0, 0, QS_Success, {U'団', U'国', U'國', U'海'}},
      {"two radicals", {}, {0x1F0, 0x550}, 0, 0, QS_Success, {U'海'}},
      {"radical without kanji", {}, {0x20}, 0, 0, QS_NoData, {}},
      {"strokes", {}, {}, 9, 12, QS_Success, {U'國', U'弾', U'泉', U'海'}},
      {"largest count", {}, {}, 48, 64, QS_Success, {U'龘'}},
      {"bad: three readings", {u"だん", u"だん", u"だん"}, {}, 0, 0, QS_BadArgument, {}},
      {"bad: radical code", {}, {0x553}, 0, 0, QS_BadArgument, {}},
      {"bad: five radicals", {}, {0x10, 0x10, 0x10, 0x10, 0x10}, 0, 0, QS_BadArgument, {}},
      {"bad: range", {}, {}, 9, 8, QS_BadArgument, {}},
      {"bad: count", {}, {}, 0, 65, QS_BadArgument, {}},
      {"bad: reading without code", {u"漢"}, {}, 0, 0, QS_BadArgument, {}},
      {"bad: reading without position", {u"ヵ"}, {}, 0, 0, QS_BadArgument, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    QELStatus st;
    std::vector<uint32_t> found = Search(dic, row.yomi, row.bush, row.minKaku, row.maxKaku, &st);
    EXPECT_EQ(st, row.status);
    // Answers come in rising code order, so the expected codes are sorted first and the rows may
    // list them freely.
    std::vector<uint32_t> want = row.found;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
  }
}

// More kanji match than the answer can store. The total must still count them all, and the stored
// ones must be the first found.
TEST_F(TanDicTest, CountsEveryKanjiAndStoresTheFirst256) {
  std::vector<KanjiRecord> many;
  // Ten kanji share each stroke count, from 1 for the first ten to 1 + 299 / 10 = 30 for the last.
  // Codes rise together with strokes, so the first 256 in stroke order are also the 256 lowest
  // codes.
  for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c)
    many.push_back(K(c, static_cast<uint16_t>(1 + (c - 0x4E00) / 10), {On(u"カ")}, {0x10}));
  Write(path, Build(many, 128));
  QTanDic dic;
  ASSERT_EQ(dic.Open(path.c_str()), QS_Success);
  QELStatus st;
  int total = 0;
  const std::vector<uint32_t> found = Search(dic, {}, {}, 0, 0, &st, &total);
  EXPECT_EQ(st, QS_Success);
  EXPECT_EQ(total, 300);
  ASSERT_EQ(found.size(), 256u);
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  // The first 256 found, in stroke order.
  EXPECT_EQ(found.front(), 0x4E00u);
  EXPECT_EQ(found.back(), 0x4E00u + 255);
  // The same limit holds when the search goes by reading and not through the stroke counts.
  EXPECT_EQ(Search(dic, {u"か"}, {}, 0, 0, &st, &total).size(), 256u);
  EXPECT_EQ(total, 300);
  EXPECT_EQ(dic.GetMaxKaku(), 30);
}

TEST_F(TanDicTest, InformationOfOneKanji) {
  QTanDic dic;
  ASSERT_EQ(dic.Open(path.c_str()), QS_Success);
  QTanInfo info;
  ASSERT_EQ(dic.GetInfo(U'男', &info), QS_Success);
  ASSERT_EQ(info.nYomi, 3);
  // The reading was given in hiragana and comes back in katakana, because the file stores reading
  // codes and not the script.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(info.szYomi[2])), u"オトコ");
  EXPECT_EQ(info.aYomiKind[2], 1);
  EXPECT_EQ(info.nKaku, 7);
  // Shifts bind tighter than the or, so the value is 0x1000 + 0x100 + 0x2000 = 0x3100, returned as
  // it was written.
  EXPECT_EQ(info.nFlags, 0x1000 | 1 << 8 | 1 << 13);
  ASSERT_EQ(info.nBush1, 1);
  EXPECT_EQ(info.aBush1[0], 0x660);
  ASSERT_EQ(info.nBush2, 1);
  EXPECT_EQ(info.aBush2[0], 0x130);
  EXPECT_EQ(info.nItai, 0);  // no variant entry: no error
  ASSERT_EQ(dic.GetInfo(U'國', &info), QS_Success);
  ASSERT_EQ(info.nItai, 1);
  EXPECT_EQ(info.aItai[0], static_cast<uint32_t>(U'国'));
  EXPECT_EQ(dic.GetInfo(U'山', &info), QS_NoData);
  // The record was filled for 國 just before; a kanji that is not found must leave no old readings
  // in it.
  EXPECT_EQ(info.nYomi, 0);
  EXPECT_EQ(dic.GetInfo(0, &info), QS_BadArgument);
  EXPECT_EQ(dic.GetInfo(U'男', nullptr), QS_BadArgument);

  // More readings than the record holds are cut at 48.
  std::vector<Reading> lots;
  // Sixty readings of one kana each, counted up from ア, twelve more than fit.
  for (char16_t c = u'ア'; c < u'ア' + 60; ++c) lots.push_back(On(std::u16string(1, c).c_str()));
  Write(path, Build({K(U'山', 3, lots, {0x2E0})}, 64));
  QTanDic big;
  ASSERT_EQ(big.Open(path.c_str()), QS_Success);
  ASSERT_EQ(big.GetInfo(U'山', &info), QS_Success);
  EXPECT_EQ(info.nYomi, 48);
}

// Asking for a main form brings its other forms along; asking for a single form brings that one
// alone.
TEST_F(TanDicTest, RadicalListGathersTheForms) {
  QTanDic dic;
  ASSERT_EQ(dic.Open(path.c_str()), QS_Success);
  QTanList list;
  ASSERT_EQ(dic.GetList(0x550, &list), QS_Success);
  // Main form by stroke count, then the forms 1 and 2.
  EXPECT_EQ(std::vector<uint32_t>(list.aChar, list.aChar + list.nNum),
            (std::vector<uint32_t>{U'水', U'海', U'漢', U'氷', U'泉'}));
  ASSERT_EQ(dic.GetList(0x551, &list), QS_Success);
  EXPECT_EQ(std::vector<uint32_t>(list.aChar, list.aChar + list.nNum), std::vector<uint32_t>{U'氷'});
  // GetList goes by primary radicals, unlike Search, which finds 海 by its secondary one.
  EXPECT_EQ(dic.GetList(0x130, &list), QS_NoData);  // filed only as a secondary radical
  EXPECT_EQ(list.nNum, 0);
  EXPECT_EQ(dic.GetMaxKaku(), 48);
}

TEST_F(TanDicTest, FourByteCodes) {
  Write(path, Build({K(0x2000B, 4, {On(u"ジョウ")}, {0x10}), K(U'一', 1, {On(u"イチ")}, {0x10})}, 64));
  QTanDic dic;
  ASSERT_EQ(dic.Open(path.c_str()), QS_Success);
  // A single code above 0xFFFF widens the codes of the whole file, so 一 is stored in four bytes as
  // well.
  EXPECT_EQ(dic.GetCodeWidth(), 4);
  QELStatus st;
  EXPECT_EQ(Search(dic, {u"じょう"}, {}, 0, 0, &st), std::vector<uint32_t>{0x2000B});
  EXPECT_EQ(Search(dic, {}, {0x10}, 0, 0, &st), (std::vector<uint32_t>{U'一', 0x2000B}));
  QTanInfo info;
  EXPECT_EQ(dic.GetInfo(0x2000B, &info), QS_Success);
  EXPECT_EQ(info.nKaku, 4);

  // Codes beyond every code point (a foreign or damaged file) are searched all the same.
  Write(path, Build({K(0x7FFF0000, 4, {On(u"ジョウ")}, {0x10}), K(U'丈', 3, {On(u"ジョウ")}, {0x10})}, 64));
  QTanDic wide;
  ASSERT_EQ(wide.Open(path.c_str()), QS_Success);
  // The second round asks the same object again, so that anything it kept from the first answer is
  // put to use.
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ(Search(wide, {u"じょう"}, {}, 0, 0, &st), (std::vector<uint32_t>{U'丈', 0x7FFF0000}));
}

// Walks one object through its states. Before Open and after Close a search answers
// QS_NoDictionary, but after a failed Open it answers QS_NotReady.
TEST_F(TanDicTest, StatesAndFileErrors) {
  QTanDic dic;
  QTanParam p = {};
  QTanOut out;
  EXPECT_EQ(dic.Search(&p, &out), QS_NoDictionary);
  EXPECT_EQ(dic.GetMaxKaku(), 0);
  ASSERT_EQ(dic.Open(path.c_str()), QS_Success);
  EXPECT_EQ(dic.Search(&p, nullptr), QS_BadArgument);
  // A temporary close reopens at the next read.
  EXPECT_EQ(dic.TempClose(), QS_Success);
  QELStatus st;
  EXPECT_FALSE(Search(dic, {u"だん"}, {}, 0, 0, &st).empty());
  {
    // The scope limits the injected fault to this block; the searches after it run without one.
    QFaultScope scope;
    QFaultArm(QFaultRead, 1, QFaultSticky);
    Search(dic, {u"くに"}, {}, 0, 0, &st);
    EXPECT_EQ(st, QS_ReadError);
  }
  {
    QFaultScope scope;
    QFaultArm(QFaultSeek, 1, QFaultSticky);
    QTanInfo info;
    EXPECT_EQ(dic.GetInfo(U'一', &info), QS_SeekError);
    QTanList list;
    EXPECT_EQ(dic.GetList(0x10, &list), QS_SeekError);
    // This call has no status to return, so a failure shows as 0, a stroke count no kanji has.
    EXPECT_EQ(dic.GetMaxKaku(), 0);
  }
  // A failed read must not stick to the object: the search that failed above now succeeds without
  // a new Open.
  EXPECT_FALSE(Search(dic, {u"くに"}, {}, 0, 0, &st).empty());
  EXPECT_EQ(dic.Close(), QS_Success);
  EXPECT_FALSE(dic.IsMatch(path.c_str()));
  EXPECT_EQ(dic.Search(&p, &out), QS_NoDictionary);
  EXPECT_EQ(dic.Open((dir / "none.dic").c_str()), QS_CannotOpen);
  EXPECT_EQ(dic.Search(&p, &out), QS_NotReady);
}

// Compares one object used for the whole series with one opened freshly for each question. The
// rows repeat and mix readings with stroke ranges, so a result wrongly carried over from an
// earlier row would show as a difference.
TEST_F(TanDicTest, RepeatedSearchesAnswerAsAFreshlyOpenedDictionary) {
  struct Row {
    std::vector<std::u16string> yomi;
    std::vector<uint16_t> bush;
    uint16_t minKaku, maxKaku;
  };
  const Row rows[] = {
      {{u"だん"}, {}, 0, 0}, {{}, {}, 0, 0}, {{u"だん"}, {}, 0, 0}, {{}, {}, 3, 7},
      {{u"くに"}, {}, 3, 7}, {{}, {}, 3, 7}, {{}, {}, 0, 0}, {{u"くに"}, {}, 0, 0},
  };
  QTanDic warm;
  ASSERT_EQ(warm.Open(path.c_str()), QS_Success);
  for (const Row &r : rows) {
    QTanDic cold;
    ASSERT_EQ(cold.Open(path.c_str()), QS_Success);
    QELStatus ws, cs;
    // The totals start out different, so they can agree only if the searches set them.
    int wt = -1, ct = -2;
    EXPECT_EQ(Search(warm, r.yomi, r.bush, r.minKaku, r.maxKaku, &ws, &wt),
              Search(cold, r.yomi, r.bush, r.minKaku, r.maxKaku, &cs, &ct));
    EXPECT_EQ(ws, cs);
    EXPECT_EQ(wt, ct);
  }
}

TEST_F(TanDicTest, OpenMapsTheWholeFileOnce) {
  QTanDic dic;
  ASSERT_EQ(dic.Open(path.c_str()), QS_Success);
  EXPECT_TRUE(dic.IsMapped());
  QELStatus st;
  // This answer, taken while the stream is open, is the measure for the one after TempClose.
  const auto before = Search(dic, {u"くに"}, {}, 0, 0, &st);
  ASSERT_FALSE(before.empty());
  // Searches read the mapping, even with the stream closed.
  EXPECT_EQ(dic.TempClose(), QS_Success);
  EXPECT_EQ(Search(dic, {u"くに"}, {}, 0, 0, &st), before);
  EXPECT_FALSE(Search(dic, {u"だん"}, {}, 0, 0, &st).empty());
  QTanInfo info;
  EXPECT_EQ(dic.GetInfo(U'一', &info), QS_Success);
  EXPECT_EQ(dic.Close(), QS_Success);
  // TempClose keeps the mapping, as the searches above show; Close gives it up.
  EXPECT_FALSE(dic.IsMapped());
}

// Damage to the header, the indexes or the file length is found by Open. Damage inside a block is
// found when a search reads that block.
TEST_F(TanDicTest, DamagedFilesAnswerAStatus) {
  // Both helpers take the image by value and return the patched copy, so each case starts from the
  // undamaged bytes. Numbers are stored high byte first.
  auto at16 = [](std::vector<uint8_t> b, size_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v >> 8);
    b[off + 1] = static_cast<uint8_t>(v);
    return b;
  };
  auto at32 = [](std::vector<uint8_t> b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    return b;
  };
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  uint32_t yomiIndex = 0;
  // Reads the position of the reading index from the header, so the case below can raise its first
  // entry above those that follow.
  for (int i = 0; i < 4; ++i) yomiIndex = yomiIndex << 8 | bytes[TAN_OFF_INDEX + i];
  std::vector<uint8_t> wrongMagic = bytes;
  wrongMagic[4] = 'X';
  const struct {
    const char *name;
    std::vector<uint8_t> file;
  } cases[] = {
      {"short", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 255)},
      {"magic", wrongMagic},
      {"block size 0", at16(bytes, TAN_OFF_BLOCKSIZE, 0)},
      {"index outside", at32(bytes, TAN_OFF_INDEX + 4 * TAN_SOGO, size - 1)},
      {"area outside", at32(bytes, TAN_OFF_AREA + 4 * TAN_KAKU, size - 10)},
      {"count past the file", at16(bytes, TAN_OFF_COUNTS + 2 * TAN_YOMI, 0xFFFF)},
      {"index descending", at16(bytes, yomiIndex, 0xFFFF)},
      {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Write(path, c.file);
    QTanDic dic;
    EXPECT_EQ(dic.Open(path.c_str()), QS_BadDictionary);
    // A refused file is not kept open, yet the object remembers the failed attempt until Close, as
    // the two different search statuses show.
    EXPECT_FALSE(dic.IsOpen());
    QTanParam p = {};
    QTanOut out;
    EXPECT_EQ(dic.Search(&p, &out), QS_NotReady);
    EXPECT_EQ(dic.GetMaxKaku(), 0);
    EXPECT_EQ(dic.Close(), QS_Success);
    EXPECT_EQ(dic.Search(&p, &out), QS_NoDictionary);
  }

  // An entry that claims more kanji than its block holds.
  uint32_t kakuArea = 0;
  for (int i = 0; i < 4; ++i) kakuArea = kakuArea << 8 | bytes[TAN_OFF_AREA + 4 * TAN_KAKU + i];
  // Overwrites the count in the first entry of the stroke area. Open still succeeds, since it does
  // not check the entries in the blocks.
  Write(path, at16(bytes, kakuArea + 2, 0x7FFF));
  QTanDic dic;
  ASSERT_EQ(dic.Open(path.c_str()), QS_Success);
  QELStatus st;
  // A search without conditions goes through the stroke area from its start and so meets the
  // damaged entry.
  Search(dic, {}, {}, 0, 0, &st);
  EXPECT_EQ(st, QS_BadDictionary);
  EXPECT_EQ(dic.GetMaxKaku(), 48);  // the last block is whole
}

}  // namespace
