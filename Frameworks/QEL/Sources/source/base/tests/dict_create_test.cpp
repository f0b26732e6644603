// Dictionary creation: header defaults, the fixed area of each type, index and body
// placement, the one-word table, refused keys, and what a failed build leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dict_fixture.h"
#include "qeldiccreate.h"
#include "qelfault.h"
#include "qelfile.h"
#include "qellrn.h"
#include "qelowt.h"
#include "qelrec.h"

using namespace dicttest;

namespace t_base_dict_create_test {

// Builds dictionaries in a scratch folder and checks the result twice over: as raw bytes of the
// finished file, and through the classes that reopen it. A build sets its properties first, then
// adds records, then calls Finish; the destructor finishes a build that was left open. HeaderOf
// and U32 pick fields out of a file read into memory. The failure tests also list the folder,
// because a failed build must leave neither temporary files nor a changed older dictionary.
QDicHeader HeaderOf(const Bytes &file) {
  QDicHeader h;
  h.SetHeader(file.data(), file.size());
  return h;
}

// The offset counts from the start of the file and is not checked against its size, so callers
// must know that the file is long enough.
uint32_t U32(const Bytes &b, size_t at) { return Get32(b.data() + at); }

TEST(DictCreate, EmptyUserDictionaryLaysOutTheLearningArea) {
  Dir dir;
  const std::string path = dir.Path("user.dic");
  ASSERT_EQ(QS_Success, BuildUserDic(path));
  Bytes file = ReadFile(path);
  // 307200 is the body start worked out below, so the fixed area and the index are present even
  // with no words stored.
  ASSERT_GE(file.size(), 307200u);
  QDicHeader h = HeaderOf(file);
  EXPECT_STREQ("$OXTA_UDIC$", h.m_szType);
  EXPECT_EQ(3, h.m_aDicID[0]);
  EXPECT_EQ(2, h.m_aDicID[1]);
  EXPECT_EQ(0, h.m_nKeyCode);
  EXPECT_EQ(32, h.m_nKeyMax);
  EXPECT_EQ(5, h.m_nWordCode);
  EXPECT_EQ(64, h.m_nWordMax);
  EXPECT_EQ(5, h.m_nNlpKeyCode);
  EXPECT_EQ(64, h.m_nNlpKeyMax);
  EXPECT_EQ(0, h.m_nNlpWordCode);
  EXPECT_EQ(32, h.m_nNlpWordMax);
  EXPECT_EQ(4096, h.m_nBlockSize);
  EXPECT_EQ(256u, h.m_nFixStart);
  // The header's 256 bytes, the 64-byte area table and the learning area of 94720 bytes add up to
  // 95040. The index follows directly, without rounding to a block.
  EXPECT_EQ(95040u, h.m_nIndexStart);
  // Rounds up to the next block: 95040 + 208896 = 303936 lies between 74 and 75 blocks of 4096, so
  // the body starts at 75 * 4096 = 307200.
  EXPECT_EQ((95040u + 0x33000u + 4095) / 4096 * 4096, h.m_nBodyStart);  // all index slots kept
  EXPECT_EQ(file.size(), h.m_nBodyEnd);
  EXPECT_EQ(0, std::memcmp(h.m_szDate, "20010101", 8));
  // Fixed table: area 2 only.
  for (int a = 0; a < 8; ++a) {
    // Area offsets count from the start of the fixed area, not of the file: 64 means just behind
    // the table itself, at file offset 320. Unused areas have both offset and size 0.
    EXPECT_EQ(a == 2 ? 64u : 0u, U32(file, 256 + 8 * a)) << a;
    EXPECT_EQ(a == 2 ? uint32_t(QLRN_AREA_SIZE) : 0u, U32(file, 256 + 8 * a + 4)) << a;
  }
  const size_t area = 256 + 64;
  EXPECT_EQ(2, file[area]);
  EXPECT_EQ(89, file[area + 1]);
  EXPECT_EQ(2048, Get16(file.data() + area + 2));
  EXPECT_EQ(16, Get16(file.data() + area + 4));
  EXPECT_EQ(31, Get16(file.data() + area + 6));
  EXPECT_EQ(512u, U32(file, area + 8));          // kind 2
  // The offsets per kind are 4 bytes each and begin with kind 2 at byte 8, so kind 89 is at 8 + 87
  // * 4 = 356. Its value 92672 is 512 + 45 * 2048, which leaves exactly 2048 bytes up to the
  // area's end at 94720.
  EXPECT_EQ(46u * 2048 - 1536, U32(file, area + 356));  // kind 89
  EXPECT_TRUE(std::all_of(file.begin() + area + 512, file.begin() + 95040, [](uint8_t b) { return b == 0; }));
  // It opens, with a learning manager.
  QUserDic dic(path.c_str());
  EXPECT_EQ(0u, dic.GetStatus());
  EXPECT_TRUE(dic.GetLrnMgr());
  // Mode 2 agrees with the identity bytes 3 and 2 checked above.
  EXPECT_EQ(2, dic.GetAcMode());
}

TEST(DictCreate, ExpertDictionaryHasAnEmptyFixedAreaAndItsIndexAt4096) {
  Dir dir;
  const std::string path = dir.Path("expert.dic");
  ASSERT_EQ(QS_Success, BuildDic(path, QDT_Expert, QKC_TRIE_YMS, {{u"あい", u"愛"}}));
  Bytes file = ReadFile(path);
  QDicHeader h = HeaderOf(file);
  EXPECT_STREQ("$OXTA_EDIC$", h.m_szType);
  EXPECT_EQ(3, h.m_aDicID[0]);
  EXPECT_EQ(3, h.m_aDicID[1]);
  EXPECT_EQ(32, h.m_nKeyMax);  // the key code's default
  // With no fixed data the index still starts on a block boundary, and the gap from 256 to 4096
  // must be zeros. The user dictionary differs: its index starts at 95040, which is no multiple of
  // 4096.
  EXPECT_EQ(4096u, h.m_nIndexStart);
  EXPECT_EQ(0u, h.m_nBodyStart % 4096);
  EXPECT_EQ(1u, h.m_nKeyCount);
  EXPECT_EQ(1u, h.m_nRecCount);
  EXPECT_TRUE(std::all_of(file.begin() + 256, file.begin() + 4096, [](uint8_t b) { return b == 0; }));
  // The index area holds the elements in use only (header, one block, the end element).
  EXPECT_EQ(2, h.m_nIndexCount);
  struct stat st;
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  // The mask removes the file type bits from st_mode. The finished file must be readable and
  // writable by its owner only.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(DictCreate, HeaderDefaultsOfEveryType) {
  const struct {
    QDicType type;
    uint8_t id0, id1;
  } cases[] = {{QDT_Main, 0, 1},     {QDT_User, 3, 2},      {QDT_Expert, 3, 3},   {QDT_NlpMain, 0, 0x81},
               {QDT_NlpUser, 0, 0},  {QDT_NlpExpert, 3, 0x83}, {QDT_RuiMain, 0, 0x85}, {QDT_RuiUser, 0, 0},
               {QDT_RuiExpert, 0, 0}, {QDT_WaeiMain, 0, 0x86}, {QDT_WaeiUser, 0, 0}, {QDT_WaeiExpert, 0, 0}};
  // The path is reused for every type, which works because a creator that is destroyed without
  // records leaves no file behind; the empty folder at the end confirms it.
  Dir dir;
  for (auto c : cases) {
    QDicHeader h;
    QDicCreate create(dir.Path("t.dic").c_str(), c.type, &h);
    ASSERT_EQ(0u, create.GetStatus()) << c.type;
    EXPECT_EQ(c.type, h.GetType());
    EXPECT_EQ(c.id0, h.m_aDicID[0]) << c.type;
    EXPECT_EQ(c.id1, h.m_aDicID[1]) << c.type;
    EXPECT_EQ(4096, h.m_nBlockSize);
    EXPECT_EQ(5120, h.m_nIndexCount);
    EXPECT_EQ(256u, h.m_nFixStart);
  }
  QDicHeader h;
  // 0 and 13 are not among the twelve types above. The constructor cannot return a status, so the
  // refusal has to be asked for with GetStatus.
  EXPECT_EQ(uint32_t(QS_NotReady), QDicCreate(dir.Path("t.dic").c_str(), 13, &h).GetStatus());
  EXPECT_EQ(uint32_t(QS_NotReady), QDicCreate(dir.Path("t.dic").c_str(), 0, &h).GetStatus());
  // Nothing was left in the folder.
  EXPECT_TRUE(dir.List().empty());
}

TEST(DictCreate, ReadingKeysWithMarksAreRefused) {
  Dir dir;
  QDictionary dic(dir.Path("e.dic").c_str(), QDT_Expert);
  uint8_t code = QKC_TRIE_YMS;
  ASSERT_EQ(QS_Success, dic.SetProperty(QDP_KeyCode, &code, 1));
  Bytes rec = WordRecord(u"音", 0x10);
  // The long vowel mark is refused only in first place, as "あー" is accepted below, whereas the
  // full stop is refused in the middle and the comma at the end.
  EXPECT_EQ(QS_NoReading, dic.AddRecord(W(u"ーあ"), rec.data(), int(rec.size())));
  EXPECT_EQ(QS_NoReading, dic.AddRecord(W(u"あ。い"), rec.data(), int(rec.size())));
  EXPECT_EQ(QS_NoReading, dic.AddRecord(W(u"あ、"), rec.data(), int(rec.size())));
  EXPECT_EQ(QS_Success, dic.AddRecord(W(u"あー"), rec.data(), int(rec.size())));
  // The reading is valid and the length is right, so the refusal comes from the record itself,
  // which begins with a 0 byte.
  const uint8_t zero[] = {0, 1, 2};
  EXPECT_EQ(QS_BadArgument, dic.AddRecord(W(u"あい"), zero, 3));
  EXPECT_EQ(QS_BadArgument, dic.AddRecord(W(u"あい"), rec.data(), 0));
  // Deletions have no place in a dictionary being built.
  EXPECT_EQ(QS_NotSupported, dic.DeleteRecord(W(u"あー"), rec.data(), int(rec.size())));
  EXPECT_EQ(QS_NotSupported, dic.DeleteRecords(W(u"あー")));
  EXPECT_EQ(QS_Success, dic.Finish());
  QDictionary opened(dir.Path("e.dic").c_str());
  ASSERT_EQ(0u, opened.GetStatus());
  std::unique_ptr<QRecList> list(opened.FindRecords(1, W(u"あー")));
  ASSERT_TRUE(list);
  // The refused calls must leave no trace: the one record accepted under this reading is the only
  // one found.
  EXPECT_EQ(1u, list->GetCount());
}

TEST(DictCreate, KeyCodeFiveCannotBeBuiltFromText) {
  Dir dir;
  QDictionary dic(dir.Path("e.dic").c_str(), QDT_Expert);
  uint8_t code = QKC_UCS;
  // Setting the code succeeds; the failure shows only when the first record is added with a text
  // reading. A successful SetProperty thus does not mean that the build can work.
  ASSERT_EQ(QS_Success, dic.SetProperty(QDP_KeyCode, &code, 1));
  Bytes rec = WordRecord(u"音", 0x10);
  EXPECT_EQ(QS_Failed, dic.AddRecord(W(u"おと"), rec.data(), int(rec.size())));
}

TEST(DictCreate, MainDictionaryWithoutTableSourcesFailsAndLeavesNothing) {
  Dir dir;
  const std::string path = dir.Path("main.dic");
  // An existing file of that name stays as it was.
  WriteFile(path, Bytes{'o', 'l', 'd'});
  // The target already exists, so this shows that a failing build does not touch the file at its
  // final path.
  EXPECT_EQ(QS_BadArgument, BuildDic(path, QDT_Main, QKC_TRIE_YMS, {{u"あい", u"愛"}}));
  EXPECT_EQ((Bytes{'o', 'l', 'd'}), ReadFile(path));
  EXPECT_EQ(std::vector<std::string>{"main.dic"}, dir.List());
  // A concept source that does not exist: 21.
  QDictionary dic(path.c_str(), QDT_Main);
  EXPECT_EQ(21, dic.AddFixData(1, dir.Path("none").c_str()));
  // The same missing path gives 21 for area 1 but a bad argument for area 2, so the area number is
  // refused whether or not the source exists.
  EXPECT_EQ(QS_BadArgument, dic.AddFixData(2, dir.Path("none").c_str()));
  EXPECT_EQ(QS_BadArgument, dic.AddFixData(1, ""));
  // The destructor's finish fails as well and removes its temporary files.
}

TEST(DictCreate, MissingFolderIsReported) {
  Dir dir;
  QDictionary dic(dir.Path("no/such/folder.dic").c_str(), QDT_User);
  EXPECT_EQ(uint32_t(QS_NotReady), dic.GetStatus());
  // The status after construction says only that the build is not ready; Finish gives the cause,
  // and it must not create the missing folders.
  EXPECT_EQ(QS_CannotOpen, dic.Finish());
  EXPECT_TRUE(dir.List().empty());
}

TEST(DictCreate, FinishReportsAndTheDestructorFinishesAsAFallback) {
  Dir dir;
  {
    // Finish is not called in this block on purpose. Leaving the block runs the destructor, which
    // has to complete the file. Its result cannot be returned, so code that needs to know about a
    // failure must call Finish itself.
    QDictionary dic(dir.Path("a.dic").c_str(), QDT_Expert);
    uint8_t code = QKC_TRIE_YMS;
    ASSERT_EQ(QS_Success, dic.SetProperty(QDP_KeyCode, &code, 1));
    Bytes rec = WordRecord(u"木", 0x10);
    ASSERT_EQ(QS_Success, dic.AddRecord(W(u"き"), rec.data(), int(rec.size())));
    // The file appears only when the build is complete.
    auto names = dir.List();
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "a.dic"));
  }
  EXPECT_EQ(std::vector<std::string>{"a.dic"}, dir.List());
  QDictionary opened(dir.Path("a.dic").c_str());
  EXPECT_EQ(0u, opened.GetStatus());
  // Finish belongs to a build; a dictionary opened from a finished file refuses it.
  EXPECT_EQ(QS_NotSupported, opened.Finish());
}

