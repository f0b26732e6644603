// Katakana loanword candidates against a small main dictionary held by the engine-wide
// registry.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../base/tests/dict_fixture.h"
#include "qelkatadic.h"
#include "qelrec.h"
#include "qelshareif.h"
#include "qelvdrec.h"

namespace t_special_kata_dic_test {

using dicttest::Bytes;
using dicttest::Dir;
using dicttest::W;

// A main-dictionary record whose notation is a one-byte code (0 hiragana, 1 katakana).
Bytes ShortRecord(uint8_t code, uint32_t id) {
  // The id is stored as three bytes, high byte first, so anything above 24 bits is lost: 0x100
  // becomes 00 01 00. The top byte of a word id therefore stays free, and Cands relies on that to
  // tell made candidates from stored words.
  return Bytes{1, code, static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
               0x80, 0x01, 0x30};
}

struct Word {
  std::u16string reading;
  uint8_t code;
};

// The main dictionary: katakana words, and one hiragana word.
const Word kWords[] = {
    {u"こんぴゅーたー", 1}, {u"とっぷ", 1},     {u"ゔぁいおりん", 1}, {u"ばいおりん", 1},
    {u"こーひー", 1},       {u"ういんどう", 1}, {u"らーめん", 0},
};

// Writes the file that every test then opens. The key code is set and both fixed tables are added
// before any record, and the first status other than 0 ends the build and is returned, so
// SetUpTestSuite sees where it stopped.
QELStatus BuildMain(const Dir &dir, const std::string &path) {
  const std::string gai = dir.Path("gainen.src"), gaku = dir.Path("gakunen.src");
  if (QELStatus st = dicttest::MakeTableSources(gai, gaku)) return st;
  QDictionary dic(path.c_str(), QDT_Main);
  if (dic.GetStatus()) return static_cast<QELStatus>(dic.GetStatus());
  // The same code is given to the dictionary and to KeyBytes below. If the two differed, the
  // stored keys would not be in the encoding that the dictionary searches with.
  const uint8_t code = QKC_TRIE_YMS;
  QELStatus st = dic.SetProperty(QDP_KeyCode, &code, 1);
  if (!st) st = dic.AddFixData(1, gai.c_str());
  if (!st) st = dic.AddFixData(3, gaku.c_str());
  if (st) return st;
  // Sorted by BytesLess, so records are added in key order and not in the order of kWords. Words
  // sharing a reading would have their records joined under one key.
  std::map<Bytes, Bytes, dicttest::BytesLess> entries;
  uint32_t id = 0x100;
  for (const Word &w : kWords) {
    Bytes rec = ShortRecord(w.code, id++);
    // The first use of a key creates an empty entry. Each record is then appended behind its own
    // length, the same shape that Put builds for a list.
    Bytes &data = entries[dicttest::KeyBytes(w.reading, code)];
    dicttest::PutV16(data, static_cast<uint16_t>(rec.size()));
    data.insert(data.end(), rec.begin(), rec.end());
  }
  for (auto &[key, data] : entries) {
    // Map keys are const, so a copy takes the closing 0. AddRecords receives no key length and
    // needs the 0 to find the end.
    Bytes k = key;
    k.push_back(0);
    if ((st = dic.AddRecords(k.data(), data.data(), static_cast<int>(data.size())))) return st;
  }
  return dic.Finish();
}

std::string U8(const std::u16string &s) {
  Bytes b = dicttest::KeyBytes(s, 9);
  return std::string(b.begin(), b.end());
}

// covered counts UTF-16 units of the typed reading, and code is the first notation byte (0
// hiragana, 1 katakana). Equality and the stream operator let EXPECT_EQ compare and print whole
// vectors.
struct Cand {
  int covered;
  int code;
  bool operator==(const Cand &o) const { return covered == o.covered && code == o.code; }
};

std::ostream &operator<<(std::ostream &os, const Cand &c) { return os << "{" << c.covered << "," << c.code << "}"; }

// Keeps list order but only takes records whose word id has VDIC_KANA in its top byte. Records
// from Put have id 0x200, whose top byte is 0, so they never show up in the expected candidates.
std::vector<Cand> Cands(const QRecList &list) {
  std::vector<Cand> out;
  for (QRecord *r = list.GetFirst(); r; r = r->GetNext())
    if (r->GetWordId() >> 24 == VDIC_KANA) out.push_back({r->GetKeyLen(), r->GetHyoki()[0]});
  return out;
}

// The engine-wide registry as the katakana dictionary sees it: one main dictionary.
class MainOnly final : public QShareMgrIf {
 public:
  // Takes ownership of main. GetObjectMainDic only lends the pointer, which is valid as long as
  // this object lives.
  explicit MainOnly(QDictionary *main) : m_main(main) {}
  QDictionary *GetObjectMainDic() const override { return m_main.get(); }

