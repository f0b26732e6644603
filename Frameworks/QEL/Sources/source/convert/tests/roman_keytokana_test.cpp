// Romaji key-to-kana conversion: every row of the built-in table, the pending and
// fall-back cases, buffer limits and the key-code conversion types.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qelroman.h"

namespace t_convert_roman_keytokana_test {

// The romaji table as the input method documents it (key=kana, grouped by first key).
const char16_t kRows[] = uR"(
, =、 -=ー .=。 /=・ ^=ー
a=ア
ba=バ be=ベ bi=ビ bo=ボ bu=ブ bya=ビャ bye=ビェ byi=ビィ byo=ビョ byu=ビュ
ca=カ ce=セ cha=チャ che=チェ chi=チ cho=チョ chu=チュ ci=シ co=コ cu=ク cya=チャ cye=チェ cyi=チィ cyo=チョ cyu=チュ
d'i=ディ d'u=ドゥ d'yu=デュ da=ダ de=デ dha=デャ dhe=デェ dhi=ディ dho=デョ dhu=デュ di=ヂ do=ド du=ヅ dwa=ドァ dwe=ドェ dwi=ドィ dwo=ドォ dwu=ドゥ dya=ヂャ dye=ヂェ dyi=ヂィ dyo=ヂョ dyu=ヂュ
e=エ
fa=ファ fe=フェ fi=フィ fo=フォ fu=フ fya=フャ fye=フェ fyi=フィ fyo=フョ fyu=フュ
ga=ガ ge=ゲ gi=ギ go=ゴ gu=グ gwa=グァ gwe=グェ gwi=グィ gwo=グォ gwu=グゥ gya=ギャ gye=ギェ gyi=ギィ gyo=ギョ gyu=ギュ
ha=ハ he=ヘ hi=ヒ ho=ホ hu=フ hwa=ファ hwe=フェ hwi=フィ hwo=フォ hwyu=フュ hya=ヒャ hye=ヒェ hyi=ヒィ hyo=ヒョ hyu=ヒュ
i=イ
ja=ジャ je=ジェ ji=ジ jo=ジョ ju=ジュ jya=ジャ jye=ジェ jyi=ジィ jyo=ジョ jyu=ジュ
ka=カ ke=ケ ki=キ ko=コ ku=ク kwa=クァ kwe=クェ kwi=クィ kwo=クォ kya=キャ kye=キェ kyi=キィ kyo=キョ kyu=キュ
la=ラ le=レ li=リ lo=ロ lu=ル lya=リャ lye=リェ lyi=リィ lyo=リョ lyu=リュ
ma=マ me=メ mi=ミ mo=モ mu=ム mya=ミャ mye=ミェ myi=ミィ myo=ミョ myu=ミュ
n=ン n'=ン na=ナ ne=ネ ni=ニ nn=ン no=ノ nu=ヌ nya=ニャ nye=ニェ nyi=ニィ nyo=ニョ nyu=ニュ
o=オ
pa=パ pe=ペ pi=ピ po=ポ pu=プ pya=ピャ pye=ピェ pyi=ピィ pyo=ピョ pyu=ピュ
qa=クァ qe=クェ qi=クィ qo=クォ qu=クュ
ra=ラ re=レ ri=リ ro=ロ ru=ル rya=リャ rye=リェ ryi=リィ ryo=リョ ryu=リュ
sa=サ se=セ sha=シャ she=シェ shi=シ sho=ショ shu=シュ si=シ so=ソ su=ス sya=シャ sye=シェ syi=シィ syo=ショ syu=シュ
t'i=ティ t'u=トゥ t'yu=テュ ta=タ te=テ tha=テャ the=テェ thi=ティ tho=テョ thu=テュ ti=チ to=ト tsa=ツァ tse=ツェ tsi=ツィ tso=ツォ tsu=ツ tu=ツ twa=トァ twe=トェ twi=トィ two=トォ twu=トゥ tya=チャ tye=チェ tyi=チィ tyo=チョ tyu=チュ
u=ウ
va=ヴァ ve=ヴェ vi=ヴィ vo=ヴォ vu=ヴ vya=ヴャ vye=ヴェ vyi=ヴィ vyo=ヴョ vyu=ヴュ
wa=ワ we=ウェ wha=ウァ whe=ウェ whi=ウィ who=ウォ whu=ウゥ wi=ウィ wo=ヲ wu=ウ wyi=ヰ wye=ヱ
xa=ァ xe=ェ xi=ィ xka=ヵ xke=ヶ xo=ォ xtu=ッ xtsu=ッ xu=ゥ xwa=ヮ xya=ャ xye=ェ xyi=ィ xyo=ョ xyu=ュ
ya=ヤ ye=イェ yi=イ yo=ヨ yu=ユ
za=ザ ze=ゼ zi=ジ zo=ゾ zu=ズ zya=ジャ zye=ジェ zyi=ジィ zyo=ジョ zyu=ジュ
)";

