// Synonym dictionaries: files of kinds 7 to 12 made by the creation path, their look-up,
// and the parsing of headword records and entries.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "rui_fixture.h"

namespace t_special_rui_dic_test {

using dicttest::Dir;
using dicttest::W;
using ruitest::Area;
using ruitest::Bytes;
using ruitest::Entry;
using ruitest::Head;
using ruitest::Yms;

// Code 130 needs both bytes looked at: codes are written as two bytes, high byte first, so {1,
// 130} becomes 0, 1, 0, 130.
const Head kKaku{u"か", {1}, {{1, u"えが", u"描", {1}}, {8, u"け", u"消", {1, 130}}}};
const Head kSho{u"しょ", {228}, {}};  // a headword without entries

// Builds a main synonym dictionary anew for each test. The key 書 carries two headword records, one
// with two entries and one with none; the key 描 carries a single record without entries.
class RuiDicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.Path("rui.dic");
    // The keys may be given in any order, because BuildRuiDic sorts them by their key bytes before
    // adding the records.
    ASSERT_EQ(ruitest::BuildRuiDic(path, QDT_RuiMain, {{u"書", {kKaku, kSho}}, {u"描", {{u"えが", {1}, {}}}}}),
              QS_Success);
  }
  Dir dir;
  std::string path;
};

// Follows one look-up down the levels: dictionary to list, list to headword record, record to
// entry, entry to its fields.
TEST_F(RuiDicFile, KindSevenDictionaryIsFoundAndItsRecordsRead) {
  QRuiDic dic(path.c_str());
  ASSERT_EQ(dic.GetStatus(), 0u);
  EXPECT_EQ(dic.GetType(), QDT_RuiMain);
  EXPECT_EQ(dic.GetKeyCode(), QKC_TRIE_UTF);
  EXPECT_EQ(dic.IsConnect(path.c_str()), 1);
  EXPECT_EQ(dic.IsConnect((path + "x").c_str()), 0);

  QRuiList list;
  // The look-up takes its key from the list, so the notation must be set before FindRecords is
  // called.
  ASSERT_EQ(list.Initialize(W(u"書"), 1), QS_Success);
  ASSERT_EQ(dic.FindRecords(list), QS_Success);
  ASSERT_EQ(list.GetCount(), 2u);

  // Records and entries are numbered from 1; number 0 and a number past the count answer a null
  // pointer.
  QRuiRecord *r = list.GetRuiRecord(1);
  ASSERT_NE(r, nullptr);
  uint8_t buf[16];
  uint16_t len = 0;
  ASSERT_EQ(r->GetYomi(buf, sizeof buf, &len), QS_Success);
  EXPECT_EQ(Bytes(buf, buf + len), Yms(u"か"));
  // The terminating zero is written after the reading but is not counted in len.
  EXPECT_EQ(buf[len], 0);
  EXPECT_EQ(r->GetHinCount(), 1);
  // Codes of a record are indexed from 0, unlike the records and entries, which start at 1.
  EXPECT_EQ(r->GetHin(uint16_t{0}), 1);
  EXPECT_EQ(r->GetRuiCount(), 2);

  QRuiData *d = r->GetRuiData(2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetType(), 8);
  uint16_t hyoki[4];
  ASSERT_EQ(d->GetHyoki(hyoki, 4, &len), QS_Success);
  EXPECT_EQ(ruitest::Units(hyoki, len), u"消");
  ASSERT_EQ(d->GetHin(buf, sizeof buf, &len), QS_Success);
  EXPECT_EQ(Bytes(buf, buf + len), (Bytes{0, 1, 0, 130}));
  EXPECT_EQ(r->GetRuiData(3), nullptr);
  EXPECT_EQ(r->GetRuiData(0), nullptr);

  // The headword without entries stays with count 0; nothing past the end.
  QRuiRecord *empty = list.GetRuiRecord(2);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetRuiCount(), 0);
  EXPECT_EQ(empty->GetRuiData(1), nullptr);
  // Asking for a field of an entry that does not exist is answered with a status and is not a bad
  // argument.
  EXPECT_EQ(empty->GetRuiInfo(1, QRUI_Type, buf, 2), QS_NoData);
  EXPECT_EQ(list.GetRuiRecord(3), nullptr);

  // A notation that is no key; a second look-up appends to the same list.
  QRuiList other;
  ASSERT_EQ(other.Initialize(W(u"画"), 1), QS_Success);
  EXPECT_EQ(dic.FindRecords(other), QS_NotFound);
  EXPECT_EQ(other.GetCount(), 0u);
  // The list is used again after the failed look-up; Initialize gives it the new key.
  ASSERT_EQ(other.Initialize(W(u"描"), 1), QS_Success);
  ASSERT_EQ(dic.FindRecords(other), QS_Success);
  ASSERT_EQ(dic.FindRecords(other), QS_Success);
  // One record for 描, found twice, makes two. FindRecords does not empty the list, and the manager
  // relies on that to gather the records of several dictionaries in one list.
  EXPECT_EQ(other.GetCount(), 2u);
}

