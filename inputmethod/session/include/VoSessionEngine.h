// The engine server as the session sees it: one abstract interface whose methods are the
// engine-server requests the session sends (the real one calls the QELRPC client functions,
// with their arguments and answers), and helpers over it for conversions.
//
// A controller takes the process's engine when it is made (VoSessionEngine::shared(): the
// client unless another was set, as tests set a fake).
#ifndef VO_SESSION_ENGINE_H
#define VO_SESSION_ENGINE_H

#include "VoAddressBook.h"
#include "VoClauseArray.h"
#include "QELRPC.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class VoSessionEngine : public VoAddressBookServer {
 public:
  ~VoSessionEngine() override = default;

  // The engine-server client.
  static VoSessionEngine &client();
  // The engine new controllers and the delegate use; set(nullptr) goes back to the client.
  static VoSessionEngine &shared();
  static void setShared(VoSessionEngine *engine);

  // Texts go to the engine as views with their length; answers come into rooms whose size
  // is the room in UTF-16 units (the engine ends an answer text with a NUL, cut when it does
  // not fit) and record spans with their count. The client terminates texts and turns the
  // rooms into buffer and capacity once, at its call.
  using Text = std::u16string_view;
  using Room = std::span<char16_t>;
  using ClauseRecords = std::span<QELClsInf>;
  using CandRecords = std::span<QELRPCCandInf>;

  virtual bool launchServer() = 0;
  virtual uint64_t serverGeneration() = 0;
  virtual QELRPCContextRef createContext() = 0;
  virtual QELRPCStatus destroyContext(QELRPCContextRef context) = 0;
  virtual QELRPCStatus textConversion(QELRPCContextRef context, uint16_t mode, Text reading, Room result,
                                      ClauseRecords clauses, uint16_t *count) = 0;
  virtual QELRPCStatus textConversionIns(QELRPCContextRef context, uint16_t mode, Text reading, Room result,
                                         ClauseRecords clauses, uint16_t *count) = 0;
  virtual QELRPCStatus textConversionSelDic(QELRPCContextRef context, uint16_t dicSet, Text reading, Room result,
                                            ClauseRecords clauses, uint16_t *count) = 0;
  virtual QELRPCStatus removeClause(QELRPCContextRef context, uint16_t learnFlags, uint16_t clause,
                                    uint16_t clauseCount) = 0;
  virtual QELRPCStatus setHyoki(QELRPCContextRef context, uint16_t kind, uint16_t clause, Text notation) = 0;
  virtual QELRPCStatus endConversion(QELRPCContextRef context, uint16_t learnFlags) = 0;
  virtual QELRPCStatus selectCand(QELRPCContextRef context, uint16_t clause, uint16_t candidate) = 0;
  virtual QELRPCStatus goToClause(QELRPCContextRef context, uint16_t clause) = 0;
  virtual QELRPCStatus textReconversion(QELRPCContextRef context, uint16_t mode, Text text, Room reading,
                                        Room notation, ClauseRecords clauses, uint16_t *count) = 0;
  virtual QELRPCStatus textReconversion2(QELRPCContextRef context, uint16_t mode, uint16_t option, Text text,
                                         Room reading, Room notation, ClauseRecords clauses, uint16_t *count) = 0;
  virtual QELRPCStatus textReconversionFetch(QELRPCContextRef context, Text before, Text after) = 0;
  virtual QELRPCStatus clauseConversion(QELRPCContextRef context, uint16_t mode, Text reading, Text notation,
                                        Room candidates, CandRecords infos, uint16_t *count) = 0;
  virtual QELRPCStatus getCandList(QELRPCContextRef context, uint16_t clause, uint16_t sortType, Room candidates,
                                   CandRecords infos, uint16_t *count) = 0;
  virtual QELRPCStatus getCandListExt(QELRPCContextRef context, uint16_t clause, std::string_view path,
                                      Room candidates, CandRecords infos, uint16_t *count) = 0;
  virtual QELRPCStatus getCandInfo(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t kind,
                                   void *buffer, uint16_t size) = 0;
  virtual QELRPCStatus getTkwData(QELRPCContextRef context, uint16_t clause, uint16_t candidate, Room headword,
                                  Room explanation, Room example, Room comment) = 0;
  virtual QELRPCStatus getEndForm(QELRPCContextRef context, uint16_t clause, uint16_t candidate, Room reading,
                                  Room notation) = 0;
  virtual QELRPCStatus registerWord(QELRPCContextRef context, uint16_t flags, Text reading, Text notation,
                                    Text partOfSpeech, Text comment) = 0;
  virtual QELRPCStatus deleteRireki(QELRPCContextRef context, Text reading, Text notation, uint16_t flags) = 0;
  virtual QELRPCStatus learnRireki(QELRPCContextRef context, uint16_t flags, Text reading, Text notation) = 0;

 protected:
  VoSessionEngine() = default;
  VoSessionEngine(const VoSessionEngine &) = default;
  VoSessionEngine &operator=(const VoSessionEngine &) = default;
};

// A room over a buffer of UTF-16 units kept as uint16_t (as the clause array takes them).
inline VoSessionEngine::Room VoEngineRoom(uint16_t *units, size_t size) {
  return {reinterpret_cast<char16_t *>(units), size};
}

namespace voengine {

// A room or a record span as the client's buffer and capacity (no buffer when empty).
inline uint16_t *units(VoSessionEngine::Room room) {
  return room.empty() ? nullptr : reinterpret_cast<uint16_t *>(room.data());
}
template <typename T>
T *records(std::span<T> span) {
  return span.empty() ? nullptr : span.data();
}
template <typename T>
uint16_t capacity(std::span<T> span) {
  return static_cast<uint16_t>(std::min<size_t>(span.size(), UINT16_MAX));
}

inline constexpr uint16_t kResultUnits = qelproto::kReadingUnits;
inline constexpr uint16_t kClauseRecords = qelproto::kClauseRecords;

// A conversion's answer: notations one after another and one record per clause.
struct Conversion {
  uint16_t result[kResultUnits + 1] = {};
  QELClsInf clauses[kClauseRecords] = {};
  uint16_t count = 0;
};

// Whether an answer's clauses lie within the reading sent and the result text.
bool fits(const Conversion &c, size_t readingLength);

// The request a text conversion goes by.
enum ConversionKind : int {
  kPlain = 0,   // TextConversion
  kInsert = 1,  // TextConversionIns
  kSelDic = 2,  // TextConversionSelDic (mode is then the dictionary set)
};

int textConversion(VoSessionEngine &e, uint64_t context, ConversionKind kind, uint16_t mode,
                   const std::u16string &reading, Conversion *out, uint16_t resultCapacity = kResultUnits);
int setHyoki(VoSessionEngine &e, uint64_t context, uint16_t kind, uint16_t clause, const std::u16string &notation);
int registerWord(VoSessionEngine &e, uint64_t context, uint16_t flags, const std::u16string &reading,
                 const std::u16string &notation, const std::u16string &partOfSpeech);

}  // namespace voengine

#endif
