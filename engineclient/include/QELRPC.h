// Engine-server client: one function per request of the engine server's message port
// kQELRPCPortName. The records, selectors, message keys and shared names are the protocol's
// (QELProtocol.h, QELProtocolMessages.h, QELProtocolNames.h).
//
// Every request is a packed record in the writer's byte order: a 4-byte header (byte-order
// mark, selector), then the selector's fields. A request but the launch and the context
// creation names the 64-bit context reference first; the server answers 31 for an unknown
// context, 42 for a malformed request, else the engine's status (0 success). Texts are
// NUL-terminated host-order UTF-16 (uint16_t); text arguments longer than their record
// field are cut to it. Clauses and candidates are numbered from 1.
//
// Transport: one Unix-domain connection per process to the port's socket in the runtime
// folder, opened on first use and again after a failure. Every call waits at most
// kQELRPCConnectTimeoutMs to connect and kQELRPCReplyTimeoutMs for the reply; a call that
// gets no reply answers kQELRPCStatusNoReply (0 for QELRPCCreateContext, NULL for the copy
// functions). The contexts a process creates live as long as its connection: when the
// server's end of the connection goes away, or the client drops a connection that failed to
// answer, the local notification "QELRPCInvalidation" is posted (on the main thread, object
// none), the server generation (QELRPCServerGeneration) changes at once, and the contexts
// must be made again.
//
// The functions may be called from any thread; calls are serialised.
#ifndef QELRPC_H
#define QELRPC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "ZvCoreFoundation.h"

// Per-clause lengths of a conversion result, two bytes a clause (reading characters, then
// notation units). The engine's exported header and the session model each define it;
// the client only moves its bytes.
struct QELClsInf;

using QELRPCStatus = int32_t;
using QELRPCContextRef = uint64_t;

// Local notification of the server's loss (see above).
inline constexpr const char *kQELRPCInvalidationNotification = "QELRPCInvalidation";

// Time-outs of every call.
inline constexpr int kQELRPCConnectTimeoutMs = 1000;
inline constexpr int kQELRPCReplyTimeoutMs = 10000;
// Status of a call that got no reply (no server, time-out, broken or malformed reply).
inline constexpr QELRPCStatus kQELRPCStatusNoReply = 1;

// Server.
// Starts the engine server when it is not running; true when it answers afterwards.
bool QELRPCLaunchServer();
// A number that changes whenever this process finds its engine server gone (the connection
// ended, or no server answers after one did) or another server process answering: a context
// made before it changed is gone. A request naming a context is never sent to a server
// process other than the one the connection reached when the request began; it answers
// kQELRPCStatusNoReply instead.
uint64_t QELRPCServerGeneration();

// Dictionary holds (selectors 3 and 2): the server lets go of the dictionary file at path
// (file-system form) for this process, or mounts it again. The server's status (0 granted),
// kQELRPCStatusNoReply when no server answered.
QELRPCStatus QELRPCDisableDictionary(const char *path);
QELRPCStatus QELRPCEnableDictionary(const char *path);

// Context and conversion requests.
QELRPCContextRef QELRPCCreateContext();
QELRPCStatus QELRPCDestroyContext(QELRPCContextRef context);
// mode: QELRPCConversionMode (QELProtocolNames.h); result: resultCapacity units (201, or
// 101); clauses: clauseCapacity records (200), the first record's first byte the first-clause
// hint; count: clauses answered.
QELRPCStatus QELRPCTextConversion(QELRPCContextRef context, uint16_t mode, const uint16_t *reading, uint16_t *result,
                                  uint16_t resultCapacity, QELClsInf *clauses, uint16_t clauseCapacity,
                                  uint16_t *count);
// The same with kQELRPCModeInsert added to the mode.
QELRPCStatus QELRPCTextConversionIns(QELRPCContextRef context, uint16_t mode, const uint16_t *reading,
                                     uint16_t *result, uint16_t resultCapacity, QELClsInf *clauses,
                                     uint16_t clauseCapacity, uint16_t *count);
// A plain conversion with dictionary set dicSet (1-4) selected.
QELRPCStatus QELRPCTextConversionSelDic(QELRPCContextRef context, uint16_t dicSet, const uint16_t *reading,
                                        uint16_t *result, uint16_t resultCapacity, QELClsInf *clauses,
                                        uint16_t clauseCapacity, uint16_t *count);
// learnFlags: QELRPCLearnFlags (QELProtocolNames.h).
QELRPCStatus QELRPCRemoveClause(QELRPCContextRef context, uint16_t learnFlags, uint16_t clause, uint16_t clauseCount);
QELRPCStatus QELRPCSetHyoki(QELRPCContextRef context, uint16_t kind, uint16_t clause, const uint16_t *notation);
QELRPCStatus QELRPCEndConversion(QELRPCContextRef context, uint16_t learnFlags);
QELRPCStatus QELRPCSelectCand(QELRPCContextRef context, uint16_t clause, uint16_t candidate);
QELRPCStatus QELRPCGoToClause(QELRPCContextRef context, uint16_t clause);
// Reconversion: reading and notation buffers with their capacities in units (201 each),
// clauses as for a conversion (the first byte the first clause's length for mode 5).
QELRPCStatus QELRPCTextReconversion(QELRPCContextRef context, uint16_t mode, const uint16_t *text, uint16_t *reading,
                                    uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity,
                                    QELClsInf *clauses, uint16_t clauseCapacity, uint16_t *count);
