// Candidate list: filling from a candidate buffer, selection, insertion and removal,
// supplements, saved selections across sorting, command items, extras, and a second thread
// storing lookup statuses while the main thread changes the list.
#include "ModelKeyScript.h"
#include "VoCandList.h"
#include "VoStringConvert.h"

#include <atomic>
#include <thread>

using namespace modeltest;

namespace {

// One candidate for a reply. The text and the record's length are given separately, so a test must
// keep them in step: u"今日" goes with inf(2), and u"𠮷野" with inf(3), as its first character is a
// surrogate pair.
struct Item {
  std::u16string text;
  QELRPCCandInf inf;
};

// The buffer and records of a candidate reply.
struct Reply {
  // The texts stand one after another, each closed by a 0 unit, in the same order as infos: "ca"
  // and "cb" give c a 0 c b 0.
  std::vector<uint16_t> buffer;
  std::vector<QELRPCCandInf> infos;
  explicit Reply(const std::vector<Item> &items) {
    for (const Item &i : items) {
      buffer.insert(buffer.end(), i.text.begin(), i.text.end());
      buffer.push_back(0);
      infos.push_back(i.inf);
    }
  }
  // Tests call this on temporaries, as in numbered(12).fill(list, pref), and read the list after
  // the reply is destroyed. The list must therefore hold its own copy of the texts once setType
  // returns.
  void fill(VoCandList &list, const _VoPrefRec *pref, uint16_t sortType = 0) const {
    list.setType(kVoCandListEngine, sortType, 1, buffer.data(), infos.data(), static_cast<uint16_t>(infos.size()),
                 pref);
  }
};

// The length counts UTF-16 units and is narrowed to eight bits, so it must not exceed 255.
QELRPCCandInf inf(size_t len, uint8_t kind = 0, uint16_t source = 1, uint16_t flags = 0, uint32_t value = 0) {
  return QELRPCCandInf{static_cast<uint8_t>(len), kind, 0, source, flags, value};
}

// Makes the two-unit texts "ca", "cb", "cc" and so on, so i = 3 gives 'a' + 2 = 'c'. The second
// unit stays a letter up to n = 26.
Reply numbered(int n) {
  std::vector<Item> items;
  for (int i = 1; i <= n; ++i) {
    std::u16string t = u"c" + std::u16string(1, static_cast<char16_t>(u'a' + i - 1));
    items.push_back({t, inf(2)});
  }
  return Reply(items);
}

using CandListTest = SessionTest;

TEST_F(CandListTest, FillingFromABuffer) {
  VoCandList list;
  // With no records the list is empty and the selection is 0, which stands for no selection
  // because candidates count from 1.
  list.setType(kVoCandListEngine, 0, 1, nullptr, nullptr, 0, pref);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.selIndex(), 0);
  pref->constrainCode = 1;
  VoCandSetStringTable({{"kSmartRireki_UserAdd", u" (user)"}});
  // The first two entries differ only in source, 1 against 3: the first is cut to the 3 units of
  // "abc", the second keeps all 16. The last two differ only in the auto-added flag, which keeps
  // the suffix off.
  Reply r({{u"abc(explanation)", inf(16, 0x41)},
           {u"abc(explanation)", inf(16, 0x41, 3)},
           {u"𠮷野", inf(3)},
           {u"今日", inf(2, 0x62)},
           {u"明日", inf(2, 0x62, 1, kVoCandFlagAutoAdded)}});
  r.fill(list, pref);
  // The suffix is still expected below with the table emptied, so it has to be joined to the text
  // while the list is being filled.
  VoCandSetStringTable({});
  ASSERT_EQ(list.count(), 5);
  EXPECT_EQ(list.selIndex(), 1);
  EXPECT_EQ(list.candAtIndex(1)->length, 3);
  EXPECT_EQ(list.candAtIndex(2)->length, 16);
  EXPECT_TRUE(list.candAtIndex(3)->flags & kVoCandFlagForbidden);
  EXPECT_FALSE(list.candAtIndex(1)->flags & kVoCandFlagForbidden);
  EXPECT_EQ(utf8(list.candAtIndex(4)->text), "今日 (user)");
  EXPECT_EQ(utf8(list.candAtIndex(5)->text), "明日");  // no string for the automatic one
  EXPECT_EQ(list.originalIndexAtIndex(3), 3);
  EXPECT_EQ(list.dcsInfoAtIndex(1)->status, kVoDCSNone);
  // Valid indexes run from 1 to count, so 0 and 6 both miss in a list of five.
  EXPECT_EQ(list.candAtIndex(0), nullptr);
  EXPECT_EQ(list.candAtIndex(6), nullptr);
  VoCand c;
  EXPECT_FALSE(list.getCand(&c, 6));
  EXPECT_TRUE(list.getCand(&c, 2));
  EXPECT_EQ(c.source, 3);
}

