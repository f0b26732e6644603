// Dictionary words as the clause lattice places them: a word view with one decoded grammar
// entry, the grammar connection tests between neighbouring words, and the tree of words
// with the merge of single-kanji words of one grammar.
//
// A QWordInfo owns its word views (one view, or once merged an array of views grown six at
// a time) unless they were lent: the lattice lends views from a store it clears itself. Classes are GI class bytes written as characters ('0'-'4', '7', '8', 'H' nouns;
// 64-70 proper nouns with 'A' places and 'B'-'F' persons; 'K', 'L' numerals; 'Z' connects
// by word flags; '[' numeral prefixes; ']' and '^' suffixes; '_' counters; 'b' single kanji).
#ifndef QELWORDINFO_H
#define QELWORDINFO_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelgi.h"
#include "qelwrdinf.h"

class QWord;

class QWordInfo : public QCObject {
 public:
  QWordInfo() = default;
  ~QWordInfo() override;
  QWordInfo(const QWordInfo &) = delete;
  QWordInfo &operator=(const QWordInfo &) = delete;

  // Clear() deletes the word views; Init() also forgets the grammar entry.
  void Init();
  void Clear();
  // One word (taken over, or only lent when owned is false) with one grammar entry: 0.
  QELStatus SetData(QWord *word, const QGrmInf &grm, bool owned = true);
  // Same key length, hinCode and gFlags, and the same dicNo when ours is a notation-index one.
  int IsMatch(const QWordInfo *other) const;
  // Takes over the other's word views (the other is left empty): 0, 11, or 42 when one
  // node owns its views and the other's are lent.
  QELStatus AddData(QWordInfo *other);

  int IsConnect(const QWord *word) const;
  // Whether the entry may follow this word; a numeral, counter or prefix test may rewrite
  // the entry's codes or second value.
  int IsConnect(QGrmInf *next) const;
  // Removes every entry that may not follow; 1 when entries remain.
  int IsConnect(QGiTbl *table) const;

  int IsKugiriSuppress() const;
  int IsKugiriPriority() const;
  int IsRenbunSuppress() const;
  int IsRenbunPriority() const;
  int IsRendaku() const;
  int IsTuika() const;
  int IsHcode(uint16_t a, uint16_t b) const;
  int IsSanFlag() const;
  int IsKoyuMeishi() const;

  // Per word view i (the single view whatever i is; 0 when i is out of range).
  int IsAutoCorrect(uint16_t i) const;
  int IsHiraHyoki(uint16_t i) const;
  int IsKataHyoki(uint16_t i) const;
  int IsKanaHyoki(uint16_t i) const;
  int IsKanjiHyoki(uint16_t i) const;
  uint32_t GetWordID(uint16_t i) const;
  uint16_t GetYomLen(uint16_t i) const;
  uint16_t GetHyoLen(uint16_t i) const;
  // out holds 65 units: at most 64 and a terminator.
  uint16_t GetYomStr(uint16_t *out, uint16_t i) const;
  uint16_t GetHyoStr(uint16_t *out, uint16_t i) const;
  uint16_t GetGI(uint8_t *out, uint16_t size, uint16_t i) const;
  uint16_t GetYomiInfo(uint8_t *out, uint16_t i) const;
  // 0; 42 when i is not below the word count; 1 when a merged word has no view there.
  QELStatus GetInfo(QWrdInf *out, uint16_t i) const;

  QWord *GetWord(uint16_t i) const;
  uint16_t GetWordNum() const { return m_nWordNum; }
  // Exchanges word views i and j of a merged word; the front view is the one output.
  void SwapWord(uint16_t i, uint16_t j) {
    if (m_ppWord && i < m_nWordNum && j < m_nWordNum && i != j) {
      QWord *t = m_ppWord[i];
      m_ppWord[i] = m_ppWord[j];
      m_ppWord[j] = t;
    }
  }
  bool IsMerged() const { return m_ppWord != nullptr; }
  // Puts the views of a merged word back in the order given (its GetWord(0..n-1) earlier).
  void SetViewOrder(QWord *const *views, uint16_t n) {
    if (m_ppWord && n == m_nWordNum)
      for (uint16_t i = 0; i < n; ++i) m_ppWord[i] = views[i];
  }

  uint16_t m_nKeyLen = 0;
  uint16_t m_nWordNum = 0;
  uint8_t dicNo = 0;
  uint8_t m_nClass = 0;
  uint16_t hinCode = 0;
  uint32_t gFlags = 0;
  uint32_t gFlags2 = 0;
  uint8_t m_nHinNum = 0;
  uint16_t m_nHinshi[8] = {};
  uint8_t m_nGaiNum = 0;
  uint16_t m_nGainen[8] = {};

 private:
  template <class F>
  bool AllViews(F f) const;
  template <class F>
  bool AnyView(F f) const;

  QWord *m_pWord = nullptr;     // the single view
  QWord **m_ppWord = nullptr;   // views once merged (QNewPtr block)
  uint16_t m_nCapacity = 0;
  bool m_bOwned = true;         // whether Clear deletes the views
};

// Tree of word nodes of a lattice.
class QCvtTree : public QCTree {
 public:
  explicit QCvtTree(int n) : QCTree(n) {}
  ~QCvtTree() override = default;
  // A single-kanji word is merged into a child of parent of the same key length and
  // grammar: 1 when merged.
  int IsSameGrammer(QCNode *parent, QWordInfo *word);
};

#endif
