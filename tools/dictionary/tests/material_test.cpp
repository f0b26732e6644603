// Real material, test-only: SKK-JISYO.L (Debian skkdic 20230109-1, GPL-2+, EUC-JP) and the
// kaomoji of canna-shion's kaom.ctd (Debian canna-shion 0.0.20010204-13), fetched by
// fetch_test_material.sh. Tests skip when the material is not installed.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <filesystem>

#include "LXDictionary.h"
#include "lx_testutil.h"

namespace {

using lxtest::readFile;
using lxtest::TempDir;
using lxtest::writeFile;

// Both SKK tests check this path with exists() before readFile opens it, so a machine without the
// dictionary skips them instead of failing.
const char *kSkk = "/usr/share/skk/SKK-JISYO.L";

// The environment variable wins over the build tree. If it is set but empty, the empty path does
// not exist and the kaomoji test skips.
std::string KaomPath() {
  const char *env = getenv("LX_KAOM_CTD");
  return env ? env : ZV_BINARY_PATH("/test-material/canna-shion/var/lib/canna/dic/canna/kaom.ctd");
}

// Bytes in an encoding through ICU directly; none when a character cannot be written.
std::optional<std::string> Encode(const std::u16string &s, const char *encoding) {
  // ICU calls do nothing once err holds a failure, so the one U_FAILURE check after the close
  // covers opening, callback and conversion alike.
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(encoding, &err);
  // By default ICU writes a substitute for a character the encoding lacks and reports success.
  // Stopping turns that into an error, which SkkWords needs to drop words code page 932 cannot
  // write.
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  // Four bytes for each UTF-16 unit exceed what windows-31j (two) and UTF-8 (three) need, and the
  // extra eight keep the buffer non-empty for empty text.
  std::string out(s.size() * 4 + 8, '\0');
  int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()), reinterpret_cast<const UChar *>(s.data()),
                              static_cast<int32_t>(s.size()), &err);
  ucnv_close(cnv);
  if (U_FAILURE(err)) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

