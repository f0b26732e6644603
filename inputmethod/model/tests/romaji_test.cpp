// Romaji table and converter: forward and reverse conversion on small tables, the
// standard table, loading and the C interface.
#include "ModelTestSupport.h"
#include "VoPref.h"
#include "VoRomajiConverter.h"

using namespace modeltest;

namespace {

// Checks conversion from romaji to kana and back, mostly on small tables written for each case, so
// that a result can be traced to one entry or rule. The fixture writes a table to a file and loads
// a converter from it; the tests then compare the output and the number of characters read, which
// tells a caller how far to move on. Other tests cover the standard table, the list of special
// rules, files that cannot be loaded, the C functions and reloading.
class RomajiTest : public TempHome {
 protected:
  // Returns null when the table does not load, so callers assert on the result. The write uses
  // EXPECT because ASSERT cannot be used in a function that returns a value. A test that keeps two
  // converters alive passes another name, because overwriting a loaded table makes its converter
  // reload.
  std::unique_ptr<VoRomajiConverter> make(const std::vector<std::pair<std::string, std::string>> &entries,
                                          ZvPlistFormat format = ZvPlistFormat::XML, const char *name = "t.nrset") {
    std::string file = path(name);
    EXPECT_TRUE(ZvPlistWriteFile(file, stringTable(entries), format));
    return VoRomajiConverter::initWithContentsAtFile(file);
  }
};

// One input with its expected result. The two switches come last and are set by position, so a
// case that turns off hebonMb has to spell out convertN as well.
struct ForwardCase {
  const char *what;
  std::vector<std::pair<std::string, std::string>> table;
  std::u16string input;
  const char16_t *output;  // null: no output
  size_t readLength;
  bool convertN = true;
  bool hebonMb = true;
};

// Table entries and rules compete for the same input, and the length read shows which one applied.
// "nn" gives ン and reads 2, while "nk" gives ン and reads 1, so that k can start the next syllable.
// In the same way "kka" yields ッ for the first k and leaves "ka". Without output a non-empty input
// still reads at least 1, so a caller can move on.
TEST_F(RomajiTest, ForwardConversionFollowsTheRulesInOrder) {
  const std::vector<ForwardCase> cases = {
      {"empty value waits", {{"k", ""}, {"ka", "カ"}}, u"k", nullptr, 1},
      {"syllable", {{"k", ""}, {"ka", "カ"}}, u"ka", u"カ", 2},
      {"shortest prefix wins", {{"n", "ン"}, {"na", "ナ"}}, u"na", u"ン", 1},
      {"n before a consonant", {{"na", "ナ"}}, u"nk", u"ン", 1},
      {"n rule off", {{"na", "ナ"}}, u"nk", nullptr, 1, false},
      {"nn", {{"na", "ナ"}}, u"nn", u"ン", 2},
      {"doubled consonant", {{"ka", "カ"}}, u"kka", u"ッ", 1},
      {"doubled vowel is a key", {{"a", "ア"}}, u"aa", u"ア", 1},
      {"Hepburn mb", {{"ba", "バ"}}, u"mba", u"ン", 1},
      {"Hepburn mb off", {{"ba", "バ"}}, u"mba", nullptr, 1, true, false},
      {"Hepburn tch", {{"chi", "チ"}}, u"tchi", u"ッ", 1},
      {"full-width letters are normalized", {{"ka", "カ"}}, u"\uFF2B\uFF41", u"カ", 2},
      {"upper case is normalized", {{"ka", "カ"}}, u"KA", u"カ", 2},
      {"long-vowel mark is looked up as hyphen", {{"-", "ー"}}, u"\u30FC", u"ー", 1},
      {"nothing applies", {{"ka", "カ"}}, u"q", nullptr, 1},
      {"a composed character is passed whole", {{"ka", "カ"}}, u"e\u0301x", nullptr, 2},
      {"empty text", {{"ka", "カ"}}, u"", nullptr, 0},
  };
  for (const ForwardCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto conv = make(c.table);
    ASSERT_TRUE(conv);
    conv->setConvertN(c.convertN);
    VoRomajiConverterSetHebonMb(conv.get(), c.hebonMb);
    // 99 is a length no case expects, so the check fails if convert leaves the variable unset,
    // also for the empty text that should give 0.
    size_t read = 99;
    auto out = conv->convert(c.input, &read);
    if (c.output) {
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(utf8(*out), utf8(c.output));
    } else {
      // The streamed text is evaluated when the check fails, which is when there is a value, so
      // the empty optional is not dereferenced.
      EXPECT_FALSE(out.has_value()) << utf8(*out);
    }
    EXPECT_EQ(read, c.readLength);
    // The next round writes its table over the same file, so this converter is finished with
    // before that.
    conv->invalidate();
  }
}

TEST_F(RomajiTest, ReverseConversion) {
  // The table deliberately offers "xtu" for ッ and "n'" for ン, yet neither is expected below.
  // Before か the small tsu becomes the first letter of "ka" and reads 1, and ん becomes "nn". Where
  // nothing matches the length is 0, unlike in forward conversion, so a caller has to step over
  // that character itself.
  auto conv = make({{"ka", "カ"}, {"ki", "キ"}, {"kya", "キャ"}, {"xtu", "ッ"}, {"n'", "ン"}});
  ASSERT_TRUE(conv);
  struct Case {
    std::u16string kana;
    const char16_t *romaji;
    size_t read;
  } cases[] = {
      {u"っか", u"k", 1},        // small tsu before a syllable
      {u"ん", u"nn", 1},         // no key begins with nn
      {u"きゃ", u"kya", 2},      // longest match
      {u"か", u"ka", 1},
      {u"カ", nullptr, 0},       // the reverse map holds hiragana
      {u"\uFF41", u"a", 1},      // a full-width letter
      {u"", nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.kana));
    size_t read = 99;
    auto out = conv->reverseConvert(c.kana, &read);
    if (c.romaji) {
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(utf8(*out), utf8(c.romaji));
    } else {
      EXPECT_FALSE(out.has_value());
    }
    EXPECT_EQ(read, c.read);
  }
}

