// The clause lattice on the small grammar with a dictionary-manager double: clause lengths
// kept, the searches asked for, the unknown-word fallback, tails by mode and switches, and
// a full word pool.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../../base/tests/dic_fixture.h"
#include "grm_fixture.h"
#include "qelclslist.h"
#include "qeldicmgr.h"
#include "qelenv.h"
#include "qelgi.h"
#include "qelgrmmgr.h"
#include "qelsrcstr.h"
#include "qelword.h"
#include "qelwordinfo.h"

namespace t_convert_clslist_lattice_test {

constexpr uint8_t kLxNoun = 0x30, kLxKanji = 0x62, kLxNoun2 = 0x32, kLxGa5 = 0x04;

uint16_t LxCodeOf(uint8_t cls) {
  const uint8_t gi[] = {static_cast<uint8_t>(0x80 | cls), 0x00};
  return QGiToHcode(gi, 2, nullptr);
}

// The small grammar with a group for single kanji and a noun group with a colloquial and a
// classical ending.
std::string LatticeGrammar() {
  std::ifstream in(grmtest::SmallGrammarPath());
  std::stringstream s;
  s << in.rdbuf();
  s << "\nclass group KANJI " << LxCodeOf(kLxKanji) << "\nclass group NOUN2 " << LxCodeOf(kLxNoun2) << "\n"
    << "conj KANJI\n  -   R_NOUN  TAIGEN\n"
    << "conj NOUN2\n  -   R_NOUN  TAIGEN\n  っす  R_NOUN  TAIGEN colloquial\n  なり  R_NOUN  TAIGEN classical\n"
    // よ starts a clause of its own after a case particle or a past ending.
    << "class left L_SEG 15\nclass right R_SEG 41\nclass particle SEG 135\n"
    << "aux よ\n  flags segment\n  particle SEG\n  left L_SEG\n  cont R_SEG\n"
    << "connect R_CASE R_PAST_SHUSHI : L_SEG = 2\nterminate R_SEG : end text comma = 3\n";
  return s.str();
}

struct Lex {
  std::u16string notation;
  uint8_t cls = kLxNoun;
  uint8_t dicNo = 1;
};

// Words by reading for the word searches, as-typed and unknown words over the whole key.
class LatticeDicMgr : public QDicMgrIf {
 public:
  LatticeDicMgr() { SetStatus(QS_Success); }
  std::map<std::u16string, std::vector<Lex>> words;
  std::vector<uint16_t> flags;
  std::vector<std::u16string> keys;         // keys of the word searches (0xF1)
  std::u16string longer, longerUser;        // readings that a longer key begins with

  QELStatus SearchByYomi(uint16_t f, QRecList &list, uint16_t length) override {
    flags.push_back(f);
    const std::u16string key(reinterpret_cast<const char16_t *>(list.GetKeyW()), list.GetKeyLen());
    if (f == 0xF1) keys.push_back(key);
    QELStatus st = QS_NotFound;
    if (f & 0x300) {
      const size_t n = (f & 0x200) && length && length < key.size() ? length : key.size();
      st = Add(list, n, {{key.substr(0, n), kLxNoun, static_cast<uint8_t>((f & 0x200) ? 30 : 20)}});
    }
    if (f & 0x0F)
      for (const auto &[k, e] : words)
        if (k.size() <= key.size() && key.compare(0, k.size(), k) == 0 && Add(list, k.size(), e) == QS_Success)
          st = QS_Success;
    return st;
  }
  QELStatus SearchByHyoki(uint16_t f, QRecList &list, uint16_t length) override { return SearchByYomi(f, list, length); }
  QELStatus FindCheckByYomi(uint16_t, uint16_t, const uint16_t *key, uint16_t len) override {
    return std::u16string(reinterpret_cast<const char16_t *>(key), len) == longer ? QS_LongerKey : QS_NotFound;
  }
  QELStatus FindCheckUserDic(uint16_t, const uint16_t *key) override {
    return std::u16string(reinterpret_cast<const char16_t *>(key)) == longerUser ? QS_LongerKey : QS_NotFound;
  }
  QELStatus FindRecordsUserDic(QRecList &) override { return QS_NotFound; }

