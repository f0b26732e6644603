// The unknown-word collector through QEL.h, on UTF-16 texts written here (both byte orders)
// with the small grammar and a fixture main dictionary; and its single-kanji reading table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../include/tests/dm_api_util.h"
#include "grammar_compiler.h"
#include "../../base/tests/dict_fixture.h"
#include "QEL.h"
#include "ZvUnicode.h"
#include "qelgi.h"
#include "qeluktan.h"

namespace uktest {

using U16 = std::u16string;
// Points into the string's own buffer, so the result is valid only while that string lives. A
// temporary, as in W(u"名詞"), lasts until the end of the full expression, which is long enough for
// a call argument.
const QELUniChar *W(const U16 &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }

using dmapi::TempDir;

// A UTF-16 file with a byte-order mark in the given order.
void WriteText(const std::string &path, const U16 &text, bool bigEndian = false, bool mark = true) {
  // Bytes are gathered in memory first, so each unit is split by value and the result does not
  // depend on the byte order of the machine running the tests.
  std::string bytes;
  auto put = [&](char16_t c) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? hi : lo;
    bytes += bigEndian ? lo : hi;
  };
  // The mark goes through the same lambda as the text and so takes its byte order: FF FE for
  // little-endian, FE FF for big-endian. Without a mark the file begins with the first text unit.
  if (mark) put(0xFEFF);
  for (char16_t c : text) put(c);
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // the caller opens it. An existing file is replaced, which lets tests rewrite one path.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines of a little-endian UTF-16 output file (the mark checked and dropped).
std::vector<U16> ReadLines(const std::string &path) {
  // Binary mode keeps the bytes as they are; a text mode that translates line ends would break the
  // pairing into units.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string b = s.str();
  U16 text;
  // Takes two bytes a step, low byte first, and ignores an odd byte at the end. The casts to
  // uint8_t stop a negative char from spreading its sign into the high byte.
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8);
  std::vector<U16> lines;
  // A missing file, an empty one or one without the mark gives no lines at all, so a comparison
  // with an expected header line fails.
  if (text.empty() || text[0] != 0xFEFF) return lines;
  size_t from = 1;
  // Only text closed by a line feed counts as a line. An unfinished last line is dropped, so the
  // expected lists also check that each record ends in a line feed.
  for (size_t at = text.find(u'\n', from); at != U16::npos; at = text.find(u'\n', from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  return lines;
}

// Splits at tabs and keeps empty fields: n tabs give n + 1 fields, and an empty line gives one
// empty field.
std::vector<U16> Fields(const U16 &line) {
  std::vector<U16> out;
  size_t from = 0;
  for (size_t at = line.find(u'\t'); at != U16::npos; at = line.find(u'\t', from)) {
    out.push_back(line.substr(from, at - from));
    from = at + 1;
  }
  out.push_back(line.substr(from));
  return out;
}

std::string Utf8(const U16 &s) { return ZvUTF8(s); }

// Each test gets its own folder, dictionaries and collector. SetUp prepares them, Run takes one
// input file through the collector, and the tests compare the summed counts and the output files.
// The collector stays the same across several Run calls in a test, so the files it has already
// analysed stay known between them.
class UKCollect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QELInit(), QS_Success);
    const std::string grammar = dir.Path("small.gdic");
    std::vector<uint8_t> image;
    std::string error;
    // A fatal failure here or further down ends SetUp and skips the test body, but TearDown still
    // runs.
    ASSERT_TRUE(zvgrammar::CompileFile(std::string(ZV_SOURCE_DIR) + "/data/grammar/small.grm", &image, &error))
        << error;
    // Written and closed within this statement, so the load by path below reads a complete file.
    std::ofstream(grammar, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                   static_cast<std::streamsize>(image.size()));
    ASSERT_EQ(QELLoadGramDictionary(grammar.c_str()), QS_Success);
    // Only the first byte of what QSetGI writes goes into the fixture word; 228 is the code that
    // Name turns into 名詞.
    uint8_t gi[8] = {};
    QSetGI(gi, 228, 0);
    main = dir.Path("main.dic");
    ASSERT_EQ(dicttest::BuildMainDic(fixtures, main, {{u"きょう", u"今日", 0x10, 1, gi[0]}}), QS_Success);
    // Words the reconversion finds: コンピュータ split in two, single kanji, the closing 、.
    user = dir.Path("user.dic");
    // The tests lean on these entries. 夏祭大会 lacks the り of 夏祭り大会, so it matches the joined reading
    // but not the text's notation. 付 is entered only as ふ, so a つき in the output can't come from
    // here.
    QDictionary *d = QDMCreateDictionary(user.c_str(), 2);
    ASSERT_NE(d, nullptr);
    for (const auto &[r, n] : std::vector<std::pair<U16, U16>>{{u"かめ", u"カメ"},
                                                               {u"こんぴゅ", u"コンピュ"},
                                                               {u"ーた", u"ータ"},
                                                               {u"いち", u"一"},
                                                               {u"ちょう", u"丁"},
                                                               {u"ふ", u"付"},
                                                               {u"はな", u"花"},
                                                               {u"なつまつり", u"夏祭り"},
                                                               {u"なつまつりたいかい", u"夏祭大会"},
                                                               {u"たいかい", u"退会"},
                                                               {u"たいかい", u"大会"},
                                                               {u"、", u"、"}})
      ASSERT_EQ(QDMRegisterWord(d, 1, W(r), W(n), W(u"名詞")), QS_Success);
    // Closed before the collector mounts the same file by its path.
    ASSERT_EQ(QDMCloseDictionary(d), QS_Success);
    c = QELUKCreate();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(QELUKMountDictionary(c, main.c_str(), user.c_str(), nullptr, nullptr), 0);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the collector goes before the library it was created under.
    QELUKDestroy(c);
    QELFinish();
  }

  // Opens the outputs, analyses the file to its end and closes; the calls' results.
  std::vector<QELStatus> Run(const std::string &input, uint32_t bits, UKFinishInf *sum = nullptr,
                             std::vector<uint32_t> *consumed = nullptr) {
    std::vector<QELStatus> results;
    // These are EXPECT checks because the ASSERT macros return without a value and can't be used
    // in a function that returns one.
    EXPECT_EQ(QELUKSetFunction(c, bits), 0);
    EXPECT_EQ(QELUKOpenFileWordOutput(c, word.c_str()), 0);
    EXPECT_EQ(QELUKOpenFileKugiriOutput(c, kugiri.c_str()), 0);
    EXPECT_EQ(QELUKOpenFileAIOutput(c, ai.c_str()), 0);
    EXPECT_EQ(QELUKOpenFileInput(c, input.c_str()), 0);
    UKFinishInf total{};
    // The bound keeps a collector that never reports the end from hanging the test. Results would
    // then hold 1000 zeros, and a check for a final 1 fails.
    for (int i = 0; i < 1000; ++i) {
      UKFinishInf p{};
      const QELStatus st = QELUKAnalyzeText(c, &p);
      results.push_back(st);
      if (consumed) consumed->push_back(p.nBytes);
      // Each call reports only its own share, in a fresh struct, so the totals for the file are
      // added up here.
      total.nBytes += p.nBytes;
      total.nKata = static_cast<uint16_t>(total.nKata + p.nKata);
      total.nAlpha = static_cast<uint16_t>(total.nAlpha + p.nAlpha);
      total.nKanji = static_cast<uint16_t>(total.nKanji + p.nKanji);
      total.nKugiri = static_cast<uint16_t>(total.nKugiri + p.nKugiri);
      total.nYorei = static_cast<uint16_t>(total.nYorei + p.nYorei);
      // The status that ends the loop is already in the results, so the last element shows how the
      // run finished: 1 for a text read to its end or refused.
      if (st) break;
    }
    // The outputs are closed before returning, so the tests read finished files.
    EXPECT_EQ(QELUKCloseFileInput(c), 0);
    EXPECT_EQ(QELUKCloseFileWordOutput(c), 0);
    EXPECT_EQ(QELUKCloseFileKugiriOutput(c), 0);
    EXPECT_EQ(QELUKCloseFileAIOutput(c), 0);
    if (sum) *sum = total;
    return results;
  }

  // Must stay ahead of the path members, whose initialisers call dir.Path; members are initialised
  // in the order of declaration.
  TempDir dir;
  dicttest::Dir fixtures;
  std::string main, user;
  std::string word = dir.Path("word.txt"), kugiri = dir.Path("kugiri.txt"), ai = dir.Path("ai.txt");
  // Null until SetUp creates it, because TearDown passes it on even when SetUp stopped early.
  QELUKCollect *c = nullptr;
};