TEST_F(RomajiTest, ReverseMapKeepsTheShorterSpellingAndNnOnlyWithoutNnKeys) {
  // shi and si both give シ: the first seen stays unless it is longer than both the new key
  // and the kana.
  auto conv = make({{"shi", "シ"}, {"si", "シ"}, {"nn", "ン"}, {"ka", "カ"}});
  ASSERT_TRUE(conv);
  size_t read = 0;
  // "shi" has three letters, more than the two of "si" and the single kana, so it gives way.
  EXPECT_EQ(utf8(*conv->reverseConvert(u"し", &read)), "si");
  EXPECT_EQ(utf8(*conv->reverseConvert(u"ん", &read)), "nn");  // from the table itself
  // The first converter is still alive on t.nrset, so this table gets a file of its own.
  auto two = make({{"xn", "ン"}, {"nn", "ン"}}, ZvPlistFormat::XML, "u.nrset");
  ASSERT_TRUE(two);
  EXPECT_EQ(utf8(*two->reverseConvert(u"ん", &read)), "xn");  // equal lengths keep the first
}

// The same cases run on the table as shipped and on a binary copy of it, so the file format must
// not affect the result. "ky" shows a syllable still being typed: no output, with both letters
// read.
TEST_F(RomajiTest, StandardTableAndItsBinaryCopyConvertAlike) {
  std::string standard = VoBundlePathForResource("standard", "nrset");
  ZvPlistValue table;
  ASSERT_TRUE(ZvPlistReadFile(standard, &table));
  std::string binary = path("standard-binary.nrset");
  ASSERT_TRUE(ZvPlistWriteFile(binary, table, ZvPlistFormat::Binary));
  auto xml = VoRomajiConverter::initWithContentsAtFile(standard);
  auto bin = VoRomajiConverter::initWithContentsAtFile(binary);
  ASSERT_TRUE(xml && bin);
  struct Case {
    std::u16string in;
    const char16_t *out;
    size_t read;
  } cases[] = {
      {u"ky", nullptr, 2}, {u"kya", u"キャ", 3}, {u"shi", u"シ", 3}, {u"si", u"シ", 2}, {u"tsu", u"ツ", 3},
      {u"xtu", u"ッ", 3},  {u"ltsu", u"ッ", 4},  {u"nk", u"ン", 1}, {u"nn", u"ン", 2},
      // The symbols whose form is a setting are left to the corrections.
      {u"-", nullptr, 1},  {u"/", nullptr, 1},   {u"[", nullptr, 1},  {u",", nullptr, 1},
      {u"kka", u"ッ", 1},  {u"mba", u"ン", 1},   {u"ja", u"ジャ", 2}, {u"fu", u"フ", 2}, {u"va", u"ヴァ", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.in));
    for (VoRomajiConverter *conv : {xml.get(), bin.get()}) {
      size_t read = 0;
      auto out = conv->convert(c.in, &read);
      EXPECT_EQ(out.has_value(), c.out != nullptr);
      // A mismatch is already reported above. This guard keeps the comparison from dereferencing a
      // missing value on either side.
      if (out && c.out) {
        EXPECT_EQ(utf8(*out), utf8(c.out));
      }
      EXPECT_EQ(read, c.read);
    }
  }
}

