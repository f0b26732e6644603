// The engine server's message-port protocol: the binary requests and replies as typed
// records, each with its one encoder and one decoder, and the names both sides share.
//
// A binary message is a packed record in its writer's byte order: the header (u16 byte-order
// mark 0xFEFF, u16 selector), then the selector's fields. Every record's layout is written
// once, in its visit() below (offsets in bytes from the record's start); Encode and Decode
// walk it. Decode reads through one bounds-checked view (ZvBytes) after one length check,
// in the writer's order (OrderOf); Encode writes in the order asked for, so a reply goes back
// in its requester's order.
//
// Texts are UTF-16 code units, NUL-terminated inside arrays of fixed capacity (Text<N>).
#ifndef QEL_PROTOCOL_H
#define QEL_PROTOCOL_H

#include "ZvBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The 12-byte record that goes with each candidate string of a candidate list.
#pragma pack(push, 1)
struct QELRPCCandInf {
  uint8_t len;        // UTF-16 length of the candidate's string
  uint8_t kind;       // candidate kind
  uint16_t wordInfo;  // part-of-speech code
  uint16_t source;    // 1 engine, 3 address book, 4 alternate glyph, 11 command item
  uint16_t flags;
  uint32_t value;
};
#pragma pack(pop)
static_assert(sizeof(QELRPCCandInf) == 12);

// Message ids of the port.
enum : uint32_t { kQELRPCMsgIdParam = 12345, kQELRPCMsgIdPlist = 12346 };

// Selectors of binary requests.
enum QELRPCSelector : uint16_t {
  kQELRPCSelectorEnableDictionary = 2,
  kQELRPCSelectorDisableDictionary = 3,
  kQELRPCSelectorCreateContext = 4,
  kQELRPCSelectorDestroyContext = 5,
  kQELRPCSelectorTextConversion = 8,
  kQELRPCSelectorTextConversionExt = 9,
  kQELRPCSelectorTextReconversion = 10,
  kQELRPCSelectorTextReconversionExt = 11,
  kQELRPCSelectorTextReconversionFetch = 12,
  kQELRPCSelectorGetCandList = 14,
  kQELRPCSelectorGetCandListExt = 15,
  kQELRPCSelectorClauseConversion = 16,
  kQELRPCSelectorSetHyoki = 19,
  kQELRPCSelectorGetClauseInfo = 20,
  kQELRPCSelectorGetCandInfo = 21,
  kQELRPCSelectorSelectCand = 22,
  kQELRPCSelectorGetEndForm = 24,
  kQELRPCSelectorGetTkwData = 25,
  kQELRPCSelectorRemoveClause = 26,
  kQELRPCSelectorGoToClause = 27,
  kQELRPCSelectorEndConversion = 28,
  kQELRPCSelectorRegisterWord = 30,
  kQELRPCSelectorUnregisterWord = 31,
  kQELRPCSelectorLearnRireki = 32,
  kQELRPCSelectorClearRireki = 33,
  kQELRPCSelectorCountRireki = 34,
  kQELRPCSelectorDeleteRireki = 35,
};

// Capacities of the candidate-list answer: text units, candidates.
enum : uint16_t { kQELRPCCandTextUnits = 25756, kQELRPCCandMax = 255 };

