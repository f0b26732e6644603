// Engine base: root classes, node tree, memory and clock.
#include "qelcmn.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZvLog.h"

// ---------------------------------------------------------------------------------------
// Assertions

void QAssertFailed(const char *expr, const char *func, const char *file) {
  ZvLog(ZvLogError, "QEL", "assertion \"%s\" failed in %s (%s)", expr, func, file);
  std::abort();
}

#define TREE_ASSERT(cond, func) ((cond) ? (void)0 : QAssertFailed(#cond, func, "qelcmn"))

// ---------------------------------------------------------------------------------------
// Tree

QCTree::QCTree(int n) : QCStatus(QS_NotReady) {
  if (n > 0) {
    // Not cleared: a node is cleared as it is handed out.
    m_pPool = static_cast<QCNode *>(std::malloc(sizeof(QCNode) * static_cast<size_t>(n)));
    if (!m_pPool) {
      m_nStatus = QS_NoMemory;
      return;
    }
    m_nPoolSize = static_cast<uint32_t>(n);
  }
  m_nStatus = QS_Success;
}

QCTree::~QCTree() { std::free(m_pPool); }

uint32_t QCTree::GetCount(const QCNode *parent) const {
  uint32_t count = 0;
  for (const QCNode *p = FirstChild(parent); p; p = p->m_pNext) ++count;
  return count;
}

QCObject *QCTree::GetHead(QCNode *parent) const {
  QCNode *pNode = FirstChild(parent);
  TREE_ASSERT(pNode != NULL, "GetHead");
  return pNode->m_pObject;
}

QCObject *QCTree::GetTail(QCNode *parent) const {
  QCNode *pNode = GetTailPosition(parent);
  TREE_ASSERT(pNode != NULL, "GetTail");
  return pNode->m_pObject;
}

QCNode *QCTree::GetTailPosition(QCNode *parent) const {
  QCNode *p = FirstChild(parent);
  if (p)
    while (p->m_pNext) p = p->m_pNext;
  return p;
}

QCNode *QCTree::TakeFree() {
  QCNode *node = m_pFree;
  if (node)
    m_pFree = node->m_pNext;
  else if (m_nFresh < m_nPoolSize)
    node = &m_pPool[m_nFresh++];
  else
    return nullptr;
  std::memset(node, 0, sizeof *node);
  ++m_nCount;
  return node;
}

QCNode *QCTree::NewNode() { return TakeFree(); }

QCNode *QCTree::AddHead(QCObject *object, QCNode *parent) {
  QCNode *node = TakeFree();
  if (!node) return nullptr;
  node->m_pObject = object;
  node->m_pParent = parent;
  QCNode *&first = parent ? parent->m_pChild : m_pTop;
  node->m_pNext = first;
  first = node;
  return node;
}

QCNode *QCTree::AddTail(QCObject *object, QCNode *parent) {
  QCNode *node = TakeFree();
  if (!node) return nullptr;
  node->m_pObject = object;
  node->m_pParent = parent;
  QCNode *last = GetTailPosition(parent);
  if (last)
    last->m_pNext = node;
  else
    (parent ? parent->m_pChild : m_pTop) = node;
  return node;
}

QCObject *QCTree::GetNext(QCNode *&position) const {
  QCNode *pNode = position;
  TREE_ASSERT(pNode != NULL, "GetNext");
  position = pNode->m_pNext;
  return pNode->m_pObject;
}

QCObject *QCTree::GetAt(QCNode *position) const {
  QCNode *pNode = position;
  TREE_ASSERT(pNode != NULL, "GetAt");
  return pNode->m_pObject;
}

void QCTree::SetAt(QCNode *position, QCObject *object) {
  QCNode *pNode = position;
  TREE_ASSERT(pNode != NULL, "SetAt");
  pNode->m_pObject = object;
}

