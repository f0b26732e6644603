// The engine-wide registry of shared dictionary objects: one node per object, in order of
// registration, with its kind (1 main, 2 user, 3 expert, 4 NLP main, 6 NLP expert, 258
// SJLP) and a reference count. The registry owns what is registered: destroying it
// destroys every object still held.
#ifndef QELSHAREMGR_H
#define QELSHAREMGR_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelshareif.h"

class QDictionary;

class QShareMgr : public QShareMgrIf {
 public:
  enum : uint16_t { kMain = 1, kUser = 2, kExpert = 3, kNlpMain = 4, kNlpExpert = 6, kSjlp = 258 };

  QShareMgr() = default;
  ~QShareMgr();
  QShareMgr(const QShareMgr &) = delete;
  QShareMgr &operator=(const QShareMgr &) = delete;

  // 42 for a null object or another kind; an object already registered gets one more
  // reference (its kind stays); else a node with count 1 is appended. 11 without memory.
  QELStatus AddObject(QCObject *object, uint16_t kind);
  // The object of the first node of kind 1 (the main dictionary), null when none.
  QDictionary *GetObjectMainDic() const override;

 private:
  struct Node {
    QCObject *m_pObject;
    uint16_t m_nKind;
    uint16_t m_nCount;
    Node *m_pNext;
  };
  Node *m_pHead = nullptr;
};

// The registry from QDMInit to QDMFinish; null outside that span. Set it through
// QSetShareMgr, which publishes it to the special dictionaries too.
extern QShareMgr *g_ShareMgr;
void QSetShareMgr(QShareMgr *registry);

#endif
