/*
 * Plays the engine server in memory, so that a session can be driven by scripted answers and its
 * requests looked at afterwards. A request is usually logged first, then checked against the live
 * contexts, then given a scripted failure or an answer built from the scripts. Conversions and
 * reconversions turn a reading into a split, write it to the caller's buffers and keep it as the
 * context's clause list, which the later clause and candidate requests read or change. All of this
 * is plain shared state with no locking, so scripts must be set before the request that uses them.
 */
#include "FakeQELRPC.h"

#include "ZvPlist.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

namespace {
// A text as the client sends it: up to its first NUL, at most max units.
std::u16string text(std::u16string_view t, size_t max = 1000) {
  // With no NUL, find gives npos, the largest size_t, so min picks max, and substr then stops at
  // the end of a shorter text.
  t = t.substr(0, std::min(t.find(u'\0'), max));
  return std::u16string(t);
}

using voengine::capacity;
using voengine::records;
using voengine::units;

// A request reaching the server: a killed one answers none, and every request finds it gone
// again (as the client does, failing to connect after it had a server).
bool known(FakeQELRPC &f, uint64_t context) {
  // The step is taken per call, so a request must call this once. With a generation of 4 and the
  // server down, two requests leave it at 6.
  if (f.down) {
    ++f.generation;
    return false;
  }
  return f.contexts.count(context) != 0;
}

// What a request on an unknown context answers: 31 from a server, no reply without one.
QELRPCStatus unknown(FakeQELRPC &f) { return f.down ? kQELRPCStatusNoReply : 31; }

// Logs the request before any check, so refused and failed ones are counted too. The reference
// points into the requests vector and holds only until the next record, so a request fills it in
// before anything else can be logged.
FakeQELRPC::Request &record(FakeQELRPC &f, const char *name, uint64_t context) {
  FakeQELRPC::Request r;
  r.name = name;
  r.context = context;
  f.requests.push_back(r);
  return f.requests.back();
}

// Writes a split into the caller's buffers; 42 when they are too small.
QELRPCStatus answer(const FakeQELRPC::Split &split, uint16_t *result, uint16_t resultCapacity, QELClsInf *clauses,
                    uint16_t clauseCapacity, uint16_t *count) {
  // Cleared first, so that each early return leaves a count of 0.
  if (count) *count = 0;
  if (!result || !clauses) return 0;  // preparation only
  size_t units = 0;
  for (const auto &[len, notation] : split) units += notation.size();
  // One unit more is needed for the closing NUL: notations of 2 and 3 units need room for 6 and
  // two clause records. The check comes before any write, so a 42 leaves both buffers as they
  // were.
  if (units + 1 > resultCapacity || split.size() > clauseCapacity) return 42;
  size_t at = 0;
  for (size_t i = 0; i < split.size(); ++i) {
    clauses[i].nYomiLen = split[i].first;
    clauses[i].nHyokiLen = static_cast<uint8_t>(split[i].second.size());
    for (char16_t u : split[i].second) result[at++] = u;
  }
  result[at] = 0;
  if (count) *count = static_cast<uint16_t>(split.size());
  return 0;
}

// The common path of the three text conversions. The clause list changes only after every check
// has passed, so a request that fails leaves the earlier conversion in place.
QELRPCStatus conversion(FakeQELRPC &f, const char *name, uint64_t context, uint16_t mode, std::u16string_view reading, uint16_t *result,
                        uint16_t resultCapacity, QELClsInf *clauses, uint16_t clauseCapacity, uint16_t *count,
                        bool insert, uint16_t dicSet) {
  FakeQELRPC::Request &r = record(f, name, context);
  // The insert request is logged with the insertion bit set, even if the caller's mode lacks it.
  r.a = insert ? (mode | kQELRPCModeInsert) : mode;
  r.b = dicSet;
  // The cut text is also what gets converted, so units beyond 201 reach neither the script lookup
  // nor the clauses. The limit also keeps a whole reading's length within the 8 bits of a split.
  r.text = text(reading, 201);
  // Must be read before answer() runs, since the same record is used for input and output and is
  // overwritten there.
  r.firstHint = clauses ? clauses[0].nYomiLen : 0;
  if (count) *count = 0;
  // Checked before takeFailure, so a request on an unknown context does not use up a scripted
  // failure.
  if (!known(f, context)) return unknown(f);
  if (int s = f.takeFailure(name)) return s;
  const uint16_t plain = mode & kQELRPCModeKind;
  FakeQELRPC::Split split = f.convert(plain, r.text, r.firstHint);
  // An incremental conversion succeeds with a count of 0 and leaves the buffers, the clause list
  // and the current clause alone.
  if (plain == kQELRPCModeIncremental) return 0;
  // Without buffers this answers 0 and the steps below still run, so a preparation-only request
  // does set the clause list.
  QELRPCStatus s = answer(split, result, resultCapacity, clauses, clauseCapacity, count);
  if (s) return s;
  std::vector<FakeQELRPC::Clause> made;
  size_t at = 0;
  for (const auto &[len, notation] : split) {
    // A scripted split may not fit the reading (to test the session's checks).
    made.push_back({at < r.text.size() ? r.text.substr(at, len) : std::u16string(), notation});
    // Moves by the scripted length, not by what was left to take. A 3-unit reading split as 2, 2,
    // 1 gives readings of 2, 1 and 0 units, and the test above keeps substr from throwing once at
    // is 4.
    at += len;
  }
  auto &list = f.clauses[context];
  if (insert || (mode & kQELRPCModeInsert)) {  // the insertion bit inserts in any conversion
    // Limits the insertion point to just behind the last clause: with 3 clauses, a current clause
    // of 9 becomes 4 and the new ones are appended. A context with no current clause yet reads as
    // 0 and is raised to 1 below.
    uint32_t cur = std::min<uint32_t>(f.current[context], static_cast<uint32_t>(list.size()) + 1);
    if (cur == 0) cur = 1;
    // New clauses go in front of the current one. With A B C and current 2, inserting X Y gives A
    // X Y B C, and current stays 2, now on X.
    list.insert(list.begin() + (cur - 1), made.begin(), made.end());
    f.current[context] = cur;
  } else {
    list = made;
    f.current[context] = 1;
  }
  return 0;
}
}  // namespace

