// What the reading being converted, the clause lattice and the synonym converter need of the
// context's dictionary manager (QDicMgr, qelcdic.h). The manager implements this interface;
// tests answer through a double.
#ifndef QELDICMGR_H
#define QELDICMGR_H

#include <cstdint>

#include "QELStatus.h"
#include "qelcmn.h"
#include "qelrec.h"

class QRuiList;

class QDicMgrIf : public QCStatus {
 public:
  QDicMgrIf() = default;
  ~QDicMgrIf() override = default;
  QDicMgrIf(const QDicMgrIf &) = delete;
  QDicMgrIf &operator=(const QDicMgrIf &) = delete;

  // Records under every prefix of the list's key (list initialised with kind and key):
  // 212 nothing found, 211 a longer key may still match, else 0 or a search status.
  // length: the searched length (the unknown-word dictionary's length field).
  virtual QELStatus SearchByYomi(uint16_t flags, QRecList &list, uint16_t length) = 0;
  // The same for the list's key as a notation.
  virtual QELStatus SearchByHyoki(uint16_t flags, QRecList &list, uint16_t length) = 0;
  // Whether a key longer than the reading begins with it: 211 or 213 when one does.
  virtual QELStatus FindCheckByYomi(uint16_t flags, uint16_t kind, const uint16_t *reading, uint16_t length) = 0;
  // The user dictionary alone (key terminated, at most 64 units); 1 without one.
  virtual QELStatus FindCheckUserDic(uint16_t kind, const uint16_t *key) = 0;
  virtual QELStatus FindRecordsUserDic(QRecList &list) = 0;
  // The synonym search: the headword records of the notation in the mounted synonym (flag
  // 0x1000) or Japanese-English (0x2000) dictionaries; 212 when none holds it. A manager
  // without such dictionaries finds nothing.
  virtual QELStatus Search(uint16_t flags, const uint16_t *notation, uint16_t length, QRuiList &list) {
    (void)flags, (void)notation, (void)length, (void)list;
    return QS_NotFound;
  }
  // Dictionary number of the expert dictionary of the selected set's slot; 0 without one.
  virtual uint16_t GetDicID() { return 0; }
};

#endif
