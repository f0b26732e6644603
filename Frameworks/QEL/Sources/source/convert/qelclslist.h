// The clause lattice of one start position: the words found from the position laid into a
// tree (a node's children are the words that may follow it), and every chain of one to
// three words with a grammatical tail turned into a clause candidate, the candidates kept
// sorted by clause length, longest first.
//
// Invariants: word nodes and clause nodes come from two arrays allocated at construction
// and are never allocated one by one (a node is constructed when first handed out); the nodes' word views are lent by a store that keeps
// its storage from one build to the next and is reset with the word nodes; a clear resets only the nodes handed out since the
// last one (the rest are still as cleared); m_nCCount counts the candidates in the list; every
// candidate's clause length fits in the rest of the reading; a new candidate goes after
// those of the same length; m_nLen holds at most five distinct lengths, longest first.
// Searches are cached per (kind, position): at most 7 successes and 7 failures. The clause
// ends after a stem are kept for one making of candidates, per (stem length, kind, code):
// many chains of the build end in the same stem.
#ifndef QELCLSLIST_H
#define QELCLSLIST_H

#include <cstdint>
#include <utility>
#include <vector>

#include "QELStatus.h"
#include "qelcls.h"
#include "qelcmn.h"
#include "qelword.h"

class QDicMgrIf;
class QEnvMgr;
class QFuzMgr;
class QRecList;
class QSrcStr;
class QCvtTree;

// Reading-search kinds the lattice asks for.
enum : uint16_t {
  QCL_SRCH_DIC = 0x01,      // user, main and expert dictionaries
  QCL_SRCH_MAIN4 = 0x04,    // main dictionary only (followers of nouns and prefixes)
  QCL_SRCH_MAIN8 = 0x08,    // main dictionary only (followers of 254/255)
  QCL_SRCH_GEN = 0x10,      // generated dictionaries with the user dictionary
  QCL_SRCH_WORDS = 0xF1,    // every word and generated dictionary
  QCL_SRCH_TYPED = 0x100,   // as typed
  QCL_SRCH_UNKNOWN = 0x200, // unknown words
  QCL_SRCH_PUNCT = 0x400,   // punctuation and symbols
};

class QClsCandList : public QCStatus {
 public:
  enum : uint16_t { kCacheMax = 7, kLenMax = 5 };

  // Status 11 when a pool cannot be allocated, else the tree's status.
  QClsCandList(QEnvMgr *env, QDicMgrIf *dicMgr, QFuzMgr *fuzMgr, uint16_t clauseNodes, uint16_t wordNodes);
  ~QClsCandList() override;
  QClsCandList(const QClsCandList &) = delete;
  QClsCandList &operator=(const QClsCandList &) = delete;

  QELStatus Create(QSrcStr *reading, uint16_t position, uint16_t fixedLength);
  QELStatus CreateUnknown(QSrcStr *reading, uint16_t position, uint16_t fixedLength);
  // Length of order 1..count, 0 otherwise.
  uint16_t GetClsLenOdr(uint16_t order) const;
  QClsCand *Skip(uint16_t n) const;
  void Shift(uint16_t n);
  void Clear();
  // Keeps what choosing a clause may change in a built lattice (its candidates, their words'
  // view order and flags), so that it can be put back as Create left it.
  void KeepBuilt();
  // Puts back what KeepBuilt kept: false when nothing was kept since the last Clear.
  bool RestoreBuilt();

  uint16_t GetPos() const { return m_nPos; }
  uint16_t GetFixLen() const { return m_nFixLen; }
  uint16_t GetMaxLen() const { return m_nMaxLen; }
  uint16_t GetLenCount() const { return m_nLenCount; }
  uint16_t GetCCount() const { return m_nCCount; }
  uint16_t GetWCount() const { return m_nWCount; }
  QClsCand *GetHead() const { return m_pCHead; }
  QCvtTree *GetTree() const { return m_pTree; }

 private:
  enum : uint16_t { kTailsMax = 32 };
  struct Tails {
    QJRIPRM prm;
    QELStatus status;
    QTRMTBL table;
  };
  struct SrchKey {
    uint16_t kind;
    uint16_t position;
    uint32_t status;
  };

