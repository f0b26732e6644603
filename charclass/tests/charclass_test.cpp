// Every class and converter checked over all 65,536 code units against expectations
// built from the Unicode character database (names, <wide>/<narrow> mappings,
// canonical decompositions) and the fixed lists of the character sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "VoCharClass.h"
#include "Votra/Votra.h"

namespace {

// Read from the system at run time. If it cannot be opened, Load returns null and the fixture's
// tests are skipped, while the plain CharClass tests below still run.
constexpr const char *kUnicodeDataPath = "/usr/share/unicode/UnicodeData.txt";
// One slot for each 16-bit value, so a unit can index a Set or Map directly without a bounds
// check.
constexpr size_t kUnits = 0x10000;

using Set = std::vector<bool>;
using Map = std::vector<VoUniChar>;

Set EmptySet() { return Set(kUnits, false); }

// Starting point for the expected converter maps: a unit that no rule overrides must come back
// unchanged.
Map Identity() {
  Map m(kUnits);
  for (size_t c = 0; c < kUnits; ++c) m[c] = static_cast<VoUniChar>(c);
  return m;
}

// Pads to at least four digits, so 0x41 prints as U+0041.
std::string Hex(unsigned c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", c);
  return buf;
}

// The BMP part of UnicodeData.txt.
struct UnicodeDb {
  // Stays empty for units that Load skips, so prefix and substring tests on the name simply fail
  // for them.
  std::vector<std::string> name = std::vector<std::string>(kUnits);
  std::unordered_map<std::string, VoUniChar> byName;
  Map wide = Map(kUnits, 0);         // unit -> its <wide> single-unit target, 0 for none
  Map narrow = Map(kUnits, 0);       // unit -> its <narrow> single-unit target
  // Full-width forms carry the mapping, so the reverse lookup leads from ASCII to full width:
  // U+FF21 has <wide> 0041, giving wide[0xFF21] = 0x41 and wideFrom[0x41] = 0xFF21.
  Map wideFrom = Map(kUnits, 0);     // target -> the unit whose <wide> mapping it is
  // Same idea for half-width kana: U+FF71 has <narrow> 30A2, so narrowFrom[0x30A2] = 0xFF71.
  Map narrowFrom = Map(kUnits, 0);   // target -> the unit whose <narrow> mapping it is
  Map canonBase = Map(kUnits, 0);    // unit -> base of a two-unit canonical decomposition
  Map canonMark = Map(kUnits, 0);    // unit -> its combining second unit

  // 0 serves as "not found"; U+0000 itself never gets a name here, because its entry is a
  // bracketed <control>.
  VoUniChar Named(const std::string &n) const {
    auto it = byName.find(n);
    return it == byName.end() ? 0 : it->second;
  }

  // Returns null only when the file cannot be opened. Lines that are too short or outside the
  // wanted range are skipped without an error.
  static std::unique_ptr<UnicodeDb> Load(const char *path) {
    std::ifstream in(path);
    if (!in) return nullptr;
    auto db = std::make_unique<UnicodeDb>();
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string field; std::getline(ss, field, ';');) f.push_back(field);
      // Fields 0 (code point), 1 (name) and 5 (decomposition) are used, so six fields must be
      // present before any is indexed.
      if (f.size() < 6) continue;
      unsigned long cp = std::stoul(f[0], nullptr, 16);
      // The range test has to come before the cast to VoUniChar, or a supplementary code point
      // would be cut down to an unrelated BMP unit. Names in angle brackets, such as <control> and
      // the First/Last markers of ranges, are not real names and are dropped too.
      if (cp >= kUnits || f[1].empty() || f[1][0] == '<') continue;
      auto c = static_cast<VoUniChar>(cp);
      db->name[c] = f[1];
      db->byName[f[1]] = c;
      // Splitting on blanks gives two tokens both for a tagged single mapping ("<wide> 0041") and
      // for a canonical pair ("304B 3099"). The leading '<' tells them apart below; other shapes,
      // such as canonical singletons, are ignored.
      std::stringstream ds(f[5]);
      std::vector<std::string> d;
      for (std::string t; ds >> t;) d.push_back(t);
      auto unit = [](const std::string &h) { return static_cast<VoUniChar>(std::stoul(h, nullptr, 16)); };
      if (d.size() == 2 && (d[0] == "<wide>" || d[0] == "<narrow>")) {
        VoUniChar t = unit(d[1]);
        bool isWide = d[0] == "<wide>";
        (isWide ? db->wide : db->narrow)[c] = t;
        (isWide ? db->wideFrom : db->narrowFrom)[t] = c;
      } else if (d.size() == 2 && d[0][0] != '<') {
        // For example が: U+304C decomposes to 304B 3099, so its base is か and its mark the
        // combining voiced one.
        db->canonBase[c] = unit(d[0]);
        db->canonMark[c] = unit(d[1]);
      }
    }
    return db;
  }
};

