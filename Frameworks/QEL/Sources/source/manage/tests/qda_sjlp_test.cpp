// SJLP user dictionaries: the import walk through the exported interface, the conversion
// searches and existence check of the reader, its properties and refresh, and an SJLP file
// mounted in a context's dictionary manager.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QELDicMgr.h"
#include "qda_testutil.h"
#include "qdalib.h"
#include "qelcdic.h"
#include "qelrec.h"
#include "qelsharemgr.h"
#include "qsjlp.h"

namespace t_manage_qda_sjlp_test {

using namespace qdatest;
using foreign::SjlpDivision;
using foreign::SjlpKey;
using foreign::SjlpWord;
using foreign::Yms;

// Joins separately built records into the data of one key, in the order given.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// か: a word and a word of the second kind; かな: the reading as hiragana and katakana;
// かわ: a code-41 word with its second byte and a code-47 word with a sub-code; ようれい:
// a usage example only; あいう: a division record and the reading in half width.
std::vector<SjlpKey> Keys() {
  // The number after the data is the key's word count, 8 in total. あいう counts 1 although it has
  // two records, because its division record is not a word. It is listed last here, yet the walk
  // reports it first.
  return {
      {Yms(u"か"), Cat({SjlpWord(1, "\x89\xE1", {37}), SjlpWord(2, "\x89\xC2", {25})}), 2},
      {Yms(u"かな"), Cat({SjlpWord(1, "\xF1", {37}), SjlpWord(1, "\xF2", {37})}), 2},
      {Yms(u"かわ"), Cat({SjlpWord(1, "\x90\xEC", {41 | 0x40, 8}), SjlpWord(1, "\x89\xCD", {47 | 0x40, 0x04})}), 2},
      {Yms(u"ようれい"), SjlpWord(4, "\x97\x70\x97\xE1", {}), 1},
      {Yms(u"あいう"), Cat({SjlpDivision(2), SjlpWord(1, "\xF3", {37})}), 1},
  };
}

// The type separates the record kinds: 1 for words, 4 for the second kind, 128 for a usage example
// and 256 for a division. The division after two characters is shown as あい／う.
std::vector<Rec> Expected() {
  const auto R = [](std::u16string r, std::u16string n, std::u16string h, uint16_t t) {
    return Rec{std::move(r), std::move(n), std::move(h), t, u"", QS_NoData};
  };
  return {R(u"あいう", u"あい／う", u"【区切り】", 256), R(u"あいう", u"ｱｲｳ", u"名詞", 1),
          R(u"か", u"蚊", u"名詞", 1),                  R(u"か", u"可", u"サ変名詞", 4),
          R(u"かな", u"かな", u"名詞", 1),              R(u"かな", u"カナ", u"名詞", 1),
          R(u"かわ", u"川", u"冠数詞", 1)  ,            R(u"かわ", u"河", u"地名", 1),
          R(u"ようれい", u"用例", u"【用例】", 128)};
}

// How the same five keys are laid out in the file. The tests expect identical answers for each
// shape, so a difference points at block or tail handling.
struct Shape {
  size_t perBlock;
  bool tails;
};

class SjlpShapes : public ::testing::TestWithParam<Shape> {
 protected:
  std::string Write() {
    foreign::SjlpOptions o;
    o.keysPerBlock = GetParam().perBlock;
    o.tails = GetParam().tails;
    return dir.Write("u.dic", foreign::WriteSjlp(Keys(), o));
  }
  Dir dir;
};

TEST_P(SjlpShapes, ImportWalkListsEveryRecordWithoutComments) {
  const std::string path = Write();
  EXPECT_EQ(QGetDicTypePlus(path.c_str()), 258);
  QDALib *h = QDAOpenDictionary(path.c_str());
  ASSERT_NE(h, nullptr);
  QELStatus end = 0;
  EXPECT_EQ(WalkAll(h, &end), Expected());
  EXPECT_EQ(end, QS_NotFound);
  // Five keys but eight words, while the walk above gave nine records: the division record is left
  // out of the count.
  EXPECT_EQ(QDAGetKeyCount(h), 5);
  EXPECT_EQ(QDAGetWordCount(h), 8);
  // Backwards from かわ, across blocks, to the first key.
  ASSERT_EQ(QDAFindWord(h, W(u"かわ")), 0);
  for (std::u16string key : {u"かな", u"か", u"あいう"}) {
    ASSERT_EQ(QDAPrevWord(h), 0);
    QELUniChar r[65];
    EXPECT_EQ(QDAGetWordData(h, 1, r, 65, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(S(r), key);
  }
  // Stepping back from the first key fails and also clears the current records, as the count of 0
  // shows.
  EXPECT_EQ(QDAPrevWord(h), QS_NotFound);
  EXPECT_EQ(QDAGetSearchCount(h), 0);
  // A reading that is no key lands on the next; one below the first element has no block.
  EXPECT_EQ(QDAFindWord(h, W(u"かに")), 0);
  QELUniChar r[65];
  EXPECT_EQ(QDAGetWordData(h, 1, r, 65, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(S(r), u"かわ");
  // を sorts after わ, so no key starting with か is left and the search moves on to ようれい.
  EXPECT_EQ(QDAFindWord(h, W(u"かを")), 0);
  EXPECT_EQ(QDAGetWordData(h, 1, r, 65, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(S(r), u"ようれい");
  EXPECT_EQ(QDAFindWord(h, W(u"ぁ")), QS_Failed);
  QDACloseDictionary(h);
}

TEST_P(SjlpShapes, ExistenceCheckAndCommonPrefixSearch) {
  QDAMethodSjlp sjlp(Write().c_str());
  ASSERT_EQ(sjlp.GetStatus(), 0u);
  // A longer key takes precedence: か is itself a key, but かな continues it, so the answer is
  // QS_LongerKey. QS_Success means that a key equals the reading or is a prefix of it and nothing
  // continues it; QS_NotFound means neither.
  const struct {
    std::u16string reading;
    QELStatus status;
  } checks[] = {
      {u"か", QS_LongerKey},    // かな and かわ begin with it
      {u"かなり", QS_Success},  // か and かな are prefixes
      {u"かな", QS_Success},
      {u"かに", QS_Success},    // か
      {u"あい", QS_LongerKey},  // inside the tail of あいう
      {u"よ", QS_LongerKey},    // the next block's first key begins with it
      {u"ようれいだ", QS_Success},
      {u"ん", QS_NotFound},
  };
  for (const auto &c : checks) EXPECT_EQ(sjlp.FindCheck(3, W(c.reading)), c.status) << GetParam().perBlock << " " << c.reading.size();
  // The mode is checked as well as the pointer: 1 is valid for FindRecords but not for this check.
  EXPECT_EQ(sjlp.FindCheck(1, W(u"か")), QS_BadArgument);
  EXPECT_EQ(sjlp.FindCheck(3, nullptr), QS_BadArgument);

  // The caller owns the list. Kind 3 collects the words of the keys that are prefixes of the
  // reading, here か and かな: one word from the first and two from the second.
  std::unique_ptr<QRecList> list(sjlp.FindRecords(3, W(u"かなり")));
  ASSERT_NE(list, nullptr);
  std::vector<std::u16string> got;
  for (uint32_t n = 1; n <= list->GetCount(); ++n) {
    uint16_t buf[16] = {};
    const int len = list->GetRecord(int(n))->HyokiToWcs(buf, 16);
    got.emplace_back(reinterpret_cast<const char16_t *>(buf), size_t(len > 0 ? len : 0));
  }
  // Sorted so that the comparison is about which words are found and not about their order in the
  // list.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::u16string>{u"かな", u"カナ", u"蚊"}));  // the second kind is no word
}

TEST_P(SjlpShapes, ConversionSearchesSkipKeysWithoutWords) {
  QDAMethodSjlp sjlp(Write().c_str());
  ASSERT_EQ(sjlp.GetStatus(), 0u);
  const auto key = [](QRecList *l) {
    return std::u16string(reinterpret_cast<const char16_t *>(l->GetKeyW()), l->GetKeyLen());
  };
  // Kind 1 wants the exact key and kind 2 collects the keys that begin with the reading: か gives
  // 蚊, two words of かな and two of かわ, five in all. Kind 6 takes the key itself, or the first one
  // for an empty reading; 7 takes the following and 8 the preceding key. ようれい has a usage example
  // but no word, so it counts as not found.
  const struct {
    uint16_t kind;
    std::u16string reading;
    QELStatus status;
    uint32_t count;
    std::u16string key;  // kinds 6-8: the key found
  } cases[] = {
      {1, u"か", 0, 1, u"か"},     {1, u"かに", QS_NotFound, 0, u""}, {1, u"ようれい", QS_NotFound, 0, u""},
      {2, u"か", 0, 5, u"か"},     {2, u"よ", QS_NotFound, 0, u""},    {6, u"", 0, 1, u"あいう"},
      {6, u"かわ", 0, 2, u"かわ"}, {6, u"ようれい", QS_NotFound, 0, u""}, {7, u"か", 0, 2, u"かな"},
      {7, u"かわ", QS_NotFound, 0, u""}, {8, u"ようれい", 0, 2, u"かわ"}, {8, u"か", 0, 1, u"あいう"},
      {8, u"あいう", QS_NotFound, 0, u""}, {5, u"か", QS_BadMode, 0, u""},
  };
  for (const auto &c : cases) {
    std::unique_ptr<QRecList> list(sjlp.FindRecords(c.kind, W(c.reading)));
    if (c.status) {
      EXPECT_EQ(list, nullptr) << c.kind;
      // A null list does not say why; the reader keeps the reason, which separates a miss from the
      // unsupported kind 5.
      EXPECT_EQ(sjlp.GetStatus(), uint32_t(c.status)) << c.kind;
      continue;
    }
    ASSERT_NE(list, nullptr) << c.kind << " " << GetParam().perBlock;
    EXPECT_EQ(list->GetCount(), c.count) << c.kind;
    if (c.kind >= 6) {
      EXPECT_EQ(key(list.get()), c.key) << c.kind;
    }
  }
}

// For five keys these sizes mean five, three, two, three and one blocks, so both the single-key
// block and the single-block file are covered.
INSTANTIATE_TEST_SUITE_P(Blocks, SjlpShapes,
                         ::testing::Values(Shape{1, true}, Shape{2, true}, Shape{3, true}, Shape{2, false},
                                           Shape{5, false}));

TEST(Sjlp, PartOfSpeechMapping) {
  // Bit 0x40 in the first byte announces sub-code bytes. A known one changes the result, as 41
  // with 8 gives name 49 instead of 7; an unknown one, such as 7 after 41 or 99 after 47, falls
  // back to the plain code. The bytes 0x82 0x04 give 260, which is 2 * 128 + 4 with seven bits
  // taken from each.
  const struct {
    Bytes pos;
    uint16_t name;
    uint8_t code;
    uint16_t word;
  } cases[] = {
      {{1}, 18, 36, 0},          {{4}, 52, 42, 0},          {{8}, 20, 1, 0},           {{16}, 26, 9, 0},
      {{24}, 30, 21, 0},         {{25}, 2, 49, 0},          {{30}, 8, 0, 0},           {{41}, 7, 89, 0},
      {{41 | 0x40, 8}, 49, 91, 0}, {{41 | 0x40, 7}, 7, 89, 0}, {{47}, 1, 48, 0},        {{48 | 0x40, 5}, 33, 65, 5},
      {{49 | 0x40, 0x80, 0x7A}, 44, 55, 777},               {{50 | 0x40, 0x82, 0x04}, 42, 65, 260},
      {{47 | 0x40, 99}, 1, 48, 0}, {{57}, 15, 100, 0},       {{60}, 1, 0, 0},           {{0x80 | 53}, 12, 86, 0},
  };
  for (const auto &c : cases) {
    // The length goes along because the code may span one to three bytes.
    EXPECT_EQ(GetHinNum(c.pos.data(), int(c.pos.size())), c.name) << int(c.pos[0]);
    uint8_t code = 0;
    uint16_t word = 0;
    SjlpToQelHinGI(c.pos.data(), int(c.pos.size()), &code, &word);
    EXPECT_EQ(code, c.code) << int(c.pos[0]);
    EXPECT_EQ(word, c.word) << int(c.pos[0]);
  }
  uint16_t name[16];
  // 53 is the last number with a name; 0 and 54 lie just outside the table.
  EXPECT_EQ(GetHinStr(53, name, 16), 0);
  EXPECT_EQ(S(name), u"カ変動詞");
  EXPECT_EQ(GetHinStr(54, name, 16), QS_Failed);
  EXPECT_EQ(GetHinStr(0, name, 16), QS_Failed);
}

TEST(Sjlp, ConversionRecordsCarryThePartOfSpeechByte) {
  Dir dir;
  // き / こ / other endings of codes 34-36, and a record without a part of speech.
  const std::string path = dir.Write(
      "u.dic", foreign::WriteSjlp({{Yms(u"き"), SjlpWord(1, "\xF1", {34})},
                                   {Yms(u"こ"), SjlpWord(1, "\xF1", {35})},
                                   {Yms(u"くる"), SjlpWord(1, "\xF1", {36})},
                                   {Yms(u"な"), SjlpWord(0x81, "\xF1", {8})},
                                   {Yms(u"ね"), SjlpWord(1, "\xF1", {48 | 0x40, 5})}}));
  QDAMethodSjlp sjlp(path.c_str());
  ASSERT_EQ(sjlp.GetStatus(), 0u);
  // The expected bytes are the mapped code, followed by the word number if there is one. For ね the
  // mapping gives 65 and 5: the code gets its high bit set, then come four bytes with seven bits
  // each, whose high bit means that more follow, so 5 ends up in the last.
  const struct {
    std::u16string reading;
    Bytes gi;
  } cases[] = {{u"き", {31}}, {u"こ", {33}}, {u"くる", {32}}, {u"な", {}}, {u"ね", {65 | 0x80, 0x80, 0x80, 0x80, 5}}};
  for (const auto &c : cases) {
    std::unique_ptr<QRecList> list(sjlp.FindRecords(1, W(c.reading)));
    ASSERT_NE(list, nullptr);
    QRecord *r = list->GetRecord(1);
    ASSERT_NE(r, nullptr);
    uint8_t gi[16] = {};
    const QELStatus st = r->GetRecInfo(QRI_Grm, gi, 16);
    EXPECT_EQ(st, c.gi.empty() ? QS_NoData : QS_Success);  // part-of-speech byte 0 reads as none
    // The length is asked separately and starts at 0, so for な the comparison is between two empty
    // strings.
    uint16_t len = 0;
    r->GetRecInfo(QRI_GrmLen, &len, 2);
    EXPECT_EQ(Bytes(gi, gi + len), c.gi);
    EXPECT_EQ(r->GetWordType(), 1);
    uint32_t id = 0;
    r->GetRecInfo(QRI_WordId, &id, 4);
    // The mask leaves the top byte of the id out of the comparison.
    EXPECT_EQ(id & 0xFFFFFF, 0x102030u);  // the attribute bytes stand for the word id
  }
}

TEST(Sjlp, PropertiesFromTheHeader) {
  Dir dir;
  const std::string path = dir.Write("u.dic", foreign::WriteSjlp(Keys()));
  QDALib *h = QDAOpenDictionary(path.c_str());
  ASSERT_NE(h, nullptr);
  char magic[16];
  EXPECT_EQ(QDAGetDicProperty(h, 1, magic, 16), 0);
  // Compared with an explicit length, so the check does not depend on a terminator after the 15
  // characters.
  EXPECT_EQ(std::string(magic, 15), "$OXTA_USER_DICT");
  QELUniChar name[33];
  EXPECT_EQ(QDAGetDicProperty(h, 2, name, 33), 0);
  EXPECT_EQ(S(name), u"テスト");
  EXPECT_EQ(QDAGetDicProperty(h, 3, name, 33), 0);
  EXPECT_EQ(S(name), u"(c) test");
  uint16_t v16 = 0;
  uint32_t v32 = 0;
  // Numbers 18 and 19 are the five keys and eight words of Keys(), the same figures the count
  // functions report. The size in each row is the width with which the value is read.
  const struct {
    uint16_t id;
    int size;
    uint32_t value;
  } ints[] = {{6, 2, 7}, {7, 2, 3}, {16, 2, 4}, {18, 4, 5}, {19, 4, 8}, {22, 4, 256}, {23, 4, 0}, {26, 2, 64}, {29, 2, 4}};
  for (const auto &c : ints) {
    if (c.size == 2) {
      EXPECT_EQ(QDAGetDicProperty(h, c.id, &v16, 2), 0) << c.id;
      EXPECT_EQ(v16, c.value) << c.id;
    } else {
      EXPECT_EQ(QDAGetDicProperty(h, c.id, &v32, 4), 0) << c.id;
      EXPECT_EQ(v32, c.value) << c.id;
    }
  }
  // Nothing is shortened to fit: the value 8 would go into two bytes, but the property is four
  // bytes wide and the call is refused.
  EXPECT_EQ(QDAGetDicProperty(h, 19, &v16, 2), QS_BufferTooSmall);
  EXPECT_EQ(QDAGetDicProperty(h, 2, name, 8), QS_BufferTooSmall);
  EXPECT_EQ(QDAGetDicProperty(h, 99, &v32, 4), QS_NoData);
  EXPECT_EQ(QDAGetDicProperty(h, 19, nullptr, 4), QS_BadArgument);
  EXPECT_EQ(QDAGetDicProperty(h, 19, &v32, 0), QS_BadArgument);
  QDACloseDictionary(h);
}

TEST(Sjlp, RefreshRereadsAChangedFileAndDropsItsBlocks) {
  Dir dir;
  const std::string path = dir.Write("u.dic", foreign::WriteSjlp(Keys()));
  QSjlpDic dic(path.c_str());
  ASSERT_EQ(dic.GetStatus(), 0u);
  uint32_t words = 0;
  // Searched before the file changes, so that the same question after the refresh shows whether
  // old blocks are still in use.
  EXPECT_EQ(dic.FindCheck(3, W(u"さくら")), QS_NotFound);
  // Refreshing an unchanged file succeeds and leaves the data as it is, however often it is
  // repeated.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dic.RefreshDataOfMemory(), 0);
    EXPECT_EQ(dic.GetProperty(19, &words, 4), 0);
    EXPECT_EQ(words, 8u);
  }
  std::vector<SjlpKey> more = Keys();
  more.push_back({Yms(u"さくら"), SjlpWord(1, "\x8D\xF7", {37})});
  dir.Write("u.dic", foreign::WriteSjlp(more));
  // The access time is left alone, and the modification time is set 100 seconds ahead. A rewrite
  // within the resolution of the file clock could otherwise leave the time as it was and hide the
  // change.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  times[1].tv_sec = ::time(nullptr) + 100;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(dic.RefreshDataOfMemory(), 0);
  EXPECT_EQ(dic.GetProperty(19, &words, 4), 0);
  EXPECT_EQ(words, 9u);
  // Nine words alone would prove just that the header was read again; finding さくら proves that the
  // key data was too.
  EXPECT_EQ(dic.FindCheck(3, W(u"さくら")), QS_Success);
  EXPECT_EQ(dic.RefreshDataOfMemory(), 0);  // unchanged since
  // A file that turns into garbage: the reader keeps what it had.
  dir.Write("u.dic", Bytes(300, 0xEE));
  times[1].tv_sec += 100;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // The refresh reports the failure but does not replace the loaded state, so the count is still
  // nine and the reader still belongs to its path.
  EXPECT_NE(dic.RefreshDataOfMemory(), 0);
  EXPECT_EQ(dic.GetProperty(19, &words, 4), 0);
  EXPECT_EQ(words, 9u);
  EXPECT_EQ(dic.IsMatch(path.c_str()), 1);
  EXPECT_EQ(dic.IsMatch((path + "x").c_str()), 0);
}

TEST(SjlpMount, ContextDictionaryManagerSearchesTheMountedFile) {
  Dir dir;
  QRegisterSjlpDic();
  const std::string path = dir.Write("u.dic", foreign::WriteSjlp(Keys()));
  const std::string other = dir.Write("v.dic", foreign::WriteSjlp(Keys()));
  // Declared outside the inner block, so the registry outlives both managers, which must let go of
  // their readers while it is still installed.
  QShareMgr registry;
  QSetShareMgr(&registry);
  {
    QDicMgr a, b;
    ASSERT_EQ(a.MountDic(path.c_str(), 0), 0);
    ASSERT_EQ(b.MountDic(path.c_str(), 0), 0);
    // One manager takes a single SJLP file in this place, even though the other one has a
    // different path. The refused mount leaves no connection behind, as the registry check below
    // shows.
    EXPECT_EQ(a.MountDic(other.c_str(), 0), QS_AlreadyMounted);
    EXPECT_EQ(a.GetDicType(path.c_str()), 258);
    EXPECT_GT(registry.IsConnect(path.c_str()), 0);
    EXPECT_EQ(registry.IsConnect(other.c_str()), 0);
    EXPECT_EQ(a.CountDic(0), 1);
    // The last argument is the length of the reading in characters.
    EXPECT_EQ(a.FindCheckByYomi(QDicMgr::F_DIC, 3, W(u"か"), 1), QS_LongerKey);
    EXPECT_EQ(a.FindCheckByYomi(QDicMgr::F_DIC, 3, W(u"かなり"), 3), QS_Success);
    EXPECT_EQ(a.FindCheckByYomi(QDicMgr::F_MAIN, 3, W(u"か"), 1), QS_NotFound);  // not the main dictionary
    QRecList list;
    EXPECT_EQ(a.SearchByYomi(QDicMgr::F_DIC, 3, W(u"かなり"), 3, 0xFFFF, list), 0);
    // 蚊, かな and カナ, the same three words the reader itself finds for this reading.
    EXPECT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(a.RefreshDataOfMemory(), 0);
    a.TempCloseDictionaries();
    EXPECT_EQ(a.FindCheckByYomi(QDicMgr::F_DIC, 3, W(u"か"), 1), QS_LongerKey);  // reopens itself
    // Unmounting in a gives up its own hold; b shares the file through the registry and must still
    // be able to search it.
    EXPECT_EQ(a.UnmountDic(path.c_str(), 0), 0);
    EXPECT_EQ(a.CountDic(0), 0);
    EXPECT_EQ(b.FindCheckByYomi(QDicMgr::F_DIC, 3, W(u"か"), 1), QS_LongerKey);  // still held by b
  }
  // Both managers are gone by now, and with them the last hold on the file.
  EXPECT_EQ(registry.IsConnect(path.c_str()), 0);
  QSetShareMgr(nullptr);
  // Without a registry the manager owns the reader.
  QDicMgr c;
  ASSERT_EQ(c.MountDic(path.c_str(), 0), 0);
  EXPECT_EQ(c.GetDicType(path.c_str()), 258);
  QRecList list;
  EXPECT_EQ(c.SearchByYomi(QDicMgr::F_DIC, 1, W(u"かな"), 2, 0xFFFF, list), 0);
  EXPECT_EQ(list.GetCount(), 2u);
  // Just the signature with its terminator: enough to look like an SJLP file, but with no header
  // after it. The mount has to fail and leave the manager with no dictionary.
  const std::string broken = dir.Write("w.dic", Bytes{'$', 'O', 'X', 'T', 'A', '_', 'U', 'S', 'E', 'R', '_', 'D', 'I', 'C', 'T', 0});
  QDicMgr d;
  EXPECT_NE(d.MountDic(broken.c_str(), 0), 0);
  EXPECT_EQ(d.CountDic(0), 0);
}

}  // namespace
