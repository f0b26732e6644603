// The dictionary-manager interface through the shared library: a user dictionary's words
// registered, walked, read back, re-commented, cleared and repaired; one handle per path;
// damaged files; new dictionaries' defaults; bulk loading through a word tray; every word
// read in one pass against the walk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QEL.h"
#include "dm_api_util.h"

namespace t_include_dicmgr_api_test {

using namespace dmapi;

// Scratch directory of a test, removed with the object. The tests make dictionaries under it,
// close them and open them again by path, so what they read back has been through the file. Being
// declared in this namespace, the class hides dmapi::TempDir, which the using-directive makes
// visible only as if from the enclosing namespace.
class TempDir {
 public:
  // mkdtemp replaces the X characters in place, hence the writable copy with its own zero at the
  // end. If it fails, m_path stays empty. The environment variable is set for the whole process;
  // as the fixture holds this object as a member, that happens before SetUp calls QDMInit.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qeldm.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) m_path = buf.data();
    ::setenv("ZORIVANE2_HOME", m_path.c_str(), 1);
  }
  ~TempDir() {
    // The overload with an error code reports a failed removal without throwing, which matters
    // inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  // Joins without checking that anything exists. An empty name gives the directory itself with a
  // trailing slash.
  std::string Path(const std::string &name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// One word as the walk reads it back.
struct Word {
  // All texts are UTF-16 copies that outlive the record list they came from. An empty comment here
  // can also mean that the word has none.
  U16 reading, notation, label, date, comment;
  uint16_t type = 0;
};

// Reads the words of a found list, which are numbered from 1. The list stays the caller's to
// release. A read that fails is reported, but the loop goes on, so the result keeps one entry per
// word.
std::vector<Word> Words(QRecList *list) {
  std::vector<Word> out;
  for (uint16_t i = 1; i <= QDMGetWordCount(list); ++i) {
    QELUniChar r[65] = {}, n[67] = {}, l[16] = {}, d[16] = {}, c[65] = {};
    EXPECT_EQ(QS_Success, QDMGetWordData(list, i, r, 65, n, 67, l, 16, d, 16));
    // The status is ignored on purpose: a word need not have a comment, and c was zeroed
    // beforehand, so such a word reads as an empty text.
    QDMGetWordComment(list, i, c, 65);
    out.push_back({S(r), S(n), S(l), S(d), S(c), QDMGetWordType(list, i)});
  }
  return out;
}

// Every word of the mask by walking from the start: reading -> words.
std::map<U16, std::vector<Word>> Walk(QDictionary *dic, uint32_t mask) {
  std::map<U16, std::vector<Word>> out;
  QELUniChar key[65] = {};
  QRecList *list = QDMFindWordW(dic, mask, key);
  // Two ends are possible: a null list when no key follows, or a list without words when the first
  // search matches nothing.
  while (list && QDMGetWordCount(list)) {
    // key works in both directions: the search writes the key it found there, and QDMNextWordW
    // goes on from that value. Changing it inside the loop would move the walk.
    out[S(key)] = Words(list);
    QDMReleaseFoundRecord(list);
    list = QDMNextWordW(dic, mask, key);
  }
  // Needed for the list without words, which ends the loop unreleased. After the last key the
  // pointer is null.
  QDMReleaseFoundRecord(list);
  return out;
}

// Item 7 of a record is its 32-bit id. If the read fails, the failure is reported and 0 comes
// back.
uint32_t WordId(QRecList *list, uint16_t n) {
  uint32_t id = 0;
  EXPECT_EQ(QS_Success, QDMGetRecordData(list, n, 7, &id, 4));
  return id;
}

// Starts and finishes the dictionary manager around each test. m_dir is destroyed with the
// fixture, after TearDown, so the files are still there while QDMFinish runs.
class DicMgrApi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QS_Success, QDMInit()); }
  void TearDown() override { QDMFinish(); }
  // Returns an open handle that the caller must close. This function returns a value and so cannot
  // use ASSERT; callers check for null themselves before going on.
  QDictionary *NewUser(const std::string &name) {
    QDictionary *dic = QDMCreateDictionary(m_dir.Path(name).c_str(), QDT_User);
    EXPECT_NE(nullptr, dic) << QDMGetStatus();
    return dic;
  }
  TempDir m_dir;
};

