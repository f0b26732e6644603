// The exported conversion interface: engine start and end, context handles, and the calls
// that check their handle and forward to the context.
//
// Handles are (generation << 24 | slot + 1): a slot's generation rises when its context is
// destroyed, so a handle is never handed out twice in a process and a stale one names no
// context. The slot table is process-wide and guarded by a mutex; the contexts themselves
// are used by one thread at a time.
#include "qelapi.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "qelcdic.h"
#include "qelresult.h"
#include "qelhinshi.h"
#include "qeldict.h"
#include "qelgi.h"
#include "qelword.h"
#include "qelrec.h"
#include "qeldm.h"
#include "qelcmn.h"
#include "qelcode.h"
#include "qelconvert.h"
#include "qelenv.h"
#include "qelsharemgr.h"
#include "qelstr.h"
#include "qelyomi.h"

// Exposes the converter through flat calls: QELCreateContext builds a QConvert and registers it,
// and later calls turn the handle back into that pointer through QELContextOf and then forward to
// it. QELInit and QELFinish bring the engine-wide parts up and down and share one status word with
// context creation. The wide text conversions meet in Convert, where the call variants differ
// mainly by bits added to the mode. Word calls reach the user dictionary through UserDic, and the
// byte forms of registering and unregistering widen their strings and reuse the wide calls.
// History, grammar and field-file calls without a handle act on engine-wide data through the QDM
// functions.
static_assert(sizeof(void *) == 8, "handles hold a generation above the slot number");

namespace {

// Serves both as the size given to a new QConvert and as the length of the code buffers in the two
// reconversion Ext calls, so changing it changes both.
constexpr uint16_t kCapacity = 200;
// The low 24 bits carry slot + 1 and the bits above carry the generation: slot 0 in generation 1
// gives 0x1000001.
constexpr uint32_t kSlotBits = 24;
constexpr uint64_t kSlotMask = (1u << kSlotBits) - 1;

// Atomic because QELGetStatus and QELCreateContext touch it without taking the init lock.
std::atomic<uint32_t> g_nStatus{QS_NotReady};  // the interface's status word

// A null context marks the slot as free. The generation outlives the context, which is why slots
// are reused but not erased from the table.
struct Slot {
  QConvert *context = nullptr;
  uint64_t generation = 1;
};

// A function-local static is built on first use, so the lock also works for callers that run
// during static initialisation.
std::mutex &TableLock() {
  static std::mutex m;
  return m;
}
// Callers hold TableLock. Appending can move the slots in memory, so a Slot reference must not be
// kept after the lock is released.
std::vector<Slot> &Table() {
  static std::vector<Slot> t;
  return t;
}

// Takes the lowest free slot, or appends one, and packs its current generation into the handle.
// Slot 2 in generation 3 gives 0x3000003; once that context is destroyed, the same slot next
// yields 0x4000003.
QELContext Register(QConvert *c) {
  std::lock_guard<std::mutex> lock(TableLock());
  auto &t = Table();
  size_t i = 0;
  while (i < t.size() && t[i].context) ++i;
  if (i == t.size()) {
    // The slot number plus one must fit in 24 bits. With 0xFFFFFF slots in use the next number
    // would be 0x1000000 and spill into the generation, so registration gives up and the caller
    // keeps ownership of the context.
    if (t.size() >= kSlotMask) return nullptr;
    t.emplace_back();
  }
  t[i].context = c;
  // The generation is a 64-bit value, so the shift does not lose its upper bits as a 32-bit shift
  // would.
  return reinterpret_cast<QELContext>(static_cast<uintptr_t>((t[i].generation << kSlotBits) | (i + 1)));
}

// The slot of a live handle, else -1 (lock held by the caller).
long Find(QELContext h) {
  // For 0x3000003 the low part gives slot number 3, index 2, and the high part gives generation 3
  // to compare with the slot.
  const uint64_t v = reinterpret_cast<uintptr_t>(h);
  const uint64_t slot = v & kSlotMask;
  // Slot numbers start at 1, so a zero low part, which a null handle has, matches nothing and
  // would otherwise index before the table.
  if (!slot) return -1;
  auto &t = Table();
  if (slot > t.size()) return -1;
  const Slot &s = t[slot - 1];
  // Both tests are needed: the null context catches a slot that is free now, and the generation
  // catches an old handle whose slot has since been given to a new context.
  return s.context && s.generation == (v >> kSlotBits) ? static_cast<long>(slot - 1) : -1;
}

// A null string has length 0. The count stops at 65535 so that the 16-bit counter cannot wrap back
// to 0 on a longer string.
uint16_t WLen(const uint16_t *s) {
  uint16_t n = 0;
  while (s && s[n] && n < 0xFFFF) ++n;
  return n;
}

// Common end of the wide text conversions. It accepts a null context and answers QS_Failed, so
// callers can pass the result of QELContextOf without testing it first.
QELStatus Convert(QConvert *c, uint16_t mode, const uint16_t *text, uint16_t *reading, uint16_t readingSize,
                  uint16_t *notation, uint16_t notationSize, uint8_t *clauses, uint16_t clausesSize, uint16_t *count) {
  if (!c) return QS_Failed;
  return c->TextConversion(mode, text, reading, readingSize, notation, notationSize, clauses, clausesSize, count);
}

}  // namespace

// The lock covers only the lookup. The returned pointer is not held in any way, so it is valid
// only until QELDestroyContext is called for the same handle.
QConvert *QELContextOf(QELContext context) {
  if (!context) return nullptr;
  std::lock_guard<std::mutex> lock(TableLock());
  const long i = Find(context);
  return i < 0 ? nullptr : Table()[static_cast<size_t>(i)].context;
}

// ---- Engine and contexts

// Start and end of the engine run one at a time: two threads starting it together create the
// engine-wide objects once.
static std::mutex &InitLock() {
  static std::mutex m;
  return m;
}

