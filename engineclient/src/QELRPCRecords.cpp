// Record header, byte order and the per-selector swap tables of the engine server's records.
#include "QELRPC.h"
#include "QELRPCParam.h"

#include <byteswap.h>
#include <cstddef>
#include <initializer_list>

using namespace qelrpc;

// Converts engine request and reply records between byte orders in place, gives a request's
// expected length, stamps and tests record headers, and copies bounded 16-bit strings. The
// exported swap functions turn the foreign-order selector into host order and use it to pick a
// field table; swapFields then reverses the header and the listed fields, with swapField checking
// bounds. Requests are to be swapped before their fields are read, and replies after they are
// filled in host order. The assertion ties the stride used to walk candidate records to the struct
// whose member offsets are added to it.
static_assert(CandListReply::kRecordSize == sizeof(QELRPCCandInf));

namespace {

// A run of count fields of width bytes starting at offset.
struct Field {
  uint32_t offset;
  uint8_t width;
  // Defaults to one, so a table entry for a single number needs just offset and width; texts and
  // adjacent numbers of equal width give a count.
  uint32_t count = 1;
};

// Reverses each element on its own, so the order of units in a text is kept. A record shorter than
// its table is accepted: elements that fit are swapped and the rest are left alone.
void swapField(uint8_t *record, size_t length, const Field &f) {
  for (uint32_t i = 0; i < f.count; ++i) {
    // The index is widened to size_t before the multiplication, so the product is not computed in
    // 32 bits.
    size_t at = f.offset + size_t{i} * f.width;
    // The whole element must fit. With offset 8, width 2, count 3 and length 13, the elements at 8
    // and 10 are swapped, but the one at 12 would end at 14, so the loop stops there.
    if (at + f.width > length) return;
    uint8_t *p = record + at;
    switch (f.width) {
      case 2: putU16(p, 0, bswap_16(getU16(p, 0))); break;
      case 4: putU32(p, 0, bswap_32(getU32(p, 0))); break;
      case 8: putU64(p, 0, bswap_64(getU64(p, 0))); break;
      default: break;
    }
  }
}

// Fields in a table must not overlap each other or the header, since a byte range reversed twice
// returns to its old order.
void swapFields(void *record, size_t length, std::initializer_list<Field> fields) {
  auto *bytes = static_cast<uint8_t *>(record);
  // The mark is reversed along with the data, so after a swap in QELRPCParamIsSwapped no longer
  // reports the record as swapped. Test the mark before swapping.
  swapField(bytes, length, Field{kOffMark, 2, 2});  // mark and selector
  for (const Field &f : fields) swapField(bytes, length, f);
}

constexpr Field kRef{kOffContext, 8};
constexpr Field kStatus{kOffStatus, 4};

// Expects the selector in host order. Cases share a table when their requests have the same field
// layout; a new numeric or text field has to be added here, or it stays in the sender's order.
void swapRequest(uint16_t selector, void *record, size_t length) {
  switch (selector) {
    case kQELRPCSelectorEnableDictionary:
    case kQELRPCSelectorDisableDictionary:
      // The two halves are reversed separately and stay in their places; they are not exchanged as
      // one 8-byte reversal would do. This request has no context reference, so kRef is left out.
      return swapFields(record, length, {{DictionaryParam::kOwnerHigh, 4}, {DictionaryParam::kOwnerLow, 4}});
    case kQELRPCSelectorCreateContext:
      return swapFields(record, length, {});
    case kQELRPCSelectorDestroyContext:
      return swapFields(record, length, {kRef});
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt:
      return swapFields(record, length,
                        {kRef, {TextConversionParam::kMode, 2}, {TextConversionParam::kDicSet, 2},
                         {TextConversionParam::kReading, 2, kReadingUnits}});
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt:
      return swapFields(record, length,
                        {kRef, {TextReconversionParam::kMode, 2}, {TextReconversionParam::kText, 2, kReadingUnits}});
    case kQELRPCSelectorTextReconversionFetch:
      return swapFields(record, length,
                        {kRef, {ReconversionFetchParam::kFirst, 2, kShortUnits},
                         {ReconversionFetchParam::kSecond, 2, kShortUnits}});
    case kQELRPCSelectorGetCandList:
    case kQELRPCSelectorGetCandListExt:
      return swapFields(record, length, {kRef, {GetCandListParam::kClause, 2}, {GetCandListParam::kSort, 2}});
    case kQELRPCSelectorClauseConversion:
    case kQELRPCSelectorLearnRireki:
    case kQELRPCSelectorDeleteRireki:
      return swapFields(record, length,
                        {kRef, {ClauseTextsParam::kMode, 2}, {ClauseTextsParam::kReading, 2, kShortUnits},
                         {ClauseTextsParam::kNotation, 2, kShortUnits}});
    case kQELRPCSelectorSetHyoki:
      return swapFields(record, length,
                        {kRef, {SetHyokiParam::kKind, 2}, {SetHyokiParam::kClause, 2},
                         {SetHyokiParam::kNotation, 2, kShortUnits}});
    case kQELRPCSelectorGetClauseInfo:
    case kQELRPCSelectorGetCandInfo:
      // One entry covers four adjacent 16-bit numbers, so it holds only while they stay contiguous
      // and in 2-byte steps from kClause.
      return swapFields(record, length, {kRef, {InfoParam::kClause, 2, 4}});  // clause, candidate, kind, size
    case kQELRPCSelectorSelectCand:
    case kQELRPCSelectorGetEndForm:
    case kQELRPCSelectorGetTkwData:
      return swapFields(record, length, {kRef, {CandParam::kClause, 2, 2}});  // clause, candidate
    case kQELRPCSelectorRemoveClause:
      return swapFields(record, length, {kRef, {RemoveClauseParam::kFlags, 2, 3}});  // flags, clause, count
    case kQELRPCSelectorGoToClause:
    case kQELRPCSelectorEndConversion:
      return swapFields(record, length, {kRef, {ClauseParam::kClause, 2}});
    case kQELRPCSelectorClearRireki:
    case kQELRPCSelectorCountRireki:
      return swapFields(record, length, {kRef, {ScopeParam::kScope, 2}});
    case kQELRPCSelectorRegisterWord:
      return swapFields(record, length,
                        {kRef, {WordParam::kFlags, 2}, {WordParam::kReading, 2, kWordUnits},
                         {WordParam::kNotation, 2, kWordUnits}, {WordParam::kPartOfSpeech, 2, kPosUnits},
                         {WordParam::kComment, 2, kWordUnits}});
    case kQELRPCSelectorUnregisterWord:
      return swapFields(record, length,
                        {kRef, {WordParam::kFlags, 2}, {WordParam::kReading, 2, kWordUnits},
                         {WordParam::kNotation, 2, kWordUnits}, {WordParam::kPartOfSpeech, 2, kPosUnits}});
    // An unlisted selector still gets its header reversed, while its body is left as received.
    default:
      return swapFields(record, length, {});
  }
}

// Expects a host-order selector and a reply whose fields are still in host order, because the
// GetCandInfo case reads a size from the record to choose its table.
void swapReply(uint16_t selector, void *record, size_t length) {
  switch (selector) {
    case kQELRPCSelectorCreateContext:
      // The status sits at this reply's own offset, so the shared kStatus entry is not used.
      return swapFields(record, length, {{CreateContextReply::kContext, 8}, {CreateContextReply::kStatus, 4}});
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt:
      return swapFields(record, length,
                        {kStatus, {ConversionReply::kText, 2, kReadingUnits}, {ConversionReply::kCount, 2}});
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt:
      return swapFields(record, length,
                        {kStatus, {ReconversionReply::kReading, 2, kReadingUnits},
                         {ReconversionReply::kNotation, 2, kReadingUnits}, {ReconversionReply::kCount, 2}});
    case kQELRPCSelectorGetCandList:
    case kQELRPCSelectorGetCandListExt:
    case kQELRPCSelectorClauseConversion: {
      swapFields(record, length, {kStatus, {CandListReply::kTexts, 2, kCandTextUnits}, {CandListReply::kCount, 2}});
      auto *bytes = static_cast<uint8_t *>(record);
      // Walks the fixed number of record slots, not the reply's count, which has already been
      // reversed above. Slots beyond length are skipped by the check in swapField.
      for (size_t i = 0; i < kCandRecords; ++i) {
        // Slot i starts i strides after the first: slot 2 is at kRecords + 2 * kRecordSize. The
        // member offsets below are added to this base.
        uint32_t at = static_cast<uint32_t>(CandListReply::kRecords + i * CandListReply::kRecordSize);
        for (const Field &f : {Field{at + uint32_t{offsetof(QELRPCCandInf, wordInfo)}, 2, 3},  // to flags
                               Field{at + uint32_t{offsetof(QELRPCCandInf, value)}, 4}})
          swapField(bytes, length, f);
      }
      return;
    }
    case kQELRPCSelectorGetCandInfo: {
      // The information is a number when it is 2 or 4 bytes (its size is at offset 8, still
      // in host order here); longer items (texts, byte tables) pass as they are.
      uint16_t size = length >= kInfoReplyMin ? getU16(record, InfoReply::kSize) : 0;
      // The local copy of size keeps the choice valid while the field itself is reversed: a 4 in
      // host order would read as 0x0400 afterwards. The width must match too, as a 4-byte number
      // reversed as two 2-byte halves would come out wrong.
      if (size == 2) return swapFields(record, length, {kStatus, {InfoReply::kSize, 2}, {InfoReply::kInfo, 2}});
      if (size == 4) return swapFields(record, length, {kStatus, {InfoReply::kSize, 2}, {InfoReply::kInfo, 4}});
      // Also taken when the reply is too short to hold a size, since size is then 0.
      return swapFields(record, length, {kStatus, {InfoReply::kSize, 2}});
    }
    case kQELRPCSelectorGetClauseInfo:
      // The reply does not carry the information's size: the information passes as it is.
      return swapFields(record, length, {kStatus, {InfoReply::kSize, 2}});
    case kQELRPCSelectorGetEndForm:
      return swapFields(record, length,
                        {kStatus, {EndFormReply::kReading, 2, kShortUnits}, {EndFormReply::kNotation, 2, kShortUnits}});
    case kQELRPCSelectorGetTkwData:
      return swapFields(record, length,
                        {kStatus, {TkwDataReply::kHeadword, 2, TkwDataReply::kHeadwordUnits},
                         {TkwDataReply::kExplanation, 2, TkwDataReply::kExplanationUnits},
                         {TkwDataReply::kExample, 2, TkwDataReply::kExampleUnits},
                         {TkwDataReply::kComment, 2, TkwDataReply::kCommentUnits}});
    case kQELRPCSelectorCountRireki:
      return swapFields(record, length, {{CountRirekiReply::kInUse, 2, 2}});  // in use, capacity
    // Replies without a case of their own have just the header and status reversed.
    default:
      return swapFields(record, length, {kStatus});
  }
}

}  // namespace