TEST_F(DicMgrApi, UserWordsRoundTripThroughTheWalk) {
  const std::string path = m_dir.Path("user.dic");
  QDictionary *dic = NewUser("user.dic");
  ASSERT_NE(nullptr, dic);
  EXPECT_EQ(QDT_User, QDMGetDicType(path.c_str()));
  EXPECT_EQ(QS_Success, QDMRegisterWord2(dic, 1, W(u"かき"), W(u"柿"), W(u"名詞"), W(u"秋の果物")));
  EXPECT_EQ(QS_Success, QDMRegisterWord2(dic, 1, W(u"かき"), W(u"牡蠣"), W(u"名詞"), W(u"海の幸")));
  EXPECT_EQ(QS_Success, QDMRegisterWord2(dic, 4, W(u"かく"), W(u"書く"), W(u"カ行五段"), nullptr));
  // Refused although no comment is given this time: reading, notation and part of speech decide
  // whether a word is already there, and the comment does not count.
  EXPECT_EQ(QS_Duplicate, QDMRegisterWord2(dic, 1, W(u"かき"), W(u"柿"), W(u"名詞"), nullptr));
  EXPECT_EQ(QS_Success, QDMCloseDictionary(dic));

  dic = QDMOpenDictionary(path.c_str());
  ASSERT_NE(nullptr, dic) << QDMGetStatus();
  // 0x7FF sets bits 0 to 10, which takes in every type used in this file, from 1 up to 512.
  auto all = Walk(dic, 0x7FF);
  // The map is by reading: three words under two keys.
  ASSERT_EQ(2u, all.size());
  const std::vector<Word> &kaki = all[u"かき"];
  ASSERT_EQ(2u, kaki.size());
  // Looking words up by notation keeps the checks free of the order in which words of one key come
  // back.
  std::map<U16, Word> byNotation;
  for (const Word &w : kaki) byNotation[w.notation] = w;
  EXPECT_EQ(u"名詞", byNotation[u"柿"].label);
  EXPECT_EQ(u"秋の果物", byNotation[u"柿"].comment);
  EXPECT_EQ(u"海の幸", byNotation[u"牡蠣"].comment);
  EXPECT_EQ(1, byNotation[u"柿"].type);
  for (const Word &w : kaki) {
    ASSERT_EQ(14u, w.date.size());  // year to second, local time
    EXPECT_EQ(w.date.find_first_not_of(u"0123456789"), U16::npos);
    EXPECT_TRUE(w.date.compare(0, 2, u"20") == 0);
  }
  ASSERT_EQ(1u, all[u"かく"].size());
  EXPECT_EQ(u"【カ行五段】", all[u"かく"][0].label);  // type 4 in brackets
  EXPECT_EQ(4, all[u"かく"][0].type);

  // The walk by type: type 4 alone skips the key かき.
  auto auto4 = Walk(dic, 4);
  ASSERT_EQ(1u, auto4.size());
  EXPECT_EQ(1u, auto4.count(u"かく"));

  // A new comment keeps the word's id; the same comment changes nothing.
  QRecList *list = QDMFindRecordsW(dic, 1, W(u"かき"));
  ASSERT_NE(nullptr, list);
  std::map<U16, uint32_t> ids;
  for (uint16_t i = 1; i <= QDMCountFoundRecord(list); ++i) {
    QELUniChar n[65] = {};
    // Item 5 is the notation. The ids are kept by notation because the record numbers may differ
    // after the comments change.
    QDMGetRecordData(list, i, 5, n, 65);
    ids[S(n)] = WordId(list, i);
  }
  QDMReleaseFoundRecord(list);
  EXPECT_EQ(QS_Duplicate, QDMReplaceWordComment(dic, 1, W(u"かき"), W(u"柿"), W(u"名詞"), W(u"秋の果物")));
  EXPECT_EQ(QS_Success, QDMReplaceWordComment(dic, 1, W(u"かき"), W(u"柿"), W(u"名詞"), W(u"甘い")));
  // A null comment takes the old one away; the word itself stays.
  EXPECT_EQ(QS_Success, QDMReplaceWordComment(dic, 1, W(u"かき"), W(u"牡蠣"), W(u"名詞"), nullptr));
  EXPECT_EQ(QS_NotFound, QDMReplaceWordComment(dic, 1, W(u"かき"), W(u"下記"), W(u"名詞"), W(u"x")));
  list = QDMFindRecordsW(dic, 1, W(u"かき"));
  ASSERT_NE(nullptr, list);
  std::map<U16, Word> after;
  for (const Word &w : Words(list)) after[w.notation] = w;
  for (uint16_t i = 1; i <= QDMCountFoundRecord(list); ++i) {
    QELUniChar n[65] = {};
    QDMGetRecordData(list, i, 5, n, 65);
    // The same id before and after shows that the comment was changed on the existing word, not by
    // storing a new word with a fresh id.
    EXPECT_EQ(ids[S(n)], WordId(list, i)) << "id of " << i;
  }
  QDMReleaseFoundRecord(list);
  EXPECT_EQ(u"甘い", after[u"柿"].comment);
  EXPECT_EQ(u"", after[u"牡蠣"].comment);
  EXPECT_EQ(3, QDMCountRecord(dic));  // the replacements took no record more
  EXPECT_EQ(QS_Success, QDMCloseDictionary(dic));
}

TEST_F(DicMgrApi, RegistrationRefusesWhatThePartRefuses) {
  QDictionary *dic = NewUser("user.dic");
  ASSERT_NE(nullptr, dic);
  // One character more than the 64 that fit, with the zero, into the 65-unit buffers used for
  // reading words back.
  const U16 long65(65, u'あ');
  struct Case {
    uint32_t flags;
    U16 reading, notation, hinshi, comment;
    QELStatus expect;
  } cases[] = {
      {1, u"", u"亜", u"名詞", u"", QS_NoReading},
      {1, long65, u"亜", u"名詞", u"", QS_ReadingTooLong},
      {1, u"あ", u"", u"名詞", u"", QS_NoNotation},
      {1, u"あ", long65, u"名詞", u"", QS_NotationTooLong},
      {1, u"あ", u"亜", u"名詞", long65, QS_CommentTooLong},
      {1, u"あ", u"亜", u"未知の品詞", u"", QS_BadPartOfSpeech},
      {0x10, u"あ", u"亜", u"名詞", u"", QS_BadArgument},
      {0x40, u"あ", u"亜", u"名詞", u"", QS_BadArgument},
  };
  // All cases run on the same dictionary, so the count of 0 after the loop shows that none of the
  // refused calls left a record behind.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expect);
    EXPECT_EQ(c.expect, QDMRegisterWord2(dic, c.flags, W(c.reading), W(c.notation), W(c.hinshi), W(c.comment)));
  }
  EXPECT_EQ(QS_BadArgument, QDMRegisterWord2(nullptr, 1, W(u"あ"), W(u"亜"), W(u"名詞"), nullptr));
  EXPECT_EQ(0, QDMCountRecord(dic));
  QDMCloseDictionary(dic);
}

