// Export forms as golden files, the import line grammar, kind markers.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdio>

#include "LXDictionary.h"
#include "LXExport.h"
#include "ZvPlist.h"
#include "lx_testutil.h"

namespace {

using lxtest::readFile;
using lxtest::TempDir;

// Exports word lists in the various forms into a temporary folder, compares the result with the
// expected text or entries, and reads several of the files back to see what survives. Most export
// tests share RecordSet(), so their counts and expected lines follow from its nine words and
// change with it. The remaining tests work on the import side: single lines go through scanLine,
// marker lines decide the kind of a text, and files check how encoding, kind and link names act
// together.
const std::u16string kGlyph = u"\xDB8D\xDEB0\xDB70\xDC00";  // CID 14000

// A comment that is not given stays unset and does not become empty text; as an optional, the two
// compare as different.
LXRecord Rec(uint16_t type, std::u16string yomi, std::u16string hyoki, std::u16string hinshi,
             std::optional<std::u16string> comment = std::nullopt) {
  LXRecord r(type, std::move(yomi), std::move(hyoki), std::move(hinshi));
  if (comment) r.setComment(comment);
  return r;
}

// One record set: types 1, 2, 4; a comma, a quote, a glyph character, a character outside
// Mac Japanese.
std::vector<LXRecord> RecordSet() {
  // The order matters: expected texts list the words in it, and tests pick words by index, such as
  // 1 for the comment with a comma and 5 for the glyph. Each call returns a new vector, so a test
  // may append to its copy.
  return {Rec(1, u"にほん", u"日本", u"固有名詞"),
          Rec(1, u"かき", u"柿", u"名詞", u"秋,冬"),
          Rec(1, u"いんよう", u"引\"用", u"名詞"),
          Rec(2, u"ばか", u"馬鹿", u"名詞"),
          Rec(4, u"じどう", u"自動語", u"【自動】"),
          Rec(1, u"つじ", u"辻" + kGlyph, u"人名"),
          Rec(1, u"か", u"書", u"カ行五段"),
          Rec(1, u"べんきょう", u"勉強", u"サ変名詞"),
          Rec(1, u"ほっけ", u"\U00029E3D", u"名詞")};
}

// Puts the byte order mark first and then each code unit, low byte first: U+65E5 becomes E5 65. A
// character outside the basic plane is two units and so takes four bytes.
std::string UTF16LEWithBOM(const std::u16string &s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Shift_JIS bytes through ICU (the characters used agree with Mac Japanese).
std::string ShiftJIS(const std::u16string &s) {
  // ICU functions return at once when handed a failure code, so it has to start as success.
  UErrorCode err = U_ZERO_ERROR;
  char buf[4096];
  // ICU takes the source as bytes, hence the size times two. The name UTF-16LE fits the memory
  // layout of char16_t on a little-endian machine.
  int32_t n = ucnv_convert("Shift_JIS", "UTF-16LE", buf, sizeof buf, reinterpret_cast<const char *>(s.data()),
                           static_cast<int32_t>(s.size() * 2), &err);
  EXPECT_TRUE(U_SUCCESS(err));
  return std::string(buf, static_cast<size_t>(n));
}

// The text unrtf (0.21.10) makes of an RTF file, through its HTML output: tags dropped,
// <br> a line end, a run of &nbsp; a TAB, character references decoded. Empty when unrtf
// cannot be run.
std::u16string UnrtfText(const std::string &path) {
  // A missing unrtf still gives a valid pipe, because the shell is what popen starts. The error
  // text is dropped, the output is empty, and the missing body tag below turns that into an empty
  // result.
  FILE *p = ::popen(("unrtf --html --nopict '" + path + "' 2>/dev/null").c_str(), "r");
  if (!p) return u"";
  std::string html;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) html.append(buf, n);
  ::pclose(p);
  size_t body = html.find("<body>");
  if (body == std::string::npos) return u"";
  html = html.substr(body + 6);
  std::u16string out;
  for (size_t i = 0; i < html.size();) {
    // Has to be tested before the general tag branch, which would drop the line end together with
    // the tag.
    if (html.compare(i, 4, "<br>") == 0) {
      out += u'\n';
      i += 4;
    } else if (html[i] == '<') {
      i = html.find('>', i);
      // A tag that is never closed ends the scan, as there is no text left to find.
      i = i == std::string::npos ? html.size() : i + 1;
    } else if (html.compare(i, 6, "&nbsp;") == 0) {
      while (html.compare(i, 6, "&nbsp;") == 0) i += 6;
      // One TAB stands for the whole run, however many spaces unrtf used to reach the column.
      out += u'\t';
    } else if (html.compare(i, 2, "&#") == 0) {
      size_t semi = html.find(';', i);
      // The reference is read as decimal: "&#12363;" gives U+304B.
      out += static_cast<char16_t>(std::stoul(html.substr(i + 2, semi - i - 2)));
      i = semi + 1;
    } else if (html[i] == '&') {
      size_t semi = html.find(';', i);
      std::string name = html.substr(i + 1, semi - i - 1);
      // A name other than these four shows up as a question mark, which makes a comparison fail
      // visibly.
      out += name == "quot" ? u"\"" : name == "amp" ? u"&" : name == "lt" ? u"<" : name == "gt" ? u">" : u"?";
      i = semi + 1;
    } else if (html[i] == '\n') {
      // Line breaks of the HTML source carry no meaning here; line ends come from the br tags
      // alone.
      ++i;
    } else {
      // Collects everything up to the next markup or line break and converts it in one go, so that
      // a multi-byte character is not cut apart.
      size_t start = i;
      while (i < html.size() && html[i] != '<' && html[i] != '&' && html[i] != '\n') ++i;
      out += LXUTF16(html.substr(start, i - start));
    }
  }
  return out;
}

class Formats : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so out.txt in one test cannot meet a
  // file left by another.
  TempDir m_dir;
};

