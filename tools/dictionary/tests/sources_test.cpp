// Dictionary sources over engine dictionaries, record arrays and the factory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <set>
#include <unistd.h>

#include "LXDictionary.h"
#include "LXEngine.h"
#include "LXProgressController.h"
#include "lx_testutil.h"

namespace {

using lxtest::TempDir;
using lxtest::W;

// Checks reading and writing of words through the different dictionary sources: engine files,
// arrays, property lists and pasteboard text. File tests usually prepare a file in a temporary
// folder with direct engine calls, close it, and then open it as a source whose enumerators and
// find, register, update and unregister calls are compared with what was stored. The engine start
// is state of the whole process, which is why the test that must run without it works in a forked
// child and is skipped if the engine is already up.
class Sources : public ::testing::Test {
 protected:
  void SetUp() override { LXEngineStartup(); }
  // A user dictionary file with the given words (type, reading, notation, name).
  std::string MakeUser(const std::string &name, const std::vector<std::tuple<int, std::u16string, std::u16string,
                                                                            std::u16string>> &words) {
    std::string path = m_dir.path(name);
    QDictionary *dic = QDMCreateDictionary(path.c_str(), 2);
    EXPECT_NE(dic, nullptr);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns a string.
    for (const auto &[type, r, n, p] : words) EXPECT_EQ(QDMRegisterWord2(dic, type, W(r), W(n), W(p), nullptr), 0);
    // Closed before the path is handed out, so that the source under test opens a finished file.
    QDMCloseDictionary(dic);
    return path;
  }
  // Reads from wherever the enumerator stands to its end; given a partly used one, it returns only
  // the remainder.
  static std::vector<std::u16string> Notations(LXEnumerator &e) {
    std::vector<std::u16string> out;
    while (auto r = e.nextObject()) out.push_back(r->hyoki());
    return out;
  }
  TempDir m_dir;
};

TEST_F(Sources, EnumeratorResumesAfterACloseMidKey) {
  // Three words share the reading かき, so closing after the second record falls in the middle of
  // one key.
  std::string path = MakeUser("u.dic", {{1, u"かき", u"柿", u"名詞"},
                                        {1, u"かき", u"牡蠣", u"名詞"},
                                        {1, u"かき", u"夏期", u"名詞"},
                                        {1, u"そら", u"空", u"名詞"},
                                        {1, u"あめ", u"雨", u"名詞"}});
  auto source = LXUserDictionary::create(path);
  ASSERT_TRUE(source);
  // An uninterrupted walk supplies the expected order.
  std::vector<std::u16string> all = Notations(*source->recordEnumerator());
  ASSERT_EQ(all.size(), 5u);

  auto e = source->recordEnumerator();
  std::vector<std::u16string> seen;
  for (int i = 0; i < 2; ++i) seen.push_back(e->nextObject()->hyoki());  // 雨, then the first of かき
  // Closing the source must not lose the enumerator's place: the next call has to open the file
  // again and go on within かき.
  source->close();
  for (int i = 0; i < 1; ++i) seen.push_back(e->nextObject()->hyoki());  // the second of かき
  source->close();
  for (auto &n : Notations(*e)) seen.push_back(n);
  // 2 + 1 + 2 records in the same order as the full walk; a skipped or repeated かき word would show
  // here.
  EXPECT_EQ(seen, all);
}

TEST_F(Sources, EmptyDictionaryEndsAtOnceAndFactoryPicksKinds) {
  std::string path = MakeUser("empty.dic", {});
  auto source = LXDictionary::dictionaryAtPath(path, 0);
  ASSERT_TRUE(dynamic_cast<LXUserDictionary *>(source.get()));
  EXPECT_FALSE(source->recordEnumerator()->nextObject());
  // The extension decides, whatever its case, and no file needs to exist yet: a.TXT was not
  // created.
  EXPECT_TRUE(dynamic_cast<LXTextDictionary *>(LXDictionary::dictionaryAtPath(m_dir.path("a.TXT"), 0).get()));
  EXPECT_TRUE(dynamic_cast<LXTextDictionary *>(LXDictionary::dictionaryAtPath(m_dir.path("a.Rtf"), 0).get()));
  // A property list, by contrast, must be there, or the factory returns nothing.
  EXPECT_FALSE(LXDictionary::dictionaryAtPath(m_dir.path("missing.plist"), 0));
  // An expert dictionary is no user dictionary.
  std::string expert = m_dir.path("e.dic");
  QDictionary *dic = QDMCreateDictionary(expert.c_str(), 3);
  ASSERT_TRUE(dic);
  QDMCloseDictionary(dic);
  EXPECT_FALSE(LXDictionary::dictionaryAtPath(expert, 0));
}

TEST_F(Sources, RegisterFindUpdateUnregister) {
  std::string path = MakeUser("u.dic", {{4, u"かき", u"柿", u"名詞"}});
  auto source = LXUserDictionary::create(path);
  ASSERT_TRUE(source);
  // Type 4 registers as 1, type 8 as 2.
  LXRecord automatic(4, u"そら", u"空", u"名詞");
  EXPECT_EQ(source->registerRecord(&automatic), 0);
  LXRecord suppressed(8, u"あめ", u"飴", u"名詞");
  EXPECT_EQ(source->registerRecord(&suppressed), 0);
  std::map<std::u16string, uint16_t> types;
  auto e = source->recordEnumerator();
  while (auto r = e->nextObject()) types[r->hyoki()] = r->type();
  EXPECT_EQ(types[u"空"], 1);
  EXPECT_EQ(types[u"飴"], 2);
  // 柿 was written by the engine call itself, not through registerRecord, so it keeps type 4.
  EXPECT_EQ(types[u"柿"], 4);
  // A type-4 record labelled 【名詞】 finds the engine word labelled 【自動】.
  auto found = source->findRecord(LXRecord(4, u"かき", u"柿", u"【名詞】"));
  ASSERT_TRUE(found);
  // The result carries the label stored for the word, not the one in the query.
  EXPECT_EQ(found->hinshi(), u"【自動】");
  EXPECT_EQ(found->type(), 4);
  // 64-unit reading, notation and comment are found again whole.
  LXRecord longWord(1, std::u16string(64, u'あ'), std::u16string(64, u'亜'), u"名詞");
  longWord.setComment(std::u16string(64, u'c'));
  EXPECT_EQ(source->registerRecord(&longWord), 0);
  auto back = source->findRecord(longWord);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->hyoki(), longWord.hyoki());
  EXPECT_EQ(back->comment(), longWord.comment());
  // The engine has added a registration time, a text of 14 characters, which the record did not
  // have.
  EXPECT_EQ(back->time()->size(), 14u);
  // A longer reading is refused before any buffer.
  LXRecord tooLong(1, std::u16string(65, u'あ'), u"亜", u"名詞");
  EXPECT_NE(source->registerRecord(&tooLong), 0);
  // Comment update: unchanged 222, changed 0; removal; not found 212.
  LXRecord sora(1, u"そら", u"空", u"名詞");
  EXPECT_EQ(source->updateRecord(&sora), 222);
  sora.setComment(u"青");
  EXPECT_EQ(source->updateRecord(&sora), 0);
  EXPECT_EQ(source->findRecord(sora)->comment(), u"青");
  // The first removal succeeds; repeating it gives 212, as the word is gone.
  EXPECT_EQ(source->unregisterRecord(&sora), 0);
  EXPECT_EQ(source->unregisterRecord(&sora), 212);
  LXRecord fatal(1, u"", u"空", u"名詞");
  // An empty reading fails with 5000, the code that validate also gives for a record without one.
  EXPECT_EQ(source->registerRecord(&fatal), 5000);
}