// The database decomposes with the combining marks U+3099 and U+309A, while the converters deal in
// the spacing ones U+309B and U+309C. Expectations therefore have to translate between the two
// pairs.
constexpr VoUniChar kCombiningVoiced = 0x3099;
constexpr VoUniChar kCombiningSemiVoiced = 0x309A;

// What the fixed lists of the character sets say, written out here on their own.
constexpr VoUniChar kDakuten = 0x309B;
constexpr VoUniChar kHandakuten = 0x309C;
// ASCII characters whose full-width partner is typographic.
constexpr std::array<std::pair<VoUniChar, VoUniChar>, 4> kTypographic = {{
    {'"', 0x201D}, {'\'', 0x2019}, {'-', 0x2212}, {'~', 0x301C}}};
// Not ASCII, so it is missing from Expected::printable and each test that needs it adds it by
// hand.
constexpr VoUniChar kYen = 0x00A5;
// Counts as half-width English but gets no full-width partner, so the converters are expected to
// leave it alone.
constexpr VoUniChar kOverline = 0x203E;
// Space, brackets, comma, full stop and backslash are absent, so the typesetting class must reject
// them and its converters must pass them through.
const char *const kHanDtp = "!\"#$%&'*+-/:;<=>?@^_`|~";

// Expected sets and mappings, built from the database.
struct Expected {
  // Held by reference, so the database must outlive this object. The fixture frees it only after
  // the last test of the suite.
  const UnicodeDb &u;
  Set hiraLetter = EmptySet(), kataLetter = EmptySet();  // kata: those with a hiragana twin
  // Twin letter in the other script, 0 where there is none.
  Map hiraOf = Map(kUnits, 0), kataOf = Map(kUnits, 0);
  Set printable = EmptySet(), hanAlpha = EmptySet(), hanDigit = EmptySet();

  // Walks the names once. Katakana are found only through a hiragana letter, which keeps out ヷ ヸ ヹ
  // ヺ and the small phonetic extensions: they have no hiragana twin.
  explicit Expected(const UnicodeDb &db) : u(db) {
    for (size_t c = 0; c < kUnits; ++c) {
      const std::string &n = u.name[c];
      if (n.rfind("HIRAGANA LETTER ", 0) == 0) {
        // substr(8) cuts off "HIRAGANA" and keeps the blank, so "HIRAGANA LETTER KA" becomes
        // "KATAKANA LETTER KA".
        VoUniChar k = u.Named("KATAKANA" + n.substr(8));
        hiraLetter[c] = true;
        if (k) {
          kataLetter[k] = true;
          kataOf[c] = k;
          hiraOf[k] = static_cast<VoUniChar>(c);
        }
      }
      if (c < 0x80 && !n.empty() && c >= 0x20 && c != 0x7F) printable[c] = true;
      if (c < 0x80 && (n.rfind("LATIN CAPITAL LETTER ", 0) == 0 || n.rfind("LATIN SMALL LETTER ", 0) == 0))
        hanAlpha[c] = true;
      if (c < 0x80 && n.rfind("DIGIT ", 0) == 0) hanDigit[c] = true;
    }
  }

  bool Kana(size_t c) const { return hiraLetter[c] || kataLetter[c]; }

  // Full-width partner of an ASCII unit or ¥ in the English sets.
  VoUniChar ZenPartner(VoUniChar h) const {
    // The typographic list must be searched first, since these characters also have an ordinary
    // wide form: '"' gives U+201D here, although wideFrom would give U+FF02.
    for (auto [a, z] : kTypographic)
      if (a == h) return z;
    return u.wideFrom[h];
  }

  // Voiced or semi-voiced form of a kana letter through the canonical decompositions.
  VoUniChar Composed(size_t c, VoUniChar mark) const {
    // Searches for the letter whose decomposition is exactly (c, mark): か with U+3099 finds が. The
    // Kana(v) test matters for ワ, whose voiced form ヷ exists in Unicode but has no hiragana twin,
    // so ワ is expected to have none. Each call scans all units, so callers filter to kana first.
    for (size_t v = 0; v < kUnits; ++v)
      if (Kana(v) && u.canonBase[v] == c && u.canonMark[v] == mark) return static_cast<VoUniChar>(v);
    return 0;
  }