TEST_F(DicMgrApi, SuppressionTextsAndTheVoicedU) {
  QDictionary *dic = NewUser("user.dic");
  ASSERT_NE(nullptr, dic);
  // う + U+309B is stored as ゔ.
  EXPECT_EQ(QS_Success, QDMRegisterWord(dic, 1, W(u"う\u309Bぁ"), W(u"ヴァ"), W(u"名詞")));
  EXPECT_EQ(0, QDMCmpYomi(W(u"う\u309Bぁ"), W(u"ゔぁ")));
  // The answer is a sign. あ is the start of あい and counts as smaller, while い is greater than あい
  // by its first character, whatever the lengths.
  EXPECT_EQ(-1, QDMCmpYomi(W(u"あ"), W(u"あい")));
  EXPECT_EQ(1, QDMCmpYomi(W(u"い"), W(u"あい")));
  // 抑制語 turns flags 1 into a type-2 word of code 228, flags 4 into type 8.
  EXPECT_EQ(QS_Success, QDMRegisterWord(dic, 1, W(u"はし"), W(u"端"), W(u"抑制語")));
  EXPECT_EQ(QS_Success, QDMRegisterWord(dic, 4, W(u"はし"), W(u"箸"), W(u"抑制単語")));
  // Both spellings of the label, 抑制語 and 抑制単語, read back as 抑制語. What tells the two words apart is
  // the type, and type 8 shows its label in brackets as type 4 does.
  auto all = Walk(dic, 0x7FF);
  ASSERT_EQ(1u, all[u"ゔぁ"].size());
  EXPECT_EQ(u"ヴァ", all[u"ゔぁ"][0].notation);
  std::map<U16, Word> hashi;
  for (const Word &w : all[u"はし"]) hashi[w.notation] = w;
  EXPECT_EQ(2, hashi[u"端"].type);
  EXPECT_EQ(u"抑制語", hashi[u"端"].label);
  EXPECT_EQ(8, hashi[u"箸"].type);
  EXPECT_EQ(u"【抑制語】", hashi[u"箸"].label);
  // Unregistration by the type's own label.
  EXPECT_EQ(QS_Success, QDMUnregisterWord(dic, 2, W(u"はし"), W(u"端"), W(u"抑制語")));
  // The second call proves that the first one removed the word.
  EXPECT_EQ(QS_NotFound, QDMUnregisterWord(dic, 2, W(u"はし"), W(u"端"), W(u"抑制語")));
  // Without a part of speech the call is refused, and the word survives: the next line still finds
  // and removes it, using the spelling with U+309B.
  EXPECT_EQ(QS_BadPartOfSpeech, QDMUnregisterWord(dic, 1, W(u"ゔぁ"), W(u"ヴァ"), nullptr));
  EXPECT_EQ(QS_Success, QDMUnregisterWord(dic, 1, W(u"う\u309Bぁ"), W(u"ヴァ"), W(u"名詞")));
  QDMCloseDictionary(dic);
}

TEST_F(DicMgrApi, WalkPastTheEnd) {
  QDictionary *dic = NewUser("user.dic");
  ASSERT_NE(nullptr, dic);
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 1, W(u"あめ"), W(u"雨"), W(u"名詞")));
  // The search begins at the key given and goes upwards. ん sorts after あめ, the one word stored, so
  // nothing is left to find.
  QELUniChar key[65] = {u'ん', 0};
  QRecList *list = QDMFindWordW(dic, 0x7FF, key);
  ASSERT_NE(nullptr, list);  // a list without words
  EXPECT_EQ(0, QDMGetWordCount(list));
  EXPECT_EQ(QS_NotFound, (QELStatus)QDMGetStatus());
  QDMReleaseFoundRecord(list);
  QELUniChar last[65] = {u'あ', u'め', 0};
  // Unlike QDMFindWordW, the calls for the next and previous key answer null when there is nothing
  // further, so a caller has to handle both forms of "no more".
  EXPECT_EQ(nullptr, QDMNextWordW(dic, 0x7FF, last));
  QELUniChar prev[65] = {u'あ', u'め', 0};
  EXPECT_EQ(nullptr, QDMPrevWordW(dic, 0x7FF, prev));
  // A mask of 0 selects no type and gives null, not the list without words seen above.
  EXPECT_EQ(nullptr, QDMFindWordW(dic, 0, key));
  EXPECT_EQ(nullptr, QDMFindWordW(nullptr, 1, key));
  QDMCloseDictionary(dic);
}

// The tray load of the Part: かき 柿, かき 牡蠣, かく 書く with more = 1, 1, 0.
TEST_F(DicMgrApi, TrayLoadNumbersAGroupSixteenApart) {
  const std::string path = m_dir.Path("expert.dic");
  QDictionary *dic = QDMCreateDictionary(path.c_str(), QDT_Expert);
  ASSERT_NE(nullptr, dic) << QDMGetStatus();
  char name[49] = {};
  // The call is told 48 of the 49 bytes, so the last zero stays in place whatever the length of
  // the name.
  EXPECT_EQ(QS_Success, QDMGetDictionaryProperty(dic, 2, name, 48));
  EXPECT_STREQ("ZORIVANE EXPERT DIC", name);
  QWordTray *tray = QDMCreateWordTray();
  ASSERT_NE(nullptr, tray);
  EXPECT_EQ(QS_Success, QDMRegisterWords(dic, tray, 1, 512, W(u"かき"), W(u"柿"), W(u"名詞")));
  EXPECT_EQ(QS_Success, QDMRegisterWords2(dic, tray, 1, 512, W(u"かき"), W(u"牡蠣"), W(u"名詞"), W(u"貝")));
  EXPECT_EQ(QS_Success, QDMRegisterWords(dic, tray, 0, 512, W(u"かく"), W(u"書く"), W(u"カ行五段")));
  // An unknown part of speech is refused even in the middle of bulk loading; the words loaded
  // before it are read back below.
  EXPECT_EQ(QS_BadPartOfSpeech, QDMRegisterWords(dic, tray, 0, 512, W(u"かこ"), W(u"過去"), W(u"未知")));
  // The tray is released while its dictionary is still open.
  EXPECT_EQ(QS_Success, QDMReleaseWordTray(tray));
  QDMCloseDictionary(dic);

  dic = QDMOpenDictionary(path.c_str());
  ASSERT_NE(nullptr, dic) << QDMGetStatus();
  // The words found with this 1 read back as type 512, so do not take the argument for a filter
  // that shuts out expert words.
  QRecList *kaki = QDMFindRecordsW(dic, 1, W(u"かき"));
  ASSERT_NE(nullptr, kaki);
  ASSERT_EQ(2, QDMCountFoundRecord(kaki));
  // Only the low 24 bits of the ids are compared. The set sorts them, so last minus first is the
  // distance in whatever order the words came: 0x20 and 0x30 would give 16. Two equal ids would
  // collapse into one element and give 0.
  std::set<uint32_t> ids = {WordId(kaki, 1) & 0xFFFFFF, WordId(kaki, 2) & 0xFFFFFF};
  EXPECT_EQ(16u, *ids.rbegin() - *ids.begin());
  std::vector<Word> words = Words(kaki);
  for (const Word &w : words) {
    EXPECT_EQ(512, w.type);
    EXPECT_EQ(u"名詞", w.label);
    EXPECT_EQ(u"", w.date);  // bulk loading writes no time
  }
  QDMReleaseFoundRecord(kaki);
  QRecList *kaku = QDMFindRecordsW(dic, 1, W(u"かく"));
  ASSERT_NE(nullptr, kaku);
  ASSERT_EQ(1, QDMCountFoundRecord(kaku));
  EXPECT_FALSE(ids.count(WordId(kaku, 1) & 0xFFFFFF));  // a new group starts above
  EXPECT_EQ(u"カ行五段", Words(kaku)[0].label);
  QDMReleaseFoundRecord(kaku);
  QDMCloseDictionary(dic);
}

