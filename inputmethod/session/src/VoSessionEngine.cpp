/*
 * Carries the session's requests to the engine server and checks the answers that come back.
 * ClientEngine turns each virtual call into one QELRPC function call, copying text views into
 * terminated strings and splitting each output room into a pointer and a capacity. Callers reach
 * an engine through VoSessionEngine::shared(), which gives the installed replacement or else the
 * one ClientEngine. The voengine functions sit on top of whichever engine they are handed: they
 * limit counts and sizes to the fixed arrays of Conversion, and fits() tests an answer before its
 * lengths are used to cut up text.
 */
#include "VoSessionEngine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>

namespace {

// A text terminated for the client's call.
class Terminated {
 public:
  // A view need not end in a zero unit, so the text is copied. A two-unit view into a longer
  // string becomes two units and a terminator, without the units that follow.
  explicit Terminated(std::u16string_view text) : m_text(text) {}
  // The pointer belongs to the temporary object, which lives until the end of the full call
  // expression. It is good for the duration of a QELRPC call and must not be kept after it.
  operator const uint16_t *() const { return reinterpret_cast<const uint16_t *>(m_text.c_str()); }

 private:
  std::u16string m_text;
};

using voengine::capacity;
using voengine::records;
using voengine::units;

// The engine-server client's functions.
class ClientEngine final : public VoSessionEngine {
 public:
  bool launchServer() override { return QELRPCLaunchServer(); }
  uint64_t serverGeneration() override { return QELRPCServerGeneration(); }
  QELRPCContextRef createContext() override { return QELRPCCreateContext(); }
  QELRPCStatus destroyContext(QELRPCContextRef context) override { return QELRPCDestroyContext(context); }
  // The capacity passed on is that of the room as given, so a caller that must leave space for a
  // terminator has to hand over a smaller room. The server's status is returned unchanged, as in
  // the other forwarding methods.
  QELRPCStatus textConversion(QELRPCContextRef context, uint16_t mode, Text reading, Room result,
                              ClauseRecords clauses, uint16_t *count) override {
    return QELRPCTextConversion(context, mode, Terminated(reading), units(result), capacity(result), records(clauses),
                                capacity(clauses), count);
  }
  QELRPCStatus textConversionIns(QELRPCContextRef context, uint16_t mode, Text reading, Room result,
                                 ClauseRecords clauses, uint16_t *count) override {
    return QELRPCTextConversionIns(context, mode, Terminated(reading), units(result), capacity(result),
                                   records(clauses), capacity(clauses), count);
  }
  // Takes a dictionary set in the place where the other two conversions take a mode; both are
  // uint16_t, so the compiler will not notice a mix-up.
  QELRPCStatus textConversionSelDic(QELRPCContextRef context, uint16_t dicSet, Text reading, Room result,
                                    ClauseRecords clauses, uint16_t *count) override {
    return QELRPCTextConversionSelDic(context, dicSet, Terminated(reading), units(result), capacity(result),
                                      records(clauses), capacity(clauses), count);
  }
  QELRPCStatus removeClause(QELRPCContextRef context, uint16_t learnFlags, uint16_t clause,
                            uint16_t clauseCount) override {
    return QELRPCRemoveClause(context, learnFlags, clause, clauseCount);
  }
  QELRPCStatus setHyoki(QELRPCContextRef context, uint16_t kind, uint16_t clause, Text notation) override {
    return QELRPCSetHyoki(context, kind, clause, Terminated(notation));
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
  QELRPCStatus textReconversion(QELRPCContextRef context, uint16_t mode, Text text, Room reading, Room notation,
                                ClauseRecords clauses, uint16_t *count) override {
    return QELRPCTextReconversion(context, mode, Terminated(text), units(reading), capacity(reading), units(notation),
                                  capacity(notation), records(clauses), capacity(clauses), count);
  }
  QELRPCStatus textReconversion2(QELRPCContextRef context, uint16_t mode, uint16_t option, Text text, Room reading,
                                 Room notation, ClauseRecords clauses, uint16_t *count) override {
    return QELRPCTextReconversion2(context, mode, option, Terminated(text), units(reading), capacity(reading),
                                   units(notation), capacity(notation), records(clauses), capacity(clauses), count);
  }
  QELRPCStatus textReconversionFetch(QELRPCContextRef context, Text before, Text after) override {
    return QELRPCTextReconversionFetch(context, Terminated(before), Terminated(after));
  }
  QELRPCStatus clauseConversion(QELRPCContextRef context, uint16_t mode, Text reading, Text notation,
                                Room candidates, CandRecords infos, uint16_t *count) override {
    return QELRPCClauseConversion(context, mode, Terminated(reading), Terminated(notation), units(candidates),
                                  capacity(candidates), records(infos), capacity(infos), count);
  }
  QELRPCStatus getCandList(QELRPCContextRef context, uint16_t clause, uint16_t sortType, Room candidates,
                           CandRecords infos, uint16_t *count) override {
    return QELRPCGetCandList(context, clause, sortType, units(candidates), capacity(candidates), records(infos),
                             capacity(infos), count);
  }
  // The path is a view as well and is copied into a std::string for its terminator; the copy is
  // gone when the call returns.
  QELRPCStatus getCandListExt(QELRPCContextRef context, uint16_t clause, std::string_view path, Room candidates,
                              CandRecords infos, uint16_t *count) override {
    return QELRPCGetCandListExt(context, clause, std::string(path).c_str(), units(candidates), capacity(candidates),
                                records(infos), capacity(infos), count);
  }
  // Buffer and size go through untouched. The caller must supply memory that suits the requested
  // kind and a size that matches it.
  QELRPCStatus getCandInfo(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t kind,
                           void *buffer, uint16_t size) override {
    return QELRPCGetCandInfo(context, clause, candidate, kind, buffer, size);
  }
  // Each of the four texts has its own room and capacity, and the pairs must stay together in the
  // argument list.
  QELRPCStatus getTkwData(QELRPCContextRef context, uint16_t clause, uint16_t candidate, Room headword,
                          Room explanation, Room example, Room comment) override {
    return QELRPCGetTkwData(context, clause, candidate, units(headword), capacity(headword), units(explanation),
                            capacity(explanation), units(example), capacity(example), units(comment),
                            capacity(comment));
  }
  QELRPCStatus getEndForm(QELRPCContextRef context, uint16_t clause, uint16_t candidate, Room reading,
                          Room notation) override {
    return QELRPCGetEndForm(context, clause, candidate, units(reading), capacity(reading), units(notation),
                            capacity(notation));
  }
  QELRPCStatus registerWord(QELRPCContextRef context, uint16_t flags, Text reading, Text notation,
                            Text partOfSpeech, Text comment) override {
    return QELRPCRegisterWord(context, flags, Terminated(reading), Terminated(notation), Terminated(partOfSpeech),
                              Terminated(comment));
  }
  // The flags come last here but directly after the context in learnRireki, following the order of
  // the client functions.
  QELRPCStatus deleteRireki(QELRPCContextRef context, Text reading, Text notation, uint16_t flags) override {
    return QELRPCDeleteRireki(context, Terminated(reading), Terminated(notation), flags);
  }
  QELRPCStatus learnRireki(QELRPCContextRef context, uint16_t flags, Text reading, Text notation) override {
    return QELRPCLearnRireki(context, flags, Terminated(reading), Terminated(notation));
  }
  // By the Core Foundation naming rule for Copy functions, the caller owns the returned array and
  // has to release it. The same holds for copyAddressData.
  CFArrayRef copyAddressBookPersons(CFStringRef searchKey) override { return QELRPCCopyAddressBookPersons(searchKey); }
  CFArrayRef copyAddressData(CFStringRef uniqueId) override { return QELRPCCopyAddressData(uniqueId); }
};

// Null means that no replacement is installed and client() is used.
std::atomic<VoSessionEngine *> sharedSessionEngine{nullptr};

}  // namespace

// Built on the first call and kept until the program ends; C++ makes this initialization happen
// once even when threads arrive together.
VoSessionEngine &VoSessionEngine::client() {
  static ClientEngine engine;
  return engine;
}

VoSessionEngine &VoSessionEngine::shared() {
  // Loaded once into a local, so a setShared(nullptr) between the test and the use cannot turn the
  // result into a null dereference.
  VoSessionEngine *e = sharedSessionEngine.load();
  return e ? *e : client();
}

// The pointer is stored without taking ownership. The engine must outlive its use through
// shared(), including references already handed out; passing null brings the client engine back.
void VoSessionEngine::setShared(VoSessionEngine *engine) { sharedSessionEngine.store(engine); }

namespace voengine {

// With a reading of 5 units, clauses of 3 and 2 fit, while 3 and 3 add up to 6 and do not. A sum
// below the reading length is accepted, so a caller cannot assume that the clauses cover the whole
// reading.
bool fits(const Conversion &c, size_t readingLength) {
  // The upper limit has to be tested before the loop, which would otherwise read past the clause
  // array.
  if (c.count == 0 || c.count > kClauseRecords) return false;
  size_t y = 0, h = 0;
  for (uint16_t i = 0; i < c.count; ++i) {
    // A clause without reading would stand for no part of the input, so it spoils the whole
    // answer; an empty notation is allowed.
    if (c.clauses[i].nYomiLen == 0) return false;
    y += c.clauses[i].nYomiLen;
    h += c.clauses[i].nHyokiLen;
  }
  return y <= readingLength && h <= kResultUnits;
}

int textConversion(VoSessionEngine &e, uint64_t context, ConversionKind kind, uint16_t mode,
                   const std::u16string &reading, Conversion *out, uint16_t resultCapacity) {
  // Only the count is reset, so a call that fails without writing leaves no clauses. The records
  // themselves are kept, because putClauseInEngine stores a reading length in the first one as
  // input for the conversion.
  out->count = 0;
  // The array has one unit more than kResultUnits, and this limit keeps that last unit out of the
  // engine's reach for the terminator.
  if (resultCapacity > kResultUnits) resultCapacity = kResultUnits;
  QELRPCStatus s;
  const VoSessionEngine::Room result = VoEngineRoom(out->result, resultCapacity);
  if (kind == kInsert) s = e.textConversionIns(context, mode, reading, result, out->clauses, &out->count);
  else if (kind == kSelDic) s = e.textConversionSelDic(context, mode, reading, result, out->clauses, &out->count);
  else s = e.textConversion(context, mode, reading, result, out->clauses, &out->count);
  // A count of 230 becomes 200, so loops over the records stay inside the array. This happens
  // whatever the status is, and the caller still has to check the status, where 0 is success.
  if (out->count > kClauseRecords) out->count = kClauseRecords;
  out->result[kResultUnits] = 0;
  return s;
}

int setHyoki(VoSessionEngine &e, uint64_t context, uint16_t kind, uint16_t clause, const std::u16string &notation) {
  return e.setHyoki(context, kind, clause, notation);
}

// Words registered this way get an empty comment; a caller that wants one must use the engine's
// own registerWord.
int registerWord(VoSessionEngine &e, uint64_t context, uint16_t flags, const std::u16string &reading,
                 const std::u16string &notation, const std::u16string &partOfSpeech) {
  return e.registerWord(context, flags, reading, notation, partOfSpeech, {});
}

}  // namespace voengine
