// Dictionary words of the lattice: word views, grammar connection tests, merging.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../base/tests/dic_fixture.h"
#include "qelgi.h"
#include "qelrec.h"
#include "qelword.h"
#include "qelwordinfo.h"

namespace t_convert_gi_wordinfo_test {

using Bytes = std::vector<uint8_t>;

// Record bytes: notation (UTF-16 big-endian, or a one-byte form), 24-bit id, flags, then
// grammar and expansion units.
Bytes RecordBytes(const std::u16string &notation, int shortForm, uint32_t id, uint16_t flags, const Bytes &gi,
                  const Bytes &exp = {}) {
  // The bytes are laid out in the order the record reader expects: a length byte, the notation,
  // three id bytes, two flag bytes, then the units. A shorthand has length 1 and its form number,
  // and then the notation argument is ignored.
  Bytes b;
  if (shortForm >= 0) {
    b = {1, static_cast<uint8_t>(shortForm)};
  } else {
    // The length counts bytes, not characters, and has to fit in eight bits, so this helper takes
    // at most 127 UTF-16 units. 漢字 gives 4.
    b.push_back(static_cast<uint8_t>(notation.size() * 2));
    for (char16_t u : notation) {
      b.push_back(static_cast<uint8_t>(u >> 8));
      b.push_back(static_cast<uint8_t>(u));
    }
  }
  b.push_back(static_cast<uint8_t>(id >> 16));
  b.push_back(static_cast<uint8_t>(id >> 8));
  b.push_back(static_cast<uint8_t>(id));
  // The shift binds tighter than the OR, so this is the high flag byte with its top bit set. Flags
  // 0x4008 become 0xC0, 0x08 and are read back as 0x4008, without the marker bit.
  b.push_back(static_cast<uint8_t>(0x80 | flags >> 8));
  b.push_back(static_cast<uint8_t>(flags));
  b.insert(b.end(), gi.begin(), gi.end());
  b.insert(b.end(), exp.begin(), exp.end());
  return b;
}

// Records and the keys they point at, kept alive for the words.
struct Words {
  // Each string has its own heap object because a record is given a raw pointer to the characters.
  // Strings held directly in the vector could move when it grows, and short ones keep their
  // characters inside the object.
  std::vector<std::unique_ptr<std::u16string>> keys;
  // Held by pointer for the same reason: the words are built on the record's address, which must
  // not change as more records are added.
  std::vector<std::unique_ptr<QRecord>> records;
  // Returns a new word that the caller must delete, hold in a smart pointer or hand to a
  // QWordInfo. This object keeps only the key and the record, so it must outlive every word made
  // from it.
  QWord *Make(const std::u16string &key, uint8_t dicNo, const Bytes &rec) {
    keys.push_back(std::make_unique<std::u16string>(key));
    const auto *k = reinterpret_cast<const uint16_t *>(keys.back()->c_str());
    records.push_back(std::make_unique<QRecord>(dicNo, k, nullptr, static_cast<uint16_t>(key.size()), rec.data(),
                                                static_cast<uint16_t>(rec.size())));
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and can't
    // be used in a function that returns one.
    EXPECT_EQ(records.back()->GetStatus(), 0u);
    return new QWord(records.back().get());
  }
};

// Builds a grammar entry by hand, without decoding bytes. The loop appends from the current
// m_nHinNum, so it relies on a new QGrmInf starting with no codes, and it doesn't check the
// array's capacity.
QGrmInf Grm(uint8_t cls, uint32_t v = 0, uint32_t w = 0, std::vector<uint16_t> codes = {}) {
  QGrmInf g;
  g.m_nClass = cls;
  g.m_nValue = v;
  g.m_nValue2 = w;
  for (uint16_t c : codes) g.m_nHinshi[g.m_nHinNum++] = c;
  return g;
}

TEST(GiWordInfo, OneWordWithItsGrammar) {
  Words w;
  const Bytes gi = {0xB0, 0x08};             // noun, first value bit 3
  const Bytes yomi = {0xF1, 0x11};           // 漢 = 2 readings, 字 = 1
  // The id and dictionary number are checked later as one word id: dictionary 1 in the top byte
  // over 0x000123 gives 0x01000123. Of the flags, 0x0008 goes with IsRendaku and 0x4000 with
  // IsTuika.
  QWord *word = w.Make(u"かんじ", 1, RecordBytes(u"漢字", -1, 0x000123, 0x4008, gi, yomi));
  QGiTbl t;
  ASSERT_EQ(word->GetGI(&t), QS_Success);
  ASSERT_EQ(t.m_nCount, 1);
  QWordInfo info;
  ASSERT_EQ(info.SetData(word, t.m_Inf[0]), QS_Success);
  EXPECT_EQ(info.m_nKeyLen, 3);
  EXPECT_EQ(info.dicNo, 1);
  // The class is the first grammar byte without its continuation bit: 0xB0 & 0x7F is 0x30, the
  // character '0'. The class letters passed to Grm in the tests below are the same numbers written
  // as characters.
  EXPECT_EQ(info.m_nClass, '0');
  EXPECT_EQ(info.hinCode, 228);
  EXPECT_EQ(info.gFlags, 8u);
  EXPECT_TRUE(info.IsSanFlag());
  EXPECT_FALSE(info.IsKoyuMeishi());
  // One matching code in the list is enough; the 5 doesn't match this word.
  EXPECT_TRUE(info.IsHcode(5, 228));
  EXPECT_FALSE(info.IsHcode(5, 6));
  EXPECT_TRUE(info.IsRendaku());
  EXPECT_TRUE(info.IsTuika());
  EXPECT_EQ(info.GetWordID(0), 0x01000123u);
  EXPECT_EQ(info.GetWordID(7), 0x01000123u);  // the single view whatever the index
  EXPECT_EQ(info.GetYomLen(0), 3);
  EXPECT_EQ(info.GetHyoLen(0), 2);
  uint16_t text[65];
  EXPECT_EQ(info.GetHyoStr(text, 0), 2);
  // The string is built from the pointer alone, so this also depends on GetHyoStr having written a
  // terminator.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(text)), u"漢字");
  EXPECT_EQ(info.GetYomStr(text, 0), 3);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(text)), u"かんじ");
  EXPECT_TRUE(info.IsKanjiHyoki(0));
  EXPECT_FALSE(info.IsKanaHyoki(0));
  uint8_t bytes[16];
  EXPECT_EQ(info.GetGI(bytes, sizeof bytes, 0), 4);  // grammar and reading information
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0xB0, 0x08, 0xF1, 0x11}));
  ASSERT_EQ(info.GetYomiInfo(bytes, 0), 2);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 1);

  QWrdInf rec;
  ASSERT_EQ(info.GetInfo(&rec, 0), QS_Success);
  EXPECT_EQ(rec.m_nWordId, 0x01000123u);
  EXPECT_EQ(rec.m_nKeyLen, 3);
  EXPECT_EQ(rec.m_nYomiLen, 3);
  EXPECT_EQ(rec.m_nHyokiLen, 2);
  EXPECT_EQ(rec.m_nFlags, 0x4008);
  EXPECT_NE(rec.m_nYomiCode, 0);
  // GetInfo checks the index even for a single view, unlike GetWordID above, which answers for
  // index 7.
  EXPECT_EQ(info.GetInfo(&rec, 1), QS_BadArgument);  // index equal to the word count
}