TEST_F(RuiDicFile, LookUpArgumentsAndTemporaryClose) {
  QRuiDic dic(path.c_str());
  ASSERT_EQ(dic.GetStatus(), 0u);
  QRuiList list;
  EXPECT_EQ(dic.FindRecords(list), QS_NoData);  // no notation
  // The two lengths lie on either side of the limit of 256 units, which is checked before the
  // notation is turned into a key.
  std::u16string longest(256, u'書'), over(257, u'書');
  ASSERT_EQ(list.Initialize(W(over), 257), QS_Success);
  EXPECT_EQ(dic.FindRecords(list), QS_BufferTooSmall);
  // 256 units pass the length test but not the key maximum (96 bytes of UTF-8).
  ASSERT_EQ(list.Initialize(W(longest), 256), QS_Success);
  // 書 takes three bytes in UTF-8, so 256 of them need 768 bytes. This failure has its own status,
  // different from that of the notation that is too long in units.
  EXPECT_EQ(dic.FindRecords(list), QS_Failed);

  EXPECT_EQ(dic.TempClose(), QS_Success);
  ASSERT_EQ(list.Initialize(W(u"書"), 1), QS_Success);
  // No explicit reopening is needed after TempClose; the next look-up works as before.
  EXPECT_EQ(dic.FindRecords(list), QS_Success);
  EXPECT_EQ(list.GetCount(), 2u);
}

// Flag 0x1000 searches the two synonym slots and 0x2000 the two Japanese-English slots. The
// dictionaries are mounted out of order here, since the kind read from the file picks the slot,
// not the order of mounting.
TEST_F(RuiDicFile, ManagerSearchCollectsTheRecordsOfBothSynonymDictionaries) {
  const std::string expert = dir.Path("rui-expert.dic"), waei = dir.Path("waei.dic");
  ASSERT_EQ(ruitest::BuildRuiDic(expert, QDT_RuiExpert, {{u"書", {{u"しょ", {228}, {{1, u"ほん", u"本", {228}}}}}}}),
            QS_Success);
  ASSERT_EQ(ruitest::BuildRuiDic(waei, QDT_WaeiMain, {{u"書", {{u"か", {1}, {{1, u"write", u"write", {1}}}}}}}),
            QS_Success);
  ruitest::RuiDicMgr mgr;
  ASSERT_EQ(mgr.Mount(expert), QS_Success);
  ASSERT_EQ(mgr.Mount(path), QS_Success);
  ASSERT_EQ(mgr.Mount(waei), QS_Success);
  // The slot for this kind is already taken, so the manager deletes the newly opened dictionary
  // and keeps the first.
  EXPECT_EQ(mgr.Mount(path), QS_AlreadyMounted);

  QRuiList list;
  ASSERT_EQ(mgr.Search(0x1000, W(u"書"), 1, list), QS_Success);
  // The main dictionary's records first, then the expert one's.
  ASSERT_EQ(list.GetCount(), 3u);
  uint8_t y[8];
  uint16_t len;
  ASSERT_EQ(list.GetRuiRecord(3)->GetYomi(y, sizeof y, &len), QS_Success);
  EXPECT_EQ(Bytes(y, y + len), Yms(u"しょ"));
  // The same list is passed again. Search clears it first, so the answer is one record and not
  // four.
  ASSERT_EQ(mgr.Search(0x2000, W(u"書"), 1, list), QS_Success);
  ASSERT_EQ(list.GetCount(), 1u);
  // The notation length counts bytes: the five units of "write" take ten.
  EXPECT_EQ(list.GetRuiRecord(1)->GetRuiData(1)->GetHyokiLen(), 10);
  // Neither synonym dictionary has the key, so the answer keeps its starting value, QS_NotFound.
  EXPECT_EQ(mgr.Search(0x1000, W(u"無"), 1, list), QS_NotFound);
}