struct Row {
  std::u16string key, kana;
};

// The text is split at spaces and line ends into key=kana tokens. Group line breaks carry no
// meaning, so rows can be regrouped freely as long as each token stays in one piece.
std::vector<Row> ParseRows() {
  std::vector<Row> rows;
  std::u16string text(kRows), tok;
  auto flush = [&] {
    // Neighbouring separators, such as the line break that opens the text, produce empty tokens,
    // which must not become rows.
    if (tok.empty()) return;
    // "," is written ", =" above so that the comma row stands out; the key ends at '='.
    size_t eq = tok.find(u'=', 1);
    rows.push_back({tok.substr(0, eq), tok.substr(eq + 1)});
    tok.clear();
  };
  for (char16_t c : text) {
    if (c == u' ' || c == u'\n') {
      // After a lone comma the space is swallowed, so the next characters join it to form the
      // token ,=、 with the key "," and the kana 、. Flushing there would leave a token without an
      // equals sign.
      if (!(tok == u"," && c == u' ')) flush();  // keep ", =" together
    } else {
      tok += c;
    }
  }
  flush();
  return rows;
}

// The pairs hold, for each conversion step, the number of keys consumed and the number of units
// produced. They let a caller map a place in the kana back to the typed keys.
struct Result {
  int status;
  std::u16string out;
  std::vector<uint8_t> pairs;
};

Result Convert(uint16_t kind, const std::u16string &keys, uint16_t outSize = 64, uint16_t pairsSize = 64) {
  // The buffers are filled with non-zero patterns, so a missing terminator or pair cannot pass for
  // a zero that the function wrote.
  std::vector<uint16_t> out(outSize, 0xAAAA);
  std::vector<uint8_t> pairs(pairsSize, 0xEE);
  uint16_t count = 0xFFFF;
  Result r;
  r.status = KeyToKanaCnv(kind, reinterpret_cast<const uint16_t *>(keys.c_str()), out.data(), outSize, pairs.data(),
                          pairsSize, &count);
  size_t n = 0;
  while (n < outSize && out[n] != 0) ++n;
  EXPECT_LT(n, outSize) << "output is terminated";
  r.out.assign(reinterpret_cast<const char16_t *>(out.data()), n);
  // The function reports the number of pairs, each two bytes long, so twice that many bytes are
  // taken.
  r.pairs.assign(pairs.begin(), pairs.begin() + 2 * count);
  return r;
}

// This calls the form without pair buffers, which treats unfinished keys and the end of the buffer
// differently from the form used in Convert.
std::u16string Whole(uint16_t kind, const std::u16string &keys, uint16_t outSize = 64, int *status = nullptr) {
  std::vector<uint16_t> out(outSize, 0xAAAA);
  int st = KeyToKanaCnv(kind, reinterpret_cast<const uint16_t *>(keys.c_str()), out.data(), outSize);
  if (status) *status = st;
  size_t n = 0;
  while (n < outSize && out[n] != 0) ++n;
  EXPECT_LT(n, outSize);
  return std::u16string(reinterpret_cast<const char16_t *>(out.data()), n);
}

TEST(RomanTable, HeaderAndOrderAsTheLookupExpects) {
  EXPECT_EQ(m_RomanHeader.m_nKeyWidth, 4);
  EXPECT_EQ(m_RomanHeader.m_nKanaWidth, 4);
  EXPECT_EQ(m_RomanHeader.m_nStride, 8);
  EXPECT_EQ(m_RomanHeader.m_nCount, 275);
  // The lookup stops at the first row above the key: rows must be in code order.
  for (int r = 1; r < QROMAN_ROWS; ++r) {
    std::u16string a(reinterpret_cast<const char16_t *>(m_RomanTable[r - 1]), 4);
    std::u16string b(reinterpret_cast<const char16_t *>(m_RomanTable[r]), 4);
    EXPECT_LT(a, b) << "row " << r;
  }
}

