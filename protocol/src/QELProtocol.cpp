// Encoders and decoders of the engine server's binary records.
#include "QELProtocol.h"

#include <algorithm>
#include <bit>
#include <type_traits>
#include <cstring>
#include <utility>

namespace qelproto {

namespace {

// Turns the binary records exchanged with the engine server into bytes and back, in the byte order
// of whichever side wrote them. A frame opens with a byte order mark and a selector, and the mark
// decides how the remaining numbers are read. A fixed layout names its fields once, in visit;
// Extent, Reader and Writer are the visitors that measure, read and write them. Dictionary holds,
// candidate lists and information have a variable tail and are coded by hand. The swap functions
// at the end choose a layout by selector and convert a record in place through the same code.
constexpr uint16_t kByteOrderMark = 0xFEFF;
constexpr size_t kHeaderLength = 4;
constexpr size_t kContextAt = 4;
constexpr bool kHostLittle = std::endian::native == std::endian::little;

// Where the fields of a layout end: each layout's fields lie inside its length.
struct Extent {
  // Starts after the header, so a layout without fields measures 4 bytes.
  size_t end = kHeaderLength;
  // Keeps the furthest end seen, so visit may name the fields in whatever order: a u64 at 4 gives
  // 12, and a u16 at 4 named after it leaves 12. Gaps and overlaps between fields do not show in
  // the result.
  constexpr void at(size_t offset, size_t size) { end = std::max(end, offset + size); }
  constexpr void u8(size_t o, uint8_t &) { at(o, 1); }
  constexpr void u16(size_t o, uint16_t &) { at(o, 2); }
  constexpr void u32(size_t o, uint32_t &) { at(o, 4); }
  constexpr void u64(size_t o, uint64_t &) { at(o, 8); }
  template <size_t N> constexpr void text(size_t o, Text<N> &) { at(o, N * 2); }
  template <class T, size_t N> constexpr void raw(size_t o, std::array<T, N> &) { at(o, N * sizeof(T)); }
};
template <class R>
constexpr size_t ExtentOf() {
  R record{};
  Extent e;
  record.visit(e);
  return e.end;
}
// Stops the build when the last field does not end exactly at kLength. encodeVisited depends on
// this: its buffer is kLength bytes and Writer stores without a bounds check, so a field reaching
// further would write past the vector. A layout added to the QEL_PROTOCOL_VISITED list belongs in
// this one too.
#define QEL_PROTOCOL_CHECK_EXTENT(R) static_assert(ExtentOf<R>() == R::kLength, #R " fields and length differ");
QEL_PROTOCOL_CHECK_EXTENT(CreateContextRequest)
QEL_PROTOCOL_CHECK_EXTENT(ContextRequest)
QEL_PROTOCOL_CHECK_EXTENT(TextConversionRequest)
QEL_PROTOCOL_CHECK_EXTENT(TextReconversionRequest)
QEL_PROTOCOL_CHECK_EXTENT(ReconversionFetchRequest)
QEL_PROTOCOL_CHECK_EXTENT(GetCandListRequest)
QEL_PROTOCOL_CHECK_EXTENT(ClauseConversionRequest)
QEL_PROTOCOL_CHECK_EXTENT(RirekiRequest)
QEL_PROTOCOL_CHECK_EXTENT(SetHyokiRequest)
QEL_PROTOCOL_CHECK_EXTENT(InfoRequest)
QEL_PROTOCOL_CHECK_EXTENT(CandRequest)
QEL_PROTOCOL_CHECK_EXTENT(RemoveClauseRequest)
QEL_PROTOCOL_CHECK_EXTENT(ClauseRequest)
QEL_PROTOCOL_CHECK_EXTENT(RegisterWordRequest)
QEL_PROTOCOL_CHECK_EXTENT(UnregisterWordRequest)
QEL_PROTOCOL_CHECK_EXTENT(RirekiScopeRequest)
QEL_PROTOCOL_CHECK_EXTENT(StatusReply)
QEL_PROTOCOL_CHECK_EXTENT(CreateContextReply)
QEL_PROTOCOL_CHECK_EXTENT(ConversionReply)
QEL_PROTOCOL_CHECK_EXTENT(ReconversionReply)
QEL_PROTOCOL_CHECK_EXTENT(EndFormReply)
QEL_PROTOCOL_CHECK_EXTENT(TkwDataReply)
QEL_PROTOCOL_CHECK_EXTENT(CountRirekiReply)
#undef QEL_PROTOCOL_CHECK_EXTENT

// Whether the writer of the given order is little-endian.
bool writerLittle(Order order) { return kHostLittle != (order == Order::Swapped); }

// Reads fields in the writer's order through the frame's view.
struct Reader {
  // The reads below do not compare offsets with the frame's size, so the decoders check the length
  // before their first field read.
  ZvBytes frame;
  bool little;
  // Once a text lacks its NUL this stays false, but reading goes on and the later fields are still
  // filled.
  bool textsOk = true;
  uint16_t get16(size_t o) const { return little ? frame.u16le(o) : frame.u16(o); }
  void u8(size_t o, uint8_t &v) const { v = frame.u8(o); }
  void u16(size_t o, uint16_t &v) const { v = get16(o); }
  void u32(size_t o, uint32_t &v) const { v = little ? frame.u32le(o) : frame.u32(o); }
  void u64(size_t o, uint64_t &v) const { v = little ? frame.u64le(o) : frame.u64(o); }
  template <size_t N>
  void text(size_t o, Text<N> &t) {
    // The units after the NUL are kept as well, so writing the text again gives back the same N
    // units. With N = 4, the units 'a', 0, 'x', 'y' pass, while four non-zero units clear textsOk.
    bool terminated = false;
    for (size_t i = 0; i < N; ++i) {
      t[i] = get16(o + i * 2);
      terminated = terminated || t[i] == 0;
    }
    textsOk = textsOk && terminated;
  }
  template <class T, size_t N>
  void raw(size_t o, std::array<T, N> &a) const {
    // Copied byte for byte whatever the element type: raw fields get no order conversion here or
    // in Writer.
    frame.copy(a.data(), o, N * sizeof(T));
  }
};

// Writes fields in the given order into a record of its full length.
struct Writer {
  // Must have its full size before the first store, since the functions below write through data()
  // and do not grow it.
  std::vector<uint8_t> &out;
  bool little;
  void put16(size_t o, uint16_t v) { little ? ZvStoreLE16(out.data() + o, v) : ZvStoreBE16(out.data() + o, v); }
  void u8(size_t o, const uint8_t &v) { out[o] = v; }
  void u16(size_t o, const uint16_t &v) { put16(o, v); }
  void u32(size_t o, const uint32_t &v) { little ? ZvStoreLE32(out.data() + o, v) : ZvStoreBE32(out.data() + o, v); }
  void u64(size_t o, const uint64_t &v) { little ? ZvStoreLE64(out.data() + o, v) : ZvStoreBE64(out.data() + o, v); }
  template <size_t N>
  void text(size_t o, const Text<N> &t) {
    for (size_t i = 0; i < N; ++i) put16(o + i * 2, t[i]);
  }
  template <class T, size_t N>
  void raw(size_t o, const std::array<T, N> &a) {
    std::memcpy(out.data() + o, a.data(), N * sizeof(T));
  }
  void header(uint16_t selector) {
    // The mark goes through the same put16 as the fields, which is what lets a reader find the
    // order: FF FE from a little-endian writer, FE FF from a big-endian one.
    put16(0, kByteOrderMark);
    put16(2, selector);
  }
};

// On a little-endian host a Host frame gives true and a Swapped one false; on a big-endian host it
// is the other way round.
bool frameLittle(ZvBytes frame) { return writerLittle(OrderOf(frame)); }

// A layout that declares kAtLeast accepts longer frames, whose tail the decoder leaves unread; the
// others need exactly kLength. The presence of the member decides, not its value.
template <class R>
bool lengthFits(size_t length) {
  if constexpr (requires { R::kAtLeast; })
    return length >= R::kLength;
  else
    return length == R::kLength;
}

template <class R>
std::vector<uint8_t> encodeVisited(const R &record, Order order) {
  // Zero-filled, so bytes that belong to no field have a fixed value on the wire.
  std::vector<uint8_t> out(R::kLength, 0);
  Writer w{out, writerLittle(order)};
  w.header(record.selector);
  // The visit runs on a copy because the record comes in const, while visit hands its fields out
  // to be read or written.
  R copy = record;
  copy.visit(w);
  return out;
}

template <class R>
Decoded decodeVisited(ZvBytes frame, R *out) {
  *out = R{};
  // Set ahead of the length check, so that after BadLength the caller still has the selector; it
  // is 0 when the frame is shorter than a header.
  out->selector = SelectorOf(frame);
  if (frame.size() < kHeaderLength || !lengthFits<R>(frame.size())) return Decoded::BadLength;
  Reader r{frame, frameLittle(frame)};
  out->visit(r);
  // BadText is reported after the whole visit, so the record is completely filled by then. convert
  // relies on that and gives up on BadLength alone.
  return r.textsOk ? Decoded::Ok : Decoded::BadText;
}

}  // namespace

// On a little-endian host the bytes FF FE read as 0xFEFF and give Host, while FE FF read as 0xFFFE
// and give Swapped. A mark that is neither also counts as Host, so this tells the order and does
// not validate the frame.
Order OrderOf(ZvBytes frame) {
  // The mark as this host reads it: the other order's when the writer had the other order.
  uint16_t mark = kHostLittle ? frame.u16le(0) : frame.u16(0);
  return mark == static_cast<uint16_t>(kByteOrderMark << 8 | kByteOrderMark >> 8) ? Order::Swapped : Order::Host;
}

uint16_t SelectorOf(ZvBytes frame) {
  // 0 stands for a frame too short to hold a header; ContextOf has a case for it.
  if (frame.size() < kHeaderLength) return 0;
  return frameLittle(frame) ? frame.u16le(2) : frame.u16(2);
}

std::optional<uint64_t> ContextOf(ZvBytes frame) {
  switch (SelectorOf(frame)) {
    // These have no context to report: a frame without a selector, the dictionary holds, which
    // carry their owner at the same offset, and the request that creates a context.
    case 0:
    case kQELRPCSelectorEnableDictionary:
    case kQELRPCSelectorDisableDictionary:
    case kQELRPCSelectorCreateContext: return std::nullopt;
    default: break;
  }
  // The context fills bytes 4 to 11, so the frame needs at least 12 bytes. Selectors that are not
  // served get here too, so a value returned does not mean the selector is known.
  if (!frame.contains(kContextAt, 8)) return std::nullopt;
  return frameLittle(frame) ? frame.u64le(kContextAt) : frame.u64(kContextAt);
}

// Gives the exact length for a fixed layout, the least length for dictionary holds and for layouts
// with kAtLeast, and 0 for a selector that is not served. The cases pair selectors with layouts
// just as withRequest does, so a change to one list has to be made in the other.
size_t RequestLength(uint16_t selector) {
  switch (selector) {
    case kQELRPCSelectorEnableDictionary:
    // The same number as kDictionaryLeast below; the two must stay equal.
    case kQELRPCSelectorDisableDictionary: return 15;
    case kQELRPCSelectorCreateContext: return CreateContextRequest::kLength;
    case kQELRPCSelectorDestroyContext: return ContextRequest::kLength;
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt: return TextConversionRequest::kLength;
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt: return TextReconversionRequest::kLength;
    case kQELRPCSelectorTextReconversionFetch: return ReconversionFetchRequest::kLength;
    case kQELRPCSelectorGetCandList:
    case kQELRPCSelectorGetCandListExt: return GetCandListRequest::kLength;
    case kQELRPCSelectorClauseConversion: return ClauseConversionRequest::kLength;
    case kQELRPCSelectorSetHyoki: return SetHyokiRequest::kLength;
    case kQELRPCSelectorGetClauseInfo:
    case kQELRPCSelectorGetCandInfo: return InfoRequest::kLength;
    case kQELRPCSelectorSelectCand:
    case kQELRPCSelectorGetEndForm:
    case kQELRPCSelectorGetTkwData: return CandRequest::kLength;
    case kQELRPCSelectorRemoveClause: return RemoveClauseRequest::kLength;
    case kQELRPCSelectorGoToClause:
    case kQELRPCSelectorEndConversion: return ClauseRequest::kLength;
    case kQELRPCSelectorRegisterWord: return RegisterWordRequest::kLength;
    case kQELRPCSelectorUnregisterWord: return UnregisterWordRequest::kLength;
    case kQELRPCSelectorLearnRireki:
    case kQELRPCSelectorDeleteRireki: return RirekiRequest::kLength;
    case kQELRPCSelectorClearRireki:
    case kQELRPCSelectorCountRireki: return RirekiScopeRequest::kLength;
    default: return 0;
  }
}

// Defines the public Encode and Decode of a layout that has visit and a fixed kLength. The records
// with a variable tail are not in the list and have their own pair further down.
#define QEL_PROTOCOL_VISITED(R)                                                                 \
  std::vector<uint8_t> Encode(const R &record, Order order) { return encodeVisited(record, order); } \
  Decoded Decode(ZvBytes frame, R *out) { return decodeVisited(frame, out); }
QEL_PROTOCOL_VISITED(CreateContextRequest)
QEL_PROTOCOL_VISITED(ContextRequest)
QEL_PROTOCOL_VISITED(TextConversionRequest)
QEL_PROTOCOL_VISITED(TextReconversionRequest)
QEL_PROTOCOL_VISITED(ReconversionFetchRequest)
QEL_PROTOCOL_VISITED(GetCandListRequest)
QEL_PROTOCOL_VISITED(ClauseConversionRequest)
QEL_PROTOCOL_VISITED(RirekiRequest)
QEL_PROTOCOL_VISITED(SetHyokiRequest)
QEL_PROTOCOL_VISITED(InfoRequest)
QEL_PROTOCOL_VISITED(CandRequest)
QEL_PROTOCOL_VISITED(RemoveClauseRequest)
QEL_PROTOCOL_VISITED(ClauseRequest)
QEL_PROTOCOL_VISITED(RegisterWordRequest)
QEL_PROTOCOL_VISITED(UnregisterWordRequest)
QEL_PROTOCOL_VISITED(RirekiScopeRequest)
QEL_PROTOCOL_VISITED(StatusReply)
QEL_PROTOCOL_VISITED(CreateContextReply)
QEL_PROTOCOL_VISITED(ConversionReply)
QEL_PROTOCOL_VISITED(ReconversionReply)
QEL_PROTOCOL_VISITED(EndFormReply)
QEL_PROTOCOL_VISITED(TkwDataReply)
QEL_PROTOCOL_VISITED(CountRirekiReply)
#undef QEL_PROTOCOL_VISITED

// Dictionary holds: owner high at 4, owner low at 8, the path from 12 to its NUL.
namespace {
constexpr size_t kOwnerHighAt = 4, kOwnerLowAt = 8, kPathAt = 12, kDictionaryLeast = 15;
}

std::vector<uint8_t> Encode(const DictionaryRequest &record, Order order) {
  // An absent path is written like an empty one, so it comes back from Decode as an empty string
  // and not as nullopt.
  const std::string path = record.path.value_or(std::string());
  // The path "/a" needs 12 + 2 + 1 = 15 bytes, which is the least length; "/dict" needs 12 + 5 + 1
  // = 18. Shorter paths are padded with zeros, and the zero fill also supplies the closing NUL.
  std::vector<uint8_t> out(std::max(kDictionaryLeast, kPathAt + path.size() + 1), 0);
  Writer w{out, writerLittle(order)};
  w.header(record.selector);
  w.u32(kOwnerHighAt, record.ownerHigh);
  w.u32(kOwnerLowAt, record.ownerLow);
  std::memcpy(out.data() + kPathAt, path.data(), path.size());
  return out;
}

Decoded Decode(ZvBytes frame, DictionaryRequest *out) {
  *out = DictionaryRequest{};
  out->selector = SelectorOf(frame);
  if (frame.size() < kDictionaryLeast) return Decoded::BadLength;
  Reader r{frame, frameLittle(frame)};
  r.u32(kOwnerHighAt, out->ownerHigh);
  r.u32(kOwnerLowAt, out->ownerLow);
  ZvBytes path = frame.from(kPathAt);
  // The path ends at the first NUL and what follows is ignored. Without a NUL in the frame the
  // path stays nullopt and the result is still Ok, so the caller has to test it.
  if (const void *nul = std::memchr(path.data(), 0, path.size()))
    out->path.emplace(reinterpret_cast<const char *>(path.data()), static_cast<const uint8_t *>(nul) - path.data());
  return Decoded::Ok;
}

// Candidate lists: status at 4, count at 8, the records from 10, then the strings.
namespace {
constexpr size_t kCandStatusAt = 4, kCandCountAt = 8, kCandRecordsAt = 10, kCandRecordSize = sizeof(QELRPCCandInf);
}

std::vector<uint8_t> Encode(const CandListReply &record, Order order) {
  const size_t n = record.infos.size();
  const size_t textsAt = kCandRecordsAt + n * kCandRecordSize;
  std::vector<uint8_t> out(textsAt + record.texts.size() * 2, 0);
  Writer w{out, writerLittle(order)};
  w.header(record.selector);
  w.u32(kCandStatusAt, record.status);
  w.u16(kCandCountAt, static_cast<uint16_t>(n));
  // The fields are stored one by one at the struct's own offsets, since each number needs its own
  // order conversion; copying the struct whole would fix the host's order.
  for (size_t i = 0; i < n; ++i) {
    const QELRPCCandInf &inf = record.infos[i];
    const size_t at = kCandRecordsAt + i * kCandRecordSize;
    w.u8(at + offsetof(QELRPCCandInf, len), inf.len);
    w.u8(at + offsetof(QELRPCCandInf, kind), inf.kind);
    w.u16(at + offsetof(QELRPCCandInf, wordInfo), inf.wordInfo);
    w.u16(at + offsetof(QELRPCCandInf, source), inf.source);
    w.u16(at + offsetof(QELRPCCandInf, flags), inf.flags);
    w.u32(at + offsetof(QELRPCCandInf, value), inf.value);
  }
  for (size_t i = 0; i < record.texts.size(); ++i) w.put16(textsAt + i * 2, record.texts[i]);
  return out;
}

Decoded Decode(ZvBytes frame, CandListReply *out) {
  *out = CandListReply{};
  out->selector = SelectorOf(frame);
  if (frame.size() < kCandRecordsAt) return Decoded::BadLength;
  Reader r{frame, frameLittle(frame)};
  uint16_t n = r.get16(kCandCountAt);
  const size_t textsAt = kCandRecordsAt + size_t{n} * kCandRecordSize;
  // The order of the tests matters: the frame must reach textsAt before the subtractions, because
  // the sizes are unsigned and would wrap to huge values. The limits on count and text units also
  // bound the allocations that follow.
  if (n > kCandMax || frame.size() < textsAt || (frame.size() - textsAt) % 2 != 0 ||
      (frame.size() - textsAt) / 2 > kCandTextUnits)
    return Decoded::BadLength;
  // Exactly n strings, the last ending at the frame's end.
  const size_t units = (frame.size() - textsAt) / 2;
  std::vector<uint16_t> texts(units);
  size_t strings = 0;
  for (size_t i = 0; i < units; ++i)
    if ((texts[i] = r.get16(textsAt + i * 2)) == 0) ++strings;
  // With a count of 2, the units 'A', 0, 'B', 0 pass. 'A', 0, 'B' has one terminator too few, and
  // 'A', 0, 0, 'B' has two but leaves a loose unit at the end. A count of 0 allows no text units
  // at all. Empty strings are accepted, as they still bring their NUL.
  if (strings != n || (units > 0 && texts.back() != 0)) return Decoded::BadLength;
  r.u32(kCandStatusAt, out->status);
  // The record is filled after the checks have passed, so on BadLength it holds the selector and
  // is otherwise empty.
  out->infos.resize(n);
  for (size_t i = 0; i < n; ++i) {
    QELRPCCandInf &inf = out->infos[i];
    const size_t at = kCandRecordsAt + i * kCandRecordSize;
    r.u8(at + offsetof(QELRPCCandInf, len), inf.len);
    r.u8(at + offsetof(QELRPCCandInf, kind), inf.kind);
    r.u16(at + offsetof(QELRPCCandInf, wordInfo), inf.wordInfo);
    r.u16(at + offsetof(QELRPCCandInf, source), inf.source);
    r.u16(at + offsetof(QELRPCCandInf, flags), inf.flags);
    r.u32(at + offsetof(QELRPCCandInf, value), inf.value);
  }
  out->texts = std::move(texts);
  return Decoded::Ok;
}

// Information: status at 4, size at 8, the information from 10 (4 bytes at least).
namespace {
constexpr size_t kInfoStatusAt = 4, kInfoSizeAt = 8, kInfoAt = 10, kInfoLeast = 4;

// A number of GetCandInfo travels in its writer's order.
void convertInfo(uint16_t selector, uint16_t size, std::vector<uint8_t> &info) {
  // Information of other selectors or sizes passes through unchanged, as does a size larger than
  // the bytes at hand.
  if (selector != kQELRPCSelectorGetCandInfo || (size != 2 && size != 4) || info.size() < size) return;
  // Reverses the number and leaves the bytes behind it: with size 2, 01 02 03 04 becomes 02 01 03
  // 04. Reversing twice restores the bytes, so Encode and Decode share this function.
  std::reverse(info.begin(), info.begin() + size);
}
}  // namespace

std::vector<uint8_t> Encode(const InfoReply &record, Order order) {
  std::vector<uint8_t> info = record.info;
  // Padding has to come before the conversion. With size 4 and the two bytes 01 02, the padded 01
  // 02 00 00 is reversed to 00 00 02 01; unpadded, convertInfo would skip it for being shorter
  // than its size.
  if (info.size() < kInfoLeast) info.resize(kInfoLeast, 0);
  if (order == Order::Swapped) convertInfo(record.selector, record.size, info);
  std::vector<uint8_t> out(kInfoAt + info.size(), 0);
  Writer w{out, writerLittle(order)};
  w.header(record.selector);
  w.u32(kInfoStatusAt, record.status);
  w.u16(kInfoSizeAt, record.size);
  std::memcpy(out.data() + kInfoAt, info.data(), info.size());
  return out;
}

Decoded Decode(ZvBytes frame, InfoReply *out) {
  *out = InfoReply{};
  out->selector = SelectorOf(frame);
  if (frame.size() < kInfoAt + kInfoLeast) return Decoded::BadLength;
  Reader r{frame, frameLittle(frame)};
  r.u32(kInfoStatusAt, out->status);
  r.u16(kInfoSizeAt, out->size);
  ZvBytes info = frame.from(kInfoAt);
  // Takes everything up to the frame's end, padding included; the size field alone says how much
  // of it counts. Keeping the whole tail lets convert write back a record of the same length.
  out->info.assign(info.data(), info.data() + info.size());
  if (OrderOf(frame) == Order::Swapped) convertInfo(out->selector, out->size, out->info);
  return Decoded::Ok;
}

std::vector<uint8_t> EncodeStatus(uint16_t selector, uint32_t status, Order order) {
  StatusReply reply;
  reply.selector = selector;
  reply.status = status;
  return Encode(reply, order);
}

namespace {

// Calls f with an empty record of the selector's request layout; false when not served.
template <class F>
bool withRequest(uint16_t selector, F &&f) {
  // The empty record passed to f serves to carry its type: a generic lambda is instantiated once
  // for each layout and so reaches the matching Decode and Encode. The record's selector is not
  // filled in here.
  switch (selector) {
    case kQELRPCSelectorEnableDictionary:
    case kQELRPCSelectorDisableDictionary: return f(DictionaryRequest{}), true;
    case kQELRPCSelectorCreateContext: return f(CreateContextRequest{}), true;
    case kQELRPCSelectorDestroyContext: return f(ContextRequest{}), true;
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt: return f(TextConversionRequest{}), true;
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt: return f(TextReconversionRequest{}), true;
    case kQELRPCSelectorTextReconversionFetch: return f(ReconversionFetchRequest{}), true;
    case kQELRPCSelectorGetCandList:
    case kQELRPCSelectorGetCandListExt: return f(GetCandListRequest{}), true;
    case kQELRPCSelectorClauseConversion: return f(ClauseConversionRequest{}), true;
    case kQELRPCSelectorSetHyoki: return f(SetHyokiRequest{}), true;
    case kQELRPCSelectorGetClauseInfo:
    case kQELRPCSelectorGetCandInfo: return f(InfoRequest{}), true;
    case kQELRPCSelectorSelectCand:
    case kQELRPCSelectorGetEndForm:
    case kQELRPCSelectorGetTkwData: return f(CandRequest{}), true;
    case kQELRPCSelectorRemoveClause: return f(RemoveClauseRequest{}), true;
    case kQELRPCSelectorGoToClause:
    case kQELRPCSelectorEndConversion: return f(ClauseRequest{}), true;
    case kQELRPCSelectorRegisterWord: return f(RegisterWordRequest{}), true;
    case kQELRPCSelectorUnregisterWord: return f(UnregisterWordRequest{}), true;
    case kQELRPCSelectorLearnRireki:
    case kQELRPCSelectorDeleteRireki: return f(RirekiRequest{}), true;
    case kQELRPCSelectorClearRireki:
    case kQELRPCSelectorCountRireki: return f(RirekiScopeRequest{}), true;
    default: return false;
  }
}

// The same for the selector's reply layout.
template <class F>
bool withReply(uint16_t selector, F &&f) {
  switch (selector) {
    case kQELRPCSelectorCreateContext: return f(CreateContextReply{}), true;
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt: return f(ConversionReply{}), true;
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt: return f(ReconversionReply{}), true;
    case kQELRPCSelectorGetCandList:
    case kQELRPCSelectorGetCandListExt:
    case kQELRPCSelectorClauseConversion: return f(CandListReply{}), true;
    case kQELRPCSelectorGetClauseInfo:
    case kQELRPCSelectorGetCandInfo: return f(InfoReply{}), true;
    case kQELRPCSelectorGetEndForm: return f(EndFormReply{}), true;
    case kQELRPCSelectorGetTkwData: return f(TkwDataReply{}), true;
    case kQELRPCSelectorCountRireki: return f(CountRirekiReply{}), true;
    // A selector that is served but has no reply layout of its own, such as
    // kQELRPCSelectorSelectCand, is answered with a bare status. withRequest is called just to
    // learn whether the selector is served; the request record it offers is dropped.
    default: return withRequest(selector, [&](auto) { f(StatusReply{}); });
  }
}

// Decodes the record and writes it back in the other order over itself (bytes outside its
// fields stay); a record that does not decode has its header converted alone.
template <class R>
void convert(R record, uint16_t selector, uint8_t *bytes, size_t length) {
  const ZvBytes frame(bytes, length);
  // The direction comes from the record's own mark, so converting a decodable record twice brings
  // back its first order.
  const Order to = OrderOf(frame) == Order::Host ? Order::Swapped : Order::Host;
  // BadText does not stop the conversion, because the fields have been read in full by then. With
  // a wrong length the field positions cannot be relied on, so just the mark and the selector are
  // swapped.
  if (Decode(frame, &record) == Decoded::BadLength) {
    std::swap(bytes[0], bytes[1]);
    std::swap(bytes[2], bytes[3]);
    return;
  }
  record.selector = selector;  // the caller's, whatever the header holds
  // Starting from the present bytes keeps gaps and a longer tail as they were. The result is built
  // apart from the input and copied over it at the end.
  std::vector<uint8_t> out(bytes, bytes + length);
  Writer w{out, writerLittle(to)};
  if constexpr (requires { record.visit(w); }) {
    w.header(record.selector);
    record.visit(w);
  } else if constexpr (std::is_same_v<R, DictionaryRequest>) {
    // The path is plain bytes without an order, so it stays in place and just the header and the
    // two owner words are rewritten.
    w.header(record.selector);
    w.u32(kOwnerHighAt, record.ownerHigh);
    w.u32(kOwnerLowAt, record.ownerLow);
  } else {
    // Candidate lists and information are encoded anew. Their decoders take in the frame to its
    // end, so the new record has the old length. For a GetCandInfo number, either Decode or Encode
    // does the reversal, depending on the direction, so it happens once.
    out = Encode(record, to);
  }
  std::memcpy(bytes, out.data(), std::min(length, out.size()));
}

}  // namespace

}  // namespace qelproto