// Does its work only while the status word is QS_NotReady. A later call returns the stored status,
// including a failed one, so a failed start is not tried again until QELFinish has reset the word.
QELStatus QELInit(void) {
  std::lock_guard<std::mutex> lock(InitLock());
  if (g_nStatus != QS_NotReady) return static_cast<QELStatus>(g_nStatus);
  uint32_t st = QS_Success;
  // A non-zero return means failure. The later steps still run after one fails, and the last
  // failure decides the result: if both MemInit and QDMInit fail, the dictionary manager's status
  // is the one reported.
  if (MemInit()) st = QS_Failed;
  if (StrCvtInit()) st = QS_Failed;
  if (QDMInit()) st = QDMGetStatus();
  g_nStatus = st;  // published once the engine-wide objects exist
  return static_cast<QELStatus>(st);
}

QELStatus QELFinish(void) {
  std::lock_guard<std::mutex> lock(InitLock());
  // Shutdown runs in the reverse order of QELInit. The manager's status is fetched at once, before
  // the string conversion and memory parts are closed.
  const QELStatus dm = QDMFinish() ? static_cast<QELStatus>(QDMGetStatus()) : QS_Success;
  const int a = StrCvtFinish();
  const int b = MemFinish();
  // Reset even when a step failed, so that the next QELInit runs its steps again.
  g_nStatus = QS_NotReady;
  // A failure in the string or memory part hides the dictionary manager's status; that status is
  // returned only when both of these closed with 0.
  return (a || b) ? QS_Failed : dm;
}

// A live handle reports its own context's status. A null or stale handle does not fail here but
// falls back to the interface's status word.
QELStatus QELGetStatus(QELContext context) {
  if (QConvert *c = QELContextOf(context)) return static_cast<QELStatus>(c->GetStatus());
  return static_cast<QELStatus>(g_nStatus);
}

QELContext QELCreateContext(void) {
  // The nothrow form yields null when memory runs out, so that case becomes QS_NoMemory and does
  // not leave the interface as an exception from this allocation.
  auto *c = new (std::nothrow) QConvert(kCapacity);
  if (!c) {
    g_nStatus = QS_NoMemory;
    return nullptr;
  }
  // The new context's status replaces the interface's. A context with an unsuccessful status is
  // still registered and returned, so a non-null handle alone does not prove that the context is
  // ready.
  g_nStatus = c->GetStatus();
  QELContext h = Register(c);
  if (!h) {
    // Without a slot no handle can reach the context, so it has to be released here.
    delete c;
    g_nStatus = QS_NoMemory;
  }
  return h;
}

// Detaches the context under the lock and deletes it afterwards. A null or stale handle leaves c
// null, the delete does nothing, and the call still returns QS_Success, so destroying the same
// handle twice is harmless.
QELStatus QELDestroyContext(QELContext context) {
  QConvert *c = nullptr;
  {
    std::lock_guard<std::mutex> lock(TableLock());
    const long i = Find(context);
    if (i >= 0) {
      Slot &s = Table()[static_cast<size_t>(i)];
      c = s.context;
      s.context = nullptr;
      // Raising the generation in the same locked step as clearing the slot means that no thread
      // can see the slot free while its old handle still matches.
      ++s.generation;
    }
  }
  // Done outside the lock so that the destructor does not hold up lookups of other contexts.
  delete c;
  return QS_Success;
}

QELStatus QELSetEnvironment(QELContext context, const char *path) {
  // The forwarding calls below share this shape: a handle that names no context gives QS_Failed
  // before the arguments are looked at, and argument checks are otherwise left to the context.
  QConvert *c = QELContextOf(context);
  return c ? c->SetEnvironment(path) : QS_Failed;
}

QELStatus QELSetProperty(QELContext context, uint16_t id, const void *value, uint16_t size) {
  QConvert *c = QELContextOf(context);
  return c ? c->SetProperty(id, value, size) : QS_Failed;
}

QELStatus QELGetProperty(QELContext context, uint16_t id, void *buffer, uint16_t size) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetProperty(id, buffer, size) : QS_Failed;
}

// ---- Dictionaries

int QELGetDictionaryList(QELContext context, QDictId **ids, int capacity) {
  // -1 reports an unusable handle, array or capacity, while 0 means that there was no list or that
  // it was empty.
  if (!QELContextOf(context) || !ids || capacity <= 0) return -1;
  QDictList *list = QDMCreateDicIdList(nullptr);
  int n = 0;
  if (list) {
    const int total = QDMGetDicIdNum(list);
    // Identifiers are numbered from 0. With 5 in the list and a capacity of 3, three are stored
    // and 3 is returned, so a result equal to the capacity may mean that more exist.
    for (; n < total && n < capacity; ++n) ids[n] = QDMGetDicId(list, n);
  }
  return n;
}

QELStatus QELGetDictionaryNameW(QELContext context, QDictId *id, QELUniChar *buffer, uint16_t capacity) {
  return (QELContextOf(context) && id && buffer && capacity) ? QS_NotSupported : QS_Failed;
}

uint16_t QELGetDictionaryType(QDictId *id) { return id ? QDMGetDictionaryType(id) : 0; }

QELStatus QELMountDictionary(QELContext context, const char *path) {
  return QELMountDictionarySel(context, path, 0);
}

QELStatus QELMountDictionarySel(QELContext context, const char *path, uint16_t selector) {
  QConvert *c = QELContextOf(context);
  return (c && path) ? c->MountDictionary(path, selector) : QS_Failed;
}

QELStatus QELMountDictionaryID(QELContext context, QDictId *id) {
  QConvert *c = QELContextOf(context);
  // The identifier only supplies its path here; the mount then takes the same route as
  // QELMountDictionary, with selector 0.
  return (c && id) ? c->MountDictionary(id->GetPath(), 0) : QS_Failed;
}

QELStatus QELUnmountDictionary(QELContext context, const char *path) {
  return QELUnmountDictionarySel(context, path, 0);
}

QELStatus QELUnmountDictionarySel(QELContext context, const char *path, uint16_t selector) {
  QConvert *c = QELContextOf(context);
  return (c && path) ? c->UnmountDictionary(path, selector) : QS_Failed;
}

QELStatus QELUnmountDictionaryID(QELContext context, QDictId *id) {
  QConvert *c = QELContextOf(context);
  return (c && id) ? c->UnmountDictionary(id->GetPath(), 0) : QS_Failed;
}

int QELGetMountDictionaries(QELContext context, QDictId **ids) { return (QELContextOf(context) && ids) ? 0 : -1; }

