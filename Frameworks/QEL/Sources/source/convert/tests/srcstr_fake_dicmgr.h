// A dictionary manager double: word dictionaries as a map from reading to notations, with
// the answers the reading's searches rely on (212 when nothing is found, 211 when a longer
// key begins with the reading). It records what it was asked.
#ifndef SRCSTR_FAKE_DICMGR_H
#define SRCSTR_FAKE_DICMGR_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../base/tests/dic_fixture.h"
#include "qeldicmgr.h"

namespace srctest {

struct FakeWord {
  std::u16string hyoki;
  uint32_t id;
  uint8_t type = 1;
};

class FakeDicMgr : public QDicMgrIf {
 public:
  FakeDicMgr() { SetStatus(QS_Success); }

  std::map<std::u16string, std::vector<FakeWord>> yomi;   // reading dictionaries
  std::map<std::u16string, std::vector<FakeWord>> hyoki;  // notation index
  std::map<std::u16string, std::vector<FakeWord>> user;   // user dictionary
  std::vector<std::u16string> yomiSearches, hyokiSearches, checks;
  std::vector<uint16_t> lengths;

  QELStatus SearchByYomi(uint16_t, QRecList &list, uint16_t length) override {
    yomiSearches.push_back(Key(list));
    lengths.push_back(length);
    return Fill(yomi, list);
  }
  QELStatus SearchByHyoki(uint16_t, QRecList &list, uint16_t) override {
    hyokiSearches.push_back(Key(list));
    return Fill(hyoki, list);
  }
  QELStatus FindCheckByYomi(uint16_t, uint16_t, const uint16_t *reading, uint16_t length) override {
    std::u16string r(reinterpret_cast<const char16_t *>(reading), length);
    checks.push_back(r);
    for (const auto &[k, w] : yomi)
      if (k.size() > r.size() && k.compare(0, r.size(), r) == 0) return QS_LongerKey;
    return QS_Success;
  }
  QELStatus FindCheckUserDic(uint16_t, const uint16_t *key) override {
    std::u16string r(reinterpret_cast<const char16_t *>(key));
    for (const auto &[k, w] : user)
      if (k.size() > r.size() && k.compare(0, r.size(), r) == 0) return QS_LongerKey;
    return QS_Success;
  }
  QELStatus FindRecordsUserDic(QRecList &list) override { return Fill(user, list); }

 private:
  static std::u16string Key(QRecList &list) {
    return std::u16string(reinterpret_cast<const char16_t *>(list.GetKeyW()), list.GetKeyLen());
  }
  // Every dictionary key that begins the list's key, as a prefix search finds them.
  static QELStatus Fill(const std::map<std::u16string, std::vector<FakeWord>> &dic, QRecList &list) {
    const std::u16string key = Key(list);
    QELStatus st = QS_NotFound;
    for (const auto &[k, words] : dic) {
      if (k.size() > key.size() || key.compare(0, k.size(), k) != 0) continue;
      std::vector<Bytes> recs;
      for (const FakeWord &w : words) recs.push_back(Word(w.hyoki, w.id, w.type));
      Bytes e = Entry(recs);
      QELStatus a = list.AddDataW(1, static_cast<uint16_t>(k.size()), e.data(), static_cast<uint16_t>(e.size()));
      if (a) return a;
      st = QS_Success;
    }
    return st;
  }
};

}  // namespace srctest

#endif