TEST(GiWordInfo, NotationFormsAndReadingInformationWithout) {
  Words w;
  struct Case {
    int form;
    int hira, kata, kana;
  } cases[] = {{0, 1, 0, 1}, {1, 0, 1, 1}, {2, 0, 0, 1}};
  for (const Case &c : cases) {
    QWordInfo info;
    // The notation argument is empty because the form number replaces it. Form 2 counts as kana
    // but as neither pure hiragana nor pure katakana.
    info.SetData(w.Make(u"かな", 2, RecordBytes(u"", c.form, 5, 1, {0x30})), Grm('0'));
    EXPECT_EQ(info.IsHiraHyoki(0), c.hira);
    EXPECT_EQ(info.IsKataHyoki(0), c.kata);
    EXPECT_EQ(info.IsKanaHyoki(0), c.kana);
    EXPECT_EQ(info.IsKanjiHyoki(0), 0);
  }
  // Three notation characters, five reading units, no reading information: 0, 0, 5.
  QWord *word = w.Make(u"あいうえお", 1, RecordBytes(u"亜伊宇", -1, 7, 1, {0x30}));
  uint8_t out[8];
  ASSERT_EQ(word->GetYomiInfo(out), 3);
  // Without reading information the whole reading length lands on the last notation character, so
  // the values still add up to the key's five units.
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0, 0, 5}));
  QGiTbl t;
  QWord *bare = w.Make(u"あ", 1, RecordBytes(u"亜", -1, 8, 1, {}));
  EXPECT_EQ(bare->GetGI(&t), QS_NoData);
  // These two words were never handed to a QWordInfo, so the test deletes them itself.
  delete word;
  delete bare;
}

