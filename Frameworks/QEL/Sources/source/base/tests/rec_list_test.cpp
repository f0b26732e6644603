// Result lists: order, boundary marks, keys, filters and merges.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dic_fixture.h"
#include "qelrec.h"
#include "qelyomi.h"

namespace t_base_rec_list_test {

std::u16string Field(QRecList &list, int n, int id) {
  uint16_t buf[128] = {};
  list.GetData(n, id, buf, 128);
  return std::u16string(reinterpret_cast<char16_t *>(buf));
}

uint32_t Num(QRecList &list, int n, int id) {
  uint32_t v = 0;
  list.GetData(n, id, &v, 4);
  return v;
}

// Notations of the list in order.
std::vector<std::u16string> Hyokis(QRecList &list) {
  std::vector<std::u16string> out;
  for (uint32_t i = 1; i <= list.GetCount(); ++i) out.push_back(Field(list, static_cast<int>(i), QRI_Hyoki));
  return out;
}

QELStatus AddW(QRecList &list, uint8_t kind, uint16_t keyLen, const std::vector<Bytes> &recs) {
  Bytes e = Entry(recs);
  return list.AddDataW(kind, keyLen, e.data(), static_cast<uint16_t>(e.size()));
}

QELStatus AddOwn(QRecList &list, uint8_t kind, const std::u16string &key, const std::vector<Bytes> &recs) {
  Bytes e = Entry(recs);
  return list.AddDataW(kind, U(key), static_cast<uint16_t>(key.size()), e.data(), static_cast<uint16_t>(e.size()));
}

QRecList *Prefix(const std::u16string &key, uint16_t kind = 3) {
  auto *l = new QRecList;
  EXPECT_EQ(l->Initialize(kind, U(key), static_cast<uint16_t>(key.size())), QS_Success);
  return l;
}

TEST(RecList, PrefixSearchReturnsLongestFirst) {
  std::unique_ptr<QRecList> l(Prefix(u"きょうはいい"));
  ASSERT_EQ(AddW(*l, 1, 2, {Word(u"2a", 1)}), QS_Success);
  ASSERT_EQ(AddW(*l, 1, 5, {Word(u"5a", 2), Word(u"5b", 3)}), QS_Success);
  ASSERT_EQ(AddW(*l, 1, 3, {Word(u"3a", 4)}), QS_Success);
  ASSERT_EQ(AddW(*l, 3, 3, {Word(u"3b", 5)}), QS_Success);  // a second dictionary
  EXPECT_EQ(Hyokis(*l), (std::vector<std::u16string>{u"5a", u"5b", u"3a", u"3b", u"2a"}));
  EXPECT_EQ(Field(*l, 1, QRI_Key), u"きょうはい");
  EXPECT_EQ(Num(*l, 4, QRI_WordId), 0x03000005u);
  EXPECT_EQ(Num(*l, 5, QRI_KeyLen), 2u);
  EXPECT_EQ(l->GetRecord(0), nullptr);
  EXPECT_EQ(l->GetRecord(6), nullptr);
  EXPECT_EQ(l->GetData(6, QRI_Hyoki, nullptr, 0), QS_BadArgument);  // no boundary
  EXPECT_EQ(l->GetData(0, QRI_Hyoki, nullptr, 0), QS_BadArgument);
}

TEST(RecList, ForwardSearchListsKeysInOrder) {
  std::unique_ptr<QRecList> l(Prefix(u"か", 2));
  ASSERT_EQ(AddOwn(*l, 1, u"かき", {Word(u"柿", 1), Word(u"牡蠣", 2)}), QS_Success);
  ASSERT_EQ(AddOwn(*l, 1, u"かあ", {Word(u"母", 3)}), QS_Success);
  ASSERT_EQ(AddOwn(*l, 1, u"かく", {Word(u"書く", 4)}), QS_Success);
  ASSERT_EQ(AddOwn(*l, 1, u"かかく", {Word(u"価格", 5)}), QS_Success);
  EXPECT_EQ(Hyokis(*l), (std::vector<std::u16string>{u"母", u"価格", u"柿", u"牡蠣", u"書く"}));
  EXPECT_EQ(Field(*l, 2, QRI_Key), u"かかく");
  EXPECT_EQ(Num(*l, 2, QRI_KeyLen), 3u);
}

TEST(RecList, BoundaryMarkKeepsTheLongestKey) {
  std::unique_ptr<QRecList> l(Prefix(u"きょうはいい"));
  EXPECT_EQ(l->GetStatus(), QS_NotFound);
  const struct {
    uint16_t keyLen;
    uint8_t pos;
    uint16_t wantLen;
    uint16_t wantPos;
  } steps[] = {{4, 3, 4, 3}, {6, 2, 6, 2}, {5, 4, 6, 2}, {6, 5, 6, 5}};
  for (const auto &s : steps) {
    Bytes e = Entry({KugiriRec(s.pos)});
    ASSERT_EQ(e.size(), 3u);
    ASSERT_EQ(l->AddDataW(1, s.keyLen, e.data(), 3), QS_Success);
    EXPECT_EQ(l->GetKugiri().m_nKeyLen, s.wantLen);
    EXPECT_EQ(l->GetKugiri().m_nPos, s.wantPos);
  }
  EXPECT_EQ(l->GetCount(), 0u);
  EXPECT_EQ(l->GetStatus(), QS_Success);  // a boundary alone is a find
  // A boundary record inside a larger entry counts the same way.
  std::unique_ptr<QRecList> m(Prefix(u"きょうは"));
  ASSERT_EQ(AddW(*m, 2, 4, {Word(u"今日は", 1), KugiriRec(3)}), QS_Success);
  EXPECT_EQ(m->GetCount(), 1u);
  EXPECT_EQ(m->GetKugiri().m_nPos, 3);
}

TEST(RecList, BoundaryReadsAsAPseudoRecord) {
  std::unique_ptr<QRecList> l(Prefix(u"きょうは"));
  ASSERT_EQ(AddW(*l, 2, 4, {Word(u"京は", 1)}), QS_Success);
  Bytes e = Entry({KugiriRec(2)});
  ASSERT_EQ(l->AddDataW(2, 4, e.data(), 3), QS_Success);
  int n = static_cast<int>(l->GetCount()) + 1;
  EXPECT_EQ(Field(*l, n, QRI_Hyoki), u"きょ／うは");
  EXPECT_EQ(Field(*l, n, QRI_Yomi), u"きょうは");
  EXPECT_EQ(Num(*l, n, QRI_YomiLen), 4u);
  EXPECT_EQ(Num(*l, n, QRI_HyokiLen), 5u);
  EXPECT_EQ(Num(*l, n, QRI_WordType), 256u);
  uint16_t buf[8];
  EXPECT_EQ(l->GetData(n, QRI_Yomi, buf, 4), QS_BufferTooSmall);
  EXPECT_EQ(l->GetData(n, QRI_Yomi, buf, 5), QS_Success);
  EXPECT_EQ(l->GetData(n, QRI_Hyoki, buf, 5), QS_BufferTooSmall);
  EXPECT_EQ(l->GetData(n, QRI_Hyoki, buf, 6), QS_Success);
  EXPECT_EQ(l->GetData(n, QRI_Flags, buf, 4), QS_BadArgument);
  EXPECT_EQ(l->GetData(n + 1, QRI_Hyoki, buf, 6), QS_BadArgument);
}

TEST(RecList, FiltersKeepWhatTheyAskFor) {
  auto fill = [](QRecList &l) {
    RecParts noted;
    noted.hyoki = Ucs(u"注");
    noted.id = 9;
    noted.flags = 2;
    noted.grm = {0x21};
    noted.items = Item(0x79, 3, Ucs(u"memo"));
    ASSERT_EQ(AddW(l, 2, 3, {Word(u"一", 1, 1), Word(u"二", 2, 2), Record(noted), Word(u"八", 4, 4)}), QS_Success);
    Bytes e = Entry({KugiriRec(1)});
    ASSERT_EQ(l.AddDataW(2, 3, e.data(), 3), QS_Success);
  };
  std::unique_ptr<QRecList> a(Prefix(u"あいう"));
  fill(*a);
  EXPECT_EQ(a->CheckType(0), QS_Failed);
  EXPECT_EQ(a->GetCount(), 4u);
  EXPECT_EQ(a->CheckType(QWT_1 | QWT_KUGIRI), QS_Success);
  EXPECT_EQ(Hyokis(*a), (std::vector<std::u16string>{u"一"}));
  EXPECT_EQ(a->GetKugiri().m_nPos, 1);
  EXPECT_EQ(a->CheckType(QWT_1), QS_Success);
  EXPECT_EQ(a->GetKugiri().m_nPos, 0);

  std::unique_ptr<QRecList> b(Prefix(u"あいう"));
  fill(*b);
  EXPECT_EQ(b->CheckComment(), QS_Success);
  EXPECT_EQ(Hyokis(*b), (std::vector<std::u16string>{u"注"}));
  EXPECT_EQ(b->GetKugiri().m_nPos, 0);

  std::unique_ptr<QRecList> c(Prefix(u"あいう"));
  fill(*c);
  EXPECT_EQ(c->DeleteRec(0), QS_Success);
  EXPECT_EQ(c->DeleteRec(2), QS_Success);
  EXPECT_EQ(Hyokis(*c), (std::vector<std::u16string>{u"二", u"八"}));
  EXPECT_EQ(c->DeleteRec(3), QS_BadArgument);
  EXPECT_EQ(c->CheckDel(nullptr), QS_Success);  // word types 2 and 8 go
  EXPECT_EQ(c->GetCount(), 0u);
  EXPECT_EQ(c->GetStatus(), QS_Success);  // the boundary is still there
}

TEST(RecList, SharedGrammarSurvivesFilteringTheRecordItCameFrom) {
  // Three records of one run: only the third carries grammar and three reading units.
  RecParts a, b, c;
  a.hyoki = Ucs(u"甲");
  a.id = 1;
  a.flags = 1;
  a.grm = {0x00};
  b = a;
  b.hyoki = Ucs(u"乙");
  b.id = 2;
  c.hyoki = Ucs(u"丙");
  c.id = 3;
  c.flags = 2;
  c.grm = {0x25};
  c.exp = {0xF1, 0x81, 0x01, 0xF1, 0x82, 0x02, 0xF1, 0x83, 0x03};
  std::unique_ptr<QRecList> l(Prefix(u"こう"));
  ASSERT_EQ(AddW(*l, 1, 2, {Record(a), Record(b), Record(c)}), QS_Success);
  EXPECT_EQ(l->GetRecord(1)->GetRunNo(), 0);
  EXPECT_EQ(l->GetRecord(2)->GetRunNo(), 1);
  EXPECT_EQ(l->GetRecord(3)->GetRunNo(), 2);
  EXPECT_EQ(l->CheckType(QWT_1), QS_Success);  // the donor goes
  ASSERT_EQ(l->GetCount(), 2u);
  for (int n = 1; n <= 2; ++n) {
    uint8_t buf[8];
    uint16_t len = 0;
    EXPECT_EQ(l->GetData(n, QRI_Grm, buf, 8), QS_Success);
    EXPECT_EQ(buf[0], 0x25);
    const uint8_t *y = l->GetRecord(n)->GetYomiInfo(&len);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(y[2], n);  // the n-th reading unit
  }
  // Without a donor: 45 and length 0.
  std::unique_ptr<QRecList> m(Prefix(u"こう"));
  ASSERT_EQ(AddW(*m, 1, 2, {Record(a)}), QS_Success);
  uint16_t len = 7;
  EXPECT_EQ(m->GetData(1, QRI_GrmLen, &len, 2), QS_NoData);
  EXPECT_EQ(len, 0);
  uint16_t third = 0;
  std::unique_ptr<QRecList> k(Prefix(u"こう"));
  ASSERT_EQ(AddW(*k, 1, 2, {Record(a), Record(b), Record(c)}), QS_Success);
  EXPECT_EQ(k->GetRecord(3)->GetYomiInfo(&third)[2], 3);
}

TEST(RecList, MergeKeepsLengthOrderAndEmptiesTheOther) {
  std::unique_ptr<QRecList> a(Prefix(u"かきくけ"));
  ASSERT_EQ(AddW(*a, 1, 4, {Word(u"a4", 1)}), QS_Success);
  ASSERT_EQ(AddW(*a, 1, 2, {Word(u"a2", 2)}), QS_Success);
  std::unique_ptr<QRecList> b(Prefix(u"かきくけ"));
  ASSERT_EQ(AddW(*b, 2, 4, {Word(u"b4", 3)}), QS_Success);
  ASSERT_EQ(AddW(*b, 2, 3, {Word(u"b3", 4)}), QS_Success);
  Bytes e = Entry({KugiriRec(2)});
  ASSERT_EQ(b->AddDataW(2, 4, e.data(), 3), QS_Success);
  ASSERT_EQ(a->Merge(*b), QS_Success);
  EXPECT_EQ(Hyokis(*a), (std::vector<std::u16string>{u"a4", u"b4", u"b3", u"a2"}));
  EXPECT_EQ(b->GetCount(), 0u);
  EXPECT_EQ(b->GetFirst(), nullptr);
  EXPECT_EQ(a->GetKugiri().m_nPos, 0);  // not taken over
  b.reset();                            // the moved records no longer need it
  EXPECT_EQ(Field(*a, 3, QRI_Key), u"かきく");
}

// Records live in their list's chunks, long ones beside them: a merge hands them over with
// the chunks, and records dropped before it leave the others intact.
TEST(RecList, MergedRecordsOutliveTheListTheyCameFrom) {
  std::unique_ptr<QRecList> a(Prefix(u"かきくけ"));
  std::unique_ptr<QRecList> b(Prefix(u"かきくけ"));
  const std::u16string longText(40, u'長');  // 80 bytes of notation: kept outside the record
  std::vector<std::u16string> want;
  for (int i = 0; i < 40; ++i) {
    const std::u16string text = (i % 7 == 3 ? longText : u"語") + std::u16string(1, char16_t(u'０' + i % 10));
    ASSERT_EQ(AddW(*b, 1, 4, {Word(text, uint32_t(i + 1), i % 5 == 0 ? 2 : 1)}), QS_Success);
    if (i % 5) want.push_back(text);
  }
  ASSERT_EQ(b->CheckType(QWT_1), QS_Success);  // drops every fifth
  ASSERT_EQ(a->Merge(*b), QS_Success);
  b.reset();
  std::unique_ptr<QRecList> c(Prefix(u"かき"));  // new lists take what was freed
  for (int i = 0; i < 40; ++i) ASSERT_EQ(AddW(*c, 1, 2, {Word(u"他", 99)}), QS_Success);
  EXPECT_EQ(Hyokis(*a), want);
}

TEST(RecList, ShiftedMergeRewritesKeyLengths) {
  // "123-4567" was searched as "1234567": its first 3 units stand for the first 4.
  const std::u16string typed = u"１２３−４５６７", searched = u"１２３４５６７";
  std::unique_ptr<QRecList> a(Prefix(typed));
  std::unique_ptr<QRecList> b(Prefix(searched));
  RecParts kana;
  kana.hyoki = {QREC_HYOKI_KATA};
  kana.id = 7;
  kana.flags = 1;
  kana.grm = {0x21};
  ASSERT_EQ(AddW(*b, 1, 7, {Word(u"住所", 1), Record(kana)}), QS_Success);
  ASSERT_EQ(AddW(*b, 1, 3, {Word(u"百二十三", 2)}), QS_Success);
  ASSERT_EQ(AddW(*b, 1, 2, {Word(u"十二", 3)}), QS_Success);
  ASSERT_EQ(a->Merge(*b, 4, 3, 0), QS_Success);
  EXPECT_EQ(Hyokis(*a), (std::vector<std::u16string>{u"住所", searched, u"百二十三"}));
  EXPECT_EQ(Num(*a, 1, QRI_KeyLen), 8u);
  EXPECT_EQ(Field(*a, 1, QRI_Key), typed);
  EXPECT_EQ(Num(*a, 3, QRI_KeyLen), 4u);
  EXPECT_EQ(Field(*a, 2, QRI_Key), searched);  // the copy keeps the reading it was found for
  EXPECT_EQ(Num(*a, 1, QRI_Flags) & QRF_SHIFTED, 0u);

  std::unique_ptr<QRecList> c(Prefix(typed));
  std::unique_ptr<QRecList> d(Prefix(searched));
  ASSERT_EQ(AddW(*d, 1, 7, {Record(kana)}), QS_Success);
  ASSERT_EQ(c->Merge(*d, 4, 3), QS_Success);  // flag 1
  EXPECT_EQ(Num(*c, 1, QRI_Flags) & QRF_SHIFTED, QRF_SHIFTED);
  uint16_t key[16];
  ASSERT_EQ(c->GetRecord(1)->KeyToWcs(key, 16), QS_Success);
  EXPECT_EQ(W(key, 7), searched);  // the own copy's length
  EXPECT_EQ(c->GetRecord(1)->KeyToWcs(key, 7), QS_BufferTooSmall);
}

TEST(RecList, ModifyKeyMovesOwnKeysAlong) {
  std::unique_ptr<QRecList> l(Prefix(u"１２３４", 2));
  ASSERT_EQ(AddOwn(*l, 1, u"１２３４５", {Word(u"甲", 1)}), QS_Success);
  ASSERT_EQ(AddW(*l, 1, 4, {Word(u"乙", 2)}), QS_Success);
  ASSERT_EQ(l->ModifyKey(U(u"１２３−４"), 5), QS_Success);
  EXPECT_EQ(Field(*l, 1, QRI_Key), u"１２３−４５");
  EXPECT_EQ(Num(*l, 1, QRI_KeyLen), 6u);
  EXPECT_EQ(Field(*l, 2, QRI_Key), u"１２３−");  // shared key, same length
  EXPECT_EQ(l->ModifyKey(nullptr, 3), QS_BadArgument);
}

TEST(RecList, KeysAreDecodedAndEncodedByCode) {
  const Bytes yms = {13, 14, 2};  // ka ga long-vowel
  const Bytes ucs = Ucs(u"漢字");
  const Bytes utf = {0xE3, 0x81, 0x8B, 0xE3, 0x81, 0x8D};  // かき
  QRecList l;
  EXPECT_EQ(l.Initialize(0, yms.data(), 3), QS_BadArgument);
  EXPECT_EQ(l.Initialize(1, yms.data(), 0), QS_BadArgument);
  EXPECT_EQ(l.Initialize(1, yms.data(), 3, 3), QS_BadArgument);
  ASSERT_EQ(l.Initialize(1, yms.data(), 3), QS_Success);
  EXPECT_EQ(l.GetCode(), 7);
  EXPECT_EQ(W(l.GetKeyW(), l.GetKeyLen()), u"かがー");
  ASSERT_EQ(l.Initialize(0x8001, utf.data(), 6), QS_Success);
  EXPECT_EQ(l.GetCode(), 9);
  EXPECT_EQ(W(l.GetKeyW(), l.GetKeyLen()), u"かき");
  ASSERT_EQ(l.Initialize(1, ucs.data(), 4, 5), QS_Success);
  EXPECT_EQ(W(l.GetKeyW(), l.GetKeyLen()), u"漢字");
  const Bytes badUtf = {0xE3, 0x81};
  EXPECT_EQ(l.Initialize(1, badUtf.data(), 2, 6), QS_BadArgument);

  QRecList k;
  uint8_t out[16];
  uint16_t len = 0;
  EXPECT_EQ(k.GetKey(out, 16, &len, 7), QS_NoData);
  ASSERT_EQ(k.Initialize(1, U(u"かがー"), 3), QS_Success);
  EXPECT_EQ(k.GetByteKeyLen(), 0);
  ASSERT_EQ(k.GetKey(out, 16, &len), QS_Success);
  EXPECT_EQ(Bytes(out, out + len), yms);
  EXPECT_EQ(k.GetByteKeyLen(), 3);
  ASSERT_EQ(k.GetKey(out, 16, &len, 5), QS_Success);
  EXPECT_EQ(Bytes(out, out + len), Ucs(u"かがー"));
  EXPECT_EQ(k.GetCode(), 5);
  ASSERT_EQ(k.GetKey(out, 16, &len, 6), QS_Success);
  EXPECT_EQ(len, 9);
  EXPECT_EQ(k.GetKey(out, 16, &len, 3), QS_BadArgument);
  EXPECT_EQ(k.GetKey(out, 0, &len, 7), QS_BadArgument);
  ASSERT_EQ(k.GetKey(out, 2, &len, 7), QS_Success);  // a full buffer gives its size
  EXPECT_EQ(len, 2);
  uint16_t w[4];
  EXPECT_EQ(k.GetKey(w, 2, &len), QS_BufferTooSmall);
  ASSERT_EQ(k.GetKey(w, 3, &len), QS_Success);
  EXPECT_EQ(W(w, len), u"かがー");
  QRecList kanji;
  ASSERT_EQ(kanji.Initialize(1, U(u"字"), 1), QS_Success);
  EXPECT_EQ(kanji.GetKey(out, 16, &len, 7), QS_Failed);  // no reading code for a kanji

  // A UTF-16 key keeps at most 64 units; a decoded byte key at most 65.
  std::u16string longKey(80, u'あ');
  ASSERT_EQ(k.Initialize(1, U(longKey), 80), QS_Success);
  EXPECT_EQ(k.GetKeyLen(), 64);
  Bytes longYms(80, 4);
  ASSERT_EQ(k.Initialize(1, longYms.data(), 80), QS_Success);
  EXPECT_EQ(k.GetKeyLen(), 65);
}

// Lists reuse the record chunks of lists gone, also across threads, and a list that
// outlives its thread's spare chunks (destroyed later in the thread's exit) frees its
// own: the records stay right and nothing leaks (the sanitizer build checks).
TEST(RecList, ChunksOfListsGoneServeTheNextLists) {
  auto fill = [](QRecList &l, int words) {
    for (int i = 0; i < words; ++i)
      if (AddW(l, 1, 2, {Word(u"w" + std::u16string(1, char16_t(u'a' + i % 26)), uint32_t(i + 1))}) != QS_Success)
        return false;
    return true;
  };
  std::unique_ptr<QRecList> kept;
  std::thread([&] {
    thread_local std::unique_ptr<QRecList> late;  // made first, destroyed last
    late.reset(Prefix(u"きょう"));
    for (int round = 0; round < 3; ++round) {
      std::unique_ptr<QRecList> l(Prefix(u"きょう"));
      ASSERT_TRUE(fill(*l, 30));
      ASSERT_EQ(l->GetCount(), 30u);
    }
    ASSERT_TRUE(fill(*late, 30));
    kept.reset(Prefix(u"きょう"));
    ASSERT_TRUE(fill(*kept, 5));
  }).join();
  std::unique_ptr<QRecList> l(Prefix(u"きょう"));
  ASSERT_TRUE(fill(*l, 3));
  ASSERT_EQ(l->Merge(*kept), QS_Success);
  kept.reset();
  EXPECT_EQ(Hyokis(*l), (std::vector<std::u16string>{u"wa", u"wb", u"wc", u"wa", u"wb", u"wc", u"wd", u"we"}));
  EXPECT_EQ(Num(*l, 8, QRI_WordId), 0x01000005u);
}

// Every reading code decodes as the code converter gives it in hiragana; a code without
// a character refuses the key, and a zero byte ends it.
TEST(RecList, ReadingKeysDecodeAsTheCodeConverter) {
  QRecList l;
  for (int b = 1; b < 256; ++b) {
    const uint8_t key[] = {13, uint8_t(b), 4};
    uint16_t want[8] = {};
    const int16_t n = YmsToWcsExt(key, 3, want, 8, 0);
    const QELStatus st = l.Initialize(1, key, 3, 7);
    if (n <= 0) {
      EXPECT_EQ(st, QS_BadArgument) << b;
      continue;
    }
    ASSERT_EQ(st, QS_Success) << b;
    EXPECT_EQ(W(l.GetKeyW(), l.GetKeyLen()), W(want, uint16_t(n))) << b;
  }
  const uint8_t cut[] = {13, 0, 14};
  ASSERT_EQ(l.Initialize(1, cut, 3, 7), QS_Success);
  EXPECT_EQ(W(l.GetKeyW(), l.GetKeyLen()), u"か");
}

TEST(RecList, ByteKeyLengthsCountInUnits) {
  const Bytes ucs = Ucs(u"かきく");
  QRecList l;
  ASSERT_EQ(l.Initialize(1, ucs.data(), 6, 5), QS_Success);
  Bytes e = Entry({Word(u"柿", 1)});
  ASSERT_EQ(l.AddData(1, 4, e.data(), static_cast<uint16_t>(e.size())), QS_Success);
  EXPECT_EQ(Num(l, 1, QRI_KeyLen), 2u);
  const Bytes utf = {0xE3, 0x81, 0x8B, 0xE3, 0x81, 0x8D};
  QRecList u;
  ASSERT_EQ(u.Initialize(1, utf.data(), 6, 6), QS_Success);
  ASSERT_EQ(u.AddData(1, 3, e.data(), static_cast<uint16_t>(e.size())), QS_Success);
  EXPECT_EQ(Num(u, 1, QRI_KeyLen), 1u);
  // An entry carrying its own key in the list's code.
  ASSERT_EQ(u.AddData(1, utf.data(), 6, e.data(), static_cast<uint16_t>(e.size())), QS_Success);
  EXPECT_EQ(Field(u, 1, QRI_Key), u"かき");
}

TEST(RecList, BadEntriesGiveAStatus) {
  QRecList none;
  Bytes e = Entry({Word(u"字", 1)});
  const auto n = static_cast<uint16_t>(e.size());
  EXPECT_EQ(none.AddDataW(1, 1, e.data(), n), QS_Failed);  // no kind yet
  std::unique_ptr<QRecList> l(Prefix(u"じ"));
  EXPECT_EQ(l->AddDataW(1, 0, e.data(), n), QS_BadArgument);
  EXPECT_EQ(l->AddDataW(1, 1, nullptr, n), QS_BadArgument);
  EXPECT_EQ(l->AddDataW(1, 1, e.data(), 0), QS_BadArgument);
  EXPECT_EQ(l->AddDataW(1, 2, e.data(), n), QS_BadArgument);  // longer than the list's key
  // A damaged record ends its entry; the records before it stay.
  Bytes bad = Entry({Word(u"前", 1), Bytes{0x09, 0x00, 0x00}, Word(u"後", 2)});
  EXPECT_EQ(l->AddDataW(1, 1, bad.data(), static_cast<uint16_t>(bad.size())), QS_BadDictionary);
  EXPECT_EQ(Hyokis(*l), (std::vector<std::u16string>{u"前"}));
  Bytes cut = Entry({Word(u"次", 1)});
  cut.resize(cut.size() - 1);
  EXPECT_EQ(l->AddDataW(1, 1, cut.data(), static_cast<uint16_t>(cut.size())), QS_BadDictionary);
  Bytes overlong = {0x20, 0x01};
  EXPECT_EQ(l->AddDataW(1, 1, overlong.data(), 2), QS_BadDictionary);
  EXPECT_EQ(l->GetCount(), 1u);
}

TEST(RecList, SuppressedWordsAreMarked) {
  // The list of "きょうさま": words of types 2 and 8 go; a suppressed "今日は"-like joint
  // marks the matching records as type 8.
  std::unique_ptr<QRecList> l(Prefix(u"きょうさま"));
  ASSERT_EQ(AddW(*l, 1, 3, {Word(u"今日", 1, 1, 0x21), Word(u"京", 2, 1, 0x42), Word(u"卿", 3, 2)}), QS_Success);
  ASSERT_EQ(AddW(*l, 1, 2, {Word(u"今日", 4, 4)}), QS_Success);
  std::unique_ptr<QRecList> s(Prefix(u"きょうさま"));
  ASSERT_EQ(AddW(*s, 2, 5, {Word(u"今日さま", 9), Word(u"京さま", 10)}), QS_Success);
  ASSERT_EQ(l->CheckDel(s.get()), QS_Success);
  ASSERT_EQ(l->GetCount(), 2u);
  EXPECT_EQ(Num(*l, 1, QRI_WordType), 8u);  // 今日 + さま matches
  EXPECT_EQ(Num(*l, 2, QRI_WordType), 1u);  // grammar 66 before さま: no reading to match
}

TEST(RecList, NotationMatches) {
  std::unique_ptr<QRecList> s(Prefix(u"きょうは"));
  ASSERT_EQ(AddW(*s, 2, 4, {Word(u"今日は", 1)}), QS_Success);
  ASSERT_EQ(AddW(*s, 2, 3, {Word(u"今日", 2)}), QS_Success);
  const std::u16string reading = u"きょうは";
  // Joined records.
  std::unique_ptr<QRecList> p(Prefix(u"きょうは"));
  ASSERT_EQ(AddW(*p, 1, 3, {Word(u"今日", 5)}), QS_Success);
  ASSERT_EQ(AddW(*p, 1, 1, {Word(u"は", 6), Word(u"葉", 7)}), QS_Success);
  QRecord *kyou = p->GetRecord(1), *ha = p->GetRecord(2), *leaf = p->GetRecord(3);
  EXPECT_TRUE(s->GetRecord(1)->IsMatchHyoki(U(reading), 4, kyou, ha, nullptr));
  EXPECT_FALSE(s->GetRecord(1)->IsMatchHyoki(U(reading), 4, kyou, leaf, nullptr));
  EXPECT_TRUE(s->GetRecord(1)->IsMatchHyoki(U(reading), 3, kyou, nullptr, nullptr));
  EXPECT_FALSE(s->GetRecord(1)->IsMatchHyoki(nullptr, 3, kyou, nullptr, nullptr));
  EXPECT_FALSE(s->GetRecord(2)->IsMatchHyoki(U(reading), 4, kyou, nullptr, nullptr));  // key too short
  EXPECT_FALSE(s->GetRecord(1)->IsMatchHyoki(U(reading), 0, kyou, nullptr, nullptr));
  EXPECT_TRUE(s->IsMatchHyoki(U(reading), 4, kyou, ha, nullptr));
  // Prefix form: 今日 covers きょう, the rest is written as it is.
  EXPECT_TRUE(s->GetRecord(2)->IsMatchHyoki(U(reading), 4, U(u"今日は"), 3));
  EXPECT_FALSE(s->GetRecord(2)->IsMatchHyoki(U(reading), 4, U(u"今日が"), 3));
  EXPECT_TRUE(s->GetRecord(2)->IsMatchHyoki(U(reading), 3, U(u"今日"), 2));
  EXPECT_FALSE(s->GetRecord(2)->IsMatchHyoki(U(reading), 2, U(u"今"), 1));
  EXPECT_TRUE(s->IsMatchHyoki(U(reading), 4, U(u"今日は"), 3));
}

}  // namespace