TEST_F(CandListTest, SelectionInsertionAndRemoval) {
  VoCandList list;
  numbered(12).fill(list, pref);
  // An index past the end is clamped to the last candidate, here 12.
  list.setSelIndex(300);
  EXPECT_EQ(list.selIndex(), 12);
  VoCand x;
  x.text = u"x";
  x.length = 1;
  // Position count + 1 appends. The list then has 13 candidates, so 14 would still be accepted but
  // 15 is refused, as is 0.
  EXPECT_TRUE(list.insertCand(&x, 13));
  EXPECT_EQ(utf8(list.candAtIndex(13)->text), "x");
  // An original index of 0 marks a candidate that did not come from the reply, whose own entries
  // are numbered from 1.
  EXPECT_EQ(list.originalIndexAtIndex(13), 0);
  EXPECT_FALSE(list.insertCand(&x, 15));
  EXPECT_FALSE(list.insertCand(&x, 0));
  EXPECT_FALSE(list.insertCand(nullptr, 1));
  EXPECT_TRUE(list.insertCand(&x, 12));
  EXPECT_EQ(list.selIndex(), 13);  // the selection moves up with its candidate
  EXPECT_EQ(list.indexForOriginalIndex(12), 13);

  VoCandList five;
  numbered(5).fill(five, pref);
  five.setSelIndex(5);
  // Removing the selected last candidate moves the selection back to the new last one, 4. Removing
  // a candidate before the selection then lowers it to 3, so it stays on the same candidate.
  EXPECT_TRUE(five.removeCandAtIndex(5));
  EXPECT_EQ(five.selIndex(), 4);
  EXPECT_TRUE(five.removeCandAtIndex(1));
  EXPECT_EQ(five.selIndex(), 3);
  EXPECT_TRUE(five.removeCandAtIndex(kVoCandIndexAfterLast));
  EXPECT_EQ(five.count(), 2);
  EXPECT_EQ(five.selIndex(), 2);
  EXPECT_FALSE(five.removeCandAtIndex(3));

  // Selection by text.
  std::u16string cb = u"cb", none = u"zz";
  // A matching text wins over the proposed index. Without a match the proposal is used, clamped to
  // the count.
  EXPECT_EQ(list.selectCandProposedIndex(5, &cb), 2);
  EXPECT_EQ(list.selectCandProposedIndex(5, &none), 5);
  EXPECT_EQ(list.selectCandProposedIndex(99, nullptr), list.count());
}

TEST_F(CandListTest, SupplementsAndLookupKeys) {
  VoCandList list;
  numbered(3).fill(list, pref);
  list.setSupplement(u" [note]", 1);
  EXPECT_EQ(utf8(list.candAtIndex(1)->text), "ca [note]");
  // Each call replaces the earlier supplement. 128 units are too many and leave the bare "ca",
  // while 127 fit and give 2 + 127 = 129.
  list.setSupplement(std::u16string(128, u'x'), 1);
  EXPECT_EQ(utf8(list.candAtIndex(1)->text), "ca");
  list.setSupplement(std::u16string(127, u'x'), 1);
  EXPECT_EQ(list.candAtIndex(1)->text.size(), 129u);
  const std::u16string key = u"key";
  // A lookup is pending only when both keys are present. A null second key or an empty first one
  // settles the status at once as not found.
  list.setDcsInfoKey(VoUnits(key), VoUnits(key), 2);
  EXPECT_EQ(list.dcsInfoAtIndex(2)->status, kVoDCSToCheck);
  list.setDcsInfoKey(VoUnits(key), nullptr, 3);
  EXPECT_EQ(list.dcsInfoAtIndex(3)->status, kVoDCSNotFound);
  const uint16_t empty[] = {0};
  list.setDcsInfoKey(empty, VoUnits(key), 3);
  EXPECT_EQ(list.dcsInfoAtIndex(3)->status, kVoDCSNotFound);
  VoTkw tkw{u"見出し", u"説明", u"", u""};
  list.setTkw(&tkw, 1);
  EXPECT_EQ(utf8(list.tkwAtIndex(1)->explanation), "説明");
  list.setTkw(nullptr, 1);
  EXPECT_TRUE(list.tkwAtIndex(1)->midashi.empty());
  list.setRepresentedObject(std::any(42), 2);
  EXPECT_EQ(std::any_cast<int>(list.representedObjectAtIndex(2)), 42);
  // The attached object moves with its candidate, from index 2 to 1.
  list.removeCandAtIndex(1);
  EXPECT_EQ(std::any_cast<int>(list.representedObjectAtIndex(1)), 42);
  list.setRepresentedObject(std::any(), 1);
  EXPECT_FALSE(list.representedObjectAtIndex(1).has_value());
}

