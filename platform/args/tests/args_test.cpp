/*
 * Checks the parser by running whole command lines and comparing what they leave in the program's
 * variables and in error(). A table of lines goes through one sample program built by Parse(); the
 * later tests declare their own small programs for refused extra words, options passed on to
 * another parser, and the usage line.
 */
#include "ZvArgs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What one parse of the sample program's line left behind, written out as one string.
struct Outcome {
  bool ok;
  std::string values;  // "source|output|quiet|level|first|second|rest,..."
  std::string error;
};

// Builds a new parser and new variables for each line, so no case sees values or seen options from
// the one before. The variables are joined into one string after the parse, which lets a case
// state its whole result at once.
Outcome Parse(const std::vector<std::string> &line) {
  std::string source, output, first, second;
  bool quiet = false;
  int level = 0;
  std::vector<std::string> rest;
  ZvArgs args("zv-sample");
  args.option("--source", &source, "<dir>", true)
      .option("--output", &output, "<file>")
      .flag("--quiet", &quiet)
      .option(
          "--level",
          [&](const std::string &v) {
            // Returning false here is what produces "bad value for --level: 12": two characters
            // fail the size test, and level stays 0.
            if (v.size() != 1 || v[0] < '0' || v[0] > '9') return false;
            level = v[0] - '0';
            return true;
          },
          "<digit>")
      .positional("<first>", &first)
      .positional("<second>", &second, false)
      .rest("<more>", &rest);
  Outcome o;
  o.ok = args.parse(line);
  o.values = source + "|" + output + "|" + (quiet ? "q" : "") + "|" + std::to_string(level) + "|" + first + "|" + second + "|";
  for (const std::string &r : rest) o.values += r + ",";
  o.error = args.error();
  return o;
}

TEST(Args, LinesAndWhatTheyLeave) {
  // In the line with "-" and "--", "-" fills <first>, "--" is dropped, and "--quiet" becomes
  // <second> instead of setting the flag. The empty line reports --source and not <first>, because
  // options are checked before positionals.
  const struct {
    std::vector<std::string> line;
    Outcome want;
  } cases[] = {
      {{"--source", "s", "a"}, {true, "s|||0|a||", ""}},
      {{"a", "--source", "s", "b", "c", "d"}, {true, "s|||0|a|b|c,d,", ""}},
      {{"--source=s=t", "--output=", "a"}, {true, "s=t|||0|a||", ""}},
      {{"--quiet", "--source", "--quiet", "a"}, {true, "--quiet||q|0|a||", ""}},  // a value may look like an option
      {{"--source", "x", "--source", "y", "a"}, {true, "y|||0|a||", ""}},           // the last one holds
      {{"--source", "s", "--level", "7", "-", "--", "--quiet"}, {true, "s|||7|-|--quiet|", ""}},
      {{"--source", "s", "--verbose", "a"}, {false, "", "zv-sample: unknown option --verbose"}},
      {{"--source", "s", "-v", "a"}, {false, "", "zv-sample: unknown option -v"}},
      {{"--source", "s", "a", "--output"}, {false, "", "zv-sample: option --output needs a value <file>"}},
      {{"--source", "s", "--quiet=yes", "a"}, {false, "", "zv-sample: option --quiet takes no value"}},
      {{"--source", "s", "--level", "12", "a"}, {false, "", "zv-sample: bad value for --level: 12"}},
      {{"a"}, {false, "", "zv-sample: missing option --source <dir>"}},
      {{"--source", "s"}, {false, "", "zv-sample: missing <first>"}},
      {{}, {false, "", "zv-sample: missing option --source <dir>"}},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &w : c.line) shown += "'" + w + "' ";
    const Outcome got = Parse(c.line);
    EXPECT_EQ(c.want.ok, got.ok) << shown;
    // A refused line may have stored some values before its fault, so values are compared for
    // accepted lines alone.
    if (c.want.ok) {
      EXPECT_EQ(c.want.values, got.values) << shown;
    }
    EXPECT_EQ(c.want.error, got.error) << shown;
  }
}

TEST(Args, WordsBeyondThePositionalsWithoutARestAreRefused) {
  std::string file;
  ZvArgs args("zv-one");
  args.positional("<file>", &file);
  EXPECT_TRUE(args.parse({"a"}));
  EXPECT_EQ("a", file);
  EXPECT_FALSE(args.parse({"a", "b"}));
  EXPECT_EQ("zv-one: unexpected argument b", args.error());
}

TEST(Args, UnknownOptionsKeptForAnotherParser) {
  std::string bundle;
  std::vector<std::string> rest;
  ZvArgs args("Tilehost");
  args.option("--bundle", &bundle, "<path>").rest("<qt option>", &rest).keepUnknown();
  // The first entry is the program's name and is skipped. With no positionals declared,
  // "offscreen" lands in rest right behind "-platform", so the other parser still sees the pair in
  // order.
  const char *argv[] = {"Tilehost", "-platform", "offscreen", "--bundle", "/b", "--reverse"};
  ASSERT_TRUE(args.parse(6, argv));
  EXPECT_EQ("/b", bundle);
  EXPECT_EQ((std::vector<std::string>{"-platform", "offscreen", "--reverse"}), rest);
}

TEST(Args, UsageLineFromTheDeclarations) {
  std::string s, o, p, q;
  bool b = false;
  std::vector<std::string> r;
  ZvArgs args("zv-sample");
  args.option("--source", &s, "<dir>", true).option("--output", &o, "<file>").flag("--quiet", &b);
  // usage() lists options, then positionals, then the rest, each group in the order declared.
  // Brackets mark what may be left out.
  args.positional("<first>", &p).positional("<second>", &q, false).rest("<more>", &r);
  EXPECT_EQ("usage: zv-sample --source <dir> [--output <file>] [--quiet] <first> [<second>] [<more>...]", args.usage());
}

}  // namespace