  // Half-width form of a katakana letter: plain kana, small where half width has it.
  VoUniChar HalfOfKata(VoUniChar k) const {
    // Drops the sound mark first, as half width has no composed letters: ガ (U+30AC) becomes カ
    // (U+30AB), whose narrow form is U+FF76.
    VoUniChar base = u.canonBase[k] ? u.canonBase[k] : k;
    // Must come before the name rewriting below, so that small letters with a half-width form of
    // their own, such as ァ and ッ, keep it.
    if (VoUniChar h = u.narrowFrom[base]) return h;
    std::string n = u.name[base];
    // Reached by ヵ, ヶ and ヮ. The prefix is 22 characters long, so "KATAKANA LETTER SMALL KA" turns
    // into "KATAKANA LETTER KA" and ヵ ends up as U+FF76.
    if (n.rfind("KATAKANA LETTER SMALL ", 0) == 0) n = "KATAKANA LETTER " + n.substr(22);
    if (n == "KATAKANA LETTER WI") n = "KATAKANA LETTER I";  // no half-width ヰ ヱ
    if (n == "KATAKANA LETTER WE") n = "KATAKANA LETTER E";
    return u.narrowFrom[u.Named(n)];
  }

  // Full-width form of a half-width unit; the sound marks give the spacing ones.
  VoUniChar FullOfHalf(VoUniChar h) const {
    // U+FF9E and U+FF9F are mapped to the combining marks in the database, hence the translation
    // below; 0 comes back for a unit without a narrow mapping.
    VoUniChar z = u.narrow[h];
    if (z == kCombiningVoiced) return kDakuten;
    if (z == kCombiningSemiVoiced) return kHandakuten;
    return z;
  }

  // Testing the target rather than the unit separates kana and Japanese punctuation from the other
  // units with <narrow> mappings, such as half-width Hangul and arrows, whose targets lie outside
  // U+3000-U+30FF.
  bool HalfKanaBlock(size_t c) const { return u.narrow[c] >= 0x3000 && u.narrow[c] <= 0x30FF; }
};

// Runs the converters against the database. Parsing happens once for the suite, while the derived
// sets are rebuilt for each test.
class CharClassUnicode : public ::testing::Test {
 protected:
  // Ownership passes from the unique_ptr to the static pointer, which TearDownTestSuite deletes. A
  // failed load leaves it null.
  static void SetUpTestSuite() { db_ = UnicodeDb::Load(kUnicodeDataPath).release(); }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the bodies may dereference db_
    // and ex_ without checking.
    if (!db_) GTEST_SKIP() << kUnicodeDataPath << " is missing (Debian package unicode-data)";
    ex_ = std::make_unique<Expected>(*db_);
  }

  // Compares over the whole range but reports once. In the message "+" marks a unit accepted
  // though not expected, and "-" one that was wrongly refused.
  static void CheckSet(const char *what, const std::function<bool(VoUniChar)> &fn, const Set &want) {
    std::string bad;
    int count = 0;
    for (size_t c = 0; c < kUnits; ++c) {
      bool got = fn(static_cast<VoUniChar>(c));
      // The counter moves only on a mismatch, thanks to the short circuit, and goes on past eight:
      // the total is exact while the listing stays short.
      if (got != want[c] && count++ < 8) bad.append(" ").append(Hex(static_cast<unsigned>(c))).append(got ? "+" : "-");
    }
    EXPECT_EQ(count, 0) << what << ":" << bad;
  }

  // Counterpart of CheckSet for converters; it lists the value received and the value wanted for
  // the first eight mismatches.
  static void CheckMap(const char *what, const std::function<VoUniChar(VoUniChar)> &fn, const Map &want) {
    std::string bad;
    int count = 0;
    for (size_t c = 0; c < kUnits; ++c) {
      VoUniChar got = fn(static_cast<VoUniChar>(c));
      if (got != want[c] && count++ < 8)
        bad.append(" ").append(Hex(static_cast<unsigned>(c))).append("->").append(Hex(got)).append("(want ").append(Hex(want[c])).append(")");
    }
    EXPECT_EQ(count, 0) << what << ":" << bad;
  }

  static UnicodeDb *db_;
  std::unique_ptr<Expected> ex_;
};

