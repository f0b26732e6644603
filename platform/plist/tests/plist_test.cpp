// Property lists: both formats round-trip every value type; damaged input is refused;
// files are written whole.
#include "ZvPlist.h"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace {

ZvPlistValue sample() {
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("zeta", ZvPlistValue::integer(-5));
  d.set("alpha", ZvPlistValue::string("かな ＆ <xml>"));
  d.set("flag", ZvPlistValue::boolean(true));
  d.set("ratio", ZvPlistValue::real(0.25));
  d.set("when", ZvPlistValue::date(86400)  /* XML dates keep whole seconds */);
  d.set("blob", ZvPlistValue::data({0, 1, 0xFF}));
  d.set("list", ZvPlistValue::array({ZvPlistValue::integer(1ll << 40), ZvPlistValue::dictionary()}));
  return d;
}

TEST(Plist, BothFormatsRoundTripEveryTypeInOrder) {
  for (ZvPlistFormat format : {ZvPlistFormat::XML, ZvPlistFormat::Binary}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ZvPlistSerialize(sample(), format, &bytes));
    ZvPlistValue back;
    ASSERT_TRUE(ZvPlistParse(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back, sample());
    EXPECT_EQ(back.dictionaryValue()->front().first, "zeta");  // the order read is kept
  }
}

TEST(Plist, ReadsHandWrittenXml) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>b</key><integer>300</integer><key>a</key><string>ア</string><key>t</key><true/>"
      "</dict></plist>";
  ZvPlistValue v;
  ASSERT_TRUE(ZvPlistParse(xml.data(), xml.size(), &v));
  int64_t i = 0;
  ASSERT_TRUE(v.get("b") && v.get("b")->integerValue(&i));
  EXPECT_EQ(i, 300);
  EXPECT_EQ(*v.get("a")->stringValue(), "ア");
  double t = 0;
  EXPECT_TRUE(v.get("t")->numberValue(&t) && t == 1);
  EXPECT_EQ(v.get("missing"), nullptr);
}

// Dates past 32-bit seconds since 2001 keep their value in both formats; the seconds are
// worked out by hand from the calendar.
TEST(Plist, DatesFrom1900To9999KeepTheirValue) {
  const struct {
    const char *text;
    double seconds;
  } cases[] = {
      {"1900-01-01T00:00:00Z", -3187296000.0}, {"1969-12-31T23:59:59Z", -978307201.0},
      {"2001-01-01T00:00:00Z", 0.0},           {"2038-01-19T03:14:08Z", 1169176448.0},
      {"2069-01-19T03:14:08Z", 2147483648.0},  {"2100-02-28T12:00:00Z", 3129192000.0},
      {"9999-12-31T23:59:59Z", 252423993599.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string xml = std::string("<plist version=\"1.0\"><dict><key>d</key><date>") + c.text +
                            "</date></dict></plist>";
    ZvPlistValue read;
    ASSERT_TRUE(ZvPlistParse(xml.data(), xml.size(), &read));
    ASSERT_EQ(read.get("d")->type(), ZvPlistValue::Type::Date);
    EXPECT_EQ(read.get("d")->dateValue(), c.seconds);

    ZvPlistValue d = ZvPlistValue::dictionary();
    d.set("d", ZvPlistValue::date(c.seconds));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ZvPlistSerialize(d, ZvPlistFormat::XML, &bytes));
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(std::string("<date>") + c.text + "</date>"),
              std::string::npos);
    // Binary dates are reals and keep fractions of a second too.
    d.set("d", ZvPlistValue::date(c.seconds + 0.25));
    ASSERT_TRUE(ZvPlistSerialize(d, ZvPlistFormat::Binary, &bytes));
    ZvPlistValue back;
    ASSERT_TRUE(ZvPlistParse(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.get("d")->dateValue(), c.seconds + 0.25);
  }
  // A second before 2001 in XML is the second it falls in, not the next.
  ZvPlistValue d = ZvPlistValue::dictionary();
  d.set("d", ZvPlistValue::date(-0.5));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ZvPlistSerialize(d, ZvPlistFormat::XML, &bytes));
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("<date>2000-12-31T23:59:59Z</date>"), std::string::npos);
  // A date no XML year spells is refused rather than written wrong.
  for (double bad : {252423993600.0, -1e300, std::nan("")}) {
    d.set("d", ZvPlistValue::date(bad));
    EXPECT_FALSE(ZvPlistSerialize(d, ZvPlistFormat::Binary, &bytes)) << bad;
  }
}

TEST(Plist, RefusesWhatIsNoPropertyList) {
  const std::vector<std::string> inputs = {"", "hello", "<plist><dict><key>a</key></plist>", "bplist00\x01\x02",
                                           std::string("<plist>\0</plist>", 16)};
  for (const std::string &s : inputs) {
    ZvPlistValue v = ZvPlistValue::string("unchanged");
    EXPECT_FALSE(ZvPlistParse(s.data(), s.size(), &v)) << s;
    EXPECT_EQ(*v.stringValue(), "unchanged");
  }
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(ZvPlistSerialize(ZvPlistValue(), ZvPlistFormat::XML, &bytes));
  EXPECT_FALSE(ZvPlistSerialize(ZvPlistValue::array({ZvPlistValue()}), ZvPlistFormat::Binary, &bytes));
}

