// Connection score of a clause and its follower, row by row of the decision table. The
// expected values are worked out by hand from the rules, one row per case.
#include <gtest/gtest.h>

#include <string>

#include "cls_fixture.h"

namespace t_convert_cls_two_test {

using namespace clstest;

// Checks GetTwoPriority, the score for joining a clause to the one after it, against a table of
// hand-worked values. Each row describes both sides of the seam plus the reading around it. Score
// turns the row into nodes, a candidate for the left clause and a bare tail for the follower, then
// makes a single call. The row's values are written onto the nodes and the candidate before that
// call, and rows share no state, so they can be added or reordered freely.
struct Row {
  const char *name;
  // Scores are held within 1 to 15. With part 21 and right 295 the base is 1, so an adverb's +1
  // gives 2 while a suffix's -3 is clamped back to 1.
  int expected;
  // Passed straight to GetTwoPriority, and it can change the result for the same words: a period
  // after part 27 scores 9 in kind 2 and 8 in kind 0. As the rows use designated initializers,
  // they must name members in the order declared here.
  uint16_t kind = 0;
  // This candidate: end word class, tail, lengths, words.
  uint8_t e = 0x30;
  // Row names beginning with Y give the form and those beginning with tt give the part. elems is
  // the element count of the tail: part 20 scores 11 with one element and 10 with three. wcb 16
  // marks a derived noun.
  uint16_t form = 0, part = 0, right = 0, elems = 0, wcb = 0;
  // clsLen - jriLen is the tail in kana, and the follower starts at index clsLen of the reading.
  // follow can act as a threshold: a counter before digits scores 11 when it is 11, but 9 when it
  // is 10.
  uint16_t clsLen = 3, jriLen = 3, follow = 0;
  // The same noun before a place name scores 10 with fl2 0x2000 and 9 with 0x1000. g2 carries
  // marks in its top byte: digits and a counter that share the bit 2 << 24 score 14, against 12
  // without it.
  uint32_t fl2 = 0, g2 = 0;  // end word's first and second values
  // Can override the form: an adverb with code 217 and form 0 is scored by the form 2 rules and
  // gets 12 before a noun.
  uint16_t hin = 0;          // main word's first part-of-speech code
  // Puts a one-kana word of class leadCls in front of the main word. That kana is counted in
  // jriLen.
  bool lead = false;
  uint8_t leadCls = 0x5B;
  uint8_t trail = 0;  // trailing word's class (0: none), over trailKey written trailHyo
  std::u16string trailKey = u"はつ", trailHyo = u"発";
  // A place before a place scores 11 with concept 5 and 9 with concept 7.
  uint16_t gainen = 0;  // the end word's one concept id (0: none)
  // The follower: first word class and values, reading length, tail.
  uint8_t c = 0x30;
  // Compound flags of the follower: after a noun, another noun scores 7 with none, 9 with 0x100
  // and 10 with 0x200.
  uint32_t fl = 0, fg2 = 0;
  // fLen is the first word's length and bLen the whole following clause, so the defaults leave a
  // one-kana tail. bj is the follower's word kind; 3 lowers the strong compound from 10 to 8. With
  // form 2, a bWcb of 16 lifts a verb follower from 5 to 12.
  uint16_t fLen = 2, bj = 1, bLen = 3, bForm = 0, bPart = 0, bRight = 0, bElems = 0, bWcb = 0;
  // Rules that look at the text read it from here, not from the node keys, so a row must line it
  // up with clsLen. In あいうにはいる with clsLen 5, には is the tail at indexes 3 and 4 and いる starts at
  // 5. Text after the follower matters too: ゆき at clsLen + bLen = 6 raises 発 before a place from
  // 11 to 12.
  std::u16string reading = u"あいうえおかき";
};

// Builds both clauses of one row and returns their connection score. The nodes live until the
// function returns, which covers the call that uses them.
int Score(const Row &r) {
  Nodes n;
  const size_t trailLen = r.trail ? r.trailKey.size() : 0;
  // Filler of the right length for the main word: jriLen less the leading kana and the trailing
  // word. With a trailing はつ and jriLen 3, one あ is left. jriLen must be at least the sum of those
  // parts, since the subtraction is unsigned and would wrap to a huge length.
  std::u16string key(r.jriLen - (r.lead ? 1 : 0) - trailLen, u'あ');
  // With a trailing word the main word is a plain noun and the trailing word's class comes from
  // trail, so e is not read in such a row.
  QWordInfo *w = n.Node(r.trail ? 0x30 : r.e, key);
  QWordInfo *t = r.trail ? n.Node(r.trail, r.trailKey, {Hom{.notation = r.trailHyo}}) : nullptr;
  // The word that touches the seam. It takes the flags and the concept, while the part-of-speech
  // code below stays on the main word.
  QWordInfo *end = t ? t : w;
  end->gFlags = r.fl2;
  end->gFlags2 = r.g2;
  w->hinCode = r.hin;
  if (r.gainen) {
    // The count goes with the array: one entry is announced and one is filled. Rows with gainen 0
    // leave the node's concepts as they were built.
    end->m_nGaiNum = 1;
    end->m_nGainen[0] = r.gainen;
  }
  // Just the length of this key varies between rows; its kana are filler and need not match the
  // reading.
  QWordInfo *f = n.Node(r.c, std::u16string(r.fLen, u'い'));
  f->gFlags = r.fl;
  f->gFlags2 = r.fg2;
  QTRMINF trm{};
  trm.m_nEnd = r.clsLen;
  trm.m_nForm = r.form;
  trm.m_nPart = r.part;
  trm.m_nRight = r.right;
  trm.m_nCount = r.elems;
  trm.m_nHinBits = r.wcb;
  QClsCand a;
  // Word kind 3 is prefix plus main word, 2 is main plus trailing word and 1 is a single word,
  // with the words passed in reading order. No row sets both lead and trail; the prefix branch
  // would win and leave the trailing word out of the candidate.
  if (r.lead) {
    QWordInfo *l = n.Node(r.leadCls, u"う");
    a.SetData(QJRIPRM{r.jriLen, 3, 0}, trm, l, w, nullptr);
  } else if (t) {
    a.SetData(QJRIPRM{r.jriLen, 2, 0}, trm, w, t, nullptr);
  } else {
    a.SetData(QJRIPRM{r.jriLen, 1, 0}, trm, w, nullptr, nullptr);
  }
  // Planted by hand, as no later clause is scored here. For the form 4 noun with particle 69, a
  // value of 3 lowers the result from 7 to 5.
  a.followScore = r.follow;
  // The follower is never made into a candidate. Its kind, first word and tail are handed over
  // separately, so bLen has to be written into the tail here.
  QTRMINF bt{};
  bt.m_nEnd = r.bLen;
  bt.m_nForm = r.bForm;
  bt.m_nPart = r.bPart;
  bt.m_nRight = r.bRight;
  bt.m_nCount = r.bElems;
  bt.m_nHinBits = r.bWcb;
  // Held in a local so that the pointer passed below stays valid for the whole call. Codes adds a
  // terminating 0, which marks where the text ends for rules that look past the follower.
  std::vector<uint8_t> codes = Codes(r.reading);
  return a.GetTwoPriority(r.kind, r.bj, f, bt, codes.data());
}

// clang-format off
const Row kRows[] = {
    // Single kanji at the seam, and clamping.
    {.name = "end word single kanji", .expected = 1, .kind = 8, .e = 0x62, .form = 8, .c = 0x54},
    {.name = "tt21/295, other follower, then suffix -3 clamps up", .expected = 1, .part = 21, .right = 295, .c = 0x5C},
    {.name = "tt21/295, other follower, then adverb +1", .expected = 2, .part = 21, .right = 295, .c = 0x50},
    {.name = "tt21/295, な after one-char 0x0A", .expected = 11, .part = 21, .right = 295, .c = 0x0A, .fLen = 1, .reading = u"あいうなる"},
    {.name = "kind 2, form 8, conjunction pair clamps at 15", .expected = 15, .kind = 2, .e = 0x54, .form = 8, .wcb = 16, .clsLen = 2, .jriLen = 2, .c = 0x54},

    // Form bits 1.
    {.name = "Y1 verb follower", .expected = 12, .form = 1, .c = 0x01},
    {.name = "Y1 verb follower after 0x51", .expected = 13, .e = 0x51, .form = 1, .c = 0x01},
    {.name = "Y1 adjective follower", .expected = 11, .form = 1, .c = 0x24},
    {.name = "Y1 other follower", .expected = 8, .form = 1, .c = 0x61},
    {.name = "Y1 adverb then suffix", .expected = 7, .e = 0x50, .form = 1, .c = 0x5C},
    {.name = "Y1 adverb then adverb", .expected = 13, .e = 0x50, .form = 1, .c = 0x50},
    {.name = "Y1 forced by code 217 -> Y2 noun", .expected = 12, .e = 0x50, .hin = 217, .c = 0x30},

    // Form bits 2.
    {.name = "Y2 noun after adnominal 0x52", .expected = 13, .e = 0x52, .form = 2, .c = 0x30},
    {.name = "Y2 symbol follower", .expected = 10, .form = 2, .c = 0x64},
    {.name = "Y2 verb follower", .expected = 5, .form = 2, .c = 0x01},
    {.name = "Y2 verb follower, derived noun", .expected = 12, .form = 2, .c = 0x01, .bWcb = 16},
    {.name = "Y2 adjective after right 280", .expected = 12, .form = 2, .right = 280, .c = 0x24},
    {.name = "Y2 one-char verb, right 278", .expected = 9, .e = 0x01, .form = 2, .right = 278, .clsLen = 2, .jriLen = 1, .c = 0x30},

    // Form bits 4.
    {.name = "Y4 noun+particle 69, noun follower", .expected = 7, .form = 4, .part = 69, .elems = 2, .clsLen = 4, .c = 0x30},
    {.name = "Y4 same with a follow score", .expected = 5, .form = 4, .part = 69, .elems = 2, .clsLen = 4, .follow = 3, .c = 0x30},
    {.name = "Y4 particle outside 64-79", .expected = 6, .form = 4, .part = 17, .c = 0x30},
    {.name = "Y4 verb, followed clause", .expected = 10, .e = 0x0A, .form = 4, .part = 70, .follow = 3, .c = 0x30},
    {.name = "Y4 ラ五 before ん", .expected = 8, .e = 0x0A, .form = 4, .part = 70, .follow = 3, .c = 0x30, .reading = u"あいうんだ"},
    {.name = "Y4 period follower", .expected = 10, .form = 4, .part = 17, .c = 0x68},
    {.name = "Y4 comma follower", .expected = 8, .form = 4, .part = 17, .c = 0x66},

    // Form bits 8.
    {.name = "Y8 noun noun, no flags", .expected = 7, .kind = 8, .form = 8, .c = 0x30},
    {.name = "Y8 noun noun, strong compound", .expected = 10, .kind = 8, .form = 8, .c = 0x30, .fl = 0x200},
    {.name = "Y8 noun noun, weak compound", .expected = 9, .kind = 8, .form = 8, .c = 0x30, .fl = 0x100},
    {.name = "Y8 noun then place, hi", .expected = 10, .kind = 8, .form = 8, .fl2 = 0x2000, .c = 0x41},
    {.name = "Y8 noun then place, 0x1000", .expected = 9, .kind = 8, .form = 8, .fl2 = 0x1000, .c = 0x41},
    {.name = "Y8 noun then conjunction", .expected = 10, .kind = 8, .form = 8, .c = 0x54},
    {.name = "Y8 noun then ある", .expected = 14, .kind = 8, .form = 8, .fl2 = 1, .c = 0x0B, .fLen = 1},
    {.name = "Y8 noun then ない, short follower", .expected = 12, .kind = 8, .form = 8, .fl2 = 2, .c = 0x27, .fLen = 1, .bLen = 2},
    {.name = "Y8 noun, follower 3/4 kind", .expected = 8, .kind = 8, .form = 8, .c = 0x30, .fl = 0x200, .bj = 3},
    {.name = "Y8 closing: follower noun+69", .expected = 5, .kind = 8, .form = 8, .c = 0x30, .fLen = 2, .bLen = 3, .bForm = 4, .bPart = 69, .bElems = 2},
    {.name = "Y8 closing: follower right 168", .expected = 6, .kind = 8, .form = 8, .c = 0x30, .bRight = 168, .bElems = 2},
    {.name = "Y8 numeral じゅう before numeral", .expected = 8, .kind = 8, .e = 0x4B, .form = 8, .clsLen = 3, .fl2 = 24, .c = 0x4B, .reading = u"じゅうに"},
    {.name = "Y8 numeral さんじゅう before numeral", .expected = 11, .kind = 8, .e = 0x4B, .form = 8, .clsLen = 5, .jriLen = 5, .fl2 = 24, .c = 0x4B, .reading = u"さんじゅうに"},
    {.name = "Y8 numeral ひゃく", .expected = 11, .kind = 8, .e = 0x4B, .form = 8, .fl2 = 14, .c = 0x4B, .reading = u"ひゃくに"},
    {.name = "Y8 numeral せん", .expected = 8, .kind = 8, .e = 0x4B, .form = 8, .clsLen = 2, .jriLen = 2, .fl2 = 27, .c = 0x4B, .reading = u"せんに"},
    {.name = "Y8 numeral にせん", .expected = 11, .kind = 8, .e = 0x4B, .form = 8, .fl2 = 27, .c = 0x4B, .reading = u"にせんさん"},
    {.name = "Y8 numeral then counter", .expected = 11, .kind = 8, .e = 0x4B, .form = 8, .c = 0x5F},
    {.name = "Y8 prefixed numeral without mark", .expected = 4, .kind = 8, .e = 0x4B, .form = 8, .lead = true, .c = 0x61},
    {.name = "Y8 prefixed numeral, mark, noun", .expected = 10, .kind = 8, .e = 0x4B, .form = 8, .g2 = 1u << 24, .lead = true, .c = 0x39},
    {.name = "Y8 digits then counter, shared prefix bit", .expected = 14, .kind = 8, .e = 0x4D, .form = 8, .g2 = 2u << 24, .c = 0x5F, .fg2 = 2u << 24},
    {.name = "Y8 digits then counter", .expected = 12, .kind = 8, .e = 0x4D, .form = 8, .c = 0x5F},
    {.name = "Y8 prefix before place, allowed", .expected = 12, .kind = 8, .e = 0x59, .form = 8, .fl2 = 4, .c = 0x41},
    {.name = "Y8 prefix before place, not allowed", .expected = 6, .kind = 8, .e = 0x59, .form = 8, .c = 0x41},
    {.name = "Y8 polite prefix before noun", .expected = 11, .kind = 8, .e = 0x5A, .form = 8, .c = 0x31},
    {.name = "Y8 polite prefix before adverb", .expected = 5, .kind = 8, .e = 0x5A, .form = 8, .c = 0x50},
    {.name = "Y8 numeral prefix before numeral", .expected = 11, .kind = 8, .e = 0x5B, .form = 8, .c = 0x4B},
    {.name = "Y8 time noun", .expected = 11, .kind = 8, .e = 0x35, .form = 8, .c = 0x61},
    {.name = "Y8 quantity noun", .expected = 9, .kind = 8, .e = 0x3B, .form = 8, .c = 0x61},
    {.name = "Y8 conjunction, 2 long, adverb", .expected = 13, .kind = 8, .e = 0x54, .form = 8, .clsLen = 2, .jriLen = 2, .c = 0x50},
    {.name = "Y8 sentence conjunction first", .expected = 11, .kind = 8, .e = 0x55, .form = 8, .clsLen = 1, .jriLen = 1, .c = 0x61},
    {.name = "Y8 sentence conjunction followed", .expected = 8, .kind = 8, .e = 0x55, .form = 8, .follow = 5, .c = 0x61},
    {.name = "Y8 person then suffix of person", .expected = 11, .kind = 8, .e = 0x42, .form = 8, .c = 0x5C, .fl = 2},
    {.name = "Y8 surname then given name", .expected = 10, .kind = 8, .e = 0x43, .form = 8, .c = 0x44},
    {.name = "Y8 surname before person suffix, as the person row", .expected = 11, .kind = 8, .e = 0x43, .form = 8, .c = 0x5C, .fl = 2},
    {.name = "Y8 place then place, concept 5", .expected = 11, .kind = 8, .e = 0x41, .form = 8, .gainen = 5, .c = 0x41},
    {.name = "Y8 place then place, other concept", .expected = 9, .kind = 8, .e = 0x41, .form = 8, .gainen = 7, .c = 0x41},
    {.name = "Y8 0x56 end, 3 long", .expected = 10, .kind = 8, .e = 0x56, .form = 8, .c = 0x61},
    {.name = "Y8 0x56 end, 4 long", .expected = 12, .kind = 8, .e = 0x56, .form = 8, .clsLen = 4, .jriLen = 4, .c = 0x61},
    {.name = "Y8 発 before place, ゆき after the follower", .expected = 12, .kind = 8, .e = 0x5D, .form = 8, .trail = 0x5D, .c = 0x41, .bElems = 1, .reading = u"あはつおおおゆき"},
    {.name = "Y8 発 before place", .expected = 11, .kind = 8, .e = 0x5D, .form = 8, .trail = 0x5D, .c = 0x41, .bElems = 1, .reading = u"あはつおおおお"},
    {.name = "Y8 発 after そん before ちょうせん", .expected = 9, .kind = 8, .e = 0x5D, .form = 8, .trail = 0x5D, .c = 0x41, .fLen = 5, .reading = u"あそんちょうせん"},
    {.name = "Y8 counter, follow score 11, then digits", .expected = 11, .kind = 8, .e = 0x5F, .form = 8, .follow = 11, .c = 0x4D},
    {.name = "Y8 counter, follow score 10, then digits", .expected = 9, .kind = 8, .e = 0x5F, .form = 8, .follow = 10, .c = 0x4D},
    {.name = "Y8 out-of-range end, derived suffix", .expected = 11, .kind = 8, .e = 0x01, .form = 8, .c = 0x5C, .fl = 0x40, .bWcb = 16},

    // Generic rules, by the particle class.
    {.name = "tt17 one-char tail, long follower", .expected = 12, .part = 17, .clsLen = 4, .c = 0x01},
    {.name = "tt17 one-char follower", .expected = 11, .part = 17, .clsLen = 4, .c = 0x01, .fLen = 1},
    {.name = "tt20 short tail", .expected = 11, .part = 20, .elems = 1, .c = 0x01},
    {.name = "tt20 long tail", .expected = 10, .part = 20, .elems = 3, .c = 0x01},
    {.name = "tt21 には then いる", .expected = 10, .part = 21, .clsLen = 5, .c = 0x01, .reading = u"あいうにはいる"},
    {.name = "tt21 には then いく", .expected = 12, .part = 21, .clsLen = 5, .c = 0x01, .reading = u"あいうにはいく"},
    {.name = "tt21 に + ほん (pattern P)", .expected = 9, .part = 21, .clsLen = 4, .c = 0x01, .reading = u"あいうにほんが"},
    {.name = "tt21 に + ほんしゃ", .expected = 11, .part = 21, .clsLen = 4, .c = 0x01, .reading = u"あいうにほんしゃ"},
    {.name = "tt21/295, one-char 0x0A not before な", .expected = 1, .part = 21, .right = 295, .c = 0x0A, .fLen = 1, .reading = u"あいうかる"},
    {.name = "tt22 noun end, noun follower", .expected = 12, .part = 22, .c = 0x30, .fLen = 3},
    {.name = "tt22 noun end, verb follower", .expected = 11, .part = 22, .c = 0x01},
    {.name = "tt22 verb end, verb follower", .expected = 10, .e = 0x01, .part = 22, .c = 0x01},
    {.name = "tt22 right 296, verb follower", .expected = 1, .part = 22, .right = 296, .c = 0x01},
    {.name = "tt22 noun end, noun follower, short pair", .expected = 11, .part = 22, .c = 0x30, .fLen = 2, .bLen = 2},
    {.name = "tt27 plain case particle", .expected = 11, .part = 27, .c = 0x01},
    {.name = "tt41 verb end", .expected = 12, .e = 0x01, .part = 41, .c = 0x01},
    {.name = "tt38 verb follower", .expected = 12, .part = 38, .c = 0x01},
    {.name = "tt38 noun follower", .expected = 11, .part = 38, .c = 0x61},
    {.name = "tt87 one-char tail", .expected = 12, .part = 87, .clsLen = 4, .c = 0x01},
    {.name = "tt88 もと", .expected = 9, .part = 88, .clsLen = 4, .c = 0x01, .reading = u"あいうもとお"},
    {.name = "tt80", .expected = 9, .part = 80, .c = 0x01},
    {.name = "tt150 nothing", .expected = 8, .part = 150, .c = 0x01},
    {.name = "tt176 nothing", .expected = 8, .part = 176, .c = 0x01},
    {.name = "tt96 short tail", .expected = 10, .part = 96, .elems = 1, .c = 0x01},
    {.name = "tt96 then suffix", .expected = 7, .part = 96, .elems = 1, .c = 0x5C},
    {.name = "tt96 にほんしゃ returns at once", .expected = 10, .part = 96, .elems = 1, .clsLen = 4, .c = 0x5C, .reading = u"あいうにほんしゃ"},
    {.name = "tt96 pattern P then suffix", .expected = 6, .part = 96, .elems = 1, .clsLen = 4, .c = 0x5C, .reading = u"あいうにほんが"},
    {.name = "tt101 followed by 101", .expected = 10, .part = 101, .elems = 3, .c = 0x01, .bPart = 101},
    {.name = "tt101 followed by other", .expected = 8, .part = 101, .elems = 3, .c = 0x01},
    {.name = "tt134 noun end, verb follower", .expected = 11, .part = 134, .c = 0x01},
    {.name = "tt134 adverb end", .expected = 9, .e = 0x50, .part = 134, .c = 0x01},
    {.name = "tt184 particle rule, が", .expected = 11, .part = 184, .c = 0x01, .reading = u"あいうがお"},
    {.name = "tt184 particle rule, だ", .expected = 8, .part = 184, .c = 0x01, .reading = u"あいうだお"},
    {.name = "tt184 particle rule, one-char follower clause", .expected = 8, .part = 184, .c = 0x01, .bLen = 1},
    {.name = "tt184 particle rule, suffix skips to step 3", .expected = 10, .part = 184, .c = 0x5C, .reading = u"あいうだお"},
    {.name = "tt178 が stops", .expected = 8, .part = 178, .c = 0x01, .reading = u"あいうがお"},
    {.name = "tt177 と stops", .expected = 8, .part = 177, .c = 0x01, .reading = u"あいうとお"},
    {.name = "tt177 other goes on as 178", .expected = 11, .part = 177, .c = 0x01, .reading = u"あいうおお"},
    {.name = "tt228 digits, adjective follower", .expected = 8, .e = 0x4D, .part = 228, .c = 0x24},
    {.name = "tt228 noun end, nothing", .expected = 8, .part = 228, .c = 0x24},
    {.name = "generic numeral end", .expected = 7, .e = 0x4B, .c = 0x61},
    {.name = "generic digits end", .expected = 5, .e = 0x4D, .c = 0x61},
    {.name = "generic period, kind 2, right 164", .expected = 11, .kind = 2, .right = 164, .c = 0x68},
    {.name = "generic period, kind 2, capped at 9", .expected = 9, .kind = 2, .part = 27, .c = 0x68},
    {.name = "generic period, kind 2, tt19 stays", .expected = 12, .kind = 2, .part = 19, .c = 0x67},
    {.name = "generic period, kind 0", .expected = 8, .part = 27, .c = 0x68},
    {.name = "generic period after tt32 stays", .expected = 11, .part = 32, .c = 0x67},
    {.name = "kind 1 verb end", .expected = 12, .kind = 1, .e = 0x01, .part = 27, .c = 0x01},
    {.name = "kind 1 suffix end, unfollowed", .expected = 5, .kind = 1, .e = 0x5C, .c = 0x01},
};
// clang-format on

TEST(ClsTwoPriority, DecisionTableRows) {
  // EXPECT_EQ does not stop at a mismatch, so one run reports each wrong row, identified by its
  // name.
  for (const Row &r : kRows) EXPECT_EQ(Score(r), r.expected) << r.name;
}

}  // namespace