 private:
  std::unique_ptr<QDictionary> m_main;
};

// The dictionary file is built once for the suite, while the dictionary object, the registry and
// kata are new for each test, so no state passes from one test to the next.
class KatakanaDic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new Dir;
    path = dir->Path("main.dic");
    ASSERT_EQ(BuildMain(*dir, path), QS_Success);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    QDictionary *main = new QDictionary(path.c_str());
    ASSERT_EQ(main->GetStatus(), 0u);
    mgr = std::make_unique<MainOnly>(main);
    // The global only borrows the registry; mgr owns it. TearDown clears the global before the
    // fixture's members are destroyed, so it never points at a dead object.
    g_ShareMgrIf = mgr.get();
  }
  void TearDown() override { g_ShareMgrIf = nullptr; }

  // The list a reading search leaves: the key and the records the test puts there.
  static void Start(QRecList &list, const std::u16string &typed) {
    ASSERT_EQ(list.Initialize(3, W(typed), static_cast<uint16_t>(typed.size())), QS_Success);
  }
  // Plays the part of a word found earlier by the reading search: one record that covers the first
  // covered characters of the typed key. Start must have run on the list first.
  static void Put(QRecList &list, int covered, uint8_t code) {
    Bytes rec = ShortRecord(code, 0x200);
    Bytes entry;
    dicttest::PutV16(entry, static_cast<uint16_t>(rec.size()));
    entry.insert(entry.end(), rec.begin(), rec.end());
    ASSERT_EQ(list.AddDataW(1, static_cast<uint16_t>(covered), entry.data(), static_cast<uint16_t>(entry.size())),
              QS_Success);
  }

  static Dir *dir;
  static std::string path;
  std::unique_ptr<MainOnly> mgr;
  QKatakanaDic kata;
};

Dir *KatakanaDic::dir = nullptr;
std::string KatakanaDic::path;

TEST_F(KatakanaDic, OmittedTrailingLongVowelCoversTheWholeReading) {
  QRecList list;
  Start(list, u"こんぴゅーた");
  // こんぴゅーたー in the dictionary is a longer key.
  EXPECT_EQ(kata.FindRecords(&list), QS_LongerKey);
  // The candidate covers the 6 typed characters, not the 7 of the dictionary key. The assertion
  // also guards the use of GetFirst below.
  ASSERT_EQ(Cands(list), (std::vector<Cand>{{6, 1}}));
  QRecord *r = list.GetFirst();
  EXPECT_EQ(r->GetWordId(), uint32_t(VDIC_KANA) << 24 | 0x10);
  EXPECT_EQ(r->GetFlags(), 0x4000);
  EXPECT_EQ(r->GetGrmInfo(), 0x30);
  uint16_t text[16];
  int n = r->HyokiToWcs(text, 16);
  EXPECT_EQ(dicttest::S(text, n), u"コンピュータ");
}