// The notation as a word hands it out: whole with a terminator when it fits, cut to the
// buffer without one, a shorthand spelled from the key, and a notation longer than the
// word's own decoding block.
TEST(GiWordInfo, NotationTextWholeCutOrFromTheKey) {
  Words w;
  // 800 units are 1600 bytes, which RecordBytes can't express in its one-byte length (it would
  // wrap to 64), so the records here are built from RecParts.
  const std::u16string longText(800, u'長');
  auto rec = [](const Bytes &hyoki) {
    RecParts p;
    p.hyoki = hyoki;
    p.id = 9;
    p.flags = 1;
    p.grm = {0x30};
    return Record(p);
  };
  struct Case {
    const char *what;
    std::u16string key;
    Bytes hyoki;
    uint16_t size;
    std::u16string text;
    bool terminated;
  } cases[] = {
      {"whole", u"かんじ", Ucs(u"漢字"), 64, u"漢字", true},
      {"filling the buffer", u"かんじ", Ucs(u"漢字"), 2, u"漢字", false},
      {"cut", u"かんじ", Ucs(u"漢字"), 1, u"漢", false},
      {"hiragana shorthand", u"かな", Bytes{QREC_HYOKI_HIRA}, 64, u"かな", true},
      {"katakana shorthand", u"かな", Bytes{QREC_HYOKI_KATA}, 64, u"カナ", true},
      {"long", u"ながい", Ucs(longText), 1000, longText, true},
      {"long, cut", u"ながい", Ucs(longText), 10, longText.substr(0, 10), false},
  };
  for (const Case &c : cases) {
    std::unique_ptr<QWord> word(w.Make(c.key, 1, rec(c.hyoki)));
    // One element more than the size passed in, all filled with 0xFFFF. When the text fills the
    // buffer, out[n] is that extra element and must still be 0xFFFF, which shows that nothing was
    // written past the given size.
    std::vector<uint16_t> out(size_t{c.size} + 1, 0xFFFF);
    const uint16_t n = word->GetHyokiStr(out.data(), c.size);
    EXPECT_EQ(std::u16string(out.begin(), out.begin() + n), c.text) << c.what;
    EXPECT_EQ(out[n], c.terminated ? 0 : 0xFFFF) << c.what;
  }
}

TEST(GiWordInfo, OkuriganaSettings) {
  Words w;
  // The two bits are tried in all four combinations. Mode 2 answers 2 only when neither is set,
  // mode 3 only for 0x2000 alone and mode 4 only for 0x1000 alone; modes 1 and 5 answer 1 whatever
  // the bits are.
  const uint16_t flags[] = {0x0000, 0x1000, 0x2000, 0x3000};
  // Rows: mode 1 to 5; columns: the flag bits above.
  const int expect[5][4] = {{1, 1, 1, 1}, {2, 0, 0, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}, {1, 1, 1, 1}};
  for (int f = 0; f < 4; ++f) {
    std::unique_ptr<QWord> word(w.Make(u"か", 1, RecordBytes(u"書", -1, 1, flags[f], {0x01})));
    for (uint16_t mode = 1; mode <= 5; ++mode) EXPECT_EQ(word->CheckOkurigana(mode), expect[mode - 1][f]);
  }
}

TEST(GiWordInfo, ConnectionByWordFlags) {
  Words w;
  std::unique_ptr<QWord> both(w.Make(u"かき", 1, RecordBytes(u"書き", -1, 1, 0x0C00, {0x01})));
  std::unique_ptr<QWord> none(w.Make(u"かき", 1, RecordBytes(u"書き", -1, 2, 0x0100, {0x01})));
  QWordInfo prefix;
  // A node without a word is enough here, because this side of the test uses only the class and
  // value of its grammar.
  prefix.SetData(nullptr, Grm('Z', 2));
  EXPECT_EQ(prefix.IsConnect(both.get()), 1);  // type 2 needs 0x400
  EXPECT_EQ(prefix.IsConnect(none.get()), 0);
  prefix.SetData(nullptr, Grm('Z', 4));
  EXPECT_EQ(prefix.IsConnect(none.get()), 1);
  prefix.SetData(nullptr, Grm('Z', 5));
  EXPECT_EQ(prefix.IsConnect(both.get()), 0);
  QWordInfo noun;
  noun.SetData(nullptr, Grm('0'));
  // The class '0' node accepts the same word that 'Z' with value 2 refused, so the word's flags
  // restrict only some classes.
  EXPECT_EQ(noun.IsConnect(none.get()), 1);
}