TEST(DictCreate, TwoBuildsInOneFolderDoNotMeet) {
  Dir dir;
  auto a = std::make_unique<QDictionary>(dir.Path("a.dic").c_str(), QDT_Expert);
  auto b = std::make_unique<QDictionary>(dir.Path("b.dic").c_str(), QDT_Expert);
  uint8_t code = QKC_TRIE_YMS;
  ASSERT_EQ(QS_Success, a->SetProperty(QDP_KeyCode, &code, 1));
  ASSERT_EQ(QS_Success, b->SetProperty(QDP_KeyCode, &code, 1));
  Bytes ra = WordRecord(u"甲", 0x10), rb = WordRecord(u"乙", 0x20);
  // The calls alternate so that both builds have work in progress in the same folder. The 50 keys
  // differ in their second character, and the first, "かぁ", is the one looked up later. Shared
  // temporary files would show as a wrong count or the other build's notation.
  for (int i = 0; i < 50; ++i) {
    std::u16string key = {u'か', char16_t(u'ぁ' + i)};
    ASSERT_EQ(QS_Success, a->AddRecord(W(key), ra.data(), int(ra.size())));
    ASSERT_EQ(QS_Success, b->AddRecord(W(key), rb.data(), int(rb.size())));
  }
  ASSERT_EQ(QS_Success, a->Finish());
  ASSERT_EQ(QS_Success, b->Finish());
  // Both builders are destroyed before the folder is listed, so that the list shows what remains
  // once they are completely gone.
  a.reset();
  b.reset();
  auto names = dir.List();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"a.dic", "b.dic"}), names);
  for (auto [name, note] : {std::pair{"a.dic", u"甲"}, std::pair{"b.dic", u"乙"}}) {
    QDictionary dic(dir.Path(name).c_str());
    ASSERT_EQ(0u, dic.GetStatus());
    EXPECT_EQ(50u, dic.CountRecord());
    std::unique_ptr<QRecList> list(dic.FindRecords(1, W(u"かぁ")));
    ASSERT_TRUE(list);
    uint16_t buf[4] = {};
    ASSERT_EQ(QS_Success, list->GetFirst()->GetRecInfo(QRI_Hyoki, buf, 4));
    EXPECT_EQ(std::u16string(note), S(buf, 1));
  }
}