TEST(RomanTable, EveryRowConvertsAlone) {
  const std::vector<Row> rows = ParseRows();
  ASSERT_EQ(rows.size(), 275u);
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.key.begin(), row.key.end()));
    // Kinds 0 and 2 both give katakana, so the documented kana can be compared directly for each
    // of them.
    for (uint16_t kind : {0, 2}) {
      Result r = Convert(kind, row.key);
      if (row.key == u"n") {
        // n' and nn may still follow: unfinished, nothing produced.
        EXPECT_EQ(r.status, QS_RomanIncomplete);
        EXPECT_EQ(r.out, u"");
        EXPECT_TRUE(r.pairs.empty());
        // A comma cannot continue any row that starts with n, so it settles the pending key: one
        // key gives ン, then the comma gives 、 as a step of its own.
        r = Convert(kind, u"n,");
        EXPECT_EQ(r.status, QS_Success);
        EXPECT_EQ(r.out, u"ン、");
        EXPECT_EQ(r.pairs, (std::vector<uint8_t>{1, 1, 1, 1}));
        continue;
      }
      EXPECT_EQ(r.status, QS_Success);
      EXPECT_EQ(r.out, row.kana);
      // A row typed alone is a single step, so exactly one pair is expected, for example 3, 2 for
      // kya and キャ.
      EXPECT_EQ(r.pairs, (std::vector<uint8_t>{static_cast<uint8_t>(row.key.size()),
                                               static_cast<uint8_t>(row.kana.size())}));
    }
  }
}

// The test above goes from the documentation to the table, and this one goes the other way, so a
// table row missing from the text is noticed. A row added to the table has to be added to kRows as
// well.
TEST(RomanTable, TableHoldsExactlyTheDocumentedRows) {
  std::vector<Row> rows = ParseRows();
  for (int r = 0; r < QROMAN_ROWS; ++r) {
    const uint16_t *row = m_RomanTable[r];
    std::u16string key, kana;
    // A key that fills its 4 units, such as xtsu, has no zero behind it. The loop needs the width
    // limit as well, or it would run on into the kana half of the row.
    for (int i = 0; i < 4 && row[i]; ++i) key += static_cast<char16_t>(row[i]);
    for (int i = 4; i < 8 && row[i]; ++i) kana += static_cast<char16_t>(row[i]);
    bool found = false;
    for (const Row &d : rows) found = found || (d.key == key && d.kana == kana);
    EXPECT_TRUE(found) << "row " << r;
  }
}

struct Case {
  const char *name;
  uint16_t kind;
  std::u16string keys;
  int status;
  std::u16string out;
  std::vector<uint8_t> pairs;
};

