// Import into a user dictionary: text forms made from SKK-JISYO.L, foreign dictionaries
// written by the test writers, counts, refresh pacing, stop, the error report.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "LXEngine.h"
#include "LXImporter.h"
#include "QELDicMgr.h"
#include "ZvRunLoop.h"
#include "crash_points.h"
#include "foreign_dic_writer.h"
#include "lx_testutil.h"

namespace lx_import_test {

using lxtest::readFile;
using lxtest::TempDir;
using lxtest::writeFile;

// Imports word lists and foreign dictionaries through LXImporter into a document made for the
// tests, then reads the result back from the file or the array. The usual path is
// NewUserDictionary, TestDocument, startImportFromPath and RunUntilFinished, after which the
// counts, rows and sheet can be checked. RunUntilFinished turns the main run loop while the work
// goes on and closes the importer, which tells the document. Crash tests run the same import in a
// child process and compare the words left behind.
const char *kSkk = "/usr/share/skk/SKK-JISYO.L";

// A document over a user dictionary (kind 2) or a record array (kinds 3, 6).
class TestDocument : public LXImportDocument {
 public:
  TestDocument(std::string path, uint32_t kind) : m_path(std::move(path)), m_kind(kind) {}
  std::string fileURL() const override { return m_path; }
  uint32_t dicType() const override { return m_kind; }
  // The operations run on a queue owned by the document, so the document has to outlive the
  // import.
  void addOperation(std::shared_ptr<LXOperation> operation) override { m_queue.addOperation(std::move(operation)); }
  // Kind 2 gets a new dictionary object over the file at each call. Other kinds get a view of the
  // shared m_array, so the records stay readable after the importer has let the dictionary go.
  std::shared_ptr<LXDictionary> dictionaryForRegisterToURL(const std::string &url) override {
    if (m_kind == 2) return LXUserDictionary::create(url);
    return std::make_shared<LXArrayDictionary>(m_array, true);
  }
  // Counts the calls, so that a test can close the importer twice and check that the document was
  // told once.
  void importDidFinished(LXImporter &importer) override {
    ++finished;
    lastCount = importer.count();
  }
  std::shared_ptr<std::vector<LXRecord>> m_array = std::make_shared<std::vector<LXRecord>>();
  int finished = 0;
  uint32_t lastCount = 0;

 private:
  std::string m_path;
  uint32_t m_kind;
  // Declared last and so destroyed first, while the fields above still exist.
  LXOperationQueue m_queue;
};

// Gives nothing when a character has no place in the encoding: the stop callback replaces ICU's
// default of writing a substitute. ICU calls return at once when err already holds a failure, so
// the one check at the end covers all the steps.
std::optional<std::string> Encode(const std::u16string &s, const char *encoding) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(encoding, &err);
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  // Four bytes per UTF-16 unit is more than code page 932 needs; a result that did not fit would
  // set err and also give nothing.
  std::string out(s.size() * 4 + 8, '\0');
  int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar *>(s.data()), static_cast<int32_t>(s.size()), &err);
  ucnv_close(cnv);
  if (U_FAILURE(err)) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