 private:
  static QELStatus Add(QRecList &list, size_t keyLen, const std::vector<Lex> &entries) {
    QELStatus st = QS_NotFound;
    for (const Lex &e : entries) {
      RecParts p;
      p.hyoki = Ucs(e.notation);
      p.id = 0x10;
      p.flags = 0;
      p.grm = {static_cast<uint8_t>(0x80 | e.cls), 0x00};
      Bytes en = ::Entry({Record(p)});
      st = list.AddDataW(e.dicNo, static_cast<uint16_t>(keyLen), en.data(), static_cast<uint16_t>(en.size()));
      if (st) return st;
    }
    return st;
  }
};

class Lattice : public ::testing::Test {
 protected:
  void SetUp() override {
    grammar = std::make_unique<grmtest::Grammar>(LatticeGrammar());
    fuz = std::make_unique<QFuzMgr>();  // after the grammar, which it binds to
    src = std::make_unique<QSrcStr>(&dic, fuz.get(), 200);
    Make(384, 512);
  }
  void Make(uint16_t c, uint16_t w) {
    list = std::make_unique<QClsCandList>(&env, &dic, fuz.get(), c, w);
    ASSERT_EQ(list->GetStatus(), 0u);
  }
  void Switch(uint16_t id, uint16_t v) { env.SetProperty(id, &v, 2); }
  // correct: the reading-correction kinds applied at the start (0 none).
  QELStatus Build(const std::u16string &text, uint16_t fix = 0, uint16_t mode = 0, uint16_t correct = 0) {
    src->SetStr(reinterpret_cast<const uint16_t *>(text.c_str()), static_cast<uint16_t>(text.size()));
    src->SetMode(mode);
    if (correct) {
      EXPECT_EQ(src->MakeCurrectYomi(0, correct), QS_Success);
    }
    list->Clear();
    dic.flags.clear();
    dic.keys.clear();
    return list->Create(src.get(), 0, fix);
  }
  std::vector<uint16_t> Lengths() const {
    std::vector<uint16_t> v;
    for (QClsCand *c = list->GetHead(); c; c = c->next) v.push_back(c->clsLen);
    return v;
  }