FakeQELRPC &FakeQELRPC::shared() {
  static FakeQELRPC f;
  return f;
}

// Assigning a fresh object drops the scripts, pending failures, log and contexts together, and
// sets the generation back to 0.
void FakeQELRPC::reset() { *this = FakeQELRPC(); }

// Does not reset the fake, so scripts and requests from earlier use are still there unless reset()
// is called.
FakeQELRPCScope::FakeQELRPCScope() {
  VoSessionEngine::setShared(&FakeQELRPC::shared());
  VoAddressBook::sharedAddressBook().setServer(&FakeQELRPC::shared());
}

// Passes null whatever was set before the scope began; the earlier engine is not remembered.
FakeQELRPCScope::~FakeQELRPCScope() {
  VoSessionEngine::setShared(nullptr);
  VoAddressBook::sharedAddressBook().setServer(nullptr);
}

// Scripts, pending failures and the log survive the kill. Since numbering restarts at 0x100, a new
// context can carry an old one's number, and only the generation tells them apart. From 0, a
// noticed kill gives 1, one request while down gives 2 and the launch gives 3.
void FakeQELRPC::killServer(bool noticed) {
  down = true;
  if (noticed) ++generation;
  contexts.clear();
  clauses.clear();
  current.clear();
  nextContext = 0x100;
}

std::vector<FakeQELRPC::Request> FakeQELRPC::named(const std::string &name) const {
  std::vector<Request> out;
  for (const Request &r : requests)
    if (r.name == name) out.push_back(r);
  return out;
}

std::vector<std::string> FakeQELRPC::names() const {
  std::vector<std::string> out;
  for (const Request &r : requests) out.push_back(r.name);
  return out;
}