// For numerals, value n needs bit n-1 of the counter's first value: 3 needs 0x4 and 5 needs 0x10.
// With bit 31 set in the counter, 'L' 5 still connects through 0x80000010, but 'K' 3 is refused
// even though 0x80000004 holds its bit.
TEST(GiWordInfo, GrammarConnectionOfNeighbours) {
  struct Case {
    const char *name;
    QGrmInf self, next;
    int connects;
  } cases[] = {
      {"noun with the san flag + person suffix 1", Grm('0', 8), Grm('^', 1), 1},
      {"noun + person suffix 2", Grm('0', 8), Grm('^', 2), 0},
      {"noun without the flag", Grm('4', 0), Grm('^', 1), 0},
      {"noun + place suffix", Grm('H', 8), Grm(']', 1), 0},
      {"place + its suffix kind", Grm('A', 0x3F), Grm(']', 3), 1},
      {"place + a kind it lacks", Grm('A', 0x3F), Grm(']', 7), 0},
      {"place + person suffix", Grm('A', 0x3F), Grm('^', 1), 0},
      {"person + person suffix", Grm('C', 1), Grm('^', 1), 1},
      {"person + suffix kind 0", Grm('C', 1), Grm('^', 0), 0},
      {"Z connects", Grm('Z', 1), Grm('x'), 1},
      {"numeral 3 + counter accepting it", Grm('K', 3), Grm('_', 0x4), 1},
      {"numeral 3 + counter not accepting it", Grm('K', 3), Grm('_', 0x2), 0},
      {"numeral + non-counter", Grm('K', 3), Grm('^', 0x4), 0},
      {"numeral 5 + special position", Grm('L', 5), Grm('_', 0x80000010), 1},
      {"numeral 5 + other special position", Grm('L', 5), Grm('_', 0x80000020), 0},
      {"numeral 3 + special counter", Grm('K', 3), Grm('_', 0x80000004), 0},
      {"prefixed numeral + counter without the prefix", Grm('K', 3, 0x02000000), Grm('_', 0x4), 0},
      {"prefixed numeral + counter with it", Grm('K', 3, 0x02000000), Grm('_', 0x4, 0x02000000), 1},
      {"numeral prefix 7 + numeral", Grm('[', 7), Grm('L'), 1},
      {"numeral prefix 8", Grm('[', 8), Grm('K'), 0},
      {"numeral prefix + noun", Grm('[', 5), Grm('0'), 0},
      {"another class", Grm('`', 1), Grm('0'), 0},
  };
  // The loop variable isn't const because IsConnect takes the following entry by pointer and may
  // rewrite it, as the numeral chain test shows.
  for (Case &c : cases) {
    QWordInfo self;
    self.SetData(nullptr, c.self);
    EXPECT_EQ(self.IsConnect(&c.next), c.connects) << c.name;
  }
}

