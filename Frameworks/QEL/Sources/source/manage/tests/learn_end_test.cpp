// The end of a conversion and what it learns, through QEL.h on the small grammar with
// fixture dictionaries: chosen words, automatic words, clause boundaries and joined
// single-kanji words, history, the conversion log, crash safety of the stored learning, and
// the command interpreter.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <random>
#include <tuple>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../include/tests/dm_api_util.h"
#include "grammar_compiler.h"
#include "../../base/tests/dict_fixture.h"
#include "QEL.h"
#include "qelapi.h"
#include "qelcdic.h"
#include "qelconvert.h"
#include "qeldict.h"
#include "qelendapi.h"
#include "qelfault.h"
#include "qelgi.h"
#include "qelhist.h"
#include "qellrn.h"
#include "qelresult.h"
#include "qelsharemgr.h"

namespace t_manage_learn_end_test {

using U16 = std::u16string;

// Every kind of learning but the result data.
constexpr uint16_t kLearnAll =
    QELEndWords | QELEndBoundaries | QELEndUsage | QELEndCompounds | QELEndSaveHistory;
// The pointer belongs to the string. With a literal argument the string is a temporary that dies
// at the end of the full expression, so the result may be passed to a call but not kept.
const QELUniChar *W(const U16 &s) { return reinterpret_cast<const QELUniChar *>(s.c_str()); }
// Reads up to the zero unit, so the buffer must be terminated; the callers start most of theirs
// zero-filled for this.
U16 S(const QELUniChar *p) { return U16(reinterpret_cast<const char16_t *>(p)); }

using dmapi::TempDir;

using dmapi::MakeDic;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts overlapping matches too, because the search resumes one byte after each hit: three line
// feeds in a row hold "\n\n" twice.
int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets its own folder, a main dictionary, a user dictionary and one open context. きょう is
// 今日 in the main dictionary and 京 in the user dictionary, which gives the ranking tests two words
// to swap. The history calls take no context, so history is shared by the process and is cleared
// before and after each test.
class LearnEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QELInit(), QS_Success);
    grammar = dir.Path("small.gdic");
    main = fixtures.Path("main.dic");
    user = dir.Path("user.dic");
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(zvgrammar::CompileFile(std::string(ZV_SOURCE_DIR) + "/data/grammar/small.grm", &image, &error))
        << error;
    std::ofstream(grammar, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                   static_cast<std::streamsize>(image.size()));
    ASSERT_EQ(QELLoadGramDictionary(grammar.c_str()), QS_Success);
    uint8_t gi[8] = {};
    // Encodes part of speech 228, the noun, as grammar information; its first byte is what the
    // fixture words carry.
    QSetGI(gi, 228, 0);
    const uint8_t noun = gi[0];
    // The readings overlap on purpose: きかいし can be split as き|かいし or きかい|し, and きかい is either one
    // word or き|かい. The boundary and joining tests need both splits. Ids count up from 0x10, so no
    // two words share one.
    std::vector<dicttest::Word> words;
    uint32_t id = 0x10;
    for (const auto &[r, n] : std::vector<std::pair<U16, U16>>{{u"きょう", u"今日"}, {u"てんき", u"天気"},
                                                               {u"き", u"木"}, {u"かい", u"貝"}, {u"し", u"市"},
                                                               {u"はし", u"橋"}, {u"はな", u"花"},
                                                               {u"きかい", u"機械"}, {u"かいし", u"開始"},
                                                               {u"しかい", u"司会"}})
      words.push_back({r, n, id++, 1, noun});
    ASSERT_EQ(dicttest::BuildMainDic(fixtures, main, words), QS_Success);
    ASSERT_TRUE(MakeDic(user, 2, {{u"わたし", u"私"}, {u"きょう", u"京"}}));
    QELClearRireki();
    Open();
  }
  void TearDown() override {
    QELDestroyContext(ctx);
    QELClearRireki();
    QELFinish();
  }

  // Mounts whatever the two paths name at that moment, so a test can point user at another file
  // and open that instead.
  void Open() {
    ctx = QELCreateContext();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(QELMountDictionary(ctx, main.c_str()), QS_Success);
    ASSERT_EQ(QELMountDictionary(ctx, user.c_str()), QS_Success);
    SetLearn(QELEndSwitchDefault);
  }
  // Dropping the context and mounting the files again shows what was stored, as opposed to what
  // the old context only remembered.
  void Reopen() {
    QELDestroyContext(ctx);
    Open();
  }
  // Property 4 is the two-byte learning switch. It limits what a later call may do, whatever flags
  // that call passes; CancelLastLearningObeysTheSwitch depends on this.
  void SetLearn(uint16_t wlsw) { ASSERT_EQ(QELSetProperty(ctx, 4, &wlsw, 2), QS_Success); }

  QConvert *Cv() { return QELContextOf(ctx); }

  // Clause notations of a conversion (mode 5: the first clause's length in first).
  std::vector<U16> Conv(const U16 &text, uint16_t mode = 1, uint8_t first = 0, QELStatus *status = nullptr) {
    QELUniChar notation[512] = {};
    // The array works in both directions: its first byte carries the forced length in, and
    // afterwards it holds two bytes per clause, the second being the notation length.
    uint8_t pairs[128] = {first};
    uint16_t count = 0;
    const QELStatus st = QELTextConversionW(ctx, mode, W(text), notation, 512, pairs, 128, &count);
    if (status) *status = st;
    std::vector<U16> out;
    const QELUniChar *p = notation;
    for (uint16_t i = 0; i < count; ++i) {
      // The notations come back run together without separators, so only the lengths can cut them:
      // 天気開始 with lengths 2 and 2 gives 天気 and 開始.
      out.emplace_back(reinterpret_cast<const char16_t *>(p), pairs[2 * i + 1]);
      p += pairs[2 * i + 1];
    }
    return out;
  }

  // The candidates come as terminated strings one after another, so each step skips the text and
  // its zero unit. Candidate number n is element n - 1 of the result.
  std::vector<U16> Cands(uint16_t clause) {
    QELUniChar out[2048] = {};
    uint8_t pairs[512] = {};
    uint16_t count = 0;
    QELGetCandListW(ctx, clause, out, 2048, pairs, 512, &count);
    std::vector<U16> c;
    const QELUniChar *p = out;
    for (uint16_t i = 0; i < count; ++i) {
      c.push_back(S(p));
      p += c.back().size() + 1;
    }
    return c;
  }
  // Answers the candidate's number in the list, counted from 1 as QELSelectCand expects, or 0 when
  // the text is not there.
  int Kind(uint16_t clause, const U16 &text) {
    QELUniChar out[2048] = {};
    uint8_t pairs[512] = {};
    uint16_t count = 0;
    QELGetCandListW(ctx, clause, out, 2048, pairs, 512, &count);
    const QELUniChar *p = out;
    for (uint16_t i = 0; i < count; ++i) {
      if (S(p) == text) return i + 1;
      p += S(p).size() + 1;
    }
    return 0;
  }

  // The candidate number of the other candidate of the first clause of きょう.
  uint16_t SecondOfKyou(U16 *text) {
    EXPECT_EQ(Conv(u"きょう").size(), 1u);
    const auto c = Cands(1);
    EXPECT_GE(c.size(), 2u);
    // Starts at the second entry, because choosing the candidate that already ranks first would
    // show no learning. The loop accepts only the two dictionary words, not kana forms. The
    // conversion stays open, so the caller can select the number at once.
    for (size_t i = 1; i < c.size(); ++i)
      if (c[i] == u"今日" || c[i] == u"京") {
        *text = c[i];
        return static_cast<uint16_t>(i + 1);
      }
    return 0;
  }

  bool HasWord(const U16 &reading, const U16 &notation) { return !Types(reading, notation).empty(); }
  // Word types of the user dictionary's records with this reading and notation.
  std::vector<uint16_t> Types(const U16 &reading, const U16 &notation) {
    // The zero fill supplies the terminator after the copied reading, so a reading must stay
    // shorter than 128 units.
    QELUniChar key[128] = {};
    std::memcpy(key, W(reading), reading.size() * 2);
    QRecList *list = QELFindWordW(ctx, 0x7F, key);
    std::vector<uint16_t> types;
    // Words in the list are numbered from 1. A null list gives an empty result, and a list that
    // was returned has to be released afterwards.
    for (uint32_t i = 1; list && i <= QDMGetWordCount(list); ++i) {
      QELUniChar r[128] = {}, h[128] = {};
      // Both texts are compared in full, so a record that shares only the reading is left out.
      if (QDMGetWordData(list, i, r, 128, h, 128, nullptr, 0, nullptr, 0) == QS_Success && S(r) == reading &&
          S(h) == notation)
        types.push_back(QDMGetWordType(list, i));
    }
    if (list) QDMReleaseFoundRecord(list);
    return types;
  }

  uint16_t Rireki() {
    uint16_t used = 0, cap = 0;
    QELCountRireki(&used, &cap);
    return used;
  }

  TempDir dir;
  dicttest::Dir fixtures;
  std::string grammar, main, user;
  QELContext ctx = nullptr;
};