QELStatus QELTempCloseDictionaries(QELContext context) {
  QConvert *c = QELContextOf(context);
  // A context may have no dictionary manager, and the call below would then go through a null
  // pointer.
  if (!c || !c->GetDicMgr()) return QS_Failed;
  c->GetDicMgr()->TempCloseDictionaries();
  return QS_Success;
}

QELStatus QELTempCloseUserDic(QELContext context) {
  QConvert *c = QELContextOf(context);
  if (!c || !c->GetDicMgr()) return QS_Failed;
  c->GetDicMgr()->TempCloseUdic();
  return QS_Success;
}

// ---- Key and romaji conversion

QELStatus QELKeyConversionW(QELContext context, uint16_t mode, const QELUniChar *source, QELUniChar *dest,
                            uint16_t capacity) {
  QConvert *c = QELContextOf(context);
  return c ? c->KeycodeConversion(mode, source, dest, capacity) : QS_Failed;
}

QELStatus QELRomanConversionW(QELContext context, uint16_t mode, const QELUniChar *source, QELUniChar *dest,
                              uint16_t capacity, uint8_t *steps, uint16_t stepsCapacity, uint16_t *stepCount) {
  QConvert *c = QELContextOf(context);
  return c ? c->RomanConversion(mode, source, dest, capacity, steps, stepsCapacity, stepCount) : QS_Failed;
}

// ---- Text conversion

QELStatus QELTextConversionW(QELContext context, uint16_t mode, const QELUniChar *reading, QELUniChar *notation,
                             uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  // Plain conversion returns no reading, so the reading buffer is passed as null with size 0.
  return Convert(QELContextOf(context), mode, reading, nullptr, 0, notation, capacity, clauses, clausesCapacity,
                 count);
}

QELStatus QELTextConversionInsW(QELContext context, uint16_t mode, const QELUniChar *reading, QELUniChar *notation,
                                uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  // Bit 0x100 is what sets the Ins calls apart from the plain ones: mode 1 is forwarded as 0x101.
  return Convert(QELContextOf(context), static_cast<uint16_t>(mode | 0x100), reading, nullptr, 0, notation, capacity,
                 clauses, clausesCapacity, count);
}

QELStatus QELTextConversionExtW(QELContext context, uint16_t mode, const QELUniChar *reading, QELUniChar *notation,
                                uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  // The whole text is tested against the type mask 0x717. Text that fails the test is sent on with
  // bit 0x1000, the bit the reconversion calls add, so mode 1 becomes 0x1001. A null reading skips
  // the test and keeps the caller's mode.
  if (reading && !IsWcsType(reading, WLen(reading), 0x717)) mode = static_cast<uint16_t>(mode | 0x1000);
  return Convert(c, mode, reading, nullptr, 0, notation, capacity, clauses, clausesCapacity, count);
}

QELStatus QELTextConversionSelDicW(QELContext context, uint16_t slot, const QELUniChar *reading,
                                   QELUniChar *notation, uint16_t capacity, uint8_t *clauses,
                                   uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  // The slot is selected before the conversion starts. The conversion mode is fixed at 1 because
  // this call takes a slot where its siblings take a mode.
  c->SelDS(slot);
  return Convert(c, 1, reading, nullptr, 0, notation, capacity, clauses, clausesCapacity, count);
}

QELStatus QELTextReconversionW(QELContext context, uint16_t mode, const QELUniChar *text, QELUniChar *reading,
                               uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity,
                               uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  // Bit 0x1000 selects reconversion. The input is the text here, and both a reading and a notation
  // are returned.
  return Convert(QELContextOf(context), static_cast<uint16_t>(mode | 0x1000), text, reading, readingCapacity,
                 notation, notationCapacity, clauses, clausesCapacity, count);
}

QELStatus QELTextReconversionInsW(QELContext context, uint16_t mode, const QELUniChar *text, QELUniChar *reading,
                                  uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity,
                                  uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  // 0x1100 joins the reconversion bit 0x1000 with the Ins bit 0x100.
  return Convert(QELContextOf(context), static_cast<uint16_t>(mode | 0x1100), text, reading, readingCapacity,
                 notation, notationCapacity, clauses, clausesCapacity, count);
}

// Reconverts with the correct-type property switched off for the length of the call, and adds the
// reconversion bit only when the text cannot be encoded as reading codes.
QELStatus QELTextReconversionExtW(QELContext context, uint16_t mode, const QELUniChar *text, QELUniChar *reading,
                                  uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity,
                                  uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  uint16_t old = 0, off = 0;
  // old starts at 0, so if GetProperty stores nothing the property is neither switched off nor
  // written back.
  c->GetProperty(QELPropCorrectType, &old, 2);
  // From here to the restoring call there must be no early return, or the context would keep the
  // property at 0 for later conversions.
  if (old) c->SetProperty(QELPropCorrectType, &off, 2);
  uint8_t codes[kCapacity] = {};
  const uint16_t n = WLen(text);
  // Only the result of WcsToYms matters; the codes are thrown away. A result below 1, or a null
  // text, adds 0x1000, while text that encodes goes through with the caller's mode unchanged.
  if (!text || WcsToYms(text, static_cast<int16_t>(n), codes, kCapacity) < 1) mode = static_cast<uint16_t>(mode | 0x1000);
  const QELStatus st =
      Convert(c, mode, text, reading, readingCapacity, notation, notationCapacity, clauses, clausesCapacity, count);
  // Restored before the status is returned, whether or not the conversion succeeded.
  if (old) c->SetProperty(QELPropCorrectType, &old, 2);
  return st;
}

// ---- Candidate lists and clauses

QELStatus QELGetCandListW(QELContext context, uint16_t clause, QELUniChar *cands, uint16_t capacity, uint8_t *pairs,
                          uint16_t pairsCapacity, uint16_t *count) {
  // The unsorted request is simply sort kind 0.
  return QELGetCandListSortW(context, clause, 0, cands, capacity, pairs, pairsCapacity, count);
}

QELStatus QELGetCandListSortW(QELContext context, uint16_t clause, uint16_t sortKind, QELUniChar *cands,
                              uint16_t capacity, uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetCandList(clause, sortKind, cands, capacity, pairs, pairsCapacity, count, nullptr) : QS_Failed;
}