TEST_F(DicMgrApi, ClearWordsByMask) {
  QDictionary *dic = NewUser("user.dic");
  ASSERT_NE(nullptr, dic);
  // One word for each type the test clears or keeps. あか carries types 2 and 4, so clearing type 4
  // has to take one word of a key and leave the other.
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 1, W(u"あお"), W(u"青"), W(u"名詞")));
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 2, W(u"あか"), W(u"赤"), W(u"名詞")));
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 4, W(u"あか"), W(u"垢"), W(u"名詞")));
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 8, W(u"あき"), W(u"秋"), W(u"名詞")));
  // A clause boundary has no part of speech; its notation marks the cut with ／. It reads back as
  // type 256.
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, kQDMWordBoundary, W(u"あきた"), W(u"あき／た"), W(u"")));
  // Walks the dictionary afresh at each call. A multiset keeps repeated types, so a word too many
  // would show up.
  auto types = [&] {
    std::multiset<uint16_t> out;
    for (auto &[key, words] : Walk(dic, 0x7FF))
      for (const Word &w : words) out.insert(w.type);
    return out;
  };
  EXPECT_EQ((std::multiset<uint16_t>{1, 2, 4, 8, 256}), types());
  // Of the four kinds in this mask the dictionary holds just the boundary, so 256 is what
  // disappears.
  EXPECT_EQ(QS_Success, QDMClearWords(dic, kQDMWordLearning | kQDMWordBoundary | kQDMWordLikelihood | kQDMWordUsage));
  EXPECT_EQ((std::multiset<uint16_t>{1, 2, 4, 8}), types());
  EXPECT_EQ(QS_Success, QDMClearWords(dic, 4));
  EXPECT_EQ((std::multiset<uint16_t>{1, 2, 8}), types());
  EXPECT_EQ(QS_Success, QDMClearWords(dic, 2));
  EXPECT_EQ(QS_Success, QDMClearWords(dic, 8));
  EXPECT_EQ((std::multiset<uint16_t>{1}), types());
  // Type 1 cannot be cleared in bulk, and an empty mask is refused with a different status.
  EXPECT_EQ(QS_BadPartOfSpeech, QDMClearWords(dic, 1));
  EXPECT_EQ(QS_BadArgument, QDMClearWords(dic, 0));
  QDMCloseDictionary(dic);

  QDictionary *expert = QDMCreateDictionary(m_dir.Path("e.dic").c_str(), QDT_Expert);
  ASSERT_NE(nullptr, expert);
  QDMCloseDictionary(expert);
  expert = QDMOpenDictionary(m_dir.Path("e.dic").c_str());
  ASSERT_NE(nullptr, expert) << QDMGetStatus();
  EXPECT_EQ(QS_Failed, QDMClearWords(expert, kQDMWordLearning));  // of no user dictionary
  QDMCloseDictionary(expert);
}

TEST_F(DicMgrApi, OnePathOneHandle) {
  const std::string path = m_dir.Path("user.dic");
  QDictionary *made = NewUser("user.dic");
  ASSERT_NE(nullptr, made);
  QDictionary *again = QDMOpenDictionary(path.c_str());
  // The same pointer, not a second object: opening a path that is already open adds a reference to
  // the handle, and each open or create needs its own close.
  EXPECT_EQ(made, again);
  EXPECT_EQ(QS_Success, QDMCloseDictionary(again));
  // One reference is left: the handle still works.
  EXPECT_EQ(QS_Success, QDMRegisterWord(made, 1, W(u"そら"), W(u"空"), W(u"名詞")));
  EXPECT_EQ(1, QDMCountRecord(made));
  EXPECT_EQ(QS_Success, QDMCloseDictionary(made));
  // Freed at the second close: a new open makes a new object that sees the word.
  QDictionary *third = QDMOpenDictionary(path.c_str());
  ASSERT_NE(nullptr, third);
  EXPECT_EQ(1, QDMCountRecord(third));
  // A file that is open is not created anew under its handle.
  EXPECT_EQ(nullptr, QDMCreateDictionary(path.c_str(), QDT_User));
  EXPECT_EQ(QS_Success, QDMCloseDictionary(third));
}