namespace qelproto {

// Capacities in units of the text fields (terminator included), and of the clause records.
inline constexpr size_t kReadingUnits = 201;
inline constexpr size_t kShortUnits = 101;
inline constexpr size_t kWordUnits = 65;
inline constexpr size_t kPosUnits = 9;
inline constexpr size_t kHeadwordUnits = 33;
inline constexpr size_t kMeaningUnits = 1025;
inline constexpr size_t kPathBytes = 1024;
inline constexpr size_t kClauseRecords = 200;  // two bytes a clause
inline constexpr size_t kCandTextUnits = kQELRPCCandTextUnits;
inline constexpr size_t kCandMax = kQELRPCCandMax;

template <size_t N>
using Text = std::array<uint16_t, N>;

// Copies a NUL-terminated text into a field, cut to N - 1 units; null gives an empty text.
template <size_t N>
void SetText(Text<N> &field, const uint16_t *text) {
  size_t n = 0;
  if (text != nullptr)
    for (; n + 1 < N && text[n] != 0; ++n) field[n] = text[n];
  for (; n < N; ++n) field[n] = 0;
}

enum class Order { Host, Swapped };
enum class Decoded {
  Ok,
  BadLength,  // the frame's length does not fit the layout: nothing but the header was read
  BadText,    // a text field runs to its end without a NUL (every field was read)
};

// The writer's order of a frame of at least 4 bytes (by its byte-order mark).
Order OrderOf(ZvBytes frame);
// The selector of a frame in this host's order; 0 when it is shorter than the header.
uint16_t SelectorOf(ZvBytes frame);
// The context a request names, in this host's order: every request but CreateContext and
// the dictionary holds (which name an owner process) has one; none when too short.
std::optional<uint64_t> ContextOf(ZvBytes frame);
// The request length of a selector: exact, or the least for the dictionary holds and the
// history scope requests; 0 when the selector is not served.
size_t RequestLength(uint16_t selector);

// Requests. Each record's selector travels in its header.

// 2 EnableDictionary, 3 DisableDictionary: the owner process, a NUL-terminated file-system
// path to the end of the record (at least 15 bytes). path: the bytes before the NUL, none
// when the record holds no NUL.
struct DictionaryRequest {
  uint16_t selector = 0;
  uint32_t ownerHigh = 0, ownerLow = 0;
  std::optional<std::string> path;
};
// 4 CreateContext: the header alone.
struct CreateContextRequest {
  uint16_t selector = kQELRPCSelectorCreateContext;
  static constexpr size_t kLength = 4;
  template <class V> constexpr void visit(V &) {}
};
// 5 DestroyContext.
struct ContextRequest {
  uint16_t selector = kQELRPCSelectorDestroyContext;
  uint64_t context = 0;
  std::array<uint8_t, 4> unused{};
  static constexpr size_t kLength = 16;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.raw(12, unused); }
};
// 8 TextConversion, 9 TextConversionExt. hint: the first clause's length (mode 5); dicSet:
// the dictionary selection (selector 8).
struct TextConversionRequest {
  uint16_t selector = kQELRPCSelectorTextConversion;
  uint64_t context = 0;
  uint16_t mode = 0;
  uint8_t hint = 0;
  uint16_t dicSet = 0;
  Text<kReadingUnits> reading{};
  static constexpr size_t kLength = 420;
  template <class V> constexpr void visit(V &v) {
    v.u64(4, context), v.u16(12, mode), v.u8(14, hint), v.u16(16, dicSet), v.text(18, reading);
  }
};
// 10 TextReconversion, 11 TextReconversionExt.
struct TextReconversionRequest {
  uint16_t selector = kQELRPCSelectorTextReconversion;
  uint64_t context = 0;
  uint16_t mode = 0;
  uint8_t hint = 0;
  Text<kReadingUnits> text{};
  static constexpr size_t kLength = 418;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u16(12, mode), v.u8(14, hint), v.text(16, text); }
};
// 12 TextReconversionFetch.
struct ReconversionFetchRequest {
  uint16_t selector = kQELRPCSelectorTextReconversionFetch;
  uint64_t context = 0;
  Text<kShortUnits> first{}, second{};
  static constexpr size_t kLength = 416;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.text(12, first), v.text(214, second); }
};
// 14 GetCandList (sort kind), 15 GetCandListExt (path: file-system form, checked by its user).
struct GetCandListRequest {
  uint16_t selector = kQELRPCSelectorGetCandList;
  uint64_t context = 0;
  uint16_t clause = 0, sort = 0;
  std::array<char, kPathBytes> path{};
  static constexpr size_t kLength = 1040;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u16(12, clause), v.u16(14, sort), v.raw(16, path); }
};
// 16 ClauseConversion: mode bits 0-11 the kind, bit 15 keeps the prediction sources.
struct ClauseConversionRequest {
  uint16_t selector = kQELRPCSelectorClauseConversion;
  uint64_t context = 0;
  uint16_t mode = 0;
  Text<kShortUnits> reading{}, notation{};
  static constexpr size_t kLength = 418;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u16(12, mode), v.text(14, reading), v.text(216, notation); }
};
// 32 LearnRireki, 35 DeleteRireki.
struct RirekiRequest {
  uint16_t selector = kQELRPCSelectorLearnRireki;
  uint64_t context = 0;
  uint16_t flags = 0;
  Text<kShortUnits> reading{}, notation{};
  static constexpr size_t kLength = 418;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u16(12, flags), v.text(14, reading), v.text(216, notation); }
};
// 19 SetHyoki.
struct SetHyokiRequest {
  uint16_t selector = kQELRPCSelectorSetHyoki;
  uint64_t context = 0;
  uint16_t kind = 0, clause = 0;
  Text<kShortUnits> notation{};
  static constexpr size_t kLength = 218;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u16(12, kind), v.u16(14, clause), v.text(16, notation); }
};
// 20 GetClauseInfo (candidate not read), 21 GetCandInfo. size: of the information, in bytes.
struct InfoRequest {
  uint16_t selector = kQELRPCSelectorGetCandInfo;
  uint64_t context = 0;
  uint16_t clause = 0, candidate = 0, kind = 0, size = 0;
  static constexpr size_t kLength = 20;
  template <class V> constexpr void visit(V &v) {
    v.u64(4, context), v.u16(12, clause), v.u16(14, candidate), v.u16(16, kind), v.u16(18, size);
  }
};
// 22 SelectCand, 24 GetEndForm, 25 GetTkwData.
struct CandRequest {
  uint16_t selector = kQELRPCSelectorSelectCand;
  uint64_t context = 0;
  uint16_t clause = 0, candidate = 0;
  static constexpr size_t kLength = 16;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u16(12, clause), v.u16(14, candidate); }
};
// 26 RemoveClause.
struct RemoveClauseRequest {
  uint16_t selector = kQELRPCSelectorRemoveClause;
  uint64_t context = 0;
  uint16_t flags = 0, clause = 0, count = 0;
  static constexpr size_t kLength = 18;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u16(12, flags), v.u16(14, clause), v.u16(16, count); }
};
// 27 GoToClause (value: the clause), 28 EndConversion (value: the learning flags).
struct ClauseRequest {
  uint16_t selector = kQELRPCSelectorGoToClause;
  uint64_t context = 0;
  uint16_t value = 0;
  static constexpr size_t kLength = 14;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u16(12, value); }
};
// 30 RegisterWord.
struct RegisterWordRequest {
  uint16_t selector = kQELRPCSelectorRegisterWord;
  uint64_t context = 0;
  uint16_t flags = 0;
  Text<kWordUnits> reading{}, notation{};
  Text<kPosUnits> partOfSpeech{};
  Text<kWordUnits> comment{};
  static constexpr size_t kLength = 422;
  template <class V> constexpr void visit(V &v) {
    v.u64(4, context), v.u16(12, flags), v.text(14, reading), v.text(144, notation), v.text(274, partOfSpeech),
        v.text(292, comment);
  }
};
// 31 UnregisterWord: RegisterWord without the comment.
struct UnregisterWordRequest {
  uint16_t selector = kQELRPCSelectorUnregisterWord;
  uint64_t context = 0;
  uint16_t flags = 0;
  Text<kWordUnits> reading{}, notation{};
  Text<kPosUnits> partOfSpeech{};
  static constexpr size_t kLength = 292;
  template <class V> constexpr void visit(V &v) {
    v.u64(4, context), v.u16(12, flags), v.text(14, reading), v.text(144, notation), v.text(274, partOfSpeech);
  }
};
// 33 ClearRireki, 34 CountRireki: at least 14 bytes (the rest is not read). scope: 0
// engine-wide, 1 both, 2 the context's own.
struct RirekiScopeRequest {
  uint16_t selector = kQELRPCSelectorClearRireki;
  uint64_t context = 0;
  uint16_t scope = 0;
  static constexpr size_t kLength = 14;
  static constexpr bool kAtLeast = true;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u16(12, scope); }
};