UnicodeDb *CharClassUnicode::db_ = nullptr;

TEST_F(CharClassUnicode, ClassesMatchTheDatabase) {
  const Expected &e = *ex_;
  const UnicodeDb &u = *db_;
  VoUniChar marks[] = {u.Named("KATAKANA-HIRAGANA VOICED SOUND MARK"),
                       u.Named("KATAKANA-HIRAGANA SEMI-VOICED SOUND MARK"),
                       u.Named("KATAKANA-HIRAGANA PROLONGED SOUND MARK")};
  Set zenHira = e.hiraLetter, zenKata = e.kataLetter;
  // The two sound marks and the prolonged mark belong to both scripts, so a unit can be hiragana
  // and katakana at once.
  for (VoUniChar m : marks) zenHira[m] = zenKata[m] = true;

  Set hanKata = EmptySet(), hanJpSym = EmptySet();
  Set zenAlpha = EmptySet(), zenNum = EmptySet(), alpha = e.hanAlpha, number = e.hanDigit;
  Set zenEng = EmptySet(), hanEng = e.printable, hanEngSym = EmptySet();
  Set hanBr = EmptySet(), zenBr = EmptySet(), hanDtp = EmptySet(), zenDtp = EmptySet();
  for (size_t c = 0; c < kUnits; ++c) {
    if (e.HalfKanaBlock(c)) {
      hanKata[c] = true;
      // Removing the letters and ｰ leaves seven symbols: U+FF61-U+FF65, U+FF9E and U+FF9F.
      if (u.name[c].find("LETTER") == std::string::npos && u.name[c].find("PROLONGED") == std::string::npos)
        hanJpSym[c] = true;
    }
    // A unit without a wide mapping looks up index 0, which is never a letter or digit, so no
    // separate test for "none" is needed.
    if (e.hanAlpha[u.wide[c]]) zenAlpha[c] = alpha[c] = true;
    if (e.hanDigit[u.wide[c]]) zenNum[c] = number[c] = true;
    if (e.printable[c]) {
      // Both full-width candidates count as English: for '"' that is U+FF02 as well as U+201D. For
      // most characters the two are the same unit.
      zenEng[u.wideFrom[c]] = zenEng[e.ZenPartner(static_cast<VoUniChar>(c))] = true;
      // Space is printable and neither letter nor digit, so it counts as a symbol here.
      if (!e.hanAlpha[c] && !e.hanDigit[c]) hanEngSym[c] = true;
      const std::string &n = u.name[c];
      // Matching by name leaves out '<' and '>', which Unicode names as less-than and greater-than
      // signs.
      if (n.find("PARENTHESIS") != std::string::npos || n.find("SQUARE BRACKET") != std::string::npos ||
          n.find("CURLY BRACKET") != std::string::npos)
        hanBr[c] = zenBr[u.wideFrom[c]] = true;
    }
  }
  zenEng[u.wideFrom[kYen]] = hanEng[kYen] = hanEng[kOverline] = hanEngSym[kYen] = true;
  // Only the ZenPartner form is added, unlike the English set above: U+201D is a typesetting
  // symbol, U+FF02 is not.
  for (const char *p = kHanDtp; *p; ++p) hanDtp[*p] = zenDtp[e.ZenPartner(*p)] = true;
  hanDtp[kYen] = zenDtp[u.wideFrom[kYen]] = true;

  Set zenJpSym = EmptySet();
  for (VoUniChar c = 0x3000; c <= 0x300D; ++c) zenJpSym[c] = true;
  for (auto [a, z] : kTypographic) zenJpSym[z] = true;
  for (VoUniChar c : {kDakuten, kHandakuten, VoUniChar{0x30FB}, VoUniChar{0x30FC}, VoUniChar{0xFFE5}})
    zenJpSym[c] = true;

  // Sanity of the derivation itself.
  EXPECT_EQ(std::count(zenHira.begin(), zenHira.end(), true), 86 + 3);
  // U+FF61 to U+FF9F is 0x3F = 63 units. These counts show a problem in the derived sets
  // separately from one in the library.
  EXPECT_EQ(std::count(hanKata.begin(), hanKata.end(), true), 63);
  // 94 units U+FF01-U+FF5E, the ideographic space, the full-width yen sign and the four
  // typographic partners.
  EXPECT_EQ(std::count(zenEng.begin(), zenEng.end(), true), 94 + 1 + 1 + 4);

  CheckSet("VoIsZenHira", VoIsZenHira, zenHira);
  CheckSet("VoIsZenKata", VoIsZenKata, zenKata);
  CheckSet("VoIsHanKata", VoIsHanKata, hanKata);
  CheckSet("VoIsZenAlpha", VoIsZenAlpha, zenAlpha);
  CheckSet("VoIsHanAlpha", VoIsHanAlpha, e.hanAlpha);
  CheckSet("VoIsAlpha", VoIsAlpha, alpha);
  CheckSet("VoIsZenNumber", VoIsZenNumber, zenNum);
  CheckSet("VoIsHanNumber", VoIsHanNumber, e.hanDigit);
  CheckSet("VoIsNumber", VoIsNumber, number);
  CheckSet("VoIsZenEnglish", VoIsZenEnglish, zenEng);
  CheckSet("VoIsHanEnglish", VoIsHanEnglish, hanEng);
  CheckSet("VoIsZenJapaneseSymbol", VoIsZenJapaneseSymbol, zenJpSym);
  CheckSet("VoIsHanJapaneseSymbol", VoIsHanJapaneseSymbol, hanJpSym);
  CheckSet("VoIsZenBracket", VoIsZenBracket, zenBr);
  CheckSet("VoIsHanBracket", VoIsHanBracket, hanBr);
  CheckSet("VoIsZenDTPKigou", VoIsZenDTPKigou, zenDtp);
  CheckSet("VoIsHanDTPKigou", VoIsHanDTPKigou, hanDtp);
  CheckSet("VoIsHanEnglishSymbol", VoIsHanEnglishSymbol, hanEngSym);
}