TEST_F(LearnEnd, ChosenCandidateRanksFirstAlsoAfterReopening) {
  U16 chosen;
  const uint16_t n = SecondOfKyou(&chosen);
  ASSERT_NE(n, 0);
  ASSERT_EQ(QELSelectCand(ctx, 1, n), QS_Success);
  EXPECT_EQ(QELEndConversion(ctx, kLearnAll, nullptr, 0), QS_Success);
  EXPECT_EQ(Conv(u"きょう"), std::vector<U16>{chosen});
  // Ends the check without learning, so the order seen after reopening can come only from the
  // first end.
  QELEndConversion(ctx, 0, nullptr, 0);
  Reopen();
  EXPECT_EQ(Conv(u"きょう"), std::vector<U16>{chosen});

  // The chosen list learns without a selection; the other one comes back first.
  const U16 other = chosen == u"今日" ? u"京" : u"今日";
  const uint16_t back = static_cast<uint16_t>(Kind(1, other));
  ASSERT_NE(back, 0);
  // The list holds candidate numbers by clause; one entry covers the single clause of the
  // conversion still open from the check above.
  const uint16_t list[] = {back};
  EXPECT_EQ(QELEndConversion(ctx, kLearnAll, list, 1), QS_Success);
  EXPECT_EQ(Conv(u"きょう"), std::vector<U16>{other});
}

// A full disk: the chosen word cannot be written, the failure is answered by
// QELSaveLearning, it still ranks first from memory, and once there is room QELSaveLearning
// writes it (a copy of the file taken then has it).
TEST_F(LearnEnd, AFullDiskKeepsTheChosenWordUntilThereIsRoom) {
  U16 chosen;
  const uint16_t n = SecondOfKyou(&chosen);
  ASSERT_NE(n, 0);
  ASSERT_EQ(QELSelectCand(ctx, 1, n), QS_Success);
  // Writes out anything still pending first, so the error below belongs to this test's own
  // learning.
  ASSERT_EQ(QELSaveLearning(), QS_Success);
  {
    // The faults last as long as this block. The conversion inside it has to rank the word from
    // memory, because every write from the first on fails.
    QFaultScope faults;
    QFaultArm(QFaultWrite, 1, QFaultSticky);
    QELEndConversion(ctx, QELEndLearnWord, nullptr, 0);
    EXPECT_EQ(QELSaveLearning(), QS_WriteError);
    EXPECT_EQ(Conv(u"きょう"), std::vector<U16>{chosen});
    QELEndConversion(ctx, 0, nullptr, 0);
  }
  EXPECT_EQ(QELSaveLearning(), QS_Success);
  const std::string copy = dir.Path("copy.dic");
  // The copy is taken while the context is still open. Destroying the context first could write
  // the word too and hide a QELSaveLearning that wrote nothing.
  ASSERT_EQ(std::system(("cp '" + user + "' '" + copy + "'").c_str()), 0);
  QELDestroyContext(ctx);
  user = copy;
  Open();
  EXPECT_EQ(Conv(u"きょう"), std::vector<U16>{chosen});
}