// A binary list whose only key is "a", NUL, "b" (or "ab" for the control): a dictionary, the
// key, the value true, a one-byte offset table and the trailer.
std::string BinaryWithKey(bool nul) {
  std::string b("bplist00\xD1\x01\x02\x53", 12);
  b += nul ? std::string("a\0b", 3) : std::string("a_b", 3);
  b += std::string("\x09\x08\x0B\x0F", 4);
  b += std::string("\0\0\0\0\0\0\x01\x01", 8);
  b += std::string("\0\0\0\0\0\0\0\x03", 8);
  b += std::string("\0\0\0\0\0\0\0\0", 8);
  b += std::string("\0\0\0\0\0\0\0\x10", 8);
  return b;
}

TEST(Plist, RefusesABinaryKeyWithANul) {
  ZvPlistValue v;
  const std::string good = BinaryWithKey(false);
  ASSERT_TRUE(ZvPlistParse(good.data(), good.size(), &v));
  EXPECT_NE(v.get("a_b"), nullptr);
  const std::string bad = BinaryWithKey(true);
  EXPECT_FALSE(ZvPlistParse(bad.data(), bad.size(), &v));
}

// Arrays 0..depth-1, each holding two references to the next; the last object is the integer 1.
// Copied out reference by reference, the top array unfolds to 2^depth values.
std::string SharedChain(int depth) {
  std::string b = "bplist00";
  std::vector<size_t> offsets;
  for (int i = 0; i < depth; ++i) {
    offsets.push_back(b.size());
    b += {'\xA2', static_cast<char>(i + 1), static_cast<char>(i + 1)};
  }
  offsets.push_back(b.size());
  b += {'\x10', '\x01'};
  const size_t table = b.size();
  for (size_t off : offsets) b += {static_cast<char>(off >> 8), static_cast<char>(off & 0xFF)};
  std::string trailer(32, '\0');
  trailer[6] = 2;  // offset size
  trailer[7] = 1;  // reference size
  trailer[15] = static_cast<char>(offsets.size());
  trailer[30] = static_cast<char>(table >> 8);
  trailer[31] = static_cast<char>(table & 0xFF);
  return b + trailer;
}

TEST(Plist, RefusesABinaryPlistThatUnfoldsTooFar) {
  ZvPlistValue v;
  const std::string small = SharedChain(3);  // 15 values: shared references are fine
  ASSERT_TRUE(ZvPlistParse(small.data(), small.size(), &v));
  ASSERT_EQ(v.type(), ZvPlistValue::Type::Array);
  // 190 bytes that would unfold to 2^30 values: refused before the library copies them.
  const std::string huge = SharedChain(30);
  EXPECT_FALSE(ZvPlistParse(huge.data(), huge.size(), &v));
}

TEST(Plist, WritesFilesWholeAndPrivate) {
  char pattern[] = "/tmp/zvplist-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern, file = dir + "/p.plist";
  ASSERT_TRUE(ZvPlistWriteFile(file, sample(), ZvPlistFormat::Binary));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ZvPlistValue back;
  ASSERT_TRUE(ZvPlistReadFile(file, &back));
  EXPECT_EQ(back, sample());
  // A failed write leaves the old file and no temporary behind.
  EXPECT_FALSE(ZvPlistWriteFile(file, ZvPlistValue(), ZvPlistFormat::XML));
  EXPECT_FALSE(ZvPlistWriteFile(dir + "/missing/p.plist", sample(), ZvPlistFormat::XML));
  ASSERT_TRUE(ZvPlistReadFile(file, &back));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

// A write killed before its rename leaves ".<name>.XXXXXX"; the next process that writes
// the file removes it, and only what is its own and older than that process.
TEST(Plist, TheFirstWriteRemovesWhatAnInterruptedWriteLeft) {
  char pattern[] = "/tmp/zvplist-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern, file = dir + "/jp.pellavorni.prefs.plist";
  auto touch = [&](const std::string &name, time_t age) {
    std::ofstream(dir + "/" + name) << "x";
    timespec times[2] = {{time(nullptr) + age, 0}, {time(nullptr) + age, 0}};
    utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0);
  };
  touch(".jp.pellavorni.prefs.plist.Ab12Z9", -60);  // left by a crash
  touch(".jp.pellavorni.prefs.plist.Cd34Y8", 60);   // a write of a process started later
  touch(".jp.pellavorni.prefs.plist.Ef56", -60);    // not a temporary name
  touch(".other.plist.Gh78X7", -60);                // another file's
  touch("jp.pellavorni.prefs.plist.Ij90W6", -60);   // not hidden
  ASSERT_TRUE(ZvPlistWriteFile(file, sample(), ZvPlistFormat::XML));
  std::set<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"jp.pellavorni.prefs.plist", ".jp.pellavorni.prefs.plist.Cd34Y8",
                                         ".jp.pellavorni.prefs.plist.Ef56", ".other.plist.Gh78X7",
                                         "jp.pellavorni.prefs.plist.Ij90W6"}));
  std::filesystem::remove_all(dir);
}

TEST(Plist, Utf16Conversions) {
  EXPECT_EQ(ZvPlistUTF16("aあ😀"), u"aあ😀");
  EXPECT_EQ(ZvPlistUTF8(u"aあ😀"), "aあ😀");
  EXPECT_EQ(ZvPlistUTF16("\xC3"), u"\uFFFD");            // cut sequence
  EXPECT_EQ(ZvPlistUTF16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(ZvPlistUTF8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