TEST(GiWordInfo, NumeralChainRewritesTheFollowers) {
  // A numeral prefix of value 6 marks the numeral with bit 25, which the counter must share.
  QWordInfo prefix, numeral;
  prefix.SetData(nullptr, Grm('[', 6));
  QGrmInf num = Grm('K', 3, 0, {254});
  ASSERT_EQ(prefix.IsConnect(&num), 1);
  EXPECT_EQ(num.m_nValue2, 0x02000000u);
  // This must come after prefix.IsConnect, which writes the bit into num; set earlier, the numeral
  // would lack the mark and the plain counter would be accepted.
  numeral.SetData(nullptr, num);
  // The first value 0x4 does accept numeral 3, so the refusal comes only from the missing
  // 0x02000000 in the second value.
  QGrmInf plain = Grm('_', 0x4, 0, {272});
  EXPECT_EQ(numeral.IsConnect(&plain), 0);
  QGrmInf marked = Grm('_', 0x4, 0x02000000, {272});
  EXPECT_EQ(numeral.IsConnect(&marked), 1);
  // Numerals いく/すう/なん move the counter's codes to the indefinite ones.
  QWordInfo nan;
  nan.SetData(nullptr, Grm('K', 31));
  // Numeral 31 needs bit 30, which is 0x40000000. On success 232, 234, 236 and 238 each go up by
  // one, while 272 and 240 stay as they are.
  QGrmInf counter = Grm('_', 0x40000000, 0, {272, 232, 234, 236, 238, 240});
  ASSERT_EQ(nan.IsConnect(&counter), 1);
  EXPECT_EQ(std::vector<uint16_t>(counter.m_nHinshi, counter.m_nHinshi + counter.m_nHinNum),
            (std::vector<uint16_t>{272, 233, 235, 237, 239, 240}));
}

TEST(GiWordInfo, TableKeepsOnlyEntriesThatMayFollow) {
  QWordInfo noun;
  noun.SetData(nullptr, Grm('0', 8));
  QGiTbl t;
  // The entries are filled in by hand, so the count has to be set too. Entries 0 and 2 can't
  // follow the noun; entries 1 and 3 differ only in their number of codes, which tells them apart
  // once they have moved down to 0 and 1.
  t.m_nCount = 4;
  t.m_Inf[0] = Grm(']', 1);
  t.m_Inf[1] = Grm('^', 1, 0, {271});
  t.m_Inf[2] = Grm('^', 2);
  t.m_Inf[3] = Grm('^', 1, 0, {271, 1});
  // The result says whether anything is left, not how many: it is 1 with two entries remaining.
  // The table is filtered in place, so a caller that needs the full table must copy it first.
  EXPECT_EQ(noun.IsConnect(&t), 1);
  ASSERT_EQ(t.m_nCount, 2);
  EXPECT_EQ(t.m_Inf[0].m_nHinNum, 1);
  EXPECT_EQ(t.m_Inf[1].m_nHinNum, 2);
  QWordInfo plain;
  plain.SetData(nullptr, Grm('0', 0));
  EXPECT_EQ(plain.IsConnect(&t), 0);
  EXPECT_EQ(t.m_nCount, 0);
}

TEST(GiWordInfo, MergedWordsAndTheirWishes) {
  Words w;
  // Makes a view with preset guidance bits. The low four bits concern boundaries and the high four
  // joining: 0x04 alone suppresses a boundary and 0x0C prefers one, just as 0x10 suppresses
  // joining and 0x90 prefers it.
  auto word = [&](uint32_t id, uint8_t yudo, uint16_t flags) {
    QWord *v = w.Make(u"き", 1, RecordBytes(u"木", -1, id, flags, {0x30}));
    v->SetYudoResult(yudo, 0);
    return v;
  };
  QWordInfo a, b, c;
  a.SetData(word(1, 0x0C | 0x90, 0x0008), Grm('0'));  // prefers a boundary and joining
  b.SetData(word(2, 0x04 | 0x10, 0x0008), Grm('0'));  // suppresses both
  EXPECT_TRUE(a.IsKugiriPriority());
  EXPECT_FALSE(a.IsKugiriSuppress());
  EXPECT_TRUE(b.IsKugiriSuppress());
  EXPECT_TRUE(b.IsRenbunSuppress());
  EXPECT_TRUE(a.IsRenbunPriority());
  // AddData moves the views: the source is left empty and can be filled again with SetData, as the
  // loop below does with c.
  ASSERT_EQ(a.AddData(&b), QS_Success);
  EXPECT_EQ(a.GetWordNum(), 2);
  EXPECT_EQ(b.GetWordNum(), 0);
  // One view prefers: the merged word prefers; not all suppress: it does not suppress.
  EXPECT_TRUE(a.IsKugiriPriority());
  EXPECT_FALSE(a.IsKugiriSuppress());
  EXPECT_TRUE(a.IsRenbunPriority());
  EXPECT_FALSE(a.IsRenbunSuppress());
  // A merged word has this flag only if all its views have it. Both have 0x0008 here; the views
  // added below have no flags, so the answer turns false.
  EXPECT_TRUE(a.IsRendaku());
  EXPECT_FALSE(a.IsTuika());
  EXPECT_EQ(a.GetWordID(1), 0x01000002u);
  EXPECT_EQ(a.GetWordID(2), 0u);  // out of range once merged
  // Seven more views: the array grows past six.
  for (uint32_t id = 10; id < 17; ++id) {
    c.SetData(word(id, 0x04, 0), Grm('0'));
    ASSERT_EQ(a.AddData(&c), QS_Success);
  }
  EXPECT_EQ(a.GetWordNum(), 9);
  // The ids run from 10 to 16 in decimal, and the last one, 16, is 0x10. Two views plus seven make
  // nine, so it sits at index 8.
  EXPECT_EQ(a.GetWordID(8), 0x01000010u);
  EXPECT_FALSE(a.IsRendaku());
  // The emptied word: no views.
  EXPECT_TRUE(b.IsKugiriSuppress());
  // With no views, a question that asks whether all views agree is true and one that asks whether
  // some view does is false, so an emptied word both suppresses a boundary and reports rendaku.
  EXPECT_FALSE(b.IsKugiriPriority());
  EXPECT_TRUE(b.IsRendaku());
  QWrdInf rec;
  EXPECT_EQ(b.GetInfo(&rec, 0), QS_BadArgument);
  ASSERT_EQ(a.GetInfo(&rec, 8), QS_Success);
  EXPECT_EQ(rec.m_nWordId, 0x01000010u);
  // Single kanji always suppress and never prefer.
  QWordInfo kanji;
  // These are the same guidance bits that made the first word prefer both, so class 'b' overrides
  // what the view says.
  kanji.SetData(word(20, 0x0C | 0x90, 0), Grm('b'));
  EXPECT_TRUE(kanji.IsKugiriSuppress());
  EXPECT_FALSE(kanji.IsKugiriPriority());
  EXPECT_TRUE(kanji.IsRenbunSuppress());
  EXPECT_FALSE(kanji.IsRenbunPriority());
}

