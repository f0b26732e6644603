// The UTF-8 and UTF-16 codec.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZvUnicode.h"

namespace {

// Six bytes fit the longest pattern; a count of 0 gives an empty string and leaves buf unread.
std::string Put(uint32_t v) {
  char buf[6];
  return std::string(buf, static_cast<size_t>(ZvUTF8Put(v, buf)));
}

// The values sit on both sides of the length limits, where a wrong comparison in ZvUTF8Length
// would show. Both the bytes and the separate length answer are checked.
TEST(ZvUnicodeTest, PutWritesTheBitPatternOfEveryLength) {
  struct Case {
    uint32_t value;
    std::string bytes;
  };
  // The zero byte needs an explicit count, since a plain literal would end at it and give an empty
  // string. For 0x3042 the low six bits give 0x82, the next six 0x81, and the remaining 3 joins
  // the lead 0xE0 as 0xE3.
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "\x41"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x3042, "\xE3\x81\x82"},
      {0xD800, "\xED\xA0\x80"},  // a surrogate's own form
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x200000, "\xF8\x88\x80\x80\x80"},
      {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
      {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
      {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {0x80000000, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Put(c.value), c.bytes);
    EXPECT_EQ(ZvUTF8Length(c.value), static_cast<int>(c.bytes.size()));
  }
}

// The two surrogates and the value past U+10FFFF each come out as EF BF BD, while their valid
// neighbours are unaffected.
TEST(ZvUnicodeTest, AppendWritesOnlyScalarValues) {
  std::string s;
  for (char32_t c : {U'a', U'\u3042', char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, U'\U0001F600'})
    ZvUTF8Append(s, c);
  EXPECT_EQ(s, "a\xE3\x81\x82\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(ZvUnicodeTest, GetTakesOnlyWellFormedSequences) {
  struct Case {
    std::string bytes;
    int length;  // 0: malformed
    char32_t value;
  };
  // The refusals come from different checks. C0 and C1 fail on the first byte; E0 9F BF decodes to
  // 0x7FF, below the three-byte minimum 0x800; F4 90 80 80 decodes to 0x110000, above the upper
  // limit.
  const Case cases[] = {
      {"A", 1, 0x41},
      {"\xC3\xA9z", 2, 0xE9},
      {"\xE3\x81\x82", 3, 0x3042},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},              // continuation byte first
      {"\xC0\x80", 0, 0},          // overlong
      {"\xC1\xBF", 0, 0},          // overlong
      {"\xE0\x9F\xBF", 0, 0},      // overlong
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong
      {"\xED\xA0\x80", 0, 0},      // surrogate
      {"\xED\xBF\xBF", 0, 0},      // surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      {"\xE3\x41\x82", 0, 0},  // a continuation byte missing
      {"\xE3\x81", 0, 0},      // cut off
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // On the heap and exactly as long as the case: a read past it is caught.
    std::unique_ptr<char[]> heap(new char[c.bytes.size()]);
    std::copy(c.bytes.begin(), c.bytes.end(), heap.get());
    char32_t v = 0;
    ASSERT_EQ(ZvUTF8Get(heap.get(), c.bytes.size(), &v), c.length);
    // The code point is unspecified after a refusal, so it is compared for accepted sequences
    // only.
    if (c.length) {
      EXPECT_EQ(v, c.value);
    }
  }
  char32_t v = 0;
  EXPECT_EQ(ZvUTF8Get("\xED\xA0\x80", 3, &v, true), 3);  // surrogates when asked for
  EXPECT_EQ(v, 0xD800u);
  // All three bytes are present and valid, but the third lies outside the count of 2.
  EXPECT_EQ(ZvUTF8Get("\xE3\x81\x82", 2, &v), 0);  // the count limits the bytes read
  EXPECT_EQ(ZvUTF8Get("", 0, &v), 0);
}

// Every scalar value against the system's converter, both ways.
TEST(ZvUnicodeTest, EveryScalarValueMatchesIconv) {
  std::vector<char32_t> all;
  std::string mine;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are no scalar values: ZvUTF8Append would write U+FFFD for them, and the two
    // results could not match.
    if (ZvIsSurrogate(c)) continue;
    all.push_back(c);
    ZvUTF8Append(mine, c);
  }
  // iconv_open takes the target encoding first. The source bytes are the char32_t array itself, so
  // naming it UTF-32LE relies on a little-endian host.
  iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Four bytes per code point are enough, because no scalar value needs more in UTF-8; the unused
  // tail is cut off after the conversion.
  std::string theirs(all.size() * 4, '\0');
  char *in = reinterpret_cast<char *>(all.data()), *out = theirs.data();
  size_t inLeft = all.size() * 4, outLeft = theirs.size();
  ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  theirs.resize(theirs.size() - outLeft);
  ASSERT_EQ(mine, theirs);

  size_t at = 0;
  // The decoded length is the only guide to where the next sequence starts, so one wrong length
  // would shift all that follow. The assertions stop at the first mismatch.
  for (char32_t c : all) {
    char32_t v = 0;
    const int k = ZvUTF8Get(mine.data() + at, mine.size() - at, &v);
    ASSERT_EQ(v, c);
    ASSERT_EQ(k, ZvUTF8Length(c));
    at += static_cast<size_t>(k);
  }
}