  std::unique_ptr<grmtest::Grammar> grammar;
  QEnvMgr env;
  LatticeDicMgr dic;
  std::unique_ptr<QFuzMgr> fuz;
  std::unique_ptr<QSrcStr> src;
  std::unique_ptr<QClsCandList> list;
};

TEST_F(Lattice, KeepsTheFiveLongestLengthsAndMakesNothingShorter) {
  for (std::u16string r : {u"あ", u"あい", u"あいあ", u"あいあい", u"あいあいあ", u"あいあいあい"}) dic.words[r] = {{u"語"}};
  ASSERT_EQ(Build(u"あいあいあい"), QS_Success);
  const struct {
    uint16_t order, length;
  } cases[] = {{0, 0}, {1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 0}, {0xFFFF, 0}};
  for (const auto &c : cases) EXPECT_EQ(list->GetClsLenOdr(c.order), c.length) << c.order;
  EXPECT_EQ(Lengths(), (std::vector<uint16_t>{6, 5, 4, 3, 2}));  // the one-unit word made no candidate
  EXPECT_EQ(list->GetCCount(), 5);
  EXPECT_EQ(list->GetMaxLen(), 6);
  EXPECT_EQ(list->Skip(4)->clsLen, 2);
  EXPECT_EQ(list->Skip(5), nullptr);
}

TEST_F(Lattice, TextThatIsNoReadingIsSearchedOnlyAsTyped) {
  dic.words[u"漢"] = {{u"漢"}};
  ASSERT_EQ(Build(u"漢字"), QS_Success);
  EXPECT_EQ(dic.flags, (std::vector<uint16_t>{0x100}));
  EXPECT_EQ(Lengths(), (std::vector<uint16_t>{2}));
}

TEST_F(Lattice, SingleKanjiThatStopShortFallBackToUnknownWords) {
  dic.words[u"あ"] = {{u"亜", kLxKanji}};
  ASSERT_EQ(Build(u"あいう"), QS_Success);
  ASSERT_EQ(dic.flags.back(), 0x200);
  ASSERT_EQ(Lengths(), (std::vector<uint16_t>{3}));
  EXPECT_EQ(list->GetHead()->mainWord->dicNo, 30);

  // A required length, or reconversion, keeps them.
  for (uint16_t mode : {uint16_t{0}, uint16_t{0x1000}}) {
    ASSERT_EQ(Build(u"あいう", mode ? 0 : 1, mode), QS_Success) << mode;
    for (uint16_t f : dic.flags) EXPECT_FALSE(f & 0x200) << mode;
    ASSERT_NE(list->GetHead(), nullptr);
    EXPECT_EQ(list->GetHead()->mainWord->m_nClass, kLxKanji);
    EXPECT_EQ(list->GetHead()->clsLen, 1);
  }
}

TEST_F(Lattice, TailsByModeAndSwitches) {
  dic.words[u"あい"] = {{u"愛", kLxNoun}};
  dic.words[u"かな"] = {{u"仮名", kLxNoun2}};
  // A clause may end before a kana that takes a voiced mark only where a word starts.
  for (std::u16string r : {u"を", u"っす", u"なり"}) dic.words[r] = {{r}};
  struct Case {
    const char16_t *text;
    uint16_t mode, cosw, lisw;
    std::vector<uint16_t> lengths;
  } cases[] = {
      {u"あいを、", 0, 1, 1, {3, 2}},
      {u"あいを、", 4, 1, 1, {2}},  // no tail longer than the word chain
      {u"かなっす", 0, 1, 1, {4, 2}},
      {u"かなっす", 0, 0, 1, {2}},  // colloquial ending off
      {u"かななり", 0, 1, 1, {4, 2}},
      {u"かななり", 0, 1, 0, {2}},  // classical ending off
  };
  for (const Case &c : cases) {
    Switch(2, c.cosw);
    Switch(3, c.lisw);
    ASSERT_EQ(Build(c.text, 0, c.mode), QS_Success);
    EXPECT_EQ(Lengths(), c.lengths) << "case " << (&c - cases) << " mode " << c.mode << " cosw "
                                    << c.cosw << " lisw " << c.lisw;
  }
}

TEST_F(Lattice, AFullWordPoolMakesCandidatesFromWhatFitted) {
  Make(384, 3);
  for (std::u16string r : {u"あ", u"あい", u"あいあ", u"あいあい", u"あいあいあ", u"あいあいあい"}) dic.words[r] = {{u"語"}};
  ASSERT_EQ(Build(u"あいあいあい"), QS_Success);
  EXPECT_EQ(list->GetWCount(), 3);
  EXPECT_EQ(Lengths(), (std::vector<uint16_t>{6, 5, 4}));
  list->Clear();
  EXPECT_EQ(list->GetWCount(), 0);
  EXPECT_EQ(list->GetCCount(), 0);
  // The cleared pool serves a new build whole, again and again.
  for (int again = 0; again < 2; ++again) {
    ASSERT_EQ(Build(u"あいあいあい"), QS_Success);
    EXPECT_EQ(list->GetWCount(), 3);
    EXPECT_EQ(Lengths(), (std::vector<uint16_t>{6, 5, 4}));
  }
}

TEST_F(Lattice, AFullClausePoolIsNoError) {
  Make(2, 512);
  for (std::u16string r : {u"あ", u"あい", u"あいあ", u"あいあい"}) dic.words[r] = {{u"語"}};
  ASSERT_EQ(Build(u"あいあい"), QS_Success);
  EXPECT_EQ(Lengths(), (std::vector<uint16_t>{4, 3}));
}

// What scoring a lattice beside another changes (its candidates' scores and usage matches,
// a merged word's front view, word flags) comes back as Create left it; nothing after a
// Clear.
TEST_F(Lattice, AKeptBuildComesBackAsCreateLeftIt) {
  dic.words[u"あ"] = {{u"亜", kLxKanji}, {u"阿", kLxKanji}, {u"吾", kLxKanji}};
  using Seen = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint32_t,
                          std::vector<uint32_t>>;
  auto state = [&] {
    std::vector<Seen> v;
    for (QClsCand *c = list->GetHead(); c; c = c->next) {
      std::vector<uint32_t> views;
      for (uint16_t i = 0; c->mainWord && i < c->mainWord->GetWordNum(); ++i) {
        uint16_t notation[65] = {};
        c->mainWord->GetHyoStr(notation, i);
        views.push_back(notation[0]);
      }
      v.emplace_back(c->clsLen, c->maxPairLen, c->kugiriScore, c->tangoScore, c->followScore, c->yoreiMatch,
                     c->yoreiOrigin, c->yoreiBonus, c->mainWord ? c->mainWord->gFlags2 : 0, views);
    }
    return v;
  };
  ASSERT_EQ(Build(u"あいう", 1), QS_Success);
  const std::vector<Seen> built = state();
  ASSERT_FALSE(built.empty());
  QWordInfo *merged = list->GetHead()->mainWord;
  ASSERT_NE(merged, nullptr);
  ASSERT_EQ(merged->GetWordNum(), 3);
  EXPECT_FALSE(list->RestoreBuilt());  // nothing kept yet

  list->KeepBuilt();
  for (QClsCand *c = list->GetHead(); c; c = c->next) {
    c->kugiriScore = c->tangoScore = c->followScore = 9;
    c->yoreiMatch = c->yoreiOrigin = 0x101;
    c->maxPairLen = 7;
    c->yoreiBonus = 3;
  }
  merged->SwapWord(0, 2);
  merged->gFlags2 |= 1u << 24;
  ASSERT_NE(state(), built);
  EXPECT_TRUE(list->RestoreBuilt());
  EXPECT_EQ(state(), built);
  EXPECT_TRUE(list->RestoreBuilt());  // again: the same
  EXPECT_EQ(state(), built);

  list->Clear();
  EXPECT_FALSE(list->RestoreBuilt());
}

TEST_F(Lattice, ARequiredLengthKeepsLongerTailsOnlyWhenTheirFirstClauseEndsThere) {
  dic.words[u"あい"] = {{u"愛", kLxNoun}};
  dic.words[u"およ"] = {{u"泳", kLxGa5}};
  constexpr uint16_t kSemiVoiced = 0x0100;  // た゜ typed for だ
  struct Case {
    const char16_t *text;
    uint16_t fix, correct;
    std::vector<uint16_t> lengths;
    uint8_t headDic;
  } cases[] = {
      {u"あいをよ", 0, 0, {4, 3}, 1},
      {u"あいをよ", 3, 0, {4, 3}, 1},  // よ starts a clause where the required length ends
      {u"あいをよ", 2, 0, {2}, 1},
      {u"あいをは", 3, 0, {3}, 1},     // one clause of 4: gone
      {u"およいだよ", 4, 0, {5, 4, 4}, 1},  // だ ends a sentence or qualifies: two tails
      // On the corrected reading (およいだよ) the same tails exist; free, they are kept...
      {u"およいた゜よ", 0, kSemiVoiced, {6, 5, 5}, 1},
      // ...but never with a required length: nothing is left, and unknown words take over.
      {u"およいた゜よ", 4, kSemiVoiced, {4}, 30},
  };
  for (const Case &c : cases) {
    const std::u16string text(c.text);
    ASSERT_EQ(Build(text, c.fix, 0, c.correct), QS_Success) << (&c - cases);
    EXPECT_EQ(Lengths(), c.lengths) << "case " << (&c - cases);
    ASSERT_NE(list->GetHead(), nullptr) << (&c - cases);
    EXPECT_EQ(list->GetHead()->mainWord->dicNo, c.headDic) << (&c - cases);
  }
}

// How the lattice relies on the reading model: word searches stop at a stop or comma and at
// text that is no reading; in mode 2 a longer key, on the typed or the corrected reading or
// among the suppressed words, interrupts the build; Shift moves the reading to the front.
// A build asks the analysis for the tails of many stems, more than it keeps at once: every
// candidate still carries a tail that the analysis gives for its own stem, and building the
// same text again makes the same candidates.
TEST_F(Lattice, EveryCandidateTakesTheTailsOfItsOwnStem) {
  const std::u16string text = u"あいあいあいあいあいあいを";
  for (size_t n = 1; n < text.size(); ++n)
    dic.words[text.substr(0, n)] = {{u"語", kLxNoun}, {u"話", kLxNoun2}, {u"泳", kLxGa5}};
  using Tail = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>;
  auto key = [](const QTRMINF &t) {
    return Tail{t.m_nEnd, t.m_nFlags, t.m_nCost, t.m_nPart, t.m_nRight, t.m_nKaku, t.m_nForm, t.m_nHinBits};
  };
  auto candidates = [&] {
    std::vector<std::pair<std::tuple<uint16_t, uint16_t, uint16_t>, Tail>> v;
    for (QClsCand *c = list->GetHead(); c; c = c->next)
      v.push_back({{c->jriPrm.m_nLen, c->jriPrm.m_nKind, c->jriPrm.m_nHinshi}, key(c->trmInf)});
    return v;
  };
  Make(384, 512);
  ASSERT_EQ(Build(text), QS_Success);
  const auto first = candidates();
  ASSERT_GE(first.size(), 5u);
  std::set<std::tuple<uint16_t, uint16_t, uint16_t>> stems;
  for (QClsCand *c = list->GetHead(); c; c = c->next) {
    stems.insert({c->jriPrm.m_nLen, c->jriPrm.m_nKind, c->jriPrm.m_nHinshi});
    QTRMTBL own{};
    ASSERT_EQ(src->GetTrmTbl(0, &c->jriPrm, QFUZ_NONE, &own), QS_Success);
    bool found = false;
    for (uint16_t i = 0; i < own.m_nCount && !found; ++i) found = key(own.m_Inf[i]) == key(c->trmInf);
    EXPECT_TRUE(found) << "stem " << c->jriPrm.m_nLen << "/" << c->jriPrm.m_nKind << "/" << c->jriPrm.m_nHinshi
                       << " end " << c->trmInf.m_nEnd;
  }
  EXPECT_GE(stems.size(), 3u);
  ASSERT_EQ(Build(text), QS_Success);
  EXPECT_EQ(candidates(), first);
}

TEST_F(Lattice, ReadingModelKeysModeTwoAndShift) {
  dic.words[u"あい"] = {{u"愛"}};
  dic.words[u"あい、う"] = {{u"X"}};
  dic.words[u"あい漢"] = {{u"Y"}};
  dic.words[u"およ"] = {{u"泳", kLxGa5}};
  struct KeyCase {
    const char16_t *text;
    std::u16string key;
    std::vector<uint16_t> lengths;
  } keyCases[] = {
      {u"あい、う", u"あい", {2}},
      {u"あい漢", u"あい", {2}},
  };
  for (const KeyCase &c : keyCases) {
    ASSERT_EQ(Build(c.text), QS_Success);
    ASSERT_FALSE(dic.keys.empty());
    EXPECT_EQ(dic.keys.front(), c.key);
    EXPECT_EQ(Lengths(), c.lengths) << c.key.size();
  }

  // Mode 2 ends the build with 213 (the open end reaches the tails too); a longer key stops
  // it before the word search of that reading runs.
  struct ModeCase {
    const char16_t *text;
    uint16_t correct;
    std::u16string longer, longerUser;
    std::vector<std::u16string> keys;
  } modeCases[] = {
      {u"あいを", 0, u"", u"", {u"あいを"}},
      {u"あいを", 0, u"あいを", u"", {}},
      {u"あいを", 0, u"", u"あいを", {}},  // among the suppressed words
      {u"およいた゜よ", 0x0100, u"", u"", {u"およいた゜よ", u"およいだよ"}},
      // On the corrected reading: the first search (punctuation) stops there already.
      {u"およいた゜よ", 0x0100, u"およいだよ", u"", {}},
  };
  for (const ModeCase &c : modeCases) {
    dic.longer = c.longer;
    dic.longerUser = c.longerUser;
    EXPECT_EQ(Build(c.text, 0, 2, c.correct), QS_Incomplete);
    EXPECT_EQ(dic.keys, c.keys) << c.longer.size() << " " << c.longerUser.size();
    if (c.correct) {
      EXPECT_EQ(src->GetCorrectPtr(0)[src->GetCorrectA()], 1);  // more input follows
    }
  }
  dic.longer.clear();
  dic.longerUser.clear();

  // A lattice built at 2, and one built at 0 after shifting the reading by 2, agree.
  ASSERT_EQ(Build(u"かなあいを"), QS_Success);
  list->Clear();
  ASSERT_EQ(list->Create(src.get(), 2, 0), QS_Success);
  const std::vector<uint16_t> at2 = Lengths();
  ASSERT_FALSE(at2.empty());
  list->Clear();
  list->Shift(2);
  EXPECT_EQ(list->GetPos(), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(src->GetPtr(0)), src->GetLength()), u"あいを");
  ASSERT_EQ(list->Create(src.get(), 0, 0), QS_Success);
  EXPECT_EQ(Lengths(), at2);
}

}  // namespace