QELStatus QELGetCandListExtW(QELContext context, uint16_t clause, const char *path, QELUniChar *cands,
                             uint16_t capacity, uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  // The Ext form adds a path to the request and fixes the sort kind at 0; the Sort form passes a
  // null path instead.
  return c ? c->GetCandList(clause, 0, cands, capacity, pairs, pairsCapacity, count, path) : QS_Failed;
}

QELStatus QELClauseConversionW(QELContext context, uint16_t kind, const QELUniChar *reading,
                               const QELUniChar *notation, QELUniChar *cands, uint16_t capacity, uint8_t *pairs,
                               uint16_t pairsCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  return c ? c->ClauseConversion(kind, reading, notation, cands, capacity, pairs, pairsCapacity, count) : QS_Failed;
}

QELStatus QELGetYomiW(QELContext context, uint16_t clause, QELUniChar *buffer, uint16_t capacity) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetYomi(clause, buffer, capacity) : QS_Failed;
}

QELStatus QELGetHyokiW(QELContext context, uint16_t clause, uint16_t cand, QELUniChar *buffer, uint16_t capacity) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetHyoki(clause, cand, buffer, capacity) : QS_Failed;
}

QELStatus QELSetHyokiW(QELContext context, uint16_t how, uint16_t clause, const QELUniChar *notation) {
  QConvert *c = QELContextOf(context);
  return c ? c->SetHyoki(how, clause, notation) : QS_Failed;
}

QELStatus QELGetClauseInfo(QELContext context, uint16_t clause, uint16_t type, void *buffer, uint16_t size) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetClauseInfo(clause, type, buffer, size) : QS_Failed;
}

QELStatus QELGetCandInfo(QELContext context, uint16_t clause, uint16_t cand, uint16_t type, void *buffer,
                         uint16_t size) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetCandInfo(clause, cand, type, buffer, size) : QS_Failed;
}

QELStatus QELSelectCand(QELContext context, uint16_t clause, uint16_t cand) {
  QConvert *c = QELContextOf(context);
  return c ? c->SelectCand(clause, cand) : QS_Failed;
}

uint16_t QELGoToClause(QELContext context, uint16_t clause) {
  QConvert *c = QELContextOf(context);
  return c ? c->GoToClause(clause) : 0;
}

// Takes the stem of a clause or of one of its candidates, works out a part-of-speech code for it,
// and lets QChangeEndForm build the ending. The work is done in local buffers, so the caller's
// buffers are written only on success.
QELStatus QELGetEndForm(QELContext context, uint16_t clause, uint16_t cand, QELUniChar *reading,
                        uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  QResultStr *res = c->GetResultStr();
  // Clause numbers start at 1. Candidate 0 stands for the clause's own record; any other number
  // refers to the candidate list, which belongs to one clause at a time, so the clause must be the
  // one GetCandCls reports.
  if (!res || !clause || (cand && clause != c->GetCandCls()) || !reading || !notation) return QS_BadArgument;
  QClsInf rec;
  if (res->GetClsInf(clause, rec) != QS_Success) return QS_BadArgument;
  QCandInf src;
  if (cand) {
    if (res->GetCandInf(cand, src) != QS_Success) return QS_BadArgument;
  } else {
    // Copying the clause record into src lets the rest of the method treat both cases alike.
    src.Copy(rec);
  }
  const QJriInf &j = src.m_Jri;
  // For classes 'B' to 'F' the lengths are taken from m_Main, for the other classes from the whole
  // of j.
  const bool mainOnly = j.m_nClass >= 'B' && j.m_nClass <= 'F';
  // The lengths are cut to those of the texts they will index, so the copies below do not run past
  // the recorded reading or notation.
  const uint16_t yl = std::min<uint16_t>(mainOnly ? j.m_Main.m_nYomiLen : j.m_nYomiLen, rec.m_nYomiLen);
  const uint16_t hl = std::min<uint16_t>(mainOnly ? j.m_Main.m_nHyokiLen : j.m_nHyokiLen, src.m_nHyokiLen);
  // The stem, an ending of at most 2 units and the terminator must fit.
  if (readingCapacity < yl + 3 || notationCapacity < hl + 3 || yl > 64 || hl > 64) return QS_BadArgument;
  uint16_t code = j.m_nHinshi;
  // Codes 205 to 209 are not passed on as they are but refined by the first m_aGI byte; other
  // codes go straight to QChangeEndForm.
  if (code >= 205 && code <= 209) {
    // The top bit is masked off before the comparison, so 0xAB counts as 43. With no bytes the
    // value is 0, which ends in the default code 228.
    const uint8_t g = src.m_nGiLen ? static_cast<uint8_t>(src.m_aGI[0] & 0x7F) : 0;
    // The empty branch is deliberate: values 36 to 42 keep the code already found and must not
    // fall into the default below.
    if (g >= 36 && g <= 42) {
    } else if (g == 43) {
      code = 290;
    } else if (g >= 44 && g <= 46) {
      // 44, 45 and 46 map to 182, 183 and 184.
      code = static_cast<uint16_t>(182 + g - 44);
    } else if (g == 51 || g == 52) {
      // 51 maps to 230 and 52 to 231.
      code = static_cast<uint16_t>(230 + g - 51);
    } else {
      code = 228;
    }
  }
  // Zero filling supplies the terminators, since the copies below bring over only the stem units.
  uint16_t stemY[QRES_MAXTEXT + 1] = {}, stemH[QRES_MAXTEXT + 1] = {};
  // The reading comes from the clause record even when a candidate was chosen; only the notation
  // differs between candidates.
  std::memcpy(stemY, rec.m_szYomi, yl * sizeof(uint16_t));
  std::memcpy(stemH, src.m_szHyoki, hl * sizeof(uint16_t));
  uint16_t outY[QRES_MAXTEXT + 1] = {}, outH[QRES_MAXTEXT + 1] = {};
  const QELStatus st = QChangeEndForm(stemY, stemH, code, outY, outH, nullptr);
  if (st != QS_Success) return st;
  const uint16_t ny = WLen(outY), nh = WLen(outH);
  // The capacity is tested again with the real lengths, because the earlier test only assumed the
  // size of the ending. Equality is refused too, as it would leave no room for the terminator.
  if (ny >= readingCapacity || nh >= notationCapacity) return QS_BadArgument;
  // The extra unit copies the terminator.
  std::memcpy(reading, outY, (ny + 1) * sizeof(uint16_t));
  std::memcpy(notation, outH, (nh + 1) * sizeof(uint16_t));
  return QS_Success;
}