// The lattice's views come from a store: nodes only borrow them, a reset ends them all and
// the next views reuse the same storage.
TEST(GiWordInfo, LentViewsLiveInTheirStoreUntilItsReset) {
  Words w;
  delete w.Make(u"き", 1, RecordBytes(u"木", -1, 1, 0, {0x30}));  // only the records are wanted
  delete w.Make(u"き", 1, RecordBytes(u"気", -1, 2, 0, {0x30}));
  QRecord *wood = w.records[0].get(), *air = w.records[1].get();
  QWordStore store;
  std::vector<QWord *> views;
  for (int i = 0; i < 600; ++i) {  // more than one block
    QWord *v = store.New(i % 2 ? air : wood);
    ASSERT_NE(v, nullptr);
    // The cast wraps above 255, so view 599 holds 87; the check below applies the same cast.
    v->SetYudoResult(static_cast<uint8_t>(i), 0);
    views.push_back(v);
  }
  // Checked in a separate pass, after all the views exist, so that a later block disturbing an
  // earlier one would show up.
  for (int i = 0; i < 600; ++i) {
    EXPECT_EQ(views[i]->GetRecord(), i % 2 ? air : wood) << i;
    EXPECT_EQ(views[i]->GetYudoResult(), static_cast<uint8_t>(i)) << i;
  }
  {
    QWordInfo a, b;
    // The false argument marks the view as lent: the node must not delete it, because its storage
    // belongs to the store.
    a.SetData(views[0], Grm('b'), false);
    b.SetData(views[1], Grm('b'), false);
    ASSERT_EQ(a.AddData(&b), QS_Success);
    EXPECT_EQ(a.GetWordID(1), 0x01000002u);
    // Owned and lent views never share one node.
    QWordInfo owned;
    owned.SetData(w.Make(u"き", 1, RecordBytes(u"樹", -1, 3, 0, {0x30})), Grm('b'));
    // Mixing is refused in both directions, and a refusal leaves both nodes with the views they
    // had. A node that held both kinds could not release them in one way.
    EXPECT_EQ(a.AddData(&owned), QS_BadArgument);
    EXPECT_EQ(owned.AddData(&a), QS_BadArgument);
    EXPECT_EQ(a.GetWordNum(), 2);
    EXPECT_EQ(owned.GetWordNum(), 1);
    // An empty node takes the kind of the views it is given.
    QWordInfo empty;
    ASSERT_EQ(empty.AddData(&a), QS_Success);
    EXPECT_EQ(empty.GetWordNum(), 2);
    // Both nodes have already given their views away, so this also runs Init on empty nodes.
    a.Init();
    b.Init();
  }  // the nodes end: the views stay
  EXPECT_EQ(views[0]->GetRecord(), wood);
  store.Reset();
  // After a reset the old pointers no longer stand for their old views: views[0] now names the new
  // view on the other record, so nodes must let go of lent views before the store is reset.
  EXPECT_EQ(store.New(air), views[0]);  // the first slot again
  EXPECT_EQ(views[0]->GetRecord(), air);
  EXPECT_EQ(views[0]->GetYudoResult(), 0);
}