// Releases every child of parent with its subtree, children before their parent and
// siblings in order (the node released last is parent's last child). Walks by the parent
// links instead of recursing, so a deep tree cannot exhaust the stack.
void QCTree::RemoveRight(QCNode *parent) {
  QCNode *node = FirstChild(parent);
  while (node) {
    if (node->m_pChild) {
      node = node->m_pChild;
      continue;
    }
    QCNode *next = node->m_pNext;
    QCNode *up = node->m_pParent;
    FreeNode(node);
    if (next) {
      node = next;
    } else if (up == parent) {
      break;
    } else {
      up->m_pChild = nullptr;  // its children are gone; release it next
      node = up;
    }
  }
  (parent ? parent->m_pChild : m_pTop) = nullptr;
}

void QCTree::RemoveAt(QCNode *pOldNode) {
  TREE_ASSERT(pOldNode != NULL, "RemoveAt");
  QCNode *&first = pOldNode->m_pParent ? pOldNode->m_pParent->m_pChild : m_pTop;
  QCNode *pNode = first;
  QCNode *prev = nullptr;
  TREE_ASSERT(pNode != NULL, "RemoveAt");
  while (pNode != pOldNode) {
    prev = pNode;
    pNode = pNode->m_pNext;
    TREE_ASSERT(pNode != NULL, "RemoveAt");  // not among its parent's children
  }
  (prev ? prev->m_pNext : first) = pOldNode->m_pNext;
  if (pOldNode->m_pChild) RemoveRight(pOldNode);
  FreeNode(pOldNode);
}

uint32_t QCTree::FreeNode(QCNode *node) {
  TREE_ASSERT(m_nCount > 0, "FreeNode");
  std::memset(node, 0, sizeof *node);
  node->m_pNext = m_pFree;
  m_pFree = node;
  return --m_nCount;
}

// ---------------------------------------------------------------------------------------
// Memory

void *QNewPtr(size_t size) { return std::calloc(1, size ? size : 1); }

int QDeletePtr(void *block) {
  std::free(block);
  return 0;
}

void *NewMem(size_t size) { return QNewPtr(size); }
int DeleteMem(void *block) { return QDeletePtr(block); }
void *LockMem(void *block) { return block; }
int UnlockMem(void *block) { return block == nullptr ? 1 : 0; }
int MemInit() { return 0; }
int MemFinish() { return 0; }

// ---------------------------------------------------------------------------------------
// Clock

int32_t m_iZeroTime = 0;
const uint16_t m_aWeek[7] = {0x65E5, 0x6708, 0x706B, 0x6C34, 0x6728, 0x91D1, 0x571F};

namespace {

time_t SystemTime() { return time(nullptr); }

std::atomic<QTimeSource> gTimeSource{SystemTime};

// The cached zero time, shared by every thread.
std::atomic_ref<int32_t> ZeroTimeCache() { return std::atomic_ref<int32_t>(m_iZeroTime); }

// Current calendar time, or false when the clock cannot be read.
bool Now(time_t *now) {
  time_t t = gTimeSource.load(std::memory_order_acquire)();
  if (t == static_cast<time_t>(-1)) return false;
  *now = t;
  return true;
}

// Engine time of a calendar time; 0 when it does not fit the 32-bit stamp.
int32_t ToEngineTime(int64_t when) {
  int64_t t = when - QGetZeroTime();
  return t >= INT32_MIN && t <= INT32_MAX ? static_cast<int32_t>(t) : 0;
}

// Local broken-down time of engine time t; false outside the years 0 to 9999.
bool LocalTm(int64_t t, struct tm *out) {
  if (t < INT64_MIN / 2 || t > INT64_MAX / 2) return false;
  time_t when = static_cast<time_t>(QGetZeroTime() + t);
  if (!localtime_r(&when, out)) return false;
  return out->tm_year >= -1900 && out->tm_year <= 9999 - 1900;
}

// Exactly width decimal digits of v (0 <= v < 10^width).
char *PutDigits(char *out, int v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) out[i] = static_cast<char>('0' + v % 10);
  return out + width;
}

// YYYYMMDD, or with sep between the fields.
char *PutDate(char *p, const struct tm &tm, const char *sep) {
  p = PutDigits(p, tm.tm_year + 1900, 4);
  if (sep) *p++ = *sep;
  p = PutDigits(p, tm.tm_mon + 1, 2);
  if (sep) *p++ = *sep;
  return PutDigits(p, tm.tm_mday, 2);
}