TEST(DictCreate, FailedWriteKeepsTheOldDictionary) {
  Dir dir;
  const std::string path = dir.Path("e.dic");
  ASSERT_EQ(QS_Success, BuildDic(path, QDT_Expert, QKC_TRIE_YMS, {{u"ふるい", u"古い"}}));
  const Bytes old = ReadFile(path);
  std::vector<Word> words;
  // Two characters count up like digits to base 80, which keeps the 200 readings distinct: number
  // 85 becomes offset 5 in the second place and 1 in the third.
  for (int i = 0; i < 200; ++i) words.push_back({std::u16string{u'あ', char16_t(u'ぁ' + i % 80), char16_t(u'ぁ' + i / 80)}, u"新", 0x10});
  // Count the writes of a build, then fail each of a spread of them.
  QFaultScope scope;
  // The same words are built under another name to learn how many writes a build makes. The count
  // is valid for the loop only as long as both builds use the same input.
  ASSERT_EQ(QS_Success, BuildDic(dir.Path("count.dic"), QDT_Expert, QKC_TRIE_YMS, words));
  const uint32_t writes = QFaultCalls(QFaultWrite);
  ASSERT_GT(writes, 10u);
  // The step keeps the number of builds at 40 or fewer: 100 writes give a step of 3 and 34 builds.
  // With fewer than 40 writes the step is 1 and every write is tried.
  for (uint32_t k = 1; k <= writes; k += 1 + writes / 40) {
    QFaultReset();
    QFaultArm(QFaultWrite, k);
    EXPECT_NE(QS_Success, BuildDic(path, QDT_Expert, QKC_TRIE_YMS, words)) << k;
    Bytes now = ReadFile(path);
    EXPECT_TRUE(old == now) << k << " " << old.size() << " " << now.size() << " " << (std::mismatch(old.begin(), old.end(), now.begin()).first - old.begin());
  }
  QFaultReset();
  auto names = dir.List();
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"count.dic", "e.dic"}), names);
}