TEST(GiWordInfo, TreeMergesSingleKanjiOfOneGrammar) {
  Words w;
  // The notation and the code 275 are the same for all nodes, so only key length, dictionary,
  // class and value can decide whether two of them merge.
  auto kanji = [&](const std::u16string &key, uint8_t dicNo, uint32_t id, uint8_t cls, uint32_t v = 0) {
    auto *info = new QWordInfo;
    info->SetData(w.Make(key, dicNo, RecordBytes(u"字", -1, id, 0, {cls})), Grm(cls, v, 0, {275}));
    return info;
  };
  std::vector<std::unique_ptr<QWordInfo>> owned;
  // The test keeps ownership of the nodes. The vector is declared before the trees, so the trees
  // are destroyed first, while their nodes still exist.
  auto keep = [&](QWordInfo *p) {
    owned.emplace_back(p);
    return p;
  };
  QCvtTree tree(16);
  QWordInfo *longer = keep(kanji(u"じじ", 1, 1, 'b'));
  QWordInfo *first = keep(kanji(u"じ", 1, 2, 'b'));
  QWordInfo *shorter = keep(kanji(u"", 1, 3, 'b'));
  // Siblings go in by falling key length: 2, 1, then 0. The search passes over the longer one,
  // reaches the equal one and would stop at the shorter one.
  ASSERT_NE(tree.AddTail(longer), nullptr);
  ASSERT_NE(tree.AddTail(first), nullptr);
  ASSERT_NE(tree.AddTail(shorter), nullptr);

  QWordInfo *same = keep(kanji(u"じ", 1, 4, 'b'));
  // A result of 1 also means that the merge has been done: the views of the new node have moved
  // into the one in the tree, and the new node is empty.
  EXPECT_EQ(tree.IsSameGrammer(nullptr, same), 1);
  EXPECT_EQ(first->GetWordNum(), 2);
  EXPECT_EQ(same->GetWordNum(), 0);
  // Another grammar, another class, or a notation-index word of another dictionary.
  EXPECT_EQ(tree.IsSameGrammer(nullptr, keep(kanji(u"じ", 1, 5, 'b', 1))), 0);
  EXPECT_EQ(tree.IsSameGrammer(nullptr, keep(kanji(u"じ", 1, 6, '0'))), 0);
  // A word found through a notation index merges only into one of its own dictionary.
  QCvtTree indexed(4);
  // Dictionary numbers with the top bit set, such as 0x81, mark words found through a notation
  // index. 0x82 has the same key and grammar but is refused, while another 0x81 word is merged.
  QWordInfo *byNotation = keep(kanji(u"じ", 0x81, 7, 'b'));
  indexed.AddTail(byNotation);
  EXPECT_EQ(indexed.IsSameGrammer(nullptr, keep(kanji(u"じ", 0x82, 8, 'b'))), 0);
  EXPECT_EQ(indexed.IsSameGrammer(nullptr, keep(kanji(u"じ", 0x81, 9, 'b'))), 1);
  EXPECT_EQ(byNotation->GetWordNum(), 2);
  // A shorter child ends the walk before any later match.
  QCvtTree cut(4);
  // The empty key comes first, so the equal node behind it is never reached. Merging therefore
  // depends on siblings being added with the longest key first.
  cut.AddTail(keep(kanji(u"", 1, 11, 'b')));
  cut.AddTail(keep(kanji(u"じ", 1, 12, 'b')));
  EXPECT_EQ(cut.IsSameGrammer(nullptr, keep(kanji(u"じ", 1, 13, 'b'))), 0);
  tree.RemoveAll();
}

}  // namespace