// Replies. Each carries the request's selector.

// 2, 3, 5, 12, 19, 22, 26, 27, 28, 30-33, 35.
struct StatusReply {
  uint16_t selector = 0;
  uint32_t status = 0;
  static constexpr size_t kLength = 8;
  template <class V> constexpr void visit(V &v) { v.u32(4, status); }
};
// 4 CreateContext: the reference (0 when none was made).
struct CreateContextReply {
  uint16_t selector = kQELRPCSelectorCreateContext;
  uint64_t context = 0;
  uint32_t status = 0;
  static constexpr size_t kLength = 16;
  template <class V> constexpr void visit(V &v) { v.u64(4, context), v.u32(12, status); }
};
// 8, 9: the result text, the clause count, two bytes a clause.
struct ConversionReply {
  uint16_t selector = kQELRPCSelectorTextConversion;
  uint32_t status = 0;
  Text<kReadingUnits> text{};
  uint16_t count = 0;
  std::array<uint8_t, kClauseRecords * 2> clauses{};
  static constexpr size_t kLength = 812;
  template <class V> constexpr void visit(V &v) { v.u32(4, status), v.text(8, text), v.u16(410, count), v.raw(412, clauses); }
};
// 10, 11: reading, notation, clause count, two bytes a clause.
struct ReconversionReply {
  uint16_t selector = kQELRPCSelectorTextReconversion;
  uint32_t status = 0;
  Text<kReadingUnits> reading{}, notation{};
  uint16_t count = 0;
  std::array<uint8_t, kClauseRecords * 2> clauses{};
  static constexpr size_t kLength = 1214;
  template <class V> constexpr void visit(V &v) {
    v.u32(4, status), v.text(8, reading), v.text(410, notation), v.u16(812, count), v.raw(814, clauses);
  }
};
// 14, 15, 16: the candidates, each a string and its record. texts holds the strings one
// after another, each NUL-terminated, exactly infos.size() of them.
//
// On the wire only what the list holds travels: header, u32 status at 4, u16 count n at 8,
// the n 12-byte records from 10, then the n strings. The frame's length is that of the
// message (the port's frames carry it); the decoder takes exactly n strings ending at the
// frame's end and refuses a frame shorter or longer.
struct CandListReply {
  uint16_t selector = kQELRPCSelectorGetCandList;
  uint32_t status = 0;
  std::vector<uint16_t> texts;
  std::vector<QELRPCCandInf> infos;
};
// 20, 21: the information's size (selector 21; 0 for 20), then the information: info holds
// at least 4 bytes (the requested size when larger). The information of GetCandInfo is a
// number when its size is 2 or 4 and is converted to the requester's order then; longer
// items (texts, byte tables) and GetClauseInfo's pass as they are.
struct InfoReply {
  uint16_t selector = kQELRPCSelectorGetCandInfo;
  uint32_t status = 0;
  uint16_t size = 0;
  std::vector<uint8_t> info = std::vector<uint8_t>(4, 0);
};
// 24 GetEndForm.
struct EndFormReply {
  uint16_t selector = kQELRPCSelectorGetEndForm;
  uint32_t status = 0;
  Text<kShortUnits> reading{}, notation{};
  static constexpr size_t kLength = 412;
  template <class V> constexpr void visit(V &v) { v.u32(4, status), v.text(8, reading), v.text(210, notation); }
};
// 25 GetTkwData: headword, meaning, example, comment.
struct TkwDataReply {
  uint16_t selector = kQELRPCSelectorGetTkwData;
  uint32_t status = 0;
  Text<kHeadwordUnits> headword{};
  Text<kMeaningUnits> meaning{}, example{};
  Text<kWordUnits> comment{};
  static constexpr size_t kLength = 4304;
  template <class V> constexpr void visit(V &v) {
    v.u32(4, status), v.text(8, headword), v.text(74, meaning), v.text(2124, example), v.text(4174, comment);
  }
};
// 34 CountRireki: entries in use and capacity, no status.
struct CountRirekiReply {
  uint16_t selector = kQELRPCSelectorCountRireki;
  uint16_t inUse = 0, capacity = 0;
  static constexpr size_t kLength = 8;
  template <class V> constexpr void visit(V &v) { v.u16(4, inUse), v.u16(6, capacity); }
};

