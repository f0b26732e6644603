// The address-book file converter through QEL.h: "FA99" files written by a writer of the
// tests, the Shift_JIS output read back through iconv and a reader of the dictionary tool's
// import line grammar.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../include/tests/dm_api_util.h"
#include "QEL.h"

namespace cnvaddrtest {

using dmapi::TempDir;

// A failure comes back as a marker text, "<iconv>" for an unknown coding pair and "<bad>" for
// input that does not convert, so it shows up in the comparison of the calling test.
std::string Convert(const std::string &text, const char *from, const char *to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<iconv>";
  std::string in = text, out(text.size() * 4 + 16, '\0');
  char *ip = in.data(), *op = out.data();
  size_t il = in.size(), ol = out.size();
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "<bad>";
  // iconv counts ol down as it writes, so the size less ol is the number of bytes produced; the
  // rest of the buffer is cut off.
  out.resize(out.size() - ol);
  return out;
}
std::string Sjis(const std::string &utf8) { return Convert(utf8, "UTF-8", "CP932"); }
std::string Utf8(const std::string &sjis) { return Convert(sjis, "CP932", "UTF-8"); }

// One record of 2,560 bytes; fields set by offset.
struct Record {
  std::string bytes = std::string(2560, '\0');
  // Replaces as many bytes as the value has, so the record keeps its 2,560 bytes as long as offset
  // plus length stays within them. No terminator is written; the zeros already there end the text.
  Record &Set(size_t offset, const std::string &value) {
    bytes.replace(offset, value.size(), value);
    return *this;
  }
  // The year is stored high byte first: 1980 is 0x07BC, giving 07 at 108 and BC at 109. Month and
  // day take one byte each.
  Record &Birthday(unsigned year, unsigned month, unsigned day) {
    bytes[108] = static_cast<char>(year >> 8);
    bytes[109] = static_cast<char>(year & 0xFF);
    bytes[110] = static_cast<char>(month);
    bytes[111] = static_cast<char>(day);
    return *this;
  }
};

// Lays out the magic, filler up to offset 40016, the records one after another, then tail extra
// bytes that stand for an incomplete record.
void WriteBook(const std::string &path, const std::vector<Record> &records, const std::string &magic = "FA99",
               size_t tail = 0) {
  std::string bytes = magic;
  bytes.resize(40016, '\x5A');
  for (const Record &r : records) bytes += r.bytes;
  bytes += std::string(tail, 'x');
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the converter opens it.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text after the last LF counts as a line only if it is not empty, so a final LF adds no empty
// line.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

// The import grammar's field splitting of one line: the first TAB or comma outside quotes
// fixes the separator; "" inside quotes is one quote; spaces outside quotes drop on comma
// lines; a line break ends the line; a trailing separator adds no empty field.
std::vector<std::string> ImportFields(const std::string &line) {
  std::vector<std::string> fields;
  std::string buf;
  char sep = 0;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t' || c == ',') {
      if (quoted) {
        buf += c;
        continue;
      }
      // Once the separator is fixed, the other of the two characters is dropped outside quotes
      // without ending the field: a TAB b,c gives "a" and "bc".
      if (!sep) sep = c;
      if (c == sep) {
        fields.push_back(buf);
        buf.clear();
      }
      quoted = false;
    } else if (c == ' ') {
      // Until a separator is seen sep is 0, so spaces in the first field are kept even on a line
      // that turns out to use commas.
      if (!(sep == ',' && !quoted)) buf += c;
    } else if (c == '"') {
      if (!quoted) {
        quoted = true;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        buf += '"';
        // Steps over the second quote of the pair, which would otherwise close the quoted part.
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '\n' || c == '\r') {
      break;
    } else {
      buf += c;
    }
  }
  if (!buf.empty()) fields.push_back(buf);
  return fields;
}

class CnvAddr : public ::testing::Test {
 protected:
  // Converts and answers the output's lines in UTF-8.
  std::vector<std::string> Run(const std::vector<Record> &records, uint8_t *result, const char *header = nullptr,
                               const char *hinshi = nullptr) {
    // Run writes the book afresh each time, so a test can call it repeatedly. Output that is not
    // valid CP932 comes back as the single line "<bad>".
    WriteBook(in, records);
    *result = QELCnvAddr(in.c_str(), out.c_str(), header, hinshi);
    return Lines(Utf8(ReadAll(out)));
  }
  TempDir dir;
  // Both paths are built from dir, which must therefore stay declared before them: members are
  // initialised in the order of declaration.
  std::string in = dir.Path("book.dat"), out = dir.Path("words.txt");
};

TEST_F(CnvAddr, HeaderOnlyForAnEmptyBook) {
  uint8_t r = 99;
  const auto lines = Run({}, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(lines, std::vector<std::string>{"//VELMORIA12"});
  EXPECT_EQ(std::filesystem::file_size(in), 40016u);
}

// A header without leading slashes gets them, one that has them is kept as it is, and an empty one
// gives the default just as null does.
TEST_F(CnvAddr, HeaderArgument) {
  uint8_t r = 99;
  EXPECT_EQ(Run({}, &r, "MYWORDS")[0], "//MYWORDS");
  EXPECT_EQ(Run({}, &r, "// given")[0], "// given");
  EXPECT_EQ(Run({}, &r, "")[0], "//VELMORIA12");
}

TEST_F(CnvAddr, ReadingMadeFullWidthAndRowsInOrder) {
  Record rec;
  // The half-width reading has its voiced mark as a separate character, ﾀ and ﾞ, which must join
  // into the single ダ; the space between the names goes.
  rec.Set(0, Sjis("ﾔﾏﾀﾞ ﾀﾛｳ")).Set(64, Sjis("山田太郎")).Set(332, "100-0001");
  // The CR inside the address is dropped with nothing in its place, so the two parts join up in
  // the expected rows.
  rec.Set(348, Sjis("東京都\r千代田区")).Set(548, "03-1234-5678").Set(2322, Sjis("メモ"));
  Record noAddress;
  // With a postal code but no address, only the plain 〒 row may appear, neither of the combined
  // ones.
  noAddress.Set(0, Sjis("ｽｽﾞｷ")).Set(332, "150-0000");
  Record noReading;
  // A reading of nothing but spaces drops the whole record, even though it has a name.
  noReading.Set(0, "  ").Set(64, Sjis("名無し"));
  uint8_t r = 99;
  const auto lines = Run({rec, noAddress, noReading}, &r);
  EXPECT_EQ(r, 0);
  const std::vector<std::string> expect = {
      "//VELMORIA12",
      "ヤマダタロウ\t\"山田太郎\"\t独立語",
      "ヤマダタロウ\t\"ヤマダタロウ\"\t独立語",
      "ヤマダタロウ\t\"100-0001（〒）\"\t独立語",
      "ヤマダタロウ\t\"東京都千代田区（住所）\"\t独立語",
      "ヤマダタロウ\t\"100-0001 東京都千代田区（〒住所）\"\t独立語",
      "ヤマダタロウ\t\"100-0001 東京都千代田区 山田太郎（〒住所氏名）\"\t独立語",
      "ヤマダタロウ\t\"03-1234-5678（TEL）\"\t独立語",
      "ヤマダタロウ\t\"メモ（備考２）\"\t独立語",
      "スズキ\t\"スズキ\"\t独立語",
      "スズキ\t\"150-0000（〒）\"\t独立語",
  };
  EXPECT_EQ(lines, expect);
}

TEST_F(CnvAddr, BirthdayNeedsYearMonthAndDay) {
  const struct {
    unsigned y, m, d;
    const char *line;
  } cases[] = {{1980, 0, 7, nullptr}, {1980, 5, 0, nullptr}, {0, 5, 7, nullptr},
               {1980, 5, 7, "ア\t\"1980/5/7（生年月日）\"\t名詞"}};
  for (const auto &c : cases) {
    Record rec;
    rec.Set(0, Sjis("ｱ")).Birthday(c.y, c.m, c.d);
    uint8_t r = 99;
    // The temporary string from Sjis lives until the end of this full expression, so its pointer
    // stays valid throughout the call.
    const auto lines = Run({rec}, &r, nullptr, Sjis("名詞").c_str());
    EXPECT_EQ(r, 0);
    // Three lines are the header, the reading and the birthday; a zero in any part of the date
    // leaves just the first two.
    ASSERT_EQ(lines.size(), c.line ? 3u : 2u) << c.y << "/" << c.m << "/" << c.d;
    if (c.line) {
      EXPECT_EQ(lines[2], c.line);
    }
  }
}

TEST_F(CnvAddr, StatusOfEachFailure) {
  uint8_t r = QELCnvAddr(nullptr, out.c_str(), nullptr, nullptr);
  EXPECT_EQ(r, 8);
  EXPECT_EQ(QELCnvAddr(in.c_str(), "", nullptr, nullptr), 8);
  EXPECT_EQ(QELCnvAddr(dir.Path("missing").c_str(), out.c_str(), nullptr, nullptr), 2);
  WriteBook(in, {}, "XA99");
  EXPECT_EQ(QELCnvAddr(in.c_str(), out.c_str(), nullptr, nullptr), 6);
  // Three bytes cannot hold the magic, which gives 4; the seven bytes further down hold it but end
  // before the records' start, which gives 7.
  std::ofstream(in, std::ios::binary | std::ios::trunc).write("FA9", 3);
  EXPECT_EQ(QELCnvAddr(in.c_str(), out.c_str(), nullptr, nullptr), 4);
  std::ofstream(in, std::ios::binary | std::ios::trunc).write("FA99abc", 7);
  EXPECT_EQ(QELCnvAddr(in.c_str(), out.c_str(), nullptr, nullptr), 7);
  // The input is made valid again, so that the output path in a folder that does not exist is the
  // only cause of the 3.
  WriteBook(in, {});
  EXPECT_EQ(QELCnvAddr(in.c_str(), dir.Path("no/such/folder/out.txt").c_str(), nullptr, nullptr), 3);
}

TEST_F(CnvAddr, ShortFinalPieceIsIgnored) {
  Record rec;
  rec.Set(0, Sjis("ｱ"));
  // The tail is one byte short of a record, the longest piece that must still be ignored. The two
  // lines expected are the header and the reading of the one full record.
  WriteBook(in, {rec}, "FA99", 2559);
  EXPECT_EQ(QELCnvAddr(in.c_str(), out.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(Lines(Utf8(ReadAll(out))).size(), 2u);
}

// A value with ", TAB and LF reads back through the import grammar as one field.
TEST_F(CnvAddr, QuotesTabsAndLineBreaksSurviveTheImportGrammar) {
  Record rec;
  rec.Set(0, Sjis("ｱ")).Set(2290, "say \"hi\"\tnow\nend");
  uint8_t r = 99;
  const auto lines = Run({rec}, &r);
  EXPECT_EQ(r, 0);
  // Lines splits at every LF, so a count of three also shows that the LF in the note did not reach
  // the output.
  ASSERT_EQ(lines.size(), 3u);  // header, reading, note 1
  const auto fields = ImportFields(lines[2]);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], "ア");
  // The doubled quotes read back as single ones and the TAB is kept by the quoting, while the LF
  // has become a space.
  EXPECT_EQ(fields[1], "say \"hi\"\tnow end（備考１）");
  EXPECT_EQ(fields[2], "独立語");
}

}  // namespace cnvaddrtest