TEST(KeyToKanaCnv, PendingAndFallBackCases) {
  // For kka the first k is consumed alone for ッ, pair 1, 1, and the second k starts the ordinary
  // row ka, pair 2, 1. For nk the n is settled by the k and written, while the k itself stays
  // pending. The status is then incomplete, but the finished part and its pairs are still
  // returned. In half width a voiced mark is a unit of its own, so ga gives 2 units from 2 keys.
  const Case cases[] = {
      {"kya consumes three keys for two units", 2, u"kya", 0, u"キャ", {3, 2}},
      {"doubled consonant gives small tsu", 2, u"kka", 0, u"ッカ", {1, 1, 2, 1}},
      {"doubled consonant before a long row", 2, u"cchi", 0, u"ッチ", {1, 1, 3, 1}},
      {"capital doubled consonant", 2, u"KKA", 0, u"ッカ", {1, 1, 2, 1}},
      {"doubled vowel is no small tsu", 2, u"aa", 0, u"アア", {1, 1, 1, 1}},
      {"doubled digit stays", 2, u"11", 0, u"11", {1, 1, 1, 1}},
      {"n at the end is unfinished", 2, u"n", QS_RomanIncomplete, u"", {}},
      {"n before a consonant", 2, u"nka", 0, u"ンカ", {1, 1, 2, 1}},
      {"n before a consonant at the end", 2, u"nk", QS_RomanIncomplete, u"ン", {1, 1}},
      {"nn", 2, u"nn", 0, u"ン", {2, 1}},
      {"n apostrophe", 2, u"n'a", 0, u"ンア", {2, 1, 1, 1}},
      {"ky is unfinished", 2, u"ky", QS_RomanIncomplete, u"", {}},
      {"unfinished after converted keys", 2, u"kaky", QS_RomanIncomplete, u"カ", {2, 1}},
      {"capitals match like lower case", 2, u"KA", 0, u"カ", {2, 1}},
      {"full-width letters have no row", 2, u"ｋＡ", 0, u"ｋＡ", {1, 1, 1, 1}},
      {"digit has no row", 2, u"1a", 0, u"1ア", {1, 1, 1, 1}},
      {"four-key row", 2, u"xtsu", 0, u"ッ", {4, 1}},
      {"hiragana", 1, u"kyo", 0, u"きょ", {3, 2}},
      {"hiragana vu", 1, u"vu", 0, u"ゔ", {2, 1}},
      {"hiragana small tsu", 1, u"tta", 0, u"った", {1, 1, 2, 1}},
      {"half width splits the voiced mark", 3, u"ga", 0, u"ｶﾞ", {2, 2}},
      {"half width of a two-unit row", 3, u"pya", 0, u"ﾋﾟｬ", {3, 3}},
      {"other kinds keep katakana", 9, u"shi", 0, u"シ", {3, 1}},
      {"empty keys", 1, u"", 0, u"", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Convert(c.kind, c.keys);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.pairs, c.pairs);
  }
}

TEST(KeyToKanaCnv, FullBuffersStopBeforeTheStep) {
  // This form keeps one more unit free than the terminator needs. With size 3, か brings the text
  // to 1 unit, while き would bring it to 2, which is no longer below 3 - 1. The same bound refuses
  // the two units of ga at size 3 and the single unit of ka at size 1.
  Result r = Convert(1, u"kakiku", 3);
  EXPECT_EQ(r.status, QS_BufferTooSmall);
  EXPECT_EQ(r.out, u"か");
  EXPECT_EQ(r.pairs, (std::vector<uint8_t>{2, 1}));

  r = Convert(1, u"kakiku", 64, 4);  // room for one pair only
  EXPECT_EQ(r.status, QS_BufferTooSmall);
  EXPECT_EQ(r.out, u"か");

  r = Convert(3, u"ga", 3);  // two half-width units do not fit before the last unit
  EXPECT_EQ(r.status, QS_BufferTooSmall);
  EXPECT_EQ(r.out, u"");

  r = Convert(1, u"ka", 1);
  EXPECT_EQ(r.status, QS_BufferTooSmall);
  EXPECT_EQ(r.out, u"");
}

// Each call spoils one argument and leaves the others valid, so a check that is dropped fails on
// its own line. The last call covers the form without pair buffers.
TEST(KeyToKanaCnv, BadArguments) {
  uint16_t out[8];
  uint8_t pairs[8];
  uint16_t count = 0;
  const uint16_t keys[] = {'k', 'a', 0};
  EXPECT_EQ(KeyToKanaCnv(1, nullptr, out, 8, pairs, 8, &count), QS_BadArgument);
  EXPECT_EQ(KeyToKanaCnv(1, keys, nullptr, 8, pairs, 8, &count), QS_BadArgument);
  EXPECT_EQ(KeyToKanaCnv(1, keys, out, 0, pairs, 8, &count), QS_BadArgument);
  EXPECT_EQ(KeyToKanaCnv(1, keys, out, 8, nullptr, 8, &count), QS_BadArgument);
  EXPECT_EQ(KeyToKanaCnv(1, keys, out, 8, pairs, 8, nullptr), QS_BadArgument);
  EXPECT_EQ(KeyToKanaCnv(1, keys, out, 0), QS_BadArgument);
}