TEST_F(Sources, ExpertRegistererRefusesSuppressionAndWritesTheLastKey) {
  std::string path = m_dir.path("expert.dic");
  auto registerer = LXExpertRegisterer::create(path);
  ASSERT_TRUE(registerer);
  LXRecord suppression(2, u"あめ", u"飴", u"名詞");
  // Type 2, a suppression word, is turned away with 227 and must leave nothing in the file.
  EXPECT_EQ(registerer->registerRecord(&suppression), 227);
  LXRecord a(512, u"あめ", u"雨", u"名詞"), b(512, u"そら", u"空", u"名詞");
  EXPECT_EQ(registerer->registerRecord(&a), 0);
  EXPECT_EQ(registerer->registerRecord(&b), 0);
  // Closing writes out the words still held for the last reading, そら. After that the registerer
  // accepts no more words and answers 31.
  registerer->close();
  EXPECT_EQ(registerer->registerRecord(&b), 31);
  QDictionary *dic = QDMOpenDictionary(path.c_str());
  ASSERT_TRUE(dic);
  EXPECT_EQ(QDMCountRecord(dic), 2);
  // Looks for the last reading in particular: it would be missing if close did not write the
  // pending key.
  QRecList *list = QDMFindRecordsW(dic, 1, W(u"そら"));
  EXPECT_EQ(QDMGetWordCount(list), 1);
  // Found lists belong to the caller and are released before their dictionary is closed.
  QDMReleaseFoundRecord(list);
  list = QDMFindRecordsW(dic, 1, W(u"あめ"));
  EXPECT_EQ(QDMGetWordCount(list), 1);  // no suppression word
  QDMReleaseFoundRecord(list);
  QDMCloseDictionary(dic);
}