std::string Name(uint16_t code) {
  QELUniChar buf[40] = {};
  QHinCodeToStr(code, buf, 32);
  return Utf8(U16(reinterpret_cast<const char16_t *>(buf)));
}

TEST_F(UKCollect, RefusesTextsWithoutMarkOrOfOneByte) {
  const std::string noMark = dir.Path("nomark.txt"), one = dir.Path("one.txt"), latin = dir.Path("latin.txt");
  WriteText(noMark, u"コンピュータ", false, false);
  std::ofstream(one, std::ios::binary).write("\xFF", 1);
  WriteText(latin, u"ABC DEF");  // no hiragana or katakana
  // The sizes are whole files: 6 units without a mark are 12 bytes, and 7 units with a mark are
  // 16. A refused text still reports all its bytes, and the word file still gets its header line.
  for (const auto &[path, size] : {std::pair{noMark, 12u}, std::pair{one, 1u}, std::pair{latin, 16u}}) {
    SCOPED_TRACE(path);
    UKFinishInf sum{};
    EXPECT_EQ(Run(path, 0x7F, &sum), std::vector<QELStatus>{1});
    EXPECT_EQ(sum.nBytes, size);
    EXPECT_EQ(sum.nAlpha + sum.nKata, 0);
    EXPECT_EQ(ReadLines(word), std::vector<U16>{u"//VELMORIA-UTF16"});
  }
}