// hhmmss, or with sep between the fields.
char *PutTime(char *p, const struct tm &tm, const char *sep) {
  p = PutDigits(p, tm.tm_hour, 2);
  if (sep) *p++ = *sep;
  p = PutDigits(p, tm.tm_min, 2);
  if (sep) *p++ = *sep;
  return PutDigits(p, tm.tm_sec, 2);
}

const uint16_t kNen = 0x5E74, kGatsu = 0x6708, kNichi = 0x65E5, kJi = 0x6642, kFun = 0x5206;

// Appends the decimal digits of v (at least minDigits) as UTF-16.
int PutNum(uint16_t *out, int v, int minDigits) {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%0*d", minDigits, v);
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(digits[i]);
  return n;
}

// Eras by their first day; dates before the first are written in the Gregorian form.
struct Era {
  int y, m, d;
  uint16_t name[2];
};
const Era kEras[] = {
    {1868, 1, 25, {0x660E, 0x6CBB}},  // 明治
    {1912, 7, 30, {0x5927, 0x6B63}},  // 大正
    {1926, 12, 25, {0x662D, 0x548C}},  // 昭和
    {1989, 1, 8, {0x5E73, 0x6210}},   // 平成
    {2019, 5, 1, {0x4EE4, 0x548C}},   // 令和
};
const uint16_t kGan = 0x5143;  // 元 (first year of an era)

const Era *EraOf(const struct tm &tm) {
  long key = (tm.tm_year + 1900L) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
  const Era *found = nullptr;
  for (const Era &e : kEras)
    if (key >= e.y * 10000L + e.m * 100 + e.d) found = &e;
  return found;
}

// 月, day, 日 and the weekday in full-width parentheses after the year.
int PutMonthDay(uint16_t *out, const struct tm &tm) {
  int n = 0;
  out[n++] = kNen;
  n += PutNum(out + n, tm.tm_mon + 1, 1);
  out[n++] = kGatsu;
  n += PutNum(out + n, tm.tm_mday, 1);
  out[n++] = kNichi;
  out[n++] = 0xFF08;
  out[n++] = m_aWeek[tm.tm_wday % 7];
  out[n++] = 0xFF09;
  return n;
}

}  // namespace

void QSetTimeSource(QTimeSource source) {
  gTimeSource.store(source ? source : SystemTime, std::memory_order_release);
}

void QResetZeroTime() { ZeroTimeCache().store(0, std::memory_order_relaxed); }

int32_t QGetZeroTime() {
  int32_t zero = ZeroTimeCache().load(std::memory_order_relaxed);
  if (zero == 0) {
    // Threads that get here together compute the same value.
    struct tm tm {};
    tm.tm_year = 100;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = 0;
    zero = static_cast<int32_t>(mktime(&tm));
    ZeroTimeCache().store(zero, std::memory_order_relaxed);
  }
  return zero;
}

int32_t QGetTime() {
  time_t now;
  if (!Now(&now)) return 0;
  return ToEngineTime(now);
}

int QGetDateStr(int64_t t, char *buffer, int capacity) {
  if (capacity < 9) return QS_BufferTooSmall;
  if (!buffer) return QS_BadArgument;
  struct tm tm;
  if (!LocalTm(t, &tm)) return QS_Failed;
  char *p = PutDate(buffer, tm, nullptr);
  *p = 0;
  return QS_Success;
}

int QGetTimeStr(int64_t t, char *buffer, int capacity) {
  if (capacity < 15) return QS_BufferTooSmall;
  if (!buffer) return QS_BadArgument;
  struct tm tm;
  if (!LocalTm(t, &tm)) return QS_Failed;
  char *p = PutTime(PutDate(buffer, tm, nullptr), tm, nullptr);
  *p = 0;
  return QS_Success;
}

