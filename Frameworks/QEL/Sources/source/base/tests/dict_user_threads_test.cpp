// User dictionary shared by threads: searches (exact, all prefixes, forward, the prefix
// check) and learning priorities on several threads while another thread registers words
// and learns. The registrations split and move the blocks around the words the searches look
// for; every search must see each key whole, never a block half rewritten or another
// thread's scratch.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dict_fixture.h"
#include "qellrn.h"
#include "qelrec.h"
#include "qelwordtray.h"

using namespace dicttest;

namespace t_base_dict_user_threads_test {

using Pair = std::pair<std::u16string, std::u16string>;  // key, notation

// The (key, notation) pairs a search through a caller's list finds, as the converter asks.
std::multiset<Pair> Find(QDictionary &dic, uint16_t kind, const std::u16string &key) {
  QRecList list;
  std::multiset<Pair> out;
  if (list.Initialize(kind, W(key), static_cast<uint16_t>(key.size())) != QS_Success) return out;
  dic.FindRecords(&list);
  for (QRecord *r = list.GetFirst(); r; r = r->GetNext())
    out.emplace(Field(r, QRI_Key, QRI_KeyLen), Field(r, QRI_Hyoki, QRI_HyokiLen));
  return out;
}

QELStatus AddWord(QUserDic &dic, const std::u16string &reading, const std::u16string &notation, uint32_t id) {
  const Bytes rec = WordRecord(notation, id, 1);
  QWordTray tray;
  QELStatus st = tray.SetRecord(W(reading), static_cast<int>(reading.size()), rec.data(), static_cast<int>(rec.size()));
  return st ? st : dic.AddWord(&tray, 1);
}

// A notation that tells its reading and number apart from every other word's.
std::u16string NotationOf(int i) { return {char16_t(0x4E00 + i % 900), char16_t(0x5E00 + i / 900), u'語'}; }

TEST(UserDicThreads, SearchesBesideRegistrationsSeeEveryKeyWhole) {
  Dir dir;
  const std::string path = dir.Path("user.dic");
  ASSERT_EQ(QS_Success, BuildUserDic(path));
  QUserDic dic(path.c_str());
  ASSERT_EQ(0u, dic.GetStatus());

  // Words present from the start: two to four kana without ん, two words a reading.
  static const char16_t kana[] = u"あいうかきくさしす";
  std::vector<std::u16string> readings;
  for (int a = 0; a < 9; ++a)
    for (int b = 0; b < 9; b += 2) {
      readings.push_back({kana[a], kana[b]});
      readings.push_back({kana[a], kana[b], kana[(a + b) % 9], kana[b]});
    }
  std::map<std::u16string, std::multiset<Pair>> stable;
  int n = 0;
  for (const std::u16string &r : readings)
    for (int k = 0; k < 2; ++k, ++n) {
      ASSERT_EQ(QS_Success, AddWord(dic, r, NotationOf(n), 0x10 * uint32_t(n + 1)));
      stable[r].emplace(r, NotationOf(n));
    }
  // What registration adds meanwhile: keys that sort right after the words above (their
  // readings with ん and more), many a key, so that blocks split and move.
  std::vector<std::pair<std::u16string, std::u16string>> later;
  std::map<std::u16string, std::set<std::u16string>> laterByKey;
  for (int i = 0; i < 700; ++i, ++n) {
    const std::u16string r = readings[size_t(i * 7) % readings.size()] + u"ん" + kana[i % 9];
    later.emplace_back(r, NotationOf(n));
    laterByKey[r].insert(NotationOf(n));
  }
  const QLrnInf learned(10, 0x2000010);

  const auto &want = stable;  // read by the threads: const access only
  const auto &wantLater = laterByKey;
  std::atomic<bool> done{false};
  std::atomic<int> searches{0};
  std::mutex failMutex;
  std::vector<std::string> failures;
  auto fail = [&](const std::string &what) {
    std::lock_guard<std::mutex> lock(failMutex);
    if (failures.size() < 10) failures.push_back(what);
  };
  auto reader = [&](size_t from) {
    for (size_t round = 0; !done || round < 2; ++round) {
      for (size_t j = 0; j < readings.size(); ++j) {
        const std::u16string &r = readings[(from + j) % readings.size()];
        if (Find(dic, 1, r) != want.at(r)) fail("exact search of a word present from the start");
        // Every stored prefix of the reading: the shorter reading and itself.
        std::multiset<Pair> prefixes = want.at(r);
        if (r.size() == 4) prefixes.insert(want.at(r.substr(0, 2)).begin(), want.at(r.substr(0, 2)).end());
        if (Find(dic, 3, r) != prefixes) fail("prefix search of a word present from the start");
        const QELStatus check = dic.FindCheck(3, W(r));
        if (check != QS_Success && check != QS_LongerKey) fail("prefix check answered " + std::to_string(check));
        // Registered meanwhile: whole records of words the writer registers, or none yet.
        for (const Pair &p : Find(dic, 2, r + u"ん")) {
          auto it = wantLater.find(p.first);
          if (it == wantLater.end() || !it->second.count(p.second)) fail("a torn record in a forward search");
        }
        const uint32_t priority = dic.GetPriority(10, 0x2000010);
        if (priority > 1) fail("learning priority " + std::to_string(priority));
        ++searches;
      }
    }
  };
  std::vector<std::thread> readers;
  for (size_t t = 0; t < 3; ++t) readers.emplace_back(reader, t * 31);
  std::thread writer([&] {
    for (size_t i = 0; i < later.size(); ++i) {
      if (AddWord(dic, later[i].first, later[i].second, 0x10 * uint32_t(readings.size() * 2 + i + 1)) != QS_Success)
        fail("registration " + std::to_string(i));
      if (i == later.size() / 2 && dic.LearnWord(&learned) != QS_Success) fail("learning");
    }
    done = true;
  });
  writer.join();
  for (std::thread &t : readers) t.join();
  for (const std::string &f : failures) ADD_FAILURE() << f;
  EXPECT_GT(searches.load(), 0);

  // Everything registered is there, by reading and by notation.
  for (const auto &[key, notations] : laterByKey) {
    std::multiset<Pair> want;
    for (const std::u16string &nt : notations) want.emplace(key, nt);
    EXPECT_EQ(want, Find(dic, 1, key));
  }
  EXPECT_EQ(1u, dic.GetPriority(10, 0x2000010));
  EXPECT_EQ(uint32_t(readings.size() * 2 + later.size()), dic.CountRecord());
}

}  // namespace t_base_dict_user_threads_test