// Takes the oldest status scripted for the name. A scripted 0 uses a turn as well, so 0 followed
// by 45 lets one request through and fails the next. Requests that do not call this, such as
// SetHyoki, ignore failures scripted for them.
int FakeQELRPC::takeFailure(const std::string &name) {
  auto it = failures.find(name);
  if (it == failures.end() || it->second.empty()) return 0;
  int s = it->second.front();
  it->second.pop_front();
  return s;
}

// Works out the split without touching any state. The lengths come from the script as given, so
// they need not add up to the reading's length.
FakeQELRPC::Split FakeQELRPC::convert(uint16_t mode, const std::u16string &reading, uint8_t firstLength) const {
  auto whole = [](const std::u16string &r) {
    return Split{{static_cast<uint8_t>(r.size()), r}};
  };
  auto scripted = [&](const std::u16string &r) {
    auto it = conversions.find(r);
    return it != conversions.end() ? it->second : whole(r);
  };
  // No clauses at all, rather than one clause of length 0; the conversion then leaves an empty
  // list.
  if (reading.empty()) return {};
  if (mode == kQELRPCModeWhole) return whole(reading);
  // Only a hint that leaves something on both sides can split. For 5 units and a hint of 2, the
  // head is one clause of 2 and the other 3 are looked up as a reading of their own; if scripted
  // as 2 and 1, the result is 2, 2, 1.
  if (mode == kQELRPCModeFirstLength && firstLength > 0 && firstLength < reading.size()) {
    std::u16string head = reading.substr(0, firstLength), rest = reading.substr(firstLength);
    Split s = whole(head);
    auto it = conversions.find(head);
    // A script for the head counts only if it is a single clause, because the caller fixed that
    // clause's length.
    if (it != conversions.end() && it->second.size() == 1) s = it->second;
    Split tail = scripted(rest);
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  }
  // A hint of 0, or one that reaches the reading's end, gives one clause, even if a script exists
  // for the reading.
  if (mode == kQELRPCModeFirstLength) return whole(reading);
  return scripted(reading);
}

// The engine interface.

bool FakeQELRPC::launchServer() {
  record(*this, "LaunchServer", 0);
  // A launch with the server already up answers true and does not move the generation, so contexts
  // stay valid.
  if (down && launchable) {
    down = false;
    ++generation;
  }
  return !down;
}

uint64_t FakeQELRPC::serverGeneration() { return generation; }

QELRPCContextRef FakeQELRPC::createContext() {
  record(*this, "CreateContext", 0);
  if (down) {
    // Called only for its step of the generation; the answer is 0 either way.
    known(*this, 0);
    return 0;
  }
  // A refusal with the server up: it looks like a failed creation, but the generation stays the
  // same.
  if (refuseContexts) return 0;
  uint64_t c = nextContext++;
  contexts.insert(c);
  return c;
}

QELRPCStatus FakeQELRPC::destroyContext(QELRPCContextRef context) {
  record(*this, "DestroyContext", context);
  if (!known(*this, context)) return unknown(*this);
  contexts.erase(context);
  clauses.erase(context);
  return 0;
}

QELRPCStatus FakeQELRPC::textConversion(QELRPCContextRef context, uint16_t mode, Text reading, Room result,
                                        ClauseRecords clauses, uint16_t *count) {
  return conversion(*this, "TextConversion", context, mode, reading, units(result), capacity(result), records(clauses),
                    capacity(clauses), count, false, 0);
}

QELRPCStatus FakeQELRPC::textConversionIns(QELRPCContextRef context, uint16_t mode, Text reading, Room result,
                                           ClauseRecords clauses, uint16_t *count) {
  return conversion(*this, "TextConversionIns", context, mode, reading, units(result), capacity(result),
                    records(clauses), capacity(clauses), count, true, 0);
}