// A constructor cannot return a status, so a refused file shows in GetStatus, and look-ups on such
// an object must fail as well.
TEST(RuiDicOpen, FilesOfOtherKindsAndDamagedFilesAreRefused) {
  Dir dir;
  const std::string user = dir.Path("user.dic"), junk = dir.Path("junk.dic"), cut = dir.Path("cut.dic");
  ASSERT_EQ(dicttest::BuildUserDic(user), QS_Success);
  dicttest::WriteFile(junk, Bytes(600, 0x24));
  ASSERT_EQ(ruitest::BuildRuiDic(cut, QDT_WaeiExpert, {{u"書", {kKaku}}}), QS_Success);
  {
    // Opening the file while it is whole proves that the later refusal comes from the cut. The
    // object is gone before the file is rewritten.
    QRuiDic whole(cut.c_str());
    EXPECT_EQ(whole.GetStatus(), 0u);
    EXPECT_EQ(whole.GetType(), QDT_WaeiExpert);
  }
  Bytes image = dicttest::ReadFile(cut);
  image.resize(image.size() / 2);
  dicttest::WriteFile(cut, image);
  for (const std::string &p : {user, junk, cut, dir.Path("missing.dic")}) {
    QRuiDic dic(p.c_str());
    EXPECT_EQ(dic.GetStatus(), static_cast<uint32_t>(QS_NotReady)) << p;
    QRuiList list;
    ASSERT_EQ(list.Initialize(W(u"書"), 1), QS_Success);
    // Which error is returned is left open here; it just must not be success.
    EXPECT_NE(dic.FindRecords(list), QS_Success);
  }
  QDictId id("rui", dir.Path("none.dic").c_str(), QDT_RuiMain);
  QRuiDic byId(id);
  EXPECT_EQ(byId.GetStatus(), static_cast<uint32_t>(QS_NotReady));
}

