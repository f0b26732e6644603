// The clause lattice of one start position.
#include "qelclslist.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <type_traits>

#include "qeldicmgr.h"
#include "qelenv.h"
#include "qelgi.h"
#include "qelgrmmgr.h"
#include "qelrec.h"
#include "qelsrcstr.h"
#include "qelstr.h"
#include "qelword.h"
#include "qelwordinfo.h"
#include "qelyomi.h"

namespace {

constexpr uint16_t kFree = 0xFFFF;  // key limit of a lattice without a required length
// In this mode an incomplete answer ends the build with QS_Incomplete, and a search that reports a
// longer key is not accepted.
constexpr uint16_t kModeOpenEnd = 2;
constexpr uint16_t kModeNoTail = 4;
// Lies outside the low byte that m_nMode keeps, so it has to be tested on the reading's own
// GetMode().
constexpr uint16_t kModeReconvert = 0x1000;

bool InCodes(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

// Noun classes whose bit 3 lets a person suffix follow (search 4).
bool SuffixNoun(const QWordInfo *w) {
  const uint8_t c = w->m_nClass;
  return (InCodes(c, 0x30, 0x34) || c == 0x37 || c == 0x38 || c == 0x48) && (w->gFlags & 8);
}

QRecord *FrontRecord(const QWordInfo *w) {
  QWord *word = w ? w->GetWord(0) : nullptr;
  return word ? word->GetRecord() : nullptr;
}

// Likelihood class of a word: bits 2-3 of its guidance result.
uint8_t YudoClass(const QWord *w) { return static_cast<uint8_t>((w->GetYudoResult() >> 2) & 3); }

// Same reading and same notation. The two buffers serve first for the readings and then for the
// notations, each up to 64 units.
bool SameText(const QWord *a, const QWord *b) {
  uint16_t x[65], y[65];
  const uint16_t xl = a->GetYomiStr(x, 64), yl = b->GetYomiStr(y, 64);
  if (xl != yl || CmpWcsN(x, y, xl) != 0) return false;
  const uint16_t hl = a->GetHyokiStr(x, 64), kl = b->GetHyokiStr(y, 64);
  return hl == kl && CmpWcsN(x, y, hl) == 0;
}

}  // namespace

// The clause pool is released without running destructors.
static_assert(std::is_trivially_destructible_v<QClsCand>);

QClsCandList::QClsCandList(QEnvMgr *env, QDicMgrIf *dicMgr, QFuzMgr *fuzMgr, uint16_t clauseNodes,
                           uint16_t wordNodes)
    : m_pEnvMgr(env), m_pDicMgr(dicMgr), m_pFuzMgr(fuzMgr) {
  // When this or the block below cannot be had, m_pCPool stays null, which Create, CreateUnknown
  // and Clear test before they do anything.
  m_pTree = new (std::nothrow) QCvtTree(wordNodes);
  if (!m_pTree) {
    m_nStatus = QS_NoMemory;
    return;
  }
  m_nStatus = m_pTree->GetStatus();
  // One block of raw storage for the three pools: a node is constructed when first handed
  // out, so that the pages of the nodes a conversion never needs are never touched.
  const size_t clauses = clauseNodes ? clauseNodes : 1, words = wordNodes ? wordNodes : 1;
  // The block holds clauses, then word nodes, then the stack of freed word nodes. These two
  // conditions make each pool start properly aligned after the one before it.
  static_assert(sizeof(QClsCand) % alignof(QWordInfo) == 0 && sizeof(QWordInfo) % alignof(QWordInfo *) == 0);
  m_pPools = ::operator new(sizeof(QClsCand) * clauses + (sizeof(QWordInfo) + sizeof(QWordInfo *)) * words,
                            std::nothrow);
  if (!m_pPools) {
    m_nStatus = QS_NoMemory;
    return;
  }
  m_pCPool = static_cast<QClsCand *>(m_pPools);
  m_pWPool = reinterpret_cast<QWordInfo *>(m_pCPool + clauses);
  m_pWFree = reinterpret_cast<QWordInfo **>(m_pWPool + words);
  // The limits are the requested counts, even where the block was sized for at least one node.
  m_nCMax = clauseNodes;
  m_nWMax = wordNodes;
  ClearCNodes();
  m_nWCount = 0;
}

QClsCandList::~QClsCandList() {
  // Word nodes view records of the cached lists: release them first.
  if (m_pTree) m_pTree->RemoveAll();
  if (m_pWPool)
    for (uint16_t i = 0; i < m_nWUsed; ++i) m_pWPool[i].Init();
  m_Views.Reset();
  ClearLists();
  delete m_pTree;
  // Destroys just the word nodes that were constructed; the rest of the pool is raw storage.
  // Clause nodes need no destructor, as asserted above.
  for (uint16_t i = 0; i < m_nWBuilt; ++i) m_pWPool[i].~QWordInfo();
  ::operator delete(m_pPools);
}

// ---- pools

QClsCand *QClsCandList::NewCNode() {
  // Freed nodes come first, then fresh ones from the pool, and null when both have run out. Init
  // clears what a reused node still holds.
  QClsCand *c = m_pCFree;
  if (c)
    m_pCFree = c->next;
  else if (m_nCFresh < m_nCMax)
    c = new (&m_pCPool[m_nCFresh++]) QClsCand();
  else
    return nullptr;
  c->Init();
  c->next = nullptr;
  ++m_nCCount;
  return c;
}

// The next link is reused for the free chain, so a candidate must be freed before AddCNode links
// it into the lattice, as SetClsCand does.
void QClsCandList::FreeCNode(QClsCand *cand) {
  assert(m_nCCount > 0 && "m_nCCount > 0");
  if (!cand || m_nCCount == 0) return;
  cand->next = m_pCFree;
  m_pCFree = cand;
  --m_nCCount;
}

// Nodes are handed out from the freed ones first, then from the pool in order.
void QClsCandList::ClearCNodes() {
  // Resetting the counters is enough: a clause node may be constructed again over its old storage
  // because it has no destructor work.
  m_pCHead = m_pCLast = nullptr;
  m_pCFree = nullptr;
  m_nCFresh = 0;
  m_nCCount = 0;
}

// Word nodes freed since the last clear are handed out again first (last freed first), then
// the pool's in order, constructed the first time.
QWordInfo *QClsCandList::NewWNode() {
  if (m_nWCount >= m_nWMax) return nullptr;
  QWordInfo *w;
  if (m_nWFreed > 0) {
    w = m_pWFree[--m_nWFreed];
  } else {
    // m_nWBuilt stays when the pool is cleared while m_nWUsed returns to 0. After five nodes and a
    // clear, the next five are reused as they are and the sixth is constructed.
    if (m_nWUsed == m_nWBuilt) new (&m_pWPool[m_nWBuilt++]) QWordInfo();
    w = &m_pWPool[m_nWUsed++];
  }
  ++m_nWCount;
  return w;
}

void QClsCandList::FreeWNode(QWordInfo *node) {
  assert(m_nWCount > 0 && "m_nWCount > 0");
  if (!node || m_nWCount == 0) return;
  // Initialised on release rather than on reuse, so a freed node does not go on holding views.
  node->Init();
  --m_nWCount;
  m_pWFree[m_nWFreed++] = node;
}

// The nodes handed out since the last clear are the first m_nWUsed.
void QClsCandList::ClearWNodes() {
  // The nodes let go of their views before the view store is reset; the other order would leave
  // them pointing at views already gone.
  for (uint16_t i = 0; i < m_nWUsed; ++i) m_pWPool[i].Init();
  m_nWUsed = m_nWCount = m_nWFreed = 0;
  m_Views.Reset();
}

// Returns the word nodes of a subtree to the pool (the tree nodes are freed by the caller).
void QClsCandList::FreeSubtree(QCNode *node) {
  // Children go first. The tree nodes themselves stay linked until the caller removes the top one,
  // which must happen afterwards because the words are reached through them.
  QCNode *child = m_pTree->GetHeadPosition(node);
  while (child) {
    QCNode *next = child->m_pNext;
    FreeSubtree(child);
    child = next;
  }
  FreeWNode(static_cast<QWordInfo *>(m_pTree->GetAt(node)));
}

// The cached lists are owned here. Word nodes view their records, so the nodes must be released
// before this runs. Resetting m_bDelSearched makes the next Search fetch the deletion list again.
void QClsCandList::ClearLists() {
  for (uint16_t i = 0; i < m_nListCount; ++i) delete m_pList[i];
  m_nListCount = m_nErrCount = 0;
  delete m_pDelList;
  m_pDelList = nullptr;
  m_bDelSearched = false;
}

// Create does not empty the tree, the pools or the cached lists itself, so a lattice that held
// another position needs this first.
void QClsCandList::Clear() {
  if (!m_pTree || !m_pCPool) return;
  m_pTree->RemoveAll();
  ClearWNodes();
  ClearCNodes();
  ClearLists();
  m_nPos = m_nFixLen = 0;
  m_nLenCount = 0;
  m_nMaxLen = m_nSelLen = 0;
  m_bKept = false;
}

// Saves the lattice as built, so that scores, flags and homonym orders changed by later checks can
// be put back. A word shared by several candidates is saved several times with the same content.
void QClsCandList::KeepBuilt() {
  m_KeptCands.clear();
  m_KeptWords.clear();
  m_KeptViews.clear();
  for (QClsCand *c = m_pCHead; c; c = c->next) {
    m_KeptCands.emplace_back(c, *c);
    for (QWordInfo *w : {c->leadWord, c->mainWord, c->trailWord}) {
      if (!w) continue;
      // The start of the word's views is stored as an index, since the vector may move its storage
      // while it grows.
      m_KeptWords.push_back({w, w->gFlags2, static_cast<uint32_t>(m_KeptViews.size())});
      if (w->IsMerged())
        for (uint16_t i = 0; i < w->GetWordNum(); ++i) m_KeptViews.push_back(w->GetWord(i));
    }
  }
  m_bKept = true;
}

// Writes the saved copies back into the same nodes, next links included. They are valid until
// Clear, which drops m_bKept.
bool QClsCandList::RestoreBuilt() {
  if (!m_bKept) return false;
  for (const auto &[c, kept] : m_KeptCands) *c = kept;
  for (const KeptWord &k : m_KeptWords) {
    k.word->gFlags2 = k.gFlags2;
    k.word->SetViewOrder(m_KeptViews.data() + k.firstView, k.word->GetWordNum());
  }
  return true;
}

// ---- queries

uint16_t QClsCandList::GetClsLenOdr(uint16_t order) const {
  // Order counts from 1, the longest clause length; 0 is the answer when there is no such length.
  return (order >= 1 && order <= m_nLenCount) ? m_nLen[order - 1] : 0;
}

QClsCand *QClsCandList::Skip(uint16_t n) const {
  QClsCand *c = m_pCHead;
  while (c && n--) c = c->next;
  return c;
}

void QClsCandList::Shift(uint16_t n) {
  if (m_pSrcStr) m_pSrcStr->Shift(n);
  m_nPos = 0;
}

// ---- searching

QELStatus QClsCandList::Search(uint16_t kind, uint16_t position, QWordList **list) {
  *list = nullptr;
  // Asked for once per lattice. The flag is set before the search, so a failed or empty answer is
  // not asked for again either.
  if (!m_bDelSearched) {
    m_bDelSearched = true;
    m_pDelList = m_pSrcStr->SearchDel(m_nPos, m_nFixLen ? m_nFixLen : kFree);
    const QELStatus ds = m_pDelList ? static_cast<QELStatus>(m_pDelList->QCStatus::GetStatus())
                                    : m_pSrcStr->GetSearchStatus();
    if (ds == QS_Incomplete && m_nMode == kModeOpenEnd) {
      delete m_pDelList;
      m_pDelList = nullptr;
      m_nStatus = QS_Incomplete;
      return QS_Incomplete;
    }
    // An empty list is dropped, so that a non-null m_pDelList means there are entries to match.
    if (m_pDelList && !m_pDelList->GetCount()) {
      delete m_pDelList;
      m_pDelList = nullptr;
    }
  }
  // A repeated search gets the same list again. It stays owned by the cache, and the caller must
  // not delete it.
  for (uint16_t i = 0; i < m_nListCount; ++i) {
    if (m_SrchKey[i].kind == kind && m_SrchKey[i].position == position) {
      *list = m_pList[i];
      return QS_Success;
    }
  }
  for (uint16_t i = 0; i < m_nErrCount; ++i)
    if (m_ErrKey[i].kind == kind && m_ErrKey[i].position == position) return static_cast<QELStatus>(m_ErrKey[i].status);
  // The last slot is kept free for the unknown-word search, which Create falls back on after the
  // other searches may have filled the cache.
  if (m_nListCount >= kCacheMax || (m_nListCount == kCacheMax - 1 && !(kind & QCL_SRCH_UNKNOWN))) return QS_NotFound;

  uint16_t limit = kFree;
  // Keys may not pass the required end: from position 3 with length 5 the end is 8, so a search at
  // 6 is limited to 2.
  if (m_nFixLen) {
    const uint32_t end = uint32_t{m_nPos} + m_nFixLen;
    if (position >= end) return QS_NotFound;
    limit = static_cast<uint16_t>(end - position);
  }
  QWordList *found = m_pSrcStr->Search(kind, position, limit);
  QELStatus st = m_pSrcStr->GetSearchStatus();
  // The deletion list was fetched for the start position, so it is applied to words that begin
  // there; other positions pass null.
  if (found && kind != QCL_SRCH_UNKNOWN) found->CheckDel(position == m_nPos ? m_pDelList : nullptr);
  if (found && (st == QS_Success || (st == QS_LongerKey && m_nMode != kModeOpenEnd))) {
    m_pList[m_nListCount] = found;
    m_SrchKey[m_nListCount] = {kind, position, 0};
    ++m_nListCount;
    *list = found;
    return QS_Success;
  }
  delete found;
  if (st == QS_Success) st = QS_NoMemory;  // no list came back
  // Not finding words is an ordinary outcome. Other failures go into m_nStatus, which SearchLay
  // and the build check and stop on.
  if (st != QS_NotFound) m_nStatus = st;
  if (m_nErrCount < kCacheMax) m_ErrKey[m_nErrCount++] = {kind, position, static_cast<uint32_t>(st)};
  return st;
}

bool QClsCandList::SearchLay(uint16_t kind, uint16_t position, QCNode *parent, QWordList **found) {
  QWordList *list = nullptr;
  if (Search(kind, position, &list) == QS_Success) SetTree(position, list, parent);
  if (found) *found = list;
  // Finding nothing still counts as success; false means the build has to end with m_nStatus.
  return m_nStatus == QS_Success;
}

// ---- building

QELStatus QClsCandList::Create(QSrcStr *reading, uint16_t position, uint16_t fixedLength) {
  if (!m_pTree || !m_pCPool) return static_cast<QELStatus>(m_nStatus);
  if (!reading || !m_pFuzMgr) return QS_BadArgument;
  m_nStatus = QS_Success;
  m_pSrcStr = reading;
  m_nPos = position;
  m_nFixLen = fixedLength;
  // Keeps the low byte, which is compared with the mode constants as a whole.
  m_nMode = reading->GetMode() & 0xFF;
  m_nMaxLen = 0;
  uint32_t end = reading->GetLength();
  const bool reconvert = (reading->GetMode() & kModeReconvert) != 0;
  const uint8_t attr = reading->GetAttr(position);

  // The word dictionaries are searched for a reconversion or where the reading carries an
  // attribute at this position. Otherwise the typed text alone makes up the first layer.
  if (reconvert || attr) {
    if (!SearchLay(QCL_SRCH_PUNCT, position, nullptr)) return static_cast<QELStatus>(m_nStatus);
    if (attr == 8 && !SearchLay(QCL_SRCH_TYPED, position, nullptr)) return static_cast<QELStatus>(m_nStatus);
    QWordList *words = nullptr;
    if (Search(QCL_SRCH_WORDS, position, &words) == QS_Success) {
      // Must come before SetTree, which drops words longer than the required length. At position 4
      // with end 12 a boundary of 6 is taken (10 <= 12); with end 9 it is ignored.
      if (!m_nFixLen) {
        const uint16_t b = words->GetKugiri().m_nPos;
        m_nFixLen = (uint32_t{position} + b <= end) ? b : 0;  // a boundary past the reading is no boundary
      }
      SetTree(position, words, nullptr);
    }
    if (m_nStatus) return static_cast<QELStatus>(m_nStatus);
    // Computed after the first layer, since SetTree may also have set the required length from a
    // word's likelihood.
    if (m_nFixLen) end = uint32_t{m_nPos} + m_nFixLen;

    // Second layer: the code or class of a first word decides which search may follow it. Words
    // that allow no follower, or that already reach the end, stay single.
    for (QCNode *n = m_pTree->GetHeadPosition(nullptr); n; n = n->m_pNext) {
      auto *word = static_cast<QWordInfo *>(m_pTree->GetAt(n));
      uint16_t kind = 0;
      const uint16_t code = word->hinCode;
      if (InCodes(code, 244, 249))
        kind = QCL_SRCH_MAIN4;
      else if (code == 254 || code == 255)
        kind = QCL_SRCH_MAIN8;
      else if (code == 267)
        kind = QCL_SRCH_DIC;
      else if (code == 268)
        kind = QCL_SRCH_GEN;
      else if (SuffixNoun(word))
        kind = QCL_SRCH_MAIN4;
      const uint32_t q = uint32_t{position} + word->m_nKeyLen;
      if (!kind || q >= end) continue;
      if (!SearchLay(kind, static_cast<uint16_t>(q), n)) return static_cast<QELStatus>(m_nStatus);
      // Just these two kinds go on to a third layer, and there a child must itself allow the
      // matching suffix search.
      if (kind != QCL_SRCH_DIC && kind != QCL_SRCH_GEN) continue;
      for (QCNode *c = m_pTree->GetHeadPosition(n); c; c = c->m_pNext) {
        auto *child = static_cast<QWordInfo *>(m_pTree->GetAt(c));
        const uint32_t r = q + child->m_nKeyLen;
        const bool more = kind == QCL_SRCH_DIC ? SuffixNoun(child) : (child->hinCode == 254 || child->hinCode == 255);
        if (!more || r >= end) continue;
        if (!SearchLay(kind == QCL_SRCH_DIC ? QCL_SRCH_MAIN4 : QCL_SRCH_MAIN8, static_cast<uint16_t>(r), c))
          return static_cast<QELStatus>(m_nStatus);
      }
    }
  } else if (!SearchLay(QCL_SRCH_TYPED, position, nullptr)) {
    return static_cast<QELStatus>(m_nStatus);
  }

  if (MakeClsCand()) return static_cast<QELStatus>(m_nStatus);
  if (m_nCCount) {
    // With a required length or in a reconversion whatever was found is kept. Otherwise one
    // candidate is enough that has a main word other than a single kanji, or that reaches the end.
    bool keep = m_nFixLen || reconvert;
    for (QClsCand *c = m_pCHead; c && !keep; c = c->next)
      keep = (c->mainWord && c->mainWord->m_nClass != 0x62) || uint32_t{m_nPos} + c->clsLen >= end;
    if (keep) return static_cast<QELStatus>(m_nStatus);
  }
  // Nothing, or only single kanji that stop short: the unknown-word search alone.
  m_pTree->RemoveAll();
  // Words and candidates are emptied together, since the candidates point at the word nodes. The
  // cached lists are kept and may answer again.
  ClearWNodes();
  ClearCNodes();
  m_nLenCount = 0;
  m_nMaxLen = 0;
  if (!SearchLay(QCL_SRCH_UNKNOWN, position, nullptr)) return static_cast<QELStatus>(m_nStatus);
  MakeClsCand();
  return static_cast<QELStatus>(m_nStatus);
}

// The last step of Create by itself: the tree and the pools are emptied and filled from the
// unknown-word search alone.
QELStatus QClsCandList::CreateUnknown(QSrcStr *reading, uint16_t position, uint16_t fixedLength) {
  if (!m_pTree || !m_pCPool) return static_cast<QELStatus>(m_nStatus);
  if (!reading || !m_pFuzMgr) return QS_BadArgument;
  m_nStatus = QS_Success;
  m_pSrcStr = reading;
  m_nPos = position;
  m_nFixLen = fixedLength;
  m_nMode = reading->GetMode() & 0xFF;
  m_nMaxLen = 0;
  m_pTree->RemoveAll();
  ClearWNodes();
  ClearCNodes();
  m_nLenCount = 0;
  if (!SearchLay(QCL_SRCH_UNKNOWN, position, nullptr)) return static_cast<QELStatus>(m_nStatus);
  MakeClsCand();
  return static_cast<QELStatus>(m_nStatus);
}

QCNode *QClsCandList::SetTree(uint16_t position, QWordList *list, QCNode *parent) {
  if (!list) return nullptr;
  const uint8_t *codes = m_pSrcStr->GetYms(0);
  const uint16_t length = m_pSrcStr->GetLength();
  const uint16_t okuri = m_pEnvMgr ? m_pEnvMgr->GetPropertyInt(6) : 1;
  auto *up = parent ? static_cast<QWordInfo *>(m_pTree->GetAt(parent)) : nullptr;
  QCNode *first = nullptr;
  bool userWords = false;
  // Set when the view store, the word pool or the tree runs out. The build then goes on with the
  // nodes made so far, and m_nStatus is not touched.
  bool exhausted = false;

  // The records in list order, walked along their chain (an index would walk it from the
  // head for every record).
  const uint32_t count = list->GetCount();
  QRecord *next = list->GetWordRecord(0);
  for (uint32_t i = 0; !exhausted && i < count && next; ++i) {
    // The checks read a view on the stack; a word kept gets views of its own from the store.
    QRecord *rec = next;
    next = rec->GetNext();
    QWord probe(rec);
    QWord *w = &probe;
    const uint16_t type = rec->GetWordType();
    const uint16_t keyLen = w->GetKeyLen();
    QGiTbl gi;
    // The tests run from here on through short-circuits, so the grammar table is fetched only for
    // a word that passed the earlier ones. Below a parent, both the word and its table must
    // connect to it.
    bool keep = !(type & (QWT_2 | QWT_4));
    keep = keep && (!m_nFixLen || keyLen <= m_nFixLen) && w->CheckOkurigana(okuri) != 0;
    keep = keep && (!up || up->IsConnect(w));
    keep = keep && w->GetGI(&gi) == QS_Success && gi.m_nCount > 0;
    keep = keep && (!up || up->IsConnect(&gi));
    if (!keep) continue;
    // A word of these types earlier in the list stops later likelihood words from setting the
    // required length.
    if (type & (QWT_1 | QWT_3)) userWords = true;

    const QELStatus y = codes ? w->CheckYudo(codes, length, position) : QS_NoData;
    if (y == QS_Incomplete && m_nMode == kModeOpenEnd) {
      m_nStatus = QS_Incomplete;
      break;
    }
    if (y == QS_Success || y == QS_Incomplete) {
      const uint8_t cls = YudoClass(w);
      if (cls == 3 && !m_nFixLen && !userWords) {
        // The word's end is counted from its own position, the required length from the start of
        // the lattice: position 6, start 4 and an answer of 3 give 5. Records that follow are then
        // held to that length.
        const uint32_t fix = uint32_t{position} + w->GetYudoClass() - m_nPos;
        if (fix && uint32_t{m_nPos} + fix <= length) m_nFixLen = static_cast<uint16_t>(fix);
      } else if (cls == 1) {
        // Drops the likelihood words it stands for, and itself.
        const uint8_t grm = rec->GetGrmInfo();
        // Looks through the siblings already in the tree, that is, words that came earlier, and
        // drops those of type QWT_6 with the same key length, text and grammar information.
        QCNode *n = m_pTree->GetHeadPosition(parent);
        while (n) {
          QCNode *next = n->m_pNext;
          auto *node = static_cast<QWordInfo *>(m_pTree->GetAt(n));
          bool drop = false;
          if (node->m_nKeyLen == keyLen) {
            for (uint16_t k = 0; k < node->GetWordNum() && !drop; ++k) {
              QWord *other = node->GetWord(k);
              QRecord *r = other ? other->GetRecord() : nullptr;
              drop = r && (r->GetWordType() & QWT_6) && SameText(other, w) && r->IsGrmInfo(grm);
            }
          }
          if (drop) {
            // The node returned must not be one that is removed here; the next word added becomes
            // first again.
            if (first == n) first = nullptr;
            // The words are handed back while the tree links still exist, then the branch itself
            // is removed.
            FreeSubtree(n);
            m_pTree->RemoveAt(n);
          }
          n = next;
        }
        continue;
      }
    }
    // Words of this type enter the tree only if their guidance answers non-zero at this position.
    if ((type & QWT_6) && w->GetYudo(codes, length, position, keyLen, 0) == 0) continue;

    // One node per grammar entry: a record with two entries becomes two nodes, each with a view of
    // its own on the same record.
    for (uint16_t e = 0; e < gi.m_nCount; ++e) {
      QWord *view = m_Views.New(rec);
      if (!view) {
        exhausted = true;
        break;
      }
      // Carries over the likelihood found by the stack view, so the stored view need not check
      // again.
      view->SetYudoResult(w->GetYudoResult(), w->GetYudoClass());
      QWordInfo *node = NewWNode();
      if (!node) {
        exhausted = true;  // the view goes with the store's next reset
        break;
      }
      node->SetData(view, gi.m_Inf[e], false);
      // A single kanji whose grammar is already present under this parent gets no node of its own.
      if (node->m_nClass == 0x62 && m_pTree->IsSameGrammer(parent, node)) {
        FreeWNode(node);
        continue;
      }
      QCNode *at = m_pTree->AddTail(node, parent);
      if (!at) {
        FreeWNode(node);
        exhausted = true;
        break;
      }
      if (!first) first = at;
    }
  }
  return first;
}

QELStatus QClsCandList::MakeClsCand() {
  // Both belong to one build: the guided length is worked out once, and the remembered tails must
  // be dropped because they hold for one position and one guided length.
  m_nGuide = GuidedLength();
  m_nTails = 0;
  for (QCNode *a = m_pTree->GetHeadPosition(nullptr); a; a = a->m_pNext) {
    auto *A = static_cast<QWordInfo *>(m_pTree->GetAt(a));
    // Combinations of three and two words are made before the first word alone. The order matters,
    // because SetClsCand judges a candidate by the lengths accepted before it.
    for (QCNode *b = m_pTree->GetHeadPosition(a); b; b = b->m_pNext) {
      auto *B = static_cast<QWordInfo *>(m_pTree->GetAt(b));
      for (QCNode *c = m_pTree->GetHeadPosition(b); c; c = c->m_pNext)
        if (SetClsCand(A, B, static_cast<QWordInfo *>(m_pTree->GetAt(c)))) return static_cast<QELStatus>(m_nStatus);
      if (SetClsCand(A, B, nullptr)) return static_cast<QELStatus>(m_nStatus);
    }
    if (SetClsCand(A, nullptr, nullptr)) return static_cast<QELStatus>(m_nStatus);
  }
  return QS_Success;
}

// With a required length: that length when the words of the start position ask for it (their
// learned boundary, or the first word whose likelihood wants the clause to end there).
uint16_t QClsCandList::GuidedLength() {
  if (!m_nFixLen) return 0;
  QWordList *list = nullptr;
  // Uses a word list already in the cache and starts no search; without one there is no guidance.
  for (uint16_t i = 0; i < m_nListCount; ++i)
    if (m_SrchKey[i].kind == QCL_SRCH_WORDS && m_SrchKey[i].position == m_nPos) list = m_pList[i];
  if (!list) return 0;
  if (list->GetKugiri().m_nPos == m_nFixLen) return m_nFixLen;
  const uint8_t *codes = m_pSrcStr->GetYms(0);
  for (uint32_t i = 1; codes && i <= list->GetCount(); ++i) {
    QWord w(list->GetRecord(static_cast<int>(i)));
    const QELStatus y = w.CheckYudo(codes, m_pSrcStr->GetLength(), m_nPos);
    // The first word of likelihood class 3 decides, whether or not its length agrees.
    if ((y == QS_Success || y == QS_Incomplete) && YudoClass(&w) == 3) {
      if (w.GetYudoClass() == m_nFixLen) return m_nFixLen;
      break;
    }
  }
  return 0;
}

uint16_t QClsCandList::GetJriLen(const QWordInfo *a, const QWordInfo *b, const QWordInfo *c) {
  return static_cast<uint16_t>((a ? a->m_nKeyLen : 0) + (b ? b->m_nKeyLen : 0) + (c ? c->m_nKeyLen : 0));
}

// 0 means the words may not stand together, and SetClsCand then makes no candidate. A single word
// is sorted by its dictionary number, a combination by the code of its first word.
uint16_t QClsCandList::GetJriType(const QWordInfo *a, const QWordInfo *b, const QWordInfo *c) {
  if (!a) return 0;
  const uint16_t code = a->hinCode;
  const auto prefix = [a]() -> uint16_t {
    if (a->gFlags == 1 || a->gFlags == 2) return 3;
    if (a->gFlags == 3 || a->gFlags == 4) return 4;
    return 0;
  };
  if (!b) {
    switch (a->dicNo) {
      case 17: return 10;
      case 18: return 9;
      case 19: return 5;
      case 20: return 12;
      case 30: return 11;
      case 31: return 14;
      default: return 1;
    }
  }
  if (!c) {
    if (code == 211 || InCodes(code, 228, 231) || code == 234 || code == 235 || InCodes(code, 244, 249) || code == 251) return 2;
    if (code == 254 || code == 255) return 7;
    if (code == 268) return 6;
    if (code == 267) return prefix();
    return 0;
  }
  if (code == 268) return 8;
  if (code == 267) return prefix();
  return 0;
}

uint16_t QClsCandList::GetJriHin(const QWordInfo *last, uint16_t *codes) {
  if (!last) return 0;
  // Cut at 8, the size of the caller's array. A word without a code list falls back on its single
  // code.
  uint16_t n = last->m_nHinNum > 8 ? 8 : last->m_nHinNum;
  for (uint16_t i = 0; i < n; ++i) codes[i] = last->m_nHinshi[i];
  if (!n && last->hinCode) {
    codes[0] = last->hinCode;
    n = 1;
  }
  return n;
}

QELStatus QClsCandList::SetClsCand(QWordInfo *a, QWordInfo *b, QWordInfo *c) {
  const uint16_t cosw = m_pEnvMgr ? m_pEnvMgr->GetPropertyInt(2) : 1;
  const uint16_t lisw = m_pEnvMgr ? m_pEnvMgr->GetPropertyInt(3) : 1;
  const uint16_t length = m_pSrcStr->GetLength();
  const uint16_t dicId = m_pDicMgr ? m_pDicMgr->GetDicID() : 0;
  const uint16_t f = m_nFixLen;

  const uint16_t j = GetJriLen(a, b, c);
  const uint16_t kind = GetJriType(a, b, c);
  if (!kind) return QS_Success;
  // Deleted combinations are matched by their front records over the joined length. Single words
  // were already checked when their list was fetched.
  if (b && m_pDelList) {
    QRecord *ra = FrontRecord(a), *rb = FrontRecord(b), *rc = c ? FrontRecord(c) : nullptr;
    if (ra && rb && m_pDelList->IsMatchHyoki(m_pSrcStr->GetPtr(m_nPos), j, ra, rb, rc)) return QS_Success;
  }
  uint16_t codes[8];
  // The auxiliary tail attaches to the last word, so that word's codes decide which tails are
  // possible. Each pair of code and tail may give a candidate.
  const uint16_t ncodes = GetJriHin(c ? c : b ? b : a, codes);
  const QClsYomi yomi{m_pSrcStr->GetYms(0), m_pSrcStr->GetPtr(0), length};

  for (uint16_t ci = 0; ci < ncodes; ++ci) {
    const uint16_t k = codes[ci];
    const QJRIPRM prm{j, kind, k};
    QTRMTBL tails;
    tails.m_nCount = 0;
    const QELStatus st = GetTails(prm, &tails);
    if (st == QS_NotFound || st == QS_NoClauseCandidate) continue;
    if (st == QS_Incomplete) {
      m_nStatus = QS_Incomplete;
      return QS_Incomplete;
    }
    if (st) {
      // The analysis's own status is preferred when it has one, as it tells more than the returned
      // value.
      m_nStatus = m_pFuzMgr->GetStatus() ? m_pFuzMgr->GetStatus() : static_cast<uint32_t>(st);
      return static_cast<QELStatus>(m_nStatus);
    }
    for (uint16_t ti = 0; ti < tails.m_nCount && ti < QFUZ_TRMMAX; ++ti) {
      QTRMINF &T = tails.m_Inf[ti];
      const uint16_t t = T.m_nEnd;
      if (uint32_t{m_nPos} + t > length) continue;
      // The lengths are sorted downwards, so the last is the shortest; once the table is full, a
      // shorter clause has no place in it.
      if (m_nLenCount == kLenMax && t < m_nLen[kLenMax - 1]) continue;
      if (f && t != f) {
        if (T.m_nPart & 0x8000) continue;
        uint16_t t2 = t;
        // A longer clause still fits the required length if its tail splits and the first part
        // ends there: independent part 3 and a first piece of 2 make 5, so t = 8 passes for f = 5.
        if (f < t) {
          QFUZTBL pieces;
          uint16_t lens[QFUZ_SEGMAX] = {};
          if (m_pSrcStr->GetFuzTbl(m_nPos, &prm, &T, &pieces) == QS_Success &&
              m_pFuzMgr->GetFuzKeyLen(&pieces, lens) >= 2)
            t2 = static_cast<uint16_t>(j + lens[0]);
        }
        if (t2 != f) continue;
      }
      // With a free length, something must be able to start after the clause. Each attribute bit
      // set there asks for its own search, and when both are set both must succeed. Search
      // remembers hits and failures, so several candidates with the same end cost little.
      if (!f && k != 278 && k != 279 && kind != 11 && kind != 14) {
        const uint16_t after = static_cast<uint16_t>(m_nPos + t);
        const uint8_t attr = m_pSrcStr->GetAttr(after);
        QWordList *l = nullptr;
        bool ok = true;
        if (attr & 0x20) ok = Search(QCL_SRCH_PUNCT, after, &l) == QS_Success;
        if (ok && (attr & 0x10)) ok = Search(QCL_SRCH_WORDS, after, &l) == QS_Success;
        if (m_nStatus) return static_cast<QELStatus>(m_nStatus);
        if (!ok) continue;
      }
      if (m_nMode == kModeNoTail && t > j) continue;
      if (((T.m_nFlags & 1) && cosw == 0) || ((T.m_nFlags & 2) && lisw == 0)) continue;

      QClsCand *cand = NewCNode();
      if (!cand) break;  // pool exhausted: this code's tails are abandoned
      cand->SetData(prm, T, a, b, c);
      const QWordInfo *main = cand->mainWord;
      // These words are accepted only at a length another candidate already has, so they add no
      // clause length of their own.
      if (main && main->dicNo == 21 && InCodes(main->GetWordID(0) & 0xFFFFFF, 0x90, 0x9F) && !HasLen(t)) {
        FreeCNode(cand);
        continue;
      }
      bool marked = false;
      const int n = CheckN(cand, prm, t, &marked);
      // 1 drops the candidate in all cases; 2 drops it unless the clause has exactly the required
      // length.
      if (n == 1 || (n == 2 && !(f && t == f))) {
        FreeCNode(cand);
        continue;
      }
      AddCNode(cand);
      cand->CheckYudo(&yomi, m_nPos, dicId);
      // Clears flag bits 1 and 3 and sets bit 1, so 0x08 becomes 0x02. Candidates with bits 0 and
      // 3 both set are left alone.
      if (marked && (cand->trmInf.m_nFlags & 9) != 9)
        cand->trmInf.m_nFlags = static_cast<uint16_t>((cand->trmInf.m_nFlags & 0xFFF5) | 2);
      // Longest independent part accepted so far; CheckN compares the candidates made later with
      // it.
      if (j > m_nMaxLen) m_nMaxLen = j;
    }
  }
  return QS_Success;
}

// The position, the guided length, the reading and the analysis's settings stay as they are
// while candidates are made, so the answer for a stem is the same each time it is asked.
// Only answers that let the build go on are kept, the first kTailsMax stems' (a build
// seldom asks for more).
QELStatus QClsCandList::GetTails(const QJRIPRM &prm, QTRMTBL *tails) {
  for (uint16_t i = 0; i < m_nTails; ++i) {
    const Tails &kept = m_Tails[i];
    if (kept.prm.m_nLen != prm.m_nLen || kept.prm.m_nKind != prm.m_nKind || kept.prm.m_nHinshi != prm.m_nHinshi)
      continue;
    tails->m_nCount = kept.table.m_nCount;
    std::copy_n(kept.table.m_Inf, std::min(kept.table.m_nCount, QFUZ_TRMMAX), tails->m_Inf);
    return kept.status;
  }
  const QELStatus st = m_pSrcStr->GetTrmTbl(m_nPos, &prm, m_nGuide ? m_nGuide : QFUZ_NONE, tails);
  // An error is passed on without being remembered. With all slots taken the answer is still
  // right, it just has to be worked out again next time.
  if ((st != QS_Success && st != QS_NotFound && st != QS_NoClauseCandidate) || m_nTails == kTailsMax) return st;
  Tails *slot = &m_Tails[m_nTails++];
  slot->prm = prm;
  slot->status = st;
  slot->table.m_nCount = st == QS_Success ? tails->m_nCount : 0;
  std::copy_n(tails->m_Inf, std::min(slot->table.m_nCount, QFUZ_TRMMAX), slot->table.m_Inf);
  return st;
}

// Judges tails that contain ん: 0 accepts, 1 rejects, 2 rejects unless the length is the required
// one. It reads the lengths collected so far, so the result depends on the candidates added
// before.
int QClsCandList::CheckN(QClsCand *cand, const QJRIPRM &prm, uint16_t t, bool *marked) {
  const uint8_t *codes = m_pSrcStr->GetYms(m_nPos);
  if (!codes) return 0;
  const uint8_t n = static_cast<uint8_t>(WcToYc(0x3093));  // ん
  bool has = false;
  // Looks at the tail alone; an ん inside the independent part does not matter. Without one the
  // split into pieces is spared.
  for (uint16_t i = prm.m_nLen; i < t && !has; ++i) has = codes[i] == n;
  if (!has) return 0;
  QFUZTBL pieces;
  if (m_pSrcStr->GetFuzTbl(m_nPos, &prm, &cand->trmInf, &pieces) != QS_Success) return 0;
  const uint16_t j = prm.m_nLen;
  const uint8_t mainClass = cand->mainWord ? cand->mainWord->m_nClass : 0;
  const uint16_t first = m_nLenCount ? m_nLen[0] : 0;
  const uint8_t te = static_cast<uint8_t>(WcToYc(0x3066)), ka = static_cast<uint8_t>(WcToYc(0x304B));
  // Offset of the current piece from the start of the clause. Pieces follow one another, so it
  // begins at the end of the independent part and moves on by each piece's length.
  uint32_t p = j;
  uint32_t lastNEnd = 0xFFFFFFFF;  // end of the last 295/296 piece
  uint16_t prevCode = 0;
  const uint16_t count = pieces.m_nCount > QFUZ_FUZMAX ? QFUZ_FUZMAX : pieces.m_nCount;
  for (uint16_t i = 0; i < count; ++i) {
    const QFUZINF &pc = pieces.m_Inf[i];
    const uint32_t m = p + pc.m_nLen;
    const uint16_t code = pc.m_nRight;
    if (code != 295 && code != 296) {
      // The piece right behind a 296 piece: from the third piece on it rejects the tail, except
      // for the main word class and the part codes tested here.
      if (p == lastNEnd && prevCode == 296 && i >= 2 && !(i == 2 && mainClass == 0x3D) &&
          (pc.m_nPart & 0xFFF0) != 0xB0)
        return 2;
    } else {
      // Exempts a one-unit word of these classes whose second piece is the ん piece, as long as the
      // clause goes on after it and is no longer than the longest length so far.
      const bool pass = i == 1 && j == 1 && m < t && t <= first && (mainClass == 0x4B || mainClass == 0x4D || mainClass == 0x5F);
      if (!pass) {
        if (i == 1) {
          // An independent part at least as long was accepted before, so the candidate is only
          // marked here, and SetClsCand changes its flags if it survives.
          if (m_nMaxLen >= j) *marked = true;
          if (j == 1) return 2;
        }
        // Applies to a clause at least as long as the longest so far, when the ん piece ends the
        // clause or ends within the longest independent part accepted.
        if (first <= t && !(i == 1 && mainClass == 0x3D) && (m >= t || m <= m_nMaxLen)) return 2;
        if (code == 295 && m == t) return 2;
        if (cand->IsAutoCorrect(0)) return 1;
      }
      lastNEnd = m;
    }
    // Rejects てか when the split makes it one piece of 2 units and the next two pieces have the
    // codes tested here.
    if (pc.m_nLeft == 32 && pc.m_nLen == 2 && p + 1 < t && codes[p] == te && codes[p + 1] == ka && i + 2 < count &&
        pieces.m_Inf[i + 1].m_nRight == 189 && pieces.m_Inf[i + 2].m_nLeft == 114 && pieces.m_Inf[i + 2].m_nLen == 2)
      return 2;
    prevCode = code;
    p = m;
  }
  return 0;
}

bool QClsCandList::HasLen(uint16_t len) const {
  for (uint16_t i = 0; i < m_nLenCount; ++i)
    if (m_nLen[i] == len) return true;
  return false;
}

// Keeps the lengths sorted from long to short without duplicates: adding 7 to 9, 6, 4 gives 9, 7,
// 6, 4. In a full table the shortest drops out, or the new length is ignored if it would come
// last.
void QClsCandList::AddLen(uint16_t len) {
  if (HasLen(len)) return;
  uint16_t i = 0;
  while (i < m_nLenCount && m_nLen[i] > len) ++i;
  if (i >= kLenMax) return;
  const uint16_t last = m_nLenCount < kLenMax ? m_nLenCount : kLenMax - 1;
  // Moves from the end backwards, so that no length is overwritten before it has been copied.
  for (uint16_t k = last; k > i; --k) m_nLen[k] = m_nLen[k - 1];
  m_nLen[i] = len;
  if (m_nLenCount < kLenMax) ++m_nLenCount;
}

void QClsCandList::AddCNode(QClsCand *cand) {
  const uint16_t len = cand->clsLen;
  QClsCand *prev = nullptr;
  // The list runs from long to short. m_pCLast is the node added last, not the tail, and serves as
  // a starting point when it is long enough; otherwise the walk starts at the head.
  if (m_pCLast && m_pCLast->clsLen >= len)
    prev = m_pCLast;
  else if (m_pCHead && m_pCHead->clsLen >= len)
    prev = m_pCHead;
  // Goes behind all candidates of the same length, so equal lengths keep the order they were made
  // in: a new 6 in 8, 6, 6, 4 lands before the 4.
  if (prev) {
    while (prev->next && prev->next->clsLen >= len) prev = prev->next;
    cand->next = prev->next;
    prev->next = cand;
  } else {
    // Longer than the whole list, or the first one: it becomes the head.
    cand->next = m_pCHead;
    m_pCHead = cand;
  }
  m_pCLast = cand;
  AddLen(len);
}