QELRPCStatus FakeQELRPC::textConversionSelDic(QELRPCContextRef context, uint16_t dicSet, Text reading, Room result,
                                              ClauseRecords clauses, uint16_t *count) {
  // Outside 1 to 4 the request is logged without its reading and answered with 42 before the
  // context is looked at, so the generation does not move even while the server is down.
  if (dicSet < 1 || dicSet > 4) {
    record(*this, "TextConversionSelDic", context).b = dicSet;
    return 42;
  }
  return conversion(*this, "TextConversionSelDic", context, 1, reading, units(result), capacity(result),
                    records(clauses), capacity(clauses), count, false, dicSet);
}

QELRPCStatus FakeQELRPC::removeClause(QELRPCContextRef context, uint16_t learnFlags, uint16_t clause, uint16_t clauseCount) {
  FakeQELRPC::Request &r = record(*this, "RemoveClause", context);
  r.a = learnFlags;
  r.b = clause;
  r.c = clauseCount;
  if (!known(*this, context)) return unknown(*this);
  if (int s = takeFailure("RemoveClause")) return s;
  auto &list = clauses[context];
  if (clause < 1 || clause > list.size() || clauseCount == 0) return 42;
  // A count past the end is cut: with 5 clauses, removing 9 from clause 4 erases clauses 4 and 5.
  size_t end = std::min<size_t>(list.size(), clause - 1 + clauseCount);
  list.erase(list.begin() + (clause - 1), list.begin() + end);
  // Stays at the gap, so that a following insertion fills it. After the last of 3 clauses is
  // removed, current is 3 with 2 clauses left, and an insertion appends.
  current[context] = clause;
  return 0;
}

QELRPCStatus FakeQELRPC::setHyoki(QELRPCContextRef context, uint16_t kind, uint16_t clause, Text notation) {
  FakeQELRPC::Request &r = record(*this, "SetHyoki", context);
  r.a = kind;
  r.b = clause;
  r.text = text(notation, 100);
  if (!known(*this, context)) return unknown(*this);
  if (kind > 2) return 42;
  auto &list = clauses[context];
  if (clause < 1 || clause > list.size()) return 42;
  // Only the notation changes. The reading stays, so candidate lists for this clause are still
  // found under the same key.
  list[clause - 1].notation = r.text;
  return 0;
}

QELRPCStatus FakeQELRPC::endConversion(QELRPCContextRef context, uint16_t learnFlags) {
  record(*this, "EndConversion", context).a = learnFlags;
  if (!known(*this, context)) return unknown(*this);
  // Cleared before the scripted failure is taken, so the clauses are gone even when the request
  // reports an error. The context itself stays usable.
  clauses[context].clear();
  return takeFailure("EndConversion");
}

// Only logged: the clause's notation stays as it was, and neither number is checked against the
// list.
QELRPCStatus FakeQELRPC::selectCand(QELRPCContextRef context, uint16_t clause, uint16_t candidate) {
  FakeQELRPC::Request &r = record(*this, "SelectCand", context);
  r.b = clause;
  r.c = candidate;
  return known(*this, context) ? 0 : unknown(*this);
}

QELRPCStatus FakeQELRPC::goToClause(QELRPCContextRef context, uint16_t clause) {
  record(*this, "GoToClause", context).b = clause;
  if (!known(*this, context)) return unknown(*this);
  // Stored without a range check; an insertion limits it when it is used.
  current[context] = clause;
  return 0;
}