// ucnv_convert counts bytes on both sides, so the capacity is doubled going in and the result
// halved coming out. The explicit LE name keeps ICU from writing a byte order mark, which would
// otherwise become the first character of the first line.
std::u16string Decode(const std::string &bytes, const char *encoding) {
  UErrorCode err = U_ZERO_ERROR;
  std::u16string out(bytes.size() + 1, u'\0');
  int32_t n = ucnv_convert("UTF-16LE", encoding, reinterpret_cast<char *>(out.data()), static_cast<int32_t>(out.size() * 2),
                           bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  EXPECT_TRUE(U_SUCCESS(err));
  out.resize(static_cast<size_t>(n) / 2);
  return out;
}

// An empty line in the middle is kept but a final newline adds none: "a\n\nb\n" gives "a", "" and
// "b". A carriage return would stay on its line.
std::vector<std::u16string> Lines(const std::u16string &text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Holds the text before any quoting, so one list serves both to build the four files and to check
// what is read back.
struct Word {
  std::u16string yomi, hyoki;
};

// The words of the first 2,000 okuri-nasi entries of the SKK dictionary (annotations
// dropped), those that code page 932 can write.
std::vector<Word> SkkWords() {
  std::vector<Word> words;
  std::vector<std::u16string> lines = Lines(Decode(readFile(kSkk), "EUC-JP"));
  bool okuriNasi = false;
  int entries = 0;
  for (const std::u16string &line : lines) {
    // The marker line starts with a semicolon itself, so the next test drops it; entries ahead of
    // it are dropped because the flag is still false.
    if (line.rfind(u";; okuri-nasi", 0) == 0) okuriNasi = true;
    if (!okuriNasi || line.empty() || line[0] == u';') continue;
    // Counted before the filters below, so an entry that yields no word still uses up one of the
    // 2,000.
    if (++entries > 2000) break;
    size_t space = line.find(u" /");
    if (space == std::u16string::npos) continue;
    std::u16string yomi = line.substr(0, space);
    // Lines that would begin with a comment prefix of one of the forms cannot carry a word.
    if (yomi[0] == u'!' || yomi[0] == u';' || yomi.rfind(u"//", 0) == 0) continue;
    // For "かき /柿;x/牡蠣/" the space is at 2, so scanning starts at 4, on 柿. The loop then yields 柿
    // and 牡蠣 and ends after the last slash.
    size_t at = space + 2;
    while (at < line.size()) {
      size_t slash = line.find(u'/', at);
      if (slash == std::u16string::npos) break;
      std::u16string candidate = line.substr(at, slash - at);
      // Moves on before the filters, because their continue would otherwise test the same
      // candidate forever.
      at = slash + 1;
      // Without a semicolon find gives npos, and substr then keeps the whole candidate.
      candidate = candidate.substr(0, candidate.find(u';'));
      if (candidate.empty() || yomi.size() > 64 || candidate.size() > 64) continue;
      // Reading and candidate are tried together, so one unwritable character in either drops the
      // word. This is also what lets the SKK test dereference the result of Encode for whole
      // files.
      if (!Encode(yomi + candidate, "windows-31j")) continue;
      words.push_back({yomi, candidate});
    }
  }
  return words;
}

// A quote inside the field is doubled: a"b becomes "a""b".
std::u16string Quote(const std::u16string &s) {
  std::u16string out = u"\"";
  for (char16_t c : s) {
    if (c == u'"') out += u'"';
    out += c;
  }
  return out + u"\"";
}

// Starts with the byte order mark FF FE, then writes the low byte first: 柿, U+67FF, becomes FF 67.
std::string UTF16LE(const std::u16string &s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// A path that gives no source yields an empty list, so the caller's size check fails instead of a
// null pointer being used.
std::vector<LXRecord> ReadAll(const std::string &path) {
  auto source = LXDictionary::dictionaryAtPath(path, 0);
  std::vector<LXRecord> out;
  if (!source) return out;
  auto e = source->recordEnumerator();
  while (auto r = e->nextObject()) out.push_back(*r);
  return out;
}

TEST(Material, SkkEntriesInFourTextFormsGiveTheSameRecords) {
  if (!std::filesystem::exists(kSkk)) GTEST_SKIP() << "skkdic not installed";
  TempDir dir;
  std::vector<Word> words = SkkWords();
  // Without a lower bound, a parse that found nothing would let the comparisons below pass on
  // empty lists.
  ASSERT_GT(words.size(), 2000u);
  std::u16string msime = u"!Microsoft IME Dictionary Tool\r\n!Version:\r\n!Format:WORDLIST\r\n\r\n";
  std::u16string wxg = u";; WXGTXT\r\n;; test\r\n";
  std::u16string comma, tab = u"// TAB text\n";
  for (const Word &w : words) {
    // TAB lines quote a field that holds a double quote or a comma, as the exporters do.
    auto q = [](const std::u16string &f) { return f.find_first_of(u"\",") == std::u16string::npos ? f : Quote(f); };
    // A plain field such as かき goes in bare, while a,b goes in as "a,b". The comma form quotes
    // every field instead.
    std::u16string y = q(w.yomi), h = q(w.hyoki);
    msime += y + u"\t" + h + u"\t名詞\r\n";
    wxg += y + u"\t" + h + u"\t名詞\r\n";
    comma += Quote(w.yomi) + u"," + Quote(w.hyoki) + u",\"名詞\"\n";
    tab += y + u"\t" + h + u"\t名詞\n";
  }
  writeFile(dir.path("msime.txt"), *Encode(msime, "windows-31j"));
  writeFile(dir.path("wxg.txt"), *Encode(wxg, "windows-31j"));
  writeFile(dir.path("comma.txt"), UTF16LE(comma));
  writeFile(dir.path("tab.txt"), *Encode(tab, "UTF-8"));
  std::vector<std::vector<LXRecord>> all;
  for (const char *name : {"msime.txt", "wxg.txt", "comma.txt", "tab.txt"}) all.push_back(ReadAll(dir.path(name)));
  for (size_t k = 0; k < all.size(); ++k) {
    // A wrong count alone would not show where reading went astray, so the first differing word is
    // reported before the assertion ends the test. The index test comes first because the list may
    // be short.
    if (all[k].size() != words.size()) {
      for (size_t i = 0; i < words.size(); ++i)
        if (i >= all[k].size() || all[k][i].hyoki() != words[i].hyoki) {
          ADD_FAILURE() << k << " first difference at " << i << ": " << LXUTF8(words[i].yomi) << " / "
                        << LXUTF8(words[i].hyoki);
          break;
        }
    }
    ASSERT_EQ(all[k].size(), words.size()) << k;
    for (size_t i = 0; i < words.size(); ++i) {
      const LXRecord &r = all[k][i];
      ASSERT_EQ(r.yomi(), words[i].yomi) << k << " " << i;
      ASSERT_EQ(r.hyoki(), words[i].hyoki) << k << " " << i;
      ASSERT_EQ(r.hinshi(), u"名詞") << k << " " << i;
      ASSERT_EQ(r.type(), 1) << k << " " << i;
    }
  }
  // ReadAll returns only records, so the files are opened again as text dictionaries to check
  // which kind their header lines select.
  auto msimeSource = std::make_shared<LXTextDictionary>(dir.path("msime.txt"), 0);
  EXPECT_EQ(msimeSource->type(), kLXTextMSIME);
  auto wxgSource = std::make_shared<LXTextDictionary>(dir.path("wxg.txt"), 0);
  EXPECT_EQ(wxgSource->type(), kLXTextWXG);
}

TEST(Material, RawSkkFileReadAsText) {
  if (!std::filesystem::exists(kSkk)) GTEST_SKIP() << "skkdic not installed";
  TempDir dir;
  // The link gives the dictionary a .txt name without copying it.
  std::filesystem::create_symlink(kSkk, dir.path("skk.txt"));
  auto source = std::make_shared<LXTextDictionary>(dir.path("skk.txt"), 0);
  auto text = source->string();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, Decode(readFile(kSkk), "EUC-JP"));  // detected as EUC-JP
  EXPECT_EQ(source->type(), kLXTextPlain);
  // Records only from lines with three or more fields.
  size_t threeFields = 0;
  // The expected count comes from the reader's own field splitter, so the test checks which lines
  // become records, not how a line is split.
  for (const std::u16string &line : Lines(*text)) {
    auto fields = LXTextDicEnumerator::componentsWithLine(line, kLXTextPlain, nullptr);
    if (line.rfind(u"//", 0) != 0 && fields && fields->size() >= 3) ++threeFields;
  }
  size_t records = 0;
  auto e = source->recordEnumerator();
  while (auto r = e->nextObject()) ++records;
  EXPECT_EQ(records, threeFields);
  // Guards against a reader that turns ordinary SKK lines into records, which the equal counts
  // alone would not rule out.
  EXPECT_LT(records, Lines(*text).size() / 10);
}

TEST(Material, KaomojiSurviveTheUnicodeTextForm) {
  if (!std::filesystem::exists(KaomPath())) GTEST_SKIP() << "canna-shion material not fetched";
  std::vector<LXRecord> records;
  for (const std::u16string &line : Lines(Decode(readFile(KaomPath()), "EUC-JP"))) {
    if (line.empty() || line[0] == u'#') continue;
    size_t mark = line.find(u" #");
    if (mark == std::u16string::npos) continue;
    std::u16string yomi = line.substr(0, mark);
    size_t at = line.find(u' ', mark + 2);
    // Candidates are separated by spaces; "\ " is a space inside one.
    std::u16string candidate;
    auto flush = [&] {
      // Spaces in a row leave the candidate empty, and no record is made for it.
      if (!candidate.empty()) records.emplace_back(1, yomi, candidate, u"記号類");
      candidate.clear();
    };
    // A line with nothing after the tag starts at its own end, so the loop does not run.
    for (size_t i = at == std::u16string::npos ? line.size() : at + 1; i < line.size(); ++i) {
      // The unit after a backslash is taken as it is and skipped by the loop; a backslash ending
      // the line is kept as text.
      if (line[i] == u'\\' && i + 1 < line.size()) candidate += line[++i];
      else if (line[i] == u' ') flush();
      else candidate += line[i];
    }
    // The last candidate has no space after it to trigger the flush.
    flush();
  }
  ASSERT_GT(records.size(), 100u);
  size_t quoted = 0;
  for (const LXRecord &r : records) {
    auto line = r.descriptionForType(kLXExportUnicodeText);
    ASSERT_TRUE(line);
    if (line->find(u'"') != std::u16string::npos) ++quoted;
    // The exported line ends in a one-unit terminator, which is cut off before the line is
    // scanned.
    auto back = LXTextDicEnumerator::scanLine(line->substr(0, line->size() - 1), kLXTextPlain);
    ASSERT_TRUE(back) << LXUTF8(*line);
    EXPECT_TRUE(back->isCompleteEqual(r)) << LXUTF8(*line) << " -> " << LXUTF8(back->hyoki());
  }
  EXPECT_GT(quoted, 0u);  // kaomoji with commas or quotes were in the set
}

}  // namespace