TEST_F(CharClassUnicode, HiraganaKatakanaFollowLetterNames) {
  const Expected &e = *ex_;
  const UnicodeDb &u = *db_;
  Map toKata = Identity(), toHira = Identity();
  for (size_t c = 0; c < kUnits; ++c) {
    if (e.hiraLetter[c] && e.kataOf[c]) toKata[c] = e.kataOf[c];
    // This gives ヵ and ヶ their small hiragana for now; every case below overwrites both entries.
    if (e.kataLetter[c]) toHira[c] = e.hiraOf[c];
  }
  CheckMap("VoConvertZenHiraToZenKata", VoConvertZenHiraToZenKata, toKata);

  // ヵ ヶ: type 1 gives the ordinary hiragana, 2 the small one, anything else keeps them.
  VoUniChar smallKa = u.Named("KATAKANA LETTER SMALL KA"), smallKe = u.Named("KATAKANA LETTER SMALL KE");
  // Only the low byte of type counts: 0x101 acts as 1 and 0x7F02 as 2, while -1 masks to 0xFF and
  // keeps the katakana like any other value.
  struct TypeCase {
    int type;
    VoUniChar ka, ke;
  } cases[] = {
      {0, smallKa, smallKe},
      {1, u.Named("HIRAGANA LETTER KA"), u.Named("HIRAGANA LETTER KE")},
      {2, u.Named("HIRAGANA LETTER SMALL KA"), u.Named("HIRAGANA LETTER SMALL KE")},
      {3, smallKa, smallKe},
      {0x101, u.Named("HIRAGANA LETTER KA"), u.Named("HIRAGANA LETTER KE")},
      {0x7F02, u.Named("HIRAGANA LETTER SMALL KA"), u.Named("HIRAGANA LETTER SMALL KE")},
      {-1, smallKa, smallKe},
  };
  for (const TypeCase &t : cases) {
    SCOPED_TRACE(t.type);
    Map want = toHira;
    want[smallKa] = t.ka;
    want[smallKe] = t.ke;
    CheckMap("VoConvertZenKataToZenHira", [&](VoUniChar c) { return VoConvertZenKataToZenHira(c, t.type); }, want);
  }
}