// If "k" had an output, for example, "ka" could not be reached, because "k" would match first. The
// check compares each key with all the others, so run it after any addition to the table.
TEST_F(RomajiTest, StandardTableKeysNeverBeginLongerKeys) {
  // Look-up takes the shortest match, so a key with an output must not begin another key;
  // "n" and "nn" are left to the N rules.
  ZvPlistValue table;
  ASSERT_TRUE(ZvPlistReadFile(std::string(ZV_SOURCE_DIR) + "/resources/romaji/standard.nrset", &table));
  const auto *d = table.dictionaryValue();
  // The minimum size keeps the loop from passing on an empty or cut-down table, where there would
  // be next to nothing to compare.
  ASSERT_TRUE(d && d->size() > 200);
  for (const auto &[key, value] : *d) {
    ASSERT_TRUE(value.stringValue());
    EXPECT_FALSE(value.stringValue()->empty()) << key;
    EXPECT_NE(key, "n");
    EXPECT_NE(key, "nn");
    for (const auto &[other, unused] : *d)
      EXPECT_FALSE(other != key && other.rfind(key, 0) == 0) << key << " begins " << other;
  }
}

// The order of the list is part of what is checked, as a rule that is set again moves to the end
// even when it was already there.
TEST_F(RomajiTest, SpecialRuleListReplacesByInputAndRemovesEqualRules) {
  auto conv = make({{"ka", "カ"}});
  ASSERT_TRUE(conv);
  auto inputs = [&] {
    std::string s;
    for (const auto &r : conv->specialRules()) s += utf8(r.input()) + " ";
    return s;
  };
  EXPECT_EQ(inputs(), "mm mb mp tch ");
  VoRomajiConverterSetHebonMm(conv.get(), true);  // re-added at the end
  EXPECT_EQ(inputs(), "mb mp tch mm ");
  // This rule has the same input as the built-in mb rule, so it takes its place, at the end of the
  // list. Switching Hepburn mb off then looks for the built-in rule, and since the output differs,
  // X stays.
  conv->addSpecialRule(VoRomajiSpecialCvtRule(u"mb", 2, u"X"));
  VoRomajiConverterSetHebonMb(conv.get(), false);  // removes only an equal rule
  EXPECT_EQ(inputs(), "mp tch mm mb ");
  EXPECT_EQ(conv->specialRuleWithInputForString(u"mbx")->output(), u"X");
}

