// Record header, byte order and the per-selector swap tables of the engine server's records.
#include "QELRPC.h"
#include "QELRPCParam.h"

#include <byteswap.h>
#include <initializer_list>

using namespace qelrpc;

namespace {

// A run of count fields of width bytes starting at offset.
struct Field {
  uint32_t offset;
  uint8_t width;
  uint32_t count = 1;
};

void swapField(uint8_t *record, size_t length, const Field &f) {
  for (uint32_t i = 0; i < f.count; ++i) {
    size_t at = f.offset + size_t{i} * f.width;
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

void swapFields(void *record, size_t length, std::initializer_list<Field> fields) {
  auto *bytes = static_cast<uint8_t *>(record);
  swapField(bytes, length, Field{kOffMark, 2, 2});  // mark and selector
  for (const Field &f : fields) swapField(bytes, length, f);
}

constexpr Field kRef{kOffContext, 8};
constexpr Field kStatus{kOffStatus, 4};

void swapRequest(uint16_t selector, void *record, size_t length) {
  switch (selector) {
    case kQELRPCSelectorEnableDictionary:
    case kQELRPCSelectorDisableDictionary:
      return swapFields(record, length, {{4, 4}, {8, 4}});
    case kQELRPCSelectorCreateContext:
      return swapFields(record, length, {});
    case kQELRPCSelectorDestroyContext:
      return swapFields(record, length, {kRef});
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt:
      return swapFields(record, length, {kRef, {12, 2}, {16, 2}, {18, 2, kReadingUnits}});
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt:
      return swapFields(record, length, {kRef, {12, 2}, {16, 2, kReadingUnits}});
    case kQELRPCSelectorTextReconversionFetch:
      return swapFields(record, length, {kRef, {12, 2, kShortUnits}, {214, 2, kShortUnits}});
    case kQELRPCSelectorGetCandList:
    case kQELRPCSelectorGetCandListExt:
      return swapFields(record, length, {kRef, {12, 2}, {14, 2}});
    case kQELRPCSelectorClauseConversion:
    case kQELRPCSelectorLearnRireki:
    case kQELRPCSelectorDeleteRireki:
      return swapFields(record, length, {kRef, {12, 2}, {14, 2, kShortUnits}, {216, 2, kShortUnits}});
    case kQELRPCSelectorSetHyoki:
      return swapFields(record, length, {kRef, {12, 2}, {14, 2}, {16, 2, kShortUnits}});
    case kQELRPCSelectorGetClauseInfo:
    case kQELRPCSelectorGetCandInfo:
      return swapFields(record, length, {kRef, {12, 2, 4}});
    case kQELRPCSelectorSelectCand:
    case kQELRPCSelectorGetEndForm:
    case kQELRPCSelectorGetTkwData:
      return swapFields(record, length, {kRef, {12, 2, 2}});
    case kQELRPCSelectorRemoveClause:
      return swapFields(record, length, {kRef, {12, 2, 3}});
    case kQELRPCSelectorGoToClause:
    case kQELRPCSelectorEndConversion:
    case kQELRPCSelectorClearRireki:
    case kQELRPCSelectorCountRireki:
      return swapFields(record, length, {kRef, {12, 2}});
    case kQELRPCSelectorRegisterWord:
      return swapFields(record, length,
                        {kRef, {12, 2}, {14, 2, kWordUnits}, {144, 2, kWordUnits}, {274, 2, kPosUnits},
                         {292, 2, kWordUnits}});
    case kQELRPCSelectorUnregisterWord:
      return swapFields(record, length,
                        {kRef, {12, 2}, {14, 2, kWordUnits}, {144, 2, kWordUnits}, {274, 2, kPosUnits}});
    default:
      return swapFields(record, length, {});
  }
}

void swapReply(uint16_t selector, void *record, size_t length) {
  switch (selector) {
    case kQELRPCSelectorCreateContext:
      return swapFields(record, length, {kRef, {12, 4}});
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt:
      return swapFields(record, length, {kStatus, {8, 2, kReadingUnits}, {410, 2}});
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt:
      return swapFields(record, length, {kStatus, {8, 2, kReadingUnits}, {410, 2, kReadingUnits}, {812, 2}});
    case kQELRPCSelectorGetCandList:
    case kQELRPCSelectorGetCandListExt:
    case kQELRPCSelectorClauseConversion: {
      swapFields(record, length, {kStatus, {8, 2, kCandTextUnits}, {kOffCandCount, 2}});
      auto *bytes = static_cast<uint8_t *>(record);
      for (size_t i = 0; i < kCandRecords; ++i) {
        uint32_t at = static_cast<uint32_t>(kOffCandInfs + i * sizeof(QELRPCCandInf));
        for (const Field &f : {Field{at + 2, 2, 3}, Field{at + 8, 4}}) swapField(bytes, length, f);
      }
      return;
    }
    case kQELRPCSelectorGetCandInfo: {
      // The information is a number when it is 2 or 4 bytes (its size is at offset 8, still
      // in host order here); longer items (texts, byte tables) pass as they are.
      uint16_t size = length >= kInfoReplyMin ? getU16(record, 8) : 0;
      if (size == 2) return swapFields(record, length, {kStatus, {8, 2}, {10, 2}});
      if (size == 4) return swapFields(record, length, {kStatus, {8, 2}, {10, 4}});
      return swapFields(record, length, {kStatus, {8, 2}});
    }
    case kQELRPCSelectorGetClauseInfo:
      // The reply does not carry the information's size: the information passes as it is.
      return swapFields(record, length, {kStatus, {8, 2}});
    case kQELRPCSelectorGetEndForm:
      return swapFields(record, length, {kStatus, {8, 2, kShortUnits}, {210, 2, kShortUnits}});
    case kQELRPCSelectorGetTkwData:
      return swapFields(record, length,
                        {kStatus, {8, 2, 33}, {74, 2, 1025}, {2124, 2, 1025}, {4174, 2, kWordUnits}});
    case kQELRPCSelectorCountRireki:
      return swapFields(record, length, {{4, 2, 2}});
    default:
      return swapFields(record, length, {kStatus});
  }
}

}  // namespace

namespace qelrpc {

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
    default: return 0;
  }
}

}  // namespace qelrpc

void QELRPCInitParam(void *record, uint16_t selector) {
  putU16(record, kOffMark, kByteOrderMark);
  putU16(record, kOffSelector, selector);
}

bool QELRPCParamIsSwapped(const void *record) { return getU16(record, kOffMark) == bswap_16(kByteOrderMark); }

void *QELRPCSwapInParamForSelector(uint16_t selector, void *record, size_t length) {
  if (record != nullptr) swapRequest(bswap_16(selector), record, length);
  return record;
}

void *QELRPCSwapOutParamForSelector(uint16_t selector, void *record, size_t length) {
  if (record != nullptr) swapReply(bswap_16(selector), record, length);
  return record;
}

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
