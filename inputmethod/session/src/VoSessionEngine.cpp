#include "VoSessionEngine.h"

#include <atomic>

namespace {

// The engine-server client's functions.
class ClientEngine final : public VoSessionEngine {
 public:
  bool launchServer() override { return QELRPCLaunchServer(); }
  uint64_t serverGeneration() override { return QELRPCServerGeneration(); }
  QELRPCContextRef createContext() override { return QELRPCCreateContext(); }
  QELRPCStatus destroyContext(QELRPCContextRef context) override { return QELRPCDestroyContext(context); }
  QELRPCStatus textConversion(QELRPCContextRef context, uint16_t mode, const uint16_t *reading, uint16_t *result,
                              uint16_t resultCapacity, QELClsInf *clauses, uint16_t clauseCapacity,
                              uint16_t *count) override {
    return QELRPCTextConversion(context, mode, reading, result, resultCapacity, clauses, clauseCapacity, count);
  }
  QELRPCStatus textConversionIns(QELRPCContextRef context, uint16_t mode, const uint16_t *reading, uint16_t *result,
                                 uint16_t resultCapacity, QELClsInf *clauses, uint16_t clauseCapacity,
                                 uint16_t *count) override {
    return QELRPCTextConversionIns(context, mode, reading, result, resultCapacity, clauses, clauseCapacity, count);
  }
  QELRPCStatus textConversionSelDic(QELRPCContextRef context, uint16_t dicSet, const uint16_t *reading,
                                    uint16_t *result, uint16_t resultCapacity, QELClsInf *clauses,
                                    uint16_t clauseCapacity, uint16_t *count) override {
    return QELRPCTextConversionSelDic(context, dicSet, reading, result, resultCapacity, clauses, clauseCapacity,
                                      count);
  }
  QELRPCStatus removeClause(QELRPCContextRef context, uint16_t learnFlags, uint16_t clause,
                            uint16_t clauseCount) override {
    return QELRPCRemoveClause(context, learnFlags, clause, clauseCount);
  }
  QELRPCStatus setHyoki(QELRPCContextRef context, uint16_t kind, uint16_t clause, const uint16_t *notation) override {
    return QELRPCSetHyoki(context, kind, clause, notation);
  }
  QELRPCStatus endConversion(QELRPCContextRef context, uint16_t learnFlags) override {
    return QELRPCEndConversion(context, learnFlags);
  }
  QELRPCStatus selectCand(QELRPCContextRef context, uint16_t clause, uint16_t candidate) override {
    return QELRPCSelectCand(context, clause, candidate);
  }
  QELRPCStatus goToClause(QELRPCContextRef context, uint16_t clause) override {
    return QELRPCGoToClause(context, clause);
  }
  QELRPCStatus textReconversion(QELRPCContextRef context, uint16_t mode, const uint16_t *text, uint16_t *reading,
                                uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity,
                                QELClsInf *clauses, uint16_t clauseCapacity, uint16_t *count) override {
    return QELRPCTextReconversion(context, mode, text, reading, readingCapacity, notation, notationCapacity, clauses,
                                  clauseCapacity, count);
  }
  QELRPCStatus textReconversion2(QELRPCContextRef context, uint16_t mode, uint16_t option, const uint16_t *text,
                                 uint16_t *reading, uint16_t readingCapacity, uint16_t *notation,
                                 uint16_t notationCapacity, QELClsInf *clauses, uint16_t clauseCapacity,
                                 uint16_t *count) override {
    return QELRPCTextReconversion2(context, mode, option, text, reading, readingCapacity, notation, notationCapacity,
                                   clauses, clauseCapacity, count);
  }
  QELRPCStatus textReconversionFetch(QELRPCContextRef context, const uint16_t *before,
                                     const uint16_t *after) override {
    return QELRPCTextReconversionFetch(context, before, after);
  }
  QELRPCStatus clauseConversion(QELRPCContextRef context, uint16_t mode, const uint16_t *reading,
                                const uint16_t *notation, uint16_t *candidates, uint16_t candidatesCapacity,
                                QELRPCCandInf *infos, uint16_t infoCapacity, uint16_t *count) override {
    return QELRPCClauseConversion(context, mode, reading, notation, candidates, candidatesCapacity, infos,
                                  infoCapacity, count);
  }
  QELRPCStatus getCandList(QELRPCContextRef context, uint16_t clause, uint16_t sortType, uint16_t *candidates,
                           uint16_t candidatesCapacity, QELRPCCandInf *infos, uint16_t infoCapacity,
                           uint16_t *count) override {
    return QELRPCGetCandList(context, clause, sortType, candidates, candidatesCapacity, infos, infoCapacity, count);
  }
  QELRPCStatus getCandListExt(QELRPCContextRef context, uint16_t clause, const char *path, uint16_t *candidates,
                              uint16_t candidatesCapacity, QELRPCCandInf *infos, uint16_t infoCapacity,
                              uint16_t *count) override {
    return QELRPCGetCandListExt(context, clause, path, candidates, candidatesCapacity, infos, infoCapacity, count);
  }
  QELRPCStatus getCandInfo(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t kind,
                           void *buffer, uint16_t size) override {
    return QELRPCGetCandInfo(context, clause, candidate, kind, buffer, size);
  }
  QELRPCStatus getTkwData(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t *headword,
                          uint16_t headwordCapacity, uint16_t *explanation, uint16_t explanationCapacity,
                          uint16_t *example, uint16_t exampleCapacity, uint16_t *comment,
                          uint16_t commentCapacity) override {
    return QELRPCGetTkwData(context, clause, candidate, headword, headwordCapacity, explanation, explanationCapacity,
                            example, exampleCapacity, comment, commentCapacity);
  }
  QELRPCStatus getEndForm(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t *reading,
                          uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity) override {
    return QELRPCGetEndForm(context, clause, candidate, reading, readingCapacity, notation, notationCapacity);
  }
  QELRPCStatus registerWord(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                            const uint16_t *notation, const uint16_t *partOfSpeech,
                            const uint16_t *comment) override {
    return QELRPCRegisterWord(context, flags, reading, notation, partOfSpeech, comment);
  }
  QELRPCStatus deleteRireki(QELRPCContextRef context, const uint16_t *reading, const uint16_t *notation,
                            uint16_t flags) override {
    return QELRPCDeleteRireki(context, reading, notation, flags);
  }
  QELRPCStatus learnRireki(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                           const uint16_t *notation) override {
    return QELRPCLearnRireki(context, flags, reading, notation);
  }
  CFArrayRef copyAddressBookPersons(CFStringRef searchKey) override { return QELRPCCopyAddressBookPersons(searchKey); }
  CFArrayRef copyAddressData(CFStringRef uniqueId) override { return QELRPCCopyAddressData(uniqueId); }
};

std::atomic<VoSessionEngine *> sharedSessionEngine{nullptr};

const uint16_t *engineUnits(const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); }

}  // namespace

