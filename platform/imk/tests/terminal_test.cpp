/*
 * Tests the terminal parser and the renderer. The parser tests feed bytes, whole or in pieces, and
 * compare the resulting events, reduced to Key values, with the expected ones; hasPending tells
 * whether an open Escape was left behind. The screen tests compare the rendered string with its
 * exact escape sequences, or look for the lines that should remain.
 */
#include "IMK/IMKTerminal.h"

#include <gtest/gtest.h>

namespace {

// The parts of an event that are compared; its type is not among them.
struct Key {
  uint16_t code;
  char16_t chr;
  uint32_t flags;
};

std::vector<Key> keys(const std::vector<IMKEvent> &events) {
  std::vector<Key> out;
  // A key that types nothing has empty characters and shows as 0, as the arrows do below.
  for (const IMKEvent &e : events) out.push_back({e.keyCode, e.characters.empty() ? u'\0' : e.characters[0], e.modifierFlags});
  return out;
}

bool operator==(const Key &a, const Key &b) { return a.code == b.code && a.chr == b.chr && a.flags == b.flags; }
// GoogleTest calls this to print a Key when a comparison fails.
void PrintTo(const Key &k, std::ostream *os) { *os << std::hex << k.code << "/" << int(k.chr) << "/" << k.flags; }

TEST(TerminalKeys, BytesBecomeKeysOfTheUSLayout) {
  // Virtual keys and characters as a Mac keyboard gives them.
  struct Case {
    std::string bytes;
    std::vector<Key> expected;
  } cases[] = {
      {"ka", {{0x28, u'k', 0}, {0x00, u'a', 0}}},
      {"K!", {{0x28, u'K', kIMKShiftMask}, {0x12, u'!', kIMKShiftMask}}},
      {"1-.", {{0x12, u'1', 0}, {0x1B, u'-', 0}, {0x2F, u'.', 0}}},
      {" \r\n", {{0x31, u' ', 0}, {0x24, u'\r', 0}, {0x24, u'\r', 0}}},
      {"\x7f\x08\t", {{0x33, 0x7F, 0}, {0x33, 0x7F, 0}, {0x30, u'\t', 0}}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {{0x7E, 0, 0}, {0x7D, 0, 0}, {0x7C, 0, 0}, {0x7B, 0, 0}}},
      {"\x1bOA", {{0x7E, 0, 0}}},
      {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {{0x61, 0, 0}, {0x62, 0, 0}, {0x64, 0, 0}, {0x65, 0, 0}, {0x6D, 0, 0}}},
      {"\x03", {{0x08, 0x03, kIMKControlMask}}},
      // Arrows with modifiers (xterm): Shift, Control, Shift and Alt.
      {"\x1b[1;2D\x1b[1;2C\x1b[1;5A\x1b[1;4B",
       {{0x7B, 0, kIMKShiftMask}, {0x7C, 0, kIMKShiftMask}, {0x7E, 0, kIMKControlMask},
        {0x7D, 0, kIMKShiftMask | kIMKOptionMask}}},
      {"\x1b[1;5Hx", {{0x07, u'x', 0}}},  // an unknown sequence is skipped whole
      {"\xe3\x81\x82z", {{0x06, u'z', 0}}},  // UTF-8 text types nothing
  };
  for (const Case &c : cases) {
    // A new parser for each case, so that bytes left by one cannot change the next.
    IMKTerminalKeyParser parser;
    EXPECT_EQ(keys(parser.feed(c.bytes)), c.expected) << c.bytes;
    EXPECT_FALSE(parser.hasPending()) << c.bytes;
  }
}

TEST(TerminalKeys, EscapeWaitsForTheRestOfASequence) {
  IMKTerminalKeyParser parser;
  EXPECT_TRUE(parser.feed("\x1b").empty());
  EXPECT_TRUE(parser.hasPending());
  // ESC [ 1 can still become F6 or an arrow with modifiers, so nothing comes out yet.
  EXPECT_TRUE(parser.feed("[1").empty());
  EXPECT_EQ(keys(parser.feed("7~")), (std::vector<Key>{{0x61, 0, 0}}));
  // Here the pieces break before the modifier number and again before the final letter.
  EXPECT_TRUE(parser.feed("\x1b[1;").empty());
  EXPECT_TRUE(parser.feed("2").empty());
  EXPECT_EQ(keys(parser.feed("D")), (std::vector<Key>{{0x7B, 0, kIMKShiftMask}}));

  // A lone Escape comes out on flush; Escape then a letter without a pause is both keys.
  parser.feed("\x1b");
  EXPECT_EQ(keys(parser.flush()), (std::vector<Key>{{0x35, 0x1B, 0}}));
  // No flush is needed: q opens no sequence, so it settles at once that the Escape is a key.
  EXPECT_EQ(keys(parser.feed("\x1bq")), (std::vector<Key>{{0x35, 0x1B, 0}, {0x0C, u'q', 0}}));
  // An unfinished sequence flushes as Escape and what followed.
  parser.feed("\x1b[2");
  // flush gives out the Escape and feeds "[2" again, now as plain characters.
  EXPECT_EQ(keys(parser.flush()), (std::vector<Key>{{0x35, 0x1B, 0}, {0x21, u'[', 0}, {0x13, u'2', 0}}));
  EXPECT_FALSE(parser.hasPending());
}

TEST(TerminalScreen, StylesCaretAndCandidateLine) {
  IMKTerminalScreen s;
  s.committed = u"one\ntwo";
  s.marked = u"今日は";
  // The first two units are drawn in reverse video and the third underlined.
  s.marks = {{kVoHighlightSelectedConvertedText, 0, 2}, {kVoHighlightConvertedText, 2, 1}};
  // The caret falls between the two clauses, so the last character is drawn after ESC 7 saves the
  // cursor.
  s.caret = 2;
  s.candidates = {u"今日", u"京"};
  s.selectedCandidate = 1;
  s.status = "[あ]";
  const std::string out = IMKTerminalRender(s, 10);
  // The style is reset once at the caret and again before the next clause. The literals are split
  // where a digit would otherwise join the hex escape.
  const std::string expected = "\x1b[H\x1b[2J" "one\r\ntwo" "\x1b[0m\x1b[7m今日" "\x1b[0m" "\x1b" "7" "\x1b[0m\x1b[4mは"
                               "\x1b[0m\r\n\x1b[K[あ] 1.今日 \x1b[7m2.京\x1b[0m" "\x1b" "8";
  EXPECT_EQ(out, expected);

  // Only the last lines that fit stay above the edited line.
  IMKTerminalScreen many;
  many.committed = u"a\nb\nc\nd";
  // Of 4 rows, one goes to the edited line d and one to the candidate line, which leaves two for b
  // and c.
  const std::string small = IMKTerminalRender(many, 4);
  EXPECT_EQ(small.find("a\r\n"), std::string::npos);
  EXPECT_NE(small.find("b\r\nc\r\nd"), std::string::npos);
}

TEST(TerminalScreen, Utf8OfSurrogatesAndLoneHalves) {
  // One character for each UTF-8 length from one to four bytes; the last is a surrogate pair in
  // the source.
  EXPECT_EQ(IMKUtf8(u"a\u00e9\u3042\U0001F600"), "a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80");
  // Half a pair has no UTF-8 form and comes out as the replacement character U+FFFD.
  EXPECT_EQ(IMKUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

}  // namespace
