// Engine base: root classes, node tree, memory and clock.
#ifndef QELCMN_H
#define QELCMN_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "QELStatus.h"

// Root of every engine class: no data, virtual destructor only.
class QCObject {
 public:
  virtual ~QCObject() = default;
};

// Object with a status word: 31 while constructing, 0 when ready, else the failure.
class QCStatus : public QCObject {
 public:
  QCStatus() = default;
  explicit QCStatus(uint32_t status) : m_nStatus(status) {}
  ~QCStatus() override = default;
  uint32_t GetStatus() const { return m_nStatus; }
  void SetStatus(uint32_t status) { m_nStatus = status; }

 protected:
  uint32_t m_nStatus = QS_NotReady;
};

// Stops the process: a broken internal precondition (no input reaches these).
[[noreturn]] void QAssertFailed(const char *expr, const char *func, const char *file);
#define QASSERT(cond, func, file) \
  ((cond) ? (void)0 : QAssertFailed(#cond, func, file))

// Tree node. A free node is chained through m_pNext.
struct QCNode {
  QCNode *m_pParent;  // null at top level
  QCNode *m_pNext;    // next sibling
  QCNode *m_pChild;   // first child
  QCObject *m_pObject;  // held, not owned
};

// Ordered tree over a node pool fixed at construction. A position is a node pointer;
// wherever a parent is taken, null means the top level. The tree never deletes the objects
// it holds. Released nodes go to the front of the free list and are handed out again first,
// then the pool's nodes never used, in order.
class QCTree : public QCStatus {
 public:
  explicit QCTree(int n);
  ~QCTree() override;
  QCTree(const QCTree &) = delete;
  QCTree &operator=(const QCTree &) = delete;

  uint32_t GetCount() const { return m_nCount; }
  uint32_t GetCount(const QCNode *parent) const;
  int IsEmpty() const { return m_nCount == 0; }
  int IsEmpty(const QCNode *parent) const { return FirstChild(parent) == nullptr; }

  QCObject *GetHead(QCNode *parent) const;
  QCObject *GetTail(QCNode *parent) const;
  QCNode *GetHeadPosition(QCNode *parent = nullptr) const { return FirstChild(parent); }
  QCNode *GetTailPosition(QCNode *parent = nullptr) const;

  QCNode *AddHead(QCObject *object, QCNode *parent = nullptr);
  QCNode *AddTail(QCObject *object, QCNode *parent = nullptr);
  QCNode *NewNode();

  QCObject *GetNext(QCNode *&position) const;
  QCObject *GetAt(QCNode *position) const;
  void SetAt(QCNode *position, QCObject *object);

  void RemoveRight(QCNode *parent);
  void RemoveAll() { RemoveRight(nullptr); }
  void RemoveAt(QCNode *node);
  uint32_t FreeNode(QCNode *node);

 protected:
  QCNode *FirstChild(const QCNode *parent) const { return parent ? parent->m_pChild : m_pTop; }
  QCNode *TakeFree();

  QCNode *m_pTop = nullptr;   // first top-level node
  QCNode *m_pFree = nullptr;  // head of the released nodes
  QCNode *m_pPool = nullptr;  // the node pool (zero-filled, its pages touched as handed out)
  uint32_t m_nPoolSize = 0;
  uint32_t m_nFresh = 0;      // pool nodes never handed out start here
  uint32_t m_nCount = 0;      // nodes in use
};

// Memory: zero-filled blocks; null when out of memory (the caller reports 11).
void *QNewPtr(size_t size);
int QDeletePtr(void *block);
void *NewMem(size_t size);
int DeleteMem(void *block);
void *LockMem(void *block);
int UnlockMem(void *block);
int MemInit();
int MemFinish();

// Clock. Engine time: signed seconds since 2000-01-01 00:00:00 local time. Every clock
// function may be called from any thread; the engine reads and writes the cached zero time
// and the time source atomically.
extern int32_t m_iZeroTime;        // cached zero time (seconds since 1970), 0 until computed
extern const uint16_t m_aWeek[7];  // 日 月 火 水 木 金 土, Sunday first

// Source of the current calendar time; answers -1 when the clock cannot be read.
typedef time_t (*QTimeSource)(void);
// Replaces the system clock (tests); null restores it.
void QSetTimeSource(QTimeSource source);
// Forgets the cached zero time (tests that change TZ call this after tzset()).
void QResetZeroTime();

int32_t QGetZeroTime();
int32_t QGetTime();  // 0 when the clock cannot be read
// The string forms take engine time wider than the 32-bit stamps, so that any date can be
// written (the eras reach back to 1868).
int QGetDateStr(int64_t t, char *buffer, int capacity);
int QGetTimeStr(int64_t t, char *buffer, int capacity);
int QGetTimeStr2(int64_t t, char *buffer, int capacity);
int QGetDateStrFmt(int64_t t, int type, uint16_t *buffer, int capacity);
// Now moved by n seconds (kind 0), days (1), months (2) or years (3) of the local calendar;
// any other kind gives now. 0 when the clock cannot be read or the result is no stamp.
int32_t QGetTimeWithOffset(int kind, int n);

#endif
