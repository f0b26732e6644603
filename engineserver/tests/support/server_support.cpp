/*
 * Supplies an engine table whose functions answer from one global State and record there what they
 * were asked, so that a server can be tested without the engine library. A test calls reset(),
 * fills in state(), gives engine() to the server and then reads the state back. Worker threads
 * reach some of these functions, so conversions and candidate information record under a mutex.
 * The rest builds and reads wire records, captures log lines through a global sink, and gives the
 * process a temporary home folder that is removed at exit.
 */
#include "server_support.h"

#include "QELProtocol.h"
#include "QELProtocolMessages.h"
#include "QELProtocolNames.h"
#include "Votra/VoFileDefaults.h"
#include "wire_bytes.h"
#include "ZvLog.h"
#include "ZvPlist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fake {

namespace {

State gState;
// Only the addresses matter: they serve as non-null opaque handles and nothing reads through them.
int gHandles[64];
// The calls the server makes from its workers (conversions, information) record under it.
std::mutex gSharedCalls;

// Candidates are numbered from 1, so 1 is cands[0]; 0 or a number past the end gives null.
const Cand *candAt(uint16_t i) { return i >= 1 && i <= gState.cands.size() ? &gState.cands[i - 1] : nullptr; }

QELStatus ok() { return 0; }
QELStatus status(QELContext) { return 0; }
QELContext create() {
  ++gState.contexts;
  // The live count picks the slot: the first context gets slot 1, and a count of 64 wraps to slot
  // 0.
  return reinterpret_cast<QELContext>(&gHandles[gState.contexts % 64]);
}
QELStatus destroy(QELContext) {
  --gState.contexts;
  return 0;
}
QELStatus setProperty(QELContext, uint16_t id, const void *value, uint16_t size) {
  uint16_t v = 0;
  // A value of another size is still recorded under its id, but as 0.
  if (size == 2) std::memcpy(&v, value, 2);
  gState.properties.emplace_back(id, v);
  return 0;
}
QELStatus setFlag(QELContext, uint16_t, uint32_t) { return 0; }
// Each handle has its own list. Mounting a name twice answers 204, and unmounting one that is not
// there answers 205, so unbalanced calls show up as statuses.
QELStatus mountAs(QELContext h, const std::string &name) {
  auto &list = gState.mounted[h];
  if (std::find(list.begin(), list.end(), name) != list.end()) return 204;
  list.push_back(name);
  return 0;
}
QELStatus unmountAs(QELContext h, const std::string &name) {
  auto &list = gState.mounted[h];
  auto it = std::find(list.begin(), list.end(), name);
  if (it == list.end()) return 205;
  list.erase(it);
  return 0;
}
QELStatus mount(QELContext h, const char *p) { return mountAs(h, p); }
// The selector becomes part of the name: "a.dic" and "a.dic@3" are separate entries and must be
// unmounted separately.
QELStatus mountSel(QELContext h, const char *p, uint16_t sel) { return mountAs(h, std::string(p) + "@" + std::to_string(sel)); }
QELStatus unmount(QELContext h, const char *p) { return unmountAs(h, p); }
QELStatus unmountSel(QELContext h, const char *p, uint16_t sel) {
  return unmountAs(h, std::string(p) + "@" + std::to_string(sel));
}
std::string units(const QELUniChar *s) {
  // A null string is recorded as "-", which keeps it distinct from an empty one.
  if (s == nullptr) return "-";
  std::u16string u;
  while (*s != 0) u.push_back(*s++);
  return ZvPlistUTF8(u);
}
QELStatus kanjiRule(QELContext, uint16_t rule, uint16_t grade, const QELUniChar *plus, const QELUniChar *minus) {
  gState.kanjiRules.push_back(std::to_string(rule) + " " + std::to_string(grade) + " " + units(plus) + " " + units(minus));
  return 0;
}
QELStatus setDateFormat(QELContext, uint16_t kind, uint16_t index, const QELUniChar *entry) {
  gState.dateFormats.push_back(std::to_string(kind) + " " + std::to_string(index) + " " + units(entry));
  return 0;
}

// Stands in for the load and read calls alike: each path is accepted and none is recorded.
QELStatus path(const char *) { return 0; }
QELStatus clearHistory() {
  ++gState.historyClears;
  return 0;
}
QELStatus writeHistory(const char *p) {
  gState.written.push_back(std::string("history:") + p);
  return gState.writeStatus;
}
QELStatus writeField(const char *p) {
  gState.written.push_back(std::string("field:") + p);
  return gState.writeStatus;
}
QELStatus saveLearning() {
  // The hook runs before the status is read, so it can still change the answer of this very call.
  if (gState.saving) gState.saving();
  return gState.learningStatus;
}

// Conversion: the reading back as one clause.
QELStatus convert(QELContext, uint16_t mode, const QELUniChar *reading, QELUniChar *notation, uint16_t capacity,
                  uint8_t *clauses, uint16_t, uint16_t *count) {
  size_t n = 0;
  while (reading[n] != 0) ++n;
  // The hook runs before the lock is taken. It may block, or call convertedSoFar(), which takes
  // the same non-recursive mutex, without a deadlock.
  if (gState.converting) gState.converting(std::u16string(reading, reading + n));
  std::lock_guard<std::mutex> guard(gSharedCalls);
  // The mode is recorded even for a conversion that fails below, whereas converted receives only
  // readings that succeed.
  gState.lastMode = mode;
  if (n == 0) return 101;
  // The closing NUL needs a unit too: a capacity of 101 takes a reading of 100 units, and one of
  // 101 answers 103.
  if (n + 1 > capacity) return 103;
  gState.converted.emplace_back(reading, reading + n);
  std::copy(reading, reading + n + 1, notation);
  // Both bytes of the single clause hold the length, so きょうと gives 4, 4.
  clauses[0] = static_cast<uint8_t>(n);
  clauses[1] = static_cast<uint8_t>(n);
  *count = 1;
  return 0;
}
QELStatus reconvert(QELContext, uint16_t, const QELUniChar *, QELUniChar *, uint16_t, QELUniChar *, uint16_t,
                    uint8_t *, uint16_t, uint16_t *) {
  return 47;
}

// Packs the candidates one after another, each closed by a NUL, with a (length, kind) byte pair
// for each. pairs must have room for two bytes per candidate written.
QELStatus writeList(QELUniChar *strings, uint16_t capacity, uint8_t *pairs, uint16_t *count) {
  size_t at = 0;
  uint16_t n = 0;
  for (const Cand &c : gState.cands) {
    // The list stops at the first text that does not fit. With a capacity of 6 and texts of 2 and
    // 3 units, the first takes 3 units, the second would need 3 + 3 + 1 = 7, and the count is 1.
    if (at + c.text.size() + 1 > capacity) break;
    std::copy(c.text.begin(), c.text.end(), strings + at);
    at += c.text.size();
    strings[at++] = 0;
    pairs[n * 2] = static_cast<uint8_t>(c.text.size());
    pairs[n * 2 + 1] = c.kind;
    ++n;
  }
  *count = n;
  // 45 means that nothing was written: there are no candidates, or the first was already too long.
  return n == 0 ? 45 : 0;
}
QELStatus candList(QELContext, uint16_t, uint16_t, QELUniChar *strings, uint16_t capacity, uint8_t *pairs, uint16_t,
                   uint16_t *count) {
  QELStatus s = writeList(strings, capacity, pairs, count);
  // A scripted failure replaces only the status; the strings and the count are filled in all the
  // same.
  return gState.listStatus != 0 ? gState.listStatus : s;
}
QELStatus candListExt(QELContext, uint16_t, const char *, QELUniChar *strings, uint16_t capacity, uint8_t *pairs,
                      uint16_t, uint16_t *count) {
  return writeList(strings, capacity, pairs, count);
}
QELStatus clauseConversion(QELContext h, uint16_t, const QELUniChar *, const QELUniChar *, QELUniChar *strings,
                           uint16_t capacity, uint8_t *pairs, uint16_t, uint16_t *count) {
  // Copied before the status check, so the list is recorded for a failing call too and survives
  // later unmounts.
  gState.mountedWhileClauseConverting = gState.mounted[h];
  if (gState.clauseStatus != 0) return gState.clauseStatus;
  return writeList(strings, capacity, pairs, count);
}
QELStatus candInfo(QELContext, uint16_t, uint16_t cand, uint16_t kind, void *buffer, uint16_t size) {
  std::lock_guard<std::mutex> guard(gSharedCalls);
  // Counted before the candidate is looked up, so requests that end in 42 or 45 are included.
  ++gState.infoCalls[kind];
  const Cand *c = candAt(cand);
  if (c == nullptr) return 42;
  switch (kind) {
    case 4:
      if (size != 4) return 42;
      std::memcpy(buffer, &c->value, 4);
      return 0;
    case 13:
      if (!c->width) return 45;
      std::memcpy(buffer, &*c->width, 2);
      return 0;
    case 14:
      if (c->constraint.empty()) return 45;
      // Copies no more than the buffer holds; a shorter constraint leaves the rest of the buffer
      // as it was.
      std::memcpy(buffer, c->constraint.data(), std::min<size_t>(size, c->constraint.size()));
      return 0;
    case 15: {
      if (c->comment.empty()) return 45;
      // One unit is kept for the NUL: a buffer of 8 bytes holds 4 units, so a comment of 5 units
      // is cut to 3. The size must be at least 2.
      size_t units = std::min<size_t>(c->comment.size(), size / 2 - 1);
      std::memcpy(buffer, c->comment.data(), units * 2);
      static_cast<QELUniChar *>(buffer)[units] = 0;
      return 0;
    }
    case 16:
      std::memcpy(buffer, &c->wordInfo, 2);
      return 0;
    case 22:
      if (!c->wordType) return 45;
      std::memcpy(buffer, &*c->wordType, 2);
      return 0;
    default:
      // Kinds that are not scripted succeed with a filler pattern, which a test can recognise in
      // the reply. Clause information uses 0xCD, so the two can be told apart.
      std::memset(buffer, 0xAB, size);
      return 0;
  }
}
QELStatus clauseInfo(QELContext, uint16_t, uint16_t, void *buffer, uint16_t size) {
  std::memset(buffer, 0xCD, size);
  return 0;
}
QELStatus tkwSize(QELContext, uint16_t, uint16_t cand, uint16_t *, uint16_t *, uint16_t *) {
  const Cand *c = candAt(cand);
  // The status alone tells whether there is a usage entry; the size outputs stay as the caller set
  // them.
  return c != nullptr && c->tkw ? 0 : 45;
}
QELStatus tkwData(QELContext, uint16_t, uint16_t, QELUniChar *, uint16_t, QELUniChar *, uint16_t, QELUniChar *,
                  uint16_t) {
  return gState.tkwStatus;
}
QELStatus fetch(QELContext, const QELUniChar *, const QELUniChar *) { return 0; }
// Notation kinds 0 to 2 are accepted, others answer 42.
QELStatus setHyoki(QELContext, uint16_t kind, uint16_t, const QELUniChar *) { return kind <= 2 ? 0 : 42; }
QELStatus select(QELContext, uint16_t, uint16_t) { return 0; }
QELStatus endForm(QELContext, uint16_t, uint16_t, QELUniChar *, uint16_t, QELUniChar *, uint16_t) { return 0; }
QELStatus removeClause(QELContext, uint16_t, uint16_t, uint16_t) { return 0; }
uint16_t goTo(QELContext, uint16_t) { return gState.goToAnswer; }
QELStatus endConversion(QELContext, uint16_t, const uint16_t *, uint16_t) { return 0; }

}  // namespace