TEST_F(Formats, UnicodeTextGolden) {
  const std::string path = m_dir.path("out.txt");
  LXExportResult r = LXExport(RecordSet(), path, nullptr, kLXExportUnicodeText);
  // Of the nine words only the one with the glyph is passed over; the character outside Mac
  // Japanese can be written here.
  EXPECT_EQ(r.written, 8u);
  EXPECT_EQ(r.passedOver, 1u);
  // A field holding a comma or a quote is put in quotes and its inner quotes are doubled. The type
  // 2 word gets the suppression label in place of its own part of speech, and the type 4 word
  // keeps its bracketed name.
  EXPECT_EQ(readFile(path), UTF16LEWithBOM(u"// ZORIVANE-UTF16\n"
                                           u"にほん\t日本\t固有名詞\n"
                                           u"かき\t柿\t名詞\t\"秋,冬\"\n"
                                           u"いんよう\t\"引\"\"用\"\t名詞\n"
                                           u"ばか\t馬鹿\t抑制語\n"
                                           u"じどう\t自動語\t【自動】\n"
                                           u"か\t書\tカ行五段\n"
                                           u"べんきょう\t勉強\tサ変名詞\n"
                                           u"ほっけ\t\U00029E3D\t名詞\n"
                                           u"// 8 語を書き出しました。\n"
                                           u"// 異体字を含む 1 語は書き出していません。\n"));
  EXPECT_EQ(r.alertTitle, LXLocalizedString("kSTR_WritingIsCompleted"));
  // Read back: the same words (the suppression word with its label, the automatic word as one).
  auto source = std::make_shared<LXTextDictionary>(path, 0);
  auto e = source->recordEnumerator();
  std::vector<LXRecord> back;
  while (auto rec = e->nextObject()) back.push_back(*rec);
  // The header and the two closing lines start with // and give no record, which leaves the eight
  // words.
  ASSERT_EQ(back.size(), 8u);
  EXPECT_EQ(source->type(), kLXTextPlain);
  // Indexes agree with RecordSet() up to 4, because the word passed over stands at 5.
  EXPECT_TRUE(back[1].isCompleteEqual(RecordSet()[1]));
  EXPECT_EQ(back[2].hyoki(), u"引\"用");
  EXPECT_EQ(back[3].type(), 2);
  // The word went out as 名詞 but only the label was written, so the label is what comes back.
  EXPECT_EQ(back[3].hinshi(), u"抑制語");
  EXPECT_EQ(back[4].type(), 4);
  EXPECT_EQ(back[4].hyoki(), u"自動語");
}