TEST_F(DicMgrApi, DamagedFileGivesItsStatusThenAGoodFileOpens) {
  const std::string path = m_dir.Path("user.dic");
  QDictionary *dic = NewUser("user.dic");
  ASSERT_NE(nullptr, dic);
  // The handle has to be closed before the file is damaged: while it is open, opening the path
  // would return that same handle and never look at the file.
  QDMCloseDictionary(dic);
  std::vector<char> good;
  {
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(good.size(), 256u);
  // The header names a body far past the end of the file.
  std::vector<char> bad(good.begin(), good.begin() + 300);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bad.data(), static_cast<std::streamsize>(bad.size()));
  }
  EXPECT_EQ(nullptr, QDMOpenDictionary(path.c_str()));
  const uint32_t status = QDMGetStatus();
  EXPECT_NE(0u, status);
  EXPECT_EQ(nullptr, QDMOpenDictionary(path.c_str()));  // nothing was kept of the failure
  EXPECT_EQ(status, QDMGetStatus());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(good.data(), static_cast<std::streamsize>(good.size()));
  }
  dic = QDMOpenDictionary(path.c_str());
  ASSERT_NE(nullptr, dic) << QDMGetStatus();
  // A successful open also resets the status that the failed attempts left behind.
  EXPECT_EQ(0u, QDMGetStatus());
  QDMCloseDictionary(dic);

  // Unknown kinds: no file, an NLP user dictionary.
  EXPECT_EQ(nullptr, QDMOpenDictionary(m_dir.Path("none.dic").c_str()));
  EXPECT_EQ(uint32_t(QS_BadDictionary), QDMGetStatus());
  std::vector<char> nlpUser(256, 0);
  // Just the 15 characters of the mark are set; the rest of the 256-byte header stays zero. That
  // is enough for the kind to be recognised, but such a dictionary still cannot be opened.
  std::memcpy(nlpUser.data(), "$OXTA_NLP_UDIC$", 15);
  {
    std::ofstream out(m_dir.Path("nlp.dic"), std::ios::binary);
    out.write(nlpUser.data(), 256);
  }
  EXPECT_EQ(QDT_NlpUser, QDMGetDicType(m_dir.Path("nlp.dic").c_str()));
  EXPECT_EQ(nullptr, QDMOpenDictionary(m_dir.Path("nlp.dic").c_str()));
  EXPECT_EQ(uint32_t(QS_BadDictionary), QDMGetStatus());
}

TEST_F(DicMgrApi, ExpertsWithTheSamePathSumShareANumber) {
  // "ab" and "ba" have the same byte sum.
  const std::string a = m_dir.Path("ab.dic"), b = m_dir.Path("ba.dic");
  unsigned sum = 0;
  // Adds 1 for every byte, so the length of the path counts too. "ab" gives 98 + 99 = 197 and "ba"
  // gives 99 + 98, the same; the rest of the two paths is identical.
  for (unsigned char c : a) sum += c + 1u;
  uint8_t ids[2][4] = {};
  int i = 0;
  for (const std::string &p : {a, b}) {
    QDictionary *dic = QDMCreateDictionary(p.c_str(), QDT_Expert);
    ASSERT_NE(nullptr, dic);
    EXPECT_EQ(QS_Success, QDMGetDictionaryProperty(dic, 14, ids[i++], 4));
    QDMCloseDictionary(dic);
  }
  EXPECT_EQ(2, ids[0][0]);
  // The number falls between 64 and 127. A sum of 1000, for example, leaves 40 after division by
  // 64 and gives 104.
  EXPECT_EQ(64 + sum % 64, ids[0][1]);
  EXPECT_EQ(ids[0][1], ids[1][1]);
  QDictionary *user = NewUser("u.dic");
  ASSERT_NE(nullptr, user);
  uint8_t uid[4] = {};
  EXPECT_EQ(QS_Success, QDMGetDictionaryProperty(user, 14, uid, 4));
  EXPECT_EQ(3, uid[0]);
  // A user dictionary has the fixed number 2 here, which lies outside the range derived from the
  // path.
  EXPECT_EQ(2, uid[1]);
  char version[9] = {}, date[9] = {};
  EXPECT_EQ(QS_Success, QDMGetDictionaryProperty(user, 4, version, 8));
  EXPECT_STREQ("19.0.0", version);
  EXPECT_EQ(QS_Success, QDMGetDictionaryProperty(user, 5, date, 8));
  // The date fills all 8 bytes, and the ninth byte of the array, zeroed above, ends the string.
  EXPECT_EQ(8u, std::strlen(date));
  QDMCloseDictionary(user);
}

TEST_F(DicMgrApi, PlainWrappersAnswerTheirStatuses) {
  // The two answers differ by the mode: a mode of 0 already fails as an argument, and any real
  // mode would be unsupported.
  EXPECT_EQ(QS_NotSupported, QDMChmodDictionary("/x", 0644));
  EXPECT_EQ(QS_Failed, QDMChmodDictionary("/x", 0));
  // Counting in a missing dictionary gives -1, while counting a missing found list two lines below
  // gives 0.
  EXPECT_EQ(-1, QDMCountKey(nullptr));
  EXPECT_EQ(-1, QDMCountRecord(nullptr));
  EXPECT_EQ(0, QDMCountFoundRecord(nullptr));
  // Closing null counts as success, so clean-up code need not test the handle first.
  EXPECT_EQ(QS_Success, QDMCloseDictionary(nullptr));
  EXPECT_EQ(QS_BadArgument, QDMReorganizeDictionary(nullptr));
  EXPECT_EQ(QS_BadArgument, QDMCheckIndex(nullptr));
  EXPECT_EQ(QS_Failed, QDMMoveDictionary(nullptr, "x"));
  EXPECT_EQ(0, QDMGetDicType(nullptr));

  QDictionary *dic = NewUser("a.dic");
  ASSERT_NE(nullptr, dic);
  // Closed first, so that the copy is made from a file no handle is working on.
  QDMCloseDictionary(dic);
  const std::string a = m_dir.Path("a.dic"), b = m_dir.Path("b.dic"), c = m_dir.Path("c.dic");
  EXPECT_EQ(QS_Success, QDMCopyDictionary(a.c_str(), b.c_str()));
  EXPECT_EQ(QS_Success, QDMMoveDictionary(b.c_str(), c.c_str()));
  EXPECT_EQ(QDT_User, QDMGetDicType(c.c_str()));
  EXPECT_EQ(QS_Success, QDMDeleteDictionary(c.c_str()));
  // A path without a file has type 0, which confirms the deletion.
  EXPECT_EQ(0, QDMGetDicType(c.c_str()));

  // Folders are not enumerated on this platform: the list comes back empty, with its status.
  QDictList *list = QDMCreateDicIdList(m_dir.Path("").c_str());
  ASSERT_NE(nullptr, list);
  // The list is not null although the status reports a problem, so callers cannot judge this call
  // by its pointer. The list still has to be destroyed.
  EXPECT_NE(0u, QDMGetStatus());
  EXPECT_EQ(nullptr, QDMGetDicId(list, 0));
  EXPECT_EQ(nullptr, QDMGetDicId(list, -1));
  EXPECT_EQ(nullptr, QDMGetDicId(nullptr, 0));
  EXPECT_EQ(0, QDMGetDicIdNum(nullptr));
  EXPECT_EQ(0, QDMGetDictionaryType(nullptr));
  char name[8];
  EXPECT_EQ(QS_Failed, QDMGetDictionaryName(nullptr, name, sizeof name));
  EXPECT_EQ(QS_Success, QDMDestroyDicIdList(list));
}

