// The exported conversion interface: engine start and end, context handles, and the calls
// that check their handle and forward to the context.
//
// Handles are (generation << 24 | slot + 1): a slot's generation rises when its context is
// destroyed, so a handle is never handed out twice in a process and a stale one names no
// context. The slot table is process-wide and guarded by a mutex; the contexts themselves
// are used by one thread at a time.
#include "qelapi.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "qelcdic.h"
#include "qelcmn.h"
#include "qelcode.h"
#include "qelconvert.h"
#include "qelenv.h"
#include "qelsharemgr.h"
#include "qelstr.h"
#include "qelyomi.h"

static_assert(sizeof(void *) == 8, "handles hold a generation above the slot number");

namespace {

constexpr uint16_t kCapacity = 200;
constexpr uint32_t kSlotBits = 24;
constexpr uint64_t kSlotMask = (1u << kSlotBits) - 1;

std::atomic<uint32_t> g_nStatus{QS_NotReady};  // the interface's status word

struct Slot {
  QConvert *context = nullptr;
  uint64_t generation = 1;
};

std::mutex &TableLock() {
  static std::mutex m;
  return m;
}
std::vector<Slot> &Table() {
  static std::vector<Slot> t;
  return t;
}

QELContext Register(QConvert *c) {
  std::lock_guard<std::mutex> lock(TableLock());
  auto &t = Table();
  size_t i = 0;
  while (i < t.size() && t[i].context) ++i;
  if (i == t.size()) {
    if (t.size() >= kSlotMask) return nullptr;
    t.emplace_back();
  }
  t[i].context = c;
  return reinterpret_cast<QELContext>(static_cast<uintptr_t>((t[i].generation << kSlotBits) | (i + 1)));
}

// The slot of a live handle, else -1 (lock held by the caller).
long Find(QELContext h) {
  const uint64_t v = reinterpret_cast<uintptr_t>(h);
  const uint64_t slot = v & kSlotMask;
  if (!slot) return -1;
  auto &t = Table();
  if (slot > t.size()) return -1;
  const Slot &s = t[slot - 1];
  return s.context && s.generation == (v >> kSlotBits) ? static_cast<long>(slot - 1) : -1;
}

uint16_t WLen(const uint16_t *s) {
  uint16_t n = 0;
  while (s && s[n] && n < 0xFFFF) ++n;
  return n;
}

QELStatus Convert(QConvert *c, uint16_t mode, const uint16_t *text, uint16_t *reading, uint16_t readingSize,
                  uint16_t *notation, uint16_t notationSize, uint8_t *clauses, uint16_t clausesSize, uint16_t *count) {
  if (!c) return QS_Failed;
  return c->TextConversion(mode, text, reading, readingSize, notation, notationSize, clauses, clausesSize, count);
}

}  // namespace

QConvert *QELContextOf(QELContext context) {
  if (!context) return nullptr;
  std::lock_guard<std::mutex> lock(TableLock());
  const long i = Find(context);
  return i < 0 ? nullptr : Table()[static_cast<size_t>(i)].context;
}

// ---- Engine and contexts

QELStatus QELInit(void) {
  if (g_nStatus != QS_NotReady) return static_cast<QELStatus>(g_nStatus);
  g_nStatus = QS_Success;
  if (MemInit()) g_nStatus = QS_Failed;
  if (StrCvtInit()) g_nStatus = QS_Failed;
  if (QDMInit()) g_nStatus = QDMGetStatus();
  return static_cast<QELStatus>(g_nStatus);
}

QELStatus QELFinish(void) {
  const QELStatus dm = QDMFinish() ? static_cast<QELStatus>(QDMGetStatus()) : QS_Success;
  const int a = StrCvtFinish();
  const int b = MemFinish();
  g_nStatus = QS_NotReady;
  return (a || b) ? QS_Failed : dm;
}

QELStatus QELGetStatus(QELContext context) {
  if (QConvert *c = QELContextOf(context)) return static_cast<QELStatus>(c->GetStatus());
  return static_cast<QELStatus>(g_nStatus);
}

QELContext QELCreateContext(void) {
  auto *c = new (std::nothrow) QConvert(kCapacity);
  if (!c) {
    g_nStatus = QS_NoMemory;
    return nullptr;
  }
  g_nStatus = c->GetStatus();
  QELContext h = Register(c);
  if (!h) {
    delete c;
    g_nStatus = QS_NoMemory;
  }
  return h;
}

QELStatus QELDestroyContext(QELContext context) {
  QConvert *c = nullptr;
  {
    std::lock_guard<std::mutex> lock(TableLock());
    const long i = Find(context);
    if (i >= 0) {
      Slot &s = Table()[static_cast<size_t>(i)];
      c = s.context;
      s.context = nullptr;
      ++s.generation;
    }
  }
  delete c;
  return QS_Success;
}