TEST_F(LearnEnd, EndZeroLearnsNothingAndClears) {
  U16 chosen;
  const uint16_t n = SecondOfKyou(&chosen);
  ASSERT_EQ(QELSelectCand(ctx, 1, n), QS_Success);
  EXPECT_EQ(QELEndConversion(ctx, 0, nullptr, 0), QS_Success);
  QELUniChar y[32] = {};
  // Clause 0 asks for the reading of the whole text.
  QELGetYomiW(ctx, 0, y, 32);
  EXPECT_EQ(S(y), U16());
  EXPECT_EQ(Cv()->GetResultStr()->GetClsCount(), 0);
  // The selection was made but not learned, so the chosen word must not come first now.
  EXPECT_NE(Conv(u"きょう"), std::vector<U16>{chosen});

  // 0x80 keeps the usage-example data of the result; 0x2000 clears it too.
  EXPECT_EQ(QELEndConversion(ctx, QELEndUsageData, nullptr, 0), QS_Success);
  EXPECT_GT(Cv()->GetResultStr()->GetFixCount(), 0);
  Conv(u"きょう");
  EXPECT_EQ(QELEndConversion(ctx, 0, nullptr, 0), QS_Success);
  EXPECT_GT(Cv()->GetResultStr()->GetFixCount(), 0);
  EXPECT_EQ(QELEndConversion(ctx, QELEndClearResults, nullptr, 0), QS_Success);
  EXPECT_EQ(Cv()->GetResultStr()->GetFixCount(), 0);
}

// Reconversion starts from the notation 私. Its end still raises the word's priority but adds
// nothing to the history, even though kLearnAll asks for history.
TEST_F(LearnEnd, ReconversionLearnsWordsButSavesNoHistory) {
  QELUniChar r[64] = {}, h[64] = {};
  uint8_t pairs[32] = {};
  uint16_t count = 0;
  ASSERT_EQ(QELTextReconversionW(ctx, 1, W(u"私"), r, 64, h, 64, pairs, 32, &count), QS_Success);
  ASSERT_EQ(count, 1);
  const uint16_t n = static_cast<uint16_t>(Kind(1, u"私"));
  ASSERT_NE(n, 0);
  ASSERT_EQ(QELSelectCand(ctx, 1, n), QS_Success);
  QCandInf c;
  ASSERT_EQ(Cv()->GetResultStr()->GetSelInf(1, c), QS_Success);
  QLrnInf req;
  // The request is built from the chosen word's own data. Its priority is 0 before the end and
  // above 0 after it, which shows learning even where no record is added.
  ASSERT_EQ(req.SetData(&c.m_Jri), QS_Success);
  EXPECT_EQ(Cv()->GetDicMgr()->GetPriority(&req), 0u);
  EXPECT_EQ(QELEndConversion(ctx, kLearnAll, nullptr, 0), QS_Success);
  EXPECT_GT(Cv()->GetDicMgr()->GetPriority(&req), 0u);
  EXPECT_EQ(Rireki(), 0);
  // The same commit typed as a reading is saved.
  Conv(u"わたし");
  EXPECT_EQ(QELEndConversion(ctx, kLearnAll, nullptr, 0), QS_Success);
  EXPECT_EQ(Rireki(), 1);
}

TEST_F(LearnEnd, KanaFormsAndTypedNotationsBecomeAutomaticWords) {
  struct Case {
    U16 reading;
    bool setNotation;  // else the katakana form from the list
    U16 notation;
    uint16_t flags;
    bool registered;
  } cases[] = {
      {u"てんき", false, u"テンキ", 0x01, false},
      {u"てんき", false, u"テンキ", 0x03, true},
      {u"はな", true, u"ハナ", 0x03, true},
      {u"、はな", true, u"、ハナ", 0x03, false},
  };
  // The order of the cases matters. The first expects テンキ to be absent and the second registers it
  // in the same user dictionary, so swapping them would fail the first. Flags 0x01 alone do not
  // register the katakana form; 0x03 does, except for a reading that starts with 、.
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.reading.begin(), k.reading.end()).size());
    ASSERT_FALSE(Conv(k.reading, 6).empty());
    if (k.setNotation) {
      ASSERT_EQ(QELSetHyokiW(ctx, 1, 1, W(k.notation)), QS_Success);
    } else {
      const uint16_t n = static_cast<uint16_t>(Kind(1, k.notation));
      ASSERT_NE(n, 0);
      ASSERT_EQ(QELSelectCand(ctx, 1, n), QS_Success);
    }
    // Automatic words pile up from case to case, so the check is on the difference and not on the
    // total.
    const int before = QELCountWord(ctx, 4);
    QELEndConversion(ctx, k.flags, nullptr, 0);
    EXPECT_EQ(QELCountWord(ctx, 4) - before, k.registered ? 1 : 0);
    EXPECT_EQ(HasWord(k.reading, k.notation), k.registered);
  }
}

TEST_F(LearnEnd, ExhaustedIdsLeaveTheWordOutAndLearningGoesOn) {
  QUserDic *u = Cv()->GetDicMgr()->GetUserDic();
  // With the registration counter at 0xFFFFF no id is left for a new word. Clause 1 needs one for
  // テンキ; clause 2 only learns the existing 開始, and the failure of the first must not stop it.
  uint32_t wrap = 0xFFFFF;
  ASSERT_EQ(u->SetProperty(QDP_RegCount, &wrap, 4), QS_Success);
  ASSERT_EQ(Conv(u"てんきかいし"), (std::vector<U16>{u"天気", u"開始"}));
  ASSERT_EQ(QELSelectCand(ctx, 1, static_cast<uint16_t>(Kind(1, u"テンキ"))), QS_Success);
  ASSERT_EQ(QELSelectCand(ctx, 2, static_cast<uint16_t>(Kind(2, u"開始"))), QS_Success);
  QCandInf c;
  ASSERT_EQ(Cv()->GetResultStr()->GetSelInf(2, c), QS_Success);
  QLrnInf req;
  ASSERT_EQ(req.SetData(&c.m_Jri), QS_Success);
  const int words = QELCountWord(ctx, 4);
  EXPECT_EQ(QELEndConversion(ctx, QELEndWords, nullptr, 0), QS_Success);
  EXPECT_EQ(QELCountWord(ctx, 4), words);
  EXPECT_FALSE(HasWord(u"てんき", u"テンキ"));
  EXPECT_GT(Cv()->GetDicMgr()->GetPriority(&req), 0u);
}