void QELRPCInitParam(void *record, uint16_t selector) {
  // Copies the full CreateContextRequest record, so the caller's buffer needs room for
  // CreateContextRequest::kLength bytes whichever selector it asks for.
  std::vector<uint8_t> header = qelproto::Encode(qelproto::CreateContextRequest{selector});
  std::memcpy(record, header.data(), header.size());
}

bool QELRPCParamIsSwapped(const void *record) {
  // The record must have 4 readable bytes, the size of a header.
  return qelproto::OrderOf(ZvBytes(static_cast<const uint8_t *>(record), 4)) == qelproto::Order::Swapped;
}

void *QELRPCSwapInParamForSelector(uint16_t selector, void *record, size_t length) {
  // A null record or one without a full header is handed back untouched.
  if (record == nullptr || length < 4) return record;
  auto *bytes = static_cast<uint8_t *>(record);
  // The selector is expected as it stands in a record of the other order, so it is turned round
  // before the lookup: 0x1200 becomes 0x0012.
  const uint16_t own = static_cast<uint16_t>(selector << 8 | selector >> 8);
  // Uses the request layouts. A selector that is not served has no known fields, so its header
  // alone is swapped.
  if (!qelproto::withRequest(own, [&](auto r) { qelproto::convert(r, own, bytes, length); })) {
    std::swap(bytes[0], bytes[1]);
    std::swap(bytes[2], bytes[3]);
  }
  return record;
}

