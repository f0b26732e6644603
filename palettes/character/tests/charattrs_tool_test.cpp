/*
 * Runs the zv-charattrs program through a shell and checks the character codes it prints. RunTool
 * collects the output and splits it into a map of maps, which the test reads by character and then
 * by key.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace {

// The tool's blocks: character line to its "key: value" lines.
std::map<std::string, std::map<std::string, std::string>> RunTool(const std::string &args) {
  std::string command = std::string(ZV_BINARY_DIR) + "/bin/zv-charattrs " + args + " 2>/dev/null";
  std::map<std::string, std::map<std::string, std::string>> blocks;
  FILE *p = popen(command.c_str(), "r");
  if (!p) return blocks;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  std::istringstream lines(out);
  std::string line, current;
  while (std::getline(lines, line)) {
    // A line without the two-space indent opens a block, named by its text up to the first space.
    if (line.rfind("  ", 0) != 0) {
      current = line.substr(0, line.find(' '));
      continue;
    }
    size_t colon = line.find(": ");
    // For "  UTF8: 41" the colon is at 6, so the key is the four characters from 2 and the value
    // starts at 8.
    if (colon != std::string::npos) blocks[current][line.substr(2, colon - 2)] = line.substr(colon + 2);
  }
  return blocks;
}

TEST(ZvCharattrs, PrintsTheCodesOfKanaKanjiAndLetters) {
  auto blocks = RunTool("--font 'Noto Sans CJK JP' あ 中 U+20B9F A");
  ASSERT_EQ(blocks.size(), 4u);
  auto &a = blocks["あ"];
  EXPECT_EQ(a["Unicode"], "U+3042");
  EXPECT_EQ(a["UTF8"], "E3 81 82");
  EXPECT_EQ(a["UTF32"], "3042");
  EXPECT_EQ(a["JISX0208"], "82A0");
  EXPECT_EQ(blocks["中"]["Big-5E"], "A4A4");
  EXPECT_EQ(blocks["中"]["GB2312"], "D6D0");
  auto &shikaru = blocks["\xF0\xA0\xAE\x9F"];
  EXPECT_EQ(shikaru["Unicode"], "U+20B9F (U+D842 U+DF9F)");
  // count() is used because operator[] would add the missing key.
  EXPECT_EQ(shikaru.count("JISX0208"), 0u);
  EXPECT_EQ(blocks["A"]["UTF8"], "41");
  EXPECT_EQ(blocks["A"].count("JISX0208"), 0u);
}

}  // namespace