TEST_F(LearnEnd, ShorterChosenWordBecomesALikelihoodWord) {
  // The clause 機械 committed as 木 + かい: its main word 木 over き is stored as a
  // likelihood word (word type 64); committing it again adds no second record.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Conv(u"きかい"), std::vector<U16>{u"機械"});
    QClsInf a;
    ASSERT_EQ(Cv()->GetResultStr()->GetClsInf(1, a), QS_Success);
    // No conversion offers this candidate, so it is built from the clause: the main word is cut to
    // one unit of reading and notation, き and 木, and かい is left as the rest. The notation 木かい is
    // three units long.
    QCandInf c;
    c.Copy(a);
    c.m_Jri.m_Main.m_nKeyLen = c.m_Jri.m_Main.m_nYomiLen = c.m_Jri.m_Main.m_nHyokiLen = 1;
    c.m_Jri.m_nKeyLen = c.m_Jri.m_nYomiLen = c.m_Jri.m_nHyokiLen = 1;
    const U16 text = u"木かい";
    c.SetHyoki(reinterpret_cast<const uint16_t *>(text.c_str()), 3);
    c.m_nKind = 0x11;
    ASSERT_EQ(Cv()->GetResultStr()->SetSelInf(1, c), QS_Success);
    EXPECT_EQ(QELEndConversion(ctx, QELEndLearnWord, nullptr, 0), QS_Success);
    // The exact comparison covers the second round too: a duplicate record would give {64, 64}.
    EXPECT_EQ(Types(u"き", u"木"), std::vector<uint16_t>{64});
  }
}

TEST_F(LearnEnd, ForcedBoundaryIsStoredAndUsed) {
  const auto plain = Conv(u"きかいし");
  ASSERT_EQ(plain.size(), 2u);
  // Not forced: no boundary.
  EXPECT_EQ(QELEndConversion(ctx, QELEndBoundaries, nullptr, 0), QS_Success);
  // Word type 0x100 counts stored clause boundaries.
  EXPECT_EQ(QELCountWord(ctx, 0x100), 0);
  // The first clause forced to the other split.
  const auto forced = Conv(u"きかいし", 5, plain[0].size() == 2 ? 1 : 3);
  ASSERT_EQ(forced.size(), 2u);
  ASSERT_NE(forced, plain);
  EXPECT_EQ(QELEndConversion(ctx, QELEndBoundaries, nullptr, 0), QS_Success);
  EXPECT_EQ(QELCountWord(ctx, 0x100), 1);
  EXPECT_EQ(Conv(u"きかいし"), forced);
}

TEST_F(LearnEnd, SingleKanjiClausesJoinIntoNouns) {
  // き|かい with the first forced to one unit: 木貝.
  ASSERT_EQ(Conv(u"きかい", 5, 1), (std::vector<U16>{u"木", u"貝"}));
  EXPECT_EQ(QELEndConversion(ctx, QELEndBoundaries, nullptr, 0), QS_Success);
  EXPECT_TRUE(HasWord(u"きかい", u"木貝"));

  // A third forced single-kanji clause yields the three-unit word as well.
  ASSERT_EQ(Conv(u"かいきし", 5, 2), (std::vector<U16>{u"貝", u"木", u"市"}));
  QClsInf b;
  ASSERT_EQ(Cv()->GetResultStr()->GetClsInf(2, b), QS_Success);
  // Mode 5 can force the first clause only. A requested length equal to the source length is what
  // marks a clause as forced, so the second one is marked by hand.
  b.m_nReqLen = b.m_nSrcLen;
  ASSERT_EQ(Cv()->GetResultStr()->SetClsInf(2, b), QS_Success);
  EXPECT_EQ(QELEndConversion(ctx, QELEndBoundaries, nullptr, 0), QS_Success);
  EXPECT_TRUE(HasWord(u"かいき", u"貝木"));
  EXPECT_TRUE(HasWord(u"かいきし", u"貝木市"));

  // A joined reading starting with 、 answers 223 and registers nothing.
  ASSERT_EQ(Conv(u"きかい", 5, 1).size(), 2u);
  QClsInf a;
  ASSERT_EQ(Cv()->GetResultStr()->GetClsInf(1, a), QS_Success);
  const U16 odd = u"、き";
  // The odd reading is put straight into the result, and LearnKugiri is called directly so that
  // its status can be seen.
  a.SetYomi(reinterpret_cast<const uint16_t *>(odd.c_str()), 2);
  a.m_nYomiLen = 2;
  ASSERT_EQ(Cv()->GetResultStr()->SetClsInf(1, a), QS_Success);
  const int words = QELCountWord(ctx, 4);
  EXPECT_EQ(Cv()->LearnKugiri(1), QS_NoReading);
  EXPECT_EQ(QELCountWord(ctx, 4), words);
  EXPECT_FALSE(HasWord(u"、きかい", u"木貝"));
  // Ends without learning, so the altered clause is dropped instead of stored.
  QELEndConversion(ctx, 0, nullptr, 0);
}

TEST_F(LearnEnd, RemoveClauseLearnsBoundariesAroundTheRemovedClauses) {
  const auto cls = Conv(u"てんきかいししかいきかいきょう");
  ASSERT_EQ(cls.size(), 5u);
  ASSERT_EQ(cls[3], U16(u"機械"));
  QResultStr *res = Cv()->GetResultStr();
  // Marks all five clauses as forced, since boundary learning passes over clauses that were not.
  for (uint16_t i = 1; i <= res->GetClsCount(); ++i) {
    QClsInf r;
    ASSERT_EQ(res->GetClsInf(i, r), QS_Success);
    r.m_nReqLen = r.m_nSrcLen;
    ASSERT_EQ(res->SetClsInf(i, r), QS_Success);
  }
  // Takes out two clauses from the third on, 司会 and 機械, which leaves 天気, 開始 and the last clause.
  EXPECT_EQ(QELRemoveClause(ctx, QELEndBoundaries, 3, 2), QS_Success);
  EXPECT_EQ(res->GetClsCount(), 3);
  QELUniChar y[64] = {};
  ASSERT_EQ(QELGetYomiW(ctx, 0, y, 64), QS_Success);
  EXPECT_EQ(S(y), U16(u"てんきかいしきょう"));
  // Clauses 2, 3 and 4 learned a boundary each.
  EXPECT_EQ(QELCountWord(ctx, 0x100), 3);
  QELEndConversion(ctx, 0, nullptr, 0);
  // From clause 1: clauses 1 and 2 only.
  ASSERT_EQ(Conv(u"きょうてんきしかい").size(), 3u);
  for (uint16_t i = 1; i <= res->GetClsCount(); ++i) {
    QClsInf r;
    res->GetClsInf(i, r);
    r.m_nReqLen = r.m_nSrcLen;
    res->SetClsInf(i, r);
  }
  EXPECT_EQ(QELRemoveClause(ctx, QELEndBoundaries, 1, 2), QS_Success);
  // The count goes on from the 3 above: two more boundaries make 5. No clause stands before the
  // first one, so this removal learns one fewer.
  EXPECT_EQ(QELCountWord(ctx, 0x100), 5);
  QELEndConversion(ctx, 0, nullptr, 0);
}