namespace {
// Fills a candidate reply: each text NUL-terminated in candidates, its information from
// kindOf(n) (kind, flags), as many as both buffers take. The number filled.
uint16_t fillCandidates(size_t total, const std::function<const std::u16string &(uint16_t)> &textOf,
                        const std::function<std::pair<uint8_t, uint16_t>(uint16_t)> &kindOf, uint16_t *candidates,
                        uint16_t candidatesCapacity, QELRPCCandInf *infos, uint16_t infoCapacity) {
  size_t at = 0;
  uint16_t n = 0;
  for (; n < total && n < infoCapacity; ++n) {
    const std::u16string &c = textOf(n);
    // Stops at the first text that does not fit with its NUL, and never writes part of one. With 6
    // units, texts of 2, 2 and 1 units fill 3 and 3, and the third is left out. Callers still
    // answer 0, with the smaller count.
    if (at + c.size() + 1 > candidatesCapacity) break;
    std::memcpy(candidates + at, c.data(), c.size() * 2);
    candidates[at + c.size()] = 0;
    const auto [kind, flags] = kindOf(n);
    infos[n] = QELRPCCandInf{static_cast<uint8_t>(c.size()), kind, 0, 1, flags, 0};
    at += c.size() + 1;
  }
  return n;
}

// A reconversion: the text's reading (scripted, else the text itself) converted as a
// conversion of that reading would be.
QELRPCStatus reconversion(FakeQELRPC &f, const char *name, QELRPCContextRef context, uint16_t mode, std::u16string_view source,
                          uint16_t *reading, uint16_t readingCapacity, uint16_t *notation, uint16_t notationCapacity,
                          QELClsInf *clauses, uint16_t clauseCapacity, uint16_t *count) {
  FakeQELRPC::Request &r = record(f, name, context);
  r.a = mode;
  r.text = text(source, 200);
  r.firstHint = clauses ? clauses[0].nYomiLen : 0;
  if (count) *count = 0;
  if (!known(f, context)) return unknown(f);
  if (int s = f.takeFailure(name)) return s;
  auto it = f.readings.find(r.text);
  const std::u16string yomi = it != f.readings.end() ? it->second : r.text;
  // A reading room of capacity 0 always ends here, so the copy below needs no check of its own.
  if (yomi.empty() || yomi.size() + 1 > readingCapacity) return 42;
  // Every mode but the first-length one is converted as a normal conversion.
  const uint16_t kind = mode == kQELRPCModeFirstLength ? kQELRPCModeFirstLength : kQELRPCModeNormal;
  FakeQELRPC::Split split = f.convert(kind, yomi, r.firstHint);
  QELRPCStatus st = answer(split, notation, notationCapacity, clauses, clauseCapacity, count);
  if (st) return st;
  // Written only after the notation and clauses were accepted, so a 42 leaves the reading buffer
  // untouched.
  std::copy(yomi.begin(), yomi.end(), reading);
  reading[yomi.size()] = 0;
  std::vector<FakeQELRPC::Clause> made;
  size_t at = 0;
  for (const auto &[len, n] : split) {
    made.push_back({yomi.substr(std::min(at, yomi.size()), len), n});
    at += len;
  }
  f.clauses[context] = made;
  f.current[context] = 1;
  return 0;
}
}  // namespace

QELRPCStatus FakeQELRPC::textReconversion(QELRPCContextRef context, uint16_t mode, Text source, Room reading,
                                          Room notation, ClauseRecords clauses, uint16_t *count) {
  return reconversion(*this, "TextReconversion", context, mode, source, units(reading), capacity(reading),
                      units(notation), capacity(notation), records(clauses), capacity(clauses), count);
}

// The unnamed option is neither logged nor used. The separate name keeps this request's log
// entries and scripted failures apart from those of TextReconversion.
QELRPCStatus FakeQELRPC::textReconversion2(QELRPCContextRef context, uint16_t mode, uint16_t, Text source,
                                           Room reading, Room notation, ClauseRecords clauses, uint16_t *count) {
  return reconversion(*this, "TextReconversion2", context, mode, source, units(reading), capacity(reading),
                      units(notation), capacity(notation), records(clauses), capacity(clauses), count);
}

QELRPCStatus FakeQELRPC::textReconversionFetch(QELRPCContextRef context, Text before, Text after) {
  FakeQELRPC::Request &r = record(*this, "TextReconversionFetch", context);
  r.text = text(before, 100);
  r.text2 = text(after, 100);
  return known(*this, context) ? 0 : unknown(*this);
}

