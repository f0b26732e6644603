// The binary request handlers: context, conversion, clause, candidate-list, word and history
// requests.
// Every handler answers a zero-filled record of its reply layout with the request's
// selector; a wrong length answers 42, a reference that is not a live context 31, a text
// field without its NUL inside the field 42, a request the engine offers no function for 47.
#include "QELRPCServer.h"
#include "QELServer.h"
#include "QELServerLog.h"

#include "QELRPC.h"
#include "QELRPCParam.h"
#include "ZvUnicode.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qel2server {

using namespace qelrpc;

// The learning flags pass from the protocol to the engine unchanged.
constexpr bool SameFlag(unsigned protocol, unsigned engine) { return protocol == engine; }
static_assert(SameFlag(kQELRPCLearnWord, QELEndLearnWord) && SameFlag(kQELRPCLearnRegisterWord, QELEndRegisterWord) &&
              SameFlag(kQELRPCLearnBoundaries, QELEndBoundaries) && SameFlag(kQELRPCLearnUsage, QELEndUsage) &&
              SameFlag(kQELRPCLearnCompounds, QELEndCompounds) && SameFlag(kQELRPCLearnHistory, QELEndSaveHistory) &&
              SameFlag(kQELRPCLearnFieldData, QELEndFieldData) && SameFlag(kQELRPCLearnUsageData, QELEndUsageData) &&
              SameFlag(kQELRPCLearnNextData, QELEndNextData) && SameFlag(kQELRPCLearnChangedOnly, QELEndChangedOnly) &&
              SameFlag(kQELRPCLearnClearResults, QELEndClearResults));

namespace {

using Clock = std::chrono::steady_clock;
using Reply = std::vector<uint8_t>;

// The prediction set (dictionary_Suisoku).
constexpr uint32_t kPredictionMountType = 0xFF0003;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Reply makeReply(uint16_t selector, size_t length) {
  Reply r(length, 0);
  QELRPCInitParam(r.data(), selector);
  return r;
}

void setStatus(Reply &r, QELStatus status) { putU32(r.data(), kOffStatus, static_cast<uint32_t>(status)); }

// A text field of units code units at offset, copied out; false when it has no NUL.
template <size_t N>
bool readText(const uint8_t *record, size_t offset, QELUniChar (&out)[N]) {
  for (size_t i = 0; i < N; ++i) {
    out[i] = getU16(record, offset + i * 2);
    if (out[i] == 0) return true;
  }
  return false;
}

// The reply buffer's text field as the engine's output buffer (the reply is allocated on
// the heap, so even offsets are aligned for UTF-16 units).
QELUniChar *textAt(Reply &r, size_t offset) { return reinterpret_cast<QELUniChar *>(r.data() + offset); }

struct Request {
  QELServer &server;
  const uint8_t *record;
  size_t length;
  uint16_t selector;
  int peerPid = -1;
  uint64_t connection = 0;

