// Conflict versions beside a user dictionary: replace, merge, cancel, unreadable versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "LXConflictResolver.h"
#include "LXEngine.h"
#include "LXImportSupport.h"
#include "LXSupport.h"
#include "QELDicMgr.h"
#include "ZvRunLoop.h"
#include "lx_testutil.h"

namespace lx_conflict_test {

using lxtest::readFile;
using lxtest::TempDir;
using lxtest::W;
using lxtest::writeFile;

// The least a resolver needs from a document: operations run on the document's own queue,
// dictionaries open straight from their path, and ended counts how often the resolver reported its
// end.
class TestDocument : public LXConflictDocument {
 public:
  explicit TestDocument(std::string path) : m_path(std::move(path)) {}
  std::string fileURL() const override { return m_path; }
  void addOperation(std::shared_ptr<LXOperation> operation) override { m_queue.addOperation(std::move(operation)); }
  std::shared_ptr<LXDictionary> dictionaryForRegisterToURL(const std::string &url) override {
    return LXUserDictionary::create(url);
  }
  void conflictResolverDidEnd(LXConflictResolver &) override { ++ended; }
  int ended = 0;

 private:
  std::string m_path;
  LXOperationQueue m_queue;
};

struct Word {
  uint32_t type;
  std::u16string yomi, hyoki, hinshi, comment;
};

// Returns void because ASSERT_NE leaves the function with a bare return. A failure there ends this
// helper only, and the calling test goes on.
void MakeDictionary(const std::string &path, const std::vector<Word> &words) {
  QDictionary *dic = QDMCreateDictionary(path.c_str(), 2);
  ASSERT_NE(dic, nullptr);
  for (const Word &w : words)
    EXPECT_EQ(QDMRegisterWord2(dic, w.type, W(w.yomi), W(w.hyoki), W(w.hinshi), W(w.comment)), 0)
        << LXUTF8(w.hyoki);
  QDMCloseDictionary(dic);
}

// "type reading notation comment" of every word.
std::set<std::string> Words(const std::string &path) {
  // A set, so the order of records does not matter. A word without a comment keeps the trailing
  // space, as in "1 うめ 梅 ".
  std::set<std::string> out;
  auto d = LXUserDictionary::create(path);
  // A dictionary that cannot be opened gives the same empty set as one without words.
  if (!d) return out;
  auto e = d->recordEnumerator();
  while (auto r = e->nextObject())
    out.insert(std::to_string(r->type()) + " " + LXUTF8(r->yomi()) + " " + LXUTF8(r->hyoki()) + " " +
               LXUTF8(r->comment().value_or(u"")));
  d->close();
  return out;
}

class Conflict : public ::testing::Test {
 protected:
  // Each test starts from two user words: さくら with the comment "file", and うめ with an empty one.
  void SetUp() override {
    ZvRunLoop::main();
    LXEngineStartup();
    file = dir.path("u.nudic");
    MakeDictionary(file, {{1, u"さくら", u"桜", u"名詞", u"file"}, {1, u"うめ", u"梅", u"名詞", u""}});
  }
  // The path comes from ZvCloudConflictVersionPath, which is what makes the new dictionary turn up
  // in ZvCloudConflictVersions(file).
  std::string Version(unsigned n, const std::vector<Word> &words) {
    const std::string path = ZvCloudConflictVersionPath(file, n);
    MakeDictionary(path, words);
    return path;
  }
  // Gives a resolver whose sheet has begun, so versions() can be read at once. The pause is set to
  // 0 first to keep merges from waiting between versions. The resolver is handed the address of
  // doc, which therefore has to outlive it.
  std::shared_ptr<LXConflictResolver> Resolver(TestDocument &doc) {
    auto r = LXConflictResolver::create(&doc);
    r->setPauseAfterVersion(0);
    r->beginSheet();
    return r;
  }
  // The versions a new sheet lists (the sheet is cancelled again).
  size_t Listed(TestDocument &doc) {
    auto r = Resolver(doc);
    const size_t n = r->versions().size();
    r->cancel();
    return n;
  }
  TempDir dir;
  std::string file;
};

// Replacing with one version takes that version's words in place of the file's own and then drops
// every version, the unselected かえで one included.
TEST_F(Conflict, ReplaceLeavesTheVersionsWordsAndNoVersion) {
  Version(1, {{1, u"もみじ", u"紅葉", u"名詞", u""}});
  Version(2, {{1, u"かえで", u"楓", u"名詞", u""}});
  TestDocument doc(file);
  auto r = Resolver(doc);
  ASSERT_EQ(r->versions().size(), 2u);
  EXPECT_FALSE(r->valueForColumn("localizedModificationDate", 0).empty());
  r->replace();  // nothing selected
  EXPECT_EQ(r->beeps(), 1);
  // Several rows can be merged, but a replacement needs exactly one row, since the file can take
  // the contents of a single version.
  r->setSelectedRows({0, 1});
  EXPECT_TRUE(r->mergeEnabled());
  EXPECT_FALSE(r->replaceEnabled());
  r->setSelectedRows({0});
  ASSERT_TRUE(r->replaceEnabled());
  r->replace();
  EXPECT_EQ(doc.ended, 1);
  EXPECT_EQ(Words(file), (std::set<std::string>{"1 もみじ 紅葉 "}));
  EXPECT_TRUE(ZvCloudConflictVersions(file).empty());
}

// Of the version's five words just もみじ reaches the file.
TEST_F(Conflict, MergeAddsMissingUserWordsOnly) {
  // A missing word, an equal word with another comment, automatic, automatically suppressed and learnt automatic words.
  const std::string v = Version(1, {{1, u"もみじ", u"紅葉", u"名詞", u""},
              {1, u"さくら", u"桜", u"名詞", u"version"},
              {4, u"あさひ", u"朝日", u"名詞", u""},
              {8, u"ゆうひ", u"夕日", u"名詞", u""}, {0x1004, u"ひので", u"日の出", u"名詞", u""}});
  size_t automatic = 0;
  // Counts the words whose type is not exactly 1; the space test keeps a type such as 12 from
  // passing as 1. All three must really be stored in the version, or their absence after the merge
  // would prove nothing.
  for (const std::string &w : Words(v)) automatic += w[0] != '1' || w[1] != ' ';
  ASSERT_EQ(automatic, 3u);
  TestDocument doc(file);
  auto r = Resolver(doc);
  ASSERT_EQ(r->versions().size(), 1u);
  r->merge();  // nothing selected
  EXPECT_EQ(r->beeps(), 1);
  r->setSelectedRows({0});
  r->merge();
  // The merge is still under way when merge() returns, so the results may be checked only after
  // the wait below.
  EXPECT_TRUE(r->progress().isVisible());
  r->waitUntilMergeFinished();
  EXPECT_EQ(doc.ended, 1);
  EXPECT_FALSE(r->progress().isVisible());
  // さくら keeps the comment "file": a word equal but for its comment is neither overwritten nor
  // added a second time.
  EXPECT_EQ(Words(file), (std::set<std::string>{"1 さくら 桜 file", "1 うめ 梅 ", "1 もみじ 紅葉 "}));
  EXPECT_TRUE(ZvCloudConflictVersions(file).empty());
}

TEST_F(Conflict, CancelKeepsTheVersionsListed) {
  Version(1, {{1, u"もみじ", u"紅葉", u"名詞", u""}});
  TestDocument doc(file);
  bool cancelled = false;
  {
    // The block drops this resolver before Listed() begins another sheet on the same document.
    auto r = Resolver(doc);
    r->setCancelHandler([&](LXConflictResolver &) { cancelled = true; });
    r->cancel();
  }
  EXPECT_TRUE(cancelled);
  // Cancelling reports through the cancel handler and not through conflictResolverDidEnd, so the
  // count stays 0.
  EXPECT_EQ(doc.ended, 0);
  EXPECT_EQ(Listed(doc), 1u);
  EXPECT_EQ(Words(file).size(), 2u);
}

TEST_F(Conflict, AnUnreadableVersionStaysListed) {
  const std::string bad = ZvCloudConflictVersionPath(file, 1);
  // 1024 equal bytes form no dictionary, yet the version is listed like any other; it shows as
  // unreadable only when the merge tries it.
  writeFile(bad, std::string(1024, '\x5a'));
  Version(2, {{1, u"もみじ", u"紅葉", u"名詞", u""}});
  TestDocument doc(file);
  auto r = Resolver(doc);
  ASSERT_EQ(r->versions().size(), 2u);
  r->setSelectedRows({0, 1});
  r->merge();
  r->waitUntilMergeFinished();
  EXPECT_EQ(r->unreadableVersions(), std::vector<std::string>{bad});
  auto left = ZvCloudConflictVersions(file);
  // One bad version does not stop the merge: the readable one is merged and removed, the bad one
  // is kept for a later sheet.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].path, bad);
  EXPECT_EQ(Words(file).count("1 もみじ 紅葉 "), 1u);
  EXPECT_EQ(Listed(doc), 1u);
}

TEST_F(Conflict, IgnoreDropsTheVersionsAndKeepsTheFile) {
  Version(1, {{1, u"もみじ", u"紅葉", u"名詞", u""}});
  // The raw bytes are compared, so even a rewrite with the same words would fail.
  const std::string before = readFile(file);
  TestDocument doc(file);
  Resolver(doc)->ignore();
  EXPECT_EQ(doc.ended, 1);
  EXPECT_TRUE(ZvCloudConflictVersions(file).empty());
  EXPECT_EQ(readFile(file), before);
}

// A write the file coordination refuses (here it has no runtime folder to coordinate in)
// resolves nothing: the file and its versions stay, and the resolver says it was refused.
TEST_F(Conflict, ARefusedWriteKeepsTheFileAndTheVersions) {
  Version(1, {{1, u"もみじ", u"紅葉", u"名詞", u""}});
  const std::string before = readFile(file);
  TestDocument doc(file);
  const char *run = getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the string getenv returned. Afterwards run serves only to
  // tell whether the variable was set.
  const std::string saved = run ? run : "";
  setenv("XDG_RUNTIME_DIR", "not-absolute", 1);
  // Both commands can share one version because the refused replace leaves it in place for the
  // merge that follows.
  for (bool merging : {false, true}) {
    SCOPED_TRACE(merging ? "merge" : "replace");
    auto r = Resolver(doc);
    r->setSelectedRows({0});
    if (merging) {
      r->merge();
      r->waitUntilMergeFinished();
    } else {
      r->replace();
    }
    EXPECT_TRUE(r->wasRefused());
  }
  // A variable that was unset is removed again, as an empty value would not be the same state for
  // later tests.
  if (run) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  // A refused attempt still ends the resolver, once for the replace and once for the merge.
  EXPECT_EQ(doc.ended, 2);
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(ZvCloudConflictVersions(file).size(), 1u);
}

}  // namespace lx_conflict_test