// Each way to fail gives null and no half-built converter: an empty path, a missing file, text
// that is not a property list, a property list that is an array and not a dictionary, and a path
// with an unknown parameter.
TEST_F(RomajiTest, UnreadableTablesGiveNoConverter) {
  writeText(path("garbage.nrset"), "not a property list");
  ASSERT_TRUE(ZvPlistWriteFile(path("array.nrset"), ZvPlistValue::array(), ZvPlistFormat::XML));
  EXPECT_FALSE(VoRomajiConverter::initWithContentsAtFile(""));
  EXPECT_FALSE(VoRomajiConverter::initWithContentsAtFile(path("missing.nrset")));
  EXPECT_FALSE(VoRomajiConverter::initWithContentsAtFile(path("garbage.nrset")));
  EXPECT_FALSE(VoRomajiConverter::initWithContentsAtFile(path("array.nrset")));
  EXPECT_FALSE(VoRomajiConverter::initWithContentsAtFile("$(NOWHERE)/t.nrset"));
  // A parameterised path expands under the home folder.
  ASSERT_TRUE(ZvPlistWriteFile(path("p.nrset"), stringTable({{"ka", "カ"}}), ZvPlistFormat::XML));
  EXPECT_TRUE(VoRomajiConverter::initWithContentsAtFile("~/p.nrset"));
  EXPECT_TRUE(VoRomajiConverter::initWithContentsAtFile("$(HOME)/p.nrset"));
}

TEST_F(RomajiTest, CInterfaceWithAndWithoutAConverter) {
  VoRomajiConverterRef conv = VoRomajiConverterCreate(VoBundlePathForResource("standard", "nrset"));
  ASSERT_TRUE(conv);
  const UniChar kya[] = {u'k', u'y', u'a'};
  CFIndex read = 0;
  ZvCFRef<CFStringRef> out(VoRomajiConverterConvert(conv, kya, 3, &read));
  EXPECT_EQ(ZvCFStringGetUTF8(out.get()), "キャ");
  EXPECT_EQ(read, 3);
  // These are き and ゃ, so two kana go back to one three-letter key and the length counts the kana.
  const UniChar kana[] = {0x304D, 0x3083};
  ZvCFRef<CFStringRef> back(VoRomajiConverterReconvert(conv, kana, 2, &read));
  EXPECT_EQ(ZvCFStringGetUTF8(back.get()), "kya");
  EXPECT_EQ(read, 2);
  EXPECT_EQ(VoRomajiConverterIsConvertN(conv), 1);
  VoRomajiConverterSetConvertNN(conv, false);
  EXPECT_EQ(VoRomajiConverterIsConvertNN(conv), 0);
  VoRomajiConverterFree(conv);

  // The first two units are a surrogate pair and form one character. Without a converter there is
  // no output, but the length is still that of a whole character, 2, so a caller that moves on by
  // it does not split the pair. Empty input gives 0.
  const UniChar pair[] = {0xD83D, 0xDE00, u'a'};
  read = 99;
  EXPECT_EQ(VoRomajiConverterConvert(nullptr, pair, 3, &read), nullptr);
  EXPECT_EQ(read, 2);
  EXPECT_EQ(VoRomajiConverterReconvert(nullptr, pair, 3, &read), nullptr);
  EXPECT_EQ(read, 2);
  EXPECT_TRUE(logged("no converter"));
  EXPECT_EQ(VoRomajiConverterConvert(nullptr, pair, 0, &read), nullptr);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(VoRomajiConverterIsConvertN(nullptr), 0);
  // The setter and the free function have no result to check; the test asks that they accept null
  // and return.
  VoRomajiConverterSetHebonTch(nullptr, true);
  VoRomajiConverterFree(nullptr);
}

TEST_F(RomajiTest, ReloadsWhenItsFileChanges) {
  std::string file = path("live.nrset");
  auto conv = make({{"ka", "カ"}}, ZvPlistFormat::XML, "live.nrset");
  ASSERT_TRUE(conv);
  // The order matters: the file gets an old time, the converter takes note of it, and then the
  // rewrite brings a new one. Without the old time the two writes could carry the same stamp and
  // the change could go unseen. The new table is binary where the first was XML, so a reload has
  // to cope with a change of format too.
  setMTime(file, 1000000);
  ASSERT_TRUE(conv->updateModificationDate());
  ASSERT_TRUE(ZvPlistWriteFile(file, stringTable({{"ka", "ガ"}}), ZvPlistFormat::Binary));
  size_t read = 0;
  EXPECT_TRUE(runUntil([&] {
    auto out = conv->convert(u"ka", &read);
    return out && *out == u"ガ";
  }));
}

}  // namespace
