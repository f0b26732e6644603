// The names the engine server and its clients share outside the records: where the server
// listens, the notification it posts, the conversion modes and the learning flags of the end
// of a conversion.
#ifndef QEL_PROTOCOL_NAMES_H
#define QEL_PROTOCOL_NAMES_H

#include <cstdint>

// The message port (binary and property-list requests) and the server's name (its object
// connection, which also keeps it the only server of the user).
inline constexpr const char *kQELRPCPortName = "jp.pellavorni.Zorivane2.qelrpc2.port";
inline constexpr const char *kQELRPCServerName = "jp.pellavorni.Zorivane2.QEL2Server";

// Distributed notification the server posts when a dictionary's status changes.
inline constexpr const char *kQELRPCDictionaryStatusDidChangeNotification = "QELRPCDictionaryStatusDidChange";

// Mode word of a text conversion (the engine's modes, value for value; the server checks that
// they agree): the low byte the kind, kQELRPCModeInsert added for an inserting conversion.
enum QELRPCConversionMode : uint16_t {
  kQELRPCModeNormal = 1,          // clause by clause, keeping what an incremental call prepared
  kQELRPCModeIncremental = 2,     // prepares the reading only (no buffers)
  kQELRPCModeFresh = 4,           // clause by clause, nothing of an incremental call kept
  kQELRPCModeFirstLength = 5,     // the first clause's length from the first clause record's first byte
  kQELRPCModeWhole = 6,           // the whole reading one clause, its notation the reading
  kQELRPCModeKind = 0x00FF,       // the kind's bits
  kQELRPCModeInsert = 0x0100,     // inserted at the current clause, only its clauses answered
  kQELRPCModeReconvert = 0x1000,  // the text is a notation to convert back
};

// Mode word of a clause conversion (one candidate list for a reading): the kind in the low
// twelve bits; kQELRPCClauseKeepPrediction keeps the user's words and the prediction
// dictionaries in use for the history kinds.
enum QELRPCClauseMode : uint16_t {
  kQELRPCClauseSynonyms = 3,    // synonyms of the notation
  kQELRPCClauseEnglish = 4,     // English words for the notation
  kQELRPCClauseHistory = 5,     // history entries for the reading
  kQELRPCClausePrediction = 6,  // predictions for the reading while it is typed
  kQELRPCClauseKind = 0x0FFF,   // the kind's bits
  kQELRPCClauseKeepPrediction = 0x8000,
};

// Learning flags of RemoveClause and EndConversion: what the end of a conversion learns and
// keeps (the engine's end flags, bit for bit; the server checks that they agree).
enum QELRPCLearnFlags : uint16_t {
  kQELRPCLearnWord = 0x0001,          // chosen dictionary words
  kQELRPCLearnRegisterWord = 0x0002,  // chosen kana and typed notations as automatic words
  kQELRPCLearnBoundaries = 0x0004,    // clause boundaries
  kQELRPCLearnUsage = 0x0008,         // usage examples
  kQELRPCLearnCompounds = 0x0010,     // compound usage
  kQELRPCLearnHistory = 0x0020,       // the committed text into the history
  kQELRPCLearnFieldData = 0x0040,     // field data of the result
  kQELRPCLearnUsageData = 0x0080,     // usage-example data of the result
  kQELRPCLearnNextData = 0x0100,      // next-clause data of the result
  kQELRPCLearnChangedOnly = 0x1000,   // field and usage-example data only for a changed result
  kQELRPCLearnClearResults = 0x2000,  // all result data cleared at the end
};

#endif