// Returns an empty string when the conversion fails. ICU writes straight into the UTF-16 buffer,
// which relies on a little-endian machine, and reports its length in bytes, hence the division by
// 2.
std::u16string Decode(const std::string &bytes, const char *encoding) {
  UErrorCode err = U_ZERO_ERROR;
  std::u16string out(bytes.size() + 1, u'\0');
  int32_t n = ucnv_convert("UTF-16LE", encoding, reinterpret_cast<char *>(out.data()),
                           static_cast<int32_t>(out.size() * 2), bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  out.resize(U_SUCCESS(err) ? static_cast<size_t>(n) / 2 : 0);
  return out;
}

// Starts with the byte order mark, which lets a reader find the encoding, then writes the low byte
// first: U+3042 becomes 42 30.
std::string UTF16LE(const std::u16string &s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

struct Word {
  std::u16string yomi, hyoki;
};

// Words of the first okuri-nasi entries of SKK-JISYO.L that code page 932 can write and
// that make plain fields (no quotes, commas or comment prefixes).
std::vector<Word> SkkWords(size_t count) {
  std::vector<Word> words;
  std::u16string text = Decode(readFile(kSkk), "EUC-JP");
  // Entries before the okuri-nasi heading are passed over; once the heading is seen, the flag
  // stays set to the end of the text.
  bool okuriNasi = false;
  size_t start = 0;
  while (start < text.size() && words.size() < count) {
    size_t end = text.find(u'\n', start);
    // The last line may have no line feed; it then runs to the end of the text.
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    // Moved on before the checks below, because their continue would otherwise read the same line
    // for ever.
    start = end + 1;
    if (line.rfind(u";; okuri-nasi", 0) == 0) okuriNasi = true;
    if (!okuriNasi || line.empty() || line[0] == u';') continue;
    // An entry has the form "reading /word;note/word/". The reading ends at the space, and space +
    // 2 is the first character of the first word.
    size_t space = line.find(u" /");
    if (space == std::u16string::npos) continue;
    std::u16string yomi = line.substr(0, space);
    // Readings in hiragana only (numeric templates and romaji entries are passed over).
    if (!std::all_of(yomi.begin(), yomi.end(), [](char16_t c) { return (c >= 0x3041 && c <= 0x3096) || c == 0x30FC; }))
      continue;
    size_t at = space + 2;
    while (at < line.size()) {
      size_t slash = line.find(u'/', at);
      if (slash == std::u16string::npos) break;
      std::u16string c = line.substr(at, slash - at);
      // Moved past the slash before the word is judged, so that a rejected word does not stop the
      // loop from advancing.
      at = slash + 1;
      // Drops the note after a semicolon. Without one, find gives npos and substr keeps the whole
      // word.
      c = c.substr(0, c.find(u';'));
      if (c.empty() || c.size() > 32 || yomi.size() > 32 || c.find_first_of(u"\",[]") != std::u16string::npos) continue;
      // Reading and word are tried together, so the tests can later encode whole files of these
      // words without a failure.
      if (!Encode(yomi + c, "windows-31j")) continue;
      words.push_back({yomi, c});
    }
  }
  return words;
}

std::string NewUserDictionary(const TempDir &dir, const std::string &name) {
  const std::string path = dir.path(name);
  QDictionary *dic = QDMCreateDictionary(path.c_str(), 2);
  EXPECT_NE(dic, nullptr);
  // The new file is closed here because the importer opens it again by its path.
  if (dic) QDMCloseDictionary(dic);
  return path;
}

// Automatic words are left out. A dictionary that cannot be opened also gives an empty list, so a
// test that expects no words does not by itself prove that the file is readable.
std::vector<LXRecord> UserWords(const std::string &path) {
  std::vector<LXRecord> out;
  auto d = LXUserDictionary::create(path);
  if (!d) return out;
  auto e = d->recordEnumerator();
  while (auto r = e->nextObject())
    if (r->isUserRecord()) out.push_back(*r);
  d->close();
  return out;
}

// Runs the import to its end, then closes the sheet (which lets the importer go).
bool RunUntilFinished(LXImporter &importer) {
  // The result is taken before the close, and the close is made even after a timeout of 300
  // seconds. Counts and rows can still be read from the importer afterwards.
  const bool done = ZvRunLoop::main().runUntil([&] { return importer.isFinished(); }, std::chrono::seconds(300));
  importer.close();
  return done;
}

class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    ZvRunLoop::main();
    LXEngineStartup();
  }
  TempDir dir;
};

std::pair<size_t, size_t> CountRows(const std::vector<LXRecord> &rows) {
  size_t ok = 0, failed = 0;
  // The conditional picks one of the two counters itself, not a copy, so the increment reaches it.
  for (const LXRecord &r : rows) (r.status() == 0 ? ok : failed)++;
  return {ok, failed};
}