  uint16_t u16(size_t offset) const { return getU16(record, offset); }
  QELContext *live() const { return server.contextForRef(getU64(record, kOffContext)); }
  const QELEngineCalls &engine() const { return server.engine(); }
};

// Checks the length and the context; answers the context or null with the status set.
QELContext *check(const Request &q, Reply &r) {
  if (q.length != RequestLength(q.selector)) {
    setStatus(r, QS_BadArgument);
    return nullptr;
  }
  QELContext *c = q.live();
  if (c == nullptr) setStatus(r, QS_NotReady);
  return c;
}

Reply createContext(const Request &q) {
  Reply r = makeReply(q.selector, kCreateContextReply);
  if (q.length != kCreateContextParam) {
    putU32(r.data(), CreateContextReply::kStatus, QS_BadArgument);
    return r;
  }
  QELStatus refusal = QS_NoMemory;
  QELContext *c = q.server.createContext(q.connection, q.peerPid, &refusal);
  if (c == nullptr) {
    // Too many contexts: no reference; no room past the client's share, no memory when the
    // server is full.
    putU32(r.data(), CreateContextReply::kStatus, refusal);
    return r;
  }
  putU32(r.data(), CreateContextReply::kStatus, static_cast<uint32_t>(q.engine().getStatus(c->context())));
  putU64(r.data(), CreateContextReply::kContext, c->contextRef());
  return r;
}

Reply destroyContext(const Request &q) {
  Reply r = makeReply(q.selector, kStatusReply);
  if (q.length != kContextParam) {
    setStatus(r, QS_BadArgument);
    return r;
  }
  setStatus(r, q.server.destroyContext(q.server.anyContextForRef(getU64(q.record, kOffContext))));
  return r;
}

Reply textConversion(const Request &q) {
  Reply r = makeReply(q.selector, kConversionReply);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  QELUniChar reading[kReadingUnits];
  if (!readText(q.record, TextConversionParam::kReading, reading)) {
    setStatus(r, QS_BadArgument);
    return r;
  }
  uint16_t mode = q.u16(TextConversionParam::kMode);
  uint16_t dicSel = q.u16(TextConversionParam::kDicSet);
  r[ConversionReply::kClauses] = q.record[TextConversionParam::kHint];  // first-clause hint
  uint16_t count = 0;
  QELStatus status;
  const QELEngineCalls &e = q.engine();
  if (q.selector == kQELRPCSelectorTextConversion && dicSel != 0) {
    status = e.textConversionSelDic(c->context(), dicSel, reading, textAt(r, ConversionReply::kText), kReadingUnits, r.data() + ConversionReply::kClauses,
                                    kClauseRecords * 2, &count);
  } else if (q.selector == kQELRPCSelectorTextConversion) {
    status = e.textConversion(c->context(), mode, reading, textAt(r, ConversionReply::kText), kReadingUnits, r.data() + ConversionReply::kClauses,
                              kClauseRecords * 2, &count);
  } else {
    status = e.textConversionExt(c->context(), mode, reading, textAt(r, ConversionReply::kText), kReadingUnits, r.data() + ConversionReply::kClauses,
                                 kClauseRecords * 2, &count);
  }
  putU16(r.data(), ConversionReply::kCount, std::min<uint16_t>(count, kClauseRecords));
  setStatus(r, status);
  return r;
}

Reply textReconversion(const Request &q) {
  Reply r = makeReply(q.selector, kReconversionReply);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  QELUniChar text[kReadingUnits];
  if (!readText(q.record, TextReconversionParam::kText, text)) {
    setStatus(r, QS_BadArgument);
    return r;
  }
  r[ReconversionReply::kClauses] = q.record[TextReconversionParam::kHint];
  uint16_t count = 0;
  auto fn = q.selector == kQELRPCSelectorTextReconversion ? q.engine().textReconversion : q.engine().textReconversionExt;
  QELStatus status = fn(c->context(), q.u16(TextReconversionParam::kMode), text, textAt(r, ReconversionReply::kReading), kReadingUnits,
                        textAt(r, ReconversionReply::kNotation), kReadingUnits, r.data() + ReconversionReply::kClauses, kClauseRecords * 2, &count);
  putU16(r.data(), ReconversionReply::kCount, std::min<uint16_t>(count, kClauseRecords));
  setStatus(r, status);
  return r;
}

Reply reconversionFetch(const Request &q) {
  Reply r = makeReply(q.selector, kStatusReply);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  QELUniChar first[kShortUnits], second[kShortUnits];
  if (!readText(q.record, ReconversionFetchParam::kFirst, first) ||
      !readText(q.record, ReconversionFetchParam::kSecond, second)) {
    setStatus(r, QS_BadArgument);
  } else if (q.engine().textReconversionFetch == nullptr) {
    setStatus(r, QS_NotImplemented);
  } else {
    setStatus(r, q.engine().textReconversionFetch(c->context(), first, second));
  }
  return r;
}

Reply setHyoki(const Request &q) {
  Reply r = makeReply(q.selector, kStatusReply);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  QELUniChar notation[kShortUnits];
  if (!readText(q.record, SetHyokiParam::kNotation, notation)) {
    setStatus(r, QS_BadArgument);
  } else if (q.engine().setHyoki == nullptr) {
    setStatus(r, QS_NotImplemented);
  } else {
    setStatus(r, q.engine().setHyoki(c->context(), q.u16(SetHyokiParam::kKind), q.u16(SetHyokiParam::kClause), notation));
  }
  return r;
}

Reply info(const Request &q) {
  bool cand = q.selector == kQELRPCSelectorGetCandInfo;
  if (q.length != kInfoParam) {
    Reply r = makeReply(q.selector, kInfoReplyMin);
    setStatus(r, QS_BadArgument);
    return r;
  }
  uint16_t size = q.u16(InfoParam::kSize);
  Reply r = makeReply(q.selector, size > 4 ? size_t{size} + InfoReply::kInfo : kInfoReplyMin);
  QELContext *c = q.live();
  if (c == nullptr) {
    setStatus(r, QS_NotReady);
    return r;
  }
  const QELEngineCalls &e = q.engine();
  QELStatus status;
  if (cand) {
    status = e.getCandInfo == nullptr
                 ? QS_NotImplemented
                 : e.getCandInfo(c->context(), q.u16(InfoParam::kClause), q.u16(InfoParam::kCandidate),
                                 q.u16(InfoParam::kKind), r.data() + InfoReply::kInfo, size);
    putU16(r.data(), InfoReply::kSize, size);
  } else {
    status = e.getClauseInfo == nullptr ? QS_NotImplemented
                                        : e.getClauseInfo(c->context(), q.u16(InfoParam::kClause), q.u16(InfoParam::kKind),
                                                        r.data() + InfoReply::kInfo, size);
  }
  setStatus(r, status);
  return r;
}

Reply candRequest(const Request &q) {
  size_t length = q.selector == kQELRPCSelectorGetEndForm   ? kEndFormReply
                  : q.selector == kQELRPCSelectorGetTkwData ? kTkwDataReply
                                                            : kStatusReply;
  Reply r = makeReply(q.selector, length);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  const QELEngineCalls &e = q.engine();
  ::QELContext h = c->context();
  uint16_t clause = q.u16(CandParam::kClause), cand = q.u16(CandParam::kCandidate);
  QELStatus status = QS_NotImplemented;
  switch (q.selector) {
    case kQELRPCSelectorSelectCand:
      if (e.selectCand) status = e.selectCand(h, clause, cand);
      break;
    case kQELRPCSelectorGetEndForm:
      if (e.getEndForm) status = e.getEndForm(h, clause, cand, textAt(r, EndFormReply::kReading), kShortUnits,
                                           textAt(r, EndFormReply::kNotation), kShortUnits);
      break;
    default:  // GetTkwData: the usage entry, then the comment; the comment's status stands in
      if (e.getTkwData && e.getCandInfo) {
        status = e.getTkwData(h, clause, cand, textAt(r, TkwDataReply::kHeadword), TkwDataReply::kHeadwordUnits - 1,
                             textAt(r, TkwDataReply::kExplanation), TkwDataReply::kExplanationUnits - 1,
                             textAt(r, TkwDataReply::kExample), TkwDataReply::kExampleUnits - 1);
        QELStatus comment =
            e.getCandInfo(h, clause, cand, 15, textAt(r, TkwDataReply::kComment), TkwDataReply::kCommentUnits - 1);
        if (status != QS_Success) status = comment;
      }
      break;
  }
  setStatus(r, status);
  return r;
}

Reply clauseRequest(const Request &q) {
  Reply r = makeReply(q.selector, kStatusReply);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  const QELEngineCalls &e = q.engine();
  ::QELContext h = c->context();
  QELStatus status = QS_NotImplemented;
  switch (q.selector) {
    case kQELRPCSelectorRemoveClause:
      if (e.removeClause) status = e.removeClause(h, q.u16(RemoveClauseParam::kFlags), q.u16(RemoveClauseParam::kClause),
                                                q.u16(RemoveClauseParam::kCount));
      break;
    case kQELRPCSelectorGoToClause:
      if (e.goToClause) status = e.goToClause(h, q.u16(ClauseParam::kClause)) == 0 ? 1 : 0;
      break;
    default:  // EndConversion
      if (e.endConversion) status = e.endConversion(h, q.u16(ClauseParam::kFlags), nullptr, 0);
      break;
  }
  setStatus(r, status);
  return r;
}

// Candidate records.

bool hasGlyphCharacter(const QELUniChar *s, size_t len) {
  for (size_t j = 0; j + 4 <= len; ++j) {
    if (s[j] >= 0xDB80 && s[j] <= 0xDBFF && ZvIsLowSurrogate(s[j + 1]) && s[j + 2] == 0xDB70 &&
        s[j + 3] == 0xDC00)
      return true;
  }
  return false;
}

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
  uint8_t bytes[100] = {};
  if (e.getCandInfo(h, clause, i, 14, bytes, sizeof bytes) != QS_Success) return false;
  for (size_t k = 0; k < std::min<size_t>(len, sizeof bytes); ++k)
    if (bytes[k] == 0) return true;
  return false;
}