TEST_F(LearnEnd, UsageExamplesNeedAChangedClause) {
  ASSERT_EQ(Conv(u"てんきかいし"), (std::vector<U16>{u"天気", u"開始"}));
  QResultStr *res = Cv()->GetResultStr();
  QClsInf a;
  ASSERT_EQ(res->GetClsInf(1, a), QS_Success);
  a.m_nLink = 0x0001;  // the next clause is related
  ASSERT_EQ(res->SetClsInf(1, a), QS_Success);
  QDictionary *u = Cv()->GetDicMgr()->GetUserDic();
  // The record count is the measure here, as it shows whether anything at all was added to the
  // user dictionary.
  const int32_t records = QDMCountRecord(u);
  // Neither clause changed: nothing.
  EXPECT_EQ(Cv()->LearnYorei(1), QS_Success);
  EXPECT_EQ(QDMCountRecord(u), records);
  EXPECT_EQ(Cv()->LearnYorei(3), QS_Failed);  // no such clause
  // With a selection the related clause's main word is found again (1 when it is not).
  ASSERT_EQ(QELSelectCand(ctx, 1, static_cast<uint16_t>(Kind(1, u"天気"))), QS_Success);
  // Either outcome of the search is accepted; only a refusal of the clause number would be wrong.
  EXPECT_NE(Cv()->LearnYorei(1), QS_Failed);
  QELEndConversion(ctx, 0, nullptr, 0);
}

TEST_F(LearnEnd, CancelLastLearningObeysTheSwitch) {
  Conv(u"てんき");
  ASSERT_EQ(QELEndConversion(ctx, QELEndSaveHistory, nullptr, 0), QS_Success);
  SetLearn(QELEndSwitchDefault & ~QELEndSaveHistory);
  // With the history bit off in the switch, the call answers success and removes nothing, so the
  // entry for てんき stays.
  EXPECT_EQ(QELCancelLastLearning(ctx, 0x20), QS_Success);
  EXPECT_EQ(Rireki(), 1);
  SetLearn(QELEndSwitchDefault);
  Conv(u"はなし");
  ASSERT_EQ(QELEndConversion(ctx, QELEndSaveHistory, nullptr, 0), QS_Success);
  EXPECT_EQ(QELCancelLastLearning(ctx, 0x20), QS_Success);
  // The cancel takes back what the はなし commit saved, and the entry from the first commit is the
  // one left.
  EXPECT_EQ(Rireki(), 1);
}

TEST_F(LearnEnd, HistoryFromCommittedClauses) {
  Conv(u"てんき");
  ASSERT_EQ(QELEndConversion(ctx, QELEndSaveHistory, nullptr, 0), QS_Success);
  QELUniChar out[512] = {};
  uint8_t pairs[64] = {};
  uint16_t count = 0;
  // The reading is only the beginning of てんき, so the answer 天気 shows the committed clause being
  // found in the history from a partial reading.
  ASSERT_EQ(QELClauseConversionW(ctx, 6, W(u"てん"), nullptr, out, 512, pairs, 64, &count), QS_Success);
  ASSERT_GE(count, 1);
  EXPECT_EQ(S(out), U16(u"天気"));
  QELEndConversion(ctx, 0, nullptr, 0);

  // A one-unit clause alone is not queued.
  QELClearRireki();
  Conv(u"き", 6);
  ASSERT_EQ(QELEndConversion(ctx, QELEndSaveHistory, nullptr, 0), QS_Success);
  EXPECT_EQ(Rireki(), 0);
}

// Clause records put straight into the result model for the joining rules.
class HistoryJoin : public LearnEnd {
 protected:
  // Builds a clause whose notation equals its reading. pos is the unit offset in the source text,
  // so it must follow on from the clause before. The lengths are repeated in m_Jri and have to
  // agree with those of the clause.
  QClsInf Rec(uint16_t pos, const U16 &reading, uint16_t kind, uint16_t cls, uint16_t group) {
    QClsInf r;
    r.m_nPos = pos;
    r.m_nSrcLen = static_cast<uint16_t>(reading.size());
    r.SetYomi(reinterpret_cast<const uint16_t *>(reading.c_str()), static_cast<uint16_t>(reading.size()));
    r.m_nYomiLen = static_cast<uint16_t>(reading.size());
    r.SetHyoki(reinterpret_cast<const uint16_t *>(reading.c_str()), static_cast<uint16_t>(reading.size()));
    r.m_nHyokiLen = static_cast<uint16_t>(reading.size());
    r.m_Jri.m_nYomiLen = r.m_Jri.m_nHyokiLen = r.m_nYomiLen;
    r.m_Jri.m_nClass = cls;
    r.m_Jri.m_nHinshi = 228;
    r.m_nType = kind;
    r.m_nForm = group;  // tail group
    return r;
  }
  // Replaces the result with the given clauses, saves them and returns the readings now in the
  // history. History and result are emptied first, so the answer depends on recs alone, and the
  // result is emptied again so that no made-up clause remains.
  std::vector<U16> Saved(const std::vector<QClsInf> &recs) {
    QELClearRireki();
    QResultStr *res = Cv()->GetResultStr();
    res->Clear(3);
    for (const QClsInf &r : recs) EXPECT_EQ(res->AddClsInf(r), QS_Success);
    EXPECT_EQ(Cv()->SaveRireki(), QS_Success);
    std::vector<U16> out;
    const int n = g_Rireki->CountRecord();
    // History records are numbered from 0, unlike the words of a found list. The reading is taken
    // by its stored length and not by a terminator.
    for (int i = 0; i < n; ++i) {
      const QKR_REC *e = g_Rireki->GetRecPtr(static_cast<uint16_t>(i));
      out.emplace_back(reinterpret_cast<const char16_t *>(e->m_aYomi), e->m_nYomiLen);
    }
    res->Clear(3);
    return out;
  }
  static bool Has(const std::vector<U16> &v, const U16 &s) { return std::find(v.begin(), v.end(), s) != v.end(); }
};