TEST_F(Import, SkkWordsInThreeTextFormsRegisterAndCountLikeTheirRows) {
  if (!std::filesystem::exists(kSkk)) GTEST_SKIP() << "skkdic not installed";
  std::vector<Word> words = SkkWords(600);
  ASSERT_EQ(words.size(), 600u);
  // The header lines must give no rows of their own: further down, row i is matched with word i.
  std::u16string msime = u"!Microsoft IME Dictionary Tool\r\n!Version:\r\n!Format:WORDLIST\r\n\r\n";
  std::u16string wxg = u";; WXGTXT\r\n";
  std::u16string comma;
  for (const Word &w : words) {
    msime += w.yomi + u"\t" + w.hyoki + u"\t名詞\r\n";
    wxg += w.yomi + u"\t" + w.hyoki + u"\t名詞\r\n";
    comma += u"\"" + w.yomi + u"\",\"" + w.hyoki + u"\",\"名詞\"\n";
  }
  // Code page 932 without a declared encoding: found by detection.
  writeFile(dir.path("msime.txt"), *Encode(msime, "windows-31j"));
  writeFile(dir.path("wxg.txt"), *Encode(wxg, "windows-31j"));
  writeFile(dir.path("comma.txt"), UTF16LE(comma));
  for (const char *name : {"msime.txt", "wxg.txt", "comma.txt"}) {
    SCOPED_TRACE(name);
    // Each form has its own dictionary; in a shared one, the words of the second form would be
    // refused as repeats.
    const std::string target = NewUserDictionary(dir, std::string(name) + ".nudic");
    TestDocument doc(target, 2);
    auto importer = LXImporter::create(&doc);
    ASSERT_TRUE(importer->startImportFromPath(dir.path(name), 0));
    ASSERT_TRUE(RunUntilFinished(*importer));
    const auto rows = importer->results();
    const auto [ok, failed] = CountRows(rows);
    EXPECT_EQ(rows.size(), words.size());
    EXPECT_EQ(importer->count(), ok);
    EXPECT_EQ(importer->errorCount(), failed);
    // The equalities above would also hold if every row had failed, so a minimum is needed. Some
    // failures are allowed.
    EXPECT_GT(ok, 500u);
    // Every registered row is in the dictionary, with the text it had in the source.
    std::vector<LXRecord> stored = UserWords(target);
    EXPECT_EQ(stored.size(), ok);
    std::set<std::u16string> keys;
    // The tab between the two fields keeps different pairs from running together into the same
    // key.
    for (const LXRecord &r : stored) keys.insert(r.yomi() + u"\t" + r.hyoki());
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].status() == 0) {
        EXPECT_TRUE(keys.count(words[i].yomi + u"\t" + words[i].hyoki))
            << i << " " << LXUTF8(words[i].yomi) << " " << LXUTF8(words[i].hyoki) << " row " << LXUTF8(rows[i].yomi());
      }
    }
    // RunUntilFinished has already closed the importer. A second close must not tell the document
    // again.
    importer->close();
    EXPECT_EQ(doc.finished, 1);
  }
}

TEST_F(Import, RefusedRecordsGoToAnRtfReportThatImportsAgainWhenCorrected) {
  const std::string target = NewUserDictionary(dir, "u.nudic");
  // One good line and two with a part of speech the engine does not know.
  writeFile(dir.path("in.txt"), "// words\nさくら\t桜\t名詞\nかえで\t楓\tXQ\nもみじ\t紅葉\tXQ\n");
  TestDocument doc(target, 2);
  auto importer = LXImporter::create(&doc);
  ASSERT_TRUE(importer->startImportFromPath(dir.path("in.txt"), kLXEncodingUTF8));
  ASSERT_TRUE(RunUntilFinished(*importer));
  // The other two lines carry XQ. The comment line at the top of the file is neither counted nor
  // refused.
  EXPECT_EQ(importer->count(), 1u);
  EXPECT_EQ(importer->errorCount(), 2u);
  // One registered: the one-record format with the number of failures.
  EXPECT_EQ(importer->sheet().status, LXAppFormat("kSTR_ImportStatus1", {u"2"}));
  // Looks for the number in the text itself, since two failed lookups of the format would also be
  // equal to each other.
  EXPECT_NE(importer->sheet().status.find(u"2"), std::u16string::npos);
  EXPECT_FALSE(importer->sheet().saveErrorsHidden);
  EXPECT_TRUE(importer->sheet().closeEnabled);
  EXPECT_FALSE(importer->sheet().stopEnabled);

  const std::string report = dir.path("errors.rtf");
  ASSERT_TRUE(importer->saveErrorsToPath(report));
  // An outside reader sees a comment with the message, then each refused line.
  const std::string cmd = "unrtf --text '" + report + "' 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  EXPECT_NE(text.find("XQ"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') >= 4, true) << text;
  size_t comments = 0;
  // The search needs a line feed before the comment, so a comment on the very first line is
  // counted separately below.
  for (size_t at = text.find("\n// "); at != std::string::npos; at = text.find("\n// ", at + 1)) ++comments;
  if (text.rfind("// ", 0) == 0) ++comments;
  EXPECT_GE(comments, 2u) << text;
  // The report holds the refused lines only; the word that was registered must not come back with
  // them.
  EXPECT_EQ(text.find("さくら"), std::string::npos);

  // Corrected (the part of speech written as RTF escapes of 名詞), it imports again.
  std::string rtf = readFile(report);
  // The replacement does not contain XQ, so the loop ends. 21517 and 35422 are the code points of
  // 名 and 詞 in decimal, and the \'3f after each is the question mark for readers without Unicode.
  size_t at;
  while ((at = rtf.find("XQ")) != std::string::npos) rtf.replace(at, 2, "\\u21517\\'3f\\u35422\\'3f");
  writeFile(dir.path("fixed.rtf"), rtf);
  auto again = LXImporter::create(&doc);
  ASSERT_TRUE(again->startImportFromPath(dir.path("fixed.rtf"), 0));
  ASSERT_TRUE(RunUntilFinished(*again));
  // The second importer counts from zero: two words now, which with the one from the first run
  // makes three in the dictionary.
  EXPECT_EQ(again->count(), 2u);
  EXPECT_EQ(again->errorCount(), 0u);
  EXPECT_EQ(UserWords(target).size(), 3u);
}