TEST(RuiRecords, FieldsByIdentifier) {
  // The entry holds type 5, a reading of three bytes, a notation of two units (four bytes) and two
  // codes.
  Bytes e = ruitest::EntryBytes({5, u"えがく", u"描く", {1, 130}});
  QRuiData d(e.data(), static_cast<unsigned short>(e.size()));
  ASSERT_EQ(d.GetStatus(), 0u);
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  uint8_t wide[8];
  // Number fields can be fetched into two or four bytes; the size argument tells which, and eight
  // is refused.
  EXPECT_EQ(d.GetRuiInfo(QRUI_YomiLen, &v32, 4), QS_Success);
  EXPECT_EQ(v32, 3u);
  EXPECT_EQ(d.GetRuiInfo(QRUI_YomiLen, &v16, 2), QS_Success);
  EXPECT_EQ(v16, 3);
  EXPECT_EQ(d.GetRuiInfo(QRUI_YomiLen, wide, 8), QS_BadArgument);
  EXPECT_EQ(d.GetRuiInfo(QRUI_HyokiLen, &v16, 2), QS_Success);
  EXPECT_EQ(v16, 4);
  EXPECT_EQ(d.GetRuiInfo(QRUI_Type, &v16, 2), QS_Success);
  EXPECT_EQ(v16, 5);
  EXPECT_EQ(d.GetRuiInfo(QRUI_HinCnt, &v32, 4), QS_Success);
  EXPECT_EQ(v32, 2u);
  // An unknown identifier has a status of its own, apart from that for bad buffers.
  EXPECT_EQ(d.GetRuiInfo(99, &v16, 2), QS_BadMode);
  EXPECT_EQ(d.GetRuiInfo(QRUI_Yomi, nullptr, 4), QS_BadArgument);

  uint8_t buf[8] = {};
  EXPECT_EQ(d.GetRuiInfo(QRUI_Yomi, buf, 8), QS_Success);
  EXPECT_EQ(Bytes(buf, buf + 3), Yms(u"えがく"));
  EXPECT_EQ(d.GetRuiInfo(QRUI_Yomi, buf, 2), QS_BufferTooSmall);
  uint16_t text[2] = {};
  // GetRuiInfo takes the buffer size in bytes for the notation too: two units need 4, and 3 is too
  // small.
  EXPECT_EQ(d.GetRuiInfo(QRUI_Hyoki, text, 4), QS_Success);
  EXPECT_EQ(ruitest::Units(text, 2), u"描く");
  EXPECT_EQ(d.GetRuiInfo(QRUI_Hyoki, text, 3), QS_BufferTooSmall);
  EXPECT_EQ(text[0], u'描');
  EXPECT_EQ(d.GetRuiInfo(QRUI_Hin, buf, 4), QS_Success);
  EXPECT_EQ(Bytes(buf, buf + 4), (Bytes{0, 1, 0, 130}));
  EXPECT_EQ(d.GetRuiInfo(QRUI_Hin, buf, 3), QS_BufferTooSmall);

  // The copying accessors: whole or nothing.
  uint16_t len = 9;
  EXPECT_EQ(d.GetYomi(buf, 3, &len), QS_BufferTooSmall);  // no room for the terminator
  EXPECT_EQ(d.GetYomi(nullptr, 8, &len), QS_BadArgument);
  EXPECT_EQ(d.GetHyoki(text, 1, &len), QS_BufferTooSmall);
  // GetHyoki counts in units and needs no room for a terminator, so a buffer of two units is just
  // enough.
  EXPECT_EQ(d.GetHyoki(text, 2, &len), QS_Success);
  EXPECT_EQ(len, 2);

  // Empty fields answer 45.
  Bytes bare = ruitest::EntryBytes({0, u"", u"", {}});
  QRuiData empty(bare.data(), static_cast<unsigned short>(bare.size()));
  // An entry whose fields are all empty is still well formed; the lack shows when a field is asked
  // for.
  ASSERT_EQ(empty.GetStatus(), 0u);
  EXPECT_EQ(empty.GetRuiInfo(QRUI_Yomi, buf, 8), QS_NoData);
  EXPECT_EQ(empty.GetRuiInfo(QRUI_Hyoki, text, 4), QS_NoData);
  EXPECT_EQ(empty.GetRuiInfo(QRUI_Hin, buf, 8), QS_NoData);
  EXPECT_EQ(empty.GetHin(buf, 8, &len), QS_NoData);
  EXPECT_EQ(empty.GetYomi(buf, 8, &len), QS_NoData);
}