QELStatus QELGetTkwDataSize(QELContext context, uint16_t clause, uint16_t cand, uint16_t *notationLength,
                            uint16_t *meaningLength, uint16_t *exampleLength) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetTkwDataSize(clause, cand, notationLength, meaningLength, exampleLength) : QS_Failed;
}

QELStatus QELGetTkwData(QELContext context, uint16_t clause, uint16_t cand, QELUniChar *notation,
                        uint16_t notationCapacity, QELUniChar *meaning, uint16_t meaningCapacity, QELUniChar *example,
                        uint16_t exampleCapacity) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetTkwData(clause, cand, notation, notationCapacity, meaning, meaningCapacity, example,
                           exampleCapacity)
           : QS_Failed;
}

QELStatus QELSearchTkwData(QELContext context, uint16_t clause, uint16_t cand, QTkwOut *result) {
  QConvert *c = QELContextOf(context);
  return c ? c->SearchTkwData(clause, cand, result) : QS_Failed;
}

QELStatus QELDeleteTkwData(QELContext context, QTkwOut *result) {
  QConvert *c = QELContextOf(context);
  return c ? c->DeleteTkwData(result) : QS_Failed;
}

// ---- Kanji grade and rules

uint16_t QELGetKanjiGakunen(QELContext context, const QELUniChar *text, uint16_t *result) {
  QConvert *c = QELContextOf(context);
  // The result is a number and not a status, so a handle that names no context gives 0.
  return c ? c->GetKanjiGakunen(text, result) : 0;
}

uint16_t QELGetKanjiRule(QELContext context, const QELUniChar *text, uint16_t *result) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetKanjiRule(text, result) : 0;
}

QELStatus QELSetKanjiRulu(QELContext context, uint16_t rule, uint16_t grade, const QELUniChar *added,
                          const QELUniChar *removed) {
  QConvert *c = QELContextOf(context);
  return c ? c->SetKanjiRulu(rule, grade, added, removed) : QS_Failed;
}

// ---- Words of the context's user dictionary
//
// These sit here rather than in the conversion core because they work through the
// dictionary-manager interface, which stands above it.

namespace {

// Folds three cases into null: no context, no dictionary manager and no user dictionary. Callers
// that must tell a bad handle from a missing dictionary test the context themselves first.
QDictionary *UserDic(QConvert *c) { return (c && c->GetDicMgr()) ? c->GetDicMgr()->GetUserDic() : nullptr; }

// Exact comparison that returns at the first difference, so it does not read past the end of a
// shorter text. The last test rejects a text that merely begins with b. A null text equals
// nothing.
bool SameText(const uint16_t *a, const char16_t *b) {
  if (!a) return false;
  size_t i = 0;
  for (; b[i]; ++i)
    if (a[i] != b[i]) return false;
  return a[i] == 0;
}

}  // namespace

QELStatus QELRegisterWordW(QELContext context, uint16_t flags, const QELUniChar *reading, const QELUniChar *notation,
                           const QELUniChar *hinshi) {
  return QELRegisterWord2W(context, flags, reading, notation, hinshi, nullptr);
}

// Stores the word and then, unless the entry is itself a suppression, removes a suppression entry
// for the same reading and notation, so that a word registered again is not left suppressed.
QELStatus QELRegisterWord2W(QELContext context, uint16_t flags, const QELUniChar *reading,
                            const QELUniChar *notation, const QELUniChar *hinshi, const QELUniChar *comment) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  QDictionary *u = UserDic(c);
  if (!u) return QS_NoDictionary;
  // A reading cannot start with a mark, comma or full stop, nor hold a comma or full stop.
  if (reading && reading[0]) {
    // 0xE000 is 0xC000 plus 0x2000. The extra bit is the mark test, which applies to the first
    // unit only; the loop below uses 0xC000 and so accepts marks later in the reading.
    if (GetWcType(reading[0]) & 0xE000) return QS_NoReading;
    for (uint16_t i = 1; i < 64 && reading[i]; ++i)
      if (GetWcType(reading[i]) & 0xC000) return QS_NoReading;
  }
  const QELStatus st = QDMRegisterWord2(u, flags, reading, notation, hinshi, comment);
  // A duplicate goes on, because a suppression entry for the same word may still have to be
  // lifted.
  if (st != QS_Success && st != QS_Duplicate) return st;
  // An entry is a suppression when flags is exactly 8, or when bit 4 is set and the part of speech
  // is the suppression-word name. It returns early, since the lifting step would work against what
  // was just stored.
  const bool suppression = flags == 8 || ((flags & 4) && SameText(hinshi, u"抑制語"));
  if (suppression) return st;
  static const uint16_t kNoun[] = {0x540D, 0x8A5E, 0};  // 名詞
  // The suppression entry is looked for with flag 8 under the noun name, whatever part of speech
  // the caller gave.
  const QELStatus lifted = QDMUnregisterWord(u, 8, reading, notation, kNoun);
  // A duplicate whose suppression was lifted changed the dictionary and counts as success; one
  // with nothing to lift stays a duplicate. For a new word the outcome of the lifting is ignored,
  // as there is often nothing to lift.
  if (st == QS_Duplicate) return lifted == QS_Success ? QS_Success : QS_Duplicate;
  return QS_Success;
}

QELStatus QELUnregisterWordW(QELContext context, uint16_t flags, const QELUniChar *reading,
                             const QELUniChar *notation, const QELUniChar *hinshi) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  QDictionary *u = UserDic(c);
  return u ? QDMUnregisterWord(u, flags, reading, notation, hinshi) : QS_NoDictionary;
}

int QELCountWord(QELContext context, uint16_t flags) {
  QConvert *c = QELContextOf(context);
  QUserDic *u = (c && c->GetDicMgr()) ? c->GetDicMgr()->GetUserDic() : nullptr;
  // -1 means that there is no context or user dictionary, which keeps it apart from a count of 0.
  return u ? static_cast<int>(u->CountWord(flags)) : -1;
}