TEST_F(Import, CommentsOnlyAndAutomaticWordsRegisterNothing) {
  const std::string target = NewUserDictionary(dir, "u.nudic");
  // Both cases write to the same dictionary, which is why the check after the loop expects one
  // word in total.
  TestDocument doc(target, 2);
  struct Case {
    const char *name, *text;
    uint32_t count;
  } cases[] = {
      {"comments.txt", "// one\n// two\n// three\n", 0},
      // The label in 【】 marks an automatic word: neither registered nor counted nor listed.
      {"auto.txt", "あさひ\t朝日\t【名詞】\nゆうひ\t夕日\t名詞\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.path(c.name), c.text);
    auto importer = LXImporter::create(&doc);
    ASSERT_TRUE(importer->startImportFromPath(dir.path(c.name), kLXEncodingUTF8));
    ASSERT_TRUE(RunUntilFinished(*importer));
    EXPECT_EQ(importer->count(), c.count);
    EXPECT_EQ(importer->errorCount(), 0u);
    EXPECT_EQ(importer->results().size(), c.count);
    if (c.count == 0) {
      EXPECT_EQ(importer->sheet().status, LXAppString("kSTR_WordNotFound"));
    }
    EXPECT_TRUE(importer->sheet().saveErrorsHidden);
    // With no errors there is nothing to save, and the call reports that by returning false.
    EXPECT_FALSE(importer->saveErrorsToPath(dir.path("none.rtf")));
  }
  std::vector<LXRecord> stored = UserWords(target);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].hyoki(), u"夕日");
  // If the lookup gave back the key for an unknown text, the status check above would pass without
  // a real message; this rules that out.
  EXPECT_NE(LXAppString("kSTR_WordNotFound"), u"kSTR_WordNotFound");
}

// A write the file coordination refuses (here it has no runtime folder to coordinate in)
// registers nothing, never writes past it, and the sheet says why.
TEST_F(Import, ARefusedWriteRegistersNothingAndSaysWhy) {
  const std::string target = NewUserDictionary(dir, "u.nudic");
  TestDocument doc(target, 2);
  writeFile(dir.path("w.txt"), "ゆうひ\t夕日\t名詞\n");
  const char *run = getenv("XDG_RUNTIME_DIR");
  // Copied before setenv, which may make the pointer from getenv invalid.
  const std::string saved = run ? run : "";
  setenv("XDG_RUNTIME_DIR", "not-absolute", 1);
  auto importer = LXImporter::create(&doc);
  ASSERT_TRUE(importer->startImportFromPath(dir.path("w.txt"), kLXEncodingUTF8));
  // The result is kept and asserted after the variable is put back, because a failing ASSERT
  // leaves the test at once.
  const bool finished = RunUntilFinished(*importer);
  // A variable that was not set is removed again, which is different from leaving it empty.
  if (run) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  ASSERT_TRUE(finished);
  EXPECT_EQ(importer->count(), 0u);
  EXPECT_EQ(importer->sheet().status, LXAppString("kSTR_ImportRefused"));
  EXPECT_NE(LXAppString("kSTR_ImportRefused"), u"kSTR_ImportRefused");
  EXPECT_TRUE(UserWords(target).empty());
}