TEST_F(HistoryJoin, JoiningRules) {
  // Noun (class '0', tail group 2) then a noun: joined.
  auto v = Saved({Rec(0, u"はな", 0x11, '0', 2), Rec(2, u"はし", 0x11, '0', 2)});
  EXPECT_TRUE(Has(v, u"はな"));
  EXPECT_TRUE(Has(v, u"はなはし"));
  // A one-unit clause is not queued alone but joins.
  v = Saved({Rec(0, u"き", 0x11, '0', 2), Rec(1, u"はし", 0x11, '0', 2)});
  EXPECT_FALSE(Has(v, u"き"));
  EXPECT_TRUE(Has(v, u"きはし"));
  // A kind-26 clause is neither saved nor joined.
  v = Saved({Rec(0, u"はな", 0x11, '0', 2), Rec(2, u"はし", 26, '0', 2)});
  EXPECT_FALSE(Has(v, u"はし"));
  EXPECT_FALSE(Has(v, u"はなはし"));
  // 60 units then 50: over 100, not joined.
  const U16 a(60, u'あ'), b(50, u'い');
  v = Saved({Rec(0, a, 0x11, '0', 2), Rec(60, b, 0x11, '0', 2)});
  EXPECT_TRUE(Has(v, a));
  EXPECT_TRUE(Has(v, b));
  EXPECT_FALSE(Has(v, a + b));
}

TEST_F(HistoryJoin, UserDictionarySourceGivesThePartOfSpeech) {
  // A clause of kind 98 (a user word) takes the part of speech of the user dictionary's
  // record with its notation: わたし 私 was registered as a noun (228).
  for (uint16_t kind : {uint16_t(98), uint16_t(0x11)}) {
    QClsInf r = Rec(0, u"わたし", kind, '0', 2);
    const U16 n = u"私";
    r.SetHyoki(reinterpret_cast<const uint16_t *>(n.c_str()), 1);
    r.m_nHyokiLen = r.m_Jri.m_nHyokiLen = 1;
    // The clause's own part of speech is cleared, so 228 in the saved record can come only from
    // the dictionary lookup. The second kind runs the same clause without that lookup and keeps 0.
    r.m_Jri.m_nHinshi = 0;
    QELClearRireki();
    QResultStr *res = Cv()->GetResultStr();
    res->Clear(3);
    ASSERT_EQ(res->AddClsInf(r), QS_Success);
    ASSERT_EQ(Cv()->SaveRireki(), QS_Success);
    ASSERT_GE(g_Rireki->CountRecord(), 1);
    const QKR_REC *e = g_Rireki->GetRecPtr(0);
    EXPECT_EQ(e->m_nWord, kind == 98 ? 228 : 0) << kind;
    res->Clear(3);
  }
}

TEST_F(LearnEnd, ConversionLog) {
  const std::string log = dir.Path("conv.log");
  // The size includes the terminator of the path.
  ASSERT_EQ(QELSetProperty(ctx, 16, log.c_str(), static_cast<uint16_t>(log.size() + 1)), QS_Success);
  // Unchanged: nothing written.
  const auto two = Conv(u"きょうはな");
  ASSERT_EQ(two.size(), 2u);
  ASSERT_EQ(QELEndConversion(ctx, QELEndWords | QELEndBoundaries, nullptr, 0), QS_Success);
  struct stat sb;
  // stat has to fail: with nothing changed, the file is not even created.
  EXPECT_NE(stat(log.c_str(), &sb), 0);

  // One candidate changed: D:1.
  Conv(u"きょうはな");
  const auto c = Cands(1);
  ASSERT_GE(c.size(), 2u);
  ASSERT_EQ(QELSelectCand(ctx, 1, 2), QS_Success);
  ASSERT_EQ(QELEndConversion(ctx, QELEndWords | QELEndBoundaries, nullptr, 0), QS_Success);
  std::string text = ReadFile(log);
  EXPECT_EQ(Count(text, "\n#ver."), 1);
  // K counts forced boundaries and D changed candidates. One candidate of clause 1 was chosen and
  // no length was forced, hence 0 and 1.
  EXPECT_EQ(Count(text, " K:0 D:1\n"), 1);
  EXPECT_NE(text.find("\n読み:きょうはな\n正解:"), std::string::npos);
  EXPECT_NE(text.find("\n変換:" + std::string(two[0].empty() ? "" : "") ), std::string::npos);
  ASSERT_EQ(stat(log.c_str(), &sb), 0);
  // Only the owner may read or write the log, which holds the typed text.
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  // A forced boundary: K:1.
  const auto plain = Conv(u"きかいし");
  Conv(u"きかいし", 5, plain[0].size() == 2 ? 1 : 3);
  ASSERT_EQ(QELEndConversion(ctx, QELEndWords | QELEndBoundaries, nullptr, 0), QS_Success);
  text = ReadFile(log);
  EXPECT_EQ(Count(text, " K:1 D:0\n"), 1);
  // Each logged conversion ends with an empty line. There are two so far, because the unchanged
  // one wrote nothing.
  EXPECT_EQ(Count(text, "\n\n"), 2);

  // Twelve forced clauses: K written as *.
  U16 many;
  // Repeating a one-unit word gives enough clauses to force twelve of them, a count the log shows
  // as * instead of 12.
  for (int i = 0; i < 12; ++i) many += u"き";
  Conv(many);
  QResultStr *res = Cv()->GetResultStr();
  ASSERT_GE(res->GetClsCount(), 12) << "need twelve clauses";
  for (uint16_t i = 1; i <= 12; ++i) {
    QClsInf r;
    res->GetClsInf(i, r);
    r.m_nReqLen = r.m_nSrcLen;
    res->SetClsInf(i, r);
  }
  ASSERT_EQ(QELEndConversion(ctx, QELEndWords | QELEndBoundaries, nullptr, 0), QS_Success);
  EXPECT_EQ(Count(ReadFile(log), " K:* D:0\n"), 1);
}