namespace qelrpc {

// Takes the selector in host order, unlike the exported swap functions. Requests that share a swap
// table may still differ in length, as ClauseConversion and LearnRireki have separate constants.
size_t RequestLength(uint16_t selector) {
  switch (selector) {
    case kQELRPCSelectorEnableDictionary:
    case kQELRPCSelectorDisableDictionary: return kDictionaryParamMin;
    case kQELRPCSelectorCreateContext: return kCreateContextParam;
    case kQELRPCSelectorDestroyContext: return kContextParam;
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt: return kTextConversionParam;
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt: return kTextReconversionParam;
    case kQELRPCSelectorTextReconversionFetch: return kReconversionFetchParam;
    case kQELRPCSelectorGetCandList:
    case kQELRPCSelectorGetCandListExt: return kGetCandListParam;
    case kQELRPCSelectorClauseConversion: return kClauseConversionParam;
    case kQELRPCSelectorSetHyoki: return kSetHyokiParam;
    case kQELRPCSelectorGetClauseInfo:
    case kQELRPCSelectorGetCandInfo: return kInfoParam;
    case kQELRPCSelectorSelectCand:
    case kQELRPCSelectorGetEndForm:
    case kQELRPCSelectorGetTkwData: return kCandParam;
    case kQELRPCSelectorRemoveClause: return kRemoveClauseParam;
    case kQELRPCSelectorGoToClause:
    case kQELRPCSelectorEndConversion: return kClauseParam;
    case kQELRPCSelectorRegisterWord: return kRegisterWordParam;
    case kQELRPCSelectorUnregisterWord: return kUnregisterWordParam;
    case kQELRPCSelectorLearnRireki:
    case kQELRPCSelectorDeleteRireki: return kRirekiParam;
    case kQELRPCSelectorClearRireki:
    case kQELRPCSelectorCountRireki: return kRirekiScopeParam;
    // Zero marks a selector that is not listed, so callers need to tell it apart from a real
    // length.
    default: return 0;
  }
}

}  // namespace qelrpc

