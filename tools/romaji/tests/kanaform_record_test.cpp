// Rules: normalised inputs and outputs, the checks of a proposed rule, conflicts.
#include "KFRecord.h"
#include "VoRomajiConverter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct NormalCase {
  std::u16string in, wantInput, out, wantOutput;
};

TEST(KanaformRecord, StoresInputsAndOutputsNormalised) {
  const NormalCase cases[] = {
      {u"\uFF2B\uFF21", u"ka", u"\u304B", u"\u30AB"},              // ＫＡ → ka, か → カ
      {u"\u3001", u",", u"\u304D\u3083", u"\u30AD\u30E3"},        // 、 → ",", きゃ → キャ
      {u"KYA", u"kya", u"\u3095", u"\u3095"},                      // ゕ kept
      {u"\u30FC\u300C\u300D\uFFE5", u"-[]\\", u"\u3096x", u"\u3096x"},  // ー「」￥, ゖ kept
      {u"\uFF41\u3002\u30FB\u301C", u"a./~", u"\u30A2", u"\u30A2"},
  };
  for (const NormalCase &c : cases) {
    KFRecord r(c.in, c.out);
    EXPECT_EQ(r.input(), c.wantInput);
    EXPECT_EQ(r.output(), c.wantOutput);
  }
  KFRecord r(u"a", u"x");
  r.setInput(std::nullopt);  // none leaves the value
  EXPECT_EQ(r.input(), u"a");
  EXPECT_EQ(KFRecord::normalizeInput(std::nullopt), u"");
  EXPECT_EQ(KFRecord::normalizeOutput(u""), u"");
}

struct ValidationCase {
  const char *what;
  std::optional<std::u16string> input, output;
  int code;
  bool error;
};

TEST(KanaformRecord, ValidationCodesAndTheirErrors) {
  const std::u16string out16(16, u'\u30A2'), out17(17, u'\u30A2');
  const ValidationCase cases[] = {
      {"plain", u"ka", u"\u304B", 0, false},
      {"16 units", u"ka", out16, 0, false},
      {"17 units with a symbol", u"k-", out17, 5, true},
      {"digit", u"k1", u"x", 4, true},
      {"full-width digit", u"\uFF11", u"x", 4, true},
      {"space", u"k a", u"x", 4, true},
      {"control", u"k\t", u"x", 4, true},
      {"unmapped kana", u"\u3042", u"x", 4, true},
      {"bad input, long output", u"1", out17, 4, true},
      {"hyphen", u"-", u"\u30FC", 1, true},
      {"mapped comma", u"\u3001", u"x", 1, true},
      {"empty input", u"", u"x", 2, false},
      {"no input", std::nullopt, u"x", 2, false},
      {"empty output", u"ka", u"", 3, false},
      {"both empty", u"", u"", 2, false},
  };
  for (const ValidationCase &c : cases) {
    std::optional<KFError> error;
    EXPECT_EQ(KFRecord::validateInput(c.input, c.output, &error), c.code) << c.what;
    EXPECT_EQ(error.has_value(), c.error) << c.what;
    if (error) {
      EXPECT_EQ(error->domain, "KFRecord") << c.what;
      EXPECT_EQ(error->code, c.code) << c.what;
      EXPECT_EQ(error->localizedRecoveryOptions.size(), 1u) << c.what;
    }
  }
  std::optional<KFError> error;
  KFRecord::validateInput(u"ka", out17, &error);
  ASSERT_TRUE(error);
  EXPECT_NE(error->localizedRecoverySuggestion.find(u"16"), std::u16string::npos);
}

TEST(KanaformRecord, ConflictsAreInnerOccurrencesNotSuffixes) {
  struct {
    const char16_t *record, *other;
    bool conflict;
  } cases[] = {
      {u"ka", u"k", true},   {u"ka", u"a", false},   {u"ka", u"ka", false}, {u"aba", u"ba", false},
      {u"aba", u"b", true},  {u"aba", u"a", true},   {u"n", u"nn", true},   {u"ka", u"KA", false},
      {u"ka", u"xka", false}, {u"ka", u"kax", true}, {u"ta", u"tt", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(KFRecord(c.record, u"x").conflictWithInput(c.other), c.conflict)
        << std::string(c.record, c.record + std::char_traits<char16_t>::length(c.record));
}

// Every input the editor accepts is stored as the input method normalises typed text.
TEST(KanaformRecord, AcceptedInputsMeetTheInputMethodsNormalisation) {
  int accepted = 0;
  for (uint32_t c = 1; c <= 0xFFFF; ++c) {
    std::u16string s(1, static_cast<char16_t>(c));
    if (!KFRecord::validateInput(s, nullptr)) continue;
    ++accepted;
    ASSERT_EQ(KFRecord::normalizeInput(s), VoRomajiConverter::normalizeInputString(s)) << std::hex << c;
  }
  EXPECT_GT(accepted, 94);  // ASCII less digits, plus the full-width and Japanese forms
  const std::u16string word = u"\uFF2Bya\u300CX";
  EXPECT_EQ(KFRecord::normalizeInput(word), VoRomajiConverter::normalizeInputString(word));
}

TEST(KanaformRecord, EqualityArchiveAndCopy) {
  KFRecord a(u"KA", u"\u304B");
  KFRecord copy = a;
  EXPECT_EQ(copy, a);
  EXPECT_FALSE(a == KFRecord(u"ka", u"\u30AC"));
  std::optional<KFRecord> back = KFRecord::unarchive(a.archive());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, a);
  EXPECT_FALSE(KFRecord::unarchive({1, 2, 3}));
  EXPECT_TRUE(a.isValid());
  EXPECT_FALSE(KFRecord(u"ka", u"").isValid());
  EXPECT_LT(KFRecord(u"a", u"x").compareInput(KFRecord(u"b", u"x")), 0);
}

// Outputs are stored in katakana and shown in hiragana; letters without a hiragana form
// (and ヵ, ヶ, kept apart from ゕ, ゖ) show as stored.
TEST(KanaformRecord, OutputsShowInHiragana) {
  const struct {
    std::u16string stored, shown;
  } cases[] = {{u"\u30AD\u30E3", u"\u304D\u3083"},  // キャ → きゃ
               {u"\u30F4\u30FC", u"\u3094\u30FC"},  // ヴー → ゔー
               {u"\u30F5\u30F6", u"\u30F5\u30F6"},  // ヵヶ stay
               {u"\u3095", u"\u3095"},                // ゕ stays
               {u"\u30F7,.", u"\u30F7,."}};           // ヷ and signs stay
  for (const auto &c : cases) EXPECT_EQ(KFDisplayOutput(c.stored), c.shown);
  EXPECT_EQ(KFRecord(u"kya", u"\u304D\u3083").output(), u"\u30AD\u30E3");  // typed in hiragana, stored in katakana
}

}  // namespace