TEST_F(CandListTest, SavedSelectionSurvivesSorting) {
  VoCandList list;
  Reply r({{u"さ", inf(1)}, {u"か", inf(1)}, {u"あ", inf(1, 0x20)}, {u"た", inf(1, 0xF0)}});
  r.fill(list, pref);
  list.setSelIndex(2);
  list.saveSelection();
  list.sort(1, VoCandCompareForAdditionalCodeFirst);
  std::u16string order;
  for (uint16_t i = 1; i <= list.count(); ++i) order += list.candAtIndex(i)->text;
  EXPECT_EQ(utf8(order), "あかさた");
  EXPECT_EQ(list.sortType(), 1);
  EXPECT_EQ(list.selIndex(), 2);
  // Moves the selection to た, so that the restore has something to undo.
  list.setSelIndex(4);
  list.restoreSelection();
  EXPECT_EQ(utf8(list.selectedCand()->text), "か");
  // あ and さ now take the first two places, so か has left index 2 and the selection must have
  // followed it.
  list.sort(0, VoCandCompareForAdditional);
  EXPECT_EQ(utf8(list.candAtIndex(1)->text), "あ");  // additional-dictionary kind first
  EXPECT_EQ(utf8(list.candAtIndex(2)->text), "さ");
  EXPECT_EQ(utf8(list.selectedCand()->text), "か");
}

TEST(CandCompare, CodeFromTheTail) {
  auto entry = [](const std::u16string &t, uint16_t original, uint8_t kind = 0) {
    VoCandEntry e;
    e.cand.text = t;
    e.cand.length = static_cast<uint8_t>(t.size());
    e.cand.kind = kind;
    e.originalIndex = original;
    return e;
  };
  // The last units are compared first, so "ba" precedes "ab" despite its higher original index.
  // Equal texts fall back to the original index, and kind 0xF0 puts "z" ahead of "a".
  EXPECT_TRUE(VoCandCompareForAdditionalCodeLast(entry(u"ba", 2), entry(u"ab", 1)));   // a < b at the end
  EXPECT_TRUE(VoCandCompareForAdditionalCodeLast(entry(u"b", 2), entry(u"ab", 1)));    // runs out first
  EXPECT_FALSE(VoCandCompareForAdditionalCodeLast(entry(u"ab", 1), entry(u"b", 2)));
  EXPECT_TRUE(VoCandCompareForAdditionalCodeLast(entry(u"", 2), entry(u"a", 1)));
  EXPECT_TRUE(VoCandCompareForAdditionalCodeLast(entry(u"ab", 1), entry(u"ab", 2)));
  EXPECT_TRUE(VoCandCompareForAdditionalCodeLast(entry(u"z", 1, 0xF0), entry(u"a", 2)));
  // This order compares from the front, where "ab" ends before "abc" and so comes first.
  EXPECT_TRUE(VoCandCompareForAdditionalCodeFirst(entry(u"ab", 2), entry(u"abc", 1)));
  EXPECT_FALSE(VoCandCompareForAdditionalCodeFirst(entry(u"ab", 2), entry(u"ab", 1)));
}