// Writes just the mark and selector; the rest of the record keeps its previous contents.
void QELRPCInitParam(void *record, uint16_t selector) {
  putU16(record, kOffMark, kByteOrderMark);
  putU16(record, kOffSelector, selector);
}

// There is no length argument, so the caller must already have enough bytes to hold the mark.
// False means only that the mark is not the reversed one, not that it is valid.
bool QELRPCParamIsSwapped(const void *record) { return getU16(record, kOffMark) == bswap_16(kByteOrderMark); }

// Pass the selector as read from the unswapped record: 0x0102 is looked up as 0x0201. A null
// record is returned untouched.
void *QELRPCSwapInParamForSelector(uint16_t selector, void *record, size_t length) {
  if (record != nullptr) swapRequest(bswap_16(selector), record, length);
  return record;
}

// The selector is again expected in the peer's byte order, so keep the value read before the swap
// in; the one in the request record is in host order by then.
void *QELRPCSwapOutParamForSelector(uint16_t selector, void *record, size_t length) {
  if (record != nullptr) swapReply(bswap_16(selector), record, length);
  return record;
}

// Capacity does not count the terminator, so destination needs room for capacity + 1 units. With
// capacity 3, a five-unit source gives three units and a zero at index 3. A null source yields an
// empty string.
void QELRPCCopyUniStr(uint16_t *destination, const uint16_t *source, size_t capacity) {
  if (destination == nullptr) return;
  size_t n = 0;
  if (source != nullptr) {
    while (n < capacity && source[n] != 0) {
      destination[n] = source[n];
      ++n;
    }
  }
  destination[n] = 0;
}