QRecList *QELFindWordW(QELContext context, uint16_t flags, QELUniChar *reading) {
  QDictionary *u = UserDic(QELContextOf(context));
  // Null covers a bad handle and a missing user dictionary as well as whatever the search itself
  // reports as null.
  return u ? QDMFindWordW(u, flags, reading) : nullptr;
}

QRecList *QELNextWordW(QELContext context, uint16_t flags, QELUniChar *reading) {
  QDictionary *u = UserDic(QELContextOf(context));
  return u ? QDMNextWordW(u, flags, reading) : nullptr;
}

QRecList *QELPrevWordW(QELContext context, uint16_t flags, QELUniChar *reading) {
  QDictionary *u = UserDic(QELContextOf(context));
  return u ? QDMPrevWordW(u, flags, reading) : nullptr;
}

namespace {

// The first main-dictionary record of the reading with this notation and part-of-speech
// code, through found (the caller deletes *list); 212 none, else a record read status.
QELStatus FindMainWord(QMainDic *dic, const uint16_t *reading, const uint16_t *notation, uint16_t code,
                       QRecList **list, QRecord **found) {
  *found = nullptr;
  *list = dic->FindRecords(1, reading);
  // The list may exist and still be empty, so the caller has to delete it after a failure as well.
  if (!*list || !(*list)->GetCount()) return QS_NotFound;
  const uint16_t nl = WLen(notation);
  // Records are numbered from 1, so the upper bound is included.
  for (uint32_t i = 1; i <= (*list)->GetCount(); ++i) {
    QRecord *r = (*list)->GetRecord(static_cast<int>(i));
    if (!r) continue;
    uint16_t h[QRES_MAXTEXT + 2] = {};
    QELStatus st = r->GetRecInfo(QRI_Hyoki, h, QRES_MAXTEXT + 2);
    // A record without a notation cannot match and is passed over, while another read error ends
    // the search and is returned.
    if (st == QS_NoData) continue;
    if (st != QS_Success) return st;
    // Comparing lengths first keeps a notation that only begins with the wanted text from
    // matching.
    if (WLen(h) != nl || std::memcmp(h, notation, nl * sizeof(uint16_t))) continue;
    uint8_t gi[QRES_MAXGI] = {};
    uint16_t gl = 0;
    // An unreadable length counts as no grammar bytes, and the code is then worked out from an
    // empty sequence.
    if (r->GetRecInfo(QRI_GrmLen, &gl, 2) != QS_Success) gl = 0;
    // Cut to the size of gi, because the length comes from the record and is used below to read
    // that buffer.
    gl = std::min<uint16_t>(gl, QRES_MAXGI);
    if (gl && (st = r->GetRecInfo(QRI_Grm, gi, QRES_MAXGI)) != QS_Success) return st;
    // Words can share reading and notation and differ in part of speech; such a record is skipped
    // and the search goes on.
    if (QGiToHcode(gi, gl, nullptr) != code) continue;
    *found = r;
    // The record is reached through the list, so the caller must finish with it before deleting
    // the list.
    return QS_Success;
  }
  return QS_NotFound;
}

}  // namespace

// Links two words of the main dictionary: it finds the context word to get its id, then finds the
// word itself and adds to it the relation bits together with that id. Both words must already
// exist there.
QELStatus QELRegisterYorei(QELContext context, const QELUniChar *reading, const QELUniChar *notation,
                           const QELUniChar *hinshi, const QELUniChar *contextReading,
                           const QELUniChar *contextNotation, const QELUniChar *contextHinshi,
                           const QELUniChar *relation) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  if (!reading || !notation || !hinshi || !contextReading || !contextNotation || !contextHinshi || !relation)
    return QS_BadArgument;
  // No bits means that the relation text named nothing usable, so the call stops before any
  // lookup.
  const uint32_t bits = QYorStrToConInf(relation);
  if (!bits) return QS_BadArgument;
  QDicMgr *dm = c->GetDicMgr();
  QMainDic *m = dm ? dm->GetMainDic() : nullptr;
  if (!m) return QS_NoDictionary;
  uint16_t sub = 0;
  // The code is derived from the part-of-speech name together with the reading and notation; 0
  // means that none fits. sub has to be supplied but is not used here.
  const uint16_t ctxCode = QWordStrToCodeSys(contextReading, contextNotation, contextHinshi, &sub);
  if (!ctxCode) return QS_BadPartOfSpeech;
  QRecList *list = nullptr;
  QRecord *r = nullptr;
  QELStatus st = FindMainWord(m, contextReading, contextNotation, ctxCode, &list, &r);
  // The id is copied out now because the record must not be touched once its list is deleted.
  const uint32_t partner = r ? r->GetWordId() : 0;
  // Deleted before the status is tested, so the failing path releases the list too; deleting null
  // does nothing.
  delete list;
  if (st != QS_Success) return st;
  const uint16_t code = QWordStrToCodeSys(reading, notation, hinshi, &sub);
  if (!code) return QS_BadPartOfSpeech;
  // FindMainWord overwrites both list and r before reading them, so the values left over from the
  // first search are not used.
  if ((st = FindMainWord(m, reading, notation, code, &list, &r)) == QS_Success) {
    QWord word(r);
    st = dm->AddYorei(&word, bits, partner, 0, 0);
  }
  // Comes after AddYorei because the word was built from a record of this list.
  delete list;
  return st;
}

QELStatus QELUnregisterYorei(QELContext context) {
  return QELContextOf(context) ? QS_NotImplemented : QS_Failed;
}

// ---- History, grammar and field files

QELStatus QELReadRirekiFile(const char *path) { return QDMReadRirekiFile(path); }
QELStatus QELWriteRirekiFile(const char *path) { return QDMWriteRirekiFile(path); }
QELStatus QELSaveRirekiFile(const char *path) { return QDMSaveRirekiFile(path); }
QELStatus QELClearRireki(void) { return QDMClearRireki(); }

QELStatus QELClearRireki2(QELContext context) {
  // The shared history is cleared before the handle is looked up, so it is emptied even when the
  // call then returns QS_Failed for a bad handle.
  QDMClearRireki();
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  c->ClearRirekiLocal();
  return QS_Success;
}

QELStatus QELClearRirekiLocal(QELContext context) {
  QConvert *c = QELContextOf(context);
  return c ? c->ClearRirekiLocal() : QS_Failed;
}