TEST_F(CandListTest, CommandItemsAndExtras) {
  VoCandList list;
  numbered(3).fill(list, pref);
  list.setSelIndex(2);
  EXPECT_TRUE(list.insertCommand(0x1E11, u"Delete", 2));
  EXPECT_EQ(list.selIndex(), 3);
  EXPECT_EQ(list.commandAtIndex(2), 0x1E11u);
  EXPECT_TRUE(list.candIsCommandAtIndex(2));
  EXPECT_FALSE(list.candIsCommandAtIndex(1));
  EXPECT_EQ(list.commandAtIndex(1), 0u);
  EXPECT_EQ(list.dcsInfoAtIndex(2)->status, kVoDCSNotFound);
  // Unlike insertCand, a command index out of range is brought into range: 99 becomes 5, after the
  // four items present, and 0 becomes 1. The title is cut to its maximum length.
  EXPECT_TRUE(list.insertCommand(7, std::u16string(200, u'x'), 99));
  EXPECT_EQ(list.candAtIndex(5)->length, kVoCommandTitleMax);
  EXPECT_EQ(list.selIndex(), 3);
  EXPECT_TRUE(list.insertCommand(8, u"t", 0));
  EXPECT_EQ(list.commandAtIndex(1), 8u);

  EXPECT_TRUE(list.radicalChoices().empty());
  list.setRadicalChoices({u"氵", u"木"}, u"orig");
  EXPECT_EQ(list.radicalChoices().size(), 2u);
  // Setting a label drops the choices and replaces the original text.
  list.setRadicalLabel(u"label", u"orig2");
  EXPECT_TRUE(list.radicalChoices().empty());
  EXPECT_EQ(utf8(list.radicalOriginal()), "orig2");
  EXPECT_EQ(utf8(list.radicalLabel()), "label");
  EXPECT_EQ(list.selectedRadical(), 0);
  list.setSelectedRadical(0x551);
  EXPECT_EQ(list.selectedRadical(), 0x551);

  std::vector<std::any> ids = {std::any(std::u16string(u"id1")), std::any(std::u16string(u"id2"))};
  list.setPersonUniqueIds(&ids);
  VoCand x;
  x.text = u"x";
  x.length = 1;
  list.insertCand(&x, 1);
  EXPECT_FALSE(list.uniqueIdAtIndex(1).has_value());  // the 0 put in for the new candidate
  EXPECT_EQ(utf8(*list.uniqueIdAtIndex(0)), "id1");
  EXPECT_EQ(utf8(*list.uniqueIdAtIndex(2)), "id2");
  EXPECT_FALSE(list.uniqueIdAtIndex(3).has_value());
  list.setDicPath("/dic");
  // The insertions have carried "cb" from index 2 to 5. The restore below depends on this being
  // the candidate saved.
  ASSERT_EQ(utf8(list.selectedCand()->text), "cb");
  list.saveSelection();
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.dicPath(), "");
  EXPECT_FALSE(list.personUniqueIds().has_value());
  numbered(3).fill(list, pref);
  // Selecting another candidate first shows that the restore finds "cb" itself: its old index, 5,
  // does not exist in the new list of three.
  list.setSelIndex(3);
  list.restoreSelection();  // the saved entry survived clear
  EXPECT_EQ(list.selIndex(), 2);
}

TEST_F(CandListTest, LookupStatusesFromAnotherThread) {
  VoCandList list;
  numbered(20).fill(list, pref);
  std::atomic<bool> done{false};
  std::thread checker([&] {
    while (!done) {
      // Runs past the 20 or 21 candidates on purpose, so lookups out of range also happen during
      // changes. The status is read from a copy, since the main thread may remove the entry before
      // it is used.
      for (uint16_t i = 1; i <= 30; ++i) {
        if (auto info = list.copyDcsInfoAtIndex(i)) list.setDcsInfoStatus(info->status == kVoDCSFound ? kVoDCSNotFound : kVoDCSFound, i);
      }
    }
  });
  VoCand x;
  x.text = u"x";
  x.length = 1;
  for (int round = 0; round < 2000; ++round) {
    // Inserts at 1 to 10 and removes at 1 to 15, both always within the list, so each round
    // restores the count to 20. Round 1, for example, inserts at 2 and removes at 8.
    list.insertCand(&x, static_cast<uint16_t>(1 + round % 10));
    list.removeCandAtIndex(static_cast<uint16_t>(1 + (round * 7) % 15));
  }
  // Must come before the join, because the checker loops until it sees the flag.
  done = true;
  checker.join();
  EXPECT_EQ(list.count(), 20);
}

}  // namespace