void *QELRPCSwapOutParamForSelector(uint16_t selector, void *record, size_t length) {
  if (record == nullptr || length < 4) return record;
  auto *bytes = static_cast<uint8_t *>(record);
  const uint16_t own = static_cast<uint16_t>(selector << 8 | selector >> 8);
  // Differs from the function above in using the reply layouts: the same selector can have another
  // layout in each direction. The selector is again expected byte-swapped, and the record's mark
  // decides which way the conversion goes.
  if (!qelproto::withReply(own, [&](auto r) { qelproto::convert(r, own, bytes, length); })) {
    std::swap(bytes[0], bytes[1]);
    std::swap(bytes[2], bytes[3]);
  }
  return record;
}

// The capacity does not count the closing NUL, so the destination needs room for capacity + 1
// units: with capacity 3, a source of five units yields three units and a NUL in the fourth place.
// A null source gives an empty string.
void QELRPCCopyUniStr(uint16_t *destination, const uint16_t *source, size_t capacity) {
  if (destination == nullptr) return;
  size_t n = 0;
  if (source != nullptr) {
    // The capacity is tested first, so a source that fills it needs no NUL and is not read beyond
    // it.
    while (n < capacity && source[n] != 0) {
      destination[n] = source[n];
      ++n;
    }
  }
  destination[n] = 0;
}