TEST_F(UKCollect, SameFileIsRefusedTheSecondTime) {
  const std::string in = dir.Path("in.txt");
  WriteText(in, u"ABCのテキスト");
  UKFinishInf sum{};
  Run(in, QELUK_ALPHABET, &sum);
  EXPECT_EQ(sum.nAlpha, 1);
  EXPECT_EQ(Run(in, QELUK_ALPHABET, &sum), std::vector<QELStatus>{1});
  EXPECT_EQ(sum.nAlpha, 0);
  // Mark and 8 units, 9 × 2 = 18 bytes: the refused file counts as consumed in full.
  EXPECT_EQ(sum.nBytes, 18u);
  // Another file of the same size and other contents is analysed.
  const std::string other = dir.Path("other.txt");
  WriteText(other, u"XYZのテキスト");
  Run(other, QELUK_ALPHABET, &sum);
  EXPECT_EQ(sum.nAlpha, 1);
}

// The list of analysed files keeps 4,000; the oldest entry gives way to a new one.
TEST_F(UKCollect, FullListOfAnalysedFilesForgetsTheOldest) {
  const std::string in = dir.Path("in.txt");
  // An accepted file has more text after the first call (0); a known one is refused (1).
  auto analysed = [&](int i) {
    // Size 126: the samples are the units at bytes 24, 48, 72 and 96.
    WriteText(in, u"あ" + U16(10, u' ') + U16(1, static_cast<char16_t>(0x4E00 + i)) + U16(50, u' '));
    // The path is the same each time, so only the contents can make a file count as new. The あ
    // matters too, since a text without kana is refused.
    EXPECT_EQ(QELUKOpenFileInput(c, in.c_str()), 0);
    UKFinishInf p{};
    return QELUKAnalyzeText(c, &p) == 0;
  };
  // Each text differs only in the kanji at unit 12, counting the mark as unit 0. That is byte 24,
  // the first sample, so the 4,000 files have one size and distinct samples.
  for (int i = 0; i < 4000; ++i) ASSERT_TRUE(analysed(i)) << i;
  EXPECT_FALSE(analysed(1));    // known
  EXPECT_TRUE(analysed(4000));  // takes the place of the first
  EXPECT_TRUE(analysed(0));
  // Analysing file 0 again took a place in the full list as well, so the entries asked about here
  // have to be chosen with both replacements in mind.
  EXPECT_FALSE(analysed(3));
}

TEST_F(UKCollect, SetFunctionRefusesBitsAbove0xFF) {
  EXPECT_EQ(QELUKSetFunction(c, 0x100), 6);
  EXPECT_EQ(QELUKSetFunction(c, 0x1FF), 6);
  EXPECT_EQ(QELUKSetFunction(c, 0xFF), 0);
  // With no collector the answer is 0 even for bits that are otherwise refused.
  EXPECT_EQ(QELUKSetFunction(nullptr, 0x100), 0);
  EXPECT_EQ(QELUKOpenFileInput(c, dir.Path("missing.txt").c_str()), 7);
  UKFinishInf p{};
  // After a failed open there is nothing to analyse, and the call answers 1, just as at the end of
  // a text.
  EXPECT_EQ(QELUKAnalyzeText(c, &p), 1);
}