// Walks the answer's strings; count is cut to the strings that end inside the buffer.
struct CandWalk {
  const QELUniChar *strings;
  size_t pos = 0;
  // The next string's start and its unit count up to the NUL, or null.
  const QELUniChar *next(size_t *units) {
    size_t end = pos;
    while (end < kCandTextUnits && strings[end] != 0) ++end;
    if (end >= kCandTextUnits) return nullptr;
    const QELUniChar *s = strings + pos;
    *units = end - pos;
    pos = end + 1;
    return s;
  }
};

void putCandInf(Reply &r, size_t i, const QELRPCCandInf &inf) {
  std::memcpy(r.data() + CandListReply::kRecords + i * CandListReply::kRecordSize, &inf, sizeof inf);
}

Reply getCandList(const Request &q) {
  Reply r = makeReply(q.selector, kCandListReply);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  const QELEngineCalls &e = q.engine();
  if (e.getCandInfo == nullptr) {
    setStatus(r, QS_NotImplemented);
    return r;
  }
  ::QELContext h = c->context();
  uint16_t clause = q.u16(GetCandListParam::kClause);
  uint8_t pairs[kCandRecords * 2] = {};
  uint16_t count = 0;
  QELStatus status;
  auto start = Clock::now();
  if (q.selector == kQELRPCSelectorGetCandListExt) {
    char path[kPathBytes];
    std::memcpy(path, q.record + GetCandListParam::kPath, kPathBytes);
    if (std::memchr(path, 0, kPathBytes) == nullptr) {
      setStatus(r, QS_BadArgument);
      return r;
    }
    status = e.getCandListExt == nullptr ? QS_NotImplemented
                                         : e.getCandListExt(h, clause, path, textAt(r, CandListReply::kTexts), kCandTextUnits, pairs,
                                                            sizeof pairs, &count);
  } else {
    status = e.getCandListSort == nullptr ? QS_NotImplemented
                                          : e.getCandListSort(h, clause, q.u16(GetCandListParam::kSort), textAt(r, CandListReply::kTexts), kCandTextUnits,
                                                              pairs, sizeof pairs, &count);
  }
  double listSeconds = secondsSince(start);
  if (listSeconds >= 1.0) QELServerLog("getting cand list is costed %f seconds", listSeconds);
  if (status == QS_CandidateTableFull) status = QS_Success;
  if (status != QS_Success) {
    QELServerLog("QELRPCGetCandList = %d, clause index = %d", status, clause);
    setStatus(r, status);
    return r;
  }
  count = std::min<uint16_t>(count, kCandRecords);
  double tkw = 0, infos = 0, comments = 0, seigens = 0;
  auto flagsStart = Clock::now();
  CandWalk walk{textAt(r, CandListReply::kTexts)};
  uint16_t i = 0;
  for (; i < count; ++i) {
    size_t units = 0;
    const QELUniChar *s = walk.next(&units);
    if (s == nullptr) break;
    uint16_t n = static_cast<uint16_t>(i + 1);
    QELRPCCandInf inf{pairs[i * 2], pairs[i * 2 + 1], 0, 1, 0, 0};
    auto t = Clock::now();
    uint16_t wordInfo = 0;
    uint32_t value = 0;
    if (e.getCandInfo(h, clause, n, 16, &wordInfo, 2) == QS_Success) inf.wordInfo = wordInfo;
    if (e.getCandInfo(h, clause, n, 4, &value, 4) == QS_Success) inf.value = value;
    infos += secondsSince(t);
    t = Clock::now();
    if (e.getTkwDataSize != nullptr && e.getTkwDataSize(h, clause, n, nullptr, nullptr, nullptr) == QS_Success)
      inf.flags |= 0x4000;
    tkw += secondsSince(t);
    if (inf.len == 1 && units >= 1) {
      if (s[0] == 0x0020) inf.flags |= 0x0002;
      if (s[0] == 0x3000) inf.flags |= 0x0003;
    }
    uint16_t widthClass = 0;
    if ((inf.flags & 0x000F) == 0 && e.getCandInfo(h, clause, n, 13, &widthClass, 2) == QS_Success)
      inf.flags |= widthFlags(widthClass);
    t = Clock::now();
    if ((inf.flags & 0x4000) == 0) {
      QELUniChar comment[65] = {};
      if (e.getCandInfo(h, clause, n, 15, comment, 65) == QS_Success && comment[0] != 0) inf.flags |= 0x4000;
    }
    comments += secondsSince(t);
    t = Clock::now();
    if (outsideConstraints(e, h, clause, n, inf.len)) inf.flags |= 0x0400;
    seigens += secondsSince(t);
    if (hasGlyphCharacter(s, units)) inf.flags |= 0x0200;
    putCandInf(r, i, inf);
  }
  double flagSeconds = secondsSince(flagsStart);
  if (flagSeconds >= 1.0) {
    QELServerLog("setting each flags to cands is costed %f seconds", flagSeconds);
    QELServerLog("getting tkw sizes is costed %f seconds", tkw);
    QELServerLog("getting cand infos is costed %f seconds", infos);
    QELServerLog("getting cand comments is costed %f seconds", comments);
    QELServerLog("getting cand seigens is costed %f seconds", seigens);
  }
  putU16(r.data(), CandListReply::kCount, i);
  setStatus(r, QS_Success);
  return r;
}

