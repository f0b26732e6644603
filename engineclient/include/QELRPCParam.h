// Byte layouts of the engine server's binary records, shared by the client functions and
// the server: request and reply lengths, field offsets, and unaligned accessors in host
// order. Offsets are bytes from the start of the record; every record starts with the
// 4-byte header (byte-order mark, selector) and, but CreateContext, the context reference
// (u64) at offset 4.
#ifndef QELRPC_PARAM_H
#define QELRPC_PARAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qelrpc {

// Header.
inline constexpr size_t kHeaderSize = 4;
inline constexpr size_t kOffMark = 0;
inline constexpr size_t kOffSelector = 2;
inline constexpr size_t kOffContext = 4;
inline constexpr size_t kOffStatus = 4;
inline constexpr uint16_t kByteOrderMark = 0xFEFF;

// Text fields (capacity in units).
inline constexpr size_t kReadingUnits = 201;
inline constexpr size_t kShortUnits = 101;
inline constexpr size_t kWordUnits = 65;
inline constexpr size_t kPosUnits = 9;
inline constexpr size_t kPathBytes = 1024;

inline constexpr size_t kClauseRecords = 200;
inline constexpr size_t kCandTextUnits = 25756;
inline constexpr size_t kCandRecords = 255;

// Request layouts, by selector: each field's offset, and the record's length (exact, or the
// least for the dictionary holds). Every field of a request but the header and the
// reference is a u16, a byte, or a NUL-terminated text of the units given.

// 2 EnableDictionary, 3 DisableDictionary: the owner (u32 high, u32 low), then a
// NUL-terminated UTF-8 path to the end of the record.
struct DictionaryParam {
  static constexpr size_t kOwnerHigh = 4, kOwnerLow = 8, kPath = 12;
  static constexpr size_t kMinLength = 15;
};
// 8 TextConversion, 9 TextConversionExt.
struct TextConversionParam {
  static constexpr size_t kMode = 12, kHint = 14, kDicSet = 16, kReading = 18;
  static constexpr size_t kLength = kReading + kReadingUnits * 2;
};
// 10 TextReconversion, 11 TextReconversionExt.
struct TextReconversionParam {
  static constexpr size_t kMode = 12, kHint = 14, kText = 16;
  static constexpr size_t kLength = kText + kReadingUnits * 2;
};
// 12 TextReconversionFetch.
struct ReconversionFetchParam {
  static constexpr size_t kFirst = 12, kSecond = kFirst + kShortUnits * 2;
  static constexpr size_t kLength = kSecond + kShortUnits * 2;
};
// 14 GetCandList, 15 GetCandListExt (path: file-system form).
struct GetCandListParam {
  static constexpr size_t kClause = 12, kSort = 14, kPath = 16;
  static constexpr size_t kLength = kPath + kPathBytes;
};
// 16 ClauseConversion (mode), 32 LearnRireki and 35 DeleteRireki (flags).
struct ClauseTextsParam {
  static constexpr size_t kMode = 12, kFlags = 12, kReading = 14, kNotation = kReading + kShortUnits * 2;
  static constexpr size_t kLength = kNotation + kShortUnits * 2;
};
// 19 SetHyoki.
struct SetHyokiParam {
  static constexpr size_t kKind = 12, kClause = 14, kNotation = 16;
  static constexpr size_t kLength = kNotation + kShortUnits * 2;
};
// 20 GetClauseInfo, 21 GetCandInfo.
struct InfoParam {
  static constexpr size_t kClause = 12, kCandidate = 14, kKind = 16, kSize = 18;
  static constexpr size_t kLength = 20;
};
// 22 SelectCand, 24 GetEndForm, 25 GetTkwData.
struct CandParam {
  static constexpr size_t kClause = 12, kCandidate = 14;
  static constexpr size_t kLength = 16;
};
// 26 RemoveClause.
struct RemoveClauseParam {
  static constexpr size_t kFlags = 12, kClause = 14, kCount = 16;
  static constexpr size_t kLength = 18;
};
// 27 GoToClause (clause), 28 EndConversion (flags).
struct ClauseParam {
  static constexpr size_t kClause = 12, kFlags = 12;
  static constexpr size_t kLength = 14;
};
// 30 RegisterWord, 31 UnregisterWord (without the comment).
struct WordParam {
  static constexpr size_t kFlags = 12, kReading = 14, kNotation = kReading + kWordUnits * 2,
                          kPartOfSpeech = kNotation + kWordUnits * 2, kComment = kPartOfSpeech + kPosUnits * 2;
  static constexpr size_t kRegisterLength = kComment + kWordUnits * 2, kUnregisterLength = kComment;
};
// 33 ClearRireki, 34 CountRireki.
struct ScopeParam {
  static constexpr size_t kScope = 12;
  static constexpr size_t kLength = 14;
};

inline constexpr size_t kDictionaryParamMin = DictionaryParam::kMinLength;
inline constexpr size_t kCreateContextParam = kHeaderSize;
inline constexpr size_t kContextParam = 16;  // header, reference, 4 bytes unused
inline constexpr size_t kTextConversionParam = TextConversionParam::kLength;
inline constexpr size_t kTextReconversionParam = TextReconversionParam::kLength;
inline constexpr size_t kReconversionFetchParam = ReconversionFetchParam::kLength;
inline constexpr size_t kGetCandListParam = GetCandListParam::kLength;
inline constexpr size_t kClauseConversionParam = ClauseTextsParam::kLength;
inline constexpr size_t kSetHyokiParam = SetHyokiParam::kLength;
inline constexpr size_t kInfoParam = InfoParam::kLength;
inline constexpr size_t kCandParam = CandParam::kLength;
inline constexpr size_t kRemoveClauseParam = RemoveClauseParam::kLength;
inline constexpr size_t kClauseParam = ClauseParam::kLength;
inline constexpr size_t kRegisterWordParam = WordParam::kRegisterLength;
inline constexpr size_t kUnregisterWordParam = WordParam::kUnregisterLength;
inline constexpr size_t kRirekiParam = ClauseTextsParam::kLength;
inline constexpr size_t kRirekiScopeParam = ScopeParam::kLength;