VoSessionEngine &VoSessionEngine::client() {
  static ClientEngine engine;
  return engine;
}

VoSessionEngine &VoSessionEngine::shared() {
  VoSessionEngine *e = sharedSessionEngine.load();
  return e ? *e : client();
}

void VoSessionEngine::setShared(VoSessionEngine *engine) { sharedSessionEngine.store(engine); }

namespace voengine {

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

int textConversion(VoSessionEngine &e, uint64_t context, int kind, uint16_t mode, const std::u16string &reading,
                   Conversion *out, uint16_t resultCapacity) {
  out->count = 0;
  if (resultCapacity > kResultUnits) resultCapacity = kResultUnits;
  QELRPCStatus s;
  if (kind == 1)
    s = e.textConversionIns(context, mode, engineUnits(reading), out->result, resultCapacity, out->clauses,
                            kClauseRecords, &out->count);
  else if (kind == 2)
    s = e.textConversionSelDic(context, mode, engineUnits(reading), out->result, resultCapacity, out->clauses,
                               kClauseRecords, &out->count);
  else
    s = e.textConversion(context, mode, engineUnits(reading), out->result, resultCapacity, out->clauses,
                         kClauseRecords, &out->count);
  if (out->count > kClauseRecords) out->count = kClauseRecords;
  out->result[kResultUnits] = 0;
  return s;
}

int setHyoki(VoSessionEngine &e, uint64_t context, uint16_t kind, uint16_t clause, const std::u16string &notation) {
  return e.setHyoki(context, kind, clause, engineUnits(notation));
}

int registerWord(VoSessionEngine &e, uint64_t context, uint16_t flags, const std::u16string &reading,
                 const std::u16string &notation, const std::u16string &partOfSpeech) {
  return e.registerWord(context, flags, engineUnits(reading), engineUnits(notation), engineUnits(partOfSpeech),
                        nullptr);
}

}  // namespace voengine