// As QELRPCTextReconversion, but a text of reading characters only is converted as a
// reading. option is not used (callers pass 0).
QELRPCStatus QELRPCTextReconversion2(QELRPCContextRef context, uint16_t mode, uint16_t option, const uint16_t *text,
                                     uint16_t *reading, uint16_t readingCapacity, uint16_t *notation,
                                     uint16_t notationCapacity, QELClsInf *clauses, uint16_t clauseCapacity,
                                     uint16_t *count);
QELRPCStatus QELRPCTextReconversionFetch(QELRPCContextRef context, const uint16_t *before, const uint16_t *after);

// Candidate lists: texts one after the other, each NUL-terminated, into candidates
// (candidatesCapacity units, kQELRPCCandTextUnits), one record each into infos (infoCapacity,
// kQELRPCCandMax).
QELRPCStatus QELRPCClauseConversion(QELRPCContextRef context, uint16_t mode, const uint16_t *reading,
                                    const uint16_t *notation, uint16_t *candidates, uint16_t candidatesCapacity,
                                    QELRPCCandInf *infos, uint16_t infoCapacity, uint16_t *count);
QELRPCStatus QELRPCGetCandList(QELRPCContextRef context, uint16_t clause, uint16_t sortType, uint16_t *candidates,
                               uint16_t candidatesCapacity, QELRPCCandInf *infos, uint16_t infoCapacity,
                               uint16_t *count);
// path: file-system form of one extra dictionary.
QELRPCStatus QELRPCGetCandListExt(QELRPCContextRef context, uint16_t clause, const char *path, uint16_t *candidates,
                                  uint16_t candidatesCapacity, QELRPCCandInf *infos, uint16_t infoCapacity,
                                  uint16_t *count);
// Copies size bytes of information kind about a candidate into buffer.
QELRPCStatus QELRPCGetCandInfo(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t kind,
                               void *buffer, uint16_t size);
// Word information; each buffer holds its capacity in units, terminator included
// (the server answers at most 33, 1025, 1025 and 65).
QELRPCStatus QELRPCGetTkwData(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t *headword,
                              uint16_t headwordCapacity, uint16_t *explanation, uint16_t explanationCapacity,
                              uint16_t *example, uint16_t exampleCapacity, uint16_t *comment,
                              uint16_t commentCapacity);
// Base form; each buffer holds its capacity in units (101), terminator included.
QELRPCStatus QELRPCGetEndForm(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t *reading,
                              uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity);

// Words and history. comment may be null.
QELRPCStatus QELRPCRegisterWord(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                                const uint16_t *notation, const uint16_t *partOfSpeech, const uint16_t *comment);
QELRPCStatus QELRPCDeleteRireki(QELRPCContextRef context, const uint16_t *reading, const uint16_t *notation,
                                uint16_t flags);
QELRPCStatus QELRPCLearnRireki(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                               const uint16_t *notation);
// Removes a word from the user dictionary (reading and notation at most 64 units, part of
// speech at most 8).
QELRPCStatus QELRPCUnregisterWord(QELRPCContextRef context, uint16_t flags, const uint16_t *reading,
                                  const uint16_t *notation, const uint16_t *partOfSpeech);
// History scope: 0 engine-wide (and its file), 1 both, 2 the context's own.
QELRPCStatus QELRPCClearRireki(QELRPCContextRef context, uint16_t scope);
// Entries in use and capacity of the scope's history (zeros when nothing could be counted);
// kQELRPCStatusNoReply without an answer, else 0.
QELRPCStatus QELRPCCountRireki(QELRPCContextRef context, uint16_t scope, uint16_t *inUse, uint16_t *capacity);

// Readings the engine knows for a text (property-list request 1000): a new array of strings,
// released by the caller, empty when the engine answered a failure; NULL when no answer came
// (an empty or over-long text, no reading, no server).
CFArrayRef QELRPCGetYomiForString(CFStringRef string);

// The words of the user dictionary under the first key at or after reading (at most 64
// units) that holds a word of mask (property-list request 1005, "STRING" and "MASK"; the
// answer's "WORDS" hold "TYPE", "YOMI", "HYOKI", "HINSHI" and "COMMENT"). The server's
// status: 212 when no such key, 223 for an empty or over-long reading;
// kQELRPCStatusNoReply without an answer.
struct QELRPCFoundWord {
  uint16_t type = 0;
  std::u16string reading, notation, partOfSpeech, comment;
};
QELRPCStatus QELRPCFindWords(uint16_t mask, const std::u16string &reading, std::vector<QELRPCFoundWord> *words);

// Address book (property-list requests). New arrays, released by the caller; NULL when
// there is nothing or the server does not answer.
CFArrayRef QELRPCCopyAddressBookPersons(CFStringRef searchKey);
CFArrayRef QELRPCCopyAddressData(CFStringRef uniqueId);

#endif
