// The binary request handlers: context, conversion, clause, candidate-list, word and history
// requests.
// Every handler decodes its request (QELProtocol.h) and answers its reply record, encoded in
// the requester's byte order, with the request's selector; a wrong length answers 42, a
// reference that is not a live context 31, a text field without its NUL inside the field 42,
// a request the engine offers no function for 47.
#include "QELDictionaryManager.h"
#include "QELRPCServer.h"
#include "QELServer.h"
#include "QELServerLog.h"

#include "QELProtocol.h"
#include "QELProtocolNames.h"
#include "ZvUnicode.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qel2server {

using namespace qelproto;

// The learning flags pass from the protocol to the engine unchanged.
constexpr bool SameFlag(unsigned protocol, unsigned engine) { return protocol == engine; }
// Handlers pass the flag and mode words on without translating them, so a value that changes on
// one side alone has to stop the build here rather than switch on a different behaviour.
static_assert(SameFlag(kQELRPCLearnWord, QELEndLearnWord) && SameFlag(kQELRPCLearnRegisterWord, QELEndRegisterWord) &&
              SameFlag(kQELRPCLearnBoundaries, QELEndBoundaries) && SameFlag(kQELRPCLearnUsage, QELEndUsage) &&
              SameFlag(kQELRPCLearnCompounds, QELEndCompounds) && SameFlag(kQELRPCLearnHistory, QELEndSaveHistory) &&
              SameFlag(kQELRPCLearnFieldData, QELEndFieldData) && SameFlag(kQELRPCLearnUsageData, QELEndUsageData) &&
              SameFlag(kQELRPCLearnNextData, QELEndNextData) && SameFlag(kQELRPCLearnChangedOnly, QELEndChangedOnly) &&
              SameFlag(kQELRPCLearnClearResults, QELEndClearResults));
// So do the conversion modes.
static_assert(SameFlag(kQELRPCModeNormal, QELModeNormal) && SameFlag(kQELRPCModeIncremental, QELModeIncremental) &&
              SameFlag(kQELRPCModeFresh, QELModeFresh) && SameFlag(kQELRPCModeFirstLength, QELModeFirstLength) &&
              SameFlag(kQELRPCModeWhole, QELModeWhole) && SameFlag(kQELRPCModeKind, QELModeKind) &&
              SameFlag(kQELRPCModeInsert, QELModeInsert) && SameFlag(kQELRPCModeReconvert, QELModeReconvert));

namespace {

using Clock = std::chrono::steady_clock;
using Reply = std::vector<uint8_t>;

// The prediction set (dictionary_Suisoku).
constexpr uint32_t kPredictionMountType = 0xFF0003;

// The steady clock does not jump when the system time is set, so the durations stay meaningful.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One incoming request as all handlers see it. It lives on the stack of QELRPCDispatch, so nothing
// may hold on to it after the reply is built.
struct Request {
  QELServer &server;
  ZvBytes frame;
  uint16_t selector;
  Order order;
  int peerPid = -1;
  uint64_t connection = 0;

