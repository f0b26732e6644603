// Damaged copies of every foreign-dictionary fixture, cut short at every length and with
// bytes changed throughout: every QDA function answers a status, never a crash or a read
// outside the file's bytes (the sanitizer build checks the reads).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qda_testutil.h"
#include "qelrec.h"
#include "qsjlp.h"
#include "support/qda_exercise.h"

namespace t_manage_qda_damage_test {

using namespace qdatest;
using foreign::AtokKey;
using foreign::AtokOptions;
using foreign::AtokWord;
using foreign::Design;

// One intact image for each ATOK design and one SJLP file, eight in all, paired with a name that
// shows up in failure messages.
std::vector<std::pair<std::string, Bytes>> Fixtures() {
  std::vector<std::pair<std::string, Bytes>> out;
  const struct {
    Design d;
    const char *version;
  } gens[] = {{Design::At8, "ATOK8"},  {Design::At10, "ATOK10U"}, {Design::At12, "ATOK12"}, {Design::At14, "ATOK14"},
              {Design::At18, "ATOK18"}, {Design::At20, "ATOK20"},  {Design::Atok, "ATOK"}};
  for (const auto &g : gens) {
    // The two words set the fields of old and new designs at once, so the same pair serves each
    // layout: a is a plain word with a comment, b a deleted kana word with a detail byte.
    AtokWord a, b;
    a.notation = u"蚊";
    a.sjis = "\x89\xE1";
    a.comment = u"虫";
    a.pos = 17;
    b.asKana = 0;
    b.pos = 2;
    b.detail = 0xC0;
    b.deleted = true;
    b.control = 0x1E;
    AtokOptions o;
    o.design = g.d;
    o.version = g.version;
    o.keysPerBlock = 2;
    o.emptyBlockFirst = true;
    // The second key reverses the pair, so a deleted word is met both last and first in its key.
    out.emplace_back(g.version, foreign::WriteAtok({{"\xB6", {a, b}}, {"\xB6\xC5", {b, a}}, {"\xBB", {a}}}, o));
  }
  foreign::SjlpOptions so;
  so.keysPerBlock = 2;
  // Covers an ordinary word, a division record, a part of speech with a sub-code, and a record
  // without one.
  out.emplace_back("SJLP", foreign::WriteSjlp({{foreign::Yms(u"か"), foreign::SjlpWord(1, "\x89\xE1", {37})},
                                               {foreign::Yms(u"かな"), foreign::SjlpDivision(1)},
                                               {foreign::Yms(u"かわ"), foreign::SjlpWord(1, "\xF2", {48 | 0x40, 5})},
                                               {foreign::Yms(u"よ"), foreign::SjlpWord(4, "\xF1", {})}},
                                              so));
  return out;
}

TEST(QdaDamage, EveryFixtureIntactOpensAndWalks) {
  Dir dir;
  // Proves that the fixtures are valid to begin with; otherwise the damage tests below would
  // exercise nothing but refused opens.
  for (const auto &[name, bytes] : Fixtures()) EXPECT_GT(foreign::ExerciseQda(dir.Write("f", bytes).c_str()), 0) << name;
}

TEST(QdaDamage, TruncatedCopiesAnswerAStatus) {
  Dir dir;
  for (const auto &[name, bytes] : Fixtures()) {
    // Every length inside the header and near the end, every 7th elsewhere.
    for (size_t len = 0; len < bytes.size(); len += (len < 300 || len + 64 > bytes.size()) ? 1 : 7) {
      const std::string p = dir.Write("t", Bytes(bytes.begin(), bytes.begin() + long(len)));
      // The result is ignored here, since a short copy may or may not open; what counts is that
      // the calls return.
      foreign::ExerciseQda(p.c_str());
      // ATOK images go through the SJLP reader too, and it is searched without a look at its
      // status, so a reader whose open failed must still answer.
      QSjlpDic sjlp(p.c_str());
      sjlp.FindCheck(3, W(u"かな"));
    }
  }
}

TEST(QdaDamage, CorruptedCopiesAnswerAStatus) {
  Dir dir;
  // A fixed seed makes the damage repeatable from run to run.
  uint32_t seed = 12345;
  const auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat with short periods, so the lowest eight are dropped.
    return seed >> 8;
  };
  for (const auto &[name, bytes] : Fixtures()) {
    // Every byte of the headers, every third byte after them.
    for (size_t at = 0; at < bytes.size(); at += at < 1100 ? 1 : 3) {
      Bytes b = bytes;
      // XOR with a nonzero value is sure to change the byte, which writing a fixed value would not
      // be.
      b[at] = uint8_t(b[at] ^ 0x81);
      foreign::ExerciseQda(dir.Write("c", b).c_str());
    }
    for (int round = 0; round < 60; ++round) {
      Bytes b = bytes;
      const int changes = 1 + int(next() % 8);
      // The right side is evaluated first since C++17, so the value is drawn before the position
      // and the sequence does not depend on the compiler.
      for (int i = 0; i < changes; ++i) b[next() % b.size()] = uint8_t(next());
      const std::string p = dir.Write("r", b);
      foreign::ExerciseQda(p.c_str());
      QSjlpDic sjlp(p.c_str());
      for (const char16_t *r : {u"か", u"かなり", u"よ"}) {
        sjlp.FindCheck(3, W(r));
        // The caller owns the returned list; deleting a null result does nothing.
        for (uint16_t kind : {1, 2, 3, 6, 7, 8}) delete sjlp.FindRecords(kind, W(r));
      }
    }
  }
}

}  // namespace
