// Crash safety of the stores at every write of a long series of updates: an expert
// dictionary in a trie whose blocks split several times, and a user dictionary of small
// blocks whose index spans several disk sectors. Before each call of the series the file is
// kept; the call is then repeated on that file once for every write it makes, the write
// failing (cleanly, or torn after half its bytes) with every later write failing too, as
// when the process dies there. Reopened, the file holds every word stored before the call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dict_fixture.h"
#include "qelfault.h"
#include "qelrec.h"
#include "crash_sample.h"

using namespace dicttest;

namespace t_base_store_crash_test {

struct StoreWord {
  std::u16string reading, notation;
  uint32_t id;
  Bytes rec;
};

std::set<uint32_t> Ids(QDictionary &dic, uint16_t kind, const std::u16string &key) {
  std::set<uint32_t> out;
  std::unique_ptr<QRecList> list(dic.FindRecords(kind, W(key)));
  for (QRecord *r = list ? list->GetFirst() : nullptr; r; r = r->GetNext()) out.insert(r->GetWordId() & 0xFFFFFF);
  return out;
}

uint16_t IndexCount(const Bytes &file) { return uint16_t(file[146] << 8 | file[147]); }

// Readings of three kana that share their first one or two.
std::vector<std::u16string> Readings(char16_t first, int n) {
  const std::u16string s = u"あいうえおかきくけこさしすせそたちつてと";
  std::vector<std::u16string> out;
  for (char16_t a : s)
    for (char16_t b : s) {
      if (int(out.size()) == n) return out;
      out.push_back(std::u16string{first, a, b});
    }
  return out;
}

// The series: a call per word (after the base words), each checked after a crash at each
// of its writes against the words stored before it.
template <class Dic>
void EveryWriteOfTheSeries(const std::string &base, const std::vector<StoreWord> &words, size_t baseCount,
                           QELStatus (*add)(Dic &, const StoreWord &),
                           void (*check)(const std::string &path, const std::vector<StoreWord> &words, size_t stored,
                                         size_t crashed, const std::string &what),
                           uint32_t *totalWrites) {
  Dir dir;
  const std::string path = dir.Path("run.dic");
  std::vector<Bytes> before;  // the file before each call
  {
    WriteFile(path, ReadFile(base));
    Dic dic(path.c_str());
    ASSERT_EQ(0u, dic.GetStatus());
    for (size_t i = baseCount; i < words.size(); ++i) {
      before.push_back(ReadFile(path));
      ASSERT_EQ(QS_Success, add(dic, words[i])) << i;
    }
  }
  *totalWrites = 0;
  for (size_t i = baseCount; i < words.size(); ++i) {
    const Bytes &start = before[i - baseCount];
    uint32_t writes;
    {
      WriteFile(path, start);
      Dic dic(path.c_str());
      QFaultScope scope;
      ASSERT_EQ(QS_Success, add(dic, words[i]));
      writes = QFaultCalls(QFaultWrite);
    }
    *totalWrites += writes;
    for (uint32_t flags : {QFaultSticky, QFaultSticky | QFaultTorn}) {
      for (uint32_t k : ZvCrashPointSample(writes)) {
        WriteFile(path, start);
        {
          Dic dic(path.c_str());
          ASSERT_EQ(0u, dic.GetStatus());
          QFaultScope scope;
          QFaultArm(QFaultWrite, k, flags);
          EXPECT_NE(QS_Success, add(dic, words[i]));
        }
        check(path, words, i, i,
              "word " + std::to_string(i) + (flags & QFaultTorn ? " torn" : " failed") + " write " +
                  std::to_string(k));
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// ---- expert dictionary (trie)

class TrieCrash : public ::testing::Test {
 protected:
  static QELStatus Add(QDictionary &dic, const StoreWord &w) {
    return dic.AddRecord(W(w.reading), w.rec.data(), int(w.rec.size()));
  }
  static void Check(const std::string &path, const std::vector<StoreWord> &words, size_t stored, size_t crashed,
                    const std::string &what) {
    QDictionary dic(path.c_str());
    ASSERT_EQ(0u, dic.GetStatus()) << what;
    std::set<uint32_t> want;
    for (size_t j = 0; j < stored; ++j) {
      want.insert(words[j].id);
      EXPECT_TRUE(Ids(dic, 1, words[j].reading).count(words[j].id)) << what << ": word " << j;
    }
    // The ordered walk over every block finds exactly these (and maybe the crashed word).
    std::set<uint32_t> all = Ids(dic, 2, u"か");
    all.erase(words[crashed].id);
    EXPECT_EQ(want, all) << what;
  }
};

TEST_F(TrieCrash, EveryWriteOfSplittingAdditionsKeepsTheWordsBeforeIt) {
  Dir dir;
  std::vector<StoreWord> words;
  const Bytes comment = CommentItem(u"説明の文字列");
  uint32_t id = 0x100;
  for (const std::u16string &r : Readings(u'か', 330)) {
    StoreWord w{r, {char16_t(0x4E00 + id % 2000), char16_t(0x5B57)}, id, {}};
    w.rec = WordRecord(w.notation, id, 1, 0x21, comment);
    words.push_back(w);
    id += 0x10;
  }
  // The base: every third reading; the series adds the others, in an order that splits the
  // blocks at several places, and a second word under some base readings.
  std::vector<StoreWord> ordered, series;
  for (size_t i = 0; i < words.size(); ++i) (i % 3 == 0 ? ordered : series).push_back(words[i]);
  const size_t baseCount = ordered.size();
  for (size_t i = 0; i < series.size(); ++i) {
    ordered.push_back(series[(i * 7) % series.size()]);
    if (i % 25 == 0) {
      StoreWord extra = ordered[i % baseCount];
      extra.id = id;
      extra.notation.assign(1, u'別');
      extra.rec = WordRecord(extra.notation, id, 1, 0x21, comment);
      id += 0x10;
      ordered.push_back(extra);
    }
  }
  std::vector<Word> baseWords;
  for (size_t i = 0; i < baseCount; ++i) baseWords.push_back({ordered[i].reading, ordered[i].notation, ordered[i].id});
  const std::string base = dir.Path("expert.dic");
  ASSERT_EQ(QS_Success, BuildDic(base, QDT_Expert, QKC_TRIE_YMS, baseWords));
  const uint16_t blocksBefore = IndexCount(ReadFile(base));

  uint32_t writes = 0;
  EveryWriteOfTheSeries<QDictionary>(base, ordered, baseCount, &Add, &Check, &writes);
  EXPECT_GT(writes, 1000u);
  // The series split the blocks several times.
  Dir check;
  const std::string path = check.Path("all.dic");
  WriteFile(path, ReadFile(base));
  {
    QDictionary dic(path.c_str());
    for (size_t i = baseCount; i < ordered.size(); ++i) ASSERT_EQ(QS_Success, Add(dic, ordered[i]));
  }
  EXPECT_GE(IndexCount(ReadFile(path)), blocksBefore + 3);
}

// ---- user dictionary of small blocks

class UserCrash : public ::testing::Test {
 protected:
  static QELStatus Add(QUserDic &dic, const StoreWord &w) {
    Bytes key = KeyBytes(w.reading, 0);
    key.push_back(0);
    return dic.AddWord(key.data(), w.rec.data(), int(w.rec.size()), 1);
  }
  static void Check(const std::string &path, const std::vector<StoreWord> &words, size_t stored, size_t,
                    const std::string &what) {
    QUserDic dic(path.c_str());
    ASSERT_EQ(0u, dic.GetStatus()) << what;
    EXPECT_EQ(QS_Success, dic.CheckIndex()) << what;
    for (size_t j = 0; j < stored; ++j) {
      const StoreWord &w = words[j];
      EXPECT_FALSE(Ids(dic, 1, w.reading).empty()) << what << ": word " << j;
      EXPECT_FALSE(Ids(dic, 0x8001, w.notation).empty()) << what << ": word " << j;
    }
  }
};

TEST_F(UserCrash, EveryWriteWithAnIndexOfSeveralSectorsKeepsTheWordsBeforeIt) {
  Dir dir;
  std::vector<StoreWord> words;
  uint32_t id = 0x10;
  std::vector<std::u16string> rs;
  for (char16_t first : std::u16string(u"さたなは"))
    for (const std::u16string &r : Readings(first, 400)) rs.push_back(r);
  for (size_t i = 0; i < rs.size(); ++i) {
    StoreWord w{rs[i], {char16_t(0x4E00 + i), char16_t(0x6F22 + i % 7)}, id, {}};
    w.rec = WordRecord(w.notation, id);
    words.push_back(w);
    id += 0x10;
  }
  // The base holds most words; the series adds readings spread over the whole index.
  std::vector<StoreWord> ordered, series;
  for (size_t i = 0; i < words.size(); ++i) (i % 40 == 7 ? series : ordered).push_back(words[i]);
  const size_t baseCount = ordered.size();
  for (size_t i = 0; i < series.size(); ++i) ordered.push_back(series[(i * 13) % series.size()]);
  const std::string base = dir.Path("user.dic");
  {
    QDictionary dic(base.c_str(), QDT_User);
    ASSERT_EQ(0u, dic.GetStatus());
    uint16_t bs = 512;
    ASSERT_EQ(QS_Success, dic.SetProperty(QDP_BlockSize, &bs, 2));
    std::vector<StoreWord> sorted(ordered.begin(), ordered.begin() + long(baseCount));
    std::sort(sorted.begin(), sorted.end(), [](const StoreWord &a, const StoreWord &b) {
      return KeyBytes(a.reading, 0) < KeyBytes(b.reading, 0);
    });
    for (const StoreWord &w : sorted) {
      Bytes key = KeyBytes(w.reading, 0), data;
      key.push_back(0);
      PutV16(data, uint16_t(w.rec.size()));
      data.insert(data.end(), w.rec.begin(), w.rec.end());
      ASSERT_EQ(QS_Success, dic.AddRecords(key.data(), data.data(), int(data.size())));
    }
    ASSERT_EQ(QS_Success, dic.Finish());
  }
  // Each index takes more than two sectors (512 bytes hold 25 elements).
  ASSERT_GT(IndexCount(ReadFile(base)), 2 * 2 * 25);
  uint32_t writes = 0;
  EveryWriteOfTheSeries<QUserDic>(base, ordered, baseCount, &Add, &Check, &writes);
  EXPECT_GT(writes, 100u);
}



// A build that dies half-way leaves its temporary files; the next open of the dictionary
// for writing removes them, and only them.
TEST(SaveLeftovers, CrashedBuildLeavesNoTemporaryFileAfterTheNextOpenForWriting) {
  Dir dir;
  const std::string path = dir.Path("user.dic");
  ASSERT_EQ(QS_Success, BuildUserDic(path));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A rebuild of the same file, and of a main dictionary beside it, then the process dies.
    QDictionary rebuild(path.c_str(), QDT_User);
    QDictionary main(dir.Path("main.dic").c_str(), QDT_Main);
    if (rebuild.GetStatus() || main.GetStatus()) _exit(2);
    Bytes key = KeyBytes(u"かい", 0), rec = WordRecord(u"会", 0x10), data;
    key.push_back(0);
    PutV16(data, uint16_t(rec.size()));
    data.insert(data.end(), rec.begin(), rec.end());
    rebuild.AddRecords(key.data(), data.data(), int(data.size()));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto names = [&] {
    std::vector<std::string> v = dir.List();
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<std::string> left;
  for (const std::string &n : names())
    if (n != "user.dic") left.push_back(n);
  // user.dic.XXXXXX, @body.XXXXXX twice, main.dic.XXXXXX, @owt.XXXXXX.
  ASSERT_EQ(5u, left.size());
  // The crash happened before this process started: their times say so.
  const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  for (const std::string &n : left) ASSERT_EQ(0, utimensat(AT_FDCWD, dir.Path(n).c_str(), old, 0));
  // Files that are not leftovers: the user's own, and a save still running.
  for (const char *n : {"user.dic.bak", "notes.ABC123", "@body.ABC12", "@body.ABC1234"}) {
    WriteFile(dir.Path(n), Bytes{1});
    ASSERT_EQ(0, utimensat(AT_FDCWD, dir.Path(n).c_str(), old, 0));
  }
  WriteFile(dir.Path("@owt.Zz9876"), Bytes{1});  // changed after this process started
  {
    QUserDic dic(path.c_str());
    ASSERT_EQ(0u, dic.GetStatus());
  }
  // The main dictionary's own leftover goes when that dictionary is opened for writing.
  std::vector<std::string> want = {"@body.ABC1234", "@body.ABC12", "@owt.Zz9876", "notes.ABC123", "user.dic",
                                   "user.dic.bak"};
  for (const std::string &n : left)
    if (n.rfind("main.dic.", 0) == 0) want.push_back(n);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, names());
}

}  // namespace