TEST_F(Formats, ClassicTextGolden) {
  const std::string path = m_dir.path("out.txt");
  LXExportResult r = LXExport(RecordSet(), path, nullptr, kLXExportClassicText);
  EXPECT_EQ(r.written, 5u);
  // The two passed over are the glyph word and the one outside Shift JIS. The suppression word and
  // the automatic word appear in neither count: 5 + 2 of 9.
  EXPECT_EQ(r.passedOver, 2u);
  // This form ends its lines with a carriage return, writes 固有名詞 as 名詞 and leaves out the comment
  // of かき.
  EXPECT_EQ(readFile(path), ShiftJIS(u"// VELMORIA11\r"
                                     u"にほん\t日本\t名詞\r"
                                     u"かき\t柿\t名詞\r"
                                     u"いんよう\t\"引\"\"用\"\t名詞\r"
                                     u"か\t書\tカ行五段\r"
                                     u"べんきょう\t勉強\tサ変名詞\r"
                                     u"// 5 語を書き出しました。\r"
                                     u"// シフト JIS にない文字か異体字を含む 2 語は書き出していません。\r"));
}

TEST_F(Formats, JISX4062TextGolden) {
  const std::string path = m_dir.path("out.txt");
  std::vector<LXRecord> set = {Rec(1, u"か", u"書", u"カ行五段"), Rec(2, u"ばか", u"馬鹿", u"名詞"),
                               Rec(1, u"べんきょう", u"勉強", u"サ変名詞"), Rec(1, u"つじ", u"辻" + kGlyph, u"人名"),
                               Rec(1, u"たなか", u"田中", u"人名")};
  LXExportResult r = LXExport(set, path, nullptr, kLXExportJISX4062);
  // Five words go in: three are written, the glyph word is reported in the closing line, and the
  // suppression word is not mentioned there.
  EXPECT_EQ(r.written, 3u);
  // Every field is quoted, and the verb is written with its ending: stem か and 書 of カ行五段 become かく
  // and 書く.
  EXPECT_EQ(readFile(path), UTF16LEWithBOM(u"\"かく\",\"書く\",\"カ行五段\"\n"
                                           u"\"べんきょう\",\"勉強\",\"サ変名詞\"\n"
                                           u"\"たなか\",\"田中\",\"人名\"\n"
                                           u"// 3 語を書き出しました。\n"
                                           u"// 異体字を含む 1 語は書き出していません。\n"));
  // Read back: the verb returns to its stem and the engine's name.
  auto source = std::make_shared<LXTextDictionary>(path, 0);
  auto e = source->recordEnumerator();
  auto verb = e->nextObject();
  ASSERT_TRUE(verb);
  // Compares with the word as it was before export, so adding the ending and taking it off again
  // have to cancel out.
  EXPECT_TRUE(verb->isCompleteEqual(set[0]));
}

TEST_F(Formats, KotoeriPlistTakesOnlyNounLikeUserWords) {
  const std::string path = m_dir.path("out.plist");
  std::vector<LXRecord> set = RecordSet();
  set.push_back(Rec(1, u"ねこにこばん", u"猫に小判", u"成句"));
  set.push_back(Rec(1, u"おはよう", u"お早う", u"独立語"));
  set.push_back(Rec(1, u"ゆうびん", u"〒", u"記号類"));
  LXExportResult r = LXExport(set, path, nullptr, kLXExportKotoeriPlist);
  // Twelve words less four: the suppression word, the automatic word, the verb and the サ変名詞. The
  // glyph word does count here, unlike in the plain text forms.
  EXPECT_EQ(r.written, 8u);
  ZvPlistValue v;
  ASSERT_TRUE(ZvPlistReadFile(path, &v));
  ASSERT_TRUE(v.arrayValue());
  std::vector<std::string> readings;
  // Collects the readings in file order, so the comparison below checks both which words were
  // taken and their sequence.
  for (const ZvPlistValue &e : *v.arrayValue()) readings.push_back(*e.get("shortcut")->stringValue());
  std::vector<std::string> expected = {"にほん", "かき", "いんよう", "つじ", "ほっけ", "ねこにこばん", "おはよう", "ゆうびん"};
  EXPECT_EQ(readings, expected);  // サ変名詞, verbs, suppression and automatic words left out
  auto source = LXDictionary::dictionaryAtPath(path, 0);
  ASSERT_TRUE(source);
  auto e = source->recordEnumerator();
  auto first = e->nextObject();
  ASSERT_TRUE(first);
  // This word was exported as 固有名詞 and returns as 名詞, so the part of speech does not survive this
  // form.
  EXPECT_EQ(first->hinshi(), u"名詞");
}