QELStatus QELDeleteRireki(const QELUniChar *reading, const QELUniChar *notation, void *) {
  // The unnamed third argument is accepted but has no effect.
  return QDMDeleteRireki(reading, notation);
}

QELStatus QELDeleteRireki2(QELContext context, const QELUniChar *reading, const QELUniChar *notation) {
  // The deletion is tried in the shared history and in the context's own, whatever the first one
  // returned. Success in the context's history wins; otherwise the shared result is returned, also
  // when the handle is bad.
  const QELStatus global = QDMDeleteRireki(reading, notation);
  QConvert *c = QELContextOf(context);
  if (c && c->DeleteRirekiLocal(reading, notation) == QS_Success) return QS_Success;
  return global;
}

QELStatus QELDeleteRirekiLocal(QELContext context, const QELUniChar *reading, const QELUniChar *notation) {
  QConvert *c = QELContextOf(context);
  return c ? c->DeleteRirekiLocal(reading, notation) : QS_Failed;
}

QELStatus QELCountRireki(uint16_t *used, uint16_t *capacity) {
  // QDMCountRireki works with signed counters, so locals stand between it and the unsigned
  // interface. They start at 0 and let either output pointer be null.
  int16_t u = 0, c = 0;
  const QELStatus st = QDMCountRireki(&u, &c);
  if (used) *used = static_cast<uint16_t>(u);
  if (capacity) *capacity = static_cast<uint16_t>(c);
  return st;
}

QELStatus QELCountRirekiLocal(QELContext context, uint16_t *used, uint16_t *capacity) {
  QConvert *c = QELContextOf(context);
  return c ? c->CountRirekiLocal(used, capacity) : QS_Failed;
}

// This call and the file calls after it take no handle: they act on data shared by all contexts.
QELStatus QELLoadGramDictionary(const char *path) { return QDMLoadGramDictionary(path); }
QELStatus QELLoadBunyaDictionary(const char *path) { return QDMLoadBunyaDictionary(path); }
QELStatus QELReadBunyaFile(const char *path) { return QDMReadBunyaFile(path); }
QELStatus QELWriteBunyaFile(const char *path) { return QDMWriteBunyaFile(path); }
QELStatus QELSaveBunyaFile(const char *path) { return QDMSaveBunyaFile(path); }
QELStatus QELSaveLearning(void) { return QDMSaveLearning(); }

// ---- Date formats and flags

QELStatus QELSetDateFormat(QELContext context, uint16_t kind, uint16_t index, const QELUniChar *entry) {
  QConvert *c = QELContextOf(context);
  return c ? c->SetDateFormat(kind, index, entry) : QS_Failed;
}

QELStatus QELSetDictionaryFlag(QELContext context, uint16_t id, uint32_t value) {
  QConvert *c = QELContextOf(context);
  return c ? c->SetDictionaryFlag(id, value) : QS_Failed;
}

// ---- Byte-string twins

QELStatus QELKeyConversion(QELContext context, uint16_t mode, const char *source, char *dest, uint16_t capacity) {
  QConvert *c = QELContextOf(context);
  // The byte forms call the same context methods as the wide ones; the char arguments select the
  // byte overloads.
  return c ? c->KeycodeConversion(mode, source, dest, capacity) : QS_Failed;
}

QELStatus QELRomanConversion(QELContext context, uint16_t mode, const char *source, char *dest, uint16_t capacity,
                             uint8_t *steps, uint16_t stepsCapacity, uint16_t *stepCount) {
  QConvert *c = QELContextOf(context);
  return c ? c->RomanConversion(mode, source, dest, capacity, steps, stepsCapacity, stepCount) : QS_Failed;
}

QELStatus QELTextConversion(QELContext context, uint16_t mode, const char *reading, char *notation,
                            uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  return c ? c->TextConversion(mode, reading, nullptr, 0, notation, capacity, clauses, clausesCapacity, count)
           : QS_Failed;
}

QELStatus QELTextConversionIns(QELContext context, uint16_t mode, const char *reading, char *notation,
                               uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  return QELTextConversion(context, static_cast<uint16_t>(mode | 0x100), reading, notation, capacity, clauses,
                           clausesCapacity, count);
}

QELStatus QELTextConversionSelDic(QELContext context, uint16_t slot, const char *reading, char *notation,
                                  uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  // As in the wide form, the slot is selected first and the mode is fixed at 1.
  c->SelDS(slot);
  return c->TextConversion(1, reading, nullptr, 0, notation, capacity, clauses, clausesCapacity, count);
}

QELStatus QELTextReconversion(QELContext context, uint16_t mode, const char *text, char *reading,
                              uint16_t readingCapacity, char *notation, uint16_t notationCapacity, uint8_t *clauses,
                              uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  return c ? c->TextConversion(static_cast<uint16_t>(mode | 0x1000), text, reading, readingCapacity, notation,
                               notationCapacity, clauses, clausesCapacity, count)
           : QS_Failed;
}

QELStatus QELTextReconversionIns(QELContext context, uint16_t mode, const char *text, char *reading,
                                 uint16_t readingCapacity, char *notation, uint16_t notationCapacity, uint8_t *clauses,
                                 uint16_t clausesCapacity, uint16_t *count) {
  // Adds only 0x100, since QELTextReconversion adds 0x1000 itself; together they give the 0x1100
  // of the wide form.
  return QELTextReconversion(context, static_cast<uint16_t>(mode | 0x100), text, reading, readingCapacity, notation,
                             notationCapacity, clauses, clausesCapacity, count);
}

QELStatus QELGetCandList(QELContext context, uint16_t clause, char *cands, uint16_t capacity, uint8_t *pairs,
                         uint16_t pairsCapacity, uint16_t *count) {
  return QELGetCandListSort(context, clause, 0, cands, capacity, pairs, pairsCapacity, count);
}

QELStatus QELGetCandListSort(QELContext context, uint16_t clause, uint16_t sortKind, char *cands, uint16_t capacity,
                             uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetCandList(clause, sortKind, cands, capacity, pairs, pairsCapacity, count, nullptr) : QS_Failed;
}