// The one encoder and the one decoder of each record. Decode fills out from the frame (the
// header's selector included) and answers how it went; with BadLength only the selector is
// set.
#define QEL_PROTOCOL_RECORDS(X)                                                                                    \
  X(DictionaryRequest)                                                                                             \
  X(CreateContextRequest)                                                                                          \
  X(ContextRequest)                                                                                                \
  X(TextConversionRequest)                                                                                         \
  X(TextReconversionRequest)                                                                                       \
  X(ReconversionFetchRequest)                                                                                      \
  X(GetCandListRequest)                                                                                            \
  X(ClauseConversionRequest)                                                                                       \
  X(RirekiRequest)                                                                                                 \
  X(SetHyokiRequest)                                                                                               \
  X(InfoRequest)                                                                                                   \
  X(CandRequest)                                                                                                   \
  X(RemoveClauseRequest)                                                                                           \
  X(ClauseRequest)                                                                                                 \
  X(RegisterWordRequest)                                                                                           \
  X(UnregisterWordRequest)                                                                                         \
  X(RirekiScopeRequest)                                                                                            \
  X(StatusReply)                                                                                                   \
  X(CreateContextReply)                                                                                            \
  X(ConversionReply)                                                                                               \
  X(ReconversionReply)                                                                                             \
  X(CandListReply)                                                                                                 \
  X(InfoReply)                                                                                                     \
  X(EndFormReply)                                                                                                  \
  X(TkwDataReply)                                                                                                  \
  X(CountRirekiReply)