// The reading and the notation of a clause record; 42 when either is not text.
bool readClauseTexts(const Request &q, Reply &r, QELUniChar (&reading)[kShortUnits],
                     QELUniChar (&notation)[kShortUnits]) {
  if (readText(q.record, ClauseTextsParam::kReading, reading) &&
      readText(q.record, ClauseTextsParam::kNotation, notation)) return true;
  setStatus(r, QS_BadArgument);
  return false;
}

Reply clauseConversion(const Request &q) {
  Reply r = makeReply(q.selector, kCandListReply);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  QELUniChar reading[kShortUnits], notation[kShortUnits];
  if (!readClauseTexts(q, r, reading, notation)) return r;
  const QELEngineCalls &e = q.engine();
  if (e.clauseConversion == nullptr || e.getCandInfo == nullptr) {
    setStatus(r, QS_NotImplemented);
    return r;
  }
  ::QELContext h = c->context();
  uint16_t mode = q.u16(ClauseTextsParam::kMode);
  uint16_t k = mode & 0x0FFF;
  // History prediction leaves out the user's words and the prediction dictionary unless
  // bit 15 keeps them; both come back whatever the engine answers.
  bool restore = (k == 5 || k == 6) && (mode & 0x8000) == 0;
  QELDictionaryManager *dictionaries = q.server.dictionaryManager();
  if (restore) {
    uint16_t off = 0;
    e.setProperty(h, 15, &off, 2);
    if (dictionaries != nullptr) dictionaries->unmountDictForMountType(kPredictionMountType, c);
  }
  uint8_t pairs[kCandRecords * 2] = {};
  uint16_t count = 0;
  auto start = Clock::now();
  QELStatus status =
      e.clauseConversion(h, k, reading, notation, textAt(r, CandListReply::kTexts), kCandTextUnits, pairs, sizeof pairs, &count);
  double seconds = secondsSince(start);
  if (seconds > 1.0) QELServerLog("QELClauseConversion consted %f seconds", seconds);
  uint16_t done = 0;
  if (status == QS_Success) {
    uint16_t clause = 0;
    if (k == 5) {
      uint16_t current = e.goToClause != nullptr ? e.goToClause(h, 0) : 0;
      clause = current > 0 ? static_cast<uint16_t>(current - 1) : 0;
    }
    count = std::min<uint16_t>(count, kCandRecords);
    CandWalk walk{textAt(r, CandListReply::kTexts)};
    for (; done < count; ++done) {
      size_t units = 0;
      const QELUniChar *s = walk.next(&units);
      if (s == nullptr) break;
      uint16_t j = static_cast<uint16_t>(done + 1);
      QELRPCCandInf inf{pairs[done * 2], pairs[done * 2 + 1], 0, 1, 0, 0};
      if (k == 4 && j > 1) inf.flags = 0x4001;
      if ((k == 5 || k == 6) && inf.kind == 0x62) {
        uint16_t type = 0;
        if (e.getCandInfo(h, clause, j, 22, &type, 2) != QS_Success) {
          QELServerLog("flag(%d) is error", j);
        } else if ((type & 0x7) == 3) {
          inf.flags |= 0x8000;
        }
      }
      if (outsideConstraints(e, h, clause, j, inf.len)) inf.flags |= 0x0400;
      if (hasGlyphCharacter(s, units)) inf.flags |= 0x0200;
      putCandInf(r, done, inf);
    }
  }
  if (restore) {
    uint16_t value = q.server.rirekiAddUdic();
    e.setProperty(h, 15, &value, 2);
    if (dictionaries != nullptr) dictionaries->mountDictForMountType(kPredictionMountType, c);
  }
  putU16(r.data(), CandListReply::kCount, done);
  setStatus(r, status);
  return r;
}