// Reply layouts. Every reply starts with the header; all but CreateContext and CountRireki
// carry the status (i32) at kOffStatus.

// 4 CreateContext.
struct CreateContextReply {
  static constexpr size_t kContext = 4, kStatus = 12;
  static constexpr size_t kLength = 16;
};
// 8, 9: the result text, the clause count, two bytes a clause.
struct ConversionReply {
  static constexpr size_t kText = 8, kCount = kText + kReadingUnits * 2, kClauses = kCount + 2;
  static constexpr size_t kLength = kClauses + kClauseRecords * 2;
};
// 10, 11: reading, notation, clause count, two bytes a clause.
struct ReconversionReply {
  static constexpr size_t kReading = 8, kNotation = kReading + kReadingUnits * 2,
                          kCount = kNotation + kReadingUnits * 2, kClauses = kCount + 2;
  static constexpr size_t kLength = kClauses + kClauseRecords * 2;
};
// 14, 15, 16: the candidates' texts one after another, their count, one QELRPCCandInf each.
struct CandListReply {
  static constexpr size_t kTexts = 8, kCount = kTexts + kCandTextUnits * 2, kRecords = kCount + 2;
  static constexpr size_t kRecordSize = 12;
  static constexpr size_t kLength = kRecords + kCandRecords * kRecordSize;
};
// 20, 21: the information's size (u16), then the information.
struct InfoReply {
  static constexpr size_t kSize = 8, kInfo = 10;
  static constexpr size_t kMinLength = kInfo + 4;
};
// 24 GetEndForm.
struct EndFormReply {
  static constexpr size_t kReading = 8, kNotation = kReading + kShortUnits * 2;
  static constexpr size_t kLength = kNotation + kShortUnits * 2;
};
// 25 GetTkwData: headword, explanation, example and comment texts.
struct TkwDataReply {
  static constexpr size_t kHeadwordUnits = 33, kExplanationUnits = 1025, kExampleUnits = 1025,
                          kCommentUnits = kWordUnits;
  static constexpr size_t kHeadword = 8, kExplanation = kHeadword + kHeadwordUnits * 2,
                          kExample = kExplanation + kExplanationUnits * 2, kComment = kExample + kExampleUnits * 2;
  static constexpr size_t kLength = kComment + kCommentUnits * 2;
};
// 34 CountRireki: entries in use and capacity, no status.
struct CountRirekiReply {
  static constexpr size_t kInUse = 4, kCapacity = 6;
  static constexpr size_t kLength = 8;
};

inline constexpr size_t kStatusReply = kOffStatus + 4;
inline constexpr size_t kCreateContextReply = CreateContextReply::kLength;
inline constexpr size_t kConversionReply = ConversionReply::kLength;
inline constexpr size_t kReconversionReply = ReconversionReply::kLength;
inline constexpr size_t kCandListReply = CandListReply::kLength;
inline constexpr size_t kInfoReplyMin = InfoReply::kMinLength;
inline constexpr size_t kEndFormReply = EndFormReply::kLength;
inline constexpr size_t kTkwDataReply = TkwDataReply::kLength;
inline constexpr size_t kCountRirekiReply = CountRirekiReply::kLength;
inline constexpr size_t kOffCandCount = CandListReply::kCount;
inline constexpr size_t kOffCandInfs = CandListReply::kRecords;

// The lengths peers already speak.
static_assert(kTextConversionParam == 420 && kTextReconversionParam == 418 && kReconversionFetchParam == 416);
static_assert(kGetCandListParam == 1040 && kClauseConversionParam == 418 && kSetHyokiParam == 218);
static_assert(kRegisterWordParam == 422 && kUnregisterWordParam == 292);
static_assert(kConversionReply == 812 && kReconversionReply == 1214 && kCandListReply == 54582);
static_assert(kEndFormReply == 412 && kTkwDataReply == 4304);

// Host-order accessors at any offset.
inline uint16_t getU16(const void *record, size_t offset) {
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(record) + offset, 2);
  return v;
}
inline uint32_t getU32(const void *record, size_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(record) + offset, 4);
  return v;
}
inline uint64_t getU64(const void *record, size_t offset) {
  uint64_t v;
  std::memcpy(&v, static_cast<const uint8_t *>(record) + offset, 8);
  return v;
}
inline void putU16(void *record, size_t offset, uint16_t v) { std::memcpy(static_cast<uint8_t *>(record) + offset, &v, 2); }
inline void putU32(void *record, size_t offset, uint32_t v) { std::memcpy(static_cast<uint8_t *>(record) + offset, &v, 4); }
inline void putU64(void *record, size_t offset, uint64_t v) { std::memcpy(static_cast<uint8_t *>(record) + offset, &v, 8); }

// Request length of a selector: exact, or the least for 2 and 3; 0 when not served.
size_t RequestLength(uint16_t selector);

}  // namespace qelrpc

#endif