// Repair keeps the words of types 1, 2, 4, 8 and the boundaries; it drops 64 and 128.
TEST_F(DicMgrApi, RepairKeepsWordsAndBoundaries) {
  const std::string from = m_dir.Path("old.dic"), to = m_dir.Path("new.dic");
  QDictionary *dic = NewUser("old.dic");
  ASSERT_NE(nullptr, dic);
  const uint32_t types[] = {1, 2, 4, 8};
  std::multiset<std::pair<U16, U16>> expect;
  for (int i = 0; i < 60; ++i) {
    // The three characters act as the digits of i, so all 60 readings differ. For i = 57 they are
    // く (57 % 10 = 7), さ (5 % 5 = 0) and ち (57 / 50 = 1), giving くさち with type 2, since 57 % 4 =
    // 1. i = 7 gives くさた, which differs in the last character alone.
    const U16 reading = {u"あいうえおかきくけこ"[i % 10], u"さしすせそ"[i / 10 % 5], u"たちつてと"[i / 50]};
    const U16 notation = {char16_t(0x4E00 + i), u'字'};
    ASSERT_EQ(QS_Success, QDMRegisterWord(dic, types[i % 4], W(reading), W(notation), W(u"名詞")));
    expect.insert({reading, notation});
  }
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, kQDMWordBoundary, W(u"あめが"), W(u"あめ／が"), W(u"")));
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, kQDMWordBoundary, W(u"かさを"), W(u"かさ／を"), W(u"")));
  // Raw records of types 64 and 128 with a grammar byte: the repair leaves them.
  const uint8_t yms[] = {0x05, 0x08, 0};  // reading codes of the key
  // Codes 6 and 7 stand for the types 1 << 6 = 64 and 1 << 7 = 128.
  for (uint8_t code : {6, 7}) {
    const uint8_t rec[] = {2, 0x6C, 0x34, 0x00, 0x10, uint8_t(0x70 + code), 0x80, code, 0x21, 0xFF};
    // Added as raw bytes because registering a word with flags 0x40 is refused, as the
    // registration test above shows.
    ASSERT_EQ(QS_Success, QDMAddRecord(dic, yms, rec, sizeof rec));
  }
  uint32_t next = 0;
  // Property 17 is noted before closing; the repaired file must carry the same value.
  QDMGetDictionaryProperty(dic, 17, &next, 4);
  QDMCloseDictionary(dic);

  // Works from path to path and leaves the old file in place, which the last part of the test
  // needs.
  ASSERT_EQ(QS_Success, QDMReorganizeDictionary2(from.c_str(), to.c_str()));
  dic = QDMOpenDictionary(to.c_str());
  ASSERT_NE(nullptr, dic) << QDMGetStatus();
  std::multiset<std::pair<U16, U16>> got;
  std::multiset<uint16_t> kinds;
  std::set<U16> boundaries;
  for (auto &[key, words] : Walk(dic, 0x7FF)) {
    for (const Word &w : words) {
      kinds.insert(w.type);
      // Boundaries come back from the same walk but are no words of the expected set, so they are
      // sorted out before the comparison.
      if (w.type == 256)
        boundaries.insert(w.notation);
      else
        got.insert({w.reading, w.notation});
    }
  }
  // Comparing multisets catches a word stored twice as well as one that was lost.
  EXPECT_EQ(expect, got);
  EXPECT_EQ((std::set<U16>{u"あめ／が", u"かさ／を"}), boundaries);
  EXPECT_EQ(0u, kinds.count(64) + kinds.count(128));
  uint32_t copied = 0;
  QDMGetDictionaryProperty(dic, 17, &copied, 4);
  EXPECT_EQ(next, copied);
  QDMCloseDictionary(dic);

  // Reorganising drops the likelihood and usage entries in place.
  dic = QDMOpenDictionary(from.c_str());
  ASSERT_NE(nullptr, dic);
  const int32_t before = QDMCountRecord(dic);
  QDMCloseDictionary(dic);
  EXPECT_EQ(QS_Success, QDMReorganizeDictionary(from.c_str()));
  dic = QDMOpenDictionary(from.c_str());
  ASSERT_NE(nullptr, dic);
  // Two fewer: the raw records of types 64 and 128 are gone, and the 60 words and both boundaries
  // are still counted.
  EXPECT_EQ(before - 2, QDMCountRecord(dic));
  QDMCloseDictionary(dic);
}