QELStatus QELSetEnvironment(QELContext context, const char *path) {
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
  if (!QELContextOf(context) || !ids || capacity <= 0) return -1;
  QDictList *list = QDMCreateDicIdList(nullptr);
  int n = 0;
  if (list) {
    const int total = QDMGetDicIdNum(list);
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
  return Convert(QELContextOf(context), mode, reading, nullptr, 0, notation, capacity, clauses, clausesCapacity,
                 count);
}

QELStatus QELTextConversionInsW(QELContext context, uint16_t mode, const QELUniChar *reading, QELUniChar *notation,
                                uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  return Convert(QELContextOf(context), static_cast<uint16_t>(mode | 0x100), reading, nullptr, 0, notation, capacity,
                 clauses, clausesCapacity, count);
}

QELStatus QELTextConversionExtW(QELContext context, uint16_t mode, const QELUniChar *reading, QELUniChar *notation,
                                uint16_t capacity, uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  if (reading && !IsWcsType(reading, WLen(reading), 0x717)) mode = static_cast<uint16_t>(mode | 0x1000);
  return Convert(c, mode, reading, nullptr, 0, notation, capacity, clauses, clausesCapacity, count);
}

QELStatus QELTextConversionSelDicW(QELContext context, uint16_t slot, const QELUniChar *reading,
                                   QELUniChar *notation, uint16_t capacity, uint8_t *clauses,
                                   uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  c->SelDS(slot);
  return Convert(c, 1, reading, nullptr, 0, notation, capacity, clauses, clausesCapacity, count);
}

QELStatus QELTextReconversionW(QELContext context, uint16_t mode, const QELUniChar *text, QELUniChar *reading,
                               uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity,
                               uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  return Convert(QELContextOf(context), static_cast<uint16_t>(mode | 0x1000), text, reading, readingCapacity,
                 notation, notationCapacity, clauses, clausesCapacity, count);
}

QELStatus QELTextReconversionInsW(QELContext context, uint16_t mode, const QELUniChar *text, QELUniChar *reading,
                                  uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity,
                                  uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  return Convert(QELContextOf(context), static_cast<uint16_t>(mode | 0x1100), text, reading, readingCapacity,
                 notation, notationCapacity, clauses, clausesCapacity, count);
}

QELStatus QELTextReconversionExtW(QELContext context, uint16_t mode, const QELUniChar *text, QELUniChar *reading,
                                  uint16_t readingCapacity, QELUniChar *notation, uint16_t notationCapacity,
                                  uint8_t *clauses, uint16_t clausesCapacity, uint16_t *count) {
  QConvert *c = QELContextOf(context);
  if (!c) return QS_Failed;
  uint16_t old = 0, off = 0;
  c->GetProperty(QELPropCorrectType, &old, 2);
  if (old) c->SetProperty(QELPropCorrectType, &off, 2);
  uint8_t codes[kCapacity] = {};
  const uint16_t n = WLen(text);
  if (!text || WcsToYms(text, static_cast<int16_t>(n), codes, kCapacity) < 1) mode = static_cast<uint16_t>(mode | 0x1000);
  const QELStatus st =
      Convert(c, mode, text, reading, readingCapacity, notation, notationCapacity, clauses, clausesCapacity, count);
  if (old) c->SetProperty(QELPropCorrectType, &old, 2);
  return st;
}

// ---- History, grammar and field files

QELStatus QELReadRirekiFile(const char *path) { return QDMReadRirekiFile(path); }
QELStatus QELWriteRirekiFile(const char *path) { return QDMWriteRirekiFile(path); }
QELStatus QELClearRireki(void) { return QDMClearRireki(); }

QELStatus QELClearRireki2(QELContext context) {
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
  return QDMDeleteRireki(reading, notation);
}

QELStatus QELDeleteRireki2(QELContext context, const QELUniChar *reading, const QELUniChar *notation) {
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

QELStatus QELLoadGramDictionary(const char *path) { return QDMLoadGramDictionary(path); }
QELStatus QELLoadBunyaDictionary(const char *path) { return QDMLoadBunyaDictionary(path); }
QELStatus QELReadBunyaFile(const char *path) { return QDMReadBunyaFile(path); }
QELStatus QELWriteBunyaFile(const char *path) { return QDMWriteBunyaFile(path); }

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
  return QELTextReconversion(context, static_cast<uint16_t>(mode | 0x100), text, reading, readingCapacity, notation,
                             notationCapacity, clauses, clausesCapacity, count);
}
