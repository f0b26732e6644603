// Clause candidate checks: question endings, learning, typed letters, okurigana, guidance.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "cls_fixture.h"
#include "qelyorei.h"

namespace t_convert_cls_check_test {

using namespace clstest;

// Each reading is split into a stem and an ending, and the code decides which endings count. The
// same か + かせるか is a question under code 3 but not under 4, and a final か alone isn't enough: ほんか
// under 228 gives 0.
TEST(ClsCheck, IsGimonEndings) {
  struct Case {
    uint16_t code;
    std::u16string stem, ending;
    int expected;
  } cases[] = {
      {1, u"か", u"けば", 1},       {1, u"か", u"けど", 0},        {1, u"か", u"くか", 1},
      {1, u"か", u"くのか", 1},     {1, u"か", u"くだろうか", 1},  {1, u"か", u"くだろ", 0},
      {1, u"か", u"くべきか", 1},   {1, u"か", u"く", 0},          {1, u"か", u"くよ", 0},
      {33, u"はな", u"すか", 1},    {3, u"か", u"かせるか", 1},    {4, u"か", u"かれるのか", 1},
      {4, u"か", u"かせるか", 0},   {132, u"たべ", u"られるか", 1}, {132, u"たべ", u"れるか", 1},
      {132, u"たべ", u"るか", 0},   {141, u"あい", u"すれば", 1},  {141, u"あい", u"するか", 1},
      {158, u"かん", u"ずるか", 1}, {159, u"かん", u"じさせるか", 1},
      {211, u"べんきょう", u"したら", 1},   {211, u"べんきょう", u"したのか", 1},
      {211, u"べんきょう", u"した", 0},     {211, u"べんきょう", u"させるか", 1},
      {211, u"べんきょう", u"しよう", 1},   {211, u"べんきょう", u"させたら", 1},
      {122, u"い", u"ふか", 1},     {122, u"い", u"へば", 1},      {122, u"い", u"ぴか", 0},
      {228, u"ほん", u"か", 0},
  };
  for (const Case &c : cases) {
    Nodes n;
    QClsCand a;
    QTRMINF t{};
    // The end covers stem and ending while the first field of QJRIPRM covers the stem alone, so
    // the ending lies between them. For か + けば these are 3 and 1, which leaves codes 1 and 2.
    t.m_nEnd = static_cast<uint16_t>(c.stem.size() + c.ending.size());
    a.SetData(QJRIPRM{static_cast<uint16_t>(c.stem.size()), 1, c.code}, t, n.Node(0x01, c.stem), nullptr, nullptr);
    std::vector<uint8_t> r = Codes(c.stem + c.ending);
    EXPECT_EQ(a.IsGimon(r.data()), c.expected) << c.code << " " << std::string(c.ending.begin(), c.ending.end()).size();
  }
}

// Learned priorities by (reading code, word id).
class Learned : public QClsLearnSrc {
 public:
  std::map<std::pair<uint8_t, uint32_t>, uint32_t> table;
  // Returns 0 for a pair that was never learned. find is used because operator[] would add an
  // entry for every question.
  uint32_t GetPriority(uint8_t code, uint32_t id) override {
    auto it = table.find({code, id});
    return it == table.end() ? 0 : it->second;
  }
};

// Numbers the kana from 3 at ぁ (U+3041): お becomes 12 and か 13. It holds only for characters from
// ぁ onwards, as lower ones would wrap in the uint8_t.
uint8_t Code(char16_t kana) { return static_cast<uint8_t>(kana - 0x3041 + 3); }

// Only borrows its arguments, so the codes and the text must outlive the result. The last code is
// the terminator and isn't counted in len; an empty vector would wrap the length to 65535.
QClsYomi Yomi(const std::vector<uint8_t> &codes, const std::u16string *text = nullptr) {
  QClsYomi y;
  y.codes = codes.data();
  y.text = text ? reinterpret_cast<const uint16_t *>(text->c_str()) : nullptr;
  y.len = static_cast<uint16_t>(codes.size() - 1);
  return y;
}

TEST(ClsCheck, LearningBringsTheMostRecentHomonymForward) {
  Nodes n;
  QWordInfo *w = n.Node(0x30, u"かし", {Hom{u"菓子", 1}, Hom{u"貸し", 2}, Hom{u"華氏", 3}, Hom{u"河岸", 4}});
  QClsCand a = Cand(w, 2, 2);
  Learned src;
  // The keys carry 0x01 in the top byte, above the plain number given to Hom, because the lookup
  // uses the full word id.
  src.table[{Code(u'か'), 0x01000002}] = 5;
  src.table[{Code(u'か'), 0x01000003}] = 7;
  src.table[{Code(u'か'), 0x01000004}] = 7;  // a tie keeps the first
  std::vector<uint8_t> r = Codes(u"かし");
  QClsYomi y = Yomi(r);
  // A missing reading or a missing source is answered with 1, and neither call may reorder the
  // homonyms that the next check relies on.
  EXPECT_EQ(a.CheckLearn(nullptr, 0, &src), 1);
  EXPECT_EQ(a.CheckLearn(&y, 0, nullptr), 1);
  ASSERT_EQ(a.CheckLearn(&y, 0, &src), 0);
  EXPECT_EQ(Front(w), u"華氏");
  // The winning priority goes into the upper half of the score, 7 * 65536 = 458752; the lower half
  // is left for the words of a clause with a leading word.
  EXPECT_EQ(a.learnScore, 7u << 16);
}

TEST(ClsCheck, LearningWithALeadingWord) {
  Nodes n;
  QWordInfo *lead = n.Node(0x5A, u"お", {Hom{u"御", 9}});
  QWordInfo *w = n.Node(0x30, u"かし", {Hom{u"菓子", 1}, Hom{u"貸し", 2}});
  QClsCand a;
  QTRMINF t{};
  t.m_nEnd = 3;
  // The clause of three codes is made of お, one code, and かし, two, so the second word's reading
  // begins at code 1 and is looked up under か.
  a.SetData(QJRIPRM{3, 3, 0}, t, lead, w, nullptr);
  Learned src;
  src.table[{Code(u'お'), 0x01000009}] = 1;  // p1
  src.table[{Code(u'か'), 0x01000002}] = 4;  // p3: under the code after the leading word
  std::vector<uint8_t> r = Codes(u"おかし");
  QClsYomi y = Yomi(r);
  ASSERT_EQ(a.CheckLearn(&y, 0, &src), 0);
  EXPECT_EQ(Front(w), u"貸し");  // nothing under the clause's first code: the first pass decides
  // With nothing in the upper half, the score is the plain sum for the leading word and the
  // following one, 5.
  EXPECT_EQ(a.learnScore, 1u + 4u);

  src.table[{Code(u'お'), 0x01000001}] = 3;  // p2 under the clause's first code
  ASSERT_EQ(a.CheckLearn(&y, 0, &src), 0);
  EXPECT_EQ(Front(w), u"菓子");
  // The upper half now holds 3, found under お. The lower half still adds the 4 learned for 貸し,
  // although 菓子 has taken the front.
  EXPECT_EQ(a.learnScore, (3u << 16) + 1u + 4u);
}

TEST(ClsCheck, LearningOfANotationIndexWordUsesItsOwnReading) {
  Nodes n;
  // The second homonym was found through the notation index (bit 31 of its id) under the key
  // かし; the reading at the position starts with ぬ.
  QWordInfo *w = n.Node(0x30, u"かし", {Hom{u"菓子", 1}, Hom{u"貸し", 5, 0, 0x81}});
  QClsCand a = Cand(w, 2, 2);
  Learned src;
  // Asks the word for the code of its own reading, since the code at the position, ぬ, belongs to
  // different text.
  const uint8_t own = w->GetWord(1)->GetYmc();
  // If the two codes were equal, the entries below would share a key and the test could not tell
  // which code was used.
  ASSERT_NE(own, Code(u'ぬ'));
  src.table[{own, 0x01000005}] = 6;
  src.table[{Code(u'ぬ'), 0x01000005}] = 40;  // not under the reading's code
  src.table[{own, 0x81000005}] = 50;         // never asked with the mark
  std::vector<uint8_t> r = Codes(u"ぬし");
  QClsYomi y = Yomi(r);
  ASSERT_EQ(a.CheckLearn(&y, 0, &src), 0);
  // The word keeps the mark in its id even though the lookup dropped it: the priority 6 was stored
  // under 0x01000005.
  EXPECT_EQ(w->GetWordID(0), 0x81000005u);
  EXPECT_EQ(a.learnScore, 6u << 16);
}

TEST(ClsCheck, TypedLettersPickTheNotation) {
  struct Case {
    const char *name;
    uint8_t cls;
    std::u16string typed;
    std::vector<std::u16string> notations;
    uint16_t clsLen;
    std::u16string front;
    int tango;
  } cases[] = {
      {"letters in the notation", 0x30, u"ABC", {u"エービーシー", u"ABC"}, 3, u"ABC", 1},
      {"more runs win", 0x30, u"A-1", {u"A", u"1A", u"A-1"}, 3, u"A-1", 1},
      {"exact digit string", 0x4D, u"123", {u"１２３", u"123"}, 3, u"123", 1},
      {"no letters", 0x30, u"あい", {u"藍", u"愛"}, 2, u"藍", 0},
      {"clause past the reading", 0x30, u"ABC", {u"エービーシー", u"ABC"}, 4, u"エービーシー", 0},
  };
  for (const Case &c : cases) {
    Nodes n;
    std::vector<Hom> homs;
    uint32_t id = 1;
    for (const auto &t : c.notations) homs.push_back(Hom{t, id++});
    QWordInfo *w = n.Node(c.cls, c.typed, homs);
    QClsCand a = Cand(w, c.clsLen, static_cast<uint16_t>(c.typed.size()));
    // Every code is the same dummy value, so the choice can't come from the reading codes and has
    // to come from the typed text.
    std::vector<uint8_t> codes(c.typed.size(), 3);
    codes.push_back(0);
    QClsYomi y = Yomi(codes, &c.typed);
    EXPECT_EQ(a.CheckMojishu(nullptr, 0), 1) << c.name;
    // Having nothing to reorder is still a 0. That covers typed text without letters and a clause
    // of 4 over a reading of 3, where the order and the score stay as they were.
    EXPECT_EQ(a.CheckMojishu(&y, 0), 0) << c.name;
    EXPECT_EQ(Front(w), c.front) << c.name;
    EXPECT_EQ(a.tangoScore, c.tango) << c.name;
  }
}

TEST(ClsCheck, OkuriganaModeOrdersHomonyms) {
  struct Case {
    uint16_t mode;
    std::vector<uint16_t> flags;
    uint16_t tangoBefore;
    std::u16string front;
    int tango;
  } cases[] = {
      {2, {0x1000, 0x2000, 0}, 0, u"w2", 1},      // neither okurigana flag is preferred
      {3, {0x1000, 0x2000, 0}, 0, u"w1", 1},      // 0x2000 alone
      {4, {0x2000, 0x1000, 0}, 0, u"w1", 1},      // 0x1000 alone
      {1, {0x1000, 0x2000}, 5, u"w0", 5},         // all acceptable: no change
      {2, {0x1000, 0x2000}, 3, u"w0", 2},         // none acceptable: lowered
      {2, {0x1000, 0x2000}, 0, u"w0", 0},         // only while above 0
  };
  for (const Case &c : cases) {
    Nodes n;
    std::vector<Hom> homs;
    // Names each homonym after its index, so the text at the front tells which set of flags won.
    for (size_t i = 0; i < c.flags.size(); ++i)
      homs.push_back(Hom{u"w" + std::u16string(1, static_cast<char16_t>(u'0' + i)), static_cast<uint32_t>(i + 1),
                         c.flags[i]});
    QWordInfo *w = n.Node(0x01, u"かく", homs);
    QClsCand a = Cand(w, 2, 2);
    a.tangoScore = c.tangoBefore;
    ASSERT_EQ(a.CheckOkuri(c.mode), 0);
    EXPECT_EQ(Front(w), c.front) << c.mode;
    // A preferred homonym raises the score by one. With none acceptable it drops by one, 3 to 2,
    // but 0 stays 0, which keeps the unsigned score from wrapping.
    EXPECT_EQ(a.tangoScore, c.tango) << c.mode;
  }
}

TEST(ClsCheck, GuidanceStates) {
  Nodes n;
  QTRMINF mark{};
  mark.m_nPart = 0x8000;  // the tail of a corrected reading
  QClsCand corrected = Cand(n.Node(0x30, u"かし"), 2, 2, mark);
  // The 7 goes into the top byte of the word id, the only difference from the plain candidate
  // below, so the state 9 must come from there.
  QClsCand expert = Cand(n.Node(0x30, u"かし", {Hom{u"菓子", 1, 0, 7}}), 2, 2);
  QClsCand plain = Cand(n.Node(0x30, u"かし"), 2, 2);
  std::vector<uint8_t> r = Codes(u"かし");
  QClsYomi y = Yomi(r);
  corrected.CheckYudo(&y, 0, 7);
  expert.CheckYudo(&y, 0, 7);
  plain.CheckYudo(&y, 0, 7);
  EXPECT_EQ(corrected.yudoState, 3);
  EXPECT_EQ(expert.yudoState, 9);
  EXPECT_EQ(plain.yudoState, 0);  // no guidance data
}

TEST(ClsCheck, UsageExamplesWithoutContextChangeNothing) {
  Nodes n;
  QClsCand a = Cand(n.Node(0x30, u"かし"), 2, 2);
  QYorData ctx;
  // The context is filled in, so in the second and third calls only the zero count or the zero
  // mask can hold the check back.
  ctx.m_nClass = 0x30;
  ctx.m_nWordId = 0x01000002;
  ctx.m_nGroup = 1;
  a.CheckYorei(nullptr, 1, nullptr, 0xF);
  a.CheckYorei(&ctx, 0, nullptr, 0xF);
  a.CheckYorei(&ctx, 1, nullptr, 0);
  a.CheckYoreiNext(nullptr, 0, nullptr, 0xF);
  // Both fields must still be at their starting 0 after all four calls, the one for the next
  // clause included.
  EXPECT_EQ(a.yoreiMatch, 0);
  EXPECT_EQ(a.yoreiOrigin, 0);
}

}  // namespace