TEST_F(UKCollect, KatakanaWordsInBothByteOrders) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    const std::string in = dir.Path(big ? "be.txt" : "le.txt");
    WriteText(in, u"コンピュータ\nカメ\n", big);
    UKFinishInf sum{};
    const auto results = Run(in, QELUK_KATAKANA, &sum);
    EXPECT_EQ(results.back(), 1);
    EXPECT_EQ(sum.nKata, 1);
    // Mark, 6 + 1 + 2 + 1 units: 11 × 2 = 22 bytes in either order. The second file has the same
    // size but other bytes, so it isn't refused as known.
    EXPECT_EQ(sum.nBytes, 22u);
    // カメ (two units) gives nothing; ー stays in the reading.
    EXPECT_EQ(ReadLines(word), (std::vector<U16>{u"//VELMORIA-UTF16",
                                                 u"こんぴゅーた\tコンピュータ\t名詞\t// コンピュータ△カメ△"}));
    EXPECT_EQ(ReadLines(kugiri), std::vector<U16>{u"//VELMORIA-UTF16"});
    EXPECT_EQ(ReadLines(ai), std::vector<U16>{u"//VELMORIA-UTF16-YOREI"});
  }
}

TEST_F(UKCollect, AlphabetWordsOfThreeToSixteenLetters) {
  const std::string in = dir.Path("in.txt");
  WriteText(in, u"ABCさん、ABCDEFGHIJKLMNOPQ、ABCDEFGHIJKLMNOP、ＤＥＦな話、GHIさせ、JK、XYZ");
  UKFinishInf sum{};
  Run(in, QELUK_ALPHABET, &sum);
  // The run A to Q has 17 letters and JK has 2, so both are left out; the run A to P, with 16, is
  // just accepted.
  EXPECT_EQ(sum.nAlpha, 5);
  const auto lines = ReadLines(word);
  ASSERT_EQ(lines.size(), 6u);
  // Notation and the guess from the units after the word.
  const std::vector<std::pair<U16, std::string>> expect = {{u"ABC", "人名"},
                                                           {u"ABCDEFGHIJKLMNOP", "名詞"},
                                                           {u"ＤＥＦ", "形動名詞"},
                                                           {u"GHI", "サ変名詞"},
                                                           {u"XYZ", "名詞"}};
  for (size_t i = 0; i < expect.size(); ++i) {
    const auto f = Fields(lines[i + 1]);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[1], expect[i].first);
    EXPECT_EQ(Utf8(f[2]), expect[i].second);
    for (char16_t ch : f[0]) EXPECT_GE(ch, 0x3000) << Utf8(f[0]);  // full width
  }
  EXPECT_EQ(Name(245), "人名");
  EXPECT_EQ(Name(230), "形動名詞");
  EXPECT_EQ(Name(228), "名詞");
  // The excerpt is cut by length, not at a word: ABCさん、 is 6 units, the 17 letters and 、 make 24,
  // and one A fills it.
  EXPECT_EQ(Fields(lines[1])[3], u"// ABCさん、ABCDEFGHIJKLMNOPQ、A");  // 25 units
}

TEST_F(UKCollect, SecondCallContinuesWhereTheFirstStopped) {
  const std::string in = dir.Path("in.txt");
  U16 text;
  for (int i = 0; i < 40; ++i) text += u"はな花 ";
  text += u"コンピュータ";
  WriteText(in, text);
  UKFinishInf sum{};
  std::vector<uint32_t> consumed;
  const auto results = Run(in, QELUK_KATAKANA, &sum, &consumed);
  // At least two calls that leave more text and one that ends it; a shorter run would not test the
  // continuation.
  ASSERT_GE(results.size(), 3u);
  for (size_t i = 0; i + 1 < results.size(); ++i) {
    EXPECT_EQ(results[i], 0);
    EXPECT_GT(consumed[i], 0u);
  }
  EXPECT_EQ(results.back(), 1);
  // 40 × 4 + 6 = 166 units and the mark give 334 bytes. The sum over the calls must match exactly,
  // so no stretch is skipped or counted twice.
  EXPECT_EQ(sum.nBytes, 2 + text.size() * 2);
  EXPECT_EQ(sum.nKata, 1);  // found once, at the end
  UKFinishInf p{};
  ASSERT_EQ(QELUKOpenFileInput(c, in.c_str()), 0);
  EXPECT_EQ(QELUKAnalyzeText(c, &p), 1);  // known by now
}

TEST_F(UKCollect, TwoKanjiReadingFromTheTable) {
  const std::string in = dir.Path("in.txt");
  // The の supplies the kana without which the text would be refused.
  WriteText(in, u"一丁 一付 の");
  UKFinishInf sum{};
  Run(in, QELUK_KANJI2, &sum);
  EXPECT_EQ(sum.nKanji, 2);
  // The last kanji takes its second reading: 丁 ちょう, 付 つき.
  EXPECT_EQ(ReadLines(word), (std::vector<U16>{u"//VELMORIA-UTF16", u"いちちょう\t一丁\t名詞\t// 一丁△一付△の",
                                               u"いちつき\t一付\t名詞\t// 一丁△一付△の"}));
}