State &state() { return gState; }

// Returns a copy made under the lock that convert holds while appending, so the caller can go
// through it while workers add more.
std::vector<std::u16string> convertedSoFar() {
  std::lock_guard<std::mutex> guard(gSharedCalls);
  return gState.converted;
}
// Also drops the hooks, the mounted lists and the context count. It takes no lock, so no server
// may be making engine calls at that moment.
void reset() { gState = State{}; }

const qel2server::QELEngineCalls &engine() {
  // Built on first use and shared afterwards. The entries not assigned below stay null; a test
  // that needs more copies the table and sets its own functions in the copy.
  static const qel2server::QELEngineCalls calls = [] {
    qel2server::QELEngineCalls c{};
    c.init = ok;
    c.finish = ok;
    c.getStatus = status;
    c.createContext = create;
    c.destroyContext = destroy;
    c.setProperty = setProperty;
    c.setDateFormat = setDateFormat;
    c.setDictionaryFlag = setFlag;
    c.mountDictionary = mount;
    c.mountDictionarySel = mountSel;
    c.unmountDictionary = unmount;
    c.unmountDictionarySel = unmountSel;
    c.setKanjiRulu = kanjiRule;
    c.loadGramDictionary = path;
    c.loadBunyaDictionary = path;
    c.readRirekiFile = path;
    c.writeRirekiFile = writeHistory;
    c.readBunyaFile = path;
    c.writeBunyaFile = writeField;
    c.clearRireki = clearHistory;
    // The three conversion calls share one function, so the state does not tell which of them the
    // server chose.
    c.textConversion = convert;
    c.textConversionExt = convert;
    c.textConversionSelDic = convert;
    c.textReconversion = reconvert;
    c.textReconversionExt = reconvert;
    c.textReconversionFetch = fetch;
    c.setHyoki = setHyoki;
    c.getClauseInfo = clauseInfo;
    c.getCandInfo = candInfo;
    c.selectCand = select;
    c.getEndForm = endForm;
    c.getTkwDataSize = tkwSize;
    c.getTkwData = tkwData;
    c.removeClause = removeClause;
    c.goToClause = goTo;
    c.endConversion = endConversion;
    c.getCandListSort = candList;
    c.getCandListExt = candListExt;
    c.clauseConversion = clauseConversion;
    c.saveLearning = saveLearning;
    return c;
  }();
  return calls;
}

}  // namespace fake

