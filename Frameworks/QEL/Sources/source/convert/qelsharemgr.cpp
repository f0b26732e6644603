#include "qelsharemgr.h"

#include <new>

#include "qeldict.h"

QShareMgr *g_ShareMgr = nullptr;

void QSetShareMgr(QShareMgr *registry) {
  g_ShareMgr = registry;
  g_ShareMgrIf = registry;
}

namespace {

bool KnownKind(uint16_t kind) {
  return kind == QShareMgr::kMain || kind == QShareMgr::kUser || kind == QShareMgr::kExpert ||
         kind == QShareMgr::kNlpMain || kind == QShareMgr::kNlpExpert || kind == QShareMgr::kSjlp;
}

}  // namespace

QShareMgr::~QShareMgr() {
  for (Node *n = m_pHead; n;) {
    Node *next = n->m_pNext;
    delete n->m_pObject;
    delete n;
    n = next;
  }
}

QELStatus QShareMgr::AddObject(QCObject *object, uint16_t kind) {
  if (!object || !KnownKind(kind)) return QS_BadArgument;
  Node **tail = &m_pHead;
  for (; *tail; tail = &(*tail)->m_pNext) {
    if ((*tail)->m_pObject == object) {
      if ((*tail)->m_nCount < UINT16_MAX) ++(*tail)->m_nCount;
      return QS_Success;
    }
  }
  Node *n = new (std::nothrow) Node{object, kind, 1, nullptr};
  if (!n) return QS_NoMemory;
  *tail = n;
  return QS_Success;
}

QDictionary *QShareMgr::GetObjectMainDic() const {
  for (const Node *n = m_pHead; n; n = n->m_pNext)
    if (n->m_nKind == kMain) return static_cast<QDictionary *>(n->m_pObject);
  return nullptr;
}
