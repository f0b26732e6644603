// Predicates: parsing, evaluation under the options, format text, substitution and the
// archive with its fixed function table.
#include "ZvPredicate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <map>

namespace {

// An object answering from a map of key paths.
class Obj : public ZvPredicateObject {
 public:
  // Filled directly by the tests. A key path that is absent answers null, which is what the cases
  // with "missing" rely on.
  std::map<std::string, ZvPValue> values;
  ZvPValue valueForKeyPath(const std::string &k) const override {
    auto it = values.find(k);
    return it == values.end() ? ZvPValue::null() : it->second;
  }
};

// Builds the usual test object with yomi, type and keys. Without the last argument, keys is an
// empty array and not a missing value.
Obj word(const std::u16string &yomi, double type, std::vector<std::u16string> keys = {}) {
  Obj o;
  o.values["yomi"] = ZvPValue::fromString(yomi);
  o.values["type"] = ZvPValue::fromNumber(type);
  std::vector<ZvPValue> a;
  for (auto &k : keys) a.push_back(ZvPValue::fromString(k));
  o.values["keys"] = ZvPValue::fromArray(a);
  return o;
}

// A table that knows one class and method, counting its calls.
class Table : public ZvPredicateFunctions {
 public:
  mutable int calls = 0;
  // Returns the range from the first argument to 10 above it: from: 3 gives {3, 13}. The lambda
  // holds this, so a copied table would go on counting in the one it was copied from.
  Function fn = [this](const std::vector<ZvPValue> &args) {
    ++calls;
    double n = args.empty() ? 0 : args[0].number;
    return ZvPValue::fromArray({ZvPValue::fromNumber(n), ZvPValue::fromNumber(n + 10)});
  };
  const Function *find(const std::string &c, const std::string &m) const override {
    return c == "Range" && m == "from:" ? &fn : nullptr;
  }
};

TEST(Predicate, EvaluatesFormatsAgainstAnObject) {
  // Each case runs against the one object below, so the expected results depend on its values:
  // yomi is かき, type is 1, and keys are abcd and Zed.
  struct Case {
    const char *format;
    bool expected;
  } cases[] = {
      {"yomi == 'かき'", true},
      {"yomi == \"カキ\"", false},
      {"yomi CONTAINS 'き'", true},
      {"yomi BEGINSWITH 'か'", true},
      {"yomi ENDSWITH 'か'", false},
      {"yomi CONTAINS[d] 'ぎ'", true},   // dakuten is a diacritic
      {"yomi CONTAINS 'ぎ'", false},
      {"type == 1", true},
      {"type IN {2, 8}", false},
      {"type BETWEEN {0, 1}", true},
      {"type > 0 AND type < 2", true},
      {"NOT type == 1", false},
      {"type == 3 OR yomi LIKE 'か*'", true},
      {"yomi LIKE '?き'", true},
      {"yomi MATCHES '.き'", true},
      {"yomi MATCHES '('", false},   // a bad pattern matches nothing
      {"ANY keys CONTAINS[c] 'ABC'", true},
      {"ALL keys BEGINSWITH 'a'", false},
      {"NONE keys == 'x'", true},
      {"missing == nil", true},
      {"missing == 'x'", false},
      {"TRUEPREDICATE", true},
      {"(type == 1) && !(yomi == 'x')", true},
  };
  // The two keys differ on purpose for the quantifiers: abcd satisfies ANY with [c] 'ABC', while
  // Zed makes ALL BEGINSWITH 'a' false.
  Obj o = word(u"かき", 1, {u"abcd", u"Zed"});
  for (const auto &c : cases) {
    auto p = ZvPredicateParse(c.format);
    ASSERT_TRUE(p) << c.format;
    EXPECT_EQ(p->evaluate(o), c.expected) << c.format;
  }
}

TEST(Predicate, CaseAndDiacriticFolding) {
  EXPECT_EQ(ZvPredicateCompareStrings(u"Émile", u"emile", kZvCaseInsensitive | kZvDiacriticInsensitive), 0);
  // Ignoring case alone leaves the accent, so the strings still differ.
  EXPECT_NE(ZvPredicateCompareStrings(u"Émile", u"emile", kZvCaseInsensitive), 0);
  EXPECT_NE(ZvPredicateCompareStrings(u"Émile", u"Emile", 0), 0);
  EXPECT_EQ(ZvPredicateCompareStrings(u"が", u"か", kZvDiacriticInsensitive), 0);
  // Kana, ideographs and ASCII fold as the Unicode rules fold them, whether a string needs
  // folding or is left as it is.
  const int both = kZvCaseInsensitive | kZvDiacriticInsensitive;
  // Voicing marks are dropped, whether built in as in が or combining as in U+3099, but small kana
  // stay small: がっこう keeps its っ. Folding can also lengthen a string, as ß becomes ss.
  const struct {
    std::u16string in, folded;
  } cases[] = {{u"かき柿abc", u"かき柿abc"}, {u"がっこう", u"かっこう"},  {u"パン", u"ハン"},
               {u"ABCかな", u"abcかな"},    {u"ヴァイオリン", u"ウァイオリン"}, {u"カ\u3099", u"カ"},
               {u"㐀丂", u"㐀丂"},          {u"Straße", u"strasse"}};
  // Prints the index on failure to say which case it was.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ZvPredicateFold(cases[i].in, both), cases[i].folded) << i;
}

TEST(Predicate, RefusesBrokenText) {
  // Covers missing operands, unclosed quotes, parentheses and braces, a doubled operator, a method
  // name that is no string, an unknown option letter, an empty path part and a reserved word used
  // as a key.
  for (const char *bad : {"", "yomi ==", "== 'a'", "yomi == 'a", "(yomi == 'a'", "yomi === 'a'", "yomi AND",
                          "{1, 2", "FUNCTION(CLASS(X), 3)", "yomi ==[q] 'a'", "a..b == 1", "AND == 1"})
    EXPECT_FALSE(ZvPredicateParse(bad)) << bad;
  // Deep nesting is refused, not recursed into.
  std::string deep(10000, '(');
  // Parentheses and ! recurse along different paths, the first through orPredicate and the second
  // within notPredicate, so each needs its own check.
  EXPECT_FALSE(ZvPredicateParse(deep + "a == 1"));
  EXPECT_FALSE(ZvPredicateParse(std::string(10000, '!') + "a == 1"));
}

TEST(Predicate, FormatTextParsesBackToAnEqualPredicate) {
  // The last text checks that reserved words used as keys get their # back in the formatted text;
  // without it, in would be read as the operator.
  for (const char *f : {"yomi CONTAINS[cd] \"か\"", "type IN {2, 8} OR (yomi == \"a\" AND NOT type == 1)",
                        "ANY keys BEGINSWITH[c] $KEY", "time BETWEEN {1.5, 3}", "a == YES", "a != nil",
                        "t BETWEEN FUNCTION(CLASS(Range), 'from:', 3, \"Days\")", "#in == 1 OR #Self == #NIL"}) {
    auto p = ZvPredicateParse(f);
    ASSERT_TRUE(p) << f;
    auto again = ZvPredicateParse(p->format());
    ASSERT_TRUE(again) << p->format();
    // Compares the predicates and not the texts, since formatting may choose other quotes or
    // parentheses than the input.
    EXPECT_EQ(*again, *p) << p->format();
  }
}

TEST(Predicate, SubstitutesVariables) {
  auto p = ZvPredicateParse("yomi BEGINSWITH $KEY AND type BETWEEN $R");
  ASSERT_TRUE(p);
  Obj o = word(u"かき", 5);
  EXPECT_FALSE(p->evaluate(o));  // unresolved variables have no value
  // The values are put in by name without the $. With R as {4, 6} the object's type of 5 lies
  // inside, and か begins かき, so both halves now hold.
  auto q = p->substituting({{"KEY", ZvPValue::fromString(u"か")},
                            {"R", ZvPValue::fromArray({ZvPValue::fromNumber(4), ZvPValue::fromNumber(6)})}});
  EXPECT_TRUE(q.evaluate(o));
  // Substituted values are formatted as literals, and whole numbers appear without a decimal part.
  EXPECT_EQ(q.format(), "yomi BEGINSWITH \"か\" AND type BETWEEN {4, 6}");
}

TEST(Predicate, FunctionsResolveOnlyThroughTheTable) {
  Table table;
  auto p = ZvPredicateParse("type BETWEEN FUNCTION(CLASS(Range), 'from:', 3)");
  ASSERT_TRUE(p);
  Obj o = word(u"x", 5);
  // Without a table the function has no value, so the comparison is false. With it the range is
  // {3, 13}, which contains the type 5.
  EXPECT_FALSE(p->evaluate(o, nullptr));
  EXPECT_TRUE(p->evaluate(o, &table));
  EXPECT_TRUE(p->evaluate(o, &table));
  EXPECT_EQ(table.calls, 2);  // computed anew at every evaluation

  // Parsing accepts an unknown class and method; the refusal comes at evaluation, and the
  // unchanged count shows that the table's function was not run.
  auto other = ZvPredicateParse("type BETWEEN FUNCTION(CLASS(NSTask), 'launch', 3)");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->evaluate(o, &table));
  EXPECT_EQ(table.calls, 2);
}