TEST_F(KatakanaDic, VariantsOfTheTypedReading) {
  struct Case {
    const char16_t *typed;
    QELStatus status;
    std::vector<Cand> cands;
    const char16_t *notation;  // of the first candidate
  } cases[] = {
      {u"ばいおりん", QS_LongerKey, {{5, 1}}, u"バイオリン"},        // ヴァイオリン found
      {u"ゔぁいおりん", QS_LongerKey, {{6, 1}}, u"ヴァイオリン"},    // バイオリン found
      {u"ばいおりん〜", QS_LongerKey, {{5, 1}}, u"バイオリン"},      // 〜 has no reading code
      {u"こ\u2212ひ\u2212", QS_Success, {{4, 1}}, u"コ\u2212ヒ\u2212"},  // minus signs
      {u"こ\uFF0Dひー", QS_Success, {{4, 1}}, u"コ\uFF0Dヒー"},
      {u"ら〜めん", QS_Success, {{4, 0}}, u"ら〜めん"},               // a hiragana word
      {u"こーーひー", QS_Success, {{5, 1}}, u"コーーヒー"},           // a repeated long vowel
      {u"うぃんどー", QS_Success, {{5, 1}}, u"ウィンドー"},           // ウインドウ found
      {u"こーひーを", QS_LongerKey, {{3, 1}}, u"コーヒ"},             // こーひ + ー is a word
      {u"さくら", QS_NotFound, {}, nullptr},
  };
  // Each row gets a fresh list, because candidates are added to the list passed in and would
  // otherwise mix with those of the row before.
  for (const Case &c : cases) {
    QRecList list;
    Start(list, c.typed);
    EXPECT_EQ(kata.FindRecords(&list), c.status) << U8(c.typed);
    EXPECT_EQ(Cands(list), c.cands) << U8(c.typed);
    if (c.notation && list.GetFirst()) {
      // The text is made from the typed characters, not from the word that matched: うぃんどー matches
      // ういんどう yet reads ウィンドー, and typed minus signs stay minus signs.
      uint16_t text[16];
      int n = list.GetFirst()->HyokiToWcs(text, 16);
      EXPECT_EQ(dicttest::S(text, n), c.notation);
    }
  }
}

TEST_F(KatakanaDic, WordsAlreadyInTheListDecide) {
  // トップ for とっぷ (katakana only): the plural gets a candidate.
  QRecList list;
  // The word put in covers とっぷ, 3 of the 4 typed characters. The expected candidate covers all 4,
  // so the final す is taken in.
  Start(list, u"とっぷす");
  Put(list, 3, 1);
  EXPECT_EQ(kata.FindRecords(&list), QS_Success);
  EXPECT_EQ(Cands(list), (std::vector<Cand>{{4, 1}}));
  // A hiragana notation at 3 as well: none.
  QRecList both;
  Start(both, u"とっぷす");
  Put(both, 3, 1);
  Put(both, 3, 0);
  EXPECT_EQ(kata.FindRecords(&both), QS_NotFound);
  EXPECT_TRUE(Cands(both).empty());
  // The typed length already has a katakana notation: the variant adds nothing there.
  QRecList known;
  Start(known, u"ばいおりん");
  Put(known, 5, 1);
  kata.FindRecords(&known);
  EXPECT_TRUE(Cands(known).empty());
}

TEST_F(KatakanaDic, ReadingsThatCannotBeLoanwords) {
  // The last two contain こーひー, a word of the dictionary, but not at the start. They show that the
  // search does not skip leading characters to reach a word.
  for (const char16_t *typed : {u"んぴゅーた", u"ーひー", u"っぷす", u"ABC", u"、こーひー", u"1こーひー"}) {
    QRecList list;
    Start(list, typed);
    EXPECT_EQ(kata.FindRecords(&list), QS_NotFound);
    EXPECT_EQ(list.GetCount(), 0u);
  }
  QRecList empty;
  EXPECT_EQ(kata.FindRecords(&empty), QS_NotFound);
  EXPECT_EQ(kata.FindRecords(nullptr), QS_NotFound);
}

TEST_F(KatakanaDic, WithoutAMainDictionaryOnlyTheListIsRead) {
  // Undoes what SetUp installed. The first reading needs the dictionary and finds nothing; the
  // second gets its candidate from the word already in the list, so a missing registry does not
  // stop that step.
  g_ShareMgrIf = nullptr;
  QRecList list;
  Start(list, u"こんぴゅーた");
  EXPECT_EQ(kata.FindRecords(&list), QS_NotFound);
  QRecList top;
  Start(top, u"とっぷす");
  Put(top, 3, 1);
  EXPECT_EQ(kata.FindRecords(&top), QS_Success);
  EXPECT_EQ(Cands(top), (std::vector<Cand>{{4, 1}}));
}

}  // namespace