TEST_F(Formats, RTFKeepsTheGlyphAndReadsBack) {
  const std::string path = m_dir.path("out.rtf");
  LXExportResult r = LXExport(RecordSet(), path, nullptr, kLXExportRTF);
  // All nine words fit, so the closing text has no second line about words left out.
  EXPECT_EQ(r.written, 9u);
  // Only the five lines before the glyph word are shared, because the two readers show that word
  // differently.
  const std::u16string lines = u"にほん\t日本\t固有名詞\n"
                               u"かき\t柿\t名詞\t\"秋,冬\"\n"
                               u"いんよう\t\"引\"\"用\"\t名詞\n"
                               u"ばか\t馬鹿\t抑制語\n"
                               u"じどう\t自動語\t【自動】\n";
  auto text = ZvRTFRead(readFile(path));
  ASSERT_TRUE(text);
  // The header is 12 characters with its line end: three for the slashes and the space, eight for
  // the name, one for the break.
  EXPECT_EQ(text->string().substr(0, 12), u"// ZORIVANE\n");
  // Our reader: the glyph comes back as a glyph run, the lines as written.
  auto source = std::make_shared<LXTextDictionary>(path, 0);
  EXPECT_EQ(source->type(), kLXTextRTF);
  auto flat = source->parseText();
  ASSERT_TRUE(flat);
  EXPECT_EQ(*flat, u"// ZORIVANE\n" + lines + u"つじ\t辻" + kGlyph + u"\t人名\n" +
                       u"か\t書\tカ行五段\nべんきょう\t勉強\tサ変名詞\nほっけ\t\U00029E3D\t名詞\n"
                       u"// 9 語を書き出しました。\n");
  auto e = source->recordEnumerator();
  std::vector<LXRecord> back;
  while (auto rec = e->nextObject()) back.push_back(*rec);
  ASSERT_EQ(back.size(), 9u);
  // Nothing was passed over, so the glyph word keeps its place 5 from RecordSet().
  EXPECT_EQ(back[5].hyoki(), u"辻" + kGlyph);

  // unrtf (a test tool) reads the same text, the glyph as its base character.
  std::u16string u = UnrtfText(path);
  // Placed after the checks with our own reader, so a machine without unrtf skips only the
  // comparison with it.
  if (u.empty()) GTEST_SKIP() << "unrtf not available";
  EXPECT_NE(u.find(u"// ZORIVANE\n"), std::u16string::npos) << LXUTF8(u);
  EXPECT_NE(u.find(lines), std::u16string::npos) << LXUTF8(u);
  // In unrtf's text the glyph leaves a full-width question mark after the plain character.
  EXPECT_NE(u.find(u"つじ\t辻\uFF1F\t人名\n"), std::u16string::npos) << LXUTF8(u);
  EXPECT_NE(u.find(u"ほっけ\t\U00029E3D\t名詞\n"), std::u16string::npos) << LXUTF8(u);
  EXPECT_NE(u.find(u"// 9 語を書き出しました。"), std::u16string::npos) << LXUTF8(u);
}