TEST(KeyToKanaCnvWhole, ConvertsEverythingLeavingUnmatchedKeys) {
  int st = -1;
  // The nk in tenki exercises the single n in running text: it becomes ん because k follows, and
  // the k then starts ki.
  EXPECT_EQ(Whole(1, u"kyouhaiitenkidesu", 64, &st), u"きょうはいいてんきです");
  EXPECT_EQ(st, QS_Success);
  EXPECT_EQ(Whole(1, u"nk", 64, &st), u"んk");  // the unfinished k stays as typed
  EXPECT_EQ(st, QS_RomanIncomplete);
  EXPECT_EQ(Whole(2, u"matta", 64, &st), u"マッタ");
  EXPECT_EQ(Whole(3, u"gakkou", 64, &st), u"ｶﾞｯｺｳ");
  // Two kana and the terminator fill the 3 units exactly. The form with pair buffers stops after か
  // for the same keys and size, so the two must not be swapped without checking buffer sizes.
  EXPECT_EQ(Whole(1, u"kakiku", 3, &st), u"かき");  // stops when full, a step whole or not at all
  // The row kya gives 2 units and needs 3 with the terminator, so a buffer of 2 stays empty
  // instead of receiving き alone.
  EXPECT_EQ(Whole(1, u"kya", 2, &st), u"");
  // The first ga takes 2 of the 4 units. The second would need 2 more plus the terminator, 5 in
  // total, so it is left out together with its mark.
  EXPECT_EQ(Whole(3, u"gaga", 4, &st), u"ｶﾞ");  // a base is not kept without its mark
}

// The type numbers are not the kinds of KeyToKanaCnv: half-width katakana is type 4 here but kind
// 3 there. Types 3 and 5 change the width of the text and do not read romaji, so abc stays three
// letters.
TEST(KeycodeConversion, Types) {
  struct TypeCase {
    const char *name;
    uint16_t type;
    std::u16string keys;
    uint16_t size;
    int status;
    std::u16string out;
  };
  // Failure leaves the buffer in one of three states. Full width refuses three keys for a buffer
  // of 3 before writing, as the terminator would not fit. Half width ends with an empty text when
  // ガ grows to 2 units in a buffer of 2. Romaji keeps the part that fitted, かき.
  const TypeCase cases[] = {
      {"hiragana", 1, u"kyo", 16, 0, u"きょ"},
      {"katakana", 2, u"kyo", 16, 0, u"キョ"},
      {"half-width katakana", 4, u"ga", 16, 0, u"ｶﾞ"},
      {"full width without romaji", 3, u"abc 1", 16, 0, u"ａｂｃ　１"},
      {"full width joins half-width marks", 3, u"ｶﾞ", 16, 0, u"ガ"},
      {"half width", 5, u"ガＡ", 16, 0, u"ｶﾞA"},
      {"full width: keys as long as the buffer", 3, u"abc", 3, QS_Failed, u"?"},
      {"half width that grows past the buffer", 5, u"ガ", 2, QS_Failed, u""},
      {"romaji output cut", 1, u"kakiku", 3, QS_Failed, u"かき"},
  };
  for (const TypeCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The question marks show whether the function wrote at all. An expected text of "?" stands
    // for an untouched buffer, and an empty one for a buffer that was terminated at its start.
    std::vector<uint16_t> out(c.size, '?');
    int st = QKeycodeConversion(c.type, reinterpret_cast<const uint16_t *>(c.keys.c_str()), out.data(), c.size);
    EXPECT_EQ(st, c.status);
    // The scan is bounded by the size because an untouched buffer contains no terminator.
    size_t n = 0;
    while (n < c.size && out[n] != 0) ++n;
    std::u16string got(reinterpret_cast<const char16_t *>(out.data()), n);
    if (c.out == u"?")
      EXPECT_EQ(out[0], '?') << "nothing written";
    else
      EXPECT_EQ(got, c.out);
  }
  uint16_t out[4] = {'?', '?', '?', '?'};
  const uint16_t keys[] = {'a', 0};
  // An unknown type above 5 still returns success although the output is untouched, so the status
  // alone does not tell a caller that there is text to read. Type 0 is rejected as a bad argument
  // instead.
  EXPECT_EQ(QKeycodeConversion(7, keys, out, 4), QS_Success);
  EXPECT_EQ(out[0], '?') << "types above 5 write nothing";
  EXPECT_EQ(QKeycodeConversion(0, keys, out, 4), QS_BadArgument);
  EXPECT_EQ(QKeycodeConversion(1, nullptr, out, 4), QS_BadArgument);
  EXPECT_EQ(QKeycodeConversion(1, keys, out, 0), QS_BadArgument);
}

}  // namespace
