// The generated-dictionary front: routing, its three operations, byte keys and properties.
#include <gtest/gtest.h>

#include <memory>

#include "qelstr.h"
#include "qelvdic.h"
#include "qelyomi.h"
#include "vdic_support.h"

namespace t_special_vdic_front_test {

using vdic::Entries;
using vdic::List;
using vdic::U;
using vdic::W;

// Status and check are kept apart because they can differ: にじゅ writes the entries of に and answers
// 0, but its check answers 211; forty letters answer 0 and their check 212.
struct Row {
  std::string reading;
  int status;       // FindRecordsAppend and FindRecords
  int check;        // FindCheck
  size_t records;   // records appended
  int dic;          // dictionary number of the first record (0: none)
};

// The rows expect 19 for numerals in hiragana, 18 for digits of either width and 17 for letters.
// Katakana, kanji, a leading space or punctuation reach no dictionary and answer 212.
TEST(VirtualDictionary, RoutesByTheFirstCharacter) {
  const Row rows[] = {
      {"にじゅうさん", 211, 211, 30, 19},
      {"にじゅ", 0, 211, 10, 19},
      {"3まん5000", 0, 0, 30, 18},
      {"１,000", 211, 211, 20, 18},
      {"abc", 211, 211, 8, 17},
      {"ａｂｃです", 0, 0, 8, 17},
      {std::string(40, 'q'), 0, 212, 8, 17},
      {"ニジュウ", 212, 212, 0, 0},
      {"ーに", 212, 212, 0, 0},
      {"漢字", 212, 212, 0, 0},
      {" 12", 212, 212, 0, 0},
      {"!abc", 212, 212, 0, 0},
      {"ｱ", 212, 212, 0, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.reading);
    QVrtlDic front;
    ASSERT_EQ(front.GetStatus(), 0u);

    List l(row.reading);
    EXPECT_EQ(front.FindRecordsAppend(&l.list), row.status);
    EXPECT_EQ(front.GetStatus(), static_cast<uint32_t>(row.status));
    EXPECT_EQ(l.list.GetCount(), row.records);
    EXPECT_EQ(vdic::CheckWellFormed(l.list), "");
    if (row.dic) {
      // The top byte of the word id is the dictionary number.
      EXPECT_EQ(static_cast<int>(l.list.GetFirst()->GetWordId() >> 24), row.dic);
    }

    // FindRecords makes a list of its own that the caller must delete; it comes back null when the
    // answer is 212.
    std::unique_ptr<QRecList> own(front.FindRecords(3, W(l.key)));
    EXPECT_EQ(own != nullptr, row.status != 212);
    EXPECT_EQ(front.GetStatus(), static_cast<uint32_t>(row.status));
    if (own) {
      EXPECT_EQ(Entries(*own), Entries(l.list));
    }

    EXPECT_EQ(front.FindCheck(3, W(l.key)), row.check);
    // The key length is that of the whole key, not of the covered part: ａｂｃです gives 5, though its
    // letters take up 3.
    EXPECT_EQ(front.GetKeyLen(), l.key.size());
  }
}

TEST(VirtualDictionary, AppendsBehindOtherDictionariesRecords) {
  List l("3まん");
  // A word dictionary's record for the whole key is already there.
  const uint8_t entry[] = {0x08, 0x02, 0x4E, 0x09, 0x00, 0x00, 0x01, 0x00, 0x30};
  ASSERT_EQ(l.list.AddDataW(1, 3, entry, sizeof entry), 0);
  QVrtlDic front;
  // New records go behind the one already there, even though the old record and the first new one
  // both cover all three characters.
  EXPECT_EQ(front.FindRecordsAppend(&l.list), 211);
  std::vector<std::string> e = Entries(l.list);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], "3 1 30: 三");
  EXPECT_EQ(e[1].substr(0, 11), "3 18 CB1B: ");
  EXPECT_EQ(e[2].substr(0, 8), "1 18 4D:");
}

TEST(VirtualDictionary, PreviousKeyKindOnlyAnswers) {
  QVrtlDic front;
  // With kind 8 the front gives the status of a search but appends nothing to the list.
  List l("にじゅうさん", 8);
  EXPECT_EQ(front.FindRecordsAppend(&l.list), 211);
  EXPECT_EQ(l.list.GetCount(), 0u);
  List d("3まん", 8);
  EXPECT_EQ(front.FindRecordsAppend(&d.list), 211);
  EXPECT_EQ(d.list.GetCount(), 0u);
}

// Failure shows in two ways: FindRecords returns a list, so it gives null and GetStatus tells 1,
// while the calls that return a status give 42.
TEST(VirtualDictionary, BadListsAndKeys) {
  QVrtlDic front;
  EXPECT_EQ(front.FindRecords(0, W(U("abc"))), nullptr);  // kind 0: the list cannot take it
  EXPECT_EQ(front.GetStatus(), 1u);
  const uint16_t empty[1] = {0};
  EXPECT_EQ(front.FindRecords(3, empty), nullptr);
  EXPECT_EQ(front.GetStatus(), 1u);
  QRecList uninitialised;
  EXPECT_EQ(front.FindRecordsAppend(&uninitialised), 42);
  EXPECT_EQ(front.FindRecordsAppend(nullptr), 42);
  // The cast picks the 16-bit overload; a bare nullptr would fit the byte version as well.
  EXPECT_EQ(front.FindCheck(3, static_cast<const uint16_t *>(nullptr)), 42);
}

