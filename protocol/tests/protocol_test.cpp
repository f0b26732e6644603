// The records against hand-written frames, in both byte orders, and the frames the decoders
// refuse.
#include "QELProtocol.h"
#include "QELProtocolMessages.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

using namespace qelproto;

namespace {

using Bytes = std::vector<uint8_t>;

// Big- and little-endian orders as this host names them.
constexpr Order kLittle = std::endian::native == std::endian::little ? Order::Host : Order::Swapped;
// The order kLittle is not. Expected bytes can thus be written as big- or little-endian and hold
// on either kind of host.
constexpr Order kBig = kLittle == Order::Host ? Order::Swapped : Order::Host;

// Where a test passes a temporary vector, it uses the view within the same full expression, while
// that vector still lives.
ZvBytes View(const Bytes &b) { return ZvBytes(b.data(), b.size()); }

// The text goes in through c_str(), so it is NUL-terminated; char16_t and uint16_t have the same
// width here, hence the cast.
template <size_t N>
void Set(Text<N> &field, const std::u16string &s) {
  SetText(field, reinterpret_cast<const uint16_t *>(s.c_str()));
}

TEST(ProtocolRecords, ConversionRequestInBothOrders) {
  TextConversionRequest r;
  r.selector = kQELRPCSelectorTextConversionExt;
  // Eight different bytes, so a swap of the wrong width or a shifted field shows up in the frame.
  r.context = 0x0102030405060708;
  r.mode = 0x0105;
  r.hint = 3;
  r.dicSet = 2;
  Set(r.reading, u"かな");
  Bytes big = Encode(r, kBig), little = Encode(r, kLittle);
  // The text starts at byte 18 and fills the rest: 402 bytes, or 201 units with the NUL.
  ASSERT_EQ(big.size(), 420u);
  ASSERT_EQ(little.size(), 420u);
  // Mark, selector 9 and the 8-byte context take 12 bytes; mode 0x0105 follows, then hint 3 as a
  // single byte, a zero byte, dicSet 2, and from byte 18 the units 0x304B, 0x306A and the closing
  // 0.
  const Bytes bigHead = {0xFE, 0xFF, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 0x05, 3, 0, 0, 2, 0x30, 0x4B, 0x30, 0x6A, 0, 0};
  // The same fields with each number reversed by its own width. The hint and the zero byte beside
  // it stay in place because they are not one 16-bit number.
  const Bytes littleHead = {0xFF, 0xFE, 9, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0x05, 0x01, 3, 0, 2, 0, 0x4B, 0x30, 0x6A, 0x30, 0, 0};
  EXPECT_EQ(Bytes(big.begin(), big.begin() + 24), bigHead);
  EXPECT_EQ(Bytes(little.begin(), little.begin() + 24), littleHead);
  // Either frame decodes to the same record, its writer's order read from the mark.
  for (const Bytes *frame : {&big, &little}) {
    TextConversionRequest d;
    ASSERT_EQ(Decode(View(*frame), &d), Decoded::Ok);
    EXPECT_EQ(d.selector, kQELRPCSelectorTextConversionExt);
    EXPECT_EQ(d.context, 0x0102030405060708u);
    EXPECT_EQ(d.mode, 0x0105);
    EXPECT_EQ(d.hint, 3);
    EXPECT_EQ(d.dicSet, 2);
    EXPECT_EQ(d.reading[0], u'か');
    // Unit 2 is the NUL right after the two characters.
    EXPECT_EQ(d.reading[2], 0);
  }
  // These helpers read a raw frame without decoding it and must follow its mark too: on a
  // little-endian host the big-endian frame is the swapped one. A CreateContextRequest has no
  // context to return.
  EXPECT_EQ(SelectorOf(View(big)), kQELRPCSelectorTextConversionExt);
  EXPECT_EQ(ContextOf(View(big)), 0x0102030405060708u);
  EXPECT_EQ(ContextOf(View(Encode(CreateContextRequest{}))), std::nullopt);
}

// Default-built records are enough, because the size of a fixed layout does not depend on its
// content. CreateContextRequest shows the least: 2 bytes of mark and 2 of selector make 4.
TEST(ProtocolRecords, FixedLayoutsHaveTheirLengths) {
  // Lengths peers already speak, request and reply.
  const std::pair<Bytes, size_t> cases[] = {
      {Encode(CreateContextRequest{}), 4},    {Encode(ContextRequest{}), 16},
      {Encode(TextReconversionRequest{}), 418}, {Encode(ReconversionFetchRequest{}), 416},
      {Encode(GetCandListRequest{}), 1040},    {Encode(ClauseConversionRequest{}), 418},
      {Encode(RirekiRequest{}), 418},          {Encode(SetHyokiRequest{}), 218},
      {Encode(InfoRequest{}), 20},             {Encode(CandRequest{}), 16},
      {Encode(RemoveClauseRequest{}), 18},     {Encode(ClauseRequest{}), 14},
      {Encode(RegisterWordRequest{}), 422},    {Encode(UnregisterWordRequest{}), 292},
      {Encode(RirekiScopeRequest{}), 14},      {Encode(StatusReply{}), 8},
      {Encode(CreateContextReply{}), 16},      {Encode(ConversionReply{}), 812},
      {Encode(ReconversionReply{}), 1214},     {Encode(EndFormReply{}), 412},
      {Encode(TkwDataReply{}), 4304},          {Encode(CountRirekiReply{}), 8},
      {Encode(InfoReply{}), 14},
  };
  // The selector is printed so that a wrong length points to its record.
  for (const auto &[frame, length] : cases) EXPECT_EQ(frame.size(), length) << SelectorOf(View(frame));
}

TEST(ProtocolRecords, WordRequestFieldsSitWhereThePeersPutThem) {
  RegisterWordRequest r;
  Set(r.reading, u"か");
  Set(r.notation, u"川");
  Set(r.partOfSpeech, u"名");
  Set(r.comment, u"注");
  Bytes b = Encode(r, kBig);
  // The offsets give the room of each text: 14 to 144 and 144 to 274 are 130 bytes, or 65 units
  // each; 274 to 292 is 18 bytes, or 9 units; the comment has 130 bytes up to the end at 422. The
  // shift joins a big-endian unit: 0x30 and 0x4B give 0x304B.
  EXPECT_EQ(b[14] << 8 | b[15], u'か');
  EXPECT_EQ(b[144] << 8 | b[145], u'川');
  EXPECT_EQ(b[274] << 8 | b[275], u'名');
  EXPECT_EQ(b[292] << 8 | b[293], u'注');
}

TEST(ProtocolRecords, CandidateListCarriesOnlyItsCandidates) {
  CandListReply r;
  r.selector = kQELRPCSelectorClauseConversion;
  r.status = 0;
  r.infos = {QELRPCCandInf{1, 0xF2, 0x0102, 1, 0x4001, 0x0A0B0C0D}};
  r.texts = {u'あ', 0};
  // The header is 10 bytes, with a 4-byte status and a 2-byte count taken from the number of
  // records. The record adds 12 bytes, its first two fields being single bytes, and the text 4, so
  // the frame has 26.
  const Bytes expected = {0xFE, 0xFF, 0, 16, 0, 0, 0, 0, 0, 1,                // header, status, count
                          1, 0xF2, 0x01, 0x02, 0, 1, 0x40, 0x01, 0x0A, 0x0B, 0x0C, 0x0D,  // record
                          0x30, 0x42, 0, 0};                                   // "あ"
  EXPECT_EQ(Encode(r, kBig), expected);
  CandListReply d;
  ASSERT_EQ(Decode(View(expected), &d), Decoded::Ok);
  ASSERT_EQ(d.infos.size(), 1u);
  EXPECT_EQ(d.infos[0].value, 0x0A0B0C0Du);
  EXPECT_EQ(d.infos[0].flags, 0x4001);
  EXPECT_EQ(d.texts, (std::vector<uint16_t>{u'あ', 0}));
  // A failure answers header, status and a count of 0.
  CandListReply failed;
  failed.status = 46;
  // 2 bytes of mark, 2 of selector, 4 of status and 2 of count, with no records or texts after
  // them.
  EXPECT_EQ(Encode(failed).size(), 10u);
}

TEST(ProtocolRecords, DecodersRefuseFramesThatDoNotFit) {
  CandListReply two;
  two.infos.resize(2);
  // Two strings for two records, "a" and "bc", which take 3 + 2 units with their NULs... in order
  // 2 and 3 units, or 10 bytes.
  two.texts = {u'a', 0, u'b', u'c', 0};
  const Bytes good = Encode(two, kBig);  // 10 + 24 + 10 bytes
  ASSERT_EQ(good.size(), 44u);
  // Each case edits its own copy of the good frame, so one broken spot is the reason for one
  // refusal.
  auto with = [&](auto edit) {
    Bytes b = good;
    edit(b);
    return b;
  };
  // The count sits in bytes 8 and 9, high byte first. Setting byte 9 to 9 claims 108 bytes of
  // records where 34 bytes follow the header; setting byte 8 to 1 turns the count 2 into 0x0102,
  // or 258.
  const std::pair<const char *, Bytes> refused[] = {
      {"last string cut", Bytes(good.begin(), good.end() - 2)},
      {"odd length", Bytes(good.begin(), good.end() - 1)},
      {"a unit past the last string", with([](Bytes &b) { b.insert(b.end(), {0, 0x61}); })},
      {"an empty string more", with([](Bytes &b) { b.insert(b.end(), {0, 0}); })},
      {"count past the records", with([](Bytes &b) { b[9] = 9; })},
      {"count over the limit", with([](Bytes &b) { b[8] = 1; })},
      {"no count", Bytes(good.begin(), good.begin() + 9)},
  };
  CandListReply d;
  // The unedited frame must pass first, otherwise the refusals below would prove nothing.
  EXPECT_EQ(Decode(View(good), &d), Decoded::Ok);
  for (const auto &[what, frame] : refused) EXPECT_EQ(Decode(View(frame), &d), Decoded::BadLength) << what;

  // Fixed layouts: one byte short or long is refused; a text without its NUL is told apart.
  Bytes conversion = Encode(TextConversionRequest{}, kBig);
  TextConversionRequest q;
  EXPECT_EQ(Decode(View(Bytes(conversion.begin(), conversion.end() - 1)), &q), Decoded::BadLength);
  conversion.push_back(0);
  EXPECT_EQ(Decode(View(conversion), &q), Decoded::BadLength);
  conversion.pop_back();
  // Fills the 201 units with 0x0041, the high bytes being 0 already. The length is right again, so
  // the missing NUL is what gets reported.
  for (size_t at = 18; at < 420; at += 2) conversion[at + 1] = 0x41;
  EXPECT_EQ(Decode(View(conversion), &q), Decoded::BadText);
  // The history scope requests read 14 bytes and accept more.
  RirekiScopeRequest scope;
  EXPECT_EQ(Decode(View(Bytes(13, 0)), &scope), Decoded::BadLength);
  Bytes longer = Encode(RirekiScopeRequest{kQELRPCSelectorCountRireki, 5, 2}, kBig);
  // The six added bytes are 0xEE, so a decoder that read fields from the tail would show it in the
  // scope below.
  longer.resize(20, 0xEE);
  ASSERT_EQ(Decode(View(longer), &scope), Decoded::Ok);
  EXPECT_EQ(scope.scope, 2);
  // A dictionary hold: at least 15 bytes; a path without its NUL is none.
  DictionaryRequest hold;
  EXPECT_EQ(Decode(View(Bytes(14, 0)), &hold), Decoded::BadLength);
  // Mark, selector 3, four zero bytes and the owner number 7 fill 12 bytes; the three bytes of the
  // path bring the frame to the minimum of 15.
  Bytes noNul = {0xFE, 0xFF, 0, 3, 0, 0, 0, 0, 0, 0, 0, 7, '/', 'a', 'b'};
  ASSERT_EQ(Decode(View(noNul), &hold), Decoded::Ok);
  EXPECT_EQ(hold.ownerLow, 7u);
  // The frame is still accepted and its owner read; just the unterminated path is left unset.
  EXPECT_FALSE(hold.path);
  noNul.push_back(0);
  ASSERT_EQ(Decode(View(noNul), &hold), Decoded::Ok);
  EXPECT_EQ(hold.path, "/ab");
}

TEST(ProtocolRecords, CandidateInformationNumbersTravelInTheRequestersOrder) {
  InfoReply r;
  r.selector = kQELRPCSelectorGetCandInfo;
  r.size = 2;
  r.info = {0x34, 0x12, 0, 0};  // 0x1234 in this host's order (little-endian)
  if (kLittle != Order::Host) GTEST_SKIP() << "hand-written for a little-endian host";
  Bytes big = Encode(r, kBig);
  ASSERT_EQ(big.size(), 14u);
  // From byte 8 on: the size 2, then the two-byte number turned from 34 12 to 12 34, then the
  // unused rest of the four bytes.
  EXPECT_EQ(Bytes(big.begin() + 8, big.end()), (Bytes{0, 2, 0x12, 0x34, 0, 0}));
  InfoReply d;
  ASSERT_EQ(Decode(View(big), &d), Decoded::Ok);
  // Decoding turns the number back into host order, so the caller gets the bytes it started with.
  EXPECT_EQ(d.info, r.info);
  // Clause information and longer items pass as they are.
  r.selector = kQELRPCSelectorGetClauseInfo;
  Bytes clause = Encode(r, kBig);
  // With this selector the four bytes keep their order even in a swapped frame; the comparison
  // starts at 10 to leave out the size field, which is still swapped.
  EXPECT_EQ(Bytes(clause.begin() + 10, clause.end()), r.info);
}

TEST(ProtocolMessages, PlistRequestsAndObjectMessages) {
  auto bytes = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  Bytes digits = bytes(head + "<dict><key>SELECTOR</key><string>1004</string><key>STRING</key><string>x</string></dict></plist>");
  std::optional<PlistRequest> r = DecodePlistRequest(digits.data(), digits.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selector, 1004);
  EXPECT_EQ(r->string, "x");
  // Three ways to have no selector: the key is missing, the root is an array, or the key is in the
  // lower case of the object connection.
  for (const std::string &body : {std::string("<dict><key>STRING</key><string>x</string></dict>"),
                                  std::string("<array><integer>1004</integer></array>"),
                                  std::string("<dict><key>selector</key><integer>1004</integer></dict>")}) {
    Bytes b = bytes(head + body + "</plist>");
    EXPECT_FALSE(DecodePlistRequest(b.data(), b.size())) << body;
  }
  // The object connection spells its key in lower case.
  Bytes m = bytes(head + "<dict><key>selector</key><string>terminate:</string><key>path</key>"
                         "<string>/d</string></dict></plist>");
  std::optional<ObjectMessage> o = DecodeObjectMessage(m.data(), m.size());
  ASSERT_TRUE(o);
  EXPECT_EQ(o->selector, kQELObjectTerminate);
  EXPECT_EQ(o->path, "/d");
  Bytes upper = bytes(head + "<dict><key>SELECTOR</key><string>terminate:</string></dict></plist>");
  EXPECT_FALSE(DecodeObjectMessage(upper.data(), upper.size()));
  // Replies through their encoders and back.
  PlistReply reply;
  reply.status = 0;
  reply.reading = "よみ";
  reply.notation = "読み";
  Bytes out;
  ASSERT_TRUE(Encode(reply, &out));
  std::optional<PlistReply> back = DecodePlistReply(out.data(), out.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 0);
  EXPECT_EQ(back->reading, "よみ");
  EXPECT_EQ(back->notation, "読み");
  // A list that was not set must come back unset, not as an empty list.
  EXPECT_FALSE(back->readings);
}

TEST(ProtocolMessages, FoundWordsTravelUnderTheirKeys) {
  auto bytes = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  // The selector is an integer here, the other form the decoder accepts beside the digits tested
  // above.
  Bytes request = bytes(head + "<dict><key>SELECTOR</key><integer>1005</integer><key>STRING</key><string>みかん</string>"
                               "<key>MASK</key><integer>3</integer></dict></plist>");
  std::optional<PlistRequest> r = DecodePlistRequest(request.data(), request.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->selector, 1005);
  EXPECT_EQ(r->mask, 3);
  // A peer's reply: one whole word, one without a comment, one that is no dictionary.
  Bytes reply = bytes(head + "<dict><key>STATUS</key><integer>0</integer><key>WORDS</key><array>"
                             "<dict><key>TYPE</key><integer>2</integer><key>YOMI</key><string>みかん</string>"
                             "<key>HYOKI</key><string>蜜柑</string><key>HINSHI</key><string>名詞</string>"
                             "<key>COMMENT</key><string>果物</string></dict>"
                             "<dict><key>YOMI</key><string>みかんやま</string><key>HYOKI</key><string>蜜柑山</string></dict>"
                             "<string>stray</string></array></dict></plist>");
  std::optional<PlistReply> d = DecodePlistReply(reply.data(), reply.size());
  ASSERT_TRUE(d && d->words);
  // Three elements were sent; the stray string is dropped and the incomplete word stays.
  ASSERT_EQ(d->words->size(), 2u);
  EXPECT_EQ((*d->words)[0], (FoundWord{2, "みかん", "蜜柑", "名詞", "果物"}));
  EXPECT_EQ((*d->words)[1], (FoundWord{0, "みかんやま", "蜜柑山", "", ""}));
  Bytes again;
  ASSERT_TRUE(Encode(*d, &again));
  std::optional<PlistReply> back = DecodePlistReply(again.data(), again.size());
  ASSERT_TRUE(back && back->words);
  // Encoding writes the defaults of the second word out as 0 and empty strings, and they decode to
  // the same values as the missing keys did.
  EXPECT_EQ(*back->words, *d->words);
}

}  // namespace