TEST_F(CharClassUnicode, SoundMarksFollowCanonicalDecompositions) {
  const Expected &e = *ex_;
  Map voiced = Identity(), semi = Identity(), plain = Identity(), mark = Map(kUnits, 0);
  Set hasVoiced = EmptySet(), hasSemi = EmptySet();
  for (size_t c = 0; c < kUnits; ++c) {
    // Keeps marks such as ヾ out, although it has a canonical decomposition of its own: the
    // converters handle letters only.
    if (!e.Kana(c)) continue;
    if (VoUniChar v = e.Composed(c, kCombiningVoiced)) voiced[c] = v, hasVoiced[c] = true;
    if (VoUniChar v = e.Composed(c, kCombiningSemiVoiced)) semi[c] = v, hasSemi[c] = true;
    // Without a decomposition canonBase is 0, which is not kana, so plain letters keep the
    // identity entry and mark 0.
    if (e.Kana(db_->canonBase[c])) {
      plain[c] = db_->canonBase[c];
      mark[c] = db_->canonMark[c] == kCombiningVoiced ? kDakuten : kHandakuten;
    }
  }
  // A Hangul syllable, which no sound-mark conversion can produce, so finding it afterwards proves
  // that nothing was written.
  constexpr VoUniChar kUntouched = 0xBEEF;
  // Turns a bool-and-pointer converter into the unit-to-unit shape CheckMap needs.
  auto through = [&](bool (*fn)(VoUniChar, VoUniChar *)) {
    return [fn](VoUniChar c) {
      VoUniChar out = kUntouched;
      bool ok = fn(c, &out);
      // A null output pointer must be accepted and must not change the verdict.
      EXPECT_EQ(ok, fn(c, nullptr)) << Hex(c);
      // On failure the input is returned, matching the identity entry, provided out was left
      // alone. If it was written, 0 is returned instead and shows up as a mismatch.
      return ok ? out : (out == kUntouched ? c : VoUniChar{0});
    };
  };
  CheckSet("VoConvertDakuon", [](VoUniChar c) { return VoConvertDakuon(c, nullptr); }, hasVoiced);
  CheckMap("VoConvertDakuon", through(VoConvertDakuon), voiced);
  CheckSet("VoConvertHandakuon", [](VoUniChar c) { return VoConvertHandakuon(c, nullptr); }, hasSemi);
  CheckMap("VoConvertHandakuon", through(VoConvertHandakuon), semi);

  CheckMap("VoStripDakuonHandakuon", [](VoUniChar c) { return VoStripDakuonHandakuon(c, nullptr); }, plain);
  CheckMap("VoStripDakuonHandakuon mark", [](VoUniChar c) {
    // The mark has to be written even for units that carry none: the expected value is then 0, and
    // a leftover 0xBEEF would fail.
    VoUniChar m = kUntouched;
    VoStripDakuonHandakuon(c, &m);
    return m;
  }, mark);
}

TEST_F(CharClassUnicode, KanaWidthFollowsNarrowMappings) {
  const Expected &e = *ex_;
  const UnicodeDb &u = *db_;
  Map kataToHan = Identity();
  for (size_t c = 0; c < kUnits; ++c)
    if (e.kataLetter[c]) kataToHan[c] = e.HalfOfKata(static_cast<VoUniChar>(c));
  // 「 and 」 are missing on purpose: they have half-width forms, but this kana converter is
  // expected to leave them unchanged.
  for (const char *n : {"IDEOGRAPHIC COMMA", "IDEOGRAPHIC FULL STOP", "KATAKANA MIDDLE DOT",
                        "KATAKANA-HIRAGANA PROLONGED SOUND MARK"})
    kataToHan[u.Named(n)] = u.narrowFrom[u.Named(n)];
  // The narrow mappings point at the combining marks, so the spacing marks borrow their half-width
  // forms: U+309B gives U+FF9E.
  kataToHan[kDakuten] = u.narrowFrom[kCombiningVoiced];
  kataToHan[kHandakuten] = u.narrowFrom[kCombiningSemiVoiced];
  // Copied only once kataToHan is complete, because hiragana take the result of their katakana
  // twin: が goes through ガ to U+FF76.
  Map zenToHan = kataToHan;
  for (size_t c = 0; c < kUnits; ++c)
    if (e.hiraLetter[c]) zenToHan[c] = kataToHan[e.kataOf[c]];

  // To hiragana: whatever is (or has become) a full-width katakana letter turns.
  Map hanToKata = Identity(), hanToHira = Identity();
  for (size_t c = 0; c < kUnits; ++c) {
    if (e.HalfKanaBlock(c)) hanToKata[c] = hanToHira[c] = e.FullOfHalf(static_cast<VoUniChar>(c));
    // Reads the entry just set, so ｱ (U+FF71) goes through ア to あ. Through the identity entries,
    // full-width ア turns into あ too.
    if (e.kataLetter[hanToKata[c]]) hanToHira[c] = e.hiraOf[hanToKata[c]];
  }

  Map zenToHanSym = Identity();
  // Inverts the half-width mapping for non-letters. Unlike the symbol class, this includes the
  // prolonged mark, so ー becomes ｰ.
  for (size_t c = 0; c < kUnits; ++c)
    if (e.HalfKanaBlock(c) && u.name[c].find("LETTER") == std::string::npos)
      zenToHanSym[e.FullOfHalf(static_cast<VoUniChar>(c))] = static_cast<VoUniChar>(c);
  zenToHanSym[u.wideFrom[' ']] = ' ';
  zenToHanSym[u.wideFrom[kYen]] = kYen;
  for (auto [a, z] : kTypographic) zenToHanSym[z] = a;

  CheckMap("VoConvertZenKataToHanKata", VoConvertZenKataToHanKata, kataToHan);
  CheckMap("VoConvertZenToHanKata", VoConvertZenToHanKata, zenToHan);
  CheckMap("VoConvertHanKataToZenKata", VoConvertHanKataToZenKata, hanToKata);
  CheckMap("VoConvertHanKataToZenHira", VoConvertHanKataToZenHira, hanToHira);
  // Same expectation as the katakana converter, so half-width letters are converted as well, not
  // just symbols.
  CheckMap("VoConvertHanToZenJapaneseSymbol", VoConvertHanToZenJapaneseSymbol, hanToKata);
  CheckMap("VoConvertZenToHanJapaneseSymbol", VoConvertZenToHanJapaneseSymbol, zenToHanSym);
}

