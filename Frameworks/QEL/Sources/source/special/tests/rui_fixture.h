// Synonym-dictionary fixtures: headword records and entries written in the file format,
// dictionaries of kinds 7 to 12 built by the engine's own creation path (key code 9 set
// through property 6 before any record), and a dictionary manager that mounts them and
// searches them as the engine's manager does.
#ifndef RUI_FIXTURE_H
#define RUI_FIXTURE_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../base/tests/dict_fixture.h"
#include "qeldicmgr.h"
#include "qelrui.h"

namespace ruitest {

using dicttest::Bytes;
using dicttest::PutV16;

struct Entry {
  uint8_t type = 1;
  std::u16string reading;  // written in Yms
  std::u16string notation;
  std::vector<uint16_t> hins;
};

struct Head {
  std::u16string reading;
  std::vector<uint16_t> hins;
  std::vector<Entry> entries;
};

inline Bytes Yms(const std::u16string &s) { return dicttest::KeyBytes(s, 7); }

inline void PutCodes(Bytes &out, const std::vector<uint16_t> &codes) {
  out.push_back(static_cast<uint8_t>(codes.size()));
  for (uint16_t c : codes) {
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c));
  }
}

inline Bytes EntryBytes(const Entry &e) {
  Bytes b{e.type};
  Bytes y = Yms(e.reading);
  PutV16(b, static_cast<uint16_t>(y.size()));
  b.insert(b.end(), y.begin(), y.end());
  PutV16(b, static_cast<uint16_t>(e.notation.size() * 2));
  for (char16_t c : e.notation) {
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
  PutCodes(b, e.hins);
  return b;
}

inline Bytes HeadBytes(const Head &h) {
  Bytes b;
  Bytes y = Yms(h.reading);
  PutV16(b, static_cast<uint16_t>(y.size()));
  b.insert(b.end(), y.begin(), y.end());
  PutCodes(b, h.hins);
  b.push_back(static_cast<uint8_t>(h.entries.size()));
  for (const Entry &e : h.entries) {
    Bytes eb = EntryBytes(e);
    PutV16(b, static_cast<uint16_t>(eb.size()));
    b.insert(b.end(), eb.begin(), eb.end());
  }
  return b;
}

// The record area of a key: each headword record behind its length.
inline Bytes Area(const std::vector<Head> &heads) {
  Bytes b;
  for (const Head &h : heads) {
    Bytes hb = HeadBytes(h);
    PutV16(b, static_cast<uint16_t>(hb.size()));
    b.insert(b.end(), hb.begin(), hb.end());
  }
  return b;
}

using Keys = std::vector<std::pair<std::u16string, std::vector<Head>>>;

// A dictionary of the type keyed by notation in UTF-8 (key code 9, trie).
inline QELStatus BuildRuiDic(const std::string &path, QDicType type, const Keys &keys) {
  QDictionary dic(path.c_str(), type);
  if (dic.GetStatus()) return static_cast<QELStatus>(dic.GetStatus());
  const uint8_t code = QKC_TRIE_UTF;
  if (QELStatus st = dic.SetProperty(QDP_KeyCode, &code, 1)) return st;
  std::map<Bytes, Bytes, dicttest::BytesLess> sorted;
  for (const auto &[notation, heads] : keys) {
    Bytes k = dicttest::KeyBytes(notation, code);
    if (k.empty()) return QS_BadArgument;
    sorted[k] = Area(heads);
  }
  for (auto &[key, area] : sorted) {
    Bytes k = key;
    k.push_back(0);
    if (QELStatus st = dic.AddRecords(k.data(), area.data(), static_cast<int>(area.size()))) return st;
  }
  return dic.Finish();
}

// The synonym side of the context's dictionary manager: one dictionary each of the kinds
// 7, 9 (synonyms) and 10, 12 (Japanese-English).
class RuiDicMgr : public QDicMgrIf {
 public:
  RuiDicMgr() { m_nStatus = 0; }
  ~RuiDicMgr() override {
    for (QRuiDic *d : m_slot) delete d;
  }

  // 0; 202 for a file of another kind; 204 slot taken; else the opening status.
  QELStatus Mount(const std::string &path) {
    QRuiDic *d = new QRuiDic(path.c_str());
    if (d->GetStatus()) {
      QELStatus st = static_cast<QELStatus>(d->GetStatus());
      delete d;
      return st;
    }
    int s = Slot(d->GetType());
    if (s < 0) {
      delete d;
      return QS_BadDictionary;
    }
    if (m_slot[s]) {
      delete d;
      return QS_AlreadyMounted;
    }
    m_slot[s] = d;
    return QS_Success;
  }

  QELStatus Search(uint16_t flags, const uint16_t *notation, uint16_t length, QRuiList &list) override {
    ++searches;
    if (!notation || !length) return QS_BadArgument;
    list.Clear();
    if (QELStatus st = list.Initialize(notation, length)) return st;
    QELStatus answer = QS_NotFound;
    auto run = [&](QRuiDic *d) {
      if (!d) return;
      QELStatus st = d->FindRecords(list);
      if (st != QS_NotFound && answer != QS_LongerKey) answer = st;
    };
    if (flags & 0x1000) run(m_slot[0]), run(m_slot[1]);
    if (flags & 0x2000) run(m_slot[2]), run(m_slot[3]);
    return answer;
  }

  QELStatus SearchByYomi(uint16_t, QRecList &, uint16_t) override { return QS_NotFound; }
  QELStatus SearchByHyoki(uint16_t, QRecList &, uint16_t) override { return QS_NotFound; }
  QELStatus FindCheckByYomi(uint16_t, uint16_t, const uint16_t *, uint16_t) override { return QS_NotFound; }
  QELStatus FindCheckUserDic(uint16_t, const uint16_t *) override { return QS_Failed; }
  QELStatus FindRecordsUserDic(QRecList &) override { return QS_Failed; }

  int searches = 0;

 private:
  static int Slot(QDicType t) {
    switch (t) {
      case QDT_RuiMain: return 0;
      case QDT_RuiExpert: return 1;
      case QDT_WaeiMain: return 2;
      case QDT_WaeiExpert: return 3;
      default: return -1;
    }
  }
  QRuiDic *m_slot[4] = {};
};

inline std::u16string Units(const uint16_t *p, int n) { return dicttest::S(p, n); }

}  // namespace ruitest

#endif