// The length decides how much of the header is written: the selector part needs 4 bytes, the
// context reference at offset 4 needs 12. Shorter lengths are allowed, which lets tests build
// truncated records; the remaining bytes are zero.
std::vector<uint8_t> Request(uint16_t selector, size_t length, uint64_t ref) {
  std::vector<uint8_t> r(length, 0);
  if (length >= 4) QELRPCInitParam(r.data(), selector);
  if (length >= 12) wire::putU64(r.data(), 4, ref);
  return r;
}

void PutText(std::vector<uint8_t> &record, size_t offset, const std::u16string &text) {
  // Writes no NUL and checks no bounds: the text ends at the zero bytes left by Request, and the
  // record must reach offset + 2 * size. Filling a field completely therefore gives a text without
  // its NUL.
  for (size_t i = 0; i < text.size(); ++i) wire::putU16(record.data(), offset + i * 2, text[i]);
}

std::vector<uint8_t> ConversionRequest(uint64_t ref, const std::u16string &reading) {
  // The mode is at 12 and the reading at 18, which leaves (420 - 18) / 2 = 201 units for the
  // reading with its NUL.
  std::vector<uint8_t> r = Request(kQELRPCSelectorTextConversion, 420, ref);
  wire::putU16(r.data(), 12, 1);
  PutText(r, 18, reading);
  return r;
}

