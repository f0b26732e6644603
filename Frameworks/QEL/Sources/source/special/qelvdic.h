// Generated-dictionary front: routes a reading by its first character to the numeral
// (hiragana), digit-mix (digits) or alphabet (Latin letters) dictionary, which append
// records to a result list as a word dictionary would (see qelvdrec.h for the record
// form and the dictionary numbers).
//
// Statuses: 211 the whole key is (the start of) an accepted reading and a longer key may
// follow; 0 a prefix was accepted; 212 nothing was.
#ifndef QELVDIC_H
#define QELVDIC_H

#include <cstdint>

#include "QELStatus.h"
#include "qelabcdic.h"
#include "qelcmn.h"
#include "qeldigmix.h"
#include "qelnumdic.h"

class QRecList;

class QVirtualDictionary : public QCStatus {
 public:
  enum : uint16_t {
    P_INCODE = 1,    // code of byte keys (16-bit): 0 Yms, 3 Shift_JIS, 5 UTF-16, 6 UTF-8
    P_OUTCODE = 2,   // notation code (16-bit), also set in the members
    P_MASK = 3,      // notation mask of the numeral and digit-mix members (32-bit)
    P_ABCMASK = 4    // letter-form mask of the alphabet member (32-bit)
  };
  enum { KEY_UNITS = 256, KEY_BYTES = 256 };

  QVirtualDictionary();
  ~QVirtualDictionary() override;
  QVirtualDictionary(const QVirtualDictionary &) = delete;
  QVirtualDictionary &operator=(const QVirtualDictionary &) = delete;

  // 0; 1 for an unknown id, a null value or size 0 (or a size below the value's).
  QELStatus SetProperty(uint16_t id, const void *value, uint16_t size);
  QELStatus GetProperty(uint16_t id, void *value, uint16_t size);

  // Existence check, nothing written.
  QELStatus FindCheck(uint16_t kind, const uint16_t *key);
  QELStatus FindCheck(uint16_t kind, const uint8_t *key);
  // A new list holding the records; null when nothing was found (status 212) or the list
  // cannot take the key (status 1). The caller owns the list.
  QRecList *FindRecords(uint16_t kind, const uint16_t *key);
  QRecList *FindRecords(uint16_t kind, const uint8_t *key);
  // Appends to a list the caller has initialised; the low byte of its search kind is the
  // members' flags.
  QELStatus FindRecordsAppend(QRecList *list);

  uint16_t GetKeyLen() const { return m_KeyLen; }

 protected:
  QELStatus Dispatch(uint16_t flags, const uint16_t *key, QRecList *list);
  // Byte key in the input code to UTF-16 (at most KEY_UNITS units, terminated); its length,
  // 0 when it yields no character.
  int ConvertKey(const uint8_t *key, int length, uint16_t *out);
  void ShareSettings();

  uint16_t m_InCode = 5;
  uint16_t m_OutCode = 5;
  uint32_t m_Mask = 0xFFFFFFFF;
  uint32_t m_AbcMask = 0xFFFFFFFF;
  QAbcDictionary *m_pAbc = nullptr;
  QDigMixDictionary *m_pDigMix = nullptr;
  QNumDictionary *m_pNum = nullptr;
  uint16_t m_KeyLen = 0;
};

// The instance the dictionary manager embeds.
class QVrtlDic : public QVirtualDictionary {
 public:
  QVrtlDic() = default;
  ~QVrtlDic() override = default;
};

#endif
