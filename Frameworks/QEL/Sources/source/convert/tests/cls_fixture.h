// Clause-candidate fixtures: word nodes made from small records, with their grammar fields
// set directly, and candidates built over them.
#ifndef CLS_FIXTURE_H
#define CLS_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qelcls.h"
#include "qelgi.h"
#include "qelrec.h"
#include "qelword.h"
#include "qelwordinfo.h"

namespace clstest {

using Bytes = std::vector<uint8_t>;

// Yms reading codes of hiragana text, terminated.
inline std::vector<uint8_t> Codes(const std::u16string &kana) {
  std::vector<uint8_t> v;
  for (char16_t c : kana) v.push_back(static_cast<uint8_t>(c - 0x3041 + 3));
  v.push_back(0);
  return v;
}

// Record bytes: UTF-16 big-endian notation, 24-bit id, flags, a noun grammar item, then the
// given items (usage examples).
inline Bytes RecordBytes(const std::u16string &notation, uint32_t id, uint16_t flags, const Bytes &items = {}) {
  Bytes b;
  b.push_back(static_cast<uint8_t>(notation.size() * 2));
  for (char16_t u : notation) {
    b.push_back(static_cast<uint8_t>(u >> 8));
    b.push_back(static_cast<uint8_t>(u));
  }
  b.push_back(static_cast<uint8_t>(id >> 16));
  b.push_back(static_cast<uint8_t>(id >> 8));
  b.push_back(static_cast<uint8_t>(id));
  b.push_back(static_cast<uint8_t>(0x80 | flags >> 8));
  b.push_back(static_cast<uint8_t>(flags));
  b.push_back(0xB0);
  b.push_back(0x00);
  b.insert(b.end(), items.begin(), items.end());
  return b;
}

// One homonym of a node.
struct Hom {
  std::u16string notation = u"語";
  uint32_t id = 1;
  uint16_t flags = 0;
  uint8_t dicNo = 1;
  Bytes items = {};  // record items after the grammar item
};

// Owns the keys, records and nodes of one test.
struct Nodes {
  std::vector<std::unique_ptr<std::u16string>> keys;
  std::vector<std::unique_ptr<QRecord>> records;
  std::vector<std::unique_ptr<QWordInfo>> nodes;

  QWord *Word(const std::u16string &key, const Hom &h) {
    keys.push_back(std::make_unique<std::u16string>(key));
    const auto *k = reinterpret_cast<const uint16_t *>(keys.back()->c_str());
    Bytes rec = RecordBytes(h.notation, h.id, h.flags, h.items);
    records.push_back(std::make_unique<QRecord>(h.dicNo, k, nullptr, static_cast<uint16_t>(key.size()), rec.data(),
                                                static_cast<uint16_t>(rec.size())));
    EXPECT_EQ(records.back()->GetStatus(), 0u);
    return new QWord(records.back().get());
  }

  // A node of the given class over a reading, with one or more homonyms.
  QWordInfo *Node(uint8_t cls, const std::u16string &key, std::vector<Hom> homs = {Hom{}}) {
    auto node = std::make_unique<QWordInfo>();
    QGrmInf g;
    g.m_nClass = cls;
    EXPECT_EQ(node->SetData(Word(key, homs[0]), g), QS_Success);
    for (size_t i = 1; i < homs.size(); ++i) {
      QWordInfo other;
      other.SetData(Word(key, homs[i]), g);
      EXPECT_EQ(node->AddData(&other), QS_Success);
    }
    node->m_nClass = cls;
    nodes.push_back(std::move(node));
    return nodes.back().get();
  }
};

// A candidate of one node (kind 1) with a tail given by its fields.
inline QClsCand Cand(QWordInfo *main, uint16_t clsLen, uint16_t jriLen, QTRMINF trm = {}) {
  QClsCand c;
  trm.m_nEnd = clsLen;
  QJRIPRM jri{jriLen, 1, 0};
  c.SetData(jri, trm, main, nullptr, nullptr);
  return c;
}

// Notation of a node's front homonym.
inline std::u16string Front(const QWordInfo *w) {
  uint16_t buf[65];
  uint16_t n = w->GetHyoStr(buf, 0);
  return std::u16string(buf, buf + n);
}

}  // namespace clstest

#endif
