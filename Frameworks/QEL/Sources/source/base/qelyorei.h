// Usage examples and collocations: the usage-example items of a record (tag 0x78), parsed
// into lists of words, concepts and word classes with relation bits, the usage context of
// a neighbouring word, and the matching rules that the clause scoring uses.
//
// Item: tag (low seven bits 0x78), kind (low seven bits), SetV16 length L, L data bytes
// holding packed big-endian entries (a rest shorter than one entry is ignored):
//   kind 1  6 bytes  u24 relation bits, u24 word id of a main-dictionary word  (QYoreiA)
//   kind 2  5 bytes  u24 relation bits, u16 concept number                     (QYoreiB)
//   kind 3  4 bytes  u24 relation bits, class byte                              (QYoreiC)
//   kind 4  6 bytes  u24 relation bits, u24 word id of a user-dictionary word   (QYoreiA)
//   kind 5  4 bytes  u24 relation bits, class byte: a particle the predicate takes before any
//                    noun of the class, in general text far more often than the other words of
//                    its reading do; it decides between readings of one stem only (QYoreiC)
#ifndef QELYOREI_H
#define QELYOREI_H

#include <cstddef>
#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"

class QGaiTbl;

enum : uint8_t {
  QYOREI_WORD = 1,      // main-dictionary words
  QYOREI_GAINEN = 2,    // concepts
  QYOREI_CLASS = 3,     // word classes
  QYOREI_UWORD = 4,     // user-dictionary words
  QYOREI_PARTICLE = 5,  // word classes by the particle alone
};

// Comparisons chosen by the which argument of the combined match.
enum : uint16_t {
  QYOREI_CMP_CLASS = 2,
  QYOREI_CMP_GAINEN = 4,
  QYOREI_CMP_WORD = 8,
};

struct QYoreiEntry {
  uint32_t m_nRelation;  // relation bits
  uint32_t m_nValue;     // word id, concept number or class byte
};

// An owned array of entries; copies copy the array. A failed allocation leaves it empty.
class QYoreiArray {
 public:
  QYoreiArray() = default;
  QYoreiArray(const uint8_t *data, uint32_t length, uint32_t entrySize);
  QYoreiArray(const QYoreiArray &other);
  QYoreiArray &operator=(const QYoreiArray &other);
  ~QYoreiArray();

  uint16_t m_nCount = 0;
  QYoreiEntry *m_pData = nullptr;

 protected:
  void Assign(const QYoreiArray &other);
};

class QYoreiA : public QYoreiArray {
 public:
  QYoreiA() = default;
  QYoreiA(const uint8_t *data, uint32_t length) : QYoreiArray(data, length, 6) {}
  // 1 when an entry shares a relation bit and holds wordId.
  int CmpData(uint32_t relation, uint32_t wordId) const;
};

class QYoreiB : public QYoreiArray {
 public:
  QYoreiB() = default;
  QYoreiB(const uint8_t *data, uint32_t length) : QYoreiArray(data, length, 5) {}
  // 0-15: 15 for the same concept, else 15 - d for the best positive table distance d.
  int CmpData(uint32_t relation, uint16_t gainen, const QGaiTbl *table) const;
  int CmpData(uint32_t relation, const uint16_t *concepts, int count, const QGaiTbl *table) const;
};

class QYoreiC : public QYoreiArray {
 public:
  QYoreiC() = default;
  QYoreiC(const uint8_t *data, uint32_t length) : QYoreiArray(data, length, 4) {}
  // 1 when an entry sharing a relation bit accepts the class byte.
  int CmpData(uint32_t relation, uint8_t classByte) const;
  static int Accepts(uint8_t entry, uint8_t classByte);
};

struct QYorData;

// The usage examples of one word. Status 45 when no item of kinds 1 to 5 was found.
class QYorei : public QCStatus {
 public:
  QYorei();
  QYorei(const uint8_t *data, uint32_t length, uint16_t wordType);
  QYorei(const QYorei &other);
  QYorei &operator=(const QYorei &other);
  ~QYorei() override;

  void Init();   // forgets the lists without freeing them
  void Clear();  // frees the lists
  QELStatus SetData(const uint8_t *data, uint32_t length, uint16_t wordType);

  int CmpData(uint32_t relation, uint32_t wordId) const;
  int CmpData(uint32_t relation, uint16_t gainen, const QGaiTbl *table) const;
  int CmpData(uint32_t relation, const uint16_t *concepts, int count, const QGaiTbl *table) const;
  int CmpData(uint32_t relation, uint8_t classByte) const;
  // 1 when a kind 5 entry takes the class over the relation.
  int CmpParticle(uint32_t relation, uint8_t classByte) const;
  // Word score (256, 512, 1024), concept score << 4 and class match (1), by which.
  int CmpData(uint32_t relation, const QYorData &context, const QGaiTbl *table, uint16_t which) const;

  QYoreiA *m_pWord = nullptr;     // kind 1
  QYoreiB *m_pGainen = nullptr;   // kind 2
  QYoreiC *m_pClass = nullptr;    // kind 3
  QYoreiA *m_pUWord = nullptr;    // kind 4
  QYoreiC *m_pParticle = nullptr; // kind 5
  uint16_t m_nWordType = 0;       // of the word carrying the examples

 private:
  void CopyFrom(const QYorei &other);
};

// Relation bits of a grammar group (1-24) for a relation kind.
uint32_t QGetConInf(uint16_t group, uint16_t kind);

// Usage context of one neighbouring word: a plain record, zero-filled by its constructor.
struct QYorData {
  uint32_t m_nWordId = 0;
  uint8_t m_aFix[2] = {};      // kept here by the conversion results
  uint8_t m_nClass = 0;        // class byte of the word
  uint8_t m_nGainenCnt = 0;    // at most 8
  uint16_t m_aGainen[8] = {};  // concept numbers
  uint16_t m_nGroup = 0;       // grammar group 1-24, 0 none
  uint16_t m_nExtra = 0;       // kept here by the conversion results

  void Clear() { *this = QYorData(); }
  void SetGainen(int count, const uint16_t *concepts);
  uint32_t GetConInf(uint16_t kind, uint16_t mode) const;
  int IsDoushi() const;
  int IsYougen() const;
  int IsSuji() const;
  int IsEiji() const;
  int IsTaigen() const;
  int IsShijigo() const;
  int EqShijigo(const QYorData &other);
};

// A context that also owns the usage examples of its word.
struct QYorData2 : QYorData {
  QYorei *m_pYorei = nullptr;

  QYorData2() = default;
  QYorData2(const QYorData2 &other);
  QYorData2 &operator=(const QYorData2 &other);
  QYorData2 &operator=(const QYorData &other);
  ~QYorData2();

  void Clear();
  // 42 for missing data or length 0; 11 without memory.
  QELStatus SetYorei(const uint8_t *data, uint32_t length, uint16_t wordType);
};

#endif