// Readings of n distinct words: three kana places.
std::u16string Reading(size_t i) {
  const char16_t *kana = u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわ";
  // Writes i in base k with the lowest digit first, in four places. With the 44 kana here, 100 is
  // 12 + 2 * 44 and gives すうああ. Readings stay distinct as long as i is below k to the fourth
  // power.
  const size_t k = std::char_traits<char16_t>::length(kana);
  std::u16string s;
  s += kana[i % k];
  s += kana[(i / k) % k];
  s += kana[(i / k / k) % k];
  s += kana[(i / k / k / k) % k];
  return s;
}

TEST_F(Import, TenThousandRecordsRefreshAboutOnceASecondAndStopKeepsWhatWasRegistered) {
  std::string text;
  for (size_t i = 0; i < 10000; ++i) text += LXUTF8(Reading(i)) + "\t語" + std::to_string(i) + "\t名詞\n";
  writeFile(dir.path("big.txt"), text);
  // The clock moves 1 ms per reading: 10,000 records last about 10 s of it.
  std::atomic<long> ticks{0};
  // The counter is atomic because the importer may read the clock away from the main thread. It
  // goes on from one block to the next, so the second import does not start at time zero.
  auto clock = [&ticks] { return static_cast<double>(ticks++) / 1000.0; };
  {
    const std::string target = NewUserDictionary(dir, "big.nudic");
    TestDocument doc(target, 2);
    auto importer = LXImporter::create(&doc, clock);
    ASSERT_TRUE(importer->startImportFromPath(dir.path("big.txt"), kLXEncodingUTF8));
    ASSERT_TRUE(RunUntilFinished(*importer));
    EXPECT_EQ(importer->count() + importer->errorCount(), 10000u);
    const auto [ok, failed] = CountRows(importer->results());
    EXPECT_EQ(importer->count(), ok);
    EXPECT_EQ(importer->errorCount(), failed);
    // About 10 seconds of this clock at one refresh a second gives about 10; the range leaves room
    // for the first and last refresh and a few extra readings.
    EXPECT_GE(importer->sheet().refreshCount, 9);
    EXPECT_LE(importer->sheet().refreshCount, 12);
  }
  {
    // Stop at the first refresh: the run ends after the record in hand.
    const std::string target = NewUserDictionary(dir, "stop.nudic");
    TestDocument doc(target, 2);
    auto importer = LXImporter::create(&doc, clock);
    // The handler refers to the test's own pointer and does not own the importer. It is cleared
    // before the block ends.
    importer->setRefreshHandler([&] { importer->stop(); });
    ASSERT_TRUE(importer->startImportFromPath(dir.path("big.txt"), kLXEncodingUTF8));
    ASSERT_TRUE(RunUntilFinished(*importer));
    EXPECT_GE(importer->count(), 1u);
    // Fewer than 10 shows that the first refresh comes near the start; waiting a full second of
    // this clock would let about 1000 records through.
    EXPECT_LT(importer->count(), 10u);
    // What was registered before the stop must be in the file, not just in the counter.
    EXPECT_EQ(UserWords(target).size(), importer->count());
    importer->setRefreshHandler(nullptr);
    importer->close();
    EXPECT_EQ(doc.finished, 1);
    // The document was told the final number when the run was closed, and the second close changed
    // nothing.
    EXPECT_EQ(doc.lastCount, importer->count());
  }
}