TEST_F(CharClassUnicode, EnglishBracketAndTypesettingWidthFollowWideMappings) {
  const Expected &e = *ex_;
  const UnicodeDb &u = *db_;
  Map hanToZen = Identity(), zenToHan = Identity();
  Map hanToZenBr = Identity(), zenToHanBr = Identity(), hanToZenDtp = Identity(), zenToHanDtp = Identity();
  for (size_t c = 0; c < kUnits; ++c) {
    if (!e.printable[c] && c != kYen) continue;
    auto h = static_cast<VoUniChar>(c);
    hanToZen[h] = e.ZenPartner(h);
    // Two full-width units can lead back to one: U+201D and U+FF02 both give '"', so converting to
    // half width and back need not restore the input.
    zenToHan[e.ZenPartner(h)] = zenToHan[u.wideFrom[h]] = h;
  }
  for (char b : std::string("()[]{}")) {
    hanToZenBr[b] = u.wideFrom[b];
    zenToHanBr[u.wideFrom[b]] = b;
  }
  for (const char *p = kHanDtp; *p; ++p) {
    hanToZenDtp[*p] = e.ZenPartner(*p);
    // U+FF02, U+FF07, U+FF0D and U+FF5E get no entry and must stay as they are, in contrast to the
    // English converter.
    zenToHanDtp[e.ZenPartner(*p)] = *p;
  }
  hanToZenDtp[kYen] = u.wideFrom[kYen];
  zenToHanDtp[u.wideFrom[kYen]] = kYen;

  CheckMap("VoConvertHanToZenEnglish", VoConvertHanToZenEnglish, hanToZen);
  CheckMap("VoConvertZenToHanEnglish", VoConvertZenToHanEnglish, zenToHan);
  CheckMap("VoConvertHanToZenBracket", VoConvertHanToZenBracket, hanToZenBr);
  CheckMap("VoConvertZenToHanBracket", VoConvertZenToHanBracket, zenToHanBr);
  CheckMap("VoConvertHanToZenDTPKigou", VoConvertHanToZenDTPKigou, hanToZenDtp);
  CheckMap("VoConvertZenToHanDTPKigou", VoConvertZenToHanDTPKigou, zenToHanDtp);
}