bool validUTF8(const std::string &s) {
  std::u16string units;
  return ZvUTF16Checked(s, &units);
}

// 2 EnableDictionary, 3 DisableDictionary: the owner, then a NUL-terminated UTF-8 path.
Reply dictionaryHold(const Request &q) {
  Reply r = makeReply(q.selector, kStatusReply);
  std::optional<std::string> path;
  if (q.length >= DictionaryParam::kMinLength) {
    const char *begin = reinterpret_cast<const char *>(q.record + DictionaryParam::kPath);
    const void *nul = std::memchr(begin, 0, q.length - DictionaryParam::kPath);
    if (nul != nullptr) {
      std::string text(begin, static_cast<const char *>(nul));
      if (validUTF8(text)) path = std::move(text);
    }
  }
  if (q.length < DictionaryParam::kMinLength) {
    setStatus(r, QS_BadArgument);
    return r;
  }
  uint32_t high = getU32(q.record, DictionaryParam::kOwnerHigh), low = getU32(q.record, DictionaryParam::kOwnerLow);
  const std::string *p = path ? &*path : nullptr;
  int status = q.selector == kQELRPCSelectorDisableDictionary
                   ? q.server.disableDictionaryAtPath(p, high, low, q.peerPid)
                   : q.server.enableDictionaryAtPath(p, high, low, q.peerPid);
  setStatus(r, status);
  return r;
}