TEST_F(DicMgrApi, ChangeWordForm) {
  QELUniChar r[65], n[65], name[9];
  // Direction 0 goes from the dictionary form to the stem. The ending う is cut from both texts,
  // and it also decides the row, so the general 五段動詞 becomes ワ行五段.
  EXPECT_EQ(QS_Success, QDMChangeWordForm(0, W(u"かう"), W(u"買う"), W(u"五段動詞"), r, n, name));
  EXPECT_EQ(u"か", S(r));
  EXPECT_EQ(u"買", S(n));
  EXPECT_EQ(u"ワ行五段", S(name));
  // ぜ is no ending of such a verb, so there is no stem to give. The name comes back empty rather
  // than keeping ワ行五段 from the call before.
  EXPECT_EQ(QS_Failed, QDMChangeWordForm(0, W(u"かぜ"), W(u"風"), W(u"五段動詞"), r, n, name));
  EXPECT_EQ(u"", S(name));
  // Direction 1 goes back: the row named in カ行五段 supplies the ending く for both texts.
  EXPECT_EQ(QS_Success, QDMChangeWordForm(1, W(u"か"), W(u"書"), W(u"カ行五段"), r, n, name));
  EXPECT_EQ(u"かく", S(r));
  EXPECT_EQ(u"書く", S(n));
  EXPECT_EQ(u"カ行五段", S(name));
  // This class adds no ending, so the texts stay as they are and only the label is put into its
  // other form.
  EXPECT_EQ(QS_Success, QDMChangeWordForm(1, W(u"しず"), W(u"静"), W(u"形動ナリ"), r, n, name));
  EXPECT_EQ(u"しず", S(r));
  EXPECT_EQ(u"形容動詞", S(name));
}

// One word as text: reading, notation, label, date, comment (or none), type.
using Flat = std::vector<U16>;

// Every word of the mask in the walk's order, with the word data the one-pass read gives.
std::vector<Flat> WalkInOrder(QDictionary *dic, uint32_t mask) {
  std::vector<Flat> out;
  QELUniChar key[65] = {};
  // The same loop as in Walk, but the words go into a flat list, because here the order is part of
  // what is compared.
  QRecList *list = QDMFindWordW(dic, mask, key);
  while (list && QDMGetWordCount(list)) {
    for (uint16_t i = 1; i <= QDMGetWordCount(list); ++i) {
      QELUniChar r[65] = {}, n[65] = {}, l[65] = {}, d[17] = {}, c[65] = {};
      if (QDMGetWordData(list, i, r, 65, n, 65, l, 65, d, 17) != QS_Success) continue;
      const bool commented = QDMGetWordComment(list, i, c, 65) == QS_Success;
      // The type is stored as a one-character text so that a word is a plain list of texts and
      // whole lists compare with ==. "(none)" keeps a missing comment apart from an empty one.
      out.push_back({S(r), S(n), S(l), S(d), commented ? S(c) : u"(none)", U16(1, char16_t(QDMGetWordType(list, i)))});
    }
    QDMReleaseFoundRecord(list);
    list = QDMNextWordW(dic, mask, key);
  }
  QDMReleaseFoundRecord(list);
  return out;
}

// Collects what QDMReadWords hands over. The object's address travels as the context pointer, and
// Take, static so that it can serve as the callback, casts it back. Words are added in the order
// received, so they can be compared directly with WalkInOrder.
struct Pass {
  std::vector<Flat> words;
  std::vector<uint32_t> batches;  // words of each batch
  // May be left empty; Take then answers 0 and the pass goes on. Any other answer stops it.
  std::function<int(const QDMWordBatch &)> after;  // answer of proc, after a batch is taken
  static int Take(const QDMWordBatch *b, void *context) {
    auto &pass = *static_cast<Pass *>(context);
    pass.batches.push_back(b->count);
    auto text = [&](uint32_t at) {
      EXPECT_LT(at, b->textLength);
      // Entries hold offsets into the batch's shared text block. The text is copied at once, so
      // nothing in Pass points into the batch after the callback returns.
      return U16(reinterpret_cast<const char16_t *>(b->texts + at));
    };
    for (uint32_t i = 0; i < b->count; ++i) {
      const QDMWordEntry &e = b->words[i];
      pass.words.push_back({text(e.reading), text(e.notation), text(e.label), text(e.date),
                            e.comment == 0xFFFFFFFFu ? u"(none)" : text(e.comment), U16(1, char16_t(e.type))});
    }
    // Runs after the words are stored, so a batch that stops the pass is still counted.
    return pass.after ? pass.after(*b) : 0;
  }
};

