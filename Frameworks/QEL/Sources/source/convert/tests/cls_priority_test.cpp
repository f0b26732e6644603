// Class score alone, scoring accumulation, and the segmentation and word comparisons.
#include <gtest/gtest.h>

#include "cls_fixture.h"
#include "qelyorei.h"

namespace t_convert_cls_priority_test {

using namespace clstest;

// Pins exact scores and orderings of clause candidates. A table of rows drives GetOnePriority, two
// tests run SetPriority alone and with followers, and the comparison tests write score fields by
// hand before asking CmpKugiriPriority or CmpTangoPriority for a winner. Candidates are built over
// raw pointers to nodes that a Nodes object owns, so that object has to outlive them. SetPriority
// accumulates into the candidate, which makes the order of calls matter in the pair test, while
// table rows share nothing because each one builds its own nodes.
struct OneRow {
  const char *name;
  int expected;
  // Members from here on have defaults, so a row names just what differs from a plain noun, which
  // scores 8. Designated initializers must follow declaration order, so moving a member can stop
  // existing rows from compiling.
  uint16_t kind = 0;
  uint8_t c = 0x30;
  uint16_t form = 0, part = 0, right = 0, elems = 0, wcb = 0;
  // Lengths count kana. The test reading has three, so 3 and 3 describe a clause with no tail, and
  // the particle 69 row raises clsLen to 4 for a one-kana tail. For class 0x5C, follow 0 gives 7
  // and follow 3 gives 8.
  uint16_t clsLen = 3, jriLen = 3, follow = 0, jriType = 1;
  uint32_t fl = 0;
  uint8_t prevCls = 0;  // preceding usage context, 0 none
  uint8_t dicNo = 1;
};

// clang-format off
const OneRow kOne[] = {
    {.name = "single kanji", .expected = 1, .c = 0x62},
    {.name = "dictionary 31", .expected = 9, .dicNo = 31},
    {.name = "plain noun", .expected = 8},
    {.name = "kind 1 verb", .expected = 9, .kind = 1, .c = 0x01},
    {.name = "kind 1 verb + particle 41", .expected = 10, .kind = 1, .c = 0x01, .part = 41},
    {.name = "kind 1 derived noun", .expected = 8, .kind = 1, .c = 0x01, .wcb = 16},
    {.name = "kind 1 サ変 noun", .expected = 9, .kind = 1, .c = 0x31},
    {.name = "kind 8 place then place suffix", .expected = 11, .kind = 8, .c = 0x5D, .prevCls = 0x41},
    {.name = "kind 8 place then suffix 4", .expected = 11, .kind = 8, .c = 0x5C, .fl = 4, .prevCls = 0x41},
    {.name = "kind 8 surname then given name (unknown person: -1)", .expected = 10, .kind = 8, .c = 0x44, .prevCls = 0x43},
    {.name = "kind 8 numeral then counter", .expected = 9, .kind = 8, .c = 0x5F, .prevCls = 0x4B},
    {.name = "kind 8 no context", .expected = 8, .kind = 8, .c = 0x5D},
    {.name = "form 2 na-adjective, right 63", .expected = 10, .c = 0x2B, .form = 2, .right = 63, .elems = 1},
    {.name = "form 2 other", .expected = 7, .c = 0x2B, .form = 2},
    {.name = "form 1 adverb", .expected = 9, .c = 0x50, .form = 1},
    {.name = "form 1 noun", .expected = 7, .form = 1},
    {.name = "form 4 followed verb", .expected = 10, .c = 0x01, .form = 4, .follow = 1},
    {.name = "form 4 followed verb, kind 2", .expected = 8, .kind = 2, .c = 0x01, .form = 4, .follow = 1},
    {.name = "form 4 noun + particle 69", .expected = 6, .form = 4, .part = 69, .elems = 2, .clsLen = 4},
    {.name = "prefix", .expected = 7, .c = 0x59},
    {.name = "suffix unfollowed", .expected = 7, .c = 0x5C},
    {.name = "suffix followed", .expected = 8, .c = 0x5C, .follow = 3},
    {.name = "sentence conjunction first", .expected = 9, .c = 0x55},
    {.name = "kind 2 verb", .expected = 8, .kind = 2, .c = 0x01},
    {.name = "kind 2 noun", .expected = 9, .kind = 2},
    {.name = "kind 2 unknown person", .expected = 8, .kind = 2, .c = 0x43},
    {.name = "kind 0 particle 38", .expected = 9, .part = 38},
    {.name = "word kind 3", .expected = 7, .jriType = 3},
};
// clang-format on

TEST(ClsOnePriority, ClassScoreRows) {
  for (const OneRow &r : kOne) {
    // Fresh nodes per row keep flags written for one row out of the next.
    Nodes n;
    QWordInfo *w = n.Node(r.c, u"あいう", {Hom{.dicNo = r.dicNo}});
    // Node() takes no grammar flags, so they are written on the finished node. The row for suffix
    // 4 after a place depends on this.
    w->gFlags = r.fl;
    QTRMINF t{};
    t.m_nEnd = r.clsLen;
    t.m_nForm = r.form;
    t.m_nPart = r.part;
    t.m_nRight = r.right;
    t.m_nCount = r.elems;
    t.m_nHinBits = r.wcb;
    QClsCand a;
    // Built for each row but used just for word kind 3. Adding it leaves w valid, because the
    // vector holds unique_ptrs and growth moves the owners, not the nodes.
    QWordInfo *lead = n.Node(0x59, u"お");
    // Words go into the slots in reading order, so for kind 3 the prefix comes first and the
    // tested word second.
    if (r.jriType == 3)
      a.SetData(QJRIPRM{r.jriLen, 3, 0}, t, lead, w, nullptr);
    else
      a.SetData(QJRIPRM{r.jriLen, r.jriType, 0}, t, w, nullptr, nullptr);
    // Nothing has scored a following clause here, so the follow score is planted directly.
    a.followScore = r.follow;
    QYorData prev;
    prev.m_nClass = r.prevCls;
    // A zero prevCls becomes a null pointer, not a context of class 0. Class 0x5D in kind 8 scores
    // 11 after 0x41 and falls back to 8 without context.
    EXPECT_EQ(a.GetOnePriority(r.kind, r.prevCls ? &prev : nullptr), r.expected) << r.name;
  }
}

// The termination value sits above the low byte: 0x000 is 0, 0x200 is 2 and 0x300 is 3. The low
// byte is separate, so 0x201 is still termination 2 but marks a colloquial tail.
QTRMINF Tail(uint16_t flags = 0x200) {
  QTRMINF t{};
  t.m_nFlags = flags;  // termination value 2: neutral
  return t;
}

// With no follower and no reading, the segmentation score starts from twice the clause length plus
// 2. Against the plain 8 and 8, termination 0 takes 6 and 2 off, termination 3 adds 3 and 1, and a
// colloquial tail takes 3 and 1 off.
TEST(ClsSetPriority, AloneScores) {
  struct Case {
    const char *name;
    uint16_t kind, wordFlags, tailFlags, cost;
    int kugiri, tango;
  } cases[] = {
      {"plain", 0, 0, 0x200, 0, 8, 8},  // l = 2*3+2, g = 8; u = g - 2 + 2
      {"rendaku", 0, QWF_RENDAKU, 0x200, 0, 4, 5},  // l = 6 - 2 (g 5), u = 5
      {"rendaku in kind 8 keeps 2n+2", 8, QWF_RENDAKU, 0x200, 0, 8, 8},
      {"termination 0", 0, 0, 0x000, 0, 2, 6},
      {"termination 3", 0, 0, 0x300, 0, 11, 9},
      {"colloquial tail", 0, 0, 0x201, 0, 5, 7},
      {"cost 4", 0, 0, 0x200, 4, 5, 5},  // l += 2 - 8 + 3; u -= 3
  };
  for (const Case &c : cases) {
    Nodes n;
    QWordInfo *w = n.Node(0x30, u"あいう", {Hom{.flags = c.wordFlags}});
    QTRMINF t = Tail(c.tailFlags);
    // Has to be set before Cand, which takes the tail by value; a later change to t would not
    // reach the candidate.
    t.m_nCost = c.cost;
    QClsCand a = Cand(w, 3, 3, t);
    a.SetPriority(c.kind, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(a.kugiriScore, c.kugiri) << c.name;
    EXPECT_EQ(a.tangoScore, c.tango) << c.name;
    // Without a follower the best pair length is the clause's own length, whatever the penalties.
    EXPECT_EQ(a.maxPairLen, 3) << c.name;
  }
}

// The calls build on one another: a keeps its best result from call to call, so reordering or
// removing one changes what the later expectations prove.
TEST(ClsSetPriority, PairsAccumulateBestSegmentation) {
  Nodes n;
  QWordInfo *w = n.Node(0x30, u"あいう");
  QWordInfo *f = n.Node(0x30, u"えお");
  std::vector<uint8_t> r = Codes(u"あいうえおか");
  QClsCand a = Cand(w, 3, 3, Tail());
  QClsCand b = Cand(f, 2, 2, Tail());

  a.SetPriority(0, nullptr, nullptr, r.data(), 0);
  EXPECT_EQ(a.kugiriScore, 8);
  // Pair: t = 2 * 5; connection 8; end attribute 0 gives +2.
  a.SetPriority(0, nullptr, &b, r.data(), 0);
  // The pair covers 3 + 2 = 5 kana, giving 10, and the end attribute adds 2. This 12 replaces the
  // 8 that a scored alone.
  EXPECT_EQ(a.kugiriScore, 12);
  EXPECT_EQ(a.tangoScore, 8);
  EXPECT_EQ(a.maxPairLen, 5);
  EXPECT_EQ(a.maxJriPairLen, 5);
  // Scoring a also writes to its follower; b never had a SetPriority call of its own.
  EXPECT_EQ(b.followScore, 8);
  // A weaker pair (end inside a word, bits 0x30) keeps the best.
  a.SetPriority(0, nullptr, &b, r.data(), 0x10);
  EXPECT_EQ(a.kugiriScore, 12);
  // A follower whose tail ends badly lowers only its own pair.
  QClsCand bad = Cand(f, 2, 2, Tail(0x000));
  // Termination 0 belongs to this follower, so the 12 already reached with b has to survive.
  a.SetPriority(0, nullptr, &bad, r.data(), 0);
  EXPECT_EQ(a.kugiriScore, 12);
  // A word collocation with the follower raises the pair and the word score.
  a.yoreiMatch = 0x200;
  // Match and origin are set together because the expected values below use both: the match lifts
  // the pair, and the origin lifts the score handed to b.
  a.yoreiOrigin = 1;
  a.SetPriority(0, nullptr, &b, r.data(), 0);
  EXPECT_EQ(a.kugiriScore, 19);  // t = 10 + 7; +2 end
  EXPECT_EQ(a.tangoScore, 12);   // m = 8 + 4 - 2, no class match: 10 + 2
  EXPECT_EQ(b.followScore, 12);  // h = 8 + 4 (origin with word collocation)
}

// Both follower classes, 0x62 and 0x6C, must leave a untouched. Since a is never scored alone
// here, its scores are still 0, which shows that the calls returned without even a base score.
TEST(ClsSetPriority, SingleKanjiFollowerChangesNothing) {
  Nodes n;
  QClsCand a = Cand(n.Node(0x30, u"あいう"), 3, 3, Tail());
  QClsCand b = Cand(n.Node(0x62, u"え"), 1, 1, Tail());
  QClsCand c = Cand(n.Node(0x6C, u"え"), 1, 1, Tail());
  std::vector<uint8_t> r = Codes(u"あいうえ");
  a.SetPriority(0, nullptr, &b, r.data(), 0);
  a.SetPriority(0, nullptr, &c, r.data(), 0);
  EXPECT_EQ(a.kugiriScore, 0);
  EXPECT_EQ(a.tangoScore, 0);
  // Stays at a's own 3 kana; counting the follower would give 4.
  EXPECT_EQ(a.maxPairLen, 3);
  EXPECT_EQ(b.followScore, 0);
}

// ---- comparisons ----

struct CmpCase {
  const char *name;
  int expected;
  // A plain function pointer, so the lambdas in the tables cannot capture anything and must work
  // through the two candidates alone.
  void (*setup)(QClsCand &a, QClsCand &b);
};

TEST(ClsCompare, SegmentationOrder) {
  // The length a pair must cover to reach the end. In the row for that rule a covers 5 and b
  // covers 4, so a wins although b has the higher word score of 12.
  const uint16_t rest = 5;
  // Each row changes as little as possible from a full tie, so the named rule alone can decide.
  // The follow score needs a lead of 2 here: 10 against 8 wins, while 9 against 8 is a tie.
  const CmpCase cases[] = {
      {"all equal", 0, [](QClsCand &, QClsCand &) {}},
      {"segmentation score", 1, [](QClsCand &a, QClsCand &) { a.kugiriScore = 11; }},
      {"word collocation", 1, [](QClsCand &a, QClsCand &) { a.yoreiMatch = 0x200; }},
      {"collocation with the follower", 1,
       [](QClsCand &a, QClsCand &b) { a.yoreiMatch = b.yoreiMatch = 0x100; a.yoreiOrigin = 1; b.yoreiOrigin = 0x100; }},
      {"reaching the end beats a word score", 1,
       [](QClsCand &a, QClsCand &b) { a.maxPairLen = 5; b.maxPairLen = 4; b.tangoScore = 12; }},
      {"word score", 1, [](QClsCand &a, QClsCand &) { a.tangoScore = 9; }},
      {"pair length", 1, [](QClsCand &a, QClsCand &b) { a.maxPairLen = 7; b.maxPairLen = 6; }},
      {"follow score by 2", 1, [](QClsCand &a, QClsCand &) { a.followScore = 10; }},
      {"follow score by 1 is equal", 0, [](QClsCand &a, QClsCand &) { a.followScore = 9; }},
      {"class collocation", 1, [](QClsCand &a, QClsCand &) { a.yoreiMatch = 0x01; }},
      {"right class 136", 1, [](QClsCand &a, QClsCand &) { a.trmInf.m_nRight = 136; }},
      {"right 227 pair: longer stem", 1,
       [](QClsCand &a, QClsCand &b) { a.trmInf.m_nRight = b.trmInf.m_nRight = 227; a.jriPrm.m_nLen = 3; }},
      {"longer independent pair", 1, [](QClsCand &a, QClsCand &) { a.maxJriPairLen = 6; }},
  };
  for (const CmpCase &c : cases) {
    Nodes n;
    QClsCand a = Cand(n.Node(0x30, u"あい"), 3, 2, Tail());
    QClsCand b = Cand(n.Node(0x30, u"あい"), 3, 2, Tail());
    // Written by hand because SetPriority is not run. The shared pair length of 6 is past rest, so
    // neither side wins by reaching the end unless a row changes it.
    a.kugiriScore = b.kugiriScore = 10;
    a.tangoScore = b.tangoScore = 8;
    a.followScore = b.followScore = 8;
    a.maxPairLen = b.maxPairLen = 6;
    // Must come after the baseline assignments, which would otherwise overwrite the row's change.
    c.setup(a, b);
    EXPECT_EQ(a.CmpKugiriPriority(&b, rest), c.expected) << c.name;
    // Swapping the sides must flip the sign, so a rule that looks at just one operand is caught.
    EXPECT_EQ(b.CmpKugiriPriority(&a, rest), -c.expected) << c.name;
  }
}

TEST(ClsCompare, SegmentationSpecialCases) {
  Nodes n;
  // A clause whose tail right class is 296 loses against a digit string without a trailing word.
  QClsCand a = Cand(n.Node(0x30, u"あい"), 3, 2, Tail());
  // Class 0x4D with no second word. Scores and lengths match those of a, which leaves the right
  // class 296 to decide.
  QClsCand d = Cand(n.Node(0x4D, u"あい"), 3, 2, Tail());
  a.trmInf.m_nRight = 296;
  EXPECT_EQ(a.CmpKugiriPriority(&d, 5), -1);
  // Two-kanji notation beats one kanji between clauses of different lengths.
  QClsCand k2 = Cand(n.Node(0x30, u"かんじ", {Hom{.notation = u"漢字"}}), 3, 3, Tail());
  QClsCand k1 = Cand(n.Node(0x30, u"かん", {Hom{.notation = u"漢"}}), 4, 2, Tail());
  // Form and pair length are made equal, and both pairs stop short of the 9 passed as rest, so the
  // number of kanji is what remains. The shorter clause, 3 kana against 4, wins.
  k2.trmInf.m_nForm = k1.trmInf.m_nForm = 8;
  k2.maxPairLen = k1.maxPairLen = 6;
  EXPECT_EQ(k2.CmpKugiriPriority(&k1, 9), 1);
  EXPECT_EQ(k1.CmpKugiriPriority(&k2, 9), -1);
}

TEST(ClsCompare, WordOrder) {
  // The learned score is compared by its upper 16 bits first: 0x20000 against 0x10000 is 2 against
  // 1. With equal upper parts, 0x10005 beats 0x10003, but 0xFFFF has an upper part of 0 and counts
  // as nothing. A part value of 0x8000 makes even 3 lose to 1.
  const CmpCase cases[] = {
      {"all equal", 0, [](QClsCand &, QClsCand &) {}},
      {"word collocation", 1, [](QClsCand &a, QClsCand &) { a.yoreiMatch = 0x200; }},
      {"collocation under 296 with the preceding clause only counts 0", -1,
       [](QClsCand &a, QClsCand &b) { a.yoreiMatch = 0x400; a.trmInf.m_nRight = 296; a.yoreiOrigin = 0x100;
                                      b.yoreiMatch = 0x100; }},
      {"field score", 1, [](QClsCand &a, QClsCand &) { a.bunyaScore = 5; }},
      {"field score ignored against a longer stem", 0,
       [](QClsCand &a, QClsCand &b) { a.bunyaScore = 5; b.jriPrm.m_nLen = 3; }},
      {"field score kept by the selected expert dictionary", 1,
       [](QClsCand &a, QClsCand &b) { a.bunyaScore = 5; a.yudoState = 9; b.jriPrm.m_nLen = 3; }},
      {"class collocation", 1, [](QClsCand &a, QClsCand &) { a.yoreiMatch = 0x01; }},
      {"learned", 1, [](QClsCand &a, QClsCand &b) { a.learnScore = 0x20000; b.learnScore = 0x10000; }},
      {"learned equal, other words decide", 1,
       [](QClsCand &a, QClsCand &b) { a.learnScore = 0x10005; b.learnScore = 0x10003; }},
      {"low learned part alone is nothing", 0, [](QClsCand &a, QClsCand &) { a.learnScore = 0xFFFF; }},
      {"learned but auto-corrected", -1,
       [](QClsCand &a, QClsCand &b) { a.learnScore = 0x30000; a.trmInf.m_nPart = 0x8000; b.learnScore = 0x10000; }},
      {"word score", 1, [](QClsCand &a, QClsCand &) { a.tangoScore = 9; }},
      {"segmentation score", 1, [](QClsCand &a, QClsCand &) { a.kugiriScore = 11; }},
      {"follow score", 1, [](QClsCand &a, QClsCand &) { a.followScore = 9; }},
      {"usage relation", 1, [](QClsCand &a, QClsCand &) { a.trmInf.m_nKaku = 18; }},
  };
  for (const CmpCase &c : cases) {
    Nodes n;
    // No baseline scores are needed, since both candidates are built alike and start level. One
    // point of follow score is enough here, unlike in the segmentation order.
    QClsCand a = Cand(n.Node(0x30, u"あい"), 3, 2, Tail());
    QClsCand b = Cand(n.Node(0x30, u"あい"), 3, 2, Tail());
    c.setup(a, b);
    EXPECT_EQ(a.CmpTangoPriority(&b), c.expected) << c.name;
    EXPECT_EQ(b.CmpTangoPriority(&a), -c.expected) << c.name;
  }
}

// A particle usage example (a predicate takes any noun with a particle) decides between two
// readings of one stem and tail only: after the word collocations and the learned words, never
// between other stems or clause lengths; the nearer named noun outweighs the further one.
TEST(ClsCompare, ParticleUsageDecidesOneStem) {
  const CmpCase cases[] = {
      {"particle usage example", 1, [](QClsCand &a, QClsCand &) { a.yoreiParticle = 8; }},
      {"nearer noun", 1, [](QClsCand &a, QClsCand &b) { a.yoreiParticle = 8; b.yoreiParticle = 7; }},
      {"other stem length", 0, [](QClsCand &a, QClsCand &b) { a.yoreiParticle = 8; b.jriPrm.m_nLen = 2; }},
      {"other tail", 0, [](QClsCand &a, QClsCand &b) { a.yoreiParticle = 8; b.trmInf.m_nRight = 136; }},
      {"word collocation first", -1, [](QClsCand &a, QClsCand &b) { a.yoreiParticle = 8; b.yoreiMatch = 0x200; }},
      {"learned word first", -1, [](QClsCand &a, QClsCand &b) { a.yoreiParticle = 8; b.learnScore = 0x10000; }},
      {"before the word score", 1, [](QClsCand &a, QClsCand &b) { a.yoreiParticle = 8; b.tangoScore = 12; }},
  };
  for (const CmpCase &c : cases) {
    Nodes n;
    // Same reading, class, stem and tail, with just the notation differing, which is the situation
    // in which the particle example may decide.
    QClsCand a = Cand(n.Node(0x01, u"い", {Hom{.notation = u"行"}}), 3, 1, Tail());
    QClsCand b = Cand(n.Node(0x01, u"い", {Hom{.notation = u"言"}}), 3, 1, Tail());
    c.setup(a, b);
    EXPECT_EQ(a.CmpTangoPriority(&b), c.expected) << c.name;
    EXPECT_EQ(b.CmpTangoPriority(&a), -c.expected) << c.name;
  }
  // The clause length never hears of it.
  Nodes n;
  QClsCand a = Cand(n.Node(0x01, u"い"), 3, 1, Tail());
  QClsCand b = Cand(n.Node(0x30, u"いい"), 3, 2, Tail());
  // The stems are 1 and 2 kana long, so the example must stay silent in both comparisons.
  a.yoreiParticle = 8;
  EXPECT_EQ(a.CmpKugiriPriority(&b, 5), 0);
  EXPECT_EQ(a.CmpTangoPriority(&b), 0);
}

// A numeral joined with its counter (kind 7) against one word of the same stem: on a full tie
// the pair goes first; any score still decides, and other pairs keep the list order.
TEST(ClsCompare, NumeralWithCounterTie) {
  struct Case {
    const char *name;
    int expected;
    uint8_t numeral = 0x4B, counter = 0x5F, word = 0x30;
    // wordJri picks the reading and stem length of the rival word, and a wordKind of 7 turns the
    // rival into a second numeral and counter pair.
    uint16_t wordJri = 2, wordKind = 1;
    uint16_t wordTango = 8;
  };
  const Case cases[] = {
      {.name = "pair before a noun (五時 / 誤字)", .expected = 1},
      {.name = "pair before a place name (二本 / 日本)", .expected = 1, .word = 0x41},
      {.name = "pair against a second pair keeps the order", .expected = 0, .wordKind = 7},
      {.name = "numeral word before few counters (数時 / 数字)", .expected = 0, .numeral = 0x4C},
      {.name = "trailing word not a counter", .expected = 0, .counter = 0x5C},
      {.name = "longer stem of the word", .expected = 0, .wordJri = 3},
      {.name = "word score still decides", .expected = -1, .wordTango = 9},
  };
  QTRMINF tail = Tail();
  // The pair goes through SetData directly, not through Cand, so the clause length has to be
  // filled in here.
  tail.m_nEnd = 3;
  for (const Case &c : cases) {
    Nodes n;
    QClsCand pair;
    pair.SetData(QJRIPRM{2, 7, 272}, tail,
                 n.Node(c.numeral, u"ご", {Hom{.notation = u"五"}}), n.Node(c.counter, u"じ", {Hom{.notation = u"時"}}),
                 nullptr);
    // The reading grows with the stem: ごじ for 2, ごじに for 3. The clause stays 3 kana long in both
    // cases, so the longer stem simply has no tail.
    QClsCand word = Cand(n.Node(c.word, c.wordJri == 2 ? u"ごじ" : u"ごじに"), 3, c.wordJri, Tail());
    // Replaces the single word with a pair that differs from the first in the counter's notation,
    // 字 against 時.
    if (c.wordKind == 7) {
      word.SetData(QJRIPRM{2, 7, 272}, tail,
                   n.Node(0x4B, u"ご", {Hom{.notation = u"五"}}), n.Node(0x5F, u"じ", {Hom{.notation = u"字"}}), nullptr);
    }
    // Equal segmentation scores leave the word score to decide: 8 against 8 is the tie that
    // favours the pair, 8 against 9 makes it lose.
    pair.kugiriScore = word.kugiriScore = 10;
    pair.tangoScore = 8;
    word.tangoScore = c.wordTango;
    EXPECT_EQ(pair.CmpTangoPriority(&word), c.expected) << c.name;
    EXPECT_EQ(word.CmpTangoPriority(&pair), -c.expected) << c.name;
  }
}

}  // namespace