// 30 RegisterWord, 31 UnregisterWord: the context's user dictionary.
Reply word(const Request &q) {
  Reply r = makeReply(q.selector, kStatusReply);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  QELUniChar reading[kWordUnits], notation[kWordUnits], hinshi[kPosUnits], comment[kWordUnits];
  bool registering = q.selector == kQELRPCSelectorRegisterWord;
  if (!readText(q.record, WordParam::kReading, reading) || !readText(q.record, WordParam::kNotation, notation) ||
      !readText(q.record, WordParam::kPartOfSpeech, hinshi) ||
      (registering && !readText(q.record, WordParam::kComment, comment))) {
    setStatus(r, QS_BadArgument);
    return r;
  }
  const QELEngineCalls &e = q.engine();
  QELStatus status = QS_NotImplemented;
  if (registering && e.registerWord2 != nullptr)
    status = e.registerWord2(c->context(), q.u16(WordParam::kFlags), reading, notation, hinshi, comment);
  else if (!registering && e.unregisterWord != nullptr)
    status = e.unregisterWord(c->context(), q.u16(WordParam::kFlags), reading, notation, hinshi);
  setStatus(r, status);
  return r;
}

// 32 LearnRireki: the reading converted as one clause, the notation set on it, the
// conversion ended with history learning.
Reply learnRireki(const Request &q) {
  Reply r = makeReply(q.selector, kStatusReply);
  QELContext *c = check(q, r);
  if (c == nullptr) return r;
  QELUniChar reading[kShortUnits], notation[kShortUnits];
  if (!readClauseTexts(q, r, reading, notation)) return r;
  const QELEngineCalls &e = q.engine();
  if (e.textConversion == nullptr || e.setHyoki == nullptr || e.endConversion == nullptr) {
    setStatus(r, QS_NotImplemented);
    return r;
  }
  ::QELContext h = c->context();
  uint16_t flags = q.u16(ClauseTextsParam::kFlags);
  size_t length = 0;
  while (reading[length] != 0) ++length;
  uint8_t clauses[kClauseRecords * 2] = {};
  clauses[0] = static_cast<uint8_t>(length);
  QELUniChar text[kShortUnits] = {};
  uint16_t count = 0;
  QELStatus status = e.textConversion(h, 6, reading, text, kShortUnits, clauses, kClauseRecords, &count);
  if (status == QS_Success) {
    status = e.setHyoki(h, (flags & QELEndRegisterWord) != 0 ? 1 : 0, 1, notation);
    e.endConversion(h, static_cast<uint16_t>((flags & ~QELEndUsageData) | QELEndSaveHistory), nullptr, 0);
  }
  setStatus(r, status);
  return r;
}