int QGetTimeStr2(int64_t t, char *buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  struct tm tm;
  if (capacity <= 10 || !LocalTm(t, &tm)) {
    buffer[0] = 0;
    return 0;
  }
  char *p = PutDate(buffer, tm, "-");
  if (capacity >= 20) {
    *p++ = ' ';
    p = PutTime(p, tm, ":");
  }
  *p = 0;
  return static_cast<int>(p - buffer);
}

int QGetDateStrFmt(int64_t t, int type, uint16_t *buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  int need;
  switch (type) {
    case 1: need = 11; break;
    case 2: case 3: need = 15; break;  // longest: 4-digit year or era + 2 digits, 14 units
    case 10: need = 6; break;
    case 11: need = 7; break;
    case 12: need = 9; break;
    default: return 0;
  }
  if (capacity < need) return 0;
  struct tm tm;
  if (!LocalTm(t, &tm)) return 0;

  uint16_t text[32];
  int n = 0;
  int year = tm.tm_year + 1900;
  const Era *era = type == 3 ? EraOf(tm) : nullptr;
  switch (type) {
    case 1:
      n += PutNum(text + n, year, 4);
      text[n++] = '/';
      n += PutNum(text + n, tm.tm_mon + 1, 2);
      text[n++] = '/';
      n += PutNum(text + n, tm.tm_mday, 2);
      break;
    case 2:
    case 3:
      if (era) {
        int eraYear = tm.tm_year + 1900 - era->y + 1;
        text[n++] = era->name[0];
        text[n++] = era->name[1];
        if (eraYear == 1)
          text[n++] = kGan;
        else
          n += PutNum(text + n, eraYear, 1);
      } else {
        n += PutNum(text + n, year, 4);
      }
      n += PutMonthDay(text + n, tm);
      break;
    case 10:
      n += PutNum(text + n, tm.tm_hour, 2);
      text[n++] = ':';
      n += PutNum(text + n, tm.tm_min, 2);
      break;
    case 11:
      n += PutNum(text + n, tm.tm_hour, 2);
      text[n++] = kJi;
      n += PutNum(text + n, tm.tm_min, 2);
      text[n++] = kFun;
      break;
    case 12: {
      bool pm = tm.tm_hour >= 12;
      text[n++] = 0x5348;                  // 午
      text[n++] = pm ? 0x5F8C : 0x524D;    // 後 / 前
      n += PutNum(text + n, pm ? tm.tm_hour - 12 : tm.tm_hour, 1);
      text[n++] = kJi;
      n += PutNum(text + n, tm.tm_min, 2);
      text[n++] = kFun;
      break;
    }
  }
  if (n >= capacity) return 0;  // a form longer than the usual need (an era year of 100+)
  std::memcpy(buffer, text, sizeof(uint16_t) * static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

int32_t QGetTimeWithOffset(int kind, int n) {
  time_t now;
  if (!Now(&now)) return 0;
  if (kind == 0) return ToEngineTime(static_cast<int64_t>(now) + n);
  if (kind < 1 || kind > 3) return ToEngineTime(now);

  struct tm tm;
  if (!localtime_r(&now, &tm)) return 0;
  int *field = kind == 1 ? &tm.tm_mday : kind == 2 ? &tm.tm_mon : &tm.tm_year;
  int64_t moved = static_cast<int64_t>(*field) + n;
  if (moved < -1000000 || moved > 1000000) return 0;  // far outside what a stamp can hold
  *field = static_cast<int>(moved);
  if (kind != 1) {
    // A month or year step keeps the day inside the target month (31 March - 1 month is
    // 29 February, not 2 March).
    int year = tm.tm_year + 1900 + (tm.tm_mon >= 0 ? tm.tm_mon / 12 : (tm.tm_mon - 11) / 12);
    int month = ((tm.tm_mon % 12) + 12) % 12;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int last = kDays[month] + (month == 1 && leap ? 1 : 0);
    if (tm.tm_mday > last) tm.tm_mday = last;
  }
  tm.tm_isdst = -1;
  time_t when = mktime(&tm);
  if (when == static_cast<time_t>(-1)) return 0;
  return ToEngineTime(when);
}
