// Records of the CFF arithmetic: the header and an INDEX (VoFCFFHeader, VoFCFFIndex,
// exported with the CFF functions in VoFont.h), and a DICT operand.
#pragma once

#include "VoFont.h"

#include <cstdint>
#include <vector>

// A DICT operand: an integer, or a real.
struct VoFCFFNumber {
  bool isReal = false;
  int32_t integer = 0;
  double real = 0;

  double value() const { return isReal ? real : integer; }
  bool operator==(const VoFCFFNumber &o) const {
    return isReal == o.isReal && (isReal ? real == o.real : integer == o.integer);
  }
};

// A Top DICT value: one number when its operator had exactly one operand, else the array
// of the operands in order (possibly empty).
struct VoFCFFValue {
  bool isArray = false;
  std::vector<VoFCFFNumber> numbers;
};