QELRPCStatus FakeQELRPC::clauseConversion(QELRPCContextRef context, uint16_t mode, Text reading, Text notation,
                                          Room candidateRoom, CandRecords infoRecords, uint16_t *count) {
  uint16_t *const candidates = units(candidateRoom);
  const uint16_t candidatesCapacity = capacity(candidateRoom);
  QELRPCCandInf *const infos = records(infoRecords);
  const uint16_t infoCapacity = capacity(infoRecords);
  FakeQELRPC::Request &r = record(*this, "ClauseConversion", context);
  r.a = mode;
  r.text = text(reading, 100);
  r.text2 = text(notation, 100);
  if (count) *count = 0;
  if (!known(*this, context)) return unknown(*this);
  if (int s = takeFailure("ClauseConversion")) return s;
  // Only the two modes named here, matched exactly, use the predictions; any other value is looked
  // up in clauseCands.
  if (mode != (kQELRPCClauseKeepPrediction | kQELRPCClauseHistory) &&
      mode != (kQELRPCClauseKeepPrediction | kQELRPCClausePrediction)) {
    // The key's text is the logged one, cut to 100 units, so a longer scripted key can never
    // match.
    auto c = clauseCands.find({mode, r.text2});
    if (c == clauseCands.end()) c = clauseCands.find({mode, r.text});
    // 45 means nothing was scripted. A script with an empty list answers 0 with a count of 0
    // instead.
    if (c == clauseCands.end()) return 45;
    const std::vector<FakeQELRPC::Cand> &cands = c->second;
    uint16_t n = fillCandidates(
        cands.size(), [&](uint16_t i) -> const std::u16string & { return cands[i].text; },
        [&](uint16_t i) { return std::pair{cands[i].kind, cands[i].flags}; }, candidates, candidatesCapacity, infos,
        infoCapacity);
    if (count) *count = n;
    return 0;
  }
  auto it = predictions.find(r.text);
  if (it == predictions.end()) return 45;
  const auto kinds = predictionKinds.find(r.text);
  const std::vector<std::u16string> &texts = it->second;
  uint16_t n = fillCandidates(
      texts.size(), [&](uint16_t i) -> const std::u16string & { return texts[i]; },
      [&](uint16_t i) {
        if (kinds != predictionKinds.end() && i < kinds->second.size()) return kinds->second[i];
        return std::pair<uint8_t, uint16_t>{0x60, 0};
      },
      candidates, candidatesCapacity, infos, infoCapacity);
  if (count) *count = n;
  return 0;
}

QELRPCStatus FakeQELRPC::getCandList(QELRPCContextRef context, uint16_t clause, uint16_t sortType, Room candidateRoom,
                                     CandRecords infoRecords, uint16_t *count) {
  uint16_t *const candidates = units(candidateRoom);
  const uint16_t candidatesCapacity = capacity(candidateRoom);
  QELRPCCandInf *const infos = records(infoRecords);
  const uint16_t infoCapacity = capacity(infoRecords);
  FakeQELRPC::Request &r = record(*this, "GetCandList", context);
  r.b = clause;
  r.a = sortType;
  if (count) *count = 0;
  if (!known(*this, context)) return unknown(*this);
  auto &list = clauses[context];
  if (clause < 1 || clause > list.size()) return 42;
  // Comes after the range check, so a bad clause number gets 42 and leaves the scripted failure
  // for a later request.
  if (int s = takeFailure("GetCandList")) return s;
  // The member needs this-> because the local buffer pointer has the same name. The key is the
  // clause's own reading, so the list depends on how the last conversion was split.
  auto it = this->candidates.find(list[clause - 1].reading);
  if (it == this->candidates.end()) return 45;
  const auto &kinds = candidateKinds[list[clause - 1].reading];
  const std::vector<std::u16string> &texts = it->second;
  // Sort types 1 and 2 order the texts by their units from the head, or from the tail.
  std::vector<uint16_t> order(texts.size());
  // Sorting positions rather than texts lets each text keep the kind and flags scripted at its
  // original place.
  for (uint16_t i = 0; i < order.size(); ++i) order[i] = i;
  // For "ba", "ab", type 1 gives ab, ba, while type 2 compares the reversed texts and gives ba,
  // ab. Other types keep the scripted order, as do equal texts.
  if (sortType == 1 || sortType == 2)
    std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
      if (sortType == 1) return texts[a] < texts[b];
      return std::u16string(texts[a].rbegin(), texts[a].rend()) < std::u16string(texts[b].rbegin(), texts[b].rend());
    });
  uint16_t n = fillCandidates(
      texts.size(), [&](uint16_t i) -> const std::u16string & { return texts[order[i]]; },
      [&](uint16_t i) {
        return order[i] < kinds.size() ? kinds[order[i]] : std::pair<uint8_t, uint16_t>{0, 0};
      },
      candidates, candidatesCapacity, infos, infoCapacity);
  if (count) *count = n;
  return 0;
}