TEST_F(Sources, ArrayDictionary) {
  auto records = std::make_shared<std::vector<LXRecord>>();
  // The flag false makes the array read-only: registering, removing and updating are refused with
  // 22, and the shared vector stays empty for the second dictionary.
  LXArrayDictionary fixed(records, false);
  LXRecord r(1, u"かき", u"柿", u"名詞");
  EXPECT_EQ(fixed.registerRecord(&r), 22);
  EXPECT_EQ(fixed.unregisterRecord(&r), 22);
  EXPECT_EQ(fixed.updateRecord(&r), 22);
  auto open = std::make_shared<LXArrayDictionary>(records, true);
  EXPECT_EQ(open->registerRecord(&r), 0);
  // The same code as for a user dictionary: 222 when the comment is unchanged.
  EXPECT_EQ(open->updateRecord(&r), 222);
  r.setComment(u"秋");
  EXPECT_EQ(open->updateRecord(&r), 0);
  EXPECT_EQ(open->registerRecord(&r), 0);
  // Registering the word a second time reports success without adding a duplicate.
  EXPECT_EQ(records->size(), 1u);
  EXPECT_EQ(open->recordEnumerator()->nextObject()->comment(), u"秋");
  EXPECT_EQ(open->unregisterRecord(&r), 0);
  EXPECT_EQ(open->unregisterRecord(&r), 212);
}

TEST_F(Sources, PlistElementWithOnlyAPhrase) {
  std::string path = m_dir.path("k.plist");
  // Four elements: a phrase without shortcut, a bare string, an empty dictionary, and a complete
  // entry. Only the first and the last give records.
  lxtest::writeFile(path,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                    "<dict><key>phrase</key><string>柿</string></dict><string>x</string><dict/>"
                    "<dict><key>phrase</key><string>空</string><key>shortcut</key><string>そら</string></dict>"
                    "</array></plist>");
  auto source = LXDictionary::dictionaryAtPath(path, 0);
  ASSERT_TRUE(source);
  auto e = source->recordEnumerator();
  auto first = e->nextObject();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->yomiValue());
  // The incomplete entry is still handed out, without a reading; it is left to validation to
  // refuse it.
  EXPECT_EQ(first->validate(), 5000);
  EXPECT_EQ(e->nextObject()->yomi(), u"そら");
  EXPECT_FALSE(e->nextObject());
}

