/*
 * Tests the document client through the text, ranges and caret it reports and through the calls it
 * makes on its sink. Each test edits with setMarkedText and insertText and then checks the
 * document or the order of the logged calls, in which offsets count from the caret.
 */
#include "IMK/IMKDocumentClient.h"

#include <gtest/gtest.h>

namespace {

// Logs each call as one line of text. Units are narrowed to char, so only ASCII text can be
// compared in the log.
struct Sink : IMKDocumentSink {
  void preeditChanged(const std::u16string &text, const std::vector<IMKClauseMark> &, uint64_t caret) override {
    log.push_back("preedit " + std::string(text.begin(), text.end()) + " @" + std::to_string(caret));
  }
  void deleteSurrounding(int64_t offset, uint64_t length) override {
    log.push_back("delete " + std::to_string(offset) + " " + std::to_string(length));
  }
  void commit(const std::u16string &text) override { log.push_back("commit " + std::string(text.begin(), text.end())); }
  std::vector<std::string> log;
};

TEST(DocumentClient, MarkedTextSitsInTheSelection) {
  Sink sink;
  IMKDocumentClient c(&sink, false);
  c.setSurroundingText(u"hello world", 6, 11);  // "world" selected
  EXPECT_EQ(c.selectedRange(), (IMKRange{6, 5}));
  c.setMarkedText(VoAttributedString(u"ab"), {{kVoHighlightSelectedRawText, 0, 2}}, IMKRange{1, 0}, IMKNotFoundRange);
  EXPECT_EQ(c.markedRange(), (IMKRange{6, 2}));
  EXPECT_EQ(c.selectedRange(), (IMKRange{7, 0}));
  // 11 units less the 5 selected plus the 2 marked.
  EXPECT_EQ(c.length(), 8u);
  IMKRange actual;
  // The range is cut at the end of the text: of 10 units asked from 4, only 4 exist.
  EXPECT_EQ(c.stringFromRange(IMKRange{4, 10}, &actual), u"o ab");
  EXPECT_EQ(actual, (IMKRange{4, 4}));
  EXPECT_EQ(c.stringFromRange(IMKRange{9, 1}, nullptr), std::nullopt);

  c.insertText(VoAttributedString(u"XY"), IMKNotFoundRange);
  EXPECT_EQ(c.text(), u"hello XY");
  EXPECT_EQ(c.caret(), 8u);
  // The marked text is cleared before the commit, and replacing the selection logs no delete.
  EXPECT_EQ(sink.log, (std::vector<std::string>{"preedit ab @1", "preedit  @0", "commit XY"}));
}

TEST(DocumentClient, ReplacementsDeleteAroundTheCaret) {
  Sink sink;
  IMKDocumentClient c(&sink, true);
  c.setSurroundingText(u"abcdef", 4, 4);
  // Replace "cd" (before the caret) with a commit.
  c.insertText(VoAttributedString(u"Z"), IMKRange{2, 2});
  EXPECT_EQ(c.text(), u"abZef");
  EXPECT_EQ(c.caret(), 3u);
  // Marked text replacing text after the caret.
  c.setMarkedText(VoAttributedString(u"m"), {}, IMKRange{1, 0}, IMKRange{3, 2});
  EXPECT_EQ(c.text(), u"abZ");
  // The range starts at 2 and the caret was at 4, hence -2.
  EXPECT_EQ(sink.log[0], "delete -2 2");
  // The caret was at 3, where the range starts, hence 0.
  EXPECT_EQ(sink.log[2], "delete 0 2");
  // A range reaching into the marked text removes only the text before it.
  c.insertText(VoAttributedString(u"Q"), IMKRange{1, 3});
  // The range covers "bZ" and the marked "m"; only the first two are deleted, from 1 - 3 = -2.
  EXPECT_EQ(sink.log[4], "delete -2 2");
  EXPECT_EQ(c.text(), u"aQ");
}

TEST(DocumentClient, WithoutSurroundingTextOnlyTheMarkedTextIsKnown) {
  Sink sink;
  IMKDocumentClient c(&sink, false);
  c.setMarkedText(VoAttributedString(u"かな"), {}, IMKRange{2, 0}, IMKRange{0, 5});
  EXPECT_EQ(c.length(), 2u);
  c.insertText(VoAttributedString(u"仮名"), IMKRange{0, 5});
  EXPECT_EQ(c.length(), 0u) << "committed text is the client's, not ours";
  // rfind with position 0 tests only the start of the line: no replacement range may lead to a
  // delete.
  for (const std::string &line : sink.log) EXPECT_EQ(line.rfind("delete", 0), std::string::npos) << line;
}

}  // namespace
