// Records of the CFF arithmetic: the header, an INDEX, and a DICT operand.
#pragma once

#include <cstdint>
#include <vector>

struct VoFCFFHeader {
  uint8_t _major;
  uint8_t _minor;
  uint8_t _hdrSize;
  uint8_t _offSize;
};

// An INDEX: count (16-bit), offSize (8-bit), count + 1 offsets of offSize bytes counting
// from 1, then the object data. An empty INDEX has offSize 0 and size 2.
struct VoFCFFIndex {
  uint32_t _offset;  // where the INDEX begins in the table
  uint32_t _size;    // its whole length
  uint16_t _count;
  uint8_t _offSize;
};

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