QELRPCStatus FakeQELRPC::getCandListExt(QELRPCContextRef context, uint16_t clause, std::string_view path,
                                        Room candidateRoom, CandRecords infoRecords, uint16_t *count) {
  uint16_t *const candidates = units(candidateRoom);
  const uint16_t candidatesCapacity = capacity(candidateRoom);
  QELRPCCandInf *const infos = records(infoRecords);
  const uint16_t infoCapacity = capacity(infoRecords);
  FakeQELRPC::Request &r = record(*this, "GetCandListExt", context);
  r.b = clause;
  // Widens byte by byte without decoding, so a two-byte UTF-8 character becomes two units. The
  // cast to unsigned char keeps bytes above 0x7F from being sign-extended. The path is only logged
  // and does not choose the list.
  for (char c : path.substr(0, path.find('\0'))) r.text += static_cast<char16_t>(static_cast<unsigned char>(c));
  if (count) *count = 0;
  if (!known(*this, context)) return unknown(*this);
  auto &list = clauses[context];
  if (clause < 1 || clause > list.size()) return 42;
  auto it = extCandidates.find(list[clause - 1].reading);
  if (it == extCandidates.end()) return 45;
  const std::vector<std::u16string> &texts = it->second;
  uint16_t n = fillCandidates(
      texts.size(), [&](uint16_t i) -> const std::u16string & { return texts[i]; },
      [](uint16_t) { return std::pair<uint8_t, uint16_t>{0x20, 0}; }, candidates, candidatesCapacity, infos,
      infoCapacity);
  if (count) *count = n;
  return 0;
}

QELRPCStatus FakeQELRPC::getCandInfo(QELRPCContextRef context, uint16_t clause, uint16_t candidate, uint16_t kind,
                               void *buffer, uint16_t size) {
  FakeQELRPC::Request &r = record(*this, "GetCandInfo", context);
  r.a = kind;
  r.b = clause;
  r.c = candidate;
  if (!known(*this, context)) return unknown(*this);
  // Cleared before the scripted status is taken, so a failing request also leaves zeros, while an
  // unknown context leaves the buffer as it was.
  if (buffer) std::memset(buffer, 0, size);
  return takeFailure("GetCandInfo");
}

QELRPCStatus FakeQELRPC::getTkwData(QELRPCContextRef context, uint16_t clause, uint16_t candidate, Room headword,
                                    Room explanation, Room example, Room comment) {
  FakeQELRPC::Request &r = record(*this, "GetTkwData", context);
  r.b = clause;
  r.c = candidate;
  // The rooms are emptied before the context check, so the caller finds empty texts whatever the
  // status; a known context gets 45.
  for (Room b : {headword, explanation, example, comment})
    if (!b.empty()) b[0] = 0;
  return known(*this, context) ? 45 : unknown(*this);
}

QELRPCStatus FakeQELRPC::getEndForm(QELRPCContextRef context, uint16_t clause, uint16_t candidate, Room reading,
                                    Room notation) {
  FakeQELRPC::Request &r = record(*this, "GetEndForm", context);
  r.b = clause;
  r.c = candidate;
  if (!reading.empty()) reading[0] = 0;
  if (!notation.empty()) notation[0] = 0;
  return known(*this, context) ? 45 : unknown(*this);
}

