// ATOK user dictionaries of every design through the exported QDA interface: the walk of a
// whole file, version detection, header unscrambling, block choice and the word cursors'
// part-of-speech mapping, deletion tables and notations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QELDicMgr.h"
#include "qda_testutil.h"
#include "qdalib.h"
#include "qdamethod.h"

namespace t_manage_qda_atok_test {

using namespace qdatest;
using foreign::AtokKey;
using foreign::AtokOptions;
using foreign::AtokWord;
using foreign::Design;

// Readings as single-byte JIS X 0201 katakana: B6 is か, B6 C5 かな, BB B8 D7 さくら and C4 B3 とう. They
// ascend as bytes, and か is a prefix of かな, which the positioning cases rely on.
const std::string kKa = "\xB6", kKana = "\xB6\xC5", kSakura = "\xBB\xB8\xD7", kTou = "\xC4\xB3";

AtokWord Word(std::u16string notation, uint8_t pos, int detail = -1) {
  AtokWord w;
  w.notation = std::move(notation);
  w.pos = pos;
  w.detail = detail;
  return w;
}

// The same four keys in every design, with the part-of-speech bytes of the design.
std::vector<AtokKey> Keys(Design d) {
  std::vector<AtokKey> k;
  // ATOK 8 words are described by control and pos instead of a numbered part of speech. The low
  // two bits of control are the kind, so 0x10 to 0x13 run through kinds 0 to 3, and the same pos
  // byte means something else under another kind.
  if (d == Design::At8) {
    AtokWord ka{}, ka2{}, kana{}, kana2{}, sakura{}, tou{}, tou2{};
    ka.sjis = "\x89\xE1";  // 蚊, kind 0
    ka.control = 0x10;
    // One word can carry two parts of speech, and the walk reports such a word as two records in a
    // row. 可 and 桜 do so here, which turns seven words into nine expected records.
    ka2.sjis = "\x89\xC2";  // 可, kind 3: 名詞サ変 and 形容動詞
    ka2.control = 0x13;
    ka2.pos = 0x0D;
    // No notation is given. asKana 1 comes back as the reading in katakana, カナ, while asKana 0 on
    // the word for とう comes back as the hiragana reading itself.
    kana.asKana = 1;  // automatic word (type bits 6), with an extra field
    kana.control = 0x18;
    kana2.sjis = "\x89\xBC\x96\xBC";  // 仮名
    kana2.control = 0x10;
    sakura.sjis = "\x8D\xF7";  // 桜, kind 2: 固有人名 and 固有地名
    sakura.control = 0x12;
    sakura.pos = 0x0C;
    tou.asKana = 0;  // kind 1: タ行五段
    tou.control = 0x11;
    tou.pos = 0x27;
    tou2.sjis = "\x93\x83";  // 塔
    tou2.control = 0x10;
    return {{kKa, {ka, ka2}}, {kKana, {kana, kana2}}, {kSakura, {sakura}}, {kTou, {tou, tou2}}};
  }
  // The numbering differs from the later designs: 17 is a plain noun here and 30 is noun plus
  // adverb, while in the later set below 1 is the noun and 17 the pair. The expected records are
  // nevertheless the same, apart from comments.
  if (d == Design::At10) {
    AtokWord kana = Word(u"", 17);
    kana.asKana = 1;
    // This byte marks the word that is expected with type 4; the other words of this design leave
    // it alone and are expected with type 1.
    kana.a = 0x40;
    AtokWord tou = Word(u"", 81, 5);
    tou.asKana = 0;
    return {{kKa, {Word(u"蚊", 17), Word(u"可", 30)}},
            {kKana, {kana, Word(u"仮名", 17)}},
            {kSakura, {Word(u"桜", 18, 0xC0)}},
            {kTou, {tou, Word(u"塔", 17)}}};
  }
  // In this design pos is the part-of-speech code itself: 14 yields 副詞 and 26 yields タ行五段, with
  // one record per word at most. Of the six words, 可 has no part of speech and 党 is deleted, so
  // four records remain.
  if (d == Design::Atok) {
    AtokWord ka = Word(u"蚊", 1);
    ka.comment = u"虫";
    AtokWord ka2 = Word(u"可", 1);
    ka2.grammarLen = 1;  // no part of speech: no record
    AtokWord kana = Word(u"", 14);
    kana.asKana = 1;
    kana.egiFlags = 0x20;
    // The deleted word stands first under its key, so the cursor has to step over a hidden word
    // before it shows anything for とう.
    AtokWord gone = Word(u"党", 1);
    gone.deleted = true;
    AtokWord tou = Word(u"", 26);
    tou.asKana = 0;
    return {{kKa, {ka, ka2}}, {kKana, {kana}}, {kSakura, {Word(u"桜", 2)}}, {kTou, {gone, tou}}};
  }
  // Shared by the designs from ATOK 12 to ATOK 20. The comment 虫 is handed to the writer for ATOK
  // 12 too, where the expected records show none.
  AtokWord ka = Word(u"蚊", 1);
  ka.comment = u"虫";
  AtokWord kana = Word(u"", 1);
  kana.asKana = 1;
  kana.egiFlags = 0x20;
  AtokWord gone = Word(u"党", 1);
  gone.deleted = true;
  AtokWord tou = Word(u"", 128, 5);
  tou.asKana = 0;
  return {{kKa, {ka, Word(u"可", 17)}},
          {kKana, {kana, Word(u"仮名", 1)}},
          {kSakura, {Word(u"桜", 2, 0xC0)}},
          {kTou, {gone, tou, Word(u"塔", 1)}}};
}

// One generation to test: the layout to write, the version text put into the header, and the type
// code that detection must derive from that text.
struct Gen {
  const char *name;
  Design design;
  const char *version;
  uint16_t code;
};

// Codes of numbered versions are 512 plus the number, so ATOK20 gives 532; plain ATOK is 672.
// Designs that span several versions appear with two of them. The file tests below pick entries 0,
// 3 and 5 by index, so inserting an entry before those changes which generation they open.
const Gen kGens[] = {
    {"At8", Design::At8, "ATOK8YOU", 520},   {"At9", Design::At8, "ATOK9", 521},
    {"At10", Design::At10, "ATOK10S", 522},  {"At12", Design::At12, "ATOK12", 524},
    {"At13", Design::At12, "ATOK13", 525},   {"At14", Design::At14, "ATOK14", 526},
    {"At17", Design::At14, "ATOK17", 529},   {"At18", Design::At18, "ATOK18", 530},
    {"At20", Design::At20, "ATOK20", 532},   {"At30", Design::At20, "ATOK30", 542},
    {"Current", Design::Atok, "ATOK", 672},
};

// Builds the file image for one generation. Four keys at the default of two per block fill two
// blocks; emptyFirst puts a block without keys ahead of them, which a search has to pass over.
foreign::Bytes Fixture(const Gen &g, size_t perBlock = 2, bool emptyFirst = false) {
  AtokOptions o;
  o.design = g.design;
  o.version = g.version;
  o.keysPerBlock = perBlock;
  o.emptyBlockFirst = emptyFirst;
  return foreign::WriteAtok(Keys(g.design), o);
}

// The list is in walk order: by reading, then by word within the key, then by part of speech
// within the word. Changing Keys() means changing this list in step.
std::vector<Rec> Expected(Design d) {
  // A word without a comment keeps none: 45 in every generation (the cursors of ATOK 8 to
  // 13 answer 47, which the access layer counts as no comment).
  const auto R = [](std::u16string r, std::u16string n, std::u16string h, uint16_t t) {
    return Rec{std::move(r), std::move(n), std::move(h), t, u"", QS_NoData};
  };
  if (d == Design::At8)
    return {R(u"か", u"蚊", u"一般名詞", 1),          R(u"か", u"可", u"名詞サ変", 1),
            R(u"か", u"可", u"形容動詞", 1),          R(u"かな", u"カナ", u"一般名詞", 4),
            R(u"かな", u"仮名", u"一般名詞", 1),      R(u"さくら", u"桜", u"固有人名", 1),
            R(u"さくら", u"桜", u"固有地名", 1),      R(u"とう", u"とう", u"タ行五段", 1),
            R(u"とう", u"塔", u"一般名詞", 1)};
  if (d == Design::Atok) {
    Rec ka = R(u"か", u"蚊", u"名詞", 1);
    ka.comment = u"虫";
    ka.commentStatus = 0;
    return {ka, R(u"かな", u"カナ", u"副詞", 4), R(u"さくら", u"桜", u"固有人姓", 1),
            R(u"とう", u"とう", u"タ行五段", 1)};
  }
  Rec ka = R(u"か", u"蚊", u"名詞", 1);
  // This comparison needs the enumerators of Design to rise with the generations. The newest
  // design has already returned above, so the test separates ATOK 14 to 20 from ATOK 10 and 12,
  // whose words come back without a comment.
  if (d >= Design::At14) {
    ka.comment = u"虫";
    ka.commentStatus = 0;
  }
  std::vector<Rec> v = {ka,
                        R(u"か", u"可", u"名詞", 1),
                        R(u"か", u"可", u"副詞", 1),
                        R(u"かな", u"カナ", u"名詞", 4),
                        R(u"かな", u"仮名", u"名詞", 1),
                        R(u"さくら", u"桜", u"固有人姓", 1),
                        R(u"さくら", u"桜", u"固有人名", 1),
                        R(u"とう", u"とう", u"タ行五段", 1),
                        R(u"とう", u"塔", u"名詞", 1)};
  return v;
}

// GoogleTest builds a new fixture object for each parameter of each test, so files written by one
// generation are not shared with another through this Dir.
class AtokGen : public ::testing::TestWithParam<Gen> {
 protected:
  Dir dir;
};

TEST_P(AtokGen, WalkFromAnEmptyReadingGivesEveryRecordAsWritten) {
  const Gen &g = GetParam();
  // With four keys these sizes give four blocks, two blocks and one block, so the walk crosses a
  // block border after each key, once in the middle, or not at all. The two-block round also
  // starts with an empty block.
  for (size_t perBlock : {size_t(1), size_t(2), size_t(4)}) {
    const std::string path = dir.Write("d.dic", Fixture(g, perBlock, perBlock == 2));
    EXPECT_EQ(QGetDicTypePlus(path.c_str()), g.code);
    QDALib *h = QDAOpenDictionary(path.c_str());
    ASSERT_NE(h, nullptr) << QDMGetStatus();
    EXPECT_EQ(QDAGetDicType(h), g.code);
    EXPECT_EQ(QDAGetSearchCount(h), 0);  // before any search
    QELStatus end = 0;
    EXPECT_EQ(WalkAll(h, &end), Expected(g.design)) << g.name << " " << perBlock;
    EXPECT_EQ(end, QS_Failed);  // past the last key
    // An unavailable count is reported as -1. That holds for words in all these generations and
    // for keys in the ATOK 8 design; the other designs report the four keys.
    EXPECT_EQ(QDAGetWordCount(h), -1);
    EXPECT_EQ(QDAGetKeyCount(h), g.design == Design::At8 ? -1 : 4);
    EXPECT_EQ(QDAPrevWord(h), QS_Failed);  // no backward walk
    EXPECT_EQ(QDAGetSearchCount(h), 0);
    // Closed inside the loop, because the next round writes a new image under the same file name.
    QDACloseDictionary(h);
  }
}

TEST_P(AtokGen, PositionsAtTheFirstKeyAtOrAfterTheReading) {
  const Gen &g = GetParam();
  const std::string path = dir.Write("d.dic", Fixture(g, 2, true));
  QDALib *h = QDAOpenDictionary(path.c_str());
  ASSERT_NE(h, nullptr);
  // The blocks hold nothing, then か and かな, then さくら and とう. A search for かに sorts after かな, the
  // end of its block, and so must move on to さくら instead of reporting a miss.
  const struct {
    std::u16string reading;
    QELStatus status;
    std::u16string key;
  } cases[] = {
      {u"かな", 0, u"かな"},      // a key
      {u"かに", 0, u"さくら"},    // after the last key of a block: the next block
      {u"あ", 0, u"か"},          // before the first key
      {u"か", 0, u"か"},          // a prefix of another key comes first
      {u"ん", QS_Failed, u""},    // after the last key
      {u"漢", QS_Failed, u""},    // no reading code
      {u"とう", 0, u"とう"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(QDAFindWord(h, W(c.reading)), c.status) << g.name;
    QELUniChar reading[65] = {};
    if (c.status == 0) {
      // Record numbers start at 1, so a positive count must be established before record 1 is
      // read. The null buffers with size 0 ask for the reading alone.
      ASSERT_GT(QDAGetSearchCount(h), 0);
      EXPECT_EQ(QDAGetWordData(h, 1, reading, 65, nullptr, 0, nullptr, 0), 0);
      EXPECT_EQ(S(reading), c.key) << g.name;
    } else {
      // The misses follow successful searches on the same handle, so this also checks that a
      // failed search drops the records of the one before.
      EXPECT_EQ(QDAGetSearchCount(h), 0);
    }
  }
  EXPECT_EQ(QDAFindWord(h, nullptr), QS_BadArgument);
  QDACloseDictionary(h);
}

// GoogleTest needs unique names made of letters, digits and underscores, which is why Gen has a
// name of its own: several entries share a design and could not be told apart by it.
INSTANTIATE_TEST_SUITE_P(Generations, AtokGen, ::testing::ValuesIn(kGens),
                         [](const ::testing::TestParamInfo<Gen> &i) { return std::string(i.param.name); });

TEST(AtokVersion, DetectionByTheTextAtOffsetEight) {
  // The version text must match in full: ATOK10 without its letter is unknown while ATOK10S and
  // ATOK10U are 522 and 523, and ATOK14 with a trailing blank is refused. ATOK11 has no code, and
  // 31 lies past the last numbered version.
  const struct {
    const char *magic;
    const char *version;
    uint16_t code;
  } cases[] = {
      {"DIC", "ATOK8", 520},  {"DIC", "ATOK8YOU", 520}, {"DIC", "ATOK9YOU", 521}, {"DIC", "ATOK10", 0},
      {"DIC", "ATOK10S", 522}, {"DIC", "ATOK10U", 523}, {"DIC", "ATOK11", 0},      {"DIC", "ATOK13", 525},
      {"DIC", "ATOK16", 528}, {"DIC", "ATOK19", 531},   {"DIC", "ATOK25", 537},    {"DIC", "ATOK30", 542},
      {"DIC", "ATOK31", 0},   {"DIC", "ATOK", 672},     {"DIC", "ATOK14 ", 0},     {"DIX", "ATOK14", 0},
  };
  for (const auto &c : cases) {
    // Zeroed anew for each case, so the copied text is terminated and nothing of a longer earlier
    // version is left behind it.
    uint8_t h[64] = {};
    std::memcpy(h, c.magic, 3);
    std::memcpy(h + 8, c.version, std::strlen(c.version));
    EXPECT_EQ(GetDicVersionAtok(h, 64), c.code) << c.version;
  }
  // No zero follows the text at offset 8, so the comparison has to stop by length. The valid
  // signature makes sure that the refusal comes from the version text. The second call offers 15
  // bytes, which leaves seven for that text.
  uint8_t unterminated[64];
  std::memset(unterminated, 'A', sizeof unterminated);
  std::memcpy(unterminated, "DIC", 4);
  EXPECT_EQ(GetDicVersionAtok(unterminated, 64), 0);
  EXPECT_EQ(GetDicVersionAtok(unterminated, 15), 0);
}

TEST(AtokVersion, RowUnscramblingRotatesEachWordRightByEightMinusItsPlace) {
  uint8_t unit[64] = {};
  // Row 0: w0 0x1234 (swapped), w1 0x8000 (right by 7), w7 0x0001 (right by 1).
  unit[0] = 0x12;
  unit[1] = 0x34;
  unit[2] = 0x80;
  unit[14] = 0x00;
  unit[15] = 0x01;
  unit[16] = 0xAB;  // row 1 w0
  unit[17] = 0xCD;
  // Words are taken high byte first, eight to a row of 16 bytes. A right turn by 8 swaps the
  // bytes, so 12 34 becomes 34 12; 0x8000 turned by 7 is 0x0100, stored as 01 00; 0x0001 turned by
  // 1 is 0x8000. The first word of row 1 is swapped again because the place count restarts with
  // each row.
  DecodeData(unit);
  EXPECT_EQ(unit[0], 0x34);
  EXPECT_EQ(unit[1], 0x12);
  EXPECT_EQ(unit[2], 0x01);
  EXPECT_EQ(unit[3], 0x00);
  EXPECT_EQ(unit[14], 0x80);
  EXPECT_EQ(unit[15], 0x00);
  EXPECT_EQ(unit[16], 0xCD);
  EXPECT_EQ(unit[17], 0xAB);
  // Encoding is the inverse of decoding, so the first and second word get back the bytes they
  // started with.
  EncodeData(unit);
  EXPECT_EQ(unit[0], 0x12);
  EXPECT_EQ(unit[2], 0x80);
}

TEST(AtokFile, UnknownGenerationsAndVersionsOfAnotherReaderAreRefused) {
  Dir dir;
  uint8_t raw[1024] = {};
  std::memcpy(raw, "DIC", 4);
  std::memcpy(raw + 8, "ATOK11", 6);
  const std::string p = dir.Write("x.dic", Bytes(raw, raw + sizeof raw));
  EXPECT_EQ(QGetDicTypePlus(p.c_str()), 0);
  EXPECT_EQ(QDAOpenDictionary(p.c_str()), nullptr);
  // A null handle carries no reason itself; the status of the failed open is fetched separately,
  // right after it.
  EXPECT_EQ(QDMGetStatus(), 31u);
  // A reader of one generation refuses a file of another.
  const std::string p14 = dir.Write("y.dic", Fixture(kGens[5]));
  // The constructor opens the file and cannot return a status, so the outcome has to be read with
  // GetStatus().
  QDAMethodAt12 at12(p14.c_str());
  EXPECT_EQ(at12.GetStatus(), uint32_t(QS_BadDictionary));
  QDAMethodAt14 at14(p14.c_str());
  EXPECT_EQ(at14.GetStatus(), 0u);
  // An open reader refuses a second file, even the one it already holds. The null path is checked
  // before that, as the next call on the same open reader gets QS_BadArgument.
  EXPECT_EQ(at14.OpenFile(p14.c_str()), QS_AlreadyMounted);
  EXPECT_EQ(at14.OpenFile(nullptr), QS_BadArgument);
  // This reader opens nothing, but it still tells a null path from a real one.
  QDAMethodAjd ajd;
  EXPECT_EQ(ajd.OpenFile(p14.c_str()), QS_NotImplemented);
  EXPECT_EQ(ajd.OpenFile(nullptr), QS_BadArgument);
}

TEST(AtokFile, HeaderPropertiesByGeneration) {
  Dir dir;
  // Entries 5, 3 and 0 are ATOK14, ATOK12 and ATOK8YOU, three header layouts that answer the same
  // property numbers.
  QDALib *h14 = QDAOpenDictionary(dir.Write("a.dic", Fixture(kGens[5])).c_str());
  QDALib *h12 = QDAOpenDictionary(dir.Write("b.dic", Fixture(kGens[3])).c_str());
  QDALib *h8 = QDAOpenDictionary(dir.Write("c.dic", Fixture(kGens[0])).c_str());
  ASSERT_TRUE(h14 && h12 && h8);
  QELUniChar text[65] = {};
  EXPECT_EQ(QDAGetDicProperty(h14, 3, text, 65), 0);  // scrambled big-endian UTF-16 comment
  EXPECT_EQ(S(text), u"コメント");
  EXPECT_EQ(QDAGetDicProperty(h12, 3, text, 65), 0);  // Shift_JIS comment
  EXPECT_EQ(S(text), u"comment");
  EXPECT_EQ(QDAGetDicProperty(h14, 2, text, 65), 0);
  EXPECT_EQ(S(text), u"テスト");
  EXPECT_EQ(QDAGetDicProperty(h8, 3, text, 65), 0);
  EXPECT_EQ(S(text), u"comment");
  char version[16] = {};
  EXPECT_EQ(QDAGetDicProperty(h8, 4, version, 16), 0);
  EXPECT_STREQ(version, "ATOK8YOU");
  // Text is cut to the buffer and still counts as success: four bytes hold ATO and the terminator.
  EXPECT_EQ(QDAGetDicProperty(h14, 4, version, 4), 0);
  EXPECT_STREQ(version, "ATO");
  uint16_t v16 = 0;
  uint32_t v32 = 0;
  EXPECT_EQ(QDAGetDicProperty(h14, 38, &v16, 2), 0);
  EXPECT_EQ(v16, 30);
  EXPECT_EQ(QDAGetDicProperty(h14, 34, &v32, 4), 0);
  EXPECT_EQ(v32, 1024u);
  EXPECT_EQ(QDAGetDicProperty(h14, 39, &v32, 4), 0);
  EXPECT_EQ(v32, 0x11111111u);
  // The caller's size selects the integer width. 0x11111111 is refused for two bytes instead of
  // being cut, while smaller values can be read that way; a size of 3 is no integer width and
  // fails as well.
  EXPECT_EQ(QDAGetDicProperty(h14, 39, &v16, 2), QS_Failed);  // does not fit 16 bits
  EXPECT_EQ(QDAGetDicProperty(h14, 27, &v16, 2), 0);
  EXPECT_EQ(v16, 128);
  EXPECT_EQ(QDAGetDicProperty(h12, 27, &v16, 2), 0);
  EXPECT_EQ(v16, 256);
  // The number of blocks: four keys at two per block.
  EXPECT_EQ(QDAGetDicProperty(h8, 51, &v16, 2), 0);
  EXPECT_EQ(v16, 2);  // blocks
  EXPECT_EQ(QDAGetDicProperty(h8, 44, &v16, 2), 0);
  EXPECT_EQ(v16, 16);
  EXPECT_EQ(QDAGetDicProperty(h8, 44, &v16, 3), QS_Failed);
  EXPECT_EQ(QDAGetDicProperty(h8, 99, &v16, 2), QS_Failed);
  EXPECT_EQ(QDAGetDicProperty(h8, 2, nullptr, 2), QS_BadArgument);
  QDACloseDictionary(h14);
  QDACloseDictionary(h12);
  QDACloseDictionary(h8);
}

// ---- cursors

std::vector<int> Codes(QWTray &tray) {
  uint8_t codes[8] = {};
  const uint16_t n = tray.GetHinshi(codes);
  return std::vector<int>(codes, codes + n);
}

// Picks the cursor class that matches the layout. Where a class takes a version constant, it gets
// the first version of that design.
std::unique_ptr<QWTray> Tray(Design d) {
  switch (d) {
    case Design::At8: return std::make_unique<QWTrayAt8>();
    case Design::At10: return std::make_unique<QWTrayAt10>();
    case Design::At12: return std::make_unique<QWTrayAt12>(QDA_ATOK12);
    case Design::At14: return std::make_unique<QWTrayAt14>(QDA_ATOK14);
    case Design::At18: return std::make_unique<QWTrayAt18>(QDA_ATOK18);
    case Design::At20: return std::make_unique<QWTrayAt20>(QDA_ATOK20);
    default: return std::make_unique<QWTrayAtok>();
  }
}

TEST(AtokCursor, PartOfSpeechCodesByGeneration) {
  // Several cases repeat one byte across generations to pin where a code appears: 225 is empty in
  // ATOK 14 and 70 in ATOK 18, 226 is empty in ATOK 18 and 74 in ATOK 20, and 242 is empty in ATOK
  // 12 and 68 in ATOK 14. Detail 11 under 128 moves from 31 to 71 in ATOK 20.
  const struct {
    Design d;
    uint8_t pos;
    int detail;
    std::vector<int> codes;
  } cases[] = {
      {Design::At14, 2, 0xC0, {2, 3}},
      {Design::At14, 100, 0x43, {21, 22, 35}},
      {Design::At12, 100, 0xB0, {10, 39}},
      {Design::At10, 67, 0xB0, {21}},  // nibble 11 adds nothing in ATOK 10
      {Design::At10, 68, 0x40, {22, 35}},
      {Design::At14, 128, 11, {31}},
      {Design::At18, 128, 11, {31}},
      {Design::At20, 128, 11, {71}},
      {Design::At20, 128, 13, {73}},
      {Design::At10, 81, 12, {23}},
      {Design::At14, 225, -1, {}},
      {Design::At18, 225, -1, {70}},
      {Design::At18, 226, -1, {}},
      {Design::At20, 226, -1, {74}},
      {Design::At12, 242, -1, {}},
      {Design::At12, 247, -1, {}},
      {Design::At14, 242, -1, {68}},
      {Design::At14, 247, -1, {45}},
      {Design::At14, 240, 15, {49}},
      {Design::At14, 241, 14, {58}},
      {Design::At14, 17, -1, {1, 14}},
      {Design::At14, 99, -1, {}},
      {Design::Atok, 55, -1, {55}},
  };
  for (const auto &c : cases) {
    AtokWord w = Word(u"語", c.pos, c.detail);
    const Bytes data = foreign::AtokKeyData({kKa, {w}}, c.d);
    auto tray = Tray(c.d);
    // The cursor takes the reading as a zero-terminated string, apart from the word data, which
    // has an explicit length.
    const uint8_t key[] = {0xB6, 0};
    ASSERT_EQ(tray->Init(key, data.data(), uint32_t(data.size())), 0);
    // Holds for the cases without codes too: a word whose part of speech is unknown is still a
    // word, it merely yields no code.
    ASSERT_TRUE(tray->IsExist());
    EXPECT_EQ(Codes(*tray), c.codes) << int(c.d) << " " << int(c.pos) << " " << c.detail;
  }
}

TEST(AtokCursor, Atok8CodesByKindAndByte) {
  // The kind in control decides how pos is read: 0x0F gives codes 2, 3, 4 and 5 under kind 2, but
  // 6, 30 and 32 under kind 3. Kind 0 gives the noun code 1 here, and a pos without a meaning in
  // its kind, such as 0x00 under kind 1, gives no codes.
  const struct {
    uint8_t control, pos;
    std::vector<int> codes;
  } cases[] = {
      {0x10, 0, {1}},          {0x11, 0x10, {29}},          {0x11, 0x2E, {25}},  {0x11, 0x30, {27}},
      {0x11, 0x00, {}},        {0x12, 0x0F, {2, 3, 4, 5}},  {0x12, 0x50, {31}},  {0x12, 0x85, {9}},
      {0x12, 0x80, {}},        {0x12, 0xC3, {5}},           {0x13, 0x07, {29, 30, 32}},
      {0x13, 0x0F, {6, 30, 32}}, {0x13, 0x58, {1, 33, 15}},
  };
  for (const auto &c : cases) {
    AtokWord w;
    w.sjis = "\x89\xE1";
    w.control = c.control;
    w.pos = c.pos;
    const Bytes data = foreign::AtokKeyData({kKa, {w}}, Design::At8);
    QWTrayAt8 tray;
    const uint8_t key[] = {0xB6, 0};
    ASSERT_EQ(tray.Init(key, data.data(), uint32_t(data.size())), 0);
    EXPECT_EQ(Codes(tray), c.codes) << int(c.control) << " " << int(c.pos);
  }
}

TEST(AtokCursor, NamesOutsideTheTablesAnswerOneAndAnEmptyName) {
  QWTrayAt14 later;
  QWTrayAt8 at8;
  // Filled with nonzero values, so that the zero checked after the failed call proves the name was
  // emptied and not left as it was.
  uint16_t name[16] = {1, 1};
  EXPECT_EQ(later.GetHinshiStr(75, name, 16), QS_Failed);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(later.GetHinshiStr(74, name, 16), 0);
  EXPECT_EQ(S(name), u"短縮読み");
  // Each cursor has its own table: 33 is the last code with a name in ATOK 8, 74 in the ATOK 14
  // cursor. Code 0 has no name either.
  EXPECT_EQ(at8.GetHinshiStr(34, name, 16), QS_Failed);
  EXPECT_EQ(at8.GetHinshiStr(33, name, 16), 0);
  EXPECT_EQ(S(name), u"副詞");
  EXPECT_EQ(later.GetHinshiStr(0, name, 16), QS_Failed);
  // The cast picks the UTF-16 overload; a bare nullptr would fit the Shift_JIS one equally well
  // and not compile.
  EXPECT_EQ(later.GetHinshiStr(1, static_cast<uint16_t *>(nullptr), 16), QS_BadArgument);
  EXPECT_EQ(later.GetHinshiStr(14, name, 2), 0);  // truncated to the buffer
  EXPECT_EQ(S(name), u"副");
}

TEST(AtokCursor, DeletionTablesHideWords) {
  // Builds one key with up to three words, marks the given ones as deleted, and returns the
  // notations the cursor still shows, joined in order. Deleting the first of three thus gives 二三.
  const auto shown = [](std::vector<bool> deleted) {
    AtokKey k{kKa, {}};
    for (size_t i = 0; i < deleted.size(); ++i) {
      AtokWord w = Word(std::u16string(1, u"一二三"[i]), 1);
      w.deleted = deleted[i];
      k.words.push_back(w);
    }
    const Bytes data = foreign::AtokKeyData(k, Design::At14);
    QWTrayAt14 tray;
    const uint8_t key[] = {0xB6, 0};
    EXPECT_EQ(tray.Init(key, data.data(), uint32_t(data.size())), 0);
    std::u16string out;
    // The guard bounds the loop, so a cursor that fails to reach its end makes the comparison fail
    // instead of hanging the test.
    for (int guard = 0; tray.IsExist() && guard < 10; ++guard) {
      uint16_t n[8] = {};
      tray.GetHyokiStr(n, 8);
      out += S(n);
      if (tray.NextWord()) break;
    }
    return out;
  };
  EXPECT_EQ(shown({true, false, false}), u"二三");
  EXPECT_EQ(shown({false, true, false}), u"一三");
  EXPECT_EQ(shown({false, false, true}), u"一二");
  // With all the words deleted Init still succeeds; the key is merely empty, and IsExist() is
  // false from the start.
  EXPECT_EQ(shown({true, true, true}), u"");
  EXPECT_EQ(shown({true, true, false}), u"三");
}

TEST(AtokCursor, CommentsOnlyFromAtok14OnAndTheirShiftJisForm) {
  AtokWord w = Word(u"蚊", 1);
  w.comment = u"虫";
  const uint8_t key[] = {0xB6, 0};
  for (Design d : {Design::At12, Design::At14, Design::At20, Design::Atok}) {
    const Bytes data = foreign::AtokKeyData({kKa, {w}}, d);
    auto tray = Tray(d);
    ASSERT_EQ(tray->Init(key, data.data(), uint32_t(data.size())), 0);
    uint16_t c[8] = {};
    uint8_t b[8] = {};
    // The word given to the writer has a comment here as well, so the answer is about the
    // generation and not about a missing text.
    if (d == Design::At12) {
      EXPECT_EQ(tray->GetCommentStr(c, 8), QS_NotImplemented);
    } else {
      EXPECT_EQ(tray->GetCommentStr(c, 8), 0);
      EXPECT_EQ(S(c), u"虫");
      // The buffer type selects the encoding: 16-bit units receive UTF-16, bytes receive
      // Shift_JIS, where 虫 is 92 8E.
      EXPECT_EQ(tray->GetCommentStr(b, 8), 0);
      EXPECT_STREQ(reinterpret_cast<char *>(b), "\x92\x8E");
    }
    // Arguments are checked before the generation is, so ATOK 12 also answers QS_BadArgument here
    // and not QS_NotImplemented.
    EXPECT_EQ(tray->GetCommentStr(static_cast<uint16_t *>(nullptr), 8), QS_BadArgument);
    EXPECT_EQ(tray->GetCommentStr(c, 0), QS_BadArgument);
    uint8_t sj[8] = {};
    EXPECT_EQ(tray->GetHyokiStr(sj, 8), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(sj), "\x89\xE1");
    // The reading is stored in half width as B6 but handed out as full-width hiragana, two bytes
    // in Shift_JIS.
    EXPECT_EQ(tray->GetYomiStr(sj, 8), 0);
    EXPECT_STREQ(reinterpret_cast<char *>(sj), "\x82\xA9");  // か
  }
}

TEST(AtokCursor, Atok8And10HaveNoComments) {
  // Neither cursor is given a key: the answer depends on the generation alone, after the check of
  // the buffer and its size.
  QWTrayAt8 at8;
  QWTrayAt10 at10;
  uint16_t c[4];
  uint8_t b[4];
  EXPECT_EQ(at8.GetCommentStr(c, 4), QS_NotImplemented);
  EXPECT_EQ(at8.GetCommentStr(b, 4), QS_NotImplemented);
  EXPECT_EQ(at10.GetCommentStr(c, 4), QS_NotImplemented);
  EXPECT_EQ(at10.GetCommentStr(b, 0), QS_BadArgument);
}

TEST(AtokCursor, WordTypesFromTheGrammarFlags) {
  const uint8_t key[] = {0xB6, 0};
  // Flag 0x20 wins over 0x80, as 0xA0 still gives type 4; without either flag the type is 512.
  const struct {
    Design d;
    uint8_t flags;
    uint16_t type;
  } cases[] = {{Design::At14, 0x80, 1}, {Design::At14, 0x20, 4}, {Design::At14, 0xA0, 4}, {Design::At14, 0x00, 512}};
  for (const auto &c : cases) {
    AtokWord w = Word(u"蚊", 1);
    w.egiFlags = c.flags;
    const Bytes data = foreign::AtokKeyData({kKa, {w}}, c.d);
    auto tray = Tray(c.d);
    ASSERT_EQ(tray->Init(key, data.data(), uint32_t(data.size())), 0);
    EXPECT_EQ(tray->GetWordType(), c.type) << int(c.flags);
  }
  // For ATOK 8 the type sits in the bits above the kind: 0x10 is type 1, 0x18 is type 4 and the
  // remaining values fall to 512. Bit 4 tells by itself whether the word has the field that
  // GetYorei returns, so 0x14 has one.
  const struct {
    uint8_t control;
    uint16_t type;
  } at8[] = {{0x10, 1}, {0x18, 4}, {0x14, 512}, {0x00, 512}};
  for (const auto &c : at8) {
    AtokWord w;
    w.sjis = "\x89\xE1";
    w.control = c.control;
    const Bytes data = foreign::AtokKeyData({kKa, {w}}, Design::At8);
    QWTrayAt8 tray;
    ASSERT_EQ(tray.Init(key, data.data(), uint32_t(data.size())), 0);
    EXPECT_EQ(tray.GetWordType(), c.type) << int(c.control);
    uint16_t len = 0;
    EXPECT_EQ(tray.GetYorei(&len) != nullptr, (c.control & 4) != 0);
  }
}

TEST(AtokCursor, ShortWordDataIsRefusedOrEndsTheKey) {
  const uint8_t key[] = {0xB6, 0};
  const Bytes data = foreign::AtokKeyData({kKa, {Word(u"蚊", 17), Word(u"可", 17)}}, Design::At10);
  QWTrayAt10 t10;
  // One byte short is enough for the ATOK 10 cursor to refuse the key as a whole, although its
  // first word is complete.
  EXPECT_EQ(t10.Init(key, data.data(), uint32_t(data.size() - 1)), QS_Failed);
  const Bytes d14 = foreign::AtokKeyData({kKa, {Word(u"蚊", 1), Word(u"可", 1)}}, Design::At14);
  // Tries each length from empty to one byte short. Init may refuse or the key may end early, so
  // no exact count is demanded, just that two stored words do not become more.
  for (size_t cut = 0; cut < d14.size(); ++cut) {
    QWTrayAt14 t;
    const QELStatus st = t.Init(key, d14.data(), uint32_t(cut));
    int words = 0;
    for (int guard = 0; !st && t.IsExist() && guard < 10; ++guard) {
      uint16_t n[8];
      t.GetHyokiStr(n, 8);
      ++words;
      if (t.NextWord()) break;
    }
    EXPECT_LE(words, 2) << cut;
  }
}

}  // namespace