TEST(DictCreate, OneWordTableSlotsAndEntries) {
  Dir dir;
  const std::string path = dir.Path("owt");
  {
    QFStream s(path.c_str(), QFileCreate);
    OneWordTable t(s);
    ASSERT_EQ(0u, t.GetStatus());
    const uint8_t k3[] = {3}, k5[] = {5}, d3[] = {1, 2, 3, 4}, d5[] = {9};
    ASSERT_EQ(QS_Success, t.AddRecord(k3, d3, 4));
    ASSERT_EQ(QS_Success, t.AddRecord(k5, d5, 1));
    EXPECT_EQ(QS_BadArgument, t.AddRecord(nullptr, d5, 1));
    ASSERT_EQ(QS_Success, t.Eof());
  }
  Bytes file = ReadFile(path);
  // The table begins with 256 slots of 4 bytes, so the first record lies at 1024. A record is a
  // length byte and its data: 1 + 4 bytes put the next at 1029, and 1 + 1 more end at 1031, which
  // slot 255 holds. A key without a record has 0.
  EXPECT_EQ(1024u, U32(file, 4 * 3));
  EXPECT_EQ(1024u + 5, U32(file, 4 * 5));
  EXPECT_EQ(1024u + 5 + 2, U32(file, 4 * 255));
  EXPECT_EQ(0u, U32(file, 4 * 4));
  // Read back as area 0 of a fixed area starting at 0.
  QFStream s(path.c_str(), QFileRead);
  QDicHeader h;
  // With both the fixed area and area 0 starting at 0, the offsets stored in the slots are also
  // positions in this file.
  h.m_nFixStart = 0;
  QDFixIndex fixed;
  fixed.m_aOffset[0] = 0;
  fixed.m_aSize[0] = uint32_t(file.size());
  OneWordTable t(s, &h, &fixed);
  ASSERT_EQ(0u, t.GetStatus());
  const uint8_t k4[] = {4}, k3[] = {3};
  EXPECT_EQ(nullptr, t.GetRecord(k4));
  ASSERT_NE(nullptr, t.GetRecord(k3));
  // The pointer leads to the length byte, here 4, and not to the data, which follows it.
  EXPECT_EQ(4, t.GetRecord(k3)[0]);
  EXPECT_EQ(1, t.IsEmpty(4));
  EXPECT_EQ(0, t.IsEmpty(5));
}