// Three kanji in three one-character clauses, the last a noun; with both kanji bits the
// two-kanji pass leaves a run of three alone.
TEST_F(UKCollect, ThreeKanjiReadingFromTheTable) {
  const std::string in = dir.Path("in.txt");
  WriteText(in, u"一丁付 の");
  UKFinishInf sum{};
  // 一 gives its first reading and 付 its second. 丁 has ちょう for both, so this text doesn't show
  // which one a middle kanji takes.
  Run(in, QELUK_KANJI2 | QELUK_KANJI3, &sum);
  EXPECT_EQ(sum.nKanji, 1);
  EXPECT_EQ(ReadLines(word),
            (std::vector<U16>{u"//VELMORIA-UTF16", u"いちちょうつき\t一丁付\t名詞\t// 一丁付△の"}));
}

TEST_F(UKCollect, NounNounPairWhereTheForwardConversionDiffers) {
  const std::string in = dir.Path("in.txt");
  WriteText(in, u"夏祭り大会 の");
  UKFinishInf sum{};
  Run(in, QELUK_NOUN_NOUN, &sum);
  EXPECT_EQ(sum.nYorei, 1);
  // 退会 comes first forward, so the engine splits what the text joins.
  QELUniChar sys[40] = {};
  // The example file names the part of speech by its system name, so the expected text is built
  // from the code instead of being spelled out.
  ASSERT_GT(QHinCodeToStrSys(228, 0, sys, 32), 0);
  const U16 noun(reinterpret_cast<const char16_t *>(sys));
  // The record lists the second word of the pair first, then the word before it.
  EXPECT_EQ(ReadLines(ai), (std::vector<U16>{u"//VELMORIA-UTF16-YOREI",
                                             u"たいかい\t大会\t" + noun + u"\tなつまつり\t夏祭り\t" + noun +
                                                 u"\t複合\t// 夏祭り大会△の"}));
}

// Forward, なつまつりたいかい is one clause where the reconversion has two.
TEST_F(UKCollect, ClauseBoundaryWhereTheReadingLengthsDiffer) {
  const std::string in = dir.Path("in.txt");
  WriteText(in, u"夏祭り大会 の");
  UKFinishInf sum{};
  Run(in, QELUK_KUGIRI, &sum);
  EXPECT_EQ(sum.nKugiri, 1);
  EXPECT_EQ(ReadLines(kugiri), (std::vector<U16>{u"//VELMORIA-UTF16",
                                                 u"なつまつりたいかい\tなつまつり／たいかい\t【区切り】\t// 夏祭り大会△の"}));
}

TEST(UKTanTable, RowsAndOrder) {
  ASSERT_EQ(m_UKTanTblMax, 6355u);
  // Strictly rising keys also rule out two rows for one kanji.
  for (uint32_t i = 1; i < m_UKTanTblMax; ++i) ASSERT_LT(m_UKTanTbl[i - 1].key, m_UKTanTbl[i].key) << i;
  auto reading = [](const uint16_t *r) {
    U16 s;
    // A reading of five units fills its array with no closing zero, so the index bound must be
    // tested before the unit.
    for (int i = 0; i < 5 && r[i]; ++i) s += static_cast<char16_t>(r[i]);
    return s;
  };
  // The rows cover equal readings, differing ones and none. 廏 and 濛 have a row with both readings
  // empty, so a found row doesn't promise a reading.
  const struct {
    char16_t kanji;
    U16 first, second;
  } rows[] = {{u'一', u"いち", u"いち"}, {u'丁', u"ちょう", u"ちょう"}, {u'付', u"ふ", u"つき"},
              {u'龠', u"やく", u"やく"}, {u'山', u"さん", u"やま"},     {u'廏', u"", u""},
              {u'濛', u"", u""},          {u'亜', u"あ", u"つぐ"}};
  for (const auto &r : rows) {
    const QUKTanRec *row = QUKTanFind(r.kanji, 0);
    ASSERT_NE(row, nullptr) << Utf8(U16(1, r.kanji));
    EXPECT_EQ(reading(row->yomi1), r.first) << Utf8(U16(1, r.kanji));
    EXPECT_EQ(reading(row->yomi2), r.second) << Utf8(U16(1, r.kanji));
  }
  EXPECT_EQ(QUKTanFind(u'あ', 0), nullptr);
  EXPECT_EQ(QUKTanFind(0x3400, 0), nullptr);  // not in JIS X 0208
}

}  // namespace uktest
