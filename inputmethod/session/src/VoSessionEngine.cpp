#include "VoSessionEngine.h"

#include "Votra/QELRPC.h"

namespace voengine {
namespace {
const uint16_t *units(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }
}  // namespace

bool fits(const Conversion &c, size_t readingLength) {
  if (c.count == 0 || c.count > kClauseRecords) return false;
  size_t y = 0, h = 0;
  for (uint16_t i = 0; i < c.count; ++i) {
    if (c.clauses[i].nYomiLen == 0) return false;
    y += c.clauses[i].nYomiLen;
    h += c.clauses[i].nHyokiLen;
  }
  return y <= readingLength && h <= kResultUnits;
}

uint64_t serverGeneration() { return QELRPCServerGeneration(); }
uint64_t createContext() { return QELRPCCreateContext(); }
int destroyContext(uint64_t context) { return QELRPCDestroyContext(context); }

int textConversion(uint64_t context, int kind, uint16_t mode, const std::u16string &reading, Conversion *out,
                   uint16_t resultCapacity) {
  out->count = 0;
  if (resultCapacity > kResultUnits) resultCapacity = kResultUnits;
  QELRPCStatus s;
  if (kind == 1)
    s = QELRPCTextConversionIns(context, mode, units(reading), out->result, resultCapacity, out->clauses,
                                kClauseRecords, &out->count);
  else if (kind == 2)
    s = QELRPCTextConversionSelDic(context, mode, units(reading), out->result, resultCapacity, out->clauses,
                                   kClauseRecords, &out->count);
  else
    s = QELRPCTextConversion(context, mode, units(reading), out->result, resultCapacity, out->clauses, kClauseRecords,
                             &out->count);
  if (out->count > kClauseRecords) out->count = kClauseRecords;
  out->result[kResultUnits] = 0;
  return s;
}

int removeClause(uint64_t context, uint16_t flags, uint16_t first, uint16_t count) {
  return QELRPCRemoveClause(context, flags, first, count);
}
int setHyoki(uint64_t context, uint16_t kind, uint16_t clause, const std::u16string &notation) {
  return QELRPCSetHyoki(context, kind, clause, units(notation));
}
int endConversion(uint64_t context, uint16_t flags) { return QELRPCEndConversion(context, flags); }
int goToClause(uint64_t context, uint16_t clause) { return QELRPCGoToClause(context, clause); }
int selectCand(uint64_t context, uint16_t clause, uint16_t candidate) {
  return QELRPCSelectCand(context, clause, candidate);
}
int registerWord(uint64_t context, uint16_t flags, const std::u16string &reading, const std::u16string &notation,
                 const std::u16string &partOfSpeech) {
  return QELRPCRegisterWord(context, flags, units(reading), units(notation), units(partOfSpeech), nullptr);
}

}  // namespace voengine