QELStatus QELGetCandListExt(QELContext context, uint16_t clause, const char *path, char *cands, uint16_t capacity,
                            uint8_t *pairs, uint16_t pairsCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetCandList(clause, 0, cands, capacity, pairs, pairsCapacity, count, path) : QS_Failed;
}

QELStatus QELClauseConversion(QELContext context, uint16_t kind, const char *reading, const char *notation,
                              char *cands, uint16_t capacity, uint8_t *pairs, uint16_t pairsCapacity,
                              uint16_t *count) {
  QConvert *c = QELContextOf(context);
  return c ? c->ClauseConversion(kind, reading, notation, cands, capacity, pairs, pairsCapacity, count) : QS_Failed;
}

QELStatus QELGetYomi(QELContext context, uint16_t clause, char *buffer, uint16_t capacity) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetYomi(clause, buffer, capacity) : QS_Failed;
}

QELStatus QELGetHyoki(QELContext context, uint16_t clause, uint16_t cand, char *buffer, uint16_t capacity) {
  QConvert *c = QELContextOf(context);
  return c ? c->GetHyoki(clause, cand, buffer, capacity) : QS_Failed;
}

QELStatus QELSetHyoki(QELContext context, uint16_t how, uint16_t clause, const char *notation) {
  QConvert *c = QELContextOf(context);
  return c ? c->SetHyoki(how, clause, notation) : QS_Failed;
}

namespace {

// Word arguments of the byte forms: reading and notation in 65 units, the part of speech in
// 9, a non-empty comment in 65; false when one does not convert.
struct WordArgs {
  // Each array is zero filled and has one unit more than the size passed to ByteToUnits, so the
  // last unit stays 0 and ends the text.
  uint16_t reading[65] = {}, notation[65] = {}, hinshi[9] = {}, comment[65] = {};
  bool Take(const QConvert &c, const char *r, const char *n, const char *h, const char *cm) {
    if (c.ByteToUnits(r, reading, 64) <= 0 || c.ByteToUnits(n, notation, 64) <= 0 ||
        c.ByteToUnits(h, hinshi, 8) <= 0)
      return false;
    // A null or empty comment is accepted and leaves the array empty; a comment that is present
    // must convert, or the whole set is refused.
    return !cm || !cm[0] || c.ByteToUnits(cm, comment, 64) > 0;
  }
};

}  // namespace

QELStatus QELRegisterWord(QELContext context, uint16_t flags, const char *reading, const char *notation,
                          const char *hinshi) {
  return QELRegisterWord2(context, flags, reading, notation, hinshi, nullptr);
}

QELStatus QELRegisterWord2(QELContext context, uint16_t flags, const char *reading, const char *notation,
                           const char *hinshi, const char *comment) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  if (!reading || !notation || !hinshi) return QS_BadArgument;
  WordArgs a;
  // A text that does not convert gives QS_Failed, while a null one has already given
  // QS_BadArgument above.
  if (!a.Take(*c, reading, notation, hinshi, comment)) return QS_Failed;
  // An empty comment is passed as null, the same value the wide call without a comment uses. The
  // reading check and the lifting of suppressions then happen in the wide form.
  return QELRegisterWord2W(context, flags, a.reading, a.notation, a.hinshi, a.comment[0] ? a.comment : nullptr);
}

QELStatus QELUnregisterWord(QELContext context, uint16_t flags, const char *reading, const char *notation,
                            const char *hinshi) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  if (!reading || !notation || !hinshi) return QS_BadArgument;
  WordArgs a;
  if (!a.Take(*c, reading, notation, hinshi, nullptr)) return QS_Failed;
  return QELUnregisterWordW(context, flags, a.reading, a.notation, a.hinshi);
}

QRecList *QELFindWord(QELContext context, uint16_t flags, uint8_t *reading) {
  QDictionary *u = UserDic(QELContextOf(context));
  // The search passes the caller's bytes on unconverted to the byte variant of the manager call,
  // so WordArgs and its length limits do not apply.
  return u ? QDMFindWordA(u, flags, reading) : nullptr;
}

QRecList *QELNextWord(QELContext context, uint16_t flags, uint8_t *reading) {
  QDictionary *u = UserDic(QELContextOf(context));
  return u ? QDMNextWordA(u, flags, reading) : nullptr;
}

QRecList *QELPrevWord(QELContext context, uint16_t flags, uint8_t *reading) {
  QDictionary *u = UserDic(QELContextOf(context));
  return u ? QDMPrevWordA(u, flags, reading) : nullptr;
}

QELStatus QELTextConversionExt(QELContext context, uint16_t mode, const char *reading, char *notation,
                               uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  // The byte form tests the text as Shift_JIS.
  if (reading && !IsMbsType(reinterpret_cast<const uint8_t *>(reading), static_cast<int>(std::strlen(reading)), 0x717))
    mode = static_cast<uint16_t>(mode | 0x1000);
  // The mode now carries 0x1000 if the type test failed, as in the wide form, and no reading is
  // returned.
  return c->TextConversion(mode, reading, nullptr, 0, notation, capacity, clauses, clausesCapacity, count);
}

QELStatus QELTextReconversionExt(QELContext context, uint16_t mode, const char *text, char *reading,
                                 uint16_t readingCapacity, char *notation, uint16_t notationCapacity, uint8_t *clauses,
                                 uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  uint16_t old = 0, off = 0;
  c->GetProperty(QELPropCorrectType, &old, 2);
  // As in the wide form, the property stays off until the restoring call below, so nothing in
  // between may return.
  if (old) c->SetProperty(QELPropCorrectType, &off, 2);
  uint8_t codes[kCapacity] = {};
  const size_t n = text ? std::strlen(text) : 0;
  // The length parameter is a signed 16-bit value. The cut at 32767 matters because a length of
  // 40000 would turn into -25536.
  if (!text || MbsToYms(reinterpret_cast<const uint8_t *>(text), static_cast<int16_t>(std::min<size_t>(n, 0x7FFF)),
                        codes, kCapacity) < 1)
    mode = static_cast<uint16_t>(mode | 0x1000);
  const QELStatus st = c->TextConversion(mode, text, reading, readingCapacity, notation, notationCapacity, clauses,
                                         clausesCapacity, count);
  // The saved value goes back before returning, on success and on failure alike.
  if (old) c->SetProperty(QELPropCorrectType, &old, 2);
  return st;
}