TEST_F(LearnEnd, FetchAndDocument) {
  Conv(u"てんき");
  // An empty text is accepted and still clears the clauses of the conversion before it.
  EXPECT_EQ(QELTextReconversionFetchW(ctx, W(u""), nullptr), QS_Success);
  EXPECT_EQ(Cv()->GetResultStr()->GetClsCount(), 0);
  EXPECT_EQ(QELTextReconversionFetchW(nullptr, nullptr, nullptr), QS_Failed);

  // The document is converted in a context of its own, and the history it yields is stored as
  // local history of ctx.
  QELContext work = QELCreateContext();
  ASSERT_EQ(QELMountDictionary(work, main.c_str()), QS_Success);
  ASSERT_EQ(QELMountDictionary(work, user.c_str()), QS_Success);
  EXPECT_EQ(QELTextReconversionDocW(ctx, nullptr, W(u"")), QS_Failed);
  EXPECT_EQ(QELTextReconversionDocW(ctx, work, W(u"私")), QS_Success);
  uint16_t used = 0, cap = 0;
  QELCountRirekiLocal(ctx, &used, &cap);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(QELTextReconversionDoc(ctx, work, "x"), QS_NotImplemented);
  QELDestroyContext(work);
}

TEST_F(LearnEnd, CommandInterpreter) {
  // The parameter block and its data areas form one piece of memory. The areas are named by
  // offsets from the block's start, so b must stay the first member and the size passed is that of
  // the whole struct.
  struct Block {
    QELParamBlock b;
    QELUniChar text[256];
    uint8_t bytes[256];
    uint8_t prop[64];
  };
  // Fills in a zeroed block. Because it holds offsets and not pointers into itself, returning it
  // by value keeps it valid.
  auto fresh = [&](uint16_t command, uint16_t mode) {
    Block k{};
    k.b.command = command;
    k.b.mode = mode;
    k.b.textOffset = offsetof(Block, text);
    k.b.textCapacity = 256;
    k.b.byteOffset = offsetof(Block, bytes);
    k.b.byteCapacity = 256;
    k.b.propertyOffset = offsetof(Block, prop);
    k.b.propertySize = 64;
    k.b.context = ctx;
    return k;
  };
  auto run = [&](Block &k) { return QELConvert(&k.b, sizeof k); };

  // Each command against the function it calls, on the same context state.
  Block k = fresh(66, 0);
  // Twelve bytes are the five units of きょうはな and the terminator.
  std::memcpy(k.text, W(u"きょうはな"), 12);
  ASSERT_EQ(run(k), QS_Success);
  // The block went in with mode 0; the command writes back the mode it used and points clause and
  // candidate at the first of each.
  EXPECT_EQ(k.b.mode, 1);
  EXPECT_EQ(k.b.clause, 1);
  EXPECT_EQ(k.b.cand, 1);
  QELUniChar direct[256] = {};
  uint8_t pairs[64] = {};
  uint16_t count = 0;
  // Besides giving the text to compare, this conversion leaves ctx with the clauses that the rows
  // below read and select from.
  ASSERT_EQ(QELTextConversionW(ctx, 1, W(u"きょうはな"), direct, 256, pairs, 64, &count), QS_Success);
  EXPECT_EQ(S(k.text), S(direct));

  struct Row {
    uint16_t command, mode, clause, cand;
    std::function<QELStatus(QELUniChar *)> call;
  };
  const std::vector<Row> rows = {
      {86, 0, 1, 0, [&](QELUniChar *o) { return QELGetYomiW(ctx, 1, o, 256); }},
      {88, 0, 1, 1, [&](QELUniChar *o) { return QELGetHyokiW(ctx, 1, 1, o, 256); }},
      {82, 0, 1, 0,
       [&](QELUniChar *o) {
         uint8_t p[256];
         uint16_t n;
         return QELGetCandListSortW(ctx, 1, 0, o, 256, p, 256, &n);
       }},
      {97, 0, 1, 2, [&](QELUniChar *) { return QELSelectCand(ctx, 1, 2); }},
      {98, 0, 1, 1, [&](QELUniChar *) { return QELLearnCand(ctx, 1, 1); }},
  };
  // Each command runs first through the block and then directly on the same state, so the calls
  // have to give the same answer twice. The rows that select and learn come last, after those that
  // only read. Where a call writes no text, both zeroed buffers compare as empty.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.command);
    Block b = fresh(r.command, r.mode);
    b.b.clause = r.clause;
    b.b.cand = r.cand;
    const QELStatus st = run(b);
    QELUniChar out[256] = {};
    EXPECT_EQ(st, r.call(out));
    EXPECT_EQ(b.b.result, st);
    EXPECT_EQ(S(b.text), S(out));
  }
  // Properties: 18 sets a 2-byte value, 21 reads it back.
  Block p = fresh(18, 5);
  const uint16_t v = 3;
  std::memcpy(p.prop, &v, 2);
  EXPECT_EQ(run(p), QS_Success);
  uint16_t got = 0;
  QELGetProperty(ctx, 5, &got, 2);
  EXPECT_EQ(got, 3);
  p = fresh(21, 5);
  EXPECT_EQ(run(p), QS_Success);
  std::memcpy(&got, p.prop, 2);
  EXPECT_EQ(got, 3);
  // 99 ends the conversion.
  Block e = fresh(99, 0);
  EXPECT_EQ(run(e), QS_Success);
  EXPECT_EQ(Cv()->GetResultStr()->GetClsCount(), 0);
  // 1 and 2 make and drop a context.
  Block c = fresh(1, 0);
  c.b.context = nullptr;
  EXPECT_EQ(run(c), QS_Success);
  ASSERT_NE(c.b.context, nullptr);
  // The same block is used again: command 1 stored the new context in it, and command 2 destroys
  // that context and clears the field.
  c.b.command = 2;
  EXPECT_EQ(run(c), QS_Success);
  EXPECT_EQ(c.b.context, nullptr);
  // Unknown commands and areas outside the block.
  for (uint16_t code : {0, 3, 51, 67, 100, 0xFFFF}) {
    Block u = fresh(code, 0);
    EXPECT_EQ(run(u), QS_NotSupported) << code;
    EXPECT_EQ(u.b.result, QS_NotSupported);
  }
  Block bad = fresh(86, 0);
  // 1000 units need 2000 bytes, but from the text area to the end of the block the arrays hold
  // only 832, so the command must be refused before it writes.
  bad.b.textCapacity = 1000;
  EXPECT_EQ(run(bad), QS_BadArgument);
}