#define QEL_PROTOCOL_DECLARE(R)                                         \
  std::vector<uint8_t> Encode(const R &record, Order order = Order::Host); \
  Decoded Decode(ZvBytes frame, R *out);
QEL_PROTOCOL_RECORDS(QEL_PROTOCOL_DECLARE)
#undef QEL_PROTOCOL_DECLARE

// The status reply of any selector but CreateContext and CountRireki, whose replies carry
// it elsewhere or not at all: for a request refused before its record was read.
std::vector<uint8_t> EncodeStatus(uint16_t selector, uint32_t status, Order order);

}  // namespace qelproto

// The record helpers the Parts name: the header, the order test, the in-place conversion of
// a whole record to the reader's order, and the text copy.
// Writes the 4-byte header: this process's byte-order mark, then the selector.
void QELRPCInitParam(void *record, uint16_t selector);
// Whether the record's writer had the other byte order (the record holds at least 4 bytes).
bool QELRPCParamIsSwapped(const void *record);
// Convert in place, to the reader's byte order, a request of the selector (as read from the
// received record, i.e. in the writer's order); a record whose length does not fit the
// selector's layout has only its header converted. Answers the record.
void *QELRPCSwapInParamForSelector(uint16_t selector, void *record, size_t length);
// Converts a reply of that selector (again as the requester wrote it) to the requester's
// order, under the same rule.
void *QELRPCSwapOutParamForSelector(uint16_t selector, void *record, size_t length);
// Copies at most capacity units of source to destination and terminates it there
// (destination holds capacity + 1 units). A null source gives an empty text.
void QELRPCCopyUniStr(uint16_t *destination, const uint16_t *source, size_t capacity);

#endif