TEST(DictCreate, PropertiesBeforeTheFirstRecord) {
  Dir dir;
  QDictionary dic(dir.Path("p.dic").c_str(), QDT_Expert);
  uint8_t buf[64];
  // The size passed selects the form of the answer: 2 bytes give the number of the type, 16 give
  // its magic text, and a size between them such as 4 is refused.
  ASSERT_EQ(QS_Success, dic.GetProperty(QDP_Type, buf, 2));
  uint16_t type;
  std::memcpy(&type, buf, 2);
  EXPECT_EQ(QDT_Expert, type);
  EXPECT_EQ(QS_BufferTooSmall, dic.GetProperty(QDP_Type, buf, 4));
  ASSERT_EQ(QS_Success, dic.GetProperty(QDP_Type, buf, 16));
  EXPECT_STREQ("$OXTA_EDIC$", reinterpret_cast<char *>(buf));
  EXPECT_EQ(QS_BadArgument, dic.GetProperty(QDP_NlpKeyCode, buf, 4));
  EXPECT_EQ(QS_BufferTooSmall, dic.GetProperty(QDP_Name, buf, 47));
  uint16_t n = 0;
  EXPECT_EQ(QS_Success, dic.GetProperty(QDP_NameWidth, &n, 2));
  EXPECT_EQ(48, n);
  // A key code with a maximum of 0 takes the code's default; a set maximum stays.
  uint8_t code = QKC_UCS;
  ASSERT_EQ(QS_Success, dic.SetProperty(QDP_KeyCode, &code, 1));
  EXPECT_EQ(64, dic.GetHeader()->m_nKeyMax);
  uint8_t max = 40;
  // Setting the same code again must not bring back its default of 64, so the maximum of 40 has to
  // survive the next call.
  ASSERT_EQ(QS_Success, dic.SetProperty(QDP_KeyMax, &max, 1));
  ASSERT_EQ(QS_Success, dic.SetProperty(QDP_KeyCode, &code, 1));
  EXPECT_EQ(40, dic.GetHeader()->m_nKeyMax);
  EXPECT_EQ(QS_BufferTooSmall, dic.SetProperty(QDP_KeyCode, &code, 2));
  // The index count and the type cannot be changed through SetProperty; the type was fixed when
  // the dictionary was constructed.
  EXPECT_EQ(QS_BadArgument, dic.SetProperty(QDP_IndexCount, &n, 2));
  EXPECT_EQ(QS_BadArgument, dic.SetProperty(QDP_Type, &n, 2));
  EXPECT_EQ(QS_BadArgument, dic.SetProperty(QDP_Name, "x", 0));
  EXPECT_EQ(QS_BufferTooSmall, dic.SetProperty(QDP_Version, "123456789", 9));
  // The length leaves out the terminator, and reading back all 48 bytes as a string works only
  // because the rest of the field is zero.
  ASSERT_EQ(QS_Success, dic.SetProperty(QDP_Name, "test dictionary", 15));
  ASSERT_EQ(QS_Success, dic.GetProperty(QDP_Name, buf, 48));
  EXPECT_STREQ("test dictionary", reinterpret_cast<char *>(buf));
}

}  // namespace