TEST_F(DicMgrApi, ReadWordsMatchesTheWalkInOnePass) {
  QDictionary *dic = NewUser("user.dic");
  ASSERT_NE(nullptr, dic);
  ASSERT_EQ(QS_Success, QDMSetSyncDeferred(dic, 1));
  // Keys over many blocks, one key whose words fill several chunks, every registered word
  // type, comments, a clause boundary.
  const U16 kana = u"あいうえおかきくけこさしすせそたちつてと";
  for (size_t i = 0; i < 1500; ++i) {
    // The characters are the digits of i in base 20, so the 1500 readings all differ. i = 437
    // gives つ (437 % 20 = 17), い (21 % 20 = 1) and い (437 / 400 = 1). With three characters they
    // never meet the two-character keys added below.
    U16 reading = {kana[i % kana.size()], kana[i / kana.size() % kana.size()], kana[i / 400 % kana.size()]};
    const U16 notation = u"語" + U16(1, char16_t(u'一' + i));
    ASSERT_EQ(QS_Success, QDMRegisterWord2(dic, i % 7 == 0 ? 4 : 1, W(reading), W(notation), W(u"名詞"),
                                           i % 5 == 0 ? W(u"注") : nullptr));
  }
  // 250 words under a single key. A batch does not split a key, so this one tests how far a batch
  // may grow beyond the size asked for.
  for (int i = 0; i < 250; ++i)
    ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 1, W(u"かき"), W(u"柿" + U16(1, char16_t(u'一' + i))), W(u"名詞")));
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 2, W(u"あか"), W(u"赤"), W(u"名詞")));
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 8, W(u"あき"), W(u"秋"), W(u"名詞")));
  ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 0x100, W(u"あきた"), W(u"あき／た"), W(u"")));
  ASSERT_EQ(QS_Success, QDMSetSyncDeferred(dic, 0));

  // Everything, the type-1 words alone, and 0x10A = 0x100 + 8 + 2, which picks exactly the three
  // words registered last.
  for (uint32_t mask : {0x7FFu, 1u, 0x10Au}) {
    const std::vector<Flat> walked = WalkInOrder(dic, mask);
    ASSERT_FALSE(walked.empty());
    // 0 asks for the default size, taken below to be 4096. 100000 is more than the 1753 words
    // stored, so it must yield a single batch.
    for (uint32_t batch : {0u, 1u, 97u, 100000u}) {
      Pass pass;
      EXPECT_EQ(QS_Success, QDMReadWords(dic, mask, batch, &Pass::Take, &pass));
      EXPECT_TRUE(pass.words == walked) << "mask " << mask << ", batches of " << batch;
      // A batch is handed over once full (the rest of its last key with it), the last one at
      // the end.
      for (size_t i = 0; i + 1 < pass.batches.size(); ++i) EXPECT_GE(pass.batches[i], batch ? batch : 4096u);
      if (batch == 97 && mask == 0x7FF) {
        // The batch with かき can hold at most 96 + 250 = 346 words. The remaining 1407 come one
        // word to a key and so in batches of 97, about 15 of them, well above 10.
        EXPECT_GT(pass.batches.size(), 10u);
      }
      if (batch == 100000) {
        EXPECT_EQ(1u, pass.batches.size());
      }
    }
  }

  // proc stops the pass; a change between batches is seen as the walk sees it.
  Pass stopped;
  stopped.after = [](const QDMWordBatch &) { return 1; };
  // Stopping from the callback is no error: the status is still success.
  EXPECT_EQ(QS_Success, QDMReadWords(dic, 0x7FF, 50, &Pass::Take, &stopped));
  EXPECT_EQ(1u, stopped.batches.size());
  Pass changed;
  changed.after = [&](const QDMWordBatch &) {
    // Take has already counted the batch, so a size of 1 means just after the first one. The words
    // are added once, one behind the place the pass has reached and one ahead of it.
    if (changed.batches.size() == 1) {
      EXPECT_EQ(QS_Success, QDMRegisterWord(dic, 1, W(u"ん"), W(u"終"), W(u"名詞")));
      EXPECT_EQ(QS_Success, QDMRegisterWord(dic, 1, W(u"あ"), W(u"亜"), W(u"名詞")));
    }
    return 0;
  };
  EXPECT_EQ(QS_Success, QDMReadWords(dic, 0x7FF, 50, &Pass::Take, &changed));
  std::vector<Flat> now = WalkInOrder(dic, 0x7FF);
  ASSERT_EQ(now.front()[0], u"あ");  // before the pass's place: not seen
  // あ sorts before every other reading, so it was added behind the pass. With it removed the walk
  // and the pass must agree, including ん at the end.
  now.erase(now.begin());
  EXPECT_TRUE(changed.words == now);
  EXPECT_EQ(u"ん", changed.words.back()[0]);
  QDMCloseDictionary(dic);
}

TEST_F(DicMgrApi, ReadWordsOfAnEmptyOrOtherDictionary) {
  QDictionary *dic = NewUser("empty.dic");
  ASSERT_NE(nullptr, dic);
  Pass pass;
  EXPECT_EQ(QS_Success, QDMReadWords(dic, 0x7FF, 0, &Pass::Take, &pass));
  // With nothing to report the callback is not called at all, not even with an empty batch.
  EXPECT_TRUE(pass.batches.empty());
  EXPECT_EQ(QS_BadArgument, QDMReadWords(dic, 0, 0, &Pass::Take, &pass));
  EXPECT_EQ(QS_BadArgument, QDMReadWords(dic, 0x7FF, 0, nullptr, &pass));
  EXPECT_EQ(QS_BadArgument, QDMReadWords(nullptr, 0x7FF, 0, &Pass::Take, &pass));
  QDMCloseDictionary(dic);

  const std::string main = m_dir.Path("expert.dic");
  ASSERT_TRUE(MakeDic(main, QDT_Expert, {{u"かき", u"柿"}}));
  QDictionary *other = QDMOpenDictionary(main.c_str());
  ASSERT_NE(nullptr, other) << QDMGetStatus();
  EXPECT_EQ(QS_NotUserDictionary, QDMReadWords(other, 0x7FF, 0, &Pass::Take, &pass));
  // The same Pass object served all the calls above, so this shows that none of the refused ones
  // handed out a batch.
  EXPECT_TRUE(pass.batches.empty());
  QDMCloseDictionary(other);
}

// A series of words whose notations share their first characters (語 and kana, so the
// notation keys share 7 bytes) all register: the notation index keeps splitting its
// blocks in halves instead of answering "full".
TEST_F(DicMgrApi, ASeriesOfNotationsSharingTheirStartRegisters) {
  QDictionary *dic = NewUser("series.dic");
  ASSERT_NE(nullptr, dic);
  const U16 kana = u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん";
  U16 last;
  for (size_t i = 0; i < 500; ++i) {
    // All readings start with ああ and end in two characters that count up through the 46 kana. The
    // last, i = 499, gives 499 / 46 = 10 for さ and 499 % 46 = 39 for り: ああさり, with the notation
    // 語ああさり.
    U16 r = u"ああ";
    r += kana[i / kana.size()];
    r += kana[i % kana.size()];
    ASSERT_EQ(QS_Success, QDMRegisterWord(dic, 1, W(r), W(u"語" + r), W(u"名詞"))) << "word " << i + 1;
    last = r;
  }
  const std::map<U16, std::vector<Word>> words = Walk(dic, 1);
  // Every reading is different, so 500 words make 500 keys; a word lost while the index was being
  // split would lower the count.
  EXPECT_EQ(500u, words.size());
  ASSERT_EQ(1u, words.count(last));
  // The last word registered is checked by its content too, since it went in after all the earlier
  // growth.
  EXPECT_EQ(u"語" + last, words.at(last).at(0).notation);
  EXPECT_EQ(QS_Success, QDMCloseDictionary(dic));
}

}  // namespace