std::u16string TextAt(const std::vector<uint8_t> &reply, size_t offset) {
  std::u16string s;
  // Ends at a NUL or at the last whole unit, so a text without a NUL is cut at the end of the
  // reply, and an offset past the end gives an empty string.
  for (size_t at = offset; at + 2 <= reply.size(); at += 2) {
    uint16_t u = wire::getU16(reply.data(), at);
    if (u == 0) break;
    s.push_back(static_cast<char16_t>(u));
  }
  return s;
}

namespace {
std::mutex gLogLock;
std::vector<std::string> gLines;
// Keeps the text of the line alone. The lock is needed because server threads may log while a test
// searches the lines.
void sink(int, const char *, const char *line) {
  std::lock_guard<std::mutex> guard(gLogLock);
  gLines.emplace_back(line);
}
}  // namespace

// The lines and the sink are global, so only one capture can be active at a time. Clearing first
// keeps lines of an earlier capture from satisfying this one.
LogCapture::LogCapture() {
  std::lock_guard<std::mutex> guard(gLogLock);
  gLines.clear();
  ZvLogSetSink(sink);
}
LogCapture::~LogCapture() { ZvLogSetSink(nullptr); }
// Matches a whole line exactly; containsPart is the one for fragments.
bool LogCapture::contains(const std::string &line) const {
  std::lock_guard<std::mutex> guard(gLogLock);
  return std::find(gLines.begin(), gLines.end(), line) != gLines.end();
}
bool LogCapture::containsPart(const std::string &text) const {
  std::lock_guard<std::mutex> guard(gLogLock);
  return std::any_of(gLines.begin(), gLines.end(),
                     [&](const std::string &line) { return line.find(text) != std::string::npos; });
}

const std::string &TestRoot() {
  // Never destroyed: the clean-up at exit still needs it.
  static const std::string *root = [] {
    char tmpl[] = "/tmp/zvserver-XXXXXX";
    // mkdtemp replaces the X characters in tmpl itself, so tmpl holds the created path afterwards.
    auto *r = new std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
    setenv("ZORIVANE2_HOME", r->c_str(), 1);
    std::string runtime = *r + "/run";
    // The XDG rules ask for a runtime folder that only its owner can access, hence 0700.
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The handler needs a plain function pointer, so the lambda captures nothing and asks
    // TestRoot() again; by then the static is set and no second folder is made.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TestRoot(), ec);
    });
    return r;
  }();
  return *root;
}

std::string MissingShippedEngineData() {
  const std::string data = VoFileDefaults::standardDataPath();
  std::error_code ec;
  // With the error_code overload, a folder that cannot be examined counts as missing data and
  // leads to a skip instead of an exception.
  if (std::filesystem::exists(data + "/grammar.gdic", ec) && std::filesystem::exists(data + "/main.dic", ec)) return {};
  return "no shipped grammar and main dictionary in " + data;
}