// 33 ClearRireki. A record too short for its scope answers 42 and clears nothing.
Reply clearRireki(const Request &q) {
  Reply r = makeReply(q.selector, kStatusReply);
  if (q.length < kRirekiScopeParam) {
    setStatus(r, QS_BadArgument);
    return r;
  }
  QELContext *c = q.live();
  if (c == nullptr) {
    setStatus(r, q.server.clearHistory());
    return r;
  }
  const QELEngineCalls &e = q.engine();
  uint16_t scope = q.u16(ScopeParam::kScope);
  QELStatus status;
  switch (scope) {
    case 0: status = q.server.clearHistory(); break;
    case 1:
      if (e.clearRirekiLocal != nullptr) e.clearRirekiLocal(c->context());
      status = q.server.clearHistory();
      break;
    case 2: status = e.clearRirekiLocal != nullptr ? e.clearRirekiLocal(c->context()) : QS_NotImplemented; break;
    default: status = QS_BadMode; break;
  }
  setStatus(r, status);
  return r;
}

// 34 CountRireki: entries in use and capacity, no status. A record too short for its scope
// answers zeros.
Reply countRireki(const Request &q) {
  Reply r = makeReply(q.selector, kCountRirekiReply);
  if (q.length < kRirekiScopeParam) return r;
  const QELEngineCalls &e = q.engine();
  uint32_t inUse = 0, capacity = 0;
  auto engineWide = [&] {
    uint16_t used = 0, cap = 0;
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
  QELContext *c = q.live();
  if (c == nullptr) {
    engineWide();
  } else {
    switch (q.u16(ScopeParam::kScope)) {
      case 0: engineWide(); break;
      case 1:
        engineWide();
        local(c->context());
        break;
      case 2: local(c->context()); break;
      default: break;
    }
  }
  putU16(r.data(), CountRirekiReply::kInUse, static_cast<uint16_t>(std::min<uint32_t>(inUse, 0xFFFF)));
  putU16(r.data(), CountRirekiReply::kCapacity, static_cast<uint16_t>(std::min<uint32_t>(capacity, 0xFFFF)));
  return r;
}

bool startsWith(const QELUniChar *text, const QELUniChar *prefix) {
  for (; *prefix != 0; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

bool equalText(const QELUniChar *a, const QELUniChar *b) {
  for (; *a != 0 || *b != 0; ++a, ++b)
    if (*a != *b) return false;
  return true;
}

// Removes the automatic words that learning registered for the pair (nouns, numerals and
// set phrases only); the status becomes 0 once one word is removed.
void deleteLearnedWords(const QELEngineCalls &e, ::QELContext h, uint16_t flags, const QELUniChar *reading,
                        const QELUniChar *notation, QELStatus *status) {
  if (reading[0] == 0 || e.findWord == nullptr || e.nextWord == nullptr || e.getWordCount == nullptr ||
      e.getWordData == nullptr || e.getWordType == nullptr || e.releaseFoundRecord == nullptr ||
      e.hinStrToCode == nullptr || e.unregisterWord == nullptr)
    return;
  QELUniChar key[kWordUnits];
  QELRPCCopyUniStr(key, reading, kWordUnits - 1);
  QRecList *entry = e.findWord(h, flags, key);
  while (entry != nullptr) {
    if (!startsWith(key, reading)) {
      e.releaseFoundRecord(entry);
      return;
    }
    uint16_t count = e.getWordCount(entry);
    for (uint16_t w = 1; w <= count; ++w) {
      QELUniChar wordNotation[kWordUnits] = {}, hinshi[kPosUnits] = {};
      if (e.getWordData(entry, w, key, kWordUnits, wordNotation, kWordUnits, hinshi, kPosUnits, nullptr, 0) !=
              QS_Success ||
          !equalText(wordNotation, notation))
        continue;
      unsigned code = e.hinStrToCode(hinshi, nullptr);
      if (code == 0) code = 228;
      if (!((code >= 228 && code <= 258) || code == 273)) {
        QELServerLog("hinshi is invalid : %u", code);
        continue;
      }
      if (e.getWordType(entry, w) != 4) continue;
      if (e.unregisterWord(h, 4, key, wordNotation, hinshi) == QS_Success)
        *status = QS_Success;
      else
        QELServerLog("failed to delete word");
    }
    e.releaseFoundRecord(entry);
    entry = e.nextWord(h, flags, key);
  }
}

// 35 DeleteRireki: the pair from the history (engine-wide without a live context), and with
// flag 0x0001 or 0x0004 the automatic words learning registered for it.
Reply deleteRireki(const Request &q) {
  Reply r = makeReply(q.selector, kStatusReply);
  if (q.length != kRirekiParam) {
    setStatus(r, QS_BadArgument);
    return r;
  }
  QELUniChar reading[kShortUnits], notation[kShortUnits];
  if (!readClauseTexts(q, r, reading, notation)) return r;
  const QELEngineCalls &e = q.engine();
  QELContext *c = q.live();
  if (c == nullptr) {
    setStatus(r, e.deleteRireki != nullptr ? e.deleteRireki(reading, notation, nullptr) : QS_NotImplemented);
    return r;
  }
  QELStatus status = e.deleteRireki2 != nullptr ? e.deleteRireki2(c->context(), reading, notation) : QS_NotImplemented;
  uint16_t flags = q.u16(ClauseTextsParam::kFlags);
  if ((flags & 0x0005) != 0) deleteLearnedWords(e, c->context(), flags, reading, notation, &status);
  setStatus(r, status);
  return r;
}

}  // namespace

bool QELRPCSelectorChangesLearning(uint16_t selector) {
  switch (selector) {
    case kQELRPCSelectorEndConversion:
    case kQELRPCSelectorLearnRireki:
    case kQELRPCSelectorClearRireki:
    case kQELRPCSelectorDeleteRireki: return true;
    default: return false;
  }
}

std::optional<std::vector<uint8_t>> QELRPCDispatch(QELServer &server, const uint8_t *record, size_t length,
                                                   int peerPid, uint64_t connection) {
  if (length < kHeaderSize) return std::nullopt;
  Request q{server, record, length, getU16(record, kOffSelector), peerPid, connection};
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
    case kQELRPCSelectorSelectCand:
    case kQELRPCSelectorGetEndForm:
    case kQELRPCSelectorGetTkwData: return candRequest(q);
    case kQELRPCSelectorRemoveClause:
    case kQELRPCSelectorGoToClause:
    case kQELRPCSelectorEndConversion: return clauseRequest(q);
    case kQELRPCSelectorEnableDictionary:
    case kQELRPCSelectorDisableDictionary: return dictionaryHold(q);
    case kQELRPCSelectorRegisterWord:
    case kQELRPCSelectorUnregisterWord: return word(q);
    case kQELRPCSelectorLearnRireki: return learnRireki(q);
    case kQELRPCSelectorClearRireki: return clearRireki(q);
    case kQELRPCSelectorCountRireki: return countRireki(q);
    case kQELRPCSelectorDeleteRireki: return deleteRireki(q);
    default: return std::nullopt;
  }
}

}  // namespace qel2server