// Cases worth naming on their own; needs no database.
TEST(CharClass, EdgeCases) {
  // Folds failure into 0, so one table can hold both results and refusals.
  auto dakuon = [](VoUniChar c) {
    VoUniChar out = 0xBEEF;
    return VoConvertDakuon(c, &out) ? out : VoUniChar{0};
  };
  auto handakuon = [](VoUniChar c) {
    VoUniChar out = 0xBEEF;
    return VoConvertHandakuon(c, &out) ? out : VoUniChar{0};
  };
  // Packs both results into one number, the plain kana in the upper 16 bits and the mark in the
  // lower: ぱ gives 0x306F309C.
  auto strip = [](VoUniChar c) {
    VoUniChar mark = 0xBEEF;
    VoUniChar plain = VoStripDakuonHandakuon(c, &mark);
    return static_cast<unsigned>(plain << 16 | mark);
  };
  // The converters run while the array is being initialised; the loop after it only compares and
  // names the failing case.
  struct Case {
    const char *what;
    unsigned got, want;
  } cases[] = {
      {"ゔ is the voiced う", dakuon(0x3046), 0x3094},
      {"ヴ is the voiced ウ", dakuon(0x30A6), 0x30F4},
      {"ゔ has no further voiced form", dakuon(0x3094), 0},
      {"が has no further voiced form", dakuon(0x304C), 0},
      {"っ has no voiced form", dakuon(0x3063), 0},
      {"ゝ is outside the kana range", dakuon(0x309D), 0},
      {"か has no semi-voiced form", handakuon(0x304B), 0},
      {"ほ gives ぽ", handakuon(0x307B), 0x307D},
      {"ぱ strips to は with ゜", strip(0x3071), 0x306F << 16 | 0x309C},
      {"ゔ strips to う with ゛", strip(0x3094), 0x3046 << 16 | 0x309B},
      {"か strips to itself with no mark", strip(0x304B), 0x304B << 16},
      {"ヷ is outside the table", strip(0x30F7), 0x30F7u << 16},
      {"ヷ stays katakana", VoConvertZenKataToZenHira(0x30F7, 1), 0x30F7},
      {"ヺ stays katakana", VoConvertZenKataToZenHira(0x30FA, 1), 0x30FA},
      {"ヽ stays katakana", VoConvertZenKataToZenHira(0x30FD, 1), 0x30FD},
      {"ヾ stays katakana", VoConvertZenKataToZenHira(0x30FE, 1), 0x30FE},
      {"ガ to half width drops the mark", VoConvertZenKataToHanKata(0x30AC), 0xFF76},
      {"ヵ to half width", VoConvertZenKataToHanKata(0x30F5), 0xFF76},
      {"ヮ to half width", VoConvertZenKataToHanKata(0x30EE), 0xFF9C},
      {"ヷ has no half-width form and stays", VoConvertZenKataToHanKata(0x30F7), 0x30F7},
      {"ヷ through the hiragana converter", VoConvertZenToHanKata(0x30F7), 0x30F7},
      {"「 is not a kana", VoConvertZenKataToHanKata(0x300C), 0x300C},
      {"ゖ to half width", VoConvertZenToHanKata(0x3096), 0xFF79},
      {"ｰ stays a prolonged mark", VoConvertHanKataToZenHira(0xFF70), 0x30FC},
      {"ﾞ gives the spacing mark", VoConvertHanKataToZenHira(0xFF9E), 0x309B},
      {"ｦ gives を", VoConvertHanKataToZenHira(0xFF66), 0x3092},
      {"full-width ア also turns to hiragana", VoConvertHanKataToZenHira(0x30A2), 0x3042},
      {"゛ is hiragana", VoIsZenHira(0x309B), 1},
      {"゜ is katakana", VoIsZenKata(0x309C), 1},
      {"ー is hiragana", VoIsZenHira(0x30FC), 1},
      {"ー is katakana", VoIsZenKata(0x30FC), 1},
      {"ヷ is not katakana", VoIsZenKata(0x30F7), 0},
      {"overline is half-width English", VoIsHanEnglish(0x203E), 1},
      {"overline has no full-width form", VoConvertHanToZenEnglish(0x203E), 0x203E},
      {"Ａ is no typesetting symbol", VoConvertZenToHanDTPKigou(0xFF21), 0xFF21},
      {"＂ to half width", VoConvertZenToHanEnglish(0xFF02), '"'},
      {"\" to full width is typographic", VoConvertHanToZenEnglish('"'), 0x201D},
      {"surrogate unchanged", VoConvertZenToHanKata(0xD800), 0xD800},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(CharClass, FailedSoundMarkLeavesOutputAlone) {
  // One variable serves both calls, so the final check covers either of them writing on failure. あ
  // has no voiced form and か no semi-voiced one.
  VoUniChar out = 0x1234;
  EXPECT_FALSE(VoConvertDakuon(0x3042, &out));
  EXPECT_FALSE(VoConvertHandakuon(0x304B, &out));
  EXPECT_EQ(out, 0x1234);
}

}  // namespace