TEST(Predicate, ArchiveRoundTripsAndDropsUnknownFunctions) {
  Table table;
  // Mixes a quantifier, options, a list, a negation, a null constant, a variable and a function,
  // so that equality after the round trip covers many of the archive's forms.
  auto p = ZvPredicateParse(
      "(ANY keys CONTAINS[cd] \"か\" OR type IN {1, 2}) AND NOT yomi == nil AND t BETWEEN $TODAY AND "
      "type BETWEEN FUNCTION(CLASS(Range), 'from:', 3, \"Days\")");
  ASSERT_TRUE(p);
  auto bytes = ZvPredicateArchive(*p);
  ASSERT_FALSE(bytes.empty());
  auto back = ZvPredicateUnarchive(bytes, &table);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *p);

  // Without the table (or with a class it does not know) the function is no expression.
  auto blind = ZvPredicateUnarchive(bytes, nullptr);
  // The archive still loads without a table, but its function has become an empty expression, so
  // it no longer equals the original.
  ASSERT_TRUE(blind);
  EXPECT_NE(*blind, *p);
  auto q = ZvPredicateParse("type BETWEEN FUNCTION(CLASS(NSTask), 'launch', 3)");
  auto unknown = ZvPredicateUnarchive(ZvPredicateArchive(*q), &table);
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->right().isNone());
  EXPECT_FALSE(unknown->evaluate(word(u"x", 5), &table));
  // Reading an archive looks functions up through find but does not call them.
  EXPECT_EQ(table.calls, 0);

  // Blocks are not archived; garbage is refused.
  EXPECT_TRUE(ZvPredicateArchive(ZvPredicate::block([](const ZvPredicateObject &) { return true; }, "b")).empty());
  EXPECT_FALSE(ZvPredicateUnarchive({}, &table));
  // Just the first letters of the file signature, with no content behind them.
  EXPECT_FALSE(ZvPredicateUnarchive({'b', 'p', 'l', 'i', 's', 't'}, &table));
  // A binary property list ends in a trailer that locates its contents, and cutting off the second
  // half removes it.
  bytes.resize(bytes.size() / 2);
  EXPECT_FALSE(ZvPredicateUnarchive(bytes, &table));
}