// A new front per block, because the input code set by SetProperty stays with its object.
TEST(VirtualDictionary, ByteKeysInEveryInputCode) {
  // UTF-16 big-endian (the default input code 5).
  {
    QVrtlDic front;
    const uint8_t ucs[] = {0x00, '3', 0x30, 0x7E, 0x30, 0x93, 0, 0};  // 3まん
    EXPECT_EQ(front.FindCheck(3, ucs), 211);
    // Counted in characters after conversion, not in the six bytes of the key.
    EXPECT_EQ(front.GetKeyLen(), 3);
    std::unique_ptr<QRecList> l(front.FindRecords(3, ucs));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->GetCount(), 20u);
  }
  // UTF-8.
  {
    QVrtlDic front;
    const uint16_t code = 6;
    ASSERT_EQ(front.SetProperty(QVirtualDictionary::P_INCODE, &code, 2), 0);
    const uint8_t utf[] = "\xe3\x81\xab\xe3\x81\x98\xe3\x82\x85";  // にじゅ
    EXPECT_EQ(front.FindCheck(3, utf), 211);
    // FF and FE cannot occur in UTF-8. A key that does not convert is answered like one without
    // entries, not with an error status of its own.
    const uint8_t bad[] = "\xff\xfe";
    EXPECT_EQ(front.FindCheck(3, bad), 212);
    EXPECT_EQ(front.FindRecords(3, bad), nullptr);
  }
  // Shift_JIS.
  {
    QVrtlDic front;
    const uint16_t code = 3;
    ASSERT_EQ(front.SetProperty(QVirtualDictionary::P_INCODE, &code, 2), 0);
    const uint8_t sjis[] = {0x82, 0xC9, 0x82, 0xB6, 0x82, 0xE3, 0x82, 0xA4, 0};  // にじゅう
    EXPECT_EQ(front.FindCheck(3, sjis), 211);
    EXPECT_EQ(front.GetKeyLen(), 4);
  }
  // The one-byte reading code, also through a list's byte key.
  {
    QVrtlDic front;
    const uint16_t code = 0;
    ASSERT_EQ(front.SetProperty(QVirtualDictionary::P_INCODE, &code, 2), 0);
    const std::u16string r = U("にじゅうさん");
    // Zero filled, with the last byte kept out of the conversion, so that LenBcs and FindCheck
    // find the end of the key.
    uint8_t yms[32] = {};
    ASSERT_GT(WcsToYms(W(r), static_cast<int16_t>(r.size()), yms, sizeof yms - 1), 0);
    EXPECT_EQ(front.FindCheck(3, yms), 211);
    QRecList list;
    ASSERT_EQ(list.Initialize(3, yms, static_cast<uint16_t>(LenBcs(yms)), 0), 0);
    // The list carries its key as bytes in the reading code, so the front has to convert it by
    // P_INCODE before it can search.
    EXPECT_EQ(front.FindRecordsAppend(&list), 211);
    EXPECT_EQ(list.GetCount(), 30u);
    EXPECT_EQ(vdic::CheckWellFormed(list), "");
  }
}

TEST(VirtualDictionary, PropertiesReachTheMembers) {
  QVrtlDic front;
  uint32_t mask = 0;
  uint16_t code = 0;
  ASSERT_EQ(front.GetProperty(QVirtualDictionary::P_MASK, &mask, 4), 0);
  EXPECT_EQ(mask, 0xFFFFFFFFu);
  ASSERT_EQ(front.GetProperty(QVirtualDictionary::P_OUTCODE, &code, 2), 0);
  EXPECT_EQ(code, 5);
  // A refused call answers 1, here for the numbers 0 and 9, a null buffer and a size of 0.
  EXPECT_EQ(front.SetProperty(0, &code, 2), 1);
  EXPECT_EQ(front.SetProperty(9, &code, 2), 1);
  EXPECT_EQ(front.SetProperty(1, nullptr, 2), 1);
  EXPECT_EQ(front.SetProperty(1, &code, 0), 1);
  EXPECT_EQ(front.GetProperty(5, &code, 2), 1);

  mask = 0x8;  // ASCII digits only
  ASSERT_EQ(front.SetProperty(QVirtualDictionary::P_MASK, &mask, 4), 0);
  uint32_t abc = 0x2;  // half width as typed only
  ASSERT_EQ(front.SetProperty(QVirtualDictionary::P_ABCMASK, &abc, 4), 0);
  // With a single form left by the mask, a covered length gives one notation: 20 for the four
  // characters and 2 for に alone.
  List num("にじゅう");
  EXPECT_EQ(front.FindRecordsAppend(&num.list), 211);
  EXPECT_EQ(Entries(num.list), (std::vector<std::string>{"4 19 CB18: 20", "1 19 CB06: 2"}));
  List letters("Ab");
  EXPECT_EQ(front.FindRecordsAppend(&letters.list), 211);
  EXPECT_EQ(Entries(letters.list), (std::vector<std::string>{"2 17 4E: Ab"}));

  // A notation code that writes nothing: numerals find nothing.
  code = 7;
  ASSERT_EQ(front.SetProperty(QVirtualDictionary::P_OUTCODE, &code, 2), 0);
  List none("にじゅう");
  // An output code without notations turns the answer into 212 for numerals, where QAbcDictionary
  // with code 9 keeps 211.
  EXPECT_EQ(front.FindRecordsAppend(&none.list), 212);
  EXPECT_EQ(none.list.GetCount(), 0u);
}

}  // namespace