TEST(ZvUnicodeTest, UTF16UnitsAndPairs) {
  // The pair at 1 and 2 is followed by a low and a high surrogate in the wrong order. Starting at
  // 2 lands inside the pair and gives the low half alone; index 6 is a high surrogate with no unit
  // after it to look at.
  const char16_t s[] = {u'a', 0xD83D, 0xDE00, 0xDC00, 0xD800, u'b', 0xD800};
  const size_t n = sizeof s / sizeof s[0];
  struct Case {
    size_t at;
    char32_t value;
    size_t units;
  };
  const Case cases[] = {{0, U'a', 1}, {1, 0x1F600, 2}, {2, 0xDE00, 1}, {3, 0xDC00, 1},
                        {4, 0xD800, 1}, {5, U'b', 1}, {6, 0xD800, 1}};  // a high surrogate at the end
  for (const Case &c : cases) {
    size_t units = 0;
    EXPECT_EQ(ZvUTF16Get(s, n, c.at, &units), c.value) << c.at;
    EXPECT_EQ(units, c.units) << c.at;
  }

  char16_t out[2] = {};
  EXPECT_EQ(ZvUTF16Put(U'\U0001F600', out), 2);
  EXPECT_EQ(out[0], 0xD83D);
  EXPECT_EQ(out[1], 0xDE00);
  EXPECT_EQ(ZvUTF16Put(char32_t{0x10FFFF}, out), 2);
  EXPECT_EQ(out[0], 0xDBFF);
  EXPECT_EQ(out[1], 0xDFFF);
  // A lone surrogate is written as it is, unlike in ZvUTF8Append, which replaces it.
  EXPECT_EQ(ZvUTF16Put(char32_t{0xDC00}, out), 1);
  EXPECT_EQ(out[0], 0xDC00);
  EXPECT_EQ(ZvUTF16Put(char32_t{0x110000}, out), 0);

  std::u16string t;
  ZvUTF16Append(t, 0x110000);
  ZvUTF16Append(t, U'\U00020B9F');
  EXPECT_EQ(t, u"\uFFFD\U00020B9F");
}

TEST(ZvUnicodeTest, SurrogateSplitCombineAndClasses) {
  struct Pair {
    char32_t c;
    char16_t high, low;
  };
  // For U+20B9F the offset from 0x10000 is 0x10B9F: its upper part 0x42 gives D842 and its low ten
  // bits 0x39F give DF9F.
  const Pair pairs[] = {{0x10000, 0xD800, 0xDC00}, {0x1F600, 0xD83D, 0xDE00},
                        {0x20B9F, 0xD842, 0xDF9F}, {0x10FFFF, 0xDBFF, 0xDFFF}};
  for (const Pair &p : pairs) {
    EXPECT_EQ(ZvHighSurrogate(p.c), p.high) << std::hex << static_cast<uint32_t>(p.c);
    EXPECT_EQ(ZvLowSurrogate(p.c), p.low) << std::hex << static_cast<uint32_t>(p.c);
    EXPECT_EQ(ZvSurrogatePair(p.high, p.low), p.c) << std::hex << static_cast<uint32_t>(p.c);
  }
  struct Unit {
    uint32_t u;
    bool high, low;
  };
  // These are the first and last unit of both ranges, with the nearest units outside them.
  const Unit units[] = {{0xD7FF, false, false}, {0xD800, true, false}, {0xDBFF, true, false},
                        {0xDC00, false, true},  {0xDFFF, false, true}, {0xE000, false, false}};
  for (const Unit &u : units) {
    EXPECT_EQ(ZvIsHighSurrogate(u.u), u.high) << std::hex << u.u;
    EXPECT_EQ(ZvIsLowSurrogate(u.u), u.low) << std::hex << u.u;
    EXPECT_EQ(ZvIsSurrogate(u.u), u.high || u.low) << std::hex << u.u;
  }
}

TEST(ZvUnicodeTest, TextToUTF8WithTheByteOfEachUnit) {
  const std::u16string s = u"a\u3042\U0001F600" + std::u16string(1, char16_t{0xD800}) + u"b";
  std::vector<size_t> byteOfUnit;
  // The last "b" is a separate literal, as b is a hex digit and would otherwise be read into the
  // escape before it.
  EXPECT_EQ(ZvUTF8(s, &byteOfUnit), "a\xE3\x81\x82\xF0\x9F\x98\x80\xEF\xBF\xBD" "b");
  // The characters take 1, 3, 4, 3 and 1 bytes. Both halves of the pair point to 4, and the final
  // 12 is the total length.
  EXPECT_EQ(byteOfUnit, (std::vector<size_t>{0, 1, 4, 4, 8, 11, 12}));
  EXPECT_EQ(ZvUTF8(u""), "");
  const uint16_t units[] = {0x30, 0xDBFF, 0xDFFF};
  EXPECT_EQ(ZvUTF8(units, 3), "0\xF4\x8F\xBF\xBF");
}

TEST(ZvUnicodeTest, TextToUTF16ReplacesOrRefusesMalformedBytes) {
  struct Case {
    std::string bytes;
    std::u16string lossy;
    bool wellFormed;
  };
  // The decoder moves on by one byte after a refusal, so E3 81 before "a" gives two replacements,
  // and the encoded surrogate ED A0 80 gives three.
  const Case cases[] = {
      {"", u"", true},
      {"a\xE3\x81\x82\xF0\x9F\x98\x80", u"a\u3042\U0001F600", true},
      {"\xE3\x81" "a", u"\uFFFD\uFFFDa", false},  // each byte of a cut sequence
      {"\xC0\x80", u"\uFFFD\uFFFD", false},
      {"\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx", false},
      {"x\xFF", u"x\uFFFD", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(ZvUTF16(c.bytes), c.lossy);
    // A preset value shows that a refused text leaves the output alone.
    std::u16string out = u"kept";
    EXPECT_EQ(ZvUTF16Checked(c.bytes, &out), c.wellFormed);
    EXPECT_EQ(out, c.wellFormed ? c.lossy : u"kept");
  }
}

}  // namespace