TEST(Predicate, NumbersIgnoreTheLocale) {
  // A host application may switch to a locale whose decimal mark is a comma.
  const char *previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied, because the string that setlocale returns may be overwritten by the calls below.
  std::string saved = previous ? previous : "C";
  bool comma = false;
  // Locale names vary between systems, so several are tried; a failed setlocale returns null and
  // changes nothing.
  for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_NUMERIC, name)) {
      comma = true;
      break;
    }
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma";
  auto p = ZvPredicateParse("type BETWEEN {1.5, 2.25} AND yomi == 1.5");
  // Results are gathered first and checked after the locale is restored. A failing ASSERT returns
  // from the test at once and would leave the comma locale in force for later tests.
  bool parsed = p.has_value();
  std::string text = parsed ? p->format() : "";
  // The type 2 lies between 1.5 and 2.25, and the string 1.5 is expected to equal the number 1.5,
  // so both formatting and comparing are tried under the comma.
  bool holds = parsed && p->evaluate(word(u"1.5", 2));
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(text, "type BETWEEN {1.5, 2.25} AND yomi == 1.5");
  EXPECT_TRUE(holds);
}

TEST(Predicate, FunctionMethodNamesAreQuotedInFormatText) {
  auto p = ZvPredicateParse(R"(t == FUNCTION(CLASS(Range), 'it\'s\\', 1))");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->right().name(), "it's\\");
  // The formatter has to escape both characters again; an unescaped quote would end the string
  // early when the text is parsed back.
  EXPECT_EQ(p->format(), R"(t == FUNCTION(CLASS(Range), 'it\'s\\', 1))");
  auto again = ZvPredicateParse(p->format());
  ASSERT_TRUE(again) << p->format();
  EXPECT_EQ(*again, *p);
}

}  // namespace