// The records an earlier end stored survive a later end cut off at any write: the child
// process's writes fail from the n-th on (the failing one torn), as when it dies there.
TEST_F(LearnEnd, CrashDuringEndKeepsEarlierLearning) {
  // Earlier ends: an automatic word, a boundary, a joined word, a chosen word.
  Conv(u"てんき", 6);
  ASSERT_EQ(QELSelectCand(ctx, 1, static_cast<uint16_t>(Kind(1, u"テンキ"))), QS_Success);
  ASSERT_EQ(QELEndConversion(ctx, kLearnAll, nullptr, 0), QS_Success);
  Conv(u"きかい", 5, 1);
  ASSERT_EQ(QELEndConversion(ctx, kLearnAll, nullptr, 0), QS_Success);
  const auto plain = Conv(u"きかいし");
  Conv(u"きかいし", 5, plain[0].size() == 2 ? 1 : 3);
  ASSERT_EQ(QELEndConversion(ctx, kLearnAll, nullptr, 0), QS_Success);
  U16 chosen;
  const uint16_t n = SecondOfKyou(&chosen);
  ASSERT_EQ(QELSelectCand(ctx, 1, n), QS_Success);
  ASSERT_EQ(QELEndConversion(ctx, kLearnAll, nullptr, 0), QS_Success);
  ASSERT_TRUE(HasWord(u"てんき", u"テンキ"));
  ASSERT_TRUE(HasWord(u"きかい", u"木貝"));
  // The later ends may add boundaries, so this count serves as a lower limit and not as an exact
  // number.
  const int boundaries = QELCountWord(ctx, 0x100);
  ASSERT_GE(boundaries, 1);
  // The context is closed before the copy, so base holds the finished state that every round
  // starts from. A null ctx also means that no open dictionary is carried into the forked
  // children.
  QELDestroyContext(ctx);
  ctx = nullptr;
  const std::string base = dir.Path("base.dic");
  ASSERT_EQ(std::system(("cp '" + user + "' '" + base + "'").c_str()), 0);

  // The later end: new words, boundaries and learning over the same keys.
  auto later = [&]() {
    Open();
    Conv(u"はなし", 6);
    QELSelectCand(ctx, 1, static_cast<uint16_t>(Kind(1, u"ハナシ")));
    QELEndConversion(ctx, kLearnAll, nullptr, 0);
    Conv(u"しき", 5, 1);
    QELEndConversion(ctx, kLearnAll, nullptr, 0);
    Conv(u"きょう");
    QELSelectCand(ctx, 1, static_cast<uint16_t>(Kind(1, chosen == u"京" ? u"今日" : u"京")));
    QELEndConversion(ctx, kLearnAll, nullptr, 0);
    QELDestroyContext(ctx);
    ctx = nullptr;
  };
  QFaultReset();
  later();
  // One undisturbed run counts the writes, and each of them then becomes a cut-off point: with ten
  // writes the loop would run k from 1 to 10.
  const uint32_t writes = QFaultCalls(QFaultWrite);
  QFaultReset();
  // Guards the loop below, which would prove little with hardly any writes to interrupt.
  ASSERT_GT(writes, 3u);
  for (uint32_t k = 1; k <= writes; ++k) {
    SCOPED_TRACE(k);
    // Every round starts from the same stored state, so damage from one cut-off cannot reach the
    // next.
    ASSERT_EQ(std::system(("cp '" + base + "' '" + user + "'").c_str()), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      QFaultArm(QFaultWrite, k, QFaultSticky | QFaultTorn);
      // Syncs fail from the first one on, so the child cannot depend on a flush before the
      // cut-off.
      QFaultArm(QFaultSync, 1, QFaultSticky);
      later();
      // _exit leaves without exit handlers or the fixture's teardown; otherwise the child would go
      // on as a second copy of the test program.
      _exit(0);
    }
    int status = 0;
    // The parent must not open the file until the child has ended, or it could read a state still
    // being changed.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    Open();
    EXPECT_TRUE(HasWord(u"てんき", u"テンキ"));
    EXPECT_TRUE(HasWord(u"きかい", u"木貝"));
    EXPECT_GE(QELCountWord(ctx, 0x100), boundaries);
    // The two words registered by the user, わたし and きょう, have type 1, and the later ends add only
    // words of other types.
    EXPECT_EQ(QELCountWord(ctx, 1), 2);
    // The chosen word keeps a learned priority: the learning block is the old or the new one.
    Conv(u"きょう");
    const uint16_t at = static_cast<uint16_t>(Kind(1, chosen));
    QCandInf c;
    ASSERT_NE(at, 0);
    // The word is looked up by its place in the list, because after a cut-off either きょう word may
    // rank first.
    ASSERT_EQ(Cv()->GetResultStr()->GetCandInf(at, c), QS_Success);
    QLrnInf req;
    ASSERT_EQ(req.SetData(&c.m_Jri), QS_Success);
    EXPECT_GT(Cv()->GetDicMgr()->GetPriority(&req), 0u);
    QELDestroyContext(ctx);
    ctx = nullptr;
  }

  // A child killed outright at a random moment while it ends conversions over and over.
  std::mt19937 rng(26);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(std::system(("cp '" + base + "' '" + user + "'").c_str()), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never leaves this loop, so only the signal ends it, and the kill can land in any
      // part of an end, an open or a close.
      for (;;) later();
    }
    // Waits between 2 and 60 milliseconds, so some kills come early and others after several
    // passes.
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(2000, 60000)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    Open();
    EXPECT_TRUE(HasWord(u"てんき", u"テンキ"));
    EXPECT_TRUE(HasWord(u"きかい", u"木貝"));
    EXPECT_GE(QELCountWord(ctx, 0x100), boundaries);
    QELDestroyContext(ctx);
    ctx = nullptr;
  }
  // TearDown destroys ctx, so the test leaves an open context behind as the others do.
  Open();
}

}  // namespace