// Without the engine started (as the preferences application and the setup assistant run),
// a user dictionary is read and written through objects of this process alone.
TEST(EngineModes, UserDictionaryWithoutEngineStart) {
  if (LXEngineIsStarted()) GTEST_SKIP() << "the engine was started by an earlier test of this process";
  TempDir dir;
  std::string path = dir.path("u.dic");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, so it does not run the remaining tests or the parent's exit
  // handlers. The codes 11 to 14 tell the parent which step failed.
  if (pid == 0) {
    int fail = LXEngineIsStarted() ? 10 : 0;
    QDictionary *dic = QDMCreateDictionary(path.c_str(), 2);
    if (!dic) _exit(11);
    QDMCloseDictionary(dic);
    auto source = LXUserDictionary::create(path);
    if (!source) _exit(12);
    LXRecord r(1, u"かき", u"柿", u"名詞");
    if (source->registerRecord(&r) != 0) _exit(13);
    source->close();
    // A second source reads the word back after the first was closed, which shows that it reached
    // the file and not just memory.
    auto again = LXUserDictionary::create(path);
    auto found = again->recordEnumerator()->nextObject();
    if (!found || found->hyoki() != u"柿") _exit(14);
    _exit(fail);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code, so a normal exit is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

TEST(Pasteboard, FilesThenRTFThenString) {
  lxtest::TempDir dir;
  LXPasteboard pb;
  pb.string = u"かき\t柿\t名詞";
  auto plain = LXDictionary::dictionaryFromPasteboard(pb);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->recordEnumerator()->nextObject()->hyoki(), u"柿");
  ZvRTFText rtf;
  rtf.append(u"そら\t空\t名詞\n", ZvRTFAttributes{});
  // Text and RTF are now both present, and the RTF is preferred.
  pb.rtf = ZvRTFWrite(rtf);
  auto rich = LXDictionary::dictionaryFromPasteboard(pb);
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->recordEnumerator()->nextObject()->hyoki(), u"空");
  pb.rtf = "not rtf";
  // RTF that cannot be read falls back to the plain text instead of giving nothing.
  EXPECT_EQ(LXDictionary::dictionaryFromPasteboard(pb)->recordEnumerator()->nextObject()->hyoki(), u"柿");
  lxtest::writeFile(dir.path("w.txt"), "あめ\t雨\t名詞\n");
  pb.filePaths = {dir.path("w.txt")};
  // A file path takes precedence over the other two forms.
  EXPECT_EQ(LXDictionary::dictionaryFromPasteboard(pb)->recordEnumerator()->nextObject()->hyoki(), u"雨");
  // Pasteboard text stays through a close; file text is read again.
  plain->close();
  EXPECT_TRUE(static_cast<LXTextDictionary *>(plain.get())->string());
}

TEST(Progress, CancelEndsTheSheetAndCloses) {
  LXProgressController p;
  EXPECT_FALSE(p.cancelEnabled());
  EXPECT_TRUE(p.cancelHidden());
  // Starts at a value other than the expected 0, so the check proves that the completion callback
  // ran.
  int code = -1;
  p.present(LXProgressController::Presentation::Sheet, [&code](int c) { code = c; });
  EXPECT_TRUE(p.isVisible());
  p.cancel();
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(p.isVisible());
}

}  // namespace

namespace {

// A word whose notation is longer than any reader's buffer (a damaged record, added raw):
// the walk passes over it and goes on.
TEST(SourcesDamage, UnreadableWordIsSkippedAndTheWalkGoesOn) {
  lxtest::TempDir dir;
  // This test has no fixture, so it starts the engine itself.
  LXEngineStartup();
  std::string path = dir.path("u.dic");
  QDictionary *dic = QDMCreateDictionary(path.c_str(), 2);
  ASSERT_TRUE(dic);
  for (auto [r, n] : {std::pair<std::u16string, std::u16string>{u"あめ", u"雨"}, {u"かき", u"柿"}, {u"のらのる", u"野良"},
                      {u"わに", u"鰐"}})
    ASSERT_EQ(QDMRegisterWord2(dic, 1, W(r), W(n), W(u"名詞"), nullptr), 0);
  // Record: notation length (200 bytes, two-byte form), 100 units, word id, flag (type 1), end.
  std::vector<uint8_t> rec = {0x81, 0x48};
  // 100 units of two bytes fill the 200 bytes announced by the length.
  for (int i = 0; i < 100; ++i) rec.insert(rec.end(), {0x4E, 0x9C});
  rec.insert(rec.end(), {0x00, 0x00, 0x30, 0x80, 0x01, 0xFF});
  const uint8_t key[] = {0x30, 0x4B, 0x30, 0x4D, 0x00};  // the one-byte key code of のらのる
  ASSERT_EQ(QDMAddRecord(dic, key, rec.data(), static_cast<uint32_t>(rec.size())), 0);
  QRecList *list = QDMFindRecordsW(dic, 1, W(u"のらのる"));
  // The damaged record sits under the same key as the readable 野良, so the walk meets both while
  // reading one key.
  ASSERT_EQ(QDMGetWordCount(list), 2);
  QDMReleaseFoundRecord(list);
  QDMCloseDictionary(dic);

  auto source = LXUserDictionary::create(path);
  ASSERT_TRUE(source);
  // A multiset keeps repeats, so a word returned twice while passing the damaged record would be
  // noticed.
  std::multiset<std::u16string> seen;
  auto e = source->recordEnumerator();
  while (auto r = e->nextObject()) seen.insert(r->hyoki());
  // 野良 shares the damaged record's key and 鰐 follows under a later one; both must still arrive.
  EXPECT_EQ(seen, (std::multiset<std::u16string>{u"雨", u"柿", u"野良", u"鰐"}));
}

}  // namespace