// In each case a good record is followed by a broken one, so the test shows both that the damage
// is reported and that what was parsed before it is kept.
TEST(RuiRecords, DamagedAreasStopAtTheBrokenRecord) {
  const Bytes good = Area({kKaku});
  const Bytes head = ruitest::HeadBytes(kKaku);
  Bytes entry = ruitest::EntryBytes({1, u"えが", u"描", {1}});
  struct Case {
    const char *what;
    Bytes area;
  };
  // Puts the correct length before a record, so that the outer frame holds and the parser has to
  // find the damage inside.
  auto framed = [](Bytes rec) {
    Bytes b;
    ruitest::PutV16(b, static_cast<uint16_t>(rec.size()));
    b.insert(b.end(), rec.begin(), rec.end());
    return b;
  };
  Bytes oddNotation = entry;
  // Index 2 + 2 = 4 skips the type, the reading length and the two reading bytes. Three bytes
  // still lie within the entry, so a bounds check alone would not notice; they are no whole number
  // of units.
  oddNotation[2 + Yms(u"えが").size()] = 3;  // notation length 3 bytes
  Bytes wideCodes = entry;
  wideCodes.back() = 0;
  // The entry ends with the code count and one code of two bytes, so the count is third from the
  // end. Nine codes would need 18 bytes.
  wideCodes[wideCodes.size() - 3] = 9;  // nine codes announced, one present
  Bytes manyEntries = head;
  // The index skips the reading length, one reading byte, the code count and one code of two
  // bytes, giving 5. The record has two entries, not 200.
  manyEntries[1 + 1 + 1 + 2] = 200;  // entry count beyond the entries present
  // Keeps the reading length and the one reading byte; the code count is missing.
  Bytes cutHead(head.begin(), head.begin() + 2);
  const Case cases[] = {
      {"length past the area", [&] {
         Bytes b = good;
         // 0x20 announces 32 bytes, but two follow.
         b.insert(b.end(), {0x20, 1, 2});
         return b;
       }()},
      {"record cut after its reading", [&] {
         Bytes b = good;
         Bytes f = framed(cutHead);
         b.insert(b.end(), f.begin(), f.end());
         return b;
       }()},
      {"entry count past the record", [&] {
         Bytes b = good;
         Bytes f = framed(manyEntries);
         b.insert(b.end(), f.begin(), f.end());
         return b;
       }()},
      {"odd notation length", [&] {
         // A minimal headword: a reading of one byte, no codes, one entry. The damaged entry
         // follows behind its correct length.
         Bytes rec{0x01, 0x00, 0x00, 0x01};
         ruitest::PutV16(rec, static_cast<uint16_t>(oddNotation.size()));
         rec.insert(rec.end(), oddNotation.begin(), oddNotation.end());
         Bytes b = good;
         Bytes f = framed(rec);
         b.insert(b.end(), f.begin(), f.end());
         return b;
       }()},
      {"codes past the entry", [&] {
         Bytes rec{0x01, 0x00, 0x00, 0x01};
         ruitest::PutV16(rec, static_cast<uint16_t>(wideCodes.size()));
         rec.insert(rec.end(), wideCodes.begin(), wideCodes.end());
         Bytes b = good;
         Bytes f = framed(rec);
         b.insert(b.end(), f.begin(), f.end());
         return b;
       }()},
  };
  for (const Case &c : cases) {
    QRuiList list;
    Bytes area = c.area;
    EXPECT_EQ(list.AddData(area.data(), static_cast<unsigned short>(area.size())), QS_BadDictionary) << c.what;
    EXPECT_EQ(list.GetCount(), 1u) << c.what;  // the good record before stays
  }
  QRuiList list;
  Bytes area = good;
  EXPECT_EQ(list.AddData(nullptr, 4), QS_BadArgument);
  EXPECT_EQ(list.AddData(area.data(), 0), QS_BadArgument);
  ASSERT_EQ(list.AddData(area.data(), static_cast<unsigned short>(area.size())), QS_Success);
  EXPECT_EQ(list.GetCount(), 1u);
  // A record and an entry on their own.
  QRuiRecord none(nullptr, 3);
  EXPECT_EQ(none.GetStatus(), static_cast<uint32_t>(QS_NotReady));
  QRuiData noEntry(entry.data(), 0);
  EXPECT_EQ(noEntry.GetStatus(), static_cast<uint32_t>(QS_NotReady));
}

// The list keeps its key apart from the records, so the key can be copied out without any look-up.
TEST(RuiList, NotationCopy) {
  QRuiList list;
  uint16_t buf[4];
  uint16_t len = 7;
  EXPECT_EQ(list.GetHyoKey(buf, 4, &len), QS_NoData);
  EXPECT_EQ(list.Initialize(nullptr, 1), QS_BadArgument);
  EXPECT_EQ(list.Initialize(W(u"書"), 0), QS_BadArgument);
  ASSERT_EQ(list.Initialize(W(u"書いた"), 3), QS_Success);
  EXPECT_EQ(list.GetHyoKey(nullptr, 4, &len), QS_BadArgument);
  EXPECT_EQ(list.GetHyoKey(buf, 2, &len), QS_BufferTooSmall);
  // Four units hold the three of the notation and the terminating zero, which len leaves out.
  ASSERT_EQ(list.GetHyoKey(buf, 4, &len), QS_Success);
  EXPECT_EQ(ruitest::Units(buf, len), u"書いた");
  EXPECT_EQ(buf[3], 0);
  // Clear drops the notation along with the records, so Initialize must come after it, as in the
  // manager's Search.
  list.Clear();
  EXPECT_EQ(list.GetHyoKeyLen(), 0);
  EXPECT_EQ(list.GetHyoKey(buf, 4, &len), QS_NoData);
}

}  // namespace
