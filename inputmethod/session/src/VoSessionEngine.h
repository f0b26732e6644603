// The engine-server requests the session sends, over the QELRPC client functions. Kept in
// a file of its own: the client header and the candidate-list header both define the
// candidate record, so no file includes both.
#ifndef VO_SESSION_ENGINE_H
#define VO_SESSION_ENGINE_H

#include "VoClauseArray.h"

#include <cstdint>
#include <string>

namespace voengine {

inline constexpr uint16_t kResultUnits = 201;
inline constexpr uint16_t kClauseRecords = 200;

// A conversion's answer: notations one after another and one record per clause.
struct Conversion {
  uint16_t result[kResultUnits + 1] = {};
  QELClsInf clauses[kClauseRecords] = {};
  uint16_t count = 0;
};

// Whether an answer's clauses lie within the reading sent and the result text.
bool fits(const Conversion &c, size_t readingLength);

// Changes whenever the server is found gone or replaced: contexts made before are gone.
uint64_t serverGeneration();
uint64_t createContext();
int destroyContext(uint64_t context);
// kind 0 plain, 1 insertion, 2 with a dictionary set (mode is then the set).
int textConversion(uint64_t context, int kind, uint16_t mode, const std::u16string &reading, Conversion *out,
                   uint16_t resultCapacity = kResultUnits);
int removeClause(uint64_t context, uint16_t flags, uint16_t first, uint16_t count);
int setHyoki(uint64_t context, uint16_t kind, uint16_t clause, const std::u16string &notation);
int endConversion(uint64_t context, uint16_t flags);
int goToClause(uint64_t context, uint16_t clause);
int selectCand(uint64_t context, uint16_t clause, uint16_t candidate);
int registerWord(uint64_t context, uint16_t flags, const std::u16string &reading, const std::u16string &notation,
                 const std::u16string &partOfSpeech);

}  // namespace voengine

#endif