TEST_F(Import, ForeignDictionariesImportThroughTheProbeAndTheCheckIsCached) {
  using namespace foreign;
  // Writes the bytes of a generated dictionary to the folder and returns the path, so that the
  // table of cases can be filled in place.
  auto write = [&](const std::string &name, const Bytes &bytes) {
    writeFile(dir.path(name), std::string(bytes.begin(), bytes.end()));
    return dir.path(name);
  };
  AtokWord ka;
  ka.notation = u"蚊";
  ka.pos = 1;
  AtokWord kana;
  kana.notation = u"仮名";
  kana.pos = 1;
  AtokOptions atok;
  atok.design = Design::At14;
  atok.version = "ATOK14";
  // The same two words are written in two designs of the format, and both must give two words.
  AtokOptions current;
  current.design = Design::Atok;
  current.version = "ATOK";
  struct Case {
    std::string path;
    uint32_t words;
  } cases[] = {
      {write("sjlp.dic", WriteSjlp({{Yms(u"か"), SjlpWord(1, "\x89\xE1", {37})}})), 1},
      {write("atok14.dic", WriteAtok({{"\xB6", {ka}}, {"\xB6\xC5", {kana}}}, atok)), 2},
      {write("atok.dic", WriteAtok({{"\xB6", {ka}}, {"\xB6\xC5", {kana}}}, current)), 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    // Emptying the cache first makes the count exact: two questions about one path may add a
    // single check.
    LXClearImportableDictionariesCache();
    const int before = LXImportableCheckCount();
    EXPECT_TRUE(LXIsImportableDictionaryAtURL(c.path, true));
    EXPECT_TRUE(LXIsImportableDictionaryAtURL(c.path, true));
    EXPECT_EQ(LXImportableCheckCount(), before + 1);
    LXClearImportableDictionariesCache();
    // With the cache empty again, this other entry point adds one more check, which shows that it
    // goes through the same counted probe.
    EXPECT_TRUE(LXIsImportableItemAtURL(c.path));
    EXPECT_EQ(LXImportableCheckCount(), before + 2);

    // The target is named after the source file, so the cases do not write into one another's
    // dictionaries.
    const std::string target = NewUserDictionary(dir, c.path.substr(c.path.rfind('/') + 1) + ".nudic");
    TestDocument doc(target, 2);
    auto importer = LXImporter::create(&doc);
    ASSERT_TRUE(importer->startImportFromPath(c.path, 0));
    ASSERT_TRUE(RunUntilFinished(*importer));
    EXPECT_EQ(importer->count(), c.words);
    EXPECT_EQ(UserWords(target).size(), c.words);
  }
  // Files that are no dictionary and have no importable extension are refused.
  writeFile(dir.path("junk.bin"), std::string(600, 'x'));
  EXPECT_FALSE(LXIsImportableItemAtURL(dir.path("junk.bin")));
  // x.nudic is not created: the source is refused at the start, before a destination is needed.
  TestDocument doc(dir.path("x.nudic"), 2);
  EXPECT_FALSE(LXImporter::create(&doc)->startImportFromPath(dir.path("junk.bin"), 0));
}

TEST_F(Import, ExpertDocumentsTakeTheRecordsInMemory) {
  writeFile(dir.path("in.txt"), "さくら\t桜\t名詞\nあさひ\t朝日\t【名詞】\n");
  TestDocument doc(dir.path("e.nedic"), 3);
  auto importer = LXImporter::create(&doc);
  ASSERT_TRUE(importer->startImportFromPath(dir.path("in.txt"), kLXEncodingUTF8));
  ASSERT_TRUE(RunUntilFinished(*importer));
  EXPECT_EQ(importer->count(), 1u);
  // The automatic word is left out here as well, so one of the two lines arrives.
  ASSERT_EQ(doc.m_array->size(), 1u);
  EXPECT_EQ((*doc.m_array)[0].type(), 512);
  // For this kind the importer fills the document's array and leaves the file at the document's
  // path alone.
  EXPECT_FALSE(std::filesystem::exists(dir.path("e.nedic")));
}

TEST_F(Import, ASecondRunWaitsForTheFirst) {
  writeFile(dir.path("in.txt"), "さくら\t桜\t名詞\n");
  TestDocument doc(NewUserDictionary(dir, "u.nudic"), 2);
  auto importer = LXImporter::create(&doc);
  ASSERT_TRUE(importer->startImportFromPath(dir.path("in.txt"), 0));
  // The first run has not been waited for yet, so both ways of starting are refused at once and
  // not queued. The null operation is refused in the same way.
  EXPECT_FALSE(importer->startImportFromPath(dir.path("in.txt"), 0));
  EXPECT_FALSE(importer->startImport(nullptr));
  ASSERT_TRUE(RunUntilFinished(*importer));
  // A count of 1 shows that the refused starts added nothing to the run in progress.
  EXPECT_EQ(importer->count(), 1u);
}

// A source whose reading fails in place after one record.
class BrokenSource : public LXDictionary {
 public:
  BrokenSource() : LXDictionary(std::nullopt) {}
  std::unique_ptr<LXEnumerator> recordEnumerator() override {
    struct Broken : LXEnumerator {
      bool given = false;
      // Gives one record, then throws on the second call instead of returning an empty value, so
      // the importer sees a failure and not a normal end.
      std::optional<LXRecord> nextObject() override {
        if (given) throw std::runtime_error("unreadable");
        given = true;
        LXRecord r;
        r.setYomi(u"さくら");
        r.setHyoki(u"桜");
        r.setHinshi(u"名詞");
        r.setType(1);
        return r;
      }
    };
    return std::make_unique<Broken>();
  }
};

TEST_F(Import, AnUnreadableSourceEndsTheRunWithWhatWasRead) {
  TestDocument doc(NewUserDictionary(dir, "u.nudic"), 2);
  auto importer = LXImporter::create(&doc);
  // The operation is handed to the importer, so it holds a weak pointer; a strong one could keep
  // the two alive through each other.
  std::weak_ptr<LXImporter> weak = importer;
  auto source = std::make_shared<BrokenSource>();
  // Starts the run with an operation of the test's own, which is the way to import from a
  // dictionary object that has no path.
  ASSERT_TRUE(importer->startImport(std::make_shared<LXBlockOperation>([weak, source] {
    if (auto self = weak.lock()) self->importDictionary(source);
  })));
  ASSERT_TRUE(RunUntilFinished(*importer));
  // Whether the one record read was registered or refused does not matter here: the exception must
  // neither lose it nor keep the run from finishing.
  EXPECT_EQ(importer->count() + importer->errorCount(), 1u);
}

using WordSet = std::set<std::pair<std::u16string, std::u16string>>;

WordSet WordsOf(const std::string &path);

// A bulk change does not replace a file another writer changed meanwhile: the change fails
// and the other writer's word stays.
TEST_F(Import, ABulkChangeKeepsAWordWrittenMeanwhileByAnotherWriter) {
  const std::string target = NewUserDictionary(dir, "shared.nudic");
  auto bulk = LXUserDictionary::create(target), other = LXUserDictionary::create(target);
  ASSERT_TRUE(bulk && other);
  // From here the word registered through bulk waits for commitChanges, while the one registered
  // through other goes to the file directly.
  ASSERT_EQ(bulk->beginChanges(), 0);
  LXRecord mine(1, Reading(1), u"一括", u"名詞"), theirs(1, Reading(2), u"別", u"名詞");
  ASSERT_EQ(bulk->registerRecord(&mine), 0);
  ASSERT_EQ(other->registerRecord(&theirs), 0);
  // Closed before the commit, so the other writer's change is complete when bulk looks at the
  // file.
  other->close();
  EXPECT_NE(bulk->commitChanges(), 0);
  EXPECT_EQ(WordsOf(target), (WordSet{{Reading(2), u"別"}}));
  // The failed commit must also remove its working copy, which would be named after the dictionary
  // with a dot and a suffix.
  for (const auto &e : std::filesystem::directory_iterator(dir.path("")))
    EXPECT_EQ(e.path().filename().string().rfind("shared.nudic.", 0), std::string::npos) << e.path();
}

// A set, so that two dictionaries compare equal whatever order their words are stored in.
WordSet WordsOf(const std::string &path) {
  WordSet out;
  for (const LXRecord &r : UserWords(path)) out.insert({r.yomi(), r.hyoki()});
  return out;
}

// An import killed at each of its file operations (cleanly, and a write half done), then
// the next open for writing: the dictionary holds its old words or the old and all the new
// ones, its index checks, and nothing else is left beside it.
TEST_F(Import, EveryCrashPointLeavesTheOldDictionaryOrTheNewOneWhole) {
  if (!ZvCrashPointsAvailable()) GTEST_SKIP() << "no crash points on this machine";
  const std::string target = NewUserDictionary(dir, "keep.nudic");
  WordSet oldWords, newWords;
  {
    auto d = LXUserDictionary::create(target);
    // Old words use readings 0 to 2 and new ones 100 to 102, so no new word is refused as a repeat
    // and the two sets differ by exactly three words.
    for (size_t i = 0; i < 3; ++i) {
      LXRecord r(1, Reading(i), u"旧" + LXUTF16(std::to_string(i)), u"名詞");
      ASSERT_EQ(d->registerRecord(&r), 0);
      oldWords.insert({r.yomi(), r.hyoki()});
    }
    d->close();
  }
  ASSERT_EQ(WordsOf(target), oldWords);
  newWords = oldWords;
  std::string text;
  for (size_t i = 100; i < 103; ++i) {
    text += LXUTF8(Reading(i)) + "\t新" + std::to_string(i) + "\t名詞\n";
    newWords.insert({Reading(i), u"新" + LXUTF16(std::to_string(i))});
  }
  writeFile(dir.path("words.txt"), text);
  const std::string oldBytes = readFile(target);
  // path("") ends with a slash, which is cut off so that the folder is named as the watcher
  // expects it.
  const std::string folder = dir.path("").substr(0, dir.path("").size() - 1);
  ZvCrashPlan plan;
  plan.argv = {LX_CRASH_CHILD, "import", dir.path("words.txt"), target};
  plan.watched = {target};  // and the copies beside it, "keep.nudic.XXXXXX"
  plan.exact = {folder};
  plan.outputPath = dir.path("child.log");
  auto leftBeside = [&] {
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().find("keep.nudic") != std::string::npos) names.insert(e.path().filename());
    return names;
  };
  // Run once without a crash point to learn the operations, and to make sure that an undisturbed
  // import gives the new set.
  ZvCrashResult whole = ZvRunWithCrashPoint(plan);
  ASSERT_EQ(whole.exitStatus, 0) << readFile(dir.path("child.log"));
  ASSERT_EQ(WordsOf(target), newWords);
  // One switch: a single fsync of the copy (and one of the folder), none per word.
  size_t syncs = 0;
  for (const std::string &op : whole.seen) syncs += op.rfind("fsync", 0) == 0 || op.rfind("fdatasync", 0) == 0;
  EXPECT_LE(syncs, 3u);
  int tried = 0, old = 0, fresh = 0;
  for (bool torn : {false, true}) {
    // pwrite is named separately because the test looks at the start of the operation's text,
    // where "write" would not match it. Point n is seen[n - 1].
    auto writes = [&](uint32_t n) {
      return !torn || whole.seen[n - 1].rfind("write", 0) == 0 || whole.seen[n - 1].rfind("pwrite", 0) == 0;
    };
    for (uint32_t n : ZvCrashPointsToTry(whole, writes)) {
      // The dot at the end of the prefix spares keep.nudic itself; just the copies a previous kill
      // left are removed before the old bytes are put back.
      for (const auto &e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("keep.nudic.", 0) == 0) std::filesystem::remove(e.path());
      writeFile(target, oldBytes);
      plan.crashAt = n;
      plan.torn = torn;
      ZvCrashResult r = ZvRunWithCrashPoint(plan);
      ASSERT_TRUE(r.crashed) << n;
      ++tried;
      ZvCrashPlan next = plan;
      // This child opens the dictionary for writing and closes it, so the clean-up is done by a
      // new process, as after a real crash.
      next.argv = {LX_CRASH_CHILD, "import-recover", target};
      ASSERT_EQ(ZvRunToEnd(next), 0) << readFile(dir.path("child.log"));
      const WordSet now = WordsOf(target);
      // A dictionary with some of the new words matches neither set and fails the test. Words are
      // compared here, not bytes.
      const bool isOld = now == oldWords, isNew = now == newWords;
      EXPECT_TRUE(isOld || isNew) << "after a crash at " << r.last;
      old += isOld;
      fresh += isNew;
      // Opened again in this process for the index check, since readable words do not prove that
      // the index agrees with them.
      auto d = LXUserDictionary::create(target);
      ASSERT_TRUE(d) << "after a crash at " << r.last;
      ASSERT_EQ(d->open(), 0);
      EXPECT_EQ(QDMCheckIndex(d->dicHandle()), 0) << "after a crash at " << r.last;
      d->close();
      EXPECT_EQ(leftBeside(), std::set<std::string>{"keep.nudic"}) << "after a crash at " << r.last;
    }
  }
  std::printf("import crash points: %d tried, %d left the old dictionary, %d the new one; 0 lost\n", tried, old,
              fresh);
}

}  // namespace lx_import_test