  QELStatus Search(uint16_t kind, uint16_t position, QWordList **list);
  // Searches and lays the words under parent; false when the lattice status ends the build.
  bool SearchLay(uint16_t kind, uint16_t position, QCNode *parent, QWordList **found = nullptr);
  QCNode *SetTree(uint16_t position, QWordList *list, QCNode *parent);
  QELStatus MakeClsCand();
  // The reading's clause ends after the stem (QSrcStr::GetTrmTbl), kept for the build.
  QELStatus GetTails(const QJRIPRM &prm, QTRMTBL *tails);
  QELStatus SetClsCand(QWordInfo *a, QWordInfo *b, QWordInfo *c);
  // The ん check: 0 keep, 1 reject, 2 reject unless the length is the required one; marked
  // is set when the candidate is to be marked.
  int CheckN(QClsCand *cand, const QJRIPRM &prm, uint16_t t, bool *marked);
  void AddCNode(QClsCand *cand);
  void AddLen(uint16_t len);
  bool HasLen(uint16_t len) const;
  QClsCand *NewCNode();
  void FreeCNode(QClsCand *cand);
  QWordInfo *NewWNode();
  void FreeWNode(QWordInfo *node);
  void FreeSubtree(QCNode *node);
  void ClearCNodes();
  void ClearWNodes();
  void ClearLists();
  uint16_t GuidedLength();

  static uint16_t GetJriType(const QWordInfo *a, const QWordInfo *b, const QWordInfo *c);
  static uint16_t GetJriLen(const QWordInfo *a, const QWordInfo *b, const QWordInfo *c);
  // Connection codes of the chain's last node (its grammar code when it lists none).
  static uint16_t GetJriHin(const QWordInfo *last, uint16_t *codes);

  QEnvMgr *m_pEnvMgr;
  QDicMgrIf *m_pDicMgr;
  QFuzMgr *m_pFuzMgr;
  QSrcStr *m_pSrcStr = nullptr;
  uint16_t m_nPos = 0;
  uint16_t m_nFixLen = 0;
  uint16_t m_nMode = 0;
  QCvtTree *m_pTree = nullptr;
  uint16_t m_nMaxLen = 0;
  uint16_t m_nListCount = 0;
  QWordList *m_pList[kCacheMax] = {};
  SrchKey m_SrchKey[kCacheMax] = {};
  uint16_t m_nErrCount = 0;
  SrchKey m_ErrKey[kCacheMax] = {};
  QRecList *m_pDelList = nullptr;
  bool m_bDelSearched = false;
  uint16_t m_nLenCount = 0;
  uint16_t m_nLen[kLenMax] = {};
  uint16_t m_nSelLen = 0;
  uint16_t m_nCCount = 0;
  uint16_t m_nCMax = 0;
  QClsCand *m_pCHead = nullptr;
  QClsCand *m_pCLast = nullptr;
  QClsCand *m_pCFree = nullptr;   // nodes freed since the last clear
  void *m_pPools = nullptr;        // the storage of m_pCPool, m_pWPool and m_pWFree
  QClsCand *m_pCPool = nullptr;
  uint16_t m_nCFresh = 0;          // pool nodes handed out since the last clear
  uint16_t m_nWCount = 0;
  uint16_t m_nWMax = 0;
  QWordInfo **m_pWFree = nullptr;  // stack of the word nodes freed since the last clear
  uint16_t m_nWFreed = 0;          // nodes on that stack
  QWordInfo *m_pWPool = nullptr;
  uint16_t m_nWUsed = 0;           // pool nodes handed out since the last clear
  uint16_t m_nWBuilt = 0;          // pool nodes constructed (handed out since the list was made)
  QWordStore m_Views;              // views of the word nodes since the last clear
  uint16_t m_nGuide = 0;           // guided length of the current build
  uint16_t m_nTails = 0;           // answers kept in m_Tails since the build began
  Tails m_Tails[kTailsMax];
  // What KeepBuilt kept (the vectors keep their room from build to build).
  struct KeptWord {
    QWordInfo *word;
    uint32_t gFlags2;
    uint32_t firstView;  // its views' order at m_KeptViews[firstView...]
  };
  std::vector<std::pair<QClsCand *, QClsCand>> m_KeptCands;
  std::vector<KeptWord> m_KeptWords;
  std::vector<QWord *> m_KeptViews;
  bool m_bKept = false;
};

#endif