TEST_F(Formats, NothingToWriteWritesNoFile) {
  const std::string path = m_dir.path("none.txt");
  for (int form : {0, 1, 2, 3, 4}) {
    // The filter turns down every word, so the export has a valid path and still nothing to write.
    LXExportResult r = LXExport(RecordSet(), path, [](const LXRecord &) { return false; }, form);
    EXPECT_EQ(r.written, 0u);
    EXPECT_EQ(r.alertTitle, LXLocalizedString("kSTR_FailedToWrite"));
    EXPECT_EQ(r.alertMessage, LXLocalizedString("kSTR_ExportedNoRecords"));
    // Not even a file with only the header and closing lines may be left behind.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(Formats, FailedFinalWriteIsReported) {
  // The parent folder does not exist, so the words can be prepared but the file cannot be created.
  const std::string path = m_dir.path("missing-folder/out.txt");
  LXExportResult r = LXExport(RecordSet(), path, nullptr, kLXExportUnicodeText);
  EXPECT_FALSE(r.fileWritten);
  EXPECT_NE(r.writeError, 0);
  EXPECT_EQ(r.alertTitle, LXLocalizedString("kSTR_FailedToWrite"));
  // The title is the same as for an empty export, so the message has to tell the two failures
  // apart.
  EXPECT_NE(r.alertMessage, LXLocalizedString("kSTR_ExportedNoRecords"));
}

TEST(ImportGrammar, Lines) {
  // No file is written here; constructing the folder also sets the two environment variables for
  // the test.
  TempDir dir;
  // The third field decides the type: brackets around a name give 4, brackets around the
  // suppression label 8, the label with a colon and a name 2 with that name, and 抑制単語 alone 2 with
  // itself as the name. Fewer than three fields, or a separator at the end of the third, reject
  // the line, while an empty notation between separators is accepted. A fifth field is ignored.
  struct Case {
    std::u16string line;
    bool parsed;
    uint16_t type;
    std::u16string yomi, hyoki, hinshi;
    std::optional<std::u16string> comment;
  } cases[] = {
      {u"かき, 柿 ,名詞, \"秋 の\"", true, 1, u"かき", u"柿", u"名詞", u"秋 の"},  // comma-line spaces
      {u"かき\t柿 色\t名詞", true, 1, u"かき", u"柿 色", u"名詞", std::nullopt},     // TAB keeps spaces
      {u"かき,\"柿,牡蠣\",名詞", true, 1, u"かき", u"柿,牡蠣", u"名詞", std::nullopt},  // quoted comma
      {u"かき\t柿\t【名詞】", true, 4, u"かき", u"柿", u"名詞", std::nullopt},
      {u"かき\t柿\t【抑制語】", true, 8, u"かき", u"柿", u"抑制語", std::nullopt},
      {u"かく\t書\t抑制語：動詞", true, 2, u"かく", u"書", u"動詞", std::nullopt},
      {u"かき\t柿\t抑制単語", true, 2, u"かき", u"柿", u"抑制単語", std::nullopt},
      {u"かき\t柿", false, 0, u"", u"", u"", std::nullopt},                           // two fields
      {u"かき\t柿\t", false, 0, u"", u"", u"", std::nullopt},                         // trailing separator
      {u"かき\t\t名詞", true, 1, u"かき", u"", u"名詞", std::nullopt},                // empty notation
      {u"かき\t柿\t名詞\tメモ\t余分", true, 1, u"かき", u"柿", u"名詞", u"メモ"},
      {u"かき\t柿,牡蠣\t名詞", true, 1, u"かき", u"柿牡蠣", u"名詞", std::nullopt},  // other separator dropped
      {u"// かき\t柿\t名詞", false, 0, u"", u"", u"", std::nullopt},
      {u"\"かく\",\"書く\",\"カ行五段\"", true, 1, u"か", u"書", u"カ行五段", std::nullopt},
  };
  for (const Case &c : cases) {
    auto r = LXTextDicEnumerator::scanLine(c.line, kLXTextPlain);
    ASSERT_EQ(r.has_value(), c.parsed) << LXUTF8(c.line);
    // A rejected line has no record; the other columns of its row are only fillers.
    if (!r) continue;
    EXPECT_EQ(r->type(), c.type) << LXUTF8(c.line);
    EXPECT_EQ(r->yomi(), c.yomi) << LXUTF8(c.line);
    EXPECT_EQ(r->hyoki(), c.hyoki) << LXUTF8(c.line);
    EXPECT_EQ(r->hinshi(), c.hinshi) << LXUTF8(c.line);
    EXPECT_EQ(r->comment(), c.comment) << LXUTF8(c.line);
  }
}

TEST(ImportGrammar, KindMarkersAndCommentPrefixes) {
  TempDir dir;
  // The marker is still recognized after an empty line, with a doubled semicolon and a space
  // before it.
  const std::u16string wxg = u"\n;; WXGTXT\n;comment\nかき\t柿\t名詞\n";
  const std::u16string msime = u"!Microsoft IME Dictionary Tool\n!Version:\nかき\t柿\t名詞\n";
  EXPECT_TRUE(LXTextDictionary::isWXGText(wxg));
  EXPECT_FALSE(LXTextDictionary::isMSIMEText(wxg));
  EXPECT_TRUE(LXTextDictionary::isMSIMEText(msime));
  // A marker counts only ahead of the words: here a word line comes first, so the text is not of
  // this kind.
  EXPECT_FALSE(LXTextDictionary::isWXGText(u"かき\t柿\t名詞\n;WXGTXT\n"));
  EXPECT_FALSE(LXTextDictionary::isWXGText(u""));
  EXPECT_EQ(LXTextDictionary::withString(wxg)->type(), kLXTextWXG);
  EXPECT_EQ(LXTextDictionary::withString(msime)->type(), kLXTextMSIME);
  // Text given as a string and without a marker is of the RTF kind, where a file with such text is
  // plain.
  EXPECT_EQ(LXTextDictionary::withString(u"かき\t柿\t名詞")->type(), kLXTextRTF);
  // The same line is a comment or a word depending on the kind: a semicolon starts a comment in
  // WXG text and an exclamation mark in MS-IME text, while plain text takes the semicolon as part
  // of the reading.
  EXPECT_FALSE(LXTextDicEnumerator::componentsWithLine(u";x\ty\tz", kLXTextWXG, nullptr));
  EXPECT_TRUE(LXTextDicEnumerator::componentsWithLine(u";x\ty\tz", kLXTextPlain, nullptr));
  EXPECT_FALSE(LXTextDicEnumerator::componentsWithLine(u"!x\ty\tz", kLXTextMSIME, nullptr));
}

TEST(ImportText, ChosenEncodingKeepsKindUndetermined) {
  TempDir dir;
  const std::string path = dir.path("wxg.TXT");
  lxtest::writeFile(path, ";WXGTXT\n;x\ty\tz\nかき\t柿\t名詞\n");
  auto utf8 = LXDictionary::dictionaryAtPath(path, kLXEncodingUTF8);
  auto *text = dynamic_cast<LXTextDictionary *>(utf8.get());
  ASSERT_TRUE(text);
  // Choosing an encoding that fits leaves the kind undetermined although the file starts with a
  // marker.
  EXPECT_EQ(text->type(), kLXTextUndetermined);
  auto e = text->recordEnumerator();
  auto first = e->nextObject();  // ";x" is not a comment in plain text
  ASSERT_TRUE(first);
  EXPECT_EQ(first->yomi(), u";x");
  // A wrong chosen encoding falls back to detection; the marker then holds.
  lxtest::writeFile(path, ";WXGTXT\n;x\ty\tz\n\xE3\x81\x8B\xE3\x81\x8D\t\xE6\x9F\xBF\t\xE5\x90\x8D\xE8\xA9\x9E\n");
  auto wrong = std::make_shared<LXTextDictionary>(path, kLXEncodingMacJapanese);
  EXPECT_EQ(wrong->type(), kLXTextWXG);
  auto e2 = wrong->recordEnumerator();
  auto only = e2->nextObject();
  ASSERT_TRUE(only);
  EXPECT_EQ(only->yomi(), u"かき");
  // With the WXG kind in force the ";x" line is a comment, so one record remains where the first
  // reading began with ";x".
  EXPECT_FALSE(e2->nextObject());
}

}  // namespace

namespace {

// A link with a text extension to a file of another name: read as text (no file type
// codes here), and closed text is read again.
TEST(ImportText, LinkToAFileWithoutATextExtension) {
  TempDir dir;
  lxtest::writeFile(dir.path("words.data"), "かき\t柿\t名詞\n");
  // The link's name carries the text extension and its target's does not, so opening it shows that
  // the name given is enough.
  std::filesystem::create_symlink(dir.path("words.data"), dir.path("words.txt"));
  auto source = LXDictionary::dictionaryAtPath(dir.path("words.txt"), 0);
  ASSERT_TRUE(source);
  auto *text = static_cast<LXTextDictionary *>(source.get());
  EXPECT_EQ(text->type(), kLXTextPlain);
  EXPECT_EQ(source->recordEnumerator()->nextObject()->hyoki(), u"柿");
  source->close();
  // Written only after close(): the next type() has to read the new content, and the kind changes
  // from plain to WXG. A kind or text kept from before would fail here.
  lxtest::writeFile(dir.path("words.data"), ";WXGTXT\nそら\t空\t名詞\n");
  EXPECT_EQ(text->type(), kLXTextWXG);
  EXPECT_EQ(source->recordEnumerator()->nextObject()->hyoki(), u"空");
}

}  // namespace