// The word is only logged, cut to these limits, and does not affect later conversions.
QELRPCStatus FakeQELRPC::registerWord(QELRPCContextRef context, uint16_t flags, Text reading, Text notation,
                                      Text partOfSpeech, Text comment) {
  FakeQELRPC::Request &r = record(*this, "RegisterWord", context);
  r.a = flags;
  r.text = text(reading, 64);
  r.text2 = text(notation, 64);
  r.text3 = text(partOfSpeech, 8);
  r.text4 = text(comment, 64);
  if (!known(*this, context)) return unknown(*this);
  return takeFailure("RegisterWord");
}

QELRPCStatus FakeQELRPC::deleteRireki(QELRPCContextRef context, Text reading, Text notation, uint16_t flags) {
  FakeQELRPC::Request &r = record(*this, "DeleteRireki", context);
  r.a = flags;
  r.text = text(reading, 100);
  r.text2 = text(notation, 100);
  return known(*this, context) ? 0 : unknown(*this);
}

QELRPCStatus FakeQELRPC::learnRireki(QELRPCContextRef context, uint16_t flags, Text reading, Text notation) {
  FakeQELRPC::Request &r = record(*this, "LearnRireki", context);
  r.a = flags;
  r.text = text(reading, 100);
  r.text2 = text(notation, 100);
  // A scripted failure applies here but not to DeleteRireki, which answers 0 on any known context.
  return known(*this, context) ? takeFailure("LearnRireki") : unknown(*this);
}

namespace {
// Copies UTF-16 units one by one, so a surrogate pair stays two units; a null string gives an
// empty text.
std::u16string cfText(CFStringRef s) {
  std::u16string out;
  if (!s) return out;
  for (CFIndex i = 0; i < CFStringGetLength(s); ++i) out += static_cast<char16_t>(CFStringGetCharacterAtIndex(s, i));
  return out;
}

CFStringRef cfString(const std::u16string &s) {
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(s.data()),
                                      static_cast<CFIndex>(s.size()));
}

// A dictionary of string keys and values; released by the caller.
CFDictionaryRef cfDictionary(const std::vector<std::pair<std::string, std::u16string>> &entries) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (const auto &[k, v] : entries) {
    CFStringRef value = cfString(v);
    CFDictionarySetValue(d, ZvCFStringMakeConstant(k.c_str()), value);
    // The dictionary's value callbacks retain the string, so the reference made here is given up.
    // If a key comes twice, the later value stays.
    CFRelease(value);
  }
  return d;
}

// Takes over the items: each is released once the array holds it, so callers must not use or
// release them afterwards. The array itself belongs to the caller.
CFArrayRef cfArray(const std::vector<CFDictionaryRef> &items) {
  CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (CFDictionaryRef d : items) {
    CFArrayAppendValue(a, d);
    CFRelease(d);
  }
  return a;
}
}  // namespace

// The key is logged but filters nothing. Neither address book request looks at down, so both
// answer after a kill as well and do not move the generation.
CFArrayRef FakeQELRPC::copyAddressBookPersons(CFStringRef key) {
  record(*this, "CopyAddressBookPersons", 0).text = cfText(key);
  if (persons.empty()) return nullptr;
  std::vector<CFDictionaryRef> items;
  for (const auto &p : persons)
    items.push_back(cfDictionary(std::vector<std::pair<std::string, std::u16string>>(p.begin(), p.end())));
  return cfArray(items);
}

CFArrayRef FakeQELRPC::copyAddressData(CFStringRef uniqueId) {
  const std::u16string id = cfText(uniqueId);
  record(*this, "CopyAddressData", 0).text = id;
  auto it = addressData.find(id);
  if (it == addressData.end()) return nullptr;
  std::vector<CFDictionaryRef> items;
  // Each property gets its own dictionary, so repeated keys and the scripted order are kept. An id
  // scripted with no properties gives an empty array, not null.
  for (const auto &[k, v] : it->second) items.push_back(cfDictionary({{"Property", ZvPlistUTF16(k)}, {"Value", v}}));
  return cfArray(items);
}