  QELContext *live(uint64_t context) const { return server.contextForRef(context); }
  const QELEngineCalls &engine() const { return server.engine(); }
  template <class R>
  Reply answer(R &reply) const {
    // Set here for every reply, so handlers fill in only the status and their data.
    reply.selector = selector;
    return Encode(reply, order);
  }
};

// Decodes the request and finds its context; answers the context, or null with the reply's
// status set: 42 for a wrong length or a text without its NUL, 31 without a live context.
template <class Q, class R>
QELContext *open(const Request &q, Q *request, R &reply) {
  Decoded decoded = Decode(q.frame, request);
  // Tested before the context is looked up, since the context field of a record of the wrong
  // length cannot be relied on.
  if (decoded == Decoded::BadLength) {
    reply.status = QS_BadArgument;
    return nullptr;
  }
  // The context is checked before the text result: a request with both a dead reference and an
  // unterminated text answers 31, not 42.
  QELContext *c = q.live(request->context);
  if (c == nullptr) {
    reply.status = QS_NotReady;
  } else if (decoded == Decoded::BadText) {
    reply.status = QS_BadArgument;
    c = nullptr;
  }
  return c;
}

Reply createContext(const Request &q) {
  CreateContextReply r;
  CreateContextRequest request;
  if (Decode(q.frame, &request) != Decoded::Ok) {
    r.status = QS_BadArgument;
    return q.answer(r);
  }
  // Starts as a failure value, so that a refusal always has a status to report.
  QELStatus refusal = QS_NoMemory;
  QELContext *c = q.server.createContext(q.connection, q.peerPid, &refusal);
  if (c == nullptr) {
    // Too many contexts: no reference; no room past the client's share, no memory when the
    // server is full.
    r.status = static_cast<uint32_t>(refusal);
    return q.answer(r);
  }
  // A context that was made still reports the engine's own status, so the reply can carry a
  // reference together with a status other than success.
  r.status = static_cast<uint32_t>(q.engine().getStatus(c->context()));
  r.context = c->contextRef();
  return q.answer(r);
}

Reply destroyContext(const Request &q) {
  StatusReply r;
  ContextRequest request;
  if (Decode(q.frame, &request) != Decoded::Ok) {
    r.status = QS_BadArgument;
    return q.answer(r);
  }
  // Looks the reference up with anyContextForRef instead of live(), and takes the status from
  // destroyContext, whatever the lookup gave. That is why this handler does not go through open().
  r.status = static_cast<uint32_t>(q.server.destroyContext(q.server.anyContextForRef(request.context)));
  return q.answer(r);
}

Reply textConversion(const Request &q) {
  ConversionReply r;
  TextConversionRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  // The clause array is both input and output: the engine gets the hint in its first byte and
  // writes the clause records over it.
  r.clauses[0] = request.hint;  // first-clause hint
  uint16_t count = 0;
  QELStatus status;
  const QELEngineCalls &e = q.engine();
  // A dictionary set counts only with the plain selector, and the mode is then not passed at all.
  // The Ext selector ignores dicSet.
  if (q.selector == kQELRPCSelectorTextConversion && request.dicSet != 0) {
    status = e.textConversionSelDic(c->context(), request.dicSet, request.reading.data(), r.text.data(), kReadingUnits,
                                    r.clauses.data(), r.clauses.size(), &count);
  } else if (q.selector == kQELRPCSelectorTextConversion) {
    status = e.textConversion(c->context(), request.mode, request.reading.data(), r.text.data(), kReadingUnits,
                              r.clauses.data(), r.clauses.size(), &count);
  } else {
    status = e.textConversionExt(c->context(), request.mode, request.reading.data(), r.text.data(), kReadingUnits,
                                 r.clauses.data(), r.clauses.size(), &count);
  }
  // The engine's count is cut to what the reply record can hold, so a client never reads past the
  // clause array. The count and texts are sent whatever the status says.
  r.count = std::min<uint16_t>(count, kClauseRecords);
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

Reply textReconversion(const Request &q) {
  ReconversionReply r;
  TextReconversionRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  r.clauses[0] = request.hint;
  uint16_t count = 0;
  // Both functions take the same arguments, so the selector only decides which pointer is called.
  // Unlike textConversion, two texts come back, the reading and the notation, each in its own
  // buffer of kReadingUnits.
  auto fn = q.selector == kQELRPCSelectorTextReconversion ? q.engine().textReconversion : q.engine().textReconversionExt;
  QELStatus status = fn(c->context(), request.mode, request.text.data(), r.reading.data(), kReadingUnits,
                        r.notation.data(), kReadingUnits, r.clauses.data(), r.clauses.size(), &count);
  r.count = std::min<uint16_t>(count, kClauseRecords);
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

Reply reconversionFetch(const Request &q) {
  StatusReply r;
  ReconversionFetchRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  // The test for a missing function comes after open(), so a dead context answers 31 even when the
  // engine could not have served the request.
  r.status = q.engine().textReconversionFetch == nullptr
                 ? QS_NotImplemented
                 : q.engine().textReconversionFetch(c->context(), request.first.data(), request.second.data());
  return q.answer(r);
}

Reply setHyoki(const Request &q) {
  StatusReply r;
  SetHyokiRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  r.status = q.engine().setHyoki == nullptr
                 ? QS_NotImplemented
                 : q.engine().setHyoki(c->context(), request.kind, request.clause, request.notation.data());
  return q.answer(r);
}

// Serves clause and candidate information alike. It decodes by itself instead of using open(),
// because the answer buffer has to be sized from the request before the context is looked up.
Reply info(const Request &q) {
  InfoReply r;
  InfoRequest request;
  if (Decode(q.frame, &request) != Decoded::Ok) {
    r.status = QS_BadArgument;
    return q.answer(r);
  }
  // At least 4 zeroed bytes, also in a reply with status 31. The engine is told the requested
  // size, not the padded one: for size 2 it may write 2 bytes and the other 2 stay 0.
  r.info.assign(std::max<size_t>(request.size, 4), 0);
  QELContext *c = q.live(request.context);
  if (c == nullptr) {
    r.status = QS_NotReady;
    return q.answer(r);
  }
  const QELEngineCalls &e = q.engine();
  QELStatus status;
  if (q.selector == kQELRPCSelectorGetCandInfo) {
    status = e.getCandInfo == nullptr ? QS_NotImplemented
                                      : e.getCandInfo(c->context(), request.clause, request.candidate, request.kind,
                                                      r.info.data(), request.size);
    // The size is echoed only for candidate information, and also when the engine call failed.
    r.size = request.size;
  } else {
    status = e.getClauseInfo == nullptr
                 ? QS_NotImplemented
                 : e.getClauseInfo(c->context(), request.clause, request.kind, r.info.data(), request.size);
  }
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

template <class R>
Reply candRequest(const Request &q) {
  // The reply type chooses the engine call. Since the choice is made at compile time, each branch
  // can use fields that only its own reply type has; a plain StatusReply falls to selectCand.
  R r;
  CandRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  const QELEngineCalls &e = q.engine();
  ::QELContext h = c->context();
  // Stays in place when the engine lacks a function that the branch needs.
  QELStatus status = QS_NotImplemented;
  if constexpr (std::is_same_v<R, EndFormReply>) {
    if (e.getEndForm)
      status = e.getEndForm(h, request.clause, request.candidate, r.reading.data(), kShortUnits, r.notation.data(),
                            kShortUnits);
  } else if constexpr (std::is_same_v<R, TkwDataReply>) {
    // The usage entry, then the comment; the comment's status stands in.
    if (e.getTkwData && e.getCandInfo) {
      // The last unit of each buffer is held back from the engine.
      status = e.getTkwData(h, request.clause, request.candidate, r.headword.data(), r.headword.size() - 1,
                            r.meaning.data(), r.meaning.size() - 1, r.example.data(), r.example.size() - 1);
      QELStatus comment =
          e.getCandInfo(h, request.clause, request.candidate, 15, r.comment.data(), r.comment.size() - 1);
      // A candidate with a comment but no usage entry therefore succeeds, while a missing comment
      // does not spoil a usage entry that was found.
      if (status != QS_Success) status = comment;
    }
  } else {
    if (e.selectCand) status = e.selectCand(h, request.clause, request.candidate);
  }
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

Reply removeClause(const Request &q) {
  StatusReply r;
  RemoveClauseRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  const QELEngineCalls &e = q.engine();
  r.status = e.removeClause == nullptr ? QS_NotImplemented
                                       : e.removeClause(c->context(), request.flags, request.clause, request.count);
  return q.answer(r);
}

// The two requests share one record, whose value means a clause number for GoToClause and the
// learning flags for EndConversion.
Reply clauseRequest(const Request &q) {
  StatusReply r;
  ClauseRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  const QELEngineCalls &e = q.engine();
  ::QELContext h = c->context();
  QELStatus status = QS_NotImplemented;
  if (q.selector == kQELRPCSelectorGoToClause) {
    // goToClause answers a number, not a status, and 0 means it did not move. That is turned into
    // a status here: 0 becomes 1, anything else becomes 0.
    if (e.goToClause) status = e.goToClause(h, request.value) == 0 ? 1 : 0;
  } else {  // EndConversion
    if (e.endConversion) status = e.endConversion(h, request.value, nullptr, 0);
  }
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

// Candidate records.

bool hasGlyphCharacter(const QELUniChar *s, size_t len) {
  // Looks for two surrogate pairs in a row: a character from the private-use planes 15 and 16,
  // followed by U+EC000 (DB70 DC00). Writing the bound as j + 4 <= len keeps texts shorter than
  // four units from wrapping the unsigned length.
  for (size_t j = 0; j + 4 <= len; ++j) {
    if (s[j] >= 0xDB80 && s[j] <= 0xDBFF && ZvIsLowSurrogate(s[j + 1]) && s[j + 2] == 0xDB70 &&
        s[j + 3] == 0xDC00)
      return true;
  }
  return false;
}

// Translates the engine's width class to reply flags; a class not listed adds nothing. Class
// 0x0020 also brings 0x4000, and getCandList then skips its comment lookup for that candidate.
uint16_t widthFlags(uint16_t widthClass) {
  switch (widthClass) {
    case 0x0001: return 0x0012;
    case 0x0100: return 0x0013;
    case 0x0002: return 0x0022;
    case 0x0200: return 0x0023;
    case 0x0020: return 0x4021;
    case 0x2000: return 0x0023;
    case 0x0040: return 0x0032;
    case 0x4000: return 0x0033;
    default: return 0;
  }
}

// Whether the constraint table (one byte a unit, 0 outside the kanji constraints) marks
// one of the candidate's units.
bool outsideConstraints(const QELEngineCalls &e, ::QELContext h, uint16_t clause, uint16_t i, size_t len) {
  // The table covers 100 units at most, so units beyond that are not tested. A failed call counts
  // as inside the constraints, so the candidate is left unmarked.
  uint8_t bytes[100] = {};
  if (e.getCandInfo(h, clause, i, 14, bytes, sizeof bytes) != QS_Success) return false;
  for (size_t k = 0; k < std::min<size_t>(len, sizeof bytes); ++k)
    if (bytes[k] == 0) return true;
  return false;
}

// Walks the engine's strings; count is cut to the strings that end inside the buffer.
struct CandWalk {
  // Must point to a buffer of kCandTextUnits units, since next() searches that far for a NUL.
  const QELUniChar *strings;
  size_t pos = 0;
  // The next string's start and its unit count up to the NUL, or null.
  const QELUniChar *next(size_t *units) {
    size_t end = pos;
    while (end < kCandTextUnits && strings[end] != 0) ++end;
    // A string that runs to the end of the buffer without a NUL is not given out, and pos stays
    // where it was. With "ab", NUL, "c", NUL the first call gives 2 units and moves pos to 3, the
    // second gives 1 unit and moves it to 5.
    if (end >= kCandTextUnits) return nullptr;
    const QELUniChar *s = strings + pos;
    *units = end - pos;
    pos = end + 1;
    return s;
  }
};

// The reply's texts: the strings of the candidates taken, nothing after them.
void takeTexts(CandListReply &r, const std::vector<QELUniChar> &texts, const CandWalk &walk) {
  // pos lies just behind the last NUL passed, so the copy includes the terminators and ends with
  // the last candidate that has a record.
  r.texts.assign(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(walk.pos));
}

// Fetches the whole list in one engine call, then asks about each candidate in turn to fill its
// flags. The infos and the texts are cut to the same candidates, so a client can walk both side by
// side.
Reply getCandList(const Request &q) {
  CandListReply r;
  GetCandListRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  const QELEngineCalls &e = q.engine();
  // Checked once up front, because the loop and outsideConstraints call it without a test of their
  // own.
  if (e.getCandInfo == nullptr) {
    r.status = QS_NotImplemented;
    return q.answer(r);
  }
  ::QELContext h = c->context();
  uint16_t clause = request.clause;
  std::vector<QELUniChar> texts(kCandTextUnits, 0);
  uint8_t pairs[kCandMax * 2] = {};
  uint16_t count = 0;
  QELStatus status;
  auto start = Clock::now();
  if (q.selector == kQELRPCSelectorGetCandListExt) {
    // The engine gets the path as a bare pointer, so a field without a NUL would make it read past
    // the record.
    if (std::memchr(request.path.data(), 0, request.path.size()) == nullptr) {
      r.status = QS_BadArgument;
      return q.answer(r);
    }
    status = e.getCandListExt == nullptr ? QS_NotImplemented
                                         : e.getCandListExt(h, clause, request.path.data(), texts.data(),
                                                            kCandTextUnits, pairs, sizeof pairs, &count);
  } else {
    status = e.getCandListSort == nullptr ? QS_NotImplemented
                                          : e.getCandListSort(h, clause, request.sort, texts.data(), kCandTextUnits,
                                                              pairs, sizeof pairs, &count);
  }
  double listSeconds = secondsSince(start);
  if (listSeconds >= 1.0) QELServerLog("getting cand list is costed %f seconds", listSeconds);
  // A full candidate table is no failure for the client: the candidates the engine counted are
  // still sent.
  if (status == QS_CandidateTableFull) status = QS_Success;
  if (status != QS_Success) {
    QELServerLog("QELRPCGetCandList = %d, clause index = %d", status, clause);
    r.status = static_cast<uint32_t>(status);
    return q.answer(r);
  }
  // pairs holds two bytes for each of kCandMax candidates; a larger count would make the loop read
  // behind it.
  count = std::min<uint16_t>(count, kCandMax);
  double tkw = 0, infos = 0, comments = 0, seigens = 0;
  auto flagsStart = Clock::now();
  CandWalk walk{texts.data()};
  uint16_t i = 0;
  for (; i < count; ++i) {
    size_t units = 0;
    const QELUniChar *s = walk.next(&units);
    if (s == nullptr) break;
    // The engine numbers candidates from 1, the arrays from 0.
    uint16_t n = static_cast<uint16_t>(i + 1);
    // Each candidate owns two neighbouring bytes of pairs: the third one, i = 2, takes pairs[4]
    // and pairs[5].
    QELRPCCandInf inf{pairs[i * 2], pairs[i * 2 + 1], 0, 1, 0, 0};
    auto t = Clock::now();
    uint16_t wordInfo = 0;
    uint32_t value = 0;
    // A lookup that fails leaves the field at its starting value and does not drop the candidate.
    if (e.getCandInfo(h, clause, n, 16, &wordInfo, 2) == QS_Success) inf.wordInfo = wordInfo;
    if (e.getCandInfo(h, clause, n, 4, &value, 4) == QS_Success) inf.value = value;
    infos += secondsSince(t);
    t = Clock::now();
    // Called with null outputs because only the status matters: success means there is usage data,
    // which sets 0x4000.
    if (e.getTkwDataSize != nullptr && e.getTkwDataSize(h, clause, n, nullptr, nullptr, nullptr) == QS_Success)
      inf.flags |= 0x4000;
    tkw += secondsSince(t);
    // A candidate that is a single space is marked by hand, 2 for U+0020 and 3 for the ideographic
    // U+3000. Either mark fills the low four bits and so keeps the width query below from running.
    if (inf.len == 1 && units >= 1) {
      if (s[0] == 0x0020) inf.flags |= 0x0002;
      if (s[0] == 0x3000) inf.flags |= 0x0003;
    }
    uint16_t widthClass = 0;
    if ((inf.flags & 0x000F) == 0 && e.getCandInfo(h, clause, n, 13, &widthClass, 2) == QS_Success)
      inf.flags |= widthFlags(widthClass);
    t = Clock::now();
    // 0x4000 means that there is something more to show, either usage data or a comment, so the
    // comment is asked for only while the bit is still clear.
    if ((inf.flags & 0x4000) == 0) {
      QELUniChar comment[kWordUnits] = {};
      if (e.getCandInfo(h, clause, n, 15, comment, kWordUnits) == QS_Success && comment[0] != 0) inf.flags |= 0x4000;
    }
    comments += secondsSince(t);
    t = Clock::now();
    if (outsideConstraints(e, h, clause, n, inf.len)) inf.flags |= 0x0400;
    seigens += secondsSince(t);
    if (hasGlyphCharacter(s, units)) inf.flags |= 0x0200;
    r.infos.push_back(inf);
  }
  double flagSeconds = secondsSince(flagsStart);
  // The shares of the loop are logged only when the loop as a whole took a second or more.
  if (flagSeconds >= 1.0) {
    QELServerLog("setting each flags to cands is costed %f seconds", flagSeconds);
    QELServerLog("getting tkw sizes is costed %f seconds", tkw);
    QELServerLog("getting cand infos is costed %f seconds", infos);
    QELServerLog("getting cand comments is costed %f seconds", comments);
    QELServerLog("getting cand seigens is costed %f seconds", seigens);
  }
  takeTexts(r, texts, walk);
  r.status = QS_Success;
  return q.answer(r);
}

// Converts one clause by a kind taken from the mode and answers the same record as getCandList.
// For history and prediction it may change the context first, and it has to put that back before
// it returns.
Reply clauseConversion(const Request &q) {
  CandListReply r;
  ClauseConversionRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  const QELEngineCalls &e = q.engine();
  if (e.clauseConversion == nullptr || e.getCandInfo == nullptr) {
    r.status = QS_NotImplemented;
    return q.answer(r);
  }
  ::QELContext h = c->context();
  uint16_t mode = request.mode;
  uint16_t k = mode & kQELRPCClauseKind;
  // History prediction leaves out the user's words and the prediction dictionary unless
  // the keep bit says so; both come back whatever the engine answers.
  bool restore =
      (k == kQELRPCClauseHistory || k == kQELRPCClausePrediction) && (mode & kQELRPCClauseKeepPrediction) == 0;
  // The server may have no dictionary manager; then only the property is switched off and on
  // again.
  QELDictionaryManager *dictionaries = q.server.dictionaryManager();
  if (restore) {
    // Property 15 is the one QELPropertyManager fills from its rirekiAddUdic value, which is why
    // the restoring code below reads that value again instead of a constant.
    uint16_t off = 0;
    e.setProperty(h, 15, &off, 2);
    if (dictionaries != nullptr) dictionaries->unmountDictForMountType(kPredictionMountType, c);
  }
  std::vector<QELUniChar> texts(kCandTextUnits, 0);
  uint8_t pairs[kCandMax * 2] = {};
  uint16_t count = 0;
  auto start = Clock::now();
  QELStatus status = e.clauseConversion(h, k, request.reading.data(), request.notation.data(), texts.data(),
                                        kCandTextUnits, pairs, sizeof pairs, &count);
  double seconds = secondsSince(start);
  if (seconds > 1.0) QELServerLog("QELClauseConversion consted %f seconds", seconds);
  CandWalk walk{texts.data()};
  // After a failure the reply has its status but no records and no texts.
  if (status == QS_Success) {
    uint16_t clause = 0;
    if (k == kQELRPCClauseHistory) {
      // For history the candidate queries go to the clause before the current one: current 3 gives
      // clause 2, while 1 or 0, or an engine without goToClause, gives 0. Other kinds use 0.
      uint16_t current = e.goToClause != nullptr ? e.goToClause(h, 0) : 0;
      clause = current > 0 ? static_cast<uint16_t>(current - 1) : 0;
    }
    count = std::min<uint16_t>(count, kCandMax);
    for (uint16_t done = 0; done < count; ++done) {
      size_t units = 0;
      const QELUniChar *s = walk.next(&units);
      if (s == nullptr) break;
      uint16_t j = static_cast<uint16_t>(done + 1);
      QELRPCCandInf inf{pairs[done * 2], pairs[done * 2 + 1], 0, 1, 0, 0};
      // Only the first English candidate goes without these flags.
      if (k == kQELRPCClauseEnglish && j > 1) inf.flags = 0x4001;
      if ((k == kQELRPCClauseHistory || k == kQELRPCClausePrediction) && inf.kind == 0x62) {
        uint16_t type = 0;
        // Asked only for records of kind 0x62. A failed query is logged and the candidate stays in
        // the list, just without 0x8000.
        if (e.getCandInfo(h, clause, j, 22, &type, 2) != QS_Success) {
          QELServerLog("flag(%d) is error", j);
        } else if ((type & 0x7) == 3) {
          inf.flags |= 0x8000;
        }
      }
      if (outsideConstraints(e, h, clause, j, inf.len)) inf.flags |= 0x0400;
      if (hasGlyphCharacter(s, units)) inf.flags |= 0x0200;
      r.infos.push_back(inf);
    }
    takeTexts(r, texts, walk);
  }
  // Runs after success and failure alike. No return may be added between the switching off above
  // and this point, or the context would stay without its prediction dictionary and with property
  // 15 at 0.
  if (restore) {
    uint16_t value = q.server.rirekiAddUdic();
    e.setProperty(h, 15, &value, 2);
    if (dictionaries != nullptr) dictionaries->mountDictForMountType(kPredictionMountType, c);
  }
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

// The converted units are thrown away; only whether the conversion works is of interest.
bool validUTF8(const std::string &s) {
  std::u16string units;
  return ZvUTF16Checked(s, &units);
}

// 2 EnableDictionary, 3 DisableDictionary: the owner, then a NUL-terminated UTF-8 path.
Reply dictionaryHold(const Request &q) {
  StatusReply r;
  DictionaryRequest request;
  if (Decode(q.frame, &request) != Decoded::Ok) {
    r.status = QS_BadArgument;
    return q.answer(r);
  }
  // A missing path and one that is not valid UTF-8 both go on as null, and the server's answer
  // becomes the status. The pointer leads into the local request, so it is good only during the
  // call.
  const std::string *p = request.path && validUTF8(*request.path) ? &*request.path : nullptr;
  int status = q.selector == kQELRPCSelectorDisableDictionary
                   ? q.server.disableDictionaryAtPath(p, request.ownerHigh, request.ownerLow, q.peerPid)
                   : q.server.enableDictionaryAtPath(p, request.ownerHigh, request.ownerLow, q.peerPid);
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

// A word request that found no user dictionary while another program works on the file
// (the server lent it) says so: the dictionary is closed for a moment, not missing.
uint32_t WordStatus(const Request &q, QELStatus status) {
  // Only QS_NoDictionary is replaced, and only while the dictionary is lent; other results pass
  // through unchanged. Without a manager the engine's status stands.
  const QELDictionaryManager *m = q.server.dictionaryManager();
  return status == QS_NoDictionary && m != nullptr && m->userDictionaryIsLent() ? uint32_t{QS_TempClosed}
                                                                                 : static_cast<uint32_t>(status);
}

// 30 RegisterWord: into the context's user dictionary.
Reply registerWord(const Request &q) {
  StatusReply r;
  RegisterWordRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  const QELEngineCalls &e = q.engine();
  // The result goes through WordStatus, so that a client can tell a dictionary lent out for a
  // moment from one that is not there.
  r.status = e.registerWord2 == nullptr
                 ? uint32_t{QS_NotImplemented}
                 : WordStatus(q, e.registerWord2(c->context(), request.flags, request.reading.data(),
                                                 request.notation.data(), request.partOfSpeech.data(),
                                                 request.comment.data()));
  return q.answer(r);
}

// 31 UnregisterWord.
Reply unregisterWord(const Request &q) {
  StatusReply r;
  UnregisterWordRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  const QELEngineCalls &e = q.engine();
  r.status = e.unregisterWord == nullptr
                 ? uint32_t{QS_NotImplemented}
                 : WordStatus(q, e.unregisterWord(c->context(), request.flags, request.reading.data(),
                                                  request.notation.data(), request.partOfSpeech.data()));
  return q.answer(r);
}

// 32 LearnRireki: the reading converted as one clause, the notation set on it, the
// conversion ended with history learning.
Reply learnRireki(const Request &q) {
  StatusReply r;
  RirekiRequest request;
  QELContext *c = open(q, &request, r);
  if (c == nullptr) return q.answer(r);
  const QELEngineCalls &e = q.engine();
  // All three functions are needed, so they are checked together before the first call; otherwise
  // a conversion could be begun and not ended.
  if (e.textConversion == nullptr || e.setHyoki == nullptr || e.endConversion == nullptr) {
    r.status = QS_NotImplemented;
    return q.answer(r);
  }
  ::QELContext h = c->context();
  uint16_t flags = request.flags;
  size_t length = 0;
  while (request.reading[length] != 0) ++length;
  uint8_t clauses[kClauseRecords * 2] = {};
  // The length in the first clause byte is the hint for one clause over the whole reading: 5 units
  // give 5. The loop above can rely on a NUL because open() refuses a reading without one.
  clauses[0] = static_cast<uint8_t>(length);
  QELUniChar text[kShortUnits] = {};
  uint16_t count = 0;
  QELStatus status =
      e.textConversion(h, QELModeWhole, request.reading.data(), text, kShortUnits, clauses, kClauseRecords, &count);
  if (status == QS_Success) {
    // The first argument after the handle is 1 when the request also wants the word registered.
    // The notation is set on clause 1, the only clause this conversion asks for.
    status = e.setHyoki(h, (flags & QELEndRegisterWord) != 0 ? 1 : 0, 1, request.notation.data());
    // Called even when setHyoki failed, so that the conversion does not stay open. History saving
    // is forced on and usage data off, whatever the request says; the reply carries the status of
    // setHyoki, not of this call.
    e.endConversion(h, static_cast<uint16_t>((flags & ~QELEndUsageData) | QELEndSaveHistory), nullptr, 0);
  }
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

// 33 ClearRireki. A record too short for its scope answers 42 and clears nothing.
Reply clearRireki(const Request &q) {
  StatusReply r;
  RirekiScopeRequest request;
  if (Decode(q.frame, &request) != Decoded::Ok) {
    r.status = QS_BadArgument;
    return q.answer(r);
  }
  QELContext *c = q.live(request.context);
  // Without a live context there is no local history to clear, so the scope is not looked at and
  // the server's history goes.
  if (c == nullptr) {
    r.status = static_cast<uint32_t>(q.server.clearHistory());
    return q.answer(r);
  }
  const QELEngineCalls &e = q.engine();
  QELStatus status;
  // Scope 0 clears the server's history, 2 the context's own, 1 both. For 1 the status is that of
  // the server's history and the local result is dropped. An unknown scope clears nothing.
  switch (request.scope) {
    case 0: status = q.server.clearHistory(); break;
    case 1:
      if (e.clearRirekiLocal != nullptr) e.clearRirekiLocal(c->context());
      status = q.server.clearHistory();
      break;
    case 2: status = e.clearRirekiLocal != nullptr ? e.clearRirekiLocal(c->context()) : QS_NotImplemented; break;
    default: status = QS_BadMode; break;
  }
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

// 34 CountRireki: entries in use and capacity, no status. A record too short for its scope
// answers zeros.
Reply countRireki(const Request &q) {
  CountRirekiReply r;
  RirekiScopeRequest request;
  if (Decode(q.frame, &request) != Decoded::Ok) return q.answer(r);
  const QELEngineCalls &e = q.engine();
  // Summed in 32 bits and cut to 16 only at the end. Two histories with a capacity of 40000 each
  // add up to 80000 and are reported as 65535, not as a wrapped 14464.
  uint32_t inUse = 0, capacity = 0;
  auto engineWide = [&] {
    uint16_t used = 0, cap = 0;
    // A count that is not available adds nothing, so with scope 1 the other history is still
    // reported.
    if (e.countRireki == nullptr || e.countRireki(&used, &cap) != QS_Success) return;
    inUse += used;
    capacity += cap;
  };
  auto local = [&](::QELContext h) {
    uint16_t used = 0, cap = 0;
    if (e.countRirekiLocal == nullptr || e.countRirekiLocal(h, &used, &cap) != QS_Success) return;
    inUse += used;
    capacity += cap;
  };
  QELContext *c = q.live(request.context);
  // As in clearRireki, a reference that is not live means the engine-wide history, whatever the
  // scope.
  if (c == nullptr) {
    engineWide();
  } else {
    switch (request.scope) {
      case 0: engineWide(); break;
      case 1:
        engineWide();
        local(c->context());
        break;
      case 2: local(c->context()); break;
      default: break;
    }
  }
  r.inUse = static_cast<uint16_t>(std::min<uint32_t>(inUse, 0xFFFF));
  r.capacity = static_cast<uint16_t>(std::min<uint32_t>(capacity, 0xFFFF));
  return q.answer(r);
}

bool startsWith(const QELUniChar *text, const QELUniChar *prefix) {
  // A text shorter than the prefix fails at its own NUL, so nothing is read behind its end. An
  // empty prefix matches every text.
  for (; *prefix != 0; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

bool equalText(const QELUniChar *a, const QELUniChar *b) {
  // Goes on while either text has units left, so one that is merely the beginning of the other is
  // unequal.
  for (; *a != 0 || *b != 0; ++a, ++b)
    if (*a != *b) return false;
  return true;
}

// Removes the automatic words that learning registered for the pair (nouns, numerals and
// set phrases only); the status becomes 0 once one word is removed.
void deleteLearnedWords(const QELEngineCalls &e, ::QELContext h, uint16_t flags, const QELUniChar *reading,
                        const QELUniChar *notation, QELStatus *status) {
  // An empty reading has to stop here: as a prefix it would match every entry, and the walk would
  // go through the whole dictionary. The functions are checked together so that no entry is found
  // that cannot be released.
  if (reading[0] == 0 || e.findWord == nullptr || e.nextWord == nullptr || e.getWordCount == nullptr ||
      e.getWordData == nullptr || e.getWordType == nullptr || e.releaseFoundRecord == nullptr ||
      e.hinStrToCode == nullptr || e.unregisterWord == nullptr)
    return;
  // Serves as the search text and then as the buffer getWordData writes into. The requested
  // reading is kept apart, since the prefix test below needs it unchanged.
  QELUniChar key[kWordUnits];
  QELRPCCopyUniStr(key, reading, kWordUnits - 1);
  QRecList *entry = e.findWord(h, flags, key);
  while (entry != nullptr) {
    // The walk ends at the first entry that no longer begins with the requested reading; the entry
    // is released before leaving.
    if (!startsWith(key, reading)) {
      e.releaseFoundRecord(entry);
      return;
    }
    uint16_t count = e.getWordCount(entry);
    for (uint16_t w = 1; w <= count; ++w) {
      // Cleared for each word, so nothing of the previous one is left in the comparison. Words of
      // an entry are numbered from 1.
      QELUniChar wordNotation[kWordUnits] = {}, hinshi[kPosUnits] = {};
      if (e.getWordData(entry, w, key, kWordUnits, wordNotation, kWordUnits, hinshi, kPosUnits, nullptr, 0) !=
              QS_Success ||
          !equalText(wordNotation, notation))
        continue;
      unsigned code = e.hinStrToCode(hinshi, nullptr);
      // A code of 0 is taken as 228, the lowest one accepted, so such a word passes the test
      // below. Code 258 passes too, 259 is logged and left in place.
      if (code == 0) code = 228;
      if (!((code >= 228 && code <= 258) || code == 273)) {
        QELServerLog("hinshi is invalid : %u", code);
        continue;
      }
      // Words of another type stay even when reading and notation match; the same 4 is given to
      // unregisterWord.
      if (e.getWordType(entry, w) != 4) continue;
      // One removed word is enough for success and replaces an earlier failure of the history
      // deletion. A word that cannot be removed is only logged and leaves the status as it was.
      if (e.unregisterWord(h, 4, key, wordNotation, hinshi) == QS_Success)
        *status = QS_Success;
      else
        QELServerLog("failed to delete word");
    }
    // Each entry is released before the next is asked for; nextWord goes on from key, not from the
    // entry.
    e.releaseFoundRecord(entry);
    entry = e.nextWord(h, flags, key);
  }
}

// 35 DeleteRireki: the pair from the history (engine-wide without a live context), and with
// flag 0x0001 or 0x0004 the automatic words learning registered for it.
Reply deleteRireki(const Request &q) {
  StatusReply r;
  RirekiRequest request;
  Decoded decoded = Decode(q.frame, &request);
  // Both kinds of decoding error answer 42 before the context is looked at, because the pair is
  // used with and without a live context.
  if (decoded != Decoded::Ok) {
    r.status = QS_BadArgument;
    return q.answer(r);
  }
  const QELUniChar *reading = request.reading.data(), *notation = request.notation.data();
  const QELEngineCalls &e = q.engine();
  QELContext *c = q.live(request.context);
  if (c == nullptr) {
    // Without a context only the history is touched; the flags for learned words have no effect.
    r.status = e.deleteRireki != nullptr ? e.deleteRireki(reading, notation, nullptr) : QS_NotImplemented;
    return q.answer(r);
  }
  QELStatus status = e.deleteRireki2 != nullptr ? e.deleteRireki2(c->context(), reading, notation) : QS_NotImplemented;
  // Runs even when the pair was not in the history, so learned words can still go, and their
  // removal can turn the status to success.
  if ((request.flags & 0x0005) != 0) deleteLearnedWords(e, c->context(), request.flags, reading, notation, &status);
  r.status = static_cast<uint32_t>(status);
  return q.answer(r);
}

}  // namespace

// RegisterWord and UnregisterWord are not among these, although they change the user dictionary.
bool QELRPCSelectorChangesLearning(uint16_t selector) {
  switch (selector) {
    case kQELRPCSelectorEndConversion:
    case kQELRPCSelectorLearnRireki:
    case kQELRPCSelectorClearRireki:
    case kQELRPCSelectorDeleteRireki: return true;
    default: return false;
  }
}

// Puts a later failure into a reply that was already built as a success. It does nothing when
// there is no failure or no reply.
void QELRPCLearningNotSaved(std::optional<std::vector<uint8_t>> *reply, int status) {
  if (status == QS_Success || reply == nullptr || !*reply) return;
  const ZvBytes frame((*reply)->data(), (*reply)->size());
  StatusReply r;
  // Only a plain status reply that reports success is replaced. A reply of another shape, or one
  // that already carries an error, stays as it is, so the first error is the one the client sees.
  if (Decode(frame, &r) != Decoded::Ok || r.status != QS_Success) return;
  **reply = EncodeStatus(SelectorOf(frame), static_cast<uint32_t>(status), OrderOf(frame));
}

std::optional<std::vector<uint8_t>> QELRPCDispatch(QELServer &server, const uint8_t *record, size_t length,
                                                   int peerPid, uint64_t connection) {
  ZvBytes frame(record, length);
  // A shorter record has no complete header, so there is no selector to answer with and no reply
  // is sent.
  if (length < 4) return std::nullopt;
  Request q{server, frame, SelectorOf(frame), OrderOf(frame), peerPid, connection};
  // Related selectors share a handler, which looks at q.selector again to choose its engine call;
  // a new selector in such a group needs a change there as well.
  switch (q.selector) {
    case kQELRPCSelectorCreateContext: return createContext(q);
    case kQELRPCSelectorDestroyContext: return destroyContext(q);
    case kQELRPCSelectorTextConversion:
    case kQELRPCSelectorTextConversionExt: return textConversion(q);
    case kQELRPCSelectorTextReconversion:
    case kQELRPCSelectorTextReconversionExt: return textReconversion(q);
    case kQELRPCSelectorTextReconversionFetch: return reconversionFetch(q);
    case kQELRPCSelectorGetCandList:
    case kQELRPCSelectorGetCandListExt: return getCandList(q);
    case kQELRPCSelectorClauseConversion: return clauseConversion(q);
    case kQELRPCSelectorSetHyoki: return setHyoki(q);
    case kQELRPCSelectorGetClauseInfo:
    case kQELRPCSelectorGetCandInfo: return info(q);
    case kQELRPCSelectorSelectCand: return candRequest<StatusReply>(q);
    case kQELRPCSelectorGetEndForm: return candRequest<EndFormReply>(q);
    case kQELRPCSelectorGetTkwData: return candRequest<TkwDataReply>(q);
    case kQELRPCSelectorRemoveClause: return removeClause(q);
    case kQELRPCSelectorGoToClause:
    case kQELRPCSelectorEndConversion: return clauseRequest(q);
    case kQELRPCSelectorEnableDictionary:
    case kQELRPCSelectorDisableDictionary: return dictionaryHold(q);
    case kQELRPCSelectorRegisterWord: return registerWord(q);
    case kQELRPCSelectorUnregisterWord: return unregisterWord(q);
    case kQELRPCSelectorLearnRireki: return learnRireki(q);
    case kQELRPCSelectorClearRireki: return clearRireki(q);
    case kQELRPCSelectorCountRireki: return countRireki(q);
    case kQELRPCSelectorDeleteRireki: return deleteRireki(q);
    // An unknown selector gets no reply at all, unlike a known one the engine cannot serve, which
    // answers 47.
    default: return std::nullopt;
  }
}

}  // namespace qel2server
