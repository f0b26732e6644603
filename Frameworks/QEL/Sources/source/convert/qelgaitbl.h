// Concept ("gainen") table: how two concept numbers relate in the concept hierarchy.
// The usage-example scoring asks it for the distance of two concepts.
#ifndef QELGAITBL_H
#define QELGAITBL_H

#include <cstdint>

#include "qelcmn.h"

class QGaiTbl : public QCStatus {
 public:
  QGaiTbl() : QCStatus(0) {}
  ~QGaiTbl() override = default;

  // Relation of concepts first and second: for the first pair of their paths of which one
  // is a prefix of the other, length(second's path) - length(first's path); 0 without a
  // table, for a number 0 or above the concept count, or for a concept without paths.
  virtual int CmpGainen(uint16_t first, uint16_t second) const {
    (void)first;
    (void)second;
    return 0;
  }
};

#endif
